// The share tool's loader "Pellavo.dll" as the module calls it, shared by the
// module and the stand-in.
//
// Calling convention: both exports are __stdcall. The module only starts the
// share tool through "LoadVantalNotifyExe" and reads nothing back;
// "GetVantalNotifyExeWnd" is resolved and not called.
#pragma once

#include <windows.h>

// (tool version text, command line, flag 1) -> non-zero when started.
typedef int(__stdcall* PFN_LoadVantalNotifyExe)(const wchar_t* version, const wchar_t* commandLine, int flag);
// () -> the share tool's window, NULL when none.
typedef HWND(__stdcall* PFN_GetVantalNotifyExeWnd)();
