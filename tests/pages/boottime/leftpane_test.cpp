// The boot-time left pane over stand-in entries, a boot-time item library
// and this boot's list: groups, costs, headers, rows, the system items and
// the disable action clicked with real input.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boottime/bootdata.h"
#include "module/suite/kernel.h"
#include "module/system/regmsg.h"
#include "pages/boottime/leftpane.h"
#include "tests/boottime/boot_fixture.h"
#include "tests/boottime/entry_rows.h"
#include "tests/common/entry_kernel.h"
#include "tests/ui/framework/dialog_script.h"
#include "tests/ui/framework/framework_harness.h"

namespace {

using fw_test::DialogScript;
using Change = velox_test::EntryKernel::Change;

// Display groups by the entries' advice: 1 blocked, 2 may be disabled,
// 4 keep as is, 3 start advised.
const std::string kEntries = boot_test::EntriesText({
    {"KeepMe", "保持启动", R"(C:\A\keep.exe)", 4, "advice = 4"},
    {"StartMe", "建议启动", R"(C:\A\start.exe)", 4, "advice = 1"},
    {"MaybeOff", "可以禁止", R"(C:\A\maybe.exe)", 4, "advice = 0"},
    {"BlockedA", "建议优化的程序", R"(C:\A\blocked.exe)", 4, "blocka = 1; desc = 开机时检查更新"},
    {"Quorvendal", "主动防御", R"(C:\A\q.exe)", 2, "blocka = 1; effects = 防护将失效"},
    {"NoLibrary", "库里没有", nullptr, 4, "advice = 0"},
    {"MarkedOff", "已经禁止过", R"(C:\A\marked.exe)", 4, "advice = 2"},
    {"VantalTray", "套件托盘", R"(C:\Suite\VantalTray.exe)", 4, "program = VantalTray.exe; advice = 1"},
    {"NotThisBoot", nullptr, R"(C:\A\other.exe)", 4, "advice = 0"},
    {"GoneButListed", nullptr, R"(C:\A\gone.exe)", 4, "advice = 0; invalid = 1"},
    {"GroupMateA", "组员甲", R"(C:\A\mate1.exe)", 4, "advice = 0"},
    {"GroupMateB", "组员乙", R"(C:\A\mate2.exe)", 4, "advice = 0"},
    {"GroupOutsider", nullptr, R"(C:\A\mate3.exe)", 4, "advice = 0"},
    {"SelfGuard", "自我保护", R"(C:\A\guard.exe)", 4, "advice = 0; refuse = 1"},
});

// Matching has to trim and ignore case: " maybeoff " must find MaybeOff. NotThisBoot and
// GroupOutsider are left out on purpose, and GoneButListed is named although its entry is invalid,
// so neither being named nor being valid is enough to be listed.
const wchar_t kThisBoot[] =
    L"KeepMe,StartMe, maybeoff ,BlockedA,Quorvendal,NoLibrary,MarkedOff,VantalTray,GoneButListed,GroupMateA,"
    L"GroupMateB,SelfGuard";

const std::vector<std::wstring> kLibrary = {
    L"C:\\A\\keep.exe####2500",           L"C:\\A\\start.exe####1800", L"C:\\A\\maybe.exe####50",
    L"C:\\A\\blocked.exe####4200",        L"C:\\A\\q.exe####900",      L"C:\\A\\marked.exe####700",
    L"C:\\Suite\\VantalTray.exe####3000", L"C:\\A\\mate1.exe####1500", L"C:\\A\\mate2.exe####1400",
    L"C:\\A\\guard.exe####1300",          L"C:\\A\\other.exe####5000", L"C:\\A\\gone.exe####5000"};

// Ignores the path, so with this in place no entry fails the trust check because its file is
// absent on the test machine. A test that needs an untrusted file puts TrustListed over it.
int TrustEverything(const wchar_t*) { return 1; }

// Runs the pane inside a real host window over an EntryKernel service. Prepare puts the data in
// place and Create builds the pane and its list from it, so Prepare has to come first; Open does
// both. Rows are addressed by the entry's index, which is also its row id.
class LeftPaneTest : public boot_test::BootFixture {
 protected:
  HookSlot<ProtectedFileTrust>::Override m_trust{ProtectedFileTrustForTesting(), TrustEverything};
  void SetUp() override {
    BootFixture::SetUp();
    BindKernel();
    // A failed assertion here skips the test body but not TearDown, which is why TearDown asks
    // IsWindow before it destroys anything.
    ASSERT_TRUE(host.Open(60, 60, 640, 600));
  }
  void TearDown() override {
    // The windows go before the service: the pane holds the service pointer that kernel.Close()
    // ends.
    if (pane.IsWindow()) pane.DestroyWindow();
    if (host.IsWindow()) host.DestroyWindow();
    kernel.Close();
    // Prepare writes the MarkedOff flag into the real registry, so the key has to go or the flag
    // would outlive the test.
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, boot_test::kBootKey);
    BootFixture::TearDown();
    // The kernel entry point is a process-wide global. It is put back last, so that later tests do
    // not start with what this fixture bound.
    g_pfnWbxPlugin = fw_test::StandInKernel();
  }
  // The service's entries, this boot's names, the library and the boot
  // time (MarkedOff carries the boot flag that marks it as already off).
  void Prepare(const std::string& entries = kEntries, const wchar_t* thisBoot = kThisBoot,
               const std::vector<std::wstring>& library = kLibrary, uint32_t bootMs = 30000) {
    // This has to come first: the list of this boot's names is kept for the whole process once
    // read, so names of an earlier test would otherwise decide what this one lists.
    ResetBootCachesForTesting();
    ASSERT_TRUE(kernel.Open(entries.c_str()));
    WriteDataFile(L"wbxextrainfo2.ini", "[thistime]\r\nthistime=" + boot_test::Gbk(thisBoot) + "\r\n");
    WriteLibrary(library);
    // The 4 is a size in bytes: the character 1 and its terminator, two bytes each. The flag is
    // written for every set of entries, including those without a MarkedOff.
    SHSetValueW(HKEY_LOCAL_MACHINE, boot_test::kBootKey, L"MarkedOff", REG_SZ, L"1", 4);
    BindKernel().SetBootTime(bootMs);
  }
  // The pane over them, rebuilt once. The service is given after the window
  // is made, so the pane registers for no notices and only these rebuilds
  // change its list.
  void Create() {
    RECT r = {0, 0, 620, 580};
    ASSERT_TRUE(pane.Create(host, r));
    pane.SetService(kernel.service);
    pane.RebuildList();
    // Paints at once instead of at the next message loop, so the tests begin with a drawn list.
    pane.List().UpdateWindow();
    // Drops what the build made the service record, so the journal a test reads starts with its
    // own action.
    kernel.ClearJournal();
  }
  void Open(const std::string& entries = kEntries, const wchar_t* thisBoot = kThisBoot,
            const std::vector<std::wstring>& library = kLibrary, uint32_t bootMs = 30000) {
    Prepare(entries, thisBoot, library, bootMs);
    Create();
  }
  // The position of the entry in the entries text. The pane uses the same number as the row id, so
  // the result serves both the service and the list.
  int I(const wchar_t* name) { return kernel.IndexOf(name); }
  // Row ids in list order.
  std::vector<int> RowIds() {
    std::vector<int> ids;
    for (int k = 0; k < pane.List().GetCount(); ++k) ids.push_back(pane.List().RowAt(k)->id);
    return ids;
  }
  // Gives -1 for an id that is not in the list, a height no real row has.
  int RowHeight(int id) {
    int at = pane.List().FindItemIndex(id);
    return at < 0 ? -1 : int(SendMessageW(pane.List(), LB_GETITEMHEIGHT, at, 0));
  }
  // An entry's row has two children: 0 is the cell with name, cost and bar, 1 is the disable
  // button. The cast gives null for a child of another type, so a wrong row shows up as a null
  // pointer.
  CWbxButton4* Button(int id) { return dynamic_cast<CWbxButton4*>(pane.List().GetItemChild(id, 1)); }
  CSpeedItemWndWithtip* Cell(int id) { return dynamic_cast<CSpeedItemWndWithtip*>(pane.List().GetItemChild(id, 0)); }
  // Header ids follow the group number, not the order on screen: group 4 is at base + 3 and group
  // 3 at base + 2, though group 4 is listed first. A missing header gives "(none)", which matches
  // no expected text.
  std::wstring HeaderText(int group) {
    auto* t = dynamic_cast<CWbxTextWnd*>(pane.List().GetItemChild(CWndBoottimeLeft::kHeaderRowBase + group - 1, 0));
    return t ? t->Text() : L"(none)";
  }
  // Sets the tick directly and then sends the command a click would send. SendMessageW returns
  // after the pane has handled it, so callers may read the new rows at once.
  void SwitchSystemItems(bool on) {
    pane.SystemBox().m_ticked = on;
    SendMessageW(pane, WM_COMMAND, MAKEWPARAM(CWndBoottimeLeft::kSystemBoxId, 0), 0);
  }
  // Clicks the disable button of a row with real input.
  bool ClickDisable(int id) {
    int at = pane.List().FindItemIndex(id);
    CWbxButton4* b = Button(id);
    if (at < 0 || !b) return false;
    // Brings the row to the top, or as near as the list can scroll, so that its button lies inside
    // the window and the pointer can reach it.
    SendMessageW(pane.List(), LB_SETTOPINDEX, at, 0);
    pane.List().UpdateWindow();
    RECT row = {};
    SendMessageW(pane.List(), LB_GETITEMRECT, at, reinterpret_cast<LPARAM>(&row));
    // The button's rectangle is relative to its column, so the point needs the row's left edge,
    // the offset of the second column and the middle of the button added together.
    int colX = pane.List().Sections()[0][1].x;
    POINT p = {row.left + colX + (b->m_rect.left + b->m_rect.right) / 2,
               row.top + (b->m_rect.top + b->m_rect.bottom) / 2};
    if (!fw_test::MovePointer(fw_test::ToScreen(pane.List(), p))) return false;
    // The list learns of the pointer through a message. Pressing before it has marked this button
    // as hovered could send the click to nothing.
    if (!fw_test::PumpUntil([&] { return pane.List().HoveredChild() == b; })) return false;
    // Press and release are input that the list handles later, when messages are pumped. True
    // therefore means that the click was sent; the caller has to wait for its effect.
    fw_test::SendButton(true);
    fw_test::SendButton(false);
    return true;
  }
  bool Reached(UINT message, DWORD limitMs = 1000) { return fw_test::Reached(host, message, limitMs); }
  bool RefreshPosted() { return Reached(GetZorbForceRefreshMsg()); }

