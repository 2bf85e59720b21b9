// The disk tip card, the slide window and the disk panel against the
// stand-in UI engine, with the tips' own layouts in a fresh fixture suite.
#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "extras/disktip.h"
#include "extras/disktiphost.h"
#include "extras/banktip.h"
#include "extras/fandrel.h"
#include "module/config/openurl.h"
#include "module/suite/suite.h"
#include "sandbox/weaves/weaves_test.h"
#include "tests/common/pointer_input.h"
#include "tests/common/suite_layout.h"
#include "tests/common/weave_suite.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace {

using velox_test::EngineFn;

// Reads a shipped layout as raw bytes, so line ends and encoding reach the fixture unchanged. A
// file that cannot be opened gives an empty string instead of an error; the failure then shows up
// later, when a panel cannot be built from it.
std::string ReadSource(const char* name) {
  std::ifstream in(std::string(VELOX_LAYOUT_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The red and green here are tied to the thresholds in CountPixels: #FF5800 is 255, 88, 0 and
// counts as red, #35821C is 53, 130, 28 and counts as green. New values must stay within those
// limits or the colour checks fail.
const char kTheme[] = R"XML(<theme>
  <color name="fandrel_disk_info" value="#666666"/>
  <color name="fandrel_disk_tip" value="#444444"/>
  <color name="disk_size_red_theme" value="#FF5800"/>
  <color name="disk_size_green_theme" value="#35821C"/>
</theme>)XML";

// Rectangles are left, top, right, bottom, so the anchor 2100 spans x 100 to 150 and ends at y 90.
// Several expectations are computed from these numbers, and the order of 2300 before 2301 inside
// 2213 is what the child order test starts from.
const char kHost[] = R"XML(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" width="640" height="420" background="#FFFFFF" title="disk tip host">
  <panel id="2000" rect="0,0,640,420" background="#EAF2FB">
    <panel id="2213" rect="0,0,640,420">
      <panel id="2300" rect="0,0,640,420" background="#80000000" visible="false"/>
      <image id="2301" rect="0,0,640,420" imagemode="stretch" visible="false"/>
    </panel>
    <panel id="2100" rect="100,60,150,90" background="#1E6FD9"/>
  </panel>
</layout>)XML";

// Each file name of the browser tip's images must be the resource name plus ".png", because
// WriteBankImages builds the files from the names alone.
const char kResources[] = R"XML(<resources>
  <image name="IDI_DISK_SPACE_RED" file="VeloxOpt\red.png"/>
  <image name="IDI_DISK_SPACE_GREEN" file="VeloxOpt\green.png"/>
  <image name="IDI_BKOPT_ICON_YELLOW" file="VeloxOpt\IDI_BKOPT_ICON_YELLOW.png"/>
  <image name="IDI_BKOPT_ICON_GREEN" file="VeloxOpt\IDI_BKOPT_ICON_GREEN.png"/>
  <image name="IDI_BKOPT_STATUS_OPT" file="VeloxOpt\IDI_BKOPT_STATUS_OPT.png"/>
  <image name="IDI_BKOPT_STATUS_ENABLED" file="VeloxOpt\IDI_BKOPT_STATUS_ENABLED.png"/>
  <image name="IDI_BKOPT_STATUS_SUPPORT" file="VeloxOpt\IDI_BKOPT_STATUS_SUPPORT.png"/>
  <image name="IDI_BKOPT_STATUS_DOWNLOAD" file="VeloxOpt\IDI_BKOPT_STATUS_DOWNLOAD.png"/>
</resources>)XML";

// The browser tip's theme images, each of its own size so that an element
// shows which one it holds.
const struct {
  // Serves both as the resource name and as the file name without its extension.
  const wchar_t* name;
  // No two entries share a size, and none is empty, since 0 x 0 is how the tests read "no image".
  SIZE size;
} kBankImages[] = {
    {L"IDI_BKOPT_ICON_YELLOW", {11, 3}},    {L"IDI_BKOPT_ICON_GREEN", {12, 3}},
    {L"IDI_BKOPT_STATUS_OPT", {13, 4}},     {L"IDI_BKOPT_STATUS_ENABLED", {14, 4}},
    {L"IDI_BKOPT_STATUS_SUPPORT", {15, 5}}, {L"IDI_BKOPT_STATUS_DOWNLOAD", {16, 5}},
};

// Runs its own GDI+ session around the writing. If GDI+ does not start, no picture is written and
// nothing is reported here; the icon test would then find sizes that do not match.
void WriteBankImages(const std::wstring& folder) {
  Gdiplus::GdiplusStartupInput in;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &in, nullptr) != Gdiplus::Ok) return;
  // Bitmap::Save picks the file format by the encoder's class id, not by the extension; this is
  // the id of the PNG encoder.
  const CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
  for (const auto& image : kBankImages) {
    // The bitmap lives inside the loop body, so the last one is destroyed before GdiplusShutdown.
    // A GDI+ object that outlives its session is not allowed.
    Gdiplus::Bitmap bitmap(image.size.cx, image.size.cy, PixelFormat32bppARGB);
    bitmap.Save((folder + L"\\" + image.name + L".png").c_str(), &png, nullptr);
  }
  Gdiplus::GdiplusShutdown(token);
}

