// The boot-time panel's category lists over the stand-in startup service
// and a this-boot list of the test: which entries get rows under which
// headers, their times, keys, bars and tips, the system items' check box
// with the system-core row, and the empty case.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "boottime/bootenv.h"
#include "boottime/bootlibrary.h"
#include "boottime/bootrow.h"
#include "engine/entryhelpers.h"
#include "iface/suite/wbxplugin.h"
#include "module/system/regmsg.h"
#include "pages/boottime/bootpanel.h"
#include "tests/boottime/bootweave_fixture.h"
#include "tests/common/fake_startopt.h"

namespace {

using namespace bootweave;

// The panel element spans 10,10 to 770,450, so it is 760 by 440, the same size as the rectangle
// the tests hand to the panel's Create.
const wchar_t kHostLayout[] =
    LR"XML(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" x="20" y="20" width="780" height="460" visible="false" background="#FFFFFF">
  <panel id="7" rect="10,10,770,450"/>
</layout>
)XML";

// The module handle is a function-level static: the library is loaded on the first call only and
// stays loaded, and a failed load keeps giving null. Each successful call hands out an object that
// the caller must Release, as TearDown does.
IStartOptimize2* Service() {
  static HMODULE kernel = LoadLibraryW((kSuite.Root() + L"\\WrenBox\\wbxkernl.dll").c_str());
  if (!kernel) return nullptr;
  auto entry = reinterpret_cast<PFN_WbxPlugin>(GetProcAddress(kernel, "WbxPlugin"));
  IWbxPlugin* object = nullptr;
  if (!entry || FAILED(entry(kWbxStartOptimize, &object)) || !object) return nullptr;
  return static_cast<IStartOptimize2*>(object);
}

struct NoResultOwner {
  HWND hwnd = nullptr;
  // The window procedure is static and has no owner object at hand, so the count lives in a
  // function-level static shared by all owners.
  static int& NoResults() {
    static int n = 0;
    return n;
  }
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == GetBootWndNoResultMsg()) ++NoResults();
    return DefWindowProcW(h, m, w, l);
  }
  NoResultOwner() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VeloxBootListsTestOwner";
    // The class is not unregistered, so a later owner in the same process creates its window from
    // the class registered by the first one.
    RegisterClassW(&wc);
    hwnd = CreateWindowW(wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    // The count outlives an owner, so each new one starts it at zero; otherwise notices from an
    // earlier test would be counted again.
    NoResults() = 0;
  }
  ~NoResultOwner() { DestroyWindow(hwnd); }
};

// What a row shows: its time text, and where its bar's fill ends against
// the track (0 at the track's left end, the track's width at its right;
// -1 and -2 when the row has no fill or no track).
std::wstring TimeShown(CBootTimeItemWithTipCtrl* row) {
  return TextOf(FindWeaveDescendant(row->Row(), CBootTimeItemWithTipCtrl::kTimeId));
}
// The fill's right edge is measured from the track's left edge, so the result compares directly
// with TrackWidth. The two failure values differ on purpose: a row that lacks both elements gives
// -1 against -2 and cannot pass as a full bar.
LONG FillEnd(CBootTimeItemWithTipCtrl* row) {
  CComPtr<IWeaveElement> track = FindWeaveDescendant(row->Row(), CBootTimeItemWithTipCtrl::kTrackId);
  CComPtr<IWeaveElement> fill = FindWeaveDescendant(row->Row(), CBootTimeItemWithTipCtrl::kFillId);
  return track && fill ? RectOf(fill).right - RectOf(track).left : -1;
}
LONG TrackWidth(CBootTimeItemWithTipCtrl* row) {
  CComPtr<IWeaveElement> track = FindWeaveDescendant(row->Row(), CBootTimeItemWithTipCtrl::kTrackId);
  return track ? RectOf(track).right - RectOf(track).left : -2;
}

