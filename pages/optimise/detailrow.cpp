/*
 * Builds and sizes the panel of item rows that opens under a cell. A child consists of an element
 * in m_container and a row object in ChildRows; separate calls add and remove the two, and they
 * have to be kept in step. Rebuild empties both, sets the anchor, has Init look up the container
 * and the mark, and then adds the items still to be shown. AddDetailChild gets an element from
 * AddChildElement before the child fills it in. SetLayout stores the heights that FitHeight and
 * ComputeHeight use later.
 */
#include "pages/optimise/detailrow.h"

#include "module/suite/iconloader.h"
#include "pages/optimise/detailchild.h"
#include "pages/optimise/diskcell.h"
#include "pages/optimise/iconcell.h"
#include "pages/optimise/titlerow.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"
#include "ui/weave/rowresources.h"

namespace {

// COM promises a stable pointer per object only for IUnknown, so both sides are queried for it
// before comparing; two other interface pointers of one object may differ. Two nulls do not count
// as the same.
bool SameObject(IUnknown* a, IUnknown* b) {
  CComPtr<IUnknown> x, y;
  if (a) a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&x));
  if (b) b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&y));
  return x && x == y.p;
}

void ShowPart(IWeaveElement* root, WORD id, bool show) {
  CComPtr<IWeaveElement> part;
  if (root) root->FindChildById(id, 1, &part);
  if (part) part->ModifyStyle(show ? DWORD(kWeaveStyleVisible) : 0u, show ? 0u : DWORD(kWeaveStyleVisible));
}

}  // namespace

CListOptDetailItem::CListOptDetailItem(IWeaveElement* templ) { CreateElementFromTemplate(templ, this, FALSE); }

CListOptDetailItem::~CListOptDetailItem() {
  m_anchor.Release();
  m_container.Release();
  m_mark.Release();
  // The children go before the loaders they poll.
  DeleteChildRows();
}

// Binds the container and the mark of the current element. Both pointers are released before they
// serve as out-parameters, since writing over a held pointer would leak its reference. The
// container is emptied of elements only; row objects in ChildRows are left to the caller, as
// Rebuild does with DeleteChildRows.
int CListOptDetailItem::Init(IOptSoftItem* model) {
  m_model = model;
  m_container.Release();
  m_mark.Release();
  if (m_element) m_element->FindChildById(kContainerId, 1, &m_container);
  if (m_container) m_container->RemoveAllChildren();
  CComPtr<IWeaveElement> mark;
  if (m_element) m_element->FindChildById(kMarkId, 1, &mark);
  if (mark) mark->QueryInterface(IID_IWeaveImage, reinterpret_cast<void**>(&m_mark));
  if (m_mark) m_mark->SetImage(GetListItemIcons().images[kListIconSoftSelMark]);
  return 1;
}

int CListOptDetailItem::Rebuild(IOptSoftItem* model, IWeaveElement* anchor, IWeaveResource* const* resources,
                                int noBootTime, FileIconLoader* iconLoader, const OptItemSet& checked,
                                const OptItemSet& optimised, ListItemEventCallback* callback) {
  ClearContainer();
  DeleteChildRows();
  m_model = model;
  // The anchor has to be set before AddChildren, because AddChildElement walks up from it to
  // decide about the gap mark.
  SetAnchor(anchor);
  m_shownModel = model;
  Init(model);
  m_kind = kRowDetail;
  AddChildren(model, resources, noBootTime, iconLoader, checked, optimised, callback);
  return 1;
}

int CListOptDetailItem::AddChildren(IOptSoftItem* softItem, IWeaveResource* const* resources, int noBootTime,
                                    FileIconLoader* iconLoader, const OptItemSet& checked, const OptItemSet& optimised,
                                    ListItemEventCallback* callback) {
  if (!softItem) return 0;
  const int n = softItem->GetOptItemCount();
  for (int i = 0; i < n; ++i) {
    IOptItem* item = softItem->GetOptItem(i);
    // Ignored and already optimised items get no row, so the number of rows can be lower than
    // GetOptItemCount.
    if (!item || item->IsIgnored() || optimised.count(item)) continue;
    AddDetailChild(item, resources, noBootTime, iconLoader, checked.count(item) ? 1 : 0, callback);
  }
  return 0;
}

