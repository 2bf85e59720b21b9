// The boot history chart: its widgets against a recording manager, the axis
// and geometry rules and the page shaping as tables, and the chart window in
// a real host with real pointer input and screenshots.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "history/chartwidgets.h"
#include "boottime/rating.h"
#include "history/speedchart.h"
#include "module/suite/kernel.h"
#include "module/system/regmsg.h"
#include "tests/common/fake_startopt.h"
#include "tests/common/profiling_sink.h"
#include "tests/common/suite_layout.h"
#include "tests/history/chart_service.h"
#include "tests/ui/framework/framework_harness.h"
#include "ui/framework/fonts.h"
#include "ui/framework/skintable.h"

// Puts a chart into states its own loading never reaches.
struct SpeedChartTestAccess {
  // A boot whose day is not among the columns.
  static void AddBootWithoutDay(CSpeedChart& chart, const ChartRecord& record) {
    // The index operator creates the boot when the number is new. No day column is touched, which
    // leaves a recorded boot that no column names.
    ChartBoot& boot = chart.m_boots[record.index];
    boot.recorded = true;
    boot.record = record;
  }
};

namespace {

using fw_test::PumpUntil;

// In seconds, like the day keys and the clock.
const int64_t kDay = 86400;
// 2014-03-05 12:00 UTC: "now" of the chart's and the store's clocks.
const int64_t kNow = 1394020800;
// Serves both the chart's clock hook and the store's, so the two agree on which day is today.
int64_t FixedNow() { return kNow; }

// Makes a new, empty service on each call, unlike SharedSource further down, which hands out one
// object again and again.
IStartOptimize2* FakeSource() { return new velox_test::FakeService({}); }
IStartOptimize2* NoSource() { return nullptr; }

// A manager without a window that records what its widgets send.
class RecordingManager : public CWbxWndManager {
 public:
  struct Sent {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  // Nothing is dispatched: the message is noted and the preset answer returned. A test sets answer
  // to play the chart's reply, for example to the question whether the pointer is over the tip.
  LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    sent.push_back({message, wParam, lParam});
    return answer;
  }
  // The comparison adds 1 or 0 for each entry.
  size_t Count(UINT message) const {
    size_t n = 0;
    for (const Sent& s : sent) n += s.message == message;
    return n;
  }
  std::vector<Sent> sent;
  LRESULT answer = 0;
};

struct Drawn {
  CWbxBitmap* image;
  int x, y, frame;
};
// Global because the draw hook is a plain function and has no object to write to.
std::vector<Drawn> g_drawn;
void RecordDraw(CWbxBitmap* image, int x, int y, int frame) { g_drawn.push_back({image, x, y, frame}); }

// Paints a widget into a memory DC with the draw hook on.
void PaintWidget(CWbxWnd* widget, int cx, int cy) {
  // The bitmap is made from the screen DC and not from the new memory DC: a fresh memory DC holds
  // a monochrome bitmap, and one made compatible with it would be monochrome too.
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, cx, cy);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bmp);
  // Cleared here so that g_drawn holds the draws of this one paint when the caller looks at it.
  // Each test reads it before painting the next widget.
  g_drawn.clear();
  // The hook stays on until this object goes out of scope at the end of the function, so draws
  // outside PaintWidget are not recorded.
  auto draw = OverrideHook(ChartImageDrawHookForTesting(), RecordDraw);
  widget->OnPaint(dc, -1, 0);
  // The DC gets its first bitmap back before the deletion, since a bitmap still selected into a DC
  // cannot be deleted.
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
}

// The record starts zeroed, so the flags are off unless a test sets them. lstrcpynA cuts a text
// that does not fit and still ends it with a zero. The newborn text is a comma-separated list of
// names.
BootRecord Record(int32_t dkey, uint32_t btime, const char* key, const char* newborn = "") {
  BootRecord r = {};
  r.dkey = dkey;
  r.btime = btime;
  lstrcpynA(r.bootkey, key, sizeof(r.bootkey));
  lstrcpynA(r.newborn, newborn, sizeof(r.newborn));
  return r;
}

// --- widgets ---------------------------------------------------------------------

TEST(DotTip, BootKeySetsTheTimeLineOnlyForFourteenDigits) {
  // A key is year, month, day, hour, minute and second without separators. The line drops the
  // seconds: 20140305080900 becomes 08:09. A time of exactly 000000 counts as no time and gives an
  // empty line, just as a wrong length does, while the key itself is kept in each case.
  struct {
    const wchar_t* key;
    const wchar_t* line;
  } cases[] = {
      {L"2014030508090", L""},    // 13
      {L"201403050809001", L""},  // 15
      {L"20140305000000", L""},   // midnight
      {L"20140305080900", L"2014/03/05   08:09"},
  };
  for (const auto& c : cases) {
    CDotTip tip;
    tip.SetBootKey(c.key);
    EXPECT_STREQ(c.line, tip.timeLine.GetString()) << c.key;
    EXPECT_STREQ(c.key, tip.bootKey.GetString());
  }
  CDotTip tip;
  // The same tip gets a good key and then a short one: the second call must leave the line of the
  // first alone.
  tip.SetBootKey(L"20140305080900");
  tip.SetBootKey(L"2014030508");
  EXPECT_STREQ(L"2014/03/05   08:09", tip.timeLine.GetString()) << "a short key keeps the old line";
}

// The boot time is split into minutes and seconds and drawn from a strip of digits in which frame
// n is the digit n. 75000 ms is 1 minute 15 seconds, hence the frames 1, 1 and 5. The start x
// shifts with the number of digits.
TEST(DotTip, DigitsStartByMinutesAndSeconds) {
  struct {
    uint32_t ms;
    std::vector<std::pair<int, int>> digits;  // (x, frame) of the digit strip
    UINT minute;                              // minute image id, 0 none
    int minuteX;
  } cases[] = {
      {62000, {{21, 1}, {63, 2}}, 34398, 41},
      {120000, {{38, 2}}, 34407, 58},
      {9000, {{48, 9}}, 0, 0},
      {75000, {{18, 1}, {60, 1}, {80, 5}}, 34398, 38},
      {500, {}, 0, 0},
  };
  for (const auto& c : cases) {
    CDotTip tip;
    tip.bootTimeMs = c.ms;
    // The three images are set as a chart would set them. The strip is shared by minutes and
    // seconds, which is why the draws are told apart by image and x.
    tip.digitImage = GetSkin(34400);
    tip.minuteImage = GetSkin(34398);
    tip.secondImage = GetSkin(34399);
    PaintWidget(&tip, 138, 183);
    std::vector<std::pair<int, int>> digits;
    int minuteX = 0;
    UINT minute = 0;
    for (const Drawn& d : g_drawn) {
      if (d.image == tip.digitImage) digits.push_back({d.x, d.frame});
      // Two minute images are looked for, because a time of whole minutes uses another one than
      // that set on the tip: 120000 ms draws 34407 and no seconds digits, although minuteImage is
      // 34398.
      if (d.image == GetSkin(34398) || d.image == GetSkin(34407)) {
        minute = d.image->ResourceId();
        minuteX = d.x;
        EXPECT_EQ(86, d.y);
      }
      if (d.image == tip.digitImage) {
        EXPECT_EQ(76, d.y);
      }
    }
    EXPECT_EQ(c.digits, digits) << c.ms;
    EXPECT_EQ(c.minute, minute) << c.ms;
    // Below a minute no minute image is drawn, so there is no x to compare; the check above has
    // already confirmed that the id is 0.
    if (c.minute) {
      EXPECT_EQ(c.minuteX, minuteX) << c.ms;
    }
  }
}

// New items and the three flags give one line each. The markers stand 19 pixels apart from y 134
// on, so four lines end at 191. The taller paint area of 223 matches the height a tip with four
// lines gets on the chart.
TEST(DotTip, DetailLinesFollowTheFlags) {
  CDotTip tip;
  tip.newItemCount = 3;
  tip.reinstall = tip.powerSpeed = tip.leakFix = TRUE;
  tip.lineCount = 4;
  tip.riseMarker = GetSkin(34401);
  tip.fallMarker = GetSkin(34402);
  PaintWidget(&tip, 138, 223);
  std::vector<int> markerYs;
  for (const Drawn& d : g_drawn)
    if (d.image == tip.riseMarker || d.image == tip.fallMarker) markerYs.push_back(d.y);
  EXPECT_EQ((std::vector<int>{134, 153, 172, 191}), markerYs);

  // The second tip has its flag on but the marker taken away again, so the paint has to cope with
  // a null image instead of drawing it.
  CDotTip quiet;
  quiet.riseMarker = GetSkin(34401);
  quiet.fallMarker = GetSkin(34402);
  quiet.reinstall = TRUE;
  quiet.lineCount = 1;
  quiet.riseMarker = nullptr;  // a missing marker skips its line
  PaintWidget(&quiet, 138, 183);
  for (const Drawn& d : g_drawn) EXPECT_NE(d.image, GetSkin(34401));
}

// The click message carries the tip's id in lParam, 4 here, by which the chart finds the boot.
// With a count of 0 the click sends nothing. Entering and leaving only switch mouseOver, the flag
// the chart reports when a dot asks whether the pointer is on its tip.
TEST(DotTip, PointerAndClickWithNewItems) {
  RecordingManager m;
  CDotTip tip;
  tip.Create(&m, kWbxAutoSize, 4);
  tip.OnLButtonUp({1, 1});
  EXPECT_EQ(0u, m.sent.size()) << "no new items: nothing to open";
  tip.newItemCount = 2;
  tip.OnLButtonUp({1, 1});
  ASSERT_EQ(1u, m.sent.size());
  EXPECT_EQ(GetChartShowNewbornMsg(), m.sent[0].message);
  EXPECT_EQ(4, m.sent[0].lParam);
  tip.OnMouseEnter({1, 1});
  EXPECT_TRUE(tip.mouseOver);
  tip.OnMouseLeave();
  EXPECT_FALSE(tip.mouseOver);
}

// Follows a dot through its two timers: showTimer runs while the pointer is on the dot and the tip
// is not yet open, hideTimer while the tip is open. A null pointer means that the timer is not
// running, and at the end of a full cycle both are null.
TEST(ChartItem, HoverWaitsForRestAndDeleteModeIgnoresIt) {
  RecordingManager m;
  CChartItem dot;
  dot.Create(&m, kWbxVisible | kWbxAutoSize, 2);
  dot.OnMouseEnter({3, 3});
  ASSERT_EQ(1u, m.sent.size());
  // Before its own tip can open, the dot asks for the other tips to close and names itself in
  // wParam, so that its own is spared.
  EXPECT_EQ(GetChartCheckOtherTipsMsg(), m.sent[0].message);
  EXPECT_EQ(2u, m.sent[0].wParam);
  ASSERT_NE(nullptr, dot.showTimer);
  FCTimerNotify* first = dot.showTimer;
  dot.OnMouseMove({3, 3});
  dot.OnMouseMove({3, 3});  // the same point: nothing
  FCTimerNotify* second = dot.showTimer;
  EXPECT_NE(nullptr, second);
  dot.OnMouseMove({4, 3});
  EXPECT_NE(nullptr, dot.showTimer);
  (void)first;
  // The tip opens from the show check once the pointer rests.
  ASSERT_TRUE(PumpUntil([&] { return m.Count(GetChartShowTipMsg()) == 1; }, 3000));
  EXPECT_EQ(nullptr, dot.showTimer);
  EXPECT_NE(nullptr, dot.hideTimer);
  // Leaving closes it on the next hide check.
  dot.OnMouseLeave();
  // The recording manager answers 0 to the question about the pointer, which means that it is not
  // over the tip; otherwise the hide check would keep the tip open. The message sent here has
  // wParam 0, which asks to hide.
  ASSERT_TRUE(PumpUntil([&] { return m.Count(GetChartShowTipMsg()) == 2; }, 3000));
  EXPECT_EQ(0u, m.sent.back().wParam);
  EXPECT_EQ(nullptr, dot.hideTimer);

  m.sent.clear();
  // In delete mode neither entering nor moving may start the show timer or ask other tips to
  // close, so the list stays empty.
  dot.deleteMode = TRUE;
  dot.OnMouseEnter({1, 1});
  dot.OnMouseMove({2, 2});
  EXPECT_EQ(nullptr, dot.showTimer);
  EXPECT_TRUE(m.sent.empty());
}

TEST(ChartItem, DeleteClickWithoutAnAnswerErasesNothing) {
  // No message-box service here: the question counts as Cancel.
  RecordingManager m;
  CChartItem dot;
  dot.Create(&m, kWbxVisible, 3);
  dot.deleteMode = TRUE;
  // New items are set on purpose: in normal mode this click would open them, so the last check
  // shows that delete mode takes precedence.
  dot.hasNewItems = TRUE;
  EXPECT_TRUE(dot.OnLButtonDown({1, 1}));
  EXPECT_EQ(0u, m.Count(GetChartEraseChartItemMsg()));
  EXPECT_EQ(0u, m.Count(GetChartShowNewbornMsg())) << "delete mode never opens the new items";
}

// With hovered false the pointer has left the dot, so the manager's answer alone decides: 1 keeps
// the tip open and 0 lets it close. This is what allows the pointer to travel from the dot onto
// its tip and click there.
TEST(ChartItem, TipStaysWhilePointerIsOverIt) {
  RecordingManager m;
  m.answer = 1;  // "chart_tip_mouse_over": over the tip
  CChartItem dot;
  dot.Create(&m, kWbxVisible, 0);
  dot.ShowTip();
  dot.hovered = FALSE;
  EXPECT_FALSE(dot.ShouldHideTip());
  m.answer = 0;
  EXPECT_TRUE(dot.ShouldHideTip());
}

