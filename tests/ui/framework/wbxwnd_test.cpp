// The window manager under real windows, real mouse input (SendInput) and
// its real 100 ms tick: hit testing in z-order, capture and clicks, hover,
// painting through the shared buffer, redraw control, destruction, tooltips.
#include <windows.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/ui/framework/framework_harness.h"
#include "ui/framework/buttons.h"
#include "ui/framework/skintable.h"

namespace {

using namespace fw_test;

// A widget that records what the manager calls on it.
class CProbe : public CWbxWnd {
 public:
  explicit CProbe(const char* name, BOOL handles = TRUE) : m_name(name), m_handles(handles) {}
  void OnTimer() override { ++ticks; }
  void OnPaint(HDC hdc, int, int) override {
    ++paints;
    lastPaintDc = hdc;
    RECT r = {0, 0, Width(), Height()};
    HBRUSH b = CreateSolidBrush(colour);
    FillRect(hdc, &r, b);
    DeleteObject(b);
  }
  void OnCaptureLost() override { log.push_back("lost"); }
  BOOL OnLButtonDown(POINT pt) override {
    log.push_back("down");
    lastPoint = pt;
    return m_handles;
  }
  BOOL OnLButtonUp(POINT pt) override {
    log.push_back("up");
    lastPoint = pt;
    return m_handles;
  }
  void OnMouseEnter(POINT) override { log.push_back("enter"); }
  void OnMouseLeave() override { log.push_back("leave"); }
  void OnDestroy() override { log.push_back("destroy"); }
  int Count(const char* what) const {
    int n = 0;
    for (auto& s : log) n += s == what;
    return n;
  }

