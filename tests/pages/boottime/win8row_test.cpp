// The start-screen rows and their tip: the tip's place (with the clamp at
// the host's left edge), its content by style, its region, the hover and
// leave backgrounds through the owning panel, and real pointer moves.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pages/boottime/bootpanel.h"
#include "pages/boottime/win8row.h"
#include "tests/boottime/bootweave_fixture.h"

namespace {

using namespace bootweave;

// Row 3168 starts only 4 pixels from the host's left edge, so a tip placed left of the pointer
// would run past it. Row 3171 starts at x 300 and leaves room. Panel 7 is the place where one case
// builds the owning panel.
const wchar_t kRowsLayout[] =
    LR"XML(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" x="30" y="30" width="760" height="300" background="#FFFFFF" title="win8 rows">
  <panel id="3168" rect="4,40,400,110" background="#F7F9FC"/>
  <panel id="3171" rect="300,150,740,220" background="#F7F9FC"/>
  <panel id="7" rect="0,230,760,300"/>
</layout>
)XML";

class Win8RowTest : public ::testing::Test {
 protected:
  // The layout file has to be on disk before the host window opens it. The rows are not attached
  // here because each case chooses its own owner, and the pointer is parked away from them so that
  // no hover is pending.
  void SetUp() override {
    BOOTWEAVE_IN_SUITE();
    velox_test::WriteUtf8(kSuite.ThemeFolder() + L"\\VeloxOpt\\TestWin8Rows.xml", kRowsLayout);
    host.reset(new HostWindow(kSuite.ThemeFolder() + L"\\VeloxOpt\\TestWin8Rows.xml"));
    ASSERT_TRUE(host->root);
    MovePointer({5, 5});
  }
  // The rows go first because they were attached with a raw pointer to the panel and to elements
  // of the host. The pointer is then parked again and the queue emptied, so that no late message
  // reaches the next case.
  void TearDown() override {
    modern.reset();
    desktop.reset();
    panel.reset();
    host.reset();
    MovePointer({5, 5});
    DrainMessages();
  }
  // Both rows get the same owner. It may be null: the cases that pass null look only at the tip,
  // and the case about backgrounds passes a real panel.
  void Attach(CBootTimePanel* owner) {
    modern.reset(new CBootTimeWin8ItemWithTipCtrl);
    desktop.reset(new CBootTimeWin8ItemWithTipCtrl);
    modern->Attach(host->Find(3168), CBootTimeWin8Tip::kStyleModern, owner);
    desktop->Attach(host->Find(3171), CBootTimeWin8Tip::kStyleDesktop, owner);
  }
  POINT Over(WORD id, LONG dx, LONG dy) { return ScreenPointIn(host->root, host->hwnd, id, dx, dy); }
  // The engine gives the rectangle in the host's client coordinates. Adding the client origin
  // makes it comparable with GetWindowRect, which answers in screen coordinates.
  RECT RowScreenRect(WORD id) {
    RECT r = {};
    EngineFn<PFN_SandboxWeaveElementRect>("SandboxWeaveElementRect")(host->root, id, &r);
    POINT o = {0, 0};
    ClientToScreen(host->hwnd, &o);
    OffsetRect(&r, o.x, o.y);
    return r;
  }
  // Gives an empty string when the element has no background, when the background is not a theme
  // object or when it has no name. A missing background then fails the comparison instead of
  // crashing the case.
  std::wstring BackgroundOf(WORD id) {
    CComPtr<IUnknown> theme;
    host->Find(id)->GetBackground(&theme);
    CComPtr<IWeaveThemeObject> object;
    if (theme) theme->QueryInterface(IID_IWeaveThemeObject, reinterpret_cast<void**>(&object));
    CComBSTR name;
    if (object) object->GetName(&name);
    return name ? std::wstring(name) : std::wstring();
  }

  // Members are destroyed in reverse order, so the host, declared first, outlives the panel and
  // the rows even where TearDown did not clear them.
  std::unique_ptr<HostWindow> host;
  std::unique_ptr<CBootTimePanel> panel;
  std::unique_ptr<CBootTimeWin8ItemWithTipCtrl> modern, desktop;
};

