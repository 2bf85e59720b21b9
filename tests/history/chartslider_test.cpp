// The chart's slider and paging over a real boot database: the store opens
// only under the boot-time program's name, so the cases run in a copy of
// this executable placed in a fixture suite as "VantalBramlet.exe" beside
// the stand-in kernel; the parent case lays the suite out and checks the
// copy's exit code. Real pointer input; screenshots land in the test's
// working folder.
#include <windows.h>

#include <gdiplus.h>
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "boottime/boottick.h"
#include "history/bootrecordstore.h"
#include "history/speedchart.h"
#include "module/suite/kernel.h"
#include "module/suite/suite.h"
#include "module/system/regmsg.h"
#include "tests/common/boot_keys.h"
#include "tests/common/suite_layout.h"
#include "tests/common/weave_suite.h"
#include "tests/history/chart_service.h"
#include "tests/ui/framework/framework_harness.h"
#include "ui/framework/skintable.h"

namespace {

using fw_test::PumpUntil;

// Decides which half of the program a process runs. Where InCopy() is false, the fixtures skip
// their cases and only the ChartSlider case does work; where it is true, that case skips and
// SuiteEnvironment publishes the fixed clock, the services and the proxy's exports. A case in the
// copy first calls Fill, which empties and refills the one database they share, then Open, which
// loads the chart from it; the reverse order would show the previous case's boots.
constexpr velox_test::FixtureSuite kSuite(L"VELOX_CHARTSLIDER_SUITE");

const int64_t kDay = 86400;
// 2014-03-05 00:00 UTC; "now" is noon sixty days later.
const int64_t kBase = 1394006400;
const int64_t kNow = kBase + 60 * kDay + 12 * 3600;
// Frozen at kNow, so "days ago" in Fill and in the store and chart that read this clock mean the
// same days on whatever date the test runs.
int64_t Clock() { return kNow; }
// Published as the driver query in SetUp; it answers 1 for whatever id it is asked about.
uint32_t Vouch(DWORD) { return 1; }
IStartOptimize2* Service() { return new chart_test::Service({}); }

std::string Key(int64_t t) { return velox_test::BootKeyAt(t); }
int32_t Midnight(int64_t t) { return velox_test::DayKeyAt(t); }

// New-item names given to every boot that Fill stores.
std::string g_newborn;

// The database with one boot at 08:00 local time of each given day before
// "now" (days ago), plus a second one at 20:00 on every third day.
void Fill(const std::vector<int>& daysAgo) {
  // The path is taken first, then a store is constructed and destroyed at once, so the database
  // and its table exist before the raw SQL below opens the same file.
  std::string db = GetBootRecordDbPath();
  { BootRecordStore creating; }
  // The rows go in through the kernel's SQL object, not through the store, which lets a case
  // choose each boot's time freely. The object is released by hand at the end.
  auto* sql = reinterpret_cast<IWbxSqlDatabase*>(CreateKernelObject(kWbxSqlDatabase));
  ASSERT_NE(nullptr, sql);
  uint32_t h = 0;
  sql->Open(db.c_str(), &h);
  // One transaction covers the delete and all inserts, so the old rows are replaced as a whole.
  sql->Exec(h, "begin", nullptr, nullptr, nullptr);
  sql->Exec(h, "delete from BootRecord", nullptr, nullptr, nullptr);
  for (int ago : daysAgo) {
    // Subtracting whole days from noon-side "now" is then rounded to that day's local midnight
    // key, from which the boot hours are counted.
    int64_t day = Midnight(kNow - ago * kDay);
    std::vector<int64_t> times = {day + 8 * 3600};
    // Makes some days hold two boots: DaysAgo(5, 1) gives six rows, as only day 3 divides by 3,
    // while Fill({2}) gives exactly one. The counts expected in the deletion cases rest on this.
    if (ago % 3 == 0) times.push_back(day + 20 * 3600);
    for (int64_t t : times) {
      // A boot duration derived from the time, so rows differ yet repeat from run to run: the
      // remainder is 0 to 96, which gives 20000 to 116000 ms.
      uint32_t ms = 20000 + static_cast<uint32_t>((t / 60) % 97) * 1000;
      std::string insert =
          "insert into BootRecord(dkey, bootkey, newborn, btime, rmflag, powerspeedflag, leakfixflag, "
          "reinstallflag)values('" +
          std::to_string(Midnight(t)) + "', '" + Key(t) + "', '" + g_newborn + "', '" +
          std::to_string(int32_t(ms ^ kBootTickKey)) + "', '0', '0', '0', '0')";
      sql->Exec(h, insert.c_str(), nullptr, nullptr, nullptr);
    }
  }
  sql->Exec(h, "commit", nullptr, nullptr, nullptr);
  sql->Close(h);
  ReleaseKernelObject(reinterpret_cast<IWbxPlugin*>(sql));
}

// Counts down and includes both ends, so the oldest day comes first: DaysAgo(5, 1) is 5, 4, 3, 2,
// 1. It is empty when `from` is below `to`.
std::vector<int> DaysAgo(int from, int to) {
  std::vector<int> out;
  for (int d = from; d >= to; --d) out.push_back(d);
  return out;
}

// The window as the screen shows it, saved as a PNG.
bool SaveScreen(HWND window, const wchar_t* name) {
  // RDW_UPDATENOW paints the window and its children before the call returns; without it the
  // capture could hold a state from before the last change.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  return fw_test::SaveScreenOf(window, name);
}

typedef void(__stdcall* SetAnswerFn)(LONG);
typedef int(__stdcall* LastCallFn)(wchar_t*, int);
typedef LONG(__stdcall* CallCountFn)();
SetAnswerFn g_setAnswer = nullptr;
LastCallFn g_lastCall = nullptr;
CallCountFn g_callCount = nullptr;

// Gives an empty string when the proxy was not loaded, because the buffer starts zeroed and the
// call is then left out.
std::wstring LastProxyCall() {
  wchar_t buffer[512] = {};
  if (g_lastCall) g_lastCall(buffer, 512);
  return buffer;
}

class SuiteEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    Gdiplus::GdiplusStartupInput in;
    Gdiplus::GdiplusStartup(&m_token, &in, nullptr);
    // GDI+ is started in both processes, since TearDown shuts it down in both; everything after
    // this line is for the copy alone.
    if (!kSuite.InCopy()) return;
    DriverQueryForTesting().Publish(&Vouch);
    // For the whole run of this process.
    BootStoreClockForTesting().Publish(&Clock);
    ChartClockForTesting().Publish(&Clock);
    ChartServiceSourceForTesting().Publish(&Service);
    // Held in a member because the raw pointer from c_str() is published on the next line and has
    // to stay valid after SetUp returns.
    m_absent = velox_test::BinFolder() + L"\\absent.ini";
    BootStoreSettingsPathForTesting().Publish(m_absent.c_str());
    BindPluginKernel();
    // The loaded stand-in proxy answers the delete question as scripted.
    HMODULE proxy = LoadLibraryW((velox_test::BinFolder() + L"\\WeaveUIProxy.dll").c_str());
    if (proxy) {
      g_setAnswer = reinterpret_cast<SetAnswerFn>(GetProcAddress(proxy, "SandboxProxySetAnswer"));
      g_lastCall = reinterpret_cast<LastCallFn>(GetProcAddress(proxy, "SandboxProxyLastCall"));
      g_callCount = reinterpret_cast<CallCountFn>(GetProcAddress(proxy, "SandboxProxyCallCount"));
    }
  }
  void TearDown() override {
    // Only the copy has a database of its own to remove. This runs once after the last case;
    // between cases it is Fill that clears the rows.
    if (kSuite.InCopy()) DeleteFileA(GetBootRecordDbPath().c_str());
    Gdiplus::GdiplusShutdown(m_token);
  }

 private:
  ULONG_PTR m_token = 0;
  std::wstring m_absent;
};

