// The boot result widgets painted into a memory surface. Every test image
// marks the left column of each frame with a colour naming the image and
// the frame, so the surface tells which frame landed where.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "boottime/resultwidgets.h"
#include "tests/ui/framework/framework_harness.h"
#include "ui/framework/fonts.h"
#include "ui/framework/skintable.h"

namespace {

using namespace fw_test;

// Neither the grey interior, with blue 128, nor the black surface has this blue of 153, so this
// one byte is enough to recognise a mark.
constexpr BYTE kMarkBlue = 0x99;
constexpr COLORREF kInterior = RGB(128, 128, 128);

// A strip of `frames` frames, each `w` by `h`, tagged `tag`.
class MarkedStrip : public CWbxBitmap {
 public:
  MarkedStrip(char tag, int frames, int w, int h, UINT id = 0)
      : CWbxBitmap(UINT_PTR(id), kSkinBmp, static_cast<uint16_t>(frames)) {
    // The negative height makes the bitmap top-down, so row 0 in memory is the top line. Canvas
    // does the same, which lets both address rows by y * stride.
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = frames * w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // Rows of a 24-bit DIB are padded to four bytes: a 6-pixel strip has 18 bytes of pixels and a
    // stride of 20.
    int stride = ((frames * w * 3) + 3) & ~3;
    for (int y = 0; y < h; ++y) {
      BYTE* row = static_cast<BYTE*>(bits) + y * stride;
      for (int x = 0; x < frames * w; ++x) {
        int frame = x / w;
        bool mark = x % w == 0;
        row[x * 3 + 0] = mark ? kMarkBlue : GetBValue(kInterior);
        // The frame number goes into green as frame * 16 + 8, so frame 7 is stored as 120 and read
        // back as (120 - 8) / 16 = 7. One byte has room for frames 0 to 15; the strips here have
        // at most ten.
        row[x * 3 + 1] = mark ? static_cast<BYTE>(frame * 16 + 8) : GetGValue(kInterior);
        row[x * 3 + 2] = mark ? static_cast<BYTE>(tag) : GetRValue(kInterior);
      }
    }
    // The finished bitmap is handed to the base class; nothing here deletes it.
    Attach(bmp);
  }
};

struct Draw {
  char tag;
  int frame, x, y;
  // Compares all four fields, so a right frame in a wrong place is a mismatch.
  bool operator==(const Draw& o) const { return std::tie(tag, frame, x, y) == std::tie(o.tag, o.frame, o.x, o.y); }
};
// Lets a failed EXPECT_EQ print the lists as readable tuples, such as (d 7 @26,0), instead of raw
// bytes.
std::ostream& operator<<(std::ostream& os, const Draw& d) {
  return os << "(" << d.tag << " " << d.frame << " @" << d.x << "," << d.y << ")";
}

// A black 24-bit surface the widget paints into.
class Canvas {
 public:
  Canvas(int w = 400, int h = 80) : m_w(w), m_h(h) {
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    m_bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&m_bits), nullptr, 0);
    m_dc = CreateCompatibleDC(nullptr);
    m_old = SelectObject(m_dc, m_bmp);
    m_stride = ((w * 3) + 3) & ~3;
  }
  ~Canvas() {
    // The bitmap has to be selected out of the DC first, because GDI does not delete a bitmap that
    // is still selected.
    SelectObject(m_dc, m_old);
    DeleteObject(m_bmp);
    DeleteDC(m_dc);
  }
  HDC dc() const { return m_dc; }
  // Every frame drawn, by its marked top-left pixel, left to right.
  std::vector<Draw> Draws() const {
    // GDI may batch drawing calls, so they must be finished before the pixels are read straight
    // from memory.
    GdiFlush();
    std::vector<Draw> out;
    for (int y = 0; y < m_h; ++y) {
      for (int x = 0; x < m_w; ++x) {
        const BYTE* p = Pixel(x, y);
        if (p[0] != kMarkBlue) continue;
        // The mark fills the frame's whole left column, so a pixel equal to the one above it
        // continues the same frame. Two equal frames stacked without a gap would therefore count
        // as one.
        if (y > 0 && std::equal(p, p + 3, Pixel(x, y - 1))) continue;
        out.push_back({static_cast<char>(p[2]), (p[1] - 8) / 16, x, y});
      }
    }
    // The scan runs row by row, but the expected lists are written by x and then y: a caption at
    // (0, 32) comes before a digit at (26, 0).
    std::sort(out.begin(), out.end(),
              [](const Draw& a, const Draw& b) { return std::tie(a.x, a.y) < std::tie(b.x, b.y); });
    return out;
  }

 private:
  const BYTE* Pixel(int x, int y) const { return m_bits + y * m_stride + x * 3; }
  int m_w, m_h, m_stride;
  BYTE* m_bits = nullptr;
  HBITMAP m_bmp;
  HDC m_dc;
  HGDIOBJ m_old;
};