  std::string m_name;
  BOOL m_handles;
  std::vector<std::string> log;
  POINT lastPoint = {};
  int ticks = 0;
  int paints = 0;
  HDC lastPaintDc = nullptr;
  COLORREF colour = RGB(200, 30, 30);
};

// What the window shows at each point, not a fresh print of it.
struct ShownColour {
  int x, y;
  COLORREF colour;
};
void ExpectShownColours(HWND host, std::initializer_list<ShownColour> points) {
  HDC dc = GetDC(host);
  for (const ShownColour& c : points) EXPECT_EQ(GetPixel(dc, c.x, c.y), c.colour) << c.x << "," << c.y;
  ReleaseDC(host, dc);
}

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Open());
    // The first message already went through the manager: the tick runs.
    ASSERT_EQ(host.HostWindow(), host.m_hWnd);
  }
  void TearDown() override {
    if (host.IsWindow()) host.DestroyWindow();
  }
  void Place(CWbxWnd& w, UINT flags, UINT id, RECT r) {
    w.Create(&host, flags, id);
    host.MoveChild(&w, r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  // Blue at (10,10), green hidden at (100,10), red at (200,10), each 40 square.
  void PlaceMovedShownHidden(CProbe& moved, CProbe& shown, CProbe& hidden) {
    moved.colour = RGB(0, 0, 255);
    shown.colour = RGB(0, 255, 0);
    hidden.colour = RGB(255, 0, 0);
    Place(moved, kWbxVisible, 1, {10, 10, 50, 50});
    Place(shown, 0, 2, {100, 10, 140, 50});
    Place(hidden, kWbxVisible, 3, {200, 10, 240, 50});
  }
  CTestHost host;
};

TEST_F(ManagerTest, HitTestFollowsTheArrayOrderAndSkipsHiddenAndDisabledWidgets) {
  CProbe top("top"), under("under"), hidden("hidden"), disabled("disabled");
  Place(hidden, 0, 1, {0, 0, 200, 200});
  Place(disabled, kWbxVisible | kWbxDisabled, 2, {0, 0, 200, 200});
  Place(top, kWbxVisible, 3, {10, 10, 60, 60});
  Place(under, kWbxVisible, 4, {40, 40, 120, 120});
  struct Case {
    POINT pt;
    CWbxWnd* expected;
  } cases[] = {
      {{20, 20}, &top},     {{50, 50}, &top},      {{59, 59}, &top},  {{60, 60}, &under},
      {{100, 100}, &under}, {{150, 150}, nullptr}, {{5, 5}, nullptr}, {{119, 40}, &under},
  };
  for (const Case& c : cases) EXPECT_EQ(host.HitTest(c.pt), c.expected) << c.pt.x << "," << c.pt.y;

  // Real clicks land on the same widgets, with widget-relative points.
  ASSERT_TRUE(ClickAt(host, {50, 50}));
  EXPECT_EQ(top.Count("down"), 1);
  EXPECT_EQ(under.Count("down"), 0);
  EXPECT_EQ(top.lastPoint.x, 40);
  EXPECT_EQ(top.lastPoint.y, 40);
  ASSERT_TRUE(ClickAt(host, {100, 100}));
  EXPECT_EQ(under.Count("down"), 1);
  EXPECT_EQ(hidden.Count("down") + disabled.Count("down"), 0);
  // Nothing under the point: the host's own handler sees the button.
  size_t seen = host.hostButtons.size();
  ASSERT_TRUE(ClickAt(host, {300, 200}));
  EXPECT_EQ(host.hostButtons.size(), seen + 2);
}

TEST_F(ManagerTest, TheWidgetOnTopIsPaintedOverTheOneBelow) {
  CProbe top("top"), under("under");
  top.colour = RGB(0, 0, 255);
  under.colour = RGB(0, 255, 0);
  Place(top, kWbxVisible, 1, {10, 10, 60, 60});
  Place(under, kWbxVisible, 2, {40, 40, 120, 120});
  Shot shot(host);
  EXPECT_EQ(shot.At(50, 50), RGB(0, 0, 255));
  EXPECT_EQ(shot.At(100, 100), RGB(0, 255, 0));
  EXPECT_EQ(shot.At(300, 200), GetSysColor(COLOR_WINDOW));  // the class background, painted last
}

// A widget brought to the front paints over the one made before it and takes
// the pointer there; a child of another manager changes nothing.
TEST_F(ManagerTest, AWidgetBroughtToTheFrontLiesOverTheOthers) {
  CProbe first("first"), late("late"), stranger("stranger");
  first.colour = RGB(0, 0, 255);
  late.colour = RGB(0, 255, 0);
  Place(first, kWbxVisible, 1, {10, 10, 60, 60});
  Place(late, kWbxVisible, 2, {40, 40, 120, 120});
  host.BringToFront(&stranger);
  EXPECT_EQ(host.HitTest({50, 50}), &first);
  const int paints = late.paints;
  host.BringToFront(&late);
  EXPECT_GT(late.paints, paints) << "shown at once";
  EXPECT_EQ(host.HitTest({50, 50}), &late);
  EXPECT_EQ(host.HitTest({20, 20}), &first);
  Shot shot(host);
  EXPECT_EQ(shot.At(50, 50), RGB(0, 255, 0));
  EXPECT_EQ(shot.At(20, 20), RGB(0, 0, 255));
  EXPECT_EQ(2u, host.Children().size());
}

TEST_F(ManagerTest, AButtonClicksOnlyWhenReleasedOverIt) {
  CWbxButton4 button;
  button.m_background = GetSkinH3(124);
  Place(button, kWbxVisible, 8889, {20, 20, 120, 43});
  button.SetText(L"OK");

  // Press, drag off, release: no command, and the normal look while off.
  ASSERT_TRUE(MoveOver(host, {50, 30}));
  ASSERT_TRUE(Press(host));
  EXPECT_TRUE(button.Pressed());
  EXPECT_EQ(button.State(), 2);
  EXPECT_EQ(host.CapturedChild(), &button);
  ASSERT_TRUE(MoveOver(host, {300, 200}));
  EXPECT_FALSE(button.Hovered());
  EXPECT_EQ(button.State(), 0);
  ASSERT_TRUE(Release(host));
  EXPECT_TRUE(host.commands.empty());
  EXPECT_FALSE(button.Pressed());
  EXPECT_EQ(host.CapturedChild(), nullptr);

  // Press and release over it: one WM_COMMAND with the id and code 0.
  ASSERT_TRUE(ClickAt(host, {50, 30}));
  ASSERT_EQ(host.commands.size(), 1u);
  EXPECT_EQ(host.commands[0].id, 8889);
  EXPECT_EQ(host.commands[0].code, 0);
  EXPECT_EQ(host.commands[0].lParam, reinterpret_cast<LPARAM>(&button));

  // A disabled button is not hit: the click goes to the host.
  button.SetDisabled(true);
  ASSERT_TRUE(ClickAt(host, {60, 30}));
  EXPECT_EQ(host.commands.size(), 1u);
}

TEST_F(ManagerTest, RemovingAPressedHoveredButtonDoesNotClick) {
  CWbxButton4 button;
  button.m_background = GetSkinH3(124);
  Place(button, kWbxVisible, 77, {20, 20, 120, 43});
  ASSERT_TRUE(MoveOver(host, {50, 30}));
  ASSERT_TRUE(Press(host));
  ASSERT_TRUE(button.Pressed());
  ASSERT_TRUE(button.Hovered());
  host.RemoveChild(&button);
  EXPECT_TRUE(host.commands.empty());
  EXPECT_FALSE(button.Pressed());
  EXPECT_EQ(host.CapturedChild(), nullptr);
  EXPECT_EQ(host.HoveredChild(), nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
  ASSERT_TRUE(Release(host));
  EXPECT_TRUE(host.commands.empty());
}

TEST_F(ManagerTest, HoverIsDroppedWithinOneTickWhenThePointerLeavesOverAnotherWindow) {
  CProbe probe("probe");
  Place(probe, kWbxVisible, 1, {380, 100, 420, 140});  // at the host's right edge
  CTestHost other;
  ASSERT_TRUE(other.Open(540, 120, 200, 200));
  ASSERT_TRUE(MoveOver(host, {410, 120}));
  ASSERT_EQ(host.HoveredChild(), &probe);
  ASSERT_EQ(probe.Count("enter"), 1);

  int ticksAtLeave = probe.ticks;
  ASSERT_TRUE(MovePointer({600, 200}));  // over the other window: the host sees no move
  ASSERT_TRUE(PumpUntil([&] { return probe.Count("leave") == 1; }, 2000));
  // The tick that noticed it may be the one already under way.
  EXPECT_LE(probe.ticks - ticksAtLeave, 2);
  EXPECT_EQ(host.HoveredChild(), nullptr);
  other.DestroyWindow();
}

TEST_F(ManagerTest, EveryChildTicksEvery100Milliseconds) {
  CProbe shown("shown"), hidden("hidden");
  Place(shown, kWbxVisible, 1, {0, 0, 10, 10});
  Place(hidden, 0, 2, {0, 0, 10, 10});
  ASSERT_TRUE(PumpUntil([&] { return shown.ticks >= 3 && hidden.ticks >= 3; }, 3000));
}

TEST_F(ManagerTest, TransparentWidgetsAreComposedInTheSharedBufferUnlessTooLarge) {
  CProbe small("small"), wide("wide"), tall("tall");
  Place(small, kWbxVisible | kWbxBackground, 1, {0, 0, 1024, 128});
  Place(wide, kWbxVisible | kWbxBackground, 2, {0, 130, 1025, 140});
  Place(tall, kWbxVisible | kWbxBackground, 3, {0, 0, 10, 129});
  CBufferDC* buffer = GetBackgroundBuffer();
  ASSERT_NE(buffer, nullptr);
  struct Case {
    CProbe* widget;
    bool buffered;
  } cases[] = {{&small, true}, {&wide, false}, {&tall, false}};
  for (const Case& c : cases) {
    c.widget->lastPaintDc = nullptr;
    host.RedrawChild(c.widget, nullptr, FALSE, 0);
    ASSERT_NE(c.widget->lastPaintDc, nullptr) << c.widget->m_name;
    EXPECT_EQ(c.widget->lastPaintDc == buffer->GetDC(), c.buffered) << c.widget->m_name;
  }
}

TEST_F(ManagerTest, SetRedrawFalseSuppressesRedrawsAndBatchesOnlyInvalidate) {
  CProbe probe("probe");
  Place(probe, kWbxVisible, 1, {10, 10, 50, 50});
  host.UpdateWindow();
  int before = probe.paints;
  host.RedrawChild(&probe, nullptr, FALSE, 0);
  EXPECT_EQ(probe.paints, before + 1);

  ::SendMessageW(host, WM_SETREDRAW, FALSE, 0);
  EXPECT_FALSE(host.RedrawEnabled());
  host.RedrawChild(&probe, nullptr, FALSE, 0);
  host.RedrawChild(&probe, nullptr, TRUE, 0);
  EXPECT_EQ(probe.paints, before + 1);
  ::SendMessageW(host, WM_SETREDRAW, TRUE, 0);
  host.RedrawChild(&probe, nullptr, FALSE, 0);
  EXPECT_EQ(probe.paints, before + 2);

  host.BeginBatchUpdate();
  host.RedrawChild(&probe, nullptr, FALSE, 0);
  EXPECT_EQ(probe.paints, before + 2);
  RECT dirty = {};
  EXPECT_TRUE(GetUpdateRect(host, &dirty, FALSE));
  host.EndBatchUpdate();
  EXPECT_EQ(probe.paints, before + 3);

  // Hidden: nothing without force; with force only the background.
  probe.m_flags &= ~kWbxVisible;
  host.RedrawChild(&probe, nullptr, FALSE, 0);
  host.RedrawChild(&probe, nullptr, TRUE, 0);
  EXPECT_EQ(probe.paints, before + 3);
}

// A hold over a whole page's change leaves the host's update region alone
// while it lasts and repaints the whole host when it ends: children moved,
// shown or hidden under it show at their new places, nothing at the old.
TEST_F(ManagerTest, AWholeHostHoldRepaintsEverythingOnceAtItsEnd) {
  CProbe moved("moved"), shown("shown"), hidden("hidden");
  PlaceMovedShownHidden(moved, shown, hidden);
  host.UpdateWindow();
  const int before[] = {moved.paints, shown.paints, hidden.paints};
  {
    CWbxPaintHold hold(host, true);
    host.MoveChildTo(&moved, 10, 100);
    shown.SetVisible(true);
    hidden.SetVisible(false);
    host.RedrawChild(&moved, nullptr, TRUE, 0);
    RECT dirty = {};
    EXPECT_FALSE(GetUpdateRect(host, &dirty, FALSE));
  }
  EXPECT_TRUE(host.ImmediateUpdate());
  EXPECT_EQ(moved.paints, before[0] + 1);
  EXPECT_EQ(shown.paints, before[1] + 1);
  EXPECT_EQ(hidden.paints, before[2]);
  ExpectShownColours(host, {{30, 120, RGB(0, 0, 255)},
                            {30, 30, GetSysColor(COLOR_WINDOW)},
                            {120, 30, RGB(0, 255, 0)},
                            {220, 30, GetSysColor(COLOR_WINDOW)}});

  // The next hold without it invalidates child by child again.
  {
    CWbxPaintHold hold(host);
    host.MoveChildTo(&moved, 10, 10);
    RECT dirty = {};
    EXPECT_TRUE(GetUpdateRect(host, &dirty, FALSE));
  }
}

// Changes made while the host is hidden invalidate nothing (showing it
// exposes the whole of it) and show once it is shown: children moved, shown
// or hidden at their new places, a recoloured one in its new colour,
// nothing at the old places.
TEST_F(ManagerTest, AHiddenHostIsLeftAloneAndShowsItsChangesWhenShown) {
  CProbe moved("moved"), shown("shown"), hidden("hidden"), redrawn("redrawn");
  PlaceMovedShownHidden(moved, shown, hidden);
  Place(redrawn, kWbxVisible, 4, {300, 10, 340, 50});
  host.UpdateWindow();
  host.ShowWindow(SW_HIDE);
  ValidateRect(host, nullptr);
  host.MoveChildTo(&moved, 10, 100);
  shown.SetVisible(true);
  {
    CWbxPaintHold hold(host, true);
    hidden.SetVisible(false);
  }
  redrawn.colour = RGB(255, 255, 0);
  host.RedrawChild(&redrawn, nullptr, TRUE, 0);

  host.ShowWindow(SW_SHOWNOACTIVATE);
  host.UpdateWindow();
  ExpectShownColours(host, {{30, 120, RGB(0, 0, 255)},
                            {30, 30, GetSysColor(COLOR_WINDOW)},
                            {120, 30, RGB(0, 255, 0)},
                            {220, 30, GetSysColor(COLOR_WINDOW)},
                            {320, 30, RGB(255, 255, 0)}});
}

TEST_F(ManagerTest, DestroyDetachesEveryChildAndANewHostStartsAgain) {
  CProbe a("a"), b("b");
  Place(a, kWbxVisible, 5, {0, 0, 30, 30});
  Place(b, kWbxVisible, 6, {40, 0, 70, 30});
  ASSERT_TRUE(MoveOver(host, {10, 10}));
  ASSERT_TRUE(Press(host));
  host.SetCapture(&a);  // a holds the capture and the hover
  ASSERT_EQ(host.CapturedChild(), &a);
  ASSERT_EQ(GetCapture(), host.m_hWnd);
  host.DestroyWindow();
  EXPECT_TRUE(host.Children().empty());
  EXPECT_EQ(host.HostWindow(), nullptr);
  EXPECT_EQ(host.CapturedChild(), nullptr);
  EXPECT_EQ(host.HoveredChild(), nullptr);
  EXPECT_EQ(a.log, (std::vector<std::string>{"enter", "down", "leave", "lost", "destroy"}));
  EXPECT_EQ(b.Count("destroy"), 1);
  EXPECT_EQ(a.m_owner, nullptr);
  EXPECT_EQ(a.m_id, 0u);
  EXPECT_EQ(a.m_flags, 0u);
  EXPECT_TRUE(IsRectEmpty(&a.m_rect));
  SendButton(false);

  ASSERT_TRUE(host.Open());
  EXPECT_EQ(host.HostWindow(), host.m_hWnd);
  CProbe c("c");
  Place(c, kWbxVisible, 1, {0, 0, 10, 10});
  ASSERT_TRUE(PumpUntil([&] { return c.ticks >= 1; }, 2000));
}

TEST_F(ManagerTest, MovesReportPositionAndSizeChangesOnly) {
  class CMoves : public CProbe {
   public:
    CMoves() : CProbe("moves") {}
    void OnMove(int x, int y) override { log.push_back("move " + std::to_string(x) + "," + std::to_string(y)); }
    void OnSize(int cx, int cy) override { log.push_back("size " + std::to_string(cx) + "," + std::to_string(cy)); }
  } w;
  w.Create(&host, kWbxVisible, 1);
  EXPECT_EQ(w.log, (std::vector<std::string>{"move 0,0", "size 0,0"}));
  w.log.clear();
  host.MoveChild(&w, 5, 6, 20, 10);
  host.MoveChildTo(&w, 5, 6);
  host.ResizeChild(&w, 30, 10);
  w.MoveTo(7, 6);
  EXPECT_EQ(w.log, (std::vector<std::string>{"move 5,6", "size 20,10", "size 30,10", "move 7,6"}));
  EXPECT_EQ(w.m_rect.right, 37);
}

// A widget with a tooltip tool while the pointer is over it.
class CTipProbe : public CProbe {
 public:
  CTipProbe() : CProbe("tip") {}
  void OnMouseEnter(POINT) override { m_owner->AddTool(this, 42, nullptr); }
  void OnMouseLeave() override { m_owner->RemoveTool(this); }
  void GetTipText(UINT_PTR value, NMTTDISPINFOW* info) override {
    asked = value;
    info->lpszText = const_cast<wchar_t*>(L"提示 tip");
  }
  UINT_PTR asked = 0;
};

TEST_F(ManagerTest, ToolsAreShownByARealTooltipWindowWithTheWidgetsText) {
  CTipProbe tip;
  Place(tip, kWbxVisible, 1, {50, 50, 150, 90});
  ASSERT_TRUE(MoveOver(host, {60, 60}));
  ASSERT_TRUE(MoveOver(host, {70, 62}));
  ASSERT_EQ(host.ToolCount(), 1u);
  HWND tooltip = host.ToolTipWindow();
  ASSERT_NE(tooltip, nullptr);
  wchar_t cls[64] = {};
  GetClassNameW(tooltip, cls, 64);
  EXPECT_STREQ(cls, TOOLTIPS_CLASSW);
  EXPECT_EQ(GetWindow(tooltip, GW_OWNER), host.m_hWnd);
  EXPECT_EQ(SendMessageW(tooltip, TTM_GETTOOLCOUNT, 0, 0), 1);
  // The control asks for the text when it shows: the widget answers.
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(tooltip) && tip.asked == 42; }, 5000));
  wchar_t text[64] = {};
  GetWindowTextW(tooltip, text, 64);
  EXPECT_STREQ(text, L"提示 tip");

  // A second registration of the same widget adds nothing; removal clears.
  host.AddTool(&tip, 7, nullptr);
  EXPECT_EQ(host.ToolCount(), 1u);
  ASSERT_TRUE(MoveOver(host, {300, 200}));
  EXPECT_EQ(host.ToolCount(), 0u);
  EXPECT_EQ(SendMessageW(tooltip, TTM_GETTOOLCOUNT, 0, 0), 0);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new fw_test::FrameworkEnvironment);
  return RUN_ALL_TESTS();
}
