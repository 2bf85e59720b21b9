/*
 * Switches startup entries on or off or deletes them through the startup service, and supplies
 * sort orders for their texts. SetStartType is the main path: it asks for confirmation, lets
 * DisableLinked deal with tied entries, changes the entry through SetEntryState and reports the
 * change through the On... calls. Two members carry state between these steps: m_deleteResult
 * brings back the outcome of a deletion, and m_restartAfterChange holds a restart back until the
 * entry itself has changed. Turning off the delayed-start task also enables the entries and
 * services kept in the delay store again.
 */
#include "boottime/itempage.h"

#include <wchar.h>

#include <string>
#include <vector>

#include "boottime/entryref.h"
#include "engine/delaystore.h"
#include "engine/entryhelpers.h"
#include "iface/engine/startoptext.h"
#include "iface/suite/wbxcmdline.h"
#include "module/suite/kernel.h"
#include "module/suite/suite.h"
#include "module/system/regmsg.h"
#include "ui/framework/dialogs.h"
#include "ui/framework/skintable.h"

namespace {

const UINT kStrDeleteTaskNote = 34231;
const UINT kSkinTaskFrame = 34024;
const UINT kSkinTaskPicture = 34030;

const wchar_t kActiveDefenceName[] = L"Quorvendal";
const wchar_t kSelfProtected[] = L"未能成功设置启动方式。原因可能是\r\n该软件进行了自我保护拦截，或系统权限\r\n不足。";
const wchar_t kRestartQuestion[] = L"禁用此项需要重新启动计算机，您要立即重启吗？";

using entryref::Fetch;

std::wstring TextOf(IStUpText* text) {
  if (!text) return std::wstring();
  const wchar_t* s = Profiled(text)->GetText();
  return s ? s : L"";
}

// An entry's state; -1 when the entry is missing.
int32_t StateOf(IStUpInfo* info) { return info ? Profiled(info)->GetStartState() : -1; }

bool NeedsRestart(IStUpInfoEx* ext) {
  auto* extra = dynamic_cast<IStUpInfoExtra*>(ext);
  return extra && CProfiledPtr<IStUpInfoExtra>(extra)->NeedsRestart() != 0;
}

// The keys of the extended entry's related entries, in collection order.
std::vector<std::wstring> RelatedKeys(IStUpInfoEx* ext) {
  std::vector<std::wstring> keys;
  CKernelRef<IStUpList> list;
  if (!ext || FAILED(Profiled(ext)->GetSubItems(list.out())) || !list) return keys;
  int32_t n = Profiled(list.p)->GetCount();
  for (int32_t i = 0; i < n; ++i) {
    CKernelRef<IStUpText> key;
    // An item that cannot be read is skipped, so the result can be shorter than the collection.
    if (FAILED(Profiled(list.p)->GetItem(i, key.out())) || !key) continue;
    keys.push_back(TextOf(key.p));
  }
  return keys;
}

// The members of an entry's link object; an absent object is an empty list.
std::vector<IStUpInfo*> CompanionsOf(IStUpInfo* entry) {
  std::vector<IStUpInfo*> out;
  CKernelRef<IStUpLink> link;
  if (!entry || FAILED(Profiled(entry)->GetLinkObject(link.out())) || !link) return out;
  int32_t n = Profiled(link.p)->GetCount();
  for (int32_t i = 0; i < n; ++i) {
    IStUpInfo* member = nullptr;
    // Each member in the list holds a reference that the caller gives back through ReleaseAll.
    if (SUCCEEDED(Profiled(link.p)->GetMember(i, &member)) && member) out.push_back(member);
  }
  return out;
}

void ReleaseAll(std::vector<IStUpInfo*>& list) {
  for (IStUpInfo* e : list) e->Release();
  list.clear();
}

bool LinkedEntryOf(IStUpInfo* info, CKernelRef<IStUpInfo>& linked) {
  return info && Profiled(info)->GetKind() == kStartKindRunLinked &&
         SUCCEEDED(Profiled(info)->GetLinkedEntry(linked.out())) && linked;
}

// The display name as the alert's multi-line text shows it: "$" is the
// markup's escape, so a name keeps every character it has.
std::wstring LiteralForMarkup(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    // "A$B" goes out as "A$$B".
    if (c == L'$') out += L'$';
    out += c;
  }
  return out;
}