// A tiny valid 1 x 1 PNG.
const unsigned char kPixel[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                                0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
                                0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99,
                                0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// Writes the complete theme folder first and binds the shared loader to it afterwards, because the
// engine reads the files from disk. It is meant to be built once for the process, through S().
struct Suite {
  // The suite folder and the theme folder inside it; the second is filled in by
  // NewWeaveSuiteFolder. Panels get the first, file writes use the second.
  std::wstring root, theme;
  // Stays 0 until the loader has answered; the fixture's SetUp lets a test run only when it is 1.
  int initResult = 0;
  Suite() {
    root = velox_test::NewWeaveSuiteFolder(L"velox-disktip", &theme);
    velox_test::WriteFileBytes(theme + L"\\theme_veloxopt2.xml", kTheme);
    // A valid archive whose single entry is none of the layouts; the layouts themselves lie beside
    // it as plain files.
    velox_test::WriteFileBytes(theme + L"\\VeloxOpt\\VeloxOpt_theme.ui", velox_test::OneEntryZip("none.txt", "x"));
    velox_test::WriteFileBytes(theme + L"\\VeloxOpt\\DiskTipPanel.xml", ReadSource("DiskTipPanel.xml"));
    velox_test::WriteFileBytes(theme + L"\\VeloxOpt\\DiskPanel.xml", ReadSource("DiskPanel.xml"));
    velox_test::WriteFileBytes(theme + L"\\VeloxOpt\\BkoptPanel.xml", ReadSource("BkoptPanel.xml"));
    velox_test::WriteFileBytes(theme + L"\\VeloxOpt\\Host.xml", kHost);
    velox_test::WriteFileBytes(theme + L"\\VeloxOpt\\ResouceNew.xml", kResources);
    std::string png(reinterpret_cast<const char*>(kPixel), sizeof kPixel);
    velox_test::WriteFileBytes(theme + L"\\VeloxOpt\\red.png", png);
    velox_test::WriteFileBytes(theme + L"\\VeloxOpt\\green.png", png);
    WriteBankImages(theme + L"\\VeloxOpt");
    initResult = velox_test::InitSharedLoaderAt(root);
    // Colours and images can be loaded only through a bound engine. Without one the constructor
    // still finishes, and SetUp reports the failure for each test of the fixture.
    if (initResult) {
      CWeaveUILoader& loader = GetSharedWeaveLoader();
      LoadWeaveTheme(loader.application, loader.GetThemeFolder());
      LoadWeaveResources(GetSharedListResources(), (theme + L"\\VeloxOpt\\ResouceNew.xml").c_str());
    }
  }
};

// Built on the first call and kept for the whole process, so pointers into its strings stay valid
// in every test. The object is not deleted; the folder on disk is removed by g_cleanUp.
Suite& S() {
  static Suite* suite = new Suite;
  return *suite;
}

::testing::Environment* const g_cleanUp =
    ::testing::AddGlobalTestEnvironment(new velox_test::RemoveTreeWhenCasesEnd([] { return S().root; }));

using velox_test::AlphaOf;
using velox_test::HeightOf;
using velox_test::RectOf;
using velox_test::Visible;
std::wstring ControlText(IWeaveElement* e) { return velox_test::ControlTextOf(e); }

// A pop-up window built from "Host.xml".
struct HostWindow : velox_test::WeaveHostWindow {
  HostWindow() : WeaveHostWindow(S().theme, L"VeloxOpt\\Host.xml") {}
};

// Creates an element that belongs to no parent, which is enough for tests that only read and move
// rectangles. The result is null when the engine has no application object or refuses to create
// one, so callers that depend on it should check.
CComPtr<IWeaveElement> NewPanel(const RECT& rect, WORD id) {
  CComPtr<IWeaveElement> e;
  IWeaveApplication* app = GetSharedWeaveLoader().application;
  if (app) app->CreateObject(CLSID_WeaveElement, IID_IWeaveElement, CComBSTR(L"default"), reinterpret_cast<void**>(&e));
  if (e) {
    e->SetId(id);
    e->SetRect(&rect, FALSE);
  }
  return e;
}

// A message-only receiver of the posted notices.
struct Receiver {
  HWND hwnd = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ~Receiver() { DestroyWindow(hwnd); }
  // Removes the queued messages with that id (nothing else is dispatched).
  int Take(UINT message) {
    // The same id as lower and upper filter limit leaves all other messages queued. The id must
    // not be 0, since a 0 to 0 filter means any message.
    int n = 0;
    MSG m;
    while (PeekMessageW(&m, hwnd, message, message, PM_REMOVE)) ++n;
    return n;
  }
};

// Registered messages get ids of their own above 0xC000, so they cannot be confused with something
// the STATIC class or the system sends.
const UINT kClick = RegisterWindowMessageW(L"test_disktip_click");
const UINT kBegin = RegisterWindowMessageW(L"test_disktip_begin");
const UINT kEnd = RegisterWindowMessageW(L"test_disktip_end");
const UINT kBack = RegisterWindowMessageW(L"test_disktip_back");

class DiskTipTest : public ::testing::Test {
 protected:
  // The first call of S() builds the suite. A fatal failure in SetUp keeps the test body from
  // running, so the bodies can rely on a working engine.
  void SetUp() override { ASSERT_EQ(S().initResult, 1) << "the fixture suite's engine did not bind"; }
};

// --- Tip ---------------------------------------------------------------------------

TEST(DiskTipPlacement, CentresUnderTheAnchorRoundingTowardZero) {
  struct Case {
    LONG width, anchorLeft, anchorRight, left, right;
  };
  // The offset is half the difference of the widths, cut toward zero. For 201 under 100 to 150 it
  // is (50 - 201) / 2 = -75, which gives 25; rounding down would give 24. For 41 it is 9 / 2 = 4,
  // which gives 104.
  const Case cases[] = {{200, 100, 150, 25, 225},
                        {201, 100, 150, 25, 226},
                        {201, 300, 350, 225, 426},
                        {40, 100, 150, 105, 145},
                        {41, 100, 150, 104, 145}};
  for (const Case& c : cases) {
    RECT layout = {0, 0, c.width, 56};
    RECT anchor = {c.anchorLeft, 200, c.anchorRight, 230};
    RECT r = PlaceDiskTip(layout, &anchor);
    EXPECT_EQ(r.left, c.left) << c.width;
    EXPECT_EQ(r.right, c.right) << c.width;
    // The top is the anchor's bottom plus 8, 230 + 8 = 238, and the layout's height of 56 carries
    // the bottom to 294.
    EXPECT_EQ(r.top, 238);
    EXPECT_EQ(r.bottom, 294);
  }
  // The origin is not zero here, so a version that moved the layout to 0, 0 when there is no
  // anchor would be caught.
  RECT layout = {3, 4, 203, 60};
  RECT kept = PlaceDiskTip(layout, nullptr);
  EXPECT_TRUE(EqualRect(&kept, &layout));
}

TEST_F(DiskTipTest, BuildsHiddenUnderTheParentAndPostsOnlyPlainClicks) {
  HostWindow w;
  ASSERT_TRUE(w.root);
  Receiver r;
  CDiskTipPanel tip;
  tip.suiteFolder = S().root.c_str();
  tip.owner = r.hwnd;
  tip.clickMessage = kClick;
  CComPtr<IWeaveElement> parent = w.Find(2213);
  RECT anchor = RectOf(w.Find(2100));
  CComPtr<IWeaveElement> element;
  // Both refusals come before the successful call on the same object, so a refused Create must
  // leave the panel usable.
  EXPECT_FALSE(tip.Create(nullptr, &anchor, &element));
  EXPECT_FALSE(tip.Create(parent, &anchor, nullptr));
  ASSERT_TRUE(tip.Create(parent, &anchor, &element));
  ASSERT_TRUE(element);
  EXPECT_FALSE(Visible(element));
  DWORD ex = 0;
  element->GetStyleEx(&ex);
  EXPECT_EQ(ex & 0xFF00, 0xFF00u);
  RECT placed = RectOf(element);
  // The anchor's centre is 125 and the tip is 200 wide, so it runs from 25 to 225.
  EXPECT_EQ(placed.left, 25);
  EXPECT_EQ(placed.right, 225);
  EXPECT_EQ(placed.top, anchor.bottom + 8);
  CComPtr<IWeaveElement> parentOfTip;
  element->GetParentElement(&parentOfTip);
  EXPECT_EQ(GetWeaveElementId(parentOfTip), 2213);

  // The high word of wParam is the notification code. A code of 1 on the right id and a code of 0
  // on a foreign id must both be ignored; only the right id with code 0 posts the message.
  EXPECT_EQ(tip.OnWeaveMessage(WM_COMMAND, MAKELONG(kDiskTipClickId, 1), 0, nullptr), 0);
  EXPECT_EQ(tip.OnWeaveMessage(WM_COMMAND, MAKELONG(3050, 0), 0, nullptr), 0);
  EXPECT_EQ(r.Take(kClick), 0);
  // A click as the engine raises it reaches the panel's sink on the root.
  ShowWeaveElement(element, TRUE);
  auto click = EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick");
  ASSERT_TRUE(click);
  // The click is raised on the window's root and not on the tip, which proves that the panel's
  // sink hears commands from there.
  EXPECT_TRUE(click(w.root, kDiskTipClickId));
  EXPECT_EQ(r.Take(kClick), 1);
}

TEST_F(DiskTipTest, WithoutAnAnchorTheLayoutRectangleStays) {
  HostWindow w;
  CDiskTipPanel tip;
  tip.suiteFolder = S().root.c_str();
  CComPtr<IWeaveElement> element;
  ASSERT_TRUE(tip.Create(w.Find(2213), nullptr, &element));
  // These are the layout's own 200 x 56 at its origin, the same figures PlaceDiskTip returns
  // unchanged for a null anchor.
  RECT r = RectOf(element);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 200);
  EXPECT_EQ(r.bottom, 56);
}

TEST_F(DiskTipTest, AMissingLayoutBuildsNothing) {
  HostWindow w;
  CDiskTipPanel tip;
  tip.suiteFolder = (S().root + L"\\missing").c_str();
  CComPtr<IWeaveElement> element;
  EXPECT_FALSE(tip.Create(w.Find(2213), nullptr, &element));
  EXPECT_FALSE(element);
}

// --- Slide window ----------------------------------------------------------------------

struct Slide {
  Receiver r;
  CWndShowDiskPanel wnd;
  CComPtr<IWeaveElement> out, in, mask, fade;
  // Without the mask both pointers stay null, which the slide has to accept. Direction 1 slides in
  // from the right, 0 slides back from the left.
  Slide(LONG width, BOOL direction, bool withMask = true) {
    out = NewPanel({0, 0, width, 100}, 1);
    in = NewPanel({width, 0, 2 * width, 100}, 2);
    if (withMask) {
      mask = NewPanel({0, 0, width, 100}, 3);
      fade = NewPanel({0, 0, width, 100}, 4);
    }
    wnd.owner = r.hwnd;
    wnd.beginMessage = kBegin;
    wnd.endMessage = kEnd;
    wnd.direction = direction;
    wnd.mask = mask;
    wnd.fade = fade;
    wnd.SetElements(out, in);
  }
  bool Start() {
    if (!wnd.CreateSlide()) return false;
    // The timer must be stopped before any messages are pumped, or real ticks would mix with those
    // of Tick and the counts of moves would depend on timing.
    wnd.KillTimer(CWndShowDiskPanel::kTimerId);  // the test ticks by hand
    return true;
  }
  void Tick() { wnd.OnTimer(CWndShowDiskPanel::kTimerId); }
};