class BootListsTest : public ::testing::Test {
 protected:
  // The layout file has to be written before the host window loads it. A failed assertion here
  // skips the test body, but TearDown still runs, so it must cope with a half-finished setup.
  void SetUp() override {
    BOOTWEAVE_IN_SUITE();
    velox_test::WriteUtf8(kSuite.ThemeFolder() + L"\\VeloxOpt\\TestListsHost.xml", kHostLayout);
    host.reset(new HostWindow(kSuite.ThemeFolder() + L"\\VeloxOpt\\TestListsHost.xml"));
    ASSERT_TRUE(host->root);
    data = kSuite.Root() + L"\\ListsData";
    velox_test::MakeFolders(data);
    // The environment borrows the buffer of the data string, so that string must not change or go
    // away while the environment is in use.
    env.dataFolder = data.c_str();
    ResetBootCachesForTesting();
    system.bootTime = 20000;
    system.beatPercent = 50;
    service = Service();
    ASSERT_TRUE(service);
  }
  // The panel goes first because it sits inside the host and was given the owner's window and the
  // service; only then are those taken down. The service may still be null when SetUp stopped
  // early.
  void TearDown() override {
    panel.reset();
    owner.reset();
    host.reset();
    if (service) service->Release();
    ResetBootCachesForTesting();
    DeleteFileW((data + L"\\wbxextrainfo2.ini").c_str());
    DrainMessages();
  }
  // Writes the comma-separated names as this boot's list, then drops the caches so that the next
  // read sees the new file. Call it before Build, and before putting anything into the library.
  void ThisBoot(const wchar_t* names) {
    WritePrivateProfileStringW(L"thistime", L"thistime", names, (data + L"\\wbxextrainfo2.ini").c_str());
    ResetBootCachesForTesting();
  }
  // The service and owner are set before Create, and messages are then pumped until the lists
  // report themselves loaded. The assertions return from this helper only, not from the calling
  // test.
  void Build() {
    owner.reset(new NoResultOwner);
    panel.reset(new CBootTimePanel);
    panel->SetStartupService(service);
    panel->SetOwnerWindow(owner->hwnd);
    RECT r = {0, 0, 760, 440};
    ASSERT_TRUE(panel->Create(host->Find(7), &r));
    ASSERT_TRUE(PumpUntil([&] { return panel->ListsLoaded(); }));
    DrainMessages();
  }
  // The list container's children: header texts, and row keys as "#key".
  std::vector<std::wstring> Children() {
    // Children are read in display order by a zero-based index. A row gives its user data, so
    // index 4 with key 5 reads "#5", and tests can compare headers and rows as one sequence.
    std::vector<std::wstring> out;
    IWeaveElement* list = panel->ListContainer();
    ULONG n = GetWeaveChildCount(list);
    for (ULONG i = 0; i < n; ++i) {
      VARIANT at;
      VariantInit(&at);
      at.vt = VT_I4;
      at.lVal = LONG(i);
      CComPtr<IWeaveElement> child;
      list->GetChildAt(at, &child);
      DWORD_PTR key = 0;
      if (child) child->GetUserData(&key);
      if (GetWeaveElementId(child) == CBootTimePanel::kHeaderTemplateId)
        out.push_back(TextOf(FindWeaveChild(child, 3092, 1)));
      else
        out.push_back(L"#" + std::to_wstring(key));
    }
    return out;
  }
  size_t ListedCount() {
    size_t n = 0;
    for (int c = 1; c <= 4; ++c) n += panel->CategoryList(c).size();
    return n;
  }
  // The box's state is set before the command is handed to the panel, so the handler runs with the
  // new state in place.
  void Tick(bool on) {
    CComPtr<IWeaveTabElement> check;
    FindWeaveDescendant(CComPtr<IWeaveElement>(panel->Root()), CBootTimePanel::kSystemItemsCheckId)
        ->QueryInterface(IID_IWeaveTabElement, reinterpret_cast<void**>(&check));
    ASSERT_TRUE(check);
    check->SetCheck(on ? 1 : 0);
    panel->OnWeaveMessage(WM_COMMAND, CBootTimePanel::kSystemItemsCheckId, 0, nullptr);
  }