struct SortKey {
  const wchar_t* text;
  const wchar_t* key;
};

// The match is exact and case-sensitive. An unknown or null text gives an empty key, which sorts
// before "a".
const wchar_t* KeyIn(const SortKey* table, size_t n, const wchar_t* text) {
  if (!text) return L"";
  for (size_t i = 0; i < n; ++i)
    if (wcscmp(table[i].text, text) == 0) return table[i].key;
  return L"";
}

}  // namespace

// --- Sort keys -------------------------------------------------------------------

const wchar_t* AdviceSortKey(const wchar_t* text) {
  struct Advice {
    UINT id;
    const wchar_t* key;
  };
  // The keys set the sort order, not the ids: 34149 comes first, 34143 third. The texts are loaded
  // anew on each call and compared with the given one.
  static const Advice kAdvice[] = {{34149, L"a"}, {34148, L"b"}, {34143, L"c"}, {34144, L"d"},
                                   {34145, L"e"}, {34146, L"f"}, {34147, L"g"}};
  if (!text || !*text) return L"";
  for (const Advice& a : kAdvice) {
    std::wstring s = LoadFrameworkString(a.id);
    if (!s.empty() && s == text) return a.key;
  }
  return L"";
}

const wchar_t* StateSortKey(const wchar_t* text) {
  static const SortKey kStates[] = {{L"已开启", L"a"}, {L"已延迟", L"b"}, {L"已禁用", L"c"}};
  return KeyIn(kStates, sizeof(kStates) / sizeof(kStates[0]), text);
}

const wchar_t* TypeSortKey(const wchar_t* text) {
  static const SortKey kTypes[] = {
      {L"启动项", L"a"}, {L"任务计划", L"b"}, {L"服务项", L"c"}, {L"关联启动", L"d"}, {L"扩展启动项", L"e"}};
  return KeyIn(kTypes, sizeof(kTypes) / sizeof(kTypes[0]), text);
}

// --- The page --------------------------------------------------------------------

CPageZorbItemBase::CPageZorbItemBase() : CZorbFunctionBase(nullptr) { InitItemGroupMaps(m_groups); }

CPageZorbItemBase::~CPageZorbItemBase() { FreeItemGroupMaps(m_groups); }

BOOL CPageZorbItemBase::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                             DWORD dwMsgMapID) {
  if (dwMsgMapID != 0) return FALSE;
  return RouteMessage(this, hWnd, uMsg, wParam, lParam, &lResult);
}

HWND CPageZorbItemBase::Create(HWND parent, const RECT& rc) {
  return CreateImpl(PageClass(), parent, rc, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                    nullptr, nullptr);
}

void CPageZorbItemBase::AttachService(IStartOptimize2* service) {
  if (service && service != Service()) ReplaceService(service);
}

HRESULT CPageZorbItemBase::BindServiceWindow() {
  auto* service = dynamic_cast<IStartOptimize4*>(Service());
  return service ? CProfiledPtr<IStartOptimize4>(service)->BindWindow(m_hWnd) : E_NOINTERFACE;
}

int32_t CPageZorbItemBase::DisableCodeOf(IStUpInfo* info) {
  // An invalid entry is to be deleted, not disabled; a null one falls to the plain disable code.
  return info && Profiled(info)->IsInvalid() != 0 ? kStartStateDelete : kStartStateDisabled;
}

