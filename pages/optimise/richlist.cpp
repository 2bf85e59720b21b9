/*
 * Turns the events of a scan and of an optimisation run into rows: category titles, icon lines
 * under them, cells in the lines and one detail row under a line. Events wait in m_scanQueue or
 * m_optimiseQueue; ScanStep and OptimiseStep take them from the front, and the end of a fade, an
 * animation or a timer wait moves the queue on. m_elementMap and m_modelMap lead from an element
 * or an engine object to its row, while the item sets record what is known, checked, hidden and
 * optimised. Create comes first, a category is queued before its soft items, and OnScanFinished or
 * StopScan ends the scan. Reset frees the rows and clears maps and sets together.
 */
#include "pages/optimise/richlist.h"

#include "engine/engsession.h"
#include "module/suite/iconloader.h"
#include "module/system/regmsg.h"
#include "pages/optimise/detailrow.h"
#include "pages/optimise/diskcell.h"
#include "pages/optimise/iconcell.h"
#include "pages/optimise/iconrow.h"
#include "pages/optimise/ignorenotice.h"
#include "pages/optimise/titlerow.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"
#include "ui/weave/rowresources.h"

namespace {

// The module is looked up by this function's own address, so the string comes from the binary that
// holds this code even when another program loads it. The reference count is left unchanged, so
// nothing has to be freed.
CString ModuleString(UINT id) {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ModuleString), &module);
  const wchar_t* text = nullptr;
  // A buffer length of zero makes LoadStringW return a pointer into the resource itself. That text
  // has no terminator, so the string is built from its length.
  int n = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
  return n > 0 && text ? CString(text, n) : CString();
}

CComPtr<IWeaveElement> ChildAtIndex(IWeaveElement* parent, ULONG index) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = LONG(index);
  CComPtr<IWeaveElement> c;
  if (parent) parent->GetChildAt(v, &c);
  return c;
}

}  // namespace

CRichListVelox::CRichListVelox() {
  InitializeCriticalSection(&m_queueLock);
  // Both events are manual-reset and start unsignalled: a poll does not consume them, and whoever
  // acts on one must reset it.
  m_detailsEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_titleEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // A message-only window, needed for the timers and for posted messages.
  CWindowImpl<CRichListVelox, CWindow, RichListTimerTraits>::CreateMessageOnly();
}

// Reset runs first, while what the rows borrow still exists. The window goes before the events,
// because its timer handler polls one of them, and the lock goes last, because Reset enters it.
CRichListVelox::~CRichListVelox() {
  Reset();
  if (IsWindow()) DestroyWindow();
  if (m_detailsEvent) CloseHandle(m_detailsEvent);
  if (m_titleEvent) CloseHandle(m_titleEvent);
  m_fader.reset();
  m_highlightIn.reset();
  m_highlightOut.reset();
  m_resultFade.reset();
  if (m_animation) m_animation->Destroy();
  m_animation.reset();
  UnadviseAllWeaveSinks(m_sinks);
  m_iconLoader.reset();
  m_listElement.Release();
  DeleteCriticalSection(&m_queueLock);
}

BOOL CRichListVelox::LoadRowResources() {
  IWeaveResource** slot = GetSharedListResources();
  if (!slot) return FALSE;
  CString path = GetSharedWeaveLoader().GetThemeFolder() + L"\\VeloxOpt\\ResouceNew.xml";
  return SUCCEEDED(LoadWeaveResources(slot, path)) ? TRUE : FALSE;
}

BOOL CRichListVelox::Create(IWeaveElement* listElement, HWND ownerWindow) {
  if (!listElement || !ownerWindow) return FALSE;
  m_listElement = AsWeaveElement(listElement);
  // If the row resources do not load, the list stays without a sink and Create returns FALSE.
  // m_sinkAdvised also decides later whether lines and details are animated.
  if (m_listElement && LoadRowResources()) {
    m_sinkAdvised = TRUE;
    AdviseWeaveSink(this, m_sinks, m_listElement);
    m_created = TRUE;
    m_listElement->ModifyStyleEx(0, 1);
    // The first argument adds a style, the second removes one: the list starts disabled, and the
    // end of a scan or run enables it.
    m_listElement->ModifyStyle(kWeaveStyleDisabled, 0);
  }
  if (!m_fader) {
    m_fader.reset(new CGraduallyShow);
    m_fader->m_callback = this;
  }
  if (!m_animation) {
    m_animation.reset(new CVeloxAnimateControl);
    m_animation->SetOwner(this);
    m_animation->Init();
  }
  if (!m_highlightIn) m_highlightIn.reset(new CWeaveAnimateGraduallyShow);
  if (!m_highlightOut) m_highlightOut.reset(new CWeaveAnimateGraduallyHide);
  if (!m_resultFade) {
    m_resultFade.reset(new CWeaveAnimateGraduallyHide);
    m_resultFade->SetCallback(this);
  }
  m_ownerWindow = ownerWindow;
  m_arrowImage = GetListImageCache().GetImage(kPngArrow);
  return m_created;
}

// Undoes FadeOutForResult, which fades the list's parent and not the list itself.
void CRichListVelox::RestoreOpacity() {
  if (!m_listElement) return;
  CComPtr<IWeaveElement> parent;
  m_listElement->GetParentElement(&parent);
  if (!parent) return;
  parent->SetAlpha(255);
  parent->UpdateLayout();
  parent->Redraw(TRUE);
}

// Brings the list back to its state before a scan. Timers, fades and animations are stopped first,
// then the queues are emptied, and only then are rows deleted, so that nothing still running
// reaches a freed row.
void CRichListVelox::Reset() {
  if (m_detailsEvent) ResetEvent(m_detailsEvent);
  if (m_titleEvent) ResetEvent(m_titleEvent);
  if (IsWindow())
    for (UINT_PTR id : {kCollapseWaitTimer, kTitleWaitTimer, kWatchdogTimer}) KillTimer(id);
  if (m_listElement) m_listElement->ModifyStyle(kWeaveStyleDisabled, 0);
  m_ruleIgnore = 0;
  m_confirmationOffered = 0;
  m_progress.Restart();
  m_scanPaused = FALSE;
  if (m_fader) m_fader->Finish();
  for (IWeavesAnimateInterface* fade : {static_cast<IWeavesAnimateInterface*>(m_highlightIn.get()),
                                        static_cast<IWeavesAnimateInterface*>(m_highlightOut.get()),
                                        static_cast<IWeavesAnimateInterface*>(m_resultFade.get())})
    if (fade) fade->Clear();
  if (!m_animation) {
    m_animation.reset(new CVeloxAnimateControl);
    m_animation->SetOwner(this);
    m_animation->Init();
  } else {
    m_animation->StopAll();
    m_animation->Init();
  }
  EnterCriticalSection(&m_queueLock);
  m_optimiseQueue.clear();
  m_scanQueue.clear();
  LeaveCriticalSection(&m_queueLock);
  m_waitingTitles.clear();
  m_lastOptimiseCategory = nullptr;
  m_lastOptimiseSoftItem = nullptr;
  m_optimiseEnded = false;
  m_watchdogEnded = false;
  m_scanEndReported = false;
  m_optimisingTitle = nullptr;
  m_fadedRow = nullptr;
  // The elements leave the tree before the row objects that serve them are deleted.
  if (m_listElement) m_listElement->RemoveAllChildren();
  m_remaining = 0;
  m_currentIconRow = nullptr;
  m_scanningTitle = nullptr;
  m_lastChildRow = nullptr;
  delete m_openDetailRow;
  m_openDetailRow = nullptr;
  m_detailsElement.Release();
  m_state = kStateIdle;
  for (CRichListItemBase* row : m_retiredDetailRows) delete row;
  m_retiredDetailRows.clear();
  for (CListOptTitleItem* row : m_titleRows)
    if (row && row->m_kind == kRowTitle) delete row;
  m_titleRows.clear();
  // Placeholders are held by no map; they go with the rows they stood beside.
  for (CListOptTitleItem* row : m_placeholders) delete row;
  m_placeholders.clear();
  // Rows taken out during a scan or run are parked in m_removedRows instead of being deleted, so
  // that pointers to them hold until this point.
  for (CRichListItemBase* row : m_removedRows) delete row;
  m_removedRows.clear();
  // Both maps hold bare pointers to the rows just deleted, so no lookup may run between the
  // deletes and these lines.
  m_elementMap.clear();
  m_modelMap.clear();
  m_allItems.clear();
  m_checkedItems.clear();
  m_hiddenItems.clear();
  m_optimisedItems.clear();
}

// The key is the pointer AsWeaveElement yields, here as in RecordElement. Looking up another
// interface pointer of the same element directly could miss.
CRichListItemBase* CRichListVelox::RowOf(IUnknown* element) const {
  CComPtr<IWeaveElement> key = AsWeaveElement(element);
  auto it = key ? m_elementMap.find(key.p) : m_elementMap.end();
  return it == m_elementMap.end() ? nullptr : it->second;
}

void CRichListVelox::RecordElement(IWeaveElement* element, CRichListItemBase* row) {
  CComPtr<IWeaveElement> key = AsWeaveElement(element);
  if (key && row) m_elementMap[key.p] = row;
}

// --- Row building --------------------------------------------------------------

CListOptTitleItem* CRichListVelox::NewTitleRow() {
  // The row returned may lack an element. Both callers test for that and delete it before anything
  // is built on it.
  CComPtr<IWeaveElement> templ = GetTitleRowTemplate();
  if (!templ) return nullptr;
  CListOptTitleItem* row = new (std::nothrow) CListOptTitleItem(templ, m_noBootTime, m_listElement);
  if (!row) return nullptr;
  row->m_listCallback = this;
  row->m_collapseCallback = this;
  return row;
}

void CRichListVelox::InsertTitleElement(IWeaveElement* element, bool appendOnRefusal) {
  if (!m_listElement || !element) return;
  element->ModifyStyle(kWeaveStyleVisible, 0);
  // New titles go to the top: categories queued as A, B, C are shown as C, B, A. S_FALSE counts as
  // a refusal, and the element is then appended if the caller asked for that.
  HRESULT hr = m_listElement->InsertChild(0, element);
  if (hr == S_FALSE && appendOnRefusal) m_listElement->AppendChild(element);
}

