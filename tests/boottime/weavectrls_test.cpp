// The drawn boot figures: what each control blends into a white DIB through
// OnDraw, read back by pixels. Every picture is a solid colour of its own
// (each digit frame too), so a pixel tells which picture, which frame and
// where; the painted-pixel count shows that nothing else was drawn.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "boottime/bootenv.h"
#include "boottime/weavectrls.h"
#include "module/system/osinfo.h"
#include "tests/boottime/bootweave_fixture.h"

namespace {

using namespace bootweave;

// Distinct for each of the strip's twelve frames and within a byte per channel: frame 11 gives
// RGB(240, 35, 137). Frame 12 would need red 260, which RGB cuts to a byte, so a longer strip
// needs another formula.
COLORREF DigitColour(int d) { return RGB(20 + d * 20, 200 - d * 15, 60 + d * 7); }
const COLORREF kTitle = RGB(200, 30, 30), kMinuteUnit = RGB(30, 30, 200), kWholeMinutes = RGB(30, 160, 30),
               kSecondUnit = RGB(150, 0, 150), kPoint = RGB(0, 0, 0), kPercent = RGB(250, 120, 0),
               kCaption = RGB(0, 120, 250), kBarBack = RGB(230, 230, 180), kStar = RGB(255, 200, 0),
               kGray = RGB(128, 128, 128);

struct Mark {
  COLORREF colour;
  int x, y, w, h;
};

// Each mark's corners in its colour, and no pixel painted beyond them.
void ExpectMarks(const Canvas& canvas, const std::vector<Mark>& marks) {
  // The marks' areas are added up and compared with the painted total, so the marks of one case
  // must not overlap: a shared pixel would count twice in the sum but once on the canvas. A
  // picture drawn in the wrong place fails at its corners, an extra one in the total.
  int area = 0;
  for (const Mark& m : marks) {
    EXPECT_EQ(canvas.At(m.x, m.y), m.colour) << "mark at " << m.x << "," << m.y;
    // The far corner lies at x + w - 1, y + h - 1. Together with the first corner it shows that
    // the whole frame was drawn at its own size, not shifted or cut short.
    EXPECT_EQ(canvas.At(m.x + m.w - 1, m.y + m.h - 1), m.colour) << "mark at " << m.x << "," << m.y;
    area += m.w * m.h;
  }
  EXPECT_EQ(canvas.Painted(), area);
}

// Draws `control` on a fresh cx by cy canvas and checks its marks.
template <class Control>
void ExpectDrawn(Control* control, int cx, int cy, const std::vector<Mark>& marks) {
  // Each call gets its own canvas, because pixels left by an earlier case would enter the painted
  // total.
  Canvas canvas(cx, cy);
  EXPECT_EQ(control->OnDraw(canvas.dc(), 0), S_OK);
  ExpectMarks(canvas, marks);
}

const wchar_t kLayout[] =
    LR"XML(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" width="400" height="200" visible="false" background="#FFFFFF">
  <panel id="10" rect="0,0,400,200">
    <label id="3096" rect="10,150,200,170" color="#123456" text="template"/>
  </panel>
</layout>
)XML";

