// The recommendation tip against the stand-in UI engine with our own layout
// in a fresh fixture suite: placement, texts by kind, the timer steps driven
// one tick at a time, declining, and the action button clicked for real with
// and without the stand-in installer.
#include "extras/vantalsetip.h"

#include <gdiplus.h>
#include <gtest/gtest.h>
#include <shlwapi.h>
#include <windows.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "boottime/bootenv.h"
#include "extras/site.h"
#include "extras/tipsettings.h"
#include "module/suite/suite.h"
#include "sandbox/weaves/weaves_test.h"
#include "tests/common/suite_layout.h"
#include "tests/common/weave_suite.h"
#include "tests/ui/framework/framework_harness.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace {

// Builds the tip inside a real host window and moves its animation on by calling OnTimer directly,
// then reads rectangles, alpha values, flags and registry values to see what each step did. One
// suite folder with one bound engine serves the whole process, while each fixture case gets its
// own host window. The declined and clicked flags, the tip's registry key and the installer files
// are shared state, so SetUp resets them. Tips are locals of the test bodies and go before the
// host window they were built in.
const wchar_t kTipKey[] = L"SOFTWARE\\RezuveRadi\\Wrenbox\\pt";
const int64_t kNow = 1700000000;
int64_t FixedClock() { return kNow; }
using velox_test::EngineFn;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened yields an empty
// string, not an error.
std::string ReadSource(const char* name) {
  std::ifstream in(std::string(VELOX_TIP_LAYOUT_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const char kTheme[] = R"XML(<theme>
  <font name="prompt_se_button" face="Microsoft YaHei" size="9" color="#FFFFFF"/>
</theme>)XML";

// The panel fills the whole 600 by 320 layout. HostWindow::Panel finds it by the id 2213, so the
// two must change together.
const char kHost[] = R"XML(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" x="60" y="60" width="600" height="320" background="#FFFFFF" title="result panel">
  <panel id="2213" rect="0,0,600,320" background="#EAF2FB"/>
</layout>)XML";

// A suite with the engine, our layout, and the installer under "modules".
struct Suite {
  // These strings must stay unchanged once the constructor is done, because the environment keeps
  // a pointer into one of them.
  std::wstring root, theme, wrenbox, modules;
  BootEnvironment env;
  int initResult = 0;
  Suite() {
    root = velox_test::NewWeaveSuiteFolder(L"velox-setip", &theme);
    wrenbox = root + L"\\WrenBox";
    modules = root + L"\\modules";
    velox_test::MakeFolders(wrenbox);
    velox_test::MakeFolders(modules);
    // The theme files must be on disk before the loader is started and the theme loaded further
    // down.
    velox_test::WriteFileBytes(theme + L"\\theme_veloxopt2.xml", kTheme);
    velox_test::WriteFileBytes(theme + L"\\VeloxOpt\\VeloxOpt_theme.ui", velox_test::OneEntryZip("none.txt", "x"));
    velox_test::WriteFileBytes(theme + L"\\VeloxOpt\\ptVantalsetip.xml", ReadSource("ptVantalsetip.xml"));
    velox_test::WriteFileBytes(theme + L"\\VeloxOpt\\Host.xml", kHost);
    env.moduleFolder = wrenbox.c_str();
    BootEnvironmentForTesting().Publish(&env);  // the suite lives as long as the process
    // Kept as a value because a fatal assertion cannot be used in a constructor; the fixture's
    // SetUp checks it for 1 before every case. The theme is loaded only once the engine is bound.
    initResult = velox_test::InitSharedLoaderAt(root);
    if (initResult) LoadWeaveTheme(GetSharedWeaveLoader().application, GetSharedWeaveLoader().GetThemeFolder());
  }
  std::wstring InstallerLog() const { return modules + L"\\VantalInst.log"; }
};

// Built on first use and never deleted, so the environment published by the constructor stays
// valid until the process ends.
Suite& S() {
  static Suite* suite = new Suite;
  return *suite;
}

::testing::Environment* const g_cleanUp =
    ::testing::AddGlobalTestEnvironment(new velox_test::RemoveTreeWhenCasesEnd([] { return S().root; }));

using velox_test::AlphaOf;
using velox_test::RectOf;
using velox_test::Visible;
std::wstring TextOf(IWeaveElement* e) { return velox_test::ControlTextOf(e); }

struct HostWindow : velox_test::WeaveHostWindow {
  HostWindow() : WeaveHostWindow(S().theme, L"VeloxOpt\\Host.xml") {}
  CComPtr<IWeaveElement> Panel() const { return Find(2213); }
};

class VantalseTip : public ::testing::Test {
 protected:
  HookSlot<TipClockFn>::Override m_clock{TipClockForTesting(), FixedClock};
  // A failure of the shared suite shows up here in each case, before anything touches the engine.
  // The installer and its log are deleted because an earlier case may have left them, and their
  // presence changes what the action button does.
  void SetUp() override {
    ASSERT_EQ(1, S().initResult) << "the fixture suite's engine did not bind";
    ResetVantalseTipFlagsForTesting();
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, kTipKey);
    DeleteFileW((S().modules + L"\\VantalInst.exe").c_str());
    DeleteFileW(S().InstallerLog().c_str());
    m_host.reset(new HostWindow);
    ASSERT_TRUE(m_host->root);
  }
  void TearDown() override { SHDeleteKeyW(HKEY_LOCAL_MACHINE, kTipKey); }
  // Built in the host's panel, centred over `target`.
  CComPtr<IWeaveElement> Build(CVantalseTip& tip, int kind, const RECT* target) {
    // The kind and the suite folder are set before Create, which picks texts by kind. A null
    // result means Create refused.
    tip.m_kind = kind;
    tip.suiteFolder = S().root.c_str();
    CComPtr<IWeaveElement> root;
    if (!tip.Create(m_host->Panel(), target, &root)) return nullptr;
    return root;
  }
  // Calls the handler without waiting for the timer, so the number of steps is exact as long as no
  // messages are pumped in between.
  static void Tick(CVantalseTip& tip, UINT_PTR id, int times) {
    for (int i = 0; i < times; ++i) tip.OnTimer(id);
  }
  // Fade-in and unfolding to the end.
  static void Enter(CVantalseTip& tip) {
    // Nine ticks bring the alpha to 255 and the tenth switches to unfolding. The cap of 100 keeps
    // a timer that never stops from hanging the test; this card needs 20 ticks.
    Tick(tip, kTipFadeInTimer, 10);
    for (int i = 0; i < 100 && tip.IsTimerRunning(kTipUnfoldTimer); ++i) tip.OnTimer(kTipUnfoldTimer);
  }
  // A fixture member, so it outlives the tips declared in the test bodies.
  std::unique_ptr<HostWindow> m_host;
};

