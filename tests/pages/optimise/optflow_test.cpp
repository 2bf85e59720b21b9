// The optimisation page's scan and optimise flow: the progress tick, the
// button bars, scans and runs against the stand-in engine (its gates hold a
// scan, a run or an undo), the confirmation dialog scripted inside its modal
// loop, the result panel and the boot-time program's notice. In the result
// panels' fixture suite.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "module/system/regmsg.h"
#include "pages/optimise/confirmdlg.h"
#include "pages/optimise/optpage.h"
#include "pages/optimise/resultpanel.h"
#include "pages/optimise/startpanel.h"
#include "tests/pages/optimise/resultpanels_fixture.h"
#include "tests/pages/optimise/richlist_access.h"
#include "tests/common/usage_tags.h"
#include "ui/weave/customdraw.h"
#include "ui/weave/elements.h"

namespace {

using namespace velox_test;

// --- The stand-in engine -----------------------------------------------------------------

std::wstring EnginePath() { return kResultSuite.Root() + L"\\engine\\VantalOpt.dll"; }

template <class F>
F EngineExport(const char* name) {
  return reinterpret_cast<F>(GetProcAddress(GetModuleHandleW(EnginePath().c_str()), name));
}
void HoldGate(const wchar_t* gate, BOOL hold) {
  EngineExport<void(__stdcall*)(const wchar_t*, BOOL)>("SandboxEngineHoldGate")(gate, hold);
}
bool AtGate(const wchar_t* gate) {
  return EngineExport<BOOL(__stdcall*)(const wchar_t*, DWORD)>("SandboxEngineWaitAtGate")(gate, 0) != FALSE;
}

// Releases the gate whatever the test did, before the worker is waited for.
struct HeldGate {
  explicit HeldGate(const wchar_t* g, bool hold = true) : gate(g) {
    if (hold) HoldGate(gate, TRUE);
  }
  ~HeldGate() { Release(); }
  void Release() {
    if (gate) HoldGate(gate, FALSE);
    gate = nullptr;
  }
  const wchar_t* gate;
};

// --- The page ------------------------------------------------------------------------------

class FlowPage : public CWeaveUIPageZorbOptimize {
 public:
  using CWeaveUIPageZorbOptimize::GetCheckAllState;
  using CWeaveUIPageZorbOptimize::OnCancelScanClicked;
  using CWeaveUIPageZorbOptimize::OnCarryOnClicked;
  using CWeaveUIPageZorbOptimize::OnItemIgnored;
  using CWeaveUIPageZorbOptimize::OnRecoverDone;
  using CWeaveUIPageZorbOptimize::ProgressTick;
  using CWeaveUIPageZorbOptimize::ShowCarryOnButtons;
  using CWeaveUIPageZorbOptimize::ShowNoProblemButtons;
  using CWeaveUIPageZorbOptimize::ShowProblemButtons;
  using CWeaveUIPageZorbOptimize::ShowRunButtons;
  using CWeaveUIPageZorbOptimize::UpdateSummary;

  int scanStops = 0, lastCancelled = -1, finishes = 0, lastStopped = -1, dialogs = 0, scanCancelledNotices = 0;
  // The engine's scan gate closes when this category's scan has ended.
  IOptCategory* holdScanAfter = nullptr;
  INT_PTR lastDialogResult = 0;
  std::vector<std::wstring> tags;
  // Acts on the open dialog; without one the dialog is closed.
  std::function<void(CDlgWeavesConfirm&)> onDialog;

  bool Tagged(const std::wstring& tag) const { return std::find(tags.begin(), tags.end(), tag) != tags.end(); }

 protected:
  LRESULT OnScanStopped(WPARAM cancelled) override {
    ++scanStops;
    lastCancelled = cancelled ? 1 : 0;
    return CWeaveUIPageZorbOptimize::OnScanStopped(cancelled);
  }
  LRESULT OnOptimizeFinished(WPARAM count, LPARAM stopped) override {
    ++finishes;
    lastStopped = static_cast<int>(stopped);
    return CWeaveUIPageZorbOptimize::OnOptimizeFinished(count, stopped);
  }
  void WriteUsageTag(const wchar_t* tag) override { tags.push_back(tag); }
  void OnStepEnd(OptCallbackType type, IOptCategory* category, IOptSubCategory* sub, IOptSoftItem* soft,
                 IOptItem* item) override {
    // The worker waits in this sent notice: the gate is closed before it
    // reaches the next category.
    if (type == OptCallbackScan && category && category == holdScanAfter && !sub && !soft && !item)
      HoldGate(L"scan", TRUE);
    if (type == OptCallbackScanCancelled) ++scanCancelledNotices;
    CWeaveUIPageZorbOptimize::OnStepEnd(type, category, sub, soft, item);
  }
  INT_PTR RunConfirmDialog(CDlgWeavesConfirm& dialog, HWND parent) override;
};

// Runs the dialog's step from a thread timer once the dialog stands.
struct DialogScript {
  static DialogScript* current;
  CDlgWeavesConfirm* dialog;
  std::function<void(CDlgWeavesConfirm&)> act;
  UINT_PTR timer = 0;
  bool done = false;
  int ticks = 0;
  DialogScript(CDlgWeavesConfirm* d, std::function<void(CDlgWeavesConfirm&)> a) : dialog(d), act(std::move(a)) {
    current = this;
    timer = SetTimer(nullptr, 0, 30, &DialogScript::Tick);
  }
  ~DialogScript() {
    KillTimer(nullptr, timer);
    current = nullptr;
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    DialogScript* s = current;
    if (!s || s->done) return;
    // A dialog that never stands is closed so that the case reports.
    if (++s->ticks > 300 && s->dialog->m_hWnd) {
      ADD_FAILURE() << "the dialog did not stand";
      s->done = true;
      PostMessageW(s->dialog->m_hWnd, WM_CLOSE, 0, 0);
      return;
    }
    if (!s->dialog->m_hWnd || !IsWindowVisible(s->dialog->m_hWnd) || !s->dialog->list()) return;
    s->done = true;
    if (s->act)
      s->act(*s->dialog);
    else
      PostMessageW(s->dialog->m_hWnd, WM_CLOSE, 0, 0);
  }
};
DialogScript* DialogScript::current = nullptr;

INT_PTR FlowPage::RunConfirmDialog(CDlgWeavesConfirm& dialog, HWND parent) {
  ++dialogs;
  DialogScript script(&dialog, onDialog);
  lastDialogResult = CWeaveUIPageZorbOptimize::RunConfirmDialog(dialog, parent);
  return lastDialogResult;
}

struct Flow {
  ResultHost host;  // with the start panel, which goes after the page
  std::unique_ptr<FlowPage> page;

