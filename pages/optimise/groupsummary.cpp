#include "pages/optimise/groupsummary.h"

#include <map>

#include "boottime/bootdata.h"
#include "engine/themeformat.h"

namespace {

LastBootTimeSource g_bootTime = nullptr;

uint32_t LastBootMs() { return g_bootTime ? g_bootTime() : GetLastBootTimeMs(); }

CString TextOf(const wchar_t* text) { return text ? CString(text) : CString(); }

}  // namespace

void SetGroupSummaryBootTimeSource(LastBootTimeSource source) { g_bootTime = source; }

void BuildItemGroupSummary(const std::vector<IOptItem*>& items, std::vector<ItemGroupSummary>& summaries) {
  std::map<IOptCategory*, ItemGroup> groups;
  for (IOptItem* item : items) {
    if (!item) continue;
    IOptSoftItem* soft = item->GetSoftItem();
    IOptSubCategory* sub = soft ? soft->GetSubCategory() : nullptr;
    IOptCategory* category = sub ? sub->GetCategory() : nullptr;
    if (!category) continue;
    groups[category].insert(item);
  }
  for (auto& entry : groups) {
    if (!entry.first || entry.second.empty()) continue;
    ItemGroupSummary record;
    record.category = entry.first;
    record.resultTitle = TextOf(entry.first->GetResTitle());
    record.resultDesc = TextOf(entry.first->GetResDesc());
    record.resultBoost = TextOf(entry.first->GetResBoost());
    record.itemCount = uint32_t(entry.second.size());
    record.time = GetGroupTimeMs(entry.second);
    record.boost = GetGroupBoostPercent(entry.second);
    summaries.push_back(record);
  }
}

float GetGroupBoostPercent(const ItemGroup& group) {
  float sum = 0.0f;
  uint32_t ms = 0;
  for (IOptItem* item : group) {
    if (!item) continue;
    IOptSoftItem* soft = item->GetSoftItem();
    float v = 0.0f;
    if (soft && soft->GetParentBoost() != 0.0f)
      v = soft->GetParentBoost();
    else
      v = item->GetEngineValue();
    if (v != 0.0f)
      sum += v;
    else
      ms += item->GetTime();
  }
  if (ms != 0) {
    const uint32_t boot = LastBootMs();
    if (boot != 0) {
      float p = float(double(ms) / double(boot));
      p = p * 100.0f;
      sum += p;
    }
  }
  if (sum < 0.1f) sum = 0.1f;
  return sum;
}

uint32_t GetGroupTimeMs(const ItemGroup& group) {
  uint32_t total = 0;
  for (IOptItem* item : group) {
    if (!item) continue;
    uint32_t t = item->GetTime();
    if (t == 0) continue;
    if (t < 100) t = 100;
    total += RoundMsToTenths(t) * 100u;  // wraps like the 32-bit total it is
  }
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
