/*
 * Builds the history list from a layout file, fills it from a history model and turns clicks on it
 * into state changes of startup items. Create loads the layout, finds the controls, makes the
 * hidden window and starts the model last, because the model's load message is what leads to
 * OnHistoryLoaded and the filling of the rows. A click or menu choice ends in ApplyAction, which
 * changes the item at once and hands its related items to the worker; the worker's notices come
 * back as window messages. Rows, sets and worker batches hold plain item pointers, so a model is
 * given up through DropModel, which first stops the worker.
 */
#include "history/historypanel.h"

#include <memory>
#include <new>

#include "history/restoredlg.h"
#include "module/suite/iconloader.h"
#include "module/system/regmsg.h"
#include "ui/framework/dialogs.h"
#include "ui/weave/elements.h"
#include "module/errors/VNTL.h"

namespace {

const wchar_t kLayoutFile[] = L"VeloxOpt\\HistoryPanel.xml";
// Looked up with FindWindowW to give the modal dialogs their owner window.
const wchar_t kMainWindowClass[] = L"RezuveRadiMainClass";
// The longest DropModel waits for a running batch; after that the model is left for the worker to
// delete.
const DWORD kWorkerWaitMs = 1000;
const DWORD kHoverColor = 0xFFF0F8FF;

// Shared by the panels of the process and read anew for each model, so a factory set later takes
// effect at the next NewModel.
HookSlot<CHistoryPanel::HistoryFactory> g_historyFactory;

// Gives an empty pointer both for a null object and for an interface the object lacks, so callers
// test one thing instead of an HRESULT.
template <class T>
CComPtr<T> As(IUnknown* object, REFIID iid) {
  CComPtr<T> p;
  if (object) object->QueryInterface(iid, reinterpret_cast<void**>(&p));
  return p;
}

// Shifts sideways only: a rectangle {40, 10, 240, 50} becomes {0, 10, 200, 50}.
void MoveToLeftEdge(IWeaveElement* e) {
  RECT r = {};
  if (!e || FAILED(e->GetRect(&r))) return;
  RECT moved = {0, r.top, r.right - r.left, r.bottom};
  e->SetRect(&moved, TRUE);
}

CString LoadText(UINT id) {
  CString s;
  if (!s.LoadString(id)) s.Empty();
  return s;
}

// A row carries its item as user data, but a heading carries its group in the same slot. Callers
// must know that the element is a row, since the cast checks nothing. No reference is taken on the
// item.
IStartupItem* ItemOf(IWeaveElement* row) {
  DWORD_PTR data = 0;
  if (!row || FAILED(row->GetUserData(&data))) return nullptr;
  return reinterpret_cast<IStartupItem*>(data);
}

}  // namespace

// The worker posts with this number and the message map compares with it, so both sides take it
// from here.
UINT CHistoryPanel::GetGroupItemOptedMessage() { return GetVeloxGroupItemOptedMsg(); }

UINT CHistoryPanel::GetGroupOptEndMessage() { return GetVeloxGroupOptEndMsg(); }

HookSlot<CHistoryPanel::HistoryFactory>& CHistoryPanel::HistoryFactoryForTesting() { return g_historyFactory; }

// The window does not exist yet, so this first worker gets a null window, which Create fills in
// before the model starts.
CHistoryPanel::CHistoryPanel() {
  m_rowSink = this;
  NewWorker();
}

CHistoryPanel::~CHistoryPanel() {
  // The worker's quit comes first, so that a running batch stops before
  // its next item and posts nothing more.
  if (m_hWnd && IsWindow()) DestroyWindow();
  DropModel();
  m_iconLoader.reset();
  m_iconRequests.clear();
  // These containers are only emptied and their item pointers never followed, which is why they
  // can go after the model.
  m_rows.clear();
  m_listed.clear();
  m_deleted.clear();
  // Elements may outlive the panel if a caller still holds a reference to the root, so their
  // connections to this object have to be cut here.
  ReleaseAllRowSinks();
  UnadviseAllWeaveSinks(m_sinks);
  m_rowSink = nullptr;
}