// The dot starts with its hover image. A click without new items changes nothing; with new items
// it sends the dot's id in lParam and goes back to the normal image at once, without waiting for
// the pointer to leave.
TEST(ChartItem, ClickWithNewItemsRestoresTheNormalLook) {
  RecordingManager m;
  CChartItem dot;
  dot.Create(&m, kWbxVisible | kWbxAutoSize, 7);
  dot.normalImage = GetSkin(34085);
  dot.hoverImage = GetSkin(34086);
  dot.ShowImage(dot.hoverImage);
  EXPECT_TRUE(dot.OnLButtonDown({1, 1}));
  EXPECT_TRUE(m.sent.empty()) << "no new items: the click does nothing";
  dot.hasNewItems = TRUE;
  dot.tipClamped = TRUE;
  dot.OnLButtonDown({1, 1});
  ASSERT_EQ(1u, m.sent.size());
  EXPECT_EQ(GetChartShowNewbornMsg(), m.sent[0].message);
  EXPECT_EQ(7, m.sent[0].lParam);
  EXPECT_EQ(dot.normalImage, dot.CurrentImage());
}

// 12 is drawn as the frames 1 and 2 of the digit strip, the second exactly one frame width after
// the first. The first digit has to start beyond x 2, as the lead text in front of it takes up
// room.
TEST(NewbornNumber, DigitsFollowTheLeadText) {
  CNewbornNumber number;
  number.count = 12;
  number.digitImage = GetSkin(34400);
  number.font = g_FontTable[5];
  PaintWidget(&number, 300, 30);
  std::vector<Drawn> digits;
  for (const Drawn& d : g_drawn)
    if (d.image == number.digitImage) digits.push_back(d);
  ASSERT_EQ(2u, digits.size());
  EXPECT_EQ(1, digits[0].frame);
  EXPECT_EQ(2, digits[1].frame);
  EXPECT_EQ(digits[0].x + number.digitImage->FrameWidth(), digits[1].x);
  EXPECT_GT(digits[0].x, 2);
}

// First the messages without images, then the images without looking at the messages. The five
// pointer events give five messages in the same order, and press and move share one message that
// only wParam tells apart.
TEST(Slider, ThumbMessagesAndLooks) {
  RecordingManager m;
  CSliderBar thumb;
  thumb.Create(&m, kWbxVisible | kWbxAutoSize);
  // No images at all: the messages go out all the same.
  thumb.OnMouseEnter({1, 1});
  thumb.OnLButtonDown({1, 1});
  thumb.OnMouseMove({2, 1});
  thumb.OnLButtonUp({2, 1});
  thumb.OnMouseLeave();
  ASSERT_EQ(5u, m.sent.size());
  EXPECT_EQ(GetBootrecordSliderHoveMsg(), m.sent[0].message);
  EXPECT_EQ(GetBootrecordSliderMoveMsg(), m.sent[1].message);
  EXPECT_EQ(0u, m.sent[1].wParam) << "the press comes before any move";
  EXPECT_EQ(GetBootrecordSliderMoveMsg(), m.sent[2].message);
  EXPECT_EQ(1u, m.sent[2].wParam) << "moves carry the hover state";
  EXPECT_EQ(GetBootrecordSliderStopMsg(), m.sent[3].message);
  EXPECT_EQ(GetBootrecordSliderLeaveMsg(), m.sent[4].message);
  // No image was set, so none is shown, and the thumb must not rely on having one.
  EXPECT_EQ(nullptr, thumb.Image());

  thumb.hoverImage = GetSkin(34413);
  thumb.normalImage = GetSkin(34412);
  thumb.dragImage = GetSkin(34414);
  thumb.disabledImage = GetSkin(34415);
  thumb.OnMouseEnter({1, 1});
  EXPECT_EQ(thumb.hoverImage, thumb.Image());
  // The thumb sizes itself to the image shown: 20 pixels wide with the hover image, 16 after the
  // alternate image at the end of the test.
  EXPECT_EQ(20, thumb.Width());
  // For an enabled thumb the state's image is the drag image; once disabled, the same call picks
  // the disabled one.
  ShowImageForState(&thumb);
  EXPECT_EQ(thumb.dragImage, thumb.Image());
  thumb.SetDisabled(true);
  ShowImageForState(&thumb);
  EXPECT_EQ(thumb.disabledImage, thumb.Image());
  ShowPrimaryImage(&thumb);
  EXPECT_EQ(thumb.normalImage, thumb.Image());
  ShowAlternateImage(&thumb);
  EXPECT_EQ(16, thumb.Width());
}

// The track and the two step buttons send messages of their own, different from the thumb's, so
// that the chart can tell a click on the track from a drag.
TEST(Slider, TrackCursorAndButtonMessages) {
  RecordingManager m;
  CSliderBarControl track;
  track.Create(&m, kWbxVisible);
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW), hand = LoadCursorW(nullptr, IDC_HAND);
  // The arrow is set first as a known start, so that an unchanged cursor can be told from one that
  // was set to the hand.
  SetCursor(arrow);
  track.noHandCursor = TRUE;
  EXPECT_TRUE(track.OnSetCursor({1, 1}));
  EXPECT_EQ(arrow, GetCursor()) << "delete mode: no hand over the track";
  track.noHandCursor = FALSE;
  EXPECT_TRUE(track.OnSetCursor({1, 1}));
  EXPECT_EQ(hand, GetCursor());
  EXPECT_TRUE(track.OnMouseMove({1, 1}));
  EXPECT_TRUE(track.OnLButtonUp({1, 1}));
  track.OnMouseLeave();
  ASSERT_EQ(3u, m.sent.size());
  EXPECT_EQ(GetSlidercontrolHoveMsg(), m.sent[0].message);
  EXPECT_EQ(GetSlidercontrolLbuttonupMsg(), m.sent[1].message);
  EXPECT_EQ(GetSlidercontrolLeaveMsg(), m.sent[2].message);

  m.sent.clear();
  CSliderButton previous;
  previous.Create(&m, kWbxVisible | kWbxAutoSize, 16004);
  // The direction goes out as wParam of the hover message, which tells the chart which of its two
  // buttons is meant.
  previous.direction = 1;
  previous.OnMouseEnter({1, 1});
  EXPECT_TRUE(previous.Hovered());
  // The move is accepted but sends nothing: enter, move and leave together give only two messages.
  EXPECT_TRUE(previous.OnMouseMove({1, 1}));
  previous.OnMouseLeave();
  EXPECT_FALSE(previous.Hovered()) << "back to the normal frame";
  ASSERT_EQ(2u, m.sent.size());
  EXPECT_EQ(GetSliderbuttonHoveMsg(), m.sent[0].message);
  EXPECT_EQ(1u, m.sent[0].wParam);
  EXPECT_EQ(GetSliderbuttonLeaveMsg(), m.sent[1].message);

  // A widget without a manager sends nothing and does not fail.
  CSliderBar lone;
  lone.OnLButtonDown({0, 0});
  lone.OnMouseMove({0, 0});
}

// --- axis and pages as tables ------------------------------------------------------

TEST(ChartAxis, ScaleBySlowestBoot) {
  // The slowest boot selects the top of the axis, and five labels divide it evenly. 61000 ms gives
  // 150000, which makes steps of 30 seconds and a last label of 150 seconds, or 2分30秒. 60000 still
  // belongs to the lower axis of 100000, and a chart without boots keeps its 300000.
  struct {
    uint32_t slowest;  // 0: no boot
    uint32_t axis, step;
    const wchar_t* last;
  } cases[] = {
      {30000, 100000, 20, L"1分40秒"}, {61000, 150000, 30, L"2分30秒"}, {240001, 300000, 60, L"5分00秒"},
      {60000, 100000, 20, L"1分40秒"}, {0, 300000, 60, L"5分00秒"},
  };
  for (const auto& c : cases) {
    CSpeedChart chart;
    if (c.slowest) {
      // The faster boot is half as long and must not set the axis: of 30500 and 61000 the second
      // one counts. Both boots lie on the same day with different indexes.
      chart.AddRecord(1000, c.slowest / 2, L"a", 0, FALSE, FALSE, FALSE);
      chart.AddRecord(1000, c.slowest, L"b", 1, FALSE, FALSE, FALSE);
    }
    // The five value labels that the default axis makes at creation.
    for (int i = 0; i < 5; ++i) {
      CWbxTextWnd* label = new CWbxTextWnd;
      label->Create(&chart, kWbxVisible);
      chart.valueLabels.push_back(label);
    }
    chart.RelabelAxis();
    EXPECT_EQ(c.axis, chart.AxisTopMs()) << c.slowest;
    EXPECT_EQ(c.step, chart.AxisStepSeconds()) << c.slowest;
    EXPECT_EQ(std::wstring(c.last), chart.valueLabels.back()->Text()) << c.slowest;
  }
}

// One chart over pages of different slowest boots, an empty page among
// them: each relabelling names every step once, in ascending order.
TEST(ChartAxis, RelabellingAcrossPagesNamesEachStepOnce) {
  CSpeedChart chart;
  for (int i = 0; i < 5; ++i) {
    CWbxTextWnd* label = new CWbxTextWnd;
    label->Create(&chart, kWbxVisible);
    chart.valueLabels.push_back(label);
  }
  // An empty page keeps the axis of the page before it: after 61000 the steps stay at 30 seconds,
  // after 30000 at 20. The table also has tops outside the three common ones: 200000 gives 250000
  // with steps of 50 seconds, and 420000 is its own top with steps of 84 seconds.
  struct {
    uint32_t slowest;  // 0: a page without boots
    std::vector<std::wstring> labels;
  } pages[] = {
      {61000, {L"0分30秒", L"1分00秒", L"1分30秒", L"2分00秒", L"2分30秒"}},
      {0, {L"0分30秒", L"1分00秒", L"1分30秒", L"2分00秒", L"2分30秒"}},
      {200000, {L"0分50秒", L"1分40秒", L"2分30秒", L"3分20秒", L"4分10秒"}},
      {30000, {L"0分20秒", L"0分40秒", L"1分00秒", L"1分20秒", L"1分40秒"}},
      {0, {L"0分20秒", L"0分40秒", L"1分00秒", L"1分20秒", L"1分40秒"}},
      {420000, {L"1分24秒", L"2分48秒", L"4分12秒", L"5分36秒", L"7分00秒"}},
      {179000, {L"0分40秒", L"1分20秒", L"2分00秒", L"2分40秒", L"3分20秒"}},
  };
  for (const auto& page : pages) {
    // Takes the boots of the last page away but leaves the labels, which RelabelAxis then renames.
    chart.ClearPage();
    if (page.slowest) chart.AddRecord(1000, page.slowest, L"a", 0, FALSE, FALSE, FALSE);
    chart.RelabelAxis();
    std::vector<std::wstring> labels;
    for (CWbxTextWnd* label : chart.valueLabels) labels.push_back(label->Text());
    EXPECT_EQ(page.labels, labels) << page.slowest;
  }
}

// Pages are made of whole stored records in day order, with 30 as the aim. TrimPageRecords cuts an
// overlong page from its old end; ComposePageRecords drops days without a column or fetches more
// records while there is room.
TEST(ChartPages, TrimAndCompose) {
  const int32_t d1 = 100 * kDay, d2 = 101 * kDay, d3 = 102 * kDay;
  auto run = [](int n, int32_t day) {
    std::vector<BootRecord> v;
    for (int i = 0; i < n; ++i) v.push_back(Record(day, 1000, "k"));
    return v;
  };
  // Trim: the oldest go while 31 or more and not of day K.
  {
    // 10 older boots and 25 of day K make 35; the five oldest go and 30 remain. In the second list
    // all 35 belong to day K, so none may go.
    std::vector<BootRecord> v = run(10, d1), b = run(25, d2);
    v.insert(v.end(), b.begin(), b.end());
    TrimPageRecords(v, d2);
    EXPECT_EQ(30u, v.size());
    std::vector<BootRecord> k = run(35, d2);
    TrimPageRecords(k, d2);
    EXPECT_EQ(35u, k.size()) << "day K alone keeps more than 30";
  }
  // Fails the test as soon as a fetch is made.
  auto noFetch = [](int32_t, std::vector<BootRecord>&) { ADD_FAILURE() << "no fetch expected"; };
  // More days than columns: the earliest days go first.
  {
    std::vector<BootRecord> v;
    for (int d = 0; d < 5; ++d) {
      std::vector<BootRecord> day = run(2, (200 + d) * kDay);
      v.insert(v.end(), day.begin(), day.end());
    }
    std::set<int32_t> days;
    // Five days with two boots each and only three columns: days 200 and 201 go, and six records
    // remain. That is far below 30, but with all the columns taken there is no point in fetching,
    // which noFetch confirms.
    ComposePageRecords(204 * kDay, v, days, 3, noFetch);
    EXPECT_EQ((std::set<int32_t>{202 * kDay, 203 * kDay, 204 * kDay}), days);
    EXPECT_EQ(6u, v.size());
    EXPECT_EQ(202 * kDay, v.front().dkey);
  }
  // A short page grows to 30, new days only while columns remain.
  {
    std::vector<BootRecord> v = run(12, d1);
    // What the fetch hands back: 10 more boots of the first day, 5 of the second and 20 of the
    // third.
    std::vector<BootRecord> after = run(10, d1);
    std::vector<BootRecord> more = run(5, d2), last = run(20, d3);
    after.insert(after.end(), more.begin(), more.end());
    after.insert(after.end(), last.begin(), last.end());
    int32_t askedAfter = 0;
    std::set<int32_t> days;
    // With two columns the page takes 12 + 10 + 5 = 27 boots and stops at the third day. The fetch
    // is asked for what follows the last day already on the page.
    ComposePageRecords(d1, v, days, 2, [&](int32_t l, std::vector<BootRecord>& out) { askedAfter = l, out = after; });
    EXPECT_EQ(d1, askedAfter);
    EXPECT_EQ(27u, v.size()) << "the third day has no column";
    EXPECT_EQ((std::set<int32_t>{d1, d2}), days);
    std::vector<BootRecord> w = run(12, d1);
    // The set carries the days of the previous call, so it is emptied before the second one. With
    // ten columns the third day fits: 27 boots and the first 3 of its 20 reach the aim of 30.
    days.clear();
    ComposePageRecords(d1, w, days, 10, [&](int32_t, std::vector<BootRecord>& out) { out = after; });
    EXPECT_EQ(30u, w.size());
    EXPECT_EQ(3u, days.size());
  }
}

