// The boot-time tab's main page over the sandbox theme: the result road
// (the panel built after the delay, shown once both halves report), the
// no-result pane by cause with its switch and the restart question, and
// the chart tab shown before the panel is ready.
#include <windows.h>

#include <shlwapi.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "boottime/bootdata.h"
#include "boottime/bootenv.h"
#include "iface/suite/wbxplugin.h"
#include "module/suite/kernel.h"
#include "module/suite/suite.h"
#include "module/system/regmsg.h"
#include "pages/boottime/bootmainpage.h"
#include "pages/boottime/bootpanel.h"
#include "tests/boottime/bootweave_fixture.h"
#include "tests/common/stat_lines.h"

namespace {

using namespace bootweave;

// Panel 7 is the host element that the page is created in. Its rect runs from 10,10 to 790,500, so
// it measures 780 by 490, the same size as the rect passed to Create; change the two together.
const wchar_t kHostLayout[] =
    LR"XML(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" x="20" y="20" width="800" height="510" background="#FFFFFF" title="boot-time tab">
  <panel id="7" rect="10,10,790,500"/>
</layout>
)XML";
const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// Loads the kernel module from the sandbox suite once per process, since the handle is a static
// local, and asks it for the start-optimize object. A failed load, a missing export or a failed
// request all come back as null, which SetUp asserts on. The caller owns the returned reference;
// TearDown releases it.
IStartOptimize2* Service() {
  static HMODULE kernel = LoadLibraryW((kSuite.Root() + L"\\WrenBox\\wbxkernl.dll").c_str());
  if (!kernel) return nullptr;
  auto entry = reinterpret_cast<PFN_WbxPlugin>(GetProcAddress(kernel, "WbxPlugin"));
  IWbxPlugin* object = nullptr;
  if (!entry || FAILED(entry(kWbxStartOptimize, &object)) || !object) return nullptr;
  return static_cast<IStartOptimize2*>(object);
}

int g_reboots = 0;
// Stands in for the reboot call and only counts, so a test can tell whether a restart was
// requested without the machine going down.
int CountReboot() { return ++g_reboots; }

class MainPageTest : public ::testing::Test {
 protected:
  // In force for the whole life of the fixture, so no test in this class can reach the real reboot
  // function.
  HookSlot<RebootFn>::Override m_reboot{RebootForTesting(), &CountReboot};
  // The order matters: the layout file must be on disk before HostWindow reads it, and the service
  // must exist before it is handed to the page's system struct. These values describe a machine
  // with a measured boot of 31000, a record and the helper on, which leads to the result panel;
  // tests that want the no-result pane change them before Make.
  void SetUp() override {
    BOOTWEAVE_IN_SUITE();
    velox_test::WriteUtf8(kSuite.ThemeFolder() + L"\\VeloxOpt\\TestMainHost.xml", kHostLayout);
    host.reset(new HostWindow(kSuite.ThemeFolder() + L"\\VeloxOpt\\TestMainHost.xml"));
    ASSERT_TRUE(host->root);
    moduleFolder = kSuite.Root() + L"\\MainModule";
    velox_test::MakeFolders(moduleFolder);
    // Points into the string's own buffer, so moduleFolder must not be changed after this.
    env.moduleFolder = moduleFolder.c_str();
    service = Service();
    ASSERT_TRUE(service);
    system.bootTime = 31000;
    system.hasRecord = 1;
    system.bootHelper = 1;
    system.service = service;
    panelSystem.bootTime = 31000;
    panelSystem.beatPercent = 70;
    panelSystem.osClass = 5;
    g_reboots = 0;
  }
  // The page goes before the host that its element lives in, and the service is released only
  // after the page that was given it. The Run value and the ini file are removed so that switches
  // set by one test do not decide the state seen by the next. Draining comes last, to use up
  // messages still queued from the windows just destroyed.
  void TearDown() override {
    page.reset();
    host.reset();
    if (service) service->Release();
    SHDeleteValueW(HKEY_LOCAL_MACHINE, kRunKey, L"RezuveRaditray");
    DeleteFileW((moduleFolder + L"\\wbxextrainfo.ini").c_str());
    DrainMessages();
  }
  void Make() {
    page.reset(new CBootTimeMainPage);
    RECT r = {0, 0, 780, 490};
    ASSERT_TRUE(page->Create(host->Find(7), &r));
  }
  CComPtr<IWeaveElement> Find(WORD id) { return FindWeaveDescendant(CComPtr<IWeaveElement>(page->Root()), id); }
  // Both switches of the no-result pane's causes.
  void Switches(bool helper, bool tray) {
    // The helper's switch is kept in an ini file and the tray's in the Run key, so the two causes
    // can be set independently of each other.
    WritePrivateProfileStringW(L"bramlet", L"ltm", helper ? L"1" : L"0",
                               (moduleFolder + L"\\wbxextrainfo.ini").c_str());
    if (tray) {
      const wchar_t value[] = L"C:\\tray.exe";
      // The size is in bytes and includes the terminator, as REG_SZ expects: 11 characters plus
      // the null make 24 bytes.
      SHSetValueW(HKEY_LOCAL_MACHINE, kRunKey, L"RezuveRaditray", REG_SZ, value, sizeof(value));
    } else {
      SHDeleteValueW(HKEY_LOCAL_MACHINE, kRunKey, L"RezuveRaditray");
    }
  }
  // The loading element disappearing is the sign that the page has settled, on both the result and
  // the no-result road. Tests pump messages until this holds before they look at the final state.
  bool Loaded() { return !Visible(Find(CBootTimeMainPage::kLoadingId)); }