// Runs before the window exists (from the constructor) and with it in place (after a restore). If
// memory runs out m_worker stays null; clicked items still change then, but ApplyToRelated does
// nothing.
void CHistoryPanel::NewWorker() {
  m_worker.reset(new (std::nothrow) CItemRefreshWorker);
  if (!m_worker) return;
  m_worker->window = m_hWnd;
  m_worker->itemMessage = GetGroupItemOptedMessage();
  m_worker->batchBeginMessage = 0;
  m_worker->batchEndMessage = GetGroupOptEndMessage();
}

void CHistoryPanel::NewModel() {
  HistoryFactory factory = g_historyFactory.Get();
  IVeloxHistory* model = factory ? factory() : new (std::nothrow) CVeloxHistory;
  m_model.reset(model);
  // An unowned second pointer to the model, through which the row view reads the groups. It must
  // be cleared whenever m_model goes.
  m_history = model;
  if (!model) return;
  // Init has to come before StartLoad, so that the model knows the window and the message by the
  // time its load ends.
  model->Init(m_hWnd, GetVeloxHistLoadDoneMsg());
  model->StartLoad();
}

void CHistoryPanel::DropModel() {
  // The worker may be inside a batch over the model's items: they must not
  // go while it can still reach them.
  const bool stopped = !m_worker || m_worker->Stop(kWorkerWaitMs);
  m_history = nullptr;
  if (m_model) {
    // Uninit leaves the model without a window or notices; a batch still
    // inside the service frees the rest as it ends.
    m_model->Uninit();
    // The release hands ownership to the worker together with the deleter. m_model is then null
    // and the reset below deletes nothing; after a normal stop that reset deletes the model here.
    if (!stopped)
      m_worker->LeaveToWorker([](void* model) { delete static_cast<IVeloxHistory*>(model); }, m_model.release());
    m_model.reset();
  }
  // The worker goes last because LeaveToWorker still needs it. A caller that carries on must call
  // NewWorker before NewModel, as OnRestoreCommand does.
  m_worker.reset();
}