CListOptTitleItem* CRichListVelox::AddCategoryRow(IOptCategory* category) {
  CListOptTitleItem* row = NewTitleRow();
  if (!row) return nullptr;
  if (!row->m_element) {
    delete row;
    return nullptr;
  }
  row->Build(category, category ? category->GetName() : nullptr, category ? category->GetDesc() : nullptr,
             category ? category->GetYellowImage() : 0, category ? category->GetGreenImage() : 0,
             category ? category->GetNoCheckImage() : 0);
  row->m_notifyWindow = m_ownerWindow;
  // The owner window is asked synchronously whether this category is left unchecked; without an
  // owner the row starts as waiting.
  const bool noCheck = m_ownerWindow && ::SendMessageW(m_ownerWindow, GetZorbIsCatNocheckMsg(),
                                                       reinterpret_cast<WPARAM>(category), 0) != 0;
  row->SetState(noCheck ? CListOptTitleItem::kStateNoCheck : CListOptTitleItem::kStateWaiting);
  row->m_kind = kRowTitle;
  CRichListItemBase::Attach(row->m_element, row);
  InsertTitleElement(row->m_element, true);
  // Without a current line, the first cell of the new category opens its own line and does not
  // join the previous category's last one.
  m_currentIconRow = nullptr;
  m_lastChildRow = nullptr;
  RecordElement(row->m_element, row);
  // Engine notices name the category, and FindRowByModel finds this row by it; OnCategoryScanBegin
  // drops a notice whose row is not here yet.
  m_modelMap[category] = row;
  m_titleRows.push_back(row);
  row->m_element->UpdateLayout();
  if (m_listElement) m_listElement->UpdateLayout();
  return row;
}

// Adds a line under m_scanningTitle and returns null when there is no such title. The line becomes
// the current one if none is set, and AddSoftItemRow then fills it.
CListOptIconItem* CRichListVelox::AddIconRow(int big) {
  CListOptIconItem* line = new (std::nothrow) CListOptIconItem(GetIconRowTemplates(big).first);
  if (!line) return nullptr;
  if (!line->m_element) {
    delete line;
    return nullptr;
  }
  CListOptTitleItem* title = m_scanningTitle;
  // The gap of 7 goes to lines after the first, so the first one sits directly under its title.
  if (title && !title->ChildRows().empty())
    if (CComPtr<IWeaveProperties> props = QueryPropertyInterface(line->m_element))
      props->SetIntProperty(kLineGapProperty, 7);
  line->m_kind = kRowIconLine;
  line->m_parent = title;
  line->m_notifyWindow = m_ownerWindow;
  bool inserted = false;
  if (title && title->m_element) {
    title->AddChildRow(line->m_element, line);
    CRichListItemBase::Attach(line->m_element, line);
    line->m_element->ModifyStyle(kWeaveStyleVisible, 0);
    bool animated = false;
    // A playing animation inserts the line itself and pauses the scan until OnAnimationDone or the
    // show-icon message lifts the pause. A stopped scan skips this and appends at once, as it must
    // not wait.
    if (m_sinkAdvised && m_state != kStateScanStopped && m_animation) {
      AnimateRequest request;
      request.element = line->m_element;
      request.list = title->m_element;
      request.itemKey = kIconRowInserted;
      request.tag = kAnimateExpandHeight;
      animated = m_animation->Play(kAnimateExpandHeight, &request) != FALSE;
      if (animated) m_scanPaused = TRUE;
    }
    if (!animated) animated = SUCCEEDED(title->m_element->AppendChild(line->m_element));
    inserted = animated;
    // The first line opens its title. The flag lets OnWeaveMessage tell this expansion from others
    // and accept it once.
    if (!title->m_expanded) {
      title->m_expanded = TRUE;
      m_titleExpandedDuringScan = TRUE;
      title->m_element->ModifyState(0x100, 0, FALSE);
    }
  } else {
    // Without a scanning title the line has nowhere to go.
    delete line;
    return nullptr;
  }
  if (inserted) RecordElement(line->m_element, line);
  RelayoutWhileShown();
  if (!m_currentIconRow) m_currentIconRow = line;
  return line;
}

// Returns 1 when the event is settled, also for a null or already shown soft item, and 0 when it
// must come again. The first cell of a category takes two calls: the first finds no line, adds one
// and returns 0, the second builds the cell.
int CRichListVelox::AddSoftItemRow(IOptSoftItem* softItem, CRichListItemBase** out) {
  if (!softItem) return 1;
  for (;;) {
    if (m_modelMap.count(softItem)) return 1;
    const int n = softItem->GetOptItemCount();
    for (int i = 0; i < n; ++i) {
      IOptItem* item = softItem->GetOptItem(i);
      if (!item) continue;
      if (!item->IsIgnored()) {
        // The engine's check state 0 means checked, the reverse of the box values. Ignored items
        // are recorded in m_allItems but stay out of the checked set. The sets make repeated calls
        // for the same soft item harmless.
        if (item->GetCheckState() == 0)
          m_checkedItems.insert(item);
        else
          m_checkedItems.erase(item);
      }
      m_allItems.insert(item);
    }
    const int big = softItem->GetBigTp() ? 1 : 0;
    if (!m_currentIconRow) {
      AddIconRow(big);
      return 0;
    }
    // With small cells a line of 7 children still takes one more; at 8 it is full and the loop
    // goes round to start a new line. Big cells do the same at 5.
    const ULONG limit = big ? 4 : 7;
    if (GetWeaveChildCount(m_currentIconRow->m_element) > limit) {
      m_currentIconRow = nullptr;
      continue;
    }
    break;
  }
  const int big = softItem->GetBigTp() ? 1 : 0;
  CListIconChildrenItem* cell = big ? new (std::nothrow) CListDiskChildItem(GetSharedListResources(), m_noBootTime)
                                    : new (std::nothrow) CListIconChildrenItem(GetSharedListResources(), m_noBootTime);
  if (!cell) return 0;
  cell->m_listCallback = this;
  CComPtr<IWeaveElement> element;
  // On failure the half-added child is unlinked before its cell is deleted, and 0 asks for another
  // try.
  if (!AddChildFromTemplate(m_currentIconRow, GetIconRowTemplates(big).second, &element, cell) || !element) {
    m_currentIconRow->RemoveChildRow(element);
    delete cell;
    if (m_listElement) m_listElement->UpdateLayout();
    return 0;
  }
  CRichListItemBase::Attach(element, cell);
  if (!m_iconLoader) m_iconLoader.reset(new (std::nothrow) FileIconLoader);
  // The loader and the two highlight fades belong to the list and are lent to the cells, so they
  // must outlive them.
  cell->m_iconLoader = m_iconLoader.get();
  cell->m_fadeIn = m_highlightIn.get();
  cell->m_fadeOut = m_highlightOut.get();
  element->ModifyStyleEx(0xFF00, 0);
  // An empty file name falls back to the item's text, and an empty description to its name.
  const wchar_t* path = softItem->GetFile() && *softItem->GetFile() ? softItem->GetFile() : softItem->GetText();
  const wchar_t* name =
      softItem->GetDescription() && *softItem->GetDescription() ? softItem->GetDescription() : softItem->GetName();
  const int32_t aggregate = softItem->GetCheckState();
  // Translates the engine's state into the box's: 0 becomes 1 for checked, 1 becomes 0 for
  // unchecked, 2 stays 2 for mixed, and any other value counts as unchecked.
  SHORT check = aggregate == 0 ? 1 : aggregate == 1 ? 0 : aggregate == 2 ? 2 : 0;
  cell->Create(element, softItem, softItem->GetImage(), path, check, name, softItem->GetTime());
  const int active = CRichListItemBase::CountActiveItems(softItem, nullptr);
  // m_remaining counts the items still open over the whole list, and at zero no title is expanded
  // at the end. Optimising or ignoring an item lowers it once.
  m_remaining += active;
  if (m_scanningTitle) m_scanningTitle->m_problemCount += active;
  cell->m_kind = kRowCell;
  cell->m_parent = m_currentIconRow;
  cell->m_notifyWindow = m_ownerWindow;
  // ScanStep fades in whatever row stands here, so this must be the cell just built.
  m_lastChildRow = cell;
  if (out) *out = cell;
  RecordElement(element, cell);
  m_modelMap[softItem] = cell;
  RelayoutWhileShown();
  return 1;
}

// A stopped scan builds every remaining row in one go: the list is laid out
// once at its end rather than once a row, which would grow with the square
// of the rows.
void CRichListVelox::RelayoutWhileShown() {
  if (m_listElement && m_state != kStateScanStopped) m_listElement->UpdateLayout();
}

// Adds those of three fixed categories whose names have no title row yet. The rows have no
// category and stay out of m_titleRows and both maps, so engine notices and run events do not
// reach them.
void CRichListVelox::AddCancelledCategories() {
  // Made once a scan: the list's reset removes them.
  if (m_titleRows.size() >= 3 || !m_placeholders.empty()) return;
  struct Placeholder {
    UINT nameId;
    const wchar_t* text;
    LONG problemImage, cleanImage;
  };
  const Placeholder all[] = {{kNameNetwork, L"IDS_CAT_CANCEL_NETWORK", 34455, 34448},
                             {kNameSystem, L"IDS_CAT_CANCEL_SYSTEM", 34454, 34447},
                             {kNameStartup, L"IDS_CAT_CANCEL_STARTUP", 34453, 34446}};
  GetListItemIcons();
  for (const Placeholder& p : all) {
    CString name = ModuleString(p.nameId);
    bool present = false;
    for (CListOptTitleItem* row : m_titleRows)
      if (row && !name.IsEmpty() && row->m_name == name) present = true;
    if (present) continue;
    CListOptTitleItem* row = NewTitleRow();
    if (!row) continue;
    if (!row->m_element) {
      delete row;
      continue;
    }
    CString text = LoadUiText(p.text);
    row->Build(nullptr, text, nullptr, p.problemImage, p.cleanImage, 0);
    InsertTitleElement(row->m_element, false);
    if (m_listElement) m_listElement->UpdateLayout();
    row->SetState(CListOptTitleItem::kStateStopped);
    m_placeholders.push_back(row);
  }
}

// --- Items ------------------------------------------------------------------------

bool CRichListVelox::IsPending(IOptItem* item) const {
  // The engine is asked again at the end, so an item ignored without passing through m_hiddenItems
  // is not pending either.
  return item && m_allItems.count(item) && !m_hiddenItems.count(item) && !m_optimisedItems.count(item) &&
         !item->IsIgnored();
}

