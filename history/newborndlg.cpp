/*
 * Shows a list of startup entries, with icon, name, description and a button that disables the
 * entry, inside a framed dialog. The service, item indexes, recorded names and date must be set
 * before the window is created, because OnCreate turns them into row ids and then builds the
 * header, count badge and list from them. Rows stand either for a service index or, for recorded
 * names the service entries do not cover, for a made-up id. A button press goes through
 * OnItemAction, which may ask first, disables the entry or its whole group and then requests a
 * refresh.
 */
#include "history/newborndlg.h"

#include <time.h>

#include <algorithm>

#include "engine/entryhelpers.h"
#include "history/bootrecordstore.h"
#include "history/serviceref.h"
#include "iface/engine/startoptext.h"
#include "module/suite/kernel.h"
#include "module/suite/suite.h"
#include "module/system/regmsg.h"
#include "platform/dialog.h"
#include "ui/framework/dialogs.h"
#include "ui/framework/fonts.h"
#include "ui/framework/skintable.h"
#include "ui/weave/elements.h"

namespace {

const wchar_t kMarker[] = L"rel3$6$eqr-";
const wchar_t kActiveDefenceName[] = L"Quorvendal";

HookSlot<NewbornDetailSource> g_detailSource;
HookSlot<NewbornAlertHook> g_alertHook;
HookSlot<NewbornDescriptionSource> g_descriptionSource;
// Shared by all dialogs in the process, so a newly opened one continues the numbering.
int32_t g_nextMadeUpId = 10000;

CString Res(UINT id, const wchar_t* fallback) {
  CString s;
  // A missing or empty string resource gives the built-in text.
  if (!s.LoadString(id) || s.IsEmpty()) s = fallback;
  return s;
}

CString TextOf(IStUpText* text, bool* has = nullptr) {
  if (has) *has = false;
  if (!text) return CString();
  CProfiledPtr<IStUpText> t(text);
  // The flag comes from the text object itself; a null object leaves it false and yields an empty
  // string.
  if (has) *has = t->IsNonEmpty() != 0;
  const wchar_t* s = t->GetText();
  return CString(s ? s : L"");
}

// The detail record exists for entries that are no longer live too, which
// the extended record does not; a service without it has no details.
BOOL ReadDetail(IStartOptimize2* service, int32_t index, NewbornDetail* out) {
  auto* service4 = service ? dynamic_cast<IStartOptimize4*>(service) : nullptr;
  if (!service4) return FALSE;
  CKernelRef<IStUpInfoEx> detail;
  if (FAILED(CProfiledPtr<IStartOptimize4>(service4)->GetDetail(index, detail.out())) || !detail.p) return FALSE;
  CKernelRef<IStUpText> description;
  if (SUCCEEDED(CProfiledPtr<IStUpInfoEx>(detail.p)->GetDescription(description.out())) && description.p)
    out->description = TextOf(description.p, &out->hasDescription);
  // This interface is optional: without it the special-icon flag and the kind keep the defaults
  // that Detail has set.
  if (auto* extra = dynamic_cast<IStUpInfoExtra*>(detail.p)) {
    CProfiledPtr<IStUpInfoExtra> x(extra);
    out->specialIcon = x->GetSpecialIcon() != 0 ? TRUE : FALSE;
    out->kind = x->GetDetailKind();
  }
  return TRUE;
}

BOOL Detail(IStartOptimize2* service, int32_t index, NewbornDetail* out) {
  *out = NewbornDetail();
  // The record is reset before the source is asked, so a failed read leaves defaults and nothing
  // from an earlier entry. AddRow relies on this when it ignores the result.
  NewbornDetailSource source = g_detailSource.Get();
  return source ? source(service, index, out) : ReadDetail(service, index, out);
}

CString StoredDescription(const CString& name) {
  if (NewbornDescriptionSource source = g_descriptionSource.Get()) return source(name);
  CString description;
  BootRecordStore store;
  store.QueryNewItem(name, description);
  return description;
}

INT_PTR AskAlert(HWND parent, const CString& title, const CString& message) {
  if (NewbornAlertHook alert = g_alertHook.Get()) return alert(parent, title, message);
  CDlgAlert alert;
  alert.SetTitle(title);
  alert.SetMessage(message);
  return alert.DoModal(parent);
}

// Names are compared in this form, so " Foo " and "foo" match. The keys of nameGroups and the
// entries of recordedNames are looked up against it and must be trimmed and lower case too.
CString Key(const CString& name) {
  CString key = name;
  key.Trim();
  key.MakeLower();
  return key;
}

}  // namespace

