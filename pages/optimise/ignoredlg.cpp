/*
 * Fills and runs the list of ignored items, from which the user can restore entries one at a time,
 * by group or by tick. A worker thread loads the optimisation records, then creates the start-up
 * service and registers the message-only window with it; the service's notices make the window
 * collect rows. Rows come from records, start-up entries and built-in system items, and a kind and
 * number pair keeps repeated passes from adding one twice. A click is traced to its row by an id
 * kept in the row element. Restoring changes the ignore list, saves it, and only then removes
 * rows.
 */
#include "pages/optimise/ignoredlg.h"

#include <new>

#include "engine/themeformat.h"
#include "history/kelbrun.h"
#include "iface/engine/startopt.h"
#include "module/suite/kernel.h"
#include "module/system/regmsg.h"
#include "pages/optimise/richrow.h"
#include "ui/weave/elements.h"
#include "module/errors/VNTL.h"

// What the loader thread and the window share; the last Release frees it.
struct IgnoreLoadShared : CWorkerState {
  HWND window = nullptr;
  UINT message = 0;
  KelbrunRecordList records;
  // Written once by the loader and read by the window's thread, hence the interlocked exchange
  // that publishes it. It is released with this record, so neither side can lose it while still
  // holding a reference.
  IStartOptimize2* volatile service = nullptr;

  ~IgnoreLoadShared() override {
    if (service) ReleaseKernelObject(service);
  }
};

namespace {

// Shifts the rectangle without resizing it: left 30 and right 130 become 0 and 100.
void MoveToLeft(IWeaveElement* e) {
  RECT r = WeaveRectOf(e);
  OffsetRect(&r, -r.left, 0);
  e->SetRect(&r, FALSE);
}

CString TextOf(IStUpText* t) {
  CString s;
  if (t) {
    CProfiledPtr<IStUpText> p(t);
    if (p->IsNonEmpty()) s = p->GetText();
  }
  return s;
}

// Holds the list's row placement while rows are added: placed one by one,
// every row would move all those before it again.
class HeldListPlacement {
 public:
  explicit HeldListPlacement(IWeaveElement* list) : m_list(list) {
    if (m_list) m_list->ModifyState(kHoldFlags, 0, FALSE);
  }
  // Swaps the two masks of the constructor, so the hold also ends on an early return from the
  // collecting methods.
  ~HeldListPlacement() {
    if (m_list) m_list->ModifyState(0, kHoldFlags, FALSE);
  }
  HeldListPlacement(const HeldListPlacement&) = delete;
  HeldListPlacement& operator=(const HeldListPlacement&) = delete;

 private:
  static constexpr DWORD kHoldFlags = 0xFFF0;
  IWeaveElement* m_list;
};

const wchar_t kRestoreNotSavedText[] = L"忽略列表无法保存，所选项目仍在忽略列表中。";

// A string resource that is missing or empty gives the built-in text.
CString LoadText(UINT id, const wchar_t* fallback) {
  CString s;
  if (!s.LoadString(id) || s.IsEmpty()) s = fallback;
  return s;
}

// Runs on the worker thread. The records are loaded before the service is registered, so they are
// complete by the time a notice makes the window read them, and no lock is needed.
void LoadRecordsAndRegister(CWorkerState* state) {
  auto* shared = static_cast<IgnoreLoadShared*>(state);
  if (shared->records.LoadRestoreObject()) shared->records.Load();
  // A tab gone meanwhile registers no window for the service's notices.
  if (shared->Quitting() || !IsWindow(shared->window)) return;
  if (!shared->service && g_pfnWbxPlugin) {
    auto* service = static_cast<IStartOptimize2*>(CreateKernelObject(kWbxStartOptimize));
    if (service) {
      // Published first: the service posts its loaded notice as the window
      // registers, and the tab reads the service when it takes it.
      InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&shared->service), service);
      CProfiledPtr<IStartOptimize2>(service)->SetNotifyWindow(shared->window, shared->message);
    }
  }
}

}  // namespace