// Returns 1 when the change was made, here or by DisableLinked, and 0 when the entry is missing,
// the user declined or the service refused. The order is confirmation, tied entries, the entry
// itself, then the delayed-start clean-up and a pending restart.
BOOL CPageZorbItemBase::SetStartType(int32_t index, int32_t state) {
  IStartOptimize2* service = Service();
  CKernelRef<IStUpInfo> info;
  CKernelRef<IStUpInfoEx> ext;
  if (!Fetch(service, index, info, ext)) return 0;

  // Asked before anything changes: a Cancel leaves every entry as it was.
  if (state == kStartStateDisabled) {
    CString title, message;
    if (ConfirmDisable(index, &title, &message)) {
      INT_PTR answer;
      if (!title.IsEmpty() && !message.IsEmpty()) {
        CDlgAlert alert;
        alert.SetTitle(title);
        alert.SetMessage(message);
        answer = alert.DoModal(GetActiveWindow());
      } else {
        answer = ShowOptimizeMessageBox(title.IsEmpty() ? message.GetString() : title.GetString(),
                                        MB_OKCANCEL | MB_ICONQUESTION);
      }
      if (answer != IDOK) return 0;
    }
  }

  m_restartAfterChange = false;
  // Invalid entries skip this step: if still enabled, SetEntryState turns the disabling into a
  // deletion with its own confirmation.
  if (state == kStartStateDisabled && Profiled(info.p)->IsInvalid() == 0) {
    int linked = DisableLinked(info.p, ext.p);
    if (linked == kLinkedDeclined) return 0;
    // DisableLinked has already changed what belongs together, so the entry gets no further change
    // here.
    if (linked == kLinkedDone) return 1;
  }

  BOOL result = 0;
  // -1 means no deletion was tried, 0 that it was declined or failed, 1 that the entry is gone.
  // SetEntryState returns S_OK even for 0, so this value and not hr tells them apart. Resetting it
  // on both sides keeps an old outcome from being read.
  m_deleteResult = -1;
  HRESULT hr = SetEntryState(index, state);
  int deleted = m_deleteResult;
  m_deleteResult = -1;
  if (deleted == 0) {
    // Handed to the delete confirmation, which was declined or failed (and
    // said so): nothing changed.
    m_restartAfterChange = false;
    return 0;
  }
  if (SUCCEEDED(hr)) {
    result = 1;
    OnEntryChanged(index);
    if (Profiled(info.p)->IsInvalid() != 0 && StateOf(info.p) == kStartStateEnabled) {
      OnListChanged(0, 0, 0);
    } else {
      OnBatchDone();
    }
  } else {
    ShowOptimizeMessageBox(kSelfProtected, MB_ICONINFORMATION);
  }

  if (state == kStartStateEnabled) {
    // Enabling takes the entry first and its tied ones after; disabling goes the other way round,
    // since a declined restart must leave the entry unchanged.
    EnableLinked(info.p, ext.p);
    OnBatchDone();
  }
  // Only once the task really went off: the delayed entries would start
  // twice if it still runs them.
  // (A deletion did it already.)
  if (result && deleted != 1 && state != kStartStateEnabled && IsDelayRunTaskEntry(info.p)) AfterDelayRunTaskOff();

  if (m_restartAfterChange) {
    m_restartAfterChange = false;
    RebootComputer();
  }
  return result;
}

BOOL CPageZorbItemBase::ToggleItem(int32_t index) {
  CKernelRef<IStUpInfo> info;
  CKernelRef<IStUpInfoEx> ext;
  if (!Fetch(Service(), index, info, ext)) return 0;
  int32_t current = StateOf(info.p);
  // Delayed counts as on: enabled and delayed go to disabled, any other state to enabled.
  int32_t next =
      current == kStartStateEnabled || current == kStartStateDelayed ? kStartStateDisabled : kStartStateEnabled;
  return SetStartType(index, next);
}

HRESULT CPageZorbItemBase::SetEntryState(int32_t index, int32_t state) {
  IStartOptimize2* service = Service();
  if (!service) return E_POINTER;
  if (state == kStartStateDisabled) {
    CKernelRef<IStUpInfo> info;
    // Only an entry that is both invalid and enabled is deleted. If its record cannot be read, the
    // plain change below is tried.
    if (SUCCEEDED(Profiled(service)->GetInfo(index, info.out())) && info && Profiled(info.p)->IsInvalid() != 0 &&
        StateOf(info.p) == kStartStateEnabled) {
      m_deleteResult = DeleteItem(index, 1);
      return S_OK;
    }
  }
  return Profiled(service)->SetStartState(index, state);
}