  Flow(bool withStartPanel, bool withEngine) {
    DeleteFileW((kResultSuite.Root() + L"\\WrenBox\\ignorelist.ini").c_str());
    if (withEngine && host.session) {
      HMODULE engine = LoadLibraryW(EnginePath().c_str());
      EXPECT_NE(engine, nullptr);
      EngineExport<void(__stdcall*)()>("SandboxEngineReset")();
      EXPECT_EQ(host.session->LoadEngineModule(engine), 1);
    }
    if (withStartPanel) host.BuildStartPanel();
    page.reset(new FlowPage);
    page->m_hostWindow = host.hwnd;
    page->m_parentElement = host.parent;
    page->m_session = host.session.get();
    page->m_mainPanel = &host.owner;
    page->m_startPanel = host.start.get();
    page->m_survey = &QuietSurvey();
    page->Create(nullptr, CWindow::rcDefault, nullptr, WS_POPUP, WS_EX_TOOLWINDOW);
  }
  ~Flow() {
    if (page && page->m_hWnd) page->DestroyWindow();
    page.reset();
    DeleteFileW((kResultSuite.Root() + L"\\WrenBox\\ignorelist.ini").c_str());
  }
  bool Ready() const { return page->m_hWnd && page->m_layoutBuilt && page->m_elementsReady; }
  // What the main panel's RestartScan does to the connection: a new one in
  // its place, with the configuration and the engine.
  void RenewSession() {
    host.session.reset();
    host.session.reset(new OptEngineSession);
    ScanConfig config;
    config.UseXmlLibrary(LoadLibraryW((kResultSuite.Root() + L"\\VantalConf.dll").c_str()));
    config.LoadScanConfigFrom(host.session.get(),
                              (kResultSuite.ThemeFolder() + L"\\VeloxOpt\\VeloxOpt_theme.ui").c_str());
    host.allGroups = host.session->m_groups;
    EXPECT_EQ(host.session->LoadEngineModule(LoadLibraryW(EnginePath().c_str())), 1);
    page->m_session = host.session.get();
    if (host.start) host.start->m_session = host.session.get();
  }
  IWeaveElement* Header() const { return page->m_headerArea; }

  bool Scan() {
    const int before = page->scanStops;
    page->StartScan();
    return PumpUntil([&] { return page->scanStops > before; }, 60000);
  }
  bool WorkerDone() const {
    HANDLE t = host.session ? host.session->WorkerThread() : nullptr;
    return !t || WaitForSingleObject(t, 0) == WAIT_OBJECT_0;
  }
  bool BarHidden() const { return !IsShown(page->m_progress->Element()); }
  bool ListEnabled() const { return (GetWeaveElementStyle(page->m_richList.m_listElement) & kWeaveStyleDisabled) == 0; }
  std::wstring Summary() const { return std::wstring(GetWeaveControlText(page->m_summaryLabel)); }
  size_t Calls(const wchar_t* name) const { return std::count(host.owner.calls.begin(), host.owner.calls.end(), name); }

  // The six controls, in the bar order: optimise, carry on, rescan, rescan
  // link, cancel scan, cancel optimise. 'S' shown and enabled, 'e' hidden
  // and enabled, 'h' hidden and disabled, '?' anything else.
  std::string Bar() const {
    std::string out;
    for (IWeaveControl* c : {page->m_optimizeButton.p, page->m_carryOnButton.p, page->m_rescanButton.p,
                             page->m_rescanLink.p, page->m_cancelScanButton.p, page->m_cancelOptimizeButton.p}) {
      const DWORD s = GetWeaveElementStyle(CComPtr<IWeaveElement>(c));
      const bool shown = (s & kWeaveStyleVisible) != 0, enabled = (s & kWeaveStyleDisabled) == 0;
      out += shown && enabled ? 'S' : !shown && enabled ? 'e' : !shown ? 'h' : '?';
    }
    return out;
  }
};

const char kScanningBar[] = "hhehSh";
const char kOptimisingBar[] = "hhehhS";
const char kProblemBar[] = "ShhShh";
const char kNothingBar[] = "hhShhh";
const char kCarryOnBar[] = "hShShh";

// Counts message 0x5049 at a window of the boot-time program's class.
struct BramletWindow {
  static int seen;
  HWND hwnd = nullptr;
  BramletWindow() {
    seen = 0;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &BramletWindow::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VantalBramletMainwndClass";
    RegisterClassW(&wc);
    hwnd = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
  }
  ~BramletWindow() {
    if (hwnd) DestroyWindow(hwnd);
  }
  static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == CWeaveUIPageZorbOptimize::kBramletNotice && wp == 0 && lp == 0) ++seen;
    return DefWindowProcW(w, m, wp, lp);
  }
};
int BramletWindow::seen = 0;

class OptimiseFlowPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kResultSuite.InCopy()) GTEST_SKIP() << "runs in the fixture suite";
    ASSERT_EQ(ResultSharedLoader(), 1);
  }
};

// --- Progress ------------------------------------------------------------------------------

TEST(SlowModeDivider, TruncatesInSinglePrecisionAndKeepsOnlyOneTo200) {
  struct Case {
    UINT e;
    LONG v;
    UINT k;
  } const cases[] = {
      {1000, 800, 1},                    // d 100 over 100 tenths: every tick
      {5000, 850, 10},                   // 50 over 500
      {2000, 880, 10},                   // 20 over 200
      {19950, 615, 6},                   // 6.9999995 in single precision (7 in double)
      {100, 800, 0},                     // 0.1: faster than every tick, unused
      {300000, 890, 0},                  // 3000: above 200, unused
      {201000, 800, 0},                  // 201
      {200000, 800, 200}, {2000, 0, 0},  // no value yet
      {2000, 900, 0},                    // nothing left
      {2000, 950, 0},                    // past the end
      {0, 800, 0},                       // nothing left to show
  };
  for (const Case& c : cases) EXPECT_EQ(SlowModeTickDivider(c.e, c.v), c.k) << c.e << " " << c.v;
}

TEST_F(OptimiseFlowPanel, TicksCreepPastTheTargetNeverPass890AndHideAt900) {
  Flow f(false, false);
  ASSERT_TRUE(f.Ready());
  FlowPage& page = *f.page;
  ASSERT_NE(page.m_progress, nullptr);
  struct Case {
    int target, start, ticks;
    int position;
    bool visible;
  } const cases[] = {
      {55, 0, 11, 55, true},      // five per tick up to the target
      {55, 0, 16, 60, true},      // then one step every fifth tick
      {55, 0, 21, 65, true},      //
      {300, 50, 3, 65, true},     // below the target: every tick
      {850, 885, 5, 890, true},   // the cap while the list has not reported 900
      {850, 890, 50, 890, true},  //
      {900, 890, 1, 895, false},  // the first tick that sees 900 hides the bar
      {900, 898, 1, 900, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.target << " " << c.start << " " << c.ticks);
    page.m_progress->Show(TRUE);
    page.m_progressPos = c.start;
    page.m_progress->SetPos(c.start);
    page.m_stalled = page.m_tickCounter = 0;
    page.m_tickDivider = 5;
    // A slow-mode divider that would not be taken: the estimate of an empty list.
    page.m_slowMode = 0;
    RichListTestAccess::SetProgress(page.m_richList, c.target);
    for (int i = 0; i < c.ticks; ++i) page.ProgressTick();
    EXPECT_EQ(page.m_progressPos, c.position);
    EXPECT_EQ(page.m_progress->m_position, c.position);
    EXPECT_EQ(IsShown(page.m_progress->Element()), c.visible);
  }
}

TEST_F(OptimiseFlowPanel, WithoutAnEngineTheScanStillResetsAndTheBarCreepsTo890) {
  Flow f(true, false);
  ASSERT_TRUE(f.Ready());
  FlowPage& page = *f.page;
  page.m_progressPos = 300;
  f.page->StartScan();
  // Every configured category is queued; no scan starts, so none ends.
  EXPECT_EQ(page.m_progressPos, 0);
  EXPECT_EQ(page.m_tickDivider, 5);
  EXPECT_FALSE(f.BarHidden());
  EXPECT_EQ(f.Bar(), kScanningBar);
  EXPECT_EQ(f.Calls(L"EnterBusyState"), 1u);
  EXPECT_EQ(f.host.session->WorkerThread(), nullptr);
  EXPECT_EQ(page.m_richList.Progress().Target(), 55);
  // The page's own timer runs; the ticks are taken here instead.
  EXPECT_TRUE(page.KillTimer(CWeaveUIPageZorbOptimize::kProgressTimer));
  for (int i = 0; i < 2000; ++i) page.ProgressTick();
  EXPECT_EQ(page.m_progressPos, 890);
  EXPECT_FALSE(f.BarHidden());
  EXPECT_EQ(page.scanStops, 0);
  // The way out is the cancel button.
  ASSERT_TRUE(EngineClick(f.Header(), CWeaveUIPageZorbOptimize::kCancelScanButtonId));
  ASSERT_TRUE(PumpUntil([&] { return page.scanStops == 1; }, 20000));
  EXPECT_EQ(page.lastCancelled, 1);
  EXPECT_TRUE(f.BarHidden());
  EXPECT_EQ(UsageTagValue(page.GetStatistics(), L"cancelscan"), 1);
}

// --- Button bars ----------------------------------------------------------------------------

TEST_F(OptimiseFlowPanel, EachBarSetsAllSixControlsWhateverTheyWere) {
  Flow f(false, false);
  ASSERT_TRUE(f.Ready());
  FlowPage& page = *f.page;
  struct Case {
    const char* name;
    std::function<void()> show;
    const char* bar;
  } const cases[] = {
      {"scanning", [&] { page.ShowRunButtons(0); }, kScanningBar},
      {"optimising", [&] { page.ShowRunButtons(1); }, kOptimisingBar},
      {"problems", [&] { page.ShowProblemButtons(); }, kProblemBar},
      {"nothing", [&] { page.ShowNoProblemButtons(); }, kNothingBar},
      {"carry on", [&] { page.ShowCarryOnButtons(); }, kCarryOnBar},
  };
  for (const Case& c : cases) {
    for (bool fromShown : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (fromShown ? " from shown" : " from hidden"));
      for (IWeaveControl* control : {page.m_optimizeButton.p, page.m_carryOnButton.p, page.m_rescanButton.p,
                                     page.m_rescanLink.p, page.m_cancelScanButton.p, page.m_cancelOptimizeButton.p})
        control->ModifyStyle(fromShown ? kWeaveStyleVisible : kWeaveStyleDisabled,
                             fromShown ? kWeaveStyleDisabled : kWeaveStyleVisible);
      page.tags.clear();
      c.show();
      EXPECT_EQ(f.Bar(), c.bar);
      EXPECT_EQ(page.tags, c.bar == kCarryOnBar ? std::vector<std::wstring>{L"<ShowCarryOnButton=1>"}
                                                : std::vector<std::wstring>{});
    }
  }
  // Back in the start view every control is usable again.
  page.ShowRunButtons(0);
  page.OnRecoverDone();
  EXPECT_EQ(f.Bar(), "eeeeSh");
  EXPECT_EQ(f.Calls(L"RestartScan"), 1u);
}