// The chart's host over a visible window, loaded from the store and shown.
class SliderCase : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kSuite.InCopy()) GTEST_SKIP() << "runs in the fixture suite";
    // An empty path means the store did not accept this executable's name, in which case each
    // later expectation would fail for a reason far from the cause.
    ASSERT_FALSE(GetBootRecordDbPath().empty()) << "not run as the boot-time program";
  }
  void TearDown() override {
    // The chart host is a child of `host`, so it goes first. The handle checks cover skipped
    // cases, which never opened a window, and the case that destroys both windows itself.
    if (chartHost.m_hWnd) chartHost.DestroyWindow();
    if (host.m_hWnd) host.DestroyWindow();
  }
  // Needs Fill to have run. It creates the visible host, fits the chart host to its client area,
  // lays out the children, and then sends the loaded message. Sending, not posting, means the
  // handler has returned before OnSize runs on the result.
  void Open() {
    ASSERT_TRUE(host.Open(20, 150, 900, 465));
    RECT client;
    GetClientRect(host, &client);
    ASSERT_TRUE(chartHost.Create(host, client, nullptr, WS_CHILD | WS_VISIBLE));
    chartHost.LayoutChildren();
    ::SendMessageW(chartHost, GetChartLoadingOkMsg(), 0, 0);
    chart().OnSize();
    UpdateWindow(host);
  }
  CSpeedChart& chart() { return chartHost.m_chart; }
  // Slider and dot rectangles are in the chart's client coordinates, while MovePointer takes
  // screen coordinates, so real pointer moves in these cases go through here.
  POINT Screen(POINT client) {
    ClientToScreen(chart(), &client);
    return client;
  }
  fw_test::CTestHost host;
  CWndSpeedChart chartHost;
};

TEST_F(SliderCase, OneDayPutsEverySlotAtTheEnd) {
  Fill({2});
  Open();
  ASSERT_EQ(1u, chart().Slider().allDayKeys.size());
  int x = 0;
  ASSERT_TRUE(chart().Slider().SlotX(chart().Slider().allDayKeys[0], &x));
  // 748 is the right end of the track: the last day sits there, and with one day the first is also
  // the last.
  EXPECT_EQ(748, x);
  // The probes include 100, left of the first slot position, and 800, right of the last one; both
  // still resolve to slot 0 instead of an invalid index.
  for (int probe : {100, 153, 400, 748, 800}) EXPECT_EQ(0, chart().Slider().SlotFromX(probe)) << probe;
  EXPECT_TRUE(chart().Slider().NextButton().IsDisabled());
  EXPECT_TRUE(chart().Slider().PreviousButton().IsDisabled());
  EXPECT_TRUE(chart().Slider().Thumb().IsDisabled()) << "nothing outside the shown days";
}

TEST_F(SliderCase, FiveDaysAndTheirSlots) {
  Fill({9, 7, 5, 3, 1});
  Open();
  ASSERT_EQ(5u, chart().Slider().allDayKeys.size());
  std::vector<int> xs;
  for (int32_t day : chart().Slider().allDayKeys) {
    int x = 0;
    ASSERT_TRUE(chart().Slider().SlotX(day, &x));
    xs.push_back(x);
  }
  // The track runs from 153 to 748, 595 pixels, so five days are 595 / 5 = 119 apart: 153, 272,
  // 391, 510. The last day would fall on 629 by that step but is pinned to the end, 748.
  EXPECT_EQ((std::vector<int>{153, 272, 391, 510, 748}), xs);
}