struct Images {
  MarkedStrip digits{'d', 10, 10, 20};
  MarkedStrip minute{'m', 1, 12, 8};
  MarkedStrip minutes{'M', 1, 20, 8};
  MarkedStrip second{'s', 1, 12, 8};
  MarkedStrip point{'p', 1, 4, 4};
  MarkedStrip icon{'i', 1, 16, 12};
};

// Stores plain pointers, so the images must outlive the widget. The icon is left unset, which
// makes the number start at x = 10.
void Bind(CBootTimeWnd& w, Images& im) {
  w.m_digits = &im.digits;
  w.m_minute = &im.minute;
  w.m_minutes = &im.minutes;
  w.m_second = &im.second;
  w.m_point = &im.point;
}

// What a time widget bound to `im` draws for `ms`.
std::vector<Draw> PaintedTime(Images& im, uint32_t ms) {
  CBootTimeWnd w;
  Bind(w, im);
  w.m_bootTime = ms;
  Canvas canvas;
  // OnPaint is called directly on the memory DC; the widget never gets created in a host for this.
  w.OnPaint(canvas.dc(), -1, 0);
  return canvas.Draws();
}

TEST(BeatPercentageWnd, DigitsPercentAndCaption) {
  MarkedStrip digits('d', 10, 10, 20), percent('%', 1, 8, 8), caption('c', 1, 30, 6);
  struct Case {
    int value;
    std::vector<Draw> draws;
  };
  // Pictures that are not set are skipped, so only digits appear in these cases. A negative value
  // falls back to frame 0 in the units place, with no tens digit.
  const Case cases[] = {
      {7, {{'d', 7, 26, 0}}},
      {0, {{'d', 0, 26, 0}}},
      {42, {{'d', 4, 0, 0}, {'d', 2, 26, 0}}},
      {-3, {{'d', 0, 26, 0}}},  // nothing outside the strip
  };
  for (const Case& c : cases) {
    CBeatPercentageWnd w;
    w.m_digits = &digits;
    w.m_value = c.value;
    Canvas canvas;
    w.OnPaint(canvas.dc(), -1, 0);
    EXPECT_EQ(canvas.Draws(), c.draws) << c.value;
  }
  CBeatPercentageWnd w;
  w.m_digits = &digits;
  w.m_percent = &percent;
  w.m_caption = &caption;
  w.m_value = 7;
  Canvas canvas;
  w.OnPaint(canvas.dc(), -1, 0);
  // Sign and caption have the same offsets as with 16-high digits in the other control's tests,
  // although this strip is 20 high.
  std::vector<Draw> want = {{'c', 0, 0, 32}, {'d', 7, 26, 0}, {'%', 0, 52, 16}};
  EXPECT_EQ(canvas.Draws(), want);
}

