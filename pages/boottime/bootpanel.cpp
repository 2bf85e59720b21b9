/*
 * Builds the boot-time result panel from an XML layout: a list of start entries with their boot
 * cost, or a section for choosing the start screen, beside a summary line and a rated result area.
 * Create binds the elements and picks the mode; with the section, summary and result are built at
 * once, otherwise they wait for the service's notification. m_bootGroups supplies the categories
 * and costs behind titles, rows and bars, and m_rows finds a row's control by key. The service has
 * to be set before Create; finished halves are reported to the owner by posted messages.
 */
#include "pages/boottime/bootpanel.h"
#include "ui/weave/elements.h"

#include <stdio.h>
#include <wchar.h>

#include <shlwapi.h>

#include <algorithm>
#include <new>

#include "boottime/bootcore.h"
#include "boottime/bootdata.h"
#include "boottime/bootenv.h"
#include "boottime/bootlibrary.h"
#include "boottime/bootrow.h"
#include "boottime/rating.h"
#include "boottime/svchelper.h"
#include "boottime/resulttext.h"
#include "engine/themeformat.h"
#include "boottime/weavectrls.h"
#include "engine/entryhelpers.h"
#include "iface/engine/startoptext.h"
#include "pages/boottime/leftpane.h"
#include "pages/boottime/win8row.h"
#include "extras/startscreen.h"
#include "module/config/config.h"
#include "module/config/settings.h"
#include "module/suite/kernel.h"
#include "module/suite/suite.h"
#include "module/system/knownpath.h"
#include "module/system/osinfo.h"
#include "module/system/regmsg.h"
#include "ui/framework/dialogs.h"
#include "ui/weave/optalert.h"
#include "module/errors/VNTL.h"

namespace {

const BootPanelSystem kRealSystem{};  // every field: the real answer
HookSlot<const BootPanelSystem*> g_system;

const BootPanelSystem& System() { return RecordOr(g_system, kRealSystem); }
HookSlot<BootPanelShareFn> g_shareLauncher;
HookSlot<BootPanelProtectedCheck> g_protectedCheck;

// The risk alert in its warning look; its headline and icon come from the
// shared row resources, which a boot-time host may not have loaded yet.
int AskWithRiskAlert(HWND owner, const wchar_t* message) {
  // Loaded once into the shared slot and skipped when something is there already. Without a theme
  // folder the alert still opens, just without this load.
  if (!*GetSharedListResources()) {
    CString path = GetSharedWeaveLoader().GetThemeFolder();
    if (!path.IsEmpty()) {
      AppendPath(path, L"VeloxOpt\\ResouceNew.xml");
      LoadWeaveResources(GetSharedListResources(), path);
    }
  }
  CDlgOptAlert alert;
  alert.m_nMode = CDlgOptAlert::kModeRisk;
  alert.SetMessageText(message);
  return int(alert.DoModal(owner));
}

HookSlot<BootPanelRiskPrompt> g_riskPrompt;  // NULL: AskWithRiskAlert

// Both views of one start entry, read together. Load succeeds only when the service returns both
// objects, so after a true result callers use info.p and ext.p without checking them again; after
// false neither may be relied on.
struct PanelEntry {
  CKernelRef<IStUpInfo> info;
  CKernelRef<IStUpInfoEx> ext;
  bool Load(IStartOptimize2* service, int32_t index) {
    if (!service) return false;
    CProfiledPtr<IStartOptimize2> s(service);
    return SUCCEEDED(s->GetInfo(index, info.out())) && info.p && SUCCEEDED(s->GetInfoEx(index, ext.out())) && ext.p;
  }
};

std::wstring TextOfObject(IStUpText* text) { return GetNameOrEmpty(text); }

// The name from GetName, used for comparing entries and as the tip's description argument. The
// title on the row is a different text, see GetEntryDisplayName. An unreadable name gives an empty
// string, not an error.
std::wstring EntryName(IStUpInfo* info) {
  CKernelRef<IStUpText> name;
  if (!info || FAILED(CProfiledPtr<IStUpInfo>(info)->GetName(name.out())) || !name.p) return std::wstring();
  return TextOfObject(name.p);
}

// These four tables are indexed by category, 1 to 4, with an empty slot 0 so that no offset is
// needed. AddCategoryHeader and AddItemRow index them without a range check, so their callers must
// pass 1 to 4.
const wchar_t* const kCategoryTitles[5] = {nullptr, L"IDS_BOOTCAT_OPT", L"IDS_BOOTCAT_ALLOW", L"IDS_BOOTCAT_SYS",
                                           L"IDS_BOOTCAT_KEEP"};
const wchar_t* const kCategoryIcons[5] = {nullptr, L"IDR_PIC_TITLE_OPT", L"IDR_PIC_TITLE_ALLOW", L"IDR_PIC_TITLE_START",
                                          L"IDR_PIC_TITLE_KEEP"};
const wchar_t* const kCategoryBars[5] = {nullptr, L"IDR_PIC_TITLE_OPT_BK", L"IDR_PIC_TITLE_ALLOW_BK",
                                         L"IDR_PIC_TITLE_START_BK", L"IDR_PIC_TITLE_KEEP_BK"};
const wchar_t* const kTipBackgrounds[5] = {nullptr, L"IDB_TIPBK_OPT", L"IDB_TIPBK_ALLOW", L"IDB_TIPBK_START",
                                           L"IDB_TIPBK_KEEP"};
const WORD kHeaderTitleId = 3092;
const WORD kTrackId = 3089;
const wchar_t kGrayTrack[] = L"panel_boottime_gray_bk";

// Here 0 means the real answer, as no test needs it as a class. The flags and numbers below use a
// negative value for that instead, because 0 is a real answer for them: "no", 0 ms or 0 percent.
int PanelOsClass() {
  const BootPanelSystem& s = System();
  return s.osClass ? s.osClass : BootOsClass();
}
bool Windows10() {
  const BootPanelSystem& s = System();
  return s.windows10 >= 0 ? s.windows10 != 0 : IsWindows10();
}
bool Windows81() {
  const BootPanelSystem& s = System();
  return s.windows81 >= 0 ? s.windows81 != 0 : IsWindows81();
}

uint32_t PanelBootTime() {
  const BootPanelSystem& s = System();
  return s.bootTime >= 0 ? uint32_t(s.bootTime) : GetLastBootTimeMs();
}
int32_t PanelBeatPercent() {
  const BootPanelSystem& s = System();
  return s.beatPercent >= 0 ? s.beatPercent : GetBeatPercentCached();
}

// Counts as on unless the setting is present and 0: both reads fall back to 1. The shared config
// object is preferred, and the file is read directly only when the factory has no entry for the
// path.
BOOL ToastSwitchOn() {
  const wchar_t* testIni = System().coravelsIni;
  CString path = testIni ? CString(testIni) : GetCoravelIniPath();
  ConfigObjectFactory* factory = GetConfigObjectFactory();
  ConfigEntry* entry = factory && !path.IsEmpty() ? factory->GetConfig(path) : nullptr;
  UINT value = entry ? ReadProfileInt(entry, L"bramlet", L"win8toastenabled", 1)
                     : GetPrivateProfileIntW(L"bramlet", L"win8toastenabled", 1, path);
  return value != 0;
}

// Picks one of three names by the beat percent, read anew on each call. The picture getters
// further down go through it, so tag, digits, stars and share face agree as long as that percent
// stays the same.
const wchar_t* ByClass(const wchar_t* green, const wchar_t* blue, const wchar_t* red) {
  return ByBeatColour(PanelBeatPercent(), green, blue, red);
}

CString Text(const std::wstring& s) { return CString(s.c_str(), int(s.size())); }

}  // namespace

HookSlot<const BootPanelSystem*>& BootPanelSystemForTesting() { return g_system; }

HookSlot<BootPanelShareFn>& BootPanelShareLauncherForTesting() { return g_shareLauncher; }
HookSlot<BootPanelProtectedCheck>& BootPanelProtectedCheckForTesting() { return g_protectedCheck; }
HookSlot<BootPanelRiskPrompt>& BootPanelRiskPromptForTesting() { return g_riskPrompt; }

int ShowProxyMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT style) {
  return int(WeaveMessageBox(owner, text, caption, style));
}

// The element the host window reports as hot, or null when the element has no host or the query
// fails. The pointer is cleared after a failed query, so callers need to test only for null.
CComPtr<IWeaveElement> GetWeaveHostHotElement(IWeaveElement* element) {
  CComPtr<IWeaveElement> hot;
  CComPtr<IWeaveWindowHost> host;
  if (element && SUCCEEDED(element->GetHostObject(&host)) && host && FAILED(host->GetHotElement(&hot))) hot.Release();
  return hot;
}

