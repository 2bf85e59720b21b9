/*
 * Runs a modal dialog that lists optimisation items, each with a check box and an ignore link, and
 * collects the ones to apply. OnInitDialog loads the layout, then clones a template row for each
 * offered item; the item pointer in the row's user data and the maps keyed by item tie rows and
 * items together. Clicks arrive in OnWeaveMessage, which updates m_chosen or removes ignored rows,
 * and a timer fills in icons that were not ready. Sinks hold uncounted sources, so they must be
 * removed before their controls are released. OK posts a message to the owner window, which
 * carries no items.
 */
#include "pages/optimise/confirmdlg.h"

#include <new>

#include "engine/themeformat.h"
#include "module/config/usagestat.h"
#include "module/suite/iconloader.h"
#include "module/system/knownpath.h"
#include "module/system/regmsg.h"
#include "pages/optimise/ignorenotice.h"
#include "ui/weave/customdraw.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"
#include "ui/weave/rowresources.h"
#include "module/errors/VNTL.h"

namespace {

template <class T>
CComPtr<T> DirectChild(IWeaveElement* parent, WORD id, REFIID iid) {
  CComPtr<IWeaveElement> e;
  // e stays empty for a null parent as well as for a failed lookup, so callers need to test only
  // the returned pointer.
  if (parent && FAILED(parent->FindChildById(id, 0, &e))) e.Release();
  return QueryWeave<T>(e, iid);
}

CComPtr<IWeaveElement> DirectChild(IWeaveElement* parent, WORD id) {
  return DirectChild<IWeaveElement>(parent, id, IID_IWeaveElement);
}

// Two interface pointers to one COM object may differ in value, and only the IUnknown obtained
// through QueryInterface identifies it. Two null pointers do not count as the same object.
bool SameObject(IUnknown* a, IUnknown* b) {
  CComPtr<IUnknown> x, y;
  if (a) a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&x));
  if (b) b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&y));
  return x && x == y.p;
}

const DLGTEMPLATE* LoadDialogTemplate(UINT id) {
  HMODULE self = nullptr;
  // Finds the module that contains this function, so the template is looked up there even when
  // that is a DLL and not the executable. The reference count is left alone, so there is no handle
  // to free.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&LoadDialogTemplate), &self);
  HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(id), reinterpret_cast<LPCWSTR>(RT_DIALOG));
  HGLOBAL loaded = found ? LoadResource(self, found) : nullptr;
  return loaded ? static_cast<const DLGTEMPLATE*>(LockResource(loaded)) : nullptr;
}

CString LoadText(UINT id) {
  CString text;
  if (!text.LoadString(id)) text.Empty();
  return text;
}

// The group an item belongs to: every optimisation item of its software item.
std::vector<IOptItem*> GroupOf(IOptItem* item) {
  // The result includes the item itself, so callers skip it when they walk the group. An ungrouped
  // item gives an empty list.
  std::vector<IOptItem*> out;
  IOptSoftItem* soft = item && item->IsGrouped() ? item->GetSoftItem() : nullptr;
  if (!soft) return out;
  const int32_t n = soft->GetOptItemCount();
  for (int32_t i = 0; i < n; ++i)
    if (IOptItem* member = soft->GetOptItem(i)) out.push_back(member);
  return out;
}

}  // namespace

CString QueryTextByName(IWeaveResource* resources, const wchar_t* name) {
  if (!resources || !name) return CString();
  // The helper takes the address of a pointer. It gets that of a local, uncounted copy, so the
  // caller's pointer cannot be changed by the call.
  IWeaveResource* slot = resources;
  return GetWeaveResourceString(&slot, name);
}

CDlgWeavesConfirm::CDlgWeavesConfirm(HWND owner) : m_owner(owner) {}

CDlgWeavesConfirm::~CDlgWeavesConfirm() {
  // WM_DESTROY normally has done this already. It is repeated for a dialog object whose window was
  // never made or destroyed, while the controls are still held by the members.
  UnadviseAllWeaveSinks(m_sinks);
  m_iconLoader.reset();
  m_pendingIcons.clear();
  if (m_stats) m_stats->Unload();
  m_stats.reset();
}

// Returns the value given to EndDialog: 1 after OK, 2 after cancel, close, or when the last row
// has been ignored.
INT_PTR CDlgWeavesConfirm::DoModal(HWND parent) {
  return CDialogImpl<CDlgWeavesConfirm>::DoModal(parent, LoadDialogTemplate(kTemplateId));
}