// Picks start-up entries whose state and advice disagree, or which are enabled with a rule flag
// set. A delayed entry that must start gives false even with a flag: the first test wants advice
// that it may be disabled, the second a disabled state, and the third an enabled one.
bool IsIgnoreCandidate(int32_t startState, int32_t adviceClass, int32_t entryFlag) {
  if ((startState == kStartStateEnabled || startState == kStartStateDelayed) && adviceClass == kStartAdviceMayDisable)
    return true;
  if (startState == kStartStateDisabled && adviceClass == kStartAdviceMustStart) return true;
  return startState == kStartStateEnabled && adviceClass != kStartAdviceMayDisable && entryFlag != 0;
}

CDlgWeavesIgnore::CDlgWeavesIgnore() = default;

CDlgWeavesIgnore::~CDlgWeavesIgnore() {
  if (m_shared) {
    // The quit flag is set before the abort, so a loader that comes back from its current call
    // sees it and does not go on to register the window.
    m_shared->RequestQuit();
    if (IStartOptimize2* service = m_shared->service) CProfiledPtr<IStartOptimize2>(service)->Abort();
  }
  // A loader still out after the wait keeps the record and ends on its own.
  m_loadWorker.Stop(5000);
  // Gone before the record: a late notice finds no window.
  if (m_hWnd) DestroyWindow();
  if (m_shared) m_shared->Release();
  UnadviseAllWeaveSinks(m_sinks);
  m_rows.clear();
  if (m_ignore) m_ignore->Release();
}

UINT CDlgWeavesIgnore::NotifyMessage() { return GetZorbZorbNotifyMsg(); }

// Acquired on first use and kept until the destructor releases it. A list set for testing takes
// precedence and is not released here.
IgnoreList* CDlgWeavesIgnore::List() {
  if (m_listForTesting) return m_listForTesting;
  if (!m_ignore) m_ignore = IgnoreList::Acquire();
  return m_ignore;
}

// Returns 0 when the page, its list or its row template cannot be had, and also for a second call
// once a root exists. Failing to get the window or the shared record still returns 1, as the page
// itself is usable.
int CDlgWeavesIgnore::Create(IWeaveElement* parent, const RECT* rect) {
  if (!parent || m_root) return 0;
  if (!m_loader.Init(GetSuiteFolderCached())) return 0;
  WeavePageRecipe recipe;
  recipe.layoutFile = L"IgnoreDlgNew.xml";
  recipe.resourceFile = L"VeloxOpt\\IgnoreDlgNew.xml";
  recipe.resourcesRequired = true;
  recipe.parent = parent;
  const int built = BuildWeavePage(m_loader, recipe, m_parts);
  if (!built || !m_parts.root) return 0;
  static IWeaveResource* shared = nullptr;
  LoadWeaveResources(&shared, CString(m_loader.GetThemeFolder() + L"\\VeloxOpt\\IgnoreDlgNew.xml"));

  m_root = m_parts.root;
  m_list = FindWeaveDescendant(m_root, kListId);
  if (!m_list) return 0;
  m_list->ModifyStyle(0x3, 0);
  m_rowTemplate = FindWeaveDescendant(m_root, kRowId);
  if (!m_rowTemplate) return 0;
  // The template stays hidden in the page; each clone is shown when it becomes a row.
  ShowWeaveElement(m_rowTemplate, FALSE);
  MoveToLeft(m_rowTemplate);
  m_countLabel = FindWeaveChildControl(m_root, kCountId, 1);
  m_empty = FindWeaveDescendant(m_root, kEmptyId);
  m_barA = FindWeaveDescendant(m_root, kBarAId);
  m_barB = FindWeaveDescendant(m_root, kBarBId);
  // The button reaches the sink as a click like the rows' controls do.
  if (CComPtr<IWeaveElement> button = FindWeaveDescendant(m_root, kRestoreCheckedId))
    AdviseWeaveSink(this, m_sinks, button);
  if (rect) m_root->SetRect(rect, TRUE);

  BuildListHeader();
  UpdateCountText();
  // The count update reaches this state only when there is a count label; this call hides the list
  // parts without one too. It comes after the header is built, because the header is among the
  // parts hidden.
  ShowEmptyState(true);

  CreateMessageOnly();
  // Without the window nothing could receive the notices: no registration,
  // no thread; the start-scan panel's refresh still lists what it can.
  if (!m_hWnd) return 1;
  m_shared = new (std::nothrow) IgnoreLoadShared;
  if (!m_shared) return 1;
  // Both fields are filled before the thread starts, since it reads them without a lock.
  m_shared->window = m_hWnd;
  m_shared->message = NotifyMessage();
  m_loadWorker.Start(m_shared, &LoadRecordsAndRegister, CWorker::kPlain);
  return 1;
}

