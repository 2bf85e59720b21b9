// The item row: its time text and wide layout, its bar, its title, and the
// dwell tip driven by real pointer moves (the tip's window, reuse, closing,
// the one-pixel move that suppresses it, hidden or disabled rows).
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "boottime/bootrow.h"
#include "boottime/boottip.h"
#include "tests/boottime/bootweave_fixture.h"

namespace {

using namespace bootweave;

// Opens a host window on a small test layout, attaches a row control to its panel and reads the
// results back from the elements by id. The layout tests call the row's setters and compare
// rectangles and texts before and after. The tip tests move the pointer, which starts the dwell
// timers, and pump messages until the expected state appears or 3000 ms pass. They therefore
// depend on the real pointer position, and each one begins with the pointer off the row. The row
// is destroyed before the host whose elements it is attached to.
const wchar_t kLayout[] =
    LR"XML(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" x="40" y="40" width="560" height="120" background="#FFFFFF" title="boot row">
  <panel id="3111" rect="10,10,550,42" background="#F7F9FC">
    <image id="3088" rect="6,4,36,28" background="#DDE8F8" mouse="false"/>
    <label id="3123" rect="8,0,38,32" size="9" color="#333333" mouse="false"/>
    <label id="3122" rect="60,0,300,32" size="9" color="#202020" mouse="false"/>
    <panel id="3089" rect="320,12,460,20" background="#E0E4EA" mouse="false"/>
    <image id="3121" rect="320,12,321,20" background="#1E6FD9" mouse="false"/>
    <panel id="3124" rect="0,0,470,32"/>
    <button id="3090" rect="480,4,530,28" text="禁止"/>
  </panel>
</layout>
)XML";

class BootRowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BOOTWEAVE_IN_SUITE();
    velox_test::WriteUtf8(kSuite.ThemeFolder() + L"\\VeloxOpt\\TestRow.xml", kLayout);
    host.reset(new HostWindow(kSuite.ThemeFolder() + L"\\VeloxOpt\\TestRow.xml"));
    // The fatal form leaves SetUp at once; the lines below would otherwise use a window without a
    // root.
    ASSERT_TRUE(host->root);
    row.reset(new CBootTimeItemWithTipCtrl);
    row->Attach(host->Find(3111));
    ASSERT_TRUE(row->HoverElement());
    // The pointer starts off the row.
    MovePointer({5, 5});
  }
  // The row must let go of its elements while the host still exists. Moving the pointer away and
  // draining the queue keeps leftover mouse messages out of the next test.
  void TearDown() override {
    row.reset();
    host.reset();
    MovePointer({5, 5});
    DrainMessages();
  }
  void GiveTip(const wchar_t* background = L"IDB_TIPBK_KEEP_WIN7") {
    BootTimeTipInfo info;
    info.backgroundName = background;
    info.title = L"Quorvendal 托盘程序";
    info.descriptionArg = L"开机时启动托盘";
    info.time = 1200;
    info.percent = 35;
    row->SetTipInfo(info);
  }
  // Offsets are within 3124, the panel that takes the hovering. It ends at x 470, short of the
  // button at 480, so the default point at 200,16 is well inside it.
  POINT OverRow(LONG dx = 200, LONG dy = 16) { return ScreenPointIn(host->root, host->hwnd, 3124, dx, dy); }
  // Tip() is null until a tip is first shown, and a hidden tip keeps its window, so both
  // conditions are needed.
  bool TipShown() const { return row->Tip() && IsWindowVisible(row->Tip()->m_hWnd); }

  std::unique_ptr<HostWindow> host;
  // Declared after host, so it is also destroyed first if TearDown does not run.
  std::unique_ptr<CBootTimeItemWithTipCtrl> row;
};

