// The startup-item manager under the stand-in UI engine and the stand-in
// startup service: the panel with its tabs and relays, the list page's
// rows, badges, batches, icons and sorting, and the explorer plug-in page.
// The cases run in a copy of this executable placed in a fixture suite
// whose kernel serves a startup entry table written by the parent case.
#include <windows.h>

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/explorerruns.h"
#include "engine/startupruns.h"
#include "module/suite/kernel.h"
#include "module/suite/suite.h"
#include "pages/startup/explorerpage.h"
#include "pages/startup/runspage.h"
#include "pages/startup/startuppanel.h"
#include "tests/common/foreign_message.h"
#include "tests/common/png_image.h"
#include "tests/common/message_pump.h"
#include "tests/common/pointer_input.h"
#include "tests/common/weave_suite.h"
#include "tests/pages/startup/startup_fixture.h"
#include "ui/weave/optalert.h"
#include "sandbox/weaves/weaves_test.h"
#include "tests/common/fake_mainpanel.h"
#include "tests/common/fake_startupitem.h"
#include "tests/common/suite_layout.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace {

using velox_test::FakeMainPanel;
using velox_test::FakeStartupItem;

// One object serves both roles of this executable: the parent test passes it to ParentSuite to lay
// out the folder, and in the copy SetUp asks InCopy() before a case may run.
constexpr velox_test::FixtureSuite kSuite(L"VELOX_STARTUP_SUITE");

using velox_test::DrainMessages;
using velox_test::EngineFn;
using velox_test::PumpUntil;

int SharedLoader() { return startup_test::SharedStartupLoader(kSuite); }

using velox_test::DumpWeaveTree;
// Asks the engine for an element's looks as one string. The buffer is zeroed first, so a call that
// writes nothing gives an empty string, and the three parsers below then return an empty string as
// well.
std::wstring Looks(IUnknown* e) {
  wchar_t buf[512] = {};
  EngineFn<PFN_SandboxWeaveLooks>("SandboxWeaveLooks")(e, buf, 512);
  return buf;
}
// The theme must be the first field. For "theme=a;bktheme=b;bkimage=c" the first semicolon is at
// 7, so substr(6, 1) gives "a"; 6 is the length of "theme=". A string in another form gives an
// empty result instead of a wrong field.
std::wstring ThemeOf(IUnknown* e) {
  std::wstring l = Looks(e);
  size_t a = l.find(L"theme="), b = l.find(L';');
  return a == 0 && b != std::wstring::npos ? l.substr(6, b - 6) : std::wstring();
}
// Takes the text between the two markers, each 9 characters long. In "theme=a;bktheme=b;bkimage=c"
// they start at 7 and 17, so substr(16, 1) gives "b". Both markers have to be present, otherwise
// the result is empty.
std::wstring BkThemeOf(IUnknown* e) {
  std::wstring l = Looks(e);
  size_t a = l.find(L";bktheme="), b = l.find(L";bkimage=");
  return a != std::wstring::npos && b != std::wstring::npos ? l.substr(a + 9, b - a - 9) : std::wstring();
}
// The background image is read to the end of the string, so it has to stay the last field of the
// looks text. A field added after it would become part of the image name.
std::wstring BkImageOf(IUnknown* e) {
  std::wstring l = Looks(e);
  size_t a = l.find(L";bkimage=");
  return a == std::wstring::npos ? std::wstring() : l.substr(a + 9);
}

