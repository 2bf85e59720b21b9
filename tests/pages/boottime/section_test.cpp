// The Windows 8 start-screen section of the boot-time panel: radios, labels
// and marks from the boot-to-desktop setting, the two choices with a write
// that works and one that fails, a real click, and one protection-service
// starter per build (over a fake service control manager).
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "boottime/svchelper.h"
#include "module/system/osinfo.h"
#include "pages/boottime/bootpanel.h"
#include "pages/boottime/win8row.h"
#include "tests/boottime/bootweave_fixture.h"

namespace {

using namespace bootweave;

// Panel 7 is the element Build creates the boot-time panel in. Its rect from 10,10 to 770,450
// gives the 760 by 440 that Build passes on.
const wchar_t kHostLayout[] =
    LR"XML(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" x="20" y="20" width="780" height="460" background="#FFFFFF" title="start-screen section">
  <panel id="7" rect="10,10,770,450"/>
</layout>
)XML";

// The setting as the panel sees it.
struct Setting {
  // BootPanelSystem takes plain function pointers, so the fake setting lives in statics. They keep
  // their values between tests, and SetUp sets them anew each time.
  static bool& Desktop() {
    static bool on = false;
    return on;
  }
  static bool& Fails() {
    static bool fails = false;
    return fails;
  }
  static int& Writes() {
    static int n = 0;
    return n;
  }
  static bool IsOn() { return Desktop(); }
  static bool Set(bool desktop) {
    // The attempt is counted before the failure check, so a refused write still shows in Writes
    // while the setting keeps its value.
    ++Writes();
    if (Fails()) return false;
    Desktop() = desktop;
    return true;
  }
  // Going through Set means that a reset is counted, and can fail, like any other write.
  static bool Reset() { return Set(false); }
};

