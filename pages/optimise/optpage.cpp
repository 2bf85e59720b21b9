/*
 * Runs the optimise page: builds its layout, starts scans and optimising runs through m_session,
 * and keeps list, texts, progress bar and buttons in step with them. Window messages and element
 * clicks come in through ProcessWindowMessage and OnWeaveMessage, while the engine reports through
 * OnStepBegin and OnStepEnd, which feed m_richList. Registered messages then close a scan or run
 * and choose the button bar, the summary and the panel shown next. OnCreate has to succeed before
 * a scan is useful, since it finds the elements the other methods work on.
 */
#include "pages/optimise/optpage.h"

#include <memory>

#include "boottime/bootdata.h"
#include "engine/engsession.h"
#include "engine/themeformat.h"
#include "extras/site.h"
#include "iface/engine/startopt.h"
#include "iface/engine/optitem.h"
#include "module/config/openurl.h"
#include "module/config/settings.h"
#include "module/config/skinconfig.h"
#include "module/config/usagestat.h"
#include "module/suite/kernel.h"
#include "module/system/regmsg.h"
#include "pages/optimise/confirmdlg.h"
#include "pages/optimise/groupsummary.h"
#include "pages/optimise/resultpanel.h"
#include "pages/optimise/resulttiles.h"
#include "pages/optimise/startpanel.h"
#include "ui/weave/customdraw.h"
#include "ui/weave/elements.h"
#include "ui/weave/rowresources.h"

// Gives the number of timer ticks ProgressTick should wait per step so that the bar's remaining
// way lasts about as long as the list still needs. With 64 units left and 2560 ms, tenths is 256,
// q is 0.25 and r is 4, so the bar moves on one tick in four. A return of 0 means no usable
// divider, and the caller then stays out of slow mode.
UINT SlowModeTickDivider(UINT remainingDisplayMs, LONG value) {
  // Single precision on purpose, each step rounded: the divider truncates,
  // so one ulp changes it.
  const float tenths = static_cast<float>(remainingDisplayMs) / 10.0f;
  const float d = static_cast<float>(ScanProgress::kEnd) - static_cast<float>(value);
  const float q = d / tenths;
  const float r = 1.0f / q;
  // The comparisons are negated so that a NaN fails them too: with no distance and no time left, q
  // is 0/0. With distance but no time left, q is infinite and r is 0, which is also turned away.
  // What passes truncates to a divider from 1 to 200, so the caller's modulo cannot divide by
  // zero.
  if (!(d > 0.0f) || value <= 0 || !(r >= 1.0f) || !(r < 201.0f)) return 0;
  return static_cast<UINT>(r);
}

CWeaveUIPageZorbOptimize::CWeaveUIPageZorbOptimize() : m_feedbackUrl(kSiteFeedbackPage) {}

CWeaveUIPageZorbOptimize::~CWeaveUIPageZorbOptimize() {
  // The sinks and the notice targets point at this object: withdraw them
  // before anything they could reach goes away.
  UnadviseAllWeaveSinks(m_sinks);
  // The range 1 to 5 mirrors the registration in StartEngineScan; a notice type added there has to
  // be withdrawn here as well, or the marshaller keeps a pointer to a destroyed page.
  if (m_noticesRegistered && m_session && m_session->Marshaller())
    for (int type = 1; type <= 5; ++type)
      m_session->Marshaller()->UnregisterTarget(static_cast<OptCallbackType>(type), this);
  // Destroying the window sends WM_DESTROY back into ProcessWindowMessage, which writes a usage
  // tag and may create m_stats on the way. The window therefore goes before the reporter is
  // unloaded and deleted below.
  if (m_hWnd && IsWindow()) DestroyWindow();
  if (m_startupService) {
    ReleaseKernelObject(m_startupService);
    m_startupService = nullptr;
  }
  if (m_stats) {
    m_stats->Unload();
    delete m_stats;
    m_stats = nullptr;
  }
  m_optimisedItems.clear();
  // The result panel and the progress bar keep pointers to this page and
  // to the connection; they go with it.
  delete m_resultPanel;
  m_resultPanel = nullptr;
  // The bar is hidden and its element detached while m_headerArea, the parent it was created in,
  // is still held; the element references are released further down.
  if (m_progress) {
    m_progress->Show(FALSE);
    if (CComPtr<IWeaveCustomElement> e = m_progress->Element()) DetachWeaveElement(e);
    m_progress = nullptr;
  }
  m_optimizeButton.Release();
  m_cancelScanButton.Release();
  m_carryOnButton.Release();
  m_rescanButton.Release();
  m_cancelOptimizeButton.Release();
  m_summaryLabel.Release();
  m_statusLine.Release();
  m_rescanLink.Release();
  m_listHost.Release();
  m_progressPlaceholder.Release();
  m_pageResources.Release();
  m_hostObject.Release();
  m_listArea.Release();
  m_headerArea.Release();
  m_root.Release();
  m_rootParent.Release();
}

// Hands out the list area with a reference added for the caller, who has to release it. The result
// is null until CreateLayout has found the element.
IWeaveElement* CWeaveUIPageZorbOptimize::GetListAreaElement() {
  if (!m_listArea) return nullptr;
  m_listArea.p->AddRef();
  return m_listArea;
}

// --- Creation ----------------------------------------------------------------------------

LRESULT CWeaveUIPageZorbOptimize::OnCreate() {
  // InitElements searches inside the areas CreateLayout found, so it runs only after that
  // succeeded. The two flags record how far creation got, because the return value is 1 in either
  // case and does not tell a caller about a failure.
  m_layoutBuilt = CreateLayout();
  if (m_layoutBuilt) m_elementsReady = InitElements();
  if (m_layoutBuilt && m_elementsReady && m_hostObject) {
    CComPtr<IUnknown> root;
    m_hostObject->GetRoot(&root);
    if (CComPtr<IWeaveElement> e = QueryWeave<IWeaveElement>(root, IID_IWeaveElement)) e->Redraw(TRUE);
  }
  return 1;
}