  // Members are destroyed in reverse order, so the pane goes first, then the host, then the kernel
  // whose service the pane was given.
  velox_test::EntryKernel kernel;
  fw_test::CTestHost host;
  CWndBoottimeLeft pane;
};

// Checks one full build from every side: order, heights, header sums, costs and buttons. The
// figures all come from kLibrary, so changing a cost there moves the expected values here.
TEST_F(LeftPaneTest, GroupsComeOneTwoFourThreeWithTheirRowsByCost) {
  Open();
  const int h = CWndBoottimeLeft::kHeaderRowBase;
  std::vector<int> ids = RowIds();
  // Equal costs may come in either order.
  ASSERT_EQ(ids.size(), 14u);
  // MaybeOff and NoLibrary both count as 100 ms, so their order is not fixed. The swap brings the
  // two into the order the comparison below expects.
  if (ids[8] == I(L"NoLibrary")) std::swap(ids[8], ids[9]);
  // Within a group the dearest entry comes first: group 2 runs 1500, 1400, 1300, 700, 100, 100. A
  // marked entry such as MarkedOff keeps its place by cost.
  EXPECT_EQ(ids, (std::vector<int>{h, I(L"BlockedA"), I(L"Quorvendal"), h + 1, I(L"GroupMateA"), I(L"GroupMateB"),
                                   I(L"SelfGuard"), I(L"MarkedOff"), I(L"MaybeOff"), I(L"NoLibrary"), h + 3,
                                   I(L"KeepMe"), h + 2, I(L"StartMe")}))
      << "not listed: the protected tray, an entry of another boot, an invalid one";

  // The last row of a group is 5 taller than the others. Quorvendal closes group 1, while KeepMe
  // and StartMe are the sole rows of theirs.
  struct Height {
    int id, height;
  } heights[] = {{h, 35},
                 {I(L"BlockedA"), 30},
                 {I(L"Quorvendal"), 35},
                 {I(L"KeepMe"), 35},
                 {I(L"GroupMateA"), 30},
                 {I(L"StartMe"), 35}};
  for (const Height& c : heights) EXPECT_EQ(RowHeight(c.id), c.height) << c.id;

  // Group 1 is 4200 + 900 = 5100 ms. Group 2 is 1500 + 1400 + 1300 + 700 and twice 100, also 5100.
  // Group 3 holds just StartMe's 1800, as the protected tray's 3000 is not counted while the
  // system items are off.
  EXPECT_EQ(HeaderText(1), L"建议优化的项目共占用时间 {&#color=0x275eff}5.1{&#/color} 秒");
  EXPECT_EQ(HeaderText(2), L"可以根据需要优化的项目共占用时间 {&#color=0xc97e08}5.1{&#/color} 秒");
  EXPECT_EQ(HeaderText(4), L"建议维持开机启动的项目共占用时间 {&#color=0x27ce9d}2.5{&#/color} 秒");
  EXPECT_EQ(HeaderText(3), L"建议开机启动的项目共占用时间 {&#color=0x275eff}1.8{&#/color} 秒");

  struct Cost {
    const wchar_t* name;
    int32_t shown;
  } costs[] = {{L"MaybeOff", 100}, {L"NoLibrary", 100}, {L"BlockedA", 4200}};
  for (const Cost& c : costs) EXPECT_EQ(Cell(I(c.name))->m_time, c.shown) << c.name << ": at least 100 ms";
  // GetEntryCost gives the raw 50 while the cell shows 100: the lower limit belongs to the
  // display, not to the lookup. An index the service does not have costs 0.
  EXPECT_EQ(pane.GetEntryCost(I(L"MaybeOff")), 50u) << "the library's own figure";
  EXPECT_EQ(pane.GetEntryCost(I(L"NoLibrary")), 100u) << "this boot's list stands in for the library";
  EXPECT_EQ(pane.GetEntryCost(I(L"NotThisBoot")), 5000u);
  EXPECT_EQ(pane.GetEntryCost(999), 0u);
  // NotThisBoot costs 5000 but is not listed, so the largest cost stays at BlockedA's 4200. Taking
  // it over the whole library would shorten each bar.
  EXPECT_EQ(pane.LargestCost(), 4200u);
  EXPECT_EQ(Cell(I(L"BlockedA"))->m_percent, 100) << "the longest entry draws a full bar";
  // Whole-number division: 250000 / 4200 gives 59, not 60.
  EXPECT_EQ(Cell(I(L"KeepMe"))->m_percent, 2500 * 100 / 4200);
  EXPECT_EQ(Cell(I(L"KeepMe"))->m_tipData.background, GetSkin9(34043));
  EXPECT_EQ(Cell(I(L"BlockedA"))->m_tipData.description, L"开机时检查更新");
  EXPECT_EQ(Cell(I(L"BlockedA"))->m_name, L"建议优化的程序");

  // MarkedOff stays in the list with its button already spent; the flag Prepare wrote to the
  // registry is what sets it apart from MaybeOff.
  EXPECT_TRUE(Button(I(L"MarkedOff"))->IsDisabled()) << "a group test marked it as already off";
  EXPECT_EQ(Button(I(L"MarkedOff"))->Text(), L"已禁止");
  EXPECT_FALSE(Button(I(L"MaybeOff"))->IsDisabled());
  EXPECT_EQ(Button(I(L"MaybeOff"))->Text(), L"禁止");
  fw_test::Shot(pane.List()).Save(L"boottime_left_pane.png");
}