// A null element has style 0, so Visible() is false for an element that was not found as well as
// for a hidden one.
DWORD StyleOf(IWeaveElement* e) {
  DWORD s = 0;
  if (e) e->GetStyle(&s);
  return s;
}
bool Visible(IWeaveElement* e) { return (StyleOf(e) & kWeaveStyleVisible) != 0; }
// A null element gives -1 on all four sides. That marks a missing position, but its height still
// works out as -1 - -1 = 0, the same as a collapsed row.
RECT RectOf(IWeaveElementBase* e) {
  RECT r = {-1, -1, -1, -1};
  if (e) e->GetRect(&r);
  return r;
}
// A missing control gives an empty string, so a comparison with a real text fails with a readable
// message instead of touching a null pointer.
std::wstring TextOf(IWeaveElement* scope, WORD id) {
  CComPtr<IWeaveControl> c = FindWeaveChildControl(CComPtr<IWeaveElement>(scope), id, 1);
  return c ? std::wstring(GetWeaveControlText(c).GetString()) : std::wstring();
}
CComPtr<IWeaveElement> Part(IWeaveElement* scope, WORD id) { return FindWeaveChildElement(scope, id, 1); }
// The dump starts with the element's own line and lists its children on later, indented lines.
// Cutting at the first line break keeps a child's image from being taken for the element's; an
// element without an image gives an empty string.
std::wstring ImageOf(IWeaveElement* e) {
  std::wstring d = DumpWeaveTree(e);
  d = d.substr(0, d.find(L'\n'));
  size_t at = d.find(L"image=\"");
  return at == std::wstring::npos ? std::wstring() : d.substr(at + 7, d.find(L'"', at + 7) - at - 7);
}
// The length test comes first because the subtraction is unsigned and would wrap for a text
// shorter than the tail. The cases compare by tail so that the folder part of an image path does
// not matter.
bool EndsWith(const std::wstring& s, const std::wstring& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Rows of the list in their order, as the items they carry.
std::vector<IStartupItem*> RowOrder(IWeaveElement* list) {
  // The result holds the pointers stored in the rows, so the cases compare order by identity and
  // two items with the same name stay distinct. A row that cannot be fetched or has no readable
  // data is left out, which makes the result shorter than the child count.
  std::vector<IStartupItem*> out;
  const ULONG n = GetWeaveChildCount(list);
  for (ULONG i = 0; i < n; ++i) {
    CComVariant index{LONG(i)};
    CComPtr<IWeaveElement> row;
    DWORD_PTR data = 0;
    if (SUCCEEDED(list->GetChildAt(index, &row)) && row && SUCCEEDED(row->GetUserData(&data)))
      out.push_back(reinterpret_cast<IStartupItem*>(data));
  }
  return out;
}

void ClickAt(HWND hwnd, POINT client) { velox_test::ClickPointer(hwnd, client); }
void MoveTo(HWND hwnd, POINT client) { velox_test::MovePointer(hwnd, client); }

// The rectangle is in client coordinates of the host window, which is what ClickAt and MoveTo
// take. It is looked up at each call, so a click lands where the layout has put the element by
// then.
POINT CenterIn(IUnknown* scope, WORD id) {
  RECT r = {};
  EngineFn<PFN_SandboxWeaveElementRect>("SandboxWeaveElementRect")(scope, id, &r);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The target folder comes from an environment variable that the parent test sets to its own
// working folder when it starts the copy, so pictures are kept outside the fixture suite.
bool SaveWindowPng(HWND hwnd, const wchar_t* name) {
  return velox_test::SaveClientPng(hwnd, velox_test::EnvironmentValue(L"VELOX_STARTUP_SHOTS") + L"\\" + name);
}

// The host window with the element pages are built under.
struct Host : velox_test::TestHostWindow {
  Host() : TestHostWindow(kSuite.ThemeFolder()) {}
};

// --- Fakes --------------------------------------------------------------------

class RecordingStartPanel final : public IStartPanelCallback {
 public:
  // Keeps who called, in order, so that a case can check both how often the panel relayed a change
  // and that it named itself as the source.
  std::vector<ITabSelChangeCallback*> others;
  int pagesChanged = 0;
  void NotifyBootEntryCount(int) override {}
  void NotifyPagesChanged() override { ++pagesChanged; }
  void RefreshIgnoreList() override {}
  void NotifyOtherPages(ITabSelChangeCallback* caller) override { others.push_back(caller); }
};

class FakePage final : public IStartPage {
 public:
  // Both pages of a panel write to the same log with their name in front. That is what lets a case
  // check the order of calls across the two pages and not just within one.
  explicit FakePage(const wchar_t* name, std::vector<std::wstring>* log) : name(name), log(log) {}
  std::wstring name;
  std::vector<std::wstring>* log;
  int count = 0;
  BOOL createResult = TRUE;
  void Log(const std::wstring& what) { log->push_back(name + L"." + what); }
  // The root is set to null even when creation succeeds, so the panel has to manage a page that
  // reports success without an element.
  BOOL Create(IWeaveElement*, const RECT*, IWeaveElement** out) override {
    if (out) *out = nullptr;
    Log(L"Create");
    return createResult;
  }
  void SetVisible(BOOL show) override { Log(show ? L"Show" : L"Hide"); }
  void ShowCategory(const wchar_t* c) override { Log(std::wstring(L"ShowCategory ") + c); }
  void SetTabNumberCallback(ITabNumberCallback*) override {}
  int GetItemCount(const wchar_t*) override { return count; }
  void Move(RECT) override {}
  void ShiftRows(int hide) override { Log(L"ShiftRows " + std::to_wstring(hide)); }
  void RefreshAllRows() override { Log(L"Refresh"); }
  void ResetView() override { Log(L"ResetView"); }
  CString* GetStatistics(CString* out) override {
    *out = (L"<" + name + L">").c_str();
    return out;
  }
  void SetTabSelCallback(ITabSelChangeCallback*) override {}
};

// A panel over two recording pages.
class PanelWithFakes final : public CStartupPanel {
 public:
  // Shared by both fake pages through a pointer, so it belongs to the panel and is cleared by the
  // case between steps.
  std::vector<std::wstring> log;
  FakePage* runs = nullptr;
  FakePage* explorer = nullptr;
  BOOL runsCreate = TRUE;
  // Starts as a marker that is neither null nor a real object. A null found here after Create
  // therefore means the explorer page was requested without a collection, and not that it was
  // never requested.
  IStartupRuns* handedRuns = reinterpret_cast<IStartupRuns*>(1);

 protected:
  IStartPage* NewRunsPage() override {
    runs = new FakePage(L"runs", &log);
    // The result is set before the page is handed over, because the panel calls Create on it
    // afterwards.
    runs->createResult = runsCreate;
    return runs;
  }
  IStartPage* NewExplorerPage(IStartupRuns* r) override {
    handedRuns = r;
    explorer = new FakePage(L"explorer", &log);
    return explorer;
  }
  // A recognisable address in place of a collection. It is compared and never dereferenced here;
  // finding it in handedRuns proves that the panel passed the run page's collection on to the
  // explorer page.
  IStartupRuns* CollectionOf(IStartPage*) override { return reinterpret_cast<IStartupRuns*>(0x1234); }
  // The fake pages come from new in this class, so they are deleted here through their concrete
  // type.
  void DeletePage(IStartPage* page) override { delete static_cast<FakePage*>(page); }
};

class FakeTabSel final : public ITabSelChangeCallback {
 public:
  // Despite the name of its getter, this is the state of the box that hides disabled rows: 1 when
  // ticked, 0 when not. The run page reads it through the callback when it makes a row.
  int current = 0;
  void OnDataChanged() override {}
  void ResetView() override {}
  int GetCurrentTab() override { return current; }
};

class FakeGroup final : public IStartupGroup {
 public:
  // The items are borrowed; the case that fills the group owns them and has to keep them alive
  // while the page shows or queues them.
  std::vector<IStartupItem*> items;
  void SetName(const wchar_t*) override {}
  void AddKind(int32_t) override {}
  void SetCritical(int) override {}
  int AddEntry(IStartOptimize2*, int32_t) override { return 0; }
  int GetCount() override { return int(items.size()); }
  // The lower bound is tested before the cast, since a negative index would turn into a huge
  // unsigned one. Outside the range the answer is null.
  IStartupItem* GetItem(int i) override { return i >= 0 && i < GetCount() ? items[size_t(i)] : nullptr; }
  IStartupItem* FindByIndex(uint32_t) override { return nullptr; }
  std::wstring GetName() override { return L"fake"; }
  void SetBootCosts(IOptBoottimeEx*) override {}
  void MarkNewItems(int32_t, const std::vector<std::wstring>&) override {}
};

// A run page built under a host element, its rows made from fake items.
struct PageFixture {
  // Members are destroyed in reverse order, so the host, the owner and the tab callback, which the
  // page points to, have to be declared before the page and outlive it.
  Host host;
  FakeMainPanel owner;
  FakeTabSel tabSel;
  std::unique_ptr<CRunsPage> page;
  // The result is kept rather than asserted because a constructor cannot use googletest's fatal
  // assertions. Every case has to assert it before it uses the page.
  BOOL created = FALSE;
  PageFixture() {
    page.reset(new CRunsPage);
    page->owner = &owner;
    // The owner and the callback are in place before Create, so whatever the page asks for while
    // it is being built already finds them.
    page->SetTabSelCallback(&tabSel);
    RECT r = {0, 50, 940, 520};
    CComPtr<IWeaveElement> root;
    created = page->Create(host.parent, &r, &root);
    // The model's rows first, then a category without a group: later
    // notices of the model add nothing to the list the case fills.
    if (created) PumpUntil([&] { return GetWeaveChildCount(page->list()) == 15; });
    page->ShowCategory(L"none");
  }
  ~PageFixture() {
    // The page goes first, while its host still exists. Messages it left in the queue are then
    // drained here, so they are not delivered in the middle of the next case.
    page.reset();
    DrainMessages();
  }
};

class Startup : public ::testing::Test {
 protected:
  // In the parent process every case of this fixture is skipped, because the suite's files exist
  // only around the copy. A failed assertion here also keeps the body of the case from running.
  void SetUp() override {
    if (!kSuite.InCopy()) GTEST_SKIP() << "runs in the fixture suite";
    ASSERT_EQ(SharedLoader(), 1);
    ASSERT_NE(g_pfnWbxPlugin, nullptr);
    // The clock is reached through the class and not through a page, so a value published in one
    // case would be seen by the next. It is put back to 0 before any page is made.
    CRunsPage::ClockForTesting().Publish(0);
  }
};

// The run page is at index 0 and the explorer page at index 1, in order of creation. The cast
// gives null for a page of another type, which the cases catch with their assertions.
CRunsPage* RunsPageOf(CStartupPanel& panel) {
  return panel.pages().empty() ? nullptr : dynamic_cast<CRunsPage*>(panel.pages()[0]);
}
CExplorerPage* ExplorerPageOf(CStartupPanel& panel) {
  return panel.pages().size() < 2 ? nullptr : dynamic_cast<CExplorerPage*>(panel.pages()[1]);
}
std::wstring TabText(CStartupPanel& panel, WORD id) { return TextOf(panel.tabBar(), id); }

// --- The panel ---------------------------------------------------------------------

TEST_F(Startup, PanelCountsEnabledEntriesPerTabOnceTheModelLoaded) {
  Host host;
  FakeMainPanel owner;
  CStartupPanel panel;
  panel.owner = &owner;
  RECT r = {0, 0, 960, 520};
  ASSERT_TRUE(panel.Create(host.parent, &r));
  CComPtr<IWeaveElement> root;
  // Attach takes over the reference that GetRootElement returns without adding another one, so the
  // smart pointer releases it exactly once.
  root.Attach(panel.GetRootElement());
  ASSERT_TRUE(root);
  EXPECT_FALSE(Visible(root)) << "the start-scan panel shows it";
  ASSERT_EQ(panel.pages().size(), 2u);
  CRunsPage* runs = RunsPageOf(panel);
  CExplorerPage* explorer = ExplorerPageOf(panel);
  ASSERT_TRUE(runs && explorer);
  EXPECT_EQ(explorer->explorerRuns() != nullptr, true);
  // Five tabs share two pages: the four tabs for run entries, tasks and the two kinds of services
  // all map to the run page, the fifth to the explorer page.
  EXPECT_EQ(panel.tabPages().size(), 5u);
  // The model loads in the background, so the title is awaited. The table has 15 run entries with
  // 12 in state 2; the two disabled ones and the delayed one are not counted, which gives 12.
  ASSERT_TRUE(PumpUntil([&] { return TabText(panel, CStartupPanel::kRunsTabId) == L"启动项(12)"; }))
      << TabText(panel, CStartupPanel::kRunsTabId);
  // These titles are read without pumping again: the panel updates the titles of all the run
  // page's tabs in one go, so they must be right as soon as the first one is.
  EXPECT_EQ(TabText(panel, CStartupPanel::kTasksTabId), L"计划任务(20)");
  EXPECT_EQ(TabText(panel, CStartupPanel::kAppServicesTabId), L"应用软件服务(21)");
  EXPECT_EQ(TabText(panel, CStartupPanel::kSystemServicesTabId), L"系统关键服务(2)");
  // Three plug-ins, one of them disabled; whatever the category text.
  ASSERT_TRUE(PumpUntil([&] { return TabText(panel, CStartupPanel::kPluginsTabId) == L"自启动插件(2)"; }))
      << TabText(panel, CStartupPanel::kPluginsTabId);
  EXPECT_EQ(explorer->GetItemCount(L"启动项"), 2);
  EXPECT_EQ(explorer->GetItemCount(L"自启动插件"), 2);
  EXPECT_GE(explorer->pluginNotices(), 1);
  EXPECT_NE(std::find(owner.calls.begin(), owner.calls.end(), L"RefreshHeaderCounts"), owner.calls.end());
  // The first tab's rows, sorted by state: enabled first, disabled last.
  ASSERT_TRUE(PumpUntil([&] { return GetWeaveChildCount(runs->list()) == 15; }));
  // The states are 2 for enabled, 1 for delayed and 0 for disabled, sorted downwards. The delayed
  // entry therefore lies between the two ends checked here.
  std::vector<IStartupItem*> order = RowOrder(runs->list());
  EXPECT_EQ(order.front()->GetState(), kStartStateEnabled);
  EXPECT_EQ(order.back()->GetState(), kStartStateDisabled);
  // Statistics: the run page's fragment (no rule entries), the explorer's is empty.
  CString stats = panel.CollectStatistics();
  // Comparing the position with 0 demands that the text starts with this fragment; what follows it
  // is left open.
  EXPECT_EQ(std::wstring(stats.GetString()).find(L"<runscanrule=0><runoptrule=0>"), 0u) << stats.GetString();
  ShowWeaveElement(root, TRUE);
  ShowWindow(host.hwnd, SW_SHOW);
  DrainMessages();
  EXPECT_TRUE(SaveWindowPng(host.hwnd, L"startup_runs.png"));
}

TEST_F(Startup, RealClicksOnTabsAndOnTheOptionBox) {
  Host host;
  CStartupPanel panel;
  RECT r = {0, 0, 960, 520};
  ASSERT_TRUE(panel.Create(host.parent, &r));
  CComPtr<IWeaveElement> root;
  root.Attach(panel.GetRootElement());
  ShowWeaveElement(root, TRUE);
  ShowWindow(host.hwnd, SW_SHOW);
  CRunsPage* runs = RunsPageOf(panel);
  CExplorerPage* explorer = ExplorerPageOf(panel);
  ASSERT_TRUE(runs && explorer);
  // All rows have to be there before the first click. Otherwise a late batch could change the list
  // and look like a rebuild caused by the click.
  ASSERT_TRUE(PumpUntil([&] { return GetWeaveChildCount(runs->list()) == 15; }));
  DrainMessages();

  // The selected tab clicked again: the list is not rebuilt.
  std::vector<IStartupItem*> before = RowOrder(runs->list());
  CComVariant first{LONG(0)};
  // Comparing items alone would not show a rebuild, since new rows would carry the same items in
  // the same order. The element itself is compared, and holding a reference keeps its address from
  // being reused by a new row.
  CComPtr<IWeaveElement> firstRow;
  runs->list()->GetChildAt(first, &firstRow);
  ClickAt(host.hwnd, CenterIn(panel.tabBar(), CStartupPanel::kRunsTabId));
  CComPtr<IWeaveElement> stillFirst;
  runs->list()->GetChildAt(first, &stillFirst);
  EXPECT_EQ(firstRow, stillFirst);
  EXPECT_EQ(RowOrder(runs->list()), before);

  // Tasks: twenty rows at once.
  ClickAt(host.hwnd, CenterIn(panel.tabBar(), CStartupPanel::kTasksTabId));
  EXPECT_EQ(std::wstring(runs->currentCategory().GetString()), L"计划任务");
  // Twenty is exactly the size of one batch, so the whole category is there when the click returns
  // and nothing is left pending.
  EXPECT_EQ(GetWeaveChildCount(runs->list()), 20u);
  EXPECT_TRUE(runs->pendingItems().empty());

  // The plug-in tab shows the explorer page.
  ClickAt(host.hwnd, CenterIn(panel.tabBar(), CStartupPanel::kPluginsTabId));
  EXPECT_TRUE(Visible(explorer->root()));
  EXPECT_FALSE(Visible(runs->root()));
  EXPECT_TRUE(SaveWindowPng(host.hwnd, L"startup_explorer_tab.png"));

  // The box ticked, then back to the run entries: the disabled rows collapse.
  ClickAt(host.hwnd, CenterIn(root, CStartupPanel::kHideDisabledBoxId));
  // The plug-in tab is selected at this moment, so the 1 is the state of the box and not the index
  // of a tab.
  EXPECT_EQ(panel.GetCurrentTab(), 1);
  ClickAt(host.hwnd, CenterIn(panel.tabBar(), CStartupPanel::kRunsTabId));
  EXPECT_TRUE(Visible(runs->root()));
  // Two rows must collapse, Run12 and Run13 with state 0. Run14 is delayed with state 1 and keeps
  // its full height, so the test is for state 0 and not for everything that is not enabled.
  int collapsed = 0;
  for (IStartupItem* item : RowOrder(runs->list())) {
    RECT rr = RectOf(runs->RowOf(item));
    if (item->GetState() == kStartStateDisabled) {
      EXPECT_EQ(rr.bottom - rr.top, 0);
      ++collapsed;
    } else {
      EXPECT_EQ(rr.bottom - rr.top, CRunsPage::kRowHeight);
    }
  }
  EXPECT_EQ(collapsed, 2);
  // Un-ticked: they come back.
  ClickAt(host.hwnd, CenterIn(root, CStartupPanel::kHideDisabledBoxId));
  EXPECT_EQ(panel.GetCurrentTab(), 0);
  for (IStartupItem* item : RowOrder(runs->list())) {
    RECT rr = RectOf(runs->RowOf(item));
    EXPECT_EQ(rr.bottom - rr.top, CRunsPage::kRowHeight);
  }
}

TEST_F(Startup, PanelRelaysBetweenItsPagesAndTheStartPanel) {
  Host host;
  FakeMainPanel owner;
  RecordingStartPanel start;
  PanelWithFakes panel;
  panel.owner = &owner;
  panel.startPanel = &start;
  ASSERT_TRUE(panel.Create(host.parent, nullptr));
  // The run page has to be created before the explorer page, because its collection is an argument
  // of the explorer page's creation.
  EXPECT_EQ(panel.handedRuns, reinterpret_cast<IStartupRuns*>(0x1234));
  // Creation: both pages, the explorer hidden, the first tab shown.
  const std::vector<std::wstring> created = {L"runs.Create",     L"explorer.Create", L"explorer.Hide",
                                             L"explorer.Hide",   L"runs.Show",       L"runs.ShowCategory 启动项",
                                             L"runs.ShiftRows 0"};
  // The last four entries are an ordinary tab switch: hide the other page, show the own one, set
  // the category, apply the box. The first explorer.Hide belongs to creation, which is why that
  // entry appears twice.
  EXPECT_EQ(panel.log, created);

  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<std::wstring> log;
    size_t relayed;
  };
  // The cases share one panel and depend on their order. "Same tab again" needs the first tab
  // still selected, and the plug-in case has to be last because the checks after the loop start
  // from the explorer page being shown.
  const Case cases[] = {
      {"from the run page", [&] { panel.NotifyItemsChanged(panel.runs); }, {L"explorer.Refresh"}, 1},
      {"from the explorer page", [&] { panel.NotifyItemsChanged(panel.explorer); }, {L"runs.Refresh"}, 1},
      {"data changed", [&] { panel.OnDataChanged(); }, {L"runs.Refresh", L"explorer.Refresh"}, 1},
      {"reset view", [&] { panel.ResetView(); }, {L"runs.ResetView", L"explorer.ResetView"}, 0},
      {"same tab again", [&] { EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick")(panel.tabBar(), 0x917); }, {}, 0},
      {"plug-in tab",
       [&] { EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick")(panel.tabBar(), 0x919); },
       {L"runs.Hide", L"explorer.Show", L"explorer.ShowCategory 自启动插件", L"explorer.ShiftRows 0"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both records are emptied before the action, so each case sees just its own calls and not
    // those of creation or of the case before.
    panel.log.clear();
    start.others.clear();
    c.act();
    EXPECT_EQ(panel.log, c.log);
    // This has to be a fatal assertion, because the next check reads the first entry.
    ASSERT_EQ(start.others.size(), c.relayed);
    if (c.relayed) {
      // The panel names itself as the source even when a page started the change. The pointer is
      // cast to the interface first, so that equal pointer types are compared.
      EXPECT_EQ(start.others[0], static_cast<ITabSelChangeCallback*>(&panel));
    }
  }
  // Titles and the owner's header.
  panel.runs->count = 12;
  // The fake page returns the same count for any category, so all four tabs of the run page read
  // 12 while the plug-in tab reads 4.
  panel.explorer->count = 4;
  owner.calls.clear();
  panel.UpdateTabNumbers();
  EXPECT_EQ(TabText(panel, 0x917), L"启动项(12)");
  EXPECT_EQ(TabText(panel, 0x91b), L"系统关键服务(12)");
  EXPECT_EQ(TabText(panel, 0x919), L"自启动插件(4)");
  // Comparing the whole list demands one header refresh for one update of the titles, not one for
  // each tab.
  EXPECT_EQ(owner.calls, std::vector<std::wstring>{L"RefreshHeaderCounts"});
  EXPECT_EQ(std::wstring(panel.CollectStatistics().GetString()), L"<runs><explorer>");
  // The box: every pair's page, in pair order.
  panel.log.clear();
  EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick")(host.root, CStartupPanel::kHideDisabledBoxId);
  EXPECT_EQ(panel.GetCurrentTab(), 1);
  // The run page stands behind four tabs and so gets the same call four times. The real page has
  // to treat a repeated ShiftRows as no change, which the badge case checks by the content height.
  EXPECT_EQ(panel.log, (std::vector<std::wstring>{L"runs.ShiftRows 1", L"runs.ShiftRows 1", L"runs.ShiftRows 1",
                                                  L"runs.ShiftRows 1", L"explorer.ShiftRows 1"}));
  // With the box ticked a switch of category collapses the new category's rows.
  panel.log.clear();
  EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick")(panel.tabBar(), 0x918);
  EXPECT_EQ(panel.log, (std::vector<std::wstring>{L"explorer.Hide", L"runs.Show", L"runs.ShowCategory 计划任务",
                                                  L"runs.ShiftRows 1"}));
}

TEST_F(Startup, PanelFailuresLeaveTheRootAndNoPage) {
  {
    Host host;
    PanelWithFakes panel;
    // Without a parent nothing is built, so the root is null here and there is no reference to
    // take over.
    EXPECT_FALSE(panel.Create(nullptr, nullptr));
    EXPECT_EQ(panel.GetRootElement(), nullptr);
  }
  {
    // A run page that fails: its tabs have no page, the explorer gets no collection.
    Host host;
    PanelWithFakes panel;
    // Has to be set before Create, because the panel makes its run page inside that call.
    panel.runsCreate = FALSE;
    ASSERT_TRUE(panel.Create(host.parent, nullptr));
    // Null and not the initial marker: the explorer page was still requested, but without a
    // collection. It is the one page left, and its tab the one pair left.
    EXPECT_EQ(panel.handedRuns, nullptr);
    EXPECT_EQ(panel.pages().size(), 1u);
    EXPECT_EQ(panel.tabPages().size(), 1u);
  }
  // A layout without tab 0x91b.
  const std::wstring layout = kSuite.ThemeFolder() + L"\\VeloxOpt\\StartupPanel.xml";
  const std::wstring saved = layout + L".saved";
  // The layout file is shared by the cases that run in this copy, so it is saved before it is
  // replaced. The checks in the following block are non-fatal on purpose of this order: a failed
  // one still reaches the move that restores the file.
  ASSERT_TRUE(CopyFileW(layout.c_str(), saved.c_str(), FALSE));
  velox_test::WriteUtf8(layout,
                        L"<layout id=\"0x915\" width=\"960\" height=\"520\"><panel id=\"0x916\" rect=\"0,0,760,40\">"
                        L"<tab id=\"0x917\"/><tab id=\"0x918\"/><tab id=\"0x919\"/><tab id=\"0x91a\"/></panel>"
                        L"</layout>");
  {
    Host host;
    PanelWithFakes panel;
    // With one of the five tabs missing Create fails before any page is made, yet the loaded root
    // stays available and has to be released by the caller. The box is absent as well, and its
    // state then reads as 0.
    EXPECT_FALSE(panel.Create(host.parent, nullptr));
    EXPECT_TRUE(panel.log.empty()) << "no page is made";
    CComPtr<IWeaveElement> root;
    root.Attach(panel.GetRootElement());
    EXPECT_TRUE(root);
    EXPECT_EQ(panel.GetCurrentTab(), 0) << "no option box";
  }
  // The saved file is moved over the shortened one, which puts the full layout back and removes
  // the copy in one step. Later cases load the panel from this path.
  ASSERT_TRUE(MoveFileExW(saved.c_str(), layout.c_str(), MOVEFILE_REPLACE_EXISTING));
}

// --- Rows ------------------------------------------------------------------------------

TEST(StartupTexts, BootCostAndDisableRate) {
  // A cost is in milliseconds and shown in seconds with one decimal. 0 means no figure and gives
  // dashes. Any other cost shows at least 0.1, so 1 does not print as 0.0; 1549 is 1.549 and
  // prints as 1.5.
  struct Case {
    uint32_t cost;
    const wchar_t* text;
  } costs[] = {{0, L"--"},
               {1, L"0.1秒"},
               {99, L"0.1秒"},
               {100, L"0.1秒"},
               {1549, L"1.5秒"},
               {12345, L"12.3秒"},
               // The quotient rounded to single precision, then formatted:
               // a wider quotient prints the other neighbour.
               {150, L"0.2秒"},
               {1050, L"1.0秒"},
               {4050, L"4.1秒"},
               {5050, L"5.1秒"},
               {8150, L"8.1秒"},
               // A half the float holds exactly prints as every shown tenth
               // does (the speed item's 1250 ms is 1.2 too).
               {250, L"0.2秒"},
               {1250, L"1.2秒"},
               {1750, L"1.8秒"},
               {0xFFFFFFFFu, L"4294967.5秒"}};
  // In single precision 0.15 is slightly above the half and prints 0.2, while 1.05 is slightly
  // below and prints 1.0; double precision would give 0.1 and 1.1. 0.25, 1.25 and 1.75 are exact
  // ties and go to the even digit. Near 4294967 a float moves in steps of 0.5, so the largest
  // cost, 4294967.295, becomes 4294967.5.
  for (const Case& c : costs) EXPECT_EQ(std::wstring(CRunsPage::FormatBootCost(c.cost).GetString()), c.text) << c.cost;
  // A rate of 0 is shown as no data rather than as 0%.
  EXPECT_EQ(std::wstring(CRunsPage::FormatDisableRate(0).GetString()), L"--");
  EXPECT_EQ(std::wstring(CRunsPage::FormatDisableRate(45).GetString()), L"45%");
  EXPECT_EQ(std::wstring(CRunsPage::FormatDisableRate(100).GetString()), L"100%");
}

// A key matches a day when it equals that day's local midnight exactly. One hour after today's
// midnight gives no badge, so the test is for equality and not for a range. Tomorrow and three
// days ago have none either. The steps of 86400 seconds assume days of 24 hours around the chosen
// date.
TEST(StartupTexts, NewItemBadgeByDay) {
  struct tm noon = {};
  noon.tm_year = 2026 - 1900;
  noon.tm_mon = 2;
  noon.tm_mday = 15;
  noon.tm_hour = 12;
  noon.tm_isdst = -1;
  const time_t now = mktime(&noon);
  struct tm midnight = noon;
  midnight.tm_hour = 0;
  // The copy has taken over the daylight flag that mktime filled in for noon. It is set back to -1
  // so that the flag is worked out afresh for midnight.
  midnight.tm_isdst = -1;
  const int32_t today = int32_t(mktime(&midnight));
  struct Case {
    int32_t key;
    const wchar_t* image;
  } cases[] = {{today, L"IDI_NEWBORN_TODAY"},
               {today - 86400, L"IDI_NEWBORN_YESTERDAY"},
               {today - 172800, L"IDI_NEWBORN_BEFORE_YESTERDAY"},
               {today - 259200, nullptr},
               {today + 86400, nullptr},
               {today + 3600, nullptr},
               {0, nullptr}};
  for (const Case& c : cases) {
    const wchar_t* got = CRunsPage::NewBadgeImageName(c.key, now);
    // A null name means no badge. A string cannot be built from a null pointer, so both sides are
    // mapped to a word first.
    EXPECT_EQ(got ? std::wstring(got) : L"(none)", c.image ? std::wstring(c.image) : L"(none)") << c.key - today;
  }
}

TEST_F(Startup, RowTextsColoursAndButtons) {
  PageFixture f;
  ASSERT_TRUE(f.created);
  // A rank above 0 changes just the advice colour. Invalid adds the suffix to the name of an
  // enabled item alone, but colours the advice in both states. For a disabled item it also turns
  // the button from restore back to disable.
  struct Case {
    const char* what;
    int32_t state;
    int invalid;
    int32_t rank;
    const wchar_t* name;
    const wchar_t* nameTheme;
    const wchar_t* descTheme;
    const wchar_t* cellTheme;
    const wchar_t* adviceTheme;
    const wchar_t* action;
  } cases[] = {
      {"enabled", 2, 0, 0, L"Alpha", L"histtem_name_enable", L"runitem_desc", L"startup_normal_color",
       L"startup_normal_color", L"btn_disable.png"},
      {"enabled, advised", 2, 0, 3, L"Alpha", L"histtem_name_enable", L"runitem_desc", L"startup_normal_color",
       L"startup_advopt_color", L"btn_disable.png"},
      {"enabled, invalid", 2, 1, 0, L"Alpha(已失效)", L"start_name_remanet", L"runitem_desc", L"startup_normal_color",
       L"startup_advopt_color", L"btn_disable.png"},
      {"delayed", 1, 0, 0, L"Alpha", L"histtem_name", L"startup_disable_color", L"startup_disable_color",
       L"startup_disable_color", L"btn_restore.png"},
      {"disabled", 0, 0, 0, L"Alpha", L"histtem_name", L"startup_disable_color", L"startup_disable_color",
       L"startup_disable_color", L"btn_restore.png"},
      {"disabled, invalid", 0, 1, 0, L"Alpha", L"histtem_name", L"startup_disable_color", L"startup_disable_color",
       L"startup_advopt_color", L"btn_disable.png"},
  };
  // The page finds a row by the item's address. Owning pointers keep those addresses fixed when
  // the vector grows, and all items can share the name Alpha.
  std::vector<std::unique_ptr<FakeStartupItem>> items;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    items.emplace_back(new FakeStartupItem(L"Alpha", c.state));
    FakeStartupItem* item = items.back().get();
    item->invalid = c.invalid;
    item->adviceRank = c.rank;
    item->note = L"描述文字";
    item->disableRate = 37;
    item->bootCost = 2500;
    f.page->CreateRow(item);
    IWeaveElement* row = f.page->RowOf(item);
    ASSERT_TRUE(row);
    EXPECT_EQ(TextOf(row, CRunsPage::kNameId), c.name);
    EXPECT_EQ(TextOf(row, CRunsPage::kDescriptionId), L"描述文字");
    EXPECT_EQ(TextOf(row, CRunsPage::kRateId), L"37%");
    EXPECT_EQ(TextOf(row, CRunsPage::kCostId), L"2.5秒");
    EXPECT_EQ(ThemeOf(Part(row, CRunsPage::kNameId)), c.nameTheme);
    EXPECT_EQ(ThemeOf(Part(row, CRunsPage::kDescriptionId)), c.descTheme);
    EXPECT_EQ(ThemeOf(Part(row, CRunsPage::kRateId)), c.cellTheme);
    EXPECT_EQ(ThemeOf(Part(row, CRunsPage::kStateId)), c.cellTheme);
    EXPECT_EQ(ThemeOf(Part(row, CRunsPage::kAdviceId)), c.adviceTheme);
    EXPECT_TRUE(EndsWith(ImageOf(Part(row, CRunsPage::kActionButtonId)), c.action))
        << ImageOf(Part(row, CRunsPage::kActionButtonId));
    EXPECT_TRUE(EndsWith(ImageOf(Part(row, CRunsPage::kDefaultIconId)), L"default_run.png"));
    RECT r = RectOf(row);
    EXPECT_EQ(r.bottom - r.top, CRunsPage::kRowHeight);
  }
  // A change of state repaints colours, state text and button, not the texts.
  FakeStartupItem* first = items[0].get();
  first->state = 0;
  // The new name is a probe: the row must still show Alpha after the refresh, which proves that
  // RefreshRow leaves the texts alone while the colour and the button follow the new state.
  first->name = L"Renamed";
  f.page->RefreshRow(first);
  IWeaveElement* row = f.page->RowOf(first);
  EXPECT_EQ(ThemeOf(Part(row, CRunsPage::kNameId)), L"histtem_name");
  EXPECT_TRUE(EndsWith(ImageOf(Part(row, CRunsPage::kActionButtonId)), L"btn_restore.png"));
  EXPECT_EQ(TextOf(row, CRunsPage::kNameId), L"Alpha");
  // A system entry shows the system picture and asks for no icon.
  FakeStartupItem system(L"Sys");
  system.critical = 1;
  // The item is given a file so that an icon could be requested for it. The unchanged request
  // count then comes from the critical flag and not from a missing path.
  system.file = L"C:\\Windows\\system32\\svchost.exe";
  const size_t requests = f.page->iconRequestCount();
  f.page->CreateRow(&system);
  EXPECT_TRUE(EndsWith(ImageOf(Part(f.page->RowOf(&system), CRunsPage::kDefaultIconId)), L"system_item.png"));
  EXPECT_EQ(f.page->iconRequestCount(), requests);
}

TEST_F(Startup, BadgesAndADisabledRowWhileTheBoxIsTicked) {
  PageFixture f;
  ASSERT_TRUE(f.created);
  const time_t now = time(nullptr);
  struct tm local = *localtime(&now);
  // The day key has to be exactly a local midnight. It is derived from the current time because
  // CreateRow is given no time to compare with.
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  local.tm_isdst = -1;
  const int32_t today = int32_t(mktime(&local));
  FakeStartupItem fresh(L"Fresh"), old(L"Old"), bank(L"Bank");
  fresh.newDayKey = today - 86400;
  old.newDayKey = today - 3 * 86400;
  // This item would earn today's badge by its key. That makes the hidden new-item badge below a
  // result of the bank flag and not of its age.
  bank.newDayKey = today;
  bank.bank = 1;
  for (FakeStartupItem* item : {&fresh, &old, &bank}) f.page->CreateRow(item);
  CComPtr<IWeaveElement> freshBadge = Part(f.page->RowOf(&fresh), CRunsPage::kNewBadgeId);
  EXPECT_TRUE(EndsWith(ImageOf(freshBadge), L"newborn_yesterday.png")) << ImageOf(freshBadge);
  EXPECT_TRUE(Visible(freshBadge));
  // The badge follows the name's right edge at a distance of 5, so it moves with the length of the
  // name.
  EXPECT_EQ(RectOf(freshBadge).left, RectOf(Part(f.page->RowOf(&fresh), CRunsPage::kNameId)).right + 5);
  EXPECT_EQ(ImageOf(Part(f.page->RowOf(&old), CRunsPage::kNewBadgeId)), L"") << "three days old: no badge";
  EXPECT_FALSE(Visible(Part(f.page->RowOf(&bank), CRunsPage::kNewBadgeId))) << "the bank badge hides it";
  EXPECT_TRUE(Visible(Part(f.page->RowOf(&bank), CRunsPage::kBankBadgeId)));

  // The box ticked: a disabled row is 0 high and still sorted with the rest.
  f.tabSel.current = 1;
  FakeStartupItem off(L"Off", 0), on(L"On", 2);
  f.page->CreateRow(&off);
  f.page->CreateRow(&on);
  RECT r = RectOf(f.page->RowOf(&off));
  EXPECT_EQ(r.bottom - r.top, 0);
  r = RectOf(f.page->RowOf(&on));
  EXPECT_EQ(r.bottom - r.top, CRunsPage::kRowHeight);
  CComPtr<IWeaveContainer> list;
  f.page->list()->QueryInterface(IID_IWeaveContainer, reinterpret_cast<void**>(&list));
  list->SortChildren(0, 1);
  std::vector<IStartupItem*> order = RowOrder(f.page->list());
  EXPECT_EQ(order.back(), static_cast<IStartupItem*>(&off)) << "disabled last in the initial order";
  // Un-ticking gives the height back once, and twice changes nothing.
  f.page->ShiftRows(0);
  r = RectOf(f.page->RowOf(&off));
  EXPECT_EQ(r.bottom - r.top, CRunsPage::kRowHeight);
  LONG content = 0;
  list->GetContentHeight(&content);
  // The second call finds the row at full height already. If it added the height again, the
  // content would grow by one row, and the two content heights would differ.
  f.page->ShiftRows(0);
  LONG again = 0;
  list->GetContentHeight(&again);
  EXPECT_EQ(content, again);
  f.page->ShiftRows(1);
  r = RectOf(f.page->RowOf(&off));
  EXPECT_EQ(r.bottom - r.top, 0);
  r = RectOf(f.page->RowOf(&on));
  EXPECT_EQ(r.bottom - r.top, CRunsPage::kRowHeight) << "enabled rows never collapse";
}

TEST_F(Startup, RowsComeInBatchesOfTwenty) {
  PageFixture f;
  ASSERT_TRUE(f.created);
  std::vector<std::unique_ptr<FakeStartupItem>> items;
  FakeGroup twenty, twentyOne;
  for (int i = 0; i < 41; ++i) {
    // The first 20 of the 41 items go to one group and the other 21 to the second: one group fills
    // a batch exactly, the other exceeds it by one.
    items.emplace_back(new FakeStartupItem(L"item" + std::to_wstring(i)));
    (i < 20 ? twenty : twentyOne).items.push_back(items.back().get());
  }
  f.page->list()->RemoveAllChildren();
  f.page->AddGroupRows(&twenty);
  EXPECT_EQ(GetWeaveChildCount(f.page->list()), 20u) << "twenty at once";
  EXPECT_TRUE(f.page->pendingItems().empty());
  f.page->list()->RemoveAllChildren();
  f.page->AddGroupRows(&twentyOne);
  EXPECT_EQ(GetWeaveChildCount(f.page->list()), 20u) << "the first batch at once";
  EXPECT_EQ(f.page->pendingItems().size(), 1u);
  // The 21st row is added from the message loop, so it cannot appear until messages are pumped. It
  // leaves the pending list when its row is made.
  ASSERT_TRUE(PumpUntil([&] { return GetWeaveChildCount(f.page->list()) == 21; }));
  EXPECT_TRUE(f.page->pendingItems().empty());
  // Rows already shown are not added twice.
  f.page->AddGroupRows(&twenty);
  // The first group's rows were taken out of the list directly, without telling the page. The
  // count still stays at 21, so the page decides by its own record of items and not by the
  // children of the list.
  EXPECT_EQ(GetWeaveChildCount(f.page->list()), 21u);
}

TEST_F(Startup, PendingIconsArriveOverACategorySwitch) {
  PageFixture f;
  ASSERT_TRUE(f.created);
  wchar_t windows[MAX_PATH] = {};
  GetSystemDirectoryW(windows, MAX_PATH);
  FakeStartupItem item(L"WithIcon");
  // A library in the system folder that carries icons, so the request ends with a real picture on
  // any machine.
  item.file = std::wstring(windows) + L"\\shell32.dll";
  const size_t before = f.page->iconRequestCount();
  f.page->CreateRow(&item);
  ASSERT_EQ(f.page->iconRequestCount(), before + 1);
  // The reference keeps the icon container alive when the switch of category drops its row.
  // Without it there would be nothing left to inspect once the icon arrives.
  CComPtr<IWeaveElement> container = Part(f.page->RowOf(&item), CRunsPage::kIconNameId);
  f.page->ShowCategory(L"计划任务");
  EXPECT_GE(f.page->iconRequestCount(), 1u) << "the request outlives the rows";
  // The drawn icon (element 10021) comes first in the container.
  ASSERT_TRUE(PumpUntil([&] {
    // The two leading spaces mark a direct child in the dump. The drawn icon is 32 by 32, inset by
    // 12 on each side, from 12 to 44.
    return DumpWeaveTree(container).find(L"\n  custom id=10021 rect=12,12,44,44\n") != std::wstring::npos;
  })) << DumpWeaveTree(container);
  EXPECT_FALSE(Visible(FindWeaveChildElement(container, CRunsPage::kDefaultIconId, 0)));
}

TEST_F(Startup, HoverHighlightsOneRowAndTipsShowCutTexts) {
  PageFixture f;
  ASSERT_TRUE(f.created);
  ShowWeaveElement(f.page->root(), TRUE);
  ShowWindow(f.host.hwnd, SW_SHOW);
  FakeStartupItem a(L"Short"),
      b(L"一个非常非常长的启动项名称，长得在名称栏里放不下，只能在提示里看到它的全部文字内容为止");
  b.note = L"描述";
  f.page->CreateRow(&a);
  f.page->CreateRow(&b);
  // Whether a text is cut is known once widths have been laid out, so the layout is forced before
  // the count is read. Just the second item's name is too long; its short description does not
  // count.
  f.page->list()->UpdateLayout();
  EXPECT_EQ(f.page->truncatedCount(), 1u);
  DrainMessages();
  IWeaveElement* rowA = f.page->RowOf(&a);
  IWeaveElement* rowB = f.page->RowOf(&b);
  MoveTo(f.host.hwnd, CenterIn(rowA, CRunsPage::kStateId));
  // The hover look follows from a pointer message and is therefore awaited.
  ASSERT_TRUE(PumpUntil([&] { return BkThemeOf(rowA) == L"start_list_hover"; })) << BkThemeOf(rowA);
  RECT name = {};
  EngineFn<PFN_SandboxWeaveElementRect>("SandboxWeaveElementRect")(rowB, CRunsPage::kNameId, &name);
  MoveTo(f.host.hwnd, {name.left + 20, (name.top + name.bottom) / 2});
  ASSERT_TRUE(PumpUntil([&] { return BkThemeOf(rowB) == L"start_list_hover"; }));
  // Checked without pumping further: the old row has to lose its highlight in the same step in
  // which the new one gets it.
  EXPECT_EQ(BkThemeOf(rowA), L"default");
  CComBSTR tip;
  Part(rowB, CRunsPage::kNameId)->GetTipText(&tip);
  // An absent tip is a null string and is mapped to an empty one before the comparison. The tip
  // has to hold the full name, not the shortened one on screen.
  EXPECT_EQ(std::wstring(tip ? tip : L""), b.name);
  DrainMessages();
  EXPECT_TRUE(SaveWindowPng(f.host.hwnd, L"startup_hover_tip.png"));
  // The page starts at a height of 50 in the host, so this point is outside it and no row stays
  // under the pointer.
  MoveTo(f.host.hwnd, {5, 5});
}

// Stands in for the lookup of the browser's path, so that the bank status does not depend on what
// is installed on the machine.
CString NoBrowser() { return CString(); }

// The page's private messages can come from any program on the desktop:
// parameters of its choosing are no item and no status texts, with the bank
// tip made and shown.
TEST_F(Startup, PageMessagesFromAnotherProcessChangeNothing) {
  PageFixture f;
  ASSERT_TRUE(f.created);
  ShowWeaveElement(f.page->root(), TRUE);
  ShowWindow(f.host.hwnd, SW_SHOW);
  // The folder and the lookup have to be set before CheckStatus, which reads the status through
  // them. Without a status there would be no tip to show.
  f.page->bankStatus().baseFolder = (kSuite.Root() + L"\\WrenBox").c_str();
  f.page->bankStatus().browserPathLookup = NoBrowser;
  f.page->bankStatus().CheckStatus();
  FakeStartupItem item(L"Notice", 2), bank(L"Bank");
  bank.bank = 1;
  f.page->CreateRow(&item);
  f.page->CreateRow(&bank);
  f.page->list()->UpdateLayout();
  DrainMessages();
  CComPtr<IWeaveElement> badge = Part(f.page->RowOf(&bank), CRunsPage::kBankBadgeId);
  ASSERT_TRUE(Visible(badge));
  NMHDR header = {f.host.hwnd, CRunsPage::kBankBadgeId, 0xFFFF};
  CComPtr<IDispatch> d;
  badge->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d));
  // The enter notice is passed straight to the handler rather than produced by a pointer move. The
  // header is on the stack, which is enough because the call is finished before the case goes on.
  f.page->OnWeaveMessage(WM_NOTIFY, UINT(reinterpret_cast<UINT_PTR>(d.p)), UINT(reinterpret_cast<UINT_PTR>(&header)),
                         d);
  ASSERT_TRUE(f.page->tipWindow() && IsWindowVisible(f.page->tipWindow()));
  const std::wstring before = ThemeOf(Part(f.page->RowOf(&item), CRunsPage::kNameId));
  // Changed without telling the page. If one of the messages below led to a repaint of the row,
  // the name would take the disabled colour and the comparison with the earlier theme would fail.
  item.state = 0;
  const UINT opted = GetVeloxGroupItemOptedMsg(), notice = GetVeloxBkoptNotifyMsg();
  // Each entry says whether it is sent or posted, then gives the message and its parameters. The
  // values are small or very large numbers, neither zero nor the address of an item shown here.
  const velox_test::ForeignMessage cases[] = {
      {true, opted, 0x10, 0},  {false, opted, 0x10, 0x10}, {true, opted, 0xFFFFFFF0, 0},
      {true, notice, 1, 0x10}, {false, notice, 10, 0x10},  {true, notice, 0x10, 0x7FFF0000},
  };
  for (const velox_test::ForeignMessage& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.send ? "send " : "post ") << c.message << " " << c.wParam);
    ASSERT_TRUE(velox_test::DeliverFromOtherProcess(f.page->m_hWnd, c));
  }
  EXPECT_EQ(ThemeOf(Part(f.page->RowOf(&item), CRunsPage::kNameId)), before);
  EXPECT_TRUE(IsWindowVisible(f.page->tipWindow()));
}

// The strip reports a new status (lParam set): every protection badge made
// so far takes the status picture again and is shown, over the new-item
// badge; without status texts nothing changes.
TEST_F(Startup, NewBankStatusRepaintsEveryProtectionBadge) {
  PageFixture f;
  ASSERT_TRUE(f.created);
  f.page->bankStatus().baseFolder = (kSuite.Root() + L"\\WrenBox").c_str();
  f.page->bankStatus().browserPathLookup = NoBrowser;
  FakeStartupItem a(L"BankA"), b(L"BankB"), plain(L"Plain");
  a.bank = b.bank = 1;
  for (FakeStartupItem* item : {&a, &b, &plain}) f.page->CreateRow(item);
  auto badge = [&](FakeStartupItem& item) { return Part(f.page->RowOf(&item), CRunsPage::kBankBadgeId); };
  auto newBadge = [&](FakeStartupItem& item) { return Part(f.page->RowOf(&item), CRunsPage::kNewBadgeId); };
  ASSERT_EQ(ImageOf(badge(a)), L"") << "no status checked yet";
  // The badges hidden behind shown new-item badges, as after a redraw of them.
  for (FakeStartupItem* item : {&a, &b}) {
    // Both badges are put into the opposite of the expected state, so the handler has to change
    // each of them for the case to pass.
    ShowWeaveElement(badge(*item), FALSE);
    ShowWeaveElement(newBadge(*item), TRUE);
  }
  const UINT notice = GetVeloxBkoptNotifyMsg();
  // A status has not been checked yet, so the notice finds no texts and has to leave the badges as
  // they are, although its parameters are valid.
  SendMessageW(f.page->m_hWnd, notice, 1, 1);
  EXPECT_FALSE(Visible(badge(a))) << "no status texts: nothing to show";
  // Checking the status does not touch the rows by itself; the notice sent afterwards does. It is
  // sent and not posted, so the badges can be examined as soon as the call returns.
  f.page->bankStatus().CheckStatus();
  BankStatusTexts texts;
  ASSERT_TRUE(f.page->bankStatus().LoadStatusTexts(texts));
  SendMessageW(f.page->m_hWnd, notice, 1, 1);
  for (FakeStartupItem* item : {&a, &b}) {
    SCOPED_TRACE(testing::Message() << item->name);
    EXPECT_TRUE(EndsWith(ImageOf(badge(*item)), L".png")) << ImageOf(badge(*item));
    EXPECT_TRUE(Visible(badge(*item)));
    EXPECT_FALSE(Visible(newBadge(*item)));
  }
  EXPECT_FALSE(Visible(badge(plain)));
}

TEST_F(Startup, BankTipGoesBelowTheBadgeOrAboveWhenBelowWouldPassTheList) {
  PageFixture f;
  ASSERT_TRUE(f.created);
  ShowWeaveElement(f.page->root(), TRUE);
  ShowWindow(f.host.hwnd, SW_SHOW);
  // The strip's status from the fixture's utilities module: a code with texts.
  f.page->bankStatus().baseFolder = (kSuite.Root() + L"\\WrenBox").c_str();
  f.page->bankStatus().browserPathLookup = NoBrowser;
  f.page->bankStatus().CheckStatus();
  BankStatusTexts texts;
  ASSERT_TRUE(f.page->bankStatus().LoadStatusTexts(texts));
  std::vector<std::unique_ptr<FakeStartupItem>> items;
  for (int i = 0; i < 8; ++i) {
    items.emplace_back(new FakeStartupItem(L"Bank" + std::to_wstring(i)));
    items.back()->bank = 1;
    f.page->CreateRow(items.back().get());
  }
  f.page->list()->UpdateLayout();
  DrainMessages();
  // Hands a notice for a badge to the page as the engine would, without moving the pointer. 0xFFFF
  // is the code for entering and 0xFFF1 the one for leaving.
  auto notify = [&](IWeaveElement* badge, UINT code) {
    NMHDR header = {f.host.hwnd, CRunsPage::kBankBadgeId, code};
    CComPtr<IDispatch> d;
    badge->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d));
    f.page->OnWeaveMessage(WM_NOTIFY, UINT(reinterpret_cast<UINT_PTR>(d.p)), UINT(reinterpret_cast<UINT_PTR>(&header)),
                           d);
  };
  RECT list = {};
  EngineFn<PFN_SandboxWeaveElementRect>("SandboxWeaveElementRect")(f.page->root(), CRunsPage::kListId, &list);
  struct Case {
    const char* what;
    size_t row;
    bool below;
  } cases[] = {{"last row, tip not made yet (145 high)", 7, false}, {"first row", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IWeaveElement* row = f.page->RowOf(items[c.row].get());
    CComPtr<IWeaveElement> badge = Part(row, CRunsPage::kBankBadgeId);
    ASSERT_TRUE(Visible(badge));
    // The old codes of the engine's notices are not the enter notice.
    notify(badge, 0x0FFF);
    EXPECT_FALSE(f.page->tipWindow() && IsWindowVisible(f.page->tipWindow()));
    // The same rule as the page's: 145 until the tip exists, its client height afterwards. It is
    // read before the enter notice, since that notice creates the window.
    LONG height = 145;
    if (f.page->tipWindow()) {
      RECT client = {};
      GetClientRect(f.page->tipWindow(), &client);
      height = client.bottom;
    }
    notify(badge, 0xFFFF);
    ASSERT_TRUE(f.page->tipWindow());
    EXPECT_TRUE(IsWindowVisible(f.page->tipWindow()));
    RECT b = {};
    EngineFn<PFN_SandboxWeaveElementRect>("SandboxWeaveElementRect")(row, CRunsPage::kBankBadgeId, &b);
    // The gap is 5 on either side. For a badge from 300 to 316 and a height of 145 the tip starts
    // at 321 when it goes below and at 300 - 145 - 5 = 150 when it goes above.
    POINT want = {b.left, c.below ? b.bottom + 5 : b.top - height - 5};
    // Confirms that the layout really produces the situation the case is named for: below is right
    // exactly when the tip's lower edge stays within the list.
    EXPECT_EQ(c.below, b.bottom + 5 + height <= list.bottom);
    // The wanted point is in client coordinates of the host, while GetWindowRect answers in screen
    // coordinates.
    ClientToScreen(f.host.hwnd, &want);
    RECT w = {};
    GetWindowRect(f.page->tipWindow(), &w);
    EXPECT_EQ(w.left, want.x);
    EXPECT_EQ(w.top, want.y);
    if (c.row == 7) {
      EXPECT_TRUE(SaveWindowPng(f.host.hwnd, L"startup_bank_tip.png"));
    }
    // Leaving starts the auto-hide timer; the pointer is elsewhere.
    notify(badge, 0xFFF1);
    // The tip has to be gone before the loop goes on, because the next case starts by checking
    // that no tip is visible.
    ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(f.page->tipWindow()); }));
  }
}