// --- new-item filter and lists ----------------------------------------------------

TEST(NewItemFilter, MarkerIgnoredNamesAndGroups) {
  // The suffix in this name is the marker: such a name counts only when the set of kind-7 names
  // holds the very same spelling.
  const CString marked = L"x rel3$6$eqr-";
  struct Case {
    const char* what;
    std::set<CString> names;
    std::set<CString> kind7;
    std::set<CString> ignored;
    std::map<CString, CString> groups;
    // How many names are left after the filter; 0 also means that the boot has no visible new
    // items.
    size_t left;
  } cases[] = {
      {"all lists empty: any name counts", {marked}, {}, {}, {}, 1},
      {"marked without its kind-7 entry", {marked, L"b.exe"}, {L"other"}, {}, {}, 1},
      {"marked with its kind-7 entry", {marked}, {marked}, {}, {}, 1},
      {"marked, kind-7 name in another case", {marked}, {L"X REL3$6$EQR-"}, {}, {}, 0},
      {"ignored", {L"a.exe", L"b.exe"}, {}, {L"a.exe"}, {}, 1},
      {"one group counts once", {L"a.exe", L"b.exe"}, {}, {}, {{L"a.exe", L"G1"}, {L"b.exe", L"G1"}}, 1},
      {"two groups count twice", {L"a.exe", L"b.exe"}, {}, {}, {{L"a.exe", L"G1"}, {L"b.exe", L"G2"}}, 2},
  };
  for (const auto& c : cases) {
    // The chart gets the same three lists as the direct call, so that both ways can be compared on
    // each case.
    CSpeedChart chart;
    chart.kind7EntryNames = c.kind7;
    chart.ignoredNames = c.ignored;
    chart.entryGroups = c.groups;
    std::set<CString> names = c.names;
    // With all three lists empty the filter is left out, and the name, though marked, stays. The
    // chart has to come to the same result on its own.
    if (!c.kind7.empty() || !c.ignored.empty() || !c.groups.empty())
      FilterNewItemNames(names, c.kind7, c.ignored, c.groups);
    EXPECT_EQ(c.left, names.size()) << c.what;
    // Gets the unfiltered names and must agree with the filter on whether anything is left.
    EXPECT_EQ(c.left != 0, chart.HasVisibleNewItems(c.names) != FALSE) << c.what;
  }
}

// Groups are pairs of name and group joined by a comma and separated by bars; ignored names are
// separated by bars only. Reading and writing are checked apart, with the odd inputs in the
// tables.
TEST(NewItemLists, ParsingAndJoining) {
  struct {
    const wchar_t* text;
    std::map<CString, CString> groups;
  } groupCases[] = {
      {L"a,1|b|c,2", {{L"a", L"1"}}},
      {L"a,1|c,2", {{L"a", L"1"}, {L"c", L"2"}}},
      {L"a,1,x|a,2", {{L"a", L"1,x"}}},
      {L"", {}},
  };
  for (const auto& c : groupCases) {
    std::map<CString, CString> out;
    IgnoredNewItemsStore::ParseGroups(c.text, out);
    EXPECT_EQ(c.groups, out) << std::wstring(c.text);
  }
  struct {
    const wchar_t* text;
    std::set<CString> names;
  } ignoredCases[] = {
      {L"||", {L""}},
      {L"a||b", {L"", L"a", L"b"}},
      {L"a", {L"a"}},
  };
  for (const auto& c : ignoredCases) {
    std::set<CString> out;
    IgnoredNewItemsStore::ParseIgnored(c.text, out);
    EXPECT_EQ(c.names, out) << std::wstring(c.text);
  }
  CString joined = IgnoredNewItemsStore::JoinGroups({{L"a.exe", L"G1"}, {L"b.exe", L"G1"}});
  EXPECT_STREQ(L"a.exe,G1|b.exe,G1", joined.GetString());
  // The length is what gets stored next to the text: two pairs of 8 characters and one bar make
  // 17.
  EXPECT_EQ(17, joined.GetLength());
  // The empty name sorts first, so the joined text starts with a bar and reads back as the same
  // set.
  EXPECT_STREQ(L"|a|b", IgnoredNewItemsStore::JoinIgnored({L"", L"a", L"b"}).GetString());
}

// Gives each test an ini file in a fresh folder of its own, which is removed with everything in it
// at the end.
class NewItemFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = velox_test::FreshTempFolder(L"velox-newitems");
    ini = folder + L"\\wbxextrainfo.ini";
  }
  void TearDown() override { velox_test::RemoveTree(folder); }
  // Writes the text together with its length in characters, as the store expects both. Tests that
  // want the two to disagree overwrite items_length afterwards.
  void Put(const wchar_t* section, const wchar_t* items) {
    WritePrivateProfileStringW(section, L"items", items, ini.c_str());
    WritePrivateProfileStringW(section, L"items_length", std::to_wstring(wcslen(items)).c_str(), ini.c_str());
  }
  std::wstring Get(const wchar_t* section, const wchar_t* key) {
    wchar_t buffer[512] = {};
    GetPrivateProfileStringW(section, key, L"<none>", buffer, 512, ini.c_str());
    return buffer;
  }
  std::wstring folder, ini;
};

// The file's pairs are read first, then the service's owners are added and the result is written
// back. Names from the service are trimmed and put in lower case: "  A.EXE " becomes a.exe, which
// the file already has, so FILE stays. Related names get the group of their entry.
TEST_F(NewItemFile, GroupsMergeTheServiceAndAreWrittenBack) {
  Put(L"IGNORE_QUERYKEY", L"old.exe,G9|a.exe,FILE");
  chart_test::Entry owned;
  owned.name = L"  A.EXE ";
  owned.owner = L"G1";
  owned.related = {L"Helper.exe", L" svc.exe"};
  chart_test::Entry flagged;
  flagged.name = L"f.exe";
  flagged.owner = L"G2";
  // An owner with its flag set is left out, so neither f.exe nor G2 appears in the result. The
  // entry without an owner adds nothing either.
  flagged.ownerFlag = 1;
  chart_test::Entry lone;
  lone.name = L"lone.exe";
  auto* service = new chart_test::Service({owned, flagged, lone});
  std::map<CString, CString> groups;
  IgnoredNewItemsStore::Update(service, ini.c_str(), groups);
  EXPECT_EQ((std::map<CString, CString>{
                {L"a.exe", L"FILE"}, {L"helper.exe", L"G1"}, {L"old.exe", L"G9"}, {L"svc.exe", L"G1"}}),
            groups)
      << "the file's pair stays: a name is added only when absent";
  EXPECT_EQ(L"a.exe,FILE|helper.exe,G1|old.exe,G9|svc.exe,G1", Get(L"IGNORE_QUERYKEY", L"items"));
  // The four pairs have 10, 13, 10 and 10 characters, and three bars bring them to 46.
  EXPECT_EQ(L"46", Get(L"IGNORE_QUERYKEY", L"items_length"));

  // An older service: neither read nor written.
  Put(L"IGNORE_QUERYKEY", L"x.exe,G");
  // The wrapper offers the older interface only, so the owners cannot be asked for. The file has
  // just been given new text, and both the empty map and the unchanged text show that it was left
  // alone.
  auto* old = new chart_test::OldService(service);
  std::map<CString, CString> none;
  IgnoredNewItemsStore::Update(old, ini.c_str(), none);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(L"x.exe,G", Get(L"IGNORE_QUERYKEY", L"items"));
  // No path: nothing read, nothing written anywhere.
  IgnoredNewItemsStore::Update(service, L"", none);
  EXPECT_EQ(L"x.exe,G", Get(L"IGNORE_QUERYKEY", L"items"));
  // The wrapper holds a reference of its own on the service, which it gives back here before the
  // test drops the last one.
  old->Release();
  service->Release();
}

// The list is brought in line with the service. Live entries leave it, entries that are no longer
// live join it when they have an auxiliary kind other than 8, and names the service does not know
// stay as they were read.
TEST_F(NewItemFile, IgnoredNamesFollowTheEntries) {
  Put(L"IGNORE", L"live.exe|kept.exe");
  chart_test::Entry live;
  live.name = L"Live.exe";
  // The copies are taken while live still has its defaults; each is then given its own name and
  // made not live.
  chart_test::Entry gone = live, recent = live, bare = live;
  gone.name = L"gone.exe";
  gone.hasEx = false;
  gone.aux = 3;
  recent.name = L"recent.exe";
  recent.hasEx = false;
  recent.aux = 8;
  // This one keeps the auxiliary kind of -1, so GetAuxInfo fails and the name is not added.
  bare.name = L"bare.exe";
  bare.hasEx = false;
  auto* service = new chart_test::Service({live, gone, recent, bare});
  std::set<CString> ignored;
  IgnoredNewItemsStore::UpdateIgnored(service, ini.c_str(), ignored);
  EXPECT_EQ((std::set<CString>{L"gone.exe", L"kept.exe"}), ignored)
      << "a live entry leaves the list though the file named it";
  EXPECT_EQ(L"gone.exe|kept.exe", Get(L"IGNORE", L"items"));
  EXPECT_EQ(L"17", Get(L"IGNORE", L"items_length"));
  // A length of 0 reads nothing; the section is still written.
  WritePrivateProfileStringW(L"IGNORE", L"items_length", L"0", ini.c_str());
  // With nothing read, kept.exe is lost, as it was known from the file only, while gone.exe is
  // found again through the service.
  std::set<CString> fresh;
  IgnoredNewItemsStore::UpdateIgnored(service, ini.c_str(), fresh);
  EXPECT_EQ((std::set<CString>{L"gone.exe"}), fresh);
  EXPECT_EQ(L"gone.exe", Get(L"IGNORE", L"items"));
  // A length shorter than the text cuts it.
  Put(L"IGNORE", L"abc|def");
  // Five characters of "abc|def" are "abc|d", which gives the names abc and d. Without a service
  // the list comes from the file alone.
  WritePrivateProfileStringW(L"IGNORE", L"items_length", L"5", ini.c_str());
  std::set<CString> cut;
  IgnoredNewItemsStore::UpdateIgnored(nullptr, ini.c_str(), cut);
  EXPECT_EQ((std::set<CString>{L"abc", L"d"}), cut);
  service->Release();
}

TEST(NewItemFilePath, EmptyWithoutTheModuleFolder) {
  {
    // The empty path put in here lasts for the inner block only; the call after it sees the
    // regular path again.
    auto path = OverrideHook(ChartExtraInfoIniPathForTesting(), L"");
    EXPECT_TRUE(ChartExtraInfoIniPath().IsEmpty());
  }
  CString path = ChartExtraInfoIniPath();
  // The file name has 16 characters, so finding it 16 before the end means that the path ends with
  // it.
  EXPECT_EQ(path.GetLength() - 16, path.Find(L"wbxextrainfo.ini")) << std::wstring(path.GetString());
}

// --- slider geometry ----------------------------------------------------------------

TEST(SliderGeometry, SlotsOverTheTrack) {
  // The slots run from x 153 to x 748, which is 595 pixels. Five days give a pitch of 119: 153,
  // 272, 391, 510. The last day is put at 748 and not at 629, so that the newest day lies at the
  // end of the track. A single day is the last one and lies there too.
  struct {
    size_t days;
    std::vector<int> xs;  // slot x, first slots
  } cases[] = {
      {1, {748}},
      {5, {153, 272, 391, 510, 748}},
      {595, {153, 154, 155}},
  };
  for (const auto& c : cases) {
    CSpeedChart chart;
    for (size_t i = 0; i < c.days; ++i) chart.Slider().allDayKeys.push_back(static_cast<int32_t>(1000 + i));
    for (size_t i = 0; i < c.xs.size(); ++i)
      EXPECT_EQ(c.xs[i], chart.Slider().SlotXOf(i)) << c.days << " days, slot " << i;
    EXPECT_EQ(748, chart.Slider().SlotXOf(c.days - 1));
    // Converting a slot to its x and back must give the same slot, also with 595 days at a pitch
    // of one pixel.
    for (size_t i = 0; i < c.days; ++i)
      ASSERT_EQ(static_cast<int>(i), chart.Slider().SlotFromX(chart.Slider().SlotXOf(i))) << i;
    // Points outside the track are taken to its nearest end.
    EXPECT_EQ(0, chart.Slider().SlotFromX(-50));
    EXPECT_EQ(static_cast<int>(c.days - 1), chart.Slider().SlotFromX(5000));
  }
  CSpeedChart none;
  // Without days there is no slot: SlotFromX answers -1 and SlotX reports failure.
  EXPECT_EQ(-1, none.Slider().SlotFromX(400));
  int x = 0;
  EXPECT_FALSE(none.Slider().SlotX(1000, &x));
}

// More days than pixels: the slider still maps every x to a day, in order,
// from the first day to the last.
TEST(SliderGeometry, SevenHundredDaysStayInOrderAndReachTheEnds) {
  CSpeedChart chart;
  for (int i = 0; i < 700; ++i) chart.Slider().allDayKeys.push_back(1000 + i);
  // 595 pixels divided by 700 days is 0 in whole numbers, so the positions cannot be built from
  // the pitch here.
  EXPECT_EQ(0, chart.Slider().SlotPitch());
  int last = -1;
  std::set<int> reached;
  // Walks over the slots and ten pixels beyond on either side. The slot may stay the same from one
  // pixel to the next but must not go back.
  for (int x = 143; x <= 758; ++x) {
    int slot = chart.Slider().SlotFromX(x);
    ASSERT_GE(slot, last) << x;
    last = slot;
    reached.insert(slot);
  }
  EXPECT_EQ(0, *reached.begin());
  EXPECT_EQ(699, *reached.rbegin());
  EXPECT_GT(reached.size(), 590u) << "one day per pixel of the track";
  // With more days than pixels several days share an x, so only the order is required here, not
  // the way back that the table above checks.
  for (int i = 1; i < 700; ++i) ASSERT_GE(chart.Slider().SlotXOf(i), chart.Slider().SlotXOf(i - 1));
  EXPECT_EQ(748, chart.Slider().SlotXOf(699));
  // Dragging must choose the day that SlotFromX gives for the same x, so the thumb and the track
  // agree.
  chart.Slider().DragThumbTo({500, 430});
  EXPECT_EQ(chart.Slider().allDayKeys[static_cast<size_t>(chart.Slider().SlotFromX(500))], chart.SelectedDay());
}

