// The history tab's rows over the sandbox theme's layout: day headings,
// where new headings and rows go, how a row looks per state, the pointer's
// backgrounds and the icons that arrive through the timer.
#include <windows.h>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "history/historyrows.h"
#include "tests/history/historytab_fixture.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace historytab_test {
namespace {

// The using declaration republishes ReleaseRowSink so that a case can call it directly on a row;
// the last case does this while the row is still in the list.
class RowView final : public CHistoryRowView {
 public:
  using CHistoryRowView::ReleaseRowSink;
};

// Stands in for the panel as the receiver of the rows' button messages.
class EventCounter final : public CWeaveEventSink {
 public:
  // Keeps the low word of wParam, which for WM_COMMAND is the control id, and drops other
  // messages. Every message is answered with 0.
  LONG STDMETHODCALLTYPE OnWeaveMessage(UINT message, UINT wParam, UINT, IDispatch*) override {
    if (message == WM_COMMAND) commands.push_back(LOWORD(wParam));
    return 0;
  }
  std::vector<WORD> commands;
};

// The tab's layout built under a host element, with the row view's members
// filled from it as the panel fills them.
struct Rows {
  // Members are destroyed in reverse order, so the host window declared first outlives the tree,
  // the resources and the view that refer to elements under it.
  Host host;
  CComPtr<IUnknown> tree;
  CComPtr<IWeaveElement> root;
  CComPtr<IWeaveResource> resources;
  RowView view;
  Model model;
  EventCounter sink;
  std::map<std::wstring, HICON> readyIcons;
  std::vector<std::wstring> asked;

