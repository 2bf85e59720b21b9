#include "module/entry/wiring.h"

#include "boottime/bootdata.h"
#include "engine/optinfo.h"
#include "engine/uihooks.h"
#include "module/config/settings.h"
#include "module/entry/pagehost.h"
#include "ui/framework/dialogs.h"
#include "ui/weave/tabdialog.h"

namespace {

const BootCostSources kBootTimeCosts = {&LookupEntryInBootLibrary, &IsInThisTimeList};

void MatchWithBootLibrary(IStartOptimize2* service) {
  GetBootItemLibrary()->ClearMatches();
  MatchEngineItemsWithLibrary(service);
}

// The engine's questions go to the framework's skinned box.
int EngineBoxThroughFramework(const wchar_t* text, UINT type) {
  return static_cast<int>(ShowOptimizeMessageBox(text, type));
}

}  // namespace

void ConnectModuleLayers() {
  SetDefaultBootCostSources(&kBootTimeCosts);
  SetBootLibraryMatcher(&MatchWithBootLibrary);
  SetTabDialogPageFactory(&CreatePageObject);
  SetEngineMessageBoxHandler(&EngineBoxThroughFramework);
}
