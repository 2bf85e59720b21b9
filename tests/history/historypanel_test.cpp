// The history panel built from the sandbox theme under a test host element,
// over models whose groups the tests write: the count line, real clicks on
// row buttons, the context menu, deletion questions, related items through
// the refresh worker, the restore dialog and the rebuild, and teardown
// while a batch still runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "history/historypanel.h"
#include "history/restoredlg.h"
#include "module/suite/kernel.h"
#include "tests/common/fake_mainpanel.h"
#include "tests/history/historytab_fixture.h"
#include "tests/common/suite_layout.h"
#include "ui/framework/dialogs.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace historytab_test {
namespace {

using velox_test::FakeMainPanel;

// Create puts the test's own model at the front, so a model queued earlier is what a later rebuild
// receives. Once NextModel hands a model out, its caller has to free it; those left here are
// deleted in TearDown.
std::deque<Model*> g_nextModels;
// Stands in for the panel's model factory. An empty queue yields a fresh model without groups, so
// a test that queues nothing for a rebuild still gets a valid one.
IVeloxHistory* NextModel() {
  if (g_nextModels.empty()) return new Model;
  Model* m = g_nextModels.front();
  g_nextModels.pop_front();
  return m;
}

void ProxyAnswer(LONG answer) { ProxyFn<PFN_SandboxProxySetAnswer>("SandboxProxySetAnswer")(answer); }
LONG ProxyCalls() { return ProxyFn<PFN_SandboxProxyCallCount>("SandboxProxyCallCount")(); }
std::wstring ProxyLastCall() {
  wchar_t buf[2048] = {};
  ProxyFn<PFN_SandboxProxyLastCall>("SandboxProxyLastCall")(buf, 2048);
  return buf;
}

RECT WindowRect(HWND w) {
  RECT r = {};
  GetWindowRect(w, &r);
  return r;
}

// The count the count line shows; -1 when it shows none.
int CountShown(CHistoryPanel& p) {
  if (!p.countLine()) return -1;
  std::wstring t = GetWeaveControlText(CComPtr<IWeaveControl>(p.countLine())).GetString();
  // The number follows the first closing mark directly, and 4 is the length of that mark. For a
  // line with "[/.]4 [.]" in it, _wtoi starts at the 4 and stops at the space, giving 4. Text
  // without digits there would give 0, not -1.
  size_t at = t.find(L"[/.]");
  if (at == std::wstring::npos) return -1;
  return _wtoi(t.c_str() + at + 4);
}

// Compares whole strings, so a recorded call counts only when its text is exactly the given name.
size_t Count(const std::vector<std::wstring>& calls, const wchar_t* name) {
  size_t n = 0;
  for (const std::wstring& c : calls) n += c == name;
  return n;
}

// A host, a model the test fills before Create, and the panel.
struct Panel {
  // The order of these members matters: they are destroyed from last to first, so the panel goes
  // while the main panel it points to and the host window it was created in still exist.
  Host host;
  FakeMainPanel main;
  Model* model = new Model;  // the panel's once created
  std::unique_ptr<CHistoryPanel> panel{new CHistoryPanel};
  int created = 0;