// Builds the page under m_parentElement, which must be set beforehand, and fails if the list area,
// header area or host object cannot be found. Elements found before a failure stay in their
// members until the destructor releases them.
BOOL CWeaveUIPageZorbOptimize::CreateLayout() {
  if (!m_parentElement) return FALSE;
  CWeaveUILoader& loader = GetSharedWeaveLoader();
  WeavePageRecipe recipe;
  recipe.layoutFile = L"optimizedPageNew.xml";
  recipe.parent = m_parentElement;
  if (!InitAndBuildWeavePage(loader, GetSuiteFolderCached(), recipe, m_parts) || !m_parts.root) return FALSE;
  m_root = m_parts.root;
  m_rootParent.Release();
  if (FAILED(m_root->GetParentElement(&m_rootParent)) || !m_rootParent) return FALSE;
  m_listArea = FindWeaveChildElement(m_root, kListAreaId, 0);
  m_headerArea = FindWeaveChildElement(m_root, kHeaderAreaId, 0);
  if (!m_listArea || !m_headerArea) return FALSE;
  // With a start panel, header and list area move out of this page's root and become sections of
  // that panel, and the emptied root is hidden. Later lookups must therefore start from
  // m_headerArea and m_listArea, since a search from m_root would no longer reach them.
  if (m_startPanel) {
    m_root->RemoveChild(m_headerArea);
    m_startPanel->AddHeaderSection(m_headerArea);
    m_root->RemoveChild(m_listArea);
    m_startPanel->AddBodySection(m_listArea);
    m_root->ModifyStyle(0, kWeaveStyleVisible);
  }
  m_hostObject.Release();
  if (FAILED(m_rootParent->GetHostObject(&m_hostObject)) || !m_hostObject) return FALSE;

  CComPtr<IWeaveResource> resources;
  if (FAILED(loader.CreateInstance(CLSID_WeaveResource, IID_IWeaveResource, reinterpret_cast<void**>(&resources))) ||
      !resources)
    return FALSE;
  CString layout = loader.GetThemeFolder() + L"\\VeloxOpt\\optimizedPageNew.xml";
  if (FAILED(resources->LoadFromFile(0, CComBSTR(layout)))) return FALSE;
  CComPtr<IWeaveResourceRegistry> registry;
  // The page resources are registered under the window handle, so the window has to exist by now.
  // A registry that cannot be had is tolerated, whereas a layout file that does not load fails the
  // creation.
  if (loader.application && SUCCEEDED(loader.application->GetResourceRegistry(&registry)) && registry)
    registry->RegisterResource(DWORD_PTR(m_hWnd), resources);
  m_pageResources = resources;
  return TRUE;
}

// Finds and wires the controls, returning FALSE at the first required one that is missing. Members
// after that point stay null, which is why the handlers test their pointers before use. The logo,
// the status line and the progress bar are optional and do not fail the page.
BOOL CWeaveUIPageZorbOptimize::InitElements() {
  CWeaveUILoader& loader = GetSharedWeaveLoader();
  if (FAILED(LoadWeaveResources(GetSharedListResources(), loader.GetThemeFolder() + L"\\VeloxOpt\\ResouceNew.xml")))
    return FALSE;
  if (FAILED(LoadListImageResources())) return FALSE;

  if (CComPtr<IWeaveElement> logo = FindWeaveDescendant(m_headerArea, kLogoId)) {
    if (m_mainPanel) {
      m_mainPanel->RetainObject(logo);
      if (CComPtr<IWeaveImage> image = QueryWeave<IWeaveImage>(logo, IID_IWeaveImage))
        image->SetImage(GetWeaveResourceImage(GetSharedListResources(),
                                              IsDefaultWeaveSkin() ? L"IDI_START_LOGO" : L"IDI_LOGO_GREEN"));
    }
  }
  // A missing element counts as a failure just like a refused subscription, so one test after the
  // lookup covers both.
  auto advised = [this](IUnknown* e) { return e && SUCCEEDED(AdviseWeaveSink(this, m_sinks, e)); };
  auto control = [this](WORD id) {
    return QueryWeave<IWeaveControl>(FindWeaveDescendant(m_headerArea, id), IID_IWeaveControl);
  };

  m_listHost = FindWeaveDescendant(m_listArea, kListHostId);
  if (!advised(m_listHost)) return FALSE;
  struct Button {
    WORD id;
    CComPtr<IWeaveControl>* member;
  };
  // std::addressof is needed because CComPtr overloads operator& to return the address of the raw
  // pointer inside it, not of the smart pointer itself.
  const Button buttons[] = {{kOptimizeButtonId, std::addressof(m_optimizeButton)},
                            {kCancelScanButtonId, std::addressof(m_cancelScanButton)},
                            {kCancelOptimizeButtonId, std::addressof(m_cancelOptimizeButton)},
                            {kCarryOnButtonId, std::addressof(m_carryOnButton)},
                            {kRescanButtonId, std::addressof(m_rescanButton)}};
  for (const Button& b : buttons) {
    *b.member = control(b.id);
    if (!advised(*b.member)) return FALSE;
  }

  m_progressPlaceholder = FindWeaveDescendant(m_headerArea, kProgressPlaceholderId);
  if (!m_progressPlaceholder) return FALSE;
  if (CComPtr<IWeaveRange> range = QueryWeave<IWeaveRange>(m_progressPlaceholder, IID_IWeaveRange))
    range->SetRange(0, 100);
  m_progressPlaceholder->ModifyStyle(0, kWeaveStyleVisible);
  // The layout's placeholder only lends its position: it is hidden and the real bar is created
  // over its rectangle, shifted slightly. A placeholder from 10 to 210 gives a bar from 11 to 212.
  RECT place = {};
  m_progressPlaceholder->GetRect(&place);
  place.left += 1;
  place.right += 2;
  m_progress = CreateProgressControl(m_headerArea, place);
  if (m_progress) {
    // The bar's maximum has to stay ScanProgress::kEnd, because SlowModeTickDivider subtracts the
    // bar's position from that same constant to get the distance left.
    m_progress->m_minimum = 0;
    m_progress->m_maximum = ScanProgress::kEnd;
  }

  m_summaryLabel = control(kSummaryLabelId);
  if (!m_summaryLabel) return FALSE;
  ApplyWeaveImageFont(m_summaryLabel, GetCommonFontThemeFolder(), 25, 25);
  SetWeaveControlText(m_summaryLabel, GetWeaveResourceString(GetSharedListResources(), L"IDS_INIT_SCAN_DESC"));

  m_statusLine = control(kStatusLineId);
  if (m_statusLine) m_statusLine->ModifyFlags(0x8000, 0);

  m_rescanLink = control(kRescanLinkId);
  if (!m_rescanLink) return FALSE;
  m_rescanLink->SetCursor(LoadCursorW(nullptr, IDC_HAND));
  if (!advised(m_rescanLink)) return FALSE;

  if (m_statusLine) ApplyWeaveSkinColor(m_statusLine, L"skin_change_9");
  ApplyWeaveSkinColor(m_rescanLink, L"skin_change_link_10");
  m_rescanLink->SizeToContent(1);

  m_richList.m_session = m_session;
  // The callback reads the page's own m_session when it is called. It therefore still reaches the
  // engine while the list's copy of the pointer is null, as it is between ReturnToStart and the
  // next StartScan.
  m_richList.m_cancelEngineScan = [this] {
    if (m_session) m_session->Cancel();
  };
  m_richList.Create(m_listHost, m_hWnd);
  return TRUE;
}

// --- Messages ------------------------------------------------------------------------------

