/*
 * Keeps one line of cells in two structures: the child-row map, which links an element to its cell
 * object, and the element tree, which gives the order on screen. Fades, totals and check syncing
 * walk the map, where order does not matter; finding the next line and shifting cells up walk the
 * tree. A cell that changes lines must therefore change both, along with its parent pointer.
 * Software items are reached through the cells' models and are not owned here.
 */
#include "pages/optimise/iconrow.h"

#include "pages/optimise/iconcell.h"

CListOptIconItem::CListOptIconItem(IWeaveElement* templ) {
  CreateElementFromTemplate(templ, this, TRUE);
  CreateMessageOnly();
}

// The window goes first, so no timer message can reach a half-destroyed object. Destroying it also
// ends a running fade-in, since Windows drops a window's timers with it.
CListOptIconItem::~CListOptIconItem() {
  if (IsWindow()) {
    KillTimer(kFadeOutTimer);
    DestroyWindow();
  }
  m_itemSummary.clear();
}

LRESULT CListOptIconItem::OnTimerMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
  OnTimer(wParam);
  return 0;
}

std::vector<CRichListItemBase*> CListOptIconItem::Cells() const {
  std::vector<CRichListItemBase*> cells;
  for (auto& entry : ChildRows())
    if (entry.second) cells.push_back(entry.second);
  return cells;
}

void CListOptIconItem::OnTimer(UINT_PTR id) {
  if (id != kFadeOutTimer && id != kFadeInTimer) return;
  const bool out = id == kFadeOutTimer;
  for (auto& entry : ChildRows()) {
    IWeaveElement* e = entry.first;
    int alpha = GetElementAlpha(e);
    // The sum is made in int and clamped before the cast to WORD. From 0 a fade-in gives 30, 60
    // and so on to 240, then 255 instead of 270, so it ends on the ninth tick.
    alpha = out ? (alpha - kFadeStep < 0 ? 0 : alpha - kFadeStep) : (alpha + kFadeStep > 255 ? 255 : alpha + kFadeStep);
    e->SetAlpha(WORD(alpha));
    e->Redraw(TRUE);
    // The rest of the tick's cells are still stepped.
    if (alpha == (out ? 0 : 255)) KillTimer(id);
  }
}

void CListOptIconItem::ShowNow() {
  for (auto& entry : ChildRows()) {
    entry.first->SetAlpha(255);
    entry.first->Redraw(TRUE);
  }
}

void CListOptIconItem::CollectItems(std::vector<IOptItem*>& items) const {
  for (CRichListItemBase* cell : Cells()) {
    if (cell->m_kind != kRowCell) continue;
    IOptSoftItem* soft = static_cast<IOptSoftItem*>(cell->m_model);
    if (!soft) continue;
    const int n = soft->GetOptItemCount();
    for (int i = 0; i < n; ++i) {
      IOptItem* item = soft->GetOptItem(i);
      if (item && !item->IsIgnored()) items.push_back(item);
    }
  }
}

// Items in the excluded set are left out of the count as well as the sums; a null set excludes
// nothing. Times are added as float across the groups and cut to whole units at the end.
void CListOptIconItem::RecalcTotals(const OptItemSet* excluded) {
  std::vector<IOptItem*> items;
  for (CRichListItemBase* cell : Cells()) {
    IOptSoftItem* soft = cell->m_kind == kRowCell ? static_cast<IOptSoftItem*>(cell->m_model) : nullptr;
    if (!soft) continue;
    const int n = soft->GetOptItemCount();
    for (int i = 0; i < n; ++i) {
      IOptItem* item = soft->GetOptItem(i);
      if (item && !item->IsIgnored() && !(excluded && excluded->count(item))) items.push_back(item);
    }
  }
  m_itemSummary.clear();
  BuildItemGroupSummary(items, m_itemSummary);
  m_problemCount = int(items.size());
  float time = 0.0f, boost = 0.0f;
  for (const ItemGroupSummary& s : m_itemSummary) {
    time += float(s.time);
    boost += s.boost;
  }
  m_time = uint32_t(time);
  m_boost = boost;
}

int CListOptIconItem::HasActiveItems(const OptItemSet* excluded) const {
  for (CRichListItemBase* cell : Cells()) {
    if (cell->m_kind != kRowCell) continue;
    if (CountActiveItems(static_cast<IOptSoftItem*>(cell->m_model), excluded)) return 1;
  }
  return 2;
}

void CListOptIconItem::SyncCells(const SHORT* value, int flag) {
  for (CRichListItemBase* cell : Cells())
    if (cell->m_kind == kRowCell) static_cast<CListIconChildrenItem*>(cell)->SyncCheckFromItem(value, flag);
}

CRichListItemBase* CListOptIconItem::GetNextRow() const {
  if (!m_parent || !m_parent->m_element || !m_element) return nullptr;
  CComPtr<IWeaveElement> parent = m_parent->m_element;
  ULONG count = 0, index = 0;
  if (FAILED(parent->GetChildCount(&count))) return nullptr;
  // The row's place among its parent's children (not the engine's index
  // property, which a layout may set).
  bool found = false;
  for (ULONG i = 0; i < count && !found; ++i) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = LONG(i);
    CComPtr<IWeaveElement> child;
    if (SUCCEEDED(parent->GetChildAt(v, &child)) && child && AsWeaveElement(child) == m_element.p) {
      index = i;
      found = true;
    }
  }
  // The last child has no successor, and an element not found among the children must not be taken
  // for index 0.
  if (!found || index + 1 >= count) return nullptr;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = LONG(index + 1);
  CComPtr<IWeaveElement> next;
  if (FAILED(parent->GetChildAt(v, &next)) || !next) return nullptr;
  return m_parent->GetChildRow(next);
}

// Returns this line's first cell still attached; the line that called detaches it. The recursion
// refills from the end: with lines A, B and C, B first appends C's first cell, then A takes the
// cell B returned, which was read before B grew.
CRichListItemBase* CListOptIconItem::TakeFirstIcon() {
  if (!m_element) return nullptr;
  CRichListItemBase* first = nullptr;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = 0;
  CComPtr<IWeaveElement> element;
  if (SUCCEEDED(m_element->GetChildAt(v, &element)) && element) {
    CRichListItemBase* cell = GetChildRow(element);
    if (cell && cell->m_kind == kRowCell) first = cell;
  }
  CRichListItemBase* next = GetNextRow();
  if (next && next->m_kind == kRowIconLine) {
    CListOptIconItem* line = static_cast<CListOptIconItem*>(next);
    CRichListItemBase* moved = line->TakeFirstIcon();
    if (moved && moved->m_element) {
      // This reference keeps the element alive between its removal from one line and its insertion
      // in the other.
      CComPtr<IWeaveElement> e = moved->m_element;
      line->m_element->RemoveChild(e);
      line->m_element->UpdateLayout();
      line->RemoveChildRow(e);
      m_element->AppendChild(e);
      e->SetOwnerElement(m_element);
      AddChildRow(e, moved);
      moved->m_parent = this;
      m_element->UpdateLayout();
    }
  }
  return first;
}