TEST_F(BootRowTest, TimeTextAndWideLayout) {
  struct Case {
    int32_t ms;
    const wchar_t* text;
    BOOL wide;
  } cases[] = {{9950, L"9.9秒", FALSE},
               {9951, L"10.0秒", TRUE},
               {12000, L"12.0秒", TRUE},
               {0, L"0.0秒", FALSE},
               // The quotient ms / 1000.0 held as a float, not the float of ms
               // divided: past 2^24 ms the two print different neighbours.
               {32768049, L"32768.1秒", TRUE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    // Starts as neither TRUE nor FALSE, so the comparison fails if FormatTime leaves it untouched.
    BOOL wide = 7;
    EXPECT_EQ(CBootTimeItemWithTipCtrl::FormatTime(c.ms, &wide), c.text);
    EXPECT_EQ(wide, c.wide);
  }
  // A fresh row per layout: the shift applies once.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    HostWindow fresh(kSuite.ThemeFolder() + L"\\VeloxOpt\\TestRow.xml");
    CBootTimeItemWithTipCtrl r;
    r.Attach(fresh.Find(3111));
    // The rectangles are taken before SetTime, because the expected positions are shifts from the
    // layout's own.
    const RECT category = RectOf(fresh.Find(3088)), fill = RectOf(fresh.Find(3121)), track = RectOf(fresh.Find(3089)),
               title = RectOf(fresh.Find(3122));
    r.SetTime(c.ms);
    EXPECT_EQ(r.m_time, c.ms);
    EXPECT_EQ(r.m_wideTime, c.wide);
    EXPECT_EQ(TextOf(fresh.Find(3123)), c.text);
    LONG extent[2] = {0, 0};
    fresh.Find(3123)->GetProperty(kWeavePropTextWidth, extent, sizeof(extent));
    EXPECT_GT(extent[0], 0);
    // A wide time text needs its own width plus 5 in place of the 30 pixels the layout gives it. A
    // text 40 pixels wide gives 40 + 5 - 30 = 15: the category picture grows by 15 to the right,
    // the fill slides by 15, and the title and track lose 15 on the left while the track's right
    // edge stays.
    const LONG delta = c.wide ? extent[0] + 5 - 30 : 0;
    EXPECT_EQ(RectOf(fresh.Find(3088)).right, category.right + delta);
    EXPECT_EQ(RectOf(fresh.Find(3088)).left, category.left);
    EXPECT_EQ(RectOf(fresh.Find(3121)).left, fill.left + delta);
    EXPECT_EQ(RectOf(fresh.Find(3121)).right, fill.right + delta);
    EXPECT_EQ(RectOf(fresh.Find(3089)).left, track.left + delta);
    EXPECT_EQ(RectOf(fresh.Find(3089)).right, track.right);
    EXPECT_EQ(RectOf(fresh.Find(3122)).left, title.left + delta);
  }
}

TEST_F(BootRowTest, BarFillFollowsThePercentageOfTheTrack) {
  const RECT track = RectOf(host->Find(3089));
  // The track is 460 - 320 = 140 pixels wide and fractions are cut off: 37 percent is 51.8 and
  // fills 51 pixels, 1 percent is 1.4 and fills 1.
  struct Case {
    int32_t percent;
    LONG right;
  } cases[] = {{0, track.left}, {100, track.right}, {37, track.left + 51}, {1, track.left + 1}};
  EXPECT_EQ(row->m_barPercent, 1);
  for (const Case& c : cases) {
    row->SetBarPercent(c.percent);
    RECT fill = RectOf(host->Find(3121));
    EXPECT_EQ(row->m_barPercent, c.percent);
    EXPECT_EQ(fill.left, track.left) << c.percent;
    EXPECT_EQ(fill.right, c.right) << c.percent;
    EXPECT_EQ(fill.top, track.top);
    EXPECT_EQ(fill.bottom, track.bottom);
  }
}

TEST_F(BootRowTest, TitleAndPictures) {
  row->SetTitle(L"Quorvendal 托盘程序");
  EXPECT_EQ(TextOf(host->Find(3122)), L"Quorvendal 托盘程序");
  DWORD flags = 0;
  host->Find(3122)->GetFlags(&flags);
  // Both bits have to be set; whatever else the flags hold is ignored.
  EXPECT_EQ(flags & 0x4200u, 0x4200u);
  // Without an element the calls do nothing.
  CBootTimeItemWithTipCtrl empty;
  empty.Attach(nullptr);
  empty.SetTime(12000);
  empty.SetBarPercent(50);
  empty.SetTitle(L"x");
  empty.ApplyBarImage();
  empty.ApplyCategoryImage();
  EXPECT_EQ(empty.Row(), nullptr);
  EXPECT_FALSE(empty.IsCursorOverHoverElement());
  empty.StartHover();
  EXPECT_FALSE(empty.DwellPending());
}

TEST_F(BootRowTest, RestingShowsTheTipBelowTheCursorAndLeavingHidesIt) {
  GiveTip();
  const POINT at = OverRow();
  MovePointer(at);
  ASSERT_TRUE(row->DwellPending());
  ASSERT_TRUE(PumpUntil([&] { return TipShown(); }, 3000));
  EXPECT_FALSE(row->DwellPending());
  EXPECT_TRUE(row->CloseCheckRunning());
  HWND tip = row->Tip()->m_hWnd;
  RECT r = {};
  GetWindowRect(tip, &r);
  // The tip opens 50 pixels left of the cursor with its top at the cursor's height, so the pointer
  // already lies within it. That is why the move by 60,60 below stays inside the 256 by 140 window
  // and the tip remains.
  EXPECT_EQ(r.left, at.x - 50);
  EXPECT_EQ(r.top, at.y);
  EXPECT_EQ(r.right - r.left, 256);
  EXPECT_EQ(r.bottom - r.top, 140);
  EXPECT_NE(GetForegroundWindow(), tip) << "shown without activation";
  EXPECT_EQ(TextOf(FindWeaveChild(row->Tip()->Body(), CBootTimeTip::kTitleId, 1)), L"Quorvendal 托盘程序");
  // The picture takes in a margin around the tip and is widened to cover the whole host window.
  RECT shot = {r.left - 60, r.top - 80, r.right + 40, r.bottom + 10};
  RECT window = {};
  GetWindowRect(host->hwnd, &window);
  UnionRect(&shot, &shot, &window);
  SaveWindowsPng(shot, {host->hwnd, tip}, L"boottime_row_tip.png");

  // Moving within the tip keeps it; off it, the close check hides it.
  MovePointer({at.x + 60, at.y + 60});
  DrainMessages();
  EXPECT_TRUE(IsWindowVisible(tip));
  // This point is 30 pixels beyond the tip's lower right corner, so the running close check finds
  // the pointer outside and hides the window.
  MovePointer({r.right + 30, r.bottom + 30});
  ASSERT_TRUE(PumpUntil([&] { return !IsWindowVisible(tip); }, 3000));

  // Hovering again reuses the same tip window.
  MovePointer({5, 5});
  // The pointer has left the row in between, so this counts as a new entry and starts a fresh
  // dwell.
  MovePointer(OverRow(150));
  ASSERT_TRUE(PumpUntil([&] { return TipShown(); }, 3000));
  EXPECT_EQ(row->Tip()->m_hWnd, tip);
}

