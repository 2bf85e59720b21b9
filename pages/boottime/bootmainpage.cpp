/*
 * Runs the boot time page with its result tab and its speed chart tab. Create builds the element
 * tree, shows a loading element and starts a timer; the timer posts a message whose handler picks
 * either the result panel or a pane that explains why there is no result. The loading element goes
 * away in OnPanesReady, once both ready flags are set by messages or, without a result, by the
 * page itself. Clicks arrive through OnWeaveMessage, and m_currentTab and m_noResult decide what
 * is visible at each step.
 */
#include "pages/boottime/bootmainpage.h"

#include <shlwapi.h>

#include <new>

#include "boottime/bootdata.h"
#include "boottime/bootenv.h"
#include "history/bootrecordstore.h"
#include "iface/suite/wbxplugin.h"
#include "module/suite/kernel.h"
#include "module/suite/suite.h"
#include "module/system/knownpath.h"
#include "module/system/osinfo.h"
#include "module/system/regmsg.h"
#include "pages/boottime/bootpanel.h"
#include "ui/weave/elements.h"
#include "module/errors/VNTL.h"

namespace {

const BootMainPageSystem kRealSystem{};  // every field: the real answer
HookSlot<const BootMainPageSystem*> g_system;

// The helpers below read their answers through this, so a record placed in the slot replaces the
// real system for them.
const BootMainPageSystem& System() { return RecordOr(g_system, kRealSystem); }

const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kTrayValue[] = L"RezuveRaditray";

uint32_t PageBootTime() {
  const BootMainPageSystem& s = System();
  // Zero is a valid substitute and stands for nothing measured; only a negative value asks the
  // system.
  return s.bootTime >= 0 ? uint32_t(s.bootTime) : GetLastBootTimeMs();
}
BOOL PageHasRecord() {
  const BootMainPageSystem& s = System();
  return s.hasRecord >= 0 ? s.hasRecord != 0 : HasLatestBootRecord();
}
UINT PageBootHelper() {
  const BootMainPageSystem& s = System();
  if (s.bootHelper >= 0) return UINT(s.bootHelper);
  // The default of 1 makes a missing file or key count as an enabled helper.
  return GetPrivateProfileIntW(L"bramlet", L"ltm", 1, BootModuleFile(L"wbxextrainfo.ini"));
}

// A system cursor loaded without a module is shared, so nobody has to destroy it.
HCURSOR HandCursor() { return LoadCursorW(nullptr, IDC_HAND); }

void SetHandCursor(IWeaveElement* element) {
  if (element) element->SetCursor(HandCursor());
}

// The same call serves buttons and plain pictures: the tab element interface is tried first, then
// the image one. An element with neither is left alone.
void SetImage(IWeaveElement* element, HWEAVEIMAGE image) {
  if (!element) return;
  CComPtr<IWeaveTabElement> button;
  CComPtr<IWeaveImage> picture;
  if (SUCCEEDED(element->QueryInterface(IID_IWeaveTabElement, reinterpret_cast<void**>(&button))) && button)
    button->SetImage(image);
  else if (SUCCEEDED(element->QueryInterface(IID_IWeaveImage, reinterpret_cast<void**>(&picture))) && picture)
    picture->SetImage(image);
}

// True up to Windows XP and Server 2003, whose major version is 5. When the version is unknown the
// newer layout is used.
bool OldSystem() {
  const OsInfo* os = GetOsInfo();
  return os && os->major <= 5;
}

}  // namespace

HookSlot<const BootMainPageSystem*>& BootMainPageSystemForTesting() { return g_system; }

