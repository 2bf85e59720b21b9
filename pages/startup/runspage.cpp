/*
 * Shows one category of the startup collection as rows of a UI-engine list and keeps them in step
 * with it. Create builds the layout, then a hidden window, then the collection, because the worker
 * and the collection need that window's handle to send their notices. Those notices and the timers
 * arrive through the message map, while clicks arrive through OnWeaveMessage. m_category decides
 * which group is on screen, m_rows ties items to their rows, and the loops over groups here skip
 * what is in m_deleted. The destructor undoes all this in a fixed order.
 */
#include "pages/startup/runspage.h"

#include <stdio.h>
#include <wchar.h>

#include <algorithm>
#include <new>

#include "ui/weave/elements.h"

namespace {

// The position here is the index into m_colors, so a new name has to go at the end, with the array
// and the loop in Create enlarged to match.
const wchar_t* const kColorNames[7] = {L"histtem_name_enable",  L"histtem_name",          L"start_name_remanet",
                                       L"startup_normal_color", L"startup_disable_color", L"runitem_desc",
                                       L"startup_advopt_color"};
// Create loads name i into m_images[i], so this order is fixed by whatever picks an image by
// index.
const wchar_t* const kImageNames[9] = {
    L"IDI_BTN_DISABLE",      L"IDI_BTN_RESTORE",       L"IDI_SYSTEM_ITEM_ICON",         L"IDI_DEFAULT_RUN_ICON",
    L"IDI_NEWBORN_TODAY",    L"IDI_NEWBORN_YESTERDAY", L"IDI_NEWBORN_BEFORE_YESTERDAY", L"IDI_START_HEADER_UP",
    L"IDI_START_HEADER_DOWN"};

}  // namespace

// --- Construction and destruction -------------------------------------------

CRunsPage::CRunsPage() : m_category(kCategoryRuns), m_font(CreateStartListFont()) {}

CRunsPage::~CRunsPage() {
  // Nothing of the engine may call into the page from here on.
  UnadviseAllWeaveSinks(m_sinks);
  // The list holds a pointer to m_sort, a member of the page without a reference count of its own,
  // so it has to let go of it before the page's memory does.
  if (m_list) {
    CComPtr<IWeaveContainer> list = QueryWeave<IWeaveContainer>(m_list, IID_IWeaveContainer);
    if (list) list->SetSortCallback(nullptr);
  }
  // The worker's thread may be inside an item of the model: told to quit
  // first, it ends after that item. One still held by the service after the
  // wait keeps the model alive for good rather than work on a freed one.
  m_worker.Stop(0);
  // The window goes while the model still exists, so no queued notice or timer can reach a handler
  // once the model is gone.
  if (m_hWnd && IsWindow()) DestroyWindow();
  const bool workerEnded = m_worker.Stop(kWorkerStopMs);
  if (m_model) {
    // Uninit runs in either case; only the delete depends on the worker having ended within
    // kWorkerStopMs.
    m_model->Uninit();
    if (workerEnded) delete m_model;
    m_model = nullptr;
  }
  m_truncated.clear();
  if (m_font) DeleteObject(m_font);
  m_font = nullptr;
  m_rows.clear();
}

// --- IStartPage ---------------------------------------------------------------