// --- the chart in a real host ------------------------------------------------------

// The boots a stand-in store holds: a removal is stored when it holds the
// boot. Restores the chart's own store at the end.
struct StoredBootsScope {
  // Static because the hook is a plain function without an object. Two scopes at once would
  // therefore share one set.
  static std::set<std::wstring> boots;
  explicit StoredBootsScope(std::set<std::wstring> held) { boots = std::move(held); }
  ~StoredBootsScope() { boots.clear(); }
  StoredBootsScope(const StoredBootsScope&) = delete;
  StoredBootsScope& operator=(const StoredBootsScope&) = delete;
  // True only when the key was held, so removing the same boot a second time answers false.
  static bool Remove(const CString& key) { return boots.erase(key.GetString()) != 0; }
  HookSlot<ChartRemoveRecord>::Override remove{ChartRemoveRecordForTesting(), &Remove};
};
std::set<std::wstring> StoredBootsScope::boots;

// Holds a host window and a chart that are not yet open. Most tests add days and boots first and
// then call Open, so that the chart creates its first page from them; Resize and AddDay also work
// afterwards.
class ChartWindow : public ::testing::Test {
 protected:
  // Tests of the fixture publish other sources freely: these put the seams
  // back after the last case's TearDown.
  HookSlot<ChartServiceSource>::Override m_service{ChartServiceSourceForTesting(), FakeSource};
  HookSlot<ChartClock>::Override m_clock{ChartClockForTesting(), FixedNow};
  HookSlot<BootStoreClock>::Override m_storeClock{BootStoreClockForTesting(), FixedNow};
  // The chart is a child of the host and goes first. Both handles are checked, as some tests open
  // only one of the two or neither.
  void TearDown() override {
    if (chart.m_hWnd) chart.DestroyWindow();
    if (host.m_hWnd) host.DestroyWindow();
  }
  // Opens the chart over the whole client of a host of cx by cy.
  void Open(int cx, int cy) {
    ASSERT_TRUE(host.Open(40, 40, cx, cy));
    RECT r = {0, 0, cx, cy};
    RECT client;
    GetClientRect(host, &client);
    r = client;
    ASSERT_TRUE(chart.Create(host, r, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
    chart.OnSize();
  }
  // The host is resized first and the chart then moved to the new client size, as the test host
  // does not lay out the chart itself.
  void Resize(int cx, int cy) {
    SetWindowPos(host, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER);
    RECT client;
    GetClientRect(host, &client);
    MoveWindow(chart, 0, 0, client.right, client.bottom, TRUE);
  }
  // Day i of the fixture: local midnights a day apart.
  int32_t Day(int i) {
    int32_t key = 0;
    LocalMidnightOf(kNow - (10 - i) * kDay, &key);
    return key;
  }
  // Keys are made of the day and the boot's place in it: the second boot of day 1 is k0101. The
  // index runs on through next over all days, so days have to be added in ascending order for the
  // numbers to follow time.
  void AddDay(int i, int boots, uint32_t ms = 30000) {
    for (int b = 0; b < boots; ++b) {
      wchar_t key[32];
      wsprintfW(key, L"k%02d%02d", i, b);
      chart.AddRecord(Day(i), ms, key, next++, FALSE, FALSE, FALSE);
    }
  }
  // Days 0-2 with two boots each (20, 40 and 50 s), days 3-6 empty.
  void AddThreeDaysThenFourEmpty() {
    AddDay(0, 2, 20000);
    AddDay(1, 2, 40000);
    AddDay(2, 2, 50000);
    for (int i = 3; i < 7; ++i) chart.EnsureDay(Day(i));
  }
  fw_test::CTestHost host;
  CSpeedChart chart;
  int32_t next = 0;
};

TEST_F(ChartWindow, CreationFailsWithoutTheService) {
  // Takes the place of the fixture's source for this test. Without a service Create has to give no
  // window and must not have started the drawing library or made any dots.
  auto noService = OverrideHook(ChartServiceSourceForTesting(), NoSource);
  ASSERT_TRUE(host.Open(40, 40, 300, 200));
  EXPECT_EQ(nullptr, chart.Create(host, RECT{0, 0, 300, 200}, nullptr, WS_CHILD));
  EXPECT_TRUE(chart.Dots().empty());
  EXPECT_FALSE(chart.gdiplus);
}

// Seven days without boots still get their labels and the default axis of five minutes. The delete
// link is there but grey and disabled, since there is nothing to delete.
TEST_F(ChartWindow, EmptyChartKeepsTheFullAxisAndAGreyLink) {
  for (int i = 0; i < 7; ++i) chart.EnsureDay(Day(i));
  Open(900, 465);
  EXPECT_EQ(300000u, chart.AxisTopMs());
  EXPECT_EQ(60u, chart.AxisStepSeconds());
  ASSERT_EQ(5u, chart.valueLabels.size());
  // The text is split after each character code: a hexadecimal escape takes all the hexadecimal
  // digits that follow, so the zeros of "00" would otherwise become part of it.
  EXPECT_EQ(
      L"1\x5206"
      L"00\x79d2",
      chart.valueLabels[0]->Text());
  EXPECT_EQ(5u, chart.gridMarks.size());
  EXPECT_EQ(7u, chart.dayLabels.size());
  EXPECT_TRUE(chart.Dots().empty());
  EXPECT_NE(std::wstring::npos, chart.deleteLink.Text().find(L"0xb3b3b3"));
  EXPECT_TRUE(chart.deleteLink.IsDisabled());
  EXPECT_TRUE(chart.gdiplus);
  fw_test::Shot shot(chart);
  shot.Save(L"chart_empty.png");
}

// Four days with 1, 3, 5 and 2 boots. Their indexes are 0, then 1 to 3, then 4 to 8, then 9 and
// 10. The five-boot day has a fixed width of 100 and the other three share the rest.
TEST_F(ChartWindow, GeometryRules) {
  AddDay(0, 1);
  AddDay(1, 3);
  AddDay(2, 5);
  chart.AddRecord(Day(3), 60000, L"k0300", next++, FALSE, FALSE, FALSE);
  // A five-minute boot makes the axis five minutes high in minute steps.
  chart.AddRecord(Day(3), 300000, L"k0301", next++, FALSE, FALSE, FALSE);
  Open(900, 465);
  RECT client;
  GetClientRect(chart, &client);
  ASSERT_EQ(465, client.bottom);
  ASSERT_EQ(300000u, chart.AxisTopMs());
  ASSERT_EQ(60u, chart.AxisStepSeconds());
  // The base line lies 82 pixels above the bottom, at 383. One minute further up is y 321, so a
  // step of the axis is 62 pixels high.
  EXPECT_EQ(465 - 82, chart.ValueToY(0));
  EXPECT_EQ(321, chart.ValueToY(60000));

  const int w = chart.ColumnWidth();
  // 900 less 131 for the margins and 100 for the wide day leaves 669, so a normal column is 223
  // wide.
  EXPECT_EQ(static_cast<int>((900u - 131 - 100) / 3), w);
  int width = 0;
  chart.DayCentre(2, &width);
  EXPECT_EQ(100, width) << "a 5-boot day";
  // One boot at half a column; three at quarters; five at 18-pixel steps.
  EXPECT_EQ(70 + w / 2, chart.DotX(0));
  EXPECT_EQ(chart.DayLeft(1) + w / 4, chart.DotX(1));
  EXPECT_EQ(chart.DayLeft(1) + w * 2 / 4, chart.DotX(2));
  EXPECT_EQ(chart.DayLeft(1) + w * 3 / 4, chart.DotX(3));
  for (int p = 0; p < 5; ++p) EXPECT_EQ(chart.DayLeft(2) + 18 * (p + 1), chart.DotX(4 + p));
  EXPECT_EQ(20 * 77 + 90, chart.DotX(77)) << "an unknown boot";
  POINT untouched = {-5, -5};
  // For a boot it does not know, DotPosition answers 1 and leaves the point alone, while DotX
  // above still gives a place worked out from the index.
  EXPECT_EQ(1, chart.DotPosition(77, &untouched));
  EXPECT_EQ(-5, untouched.x);
  EXPECT_EQ(std::max(60, w), chart.ColumnWidth());
}

// A tip is 138 by 183, centred on its dot and 3 pixels above it. Three boots test the edges: one
// too high for that, one that fits, and one far to the right.
TEST_F(ChartWindow, TipsClampToTheWindow) {
  // A boot near the top, and one whose day is not shown (placed by index,
  // past the right edge).
  chart.AddRecord(Day(0), 299000, L"k0", 0, FALSE, FALSE, FALSE);
  chart.AddRecord(Day(6), 1000, L"k6", 1, FALSE, FALSE, FALSE);
  Open(600, 300);
  ChartRecord lost;
  // A boot without a day is placed by its index, at 20 * 30 + 90 = 690, which is beyond the 600
  // pixels of the window.
  lost.index = 30;
  lost.dayKey = 12345;
  lost.bootTimeMs = 1000;
  SpeedChartTestAccess::AddBootWithoutDay(chart, lost);
  chart.BuildDotTips();
  for (const auto& tip : chart.Tips()) {
    ASSERT_EQ(138, tip.second->Width()) << tip.first;
    ASSERT_EQ(183, tip.second->Height()) << tip.first;
  }
  POINT p0 = {0, 0}, p1 = {0, 0};
  chart.DotPosition(0, &p0);
  chart.DotPosition(1, &p1);
  EXPECT_EQ(0, chart.Tips()[0]->m_rect.top) << "clamped to the top";
  EXPECT_TRUE(chart.Dots()[0]->tipClamped);
  // Half of the width of 138 to the left of the dot; the clamping to the top does not move the tip
  // sideways.
  EXPECT_EQ(p0.x - 69, chart.Tips()[0]->m_rect.left);
  EXPECT_EQ(p1.y - 183 - 3, chart.Tips()[1]->m_rect.top);
  EXPECT_FALSE(chart.Dots()[1]->tipClamped);
  EXPECT_EQ(600 - 138 - 10, chart.Tips()[30]->m_rect.left) << "ends 10 pixels before the right edge";
  chart.Tips()[0]->SetVisible(true);
  fw_test::Shot shot(chart);
  shot.Save(L"chart_clamped_tip.png");
}

// The images come from the state the page was created with, so the new items are added before
// Open. The second half sends the chart the messages its widgets would send and checks the
// answers.
TEST_F(ChartWindow, FirstPageImagesAndHandlers) {
  AddDay(0, 2);
  chart.AddNewItems(1, {CString(L"a.exe"), CString(L"b.exe"), CString(L"a.exe")});
  Open(900, 465);
  ASSERT_EQ(2u, chart.Dots().size());
  EXPECT_EQ(GetSkin(34085), chart.Dots()[0]->CurrentImage());
  EXPECT_EQ(GetSkin(34393), chart.Dots()[1]->CurrentImage()) << "new items: the orange ring";
  // The list names a.exe twice but counts it once.
  EXPECT_EQ(2, chart.Badges()[1]->count);
  EXPECT_TRUE(chart.Badges()[1]->IsVisible());
  EXPECT_FALSE(chart.Badges()[0]->IsVisible());
  EXPECT_NE(std::wstring::npos, chart.deleteLink.Text().find(L"button:16001"));
  // Erase: an index past the dots answers 1; a boot the chart's store
  // (none here) did not remove keeps its dot and answers 1 too.
  EXPECT_EQ(1, ::SendMessageW(chart, GetChartEraseChartItemMsg(), 2, 0));
  EXPECT_EQ(1, ::SendMessageW(chart, GetChartCheckOtherTipsMsg(), 9, 0));
  ASSERT_FALSE(chart.store.IsOpened());
  EXPECT_EQ(1, ::SendMessageW(chart, GetChartEraseChartItemMsg(), 0, 0));
  EXPECT_TRUE(chart.Dots()[0]->alive);
  EXPECT_TRUE(chart.Dots()[0]->IsVisible());
  EXPECT_TRUE(chart.ErasedRecords().empty());
  // A dot without a stored boot goes at once; twice only repaints.
  chart.Dots()[0]->bootKey.Empty();
  EXPECT_EQ(0, ::SendMessageW(chart, GetChartEraseChartItemMsg(), 0, 0));
  EXPECT_FALSE(chart.Dots()[0]->alive);
  EXPECT_FALSE(chart.Dots()[0]->IsVisible());
  EXPECT_EQ(0, ::SendMessageW(chart, GetChartEraseChartItemMsg(), 0, 0));
  // Pressing the thumb with no stored boot: dragging, no timer; release clears it.
  ::SendMessageW(chart, GetBootrecordSliderMoveMsg(), 0, 0);
  EXPECT_TRUE(chart.Slider().IsDragging());
  // KillTimer fails when no timer of that id is running, which makes it a test for the absence of
  // one.
  EXPECT_FALSE(KillTimer(chart, 40000));
  ::SendMessageW(chart, GetBootrecordSliderStopMsg(), 0, 0);
  EXPECT_FALSE(chart.Slider().IsDragging());
}

// Goes from stored records to widgets. The flags of a record together with its new items choose
// the image of the dot, and the number of detail lines chooses the height of the tip.
TEST_F(ChartWindow, PageItemsByFlagsAndZeroTimes) {
  Open(900, 465);
  std::vector<BootRecord> records;
  BootRecord a = Record(Day(1), 30000, "20140304080000", "x.exe,y.exe");
  a.powerspeedflag = 1;
  // Has no boot time and must leave no gap: the two records after it get the indexes 1 and 2.
  BootRecord zero = Record(Day(1), 0, "20140304090000");
  BootRecord b = Record(Day(2), 40000, "20140305080000");
  b.reinstallflag = 1;
  BootRecord c = Record(Day(2), 50000, "20140305090000", "z.exe");
  c.powerspeedflag = c.leakfixflag = c.reinstallflag = 1;
  records = {a, zero, b, c};
  // Building starts from an empty page, so that the indexes begin at 0.
  chart.ClearPage();
  chart.BuildPageItems(records);
  ASSERT_EQ(3u, chart.Dots().size()) << "a zero boot time takes no dot and no index";
  EXPECT_EQ(3u, chart.RecordCount());
  EXPECT_EQ(GetSkin(34404), chart.Dots()[0]->CurrentImage()) << "power-speed with new items";
  EXPECT_EQ(GetSkin(34392), chart.Dots()[1]->CurrentImage()) << "reinstall only";
  EXPECT_EQ(GetSkin(34406), chart.Dots()[2]->hoverImage);
  ASSERT_EQ(3u, chart.Tips().size());
  EXPECT_EQ(138, chart.Tips()[2]->Width());
  // The new item and the three flags make four lines, which need 223 pixels. The tip above the
  // boot that was only reinstalled keeps the usual 183.
  EXPECT_EQ(223, chart.Tips()[2]->Height()) << "four detail lines";
  EXPECT_EQ(183, chart.Tips()[1]->Height());
  // The stored text "x.exe,y.exe" was split at its comma into two names.
  EXPECT_EQ(2, chart.Tips()[0]->newItemCount);
  EXPECT_STREQ(L"2014/03/05   09:00", chart.Tips()[2]->timeLine.GetString());
}

// Padding fills a page up to seven days with empty ones. When the last stored day is today it goes
// on with tomorrow; when it is yesterday the first empty day is today itself.
TEST_F(ChartWindow, PaddingStartsTomorrowOnlyWithTodaysBoots) {
  Open(900, 465);
  for (int i = 0; i < 7; ++i) {
    CWbxTextWnd* label = new CWbxTextWnd;
    label->Create(&chart, kWbxVisible);
    chart.dayLabels.push_back(label);
  }
  int32_t today = TodayDayKey();
  struct {
    bool todayInStore;
    int64_t first;
  } cases[] = {{true, kNow + kDay}, {false, kNow}};
  for (const auto& c : cases) {
    chart.ClearPage();
    // The store's days are set by hand to hold a single day, today or the day before it.
    chart.Slider().allDayKeys = c.todayInStore ? std::vector<int32_t>{today} : std::vector<int32_t>{today - 86400};
    std::set<int32_t> days = {c.todayInStore ? today : today - 86400};
    chart.EnsureDay(*days.begin());
    chart.PadEmptyDays(days);
    EXPECT_EQ(7u, days.size());
    // Padded days are counted from the clock's present second, so the keys looked for are kNow
    // plus whole days. With the stored day there are six more, and the sixth lies five days after
    // the first.
    EXPECT_EQ(1, chart.Days().count(static_cast<int32_t>(c.first))) << c.todayInStore;
    EXPECT_EQ(1, chart.Days().count(static_cast<int32_t>(c.first + 5 * kDay)));
  }
}

// On a narrower window the empty days go first and then the oldest days with boots. The boots that
// stay are numbered anew from 0, and dots, tips and new items have to move to the new numbers with
// them.
TEST_F(ChartWindow, NarrowResizeDropsEmptyDaysThenOldestBoots) {
  AddThreeDaysThenFourEmpty();
  Open(900, 465);
  EXPECT_EQ(7u, chart.Days().size());
  chart.BuildDotTips();
  ASSERT_EQ(6u, chart.Tips().size());
  // Boot 2 is the first boot of day 1. After the two boots of day 0 have gone it is boot 0, and
  // this item must be found under that number.
  chart.AddNewItems(2, {CString(L"n.exe")});
  Resize(400, 465);
  // Lets the messages of the resize be handled; the checks below then report a page that has not
  // shrunk.
  PumpUntil([&] { return chart.Days().size() < 7; }, 2000);
  // 400 - 131 = 269: three normal days fit 89 each, below 90; two fit.
  EXPECT_EQ(2u, chart.Days().size());
  EXPECT_EQ(Day(1), chart.Days().begin()->first) << "the oldest day goes";
  ASSERT_EQ(4u, chart.Dots().size());
  EXPECT_EQ(0u, chart.Dots()[0]->m_id);
  EXPECT_EQ(40000u, chart.Dots()[0]->bootTimeMs) << "the dot of boot 2 now shows boot 0";
  ASSERT_NE(nullptr, chart.RecordOf(0));
  EXPECT_EQ(40000u, chart.RecordOf(0)->bootTimeMs);
  EXPECT_EQ(0, chart.RecordOf(0)->index);
  EXPECT_EQ(4u, chart.Tips().size());
  EXPECT_EQ(0u, chart.Tips()[0]->m_id);
  EXPECT_EQ(40000u, chart.Tips()[0]->bootTimeMs);
  EXPECT_EQ(1u, chart.NewItemsOf(0).size()) << "new items re-keyed";
  fw_test::Shot shot(chart);
  shot.Save(L"chart_narrow.png");
}

// Every dot, badge and tip carries its position as id, and the day columns
// and the boots give that id the dot's boot.
void ExpectWidgetsOnTheirBoots(const CSpeedChart& chart) {
  // Collected from the day columns, so that three sources can be compared: the columns, the
  // records and the widgets. A failing ASSERT leaves this helper only, and the calling test goes
  // on.
  std::map<int32_t, CString> keyByDay;
  for (const auto& day : chart.Days()) {
    for (int32_t index : day.second) {
      const ChartRecord* r = chart.RecordOf(index);
      ASSERT_NE(nullptr, r) << "a column names boot " << index << ", which has no record";
      // The insertion fails when the index is already there, which would mean that two columns
      // share a boot.
      EXPECT_TRUE(keyByDay.insert(std::make_pair(r->index, r->bootKey)).second) << "two boots of index " << r->index;
      EXPECT_EQ(day.first, r->dayKey);
    }
  }
  const std::vector<CChartItem*> dots = chart.Dots();
  const std::vector<CNewbornTip*> badges = chart.Badges();
  ASSERT_EQ(dots.size(), chart.RecordCount());
  ASSERT_EQ(dots.size(), keyByDay.size());
  ASSERT_EQ(dots.size(), badges.size());
  for (size_t i = 0; i < dots.size(); ++i) {
    const CChartItem* dot = dots[i];
    const std::wstring key = dot->bootKey.GetString();
    EXPECT_EQ(i, dot->m_id) << key;
    EXPECT_EQ(i, badges[i]->m_id) << key;
    const ChartRecord* record = chart.RecordOf(static_cast<int32_t>(i));
    ASSERT_NE(nullptr, record) << i;
    EXPECT_EQ(static_cast<int32_t>(i), record->index);
    EXPECT_EQ(key, record->bootKey.GetString()) << i;
    EXPECT_EQ(key, keyByDay[static_cast<int32_t>(i)].GetString()) << i;
    // A page may have no tips yet, so a missing tip is passed over and only an existing one is
    // compared.
    if (const CDotTip* tip = chart.TipOf(static_cast<int32_t>(i))) {
      EXPECT_EQ(i, tip->m_id);
      EXPECT_EQ(dot->bootTimeMs, tip->bootTimeMs) << i;
    }
  }
}

// 900 -> 400 -> 250: each narrowing drops the oldest day, and the boots left
// keep their dots, badges and tips.
TEST_F(ChartWindow, TwoNarrowingResizesKeepEveryDotOnItsBoot) {
  AddThreeDaysThenFourEmpty();
  Open(900, 465);
  chart.BuildDotTips();
  ExpectWidgetsOnTheirBoots(chart);
  // At 400 pixels 269 are left for columns, enough for two days. At 250 pixels 119 are left, where
  // two days would get 59 each, so one remains. The second step starts from numbers that the first
  // one has already changed.
  struct {
    int width;
    int32_t firstDay;
    std::vector<std::wstring> keys;
  } steps[] = {
      {400, Day(1), {L"k0100", L"k0101", L"k0200", L"k0201"}},
      {250, Day(2), {L"k0200", L"k0201"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.width);
    Resize(step.width, 465);
    RECT client;
    GetClientRect(chart, &client);
    ASSERT_EQ(step.width, client.right);
    ASSERT_FALSE(chart.Days().empty());
    EXPECT_EQ(step.firstDay, chart.Days().begin()->first);
    std::vector<std::wstring> keys;
    for (CChartItem* dot : chart.Dots()) keys.push_back(dot->bootKey.GetString());
    EXPECT_EQ(step.keys, keys);
    ExpectWidgetsOnTheirBoots(chart);
  }
  // The dots' messages reach their boots: erasing dot 0 erases its boot.
  ASSERT_FALSE(chart.Dots().empty());
  // The store still holds the boots of day 1, which have left the page only. Had the message
  // reached a boot by its old number, another key would be missing from this set.
  StoredBootsScope stored({L"k0100", L"k0101", L"k0200", L"k0201"});
  EXPECT_EQ(0, ::SendMessageW(chart, GetChartEraseChartItemMsg(), chart.Dots()[0]->m_id, 0));
  ASSERT_EQ(1u, chart.ErasedRecords().size());
  // Dot 0 now stands for the first boot of day 2.
  EXPECT_STREQ(L"k0200", chart.ErasedRecords()[0].bootKey.GetString());
  EXPECT_EQ(std::set<std::wstring>({L"k0100", L"k0101", L"k0201"}), StoredBootsScope::boots)
      << "removed from the store";
  fw_test::Shot shot(chart);
  shot.Save(L"chart_narrow_twice.png");
}

// A tip left open while a resize renumbers the boots is still known as open
// under its boot's new number: the next dot's check closes it.
TEST_F(ChartWindow, AnOpenTipKeepsItsBootThroughARenumbering) {
  AddThreeDaysThenFourEmpty();
  Open(900, 465);
  chart.BuildDotTips();
  ASSERT_EQ(6u, chart.Tips().size());
  ::SendMessageW(chart, GetChartShowTipMsg(), 1, 3);
  // Tip 3 belongs to the second boot of day 1. Day 0 with its boots 0 and 1 goes next, so this tip
  // must become number 1 and stay open.
  ASSERT_TRUE(chart.Tips()[3]->IsVisible());
  Resize(400, 465);
  ASSERT_EQ(Day(1), chart.Days().begin()->first) << "day 0's two boots went";
  ASSERT_EQ(4u, chart.Tips().size());
  CDotTip* open = chart.Tips()[1];
  EXPECT_STREQ(L"k0101", open->bootKey.GetString()) << "boot 3 is now boot 1";
  ASSERT_TRUE(open->IsVisible());
  // Sent as if the pointer had entered dot 0. The chart has to know the open tip by its new number
  // in order to close it.
  EXPECT_EQ(0, ::SendMessageW(chart, GetChartCheckOtherTipsMsg(), 0, 0));
  EXPECT_FALSE(open->IsVisible()) << "the open tip closes when another dot's opens";
  for (const auto& tip : chart.Tips()) EXPECT_FALSE(tip.second->IsVisible()) << tip.first;
}

// The selected day stays highlighted when a narrowing resize drops the days
// before it; a dropped selected day leaves no highlight on another.
TEST_F(ChartWindow, TheHighlightFollowsTheSelectedDayThroughANarrowing) {
  // A COLORREF has blue in its highest colour byte and red in its lowest, so this is red F3, green
  // FA and blue FD.
  const COLORREF kHighlight = 0xFDFAF3;
  struct {
    int selected;
    // Day 2 becomes the second of the two remaining columns. Day 0 is dropped, so no column may be
    // highlighted, which is -1.
    int column;
  } cases[] = {{2, 1}, {0, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selected);
    // Both cases use the fixture's one chart, so the windows of the case before are closed, the
    // page is emptied and the numbering starts at 0 again.
    if (chart.m_hWnd) chart.DestroyWindow();
    if (host.m_hWnd) host.DestroyWindow();
    chart.ClearPage();
    next = 0;
    AddThreeDaysThenFourEmpty();
    Open(900, 465);
    chart.SelectDay(Day(c.selected));
    ASSERT_TRUE(chart.SelectShownDay());
    Resize(400, 465);
    ASSERT_EQ(2u, chart.Days().size());
    ASSERT_EQ(Day(1), chart.Days().begin()->first);
    EXPECT_EQ(c.column, chart.HighlightedColumn());
    fw_test::Shot shot(chart);
    // Looks at one pixel in the middle of each column. With -1 the comparison is false for both,
    // so neither may have the colour.
    for (int column = 0; column < 2; ++column)
      EXPECT_EQ(column == c.column, shot.At(chart.DayCentre(static_cast<uint32_t>(column), nullptr), 90) == kHighlight)
          << "column " << column;
  }
}

// Counts the paints a window takes while it lives; the window's own
// procedure is put back at its end.
class PaintCount {
 public:
  explicit PaintCount(HWND window) : m_window(window) {
    // Counter and old procedure are static because a window procedure gets no object. Only one
    // PaintCount may therefore be alive at a time.
    s_count = 0;
    s_old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
  }
  ~PaintCount() { SetWindowLongPtrW(m_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s_old)); }
  PaintCount(const PaintCount&) = delete;
  PaintCount& operator=(const PaintCount&) = delete;
  int Count() const { return s_count; }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) ++s_count;
    // The message has to reach the window's own procedure: it does the painting and marks the area
    // as painted, without which WM_PAINT would come again and again.
    return CallWindowProcW(s_old, window, message, wParam, lParam);
  }
  static int s_count;
  static WNDPROC s_old;
  HWND m_window;
};
int PaintCount::s_count = 0;
WNDPROC PaintCount::s_old = nullptr;