// The class covers Windows 8 and everything after it, so Windows 10 has to be excluded by its own
// test. The cheap version tests come first: on other systems the setting is not read and the
// helper files are not looked for.
BOOL ShouldShowStartScreenSection() {
  return PanelOsClass() == kOsWin8OrLater && !Windows10() && ToastSwitchOn() && HasToastHelperFiles();
}

BOOL ShouldHideStartScreenSection() { return !ShouldShowStartScreenSection(); }

// --- Frame ----------------------------------------------------------------------------------

CBootTimePanel::~CBootTimePanel() {
  // Event sources are cut before anything they lead to is destroyed: first the hover timer, then
  // the sinks that hold a pointer to this panel. The window test covers a Create that failed
  // before the window was made.
  if (m_hWnd && ::IsWindow(m_hWnd)) KillTimer(kHoverTimerId);
  m_shareTool.Release();
  UnadviseAllWeaveSinks(m_sinks);
  UnadviseAllWeaveSinks(m_buttonSinks);
  // Rows hold sinks and thread timers of their own: they go before the
  // elements they watch.
  for (auto& row : m_rows) delete row.second;
  m_rows.clear();
  for (auto& row : m_win8Rows) delete row.second;
  m_win8Rows.clear();
  FreeItemGroupMaps(m_groups);
  // m_icons owns the handles and m_iconCache only refers to the same ones, so they are destroyed
  // through the set and merely forgotten in the cache. The rows went earlier because their tips
  // were given these icons.
  for (HICON icon : m_icons) DestroyIcon(icon);
  m_icons.clear();
  m_iconCache.clear();
  m_category3.clear();
  m_figure = nullptr;
  m_ratingBar = nullptr;
  m_systemItemsCheck.Release();
  m_section.Release();
  m_modernRow.Release();
  m_desktopRow.Release();
  m_summary.Release();
  m_headerTemplate.Release();
  m_rowTemplate.Release();
  m_listContainer.Release();
  m_resultArea.Release();
  m_rootElement.Release();
  if (m_service) m_service->Release();
  m_service = nullptr;
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  m_loader.application.Release();
}

// The new service is counted before the old one is released. Setting the same service again with
// the panel holding the last reference would otherwise destroy it in between. Null drops the
// current service; the destructor releases whatever is held last.
void CBootTimePanel::SetStartupService(IStartOptimize2* service) {
  if (service) service->AddRef();
  if (m_service) m_service->Release();
  m_service = service;
}

// Returns FALSE at the first part that cannot be loaded or found and leaves what was built so far
// to the destructor. Success means the elements BindElements requires exist, which the later
// methods count on. A failed window creation does not fail the call, which is why uses of m_hWnd
// are guarded.
BOOL CBootTimePanel::Create(IWeaveElement* parent, const RECT* rect) {
  if (!parent) return FALSE;
  if (m_loader.Init(GetSuiteFolderCached()) != 1) return FALSE;
  m_application = GetSharedWeaveLoader().application;
  CString path = m_loader.GetThemeFolder();
  AppendPath(path, kLayoutFile);
  CComBSTR bpath(path);
  if (FAILED(CreateWeaveObjectFromLoadedEngine(CLSID_WeaveResource, IID_IWeaveResource,
                                               reinterpret_cast<void**>(&m_resources))) ||
      !m_resources)
    return FALSE;
  if (FAILED(m_resources->LoadFromFile(0, bpath))) {
    m_resources.Release();
    return FALSE;
  }
  if (FAILED(CreateWeaveObjectFromLoadedEngine(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder,
                                               reinterpret_cast<void**>(&m_builder))) ||
      !m_builder)
    return FALSE;
  CComPtr<IUnknown> built;
  HRESULT hr = m_builder->BuildTree(bpath, parent, &built);
  m_builder.Release();
  if (FAILED(hr) || !built) return FALSE;
  // Two interfaces of the same built object. Only the element is required; m_root may stay null.
  built->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&m_rootElement));
  built->QueryInterface(IID_IWeavePageRoot, reinterpret_cast<void**>(&m_root));
  if (!m_rootElement) return FALSE;
  // Without a rectangle from the caller the panel fills its parent.
  RECT r = {0, 0, 0, 0};
  if (rect)
    r = *rect;
  else
    parent->GetRect(&r);
  m_rootElement->SetRect(&r, TRUE);

  // The explicit WS_POPUP takes the place of the child and visible style in the window traits, so
  // the window stays hidden. It exists to receive the timer, the service's notification and the
  // panel's own posted messages.
  RECT none = {CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
  CWindowImpl<CBootTimePanel, CWindow, CWinTraits<0x56000000, 0>>::Create(nullptr, none, nullptr, WS_POPUP,
                                                                          WS_EX_TOOLWINDOW);
  // Initialize fills the elements that BindElements finds, and the timer starts after both, so a
  // tick meets a panel that is fully set up.
  if (!BindElements()) return FALSE;
  Initialize();
  if (m_hWnd) SetTimer(kHoverTimerId, kHoverPeriod);
  return TRUE;
}

// Finds the elements the panel cannot work without; one missing element fails Create. The two
// templates are hidden because only their clones are shown. The list stays hidden until
// LoadItemLists has filled it, and the section until Initialize decides for it. The check box
// starts unticked, which matches lists built without the protected entries.
BOOL CBootTimePanel::BindElements() {
  m_systemItemsCheck = FindWeaveChild(m_rootElement, kSystemItemsCheckId, 1);
  if (!m_systemItemsCheck) return FALSE;
  CComPtr<IWeaveTabElement> check;
  m_systemItemsCheck->QueryInterface(IID_IWeaveTabElement, reinterpret_cast<void**>(&check));
  if (check) check->SetCheck(0);
  AdviseWeaveSink(this, m_sinks, m_systemItemsCheck);

  m_listContainer = FindWeaveChild(m_rootElement, kListContainerId, 1);
  if (!m_listContainer) return FALSE;
  AdviseWeaveSink(this, m_sinks, m_listContainer);
  ShowWeaveElement(m_listContainer, FALSE);

  m_rowTemplate = FindWeaveChild(m_rootElement, kRowTemplateId, 1);
  if (!m_rowTemplate) return FALSE;
  ShowWeaveElement(m_rowTemplate, FALSE);
  m_headerTemplate = FindWeaveChild(m_rootElement, kHeaderTemplateId, 1);
  if (!m_headerTemplate) return FALSE;
  ShowWeaveElement(m_headerTemplate, FALSE);
  m_summary = FindWeaveChildControl(m_rootElement, kSummaryId, 1);
  if (!m_summary) return FALSE;
  m_resultArea = FindWeaveChild(m_rootElement, kResultAreaId, 1);
  if (!m_resultArea) return FALSE;
  m_section = FindWeaveChild(m_rootElement, kSectionId, 1);
  if (!m_section) return FALSE;
  ShowWeaveElement(m_section, FALSE);
  return TRUE;
}

// Chooses between two modes. m_sectionOff is the negation of the test behind m_sectionOn, so
// normally one of them is set. With the section, summary and result are built here, since no
// notification is asked for; without it the panel asks the service to notify its window and
// OnStartupNotify does the building.
void CBootTimePanel::Initialize() {
  m_windows7OrLater = PanelOsClass() >= kOsWin7;
  m_bootTime = PanelBootTime();
  m_sectionOn = ShouldShowStartScreenSection();
  if (m_sectionOn) {
    ShowWeaveElement(m_section, TRUE);
    BuildStartScreenSection();
  }
  m_sectionOff = ShouldHideStartScreenSection();
  if (!m_sectionOff) ShowWeaveElement(m_systemItemsCheck, FALSE);
  SetWeaveControlText(FindWeaveChildControl(m_rootElement, kSpeedCaptionId, 1),
                      LoadFrameworkString(kSpeedCaptionText).c_str());
  UpdateSpeedTag();
  // Read before the service can notify the window, because the cost calculation started by that
  // notification works with these names.
  m_bootGroups.ReadThisBootNames();
  if (m_sectionOff && m_service && m_hWnd) {
    CProfiledPtr<IStartOptimize2> service(m_service);
    service->SetNotifyWindow(m_hWnd, GetZorbZorbNotifyMsg());
  }
  if (!m_sectionOff) {
    BuildSummaryText();
    if (!m_resultBuilt) {
      m_resultBuilt = TRUE;
      BuildResultView();
    }
  }
  // In this mode the lists are not what the owner waits for, so both halves are reported straight
  // away. BuildResultView also posts a right-half report, so the owner can receive that one twice
  // and has to accept it. An owner window that is not set yet receives neither.
  if (m_sectionOn) {
    PostToOwner(GetBootWndLeftOkMsg());
    PostToOwner(GetBootWndRightOkMsg());
  }
}