  Rows() {
    // GetSharedWeaveLoader is of use only after SharedLoader() has initialised it, which SetUp
    // asserts before any case constructs Rows.
    CWeaveUILoader& shared = GetSharedWeaveLoader();
    LoadWeaveTheme(shared.application, shared.GetThemeFolder());
    const std::wstring layout = kSuite.ThemeFolder() + L"\\VeloxOpt\\HistoryPanel.xml";
    CreateWeaveObjectFromLoadedEngine(CLSID_WeaveResource, IID_IWeaveResource, reinterpret_cast<void**>(&resources));
    if (resources) resources->LoadFromFile(0, CComBSTR(layout.c_str()));
    // Without a builder or a parent element the constructor stops here and leaves the view's
    // members empty, which is why the fill case asserts m_list before going on.
    if (!host.builder || !host.parent) return;
    host.builder->BuildTree(CComBSTR(layout.c_str()), host.parent, &tree);
    if (tree) tree->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&root));
    // The list and both templates are found by id in the freshly built tree; the view clones the
    // templates for each heading and row it adds.
    view.m_list = FindWeaveChildElement(root, CHistoryRowView::kListId, 0);
    view.m_headingTemplate = FindWeaveChildElement(root, CHistoryRowView::kHeadingTemplateId, 0);
    view.m_rowTemplate = FindWeaveChildElement(root, CHistoryRowView::kRowTemplateId, 0);
    view.m_history = &model;
    view.m_rowSink = &sink;
    // Set once, here, and not read again from the clock: day names are judged against this value,
    // so the heading case can move it to imitate a panel left open past midnight.
    view.m_creationMidnight = CHistoryRowView::TodayMidnight();
    CComPtr<IWeaveThemeManager> manager;
    shared.application->GetThemeManager(&manager);
    // Leaves `out` empty when there is no theme manager or the object can't be created. The case
    // on states therefore asserts its four themes before comparing with them.
    auto make = [&](const CLSID& clsid, LONG kind, const wchar_t* name, CComPtr<IUnknown>& out) {
      if (manager) manager->CreateThemeObject(clsid, kind, CComBSTR(name), &out);
    };
    make(CLSID_WeaveColorTheme, kWeaveThemeColor, L"histtem_name_enable", view.m_nameEnabledTheme);
    make(CLSID_WeaveColorTheme, kWeaveThemeColor, L"histtem_name", view.m_nameTheme);
    make(CLSID_WeaveColorTheme, kWeaveThemeColor, L"startup_normal_color", view.m_stateNormalTheme);
    make(CLSID_WeaveColorTheme, kWeaveThemeColor, L"startup_disable_color", view.m_stateDisabledTheme);
    make(CLSID_WeaveBackgroundTheme, kWeaveThemeBackground, L"start_list_hover", view.m_hoverTheme);
    make(CLSID_WeaveBackgroundTheme, kWeaveThemeBackground, L"default", view.m_defaultTheme);
    // A plain pointer whose address can be passed on without going through CComPtr's own
    // operator&. It adds no reference; `resources` keeps the object alive.
    IWeaveResource* slot = resources;
    view.m_disableButtonImage = GetWeaveResourceImage(&slot, L"IDI_BTN_DISABLE");
    view.m_restoreButtonImage = GetWeaveResourceImage(&slot, L"IDI_BTN_RESTORE");
    view.m_systemItemImage = GetWeaveResourceImage(&slot, L"IDI_SYSTEM_ITEM_ICON");
    view.m_defaultRunImage = GetWeaveResourceImage(&slot, L"IDI_DEFAULT_RUN_ICON");
    // Replaces the lookup of file icons: each path is recorded, and null, meaning not ready yet,
    // is returned until the case puts an icon into readyIcons. The lambda holds `this`, so a Rows
    // object must stay where it was built.
    view.m_iconSourceForTesting = [this](const std::wstring& path) {
      asked.push_back(path);
      auto it = readyIcons.find(path);
      return it == readyIcons.end() ? HICON(nullptr) : it->second;
    };
  }
  // The sink is declared after the view and so is destroyed before it. This body runs ahead of
  // both, and clearing the pointer here keeps the view from holding a dead sink during its own
  // destruction.
  ~Rows() { view.m_rowSink = nullptr; }

  // The default size_t(-1) appends; any other value inserts before that index, so 0 makes the
  // group the first and 1 puts it second. The model deletes the group.
  Group* AddGroup(int64_t day, size_t at = size_t(-1)) {
    Group* g = new Group(day);
    model.groups.insert(at == size_t(-1) ? model.groups.end() : model.groups.begin() + at, g);
    return g;
  }
  // The item goes into two lists: model.owned, which deletes it, and the group's items, which only
  // refer to it. Passing 0 for `live` makes it a record instead of a startup entry. Properties set
  // on the returned item count only if set before the next FillGroups.
  Item* AddItem(Group* g, const std::wstring& title, int32_t state, int live = 1) {
    Item* i = new Item(title, state, live);
    model.owned.push_back(i);
    g->items.push_back(i);
    return i;
  }
  // What the list shows, one entry per child: "H:<heading text>" or the
  // row's title.
  std::vector<std::wstring> Shown() {
    // A clone keeps its template's id, so the id of a child tells a heading from a row.
    std::vector<std::wstring> out;
    for (ULONG i = 0; i < ChildCount(view.m_list); ++i) {
      CComPtr<IWeaveElement> c = ChildAt(view.m_list, i);
      if (GetWeaveElementId(c) == CHistoryRowView::kHeadingTemplateId)
        out.push_back(L"H:" + TextOf(c, CHistoryRowView::kHeadingTextId));
      else
        out.push_back(TextOf(c, CHistoryRowView::kNameId));
    }
    return out;
  }
  std::wstring Heading(int64_t day) { return std::wstring(view.FormatDayHeading(day).GetString()); }
};

// Every case builds its own Rows, so no list, model or sink is carried from one to the next; the
// loader alone is shared by the process.
class HistoryRows : public ::testing::Test {
 protected:
  // The cases need the engine and theme that lie beside the copied test, so they skip when run
  // from anywhere else. ASSERT_EQ in SetUp also keeps the case body from running when the loader
  // failed.
  void SetUp() override {
    if (!kSuite.InCopy()) GTEST_SKIP() << "runs in the fixture suite";
    ASSERT_EQ(SharedLoader(), 1);
  }
};

