#include "module/entry/wiring.h"

#include <new>

#include "boottime/bootdata.h"
#include "boottime/optboottime.h"
#include "engine/optinfo.h"
#include "engine/startupruns.h"
#include "history/bootrecordstore.h"
#include "module/config/settings.h"
#include "module/entry/pagehost.h"
#include "ui/weave/tabdialog.h"

namespace {

const BootCostSources kBootTimeCosts = {&LookupEntryInBootLibrary, &IsInThisTimeList};

void MatchWithBootLibrary(IStartOptimize2* service) {
  GetBootItemLibrary()->ClearMatches();
  MatchEngineItemsWithLibrary(service);
}

void NewItemsFromBootRecords(const std::vector<int32_t>& days, std::vector<std::vector<std::wstring>>& names) {
  BootRecordStore store;
  names.assign(days.size(), std::vector<std::wstring>());
  for (size_t d = 0; d < days.size(); ++d) {
    std::vector<CString> keys;
    store.QueryByDayKey(days[d], keys);
    for (const CString& key : keys) names[d].push_back(static_cast<const wchar_t*>(key));
  }
}

IOptBoottimeEx* CreateBootDataObject() {
  void* memory = ::operator new(sizeof(COptBoottime), std::nothrow);
  if (!memory) return nullptr;
  COptBoottime* object = CreateOptBoottimeImpl(memory);
  if (!object) ::operator delete(memory);
  return object;
}

const StartupRunsSources kStartupSources = {&NewItemsFromBootRecords, &CreateBootDataObject, nullptr,
                                            &IsInThisTimeList};

}  // namespace

void ConnectModuleLayers() {
  SetDefaultBootCostSources(&kBootTimeCosts);
  SetBootLibraryMatcher(&MatchWithBootLibrary);
  SetTabDialogPageFactory(&CreatePageObject);
  SetStartupRunsSources(&kStartupSources);
}