// Pictures: a 12-frame strip of 10 x 20 digits, the units, the beat
// percentage's 10-frame strip of 10 x 16 digits, the rating bar's parts.
struct Pictures {
  // Paths as the setters take them. The two digit strips keep the full path they were written to,
  // the others whatever SolidPicture returns for a name relative to the theme folder.
  std::wstring digits12, digits10, title, minuteUnit, wholeMinutes, secondUnit, point, percent, caption, barBack, star,
      gray, cup;
  Pictures() {
    std::wstring folder = kSuite.ThemeFolder() + L"\\VeloxOpt\\TestCtrls";
    // The folder has to exist before the first strip is written into it.
    velox_test::MakeFolders(folder);
    digits12 = folder + L"\\digits12.png";
    velox_test::WriteFileBytes(digits12, MakePng(120, 20, [](int x, int) {
                                 COLORREF c = DigitColour(x / 10);
                                 // The pixel is built as 0xAARRGGBB while a COLORREF keeps red in
                                 // its low byte, so red and blue change places. Frame 0, RGB(20,
                                 // 200, 60), becomes 0xFF14C83C. Alpha stays at 0xFF so that
                                 // blending leaves the exact colour the marks are compared with.
                                 return 0xFF000000u | (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) |
                                        GetBValue(c);
                               }));
    digits10 = folder + L"\\digits10.png";
    // Ten frames of the same width but 16 high instead of 20, so a mix-up of the two strips shows
    // in the painted total.
    velox_test::WriteFileBytes(digits10, MakePng(100, 16, [](int x, int) {
                                 COLORREF c = DigitColour(x / 10);
                                 return 0xFF000000u | (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) |
                                        GetBValue(c);
                               }));
    const std::wstring rel = L"VeloxOpt\\TestCtrls\\";
    title = SolidPicture(rel + L"title.png", 30, 20, kTitle);
    minuteUnit = SolidPicture(rel + L"minute.png", 8, 10, kMinuteUnit);
    wholeMinutes = SolidPicture(rel + L"minutes.png", 12, 10, kWholeMinutes);
    secondUnit = SolidPicture(rel + L"second.png", 6, 10, kSecondUnit);
    point = SolidPicture(rel + L"point.png", 4, 4, kPoint);
    percent = SolidPicture(rel + L"percent.png", 8, 8, kPercent);
    caption = SolidPicture(rel + L"caption.png", 40, 8, kCaption);
    barBack = SolidPicture(rel + L"barback.png", 100, 30, kBarBack);
    star = SolidPicture(rel + L"star.png", 8, 8, kStar);
    gray = SolidPicture(rel + L"gray.png", 8, 8, kGray);
    // Shares the star's colour; its size of 7 x 9 against 8 x 8 is what tells the two apart in the
    // marks.
    cup = SolidPicture(rel + L"cup.png", 7, 9, kStar);
    velox_test::WriteUtf8(kSuite.ThemeFolder() + L"\\VeloxOpt\\TestCtrls\\Host.xml", kLayout);
  }
};

class WeaveCtrlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BOOTWEAVE_IN_SUITE();
    // Built by the first test that gets here, then shared by the later ones and never deleted. It
    // must come before the HostWindow, because its constructor also writes the Host.xml that the
    // window opens.
    static Pictures* pictures = new Pictures;
    p = pictures;
    window.reset(new HostWindow(kSuite.ThemeFolder() + L"\\VeloxOpt\\TestCtrls\\Host.xml"));
    // A fatal failure in SetUp keeps the test body from running, so the tests can use window and
    // parent without checking them again.
    ASSERT_TRUE(window->root);
    parent = window->Find(10);
    ASSERT_TRUE(parent);
  }

  // A boot time control with all its pictures set, the title by choice. Returns null when creation
  // fails, which the callers assert on before use.
  CBootTimeCtrl* Figure(bool withTitle) {
    CBootTimeCtrl* c = CreateBootTimeCtrl(kAt, parent);
    if (!c) return nullptr;
    c->SetWholeMinutesImage(p->wholeMinutes.c_str());
    if (withTitle) c->SetTitleImage(p->title.c_str());
    c->SetMinuteUnitImage(p->minuteUnit.c_str());
    c->SetSecondUnitImage(p->secondUnit.c_str());
    c->SetDigitsImage(p->digits12.c_str(), 12);
    c->SetDecimalPointImage(p->point.c_str());
    return c;
  }

  // The height of 8 is less than that of a digit. The expected marks run past the bottom edge, so
  // the figures are placed from left and top and not fitted into the rectangle.
  static constexpr RECT kAt = {5, 7, 205, 15};
  Pictures* p = nullptr;
  std::unique_ptr<HostWindow> window;
  // Declared after window, so this reference is released before the window is destroyed.
  CComPtr<IWeaveElement> parent;
};