// --- Scans -----------------------------------------------------------------------------------

TEST_F(OptimiseFlowPanel, CompletedScanWithProblemsLeavesTheListAndTheProblemBar) {
  Flow f(true, true);
  ASSERT_TRUE(f.Ready());
  FlowPage& page = *f.page;
  ShowWindow(f.host.hwnd, SW_SHOW);
  ASSERT_TRUE(f.Scan());
  EXPECT_EQ(page.lastCancelled, 0);
  // Every category got its title; the three items wait in the list.
  EXPECT_EQ(page.m_richList.m_titleRows.size(), f.host.session->m_groups.size());
  EXPECT_EQ(page.m_richList.m_allItems.size(), 3u);
  EXPECT_EQ(page.m_richList.m_remaining, 3);
  EXPECT_EQ(page.m_richList.Progress().Target(), 900);
  ASSERT_TRUE(PumpUntil([&] { return f.BarHidden(); }));
  EXPECT_FALSE(page.KillTimer(CWeaveUIPageZorbOptimize::kProgressTimer));
  EXPECT_EQ(f.Bar(), kProblemBar);
  EXPECT_EQ(f.Summary(), L"扫描完成，发现 3 个可优化项");
  EXPECT_EQ(page.m_statusKind, 1);
  EXPECT_TRUE(page.Tagged(L"<ZorbScannedItemCount=3>"));
  EXPECT_EQ(UsageTagValue(page.GetStatistics(), L"haveprob"), 1);
  EXPECT_EQ(f.Calls(L"EnterBusyState"), 1u);
  EXPECT_EQ(f.Calls(L"LeaveBusyState"), 1u);
  EXPECT_EQ(f.Calls(L"ShowNoResultPanel"), 0u);
  EXPECT_TRUE(f.ListEnabled());
  // One ticked item, two not.
  EXPECT_EQ(page.GetCheckAllState(), 2);
  EXPECT_TRUE(SaveClientPng(f.host.hwnd, ResultShotPath(L"optpage_problems.png")));

  // The next scan, on the connection the main panel renews, gets every
  // notice once.
  page.ResetToStart();
  f.RenewSession();
  ASSERT_TRUE(f.Scan());
  EXPECT_EQ(page.m_richList.m_allItems.size(), 3u);
  EXPECT_EQ(page.m_richList.m_remaining, 3);
  EXPECT_EQ(page.m_richList.m_titleRows.size(), f.host.session->m_groups.size());
  ShowWindow(f.host.hwnd, SW_HIDE);
}

TEST_F(OptimiseFlowPanel, TheListsWatchdogStopsTheEnginesScan) {
  Flow f(false, true);
  ASSERT_TRUE(f.Ready());
  FlowPage& page = *f.page;
  HeldGate gate(L"scan", false);  // closed by the page's notice
  page.holdScanAfter = f.host.Category(L"系统设置");
  page.StartScan();
  ASSERT_TRUE(PumpUntil([] { return AtGate(L"scan"); }, 20000));
  // The list gives up waiting for the scan's end while the engine still scans.
  page.m_richList.SendMessageW(WM_TIMER, CRichListVelox::kWatchdogTimer, 0);
  gate.Release();
  ASSERT_TRUE(PumpUntil([&] { return f.WorkerDone(); }, 30000));
  DrainMessages();
  EXPECT_GT(page.scanCancelledNotices, 0) << "the engine's scan ended as a cancelled one";
  EXPECT_EQ(page.scanStops, 1);
  EXPECT_EQ(page.lastCancelled, 0) << "the list ended the scan as a done one";
}

TEST_F(OptimiseFlowPanel, CompletedScanWithNothingShowsTheNoResultPanel) {
  Flow f(false, true);
  ASSERT_TRUE(f.Ready());
  FlowPage& page = *f.page;
  f.host.session->SetExcluded({f.host.Category(L"系统设置"), f.host.Category(L"系统优化")});
  ASSERT_TRUE(f.Scan());
  EXPECT_EQ(page.lastCancelled, 0);
  EXPECT_EQ(page.m_richList.m_remaining, 0);
  EXPECT_EQ(f.Bar(), kNothingBar);
  EXPECT_EQ(f.Summary(), L"扫描完成，没有发现可优化项");
  EXPECT_TRUE(page.Tagged(L"<ZorbScannedItemCount=0>"));
  EXPECT_EQ(UsageTagValue(page.GetStatistics(), L"haveprob"), 0);
  EXPECT_EQ(f.Calls(L"ShowNoResultPanel"), 1u);
  EXPECT_EQ(page.GetCheckAllState(), 0);
}

