/*
 * Builds and drives the page that holds the optimiser's start view, its scan results and its
 * no-result view. Create loads the layout, opens the engine session and makes the start panel,
 * then posts a message so that slower work runs after the page is up. The panels hold plain
 * pointers to one session and to one another, so teardown and RestartScan clear those pointers
 * before deleting what they point to. Host commands become messages posted to the page's own
 * window and end in the tab-opening methods. Busy, clean and problem states decide which header
 * links work and what the host's main window is told.
 */
#include "pages/optimise/mainpanel.h"

#include <shlwapi.h>

#include <new>
#include <string>

#include "engine/engsession.h"
#include "extras/fandrel.h"
#include "iface/engine/startopt.h"
#include "module/config/skinconfig.h"
#include "module/config/usagestat.h"
#include "module/suite/kernel.h"
#include "module/suite/suite.h"
#include "module/system/knownpath.h"
#include "module/system/osinfo.h"
#include "platform/worker.h"
#include "engine/entryhelpers.h"
#include "engine/ignorelist.h"
#include "pages/optimise/noresultpanel.h"
#include "pages/optimise/optpage.h"
#include "pages/optimise/resultpanel.h"
#include "pages/optimise/startpanel.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"
#include "module/errors/VNTL.h"

namespace {

// The same name goes into both copy-data records and into SetTabState, so a change here reaches
// the three of them together.
const wchar_t kTabName[] = L"drassolin";
const wchar_t kMainWindowClass[] = L"RezuveRadiMainClass";

// IsBuiltInSystemItem compares whole names with these, ignoring case. An item whose text differs
// by one character is not recognised as built in.
const wchar_t* const kBuiltInSystemItems[] = {
    L"硬盘智能加速",     L"桌面图标缓存优化", L"默认浏览器加速",   L"系统索引服务优化",         L"开机碎片整理",
    L"自动关闭系统预读", L"自动关闭超级预读", L"自动关闭碎片整理", L"自动关闭磁盘整理计划任务", L"自动开启TRIM",
};

// ModifyStyle takes the bits to set first and the bits to clear second, so one call covers both
// directions. A null element is accepted, which lets callers loop over links that the layout may
// lack.
void SetLinkDisabled(IWeaveElement* e, bool disabled) {
  if (!e) return;
  const DWORD bit = kWeaveStyleDisabled;
  e->ModifyStyle(disabled ? bit : 0, disabled ? 0 : bit);
  e->Redraw(TRUE);
}

// Holds its own copy of the line, because Close can give up waiting and return while the worker is
// still writing.
struct UsageLineState final : CWorkerState {
  CString line;
};

// Close is called only after a successful Open, but Unload runs on every normal path, including
// after a failed Load. A failure loses the line without telling the caller.
void WriteUsageLine(const CString& line) {
  UsageStatReporter reporter;
  if (reporter.Load()) {
    if (reporter.Open()) {
      reporter.Write(line);
      reporter.Close();
    }
  }
  reporter.Unload();
}

// The page may have stopped waiting and the host may be unloading us: the
// worker keeps the module and the line.
void WriteUsageLineBody(CWorkerState* state) { WriteUsageLine(static_cast<UsageLineState*>(state)->line); }

}  // namespace

// --- Helpers -----------------------------------------------------------------

bool IsDefaultSkinName(const wchar_t* skinName) {
  // A null name counts as not default here, while IsDefaultSkin answers true when it cannot learn
  // the name.
  if (!skinName) return false;
  wchar_t name[MAX_PATH] = {};
  // The path functions edit their buffer in place, so they work on a copy, cut to MAX_PATH - 1
  // characters. A path such as C:\Skins\Default.dll becomes Default.dll, then Default, and matches
  // because the comparison ignores case.
  lstrcpynW(name, skinName, MAX_PATH);
  PathStripPathW(name);
  PathRemoveExtensionW(name);
  return lstrcmpiW(name, L"default") == 0;
}

// The record holds the state at byte 0, the kind at byte 4 and the name from byte 8. The name
// field takes 256 characters with its terminator, which is 512 bytes, so it ends exactly at 520.
// Zeroing first leaves no stack bytes in a record that goes to another window.
void BuildTabStatusRecord(DWORD state, DWORD kind, BYTE (&record)[520]) {
  ZeroMemory(record, sizeof(record));
  memcpy(record, &state, 4);
  memcpy(record + 4, &kind, 4);
  lstrcpynW(reinterpret_cast<wchar_t*>(record + 8), kTabName, 256);
}

// The first four bytes stay zero and the name starts at byte 4, unlike the status record, where it
// starts at byte 8. The name field ends at byte 516 and the rest up to 1044 stays zero.
void BuildTabVisibleRecord(BYTE (&record)[1044]) {
  ZeroMemory(record, sizeof(record));
  lstrcpynW(reinterpret_cast<wchar_t*>(record + 4), kTabName, 256);
}

// The parts are joined in a fixed order: start panel tags, counters, no-result tags, page tags.
// With the page built and two startup clicks the counters begin <showvelox=1><clickstart=2>. A
// panel that was not made contributes an empty string.
CString ComposeUsageLine(const CString& startPanelTags, int pageBuilt, int startupClicks, int ignoreClicks,
                         int historyClicks, int checkAllUsed, const CString& noResultTags, const CString& pageTags) {
  CString counters;
  counters.Format(L"<showvelox=%d><clickstart=%d><clickignore=%d><clickhistory=%d><checkall=%d>", pageBuilt,
                  startupClicks, ignoreClicks, historyClicks, checkAllUsed);
  return startPanelTags + counters + noResultTags + pageTags;
}

// The hint is on unless the registry plainly says otherwise: a missing key, a missing value, a
// wrong type or a wrong size all give true. A proper DWORD turns it off when it is anything but 1,
// and WriteJumpHintDone stores 0.
bool IsJumpHintEnabled() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RezuveRadi\\Wrenbox", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return true;
  DWORD type = 0, value = 1, size = sizeof(value);
  const LSTATUS r = RegQueryValueExW(key, L"stijmp", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return r != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(value) || value == 1;
}

// Failure is silent. When the machine-wide key cannot be opened for writing, nothing is stored and
// IsJumpHintEnabled gives the same answer as before.
void WriteJumpHintDone() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RezuveRadi\\Wrenbox", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  const DWORD zero = 0;
  RegSetValueExW(key, L"stijmp", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), sizeof(zero));
  RegCloseKey(key);
}

// Reads a one-shot text: the value is deleted as soon as it is accepted, so a second call returns
// an empty string. The key is opened once for both the read and the delete. If it cannot be opened
// that way, the result is empty and the value stays.
CString TakeSafeSubCommand() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RezuveRadi\\Wrenbox\\safecmd", 0, 0x2001F, &key) != ERROR_SUCCESS)
    return CString();
  // Room for one more character than a valid text, so that an overlong
  // value is seen as such; the stored length is not trusted for the end.
  wchar_t buf[261] = {};
  // The buffer has 261 characters but the query is offered 260, or 520 bytes, which keeps one
  // place free for a terminator. A longer value makes the query fail and is left in the registry.
  DWORD type = 0, size = sizeof(buf) - sizeof(wchar_t);
  CString out;
  if (RegQueryValueExW(key, L"cmd", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    buf[260] = 0;
    // Registry strings may be stored without a terminator, so one is written at the stored length.
    // For scan stored as 8 bytes, index 4 is set to zero; with its terminator it is 10 bytes and
    // index 5 is set, after the one already there. The index is held to 260, the last element.
    buf[size / sizeof(wchar_t) < 260 ? size / sizeof(wchar_t) : 260] = 0;
    // A text that fills all 260 characters is refused here and is not deleted, so it will be met
    // again by the next call.
    if (lstrlenW(buf) < 260) {
      out = buf;
      RegDeleteValueW(key, L"cmd");
    }
  }
  RegCloseKey(key);
  return out;
}

// Climbs from the element towards the root and stops at the first one that carries a host object.
// The result is null if that object does not offer IWeaveHostTab, even if an ancestor further up
// might. The limit of 64 levels ends the walk should the parent chain be circular.
CComPtr<IWeaveHostTab> GetWeaveHostTab(IWeaveElement* element) {
  CComPtr<IWeaveElement> at = element;
  for (int depth = 0; at && depth < 64; ++depth) {
    CComPtr<IWeaveProperties> props;
    at->QueryInterface(IID_IWeaveProperties, reinterpret_cast<void**>(&props));
    LONG_PTR value = 0;
    if (props && SUCCEEDED(props->GetIntProperty(kWeavePropHostObject, &value)) && value) {
      CComPtr<IWeaveHostTab> tab;
      reinterpret_cast<IUnknown*>(value)->QueryInterface(IID_IWeaveHostTab, reinterpret_cast<void**>(&tab));
      return tab;
    }
    // A fresh pointer takes the parent, because CComPtr expects to be empty when its address is
    // handed out. Assigning it to the loop variable then releases the child.
    CComPtr<IWeaveElement> up;
    at->GetParentElement(&up);
    at = up;
  }
  return nullptr;
}