// Gives 0 at the first part it cannot do without: theme, layout, list or either template. The
// count line, restore button, themes and images may be missing, and the code that uses them tests
// for that.
int CHistoryPanel::Create(IWeaveElement* parent, const RECT* rect) {
  if (!parent) return 0;
  if (!m_loader.Init(GetSuiteFolderCached()) || !m_loader.application) return 0;
  const CString themeFolder = m_loader.GetThemeFolder();
  if (!LoadWeaveTheme(m_loader.application, themeFolder)) return 0;

  CString layout = themeFolder + L"\\" + kLayoutFile;
  CreateWeaveObjectFromLoadedEngine(CLSID_WeaveResource, IID_IWeaveResource, reinterpret_cast<void**>(&m_resources));
  if (!m_resources || FAILED(m_resources->LoadFromFile(0, CComBSTR(layout)))) return 0;
  {
    CComPtr<IWeaveResourceRegistry> registry;
    if (SUCCEEDED(m_loader.application->GetResourceRegistry(&registry)) && registry)
      registry->RegisterResource(0, m_resources);
  }
  if (FAILED(m_loader.CreateInstance(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder,
                                     reinterpret_cast<void**>(&m_builder))) ||
      !m_builder)
    return 0;
  CComPtr<IUnknown> tree;
  if (FAILED(m_builder->BuildTree(CComBSTR(layout), parent, &tree)) || !tree) return 0;
  tree->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&m_root));
  if (!m_root) return 0;
  {
    static IWeaveResource* shared = nullptr;
    LoadWeaveResources(&shared, layout);
  }
  m_root->GetParentElement(&m_parent);
  if (!m_parent) return 0;

  m_countLine = FindWeaveChildControl(m_root, kCountLineId, 0);
  m_list = FindWeaveChildElement(m_root, kListId, 0);
  if (!m_list) return 0;
  AdviseWeaveSink(this, m_sinks, m_list);
  m_headingTemplate = FindWeaveChildElement(m_root, kHeadingTemplateId, 0);
  if (!m_headingTemplate) return 0;
  m_rowTemplate = FindWeaveChildElement(m_root, kRowTemplateId, 0);
  if (!m_rowTemplate) return 0;
  for (IWeaveElement* t :
       {static_cast<IWeaveElement*>(m_headingTemplate), static_cast<IWeaveElement*>(m_rowTemplate)}) {
    // ModifyStyle takes the bits to add first and those to remove second, the reverse of the ATL
    // window method of that name. The templates are hidden here and serve only to be cloned;
    // CloneTemplate makes each copy visible again.
    t->ModifyStyle(0, kWeaveStyleVisible);
    MoveToLeftEdge(t);
  }
  if (CComPtr<IWeaveControl> restore = FindWeaveChildControl(m_root, kRestoreButtonId, 0)) {
    m_restoreButton = restore;
    AdviseWeaveSink(this, m_sinks, m_restoreButton);
  }

  CComPtr<IWeaveThemeManager> manager;
  m_loader.application->GetThemeManager(&manager);
  if (manager) {
    struct ThemeSpec {
      const CLSID* clsid;
      LONG kind;
      const wchar_t* name;
      CComPtr<IUnknown>* slot;
    };
    // std::addressof is needed because CComPtr overloads the & operator to give the address of the
    // raw pointer inside.
    const ThemeSpec themes[] = {
        {&CLSID_WeaveColorTheme, kWeaveThemeColor, L"histtem_name_enable", std::addressof(m_nameEnabledTheme)},
        {&CLSID_WeaveColorTheme, kWeaveThemeColor, L"histtem_name", std::addressof(m_nameTheme)},
        {&CLSID_WeaveColorTheme, kWeaveThemeColor, L"startup_normal_color", std::addressof(m_stateNormalTheme)},
        {&CLSID_WeaveColorTheme, kWeaveThemeColor, L"startup_disable_color", std::addressof(m_stateDisabledTheme)},
        {&CLSID_WeaveBackgroundTheme, kWeaveThemeBackground, L"start_list_hover", std::addressof(m_hoverTheme)},
        {&CLSID_WeaveBackgroundTheme, kWeaveThemeBackground, L"default", std::addressof(m_defaultTheme)},
    };
    for (const ThemeSpec& t : themes) {
      // The slot is emptied before its inner address is passed out, as CComPtr expects. On failure
      // it is emptied again, so a missing theme reads as null and is not attached.
      t.slot->Release();
      if (FAILED(manager->CreateThemeObject(*t.clsid, t.kind, CComBSTR(t.name), &*t.slot))) t.slot->Release();
    }
    if (CComPtr<IWeaveThemeObject> hover = As<IWeaveThemeObject>(m_hoverTheme, IID_IWeaveThemeObject))
      hover->SetColor(kHoverColor, 0);
  }
  {
    IWeaveResource* slot = m_resources;
    m_disableButtonImage = GetWeaveResourceImage(&slot, L"IDI_BTN_DISABLE");
    m_restoreButtonImage = GetWeaveResourceImage(&slot, L"IDI_BTN_RESTORE");
    m_systemItemImage = GetWeaveResourceImage(&slot, L"IDI_SYSTEM_ITEM_ICON");
    m_defaultRunImage = GetWeaveResourceImage(&slot, L"IDI_DEFAULT_RUN_ICON");
  }
  if (rect) m_root->SetRect(rect, TRUE);
  FormatCountLine();

  // The base name is spelled out because this class's own Create hides the inherited one. WS_POPUP
  // is nonzero and so replaces the style in the traits; without WS_VISIBLE the window stays hidden
  // and only receives messages and timers.
  if (!m_hWnd)
    CWindowImpl<CHistoryPanel, CWindow, CHistoryPanelTraits>::Create(nullptr, CWindow::rcDefault, nullptr, WS_POPUP,
                                                                     WS_EX_TOOLWINDOW);
  m_timerWindow = m_hWnd;
  if (m_worker) m_worker->window = m_hWnd;
  // The day is fixed before the first fill can arrive.
  m_creationMidnight = TodayMidnight();
  NewModel();
  return 1;
}

