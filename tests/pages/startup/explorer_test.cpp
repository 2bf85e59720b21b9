// The explorer plug-in page's family sections and rows over the suite's
// plug-ins and families of the case's own: titles, insertion, heights with
// the option box and collapsed sections, hover, the row tip and icons.
#include <windows.h>

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "pages/startup/explorerpage.h"
#include "pages/startup/runspage.h"
#include "tests/common/fake_startupitem.h"
#include "tests/pages/startup/startup_fixture.h"

namespace {

using namespace startup_test;
using velox_test::FakeStartupItem;
using velox_test::Visible;

// Holds plain pointers to items that the case owns. The cases mostly fill `items` directly, and a
// family may be empty.
class FakeFamily final : public IExplorerGroup {
 public:
  explicit FakeFamily(std::wstring name) : name(std::move(name)) {}
  std::wstring name;
  std::vector<IStartupItem*> items;
  std::wstring GetName() override { return name; }
  // Adds without looking for duplicates and reports success each time.
  int AddPlugin(IStartupItem* item) override {
    items.push_back(item);
    return 1;
  }
  int GetCount() override { return int(items.size()); }
  // A position outside the list gives null, so a caller may probe past the end.
  IStartupItem* GetItem(int i) override { return i >= 0 && i < GetCount() ? items[size_t(i)] : nullptr; }
  int Contains(IStartupItem* item) override { return std::count(items.begin(), items.end(), item) ? 1 : 0; }
};

// A plug-in whose texts the case sets.
class Plugin final : public FakeStartupItem {
 public:
  using FakeStartupItem::FakeStartupItem;
  std::wstring GetStateText() override { return state == 1 ? L"已延迟" : state == 0 ? L"已禁用" : L"已开启"; }
  // Only a disabled plug-in offers to be restored; a delayed one offers to be disabled, like an
  // enabled one.
  std::wstring GetActionText() override { return state == 0 ? L"恢复启动" : L"禁止启动"; }
};

// The list page makes the startup collection; the explorer page is built
// over it as the manager panel builds it.
struct ExplorerFixture {
  // The explorer page works on the list page's model, so both pages look at the same items, and a
  // change made through an item is there for either page to read.
  Host host;
  FakeTabSel tabSel;
  RecordingTabNumbers tabs;
  std::unique_ptr<CRunsPage> runs;
  std::unique_ptr<CExplorerPage> page;
  BOOL created = FALSE;
  // A failure on the way leaves `created` FALSE, and the cases assert it before they go on. The
  // list page is made first because its model has to exist before the explorer page is given it.
  ExplorerFixture() {
    runs.reset(new CRunsPage);
    RECT r = {0, 50, 940, 520};
    CComPtr<IWeaveElement> runsRoot, root;
    if (!runs->Create(host.parent, &r, &runsRoot)) return;
    runs->SetVisible(FALSE);
    page.reset(new CExplorerPage);
    // The model and both callbacks are set before Create, so the page has them from the start.
    page->m_pStartupRuns = runs->model();
    page->SetTabSelCallback(&tabSel);
    page->SetTabNumberCallback(&tabs);
    created = page->Create(host.parent, &r, &root);
    // Two families: three shell extensions, two sync tools.
    if (created) PumpUntil([&] { return GetWeaveChildCount(page->list()) == 7; });
  }
  ~ExplorerFixture() {
    // The explorer page goes first, since it points into the model that belongs to the list page.
    page.reset();
    runs.reset();
    DrainMessages();
  }
  // Gives the first family with this name, or null if the page has no families yet or none
  // matches.
  IExplorerGroup* Family(const wchar_t* name) {
    for (int g = 0; page->explorerRuns() && g < page->explorerRuns()->GetGroupCount(); ++g)
      if (IExplorerGroup* group = page->explorerRuns()->GetGroup(g))
        if (group->GetName() == name) return group;
    return nullptr;
  }
  // Looks the plug-in up in the list page's model and not in the families, so a test can reach it
  // without relying on how the explorer page has sorted it.
  IStartupItem* Plugin(const wchar_t* name) {
    IStartupGroup* group = runs->model()->FindGroup(L"自启动插件");
    for (int i = 0; group && i < group->GetCount(); ++i)
      if (group->GetItem(i)->GetName() == name) return group->GetItem(i);
    return nullptr;
  }
  // A section carries its family's pointer as data and a row its item's, so one list of values
  // shows sections and rows in the order they stand.
  std::vector<DWORD_PTR> Order() {
    std::vector<DWORD_PTR> out;
    for (ULONG i = 0; i < GetWeaveChildCount(page->list()); ++i) out.push_back(DataOf(ChildAt(page->list(), i)));
    return out;
  }
  LONG Height(IStartupItem* item) { return velox_test::HeightOf(page->RowOf(item)); }
  // The mouse tests need real positions, so the window is shown and the list laid out before they
  // ask where a part is.
  void Show() {
    ShowWeaveElement(page->root(), TRUE);
    ShowWindow(host.hwnd, SW_SHOW);
    page->list()->UpdateLayout();
    DrainMessages();
  }
};

// reinterpret_cast does not adjust the address, so the pointer passed has to be the same address
// that the page stored for the interface.
template <class T>
DWORD_PTR D(T* p) {
  return reinterpret_cast<DWORD_PTR>(p);
}

// The parent test in actions_test.cpp selects these cases by this name, over the table and
// families it lays out.
class ExplorerActions : public InSuiteTest {};

TEST_F(ExplorerActions, SectionsCountEnabledPluginsAndComeBeforeTheirSortedRows) {
  ExplorerFixture f;
  ASSERT_TRUE(f.created);
  IExplorerGroup* shell = f.Family(L"右键菜单");
  IExplorerGroup* sync = f.Family(L"同步工具");
  ASSERT_TRUE(shell && sync);
  IWeaveElement* section = f.page->SectionOf(shell);
  ASSERT_TRUE(section);
  EXPECT_EQ(TextOf(section, CExplorerPage::kTitleId), L"右键菜单(2)") << "one of three is disabled";
  EXPECT_EQ(TextOf(f.page->SectionOf(sync), CExplorerPage::kTitleId), L"同步工具(2)");
  // An open section shows the button to collapse it, a collapsed one the button to expand it; only
  // one of the two is visible at a time.
  EXPECT_TRUE(Visible(Part(section, CExplorerPage::kCollapseButtonId)));
  EXPECT_FALSE(Visible(Part(section, CExplorerPage::kExpandButtonId)));
  IStartupItem* a = f.Plugin(L"ShellExtA");
  IStartupItem* b = f.Plugin(L"ShellExtB");
  IStartupItem* c = f.Plugin(L"ShellExtC");
  ASSERT_TRUE(a && b && c);
  const std::vector<DWORD_PTR> order = f.Order();
  // Seven children: a section and three rows, then a section and two rows. The sections therefore
  // stand at 0 and 4 and the disabled plug-in at 3, last in its family.
  ASSERT_EQ(order.size(), 7u);
  EXPECT_EQ(order[0], D(shell));
  EXPECT_EQ(order[3], D(c)) << "the disabled plug-in after the enabled ones";
  EXPECT_EQ(order[4], D(sync));
  // Colours, texts and the button by state.
  struct Case {
    IStartupItem* item;
    const wchar_t* name;
    const wchar_t* state;
    const wchar_t* image;
  } cases[] = {{a, L"histtem_name_enable", L"startup_normal_color", L"btn_disable.png"},
               {c, L"histtem_name", L"startup_disable_color", L"btn_restore.png"}};
  // The advice text takes the colour of the state, while the name has a theme of its own.
  for (const Case& k : cases) {
    IWeaveElement* row = f.page->RowOf(k.item);
    ASSERT_TRUE(row);
    EXPECT_EQ(ThemeOf(Part(row, CExplorerPage::kNameId)), k.name);
    EXPECT_EQ(ThemeOf(Part(row, CExplorerPage::kStateId)), k.state);
    EXPECT_EQ(ThemeOf(Part(row, CExplorerPage::kAdviceId)), k.state);
    EXPECT_TRUE(EndsWith(ImageOf(Part(row, CExplorerPage::kActionButtonId)), k.image));
    EXPECT_EQ(TextOf(row, CExplorerPage::kNameId), k.item->GetName());
    EXPECT_EQ(TextOf(row, CExplorerPage::kDescriptionId), k.item->GetNote());
    EXPECT_EQ(TextOf(row, CExplorerPage::kStateId), k.item->GetStateText());
    EXPECT_EQ(TextOf(row, CExplorerPage::kActionButtonId), k.item->GetActionText());
    EXPECT_TRUE(EndsWith(ImageOf(Part(row, CExplorerPage::kIconId)), L"explorer_plugin.png"));
    EXPECT_EQ(velox_test::HeightOf(row), CExplorerPage::kRowHeight);
  }
  // A repeated notice adds nothing.
  SendMessageW(f.page->m_hWnd, GetVeloxExplorerPageListenMsg(), 0, 0);
  EXPECT_EQ(f.Order(), order);
}

TEST_F(ExplorerActions, AFamilyGetsItsSectionOnceAPluginIsListed) {
  ExplorerFixture f;
  ASSERT_TRUE(f.created);
  FakeFamily family(L"浏览器插件");
  const std::vector<DWORD_PTR> before = f.Order();
  f.page->AddOrUpdateGroup(&family);
  EXPECT_EQ(f.Order(), before) << "an empty family has no section";
  EXPECT_EQ(f.page->SectionOf(&family), nullptr);

  Plugin on(L"Toolbar", 2), off(L"Helper", 0);
  // The disabled plug-in is given first on purpose of the check: the rows must come out sorted,
  // with the enabled one above it.
  family.items = {&off, &on};
  f.page->AddOrUpdateGroup(&family);
  std::vector<DWORD_PTR> order = f.Order();
  // Three more children: the new section and its two rows.
  ASSERT_EQ(order.size(), before.size() + 3);
  EXPECT_EQ(order[before.size()], D(&family)) << "at the end";
  EXPECT_EQ(order[before.size() + 1], D(&on)) << "a new family's rows in sorted order";
  EXPECT_EQ(order[before.size() + 2], D(&off));
  EXPECT_EQ(TextOf(f.page->SectionOf(&family), CExplorerPage::kTitleId), L"浏览器插件(1)");

  // Two more for the existing family: each goes directly below the section.
  Plugin late1(L"Late1", 2), late2(L"Late2", 0);
  family.items.push_back(&late1);
  // Late1 is inserted at the place below the section, then Late2 at the same place, which pushes
  // Late1 down by one. The result is Late2, Late1 and then the older rows. They are not sorted
  // again, since the disabled Late2 stands above enabled rows.
  family.items.push_back(&late2);
  f.page->AddOrUpdateGroup(&family);
  order = f.Order();
  ASSERT_EQ(order.size(), before.size() + 5);
  EXPECT_EQ(order[before.size()], D(&family));
  EXPECT_EQ(order[before.size() + 1], D(&late2));
  EXPECT_EQ(order[before.size() + 2], D(&late1));
  // A renamed plug-in's row follows; its state look does not.
  on.name = L"Toolbar 2";
  on.state = 0;
  f.page->AddOrUpdateGroup(&family);
  EXPECT_EQ(TextOf(f.page->RowOf(&on), CExplorerPage::kNameId), L"Toolbar 2");
  EXPECT_EQ(ThemeOf(Part(f.page->RowOf(&on), CExplorerPage::kNameId)), L"histtem_name_enable");
}

TEST_F(ExplorerActions, HeightsWithTheOptionBoxAndCollapsedSections) {
  ExplorerFixture f;
  ASSERT_TRUE(f.created);
  IExplorerGroup* shell = f.Family(L"右键菜单");
  IStartupItem* a = f.Plugin(L"ShellExtA");
  IStartupItem* c = f.Plugin(L"ShellExtC");
  ASSERT_TRUE(shell && a && c);
  // Held while heights are measured and let go again before the second part of the case.
  HoldListLayout(f.page->list(), true);
  // The starting point for the sums below, in row heights: hiding the disabled plug-in takes off
  // 1, collapsing takes off the 2 enabled rows and makes it 3, expanding gives those 2 back and
  // leaves 1, and clearing the box brings the full height back.
  const LONG content = ContentHeight(f.page->list());

  // Hidden by the box, then the section collapsed and opened again: the
  // content height comes back to where it was with the hidden row.
  f.page->ShiftRows(1);
  EXPECT_EQ(f.Height(c), 0);
  EXPECT_EQ(f.Height(a), CExplorerPage::kRowHeight) << "enabled rows stay";
  EXPECT_EQ(ContentHeight(f.page->list()), content - CExplorerPage::kRowHeight);
  f.page->ShiftRows(1);
  EXPECT_EQ(ContentHeight(f.page->list()), content - CExplorerPage::kRowHeight) << "counted once";
  IWeaveElement* section = f.page->SectionOf(shell);
  ASSERT_TRUE(Click(section, CExplorerPage::kCollapseButtonId));
  EXPECT_FALSE(Visible(Part(section, CExplorerPage::kCollapseButtonId)));
  EXPECT_TRUE(Visible(Part(section, CExplorerPage::kExpandButtonId)));
  EXPECT_EQ(f.Height(a), 0);
  EXPECT_EQ(ContentHeight(f.page->list()), content - 3 * CExplorerPage::kRowHeight)
      << "the row already hidden is not counted again";
  EXPECT_FALSE(f.page->groupsExpanded());
  ASSERT_TRUE(Click(section, CExplorerPage::kExpandButtonId));
  EXPECT_EQ(f.Height(a), CExplorerPage::kRowHeight);
  // Expanding must not show a row that the box hides; the two reasons for a height of 0 are kept
  // apart.
  EXPECT_EQ(f.Height(c), 0) << "still hidden by the box";
  EXPECT_EQ(ContentHeight(f.page->list()), content - CExplorerPage::kRowHeight);
  f.page->ShiftRows(0);
  EXPECT_EQ(f.Height(c), CExplorerPage::kRowHeight);
  EXPECT_EQ(ContentHeight(f.page->list()), content);
  HoldListLayout(f.page->list(), false);

  // With the box ticked a new disabled plug-in comes 0 high; un-ticking
  // gives it its height only when no section was collapsed last.
  struct Case {
    const char* what;
    bool collapseFirst;
    LONG after;
  } cases[] = {{"sections open", false, CExplorerPage::kRowHeight}, {"a section collapsed last", true, 0}};
  // Families and plug-ins stay until both cases are done, because the page keeps rows that point
  // to them. Both families have the same name, and each still gets its own row.
  std::vector<std::unique_ptr<FakeFamily>> families;
  std::vector<std::unique_ptr<Plugin>> plugins;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    families.emplace_back(new FakeFamily(L"新插件"));
    plugins.emplace_back(new Plugin(L"NewOff", 0));
    families.back()->items = {plugins.back().get()};
    // Stands for the ticked box at the moment the row is made. ShiftRows(1) is not called again,
    // which is why the new row is 0 high but not among the rows counted as hidden.
    f.tabSel.current = 1;
    f.page->AddOrUpdateGroup(families.back().get());
    EXPECT_EQ(f.Height(plugins.back().get()), 0);
    EXPECT_EQ(f.page->hiddenDisabled().count(plugins.back().get()), 0u);
    // The section collapsed here is the shell family's and not the new one's, and still the new
    // row keeps its height of 0 when the box is cleared.
    if (k.collapseFirst) {
      ASSERT_TRUE(Click(section, CExplorerPage::kCollapseButtonId));
    }
    f.tabSel.current = 0;
    f.page->ShiftRows(0);
    EXPECT_EQ(f.Height(plugins.back().get()), k.after);
  }
}