TEST_F(LeftPaneTest, AnEmptyThisBootListListsNothing) {
  // The service and the library are as full as in the other tests, so the empty list of names
  // alone is what keeps the pane empty.
  Open(kEntries, L"");
  EXPECT_EQ(pane.List().GetCount(), 0);
  for (int g = 1; g <= 4; ++g) EXPECT_TRUE(pane.Group(g).empty()) << g;
}

TEST_F(LeftPaneTest, AGroupWithoutCostHasNoHeader) {
  // The process-wide this-boot list is read before the file names KeepMe,
  // so the pane lists KeepMe (group 4) but finds no cost for it.
  Prepare(kEntries, L"StartMe", {L"C:\\A\\start.exe####1800"});
  // This call is needed for more than its answer: it makes the process read and keep the list
  // while the file names StartMe alone. Without it the later file would be read, and KeepMe would
  // get 100 ms and a row.
  ASSERT_TRUE(IsInThisTimeList(L"StartMe"));
  WriteDataFile(L"wbxextrainfo2.ini", "[thistime]\r\nthistime=StartMe,KeepMe\r\n");
  // Prepare and Create are called apart here because the file has to change between them. The pane
  // reads the new file itself, but KeepMe's cost is looked up in the kept list and in a library
  // that lacks it, so it comes to 0.
  Create();
  EXPECT_EQ(pane.Group(4), (std::vector<int32_t>{})) << "dropped for want of a cost";
  EXPECT_EQ(RowIds(), (std::vector<int>{CWndBoottimeLeft::kHeaderRowBase + 2, I(L"StartMe")}));
}

TEST_F(LeftPaneTest, SystemItemsAddTheProtectedEntriesAndTheSystemCoreRemainder) {
  Open();
  const int h3 = CWndBoottimeLeft::kHeaderRowBase + 2;
  SwitchSystemItems(true);
  std::vector<int> ids = RowIds();
  ASSERT_GE(ids.size(), 4u);
  std::vector<int> tail(ids.end() - 4, ids.end());
  // By cost the order is 12500 for the system core, 3000 for the tray and 1800 for StartMe. The
  // groups before these four rows are not affected by the box.
  EXPECT_EQ(tail, (std::vector<int>{h3, CWndBoottimeLeft::kSystemRowId, I(L"VantalTray"), I(L"StartMe")}))
      << "the protected entry sorted by cost with the others";
  // 30 s less groups 1, 2 and 4 (5.1, 5.1, 2.5) is 17.3; the entries of
  // group 3 take 4.8 of it.
  EXPECT_NEAR(pane.SystemRowCost(), 12500, 2);
  EXPECT_EQ(HeaderText(3), L"建议开机启动的项目共占用时间 {&#color=0x275eff}17.3{&#/color} 秒");
  // The system-core row takes part in the largest cost, so the other bars are now measured against
  // 12500 instead of 4200.
  EXPECT_EQ(pane.LargestCost(), uint32_t(pane.SystemRowCost()));
  EXPECT_EQ(Cell(CWndBoottimeLeft::kSystemRowId)->m_percent, 100);
  // The row has a button child like any other, but it is both hidden and disabled, since no entry
  // of the service stands behind it to be turned off.
  EXPECT_FALSE(Button(CWndBoottimeLeft::kSystemRowId)->IsVisible());
  EXPECT_TRUE(Button(CWndBoottimeLeft::kSystemRowId)->IsDisabled());
  EXPECT_EQ(Cell(CWndBoottimeLeft::kSystemRowId)->m_tipData.title, L"系统关键项目");
  fw_test::Shot(pane.List()).Save(L"boottime_left_system_items.png");

  // Switching off has to undo each effect: both extra rows, the header's sum and the largest cost,
  // which falls back to BlockedA's 4200.
  SwitchSystemItems(false);
  ids = RowIds();
  tail.assign(ids.end() - 2, ids.end());
  EXPECT_EQ(tail, (std::vector<int>{h3, I(L"StartMe")}));
  EXPECT_EQ(pane.List().FindItemIndex(CWndBoottimeLeft::kSystemRowId), -1);
  EXPECT_EQ(pane.List().FindItemIndex(I(L"VantalTray")), -1);
  EXPECT_EQ(HeaderText(3), L"建议开机启动的项目共占用时间 {&#color=0x275eff}1.8{&#/color} 秒");
  EXPECT_EQ(pane.LargestCost(), 4200u);
}