// Half the spare width is cut toward zero on both sides: a 301 card over 100..500 gives 99 / 2 =
// 49 and a left of 149, while a 421 card gives -21 / 2 = -10 and a left of 90, where rounding down
// would give 89. The top lies 8 below the target's top, 40 + 8 = 48.
TEST(VantalseTipPlacement, CentredOverTheTargetCutTowardZero) {
  struct Case {
    LONG width, targetLeft, targetRight, left;
  } cases[] = {{300, 100, 500, 150}, {301, 100, 500, 149}, {400, 100, 500, 100},
               {420, 100, 500, 90},  {421, 100, 500, 90},  {300, 0, 301, 0}};
  for (const Case& c : cases) {
    RECT card = {0, 0, c.width, 150};
    RECT target = {c.targetLeft, 40, c.targetRight, 300};
    RECT r = PlaceVantalseTip(card, target);
    EXPECT_EQ(c.left, r.left) << c.width;
    EXPECT_EQ(c.left + c.width, r.right) << c.width;
    EXPECT_EQ(48, r.top);
    EXPECT_EQ(198, r.bottom);
  }
}

TEST_F(VantalseTip, BuildsPlacedAndFoldedWithTheTextsOfItsKind) {
  CVantalseTip none;
  CComPtr<IWeaveElement> out;
  // Without a parent, or without a place for the result, Create returns 0.
  EXPECT_EQ(0, none.Create(nullptr, nullptr, &out));
  EXPECT_EQ(0, none.Create(m_host->Panel(), nullptr, nullptr));

  struct Case {
    int kind;
    const wchar_t* offer;
    const wchar_t* action;
    const wchar_t* noticeTitle;
  } cases[] = {
      {kVantalseTipBrowser, L"安全浏览器，上网更快更安心", L"立即安装", L"正在为您安装安全浏览器"},
      {kVantalseTipInputMethod, L"换个轻快的输入法，开机更快", L"\x7acb\x5373\x4f53\x9a8c", L"正在为您安装输入法"},
  };
  const RECT target = {100, 60, 500, 300};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    CVantalseTip tip;
    CComPtr<IWeaveElement> root = Build(tip, c.kind, &target);
    ASSERT_TRUE(root);
    RECT r = RectOf(root);
    // The card is 300 wide and the target 400, so the left is 100 + 50 = 150; the top is 60 + 8.
    EXPECT_EQ(150, r.left);
    EXPECT_EQ(68, r.top);
    EXPECT_EQ(300, r.right - r.left);
    EXPECT_TRUE(Visible(root));
    // Transparent but visible: the entrance works by raising the alpha, not by showing the
    // element.
    EXPECT_EQ(0, AlphaOf(tip.m_fade));
    EXPECT_TRUE(Visible(tip.m_fade));
    // Top and bottom are both 1, so the band starts with no height and unfolding only has to move
    // the bottom.
    RECT band = RectOf(tip.m_offer);
    EXPECT_EQ(1, band.top);
    EXPECT_EQ(1, band.bottom);
    for (IWeaveElement* e : {tip.m_offer.p, tip.m_offerText1.p, tip.m_offerText2.p, tip.m_action.p, tip.m_decline.p})
      EXPECT_TRUE(Visible(e));
    EXPECT_FALSE(Visible(tip.m_notice));
    EXPECT_EQ(c.offer, TextOf(tip.m_offerText1));
    EXPECT_EQ(c.action, TextOf(tip.m_action));
    EXPECT_EQ(c.noticeTitle, TextOf(tip.m_noticeTitle));
    EXPECT_TRUE(tip.m_hWnd && IsWindow(tip.m_hWnd));
    EXPECT_FALSE(IsWindowVisible(tip.m_hWnd));
    EXPECT_TRUE(tip.IsTimerRunning(kTipFadeInTimer));
    auto sinks = EngineFn<PFN_SandboxWeaveSinkCount>("SandboxWeaveSinkCount");
    ASSERT_TRUE(sinks);
    // One sink for each button. None would leave it dead, and a second would mean it had been
    // registered twice.
    EXPECT_EQ(1, sinks(root, kTipActionId));
    EXPECT_EQ(1, sinks(root, kTipDeclineId));
  }
}

