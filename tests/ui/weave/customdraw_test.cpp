// The custom-drawn elements: where the create functions put them, what each
// draws into a device context (checked pixel by pixel on a white DIB), the
// storage images, and a screenshot of a page with the progress bar and
// rings as the stand-in engine paints them.
#include <windows.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>

#include "tests/common/dib_canvas.h"
#include "tests/ui/weave/weave_fixture.h"
#include "ui/framework/fonts.h"
#include "ui/weave/customdraw.h"

namespace {

using namespace weave_test;

// A white 32-bit DIB to draw into, read back as COLORREF.
using Canvas = velox_test::DibCanvas;

// Compares each channel on its own, so the difference in one cannot be offset by another. With the
// default tolerance, 0xE6 against 0xDA passes (12 apart) and 0xE6 against 0xD9 fails.
bool Near(COLORREF a, COLORREF b, int tolerance = 12) {
  return abs(GetRValue(a) - GetRValue(b)) <= tolerance && abs(GetGValue(a) - GetGValue(b)) <= tolerance &&
         abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

// Gives each test its own host window built from Custom.xml. Tests reach the parents in it by id,
// such as 300 and 310.
class CustomDrawTest : public WeaveTest {
 protected:
  void SetUp() override {
    WeaveTest::SetUp();
    window.reset(new HostWindow(S().theme, L"VeloxOpt\\Custom.xml"));
    // A fatal failure here keeps googletest from running the test body, so tests may use the
    // window without checking it again.
    ASSERT_TRUE(window->root);
  }
  CComPtr<IWeaveElement> Find(WORD id) { return window->Find(id); }
  // Destroyed with the fixture object, which is after TearDown has run.
  std::unique_ptr<HostWindow> window;
};

TEST_F(CustomDrawTest, CreateFunctionsPlaceTheirElementsInTheParent) {
  CComPtr<IWeaveElement> parent = Find(300);
  RECT r = {0, 0, 16, 16};
  // Without a parent there is nothing to own the new element, so each create function must return
  // null.
  EXPECT_EQ(CreateDrawIconCtrlFirst(nullptr, r), nullptr);
  EXPECT_EQ(CreateDrawIconCtrl(nullptr, r), nullptr);
  EXPECT_EQ(CreateProgressControl(nullptr, r), nullptr);
  EXPECT_EQ(CreateDefragRing(nullptr, r), nullptr);

  // Created before the "first" icon on purpose: finding that one at index 0 then proves it was
  // inserted ahead of existing children, not merely created earliest.
  CDrawIconCtrl* last = CreateDrawIconCtrl(parent, {20, 0, 36, 16});
  CDrawIconCtrl* first = CreateDrawIconCtrlFirst(parent, r);
  CProgressControl* progress = CreateProgressControl(parent, {40, 0, 400, 10});
  CDefragRing* ring = CreateDefragRing(parent, {400, 0, 546, 150});
  ASSERT_TRUE(first && last && progress && ring);
  ULONG count = GetWeaveChildCount(parent);
  // Four new elements plus 301, which the page already had. It is an ASSERT because the checks
  // below index up to child 4.
  ASSERT_EQ(count, 5u);
  // Returns the child with its own reference, or a null pointer if GetChildAt gives nothing.
  auto child = [&](int i) {
    VARIANT at;
    VariantInit(&at);
    at.vt = VT_INT;
    at.intVal = i;
    CComPtr<IWeaveElement> e;
    parent->GetChildAt(at, &e);
    return e;
  };
  // Two interface pointers to one COM object may differ in value. Only the pointer answered for
  // IID_IUnknown identifies the object, so both sides are compared through it.
  auto identity = [](IUnknown* p) {
    CComPtr<IUnknown> u;
    if (p) p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u));
    return u.p;  // the object stays alive in its parent
  };
  // The cast goes by way of Iweave_outer to select that base's IUnknown, which is the one the
  // object has to answer with.
  EXPECT_EQ(identity(child(0)), static_cast<IUnknown*>(static_cast<weavesUI::Iweave_outer*>(first)));
  EXPECT_EQ(GetWeaveElementId(child(0)), 10021);
  EXPECT_EQ(GetWeaveElementId(child(1)), 301);
  EXPECT_EQ(identity(child(2)), static_cast<IUnknown*>(static_cast<weavesUI::Iweave_outer*>(last)));
  DWORD flags = 0;
  progress->Element()->GetFlags(&flags);
  // The whole flag word is compared, so an extra bit fails as well as a missing one.
  EXPECT_EQ(flags, 13u);
  EXPECT_EQ(GetWeaveElementId(child(4)), 34552);
  RECT placed = RectOf(ring->Element()), want = {400, 0, 546, 150};
  EXPECT_TRUE(EqualRect(&placed, &want));
  // The parent holds the only reference; the object answers its views.
  CComPtr<weavesUI::Iweave_outer> outer;
  EXPECT_EQ(QueryWeaveCustomElement(static_cast<weavesUI::Iweave_outer*>(ring))
                ->QueryInterface(weavesUI::IID_Iweave_outer, reinterpret_cast<void**>(&outer)),
            S_OK);
  EXPECT_EQ(outer.p, static_cast<weavesUI::Iweave_outer*>(ring));
}

