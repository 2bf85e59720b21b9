/*
 * Shows the start-up plug-ins as family sections and rows in a UI-engine list and carries out what
 * the user does with a row. Create builds the layout first, then a hidden window, then the plug-in
 * collection, which is given that window as the target of its notices. A notice runs
 * OnPluginsChanged, which fills the list and starts the icon timer. Clicks come in through the
 * sinks in OnWeaveMessage, lead from the button to its parent row and to the item pointer stored
 * there, and end in ApplyStartState followed by an update of the row.
 */
#include "pages/startup/explorerpage.h"

#include <new>

#include "engine/itemrefresh.h"
#include "ui/weave/elements.h"

CExplorerPage::CExplorerPage() : m_hMeasureFont(CreateStartListFont()) {}

CExplorerPage::~CExplorerPage() {
  UnadviseAllWeaveSinks(m_sinks);
  // The window goes before the collection, so that no timer tick or plug-in notice can run a
  // handler while the collection is being deleted.
  if (m_hWnd && IsWindow()) DestroyWindow();
  if (m_pExplorerRuns) {
    m_pExplorerRuns->Reserved();
    delete m_pExplorerRuns;
    m_pExplorerRuns = nullptr;
  }
  m_cutTexts.clear();
  m_pendingIcons.clear();
  m_rowsByItem.clear();
  m_sectionsByGroup.clear();
  if (m_hMeasureFont) DeleteObject(m_hMeasureFont);
}

BOOL CExplorerPage::Create(IWeaveElement* parent, const RECT* rect, IWeaveElement** outRoot) {
  // Cleared first, so the caller holds null after each of the early FALSE returns below.
  if (outRoot) *outRoot = nullptr;
  WeavePageParts parts;
  const BOOL built = BuildStartPageLayout(m_loader, parent, L"ExplorerPage.xml", parts);
  m_spResources = parts.resources;
  m_spBuilder = parts.builder;
  m_spRoot = parts.root;
  if (!built) return FALSE;
  LoadWeaveResources(GetSharedListResources(), CString(m_loader.GetThemeFolder() + L"\\VeloxOpt\\ExplorerPage.xml"));

  CComPtr<IWeaveElement> rootParent;
  if (FAILED(m_spRoot->GetParentElement(&rootParent)) || !rootParent) return FALSE;
  m_spList = FindWeaveChildElement(m_spRoot, kListId, 0);
  if (!m_spList) return FALSE;
  AdviseWeaveSink(this, m_sinks, m_spList);
  m_spGroupTemplate = FindWeaveChildElement(m_spRoot, kGroupTemplateId, 0);
  m_spRowTemplate = FindWeaveChildElement(m_spRoot, kRowTemplateId, 0);
  if (!m_spGroupTemplate || !m_spRowTemplate) return FALSE;
  // Both templates stay hidden and serve only as originals to clone; AddGroupSection and AddRow
  // make their copies visible again.
  ShowWeaveElement(m_spGroupTemplate, FALSE);
  ShowWeaveElement(m_spRowTemplate, FALSE);

  if (rect) {
    RECT copy = *rect;
    m_spRoot->SetRect(&copy, TRUE);
  }
  if (outRoot) {
    *outRoot = m_spRoot;
    // The assignment above copies a bare pointer, so the caller's own reference has to be added by
    // hand.
    m_spRoot.p->AddRef();
  }

  CreateWeaveThemeObject11(CLSID_WeaveColorTheme, L"histtem_name_enable", &m_spNameEnabledColor);
  CreateWeaveThemeObject11(CLSID_WeaveColorTheme, L"histtem_name", &m_spNameColor);
  CreateWeaveThemeObject11(CLSID_WeaveColorTheme, L"startup_normal_color", &m_spStateEnabledColor);
  CreateWeaveThemeObject11(CLSID_WeaveColorTheme, L"startup_disable_color", &m_spStateDisabledColor);
  CComPtr<IWeaveThemeManager> themes;
  IWeaveApplication* shared = GetSharedWeaveLoader().application;
  if (shared) shared->GetThemeManager(&themes);
  // Without a theme manager both backgrounds stay null, and the pointer handlers then leave the
  // rows unhighlighted.
  if (themes) {
    themes->CreateThemeObject(CLSID_WeaveBackgroundTheme, kWeaveThemeBackground, CComBSTR(L"start_list_hover"),
                              &m_spHoverBackground);
    themes->CreateThemeObject(CLSID_WeaveBackgroundTheme, kWeaveThemeBackground, CComBSTR(L"default"),
                              &m_spDefaultBackground);
  }
  if (CComPtr<IWeaveThemeObject> hover = QueryWeave<IWeaveThemeObject>(m_spHoverBackground, IID_IWeaveThemeObject))
    hover->SetColor(kHoverColor, 0);

  if (m_spResources) {
    m_hDisableImage = GetWeaveResourceImage(&m_spResources.p, L"IDI_BTN_DISABLE");
    m_hRestoreImage = GetWeaveResourceImage(&m_spResources.p, L"IDI_BTN_RESTORE");
    m_hDefaultIcon = GetWeaveResourceImage(&m_spResources.p, L"IDI_EXPLORER_PLUGIN_DEFAULT_ICON");
  }

  RECT none = {0, 0, 0, 0};
  // The base class name is needed because the page's own Create hides the inherited one. The
  // window has no size and is never shown; it must exist before SetListener below is given its
  // handle.
  CWindowImpl<CExplorerPage, CWindow, CExplorerPageTraits>::Create(nullptr, none, nullptr, WS_POPUP, WS_EX_TOOLWINDOW);

  if (m_pStartupRuns) {
    m_pExplorerRuns = new (std::nothrow) CExplorerRuns;
    if (m_pExplorerRuns) {
      // The page is registered as listener before the source is attached, and the collection's own
      // notify target is then added to the source's listeners. Notices thus travel from the source
      // to the collection and from there to this page.
      m_pExplorerRuns->SetListener(m_hWnd, GetVeloxExplorerPageListenMsg());
      m_pExplorerRuns->SetSource(m_pStartupRuns);
      HWND target = nullptr;
      UINT message = 0;
      m_pExplorerRuns->GetNotifyTarget(&target, &message);
      m_pStartupRuns->AddListener(target, message, 0);
      // Sent rather than posted, so the target has handled this first message before Create
      // returns.
      if (target && message) ::SendMessageW(target, message, 0, 0);
    }
  }
  return TRUE;
}