// Replaces an existing header, so it can be called again. The member is set only at the end; after
// an early return it stays empty, which the show and hide code accepts.
void CDlgWeavesIgnore::BuildListHeader() {
  if (m_header) {
    m_root->RemoveChild(m_header);
    m_header.Release();
  }
  IWeaveApplication* app = GetSharedWeaveLoader().application;
  if (!app) app = m_loader.application;
  if (!app || !m_list) return;
  CComPtr<IWeaveElement> header;
  app->CreateObject(CLSID_WeaveElement, IID_IWeaveElement, CComBSTR(WEAVE_LIST_HEADER_CLASS),
                    reinterpret_cast<void**>(&header));
  CComPtr<IWeaveListHeader> view = QueryWeave<IWeaveListHeader>(header, IID_IWeaveListHeader);
  if (!header || !view) return;
  const RECT list = WeaveRectOf(m_list);
  // The band sits directly on top of the list: a list top of 60 gives a band from 37 to 60.
  RECT band = {list.left, list.top - 23, list.right, list.top};
  header->SetRect(&band, FALSE);
  header->SetLayoutValue(0);
  m_root->AppendChild(header);
  IWeaveResource* resources = m_parts.resources;
  view->SetSeparatorImage(GetWeaveResourceImage(&resources, L"IDI_SPLITER_CAP"));
  CComPtr<IUnknown> background;
  CreateWeaveBackgroundObject(app, CLSID_WeaveBackgroundTheme, L"ignore_listheader", &background);
  if (background) header->AttachBackground(background);

  struct Cell {
    LONG left, right;
    UINT text;
    const wchar_t* fallback;
  };
  // Cell edges are relative to the header and meet without gaps: widths of 210, 560 and 100 make
  // 870 in all. A column whose element cannot be created is skipped and the others are still
  // inserted.
  const Cell cells[3] = {{0, 210, kIdsName, L"名称"}, {210, 770, kIdsDesc, L"描述"}, {770, 870, kIdsAction, L"操作"}};
  const LONG height = band.bottom - band.top;
  for (const Cell& c : cells) {
    CComPtr<IWeaveElement> cell, title;
    app->CreateObject(CLSID_WeaveElement, IID_IWeaveElement, CComBSTR(L"default"), reinterpret_cast<void**>(&cell));
    if (!cell) continue;
    RECT r = {c.left, 0, c.right, height};
    cell->SetRect(&r, FALSE);
    cell->ModifyStyle(0, 0x20);
    if (background) cell->AttachBackground(background);
    app->CreateObject(CLSID_WeaveElement, IID_IWeaveElement, CComBSTR(L"runitem_title"),
                      reinterpret_cast<void**>(&title));
    // Falls back to a plain label when the themed title class cannot be created.
    if (!title)
      app->CreateObject(CLSID_WeaveElement, IID_IWeaveElement, CComBSTR(L"label"), reinterpret_cast<void**>(&title));
    if (title) {
      RECT t = {18, -6, c.right - c.left, height};
      title->SetRect(&t, FALSE);
      title->ModifyFlags(0x200, 0);
      SetWeaveControlText(QueryWeave<IWeaveControl>(title, IID_IWeaveControl), LoadText(c.text, c.fallback));
      cell->AppendChild(title);
    }
    view->InsertItem(-1, cell);
  }
  header->UpdateLayout();
  if (CComPtr<IWeaveContainer> container = QueryWeave<IWeaveContainer>(m_list, IID_IWeaveContainer))
    container->SetColumnHeader(header);
  m_header = header;
}

