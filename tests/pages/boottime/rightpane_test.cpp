// The boot-time right pane over a ranking table, the stand-in boot time and
// a copy of the stand-in kernel with entries of its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/suite/kernel.h"
#include "module/system/regmsg.h"
#include "pages/boottime/panesystem.h"
#include "pages/boottime/rightpane.h"
#include "tests/boottime/boot_fixture.h"
#include "tests/common/entry_kernel.h"
#include "tests/ui/framework/framework_harness.h"
#include "ui/framework/skintable.h"

namespace {

// Only One and Two count as started and valid at first. Off can be switched on later to raise the
// count to 3, while Gone is invalid and stays out of it.
const char kEntries[] = R"(
[entry]
name = One
kind = 4

[entry]
name = Two
kind = 4

[entry]
name = Off
kind = 4
state = 0

[entry]
name = Gone
kind = 4
invalid = 1
)";

// Plain functions, because BootPaneSystem holds function pointers; the two versions below are what
// tells Windows 8.1 (6.3) from Windows 10 (10.0).
bool Yes() { return true; }
bool No() { return false; }
void Version63(DWORD* major, DWORD* minor) { *major = 6, *minor = 3; }
void Version100(DWORD* major, DWORD* minor) { *major = 10, *minor = 0; }

// Rank must run before Create, since the pane picks its images and texts from the ranking and the
// boot time while it is being created. The host is both the pane's parent and the window at which
// the ready message is awaited.
class RightPaneTest : public boot_test::BootFixture {
 protected:
  void SetUp() override {
    BootFixture::SetUp();
    BindKernel();
    ASSERT_TRUE(kernel.Open(kEntries));
    ASSERT_TRUE(host.Open(60, 60, 300, 560));
  }
  void TearDown() override {
    if (pane.IsWindow()) pane.DestroyWindow();
    if (host.IsWindow()) host.DestroyWindow();
    // Only the share switch test writes this file, but it would hide the share parts in later
    // tests if it stayed. Deleting a file that is not there merely fails.
    DeleteFileW((velox_test::BinFolder() + L"\\ent_Coravels.ini").c_str());
    kernel.Close();
    BootFixture::TearDown();
    g_pfnWbxPlugin = fw_test::StandInKernel();
  }
  // A boot of 1.5 s that beats `percent` of the ranked machines.
  void Rank(int percent) {
    // The two shares add up to 100: Rank(31) writes "4,69$$$4,31", and the pane then shows 31%.
    WriteRanking(L"4," + std::to_wstring(100 - percent) + L"$$$4," + std::to_wstring(percent));
    BindKernel().SetBootTime(1500);
  }
  void Create() {
    pane.SetService(kernel.service);
    RECT r = {0, 0, CWndBoottimeRight::kWidth, 540};
    ASSERT_TRUE(pane.Create(host, r));
  }
  bool Reached(UINT message, DWORD limitMs) { return fw_test::Reached(host, message, limitMs); }

  velox_test::EntryKernel kernel;
  fw_test::CTestHost host;
  CWndBoottimeRight pane;
};

TEST_F(RightPaneTest, ImagesFollowTheColourClassOfTheBeat) {
  // The percentages stand on both sides of each limit: 30 is still the low class, 31 and 59 are
  // the middle one, 60 is already the high one. Middle and high share their star marks and differ
  // in mascot, speech and digits.
  struct Case {
    int percent;
    UINT mascot, speech, digits, firstMark, secondMark;
  } cases[] = {{30, 33047, 34004, 33074, 33067, 33072},
               {31, 33108, 34003, 33073, 33052, 33071},
               {59, 33108, 34003, 33073, 33052, 33071},
               {60, 33046, 33049, 33068, 33052, 33071}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    // Each round writes another ranking, so results cached from the round before must go first.
    ResetBootCachesForTesting();
    Rank(c.percent);
    CWndBoottimeRight right;
    right.SetService(kernel.service);
    RECT r = {0, 0, CWndBoottimeRight::kWidth, 540};
    ASSERT_TRUE(right.Create(host, r));
    EXPECT_EQ(right.Mascot().Image(), GetSkin(c.mascot));
    EXPECT_EQ(right.Speech().Image(), GetSkin(c.speech));
    EXPECT_EQ(right.Figure().m_digits, GetSkin(c.digits));
    EXPECT_EQ(right.StarBar().m_firstMark, GetSkin(c.firstMark));
    EXPECT_EQ(right.StarBar().m_secondMark, GetSkin(c.secondMark));
    // The beat moves the split between the two kinds of mark, but the total stays at five.
    EXPECT_EQ(right.StarBar().m_firstCount + right.StarBar().m_secondCount, 5);
    EXPECT_EQ(right.BeatValue().Text(), std::to_wstring(c.percent) + L"%的电脑");
    if (c.percent == 31) {
      right.UpdateWindow();
      fw_test::Shot(right).Save(L"boottime_right_pane.png");
    }
    right.DestroyWindow();
  }
}

