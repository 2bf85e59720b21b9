// The boot-time page of kind 6 and its result container over the stand-in
// boot time and a copy of the stand-in kernel with entries of its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/suite/kernel.h"
#include "module/system/regmsg.h"
#include "pages/boottime/pageboottime.h"
#include "tests/boottime/boot_fixture.h"
#include "tests/boottime/entry_rows.h"
#include "tests/common/entry_kernel.h"
#include "tests/common/stat_lines.h"
#include "tests/ui/framework/framework_harness.h"

namespace {

// The two entries differ in their advice, 4 against 0, and that is what gives the left pane two
// groups. Their names must match the thistime list and their paths the library lines that SetUp
// writes.
const std::string kEntries = boot_test::EntriesText({
    {"KeepMe", "保持启动", R"(C:\A\keep.exe)", 4, "advice = 4"},
    {"MaybeOff", "可以禁止", R"(C:\A\maybe.exe)", 4, "advice = 0"},
});

BOOL HistoryYes() { return TRUE; }
BOOL HistoryNo() { return FALSE; }

// Every window here hangs under `host`, and the container gets its service from `kernel`, so both
// must be open before a test creates anything. A test sets the boot time with Boot first, then
// opens the container or a page and pumps messages until it has settled.
class BoottimePageTest : public boot_test::BootFixture {
 protected:
  void SetUp() override {
    BootFixture::SetUp();
    // A failed assert ends SetUp and skips the test body, but TearDown still runs, which is why it
    // asks IsWindow before destroying anything.
    ASSERT_TRUE(kernel.Open(kEntries.c_str()));
    WriteDataFile(L"wbxextrainfo2.ini", "[thistime]\r\nthistime=KeepMe,MaybeOff\r\n");
    WriteLibrary({L"C:\\A\\keep.exe####2500", L"C:\\A\\maybe.exe####1200"});
    ASSERT_TRUE(host.Open(40, 40, 900, 560));
  }
  void TearDown() override {
    // Children go before the host, and the kernel closes only after the windows that were handed
    // its service are gone. The plugin pointer is put back last because one test sets it to null.
    if (container.IsWindow()) container.DestroyWindow();
    if (host.IsWindow()) host.DestroyWindow();
    kernel.Close();
    BootFixture::TearDown();
    g_pfnWbxPlugin = fw_test::StandInKernel();
  }
  void Boot(uint32_t ms, int32_t flag = 1) { BindKernel().SetBootTime(ms, flag); }
  void OpenContainer(int cx = 880, int cy = 520) {
    container.SetService(kernel.service);
    RECT r = {0, 0, cx, cy};
    ASSERT_TRUE(container.Create(host, r, nullptr, 0x56000000));
  }
  // Waits until the container has shown what it will show.
  bool Settled() {
    // The ready flags alone are not enough, since the loading window must be gone too. They also
    // come true when no pane is ever created, so this works for the no-result case as well.
    return fw_test::PumpUntil(
        [&] { return container.LeftReady() && container.RightReady() && !container.Loading().IsWindowVisible(); },
        8000);
  }