// A resize of a shown chart moves every dot, badge and label: the screen
// shows the result in one paint, the same as a fresh print of the chart.
TEST_F(ChartWindow, AResizeOfAShownChartPaintsItOnceAsItsPrint) {
  // Gives the days one to three boots and times from 20 to 74 seconds, so that a change of width
  // moves many widgets at once.
  for (int i = 0; i < 7; ++i) AddDay(i, 1 + i % 3, 20000 + 9000 * i);
  chart.AddNewItems(1, {CString(L"a.exe")});
  Open(900, 465);
  // No update area means that no paint is due. The chart is brought to rest like this before the
  // count starts, once after opening and once after the resize of the host, so that only the
  // chart's own resize is counted.
  ASSERT_TRUE(PumpUntil([&] { return !GetUpdateRect(chart, nullptr, FALSE); }));
  SetWindowPos(host, nullptr, 0, 0, 800, 465, SWP_NOMOVE | SWP_NOZORDER);
  ASSERT_TRUE(PumpUntil([&] { return !GetUpdateRect(chart, nullptr, FALSE); }));
  RECT client;
  GetClientRect(host, &client);
  const std::vector<CChartItem*> shown = chart.Dots();
  // Kept to show at the end that the dots really moved; without that a chart that ignored the
  // resize would pass.
  const int before = shown.empty() ? 0 : shown[0]->m_rect.left;
  {
    PaintCount paints(chart);
    MoveWindow(chart, 0, 0, client.right, client.bottom, TRUE);
    ASSERT_TRUE(PumpUntil([&] { return !GetUpdateRect(chart, nullptr, FALSE); }));
    // One paint after all the widgets have moved. A second one would mean that a state in between
    // had been on the screen.
    EXPECT_EQ(1, paints.Count());
  }
  const std::vector<CChartItem*> moved = chart.Dots();
  ASSERT_FALSE(moved.empty());
  EXPECT_NE(before, moved[0]->m_rect.left) << "the resize moved no dot";
  // A fresh print is compared with what the window shows, taken from its DC. An area that the
  // single paint missed would still show the old picture and differ.
  fw_test::Shot print(chart);
  HDC window = GetDC(chart);
  HDC screen = CreateCompatibleDC(window);
  HBITMAP bitmap = CreateCompatibleBitmap(window, print.Width(), print.Height());
  HGDIOBJ old = SelectObject(screen, bitmap);
  BitBlt(screen, 0, 0, print.Width(), print.Height(), window, 0, 0, SRCCOPY);
  int differing = 0;
  // Takes every third pixel in both directions, as reading single pixels is slow.
  for (int y = 0; y < print.Height(); y += 3)
    for (int x = 0; x < print.Width(); x += 3)
      if (GetPixel(screen, x, y) != print.At(x, y)) ++differing;
  SelectObject(screen, old);
  DeleteObject(bitmap);
  DeleteDC(screen);
  ReleaseDC(chart, window);
  EXPECT_EQ(0, differing);
}