// The empty notice and the list parts exclude each other. Parts the theme lacks are null and are
// skipped.
void CDlgWeavesIgnore::ShowEmptyState(bool empty) {
  IWeaveElement* parts[] = {m_countLabel, m_header, m_barA, m_barB, m_list};
  if (empty) {
    for (IWeaveElement* e : parts)
      if (e) ShowWeaveElement(e, FALSE);
    if (m_empty) ShowWeaveElement(m_empty, TRUE);
    return;
  }
  if (m_empty) ShowWeaveElement(m_empty, FALSE);
  for (IWeaveElement* e : parts)
    if (e) {
      ShowWeaveElement(e, TRUE);
      e->Redraw(TRUE);
    }
}

void CDlgWeavesIgnore::UpdateCountText() {
  const int count = int(m_rows.size());
  if (m_list && m_countLabel) {
    // The label first holds the format itself. It must be read once before the first write,
    // because from then on the label holds finished text with the number already in it.
    if (!m_formatTaken) {
      m_countFormat = GetWeaveControlText(m_countLabel);
      m_formatTaken = true;
    }
    if (!m_countFormat.IsEmpty()) {
      // The format is theme text: the checked formatter takes it.
      std::wstring text = FormatThemeText(m_countFormat, {ThemeInt(count)});
      SetWeaveControlText(m_countLabel, text.c_str());
      m_countLabel->Redraw(TRUE);
    }
    ShowEmptyState(count == 0);
  }
  // The main panel learns the count even when this page has no list or label.
  if (m_mainPanel) m_mainPanel->RefreshHeaderLinks(count);
}

void CDlgWeavesIgnore::ResetView() {
  if (m_rows.empty() || !m_list) return;
  if (CComPtr<IWeaveContainer> list = QueryWeave<IWeaveContainer>(m_list, IID_IWeaveContainer)) list->SetScrollPos(0);
}

// Acts at most once on each of the two notices. The changed notice gives an early list; the loaded
// one collects again, adds the system items and closes the door, so a changed notice that comes
// after it is ignored.
void CDlgWeavesIgnore::OnZorbNotify(WPARAM wParam, LPARAM lParam) {
  if (m_lastHandled) return;
  const WORD code = LOWORD(wParam);
  if (code == kStartNotifyChanged && lParam == 0 && !m_firstHandled) {
    m_firstHandled = TRUE;
    CollectIgnoredRows();
    UpdateCountText();
  } else if (code == kStartNotifyLoaded) {
    m_lastHandled = TRUE;
    CollectIgnoredRows();
    AddIgnoredSystemRows();
    UpdateCountText();
  }
}