// Teardown runs from users to what they use: timer, panel, sinks, service, chart window, elements,
// and then the page's own window. The handle tests allow for windows that are already gone.
CBootTimeMainPage::~CBootTimeMainPage() {
  if (m_hWnd && ::IsWindow(m_hWnd)) KillTimer(kDelayTimerId);
  if (m_stats) {
    m_stats->Unload();
    delete m_stats;
    m_stats = nullptr;
  }
  // The panel's rows and sinks go before the elements they watch.
  delete m_panel;
  m_panel = nullptr;
  // The sinks call back into this object, so they have to be cut while it still exists.
  UnadviseAllWeaveSinks(m_sinks);
  m_selectedStyle.Release();
  m_unselectedStyle.Release();
  // Gives back the one reference that Create took or was handed. The panel, which was given the
  // same pointer, is already deleted here.
  if (m_service) m_service->Release();
  m_service = nullptr;
  if (m_chart.m_hWnd && ::IsWindow(m_chart.m_hWnd)) m_chart.DestroyWindow();
  m_chartHost.Release();
  m_pane.Release();
  m_container.Release();
  m_resultTab.Release();
  m_chartTab.Release();
  m_loading.Release();
  m_rootElement.Release();
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  m_loader.application.Release();
}

// A failed step returns FALSE and leaves what was built so far in the members, for the destructor
// to release.
BOOL CBootTimeMainPage::Create(IUnknown* parent, const RECT* rect) {
  if (!parent) return FALSE;
  if (m_loader.Init(GetSuiteFolderCached()) != 1) return FALSE;
  m_application = GetSharedWeaveLoader().application;
  CString path = m_loader.GetThemeFolder();
  AppendPath(path, kLayoutFile);
  CComBSTR bpath(path);
  RECT none = {CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
  // ATL uses the traits' style only when none is passed, so WS_POPUP applies and the window starts
  // out hidden. It receives the timer and the posted messages; the visible page is the element
  // tree.
  CWindowImpl<CBootTimeMainPage, CWindow, CWinTraits<0x56000000, 0>>::Create(nullptr, none, nullptr, WS_POPUP,
                                                                             WS_EX_TOOLWINDOW);
  if (FAILED(
          m_loader.CreateInstance(CLSID_WeaveResource, IID_IWeaveResource, reinterpret_cast<void**>(&m_resources))) ||
      !m_resources)
    return FALSE;
  if (FAILED(m_resources->LoadFromFile(0, bpath))) {
    m_resources.Release();
    return FALSE;
  }
  if (FAILED(m_loader.CreateInstance(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder,
                                     reinterpret_cast<void**>(&m_builder))) ||
      !m_builder)
    return FALSE;
  CComPtr<IUnknown> built;
  if (FAILED(m_builder->BuildTree(bpath, parent, &built)) || !built) return FALSE;
  built->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&m_rootElement));
  built->QueryInterface(IID_IWeavePageRoot, reinterpret_cast<void**>(&m_root));
  if (!m_rootElement) return FALSE;
  static IWeaveResource* s_pageResources = nullptr;
  LoadWeaveResources(&s_pageResources, path);

  m_resultTab = FindWeaveChild(m_rootElement, kResultTabId, 1);
  if (!m_resultTab) return FALSE;
  SetHandCursor(m_resultTab);
  // Connects the tab's clicks to OnWeaveMessage; m_sinks remembers the connection for the
  // destructor.
  AdviseWeaveSink(this, m_sinks, m_resultTab);
  m_chartTab = FindWeaveChild(m_rootElement, kChartTabId, 1);
  if (!m_chartTab) return FALSE;
  SetHandCursor(m_chartTab);
  AdviseWeaveSink(this, m_sinks, m_chartTab);

  CreateWeaveThemeObject11(CLSID_WeaveColorTheme, L"starttab_linkbutton", &m_selectedStyle);
  CreateWeaveThemeObject11(CLSID_WeaveColorTheme, L"ignore_linkbutton", &m_unselectedStyle);
  if (m_selectedStyle) m_resultTab->AttachColorTheme(m_selectedStyle);
  m_resultTab->Redraw(TRUE);
  // Without a record or a measured time there is nothing to chart, so that tab and its sibling are
  // hidden. The result tab is disabled too, until OnDelayCreate finds a result.
  if (!PageHasRecord() || PageBootTime() == 0) {
    ShowWeaveElement(m_chartTab, FALSE);
    ShowWeaveElement(FindWeaveChild(m_rootElement, kChartTabSiblingId, 0), FALSE);
    SetWeaveElementDisabled(m_resultTab, TRUE);
  } else {
    if (m_unselectedStyle) m_chartTab->AttachColorTheme(m_unselectedStyle);
    m_chartTab->Redraw(TRUE);
  }
  m_container = FindWeaveChild(m_rootElement, kContainerId, 1);
  if (!m_container) return FALSE;
  RECT r = {0, 0, 0, 0};
  // An explicit rectangle wins, otherwise the parent's is taken. If the parent is no element, the
  // page gets an empty one.
  if (rect) {
    r = *rect;
  } else {
    CComPtr<IWeaveElement> p;
    parent->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&p));
    if (p) p->GetRect(&r);
  }
  m_rootElement->SetRect(&r, TRUE);

  if (!m_service) {
    IStartOptimize2* service = System().service;
    if (service) {
      // The substitute service is only borrowed from the record, so it gets a reference here to
      // balance the destructor's Release. The object from the plugin kernel is kept without
      // another AddRef.
      service->AddRef();
    } else {
      IWbxPlugin* object = nullptr;
      if (EnsurePluginKernel() && SUCCEEDED(CallPluginKernel(kWbxStartOptimize, &object)) && object)
        service = static_cast<IStartOptimize2*>(object);
    }
    if (!service) {
      DestroyWindow();
      return FALSE;
    }
    m_service = service;
  }
  // Until OnPanesReady runs, the loading element stands in for the content.
  m_pane = FindWeaveChild(m_rootElement, kNoResultPaneId, 1);
  ShowWeaveElement(m_pane, FALSE);
  m_loading = FindWeaveChild(m_rootElement, kLoadingId, 1);
  ShowWeaveElement(m_loading, TRUE);
  // The content is built from a later message, so Create can return with just the loading element
  // in place.
  SetTimer(kDelayTimerId, kDelayPeriod);
  return TRUE;
}