TEST_F(OptimiseFlowPanel, CancelledScansStayOnThePageWithTheBarTheirItemsCallFor) {
  struct Case {
    bool holdInScan;  // cancelled in the last category, after the settings were found
    const char* bar;
    const wchar_t* summary;
  } const cases[] = {
      {false, kNothingBar, L"扫描已取消，没有发现可优化项"},
      {true, kProblemBar, L"扫描已取消，发现 2 个可优化项"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holdInScan);
    Flow f(false, true);
    ASSERT_TRUE(f.Ready());
    FlowPage& page = *f.page;
    HeldGate gate(L"scan", false);  // closed by the page's notice when held
    if (c.holdInScan) page.holdScanAfter = f.host.Category(L"系统设置");
    ShowWindow(f.host.hwnd, SW_SHOW);
    page.StartScan();
    if (c.holdInScan) {
      ASSERT_TRUE(PumpUntil([] { return AtGate(L"scan"); }, 20000));
      EXPECT_EQ(f.Bar(), kScanningBar);
      EXPECT_TRUE(SaveClientPng(f.host.hwnd, ResultShotPath(L"optpage_scanning.png")));
    }
    // Before the worker's first notice is taken when not held.
    ASSERT_TRUE(EngineClick(f.Header(), CWeaveUIPageZorbOptimize::kCancelScanButtonId));
    EXPECT_EQ(UsageTagValue(page.GetStatistics(), L"cancelscan"), 1);
    gate.Release();
    // The list reports the stop once, at the click; the notices still
    // queued and the engine's cancelled notice leave the final texts alone.
    ASSERT_TRUE(PumpUntil([&] { return page.scanStops >= 1 && f.WorkerDone(); }, 30000));
    DrainMessages();
    EXPECT_EQ(page.scanStops, 1);
    EXPECT_EQ(page.lastCancelled, 1);
    EXPECT_TRUE(f.BarHidden());
    EXPECT_FALSE(page.KillTimer(CWeaveUIPageZorbOptimize::kProgressTimer));
    EXPECT_EQ(f.Bar(), c.bar);
    EXPECT_EQ(f.Summary(), c.summary);
    EXPECT_EQ(page.m_statusKind, 4);
    EXPECT_EQ(f.Calls(L"ShowNoResultPanel"), 0u);
    EXPECT_GE(f.Calls(L"LeaveBusyState"), 1u);
    ShowWindow(f.host.hwnd, SW_HIDE);
  }
}

// A worker that still runs (an undo held at its gate) refuses the next start.
TEST_F(OptimiseFlowPanel, RefusedStartsLeaveNeitherScanningNorOptimisingBehind) {
  Flow f(false, true);
  ASSERT_TRUE(f.Ready());
  f.host.KeepCategories(5);  // the two settings, without the long tweak list
  FlowPage& page = *f.page;
  ASSERT_TRUE(f.Scan());
  ASSERT_TRUE(PumpUntil([&] { return f.WorkerDone(); }, 20000));
  HeldGate gate(L"undo");
  ASSERT_EQ(f.host.session->StartUndoAll(), 1);
  ASSERT_TRUE(PumpUntil([] { return AtGate(L"undo"); }, 20000));

  // A run of the ticked item: back to the problem bar, the list usable.
  ASSERT_TRUE(EngineClick(f.Header(), CWeaveUIPageZorbOptimize::kOptimizeButtonId));
  EXPECT_EQ(page.dialogs, 0);
  EXPECT_EQ(f.Bar(), kProblemBar);
  EXPECT_TRUE(f.ListEnabled());

  // A run the dialog confirmed: its late "msg_confirm_opt" does not switch
  // to the running bar.
  page.UncheckAll();
  page.onDialog = [](CDlgWeavesConfirm& d) {
    d.OnSelectAll();
    d.OnOk();
  };
  ASSERT_TRUE(EngineClick(f.Header(), CWeaveUIPageZorbOptimize::kOptimizeButtonId));
  EXPECT_EQ(page.dialogs, 1);
  EXPECT_EQ(page.lastDialogResult, 1);
  DrainMessages();
  EXPECT_EQ(f.Bar(), kProblemBar);
  EXPECT_TRUE(f.ListEnabled());
  EXPECT_EQ(page.finishes, 0);

  // A scan ends as a cancelled one.
  page.StartScan();
  ASSERT_TRUE(PumpUntil([&] { return page.scanStops == 2; }, 30000));
  EXPECT_EQ(page.lastCancelled, 1);
  // The busy state the scan entered is left again.
  EXPECT_EQ(f.host.owner.calls.back(), L"LeaveBusyState");
  EXPECT_TRUE(f.BarHidden());
  EXPECT_FALSE(page.KillTimer(CWeaveUIPageZorbOptimize::kProgressTimer));
  EXPECT_NE(f.Bar(), kScanningBar);
  EXPECT_EQ(page.m_statusKind, 4);
  gate.Release();
  ASSERT_TRUE(PumpUntil([&] { return f.WorkerDone(); }, 20000));
}

// --- Runs ------------------------------------------------------------------------------------