// Counts the starters: refused here, each asks for the manager twice (to
// query the service, then to start it).
class FakeServiceControl : public IServiceControl {
 public:
  // An auto-reset event: each successful wait consumes the signal, so the next wait blocks until
  // another request comes.
  FakeServiceControl() : started(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~FakeServiceControl() { CloseHandle(started); }
  // Waits for the manager requests of `starters` starters in all.
  bool WaitStarters(LONG starters) {
    // Several requests can merge into one signal, so the counter decides and the event only wakes
    // the loop. Two starters need connects to reach 4. The 5 s limit applies to each wait, not to
    // the whole loop.
    while (connects < 2 * starters)
      if (WaitForSingleObject(started, 5000) != WAIT_OBJECT_0) return false;
    return true;
  }
  SC_HANDLE OpenManager(DWORD) override {
    // The count goes up before the signal, so a woken waiter sees the new value. It is interlocked
    // because starters may call from other threads.
    InterlockedIncrement(&connects);
    SetEvent(started);
    return nullptr;
  }
  SC_HANDLE OpenService(SC_HANDLE, const wchar_t*, DWORD) override { return nullptr; }
  BOOL QueryStatus(SC_HANDLE, SERVICE_STATUS*) override { return FALSE; }
  BOOL Start(SC_HANDLE) override { return FALSE; }
  BOOL ChangeStartType(SC_HANDLE, DWORD) override { return FALSE; }
  BOOL Control(SC_HANDLE, DWORD, SERVICE_STATUS*) override { return FALSE; }
  BOOL Close(SC_HANDLE) override { return TRUE; }
  volatile LONG connects = 0;
  HANDLE started;
};

// SetUp prepares a Windows 8.1 system that boots to the desktop, and Build creates the panel over
// it. Tests may change `system` or Setting before Build, because the hook holds the address of
// `system` and not a copy. TearDown waits for one starter per counted build before the fake goes
// away.
class SectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BOOTWEAVE_IN_SUITE();
    // HostWindow loads its layout by path, so the text has to be on disk first.
    velox_test::WriteUtf8(kSuite.ThemeFolder() + L"\\VeloxOpt\\TestSectionHost.xml", kHostLayout);
    host.reset(new HostWindow(kSuite.ThemeFolder() + L"\\VeloxOpt\\TestSectionHost.xml"));
    ASSERT_TRUE(host->root);
    ini = kSuite.Root() + L"\\SectionCoravels.ini";
    WritePrivateProfileStringW(L"bramlet", L"win8toastenabled", L"1", ini.c_str());
    // Two bytes are enough here: the files only need to be present under the suite's root.
    for (const wchar_t* name : {L"\\Sollenby.dll", L"\\Vantalbramlettoast.exe"})
      velox_test::WriteFileBytes(kSuite.Root() + name, "MZ");
    system.osClass = kOsWin8OrLater;
    system.windows10 = 0;
    system.windows81 = 1;
    system.coravelsIni = ini.c_str();
    system.bootTime = 31000;
    system.beatPercent = 70;
    system.isBootToDesktopOn = &Setting::IsOn;
    system.setBootToDesktop = &Setting::Set;
    system.resetBootToDesktop = &Setting::Reset;
    // Desktop is the chosen style at the start, so in most tests the modern radio is the one that
    // causes a switch.
    Setting::Desktop() = true;
    Setting::Fails() = false;
    Setting::Writes() = 0;
    logFolder = kSuite.Root() + L"\\SectionLog";
    velox_test::MakeFolders(logFolder);
    // The slot is given a pointer into `logFolder`, so that string must not change or go away
    // while the slot is in use.
    ServiceLogFolderForTesting().Publish(logFolder.c_str());
  }
  void TearDown() override {
    // The panel lives inside an element of the host's window, so it goes first.
    panel.reset();
    host.reset();
    // The starters go before the fake they call.
    EXPECT_TRUE(scm.WaitStarters(builds));
    DeleteFileW(ini.c_str());
    DeleteFileW((kSuite.Root() + L"\\Sollenby.dll").c_str());
    DeleteFileW((kSuite.Root() + L"\\Vantalbramlettoast.exe").c_str());
    DrainMessages();
  }
  void Build() {
    // The new panel is constructed before reset deletes an earlier one, so a test can build
    // several times in a row.
    panel.reset(new CBootTimePanel);
    RECT r = {0, 0, 760, 440};
    ASSERT_TRUE(panel->Create(host->Find(7), &r));
    // Counted only once Create has succeeded, so that TearDown does not wait for a starter that
    // was never launched.
    ++builds;
    ASSERT_TRUE(panel->SectionOn());
  }
  CComPtr<IWeaveElement> Find(WORD id) { return FindWeaveDescendant(CComPtr<IWeaveElement>(panel->Root()), id); }
  SHORT Check(WORD id) {
    CComPtr<IWeaveTabElement> radio;
    Find(id)->QueryInterface(IID_IWeaveTabElement, reinterpret_cast<void**>(&radio));
    // The -1 stays when the element has no radio interface, so a wrong element is not mistaken for
    // an unticked radio.
    SHORT s = -1;
    if (radio) radio->GetCheck(&s);
    return s;
  }
  void SetRadio(WORD id, SHORT state) {
    CComPtr<IWeaveTabElement> radio;
    Find(id)->QueryInterface(IID_IWeaveTabElement, reinterpret_cast<void**>(&radio));
    radio->SetCheck(state);
  }
  // What the engine does on a click: the radio ticks itself, then the panel
  // hears the click.
  void Choose(WORD id) {
    SetRadio(id, 1);
    panel->OnWeaveMessage(WM_COMMAND, id, 0, nullptr);
  }

  std::wstring ini, logFolder;
  // How many starters TearDown has to wait for; each successful Build adds one.
  LONG builds = 0;
  BootPanelSystem system;
  // Members are destroyed in reverse order, so the hook is put back while `system`, declared
  // before it, still exists.
  HookSlot<const BootPanelSystem*>::Override systemSlot{BootPanelSystemForTesting(), &system};
  FakeServiceControl scm;
  // After `scm` and `logFolder`: put back while both still exist.
  HookSlot<IServiceControl*>::Override scmSlot{ServiceControlForTesting(), &scm};
  HookSlot<const wchar_t*>::Override logSlot{ServiceLogFolderForTesting(), nullptr};
  std::unique_ptr<HostWindow> host;
  std::unique_ptr<CBootTimePanel> panel;
};