TEST_F(RightPaneTest, ProgramCountAfterTheServiceIsLoadedAndItsChanges) {
  Rank(50);
  Create();
  EXPECT_EQ(pane.LineLabel().Text(), L"启动程序：");
  EXPECT_EQ(pane.LineValue().Text(), L"2个") << "started and valid";
  ASSERT_TRUE(Reached(GetBootWndRightOkMsg(), 5000)) << "ready on the service's code 5";

  // This changes the service only; the pane keeps showing the old count until a notification makes
  // it count again.
  kernel.service->SetStartState(kernel.IndexOf(L"Off"), kStartStateEnabled);
  // The code is in the low word and a second value in the high word. SendMessage returns after the
  // pane has handled it, so the text can be read at once, and the answer is 1 even when the
  // message is ignored.
  EXPECT_EQ(SendMessageW(pane, GetZorbZorbNotifyMsg(), MAKEWPARAM(4, 0x1234), 0), 1);
  EXPECT_EQ(pane.LineValue().Text(), L"2个") << "code 4 with another high word changes nothing";
  EXPECT_EQ(SendMessageW(pane, GetZorbZorbNotifyMsg(), MAKEWPARAM(4, 0xFFFE), 0), 1);
  EXPECT_EQ(pane.LineValue().Text(), L"3个");
  // The value is placed from the label's right edge, so it must still stand 3 px away after its
  // text has changed.
  EXPECT_EQ(pane.LineValue().m_rect.left, pane.LineLabel().m_rect.right + 3);
  EXPECT_EQ(pane.LineValue().m_rect.top, 120);

  EXPECT_EQ(pane.Figure().m_rect.left, 19);
  EXPECT_EQ(pane.Figure().m_rect.top, 17);
  EXPECT_EQ(pane.Figure().Width(), 230);
  EXPECT_EQ(pane.Figure().Height(), 30);
  EXPECT_EQ(pane.Figure().m_bootTime, 1500u);
  EXPECT_EQ(pane.BeatValue().m_rect.left, pane.BeatLabel().m_rect.right + 3);
  // The button and the mascot are placed from the right and bottom edges, so their expected places
  // are written as distances from the pane's size.
  EXPECT_EQ(pane.ShareButton().m_rect.left, CWndBoottimeRight::kWidth - 230);
  EXPECT_EQ(pane.ShareButton().m_rect.top, 540 - 126);
  EXPECT_EQ(pane.Mascot().m_rect.right, CWndBoottimeRight::kWidth);
  EXPECT_EQ(pane.Mascot().m_rect.bottom, 540);
  EXPECT_TRUE(pane.ShareButton().IsVisible());
}

// The command lines the share tool's loader was handed.
std::vector<std::wstring>& Launches() {
  // The loader calls a bare function pointer with no context argument, so the calls are kept in a
  // static list. It outlives a test and has to be cleared before use.
  static std::vector<std::wstring> lines;
  return lines;
}
int __stdcall RecordLaunch(const wchar_t* version, const wchar_t* commandLine, int flag) {
  // Version, command line and flag are joined with bars into one string; a null pointer is
  // recorded as empty text.
  Launches().push_back(std::wstring(version ? version : L"") + L"|" + (commandLine ? commandLine : L"") + L"|" +
                       std::to_wstring(flag));
  return 1;
}