// Takes the details off the screen without an animation. The row object remains in m_openDetailRow
// and must still be retired or freed by Reset.
void CRichListVelox::CloseDetailRowNow() {
  if (!m_openDetailRow || !m_openDetailRow->m_element) return;
  CComPtr<IWeaveElement> e = m_openDetailRow->m_element;
  e->RemoveAllChildren();
  CComPtr<IWeaveElement> parent;
  e->GetParentElement(&parent);
  if (parent) {
    parent->RemoveChild(e);
    parent->UpdateLayout();
  }
  if (m_listElement) {
    m_listElement->RemoveChild(e);
    m_listElement->UpdateLayout();
  }
}

// Prepares a run as well as collecting: details are closed and the list ends up disabled, until
// EndOptimise enables it again. Callers that just want to look at the choice must expect both.
void CRichListVelox::GetCheckedItems(std::vector<IOptItem*>& out) {
  CloseDetailRowNow();
  if (m_detailsElement) {
    CRichListItemBase* row = RowOf(m_detailsElement);
    if (row && row->m_kind == kRowCell) static_cast<CListIconChildrenItem*>(row)->ToggleExpanded();
    m_detailsElement.Release();
  }
  // New titles are inserted at the top, so walking the rows backwards visits the categories from
  // the top down. Lines and cells are then read from their last child to the first.
  for (auto t = m_titleRows.rbegin(); t != m_titleRows.rend(); ++t) {
    CListOptTitleItem* title = *t;
    if (!title || !title->m_element) continue;
    const ULONG lines = GetWeaveChildCount(title->m_element);
    for (ULONG l = lines; l-- > 0;) {
      CComPtr<IWeaveElement> line = ChildAtIndex(title->m_element, l);
      if (!line) continue;
      const ULONG cells = GetWeaveChildCount(line);
      for (ULONG c = cells; c-- > 0;) {
        CRichListItemBase* row = RowOf(ChildAtIndex(line, c));
        if (!row || row->m_kind != kRowCell || !row->m_model) continue;
        IOptSoftItem* soft = static_cast<IOptSoftItem*>(row->m_model);
        const int n = soft->GetOptItemCount();
        for (int i = 0; i < n; ++i) {
          IOptItem* item = soft->GetOptItem(i);
          // Both tests are needed: the checked set can still hold items that were ignored or
          // optimised since.
          if (IsPending(item) && m_checkedItems.count(item)) out.push_back(item);
        }
      }
    }
  }
  if (m_listElement) m_listElement->ModifyStyle(kWeaveStyleDisabled, 0);
}

// Reads the item set and not the rows, so the result is not in screen order, and the list and its
// details stay untouched.
void CRichListVelox::GetUncheckedItems(std::vector<IOptItem*>& out) const {
  for (IOptItem* item : m_allItems)
    if (IsPending(item) && !m_checkedItems.count(item)) out.push_back(item);
}

void CRichListVelox::MarkItemsChecked(const std::vector<IOptItem*>& items) {
  for (IOptItem* item : items)
    if (item) m_checkedItems.insert(item);
}

void CRichListVelox::ScrollToTopAndRefresh() {
  if (!m_listElement || !GetWeaveChildCount(m_listElement)) return;
  ScrollToTop();
  m_listElement->UpdateLayout();
  m_listElement->Redraw(FALSE);
}

void CRichListVelox::ScrollToTop() {
  if (!m_listElement || !GetWeaveChildCount(m_listElement)) return;
  CComPtr<IWeaveContainer> container;
  m_listElement->QueryInterface(IID_IWeaveContainer, reinterpret_cast<void**>(&container));
  if (container) container->SetScrollPos(0);
}

// --- Queues ---------------------------------------------------------------------------

void CRichListVelox::Send(UINT message, WPARAM wParam, LPARAM lParam) const {
  // SendMessageW returns only after the owner has handled the message, so the page's code can call
  // back into this list in the middle of a step.
  if (m_ownerWindow) ::SendMessageW(m_ownerWindow, message, wParam, lParam);
}

// A scan ends once: the user's stop, the engine's cancelled notices and the
// cells the watchdog left queued each run the end again, and the page would
// leave its busy state twice (or drop a run's bar).
void CRichListVelox::SendScanStopped(bool stopped) {
  // QueueScanCategory clears both flags, so a new scan can report its end again.
  if (m_scanEndReported || (!stopped && m_watchdogEnded)) return;
  m_scanEndReported = true;
  Send(GetMainlistStopscanningMsg(), stopped ? 1 : 0, 0);
}

void CRichListVelox::Append(std::deque<Event>& queue, int kind, void* object) {
  EnterCriticalSection(&m_queueLock);
  // In both queues kind 1 is a category and kind 2 a soft item. The row starts empty and the
  // attempts start at zero.
  queue.push_back({kind, object, nullptr, 0});
  LeaveCriticalSection(&m_queueLock);
}

void CRichListVelox::PopFront(std::deque<Event>& queue) {
  EnterCriticalSection(&m_queueLock);
  if (!queue.empty()) queue.pop_front();
  LeaveCriticalSection(&m_queueLock);
}

CRichListItemBase* CRichListVelox::FindRowByModel(void* model) const {
  auto it = model ? m_modelMap.find(model) : m_modelMap.end();
  return it == m_modelMap.end() ? nullptr : it->second;
}

bool CRichListVelox::IsTitleAnimating() const {
  for (CListOptTitleItem* row : m_titleRows)
    if (row && row->m_animating) return true;
  return false;
}

// Leaves a running fade alone, because its end takes the next step by itself. Without a fader the
// queue does not move from here.
void CRichListVelox::PumpScan() {
  if (m_fader && !m_fader->m_running) OnScanFadeDone(m_fader->m_element, m_fader->m_mode);
}

void CRichListVelox::PumpOptimise() {
  if (m_fader && !m_fader->m_running) OnOptimizeFadeDone(m_fader->m_element, m_fader->m_mode);
}

// The steps that follow at once run in this loop, not by recursion: a
// stopped scan of thousands of items builds them all in one call.
void CRichListVelox::OnScanFadeDone(IWeaveElement*, int) {
  // A call made from inside a step just leaves a note, and the outer loop makes another pass when
  // the step has returned. Otherwise the event at the front could be handled twice.
  if (m_inScanPump) {
    m_scanPumpAgain = true;
    return;
  }
  m_inScanPump = true;
  do {
    m_scanPumpAgain = false;
    while (ScanStep() == Step::kAgain) {
    }
  } while (m_scanPumpAgain);
  m_inScanPump = false;
}

void CRichListVelox::OnOptimizeFadeDone(IWeaveElement*, int) {
  if (m_inOptimisePump) {
    m_optimisePumpAgain = true;
    return;
  }
  m_inOptimisePump = true;
  do {
    m_optimisePumpAgain = false;
    while (OptimiseStep() == Step::kAgain) {
    }
  } while (m_optimisePumpAgain);
  m_inOptimisePump = false;
}

// The flags and the state are set before the pump, because EndScan, reached as soon as the queue
// is empty, would otherwise act on the previous scan's end.
int CRichListVelox::QueueScanCategory(IOptCategory* category) {
  if (!category) return 0;
  Append(m_scanQueue, 1, category);
  m_watchdogEnded = false;
  m_scanEndReported = false;
  if (m_fader) {
    m_state = kStateScanning;
    PumpScan();
  }
  return 1;
}

void CRichListVelox::TakeNextWaitingTitle() {
  if (m_waitingTitles.empty()) return;
  m_scanningTitle = m_waitingTitles.front();
  m_waitingTitles.pop_front();
  if (m_scanningTitle) m_scanningTitle->SetState(CListOptTitleItem::kStateScanning);
}

// Scan notices can run ahead of the rows, so titles queue up and take the scanning state one after
// another, in order of arrival. A notice for a category without a title row is dropped.
void CRichListVelox::OnCategoryScanBegin(IOptCategory* category) {
  CRichListItemBase* row = FindRowByModel(category);
  if (!row || row->m_kind != kRowTitle) return;
  m_waitingTitles.push_back(static_cast<CListOptTitleItem*>(row));
  if (!m_scanningTitle) TakeNextWaitingTitle();
}

int CRichListVelox::QueueScannedSoftItem(IOptSoftItem* softItem) {
  if (!softItem) return 0;
  const int n = softItem->GetOptItemCount();
  // A soft item without any items is not taken as ignored and is queued. If all its items are
  // ignored they are hidden, and it is queued only if it shows when empty; 0 tells the caller that
  // nothing was queued.
  bool allIgnored = n > 0;
  for (int i = 0; i < n && allIgnored; ++i) {
    IOptItem* item = softItem->GetOptItem(i);
    allIgnored = item && item->IsIgnored();
  }
  if (allIgnored) {
    for (int i = 0; i < n; ++i)
      if (IOptItem* item = softItem->GetOptItem(i)) m_hiddenItems.insert(item);
    if (!softItem->GetShowEmpty()) return 0;
  }
  Append(m_scanQueue, 2, softItem);
  PumpScan();
  return 1;
}

// The state is set first so that the steps build without waiting. The step is called directly
// because PumpScan would return while a fade runs.
void CRichListVelox::StopScan() {
  m_state = kStateScanStopped;
  OnScanFadeDone(nullptr, 2);
}

// Gives the rows still queued ten seconds to appear before the watchdog ends the scan. A later
// call restarts the time, and a scan already stopped stays stopped.
void CRichListVelox::OnScanFinished() {
  if (IsWindow()) {
    KillTimer(kWatchdogTimer);
    SetTimer(kWatchdogTimer, 10000);
  }
  if (m_state != kStateScanStopped) m_state = kStateScanDone;
  PumpScan();
}

// Needs a scanning title; the callers have tested for one.
void CRichListVelox::FinishScanningTitle() {
  m_scanningTitle->RecalcTotals();
  m_scanningTitle->SetStateFromCount();
}