BOOL CDlgWeavesConfirm::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM, LRESULT& lResult,
                                             DWORD dwMsgMapID) {
  if (dwMsgMapID != 0) return FALSE;
  switch (uMsg) {
    case WM_INITDIALOG:
      lResult = OnInitDialog();
      return TRUE;
    case WM_DESTROY:
      // m_hWnd is still valid during WM_DESTROY, which both the timer and the registry entry need,
      // since each is keyed by it.
      StopIconTimer();
      // The row controls go with the layout: no sink may outlive them, and
      // the registry must not keep this window's texts.
      UnadviseAllWeaveSinks(m_sinks);
      if (m_registered && GetSharedWeaveLoader().application) {
        CComPtr<IWeaveResourceRegistry> registry;
        if (SUCCEEDED(GetSharedWeaveLoader().application->GetResourceRegistry(&registry)) && registry)
          registry->RevokeResources(reinterpret_cast<DWORD_PTR>(m_hWnd));
        m_registered = false;
      }
      lResult = 0;
      return TRUE;
    case WM_CLOSE:
      EndDialog(2);
      lResult = 0;
      return TRUE;
    case WM_TIMER:
      OnTimer(wParam);
      lResult = 0;
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT CDlgWeavesConfirm::OnInitDialog() {
  const LONG style = GetWindowLongW(m_hWnd, GWL_STYLE);
  SetWindowLongW(m_hWnd, GWL_STYLE, (style & ~LONG(WS_CAPTION)) | 0xC000);
  if (!CreateLayout()) return 0;
  // The rows must exist before the later steps: striping goes by their position, the timer starts
  // only if some row still waits for an icon, and the bottom tip shows their count.
  for (IOptItem* item : m_offered) AddItemRow(item);
  StripeRows();
  CenterWindow(::GetWindow(m_hWnd, GW_OWNER));
  if (!m_pendingIcons.empty()) m_iconTimer = ::SetTimer(m_hWnd, kIconTimerId, kIconTimerPeriod, nullptr) != 0;
  UpdateBottomTip();
  ShowWeave(DirectChild(m_root, kHiddenAtStartId), false);
  return 1;
}

// One XML file supplies both the window layout and the named texts. A FALSE return stops
// OnInitDialog before it adds rows, so m_list and m_rowTemplate are set whenever rows are added
// from there.
BOOL CDlgWeavesConfirm::CreateLayout() {
  CString path;
  if (!GetKnownPath(kPathModuleFolder, path)) return FALSE;
  AppendPath(path, L"..\\Config\\newui\\themes\\default\\VeloxOpt\\ConfirmDlg.xml");
  CComBSTR bpath(path);

  CComPtr<IWeaveLayoutBuilder> builder;
  if (FAILED(CreateWeaveObjectFromLoadedEngine(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder,
                                               reinterpret_cast<void**>(&builder))) ||
      !builder)
    return FALSE;
  if (FAILED(builder->CreateWindowFromXml(bpath, reinterpret_cast<DWORD_PTR>(m_hWnd), 0, &m_host)) || !m_host)
    return FALSE;
  CComPtr<IUnknown> root;
  m_host->GetRoot(&root);
  m_root = QueryWeave<IWeaveElement>(root, IID_IWeaveElement);
  if (!m_root) return FALSE;
  m_container = DirectChild(m_root, kContainerId);

  if (FAILED(CreateWeaveObjectFromLoadedEngine(CLSID_WeaveResource, IID_IWeaveResource,
                                               reinterpret_cast<void**>(&m_resources))) ||
      !m_resources)
    return FALSE;
  if (FAILED(m_resources->LoadFromFile(0, bpath))) {
    // Dropped again on failure, so that a non-null m_resources means the texts were loaded.
    m_resources.Release();
    return FALSE;
  }
  if (IWeaveApplication* app = GetSharedWeaveLoader().application) {
    CComPtr<IWeaveResourceRegistry> registry;
    // m_registered is set only when the registry took the entry, so WM_DESTROY revokes nothing
    // that was not registered.
    if (SUCCEEDED(app->GetResourceRegistry(&registry)) && registry &&
        SUCCEEDED(registry->RegisterResource(reinterpret_cast<DWORD_PTR>(m_hWnd), m_resources)))
      m_registered = true;
  }

  m_list = DirectChild(m_container, kListId);
  if (!m_list) return FALSE;
  m_list->ModifyStyle(0x3, 0);
  m_rowTemplate = DirectChild(m_container, kRowTemplateId);
  if (!m_rowTemplate) return FALSE;
  // The template is only a pattern for CloneElement and stays hidden. AddItemRow makes each clone
  // visible itself.
  ShowWeave(m_rowTemplate, false);

  LoadListImageResources();

  m_deselectAll = DirectChild<IWeaveControl>(m_root, kDeselectAllId, IID_IWeaveControl);
  m_selectAll = DirectChild<IWeaveControl>(m_root, kSelectAllId, IID_IWeaveControl);
  m_okButton = DirectChild<IWeaveControl>(m_root, kOkId, IID_IWeaveControl);
  m_cancelButton = DirectChild<IWeaveControl>(m_root, kCancelId, IID_IWeaveControl);
  // Only one of the two select links is meant to show at a time, and the dialog starts with the
  // one that selects all.
  ShowWeave(m_deselectAll, false);
  for (IWeaveControl* c : {m_deselectAll.p, m_selectAll.p, m_okButton.p, m_cancelButton.p})
    if (c) AdviseWeaveSink(this, m_sinks, c);
  return TRUE;
}

// The item is entered in the maps only after its row has joined the list, so a failed clone or
// append leaves no trace of it. The row stores the bare item pointer without a reference, so items
// must outlive the dialog.
void CDlgWeavesConfirm::AddItemRow(IOptItem* item) {
  if (!item || !m_list || !m_rowTemplate) return;
  CComPtr<IWeaveElement> row;
  if (FAILED(m_rowTemplate->CloneElement(&row)) || !row) return;
  ShowWeave(row, true);
  if (FAILED(m_list->AppendChild(row))) return;
  row->SetUserData(reinterpret_cast<DWORD_PTR>(item));

  RECT listRect = {}, rowRect = {};
  m_list->GetRect(&listRect);
  row->GetRect(&rowRect);
  // Stretches the row to the list's width and keeps its top and bottom: in a list from 10 to 410,
  // a row from 0 to 300 becomes 10 to 410.
  rowRect.left = listRect.left;
  rowRect.right = listRect.right;
  row->SetRect(&rowRect, FALSE);

  if (CComPtr<IWeaveControl> name = DirectChild<IWeaveControl>(row, kNameLabelId, IID_IWeaveControl)) {
    name->SetText(CComBSTR(item->GetName() ? item->GetName() : L""));
    name->ModifyFlags(0x8000, 0);
  }
  // A rate of 0 leaves the label as the template has it.
  if (const int32_t rate = item->GetDisableRate()) {
    if (CComPtr<IWeaveControl> label = DirectChild<IWeaveControl>(row, kRateLabelId, IID_IWeaveControl)) {
      CString format = LoadText(kIdsRate);
      label->SetText(CComBSTR(FormatThemeText(format, {ThemeInt(rate)}).c_str()));
    }
  }

  CComPtr<IWeaveImage> icon = DirectChild<IWeaveImage>(row, kIconImageId, IID_IWeaveImage);
  const int32_t imageId = item->GetImage();
  // An item with an image number gets its picture at once from the shared cache. Any other is
  // queued with its file name, and its image element is hidden because OnTimer later draws the
  // icon in that element's rectangle.
  if (imageId && icon) {
    icon->SetImage(GetListImageCache().GetImage(imageId));
  } else {
    IconRecord record;
    record.row = row;
    record.source = item->GetFile() ? item->GetFile() : L"";
    SetRectEmpty(&record.rect);
    if (icon) {
      ShowWeave(icon, false);
      icon->GetRect(&record.rect);
    }
    m_pendingIcons.push_back(record);
  }

  if (CComPtr<IWeaveTabElement> check = DirectChild<IWeaveTabElement>(row, kCheckBoxId, IID_IWeaveTabElement)) {
    AdviseWeaveSink(this, m_sinks, check);
    // Only rows with a check box enter this map, which UpdateSelectLinks counts and which the two
    // select links work on.
    m_checkBoxes[item] = check;
  }
  if (CComPtr<IWeaveControl> ignore = DirectChild<IWeaveControl>(row, kIgnoreLinkId, IID_IWeaveControl)) {
    SetWeaveHandCursor(ignore);
    AdviseWeaveSink(this, m_sinks, ignore);
    IOptSoftItem* soft = item->GetSoftItem();
    // Hidden links are advised all the same, so IgnoreOne can treat every row alike.
    if (soft && soft->GetBigTp() && !m_bigItemsMayBeIgnored) ShowWeave(ignore, false);
  }
  m_rows[item] = row;
}

// Colours follow the position in the list, so this must run again after a removal. With rows A, B,
// C coloured even, odd, even, ignoring B moves C to index 1 and it needs the odd colour.
void CDlgWeavesConfirm::StripeRows() {
  if (!m_list) return;
  CComPtr<IWeaveThemeManager> manager;
  if (IWeaveApplication* app = GetSharedWeaveLoader().application) app->GetThemeManager(&manager);
  if (!manager) return;
  ULONG count = 0;
  m_list->GetChildCount(&count);
  for (ULONG i = 0; i < count; ++i) {
    VARIANT index;
    index.vt = VT_I4;
    index.lVal = LONG(i);
    CComPtr<IWeaveElement> row;
    if (FAILED(m_list->GetChildAt(index, &row)) || !row) continue;
    const bool even = (i % 2) == 0;
    CComPtr<IUnknown> theme;
    if (FAILED(manager->CreateThemeObject(CLSID_WeaveBackgroundTheme, kWeaveThemeBackground,
                                          CComBSTR(even ? L"noexist" : L"default"), &theme)) ||
        !theme)
      continue;
    if (CComPtr<IWeaveThemeObject> object = QueryWeave<IWeaveThemeObject>(theme, IID_IWeaveThemeObject))
      object->SetColor(even ? kEvenRowColor : kOddRowColor, 0);
    row->AttachBackground(theme);
  }
}

void CDlgWeavesConfirm::UpdateBottomTip() {
  CComPtr<IWeaveControl> tip = DirectChild<IWeaveControl>(m_container, kBottomTipId, IID_IWeaveControl);
  if (!tip || !m_resources) return;
  // Counts the list's children, not m_offered, so the number falls as rows are ignored.
  ULONG rows = 0;
  if (m_list) m_list->GetChildCount(&rows);
  CString format = QueryTextByName(m_resources, L"IDS_IGNORE_BOTTOM_TIP");
  tip->SetText(CComBSTR(FormatThemeText(format, {ThemeInt(rows)}).c_str()));
  tip->Redraw(TRUE);
}

// A null result means no icon for now. OnTimer keeps such a record and asks again at the next
// tick.
HICON CDlgWeavesConfirm::RequestIcon(const wchar_t* source) {
  if (iconSourceForTesting) return iconSourceForTesting(source);
  if (!m_iconLoader) m_iconLoader.reset(new (std::nothrow) FileIconLoader);
  return m_iconLoader ? m_iconLoader->RequestIcon(source, 16, 16) : nullptr;
}

void CDlgWeavesConfirm::StopIconTimer() {
  if (m_iconTimer && m_hWnd) ::KillTimer(m_hWnd, kIconTimerId);
  m_iconTimer = false;
}

// Each tick asks once for every waiting icon and keeps only the records that got none. With three
// pending and two icons ready, one record stays; once it is drawn, the following tick finds the
// list empty and stops the timer.
void CDlgWeavesConfirm::OnTimer(UINT_PTR id) {
  if (id != kIconTimerId) return;
  if (m_pendingIcons.empty()) {
    StopIconTimer();
    return;
  }
  if (!iconSourceForTesting && !m_iconLoader) {
    m_iconLoader.reset(new (std::nothrow) FileIconLoader);
    if (!m_iconLoader) return;
  }
  std::vector<IconRecord> waiting;
  for (IconRecord& record : m_pendingIcons) {
    HICON icon = RequestIcon(record.source);
    if (!icon) {
      waiting.push_back(record);
      continue;
    }
    // A record whose icon arrived is not queued again, even if the drawing control could not be
    // made, so the row is then left without an icon.
    if (CDrawIconCtrl* drawn = CreateDrawIconCtrlFirst(record.row, record.rect)) {
      drawn->m_icon = icon;
      drawn->m_width = 16;
      drawn->m_height = 16;
      RedrawCustomWeaveElement(drawn);
    }
  }
  m_pendingIcons.swap(waiting);
}

// Gives null for a row without user data and for one that IgnoreOne has already taken out of
// m_rows. The stored pointer is only compared as a key here, not dereferenced.
IOptItem* CDlgWeavesConfirm::ItemOfRow(IWeaveElement* row) const {
  DWORD_PTR data = 0;
  if (!row || FAILED(row->GetUserData(&data)) || !data) return nullptr;
  IOptItem* item = reinterpret_cast<IOptItem*>(data);
  // Only an item of this dialog's rows is trusted as one.
  return m_rows.count(item) ? item : nullptr;
}

void CDlgWeavesConfirm::SetChosen(IOptItem* item, bool chosen) {
  if (chosen)
    m_chosen.insert(item);
  else
    m_chosen.erase(item);
}

void CDlgWeavesConfirm::ShowControl(IWeaveControl* control, bool show) {
  if (!control) return;
  ShowWeave(control, show);
  control->Redraw(TRUE);
}

void CDlgWeavesConfirm::UpdateSelectLinks() {
  size_t ticked = 0;
  for (auto& entry : m_checkBoxes) {
    SHORT state = 0;
    if (entry.second && SUCCEEDED(entry.second->GetCheck(&state)) && state == 1) ++ticked;
  }
  // The links change only at the two ends. With five boxes, five ticked offers deselecting, none
  // ticked offers selecting, and three ticked leaves the link that is already showing.
  if (ticked == m_checkBoxes.size()) {
    ShowControl(m_selectAll, false);
    ShowControl(m_deselectAll, true);
  } else if (ticked == 0) {
    ShowControl(m_deselectAll, false);
    ShowControl(m_selectAll, true);
  }
}

void CDlgWeavesConfirm::OnItemCheck(IDispatch* element) {
  CComPtr<IWeaveTabElement> check = QueryWeave<IWeaveTabElement>(element, IID_IWeaveTabElement);
  SHORT state = 0;
  if (check) check->GetCheck(&state);
  CComPtr<IWeaveElement> row;
  if (check) check->GetParentElement(&row);
  if (IOptItem* item = ItemOfRow(row)) {
    const bool ticked = state == 1;
    SetChosen(item, ticked);
    // Items of one software item are ticked and unticked together. If A, B and C form a group,
    // ticking A sets the boxes of B and C and puts all three in m_chosen. A member without a box
    // in this dialog is skipped, so nothing is chosen that the user cannot see.
    for (IOptItem* member : GroupOf(item)) {
      auto box = m_checkBoxes.find(member);
      if (box == m_checkBoxes.end() || member == item) continue;
      if (box->second) box->second->SetCheck(state);
      SetChosen(member, ticked);
    }
  }
  UpdateSelectLinks();
}

// Works from m_checkBoxes, from which IgnoreOne removes its item, so an ignored item cannot get
// back into m_chosen.
void CDlgWeavesConfirm::OnSelectAll() {
  // Both are ordered by item, so each insert lands at the end in constant time.
  for (auto& entry : m_checkBoxes) {
    if (entry.second) entry.second->SetCheck(1);
    m_chosen.insert(m_chosen.end(), entry.first);
  }
  ShowControl(m_selectAll, false);
  ShowControl(m_deselectAll, true);
  WriteTag(L"<ConfirmDlgSelectAll=1>");
}

void CDlgWeavesConfirm::OnDeselectAll() {
  m_chosen.clear();
  for (auto& entry : m_checkBoxes)
    if (entry.second) entry.second->SetCheck(0);
  ShowControl(m_deselectAll, false);
  ShowControl(m_selectAll, true);
  WriteTag(L"<ConfirmDlgSelectAll=0>");
}

void CDlgWeavesConfirm::OnOk() {
  // With nothing chosen the dialog stays open after the message, and neither the tag nor the
  // owner's message goes out.
  if (m_chosen.empty()) {
    WeaveMessageBox(m_hWnd, LoadText(kIdsNothingChosen), LoadText(kIdsCaption), MB_ICONEXCLAMATION | MB_OK);
    return;
  }
  WriteTag(L"<ConfirmDlgOpt=1>");
  if (m_hWnd) EndDialog(1);
  // Posted, not sent, so the owner handles it from its own queue and not inside this click. Both
  // parameters are 0; the choice itself remains in m_chosen.
  if (m_owner) ::PostMessageW(m_owner, GetConfirmOptMsg(), 0, 0);
}

// Ignore() comes first, because a failure must leave the sets, maps and list untouched. True is
// also returned for an item that has no row here, such as a group member that was not offered.
bool CDlgWeavesConfirm::IgnoreOne(IOptItem* item) {
  // A row the list file did not take stays, chosen as it was.
  if (!item->Ignore()) return false;
  m_ignored.insert(item);
  m_chosen.erase(item);
  auto box = m_checkBoxes.find(item);
  if (box != m_checkBoxes.end()) {
    // Must come before the erase, which drops the map's reference to the check box while the sink
    // list still names it.
    UnadviseElement(box->second);
    m_checkBoxes.erase(box);
  }
  auto found = m_rows.find(item);
  if (found == m_rows.end()) return true;
  // This local reference keeps the row alive after its map entry is gone, for the steps below that
  // still use it.
  CComPtr<IWeaveElement> row = found->second;
  m_rows.erase(found);
  if (CComPtr<IWeaveElement> link = DirectChild(row, kIgnoreLinkId)) UnadviseElement(link);
  // A queued icon would otherwise make OnTimer attach a drawing control to a row that has left the
  // list.
  for (auto it = m_pendingIcons.begin(); it != m_pendingIcons.end();)
    it = SameObject(it->row, row) ? m_pendingIcons.erase(it) : it + 1;
  if (m_list) m_list->RemoveChild(row);
  return true;
}

// The sink list keeps its sources uncounted: a removed row's controls must
// leave it before the row goes, whichever view they were advised through.
void CDlgWeavesConfirm::UnadviseElement(IUnknown* element) {
  // The index moves on only when nothing was removed. Removing a record brings the next one to
  // position i, and stepping over it would leave that one unchecked.
  for (size_t i = 0; i < m_sinks.records.size();) {
    if (SameObject(m_sinks.records[i].source, element))
      UnadviseWeaveSink(m_sinks, m_sinks.records[i].source);
    else
      ++i;
  }
}

void CDlgWeavesConfirm::OnIgnoreItem(IDispatch* element) {
  CComPtr<IWeaveElement> link = QueryWeave<IWeaveElement>(element, IID_IWeaveElement);
  CComPtr<IWeaveElement> row;
  if (link) link->GetParentElement(&row);
  if (IOptItem* item = ItemOfRow(row)) {
    // Collected before the first Ignore() call, so the list of members does not depend on what
    // that call changes in the item.
    std::vector<IOptItem*> group = GroupOf(item);
    bool saved = IgnoreOne(item);
    for (IOptItem* member : group)
      if (saved && member != item && !m_ignored.count(member)) saved = IgnoreOne(member);
    if (m_list) m_list->UpdateLayout();
    if (!saved) TellIgnoreNotSaved(m_hWnd);
  }
  UpdateBottomTip();
  StripeRows();
  ULONG left = 0;
  if (m_list) m_list->GetChildCount(&left);
  // With no rows left there is nothing to confirm, so the dialog ends with the same result as
  // cancel.
  if (left == 0 && m_hWnd) EndDialog(2);
}

// Cloned rows share their control ids, so for check boxes and ignore links the id tells only the
// kind of click, and the element leads to the row. Exceptions are caught because they must not
// cross the COM call that delivers the event.
LONG STDMETHODCALLTYPE CDlgWeavesConfirm::OnWeaveMessage(UINT message, UINT wParam, UINT, IDispatch* element) {
  try {
    if (!IsWeaveButtonClick(message, wParam)) return 0;
    switch (LOWORD(wParam)) {
      case kDeselectAllId:
        OnDeselectAll();
        break;
      case kSelectAllId:
        OnSelectAll();
        break;
      case kOkId:
        OnOk();
        break;
      case kCheckBoxId:
        OnItemCheck(element);
        break;
      case kCancelId:
        // EndDialog only marks the dialog as ended. The handler runs on, so the tag below is still
        // written.
        if (m_hWnd) EndDialog(2);
        WriteTag(L"<ConfirmDlgCancel=1>");
        break;
      case kIgnoreLinkId:
        OnIgnoreItem(element);
        break;
      default:
        break;
    }
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return 0;
}

// Writing a tag is optional: if the reporter cannot be made, loaded or opened, the tag is dropped
// without a message and the dialog carries on. The reporter is created on first use and opened and
// closed for each tag, but unloaded only in the destructor.
void CDlgWeavesConfirm::WriteTag(const wchar_t* tag) {
  if (!m_stats) {
    m_stats.reset(new (std::nothrow) UsageStatReporter);
    if (!m_stats) return;
  }
  if (!m_stats->Load()) return;
  if (!m_stats->Open()) return;
  m_stats->Write(tag);
  m_stats->Close();
}
