// The optimisable entries of the startup service and their boot costs, from
// the boot-time item library and this boot's names.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <map>
#include <vector>

#include "engine/entrystate.h"
#include "iface/engine/startopt.h"

// The boot library's cost of an entry and this boot's names; the entry layer
// also hands them to the engine.
const BootCostSources& BootTimeCostSources();

// Entry index -> boot cost in milliseconds (100 or more).
typedef std::map<int32_t, uint32_t> BootCostMap;

// The costs of the service's valid entries; also writes "expcount" (running
// auto-start plug-ins that were accepted) for the suite.
BootCostMap CollectOptimizableItems(IStartOptimize2* service, const BootCostSources& sources = BootTimeCostSources());
void ComputeItemDelayCosts(const std::vector<int32_t>& indexes, BootCostMap& map, IStartOptimize2* service,
                           const BootCostSources& sources = BootTimeCostSources());
