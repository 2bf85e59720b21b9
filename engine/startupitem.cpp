/*
 * Answers questions about one startup entry and changes its start state. An object knows its entry
 * only as a service pointer and an index, both set by Attach; methods fetch the entry's info
 * objects anew through Info and InfoEx and hold them in CKernelRef for the length of the call.
 * Texts are kept in members under one recursive lock, some of them read just once. m_state is a
 * copy, so RefreshState or ReloadState has to run before the state texts mean anything. The
 * context menu only yields a command id, which the caller carries out.
 */
#include "engine/startupitem.h"

#include <shlwapi.h>

#include "engine/entryhelpers.h"
#include "engine/startupruns.h"
#include "module/suite/kernel.h"
#include "module/system/knownpath.h"

namespace {

const wchar_t kActiveDefenceName[] = L"Quorvendal";
const wchar_t kTrayProgram[] = L"VantalTray.exe";
const wchar_t kLauncherName[] = L"VantalBramlet.exe";
const wchar_t kCoravelsModule[] = L"WbxCoravels.dll";
const wchar_t kStyleRun[] = L"[.]size=10;bold=false;color=rgb(62,62,62);[/.]";
const wchar_t kAdviceDelete[] = L"建议删除";                                                     // 34149
const wchar_t kDelayBlockedService[] = L"此服务是系统启动时需要的关键组件，无法进行延迟启动。";  // 34167
const wchar_t kDelayUnsupported[] = L"该启动项暂不支持延迟启动。";                               // 34168
const wchar_t kDelayKeyComponent[] = L"该项是延迟启动的关键组件，无法进行延迟启动。";            // 34169
const wchar_t kMenuDisable[] = L"禁止启动";
const wchar_t kMenuEnable[] = L"恢复启动";
const wchar_t kMenuDelete[] = L"删除此启动项";
const wchar_t kMenuDelay[] = L"延迟至系统空闲时启动";
const wchar_t kMenuOpenFolder[] = L"打开所在目录";
// Programs whose delay would defeat the suite itself: its antivirus parts
// and its managers.
const wchar_t* const kNeverDelayed[] = {L"Vantalsdrun.exe", L"Vantalsd.exe",    L"Vantalrp.exe",
                                        L"Vantalrps.exe",   L"WrenBoxLite.exe", L"VantalMobileMgr.exe"};
const wchar_t* const kPartnerPrograms[] = {L"radizuzi.exe", L"rorizav.exe"};

// Copies the characters, so the result stays good after the text object is given back. It does not
// release the object, which remains the caller's; a null object or null text gives an empty
// string.
std::wstring TextOf(IStUpText* text) {
  if (!text) return std::wstring();
  CProfiledPtr<IStUpText> t(text);
  const wchar_t* s = t->GetText();
  return s ? s : L"";
}

UINT TrackMenu(HWND owner, const std::vector<StartupMenuItem>& items) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return 0;
  for (size_t i = 0; i < items.size(); ++i)
    InsertMenuW(menu, static_cast<UINT>(i), MF_BYPOSITION | MF_STRING, items[i].id, items[i].text.c_str());
  POINT at = {};
  GetCursorPos(&at);
  // True only when the cursor lies outside every monitor. The x position is then moved into the
  // work area of the nearest one. The right edge is exclusive: with a work area from 0 to 1920, an
  // x of 2000 becomes 1919.
  if (!MonitorFromPoint(at, MONITOR_DEFAULTTONULL)) {
    MONITORINFO info = {};
    // GetMonitorInfoW fails unless the size is filled in first.
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST), &info)) {
      if (at.x < info.rcWork.left) at.x = info.rcWork.left;
      if (at.x >= info.rcWork.right) at.x = info.rcWork.right - 1;
    }
  }
  // The result is used as the id of the chosen item, with 0 for a menu closed without a choice. No
  // menu item may therefore have the id 0.
  UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, 0x102, at.x, at.y, 0, owner, nullptr));
  // The menu belongs to no window, so nothing else would free it.
  DestroyMenu(menu);
  return chosen;
}
UINT DefaultTracker(HWND owner, const std::vector<StartupMenuItem>& items) { return TrackMenu(owner, items); }

