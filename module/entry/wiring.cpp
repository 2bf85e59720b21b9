#include "module/entry/wiring.h"

#include "boottime/bootdata.h"
#include "engine/optinfo.h"
#include "module/config/settings.h"
#include "module/entry/pagehost.h"
#include "ui/weave/tabdialog.h"

namespace {

const BootCostSources kBootTimeCosts = {&LookupEntryInBootLibrary, &IsInThisTimeList};

void MatchWithBootLibrary(IStartOptimize2* service) {
  GetBootItemLibrary()->ClearMatches();
  MatchEngineItemsWithLibrary(service);
}

}  // namespace

void ConnectModuleLayers() {
  SetDefaultBootCostSources(&kBootTimeCosts);
  SetBootLibraryMatcher(&MatchWithBootLibrary);
  SetTabDialogPageFactory(&CreatePageObject);
}