// A real drag: the date tip follows the thumb, the release shows the page of
// the day under it.
TEST_F(SliderCase, DragSelectsTheDayUnderTheThumb) {
  Fill(DaysAgo(40, 1));
  Open();
  ASSERT_EQ(40u, chart().Slider().allDayKeys.size());
  ASSERT_TRUE(chart().Slider().NextButton().IsDisabled()) << "the latest page: nothing after it";
  ASSERT_FALSE(chart().Slider().PreviousButton().IsDisabled());
  ASSERT_FALSE(chart().Slider().Thumb().IsDisabled());
  // Read after Open, when the layout has given the thumb its rectangle; the thumb then stands at
  // the right end.
  POINT onThumb = fw_test::CentreOf(chart().Slider().Thumb().m_rect);
  ASSERT_TRUE(fw_test::MovePointer(Screen(onThumb)));
  fw_test::SendButton(true);
  // The press arrives as real input through the message queue, so the drag state appears only once
  // messages are pumped.
  ASSERT_TRUE(PumpUntil([&] { return chart().Slider().IsDragging(); }, 3000));
  // Three pixels past slot 10, so the case also shows that a position between two slots selects
  // the slot to its left.
  const int target = chart().Slider().SlotXOf(10) + 3;
  // Walks left in steps of 40 like a hand would, and relies on the target lying left of the thumb.
  // It stops short of the target, which leaves the last two moves to be made exactly.
  for (int x = onThumb.x; x > target; x -= 40) ASSERT_TRUE(fw_test::MovePointer(Screen({x, onThumb.y})));
  ASSERT_TRUE(fw_test::MovePointer(Screen({target - 1, onThumb.y})));
  // The thumb has to be seen at target - 1 before the next move is made; otherwise the two moves
  // could merge into one and the tip would not be shown again.
  ASSERT_TRUE(PumpUntil([&] { return chart().Slider().thumbX == target - 1; }, 3000));
  // A move over the thumb where it now rests shows the date tip again.
  ASSERT_TRUE(fw_test::MovePointer(Screen({target, onThumb.y})));
  ASSERT_TRUE(PumpUntil([&] { return chart().Slider().thumbX == target; }, 3000));
  EXPECT_EQ(chart().Slider().allDayKeys[10], chart().SelectedDay());
  ASSERT_TRUE(chart().Slider().DateTip());
  ASSERT_TRUE(PumpUntil([&] { return chart().Slider().DateTip()->IsVisible(); }, 3000));
  // The tip starts 45 pixels left of the thumb's position.
  EXPECT_EQ(target - 45, chart().Slider().DateTip()->m_rect.left);
  SaveScreen(chart(), L"chartslider_drag.png");
  fw_test::SendButton(false);
  ASSERT_TRUE(PumpUntil([&] { return !chart().Slider().IsDragging(); }, 3000));
  // The page is checked only after the release, because ending the drag is what loads it.
  EXPECT_EQ(1u, chart().Days().count(chart().Slider().allDayKeys[10])) << "the page of the day under the thumb";
  EXPECT_FALSE(chart().Slider().NextButton().IsDisabled()) << "later days lie after this page";
}

// Leaving the chart while dragging ends the drag like a release: upwards, or
// left of x 143, or right of x 758.
TEST_F(SliderCase, LeavingTheClientEndsTheDrag) {
  Fill(DaysAgo(20, 1));
  Open();
  struct {
    int dragTo;
    // One exit for each border: above the client at y -30, left of 143 at x 100, and right of 758
    // at x 800. The two side limits lie 10 pixels outside the track's 153 and 748.
    POINT exit;
  } cases[] = {{400, {400, -30}}, {300, {100, 430}}, {500, {800, 430}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exit.x);
    // Computed anew in each round, as the previous one left the thumb at its own dragTo.
    POINT onThumb = fw_test::CentreOf(chart().Slider().Thumb().m_rect);
    ASSERT_TRUE(fw_test::MovePointer(Screen(onThumb)));
    fw_test::SendButton(true);
    ASSERT_TRUE(PumpUntil([&] { return chart().Slider().IsDragging(); }, 3000));
    ASSERT_TRUE(fw_test::MovePointer(Screen({c.dragTo, onThumb.y})));
    ASSERT_TRUE(PumpUntil([&] { return chart().Slider().thumbX == c.dragTo; }, 3000));
    // Taken while the drag still runs, so the page that follows can be compared with the day the
    // thumb stood on.
    const int32_t day = chart().SelectedDay();
    ASSERT_TRUE(fw_test::MovePointer(Screen(c.exit)));
    ASSERT_TRUE(PumpUntil([&] { return !chart().Slider().IsDragging(); }, 3000));
    // The button is let go only after leaving has ended the drag, which proves the release did not
    // cause it. It also leaves the button up for the next round.
    fw_test::SendButton(false);
    EXPECT_EQ(c.dragTo, chart().Slider().thumbX) << "the thumb stays where the drag left it";
    EXPECT_EQ(1u, chart().Days().count(day)) << "the page of the slot under the thumb";
  }
}

// Before its first placement the thumb stands at the end of the track:
// ending a move or reloading there shows the latest page, not the oldest.
TEST_F(SliderCase, BeforeTheFirstPlacementTheThumbIsAtTheEnd) {
  Fill(DaysAgo(40, 1));
  Open();
  // -1 marks a thumb that has not been placed yet; it must be read as the end of the track, not as
  // a position left of slot 0.
  ASSERT_EQ(-1, chart().Slider().thumbX);
  const int32_t oldest = chart().Slider().allDayKeys.front(), latest = chart().Slider().allDayKeys.back();
  ASSERT_EQ(1u, chart().Days().count(latest));
  struct {
    const char* what;
    void (*run)(CSpeedChart&);
  } cases[] = {
      {"the end of a move", [](CSpeedChart& c) { c.Slider().EndSliderMove(); }},
      {"a reload at the thumb", [](CSpeedChart& c) { c.Slider().ReloadPageAtThumb(); }},
  };
  for (const auto& c : cases) {
    // Moves to the oldest page first. With the latest page still showing, a call that did nothing
    // would pass.
    chart().ShowPage(0);
    ASSERT_EQ(1u, chart().Days().count(oldest));
    // Put back by hand in each round, since the call under test in the round before may have
    // placed the thumb.
    chart().Slider().thumbX = -1;
    c.run(chart());
    EXPECT_EQ(1u, chart().Days().count(latest)) << c.what;
    EXPECT_EQ(0u, chart().Days().count(oldest)) << c.what;
  }
}