BOOL CWeaveUIPageZorbOptimize::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                                    DWORD) {
  // The fixed window messages can be case labels; the registered ones get their numbers at run
  // time and have to be compared one by one below. TRUE means handled with result filled in, and
  // FALSE leaves the message to the caller.
  switch (message) {
    case WM_CREATE:
      result = OnCreate();
      return TRUE;
    case WM_DESTROY:
      ReportShowOptimizePage();
      result = 0;
      return TRUE;
    case WM_TIMER:
      OnTimer(static_cast<UINT_PTR>(wParam));
      result = 0;
      return TRUE;
    default:
      break;
  }
  // Registration may fail (0); such a message is never matched.
  auto is = [message](UINT registered) { return registered != 0 && message == registered; };
  if (is(GetMainlistStopscanningMsg())) {
    result = OnScanStopped(wParam);
  } else if (is(GetRecoverDoneDelayScanMsg())) {
    result = OnRecoverDone();
  } else if (is(GetRescanFromResultdlgMsg())) {
    m_statRescan = 1;
    ReturnToStart();
    result = 0;
  } else if (is(GetOptimizeFinishedMsg())) {
    result = OnOptimizeFinished(wParam, lParam);
  } else if (is(GetItemOptimizingMsg())) {
    OnItemOptimizing();
    result = 1;
  } else if (is(GetOptitemIgnoredMsg())) {
    OnItemIgnored();
    result = 1;
  } else if (is(GetRestoreItemFinishMsg())) {
    ReturnToStart();
    static_cast<IOptPanelCallback*>(this)->StartScan();
    result = 1;
  } else if (is(GetConfirmOptMsg())) {
    // The dialog's confirmation switches to the running buttons only if ConfirmAndOptimize really
    // started a run. The flag is cleared straight after, so a second such message without a new
    // run changes nothing.
    if (m_confirmedRunStarted) ShowRunButtons(1);
    m_confirmedRunStarted = FALSE;
    result = 1;
  } else if (is(GetUpdateSummaryMsg())) {
    UpdateSummary(0);
    result = 0;
  } else if (is(GetSoftItemIconFinishMsg())) {
    m_richList.OnScanFadeDone(nullptr, 1);
    result = 0;
  } else if (is(GetPopWindowConfirmMsg())) {
    OnCarryOnClicked();
    result = 0;
  } else if (is(GetUpdateCheckedItemsCountSummaryMsg())) {
    OnCheckedCountChanged();
    result = 0;
  } else if (is(GetDelayStartScanMsg())) {
    result = 0;
  } else if (is(GetClickOtherPalceToCollapseDetailsMsg())) {
    m_richList.CollapseOpenDetails();
    result = 0;
  } else if (is(GetZorbNotifyShowResultWindowMsg())) {
    ShowResultPanel();
    result = 0;
  } else if (is(GetZorbIsCatNocheckMsg())) {
    result = IsCategoryExcluded(wParam);
  } else {
    return FALSE;
  }
  return TRUE;
}

// The message parameter is a category pointer cast to an integer, so the sender must be in this
// process and the category must still exist. A null category or a missing session is answered as
// not excluded.
LRESULT CWeaveUIPageZorbOptimize::IsCategoryExcluded(WPARAM category) {
  if (!category || !m_session) return 0;
  return m_session->IsExcluded(reinterpret_cast<IOptCategory*>(category)) ? 1 : 0;
}

LONG STDMETHODCALLTYPE CWeaveUIPageZorbOptimize::OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch*) {
  if (message != WM_COMMAND) return 0;
  // A zero high word is a plain click, and the low word then names the control. Other
  // notifications, and clicks with an id not listed here, fall through to OnLinkClicked, which
  // takes lParam as the number of a link in the status text.
  if (HIWORD(wParam) == 0) {
    switch (LOWORD(wParam)) {
      case kOptimizeButtonId:
        return static_cast<LONG>(OnOptimizeClicked());
      case kCancelScanButtonId:
        return static_cast<LONG>(OnCancelScanClicked());
      case kRescanLinkId:
      case kRescanButtonId:
        return static_cast<LONG>(OnRescanClicked());
      case kCarryOnButtonId:
        return static_cast<LONG>(OnCarryOnClicked());
      case kCancelOptimizeButtonId:
        return static_cast<LONG>(OnCancelOptimizeClicked());
      default:
        break;
    }
  }
  return static_cast<LONG>(OnLinkClicked(static_cast<LPARAM>(lParam)));
}

LRESULT CWeaveUIPageZorbOptimize::OnLinkClicked(LPARAM linkId) {
  if (linkId == kFeedbackLinkId) {
    OpenUrl(m_feedbackUrl);
    return 0;
  }
  if (linkId == kHistoryLinkId) {
    if (m_mainPanel) m_mainPanel->ShowHistoryPage();
    return 0;
  }
  return 1;
}

void CWeaveUIPageZorbOptimize::OnSkinChanged(const wchar_t* skinName) {
  if (m_resultPanel) static_cast<IChangeskinCallback*>(m_resultPanel)->OnSkinChanged(skinName);
  // The link lines carry their colours inside the formatted text, so a new skin shows only after
  // the line is built again. The kinds here must match those the three Show...Link methods pass to
  // ShowLinkLine; a new link line needs its own number and a case here.
  switch (m_statusKind) {
    case 1:
      ShowRestoreHintLink();
      break;
    case 2:
      ShowOptimizeFeedbackLink();
      break;
    case 4:
      ShowScanFeedbackLink();
      break;
    default:
      break;
  }
}

// The reporter is created at the first tag and kept until the destructor, but it is opened and
// closed around each write. If it cannot be created or opened, the tag is dropped silently, so
// callers need no error handling.
void CWeaveUIPageZorbOptimize::WriteUsageTag(const wchar_t* tag) {
  if (!m_stats) {
    m_stats = new (std::nothrow) UsageStatReporter;
    if (m_stats) m_stats->Load();
  }
  if (!m_stats || !m_stats->Open()) return;
  m_stats->Write(tag);
  m_stats->Close();
}

void CWeaveUIPageZorbOptimize::ReportShowOptimizePage() { WriteUsageTag(L"<ShowOptimizePage=1>"); }

void CWeaveUIPageZorbOptimize::ReportScannedItemCount(int count) {
  CString tag;
  tag.Format(L"<ZorbScannedItemCount=%d>", count);
  WriteUsageTag(tag);
}

// Returns 0 when no remaining item is ticked or none remains, 1 when all are ticked and 2 for a
// mixture. With 5 items remaining, 0 unticked gives 1, 5 unticked gives 0, and 2 unticked gives 2.
int CWeaveUIPageZorbOptimize::GetCheckAllState() {
  const int remaining = RemainingCount();
  if (remaining == 0) return 0;
  std::vector<IOptItem*> unticked;
  m_richList.GetUncheckedItems(unticked);
  const int u = static_cast<int>(unticked.size());
  if (u == 0) return 1;
  return u == remaining ? 0 : 2;
}

// --- Texts -----------------------------------------------------------------------------

namespace {

// A theme text filled with integers only when its conversions are those.
CString ThemeTextWithInts(const wchar_t* name, std::initializer_list<ThemeFormatArg> args) {
  CString format = GetWeaveResourceString(GetSharedListResources(), name);
  // A text without arguments is returned as it stands, so a percent sign in it is not read as a
  // conversion.
  if (args.size() == 0) return format;
  return CString(FormatThemeText(format, args).c_str());
}

// White is what remains if GetWeaveSkinColor does not write the components.
struct SkinRgb {
  BYTE r = 255, g = 255, b = 255;
};

SkinRgb CurrentSkinRgb() {
  SkinRgb c;
  GetWeaveSkinColor(&c.r, &c.g, &c.b);
  return c;
}

// The piece takes six integers, the colour and then the hover colour, and the closing piece takes
// three. ShowLinkLine passes exactly that many to Format, so adding or removing a conversion here
// has to be matched there.
const wchar_t kFeedbackLinkPiece[] =
    L"[.]underline=true;hand=true;size=9;bold=false;link=8888;urltype=false;color=rgb(%d,%d,%d);"
    L"hovercolor=rgb(%d,%d,%d);[/.]反馈";
const wchar_t kFeedbackLastPiece[] = L"[.]underline=false;size=9;bold=false;color=rgb(%d,%d,%d);[/.] 给我们";

}  // namespace