TEST_F(Win8RowTest, HoverShowsTheTipBelowTheRowAtOnceWithTheLeftClamp) {
  Attach(nullptr);
  POINT origin = {0, 0};
  ClientToScreen(host->hwnd, &origin);
  struct Case {
    CBootTimeWin8ItemWithTipCtrl* row;
    WORD id;
    LONG dx;
    bool clamped;
  } cases[] = {{modern.get(), 3168, 20, true}, {desktop.get(), 3171, 200, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const POINT at = Over(c.id, c.dx, 30);
    MovePointer(at);
    c.row->OnHover();
    ASSERT_TRUE(c.row->Tip());
    HWND tip = c.row->Tip()->m_hWnd;
    ASSERT_TRUE(IsWindowVisible(tip));
    RECT r = {};
    GetWindowRect(tip, &r);
    const RECT row = RowScreenRect(c.id);
    // The tip's left edge is 50 pixels left of the pointer, but not nearer than 5 to the host's
    // client edge. In row 3168 the pointer is at 4 + 20 = 24, and 24 - 50 = -26 becomes 5. In row
    // 3171 it is at 300 + 200 = 500, which gives 450.
    EXPECT_EQ(r.left, c.clamped ? origin.x + 5 : at.x - 50);
    // The tip overlaps the bottom 10 pixels of the row: row 3168 ends at y 110, so its tip starts
    // at 100.
    EXPECT_EQ(r.top, row.bottom - 10);
    EXPECT_EQ(r.right - r.left, 360);
    EXPECT_EQ(r.bottom - r.top, 170);
    // Showing the tip must not activate it, or the user's window would lose the focus on a mere
    // hover.
    EXPECT_NE(GetForegroundWindow(), tip);
    // Already shown: another hover neither moves nor re-creates it.
    MovePointer({at.x + 40, at.y});
    c.row->OnHover();
    RECT again = {};
    GetWindowRect(tip, &again);
    EXPECT_TRUE(EqualRect(&r, &again));
    EXPECT_EQ(c.row->Tip()->m_hWnd, tip);
    c.row->OnLeave();
    // Leaving hides the window without destroying it. The same handle after the next hover shows
    // that one tip is kept for each row.
    EXPECT_FALSE(IsWindowVisible(tip));
    c.row->OnHover();
    EXPECT_EQ(c.row->Tip()->m_hWnd, tip);
    EXPECT_TRUE(IsWindowVisible(tip));
    c.row->OnLeave();
  }
}

TEST_F(Win8RowTest, ContentByStyle) {
  struct Case {
    int32_t style;
    const wchar_t* description;
    const wchar_t* picture;
    bool third;
  } cases[] = {
      {CBootTimeWin8Tip::kStyleModern, L"开机后进入\"开始\"屏幕，动态磁贴一目了然。", L"style_new.png", false},
      {CBootTimeWin8Tip::kStyleDesktop, L"开机后直接进入桌面，和以前的 Windows 一样。", L"style_old.png", true},
      {3005, L"", nullptr, false}};
  // The last case uses a number that is neither of the two named styles. It must still create a
  // window, with an empty description and no picture, and it gets the same region as the others.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    CBootTimeWin8Tip tip(host->Find(3168), c.style);
    RECT r = {100, 100, 460, 270};
    ASSERT_TRUE(tip.CreateTipWindow(nullptr, r));
    CComPtr<IWeaveElement> body = tip.Body();
    ASSERT_TRUE(body);
    EXPECT_EQ(TextOf(FindWeaveChild(body, 3216, 1)), c.description);
    // The picture is checked by searching the dumped element tree for the file name, so the rest
    // of the image's path does not matter.
    std::wstring picture = DumpWeaveTree(FindWeaveChild(body, 3214, 1));
    if (c.picture)
      EXPECT_NE(picture.find(c.picture), std::wstring::npos);
    else
      EXPECT_EQ(picture.find(L"style_"), std::wstring::npos);
    EXPECT_EQ(Visible(FindWeaveChild(body, 3219, 1)), c.third);
    EXPECT_EQ(Visible(FindWeaveChild(body, 3220, 1)), c.third);
    if (c.style == CBootTimeWin8Tip::kStyleDesktop) {
      EXPECT_EQ(RectOf(FindWeaveChild(body, 3217, 1)).left, 41);
      EXPECT_EQ(RectOf(FindWeaveChild(body, 3218, 1)).left, 140);
      RECT third = RectOf(FindWeaveChild(body, 3219, 1)), fourth = RectOf(FindWeaveChild(body, 3220, 1));
      EXPECT_EQ(third.left, 250);
      EXPECT_EQ(third.top, 91);
      EXPECT_EQ(third.right - third.left, 30);
      EXPECT_EQ(fourth.left, 206);
      EXPECT_EQ(fourth.top, 43);
    }
    // Every style gets the shape: the panel and the triangle at x 27.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(tip.m_hWnd, region), ERROR);
    struct Point {
      int x, y;
      BOOL in;
    } points[] = {{27, 6, TRUE},    {27, 3, FALSE},    {12, 8, FALSE}, {40, 7, FALSE},
                  {180, 100, TRUE}, {358, 100, FALSE}, {4, 11, TRUE},  {180, 169, FALSE}};
    // At x 27 the triangle's tip lies between y 3 and y 6. Points beside it, such as (12, 8), are
    // outside, while (4, 11) is already in the panel. (358, 100) and (180, 169) are within the 360
    // by 170 window but outside the shape.
    for (const Point& p : points) EXPECT_EQ(PtInRegion(region, p.x, p.y), p.in) << p.x << "," << p.y;
    DeleteObject(region);
  }
}