// Only fills in the question; SetStartType asks it. The cases are tried in order and the first
// match wins: the delay task with an effects note, for example, shows the note and not its own
// warning. 0 means that no question is needed or the entry is missing; either out string may be
// null.
int CPageZorbItemBase::ConfirmDisable(int32_t index, CString* title, CString* message) {
  CKernelRef<IStUpInfo> info;
  CKernelRef<IStUpInfoEx> ext;
  if (!Fetch(Service(), index, info, ext)) return 0;
  CString t, m;
  CKernelRef<IStUpText> name, note;
  Profiled(info.p)->GetName(name.out());
  if (name && _wcsicmp(TextOf(name.p).c_str(), kActiveDefenceName) == 0) {
    t = L"禁止Vantal主动防御服务的启动，可能导致木马防不住、查不出，严重降低木马扫描速度。";
    m = L"您是否确定要禁止此服务的启动？";
  } else if (SUCCEEDED(Profiled(ext.p)->GetEffects(note.out())) && note && Profiled(note.p)->IsNonEmpty() != 0) {
    t = L"禁止此项的开机启动可能导致: ";
    m = TextOf(note.p).c_str();
  } else if (IsDelayRunTaskEntry(info.p)) {
    t = L"禁用Vantal开机加速延迟启动所需的计划任务项会导致延迟启动功能无法正常使用";
    m = L"您确认要禁止此项吗？";
  } else {
    return 0;
  }
  if (title) *title = t;
  if (message) *message = m;
  return 1;
}

// Returns 1 only after the service accepted the deletion; 0 covers a missing entry, a Cancel and a
// failure. SetEntryState stores this in m_deleteResult. With `flag` 0 the list change is not
// announced here, which leaves that to the caller.
int CPageZorbItemBase::DeleteItem(int32_t index, int flag) {
  IStartOptimize2* service = Service();
  CKernelRef<IStUpInfo> info;
  CKernelRef<IStUpInfoEx> ext;
  if (!Fetch(service, index, info, ext)) return 0;
  CKernelRef<IStUpText> display;
  Profiled(info.p)->GetSecondText(display.out());

  CDlgAlert alert;
  alert.m_okCaption = L"继续删除";
  alert.SetMessage(LiteralForMarkup(TextOf(display.p)).c_str());
  if (IsScheduledTaskEntry(info.p)) {
    alert.SetTitle(L"确认要删除以下计划任务？");
    alert.SetNote(LoadFrameworkString(kStrDeleteTaskNote).c_str());
    alert.m_frameSkin = GetSkin9(kSkinTaskFrame);
    alert.m_framePicture = GetSkin(kSkinTaskPicture);
  } else {
    alert.SetTitle(L"确认要删除以下启动项？");
    alert.SetNote(L"被删除的启动项将从系统注册表中清除，无法恢复");
  }
  if (alert.DoModal(GetActiveWindow()) != IDOK) return 0;

  if (FAILED(Profiled(service)->SetStartState(index, kStartStateDelete))) {
    ShowOptimizeMessageBox(L"删除失败", MB_OK);
    return 0;
  }
  if (flag) OnListChanged(0, 0, 0);
  // `info` still holds its own reference, so the entry can be examined after the service has
  // deleted it.
  if (IsDelayRunTaskEntry(info.p)) AfterDelayRunTaskOff();
  return 1;
}