TEST_F(ExplorerActions, RefreshAllRowsRereadsStatesAndGivesEnabledRowsTheirHeight) {
  ExplorerFixture f;
  ASSERT_TRUE(f.created);
  IStartupItem* c = f.Plugin(L"ShellExtC");
  ASSERT_TRUE(c);
  HoldListLayout(f.page->list(), true);
  // Hides the disabled plug-in and records it, so that the refresh has a row to bring back.
  f.page->ShiftRows(1);
  ASSERT_EQ(f.Height(c), 0);
  const LONG content = ContentHeight(f.page->list());
  // The other page enabled it behind this page's back.
  c->SetStartState(kStartStateEnabled);
  // Reads the state back from the service; the row itself is still unchanged and 0 high at this
  // point.
  c->ReloadState();
  ASSERT_EQ(c->GetState(), kStartStateEnabled);
  f.page->RefreshAllRows();
  EXPECT_EQ(f.Height(c), CExplorerPage::kRowHeight);
  // Exactly one row height comes back. Counting it twice would push the content height out of step
  // with the rows.
  EXPECT_EQ(ContentHeight(f.page->list()), content + CExplorerPage::kRowHeight);
  EXPECT_EQ(TextOf(f.page->SectionOf(f.Family(L"右键菜单")), CExplorerPage::kTitleId), L"右键菜单(3)");
  EXPECT_EQ(ThemeOf(Part(f.page->RowOf(c), CExplorerPage::kNameId)), L"histtem_name_enable");
  // The plug-in has to leave the hidden set too, or clearing the box later would give its height a
  // second time.
  EXPECT_TRUE(f.page->hiddenDisabled().empty());
  HoldListLayout(f.page->list(), false);
  // The plug-in belongs to the suite and is shared by the cases in this process; others expect it
  // disabled, with two of three enabled in its family.
  c->SetStartState(kStartStateDisabled);
}