TEST_F(SliderCase, PreviousReachesTheFirstDayAndNextReturns) {
  Fill(DaysAgo(11, 1));
  Open();
  ASSERT_EQ(11u, chart().Slider().allDayKeys.size());
  const int32_t first = chart().Slider().allDayKeys.front();
  ASSERT_EQ(0u, chart().Days().count(first)) << "the first page holds the latest days";
  ::SendMessageW(chart(), WM_COMMAND, 16004, 0);
  // The target is known as soon as the command returns, before the animation has moved the thumb
  // there.
  EXPECT_EQ(153, chart().Slider().SlideTarget()) << "the earlier days reach the first: slot 0";
  // The slide advances only while messages are pumped, so the final position and page are checked
  // after it has stopped.
  ASSERT_TRUE(PumpUntil([&] { return !chart().Slider().IsSliding(); }, 5000));
  EXPECT_EQ(153, chart().Slider().thumbX);
  EXPECT_EQ(first, chart().SelectedDay());
  EXPECT_EQ(1u, chart().Days().count(first));
  EXPECT_TRUE(chart().Slider().PreviousButton().IsDisabled());
  EXPECT_FALSE(chart().Slider().NextButton().IsDisabled());
  SaveScreen(chart(), L"chartslider_after_slide.png");
  ::SendMessageW(chart(), WM_COMMAND, 16003, 0);
  ASSERT_TRUE(PumpUntil([&] { return !chart().Slider().IsSliding(); }, 5000));
  EXPECT_EQ(748, chart().Slider().thumbX);
  EXPECT_TRUE(chart().Slider().NextButton().IsDisabled()) << "nothing after the last day";
}

// The statements the stand-in kernel ran since its journal was last cleared.
std::string SqlJournal() {
  auto journal = reinterpret_cast<int(__stdcall*)(char*, int)>(
      g_hWbxKernelModule ? GetProcAddress(g_hWbxKernelModule, "SandboxSqlJournal") : nullptr);
  if (!journal) return "<no journal>";
  std::string text(size_t(journal(nullptr, 0)) + 1, '\0');
  text.resize(size_t(journal(&text[0], int(text.size()))));
  return text;
}

// Does nothing when the kernel or the export is absent; SqlJournal then returns its marker text.
void ClearSqlJournal() {
  auto clear = reinterpret_cast<void(__stdcall*)()>(
      g_hWbxKernelModule ? GetProcAddress(g_hWbxKernelModule, "SandboxSqlClearJournal") : nullptr);
  if (clear) clear();
}

// Continues one character after each hit, so overlapping hits count too: "aa" occurs twice in
// "aaa".
size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A slide that lands outside the shown page, and the end of a drag, build
// the page they land on once (one page query) and ask no statement twice
// from then on; the buttons are those of the landing page.
TEST_F(SliderCase, LandingOnAnotherPageBuildsItOnceAndAsksNothingTwice) {
  struct Case {
    const char* name;
    std::function<void(CSpeedChart&)> run;
  } cases[] = {
      {"a slide to the earlier page",
       [](CSpeedChart& c) {
         ::SendMessageW(c, WM_COMMAND, 16004, 0);
         // Checks that a slide really began; a command that jumped straight to the page would
         // otherwise pass the wait below at once.
         ASSERT_TRUE(c.Slider().IsSliding());
         ASSERT_TRUE(PumpUntil([&] { return !c.Slider().IsSliding(); }, 5000));
       }},
      {"the end of a drag",
       [](CSpeedChart& c) {
         // Stands in for pointer input: the thumb is placed on slot 20, one move starts the drag,
         // and EndSliderMove finishes it, all without pumping messages.
         c.Slider().thumbX = c.Slider().SlotXOf(20);
         c.Slider().OnSliderMove(0);
         ASSERT_TRUE(c.Slider().IsDragging());
         c.Slider().EndSliderMove();
       }},
  };
  Fill(DaysAgo(40, 1));
  Open();
  for (const Case& c : cases) {
    // Both rounds start from the latest page, and the journal is cleared only after it is shown,
    // so the queries for this starting page are not counted.
    chart().ShowPage(static_cast<int>(chart().Slider().allDayKeys.size()) - 1);
    ClearSqlJournal();
    c.run(chart());
    std::string journal = SqlJournal();
    // The page query, by the table's order or the day index's.
    const std::string page = "rowid desc limit 40";
    EXPECT_EQ(1u, Occurrences(journal, page)) << c.name << "\n" << journal;
    std::set<std::string> asked;
    size_t from = journal.find(page);
    // Steps back to the start of the line that holds the page query, so that statement itself is
    // among those checked for repeats. When it is on the first line there is no newline before it,
    // and the text is taken from 0.
    from = journal.rfind('\n', from);
    std::istringstream lines(journal.substr(from == std::string::npos ? 0 : from));
    for (std::string line; std::getline(lines, line);) {
      // A prefix test, since rfind from position 0 can match only there. It passes over the empty
      // first line, which comes from starting at a newline, and statements other than selects.
      if (line.rfind("exec select", 0) == 0) {
        // insert reports false for a line already in the set, so a select repeated word for word
        // fails here and is printed.
        EXPECT_TRUE(asked.insert(line).second) << c.name << ": " << line;
      }
    }
    // Both landing pages lie in the middle of the forty days, with days before and after them, so
    // nothing may be greyed.
    EXPECT_FALSE(chart().Slider().PreviousButton().IsDisabled()) << c.name;
    EXPECT_FALSE(chart().Slider().NextButton().IsDisabled()) << c.name;
    EXPECT_FALSE(chart().Slider().Thumb().IsDisabled()) << c.name;
  }
}