TEST_F(SectionTest, RadiosLabelsAndMarksFollowTheSetting) {
  // The two cases flip the setting and the Windows version together, so each title and label is
  // checked along with the opposite radio and mark.
  struct Case {
    bool desktop;
    int windows81;
    const wchar_t* title;
    const wchar_t* modernLabel;
  } cases[] = {
      {true, 1, L"我的 Windows 8.1 开始屏：", L"开机进入\"开始\"屏幕"},
      {false, 0, L"我的 Windows 8 开始屏：", L"开机进入 Windows 8 \"开始\"屏幕"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desktop);
    Setting::Desktop() = c.desktop;
    system.windows81 = c.windows81;
    Build();
    EXPECT_TRUE(Visible(Find(CBootTimePanel::kSectionId)));
    EXPECT_EQ(TextOf(Find(CBootTimePanel::kSectionTitleId)), c.title);
    EXPECT_EQ(TextOf(Find(CBootTimePanel::kModernLabelId)), c.modernLabel);
    EXPECT_EQ(TextOf(Find(CBootTimePanel::kDesktopLabelId)), L"开机进入桌面");
    EXPECT_EQ(Check(CBootTimePanel::kDesktopRadioId), c.desktop ? 1 : 0);
    EXPECT_EQ(Check(CBootTimePanel::kModernRadioId), c.desktop ? 0 : 1);
    EXPECT_EQ(Visible(Find(CBootTimePanel::kDesktopMarkId)), c.desktop);
    EXPECT_EQ(Visible(Find(CBootTimePanel::kModernMarkId)), !c.desktop);
    EXPECT_EQ(TextOf(Find(CBootTimePanel::kModernMarkTextId)), L"当前方式");
    EXPECT_EQ(TextOf(Find(CBootTimePanel::kDesktopMarkTextId)), L"当前方式");
    // Each mark stands 20 px right of its label, its width kept.
    for (WORD label : {CBootTimePanel::kModernLabelId, CBootTimePanel::kDesktopLabelId}) {
      WORD mark =
          label == CBootTimePanel::kModernLabelId ? CBootTimePanel::kModernMarkId : CBootTimePanel::kDesktopMarkId;
      RECT l = RectOf(Find(label)), m = RectOf(Find(mark));
      EXPECT_EQ(m.left, l.right + 20);
      // While it reads as the current style, a mark keeps its width of 80.
      EXPECT_EQ(m.right - m.left, 80);
    }
    ASSERT_TRUE(panel->StartScreenRow(3001));
    ASSERT_TRUE(panel->StartScreenRow(3000));
    EXPECT_EQ(panel->StartScreenRow(3001)->Style(), 3001);
    EXPECT_EQ(panel->StartScreenRow(3000)->Style(), 3000);
    // Building the section only reads the setting; a write at this point would change the user's
    // choice without a click.
    EXPECT_EQ(Setting::Writes(), 0);
  }
}