TEST_F(ExplorerActions, HoverAndTheTipOfACutName) {
  ExplorerFixture f;
  ASSERT_TRUE(f.created);
  FakeFamily family(L"长名称");
  Plugin longName(L"一个非常非常长的插件名称，长得在名称栏里放不下，只能在提示里看到它的全部文字内容为止再多一点", 2);
  longName.note = L"插件的描述";
  family.items = {&longName};
  f.page->AddOrUpdateGroup(&family);
  // Only the long name is cut; the names of the suite's plug-ins fit their column.
  EXPECT_EQ(f.page->cutTextCount(), 1u);
  f.Show();
  IWeaveElement* rowLong = f.page->RowOf(&longName);
  IWeaveElement* rowA = f.page->RowOf(f.Plugin(L"ShellExtA"));
  ASSERT_TRUE(rowLong && rowA);
  CComBSTR tip;
  auto tipOf = [&](IWeaveElement* row) {
    // The string has to be freed before its address is passed as an output again, otherwise the
    // previous tip would leak.
    tip.Empty();
    row->GetTipText(&tip);
    // A row may give no string at all, which is read as an empty tip.
    return std::wstring(tip ? tip : L"");
  };
  // Right half of the row: no tip; left half: the description.
  MoveTo(f.host.hwnd, CenterIn(rowA, CExplorerPage::kStateId));
  // The highlight follows the mouse through messages, so each move is followed by pumping until
  // the row shows it. Starting on this row lets the next move prove that the old highlight is
  // taken away.
  ASSERT_TRUE(PumpUntil([&] { return BkThemeOf(rowA) == L"start_list_hover"; })) << BkThemeOf(rowA);
  MoveTo(f.host.hwnd, CenterIn(rowLong, CExplorerPage::kStateId));
  ASSERT_TRUE(PumpUntil([&] { return BkThemeOf(rowLong) == L"start_list_hover"; }));
  EXPECT_EQ(BkThemeOf(rowA), L"default") << "one row highlighted";
  EXPECT_EQ(tipOf(rowLong), L"");
  MoveTo(f.host.hwnd, CenterIn(rowA, CExplorerPage::kStateId));
  ASSERT_TRUE(PumpUntil([&] { return BkThemeOf(rowA) == L"start_list_hover"; }));
  EXPECT_EQ(tipOf(rowA), L"") << "a name that fits has no tip";
  MoveTo(f.host.hwnd, CenterIn(rowLong, CExplorerPage::kNameId));
  ASSERT_TRUE(PumpUntil([&] { return BkThemeOf(rowLong) == L"start_list_hover"; }));
  // The tip of a cut name is the description and not the full name.
  EXPECT_EQ(tipOf(rowLong), L"插件的描述");
  EXPECT_EQ(BkThemeOf(rowA), L"default");
  // A collapsed family and the hovered row, to look at.
  ASSERT_TRUE(Click(f.page->SectionOf(f.Family(L"同步工具")), CExplorerPage::kCollapseButtonId));
  DrainMessages();
  EXPECT_TRUE(SaveWindowPng(f.host.hwnd, L"startup_explorer_rows.png"));
  // Moves the pointer off the rows, so that no row is left hovered at the end.
  MoveTo(f.host.hwnd, {5, 5});
}