  std::wstring data;
  BootEnvironment env;
  // Each override holds the address of the member declared just before it. Members are destroyed
  // in reverse order, so the override ends while its target still exists; keep this order. A test
  // can change the system values in place, as those with other boot times do.
  HookSlot<const BootEnvironment*>::Override envSlot{BootEnvironmentForTesting(), &env};
  BootPanelSystem system;
  HookSlot<const BootPanelSystem*>::Override systemSlot{BootPanelSystemForTesting(), &system};
  // A plain owned pointer: TearDown gives back the one reference that Service handed out.
  IStartOptimize2* service = nullptr;
  std::unique_ptr<HostWindow> host;
  std::unique_ptr<NoResultOwner> owner;
  std::unique_ptr<CBootTimePanel> panel;
};

// The list mixes letter case and stray blanks around commas. PixelForgeUpdater has a blank before
// it and PixelForgeTray one after it, and both must still get rows. Tests take their counts from
// the category lists, not from this string.
const wchar_t kListed[] =
    L"NimbusDrive, PixelForgeUpdater,PixelForgeTray , chatterbox,ChatterBoxHelper,SnapNoteLauncher,"
    L"QuickDictMini,QuickDictHelper,VantalTray,RegDefault$-ctfmon,NoSuchEntry";

TEST_F(BootListsTest, AnEmptyThisBootListGivesNoHeaderAndNoRowAndReportsNoResult) {
  ThisBoot(L"");
  Build();
  EXPECT_EQ(GetWeaveChildCount(panel->ListContainer()), 0u);
  EXPECT_EQ(panel->RowControlCount(), 0u);
  EXPECT_EQ(ListedCount(), 0u);
  EXPECT_TRUE(Visible(panel->ListContainer()));
  // The notice may arrive after Build has drained the queue, so the test pumps for it. The count
  // must be seen at exactly one.
  EXPECT_TRUE(PumpUntil([] { return NoResultOwner::NoResults() == 1; }));
}

TEST_F(BootListsTest, ListedEntriesGetRowsUnderTheirHeadersInCategoryOrder) {
  ThisBoot(kListed);
  Build();
  // Guards the loops below, which would pass without checking anything if the lists were empty.
  ASSERT_GT(ListedCount(), 2u);
  // Without a library cost, a listed entry counts 100 ms.
  for (auto& t : panel->TimeMap()) EXPECT_EQ(t.second, 100u) << t.first;
  EXPECT_EQ(panel->LargestTime(), 100u);
  std::vector<std::wstring> children = Children();
  // Indexed by category number, so slot 0 is unused.
  const wchar_t* formats[5] = {nullptr, L"建议优化（%0.1f秒）", L"可以优化（%0.1f秒）", L"建议开机启动（%0.1f秒）",
                               L"建议保持（%0.1f秒）"};
  std::vector<std::wstring> expected;
  // Category 3 is shown last, after 4, so the display order is not the numeric order.
  for (int c : {1, 2, 4, 3}) {
    const std::vector<int32_t>& list = panel->CategoryList(c);
    // A category without entries gets no header either.
    if (list.empty()) continue;
    wchar_t title[64];
    // Every entry counts 0.1 seconds here, so three entries make a header that reads 0.3.
    swprintf(title, 64, formats[c], double(float(list.size()) * 0.1f));
    expected.push_back(title);
    for (int32_t index : list) expected.push_back(L"#" + std::to_wstring(CBootTimePanel::RowKeyOf(index)));
  }
  EXPECT_EQ(children, expected);
  EXPECT_EQ(panel->RowControlCount(), ListedCount());
  EXPECT_EQ(panel->ButtonSinks().size(), ListedCount());
  // The no-result notice belongs to the empty list only.
  EXPECT_EQ(NoResultOwner::NoResults(), 0);

  // Every row is keyed by index + 1, its bar full (all times equal), its tip
  // filled from the entry; a rate of 100 reads 97.
  bool sawUpdater = false;
  for (int c = 1; c <= 4; ++c) {
    for (int32_t index : panel->CategoryList(c)) {
      CBootTimeItemWithTipCtrl* row = panel->RowControl(CBootTimePanel::RowKeyOf(index));
      ASSERT_TRUE(row) << index;
      EXPECT_EQ(TimeShown(row), L"0.1秒");
      EXPECT_EQ(FillEnd(row), TrackWidth(row)) << "a full bar";
      EXPECT_EQ(row->TipInfo().time, 100u);
      EXPECT_EQ(row->TipInfo().percent, GetEntryDisableRate(service, index));
      EXPECT_NE(row->TipInfo().backgroundName.Find(L"IDB_TIPBK_"), -1);
      if (row->TipInfo().descriptionArg == L"PixelForgeUpdater") {
        sawUpdater = true;
        EXPECT_EQ(row->TipInfo().percent, 97);
      }
    }
  }
  EXPECT_TRUE(sawUpdater);
  ShowWindow(host->hwnd, SW_SHOWNOACTIVATE);
  PumpUntil([] { return false; }, 50);  // lets the engine paint before the shot
  RECT shot = {};
  GetWindowRect(host->hwnd, &shot);
  SaveWindowsPng(shot, {host->hwnd}, L"bootpanel_lists.png");
  ShowWindow(host->hwnd, SW_HIDE);
  // A later notice does not build the lists again.
  const std::vector<std::wstring> before = Children();
  // The message is sent, not posted, so it has been handled by the time the children are read
  // again.
  SendMessageW(panel->m_hWnd, GetZorbZorbNotifyMsg(), MAKEWPARAM(4, 0xFFFE), 0);
  EXPECT_EQ(Children(), before);
}

