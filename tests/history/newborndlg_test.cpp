// The new-items dialog's content over a recording startup service: which
// rows it makes (one boot and the recent days), their texts and buttons,
// the badge, the disable action with its warnings, and a screenshot.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/newborndlg.h"
#include "module/system/regmsg.h"
#include "tests/history/chart_service.h"
#include "tests/ui/framework/framework_harness.h"
#include "ui/framework/skintable.h"

namespace {

using chart_test::Entry;
using chart_test::Service;
using fw_test::PumpUntil;

// The tests give a recording service some entries, pass their indexes to the dialog, let it build
// its rows, and read back ids, texts, buttons and the state changes the service noted. Two kinds
// of rows meet in one list: entry rows, whose id is the entry's index, and made-up rows for
// recorded names without an entry, whose ids come from a counter. Source, items, recorded names
// and groups must be set before the rows are built, by Create or by a direct call. Warnings go
// through a hook to a recorder that answers at once.
struct Alert {
  std::wstring title, message;
};
std::vector<Alert> g_alerts;
// What the recorder answers: 1 lets the disable go ahead, 2 cancels it. SetUp puts it back to 1.
INT_PTR g_alertAnswer = 1;
INT_PTR RecordAlert(HWND, const wchar_t* title, const wchar_t* message) {
  g_alerts.push_back({title, message});
  return g_alertAnswer;
}

// The window as the screen shows it, child windows included.
bool SaveScreen(HWND window, const wchar_t* name) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  // The condition is never true, so this pumps messages for its whole limit and lets late painting
  // reach the screen before the picture is taken.
  PumpUntil([] { return false; }, 100);
  return fw_test::SaveScreenOf(window, name);
}

Entry Live(const wchar_t* name) {
  Entry e;
  e.name = name;
  return e;
}
// An entry that is no longer live; `kind` -1: no detail record (nor an
// auxiliary one), else the kind both report.
Entry Gone(const wchar_t* name, int32_t kind = -1) {
  Entry e;
  e.name = name;
  e.hasEx = false;
  e.aux = kind;
  e.hasDetail = kind >= 0;
  e.detailKind = kind;
  return e;
}

class NewbornContent : public ::testing::Test {
 protected:
  // The hooks are members, so they are in place before SetUp and still there while TearDown
  // destroys the dialog's window.
  HookSlot<NewbornAlertHook>::Override m_alert{NewbornAlertHookForTesting(), RecordAlert};
  HookSlot<NewbornDescriptionSource>::Override m_description{NewbornDescriptionSourceForTesting(),
                                                             [](const CString&) { return CString(); }};
  void SetUp() override {
    // The counter outlives a dialog; without a fixed start the made-up ids would depend on the
    // tests run before.
    ResetNewbornMadeUpIdsForTesting(10000);
    g_alerts.clear();
    g_alertAnswer = 1;
  }
  void TearDown() override {
    // The child window goes before its host, and the service is released last because the dialog
    // was given it as its item source.
    if (dlg.m_hWnd) dlg.DestroyWindow();
    if (host.m_hWnd) host.DestroyWindow();
    if (service) service->Release();
  }
  void Use(std::vector<Entry> entries) {
    // This reference is the one TearDown releases. Call Use before Open, as the rows are made from
    // the service's entries.
    service = new Service(std::move(entries));
    dlg.SetItemSource(service);
  }
  void Open() {
    ASSERT_TRUE(host.Open(60, 60, 504, 300));
    ASSERT_TRUE(dlg.Create(host, RECT{0, 0, 504, 300}, nullptr, 0x56000000));
  }
  // The rows as "id" or "*name" for made-up ones.
  std::vector<std::wstring> Rows() const {
    std::vector<std::wstring> out;
    for (size_t i = 0; i < dlg.rowIds.size(); ++i) {
      if (dlg.IsMadeUpRow(i))
        out.push_back(L"*" + std::wstring(dlg.madeUpNames.at(dlg.rowIds[i]).GetString()));
      else
        out.push_back(std::to_wstring(dlg.rowIds[i]));
    }
    return out;
  }
  fw_test::CTestHost host;
  CDlgNewborn dlg;
  Service* service = nullptr;
};