// Handles the event at the front. kAgain means the next step can follow at once; kDone means a
// fade, an animation, a timer or a new event will call again.
CRichListVelox::Step CRichListVelox::ScanStep() {
  // A line is still being animated in, and its cells would have no finished place yet.
  if (m_scanPaused && m_sinkAdvised) return Step::kDone;
  if (m_scanQueue.empty()) {
    EndScan();
    return Step::kDone;
  }
  // A reference, so that attempts and row survive between retries of the same event. It must not
  // be used after PopFront.
  Event& event = m_scanQueue.front();
  if (event.kind == 1) {
    // A new category closes the title scanned so far, which takes its result state before the new
    // row is added.
    if (m_scanningTitle) {
      m_scanningTitle->RecalcTotals();
      m_scanningTitle->SetState(m_scanningTitle->ComputeScanResultState(&m_optimisedItems));
      m_scanningTitle = nullptr;
    }
    AddCategoryRow(static_cast<IOptCategory*>(event.object));
    PopFront(m_scanQueue);
    return Step::kAgain;
  }
  if (event.kind != 2) return Step::kDone;
  IOptSoftItem* soft = static_cast<IOptSoftItem*>(event.object);
  // Cells wait while a title expands or collapses. OnTitleAnimationDone signals the event, and the
  // timer looks for it every 100 ms.
  if (IsTitleAnimating()) {
    if (m_titleEvent) ResetEvent(m_titleEvent);
    if (IsWindow()) {
      KillTimer(kTitleWaitTimer);
      SetTimer(kTitleWaitTimer, 100);
    }
    return Step::kDone;
  }
  IOptSubCategory* sub = soft ? soft->GetSubCategory() : nullptr;
  IOptCategory* category = sub ? sub->GetCategory() : nullptr;
  // The item belongs to another category, so the current title is finished. If it has rows it
  // collapses first, and the event stays queued: once the collapse is reported,
  // OnTitleAnimationDone moves to the next waiting title and the same item is built there.
  if (m_scanningTitle && category != m_scanningTitle->Category()) {
    FinishScanningTitle();
    if (!m_scanningTitle->ChildRows().empty()) {
      m_scanningTitle->CollapseSlowly();
      return Step::kDone;
    }
    m_scanningTitle = nullptr;
    m_currentIconRow = nullptr;
    TakeNextWaitingTitle();
  }
  const int built = AddSoftItemRow(soft, &event.row);
  if (!built) {
    // A stopped scan builds at once; a cell that still cannot be built
    // after the line it needs exists is dropped rather than retried.
    if (m_state != kStateScanStopped) return Step::kDone;
    // The first failure makes attempts 1, the second 2, and the third 3, which drops the event.
    // One failure is normal, as it is the call that adds the line.
    if (++event.attempts > 2) PopFront(m_scanQueue);
    return Step::kAgain;
  }
  if (!m_lastChildRow) return Step::kDone;
  if (m_lastChildRow->m_kind == kRowCell) {
    CListIconChildrenItem* cell = static_cast<CListIconChildrenItem*>(m_lastChildRow);
    // Gives the icon a few more passes before the cell is shown. On a repeat AddSoftItemRow finds
    // the soft item in the map and returns 1 without building it twice. After ten waits or ten
    // polls the cell is shown with the icon it has.
    if (!cell->m_iconFinal) {
      ++cell->m_iconWaits;
      if (cell->m_iconWaits <= 10 && cell->m_iconPolls <= 10) return Step::kAgain;
    }
  }
  PopFront(m_scanQueue);
  // A stopped scan shows the row fully opaque at once; fading row by row would delay the end.
  if (m_state == kStateScanStopped) {
    if (m_fader) m_fader->Finish();
    if (m_lastChildRow->m_element) {
      m_lastChildRow->m_element->SetAlpha(255);
      m_lastChildRow->m_element->Redraw(TRUE);
    }
    return Step::kAgain;
  }
  if (m_ownerWindow && m_fader) {
    // Once the watchdog ended the scan the page shows its final summary; a
    // late cell must not turn it back to the scanning text.
    if (!m_watchdogEnded) Send(GetUpdateSummaryMsg(), 0, 0);
    // The end of this fade calls OnFadeInDone, which takes the next event: that paces the cells
    // one after another.
    m_fader->SetElement(m_lastChildRow->m_element);
    m_fader->FadeIn();
  }
  return Step::kDone;
}

// Runs whenever the scan queue is found empty, which also happens in the middle of a scan. The
// state decides whether that means a finished title or the end of the scan.
void CRichListVelox::EndScan() {
  bool stopped = false;
  if (m_fader && m_scanningTitle) {
    // The engine has not finished yet: the current title is closed and the next waiting one takes
    // its place, with no end reported. A title with rows collapses first and is passed on by
    // OnTitleAnimationDone.
    if (m_state != kStateScanDone && m_state != kStateScanStopped) {
      FinishScanningTitle();
      if (!m_scanningTitle->ChildRows().empty()) {
        m_scanningTitle->CollapseSlowly();
        return;
      }
      m_scanningTitle = nullptr;
      m_currentIconRow = nullptr;
      TakeNextWaitingTitle();
      return;
    }
    m_fader->Finish();
    m_progress.End();
    if (m_state == kStateScanDone) m_currentIconRow = nullptr;
    // Rows built after the stop were not laid out one by one, so the list is laid out here, before
    // totals and placeholders.
    if (m_state == kStateScanStopped) {
      stopped = true;
      if (m_listElement) m_listElement->UpdateLayout();
      m_scanningTitle->RecalcTotals();
      m_scanningTitle->SetState(CListOptTitleItem::kStateStopped);
      AddCancelledCategories();
      ExpandProblemCategories();
    } else {
      FinishScanningTitle();
      bool collapsing = false;
      if (!m_scanningTitle->ChildRows().empty() && m_scanningTitle->m_state == CListOptTitleItem::kStateClean) {
        m_scanningTitle->CollapseSlowly();
        collapsing = true;
      }
      // While the clean title still collapses, opening the others waits for the title event, so
      // the two movements do not overlap. With nothing remaining there is nothing to open.
      if (collapsing && m_remaining != 0) {
        if (m_titleEvent) ResetEvent(m_titleEvent);
        if (IsWindow()) {
          KillTimer(kCollapseWaitTimer);
          SetTimer(kCollapseWaitTimer, 100);
        }
      } else {
        ExpandProblemCategories();
      }
      m_scanningTitle = nullptr;
      m_currentIconRow = nullptr;
      if (m_listElement) m_listElement->Redraw(TRUE);
    }
    if (m_listElement) m_listElement->ModifyStyle(0, kWeaveStyleDisabled);
    // The null value brings the cells up to date without changing which items are checked.
    SetSoftRowsChecked(nullptr, 1);
    ShowCategoryTips();
    if (IsWindow()) KillTimer(kWatchdogTimer);
    SendScanStopped(stopped);
  } else if (m_state == kStateScanDone || m_state == kStateScanStopped) {
    // No title was being scanned, for instance because the scan found no category; the page still
    // gets its end.
    stopped = m_state == kStateScanStopped;
    if (m_listElement) m_listElement->UpdateLayout();
    AddCancelledCategories();
    if (IsWindow()) KillTimer(kWatchdogTimer);
    SendScanStopped(stopped);
  }
  if (stopped) {
    // Titles the scan did not reach are marked stopped, or they would go on showing that they
    // wait.
    m_waitingTitles.clear();
    m_scanningTitle = nullptr;
    m_currentIconRow = nullptr;
    for (CListOptTitleItem* row : m_titleRows) {
      row->m_listCallback = nullptr;
      if (row->m_state == CListOptTitleItem::kStateWaiting) row->SetState(CListOptTitleItem::kStateStopped);
    }
  }
}

void CRichListVelox::ExpandProblemCategories() {
  if (m_remaining == 0) return;
  for (CListOptTitleItem* row : m_titleRows) row->m_listCallback = nullptr;
  // Titles opened together get step periods of 50, 51, 52 and so on, so no two of them share one.
  UINT period = 50;
  for (CListOptTitleItem* row : m_titleRows) {
    if (row->m_state != CListOptTitleItem::kStateProblems || row->ChildRows().empty() || row->m_expanded) continue;
    row->m_animateChildren = FALSE;
    row->m_stepPeriod = period++;
    row->Expand();
  }
}

void CRichListVelox::ShowCategoryTips() {
  for (CListOptTitleItem* row : m_titleRows)
    if (row->m_state == CListOptTitleItem::kStateProblems) row->ShowTip();
}

void CRichListVelox::OnWatchdog() {
  KillTimer(kWatchdogTimer);
  // Its own notice below is the scan's end; nothing the drain sends.
  m_watchdogEnded = true;
  if (m_cancelEngineScan) m_cancelEngineScan();
  m_state = kStateScanDone;
  m_progress.End();
  // Called directly so that a fade still running does not hold up the drain; what it leaves queued
  // is built later as the fades end.
  OnScanFadeDone(nullptr, 2);
  m_waitingTitles.clear();
  m_scanningTitle = nullptr;
  m_currentIconRow = nullptr;
  // Titles still waiting or scanning take their state from what was counted so far, as no further
  // notice will finish them.
  for (CListOptTitleItem* row : m_titleRows) {
    row->m_listCallback = nullptr;
    if (row->m_state == CListOptTitleItem::kStateWaiting || row->m_state == CListOptTitleItem::kStateScanning)
      row->SetStateFromCount();
  }
  if (m_remaining != 0) ExpandProblemCategories();
  if (m_listElement) {
    m_listElement->ModifyStyle(0, kWeaveStyleDisabled);
    m_listElement->Redraw(TRUE);
  }
  SetSoftRowsChecked(nullptr, 1);
  // Set before the send, so that an end reached from inside the page's handler is not reported a
  // second time.
  m_scanEndReported = true;
  Send(GetMainlistStopscanningMsg(), 0, 0);
}

LRESULT CRichListVelox::OnTimerMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
  // Polls without waiting. The two wait timers keep ticking until the title event is set, and the
  // branch that acts on it stops its timer and resets the event by hand.
  const bool titleDone = m_titleEvent && WaitForSingleObject(m_titleEvent, 0) == WAIT_OBJECT_0;
  switch (wParam) {
    case kCollapseWaitTimer:
      if (titleDone) {
        KillTimer(kCollapseWaitTimer);
        ResetEvent(m_titleEvent);
        ExpandProblemCategories();
      }
      break;
    case kTitleWaitTimer:
      if (titleDone) {
        KillTimer(kTitleWaitTimer);
        ResetEvent(m_titleEvent);
        if (!m_scanQueue.empty()) PumpScan();
      }
      break;
    case kWatchdogTimer:
      OnWatchdog();
      break;
    default:
      break;
  }
  return 0;
}

// --- Optimise run -------------------------------------------------------------------------