// The caller receives its own reference and must release it; *out is null when no tree was built.
void CBootTimeMainPage::GetRootElement(IWeaveElement** out) {
  if (!out) return;
  *out = m_rootElement;
  if (*out) (*out)->AddRef();
}

BOOL CBootTimeMainPage::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM, LRESULT& lResult,
                                             DWORD dwMsgMapID) {
  // Only the window's main message map is served; maps of other ids are left to ATL.
  if (dwMsgMapID != 0) return FALSE;
  try {
    if (uMsg == WM_TIMER) {
      OnTimer(wParam);
      lResult = 0;
      return TRUE;
    }
    // These message ids come from function calls at run time, so they cannot be case labels in a
    // switch.
    if (uMsg == GetBootWndDelayCreate2Msg()) {
      OnDelayCreate();
      lResult = 0;
      return TRUE;
    }
    if (uMsg == GetBootWndLeftOkMsg()) {
      // The two halves may report in either order. Each sets its flag first, and the later one
      // gets past the test in OnPanesReady.
      m_leftReady = TRUE;
      OnPanesReady();
      lResult = 1;
      return TRUE;
    }
    if (uMsg == GetBootWndRightOkMsg()) {
      m_rightReady = TRUE;
      OnPanesReady();
      lResult = 1;
      return TRUE;
    }
  } catch (...) {
    // An exception must not leave a window procedure, so it ends here and the message counts as
    // handled.
    lResult = 0;
    return TRUE;
  }
  return FALSE;
}