// Builds the expected heading from the local date without padding: 5 March 2014 gives 2014-3-5.
// tm_year counts from 1900 and tm_mon from 0, hence the two additions.
std::wstring DateText(int64_t t) {
  __time64_t v = t;
  struct tm local;
  _localtime64_s(&local, &v);
  wchar_t buf[64];
  swprintf(buf, 64, L"日期：%d-%d-%d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return buf;
}

TEST_F(HistoryRows, HeadingsNameTheDayAgainstTheCreationMidnight) {
  Rows r;
  const int64_t today = CHistoryRowView::TodayMidnight();
  int64_t yesterday = 0;
  // An hour before a midnight is inside the previous day however long that day was. Going back
  // 86400 seconds would land two days back when the previous day had only 23 hours.
  ASSERT_TRUE(LocalMidnightOf(today - 3600, &yesterday));
  int64_t twoDaysAgo = 0;
  ASSERT_TRUE(LocalMidnightOf(yesterday - 3600, &twoDaysAgo));
  // The times sit some hours into their day, so the heading must come from the day and not from an
  // exact midnight. Zero is the value for no time and reads as earlier; minus 400 days lies before
  // 1970, where the C runtime gives no local date, and the heading shows zeros.
  struct Case {
    const char* what;
    int64_t time;
    std::wstring heading;
  } cases[] = {
      {"no time", 0, L"日期：更早"},
      {"today", today + 5 * 3600, L"日期：今天"},
      {"yesterday", yesterday + 20 * 3600, L"日期：昨天"},
      {"two days ago", twoDaysAgo + 3600, DateText(twoDaysAgo)},
      {"5 March 2014", LocalTime(2014, 3, 5, 9), L"日期：2014-3-5"},
      {"no local date", -86400 * 400, L"日期：0-0-0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(r.Heading(c.time), c.heading);
  }

  // Past midnight the panel still judges by the day it was built on.
  r.view.m_creationMidnight = yesterday;
  EXPECT_EQ(r.Heading(yesterday + 3600), L"日期：今天");
  EXPECT_EQ(r.Heading(twoDaysAgo + 3600), L"日期：昨天");
  // A day after the creation day has no name of its own and falls back to its date.
  EXPECT_EQ(r.Heading(today + 3600), DateText(today));
}

// The midnight of a 23-hour day lies 82800 seconds before the next one, not 86400. The case pins
// that such a day, although it is the day before, is shown by its date and not by the name for
// yesterday.
TEST_F(HistoryRows, ADayOf23HoursBeforeTheCreationDayShowsItsDate) {
  // A zone with daylight saving, for this process's C runtime only.
  _wputenv(L"TZ=PST8PDT");
  // The C runtime reads TZ only when _tzset runs, so each change of the variable needs this call
  // after it.
  _tzset();
  int64_t shortDay = 0, next = 0;
  // Walks through 2014 day by day and stops at the first day whose midnight is 23 hours before the
  // next.
  for (int day = 0; day < 366 && !shortDay; ++day) {
    int64_t a = 0, b = 0;
    // mktime normalises the day number, so January 32 becomes February 1 and one counter covers
    // the year. Noon leaves room on both sides: 86400 seconds later it is 11:00 or 13:00 at worst,
    // still on the next day.
    const int64_t noon = LocalTime(2014, 1, 1 + day, 12);
    if (!LocalMidnightOf(noon, &a) || !LocalMidnightOf(noon + 86400, &b)) continue;
    if (b - a == 23 * 3600) shortDay = a, next = b;
  }
  if (!shortDay) {
    // GTEST_SKIP returns from the case at once, so the zone has to be reset before it, or later
    // cases in this process would compute their dates in it.
    _wputenv(L"TZ=");
    _tzset();
    GTEST_SKIP() << "the C runtime keeps no daylight saving for TZ here";
  }
  Rows r;
  // Makes the short day the one just before the creation day.
  r.view.m_creationMidnight = next;
  EXPECT_EQ(r.Heading(shortDay + 3600), DateText(shortDay));
  EXPECT_EQ(r.Heading(next + 3600), L"日期：今天");
  // Reached even when a heading is wrong, because the checks above are EXPECTs; an ASSERT among
  // them would return early and leave the zone set.
  _wputenv(L"TZ=");
  _tzset();
}

TEST_F(HistoryRows, FillsGroupsInModelOrderAndPlacesLaterHeadingsAndRows) {
  Rows r;
  ASSERT_TRUE(r.view.m_list);
  Group* a = r.AddGroup(LocalTime(2014, 3, 7, 0));
  Group* b = r.AddGroup(LocalTime(2014, 3, 6, 0));
  Group* c = r.AddGroup(LocalTime(2014, 3, 5, 0));
  r.AddItem(a, L"a1", 0);
  r.AddItem(a, L"a2", 1);
  r.AddItem(b, L"b1", 0);
  r.AddItem(c, L"c1", 0);
  r.AddItem(c, L"c2", 0);
  // The first fill starts from an empty list and keeps the model's order within each day; the
  // second fill below treats new items differently.
  r.view.FillGroups();
  EXPECT_EQ(r.Shown(), (std::vector<std::wstring>{L"H:日期：2014-3-7", L"a1", L"a2", L"H:日期：2014-3-6", L"b1",
                                                  L"H:日期：2014-3-5", L"c1", L"c2"}));
  // The heading carries its group, a row its item.
  EXPECT_EQ(UserData(ChildAt(r.view.m_list, 0)), reinterpret_cast<DWORD_PTR>(static_cast<IHistoryGroup*>(a)));
  // The stored value is the address of the interface, which may differ from that of the whole
  // object, so the cast to IStartupItem comes before the cast to a number.
  EXPECT_EQ(UserData(ChildAt(r.view.m_list, 1)), reinterpret_cast<DWORD_PTR>(static_cast<IStartupItem*>(a->items[0])));

  // A newer day: its heading first, its items reversed below it; a new
  // item of a shown day right below that day's heading; a middle day.
  Group* n = r.AddGroup(LocalTime(2014, 3, 9, 0), 0);
  r.AddItem(n, L"n1", 0);
  r.AddItem(n, L"n2", 0);
  r.AddItem(b, L"b2", 1);
  // Index 1 places this group between the newest day, now at 0, and the 7th, which moves to 2.
  Group* m = r.AddGroup(LocalTime(2014, 3, 8, 0), 1);
  r.AddItem(m, L"m1", 0);
  // Rows already listed stay where they are. Each new item goes directly below its heading, so n1
  // is placed first and n2 then pushes it down, giving n2, n1; b2 lands above b1 in the same way.
  r.view.FillGroups();
  EXPECT_EQ(r.Shown(), (std::vector<std::wstring>{L"H:日期：2014-3-9", L"n2", L"n1", L"H:日期：2014-3-8", L"m1",
                                                  L"H:日期：2014-3-7", L"a1", L"a2", L"H:日期：2014-3-6", L"b2", L"b1",
                                                  L"H:日期：2014-3-5", L"c1", L"c2"}));
  // Clones inserted in the middle must end up like appended ones: visible and at the list's left
  // edge.
  for (ULONG i = 0; i < ChildCount(r.view.m_list); ++i) {
    RECT rc = {};
    ChildAt(r.view.m_list, i)->GetRect(&rc);
    EXPECT_EQ(rc.left, 0) << i;
    EXPECT_TRUE(Visible(ChildAt(r.view.m_list, i))) << i;
  }

  // A deleted item gets no row in any later fill.
  Item* gone = r.AddItem(c, L"gone", 0);
  r.view.m_deleted.insert(gone);
  r.view.FillGroups();
  r.view.FillGroups();
  EXPECT_EQ(r.view.RowOf(gone), nullptr);
  std::vector<std::wstring> shown = r.Shown();
  EXPECT_EQ(std::count(shown.begin(), shown.end(), L"gone"), 0);
  // Five headings and nine rows: two each for the 9th, 7th, 6th and 5th, and one for the 8th.
  EXPECT_EQ(shown.size(), 14u);
}

TEST_F(HistoryRows, ATemplateThatCannotBeClonedLeavesItemsPlacedAsIfItWere) {
  Rows r;
  Group* a = r.AddGroup(LocalTime(2014, 3, 7, 0));
  r.AddItem(a, L"a1", 0);
  r.view.FillGroups();
  // Holds the template while the view's own reference is dropped, so that it can be put back at
  // the end.
  CComPtr<IWeaveElement> heading = r.view.m_headingTemplate;
  r.view.m_headingTemplate.Release();
  Group* n = r.AddGroup(LocalTime(2014, 3, 8, 0), 0);
  r.AddItem(n, L"n1", 0);
  r.view.FillGroups();
  // Inserted at the older heading's index + 1, since no heading came.
  EXPECT_EQ(r.Shown(), (std::vector<std::wstring>{L"H:日期：2014-3-7", L"n1", L"a1"}));
  // Without a row template the item stays listed and rowless.
  r.view.m_rowTemplate.Release();
  // m_listed is filled even though no row could be made, so being listed doesn't mean having a
  // row: callers of RowOf must expect null.
  Item* lost = r.AddItem(a, L"a2", 0);
  r.view.FillGroups();
  EXPECT_EQ(r.view.m_listed.count(lost), 1u);
  EXPECT_EQ(r.view.RowOf(lost), nullptr);
  r.view.m_headingTemplate = heading;
}

// Covers the four kinds of row in one fill: a record, an entry with a file, an entry without one
// and a critical entry. The file and critical values are set before FillGroups, since the fill
// reads them to choose the icon.
TEST_F(HistoryRows, RowsOfRecordsAndEntriesTakeTheirIconsTextsAndLayout) {
  Rows r;
  Group* g = r.AddGroup(LocalTime(2014, 3, 7, 0));
  Item* record = r.AddItem(g, L"系统服务优化", 0, 0);
  Item* withFile = r.AddItem(g, L"Sample", 0);
  withFile->file = L"C:\\Sample\\sample.exe";
  Item* noFile = r.AddItem(g, L"NoFile", 1);
  // This entry has a file as well, which shows that being critical wins: it gets the system icon
  // and makes no icon request.
  Item* system = r.AddItem(g, L"System", 2);
  system->critical = 1;
  system->file = L"C:\\Windows\\system.exe";
  r.view.FillGroups();

  IWeaveElement* recordRow = r.view.RowOf(record);
  ASSERT_NE(recordRow, nullptr);
  // A record has no detail line, so its name is centred in the row instead of sitting above the
  // detail.
  EXPECT_FALSE(Visible(FindWeaveChildElement(CComPtr<IWeaveElement>(recordRow), CHistoryRowView::kDetailId, 0)));
  RECT row = {}, name = {};
  recordRow->GetRect(&row);
  FindWeaveChildElement(CComPtr<IWeaveElement>(recordRow), CHistoryRowView::kNameId, 0)->GetRect(&name);
  // Half of the free height goes above the name: a row 60 high with a name 20 high would put it at
  // 20. The integer division rounds an odd remainder down.
  EXPECT_EQ(name.top, ((row.bottom - row.top) - (name.bottom - name.top)) / 2);
  EXPECT_EQ(name.left, 62);
  EXPECT_EQ(TextOf(recordRow, CHistoryRowView::kStateId), L"已优化");
  EXPECT_EQ(TextOf(recordRow, CHistoryRowView::kActionButtonId), L"恢复默认");

  IWeaveElement* entryRow = r.view.RowOf(withFile);
  EXPECT_TRUE(Visible(FindWeaveChildElement(CComPtr<IWeaveElement>(entryRow), CHistoryRowView::kDetailId, 0)));
  EXPECT_EQ(TextOf(entryRow, CHistoryRowView::kDetailId), L"detail");
  EXPECT_EQ(TextOf(entryRow, CHistoryRowView::kNameId), L"Sample");
  EXPECT_NE(ImageOf(entryRow, CHistoryRowView::kIconId).find(L"hist_default_run"), std::wstring::npos);
  EXPECT_NE(ImageOf(r.view.RowOf(noFile), CHistoryRowView::kIconId).find(L"hist_default_run"), std::wstring::npos);
  EXPECT_NE(ImageOf(r.view.RowOf(system), CHistoryRowView::kIconId).find(L"hist_system_item"), std::wstring::npos);
  EXPECT_EQ(ImageOf(recordRow, CHistoryRowView::kIconId), L"") << "a record's row keeps the template's icon";
  // Only the entry with a file and no system icon waits for a file icon.
  ASSERT_EQ(r.view.m_iconRequests.size(), 1u);
  EXPECT_EQ(r.view.m_iconRequests[0].path, L"C:\\Sample\\sample.exe");
  // The request carries the rectangle for the later icon, at the same left edge the timer case
  // finds the drawn icon at.
  EXPECT_EQ(r.view.m_iconRequests[0].rect.left, 16);
  // Each row's button reports to the sink.
  EXPECT_EQ(r.view.m_rowSinks.size(), 4u);
}

// Each entry of the table adds one more item to the same group, fills, and then updates that
// item's row. Themes depend on whether the item is enabled; the button's image and text also
// depend on exclusion, which turns a disabled item's restore button into one that deletes.
TEST_F(HistoryRows, UpdatesGiveThemesAndButtonImagesByState) {
  Rows r;
  Group* g = r.AddGroup(LocalTime(2014, 3, 7, 0));
  struct Case {
    const char* what;
    int32_t state;
    int excluded;
    // Borrowed from the view, which holds the references for as long as the table is used.
    IUnknown* name;
    IUnknown* stateTheme;
    const wchar_t* image;
    const wchar_t* stateText;
    const wchar_t* action;
  } cases[] = {
      {"enabled", 2, 0, r.view.m_nameEnabledTheme, r.view.m_stateNormalTheme, L"hist_btn_disable", L"已开启",
       L"禁止启动"},
      {"disabled, excluded", 0, 1, r.view.m_nameTheme, r.view.m_stateDisabledTheme, L"hist_btn_disable", L"已禁用",
       L"删除该项"},
      {"delayed", 1, 0, r.view.m_nameTheme, r.view.m_stateDisabledTheme, L"hist_btn_restore", L"已延迟", L"禁止启动"},
      {"disabled", 0, 0, r.view.m_nameTheme, r.view.m_stateDisabledTheme, L"hist_btn_restore", L"已禁用", L"恢复启动"},
  };
  // SameObject is false for null, so a theme that failed to load would otherwise look like a wrong
  // choice of theme further down.
  ASSERT_TRUE(r.view.m_nameEnabledTheme && r.view.m_nameTheme && r.view.m_stateNormalTheme &&
              r.view.m_stateDisabledTheme);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only "enabled" starts with an e and gets the title x; the others share y. Equal titles do no
    // harm, because RowOf finds the row by the item.
    Item* item = r.AddItem(g, c.what[0] == 'e' ? L"x" : L"y", c.state);
    item->invalid = c.excluded;
    r.view.FillGroups();
    IWeaveElement* row = r.view.RowOf(item);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(ImageOf(row, CHistoryRowView::kActionButtonId), L"") << "a new row has no button image yet";
    // FillGroups gives the row its texts and icon, but the button's image comes only with this
    // call.
    r.view.UpdateItemRow(item, row);
    EXPECT_TRUE(SameObject(r.view.GetNameTheme(item), c.name));
    EXPECT_TRUE(SameObject(r.view.GetStateTheme(item), c.stateTheme));
    EXPECT_NE(ImageOf(row, CHistoryRowView::kActionButtonId).find(c.image), std::wstring::npos)
        << ImageOf(row, CHistoryRowView::kActionButtonId);
    EXPECT_EQ(TextOf(row, CHistoryRowView::kStateId), c.stateText);
    EXPECT_EQ(TextOf(row, CHistoryRowView::kActionButtonId), c.action);
  }
}

TEST_F(HistoryRows, ThePointerGivesRowsTheHoverBackgroundAndResetsTheOthers) {
  Rows r;
  Group* g = r.AddGroup(LocalTime(2014, 3, 7, 0));
  r.AddItem(g, L"a", 0);
  r.AddItem(g, L"b", 0);
  r.view.FillGroups();
  CComPtr<IWeaveElement> heading = ChildAt(r.view.m_list, 0), a = ChildAt(r.view.m_list, 1),
                         b = ChildAt(r.view.m_list, 2);
  // Returns the background as a counted pointer; comparing goes through SameObject, since the
  // interface handed out need not be the one stored.
  auto bg = [](IWeaveElement* e) {
    CComPtr<IUnknown> t;
    e->GetBackground(&t);
    return t;
  };
  EXPECT_EQ(r.view.OnListPointer(nullptr, kWeaveNotifyChildEnter), 1);
  EXPECT_EQ(r.view.OnListPointer(a, kWeaveNotifyChildEnter), 0);
  EXPECT_TRUE(SameObject(bg(a), r.view.m_hoverTheme));
  // Entering one row also resets every other child, headings included, so at most one row has the
  // hover look even if a leave notification never came.
  EXPECT_TRUE(SameObject(bg(b), r.view.m_defaultTheme));
  EXPECT_TRUE(SameObject(bg(heading), r.view.m_defaultTheme));
  r.view.OnListPointer(b, kWeaveNotifyChildEnter);
  EXPECT_TRUE(SameObject(bg(b), r.view.m_hoverTheme));
  EXPECT_TRUE(SameObject(bg(a), r.view.m_defaultTheme));
  // Entering a heading gives nothing the hover look.
  r.view.OnListPointer(heading, kWeaveNotifyChildEnter);
  EXPECT_FALSE(SameObject(bg(heading), r.view.m_hoverTheme));
  EXPECT_TRUE(SameObject(bg(b), r.view.m_defaultTheme));
  r.view.OnListPointer(a, kWeaveNotifyChildEnter);
  // Leaving resets the row without another one being entered, as when the pointer moves out of the
  // list.
  r.view.OnListPointer(a, kWeaveNotifyChildLeave);
  EXPECT_TRUE(SameObject(bg(a), r.view.m_defaultTheme));
}

TEST_F(HistoryRows, IconsReplaceTheImageWhenReadyAndTheTimerEndsAfterTheLast) {
  Rows r;
  // Shows the window without activating it, so that it can paint for the screenshot at the end.
  ShowWindow(r.host.hwnd, SW_SHOWNA);
  // The view kills its timer on this window, so it must be the same one the SetTimer call below
  // uses.
  r.view.m_timerWindow = r.host.hwnd;
  Group* g = r.AddGroup(LocalTime(2014, 3, 7, 0));
  Item* first = r.AddItem(g, L"first", 0);
  first->file = L"C:\\first.exe";
  Item* second = r.AddItem(g, L"second", 0);
  second->file = L"C:\\second.exe";
  r.view.FillGroups();
  ASSERT_EQ(r.view.m_iconRequests.size(), 2u);
  // A shared system icon, which must not be destroyed; both files can therefore use the same
  // handle.
  HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
  r.readyIcons[L"C:\\first.exe"] = icon;
  // Makes sure the timer exists, so that KillTimer failing at the end proves the view ended it.
  // The case calls OnTimer itself and doesn't wait for ticks.
  ASSERT_NE(SetTimer(r.host.hwnd, CHistoryRowView::kIconTimer, 100, nullptr), 0u);

  // One tick asks for both icons: the first is ready and its request goes, the second gets null
  // and stays queued for the next tick.
  r.view.OnTimer(CHistoryRowView::kIconTimer);
  ASSERT_EQ(r.view.m_iconRequests.size(), 1u);
  EXPECT_EQ(r.view.m_iconRequests[0].path, L"C:\\second.exe");
  IWeaveElement* firstRow = r.view.RowOf(first);
  // The drawn icon is a new control placed as the row's first child, while the template's image
  // element is only hidden, not removed.
  CComPtr<IWeaveElement> drawn = ChildAt(firstRow, 0);
  EXPECT_EQ(GetWeaveElementId(drawn), CHistoryRowView::kIconControlId) << DumpWeaveTree(firstRow);
  RECT rc = {};
  drawn->GetRect(&rc);
  EXPECT_EQ(rc.left, 16);
  EXPECT_EQ(rc.top, 12);
  EXPECT_FALSE(Visible(FindWeaveChildElement(CComPtr<IWeaveElement>(firstRow), CHistoryRowView::kIconId, 0)));
  EXPECT_NE(GetWeaveElementId(ChildAt(r.view.RowOf(second), 0)), CHistoryRowView::kIconControlId);

  // Other timers are not the icon timer's business.
  r.view.OnTimer(9112);
  EXPECT_EQ(r.view.m_iconRequests.size(), 1u);

  r.readyIcons[L"C:\\second.exe"] = icon;
  r.view.OnTimer(CHistoryRowView::kIconTimer);
  EXPECT_TRUE(r.view.m_iconRequests.empty());
  EXPECT_EQ(GetWeaveElementId(ChildAt(r.view.RowOf(second), 0)), CHistoryRowView::kIconControlId);
  // The tick after the last icon kills the timer: setting it again finds
  // no timer to replace, which KillTimer reports as failure.
  r.view.OnTimer(CHistoryRowView::kIconTimer);
  EXPECT_FALSE(KillTimer(r.host.hwnd, CHistoryRowView::kIconTimer));
  EXPECT_TRUE(SaveWindowPng(r.host.hwnd, L"historytab_rows_icons.png"));
}

TEST_F(HistoryRows, ARowLeavingTakesItsButtonConnectionWithIt) {
  Rows r;
  Group* g = r.AddGroup(LocalTime(2014, 3, 7, 0));
  Item* a = r.AddItem(g, L"a", 0);
  r.AddItem(g, L"b", 0);
  r.view.FillGroups();
  ASSERT_EQ(r.view.m_rowSinks.size(), 2u);
  // These helpers are exports of the sandbox engine, looked up by name: one counts the sinks
  // connected to a control, the other clicks it.
  auto sinks = EngineFn<PFN_SandboxWeaveSinkCount>("SandboxWeaveSinkCount");
  IWeaveElement* row = r.view.RowOf(a);
  EXPECT_EQ(sinks(row, CHistoryRowView::kActionButtonId), 1);
  auto click = EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick");
  ASSERT_TRUE(click(row, CHistoryRowView::kActionButtonId));
  // Exactly one command arrives, so the button is connected once and not again by some later step.
  EXPECT_EQ(r.sink.commands, std::vector<WORD>({CHistoryRowView::kActionButtonId}));
  // The row itself stays, so a count of 0 afterwards can come only from the connection being
  // dropped. The other row keeps its own, leaving one entry in m_rowSinks.
  r.view.ReleaseRowSink(row);
  EXPECT_EQ(sinks(row, CHistoryRowView::kActionButtonId), 0);
  EXPECT_EQ(r.view.m_rowSinks.size(), 1u);
}

}  // namespace
}  // namespace historytab_test