// A normal column is never narrower than 60 while there are days.
TEST_F(ChartWindow, ColumnWidthNeverBelowSixty) {
  Open(900, 465);
  // 131 pixels are taken by the margins, a five-boot day takes 100 and a six-boot day 120; the
  // normal days share the rest. Where the share falls below 60, as 119 / 2 = 59 does, 60 is used
  // although the columns then need more than there is.
  struct {
    int width;
    std::vector<int> boots;  // per day
    int column;
  } cases[] = {
      {250, {1, 1}, 60},        // 119 / 2 = 59
      {251, {1, 1}, 60},        // 120 / 2
      {300, {1, 1}, 84},        // 169 / 2
      {250, {1, 5, 1}, 60},     // 119 - 100 = 19
      {400, {6}, 269 - 120},    // every day wide: what is left
      {370, {1, 1, 1, 1}, 60},  // 239 / 4 = 59
  };
  for (const auto& c : cases) {
    // Resized while empty, so that the resize drops nothing.
    chart.ClearPage();
    Resize(c.width, 465);
    for (size_t d = 0; d < c.boots.size(); ++d) AddDay(static_cast<int>(d), c.boots[d]);
    EXPECT_EQ(c.column, chart.ColumnWidth()) << c.width << " px, " << c.boots.size() << " days";
  }
}

// Day 3 has six boots and is a wide column among normal ones. Apart from the picture, the number
// of day labels and one pixel near the right edge, which must be white, are checked.
TEST_F(ChartWindow, FirstPageOfSevenDaysScreenshot) {
  for (int i = 0; i < 7; ++i) AddDay(i, i == 3 ? 6 : 1 + i % 3, 20000 + 9000 * i);
  chart.AddNewItems(2, {CString(L"a.exe"), CString(L"b.exe")});
  Open(900, 465);
  EXPECT_EQ(7u, chart.dayLabels.size());
  fw_test::Shot shot(chart);
  EXPECT_TRUE(shot.Save(L"chart_first_page.png"));
  // The line passes between two dots in the line's colour family.
  EXPECT_EQ(0xFFFFFFu, shot.At(shot.Width() - 3, 30) & 0xFFFFFF);
}

// A 95-pixel slide: nine steps of 10 pixels, then the jump onto the target;
// the ticks are driven one by one.
TEST_F(ChartWindow, SlideTakesTenTicks) {
  AddDay(0, 1);
  Open(900, 465);
  // Three days are set by hand, as there is no store to take them from. The last of them has its
  // slot at 748.
  chart.Slider().allDayKeys = {Day(0), Day(1), Day(2)};
  KillTimer(chart, 40001);
  chart.Slider().thumbX = 653;
  chart.Slider().StartSlide(748);
  ASSERT_TRUE(chart.Slider().IsSliding());
  std::vector<int> xs;
  // No messages are pumped in the loop, so the timer that StartSlide sets cannot add ticks of its
  // own. The limit of 12 ends the loop if the slide does not stop.
  for (int tick = 0; tick < 12 && chart.Slider().IsSliding(); ++tick) {
    chart.Slider().OnTimer(40001);
    xs.push_back(chart.Slider().thumbX);
  }
  // The ninth step reaches 743. The five pixels left are less than a step, so the tenth goes to
  // the target itself and not past it.
  EXPECT_EQ((std::vector<int>{663, 673, 683, 693, 703, 713, 723, 733, 743, 748}), xs);
  EXPECT_FALSE(chart.Slider().IsSliding());
  // thumbX is the middle of the thumb and its left edge lies 10 pixels before it. On arrival the
  // day of that slot becomes the selected one.
  EXPECT_EQ(738, chart.Slider().Thumb().m_rect.left);
  EXPECT_EQ(Day(2), chart.SelectedDay());
  EXPECT_FALSE(KillTimer(chart, 40001)) << "the slide's timer stopped on arrival";
}

// The pointer resting on a dot opens its tip; leaving closes it. Real input.
TEST_F(ChartWindow, PointerOnADotOpensItsTip) {
  AddDay(5, 1, 60000);
  Open(900, 465);
  chart.BuildDotTips();
  CDotTip* tip = chart.TipOf(0);
  ASSERT_NE(nullptr, tip);
  // The test's key is not a date, so the tip gets a real one and a time of 1 minute 2 seconds for
  // the picture.
  tip->SetBootKey(L"20140305080900");
  tip->bootTimeMs = 62000;
  chart.OnSize();
  ASSERT_TRUE(chart.Dots()[0]->IsVisible());
  POINT centre = fw_test::CentreOf(chart.Dots()[0]->m_rect);
  POINT screen = centre;
  // The rectangle is in the chart's coordinates, while the pointer is moved in screen coordinates.
  ClientToScreen(chart, &screen);
  ASSERT_TRUE(fw_test::MovePointer(screen));
  ASSERT_TRUE(PumpUntil([&] { return tip->IsVisible(); }, 3000));
  EXPECT_TRUE(chart.IsTipShown(0));
  {
    fw_test::Shot shot(chart);
    shot.Save(L"chart_open_tip.png");
  }
  // The tip stands above its dot, so 60 pixels further down the pointer is on neither of the two
  // and the hide check can close the tip.
  POINT away = {screen.x, screen.y + 60};
  ASSERT_TRUE(fw_test::MovePointer(away));
  ASSERT_TRUE(PumpUntil([&] { return !tip->IsVisible(); }, 3000));
  EXPECT_FALSE(chart.IsTipShown(0));
}

