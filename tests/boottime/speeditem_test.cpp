// The time cell and its tip: the ten-second rule, the label, the bar, the
// tip's wrapping and height, and the tip opened and hidden by real input.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "boottime/speeditem.h"
#include "tests/ui/framework/framework_harness.h"
#include "ui/framework/fonts.h"
#include "ui/framework/skintable.h"

namespace {

using namespace fw_test;

TEST(SpeedItemWnd, TenSecondFlagByWholeSecondsOrTheShownDecimal) {
  struct Case {
    int32_t ms;
    BOOL flag;
  };
  // 9950 ms as a float lies just under 9.95 and shows as 9.9, while 9951 shows as 10.0. The flag
  // follows the label, so it rises at 9951, before ten whole seconds are reached.
  const Case cases[] = {{0, FALSE}, {9950, FALSE}, {9951, TRUE}, {10000, TRUE}, {65000, TRUE}};
  for (const Case& c : cases) {
    CSpeedItemWnd w;
    w.SetTime(c.ms);
    EXPECT_EQ(w.m_tenSeconds, c.flag) << c.ms;
    EXPECT_EQ(w.m_time, c.ms);
  }
  // One cell keeps the flag for its lifetime, so checking a shorter time from scratch takes a new
  // object, as in the loop above.
  CSpeedItemWnd w;
  w.SetTime(12000);
  w.SetTime(500);
  EXPECT_TRUE(w.m_tenSeconds);  // never lowered
}

TEST(SpeedItemWnd, TimeLabel) {
  struct Case {
    int32_t ms;
    const wchar_t* text;
  };
  // Times under 100 ms are raised to 0.1, so a label never reads 0.0. 1250 is an exact tie and
  // comes out as 1.2.
  const Case cases[] = {{0, L"0.1秒"},
                        {50, L"0.1秒"},
                        {99, L"0.1秒"},
                        {100, L"0.1秒"},
                        {1250, L"1.2秒"},
                        {9950, L"9.9秒"},
                        {9951, L"10.0秒"},
                        {12345, L"12.3秒"},
                        // From ten seconds on the quotient is a double: as a
                        // float 10.15 prints 10.1.
                        {10150, L"10.2秒"}};
  for (const Case& c : cases) EXPECT_STREQ(CSpeedItemWnd::FormatTimeLabel(c.ms).GetString(), c.text) << c.ms;
}

// A 24-bit surface: exact colours whatever the display's depth.
HBITMAP Dib24(int w, int h) {
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  // A negative height makes the rows run from the top down.
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  // The pixel memory belongs to the bitmap, so the bits pointer can be dropped. The caller owns
  // the bitmap. Fresh pixels are zero, which the painting test relies on for its check past the
  // cell.
  return CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
}

// A one-colour image.
HBITMAP Solid(int w, int h, COLORREF colour) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = Dib24(w, h);
  HGDIOBJ old = SelectObject(dc, bmp);
  RECT r = {0, 0, w, h};
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
  // The bitmap must leave this DC before it is returned, since a bitmap can be selected into only
  // one DC at a time.
  SelectObject(dc, old);
  DeleteDC(dc);
  return bmp;
}