// Never null, because SetStartupMenuTracker turns null into the default. ShowContextMenu relies on
// that and calls it without a test.
StartupMenuTracker g_tracker = &DefaultTracker;
HookSlot<StartupPropertyMatcher> g_matcher;
HookSlot<StartupDelayAvailability> g_delayAvailable;

// The calling convention is part of the contract with the export: on 32-bit x86 a mismatch would
// leave the stack unbalanced after the call.
typedef int(__stdcall* PFN_IsPropertyMatch)(IStUpInfo*, IStUpInfoEx*, const wchar_t*);

// A test matcher, when set, replaces the module. Otherwise the module is used only if something
// has already loaded it, since GetModuleHandleW neither loads it nor adds a reference. A missing
// module or export counts as no match.
int MatchProperty(IStUpInfo* info, IStUpInfoEx* ext, const wchar_t* property) {
  if (StartupPropertyMatcher test = g_matcher.Get()) return test(info, ext, property);
  HMODULE module = GetModuleHandleW(kCoravelsModule);
  if (!module) return 0;
  auto fn = reinterpret_cast<PFN_IsPropertyMatch>(GetProcAddress(module, "IsPropertyMatch"));
  return fn ? fn(info, ext, property) : 0;
}

// Delayed start needs the launcher program on disk, so the answer is whether its file can be found
// in the known folder. If the folder cannot be resolved, the answer is no.
bool DelayPossibleHere() {
  if (StartupDelayAvailability test = g_delayAvailable.Get()) return test();
  CString folder;
  if (!GetKnownPath(102, folder)) return false;
  AppendPath(folder, kLauncherName);
  return GetFileAttributesW(folder) != INVALID_FILE_ATTRIBUTES;
}

// PathFindFileNameW returns a pointer into the local buffer, and the return value copies it out
// before the buffer goes. A path such as C:\Tools\run.exe gives run.exe, and a bare file name
// comes back unchanged.
std::wstring FileNameOf(const std::wstring& path) {
  wchar_t buffer[MAX_PATH] = {};
  lstrcpynW(buffer, path.c_str(), MAX_PATH);
  return PathFindFileNameW(buffer);
}

}  // namespace

StartupMenuTracker SetStartupMenuTracker(StartupMenuTracker tracker) {
  StartupMenuTracker old = g_tracker;
  g_tracker = tracker ? tracker : &DefaultTracker;
  return old;
}

HookSlot<StartupPropertyMatcher>& StartupPropertyMatcherForTesting() { return g_matcher; }
HookSlot<StartupDelayAvailability>& StartupDelayAvailabilityForTesting() { return g_delayAvailable; }

CStartupItem::~CStartupItem() {
  if (m_service) m_service->Release();
}

// The new service is referenced before the old one is released, so attaching the same service
// again cannot drop its last reference in between. The owner is stored without a reference and
// must outlive this item. The state is not read here.
void CStartupItem::Attach(IStartOptimize2* service, uint32_t index, IStartupRuns* owner) {
  if (service) service->AddRef();
  if (m_service) m_service->Release();
  m_service = service;
  m_index = index;
  m_owner = owner;
}

// Each call asks the service again and the caller takes over the returned object. Null means no
// service, a failed call or an entry without info, so every user tests the result.
IStUpInfo* CStartupItem::Info() {
  if (!m_service) return nullptr;
  IStUpInfo* info = nullptr;
  CProfiledPtr<IStartOptimize2> s(m_service);
  if (FAILED(s->GetInfo(static_cast<int32_t>(m_index), &info))) return nullptr;
  return info;
}

IStUpInfoEx* CStartupItem::InfoEx() {
  if (!m_service) return nullptr;
  IStUpInfoEx* ext = nullptr;
  CProfiledPtr<IStartOptimize2> s(m_service);
  if (FAILED(s->GetInfoEx(static_cast<int32_t>(m_index), &ext))) return nullptr;
  return ext;
}

void CStartupItem::RefreshState() {
  ReloadState();
  CKernelRef<IStUpInfoEx> ext(InfoEx());
  if (ext) {
    CProfiledPtr<IStUpInfoEx> e(ext.p);
    // The recommendation is asked for only when the advice class is kStartAdviceMayDisable. For
    // another class m_recommendDisable keeps the value it had.
    if (e->GetAdviceClass() == kStartAdviceMayDisable) m_recommendDisable = e->IsRecommendDisable();
  }
  ReadAdviceClass();
}