// The panel's messages have numbers obtained by calls, so they are compared one by one instead of
// in a switch. Exceptions stop here, since they must not travel through the system's window
// procedure; a message that threw counts as handled with result 0. Only message map 0 is served.
BOOL CBootTimePanel::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM, LRESULT& lResult, DWORD dwMsgMapID) {
  if (dwMsgMapID != 0) return FALSE;
  try {
    if (uMsg == GetZorbZorbNotifyMsg()) {
      lResult = OnStartupNotify(wParam);
      return TRUE;
    }
    if (uMsg == GetBootWndLeftOkMsg()) {
      OnLeftOk();
      lResult = 0;
      return TRUE;
    }
    if (uMsg == GetBootWndRightOkMsg()) {
      OnRightOk();
      lResult = 0;
      return TRUE;
    }
    if (uMsg == WM_TIMER) {
      if (wParam == kHoverTimerId) OnHoverTimer();
      lResult = 0;
      return TRUE;
    }
  } catch (...) {
    lResult = 0;
    return TRUE;
  }
  return FALSE;
}

// Receives clicks for the check box, the share button, the two radios and the disable buttons of
// the rows. Those row buttons share one id, so the element passed along is what tells DisableItem
// which row was meant. Exceptions are recorded and end here, as the caller is the UI engine.
LONG STDMETHODCALLTYPE CBootTimePanel::OnWeaveMessage(UINT message, UINT wParam, UINT, IDispatch* element) {
  try {
    if (!IsWeaveButtonClick(message, wParam)) return 0;
    switch (LOWORD(wParam)) {
      case kSystemItemsCheckId:
        OnShowSystemItems();
        return 0;
      case kDisableButtonId:
        return element ? DisableItem(element) : 0;
      case kShareButtonId:
        if (BootPanelShareFn test = g_shareLauncher.Get())
          test(this, m_hWnd, m_service);
        else
          LaunchShareTool(m_shareTool, m_hWnd, m_service);
        return 1;
      case kModernRadioId:
        OnChooseModern();
        return 0;
      case kDesktopRadioId:
        OnChooseDesktop();
        return 0;
      default:
        return 0;
    }
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return 0;
}

// Two notifications trigger the building. A wParam of 0xFFFE0004 splits into code 4 and high word
// 0xFFFE and also refreshes the summary each time; code 5 does so only through the first
// LoadItemLists. Lists and result view are each guarded by a flag, so repeated notifications do
// not build them again. Other codes are ignored.
LRESULT CBootTimePanel::OnStartupNotify(WPARAM wParam) {
  const WORD code = LOWORD(wParam), high = HIWORD(wParam);
  if (code == 4 && high == 0xFFFE) {
    LoadItemLists();
    if (!m_resultBuilt) {
      m_resultBuilt = TRUE;
      BuildResultView();
    }
    BuildSummaryText();
  } else if (code == 5) {
    LoadItemLists();
    if (!m_resultBuilt) {
      m_resultBuilt = TRUE;
      BuildResultView();
    }
  }
  return 1;
}

void CBootTimePanel::PostToOwner(UINT message) {
  // Posted, not sent: the owner reacts after the current handler has returned, so it cannot call
  // back into a half-finished build.
  if (m_owner && ::IsWindow(m_owner)) ::PostMessageW(m_owner, message, 0, 0);
}

// The panel posts these two reports to its own window first and passes them on from there, so the
// owner hears of a half only after the code that built it has finished.
void CBootTimePanel::OnLeftOk() { PostToOwner(GetBootWndLeftOkMsg()); }
void CBootTimePanel::OnRightOk() { PostToOwner(GetBootWndRightOkMsg()); }

void CBootTimePanel::SetElementBackground(const wchar_t* name, IWeaveElement* element) {
  ApplyNamedBackground(element, name);
}

// --- Category lists ----------------------------------------------------------------------

void CBootTimePanel::LoadItemLists() {
  // Runs once per panel. The flag is set before the work, so a notification that arrives during
  // the work, or after it failed midway, does not start it again.
  if (m_listsLoaded) return;
  m_listsLoaded = TRUE;
  MatchEngineItemsWithLibrary(m_service);
  // m_groups keeps a counted reference of its own. As in SetStartupService, the new one is taken
  // before the old one is dropped, because both may be the same service.
  if (m_service) m_service->AddRef();
  if (m_groups.service) m_groups.service->Release();
  m_groups.service = m_service;
  RebuildItemGroups(m_groups);
  BuildCategoryLists();
  // An empty list alone is not "no result": protected entries with a cost can still be brought up
  // by the check box. Only when those are absent too, and the start-screen section is not in use,
  // is the owner told to show its no-result pane.
  if (GetWeaveChildCount(m_listContainer) == 0 && !m_bootGroups.AnyProtectedCost() && !m_sectionOn)
    PostToOwner(GetBootWndNoResultMsg());
  BuildSummaryText();
  ShowWeaveElement(m_listContainer, TRUE);
  if (m_listContainer) m_listContainer->Redraw(TRUE);
  if (m_hWnd) PostMessage(GetBootWndLeftOkMsg());
}

// Works in a fixed order: entries are classified, costs are computed for the classified lists,
// entries without cost are dropped, and only then are rows made from what is left. The old rows
// and their controls go before the first new one is added, so keys from the previous list cannot
// clash with new ones.
void CBootTimePanel::BuildCategoryLists() {
  m_category3.clear();
  m_systemRowTime = 0;
  BootPanelProtectedCheck testCheck = g_protectedCheck.Get();
  m_bootGroups.Classify(m_service, testCheck ? testCheck : &IsProtectedBootEntry);
  m_bootGroups.ComputeCosts(m_service, BootGroups::kThisBootNames);
  for (int c = 1; c <= 4; ++c) m_bootGroups.DropZeroCost(m_bootGroups.Group(c));
  if (m_listContainer) m_listContainer->RemoveAllChildren();
  DestroyRowControls();
  // The list places its rows once at the end, not again for every row.
  if (m_listContainer) m_listContainer->ModifyState(kListHoldFlags, 0, FALSE);
  // Category 3 comes last on purpose. Ticking or unticking the check box removes its elements and
  // appends new ones at the end of the list, so in any other position the category would jump
  // there on the first click.
  for (int category : {1, 2, 4, 3}) {
    const std::vector<int32_t>& list = m_bootGroups.Group(category);
    if (!list.empty() && m_bootGroups.AnyCost(list)) AddCategorySection(category, list);
  }
  if (m_listContainer) m_listContainer->ModifyState(0, kListHoldFlags, FALSE);
  if (m_hWnd && IsWindowVisible() && m_listContainer) {
    m_listContainer->UpdateLayout();
    m_listContainer->Redraw(TRUE);
  }
}

float CBootTimePanel::GetCategorySeconds(int category) {
  CComPtr<IWeaveTabElement> check;
  if (m_systemItemsCheck) m_systemItemsCheck->QueryInterface(IID_IWeaveTabElement, reinterpret_cast<void**>(&check));
  SHORT ticked = 0;
  if (check) check->GetCheck(&ticked);
  return m_bootGroups.GroupSeconds(category, ticked != 0, m_bootTime);
}

// Small totals are raised to 0.1 second, since a category is listed only when it has some cost: 40
// ms gives 0.04 and is shown as 0.1. A category outside 1 to 4, or a missing title resource, gives
// an empty title.
CString CBootTimePanel::GetCategoryTitle(int category) {
  if (category < 1 || category > 4) return CString();
  CString format = ResourceText(kCategoryTitles[category]);
  if (format.IsEmpty()) return format;
  float seconds = GetCategorySeconds(category);
  if (seconds < 0.1f) seconds = 0.1f;
  return Text(FormatThemeText(format, {ThemeFloat(double(seconds))}));
}

// Takes the indexes by value, as AddCategoryRows does, so the filtering and sorting there work on
// a copy and leave the group inside m_bootGroups in its own order.
void CBootTimePanel::AddCategorySection(int category, std::vector<int32_t> indexes) {
  AddCategoryHeader(category, GetCategoryTitle(category));
  AddCategoryRows(category, indexes);
}

// A header gets no key as user data. The loops over the list read key 0 as "not a row" and pass
// over it. Headers of category 3 are remembered together with their rows, because the check box
// replaces both.
void CBootTimePanel::AddCategoryHeader(int category, const CString& title) {
  if (!m_headerTemplate || !m_listContainer) return;
  CComPtr<IWeaveElement> copy;
  if (FAILED(m_headerTemplate->CloneElement(&copy)) || !copy) return;
  SetWeaveControlText(FindWeaveChildControl(copy, kHeaderTitleId, 1), title);
  if (CComPtr<IWeaveElement> picture = FindWeaveChild(copy, 3093, 1))
    ShowWeavePicture(picture, GetResourceImage(kCategoryIcons[category]));
  ShowWeaveElement(copy, TRUE);
  if (category == 3) m_category3.push_back(copy);
  m_listContainer->AppendChild(copy);
}

void CBootTimePanel::AddCategoryRows(int category, std::vector<int32_t> indexes) {
  m_bootGroups.DropZeroCost(indexes);
  m_bootGroups.SortByCost(indexes);
  for (int32_t index : indexes) AddItemRow(index, category);
}

CComPtr<IWeaveElement> CBootTimePanel::CopyRowTemplate() {
  CComPtr<IWeaveElement> copy;
  if (!m_rowTemplate || !m_listContainer || FAILED(m_rowTemplate->CloneElement(&copy))) copy.Release();
  return copy;
}

// Clones the hidden template, stores the key in the clone and gives it a control that fills in
// time, bar, title and tip. The row is found again from its element by that key, and the control
// from m_rows by the same key. Without memory for the control the clone is taken out of the list
// again.
void CBootTimePanel::AddItemRow(int32_t index, int category) {
  const uint32_t t = m_bootGroups.Cost(index);
  CComPtr<IWeaveElement> row = CopyRowTemplate();
  if (!row) return;
  m_listContainer->AppendChild(row);
  ShowWeaveElement(row, TRUE);
  if (category == 3) m_category3.push_back(row);
  // Never 0, so that every row can be found again by its key.
  const int32_t key = RowKeyOf(index);
  row->SetUserData(DWORD_PTR(key));
  CBootTimeItemWithTipCtrl* control = new (std::nothrow) CBootTimeItemWithTipCtrl;
  if (!control) {
    m_listContainer->RemoveChild(row);
    return;
  }
  control->Attach(row);
  control->SetTime(int32_t(t));
  control->SetBarPercent(GetBarPercent(key));
  control->m_barImage = GetResourceImage(kCategoryBars[category]);
  if (control->m_barImage) control->ApplyBarImage();
  control->m_categoryImage = GetResourceImage(kCategoryIcons[category]);
  if (control->m_categoryImage) control->ApplyCategoryImage();
  control->SetTitle(GetEntryDisplayName(index));
  BootTimeTipInfo info;
  FillTipInfo(index, category, info);
  control->SetTipInfo(info);
  if (CComPtr<IWeaveElement> button = FindWeaveChild(row, kDisableButtonId, 1)) {
    CComPtr<IWeaveTabElement> face;
    button->QueryInterface(IID_IWeaveTabElement, reinterpret_cast<void**>(&face));
    if (face) face->SetImage(GetResourceImage(L"IDR_BUTTON_TIME"));
    // An entry that is already disabled keeps its row and time, but its button changes text and
    // can no longer be pressed.
    if (m_bootGroups.ShownDisabled(index)) {
      SetWeaveControlText(FindWeaveChildControl(row, kDisableButtonId, 1), ResourceText(L"IDS_BOOTITEM_DISABLE"));
      SetWeaveElementDisabled(button, TRUE);
    }
    // Row buttons have a sink list of their own, so that rebuilding the rows can cut them off
    // without silencing the check box, the radios and the share button in m_sinks.
    AdviseWeaveSink(this, m_buttonSinks, button);
  }
  ApplyNamedBackground(FindWeaveChild(row, kTrackId, 1), kGrayTrack);
  // One control per key. Should the same entry be added twice, the first control keeps the key and
  // the new one is deleted, so a control already registered is not lost from the map.
  if (!m_rows.count(key))
    m_rows[key] = control;
  else
    delete control;
}

// The hover state holds a plain pointer to one of these controls and must be reset before they are
// deleted. Otherwise the next timer tick would compare a row with a control that no longer exists.
void CBootTimePanel::DestroyRowControls() {
  UnadviseAllWeaveSinks(m_buttonSinks);
  m_listHover = ListHover();
  for (auto& row : m_rows) delete row.second;
  m_rows.clear();
}

void CBootTimePanel::ForgetHoverOf(const CBootTimeItemWithTipCtrl* control) {
  if (control && m_listHover.control == control) m_listHover = ListHover();
}

// Takes one row out of the panel's bookkeeping: button sink, hover state, control, map entry. The
// sink comes first because the button is reached through the control's row. Removing the row's
// element from the list is left to the caller.
void CBootTimePanel::ForgetRow(int32_t key) {
  auto it = m_rows.find(key);
  if (it == m_rows.end()) return;
  if (IWeaveElement* row = it->second->Row())
    if (CComPtr<IWeaveElement> button = FindWeaveChild(row, kDisableButtonId, 1))
      UnadviseWeaveSink(m_buttonSinks, button);
  ForgetHoverOf(it->second);
  delete it->second;
  m_rows.erase(it);
}

// The title shown on the row and in the tip, taken from GetSecondText and not from the GetName
// text that EntryName returns. An entry that cannot be read gives an empty title and the row is
// still shown.
CString CBootTimePanel::GetEntryDisplayName(int32_t index) {
  PanelEntry e;
  if (!e.Load(m_service, index)) return CString();
  CKernelRef<IStUpText> text;
  if (FAILED(CProfiledPtr<IStUpInfo>(e.info.p)->GetSecondText(text.out())) || !text.p) return CString();
  return CString(TextOfObject(text.p).c_str());
}

// On Windows 7 and later the name gets a suffix: category 1 gives IDB_TIPBK_OPT_WIN7 there and
// plain IDB_TIPBK_OPT before.
CString CBootTimePanel::TipBackgroundName(int category) const {
  if (category < 1 || category > 4) return CString();
  CString name = kTipBackgrounds[category];
  if (m_windows7OrLater) name += L"_WIN7";
  return name;
}

// The panel keeps ownership of the icon: it is cached by index and destroyed in the destructor, so
// callers must not destroy it. A system entry has no icon of its own and names a fallback picture
// instead. Null results are not cached, so such an entry is looked up again the next time.
HICON CBootTimePanel::GetEntryIcon(int32_t index, CString* fallback) {
  auto cached = m_iconCache.find(index);
  if (cached != m_iconCache.end()) return cached->second;
  PanelEntry e;
  if (!e.Load(m_service, index)) return nullptr;
  auto* extra = dynamic_cast<IStUpInfoExtra*>(e.ext.p);
  if (extra && CProfiledPtr<IStUpInfoExtra>(extra)->IsSystemEntry() != 0) {
    if (fallback) *fallback = L"IDB_TIP_ICON_SYS";
    return nullptr;
  }
  CKernelRef<IStUpText> file;
  std::wstring path;
  if (SUCCEEDED(CProfiledPtr<IStUpInfo>(e.info.p)->GetFile(file.out())) && file.p) path = TextOfObject(file.p);
  HICON icon = LoadItemIcon(path.c_str());
  if (icon) {
    m_icons.insert(icon);
    m_iconCache[index] = icon;
  }
  return icon;
}

// Leaves info as the caller made it when the entry cannot be read. The row then still gets a tip,
// with default contents.
void CBootTimePanel::FillTipInfo(int32_t index, int category, BootTimeTipInfo& info) {
  PanelEntry e;
  if (!e.Load(m_service, index)) return;
  info.backgroundName = TipBackgroundName(category);
  info.icon = GetEntryIcon(index, &info.fallbackName);
  info.title = GetEntryDisplayName(index);
  info.descriptionArg = EntryName(e.info.p).c_str();
  info.time = m_bootGroups.Cost(index);
  info.percent = GetEntryDisableRate(m_service, index);
}

// Length of a bar relative to the longest shown time: 1500 ms with a largest of 6000 gives 25. If
// no largest is known, the boot time takes its place. Entry keys are the index plus 1, hence key -
// 1; the system row has no index and uses the time stored for it.
int CBootTimePanel::GetBarPercent(int32_t key) {
  int64_t t = 0;
  if (key == kSystemRowKey) {
    t = m_systemRowTime;
  } else {
    t = m_bootGroups.Cost(key - 1);
  }
  uint32_t largest = m_bootGroups.Largest() ? m_bootGroups.Largest() : m_bootTime;
  // No boot time either: an empty bar rather than a division by 0.
  if (largest == 0) return 0;
  return int(double(t) * 100.0 / double(largest));
}

int32_t CBootTimePanel::GetSystemRowTime() {
  return int32_t((GetCategorySeconds(3) - m_bootGroups.ShownSeconds(3)) * 1000.0f);
}

// Needed whenever the largest time changes, because the rows already in the list were scaled to
// the old one. The list is walked by position; headers have key 0 and are skipped, and so is a row
// without a control.
void CBootTimePanel::UpdateBarPercents() {
  const ULONG n = GetWeaveChildCount(m_listContainer);
  for (ULONG i = 0; i < n; ++i) {
    VARIANT at;
    VariantInit(&at);
    at.vt = VT_I4;
    at.lVal = LONG(i);
    CComPtr<IWeaveElement> child;
    if (FAILED(m_listContainer->GetChildAt(at, &child)) || !child) continue;
    DWORD_PTR key = 0;
    child->GetUserData(&key);
    if (key == 0) continue;
    if (CBootTimeItemWithTipCtrl* control = RowControl(int32_t(key)))
      control->SetBarPercent(GetBarPercent(int32_t(key)));
  }
}

// The check box has already changed when the click arrives, so its state now is the wanted one.
// The set of counted processes is emptied before either branch, so that neither works with what
// the previous pass left in it.
void CBootTimePanel::OnShowSystemItems() {
  if (!m_systemItemsCheck) return;
  CComPtr<IWeaveTabElement> check;
  m_systemItemsCheck->QueryInterface(IID_IWeaveTabElement, reinterpret_cast<void**>(&check));
  SHORT ticked = 0;
  if (check) check->GetCheck(&ticked);
  if (BootItemLibrary* library = GetBootItemLibrary()) library->countedProcesses.clear();
  if (ticked)
    ShowSystemItems();
  else
    HideSystemItems();
}

// Takes out header and rows of category 3, recorded in m_category3 when they were added. For a row
// the control is deleted before its element leaves the list; a header has key 0 and only its
// element is removed. The record is cleared at the end, ready for the elements added next.
void CBootTimePanel::RemoveAdvisedStartElements() {
  for (CComPtr<IWeaveElement>& element : m_category3) {
    DWORD_PTR key = 0;
    element->GetUserData(&key);
    if (key != 0) ForgetRow(int32_t(key));
    if (m_listContainer) m_listContainer->RemoveChild(element);
  }
  m_category3.clear();
}

// Rebuilds category 3 with the protected entries included: a new header, one row for the remaining
// system time, then the single entries by cost. ShowProtected has to run before title and
// remainder are computed, since both depend on what the group then holds.
void CBootTimePanel::ShowSystemItems() {
  RemoveAdvisedStartElements();
  m_bootGroups.ShowProtected();
  const std::vector<int32_t>& list = m_bootGroups.Group(3);
  AddCategoryHeader(3, GetCategoryTitle(3));
  int32_t s = GetSystemRowTime();
  // A remainder below zero makes no sense as a time: 3.0 s in total with 3.5 s shown gives -500,
  // and the fixed fallback is used instead. Exactly 0 is kept and means that no system row is
  // added.
  if (s < 0) s = int32_t(kSystemRowFallbackMs);
  // The row's bar is redrawn from this time, not from the raw remainder.
  m_systemRowTime = s;
  if (s != 0) {
    if (CComPtr<IWeaveElement> row = CopyRowTemplate()) {
      m_listContainer->AppendChild(row);
      ShowWeaveElement(row, TRUE);
      m_category3.push_back(row);
      row->SetUserData(DWORD_PTR(kSystemRowKey));
      CBootTimeItemWithTipCtrl* control = new (std::nothrow) CBootTimeItemWithTipCtrl;
      if (!control) {
        m_listContainer->RemoveChild(row);
        return;
      }
      control->Attach(row);
      control->m_barImage = GetResourceImage(kCategoryBars[3]);
      if (control->m_barImage) control->ApplyBarImage();
      control->m_categoryImage = GetResourceImage(kCategoryIcons[3]);
      if (control->m_categoryImage) control->ApplyCategoryImage();
      control->SetTime(s);
      // A first value against the whole boot time. UpdateBarPercents at the end scales this bar
      // again, to the largest time like the others.
      if (m_bootTime != 0) control->SetBarPercent(int(double(s) * 100.0 / double(m_bootTime)));
      control->SetTitle(LoadFrameworkString(kSystemRowTitle).c_str());
      BootTimeTipInfo info;
      info.backgroundName = TipBackgroundName(3);
      info.fallbackName = L"IDB_TIP_ICON_SYS";
      info.title = ResourceText(L"IDS_SYSTEM");
      info.descriptionArg = ResourceText(L"IDS_SYSTEM_DESC");
      info.time = uint32_t(s);
      info.percent = 0;
      control->SetTipInfo(info);
      if (CComPtr<IWeaveElement> button = FindWeaveChild(row, kDisableButtonId, 1)) {
        CComPtr<IWeaveTabElement> face;
        button->QueryInterface(IID_IWeaveTabElement, reinterpret_cast<void**>(&face));
        if (face) face->SetImage(GetResourceImage(L"IDR_BUTTON_TIME"));
        // The system row stands for no single entry, so its button is disabled, hidden and not
        // connected to a sink. DisableItem refuses this row's key as well.
        SetWeaveElementDisabled(button, TRUE);
        ShowWeaveElement(button, FALSE);
      }
      ApplyNamedBackground(FindWeaveChild(row, kTrackId, 1), kGrayTrack);
      // On the first use the lookup creates an empty slot, and both the hover check and the delete
      // accept null. A control left over from before is cleared from the hover state before it
      // goes.
      ForgetHoverOf(m_rows[kSystemRowKey]);
      delete m_rows[kSystemRowKey];
      m_rows[kSystemRowKey] = control;
    }
  }
  // Raised before the single entries are added, so their bars are scaled with the system row taken
  // into account. The rows of the other categories were scaled earlier and are corrected by
  // UpdateBarPercents.
  m_bootGroups.RaiseLargest(uint32_t(s));
  AddCategoryRows(3, list);
  UpdateBarPercents();
  if (m_listContainer) {
    m_listContainer->UpdateLayout();
    m_listContainer->Redraw(TRUE);
  }
}

// The reverse of ShowSystemItems. The largest time is reset before the costs are computed again,
// since the system row may have set it and would otherwise keep the remaining bars too short.
// Category 3 is listed again only if an entry with a cost is left in it.
void CBootTimePanel::HideSystemItems() {
  RemoveAdvisedStartElements();
  m_bootGroups.HideProtected();
  m_systemRowTime = 0;
  m_bootGroups.ResetLargest();
  m_bootGroups.ComputeCosts(m_service, BootGroups::kThisBootNames);
  std::vector<int32_t>& list = m_bootGroups.Group(3);
  m_bootGroups.DropZeroCost(list);
  if (!list.empty() && m_bootGroups.AnyCost(list)) AddCategorySection(3, list);
  UpdateBarPercents();
  if (m_listContainer) {
    m_listContainer->UpdateLayout();
    m_listContainer->Redraw(FALSE);
  }
}

// --- Start-screen section ------------------------------------------------------------------

namespace {

bool BootToDesktopOn() {
  bool (*test)() = System().isBootToDesktopOn;
  return test ? test() : IsBootToDesktopOn();
}
bool WriteBootToDesktop(bool desktop) {
  bool (*test)(bool) = System().setBootToDesktop;
  return test ? test(desktop) : SetBootToDesktop(desktop);
}
// Going back to the start screen resets the setting instead of writing false to it, so the two
// choices use different calls and have separate test hooks.
bool WriteStartScreen() {
  bool (*test)() = System().resetBootToDesktop;
  return test ? test() : ResetBootToDesktop();
}

void SetTicked(IWeaveElement* radio, bool ticked) {
  CComPtr<IWeaveTabElement> r;
  if (radio) radio->QueryInterface(IID_IWeaveTabElement, reinterpret_cast<void**>(&r));
  if (r) r->SetCheck(ticked ? 1 : 0);
}
// A missing radio, or one without the check interface, reads as unticked.
bool IsTicked(IWeaveElement* radio) {
  CComPtr<IWeaveTabElement> r;
  if (radio) radio->QueryInterface(IID_IWeaveTabElement, reinterpret_cast<void**>(&r));
  SHORT state = 0;
  if (r) r->GetCheck(&state);
  return state != 0;
}

// The mark shows the reboot tip: its width follows the text.
void ShowRebootTip(IWeaveElement* mark, WORD textId, const CString& tip) {
  if (!mark) return;
  CComPtr<IWeaveControl> text = FindWeaveChildControl(CComPtr<IWeaveElement>(mark), textId, 1);
  if (text) {
    SetWeaveControlText(text, tip);
    text->SizeToContent(TRUE);
    RECT t = WeaveRectOf(text), r = WeaveRectOf(mark);
    // Only the right edge moves: a text 100 wide gives a mark 123 wide, the extra 23 being room
    // around the text.
    r.right = r.left + (t.right - t.left) + 23;
    mark->SetRect(&r, TRUE);
  }
  ShowWeaveElement(mark, TRUE);
}

}  // namespace

void CBootTimePanel::BuildStartScreenSection() {
  if (!m_section) m_section = FindWeaveChild(m_rootElement, kSectionId, 1);
  if (!m_section) return;
  // The helper is started without waiting for it. Closing the handle gives up only the panel's
  // reference and does not stop the work.
  if (HANDLE starter = CVantalKrnlSvcHelper::StartInBackground()) CloseHandle(starter);
  if (CComPtr<IWeaveControl> title = FindWeaveChildControl(m_section, kSectionTitleId, 1)) {
    std::wstring system = LoadFrameworkString(Windows81() ? kWindows81Name : kWindows8Name);
    SetWeaveControlText(
        title, FormatThemeText(LoadFrameworkString(kSectionTitleText).c_str(), {ThemeText(system.c_str())}).c_str());
  }
  BuildChoice(true);
  BuildChoice(false);
}

// Sets up one of the two rows; the flag selects its ids, its member and its key, 3001 for modern
// and 3000 for desktop. OnHoverTimer uses the same two numbers to find the control, so they have
// to stay in step. A missing row leaves its member null, and the choose and hover handlers then do
// nothing.
void CBootTimePanel::BuildChoice(bool modernRow) {
  CComPtr<IWeaveElement> row = FindWeaveChild(m_section, modernRow ? kModernRowId : kDesktopRowId, 1);
  (modernRow ? m_modernRow : m_desktopRow) = row;
  if (!row) return;
  row->ModifyState(0xFF00, 0, FALSE);
  const int32_t key = modernRow ? 3001 : 3000;
  if (CBootTimeWin8ItemWithTipCtrl* control = new (std::nothrow) CBootTimeWin8ItemWithTipCtrl) {
    control->Attach(row, key, this);
    delete m_win8Rows[key];
    m_win8Rows[key] = control;
  }
  // Exactly one row is current: with boot-to-desktop on, modern is false, so the modern row gets
  // false and the desktop row true. The radio and the mark both follow this value.
  const bool modern = !BootToDesktopOn();
  const bool current = modernRow ? modern : !modern;
  if (CComPtr<IWeaveElement> radio = FindWeaveChild(row, modernRow ? kModernRadioId : kDesktopRadioId, 1)) {
    SetTicked(radio, current);
    AdviseWeaveSink(this, m_sinks, radio);
  }
  RECT label = {0, 0, 0, 0};
  if (CComPtr<IWeaveControl> text = FindWeaveChildControl(row, modernRow ? kModernLabelId : kDesktopLabelId, 1)) {
    if (modernRow) {
      CString title =
          Windows81() || Windows10()
              ? ResourceText(L"IDS_METRO_WIN8BLUE_TITLE")
              : Text(FormatThemeText(ResourceText(L"IDS_METRO_TITLE"), {ThemeText(ResourceText(L"IDS_OS_WIN8"))}));
      SetWeaveControlText(text, title);
    }
    text->SizeToContent(TRUE);
    label = WeaveRectOf(text);
  }
  if (CComPtr<IWeaveElement> mark = FindWeaveChild(row, modernRow ? kModernMarkId : kDesktopMarkId, 1)) {
    SetWeaveControlText(FindWeaveChildControl(mark, modernRow ? kModernMarkTextId : kDesktopMarkTextId, 1),
                        ResourceText(L"IDS_CURRENT_METRO_STYLE"));
    RECT r = WeaveRectOf(mark);
    // The mark is shifted to start 20 to the right of the label, keeping its size. With the label
    // ending at 180 and the mark at 150 it moves by 50, to 200. The label has to be sized to its
    // text before this, or the mark would be placed by the old width.
    OffsetRect(&r, label.right + 20 - r.left, 0);
    mark->SetRect(&r, TRUE);
    ShowWeaveElement(mark, current);
  }
}

// Reads the setting itself and not what was last clicked, so after a failed change the radios show
// what is really in force.
void CBootTimePanel::TickRadiosFromSetting() {
  const bool desktop = BootToDesktopOn();
  SetTicked(FindWeaveChild(m_modernRow, kModernRadioId, 1), !desktop);
  SetTicked(FindWeaveChild(m_desktopRow, kDesktopRadioId, 1), desktop);
}
// --- Disable action and hover timer ---------------------------------------------------------

int CBootTimePanel::FindCategory(int32_t index) { return m_bootGroups.GroupOf(index); }

// Returns 0 when nothing was done, because the row could not be read or the user declined, and 1
// otherwise. The clicked button's parent is the row, whose key minus 1 is the entry's index.
// Confirmation comes before any change, and a group is confirmed once, through the entry that was
// clicked.
LONG CBootTimePanel::DisableItem(IDispatch* element) {
  CComPtr<IWeaveElement> clicked, row;
  if (element) element->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&clicked));
  if (!clicked || FAILED(clicked->GetParentElement(&row)) || !row) return 0;
  DWORD_PTR key = 0;
  row->GetUserData(&key);
  const int32_t index = int32_t(key) - 1;
  PanelEntry e;
  // An entry that cannot be read is left alone: nothing could be confirmed.
  if (key == 0 || int32_t(key) == kSystemRowKey || !e.Load(m_service, index)) return 0;
  // Owner of the confirmation dialogs. If no such window exists the handle is null and they open
  // without an owner.
  const HWND main = FindWindowW(L"RezuveRadiMainClass", nullptr);
  // Three ways to confirm. An entry with a warning text, its own or the effects the service
  // reports, gets the risk alert. Without one, an entry of category 3 or 4 gets a plain question.
  // Categories 1 and 2 are disabled without asking.
  std::wstring detail, question;
  if (StrCmpIW(EntryName(e.info.p).c_str(), L"Quorvendal") == 0) {
    detail = LoadFrameworkString(kActiveDefenceText);
    question = LoadFrameworkString(kActiveDefenceQuestion);
  } else {
    CKernelRef<IStUpText> effects;
    if (SUCCEEDED(CProfiledPtr<IStUpInfoEx>(e.ext.p)->GetEffects(effects.out())) && effects.p &&
        CProfiledPtr<IStUpText>(effects.p)->IsNonEmpty()) {
      question = LoadFrameworkString(kRiskQuestion);
      detail = TextOfObject(effects.p);
    }
  }
  if (!detail.empty() && !question.empty()) {
    std::wstring message = FormatThemeText(ResourceText(L"IDS_FORBIT_ITEM_MSG"), {ThemeText(detail.c_str())});
    BootPanelRiskPrompt testPrompt = g_riskPrompt.Get();
    if ((testPrompt ? testPrompt : &AskWithRiskAlert)(main, message.c_str()) != CDlgOptAlert::kEndConfirmed) return 0;
  } else {
    const int c = FindCategory(index);
    if (c == 3 || c == 4) {
      std::wstring text = GetEntryDisplayName(index).GetString();
      CKernelRef<IStUpText> description;
      // A set flag keeps the description out of confirmations; a service
      // whose descriptions carry no flag reads as a clear one.
      if (SUCCEEDED(CProfiledPtr<IStUpInfoEx>(e.ext.p)->GetDescription(description.out())) && description.p) {
        auto* flagged = dynamic_cast<IStUpFlagText*>(description.p);
        if (!flagged || CProfiledPtr<IStUpFlagText>(flagged)->GetFlag() == 0)
          text += L"\n\r" + TextOfObject(description.p);
      }
      text += L"\n\r" + LoadFrameworkString(kDisableQuestion);
      // 0x21 is MB_OKCANCEL with MB_ICONQUESTION. Any answer but OK leaves the entry as it is.
      if (ShowProxyMessageBox(main, text.c_str(), LoadFrameworkString(kProxyCaption).c_str(), 0x21) != IDOK) return 0;
    }
  }
  // An entry outside the four categories is not changed, and no refresh is broadcast for it.
  if (FindCategory(index) == 0) return 1;
  // Each member marks its own row, and only when the service took the
  // state: a refused entry keeps its button.
  const int32_t group = m_groups.FindGroupOf(index);
  if (group != -1) {
    for (int32_t member : m_groups.GetGroup(group)) DisableEntry(member);
  } else {
    DisableEntry(index);
  }
  // The other page windows of either host refresh; the panel's window has
  // no parent to tell.
  BroadcastForceRefresh(m_hWnd);
  return 1;
}