LONG STDMETHODCALLTYPE CBootTimeMainPage::OnWeaveMessage(UINT message, UINT wParam, UINT, IDispatch*) {
  try {
    if (!IsWeaveButtonClick(message, wParam)) return 0;
    // The low word of wParam is the id of the clicked element.
    switch (LOWORD(wParam)) {
      case kResultTabId:
        ShowPanel(FALSE);
        break;
      case kChartTabId:
        ShowChart();
        break;
      case kRestartLinkId:
        RestartWindows();
        break;
      case kSwitchButtonId:
        ToggleBootSwitch();
        break;
      default:
        break;
    }
  } catch (...) {
    // The call comes through a COM interface, which exceptions must not cross.
    VN_CAUGHT_ERROR();
  }
  return 0;
}

void CBootTimeMainPage::OnTimer(UINT_PTR id) {
  if (id != kDelayTimerId) return;
  // Windows timers repeat until they are killed; stopping it first makes the delayed build run
  // once.
  KillTimer(kDelayTimerId);
  PostMessage(GetBootWndDelayCreate2Msg());
}

// Chooses between the panel and the pane without a result. The panel needs the helper setting at
// exactly 1, a boot time other than 0 and m_noResult not set.
void CBootTimeMainPage::OnDelayCreate() {
  if (PageBootHelper() == 1) {
    // Nothing measured is no result whether or not the service set its
    // flag: the panel would show a 0 ms boot as beating nearly everyone.
    if (PageBootTime() == 0) m_noResult = TRUE;
    if (!m_noResult) {
      SetWeaveElementDisabled(m_resultTab, FALSE);
      // A chart opened meanwhile stays the current tab: the panel is built
      // behind it instead of taking its place.
      if (m_currentTab == 2) {
        EnsurePanel();
        // ShowPanel would have counted the opening; on this path it is not called, so the count is
        // made here.
        ReportTabOpened(1);
      } else
        ShowPanel(TRUE);
      // The halves may have reported while the panel was being built. If not, this call returns at
      // once and their messages finish the job.
      OnPanesReady();
      return;
    }
  }
  m_noResult = TRUE;
  // No panel is built on this path, so there are no halves to wait for; both flags are set to let
  // the pane appear.
  m_leftReady = m_rightReady = TRUE;
  OnPanesReady();
}

void CBootTimeMainPage::ShowPanelRoot(BOOL show) {
  if (m_panel && m_panel->Root()) ShowWeaveElement(m_panel->Root(), show);
}

// The chart is a real window inside an element, so both have to be switched. The element takes a
// flag and the window a ShowWindow command.
void CBootTimeMainPage::ShowChartHost(BOOL show, int command) {
  if (m_chartHost) ShowWeaveElement(m_chartHost, show);
  if (m_chart.m_hWnd && ::IsWindow(m_chart.m_hWnd)) m_chart.ShowWindow(command);
}

// Can be called any number of times and does nothing until both flags are set. A missing result
// takes precedence over the selected tab.
void CBootTimeMainPage::OnPanesReady() {
  if (!m_leftReady || !m_rightReady) return;
  if (m_noResult) {
    ShowPanelRoot(FALSE);
    BuildNoResultPane();
    ShowWeaveElement(m_pane, TRUE);
    ShowChartHost(FALSE, SW_HIDE);
  } else if (m_currentTab == 2) {
    // Shown as the chart tab asked; the panel waits behind it. A tab left
    // meanwhile keeps its chart hidden until it is shown again.
    ShowPanelRoot(FALSE);
    // OnTabLeave hides the container, so its visible bit tells whether the page is still open.
    if (m_chartHost && (GetWeaveElementStyle(m_container) & kWeaveStyleVisible)) ShowChartHost(TRUE, SW_SHOWNORMAL);
  } else {
    ShowPanelRoot(TRUE);
  }
  ShowWeaveElement(m_loading, FALSE);
}