void CExplorerPage::SetVisible(BOOL show) {
  if (m_spRoot) ShowWeaveElement(m_spRoot, show);
}

// Counts enabled plug-ins over all groups and ignores the category. With 5 items of which 3 are
// enabled the result is 3; before the collection exists it is 0.
int CExplorerPage::GetItemCount(const wchar_t*) {
  if (!m_pExplorerRuns) return 0;
  int count = 0;
  for (int g = 0; g < m_pExplorerRuns->GetGroupCount(); ++g) {
    IExplorerGroup* group = m_pExplorerRuns->GetGroup(g);
    for (int i = 0; group && i < group->GetCount(); ++i) {
      IStartupItem* item = group->GetItem(i);
      if (item && item->GetState() == kStartStateEnabled) ++count;
    }
  }
  return count;
}

void CExplorerPage::Move(RECT rect) {
  if (m_spRoot) m_spRoot->SetRect(&rect, TRUE);
}

void CExplorerPage::ResetView() {
  if (!m_spList || GetWeaveChildCount(m_spList) == 0) return;
  if (CComPtr<IWeaveContainer> list = QueryWeave<IWeaveContainer>(m_spList, IID_IWeaveContainer)) list->SetScrollPos(0);
}

CString* CExplorerPage::GetStatistics(CString* out) {
  if (out) out->Empty();
  return out;
}

LONG STDMETHODCALLTYPE CExplorerPage::OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) {
  // Notices and button clicks share this entry point. The low word of wParam holds the id of the
  // clicked button, and the element itself is needed to tell which row or section it belongs to.
  if (message == WM_NOTIFY) {
    OnNotify(wParam, lParam);
    return 0;
  }
  if (!IsWeaveButtonClick(message, wParam) || !element) return 0;
  CComPtr<IWeaveElement> e = QueryWeave<IWeaveElement>(element, IID_IWeaveElement);
  if (!e) return 0;
  switch (LOWORD(wParam)) {
    case kExpandButtonId:
      OnSectionButton(e, true);
      break;
    case kCollapseButtonId:
      OnSectionButton(e, false);
      break;
    case kActionButtonId:
      OnActionButton(e);
      break;
    case kMenuButtonId:
      OnMenuButton(e);
      break;
    default:
      break;
  }
  return 0;
}

