// Object 95: the boot-time service. It reports a boot time and a state flag
// that tests set through the Sandbox* exports, and journals every switch of
// the boot-time program.
#include <windows.h>

#include <new>
#include <string>

#include "sandbox/wbxkernl/bootobjects.h"
#include "sandbox/common/comobject.h"

namespace {

struct BootState {
  BootState() { InitializeCriticalSection(&lock); }
  CRITICAL_SECTION lock;
  uint32_t bootTimeMs = 38472;  // a typical measured boot
  int32_t flag = 1;
  BOOL available = TRUE;
  std::wstring journal;
};
BootState& State() {
  static BootState* state = new BootState;
  return *state;
}

class CBootTimeService final : public CCountedObject<IBootTimeService> {
 public:
  int32_t WBX_CALL Kind() override { return 95; }
  HRESULT WBX_CALL Reserved3() override { return E_NOTIMPL; }
  uint32_t WBX_CALL GetBootTime() override {
    EnterCriticalSection(&State().lock);
    uint32_t v = State().bootTimeMs;
    LeaveCriticalSection(&State().lock);
    return v;
  }
  HRESULT WBX_CALL GetStateFlag(int32_t* flag) override {
    if (!flag) return E_POINTER;
    EnterCriticalSection(&State().lock);
    *flag = State().flag;
    LeaveCriticalSection(&State().lock);
    return S_OK;
  }
  HRESULT WBX_CALL SetBootHelper(DWORD on) override {
    EnterCriticalSection(&State().lock);
    State().journal += L"boothelper " + std::to_wstring(on) + L"\n";
    LeaveCriticalSection(&State().lock);
    return S_OK;
  }
};

}  // namespace

HRESULT CreateBootTimeObject(IWbxPlugin** out) {
  EnterCriticalSection(&State().lock);
  BOOL available = State().available;
  LeaveCriticalSection(&State().lock);
  if (!available) return E_NOINTERFACE;
  *out = new (std::nothrow) CBootTimeService;
  return *out ? S_OK : E_OUTOFMEMORY;
}

extern "C" {

// What object 95 reports from now on.
__declspec(dllexport) void __stdcall SandboxBootTimeSet(uint32_t milliseconds, int32_t flag) {
  EnterCriticalSection(&State().lock);
  State().bootTimeMs = milliseconds;
  State().flag = flag;
  LeaveCriticalSection(&State().lock);
}

// FALSE: the kernel hands out no object 95.
__declspec(dllexport) void __stdcall SandboxBootTimeAvailable(BOOL available) {
  EnterCriticalSection(&State().lock);
  State().available = available;
  LeaveCriticalSection(&State().lock);
}

// The SetBootHelper calls so far, one "boothelper <n>" line each.
__declspec(dllexport) int __stdcall SandboxBootTimeJournal(wchar_t* buf, int capacity) {
  EnterCriticalSection(&State().lock);
  int n = int(State().journal.size());
  if (buf && capacity > 0) lstrcpynW(buf, State().journal.c_str(), capacity);
  LeaveCriticalSection(&State().lock);
  return n;
}

__declspec(dllexport) void __stdcall SandboxBootTimeClearJournal() {
  EnterCriticalSection(&State().lock);
  State().journal.clear();
  LeaveCriticalSection(&State().lock);
}

}  // extern "C"