TEST_F(OptimiseFlowPanel, TickedItemsRunAtOnceAndTheDialogOffersTheRestOncePerReset) {
  Flow f(true, true);
  ASSERT_TRUE(f.Ready());
  FlowPage& page = *f.page;
  ShowWindow(f.host.hwnd, SW_SHOW);
  ASSERT_TRUE(f.Scan());
  std::vector<IOptItem*> unticked;
  page.m_richList.GetUncheckedItems(unticked);
  ASSERT_EQ(unticked.size(), 2u);

  {
    HeldGate gate(L"optimize");
    ASSERT_TRUE(EngineClick(f.Header(), CWeaveUIPageZorbOptimize::kOptimizeButtonId));
    EXPECT_EQ(page.dialogs, 0);
    EXPECT_EQ(UsageTagValue(page.GetStatistics(), L"opt"), 1);
    ASSERT_TRUE(PumpUntil([] { return AtGate(L"optimize"); }, 20000));
    EXPECT_EQ(f.Bar(), kOptimisingBar);
    // The styled line of the step's begin (3), or the plain one the 300 ms
    // timer writes from the engine's current item (0).
    EXPECT_TRUE(page.m_statusKind == 3 || page.m_statusKind == 0) << page.m_statusKind;
    EXPECT_NE(std::wstring(GetWeaveControlText(page.m_statusLine)).find(L"正在优化："), std::wstring::npos);
    EXPECT_GE(f.Calls(L"DisableHeaderButtons"), 1u);
    EXPECT_TRUE(SaveClientPng(f.host.hwnd, ResultShotPath(L"optpage_optimising.png")));
  }
  // Finished with items left: the carry-on bar, and the dialog by itself
  // (closed here without a choice).
  ASSERT_TRUE(PumpUntil([&] { return page.finishes == 1 && page.dialogs == 1; }, 30000))
      << page.finishes << " " << page.dialogs << " " << page.lastStopped << " "
      << page.m_richList.m_confirmationOffered;
  EXPECT_EQ(page.lastStopped, 0);
  EXPECT_EQ(page.lastDialogResult, 2);
  EXPECT_EQ(page.m_richList.m_confirmationOffered, 1);
  EXPECT_EQ(f.Bar(), kCarryOnBar);
  EXPECT_TRUE(f.ListEnabled());
  EXPECT_EQ(page.m_statusKind, 1);
  EXPECT_EQ(page.m_optimisedItems.size(), 1u);
  EXPECT_EQ(f.Summary(), L"已优化 1 项，还有 2 项可优化");
  EXPECT_TRUE(page.Tagged(L"<OptimizedCount=1><RemainedCount=2>"));
  EXPECT_TRUE(page.Tagged(L"<ShowCarryOnButton=1>"));
  EXPECT_TRUE(page.Tagged(L"<ShowConfirmDlg=1>"));
  EXPECT_EQ(UsageTagValue(page.GetStatistics(), L"carryon"), 1);
  EXPECT_TRUE(SaveClientPng(f.host.hwnd, ResultShotPath(L"optpage_carryon.png")));

  // A second run in the same list: no dialog by itself.
  page.m_richList.SetItemChecked(unticked[0], 1);
  ASSERT_TRUE(EngineClick(f.Header(), CWeaveUIPageZorbOptimize::kCarryOnButtonId));
  ASSERT_TRUE(PumpUntil([&] { return page.finishes == 2; }, 30000));
  DrainMessages();
  EXPECT_EQ(page.dialogs, 1);
  EXPECT_EQ(f.Bar(), kCarryOnBar);
  EXPECT_EQ(page.m_optimisedItems.size(), 2u);

  // After a new scan the first run offers the rest again.
  ASSERT_TRUE(PumpUntil([&] { return f.WorkerDone(); }, 20000));
  EngineExport<void(__stdcall*)()>("SandboxEngineReset")();
  ASSERT_TRUE(f.Scan());
  EXPECT_EQ(page.m_richList.m_confirmationOffered, 0);
  EXPECT_TRUE(page.m_optimisedItems.empty());
  ASSERT_TRUE(EngineClick(f.Header(), CWeaveUIPageZorbOptimize::kOptimizeButtonId));
  ASSERT_TRUE(PumpUntil([&] { return page.finishes == 3 && page.dialogs == 2; }, 30000));
  ASSERT_TRUE(PumpUntil([&] { return f.WorkerDone(); }, 20000));
  ShowWindow(f.host.hwnd, SW_HIDE);
}

TEST_F(OptimiseFlowPanel, NothingTickedOpensTheDialogAtOnceAndTheLastRunEndsInTheResultPanel) {
  BramletWindow bramlet;
  Flow f(true, true);
  ASSERT_TRUE(f.Ready());
  FlowPage& page = *f.page;
  ASSERT_TRUE(f.Scan());
  page.tags.clear();
  page.UncheckAll();
  EXPECT_EQ(page.tags, std::vector<std::wstring>{L"<ZorbSelectAll=0>"});
  DrainMessages();
  EXPECT_EQ(page.GetCheckAllState(), 0);
  std::vector<IOptItem*> direct;
  page.m_richList.GetCheckedItems(direct);
  ASSERT_TRUE(direct.empty());

  page.onDialog = [](CDlgWeavesConfirm& d) {
    d.OnSelectAll();
    d.OnOk();
  };
  {
    HeldGate gate(L"optimize");
    ASSERT_TRUE(EngineClick(f.Header(), CWeaveUIPageZorbOptimize::kOptimizeButtonId));
    EXPECT_EQ(page.dialogs, 1);
    EXPECT_EQ(page.lastDialogResult, 1);
    EXPECT_EQ(page.m_richList.m_confirmationOffered, 1);
    EXPECT_TRUE(page.Tagged(L"<ShowConfirmDlg=1>"));
    // The dialog's "msg_confirm_opt" switches to the running bar.
    ASSERT_TRUE(PumpUntil([] { return AtGate(L"optimize"); }, 20000));
    DrainMessages();
    EXPECT_EQ(f.Bar(), kOptimisingBar);
  }
  ASSERT_TRUE(PumpUntil([&] { return page.m_resultPanel != nullptr; }, 30000));
  DrainMessages();
  EXPECT_EQ(page.finishes, 1);
  EXPECT_EQ(page.dialogs, 1);
  EXPECT_EQ(page.m_optimisedItems.size(), 3u);
  EXPECT_EQ(page.m_resultPanel->m_optimizedTotal, 3u);
  EXPECT_EQ(page.m_resultPanel->m_page, static_cast<IOptPanelCallback*>(&page));
  EXPECT_TRUE(page.Tagged(L"<OptimizedCount=3><RemainedCount=0>"));
  EXPECT_TRUE(page.Tagged(L"<ShowResultDlg=1>"));
  EXPECT_EQ(BramletWindow::seen, 1);
  EXPECT_GE(f.Calls(L"ShowCleanState"), 1u);
  EXPECT_FALSE(IsShown(page.m_root));
  ASSERT_TRUE(PumpUntil([&] { return f.WorkerDone(); }, 20000));
}