TEST_F(ExplorerActions, FileIconsReplaceTheDefaultOnceLoaded) {
  ExplorerFixture f;
  ASSERT_TRUE(f.created);
  FakeFamily family(L"图标");
  Plugin noPath(L"NoPath", 2), withIcon(L"WithIcon", 2);
  // A library that is part of Windows and holds icons, so the load can succeed on the machine that
  // runs the test.
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  withIcon.file = std::wstring(system) + L"\\shell32.dll";
  family.items = {&noPath};
  // Icons of the suite's own plug-ins may be waiting already, so the checks compare with this
  // count and not with 0.
  const size_t pending = f.page->pendingIconCount();
  f.page->AddOrUpdateGroup(&family);
  EXPECT_EQ(f.page->pendingIconCount(), pending) << "no path, nothing to wait for";
  family.items.push_back(&withIcon);
  f.page->AddOrUpdateGroup(&family);
  EXPECT_EQ(f.page->pendingIconCount(), pending + 1);
  // The next notice starts the icon timer.
  SendMessageW(f.page->m_hWnd, GetVeloxExplorerPageListenMsg(), 0, 0);
  IWeaveElement* row = f.page->RowOf(&withIcon);
  // The loaded icon shows up as a custom element of 32 by 32, from 12 to 44 both ways. It arrives
  // later than the notice, so the test looks at the row's tree again until it is there.
  ASSERT_TRUE(PumpUntil([&] {
    return DumpWeaveTree(row).find(L"\n  custom id=10021 rect=12,12,44,44\n") != std::wstring::npos;
  })) << DumpWeaveTree(row);
  // The default picture is hidden only in the row whose own icon came; the plug-in without a path
  // keeps it.
  EXPECT_FALSE(Visible(Part(row, CExplorerPage::kIconId)));
  EXPECT_TRUE(Visible(Part(f.page->RowOf(&noPath), CExplorerPage::kIconId)));
}