void CStartupItem::ReloadState() {
  CKernelRef<IStUpInfo> info(Info());
  // When the entry cannot be read the last known state stays, so a passing failure does not show
  // up as a change.
  if (!info) return;
  CProfiledPtr<IStUpInfo> i(info.p);
  m_state = i->GetStartState();
}

std::wstring CStartupItem::GetName() {
  std::lock_guard<std::recursive_mutex> hold(m_textLock);
  if (!m_nameRead) {
    CKernelRef<IStUpInfo> info(Info());
    CKernelRef<IStUpText> text;
    if (info && SUCCEEDED(CProfiledPtr<IStUpInfo>(info.p)->GetName(text.out())) && text) {
      // The flag is set only after a successful read. A failure is tried again at the next call,
      // while a name that was read as empty is kept.
      m_name = TextOf(text.p);
      m_nameRead = true;
    }
  }
  return m_name;
}

// Has no read flag: the text is fetched at every call, and the member serves as the fallback when
// the fetch fails. GetExtText works the same way.
std::wstring CStartupItem::GetSecondName() {
  std::lock_guard<std::recursive_mutex> hold(m_textLock);
  CKernelRef<IStUpInfo> info(Info());
  CKernelRef<IStUpText> text;
  if (info && SUCCEEDED(CProfiledPtr<IStUpInfo>(info.p)->GetSecondText(text.out())) && text)
    m_secondName = TextOf(text.p);
  return m_secondName;
}

std::wstring CStartupItem::GetNote() {
  std::lock_guard<std::recursive_mutex> hold(m_textLock);
  if (!m_noteRead) {
    CKernelRef<IStUpInfo> info(Info());
    BSTR note = nullptr;
    if (info && SUCCEEDED(CProfiledPtr<IStUpInfo>(info.p)->GetNote(&note))) {
      m_note = note ? note : L"";
      m_noteRead = true;
    }
    // The string belongs to the caller and is freed outside the success test, so one handed out by
    // a failed call is freed too.
    if (note) SysFreeString(note);
  }
  return m_note;
}

std::wstring CStartupItem::GetExtText() {
  std::lock_guard<std::recursive_mutex> hold(m_textLock);
  CKernelRef<IStUpInfoEx> ext(InfoEx());
  CKernelRef<IStUpText> text;
  if (ext && SUCCEEDED(CProfiledPtr<IStUpInfoEx>(ext.p)->GetText(text.out())) && text) m_extText = TextOf(text.p);
  return m_extText;
}

std::wstring CStartupItem::GetFile() {
  std::lock_guard<std::recursive_mutex> hold(m_textLock);
  if (!m_fileRead) {
    CKernelRef<IStUpInfo> info(Info());
    CKernelRef<IStUpText> text;
    if (info && SUCCEEDED(CProfiledPtr<IStUpInfo>(info.p)->GetFile(text.out())) && text) {
      m_file = TextOf(text.p);
      m_fileRead = true;
    }
  }
  return m_file;
}

// A module name is joined to the folder of the entry's file: C:\Host\app.exe with plug.dll gives
// C:\Host\plug.dll. Without one the file itself is the answer, except that a .dll file gives an
// empty path. Only a non-empty result is kept for later calls. GetFile takes the same lock again,
// so the mutex has to be recursive.
std::wstring CStartupItem::GetModulePath() {
  std::lock_guard<std::recursive_mutex> hold(m_textLock);
  if (!m_modulePath.empty()) return m_modulePath;
  CKernelRef<IStUpInfo> info(Info());
  CKernelRef<IStUpInfoEx> ext(InfoEx());
  if (!info || !ext) return m_modulePath;
  std::wstring file = GetFile();
  CKernelRef<IStUpText> module;
  if (SUCCEEDED(CProfiledPtr<IStUpInfoEx>(ext.p)->GetModuleName(module.out())) && module &&
      CProfiledPtr<IStUpText>(module.p)->IsNonEmpty()) {
    wchar_t buffer[MAX_PATH] = {};
    lstrcpynW(buffer, file.c_str(), MAX_PATH);
    PathRemoveFileSpecW(buffer);
    std::wstring path = buffer;
    if (!path.empty() && path.back() != L'\\') path += L'\\';
    m_modulePath = path + TextOf(module.p);
    return m_modulePath;
  }
  size_t dot = file.rfind(L'.');
  if (dot != std::wstring::npos && lstrcmpiW(file.c_str() + dot, L".dll") == 0) return m_modulePath;
  m_modulePath = file;
  return m_modulePath;
}