TEST_F(NewbornContent, RowsOfOneBoot) {
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    // Indexes in the order they are passed to AddItem, which is also the order of the entry rows.
    // The same index twice makes one row.
    std::vector<int32_t> added;
    // A set, so z, m, n, o are taken as m, n, o, z. In that row n.exe drops out because m.exe has
    // shown group H, and o.exe because a.exe has shown G, which leaves m.exe and z.exe.
    std::set<CString> recorded;
    // Group by name, keyed trimmed and in lower case: the entry " B.exe " is found as b.exe. A
    // group gets one row, held by whichever member was added first.
    std::map<CString, CString> groups;
    std::vector<std::wstring> rows;
  } cases[] = {
      {"a duplicate AddItem", {Live(L"a.exe")}, {0, 0}, {}, {}, {L"0"}},
      {"two live entries of one group: the first added",
       {Live(L"a.exe"), Live(L" B.exe ")},
       {1, 0},
       {},
       {{L"a.exe", L"G"}, {L"b.exe", L"G"}},
       {L"1"}},
      {"a recorded live name and a recorded hidden name make no rows",
       {Live(L"a.exe"), Live(L"b.exe"), Gone(L"c.exe")},
       {0, 1, 2},
       {L"a.exe", L"b.exe", L"c.exe", L"d.exe"},
       {{L"a.exe", L"G"}, {L"b.exe", L"G"}},
       {L"0", L"*d.exe"}},
      {"recorded names: in name order, each group once, after the entries",
       {Live(L"a.exe")},
       {0},
       {L"z.exe", L"m.exe", L"n.exe", L"o.exe"},
       {{L"a.exe", L"G"}, {L"m.exe", L"H"}, {L"n.exe", L"H"}, {L"o.exe", L"G"}},
       {L"0", L"*m.exe", L"*z.exe"}},
      {"an entry without a record still gets a row", {Live(L"a.exe")}, {5, 0}, {}, {}, {L"5", L"0"}},
  };
  for (auto& c : cases) {
    // No window is created here: BuildRowIds works on the dialog's data alone.
    CDlgNewborn d;
    Service* s = new Service(c.entries);
    d.SetItemSource(s);
    for (int32_t i : c.added) d.AddItem(i);
    d.recordedNames = c.recorded;
    d.SetItemStates(c.groups);
    d.BuildRowIds();
    std::vector<std::wstring> rows;
    for (size_t i = 0; i < d.rowIds.size(); ++i)
      rows.push_back(d.IsMadeUpRow(i) ? L"*" + std::wstring(d.madeUpNames[d.rowIds[i]].GetString())
                                      : std::to_wstring(d.rowIds[i]));
    EXPECT_EQ(c.rows, rows) << c.what;
    s->Release();
  }
}

TEST_F(NewbornContent, RecentRowsIgnoreGroupsAndKeepKindEight) {
  // a.exe and b.exe share a group and both stay. Of the entries no longer live only the one of
  // kind 8 keeps its row. d.exe gets no made-up row either, since its name belongs to an added
  // entry, so x.exe is the only one.
  Use({Live(L"a.exe"), Live(L"b.exe"), Gone(L"c.exe", 8), Gone(L"d.exe", 3), Gone(L"e.exe")});
  for (int32_t i = 0; i < 5; ++i) dlg.AddItem(i);
  dlg.recordedNames = {L"d.exe", L"x.exe", L"c.exe"};
  dlg.SetItemStates({{L"a.exe", L"G"}, {L"b.exe", L"G"}});
  dlg.recentView = 1;
  dlg.BuildRecentRowIds();
  EXPECT_EQ((std::vector<std::wstring>{L"0", L"1", L"2", L"*x.exe"}), Rows());
}

TEST_F(NewbornContent, ARecentEntryNoLongerLiveShowsItsDetailRecord) {
  // Only the detail record describes it: the extended record is gone.
  Entry gone = Gone(L"c.exe", 8);
  gone.description = L"Kept by its detail record";
  gone.special = 1;
  gone.file = L"C:\\apps\\c.exe";
  // The contrast to the entry above: a detail record of the same kind, but with no description and
  // no special mark.
  Entry plain = Gone(L"d.exe", 8);
  Use({Live(L"a.exe"), gone, plain});
  for (int32_t i = 0; i < 3; ++i) dlg.AddItem(i);
  // Set before Open, because the rows are built while the dialog is created.
  dlg.recentView = 1;
  Open();
  ASSERT_EQ((std::vector<std::wstring>{L"0", L"1", L"2"}), Rows());
  EXPECT_EQ(L"Kept by its detail record", dlg.RowDescriptionText(1)->Text());
  EXPECT_EQ(L"C:\\apps\\c.exe", dlg.RowFilePath(1, false));
  EXPECT_TRUE(dlg.RowIcon(1)->m_defaultIcon) << "the detail record's special icon";
  EXPECT_EQ(L"\x6682\x65e0\x7b80\x4ecb", dlg.RowDescriptionText(2)->Text()) << "no description: none shown";
  EXPECT_FALSE(dlg.RowIcon(2)->m_defaultIcon);
}