TEST_F(SliderCase, WeekTipsAndTrackHover) {
  Fill(DaysAgo(15, 1));
  Open();
  ASSERT_TRUE(chart().Slider().WeekTip());
  struct {
    // Sent as the message's WPARAM: 1 is the hover over the previous button and 0 over the next
    // one. The same tip object serves both and changes its image and left edge.
    WPARAM previous;
    UINT image;
    int x;
    const wchar_t* shot;
  } cases[] = {{1, 34426, 93, L"chartslider_week_previous.png"}, {0, 34439, 762, L"chartslider_week_next.png"}};
  for (const auto& c : cases) {
    ::SendMessageW(chart(), GetSliderbuttonHoveMsg(), c.previous, 0);
    EXPECT_TRUE(chart().Slider().WeekTip()->IsVisible());
    EXPECT_EQ(GetSkin(c.image), chart().Slider().WeekTip()->image);
    EXPECT_EQ(c.x, chart().Slider().WeekTip()->m_rect.left);
    EXPECT_EQ(406, chart().Slider().WeekTip()->m_rect.top);
    SaveScreen(chart(), c.shot);
    ::SendMessageW(chart(), GetSliderbuttonLeaveMsg(), 0, 0);
    EXPECT_FALSE(chart().Slider().WeekTip()->IsVisible());
  }
  // Resting over the track names the day under the pointer.
  POINT onTrack = {chart().Slider().SlotXOf(4) + 2, chart().Slider().Track().m_rect.top + 5};
  ASSERT_TRUE(fw_test::MovePointer(Screen(onTrack)));
  // Tests the pointer before using it, as the date tip may not exist until the first hover.
  ASSERT_TRUE(PumpUntil([&] { return chart().Slider().DateTip() && chart().Slider().DateTip()->IsVisible(); }, 3000));
  int y = 0, m = 0, d = 0;
  ChartLocalDate(chart().Slider().allDayKeys[4], &y, &m, &d);
  wchar_t text[32];
  // Year, then month and day padded to two digits, so 7 April 2014 reads 2014/04/07.
  wsprintfW(text, L"%d/%02d/%02d", y, m, d);
  EXPECT_STREQ(text, chart().Slider().DateTip()->text.GetString());
  // y 100 is far above the track, so this move leaves it and the tip has to hide.
  ASSERT_TRUE(fw_test::MovePointer(Screen({onTrack.x, 100})));
  ASSERT_TRUE(PumpUntil([&] { return !chart().Slider().DateTip()->IsVisible(); }, 3000));
}

// --- over the stand-in kernel's startup service ------------------------------------

// The service's first loaded notice: the two lists are taken from its owners,
// related entries and auxiliary kinds and written beside the module, the
// boots' new items are matched and filtered, and the host is told.
TEST_F(SliderCase, TheStandInServiceFillsTheListsAndTheFilter) {
  std::wstring ini = velox_test::BinFolder() + L"\\wbxextrainfo.ini";
  // A file left by an earlier run would satisfy the checks below even if nothing were written now.
  DeleteFileW(ini.c_str());
  // Two names of one owner, one name for the ignore list and one that belongs to neither. It is
  // cleared right after Fill so that later cases store boots without new items.
  g_newborn = "pixelforgetray,pixelforgeupdater,brokenrecord,other.exe";
  Fill({3, 2});
  g_newborn.clear();
  {
    // Replaces the published source with none until the end of this block, so Open runs with the
    // kernel's own service. Later cases get the published source back.
    auto kernelService = OverrideHook(ChartServiceSourceForTesting(), nullptr);
    Open();
  }
  // The notice arrives through the message loop after Open has returned, so the lists are waited
  // for before they are read.
  ASSERT_TRUE(PumpUntil([&] { return chart().ReadItemLists(); }, 5000)) << "no loaded notice";
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(chart()) != FALSE; }, 3000));
  EXPECT_EQ(L"PixelForge", std::wstring(chart().entryGroups[L"pixelforgetray"].GetString()));
  EXPECT_EQ(L"PixelForge", std::wstring(chart().entryGroups[L"pixelforgeupdatetask"].GetString()))
      << "a related entry of the owner";
  EXPECT_EQ(L"CloudSync", std::wstring(chart().entryGroups[L"cloudsyncupdatesvc"].GetString()));
  EXPECT_EQ(1u, chart().ignoredNames.count(L"brokenrecord"));
  EXPECT_EQ(0u, chart().ignoredNames.count(L"stalerecord")) << "kind 8 stays off the ignore list";
  ASSERT_FALSE(chart().Boots().empty());
  // Four names were stored and two remain: brokenrecord is on the ignore list, and of the two
  // pixelforge names only pixelforgetray stands for the owner. `matched` keeps three entries, so
  // it is not the same set as the filtered one.
  EXPECT_EQ((std::set<CString>{L"other.exe", L"pixelforgetray"}), chart().Boots().begin()->second.newItems);
  EXPECT_EQ(3u, chart().Boots().begin()->second.matched.size());
  wchar_t items[1024] = {};
  GetPrivateProfileStringW(L"IGNORE_QUERYKEY", L"items", L"", items, 1024, ini.c_str());
  EXPECT_NE(nullptr, wcsstr(items, L"pixelforgetray,PixelForge"));
  // The length is written in characters, not bytes, and has to match the text as read back.
  EXPECT_EQ(static_cast<UINT>(wcslen(items)),
            GetPrivateProfileIntW(L"IGNORE_QUERYKEY", L"items_length", 0, ini.c_str()));
  GetPrivateProfileStringW(L"IGNORE", L"items", L"", items, 1024, ini.c_str());
  EXPECT_NE(nullptr, wcsstr(items, L"brokenrecord"));
  DeleteFileW(ini.c_str());
}

// --- deleting boots -----------------------------------------------------------

class DeleteCase : public SliderCase {
 protected:
  void SetUp() override {
    SliderCase::SetUp();
    // A skip inside the base SetUp returns only from that function. Without this check the parent
    // process, which has no proxy loaded, would fail the assertion below instead of skipping.
    if (IsSkipped()) return;
    ASSERT_TRUE(g_setAnswer && g_lastCall && g_callCount) << "no stand-in proxy";
    // Set again for each case, because some cases script 0 and the proxy keeps its answer between
    // cases.
    g_setAnswer(IDOK);
  }
  // A real click on the dot of boot `index`.
  void ClickDot(size_t index) {
    ASSERT_LT(index, chart().Dots().size());
    CChartItem* dot = chart().Dots()[index];
    const LONG before = g_callCount();
    ASSERT_TRUE(fw_test::MovePointer(Screen(fw_test::CentreOf(dot->m_rect))));
    fw_test::SendButton(true);
    fw_test::SendButton(false);
    ASSERT_TRUE(PumpUntil([&] { return !dot->alive; }, 3000));
    EXPECT_EQ(before + 1, g_callCount());
  }
  // Reads through a store of its own, so it tells what is in the database and not what the chart
  // has cached. Boots marked removed are expected to be missing from the result.
  std::vector<std::string> LiveKeys() {
    BootRecordStore store;
    std::vector<BootRecord> records;
    store.QueryDaysFrom(0, records);
    std::vector<std::string> keys;
    for (const BootRecord& r : records) keys.push_back(r.bootkey);
    return keys;
  }
};

