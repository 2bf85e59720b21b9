/*
 * Turns the startup service's entries into a map from entry index to boot cost. A first pass
 * counts the enabled plug-ins of two subtypes and collects the indexes of valid, named entries; a
 * second pass fetches those entries again and prices them. A price comes from the library lookup
 * or, failing that, from this boot's name list. An entry that neither source knows stays out of
 * the map.
 */
#include "boottime/bootcosts.h"

#include <shlwapi.h>

#include "boottime/bootdata.h"
#include "module/suite/kernel.h"

namespace {

const wchar_t kWrenboxKey[] = L"SOFTWARE\\RezuveRadi\\Wrenbox";

// A startup entry's two records, released together.
struct EntryPair {
  CKernelRef<IStUpInfo> info;
  CKernelRef<IStUpInfoEx> ex;
  // The second record is asked for only when the first was obtained, so ok() needs both calls to
  // have succeeded.
  EntryPair(IStartOptimize2* service, int32_t index) {
    CProfiledPtr<IStartOptimize2> svc(service);
    if (FAILED(svc->GetInfo(index, info.out()))) info.Detach();
    if (info && FAILED(svc->GetInfoEx(index, ex.out()))) ex.Detach();
  }
  bool ok() const { return info && ex; }
};

// The entry's name text object, or NULL.
IStUpText* GetNameText(IStUpInfo* info) {
  IStUpText* name = nullptr;
  CProfiledPtr<IStUpInfo> p(info);
  if (FAILED(p->GetName(&name))) return nullptr;
  return name;
}

const BootCostSources kBootTimeCosts = {&LookupEntryInBootLibrary, &IsInThisTimeList};

}  // namespace

const BootCostSources& BootTimeCostSources() { return kBootTimeCosts; }

BootCostMap CollectOptimizableItems(IStartOptimize2* service, const BootCostSources& sources) {
  BootCostMap map;
  if (!service) return map;
  CProfiledPtr<IStartOptimize2> svc(service);
  int32_t count = svc->GetCount();
  DWORD expcount = 0;
  std::vector<int32_t> indexes;
  for (int32_t i = 0; i < count; ++i) {
    EntryPair entry(service, i);
    if (!entry.ok()) continue;
    CProfiledPtr<IStUpInfo> info(entry.info.p);
    CProfiledPtr<IStUpInfoEx> ex(entry.ex.p);
    // Counted before the name and validity tests, so a plug-in that gets no cost can still count.
    if (info->GetKind() == kStartKindPlugin && info->GetStartState() != kStartStateDisabled) {
      int32_t subtype = ex->GetPluginSubtype();
      if (subtype == 6 || subtype == 7) ++expcount;
    }
    if (IStUpText* name = GetNameText(entry.info.p)) {
      if (info->IsInvalid() == 0) indexes.push_back(i);
      name->Release();
    }
  }
  ComputeItemDelayCosts(indexes, map, service, sources);
  // Written even when the count is 0, so an earlier run's number does not linger.
  SHSetValueW(HKEY_LOCAL_MACHINE, kWrenboxKey, L"expcount", REG_DWORD, &expcount, sizeof(expcount));
  return map;
}

void ComputeItemDelayCosts(const std::vector<int32_t>& indexes, BootCostMap& map, IStartOptimize2* service,
                           const BootCostSources& sources) {
  if (!service) return;
  for (int32_t index : indexes) {
    EntryPair entry(service, index);
    if (!entry.ok()) continue;
    uint32_t cost = sources.lookup ? sources.lookup(entry.info.p) : 0;
    if (cost != 0) {
      // Small costs are raised to the floor: 40 becomes 100, 250 stays 250.
      map[index] = cost < 100 ? 100 : cost;
      continue;
    }
    IStUpText* name = GetNameText(entry.info.p);
    if (!name) continue;
    CProfiledPtr<IStUpText> text(name);
    const wchar_t* s = text->GetText();
    // Must run before the name object is released, since the text was obtained from it.
    if (s && sources.inThisTimeList && sources.inThisTimeList(s)) map[index] = 100;
    name->Release();
  }
}