TEST(BootTimeWnd, SecondsMinutesAndTheirUnits) {
  struct Case {
    uint32_t ms;
    std::vector<Draw> draws;
  };
  // Digits are 10 wide and the minute unit 12. For 671000, eleven minutes and eleven seconds, the
  // digits start at 10 and 22, the minute unit at 34, the next digits at 34 + 12 + 2 = 48 and 60,
  // and the second unit at 72. Full minutes end with the other minutes picture and no seconds, as
  // 120000 shows.
  const Case cases[] = {
      {19990, {{'d', 1, 10, 0}, {'d', 9, 20, 0}, {'p', 0, 30, 14}, {'d', 9, 34, 0}, {'d', 9, 44, 0}, {'s', 0, 56, 5}}},
      // The float rounds up when formatted.
      {19999, {{'d', 2, 10, 0}, {'d', 0, 20, 0}, {'p', 0, 30, 14}, {'d', 0, 34, 0}, {'d', 0, 44, 0}, {'s', 0, 56, 5}}},
      {9950, {{'d', 9, 10, 0}, {'p', 0, 20, 14}, {'d', 9, 24, 0}, {'d', 5, 34, 0}, {'s', 0, 46, 5}}},
      {0, {{'d', 0, 10, 0}, {'p', 0, 20, 14}, {'d', 0, 24, 0}, {'d', 0, 34, 0}, {'s', 0, 46, 5}}},
      {20000, {{'d', 2, 10, 0}, {'d', 0, 22, 0}, {'s', 0, 34, 5}}},
      {65000, {{'d', 1, 10, 0}, {'m', 0, 22, 5}, {'d', 5, 36, 0}, {'s', 0, 48, 5}}},
      {120000, {{'d', 2, 10, 0}, {'M', 0, 22, 5}}},
      // Eleven minutes: digit by digit, never past the strip's ten frames.
      {660000, {{'d', 1, 10, 0}, {'d', 1, 22, 0}, {'M', 0, 34, 5}}},
      {671000, {{'d', 1, 10, 0}, {'d', 1, 22, 0}, {'m', 0, 34, 5}, {'d', 1, 48, 0}, {'d', 1, 60, 0}, {'s', 0, 72, 5}}},
  };
  Images im;
  for (const Case& c : cases) EXPECT_EQ(PaintedTime(im, c.ms), c.draws) << c.ms;
}

// Below 20 s the seconds are the 4-byte float quotient with two decimals:
// on each of these but 19990 the quotient carried wider (x87 extended, or a
// double) prints the other neighbour, in the two-digit and one-digit forms
// and across a change of the whole seconds.
TEST(BootTimeWnd, SecondsAreTheFloatQuotient) {
  // As a 4-byte float, 10025 / 1000 lies just below 10.025 and prints 10.02, while 10045 / 1000
  // lies just above 10.045 and prints 10.05. With 995 the rounding carries into the whole seconds
  // and gives 1.00. Changing the type or order of the division changes these digits.
  struct Case {
    uint32_t ms;
    const char* digits;  // as drawn, the decimal point left out
  } const cases[] = {
      {10025, "1002"}, {10035, "1003"}, {10045, "1005"}, {10055, "1006"}, {10105, "1010"}, {10135, "1014"},
      {10215, "1022"}, {19990, "1999"}, {5, "000"},      {45, "005"},     {55, "005"},     {75, "008"},
      {3335, "334"},   {6665, "666"},   {1065, "107"},   {2045, "205"},   {4665, "466"},   {5705, "570"},
      {7785, "778"},   {8295, "830"},   {995, "100"},    {2995, "299"},   {7995, "799"},
  };
  Images im;
  for (const Case& c : cases) {
    std::string digits;
    // Draws() lists the frames from left to right, so appending the digit frames spells the
    // number. Three characters mean one whole digit and four mean two.
    for (const Draw& d : PaintedTime(im, c.ms))
      if (d.tag == 'd') digits += char('0' + d.frame);
    EXPECT_EQ(digits, c.digits) << c.ms;
  }
}

TEST(BootTimeWnd, IconMovesTheNumberRight) {
  Images im;
  CBootTimeWnd w;
  Bind(w, im);
  w.m_icon = &im.icon;
  w.m_bootTime = 65000;
  Canvas canvas;
  w.OnPaint(canvas.dc(), -1, 0);
  // Every position is that of the number without an icon plus the icon's width of 16, so the first
  // digit moves from 10 to 26.
  std::vector<Draw> want = {{'i', 0, 0, 5}, {'d', 1, 26, 0}, {'m', 0, 38, 5}, {'d', 5, 52, 0}, {'s', 0, 64, 5}};
  EXPECT_EQ(canvas.Draws(), want);
}

