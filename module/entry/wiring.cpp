/*
 * Supplies the functions and tables through which lower layers reach the boot-time, startup and
 * page code, and publishes them to the hooks in one guarded pass. After ConnectModuleLayers has
 * run, those layers call back through the published pointers to make boot data objects and tab
 * contents, show message boxes or record caught exceptions. The tables have static storage, so the
 * pointers outlive the pass that published them.
 */
#include "module/entry/wiring.h"

#include <new>

#include "boottime/bootcosts.h"
#include "boottime/bootdata.h"
#include "boottime/optboottime.h"
#include "engine/scanmodel.h"
#include "engine/uihooks.h"
#include "engine/startupruns.h"
#include "history/bootrecordstore.h"
#include "module/config/settings.h"
#include "module/entry/pagehost.h"
#include "module/errors/VNTL.h"
#include "pages/boottime/bootmainpage.h"
#include "pages/optimise/richrow.h"
#include "pages/optimise/tabcontent.h"
#include "pages/startup/startuppanel.h"
#include "platform/caught.h"
#include "ui/framework/dialogs.h"
#include "ui/weave/tabdialog.h"

namespace {

IOptBoottimeEx* CreateBootDataObject() {
  // CreateOptBoottimeImpl is handed raw memory. When it returns null the memory still belongs to
  // this function, which frees it with the matching operator delete.
  void* memory = ::operator new(sizeof(COptBoottime), std::nothrow);
  if (!memory) return nullptr;
  COptBoottime* object = CreateOptBoottimeImpl(memory);
  if (!object) ::operator delete(memory);
  return object;
}

// A function pointer does not convert between return types, so the hook that wants the base
// interface needs this wrapper.
IOptBoottime* CreateBootTimeObject() { return CreateBootDataObject(); }

const ScanModelHooks kScanModelHooks = {&CreateBootTimeObject, &GetLastBootTimeMs, &LoadUiTextWithRowResources};

// The engine's questions go to the framework's skinned box.
int EngineBoxThroughFramework(const wchar_t* text, UINT type) {
  return static_cast<int>(ShowOptimizeMessageBox(text, type));
}

// names runs parallel to days: earlier contents are dropped, and a day without records keeps an
// empty list.
void NewItemsFromBootRecords(const std::vector<int32_t>& days, std::vector<std::vector<std::wstring>>& names) {
  BootRecordStore store;
  names.assign(days.size(), std::vector<std::wstring>());
  for (size_t d = 0; d < days.size(); ++d) {
    std::vector<CString> keys;
    store.QueryByDayKey(days[d], keys);
    for (const CString& key : keys) names[d].push_back(static_cast<const wchar_t*>(key));
  }
}

const StartupRunsSources kStartupSources = {&NewItemsFromBootRecords, &CreateBootDataObject, nullptr,
                                            &IsInThisTimeList};

class StartupTabContent final : public IStartTabContent {
 public:
  CStartupPanel panel;
  // The panel places its list pages from its root's rectangle as if that
  // were in the root's own coordinates: it is built at the origin and then
  // moved, the pages going with it.
  int Create(IWeaveElement* parent, const RECT* rect) override {
    RECT atOrigin = {0, 0, 0, 0};
    // Size is kept and position dropped: {10, 20, 310, 220} becomes {0, 0, 300, 200}, and SetRect
    // below then applies the original rectangle.
    if (rect) atOrigin = {0, 0, rect->right - rect->left, rect->bottom - rect->top};
    if (!panel.Create(parent, rect ? &atOrigin : nullptr)) return 0;
    CComPtr<IWeaveElement> root = Root();
    if (root && rect) root->SetRect(rect, TRUE);
    return 1;
  }
  CComPtr<IWeaveElement> Root() override {
    CComPtr<IWeaveElement> root;
    // Attach adds no reference, so the one GetRootElement returned is released by the smart
    // pointer.
    root.Attach(panel.GetRootElement());
    return root;
  }
  ITabSelChangeCallback* TabCallback() override { return &panel; }
  CString UsageTags() override { return panel.CollectStatistics(); }
};

class BootTimeTabContent final : public IStartTabContent {
 public:
  CBootTimeMainPage page;
  int Create(IWeaveElement* parent, const RECT* rect) override { return page.Create(parent, rect) ? 1 : 0; }
  CComPtr<IWeaveElement> Root() override {
    CComPtr<IWeaveElement> root;
    page.GetRootElement(&root);
    return root;
  }
  ITabSelChangeCallback* TabCallback() override { return &page; }
  void OnTabLeave() override { page.OnTabLeave(); }
  void ShowPanel(BOOL keepHidden) override { page.ShowPanel(keepHidden); }
};

IStartTabContent* NewStartupTabContent(IMainPanelCallback* owner, IStartPanelCallback* startPanel) {
  StartupTabContent* content = new (std::nothrow) StartupTabContent;
  if (!content) return nullptr;
  // Both callbacks are set before the content is handed out, so they are in place when the caller
  // runs Create.
  content->panel.owner = owner;
  content->panel.startPanel = startPanel;
  return content;
}

IStartTabContent* NewBootTimeTabContent(IMainPanelCallback* owner) {
  BootTimeTabContent* content = new (std::nothrow) BootTimeTabContent;
  if (content) content->page.m_owner = owner;
  return content;
}

const StartTabFactories kStartTabs = {&NewStartupTabContent, &NewIgnoreTabContent, &NewHistoryTabContent,
                                      &NewBootTimeTabContent};

BOOL CALLBACK ConnectOnce(PINIT_ONCE, PVOID, PVOID*) {
  DefaultBootCostSourcesHook().Publish(&BootTimeCostSources());
  ScanModelHooksHook().Publish(&kScanModelHooks);
  TabDialogPageFactoryHook().Publish(&CreatePageObject);
  EngineMessageBoxHook().Publish(&EngineBoxThroughFramework);
  StartupRunsSourcesHook().Publish(&kStartupSources);
  StartTabFactoriesHook().Publish(&kStartTabs);
  CaughtExceptionHook().Publish(&RecordCaughtException);
  // TRUE marks the initialisation as done; FALSE would make the next call run it again.
  return TRUE;
}

INIT_ONCE g_connected = INIT_ONCE_STATIC_INIT;

}  // namespace

// Threads that arrive during the first call wait for ConnectOnce to finish, so none returns with
// hooks half filled.
void ConnectModuleLayers() { InitOnceExecuteOnce(&g_connected, &ConnectOnce, nullptr, nullptr); }