void CWeaveUIPageZorbOptimize::SetSummaryText(const wchar_t* text) {
  if (!m_summaryLabel) return;
  SetWeaveControlText(m_summaryLabel, text);
  m_summaryLabel->Redraw(TRUE);
}

void CWeaveUIPageZorbOptimize::SetStatusText(const wchar_t* text) {
  if (!m_statusLine) return;
  SetWeaveControlText(m_statusLine, text);
  m_statusLine->Redraw(TRUE);
}

// Mode 0 is the running scan, 1 the finished state and any other value a cancelled scan. Mode 1
// also reports the remaining count as a usage tag, and it is reached again after runs, ignored
// items and tick changes, not just once per scan.
void CWeaveUIPageZorbOptimize::UpdateSummary(int mode) {
  if (!m_summaryLabel) return;
  const int r = RemainingCount();
  // This comes before the early return, so a late notice still records that problems were found
  // even though its text is dropped.
  if (r > 0) {
    m_statProblems = 1;
    if (m_mainPanel) m_mainPanel->ShowProblemState();
  }
  // The engine's notices queued before a stop took hold arrive after the
  // list reported its one end: the scanning text would replace the final one.
  if (mode == 0 && m_richList.IsScanStopped()) return;
  CString text;
  if (mode == 0) {
    text = ThemeTextWithInts(L"IDS_TOTAL_SCANSUMMARY", {ThemeInt(r)});
  } else if (mode == 1) {
    text = r > 0 ? ThemeTextWithInts(L"IDS_SCAN_FINISHED_PROBLEM", {ThemeInt(r)})
                 : ThemeTextWithInts(L"IDS_SCAN_FINISHED_OK", {});
    ReportScannedItemCount(r);
  } else {
    text = r > 0 ? ThemeTextWithInts(L"IDS_SCAN_CANCELED_PROBLEM", {ThemeInt(r)})
                 : ThemeTextWithInts(L"IDS_SCAN_CANCELED_OK", {});
  }
  SetSummaryText(text);
  if (m_mainPanel) m_mainPanel->SetCheckAllState(GetCheckAllState());
}

void CWeaveUIPageZorbOptimize::OnCheckedCountChanged() {
  const int o = OptimisedCount(), r = RemainingCount();
  // Once a run has left something over, the summary names both counts, for instance 3 optimised
  // and 2 remaining. With either count at zero it goes back to the text of a finished scan.
  if (o > 0 && r > 0)
    SetSummaryText(ThemeTextWithInts(L"IDS_OPTIMIZED_REMAIN_DESC", {ThemeInt(o), ThemeInt(r)}));
  else
    UpdateSummary(1);
}

void CWeaveUIPageZorbOptimize::OnItemOptimizing() {
  SetSummaryText(ThemeTextWithInts(L"IDS_OPTING_TITLE_DESC", {ThemeInt(OptimisedCount())}));
  if (m_mainPanel) m_mainPanel->DisableHeaderButtons();
}

void CWeaveUIPageZorbOptimize::ShowItemProgressLine(IOptItem* item) {
  if (!m_statusLine) return;
  const SkinRgb c = CurrentSkinRgb();
  const wchar_t* name = item ? item->GetName() : nullptr;
  CString text;
  text.Format(
      L"[.]size=9;bold=false;bottom=true;color=rgb(%d,%d,%d);[/.]正在优化：[.]size=9;bold=false;color=rgb(%d,%d,"
      L"%d)[/.]%s",
      c.r, c.g, c.b, c.r, c.g, c.b, name ? name : L"");
  SetStatusText(text);
  m_statusKind = 3;
}

void CWeaveUIPageZorbOptimize::ShowCurrentItemLine() {
  if (!m_statusLine || !m_session) return;
  CString current;
  m_session->GetCurrentItemText(current);
  // An empty text leaves the line as it is, so the name that ShowItemProgressLine put there stays
  // until the engine has something to say.
  if (current.IsEmpty()) return;
  CString text;
  text.Format(L"正在优化：%s", static_cast<const wchar_t*>(current));
  SetStatusText(text);
  m_statusKind = 0;
}

void CWeaveUIPageZorbOptimize::ShowIdleStatusLine() {
  SetStatusText(L"全面提升电脑开机速度、系统速度、上网速度、硬盘速度");
  m_statusKind = 0;
  // The idle text has no link, so its click subscription is withdrawn; ShowLinkLine subscribes
  // again when it next puts a link there.
  if (m_statusLine) UnadviseWeaveSink(m_sinks, m_statusLine);
}

void CWeaveUIPageZorbOptimize::ShowLinkLine(const wchar_t* first, const wchar_t* link, const wchar_t* last, int kind) {
  if (!m_statusLine) return;
  bool advised = false;
  // The sink records are searched first because the link line may be shown repeatedly, on each
  // skin change for example. A second subscription for the same element could deliver one click
  // twice.
  for (const WeaveSinkRecord& record : m_sinks.records)
    if (record.source == static_cast<IUnknown*>(m_statusLine.p)) advised = true;
  if (!advised) AdviseWeaveSink(this, m_sinks, m_statusLine);
  // The three pieces are formatted separately and then joined: first and last take one colour,
  // while link takes two, both set to the current skin colour. The kind is stored last so that
  // OnSkinChanged knows which line to rebuild.
  const SkinRgb c = CurrentSkinRgb();
  CString a, b, d;
  a.Format(first, c.r, c.g, c.b);
  b.Format(link, c.r, c.g, c.b, c.r, c.g, c.b);
  d.Format(last, c.r, c.g, c.b);
  SetStatusText(a + b + d);
  m_statusKind = kind;
}

void CWeaveUIPageZorbOptimize::ShowRestoreHintLink() {
  ShowLinkLine(L"[.]size=9;bold=false;color=rgb(%d,%d,%d);[/.]已优化的项目，可以在 ",
               L"[.]underline=true;hand=true;size=9;bold=false;link=8889;urltype=false;color=rgb(%d,%d,%d);"
               L"hovercolor=rgb(%d,%d,%d);[/.]优化记录",
               L"[.]underline=false;size=9;bold=false;color=rgb(%d,%d,%d);[/.] 中恢复", 1);
}

void CWeaveUIPageZorbOptimize::ShowOptimizeFeedbackLink() {
  ShowLinkLine(L"[.]size=9;bold=false;color=rgb(%d,%d,%d);[/.]优化中遇到问题？请 ", kFeedbackLinkPiece,
               kFeedbackLastPiece, 2);
}

void CWeaveUIPageZorbOptimize::ShowScanFeedbackLink() {
  ShowLinkLine(L"[.]size=9;bold=false;color=rgb(%d,%d,%d);[/.]扫描过程中遇到问题？请 ", kFeedbackLinkPiece,
               kFeedbackLastPiece, 4);
}

// --- Scan ---------------------------------------------------------------------------------