int CStartupItem::IsCritical() {
  CKernelRef<IStUpInfoEx> ext(InfoEx());
  return ext ? (CProfiledPtr<IStUpInfoEx>(ext.p)->IsCriticalService() != 0) : 0;
}

int32_t CStartupItem::GetDisableRate() { return m_service ? GetEntryDisableRate(m_service, m_index) : 0; }

std::wstring CStartupItem::GetAdviceText() {
  std::lock_guard<std::recursive_mutex> hold(m_textLock);
  CKernelRef<IStUpInfoEx> ext(InfoEx());
  if (!ext) return m_adviceText;
  // The leading :: is needed: inside the class the plain name would find this member and not the
  // free function.
  m_adviceText = ::GetAdviceText(ext.p);
  // An invalid entry gets the advice to delete it, whatever its advice class would say.
  if (IsInvalid()) m_adviceText = kAdviceDelete;
  return m_adviceText;
}

int32_t CStartupItem::ReadAdviceClass() {
  CKernelRef<IStUpInfoEx> ext(InfoEx());
  if (ext) m_adviceClass = CProfiledPtr<IStUpInfoEx>(ext.p)->GetAdviceClass();
  return m_adviceClass;
}

int CStartupItem::IsInvalid() {
  CKernelRef<IStUpInfo> info(Info());
  return info ? (CProfiledPtr<IStUpInfo>(info.p)->IsInvalid() != 0) : 0;
}

// Reads the stored m_state and does not ask the service. A value other than delayed or disabled is
// shown as enabled.
std::wstring CStartupItem::GetStateText() {
  if (m_state == kStartStateDelayed) return L"已延迟";
  if (m_state == kStartStateDisabled) return L"已禁用";
  return L"已开启";
}

// Being invalid outranks the state. A delayed entry is offered the disabling action, since only a
// disabled one can be restored here.
std::wstring CStartupItem::GetActionText() {
  if (IsInvalid()) return L"删除该项";
  return m_state == kStartStateDisabled ? L"恢复启动" : L"禁止启动";
}

// 0 also stands for no group, and IsPartnerManaged relies on that to skip its search for other
// members.
int32_t CStartupItem::GetGroupKey() {
  CKernelRef<IStUpInfoEx> ext(InfoEx());
  return ext ? CProfiledPtr<IStUpInfoEx>(ext.p)->GetGroupKey() : 0;
}

// The link may be recorded on either side, so both are asked: if A names B but B does not name A,
// the answer is 1 from both. Entries are compared by object address, which works only as long as
// the service gives the same object for the same entry. Another implementation of IStartupItem
// gives 0.
int CStartupItem::IsLinkedTo(IStartupItem* other) {
  auto* peer = dynamic_cast<CStartupItem*>(other);
  if (!m_service || !peer) return 0;
  CKernelRef<IStUpInfo> mine(Info());
  CKernelRef<IStUpInfo> theirs(peer->Info());
  if (!mine || !theirs) return 0;
  CKernelRef<IStUpInfo> myLink, theirLink;
  CProfiledPtr<IStUpInfo>(mine.p)->GetLinkedEntry(myLink.out());
  if (myLink.p == theirs.p) return 1;
  CProfiledPtr<IStUpInfo>(theirs.p)->GetLinkedEntry(theirLink.out());
  return theirLink.p && theirLink.p == mine.p ? 1 : 0;
}

int CStartupItem::IsScheduledTask() {
  CKernelRef<IStUpInfo> info(Info());
  return info && IsScheduledTaskEntry(info.p) ? 1 : 0;
}