// A library cost below 100 ms is raised to 100 and a larger one is kept: 40 becomes 100, while
// 2500 stays and becomes the largest time.
TEST_F(BootListsTest, LibraryCostsCountWithOneHundredMillisecondsAtTheLeast) {
  ThisBoot(kListed);
  // The library is fetched after ThisBoot, which resets the caches, and filled before Build, so
  // the panel finds these costs when it loads its lists.
  BootItemLibrary* library = GetBootItemLibrary();
  ASSERT_TRUE(library);
  struct Cost {
    const wchar_t* path;
    int32_t ms;
  } costs[] = {{L"c:\\program files\\nimbusdrive\\nimbusdrive.exe", 40},
               {L"c:\\program files (x86)\\pixelforge\\pixelforgetray.exe", 2500}};
  for (const Cost& c : costs) {
    BootItemEntry entry;
    entry.path = c.path;
    entry.pathLower = c.path;
    entry.cost = c.ms;
    library->entries.push_back(entry);
  }
  Build();
  std::map<std::wstring, int32_t> byName;
  for (int c = 1; c <= 4; ++c)
    for (int32_t index : panel->CategoryList(c)) {
      CBootTimeItemWithTipCtrl* row = panel->RowControl(CBootTimePanel::RowKeyOf(index));
      ASSERT_TRUE(row);
      byName[std::wstring(row->TipInfo().descriptionArg.GetString())] = row->m_time;
    }
  // Presence is asserted first because the index operator would add a missing name with a time of
  // zero.
  ASSERT_TRUE(byName.count(L"NimbusDrive"));
  EXPECT_EQ(byName[L"NimbusDrive"], 100);
  ASSERT_TRUE(byName.count(L"PixelForgeTray"));
  EXPECT_EQ(byName[L"PixelForgeTray"], 2500);
  EXPECT_EQ(panel->LargestTime(), 2500u);
}