// Makes the row object, gets its element, and only then fills it through Create. The result is 1
// on every path, also when no row was made, so it does not tell success from failure.
int CListOptDetailItem::AddDetailChild(IOptItem* item, IWeaveResource* const* resources, int noBootTime,
                                       FileIconLoader* iconLoader, SHORT checkValue, ListItemEventCallback* callback) {
  const DetailRowTemplates& templates = GetDetailRowTemplates();
  CListDetailChildrenItem* child = new (std::nothrow) CListDetailChildrenItem(resources, noBootTime);
  if (!child) return 1;
  CComPtr<IWeaveElement> element;
  if (GetListTemplates().root && templates.line) {
    IOptSoftItem* soft = item ? item->GetSoftItem() : nullptr;
    // Set before Create, which reads the flag once to hide the link.
    if (soft && soft->GetBigTp() && !m_bigItemsIgnorable) child->m_showIgnoreLink = 0;
    child->m_listCallback = callback;
    child->m_kind = kRowDetailChild;
    AddChildElement(&element, child);
  }
  // A null element means that AddChildElement gave up before registering the child, so the child
  // is still owned here and is deleted.
  if (!element) {
    RemoveChildRow(element);
    delete child;
    return 1;
  }
  CRichListItemBase::Attach(element, child);
  // The child keeps a plain pointer to its loader, so a loader made here is stored in
  // m_ownLoaders, which outlives the children. If the allocation fails the pointer is null, and
  // Create then does not poll for an icon.
  if (!iconLoader) {
    m_ownLoaders.emplace_back(new (std::nothrow) FileIconLoader);
    iconLoader = m_ownLoaders.back().get();
  }
  child->m_iconLoader = iconLoader;
  // A missing description goes in as an empty string, which makes Create show its replacement
  // text. Without an item, the null name and description leave those labels as the template has
  // them.
  if (item)
    child->Create(checkValue, element, item, item->GetImage(), item->GetFile(), item->GetName(),
                  item->GetDescription() ? item->GetDescription() : L"", item->GetTime(), item->GetDisableRate());
  else
    child->Create(checkValue, element, nullptr, 0, nullptr, nullptr, nullptr, 0, 0);
  // Create may have shrunk the row through CompactLayout, so the panel and its container are laid
  // out again after it.
  if (m_element) m_element->UpdateLayout();
  if (m_container) {
    m_container->UpdateLayout();
    m_container->Redraw(TRUE);
  }
  return 1;
}