// Returns 1 with two texts when disabling needs a question first. On 0 the caller's strings are
// left as they were. The checks run in order, so an entry with an effects text gets that text even
// if it is also the delay-run task.
int CStartupItem::ConfirmDisable(std::wstring* first, std::wstring* second, int styled) {
  CKernelRef<IStUpInfo> info(Info());
  CKernelRef<IStUpInfoEx> ext(InfoEx());
  if (!info || !ext) return 0;
  std::wstring a, b;
  bool exchange = false;
  CKernelRef<IStUpText> name, effects;
  CProfiledPtr<IStUpInfo>(info.p)->GetName(name.out());
  if (lstrcmpiW(TextOf(name.p).c_str(), kActiveDefenceName) == 0) {
    a = L"禁止Vantal主动防御服务的启动，可能导致木马防不住、查不出，严重降低木马扫描速度。";
    b = L"您是否确定要禁止此服务的启动？";
    exchange = true;
  } else if (SUCCEEDED(CProfiledPtr<IStUpInfoEx>(ext.p)->GetEffects(effects.out())) && effects &&
             CProfiledPtr<IStUpText>(effects.p)->IsNonEmpty()) {
    a = L"禁止此项的开机启动可能导致: ";
    b = TextOf(effects.p);
  } else if (IsDelayRunTaskEntry(info.p)) {
    a = L"禁用Vantal开机加速延迟启动所需的计划任务项会导致延迟启动功能无法正常使用";
    b = L"您确认要禁止此项吗？";
    exchange = true;
  } else {
    return 0;
  }
  if (styled) {
    a = kStyleRun + a;
    b = kStyleRun + b;
    // The fixed texts change places in the styled form, putting the question first. The effects
    // text does not, because its first half is the lead-in of the sentence that the second half
    // completes.
    if (exchange) a.swap(b);
  }
  if (first) *first = a;
  if (second) *second = b;
  return 1;
}

// One partner program within the group is enough. With index 3 and group key 7, where entries 5
// and 8 also have key 7, the programs of 3, 5 and 8 are looked at. With key 0 only the entry
// itself is. A member that cannot be read is passed over.
bool CStartupItem::IsPartnerManaged() {
  if (!m_service) return false;
  std::vector<int32_t> indexes(1, static_cast<int32_t>(m_index));
  int32_t key = GetGroupKey();
  CProfiledPtr<IStartOptimize2> s(m_service);
  if (key != 0) {
    int32_t n = s->GetCount();
    for (int32_t i = 0; i < n; ++i) {
      if (i == static_cast<int32_t>(m_index)) continue;
      CKernelRef<IStUpInfoEx> ext;
      if (SUCCEEDED(s->GetInfoEx(i, ext.out())) && ext && CProfiledPtr<IStUpInfoEx>(ext.p)->GetGroupKey() == key)
        indexes.push_back(i);
    }
  }
  for (int32_t i : indexes) {
    CKernelRef<IStUpInfo> info;
    CKernelRef<IStUpText> program;
    if (FAILED(s->GetInfo(i, info.out())) || !info) continue;
    if (FAILED(CProfiledPtr<IStUpInfo>(info.p)->GetProgram(program.out())) || !program) continue;
    for (const wchar_t* partner : kPartnerPrograms)
      if (CProfiledPtr<IStUpText>(program.p)->CompareNoCase(partner) == 0) return true;
  }
  return false;
}

// Starts from yes, and the later tests can only turn it into no. A service entry needs its
// extended info to say yes, so missing info counts as no. The partner test comes last and only for
// a result still positive, because it may walk all entries.
int CStartupItem::CanDelay() {
  if (!m_service) return 1;
  CKernelRef<IStUpInfo> info(Info());
  CKernelRef<IStUpInfoEx> ext(InfoEx());
  int result = 1;
  if (info) {
    CProfiledPtr<IStUpInfo> i(info.p);
    if (i->GetKind() == kStartKindService) result = ext ? (CProfiledPtr<IStUpInfoEx>(ext.p)->CanBeDelayed() != 0) : 0;
    int32_t location = i->GetLocation();
    // GetDelayBlockReason lists the same locations; a change here has to be made there too, or a
    // refusal would come without its reason.
    if (location == 0 || location == 1 || location == 4 || location == 5 || location == 7) result = 0;
    if (i->GetKind() == kStartKindTask) result = 0;
  }
  if (lstrcmpiW(FileNameOf(GetFile()).c_str(), kTrayProgram) == 0) result = 0;
  if (lstrcmpiW(GetName().c_str(), kActiveDefenceName) == 0) result = 0;
  if (result && IsPartnerManaged()) result = 0;
  return result;
}