// May run twice: rows already present are refused by their kind and number. The shared record is
// absent when the window could not be made, and then nothing is collected here.
void CDlgWeavesIgnore::CollectIgnoredRows() {
  IgnoreList* list = List();
  if (!list || !m_shared) return;
  HeldListPlacement held(m_list);
  if (IKelbrunRestore* restore = m_shared->records.RestoreObject()) {
    CProfiledPtr<IKelbrunRestore> r(restore);
    const uint32_t count = r->GetCount();
    for (uint32_t i = 0; i < count; ++i) {
      IKelbrunRestoreItem* item = r->GetItem(i);
      if (!item) continue;
      CProfiledPtr<IKelbrunRestoreItem> p(item);
      const wchar_t* name = p->GetName();
      // Only records still waiting to be optimised are listed, and only if their name is on the
      // ignore list.
      if (!name || !list->Contains(name) || p->GetOptimizedState() != 0) continue;
      // Packs both ids into one number, 16 bits each: main 0x12 and sub 0x34 give 0x00120034.
      // Higher bits are masked off so that they cannot spill into the other half.
      const uint32_t key = (uint32_t(p->GetMainId() & 0xFFFF) << 16) | uint32_t(p->GetSubId() & 0xFFFF);
      AddIgnoredRow(kEngineRecord, key, name, CString(), 0);
    }
  }
  IStartOptimize2* service = m_shared->service;
  if (!service) return;
  CProfiledPtr<IStartOptimize2> s(service);
  const int32_t count = s->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    CComPtr<IStUpInfo> info;
    CComPtr<IStUpInfoEx> ex;
    if (FAILED(s->GetInfo(i, &info)) || !info || FAILED(s->GetInfoEx(i, &ex)) || !ex) continue;
    CComPtr<IStUpText> keyText;
    CProfiledPtr<IStUpInfo>(info.p)->GetName(&keyText);
    const CString key = TextOf(keyText);
    if (key.IsEmpty() || !list->Contains(key)) continue;
    auto* ex2 = dynamic_cast<IStUpInfoEx2*>(ex.p);
    // Entries without the extended interface count as having no rule flag, so only the first two
    // candidate tests can accept them.
    const int32_t flag = ex2 ? CProfiledPtr<IStUpInfoEx2>(ex2)->GetRuleFlag() : 0;
    if (!IsIgnoreCandidate(CProfiledPtr<IStUpInfo>(info.p)->GetStartState(),
                           CProfiledPtr<IStUpInfoEx>(ex.p)->GetAdviceClass(), flag))
      continue;
    CComPtr<IStUpText> descText;
    CProfiledPtr<IStUpInfoEx>(ex.p)->GetText(&descText);
    AddIgnoredRow(kStartupEntry, uint32_t(i), key, TextOf(descText), CProfiledPtr<IStUpInfoEx>(ex.p)->GetGroupKey());
  }
}

// System items have no number of their own, so each name gets the next one and keeps it. The same
// name then gives the same row key on a later call. A null name counts as an empty one.
uint32_t CDlgWeavesIgnore::GetSystemItemKey(const wchar_t* name) {
  CString n = name ? name : L"";
  auto it = m_systemKeys.find(n);
  if (it != m_systemKeys.end()) return it->second;
  const uint32_t key = ++m_lastSystemKey;
  m_systemKeys[n] = key;
  return key;
}

void CDlgWeavesIgnore::AddIgnoredSystemRows() {
  IgnoreList* list = List();
  if (!m_mainPanel || !list) return;
  HeldListPlacement held(m_list);
  // Seeded with the names already listed, so an item shown as a record or start-up entry does not
  // appear again as a system item. This is why the other rows are collected first.
  std::set<CString> shown;
  for (const auto& r : m_rows) shown.insert(r.second.name);
  std::vector<IgnoreList::Entry> entries;
  list->CopyEntries(entries);
  for (const IgnoreList::Entry& e : entries) {
    if (!m_mainPanel->IsBuiltInSystemItem(e.name.c_str()) || shown.count(CString(e.name.c_str()))) continue;
    AddIgnoredRow(kSystemItem, GetSystemItemKey(e.name.c_str()), e.name.c_str(), e.text.c_str(), 0);
    shown.insert(CString(e.name.c_str()));
  }
}