TEST_F(DiskTipTest, SlideInOfAWidePanelTakesElevenMovesAndEndsOnTheTwelfthTick) {
  Slide s(700, 1);
  ASSERT_TRUE(s.Start());
  EXPECT_EQ(s.r.Take(kBegin), 1);
  // The starting left fits width / 2 - 127, here 350 - 127 = 223, while the leaving element is
  // already half its width out, at -350.
  EXPECT_EQ(RectOf(s.in).left, 223);
  EXPECT_EQ(RectOf(s.out).left, -350);
  EXPECT_EQ(AlphaOf(s.mask), 50);
  EXPECT_EQ(AlphaOf(s.fade), 0);
  EXPECT_TRUE(Visible(s.in));
  // The entering element is disabled while it moves and enabled again only on the ending tick.
  EXPECT_TRUE(GetWeaveElementStyle(s.in) & kWeaveStyleDisabled);
  // Three moves of 50 take 223 to 73, seven of 10 take 73 to 3, and the eleventh would pass zero
  // and is held at 0. The step changes somewhere between 123 and 73.
  const LONG lefts[] = {173, 123, 73, 63, 53, 43, 33, 23, 13, 3, 0};
  // The mask starts at 50 and gains 30 a move: 50 + 6 * 30 = 230, and the seventh move would give
  // 260, so it stops at 255.
  const int alphas[] = {80, 110, 140, 170, 200, 230, 255, 255, 255, 255, 255};
  LONG outLeft = -350;
  for (int i = 0; i < 11; ++i) {
    s.Tick();
    // This copy of the step rule has no clamp. On move eleven the entering element goes only from
    // 3 to 0, but the leaving one still goes the full 10, from -570 to -580.
    outLeft -= i < 3 ? 50 : 10;
    EXPECT_EQ(RectOf(s.in).left, lefts[i]) << "move " << i + 1;
    EXPECT_EQ(RectOf(s.in).right - RectOf(s.in).left, 700);
    EXPECT_EQ(RectOf(s.out).left, outLeft) << "the leaving element is never clamped";
    EXPECT_EQ(AlphaOf(s.mask), alphas[i]) << "move " << i + 1;
    EXPECT_EQ(AlphaOf(s.fade), alphas[i]);
    EXPECT_EQ(s.r.Take(kEnd), 0);
  }
  // The end is reported on the first tick that finds the element already at 0, not on the tick
  // that brings it there. That is why there is one tick more than there are moves.
  s.Tick();
  EXPECT_EQ(s.r.Take(kEnd), 1);
  EXPECT_FALSE(Visible(s.out));
  EXPECT_FALSE(GetWeaveElementStyle(s.in) & kWeaveStyleDisabled);
  EXPECT_FALSE(GetWeaveElementStyle(s.out) & kWeaveStyleDisabled);
  s.Tick();
  s.Tick();
  EXPECT_EQ(s.r.Take(kEnd), 2) << "an ended slide only reports again";
}

TEST_F(DiskTipTest, NarrowPanelsSnapOrEndAtOnce) {
  struct Case {
    LONG width;
    int ticksToEnd;
  };
  // The widths lie around the point where width / 2 - 127 reaches zero. 254 starts at 0 and ends
  // on the first tick; 253 starts at -1 and 200 at -27, so the first tick only snaps them to 0 and
  // the second ends the slide.
  const Case cases[] = {{200, 2}, {253, 2}, {254, 1}};
  for (const Case& c : cases) {
    Slide s(c.width, 1);
    ASSERT_TRUE(s.Start());
    int ticks = 0;
    // The limit of 20 ticks turns a slide that does not end into a failed count instead of an
    // endless loop.
    while (!s.r.Take(kEnd) && ticks < 20) {
      s.Tick();
      ++ticks;
      if (ticks == 1) {
        RECT in = RectOf(s.in);
        EXPECT_EQ(in.left, 0) << c.width;
        EXPECT_EQ(in.right, c.width) << c.width;
      }
    }
    EXPECT_EQ(ticks, c.ticksToEnd) << c.width;
    EXPECT_FALSE(Visible(s.out)) << c.width;
  }
}

TEST_F(DiskTipTest, SlideBackFadesTheMaskOutInNineMoves) {
  Slide s(700, 0);
  ASSERT_TRUE(s.Start());
  EXPECT_EQ(AlphaOf(s.mask), 255);
  EXPECT_EQ(AlphaOf(s.fade), 255) << "the fade element is not touched at the start";
  EXPECT_EQ(RectOf(s.in).left, -350);
  EXPECT_EQ(RectOf(s.in).right, 350);
  EXPECT_EQ(RectOf(s.out).left, 350);
  int moves = 0;
  while (AlphaOf(s.mask) != 0 && moves < 30) {
    s.Tick();
    ++moves;
  }
  // From 255 in steps of 30, eight moves leave 15 and the ninth is held at 0.
  EXPECT_EQ(moves, 9);
  EXPECT_EQ(AlphaOf(s.fade), 0);
  int more = 0;
  // The fade is over long before the movement is. The remaining ticks check that the mask stays at
  // 0 and does not wrap round to a high value.
  while (!s.r.Take(kEnd) && more < 60) {
    s.Tick();
    ++more;
    EXPECT_EQ(AlphaOf(s.mask), 0);
  }
  RECT in = RectOf(s.in);
  EXPECT_EQ(in.left, 0);
  EXPECT_EQ(in.right, 700);
}

TEST_F(DiskTipTest, OtherTimersAndMissingElements) {
  Slide s(700, 1, false);
  ASSERT_TRUE(s.Start());
  RECT before = RectOf(s.in);
  // A timer id that is not the slide's own must leave the elements where they are, as the window
  // may receive other timers.
  s.wnd.OnTimer(5112);
  RECT after = RectOf(s.in);
  EXPECT_TRUE(EqualRect(&before, &after));
  s.Tick();
  EXPECT_EQ(RectOf(s.in).left, 173) << "without a mask the slide still moves";

  Slide missing(700, 1);
  // With one element missing, CreateSlide must refuse before it has done anything: no window, no
  // begin message, and the leaving element still at 0.
  missing.wnd.SetElements(missing.out, nullptr);
  EXPECT_FALSE(missing.wnd.CreateSlide());
  EXPECT_FALSE(missing.wnd.IsWindow());
  EXPECT_EQ(missing.r.Take(kBegin), 0);
  EXPECT_EQ(RectOf(missing.out).left, 0);
}

TEST_F(DiskTipTest, SlideRunsOnItsOwnTimer) {
  // A width of 400 starts at 400 / 2 - 127 = 73, close to the goal, which keeps this test on real
  // time short.
  Slide s(400, 1);
  ASSERT_TRUE(s.wnd.CreateSlide());
  bool ended = false;
  // The difference of two GetTickCount values is unsigned, so the limit holds even if the counter
  // wraps during the test.
  DWORD start = GetTickCount();
  while (!ended && GetTickCount() - start < 10000) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      // The end message is noticed before it is dispatched, because the STATIC window procedure
      // simply drops it.
      if (m.hwnd == s.r.hwnd && m.message == kEnd) ended = true;
      DispatchMessageW(&m);
    }
  }
  EXPECT_TRUE(ended);
  RECT in = RectOf(s.in);
  EXPECT_EQ(in.left, 0);
}

// --- Disk panel ---------------------------------------------------------------------------

TEST(DiskSpace, FiguresColourAndFill) {
  const uint64_t G = 1ull << 30;
  struct Case {
    uint64_t total, freeBytes;
    const wchar_t* used;
    const wchar_t* all;
    bool known, red;
    LONG fill;  // of a 200 px track
  };
  // With 10% free, 6 of 60, the disk is not yet red; with 5 it is. 55 / 60 of 200 is 183.3, cut to
  // 183. 54 / 60 of 200 is exactly 180, yet 179 is expected, so a tidier formula would break this
  // case. With 0.9 GB left the track is completely filled, where the plain share would be 196.
  const Case cases[] = {
      {60 * G, 5 * G, L"55.0G", L"/60.0G", true, true, 183},
      {60 * G, 6 * G, L"54.0G", L"/60.0G", true, false, 179},
      {50 * G, G * 9 / 10, L"49.1G", L"/50.0G", true, true, 200},
      {G / 2, G / 5, L"0.3G", L"/0.5G", false, false, 0},
  };
  for (const Case& c : cases) {
    DiskSpaceView v = MakeDiskSpaceView(c.total, c.freeBytes);
    EXPECT_STREQ(v.used, c.used);
    EXPECT_STREQ(v.total, c.all);
    EXPECT_EQ(v.known, c.known) << c.used;
    // For a disk whose space does not count as known, only the two texts are defined here; colour
    // and fill are not compared.
    if (!c.known) continue;
    EXPECT_EQ(v.nearlyFull, c.red) << c.used;
    EXPECT_EQ(v.FillWidth(200), c.fill) << c.used;
  }
}