// Each time is rounded to one decimal before it is added. Three times of 149 ms print as 0.1 each
// and total 0.3, whereas the raw sum of 447 ms would print as 0.4.
TEST_F(BootListsTest, CategoryTotalsAddTheTimesAsPrintedWithOneDecimal) {
  ThisBoot(kListed);
  Build();
  int category = 0;
  // Takes the first category with at least three entries, since a smaller one could not show the
  // rounding adding up.
  for (int c = 1; c <= 4 && !category; ++c)
    if (panel->CategoryList(c).size() >= 3) category = c;
  ASSERT_NE(category, 0) << "a category with three entries";
  std::map<int32_t, uint32_t>& times = panel->TimeMapForTesting();
  const std::vector<int32_t>& list = panel->CategoryList(category);
  // Changes the panel's own map in place. The entries past the third are set to zero so that they
  // add nothing to the total.
  for (size_t i = 0; i < list.size(); ++i) times[list[i]] = i < 3 ? 149 : 0;
  EXPECT_NEAR(panel->GetCategorySeconds(category), 0.3f, 0.0001f);
  // 20 ms prints as 0.0, so these three add up to zero and the title has to fall back on its lower
  // limit.
  for (size_t i = 0; i < list.size(); ++i) times[list[i]] = i < 3 ? 20 : 0;
  // Below 0.1 s the title still says 0.1.
  EXPECT_NE(panel->GetCategoryTitle(category).Find(L"0.1秒"), -1);
}

TEST_F(BootListsTest, SystemItemsAddTheCoreRowToCategoryThreeAndToggleBack) {
  ThisBoot(kListed);
  Build();
  const std::vector<std::wstring> before = Children();
  const size_t rows = panel->RowControlCount();
  // The expected sums rest on no library cost being set, which makes each entry 0.1 seconds.
  float others = 0;
  for (int c : {1, 2, 4}) others += float(panel->CategoryList(c).size()) * 0.1f;
  const float sum3 = float(panel->CategoryList(3).size()) * 0.1f;

  Tick(true);
  // Category 3's header: the boot's 20 whole seconds minus the others.
  const float expected3 = panel->GetCategorySeconds(3);
  EXPECT_NEAR(expected3, 20.0f - others, 0.001f);
  CBootTimeItemWithTipCtrl* core = panel->RowControl(CBootTimePanel::kSystemRowKey);
  ASSERT_TRUE(core);
  // The core row takes what category 3's header leaves after its listed entries. With 0.6 in the
  // other categories and 0.2 in this one, the header is 19.4 and the row 19200 ms. The tolerance
  // of 1 ms allows for float truncation.
  EXPECT_NEAR(core->m_time, int32_t((expected3 - sum3) * 1000.0f), 1);
  EXPECT_EQ(core->TipInfo().fallbackName, L"IDB_TIP_ICON_SYS");
  EXPECT_EQ(core->TipInfo().percent, 0);
  EXPECT_EQ(TextOf(FindWeaveChild(CComPtr<IWeaveElement>(core->Row()), 3122, 1)),
            L"系统核心启动项目，禁止后会导致无法进入操作系统");
  // The core row must not offer a disable button, in keeping with its text.
  EXPECT_FALSE(Visible(FindWeaveChild(CComPtr<IWeaveElement>(core->Row()), CBootTimePanel::kDisableButtonId, 1)));
  std::vector<std::wstring> ticked = Children();
  // The core row comes right after category 3's header, at the end.
  size_t at = ticked.size() - panel->CategoryList(3).size() - 1;
  EXPECT_EQ(ticked[at], L"#" + std::to_wstring(int(CBootTimePanel::kSystemRowKey)));
  EXPECT_EQ(panel->RowControlCount(), rows + 1);

  Tick(false);
  EXPECT_EQ(panel->RowControl(CBootTimePanel::kSystemRowKey), nullptr);
  EXPECT_EQ(Children(), before);
  EXPECT_EQ(panel->RowControlCount(), rows);
  // The button sinks must return to the earlier count as well, so the removed row leaves none
  // behind.
  EXPECT_EQ(panel->ButtonSinks().size(), rows);
  // A second round shows that the toggle leaves nothing over from the first.
  Tick(true);
  Tick(false);
  EXPECT_EQ(Children(), before);
}

