// The fetch of one of the startup service's entries with its extended record.
#pragma once

#include <stdint.h>

#include "iface/engine/startopt.h"
#include "module/suite/kernel.h"

namespace entryref {

// Both records of the entry at `index`; false when either is missing.
inline bool Fetch(IStartOptimize2* service, int32_t index, CKernelRef<IStUpInfo>& info, CKernelRef<IStUpInfoEx>& ext) {
  if (!service) return false;
  if (FAILED(Profiled(service)->GetInfo(index, info.out())) || !info) return false;
  if (FAILED(Profiled(service)->GetInfoEx(index, ext.out())) || !ext) return false;
  return true;
}

}  // namespace entryref