// The window's client area as drawn now (32-bit rows, top-down); saved as a
// PNG beside the tests when a file name is given.
struct Capture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  // There is no range check, so x and y must lie inside width and height. CountPixels cuts its
  // rectangle down for this reason.
  uint32_t At(int x, int y) const { return pixels[size_t(y) * width + x]; }
};
// Draws into a memory bitmap and copies the pixels out before the bitmap is freed. A window
// without a client area gives an empty Capture, which callers see as zero pixels of any colour.
Capture CaptureWindow(HWND hwnd, const wchar_t* file = nullptr) {
  Capture c;
  RECT rc = {};
  GetClientRect(hwnd, &rc);
  c.width = rc.right;
  c.height = rc.bottom;
  if (c.width <= 0 || c.height <= 0) return c;
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = c.width;
  // A negative height makes the rows run from top to bottom, so y in Capture::At counts down from
  // the top of the client area.
  bi.bmiHeader.biHeight = -c.height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(dc, dib);
  PrintWindow(hwnd, dc, PW_CLIENTONLY);
  // GDI may batch drawing calls. Without the flush the memory read on the next line could miss the
  // last of them.
  GdiFlush();
  c.pixels.assign(static_cast<uint32_t*>(bits), static_cast<uint32_t*>(bits) + size_t(c.width) * c.height);
  if (file) {
    static const CLSID kPng = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
    Gdiplus::GdiplusStartupInput in;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &in, nullptr);
    {
      // The bitmap uses the section's memory directly instead of copying it, so it has to be gone
      // before DeleteObject, and before GdiplusShutdown as well. The inner block ends its life in
      // time for both.
      Gdiplus::Bitmap shot(c.width, c.height, c.width * 4, PixelFormat32bppRGB, static_cast<BYTE*>(bits));
      std::wstring path = velox_test::BinFolder() + L"\\..\\tests\\" + file;
      shot.Save(path.c_str(), &kPng, nullptr);
    }
    Gdiplus::GdiplusShutdown(token);
  }
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(dib);
  ReleaseDC(nullptr, screen);
  return c;
}
// Text pixels of a colour family inside a client rectangle.
int CountPixels(const Capture& c, const RECT& r, bool red) {
  int n = 0;
  for (int y = std::max(0L, r.top); y < std::min<LONG>(c.height, r.bottom); ++y)
    for (int x = std::max(0L, r.left); x < std::min<LONG>(c.width, r.right); ++x) {
      uint32_t p = c.At(x, y);
      int R = (p >> 16) & 255, G = (p >> 8) & 255, B = p & 255;
      // The limits are wide so that the softened edges of letters still count. White fails both
      // tests: its green is not below 170, and it is not 40 above red. A pixel cannot be in both
      // families, since green would have to exceed a red above 200 by 40 while staying below 170.
      if (red ? (R > 200 && G < 170 && B < 120) : (G > R + 40 && G > B + 40)) ++n;
    }
  return n;
}

// Members are destroyed from the last to the first, so the element and the panel go before the
// survey, the receiver and the window they use. Keep that order when adding members.
struct PanelHost {
  HostWindow w;
  Receiver r;
  CFandrelInfo survey;
  CFandrelDiskPanel panel;
  CComPtr<IWeaveElement> element;
  bool built = false;
  PanelHost() {
    panel.suiteFolder = S().root.c_str();
    panel.survey = &survey;
    panel.owner = r.hwnd;
    panel.goBackMessage = kBack;
    CComPtr<IWeaveElement> parent = w.Find(2000);
    // The panel is placed just right of the 640 wide window, where it would wait for a slide. A
    // test that wants to see it drawn must move it first.
    RECT rect = {640, 0, 1280, 420};
    built = panel.Create(parent, &rect, &element) != 0;
  }
};

TEST_F(DiskTipTest, DiskPanelBuildsWithItsElementsAndBackButtonHidden) {
  PanelHost h;
  ASSERT_TRUE(h.built);
  RECT r = RectOf(h.element);
  EXPECT_EQ(r.left, 640);
  EXPECT_EQ(r.right, 1280);
  for (WORD id : CFandrelDiskPanel::kElementIds) EXPECT_TRUE(h.panel.Element(id)) << id;
  EXPECT_FALSE(Visible(h.panel.Element(kDiskPanelBackButtonId)));
  EXPECT_TRUE(h.panel.GetBodyElement());
  EXPECT_TRUE(h.panel.redTheme && h.panel.greenTheme && h.panel.infoTheme && h.panel.tipTheme);
  auto sinkCount = EngineFn<PFN_SandboxWeaveSinkCount>("SandboxWeaveSinkCount");
  ASSERT_TRUE(sinkCount);
  // Exactly one sink for each clickable element: none would make the click dead, and two would act
  // on it twice.
  for (WORD id : {3047, 3054, 3055}) EXPECT_EQ(sinkCount(h.element, id), 1) << id;
}

TEST_F(DiskTipTest, DiskPanelFiguresFollowTheDriveSpace) {
  PanelHost h;
  ASSERT_TRUE(h.built);
  // Brings the panel into the window, since what lies beyond the right edge would not appear in
  // the capture.
  RECT home = {0, 0, 640, 420};
  h.element->SetRect(&home, TRUE);
  const uint64_t G = 1ull << 30;
  struct Case {
    uint64_t total, freeBytes;
    const wchar_t* used;
    const wchar_t* theme;
    LONG fill;
  };
  const Case cases[] = {{60 * G, 5 * G, L"55.0G", L"disk_size_red_theme", 183},
                        {60 * G, 6 * G, L"54.0G", L"disk_size_green_theme", 179},
                        {50 * G, G * 9 / 10, L"49.1G", L"disk_size_red_theme", 200}};
  for (const Case& c : cases) {
    DiskPanelFacts f;
    f.maker = L"Maker";
    f.model = L"Model 7";
    f.totalBytes = c.total;
    f.freeBytes = c.freeBytes;
    f.advice = L"advice";
    h.panel.ShowDiskInfo(f);
    CComPtr<IWeaveElement> used = h.panel.Element(3048), total = h.panel.Element(3066);
    EXPECT_EQ(ControlText(used), c.used);
    EXPECT_EQ(ControlText(total).substr(0, 1), L"/");
    // The used figure changes its width with its text, so the total must be moved each time for
    // the two to read as one line.
    EXPECT_EQ(RectOf(total).left, RectOf(used).right) << "the total follows the used figure";
    EXPECT_EQ(RectOf(total).top, RectOf(used).top);
    RECT track = RectOf(h.panel.Element(3057)), fill = RectOf(h.panel.Element(3058));
    EXPECT_EQ(track.right - track.left, 200);
    EXPECT_EQ(fill.right - fill.left, c.fill) << c.used;
    auto rectOf = EngineFn<PFN_SandboxWeaveElementRect>("SandboxWeaveElementRect");
    RECT client = {};
    // RectOf gives places relative to the parent element. The capture needs client coordinates of
    // the window, which the engine works out here from the root.
    ASSERT_TRUE(rectOf && rectOf(h.w.root, 3048, &client));
    bool red = std::wstring(c.theme) == L"disk_size_red_theme";
    // The red cases are told apart by their fill, 183 or 200, so that each picture gets a file of
    // its own.
    Capture shot = CaptureWindow(
        h.w.hwnd, red ? (c.fill == 200 ? L"diskpanel_red_full.png" : L"diskpanel_red.png") : L"diskpanel_green.png");
    EXPECT_GT(CountPixels(shot, client, red), 5) << c.used;
    // Finding no pixel of the other family proves that the colour was replaced, since all three
    // cases paint on the same panel one after another.
    EXPECT_EQ(CountPixels(shot, client, !red), 0) << c.used;
    EXPECT_EQ(ControlText(h.panel.Element(3037)), L"Maker Model 7");
    EXPECT_TRUE(Visible(h.panel.Element(3048)));
    EXPECT_FALSE(Visible(h.panel.Element(3074)));
  }
}

TEST_F(DiskTipTest, UsageLineReplacesTheFiguresOnlyWhenItHasText) {
  const uint64_t G = 1ull << 30;
  struct Case {
    int show;
    const wchar_t* usage;
    bool replaced;
  };
  // The flag and the text are both needed. Text with the flag at 0, or the flag with no text,
  // leaves the figures and the bar in place.
  const Case cases[] = {{0, L"通电 3000 次，累计 5000 小时", false}, {1, L"", false}, {1, L"通电 3000 次", true}};
  for (const Case& c : cases) {
    // A new panel for each case, so that elements hidden by one cannot make the next one pass.
    PanelHost h;
    ASSERT_TRUE(h.built);
    DiskPanelFacts f;
    f.totalBytes = 60 * G;
    f.freeBytes = 30 * G;
    f.showUsageLine = c.show;
    f.usage = c.usage;
    h.panel.ShowDiskInfo(f);
    for (WORD id : {3056, 3048, 3057, 3058, 3066}) EXPECT_EQ(Visible(h.panel.Element(id)), !c.replaced) << id;
    EXPECT_EQ(Visible(h.panel.Element(3074)), c.replaced);
    EXPECT_EQ(Visible(h.panel.Element(3073)), c.replaced);
    if (c.replaced) {
      EXPECT_EQ(ControlText(h.panel.Element(3074)), c.usage);
    }
  }
}

// The hook is a plain function, which cannot capture a local variable, so the address it records
// has to live outside the test. Clear it before use.
std::wstring g_openedUrl;
void RecordOpen(const wchar_t* address) { g_openedUrl = address; }