TEST(SpeedItemWnd, BarStartsAfterTheLabelAndFollowsThePercentage) {
  const COLORREF labelColour = RGB(200, 40, 40), barColour = RGB(40, 160, 40);
  struct Case {
    int32_t ms, percent;
    int barLeft, barRight;  // first and one past the last bar column, in a 200-px cell
  };
  // The bar's length is a share of the whole 200-pixel cell, not of the space after the label: 50
  // percent is 100 pixels, so 40 to 140. From ten seconds on it starts 20 pixels further right. At
  // 100 percent it would reach 240 and is cut at 200.
  const Case cases[] = {{1000, 50, 40, 140}, {12000, 50, 60, 160}, {1000, 100, 40, 200}, {1000, 0, -1, -1}};
  for (const Case& c : cases) {
    // Label and bar are declared before the cell that points to them, so they outlive it.
    CWbxBitmap label(UINT_PTR(0), kSkinBmp, 1);
    label.Attach(Solid(40, 24, labelColour));
    CWbxBitmapHorizen3Part bar(UINT_PTR(0), kSkinBmp, 1, 2, 4);
    // A single colour for ends and middle lets one colour scan find the whole bar.
    bar.Attach(Solid(6, 24, barColour));
    CSpeedItemWnd w;
    w.m_label = &label;
    w.m_bar = &bar;
    w.m_percent = c.percent;
    // SetTime must come before OnPaint, because the ten-second flag it sets decides where the bar
    // starts.
    w.SetTime(c.ms);
    w.m_rect = {0, 0, 200, 24};
    HDC dc = CreateCompatibleDC(nullptr);
    // The surface is 60 pixels wider than the cell, so painting past the cell's edge would show.
    HBITMAP bmp = Dib24(260, 24);
    HGDIOBJ old = SelectObject(dc, bmp);
    w.OnPaint(dc, -1, 0);
    int first = -1, last = -1;
    for (int x = 0; x < 260; ++x) {
      if (GetPixel(dc, x, 22) == barColour) {
        if (first < 0) first = x;
        last = x + 1;
      }
    }
    EXPECT_EQ(first, c.barLeft) << c.ms << "/" << c.percent;
    EXPECT_EQ(last, c.barRight) << c.ms << "/" << c.percent;
    EXPECT_EQ(GetPixel(dc, 1, 22), labelColour);
    EXPECT_EQ(GetPixel(dc, 210, 22), 0u) << "nothing past the cell";
    // GDI does not delete a bitmap that is still selected, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
}

TEST(SpeedItemTip, DescriptionWrapsAt144PixelsAndTheHeightGrowsPastThreeLines) {
  int cw = MeasureTextExtent(L"中", 1, g_FontTable[2], nullptr);
  ASSERT_GT(cw, 0);
  // This rounds up, because the character that crosses 144 pixels still stays on its line. At 14
  // pixels each, ten characters take 140 and an eleventh follows, and (144 + 13) / 14 is 11.
  int perLine = (144 + cw - 1) / cw;
  SIZE line = {};
  MeasureTextExtent(L"中文", 2, g_FontTable[2], &line);
  struct Case {
    int chars, lines, height;
  };
  // Heights are built from the measured line, so they hold for whatever font is in use. The base
  // 140 has room for three lines, and each further one adds its height plus 3.
  const Case cases[] = {{0, 0, 140},
                        {1, 1, 140},
                        {3 * perLine, 3, 140},
                        {3 * perLine + 1, 4, 140 + (line.cy + 3)},
                        {5 * perLine, 5, 140 + 2 * (line.cy + 3)}};
  for (const Case& c : cases) {
    CSpeedItemTip tip;
    tip.SetDescription(std::wstring(static_cast<size_t>(c.chars), L'中').c_str());
    EXPECT_EQ(tip.LineCount(), c.lines) << c.chars;
    EXPECT_EQ(tip.GetTipHeight(), c.height) << c.chars;
    std::wstring d = tip.Description().GetString();
    size_t breaks = 0;
    // Wrapping is written into the text itself as "$n" marks, one fewer than there are lines. The
    // step of 2 passes over the mark just found.
    for (size_t p = d.find(L"$n"); p != std::wstring::npos; p = d.find(L"$n", p + 2)) ++breaks;
    EXPECT_EQ(breaks, c.lines > 0 ? static_cast<size_t>(c.lines - 1) : 0u);
  }
}

class TipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Open(100, 100, 400, 200));
    // The cursor is parked outside the cell's area, x 20 to 320 and y 40 to 80, so that no rest
    // begins before a test moves it.
    MoveOver(host, {390, 190});
    cell.m_tipData.background = GetSkin9(2004);
    cell.m_tipData.icon = GetSkin(34212);
    cell.m_tipData.title = L"Quorvendal 更新程序";
    cell.m_tipData.description = L"检查并下载 Quorvendal 的更新";
    cell.m_tipData.time = 2300;
    cell.m_tipData.disableRate = 64;
    cell.SetTime(2300);
    cell.m_name = L"Quorvendal";
    cell.Create(&host, kWbxVisible, 0);
    host.MoveChild(&cell, 20, 40, 300, 40);
  }
  void TearDown() override {
    // The cell is taken down while its host window still exists. The host is checked because
    // TearDown also runs after a failed SetUp.
    cell.OnDestroy();
    if (host.IsWindow()) host.DestroyWindow();
  }
  // The tip object appears only on first opening, and its window survives hiding, so existence and
  // visibility are tested separately.
  bool TipShown() { return cell.Tip() && cell.Tip()->m_hWnd && IsWindowVisible(cell.Tip()->m_hWnd); }
  CTestHost host;
  CSpeedItemWndWithtip cell;
};