  std::wstring moduleFolder;
  BootEnvironment env;
  // Each slot is declared after the struct it points to. Members are destroyed in reverse order,
  // so an override is gone before its struct is.
  HookSlot<const BootEnvironment*>::Override envSlot{BootEnvironmentForTesting(), &env};
  BootMainPageSystem system;
  HookSlot<const BootMainPageSystem*>::Override systemSlot{BootMainPageSystemForTesting(), &system};
  BootPanelSystem panelSystem;
  HookSlot<const BootPanelSystem*>::Override panelSystemSlot{BootPanelSystemForTesting(), &panelSystem};
  IStartOptimize2* service = nullptr;
  std::unique_ptr<HostWindow> host;
  std::unique_ptr<CBootTimeMainPage> page;
};

TEST_F(MainPageTest, TheResultPanelIsBuiltAfterTheDelayAndShownWhenBothHalvesReport) {
  velox_test::StatLinesCatcher stats;
  Make();
  CComPtr<IWeaveElement> root;
  page->GetRootElement(&root);
  EXPECT_EQ(root.p, page->Root());
  EXPECT_TRUE(Visible(Find(CBootTimeMainPage::kLoadingId)));
  EXPECT_FALSE(Visible(Find(CBootTimeMainPage::kNoResultPaneId)));
  EXPECT_TRUE(Visible(Find(CBootTimeMainPage::kChartTabId)));
  // No message has been pumped since Make, so the delayed build cannot have run yet and the panel
  // is still null. These checks would lose their meaning after a PumpUntil.
  EXPECT_EQ(page->Panel(), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return Loaded(); }));
  ASSERT_TRUE(page->Panel());
  EXPECT_FALSE(page->NoResult());
  EXPECT_TRUE(Visible(page->Panel()->Root()));
  EXPECT_EQ(page->CurrentTab(), 1u);
  EXPECT_FALSE(Visible(Find(CBootTimeMainPage::kNoResultPaneId)));
  // Comparing the whole list also proves that the open is counted once and that nothing else was
  // written while loading.
  EXPECT_EQ(stats.Written(), (std::vector<std::wstring>{L"<boottime=open_tab>"}));
  RECT shot = {};
  GetWindowRect(host->hwnd, &shot);
  SaveWindowsPng(shot, {host->hwnd}, L"bootmainpage_result.png");
  // Leaving the tab hides the content; the callback brings it back.
  page->OnTabLeave();
  EXPECT_FALSE(Visible(Find(CBootTimeMainPage::kContainerId)));
  ITabSelChangeCallback* callback = page.get();
  callback->ResetView();
  EXPECT_TRUE(Visible(Find(CBootTimeMainPage::kContainerId)));
  // The callback's number is not the page's CurrentTab(): here it is 0, while CurrentTab() gave 1
  // for the result tab above.
  EXPECT_EQ(callback->GetCurrentTab(), 0);
}