namespace {

// The engine marks the level of a notice by which pointers it fills: all null stands for the whole
// scan or run, the category alone for a category, and deeper pointers for the items inside it.
bool IsAllNull(IOptCategory* c, IOptSubCategory* s, IOptSoftItem* soft, IOptItem* item) {
  return !c && !s && !soft && !item;
}

// A software item whose single step reports its own progress (the disk
// check's cell).
bool HasProgressRow(IOptSoftItem* soft) { return soft && soft->GetOptItemCount() == 1 && soft->GetProgress() != 0; }

void ReportOneClickEvent() {
  UsageDataClient& client = GetUsageDataClient();
  if (!client.iface) client.Load();
  if (client.iface) client.Report();
}

}  // namespace

// Does not test m_progress, so callers do. The divider starts at 5, which lets a stalled bar creep
// one step every fifth tick until slow mode computes another value; it must not be zero, as
// ProgressTick takes a modulo by it.
void CWeaveUIPageZorbOptimize::ResetProgress() {
  m_progressPos = 0;
  m_stalled = 0;
  m_slowMode = 0;
  m_tickCounter = 0;
  m_tickDivider = 5;
  m_progress->Show(TRUE);
  m_progress->SetPos(0);
}

void CWeaveUIPageZorbOptimize::StartScan() {
  EnsurePluginKernel();
  if (GetLastBootTimeMs() == 0) m_richList.m_noBootTime = 1;
  if (m_startPanel) {
    m_startPanel->ShowSections(kHeaderAreaId, kListAreaId);
    // The user's unticked categories reach the session before StartEngineScan loads the engine and
    // queues the groups, so the scan starts with the current choice.
    std::vector<IOptCategory*> unchecked = m_startPanel->GetUncheckedCategories();
    if (m_session) m_session->SetExcluded(unchecked);
  }
  if (m_progress) {
    ResetProgress();
    if (IsWindow()) SetTimer(kProgressTimer, kProgressTickMs);
  }
  if (m_hostObject) {
    CComPtr<IUnknown> root;
    m_hostObject->GetRoot(&root);
    if (CComPtr<IWeaveElement> e = QueryWeave<IWeaveElement>(root, IID_IWeaveElement)) e->Redraw(TRUE);
  }
  // The result panel is built from this record of optimised items, so entries from an earlier scan
  // have to be gone before the new one begins.
  m_optimisedItems.clear();
  m_richList.RestoreOpacity();
  // The list is reset while it has no session and gets the pointer back before StartEngineScan
  // queues groups in it. Keep the order: reset, session, buttons, engine.
  m_richList.m_session = nullptr;
  m_richList.Reset();
  m_richList.m_session = m_session;
  m_confirmedRunStarted = FALSE;
  ShowRunButtons(0);
  StartEngineScan();
}

void CWeaveUIPageZorbOptimize::StartEngineScan() {
  bool refused = false;
  if (m_session) {
    // A target registered twice would get every notice twice after a rescan.
    if (CSwitchMainThreadHelper* marshaller = m_session->Marshaller()) {
      for (int type = 1; type <= 5; ++type) {
        marshaller->UnregisterTarget(static_cast<OptCallbackType>(type), this);
        marshaller->RegisterTarget(static_cast<OptCallbackType>(type), this);
      }
      m_noticesRegistered = TRUE;
    }
    // The groups are put into the list before the scan starts, so the rows are queued ahead of the
    // category notices that refer to them. StartScan is tried only when loading returned 1, and
    // any answer from it other than 1 is a refusal.
    const int loaded = m_session->LoadEngine();
    for (CGroupItem* group : m_session->m_groups)
      if (group) m_richList.QueueScanCategory(group);
    if (loaded == 1) refused = m_session->StartScan() != 1;
  }
  if (m_mainPanel) m_mainPanel->EnterBusyState();
  // A worker that still runs refuses the scan and no notice would ever end
  // it: it ends as a cancelled one, after the busy state it leaves.
  if (refused) {
    m_richList.StopScan();
  }
}

void CWeaveUIPageZorbOptimize::OnStepBegin(OptCallbackType type, IOptCategory* category, IOptSubCategory* subCategory,
                                           IOptSoftItem* softItem, IOptItem* item) {
  if (type == OptCallbackScan) {
    // A scan notice without pointers opens the scan and just refreshes the count, while one with
    // the category alone starts that category in the list. Deeper scan notices are ignored here,
    // since OnStepEnd queues the software items once their results are known.
    if (IsAllNull(category, subCategory, softItem, item))
      UpdateSummary(0);
    else if (category && IsAllNull(nullptr, subCategory, softItem, item))
      m_richList.OnCategoryScanBegin(category);
    return;
  }
  if (type != OptCallbackOptimize) return;
  if (category) m_richList.OnCategoryOptimizeBegin(category);
  if (item) {
    if (IsWindow()) {
      // Restarting the timer gives the item's own name a full kItemTextMs on the status line
      // before ShowCurrentItemLine replaces it with the engine's current text.
      KillTimer(kItemTextTimer);
      SetTimer(kItemTextTimer, kItemTextMs);
    }
    if (m_statusLine) ShowItemProgressLine(item);
    // Sent, not posted, so the summary and header buttons are updated before this notice returns.
    if (IsWindow() && GetItemOptimizingMsg()) SendMessageW(GetItemOptimizingMsg(), 0, 0);
  }
  if (HasProgressRow(softItem)) m_richList.OnProgressRowBegin(softItem);
}

void CWeaveUIPageZorbOptimize::OnStepEnd(OptCallbackType type, IOptCategory* category, IOptSubCategory* subCategory,
                                         IOptSoftItem* softItem, IOptItem* item) {
  switch (type) {
    case OptCallbackScan:
      if (category && IsAllNull(nullptr, subCategory, softItem, item)) {
        m_richList.OnCategoryScanEnd();
        UpdateSummary(0);
      } else if (category && subCategory && softItem) {
        m_richList.QueueScannedSoftItem(softItem);
      } else if (IsAllNull(category, subCategory, softItem, item)) {
        m_richList.OnScanFinished();
      }
      break;
    case OptCallbackOptimize:
      // The timer belongs to the step that just ended; left running, it could write a running text
      // over the restore hint set below. The next item's OnStepBegin starts it again.
      if (IsWindow()) KillTimer(kItemTextTimer);
      if (IsAllNull(category, subCategory, softItem, item)) {
        m_richList.OnOptimizeFinished();
        ShowRestoreHintLink();
        if (m_mainPanel) m_mainPanel->NotifyStartPanel();
      } else if (category && subCategory && softItem && item) {
        // An item counts as optimised only when the notice names category, subcategory, software
        // item and step together. It is recorded before the list hears of it, so both the counts
        // and a later result panel include it.
        m_optimisedItems.push_back(item);
        m_richList.QueueOptimizedItem(category, softItem, item);
        if (HasProgressRow(softItem)) m_richList.OnProgressRowEnd(softItem);
      }
      break;
    case OptCallbackScanCancelled:
      m_richList.StopScan();
      break;
    case OptCallbackOptimizeCancelled:
      m_richList.OnOptimizeCancelled();
      ShowOptimizeFeedbackLink();
      if (m_mainPanel) m_mainPanel->NotifyStartPanel();
      break;
    case OptCallbackUndoFinished:
      // Posted so that the return to the start, which resets the list and restarts the scan,
      // happens after this engine notice has finished.
      if (IsWindow() && GetRecoverDoneDelayScanMsg()) PostMessageW(GetRecoverDoneDelayScanMsg(), 0, 0);
      break;
    default:
      break;
  }
}