TEST_F(LeftPaneTest, EntriesWhoseIndexesMatchTheFixedRowsKeepTheirOwnRows) {
  // Entries sit at the indexes of the group-1 header, the system-core row
  // and the group-3 header of the old numbering; everything before them
  // is a filler of another boot.
  struct Placed {
    // The position the entry must get in the service. The table has to be in rising order, because
    // the loop below fills the gaps while counting upwards.
    int32_t index;
    const char* name;
    const char* file;
    const char* more;
  } placed[] = {{10000, "AtTenThousand", R"(C:\A\ten.exe)", "advice = 1"},
                {20000, "AtTwentyThousand", R"(C:\A\twenty.exe)", "blocka = 1"},
                {20002, "AtTwentyThousandTwo", R"(C:\A\twentytwo.exe)", "advice = 1"}};
  std::string entries;
  int32_t next = 0;
  for (const Placed& p : placed) {
    // Fills up to the wanted position: entries 0 to 9999 are fillers, 10000 is the first placed
    // one, then come fillers 10001 to 19999, and so on. The fillers are not in this boot's list,
    // so they get no rows.
    for (; next < p.index; ++next) entries += "\n[entry]\nname = Filler" + std::to_string(next) + "\nkind = 4\n";
    entries += std::string("\n[entry]\nname = ") + p.name + "\nsecond = " + p.name + "\nfile = " + p.file +
               "\nkind = 4\n" + p.more + "\n";
    // The placed entry took a position of its own. Without this step each later entry would land
    // too far along.
    ++next;
  }
  Open(entries, L"AtTenThousand,AtTwentyThousand,AtTwentyThousandTwo",
       {L"C:\\A\\ten.exe####2000", L"C:\\A\\twenty.exe####3000", L"C:\\A\\twentytwo.exe####1000"});
  // Confirms the layout before anything relies on it; a miscounted filler would make the checks
  // below pass or fail for the wrong reason.
  ASSERT_EQ(I(L"AtTwentyThousandTwo"), 20002);
  const int h = CWndBoottimeLeft::kHeaderRowBase;
  EXPECT_EQ(RowIds(), (std::vector<int>{h, 20000, h + 2, 10000, 20002}));
  for (const Placed& p : placed) {
    CSpeedItemWndWithtip* cell = Cell(p.index);
    ASSERT_TRUE(cell) << p.name;
    // The names are plain ASCII, so copying them character by character into a wide string is
    // enough.
    EXPECT_EQ(std::wstring(cell->m_name.GetString()), std::wstring(p.name, p.name + strlen(p.name)));
  }
  EXPECT_EQ(HeaderText(1), L"建议优化的项目共占用时间 {&#color=0x275eff}3.0{&#/color} 秒");

  SwitchSystemItems(true);
  ASSERT_TRUE(Cell(CWndBoottimeLeft::kSystemRowId)) << "the system-core row beside entry 10000";
  EXPECT_EQ(Cell(CWndBoottimeLeft::kSystemRowId)->m_tipData.title, L"系统关键项目");
  EXPECT_EQ(Cell(10000)->m_name, L"AtTenThousand");
  std::vector<int> ids = RowIds();
  ASSERT_GE(ids.size(), 4u);
  // The system core comes first: 30000 less group 1's 3000 leaves 27000, and the two listed
  // entries of group 3 take 3000 of that, so it gets 24000.
  EXPECT_EQ(std::vector<int>(ids.end() - 4, ids.end()),
            (std::vector<int>{h + 2, CWndBoottimeLeft::kSystemRowId, 10000, 20002}));
  SwitchSystemItems(false);
  EXPECT_EQ(RowIds(), (std::vector<int>{h, 20000, h + 2, 10000, 20002}));
}

struct RemainderCase {
  uint32_t bootMs;
  int32_t systemCost;  // -1: no system-core row
  const wchar_t* seconds;
};

class SystemCoreRemainder : public LeftPaneTest, public ::testing::WithParamInterface<RemainderCase> {};

// Group 3 takes 5 s (2 s and the protected 3 s); nothing else is listed.
TEST_P(SystemCoreRemainder, RowAndHeaderFollowTheBootTime) {
  const RemainderCase& c = GetParam();
  // The entries are the usual ones, but this boot names just two of them. Groups 1, 2 and 4 stay
  // empty, so the whole boot time falls to group 3.
  Open(kEntries, L"StartMe,VantalTray", {L"C:\\A\\start.exe####2000", L"C:\\Suite\\VantalTray.exe####3000"}, c.bootMs);
  SwitchSystemItems(true);
  int row = pane.List().FindItemIndex(CWndBoottimeLeft::kSystemRowId);
  // With 5000 ms measured and 5000 taken, nothing remains and the row is left out. With 3000 or 0
  // the remainder would be negative, and the row appears with a fixed 8000 instead. The header
  // follows the measured time, not that 8000, and shows 0.1 for a time of 0.
  if (c.systemCost < 0) {
    EXPECT_EQ(row, -1);
  } else {
    EXPECT_GE(row, 0);
    EXPECT_EQ(pane.SystemRowCost(), c.systemCost);
  }
  EXPECT_GE(pane.List().FindItemIndex(CWndBoottimeLeft::kHeaderRowBase + 2), 0) << "the header stays";
  EXPECT_EQ(HeaderText(3),
            std::wstring(L"建议开机启动的项目共占用时间 {&#color=0x275eff}") + c.seconds + L"{&#/color} 秒");
}