TEST_F(OptimiseFlowPanel, StoppedRunShowsTheCarryOnBarWithoutTheDialog) {
  Flow f(false, true);
  ASSERT_TRUE(f.Ready());
  f.host.KeepCategories(5);
  FlowPage& page = *f.page;
  ASSERT_TRUE(f.Scan());
  HeldGate gate(L"optimize");
  ASSERT_TRUE(EngineClick(f.Header(), CWeaveUIPageZorbOptimize::kOptimizeButtonId));
  ASSERT_TRUE(PumpUntil([] { return AtGate(L"optimize"); }, 20000));
  ASSERT_TRUE(EngineClick(f.Header(), CWeaveUIPageZorbOptimize::kCancelOptimizeButtonId));
  EXPECT_EQ(UsageTagValue(page.GetStatistics(), L"cancelopt"), 1);
  EXPECT_TRUE(f.ListEnabled());
  gate.Release();
  ASSERT_TRUE(PumpUntil([&] { return page.finishes == 1; }, 30000));
  DrainMessages();
  EXPECT_EQ(page.lastStopped, 1);
  EXPECT_EQ(page.dialogs, 0);
  EXPECT_EQ(page.m_richList.m_confirmationOffered, 0);
  EXPECT_EQ(page.m_statusKind, 2);
  EXPECT_EQ(f.Bar(), kCarryOnBar);
  ASSERT_TRUE(PumpUntil([&] { return f.WorkerDone(); }, 20000));
}

// --- Notices and counts without a run ------------------------------------------------------

TEST_F(OptimiseFlowPanel, AnOptimiseNoticeWithOnlyACategoryOnlyTellsTheList) {
  Flow f(false, false);
  ASSERT_TRUE(f.Ready());
  FlowPage& page = *f.page;
  IOptCategory* category = f.host.allGroups.at(0);
  page.m_statusKind = 1;
  const std::wstring summary = f.Summary();
  ASSERT_NE(page.SetTimer(CWeaveUIPageZorbOptimize::kItemTextTimer, 300), 0u);
  f.host.owner.calls.clear();
  page.OnBegin(OptCallbackOptimize, category, nullptr, nullptr, nullptr);
  page.OnEnd(OptCallbackOptimize, category, nullptr, nullptr, nullptr);
  EXPECT_FALSE(page.KillTimer(CWeaveUIPageZorbOptimize::kItemTextTimer));
  EXPECT_EQ(page.m_statusKind, 1);
  EXPECT_EQ(f.Summary(), summary);
  EXPECT_TRUE(page.m_optimisedItems.empty());
  EXPECT_TRUE(f.host.owner.calls.empty());
}