  // Without a model argument the group joins the fixture's own model; a test that prepares a
  // second model for a rebuild passes that one.
  Group* AddGroup(int64_t day, Model* m = nullptr) {
    m = m ? m : model;
    Group* g = new Group(day);
    m->groups.push_back(g);
    return g;
  }
  // State 0 is disabled, 1 delayed and 2 enabled; live 0 makes a record of an optimisation instead
  // of a startup entry. The item goes into two lists: the model's owned list, which settles its
  // lifetime, and the group's, which the panel shows. The group should belong to the same model,
  // or the item could be freed while still listed.
  Item* AddItem(Group* g, const std::wstring& title, int32_t state, int live = 1, Model* m = nullptr) {
    m = m ? m : model;
    Item* i = new Item(title, state, live);
    m->owned.push_back(i);
    g->items.push_back(i);
    return i;
  }
  void Create() {
    // At the front, so this model is taken before one that a test has already queued for the
    // rebuild.
    g_nextModels.push_front(model);
    panel->m_mainPanel = &main;
    RECT full = {0, 0, 1220, 490};
    created = panel->Create(host.parent, &full);
    if (!created) {
      // The model was not taken.
      if (!g_nextModels.empty() && g_nextModels.front() == model) {
        // Still being at the front shows that the factory was not called. The model must leave the
        // queue before it is deleted, or TearDown would delete it a second time.
        g_nextModels.pop_front();
        delete model;
      }
      // Cleared on each failure, since the pointer is then either deleted or no longer the test's
      // to use.
      model = nullptr;
    }
    // Shown without being activated; draining then lets pending messages run, so tests start from
    // a settled window.
    ShowWindow(host.hwnd, SW_SHOWNA);
    DrainMessages();
  }
  IWeaveElement* Row(IStartupItem* item) { return panel->RowOf(item); }
  std::wstring StateOf(IStartupItem* item) { return TextOf(Row(item), CHistoryRowView::kStateId); }
  // Clicks at the button's position in the host window instead of calling the panel, so the whole
  // path from the mouse message to the row's handler is exercised.
  void ClickButton(IStartupItem* item) { ClickAt(host.hwnd, CentreOf(Row(item), CHistoryRowView::kActionButtonId)); }
};

class HistoryPanel : public ::testing::Test {
 protected:
  // A member, so the factory is replaced before SetUp runs and stays so through TearDown.
  HookSlot<CHistoryPanel::HistoryFactory>::Override m_models{CHistoryPanel::HistoryFactoryForTesting(), &NextModel};
  void SetUp() override {
    // Skipping here leaves out the test body and the rest of SetUp, but TearDown still runs and so
    // cannot rely on the proxy being loaded.
    if (!kSuite.InCopy()) GTEST_SKIP() << "runs in the fixture suite";
    ASSERT_EQ(SharedLoader(), 1);
    ASSERT_EQ(LoadUiProxy(), 1);
    ProxyAnswer(IDOK);
    // The kernel decodes the framework's skins (the alert's among them).
    const std::wstring kernel = kSuite.Root() + L"\\WrenBox\\wbxkernl.dll";
    HMODULE k = GetModuleHandleW(kernel.c_str());
    // Loaded only if the process does not have it yet, and not unloaded afterwards, so the
    // following tests find it through GetModuleHandleW.
    if (!k) k = LoadLibraryW(kernel.c_str());
    auto entry = k ? reinterpret_cast<PFN_WbxPlugin>(GetProcAddress(k, "WbxPlugin")) : nullptr;
    ASSERT_NE(entry, nullptr);
    // The kernel is initialised before its entry is published in the global, so code reading the
    // global gets a kernel that is ready.
    entry(kWbxInit, nullptr);
    g_pfnWbxPlugin = entry;
  }
  void TearDown() override {
    g_pfnWbxPlugin = nullptr;
    // Only models that no panel took are still queued, for instance when a test stopped before its
    // rebuild.
    for (Model* m : g_nextModels) delete m;
    g_nextModels.clear();
    // Puts the answer back to OK for the next test, because a test may leave it at cancel. The
    // check keeps a skipped test from calling a proxy it did not load.
    if (kSuite.InCopy()) ProxyAnswer(IDOK);
  }
};

// Answers the next dialog of the thread (other than `except`) with the
// command `id`, after a screenshot when `shot` is given.
std::function<bool()> AnswerDialog(UINT id, const wchar_t* shot = nullptr, bool* seen = nullptr) {
  // Shared by pointer because the lambda captures by value and std::function may copy it; each
  // copy must advance the same counter.
  auto ticks = std::make_shared<int>(0);
  // A step that returns false is tried again later, so it can wait for the dialog to appear. The
  // flag behind seen is written from here and has to outlive the step.
  return [=] {
    HWND w = FindOtherDialog(nullptr);
    if (!w) return false;
    // A tick for the dialog to paint before its picture is taken.
    if (shot && (*ticks)++ < 2) return false;
    if (shot) SaveWindowPng(w, shot);
    if (seen) *seen = true;
    // Posted instead of sent, so the dialog handles the command from its own message loop after
    // this step has returned.
    PostMessageW(w, WM_COMMAND, id, 0);
    return true;
  };
}

TEST_F(HistoryPanel, CreateNeedsAParentAndTheRowTemplate) {
  {
    CHistoryPanel p;
    EXPECT_EQ(p.Create(nullptr, nullptr), 0);
    EXPECT_EQ(p.m_hWnd, nullptr);
    EXPECT_EQ(p.history(), nullptr);
    CComPtr<IWeaveElement> root;
    p.GetRootElement(&root);
    EXPECT_EQ(root, nullptr);
  }
  const std::wstring file = kSuite.ThemeFolder() + L"\\VeloxOpt\\HistoryPanel.xml";
  // The theme folder is used by the other tests too, so the real layout is set aside here and
  // moved back at the end.
  const std::wstring kept = file + L".kept";
  ASSERT_TRUE(CopyFileW(file.c_str(), kept.c_str(), FALSE));
  velox_test::WriteUtf8(file,
                        LR"(<?xml version="1.0" encoding="utf-8"?>
<layout id="2307" width="1220" height="490">
  <label id="2308" rect="24,12,900,40"/>
  <list id="2310" rect="24,50,1196,482"/>
  <panel id="2311" rect="0,0,1172,30"><label id="2312" rect="14,0,600,30"/></panel>
</layout>
)");
  {
    // The inner scope destroys this panel before the real layout is put back.
    Panel p;
    p.Create();
    EXPECT_EQ(p.created, 0);
    EXPECT_EQ(p.panel->history(), nullptr) << "no model without the rows";
  }
  ASSERT_TRUE(MoveFileExW(kept.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING));
}

TEST_F(HistoryPanel, TheCountLineCountsChangesInEffectAndADeletedEntryLeavesIt) {
  Panel p;
  // Keeps the model silent during Create, so the empty list can be checked first and the test
  // decides when the groups arrive.
  p.model->sendOnLoad = false;
  Group* today = p.AddGroup(CHistoryRowView::TodayMidnight());
  Group* older = p.AddGroup(LocalTime(2014, 3, 5, 0));
  p.AddItem(today, L"开机加速优化", 0, 0);
  p.AddItem(today, L"服务优化", 0, 0);
  p.AddItem(older, L"已还原的优化", 2, 0);
  Item* disabled = p.AddItem(today, L"DisabledApp", 0);
  disabled->file = L"C:\\Program Files\\Disabled\\disabled.exe";
  // An icon source that finds nothing, so the result does not depend on files of the machine.
  p.panel->m_iconSourceForTesting = [](const std::wstring&) { return HICON(nullptr); };
  p.AddItem(older, L"DelayedApp", 1);
  p.AddItem(older, L"EnabledApp", 2);
  p.Create();
  ASSERT_EQ(p.created, 1);
  CComPtr<IWeaveElement> root;
  p.panel->GetRootElement(&root);
  EXPECT_EQ(root, p.panel->root());
  EXPECT_EQ(CountShown(*p.panel), 0) << "nothing loaded yet";
  EXPECT_EQ(ChildCount(p.panel->m_list), 0u);
  // The list, the restore button; templates hidden at the left edge.
  EXPECT_EQ(p.panel->sinks().size(), 2u);
  EXPECT_FALSE(Visible(p.panel->m_rowTemplate));
  RECT t = {};
  p.panel->m_rowTemplate->GetRect(&t);
  EXPECT_EQ(t.left, 0);

  p.model->Announce();
  // Eight rows are two headings and six items.
  ASSERT_TRUE(PumpUntil([&] { return ChildCount(p.panel->m_list) == 8u; }));
  // Counted are the two records at state 0, the disabled entry and the delayed entry. The record
  // at state 2 and the enabled entry are not in effect, which leaves 4 of 6.
  EXPECT_EQ(CountShown(*p.panel), 4);
  std::wstring line = GetWeaveControlText(CComPtr<IWeaveControl>(p.panel->countLine())).GetString();
  EXPECT_EQ(line,
            L"共 [.]size=9;bold=false;color=rgb(255,0,0);[/.]4 [.]size=9;bold=false;color=rgb(0,0,0);[/.]"
            L"条记录，已优化的项目若试图静默启动也会被禁止");
  EXPECT_EQ(TextOf(ChildAt(p.panel->m_list, 0), CHistoryRowView::kHeadingTextId), L"日期：今天");
  // A new row takes its looks from the next fill, which updates every row.
  EXPECT_EQ(ImageOf(p.Row(disabled), CHistoryRowView::kActionButtonId), L"");
  p.model->Announce();
  EXPECT_TRUE(PumpUntil([&] {
    return ImageOf(p.Row(disabled), CHistoryRowView::kActionButtonId).find(L"hist_btn_restore") != std::wstring::npos;
  }));
  EXPECT_EQ(ChildCount(p.panel->m_list), 8u);
  EXPECT_TRUE(SaveWindowPng(p.host.hwnd, L"historytab_filled.png"));

  bool alerted = false;
  int result = 0;
  {
    // The script has to exist before the command is given, because the command does not return
    // until the question is answered.
    ModalScript script({AnswerDialog(CDlgAlert::kOkId, L"historytab_delete_alert.png", &alerted)});
    p.panel->OnContextCommand(disabled, kStartupMenuDelete);
    EXPECT_FALSE(script.gaveUp);
    result = int(disabled->Calls().size());
  }
  EXPECT_TRUE(alerted);
  EXPECT_EQ(result, 1);
  // The value 3 asks the item to delete itself; 0, 1 and 2 ask for disabled, delayed and enabled.
  EXPECT_EQ(disabled->Calls(), std::vector<int32_t>({3}));
  EXPECT_EQ(CountShown(*p.panel), 3);
  EXPECT_EQ(ChildCount(p.panel->m_list), 7u);
  // The item stays in its group in the model, so this set is what lets a later fill leave it out.
  EXPECT_EQ(p.panel->m_deleted.count(disabled), 1u);
  EXPECT_EQ(Count(p.main.calls, L"RefreshHeaderCounts"), 1u);
  // A later fill gives it no row.
  p.model->Announce();
  ASSERT_TRUE(PumpUntil([&] { return CountShown(*p.panel) == 3; }));
  DrainMessages();
  EXPECT_EQ(ChildCount(p.panel->m_list), 7u);
}

TEST_F(HistoryPanel, RealClicksOnRowButtonsUndoEachRowsState) {
  Panel p;
  Group* g = p.AddGroup(LocalTime(2014, 3, 5, 0));
  Item* delayed = p.AddItem(g, L"DelayedApp", 1);
  Item* disabled = p.AddItem(g, L"DisabledApp", 0);
  Item* record = p.AddItem(g, L"服务优化", 0, 0);
  Item* atDefault = p.AddItem(g, L"已还原的优化", 2, 0);
  p.Create();
  ASSERT_EQ(p.created, 1);
  ASSERT_EQ(ChildCount(p.panel->m_list), 5u);
  // Each case gives the value the click must pass to the item and the text its row must then show.
  // A delayed entry goes to 0 but a disabled one to 2; a record flips between 0 and 2 and has its
  // own wording.
  struct Case {
    const char* what;
    Item* item;
    std::vector<int32_t> calls;
    const wchar_t* state;
  } cases[] = {
      {"delayed entry", delayed, {0}, L"已禁用"},
      {"disabled entry", disabled, {2}, L"已开启"},
      {"record in effect", record, {2}, L"可优化"},
      {"record at its default", atDefault, {0}, L"已优化"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p.ClickButton(c.item);
    EXPECT_EQ(c.item->Calls(), c.calls);
    EXPECT_EQ(p.StateOf(c.item), c.state);
  }
  EXPECT_EQ(Count(p.main.calls, L"RefreshHeaderCounts"), 4u);
  // After the four clicks the states are 0, 2, 2 and 0, so the first entry and the last record are
  // in effect.
  EXPECT_EQ(CountShown(*p.panel), 2);

  // The pointer over a row gives it the hover background.
  MoveTo(p.host.hwnd, CentreOf(p.Row(delayed), CHistoryRowView::kNameId));
  CComPtr<IUnknown> bg;
  p.Row(delayed)->GetBackground(&bg);
  EXPECT_TRUE(SameObject(bg, p.panel->m_hoverTheme));
  EXPECT_TRUE(SaveWindowPng(p.host.hwnd, L"historytab_hover.png"));
}

TEST_F(HistoryPanel, ARefusedDeletionKeepsTheRowAndACancelledOneCallsNothing) {
  Panel p;
  Group* g = p.AddGroup(LocalTime(2014, 3, 5, 0));
  Item* refused = p.AddItem(g, L"RefusedApp", 0);
  // For an invalid entry the row button asks about deletion instead of changing the state. The
  // result of -1 below then makes the item refuse the change.
  refused->invalid = 1;
  refused->setResult = -1;
  Item* kept = p.AddItem(g, L"KeptApp", 0);
  kept->invalid = 1;
  Item* task = p.AddItem(g, L"NightlyTask", 0);
  task->scheduled = 1;
  p.Create();
  ASSERT_EQ(p.created, 1);

  {
    ModalScript script({AnswerDialog(CDlgAlert::kOkId)});
    p.ClickButton(refused);
    EXPECT_FALSE(script.gaveUp);
  }
  // The refusal comes from the item itself, so the call is recorded even though the row stays.
  EXPECT_EQ(refused->Calls(), std::vector<int32_t>({3}));
  EXPECT_NE(p.Row(refused), nullptr);
  EXPECT_EQ(p.panel->m_deleted.count(refused), 0u);
  EXPECT_EQ(ChildCount(p.panel->m_list), 4u) << "the refused entry keeps its row";
  EXPECT_EQ(CountShown(*p.panel), 3);

  {
    ModalScript script({AnswerDialog(IDCANCEL)});
    p.ClickButton(kept);
    EXPECT_FALSE(script.gaveUp);
  }
  EXPECT_TRUE(kept->Calls().empty());
  EXPECT_EQ(ChildCount(p.panel->m_list), 4u);

  // A scheduled task is asked about in the engine's box.
  const LONG boxes = ProxyCalls();
  // The engine's box takes a preset answer, so unlike the alert it needs no script to close it.
  ProxyAnswer(IDCANCEL);
  p.panel->OnContextCommand(task, kStartupMenuDelete);
  EXPECT_EQ(ProxyCalls(), boxes + 1);
  EXPECT_TRUE(task->Calls().empty());
  EXPECT_EQ(ChildCount(p.panel->m_list), 4u);
  std::wstring box = ProxyLastCall();
  EXPECT_NE(box.find(L"确认要删除以下计划任务？\r\nNightlyTask\r\n\r\n删除后下次启动系统时，将不再启动该计划任务"),
            std::wstring::npos)
      << box;
  EXPECT_NE(box.find(L"type=21"), std::wstring::npos) << box;
  ProxyAnswer(IDOK);
  p.panel->OnContextCommand(task, kStartupMenuDelete);
  EXPECT_EQ(task->Calls(), std::vector<int32_t>({3}));
  EXPECT_EQ(ChildCount(p.panel->m_list), 3u);
}

TEST_F(HistoryPanel, ContextCommandsFromTheRowsMenu) {
  Panel p;
  Group* g = p.AddGroup(LocalTime(2014, 3, 5, 0));
  Item* menuItem = p.AddItem(g, L"MenuApp", 1);
  menuItem->menu = {{kStartupMenuToggle, L"禁止启动"}, {kStartupMenuDelete, L"删除该项"}};
  Item* undelayable = p.AddItem(g, L"NoDelayApp", 0);
  undelayable->canDelay = 0;
  Item* other = p.AddItem(g, L"OtherApp", 1);
  p.Create();
  ASSERT_EQ(p.created, 1);

  // A real right click, the menu answered with the keyboard.
  bool menuSeen = false;
  {
    ModalScript script({[&] {
      // This is the window class Windows gives to popup menus. The menu runs its own message loop,
      // so the step polls until it is visible.
      HWND menu = FindWindowW(L"#32768", nullptr);
      if (!menu || !IsWindowVisible(menu)) return false;
      menuSeen = true;
      SaveScreenPng(WindowRect(menu), L"historytab_menu.png");
      // Down selects the first entry, the toggle, and Enter picks it; on a delayed item that
      // results in the single call 0.
      PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
      PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
      return true;
    }});
    ClickAt(p.host.hwnd, CentreOf(p.Row(menuItem), CHistoryRowView::kNameId), true);
    // The command may be handled only after the menu has closed, so the wait covers both the
    // script and the item's call.
    PumpUntil([&] { return script.Finished() && !menuItem->Calls().empty(); });
  }
  EXPECT_TRUE(menuSeen);
  EXPECT_EQ(menuItem->menus, 1);
  EXPECT_EQ(menuItem->Calls(), std::vector<int32_t>({0}));

  // An entry that cannot be delayed: its reason, or nothing without one.
  p.panel->OnContextCommand(undelayable, kStartupMenuDelay);
  EXPECT_TRUE(undelayable->Calls().empty());
  EXPECT_EQ(FindOtherDialog(nullptr), nullptr);
  undelayable->blockReason = L"该项目不支持延迟启动";
  bool reasonShown = false;
  {
    ModalScript script({AnswerDialog(IDOK, nullptr, &reasonShown)});
    p.panel->OnContextCommand(undelayable, kStartupMenuDelay);
    EXPECT_FALSE(script.gaveUp);
  }
  EXPECT_TRUE(reasonShown);
  EXPECT_TRUE(undelayable->Calls().empty());

  // The cases run in order on one item and the expected values are running totals. The folder
  // count stays at 1 after the third case, and the calls grow to 1, 2, 0 as the item is delayed,
  // enabled and then disabled by the toggle.
  struct Case {
    UINT command;
    std::vector<int32_t> calls;
    int folders;
  } cases[] = {
      {0, {}, 0},
      {12345, {}, 0},
      {kStartupMenuOpenFolder, {}, 1},
      {kStartupMenuDelay, {1}, 1},
      {kStartupMenuUndelay, {1, 2}, 1},
      {kStartupMenuToggle, {1, 2, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    p.panel->OnContextCommand(other, c.command);
    EXPECT_EQ(other->Calls(), c.calls);
    EXPECT_EQ(other->folders, c.folders);
  }
  // A double click opens the folder; a heading has no item.
  auto notify = EngineFn<PFN_SandboxWeaveListNotify>("SandboxWeaveListNotify");
  // Index 3 is OtherApp: the heading is 0 and the first two items are 1 and 2.
  ASSERT_TRUE(notify(p.panel->root(), CHistoryRowView::kListId, 3, NM_DBLCLK));
  EXPECT_EQ(other->folders, 2);
  ASSERT_TRUE(notify(p.panel->root(), CHistoryRowView::kListId, 0, NM_RCLICK));
  // The one menu counted is from the real right click above, so the heading added none.
  EXPECT_EQ(menuItem->menus + undelayable->menus + other->menus, 1);
}

TEST_F(HistoryPanel, EventsAndMessagesWithoutTheirElementDoNothing) {
  Panel p;
  Group* g = p.AddGroup(LocalTime(2014, 3, 5, 0));
  Item* item = p.AddItem(g, L"App", 1);
  p.Create();
  ASSERT_EQ(p.created, 1);
  const LONG boxes = ProxyCalls();
  // The identifiers are ones the panel handles, but the element is null, so neither the restore
  // dialog nor a change of the item may follow.
  EXPECT_EQ(p.panel->OnWeaveMessage(WM_COMMAND, MAKEWPARAM(CHistoryPanel::kRestoreButtonId, 1), 0, nullptr), 0);
  EXPECT_EQ(p.panel->OnWeaveMessage(WM_COMMAND, CHistoryRowView::kActionButtonId, 0, nullptr), 0);
  EXPECT_EQ(FindOtherDialog(nullptr), nullptr);
  EXPECT_TRUE(item->Calls().empty());
  NMHDR header = {};
  header.code = UINT(NM_RCLICK);
  EXPECT_EQ(p.panel->OnWeaveMessage(WM_NOTIFY, 0, UINT(reinterpret_cast<UINT_PTR>(&header)), nullptr), 1);
  // The panel's own message with both parameters zero names no item and must be harmless.
  EXPECT_EQ(SendMessageW(p.panel->m_hWnd, CHistoryPanel::GetGroupItemOptedMessage(), 0, 0), 0);
  EXPECT_EQ(ProxyCalls(), boxes);
  EXPECT_EQ(p.panel->GetCurrentTab(), 0);
}

TEST_F(HistoryPanel, RelatedItemsChangeOnTheWorkerAndTheirRowsFollow) {
  Panel p;
  Group* g = p.AddGroup(LocalTime(2014, 3, 5, 0));
  Item* main = p.AddItem(g, L"MainApp", 1);
  Item* first = p.AddItem(g, L"Helper1", 2);
  Item* second = p.AddItem(g, L"Helper2", 1);
  p.model->related.push_back({main, {first, second}});
  p.Create();
  ASSERT_EQ(p.created, 1);
  const DWORD ui = GetCurrentThreadId();
  p.ClickButton(main);
  EXPECT_EQ(main->Calls(), std::vector<int32_t>({0}));
  // The worker's results reach the rows only while this thread pumps messages. Two header
  // refreshes are expected: one for the click and one for the batch of both helpers, not one for
  // each helper.
  ASSERT_TRUE(PumpUntil([&] {
    return p.StateOf(first) == L"已禁用" && p.StateOf(second) == L"已禁用" &&
           Count(p.main.calls, L"RefreshHeaderCounts") == 2;
  })) << Count(p.main.calls, L"RefreshHeaderCounts");
  EXPECT_EQ(first->Calls(), std::vector<int32_t>({0}));
  EXPECT_EQ(second->Calls(), std::vector<int32_t>({0}));
  EXPECT_EQ(CountShown(*p.panel), 3);
  EXPECT_EQ(GetCurrentThreadId(), ui);
}

TEST_F(HistoryPanel, RestoreRunsTheDialogAndRebuildsFromANewModel) {
  Panel p;
  Group* g = p.AddGroup(LocalTime(2014, 3, 5, 0));
  Item* withIcon = p.AddItem(g, L"IconApp", 0);
  withIcon->file = L"C:\\IconApp\\icon.exe";
  p.AddItem(g, L"服务优化", 0, 0);
  // Off until the dialog is open, so the icon request made in Create is still waiting then.
  bool iconReady = false;
  p.panel->m_iconSourceForTesting = [&](const std::wstring&) {
    return iconReady ? LoadIconW(nullptr, IDI_APPLICATION) : HICON(nullptr);
  };
  Model* next = new Model;
  // The rebuilt list stays empty until the test announces the groups, so the cleared state can be
  // checked in between.
  next->sendOnLoad = false;
  Group* ng = p.AddGroup(LocalTime(2014, 3, 6, 0), next);
  p.AddItem(ng, L"AfterRestore", 0, 1, next);
  g_nextModels.push_back(next);
  bool firstGone = false;
  Model* first = p.model;
  // The flag belongs to the test, because the model itself cannot be asked once it is gone.
  first->deleted = &firstGone;
  p.Create();
  ASSERT_EQ(p.created, 1);
  // Only one of the two items has a file, so there is one request.
  ASSERT_EQ(p.panel->m_iconRequests.size(), 1u);

  // Closed first: nothing changes.
  {
    ModalScript script({[&] {
      HWND d = FindOtherDialog(nullptr);
      if (!d) return false;
      PostMessageW(d, WM_CLOSE, 0, 0);
      return true;
    }});
    p.panel->OnRestoreCommand();
    EXPECT_FALSE(script.gaveUp);
  }
  EXPECT_EQ(first->restores, 0);
  EXPECT_EQ(ChildCount(p.panel->m_list), 3u);

  // A value the script must overwrite; if its second step did not run, the check for 0 below
  // fails.
  size_t requestsInDialog = 99;
  // Two steps in sequence: the first makes the icon available while the dialog is open, the second
  // waits for the request to be served before it clicks restore. Serving it at that point shows
  // that the panel's timer works under the modal loop.
  ModalScript script({[&] {
                        HWND d = FindOtherDialog(nullptr);
                        if (!d) return false;
                        SaveScreenPng(WindowRect(d), L"historytab_restore_from_tab.png");
                        iconReady = true;
                        return true;
                      },
                      [&] {
                        // The icon timer runs in the dialog's loop.
                        if (!p.panel->m_iconRequests.empty()) return false;
                        requestsInDialog = p.panel->m_iconRequests.size();
                        HWND d = FindOtherDialog(nullptr);
                        HWND content = GetWindow(d, GW_CHILD);
                        // The restore button of the sandbox layout.
                        ClickAt(content, POINT{309, 36 + 230});
                        return true;
                      }});
  ClickAt(p.host.hwnd, CentreOf(p.panel->root(), CHistoryPanel::kRestoreButtonId));
  ASSERT_TRUE(PumpUntil([&] { return script.Finished(); }, 20000));
  EXPECT_FALSE(script.gaveUp);
  EXPECT_EQ(requestsInDialog, 0u);
  // From here on the fixture's model pointer refers to a deleted object, so the rest of the test
  // uses the new model only.
  EXPECT_TRUE(firstGone);
  EXPECT_EQ(p.panel->history(), next);
  EXPECT_EQ(ChildCount(p.panel->m_list), 0u);
  EXPECT_TRUE(p.panel->m_listed.empty());
  EXPECT_TRUE(p.panel->m_rows.empty());
  EXPECT_TRUE(p.panel->m_deleted.empty());
  EXPECT_TRUE(p.panel->m_rowSinks.empty());
  EXPECT_EQ(Count(p.main.calls, L"RefreshHeaderCounts"), 1u);
  EXPECT_EQ(next->loads, 1);

  next->Announce();
  ASSERT_TRUE(PumpUntil([&] { return ChildCount(p.panel->m_list) == 2u; }));
  EXPECT_EQ(TextOf(ChildAt(p.panel->m_list, 1), CHistoryRowView::kNameId), L"AfterRestore");
  // One item row has one connection; the heading has none.
  EXPECT_EQ(p.panel->m_rowSinks.size(), 1u);
  EXPECT_TRUE(SaveWindowPng(p.host.hwnd, L"historytab_rebuilt.png"));
}

TEST_F(HistoryPanel, AModelABatchStillWorksOnOutlivesThePanel) {
  Panel p;
  Group* g = p.AddGroup(LocalTime(2014, 3, 5, 0));
  Item* main = p.AddItem(g, L"MainApp", 1);
  Item* held = p.AddItem(g, L"Held", 1);
  Item* after = p.AddItem(g, L"After", 1);
  // Removes the item added last, which is After, from the model's ownership. It remains in the
  // group and among the related items, and the pointer below frees it.
  p.model->owned.pop_back();  // the test's: read after the model went
  std::unique_ptr<Item> keepAfter(after);
  // Makes the worker stop inside this item's call, so the panel can be destroyed at a known point
  // of the batch.
  held->HoldNextCalls();
  p.model->related.push_back({main, {held, after}});
  bool gone = false;
  Model* model = p.model;
  model->deleted = &gone;
  p.Create();
  ASSERT_EQ(p.created, 1);
  p.ClickButton(main);
  // Once this is signalled the worker is inside the call; destroying the panel earlier might come
  // before the batch had begun.
  ASSERT_EQ(WaitForSingleObject(held->entered, 10000), WAIT_OBJECT_0);
  p.panel.reset();
  EXPECT_FALSE(gone) << "the batch still holds the model's items";
  // The model is shut down along with the panel, while its deletion waits for the batch.
  EXPECT_EQ(model->uninits, 1);
  HANDLE left = nullptr;
  // The item dies with its model and takes its handle along, perhaps as soon as the call is
  // released. The duplicate is therefore made before the release and can be waited on regardless.
  DuplicateHandle(GetCurrentProcess(), held->left, GetCurrentProcess(), &left, SYNCHRONIZE, FALSE, 0);
  held->Release();
  ASSERT_EQ(WaitForSingleObject(left, 10000), WAIT_OBJECT_0);
  CloseHandle(left);
  // The wait pumps messages because the model is not expected to be gone the moment the worker
  // leaves the call.
  EXPECT_TRUE(PumpUntil([&] { return gone; })) << "the batch's end frees the model it was left";
  DrainMessages();
  EXPECT_TRUE(after->Calls().empty()) << "the batch stopped before its next item";
  // Only reached with the model still alive if the wait above failed.
  if (!gone) delete model;
}

TEST_F(HistoryPanel, NoConnectionOutlivesThePanel) {
  Panel p;
  Group* g = p.AddGroup(LocalTime(2014, 3, 5, 0));
  // Outlives the model the panel deletes.
  std::unique_ptr<Item> owned(new Item(L"App", 1));
  Item* item = owned.get();
  g->items.push_back(item);
  p.Create();
  ASSERT_EQ(p.created, 1);
  // The tree stays in the host after the panel goes.
  CComPtr<IWeaveElement> root(p.panel->root()), row(p.Row(item));
  auto sinks = EngineFn<PFN_SandboxWeaveSinkCount>("SandboxWeaveSinkCount");
  EXPECT_EQ(sinks(root, CHistoryRowView::kListId), 1);
  EXPECT_EQ(sinks(root, CHistoryPanel::kRestoreButtonId), 1);
  EXPECT_EQ(sinks(row, CHistoryRowView::kActionButtonId), 1);
  p.panel.reset();
  EXPECT_EQ(sinks(root, CHistoryRowView::kListId), 0);
  EXPECT_EQ(sinks(root, CHistoryPanel::kRestoreButtonId), 0);
  EXPECT_EQ(sinks(row, CHistoryRowView::kActionButtonId), 0);
  // A click on what is left reaches nothing.
  auto click = EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick");
  click(row, CHistoryRowView::kActionButtonId);
  EXPECT_TRUE(item->Calls().empty());
}

TEST_F(HistoryPanel, DataChangesRefreshEntryRowsAndStartAPass) {
  Panel p;
  Group* g = p.AddGroup(LocalTime(2014, 3, 5, 0));
  Item* entry = p.AddItem(g, L"Entry", 0);
  Item* record = p.AddItem(g, L"Record", 0, 0);
  // Enough rows to make the list taller than its area, which the scrolling part at the end needs.
  for (int i = 0; i < 30; ++i) p.AddItem(g, L"Filler" + std::to_wstring(i), 1);
  p.Create();
  ASSERT_EQ(p.created, 1);
  // Written straight into the item, so the row shows the old state until the panel is told of the
  // change.
  entry->state = 2;  // changed on another page
  p.panel->OnDataChanged();
  EXPECT_EQ(entry->refreshes, 1);
  // Only live entries are read again; a record is left as it is.
  EXPECT_EQ(record->refreshes, 0);
  EXPECT_EQ(p.StateOf(entry), L"已开启");
  EXPECT_EQ(p.model->watches, 1);
  // The thirty fillers are delayed and the record is in effect, which makes 31; the entry, now
  // enabled, no longer counts.
  EXPECT_EQ(CountShown(*p.panel), 31);

  CComPtr<IWeaveContainer> list;
  p.panel->m_list->QueryInterface(IID_IWeaveContainer, reinterpret_cast<void**>(&list));
  ASSERT_TRUE(list);
  list->SetScrollPos(200);
  LONG pos = 0;
  list->GetScrollPos(&pos);
  // Checked only for being above zero, since the list may limit the position to its own range. It
  // must have moved, or the reset below would prove nothing.
  EXPECT_GT(pos, 0);
  p.panel->ResetView();
  list->GetScrollPos(&pos);
  EXPECT_EQ(pos, 0);
}

}  // namespace
}  // namespace historytab_test