INSTANTIATE_TEST_SUITE_P(Edges, SystemCoreRemainder,
                         ::testing::Values(RemainderCase{5000, -1, L"5.0"},    // exactly what group 3 takes
                                           RemainderCase{3000, 8000, L"3.0"},  // less: shown as 8 s
                                           RemainderCase{0, 8000, L"0.1"}));   // nothing measured

TEST_F(LeftPaneTest, BarsWithoutAnyCostUseTheBootTimeAndNeverDivideByZero) {
  Open(kEntries, L"StartMe", {}, 0);
  // StartMe costs 100 ms (this boot's list) and the largest cost is known.
  EXPECT_EQ(pane.GetBarPercent(I(L"StartMe")), 100);
  // KeepMe is neither in this boot's list nor in the empty library, so its cost is 0 and so is its
  // bar.
  EXPECT_EQ(pane.GetBarPercent(I(L"KeepMe")), 0);
  // A pane without window, service or list has no largest cost, and the boot time set above is 0,
  // so both possible divisors are 0 here.
  CWndBoottimeLeft empty;
  EXPECT_EQ(empty.GetBarPercent(5), 0) << "no cost and a boot time of 0";
}

TEST_F(LeftPaneTest, DisableClickedMarksTheRowAndRefreshesTheOthers) {
  Open();
  int32_t maybe = I(L"MaybeOff");
  ASSERT_TRUE(ClickDisable(maybe));
  // The click is real input, so the service sees the change only while messages are pumped.
  // Checking straight after ClickDisable would find nothing.
  ASSERT_TRUE(fw_test::PumpUntil([&] { return !kernel.Changes().empty(); }));
  EXPECT_EQ(kernel.Changes(), (std::vector<Change>{{maybe, 0}})) << "group 2 without a warning asks nothing";
  EXPECT_TRUE(Button(maybe)->IsDisabled());
  EXPECT_EQ(Button(maybe)->Text(), L"已禁止");
  EXPECT_TRUE(RefreshPosted());
}

TEST_F(LeftPaneTest, ActiveDefenceAsksItsOwnQuestionEvenWithARiskNote) {
  Open();
  int32_t q = I(L"Quorvendal");
  {
    // The script has to exist before the click, because the question opens while messages are
    // pumped and needs an answer waiting for it.
    DialogScript script({IDCANCEL});
    ASSERT_TRUE(ClickDisable(q));
    // Waits for the dialog to be seen and to be gone again. While it is still open the answer has
    // not taken effect, and an unchanged service would prove nothing.
    ASSERT_TRUE(fw_test::PumpUntil([&] { return !script.seen.empty() && !DialogScript::AnyOpen(); }));
    ASSERT_EQ(script.seen.size(), 1u);
    EXPECT_EQ(script.seen[0].title,
              L"禁止Vantal主动防御服务的启动，可能导致木马防不住、查不出，严重降低木马扫描速度。");
    EXPECT_EQ(script.seen[0].message, L"您是否确定要禁止此服务的启动？");
  }
  EXPECT_TRUE(kernel.Changes().empty()) << "Cancel leaves it";
  EXPECT_FALSE(Button(q)->IsDisabled());

  DialogScript script({IDOK});
  // Called directly, the action returns after its question is answered, so no pumping is needed.
  // It returns 0 here just as it does after a refusal or for an unknown entry, so the outcome is
  // read from the service and the button.
  EXPECT_EQ(pane.OnItemAction(q), 0);
  EXPECT_EQ(script.seen.size(), 1u);
  EXPECT_EQ(kernel.Changes(), (std::vector<Change>{{q, 0}}));
  EXPECT_TRUE(Button(q)->IsDisabled());
}

TEST_F(LeftPaneTest, ItemGroupGoesOffAsAWholeWithoutItsUnlistedMember) {
  Open();
  int32_t a = I(L"GroupMateA"), b = I(L"GroupMateB"), outside = I(L"GroupOutsider");
  // The group is put in by hand after the build. GroupOutsider is a valid entry of the service,
  // but this boot does not name it, so it has no display group.
  pane.ItemGroups().groups[40010] = {a, b, outside};
  EXPECT_EQ(pane.OnItemAction(b), 0);
  // The changes come in the order of the group, not with the acted-on entry first: b was chosen,
  // yet a is set before it.
  EXPECT_EQ(kernel.Changes(), (std::vector<Change>{{a, 0}, {b, 0}})) << "no state for an entry no group lists";
  EXPECT_TRUE(Button(a)->IsDisabled());
  EXPECT_TRUE(Button(b)->IsDisabled());
}

TEST_F(LeftPaneTest, RefusedDisableKeepsTheRowAndSaysSo) {
  Open();
  int32_t guard = I(L"SelfGuard");
  DialogScript script({IDOK});
  EXPECT_EQ(pane.OnItemAction(guard), 0);
  // SelfGuard is in group 2 and has no risk note, so it asks nothing beforehand. The one dialog
  // seen is the report of the failure, and IDOK just closes it.
  ASSERT_EQ(script.seen.size(), 1u);
  EXPECT_FALSE(script.seen[0].alert);
  EXPECT_NE(script.seen[0].lines.find(L"未能成功设置启动方式"), std::wstring::npos);
  EXPECT_FALSE(Button(guard)->IsDisabled());
  EXPECT_EQ(Button(guard)->Text(), L"禁止");
}

// One entry for each way of asking: Risky is in group 2 but has a risk note, KeepIt lands in group
// 4 and StartIt in group 3.
const std::string kAskingEntries = boot_test::EntriesText({
    {"Risky", "有风险的程序", R"(C:\A\risky.exe)", 4, "advice = 0; effects = 可能无法自动联网"},
    {"KeepIt", "保持的程序", R"(C:\A\keepit.exe)", 4, "advice = 4"},
    {"StartIt", "建议启动的程序", R"(C:\A\startit.exe)", 4, "advice = 1"},
});
const std::vector<std::wstring> kAskingLibrary = {L"C:\\A\\risky.exe####900", L"C:\\A\\keepit.exe####800",
                                                  L"C:\\A\\startit.exe####700"};