TEST_F(TipTest, RestingOpensItLeavingItHidesItEvenOverTheCell) {
  ASSERT_TRUE(MoveOver(host, {170, 70}));
  // Messages are pumped while waiting, since timers are delivered through the queue. The 3000 ms
  // only bound the wait.
  ASSERT_TRUE(PumpUntil([&] { return TipShown(); }, 3000));
  HWND tip = cell.Tip()->m_hWnd;
  RECT r = {};
  GetWindowRect(tip, &r);
  POINT at = ToScreen(host, {170, 70});
  EXPECT_EQ(r.left, at.x - 50);
  EXPECT_EQ(r.top, at.y);
  EXPECT_EQ(r.right - r.left, CSpeedItemTip::kWidth);
  // 0x86000000 is WS_POPUP, WS_CLIPSIBLINGS and WS_CLIPCHILDREN together.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(tip, GWL_STYLE)) & 0x86000000u, 0x86000000u);
  EXPECT_TRUE(GetWindowLongW(tip, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  EXPECT_NE(GetForegroundWindow(), tip) << "shown without activation";
  Shot(tip).Save(L"boottime_speed_item_tip.png");
  {
    Shot cellShot(host);
    cellShot.Save(L"boottime_speed_item_cell.png");
  }

  // Over the cell but above the tip: the leave check hides it.
  ASSERT_TRUE(MoveOver(host, {170, 45}));
  // The tip's top edge was at y 70, so y 45 is within the cell but outside the tip. The saved
  // handle is checked because the window is hidden, not destroyed.
  EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(tip); }, 3000));
  // Resting again shows the same tip at the new place.
  ASSERT_TRUE(PumpUntil([&] { return TipShown(); }, 3000));
  EXPECT_EQ(cell.Tip()->m_hWnd, tip);
  GetWindowRect(tip, &r);
  const POINT again = ToScreen(host, {170, 45});
  EXPECT_EQ(r.left, again.x - 50);
  EXPECT_EQ(r.top, again.y);
  // Off the cell and the tip: hidden, and no rest timer is left.
  ASSERT_TRUE(MoveOver(host, {390, 190}));
  EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(tip); }, 3000));
  EXPECT_FALSE(cell.Resting());
}

TEST_F(TipTest, MovingKeepsItShut) {
  // Every move restarts the rest timer: one step per delivered move, until
  // the rest timer has ticked without the cursor resting.
  for (int i = 0; i < 12; ++i) {
    // The twelve positions run from x 60 to 225, all inside the cell, so it is the movement and
    // not leaving the cell that keeps the tip shut.
    ASSERT_TRUE(MoveOver(host, {60 + 15 * i, 60}));
    EXPECT_FALSE(cell.Tip()) << i;
  }
}

TEST_F(TipTest, NoBackgroundNoTip) {
  cell.m_tipData.background = nullptr;
  // Opened directly, without waiting for the rest timer. The other tip data is still filled in, so
  // the null background alone stops it, and not even a tip object is made.
  cell.OpenTip();
  EXPECT_EQ(cell.Tip(), nullptr);
  EXPECT_FALSE(cell.Resting());
}

}  // namespace
