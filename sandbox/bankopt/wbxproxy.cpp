// "WbxProxy.dll", the safety monitor's proxy: journals each call in
// "WbxProxy.log". With "WbxProxy.gate" beside it, a call first sets the
// event "velox_wbxproxy_entered" and waits (10 s at most) for
// "velox_wbxproxy_gate".
#include <windows.h>
#include <oaidl.h>

#include <string>

#include "sandbox/common/journal.h"

extern "C" __declspec(dllexport) LONG __stdcall SetWebGuardState(VARIANT state) {
  if (GetFileAttributesW(BesideThisModule(L"WbxProxy.gate").c_str()) != INVALID_FILE_ATTRIBUTES) {
    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, L"velox_wbxproxy_entered");
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, L"velox_wbxproxy_gate");
    if (entered) SetEvent(entered);
    if (gate) WaitForSingleObject(gate, 10000);
    if (gate) CloseHandle(gate);
    if (entered) CloseHandle(entered);
  }
  Journal(L"WbxProxy.log", L"SetWebGuardState vt=" + std::to_wstring(state.vt) + L" value=" +
                               std::to_wstring(state.vt == VT_INT ? state.intVal : -1));
  return 0;
}