TEST_F(LeftPaneTest, ARiskNoteAsksWithTheAlertWhoseAnswerDecides) {
  Open(kAskingEntries, L"Risky,KeepIt,StartIt", kAskingLibrary);
  const int32_t risky = I(L"Risky");
  // Cancel has to come first: confirming disables the entry for the rest of the test, and the
  // recorded changes add up over both rounds.
  for (UINT answer : {UINT(IDCANCEL), UINT(IDOK)}) {
    SCOPED_TRACE(answer);
    DialogScript script({answer});
    EXPECT_EQ(pane.OnItemAction(risky), 0);
    ASSERT_EQ(script.seen.size(), 1u) << "one question";
    EXPECT_TRUE(script.seen[0].alert);
    EXPECT_EQ(script.seen[0].title, L"禁止此项的开机启动可能导致: ");
    EXPECT_EQ(script.seen[0].message, L"可能无法自动联网");
    const std::vector<Change> expected = answer == IDOK ? std::vector<Change>{{risky, 0}} : std::vector<Change>();
    EXPECT_EQ(kernel.Changes(), expected);
    EXPECT_EQ(Button(risky)->IsDisabled(), answer == IDOK);
  }
}

TEST_F(LeftPaneTest, GroupsThreeAndFourAskTheSuitesMessageBoxAndWithoutItStay) {
  // This process has no UI proxy: its message box answers -1, which is no
  // confirmation; the framework's own dialogs are not asked instead.
  Open(kAskingEntries, L"Risky,KeepIt,StartIt", kAskingLibrary);
  for (const wchar_t* name : {L"KeepIt", L"StartIt"}) {
    const int32_t index = I(name);
    ASSERT_TRUE(pane.FindDisplayGroup(index) == 3 || pane.FindDisplayGroup(index) == 4);
    // The script would confirm any dialog of the framework. If the pane fell back to one, the
    // entry would be disabled and the checks below would fail.
    DialogScript script({IDOK});
    EXPECT_EQ(pane.OnItemAction(index), 0);
    EXPECT_TRUE(script.seen.empty());
    EXPECT_FALSE(Button(index)->IsDisabled());
  }
  EXPECT_TRUE(kernel.Changes().empty());
  EXPECT_FALSE(RefreshPosted());
}

// Trusts only the files of the list it is given.
std::vector<std::wstring>& TrustedFiles() {
  // The trust hook is a plain function that receives nothing but a path, so the list it consults
  // has to live outside the test. It keeps its contents between tests; a test using TrustListed
  // sets it first.
  static std::vector<std::wstring> files;
  return files;
}
int TrustListed(const wchar_t* path) {
  for (const std::wstring& f : TrustedFiles())
    if (lstrcmpiW(f.c_str(), path) == 0) return 1;
  return 0;
}

TEST_F(LeftPaneTest, ASuiteProgramNameIsProtectedOnlyWithATrustedFile) {
  const std::string entries = boot_test::EntriesText({
      {"SuiteTray", "套件托盘", R"(C:\Suite\VantalTray.exe)", 4, "program = VantalTray.exe; advice = 1"},
      {"LookAlike", "仿冒托盘", R"(C:\Temp\VantalTray.exe)", 4, "program = VantalTray.exe; advice = 1"},
  });
  // Both entries carry the same program name and differ in the file's path alone. The list and the
  // hook have to be set before Open, because the build already sorts out the protected entries.
  TrustedFiles() = {L"C:\\Suite\\VantalTray.exe"};
  auto trust = OverrideHook(ProtectedFileTrustForTesting(), TrustListed);
  Open(entries, L"SuiteTray,LookAlike", {L"C:\\Suite\\VantalTray.exe####900", L"C:\\Temp\\VantalTray.exe####800"});
  EXPECT_TRUE(IsProtectedBootEntry(kernel.service, I(L"SuiteTray")));
  EXPECT_FALSE(IsProtectedBootEntry(kernel.service, I(L"LookAlike")));
  EXPECT_EQ(pane.Group(3), (std::vector<int32_t>{I(L"LookAlike")})) << "the untrusted file is listed like any entry";
  EXPECT_EQ(pane.List().FindItemIndex(I(L"SuiteTray")), -1) << "the protected one waits for the system items";
  SwitchSystemItems(true);
  EXPECT_GE(pane.List().FindItemIndex(I(L"SuiteTray")), 0);
}

TEST_F(LeftPaneTest, AnEntryOfTheSystemItselfTipsWithTheSystemPicture) {
  const std::string entries = boot_test::EntriesText({
      {"SystemOnly", "系统项", R"(C:\A\sys.exe)", 4, "advice = 0; system = 1"},
      {"CriticalOnly", "关键服务", R"(C:\A\crit.exe)", 4, "advice = 0; critical = 1"},
  });
  // Both entries are in the same group with the same advice, so the system flag is what accounts
  // for the picture; being critical does not bring it.
  Open(entries, L"SystemOnly,CriticalOnly", {L"C:\\A\\sys.exe####900", L"C:\\A\\crit.exe####800"});
  ASSERT_TRUE(Cell(I(L"SystemOnly")));
  ASSERT_TRUE(Cell(I(L"CriticalOnly")));
  EXPECT_EQ(Cell(I(L"SystemOnly"))->m_tipData.icon, GetSkin(34212));
  EXPECT_NE(Cell(I(L"CriticalOnly"))->m_tipData.icon, GetSkin(34212));
}

TEST_F(LeftPaneTest, UnreadableOrUnlistedEntriesAreLeftAlone) {
  Open();
  // Covers a negative index, one past the end, and an entry that can be read but is in no display
  // group because this boot does not name it.
  for (int32_t index : {-1, 999, I(L"NotThisBoot")}) EXPECT_EQ(pane.OnItemAction(index), 0);
  EXPECT_TRUE(kernel.Changes().empty());
  EXPECT_FALSE(RefreshPosted());
}

// --- The pane's window ---------------------------------------------------------