TEST_F(NewbornContent, MadeUpIdsWrapAndNeverMeetEntryIndexes) {
  // Starts at the counter's last value, which is still handed out once.
  ResetNewbornMadeUpIdsForTesting(20000);
  EXPECT_EQ(20000, NextNewbornMadeUpId());
  EXPECT_EQ(10000, NextNewbornMadeUpId()) << "past 20000 the counter starts again";
  ResetNewbornMadeUpIdsForTesting(10000);
  // Entry index 10000 has no record; the made-up row takes id 10000 too.
  Use({Live(L"a.exe")});
  dlg.AddItem(10000);
  dlg.recordedNames = {L"gone.exe"};
  Open();
  ASSERT_EQ((std::vector<std::wstring>{L"10000", L"*gone.exe"}), Rows());
  EXPECT_EQ(2, dlg.list.GetCount()) << "both rows are in the list";
  CWbxButton4* entry = dlg.RowButton(10000);
  // Both rows have the id 10000. The flag tells them apart in every lookup: without it the entry's
  // row is found, with it the made-up one.
  CWbxButton4* madeUp = dlg.RowButton(10000 | CDlgNewborn::kMadeUpRowFlag);
  ASSERT_TRUE(entry && madeUp);
  EXPECT_FALSE(entry->IsDisabled()) << "no record counts as enabled";
  EXPECT_TRUE(madeUp->IsDisabled());
  EXPECT_EQ(0, dlg.OnItemAction(10000 | CDlgNewborn::kMadeUpRowFlag));
  EXPECT_TRUE(service->stateChanges.empty()) << "a made-up row changes nothing";
}

TEST_F(NewbornContent, RowTextsIconsAndButtons) {
  Entry withFile = Live(L"a.exe");
  withFile.title = L"Alpha rel3$6$eqr-Tool";
  withFile.file = L"C:\\apps\\.\\alpha.exe";
  withFile.description = L"Alpha updater";
  withFile.special = 1;
  Entry off = Live(L"b.exe");
  off.state = kStartStateDisabled;
  // The shown name starts after the first marker, so this title keeps its second one, and the
  // title above is cut to Tool.
  off.title = L"x rel3$6$eqr-y rel3$6$eqr-Beta";
  Use({withFile, off});
  dlg.AddItem(0);
  dlg.AddItem(1);
  dlg.recordedNames = {L"gone.exe"};
  // Replaces the fixture's source and knows every name but gone.exe. Only the made-up row shows
  // its effect: b.exe is an entry without a description and shows the text for none, though this
  // source would return its name.
  auto description = OverrideHook(NewbornDescriptionSourceForTesting(),
                                  [](const CString& n) { return n == L"gone.exe" ? CString() : n; });
  Open();
  EXPECT_EQ(L"Tool", dlg.RowNameText(0)->Text());
  EXPECT_EQ(L"y rel3$6$eqr-Beta", dlg.RowNameText(1)->Text()) << "the second marker stays";
  EXPECT_EQ(L"Alpha updater", dlg.RowDescriptionText(0)->Text());
  // RowDescriptionText returns the base type. The cast holds only while the dialog creates this
  // control as the tip class named here.
  EXPECT_EQ(L"Alpha updater", static_cast<CWbxWndTipImpl<CWbxTextWnd>*>(dlg.RowDescriptionText(0))->TipText());
  EXPECT_EQ(L"\x6682\x65e0\x7b80\x4ecb", dlg.RowDescriptionText(1)->Text());
  EXPECT_EQ(L"C:\\apps\\alpha.exe", dlg.RowFilePath(0, false));
  EXPECT_TRUE(dlg.RowIcon(0)->m_defaultIcon) << "the system-item picture";
  EXPECT_EQ(GetSkin(177), dlg.RowIcon(0)->m_fallback);
  EXPECT_EQ(GetSkin(34114), dlg.RowIcon(1)->m_fallback) << "no file";
  EXPECT_EQ(L"\x7981\x6b62", dlg.RowButton(0)->Text());
  EXPECT_EQ(L"\x5df2\x7981\x6b62", dlg.RowButton(1)->Text());
  EXPECT_TRUE(dlg.RowButton(1)->IsDisabled());
  // Row lookups take an id, not a position. For the two entries these are the same, 0 and 1, but a
  // made-up row needs its counter id with the flag.
  const int32_t gone = dlg.rowIds[2] | CDlgNewborn::kMadeUpRowFlag;
  EXPECT_EQ(L"gone.exe", dlg.RowNameText(gone)->Text());
  EXPECT_EQ(L"gone.exe", dlg.RowDescriptionText(gone)->Text()) << "no stored description: the name";
  EXPECT_EQ(GetSkin(34114), dlg.RowIcon(gone)->m_fallback);
  EXPECT_EQ(L"\x5df2\x5378\x8f7d", dlg.RowButton(gone)->Text());
  EXPECT_TRUE(dlg.RowButton(gone)->IsDisabled());
}