// kLinkedGoOn lets the caller change the entry itself, kLinkedDeclined stops it after a refused
// restart, and kLinkedDone says that the work is finished. Related entries come first, then a
// linked entry, then the entry's own companions; the first of these with something to do decides
// the result.
int CPageZorbItemBase::DisableLinked(IStUpInfo*& info, IStUpInfoEx*& ext) {
  IStartOptimize2* service = Service();
  if (!service || !info) return kLinkedGoOn;

  // Related entries: only when one of them still starts (enabled first,
  // else delayed).
  std::vector<std::wstring> keys = RelatedKeys(ext);
  if (!keys.empty()) {
    // Only IStartOptimize4 is asked for an entry by key. Without it no related entry counts as
    // starting, and the code goes on to the linked entries below.
    auto* service4 = dynamic_cast<IStartOptimize4*>(service);
    bool enabled = false, delayed = false;
    for (const std::wstring& key : keys) {
      CKernelRef<IStUpInfo> related;
      if (!service4 || FAILED(CProfiledPtr<IStartOptimize4>(service4)->FindInfoByKey(key.c_str(), related.out())) ||
          !related)
        continue;
      int32_t s = StateOf(related.p);
      enabled |= s == kStartStateEnabled;
      delayed |= s == kStartStateDelayed;
    }
    if (enabled || delayed) {
      std::vector<IStUpInfoEx*> listed;
      for (const std::wstring& key : keys) {
        IStUpInfoEx* found = nullptr;
        if (SUCCEEDED(Profiled(service)->FindInfoExByName(key.c_str(), &found)) && found) listed.push_back(found);
      }
      bool restart = false;
      for (IStUpInfoEx* e : listed) {
        int32_t i = FindExtIndex(e);
        if (i == -1) continue;
        CKernelRef<IStUpInfo> entry;
        if (SUCCEEDED(Profiled(service)->GetInfo(i, entry.out())) && entry && StateOf(entry.p) != kStartStateDisabled &&
            NeedsRestart(e))
          restart = true;
      }
      // The restart is asked for before anything changes, or unsaved work
      // elsewhere would be lost without a word.
      if (restart && ShowOptimizeMessageBox(kRestartQuestion, MB_YESNO) != IDYES) {
        for (IStUpInfoEx* e : listed) e->Release();
        return kLinkedDeclined;
      }
      // Each index is found just before its change: a deletion moves the
      // entries after it.
      for (IStUpInfoEx* e : listed) {
        int32_t i = FindExtIndex(e);
        if (i == -1) continue;
        CKernelRef<IStUpInfo> entry;
        Profiled(service)->GetInfo(i, entry.out());
        Profiled(service)->SetStartState(i, DisableCodeOf(entry.p));
        OnEntryChanged(i);
      }
      for (IStUpInfoEx* e : listed) e->Release();
      OnBatchDone();
      // Restarted once the entry itself has changed too.
      if (restart) m_restartAfterChange = true;
      return kLinkedGoOn;
    }
  }

  CKernelRef<IStUpInfo> linked;
  // For a run-linked entry the linked entry and its companions are changed in its place, so the
  // caller must not go on to the entry itself.
  if (LinkedEntryOf(info, linked)) {
    bool declined = false;
    DisableWithCompanions(linked.p, &declined);
    return declined ? kLinkedDeclined : kLinkedDone;
  }
  std::vector<IStUpInfo*> companions = CompanionsOf(info);
  bool any = !companions.empty();
  ReleaseAll(companions);
  if (any) {
    bool declined = false;
    DisableWithCompanions(info, &declined);
    return declined ? kLinkedDeclined : kLinkedDone;
  }
  return kLinkedGoOn;
}

// Changes the entry, then its companions, and restarts at the end if the entry needs it. The
// restart question comes before the first change, so *declined true means nothing was touched. An
// entry the service does not list is skipped, but its companions are still disabled.
void CPageZorbItemBase::DisableWithCompanions(IStUpInfo* entry, bool* declined) {
  IStartOptimize2* service = Service();
  *declined = false;
  if (!service || !entry) return;
  int32_t index = FindEntryIndex(entry);
  bool restart = false;
  if (index != -1 && StateOf(entry) != kStartStateDisabled) {
    CKernelRef<IStUpInfoEx> ext;
    restart = SUCCEEDED(Profiled(service)->GetInfoEx(index, ext.out())) && ext && NeedsRestart(ext.p);
  }
  if (restart && ShowOptimizeMessageBox(kRestartQuestion, MB_YESNO) != IDYES) {
    *declined = true;
    return;
  }
  if (index != -1) {
    Profiled(service)->SetStartState(index, DisableCodeOf(entry));
    OnEntryChanged(index);
  }
  std::vector<IStUpInfo*> companions = CompanionsOf(entry);
  for (IStUpInfo* c : companions) {
    // Looked up anew for each companion, since a delete code used on an earlier one can shift the
    // indexes.
    int32_t i = FindEntryIndex(c);
    if (i == -1) continue;
    Profiled(service)->SetStartState(i, DisableCodeOf(c));
    OnEntryChanged(i);
  }
  ReleaseAll(companions);
  if (restart) {
    if (auto* service4 = dynamic_cast<IStartOptimize4*>(service))
      CProfiledPtr<IStartOptimize4>(service4)->BindWindow(nullptr);
    RebootComputer();
  }
}