TEST(LeftPaneSummary, CountAndTimeByBootLength) {
  const std::wstring count =
      L"{&#color=0x8a8a8b}本次开机共启动了 {&#/color}{&#color=0x11980f}7{&#/color}{&#color=0x8a8a8b} 个程序{&#/color}";
  // The short form puts the unit after the closing tags. The long form below has no such tail,
  // because its text already contains the units.
  auto shortBoot = [](const wchar_t* v) {
    return std::wstring(L"{&#font=3}{&#color=0x8a8a8b}，共用时 {&#/color}{&#color=0x11980f}") + v +
           L"{&#/color}{&#/font} 秒";
  };
  auto longBoot = [](const wchar_t* m) {
    return std::wstring(L"{&#font=3}{&#color=0x8a8a8b}，共用时 {&#/color}{&#color=0x11980f}") + m +
           L"{&#/color}{&#/font}";
  };
  // Below one second no time is given. The form is chosen from the milliseconds before rounding:
  // 19999 reads 20.00 in the short form, while 20000 takes the long one. Whole minutes drop the
  // seconds, so 60000 is one minute with nothing after it.
  struct Case {
    uint32_t ms;
    std::wstring time;
  } cases[] = {{999, L""},
               {19990, shortBoot(L"19.99")},
               {19999, shortBoot(L"20.00")},
               {20000, longBoot(L"20秒")},
               {60000, longBoot(L"1分钟")},
               {61000, longBoot(L"1分 1秒")},
               {605000, longBoot(L"10分 5秒")}};
  for (const Case& c : cases) {
    EXPECT_EQ(std::wstring(CWndBoottimeLeft::FormatSummaryLine(7, c.ms, false, false).GetString()), count + c.time)
        << c.ms;
    EXPECT_EQ(std::wstring(CWndBoottimeLeft::FormatSummaryLine(0, c.ms, false, false).GetString()), c.time)
        << c.ms << ": no program count";
  }
  // With the third argument set, the fixed sentence replaces both count and time; the fourth
  // chooses between the 8.1 and the 8 wording.
  EXPECT_STREQ(CWndBoottimeLeft::FormatSummaryLine(7, 30000, true, true).GetString(),
               L"Win8.1采用混合启动模式，启动完成后，在Modern屏即可使用各种应用");
  EXPECT_STREQ(CWndBoottimeLeft::FormatSummaryLine(7, 30000, true, false).GetString(),
               L"Win8采用混合启动模式，启动完成后，在Modern屏即可使用各种应用");
}

bool Yes() { return true; }
bool No() { return false; }
// Reports 6.3, the version number of Windows 8.1, which the summary line then names.
void Version62(DWORD* major, DWORD* minor) { *major = 6, *minor = 3; }

class LeftPaneWindowTest : public LeftPaneTest {
 protected:
  // The service set before the window, as the container does: the pane
  // registers for the service's notices.
  void CreateRegistered(int cx = 620, int cy = 580) {
    // The order matters: with the service known when the window is created, the pane registers for
    // notices and fills its list from them. LeftPaneTest::Create does the reverse to avoid this.
    pane.SetService(kernel.service);
    RECT r = {0, 0, cx, cy};
    ASSERT_TRUE(pane.Create(host, r));
  }
  // The registered messages that reached the host, by name, in order.
  std::vector<std::wstring> Reports() {
    // Keeps just the two reports under test, so other registered messages the host receives do not
    // disturb the comparison. Their order is kept.
    std::vector<std::wstring> out;
    for (const auto& m : host.registered) {
      if (m.first == GetBootWndLeftOkMsg()) out.push_back(L"left_ok");
      if (m.first == GetBootWndNoResultMsg()) out.push_back(L"no_result");
    }
    return out;
  }
};

TEST_F(LeftPaneWindowTest, LoadedNoticeFillsTheListAndReportsReady) {
  Prepare();
  CreateRegistered();
  // No test code rebuilds the list here: it is filled when the service's notice arrives, so the
  // test has to wait for the report.
  ASSERT_TRUE(Reached(GetBootWndLeftOkMsg(), 5000)) << "the service's code 5";
  EXPECT_EQ(Reports(), (std::vector<std::wstring>{L"left_ok"}));
  EXPECT_EQ(pane.List().GetCount(), 14);
  EXPECT_TRUE(pane.ListShown());
  EXPECT_FALSE(pane.Hosted());
  EXPECT_FALSE(pane.Setting().IsWindow());
  EXPECT_TRUE(pane.SystemBox().IsVisible());
  EXPECT_EQ(pane.Title().Text(), L"本次开机速度：");
  // Every valid entry that starts counts, listed or not: 13 of the 14.
  EXPECT_NE(pane.Summary().Text().find(L"{&#color=0x11980f}13{&#/color}"), std::wstring::npos) << pane.Summary().Text();
  EXPECT_NE(pane.Summary().Text().find(L"30秒"), std::wstring::npos);
  EXPECT_EQ(g_hBootListWnd, pane.List().m_hWnd);
  EXPECT_TRUE(pane.List().GetStyle() & LBS_NOSEL);

  RECT list = {};
  GetWindowRect(pane.List(), &list);
  // Turns the two corners from screen into the pane's own coordinates, so the figures below do not
  // depend on where the host window stands.
  MapWindowPoints(nullptr, pane, reinterpret_cast<POINT*>(&list), 2);
  EXPECT_EQ(list.left, 24);
  EXPECT_EQ(list.top, 90);
  EXPECT_EQ(list.right - list.left, 620 - 38);
  EXPECT_EQ(list.bottom, 580);
  RECT bar = {};
  GetWindowRect(pane.ScrollBar(), &bar);
  MapWindowPoints(nullptr, pane, reinterpret_cast<POINT*>(&bar), 2);
  EXPECT_EQ(bar.left, 620 - 38 + 11);
  EXPECT_EQ(bar.top, 100);
  // The bar is 470 high from 100, so it ends at 570: it stays 10 inside the list, which runs from
  // 90 to 580, at both ends.
  EXPECT_EQ(bar.bottom - bar.top, 580 - 90 - 20);
  EXPECT_EQ(pane.SystemBox().m_rect.left, 620 - pane.SystemBox().Width() - 20);
  EXPECT_EQ(pane.FirstLine().Width(), 620 - 50);
  pane.UpdateWindow();
  fw_test::Shot(pane).Save(L"boottime_left_window.png");
}

TEST_F(LeftPaneWindowTest, NothingToListSaysNoResultBeforeReady) {
  Prepare(kEntries, L"");
  CreateRegistered();
  ASSERT_TRUE(Reached(GetBootWndLeftOkMsg(), 5000));
  // The order is part of the contract: the host hears that there is nothing to show before it
  // hears that the pane is ready.
  EXPECT_EQ(Reports(), (std::vector<std::wstring>{L"no_result", L"left_ok"}));
}

