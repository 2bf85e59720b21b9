// The no-result pane over the boot-time program switch and the tray
// autostart, and the loading pane.
#include <windows.h>

#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>

#include "boottime/bootdata.h"
#include "boottime/noresult.h"
#include "engine/uihooks.h"
#include "module/suite/suite.h"
#include "tests/boottime/boot_fixture.h"
#include "tests/ui/framework/framework_harness.h"
#include "ui/framework/dialogs.h"
#include "ui/framework/fonts.h"
#include "ui/framework/skintable.h"

namespace {

using boot_test::BootFixture;
using boot_test::kRunKey;

// Globals, because the hooks take plain function pointers that cannot carry a fixture. SetUp
// clears the two counters but not g_answer, so a test that depends on the answer sets it first.
int g_reboots = 0;
int g_asked = 0;
int g_answer = IDNO;
int FakeReboot() { return ++g_reboots; }
int FakeBox(const wchar_t*, UINT type) {
  ++g_asked;
  // The low four bits of the type hold the button set; the mask leaves out the icon and
  // default-button flags.
  EXPECT_EQ(type & 0x0F, static_cast<UINT>(MB_YESNO));
  return g_answer;
}

class NoResultTest : public BootFixture {
 protected:
  // Held as a member, so that the replacement is in place before SetUp runs and lasts as long as
  // the fixture; a restart command then just counts.
  HookSlot<RebootFn>::Override m_reboot{RebootForTesting(), FakeReboot};
  void SetUp() override {
    BootFixture::SetUp();
    BindKernel();
    g_reboots = g_asked = 0;
    ASSERT_TRUE(host.Open(60, 60, 800, 520));
  }
  void TearDown() override {
    // The pane is a child of the host and goes first, while its parent still exists. The checks
    // are needed because a test may have destroyed the pane itself.
    if (pane.IsWindow()) pane.DestroyWindow();
    if (host.IsWindow()) host.DestroyWindow();
    BootFixture::TearDown();
    // The boot fixture unbinds the kernel; the other widgets' skins need it.
    g_pfnWbxPlugin = fw_test::StandInKernel();
  }
  HookSlot<EngineMessageBoxHandler>::Override m_box{EngineMessageBoxHook(), &FakeBox};
  void SetSwitches(bool helper, bool tray) {
    WriteModuleFile(L"wbxextrainfo.ini", std::string("[bramlet]\r\nltm=") + (helper ? "1" : "0") + "\r\n");
    if (tray) {
      boot_test::SetText(HKEY_LOCAL_MACHINE, kRunKey, L"RezuveRaditray", L"C:\\Suite\\VantalTray.exe /start");
    } else {
      // Off means the Run value is absent, so it has to be deleted: a loop over several cases
      // would otherwise inherit it from the one before.
      SHDeleteValueW(HKEY_LOCAL_MACHINE, kRunKey, L"RezuveRaditray");
    }
  }
  void Open(int cx = 760, int cy = 480) {
    RECT r = {10, 10, 10 + cx, 10 + cy};
    ASSERT_TRUE(pane.Create(host, r, nullptr));
    pane.UpdateWindow();
  }
  // Sent and not posted, so the command has been handled by the time the caller checks the pane or
  // the registry.
  LRESULT Command(UINT id) { return ::SendMessageW(pane.m_hWnd, WM_COMMAND, id, 0); }
  fw_test::CTestHost host;
  CWndBoottimeNoResult pane;
};

// The cause is a sum: 1 if the helper is off, 2 if the tray autostart is missing. With both off it
// is 3, and the text id is 34070 plus the cause. At 0 nothing is wrong, so the restart image takes
// the place of icon, text and button.
TEST_F(NoResultTest, CauseFollowsTheTwoSwitches) {
  struct Case {
    bool helper, tray;
    int cause;
    UINT text;  // 0: none
  };
  const Case cases[] = {{true, true, 0, 0}, {false, true, 1, 34071}, {true, false, 2, 34072}, {false, false, 3, 34073}};
  for (const Case& c : cases) {
    // The switches must be set before the pane is created, since the cause does not follow later
    // changes.
    SetSwitches(c.helper, c.tray);
    Open();
    EXPECT_EQ(pane.Cause(), c.cause);
    EXPECT_EQ(pane.CauseText().Text(), c.text ? LoadFrameworkString(c.text) : std::wstring()) << c.cause;
    EXPECT_EQ(pane.RestartNowImage().IsVisible(), c.cause == 0);
    EXPECT_TRUE(pane.IntroImage().IsVisible());
    EXPECT_EQ(pane.CauseIcon().IsVisible(), c.cause != 0);
    EXPECT_EQ(pane.CauseText().IsVisible(), c.cause != 0);
    EXPECT_EQ(pane.TurnOnButton().IsVisible(), c.cause != 0);
    EXPECT_FALSE(pane.TurnOffButton().IsVisible());
    EXPECT_FALSE(pane.RestartText().IsVisible());
    std::wstring shot = L"boottime_noresult_cause" + std::to_wstring(c.cause) + L".png";
    fw_test::Shot(pane).Save(shot.c_str());
    pane.DestroyWindow();
  }
}

TEST_F(NoResultTest, HelperOffSwitchesOnlyTheHelper) {
  SetSwitches(false, true);
  Open();
  Command(CWndBoottimeNoResult::kTurnOnId);
  EXPECT_TRUE(IsBootHelperEnabled());
  EXPECT_TRUE(IsTrayAutostartSet());
  EXPECT_TRUE(pane.TurnOffButton().IsVisible());
  EXPECT_FALSE(pane.TurnOnButton().IsVisible());
  EXPECT_TRUE(pane.RestartText().IsVisible());
  // Turning off takes back what the cause stands for. With cause 1 that is the helper alone, so
  // the tray autostart that was there before survives.
  Command(CWndBoottimeNoResult::kTurnOffId);
  EXPECT_FALSE(IsBootHelperEnabled());
  EXPECT_TRUE(IsTrayAutostartSet()) << "the tray was never the cause";
  EXPECT_TRUE(pane.TurnOnButton().IsVisible());
}

TEST_F(NoResultTest, BothOffSwitchBothOnThenBothOff) {
  SetSwitches(false, false);
  Open();
  Command(CWndBoottimeNoResult::kTurnOnId);
  EXPECT_TRUE(IsBootHelperEnabled());
  EXPECT_TRUE(IsTrayAutostartSet());
  EXPECT_TRUE(pane.TurnOffButton().IsVisible());
  EXPECT_TRUE(pane.RestartText().IsVisible());
  EXPECT_EQ(pane.Cause(), 3) << "the cause stays";
  fw_test::Shot(pane).Save(L"boottime_noresult_switched_on.png");
  // Because the cause is still 3 and not recomputed from the switches now on, turning off reaches
  // both of them again.
  Command(CWndBoottimeNoResult::kTurnOffId);
  EXPECT_FALSE(IsBootHelperEnabled());
  EXPECT_FALSE(IsTrayAutostartSet());
  EXPECT_FALSE(pane.TurnOffButton().IsVisible());
  EXPECT_TRUE(pane.TurnOnButton().IsVisible());
  EXPECT_FALSE(pane.RestartText().IsVisible());
}

TEST_F(NoResultTest, NarrowPaneCentresTheIntroAtANegativeLeft) {
  SetSwitches(false, true);
  Open(600, 480);
  CWbxBitmap* intro = pane.IntroImage().Image();
  ASSERT_NE(intro, nullptr);
  int W = intro->FrameWidth(), H = intro->Height();
  const RECT& r = pane.IntroImage().m_rect;
  // The left edge may be negative, and the division truncates towards zero: a width of 701 would
  // give -101 / 2 = -50.
  EXPECT_EQ(r.left, (600 - W) / 2);
  EXPECT_EQ(r.top, (480 - H) / 2);
  if (W > 600) {
    EXPECT_LT(r.left, 0);
  }
  // The lower row is placed relative to the intro image and not to the pane, so it moves along
  // when the image is wider than the pane.
  EXPECT_EQ(pane.CauseIcon().m_rect.left, r.left + 87);
  EXPECT_EQ(pane.CauseIcon().m_rect.top, r.top + H + 20);
  EXPECT_EQ(pane.CauseText().m_rect.top, r.top + H + 18) << "Windows 7: two pixels higher";
  // The button follows the text, so its place depends on the measured width: with t = 200 it
  // starts 109 + 200 + 25 = 334 pixels right of the intro's left edge. The font must be the one
  // the pane measures with.
  int t = MeasureTextExtent(pane.CauseText().Text().c_str(), -1, g_FontTable[4], nullptr);
  EXPECT_EQ(pane.TurnOnButton().m_rect.left, r.left + 109 + t + 25);
  // Both buttons share one position, which works because they are shown in turn.
  EXPECT_EQ(pane.TurnOnButton().m_rect.left, pane.TurnOffButton().m_rect.left);
}

TEST_F(NoResultTest, RestartLinkAsksFirst) {
  SetSwitches(false, true);
  Open();
  Command(CWndBoottimeNoResult::kTurnOnId);
  g_answer = IDNO;
  // The command returns 1 even when the user answers no: it was handled, although nothing was
  // restarted.
  EXPECT_EQ(Command(CWndBoottimeNoResult::kRestartId), 1);
  EXPECT_EQ(g_asked, 1);
  EXPECT_EQ(g_reboots, 0);
  g_answer = IDYES;
  Command(CWndBoottimeNoResult::kRestartId);
  EXPECT_EQ(g_asked, 2);
  EXPECT_EQ(g_reboots, 1);
  // The restart text's link sends the same command.
  EXPECT_NE(pane.RestartText().Text().find(L"button:2002"), std::wstring::npos);
}

TEST_F(NoResultTest, LoadingPaneCentresItsAnimationAndText) {
  CWndBootTimeLoading loading;
  RECT r = {10, 10, 610, 310};
  ASSERT_TRUE(loading.Create(host, r, nullptr));
  loading.UpdateWindow();
  EXPECT_EQ(loading.Text().Text(), L"数据加载中，请稍候");
  // The row is centred by a fixed width of 175 and not by its measured content: (600 - 175) / 2 =
  // 212.
  int x = (600 - 175) / 2;
  EXPECT_EQ(loading.Animation().m_rect.left, x);
  EXPECT_EQ(loading.Text().m_rect.left, x + loading.Animation().Width() + 10);
  EXPECT_TRUE(loading.Animation().IsVisible());
  fw_test::Shot(loading).Save(L"boottime_loading.png");
  // This pane is a local object that TearDown does not know, so its window is destroyed before the
  // object goes out of scope.
  loading.DestroyWindow();
}

}  // namespace