// Changes the service first and the row second, so the button shows the disabled text only for a
// state that was accepted. A group member may have no row, for example when its cost was 0; its
// state is set all the same and there is nothing to repaint.
void CBootTimePanel::DisableEntry(int32_t index) {
  if (!m_service) return;
  // Members outside every category are not the panel's to change.
  if (FindCategory(index) == 0) return;
  const HRESULT hr = CProfiledPtr<IStartOptimize2>(m_service)->SetStartState(index, kStartStateDisabled);
  CBootTimeItemWithTipCtrl* control = RowControl(RowKeyOf(index));
  IWeaveElement* row = control ? control->Row() : nullptr;
  if (!row) return;
  if (SUCCEEDED(hr)) {
    if (CComPtr<IWeaveElement> button = FindWeaveChild(CComPtr<IWeaveElement>(row), kDisableButtonId, 1)) {
      SetWeaveControlText(FindWeaveChildControl(CComPtr<IWeaveElement>(row), kDisableButtonId, 1),
                          LoadFrameworkString(kDisabledText).c_str());
      SetWeaveElementDisabled(button, TRUE);
    }
  }
  row->Redraw(TRUE);
}

namespace {

// Walks up the parents, starting with the element itself, so an element counts as within itself.
// Null, or reaching the top without a match, gives false.
bool IsWithin(IWeaveElement* inner, IWeaveElement* outer) {
  CComPtr<IWeaveElement> e = inner;
  while (e) {
    if (IsSameWeaveElement(e, outer)) return true;
    CComPtr<IWeaveElement> up;
    e->GetParentElement(&up);
    e = up;
  }
  return false;
}

}  // namespace