// --- Construction and build -----------------------------------------------------

CMainPanel::CMainPanel() : CWeaveEventSink(true) {}

CMainPanel::~CMainPanel() {
  // Covers a page destroyed before its delayed initialisation message was handled. Otherwise the
  // flag is already down and this does nothing.
  ConvertIgnoreListIfOwed();
  // No engine notice may reach a page past this point.
  if (m_startPanel) m_startPanel->m_session = nullptr;
  if (m_noResultPanel) m_noResultPanel->m_session = nullptr;
  // The page withdraws its notice targets from the connection, so it goes
  // while the connection still exists; its window first.
  if (m_optPage) {
    if (m_optPage->m_hWnd && ::IsWindow(m_optPage->m_hWnd)) m_optPage->DestroyWindow();
    delete m_optPage;
    m_optPage = nullptr;
  }
  // ShowOptimizePage gave the start panel this raw pointer, and the page behind it has just been
  // deleted.
  if (m_startPanel) m_startPanel->m_scanPage = nullptr;
  delete m_session;
  m_session = nullptr;
  UnadviseAllWeaveSinks(m_sinks);
  if (m_historyCounter.m_hWnd && ::IsWindow(m_historyCounter.m_hWnd)) m_historyCounter.DestroyWindow();
  // The counter was given the start panel and this object as callbacks, so both are withdrawn
  // before the start panel is deleted.
  m_historyCounter.SetCallbacks(nullptr, nullptr);
  // The start-scan panel un-advises its own sinks and holds no pointer into
  // the engine connection any more.
  delete m_noResultPanel;
  m_noResultPanel = nullptr;
  delete m_startPanel;
  m_startPanel = nullptr;
  if (m_startupService) {
    ReleaseKernelObject(m_startupService);
    m_startupService = nullptr;
  }
}

// Takes down the windows but keeps the objects, which the destructor deletes later. With
// m_hostEvents cleared, later calls to SetReturnButtonStyle return without firing events or
// changing the mode.
void CMainPanel::DestroyPageWindows() {
  if (m_optPage && m_optPage->m_hWnd && ::IsWindow(m_optPage->m_hWnd)) m_optPage->DestroyWindow();
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  if (m_historyCounter.m_hWnd && ::IsWindow(m_historyCounter.m_hWnd)) m_historyCounter.DestroyWindow();
  m_hostEvents = nullptr;
}

void* CMainPanel::DeletingDestructor(unsigned int flags) {
  // The host knows the object by its page interface.
  IWeaveUIPage* self = this;
  // The destructor is called explicitly so that freeing the memory can depend on the flag;
  // operator delete then releases the block without running the destructor again. The interface
  // pointer was computed beforehand because the object no longer exists here, and it is returned
  // as an address only.
  this->~CMainPanel();
  if (flags & kWeavePageDeleteFree) ::operator delete(this);
  return self;
}

// Returns 1 only when the root, its parent and the header were all found. The three members are
// assigned at the very end, so a failure on the way leaves them as they were.
int CMainPanel::BuildMainPanelLayout() {
  CString theme = GetDefaultThemeFolder();
  if (theme.IsEmpty()) return 0;
  // AppendPath changes its argument, so the theme folder is copied for each file name and stays
  // intact for LoadWeaveTheme.
  CString themeXml = theme;
  AppendPath(themeXml, L"theme_veloxopt2.xml");
  if (GetFileAttributesW(themeXml) == INVALID_FILE_ATTRIBUTES) return 0;
  if (!LoadWeaveTheme(m_host, theme)) return 0;
  CComPtr<IWeaveLayoutBuilder> builder;
  if (FAILED(CreateWeaveObjectFromLoadedEngine(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder,
                                               reinterpret_cast<void**>(&builder))) ||
      !builder)
    return 0;
  CString layout = theme;
  AppendPath(layout, L"VeloxOpt\\MainPanel.xml");
  CComPtr<IUnknown> tree;
  if (FAILED(builder->BuildTree(CComBSTR(layout), m_parent, &tree)) || !tree) return 0;
  CComPtr<IWeaveElement> root;
  tree->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&root));
  if (!root) return 0;
  CComPtr<IWeaveElement> top;
  // The header is looked up from the parent of the built root, because it is not a descendant of
  // the root itself.
  root->GetParentElement(&top);
  if (!top) return 0;
  CComPtr<IWeaveElement> header = FindWeaveChildElement(top, kHeaderId, 0);
  if (!header) return 0;
  m_layoutRoot = root;
  m_layoutTop = top;
  m_header = header;
  return 1;
}

// The return value tells whether the configuration was read, not whether a session exists: the
// session is stored in m_session either way. Only a failed allocation leaves m_session untouched.
bool CMainPanel::CreateSession() {
  OptEngineSession* session = new (std::nothrow) OptEngineSession;
  if (!session) return false;
  ScanConfig config;
  const bool read = config.LoadScanConfig(session) != 0;
  config.ReleaseResources();
  m_session = session;
  return read;
}

void CMainPanel::ConvertIgnoreListIfOwed() {
  if (!m_ignoreListOwed) return;
  // Cleared before the work, so the conversion is tried once per Create even if the folder cannot
  // be found.
  m_ignoreListOwed = false;
  CString folder;
  if (GetKnownPath(kPathModuleFolder, folder)) ConvertIgnoreListToUtf16(folder);
}

int CMainPanel::Create(IUnknown* parent, IWeaveApplication* host, IWeaveHostEvents* hostEvents) {
  if (!parent || !host) return 0;
  // Nothing the first paint shows reads the ignore list: the delayed
  // initialisation converts it, or the page as it goes; a page that failed
  // converts it now.
  m_ignoreListOwed = true;
  const int built = Build(parent, host, hostEvents);
  // A page can be built and still have no window. The delayed message then has nowhere to go, so
  // the conversion is done here as well.
  if (!built || !m_hWnd) ConvertIgnoreListIfOwed();
  return built;
}

int CMainPanel::Build(IUnknown* parent, IWeaveApplication* host, IWeaveHostEvents* hostEvents) {
  m_host = host;
  // Released first because the next line passes the pointer's address to QueryInterface, which
  // would overwrite a held reference without releasing it.
  m_parent.Release();
  parent->QueryInterface(IID_IWeavePageRoot, reinterpret_cast<void**>(&m_parent));
  if (!m_parent) return 0;
  m_hostEvents = hostEvents;
  m_parent->GetHostWindow(&m_hostWindow);
  m_parent->ModifyStyle(0x20, 0);
  if (!BuildMainPanelLayout()) {
    m_pageBuilt = 1;
    return 0;
  }
  m_layoutTop->ModifyStyle(0x20, 0);
  RECT r = {};
  m_parent->GetRect(&r);
  // The parent's area is split with no gap: the header takes the top kHeaderHeight pixels and the
  // root the rest. For a parent from 0 to 600 and a header height h, they get 0 to h and h to 600.
  RECT headerRect = {r.left, r.top, r.right, r.top + kHeaderHeight};
  RECT rootRect = {r.left, r.top + kHeaderHeight, r.right, r.bottom};
  m_header->SetRect(&headerRect, TRUE);
  m_layoutRoot->SetRect(&rootRect, TRUE);

  // Only its own posts and timers reach it.
  PanelWindow::CreateMessageOnly();
  // Without its scan configuration the page would scan nothing and report
  // an all-clear: it fails instead, the loader's record saying why.
  if (!m_session && !CreateSession()) return 0;
  if (!m_startPanel) {
    // One hidden window for both panels: making one is a large share of the
    // opening.
    CStartscanPanel* panel = new (std::nothrow) CStartscanPanel(m_hWnd);
    if (panel) {
      // Owner and session are set before Create runs, so they are in place for anything the panel
      // does while it is being built. The window handle went in through the constructor, which is
      // why CreateMessageOnly comes earlier.
      panel->m_owner = this;
      panel->m_session = m_session;
      panel->m_ownerWindow = m_hostWindow;
      m_startPanel = panel;
      CComPtr<IWeaveElement> out;
      panel->Create(m_layoutTop, &r, &out);
    }
  }
  // Posted rather than called, so Build returns before the module loading and service creation in
  // OnDelayedInit begin.
  if (m_hWnd) PostMessage(GetVeloxDelayCalMsg(), 0, 0);
  ApplyGreenLogos(IsDefaultSkin());
  m_pageBuilt = 1;
  return 1;
}