void CRichListVelox::ScrollIntoView(IWeaveElement* element) {
  if (!element || !m_listElement) return;
  CComPtr<IWeaveContainer> container;
  m_listElement->QueryInterface(IID_IWeaveContainer, reinterpret_cast<void**>(&container));
  CComPtr<IWeaveScrollBar> bar = GetWeaveElementScrollBar(m_listElement);
  if (!container || !bar) return;
  SCROLLINFO info = {sizeof(info), SIF_POS, 0, 0, 0, 0, 0};
  bar->GetScrollInfo(&info);
  RECT row = {0, 0, 0, 0}, view = {0, 0, 0, 0};
  element->GetRect(&row);
  m_listElement->GetRect(&view);
  // A line's rectangle is its title's; the scroll position is the list's.
  const POINT origin = ParentOriginWithin(element, m_listElement);
  OffsetRect(&row, origin.x, origin.y);
  // Scrolls just far enough. With position 100 and a view 300 high, 100 to 400 is visible: a row
  // at 380 to 430 moves the position to 130, one at 60 to 90 moves it to 60. The top is tested
  // first, so a row that sticks out at both ends is aligned by its top.
  LONG pos = info.nPos;
  const LONG viewTop = pos, viewBottom = pos + (view.bottom - view.top);
  if (row.top < viewTop)
    pos -= viewTop - row.top;
  else if (row.bottom > viewBottom)
    pos += row.bottom - viewBottom;
  container->SetScrollPos(pos);
}

void CRichListVelox::OnCategoryOptimizeBegin(IOptCategory* category) {
  CRichListItemBase* found = FindRowByModel(category);
  if (!found || found->m_kind != kRowTitle) return;
  CListOptTitleItem* row = static_cast<CListOptTitleItem*>(found);
  row->SetState(CListOptTitleItem::kStateOptimising);
  // A closed title is opened so that its cells can be seen changing, except when it holds an item
  // that shows even when empty. The view then goes to its first line, or to the title itself if it
  // has none.
  if (!row->m_expanded && !row->HasShowEmptyItem()) row->ExpandNow();
  CComPtr<IWeaveElement> target = row->GetFirstChildElement();
  ScrollIntoView(target ? target.p : row->m_element.p);
  if (m_listElement) {
    m_listElement->UpdateLayout();
    m_listElement->Redraw(TRUE);
  }
}

// The cast relies on AddSoftItemRow, which builds a CListDiskChildItem exactly for soft items
// whose GetBigTp is set; that answer must not change while the row lives. An unknown soft item has
// no row and is skipped.
void CRichListVelox::OnProgressRowBegin(IOptSoftItem* softItem) {
  CRichListItemBase* row = FindRowByModel(softItem);
  if (row && row->m_kind == kRowCell && softItem->GetBigTp())
    static_cast<CListDiskChildItem*>(static_cast<CListIconChildrenItem*>(row))->StartProgressTimer();
}

void CRichListVelox::OnProgressRowEnd(IOptSoftItem* softItem) {
  CRichListItemBase* row = FindRowByModel(softItem);
  if (row && row->m_kind == kRowCell && softItem->GetBigTp())
    static_cast<CListDiskChildItem*>(static_cast<CListIconChildrenItem*>(row))->StopProgressTimer();
}

// The item joins m_optimisedItems before any event is pumped, because the steps compute their
// states from that set. A category event is added only on a change: two items of one category
// queue one category event and two soft item events.
int CRichListVelox::QueueOptimizedItem(IOptCategory* category, IOptSoftItem* softItem, IOptItem* item) {
  int appended = 0;
  // An item reported twice lowers the remaining count once.
  if (item && !m_optimisedItems.count(item)) {
    m_optimisedItems.insert(item);
    if (m_remaining > 0) --m_remaining;
  }
  if (category && category != m_lastOptimiseCategory) {
    Append(m_optimiseQueue, 1, category);
    m_lastOptimiseCategory = category;
    m_state = kStateOptimising;
    m_optimiseEnded = false;
    appended = 1;
    PumpOptimise();
  }
  if (softItem) {
    Append(m_optimiseQueue, 2, softItem);
    m_lastOptimiseSoftItem = softItem;
    m_state = kStateOptimising;
    m_optimiseEnded = false;
    appended = 1;
    PumpOptimise();
  }
  return appended;
}

CRichListVelox::Step CRichListVelox::OptimiseStep() {
  if (m_optimiseQueue.empty()) {
    EndOptimise();
    return Step::kDone;
  }
  // A copy, so the event stays usable after PopFront.
  Event event = m_optimiseQueue.front();
  CRichListItemBase* row = FindRowByModel(event.object);
  if (event.kind == 1) {
    // A category without its title row would block every later event.
    if (!row || row->m_kind != kRowTitle) {
      PopFront(m_optimiseQueue);
      return Step::kAgain;
    }
    CListOptTitleItem* title = static_cast<CListOptTitleItem*>(row);
    // On a change of category the previous title takes its final totals and state before the new
    // one is shown as optimising.
    if (title != m_optimisingTitle) {
      if (m_optimisingTitle) {
        const int state = m_optimisingTitle->ComputeScanResultState(&m_optimisedItems);
        m_optimisingTitle->AddChildTotals(&m_optimisedItems);
        m_optimisingTitle->SetState(state);
      }
      title->AddChildTotals(&m_optimisedItems);
      title->SetState(CListOptTitleItem::kStateOptimising);
      m_optimisingTitle = title;
    }
    PopFront(m_optimiseQueue);
    return Step::kAgain;
  }
  if (event.kind != 2 || !row || row->m_kind != kRowCell) {
    PopFront(m_optimiseQueue);
    return Step::kAgain;
  }
  IOptSoftItem* soft = static_cast<IOptSoftItem*>(event.object);
  CListIconChildrenItem* cell = static_cast<CListIconChildrenItem*>(row);
  const int state = cell->ComputeState(&m_optimisedItems);
  Step next = Step::kDone;
  PopFront(m_optimiseQueue);
  if (!soft->GetShowEmpty() && state == CListIconChildrenItem::kStateOptimized) {
    // A finished cell has to stay in its line while it fades, so it is removed later: here when
    // the next one is done, or in EndOptimise for the last one.
    if (m_fadedRow && m_fadedRow->m_element)
      RemoveChildRow(m_fadedRow->m_element, static_cast<IOptSoftItem*>(m_fadedRow->m_model));
    m_fadedRow = cell;
    if (m_fader) {
      m_fader->SetElement(cell->m_element);
      m_fader->FadeOut();
    }
    // If no fade is running, no callback will come, and the loop has to go on by itself.
    if (!m_fader || !m_fader->m_running) next = Step::kAgain;
  } else {
    // A cell with items left, or one that shows when empty, stays in place. It takes its new
    // state, and its check is matched to what the run left open.
    cell->m_state = state;
    cell->ApplyState(state);
    cell->SyncCheckAfterRun(m_optimisedItems, m_checkedItems);
    next = Step::kAgain;
  }
  if (m_state == kStateOptimising) Send(GetItemOptimizingMsg(), reinterpret_cast<WPARAM>(soft->GetName()), 0);
  // The title's totals follow each cell. Once nothing is left it turns clean and collapses, unless
  // an item that shows when empty keeps it open.
  if (m_optimisingTitle) {
    m_optimisingTitle->AddChildTotals(&m_optimisedItems);
    if (m_optimisingTitle->ComputeScanResultState(&m_optimisedItems) == CListOptTitleItem::kStateClean) {
      m_optimisingTitle->SetState(CListOptTitleItem::kStateClean);
      if (!m_optimisingTitle->HasShowEmptyItem()) {
        m_optimisingTitle->m_showExpandAfterCollapse = FALSE;
        m_optimisingTitle->CollapseNow();
      }
    }
  }
  return next;
}

void CRichListVelox::EndOptimise() {
  // The queue also runs empty between two items of a run, so nothing ends until the engine has
  // reported finished or cancelled. m_optimiseEnded then lets one report through per run.
  if (m_state != kStateOptimiseDone && m_state != kStateOptimiseStopped) return;
  if (m_optimiseEnded) return;
  m_optimiseEnded = true;
  // A run that ended before any category got its title row still ends for
  // the page: it leaves its optimising bar and gets its list back.
  if (m_fader && m_optimisingTitle) {
    if (m_fadedRow && m_fadedRow->m_element)
      RemoveChildRow(m_fadedRow->m_element, static_cast<IOptSoftItem*>(m_fadedRow->m_model));
    m_fadedRow = nullptr;
    m_fader->Finish();
    m_optimisingTitle->AddChildTotals(&m_optimisedItems);
    m_optimisingTitle->SetState(m_optimisingTitle->ComputeScanResultState(&m_optimisedItems));
  }
  // The count covers all items optimised since the last Reset, and the last argument is 1 for a
  // cancelled run.
  Send(GetOptimizeFinishedMsg(), m_optimisedItems.size(), m_state == kStateOptimiseStopped ? 1 : 0);
  if (m_listElement) m_listElement->ModifyStyle(0, kWeaveStyleDisabled);
  m_state = m_state == kStateOptimiseStopped ? kStateOptimiseStopped : kStateOptimiseDone;
  m_optimisingTitle = nullptr;
}

void CRichListVelox::OnOptimizeFinished() {
  // A cancelled run stays cancelled even if the engine reports its finish afterwards.
  if (m_state != kStateOptimiseStopped) m_state = kStateOptimiseDone;
  PumpOptimise();
}

void CRichListVelox::OnOptimizeCancelled() {
  m_state = kStateOptimiseStopped;
  if (m_fader) m_fader->Finish();
  // Called directly, since PumpOptimise would return if a fade were still running.
  OnOptimizeFadeDone(nullptr, 2);
}

// Adds one line animation for every seven queued events and one fade for each event. With 14
// queued, 200 ms per line, a highest alpha of 255 and steps of 51, that is 2 times 200 plus 14
// times 5 times 60, or 4600 ms. Fewer than seven events add no line time.
UINT CRichListVelox::EstimateRemainingDisplayTime() const {
  const UINT n = UINT(m_scanQueue.size());
  if (n == 0) return 0;
  UINT d = 0;
  if (m_animation) d = UINT(m_animation->Query(kAnimateExpandHeight, kAnimateQueryDuration, 0));
  UINT ms = d * (n / 7);
  if (m_fader && m_fader->m_step) ms += UINT(m_fader->m_maxAlpha / m_fader->m_step) * 60u * n;
  return ms;
}