TEST_F(CustomDrawTest, IconDrawsOnlyWithIconAndSize) {
  CDrawIconCtrl* icon = CreateDrawIconCtrl(Find(310), {10, 10, 58, 58});
  ASSERT_TRUE(icon);
  // A shared system icon, which must not be destroyed after use.
  HICON system = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  // The first three rows each lack one thing: the icon, the width, the height. The third also sets
  // stretch, showing that stretching does not make up for a missing size.
  struct {
    HICON icon;
    LONG w, h;
    BOOL stretch;
    bool draws;
  } cases[] = {{nullptr, 32, 32, FALSE, false},
               {system, 0, 32, FALSE, false},
               {system, 32, 0, TRUE, false},
               {system, 32, 32, FALSE, true},
               {system, 16, 16, TRUE, true}};
  for (auto& c : cases) {
    // A fresh canvas per case, so pixels of an earlier case cannot count as drawing.
    Canvas canvas(80, 80);
    icon->m_icon = c.icon;
    icon->m_width = c.w;
    icon->m_height = c.h;
    icon->m_stretch = c.stretch;
    // The result is S_OK even when nothing is drawn; only the pixels tell the cases apart.
    EXPECT_EQ(icon->OnDraw(canvas.dc(), 0), S_OK);
    EXPECT_EQ(!canvas.Untouched(), c.draws) << c.w << "x" << c.h;
  }
}

TEST_F(CustomDrawTest, StorageImagesComeFromThePackageOrAFile) {
  // Width 0 marks a name that yields no image: a file that does not exist and an empty name.
  struct {
    std::wstring name;
    UINT width;
  } cases[] = {
      {L"Image\\progress_ray.png", 200},                        // package entry
      {S().theme + L"\\VeloxOpt\\Image\\progress_fg.png", 12},  // file
      {S().theme + L"\\VeloxOpt\\Image\\nothing.png", 0},
      {L"", 0},
  };
  for (auto& c : cases) {
    // The caller owns the returned image and has to dispose of it.
    Gdiplus::GpBitmap* image = LoadWeaveStorageImage(c.name.c_str());
    EXPECT_EQ(GdipImageWidth(image), c.width) << std::string(c.name.begin(), c.name.end());
    // Runs for the failed loads too, and must leave the caller's pointer null in every case.
    GdipDispose(image);
    EXPECT_EQ(image, nullptr);
  }
  EXPECT_EQ(LoadWeaveStorageImage(nullptr), nullptr);
}

// Columns in [from, to) of row 5 that do not show the ray image's column a
// bar of `length` at `phase` puts there: the test image's green is its own
// column number and its blue 0x30. A column or two may round to its
// neighbour.
int RayColumnsOff(CProgressControl* bar, LONG length, LONG phase, int from, int to) {
  const int W = 200;
  Canvas canvas(900, 10);
  bar->OnDraw(canvas.dc(), 0);
  int wrong = 0;
  for (int x = from; x < to; ++x) {
    // C++ keeps the sign of the dividend in %, hence the second step. For length 900, phase 3 and
    // x 2 the sum is -701, the remainder -101, and adding 200 gives column 99.
    const int source = ((W - length - phase + x) % W + W) % W;
    const COLORREF got = canvas.At(x, 5);
    // Blue tells ray pixels from the background and the head; green tells which ray column it is.
    if (abs(GetGValue(got) - source) > 1 || GetBValue(got) != 0x30) ++wrong;
  }
  return wrong;
}