// The numbers are those RunCommand posts: 6 for boot time, 2 for startup entries, 4 for history;
// others are ignored. Exceptions stop here because they must not travel through the window
// procedure.
LRESULT CMainPanel::OnDispatchCommand(UINT, WPARAM wParam, LPARAM, BOOL&) {
  try {
    switch (wParam) {
      case 6:
        OpenBootTimeTab();
        break;
      case 2:
        OpenStartupTab();
        break;
      case 4:
        OpenHistoryTab();
        break;
      default:
        break;
    }
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return 0;
}

LRESULT CMainPanel::OnDirectScanMessage(UINT, WPARAM, LPARAM, BOOL&) {
  try {
    OnDirectScan();
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return 0;
}

LRESULT CMainPanel::OnDelayedInitMessage(UINT, WPARAM, LPARAM, BOOL&) {
  OnDelayedInit();
  return 0;
}

// Does the work the first view can wait for: the ignore list, the sibling library, the plug-in
// kernel, the startup service and the history counter. Until it has run, m_startupService is null
// and RefreshHeaderCounts shows 0 startup entries.
void CMainPanel::OnDelayedInit() {
  ConvertIgnoreListIfOwed();
  CString preload;
  if (GetKnownPath(kPathModuleFolder, preload)) {
    AppendPath(preload, L"WbxCoravels.dll");
    // Only held in the process for the sibling modules; never freed.
    if (GetFileAttributesW(preload) != INVALID_FILE_ATTRIBUTES && IsTrustedSiblingFile(preload)) LoadLibraryW(preload);
  }
  EnsurePluginKernel();
  // A repeated run gives the previous object back before taking a new one, so that one release
  // still matches each creation.
  if (m_startupService) {
    ReleaseKernelObject(m_startupService);
    m_startupService = nullptr;
  }
  m_startupService = static_cast<IStartOptimize2*>(CreateKernelObject(kWbxStartOptimize));
  if (m_historyCounter.m_hWnd) return;
  // Callbacks and service are handed over before the hidden window is created, so a notice
  // arriving at that window finds both set.
  m_historyCounter.SetCallbacks(m_startPanel, this);
  m_historyCounter.SetService(m_startupService);
  m_historyCounter.CreateHidden();
}

// --- Skin and logos ------------------------------------------------------------

bool CMainPanel::IsDefaultSkin() {
  // Whatever prevents learning the skin's name, a missing proxy or a failed query, counts as the
  // default skin.
  IWeaveUIProxy* proxy = LoadUiProxy() ? GetBoundUiProxy() : nullptr;
  if (!proxy) return true;
  wchar_t name[1024] = {};
  if (FAILED(proxy->GetSkinName(name, 1024))) return true;
  name[1023] = 0;
  return lstrcmpiW(name, L"default") == 0;
}

void CMainPanel::ApplyLogos(const wchar_t* imageName) {
  // If the resource has no such image the present logos stay, and m_logoUpdates is not raised.
  HWEAVEIMAGE image = GetWeaveResourceImage(GetSharedListResources(), imageName);
  if (!image) return;
  for (const CComPtr<IWeaveElement>& e : m_logos) {
    CComPtr<IWeaveImage> img;
    if (e) e->QueryInterface(IID_IWeaveImage, reinterpret_cast<void**>(&img));
    if (!img) continue;
    img->SetImage(image);
    img->Redraw(TRUE);
  }
  ++m_logoUpdates;
}

// The default skin has one logo for both states, so the change between green and yellow shows only
// under other skins.
void CMainPanel::ApplyGreenLogos(bool defaultSkin) { ApplyLogos(defaultSkin ? L"IDI_START_LOGO" : L"IDI_LOGO_GREEN"); }

void CMainPanel::ApplyYellowLogos(bool defaultSkin) {
  ApplyLogos(defaultSkin ? L"IDI_START_LOGO" : L"IDI_LOGO_YELLOW");
}

// Judges the new skin by the name it is given instead of asking the proxy, then recolours the
// logos for the current view state. The optimisation page is told only while it has a window, the
// other two whenever they exist.
void WEAVE_PAGE_CALL CMainPanel::OnSkinChanged(const wchar_t* name) {
  const bool isDefault = IsDefaultSkinName(name);
  if (m_viewState == kViewClean)
    ApplyGreenLogos(isDefault);
  else
    ApplyYellowLogos(isDefault);
  if (m_startPanel) static_cast<IChangeskinCallback*>(m_startPanel)->OnSkinChanged(name);
  if (m_optPage && m_optPage->m_hWnd) static_cast<IChangeskinCallback*>(m_optPage)->OnSkinChanged(name);
  if (m_noResultPanel) static_cast<IChangeskinCallback*>(m_noResultPanel)->OnSkinChanged(name);
}

// --- IWeaveUIPage ------------------------------------------------------------------

LONG WEAVE_PAGE_CALL CMainPanel::OnShown(DWORD, DWORD) {
  // While a scan is busy the visible record is held back; LeaveBusyState sends it later because
  // this flag is set. The return button is styled again from the current mode, so nonzero
  // m_returnMode passes 0 and keeps the tab view.
  m_pageVisible = 1;
  if (!m_busy) SendTabVisible();
  SetReturnButtonStyle(m_returnMode ? 0 : 1);
  return 1;
}

LONG WEAVE_PAGE_CALL CMainPanel::OnHidden(DWORD, DWORD) {
  m_pageVisible = 0;
  return 1;
}

// Gathers the tags of the panels that exist into one line and has a worker write it, waiting at
// most 3000 ms so that a slow write cannot hold up closing. The line is composed on this thread,
// so the worker never touches the panels.
void WEAVE_PAGE_CALL CMainPanel::Close() {
  CFandrelInfo& survey = CFandrelInfo::GetInstance();
  survey.Close();
  CString startTags = m_startPanel ? m_startPanel->GetStatistics() : CString();
  CString noResultTags = m_noResultPanel ? m_noResultPanel->GetUsageTags() : CString();
  CString pageTags = m_optPage ? m_optPage->GetStatistics() : CString();
  m_lastUsageLine = ComposeUsageLine(startTags, m_pageBuilt, m_startupClicks, m_ignoreClicks, m_historyClicks,
                                     m_checkAllUsed, noResultTags, pageTags);
  auto* state = new (std::nothrow) UsageLineState;
  if (!state) return;
  state->line = m_lastUsageLine;
  CWorker worker;
  if (worker.Start(state, &WriteUsageLineBody, CWorker::kPlain)) worker.Wait(3000);
  // Gives up this function's own reference, whether or not the worker started or finished in time.
  state->Release();
}

LONG WEAVE_PAGE_CALL CMainPanel::Command(const wchar_t* name, DWORD, DWORD) {
  try {
    // An exception is turned into 0, the same answer as for an unknown command, so that none
    // crosses into the host.
    return RunCommand(name);
  } catch (...) {
    return 0;
  }
}

LONG CMainPanel::RunCommand(const wchar_t* name) {
  if (!name) return 0;
  // Fetched before the name is examined, so any non-null command uses up a stored sub-command,
  // even one that then ignores it.
  const CString sub = TakeSafeSubCommand();
  int taken = 0;
  if (lstrcmpiW(name, L"myboottime") == 0) {
    // Posted so that the host's call returns before the tab opens. The result 1 therefore means
    // accepted, not done.
    PostToSelf(GetDispatchVeloxCommandMsg(), 6, lstrcmpiW(sub, L"chart") == 0 ? 1 : 0);
    taken = 1;
  } else if (lstrcmpiW(name, L"qidongxiang") == 0) {
    PostToSelf(GetDispatchVeloxCommandMsg(), 2, 0);
    taken = 1;
  } else if (lstrcmpiW(name, L"youhuajilu") == 0) {
    PostToSelf(GetDispatchVeloxCommandMsg(), 4, 0);
    taken = 1;
  } else if (lstrcmpiW(name, L"yijianyouhua") == 0 || lstrcmpiW(name, L"shenduyouhua") == 0) {
    // These two names are acknowledged without an action of their own; a scan follows only if the
    // stored sub-command is scan.
    taken = 1;
  }
  // This test is independent of the command name. The scan is requested only from a visible start
  // view with at least one category ticked.
  if (lstrcmpiW(sub, L"scan") == 0 && m_startPanel && m_startPanel->IsStartViewVisible() &&
      !m_startPanel->IsNoCategoryChecked())
    PostToSelf(GetVeloxDirectScanMsg(), 0, 0);
  if (lstrcmpiW(name, L"VantalLumobrae.Main.ReturnButton.Clicked") == 0 && m_returnMode) {
    // During the start panel's pulse the click is swallowed: nothing moves, but the command still
    // counts as taken.
    if (!IsStartPanelPulsing()) {
      if (m_startPanel) m_startPanel->ShowMainPanel();
      SetReturnButtonStyle(1);
    }
    taken = 1;
  }
  return taken;
}

// Without its window (a failed build) a post would become a thread message.
void CMainPanel::PostToSelf(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_hWnd && ::IsWindow(m_hWnd)) PostMessage(message, wParam, lParam);
}

bool CMainPanel::IsStartPanelPulsing() const { return m_startPanel && m_startPanel->IsPulsing(); }

// There are two ways in. From the start view the panel switches to the tab view and the return
// button appears; when a tab view is already open, only the selected tab changes. A slide still
// running in the no-result panel is finished first.
void CMainPanel::OpenStartupTab() {
  if (m_noResultPanel) m_noResultPanel->FinishSlide();
  if (!m_returnMode) {
    if (m_startPanel) m_startPanel->ShowStartupTab();
    SetReturnButtonStyle(0);
  } else if (m_startPanel) {
    m_startPanel->SelectTabByValue(CStartscanPanel::kStartupTabValue);
  }
}

void CMainPanel::OpenHistoryTab() {
  if (m_noResultPanel) m_noResultPanel->FinishSlide();
  if (!m_returnMode) {
    if (m_startPanel) m_startPanel->ShowHistoryTab();
    SetReturnButtonStyle(0);
  } else if (m_startPanel) {
    m_startPanel->SelectTabByValue(CStartscanPanel::kHistoryTabValue);
  }
}

void CMainPanel::OpenBootTimeTab() {
  StopJumpHint();
  if (m_noResultPanel) m_noResultPanel->FinishSlide();
  // In tab mode the boot-time tab opens in place and the return button is left alone, since it is
  // already showing.
  if (m_returnMode) {
    if (m_startPanel) m_startPanel->OpenBootTimeTabInPlace();
    return;
  }
  if (m_startPanel) m_startPanel->ShowBootTimeTab();
  if (!m_returnMode) SetReturnButtonStyle(0);
}

void CMainPanel::OpenIgnoreTab() {
  StopJumpHint();
  if (m_noResultPanel) m_noResultPanel->FinishSlide();
  // Unlike the startup and history tabs, the same call serves both modes; only the button change
  // depends on m_returnMode.
  if (m_startPanel) m_startPanel->ShowIgnoreTab();
  if (!m_returnMode) SetReturnButtonStyle(0);
}

// Starts a scan at once when the start view is in place. From a tab view it first goes back, sets
// m_scanPending and returns; StartPendingScan then does the rest. It also rules out a jump hint
// that has not begun yet.
void CMainPanel::OnDirectScan() {
  m_jumpHintAllowed = 0;
  if (m_returnMode && !IsStartPanelPulsing()) {
    if (m_startPanel) {
      m_startPanel->ShowMainPanel();
      SetReturnButtonStyle(1);
      // The scan starts once the start view is back (the pulse's end).
      m_scanPending = 1;
      return;
    }
    SetReturnButtonStyle(1);
  }
  if (!m_startPanel) return;
  // Must come before the next line: ShowOptimizePage creates the page if needed and stores it in
  // the start panel's m_scanPage.
  if (m_startPanel->m_owner) m_startPanel->m_owner->ShowOptimizePage();
  if (m_startPanel->m_scanPage) m_startPanel->m_scanPage->StartScan();
  m_startPanel->m_scanStarted = 1;
}

// --- Host notices --------------------------------------------------------------

void CMainPanel::SendTabStatus(DWORD state, DWORD kind) {
  // The window is looked up for each notice, and without one the notice is dropped.
  HWND main = FindWindowW(kMainWindowClass, nullptr);
  if (!main || !::IsWindow(main)) return;
  BYTE record[520];
  BuildTabStatusRecord(state, kind, record);
  COPYDATASTRUCT data = {kTabStatusRecord, kTabStatusSize, record};
  DWORD_PTR answer = 0;
  // Sent, not posted, because WM_COPYDATA data is valid only during the call and the record lives
  // on this stack. The timeout bounds the wait if the other window does not answer.
  SendMessageTimeoutW(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_BLOCK, kNoticeTimeoutMs, &answer);
}

void CMainPanel::SendTabVisible() {
  HWND main = FindWindowW(kMainWindowClass, nullptr);
  if (!main || !::IsWindow(main)) return;
  BYTE record[1044];
  BuildTabVisibleRecord(record);
  COPYDATASTRUCT data = {kTabVisibleRecord, kTabVisibleSize, record};
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_BLOCK, kNoticeTimeoutMs, &answer);
}

