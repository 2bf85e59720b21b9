#include "pages/optimise/richlist.h"

#include "module/suite/iconloader.h"
#include "pages/optimise/diskcell.h"
#include "pages/optimise/iconcell.h"
#include "pages/optimise/iconrow.h"
#include "pages/optimise/titlerow.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"
#include "ui/weave/rowresources.h"

namespace {

UINT NoCheckMessage() {
  static const UINT message = RegisterWindowMessageW(L"msg_zorb_is_cat_nocheck");
  return message;
}

CString ModuleString(UINT id) {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&NoCheckMessage), &module);
  const wchar_t* text = nullptr;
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
  m_detailsEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_titleEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  CWindowImpl<CRichListVelox, CWindow, RichListTimerTraits>::Create(nullptr);
}

CRichListVelox::~CRichListVelox() {
  Reset();
  if (IsWindow()) DestroyWindow();
  if (m_detailsEvent) CloseHandle(m_detailsEvent);
  if (m_titleEvent) CloseHandle(m_titleEvent);
  m_fader.reset();
  if (m_animation) m_animation->Destroy();
  m_animation.reset();
  UnadviseAllWeaveSinks(m_sinks);
  m_iconLoader.reset();
  m_listElement.Release();
}

LRESULT CRichListVelox::OnTimerMessage(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

BOOL CRichListVelox::LoadRowResources() {
  IWeaveResource** slot = GetSharedListResources();
  if (!slot) return FALSE;
  CString path = GetSharedWeaveLoader().GetThemeFolder() + L"\\VeloxOpt\\ResouceNew.xml";
  return SUCCEEDED(LoadWeaveResources(slot, path)) ? TRUE : FALSE;
}

BOOL CRichListVelox::Create(IWeaveElement* listElement, HWND ownerWindow) {
  if (!listElement || !ownerWindow) return FALSE;
  m_listElement = AsWeaveElement(listElement);
  if (m_listElement && LoadRowResources()) {
    m_sinkAdvised = TRUE;
    AdviseWeaveSink(this, m_sinks, m_listElement);
    m_created = TRUE;
    m_listElement->ModifyStyleEx(0, 1);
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
  m_ownerWindow = ownerWindow;
  m_arrowImage = GetListImageCache().GetImage(kPngArrow);
  return m_created;
}

void CRichListVelox::RestoreOpacity() {
  if (!m_listElement) return;
  CComPtr<IWeaveElement> parent;
  m_listElement->GetParentElement(&parent);
  if (!parent) return;
  parent->SetAlpha(255);
  parent->UpdateLayout();
  parent->Redraw(TRUE);
}

void CRichListVelox::Reset() {
  if (m_detailsEvent) ResetEvent(m_detailsEvent);
  if (m_titleEvent) ResetEvent(m_titleEvent);
  if (IsWindow())
    for (UINT_PTR id : {kCollapseWaitTimer, kTitleWaitTimer, kWatchdogTimer}) KillTimer(id);
  if (m_listElement) m_listElement->ModifyStyle(kWeaveStyleDisabled, 0);
  m_ruleIgnore = 0;
  m_confirmationOffered = 0;
  m_progressTarget = 55;
  m_scanPaused = FALSE;
  if (m_fader) m_fader->Finish();
  if (!m_animation) {
    m_animation.reset(new CVeloxAnimateControl);
    m_animation->SetOwner(this);
    m_animation->Init();
  } else {
    m_animation->StopAll();
    m_animation->Init();
  }
  m_optimisingTitle = nullptr;
  m_fadedRow = nullptr;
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
  m_elementMap.clear();
  m_modelMap.clear();
  m_allItems.clear();
  m_checkedItems.clear();
  m_hiddenItems.clear();
  m_optimisedItems.clear();
}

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
  const bool noCheck =
      m_ownerWindow && ::SendMessageW(m_ownerWindow, NoCheckMessage(), reinterpret_cast<WPARAM>(category), 0) != 0;
  row->SetState(noCheck ? CListOptTitleItem::kStateNoCheck : CListOptTitleItem::kStateWaiting);
  row->m_kind = kRowTitle;
  CRichListItemBase::Attach(row->m_element, row);
  InsertTitleElement(row->m_element, true);
  m_currentIconRow = nullptr;
  m_lastChildRow = nullptr;
  RecordElement(row->m_element, row);
  m_modelMap[category] = row;
  m_titleRows.push_back(row);
  row->m_element->UpdateLayout();
  if (m_listElement) m_listElement->UpdateLayout();
  return row;
}

CListOptIconItem* CRichListVelox::AddIconRow(int big) {
  CListOptIconItem* line = new (std::nothrow) CListOptIconItem(GetIconRowTemplates(big).first);
  if (!line) return nullptr;
  if (!line->m_element) {
    delete line;
    return nullptr;
  }
  CListOptTitleItem* title = m_scanningTitle;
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
  if (m_listElement) m_listElement->UpdateLayout();
  if (!m_currentIconRow) m_currentIconRow = line;
  return line;
}

int CRichListVelox::AddSoftItemRow(IOptSoftItem* softItem, CRichListItemBase** out) {
  if (!softItem) return 1;
  for (;;) {
    if (m_modelMap.count(softItem)) return 1;
    const int n = softItem->GetOptItemCount();
    for (int i = 0; i < n; ++i) {
      IOptItem* item = softItem->GetOptItem(i);
      if (!item) continue;
      if (!item->IsIgnored()) {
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
  if (!AddChildFromTemplate(m_currentIconRow, GetIconRowTemplates(big).second, &element, cell) || !element) {
    m_currentIconRow->RemoveChildRow(element);
    delete cell;
    if (m_listElement) m_listElement->UpdateLayout();
    return 0;
  }
  CRichListItemBase::Attach(element, cell);
  if (!m_iconLoader) m_iconLoader.reset(new (std::nothrow) FileIconLoader);
  cell->m_iconLoader = m_iconLoader.get();
  element->ModifyStyleEx(0xFF00, 0);
  const wchar_t* path = softItem->GetFile() && *softItem->GetFile() ? softItem->GetFile() : softItem->GetText();
  const wchar_t* name =
      softItem->GetDescription() && *softItem->GetDescription() ? softItem->GetDescription() : softItem->GetName();
  const int32_t aggregate = softItem->GetCheckState();
  SHORT check = aggregate == 0 ? 1 : aggregate == 1 ? 0 : aggregate == 2 ? 2 : 0;
  cell->Create(element, softItem, softItem->GetImage(), path, check, name, softItem->GetTime());
  const int active = CRichListItemBase::CountActiveItems(softItem, nullptr);
  m_remaining += active;
  if (m_scanningTitle) m_scanningTitle->m_problemCount += active;
  cell->m_kind = kRowCell;
  cell->m_parent = m_currentIconRow;
  cell->m_notifyWindow = m_ownerWindow;
  m_lastChildRow = cell;
  if (out) *out = cell;
  RecordElement(element, cell);
  m_modelMap[softItem] = cell;
  if (m_listElement) m_listElement->UpdateLayout();
  return 1;
}

void CRichListVelox::AddCancelledCategories() {
  if (m_titleRows.size() >= 3) return;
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
  return item && m_allItems.count(item) && !m_hiddenItems.count(item) && !m_optimisedItems.count(item) &&
         !item->IsIgnored();
}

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

void CRichListVelox::GetCheckedItems(std::vector<IOptItem*>& out) {
  CloseDetailRowNow();
  if (m_detailsElement) {
    CRichListItemBase* row = RowOf(m_detailsElement);
    if (row && row->m_kind == kRowCell) static_cast<CListIconChildrenItem*>(row)->ToggleExpanded();
    m_detailsElement.Release();
  }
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
          if (IsPending(item) && m_checkedItems.count(item)) out.push_back(item);
        }
      }
    }
  }
  if (m_listElement) m_listElement->ModifyStyle(kWeaveStyleDisabled, 0);
}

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