TEST_F(DeleteCase, DeletingThePagesNewestBootReloadsAtTheNewestLiveDay) {
  Fill(DaysAgo(5, 1));
  Open();
  ASSERT_EQ(5u, chart().Slider().allDayKeys.size());
  const int32_t newestDay = chart().Slider().allDayKeys.back();
  const size_t newest = chart().Dots().size() - 1;
  ASSERT_EQ(newestDay, chart().Dots()[newest]->dayKey);
  // Built from the same steps as in Fill, 08:00 on the day before "now". One day ago has a single
  // boot, so deleting it empties the day.
  const std::string key = Key(Midnight(kNow - kDay) + 8 * 3600);
  ::SendMessageW(chart(), WM_COMMAND, 16001, 0);
  ClickDot(newest);
  wchar_t owner[32];
  swprintf(owner, 32, L"owner=%p ", static_cast<void*>(GetAncestor(chart(), GA_ROOT)));
  // Position 0 means the recorded call begins with this owner; being found elsewhere would not do.
  EXPECT_EQ(0u, LastProxyCall().find(owner)) << "the question is owned by the chart's top-level window";
  EXPECT_EQ(1u, chart().ErasedRecords().size());
  std::vector<std::string> live = LiveKeys();
  EXPECT_EQ(live.end(), std::find(live.begin(), live.end(), key)) << "marked removed in the store";
  // Five days hold six boots, as the third day ago has two, so five are left after one deletion.
  EXPECT_EQ(5u, live.size());
  SaveScreen(chart(), L"chart_delete_clicked.png");
  ::SendMessageW(chart(), WM_COMMAND, 16002, 0);
  // Checked after command 16002 has ended delete mode, which is when the page is reloaded.
  EXPECT_EQ(4u, chart().Slider().allDayKeys.size()) << "the emptied day left the slider";
  EXPECT_EQ(chart().Slider().allDayKeys.end(),
            std::find(chart().Slider().allDayKeys.begin(), chart().Slider().allDayKeys.end(), newestDay));
  for (const auto& boot : chart().Boots()) EXPECT_NE(newestDay, boot.second.record.dayKey) << "reloaded without it";
  EXPECT_EQ(5u, chart().RecordCount());
  EXPECT_NE(std::wstring::npos, chart().deleteLink.Text().find(L"button:16001"));
  EXPECT_FALSE(chart().deleteLink.IsDisabled());
  SaveScreen(chart(), L"chart_after_deletion.png");
}

