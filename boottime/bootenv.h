// Where the boot data comes from: the OS class, the processor count and the
// two folders of its files. Tests replace them; everything else reads the
// real values.
#pragma once

#include <windows.h>

#include "platform/atlstr.h"
#include "platform/hookslot.h"

struct BootEnvironment {
  int osClass = 0;       // 0: GetOsInfo
  DWORD processors = 0;  // 0: GetSystemInfo
  CString moduleFolder;  // empty: the folder of this module
  CString dataFolder;    // empty: the suite data folder
};

// NULL: the real values. The slot holds the test's environment, not a copy:
// it stays alive, and changes to it are seen, while it is installed.
HookSlot<const BootEnvironment*>& BootEnvironmentForTesting();
// Forgets every process-wide boot cache (last boot time, this-boot list,
// beat percentages, library, time-reference table), so that a test starts
// from a fresh process's state.
void ResetBootCachesForTesting();

int BootOsClass();
DWORD BootProcessorCount();
// `name` in the folder of this module / in the suite data folder.
CString BootModuleFile(const wchar_t* name);
CString BootDataFile(const wchar_t* name);
// True while a test has replaced the module folder.
bool BootModuleFolderReplaced();