// Finds the row under the pointer by polling, and only while the panel's host is active and its
// root visible, so tips do not open over other programs. With the section on only its two rows are
// tested and the list part is not reached.
void CBootTimePanel::OnHoverTimer() {
  if (!m_listContainer) return;
  const HWND host = GetWeaveElementHostWindow(m_listContainer);
  const HWND active = GetActiveWindow();
  // A host window inside the program's frame is never the active window
  // itself: its frame is.
  if (active != host && active != m_hWnd && (!host || active != GetAncestor(host, GA_ROOT))) return;
  if (m_rootElement && !(GetWeaveElementStyle(m_rootElement) & kWeaveStyleVisible)) return;
  POINT p = {0, 0};
  GetCursorPos(&p);
  ::ScreenToClient(host, &p);
  if (m_sectionOn) {
    if (!m_modernRow || !m_desktopRow) return;
    if (m_section && !(GetWeaveElementStyle(m_section) & kWeaveStyleVisible)) return;
    IWeaveElement* hit = nullptr;
    int32_t key = 0;
    // Should both rows report a hit, the desktop row, tested second, wins.
    if (m_modernRow->HitTest(p) == S_OK) hit = m_modernRow, key = 3001;
    if (m_desktopRow->HitTest(p) == S_OK) hit = m_desktopRow, key = 3000;
    CComPtr<IWeaveElement> hot = GetWeaveHostHotElement(m_desktopRow);
    if (hit) {
      CComPtr<IWeaveElement> hotParent;
      if (hot) hot->GetParentElement(&hotParent);
      // The position alone is not enough: the host must also report the row or one of its direct
      // children as hot. For the list a deeper element counts too, see IsWithin.
      if (!IsSameWeaveElement(hot, hit) && !IsSameWeaveElement(hotParent, hit)) return;
      for (auto& row : m_win8Rows) {
        if (!row.second) continue;
        if (row.first == key)
          row.second->OnHover();
        else
          row.second->OnLeave();
      }
    }
    return;
  }
  const ULONG n = GetWeaveChildCount(m_listContainer);
  if (n == 0 || m_listContainer->HitTest(p) != S_OK) return;
  // The host reports the deepest element under the pointer: any element of
  // the list counts as the list.
  CComPtr<IWeaveElement> hot = GetWeaveHostHotElement(m_listContainer);
  if (!hot || !IsWithin(hot, m_listContainer)) return;
  for (ULONG i = 0; i < n; ++i) {
    VARIANT at;
    VariantInit(&at);
    at.vt = VT_I4;
    at.lVal = LONG(i);
    CComPtr<IWeaveElement> child;
    if (FAILED(m_listContainer->GetChildAt(at, &child)) || !child) continue;
    if (!(GetWeaveElementStyle(child) & kWeaveStyleVisible) || child->HitTest(p) != S_OK) continue;
    DWORD_PTR key = 0;
    child->GetUserData(&key);
    CBootTimeItemWithTipCtrl* control = RowControl(int32_t(key));
    if (!control) continue;
    // Hovering takes two ticks. The first stores the row and the point, the second starts the
    // hover only if the row is the same and the pointer has moved: (10,20) then (12,20) on one row
    // starts it, (10,20) twice does not. Either way the state is disarmed, and the following tick
    // begins a new pair.
    if (!m_listHover.armed) {
      m_listHover.control = control;
      m_listHover.point = p;
      m_listHover.armed = TRUE;
      return;
    }
    m_listHover.armed = FALSE;
    if ((p.x != m_listHover.point.x || p.y != m_listHover.point.y) && control == m_listHover.control)
      control->StartHover();
    return;
  }
}
// Does nothing unless the desktop radio is still ticked, so a click on the choice already in force
// writes nothing. Only the other radio is cleared here. After a successful change the modern row's
// mark carries the reboot tip and the desktop row's mark is hidden, as the choice needs a restart.
void CBootTimePanel::OnChooseModern() {
  CComPtr<IWeaveElement> modern = FindWeaveChild(m_modernRow, kModernRadioId, 1);
  CComPtr<IWeaveElement> desktop = FindWeaveChild(m_desktopRow, kDesktopRadioId, 1);
  if (!m_modernRow || !m_desktopRow || !modern || !desktop) return;
  if (!IsTicked(desktop)) return;
  SetTicked(desktop, false);
  if (!WriteStartScreen()) {
    // Nothing was switched: the radios show the setting again.
    TickRadiosFromSetting();
    return;
  }
  ShowRebootTip(FindWeaveChild(m_modernRow, kModernMarkId, 1), kModernMarkTextId,
                ResourceText(L"IDS_METRO_REBOOT_TIP"));
  ShowWeaveElement(FindWeaveChild(m_desktopRow, kDesktopMarkId, 1), FALSE);
}