TEST_F(NewbornContent, TitleAndBadgePlacement) {
  struct {
    int rows;
    // Seconds since 1970. 1394006400 is 08:00 UTC on 5 March 2014, far enough from the turn of the
    // year for the title to show 2014 in any time zone. 0 stands for the view without a date.
    int32_t date;
    const wchar_t* title;
  } cases[] = {{9, 1394006400, nullptr}, {10, 1394006400, nullptr}, {3, 0, L"\x6700\x8fd1"}, {0, 0, nullptr}};
  for (const auto& c : cases) {
    std::vector<Entry> entries;
    // All entries have one name and no group, and each still gets its row, so the number of rows
    // is the number of entries.
    for (int i = 0; i < c.rows; ++i) entries.push_back(Live(L"x.exe"));
    CDlgNewborn d;
    Service* s = new Service(entries);
    d.SetItemSource(s);
    for (int i = 0; i < c.rows; ++i) d.AddItem(i);
    d.date = c.date;
    fw_test::CTestHost h;
    ASSERT_TRUE(h.Open(60, 60, 504, 300));
    ASSERT_TRUE(d.Create(h, RECT{0, 0, 504, 300}, nullptr, 0x56000000));
    if (c.title) {
      EXPECT_EQ(c.title, d.titleText.Text());
    }
    if (c.date) {
      EXPECT_NE(std::wstring::npos, d.titleText.Text().find(L"2014"));
    }
    if (c.rows == 0) {
      EXPECT_EQ(nullptr, d.countBadge.m_owner) << "no rows, no badge";
    } else if (c.date) {
      // FrameWidth is read below, so the skin has to be loaded by then.
      GetSkin(33074)->Load();
      // From ten rows on the count has two digits and the badge starts one frame width further
      // left: 9 rows put it at 370, 10 rows at 370 less that width.
      EXPECT_EQ(c.rows >= 10 ? 370 - GetSkin(33074)->FrameWidth() : 370, d.countBadge.m_rect.left) << c.rows;
      EXPECT_EQ(20, d.countBadge.m_rect.top);
      EXPECT_EQ(c.rows, d.countBadge.count);
    } else {
      EXPECT_EQ(d.titleText.m_rect.right, d.countBadge.m_rect.left) << "the badge follows the title";
      EXPECT_EQ(d.titleText.m_rect.top - 3, d.countBadge.m_rect.top);
      EXPECT_EQ(190, d.countBadge.Width());
    }
    // Done by hand, child first: h is declared after d, so at the end of the scope the host would
    // be destroyed before the dialog.
    d.DestroyWindow();
    h.DestroyWindow();
    s->Release();
  }
}

TEST_F(NewbornContent, DisablingAGroupOfThreeTurnsEveryRow) {
  std::vector<Entry> entries = {Live(L"a.exe"), Live(L"b.exe"), Live(L"c.exe"), Live(L"d.exe")};
  // Entries with one groupKey change state together. Unlike the groups given to SetItemStates,
  // this key folds no rows: all three stay in the list with buttons of their own.
  for (int i = 0; i < 3; ++i) entries[i].groupKey = 12345;
  Use(entries);
  for (int32_t i = 0; i < 4; ++i) dlg.AddItem(i);
  Open();
  ASSERT_EQ(0, dlg.OnItemAction(1));
  // Entry 1 was acted on, but the changes run over the whole group in index order, each to state
  // 0.
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {1, 0}, {2, 0}}), service->stateChanges);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(L"\x5df2\x7981\x6b62", dlg.RowButton(i)->Text()) << i;
    EXPECT_TRUE(dlg.RowButton(i)->IsDisabled()) << i;
  }
  EXPECT_FALSE(dlg.RowButton(3)->IsDisabled());
  EXPECT_TRUE(g_alerts.empty()) << "no warning to give";
  // The refresh message may still be in the queue when OnItemAction returns, so messages are
  // pumped until the host has noted it.
  ASSERT_TRUE(PumpUntil([&] {
    for (auto& r : host.registered)
      if (r.first == GetZorbForceRefreshMsg()) return true;
    return false;
  }));
}