BOOL CRunsPage::Create(IWeaveElement* parent, const RECT* rect, IWeaveElement** outRoot) {
  // Cleared first, so a caller that gets FALSE finds null and not a stale pointer.
  if (outRoot) *outRoot = nullptr;
  WeavePageParts parts;
  const BOOL built = BuildStartPageLayout(m_loader, parent, L"StartupPage.xml", parts);
  // The parts are taken over before the result is checked, so the page's smart pointers release
  // whatever a failed build had made.
  m_resources = parts.resources;
  m_builder = parts.builder;
  m_root = parts.root;
  if (!built) return FALSE;
  const CString theme = m_loader.GetThemeFolder();
  // One pointer serves all pages of the process, as it is static. This file is loaded on each
  // Create, whereas the shared list resources below are loaded only while their pointer is still
  // null.
  static IWeaveResource* shared = nullptr;
  LoadWeaveResources(&shared, CString(theme + L"\\VeloxOpt\\StartupPage.xml"));
  if (!*GetSharedListResources())
    LoadWeaveResources(GetSharedListResources(), CString(theme + L"\\VeloxOpt\\ResouceNew.xml"));

  m_root->GetParentElement(&m_hostElement);
  m_list = FindWeaveDescendant(m_root, kListId);
  if (!m_list) return FALSE;
  if (CComPtr<IWeaveScrollBar> bar = GetWeaveElementScrollBar(m_list)) bar->SetScrollStep(35);
  if (CComPtr<IWeaveContainer> list = QueryWeave<IWeaveContainer>(m_list, IID_IWeaveContainer))
    list->SetSortCallback(&m_sort);
  // The sink is recorded in m_sinks, from where the destructor takes it back.
  AdviseWeaveSink(this, m_sinks, m_list);

  m_rowTemplate = FindWeaveChildElement(m_root, kRowId, 0);
  if (!m_rowTemplate) return FALSE;
  ShowWeaveElement(m_rowTemplate, FALSE);

  for (int i = 0; i < 7; ++i) CreateWeaveThemeObject11(CLSID_WeaveColorTheme, kColorNames[i], &m_colors[i]);
  CComPtr<IWeaveThemeManager> themes;
  if (m_loader.application) m_loader.application->GetThemeManager(&themes);
  if (themes) {
    themes->CreateThemeObject(CLSID_WeaveBackgroundTheme, kWeaveThemeBackground, CComBSTR(L"start_list_hover"),
                              &m_hoverBackground);
    themes->CreateThemeObject(CLSID_WeaveBackgroundTheme, kWeaveThemeBackground, CComBSTR(L"default"),
                              &m_defaultBackground);
  }
  if (CComPtr<IWeaveThemeObject> hover = QueryWeave<IWeaveThemeObject>(m_hoverBackground, IID_IWeaveThemeObject))
    hover->SetColor(kHoverColor, 0);

  if (m_resources)
    for (int i = 0; i < 9; ++i) m_images[i] = GetWeaveResourceImage(&m_resources.p, kImageNames[i]);

  if (rect) m_root->SetRect(rect, TRUE);
  if (outRoot) {
    *outRoot = m_root;
    // The caller receives a reference of its own and has to release it; the page keeps the one in
    // m_root.
    m_root.p->AddRef();
  }
  BuildColumnHeader();

  RECT none = {0, 0, 0, 0};
  // The window has an empty rectangle and no WS_VISIBLE, as it exists only to receive messages and
  // timers. It must be there before m_hWnd is handed on below.
  CWindowImpl<CRunsPage, CWindow, CRunsPageTraits>::Create(nullptr, none, nullptr, WS_POPUP, WS_EX_TOOLWINDOW);

  m_worker.window = m_hWnd;
  m_worker.itemMessage = GetVeloxGroupItemOptedMsg();
  m_worker.batchBeginMessage = 0;
  m_worker.batchEndMessage = GetVeloxGroupOptEndMsg();

  m_iconLoader.reset(new (std::nothrow) FileIconLoader);
  m_model = new (std::nothrow) CStartupRuns;
  // If the allocation fails, Create still returns TRUE and the page stays empty. That is why the
  // other methods test m_model before using it.
  if (m_model) {
    m_model->Init();
    // The listener is added before the threads start, so that their first notices already have a
    // window to go to.
    m_model->AddListener(m_hWnd, GetVeloxStartLoadNotifyMsg(), GetVeloxUpdateBoottimeMsg());
    m_model->StartThreads();
  }
  return TRUE;
}

void CRunsPage::SetVisible(BOOL show) {
  if (m_root) ShowWeaveElement(m_root, show);
}

// Sorts with the page's Compare through m_sort, then moves the arrow to the header of
// m_sortColumn. A negative index means that the column has no arrow.
void CRunsPage::SortAndMarkList() {
  if (CComPtr<IWeaveContainer> list = QueryWeave<IWeaveContainer>(m_list, IID_IWeaveContainer))
    list->SortChildren(0, 1);
  if (m_header) {
    ClearSortArrows();
    const int index = GetSortColumnIndex(m_sortColumn);
    if (index >= 0) ShowSortArrow(index);
  }
}