// Nonzero means the start view: m_returnMode becomes 0 and the header links appear; zero does the
// reverse and passes the button picture. Without host events nothing changes, not even
// m_returnMode, so mode and button stay in step.
void CMainPanel::SetReturnButtonStyle(int startView) {
  if (!m_hostEvents) return;
  CComBSTR name(L"VantalLumobrae.Main.ReturnButton.ChangeStyle");
  if (startView) {
    m_hostEvents->FireEvent(name, 0, 1, nullptr);
    m_returnMode = 0;
    ShowHeaderLinks(1);
  } else {
    CString image = GetDefaultThemeFolder();
    AppendPath(image, L"VeloxOpt\\Image\\shouqi.png");
    m_hostEvents->FireEvent(name, 0, 2, image);
    m_returnMode = 1;
    ShowHeaderLinks(0);
  }
}

// The tab is looked up from the layout root on each call, so no reference to it has to be kept.
// SetTabState takes effect together with the commit that follows.
void CMainPanel::SetHostTabState(LONG state, LONG flag) {
  if (!m_layoutRoot) return;
  CComPtr<IWeaveHostTab> tab = GetWeaveHostTab(m_layoutRoot);
  if (!tab) return;
  tab->SetTabState(CComBSTR(kTabName), state, flag);
  tab->CommitTabState(1);
}

// --- IMainPanelCallback ------------------------------------------------------------

void CMainPanel::ShowNoResultPanel() {
  // The panel is made once and reused. The first use hands it its pointers and lays it out from
  // the header's top to the root's bottom less the margin. If the layout is incomplete the new
  // panel is deleted and a later call tries again.
  if (!m_noResultPanel) {
    CNoresultPanel* panel = new (std::nothrow) CNoresultPanel;
    if (panel && m_layoutTop && m_header && m_layoutRoot) {
      panel->m_hostWindow = m_hostWindow;
      panel->m_hostApplication = m_host;
      panel->m_session = m_session;
      panel->m_sharedValues = m_shared;
      panel->m_owner = this;
      panel->m_startPanel = m_startPanel;
      m_noResultPanel = panel;
      RECT header = {}, root = {};
      m_header->GetRect(&header);
      m_layoutRoot->GetRect(&root);
      RECT area = {header.left, header.top, header.right, root.bottom - kBottomMargin};
      CComPtr<IWeaveElement> out;
      panel->Create(m_layoutTop, &area, &out);
    } else {
      delete panel;
    }
  } else {
    // The old categories go before the new session is set, and filling comes last, when all
    // pointers are current.
    m_noResultPanel->ClearCategories();
    m_noResultPanel->m_session = m_session;
    m_noResultPanel->m_hostApplication = m_host;
    m_noResultPanel->m_owner = this;
    m_noResultPanel->m_sharedValues = m_shared;
    m_noResultPanel->m_startPanel = m_startPanel;
    m_noResultPanel->FillCategories();
  }
  HideCheckAll();
  if (m_startPanel) {
    m_startPanel->ShowSections(0x8db, 0x8a5);
    m_startPanel->ShowNoResultTitle();
  }
  // Set directly instead of through ShowCleanState, which returns early when the view is already
  // clean. The tab state and logos are thus applied every time.
  m_viewState = kViewClean;
  SetHostTabState(0, 0);
  ApplyGreenLogos(IsDefaultSkin());
}

