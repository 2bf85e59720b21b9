#include "module/entry/wiring.h"

#include <new>

#include "boottime/bootdata.h"
#include "boottime/optboottime.h"
#include "engine/optinfo.h"
#include "engine/scanmodel.h"
#include "engine/uihooks.h"
#include "module/config/settings.h"
#include "module/entry/pagehost.h"
#include "ui/framework/dialogs.h"
#include "ui/weave/tabdialog.h"

namespace {

const BootCostSources kBootTimeCosts = {&LookupEntryInBootLibrary, &IsInThisTimeList};

IOptBoottime* CreateBootTimeObject() {
  void* memory = ::operator new(sizeof(COptBoottime), std::nothrow);
  if (!memory) return nullptr;
  COptBoottime* object = CreateOptBoottimeImpl(memory);
  if (!object) ::operator delete(memory);
  return object;
}

// The one-click page's UI texts are not built yet: no name resolves.
CString NoUiText(const wchar_t*) { return CString(); }

const ScanModelHooks kScanModelHooks = {&CreateBootTimeObject, &GetLastBootTimeMs, &NoUiText};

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
  SetScanModelHooks(&kScanModelHooks);
  SetBootLibraryMatcher(&MatchWithBootLibrary);
  SetTabDialogPageFactory(&CreatePageObject);
  SetEngineMessageBoxHandler(&EngineBoxThroughFramework);
}