// Clones the line template into the container and, when out is given, registers the child for the
// new element. With a null out the child is not touched and the call ends after the append. The
// result tells whether the append worked, which is separate from out: without a container the
// element is still handed out and the result is FALSE.
BOOL CListOptDetailItem::AddChildElement(IWeaveElement** out, CRichListItemBase* child) {
  if (out) *out = nullptr;
  CComPtr<IWeaveElement> templ = GetDetailRowTemplates().line;
  if (!templ) return FALSE;
  CComPtr<IWeaveLayoutBuilder> builder;
  GetSharedWeaveLoader().CreateInstance(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder,
                                        reinterpret_cast<void**>(&builder));
  CComPtr<IWeaveElement> element;
  if (FAILED(CloneWeaveTemplate(builder, &element, templ)) || !element) return FALSE;
  const BOOL appended = m_container && SUCCEEDED(m_container->AppendChild(element));
  element->ModifyStyle(kWeaveStyleVisible, 0);
  if (m_container) {
    m_container->UpdateLayout();
    m_container->Redraw(TRUE);
  }
  if (!out) return appended;
  if (child) {
    child->SetElement(element);
    AddChildRow(element, child);
  }
  element.CopyTo(out);
  for (auto& entry : ChildRows()) ShowPart(entry.first, kGapMarkId, false);
  // Under the first of several lines, the newest child marks the gap to the
  // line below it.
  CRichListItemBase* cell = FromElement(m_anchor);
  // The parents are followed from the anchor cell to its line and on to the title row; if a link
  // is missing, no gap mark is shown.
  CRichListItemBase* line = cell ? cell->m_parent : nullptr;
  CRichListItemBase* title = line ? line->m_parent : nullptr;
  if (!cell || !line || !title || title->m_kind != kRowTitle) return appended;
  const size_t emptied = static_cast<CListOptTitleItem*>(title)->m_emptiedRows.size();
  const size_t lines = title->ChildRows().size();
  CComPtr<IWeaveElement> topmost = title->GetTopmostChildElement();
  // Emptied rows do not count as lines: with 1 emptied row, 3 lines pass (3 >= 1 + 2) and 2 do
  // not. Adding to the emptied count, rather than subtracting it from an unsigned size, avoids a
  // wrap below zero.
  if (lines >= emptied + 2 && topmost && SameObject(line->m_element, topmost)) {
    ShowPart(element, kGapMarkId, true);
    CComPtr<IWeaveElement> frame;
    if (m_container) m_container->GetParentElement(&frame);
    if (frame && GetWeaveElementId(frame) == kDiskFrameId && dynamic_cast<CListDiskChildItem*>(cell))
      ShowPart(frame, kDiskGapId, false);
  }
  return appended;
}

// Removes the first row that shows the item. The local pointer keeps the element alive while it
// leaves the container and the registry, and the loop returns at once because the registry has
// changed. A row may already have left the container through its ignore link, hence the check of
// the parent.
BOOL CListOptDetailItem::RemoveChildOf(IOptItem* item) {
  for (auto& entry : ChildRows()) {
    if (!entry.second || entry.second->m_model != item) continue;
    CComPtr<IWeaveElement> element(entry.first);
    CComPtr<IWeaveElement> parent;
    element->GetParentElement(&parent);
    if (parent && SameObject(parent, m_container)) m_container->RemoveChild(element);
    RemoveChildRow(element);
    return TRUE;
  }
  return FALSE;
}

// Takes out the elements only; the row objects stay registered until DeleteChildRows.
void CListOptDetailItem::ClearContainer() {
  if (!m_container || GetWeaveChildCount(m_container) == 0) return;
  m_container->RemoveAllChildren();
  m_container->UpdateLayout();
  m_container->Redraw(TRUE);
}

void CListOptDetailItem::Detach() {
  if (m_container) {
    m_container->RemoveAllChildren();
    m_container->UpdateLayout();
  }
  if (!m_element) return;
  m_element->RemoveAllChildren();
  m_element->UpdateLayout();
  CComPtr<IWeaveElement> owner;
  m_element->GetOwnerElement(&owner);
  if (owner) {
    owner->RemoveChild(m_element);
    owner->UpdateLayout();
  }
}

ULONG CListOptDetailItem::ContainerChildCount() const { return m_container ? GetWeaveChildCount(m_container) : 0; }

// Counts each nonzero value, so a box that Create set to -1 for "partly" counts as checked. A box
// that cannot be read does not.
int CListOptDetailItem::CountChecked() const {
  int n = 0;
  for (auto& entry : ChildRows()) {
    if (!entry.second || entry.second->m_kind != kRowDetailChild) continue;
    CListDetailChildrenItem* child = static_cast<CListDetailChildrenItem*>(entry.second);
    SHORT v = 0;
    if (child->m_checkBox && SUCCEEDED(child->m_checkBox->GetCheck(&v)) && v) ++n;
  }
  return n;
}