// The end of the fade reaches OnAnimationDone, which posts the page its notice to show the result.
// FALSE means no fade was started, so that notice will not come.
BOOL CRichListVelox::FadeOutForResult() {
  if (!m_listElement || !m_resultFade) return FALSE;
  CComPtr<IWeaveElement> parent;
  m_listElement->GetParentElement(&parent);
  if (!parent) return FALSE;
  AnimateRequest request;
  request.element = parent;
  request.itemKey = kResultFadeDone;
  request.tag = kResultFadeKind;
  return m_resultFade->AddItem(kResultFadeKind, &request);
}

// --- Row reports the queues need -------------------------------------------------------

void CRichListVelox::SetSoftRowsChecked(const SHORT* value, int flag) {
  for (auto& entry : m_elementMap)
    if (entry.second && entry.second->m_kind == kRowIconLine)
      static_cast<CListOptIconItem*>(entry.second)->SyncCells(value, flag);
  // A null value stops here, with just the cells synced. Otherwise the value applies to every
  // known item, ignored and optimised ones included; IsPending keeps those out when the choice is
  // read.
  if (!value) return;
  for (IOptItem* item : m_allItems) {
    if (*value)
      m_checkedItems.insert(item);
    else
      m_checkedItems.erase(item);
  }
}

// Searches by value, since a row does not know its keys. Both maps must let go of a row once it is
// unlinked, or a later lookup would return a row that is no longer in the list.
void CRichListVelox::ForgetRow(CRichListItemBase* row) {
  if (!row) return;
  for (auto it = m_elementMap.begin(); it != m_elementMap.end();)
    it = it->second == row ? m_elementMap.erase(it) : std::next(it);
  for (auto it = m_modelMap.begin(); it != m_modelMap.end();)
    it = it->second == row ? m_modelMap.erase(it) : std::next(it);
}

void CRichListVelox::RemoveChildRow(IWeaveElement* element, IOptSoftItem* softItem) {
  CRichListItemBase* cell = RowOf(element);
  if (!cell) cell = FindRowByModel(softItem);
  if (!cell || cell->m_kind != kRowCell) return;
  CRichListItemBase* line = cell->m_parent;
  CListOptTitleItem* title = line && line->m_parent && line->m_parent->m_kind == kRowTitle
                                 ? static_cast<CListOptTitleItem*>(line->m_parent)
                                 : nullptr;
  // The last cell of a line takes the line with it. Otherwise the title closes the gap, which
  // needs the cell still in its line, so the cell's row is unlinked after the reflow.
  if (line && line->ChildRows().size() == 1) {
    if (line->m_element) line->m_element->RemoveChild(cell->m_element);
    line->RemoveChildRow(cell->m_element);
    if (title) {
      if (title->m_element) title->m_element->RemoveChild(line->m_element);
      title->RemoveChildRow(line->m_element);
      title->SetState(CListOptTitleItem::kStateClean);
      m_removedRows.push_back(line);
    }
    // AddSoftItemRow would otherwise put the next cell into a line that is no longer shown.
    if (m_currentIconRow == line) m_currentIconRow = nullptr;
    ForgetRow(line);
  } else if (line) {
    if (title) title->ReflowAfterRemoval(cell->m_element, line->m_element);
    if (line->m_element) line->m_element->UpdateLayout();
    line->RemoveChildRow(cell->m_element);
  }
  ForgetRow(cell);
  // Cutting the link makes a second removal of the same cell find no line to change.
  cell->m_parent = nullptr;
  m_removedRows.push_back(cell);
  if (m_listElement) {
    m_listElement->UpdateLayout();
    m_listElement->Redraw(TRUE);
  }
}

// --- Check, ignore and the detail rows --------------------------------------------------

namespace {

// The keys under which detail animations are started. IsDetailAnimating asks for them, and
// OnAnimationDone gets them back to choose what follows.
enum : DWORD_PTR {
  kDetailInserted = 20002,
  kDetailClosed = 20003,
  kDetailNever = 20004,
  kDetailReopened = 20005,
  kDetailReshaped = 20006,
  kDetailMoved = 20007,
};

bool HasRuleText(IOptSoftItem* soft) { return soft && soft->GetNote() && *soft->GetNote(); }

}  // namespace

bool CRichListVelox::IsDetailAnimating() const {
  if (!m_animation) return false;
  for (DWORD_PTR id : {kDetailInserted, kDetailClosed, kDetailNever, kDetailReopened})
    if (m_animation->IsPlaying(id)) return true;
  if (m_sinkAdvised && (m_animation->IsPlaying(kDetailReshaped) || m_animation->IsPlaying(kDetailMoved))) return true;
  return false;
}

// A detail row without lines counts as closed, even while m_openDetailRow still points to it.
bool CRichListVelox::DetailsOpen() const { return m_openDetailRow && m_openDetailRow->ContainerChildCount() > 0; }

void CRichListVelox::EnableList() {
  if (m_listElement) m_listElement->ModifyStyle(0, kWeaveStyleDisabled);
}

void CRichListVelox::SetItemChecked(IOptItem* item, int value) {
  if (!item) return;
  IOptSoftItem* soft = item->GetSoftItem();
  // Grouped items are checked together: with a and b grouped and c not, checking a also adds b.
  // Ignored, optimised and ungrouped items of the soft item keep their state.
  if (!item->IsGrouped() || !soft) {
    if (value)
      m_checkedItems.insert(item);
    else
      m_checkedItems.erase(item);
    return;
  }
  const int n = soft->GetOptItemCount();
  for (int i = 0; i < n; ++i) {
    IOptItem* other = soft->GetOptItem(i);
    if (!other || other->IsIgnored() || !other->IsGrouped() || m_optimisedItems.count(other)) continue;
    if (value)
      m_checkedItems.insert(other);
    else
      m_checkedItems.erase(other);
  }
}

// Gives the box value of the whole cell: none checked is 0, all is 1, and two of three is 2 for
// mixed. An empty detail row gives 0.
SHORT CRichListVelox::CombinedDetailValue() const {
  if (!m_openDetailRow) return 0;
  const int checked = m_openDetailRow->CountChecked();
  const int all = int(m_openDetailRow->ChildRows().size());
  return checked == 0 ? 0 : checked == all ? 1 : 2;
}

// The set changes first, then the open lines of the same group, and then the cell's own box, which
// is computed from those lines. The page's count is posted, so it is made after all of this.
void CRichListVelox::OnCheckChanged(IOptItem* item, int value) {
  SetItemChecked(item, value);
  if (m_openDetailRow) {
    m_openDetailRow->SyncGroupChecks(item, SHORT(value));
    CRichListItemBase* row = RowOf(m_detailsElement);
    if (row && row->m_kind == kRowCell) static_cast<CListIconChildrenItem*>(row)->SetCheckValue(CombinedDetailValue());
  }
  if (m_ownerWindow) ::PostMessageW(m_ownerWindow, GetUpdateCheckedItemsCountSummaryMsg(), 0, 0);
}

void CRichListVelox::OnSoftItemCheckChanged(IOptSoftItem* softItem, int value, int resetFlag) {
  if (softItem) {
    const int n = softItem->GetOptItemCount();
    if (m_openDetailRow && m_openDetailRow->m_model == softItem) {
      m_openDetailRow->SetAllChecks(SHORT(value));
      for (int i = 0; i < n; ++i) {
        IOptItem* item = softItem->GetOptItem(i);
        if (item && !item->IsIgnored()) SetItemChecked(item, value);
      }
    }
    for (int i = 0; i < n; ++i) {
      IOptItem* item = softItem->GetOptItem(i);
      if (!item || item->IsIgnored()) continue;
      // With the reset flag the value is ignored, and each item goes back to the engine's own
      // choice, where state 0 means checked.
      SetItemChecked(item, resetFlag ? item->GetCheckState() == 0 : value);
    }
  }
  ++m_softCheck;
}

void CRichListVelox::ToggleRowOfElement(IWeaveElement* element) {
  CRichListItemBase* row = RowOf(element);
  if (row && row->m_kind == kRowCell) static_cast<CListIconChildrenItem*>(row)->ToggleExpanded();
}

// The row is kept until Reset and not deleted here, so a handler or animation still holding it
// keeps a valid pointer.
void CRichListVelox::RetireDetailRow() {
  if (!m_openDetailRow) return;
  m_retiredDetailRows.push_back(m_openDetailRow);
  m_openDetailRow = nullptr;
}

BOOL CRichListVelox::BigItemsIgnorable() const { return m_session && m_session->m_diskIgnore ? TRUE : FALSE; }

// m_detailsElement must already be the cell whose details are wanted. The cell has to stand in a
// line under a title, as the details become a child of that title.
BOOL CRichListVelox::OpenDetails(IOptSoftItem* softItem) {
  CRichListItemBase* cell = RowOf(m_detailsElement);
  if (!cell || cell->m_kind != kRowCell || !softItem) return FALSE;
  CRichListItemBase* line = cell->m_parent;
  CRichListItemBase* title = line ? line->m_parent : nullptr;
  if (!line || !title || !title->m_element) return FALSE;
  static_cast<CListIconChildrenItem*>(cell)->ToggleExpanded();
  const DetailRowTemplates& templates = GetDetailRowTemplates();
  CListOptDetailItem* detail = new (std::nothrow) CListOptDetailItem(templates.row);
  if (!detail) return FALSE;
  if (!detail->m_element) {
    delete detail;
    return FALSE;
  }
  RetireDetailRow();
  m_openDetailRow = detail;
  detail->m_bigItemsIgnorable = BigItemsIgnorable();
  detail->m_kind = kRowDetail;
  CRichListItemBase::Attach(detail->m_element, detail);
  detail->SetAnchor(m_detailsElement);
  detail->m_shownModel = softItem;
  detail->Init(softItem);
  detail->m_kind = kRowDetail;
  detail->PointMarkAt(m_detailsElement);
  for (int i = 0, n = softItem->GetOptItemCount(); i < n; ++i) {
    IOptItem* item = softItem->GetOptItem(i);
    // Ignored and already optimised items get no line, so the details list just what can still be
    // chosen.
    if (!item || item->IsIgnored() || m_optimisedItems.count(item)) continue;
    detail->AddDetailChild(item, GetSharedListResources(), m_noBootTime, m_iconLoader.get(),
                           m_checkedItems.count(item) ? 1 : 0, this);
  }
  detail->SetLayout(templates.lineHeight, LONG(detail->ContainerChildCount()), -10);
  // The lines of a category are the title's children: the detail row goes
  // right under its line there, and that element is its owner.
  detail->m_element->ModifyStyle(kWeaveStyleVisible, 0);
  detail->m_element->ModifyStyleEx(0xFF00, 0);
  detail->m_element->SetLayoutValue(1);
  detail->m_element->SetOwnerElement(title->m_element);
  bool animated = false;
  if (m_sinkAdvised && m_animation) {
    AnimateRequest request;
    request.element = detail->m_element;
    request.list = title->m_element;
    request.sibling = line->m_element;
    request.itemKey = kDetailInserted;
    request.tag = kAnimateExpandHeight;
    animated = m_animation->Play(kAnimateExpandHeight, &request) != FALSE;
  }
  if (!animated) {
    // Without an animation the row is inserted by hand, right after its line: for the line at
    // index 0 that is position 1. If the line is not found among the children, the row goes to the
    // end.
    ULONG count = 0;
    title->m_element->GetChildCount(&count);
    LONG at = LONG(count);
    for (ULONG i = 0; i < count; ++i)
      if (AsWeaveElement(ChildAtIndex(title->m_element, i)) == AsWeaveElement(line->m_element).p) at = LONG(i) + 1;
    title->m_element->InsertChild(at, detail->m_element);
  }
  title->m_element->UpdateLayout();
  if (m_listElement) m_listElement->UpdateLayout();
  if (CRichListItemBase* c = RowOf(m_detailsElement))
    if (c->m_kind == kRowCell) {
      SHORT v = 0;
      CListIconChildrenItem* ic = static_cast<CListIconChildrenItem*>(c);
      if (ic->m_checkBox) ic->m_checkBox->GetCheck(&v);
      // A box that is clearly on or off sets all lines alike; a mixed one, value 2, leaves them as
      // the checked set made them.
      if (v != 2) detail->SetAllChecks(v);
    }
  return TRUE;
}