// Replaces the engine session and returns to the start view. The order matters: empty the panels,
// withdraw their session pointers, stop and delete the old session, create the new one, hand it
// out, and rebuild the category boxes from it.
void CMainPanel::RestartScan() {
  if (m_noResultPanel) m_noResultPanel->ResetForHide();
  if (m_optPage && m_optPage->m_resultPanel) m_optPage->m_resultPanel->ResetForHide();
  if (m_startPanel) m_startPanel->ClearCategoryBoxes();
  if (m_noResultPanel) m_noResultPanel->ClearCategories();
  if (m_session) {
    if (m_startPanel) m_startPanel->m_session = nullptr;
    if (m_noResultPanel) m_noResultPanel->m_session = nullptr;
    // Its tiles hold the connection's categories: withdrawn with it, the
    // next result refills the panel over the new one.
    if (m_optPage && m_optPage->m_resultPanel) {
      m_optPage->m_resultPanel->Reset();
      m_optPage->m_resultPanel->m_session = nullptr;
    }
    // Stopped before it is deleted, and by now the three panels have had their pointers cleared.
    m_session->Stop();
    delete m_session;
    m_session = nullptr;
  }
  CreateSession();
  if (m_optPage) m_optPage->m_session = m_session;
  if (m_noResultPanel) {
    m_noResultPanel->m_session = m_session;
    m_noResultPanel->m_sharedValues = m_shared;
    m_noResultPanel->ClearCategories();
  }
  if (m_optPage && m_optPage->m_resultPanel) m_optPage->m_resultPanel->HideRecommendTips();
  if (m_noResultPanel) m_noResultPanel->HideRecommendTips();
  if (m_startPanel) {
    m_startPanel->m_session = m_session;
    // The values collected by SetSharedValue are handed over before BuildCategoryBoxes, so they
    // are available while the boxes are made.
    m_startPanel->m_rememberedStates = m_shared;
    m_startPanel->BuildCategoryBoxes();
    m_startPanel->ShowSections(CStartscanPanel::kStartHeaderId, CStartscanPanel::kStartBodyId);
    if (m_startPanel->m_owner) m_startPanel->m_owner->HideCheckAll();
    m_startPanel->ShowBeginTitle();
  }
  // Leaves the check-all box unticked, disabled and hidden until a result brings it back.
  SetCheckAllBox(0, false, 0);
  ApplyGreenLogos(IsDefaultSkin());
}

// Index 1, the ignored-items link, is touched only on request. EnableHeaderButtons leaves it out
// because RefreshHeaderLinks has just set that link's own state. The link bar (0) and the
// check-all box (8) are not handled here.
void CMainPanel::SetLinksDisabled(bool disabled, bool withIgnored) {
  static const size_t kOrder[] = {6, 5, 2, 3, 4, 7};  // 0xc2b 0xc9e 0xbc7 0xbc5 0xbc3 0xc0f
  for (size_t i : kOrder) SetLinkDisabled(m_links[i], disabled);
  if (withIgnored) SetLinkDisabled(m_links[1], disabled);
}

// show: 1 shows the box, 0 hides it, -1 leaves its visibility.
void CMainPanel::SetCheckAllBox(int state, bool enabled, int show) {
  IWeaveElement* box = CheckAllBox();
  if (!box) return;
  if (show > 0) box->ModifyStyle(kWeaveStyleVisible, 0);
  if (show == 0) box->ModifyStyle(0, kWeaveStyleVisible);
  const DWORD bit = kWeaveStyleDisabled;
  box->ModifyStyle(enabled ? 0 : bit, enabled ? bit : 0);
  // The state is remembered apart from the control, because OnCheckAllClicked needs the value from
  // before the click to recognise state 2.
  m_checkAllState = short(state);
  CComPtr<IWeaveTabElement> check;
  box->QueryInterface(IID_IWeaveTabElement, reinterpret_cast<void**>(&check));
  if (check) check->SetCheck(SHORT(state));
  box->Redraw(TRUE);
}

// Setting m_busy matters beyond this call: the refresh methods read it, so a count updated during
// the scan does not enable its link again.
void CMainPanel::EnterBusyState() {
  StopJumpHint();
  m_busy = 1;
  SetLinksDisabled(true, true);
  SetCheckAllBox(0, false, 1);
  SendTabStatus(1, 2);
}

void CMainPanel::LeaveBusyState(int count, int checkAllEnabled, int checkAllState) {
  // Cleared first, since EnableHeaderButtons reaches RefreshHeaderLinks, which would keep the
  // links disabled while it is set.
  m_busy = 0;
  EnableHeaderButtons(count, checkAllEnabled, checkAllState);
  // A visible page reports itself as visible. A hidden one sends a status instead: 4 for any view
  // state other than clean, 1 for clean.
  if (m_pageVisible)
    SendTabVisible();
  else
    SendTabStatus(m_viewState != kViewClean ? 4 : 1, 1);
}

void CMainPanel::ShowProblemState() {
  // Repeated calls for the same state end here, so the host gets one status notice per change.
  if (m_viewState == kViewProblems) return;
  m_viewState = kViewProblems;
  SetHostTabState(2, 1);
  ApplyYellowLogos(IsDefaultSkin());
  SendTabStatus(4, 2);
}

void CMainPanel::ShowCleanState() {
  if (m_viewState == kViewClean) return;
  m_viewState = kViewClean;
  SetHostTabState(0, 1);
  ApplyGreenLogos(IsDefaultSkin());
}

// Changes just the tick and its remembered value; unlike SetCheckAllBox it leaves visibility and
// the disabled bit alone.
void CMainPanel::SetCheckAllState(int state) {
  IWeaveElement* box = CheckAllBox();
  if (!box) return;
  m_checkAllState = short(state);
  CComPtr<IWeaveTabElement> check;
  box->QueryInterface(IID_IWeaveTabElement, reinterpret_cast<void**>(&check));
  if (check) check->SetCheck(SHORT(state));
  box->Redraw(TRUE);
}

void CMainPanel::HideCheckAll() {
  IWeaveElement* box = CheckAllBox();
  if (!box) return;
  box->ModifyStyle(0, kWeaveStyleVisible);
  box->Redraw(TRUE);
}

// A later value for the same name replaces the earlier one. The panels get the map when they are
// shown or rebuilt, so a change reaches them at the next handover.
void CMainPanel::SetSharedValue(const wchar_t* name, int value) {
  if (!name) return;
  m_shared[CString(name)] = value;
}

void CMainPanel::RetainObject(IWeaveElement* image) {
  if (image) m_logos.push_back(image);
}

void CMainPanel::ShowOptimizePage() {
  // A page with a window is complete and left alone. A page object without one goes through the
  // setup again and is not allocated a second time.
  if (m_optPage && m_optPage->m_hWnd) return;
  if (!m_optPage) {
    m_optPage = new (std::nothrow) CWeaveUIPageZorbOptimize;
    if (!m_optPage) return;
  }
  CWeaveUIPageZorbOptimize* page = m_optPage;
  if (m_startPanel) m_startPanel->m_scanPage = page;
  page->m_hostWindow = m_hostWindow;
  page->m_parentElement = m_layoutTop;
  page->m_session = m_session;
  page->m_hostUiObject = m_host;
  page->m_mainPanel = this;
  // A kernel object of its own: each holder gives its object back once.
  if (!page->m_startupService && m_startupService)
    page->m_startupService = static_cast<IStartOptimize2*>(CreateKernelObject(kWbxStartOptimize));
  page->m_startPanel = m_startPanel;
  // Called after the pointers are filled in. Its root element is laid out afterwards, over the
  // parent's area less kBottomMargin.
  page->Create(nullptr, CWindow::rcDefault, nullptr, WS_POPUP, WS_EX_TOOLWINDOW);
  if (page->m_root && m_parent) {
    RECT r = {};
    m_parent->GetRect(&r);
    r.bottom -= kBottomMargin;
    page->m_root->SetMode(15);
    page->m_root->SetRect(&r, TRUE);
  }
}

void CMainPanel::DisableHeaderButtons() {
  SetLinksDisabled(true, true);
  SetCheckAllBox(0, false, 1);
}

void CMainPanel::NotifyStartPanel() {
  if (m_startPanel) static_cast<IStartPanelCallback*>(m_startPanel)->NotifyPagesChanged();
}