  velox_test::EntryKernel kernel;
  fw_test::CTestHost host;
  CWndBoottime container;
};

TEST_F(BoottimePageTest, BothPanesShowOnceBothAreReady) {
  Boot(30000);
  OpenContainer();
  // No message has been pumped since Create, so the timer tick cannot have been handled yet and
  // the loading window is all there is to see.
  EXPECT_TRUE(container.Loading().IsWindowVisible());
  EXPECT_FALSE(container.Left().IsWindow()) << "the panes wait for the 500 ms tick";
  container.UpdateWindow();
  fw_test::Shot(container).Save(L"boottime_container_loading.png");
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(container.Left().IsWindowVisible());
  EXPECT_TRUE(container.Right().IsWindowVisible());
  EXPECT_FALSE(container.NoResult().IsWindowVisible());
  RECT left = {}, right = {};
  GetWindowRect(container.Left(), &left);
  GetWindowRect(container.Right(), &right);
  // A RECT is passed as two points, which turns its screen coordinates into the container's client
  // coordinates.
  MapWindowPoints(nullptr, container, reinterpret_cast<POINT*>(&left), 2);
  MapWindowPoints(nullptr, container, reinterpret_cast<POINT*>(&right), 2);
  EXPECT_EQ(left.left, 0);
  // The right pane keeps a fixed 249 px and the left one takes the rest: 880 - 249 = 631, where
  // one ends and the other starts without a gap.
  EXPECT_EQ(left.right, 880 - 249);
  EXPECT_EQ(right.left, 880 - 249);
  EXPECT_EQ(right.right, 880);
  EXPECT_EQ(right.bottom, 520);
  // Each group adds a row of its own above its entry, so 2 x (1 + 1) = 4.
  EXPECT_EQ(container.Left().List().GetCount(), 4) << "two groups of one entry";
  container.UpdateWindow();
  fw_test::Shot(container.Left()).Save(L"boottime_container_left.png");
  fw_test::Shot(container.Right()).Save(L"boottime_container_right.png");
}

TEST_F(BoottimePageTest, BootTimeProgramOffShowsNoResultWithoutPanes) {
  WriteModuleFile(L"wbxextrainfo.ini", "[bramlet]\r\nltm=0\r\n");
  Boot(30000);
  OpenContainer();
  ASSERT_TRUE(Settled());
  EXPECT_TRUE(container.NoResult().IsWindowVisible());
  // IsWindow asks more than IsWindowVisible: with the program off the panes are not even created.
  EXPECT_FALSE(container.Left().IsWindow());
  EXPECT_FALSE(container.Right().IsWindow());
  container.NoResult().UpdateWindow();
  fw_test::Shot(container.NoResult()).Save(L"boottime_container_noresult.png");
}

TEST_F(BoottimePageTest, NothingMeasuredShowsNoResultOnceBothAreReady) {
  for (int32_t flag : {1, 0}) {
    SCOPED_TRACE(flag);
    // Without the reset the second round could be answered from what the first one cached.
    ResetBootCachesForTesting();
    Boot(0, flag);
    // Each round needs a container that has never been created, so the fixture's own stays unused
    // and TearDown skips it.
    CWndBoottime c;
    c.SetService(kernel.service);
    RECT r = {0, 0, 880, 520};
    ASSERT_TRUE(c.Create(host, r, nullptr, 0x56000000));
    ASSERT_TRUE(fw_test::PumpUntil([&] { return c.LeftReady() && c.RightReady(); }, 8000));
    EXPECT_TRUE(c.NoResult().IsWindowVisible()) << "0 ms is no result, whatever the service's flag";
    EXPECT_FALSE(c.Left().IsWindowVisible());
    EXPECT_FALSE(c.Right().IsWindowVisible());
    EXPECT_FALSE(c.Loading().IsWindowVisible());
    c.DestroyWindow();
  }
}

TEST_F(BoottimePageTest, WithoutAServiceTheContainerIsNotMade) {
  Boot(30000);
  // SetService is left out as well, so the container has neither a service of its own nor a plugin
  // to get one from.
  g_pfnWbxPlugin = nullptr;
  RECT r = {0, 0, 880, 520};
  EXPECT_EQ(container.Create(host, r, nullptr, 0x56000000), nullptr) << "its creation fails instead of ending itself";
  EXPECT_FALSE(container.IsWindow());
}

TEST_F(BoottimePageTest, PageTabsFollowTheHistoryAndTheBootTime) {
  // The second tab needs both a history and a measured boot time: taking away either one, as the
  // last two cases do, leaves a single tab.
  struct Case {
    BOOL (*history)();
    uint32_t ms;
    size_t tabs;
  } cases[] = {{HistoryYes, 30000, 2}, {HistoryNo, 30000, 1}, {HistoryYes, 0, 1}};
  for (const Case& c : cases) {
    ResetBootCachesForTesting();
    Boot(c.ms);
    auto history = OverrideHook(BootHistoryQueryForTesting(), c.history);
    // The catcher must exist before the page, because creating the page already selects tab 0 and
    // writes a line.
    velox_test::StatLinesCatcher stats;
    CPageZorbBoottime page;
    RECT r = {0, 0, 0, 0};
    ASSERT_TRUE(page.CreateChild(host, r));
    EXPECT_EQ(page.Tabs().Tabs().size(), c.tabs) << c.ms;
    EXPECT_EQ(page.Tabs().Selected(), 0);
    EXPECT_EQ(stats.Written(), (std::vector<std::wstring>{L"<boottime=open_tab>"})) << "the first selection";
    page.DestroyWindow();
  }
}

TEST_F(BoottimePageTest, HistoryTabMakesOneChartAndZeroSizeMovesNothing) {
  Boot(30000);
  auto history = OverrideHook(BootHistoryQueryForTesting(), HistoryYes);
  velox_test::StatLinesCatcher stats;
  CPageZorbBoottime page;
  RECT empty = {0, 0, 0, 0};
  ASSERT_TRUE(page.CreateChild(host, empty));
  page.MoveWindow(0, 0, 880, 520);
  ASSERT_TRUE(page.Container().IsWindow());
  RECT c = {};
  GetWindowRect(page.Container(), &c);
  MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&c), 2);
  // The tab strip takes the top 36 px, so the container gets the remaining 484 of 520 and the full
  // width.
  EXPECT_EQ(c.top, 36);
  EXPECT_EQ(c.bottom, 520);
  EXPECT_EQ(c.right, 880);

  // Going to the chart twice shows that it is kept while hidden: a second creation would make the
  // count 2.
  page.Tabs().SelectTab(1);
  page.Tabs().SelectTab(0);
  page.Tabs().SelectTab(1);
  EXPECT_EQ(page.ChartCreations(), 1);
  EXPECT_TRUE(page.Chart().IsWindowVisible());
  EXPECT_FALSE(page.Container().IsWindowVisible());
  const std::wstring result = L"<boottime=open_tab>", chart = L"<speedchart=open_tab>";
  EXPECT_EQ(stats.Written(), (std::vector<std::wstring>{result, chart, result, chart})) << "one line per selection";
  page.Tabs().SelectTab(0);
  EXPECT_FALSE(page.Chart().IsWindowVisible());
  EXPECT_TRUE(page.Container().IsWindowVisible());

  // Only the width is zero here; a layout that ran anyway would shrink the container from 880 to
  // 0.
  page.MoveWindow(0, 0, 0, 520);
  RECT after = {};
  GetWindowRect(page.Container(), &after);
  MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&after), 2);
  EXPECT_EQ(after.right - after.left, 880) << "a zero width leaves the children";
  page.DestroyWindow();
}

}  // namespace