TEST_F(DiskTipTest, DiskPanelClicks) {
  PanelHost h;
  ASSERT_TRUE(h.built);
  // The hook is in place before the first click, so the address is recorded and can be checked.
  auto open = OverrideHook(ShellOpenForTesting(), RecordOpen);
  g_openedUrl.clear();
  h.panel.OnWeaveMessage(WM_COMMAND, MAKELONG(kDiskPanelUpgradeId, 1), 0, nullptr);
  EXPECT_TRUE(g_openedUrl.empty()) << "a notification code is not a click";
  ShowWeaveElement(h.element, TRUE);
  auto click = EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick");
  ASSERT_TRUE(click);
  EXPECT_TRUE(click(h.element, kDiskPanelUpgradeId));
  EXPECT_NE(g_openedUrl.find(L"/shangmen/"), std::wstring::npos) << g_openedUrl;

  h.panel.ShowBackControls();
  EXPECT_TRUE(Visible(h.panel.Element(kDiskPanelBackButtonId)));
  h.panel.EnableBackControls(FALSE);
  EXPECT_TRUE(GetWeaveElementStyle(h.panel.Element(kDiskPanelBackButtonId)) & kWeaveStyleDisabled);
  h.panel.EnableBackControls(TRUE);
  EXPECT_FALSE(GetWeaveElementStyle(h.panel.Element(kDiskPanelBackButtonId)) & kWeaveStyleDisabled);
  EXPECT_TRUE(click(h.element, kDiskPanelBackButtonId));
  // One click on the back button hides the button and the left picture at once and posts a single
  // message. The slide itself is left to the receiver of that message.
  EXPECT_FALSE(Visible(h.panel.Element(kDiskPanelBackButtonId)));
  EXPECT_FALSE(Visible(h.panel.Element(kDiskPanelLeftPictureId)));
  EXPECT_EQ(h.r.Take(kBack), 1);
}

TEST_F(DiskTipTest, DiskPanelRefusesWithoutParentOrLayout) {
  CFandrelInfo survey;
  CFandrelDiskPanel panel;
  panel.survey = &survey;
  panel.suiteFolder = S().root.c_str();
  CComPtr<IWeaveElement> element;
  EXPECT_FALSE(panel.Create(nullptr, nullptr, &element));
  HostWindow w;
  panel.suiteFolder = (S().root + L"\\missing").c_str();
  EXPECT_FALSE(panel.Create(w.Find(2000), nullptr, &element));
  EXPECT_FALSE(element);
}

// Each of the panel's elements left out of its layout in turn: only the
// "used" caption (3056), the body (3071) and the usage caption (3073) may be
// missing.
TEST_F(DiskTipTest, DiskPanelRefusesALayoutWithoutARequiredElement) {
  const std::wstring layout = S().theme + L"\\VeloxOpt\\DiskPanel.xml";
  const std::string original = ReadSource("DiskPanel.xml");
  // The loop overwrites a layout that all tests share. The destructor puts the original back even
  // when an ASSERT leaves the test early; without it later tests would build from a layout with an
  // element missing.
  struct Restore {
    std::wstring path;
    std::string bytes;
    ~Restore() { velox_test::WriteFileBytes(path, bytes); }
  } restore{layout, original};
  const WORD optional[] = {3056, 3071, 3073};
  for (WORD id : CFandrelDiskPanel::kElementIds) {
    SCOPED_TRACE(id);
    std::istringstream lines(original);
    std::string line, without;
    // The quotes are part of the marker, so an id cannot match as a piece of a longer number.
    const std::string marker = "id=\"" + std::to_string(id) + "\"";
    while (std::getline(lines, line))
      if (line.find(marker) == std::string::npos) without += line + "\n";
    ASSERT_LT(without.size(), original.size()) << "the layout holds the element";
    velox_test::WriteFileBytes(layout, without);
    const bool mayMiss = std::find(std::begin(optional), std::end(optional), id) != std::end(optional);
    HostWindow w;
    CFandrelInfo survey;
    CFandrelDiskPanel panel;
    panel.survey = &survey;
    panel.suiteFolder = S().root.c_str();
    CComPtr<IWeaveElement> element;
    EXPECT_EQ(mayMiss, panel.Create(w.Find(2000), nullptr, &element) != FALSE);
    // A refused Create must also hand out no element, so a half-built panel cannot reach the
    // caller.
    EXPECT_EQ(mayMiss, element != nullptr);
  }
}

// --- Disk tip host ----------------------------------------------------------------------

struct TestHost : CPanelWithDisktipBase {
  HostWindow& w;
  // Kept false until a test allows the tip, which lets it watch the waiting state.
  bool ready = false;
  int tipShown = 0, diskShown = 0;
  explicit TestHost(HostWindow& window) : w(window) {}
  void GetTipAnchorRect(RECT* r) override {
    // Asks for the base window again in the middle of a call from the base class, so
    // CreateBaseWindow has to cope with a window that already exists.
    CreateBaseWindow();
    *r = RectOf(w.Find(2100));
  }
  CComPtr<IWeaveElement> tipParent;  // null: the layout's 2213
  CComPtr<IWeaveElement> GetTipParentElement() override { return tipParent ? tipParent : w.Find(2213); }
  CComPtr<IWeaveElement> GetDiskPanelParentElement() override { return w.root; }
  void GetDiskPanelRect(RECT* r) override { *r = RectOf(w.Find(2000)); }
  CComPtr<IWeaveElement> GetContentElement() override { return w.Find(2000); }
  BOOL IsReadyForTip() override { return ready; }
  void OnTipShown() override { ++tipShown; }
  void OnDiskPanelShown() override {
    // Called at the end of both directions: a first slide in gives 1, the way back 2, and the next
    // slide in 3. The tests wait on these numbers.
    ++diskShown;
    // The base class leaves the mask to its host. If it stayed visible it would go on darkening
    // what lies under it.
    ShowWeaveElement(GetMaskElement(), FALSE);
  }
  CComPtr<IWeaveElement> GetSnapshotElement() override { return w.Find(2301); }
  CComPtr<IWeaveElement> GetMaskElement() override { return w.Find(2300); }
};

// Checks the condition before each wait, so one that already holds returns at once. It returns
// false when the limit has passed, which callers must assert.
bool PumpUntil(const std::function<bool()>& done, DWORD limit = 10000) {
  DWORD start = GetTickCount();
  while (!done()) {
    DWORD spent = GetTickCount() - start;
    if (spent >= limit) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, limit - spent, QS_ALLINPUT);
    MSG m;
    // The queue is emptied completely before the next wait, because MsgWaitForMultipleObjects
    // wakes only for new messages and would sleep over ones already seen.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  return true;
}

TEST_F(DiskTipTest, TipWaitsForThePanelThenSlidesInFromTheRight) {
  HostWindow w;
  TestHost host(w);
  host.m_tip.suiteFolder = S().root.c_str();
  ASSERT_TRUE(host.CreateBaseWindow());
  host.OnFandrelInfoDone();
  EXPECT_FALSE(host.m_tipElement) << "the panel is not ready yet";
  host.OnTimer(CPanelWithDisktipBase::kReadyPollTimer);
  EXPECT_FALSE(host.m_tipShown);
  host.ready = true;
  host.OnTimer(CPanelWithDisktipBase::kReadyPollTimer);
  ASSERT_TRUE(host.m_tipElement);
  host.KillTimer(CPanelWithDisktipBase::kTipSlideTimer);  // ticked by hand
  EXPECT_TRUE(host.m_tipShown);
  EXPECT_TRUE(Visible(host.m_tipElement));
  // The place under the anchor begins at 25, and 25 - 4 = 21.
  EXPECT_EQ(host.m_tipTarget.left, 21) << "4 px left of the place under the anchor";
  EXPECT_EQ(host.m_tipTarget.right, 221);
  RECT r = RectOf(host.m_tipElement);
  // The tip starts at 640, the width of its parent, and so wholly outside the visible area.
  EXPECT_EQ(r.left, 640);
  EXPECT_EQ(r.right, 840);
  LONG left = 640;
  int ticks = 0;
  while (host.tipShown == 0 && ticks < 100) {
    host.OnTimer(CPanelWithDisktipBase::kTipSlideTimer);
    ++ticks;
    // The ending tick moves nothing, so it must not enter the comparison below.
    if (host.tipShown) break;
    LONG remaining = left - 21;
    // The distance is 640 - 21 = 619. Fifteen steps of 40 leave 19, since the fifteenth still
    // finds 59 to go. A step of 10 leaves 9, and the last one is cut short at the target.
    LONG step = remaining < 50 ? 10 : 40;
    left = std::max(21L, left - step);
    r = RectOf(host.m_tipElement);
    EXPECT_EQ(r.left, left) << "tick " << ticks;
    EXPECT_EQ(r.right - r.left, 200);
    if (ticks == 8) CaptureWindow(w.hwnd, L"disktip_sliding.png");
  }
  EXPECT_EQ(ticks, 15 + 2 + 1) << "fifteen moves of 40, two of 10 or less, then the end";
  EXPECT_EQ(host.tipShown, 1);
  CaptureWindow(w.hwnd, L"disktip_rest.png");

  // A start left of the target snaps to it.
  RECT leftOf = host.m_tipTarget;
  OffsetRect(&leftOf, -30, 0);
  host.m_tipElement->SetRect(&leftOf, FALSE);
  host.OnTimer(CPanelWithDisktipBase::kTipSlideTimer);
  r = RectOf(host.m_tipElement);
  // The first tick only corrects the position and the following one reports the end, the same
  // split as in the normal run.
  EXPECT_TRUE(EqualRect(&r, &host.m_tipTarget));
  host.OnTimer(CPanelWithDisktipBase::kTipSlideTimer);
  EXPECT_EQ(host.tipShown, 2);

  // A second announcement restarts the slide without building again.
  IWeaveElement* first = host.m_tipElement;
  host.OnFandrelInfoDone();
  // Comparing the raw pointers shows that the same element is reused; the host keeps the
  // ownership.
  EXPECT_EQ(host.m_tipElement.p, first);
  EXPECT_EQ(RectOf(host.m_tipElement).left, 640);
}