TEST_F(BootRowTest, AOnePixelMoveBetweenTheTicksSuppressesTheTip) {
  GiveTip();
  const POINT at = OverRow();
  MovePointer(at);
  ASSERT_TRUE(row->DwellPending());
  // The dwell has two steps: the first arms the position timer and the second compares the cursor
  // with where it was. Waiting until the timer is armed puts the move exactly between them.
  ASSERT_TRUE(PumpUntil([&] { return row->PositionTimer() && row->PositionTimer()->Armed(); }, 3000));
  MovePointer({at.x + 1, at.y});
  ASSERT_TRUE(PumpUntil([&] { return !row->DwellPending(); }, 3000));
  // A suppressed dwell creates no tip window at all, not just a hidden one.
  EXPECT_EQ(row->Tip(), nullptr);
  // The panel's own hover timer starts it again.
  row->StartHover();
  ASSERT_TRUE(PumpUntil([&] { return TipShown(); }, 3000));
}

TEST_F(BootRowTest, AnEmptyBackgroundNameShowsNoTipAndStartsNoCloseCheck) {
  GiveTip(L"");
  MovePointer(OverRow());
  ASSERT_TRUE(row->DwellPending());
  // The dwell itself runs to its end; only the showing is left out. Calling ShowTip directly
  // afterwards checks the same rule without the timers.
  ASSERT_TRUE(PumpUntil([&] { return !row->DwellPending(); }, 3000));
  EXPECT_EQ(row->Tip(), nullptr);
  EXPECT_FALSE(row->CloseCheckRunning());
  row->ShowTip();
  EXPECT_EQ(row->Tip(), nullptr);
  EXPECT_FALSE(row->CloseCheckRunning());
}

TEST_F(BootRowTest, HiddenOrDisabledHoverElementIgnoresHovering) {
  GiveTip();
  // Each row gives the styles to add and to remove, and passing the pair swapped undoes the change
  // after the check.
  struct Case {
    DWORD add, remove;
  } cases[] = {{kWeaveStyleDisabled, 0}, {0, kWeaveStyleVisible}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.add);
    row->HoverElement()->ModifyStyle(c.add, c.remove);
    MovePointer(OverRow());
    EXPECT_FALSE(row->DwellPending());
    // The pointer leaves before the style is restored, so that the next row begins with a new
    // entry.
    MovePointer({5, 5});
    row->HoverElement()->ModifyStyle(c.remove, c.add);
  }
  // Leaving before the dwell ends cancels it (the host hears the pointer
  // leave its window a little later).
  MovePointer(OverRow());
  ASSERT_TRUE(row->DwellPending());
  MovePointer({5, 5});
  EXPECT_TRUE(PumpUntil([&] { return !row->DwellPending(); }, 3000));
}

// The row registers a sink on the hover panel and owns a running timer. Both must be gone with it,
// or a later event would call into a destroyed object.
TEST_F(BootRowTest, DeletingTheRowUnadvisesItsSinkAndStopsItsTimers) {
  GiveTip();
  auto sinks = EngineFn<PFN_SandboxWeaveSinkCount>("SandboxWeaveSinkCount");
  EXPECT_EQ(sinks(host->root, 3124), 1);
  EXPECT_EQ(row->Sinks().size(), 1u);
  // A second attach replaces the first connection.
  row->Attach(host->Find(3111));
  EXPECT_EQ(sinks(host->root, 3124), 1);
  MovePointer(OverRow());
  ASSERT_TRUE(row->DwellPending());
  // Counted while the dwell is pending, so the row's timer is among the live ones and the count
  // has to drop by exactly one.
  const unsigned timers = FCTimerNotify::LiveCount();
  row.reset();
  EXPECT_EQ(sinks(host->root, 3124), 0);
  EXPECT_EQ(FCTimerNotify::LiveCount(), timers - 1);
  // Events after it went reach nothing.
  MovePointer({5, 5});
  MovePointer(OverRow(100));
  DrainMessages();
}

}  // namespace