void CHistoryPanel::GetRootElement(IWeaveElement** out) {
  if (!out) return;
  *out = m_root;
  if (*out) (*out)->AddRef();
}

// The clones of the row template share one button id, so the id tells only that a row button was
// clicked; the element tells which row. Exceptions are stopped here because the caller is the UI
// engine, across a COM interface.
LONG STDMETHODCALLTYPE CHistoryPanel::OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) {
  try {
    if (message == WM_NOTIFY) {
      CComPtr<IWeaveElement> concerned =
          As<IWeaveElement>(reinterpret_cast<IUnknown*>(static_cast<UINT_PTR>(wParam)), IID_IWeaveElement);
      return OnListNotify(concerned, reinterpret_cast<const NMHDR*>(static_cast<UINT_PTR>(lParam)));
    }
    // A zero high word is the Win32 click code: for the restore button wParam is plain 2309.
    if (message == WM_COMMAND && HIWORD(wParam) == 0) {
      if (LOWORD(wParam) == kRestoreButtonId) {
        OnRestoreCommand();
      } else if (LOWORD(wParam) == kActionButtonId && element) {
        OnRowActionCommand(As<IWeaveElement>(element, IID_IWeaveElement));
      }
    }
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return 0;
}

LONG CHistoryPanel::OnListNotify(IWeaveElement* element, const NMHDR* header) {
  if (!element) return 1;
  const UINT code = header ? header->code : 0;
  if (code == kWeaveNotifyChildEnter || code == kWeaveNotifyChildLeave) return OnListPointer(element, code);
  if (code != static_cast<UINT>(NM_RCLICK) && code != static_cast<UINT>(NM_DBLCLK)) return 0;
  // Pointer notices above are passed on for any child, but the menu and the double-click need a
  // row, since a heading's user data is not an item.
  if (GetWeaveElementId(CComPtr<IWeaveElement>(element)) != kRowTemplateId) return 0;
  IStartupItem* item = ItemOf(element);
  if (!item) return 0;
  if (code == static_cast<UINT>(NM_RCLICK))
    OnContextCommand(item, item->ShowContextMenu(m_hWnd));
  else
    item->OpenFolder();
  return 0;
}

// The menu has already closed when this runs. Commands that may change an item recount at once,
// because a batch end message comes only if there were related items.
void CHistoryPanel::OnContextCommand(IStartupItem* item, UINT command) {
  if (!item) return;
  switch (command) {
    case kStartupMenuOpenFolder:
      item->OpenFolder();
      break;
    case kStartupMenuToggle:
      // For an invalid entry the toggle means deletion, with the same question to the user as the
      // delete command.
      ApplyAction(item, item->IsInvalid() ? kActionDelete : MapStartStateToToggle(item));
      FormatCountLine();
      break;
    case kStartupMenuDelete:
      if (ApplyAction(item, kActionDelete)) FormatCountLine();
      break;
    case kStartupMenuDelay:
      // A refused delay changes nothing; the user sees the item's reason if it gives one.
      if (item->CanDelay()) {
        ApplyAction(item, kActionDelay);
        FormatCountLine();
      } else {
        const std::wstring reason = item->GetDelayBlockReason();
        if (!reason.empty()) ShowOptimizeMessageBox(reason.c_str(), MB_OK);
      }
      break;
    case kStartupMenuUndelay:
      ApplyAction(item, kActionEnable);
      FormatCountLine();
      break;
    default:
      break;
  }
}

LONG CHistoryPanel::OnRowActionCommand(IWeaveElement* button) {
  if (!button) return 0;
  CComPtr<IWeaveElement> row;
  // The item hangs on the row, the direct parent of the button, and not on the button itself.
  button->GetParentElement(&row);
  IStartupItem* item = ItemOf(row);
  if (!item) return 0;
  ApplyAction(item, item->IsInvalid() ? kActionDelete : MapStartStateToToggle(item));
  FormatCountLine();
  return 0;
}

// Scheduled tasks get a plain message box and other entries a custom alert with a note on the
// registry. Both show GetSecondName, the same text the row shows, so the user can match them.
bool CHistoryPanel::ConfirmDelete(IStartupItem* item) {
  const std::wstring title = item->GetSecondName();
  if (item->IsScheduledTask()) {
    CString text = L"确认要删除以下计划任务？\r\n";
    text += title.c_str();
    text += L"\r\n\r\n";
    text += LoadText(kIdsTaskDeleteNote);
    return WeaveMessageBox(nullptr, text, LoadText(kIdsCaption), MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
  }
  CDlgAlert alert;
  alert.m_okCaption = L"继续删除";
  alert.SetNote(L"被删除的启动项将从系统注册表中清除，无法恢复");
  alert.SetTitle(L"确认要删除以下启动项？");
  alert.SetMessage(title.c_str());
  return alert.DoModal(FindWindowW(kMainWindowClass, nullptr)) == 1;
}

// Must run on the UI thread, as it may open a dialog and it edits the list. A declined deletion
// returns before anything is touched.
int CHistoryPanel::ApplyAction(IStartupItem* item, int32_t action) {
  if (!item) return 0;
  if (action == kActionDelete && !ConfirmDelete(item)) return 0;
  const int result = item->SetStartState(action);
  // Only a deletion the entry took removes its row: a refused one leaves
  // the entry in place, so its row stays and is brought up to date below.
  if (action == kActionDelete && result > 0) {
    // The item stays in the model, so this set is what keeps it out of the count and out of later
    // fills.
    m_deleted.insert(item);
    IWeaveElement* row = RowOf(item);
    if (row && m_list) {
      // The connection is found through the button inside the row, so it is cut while the row is
      // still whole.
      ReleaseRowSink(row);
      m_list->RemoveChild(row);
      m_list->UpdateLayout();
      m_list->Redraw(TRUE);
    }
  }
  if (m_mainPanel) m_mainPanel->RefreshHeaderCounts();
  ApplyToRelated(item, action);
  // m_rows keeps a removed row, so after a deletion this writes to an element that is no longer in
  // the list.
  if (IWeaveElement* row = RowOf(item)) UpdateItemRow(item, row);
  return result;
}

// Only collects and posts; the changes happen on the worker's thread. Each finished item comes
// back through OnGroupItemOpted and the whole batch through OnOptEndMessage.
void CHistoryPanel::ApplyToRelated(IStartupItem* item, int32_t action) {
  if (!m_model || !m_worker) return;
  std::vector<IStartupItem*> related;
  m_model->CollectRelated(related, item);
  if (!related.empty()) m_worker->Post(action, related);
}

// The pointer serves only as a map key until a row is found, so a notice for an item without a row
// does nothing.
LONG CHistoryPanel::OnGroupItemOpted(IStartupItem* item) {
  if (IWeaveElement* row = RowOf(item)) UpdateItemRow(item, row);
  return 0;
}

LONG CHistoryPanel::OnRestoreCommand() {
  CDlgWeavesRestore dialog;
  if (dialog.DoModal(FindWindowW(kMainWindowClass, nullptr)) != 1) return 0;
  if (m_model) m_model->RestoreAll();
  if (m_mainPanel) m_mainPanel->RefreshHeaderCounts();
  // Rows and sets are emptied before DropModel because they hold pointers to the old items. The
  // new model's load message later fills the list again.
  ReleaseAllRowSinks();
  if (m_list) m_list->RemoveAllChildren();
  m_listed.clear();
  m_rows.clear();
  m_deleted.clear();
  DropModel();
  NewWorker();
  NewModel();
  return 0;
}

void CHistoryPanel::OnHistoryLoaded() {
  FormatCountLine();
  // These bits are set only while the rows are added. The call after the fill must remove exactly
  // the same ones.
  if (m_list) m_list->ModifyStyleEx(0xFFF0, 0);
  FillGroups();
  if (m_list) {
    m_list->ModifyStyleEx(0, 0xFFF0);
    m_list->UpdateLayout();
    m_list->Redraw(TRUE);
  }
  if (!m_iconRequests.empty() && m_hWnd) {
    // Restarting the timer gives a full period before the first icon check. OnTimer ends it once
    // no requests are left.
    KillTimer(kIconTimer);
    SetTimer(kIconTimer, kIconTimerPeriod);
  }
}

// Counts from the model and not from the rows, so it is right even before the first fill. With
// items disabled, delayed, enabled and disabled, the last one deleted, it shows 2.
void CHistoryPanel::FormatCountLine() {
  if (!m_countLine) return;
  int count = 0;
  if (m_model) {
    const uint32_t groups = m_model->GetGroupCount();
    for (uint32_t g = 0; g < groups; ++g) {
      IHistoryGroup* group = m_model->GetGroup(g);
      if (!group) continue;
      const uint32_t items = group->GetCount();
      for (uint32_t i = 0; i < items; ++i) {
        IStartupItem* item = group->GetItem(i);
        if (!item || m_deleted.count(item)) continue;
        const int32_t state = item->GetState();
        if (state == kStartStateDisabled || state == kStartStateDelayed) ++count;
      }
    }
  }
  CString text;
  text.Format(
      L"共 [.]size=9;bold=false;color=rgb(255,0,0);[/.]%d [.]size=9;bold=false;color=rgb(0,0,0);[/.]"
      L"条记录，已优化的项目若试图静默启动也会被禁止",
      count);
  SetWeaveControlText(m_countLine, text);
  m_countLine->Redraw(TRUE);
}

void CHistoryPanel::OnDataChanged() {
  for (auto& entry : m_rows) {
    IStartupItem* item = entry.first;
    // Deleted items are still in m_rows and have to be skipped. Records that are no live entries
    // keep the state they were loaded with.
    if (m_deleted.count(item) || item->IsLiveEntry() != 1) continue;
    item->ReloadState();
    UpdateItemRow(item, entry.second);
  }
  FormatCountLine();
  if (m_model) m_model->StartWatch();
}

void CHistoryPanel::ResetView() {
  if (!m_list || GetWeaveChildCount(m_list) == 0) return;
  if (CComPtr<IWeaveContainer> list = As<IWeaveContainer>(m_list, IID_IWeaveContainer)) list->SetScrollPos(0);
}

// This and the three handlers below catch everything, because an exception must not pass through a
// window procedure.
LRESULT CHistoryPanel::OnLoadDoneMessage(UINT, WPARAM, LPARAM, BOOL&) {
  try {
    OnHistoryLoaded();
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return 0;
}

LRESULT CHistoryPanel::OnTimerMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
  try {
    OnTimer(wParam);
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return 0;
}

LRESULT CHistoryPanel::OnItemOptedMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
  try {
    if (wParam) OnGroupItemOpted(reinterpret_cast<IStartupItem*>(wParam));
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return 0;
}

// Header and count line are refreshed once for the batch, while the single rows were updated item
// by item.
LRESULT CHistoryPanel::OnOptEndMessage(UINT, WPARAM, LPARAM, BOOL&) {
  try {
    if (m_mainPanel) m_mainPanel->RefreshHeaderCounts();
    FormatCountLine();
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return 0;
}