void CMainPanel::EnableHeaderButtons(int count, int checkAllEnabled, int checkAllState) {
  // Runs before the links are enabled because it also renews the ignored link and the layout. The
  // -1 below keeps the check-all box shown or hidden as it was.
  RefreshHeaderLinks(count);
  SetLinksDisabled(false, false);
  SetCheckAllBox(checkAllState, checkAllEnabled != 0, -1);
}

void CMainPanel::ShowHistoryPage() { OpenHistoryTab(); }

void CMainPanel::StartPendingScan() {
  if (m_scanPending) {
    // Cleared before the scan starts, so that a further call does not start a second one.
    m_scanPending = 0;
    if (m_startPanel) {
      if (m_startPanel->m_owner) m_startPanel->m_owner->ShowOptimizePage();
      if (m_startPanel->m_scanPage) m_startPanel->m_scanPage->StartScan();
      m_startPanel->m_scanStarted = 1;
    }
  }
  IWeaveElement* box = CheckAllBox();
  // IsOptimizePageCurrent is true only when m_optPage exists, so no separate null test is needed.
  if (box && (GetWeaveElementStyle(box) & kWeaveStyleVisible) && IsOptimizePageCurrent())
    m_optPage->m_richList.ScrollToTop();
}

bool CMainPanel::IsOptimizePageCurrent() const {
  return m_optPage && m_optPage->m_listArea && m_startPanel && m_startPanel->IsCurrentPanel(m_optPage->m_listArea);
}

void CMainPanel::SelectHistoryTab() {
  if (m_startPanel) m_startPanel->SelectTabByValue(CStartscanPanel::kHistoryTabValue);
}

void CMainPanel::HideResultPanels() {
  if (m_noResultPanel) m_noResultPanel->ResetForHide();
  if (m_optPage && m_optPage->m_resultPanel) m_optPage->m_resultPanel->ResetForHide();
}

int CMainPanel::IsBuiltInSystemItem(const wchar_t* itemName) {
  // A null name is simply not built in. The result is 0 or 1.
  if (!itemName) return 0;
  for (const wchar_t* name : kBuiltInSystemItems)
    if (lstrcmpiW(itemName, name) == 0) return 1;
  return 0;
}

int CMainPanel::IsImeTipConfigured() { return m_session ? m_session->m_imeTip : 0; }

// --- Header links ---------------------------------------------------------------

namespace {

CComPtr<IWeaveElement> ParentOf(IWeaveElement* e) {
  CComPtr<IWeaveElement> parent;
  if (e) e->GetParentElement(&parent);
  return parent;
}

// COM guarantees a single IUnknown per object but not equal pointers for its other interfaces.
// Both sides are therefore asked for IUnknown before comparing; a null on either side is no match.
bool SameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return false;
  CComPtr<IUnknown> ua, ub;
  a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
  b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
  return ua && ua == ub;
}

void ShowElement(IWeaveElement* e, bool show, bool redraw) {
  if (!e) return;
  e->ModifyStyle(show ? DWORD(kWeaveStyleVisible) : 0, show ? 0 : DWORD(kWeaveStyleVisible));
  if (redraw) e->Redraw(TRUE);
}

}  // namespace

// Fills m_links, whose indexes the rest of the code relies on: 0 link bar, 1 ignored, 2 history, 3
// startup link, 4 startup icon, 5 boot-time icon, 6 boot-time link, 7 jump icon, 8 check-all box.
// Slots stay null where the layout lacks the element, so users of the array test for that.
void CMainPanel::BindHeaderElements(IWeaveElement* headerRoot) {
  if (!headerRoot) return;
  CComPtr<IWeaveElement> root = headerRoot;
  IUnknown* sinkSource = nullptr;
  auto advise = [&](IWeaveElement* e) {
    sinkSource = e;
    if (e) AdviseWeaveSink(this, m_sinks, sinkSource);
  };
  m_links[4] = FindWeaveChildElement(root, kStartupIconId, 0);
  if (m_links[4]) {
    SetLinkDisabled(m_links[4], true);
    advise(m_links[4]);
  }
  m_links[7] = FindWeaveChildElement(root, kJumpIconId, 0);
  // When both icons exist the jump icon takes the startup icon's place: one is hidden, the other
  // shown, disabled until the counts are known.
  if (m_links[7] && m_links[4]) {
    ShowElement(m_links[4], false, false);
    ShowElement(m_links[7], true, false);
    SetLinkDisabled(m_links[7], true);
    advise(m_links[7]);
  }
  m_links[0] = FindWeaveChildElement(root, kLinkBarId, 0);
  if (m_links[0]) {
    m_links[1] = FindWeaveChildElement(m_links[0], kIgnoredLinkId, 0);
    advise(m_links[1]);
    m_links[2] = FindWeaveChildElement(m_links[0], kHistoryLinkId, 0);
    advise(m_links[2]);
    m_links[3] = FindWeaveChildElement(m_links[0], kStartupLinkId, 0);
    advise(m_links[3]);
    m_links[5] = FindWeaveChildElement(root, kBootTimeIconId, 0);
    advise(m_links[5]);
    m_links[6] = FindWeaveChildElement(m_links[0], kBootTimeLinkId, 0);
    advise(m_links[6]);
    LayoutHeaderLinks(1);
  }
  m_links[8] = FindWeaveChildElement(root, kCheckAllId, 0);
  if (m_links[8]) {
    // Starts disabled and hidden; a scan or a result shows it through SetCheckAllBox or
    // ShowHeaderLinks.
    m_links[8]->ModifyStyle(kWeaveStyleDisabled, kWeaveStyleVisible);
    advise(m_links[8]);
  }
}

// Puts the count in brackets after the resource text, so a text Items with count 3 reads Items(3).
// The new text can be wider, which is why the callers lay out the links afterwards.
void CMainPanel::SetLinkText(IWeaveElement* link, UINT textId, int count) {
  CComPtr<IWeaveControl> control;
  if (link) link->QueryInterface(IID_IWeaveControl, reinterpret_cast<void**>(&control));
  if (!control) return;
  CString text, format;
  format.LoadString(textId);
  text.Format(L"%s(%d)", format.GetString(), count);
  control->SetTextUpdate(1);
  control->SetText(CComBSTR(text));
  control->SetTextUpdate(0);
  control->ModifyFlags(0x200, 0);
}

void CMainPanel::RefreshHeaderLinks(int) {
  IWeaveElement* ignored = m_links[1];
  if (ignored) {
    SetLinkText(ignored, kIgnoredTextId, int(m_historyCounter.CountIgnoredItems()));
    // Enabled and shown first, then disabled again if a scan is busy, so the link stays visible in
    // both cases.
    ignored->ModifyStyle(kWeaveStyleVisible, kWeaveStyleDisabled);
    if (m_busy) ignored->ModifyStyle(kWeaveStyleDisabled, 0);
    ignored->Redraw(TRUE);
  }
  for (size_t i : {size_t(4), size_t(7), size_t(6), size_t(5)}) SetLinkDisabled(m_links[i], m_busy != 0);
  if (m_links[3]) m_links[3]->Redraw(TRUE);
  if (m_links[0]) {
    LayoutHeaderLinks(0);
    m_links[0]->UpdateLayout();
    m_links[0]->Redraw(TRUE);
  }
}

void CMainPanel::RefreshHeaderCounts() {
  if (m_links[2]) {
    SetLinkText(m_links[2], kHistoryTextId, int(m_historyCounter.GetTotalOptimizedCount()));
    SetLinkDisabled(m_links[2], m_busy != 0);
  }
  if (m_links[3]) {
    // Before the delayed initialisation there is no service to ask, and the count is shown as 0.
    const int count = m_startupService ? int(CountBootStartingEntries(m_startupService)) : 0;
    m_links[3]->ModifyStyle(m_busy ? DWORD(kWeaveStyleDisabled) : 0, m_busy ? 0 : DWORD(kWeaveStyleDisabled));
    SetLinkText(m_links[3], kStartupTextId, count);
    m_links[3]->Redraw(TRUE);
  }
  for (size_t i : {size_t(4), size_t(7), size_t(6), size_t(5)}) SetLinkDisabled(m_links[i], m_busy != 0);
  if (m_links[0]) {
    LayoutHeaderLinks(0);
    m_links[0]->UpdateLayout();
    m_links[0]->Redraw(TRUE);
  }
}

LONG CMainPanel::MeasureHeaderLinks() {
  LONG sum = 58;
  for (size_t i : {size_t(3), size_t(6), size_t(5), size_t(1), size_t(2)}) {
    const RECT r = WeaveRectOf(m_links[i]);
    if (m_links[i]) sum += r.right - r.left;
  }
  return sum;
}