// The mirror of OnChooseModern, with the setting written as true and the marks exchanged. The
// order is the same: the write must succeed before any mark changes, or the page would announce a
// restart for nothing.
void CBootTimePanel::OnChooseDesktop() {
  CComPtr<IWeaveElement> modern = FindWeaveChild(m_modernRow, kModernRadioId, 1);
  CComPtr<IWeaveElement> desktop = FindWeaveChild(m_desktopRow, kDesktopRadioId, 1);
  if (!m_modernRow || !m_desktopRow || !modern || !desktop) return;
  if (!IsTicked(modern)) return;
  SetTicked(modern, false);
  if (!WriteBootToDesktop(true)) {
    TickRadiosFromSetting();
    return;
  }
  ShowWeaveElement(FindWeaveChild(m_modernRow, kModernMarkId, 1), FALSE);
  ShowRebootTip(FindWeaveChild(m_desktopRow, kDesktopMarkId, 1), kDesktopMarkTextId,
                ResourceText(L"IDS_METRO_REBOOT_TIP"));
}

// --- Speed line, summary line, result view ------------------------------------------------

CString CBootTimePanel::GetSpeedTagPicture(CString* picture) {
  // Hands out two things: the word as the result and, if asked for, the name of the matching tag
  // picture.
  if (picture) *picture = ByClass(L"IDR_PIC_TAG_GREEN", L"IDR_PIC_TAG_BLUE", L"IDR_PIC_TAG_RED");
  return LoadBootSpeedWord();
}
CString CBootTimePanel::GetNumberPicture() {
  return ByClass(L"IDR_PIC_NUM_GREEN", L"IDR_PIC_NUM_BLUE", L"IDR_PIC_NUM_RED");
}
CString CBootTimePanel::GetStarBarBackgroundPicture() {
  return ByClass(L"IDR_PIC_STAR_BAR_BK_GREEN", L"IDR_PIC_STAR_BAR_BK_BLUE", L"IDR_PIC_STAR_BAR_BK_RED");
}
// The first two classes use stars and the third a cup. BuildResultView searches this name for CUP
// and passes the answer to the rating bar, so renaming the resource would change how the bar
// treats the mark.
CString CBootTimePanel::GetLightMarkPicture() {
  return ByClass(L"IDR_PIC_STAR_LIGHT", L"IDR_PIC_STAR_LIGHT", L"IDR_PIC_CUP_LIGHT");
}
CString CBootTimePanel::GetGrayMarkPicture() {
  return ByClass(L"IDR_PIC_STAR_GRAY", L"IDR_PIC_STAR_GRAY", L"IDR_PIC_CUP_GRAY");
}
CString CBootTimePanel::GetShareFacePicture() {
  return ByClass(L"IDR_PIC_SHARE_TOVIK_HAPPY", L"IDR_PIC_SHARE_TOVIK_BLUE", L"IDR_PIC_SHARE_TOVIK_SAD");
}
CString CBootTimePanel::GetShareTextPicture() {
  return ByClass(L"IDR_PIC_SHARE_TEXT_GOOD", L"IDR_PIC_SHARE_TEXT_NORMAL", L"IDR_PIC_SHARE_TEXT_BAD");
}