// --- Sorting ---------------------------------------------------------------------------

TEST_F(Startup, SortingByEveryColumn) {
  PageFixture f;
  ASSERT_TRUE(f.created);
  // The values tell signed from unsigned and one key from the next: a negative rate, a cost with
  // the top bit set, and two names that differ in case alone.
  FakeStartupItem a(L"beta", 2), b(L"Alpha", 2), c(L"gamma", 0), d(L"ALPHA", 1);
  a.disableRate = -5;
  b.disableRate = 40;
  c.disableRate = 90;
  d.disableRate = 10;
  a.bootCost = 0x80000000u;
  b.bootCost = 10;
  c.bootCost = 500;
  d.bootCost = 0;
  a.adviceClass = 1;
  b.adviceClass = 0;
  b.adviceRank = 2;
  c.adviceClass = 4;
  d.adviceClass = 0;
  d.adviceRank = 5;
  IStartupItem* A = &a;
  IStartupItem* B = &b;
  IStartupItem* C = &c;
  IStartupItem* D = &d;
  f.page->list()->RemoveAllChildren();
  for (IStartupItem* item : {A, B, C, D}) f.page->CreateRow(item);
  CComPtr<IWeaveContainer> list;
  f.page->list()->QueryInterface(IID_IWeaveContainer, reinterpret_cast<void**>(&list));
  // State 2 comes first with B before A, because advice class 0 precedes class 1 in this
  // direction; then D with state 1 and C with state 0.
  list->SortChildren(0, 1);
  // Initial: by state descending, within a state by advice (direction 1).
  EXPECT_EQ(RowOrder(f.page->list()), (std::vector<IStartupItem*>{B, A, D, C}));
  CComPtr<IWeaveListHeader> header;
  f.page->header()->QueryInterface(IID_IWeaveListHeader, reinterpret_cast<void**>(&header));
  ASSERT_TRUE(header);
  auto column = [&](LONG i) {
    CComPtr<IWeaveElement> e;
    header->GetItem(i, &e);
    return e;
  };
  // The arrow is the second child of a header cell, at index 1.
  auto arrow = [&](LONG i) {
    CComVariant one{LONG(1)};
    CComPtr<IWeaveElement> e;
    column(i)->GetChildAt(one, &e);
    return e;
  };
  struct Case {
    // The cases build on each other: the second click on a column reverses the direction left by
    // the first. Cost is unsigned, so 0x80000000 is the largest and A comes last. Advice goes by
    // falling class, then by rising rank: 4, 1, then class 0 with ranks 2 and 5. The name case
    // inherits D before B from the advice sort before it.
    const char* what;
    LONG index;
    std::vector<IStartupItem*> order;
    const wchar_t* arrowImage;
  } cases[] = {
      {"rate, first click", 1, {A, D, B, C}, L"header_up.png"},
      {"rate, second click", 1, {C, B, D, A}, L"header_down.png"},
      {"cost, first click (unsigned)", 2, {D, B, C, A}, L"header_up.png"},
      {"advice, first click", 3, {C, A, B, D}, L"header_up.png"},
      {"advice, second click", 3, {D, B, A, C}, L"header_down.png"},
      {"name, first click (case-blind ties keep order)", 0, {D, B, A, C}, L"header_up.png"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    f.page->OnColumnClick(column(k.index));
    EXPECT_EQ(RowOrder(f.page->list()), k.order);
    // The arrow and the highlighted background have to move together, so every sortable column is
    // checked and not just the one clicked.
    for (LONG i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(Visible(arrow(i)), i == k.index);
      EXPECT_EQ(EndsWith(BkImageOf(column(i)), L"list_header.png"), i == k.index);
    }
    EXPECT_TRUE(EndsWith(ImageOf(arrow(k.index)), k.arrowImage)) << ImageOf(arrow(k.index));
  }
  // State, direction 0: low state first; the two enabled ones tie and go by
  // advice in the advice column's own direction (1 after its second click).
  f.page->OnColumnClick(column(4));
  EXPECT_EQ(RowOrder(f.page->list()), (std::vector<IStartupItem*>{C, D, B, A}));
  // The setting column: stored, nothing else; later sorts keep every row.
  const std::vector<IStartupItem*> kept = RowOrder(f.page->list());
  f.page->OnColumnClick(column(5));
  // The setting column has no order of its own. It is remembered, so that later sorts treat all
  // rows as equal.
  EXPECT_EQ(f.page->sortColumn(), CRunsPage::kColumnSetting);
  EXPECT_TRUE(Visible(arrow(4))) << "the arrows stay at that moment";
  f.page->ShowCategory(L"计划任务");
  f.page->list()->RemoveAllChildren();
  // This order matches none of the sorted results above, so finding it unchanged proves that the
  // sort moved nothing.
  for (IStartupItem* item : {B, C, A, D}) f.page->CreateRow(item);
  list->SortChildren(0, 1);
  EXPECT_EQ(RowOrder(f.page->list()), (std::vector<IStartupItem*>{B, C, A, D}));
  f.page->ShowCategory(L"启动项");
  for (LONG i = 0; i < 5; ++i) EXPECT_FALSE(Visible(arrow(i))) << i;
  (void)kept;
}

TEST_F(Startup, CompareReadsOnlyItsOwnConvention) {
  PageFixture f;
  ASSERT_TRUE(f.created);
  FakeStartupItem x(L"x", 2), y(L"y", 0);
  f.page->CreateRow(&x);
  f.page->CreateRow(&y);
  IWeaveElement* rx = f.page->RowOf(&x);
  IWeaveElement* ry = f.page->RowOf(&y);
  // -1 means that the first row goes first. The enabled row precedes the disabled one, and
  // swapping the arguments has to give the opposite sign, or the engine's sort would get
  // contradictory answers.
  EXPECT_EQ(f.page->Compare(0, 0, rx, ry), -1);
  EXPECT_EQ(f.page->Compare(0, 0, ry, rx), 1) << "unequal states that do not go first give 1";
  EXPECT_EQ(f.page->Compare(0, 0, nullptr, ry), 0);
  // Rows without a data object compare as equal.
  CComPtr<IWeaveElement> bare;
  // Made directly through the loader, so no item was ever attached to it, unlike the rows that
  // CreateRow makes.
  GetSharedWeaveLoader().application->CreateObject(CLSID_WeaveElement, IID_IWeaveElement, CComBSTR(L"default"),
                                                   reinterpret_cast<void**>(&bare));
  EXPECT_EQ(f.page->Compare(0, 0, bare, rx), 0);
  // The sort callback answers only for what it is.
  void* out = nullptr;
  weavesUI::Iweave_sort* sort = f.page->sortCallback();
  EXPECT_EQ(sort->QueryInterface(weavesUI::IID_Iweave_sort, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(sort));
  EXPECT_EQ(sort->QueryInterface(IID_IUnknown, &out), S_OK);
  for (const IID& other : {IID_IDispatch, IID_IWeaveElement, weavesUI::DIID_Iweave_events}) {
    // The pointer starts as a marker, so the null found afterwards shows that QueryInterface
    // cleared it. COM requires that for a refused interface.
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(sort->QueryInterface(other, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(sort->Compare(0, 0, rx, ry), -1) << "the engine's calls reach the page";
}

// --- Page messages ----------------------------------------------------------------------

TEST_F(Startup, PageMessagesWithAndWithoutOwner) {
  PageFixture f;
  ASSERT_TRUE(f.created);
  ASSERT_TRUE(f.page->m_hWnd);
  // Sent, so the owner has been called by the time it returns; the exact comparison demands one
  // call and no other.
  SendMessageW(f.page->m_hWnd, GetVeloxAlertCallHistMsg(), 0, 0);
  EXPECT_EQ(f.owner.calls, std::vector<std::wstring>{L"SelectHistoryTab"});
  // Without an owner the same message has to be accepted and lead nowhere.
  f.page->owner = nullptr;
  f.owner.calls.clear();
  SendMessageW(f.page->m_hWnd, GetVeloxAlertCallHistMsg(), 0, 0);
  EXPECT_TRUE(f.owner.calls.empty());
  // Statistics with a rule count of 0, and the tip window goes.
  CString stats;
  f.page->GetStatistics(&stats);
  EXPECT_EQ(std::wstring(stats.GetString()).find(L"<runscanrule=0><runoptrule=0>"), 0u);
  EXPECT_EQ(f.page->tipWindow(), nullptr);
  // An item notice refreshes the item's row only.
  FakeStartupItem item(L"Notice", 2);
  f.page->CreateRow(&item);
  // The state is changed first and the notice sent afterwards; the row takes the disabled colour
  // because of the notice, which carries the item in its first parameter.
  item.state = 0;
  SendMessageW(f.page->m_hWnd, GetVeloxGroupItemOptedMsg(), reinterpret_cast<WPARAM>(&item), 0);
  EXPECT_EQ(ThemeOf(Part(f.page->RowOf(&item), CRunsPage::kNameId)), L"histtem_name");
  // A notice without an item has to be ignored. There is no value to compare; the line passes by
  // returning.
  SendMessageW(f.page->m_hWnd, GetVeloxGroupItemOptedMsg(), 0, 0);
}

// --- The explorer page ------------------------------------------------------------------

TEST_F(Startup, ExplorerPageWithoutCollection) {
  Host host;
  CExplorerPage page;
  EXPECT_FALSE(page.Create(nullptr, nullptr, nullptr));
  CExplorerPage empty;
  CComPtr<IWeaveElement> root;
  ASSERT_TRUE(empty.Create(host.parent, nullptr, &root));
  EXPECT_TRUE(root);
  EXPECT_EQ(empty.explorerRuns(), nullptr);
  EXPECT_EQ(empty.GetItemCount(L"自启动插件"), 0);
  // Filled in advance, so that the empty result shows the page cleared the text and did not merely
  // leave it alone.
  CString stats = L"x";
  empty.GetStatistics(&stats);
  EXPECT_TRUE(stats.IsEmpty());
  empty.ResetView();
  RECT now = RectOf(empty.root());
  empty.Move(now);
  EXPECT_EQ(RectOf(empty.root()).left, now.left);
}

// --- The risk alert ----------------------------------------------------------------------

// What a timer does inside the alert's modal loop.
// The action runs once the dialog is on screen: on a busy machine the first
// tick can come while the dialog is still being built (its layout build
// pumps messages), and a click then would miss and leave it open for good.
std::function<void()> g_inModal;
std::function<bool()> g_inModalReady;
// Limits the wait for the dialog. At 50 ms a tick, the 200th unsuccessful check comes after about
// 10 seconds; the action then runs anyway and the case fails instead of waiting forever.
int g_inModalTicks = 0;
void CALLBACK RunInModal(HWND, UINT, UINT_PTR id, DWORD) {
  // A timer without a window repeats until it is killed. It is stopped at once and set again when
  // the dialog is not ready, so there is one pending tick at most.
  KillTimer(nullptr, id);
  if (!g_inModal) return;
  if (g_inModalReady && !g_inModalReady() && ++g_inModalTicks < 200) {
    SetTimer(nullptr, 0, 50, &RunInModal);
    return;
  }
  // Taken out of the global before it runs, because the action pumps messages. A tick delivered
  // during that time finds nothing to do and cannot start the action twice.
  auto act = g_inModal;
  g_inModal = nullptr;
  act();
}

// The content is drawn in a window of its own inside the dialog, and clicks have to go to that
// one. The result is null while no such window exists.
HWND HostOf(CDlgOptAlert& dlg) {
  HWND w = nullptr;
  if (dlg.windowHost()) dlg.windowHost()->GetWindow(&w);
  return w;
}

// After the action a dialog still open is closed, so that a click that
// missed fails the case instead of hanging it.
bool g_alertStuck = false;
// DoModal does not return until the dialog ends, so everything is prepared before it: resources,
// readiness test, action and timer. The tick then arrives inside the dialog's own message loop and
// acts from there.
INT_PTR RunAlert(CDlgOptAlert& dlg, const std::function<void()>& act) {
  // The alert shows what a page loaded into the shared row resources.
  LoadWeaveResources(GetSharedListResources(), (kSuite.ThemeFolder() + L"\\VeloxOpt\\ResouceNew.xml").c_str());
  g_alertStuck = false;
  g_inModalTicks = 0;
  g_inModalReady = [&dlg] { return dlg.m_hWnd && IsWindowVisible(dlg.m_hWnd); };
  g_inModal = [&dlg, act] {
    act();
    DrainMessages();
    if (dlg.m_hWnd && IsWindow(dlg.m_hWnd) && IsWindowVisible(dlg.m_hWnd)) {
      g_alertStuck = true;
      // Posted rather than sent, so the dialog's loop handles it after the action has returned.
      PostMessageW(dlg.m_hWnd, WM_CLOSE, 0, 0);
    }
  };
  SetTimer(nullptr, 0, 50, &RunInModal);
  INT_PTR result = dlg.DoModal(nullptr);
  // Both functions hold references to the dialog and to locals of the case. They are cleared here,
  // so that a tick arriving late does not use them once those are gone.
  g_inModal = nullptr;
  g_inModalReady = nullptr;
  return result;
}

TEST_F(Startup, AlertNotShownWithoutModeOrMessage) {
  struct Case {
    int mode;
    const wchar_t* message;
  } cases[] = {{-1, L"文字"}, {2, L""}, {0, nullptr}};
  for (const Case& c : cases) {
    CDlgOptAlert dlg;
    dlg.m_nMode = c.mode;
    dlg.SetMessageText(c.message);
    // Would turn true if the dialog came up after all. The result alone is not enough, since it
    // does not say whether a window was shown.
    bool seen = false;
    EXPECT_EQ(RunAlert(dlg, [&] { seen = dlg.m_hWnd && IsWindowVisible(dlg.m_hWnd); }), 0) << c.mode;
    EXPECT_FALSE(seen);
    DrainMessages();
  }
}

TEST_F(Startup, AlertLooksAndEndCodesWithRealClicks) {
  struct Case {
    const char* what;
    int mode;
    // The last case clicks the confirm button in a look that hides it. That click must have no
    // effect, so the dialog is still open and is closed by the close button, which gives 2 and not
    // 6.
    WORD click;  // 0: WM_CLOSE
    INT_PTR result;
    bool riskLook;
    const wchar_t* shot;
  } cases[] = {
      {"risk, confirm", 2, CDlgOptAlert::kConfirmId, 6, true, L"startup_alert_risk.png"},
      {"risk, close", 2, CDlgOptAlert::kCloseId, 2, true, nullptr},
      {"risk, close command", 2, 0, 2, true, nullptr},
      {"disabled item, done look", 0, CDlgOptAlert::kCloseId, 2, false, L"startup_alert_done.png"},
      {"delayed item, done look", 1, CDlgOptAlert::kConfirmId, 2, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CDlgOptAlert dlg;
    dlg.m_nMode = c.mode;
    dlg.SetMessageText(L"[.]bold=true;[/.]禁止后可能影响软件的自动更新。");
    // The elements exist while the dialog is open, so their state is copied out inside the action
    // and checked after the dialog has ended.
    bool confirmShown = false, historyShown = false;
    std::wstring message, headline;
    INT_PTR result = RunAlert(dlg, [&] {
      ASSERT_TRUE(dlg.content());
      HWND host = HostOf(dlg);
      confirmShown = Visible(FindWeaveChildElement(dlg.content(), CDlgOptAlert::kConfirmId, 0));
      historyShown = Visible(FindWeaveChildElement(dlg.content(), CDlgOptAlert::kHistoryId, 0));
      message = TextOf(dlg.content(), CDlgOptAlert::kMessageId);
      headline = TextOf(dlg.content(), CDlgOptAlert::kHeadlineId);
      if (c.shot) SaveWindowPng(host, c.shot);
      if (c.click == 0) {
        PostMessageW(dlg.m_hWnd, WM_CLOSE, 0, 0);
        return;
      }
      ClickAt(host, CenterIn(dlg.content(), c.click));
      // A hidden confirm button takes no click: close it then. An ended
      // dialog is hidden at once and destroyed when its loop resumes.
      if (IsWindowVisible(dlg.m_hWnd)) ClickAt(host, CenterIn(dlg.content(), CDlgOptAlert::kCloseId));
    });
    EXPECT_EQ(result, c.result);
    // A case that posts the close command is left out, because for it the helper's own check of a
    // dialog still open says nothing about a missed click.
    EXPECT_FALSE(g_alertStuck && c.click != 0);
    EXPECT_EQ(confirmShown, c.riskLook);
    EXPECT_EQ(historyShown, !c.riskLook);
    EXPECT_EQ(message, L"[.]bold=true;[/.]禁止后可能影响软件的自动更新。") << "markup handed on as it is";
    EXPECT_EQ(headline, c.riskLook ? L"禁止此项可能带来风险" : L"设置成功");
    DrainMessages();
  }
}

// These are globals because the window procedure below is a plain function, with no other way to
// reach the case.
int g_histNotices = 0;
bool g_histAfterEnd = false;
CDlgOptAlert* g_histDialog = nullptr;
LRESULT CALLBACK CountHistory(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == GetAlertCallHistMessage() && wp == 0 && lp == 0) {
    ++g_histNotices;
    // Posted as the dialog ends: it is hidden by then.
    g_histAfterEnd = g_histDialog && !IsWindowVisible(g_histDialog->m_hWnd);
  }
  return DefWindowProcW(w, m, wp, lp);
}

TEST_F(Startup, AlertHistoryButtonPostsOneNoticeAfterItEnded) {
  // Declared before the dialog, so the window outlives it and can still take a notice that was
  // posted at the end.
  struct Window {
    HWND hwnd = nullptr;
    Window() {
      hwnd = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
      // Replacing the procedure of a ready-made window class avoids registering a new one;
      // everything that is not the notice goes on to the default procedure.
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountHistory));
    }
    ~Window() { DestroyWindow(hwnd); }
  } notify;
  g_histNotices = 0;
  CDlgOptAlert dlg;
  g_histDialog = &dlg;
  dlg.m_nMode = 0;
  dlg.m_hNotifyWnd = notify.hwnd;
  dlg.SetMessageText(L"已禁止");
  INT_PTR result = RunAlert(dlg, [&] { ClickAt(HostOf(dlg), CenterIn(dlg.content(), CDlgOptAlert::kHistoryId)); });
  EXPECT_EQ(result, 2);
  EXPECT_FALSE(g_alertStuck);
  // The notice is posted, so it may still be in the queue when the dialog returns. It is drained
  // before it is counted, and before the pointer to the dialog is cleared.
  DrainMessages();
  g_histDialog = nullptr;
  EXPECT_EQ(g_histNotices, 1);
  EXPECT_TRUE(g_histAfterEnd);
  // Without a notify window the button only closes.
  CDlgOptAlert quiet;
  quiet.m_nMode = 1;
  quiet.SetMessageText(L"已延迟");
  EXPECT_EQ(RunAlert(quiet, [&] { ClickAt(HostOf(quiet), CenterIn(quiet.content(), CDlgOptAlert::kHistoryId)); }), 2);
}

}  // namespace

// --- The parent: lays out the suite and runs the copy -------------------------------------

namespace {

const wchar_t kHostLayout[] =
    LR"XML(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" width="960" height="560" visible="false" background="#FFFFFF">
  <panel id="7" rect="0,0,960,560"/>
</layout>
)XML";

// 15 run entries (12 enabled, 2 disabled, 1 delayed), 20 tasks, 21
// application services, 2 critical services and 3 plug-ins (one disabled).
std::wstring EntryTable() {
  // The cases above repeat the counts of this table: 15 rows and 12 enabled, 20 tasks, 21 and 2
  // services, 2 enabled plug-ins. A change here has to be made there too.
  std::wstring t = L"exclusion = 0\n";
  auto add = [&](const std::wstring& name, int kind, int location, int state, const std::wstring& extra) {
    t += L"\n[entry]\nname = " + name + L"\nfile = C:\\Program Files\\" + name + L"\\" + name + L".exe\nnote = " +
         name + L" note\nkind = " + std::to_wstring(kind) + L"\nlocation = " + std::to_wstring(location) +
         L"\nstate = " + std::to_wstring(state) + L"\ntext = " + name + L" 说明\n" + extra;
  };
  for (int i = 0; i < 15; ++i) {
    // Entries 0 to 11 are enabled, 12 and 13 disabled, 14 delayed. The last two kinds are needed
    // for the hidden rows and for the sort by state.
    int state = i < 12 ? 2 : i < 14 ? 0 : 1;
    add(L"Run" + std::to_wstring(i), 4, 3, state, L"advice = 0\nrate = " + std::to_wstring(i * 5) + L"\n");
  }
  for (int i = 0; i < 20; ++i) add(L"Task" + std::to_wstring(i), 3, 1, 2, L"advice = 0\n");
  for (int i = 0; i < 21; ++i) add(L"AppSvc" + std::to_wstring(i), 2, 6, 2, L"advice = 4\n");
  // These share kind and location with the services above; the advice and the critical flag are
  // what set them apart for the tab of critical services.
  for (int i = 0; i < 2; ++i) add(L"CoreSvc" + std::to_wstring(i), 2, 6, 2, L"advice = 2\ncritical = 1\n");
  for (int i = 0; i < 3; ++i) add(L"Plugin" + std::to_wstring(i), 10, 7, i == 2 ? 0 : 2, L"advice = 0\nsubtype = 6\n");
  return t;
}

using startup_test::Utf8;

TEST(StartupSuite, CasesPassInAFixtureSuite) {
  // The copy is the same executable and contains this test too. Skipping it there keeps a copy
  // from laying out a suite and starting another one.
  if (kSuite.InCopy()) GTEST_SKIP() << "the copy runs the cases themselves";
  // The folder and all files in it have to be complete before RunCases at the end, because the
  // copy loads its modules and data from there.
  velox_test::ParentSuite suite(kSuite, L"velox-startup");
  const std::wstring& root = suite.root;
  velox_test::WriteUtf8(suite.theme + L"\\VeloxOpt\\TestHost.xml", kHostLayout);
  velox_test::CopyFromBin(L"msgposter.exe", root);
  velox_test::CopyFromBin(L"VantalConf.dll", root);
  velox_test::CopyFromBin(L"wbxkernl.dll", root + L"\\WrenBox");
  velox_test::WriteFileBytes(root + L"\\WrenBox\\startup_entries.txt", Utf8(EntryTable()));
  velox_test::CopyFromBin(L"WbxCoravels.dll", root + L"\\WrenBox");
  velox_test::WriteFileBytes(root + L"\\WrenBox\\WbxCoravels.txt", "default=firefox.exe\nmorvane=1\n");
  std::string catalogue = Utf8(
      L"<?xml version=\"1.0\" encoding=\"utf-8\"?><chajian>"
      L"<Class id=\"30\" name=\"右键菜单\"><key>Plugin</key></Class></chajian>");
  // The plug-in catalogue is scrambled in place as UTF-8 bytes, with its length unchanged, and
  // then written as raw bytes. Text conversion after this step would spoil it.
  ScrambleCatalogue(reinterpret_cast<uint8_t*>(&catalogue[0]), catalogue.size());
  velox_test::WriteFileBytes(root + L"\\explugin.dat", catalogue);

  // The default filter takes the cases of the Startup fixture alone. StartupTexts and StartupSuite
  // do not match it, because the dot follows the name directly; they run in the parent. An
  // environment variable can narrow the choice.
  suite.RunCases(L"startup_child.exe", velox_test::ChosenFilter(L"VELOX_STARTUP_FILTER", L"Startup.*"),
                 {{L"VELOX_STARTUP_SHOTS", velox_test::WorkingFolder()}}, 250000);
}

}  // namespace