void CDlgWeavesIgnore::AddIgnoredRow(RowKind kind, uint32_t number, const CString& name, const CString& desc,
                                     int32_t group) {
  if (HasRow(kind, number) || !m_list || !m_rowTemplate) return;
  CComPtr<IWeaveElement> row;
  if (FAILED(CloneWeaveTemplate(m_parts.builder, &row, m_rowTemplate)) || !row) return;
  const uint32_t id = m_nextRowId++;
  row->SetLayoutValue(0);
  ShowWeaveElement(row, TRUE);
  m_list->AddListItem(row);
  // The id ties the element to its entry in the row map; click handling reads it back.
  row->SetUserData(id);
  MoveToLeft(row);
  Row info{kind, number, name, group, row, nullptr};
  CComPtr<IWeaveElement> head = FindWeaveChildElement(row, kRowHeadId, 1);
  if (head) {
    if (CComPtr<IWeaveControl> label = FindWeaveChildControl(head, kNameId, 1)) {
      SetWeaveControlText(label, name);
      label->ModifyFlags(0x8000, 0);
      label->SetTipText(CComBSTR(name));
    }
    if (CComPtr<IWeaveElement> box = FindWeaveChildElement(head, kCheckId, 1)) {
      info.check = QueryWeave<IWeaveTabElement>(box, IID_IWeaveTabElement);
      if (info.check) {
        // New rows start ticked, so restoring the checked ones takes every row the user has not
        // unticked.
        info.check->SetCheck(1);
        AdviseWeaveSink(this, m_sinks, box);
      }
    }
  }
  if (CComPtr<IWeaveControl> label = FindWeaveChildControl(row, kDescId, 1)) {
    label->ModifyStyle(0x8000, 0);
    SetWeaveControlText(label, desc);
    label->ModifyFlags(0x8000, 0);
    label->SetTipText(CComBSTR(desc));
  }
  if (CComPtr<IWeaveElement> panel = FindWeaveChildElement(row, kLinkPanelId, 1))
    if (CComPtr<IWeaveElement> link = FindWeaveChildElement(panel, kRestoreLinkId, 1))
      AdviseWeaveSink(this, m_sinks, link);
  m_list->Redraw(TRUE);
  // The key and the row are entered together and must be erased together; a key left behind would
  // stop the item from being listed again.
  m_keys.insert({uint8_t(kind), number});
  m_rows[id] = info;
}

void CDlgWeavesIgnore::RemoveRow(uint32_t rowId) {
  auto it = m_rows.find(rowId);
  if (it == m_rows.end()) return;
  Row& r = it->second;
  if (CComPtr<IWeaveElement> box = FindWeaveChildElement(r.element, kCheckId, 1)) UnadviseWeaveSink(m_sinks, box);
  if (CComPtr<IWeaveElement> link = FindWeaveChildElement(r.element, kRestoreLinkId, 1))
    UnadviseWeaveSink(m_sinks, link);
  if (m_list) {
    m_list->RemoveChild(r.element);
    m_list->UpdateLayout();
  }
  // The key is erased while the row still exists, because the reference to it dies with the map
  // entry on the next line.
  m_keys.erase({uint8_t(r.kind), r.number});
  m_rows.erase(it);
}

// Climbs the given number of parents and reads the id there. Two steps lead from a check box
// through the row head, or from a restore link through its panel, to the row. The id is checked
// against the row map, and 0 means no row.
uint32_t CDlgWeavesIgnore::RowIdOf(IDispatch* element, int up) const {
  CComPtr<IWeaveElement> at = QueryWeave<IWeaveElement>(element, IID_IWeaveElement);
  for (int i = 0; i < up && at; ++i) {
    CComPtr<IWeaveElement> parent;
    at->GetParentElement(&parent);
    at = parent;
  }
  DWORD_PTR data = 0;
  if (!at || FAILED(at->GetUserData(&data))) return 0;
  return m_rows.count(uint32_t(data)) ? uint32_t(data) : 0;
}

bool CDlgWeavesIgnore::SaveRestored(IgnoreList* list) {
  if (list->SaveOrRevert()) return true;
  // The rows stay: the file still ignores them, and would again at the next
  // start.
  WeaveMessageBox(m_hWnd, kRestoreNotSavedText, LoadText(kIdsCaption, L"提示"), MB_ICONEXCLAMATION | MB_OK);
  return false;
}

