/*
 * Supplies the texts and pop-up menus of history items and passes a record's state changes to the
 * engine. A menu is first built as a list of ids and texts, then shown by one shared routine that
 * returns the chosen id; acting on that id is left to the caller. Records answer from a cached
 * state, while a startup entry's menu is built from what the service reports at that moment.
 */
#include "history/historyitem.h"

#include "module/suite/kernel.h"

namespace {

const wchar_t kStateOptimised[] = L"已优化";
const wchar_t kStateOptimisable[] = L"可优化";
const wchar_t kActionRestore[] = L"恢复默认";   // 34271
const wchar_t kActionOptimise[] = L"立即优化";  // 34272
const wchar_t kMenuEnable[] = L"恢复启动";
const wchar_t kMenuDisable[] = L"禁止启动";
const wchar_t kMenuDelete[] = L"删除此启动项";
const wchar_t kMenuDelay[] = L"延迟至系统空闲时启动";
const wchar_t kMenuOpenFolder[] = L"打开所在目录";
// Entries whose file has one of these names are not offered the delay command; toggle and delete
// do not look at the names.
const wchar_t* const kMakerSecurityPrograms[] = {L"Vantalsdrun.exe", L"Vantalsd.exe", L"Vantalrp.exe",
                                                 L"Vantalrps.exe"};
const wchar_t* const kMakerManagers[] = {L"WrenBoxLite.exe", L"VantalMobileMgr.exe"};

bool FileNamed(const std::wstring& path, const wchar_t* const* names, size_t count) {
  // Only the part after the last slash of either kind counts, and case is ignored: C:\a/B.exe is
  // compared as B.exe.
  size_t slash = path.find_last_of(L"\\/");
  std::wstring file = slash == std::wstring::npos ? path : path.substr(slash + 1);
  for (size_t i = 0; i < count; ++i)
    if (lstrcmpiW(file.c_str(), names[i]) == 0) return true;
  return false;
}

// Inserts as the menu API does by position: past the end appends.
void InsertAt(std::vector<StartupMenuItem>& menu, size_t position, UINT id, const wchar_t* text) {
  if (position > menu.size()) position = menu.size();
  menu.insert(menu.begin() + static_cast<std::ptrdiff_t>(position), StartupMenuItem{id, text});
}

}  // namespace

int ClampToNearestWorkArea(int x, int y) {
  POINT at = {x, y};
  if (MonitorFromPoint(at, MONITOR_DEFAULTTONULL)) return x;
  MONITORINFO info = {};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST), &info)) return x;
  if (x < info.rcWork.left) return info.rcWork.left;
  // The right edge is exclusive: with a work area from 0 to 1920, x = 2000 gives 1919 and x = -5
  // gives 0.
  if (x >= info.rcWork.right) return info.rcWork.right - 1;
  return x;
}

UINT TrackHistoryMenu(HWND owner, const std::vector<StartupMenuItem>& items) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return 0;
  for (size_t i = 0; i < items.size(); ++i) {
    MENUITEMINFOW item = {};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_ID | MIIM_STRING;
    item.wID = items[i].id;
    item.dwTypeData = const_cast<wchar_t*>(items[i].text.c_str());
    InsertMenuItemW(menu, static_cast<UINT>(i), TRUE, &item);
  }
  POINT at = {};
  GetCursorPos(&at);
  // TPM_RETURNCMD returns the id instead of sending WM_COMMAND to the owner. As 0 means nothing
  // was chosen, no item can use 0 as its id.
  UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON,
                                                 ClampToNearestWorkArea(at.x, at.y), at.y, 0, owner, nullptr));
  DestroyMenu(menu);
  return chosen;
}

// --- Restore records -------------------------------------------------------------

std::wstring CCKelbrunHistoryItem::GetSecondName() {
  if (!m_record) return std::wstring();
  const wchar_t* name = CProfiledPtr<IKelbrunRestoreItem>(m_record)->GetName();
  return name ? name : L"";
}