int CRichListVelox::CloseDetailRow(IWeaveElement* clicked) {
  if (DetailsOpen()) {
    m_openDetailRow->Detach();
    ToggleRowOfElement(m_detailsElement);
    RetireDetailRow();
    // Closing from the cell that owns the details forgets that cell, so the next click starts as
    // if none had been open.
    if (clicked && AsWeaveElement(clicked) == AsWeaveElement(m_detailsElement).p) m_detailsElement.Release();
  } else {
    ToggleRowOfElement(m_detailsElement);
  }
  if (m_listElement) m_listElement->UpdateLayout();
  return 1;
}

void CRichListVelox::CloseDetails() {
  if (!m_openDetailRow) return;
  // The event is reset before the close begins and set when it has ended, by the animation's end
  // or directly below, so whoever waits on it sees this close and not an earlier one.
  if (m_detailsEvent) ResetEvent(m_detailsEvent);
  AnimateRequest request;
  request.element = m_openDetailRow->m_element;
  request.itemKey = kDetailClosed;
  request.tag = kAnimateCollapseHeight;
  if (!m_animation || !m_animation->Play(kAnimateCollapseHeight, &request)) {
    // Nothing animates it: closed at once, as the animation's end would.
    CloseDetailRow(m_openDetailRow->GetAnchor());
    EnableList();
    if (m_detailsEvent) SetEvent(m_detailsEvent);
  }
}

BOOL CRichListVelox::ReopenDetails(IOptSoftItem* softItem, IWeaveElement* clicked) {
  if (!m_openDetailRow) return FALSE;
  if (m_detailsEvent) ResetEvent(m_detailsEvent);
  // The target is remembered because the old details first have to collapse. The end of the
  // collapse opens the new ones; if no animation starts, the same handler is called at once and
  // the result is FALSE.
  m_reopenSoftItem = softItem;
  m_reopenElement = AsWeaveElement(clicked);
  AnimateRequest request;
  request.element = m_openDetailRow->m_element;
  request.itemKey = kDetailReopened;
  request.tag = kAnimateCollapseHeight;
  if (m_animation && m_animation->Play(kAnimateCollapseHeight, &request)) return TRUE;
  OnAnimationDone(kDetailReopened, 0, 0, nullptr);
  return FALSE;
}

void CRichListVelox::SlideDetails(IOptSoftItem* softItem) {
  // The detail row spans its line: moving it to another cell of the same
  // line refills it and moves its mark.
  if (!m_openDetailRow) return;
  m_openDetailRow->m_bigItemsIgnorable = BigItemsIgnorable();
  m_openDetailRow->Rebuild(softItem, m_detailsElement, GetSharedListResources(), m_noBootTime, m_iconLoader.get(),
                           m_checkedItems, m_optimisedItems, this);
  m_openDetailRow->PointMarkAt(m_detailsElement);
  m_openDetailRow->SetLayout(GetDetailRowTemplates().lineHeight, LONG(m_openDetailRow->ContainerChildCount()), -10);
  if (m_listElement) m_listElement->UpdateLayout();
  EnableList();
}

void CRichListVelox::OnToggleDetails(IOptSoftItem* softItem, IWeaveElement* clicked) {
  // Clicks during a detail animation are dropped, since its end still works with the current cell
  // and row.
  if (IsDetailAnimating() || !clicked) return;
  CComPtr<IWeaveElement> element = AsWeaveElement(clicked);
  // Without a sink nothing is animated: the old details close and the new ones open within this
  // call.
  if (!m_sinkAdvised) {
    CloseDetailRow(element);
    m_detailsElement = element;
    if (OpenDetails(softItem)) ++m_softExpand;
    return;
  }
  if (!m_detailsElement) {
    m_detailsElement = element;
    OpenDetails(softItem);
    ++m_softExpand;
    return;
  }
  // A second click on the same cell closes its details, or opens them again if they are closed.
  if (element.p == AsWeaveElement(m_detailsElement).p) {
    if (DetailsOpen()) {
      CListIconChildrenItem::MarkRecheckOnLeave(element);
      CloseDetails();
    } else {
      OpenDetails(softItem);
    }
    ++m_softExpand;
    return;
  }
  if (DetailsOpen()) {
    CComPtr<IWeaveElement> old = m_detailsElement;
    ToggleRowOfElement(old);
    m_detailsElement = element;
    ToggleRowOfElement(element);
    CComPtr<IWeaveElement> a, b;
    old->GetParentElement(&a);
    element->GetParentElement(&b);
    // Equal parents mean both cells stand in one line, so the open detail row can stay where it is
    // and is merely refilled. In different lines it has to collapse and open again under the other
    // one.
    if (a && a.p == b.p) {
      SlideDetails(softItem);
    } else {
      // Its look goes back with the old row, and comes again when it reopens.
      ToggleRowOfElement(element);
      m_detailsElement = old;
      ToggleRowOfElement(old);
      ReopenDetails(softItem, element);
    }
    ++m_softExpand;
    return;
  }
  m_detailsElement = element;
  OpenDetails(softItem);
}

// Returns 1 when a close was started, and the event then tells when it is done. The event still
// belongs to the list and must not be closed by the caller. With 0 there is nothing to wait for,
// and the event is not handed out.
int CRichListVelox::CloseOpenDetails(HANDLE* event) {
  if (IsDetailAnimating()) return 0;
  if (!DetailsOpen()) return 0;
  if (event) *event = m_detailsEvent;
  CloseDetails();
  return 1;
}

void CRichListVelox::CollapseOpenDetails() {
  if (IsDetailAnimating()) return;
  if (DetailsOpen()) CloseDetails();
}

void CRichListVelox::RefreshRowsOfItem(IOptItem* item) {
  IOptSoftItem* soft = item ? item->GetSoftItem() : nullptr;
  CRichListItemBase* row = FindRowByModel(soft);
  if (!row || row->m_kind != kRowCell) return;
  CListIconChildrenItem* cell = static_cast<CListIconChildrenItem*>(row);
  // The figures are refreshed on every call, but the cell's state changes only when its soft item
  // has nothing active left. The title's totals follow in either case.
  cell->ComputeFigures(m_allItems);
  if (CRichListItemBase::CountActiveItems(soft, &m_optimisedItems) == 0)
    cell->SetState(cell->ComputeState(&m_optimisedItems));
  CRichListItemBase* line = cell->m_parent;
  CRichListItemBase* title = line ? line->m_parent : nullptr;
  if (title && title->m_kind == kRowTitle) {
    CListOptTitleItem* t = static_cast<CListOptTitleItem*>(title);
    t->AddChildTotals(&m_optimisedItems);
    t->SetState(t->ComputeScanResultState(&m_optimisedItems));
  }
}

void CRichListVelox::DropDetailChildOf(IOptItem* item) {
  if (!m_openDetailRow) return;
  CRichListItemBase* child = nullptr;
  for (auto& entry : m_openDetailRow->ChildRows())
    if (entry.second && entry.second->m_model == item) child = entry.second;
  if (!child) return;
  RECT r = {0, 0, 0, 0};
  if (child->m_element) child->m_element->GetRect(&r);
  m_openDetailRow->RemoveChildOf(item);
  // The row object stays with the retired rows' era: freed at Reset.
  m_removedRows.push_back(child);
  CComPtr<IWeaveContainer> container;
  if (m_listElement) m_listElement->QueryInterface(IID_IWeaveContainer, reinterpret_cast<void**>(&container));
  if (container) container->OffsetContentHeight(-(r.bottom - r.top));
  m_openDetailRow->FitHeight(GetDetailRowTemplates().lineHeight);
  CRichListItemBase* cell = RowOf(m_detailsElement);
  if (cell && cell->m_kind == kRowCell) static_cast<CListIconChildrenItem*>(cell)->SetCheckValue(CombinedDetailValue());
}

void CRichListVelox::RemoveIgnoredItemFromDetails(IOptItem* item) {
  if (!m_openDetailRow || !item) return;
  IOptSoftItem* soft = item->GetSoftItem();
  if (item->IsGrouped() && soft) {
    for (int i = 0, n = soft->GetOptItemCount(); i < n; ++i) {
      IOptItem* other = soft->GetOptItem(i);
      if (other && other->IsGrouped()) DropDetailChildOf(other);
    }
  } else {
    DropDetailChildOf(item);
  }
  if (m_openDetailRow->ContainerChildCount() == 0) {
    // Nothing left to show: the details close, and the cell goes unless it
    // shows when empty.
    m_openDetailRow->Detach();
    RetireDetailRow();
    if (soft && !soft->GetShowEmpty()) {
      CRichListItemBase* cell = FindRowByModel(soft);
      if (cell && cell->m_kind == kRowCell) RemoveChildRow(cell->m_element, soft);
    }
    // The cell that owned the details is forgotten, so the next click opens new ones and does not
    // treat these as still there.
    m_detailsElement.Release();
  }
}