TEST_F(WeaveCtrlsTest, CreationNeedsAParentAndAppendsAsLastChild) {
  EXPECT_EQ(CreateBeatPercentCtrl(kAt, nullptr), nullptr);
  EXPECT_EQ(CreateBootTimeCtrl(kAt, nullptr), nullptr);
  EXPECT_EQ(CreateBootTimeStarBarCtrl(kAt, nullptr), nullptr);
  ULONG before = GetWeaveChildCount(parent);
  CBootTimeCtrl* figure = CreateBootTimeCtrl(kAt, parent);
  ASSERT_TRUE(figure);
  // The control adds exactly one element to the parent, and that element carries the requested
  // rectangle unchanged.
  EXPECT_EQ(GetWeaveChildCount(parent), before + 1);
  RECT placed = RectOf(figure->Element());
  EXPECT_TRUE(EqualRect(&placed, &kAt));
  EXPECT_EQ(figure->m_bootTime, 0u);
  // Strips are cut into frames; a name that does not load leaves nothing.
  figure->SetDigitsImage(p->digits12.c_str(), 12);
  // 120 pixels divided by 12 frames gives a frame width of 10.
  EXPECT_EQ(figure->m_digits.width, 10);
  EXPECT_EQ(figure->m_digits.height, 20);
  // A failed load also drops the strip set just before it, so the control does not go on drawing
  // old digits.
  figure->SetDigitsImage(L"VeloxOpt\\TestCtrls\\missing.png", 12);
  EXPECT_FALSE(figure->m_digits.IsSet());
  EXPECT_EQ(figure->m_digits.width, 0);
  Canvas canvas(260, 60);
  figure->m_bootTime = 12345;
  // A control without pictures still reports success; it just paints nothing, whatever its time
  // is.
  EXPECT_EQ(figure->OnDraw(canvas.dc(), 0), S_OK);
  EXPECT_EQ(canvas.Painted(), 0);
}