// A style that could not be created is skipped and the tab keeps its old look, but it is redrawn
// either way.
void CBootTimeMainPage::StyleTabs(bool resultSelected) {
  IUnknown* chart = resultSelected ? m_unselectedStyle : m_selectedStyle;
  IUnknown* result = resultSelected ? m_selectedStyle : m_unselectedStyle;
  if (m_chartTab) {
    if (chart) m_chartTab->AttachColorTheme(chart);
    m_chartTab->Redraw(TRUE);
  }
  if (m_resultTab) {
    if (result) m_resultTab->AttachColorTheme(result);
    m_resultTab->Redraw(TRUE);
  }
}

// OnDelayCreate passes TRUE so the panel stays hidden until its halves are ready. A click or a
// return to the tab passes FALSE and shows it at once.
void CBootTimeMainPage::ShowPanel(BOOL keepHidden) {
  if (!m_container) return;
  ShowWeaveElement(m_container, TRUE);
  m_currentTab = 1;
  ReportTabOpened(1);
  if (m_noResult) {
    ShowWeaveElement(m_pane, TRUE);
  } else {
    EnsurePanel();
    ShowPanelRoot(!keepHidden);
  }
  ShowChartHost(FALSE, SW_HIDE);
  StyleTabs(true);
}

// Builds the panel on first use only; later calls return at once.
void CBootTimeMainPage::EnsurePanel() {
  if (m_panel || !m_container) return;
  RECT r = {0, 0, 0, 0};
  m_container->GetRect(&r);
  // Children are placed relative to the container, so its rectangle is moved to the origin: (10,
  // 40, 610, 440) becomes (0, 0, 600, 400).
  RECT inside = {0, 0, r.right - r.left, r.bottom - r.top};
  m_panel = new (std::nothrow) CBootTimePanel;
  if (!m_panel) return;
  // The service and the owner window are set before Create so that the panel has them while it is
  // being built.
  m_panel->SetStartupService(m_service);
  m_panel->SetOwnerWindow(m_hWnd);
  m_panel->Create(m_container, &inside);
  // Built hidden; the ready step or the result tab shows it.
  ShowPanelRoot(FALSE);
}

void CBootTimeMainPage::ShowChart() {
  // Recorded before anything is built, so a delayed build that comes later sees the chart as
  // current and stays behind it.
  m_currentTab = 2;
  ReportTabOpened(2);
  if (!m_container) return;
  ShowWeaveElement(m_container, TRUE);
  // The host element and the window are made once and reused on later visits.
  if (!(m_chart.m_hWnd && ::IsWindow(m_chart.m_hWnd)) && !m_chartHost) {
    RECT r = {0, 0, 0, 0};
    m_container->GetRect(&r);
    RECT inside = {0, 0, r.right - r.left, r.bottom - r.top};
    CComPtr<IWeaveWindowElement> hostElement;
    if (IWeaveApplication* app = GetSharedWeaveLoader().application)
      app->CreateObject(CLSID_WeaveWindowElement, IID_IWeaveWindowElement, CComBSTR(L"default"),
                        reinterpret_cast<void**>(&hostElement));
    if (hostElement) {
      hostElement->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&m_chartHost));
      hostElement->SetRect(&inside, TRUE);
      m_container->AppendChild(hostElement);
      // The chart needs a window as parent, so it is created under the one that hosts the
      // container and then attached to its element.
      HWND window = GetWeaveElementHostWindow(m_container);
      m_chart.Create(window, inside);
      if (m_chart.m_hWnd) hostElement->AttachWindow(m_chart.m_hWnd);
    }
  }
  ShowPanelRoot(FALSE);
  if (m_chartHost) {
    ShowWeaveElement(m_chartHost, TRUE);
    m_chartHost->Redraw(TRUE);
    if (m_chart.m_hWnd && ::IsWindow(m_chart.m_hWnd)) {
      m_chart.ShowWindow(SW_SHOW);
      m_chart.InvalidateRect(nullptr, TRUE);
    }
  }
  StyleTabs(false);
}

