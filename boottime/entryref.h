// Held references to the startup service's entries, profiled calls on them
// and the fetch of one entry with its extended record.
#pragma once

#include <stdint.h>

#include "iface/engine/startopt.h"
#include "module/suite/kernel.h"

namespace entryref {

// Owns one reference handed out through an out-parameter.
template <class T>
class Ref {
 public:
  Ref() = default;
  ~Ref() { Reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T** out() {
    Reset();
    return &p;
  }
  void Reset() {
    if (p) p->Release();
    p = nullptr;
  }
  explicit operator bool() const { return p != nullptr; }
  T* p = nullptr;
};

template <class T>
CProfiledPtr<T> P(T* p) {
  return CProfiledPtr<T>(p);
}

// Both records of the entry at `index`; false when either is missing.
inline bool Fetch(IStartOptimize2* service, int32_t index, Ref<IStUpInfo>& info, Ref<IStUpInfoEx>& ext) {
  if (!service) return false;
  if (FAILED(P(service)->GetInfo(index, info.out())) || !info) return false;
  if (FAILED(P(service)->GetInfoEx(index, ext.out())) || !ext) return false;
  return true;
}

}  // namespace entryref