TEST_F(CustomDrawTest, ProgressRayIsAWindowOntoItsImageThatWrapsWithoutLeavingIt) {
  CProgressControl* bar = CreateProgressControl(Find(310), {0, 0, 900, 10});
  ASSERT_TRUE(bar);
  // The images are available only after OnPrepare, so it has to come before the width checks and
  // any drawing.
  ASSERT_EQ(bar->OnPrepare(0), S_OK);
  EXPECT_EQ(GdipImageWidth(bar->m_background), 20u);
  EXPECT_EQ(GdipImageWidth(bar->m_foreground), 12u);
  ASSERT_EQ(GdipImageWidth(bar->m_ray), 200u);
  // With the background and head gone, the ray alone is drawn and columns past the bar stay white.
  GdipDispose(bar->m_background);
  GdipDispose(bar->m_foreground);
  const int W = 200;
  // Length 60 at phase 10 shows columns 130 to 189 without a wrap. At phase 170 it shows 170 to
  // 199, then 0 to 29. Length 500 needs the 200-column image more than once, and 900 with 899 is
  // the largest pair.
  struct {
    LONG length, phase;
  } cases[] = {{60, 10}, {60, 170}, {500, 30}, {900, 899}, {1, 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length << " phase " << c.phase);
    bar->SetPos(c.length);
    // Written after SetPos, which can reset the phase, as it does for position 0.
    bar->m_phase = c.phase;
    Canvas canvas(900, 10);
    bar->OnDraw(canvas.dc(), 0);
    int wrong = 0;
    for (int x = 0; x < c.length; ++x) {
      int source = ((W - c.length - c.phase + x) % W + W) % W;
      COLORREF got = canvas.At(x, 5);
      if (abs(GetGValue(got) - source) > 1 || GetBValue(got) != 0x30) ++wrong;
    }
    EXPECT_LE(wrong, 2) << "columns off their ray column";
    // Column c.length is the first one beyond the bar. At 900 it would lie outside the canvas, so
    // there is nothing to check.
    if (c.length < 900) {
      EXPECT_EQ(canvas.At(int(c.length), 5), RGB(255, 255, 255));
    }
  }
}

TEST_F(CustomDrawTest, ProgressAboveItsMaximumIsFullAndZeroStopsTheRay) {
  CProgressControl* bar = CreateProgressControl(Find(310), {0, 0, 900, 10});
  ASSERT_TRUE(bar);
  bar->OnPrepare(0);
  bar->SetPos(5000);
  // 5000 is cut to 900, the width the bar was created with.
  EXPECT_EQ(bar->m_position, 900);
  EXPECT_TRUE(bar->IsTimerRunning());
  Canvas canvas(900, 10);
  bar->OnDraw(canvas.dc(), 0);
  // The head image is 12 pixels wide, so on a full bar it covers columns 888 to 899. Both of its
  // ends are checked.
  EXPECT_TRUE(Near(canvas.At(899, 5), RGB(0x1E, 0x6F, 0xD9), 2)) << "the head ends at the full length";
  EXPECT_TRUE(Near(canvas.At(888, 5), RGB(0x1E, 0x6F, 0xD9), 2));
  EXPECT_EQ(GetBValue(canvas.At(450, 5)), 0x30) << "the ray fills the rest";
  EXPECT_EQ(GetBValue(canvas.At(2, 5)), 0x30);

  // Each tick moves the ray on three columns, wrapping at the bar's length.
  bar->m_phase = 897;
  // 897 plus 3 reaches the length of 900, so the phase becomes 0 again.
  bar->OnTimer(bar->TimerId());
  // The range leaves out the left edge and stops short of the head at 888, where the ray is
  // covered.
  EXPECT_LE(RayColumnsOff(bar, 900, 0, 2, 880), 2) << "the ray wrapped to its start";
  bar->OnTimer(bar->TimerId());
  // Column 450 showed ray column 150 at phase 0 and shows 147 at phase 3, so the picture travels
  // to the right.
  EXPECT_LE(RayColumnsOff(bar, 900, 3, 2, 880), 2) << "the ray moved on three columns";
  // A negative position counts as 0, which also stops the timer and resets the phase.
  bar->SetPos(-4);
  EXPECT_EQ(bar->m_position, 0);
  EXPECT_FALSE(bar->IsTimerRunning());
  EXPECT_EQ(bar->m_phase, 0);
  Canvas empty(900, 10);
  bar->OnDraw(empty.dc(), 0);
  EXPECT_TRUE(Near(empty.At(450, 5), RGB(0xD0, 0xD0, 0xD0), 2)) << "only the background";

  bar->SetPos(10);
  EXPECT_TRUE(bar->IsTimerRunning());
  // Hiding has to stop the timer even though the position is still 10.
  bar->Show(FALSE);
  EXPECT_FALSE(bar->IsTimerRunning());
  EXPECT_FALSE(Visible(CComPtr<IWeaveElement>(bar->Element().p)));
  bar->Show(TRUE);
  EXPECT_TRUE(Visible(CComPtr<IWeaveElement>(bar->Element().p)));
}

TEST(DefragRing, SweptDegreesNeverDivideByZero) {
  // The sweep is value * 360 / maximum, held between 0 and 360, and 0 for any maximum that is not
  // positive. In the row 1 of 3, dividing before multiplying would give 0 instead of 120.
  struct {
    LONG value, maximum;
    int swept;
  } cases[] = {{0, 100, 0},  {100, 100, 360}, {50, 100, 180}, {25, 100, 90}, {150, 100, 360},
               {-5, 100, 0}, {10, 0, 0},      {10, -5, 0},    {1, 3, 120},   {0, 0, 0}};
  for (auto& c : cases)
    EXPECT_EQ(CDefragRing::SweptDegrees(c.value, c.maximum), c.swept) << c.value << "/" << c.maximum;
}