void CWeaveUIPageZorbOptimize::OnTimer(UINT_PTR timerId) {
  if (timerId == kProgressTimer)
    ProgressTick();
  else if (timerId == kItemTextTimer)
    ShowCurrentItemLine();
}

// Moves the bar one step towards the list's target t. A bar that would pass the target stalls, and
// a stalled or slowed bar still steps once every m_tickDivider ticks, so it keeps creeping while
// the scan is busy. It stops at kProgressCap until the target becomes kProgressEnd.
void CWeaveUIPageZorbOptimize::ProgressTick() {
  const int p = m_progressPos;
  const int t = m_richList.Progress().Target();
  int n = p + kProgressStep;
  if (t != kProgressEnd && m_progress) {
    // Slow mode is considered only when the target is the last stretch, and once entered it holds
    // until ResetProgress. The divider is thus computed once from the list's estimate; while that
    // estimate gives 0, the next tick tries again.
    if (!m_slowMode && t == ScanProgress::kLast) {
      const UINT k = SlowModeTickDivider(m_richList.EstimateRemainingDisplayTime(), m_progress->m_position);
      if (k) {
        m_tickDivider = static_cast<int>(k);
        m_slowMode = 1;
      }
    }
    if (n > t) {
      n = p;
      m_stalled = 1;
    } else {
      m_stalled = 0;
    }
    if (m_stalled || m_slowMode) {
      ++m_tickCounter;
      // The modulo also copes with a divider that changes in mid-count. After four stalled ticks
      // at divider 5, a new divider of 3 sees 5, which holds, and then 6, which steps; a test for
      // equality with 3 would be missed.
      if (m_tickCounter % m_tickDivider == 0) {
        m_tickCounter = 0;
        n = p + kProgressStep;
      } else {
        n = p;
      }
    }
    if (t < kProgressEnd && n > kProgressCap) n = kProgressCap;
  } else if (n > kProgressEnd) {
    n = kProgressEnd;
  }
  m_progressPos = n;
  if (m_progress) m_progress->SetPos(n);
  // A target at the end finishes the bar on this very tick, wherever it stands: it is hidden and
  // the timer stopped instead of running the rest of the way.
  if (m_progressPos == kProgressEnd || t == kProgressEnd) {
    if (m_progress) m_progress->Show(FALSE);
    if (IsWindow()) KillTimer(kProgressTimer);
  }
}

LRESULT CWeaveUIPageZorbOptimize::OnScanStopped(WPARAM cancelled) {
  // A cancelled scan never brings the target to the end, so the timer and bar have to be stopped
  // here. After a normal finish ProgressTick does that itself.
  if (cancelled) {
    if (IsWindow()) KillTimer(kProgressTimer);
    if (m_progress) m_progress->Show(FALSE);
  } else {
    ReportOneClickEvent();
  }
  const int c = RemainingCount();
  if (c == 0)
    ShowNoProblemButtons();
  else
    ShowProblemButtons();
  if (cancelled) {
    UpdateSummary(2);
    if (m_statusLine) ShowScanFeedbackLink();
    if (m_mainPanel) m_mainPanel->ShowProblemState();
  } else {
    UpdateSummary(1);
    if (c != 0 && m_statusLine) ShowRestoreHintLink();
    // The panel for an empty result follows only a scan that ran to its end; a cancelled scan with
    // nothing found keeps this page with its rescan button.
    if (c == 0 && m_mainPanel) m_mainPanel->ShowNoResultPanel();
  }
  // Leaves the busy state last, once buttons and summary are settled, and hands over the ignored
  // count, the remaining count and the tick state for the header. Without a session the ignored
  // count is 0.
  if (m_mainPanel) m_mainPanel->LeaveBusyState(m_session ? CountIgnoredOptItems(m_session) : 0, c, GetCheckAllState());
  return 1;
}

// --- Button bars ---------------------------------------------------------------------------

namespace {

struct Look {
  bool shown, enabled;
};
// kIdle is hidden but enabled, so a button in that state carries no disabled flag when it is next
// made visible.
constexpr Look kOff = {false, false}, kOn = {true, true}, kIdle = {false, true};

void ApplyLook(IWeaveControl* control, Look look, bool redraw) {
  if (!control) return;
  const DWORD visible = kWeaveStyleVisible, disabled = kWeaveStyleDisabled;
  // ModifyStyle takes the flags to add first and those to remove second. Each call therefore sets
  // or clears one flag whatever it was before, and applying the same look twice is harmless.
  control->ModifyStyle(look.shown ? visible : 0, look.shown ? 0 : visible);
  control->ModifyStyle(look.enabled ? 0 : disabled, look.enabled ? disabled : 0);
  if (redraw) control->Redraw(TRUE);
}

}  // namespace

// Shows the cancel button that fits the activity: optimising 0 is a scan, any other value a run.
// The two cancel buttons swap places, so showing one has to hide the other.
void CWeaveUIPageZorbOptimize::ShowRunButtons(int optimising) {
  ApplyLook(m_optimizeButton, kOff, false);
  ApplyLook(m_carryOnButton, kOff, false);
  ApplyLook(m_rescanButton, kIdle, false);
  ApplyLook(m_rescanLink, kOff, false);
  if (!m_cancelScanButton || !m_cancelOptimizeButton) return;
  if (optimising) {
    ApplyLook(m_cancelScanButton, kOff, false);
    ApplyLook(m_cancelOptimizeButton, kOn, false);
  } else {
    ApplyLook(m_cancelScanButton, kOn, false);
    // DisarmCancelButton left an arrow cursor on this button if the last scan was cancelled, so
    // the hand is set again each time a scan starts.
    m_cancelScanButton->SetCursor(LoadCursorW(nullptr, IDC_HAND));
    ApplyLook(m_cancelOptimizeButton, kOff, false);
  }
}

void CWeaveUIPageZorbOptimize::ShowProblemButtons() {
  ApplyLook(m_optimizeButton, kOn, true);
  ApplyLook(m_carryOnButton, kOff, true);
  ApplyLook(m_rescanButton, kOff, true);
  ApplyLook(m_rescanLink, kOn, true);
  ApplyLook(m_cancelScanButton, kOff, true);
  ApplyLook(m_cancelOptimizeButton, kOff, true);
}

void CWeaveUIPageZorbOptimize::ShowNoProblemButtons() {
  ApplyLook(m_optimizeButton, kOff, true);
  ApplyLook(m_carryOnButton, kOff, true);
  ApplyLook(m_rescanButton, kOn, true);
  ApplyLook(m_rescanLink, kOff, true);
  ApplyLook(m_cancelScanButton, kOff, true);
  ApplyLook(m_cancelOptimizeButton, kOff, true);
}

void CWeaveUIPageZorbOptimize::ShowCarryOnButtons() {
  ApplyLook(m_optimizeButton, kOff, false);
  ApplyLook(m_carryOnButton, kOn, false);
  ApplyLook(m_rescanButton, kOff, false);
  ApplyLook(m_rescanLink, kOn, false);
  ApplyLook(m_cancelScanButton, kOff, false);
  ApplyLook(m_cancelOptimizeButton, kOff, false);
  WriteUsageTag(L"<ShowCarryOnButton=1>");
}