TEST(BootTimeWnd, AskForTheHostBackground) {
  // Declared before the widgets, so the host object outlives them.
  CTestHost host;
  ASSERT_TRUE(host.Open());
  CBootTimeWnd time;
  CDotlineWnd line;
  time.Create(&host, kWbxVisible, 0);
  line.Create(&host, kWbxVisible, 0);
  // Create is given only the visible flag; the widgets add the background flag themselves.
  EXPECT_TRUE(time.m_flags & kWbxBackground);
  EXPECT_TRUE(line.m_flags & kWbxBackground);
  host.DestroyWindow();
}

TEST(DotlineWnd, RepeatsTheLineAcrossItsWidth) {
  MarkedStrip dot('l', 1, 10, 2);
  struct Case {
    int width;
    std::vector<int> xs;
  };
  // A tile is started as long as its left edge is inside the width: 25 needs a third one at 20
  // although it does not fit whole, 30 is filled exactly and gets no fourth, and 0 gets none. Only
  // left edges are compared, so the cut of the last tile is not covered.
  const Case cases[] = {{25, {0, 10, 20}}, {30, {0, 10, 20}}, {6, {0}}, {0, {}}};
  for (const Case& c : cases) {
    CDotlineWnd w;
    w.m_line = &dot;
    w.m_rect = {0, 0, c.width, 2};
    Canvas canvas;
    w.OnPaint(canvas.dc(), -1, 0);
    std::vector<int> xs;
    for (const Draw& d : canvas.Draws()) xs.push_back(d.x);
    EXPECT_EQ(xs, c.xs) << c.width;
  }
  CDotlineWnd none;
  none.m_rect = {0, 0, 50, 2};
  Canvas canvas;
  none.OnPaint(canvas.dc(), -1, 0);  // no image: nothing, no fault
  EXPECT_TRUE(canvas.Draws().empty());
}

TEST(TimeStarBar, MarksFollowTheCounts) {
  MarkedStrip first('f', 1, 8, 8), second('g', 1, 6, 8);
  // The cup has the same size as the plain first mark; its image id is what makes the bar choose
  // the cup placement, at 102 and 5 instead of 107 and 2.
  MarkedStrip cup('u', 1, 8, 8, CTimeStarBar::kCupImage), cupSecond('h', 1, 6, 8);
  struct Case {
    CWbxBitmap* first;
    CWbxBitmap* second;
    int firstCount, secondCount;
    std::vector<Draw> draws;
  };
  // Each mark advances by its own width plus 1. With two first marks 8 wide and then second marks
  // 6 wide, x runs 107, 116, 125, 132, 139. When the first count is 0, the second marks begin at
  // 107 themselves.
  const Case cases[] = {
      // A rating of 0: five first marks, no second mark.
      {&first,
       &second,
       5,
       0,
       {{'f', 0, 107, 2}, {'f', 0, 116, 2}, {'f', 0, 125, 2}, {'f', 0, 134, 2}, {'f', 0, 143, 2}}},
      {&first,
       &second,
       2,
       3,
       {{'f', 0, 107, 2}, {'f', 0, 116, 2}, {'g', 0, 125, 2}, {'g', 0, 132, 2}, {'g', 0, 139, 2}}},
      {&cup,
       &cupSecond,
       4,
       1,
       {{'u', 0, 102, 5}, {'u', 0, 111, 5}, {'u', 0, 120, 5}, {'u', 0, 129, 5}, {'h', 0, 138, 5}}},
      {&first,
       &second,
       0,
       5,
       {{'g', 0, 107, 2}, {'g', 0, 114, 2}, {'g', 0, 121, 2}, {'g', 0, 128, 2}, {'g', 0, 135, 2}}},
  };
  for (const Case& c : cases) {
    CTimeStarBar w;
    w.m_firstMark = c.first;
    w.m_secondMark = c.second;
    w.m_firstCount = c.firstCount;
    w.m_secondCount = c.secondCount;
    w.m_rect = {0, 0, 200, 20};
    Canvas canvas;
    w.OnPaint(canvas.dc(), -1, 0);
    EXPECT_EQ(canvas.Draws(), c.draws) << c.firstCount << "/" << c.secondCount;
  }
}