// m_currentTab is left as it is, so ShowCurrentTab can bring back the same tab.
void CBootTimeMainPage::OnTabLeave() {
  ShowChartHost(FALSE, SW_HIDE);
  ShowWeaveElement(m_container, FALSE);
}

void CBootTimeMainPage::ShowCurrentTab() {
  // Before a tab was chosen, neither value matches and nothing is shown.
  if (m_currentTab == 1)
    ShowPanel(FALSE);
  else if (m_currentTab == 2)
    ShowChart();
}

// Counting is optional: when the reporter cannot be created or opened, the opening goes uncounted
// and the page carries on. The reporter is kept for later calls.
void CBootTimeMainPage::ReportTabOpened(int kind) {
  if (kind != 1 && kind != 2) return;
  if (!m_stats) m_stats = new (std::nothrow) UsageStatReporter;
  if (!m_stats) return;
  m_stats->Load();
  if (m_stats->Open()) {
    m_stats->Write(kind == 1 ? L"<boottime=open_tab>" : L"<speedchart=open_tab>");
    m_stats->Close();
  }
}

CString CBootTimeMainPage::GetNoResultText(uint32_t state) const {
  // The state adds 1 for a disabled boot helper and 2 for a missing tray autostart, so 3 means
  // both. State 0 has no text.
  switch (state) {
    case 1:
      return GetResourceString(L"IDS_NORESULT_SPEED");
    case 2:
      return GetResourceString(L"IDS_NORESULT_SAFE");
    case 3:
      return GetResourceString(L"IDS_NORESULT_BOTH");
    default:
      return CString();
  }
}

void CBootTimeMainPage::BuildNoResultPane() {
  const BOOL helper = IsBootHelperEnabled(), tray = IsTrayAutostartSet();
  // With the helper off, the state is 1 if the tray entry exists and 3 if not; with only the tray
  // entry missing it is 2. When both are in place the state keeps its earlier value.
  if (!helper)
    m_noResultState = tray ? 1 : 3;
  else if (!tray)
    m_noResultState = 2;
  if (!m_pane) return;
  RECT t = {0, 0, 0, 0};
  CComPtr<IWeaveControl> text = FindWeaveChildControl(m_pane, kPaneTextId, 1);
  if (text) {
    SetWeaveControlText(text, GetNoResultText(m_noResultState));
    // The text is sized before its rectangle is read, because the icon and the button are placed
    // around it.
    text->SizeToContent(TRUE);
    text->GetRect(&t);
  }
  ShowWeaveElement(FindWeaveChild(m_pane, kStateZeroNoteId, 0), m_noResultState == 0);
  const bool old = OldSystem();
  if (CComPtr<IWeaveElement> icon = FindWeaveChild(m_pane, kPaneIconId, 1)) {
    // For a text from (100, 50) to the right edge 300, the icon goes to (77, 53) and the button
    // below to (310, 51). On old systems both sit 4 pixels higher, at 49 and 47.
    MoveWeaveKeepingSize(icon, t.left - 23, old ? t.top - 1 : t.top + 3);
    icon->Redraw(TRUE);
  }
  if (CComPtr<IWeaveElement> button = FindWeaveChild(m_pane, kSwitchButtonId, 1)) {
    // The pane can be built more than once. Dropping the old sink first keeps one connection per
    // button; with two, a single click would switch on and straight off again.
    UnadviseWeaveSink(m_sinks, button);
    AdviseWeaveSink(this, m_sinks, button);
    SetImage(button, GetResourceImage(L"IDB_BOOT_DISABLE"));
    button->Redraw(FALSE);
    MoveWeaveKeepingSize(button, t.right + 10, old ? t.top - 3 : t.top + 1);
    ShowWeaveElement(button, FALSE);
  }
  if (CComPtr<IWeaveElement> link = FindWeaveChild(m_pane, kRestartLinkId, 1)) {
    UnadviseWeaveSink(m_sinks, link);
    AdviseWeaveSink(this, m_sinks, link);
    ShowWeaveElement(link, FALSE);
  }
  // Everything is hidden first, and the parts for a state other than 0 are shown again below, so a
  // rebuilt pane keeps nothing from the last time.
  ShowWeaveElement(FindWeaveChild(m_pane, kSwitchedNoteId, 0), FALSE);
  ShowWeaveElement(FindWeaveChild(m_pane, kPaneIconId, 0), FALSE);
  ShowWeaveElement(FindWeaveChild(m_pane, kPaneTextId, 1), FALSE);
  if (m_noResultState != 0) {
    ShowWeaveElement(FindWeaveChild(m_pane, kPaneIconId, 0), TRUE);
    ShowWeaveElement(FindWeaveChild(m_pane, kPaneTextId, 1), TRUE);
    ShowWeaveElement(FindWeaveChild(m_pane, kSwitchButtonId, 1), TRUE);
    // Matches the picture set above, so the next click switches on.
    m_switchOn = FALSE;
  }
}