// --- Runs ------------------------------------------------------------------------------------

void CWeaveUIPageZorbOptimize::EnableListElement() {
  if (m_richList.m_listElement) m_richList.m_listElement->ModifyStyle(0, kWeaveStyleDisabled);
}

// Undoes the switch to the running buttons when the engine did not accept the run; without it the
// page would show a cancel button for a run whose end is never reported.
void CWeaveUIPageZorbOptimize::OnRunRefused() {
  if (RemainingCount() == 0)
    ShowNoProblemButtons();
  else
    ShowProblemButtons();
  EnableListElement();
}

// Starts a run at once if something is ticked, and otherwise opens the dialog that offers the
// unticked items. The running buttons are shown before StartOptimize, so a refusal has to go
// through OnRunRefused to bring the earlier bar back.
LRESULT CWeaveUIPageZorbOptimize::RunOrConfirm(bool carryOn) {
  std::vector<IOptItem*> direct;
  m_richList.GetCheckedItems(direct);
  if (!direct.empty()) {
    ShowRunButtons(1);
    if (m_session) {
      m_richList.ScrollToTopAndRefresh();
      if (m_session->StartOptimize(direct) != 1) OnRunRefused();
    }
  } else {
    // Opening the dialog by hand uses up the automatic offer, so OnOptimizeFinished does not bring
    // it up a second time after the run that follows.
    if (!carryOn && m_richList.m_confirmationOffered == 0) m_richList.m_confirmationOffered = 1;
    ConfirmAndOptimize();
  }
  if (carryOn)
    m_statCarryOn = 1;
  else
    m_statOptimize = 1;
  return 0;
}

LRESULT CWeaveUIPageZorbOptimize::OnOptimizeClicked() { return RunOrConfirm(false); }
LRESULT CWeaveUIPageZorbOptimize::OnCarryOnClicked() { return RunOrConfirm(true); }

INT_PTR CWeaveUIPageZorbOptimize::RunConfirmDialog(CDlgWeavesConfirm& dialog, HWND parent) {
  return dialog.DoModal(parent);
}

// Offers the unticked items in a modal dialog and starts a run with those chosen. With nothing
// left or nothing unticked no dialog appears, and the list element is simply enabled again, as it
// is after every path that does not start a run.
void CWeaveUIPageZorbOptimize::ConfirmAndOptimize() {
  bool started = false;
  m_confirmedRunStarted = FALSE;
  std::vector<IOptItem*> offered;
  if (RemainingCount() != 0) m_richList.GetUncheckedItems(offered);
  if (!offered.empty()) {
    CDlgWeavesConfirm dialog(m_hWnd);
    dialog.SetBigItemsMayBeIgnored(m_session && m_session->m_diskIgnore ? TRUE : FALSE);
    dialog.SetOfferedItems(offered);
    HWND parent = m_rootParent ? GetWeaveElementHostWindow(m_rootParent) : m_hostWindow;
    const INT_PTR result = RunConfirmDialog(dialog, parent);
    // Items ignored inside the dialog leave the list even if the user then closes it without
    // confirming, which is why this comes before the result is looked at.
    std::vector<IOptItem*> ignored = dialog.GetIgnoredItems();
    if (!ignored.empty()) m_richList.RefreshAfterIgnore(ignored);
    if (result == 1) {
      std::vector<IOptItem*> chosen = dialog.GetChosenItems();
      if (!chosen.empty()) {
        // The chosen items are ticked in the list first, so the rows agree with what the engine is
        // about to work on.
        m_richList.MarkItemsChecked(chosen);
        if (m_session) {
          m_richList.ScrollToTopAndRefresh();
          started = m_session->StartOptimize(chosen) == 1;
        }
        // The dialog's "msg_confirm_opt" is still on its way: it may show
        // the running bar only for a run that is going.
        m_confirmedRunStarted = started ? TRUE : FALSE;
        if (!started) OnRunRefused();
      }
    }
    WriteUsageTag(L"<ShowConfirmDlg=1>");
  }
  if (!started) EnableListElement();
}

void CWeaveUIPageZorbOptimize::ReportOptimizeCounts(int optimised, int remaining) {
  CString tag;
  tag.Format(L"<OptimizedCount=%d><RemainedCount=%d>", optimised, remaining);
  WriteUsageTag(tag);
}

void CWeaveUIPageZorbOptimize::RefreshAfterChange() {
  UpdateSummary(1);
  if (RemainingCount() == 0)
    ShowNoProblemButtons();
  else
    ShowProblemButtons();
  if (m_mainPanel)
    m_mainPanel->EnableHeaderButtons(m_session ? CountIgnoredOptItems(m_session) : 0, RemainingCount(),
                                     GetCheckAllState());
}

LRESULT CWeaveUIPageZorbOptimize::OnOptimizeFinished(WPARAM count, LPARAM stopped) {
  // The general refresh goes first because it sets the finished-scan text and the problem buttons,
  // which the lines below replace. After 3 optimised and 2 remaining, its text for 2 problems
  // gives way to the one naming both numbers, and its buttons to the carry-on bar.
  RefreshAfterChange();
  if (!m_summaryLabel) return 0;
  const int optimised = static_cast<int>(count);
  const int r = RemainingCount();
  SetSummaryText(ThemeTextWithInts(L"IDS_OPTIMIZED_REMAIN_DESC", {ThemeInt(optimised), ThemeInt(r)}));
  if (m_mainPanel) m_mainPanel->RefreshHeaderCounts();
  if (r > 0) {
    ShowCarryOnButtons();
    if (stopped == 0 && m_richList.m_confirmationOffered == 0) {
      // The dialog opens by itself once per list reset, after the first run.
      m_richList.m_confirmationOffered = 1;
      ReportOptimizeCounts(optimised, r);
      // Posted so that the dialog opens after this handler has returned. The message ends in
      // OnCarryOnClicked, so an automatic offer also sets the carry-on flag in the statistics.
      if (IsWindow() && GetPopWindowConfirmMsg()) PostMessageW(GetPopWindowConfirmMsg(), 0, 0);
    } else {
      ReportOptimizeCounts(optimised, r);
    }
  } else {
    ReportOneClickEvent();
    m_richList.FadeOutForResult();
    ReportOptimizeCounts(optimised, r);
  }
  return 1;
}

void CWeaveUIPageZorbOptimize::OnItemIgnored() {
  if (m_startPanel) static_cast<IStartPanelCallback*>(m_startPanel)->RefreshIgnoreList();
  RefreshAfterChange();
  // Acts only when the last remaining item was ignored. If something was optimised before, the
  // result panel sums it up; otherwise nothing was done and the panel for an empty result is
  // shown.
  const int r = RemainingCount(), o = OptimisedCount();
  if (r != 0) return;
  // ShowResultPanel tells the boot-time program itself; once is enough.
  if (o > 0) {
    ShowResultPanel();
    return;
  }
  NotifyBramletWindow();
  if (m_mainPanel) m_mainPanel->ShowNoResultPanel();
}

void CWeaveUIPageZorbOptimize::NotifyBramletWindow() {
  // Posting does not wait for the other program, and if its window does not exist nothing happens.
  if (HWND bramlet = FindWindowW(L"VantalBramletMainwndClass", nullptr)) ::PostMessageW(bramlet, kBramletNotice, 0, 0);
}