// Restores the clicked row, or its whole group for a start-up entry with a nonzero group key. If
// rows 4 and 6 share group 7, a click on either restores both. The ids are gathered first because
// removing a row erases from the map being walked.
void CDlgWeavesIgnore::OnRestoreRow(IDispatch* element) {
  IgnoreList* list = List();
  const uint32_t id = list ? RowIdOf(element, 2) : 0;
  if (id) {
    const Row row = m_rows[id];
    std::vector<uint32_t> restored;
    if (row.kind == kStartupEntry && row.group != 0) {
      for (const auto& r : m_rows)
        if (r.second.kind == kStartupEntry && r.second.group == row.group) restored.push_back(r.first);
    } else {
      restored.push_back(id);
    }
    for (uint32_t r : restored) list->Remove(m_rows[r].name);
    // Rows go only after a successful save, and after their names were used to change the list.
    if (SaveRestored(list))
      for (uint32_t r : restored) RemoveRow(r);
  }
  UpdateCountText();
  WriteTag(L"<IgnoreDlgUnIgnore=1>");
}

// Gives every start-up row of the same group the clicked box's state, so a group is ticked or
// unticked as one. Group 0 means no group, and such a row stands alone.
void CDlgWeavesIgnore::OnRowCheck(IDispatch* element) {
  const uint32_t id = RowIdOf(element, 2);
  if (!id) return;
  const Row& row = m_rows[id];
  if (!row.check) return;
  SHORT state = 0;
  row.check->GetCheck(&state);
  if (row.kind != kStartupEntry || row.group == 0) return;
  for (auto& r : m_rows)
    if (r.second.kind == kStartupEntry && r.second.group == row.group && r.second.check)
      r.second.check->SetCheck(state);
}

void CDlgWeavesIgnore::OnRestoreChecked() {
  IgnoreList* list = List();
  if (!list) return;
  std::vector<uint32_t> ticked;
  for (const auto& r : m_rows) {
    SHORT state = 0;
    if (r.second.check && SUCCEEDED(r.second.check->GetCheck(&state)) && state) ticked.push_back(r.first);
  }
  for (uint32_t id : ticked) list->Remove(m_rows[id].name);
  if (SaveRestored(list))
    for (uint32_t id : ticked) RemoveRow(id);
  if (m_list) m_list->Redraw(TRUE);
  UpdateCountText();
  // The tag carries the number of ticked rows, whether or not the save succeeded.
  WriteTag(MakeUsageTag(L"IgnoreDlgRecover", int(ticked.size())));
}

LONG STDMETHODCALLTYPE CDlgWeavesIgnore::OnWeaveMessage(UINT message, UINT wParam, UINT, IDispatch* element) {
  // No exception may leave this method, as it is called by the interface engine; whatever the
  // handlers throw is recorded here and 0 is returned.
  try {
    if (!IsWeaveButtonClick(message, wParam)) return 0;
    WORD id = 0;
    if (CComPtr<IWeaveElement> e = QueryWeave<IWeaveElement>(element, IID_IWeaveElement)) e->GetId(&id);
    // The element's own id comes first; the low word of the message parameter serves when there is
    // no element or its id is 0.
    if (!id) id = LOWORD(wParam);
    if (id == kRestoreLinkId)
      OnRestoreRow(element);
    else if (id == kCheckId && element)
      OnRowCheck(element);
    else if (id == kRestoreCheckedId)
      OnRestoreChecked();
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return 0;
}

// The tag is kept in memory before any reporting, so a reporter that cannot be loaded or opened
// does not lose it there. The reporter is created on first use and opened and closed around each
// write.
void CDlgWeavesIgnore::WriteTag(const CString& tag) {
  m_tags.push_back(tag);
  if (!m_stats) m_stats.reset(new (std::nothrow) UsageStatReporter);
  if (!m_stats || !m_stats->Load()) return;
  if (!m_stats->Open()) return;
  m_stats->Write(tag);
  m_stats->Close();
}
