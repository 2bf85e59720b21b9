#include "pages/optimise/groupsummary.h"

#include <stdint.h>

#include <algorithm>
#include <map>
#include <utility>

#include "boottime/bootdata.h"
#include "engine/themeformat.h"

namespace {

LastBootTimeSource g_bootTime = nullptr;

uint32_t LastBootMs() { return g_bootTime ? g_bootTime() : GetLastBootTimeMs(); }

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
  if (soft && soft->GetParentBoost() != 0.0f)
    p.value = soft->GetParentBoost();
  else
    p.value = item->GetEngineValue();
  return p;
}

uint32_t ShownMs(uint32_t t) {
  if (t == 0) return 0;
  if (t < 100) t = 100;
  return RoundMsToTenths(t) * 100u;  // wraps like the 32-bit total it is
}

// Stable LSD radix sort by item address, a byte a pass: linear in the number
// of items, so a scan ten times larger costs ten times as much.
void SortByAddress(std::vector<Placed>& v) {
  // Items usually come in the order the engine made them, which is address
  // order: then there is nothing to move.
  bool sorted = true;
  for (size_t i = 1; i < v.size() && sorted; ++i) sorted = v[i - 1].item <= v[i].item;
  if (sorted) return;
  std::vector<Placed> scratch(v.size());
  for (unsigned shift = 0; shift < sizeof(uintptr_t) * 8; shift += 8) {
    size_t counts[257] = {};
    for (const Placed& p : v) ++counts[((reinterpret_cast<uintptr_t>(p.item) >> shift) & 0xFF) + 1];
    if (counts[1] == v.size()) continue;  // this byte is the same everywhere
    for (int i = 0; i < 256; ++i) counts[i + 1] += counts[i];
    for (const Placed& p : v) scratch[counts[(reinterpret_cast<uintptr_t>(p.item) >> shift) & 0xFF]++] = p;
    v.swap(scratch);
  }
}

// Time and boost of distinct items in ascending address order.
void Figures(const std::vector<const Placed*>& group, uint32_t* time, float* boost) {
  uint32_t total = 0, ms = 0;
  float sum = 0.0f;
  for (const Placed* p : group) {
    total += ShownMs(p->time);
    if (p->value != 0.0f)
      sum += p->value;
    else
      ms += p->time;
  }
  if (ms != 0) {
    const uint32_t boot = LastBootMs();
    if (boot != 0) {
      float share = float(double(ms) / double(boot));
      share = share * 100.0f;
      sum += share;
    }
  }
  if (sum < 0.1f) sum = 0.1f;
  if (time) *time = total;
  if (boost) *boost = sum;
}

}  // namespace

void SetGroupSummaryBootTimeSource(LastBootTimeSource source) { g_bootTime = source; }

ItemGroup MakeItemGroup(std::vector<IOptItem*> items) {
  items.erase(std::remove(items.begin(), items.end(), nullptr), items.end());
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return items;
}

void BuildItemGroupSummary(const std::vector<IOptItem*>& items, std::vector<ItemGroupSummary>& summaries) {
  std::vector<Placed> placed;
  placed.reserve(items.size());
  for (IOptItem* item : items) {
    if (!item) continue;
    IOptSoftItem* soft = item->GetSoftItem();
    IOptSubCategory* sub = soft ? soft->GetSubCategory() : nullptr;
    IOptCategory* category = sub ? sub->GetCategory() : nullptr;
    if (!category) continue;
    placed.push_back(Read(item, category));
  }
  SortByAddress(placed);
  // A scan has a handful of categories: each group fills in address order.
  std::map<IOptCategory*, std::vector<const Placed*>> groups;
  for (const Placed& p : placed) {
    std::vector<const Placed*>& g = groups[p.category];
    if (g.empty() || g.back()->item != p.item) g.push_back(&p);
  }
  for (auto& entry : groups) {
    IOptCategory* category = entry.first;
    ItemGroupSummary record;
    record.category = category;
    record.resultTitle = TextOf(category->GetResTitle());
    record.resultDesc = TextOf(category->GetResDesc());
    record.resultBoost = TextOf(category->GetResBoost());
    record.itemCount = uint32_t(entry.second.size());
    Figures(entry.second, &record.time, &record.boost);
    summaries.push_back(record);
  }
}

float GetGroupBoostPercent(const ItemGroup& group) {
  // The same sums as Figures, over the items themselves.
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
    if (item) total += ShownMs(item->GetTime());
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