// --- Row reports, fades and animations ----------------------------------------------
// The queues that pace the rows and the row callbacks are not built yet: the
// rows' reports change nothing, the title events are only recorded.

void CRichListVelox::OnIgnoreItem(IOptItem*) {}
void CRichListVelox::OnCheckChanged(IOptItem*, int) {}
void CRichListVelox::OnSoftItemCheckChanged(IOptSoftItem*, int, int) {}
void CRichListVelox::OnToggleDetails(IOptSoftItem*, IWeaveElement*) {}
void CRichListVelox::OnIgnoreGroup(IOptSoftItem*, CRichListItemBase*) {}
int CRichListVelox::AreItemsOptimized(const std::set<IOptItem*>&) { return 0; }
void CRichListVelox::OnTitleAnimationDone(CRichListItemBase*) {
  if (m_titleEvent) SetEvent(m_titleEvent);
}
void CRichListVelox::RefreshLayout(CRichListItemBase*) {}
int CRichListVelox::CloseOpenDetails(HANDLE*) { return 0; }
void CRichListVelox::OnFadeInDone(CComPtr<IWeaveElement>, int) {}
void CRichListVelox::OnFadeOutDone(CComPtr<IWeaveElement>, int) {}
void CRichListVelox::OnAnimationDone(DWORD_PTR itemKey, LONG, LONG, IWeaveElement*) {
  if (itemKey == kIconRowInserted) m_scanPaused = FALSE;
}