TEST_F(LeftPaneWindowTest, ChangeNoticeRebuildsAndOtherCodesAreIgnored) {
  Prepare();
  CreateRegistered();
  ASSERT_TRUE(Reached(GetBootWndLeftOkMsg(), 5000));
  int rows = pane.List().GetCount();
  // Another program turned StartMe off: it leaves group 3 at the next change.
  kernel.service->SetStartState(I(L"StartMe"), kStartStateDisabled);
  // The low word is the code and the high word must match as well. StartMe is already off in the
  // service, so a rebuild made by mistake would show up in the row count. The answer is 1 even for
  // a notice that changes nothing.
  EXPECT_EQ(SendMessageW(pane, GetZorbZorbNotifyMsg(), MAKEWPARAM(4, 0x1234), 0), 1);
  EXPECT_EQ(pane.List().GetCount(), rows) << "code 4 with another high word changes nothing";
  EXPECT_EQ(SendMessageW(pane, GetZorbZorbNotifyMsg(), 9, 0), 1);
  EXPECT_EQ(pane.List().GetCount(), rows);
  EXPECT_EQ(SendMessageW(pane, GetZorbZorbNotifyMsg(), MAKEWPARAM(4, 0xFFFE), 0), 1);
  // StartMe was the sole row of group 3, so its header goes with it: 14 rows become 12.
  EXPECT_EQ(pane.List().GetCount(), rows - 2) << "group 3's header and row are gone";
}

TEST_F(LeftPaneWindowTest, ShowingAgainRestartsTheScrollBarRefresh) {
  Prepare();
  CreateRegistered();
  pane.ShowWindow(SW_HIDE);
  pane.ShowWindow(SW_SHOW);
  auto* first = pane.RefreshTimer();
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first->TimerId(), 0u);
  ASSERT_TRUE(fw_test::PumpUntil([&] { return first->TimerId() == 0; })) << "it fires once";
  pane.ShowWindow(SW_HIDE);
  pane.ShowWindow(SW_SHOW);
  // The timer is asked for again, since the pane need not keep the object that `first` points to.
  ASSERT_NE(pane.RefreshTimer(), nullptr);
  EXPECT_NE(pane.RefreshTimer()->TimerId(), 0u) << "a new run";
}

TEST_F(LeftPaneWindowTest, Windows81WithTheToastFilesHostsTheSettingWindow) {
  SetOs(6);
  BootPaneSystem system = {Yes, No, Yes, Version62};
  auto installed = OverrideHook(BootPaneSystemForTesting(), &system);
  EXPECT_TRUE(ShouldHostStartScreenSetting());
  EXPECT_FALSE(ShouldShowBootItemList());
  Prepare();
  CreateRegistered();
  EXPECT_TRUE(pane.Hosted());
  EXPECT_FALSE(pane.ListShown());
  // In this mode the list and the scroll bar have no windows at all, so code that uses them has to
  // check before sending them anything.
  EXPECT_FALSE(pane.List().IsWindow());
  EXPECT_FALSE(pane.ScrollBar().IsWindow());
  EXPECT_TRUE(pane.Setting().IsWindow());
  EXPECT_FALSE(pane.SystemBox().IsVisible());
  EXPECT_EQ(pane.Summary().Text(), L"Win8.1采用混合启动模式，启动完成后，在Modern屏即可使用各种应用");
  EXPECT_TRUE(Reached(GetBootWndLeftOkMsg(), 200)) << "posted from creation";
  EXPECT_EQ(Reports(), (std::vector<std::wstring>{L"left_ok"}));
  RECT setting = {};
  GetWindowRect(pane.Setting(), &setting);
  MapWindowPoints(nullptr, pane, reinterpret_cast<POINT*>(&setting), 2);
  EXPECT_EQ(setting.top, 78);
  EXPECT_EQ(setting.bottom - setting.top, 161);
  // The setting window starts at 78 and is 161 high, so the second line at 239 lies directly
  // beneath it.
  EXPECT_EQ(pane.SecondLine().m_rect.top, 239);
  pane.UpdateWindow();
  fw_test::Shot(pane).Save(L"boottime_left_win81.png");
}

TEST_F(LeftPaneWindowTest, HostingNeedsWindows8TheSwitchAndTheFiles) {
  // The first case hosts the window, and each case after it changes a single condition, so every
  // condition is shown to be necessary by itself.
  struct Case {
    int osClass;
    bool win10, files;
    const char* coravels;  // NULL: no file
    bool host;
  } cases[] = {
      {6, false, true, nullptr, true},  // the switch defaults to on
      {6, false, true, "[bramlet]\r\nwin8toastenabled=0\r\n", false},
      {6, false, false, nullptr, false},  // no toast files
      {6, true, true, nullptr, false},    // Windows 10
      {5, false, true, nullptr, false},   // Windows 7
  };
  for (const Case& c : cases) {
    SetOs(c.osClass);
    if (c.coravels) {
      WriteModuleFile(L"Coravels.ini", c.coravels);
    } else {
      // Removes the file an earlier case wrote. Otherwise the switch turned off in the second case
      // would still be read in those after it, and they would pass for the wrong reason.
      DeleteFileW(ModuleFile(L"Coravels.ini").c_str());
    }
    BootPaneSystem system = {Yes, c.win10 ? Yes : No, c.files ? Yes : No, Version62};
    // Declared after `system`, so the hook is taken away before the structure it points to ends
    // with this round.
    auto installed = OverrideHook(BootPaneSystemForTesting(), &system);
    EXPECT_EQ(ShouldHostStartScreenSetting(), c.host) << c.osClass << c.win10 << c.files;
    EXPECT_NE(ShouldShowBootItemList(), c.host) << "never both, never neither";
  }
}

// --- Protected items --------------------------------------------------------------

TEST(ProtectedBootItems, StoredNamesDescrambleToTheSuitesPrograms) {
  EXPECT_STREQ(DescrambleCheckName(L"WmVyeGVwWHZlfTJpfGk=").GetString(), L"VantalTray.exe");
  EXPECT_STREQ(DescrambleCheckName(L"Vml+eXppVmVobTJpfGk=").GetString(), L"RezuveRadi.exe");
  // Spaces and the exclamation mark are not base64 characters. The result is empty text rather
  // than the part that could be read, and a null pointer gives the same.
  EXPECT_STREQ(DescrambleCheckName(L"not base64 at all!").GetString(), L"") << "malformed text gives nothing";
  EXPECT_STREQ(DescrambleCheckName(nullptr).GetString(), L"");
}

}  // namespace

// The environment has to be added before the run starts, so that it is set up ahead of the first
// test. GoogleTest takes ownership of it, so it is not deleted here.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new fw_test::FrameworkEnvironment);
  return RUN_ALL_TESTS();
}