TEST_F(VantalseTip, EntranceFadesInTenTicksThenUnfolds) {
  for (int kind : {kVantalseTipBrowser, kVantalseTipInputMethod}) {
    SCOPED_TRACE(kind);
    // Removes a count left by the previous kind, so that the check at the end sees only this tip's
    // own.
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, kTipKey);
    CVantalseTip tip;
    ASSERT_TRUE(Build(tip, kind, nullptr));
    // Each tick adds 30, so eight make 240; the ninth would reach 270 and is held at 255.
    Tick(tip, kTipFadeInTimer, 8);
    EXPECT_EQ(240, AlphaOf(tip.m_fade));
    tip.OnTimer(kTipFadeInTimer);
    EXPECT_EQ(255, AlphaOf(tip.m_fade));
    EXPECT_TRUE(tip.IsTimerRunning(kTipFadeInTimer)) << "the switch comes on the next tick";
    EXPECT_FALSE(tip.IsTimerRunning(kTipUnfoldTimer));
    tip.OnTimer(kTipFadeInTimer);
    EXPECT_FALSE(tip.IsTimerRunning(kTipFadeInTimer));
    EXPECT_TRUE(tip.IsTimerRunning(kTipUnfoldTimer));

    // 8 px a tick from 1 to the card's bottom (150): 19 moves, then the stop.
    for (int i = 1; i <= 19; ++i) {
      tip.OnTimer(kTipUnfoldTimer);
      // After 18 ticks the bottom is at 1 + 144 = 145. The nineteenth would give 153 and is held
      // at the card's 150.
      ASSERT_EQ(i < 19 ? 1 + 8 * i : 150, RectOf(tip.m_offer).bottom) << i;
    }
    EXPECT_TRUE(tip.IsTimerRunning(kTipUnfoldTimer));
    // The twentieth tick finds nothing left to unfold and only stops the timer.
    tip.OnTimer(kTipUnfoldTimer);
    EXPECT_FALSE(tip.IsTimerRunning(kTipUnfoldTimer));
    DWORD type = 0, count = 0, size = sizeof(count);
    // Read after the unfolding has ended, when the input-method tip must have counted itself once
    // and the browser tip must have left no counter.
    LONG rc = SHGetValueW(HKEY_LOCAL_MACHINE, kTipKey, L"imesc", &type, &count, &size);
    if (kind == kVantalseTipInputMethod) {
      ASSERT_EQ(ERROR_SUCCESS, rc) << "the input-method tip counts itself shown";
      EXPECT_EQ(1u, count);
    } else {
      EXPECT_NE(ERROR_SUCCESS, rc);
    }

    // Shown again: transparent and folded at the very top.
    tip.SlideIn();
    EXPECT_EQ(0, AlphaOf(tip.m_fade));
    EXPECT_EQ(0, RectOf(tip.m_offer).bottom);
    EXPECT_TRUE(tip.IsTimerRunning(kTipFadeInTimer));
  }
}

