// Puts a profiling sink in place for a scope, so that a test sees the
// enter and leave of every profiled call made meanwhile.
#pragma once

#include "module/suite/kernel.h"

namespace velox_test {

class ProfilingSinkScope {
 public:
  explicit ProfilingSinkScope(IWbxDebugger* sink) : m_saved(g_pWbxDebugger) { g_pWbxDebugger = sink; }
  ~ProfilingSinkScope() { g_pWbxDebugger = m_saved; }
  ProfilingSinkScope(const ProfilingSinkScope&) = delete;
  ProfilingSinkScope& operator=(const ProfilingSinkScope&) = delete;

 private:
  IWbxDebugger* m_saved;
};

}  // namespace velox_test
