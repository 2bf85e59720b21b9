// What the engine judges of one startup entry: whether an optimisation may
// disable it, and where its boot cost comes from.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "iface/engine/startopt.h"
#include "platform/hookslot.h"

// Where the boot costs come from. The defaults are the boot-time view's, which
// sits above this layer: the entry layer installs them when the module loads
// (`sources` must outlive every use). Until then no cost is known.
struct BootCostSources {
  uint32_t (*lookup)(IStUpInfo* entry);        // cost the boot library knows, 0 if none
  int (*inThisTimeList)(const wchar_t* name);  // started at this boot
};
const BootCostSources& DefaultBootCostSources();
HookSlot<const BootCostSources*>& DefaultBootCostSourcesHook();

// Would optimising the entry improve the boot? (kind 7 entries are judged by
// the entry they are linked to.)
bool IsSummaryCandidate(IStUpInfo* info, IStUpInfoEx* ex, int fawSwitch);

// The entry is enabled and free to be disabled (advice class 0, neither
// blocking flag); a kind 7 entry's linked entry must be so too. 0 whenever
// the "faw" switch is off.
int TestItemStateChain(IStUpInfoEx* ex, IStUpInfo* info, int fawSwitch);