// The tip is a child of its parent, so it starts at the parent's width, not
// at the parent's right edge in the grandparent's coordinates.
TEST_F(DiskTipTest, TipStartsJustBeyondAnIndentedParent) {
  HostWindow w;
  // The parent spans x 200 to 520, so its width is 320. A tip that started at 520 would have mixed
  // up the two coordinate systems.
  CComPtr<IWeaveElement> indented = NewPanel({200, 100, 520, 300}, 2400);
  ASSERT_TRUE(indented);
  ASSERT_HRESULT_SUCCEEDED(w.Find(2000)->AppendChild(indented));
  TestHost host(w);
  host.tipParent = indented;
  host.m_tip.suiteFolder = S().root.c_str();
  host.ready = true;
  ASSERT_TRUE(host.CreateBaseWindow());
  host.OnFandrelInfoDone();
  ASSERT_TRUE(host.m_tipElement);
  host.KillTimer(CPanelWithDisktipBase::kTipSlideTimer);  // ticked by hand
  RECT r = RectOf(host.m_tipElement);
  EXPECT_EQ(r.left, 320) << "the parent's own width";
  EXPECT_EQ(r.right - r.left, host.m_tipTarget.right - host.m_tipTarget.left);
  EXPECT_EQ(r.top, host.m_tipTarget.top);
  // Goes by the notice and not by a count of ticks, as only the final place matters here.
  for (int ticks = 0; ticks < 100 && host.tipShown == 0; ++ticks) host.OnTimer(CPanelWithDisktipBase::kTipSlideTimer);
  r = RectOf(host.m_tipElement);
  EXPECT_TRUE(EqualRect(&r, &host.m_tipTarget));
}

TEST(DiskSnapshot, DarkensOnlyWholeBlocks) {
  std::vector<uint32_t> pixels(20 * 10);
  // Each pixel differs from its neighbours, so reading from a wrong offset shows, and the alpha of
  // 0x80 shows whether the result is made opaque.
  for (int i = 0; i < 200; ++i) pixels[i] = 0x80FF7F01u + uint32_t(i);
  RECT inside = {2, 3, 12, 8};
  std::vector<uint32_t> out = DarkenBlock(pixels.data(), 20, 10, inside);
  ASSERT_EQ(out.size(), 50u);
  // Row 3, column 2 is index 62, so the pixel is 0x80FF7F3F. Scaled by 155 / 255 and cut, its
  // channels 255, 127 and 63 become 155, 77 and 38, which gives 0xFF9B4D26.
  uint32_t p = pixels[3 * 20 + 2];
  uint32_t expect = 0xFF000000u | ((((p >> 16) & 255) * 155 / 255) << 16) | ((((p >> 8) & 255) * 155 / 255) << 8) |
                    ((p & 255) * 155 / 255);
  EXPECT_EQ(out[0], expect);
  // In turn: left of the picture, one pixel too wide, one row too low, and no width at all. None
  // is cut down to fit; the result is empty.
  const RECT outside[] = {{-1, 0, 5, 5}, {0, 0, 21, 5}, {0, 5, 20, 11}, {3, 3, 3, 8}};
  for (const RECT& b : outside) EXPECT_TRUE(DarkenBlock(pixels.data(), 20, 10, b).empty());
}

