// The one-click page's main panel built under a test host element from the
// sandbox theme, with a recording host tab object and a suite main window
// that records the notices it is sent. The panel cases run in a copy of this
// executable placed in a fixture suite (beside a "RezuveRadi.exe"), so the
// module's folder, the theme and the engine are found as in the suite.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/engsession.h"
#include "module/suite/suite.h"
#include "module/errors/VNTL.h"
#include "pages/optimise/mainpanel.h"
#include "module/system/knownpath.h"
#include "module/system/osinfo.h"
#include "pages/optimise/noresultpanel.h"
#include "pages/optimise/optpage.h"
#include "pages/optimise/resultpanel.h"
#include "pages/optimise/startpanel.h"
#include "sandbox/weaves/weaves_test.h"
#include "tests/common/message_pump.h"
#include "tests/common/suite_layout.h"
#include "tests/common/weave_suite.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace {

constexpr velox_test::FixtureSuite kSuite(L"VELOX_MAINPANEL_SUITE");

using velox_test::DrainMessages;
using velox_test::PumpUntil;

std::string ReadBytes(const std::wstring& path) { return velox_test::ReadFileBytes(path); }

// --- The suite's main window: records every WM_COPYDATA --------------------------

struct Notice {
  ULONG_PTR kind;
  std::string bytes;
};
std::vector<Notice>* g_notices = nullptr;

LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COPYDATA && g_notices) {
    const COPYDATASTRUCT* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    g_notices->push_back({cds->dwData, std::string(static_cast<const char*>(cds->lpData), cds->cbData)});
    return 1;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

struct SuiteMainWindow {
  std::vector<Notice> notices;
  HWND hwnd = nullptr;
  SuiteMainWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = MainWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"RezuveRadiMainClass";
    RegisterClassW(&wc);
    hwnd = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    g_notices = &notices;
  }
  ~SuiteMainWindow() {
    g_notices = nullptr;
    if (hwnd) DestroyWindow(hwnd);
  }
  // (state, kind) of 0x6417 records, "visible" for 0x6416 ones.
  std::vector<std::string> Summary() const {
    std::vector<std::string> out;
    for (const Notice& n : notices) {
      if (n.kind == 0x6416) {
        out.push_back("visible");
      } else if (n.kind == 0x6417 && n.bytes.size() >= 8) {
        DWORD state = 0, kind = 0;
        memcpy(&state, n.bytes.data(), 4);
        memcpy(&kind, n.bytes.data() + 4, 4);
        out.push_back("status " + std::to_string(state) + "," + std::to_string(kind));
      } else {
        out.push_back("other");
      }
    }
    return out;
  }
};

// --- The host's tab object ----------------------------------------------------------

class RecordingHostTab final : public IWeaveHostTab {
 public:
  std::vector<std::wstring> calls;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IWeaveHostTab) {
      *out = static_cast<IWeaveHostTab*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE SetTabState(BSTR name, LONG state, LONG flag) override {
    calls.push_back(L"state " + std::wstring(name ? name : L"") + L" " + std::to_wstring(state) + L" " +
                    std::to_wstring(flag));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CommitTabState(LONG value) override {
    calls.push_back(L"commit " + std::to_wstring(value));
    return S_OK;
  }
};

// An object that is not an element at all.
class NotAnElement final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = iid == IID_IUnknown ? this : nullptr;
    return *out ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

int SharedLoader() {
  static const int result = velox_test::InitSharedLoaderAt(kSuite.Root());
  return result;
}

DWORD StyleOf(IWeaveElement* e) {
  DWORD s = 0;
  if (e) e->GetStyle(&s);
  return s;
}
bool Visible(IWeaveElement* e) { return (StyleOf(e) & kWeaveStyleVisible) != 0; }
bool Disabled(IWeaveElement* e) { return (StyleOf(e) & kWeaveStyleDisabled) != 0; }
SHORT CheckOf(IWeaveElement* e) {
  CComPtr<IWeaveTabElement> check;
  if (e) e->QueryInterface(IID_IWeaveTabElement, reinterpret_cast<void**>(&check));
  SHORT s = -1;
  if (check) check->GetCheck(&s);
  return s;
}

// The host window with the element the page is built under (300 pixels
// high), the host's tab object on it, and the page.
struct Fixture : velox_test::TestHostWindow {
  RecordingHostTab tab;
  IWeaveUIPage* page = nullptr;
  CMainPanel* panel = nullptr;

  Fixture() : TestHostWindow(kSuite.ThemeFolder()) {
    if (!host) return;
    CComPtr<IWeaveProperties> props;
    if (parent) parent->QueryInterface(IID_IWeaveProperties, reinterpret_cast<void**>(&props));
    if (props) props->SetIntProperty(kWeavePropHostObject, reinterpret_cast<LONG_PTR>(static_cast<IUnknown*>(&tab)));
    page = CreateOneClickPage(GetSharedWeaveLoader().application, parent, nullptr);
    panel = static_cast<CMainPanel*>(page);
    DrainMessages();
  }
  // The page goes before the window it was built in.
  ~Fixture() {
    if (page) page->Release();
  }
};

class MainPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kSuite.InCopy()) GTEST_SKIP() << "runs in the fixture suite";
    ASSERT_EQ(SharedLoader(), 1);
  }
};

// The theme package cut short after the theme was loaded: its scan
// configuration cannot be read, so the page fails (the host's error state)
// and the error record names the package, instead of a page whose scan
// finds nothing to optimise. The package is put back at the end.
TEST_F(MainPanel, ADamagedScanConfigurationFailsThePageWithARecord) {
  const std::wstring package = kSuite.ThemeFolder() + L"\\VeloxOpt\\VeloxOpt_theme.ui";
  const std::string whole = ReadBytes(package);
  ASSERT_GT(whole.size(), 64u);
  struct Restore {
    const std::wstring& path;
    const std::string& bytes;
    ~Restore() { velox_test::WriteFileBytes(path, bytes); }
  } restore{package, whole};
  for (size_t keep : {whole.size() / 2, size_t(20)}) {
    SCOPED_TRACE(keep);
    velox_test::WriteFileBytes(package, whole.substr(0, keep));
    VN_APP_ERROR(7, L"before");
    Fixture f;
    EXPECT_EQ(f.page, nullptr);
    CString line;
    FormatErrorRecord(line);
    EXPECT_NE(std::wstring(line.GetString()).find(L"VeloxOpt\\VeloxOpt_theme.ui"), std::wstring::npos)
        << line.GetString();
  }
}

TEST_F(MainPanel, HeaderTakesTheTop110PixelsAndTheBodyTheRest) {
  Fixture f;
  ASSERT_TRUE(f.page);
  ASSERT_TRUE(f.panel->header());
  ASSERT_TRUE(f.panel->layoutRoot());
  RECT header = {}, body = {};
  f.panel->header()->GetRect(&header);
  f.panel->layoutRoot()->GetRect(&body);
  EXPECT_EQ(header.bottom - header.top, 110);
  EXPECT_EQ(body.top, header.bottom);
  EXPECT_EQ(body.bottom - body.top, 190);
  EXPECT_EQ(GetWeaveElementId(f.panel->header()), CMainPanel::kHeaderId);
  ASSERT_TRUE(f.panel->startPanel());
  EXPECT_EQ(f.panel->startPanel()->IsStartViewVisible(), 1);
  EXPECT_TRUE(f.panel->session());
  // The start panel handed over its link bar: the check-all box is bound,
  // hidden and disabled.
  ASSERT_TRUE(f.panel->headerLink(8));
  EXPECT_FALSE(Visible(f.panel->headerLink(8)));
  EXPECT_TRUE(Disabled(f.panel->headerLink(8)));
}