// Delayed companions become enabled too; those already enabled are left alone and get no
// OnEntryChanged. Needs an attached service, which EnableLinked checks, and leaves OnBatchDone to
// the caller.
void CPageZorbItemBase::EnableCompanions(IStUpInfo* entry) {
  IStartOptimize2* service = Service();
  std::vector<IStUpInfo*> companions = CompanionsOf(entry);
  for (IStUpInfo* c : companions) {
    int32_t i = FindEntryIndex(c);
    if (i == -1 || StateOf(c) == kStartStateEnabled) continue;
    Profiled(service)->SetStartState(i, kStartStateEnabled);
    OnEntryChanged(i);
  }
  ReleaseAll(companions);
}

// Handles all three kinds of ties in turn, where DisableLinked stops at the first with work to do.
int CPageZorbItemBase::EnableLinked(IStUpInfo*& info, IStUpInfoEx*& ext) {
  IStartOptimize2* service = Service();
  if (!service || !info) return 1;

  std::vector<std::wstring> keys = RelatedKeys(ext);
  if (!keys.empty()) {
    auto* service4 = dynamic_cast<IStartOptimize4*>(service);
    for (const std::wstring& key : keys) {
      CKernelRef<IStUpInfo> related;
      if (!service4 || FAILED(CProfiledPtr<IStartOptimize4>(service4)->FindInfoByKey(key.c_str(), related.out())) ||
          !related)
        continue;
      int32_t i = FindEntryIndex(related.p);
      // Only disabled related entries are switched on; a delayed one keeps its delay.
      if (i == -1 || StateOf(related.p) != kStartStateDisabled) continue;
      SetEntryState(i, kStartStateEnabled);
      OnEntryChanged(i);
    }
    OnBatchDone();
  }

  CKernelRef<IStUpInfo> linked;
  // A delayed linked entry keeps its state while its companions are enabled; an enabled one leaves
  // its companions as they are.
  if (LinkedEntryOf(info, linked) && StateOf(linked.p) != kStartStateEnabled) {
    int32_t i = FindEntryIndex(linked.p);
    if (i != -1 && StateOf(linked.p) == kStartStateDisabled) {
      Profiled(service)->SetStartState(i, kStartStateEnabled);
      OnEntryChanged(i);
    }
    EnableCompanions(linked.p);
  }

  std::vector<IStUpInfo*> companions = CompanionsOf(info);
  bool any = !companions.empty();
  ReleaseAll(companions);
  if (any) {
    int32_t self = FindEntryIndex(info);
    if (self != -1) Profiled(service)->SetStartState(self, kStartStateEnabled);
    EnableCompanions(info);
    OnBatchDone();
  }
  return 1;
}

int CPageZorbItemBase::EnableGroup(int32_t key) {
  IStartOptimize2* service = Service();
  if (!service) return 1;
  for (int32_t i : m_groups.GetGroup(key)) {
    Profiled(service)->SetStartState(i, kStartStateEnabled);
    OnEntryChanged(i);
  }
  return 1;
}

int CPageZorbItemBase::SetGroupState(int32_t key, int32_t state) {
  IStartOptimize2* service = Service();
  if (!service) return 1;
  for (int32_t i : m_groups.GetGroup(key)) {
    int32_t code = state;
    // -1 asks for the disable code of each member: delete for an invalid one, disabled for the
    // rest, and also disabled where the record cannot be read. Any other state is applied to the
    // whole group as given.
    if (state == -1) {
      CKernelRef<IStUpInfo> entry;
      Profiled(service)->GetInfo(i, entry.out());
      code = DisableCodeOf(entry.p);
    }
    Profiled(service)->SetStartState(i, code);
    OnEntryChanged(i);
  }
  return 1;
}

// The restores come before the refresh, so that what is read again already has the entries' new
// states. Inside the main program the refresh is broadcast; otherwise it is posted to the parent
// without waiting for it.
void CPageZorbItemBase::AfterDelayRunTaskOff() {
  RestoreDelayedRunEntries();
  RestoreDelayedServices();
  if (IsHostedByMainProgram()) {
    BroadcastForceRefresh(m_hWnd);
  } else if (m_hWnd) {
    if (HWND parent = ::GetParent(m_hWnd)) ::PostMessageW(parent, GetZorbForceRefreshMsg(), 0, 0);
  }
}