void CListOptDetailItem::SetAllChecks(SHORT value) {
  for (auto& entry : ChildRows()) {
    if (!entry.second || entry.second->m_kind != kRowDetailChild) continue;
    CListDetailChildrenItem* child = static_cast<CListDetailChildrenItem*>(entry.second);
    SHORT v = 0;
    // Boxes that already hold the value are left alone.
    if (child->m_checkBox && SUCCEEDED(child->m_checkBox->GetCheck(&v)) && v != value)
      child->m_checkBox->SetCheck(value);
  }
}

// Grouped items are switched together: a change to one of them is copied to the grouped rows of
// this panel. Changes to ungrouped items, or to items without a software item, do nothing here.
void CListOptDetailItem::SyncGroupChecks(IOptItem* item, SHORT value) {
  if (!item || !item->IsGrouped() || !item->GetSoftItem()) return;
  if (value == 2) value = 1;
  for (auto& entry : ChildRows()) {
    if (!entry.second || entry.second->m_kind != kRowDetailChild) continue;
    CListDetailChildrenItem* child = static_cast<CListDetailChildrenItem*>(entry.second);
    if (child->Item() && child->Item()->IsGrouped()) child->SetCheckValue(value);
  }
}

// Gives the panel and its container the same height: lines, extra and mark. With 3 lines of 60, an
// extra of 10 and a mark 8 high that is 180 + 10 + 8 = 198. The mark's height is kept for
// FitHeight, which adds 0 for it until this has run.
void CListOptDetailItem::SetLayout(LONG lineHeight, LONG count, LONG extra) {
  m_lineHeight = lineHeight;
  m_extraHeight = extra;
  if (m_element && m_mark) {
    RECT r = WeaveRectOf(m_element), m = WeaveRectOf(m_mark);
    r.bottom = r.top + count * lineHeight + extra + (m.bottom - m.top);
    m_element->SetRect(&r, FALSE);
    m_element->UpdateLayout();
    m_element->Redraw(TRUE);
    m_markHeight = m.bottom - m.top;
  }
  if (m_container && m_mark) {
    RECT c = WeaveRectOf(m_container), m = WeaveRectOf(m_mark);
    c.bottom = c.top + count * lineHeight + extra + (m.bottom - m.top);
    m_container->SetRect(&c, TRUE);
    m_container->UpdateLayout();
    m_container->Redraw(TRUE);
  }
}

// Sizes by the elements now in the container, not by ChildRows as ComputeHeight does. Two children
// of 60, a stored mark height of 8 and the margin of 18 give 146.
void CListOptDetailItem::FitHeight(LONG lineHeight) {
  if (!m_element) return;
  RECT r = WeaveRectOf(m_element);
  r.bottom = r.top + LONG(ContainerChildCount()) * lineHeight + m_markHeight + (m_extraMargin ? kExtraMargin : 0);
  m_element->SetRect(&r, FALSE);
  m_element->UpdateLayout();
}

LONG CListOptDetailItem::ComputeHeight() const {
  if (!m_container) return 0;
  RECT m = WeaveRectOf(m_mark);
  return m_lineHeight * LONG(ChildRows().size()) + m_extraHeight + (m.bottom - m.top);
}

// Centres the mark on the cell horizontally and leaves its vertical place alone. For a cell from
// 100 to 260 and a mark 20 wide, left becomes 100 + 140 / 2 = 170 and right 190. With show false
// the mark keeps its visibility, whether shown or hidden.
void CListOptDetailItem::MoveMark(IWeaveElement* cell, bool show) {
  if (!cell || !m_mark) return;
  RECT c = WeaveRectOf(cell), m = WeaveRectOf(m_mark);
  const LONG width = m.right - m.left;
  m.left = c.left + LONG(unsigned((c.right - c.left) - width) / 2u);
  m.right = m.left + width;
  m_mark->SetRect(&m, TRUE);
  if (show) m_mark->ModifyStyle(kWeaveStyleVisible, 0);
}

void CListOptDetailItem::PointMarkAt(IWeaveElement* cell) { MoveMark(cell, true); }
void CListOptDetailItem::PointMarkAtKeep(IWeaveElement* cell) { MoveMark(cell, false); }