TEST_F(RightPaneTest, TheShareCommandStartsTheShareToolForThisPane) {
  Rank(70);
  Create();
  // A loader already bound: the command hands it the share's command line.
  struct Loader {
    ShareToolModule& m;
    explicit Loader(ShareToolModule& module) : m(module) {
      // The test program's own module handle makes the loader look bound without loading a
      // library. GetModuleHandleW adds no reference, so nothing has to be freed.
      m.module = GetModuleHandleW(nullptr);
      m.loadNotifyExe = &RecordLaunch;
    }
    // The pane outlives this guard and is destroyed in TearDown, so the borrowed handle and the
    // recording function are taken out of it here.
    ~Loader() { m.module = nullptr, m.loadNotifyExe = nullptr, m.getNotifyExeWnd = nullptr; }
  } loader(pane.ShareTool());
  Launches().clear();
  // The high word of WM_COMMAND is the notification code, where a button click is 0.
  SendMessageW(pane, WM_COMMAND, MAKEWPARAM(CWndBoottimeRight::kShareId, 1), 0);
  EXPECT_TRUE(Launches().empty()) << "not a click";
  SendMessageW(pane, WM_COMMAND, MAKEWPARAM(CWndBoottimeRight::kShareId, 0), 0);
  ASSERT_EQ(Launches().size(), 1u);
  const std::wstring& line = Launches()[0];
  // A find result of 0 means that the line starts with this text.
  EXPECT_EQ(line.find(L"2.3.2.1135|-Share:Ini:\""), 0u) << line;
  // The window handle is written as a decimal number, and the closing "|1" is the flag added by
  // RecordLaunch.
  const std::wstring tail = L" -Share:Handle:" + std::to_wstring(reinterpret_cast<uintptr_t>(HWND(pane))) + L"|1";
  // The sizes are unsigned, so a shorter line would make the subtraction below wrap around.
  ASSERT_GT(line.size(), tail.size());
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << "the pane's window owns the tool";
  EXPECT_NE(GetFileAttributesW(DataFile(L"share.ini").c_str()), INVALID_FILE_ATTRIBUTES) << "its ini written";
}

TEST_F(RightPaneTest, Windows81ShowsItsNameAndIsReadyAtOnce) {
  SetOs(6);
  BootPaneSystem system = {Yes, No, Yes, Version63};
  auto installed = OverrideHook(BootPaneSystemForTesting(), &system);
  Rank(70);
  // With no service there is nothing to count or to wait for: the line names the system instead,
  // and 200 ms is enough for the ready message.
  pane.SetService(nullptr);
  RECT r = {0, 0, CWndBoottimeRight::kWidth, 540};
  ASSERT_TRUE(pane.Create(host, r));
  EXPECT_EQ(pane.LineLabel().Text(), L"操作系统：");
  EXPECT_EQ(pane.LineValue().Text(), L"Windows 8.1");
  EXPECT_TRUE(Reached(GetBootWndRightOkMsg(), 200)) << "posted from creation, no service needed";
}

TEST_F(RightPaneTest, Windows10ShowsTheCount) {
  SetOs(6);
  // Compared with the Windows 8.1 test the first two answers are swapped and the version is 10.0,
  // which brings back the program count.
  BootPaneSystem system = {No, Yes, Yes, Version100};
  auto installed = OverrideHook(BootPaneSystemForTesting(), &system);
  Rank(70);
  Create();
  EXPECT_EQ(pane.LineLabel().Text(), L"启动程序：");
  EXPECT_EQ(pane.LineValue().Text(), L"2个");
}

TEST_F(RightPaneTest, ShareSwitchOffHidesMascotSpeechAndButton) {
  // The switch has to be on disk before the pane is created. Only the share parts disappear; the
  // star bar stays.
  velox_test::WriteFileBytes(velox_test::BinFolder() + L"\\ent_Coravels.ini", "[zj]\r\nshare=0\r\n");
  Rank(70);
  Create();
  EXPECT_FALSE(pane.ShareAllowed());
  EXPECT_FALSE(pane.Mascot().IsVisible());
  EXPECT_FALSE(pane.Speech().IsVisible());
  EXPECT_FALSE(pane.ShareButton().IsVisible());
  EXPECT_TRUE(pane.StarBar().IsVisible());
}

}  // namespace