TEST_F(SectionTest, ChoosingTheOtherStyleSwitchesAndShowsTheRebootTip) {
  Build();
  // A click on the radio already chosen changes nothing.
  Choose(CBootTimePanel::kDesktopRadioId);
  EXPECT_EQ(Setting::Writes(), 0);
  EXPECT_EQ(Check(CBootTimePanel::kModernRadioId), 0);
  EXPECT_TRUE(Visible(Find(CBootTimePanel::kDesktopMarkId)));

  Choose(CBootTimePanel::kModernRadioId);
  // One click makes one write: unticking the other radio must not count as a second choice.
  EXPECT_EQ(Setting::Writes(), 1);
  EXPECT_FALSE(Setting::Desktop());
  EXPECT_EQ(Check(CBootTimePanel::kDesktopRadioId), 0);
  EXPECT_EQ(Check(CBootTimePanel::kModernRadioId), 1);
  EXPECT_FALSE(Visible(Find(CBootTimePanel::kDesktopMarkId)));
  ASSERT_TRUE(Visible(Find(CBootTimePanel::kModernMarkId)));
  EXPECT_EQ(TextOf(Find(CBootTimePanel::kModernMarkTextId)), L"重启电脑后生效");
  RECT text = RectOf(Find(CBootTimePanel::kModernMarkTextId)), mark = RectOf(Find(CBootTimePanel::kModernMarkId));
  // The reboot tip is longer than the usual text, so the mark is resized to the text's width plus
  // 23 px.
  EXPECT_EQ(mark.right - mark.left, text.right - text.left + 23);

  // And back to the desktop.
  Choose(CBootTimePanel::kDesktopRadioId);
  EXPECT_EQ(Setting::Writes(), 2);
  EXPECT_TRUE(Setting::Desktop());
  EXPECT_EQ(Check(CBootTimePanel::kModernRadioId), 0);
  EXPECT_FALSE(Visible(Find(CBootTimePanel::kModernMarkId)));
  // Returning to the first style still shows the reboot tip, because any switch made in this panel
  // brings it up, even one that restores the earlier setting.
  EXPECT_EQ(TextOf(Find(CBootTimePanel::kDesktopMarkTextId)), L"重启电脑后生效");
}

TEST_F(SectionTest, AFailedWriteShowsTheSettingAsItStands) {
  Build();
  // Set after Build, so that only the write caused by the click fails.
  Setting::Fails() = true;
  Choose(CBootTimePanel::kModernRadioId);
  EXPECT_EQ(Setting::Writes(), 1);
  // The desktop is still chosen: its radio is ticked again, the marks stay.
  EXPECT_EQ(Check(CBootTimePanel::kDesktopRadioId), 1);
  EXPECT_EQ(Check(CBootTimePanel::kModernRadioId), 0);
  EXPECT_TRUE(Visible(Find(CBootTimePanel::kDesktopMarkId)));
  EXPECT_FALSE(Visible(Find(CBootTimePanel::kModernMarkId)));
  EXPECT_EQ(TextOf(Find(CBootTimePanel::kDesktopMarkTextId)), L"当前方式");
}

TEST_F(SectionTest, ARealClickOnTheRadioSwitches) {
  Build();
  ShowWindow(host->hwnd, SW_SHOWNOACTIVATE);
  // Choose is not used here: the engine itself has to tick the radio and send the command. The
  // point lies 8 px in from the radio's top left corner.
  ClickAt(ScreenPointIn(panel->Root(), host->hwnd, CBootTimePanel::kModernRadioId, 8, 8));
  // The click arrives through the message queue, so nothing changes until messages are pumped.
  EXPECT_TRUE(PumpUntil([] { return Setting::Writes() == 1; }, 3000));
  EXPECT_FALSE(Setting::Desktop());
  EXPECT_EQ(Check(CBootTimePanel::kDesktopRadioId), 0);
  RECT shot = {};
  GetWindowRect(host->hwnd, &shot);
  SaveWindowsPng(shot, {host->hwnd}, L"bootpanel_section.png");
}

TEST_F(SectionTest, EachBuildStartsOneProtectionServiceStarter) {
  // Each test gets a new fixture and with it a new fake, so the count starts at zero.
  ASSERT_EQ(scm.connects, 0);
  Build();
  ASSERT_TRUE(scm.WaitStarters(1));
  panel.reset();
  Build();
  ASSERT_TRUE(scm.WaitStarters(2));
  // WaitStarters is content with at least the wanted number, so the exact count is checked as
  // well: 2 builds x 2 requests = 4.
  EXPECT_EQ(scm.connects, 4);
}

}  // namespace