TEST_F(MainPageTest, TheCurrentTabCarriesTheSelectedStyle) {
  Make();
  ASSERT_TRUE(PumpUntil([&] { return Loaded(); }));
  // Keeps only the text before the first semicolon, which is the theme part of the looks string.
  // Without a semicolon the whole string is compared.
  auto themeOf = [&](WORD id) {
    wchar_t buf[512] = {};
    EngineFn<PFN_SandboxWeaveLooks>("SandboxWeaveLooks")(Find(id), buf, 512);
    const std::wstring looks = buf;
    return looks.substr(0, looks.find(L';'));
  };
  const std::wstring selected = L"theme=starttab_linkbutton", unselected = L"theme=ignore_linkbutton";
  // The steps run on one page and build on each other, so each click starts from the tab the
  // previous one left. Both tabs are checked every time, which catches a style that is set on one
  // and not taken off the other.
  struct Step {
    WORD click;  // 0: as loaded
    bool resultSelected;
  } steps[] = {{0, true},
               {CBootTimeMainPage::kChartTabId, false},
               {CBootTimeMainPage::kResultTabId, true},
               {CBootTimeMainPage::kChartTabId, false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.click);
    if (step.click) page->OnWeaveMessage(WM_COMMAND, step.click, 0, nullptr);
    EXPECT_EQ(themeOf(CBootTimeMainPage::kResultTabId), step.resultSelected ? selected : unselected);
    EXPECT_EQ(themeOf(CBootTimeMainPage::kChartTabId), step.resultSelected ? unselected : selected);
  }
}

TEST_F(MainPageTest, NoResultWithoutATimeOrWithTheBootTimeProgramOff) {
  struct Case {
    int64_t ms;
    int ltm;
    int record;
  } cases[] = {{0, 1, 1}, {31000, 0, 1}, {0, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ms << " " << c.ltm << " " << c.record);
    system.bootTime = c.ms;
    system.bootHelper = c.ltm;
    system.hasRecord = c.record;
    // Keeps the ini file in step with the helper value in the system struct. The tray is on
    // throughout, so it is never the cause here.
    Switches(c.ltm == 1, true);
    Make();
    EXPECT_EQ(Visible(Find(CBootTimeMainPage::kChartTabId)), c.ms != 0 && c.record != 0);
    ASSERT_TRUE(PumpUntil([&] { return Loaded(); }));
    EXPECT_TRUE(page->NoResult());
    EXPECT_EQ(page->Panel(), nullptr);
    EXPECT_TRUE(Visible(Find(CBootTimeMainPage::kNoResultPaneId)));
    // Without a boot record or a time the result tab cannot be clicked.
    EXPECT_EQ((StyleOf(Find(CBootTimeMainPage::kResultTabId)) & kWeaveStyleDisabled) != 0, c.ms == 0 || c.record == 0);
  }
}

TEST_F(MainPageTest, TheSwitchOfStatesOneAndTwoTurnsOnWhatIsOff) {
  system.bootTime = 0;
  struct Case {
    bool helper, tray;
    uint32_t state;
    const wchar_t* textName;
  } cases[] = {{false, true, 1, L"IDS_NORESULT_SPEED"}, {true, false, 2, L"IDS_NORESULT_SAFE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    Switches(c.helper, c.tray);
    // Destroys the old page before Make constructs the next; reset(new ...) alone would construct
    // the new one while the old still exists.
    page.reset();
    Make();
    ASSERT_TRUE(PumpUntil([&] { return Loaded(); }));
    EXPECT_EQ(page->NoResultState(), c.state);
    EXPECT_FALSE(Visible(Find(CBootTimeMainPage::kStateZeroNoteId)));
    EXPECT_TRUE(Visible(Find(CBootTimeMainPage::kSwitchButtonId)));
    const std::wstring text = TextOf(Find(CBootTimeMainPage::kPaneTextId));
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text, std::wstring(page->GetResourceString(c.textName).GetString()));
    // In the first case the helper is off and the tray on. This press turns the helper on, and the
    // next turns it off while the tray stays on, so the page must remember what it changed itself.
    page->OnWeaveMessage(WM_COMMAND, CBootTimeMainPage::kSwitchButtonId, 0, nullptr);
    EXPECT_TRUE(IsBootHelperEnabled());
    EXPECT_TRUE(IsTrayAutostartSet());
    page->OnWeaveMessage(WM_COMMAND, CBootTimeMainPage::kSwitchButtonId, 0, nullptr);
    EXPECT_EQ(IsBootHelperEnabled() != FALSE, c.helper) << "only what was off is turned off again";
    EXPECT_EQ(IsTrayAutostartSet() != FALSE, c.tray);
  }
}