HookSlot<NewbornDetailSource>& NewbornDetailSourceForTesting() { return g_detailSource; }
HookSlot<NewbornAlertHook>& NewbornAlertHookForTesting() { return g_alertHook; }
HookSlot<NewbornDescriptionSource>& NewbornDescriptionSourceForTesting() { return g_descriptionSource; }

int32_t NextNewbornMadeUpId() {
  // Ids run from 10000 to 20000 inclusive; after 20000 the next call starts again at 10000.
  if (g_nextMadeUpId > 20000) g_nextMadeUpId = 10000;
  return g_nextMadeUpId++;
}

void ResetNewbornMadeUpIdsForTesting(int32_t next) { g_nextMadeUpId = next; }

CString StripNewbornMarker(const CString& name) {
  int at = name.Find(kMarker);
  if (at < 0) return name;
  // Drops the marker and everything before it, so a prefix, the marker and "Foo" show as "Foo".
  // Names without the marker stay as they are.
  return name.Mid(at + static_cast<int>(wcslen(kMarker)));
}

// --- list ---------------------------------------------------------------------------

void CNewbornListbox::DrawRowBackground(HDC hdc, BOOL, BOOL, const RECT* rect, int index, int rowId, const RECT*) {
  if (!IsRowIdNone(rowId)) {
    // The stripes are counted from the start of the row's group, so the first row of a group gets
    // frame 1, the second frame 0, whatever its index in the list.
    int frame = ((index - FindGroupStartIndex(this, index)) % 2 == 0) ? 1 : 0;
    if (CWbxBitmap* skin = GetSkin(1008)) skin->DrawRow(hdc, rect->left, rect->top, rect->right - rect->left, frame);
    return;
  }
  if (index >= 0) {
    // A list line without a row id gets a pale blue fill; COLORREF stores blue in the high byte.
    // The brush is created per call and must be deleted, unlike the stock brush below.
    HBRUSH brush = CreateSolidBrush(0xFCF2E5);
    if (brush) {
      FillRect(hdc, rect, brush);
      DeleteObject(brush);
    }
    return;
  }
  FillRect(hdc, rect, g_hWhiteBrush ? g_hWhiteBrush : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

// --- content --------------------------------------------------------------------------

CDlgNewborn::CDlgNewborn() { InitItemGroupMaps(groups); }

CDlgNewborn::~CDlgNewborn() {
  FreeItemGroupMaps(groups);
  if (service) CProfiledPtr<IStartOptimize2>(service)->Release();
  service = nullptr;
}

void CDlgNewborn::SetItemSource(IStartOptimize2* source) {
  if (source != service) {
    // The new source is referenced before the old one is released. The dialog and its group maps
    // hold separate references, so each pointer is compared and swapped by itself.
    if (source) CProfiledPtr<IStartOptimize2>(source)->AddRef();
    if (service) CProfiledPtr<IStartOptimize2>(service)->Release();
    service = source;
  }
  if (source != groups.service) {
    if (source) CProfiledPtr<IStartOptimize2>(source)->AddRef();
    if (groups.service) CProfiledPtr<IStartOptimize2>(groups.service)->Release();
    groups.service = source;
  }
  // Runs even when the source is unchanged, so calling again with the same service refreshes the
  // groups.
  RebuildItemGroups(groups);
}

void CDlgNewborn::AddItem(int32_t index) {
  // A negative index is no entry of the service.
  if (index < 0) return;
  // An index added twice gives one row; the order of first adding is the order of the rows.
  if (std::find(items.begin(), items.end(), index) == items.end()) items.push_back(index);
}

void CDlgNewborn::SetItemStates(std::map<CString, CString> states) { nameGroups = std::move(states); }

bool CDlgNewborn::EntryKey(int32_t index, CString* key) {
  if (!service) return false;
  CKernelRef<IStUpInfo> info;
  // False means that the entry has no readable name. Both row builders then still show it, but it
  // takes no part in the name matching.
  if (FAILED(CProfiledPtr<IStartOptimize2>(service)->GetInfo(index, info.out())) || !info.p) return false;
  CKernelRef<IStUpText> name;
  if (FAILED(CProfiledPtr<IStUpInfo>(info.p)->GetName(name.out())) || !name.p) return false;
  *key = Key(TextOf(name.p));
  return true;
}

bool CDlgNewborn::IsLive(int32_t index) {
  if (!service) return false;
  CKernelRef<IStUpInfoEx> ext;
  // Live means that the service can still supply the extended record for this index.
  return SUCCEEDED(CProfiledPtr<IStartOptimize2>(service)->GetInfoEx(index, ext.out())) && ext.p;
}

void CDlgNewborn::AppendRow(int32_t id, bool madeUp) {
  // rowIds and rowMadeUp run in parallel and are read by the same row number, so they must grow
  // together.
  rowIds.push_back(id);
  rowMadeUp.push_back(madeUp);
}

void CDlgNewborn::BuildRowIds() {
  // Chooses the rows for recentView 0. A name in nameGroups shares one row with the rest of its
  // group, taken by the first entry met; a name without a group needs a live entry. Hidden names
  // are remembered so that the recorded names below do not bring them back.
  std::set<CString> liveNames, hiddenNames, usedGroups;
  for (int32_t index : items) {
    CString key;
    if (!EntryKey(index, &key)) {
      AppendRow(index, false);
      continue;
    }
    const bool live = IsLive(index);
    if (live) liveNames.insert(key);
    auto group = nameGroups.find(key);
    if (group == nameGroups.end()) {
      if (live)
        AppendRow(index, false);
      else
        hiddenNames.insert(key);
      continue;
    }
    // If entries 4 and 7 belong to the same group and 4 comes first, 4 gets the row and the name
    // of 7 is hidden.
    if (usedGroups.count(group->second)) {
      hiddenNames.insert(key);
      continue;
    }
    usedGroups.insert(group->second);
    AppendRow(index, false);
  }
  for (const CString& name : recordedNames) {
    if (liveNames.count(name) || hiddenNames.count(name)) continue;
    auto group = nameGroups.find(name);
    if (group != nameGroups.end()) {
      // This also catches a grouped entry that got its row above without being live: its name is
      // in neither set, but its group is marked as used.
      if (usedGroups.count(group->second)) continue;
      usedGroups.insert(group->second);
    }
    int32_t id = NextNewbornMadeUpId();
    // RowName finds the text of a made-up row through this map, since the service knows nothing of
    // the id.
    madeUpNames[id] = name;
    AppendRow(id, true);
  }
}

void CDlgNewborn::BuildRecentRowIds() {
  // Chooses the rows for the other views, without grouping: live entries are shown, and so are
  // entries that are not live but whose detail record has kind 8. Other readable names are hidden,
  // and recorded names found in neither set get made-up rows.
  std::set<CString> shownNames, hiddenNames;
  for (int32_t index : items) {
    CString key;
    if (!EntryKey(index, &key)) {
      AppendRow(index, false);
      continue;
    }
    if (IsLive(index)) {
      shownNames.insert(key);
      AppendRow(index, false);
      continue;
    }
    NewbornDetail detail;
    if (Detail(service, index, &detail) && detail.kind == 8) {
      shownNames.insert(key);
      AppendRow(index, false);
    } else {
      hiddenNames.insert(key);
    }
  }
  for (const CString& name : recordedNames) {
    if (shownNames.count(name) || hiddenNames.count(name)) continue;
    int32_t id = NextNewbornMadeUpId();
    madeUpNames[id] = name;
    AppendRow(id, true);
  }
}

int32_t CDlgNewborn::ListRowId(size_t row) const {
  if (row >= rowIds.size()) return -1;
  // The flag keeps a made-up id from colliding with a service index of the same value, and lets
  // OnItemAction recognise the row. A row number past the end gives -1.
  return IsMadeUpRow(row) ? (rowIds[row] | kMadeUpRowFlag) : rowIds[row];
}

CString CDlgNewborn::RowFilePath(int32_t id, bool madeUp) {
  if (madeUp || !service) return CString();
  CKernelRef<IStUpInfo> info;
  if (FAILED(CProfiledPtr<IStartOptimize2>(service)->GetInfo(id, info.out())) || !info.p) return CString();
  NewbornDetail detail;
  // An entry without a detail record is given no path, so AddRow falls back to the generic
  // picture.
  if (!Detail(service, id, &detail)) return CString();
  CKernelRef<IStUpText> file;
  if (FAILED(CProfiledPtr<IStUpInfo>(info.p)->GetFile(file.out())) || !file.p) return CString();
  CString path = TextOf(file.p);
  // Removes a redundant current-folder step: "C:\app\.\a.exe" becomes "C:\app\a.exe".
  path.Replace(L"\\.\\", L"\\");
  return path;
}

CString CDlgNewborn::RowName(int32_t id, bool madeUp) {
  if (madeUp) {
    auto it = madeUpNames.find(id);
    return it == madeUpNames.end() ? CString() : it->second;
  }
  if (!service) return CString();
  CKernelRef<IStUpInfo> info;
  if (FAILED(CProfiledPtr<IStartOptimize2>(service)->GetInfo(id, info.out())) || !info.p) return CString();
  CKernelRef<IStUpText> title;
  // The visible name is the entry's second text, whereas EntryKey matches on GetName; the two need
  // not be equal.
  if (FAILED(CProfiledPtr<IStUpInfo>(info.p)->GetSecondText(title.out())) || !title.p) return CString();
  return TextOf(title.p);
}

CString CDlgNewborn::RowDescription(int32_t id, bool madeUp) {
  if (madeUp) {
    CString name = RowName(id, true);
    CString description = StoredDescription(name);
    // A made-up row without a stored description repeats its name, so the "no description" text
    // appears there only if the name is empty too.
    return description.IsEmpty() ? name : description;
  }
  NewbornDetail detail;
  if (Detail(service, id, &detail) && detail.hasDescription) return detail.description;
  return CString();
}

CString CDlgNewborn::RowActionText(int32_t id, bool madeUp) {
  // Made-up rows have no service entry to act on, so they carry a fixed label, and RowEnabled
  // keeps their button disabled.
  if (madeUp) return Res(34113, L"已卸载");
  if (!service) return CString();
  CKernelRef<IStUpInfo> info;
  if (FAILED(CProfiledPtr<IStartOptimize2>(service)->GetInfo(id, info.out())) || !info.p) return CString();
  return CProfiledPtr<IStUpInfo>(info.p)->GetStartState() == kStartStateDisabled ? Res(33138, L"已禁止")
                                                                                 : Res(33130, L"禁止");
}

bool CDlgNewborn::RowEnabled(int32_t id, bool madeUp) {
  if (madeUp) return false;
  if (!service) return true;
  CKernelRef<IStUpInfo> info;
  if (FAILED(CProfiledPtr<IStartOptimize2>(service)->GetInfo(id, info.out())) || !info.p) return true;
  return CProfiledPtr<IStUpInfo>(info.p)->GetStartState() != kStartStateDisabled;
}

CWbxButton4* CDlgNewborn::RowButton(int32_t listRowId) const {
  // The child numbers in these four getters follow the order of the layouts array in AddRow: icon
  // 0, name 1, description 2, button 3. The casts are unchecked, so reordering that array means
  // changing the getters as well.
  return static_cast<CWbxButton4*>(list.GetItemChild(listRowId, 3));
}
CZorbImageWnd* CDlgNewborn::RowIcon(int32_t listRowId) const {
  return static_cast<CZorbImageWnd*>(list.GetItemChild(listRowId, 0));
}
CWbxTextWnd* CDlgNewborn::RowNameText(int32_t listRowId) const {
  return static_cast<CWbxTextWnd*>(list.GetItemChild(listRowId, 1));
}
CWbxTextWnd* CDlgNewborn::RowDescriptionText(int32_t listRowId) const {
  return static_cast<CWbxTextWnd*>(list.GetItemChild(listRowId, 2));
}

void CDlgNewborn::AddRow(size_t row) {
  const int32_t id = rowIds[row];
  const bool madeUp = IsMadeUpRow(row);
  CZorbImageWnd* icon = new (std::nothrow) CZorbImageWnd;
  auto* name = new (std::nothrow) CWbxWndTipImpl<CWbxTextWnd>;
  auto* description = new (std::nothrow) CWbxWndTipImpl<CWbxTextWnd>;
  CWbxButton4* button = new (std::nothrow) CWbxButton4;
  // A row needs all four controls. If one allocation fails, the others are deleted and the row is
  // left out; deleting a null pointer does nothing.
  if (!icon || !name || !description || !button) {
    delete icon;
    delete name;
    delete description;
    delete button;
    return;
  }
  // The icon draws the system-item picture (169) while its special-icon
  // flag is set, and its fallback until a file icon is loaded.
  icon->m_smallRow = TRUE;
  icon->m_badge = FALSE;
  icon->m_iconMode = TRUE;
  icon->m_small = TRUE;
  button->m_background = GetSkin(124);
  const UINT flags = kWbxVisible | kWbxAutoSize;
  // The first number is the column: icon, name and description share column 0, the button sits in
  // column 1 and carries the id for its clicks.
  ListChildLayout layouts[4] = {
      {0, icon, 12, 10, 0, 0, 0, flags},
      {0, name, 40, 8, 0, 0, 0, flags},
      {0, description, 40, 27, 0, 0, 0, flags},
      {1, button, 7, 12, 0, 0, kActionId, flags},
  };
  const int32_t listRowId = ListRowId(row);
  if (list.InsertItem(-1, layouts, 4, listRowId) < 0) return;

  CString path = RowFilePath(id, madeUp);
  if (!path.IsEmpty()) {
    NewbornDetail detail;
    Detail(service, id, &detail);
    if (icon->m_defaultIcon != detail.specialIcon) {
      icon->m_defaultIcon = detail.specialIcon;
      icon->Redraw();
    }
    icon->SetPath(path);
    icon->m_fallback = GetSkin(177);
  } else {
    icon->m_fallback = GetSkin(34114);
  }
  name->m_defaultFont = g_FontTable[3];
  name->SetTextColor(0x444444);
  // The marker is stripped for display only; RowDescription looks up the stored text by the
  // unstripped name.
  name->SetText(StripNewbornMarker(RowName(id, madeUp)));
  CString text = RowDescription(id, madeUp);
  description->SetTextColor(0x999999);
  if (text.IsEmpty()) {
    description->SetText(Res(34106, L"暂无简介"));
  } else {
    description->SetText(text);
    // The tip is set just for a real description, not for the placeholder text.
    description->SetTipText(text);
  }
  button->SetText(RowActionText(id, madeUp));
  button->SetDisabled(!RowEnabled(id, madeUp));
  button->UpdateLayout();
}

void CDlgNewborn::BuildHeader() {
  if (clockSkin) {
    clockImage.Create(this, kWbxVisible | kWbxAutoSize);
    clockImage.SetImage(clockSkin);
    MoveChildTo(&clockImage, 16, 6);
  }
  titleText.Create(this, kWbxVisible | kWbxAutoSize);
  titleText.m_defaultFont = g_FontTable[5];
  titleText.SetTextColor(0x444444);
  CString title;
  // A date of 0 selects the "recent" title; OnCreate tests the same value to place the badge.
  if (date) {
    __time64_t t = date;
    struct tm local = {};
    int y = -1, m = -1, d = -1;
    if (_localtime64_s(&local, &t) == 0) {
      // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1. If the
      // conversion fails, the three numbers stay -1.
      y = local.tm_year + 1900;
      m = local.tm_mon + 1;
      d = local.tm_mday;
    }
    title.Format(Res(34108, L"%d年%d月%d日"), y, m, d);
  } else {
    title = Res(34125, L"最近");
  }
  titleText.SetText(title);
  titleText.LayoutSegments();
  MoveChildTo(&titleText, 67, 20);
}

void CDlgNewborn::BuildList() {
  RECT r = {6, 55, 6 + 492, 55 + 233};
  // Without a list window there is nothing to fill, so the row loop is skipped.
  if (!list.Create(m_hWnd, r, kListId)) return;
  list.m_rowHeight = 49;
  list.AddColumn(0, 385, 1.0f);
  list.AddColumn(0, 91, 0.0f);
  list.LayoutColumns(0);
  ::SendMessageW(list.m_hWnd, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(list.m_hWnd, LB_RESETCONTENT, 0, 0);
  // Drawing is switched off while the rows go in, which avoids a repaint per row. The explicit
  // redraw afterwards is needed because changes made in that state do not paint themselves.
  for (size_t i = 0; i < rowIds.size(); ++i) AddRow(i);
  ::SendMessageW(list.m_hWnd, WM_SETREDRAW, TRUE, 0);
  ::RedrawWindow(list.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

LRESULT CDlgNewborn::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  // Must run before the badge is placed, because without a date the badge position is taken from
  // the title's rectangle.
  BuildHeader();
  // The row data is rebuilt from scratch, so creating the window again does not append to old
  // rows.
  rowIds.clear();
  rowMadeUp.clear();
  madeUpNames.clear();
  if (recentView == 0)
    BuildRowIds();
  else
    BuildRecentRowIds();
  if (!rowIds.empty()) {
    countBadge.count = static_cast<int32_t>(rowIds.size());
    countBadge.digitImage = GetSkin(33074);
    countBadge.font = g_FontTable[2];
    countBadge.Create(this, kWbxVisible);
    countBadge.SetImage(GetSkin(34000));
    ResizeChild(&countBadge, 150, 36);
    int x = 370;
    // From ten rows on, the badge moves left by the width of one digit picture: with a 9 pixel
    // frame, x goes from 370 to 361. The image is loaded first so that its width is known.
    if (rowIds.size() >= 10 && countBadge.digitImage) {
      countBadge.digitImage->Load();
      x -= countBadge.digitImage->FrameWidth();
    }
    MoveChildTo(&countBadge, x, 20);
    // Without a date the badge leaves the spot chosen above and follows the end of the title, 40
    // pixels wider and with a larger font slot.
    if (!date) {
      countBadge.font = g_FontTable[5];
      ResizeChild(&countBadge, countBadge.Width() + 40, countBadge.Height());
      MoveChildTo(&countBadge, titleText.m_rect.right, titleText.m_rect.top - 3);
    }
  }
  BuildList();
  return 1;
}

void CDlgNewborn::DisableEntry(int32_t index) {
  if (!service) return;
  HRESULT hr = CProfiledPtr<IStartOptimize2>(service)->SetStartState(index, kStartStateDisabled);
  // Service rows use the plain index as list row id, so the index finds the button. A group member
  // without a row has no button; its state is changed all the same.
  CWbxButton4* button = RowButton(index);
  if (!button) return;
  if (SUCCEEDED(hr)) {
    button->SetText(Res(33138, L"已禁止"));
    button->SetDisabled(true);
  } else {
    // The service refused: the row keeps its offer and says so.
    button->SetText(L"禁止失败");
  }
  button->UpdateLayout();
  button->Redraw();
}

LRESULT CDlgNewborn::OnItemAction(int32_t listRowId) {
  // Made-up rows and negative ids have no entry to disable.
  if (listRowId < 0 || (listRowId & kMadeUpRowFlag) || !service) return 0;
  const int32_t index = listRowId;
  {
    // These references live in an inner scope and are released before the start state is changed.
    CKernelRef<IStUpInfo> info;
    NewbornDetail detail;
    if (SUCCEEDED(CProfiledPtr<IStartOptimize2>(service)->GetInfo(index, info.out())) && info.p &&
        Detail(service, index, &detail)) {
      CString first, second;
      CString name;
      CKernelRef<IStUpText> nameText;
      if (SUCCEEDED(CProfiledPtr<IStUpInfo>(info.p)->GetName(nameText.out())) && nameText.p) name = TextOf(nameText.p);
      // This one service has its own warning; other entries ask only when the service supplies a
      // text on the effects of disabling them.
      if (name.CompareNoCase(kActiveDefenceName) == 0) {
        first = Res(33135, L"禁止Vantal主动防御服务的启动，可能导致木马防不住、查不出，严重降低木马扫描速度。");
        second = Res(33136, L"您是否确定要禁止此服务的启动？");
      } else {
        CKernelRef<IStUpInfoEx> ext;
        if (SUCCEEDED(CProfiledPtr<IStartOptimize2>(service)->GetInfoEx(index, ext.out())) && ext.p) {
          CKernelRef<IStUpText> effects;
          bool has = false;
          CString text;
          if (SUCCEEDED(CProfiledPtr<IStUpInfoEx>(ext.p)->GetEffects(effects.out())) && effects.p)
            text = TextOf(effects.p, &has);
          if (has) {
            first = Res(33137, L"禁止此项的开机启动可能导致: ");
            second = text;
          }
        }
      }
      // Without both texts there is no question and the entry is disabled directly. An answer
      // other than 1 leaves everything unchanged.
      if (!first.IsEmpty() && !second.IsEmpty() && AskAlert(::GetActiveWindow(), first, second) != 1) return 0;
    }
  }
  const int32_t group = groups.FindGroupOf(index);
  // Entries in a group are disabled together, including members that have no row here.
  if (group != -1) {
    for (int32_t member : groups.GetGroup(group)) DisableEntry(member);
  } else {
    DisableEntry(index);
  }
  if (IsHostedByMainProgram())
    BroadcastForceRefresh(m_hWnd);
  else if (HWND parent = GetParent())
    ::PostMessageW(parent, GetZorbForceRefreshMsg(), 0, 0);
  return 0;
}

void CDlgNewborn::DrawBackground(HDC hdc, const RECT*) {
  RECT r = {};
  // Before the window exists the rectangle stays empty and nothing is filled.
  if (m_hWnd) GetClientRect(&r);
  FillRect(hdc, &r, g_hWhiteBrush ? g_hWhiteBrush : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

// --- frame -------------------------------------------------------------------------------

CNewbornWrapDlg::CNewbornWrapDlg(IWeaveApplication* application) : CDlgWeavesTab(application, 0) {}

CNewbornWrapDlg::~CNewbornWrapDlg() {
  // The content is a member of this frame, so its window has to be gone before the member is
  // destroyed.
  if (content.m_hWnd) content.DestroyWindow();
}

int CNewbornWrapDlg::CreateContent() {
  // The base call comes first because m_root and m_body are used below; if it fails or leaves no
  // root, its result is passed on and no content is created.
  int result = CDlgWeavesTab::CreateContent();
  if (!result || !m_root) return result;
  SetWindowPos(nullptr, 0, 0, 504, 349, SWP_NOZORDER | SWP_NOACTIVATE);
  RECT body = {0, 0, 0, 0};
  if (m_body) m_body->GetRect(&body);
  // Creating this window runs the content's OnCreate, so the content's data has to be filled in
  // before Run is called.
  content.Create(m_hWnd, body, nullptr, 0x56000000, 0, 0U);
  return result;
}

void CNewbornWrapDlg::SetTitle() {
  if (!m_title) return;
  SetWeaveControlText(m_title, Res(34107, L"最近开机时间-详情"));
}

INT_PTR CNewbornWrapDlg::Run(HWND parent) {
  LONG units = GetDialogBaseUnits();
  int bx = LOWORD(units), by = HIWORD(units);
  // Stand by for failed metrics: these values also prevent a division by zero below.
  if (bx <= 0) bx = 8;
  if (by <= 0) by = 16;
  // The template wants dialog units, so the 504 by 349 pixels are converted and rounded up. With
  // base units 8 and 16 that gives 252 by 175; CreateContent later sets the exact pixel size.
  InMemoryDialogTemplate tmpl(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0,
                              static_cast<short>((504 * 4 + bx - 1) / bx), static_cast<short>((349 * 8 + by - 1) / by),
                              L"");
  return DoModal(parent, tmpl.Get());
}