TEST_F(OptimiseFlowPanel, NoticesMoveTheTargetTheSummaryAndTheLineAsTheirTypesSay) {
  Flow f(false, false);
  ASSERT_TRUE(f.Ready());
  FlowPage& page = *f.page;
  IOptCategory* category = f.host.allGroups.at(0);
  // Each category's end moves the list's target on; 550 goes to 700 here.
  RichListTestAccess::SetProgress(page.m_richList, 55);
  const int targets[] = {300, 550, 700, 850, 850};
  for (int want : targets) {
    SetWeaveControlText(page.m_summaryLabel, L"-");
    page.OnEnd(OptCallbackScan, category, nullptr, nullptr, nullptr);
    EXPECT_EQ(page.m_richList.Progress().Target(), want);
    EXPECT_EQ(f.Summary(), L"正在扫描，已发现 0 个可优化项");
  }
  // The scan's begin writes the summary; a begin with a sub-category does nothing.
  SetWeaveControlText(page.m_summaryLabel, L"-");
  ASSERT_GT(f.host.allGroups.at(0)->GetSubCategoryCount(), 0);
  page.OnBegin(OptCallbackScan, category, f.host.allGroups.at(0)->GetSubCategory(0), nullptr, nullptr);
  EXPECT_EQ(f.Summary(), L"-");
  page.OnBegin(OptCallbackScan, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(f.Summary(), L"正在扫描，已发现 0 个可优化项");

  // A cancelled run: the feedback line, the start panel told.
  f.host.owner.calls.clear();
  page.OnEnd(OptCallbackOptimizeCancelled, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(page.m_statusKind, 2);
  EXPECT_EQ(f.Calls(L"NotifyStartPanel"), 1u);
  // The undo finished: back to the start once the posted notice arrives.
  f.host.owner.calls.clear();
  page.OnEnd(OptCallbackUndoFinished, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(f.host.owner.calls.empty());
  DrainMessages();
  EXPECT_EQ(f.Calls(L"RestartScan"), 1u);
  EXPECT_EQ(page.m_statusKind, 0);
}

TEST_F(OptimiseFlowPanel, LastItemIgnoredShowsResultOrNoResultAndTellsTheBootProgramOnce) {
  int fake[2] = {};
  struct Case {
    bool optimisedBefore;
    bool resultPanel;
  } const cases[] = {{true, true}, {false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.optimisedBefore);
    BramletWindow bramlet;
    Flow f(false, false);
    ASSERT_TRUE(f.Ready());
    FlowPage& page = *f.page;
    page.m_richList.m_remaining = 0;
    if (c.optimisedBefore) page.m_richList.m_optimisedItems.insert(reinterpret_cast<IOptItem*>(&fake[0]));
    page.OnItemIgnored();
    DrainMessages();
    EXPECT_EQ(BramletWindow::seen, 1);
    EXPECT_EQ(page.m_resultPanel != nullptr, c.resultPanel);
    EXPECT_EQ(f.Calls(L"ShowNoResultPanel"), c.resultPanel ? 0u : 1u);
    EXPECT_EQ(page.Tagged(L"<ShowResultDlg=1>"), c.resultPanel);
    EXPECT_EQ(f.Bar(), kNothingBar);
    if (c.resultPanel) {
      // The next result reuses the panel, refilled.
      CWeaveUIResultDlg* first = page.m_resultPanel;
      BramletWindow::seen = 0;
      f.host.owner.calls.clear();
      page.OnItemIgnored();
      DrainMessages();
      EXPECT_EQ(page.m_resultPanel, first);
      EXPECT_EQ(BramletWindow::seen, 1);
      EXPECT_EQ(f.Calls(L"HideCheckAll"), 1u);
    }
    page.m_richList.m_optimisedItems.clear();

    // Items left: neither panel, no notice.
    BramletWindow::seen = 0;
    page.m_richList.m_remaining = 2;
    f.host.owner.calls.clear();
    page.OnItemIgnored();
    DrainMessages();
    EXPECT_EQ(BramletWindow::seen, 0);
    EXPECT_EQ(f.Calls(L"ShowNoResultPanel"), 0u);
    EXPECT_EQ(f.Bar(), kProblemBar);
  }
}

TEST_F(OptimiseFlowPanel, CheckAllWritesItsTagEvenWithAnEmptyListAndStatisticsFollowTheFlags) {
  Flow f(false, false);
  ASSERT_TRUE(f.Ready());
  FlowPage& page = *f.page;
  page.CheckAll();
  page.UncheckAll();
  EXPECT_EQ(page.tags, (std::vector<std::wstring>{L"<ZorbSelectAll=1>", L"<ZorbSelectAll=0>"}));
  // The posted count message rewrites the summary.
  SetWeaveControlText(page.m_summaryLabel, L"-");
  DrainMessages();
  EXPECT_EQ(f.Summary(), L"扫描完成，没有发现可优化项");

  EXPECT_EQ(std::wstring(page.GetStatistics()), L"<cancelscan=0><opt=0><rescan=0><cancelopt=0><carryon=0><haveprob=0>" +
                                                    std::wstring(page.m_richList.GetUsageTags()));
  page.OnCancelScanClicked();
  page.OnCarryOnClicked();
  page.m_richList.m_remaining = 1;
  page.UpdateSummary(0);
  page.ResetToStart();
  EXPECT_EQ(std::wstring(page.GetStatistics()), L"<cancelscan=1><opt=0><rescan=1><cancelopt=0><carryon=1><haveprob=1>" +
                                                    std::wstring(page.m_richList.GetUsageTags()));
}

TEST_F(OptimiseFlowPanel, ReturnToTheStartResetsTheBarTheLineAndTheList) {
  Flow f(false, false);
  ASSERT_TRUE(f.Ready());
  FlowPage& page = *f.page;
  page.m_progressPos = 600;
  page.m_slowMode = 1;
  page.m_tickDivider = 9;
  page.m_progress->Show(FALSE);
  page.m_statusKind = 1;
  page.m_root->ModifyStyle(kWeaveStyleVisible, 0);
  f.host.owner.calls.clear();
  ASSERT_TRUE(EngineClick(f.Header(), CWeaveUIPageZorbOptimize::kRescanLinkId));
  EXPECT_EQ(UsageTagValue(page.GetStatistics(), L"rescan"), 1);
  EXPECT_EQ(page.m_progressPos, 0);
  EXPECT_EQ(page.m_slowMode, 0);
  EXPECT_EQ(page.m_tickDivider, 5);
  EXPECT_FALSE(f.BarHidden());
  EXPECT_EQ(page.m_statusKind, 0);
  EXPECT_EQ(std::wstring(GetWeaveControlText(page.m_statusLine)),
            L"全面提升电脑开机速度、系统速度、上网速度、硬盘速度");
  EXPECT_FALSE(IsShown(page.m_root));
  EXPECT_EQ(page.m_richList.m_session, nullptr);
  EXPECT_EQ(f.host.owner.calls, (std::vector<std::wstring>{L"ShowCleanState", L"RestartScan"}));
}

// Last: the ignored item goes to the suite's ignore list (removed again).
TEST_F(OptimiseFlowPanel, CancelledDialogStillIgnoresItsItemsAndEnablesTheList) {
  Flow f(true, true);
  ASSERT_TRUE(f.Ready());
  f.host.KeepCategories(5);
  FlowPage& page = *f.page;
  ASSERT_TRUE(f.Scan());
  page.UncheckAll();
  DrainMessages();
  page.onDialog = [](CDlgWeavesConfirm& d) {
    VARIANT index;
    index.vt = VT_I4;
    index.lVal = 0;
    CComPtr<IWeaveElement> row;
    d.list()->GetChildAt(index, &row);
    EngineClick(row, CDlgWeavesConfirm::kIgnoreLinkId);
    PostMessageW(d.m_hWnd, WM_CLOSE, 0, 0);
  };
  ASSERT_TRUE(EngineClick(f.Header(), CWeaveUIPageZorbOptimize::kOptimizeButtonId));
  EXPECT_EQ(page.dialogs, 1);
  EXPECT_EQ(page.lastDialogResult, 2);
  DrainMessages();
  EXPECT_EQ(page.m_richList.m_remaining, 1);
  EXPECT_TRUE(f.ListEnabled());
  EXPECT_EQ(f.Bar(), kProblemBar);
  EXPECT_EQ(page.finishes, 0);
  EXPECT_GE(f.Calls(L"EnableHeaderButtons"), 1u);
}

}  // namespace