TEST_F(WeaveCtrlsTest, BeatPercentageDrawsItsDigitsPercentAndCaption) {
  CBeatPercentCtrl* beat = CreateBeatPercentCtrl(kAt, parent);
  ASSERT_TRUE(beat);
  beat->SetDigitsImage(p->digits10.c_str(), 10);
  beat->SetCaptionImage(p->caption.c_str());
  beat->SetPercentImage(p->percent.c_str());
  const int L = kAt.left, T = kAt.top;
  // The percent sign and caption keep these offsets for every value, with or without a tens digit.
  // They do not follow the digit height either: the strip here is 16 high.
  const Mark percent = {kPercent, L + 52, T + 16, 8, 8}, caption = {kCaption, L, T + 32, 40, 8};
  // The units digit stays at L + 26 and the tens digit at L appears from 10 upwards, so 7 has no
  // leading zero and 0 still shows one digit. For 123 the units are 3 and the remaining 12 has no
  // frame in a strip of ten. A negative value draws no digit at all, but keeps the sign and
  // caption.
  struct Case {
    int32_t value;
    std::vector<Mark> marks;
  } cases[] = {
      {7, {{DigitColour(7), L + 26, T, 10, 16}, percent, caption}},
      {0, {{DigitColour(0), L + 26, T, 10, 16}, percent, caption}},
      {42, {{DigitColour(2), L + 26, T, 10, 16}, {DigitColour(4), L, T, 10, 16}, percent, caption}},
      // Out of range: only real digit frames are drawn.
      {123, {{DigitColour(3), L + 26, T, 10, 16}, percent, caption}},
      {-5, {percent, caption}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    beat->m_value = c.value;
    ExpectDrawn(beat, 120, 60, c.marks);
  }
}

TEST_F(WeaveCtrlsTest, BootTimeFigureByTime) {
  CBootTimeCtrl* figure = Figure(true);
  ASSERT_TRUE(figure);
  // The number starts after the title's 30 pixels and a gap of 10, at x = 45.
  const int L = kAt.left, T = kAt.top, w = 10, x0 = L + 30 + 10;
  const Mark title = {kTitle, L, T + 5, 30, 20};
  auto digit = [&](int d, int x) { return Mark{DigitColour(d), x, T, 10, 20}; };
  // Point and units hang at fixed distances below the top: the title is 20 high and the unit 10,
  // yet both start at T + 5.
  auto point = [&](int x) { return Mark{kPoint, x, T + 14, 4, 4}; };
  auto second = [&](int x) { return Mark{kSecondUnit, x, T + 5, 6, 10}; };
  // Below 20000 ms the digits touch and two decimals follow the point; from there on whole numbers
  // are drawn with gaps of 2. The form is chosen by the milliseconds, not the rounded text, so
  // 19999 shows 20.00 and 20000 shows 20. For 65000 the positions are 45, 57 for the 8-wide minute
  // unit, 57 + 8 + 2 = 67 for the 5 and 67 + 10 + 2 = 79 for the second unit. The strip does hold
  // a frame 11, so drawing eleven minutes as a single frame would show in its colour.
  struct Case {
    uint32_t ms;
    std::vector<Mark> marks;
  } cases[] = {
      // 1 9 . 9 9 s
      {19990,
       {title, digit(1, x0), digit(9, x0 + w), point(x0 + 2 * w), digit(9, x0 + 2 * w + 4), digit(9, x0 + 3 * w + 4),
        second(x0 + 4 * w + 4 + 2)}},
      // 19.999 s printed with two decimals: 2 0 . 0 0 s
      {19999,
       {title, digit(2, x0), digit(0, x0 + w), point(x0 + 2 * w), digit(0, x0 + 2 * w + 4), digit(0, x0 + 3 * w + 4),
        second(x0 + 4 * w + 4 + 2)}},
      // 0 . 0 0 s
      {0, {title, digit(0, x0), point(x0 + w), digit(0, x0 + w + 4), digit(0, x0 + 2 * w + 4), second(x0 + 3 * w + 6)}},
      // 2 0 s, no minutes
      {20000, {title, digit(2, x0), digit(0, x0 + w + 2), second(x0 + 2 * w + 4)}},
      // 1 and the whole-minutes picture
      {60000, {title, digit(1, x0), {kWholeMinutes, x0 + w + 2, T + 5, 12, 10}}},
      // 1, the minute unit, 5 (no tens) and the second unit
      {65000,
       {title,
        digit(1, x0),
        {kMinuteUnit, x0 + w + 2, T + 5, 8, 10},
        digit(5, x0 + w + 2 + 8 + 2),
        second(x0 + w + 2 + 8 + 2 + w + 2)}},
      // Eleven minutes, digit by digit: never a frame past the digits.
      {660000, {title, digit(1, x0), digit(1, x0 + w + 2), {kWholeMinutes, x0 + 2 * (w + 2), T + 5, 12, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    figure->m_bootTime = c.ms;
    ExpectDrawn(figure, 260, 60, c.marks);
  }
}

TEST_F(WeaveCtrlsTest, WithoutTitleTheFigureStartsTenPixelsIn) {
  CBootTimeCtrl* figure = Figure(false);
  ASSERT_TRUE(figure);
  // The gap of 10 remains when there is no title width to add to it, so every position moves left
  // by 30 against the titled figure.
  const int L = kAt.left, T = kAt.top;
  figure->m_bootTime = 5000;  // 5 . 0 0 s
  ExpectDrawn(figure, 260, 60,
              {{DigitColour(5), L + 10, T, 10, 20},
               {kPoint, L + 20, T + 14, 4, 4},
               {DigitColour(0), L + 24, T, 10, 20},
               {DigitColour(0), L + 34, T, 10, 20},
               {kSecondUnit, L + 46, T + 5, 6, 10}});
}

TEST_F(WeaveCtrlsTest, RatingBarMarksByCountAndKind) {
  const RECT at = {6, 55, 388, 85};
  const int L = at.left, T = at.top;
  const Mark back = {kBarBack, L, T, 100, 30};
  auto star = [&](int x) { return Mark{kStar, L + x, T + 3, 8, 8}; };
  // Second marks take the vertical offset of the first kind: 3 beside stars, 6 beside cups.
  auto gray = [&](int x, int y = 3) { return Mark{kGray, L + x, T + y, 8, 8}; };
  auto cup = [&](int x) { return Mark{kStar, L + x, T + 6, 7, 9}; };
  // Each mark starts one pixel after the previous one ends. Cups are 7 wide, so they step by 8
  // from 102 to 110 and 118; gray marks are 8 wide and step by 9, to 127 and 136.
  struct Case {
    int32_t gray;
    bool cup;
    std::vector<Mark> marks;
  } cases[] = {
      {0, false, {back, star(107), star(116), star(125), star(134), star(143)}},
      {4, false, {back, star(107), gray(116), gray(125), gray(134), gray(143)}},
      // Cups: 5 px further left and 3 px lower.
      {3, true, {back, cup(102), cup(110), gray(118, 6), gray(127, 6), gray(136, 6)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gray);
    CBootTimeStarBarCtrl* bar = CreateBootTimeStarBarCtrl(at, parent);
    ASSERT_TRUE(bar);
    bar->m_secondCount = c.gray;
    // The two counts add up to five marks, the first kind drawn before the second.
    bar->m_firstCount = 5 - c.gray;
    // The flag, not the picture, selects the cup placement.
    bar->SetFirstMarkImage(c.cup ? p->cup.c_str() : p->star.c_str(), c.cup);
    bar->SetSecondMarkImage(p->gray.c_str());
    bar->SetBackgroundImage(p->barBack.c_str());
    // No label template: background and marks only.
    bar->AttachLabel(nullptr);
    EXPECT_EQ(bar->Label(), nullptr);
    ExpectDrawn(bar, 400, 100, c.marks);
  }
}

TEST_F(WeaveCtrlsTest, RatingBarLabelCopiesTheTemplateBesideTheBar) {
  struct Case {
    int osClass;
    int top;
  } cases[] = {{kOsWin7, 5}, {kOsXP, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.osClass);
    BootEnvironment env;
    env.osClass = c.osClass;
    // The hook is given the address of a local, so installed is declared after env and is
    // therefore destroyed before it.
    auto installed = OverrideHook(BootEnvironmentForTesting(), &env);
    const RECT at = {6, 55, 388, 85};
    CBootTimeStarBarCtrl* bar = CreateBootTimeStarBarCtrl(at, parent);
    ASSERT_TRUE(bar);
    CComPtr<IWeaveElement> labelTemplate = window->Find(3096);
    // Counted after the bar was created, since the bar is a child of the same parent. The one
    // extra child is then the label, which sits beside the bar and not inside it.
    ULONG before = GetWeaveChildCount(parent);
    bar->SetLabelText(L"神速开机");
    bar->AttachLabel(labelTemplate);
    ASSERT_NE(bar->Label(), nullptr);
    EXPECT_EQ(GetWeaveChildCount(parent), before + 1);
    Canvas canvas(400, 100);
    bar->OnDraw(canvas.dc(), 0);
    EXPECT_EQ(TextOf(bar->Label()), L"神速开机");
    RECT r = RectOf(bar->Label());
    EXPECT_EQ(r.left, at.left + 21);
    // The label's top depends on the system class: 55 + 5 = 60 for kOsWin7, 55 + 6 = 61 for kOsXP.
    EXPECT_EQ(r.top, at.top + c.top);
    DWORD flags = 0;
    bar->Label()->GetFlags(&flags);
    EXPECT_TRUE(flags & 0x200);
    // The template stays where it was, with its own text.
    EXPECT_EQ(TextOf(labelTemplate), L"template");
    bar->SetLabelText(nullptr);
    // Text is read back after a draw here as well; a null text ends up as an empty label, not as
    // the previous words.
    bar->OnDraw(canvas.dc(), 0);
    EXPECT_EQ(TextOf(bar->Label()), L"");
  }
  CComPtr<IWeaveControl> untouched;
  // A missing source or a missing application is refused before the output pointer is written, so
  // it is still null afterwards.
  EXPECT_EQ(CloneWeaveControl(nullptr, GetSharedWeaveLoader().application, untouched), E_INVALIDARG);
  EXPECT_EQ(CloneWeaveControl(window->Find(3096), nullptr, untouched), E_INVALIDARG);
  EXPECT_EQ(untouched.p, nullptr);
}

TEST(BootWeaveSuite, CasesPassInAFixtureSuite) {
  // The copy is the process that runs the cases, so it must not start a further run from here.
  if (kSuite.InCopy()) GTEST_SKIP() << "the copy runs the cases themselves";
  // The filter names the fixtures to run there; a new fixture has to be added to it to be
  // included.
  RunCasesInFixtureSuite(L"WeaveCtrlsTest.*:BootTipTest.*:BootRowTest.*");
}

}  // namespace
