// The base every row of the rich optimisation list shares: the row's engine
// element (copied from a row template), its child rows keyed by their
// elements, its kind, the model object it shows, its sinks, its figures and
// its state; and the helpers that copy row templates and fetch row texts.
// A row stores itself as its element's user data, so the list and the rows
// find a row from an element (FromElement) and test its kind before they use
// it as a row of that kind. UI thread only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <map>
#include <set>

#include "iface/engine/optitem.h"
#include "iface/weave/weaveiface.h"
#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "ui/weave/rowresources.h"
#include "ui/weave/sinks.h"

enum RichRowKind : int {
  kRowTitle = 1,        // CListOptTitleItem: one category
  kRowCell = 2,         // CListIconChildrenItem, CListDiskChildItem: one software item
  kRowIconLine = 3,     // CListOptIconItem: a line of cells
  kRowDetailChild = 4,  // a detail child row
  kRowDetail = 5,       // the detail row of one software item
};

using OptItemSet = std::set<IOptItem*>;

class CRichListItemBase {
 public:
  CRichListItemBase() = default;
  CRichListItemBase(const CRichListItemBase&) = delete;
  CRichListItemBase& operator=(const CRichListItemBase&) = delete;
  virtual ~CRichListItemBase();

  // Deletes the child rows, forgets the model, un-advises every sink.
  void Reset();
  // Child rows of kinds 1 to 5 are deleted; rows of any other kind are only
  // let go. The map ends empty.
  void DeleteChildRows();

  CComPtr<IWeaveElement> GetElement() const { return m_element; }
  // Only a row without an element takes one.
  void SetElement(IWeaveElement* element);
  CComPtr<IWeaveElement> FindChildElement(WORD id, LONG deep) const;

  // Nothing for a null element or row, or an element already recorded.
  void AddChildRow(IWeaveElement* element, CRichListItemBase* row);
  void RemoveChildRow(IWeaveElement* element);
  CRichListItemBase* GetChildRow(IUnknown* element) const;
  // Smallest element pointer first.
  CComPtr<IWeaveElement> GetFirstChildElement() const;
  // The child whose rectangle's top is smallest; on a tie the first in map
  // order.
  CComPtr<IWeaveElement> GetTopmostChildElement() const;
  const std::map<IWeaveElement*, CRichListItemBase*>& ChildRows() const { return m_childRows; }

  // The software item's items that are not ignored and not in `excluded`.
  static int CountActiveItems(IOptSoftItem* softItem, const OptItemSet* excluded);
  // The row an element stores as its user data, or NULL.
  static CRichListItemBase* FromElement(IUnknown* element);
  // Stores the row as the element's user data; TRUE on success.
  static BOOL Attach(IWeaveElement* element, CRichListItemBase* row);

  HWND m_notifyWindow = nullptr;
  CComPtr<IWeaveElement> m_element;
  CRichListItemBase* m_parent = nullptr;  // not owned
  int m_kind = 0;
  void* m_model = nullptr;  // IOptCategory, IOptSoftItem or IOptItem by kind; not owned
  WeaveSinkList m_sinks;
  uint32_t m_time = 0;  // milliseconds
  int m_problemCount = 0;
  float m_boost = 0.0f;
  int m_state = 0;

 private:
  // Keys are element views (IID_IWeaveElement), one reference each.
  std::map<IWeaveElement*, CRichListItemBase*> m_childRows;
};

// The element view of any engine object, or NULL.
CComPtr<IWeaveElement> AsWeaveElement(IUnknown* object);

// A new element of the row class with the template's rectangle and content.
// E_INVALIDARG without a builder or a template; else the result of loading
// the content (the element is handed out as soon as it exists).
HRESULT CloneWeaveTemplate(IWeaveLayoutBuilder* builder, IWeaveElement** out, IWeaveElement* templ);
// The process-wide holder of the row templates.
ListTemplates& GetListTemplates();
// The text of a name in the shared row resources; empty without them.
CString LoadUiText(const wchar_t* name);
// LoadUiText after the shared row resources were loaded: the scan model asks
// for its count texts before any list may have loaded them.
CString LoadUiTextWithRowResources(const wchar_t* name);
// The template copied into the row's element (which the row must not have
// yet); `removeChildren` empties the copy. FALSE without templates or when
// the copy fails.
BOOL CreateElementFromTemplate(IWeaveElement* templ, CRichListItemBase* row, BOOL removeChildren);
// A copy of the template appended to the parent row's element and shown;
// with `out`, the child row takes it and is recorded under it. FALSE when
// the copy or the append fails.
BOOL AddChildFromTemplate(CRichListItemBase* parent, IWeaveElement* templ, IWeaveElement** out,
                          CRichListItemBase* child);