// The suite's main window: paints R = x, G = y (low bytes), B = 200 on 0x7E9.
LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The device context to draw on arrives in wParam. Since colour encodes position, a pixel of a
  // snapshot tells which place of the window it was copied from.
  if (message == kSuitePaintToDcMsg) {
    RECT c;
    GetClientRect(hwnd, &c);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = c.right;
    bi.bmiHeader.biHeight = -c.bottom;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    std::vector<uint32_t> px(size_t(c.right) * c.bottom);
    for (int y = 0; y < c.bottom; ++y)
      for (int x = 0; x < c.right; ++x)
        px[size_t(y) * c.right + x] = (uint32_t(x & 255) << 16) | (uint32_t(y & 255) << 8) | 200u;
    SetDIBitsToDevice(reinterpret_cast<HDC>(wParam), 0, 0, c.right, c.bottom, 0, 0, 0, c.bottom, px.data(), &bi,
                      DIB_RGB_COLORS);
    return 1;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The window is borderless, so its client area is exactly w by h, and it is not shown; its picture
// can come only from the answer to the paint message.
struct MainWindow {
  HWND hwnd = nullptr;
  MainWindow(int w, int h) {
    // A class name can be registered only once in a process, and the static makes sure of that
    // although several tests create this window.
    static ATOM atom = [] {
      WNDCLASSW wc = {};
      wc.lpfnWndProc = MainWindowProc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"RezuveRadiMainClass";
      return RegisterClassW(&wc);
    }();
    (void)atom;
    hwnd = CreateWindowExW(0, L"RezuveRadiMainClass", L"", WS_POPUP, 0, 0, w, h, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  }
  ~MainWindow() { DestroyWindow(hwnd); }
};

struct Picture {
  int width = 0, height = 0;
  uint32_t at[2] = {0, 0};  // pixels (10, 10) and (99, 419)
};
// Returns false and leaves the output untouched when the file is missing or unreadable. Meant for
// pictures of at least 100 x 420, because the second sample is the last pixel of that size.
bool ReadPicture(const wchar_t* name, Picture& out) {
  Gdiplus::GdiplusStartupInput in;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartup(&token, &in, nullptr);
  bool ok = false;
  {
    // The bitmap keeps its file open and belongs to the GDI+ session, so the block ends its life
    // before the shutdown and before the file is deleted.
    Gdiplus::Bitmap bmp(GetDiskSnapshotPath(name));
    if (bmp.GetLastStatus() == Gdiplus::Ok) {
      out.width = int(bmp.GetWidth());
      out.height = int(bmp.GetHeight());
      Gdiplus::Color c;
      bmp.GetPixel(10, 10, &c);
      out.at[0] = c.GetValue();
      bmp.GetPixel(99, 419, &c);
      out.at[1] = c.GetValue();
      ok = true;
    }
  }
  Gdiplus::GdiplusShutdown(token);
  return ok;
}
// What a snapshot pixel must be when it was taken at (x, y): the colour MainWindowProc paints
// there, darkened as DarkenBlock does it. Blue is constant, 200 * 155 / 255 = 121.
uint32_t Dark(int x, int y) {
  return 0xFF000000u | (uint32_t((x & 255) * 155 / 255) << 16) | (uint32_t((y & 255) * 155 / 255) << 8) |
         uint32_t(200 * 155 / 255);
}

// Deletes the pictures before and after a test, so one left by an earlier run can neither satisfy
// a check for existence nor leak into the next test.
struct SnapshotFiles {
  SnapshotFiles() { Remove(); }
  ~SnapshotFiles() { Remove(); }
  static void Remove() {
    DeleteFileW(GetDiskSnapshotPath(L"leftpart.png"));
    DeleteFileW(GetDiskSnapshotPath(L"bigpart.png"));
  }
};

TEST_F(DiskTipTest, SnapshotWritesTheStripAndTheBandDarkened) {
  SnapshotFiles files;
  {
    MainWindow small(800, 500);
    ASSERT_TRUE(small.hwnd);
    // The blocks run from y 150 over 420 rows and so need a height of 570. In a window 500 high
    // nothing is written and the count is 0.
    EXPECT_EQ(TakeMainWindowSnapshot(small.hwnd), 0);
    EXPECT_FALSE(PathFileExistsW(GetDiskSnapshotPath(L"bigpart.png")));
  }
  MainWindow main(1024, 768);
  ASSERT_TRUE(main.hwnd);
  // The result is the number of pictures written, the narrow strip and the wide band.
  EXPECT_EQ(TakeMainWindowSnapshot(main.hwnd), 2);
  Picture left, big;
  ASSERT_TRUE(ReadPicture(L"leftpart.png", left));
  ASSERT_TRUE(ReadPicture(L"bigpart.png", big));
  EXPECT_EQ(left.width, 100);
  EXPECT_EQ(left.height, 420);
  EXPECT_EQ(big.width, 1024);
  EXPECT_EQ(big.height, 420);
  // The strip begins 127 left of the right edge, at 897, and at y 150. Its pixel (10, 10)
  // therefore comes from (907, 160), where the red value is 907 & 255 = 139 before darkening.
  EXPECT_EQ(left.at[0], Dark(1024 - 127 + 10, 150 + 10));
  EXPECT_EQ(left.at[1], Dark(1024 - 127 + 99, 150 + 419));
  EXPECT_EQ(big.at[0], Dark(10, 160));
  EXPECT_EQ(big.at[1], Dark(99, 569));

  // A window too low for the blocks leaves the earlier pictures in place.
  MainWindow small(800, 500);
  EXPECT_EQ(TakeMainWindowSnapshot(small.hwnd), 0);
  ASSERT_TRUE(ReadPicture(L"bigpart.png", big));
  EXPECT_EQ(big.width, 1024);
}

// The ids of the children in their order, front last.
std::vector<WORD> ChildIds(IWeaveElement* parent) {
  std::vector<WORD> ids;
  for (ULONG i = 0, n = GetWeaveChildCount(parent); i < n; ++i) {
    CComPtr<IWeaveElement> child;
    if (SUCCEEDED(parent->GetChildAt(CComVariant(LONG(i)), &child)) && child) ids.push_back(GetWeaveElementId(child));
  }
  return ids;
}

// The slide-in's start brings the mask in front of the tip's parent's other
// children, where it was; the slide back leaves the order alone.
TEST_F(DiskTipTest, SlideInBringsTheMaskToTheFrontInPlace) {
  SnapshotFiles files;
  HostWindow w;
  TestHost host(w);
  CComPtr<IWeaveElement> parent = w.Find(2213), mask = w.Find(2300);
  ASSERT_TRUE(parent && mask);
  // An unusual rectangle, so a mask that lost its place while being taken out and put back would
  // be noticed.
  const RECT placed = {5, 6, 300, 200};
  mask->SetRect(&placed, FALSE);
  ASSERT_EQ((std::vector<WORD>{2300, 2301}), ChildIds(parent));

  host.m_slide.direction = 0;
  host.OnShowDiskBegin();
  EXPECT_EQ((std::vector<WORD>{2300, 2301}), ChildIds(parent)) << "the slide back";

  host.m_slide.direction = 1;
  host.OnShowDiskBegin();
  EXPECT_EQ((std::vector<WORD>{2301, 2300}), ChildIds(parent));
  RECT r = RectOf(mask);
  EXPECT_TRUE(EqualRect(&r, &placed));
  // The pictures were deleted at the start and this test has no main window to take new ones from.
  EXPECT_FALSE(Visible(w.Find(2301))) << "no snapshot picture to show";
}

TEST_F(DiskTipTest, DiskPanelSlidesInAndBackAndIsBuiltOnce) {
  SnapshotFiles files;
  HostWindow w;
  // Created before the tip is clicked, because the pictures are taken from it when the slide
  // begins.
  MainWindow main(1024, 768);
  CFandrelInfo survey;
  TestHost host(w);
  host.m_survey = &survey;
  host.m_tip.suiteFolder = S().root.c_str();
  host.m_diskPanel.suiteFolder = S().root.c_str();
  host.ready = true;
  ASSERT_TRUE(host.CreateBaseWindow());
  host.OnFandrelInfoDone();
  ASSERT_TRUE(PumpUntil([&] { return host.tipShown > 0; }));

  // The click as the engine raises it.
  auto click = EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick");
  ASSERT_TRUE(click);
  // The click only posts a message. Nothing visible has happened until PumpUntil lets it through.
  EXPECT_TRUE(click(w.root, kDiskTipClickId));
  bool midShot = false;
  ASSERT_TRUE(PumpUntil([&] {
    // Takes one picture on the way; the flag is needed because the condition is asked again after
    // each round of messages.
    if (!midShot && host.m_diskPanelElement && RectOf(host.m_diskPanelElement).left < 400) {
      midShot = true;
      CaptureWindow(w.hwnd, L"diskpanel_sliding.png");
    }
    return host.diskShown > 0;
  }));
  EXPECT_TRUE(host.m_diskShown);
  EXPECT_TRUE(PathFileExistsW(GetDiskSnapshotPath(L"leftpart.png")));
  EXPECT_TRUE(PathFileExistsW(GetDiskSnapshotPath(L"bigpart.png")));
  RECT panel = RectOf(host.m_diskPanelElement);
  EXPECT_EQ(panel.left, 0);
  EXPECT_FALSE(Visible(w.Find(2000))) << "the content has left";
  EXPECT_FALSE(Visible(w.Find(2300))) << "the mask is hidden at the end";
  EXPECT_TRUE(Visible(w.Find(2301))) << "the snapshot shows during the slide";
  CComPtr<IWeaveElement> back = host.m_diskPanel.Element(kDiskPanelBackButtonId);
  EXPECT_TRUE(Visible(back));
  EXPECT_FALSE(GetWeaveElementStyle(back) & kWeaveStyleDisabled);
  CaptureWindow(w.hwnd, L"diskpanel_shown.png");

  EXPECT_TRUE(click(w.root, kDiskPanelBackButtonId));
  // The slide back reports through the same notice as the slide in, so the count must pass 1.
  ASSERT_TRUE(PumpUntil([&] { return host.diskShown > 1; }));
  EXPECT_TRUE(Visible(w.Find(2000)));
  EXPECT_EQ(RectOf(w.Find(2000)).left, 0);
  EXPECT_FALSE(Visible(host.m_diskPanelElement));

  // With the old pictures gone, finding them after the second click proves that each slide in
  // takes new ones.
  SnapshotFiles::Remove();
  IWeaveElement* first = host.m_diskPanelElement;
  ShowWeaveElement(host.m_tipElement, TRUE);
  EXPECT_TRUE(click(w.root, kDiskTipClickId));
  ASSERT_TRUE(PumpUntil([&] { return host.diskShown > 2; }));
  EXPECT_EQ(host.m_diskPanelElement.p, first) << "the disk panel is built once";
  EXPECT_TRUE(PathFileExistsW(GetDiskSnapshotPath(L"leftpart.png")));
  EXPECT_TRUE(PathFileExistsW(GetDiskSnapshotPath(L"bigpart.png")));
}

// --- Browser-protection tip panel ---------------------------------------------------------

struct FakePage : IBankActionCallback {
  int actions = 0, stops = 0, starts = 0, hides = 0;
  void DoBankAction() override { ++actions; }
  void StopTipTimer() override { ++stops; }
  void StartTipTimer() override { ++starts; }
  void HideTip() override { ++hides; }
};

// The page is declared before the panel that points to it and so outlives it. The owner window is
// destroyed first of all, and Windows destroys the pop-ups it owns along with it.
struct TipPanel {
  FakePage page;
  CBankTipPanel panel;
  HWND owner = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  TipPanel() {
    panel.callback = &page;
    panel.suiteFolder = S().root.c_str();
    panel.CreatePopup(owner);
  }
  ~TipPanel() { DestroyWindow(owner); }
  // The engine's window inside the pop-up draws the layout.
  HWND LayoutWindow() {
    HWND w = nullptr;
    if (panel.parts.windowHost) panel.parts.windowHost->GetWindow(&w);
    // Falls back to the pop-up itself when the engine's host is absent or gives no window, so the
    // caller still gets something to draw.
    return w ? w : panel.m_hWnd;
  }
  // The texts of a status code, shown.
  bool Show(int code) {
    // False means the code has no texts; the panel then keeps what it showed before.
    BankStatusTexts texts;
    if (!LoadBankStatusTexts(code, texts)) return false;
    panel.UpdateView(texts);
    return true;
  }
  LONG ClientHeight() {
    RECT c = {};
    panel.GetClientRect(&c);
    return c.bottom;
  }
};

TEST_F(DiskTipTest, BankTipShowsTheCodesTextsAndHidesTheButtonWithoutOne) {
  TipPanel t;
  ASSERT_TRUE(t.panel.m_hWnd);
  ASSERT_TRUE(t.panel.action) << "the layout's six elements";
  EXPECT_EQ(t.ClientHeight(), 150);
  BankStatusTexts texts;
  // Codes with and without a button alternate, so the button has to come back after being hidden.
  // Code 6 is left out because it shortens the window for good, which would spoil the height check
  // for those after it.
  for (int code : {1, 2, 3, 4, 7, 5, 9, 8, 10, 11, 3}) {
    ASSERT_TRUE(LoadBankStatusTexts(code, texts));
    t.panel.UpdateView(texts);
    bool button = code == 1 || code == 3 || code == 7 || code == 9 || code == 10;
    EXPECT_EQ(Visible(t.panel.action), button) << code;
    if (button) {
      EXPECT_EQ(ControlText(t.panel.action), std::wstring(texts.actionText.GetString()));
    }
    EXPECT_EQ(ControlText(t.panel.statusLine), std::wstring(texts.statusText.GetString()));
    EXPECT_EQ(t.ClientHeight(), 150) << code;
    if (code == 1 || code == 3) {
      t.panel.ShowWindow(SW_SHOWNOACTIVATE);
      CaptureWindow(t.LayoutWindow(), code == 1 ? L"banktip_code1.png" : L"banktip_code3.png");
    }
  }
  ASSERT_TRUE(LoadBankStatusTexts(6, texts));
  t.panel.UpdateView(texts);
  EXPECT_EQ(t.ClientHeight(), kBankTipShortHeight);
  // The window and the root element must shrink together, or part of the layout would be cut off
  // or left empty.
  EXPECT_EQ(HeightOf(t.panel.root), kBankTipShortHeight);
  CaptureWindow(t.LayoutWindow(), L"banktip_code6.png");
  ASSERT_TRUE(LoadBankStatusTexts(3, texts));
  t.panel.UpdateView(texts);
  EXPECT_EQ(t.ClientHeight(), kBankTipShortHeight) << "nothing makes it taller again";
}

// The window takes the root's size at its place as soon as the root is
// found, also when the engine then cannot give a resource object.
TEST_F(DiskTipTest, BankTipWindowPlacedEvenWithoutResources) {
  auto refuse = EngineFn<PFN_SandboxWeaveRefuseResources>("SandboxWeaveRefuseResources");
  ASSERT_TRUE(refuse);
  // The refusal is a switch for the whole engine, so the destructor turns it off again, also when
  // an ASSERT leaves the test early.
  struct Refusal {
    PFN_SandboxWeaveRefuseResources set;
    explicit Refusal(PFN_SandboxWeaveRefuseResources f) : set(f) { set(TRUE); }
    ~Refusal() { set(FALSE); }
  };
  for (bool withResources : {true, false}) {
    SCOPED_TRACE(withResources ? "with resources" : "without resources");
    HWND owner = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(owner);
    CBankTipPanel panel;
    panel.suiteFolder = S().root.c_str();
    panel.x = 30;
    panel.y = 40;
    {
      // The pointer serves as an optional guard: null for the normal case, and otherwise in force
      // only for the length of CreatePopup.
      std::unique_ptr<Refusal> refusal(withResources ? nullptr : new Refusal(refuse));
      ASSERT_TRUE(panel.CreatePopup(owner));
    }
    ASSERT_TRUE(panel.root);
    EXPECT_EQ(withResources, panel.resources != nullptr);
    RECT root = RectOf(panel.root), placed = {};
    GetWindowRect(panel.m_hWnd, &placed);
    EXPECT_EQ(30, placed.left);
    EXPECT_EQ(40, placed.top);
    EXPECT_EQ(root.right - root.left, placed.right - placed.left);
    EXPECT_EQ(root.bottom - root.top, placed.bottom - placed.top);
    // The pop-up is destroyed while both its panel object and its owner still exist.
    panel.DestroyWindow();
    DestroyWindow(owner);
  }
}

// Gives 0 x 0 for a null element, for one that is not an image and for one that holds no picture,
// so a cleared icon needs no special handling.
SIZE ImageSizeOf(IWeaveElement* e) {
  SIZE size = {0, 0};
  CComPtr<IWeaveImage> image;
  if (e && SUCCEEDED(e->QueryInterface(IID_IWeaveImage, reinterpret_cast<void**>(&image))) && image)
    image->GetImageSize(&size);
  return size;
}
SIZE BankImageSize(const CString& name) {
  for (const auto& image : kBankImages)
    if (name == image.name) return image.size;
  // A name outside the table gives the same 0 x 0 that ImageSizeOf returns for a cleared element,
  // so codes without a status icon compare equal.
  return SIZE{0, 0};
}

// The icon and the status icon are the theme images the code's texts name;
// a code without a status icon clears it.
TEST_F(DiskTipTest, BankTipShowsTheIconsByName) {
  TipPanel t;
  ASSERT_TRUE(t.panel.action);
  // The stand-in's resource objects hold only what was loaded into them.
  ASSERT_HRESULT_SUCCEEDED(t.panel.resources->LoadFile(CComBSTR((S().theme + L"\\VeloxOpt\\ResouceNew.xml").c_str())));
  for (int code : {1, 2, 3, 4, 6, 7, 9, 10}) {
    SCOPED_TRACE(code);
    BankStatusTexts texts;
    ASSERT_TRUE(LoadBankStatusTexts(code, texts));
    t.panel.UpdateView(texts);
    const SIZE icon = ImageSizeOf(t.panel.icon), status = ImageSizeOf(t.panel.statusIcon);
    const SIZE wantIcon = BankImageSize(texts.icon), wantStatus = BankImageSize(texts.statusIcon);
    // Without this check a code whose icon is unknown would pass by comparing 0 with 0.
    ASSERT_GT(wantIcon.cx, 0) << "every code has an icon";
    EXPECT_EQ(wantIcon.cx, icon.cx);
    EXPECT_EQ(wantIcon.cy, icon.cy);
    EXPECT_EQ(wantStatus.cx, status.cx);
    EXPECT_EQ(wantStatus.cy, status.cy);
  }
}

// The page's hide timer stops while the real pointer is over the panel, its
// button included, and restarts as it leaves each.
TEST_F(DiskTipTest, BankTipHoverByRealPointerMoves) {
  TipPanel t;
  ASSERT_TRUE(t.panel.action);
  ASSERT_TRUE(t.Show(1));
  // Kept above other windows and away from the screen's corner, so the real pointer meets the
  // panel and can be parked outside it at 0, 0.
  ASSERT_TRUE(t.panel.SetWindowPos(HWND_TOPMOST, 200, 200, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW));
  HWND layout = t.LayoutWindow();
  ASSERT_TRUE(velox_test::MovePointer(POINT{0, 0}));
  // Waits for exact totals, because the notices arrive through the message queue after the pointer
  // has moved. A notice too many also fails, as the totals then no longer match.
  auto counts = [&](int stops, int starts) {
    return velox_test::PumpUntil([&] { return t.page.stops == stops && t.page.starts == starts; }, 5000);
  };
  ASSERT_TRUE(velox_test::MovePointer(layout, POINT{5, 140}));  // the panel, off its children
  EXPECT_TRUE(counts(1, 0)) << t.page.stops << "/" << t.page.starts;
  ASSERT_TRUE(velox_test::MovePointer(layout, POINT{256, 129}));  // the button
  // Entering the button stops the timer a second time but starts nothing: moving onto a child does
  // not count as leaving the panel.
  EXPECT_TRUE(counts(2, 0)) << t.page.stops << "/" << t.page.starts;
  ASSERT_TRUE(velox_test::MovePointer(layout, POINT{5, 140}));
  // Leaving the button restarts once, and coming back to the panel's own area adds no stop, since
  // the panel was not left.
  EXPECT_TRUE(counts(2, 1)) << t.page.stops << "/" << t.page.starts;
  ASSERT_TRUE(velox_test::MovePointer(POINT{0, 0}));
  EXPECT_TRUE(counts(2, 2)) << t.page.stops << "/" << t.page.starts;
}

std::wstring g_tipOpened;
void RecordTipOpen(const wchar_t* address) { g_tipOpened = address; }

TEST_F(DiskTipTest, BankTipButtonLinkAndHover) {
  TipPanel t;
  ASSERT_TRUE(t.panel.action);
  BankStatusTexts texts;
  // Code 10 is one that shows the action button, which the first click below needs.
  ASSERT_TRUE(LoadBankStatusTexts(10, texts));
  t.panel.UpdateView(texts);
  t.panel.ShowWindow(SW_SHOWNOACTIVATE);
  auto open = OverrideHook(ShellOpenForTesting(), RecordTipOpen);
  g_tipOpened.clear();
  auto click = EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick");
  auto link = EngineFn<PFN_SandboxWeaveClickLink>("SandboxWeaveClickLink");
  auto hover = EngineFn<PFN_SandboxWeaveHover>("SandboxWeaveHover");
  ASSERT_TRUE(click && link && hover);
  EXPECT_TRUE(click(t.panel.root, kBankTipActionId));
  EXPECT_EQ(t.page.actions, 1);
  EXPECT_EQ(t.page.hides, 0);
  EXPECT_TRUE(g_tipOpened.empty()) << "the button never opens the page";
  EXPECT_TRUE(link(t.panel.root, kBankTipStatusLineId, kBankTipBrowserLink));
  // Following the link hides the tip and opens the page, and it leaves the count of actions alone,
  // so the button and the link stay separate paths.
  EXPECT_EQ(t.page.hides, 1);
  EXPECT_EQ(t.page.actions, 1);
  // A reverse search from position 0 can match only at the very start, so this tests for a prefix.
  EXPECT_EQ(g_tipOpened.rfind(L"https://", 0), 0u) << g_tipOpened;

  EXPECT_TRUE(hover(t.panel.root, kBankTipActionId, TRUE));
  EXPECT_EQ(t.page.stops, 1);
  EXPECT_EQ(t.page.starts, 0);
  EXPECT_TRUE(hover(t.panel.root, kBankTipActionId, FALSE));
  EXPECT_EQ(t.page.starts, 1);
  // Without a page nothing is called.
  t.panel.callback = nullptr;
  // The click still reaches the panel, which must check the pointer before calling; the count
  // stays at 1.
  EXPECT_TRUE(click(t.panel.root, kBankTipActionId));
  EXPECT_EQ(t.page.actions, 1);
}

}  // namespace