HRESULT WBX_CALL NoServiceKernel(int32_t, IWbxPlugin** out) {
  if (out) *out = nullptr;
  return E_NOINTERFACE;
}

TEST_F(MainPageTest, WithoutTheStartupServiceThePageIsNotMade) {
  struct KernelSwap {
    // The member initializer runs before the constructor body, so the real entry is saved before
    // it is replaced. The destructor puts it back even when an assertion ends the test early.
    PFN_WbxPlugin kept = g_pfnWbxPlugin;
    KernelSwap() { g_pfnWbxPlugin = &NoServiceKernel; }
    ~KernelSwap() { g_pfnWbxPlugin = kept; }
  } swap;
  // Clears only the page's copy. The fixture keeps its own pointer, so TearDown still releases the
  // reference.
  system.service = nullptr;
  page.reset(new CBootTimeMainPage);
  RECT r = {0, 0, 780, 490};
  // Calls Create directly because Make asserts that it succeeds.
  EXPECT_FALSE(page->Create(host->Find(7), &r));
  EXPECT_FALSE(page->m_hWnd && IsWindow(page->m_hWnd)) << "its window went with it";
}

TEST_F(MainPageTest, PaneByStateWithItsSwitch) {
  system.bootTime = 0;
  // Both on: only the note of state 0.
  Switches(true, true);
  Make();
  ASSERT_TRUE(PumpUntil([&] { return Loaded(); }));
  EXPECT_EQ(page->NoResultState(), 0u);
  EXPECT_TRUE(Visible(Find(CBootTimeMainPage::kStateZeroNoteId)));
  for (WORD hidden : {CBootTimeMainPage::kPaneTextId, CBootTimeMainPage::kSwitchButtonId,
                      CBootTimeMainPage::kRestartLinkId, CBootTimeMainPage::kSwitchedNoteId})
    EXPECT_FALSE(Visible(Find(hidden))) << hidden;

  // Both off: the switch turns both on, and off again.
  Switches(false, false);
  page.reset();
  Make();
  ASSERT_TRUE(PumpUntil([&] { return Loaded(); }));
  EXPECT_EQ(page->NoResultState(), 3u);
  EXPECT_FALSE(Visible(Find(CBootTimeMainPage::kStateZeroNoteId)));
  EXPECT_EQ(TextOf(Find(CBootTimeMainPage::kPaneTextId)), L"开机时间测量程序和Vantal套件都未开机启动。");
  EXPECT_TRUE(Visible(Find(CBootTimeMainPage::kSwitchButtonId)));
  RECT text = RectOf(Find(CBootTimeMainPage::kPaneTextId)), button = RectOf(Find(CBootTimeMainPage::kSwitchButtonId));
  // The neighbours are placed from the text's edges, so they follow its width: text from 100 to
  // 300 puts the button at 310 and the icon at 77.
  EXPECT_EQ(button.left, text.right + 10);
  EXPECT_EQ(RectOf(Find(CBootTimeMainPage::kPaneIconId)).left, text.left - 23);
  page->OnWeaveMessage(WM_COMMAND, CBootTimeMainPage::kSwitchButtonId, 0, nullptr);
  EXPECT_TRUE(page->SwitchOn());
  EXPECT_TRUE(IsBootHelperEnabled());
  EXPECT_TRUE(IsTrayAutostartSet());
  EXPECT_TRUE(Visible(Find(CBootTimeMainPage::kSwitchedNoteId)));
  ASSERT_TRUE(Visible(Find(CBootTimeMainPage::kRestartLinkId)));
  EXPECT_EQ(RectOf(Find(CBootTimeMainPage::kRestartLinkId)).left,
            RectOf(Find(CBootTimeMainPage::kSwitchedNoteId)).right + 6);
  page->OnWeaveMessage(WM_COMMAND, CBootTimeMainPage::kSwitchButtonId, 0, nullptr);
  EXPECT_FALSE(page->SwitchOn());
  EXPECT_FALSE(IsBootHelperEnabled());
  EXPECT_FALSE(IsTrayAutostartSet());
  EXPECT_FALSE(Visible(Find(CBootTimeMainPage::kRestartLinkId)));
  EXPECT_FALSE(Visible(Find(CBootTimeMainPage::kSwitchedNoteId)));
}