TEST_F(NewbornContent, WarningsComeFirstAndCancelChangesNothing) {
  // No effects text is set here: the name alone brings this warning, while the next entry's
  // warning shows its effects text.
  Entry defence = Live(L"quorvendal");
  Entry risky = Live(L"r.exe");
  risky.effects = L"the printer stops";
  Entry failing = Live(L"f.exe");
  failing.failDisable = true;
  Use({defence, risky, failing});
  for (int32_t i = 0; i < 3; ++i) dlg.AddItem(i);
  Open();
  g_alertAnswer = 2;
  // Entries 0 and 1 each ask first; with the answer 2 neither reaches the service.
  dlg.OnItemAction(0);
  dlg.OnItemAction(1);
  ASSERT_EQ(2u, g_alerts.size());
  EXPECT_NE(std::wstring::npos, g_alerts[0].title.find(L"Vantal"));
  EXPECT_EQ(L"the printer stops", g_alerts[1].message);
  EXPECT_TRUE(service->stateChanges.empty()) << "cancelled";
  EXPECT_FALSE(dlg.RowButton(0)->IsDisabled());
  host.registered.clear();
  g_alertAnswer = 1;
  dlg.OnItemAction(1);
  EXPECT_EQ(1u, service->stateChanges.size());
  EXPECT_TRUE(dlg.RowButton(1)->IsDisabled());
  // A refused change is not shown as done.
  dlg.OnItemAction(2);
  EXPECT_FALSE(dlg.RowButton(2)->IsDisabled());
  EXPECT_NE(L"\x5df2\x7981\x6b62", dlg.RowButton(2)->Text());
  // Two cancelled warnings and the accepted one for entry 1 make 3; entry 2 was changed without a
  // question.
  EXPECT_EQ(3u, g_alerts.size()) << "no warning for an entry without one";
}

// A real click on a row's button reaches the action through the list.
TEST_F(NewbornContent, ClickOnARowButtonAndScreenshot) {
  Entry a = Live(L"a.exe");
  a.title = L"Alpha";
  a.description = L"Alpha updater";
  Entry b = Live(L"b.exe");
  b.title = L"Beta";
  b.state = kStartStateDisabled;
  Use({a, b});
  dlg.AddItem(0);
  dlg.AddItem(1);
  dlg.recordedNames = {L"gone.exe"};
  dlg.clockSkin = GetSkin(34105);
  dlg.date = 1394006400;
  Open();
  CWbxButton4* button = dlg.RowButton(0);
  ASSERT_TRUE(button);
  POINT centre = fw_test::CentreOf(button->m_rect);
  RECT item = {};
  ::SendMessageW(dlg.list.m_hWnd, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
  ASSERT_FALSE(dlg.list.Sections().empty());
  ASSERT_EQ(2u, dlg.list.Sections()[0].size());
  // The button's rectangle is relative to its section of the row. The section's x and the row's
  // top turn the centre into a point in the list, which ClientToScreen then turns into the
  // pointer's coordinates.
  POINT screen = {centre.x + dlg.list.Sections()[0][1].x, centre.y + item.top};
  ClientToScreen(dlg.list.m_hWnd, &screen);
  ASSERT_TRUE(fw_test::MovePointer(screen));
  fw_test::SendButton(true);
  fw_test::SendButton(false);
  // The click is only queued so far; the list handles it while messages are pumped.
  ASSERT_TRUE(PumpUntil([&] { return !service->stateChanges.empty(); }, 3000));
  EXPECT_EQ(0, service->stateChanges[0].first);
  EXPECT_TRUE(SaveScreen(dlg, L"newborn_dialog.png"));
}

}  // namespace

// The environment is added before RUN_ALL_TESTS, which sets it up ahead of the first test.
// GoogleTest owns it from then on, so it must not be deleted here.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new fw_test::FrameworkEnvironment);
  return RUN_ALL_TESTS();
}