// The delete question open on this thread, if any.
BOOL CALLBACK FindQuestion(HWND window, LPARAM found) {
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  if (wcscmp(name, L"#32770") != 0 || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}
// Null when no dialog is open, which the waits below use to tell that a question has closed.
HWND OpenQuestion() {
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindQuestion, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Answers a real question OK from a thread timer, which the question's modal
// loop dispatches: `underQuestion` runs once when the question is first seen,
// and the answer waits for `ready`.
struct Answering {
  std::function<void()> underQuestion;
  std::function<bool()> ready;
  bool seen = false, answered = false;
};
Answering* g_answering = nullptr;
// Runs about every 10 ms and returns early until a question is visible. It may run many times for
// one question, so `seen` and `answered` limit the callback and the answer to one each.
void CALLBACK AnswerTick(HWND, UINT, UINT_PTR, DWORD) {
  Answering* a = g_answering;
  if (!a || a->answered) return;
  HWND question = OpenQuestion();
  if (!question) return;
  if (!a->seen) {
    // Set before the callback, so a tick dispatched while the callback is running cannot start it
    // a second time.
    a->seen = true;
    if (a->underQuestion) a->underQuestion();
  }
  if (a->ready && !a->ready()) return;
  a->answered = true;
  // Posted, so the dialog handles the OK in its own loop after this timer procedure has returned,
  // not from inside it.
  PostMessageW(question, WM_COMMAND, IDOK, 0);
}
struct AnsweringScope {
  // The comma sets g_answering before the timer exists, so no tick can see an old value. With a
  // null window SetTimer returns a new id, which KillTimer needs.
  explicit AnsweringScope(Answering* a) : timer((g_answering = a, SetTimer(nullptr, 0, 10, AnswerTick))) {}
  ~AnsweringScope() {
    KillTimer(nullptr, timer);
    // KillTimer does not take back a timer message already in the queue; a late tick finds null
    // here and returns, instead of using an Answering that has gone.
    g_answering = nullptr;
  }
  UINT_PTR timer;
};

// Counts a dot only if it is in delete mode and also draws the matching image, so a flag set
// without the new picture does not count. Cases compare the result with the number of dots.
size_t MarkedDots(CSpeedChart& chart) {
  size_t n = 0;
  for (CChartItem* dot : chart.Dots()) n += dot->deleteMode && dot->CurrentImage() == GetSkin(34388);
  return n;
}

// Delete mode entered while a slide runs: the slide lands first, so delete
// mode holds the page it went to, every dot marked.
TEST_F(DeleteCase, DeleteModeDuringASlideMarksThePageTheSlideWentTo) {
  Fill(DaysAgo(11, 1));
  Open();
  const int32_t first = chart().Slider().allDayKeys.front();
  ::SendMessageW(chart(), WM_COMMAND, 16004, 0);
  // No messages are pumped between the two commands, so the slide is certainly unfinished when
  // delete mode is entered.
  ASSERT_TRUE(chart().Slider().IsSliding());
  ::SendMessageW(chart(), WM_COMMAND, 16001, 0);
  EXPECT_FALSE(chart().Slider().IsSliding()) << "the slide ended with delete mode";
  EXPECT_EQ(1u, chart().Days().count(first)) << "on the page it went to";
  // Whatever was still to come of a slide has come.
  ASSERT_TRUE(PumpUntil([&] { return !chart().Slider().IsSliding(); }, 5000));
  ASSERT_FALSE(chart().Dots().empty());
  EXPECT_TRUE(chart().InDeleteMode());
  EXPECT_EQ(chart().Dots().size(), MarkedDots(chart()));
  EXPECT_TRUE(chart().Slider().PreviousButton().IsDisabled());
  EXPECT_TRUE(chart().Slider().NextButton().IsDisabled());
  EXPECT_TRUE(chart().Slider().Thumb().IsDisabled());
  SaveScreen(chart(), L"chartslider_delete_after_slide.png");
}

// A dot's real question, opened right after delete mode ended a slide and
// answered once no slide is left: it erases the dot's own boot.
TEST_F(DeleteCase, AQuestionAnsweredAfterTheSlideErasesItsOwnBoot) {
  // With 0 in place of IDOK the click opens a real dialog on this thread, which the timer in
  // AnsweringScope then answers.
  g_setAnswer(0);
  Fill(DaysAgo(11, 1));
  Open();
  ::SendMessageW(chart(), WM_COMMAND, 16004, 0);
  ::SendMessageW(chart(), WM_COMMAND, 16001, 0);
  ASSERT_FALSE(chart().Dots().empty());
  CChartItem* dot = chart().Dots().front();
  const std::wstring key = dot->bootKey.GetString();
  std::vector<std::string> kept = LiveKeys();
  // Copies character by character, which suits keys of plain ASCII; the assertion below confirms
  // that the result is one the store knows.
  const std::string narrowKey(key.begin(), key.end());
  ASSERT_NE(kept.end(), std::find(kept.begin(), kept.end(), narrowKey));
  // What remains is each boot that must survive, so the case can tell an erased neighbour from the
  // right deletion.
  kept.erase(std::find(kept.begin(), kept.end(), narrowKey));
  Answering answering;
  answering.ready = [&] { return !chart().Slider().IsSliding(); };
  {
    AnsweringScope scope(&answering);
    ASSERT_TRUE(fw_test::MovePointer(Screen(fw_test::CentreOf(dot->m_rect))));
    fw_test::SendButton(true);
    fw_test::SendButton(false);
    // `answered` alone is too early, since the OK has only been posted by then; the dialog must
    // have closed as well.
    ASSERT_TRUE(PumpUntil([&] { return answering.answered && !OpenQuestion(); }, 5000));
  }
  ASSERT_EQ(1u, chart().ErasedRecords().size());
  EXPECT_EQ(key, chart().ErasedRecords()[0].bootKey.GetString());
  const std::vector<std::string> live = LiveKeys();
  EXPECT_EQ(live.end(), std::find(live.begin(), live.end(), narrowKey)) << "marked removed in the store";
  for (const std::string& other : kept)
    EXPECT_NE(live.end(), std::find(live.begin(), live.end(), other)) << other << " is kept";
  EXPECT_EQ(chart().Dots().size(), MarkedDots(chart()));
}

// Filled by the hook as items go away. The entries are only compared as addresses and never
// followed, so Gone can be asked about a dot that no longer exists.
std::vector<CChartItem*> g_goneDots;
void NoteGoneDot(CChartItem* dot) { g_goneDots.push_back(dot); }
struct GoneDotsScope {
  GoneDotsScope() { g_goneDots.clear(); }
  // Holds the hook for as long as the scope lives; leaving the scope ends the recording.
  HookSlot<ChartItemGoneHook>::Override hook{ChartItemGoneHookForTesting(), NoteGoneDot};
  bool Gone(CChartItem* dot) const { return std::count(g_goneDots.begin(), g_goneDots.end(), dot) != 0; }
};

// The page changes under a dot's open question: the dot goes with its page
// only when the question ends, and the answer erases nothing, as its id
// names another boot by then.
TEST_F(DeleteCase, APageChangeUnderADotsQuestionErasesNothing) {
  g_setAnswer(0);
  Fill(DaysAgo(11, 1));
  Open();
  ::SendMessageW(chart(), WM_COMMAND, 16001, 0);
  ASSERT_FALSE(chart().Dots().empty());
  CChartItem* dot = chart().Dots().back();
  const std::vector<std::string> live = LiveKeys();
  const int32_t first = chart().Slider().allDayKeys.front();
  GoneDotsScope gone;
  // Starts as true so the case fails if the callback never ran under the question.
  bool goneUnderQuestion = true;
  Answering answering;
  answering.underQuestion = [&] {
    // Goes from the latest page, where the asking dot lives, to the oldest while the dialog is
    // still open.
    chart().ShowPage(0);
    goneUnderQuestion = gone.Gone(dot);
  };
  {
    AnsweringScope scope(&answering);
    ASSERT_TRUE(fw_test::MovePointer(Screen(fw_test::CentreOf(dot->m_rect))));
    fw_test::SendButton(true);
    fw_test::SendButton(false);
    ASSERT_TRUE(PumpUntil([&] { return answering.answered && !OpenQuestion(); }, 5000));
  }
  EXPECT_FALSE(goneUnderQuestion) << "the asking dot stays while it asks";
  EXPECT_TRUE(gone.Gone(dot)) << "and goes when the question ends";
  EXPECT_EQ(1u, chart().Days().count(first));
  EXPECT_TRUE(chart().ErasedRecords().empty());
  // Compares the whole list of keys, so neither the dot's own boot nor one on the new page may be
  // missing.
  EXPECT_EQ(live, LiveKeys());
  EXPECT_EQ(chart().Dots().size(), MarkedDots(chart())) << "the new page's dots are in delete mode too";
  for (CChartItem* d : chart().Dots()) EXPECT_TRUE(d->alive);
}

TEST_F(DeleteCase, DeletingTheLastLiveBootGreysTheLinkAndTheNavigation) {
  // COLORREF keeps red in the low byte, so this is red F3, green FA, blue FD.
  const COLORREF kHighlight = 0xFDFAF3;
  Fill({2});
  Open();
  ASSERT_EQ(1u, chart().Dots().size());
  // The boot's day is the selected one, highlighted before delete mode.
  chart().SelectDay(chart().Dots()[0]->dayKey);
  ASSERT_TRUE(chart().SelectShownDay());
  const int32_t column = chart().HighlightedColumn();
  ASSERT_NE(-1, column);
  // The column's centre is kept now, as no column is highlighted after the deletion and the same
  // pixel must be looked at again.
  const int x = chart().DayCentre(static_cast<uint32_t>(column), nullptr);
  {
    fw_test::Shot shot(chart());
    ASSERT_EQ(kHighlight, shot.At(x, 90));
  }
  ::SendMessageW(chart(), WM_COMMAND, 16001, 0);
  ClickDot(0);
  ::SendMessageW(chart(), WM_COMMAND, 16002, 0);
  EXPECT_TRUE(chart().Slider().allDayKeys.empty());
  EXPECT_NE(std::wstring::npos, chart().deleteLink.Text().find(L"0xb3b3b3"));
  EXPECT_TRUE(chart().deleteLink.IsDisabled());
  EXPECT_TRUE(chart().Slider().PreviousButton().IsDisabled());
  EXPECT_TRUE(chart().Slider().NextButton().IsDisabled());
  EXPECT_TRUE(chart().Slider().Thumb().IsDisabled());
  // -1 is the value for no highlighted column; the screenshot below then checks that the colour
  // has really gone from the screen too.
  EXPECT_EQ(-1, chart().HighlightedColumn()) << "no live boot is left to highlight";
  fw_test::Shot shot(chart());
  EXPECT_NE(kHighlight, shot.At(x, 90));
}

TEST_F(DeleteCase, TheDateTipAfterADeletion) {
  Fill(DaysAgo(5, 1));
  // Without a selected day: the tip names the last live day, the thumb stays.
  {
    Open();
    // 0 means no day is selected, the condition under which the thumb must not move.
    ASSERT_EQ(0, chart().SelectedDay());
    const int thumbX = chart().Slider().thumbX;
    ::SendMessageW(chart(), WM_COMMAND, 16001, 0);
    ClickDot(chart().Dots().size() - 1);
    ::SendMessageW(chart(), WM_COMMAND, 16002, 0);
    int y = 0, m = 0, d = 0;
    // The expected text comes from the last live day after the deletion, so it names a day earlier
    // than the one just emptied.
    ChartLocalDate(chart().LastLiveDay(), &y, &m, &d);
    wchar_t text[32];
    wsprintfW(text, L"%d/%02d/%02d", y, m, d);
    ASSERT_TRUE(chart().Slider().DateTip());
    EXPECT_STREQ(text, chart().Slider().DateTip()->text.GetString());
    EXPECT_EQ(thumbX, chart().Slider().thumbX);
    EXPECT_FALSE(chart().Slider().DateTip()->IsVisible());
    chartHost.DestroyWindow();
    host.DestroyWindow();
  }
}

TEST_F(DeleteCase, WithASelectedDayTheThumbMovesToTheFirstShownDayOnOrAfterIt) {
  Fill(DaysAgo(5, 1));
  Open();
  ASSERT_EQ(5u, chart().Slider().allDayKeys.size());
  // The day before the first shown one is selected: the thumb goes to the
  // first shown day.
  chart().SelectDay(static_cast<int32_t>(chart().Days().begin()->first - kDay));
  ::SendMessageW(chart(), WM_COMMAND, 16001, 0);
  ClickDot(chart().Dots().size() - 1);
  ::SendMessageW(chart(), WM_COMMAND, 16002, 0);
  // Read again after delete mode has ended, because the reload may have changed which days are
  // shown.
  const int32_t first = chart().Days().begin()->first;
  const int slot = chart().Slider().DaySlot(first);
  ASSERT_LT(slot, static_cast<int>(chart().Slider().allDayKeys.size()));
  // The thumb goes 5 pixels past its slot, except for the last day, which is pinned to the track's
  // end at 748. A slot at 153 would give 158.
  EXPECT_EQ(slot == static_cast<int>(chart().Slider().allDayKeys.size()) - 1 ? 748 : chart().Slider().SlotXOf(slot) + 5,
            chart().Slider().thumbX);
  int y = 0, m = 0, d = 0;
  ChartLocalDate(first, &y, &m, &d);
  wchar_t text[32];
  wsprintfW(text, L"%d/%02d/%02d", y, m, d);
  EXPECT_STREQ(text, chart().Slider().DateTip()->text.GetString());
}

// --- the parent: lays the suite out and runs the copy ---------------------------------

TEST(ChartSlider, CasesPassInAFixtureSuite) {
  // Keeps the copy from laying out a suite and starting another copy of itself.
  if (kSuite.InCopy()) GTEST_SKIP() << "the copy runs the cases themselves";
  velox_test::ParentSuite suite(kSuite, L"velox-chartslider", velox_test::ParentSuite::Layout::kEmpty);
  // The kernel and its list of startup entries go into the WrenBox folder, while the proxy goes
  // into the suite's root.
  ASSERT_TRUE(velox_test::CopyFromBin(L"wbxkernl.dll", suite.root + L"\\WrenBox"));
  ASSERT_TRUE(velox_test::CopyFromBin(L"startup_entries.txt", suite.root + L"\\WrenBox"));
  ASSERT_TRUE(velox_test::CopyFromBin(L"WeaveUIProxy.dll", suite.root));
  // Two bytes are enough here: the file only has to exist under this name and is not a program
  // that could run.
  velox_test::WriteFileBytes(suite.root + L"\\RezuveRadi.exe", "MZ");
  // The leading minus makes the filter leave out this case and run all others, so the copy's exit
  // code speaks for the slider and deletion cases.
  suite.RunCases(L"VantalBramlet.exe", L"-ChartSlider.*");
}

}  // namespace

// The environment is added before RUN_ALL_TESTS so that its SetUp comes ahead of the first case.
// GoogleTest takes ownership of it, so it is not deleted here.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new SuiteEnvironment);
  return RUN_ALL_TESTS();
}