TEST_F(MainPageTest, TheRestartLinkAsksFirst) {
  system.bootTime = 0;
  Make();
  // GetModuleHandleW finds only a module that is already loaded, and does not load it.
  auto answer = reinterpret_cast<PFN_SandboxProxySetAnswer>(
      GetProcAddress(GetModuleHandleW(L"WeaveUIProxy.dll"), "SandboxProxySetAnswer"));
  ASSERT_TRUE(answer);
  // The answer is set before the click because the question is asked and answered inside
  // OnWeaveMessage. With IDNO the counter stays at 0; with IDYES it becomes 1.
  answer(IDNO);
  page->OnWeaveMessage(WM_COMMAND, CBootTimeMainPage::kRestartLinkId, 0, nullptr);
  EXPECT_EQ(g_reboots, 0);
  answer(IDYES);
  page->OnWeaveMessage(WM_COMMAND, CBootTimeMainPage::kRestartLinkId, 0, nullptr);
  EXPECT_EQ(g_reboots, 1);
  // 0 is no button id, so the IDYES set above does not remain as the answer.
  answer(0);
}

TEST_F(MainPageTest, TheChartClickedBeforeThePanelIsReadyStaysShown) {
  Make();
  // Sent before any message is pumped, so the click certainly arrives while the panel is still
  // unbuilt.
  page->OnWeaveMessage(WM_COMMAND, CBootTimeMainPage::kChartTabId, 0, nullptr);
  EXPECT_EQ(page->CurrentTab(), 2u);
  ASSERT_TRUE(page->ChartHost());
  ASSERT_TRUE(page->Chart().m_hWnd && IsWindow(page->Chart().m_hWnd));
  // The chart is a window of its own, so its visibility is asked of Windows rather than of the
  // element tree.
  EXPECT_TRUE(IsWindowVisible(page->Chart().m_hWnd));
  // The panel is built behind the chart, which stays the tab shown.
  ASSERT_TRUE(PumpUntil([&] { return Loaded(); }));
  ASSERT_TRUE(page->Panel());
  EXPECT_FALSE(Visible(page->Panel()->Root()));
  EXPECT_TRUE(IsWindowVisible(page->Chart().m_hWnd));
  EXPECT_EQ(page->CurrentTab(), 2u);
  // Back to the result: the panel shows, the chart goes.
  page->OnWeaveMessage(WM_COMMAND, CBootTimeMainPage::kResultTabId, 0, nullptr);
  EXPECT_TRUE(Visible(page->Panel()->Root()));
  EXPECT_FALSE(IsWindowVisible(page->Chart().m_hWnd));
  EXPECT_EQ(page->CurrentTab(), 1u);
  // A second pair of reports shows the current tab again.
  PostMessageW(page->m_hWnd, GetBootWndLeftOkMsg(), 0, 0);
  DrainMessages();
  EXPECT_TRUE(Visible(page->Panel()->Root()));
}

TEST_F(MainPageTest, AChartTabLeftBeforeThePanelIsReadyStaysHidden) {
  velox_test::StatLinesCatcher stats;
  Make();
  page->OnWeaveMessage(WM_COMMAND, CBootTimeMainPage::kChartTabId, 0, nullptr);
  ASSERT_TRUE(page->Chart().m_hWnd && IsWindow(page->Chart().m_hWnd));
  ASSERT_TRUE(IsWindowVisible(page->Chart().m_hWnd));
  // Another tab of the panel takes over while the panel is still loading.
  page->OnTabLeave();
  EXPECT_FALSE(IsWindowVisible(page->Chart().m_hWnd));
  ASSERT_TRUE(PumpUntil([&] { return Loaded(); }));
  ASSERT_TRUE(page->Panel());
  EXPECT_FALSE(IsWindowVisible(page->Chart().m_hWnd)) << "the late ready step shows nothing over the other tab";
  EXPECT_FALSE(Visible(page->ChartHost()));
  EXPECT_FALSE(Visible(page->Panel()->Root()));
  // The panel built behind the chart counts as a result tab opened.
  EXPECT_EQ(stats.Written(), (std::vector<std::wstring>{L"<speedchart=open_tab>", L"<boottime=open_tab>"}));
  // Back on this tab the chart is the one shown.
  ITabSelChangeCallback* callback = page.get();
  callback->ResetView();
  // Leaving hid the chart but did not change the current tab, so ResetView brings back tab 2 and
  // not the result.
  EXPECT_TRUE(IsWindowVisible(page->Chart().m_hWnd));
  EXPECT_EQ(page->CurrentTab(), 2u);
}

}  // namespace