void CPageZorbItemBase::RestoreDelayedRunEntries() {
  IStartOptimize2* service = Service();
  if (!service) return;
  std::vector<DelayedRunRecord> records = LoadDelayedRunRecords(GetDelayStorePath());
  if (records.empty()) return;
  auto* parser = static_cast<IWbxCommandLineParser*>(CreateKernelObject(kWbxCommandLineParser));
  for (const DelayedRunRecord& record : records) {
    std::wstring text = record.program + record.arguments;
    // A record "rem C:\a\b.exe /x" becomes "C:\a\b.exe /x", and the parser then cuts it to the
    // program part, which can match an entry's file. If there is no parser or it fails, the whole
    // line is compared.
    if (text.compare(0, 4, L"rem ") == 0) text.erase(0, 4);
    if (parser) {
      IWbxParsedText* program = nullptr;
      if (SUCCEEDED(CProfiledPtr<IWbxCommandLineParser>(parser)->Parse(text.c_str(), &program, nullptr)) && program) {
        const wchar_t* s = CProfiledPtr<IWbxParsedText>(program)->GetText();
        text = s ? s : L"";
      }
      if (program) program->Release();
    }

    int32_t n = Profiled(service)->GetCount();
    for (int32_t i = 0; i < n; ++i) {
      CKernelRef<IStUpInfo> entry;
      CKernelRef<IStUpText> file;
      if (FAILED(Profiled(service)->GetInfo(i, entry.out())) || !entry) continue;
      if (FAILED(Profiled(entry.p)->GetFile(file.out())) || !file) continue;
      if (Profiled(file.p)->CompareNoCase(text.c_str()) != 0) continue;
      // Entries of a group are enabled together; outside a group only the match itself is.
      int32_t key = m_groups.FindGroupOf(i);
      if (key != -1) {
        for (int32_t member : m_groups.GetGroup(key)) Profiled(service)->SetStartState(member, kStartStateEnabled);
      } else {
        Profiled(service)->SetStartState(i, kStartStateEnabled);
      }
      // The first entry with this file ends the search for the record.
      break;
    }
  }
  if (parser) ReleaseKernelObject(parser);
}

void CPageZorbItemBase::RestoreDelayedServices() {
  IStartOptimize2* service = Service();
  if (!service) return;
  std::vector<std::wstring> names = LoadDelayedServices(GetDelayStorePath());
  if (names.empty()) return;
  int32_t n = Profiled(service)->GetCount();
  for (int32_t i = 0; i < n; ++i) {
    CKernelRef<IStUpInfo> entry;
    CKernelRef<IStUpText> name;
    if (FAILED(Profiled(service)->GetInfo(i, entry.out())) || !entry) continue;
    if (Profiled(entry.p)->GetKind() != kStartKindService) continue;
    if (FAILED(Profiled(entry.p)->GetName(name.out())) || !name) continue;
    std::wstring text = TextOf(name.p);
    // The scan runs over the entries, so each service with a listed name is enabled; break leaves
    // only the name loop, so that a name stored twice changes it once.
    for (const std::wstring& wanted : names) {
      if (_wcsicmp(text.c_str(), wanted.c_str()) != 0) continue;
      Profiled(service)->SetStartState(i, kStartStateEnabled);
      break;
    }
  }
}

// Compares the keys, not the texts: two unknown texts compare equal, and an unknown one sorts
// before the known ones.
int CPageZorbItemBase::CompareAdvice(const wchar_t* a, const wchar_t* b) {
  return _wcsicmp(AdviceSortKey(a), AdviceSortKey(b));
}

int CPageZorbItemBase::CompareState(const wchar_t* a, const wchar_t* b) {
  return _wcsicmp(StateSortKey(a), StateSortKey(b));
}

int CPageZorbItemBase::CompareType(const wchar_t* a, const wchar_t* b) {
  return _wcsicmp(TypeSortKey(a), TypeSortKey(b));
}

// _wcsicmp does not accept null, so null is compared as empty.
int CPageZorbItemBase::CompareNoCase(const wchar_t* a, const wchar_t* b) { return _wcsicmp(a ? a : L"", b ? b : L""); }