// Each click flips m_switchOn and applies or undoes only the settings that m_noResultState names.
// In state 1 the tray entry is not touched, in state 2 the helper is not.
LONG CBootTimeMainPage::ToggleBootSwitch() {
  CComPtr<IWeaveElement> button = FindWeaveChild(m_pane, kSwitchButtonId, 1);
  if (!m_switchOn) {
    m_switchOn = TRUE;
    if (m_noResultState == 1 || m_noResultState == 3) EnableBootHelper();
    if (m_noResultState == 2 || m_noResultState == 3) SetTrayAutostart();
    if (m_pane) {
      SetImage(button, GetResourceImage(L"IDB_BOOT_ENBLE"));
      if (CComPtr<IWeaveElement> note = FindWeaveChild(m_pane, kSwitchedNoteId, 1)) {
        ShowWeaveElement(note, TRUE);
        RECT n = {0, 0, 0, 0};
        note->GetRect(&n);
        if (CComPtr<IWeaveElement> link = FindWeaveChild(m_pane, kRestartLinkId, 1)) {
          RECT l = {0, 0, 0, 0};
          link->GetRect(&l);
          // The restart link follows the note with a gap of 6 pixels, since the note's width is
          // known only at run time; its vertical place stays.
          MoveWeaveKeepingSize(link, n.right + 6, l.top);
          link->Redraw(TRUE);
          ShowWeaveElement(link, TRUE);
        }
      }
    }
  } else {
    m_switchOn = FALSE;
    if (m_noResultState == 1 || m_noResultState == 3) DisableBootHelper();
    if (m_noResultState == 2 || m_noResultState == 3) SHDeleteValueW(HKEY_LOCAL_MACHINE, kRunKey, kTrayValue);
    if (m_pane) {
      SetImage(button, GetResourceImage(L"IDB_BOOT_DISABLE"));
      // Once the change is undone there is nothing to restart for, so the link and the note go
      // away again.
      ShowWeaveElement(FindWeaveChild(m_pane, kRestartLinkId, 0), FALSE);
      ShowWeaveElement(FindWeaveChild(m_pane, kSwitchedNoteId, 0), FALSE);
    }
  }
  return 0;
}

void CBootTimeMainPage::RestartWindows() {
  // Restarting drops the user's work: ask first.
  CString text = GetResourceString(L"IDS_REBOOT_CONFIRM");
  if (text.IsEmpty()) text = L"现在重启计算机吗？";
  // The owner window's class depends on which program hosts the page. If no such window exists,
  // the question is asked with a null owner.
  HWND owner = FindWindowW(IsHostedByMainProgram() ? L"RezuveRadiMainClass" : L"VantalVeloxOpt", nullptr);
  if (!WeaveConfirm(owner, text, GetResourceString(L"IDS_REBOOT_CAPTION"), MB_YESNO | MB_ICONQUESTION)) return;
  RebootComputer();
}