// Gives the text for a refusal, and an empty string when no reason applies. The order decides
// which reason is shown: a service that cannot be delayed gets the service text even if its
// location is blocked as well.
std::wstring CStartupItem::GetDelayBlockReason() {
  CKernelRef<IStUpInfo> info(Info());
  CKernelRef<IStUpInfoEx> ext(InfoEx());
  bool serviceDelayable = true, location = false;
  if (info) {
    CProfiledPtr<IStUpInfo> i(info.p);
    if (i->GetKind() == kStartKindService)
      serviceDelayable = ext && CProfiledPtr<IStUpInfoEx>(ext.p)->CanBeDelayed() != 0;
    int32_t l = i->GetLocation();
    location = l == 0 || l == 1 || l == 4 || l == 5 || l == 7;
  }
  if (!serviceDelayable) return kDelayBlockedService;
  if (location || IsScheduledTask() || IsPartnerManaged()) return kDelayUnsupported;
  if (lstrcmpiW(FileNameOf(GetFile()).c_str(), kTrayProgram) == 0 ||
      lstrcmpiW(GetName().c_str(), kActiveDefenceName) == 0)
    return kDelayKeyComponent;
  return std::wstring();
}

int CStartupItem::SetStartState(int32_t state) {
  if (!m_service) return 0;
  HRESULT hr = CProfiledPtr<IStartOptimize2>(m_service)->SetStartState(static_cast<int32_t>(m_index), state);
  // The shown state follows the service: a refused change keeps the state
  // the entry really has.
  if (SUCCEEDED(hr)) {
    m_state = state;
  } else {
    ReloadState();
  }
  // Delayed entries depend on a scheduled task, as the warning in ConfirmDisable says, so choosing
  // that state also sees to the task.
  if (state == kStartStateDelayed) EnsureDelayRunTask(m_service);
  CKernelRef<IStUpInfo> info(Info());
  // Delayed start stops working only when the task entry really went off.
  if (SUCCEEDED(hr) && info && IsDelayRunTaskEntry(info.p) && state != kStartStateEnabled && m_owner)
    m_owner->RestoreDelayed();
  // Set after a successful disable only; enabling the entry again does not clear it here.
  if (state == kStartStateDisabled && SUCCEEDED(hr) && IsRuleItem()) m_ruleItemDisabled = 1;
  return SUCCEEDED(hr) ? 1 : 0;
}

bool CStartupItem::BuildContextMenu(std::vector<StartupMenuItem>& out) {
  out.clear();
  CKernelRef<IStUpInfo> info(Info());
  if (!info) return false;
  CKernelRef<IStUpInfoEx> ext(InfoEx());
  CProfiledPtr<IStUpInfo> i(info.p);
  bool invalid = i->IsInvalid() != 0;
  bool partnerNet = false;
  if (ext) {
    CKernelRef<IStUpText> module;
    if (SUCCEEDED(CProfiledPtr<IStUpInfoEx>(ext.p)->GetModuleName(module.out())) && module)
      partnerNet = CProfiledPtr<IStUpText>(module.p)->CompareNoCase(L"zur") == 0;
  }
  // Nothing can be started for an invalid entry, so deletion is the single choice.
  if (invalid) {
    out.push_back({kStartupMenuDelete, kMenuDelete});
    return true;
  }
  if (partnerNet) {
    out.push_back({kStartupMenuDelete, kMenuDisable});
    out.push_back({kStartupMenuOpenFolder, kMenuOpenFolder});
    return true;
  }
  int32_t kind = i->GetKind();
  int32_t state = i->GetStartState();
  // Placed as the menu API places by position: past the end appends.
  auto insertAt = [&out](size_t position, UINT id, const wchar_t* text) {
    // Keeps the iterator within the vector; one beyond the end would be undefined behaviour.
    if (position > out.size()) position = out.size();
    out.insert(out.begin() + position, StartupMenuItem{id, text});
  };
  // On the empty list position 1 becomes 0. For an enabled entry that may be deleted and delayed,
  // the later inserts at 2 give toggle, delete, delay, and the folder item follows.
  insertAt(1, kStartupMenuToggle, state != kStartStateDisabled ? kMenuDisable : kMenuEnable);
  if (kind != kStartKindService && kind != kStartKindRunLinked && kind != kStartKindRunOther &&
      kind != kStartKindPlugin)
    insertAt(2, kStartupMenuDelete, kMenuDelete);
  if (state != kStartStateDelayed) {
    std::wstring fileName = FileNameOf(GetFile());
    bool excluded = false;
    // No early exit is needed, as a match only sets the flag. The comparison ignores case and
    // looks at the file name without its folder.
    for (const wchar_t* name : kNeverDelayed)
      if (lstrcmpiW(fileName.c_str(), name) == 0) excluded = true;
    std::wstring name = GetName();
    // The 12 is the length of the prefix and must change with it; a shorter name simply does not
    // match. When IsWow64System says yes, only services are offered the delay. The cheap tests
    // stand before DelayPossibleHere, which looks at the disk.
    if (!excluded && kind != kStartKindPlugin && kind != kStartKindRunOther &&
        name.compare(0, 12, L"RegDefault$-") != 0 && DelayPossibleHere() &&
        (!IsWow64System() || kind == kStartKindService))
      insertAt(2, kStartupMenuDelay, kMenuDelay);
  } else {
    // Position 1 puts this item directly below the toggle, so a delete item already there moves
    // down: toggle, undelay, delete, folder.
    insertAt(1, kStartupMenuUndelay, kMenuEnable);
  }
  out.push_back({kStartupMenuOpenFolder, kMenuOpenFolder});
  return true;
}

