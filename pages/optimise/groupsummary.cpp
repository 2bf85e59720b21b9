#include "pages/optimise/groupsummary.h"

#include <stdint.h>

#include <algorithm>
#include <map>
#include <utility>

#include "boottime/bootdata.h"
#include "engine/themeformat.h"

namespace {

HookSlot<LastBootTimeSource> g_bootTime;

uint32_t LastBootMs() {
  LastBootTimeSource test = g_bootTime.Get();
  return test ? test() : GetLastBootTimeMs();
}

CString TextOf(const wchar_t* text) { return text ? CString(text) : CString(); }

// What the figures need of an item, read in one visit: a large scan's items
// do not fit the caches, and each further visit would cost a miss.
struct Placed {
  IOptCategory* category;
  IOptItem* item;
  uint32_t time;
  float value;  // the software item's parent boost, else the engine value
};

Placed Read(IOptItem* item, IOptCategory* category) {
  IOptSoftItem* soft = item->GetSoftItem();
  Placed p = {category, item, item->GetTime(), 0.0f};
  // The parent boost counts when its flag says so, whatever its value.
  if (soft && soft->IsConfigured() != 0)
    p.value = soft->GetParentBoost();
  else
    p.value = item->GetEngineValue();
  return p;
}

// Each item counts as its row shows it, never below 0.1 s.
uint32_t AddShownTime(uint32_t total, uint32_t t) {
  if (t == 0) return total;
  return AddShownTenthMs(total, t < 100 ? 100 : t);
}

// LSD radix sort of item pointers, a byte a pass: linear in the number of
// items, so a scan ten times larger costs ten times as much. Only the
// pointers move, which keeps the passes inside the caches.
void SortByAddress(std::vector<IOptItem*>& v) {
  std::vector<IOptItem*> scratch(v.size());
  for (unsigned shift = 0; shift < sizeof(uintptr_t) * 8; shift += 8) {
    size_t counts[257] = {};
    for (IOptItem* p : v) ++counts[((reinterpret_cast<uintptr_t>(p) >> shift) & 0xFF) + 1];
    if (counts[1] == v.size()) continue;  // this byte is the same everywhere
    for (int i = 0; i < 256; ++i) counts[i + 1] += counts[i];
    for (IOptItem* p : v) scratch[counts[(reinterpret_cast<uintptr_t>(p) >> shift) & 0xFF]++] = p;
    v.swap(scratch);
  }
}

}  // namespace

HookSlot<LastBootTimeSource>& GroupSummaryBootTimeForTesting() { return g_bootTime; }

ItemGroup MakeItemGroup(std::vector<IOptItem*> items) {
  items.erase(std::remove(items.begin(), items.end(), nullptr), items.end());
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return items;
}

namespace {

// The sums of one category, taken item by item in ascending address order.
struct Sums {
  IOptItem* last = nullptr;
  uint32_t count = 0;
  uint32_t time = 0;
  uint32_t ms = 0;  // of the items without a boost value
  float boost = 0.0f;
  void Add(const Placed& p) {
    if (p.item == last) return;  // an item given twice counts once
    last = p.item;
    ++count;
    time = AddShownTime(time, p.time);
    if (p.value != 0.0f)
      boost += p.value;
    else
      ms += p.time;
  }
  float Boost() const {
    float sum = boost;
    if (ms != 0) {
      const uint32_t boot = LastBootMs();
      if (boot != 0) {
        float share = float(double(ms) / double(boot));
        share = share * 100.0f;
        sum += share;
      }
    }
    return sum < 0.1f ? 0.1f : sum;
  }
};

IOptCategory* CategoryOf(IOptItem* item) {
  IOptSoftItem* soft = item ? item->GetSoftItem() : nullptr;
  IOptSubCategory* sub = soft ? soft->GetSubCategory() : nullptr;
  return sub ? sub->GetCategory() : nullptr;
}

}  // namespace

void BuildItemGroupSummary(const std::vector<IOptItem*>& items, std::vector<ItemGroupSummary>& summaries) {
  // A scan has a handful of categories; each one's sums take its items in
  // ascending address order.
  std::map<IOptCategory*, Sums> sums;
  std::vector<IOptItem*> order;
  order.reserve(items.size());
  bool sorted = true;
  for (IOptItem* item : items) {
    if (!item) continue;
    if (!order.empty() && order.back() > item) sorted = false;
    order.push_back(item);
  }
  // Items usually come in the order the engine made them, which is their
  // address order; else they are put in it. Each is then read once, in
  // that order.
  if (!sorted) SortByAddress(order);
  IOptCategory* current = nullptr;
  Sums* run = nullptr;
  for (IOptItem* item : order) {
    IOptCategory* category = CategoryOf(item);
    if (!category) continue;
    if (category != current || !run) {
      current = category;
      run = &sums[category];
    }
    run->Add(Read(item, category));
  }
  for (auto& entry : sums) {
    IOptCategory* category = entry.first;
    ItemGroupSummary record;
    record.category = category;
    record.resultTitle = TextOf(category->GetResTitle());
    record.resultDesc = TextOf(category->GetResDesc());
    record.resultBoost = TextOf(category->GetResBoost());
    record.itemCount = entry.second.count;
    record.time = entry.second.time;
    record.boost = entry.second.Boost();
    summaries.push_back(record);
  }
}

float GetGroupBoostPercent(const ItemGroup& group) {
  // The same sums as a summary record's, over the group as given.
  float sum = 0.0f;
  uint32_t ms = 0;
  for (IOptItem* item : group) {
    if (!item) continue;
    const Placed p = Read(item, nullptr);
    if (p.value != 0.0f)
      sum += p.value;
    else
      ms += p.time;
  }
  if (ms != 0) {
    const uint32_t boot = LastBootMs();
    if (boot != 0) {
      float share = float(double(ms) / double(boot));
      share = share * 100.0f;
      sum += share;
    }
  }
  return sum < 0.1f ? 0.1f : sum;
}

uint32_t GetGroupTimeMs(const ItemGroup& group) {
  uint32_t total = 0;
  for (IOptItem* item : group)
    if (item) total = AddShownTime(total, item->GetTime());
  return total;
}

const ItemGroupSummary* FindGroupSummary(const std::vector<ItemGroupSummary>& summaries, IOptCategory* category) {
  for (const ItemGroupSummary& s : summaries)
    if (s.category == category) return &s;
  return nullptr;
}

uint32_t GetSummaryItemCount(const std::vector<ItemGroupSummary>& summaries) {
  uint32_t n = 0;
  for (const ItemGroupSummary& s : summaries) n += s.itemCount;
  return n;
}