void CRichListVelox::OnIgnoreItem(IOptItem* item) {
  bool notSaved = false;
  if (item) {
    // The clicked item comes first, followed by the others of its group, since grouped items are
    // ignored together.
    std::vector<IOptItem*> ignored = {item};
    IOptSoftItem* soft = item->GetSoftItem();
    if (item->IsGrouped() && soft) {
      for (int i = 0, n = soft->GetOptItemCount(); i < n; ++i) {
        IOptItem* other = soft->GetOptItem(i);
        if (other && other != item && other->IsGrouped()) ignored.push_back(other);
      }
    }
    // Each item lowers the remaining count once, when it is first hidden;
    // one the list file did not take stays shown.
    for (IOptItem* it : ignored) {
      if (!it->IsIgnored() && !it->Ignore()) {
        notSaved = true;
        continue;
      }
      if (m_hiddenItems.insert(it).second && IsShownItem(it) && m_remaining > 0) --m_remaining;
    }
    // The rows change only if the clicked item itself was really ignored; if saving it failed, its
    // line stays.
    if (item->IsIgnored()) {
      if (item->IsGrouped() && soft && HasRuleText(soft)) ++m_ruleIgnore;
      RemoveIgnoredItemFromDetails(item);
      RefreshRowsOfItem(item);
      Send(GetOptitemIgnoredMsg(), 0, 0);
    }
  }
  if (m_ownerWindow) ::PostMessageW(m_ownerWindow, GetUpdateCheckedItemsCountSummaryMsg(), 0, 0);
  if (notSaved) TellIgnoreNotSaved(m_ownerWindow);
}

void CRichListVelox::OnIgnoreGroup(IOptSoftItem* softItem, CRichListItemBase*) {
  std::vector<IOptItem*> collected;
  bool notSaved = false;
  if (softItem) {
    for (int i = 0, n = softItem->GetOptItemCount(); i < n; ++i) {
      IOptItem* item = softItem->GetOptItem(i);
      if (!item || item->IsIgnored() || m_optimisedItems.count(item)) continue;
      // Only items whose ignoring was saved are collected, and only these leave the list below.
      if (!item->Ignore()) {
        notSaved = true;
        continue;
      }
      collected.push_back(item);
    }
  }
  // The details close while their cell is still in place, since refreshing may remove that cell.
  if (m_openDetailRow && m_openDetailRow->m_kind == kRowDetail) CloseDetailRow(m_openDetailRow->GetAnchor());
  RefreshAfterIgnore(collected);
  // Counted as a use unless every attempt failed: one saved out of three counts, none out of three
  // does not.
  if (!notSaved || !collected.empty()) {
    ++m_softIgnore;
    if (HasRuleText(softItem)) ++m_ruleIgnore;
  }
  if (m_listElement) {
    m_listElement->UpdateLayout();
    m_listElement->Redraw(TRUE);
  }
  if (notSaved) TellIgnoreNotSaved(m_ownerWindow);
}

int CRichListVelox::RefreshAfterIgnore(const std::vector<IOptItem*>& items) {
  for (IOptItem* item : items) {
    if (!item || !item->IsIgnored()) continue;
    if (m_hiddenItems.insert(item).second && IsShownItem(item) && m_remaining > 0) --m_remaining;
    IOptSoftItem* soft = item->GetSoftItem();
    // The cell stays while one of its items is still active. When several items of one soft item
    // are passed in and the first removes the cell, the others find no row and are skipped.
    if (!soft || CRichListItemBase::CountActiveItems(soft, &m_optimisedItems) > 0) continue;
    CRichListItemBase* row = FindRowByModel(soft);
    if (!row || row->m_kind != kRowCell) continue;
    // Line and title are read first, because RemoveChildRow cuts the cell's link to its line.
    CRichListItemBase* line = row->m_parent;
    CRichListItemBase* title = line ? line->m_parent : nullptr;
    if (!soft->GetShowEmpty()) {
      RemoveChildRow(row->m_element, soft);
    } else {
      CListIconChildrenItem* cell = static_cast<CListIconChildrenItem*>(row);
      cell->SetState(cell->ComputeState(&m_optimisedItems));
    }
    if (line && line->m_kind == kRowIconLine && title && title->m_kind == kRowTitle) {
      CListOptTitleItem* t = static_cast<CListOptTitleItem*>(title);
      t->AddChildTotals(&m_optimisedItems);
      t->SetState(t->ComputeScanResultState(&m_optimisedItems));
    }
  }
  Send(GetOptitemIgnoredMsg(), 0, 0);
  return 0;
}

// An empty set counts as optimised.
int CRichListVelox::AreItemsOptimized(const std::set<IOptItem*>& items) {
  for (IOptItem* item : items)
    if (!m_optimisedItems.count(item)) return 0;
  return 1;
}

CString CRichListVelox::GetUsageTags() const {
  CString tags;
  tags.AppendFormat(L"<softexpand=%d>", m_softExpand);
  tags.AppendFormat(L"<softignore=%d>", m_softIgnore);
  tags.AppendFormat(L"<softcheck=%d>", m_softCheck);
  tags.AppendFormat(L"<ruleignore=%d>", m_ruleIgnore);
  return tags;
}

LONG CRichListVelox::OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch*) {
  if (message == CListOptTitleItem::kMessageShowIcon) {
    // The show-icon message ends the pause that AddIconRow started; if the animation's end already
    // did so, nothing is pumped twice.
    if (m_scanPaused) {
      m_scanPaused = FALSE;
      PumpScan();
    }
    return 0;
  }
  if (message != WM_NOTIFY || !lParam) return 0;
  const NMHDR* header = reinterpret_cast<const NMHDR*>(static_cast<UINT_PTR>(lParam));
  const int code = int(header->code);
  if (code == -454) {
    // The notice that follows an expansion made by the scan is accepted once; any other is
    // answered with E_ABORT.
    if (m_titleExpandedDuringScan) {
      m_titleExpandedDuringScan = FALSE;
      return S_OK;
    }
    return E_ABORT;
  }
  if (code == -451) {
    POINT p;
    if (!GetCursorPos(&p) || !DetailsOpen()) return 0;
    // With details open, a notice from an icon line whose cells are not under the cursor asks for
    // the details to close. The request is posted, so the elements are not changed while their own
    // notice is being handled.
    IDispatch* source = reinterpret_cast<IDispatch*>(static_cast<UINT_PTR>(wParam));
    CRichListItemBase* row = RowOf(source);
    if (!row || row->m_kind != kRowIconLine || !row->m_element) return 0;
    const ULONG n = GetWeaveChildCount(row->m_element);
    if (n < 1 || n > 8) return 0;
    for (ULONG i = 0; i < n; ++i)
      if (IsPointOverWeaveElement(ChildAtIndex(row->m_element, i), p)) return 0;
    if (IsWindow()) PostMessageW(GetClickOtherPalceToCollapseDetailsMsg(), 0, 0);
  }
  return 0;
}

void CRichListVelox::OnTitleAnimationDone(CRichListItemBase*) {
  // The title that moved last is finished here, and the next waiting one becomes the target for
  // the cells still queued.
  if (m_scanningTitle) {
    m_scanningTitle->RecalcTotals();
    m_scanningTitle->SetStateFromCount();
    m_scanningTitle = nullptr;
    m_currentIconRow = nullptr;
    TakeNextWaitingTitle();
  }
  if (!m_scanQueue.empty()) PumpScan();
  // Set after the pump on purpose: a ScanStep that still finds a title moving resets the event and
  // starts the 100 ms timer, whose next tick then finds it set. In the other order the signal
  // would be lost.
  if (m_titleEvent) SetEvent(m_titleEvent);
}

void CRichListVelox::RefreshLayout(CRichListItemBase*) {
  if (!m_listElement) return;
  m_listElement->UpdateLayout();
  m_listElement->Redraw(TRUE);
}

// Scan rows and run rows share the fader, and each queue moves on only when
// a fade ends: a run started while the last scan rows still fade in (after
// the watchdog ended the scan) waits for the fader, so the end of either
// kind of fade moves the other queue on too.
void CRichListVelox::OnFadeInDone(CComPtr<IWeaveElement> element, int mode) {
  OnScanFadeDone(element, mode);
  if (m_state == kStateOptimising || m_state == kStateOptimiseDone || m_state == kStateOptimiseStopped) PumpOptimise();
}
void CRichListVelox::OnFadeOutDone(CComPtr<IWeaveElement> element, int mode) {
  OnOptimizeFadeDone(element, mode);
  if (!m_scanQueue.empty()) PumpScan();
}

void CRichListVelox::OnAnimationDone(DWORD_PTR itemKey, LONG, LONG, IWeaveElement*) {
  switch (itemKey) {
    case kIconRowInserted:
      // The line now has its place, so the cell that needed it can be built.
      if (m_scanPaused) {
        m_scanPaused = FALSE;
        PumpScan();
      }
      break;
    case kDetailInserted:
      EnableList();
      break;
    case kDetailClosed:
      if (m_openDetailRow) CloseDetailRow(m_openDetailRow->GetAnchor());
      EnableList();
      if (m_detailsEvent) SetEvent(m_detailsEvent);
      break;
    case kDetailReopened: {
      if (m_openDetailRow) CloseDetailRow(m_openDetailRow->GetAnchor());
      // The target is copied and cleared before the details open, so a later end of this kind
      // cannot open the same ones again.
      IOptSoftItem* soft = m_reopenSoftItem;
      CComPtr<IWeaveElement> clicked = m_reopenElement;
      m_reopenSoftItem = nullptr;
      m_reopenElement.Release();
      if (soft && clicked) {
        m_detailsElement = clicked;
        OpenDetails(soft);
      }
      EnableList();
      if (m_detailsEvent) SetEvent(m_detailsEvent);
      break;
    }
    case kDetailReshaped:
      // Reshaping and moving can run side by side; the list is enabled again by whichever of the
      // two ends last.
      if (!m_animation || !m_animation->IsPlaying(kDetailMoved)) EnableList();
      break;
    case kDetailMoved:
      if (!m_animation || !m_animation->IsPlaying(kDetailReshaped)) EnableList();
      break;
    case kResultFadeDone:
      if (m_ownerWindow) ::PostMessageW(m_ownerWindow, GetZorbNotifyShowResultWindowMsg(), 0, 0);
      break;
    default:
      break;
  }
}