void CRunsPage::ShowCategory(const wchar_t* category) {
  // Asking for the category already shown does nothing. As the constructor sets kCategoryRuns, a
  // first call with that name adds no rows; they come through OnStartLoadNotify.
  if (!category || m_category == category) return;
  if (m_tipPanel.m_hWnd && ::IsWindowVisible(m_tipPanel.m_hWnd)) m_tipPanel.ShowWindow(SW_HIDE);
  m_category = category;
  if (!m_list) return;
  // The timer and the pending items belong to the old category and go together, so none of its
  // rows turn up among the new ones.
  if (m_hWnd) KillTimer(kBatchTimer);
  m_pending.clear();
  m_shown.clear();
  // The sink records name the rows' buttons without a reference: they go
  // before the rows do.
  for (auto& entry : m_rows) {
    if (CComPtr<IWeaveElement> action = FindWeaveChildElement(entry.second, kActionButtonId, 1))
      UnadviseWeaveSink(m_sinks, action);
    if (CComPtr<IWeaveElement> menu = FindWeaveChildElement(entry.second, kMenuButtonId, 1))
      UnadviseWeaveSink(m_sinks, menu);
  }
  m_rows.clear();
  m_truncated.clear();
  m_list->RemoveAllChildren();
  // This call and the one after AddGroupRows swap their arguments, so the second reverts the
  // first. Between them the list takes its rows without settling after each, and a return added in
  // between would leave the flags changed.
  m_list->ModifyState(kListHoldFlags, 0, FALSE);
  if (IStartupGroup* group = m_model ? m_model->FindGroup(m_category) : nullptr) AddGroupRows(group);
  m_list->ModifyState(0, kListHoldFlags, FALSE);
  SortAndMarkList();
  m_list->Redraw(TRUE);
  if (!m_iconRequests.empty() && m_hWnd) SetTimer(kIconTimer, 100);
}

// Counts enabled items that haven't been deleted: five items with two disabled and one deleted
// give 2. A null or unknown category gives 0.
int CRunsPage::GetItemCount(const wchar_t* category) {
  IStartupGroup* group = m_model && category ? m_model->FindGroup(category) : nullptr;
  if (!group) return 0;
  int count = 0;
  for (int i = 0; i < group->GetCount(); ++i) {
    IStartupItem* item = group->GetItem(i);
    if (item && item->GetState() == kStartStateEnabled && !IsDeleted(item)) ++count;
  }
  return count;
}

void CRunsPage::Move(RECT rect) {
  if (!m_root) return;
  RECT now = WeaveRectOf(m_root);
  // An unchanged rectangle is not set again, which spares a new layout.
  if (!EqualRect(&now, &rect)) m_root->SetRect(&rect, TRUE);
}

// Folds the rows of disabled items to height 0, or unfolds them to kRowHeight, and corrects the
// content height by the sum. Hiding three open rows gives 3 * -56 = -168. A second call finds them
// at height 0 and gives 0, so repeating it does no harm to the total.
void CRunsPage::ShiftRows(int hideDisabled) {
  LONG delta = 0;
  for (auto& entry : m_rows) {
    IStartupItem* item = entry.first;
    IWeaveElement* row = entry.second;
    if (!row || item->GetState() != kStartStateDisabled || IsDeleted(item)) continue;
    RECT r = WeaveRectOf(row);
    const LONG height = r.bottom - r.top;
    if (hideDisabled) {
      if (height != 0) {
        r.bottom = r.top;
        delta -= kRowHeight;
      }
    } else {
      if (height == 0) delta += kRowHeight;
      r.bottom = r.top + kRowHeight;
    }
    // Rows are set without an update of their own; UpdateLayout below settles them together.
    row->SetRect(&r, FALSE);
  }
  if (!m_list) return;
  CComPtr<IWeaveContainer> list = QueryWeave<IWeaveContainer>(m_list, IID_IWeaveContainer);
  if (delta && list) list->OffsetContentHeight(delta);
  m_list->UpdateLayout();
  m_list->Redraw(TRUE);
}

// Covers every group and not just the one on screen. The state is reloaded before the row is
// refreshed, or the row would show the old one.
void CRunsPage::RefreshAllRows() {
  if (!m_model) return;
  for (int g = 0; g < m_model->GetGroupCount(); ++g) {
    IStartupGroup* group = m_model->GetGroup(g);
    if (!group) continue;
    for (int i = 0; i < group->GetCount(); ++i) {
      IStartupItem* item = group->GetItem(i);
      if (!item || IsDeleted(item)) continue;
      item->ReloadState();
      RefreshRow(item);
    }
  }
}