void CWeaveUIPageZorbOptimize::ShowResultPanel() {
  if (m_mainPanel) m_mainPanel->ShowCleanState();
  if (m_root) m_root->ModifyStyle(0, kWeaveStyleVisible);
  IWeaveApplication* application = m_hostUiObject;
  // The panel is created once and reused. A new one needs its fields and items set before Create
  // builds the layout; an existing one is given the current pointers, reset and refilled.
  if (!m_resultPanel) {
    CWeaveUIResultDlg* panel = new (std::nothrow) CWeaveUIResultDlg;
    if (!panel) return;
    m_resultPanel = panel;
    panel->m_survey = m_survey;
    panel->m_hostWindow = m_hostWindow;
    panel->m_owner = m_mainPanel;
    if (m_mainPanel) panel->SetSharedValuesCopy(m_mainPanel->GetSharedValues());
    panel->m_hostApplication = application;
    panel->m_session = m_session;
    panel->m_page = this;
    panel->SetOptimizedItems(m_optimisedItems);
    panel->m_startPanel = m_startPanel;
    if (m_rootParent) {
      RECT area = WeaveRectOf(m_rootParent);
      // Keeps the lowest 32 units of the parent free: a parent area ending at 600 gives a panel
      // ending at 568.
      area.bottom -= 32;
      panel->Create(m_rootParent, &area);
    }
  } else {
    CWeaveUIResultDlg* panel = m_resultPanel;
    panel->m_session = m_session;
    panel->m_owner = m_mainPanel;
    panel->m_hostApplication = application;
    panel->Reset();
    if (m_mainPanel) panel->SetSharedValuesCopy(m_mainPanel->GetSharedValues());
    panel->m_startPanel = m_startPanel;
    // The summaries come first because the total is counted from them, and the text, records and
    // tiles are refreshed after that. Moving this below those calls would show the figures of the
    // previous result.
    BuildItemGroupSummary(m_optimisedItems, panel->m_summaries);
    panel->m_optimizedTotal = GetSummaryItemCount(panel->m_summaries);
    panel->SetSummaryText();
    panel->BuildResultRecords();
    panel->FillResultTiles();
    if (panel->m_owner) panel->m_owner->HideCheckAll();
  }
  if (m_startPanel) m_startPanel->ShowSections(CWeaveUIResultDlg::kHeaderId, CWeaveUIResultDlg::kContentId);
  WriteUsageTag(L"<ShowResultDlg=1>");
  NotifyBramletWindow();
}

// --- Cancel and return ----------------------------------------------------------------------

namespace {

// Blocks a second click while the engine is still winding down. The hover state is cleared by hand
// so that the disabled button is not left drawn as hovered; ShowRunButtons enables it again for
// the next activity.
void DisarmCancelButton(IWeaveControl* button) {
  if (!button) return;
  button->ModifyState(0, kWeaveStateHover, FALSE);
  button->ModifyStyle(kWeaveStyleDisabled, 0);
  button->SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

}  // namespace

LRESULT CWeaveUIPageZorbOptimize::OnCancelScanClicked() {
  DisarmCancelButton(m_cancelScanButton);
  if (m_session) m_session->Cancel();
  // The list is stopped at once and does not wait for the engine's cancelled notice, so the page
  // reacts even while the worker is finishing a step. The test skips this if the list has already
  // stopped.
  if (!m_richList.IsScanStopped()) m_richList.StopScan();
  m_statCancelScan = 1;
  return 0;
}

LRESULT CWeaveUIPageZorbOptimize::OnCancelOptimizeClicked() {
  DisarmCancelButton(m_cancelOptimizeButton);
  // Unlike a cancelled scan, the run is not ended in the list here. That happens when OnStepEnd
  // receives OptCallbackOptimizeCancelled, because the step in progress may still complete.
  if (m_session) m_session->Cancel();
  EnableListElement();
  ShowOptimizeFeedbackLink();
  m_statCancelOptimize = 1;
  return 0;
}

LRESULT CWeaveUIPageZorbOptimize::OnRescanClicked() {
  m_statRescan = 1;
  ReturnToStart();
  return 0;
}

void CWeaveUIPageZorbOptimize::ResetToStart() {
  if (m_root) m_root->ModifyStyle(kWeaveStyleVisible, 0);
  m_statRescan = 1;
  ReturnToStart();
}

// Clears progress, status line and list, hides this page's root and hands over to the main panel.
// RestartScan comes last because it may lead to a new scan, which needs the list already empty;
// the list stays without a session until StartScan sets it.
void CWeaveUIPageZorbOptimize::ReturnToStart() {
  if (m_progress) ResetProgress();
  if (m_mainPanel) m_mainPanel->ShowCleanState();
  if (m_statusLine) ShowIdleStatusLine();
  m_richList.m_session = nullptr;
  m_richList.Reset();
  if (m_root) m_root->ModifyStyle(0, kWeaveStyleVisible);
  if (m_mainPanel) m_mainPanel->RestartScan();
}

LRESULT CWeaveUIPageZorbOptimize::OnRecoverDone() {
  // Clears the disabled flag that an earlier state may have left on these buttons, such as the one
  // DisarmCancelButton sets. Visibility is not touched here.
  for (IWeaveControl* control :
       {m_optimizeButton.p, m_cancelScanButton.p, m_carryOnButton.p, m_rescanButton.p, m_rescanLink.p})
    if (control) control->ModifyStyle(0, kWeaveStyleDisabled);
  ReturnToStart();
  return 0;
}

// --- Check all and statistics ---------------------------------------------------------------

void CWeaveUIPageZorbOptimize::CheckAll() {
  const SHORT one = 1;
  m_richList.SetSoftRowsChecked(&one, 0);
  WriteUsageTag(L"<ZorbSelectAll=1>");
  // Posted after the ticks are changed, so OnCheckedCountChanged counts the new state. UncheckAll
  // works the same way with the opposite value.
  if (IsWindow() && GetUpdateCheckedItemsCountSummaryMsg()) PostMessageW(GetUpdateCheckedItemsCountSummaryMsg(), 0, 0);
}

void CWeaveUIPageZorbOptimize::UncheckAll() {
  const SHORT zero = 0;
  m_richList.SetSoftRowsChecked(&zero, 0);
  WriteUsageTag(L"<ZorbSelectAll=0>");
  if (IsWindow() && GetUpdateCheckedItemsCountSummaryMsg()) PostMessageW(GetUpdateCheckedItemsCountSummaryMsg(), 0, 0);
}

// The first six values are flags, not counters: the handlers set them to 1, so three rescans still
// read as 1. The result panel's tags are added only if that panel was created, while the list's
// tags are appended in either case.
CString CWeaveUIPageZorbOptimize::GetStatistics() const {
  CString tags;
  tags.Format(L"<cancelscan=%d><opt=%d><rescan=%d><cancelopt=%d><carryon=%d><haveprob=%d>", m_statCancelScan,
              m_statOptimize, m_statRescan, m_statCancelOptimize, m_statCarryOn, m_statProblems);
  if (m_resultPanel) tags += m_resultPanel->GetUsageTags();
  tags += m_richList.GetUsageTags();
  return tags;
}
