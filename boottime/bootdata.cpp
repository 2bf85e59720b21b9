#include "boottime/bootdata.h"

uint32_t LookupEntryInBootLibrary(IStUpInfo*) { return 0; }

int IsInThisTimeList(const wchar_t*) { return 0; }

uint32_t GetLastBootTimeMs() { return 0; }

BootItemLibrary* GetBootItemLibrary() {
  static BootItemLibrary library;
  return &library;
}

// An empty library matches nothing.
void MatchEngineItemsWithLibrary(IStartOptimize2*) {}