std::wstring CCKelbrunHistoryItem::GetStateText() {
  return m_state == kOptimised ? kStateOptimised : kStateOptimisable;
}

std::wstring CCKelbrunHistoryItem::GetActionText() { return m_state == kOptimised ? kActionRestore : kActionOptimise; }

int CCKelbrunHistoryItem::SetStartState(int32_t state) {
  if (!m_record) return 0;
  // The state follows the request; the engine's own result is not looked at.
  if (state == kAtDefault) {
    CProfiledPtr<IKelbrunRestoreItem>(m_record)->RestoreDefault();
  } else if (state == kOptimised) {
    CProfiledPtr<IKelbrunRestoreItem>(m_record)->Optimize();
  } else {
    return 0;
  }
  // Reached only for the two known states; a missing record or another value returns 0 and leaves
  // m_state alone.
  m_state = state;
  return 1;
}

bool CCKelbrunHistoryItem::ReadOptimised() {
  return m_record && CProfiledPtr<IKelbrunRestoreItem>(m_record)->GetOptimizedState() > 0;
}

void CCKelbrunHistoryItem::ReloadState() {
  // Without a record the state stays at its initial kOptimised.
  if (m_record) m_state = ReadOptimised() ? kOptimised : kAtDefault;
}

UINT CCKelbrunHistoryItem::ShowContextMenu(HWND owner) {
  m_menuText = m_state == kOptimised ? kActionRestore : kActionOptimise;
  return TrackHistoryMenu(owner, {StartupMenuItem{kStartupMenuToggle, m_menuText}});
}

// --- Startup entries ---------------------------------------------------------------

bool CStartHistoryItem::BuildHistoryMenu(std::vector<StartupMenuItem>& out) {
  out.clear();
  if (!m_service) return false;
  CKernelRef<IStUpInfo> info;
  info.p = Info();
  if (!info.p) return false;
  CProfiledPtr<IStUpInfo> i(info.p);
  int32_t kind = i->GetKind();
  int32_t state = i->GetStartState();
  bool excluded = i->IsInvalid() != 0;
  bool delayed = state == kStartStateDelayed;
  std::wstring file = GetFile();
  std::wstring name = GetName();
  // InsertAt cuts positions to the menu's size, so this lands at 0 in the empty menu and the later
  // inserts at 2 append or go before delete.
  if (!excluded) InsertAt(out, 1, kStartupMenuToggle, state == kStartStateDisabled ? kMenuEnable : kMenuDisable);
  if (kind != kStartKindService && kind != kStartKindRunLinked && kind != kStartKindRunOther &&
      kind != kStartKindPlugin)
    InsertAt(out, 2, kStartupMenuDelete, kMenuDelete);
  // The name test looks at the first 12 characters only, so a shorter name never matches. CanDelay
  // is asked last, once all the other tests have passed.
  if (!delayed && !FileNamed(file, kMakerSecurityPrograms, ARRAYSIZE(kMakerSecurityPrograms)) &&
      !FileNamed(file, kMakerManagers, ARRAYSIZE(kMakerManagers)) && kind != kStartKindPlugin &&
      kind != kStartKindRunOther && name.compare(0, 12, L"RegDefault$-") != 0 && CanDelay())
    InsertAt(out, 2, kStartupMenuDelay, kMenuDelay);
  // A delayed entry gets toggle, undelay, delete, open folder. An excluded one has no toggle, so
  // position 1 then falls after delete.
  if (delayed) InsertAt(out, 1, kStartupMenuUndelay, state != kStartStateDisabled ? kMenuEnable : kMenuDisable);
  out.push_back({kStartupMenuOpenFolder, kMenuOpenFolder});
  return true;
}

UINT CStartHistoryItem::ShowContextMenu(HWND owner) {
  std::vector<StartupMenuItem> items;
  if (!BuildHistoryMenu(items)) return 0;
  return TrackHistoryMenu(owner, items);
}