// --- Actions -----------------------------------------------------------------------------

// A plug-in whose menu answer the case sets.
class MenuPlugin final : public FakeStartupItem {
 public:
  using FakeStartupItem::FakeStartupItem;
  // The command the menu returns as if picked; 0 is a dismissed menu.
  UINT menuAnswer = 0;
  int menus = 0;
  int opened = 0;
  UINT ShowContextMenu(HWND) override {
    ++menus;
    return menuAnswer;
  }
  void OpenFolder() override { ++opened; }
};

TEST_F(ExplorerActions, TheActionButtonTogglesAndTheFamilyAndTabsFollow) {
  ExplorerFixture f;
  ASSERT_TRUE(f.created);
  IStartupItem* a = f.Plugin(L"ShellExtA");
  IExplorerGroup* shell = f.Family(L"右键菜单");
  ASSERT_TRUE(a && shell);
  // The count leaves out disabled plug-ins, so disabling one takes one off while its row stays.
  const int count = f.page->GetItemCount(L"自启动插件");
  f.tabs.updates = 0;
  IWeaveElement* row = f.page->RowOf(a);
  ASSERT_TRUE(Click(row, CExplorerPage::kActionButtonId));
  EXPECT_EQ(a->GetState(), kStartStateDisabled);
  EXPECT_TRUE(EndsWith(ImageOf(Part(row, CExplorerPage::kActionButtonId)), L"btn_restore.png"));
  EXPECT_EQ(TextOf(row, CExplorerPage::kActionButtonId), L"恢复启动");
  EXPECT_EQ(TextOf(row, CExplorerPage::kStateId), L"已禁用");
  EXPECT_EQ(ThemeOf(Part(row, CExplorerPage::kNameId)), L"histtem_name");
  EXPECT_EQ(ThemeOf(Part(row, CExplorerPage::kStateId)), L"startup_disable_color");
  EXPECT_EQ(TextOf(f.page->SectionOf(shell), CExplorerPage::kTitleId), L"右键菜单(1)");
  EXPECT_EQ(f.page->GetItemCount(L"自启动插件"), count - 1);
  EXPECT_EQ(f.tabs.updates, 1);
  // The page names itself as the sender, once for the one update.
  EXPECT_EQ(f.tabs.senders, std::vector<IStartPage*>{f.page.get()});
  EXPECT_EQ(velox_test::HeightOf(row), CExplorerPage::kRowHeight) << "the row keeps its height";
  // And back.
  ASSERT_TRUE(Click(row, CExplorerPage::kActionButtonId));
  // The second click also puts the shared plug-in back as the other cases expect it.
  EXPECT_EQ(a->GetState(), kStartStateEnabled);
  EXPECT_EQ(TextOf(f.page->SectionOf(shell), CExplorerPage::kTitleId), L"右键菜单(2)");
}