TEST_F(MainPanel, CreateFailsQuietlyAndReleasesThePanel) {
  NotAnElement stranger;
  Fixture f;
  ASSERT_TRUE(f.parent);
  IWeaveApplication* app = GetSharedWeaveLoader().application;
  EXPECT_EQ(CreateOneClickPage(nullptr, f.parent, nullptr), nullptr);
  EXPECT_EQ(CreateOneClickPage(app, nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateOneClickPage(app, &stranger, nullptr), nullptr);
  ULONG before = GetWeaveChildCount(f.parent);
  const std::wstring theme = kSuite.ThemeFolder() + L"\\theme_veloxopt2.xml";
  ASSERT_TRUE(MoveFileW(theme.c_str(), (theme + L".away").c_str()));
  EXPECT_EQ(CreateOneClickPage(app, f.parent, nullptr), nullptr);
  ASSERT_TRUE(MoveFileW((theme + L".away").c_str(), theme.c_str()));
  EXPECT_EQ(GetWeaveChildCount(f.parent), before) << "nothing was built";
}

TEST_F(MainPanel, ProblemStateActsOnceAndTellsHostAndSuite) {
  SuiteMainWindow suite;
  Fixture f;
  ASSERT_TRUE(f.page);
  const int logos = f.panel->logoUpdates();
  f.panel->ShowProblemState();
  f.panel->ShowProblemState();
  EXPECT_EQ(f.panel->viewState(), 2);
  EXPECT_EQ(f.tab.calls, (std::vector<std::wstring>{L"state drassolin 2 1", L"commit 1"}));
  EXPECT_EQ(f.panel->logoUpdates(), logos + 1);
  EXPECT_EQ(suite.Summary(), (std::vector<std::string>{"status 4,2"}));
  f.tab.calls.clear();
  f.panel->ShowCleanState();
  f.panel->ShowCleanState();
  EXPECT_EQ(f.tab.calls, (std::vector<std::wstring>{L"state drassolin 0 1", L"commit 1"}));
  EXPECT_EQ(suite.Summary().size(), 1u) << "the clean state sends no notice";
}

TEST_F(MainPanel, BusyThenIdleEndsPartlyTickedAndNotifiesByVisibility) {
  struct Case {
    bool visible;
    std::vector<std::string> notices;
  };
  const Case cases[] = {
      {false, {"status 1,2", "status 4,1"}},
      {true, {"status 1,2", "visible"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.visible);
    SuiteMainWindow suite;
    Fixture f;
    ASSERT_TRUE(f.page);
    f.panel->ShowProblemState();
    if (c.visible) f.page->OnShown(0, 0);
    suite.notices.clear();
    f.panel->EnterBusyState();
    IWeaveElement* box = f.panel->headerLink(8);
    ASSERT_TRUE(box);
    EXPECT_TRUE(Visible(box));
    EXPECT_TRUE(Disabled(box));
    EXPECT_TRUE(Disabled(f.panel->headerLink(1))) << "the ignored link too";
    EXPECT_EQ(f.panel->busy(), 1);
    f.panel->LeaveBusyState(0, 1, 2);
    EXPECT_EQ(f.panel->busy(), 0);
    EXPECT_FALSE(Disabled(box));
    EXPECT_EQ(CheckOf(box), 2);
    EXPECT_EQ(f.panel->checkAllState(), 2);
    EXPECT_FALSE(Disabled(f.panel->headerLink(1)));
    EXPECT_FALSE(Disabled(f.panel->headerLink(3)));
    EXPECT_EQ(suite.Summary(), c.notices);
  }
}

TEST_F(MainPanel, SharedValuesAndRestartScanKeepTheStartView) {
  Fixture f;
  ASSERT_TRUE(f.page);
  f.panel->SetSharedValue(nullptr, 3);
  f.panel->SetSharedValue(L"开机启动项", 1);
  f.panel->SetSharedValue(L"开机启动项", 0);
  auto shared = f.panel->GetSharedValues();
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared.begin()->second, 0);
  f.panel->ShowProblemState();
  ASSERT_EQ(f.panel->startPanel()->boxes().size(), 6u);
  f.panel->RestartScan();
  ASSERT_NE(f.panel->session(), nullptr);
  EXPECT_EQ(f.panel->session()->m_groups.size(), 6u);
  EXPECT_EQ(f.panel->startPanel()->m_session, f.panel->session());
  EXPECT_EQ(f.panel->viewState(), 2) << "a restart leaves the view state";
  EXPECT_EQ(f.panel->startPanel()->IsStartViewVisible(), 1);
  EXPECT_FALSE(Visible(f.panel->headerLink(8)));
  EXPECT_EQ(f.panel->checkAllState(), 0);
  ASSERT_EQ(f.panel->startPanel()->boxes().size(), 6u);
}

TEST_F(MainPanel, CloseWritesTheFiveCountersAfterTheStartPanelTags) {
  Fixture f;
  ASSERT_TRUE(f.page);
  f.page->Close();
  std::wstring line = f.panel->lastUsageLine().GetString();
  const std::wstring counters = L"<showvelox=1><clickstart=0><clickignore=0><clickhistory=0><checkall=0>";
  std::wstring start = f.panel->startPanel()->GetStatistics().GetString();
  EXPECT_EQ(line, start + counters);
  EXPECT_NE(start.find(L"<catcheck="), std::wstring::npos);
}

TEST_F(MainPanel, PageOperationsAnswerTheirConstants) {
  Fixture f;
  ASSERT_TRUE(f.page);
  EXPECT_EQ(f.page->Check(nullptr), E_INVALIDARG);
  EXPECT_EQ(f.page->Check(&f), S_OK);
  EXPECT_EQ(f.page->OnShown(0, 0), 1);
  EXPECT_EQ(f.page->OnHidden(0, 0), 1);
  EXPECT_EQ(f.page->Constant1(), 1);
  EXPECT_EQ(f.page->Constant2(), 0);
  EXPECT_EQ(f.page->Constant3(), 1);
  EXPECT_EQ(f.page->Constant4(), 0);
  // A command message the panel does not know is taken and does nothing.
  ASSERT_TRUE(f.panel->m_hWnd);
  EXPECT_EQ(SendMessageW(f.panel->m_hWnd, GetDispatchVeloxCommandMsg(), 5, 0), 0);
}

TEST_F(MainPanel, NoResultPanelIsMadeOnceAndJoinsTheCloseLine) {
  Fixture f;
  ASSERT_TRUE(f.page);
  f.panel->ShowProblemState();
  f.tab.calls.clear();
  f.panel->ShowNoResultPanel();
  CNoresultPanel* first = f.panel->noResultPanel();
  ASSERT_TRUE(first);
  EXPECT_EQ(f.panel->viewState(), 0);
  EXPECT_EQ(f.tab.calls, (std::vector<std::wstring>{L"state drassolin 0 0", L"commit 1"}));
  EXPECT_EQ(f.panel->startPanel()->IsStartViewVisible(), 0) << "the no-result sections are shown";
  EXPECT_EQ(first->tiles().size(), 6u);
  f.panel->ShowNoResultPanel();
  EXPECT_EQ(f.panel->noResultPanel(), first) << "reused";
  EXPECT_EQ(first->tiles().size(), 6u) << "refilled, not doubled";
  f.page->Close();
  const std::wstring line = f.panel->lastUsageLine().GetString();
  const size_t counters = line.find(L"<showvelox=1>"), nores = line.find(L"<shownores=");
  ASSERT_NE(counters, std::wstring::npos);
  ASSERT_NE(nores, std::wstring::npos);
  EXPECT_LT(counters, nores) << "the no-result tags follow the page's counters";
  // Back to the start view with a fresh connection the panel now shares.
  f.panel->RestartScan();
  EXPECT_EQ(f.panel->startPanel()->IsStartViewVisible(), 1);
  EXPECT_EQ(first->m_session, f.panel->session());
}

TEST_F(MainPanel, OptimizePageIsMadeOnceIntoTheStartPanelsSections) {
  Fixture f;
  ASSERT_TRUE(f.page);
  EXPECT_EQ(f.panel->optimizePage(), nullptr) << "made on first need";
  f.panel->ShowOptimizePage();
  CWeaveUIPageZorbOptimize* page = f.panel->optimizePage();
  ASSERT_TRUE(page);
  ASSERT_TRUE(page->m_hWnd);
  EXPECT_EQ(page->m_session, f.panel->session());
  EXPECT_EQ(static_cast<IOptPanelCallback*>(page), f.panel->startPanel()->m_scanPage);
  ASSERT_TRUE(page->m_listArea);
  // The list area is a section of the start panel's lower group.
  CComPtr<IWeaveElement> group;
  page->m_listArea->GetParentElement(&group);
  EXPECT_EQ(GetWeaveElementId(group), CStartscanPanel::kLowerGroupId);
  RECT parent = {}, root = {};
  f.parent->GetRect(&parent);
  page->m_root->GetRect(&root);
  EXPECT_EQ(root.bottom, parent.bottom - 32);
  f.panel->ShowOptimizePage();
  EXPECT_EQ(f.panel->optimizePage(), page) << "the window exists: nothing more";
  // The header's check-all box shows with the links only while the page's
  // list is what the start panel shows.
  f.panel->ShowHeaderLinks(1);
  EXPECT_FALSE(Visible(f.panel->headerLink(8)));
  f.panel->startPanel()->ShowSections(CWeaveUIPageZorbOptimize::kHeaderAreaId, CWeaveUIPageZorbOptimize::kListAreaId);
  f.panel->ShowHeaderLinks(1);
  EXPECT_TRUE(Visible(f.panel->headerLink(8)));
  // A rebuilt connection reaches the page too.
  f.panel->RestartScan();
  EXPECT_EQ(page->m_session, f.panel->session());
  // The page's tags end the close line, after the page's own counters.
  f.page->Close();
  const std::wstring line = f.panel->lastUsageLine().GetString();
  const size_t counters = line.find(L"<checkall="), pageTags = line.find(L"<cancelscan=0><opt=0>");
  ASSERT_NE(pageTags, std::wstring::npos) << std::string(line.begin(), line.end());
  EXPECT_LT(counters, pageTags);
}

// --- Host commands ---------------------------------------------------------------

const wchar_t kSafeCmdKey[] = L"SOFTWARE\\RezuveRadi\\Wrenbox\\safecmd";

// The stored sub-command: NULL removes it.
void SetSafeCmd(const wchar_t* text, DWORD type = REG_SZ) {
  HKEY key = nullptr;
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSafeCmdKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (!key) return;
  RegDeleteValueW(key, L"cmd");
  if (text) RegSetValueExW(key, L"cmd", 0, type, reinterpret_cast<const BYTE*>(text), DWORD((wcslen(text) + 1) * 2));
  RegCloseKey(key);
}
bool SafeCmdPresent() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSafeCmdKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  LSTATUS r = RegQueryValueExW(key, L"cmd", nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

// What the command left in the panel window's queue, taken out of it.
std::vector<std::string> TakePosts(HWND panel) {
  std::vector<std::string> out;
  MSG m;
  while (PeekMessageW(&m, panel, 0, 0, PM_REMOVE)) {
    if (m.message == GetDispatchVeloxCommandMsg())
      out.push_back("dispatch " + std::to_string(m.wParam) + "," + std::to_string(m.lParam));
    else if (m.message == GetVeloxDirectScanMsg())
      out.push_back("direct scan");
    else if (m.message == GetVeloxDelayCalMsg())
      DispatchMessageW(&m);
    else if (m.message == WM_TIMER || m.message == GetVeloxDelayGetItemCountMsg() ||
             m.message == GetVeloxGetItemCountDoneMsg() || m.message == GetVeloxDelayShowTimeMsg())
      DispatchMessageW(&m);  // the start panel's, on the window it shares
    else
      out.push_back("other");
  }
  return out;
}

class RecordingHostEvents final : public IWeaveHostEvents {
 public:
  std::vector<std::wstring> events;
  LONG WEAVE_PAGE_CALL FireEvent(BSTR name, LONG, LONG value, const wchar_t* text) override {
    std::wstring e = std::wstring(name ? name : L"") + L" " + std::to_wstring(value);
    if (text) e += std::wstring(L" ") + text;
    events.push_back(e);
    return 0;
  }
};

class RecordingScanPage final : public IOptPanelCallback {
 public:
  int scans = 0;
  void StartScan() override { ++scans; }
  void ResetToStart() override {}
};

// A rescan replaces the engine connection; the result panel's tiles were
// built over the old one's categories and no longer answer a hover.
TEST_F(MainPanel, ARescanLeavesTheResultTilesNoCategoryOfTheOldConnection) {
  Fixture f;
  ASSERT_TRUE(f.page);
  f.panel->ShowOptimizePage();
  CWeaveUIPageZorbOptimize* page = f.panel->optimizePage();
  ASSERT_TRUE(page && page->m_hWnd);
  OptEngineSession* old = f.panel->session();
  ASSERT_TRUE(old);
  ASSERT_FALSE(old->m_groups.empty()) << "the sandbox configuration";
  IOptCategory* leftOut = old->m_groups[0];
  // Left out of the scan, and its start box unticked.
  old->SetExcluded({leftOut});
  f.panel->SetSharedValue(leftOut->GetName(), 0);
  ::SendMessageW(page->m_hWnd, RegisterWindowMessageW(L"msg_zorb_notify_show_result_window"), 0, 0);
  CWeaveUIResultDlg* result = page->m_resultPanel;
  ASSERT_TRUE(result);
  CComPtr<IWeaveElement> tile;
  for (auto& t : result->tiles())
    if (TileCategory(t) == leftOut) tile = t;
  ASSERT_TRUE(tile);
  auto hover = velox_test::EngineFn<PFN_SandboxWeaveHover>("SandboxWeaveHover");
  auto marked = [&] {
    return Visible(WeaveChild(tile, CWeaveUIResultDlg::kTileTickedId)) ||
           Visible(WeaveChild(tile, CWeaveUIResultDlg::kTileUntickedId));
  };
  // While the connection lives, the left-out tile follows the pointer.
  ASSERT_TRUE(hover(tile, CWeaveUIResultDlg::kTemplateId, TRUE));
  EXPECT_TRUE(marked());
  ASSERT_TRUE(hover(tile, CWeaveUIResultDlg::kTemplateId, FALSE));
  EXPECT_FALSE(marked());

  f.panel->RestartScan();
  // The new connection may stand where the old one stood: what counts is
  // that nothing of the old one is kept.
  EXPECT_TRUE(result->tiles().empty()) << "tiles over the old connection's categories stay advised";
  EXPECT_TRUE(result->m_records.empty());
  EXPECT_EQ(result->m_session, nullptr);
  // The new connection leaves every category out, whichever addresses its
  // categories took.
  std::vector<IOptCategory*> all(f.panel->session()->m_groups.begin(), f.panel->session()->m_groups.end());
  f.panel->session()->SetExcluded(all);
  hover(tile, CWeaveUIResultDlg::kTemplateId, TRUE);
  EXPECT_FALSE(marked()) << "a tile of the old connection answers no hover";
  hover(tile, CWeaveUIResultDlg::kTemplateId, FALSE);
  // The next result builds over the new connection.
  ::SendMessageW(page->m_hWnd, RegisterWindowMessageW(L"msg_zorb_notify_show_result_window"), 0, 0);
  EXPECT_EQ(result->m_session, f.panel->session());
  EXPECT_FALSE(result->tiles().empty());
  for (auto& t : result->tiles()) {
    bool known = false;
    for (CGroupItem* g : f.panel->session()->m_groups) known = known || TileCategory(t) == g;
    EXPECT_TRUE(known);
  }
}

TEST_F(MainPanel, CommandsPostTheirNavigationAndConsumeTheStoredSubCommand) {
  struct Case {
    const char* what;
    const wchar_t* name;
    const wchar_t* stored;
    bool untickAll;
    LONG taken;
    std::vector<std::string> posts;
  };
  const Case cases[] = {
      {"boot time, any case", L"MyBootTime", L"x", false, 1, {"dispatch 6,0"}},
      {"boot time on its chart", L"myboottime", L"chart", false, 1, {"dispatch 6,1"}},
      {"startup with a scan", L"qidongxiang", L"scan", false, 1, {"dispatch 2,0", "direct scan"}},
      {"history", L"youhuajilu", nullptr, false, 1, {"dispatch 4,0"}},
      {"one-click", L"yijianyouhua", nullptr, false, 1, {}},
      {"deep", L"shenduyouhua", nullptr, false, 1, {}},
      {"unknown with a scan", L"nothing", L"SCAN", false, 0, {"direct scan"}},
      {"unknown, nothing ticked", L"nothing", L"scan", true, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    ASSERT_TRUE(f.page);
    if (c.untickAll) {
      std::map<CString, int> none;
      for (CGroupItem* g : f.panel->session()->m_groups) none[CString(g->GetName())] = 0;
      f.panel->startPanel()->m_rememberedStates = none;
      f.panel->startPanel()->BuildCategoryBoxes();
      ASSERT_EQ(f.panel->startPanel()->IsNoCategoryChecked(), 1);
    }
    SetSafeCmd(c.stored);
    EXPECT_EQ(f.page->Command(c.name, 0, 0), c.taken);
    EXPECT_EQ(TakePosts(f.panel->m_hWnd), c.posts);
    EXPECT_FALSE(SafeCmdPresent()) << "a stored sub-command is used once";
  }
  Fixture f;
  ASSERT_TRUE(f.page);
  EXPECT_EQ(f.page->Command(nullptr, 0, 0), 0);
  // An overlong or wrongly typed value is left alone and means nothing.
  SetSafeCmd(std::wstring(300, L's').c_str());
  EXPECT_EQ(f.page->Command(L"nothing", 0, 0), 0);
  EXPECT_TRUE(SafeCmdPresent());
  EXPECT_EQ(TakeSafeSubCommand(), CString());
  SetSafeCmd(L"scan", REG_MULTI_SZ);
  EXPECT_EQ(TakeSafeSubCommand(), CString());
  EXPECT_TRUE(SafeCmdPresent());
  SetSafeCmd((std::wstring(259, L'a')).c_str(), REG_EXPAND_SZ);
  EXPECT_EQ(TakeSafeSubCommand().GetLength(), 259);
  SetSafeCmd(nullptr);
}

// The message-only windows of this thread.
std::set<HWND> OwnMessageOnlyWindows() {
  std::set<HWND> out;
  for (HWND w = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); w;
       w = FindWindowExW(HWND_MESSAGE, w, nullptr, nullptr))
    if (GetWindowThreadProcessId(w, nullptr) == GetCurrentThreadId()) out.insert(w);
  return out;
}

// Opening the page makes one hidden window, which the start panel shares:
// its posts, timers and the count worker's answer arrive there, the main
// panel's own messages still reach the main panel, and the window goes
// with the page.
TEST_F(MainPanel, OpeningMakesOneHiddenWindowBothPanelsTakeTheirMessagesOn) {
  Fixture f;
  ASSERT_TRUE(f.page);
  const std::set<HWND> before = OwnMessageOnlyWindows();
  RecordingHostEvents events;
  IWeaveUIPage* page = CreateOneClickPage(GetSharedWeaveLoader().application, f.parent, &events);
  ASSERT_TRUE(page);
  CMainPanel* panel = static_cast<CMainPanel*>(page);
  std::set<HWND> made;
  for (HWND w : OwnMessageOnlyWindows())
    if (!before.count(w)) made.insert(w);
  ASSERT_TRUE(panel->m_hWnd);
  EXPECT_EQ(made, std::set<HWND>{panel->m_hWnd});
  CStartscanPanel* start = panel->startPanel();
  ASSERT_TRUE(start);
  EXPECT_EQ(start->m_hWnd, panel->m_hWnd);
  DrainMessages();
  // The start panel's posted request ran on it and its worker answers it.
  EXPECT_TRUE(start->countFetch().Started());
  EXPECT_EQ(start->countFetch().targetWindow, panel->m_hWnd);
  // A timer of the start panel's tip: the end of its display time starts
  // the fade-out on the same window.
  KillTimer(panel->m_hWnd, CStartscanPanel::kTipFadeOutTimer);
  SendMessageW(panel->m_hWnd, WM_TIMER, CStartscanPanel::kTipShowTimer, 0);
  EXPECT_TRUE(KillTimer(panel->m_hWnd, CStartscanPanel::kTipFadeOutTimer));
  // The main panel's own: a tab command opens the tab view.
  EXPECT_EQ(panel->returnMode(), 0);
  SendMessageW(panel->m_hWnd, GetDispatchVeloxCommandMsg(), 2, 0);
  EXPECT_EQ(panel->returnMode(), 1);
  ASSERT_TRUE(PumpUntil([&] { return !start->IsPulsing(); }));
  for (HWND w : OwnMessageOnlyWindows())
    if (!before.count(w)) made.insert(w);
  page->Release();
  DrainMessages();
  for (HWND w : made) EXPECT_FALSE(IsWindow(w));
  // Nothing more is timed or posted on a window that went before the page.
  page = CreateOneClickPage(GetSharedWeaveLoader().application, f.parent, nullptr);
  ASSERT_TRUE(page);
  panel = static_cast<CMainPanel*>(page);
  ASSERT_TRUE(panel->startPanel() && panel->startPanel()->m_hWnd == panel->m_hWnd);
  DestroyWindow(panel->m_hWnd);
  EXPECT_EQ(panel->startPanel()->m_hWnd, nullptr);
  page->Release();
}

// Other pages keep the shared loader's application uncounted: opening the
// one-click page leaves it in place.
TEST_F(MainPanel, OpeningKeepsTheSharedApplication) {
  Fixture f;
  ASSERT_TRUE(f.page);
  CComPtr<IWeaveApplication> before = GetSharedWeaveLoader().application.p;
  ASSERT_TRUE(before);
  IWeaveUIPage* page = CreateOneClickPage(GetSharedWeaveLoader().application, f.parent, nullptr);
  ASSERT_TRUE(page);
  EXPECT_EQ(GetSharedWeaveLoader().application.p, before.p);
  page->Release();
}

// Nothing the first paint shows needs the ignore list converted: a page
// converts it in its delayed initialisation, a page released before that
// as it goes, and a page that failed at once; none leaves it unconverted.
TEST_F(MainPanel, TheIgnoreListIsConvertedAfterTheFirstPaintAndOnEveryOtherWayOut) {
  Fixture f;
  ASSERT_TRUE(f.page);
  CString folder;
  ASSERT_TRUE(GetKnownPath(kPathModuleFolder, folder));
  const std::wstring list = std::wstring(folder.GetString()) + L"\\ignorelist.ini";
  const std::wstring package = kSuite.ThemeFolder() + L"\\VeloxOpt\\VeloxOpt_theme.ui";
  struct Restore {
    std::wstring path;
    std::string bytes;
    ~Restore() { velox_test::WriteFileBytes(path, bytes); }
  } restoreList{list, ReadBytes(list)}, restorePackage{package, ReadBytes(package)};
  const std::string ansi = "abc", converted(
                                      "\xFF\xFE"
                                      "a\0b\0c\0",
                                      8);
  struct Case {
    const char* what;
    bool damagedPackage;
    bool drain;
  } const cases[] = {
      {"painted, then its delayed initialisation", false, true},
      {"released before its delayed initialisation", false, false},
      {"failed to build", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    velox_test::WriteFileBytes(list, ansi);
    velox_test::WriteFileBytes(package, c.damagedPackage ? restorePackage.bytes.substr(0, 20) : restorePackage.bytes);
    IWeaveUIPage* page = CreateOneClickPage(GetSharedWeaveLoader().application, f.parent, nullptr);
    EXPECT_EQ(page != nullptr, !c.damagedPackage);
    if (page && c.drain) {
      EXPECT_EQ(ReadBytes(list), ansi) << "converted before the first paint";
      DrainMessages();
    }
    if (page) page->Release();
    EXPECT_EQ(ReadBytes(list), converted);
  }
}

TEST_F(MainPanel, ReturnButtonFollowsTheTabViewAndTheDirectScanWaitsForTheStartView) {
  Fixture f;
  ASSERT_TRUE(f.page);
  RecordingHostEvents events;
  RecordingScanPage scanPage;
  // The host's events reach a page built without them only through Create;
  // a second page is built with them.
  IWeaveUIPage* page = CreateOneClickPage(GetSharedWeaveLoader().application, f.parent, &events);
  ASSERT_TRUE(page);
  CMainPanel* panel = static_cast<CMainPanel*>(page);
  TakePosts(panel->m_hWnd);
  // The page made once takes no other scan page afterwards.
  panel->ShowOptimizePage();
  ASSERT_TRUE(panel->optimizePage());
  panel->startPanel()->m_scanPage = &scanPage;
  // A switch of the start panel plays on the club's ticks.
  auto settled = [&] { return PumpUntil([&] { return !panel->startPanel()->IsPulsing(); }); };
  const std::wstring style = L"VantalLumobrae.Main.ReturnButton.ChangeStyle";

  EXPECT_EQ(page->Command(L"VantalLumobrae.Main.ReturnButton.Clicked", 0, 0), 0) << "not in return mode";
  EXPECT_TRUE(events.events.empty());

  SendMessageW(panel->m_hWnd, GetDispatchVeloxCommandMsg(), 2, 0);
  EXPECT_EQ(panel->returnMode(), 1);
  ASSERT_EQ(events.events.size(), 1u);
  EXPECT_EQ(events.events[0], style + L" 2 " + kSuite.ThemeFolder() + L"\\VeloxOpt\\Image\\shouqi.png");
  // A second tab in return mode changes no style.
  SendMessageW(panel->m_hWnd, GetDispatchVeloxCommandMsg(), 4, 0);
  EXPECT_EQ(events.events.size(), 1u);
  page->OnShown(0, 0);
  EXPECT_EQ(events.events.back(), style + L" 2 " + kSuite.ThemeFolder() + L"\\VeloxOpt\\Image\\shouqi.png");

  // A direct scan from a tab view goes back first and scans once the
  // switch back has ended.
  ASSERT_TRUE(settled());
  SendMessageW(panel->m_hWnd, GetVeloxDirectScanMsg(), 0, 0);
  EXPECT_EQ(panel->returnMode(), 0);
  EXPECT_EQ(events.events.back(), style + L" 1");
  EXPECT_EQ(panel->scanPending(), 1);
  EXPECT_EQ(scanPage.scans, 0);
  EXPECT_EQ(panel->jumpHintAllowed(), 0);
  EXPECT_TRUE(panel->startPanel()->IsPulsing());
  ASSERT_TRUE(settled());
  EXPECT_EQ(scanPage.scans, 1);
  EXPECT_EQ(panel->scanPending(), 0);
  EXPECT_EQ(panel->startPanel()->m_scanStarted, 1);
  panel->StartPendingScan();
  EXPECT_EQ(scanPage.scans, 1) << "nothing pending";

  // From the start view a direct scan starts at once.
  SendMessageW(panel->m_hWnd, GetVeloxDirectScanMsg(), 0, 0);
  EXPECT_EQ(scanPage.scans, 2);

  SendMessageW(panel->m_hWnd, GetDispatchVeloxCommandMsg(), 6, 0);
  EXPECT_EQ(panel->returnMode(), 1);
  ASSERT_TRUE(settled());
  EXPECT_EQ(page->Command(L"vantallumobrae.main.returnbutton.clicked", 0, 0), 1);
  EXPECT_EQ(panel->returnMode(), 0);
  EXPECT_EQ(events.events.back(), style + L" 1");
  page->Release();
}

// --- Header links and the jump hint ----------------------------------------------

RECT RectOf(IWeaveElement* e) {
  RECT r = {};
  if (e) e->GetRect(&r);
  return r;
}
CComPtr<IWeaveElement> ParentElement(IWeaveElement* e) {
  CComPtr<IWeaveElement> parent;
  if (e) e->GetParentElement(&parent);
  return parent;
}
std::wstring LinkText(IWeaveElement* e) {
  CComPtr<IWeaveControl> c;
  if (e) e->QueryInterface(IID_IWeaveControl, reinterpret_cast<void**>(&c));
  return c ? std::wstring(GetWeaveControlText(c).GetString()) : std::wstring();
}

const wchar_t kWrenboxKey[] = L"SOFTWARE\\RezuveRadi\\Wrenbox";
// "stijmp": type 0 removes it.
void SetJumpSetting(DWORD type, DWORD value = 0) {
  HKEY key = nullptr;
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, kWrenboxKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (!key) return;
  RegDeleteValueW(key, L"stijmp");
  if (type == REG_DWORD) RegSetValueExW(key, L"stijmp", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
  if (type == REG_SZ) RegSetValueExW(key, L"stijmp", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"0"), 4);
  RegCloseKey(key);
}

// The jump hint off while it lives, then "stijmp" as it was: the hint
// starts when the startup service reports its items, at a time a test
// does not choose, and raises the links' container while it runs.
struct JumpHintOff {
  DWORD type = 0, value = 0;
  JumpHintOff() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWrenboxKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
      DWORD size = sizeof(value);
      if (RegQueryValueExW(key, L"stijmp", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
        type = 0;
      RegCloseKey(key);
    }
    SetJumpSetting(REG_DWORD, 0);
  }
  ~JumpHintOff() { SetJumpSetting(type == REG_DWORD || type == REG_SZ ? type : 0, value); }
};

TEST_F(MainPanel, LinksLineUpFromTheRightEdge) {
  JumpHintOff off;
  struct Case {
    const char* what;
    int osClass;
    int align;
  };
  const Case cases[] = {
      {"later system, bound", kOsWin7, 1}, {"later system, refresh", kOsWin7, 0}, {"XP, bound", kOsXP, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    ASSERT_TRUE(f.page);
    for (size_t i = 0; i < 9; ++i) ASSERT_TRUE(f.panel->headerLink(i)) << i;
    RECT root = RectOf(f.panel->layoutRoot());
    root.right = 800;
    f.panel->layoutRoot()->SetRect(&root, TRUE);
    f.panel->m_osClassForTesting = c.osClass;
    f.panel->LayoutHeaderLinks(c.align);
    IWeaveElement* bar = f.panel->headerLink(0);
    // The links inside the bar are placed in its coordinates; compared here
    // in those of the bar's parent, with the icons beside the bar.
    auto outer = [&](size_t i) {
      RECT r = RectOf(f.panel->headerLink(i));
      const RECT b = RectOf(bar);
      OffsetRect(&r, b.left, b.top);
      return r;
    };
    const RECT history = outer(2), ignored = outer(1), bootLink = outer(6), bootIcon = RectOf(f.panel->headerLink(5)),
               startup = outer(3), icon = RectOf(f.panel->headerLink(4)), jump = RectOf(f.panel->headerLink(7));
    EXPECT_EQ(history.right, 780);
    EXPECT_EQ(ignored.right, history.left - 20);
    EXPECT_EQ(bootLink.right, ignored.left - 20);
    EXPECT_EQ(bootIcon.right, bootLink.left - 8);
    EXPECT_EQ(startup.right, bootIcon.left - 20);
    EXPECT_EQ(icon.right, startup.left - 8);
    EXPECT_EQ(jump.right, startup.left - 8);
    EXPECT_EQ(history.right - history.left, 90) << "widths are kept";
    // The boot-time link is centred in the link bar, one pixel higher on XP.
    const LONG shift = c.align == 0 ? 2 : 0;
    EXPECT_EQ(history.top, bootLink.top - shift);
    EXPECT_EQ(ignored.top, bootLink.top - shift);
    EXPECT_EQ(startup.top, bootLink.top - shift);
    const RECT barAfter = RectOf(bar);
    EXPECT_EQ(barAfter.left, startup.left);
    EXPECT_EQ(barAfter.right, 800);
    EXPECT_EQ(barAfter.top, jump.top);
    EXPECT_EQ(barAfter.bottom, jump.bottom + (c.osClass == kOsXP ? 2 : 0));
  }
  // The XP correction itself: the same layout one pixel higher.
  LONG tops[2] = {};
  for (int xp = 0; xp < 2; ++xp) {
    Fixture f;
    ASSERT_TRUE(f.page);
    f.panel->m_osClassForTesting = xp ? kOsXP : kOsWin7;
    f.panel->LayoutHeaderLinks(1);
    tops[xp] = RectOf(f.panel->headerLink(6)).top + RectOf(f.panel->headerLink(0)).top;
  }
  EXPECT_EQ(tops[1], tops[0] - 1);
}

TEST_F(MainPanel, CountedLinksReadTheirTextsAndFollowBusy) {
  Fixture f;
  ASSERT_TRUE(f.page);
  f.panel->RefreshHeaderLinks(0);
  EXPECT_EQ(LinkText(f.panel->headerLink(1)), L"已忽略(0)");
  EXPECT_FALSE(Disabled(f.panel->headerLink(1)));
  EXPECT_TRUE(Visible(f.panel->headerLink(1)));
  f.panel->RefreshHeaderCounts();
  EXPECT_EQ(LinkText(f.panel->headerLink(2)).substr(0, 4), L"优化记录");
  EXPECT_EQ(LinkText(f.panel->headerLink(3)).substr(0, 4), L"启动项(");
  EXPECT_FALSE(Disabled(f.panel->headerLink(4)));
  f.panel->EnterBusyState();
  f.panel->RefreshHeaderLinks(0);
  f.panel->RefreshHeaderCounts();
  for (size_t i : {1, 2, 3, 4, 5, 6, 7}) EXPECT_TRUE(Disabled(f.panel->headerLink(i))) << i;
  EXPECT_EQ(LinkText(f.panel->headerLink(1)), L"已忽略(0)") << "the text changes while busy too";
}

TEST_F(MainPanel, ClicksNavigateAndCount) {
  Fixture f;
  ASSERT_TRUE(f.page);
  auto click = [&](WORD id) { f.panel->OnWeaveMessage(WM_COMMAND, id, 0, nullptr); };
  SetJumpSetting(0);
  click(CMainPanel::kIgnoredLinkId);
  click(CMainPanel::kIgnoredLinkId);
  click(CMainPanel::kHistoryLinkId);
  click(CMainPanel::kStartupIconId);
  f.panel->OnWeaveMessage(WM_COMMAND, MAKEWPARAM(CMainPanel::kStartupLinkId, 1), 0, nullptr);  // not a click
  EXPECT_EQ(f.panel->ignoreClicks(), 2);
  EXPECT_EQ(f.panel->historyClicks(), 1);
  EXPECT_EQ(f.panel->startupClicks(), 1);
  EXPECT_FALSE(IsJumpHintEnabled()) << "a startup click stops the hint for good";
  f.page->Close();
  EXPECT_NE(std::wstring(f.panel->lastUsageLine().GetString()).find(L"<clickstart=1><clickignore=2><clickhistory=1>"),
            std::wstring::npos);
  // The check-all box: partly ticked becomes ticked.
  f.panel->LeaveBusyState(0, 1, 2);
  click(CMainPanel::kCheckAllId);
  EXPECT_EQ(f.panel->checkAllState(), 1);
  EXPECT_EQ(CheckOf(f.panel->headerLink(8)), 1);
  EXPECT_NE(std::wstring(f.panel->lastUsageLine().GetString()).find(L"<checkall=0>"), std::wstring::npos);
  f.page->Close();
  EXPECT_NE(std::wstring(f.panel->lastUsageLine().GetString()).find(L"<checkall=1>"), std::wstring::npos);
  SetJumpSetting(0);
}

TEST_F(MainPanel, HoverOnTheStartupLinkAndItsIconsGoesTogether) {
  Fixture f;
  ASSERT_TRUE(f.page);
  IWeaveElement *link = f.panel->headerLink(3), *icon = f.panel->headerLink(4), *jump = f.panel->headerLink(7);
  auto hovered = [](IWeaveElement* e) {
    DWORD s = 0;
    e->GetState(&s);
    return (s & kWeaveStateHover) != 0;
  };
  f.panel->OnWeaveStateChange(kWeaveStateHover, 0, link);
  EXPECT_TRUE(hovered(icon));
  EXPECT_TRUE(hovered(jump));
  f.panel->OnWeaveStateChange(0, kWeaveStateHover, link);
  EXPECT_FALSE(hovered(icon));
  EXPECT_FALSE(hovered(jump));
  f.panel->OnWeaveStateChange(kWeaveStateHover, 0, jump);
  EXPECT_TRUE(hovered(link));
  f.panel->OnWeaveStateChange(0, kWeaveStateHover, jump);
  EXPECT_FALSE(hovered(link));
  f.panel->OnWeaveStateChange(kWeaveStateHover, 0, f.panel->headerLink(2));
  EXPECT_FALSE(hovered(link)) << "other links have no partner";
}

TEST_F(MainPanel, JumpHintRunsOnlyWhenAllowed) {
  struct Case {
    const char* what;
    DWORD type, value;
    bool runs;
  };
  const Case cases[] = {{"missing", 0, 0, true},
                        {"one", REG_DWORD, 1, true},
                        {"zero", REG_DWORD, 0, false},
                        {"two", REG_DWORD, 2, false},
                        {"a string", REG_SZ, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetJumpSetting(c.type, c.value);
    Fixture f;
    ASSERT_TRUE(f.page);
    f.panel->StartJumpHint();
    EXPECT_EQ(f.panel->jumpFramesLeft(), c.runs ? 14u : 0u);
    f.panel->StopJumpHint();
  }
  SetJumpSetting(0);
  Fixture f;
  ASSERT_TRUE(f.page);
  SendMessageW(f.panel->m_hWnd, GetVeloxDirectScanMsg(), 0, 0);
  f.panel->StartJumpHint();
  EXPECT_EQ(f.panel->jumpFramesLeft(), 0u) << "a direct scan forbids the hint";
}

TEST_F(MainPanel, JumpHintBouncesFiveTimesAndStopsOnTheLastKeyframe) {
  SetJumpSetting(0);
  const LONG kTops[] = {566, 556, 548, 542, 536, 542, 548, 556, 566, 576, 574, 572, 574, 576};
  {
    Fixture f;
    ASSERT_TRUE(f.page);
    IWeaveElement* jump = f.panel->headerLink(7);
    CComPtr<IWeaveElement> container = ParentElement(jump);
    ASSERT_TRUE(container);
    const RECT before = RectOf(container), icon = RectOf(jump);
    // The keyframes are places in the container as it stands unraised.
    auto unraised = [&] {
      RECT r = RectOf(jump);
      OffsetRect(&r, 0, RectOf(container).top - before.top);
      return r;
    };
    f.panel->StartJumpHint();
    EXPECT_EQ(RectOf(container).top, before.top - 40);
    for (int bounce = 0; bounce < 5; ++bounce) {
      SCOPED_TRACE(bounce);
      f.panel->OnJumpTimer(CMainPanel::kJumpPauseTimer);
      for (LONG top : kTops) {
        f.panel->OnJumpTimer(CMainPanel::kJumpFrameTimer);
        const RECT r = unraised();
        ASSERT_EQ(r.top, top);
        ASSERT_EQ(r.bottom, top + 16);
        ASSERT_EQ(r.left, icon.left);
      }
      EXPECT_EQ(f.panel->jumpBounces(), bounce);
      f.panel->OnJumpTimer(CMainPanel::kJumpFrameTimer);
      EXPECT_EQ(f.panel->jumpBounces(), bounce + 1);
    }
    EXPECT_EQ(RectOf(container).top, before.top) << "the container is back after the fifth bounce";
    f.panel->OnJumpTimer(4000);  // not a hint timer
  }
  {
    Fixture f;
    ASSERT_TRUE(f.page);
    IWeaveElement* jump = f.panel->headerLink(7);
    CComPtr<IWeaveElement> container = ParentElement(jump);
    const LONG containerTop = RectOf(container).top;
    f.panel->StartJumpHint();
    f.panel->OnJumpTimer(CMainPanel::kJumpPauseTimer);
    for (int i = 0; i < 5; ++i) f.panel->OnJumpTimer(CMainPanel::kJumpFrameTimer);
    EXPECT_EQ(RectOf(jump).top - (containerTop - RectOf(container).top), 536);
    f.panel->StopJumpHint();
    EXPECT_EQ(RectOf(jump).top, 576);
    EXPECT_EQ(f.panel->jumpFramesLeft(), 0u);
    EXPECT_EQ(RectOf(container).top, containerTop) << "a stop puts the container back";
    f.panel->StartJumpHint();
    EXPECT_EQ(f.panel->jumpFramesLeft(), 0u) << "once stopped, never again";
  }
}

// The container is raised only so the bouncing icon is not clipped: every
// element in it keeps its place on the page, during the hint and after it,
// however the hint ends, and the icon's frames stand where they would in
// the unraised container.
TEST_F(MainPanel, JumpHintLeavesTheFooterInPlace) {
  enum class End { Running, FiveBounces, StopMidBounce, StopAfterFiveBounces };
  struct Case {
    const char* what;
    End end;
    LONG raisedBy;  // how far the container's top stands above its own place
  };
  const Case cases[] = {{"while the hint runs", End::Running, 40},
                        {"after the fifth bounce", End::FiveBounces, 0},
                        {"stopped in a bounce", End::StopMidBounce, 0},
                        {"stopped after the fifth bounce", End::StopAfterFiveBounces, 0}};
  const size_t kOthers[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};  // the jump icon before its first frame, at rest after
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetJumpSetting(0);
    Fixture f;
    ASSERT_TRUE(f.page);
    IWeaveElement* jump = f.panel->headerLink(7);
    CComPtr<IWeaveElement> container = ParentElement(jump);
    ASSERT_TRUE(container);
    RECT before[9] = {};
    for (size_t i : kOthers) {
      ASSERT_TRUE(f.panel->headerLink(i)) << i;
      before[i] = WeaveClientRectOf(f.panel->headerLink(i));
    }
    const RECT containerBefore = WeaveClientRectOf(container);
    f.panel->StartJumpHint();
    ASSERT_EQ(f.panel->jumpFramesLeft(), 14u);
    auto bounce = [&] {
      f.panel->OnJumpTimer(CMainPanel::kJumpPauseTimer);
      for (int i = 0; i < 15; ++i) f.panel->OnJumpTimer(CMainPanel::kJumpFrameTimer);
    };
    if (c.end == End::FiveBounces || c.end == End::StopAfterFiveBounces) {
      for (int i = 0; i < 5; ++i) bounce();
      ASSERT_EQ(f.panel->jumpBounces(), 5);
    }
    if (c.end == End::StopMidBounce) {
      bounce();
      f.panel->OnJumpTimer(CMainPanel::kJumpPauseTimer);
      for (int i = 0; i < 5; ++i) f.panel->OnJumpTimer(CMainPanel::kJumpFrameTimer);
    }
    if (c.end == End::StopMidBounce || c.end == End::StopAfterFiveBounces) f.panel->StopJumpHint();
    const RECT containerAfter = WeaveClientRectOf(container);
    EXPECT_EQ(containerAfter.top, containerBefore.top - c.raisedBy);
    EXPECT_EQ(containerAfter.bottom, containerBefore.bottom);
    for (size_t i : kOthers) {
      SCOPED_TRACE(i);
      const RECT r = WeaveClientRectOf(f.panel->headerLink(i));
      EXPECT_EQ(r.top, before[i].top);
      EXPECT_EQ(r.bottom, before[i].bottom);
      EXPECT_EQ(r.left, before[i].left);
    }
    if (c.end != End::Running) {
      EXPECT_EQ(RectOf(jump).top, 576) << "the icon rests on the last keyframe";
    }
    if (c.end == End::Running) {
      // A frame of the bounce, in the page: the container's unraised top plus the keyframe's.
      f.panel->OnJumpTimer(CMainPanel::kJumpPauseTimer);
      for (int i = 0; i < 5; ++i) f.panel->OnJumpTimer(CMainPanel::kJumpFrameTimer);
      EXPECT_EQ(WeaveClientRectOf(jump).top, containerBefore.top + 536);
    }
  }
  SetJumpSetting(0);
}

// A refresh while the icon is in the air lines the links up on the row the
// icon rests in, not on the frame it happens to show.
TEST_F(MainPanel, LinksLaidOutDuringTheJumpHintTakeTheIconsRestingRow) {
  SetJumpSetting(0);
  Fixture f;
  ASSERT_TRUE(f.page);
  f.panel->LayoutHeaderLinks(0);
  RECT expected[9] = {};
  for (size_t i = 0; i < 9; ++i) {
    ASSERT_TRUE(f.panel->headerLink(i)) << i;
    expected[i] = WeaveClientRectOf(f.panel->headerLink(i));
  }
  f.panel->StartJumpHint();
  f.panel->OnJumpTimer(CMainPanel::kJumpPauseTimer);
  for (int i = 0; i < 5; ++i) f.panel->OnJumpTimer(CMainPanel::kJumpFrameTimer);
  ASSERT_NE(WeaveClientRectOf(f.panel->headerLink(7)).top, expected[7].top) << "the icon is in the air";
  f.panel->LayoutHeaderLinks(0);
  auto expectInPlace = [&](bool withIcon) {
    for (size_t i = 0; i < 9; ++i) {
      if (i == 7 && !withIcon) continue;
      SCOPED_TRACE(i);
      const RECT r = WeaveClientRectOf(f.panel->headerLink(i));
      EXPECT_EQ(r.top, expected[i].top);
      EXPECT_EQ(r.bottom, expected[i].bottom);
      EXPECT_EQ(r.left, expected[i].left);
      EXPECT_EQ(r.right, expected[i].right);
    }
  };
  {
    SCOPED_TRACE("in the air");
    expectInPlace(false);
  }
  f.panel->StopJumpHint();
  {
    SCOPED_TRACE("stopped");
    expectInPlace(true);
  }
  SetJumpSetting(0);
}

// A layout that moves the links sideways while the icon bounces moves the
// icon's remaining frames with them.
TEST_F(MainPanel, JumpFramesFollowTheIconAcrossALayout) {
  SetJumpSetting(0);
  Fixture f;
  ASSERT_TRUE(f.page);
  IWeaveElement* jump = f.panel->headerLink(7);
  f.panel->StartJumpHint();
  f.panel->OnJumpTimer(CMainPanel::kJumpPauseTimer);
  f.panel->OnJumpTimer(CMainPanel::kJumpFrameTimer);
  RECT root = RectOf(f.panel->layoutRoot());
  root.right -= 100;
  f.panel->layoutRoot()->SetRect(&root, TRUE);
  f.panel->LayoutHeaderLinks(0);
  const RECT placed = RectOf(jump);
  for (int i = 0; i < 13; ++i) {
    SCOPED_TRACE(i);
    f.panel->OnJumpTimer(CMainPanel::kJumpFrameTimer);
    ASSERT_EQ(RectOf(jump).left, placed.left);
    ASSERT_EQ(RectOf(jump).right, placed.right);
  }
  f.panel->StopJumpHint();
  EXPECT_EQ(RectOf(jump).left, placed.left) << "the resting frame too";
  SetJumpSetting(0);
}

// --- Cases without the engine ----------------------------------------------------

TEST(MainPanelHelpers, DefaultSkinNames) {
  struct Case {
    const wchar_t* name;
    bool isDefault;
  };
  const Case cases[] = {
      {L"DEFAULT", true}, {L"default", true},   {L"C:\\skins\\blue\\default.xml", true}, {L"default.zip", true},
      {L"dark", false},   {L"defaults", false}, {L"C:\\default\\dark.xml", false},       {L"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDefaultSkinName(c.name), c.isDefault) << (c.name ? c.name : L"(null)");
}

TEST(MainPanelHelpers, NoticeRecordsByteForByte) {
  BYTE status[520];
  memset(status, 0xCC, sizeof(status));
  BuildTabStatusRecord(4, 2, status);
  std::string name("d\0r\0a\0s\0s\0o\0l\0i\0n\0", 18);
  std::string expected("\x04\0\0\0\x02\0\0\0", 8);
  expected += name;
  expected.resize(520, '\0');
  EXPECT_EQ(std::string(reinterpret_cast<char*>(status), 520), expected);

  BYTE visible[1044];
  memset(visible, 0xCC, sizeof(visible));
  BuildTabVisibleRecord(visible);
  std::string expectedVisible(4, '\0');
  expectedVisible += name;
  expectedVisible.resize(1044, '\0');
  EXPECT_EQ(std::string(reinterpret_cast<char*>(visible), 1044), expectedVisible);
}

TEST(MainPanelHelpers, BuiltInSystemItemsFoldCase) {
  CMainPanel* panel = CreateMainPanel();
  ASSERT_TRUE(panel);
  IMainPanelCallback* cb = panel;
  const wchar_t* const names[] = {
      L"硬盘智能加速",     L"桌面图标缓存优化", L"默认浏览器加速",   L"系统索引服务优化",         L"开机碎片整理",
      L"自动关闭系统预读", L"自动关闭超级预读", L"自动关闭碎片整理", L"自动关闭磁盘整理计划任务", L"自动开启TRIM"};
  for (const wchar_t* n : names) EXPECT_EQ(cb->IsBuiltInSystemItem(n), 1) << n;
  EXPECT_EQ(cb->IsBuiltInSystemItem(L"自动开启trim"), 1);
  EXPECT_EQ(cb->IsBuiltInSystemItem(L""), 0);
  EXPECT_EQ(cb->IsBuiltInSystemItem(nullptr), 0);
  EXPECT_EQ(cb->IsBuiltInSystemItem(L"开机碎片整理 "), 0);
  EXPECT_EQ(cb->IsImeTipConfigured(), 0) << "no engine connection";
  static_cast<IWeaveUIPage*>(panel)->Release();
}

// --- The fixture suite --------------------------------------------------------------

const wchar_t kHostLayout[] =
    LR"XML(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" width="1220" height="400" visible="false" background="#FFFFFF">
  <panel id="7" rect="0,0,1220,300"/>
</layout>
)XML";

TEST(MainPanelSuite, CasesPassInAFixtureSuite) {
  if (kSuite.InCopy()) GTEST_SKIP() << "the copy runs the cases themselves";
  velox_test::ParentSuite suite(kSuite, L"velox-mainpanel");
  velox_test::WriteUtf8(suite.theme + L"\\VeloxOpt\\TestHost.xml", kHostLayout);
  velox_test::CopyFromBin(L"VantalConf.dll", suite.root);
  velox_test::CopyFromBin(L"wbxkernl.dll", suite.root + L"\\WrenBox");
  // The module's own folder is a subfolder of the suite, as in the suite.
  suite.RunCases(L"WrenBox\\mainpanel_child.exe", L"MainPanel.*", {}, 200000);
  // The page converted the module folder's ignore list on the way.
  EXPECT_EQ(ReadBytes(suite.root + L"\\WrenBox\\ignorelist.ini"), std::string("\xFF\xFE", 2));
}

}  // namespace