TEST_F(CustomDrawTest, RingIsGreyAtZeroOrangeAtItsMaximumAndEndsAtTheTop) {
  wchar_t caption[16] = {};
  // The string comes from the test program's own resources; LoadStringW returns 0 if it is absent.
  ASSERT_GT(LoadStringW(GetModuleHandleW(nullptr), kIdsDefragLeft, caption, 16), 0);
  EXPECT_STREQ(caption, L"剩余碎片");
  CDefragRing* ring = CreateDefragRing(Find(310), {0, 0, 146, 150});
  ASSERT_TRUE(ring);
  const COLORREF orange = RGB(0xFF, 0x58, 0x00), grey = RGB(0xE6, 0xE6, 0xE6), white = RGB(255, 255, 255);
  // Points on the ring (radius 37 around its centre) by angle, clockwise
  // from three o'clock as the screen's y axis runs down.
  auto on = [](const Canvas& c, int degrees) {
    // 90 degrees is the bottom of the ring, near (73, 128), and 270 is the top, near (73, 54).
    double a = degrees * 3.14159265358979 / 180.0;
    return c.At(73 + int(37 * cos(a)), 91 + int(37 * sin(a)));
  };
  // 25 of 100 sweeps 90 degrees, from 180 up to the top at 270. So 225 is orange, while 275, just
  // past the top, and 180, at the arc's start, stay grey. Note that at45 is the last column.
  struct {
    LONG value, maximum;
    COLORREF at0, at90, at180, at225, at275, at45;
  } cases[] = {
      {0, 100, grey, grey, grey, grey, grey, grey},    {100, 100, orange, orange, orange, orange, orange, orange},
      {25, 100, grey, grey, grey, orange, grey, grey}, {-30, 100, grey, grey, grey, grey, grey, grey},
      {40, 0, grey, grey, grey, grey, grey, grey},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << "/" << c.maximum);
    // Set directly on the field, so it is OnDraw that has to turn -30 into 0, as checked after the
    // draw.
    ring->m_value = c.value;
    ring->m_maximum = c.maximum;
    Canvas canvas(146, 150);
    EXPECT_EQ(ring->OnDraw(canvas.dc(), 0), S_OK);
    EXPECT_TRUE(Near(on(canvas, 0), c.at0));
    EXPECT_TRUE(Near(on(canvas, 90), c.at90));
    EXPECT_TRUE(Near(on(canvas, 180), c.at180));
    EXPECT_TRUE(Near(on(canvas, 225), c.at225));
    EXPECT_TRUE(Near(on(canvas, 275), c.at275)) << "just past the top";
    EXPECT_TRUE(Near(on(canvas, 45), c.at45));
    // 21 pixels above the centre, well within the radius of 37.
    EXPECT_EQ(canvas.At(73, 70), white) << "inside the disc";
    EXPECT_EQ(canvas.At(2, 2), white);
    EXPECT_GE(ring->m_value, 0) << "a negative value is stored as 0";
  }
}

TEST_F(CustomDrawTest, ScreenshotOfTheProgressBarAndRings) {
  InitFontTable();  // as the page host does: the rings' texts use font 2
  CComPtr<IWeaveElement> parent = Find(310);
  CProgressControl* half = CreateProgressControl(parent, {10, 6, 910, 20});
  CProgressControl* full = CreateProgressControl(parent, {10, 26, 910, 40});
  ASSERT_TRUE(half && full);
  half->SetPos(450);
  // Comes after SetPos for the same reason as above: the position may reset the phase.
  half->m_phase = 120;
  full->SetPos(900);
  const LONG values[] = {0, 40, 100};
  for (int i = 0; i < 3; ++i) {
    // The rings keep the 146 by 150 size of the drawing test and start at x 10, 170 and 330.
    CDefragRing* ring = CreateDefragRing(parent, {10 + 160 * i, 46, 156 + 160 * i, 196});
    ASSERT_TRUE(ring);
    ring->m_maximum = 100;
    ring->m_value = values[i];
  }
  // Topmost keeps other windows from covering the page. SWP_NOSIZE makes the two zeros ignored.
  SetWindowPos(window->hwnd, HWND_TOPMOST, 20, 20, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
  ASSERT_TRUE(SaveWindowPng(window->hwnd, L"customdraw_progress_rings.png"));
  // Position 0 stops both timers before the test ends.
  half->SetPos(0);
  full->SetPos(0);
  // Pairs with InitFontTable and comes after the last painting that needs the fonts.
  ReleaseFontTable();
}

}  // namespace