void CBootTimePanel::UpdateSpeedTag() {
  CString picture;
  CString word = GetSpeedTagPicture(&picture);
  if (CComPtr<IWeaveElement> tag = FindWeaveChild(m_rootElement, kSpeedTagId, 1))
    ShowWeavePicture(tag, GetResourceImage(picture));
  SetWeaveControlText(FindWeaveChildControl(m_rootElement, kSpeedWordId, 1), word);
}

// Puts together the count of starting entries, left out when it is 0, and the boot time, left out
// below one second. With the section on, both are replaced by the description of the system.
// Without a summary element nothing is done.
void CBootTimePanel::BuildSummaryText() {
  if (!m_summary) return;
  ++m_summaryBuilds;
  CString text;
  const int32_t starting = CountBootStartingEntries(m_service);
  if (starting != 0) text = Text(FormatThemeText(ResourceText(L"IDS_BOOT_SUMMARY"), {ThemeInt(starting)}));
  // Whole seconds are split into minutes and rest: 125,400 ms gives s = 125, m = 2, r = 5.
  const uint32_t b = m_bootTime, s = b / 1000, m = s / 60, r = s % 60;
  CString words;
  // The minutes text becomes the first argument of the seconds text, so 65 s is built from 1 and
  // 5. A full 120 s uses a form of its own with 2, and 45 s passes an empty minutes text.
  if (m > 0 && r > 0) {
    words = Text(FormatThemeText(ResourceText(L"IDS_MINATE"), {ThemeInt(m)}));
    words = Text(FormatThemeText(ResourceText(L"IDS_SECOND"), {ThemeText(words), ThemeInt(r)}));
  } else if (m > 0) {
    words = Text(FormatThemeText(ResourceText(L"IDS_MINATE_2"), {ThemeInt(m)}));
  } else if (r > 0) {
    words = Text(FormatThemeText(ResourceText(L"IDS_SECOND"), {ThemeText(L""), ThemeInt(r)}));
  }
  if (m > 0 || r > 0) {
    // From 20 seconds on whole seconds are enough and the words built above are used. Shorter
    // times are given as a number instead: 7,456 ms is printed as 7.46.
    if (b >= 20000) {
      text += Text(FormatThemeText(ResourceText(L"IDS_BOOT_SUMMARY_TIME"), {ThemeText(words)}));
    } else {
      // Printed with two decimals and read back: 19,999 ms reads 20.0.
      wchar_t printed[32];
      swprintf(printed, 32, L"%0.2f", double(float(b) / 1000.0f));
      const float v = float(wcstod(printed, nullptr));
      text += Text(FormatThemeText(ResourceText(L"IDS_BOOT_SUMMARY_ACCURATE_TIME"), {ThemeFloat(double(v))}));
    }
  }
  if (m_sectionOn) {
    std::wstring system = LoadFrameworkString(Windows81() ? kWin81Text : kWin8Text);
    text = Text(FormatThemeText(ResourceText(L"IDS_BOOTWND_WIN8_DESC"), {ThemeText(system.c_str())}));
  }
  SetWeaveControlText(m_summary, text);
  m_summary->SizeToContent(TRUE);
  m_summary->Redraw(FALSE);
}