TEST_F(ExplorerActions, RelatedPluginsChangeWithIt) {
  ExplorerFixture f;
  ASSERT_TRUE(f.created);
  // SyncA and SyncB have the same group number in the suite's table, which is what ties them
  // together.
  IStartupItem* a = f.Plugin(L"SyncA");
  IStartupItem* b = f.Plugin(L"SyncB");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(Click(f.page->RowOf(a), CExplorerPage::kActionButtonId));
  // Checked right after the click without pumping: this page changes related plug-ins within the
  // action, whereas the list page hands them to its worker.
  EXPECT_EQ(b->GetState(), kStartStateDisabled);
  EXPECT_EQ(TextOf(f.page->RowOf(b), CExplorerPage::kStateId), L"已禁用");
  EXPECT_EQ(TextOf(f.page->SectionOf(f.Family(L"同步工具")), CExplorerPage::kTitleId), L"同步工具(0)");
  // Clicking the other one of the pair shows that the link works both ways, and it leaves both
  // enabled again.
  ASSERT_TRUE(Click(f.page->RowOf(b), CExplorerPage::kActionButtonId));
  EXPECT_EQ(a->GetState(), kStartStateEnabled);
  EXPECT_EQ(TextOf(f.page->RowOf(a), CExplorerPage::kStateId), L"已开启");
}

