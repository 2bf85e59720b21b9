// The sandbox proxy's message box in a test: its answer preset for a case
// and cleared after it, and how many boxes it showed.
#pragma once

#include <windows.h>

#include "sandbox/weaves/weaves_test.h"

namespace velox_test {

struct ProxyAnswerScope {
  PFN_SandboxProxySetAnswer set = reinterpret_cast<PFN_SandboxProxySetAnswer>(
      GetProcAddress(GetModuleHandleW(L"WeaveUIProxy.dll"), "SandboxProxySetAnswer"));
  explicit ProxyAnswerScope(LONG answer) {
    if (set) set(answer);
  }
  ~ProxyAnswerScope() {
    if (set) set(0);
  }
  ProxyAnswerScope(const ProxyAnswerScope&) = delete;
  ProxyAnswerScope& operator=(const ProxyAnswerScope&) = delete;
};

// -1 without the proxy.
inline LONG ProxyCalls() {
  auto count = reinterpret_cast<PFN_SandboxProxyCallCount>(
      GetProcAddress(GetModuleHandleW(L"WeaveUIProxy.dll"), "SandboxProxyCallCount"));
  return count ? count() : -1;
}

}  // namespace velox_test