// The links are laid out in the coordinates of the link bar's parent; the
// ones inside the bar are handed back relative to where the bar ends up,
// since the engine places children in their parent's coordinates.
void CMainPanel::LayoutHeaderLinks(int align) {
  // Works in three steps: bring the rectangles into one coordinate system, chain the links from
  // right to left, then set the bar and convert back. Without a bar or a root nothing moves.
  IWeaveElement* bar = m_links[0];
  if (!bar || !m_layoutRoot) return;
  // A test can set the system class; a negative value means the real one is used.
  const int osClass = m_osClassForTesting >= 0 ? m_osClassForTesting : GetOsInfo()->osClass;
  const bool xp = osClass < kOsVista;
  const RECT rr = WeaveRectOf(m_layoutRoot);
  const RECT barBefore = WeaveRectOf(bar);
  RECT rc = barBefore;
  rc.right = rr.right;
  rc.left = rc.right - MeasureHeaderLinks();

  struct Placed {
    IWeaveElement* element = nullptr;
    bool inBar = false;
    RECT rect = {0, 0, 0, 0};
  };
  Placed placed[9];
  for (size_t i = 1; i < 8; ++i) {
    Placed& p = placed[i];
    p.element = m_links[i];
    if (!p.element) continue;
    p.inBar = IsSameWeaveElement(ParentOf(p.element), bar) != FALSE;
    p.rect = WeaveRectOf(p.element);
    // Rectangles of elements inside the bar are relative to it. Adding the bar's old origin makes
    // them comparable with those outside.
    if (p.inBar) OffsetRect(&p.rect, barBefore.left, barBefore.top);
  }
  auto at = [&](size_t i) -> RECT& { return placed[i].rect; };
  auto has = [&](size_t i) { return placed[i].element != nullptr; };
  auto placeAtRight = [&](size_t i, LONG right) {
    RECT& r = at(i);
    const LONG width = r.right - r.left;
    r.right = right;
    r.left = right - width;
  };
  enum : size_t { kIgnored = 1, kHistory = 2, kStartup = 3, kIcon = 4, kBootIcon = 5, kBootLink = 6, kJump = 7 };
  // Each link hangs on the one to its right. With a right edge of 900 and widths of 80, 70 and 60,
  // history takes 800 to 880, ignored 710 to 780 and the boot-time link 630 to 690. If one is
  // missing, those that depend on it keep their old horizontal place.
  if (has(kHistory)) placeAtRight(kHistory, rr.right - 20);
  if (has(kIgnored) && has(kHistory)) placeAtRight(kIgnored, at(kHistory).left - 20);
  if (has(kBootLink) && has(kIgnored)) {
    placeAtRight(kBootLink, at(kIgnored).left - 20);
    RECT& r = at(kBootLink);
    const LONG height = r.bottom - r.top;
    // Centred in the bar it sits in (the bar as it was before this layout).
    const RECT p = placed[kBootLink].inBar ? barBefore : rc;
    // In a bar from 100 to 130 a link 16 high gets top 107, or 106 if it sits in the bar on a
    // system before Vista.
    r.top = p.top + ((p.bottom - p.top) - height) / 2 - (placed[kBootLink].inBar && xp ? 1 : 0);
    r.bottom = r.top + height;
  }
  if (has(kBootIcon) && has(kBootLink)) placeAtRight(kBootIcon, at(kBootLink).left - 8);
  if (has(kStartup) && has(kBootIcon)) placeAtRight(kStartup, at(kBootIcon).left - 20);
  if (has(kIcon) && has(kStartup)) placeAtRight(kIcon, at(kStartup).left - 8);
  if (has(kJump) && has(kStartup)) {
    placeAtRight(kJump, at(kStartup).left - 8);
    // The hint's frames were taken from the icon's old place.
    for (std::vector<RECT>* frames : {&m_jumpKeyframes, &m_jumpFrames}) {
      for (RECT& frame : *frames) {
        frame.left = at(kJump).left;
        frame.right = at(kJump).right;
      }
    }
  }
  if (has(kBootLink)) {
    // The other text links take their top from the boot-time link, each keeping its own height.
    // With align 0 they go two pixels higher, so 107 becomes 105; with any other value they are
    // level with it.
    const LONG top = at(kBootLink).top - (align == 0 ? 2 : 0);
    for (size_t i : {size_t(kHistory), size_t(kIgnored), size_t(kStartup)}) {
      if (!has(i)) continue;
      RECT& r = at(i);
      const LONG height = r.bottom - r.top;
      r.top = top;
      r.bottom = top + height;
    }
  }
  RECT barAfter = barBefore;
  if (has(kStartup) && has(kJump)) {
    RECT j = at(kJump);
    // While the hint runs the icon shows a frame: the bar takes its resting row.
    if (!m_jumpKeyframes.empty()) {
      const RECT rest = m_jumpKeyframes.back();
      // Keyframes describe the unraised container, so the raise is added while it is in force. The
      // height comes from the frame itself.
      j.top = rest.top + (m_jumpContainerRaised ? kJumpContainerRaise : 0);
      j.bottom = j.top + (rest.bottom - rest.top);
    }
    // The bar is refitted to run from the startup link to the root's right edge, as high as the
    // icon, with two more pixels before Vista. Without a startup link or a jump icon it keeps its
    // old rectangle.
    barAfter = {at(kStartup).left, j.top, rr.right, j.bottom + (xp ? 2 : 0)};
    bar->SetRect(&barAfter, TRUE);
  }
  for (size_t i = 1; i < 8; ++i) {
    Placed& p = placed[i];
    if (!p.element) continue;
    RECT r = p.rect;
    // The new origin has to be used here, not the old one. With the bar now starting at 500, a
    // link placed at 630 gets 130.
    if (p.inBar) OffsetRect(&r, -barAfter.left, -barAfter.top);
    p.element->SetRect(&r, TRUE);
    p.element->Redraw(TRUE);
  }
}

void CMainPanel::ShowHeaderLinks(int show) {
  CComPtr<IWeaveElement> frame = m_layoutRoot ? FindWeaveChildElement(m_layoutRoot, 0x8f5, 0) : nullptr;
  if (show) {
    ShowElement(frame, true, true);
    // The check-all box belongs to the result list, so it comes back only when that list is the
    // current panel.
    if (IsOptimizePageCurrent()) ShowElement(m_links[8], true, true);
    ShowElement(m_links[0], true, true);
    ShowElement(m_links[4], true, true);
    // Undoes the line above when the layout has a jump icon, so the two icons are not shown in the
    // same spot.
    if (m_links[7]) {
      ShowElement(m_links[4], false, false);
      ShowElement(m_links[7], true, true);
    }
    ShowElement(m_links[5], true, true);
  } else {
    for (IWeaveElement* e : {frame.p, m_links[8].p, m_links[0].p, m_links[4].p, m_links[7].p, m_links[5].p})
      ShowElement(e, false, false);
  }
}