TEST_F(VantalseTip, DecliningRecordsOnlyItsOwnChoice) {
  struct Case {
    int kind;
    const wchar_t* value;
    const wchar_t* other;
    // Points at the global flag this kind must set, so one loop body can check both kinds.
    int32_t* flag;
  } cases[] = {{kVantalseTipInputMethod, L"ime", L"se", &ImeTipDeclined},
               {kVantalseTipBrowser, L"se", L"ime", &SeTipDeclined}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ResetVantalseTipFlagsForTesting();
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, kTipKey);
    CVantalseTip tip;
    CComPtr<IWeaveElement> root = Build(tip, c.kind, nullptr);
    ASSERT_TRUE(root);
    ShowWeaveElement(root, TRUE);
    auto click = EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick");
    ASSERT_TRUE(click);
    Enter(tip);
    EXPECT_TRUE(click(root, kTipDeclineId));
    EXPECT_EQ(1, *c.flag);
    // With the tip's own flag known to be 1, a sum of 1 proves the other one is 0.
    EXPECT_EQ(1, ImeTipDeclined + SeTipDeclined) << "only its own flag";
    EXPECT_EQ(0, ImeTipInstallClicked + SeTipInstallClicked);
    DWORD type = 0, value = 0, size = sizeof(value);
    ASSERT_EQ(ERROR_SUCCESS, SHGetValueW(HKEY_LOCAL_MACHINE, kTipKey, c.value, &type, &value, &size));
    EXPECT_EQ(DWORD(REG_DWORD), type);
    EXPECT_EQ(DWORD(kNow), value);
    EXPECT_NE(ERROR_SUCCESS, SHGetValueW(HKEY_LOCAL_MACHINE, kTipKey, c.other, &type, &value, &size));
    // Declining hides the root directly, with no fade-out ticks in between.
    EXPECT_FALSE(Visible(root)) << "the card goes at once";
    // Closes the loop: the value written by the click is one that the throttle's reader accepts.
    EXPECT_TRUE(IsTipChoiceRecent(c.value));
  }
}

