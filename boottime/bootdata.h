// What the rest of the module asks of the boot-time view's data: the boot
// cost the boot-time item library knows for an entry, the entries that
// started at this boot, the last boot's duration, and the process-wide
// library the startup-optimisation summary matches against.
//
// The boot data sources are not built yet: every answer below is "nothing
// known" (0, no entry, no match), which each caller already treats as an
// entry the library has no record of.
//
// Settings and the engine sit below this folder: they reach these answers
// through the hooks that module/entry/wiring.cpp installs.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "iface/engine/startopt.h"

// Boot cost in milliseconds the library knows for the entry's file, 0 when
// the entry has no file text or the library knows nothing.
uint32_t LookupEntryInBootLibrary(IStUpInfo* entry);

// 1 when the program name is in the "thistime" list of "wbxextrainfo2.ini".
int IsInThisTimeList(const wchar_t* name);

// Duration of the last boot in milliseconds, 0 when it cannot be known.
uint32_t GetLastBootTimeMs();

// The process-wide boot-time item library. It holds no entries yet, so
// there is nothing to match or forget.
class BootItemLibrary {
 public:
  // Forgets the startup entries matched so far.
  void ClearMatches() {}
};

BootItemLibrary* GetBootItemLibrary();

// Matches every entry of the service against the process-wide library.
void MatchEngineItemsWithLibrary(IStartOptimize2* service);
