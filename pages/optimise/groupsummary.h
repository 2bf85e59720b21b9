// Per-category summary of a set of optimisation items: the categories the
// items touch, how many distinct items each has, the boot time they cost (as
// the rows show it, at least 0.1 s an item) and the speed-up they promise.
// Used by the rows of the rich list and by the result panel. UI thread.
#pragma once

#include <stdint.h>

#include <vector>

#include "iface/engine/optitem.h"
#include "platform/atlstr.h"
#include "platform/hookslot.h"

struct ItemGroupSummary {
  IOptCategory* category = nullptr;  // not owned
  CString resultTitle;
  CString resultDesc;
  CString resultBoost;
  uint32_t itemCount = 0;
  uint32_t time = 0;   // milliseconds
  float boost = 0.0f;  // percent
};

// A group: its items in ascending address order, each once (the order the
// sums are taken in).
using ItemGroup = std::vector<IOptItem*>;
// The items sorted by address, null and repeated entries dropped.
ItemGroup MakeItemGroup(std::vector<IOptItem*> items);

// Appends one record per category, in ascending order of the categories'
// addresses; null items and items without a software item, sub-category or
// category are left out.
void BuildItemGroupSummary(const std::vector<IOptItem*>& items, std::vector<ItemGroupSummary>& summaries);
// The sum of the items' boost values (the software item's parent boost when
// it has one, else the engine value); items without either count by their
// time against the last boot. At least 0.1.
float GetGroupBoostPercent(const ItemGroup& group);
// Each item's time as shown, one decimal of a second with halves up, at
// least 100 ms; 0 ms adds nothing.
uint32_t GetGroupTimeMs(const ItemGroup& group);
const ItemGroupSummary* FindGroupSummary(const std::vector<ItemGroupSummary>& summaries, IOptCategory* category);
uint32_t GetSummaryItemCount(const std::vector<ItemGroupSummary>& summaries);

// Tests: where the last boot's duration comes from (NULL: GetLastBootTimeMs).
using LastBootTimeSource = uint32_t (*)();
HookSlot<LastBootTimeSource>& GroupSummaryBootTimeForTesting();