TEST_F(Win8RowTest, HoverAndLeaveSetTheBackgroundsThroughThePanel) {
  panel.reset(new CBootTimePanel);
  RECT r = {0, 0, 760, 70};
  ASSERT_TRUE(panel->Create(host->Find(7), &r));
  Attach(panel.get());
  MovePointer(Over(3171, 100, 30));
  // The handlers are called directly here, so the backgrounds are checked apart from the engine's
  // own hover messages.
  desktop->OnHover();
  EXPECT_EQ(BackgroundOf(3171), L"panel_boottime_win8_hover");
  desktop->OnLeave();
  EXPECT_EQ(BackgroundOf(3171), L"panel_boottime_win8");
  EXPECT_FALSE(IsWindowVisible(desktop->Tip()->m_hWnd));
}

TEST_F(Win8RowTest, RealPointerMovesShowAndHideTheTip) {
  Attach(nullptr);
  MovePointer(Over(3171, 100, 30));
  ASSERT_TRUE(desktop->Tip());
  EXPECT_TRUE(IsWindowVisible(desktop->Tip()->m_hWnd));
  // A row creates its tip on its first hover, so the row not yet visited has none.
  EXPECT_EQ(modern->Tip(), nullptr);
  MovePointer(Over(3168, 100, 30));
  EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(desktop->Tip()->m_hWnd); }, 3000));
  ASSERT_TRUE(modern->Tip());
  EXPECT_TRUE(IsWindowVisible(modern->Tip()->m_hWnd));
  // A row hidden while its tip shows hears nothing: neither the pointer
  // moving on nor a state change handed to it changes the tip.
  CComPtr<IWeaveElement> desktopRow = host->Find(3171);
  MovePointer(Over(3171, 100, 30));
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(desktop->Tip()->m_hWnd) != FALSE; }, 3000));
  ShowWeaveElement(desktopRow, FALSE);
  MovePointer(Over(3171, 120, 30));
  desktop->OnWeaveStateChange(0, kWeaveStateHover, desktopRow);
  EXPECT_TRUE(IsWindowVisible(desktop->Tip()->m_hWnd));
  // The hidden row did not react to the pointer, so the tip has to be taken down by an explicit
  // leave.
  desktop->OnLeave();
  auto sinks = EngineFn<PFN_SandboxWeaveSinkCount>("SandboxWeaveSinkCount");
  // An attached row holds one sink on its element. Destroying the row must remove it, or the
  // engine would go on calling a dead object.
  EXPECT_EQ(sinks(host->root, 3168), 1);
  modern.reset();
  EXPECT_EQ(sinks(host->root, 3168), 0);
}

}  // namespace