TEST_F(ExplorerActions, MenuCommandsAndClicksOnPlugins) {
  ExplorerFixture f;
  ASSERT_TRUE(f.created);
  enum class Via { Button, RightClick, DoubleClick, ActionButton };
  // Filled by position. `calls` holds the requests that reach the item (0 disable, 2 enable), and
  // `after` is the state it has at the end.
  struct Case {
    const char* what;
    int32_t state;
    int setResult;
    Via via;
    UINT command;
    std::vector<int32_t> calls;
    int opened;
    int32_t after;
  } cases[] = {
      {"action button on a delayed plug-in", 1, 0, Via::ActionButton, 0, {0}, 0, 0},
      {"toggle on a disabled one", 0, 0, Via::Button, kStartupMenuToggle, {2}, 0, 2},
      {"second toggle on an enabled one disables", 2, 0, Via::Button, kStartupMenuUndelay, {0}, 0, 0},
      {"second toggle on a delayed one enables", 1, 0, Via::RightClick, kStartupMenuUndelay, {2}, 0, 2},
      {"open folder", 2, 0, Via::RightClick, kStartupMenuOpenFolder, {}, 1, 2},
      {"delete is not for this page", 2, 0, Via::Button, kStartupMenuDelete, {}, 0, 2},
      {"delay is not for this page", 2, 0, Via::Button, kStartupMenuDelay, {}, 0, 2},
      {"a dismissed menu", 2, 0, Via::Button, 0, {}, 0, 2},
      {"a double click opens the folder", 2, 0, Via::DoubleClick, 0, {}, 1, 2},
      {"refused: the state read back", 2, -1, Via::ActionButton, 0, {0}, 0, 2},
  };
  // Declared outside the loop because the rows of earlier cases stay in the list and point to
  // these objects.
  std::vector<std::unique_ptr<FakeFamily>> families;
  std::vector<std::unique_ptr<MenuPlugin>> plugins;
  auto notify = velox_test::EngineFn<PFN_SandboxWeaveListNotify>("SandboxWeaveListNotify");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    families.emplace_back(new FakeFamily(L"菜单"));
    plugins.emplace_back(new MenuPlugin(L"Menu", c.state));
    MenuPlugin* item = plugins.back().get();
    item->menuAnswer = c.command;
    item->setResult = c.setResult;
    families.back()->items = {item};
    f.page->AddOrUpdateGroup(families.back().get());
    IWeaveElement* row = f.page->RowOf(item);
    ASSERT_TRUE(row);
    LONG at = -1;
    for (ULONG i = 0; i < GetWeaveChildCount(f.page->list()); ++i)
      if (ChildAt(f.page->list(), i) == row) at = LONG(i);
    // The position is above 0 because at least the plug-in's own section stands before its row.
    ASSERT_GT(at, 0);
    f.tabs.updates = 0;
    switch (c.via) {
      case Via::Button:
        ASSERT_TRUE(Click(row, CExplorerPage::kMenuButtonId));
        EXPECT_EQ(item->menus, 1);
        break;
      case Via::RightClick:
        notify(f.page->root(), CExplorerPage::kListId, at, NM_RCLICK);
        EXPECT_EQ(item->menus, 1);
        break;
      case Via::DoubleClick:
        notify(f.page->root(), CExplorerPage::kListId, at, NM_DBLCLK);
        break;
      case Via::ActionButton:
        ASSERT_TRUE(Click(row, CExplorerPage::kActionButtonId));
        break;
    }
    EXPECT_EQ(item->Calls(), c.calls);
    EXPECT_EQ(item->opened, c.opened);
    // For the refused case the request 0 was made but the state is still 2, so the button below
    // must again offer to disable.
    EXPECT_EQ(item->GetState(), c.after);
    // One update for each change that was tried, refused or not, and none for commands this page
    // ignores.
    EXPECT_EQ(f.tabs.updates, c.calls.empty() ? 0 : 1);
    EXPECT_EQ(ImageOf(Part(row, CExplorerPage::kActionButtonId)).empty(), false);
    EXPECT_TRUE(EndsWith(ImageOf(Part(row, CExplorerPage::kActionButtonId)),
                         c.after == kStartStateEnabled ? L"btn_disable.png" : L"btn_restore.png"));
  }
  // Double and right clicks off a row: the section above the last row, and
  // no row at all.
  MenuPlugin* last = plugins.back().get();
  // The last plug-in was already used by its own case, so its counts are taken now and must not
  // grow.
  const int opened = last->opened, menus = last->menus;
  ULONG n = GetWeaveChildCount(f.page->list());
  // Each case added a section and one row at the end, so the last section is at n - 2 and its row
  // at n - 1.
  ASSERT_EQ(DataOf(ChildAt(f.page->list(), n - 2)), D(families.back().get()));
  notify(f.page->root(), CExplorerPage::kListId, LONG(n - 2), NM_DBLCLK);
  notify(f.page->root(), CExplorerPage::kListId, LONG(n - 2), NM_RCLICK);
  notify(f.page->root(), CExplorerPage::kListId, -1, NM_DBLCLK);
  EXPECT_EQ(last->opened, opened);
  EXPECT_EQ(last->menus, menus);
}

}  // namespace
