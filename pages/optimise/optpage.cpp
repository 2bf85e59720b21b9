#include "pages/optimise/optpage.h"

#include <memory>

#include "engine/engsession.h"
#include "engine/themeformat.h"
#include "iface/engine/startopt.h"
#include "iface/engine/optitem.h"
#include "module/config/openurl.h"
#include "module/config/skinconfig.h"
#include "module/config/usagestat.h"
#include "module/suite/kernel.h"
#include "module/system/regmsg.h"
#include "pages/optimise/resultpanel.h"
#include "pages/optimise/resulttiles.h"
#include "pages/optimise/startpanel.h"
#include "ui/weave/customdraw.h"
#include "ui/weave/elements.h"
#include "ui/weave/rowresources.h"

namespace {}  // namespace

CWeaveUIPageZorbOptimize::CWeaveUIPageZorbOptimize() = default;

CWeaveUIPageZorbOptimize::~CWeaveUIPageZorbOptimize() {
  // The sinks and the notice targets point at this object: withdraw them
  // before anything they could reach goes away.
  UnadviseAllWeaveSinks(m_sinks);
  if (m_noticesRegistered && m_session && m_session->Marshaller())
    for (int type = 1; type <= 5; ++type)
      m_session->Marshaller()->UnregisterTarget(static_cast<OptCallbackType>(type), this);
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

IWeaveElement* CWeaveUIPageZorbOptimize::GetListAreaElement() {
  if (!m_listArea) return nullptr;
  m_listArea.p->AddRef();
  return m_listArea;
}

// --- Creation ----------------------------------------------------------------------------

LRESULT CWeaveUIPageZorbOptimize::OnCreate() {
  m_layoutBuilt = CreateLayout();
  if (m_layoutBuilt) m_elementsReady = InitElements();
  if (m_layoutBuilt && m_elementsReady && m_hostObject) {
    CComPtr<IUnknown> root;
    m_hostObject->GetRoot(&root);
    if (CComPtr<IWeaveElement> e = QueryWeave<IWeaveElement>(root, IID_IWeaveElement)) e->Redraw(TRUE);
  }
  return 1;
}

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
  if (loader.application && SUCCEEDED(loader.application->GetResourceRegistry(&registry)) && registry)
    registry->RegisterResource(DWORD_PTR(m_hWnd), resources);
  m_pageResources = resources;
  return TRUE;
}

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
  m_progressPlaceholder->ModifyStyle(0, kWeaveStyleVisible);
  RECT place = {};
  m_progressPlaceholder->GetRect(&place);
  place.left += 1;
  place.right += 2;
  m_progress = CreateProgressControl(m_headerArea, place);
  if (m_progress) {
    m_progress->m_minimum = 0;
    m_progress->m_maximum = 900;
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
  m_richList.Create(m_listHost, m_hWnd);
  return TRUE;
}

// --- Messages ------------------------------------------------------------------------------

BOOL CWeaveUIPageZorbOptimize::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                                    DWORD) {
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
    ShowRunButtons(1);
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

LRESULT CWeaveUIPageZorbOptimize::IsCategoryExcluded(WPARAM category) {
  if (!category || !m_session) return 0;
  return m_session->IsExcluded(reinterpret_cast<IOptCategory*>(category)) ? 1 : 0;
}

LONG STDMETHODCALLTYPE CWeaveUIPageZorbOptimize::OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch*) {
  if (message != WM_COMMAND) return 0;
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
  if (args.size() == 0) return format;
  return CString(FormatThemeText(format, args).c_str());
}

struct SkinRgb {
  BYTE r = 255, g = 255, b = 255;
};

SkinRgb CurrentSkinRgb() {
  SkinRgb c;
  GetWeaveSkinColor(&c.r, &c.g, &c.b);
  return c;
}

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

void CWeaveUIPageZorbOptimize::UpdateSummary(int mode) {
  if (!m_summaryLabel) return;
  const int r = RemainingCount();
  if (r > 0) {
    m_statProblems = 1;
    if (m_mainPanel) m_mainPanel->ShowProblemState();
  }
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
  if (current.IsEmpty()) return;
  CString text;
  text.Format(L"正在优化：%s", static_cast<const wchar_t*>(current));
  SetStatusText(text);
  m_statusKind = 0;
}

void CWeaveUIPageZorbOptimize::ShowIdleStatusLine() {
  SetStatusText(L"全面提升电脑开机速度、系统速度、上网速度、硬盘速度");
  m_statusKind = 0;
  if (m_statusLine) UnadviseWeaveSink(m_sinks, m_statusLine);
}

void CWeaveUIPageZorbOptimize::ShowLinkLine(const wchar_t* first, const wchar_t* link, const wchar_t* last, int kind) {
  if (!m_statusLine) return;
  bool advised = false;
  for (const WeaveSinkRecord& record : m_sinks.records)
    if (record.source == static_cast<IUnknown*>(m_statusLine.p)) advised = true;
  if (!advised) AdviseWeaveSink(this, m_sinks, m_statusLine);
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
