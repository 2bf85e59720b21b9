// "Pellavo.dll", the share tool's loader: records each start of the share
// tool in "Pellavo.log" beside it (version, command line and flag, one line
// each, separated by '|') and starts nothing.
#include <windows.h>

#include <string>

#include "iface/suite/pellavo.h"
#include "sandbox/common/journal.h"

extern "C" __declspec(dllexport) int __stdcall LoadVantalNotifyExe(const wchar_t* version, const wchar_t* commandLine,
                                                                   int flag) {
  Journal(L"Pellavo.log", std::wstring(version ? version : L"") + L"|" + (commandLine ? commandLine : L"") + L"|" +
                              std::to_wstring(flag));
  return 1;
}

extern "C" __declspec(dllexport) HWND __stdcall GetVantalNotifyExeWnd() {
  Journal(L"Pellavo.log", L"GetVantalNotifyExeWnd");
  return nullptr;
}