LRESULT CExplorerPage::OnPluginsChanged() {
  if (!m_pExplorerRuns) return 0;
  ++m_pluginNotices;
  // May run any number of times: groups and items already in the list are refreshed, and only new
  // ones are added. Layout and redraw follow once, after the last group.
  for (int g = 0; g < m_pExplorerRuns->GetGroupCount(); ++g)
    if (IExplorerGroup* group = m_pExplorerRuns->GetGroup(g)) AddOrUpdateGroup(group);
  if (m_spList) {
    m_spList->UpdateLayout();
    m_spList->Redraw(TRUE);
  }
  // Setting a timer id that is already running restarts it, so repeated notices do not pile up
  // timers. OnTimer stops it when nothing is left to load.
  if (!m_pendingIcons.empty() && m_hWnd) SetTimer(kIconTimer, 100);
  if (m_pTabNumbers) m_pTabNumbers->UpdateTabNumbers();
  return 0;
}

// --- Row actions ----------------------------------------------------------------

namespace {

// Valid for rows only. A section keeps a group pointer in the same user data, and the cast here
// cannot tell the two apart.
IStartupItem* PluginOf(IWeaveElement* row) {
  DWORD_PTR data = 0;
  if (!row || FAILED(row->GetUserData(&data))) return nullptr;
  return reinterpret_cast<IStartupItem*>(data);
}

// Relies on the button being a direct child of its row.
IStartupItem* PluginOfButton(IWeaveElement* button) {
  CComPtr<IWeaveElement> row;
  if (!button || FAILED(button->GetParentElement(&row))) return nullptr;
  return PluginOf(row);
}

}  // namespace

void CExplorerPage::OnActionButton(IWeaveElement* button) {
  IStartupItem* item = PluginOfButton(button);
  if (!item) return;
  // ApplyStartState redraws the rows of related entries but not the one it was called for, so each
  // caller updates that row itself.
  ApplyStartState(item, MapStartStateToToggle(item));
  UpdateRowState(item);
}

void CExplorerPage::OnMenuButton(IWeaveElement* button) {
  IStartupItem* item = PluginOfButton(button);
  if (item) HandleMenuCommand(item, item->ShowContextMenu(m_hWnd));
}

void CExplorerPage::OnRowRightClick(IWeaveElement* row) {
  IStartupItem* item = PluginOf(row);
  if (item) HandleMenuCommand(item, item->ShowContextMenu(m_hWnd));
}

void CExplorerPage::OnRowDoubleClick(IWeaveElement* row) {
  if (IStartupItem* item = PluginOf(row)) item->OpenFolder();
}

void CExplorerPage::HandleMenuCommand(IStartupItem* item, UINT command) {
  if (!item) return;
  switch (command) {
    case kStartupMenuOpenFolder:
      item->OpenFolder();
      break;
    case kStartupMenuToggle:
      ApplyStartState(item, MapStartStateToToggle(item));
      UpdateRowState(item);
      break;
    case kStartupMenuUndelay:
      // Labelled "禁止启动" on an enabled plug-in and "恢复启动" otherwise:
      // it does what it says.
      ApplyStartState(item, item->GetState() == kStartStateEnabled ? kStartStateDisabled : kStartStateEnabled);
      UpdateRowState(item);
      break;
    default:
      break;
  }
}

void CExplorerPage::ApplyStartState(IStartupItem* item, int32_t newState) {
  if (!item) return;
  item->SetStartState(newState);
  // A change the service refused: the row shows what the entry really has,
  // and the entries that belong with it stay as they are.
  const bool changed = item->GetState() == newState;
  if (!changed) item->ReloadState();
  if (changed && m_pStartupRuns) {
    // Related entries need not have a row on this page; UpdateRowState copes with a missing one.
    for (IStartupItem* related : m_pStartupRuns->CollectRelated(item)) {
      if (!related) continue;
      related->SetStartState(newState);
      UpdateRowState(related);
    }
  }
  if (m_pTabNumbers) {
    m_pTabNumbers->UpdateTabNumbers();
    m_pTabNumbers->NotifyItemsChanged(this);
  }
}