TEST(CommonAlert, MessageWrapsBeforePassingTheLimit) {
  // A fixed width per character makes the wrap point plain arithmetic, independent of installed
  // fonts.
  auto tenEach = [](wchar_t) { return 10; };
  struct Case {
    std::wstring in, out;
  };
  // The break goes in front of the character that would pass the limit. In the last case 36
  // letters take 360, the escape adds nothing, the first b reaches 370 and still fits, and the
  // second would reach 380, so the break falls between them.
  const Case cases[] = {
      {L"", L""},
      {L"abc", L"abc"},
      {std::wstring(37, L'a'), std::wstring(37, L'a')},                        // 370 px fit
      {std::wstring(38, L'a'), std::wstring(37, L'a') + L"$n" + L"a"},         // 380 would not
      {L"ab$ncd", L"ab$ncd"},                                                  // a given break restarts the line
      {std::wstring(36, L'a') + L"$2bb", std::wstring(36, L'a') + L"$2b$nb"},  // escapes stay whole
  };
  for (const Case& c : cases) EXPECT_EQ(WrapAlertMessage(c.in, tenEach, 371), c.out);
}

TEST(CommonAlert, AskJoinsTitleMessageAndFirstLine) {
  CCommonAlert alert;
  alert.SetTitle(L"禁止“Quorvendal”");
  alert.SetMessage(L"禁止后开机更快");
  alert.SetFirstLine(L"可随时恢复");
  EXPECT_EQ(alert.JoinedText(), L"禁止“Quorvendal”\n禁止后开机更快\n可随时恢复");
  CCommonAlert bare;
  bare.SetMessage(L"只有消息");
  // Parts that were never set leave no empty line behind.
  EXPECT_EQ(bare.JoinedText(), L"只有消息");
}

// The alert run modally and answered by real clicks.
struct AlertRun {
  INT_PTR result = -1;
  RECT window = {};
  std::wstring message;
};

struct AlertDriver {
  CCommonAlert* alert;
  AlertRun* run;
  bool ok;
  const wchar_t* shot;
  int step;
};
// A timer callback gets no user pointer, so the running alert is reached through this global. It
// points at locals of RunAlert and its caller and is meaningful only while the alert runs.
AlertDriver g_driver;

void CALLBACK AlertTick(HWND, UINT, UINT_PTR, DWORD) {
  // Nothing may unwind into the system's timer dispatch.
  try {
    AlertDriver& d = g_driver;
    HWND w = d.alert->m_hWnd;
    // Ticks before the dialog is visible do nothing and do not use up a step.
    if (!w || !IsWindowVisible(w)) return;
    // One step per tick lets the modal loop handle each input before the next arrives. The step is
    // advanced before its work, so one that throws is not repeated.
    switch (d.step++) {
      case 0:
        SetForegroundWindow(w);
        UpdateWindow(w);
        GetWindowRect(w, &d.run->window);
        d.run->message = d.alert->MessageWindow().Text();
        if (d.shot) Shot(w).Save(d.shot);
        break;
      case 1: {
        CWbxButton4& b = d.ok ? d.alert->OkButton() : d.alert->CancelButton();
        POINT p = CentreOf(b.m_rect);
        // The button's rectangle is in client coordinates, but the pointer is moved on the screen.
        ClientToScreen(w, &p);
        MovePointer(p);
        break;
      }
      case 2:
        SendButton(true);
        break;
      case 3:
        SendButton(false);
        break;
      default:
        // IDABORT is neither of the results the tests expect, so a missed click ends as a failed
        // comparison instead of a hang. Step passes 40 after 41 visible ticks, about two seconds
        // at 50 ms.
        if (d.step > 40) PostMessageW(w, WM_COMMAND, IDABORT, 0);  // missed: end the run so it reports
        break;
    }
  } catch (...) {
  }
}

