// The start-style tip pop-ups in real windows: which content a frame holds,
// where it follows the frame, showing and hiding, destruction, and their
// screenshots.
#include "extras/styletip.h"

#include "tests/ui/framework/framework_harness.h"
#include "ui/framework/fonts.h"
#include "ui/framework/skintable.h"

namespace {

class StyleTip : public fw_test::SkinTablesTest {};

RECT WindowRect(HWND w) {
  RECT r = {};
  GetWindowRect(w, &r);
  return r;
}

TEST_F(StyleTip, FrameHoldsOnlyItsStyleAndCarriesItAlong) {
  struct Case {
    int style;
    bool desktop;
  } cases[] = {{kBootStyleDesktop, true}, {kBootStyleMetro, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    CWndBootStyleWrap frame;
    frame.m_style = c.style;
    ASSERT_TRUE(frame.CreatePopup(nullptr, 100, 80));
    EXPECT_EQ(c.desktop, frame.m_desktopTip != nullptr);
    EXPECT_EQ(!c.desktop, frame.m_metroTip != nullptr);
    HWND content = c.desktop ? frame.m_desktopTip->m_hWnd : frame.m_metroTip->m_hWnd;
    ASSERT_TRUE(IsWindow(content));
    EXPECT_EQ(frame.m_hWnd, GetWindow(content, GW_OWNER));
    EXPECT_TRUE(GetWindowLongW(frame.m_hWnd, GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_TRUE(IsWindowVisible(content));

    RECT fr = WindowRect(frame.m_hWnd);
    EXPECT_EQ(kStyleTipFrameWidth, fr.right - fr.left);
    EXPECT_EQ(kStyleTipFrameHeight, fr.bottom - fr.top);

    // Moves of the frame put the content 10 right and 20 down, 340 by 146.
    const POINT spots[] = {{100, 80}, {37, 211}, {0, 0}};
    for (POINT p : spots) {
      SetWindowPos(frame.m_hWnd, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      RECT cr = WindowRect(content);
      EXPECT_EQ(p.x + 10, cr.left);
      EXPECT_EQ(p.y + 20, cr.top);
      EXPECT_EQ(340, cr.right - cr.left);
      EXPECT_EQ(146, cr.bottom - cr.top);
    }

    frame.HideAll();
    EXPECT_FALSE(IsWindowVisible(frame.m_hWnd));
    EXPECT_FALSE(IsWindowVisible(content));
    frame.ShowWindow(SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(content));  // follows the frame's WM_SHOWWINDOW

    frame.DestroyWindow();
    EXPECT_FALSE(IsWindow(content));
    EXPECT_EQ(nullptr, frame.m_desktopTip);
    EXPECT_EQ(nullptr, frame.m_metroTip);
  }
}

// Children in place, texts from the module's table, the jump note above the
// picture where they overlap.
TEST_F(StyleTip, ContentLayoutAndTexts) {
  CWndBootStyleWrap desktop;
  desktop.m_style = kBootStyleDesktop;
  ASSERT_TRUE(desktop.CreatePopup(nullptr, 60, 60));
  CWndDesktopStyleTip& d = *desktop.m_desktopTip;
  EXPECT_EQ(L"\x81ea\x52a8\x8df3\x8f6c", d.m_jumpNote.Text());  // 自动跳转
  EXPECT_EQ(L"\x5f00\x673a", d.m_step1.Text());
  EXPECT_EQ(L"Windows\x684c\x9762", d.m_step3.Text());
  EXPECT_EQ(195, d.m_jumpNote.m_rect.left);
  EXPECT_EQ(25, d.m_jumpNote.m_rect.top);
  EXPECT_EQ(239, d.m_step3.m_rect.left);
  EXPECT_EQ(75, d.m_step3.m_rect.top);
  EXPECT_EQ(2, d.m_explanation.m_rect.left);
  EXPECT_EQ(110, d.m_explanation.m_rect.top);
  ASSERT_GT(d.m_picture.Width(), 0);
  EXPECT_EQ((340 - d.m_picture.Width()) / 2, d.m_picture.m_rect.left);
  EXPECT_EQ(2u, d.m_explanation.Lines().size());
  {
    fw_test::Shot shot(d.m_hWnd);
    EXPECT_EQ(RGB(0xEC, 0xF1, 0xFA), shot.At(339, 145));  // background 0xFAF1EC
    EXPECT_TRUE(shot.Save(L"style_tip_desktop.png"));
  }
  // Where the picture reaches the note, the note (created first) answers. The
  // fixture's picture is too small to reach it: a wide one is laid out.
  d.m_picture.SetImage(GetSkin(34010));
  d.m_picture.SetFrame(0);
  SendMessageW(d.m_hWnd, WM_SIZE, 0, MAKELPARAM(340, 146));
  RECT overlap = {};
  ASSERT_TRUE(IntersectRect(&overlap, &d.m_picture.m_rect, &d.m_jumpNote.m_rect)) << "the picture must reach the note";
  POINT inNote = {overlap.left + 1, overlap.top + 1};
  EXPECT_EQ(&d.m_jumpNote, d.HitTest(inNote));
  POINT besideNote = {d.m_jumpNote.m_rect.left - 5, d.m_jumpNote.m_rect.top + 1};
  EXPECT_EQ(&d.m_picture, d.HitTest(besideNote));

  CWndBootStyleWrap metro;
  metro.m_style = kBootStyleMetro;
  ASSERT_TRUE(metro.CreatePopup(nullptr, 60, 260));
  CWndMetroStyleTip& m = *metro.m_metroTip;
  EXPECT_EQ(L"Modern\x754c\x9762", m.m_step2.Text());
  EXPECT_EQ(95, m.m_step1.m_rect.left);
  EXPECT_EQ(192, m.m_step2.m_rect.left);
  EXPECT_EQ(2u, m.m_explanation.Lines().size());
  fw_test::Shot shot(m.m_hWnd);
  EXPECT_TRUE(shot.Save(L"style_tip_metro.png"));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new fw_test::FrameworkEnvironment);
  return RUN_ALL_TESTS();
}