// Fills the result area and creates its two drawn controls, the rating bar and the time figure.
// The callers guard it with m_resultBuilt; a second run would create both controls again on top of
// the first ones.
void CBootTimePanel::BuildResultView() {
  ++m_resultBuilds;
  m_shareAllowed = IsShareAllowedByPolicy() ? TRUE : FALSE;
  const int32_t p = PanelBeatPercent();
  // The five marks are shared between the two kinds: a count of 2 means 2 gray and 3 light. The
  // count has to stay within 0 to 5, or one of the numbers would be negative.
  const int32_t gray = StarBarCountFor(p), light = 5 - StarBarCountFor(p);
  const RECT a = WeaveRectOf(m_resultArea);
  if (m_resultArea) {
    if (CComPtr<IWeaveElement> share = FindWeaveChild(m_resultArea, kShareButtonId, 1))
      AdviseWeaveSink(this, m_sinks, share);

    // The result area's children are placed in its own coordinates.
    const RECT inside = {0, 0, a.right - a.left, a.bottom - a.top};
    m_ratingBar =
        CreateBootTimeStarBarCtrl({inside.left + 6, inside.top + 55, inside.right - 12, inside.top + 85}, m_resultArea);
    if (m_ratingBar) {
      m_ratingBar->m_secondCount = gray;
      m_ratingBar->m_firstCount = light;
      CString lightMark = GetLightMarkPicture();
      m_ratingBar->SetFirstMarkImage(GetResourceImagePath(lightMark), lightMark.Find(L"CUP") >= 0);
      m_ratingBar->SetSecondMarkImage(GetResourceImagePath(GetGrayMarkPicture()));
      m_ratingBar->SetBackgroundImage(GetResourceImagePath(GetStarBarBackgroundPicture()));
      m_ratingBar->SetLabelText(ResourceText(GetResultLevelTitle()));
      m_ratingBar->AttachLabel(FindWeaveChild(m_resultArea, kCountLineId, 1));
    }
    // Tall enough for the digit strip: the engine clips a drawn element to
    // its rectangle.
    m_figure =
        CreateBootTimeCtrl({inside.left + 20, inside.top + 20, inside.left + 220, inside.top + 52}, m_resultArea);
    if (m_figure) {
      m_figure->SetWholeMinutesImage(GetResourceImagePath(L"IDR_PIC_MINUTE2"));
      m_figure->SetTitleImage(GetResourceImagePath(L"IDR_PIC_BOOT_TITLE"));
      m_figure->SetMinuteUnitImage(GetResourceImagePath(L"IDR_PIC_MINUTE"));
      m_figure->SetSecondUnitImage(GetResourceImagePath(L"IDR_PIC_SECOND"));
      m_figure->SetDigitsImage(GetResourceImagePath(GetNumberPicture()), 12);
      m_figure->SetDecimalPointImage(GetResourceImagePath(L"IDR_PIC_BLACK_DOT"));
      m_figure->m_bootTime = m_bootTime;
    }

    if (CComPtr<IWeaveControl> beat = FindWeaveChildControl(m_resultArea, kBeatLineId, 1))
      SetWeaveControlText(beat, FormatThemeText(ResourceText(L"IDS_BOOTTIME_BEAT"), {ThemeInt(p)}).c_str());
    // With the section on, the caption and the line below it name the system instead of counting
    // the starting entries. One flag decides both, so the two texts match.
    const BOOL section = ShouldShowStartScreenSection();
    CComPtr<IWeaveControl> caption = FindWeaveChildControl(m_resultArea, kCountCaptionId, 1);
    if (caption) SetWeaveControlText(caption, ResourceText(section ? L"IDS_TITLE_OS" : L"IDS_STARTCOUNT_TITLE"));
    CComPtr<IWeaveControl> count = FindWeaveChildControl(m_resultArea, kCountLineId, 1);
    if (count && caption) {
      CString line = section ? ResourceText(Windows81() ? L"IDS_OS_WIN8BLUE" : L"IDS_OS_WIN8")
                             : Text(FormatThemeText(ResourceText(L"IDS_BOOTTIME_STARTCOUNT"),
                                                    {ThemeInt(CountBootStartingEntries(m_service))}));
      SetWeaveControlText(count, line);
      count->SizeToContent(TRUE);
      count->Redraw(FALSE);
    }
    if (CComPtr<IWeaveControl> sentence = FindWeaveChildControl(m_resultArea, kSentenceId, 1)) {
      CString summary = GetResultSummarySentence();
      summary.Replace(L"$n", L"");
      SetWeaveControlText(sentence,
                          FormatThemeText(ResourceText(L"IDS_BOOT_SUMMARY_DESC"), {ThemeText(summary)}).c_str());
    }
    if (CComPtr<IWeaveElement> face = FindWeaveChild(m_resultArea, kShareFaceId, 1)) {
      ShowWeavePicture(face, GetResourceImage(GetShareFacePicture()));
      face->Redraw(FALSE);
      SIZE size = {0, 0};
      CComPtr<IWeaveImage> picture;
      if (SUCCEEDED(face->QueryInterface(IID_IWeaveImage, reinterpret_cast<void**>(&picture))) && picture)
        picture->GetImageSize(&size);
      // The picture is pinned to the bottom right corner at its own size: in an area of 300 by 200
      // an 80 by 60 image gets 220, 140, 300, 200. The image has to be set first, since its size
      // is read from it.
      RECT corner = {inside.right - size.cx, inside.bottom - size.cy, inside.right, inside.bottom};
      face->SetRect(&corner, TRUE);
    }
    if (CComPtr<IWeaveElement> shareText = FindWeaveChild(m_resultArea, kShareTextId, 1)) {
      ShowWeavePicture(shareText, GetResourceImage(GetShareTextPicture()));
      shareText->Redraw(FALSE);
    }
    m_resultArea->Redraw(FALSE);
  }
  // Posted last, when texts, pictures and controls are in place; OnRightOk then passes the report
  // to the owner. Without a window there is no report by this way.
  if (m_hWnd) PostMessage(GetBootWndRightOkMsg());
}
