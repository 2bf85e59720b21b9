/*
 * Keeps the tree of list rows and the engine elements behind them: a row holds one element and a
 * map from child elements to child rows. A template is cloned into a new element, the row takes
 * that element, and a child is then recorded under its parent. Map lookups first turn the pointer
 * they get into its IID_IWeaveElement view, because keys are compared by address. The helpers that
 * create elements do not call Attach, so FromElement finds a row only after that separate step.
 */
#include "pages/optimise/richrow.h"

#include <vector>

#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

CComPtr<IWeaveElement> AsWeaveElement(IUnknown* object) {
  // A failed query leaves the smart pointer null, so callers test the result itself.
  CComPtr<IWeaveElement> e;
  if (object) object->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&e));
  return e;
}

CRichListItemBase::~CRichListItemBase() {
  // Child rows and sinks go first, while this row still holds its element.
  Reset();
  m_element.Release();
}

void CRichListItemBase::Reset() {
  DeleteChildRows();
  m_model = nullptr;
  UnadviseAllWeaveSinks(m_sinks);
}

void CRichListItemBase::DeleteChildRows() {
  // Taken out first: a deleted row's own tear-down must not find itself here.
  std::map<IWeaveElement*, CRichListItemBase*> rows;
  rows.swap(m_childRows);
  for (auto& entry : rows) {
    CRichListItemBase* row = entry.second;
    entry.second = nullptr;
    // A row whose m_kind is still 0, the default, is not deleted here, so a child needs its kind
    // before its parent is reset.
    if (row && row->m_kind >= kRowTitle && row->m_kind <= kRowDetail) delete row;
  }
  // The keys' references are given back only now, so each key element outlives the row recorded
  // under it.
  for (auto& entry : rows) entry.first->Release();
}

void CRichListItemBase::SetElement(IWeaveElement* element) {
  if (!m_element && element) m_element = AsWeaveElement(element);
}

CComPtr<IWeaveElement> CRichListItemBase::FindChildElement(WORD id, LONG deep) const {
  CComPtr<IWeaveElement> found;
  if (m_element) m_element->FindChildById(id, deep, &found);
  return found;
}

void CRichListItemBase::AddChildRow(IWeaveElement* element, CRichListItemBase* row) {
  CComPtr<IWeaveElement> key = AsWeaveElement(element);
  if (!key || !row || m_childRows.count(key.p)) return;
  m_childRows[key.p] = row;
  key.Detach();  // the map's reference
}

void CRichListItemBase::RemoveChildRow(IWeaveElement* element) {
  CComPtr<IWeaveElement> key = AsWeaveElement(element);
  auto it = key ? m_childRows.find(key.p) : m_childRows.end();
  if (it == m_childRows.end()) return;
  // Saved first, because erase invalidates the iterator. The row is not deleted, and its former
  // parent will no longer delete it either.
  IWeaveElement* held = it->first;
  m_childRows.erase(it);
  held->Release();
}

CRichListItemBase* CRichListItemBase::GetChildRow(IUnknown* element) const {
  CComPtr<IWeaveElement> key = AsWeaveElement(element);
  auto it = key ? m_childRows.find(key.p) : m_childRows.end();
  return it == m_childRows.end() ? nullptr : it->second;
}

CComPtr<IWeaveElement> CRichListItemBase::GetFirstChildElement() const {
  return m_childRows.empty() ? CComPtr<IWeaveElement>() : CComPtr<IWeaveElement>(m_childRows.begin()->first);
}

CComPtr<IWeaveElement> CRichListItemBase::GetTopmostChildElement() const {
  IWeaveElement* best = nullptr;
  LONG bestTop = 0;
  for (auto& entry : m_childRows) {
    RECT r = {0, 0, 0, 0};
    entry.first->GetRect(&r);
    // The null test lets the first child in whatever its top. Tops of 40, 12 and 12 pick 40, then
    // the first 12; the strict comparison keeps the second from replacing it.
    if (!best || r.top < bestTop) {
      best = entry.first;
      bestTop = r.top;
    }
  }
  return CComPtr<IWeaveElement>(best);
}

int CRichListItemBase::CountActiveItems(IOptSoftItem* softItem, const OptItemSet* excluded) {
  if (!softItem) return 0;
  int count = 0;
  const int n = softItem->GetOptItemCount();
  for (int i = 0; i < n; ++i) {
    IOptItem* item = softItem->GetOptItem(i);
    if (!item || item->IsIgnored()) continue;
    if (excluded && excluded->count(item)) continue;
    ++count;
  }
  return count;
}