// With zero whole seconds of boot time, taking off the other categories leaves nothing for the
// core row, so it gets a fixed 8000 ms instead.
TEST_F(BootListsTest, ASmallerRemainderGivesTheCoreRowEightSeconds) {
  system.bootTime = 400;  // whole seconds: 0
  ThisBoot(kListed);
  Build();
  Tick(true);
  CBootTimeItemWithTipCtrl* core = panel->RowControl(CBootTimePanel::kSystemRowKey);
  ASSERT_TRUE(core);
  EXPECT_EQ(TimeShown(core), L"8.0秒");
  EXPECT_GE(panel->LargestTime(), 8000u);
  EXPECT_EQ(FillEnd(core), TrackWidth(core)) << "its own 8000 ms of the largest 8000";
  // Bars follow the new largest time: 100 ms of 8000 is 1 %, one pixel.
  for (int32_t index : panel->CategoryList(1))
    EXPECT_EQ(FillEnd(panel->RowControl(CBootTimePanel::RowKeyOf(index))), 1);
}

// Build is not used here because it would attach the fixture's service. This test attaches its own
// fake and loads the lists by a direct call instead of pumping for them.
TEST_F(BootListsTest, AnEntryOfTheSystemItselfTipsWithTheSystemPicture) {
  // The system picture follows the entry's system flag, not its
  // critical-service flag.
  struct Case {
    const wchar_t* name;
    int32_t critical, system;
    bool picture;
  } cases[] = {{L"SystemOnly", 0, 1, true}, {L"CriticalOnly", 1, 0, false}, {L"Both", 1, 1, true}};
  std::vector<velox_test::FakeEntry> entries;
  for (const Case& c : cases) {
    velox_test::FakeEntry e;
    e.name = e.second = c.name;
    e.critical = c.critical;
    e.systemEntry = c.system;
    entries.push_back(e);
  }
  velox_test::FakeService fake(std::move(entries));
  ThisBoot(L"SystemOnly,CriticalOnly,Both");
  panel.reset(new CBootTimePanel);
  panel->SetStartupService(&fake);
  RECT r = {0, 0, 760, 440};
  ASSERT_TRUE(panel->Create(host->Find(7), &r));
  panel->LoadItemLists();
  // Indexes follow the order of the fake's entries, so index i matches cases[i].
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    CBootTimeItemWithTipCtrl* row = panel->RowControl(CBootTimePanel::RowKeyOf(i));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->TipInfo().fallbackName == L"IDB_TIP_ICON_SYS", cases[i].picture);
    if (cases[i].picture) {
      // A row with the system picture carries no icon of its own.
      EXPECT_EQ(row->TipInfo().icon, nullptr);
    }
  }
  // The fake is a local and dies before TearDown runs, so the panel must let go of it and be
  // deleted here.
  panel->SetStartupService(nullptr);
  panel.reset();
}

// With no entries and a boot time of zero there is no largest time to measure against; the
// percentage must come out as 0 even for keys that have no row.
TEST_F(BootListsTest, BarsWithoutAnyTimeAreEmpty) {
  system.bootTime = 0;
  ThisBoot(L"");
  Build();
  EXPECT_EQ(panel->GetBarPercent(CBootTimePanel::RowKeyOf(3)), 0);
  EXPECT_EQ(panel->GetBarPercent(CBootTimePanel::kSystemRowKey), 0);
}

TEST_F(BootListsTest, DeletingThePanelUnadvisesTheDisableButtons) {
  ThisBoot(kListed);
  Build();
  auto sinks = EngineFn<PFN_SandboxWeaveSinkCount>("SandboxWeaveSinkCount");
  // This reference keeps the list element alive after the panel is deleted, so its sinks can still
  // be counted.
  CComPtr<IWeaveElement> list = panel->ListContainer();
  // More than one child means at least a header and a row, so there is a disable button to look
  // at.
  ASSERT_GT(GetWeaveChildCount(list), 1u);
  EXPECT_EQ(sinks(list, CBootTimePanel::kDisableButtonId), 1);
  panel.reset();
  EXPECT_EQ(sinks(list, CBootTimePanel::kDisableButtonId), 0);
}

}  // namespace