// Returns the chosen command id and carries nothing out. 0 covers a missing service, an entry that
// cannot be read and a menu closed without a choice.
UINT CStartupItem::ShowContextMenu(HWND owner) {
  if (!m_service) return 0;
  std::vector<StartupMenuItem> items;
  if (!BuildContextMenu(items)) return 0;
  return g_tracker(owner, items);
}

void CStartupItem::OpenFolder() {
  if (m_service) OpenEntryFolder(m_service, static_cast<int32_t>(m_index));
}

int32_t CStartupItem::GetRuleFlag() {
  CKernelRef<IStUpInfoEx> ext(InfoEx());
  // The wider interface is found by a C++ cast on the same object, so no second reference is taken
  // and ext must stay alive while ext2 is used. An entry without it counts as having no flag.
  auto* ext2 = dynamic_cast<IStUpInfoEx2*>(ext.p);
  return ext2 ? CProfiledPtr<IStUpInfoEx2>(ext2)->GetRuleFlag() : 0;
}

std::wstring CStartupItem::GetStateEffectText() {
  CKernelRef<IStUpInfoEx> ext(InfoEx());
  auto* ext2 = dynamic_cast<IStUpInfoEx2*>(ext.p);
  if (!ext2) return std::wstring();
  BSTR text = nullptr;
  std::wstring result;
  // Asks for the text that goes with the stored m_state, so an outdated state gives an outdated
  // text.
  if (SUCCEEDED(CProfiledPtr<IStUpInfoEx2>(ext2)->GetStateText(m_state, &text)) && text) result = text;
  if (text) SysFreeString(text);
  return result;
}

int CStartupItem::IsBankConfigItem() {
  CKernelRef<IStUpInfo> info(Info());
  CKernelRef<IStUpInfoEx> ext(InfoEx());
  if (!info || !ext) return 0;
  return MatchProperty(info.p, ext.p, L"confbank");
}

void CStartupItem::MatchChangeBank() {
  CKernelRef<IStUpInfo> info(Info());
  CKernelRef<IStUpInfoEx> ext(InfoEx());
  // The answer is dropped: the call is made only for what the matcher itself does.
  if (info && ext) MatchProperty(info.p, ext.p, L"changebk");
}

// The flags are tried in turn. GetRuleFlag or GetRuleFlagA settles it alone, while the B and C
// flags count only if the module offers IsCanVokQuery: with B set but no such export the answer is
// 0.
int CStartupItem::IsRuleItem() {
  if (GetRuleFlag()) return 1;
  // The module is probed once for this object, with -1 as not yet asked. A module loaded after a
  // negative probe is not noticed by it.
  if (m_moduleQuery < 0) {
    HMODULE module = GetModuleHandleW(kCoravelsModule);
    m_moduleQuery = module && GetProcAddress(module, "IsCanVokQuery") ? 1 : 0;
  }
  CKernelRef<IStUpInfoEx> ext(InfoEx());
  if (!ext) return 0;
  CProfiledPtr<IStUpInfoEx> e(ext.p);
  if (e->GetRuleFlagA()) return 1;
  if (!m_moduleQuery) return 0;
  return e->GetRuleFlagB() || e->GetRuleFlagC() ? 1 : 0;
}