void CRunsPage::ResetView() {
  if (!m_list || GetWeaveChildCount(m_list) == 0) return;
  if (CComPtr<IWeaveContainer> list = QueryWeave<IWeaveContainer>(m_list, IID_IWeaveContainer)) list->SetScrollPos(0);
}

CString* CRunsPage::GetStatistics(CString* out) {
  if (!out) return out;
  out->Empty();
  if (m_model) {
    const uint32_t rules = m_model->GetRuleItemCount();
    // The disabled items are counted only when there are rule items at all.
    const uint32_t changed = rules ? m_model->GetDisabledRuleItemCount() : 0;
    wchar_t text[96] = {};
    // With 12 rule items and 3 disabled this gives <runscanrule=12><runoptrule=3>. _snwprintf
    // writes no terminator when it cuts a text off, so the limit of 95 leaves the last of the 96
    // zeroed characters as one.
    _snwprintf(text, 95, L"<runscanrule=%d><runoptrule=%d>", int(rules), int(changed));
    *out += text;
    *out += m_bankStatus.FormatStatTags();
  }
  // Reading the statistics also closes the tip window, even when there is no model.
  if (m_tipPanel.m_hWnd && ::IsWindow(m_tipPanel.m_hWnd)) m_tipPanel.DestroyWindow();
  return out;
}

// --- Sort callback and bank callbacks ------------------------------------------

HRESULT STDMETHODCALLTYPE CRunsPage::SortCallback::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // No AddRef is needed on success, since the object lives as long as the page and its count is a
  // constant.
  if (iid == IID_IUnknown || iid == weavesUI::IID_Iweave_sort) {
    *out = static_cast<weavesUI::Iweave_sort*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

void CRunsPage::DoBankAction() { m_bankStatus.OnActionClick(); }
void CRunsPage::StopTipTimer() {
  if (m_hWnd) KillTimer(kTipTimer);
}
void CRunsPage::StartTipTimer() {
  if (m_hWnd) SetTimer(kTipTimer, 500);
}
void CRunsPage::HideTip() {
  // The timer is stopped along with hiding the tip, so that it can't fire afterwards.
  if (m_hWnd) KillTimer(kTipTimer);
  if (m_tipPanel.m_hWnd) m_tipPanel.ShowWindow(SW_HIDE);
}

// --- Engine events and window messages ------------------------------------------

LONG STDMETHODCALLTYPE CRunsPage::OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) {
  if (message == WM_NOTIFY) {
    OnNotify(wParam, lParam);
    return 0;
  }
  // Only a notification code of 0 counts as a click; other codes in the high word are dropped.
  if (message != WM_COMMAND || HIWORD(wParam) != 0) return 0;
  const WORD id = LOWORD(wParam);
  CComPtr<IWeaveElement> e = QueryWeave<IWeaveElement>(element, IID_IWeaveElement);
  // Relies on the column ids running without a gap from 0x92F to 0x934. The action button, 0x92D,
  // and the menu button, 0x92E, lie just below and so fall through to their own branches.
  if (id >= kColumnName && id <= kColumnSetting) {
    OnColumnClick(e);
  } else if (id == kActionButtonId && e) {
    OnActionButton(e);
  } else if (id == kMenuButtonId && e) {
    OnMenuButton(e);
  }
  return 0;
}

LRESULT CRunsPage::OnStartLoadMessage(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_model) OnStartLoadNotify();
  return 0;
}
LRESULT CRunsPage::OnUpdateBoottimeMessage(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_model) OnUpdateBoottime();
  return 0;
}
LRESULT CRunsPage::OnItemOptedMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // wParam carries the item itself as a pointer.
  if (wParam) RefreshRow(reinterpret_cast<IStartupItem*>(wParam));
  return 0;
}
// Tab numbers are brought up to date once for the whole batch and not for each item.
LRESULT CRunsPage::OnOptEndMessage(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_tabNumbers) {
    m_tabNumbers->UpdateTabNumbers();
    m_tabNumbers->NotifyItemsChanged(this);
  }
  return 0;
}
LRESULT CRunsPage::OnDelayRestoreMessage(UINT, WPARAM, LPARAM, BOOL&) {
  RefreshAllRows();
  if (m_tabNumbers) {
    m_tabNumbers->UpdateTabNumbers();
    m_tabNumbers->NotifyItemsChanged(this);
  }
  return 0;
}
LRESULT CRunsPage::OnAlertCallHistMessage(UINT, WPARAM, LPARAM, BOOL&) {
  if (owner) owner->SelectHistoryTab();
  return 0;
}
LRESULT CRunsPage::OnBankNotifyMessage(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  return OnBankStatusNotify(wParam, lParam);
}
LRESULT CRunsPage::OnTimerMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
  OnTimer(wParam);
  return 0;
}

