// What the boot-time panes ask of the system to choose between the boot list
// and the start-screen setting window (Windows 8 and 8.1 with the toast
// helpers): the OS queries behind a seam, the start-screen switch of
// "Coravels.ini" beside this module.
#pragma once

#include <windows.h>

#include "platform/hookslot.h"

struct BootPaneSystem {
  bool (*isWindows81)();
  bool (*isWindows10)();
  bool (*hasToastHelperFiles)();
  // The corrected OS version.
  void (*osVersion)(DWORD* major, DWORD* minor);
};
const BootPaneSystem& GetBootPaneSystem();
// Tests: NULL, the real queries. The slot holds the test's record, not a
// copy: it stays alive while it is installed.
HookSlot<const BootPaneSystem*>& BootPaneSystemForTesting();

// "win8toastenabled" of [bramlet] is not 0 (1 when missing); false when no
// configuration object can be had for the file.
bool IsStartScreenToastSwitchOn();
// Windows 8 or 8.1 with the switch on and the toast files present.
bool ShouldHostStartScreenSetting();
// The other answer: the pane shows its list or the setting window, never
// both.
bool ShouldShowBootItemList();