LONG STDMETHODCALLTYPE CMainPanel::OnWeaveMessage(UINT message, UINT wParam, UINT, IDispatch*) {
  try {
    // Only button clicks are acted on; the low word of wParam is the element's id. Exceptions are
    // caught below so that none leaves through the COM call.
    if (!IsWeaveButtonClick(message, wParam)) return 0;
    switch (LOWORD(wParam)) {
      case kHistoryLinkId:
        StopJumpHint();
        ++m_historyClicks;
        OpenHistoryTab();
        break;
      case kIgnoredLinkId:
        ++m_ignoreClicks;
        OpenIgnoreTab();
        break;
      case kCheckAllId:
        OnCheckAllClicked();
        break;
      case kStartupLinkId:
      case kStartupIconId:
      case kJumpIconId:
        OnStartupLinkClicked();
        break;
      case kBootTimeLinkId:
      case kBootTimeIconId:
        OpenBootTimeTab();
        break;
      default:
        break;
    }
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return 0;
}

// The startup link and its icon are separate elements that should light up as one, so a hover
// change on either is copied to the other. Changes without the hover bit in the old or new state
// are ignored.
LONG STDMETHODCALLTYPE CMainPanel::OnWeaveStateChange(UINT newState, UINT oldState, IDispatch* element) {
  const DWORD hover = kWeaveStateHover;
  const bool entered = (newState & hover) != 0, left = (oldState & hover) != 0;
  if (!entered && !left) return 0;
  std::vector<IWeaveElement*> partners;
  if (SameObject(element, m_links[3])) {
    partners = {m_links[4], m_links[7]};
  } else if (SameObject(element, m_links[4]) || SameObject(element, m_links[7])) {
    partners = {m_links[3]};
  }
  for (IWeaveElement* e : partners) {
    if (!e) continue;
    if (entered)
      e->ModifyState(hover, 0, TRUE);
    else
      e->ModifyState(0, hover, TRUE);
  }
  return 0;
}

void CMainPanel::OnStartupLinkClicked() {
  ++m_startupClicks;
  StopJumpHint();
  // StopJumpHint ends the hint for this page; this makes the choice last, so the next page does
  // not start it.
  WriteJumpHintDone();
  OpenStartupTab();
}

void CMainPanel::OnCheckAllClicked() {
  m_checkAllUsed = 1;
  IWeaveElement* box = CheckAllBox();
  if (!box) return;
  CComPtr<IWeaveTabElement> check;
  box->QueryInterface(IID_IWeaveTabElement, reinterpret_cast<void**>(&check));
  // From state 2 a click means tick everything, so 1 is set explicitly. Otherwise the control's
  // own state after the click decides between CheckAll and UncheckAll.
  if (m_checkAllState == 2) {
    m_checkAllState = 1;
    if (check) check->SetCheck(1);
    box->Redraw(TRUE);
    if (m_optPage) m_optPage->CheckAll();
  } else {
    SHORT state = 0;
    if (check) check->GetCheck(&state);
    m_checkAllState = state;
    if (m_optPage) {
      if (state)
        m_optPage->CheckAll();
      else
        m_optPage->UncheckAll();
    }
  }
}

// --- Jump hint --------------------------------------------------------------------

// Only the container's top edge moves, so the bouncing icon is not clipped.
// Its children are placed relative to that top: they are moved the other way
// to keep their place on the page. Raising twice or lowering what is not
// raised does nothing.
void CMainPanel::MoveJumpContainer(bool raise) {
  if (raise == m_jumpContainerRaised) return;
  CComPtr<IWeaveElement> container = ParentOf(m_links[7]);
  if (!container) return;
  const LONG dy = raise ? -kJumpContainerRaise : kJumpContainerRaise;
  RECT r = WeaveRectOf(container);
  r.top += dy;
  container->SetRect(&r, TRUE);
  const ULONG count = GetWeaveChildCount(container);
  for (ULONG i = 0; i < count; ++i) {
    CComVariant index{LONG(i)};
    CComPtr<IWeaveElement> child;
    if (FAILED(container->GetChildAt(index, &child)) || !child) continue;
    RECT c = WeaveRectOf(child);
    // The opposite shift cancels the container's: raised by 10, a child moves down by 10 inside it
    // and stays where it was on the page.
    OffsetRect(&c, 0, -dy);
    child->SetRect(&c, TRUE);
  }
  container->Redraw(TRUE);
  // Recorded only after the move, so a call that found no container can be repeated. PlaceJumpIcon
  // and LayoutHeaderLinks rely on this flag to correct the keyframes.
  m_jumpContainerRaised = raise;
}

// The keyframes are places in the container as it stands unraised.
void CMainPanel::PlaceJumpIcon(RECT frame) {
  if (!m_links[7]) return;
  if (m_jumpContainerRaised) OffsetRect(&frame, 0, kJumpContainerRaise);
  m_links[7]->SetRect(&frame, TRUE);
  m_links[7]->Redraw(TRUE);
}

void CMainPanel::StartJumpHint() {
  // Needs the registry setting, the permission that StopJumpHint withdraws, and the icon itself.
  if (!IsJumpHintEnabled() || !m_jumpHintAllowed || !m_links[7]) return;
  MoveJumpContainer(true);
  // One bounce as top edges: up from 566 to 536, down to 576, a small rebound to 572 and back to
  // 576. The last entry is the resting place, which StopJumpHint and LayoutHeaderLinks read with
  // back().
  static const LONG kTops[] = {566, 556, 548, 542, 536, 542, 548, 556, 566, 576, 574, 572, 574, 576};
  const RECT icon = WeaveRectOf(m_links[7]);
  for (LONG top : kTops) m_jumpKeyframes.push_back({icon.left, top, icon.right, top + 16});
  m_jumpFrames = m_jumpKeyframes;
  if (m_hWnd) SetTimer(kJumpPauseTimer, 40);
}

// Can be called whether or not the hint runs. The timers go first so no further frame follows, and
// clearing m_jumpHintAllowed keeps StartJumpHint from beginning again.
void CMainPanel::StopJumpHint() {
  m_jumpHintAllowed = 0;
  if (m_hWnd) {
    KillTimer(kJumpFrameTimer);
    KillTimer(kJumpPauseTimer);
  }
  if (!m_jumpKeyframes.empty()) {
    // Done while the container is still raised. With a raise of r the icon is placed at 576 + r,
    // and lowering the container then shifts it by -r to 576. In the reverse order the frames
    // would already be gone.
    PlaceJumpIcon(m_jumpKeyframes.back());
    m_jumpKeyframes.clear();
    m_jumpFrames.clear();
  }
  MoveJumpContainer(false);
}

LRESULT CMainPanel::OnTimerMessage(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  // With a shared window the start panel's timers arrive here too. They are marked unhandled so
  // that message processing goes on to it.
  if (wParam != kJumpFrameTimer && wParam != kJumpPauseTimer && SharesWindowWithStartPanel()) {
    handled = FALSE;
    return 0;
  }
  OnJumpTimer(wParam);
  return 0;
}

bool CMainPanel::SharesWindowWithStartPanel() const { return m_startPanel && m_startPanel->SharesWindow(m_hWnd); }

BOOL CMainPanel::ForwardToStartPanel(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
  // The start panel's own message map gets the message only while both use one window; the result
  // tells whether it was handled.
  return SharesWindowWithStartPanel() && m_startPanel->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, 0);
}

void CMainPanel::OnFinalMessage(HWND) {
  // ATL calls this once the window is gone. The start panel was given the same handle and must
  // drop it.
  if (m_startPanel) m_startPanel->ForgetSharedWindow();
}

// Two timers take turns: the pause timer fires once and starts the frame timer, which shows one
// frame every 40 ms. Fourteen frames and one tick that finds the list empty make about 600 ms per
// bounce, followed by a pause of 1000 ms.
void CMainPanel::OnJumpTimer(UINT_PTR id) {
  if (id == kJumpPauseTimer) {
    KillTimer(kJumpPauseTimer);
    SetTimer(kJumpFrameTimer, 40);
    return;
  }
  if (id != kJumpFrameTimer) return;
  if (!m_jumpFrames.empty()) {
    RECT frame = m_jumpFrames.front();
    m_jumpFrames.erase(m_jumpFrames.begin());
    if (m_links[7]) {
      PlaceJumpIcon(frame);
      CComPtr<IWeaveElement> parent = ParentOf(m_links[7]);
      if (parent) parent->Redraw(TRUE);
    }
    return;
  }
  ++m_jumpBounces;
  KillTimer(kJumpFrameTimer);
  // After the fifth bounce the icon already stands on its last frame, so only the container is
  // lowered. The keyframes are kept, and LayoutHeaderLinks goes on taking the bar's row from them.
  if (m_jumpBounces >= 5) {
    MoveJumpContainer(false);
    return;
  }
  // The frame list was used up by erasing from its front, so the next bounce starts from a fresh
  // copy.
  m_jumpFrames = m_jumpKeyframes;
  SetTimer(kJumpPauseTimer, 1000);
}

// --- Creation ------------------------------------------------------------------

CMainPanel* CreateMainPanel() { return new (std::nothrow) CMainPanel; }

// Returns a finished page or null, never a half-built one. The global host pointer is set before
// the panel is constructed and keeps its value even if building fails.
IWeaveUIPage* CreateOneClickPage(IWeaveApplication* host, IUnknown* parent, IWeaveHostEvents* hostEvents) {
  if (!host || !parent) return nullptr;
  g_pWeaveHost = host;
  CMainPanel* panel = CreateMainPanel();
  if (!panel) return nullptr;
  IWeaveUIPage* page = panel;
  int built = 0;
  try {
    built = panel->Create(parent, host, hostEvents);
  } catch (...) {
    // An exception during building is treated like an ordinary failure, so the page is still
    // released below.
    built = 0;
  }
  if (built) return page;
  // Given up through its interface, as the host would do it, rather than deleted directly.
  page->Release();
  return nullptr;
}