CRichListItemBase* CRichListItemBase::FromElement(IUnknown* element) {
  if (!element) return nullptr;
  CComPtr<IWeaveExtra> extra;
  DWORD_PTR data = 0;
  if (FAILED(element->QueryInterface(IID_IWeaveExtra, reinterpret_cast<void**>(&extra))) || !extra ||
      FAILED(extra->GetUserData(&data)))
    return nullptr;
  // The cast takes whatever number the element holds, so it is valid only for elements set through
  // Attach. The start panel's category boxes keep an IOptCategory pointer in the same place.
  return reinterpret_cast<CRichListItemBase*>(data);
}

BOOL CRichListItemBase::Attach(IWeaveElement* element, CRichListItemBase* row) {
  CComPtr<IWeaveExtra> extra;
  if (!element || FAILED(element->QueryInterface(IID_IWeaveExtra, reinterpret_cast<void**>(&extra))) || !extra)
    return FALSE;
  // The element keeps a bare number and owns nothing, so the row must stay alive as long as it can
  // be found this way.
  return SUCCEEDED(extra->SetUserData(reinterpret_cast<DWORD_PTR>(row)));
}

// --- Templates and texts ------------------------------------------------------

HRESULT CloneWeaveTemplate(IWeaveLayoutBuilder* builder, IWeaveElement** out, IWeaveElement* templ) {
  if (!builder || !templ) return E_INVALIDARG;
  if (out) *out = nullptr;
  RECT rect = {0, 0, 0, 0};
  templ->GetRect(&rect);
  CComPtr<IWeaveElement> element;
  HRESULT hr = builder->CreateElement(CLSID_WeaveContentElement, IID_IWeaveElement, reinterpret_cast<void**>(&element));
  if (FAILED(hr) || !element) return FAILED(hr) ? hr : E_FAIL;
  element->SetRect(&rect, FALSE);
  // After a later failure the caller still holds this reference and must release it.
  if (out) element.CopyTo(out);
  CComPtr<IWeaveContent> from, to;
  templ->QueryInterface(IID_IWeaveContent, reinterpret_cast<void**>(&from));
  element->QueryInterface(IID_IWeaveContent, reinterpret_cast<void**>(&to));
  if (!from || !to) return E_NOINTERFACE;
  CComBSTR content;
  hr = from->GetContent(&content);
  if (FAILED(hr)) return hr;
  hr = to->LoadContent(content);
  // The content carries the template's rectangle too; the copy keeps its own.
  element->SetRect(&rect, FALSE);
  return hr;
}

ListTemplates& GetListTemplates() { return GetListTemplateRoot(); }

CString LoadUiText(const wchar_t* name) {
  if (!name || !*name) return CString();
  return GetWeaveResourceString(GetSharedListResources(), name);
}

CString LoadUiTextWithRowResources(const wchar_t* name) {
  GetListItemIcons();
  return LoadUiText(name);
}

namespace {

CComPtr<IWeaveLayoutBuilder> SharedBuilder() {
  // A failed creation gives null, which CloneWeaveTemplate answers with E_INVALIDARG.
  CComPtr<IWeaveLayoutBuilder> builder;
  GetSharedWeaveLoader().CreateInstance(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder,
                                        reinterpret_cast<void**>(&builder));
  return builder;
}

}  // namespace

BOOL CreateElementFromTemplate(IWeaveElement* templ, CRichListItemBase* row, BOOL removeChildren) {
  if (!row || !GetListTemplates().root) return FALSE;
  CComPtr<IWeaveLayoutBuilder> builder = SharedBuilder();
  CComPtr<IWeaveElement> element;
  HRESULT hr = CloneWeaveTemplate(builder, &element, templ);
  if (FAILED(hr) || !element) return FALSE;
  row->SetElement(element);
  if (removeChildren && row->m_element) row->m_element->RemoveAllChildren();
  return TRUE;
}

BOOL AddChildFromTemplate(CRichListItemBase* parent, IWeaveElement* templ, IWeaveElement** out,
                          CRichListItemBase* child) {
  if (out) *out = nullptr;
  if (!parent) return FALSE;
  CComPtr<IWeaveLayoutBuilder> builder = SharedBuilder();
  CComPtr<IWeaveElement> element;
  if (FAILED(CloneWeaveTemplate(builder, &element, templ)) || !element) return FALSE;
  BOOL appended = FALSE;
  if (parent->m_element) {
    appended = SUCCEEDED(parent->m_element->AppendChild(element));
    element->ModifyStyle(kWeaveStyleVisible, 0);
    parent->m_element->UpdateLayout();
    parent->m_element->Redraw(TRUE);
  }
  // The child is recorded only when both pointers are given. This does not depend on the append,
  // so a FALSE result can still leave the child recorded under the parent.
  if (out && child) {
    child->SetElement(element);
    element.CopyTo(out);
    parent->AddChildRow(element, child);
  }
  return appended;
}