// A shown tip lies over the dots of the boots made before it, whether the
// tips came with the first page or with a page change: the pointer over the
// earlier dot inside the tip reaches the tip, and hiding that dot changes
// none of the tip's pixels.
TEST_F(ChartWindow, AShownTipCoversTheEarlierDotsUnderIt) {
  // Boot 0 high, boot 1 low on the same day of a seven-day page: boot 1's
  // tip reaches up over boot 0's dot.
  for (int i = 0; i < 7; ++i) chart.EnsureDay(Day(i));
  chart.AddRecord(Day(5), 100000, L"20140304080000", 0, FALSE, FALSE, FALSE);
  chart.AddRecord(Day(5), 30000, L"20140304090000", 1, FALSE, FALSE, FALSE);
  Open(900, 465);
  // The same two boots as records, so that the page change builds the same picture as the first
  // page and both cases can share the checks.
  const std::vector<BootRecord> page = {Record(Day(5), 100000, "20140304080000"),
                                        Record(Day(5), 30000, "20140304090000")};
  const struct {
    const char* built;
    std::function<void()> build;
  } cases[] = {
      {"first page", [&] { chart.BuildDotTips(); }},
      {"page change",
       [&] {
         // Goes the way of a page change: the old widgets are removed, the new ones built from the
         // records, the empty days added and then everything is placed.
         chart.ClearPage();
         chart.BuildPageItems(page);
         std::vector<int32_t> days;
         for (int i = 0; i < 7; ++i) days.push_back(Day(i));
         for (int32_t day : days) chart.EnsureDay(day);
         chart.LayoutPage(days);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.built);
    c.build();
    ASSERT_EQ(2u, chart.Dots().size());
    ASSERT_EQ(2u, chart.Tips().size());
    // Looked up after the build, since a page change makes new dots.
    CChartItem* dot = chart.Dots()[0];
    ::SendMessageW(chart, GetChartShowTipMsg(), 1, 1);
    CDotTip* tip = chart.Tips()[1];
    ASSERT_TRUE(tip->IsVisible());
    RECT under = {};
    // First makes sure that the two overlap at all; otherwise the checks below would say nothing.
    ASSERT_TRUE(IntersectRect(&under, &dot->m_rect, &tip->m_rect)) << "the tip reaches the earlier dot";
    EXPECT_EQ(tip, chart.HitTest(fw_test::CentreOf(under))) << "the pointer there reaches the tip";

    // Prints the chart anew at each call and returns the pixels of the overlap only.
    auto read = [&] {
      fw_test::Shot shot(chart);
      std::vector<COLORREF> pixels;
      for (int y = under.top; y < under.bottom; ++y)
        for (int x = under.left; x < under.right; ++x) pixels.push_back(shot.At(x, y));
      return pixels;
    };
    const std::vector<COLORREF> shown = read();
    // Equal pictures with and without the dot show that the tip covers it completely. The dot is
    // shown again before the next picture is saved.
    dot->SetVisible(false);
    const std::vector<COLORREF> bare = read();
    dot->SetVisible(true);
    EXPECT_TRUE(shown == bare) << "the earlier dot shows through the tip";
    {
      fw_test::Shot shot(chart);
      shot.Save(L"chart_tip_over_dots.png");
    }
    ::SendMessageW(chart, GetChartShowTipMsg(), 0, 1);
  }
}

// The chart host's seams for one test: the fake service, the fixed clock.
struct ChartHostSeams {
  HookSlot<ChartServiceSource>::Override service{ChartServiceSourceForTesting(), FakeSource};
  HookSlot<ChartClock>::Override clock{ChartClockForTesting(), FixedNow};
  HookSlot<BootStoreClock>::Override storeClock{BootStoreClockForTesting(), FixedNow};
};

// A chart host over them in a host window of its own.
class ChartHost : public ::testing::Test {
 protected:
  void SetUp() override {
    // The parent comes first, as the host is created as its child over the whole client area.
    ASSERT_TRUE(parent.Open(40, 40, 900, 465));
    ASSERT_TRUE(host.Create(parent, RECT{0, 0, 900, 465}, nullptr, WS_CHILD | WS_VISIBLE));
  }
  void TearDown() override {
    // A test may have destroyed the host itself, so its window is checked before the parent goes.
    if (host.IsWindow()) host.DestroyWindow();
    parent.DestroyWindow();
  }
  // Declared before the windows and so destroyed after them: the fake service and clock are in
  // place for as long as the host lives.
  ChartHostSeams seams;
  fw_test::CTestHost parent;
  CWndSpeedChart host;
};

// The host with no usable store: seven empty days from now, the loading pane
// shown and the chart hidden until it reports that it has loaded.
TEST_F(ChartHost, LoadsSevenEmptyDaysAndShowsTheChartWhenLoaded) {
  ASSERT_EQ(7u, host.m_chart.Days().size());
  // Without stored boots the first empty day is now, and the others follow a day apart. The keys
  // carry the clock's time of day and are not midnights.
  int64_t t = kNow;
  for (const auto& day : host.m_chart.Days()) {
    EXPECT_EQ(static_cast<int32_t>(t), day.first);
    EXPECT_TRUE(day.second.empty());
    t += kDay;
  }
  ASSERT_TRUE(IsWindow(host.m_chart));
  EXPECT_FALSE(IsWindowVisible(host.m_chart));
  EXPECT_TRUE(host.m_loading.IsVisible());
  EXPECT_TRUE(host.m_loading.Text().IsVisible());
  // The chart is laid out while still hidden, so that it has its full width of 900 when it is
  // shown.
  host.LayoutChildren();
  RECT r;
  GetClientRect(host.m_chart, &r);
  EXPECT_EQ(900, r.right);
  ::SendMessageW(host, GetChartLoadingOkMsg(), 0, 0);
  // The message swaps the two: the chart appears, and the loading pane and its text go.
  EXPECT_TRUE(IsWindowVisible(host.m_chart));
  EXPECT_FALSE(host.m_loading.IsVisible());
  EXPECT_FALSE(host.m_loading.Text().IsVisible());
  EXPECT_EQ(FALSE, HasLatestBootRecord());
}

// While loading, the host itself shows the loading pane's look (white, the
// animation and the text centred): the chart is its only child window, and
// its print matches a loading pane's of the same size pixel for pixel.
TEST(ChartHostLoading, TheHostShowsTheLoadingLookWithoutAWindowOfItsOwn) {
  ChartHostSeams seams;
  // An empty path keeps the lists of new items from reading or writing a file.
  auto noIni = OverrideHook(ChartExtraInfoIniPathForTesting(), L"");
  fw_test::CTestHost parent;
  ASSERT_TRUE(parent.Open(40, 40, 420, 220));
  const RECT r = {0, 0, 420, 220};
  CWndBootTimeLoading pane;
  // The pane to compare with is made without WS_VISIBLE and is a sibling of the host, so it does
  // not appear among the host's children.
  ASSERT_TRUE(pane.Create(parent, r, nullptr, WS_CHILD));
  CWndSpeedChart host;
  ASSERT_TRUE(host.Create(parent, r, nullptr, WS_CHILD | WS_VISIBLE));
  host.LayoutChildren();
  std::vector<HWND> children;
  // Walks through the direct children of the host. A loading pane with a window of its own would
  // be a second entry.
  for (HWND child = GetWindow(host, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) children.push_back(child);
  EXPECT_EQ(std::vector<HWND>{host.m_chart.m_hWnd}, children);
  // Reads each pixel of the 420 by 220 area, not a sample, as the two pictures have to be equal.
  auto pixels = [](HWND window) {
    fw_test::Shot shot(window);
    std::vector<COLORREF> all;
    for (int y = 0; y < 220; ++y)
      for (int x = 0; x < 420; ++x) all.push_back(shot.At(x, y));
    return all;
  };
  EXPECT_TRUE(pixels(pane) == pixels(host)) << "the host does not look as the loading pane";
  ::SendMessageW(host, GetChartLoadingOkMsg(), 0, 0);
  EXPECT_TRUE(IsWindowVisible(host.m_chart));
  host.DestroyWindow();
  pane.DestroyWindow();
  parent.DestroyWindow();
}

// --- new startup items ------------------------------------------------------------

chart_test::Service* g_service = nullptr;
// The source hook is a plain function, so it finds the service through the global. Each call adds
// a reference for the receiver; the one from creation stays with the test until TearDown.
IStartOptimize2* SharedSource() {
  g_service->AddRef();
  return g_service;
}

// Adds to the chart window a service made from the test's entries and an ini file of its own. A
// test calls Serve before Open, because the chart asks for its service while it is created.
class ChartNewItems : public ChartWindow {
 protected:
  void SetUp() override {
    ChartWindow::SetUp();
    folder = velox_test::FreshTempFolder(L"velox-chartitems");
    ini = folder + L"\\wbxextrainfo.ini";
    // Publishes a pointer into ini, so that string must not change while the path is in use.
    ChartExtraInfoIniPathForTesting().Publish(ini.c_str());
  }
  void TearDown() override {
    // The chart's window goes first, as closing it still calls the service to clear the notice
    // window. Then the test's reference is released and the folder removed.
    ChartWindow::TearDown();
    if (g_service) g_service->Release();
    g_service = nullptr;
    velox_test::RemoveTree(folder);
  }
  void Serve(std::vector<chart_test::Entry> entries) {
    g_service = new chart_test::Service(std::move(entries));
    ChartServiceSourceForTesting().Publish(SharedSource);
  }
  // Counts the reports that the chart has sent to its host so far. Tests wait for the number to
  // rise to know that a notice was handled.
  size_t LoadingOks() const {
    size_t n = 0;
    for (const auto& r : host.registered) n += r.first == GetChartLoadingOkMsg();
    return n;
  }
  std::wstring folder, ini;
  // Goes before `ini`: the path is put back while its text still exists.
  HookSlot<const wchar_t*>::Override m_iniPath{ChartExtraInfoIniPathForTesting(), nullptr};
};

// A live and enabled entry of the given kind with defaults for the rest; tests pass literals,
// since the name is not copied.
chart_test::Entry Named(const wchar_t* name, int32_t kind = kStartKindRun) {
  chart_test::Entry e;
  e.name = name;
  e.kind = kind;
  return e;
}

// Two steps in one call: each boot's new names are matched to entries, and then the names that do
// not count are taken out of the boot's own set.
TEST_F(ChartNewItems, MatchingWithoutCaseThenFilteringInPlace) {
  const CString marked = L"x rel3$6$eqr-";
  struct Case {
    const char* what;
    std::vector<chart_test::Entry> entries;
    std::set<CString> first, second;
    // Entry indexes in ascending order, each once: "A.exe" and "a.EXE" both match entry 0. Entry 1
    // stays in the list although its marked name is filtered out afterwards.
    std::vector<int32_t> matchedFirst;
    std::set<CString> leftFirst, leftSecond;
  } cases[] = {
      {"two spellings match one entry once; a marked name without its kind-7 entry goes",
       {Named(L" a.exe "), Named(L"x rel3$6$eqr-")},
       {L"A.exe", L"a.EXE", marked},
       {L"b.exe", L"c.exe"},
       {0, 1},
       {L"A.exe", L"a.EXE"},
       {L"b.exe"}},
      {"a kind-7 entry of exactly that name keeps it",
       {Named(L"x rel3$6$eqr-", kStartKindRunLinked)},
       {marked},
       {L"c.exe", L"b.exe"},
       {0},
       {marked},
       {L"b.exe"}},
  };
  for (auto& c : cases) {
    CSpeedChart chart;
    auto* service = new chart_test::Service(c.entries);
    // Set directly, as this chart has no window and does not go through creation. It is set back
    // to null before the release so that the chart does not keep a pointer to the service.
    chart.startupService = service;
    chart.AddNewItems(0, std::vector<CString>(c.first.begin(), c.first.end()));
    chart.AddNewItems(1, std::vector<CString>(c.second.begin(), c.second.end()));
    // b.exe and c.exe share a group, so only the first of them in the set's order is left.
    chart.entryGroups = {{L"b.exe", L"G"}, {L"c.exe", L"G"}};
    chart.MatchNewItems(chart.kind7EntryNames);
    EXPECT_EQ(c.matchedFirst, chart.MatchedOf(0)) << c.what;
    EXPECT_EQ(c.leftFirst, chart.NewItemsOf(0)) << c.what;
    EXPECT_EQ(c.leftSecond, chart.NewItemsOf(1)) << c.what;
    chart.startupService = nullptr;
    service->Release();
  }
}

// With a boot time, a percentage of 60 or more gives 34105, one of 30 or less 34103, and what lies
// between 34104. A boot time of 0 gives the middle icon even at 90 percent.
TEST(ChartSpeedIcons, ByBeatPercent) {
  struct {
    uint32_t ms;
    int32_t beat;
    UINT icon;
  } cases[] = {{20000, 60, 34105}, {20000, 30, 34103}, {20000, 31, 34104}, {0, 90, 34104}, {20000, 59, 34104}};
  for (const auto& c : cases) EXPECT_EQ(c.icon, ChartSpeedIcon(c.ms, c.beat)) << c.ms << " " << c.beat;
}

// The first loaded notice reads the ini lists, filters the new items and builds the tips. Later
// ones refresh the page and report to the host again but do neither of the first and last steps.
TEST_F(ChartNewItems, LoadedNoticesRefreshAndReportEachTime) {
  WritePrivateProfileStringW(L"IGNORE", L"items", L"old.exe", ini.c_str());
  // "old.exe" has 7 characters; the length has to match, or the name would be read cut short.
  WritePrivateProfileStringW(L"IGNORE", L"items_length", L"7", ini.c_str());
  Serve({Named(L"a.exe")});
  AddDay(0, 1);
  AddDay(1, 2);
  chart.AddNewItems(1, {CString(L"a.exe"), CString(L"old.exe")});
  Open(900, 465);
  ASSERT_TRUE(chart.Tips().empty()) << "the first page has no tips";
  ASSERT_EQ(static_cast<IStartOptimize2*>(g_service), chart.startupService) << "the chart holds the served object";
  EXPECT_EQ(chart.m_hWnd, g_service->notifyWindow);
  PostMessageW(chart, GetZorbZorbNotifyMsg(), kStartNotifyLoaded, 0);
  ASSERT_TRUE(PumpUntil([&] { return LoadingOks() == 1; }));
  EXPECT_TRUE(chart.ReadItemLists());
  EXPECT_EQ((std::set<CString>{L"old.exe"}), chart.ignoredNames);
  EXPECT_EQ((std::set<CString>{L"a.exe"}), chart.NewItemsOf(1)) << "the ignored name is filtered away";
  // a.exe is entry 0 of the service. old.exe is not matched, as the service has no such entry.
  EXPECT_EQ((std::vector<int32_t>{0}), chart.MatchedOf(1));
  EXPECT_EQ(3u, chart.Tips().size());
  EXPECT_EQ(1, chart.Tips()[1]->newItemCount);
  EXPECT_EQ(1, chart.Badges()[1]->count);
  CDotTip* firstTip = chart.Tips()[0];
  // The second notice reports again but neither rereads the file nor makes
  // new tips.
  WritePrivateProfileStringW(L"IGNORE", L"items", L"new.exe", ini.c_str());
  // The file now names new.exe. That this name does not show up proves that the lists were not
  // read again, and the same tip pointer proves that the tips were kept.
  PostMessageW(chart, GetZorbZorbNotifyMsg(), kStartNotifyLoaded, 0);
  ASSERT_TRUE(PumpUntil([&] { return LoadingOks() == 2; }));
  EXPECT_EQ(0u, chart.ignoredNames.count(L"new.exe"));
  EXPECT_EQ(firstTip, chart.Tips()[0]);
  // Other codes do nothing; code 4 counts only with its high word.
  EXPECT_EQ(0, ::SendMessageW(chart, GetZorbZorbNotifyMsg(), kStartNotifyChanged, 0));
  EXPECT_EQ(0, ::SendMessageW(chart, GetZorbZorbNotifyMsg(), 7, 0));
  // The condition is never true, so this only runs the message loop for 50 ms and gives an
  // unwanted report time to arrive.
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(2u, LoadingOks());
  // The question a dot asks before its tip closes: lParam is the number of the boot, and the
  // answer is the tip's mouseOver flag, or 0 where there is no tip.
  EXPECT_EQ(0, ::SendMessageW(chart, GetChartTipMouseOverMsg(), 0, 1));
  chart.Tips()[1]->mouseOver = TRUE;
  EXPECT_EQ(1, ::SendMessageW(chart, GetChartTipMouseOverMsg(), 0, 1));
  EXPECT_EQ(0, ::SendMessageW(chart, GetChartTipMouseOverMsg(), 0, 9)) << "no tip";
}

// Sees each profiled call on one service and keeps the notice window that a
// call left behind when it changed it.
class NoticeScopeSink final : public CWbxDebuggerDummy {
 public:
  explicit NoticeScopeSink(chart_test::Service* service) : m_service(service) {}
  int32_t WBX_CALL Enter(void* iface) override {
    // Calls are told apart by the interface pointer, so only those made on this service as
    // IStartOptimize2 are looked at.
    if (iface == static_cast<IStartOptimize2*>(m_service)) m_before = m_service->notifyWindow;
    return 0;
  }
  int32_t WBX_CALL Leave(void* iface, uint64_t) override {
    // Compares with the window noted on entry. A change made outside a profiled call would be
    // there already at the next Enter and so would not appear in the list.
    if (iface == static_cast<IStartOptimize2*>(m_service) && m_service->notifyWindow != m_before)
      changes.push_back(m_service->notifyWindow);
    return 0;
  }
  std::vector<HWND> changes;

 private:
  chart_test::Service* m_service;
  HWND m_before = nullptr;
};

TEST_F(ChartNewItems, TheNoticeWindowIsSetAndClearedInsideProfiledCalls) {
  Serve({Named(L"a.exe")});
  AddDay(0, 1);
  // Put in place before Open so that the registration during creation is seen. The sink is
  // declared before the scope that installs it and outlives it.
  NoticeScopeSink sink(g_service);
  velox_test::ProfilingSinkScope scope(&sink);
  Open(900, 465);
  const HWND window = chart.m_hWnd;
  ASSERT_EQ(window, g_service->notifyWindow);
  chart.DestroyWindow();
  EXPECT_EQ(nullptr, g_service->notifyWindow);
  // Exactly two changes, the window at creation and null at its end, both made within calls that
  // the profiling saw.
  EXPECT_EQ((std::vector<HWND>{window, nullptr}), sink.changes);
}

// A change notice may arrive while the dots show their delete marks. It then has to update what
// the dots will look like later, in normalImage and hasNewItems, but not the image shown now.
TEST_F(ChartNewItems, ChangeNoticeInDeleteModeKeepsTheDeleteMarks) {
  Serve({Named(L"a.exe")});
  AddDay(0, 2);
  chart.AddNewItems(0, {CString(L"a.exe")});
  Open(900, 465);
  ::SendMessageW(chart, WM_COMMAND, kChartCmdEnterDeleteMode, 0);
  ASSERT_TRUE(chart.InDeleteMode());
  ::SendMessageW(chart, GetZorbZorbNotifyMsg(), MAKEWPARAM(kStartNotifyChanged, kStartNotifyChangedHigh), 0);
  for (CChartItem* dot : chart.Dots()) EXPECT_EQ(GetSkin(34388), dot->CurrentImage());
  EXPECT_TRUE(chart.Dots()[0]->hasNewItems);
  EXPECT_EQ(GetSkin(34393), chart.Dots()[0]->normalImage);
  ::SendMessageW(chart, WM_COMMAND, kChartCmdLeaveDeleteMode, 0);
  ASSERT_FALSE(chart.InDeleteMode());
  // After delete mode the dots are drawn from the updated state: orange ring for the boot with the
  // new item, plain dot for the other.
  chart.RefreshDots();
  EXPECT_EQ(GetSkin(34393), chart.Dots()[0]->CurrentImage());
  EXPECT_EQ(GetSkin(34085), chart.Dots()[1]->CurrentImage());
}

// What the dialog was opened with. The values are copied because the dialog runs and closes within
// one SendMessage, and the test can look only afterwards.
struct DialogSeen {
  bool ran = false;
  int32_t date = 0;
  CWbxBitmap* icon = nullptr;
  std::vector<int32_t> items;
  std::set<CString> names;
  std::map<CString, CString> groups;
  int32_t recent = -1;
  size_t oksBefore = 0, oksUnder = 0;
};
DialogSeen g_seen;
CNewbornWrapDlg* g_dialog = nullptr;
HWND g_chartWindow = nullptr;
fw_test::CTestHost* g_host = nullptr;
UINT_PTR g_dialogTimer = 0;

// The same count as the fixture's LoadingOks, taken through a global because the timer callback
// has no access to the fixture.
size_t HostLoadingOks() {
  size_t n = 0;
  for (const auto& r : g_host->registered) n += r.first == GetChartLoadingOkMsg();
  return n;
}

// Inside the modal loop: a loaded notice reaches the chart under the
// dialog; once the chart reported, the dialog closes.
void CALLBACK DialogTick(HWND, UINT, UINT_PTR, DWORD) {
  // The timer is started before the dialog has a window, so ticks do nothing until there is one.
  if (!g_dialog || !g_dialog->m_hWnd) return;
  if (!g_seen.ran) {
    g_seen.ran = true;
    // On the first tick the count is noted and the notice posted, not sent, so that it is the
    // modal loop that delivers it to the chart.
    g_seen.oksBefore = HostLoadingOks();
    PostMessageW(g_chartWindow, GetZorbZorbNotifyMsg(), kStartNotifyLoaded, 0);
    return;
  }
  // Later ticks wait until the chart has reported. Only then is the dialog asked to close, which
  // ends the modal loop and lets the test go on.
  if (HostLoadingOks() == g_seen.oksBefore) return;
  g_seen.oksUnder = HostLoadingOks();
  KillTimer(nullptr, g_dialogTimer);
  g_dialogTimer = 0;
  PostMessageW(g_dialog->m_hWnd, WM_CLOSE, 0, 0);
}

void ObserveDialog(CNewbornWrapDlg* dialog) {
  g_dialog = dialog;
  g_seen.date = dialog->content.date;
  g_seen.icon = dialog->content.clockSkin;
  g_seen.items = dialog->content.items;
  g_seen.names = dialog->content.recordedNames;
  g_seen.groups = dialog->content.nameGroups;
  g_seen.recent = dialog->content.recentView;
  // A timer without a window: the system chooses the id, which is kept for KillTimer, and the
  // ticks come through whatever message loop this thread runs, here the dialog's.
  g_dialogTimer = SetTimer(nullptr, 0, 20, DialogTick);
}

// The message returns only after the dialog has closed, so the work inside is done by
// ObserveDialog and DialogTick, and the checks come after it.
TEST_F(ChartNewItems, OneBootsDialogRunsModallyOverALiveChart) {
  Serve({Named(L"z.exe"), Named(L"b.exe"), Named(L"B.EXE")});
  AddDay(0, 1);
  AddDay(2, 1, 0);
  chart.AddNewItems(0, {CString(L"b.exe"), CString(L"gone.exe")});
  Open(900, 465);
  chart.entryGroups = {{L"b.exe", L"G1"}};
  g_seen = DialogSeen();
  g_chartWindow = chart;
  g_host = &host;
  auto observer = OverrideHook(ChartNewbornObserverForTesting(), ObserveDialog);
  EXPECT_EQ(0, ::SendMessageW(chart, GetChartShowNewbornMsg(), 0, 5)) << "no such boot: no dialog";
  EXPECT_FALSE(g_seen.ran);
  // The loaded notice, which does the matching otherwise, has not come yet, so it is done by hand.
  chart.MatchNewItems(chart.kind7EntryNames);
  ::SendMessageW(chart, GetChartShowNewbornMsg(), 0, 0);
  ASSERT_TRUE(g_seen.ran);
  EXPECT_EQ(Day(0), g_seen.date);
  EXPECT_EQ(GetSkin(ChartSpeedIcon(30000, GetBeatPercentForBootTime(30000))), g_seen.icon);
  // b.exe matches entries 1 and 2, as case is ignored; z.exe at index 0 is not new. gone.exe has
  // no entry but stays among the recorded names.
  EXPECT_EQ((std::vector<int32_t>{1, 2}), g_seen.items);
  EXPECT_EQ((std::set<CString>{L"b.exe", L"gone.exe"}), g_seen.names);
  EXPECT_EQ(chart.entryGroups, g_seen.groups);
  EXPECT_EQ(0, g_seen.recent);
  // Exactly one report between the first tick and the closing, so the chart's messages were
  // handled while the dialog was open.
  EXPECT_EQ(g_seen.oksBefore + 1, g_seen.oksUnder) << "the chart refreshed under the dialog";
  EXPECT_TRUE(chart.ReadItemLists());
  // The dialog is gone, so the pointer is cleared and a late tick would return at once.
  g_dialog = nullptr;
}

// The summary link opens the recent items: nothing recorded here, so the
// dialog lists nobody, in the recent view.
TEST_F(ChartNewItems, SummaryLinkOpensTheRecentView) {
  Serve({Named(L"a.exe")});
  AddDay(0, 1);
  Open(900, 465);
  g_seen = DialogSeen();
  g_chartWindow = chart;
  g_host = &host;
  auto observer = OverrideHook(ChartNewbornObserverForTesting(), ObserveDialog);
  ::SendMessageW(chart, WM_COMMAND, 16000, 0);
  // The command of the summary link opens the same dialog without a boot: no date, no items, the
  // middle speed icon and recent set to 1.
  ASSERT_TRUE(g_seen.ran);
  EXPECT_EQ(1, g_seen.recent);
  EXPECT_EQ(0, g_seen.date);
  EXPECT_EQ(GetSkin(34104), g_seen.icon);
  EXPECT_TRUE(g_seen.items.empty());
  g_dialog = nullptr;
}

// --- delete mode --------------------------------------------------------------------

TEST_F(ChartNewItems, EnteringAndLeavingWithoutADeletionRestoresEverything) {
  Serve({Named(L"a.exe")});
  AddDay(0, 2);
  AddDay(1, 1);
  chart.AddNewItems(1, {CString(L"a.exe")});
  Open(900, 465);
  ASSERT_TRUE(chart.Slider().DateTip() == nullptr) << "no store: no slider days";
  // Page and link position are noted before the mode is entered, to be compared after it is left.
  const std::map<int32_t, std::vector<int32_t>> page = chart.Days();
  const RECT link = chart.deleteLink.m_rect;
  ::SendMessageW(chart, WM_COMMAND, 16001, 0);
  EXPECT_TRUE(chart.InDeleteMode());
  for (CChartItem* dot : chart.Dots()) {
    EXPECT_EQ(GetSkin(34388), dot->CurrentImage());
    EXPECT_TRUE(dot->deleteMode);
  }
  EXPECT_NE(std::wstring::npos, chart.deleteLink.Text().find(L"button:16002"));
  // The link for leaving needs 115 pixels from the right edge; after the mode it goes back to 140
  // at the same height.
  EXPECT_EQ(900 - 115, chart.deleteLink.m_rect.left);
  EXPECT_TRUE(chart.Slider().PreviousButton().IsDisabled());
  EXPECT_TRUE(chart.Slider().NextButton().IsDisabled());
  EXPECT_TRUE(chart.Slider().Thumb().IsDisabled());
  EXPECT_EQ(GetSkin(34415), chart.Slider().Thumb().Image());
  EXPECT_TRUE(chart.Slider().Track().noHandCursor);
  EXPECT_TRUE(chart.Badges()[1]->IsVisible());
  fw_test::Shot inMode(chart);
  inMode.Save(L"chart_delete_mode.png");
  // Slider messages are ignored in delete mode.
  chart.Slider().allDayKeys = {Day(0), Day(1)};
  EXPECT_EQ(0, ::SendMessageW(chart, GetSlidercontrolLbuttonupMsg(), 0, 0));
  EXPECT_FALSE(chart.Slider().IsSliding());
  chart.Slider().allDayKeys.clear();

  ::SendMessageW(chart, WM_COMMAND, 16002, 0);
  EXPECT_FALSE(chart.InDeleteMode());
  EXPECT_EQ(GetSkin(34085), chart.Dots()[0]->CurrentImage());
  EXPECT_EQ(GetSkin(34393), chart.Dots()[1]->CurrentImage()) << "new items: the orange ring again";
  EXPECT_FALSE(chart.Dots()[1]->deleteMode);
  EXPECT_EQ(900 - 140, chart.deleteLink.m_rect.left);
  EXPECT_EQ(link.top, chart.deleteLink.m_rect.top);
  EXPECT_FALSE(chart.Slider().Track().noHandCursor);
  EXPECT_EQ(page.size(), chart.Days().size()) << "the page stays";
  EXPECT_EQ(3u, chart.Dots().size());
  // No live boot in the store: the link turns grey and disabled.
  EXPECT_NE(std::wstring::npos, chart.deleteLink.Text().find(L"0xb3b3b3"));
  EXPECT_TRUE(chart.deleteLink.IsDisabled());
}

// A child of the host that answers what is reflected to it.
struct ReflectedTo {
  // The list lives in a static local, so the window procedure and the test reach the same one
  // without a separate definition.
  static std::vector<std::pair<UINT, WPARAM>>& Seen() {
    static std::vector<std::pair<UINT, WPARAM>> seen;
    return seen;
  }
  static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    // A parent that reflects a notification sends it back to the child with OCM__BASE added. The
    // offset is taken off again, so the list holds the original message numbers.
    if (m >= OCM__BASE && m < OCM__BASE + 0x400) {
      Seen().push_back({m - OCM__BASE, wp});
      // An answer that depends on the message, so that the test can tell the child's own result,
      // passed on by the host, from a default one.
      return 0x5150 + LRESULT(m - OCM__BASE);
    }
    return DefWindowProcW(w, m, wp, lp);
  }
};

// Each case sends the host a message as a child control would and expects it back at the child.
// The host finds the child in lParam, or for WM_NOTIFY in the header that lParam points to.
TEST_F(ChartHost, NotificationsGoBackToTheChildThatSentThem) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = &ReflectedTo::Proc;
  wc.lpszClassName = L"VeloxTestReflectedChild";
  RegisterClassW(&wc);
  HWND child =
      CreateWindowW(wc.lpszClassName, L"", WS_CHILD, 0, 0, 10, 10, host, reinterpret_cast<HMENU>(77), nullptr, nullptr);
  ASSERT_TRUE(child);
  ReflectedTo::Seen().clear();
  NMHDR header = {child, 77, NM_CLICK};
  struct Case {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool reflected;
  } cases[] = {
      {WM_COMMAND, MAKEWPARAM(77, BN_CLICKED), LPARAM(child), true},
      {WM_NOTIFY, 77, LPARAM(&header), true},
      {WM_CTLCOLORSTATIC, 0, LPARAM(child), true},
      {WM_HSCROLL, SB_LINEDOWN, LPARAM(child), true},
      {WM_COMMAND, MAKEWPARAM(78, 0), 0, false},  // a menu or accelerator: no child sent it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const size_t before = ReflectedTo::Seen().size();
    const LRESULT r = ::SendMessageW(host, c.message, c.wParam, c.lParam);
    // Exactly one more for a reflected message and none for the last case, whose lParam is 0 and
    // so names no child.
    ASSERT_EQ(ReflectedTo::Seen().size(), before + (c.reflected ? 1 : 0));
    if (!c.reflected) continue;
    EXPECT_EQ(ReflectedTo::Seen().back(), std::make_pair(c.message, c.wParam));
    EXPECT_EQ(r, 0x5150 + LRESULT(c.message)) << "the child's answer";
  }
  DestroyWindow(child);
}