void CRunsPage::OnStartLoadNotify() {
  IStartupGroup* group = m_model ? m_model->FindGroup(m_category) : nullptr;
  // Without a group for the shown category the tab numbers below aren't updated either.
  if (!group || !m_list) return;
  m_list->ModifyState(kListHoldFlags, 0, FALSE);
  const ULONG before = GetWeaveChildCount(m_list);
  AddGroupRows(group);
  const ULONG after = GetWeaveChildCount(m_list);
  m_list->ModifyState(0, kListHoldFlags, FALSE);
  // The child count tells whether rows came in: 12 before and 15 after means sorting again, while
  // equal counts keep the order as it is.
  if (after != before) SortAndMarkList();
  m_list->Redraw(TRUE);
  if (!m_iconRequests.empty() && m_hWnd) SetTimer(kIconTimer, 100);
  if (m_tabNumbers) m_tabNumbers->UpdateTabNumbers();
}

void CRunsPage::OnUpdateBoottime() {
  if (!m_model) return;
  if (IStartupGroup* group = m_model->FindGroup(m_category)) {
    for (int i = 0; i < group->GetCount(); ++i) {
      IStartupItem* item = group->GetItem(i);
      if (!item || IsDeleted(item)) continue;
      // An item without a boot cost yet keeps its cell as it is, though its texts are still
      // renewed.
      if (item->GetBootCost()) UpdateBootCostCell(item);
      UpdateRowTexts(item);
      if (item->GetNewDayKey()) ShowNewItemBadge(item);
    }
  }
  for (int g = 0; g < m_model->GetGroupCount(); ++g) {
    IStartupGroup* group = m_model->GetGroup(g);
    if (!group) continue;
    for (int i = 0; i < group->GetCount(); ++i) {
      IStartupItem* item = group->GetItem(i);
      if (!item || IsDeleted(item) || !item->IsBankConfigItem()) continue;
      // One such item in any group is enough to start the strip, so the search ends at the first.
      m_bankStatus.Start(m_hWnd, GetVeloxBkoptNotifyMsg());
      return;
    }
  }
}

LRESULT CRunsPage::OnBankStatusNotify(WPARAM wParam, LPARAM lParam) {
  if (!m_model) return 0;
  if (lParam) {
    // The texts of the strip's current code, from the strip this page
    // holds: lParam only says the code has some.
    BankStatusTexts texts;
    if (!m_bankStatus.LoadStatusTexts(texts)) return 0;
    m_tipPanel.UpdateView(texts);
    // Runs over a copy, so a change to m_badgeItems while a badge is being shown can't upset the
    // loop.
    std::vector<IStartupItem*> badges(m_badgeItems.begin(), m_badgeItems.end());
    for (IStartupItem* item : badges)
      if (!IsDeleted(item)) ShowBankBadge(item);
    return 0;
  }
  // With lParam zero, wParam picks the work: 0 goes through the bank items of all groups, and any
  // other value only shows badges on those of the category on screen.
  if (wParam == 0) {
    for (int g = 0; g < m_model->GetGroupCount(); ++g) {
      IStartupGroup* group = m_model->GetGroup(g);
      for (int i = 0; group && i < group->GetCount(); ++i) {
        IStartupItem* item = group->GetItem(i);
        if (!item || IsDeleted(item)) continue;
        if (item->ReadAdviceClass() == kStartAdviceStart && item->IsBankConfigItem()) {
          item->MatchChangeBank();
          UpdateRowTexts(item);
        }
      }
    }
    return 0;
  }
  if (IStartupGroup* group = m_model->FindGroup(m_category)) {
    for (int i = 0; i < group->GetCount(); ++i) {
      IStartupItem* item = group->GetItem(i);
      if (item && !IsDeleted(item) && item->IsBankConfigItem()) ShowBankBadge(item);
    }
  }
  return 0;
}