// Repaints now and hands out what the repaint queued.
void Paint(HWND w) {
  // RDW_UPDATENOW has the painting done before the call returns, so only messages it posted are
  // left for the loop.
  RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  // Sends out batched drawing calls, so that a screenshot taken next shows them.
  GdiFlush();
}

// A real click: the pointer over the element's centre, down, up, and the
// engine's event handled.
bool RealClick(HWND host, IWeaveElement* scope, WORD id, const std::function<bool()>& handled) {
  auto rectOf = EngineFn<PFN_SandboxWeaveElementRect>("SandboxWeaveElementRect");
  RECT r = {};
  if (!rectOf || !rectOf(scope, id, &r)) return false;
  // The pointer has to be in place first, since button input goes to whatever lies under it.
  if (!fw_test::MovePointer(fw_test::ToScreen(host, fw_test::CentreOf(r)))) return false;
  fw_test::SendButton(true);
  fw_test::SendButton(false);
  // Input arrives through the message queue, so the click has no effect until messages are pumped.
  // The caller's condition says when it has been handled.
  return fw_test::PumpUntil(handled);
}

// Waits for the installer's journal through change notices on its folder
// (the browser installer's by default).
bool WaitForInstallerLog(std::wstring& text, const std::wstring& folder = S().modules) {
  // The watch is opened before the first read. A write that falls between the read and the wait
  // then still signals, and is not missed.
  HANDLE change =
      FindFirstChangeNotificationW(folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE);
  if (change == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  for (int turns = 0; turns < 50 && !found; ++turns) {
    std::ifstream in((folder + L"\\VantalInst.log").c_str(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The log is read as UTF-16, and a trailing half character is dropped: 5 bytes give 2
    // characters.
    text.assign(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    // The line feed ends the installer's line, so text without one is a log still being written
    // and is read again.
    found = !text.empty() && text.back() == L'\n';
    // Waits up to 10 seconds for a change, then arms the watch again; without that the next wait
    // would not see a new change. A timeout or a failed re-arm ends the search with false.
    if (!found && (WaitForSingleObject(change, 10000) != WAIT_OBJECT_0 || !FindNextChangeNotification(change))) break;
  }
  FindCloseChangeNotification(change);
  return found;
}

TEST_F(VantalseTip, ActionButtonClickedForReal) {
  struct Case {
    const char* what;
    // The row without the installer has to run first, because the copy made for the other row
    // stays in the folder until the next SetUp.
    bool installer;
  } cases[] = {{"no installer", false}, {"with the installer", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetVantalseTipFlagsForTesting();
    DeleteFileW(S().InstallerLog().c_str());
    if (c.installer) {
      // FALSE lets the copy replace an existing file.
      ASSERT_TRUE(CopyFileW((velox_test::BinFolder() + L"\\VantalInst.exe").c_str(),
                            (S().modules + L"\\VantalInst.exe").c_str(), FALSE));
    }
    CVantalseTip tip;
    CComPtr<IWeaveElement> root = Build(tip, kVantalseTipBrowser, nullptr);
    ASSERT_TRUE(root);
    Enter(tip);
    Paint(m_host->hwnd);
    if (c.installer) {
      EXPECT_TRUE(fw_test::SaveScreenOf(m_host->hwnd, L"vantalse_tip_offer.png"));
    }

    // Success means the browser flag was set by the engine's own event, not by a direct call to
    // the handler.
    ASSERT_TRUE(RealClick(m_host->hwnd, root, kTipActionId, [] { return SeTipInstallClicked == 1; }));
    EXPECT_EQ(0, ImeTipInstallClicked);
    EXPECT_TRUE(GetWeaveElementStyle(tip.m_action) & kWeaveStyleDisabled);
    EXPECT_TRUE(Visible(tip.m_notice));
    // Starting the installer may pump messages, so on a busy machine real
    // ticks of the swap can come before the ones the test gives.
    const bool untouched = tip.IsTimerRunning(kTipSwapTimer) && AlphaOf(tip.m_notice) == 0;
    EXPECT_TRUE(tip.IsTimerRunning(kTipSwapTimer) || tip.IsTimerRunning(kTipPauseTimer));

    // Offer out, notice in: 11 steps of 25, then the pause.
    if (untouched) {
      // Ten steps of 25 reach 250, and the eleventh is held at 255 for the notice and at 0 for the
      // offer.
      Tick(tip, kTipSwapTimer, 11);
    } else {
      // Some steps may already have been taken by real ticks, so this gives only what is missing
      // and stops at full alpha.
      for (int i = 0; i < 11 && AlphaOf(tip.m_notice) < 255; ++i) tip.OnTimer(kTipSwapTimer);
    }
    EXPECT_EQ(0, AlphaOf(tip.m_offer));
    EXPECT_EQ(255, AlphaOf(tip.m_notice));
    if (untouched) {
      EXPECT_TRUE(tip.IsTimerRunning(kTipSwapTimer));
    }
    // One more tick hands over to the pause, unless a real tick has already done so.
    if (tip.IsTimerRunning(kTipSwapTimer)) tip.OnTimer(kTipSwapTimer);
    EXPECT_TRUE(tip.IsTimerRunning(kTipPauseTimer));
    Paint(m_host->hwnd);
    if (c.installer) {
      EXPECT_TRUE(fw_test::SaveScreenOf(m_host->hwnd, L"vantalse_tip_notice.png"));
    }
    // A click on the disabled button starts nothing again.
    tip.OnWeaveMessage(WM_COMMAND, kTipActionId, 0, nullptr);
    EXPECT_FALSE(tip.IsTimerRunning(kTipSwapTimer));

    // A single tick ends the pause and starts folding.
    tip.OnTimer(kTipPauseTimer);
    EXPECT_TRUE(tip.IsTimerRunning(kTipFoldTimer));
    for (int i = 0; i < 100 && tip.IsTimerRunning(kTipFoldTimer); ++i) tip.OnTimer(kTipFoldTimer);
    RECT folded = RectOf(tip.m_notice);
    // Equal top and bottom mean the notice is folded to no height, which is when the fade-out
    // takes over.
    EXPECT_EQ(folded.top, folded.bottom);
    EXPECT_TRUE(tip.IsTimerRunning(kTipFadeOutTimer));
    // Nine ticks bring the alpha to 0, and the tenth only stops the timer, as in the entrance.
    Tick(tip, kTipFadeOutTimer, 9);
    EXPECT_EQ(0, AlphaOf(tip.m_fade));
    tip.OnTimer(kTipFadeOutTimer);
    EXPECT_FALSE(tip.IsTimerRunning(kTipFadeOutTimer));
    EXPECT_TRUE(Visible(root)) << "the card stays in the tree, transparent";

    if (c.installer) {
      std::wstring log;
      // The installer is a process of its own, so its log may come well after the click.
      ASSERT_TRUE(WaitForInstallerLog(log));
      EXPECT_EQ(std::wstring(L"/S /URL:") + kSiteInstallerBase + L"/Vantalse/vse9_velox.cab\n", log);
    } else {
      // Without the installer the notice plays through just the same, but no log appears.
      EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(S().InstallerLog().c_str()));
    }
  }
  // Takes the pointer off the card, so it does not rest over the windows of later cases.
  fw_test::MovePointer({0, 0});
}

// The input method comes through the suite's software manager beside this
// module, with the catalogue id.
TEST_F(VantalseTip, InputMethodInstallAsksTheSoftwareManager) {
  const std::wstring manager = S().wrenbox + L"\\WrenBox.exe", log = S().wrenbox + L"\\VantalInst.log";
  DeleteFileW(log.c_str());
  // The stand-in installer records its command line under its own name.
  ASSERT_TRUE(CopyFileW((velox_test::BinFolder() + L"\\VantalInst.exe").c_str(), manager.c_str(), FALSE));
  CVantalseTip tip;
  CComPtr<IWeaveElement> root = Build(tip, kVantalseTipInputMethod, nullptr);
  ASSERT_TRUE(root);
  Enter(tip);
  // Calls the command handler directly; the route from a real click is covered by the browser
  // case.
  tip.OnWeaveMessage(WM_COMMAND, kTipActionId, 0, nullptr);
  EXPECT_EQ(1, ImeTipInstallClicked);
  EXPECT_EQ(0, SeTipInstallClicked);
  std::wstring text;
  ASSERT_TRUE(WaitForInstallerLog(text, S().wrenbox));
  EXPECT_EQ(std::wstring(L"/DOWNLOADSOFT=") + kSiteImeCatalogueId + L"\n", text);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(S().InstallerLog().c_str())) << "not the browser's installer";
  // SetUp cleans only the modules folder, so what was put beside the module is removed here.
  DeleteFileW(manager.c_str());
  DeleteFileW(log.c_str());
}

// The input-method tip takes its texts from a resource object: without one it
// is not built and hears no events; the browser tip needs none.
TEST_F(VantalseTip, WithoutTheResourceObjectTheInputMethodTipRefuses) {
  auto refuse = EngineFn<PFN_SandboxWeaveRefuseResources>("SandboxWeaveRefuseResources");
  auto sinks = EngineFn<PFN_SandboxWeaveSinkCount>("SandboxWeaveSinkCount");
  ASSERT_TRUE(refuse && sinks);
  // The destructor lifts the refusal even when a failed assertion leaves the test early, so later
  // cases get their resources again.
  struct Refusal {
    PFN_SandboxWeaveRefuseResources set;
    explicit Refusal(PFN_SandboxWeaveRefuseResources f) : set(f) { set(TRUE); }
    ~Refusal() { set(FALSE); }
  } refusal(refuse);
  {
    CVantalseTip tip;
    EXPECT_FALSE(Build(tip, kVantalseTipInputMethod, nullptr));
    EXPECT_FALSE(tip.m_root);
    // Counted from the host's root, since the refused tip has no root of its own to ask.
    EXPECT_EQ(0, sinks(m_host->root, kTipActionId));
    EXPECT_EQ(0, sinks(m_host->root, kTipDeclineId));
  }
  CVantalseTip browser;
  // The refusal is still in force here, which is what shows that the browser tip does without the
  // resource object.
  CComPtr<IWeaveElement> root = Build(browser, kVantalseTipBrowser, nullptr);
  ASSERT_TRUE(root);
  EXPECT_EQ(1, sinks(root, kTipActionId));
}

TEST_F(VantalseTip, DestroyedTipHearsNoMoreEvents) {
  auto sinks = EngineFn<PFN_SandboxWeaveSinkCount>("SandboxWeaveSinkCount");
  auto click = EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick");
  ASSERT_TRUE(sinks && click);
  // Held outside the block so that the elements outlive the tip and can still be queried and
  // clicked.
  CComPtr<IWeaveElement> root;
  HWND window = nullptr;
  {
    CVantalseTip tip;
    root = Build(tip, kVantalseTipBrowser, nullptr);
    ASSERT_TRUE(root);
    window = tip.m_hWnd;
    EXPECT_EQ(1, sinks(root, kTipDeclineId));
  }
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(0, sinks(root, kTipActionId));
  EXPECT_EQ(0, sinks(root, kTipDeclineId));
  // The button is still there, but with its sink gone the click must leave the flag at 0.
  click(root, kTipDeclineId);
  EXPECT_EQ(0, SeTipDeclined);
}

}  // namespace

// The framework environment is added after the clean-up one, which registered itself during static
// initialisation. Google Test tears environments down in reverse order, so the framework's goes
// first.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new fw_test::FrameworkEnvironment);
  return RUN_ALL_TESTS();
}