// The whole path of the notice: it goes to the chart, the chart reports to its host, and the host
// shows it in place of the loading pane. The other tests of the host send that report themselves.
TEST(ChartHostNotices, TheFirstLoadedNoticeShowsTheChart) {
  ChartHostSeams seams;
  auto noIni = OverrideHook(ChartExtraInfoIniPathForTesting(), L"");
  fw_test::CTestHost parent;
  ASSERT_TRUE(parent.Open(40, 40, 900, 465));
  {
    // In a block of its own, so that the host object is gone before its parent window is
    // destroyed.
    CWndSpeedChart host;
    ASSERT_TRUE(host.Create(parent, RECT{0, 0, 900, 465}, nullptr, WS_CHILD | WS_VISIBLE));
    ASSERT_FALSE(IsWindowVisible(host.m_chart));
    PostMessageW(host.m_chart, GetZorbZorbNotifyMsg(), kStartNotifyLoaded, 0);
    EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(host.m_chart) != FALSE; }));
    EXPECT_FALSE(host.m_loading.IsVisible());
    host.DestroyWindow();
  }
  parent.DestroyWindow();
}

}  // namespace

// The framework's environment is registered before the run, so it is set up ahead of the first
// test and taken down after the last. GoogleTest owns the object and deletes it.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new fw_test::FrameworkEnvironment);
  return RUN_ALL_TESTS();
}
