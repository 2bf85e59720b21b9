// Whether Windows starts to the desktop or to the start screen, read and
// switched in the system's own values by version class, and whether the two
// notification files lie beside this module. UI thread; no state of its own
// but the version-class seam.
#pragma once

#include <windows.h>

#include "platform/hookslot.h"

enum StartScreenClass {
  kStartScreenWin8 = 0,   // 6.2 (and any version not below)
  kStartScreenWin81 = 1,  // 6.3
  kStartScreenWin10 = 2,  // 6.4 or 10.0
};

// The class of the running system (`IsWindows10`, then `IsWindows81`).
StartScreenClass GetStartScreenClass();
// Replaces the class for tests; NULL: the running system's.
typedef StartScreenClass (*StartScreenClassFn)();
HookSlot<StartScreenClassFn>& StartScreenClassForTesting();

// "EnableStartMenu" reads as on: true unless it is a REG_DWORD other than 1.
bool IsStartMenuEnabled();
// "OpenAtLogon" reads as off: true unless it is a REG_DWORD other than 0.
bool IsOpenAtLogonOff();
// The machine currently starts to the desktop.
bool IsBootToDesktopOn();
// Windows 8.1 writer of "OpenAtLogon"; an equal value is not rewritten.
bool SetOpenAtLogon81(bool desktop);
// Windows 10 writer of "OpenAtLogon" and "EnableStartMenu"; creates missing
// keys, reports nothing.
void SetOpenAtLogon10(bool desktop);
// Switches to the desktop (`desktop` true) or per the flag, by class.
bool SetBootToDesktop(bool desktop);
// Switches to the start screen, by class.
bool ResetBootToDesktop();

// Replaces how the store sets a value that it reports (root, key, name,
// value; an ERROR_ code) for tests; NULL restores the registry's.
typedef long (*StartScreenWriteFn)(HKEY root, const wchar_t* key, const wchar_t* name, unsigned long value);
HookSlot<StartScreenWriteFn>& StartScreenWriteForTesting();

// Both "Sollenby.dll" and "Vantalbramlettoast.exe" are in `folder`.
bool HasToastHelperFilesIn(const wchar_t* folder);
// The same for this module's folder.
bool HasToastHelperFiles();