AlertRun RunAlert(CCommonAlert& alert, bool clickOk, const wchar_t* shot) {
  AlertRun run;
  // Must be filled before the alert starts pumping messages, because the first tick already reads
  // it.
  g_driver = {&alert, &run, clickOk, shot, 0};
  // Without a window the timer belongs to this thread, and its ticks are dispatched by the alert's
  // own message loop. The returned id is the one KillTimer needs.
  UINT_PTR timer = SetTimer(nullptr, 0, 50, AlertTick);
  run.result = alert.DoModal(nullptr);
  KillTimer(nullptr, timer);
  return run;
}

TEST(CommonAlert, ModalRunAsksTheDefaultQuestionAndAnswersByButton) {
  // No message is set, so the dialog shows its default question, and its window has exactly the
  // base size.
  CCommonAlert alert;
  alert.SetTitle(L"您确定要禁止“Quorvendal”吗？");
  AlertRun ok = RunAlert(alert, true, L"boottime_common_alert.png");
  EXPECT_EQ(ok.result, IDOK);
  EXPECT_EQ(ok.message, L"您是否确定要禁止它的启动？");
  EXPECT_EQ(ok.window.right - ok.window.left, CCommonAlert::kWidth);
  EXPECT_EQ(ok.window.bottom - ok.window.top, CCommonAlert::kBaseHeight);

  CCommonAlert taller;
  // This layout kind must make the window taller than the base height by more than 6 pixels; the
  // exact height is left open.
  taller.m_layoutKind = 4;
  taller.SetMessage(L"禁止后下次开机生效");
  AlertRun cancel = RunAlert(taller, false, nullptr);
  EXPECT_EQ(cancel.result, IDCANCEL);
  EXPECT_EQ(cancel.message, L"禁止后下次开机生效");
  EXPECT_GT(cancel.window.bottom - cancel.window.top, CCommonAlert::kBaseHeight + 2 * 3);
}

// The widgets as the result pane places them, for a look.
TEST(ResultWidgets, Screenshot) {
  // The picture is meant for the eye: the checks here are that the host opens and the image is
  // saved, not what it shows.
  CTestHost host;
  ASSERT_TRUE(host.Open(120, 120, 420, 200));
  CBeatPercentageWnd beat;
  beat.m_digits = GetSkin(34022);
  beat.m_value = 87;
  beat.Create(&host, kWbxVisible, 0);
  host.MoveChild(&beat, 10, 10, 80, 50);
  CBootTimeWnd time;
  time.m_digits = GetSkin(34022);
  time.m_bootTime = 65000;
  time.Create(&host, kWbxVisible, 0);
  host.MoveChild(&time, 100, 10, 200, 40);
  CDotlineWnd line;
  line.m_line = GetSkin(33066);
  line.Create(&host, kWbxVisible, 0);
  host.MoveChild(&line, 10, 70, 380, 2);
  CSpeedTagWnd tag;
  tag.SetImage(GetSkin(33068));
  tag.m_text = L"快如闪电";
  tag.Create(&host, kWbxVisible, 0);
  host.MoveChild(&tag, 10, 90, 120, 24);
  CTimeStarBar bar;
  bar.SetImage(GetSkin(33073));
  bar.m_label = L"开机速度";
  bar.m_firstMark = GetSkin(33052);
  bar.m_secondMark = GetSkin(33071);
  bar.m_firstCount = 2;
  bar.m_secondCount = 3;
  bar.Create(&host, kWbxVisible, 0);
  host.MoveChild(&bar, 10, 130, 260, 30);
  host.Invalidate();
  // Paints at once, so that the children are on the window before the shot is taken.
  host.UpdateWindow();
  EXPECT_TRUE(Shot(host).Save(L"boottime_result_widgets.png"));
  host.DestroyWindow();
}

}  // namespace

// A main of its own is needed to register the framework environment, which is set up once before
// the first test. The test library takes ownership of the object, so it must not be deleted here.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new fw_test::FrameworkEnvironment);
  return RUN_ALL_TESTS();
}
