/*
 * Builds the startup groups, fills them from the service's notices and completes their items on a
 * loader thread. Init makes the service object, the groups and a message-only window; StartThreads
 * then registers that window with the service and starts the loader, which sleeps on an event.
 * Each change or loaded notice walks the service's entries and offers every one to the groups in
 * order. The loaded notice also sets the event, and the loader then marks new items, fetches boot
 * costs and posts the ready message. Groups, event and boot data sit in a reference-counted state
 * that both threads hold.
 */
#include "engine/startupruns.h"

#include <time.h>

#include <algorithm>
#include <map>
#include <new>

#include "module/suite/kernel.h"
#include "module/system/regmsg.h"
#include "platform/worker.h"

namespace {

HookSlot<const StartupRunsSources*> g_sources;
HookSlot<int64_t> g_clock;

StartupRunsSources Sources() { return RecordOr(g_sources, StartupRunsSources{}); }

// Blank-only text gives an empty string, which also keeps &s[0] below on a real character. "
// Foo.EXE\t" becomes "foo.exe".
std::wstring TrimLower(std::wstring s) {
  const wchar_t* blanks = L" \t\r\n";
  size_t a = s.find_first_not_of(blanks);
  if (a == std::wstring::npos) return std::wstring();
  size_t b = s.find_last_not_of(blanks);
  s = s.substr(a, b - a + 1);
  CharLowerBuffW(&s[0], static_cast<DWORD>(s.size()));
  return s;
}

// Zeros in kinds are padding, which Init skips.
struct GroupDef {
  const wchar_t* title;
  int32_t kinds[3];
  int critical;
};
// The order matters for services: the critical group would also accept an ordinary service, and
// only the earlier service group taking those first keeps them out of it. A critical service is
// refused by the earlier group and falls through to the last.
const GroupDef kGroups[] = {
    {L"启动项", {kStartKindRun, kStartKindRunLinked, kStartKindRunOther}, 0},
    {L"计划任务", {kStartKindTask, 0, 0}, 0},
    {L"自启动插件", {kStartKindPlugin, 0, 0}, 0},
    {L"应用软件服务", {kStartKindService, 0, 0}, 0},
    {L"系统关键服务", {kStartKindService, 0, 0}, 1},
};

}  // namespace

HookSlot<const StartupRunsSources*>& StartupRunsSourcesHook() { return g_sources; }

// Returns local midnight of the given moment, in seconds, or 0 when the time can't be converted.
// In a UTC zone 100000 gives 86400.
int32_t LocalDayKey(int64_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm local;
  if (localtime_s(&local, &t) != 0) return 0;
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  // Lets mktime work out whether summer time holds at midnight; the flag taken over from the given
  // hour could be wrong on a changeover day and shift the key by an hour.
  local.tm_isdst = -1;
  return static_cast<int32_t>(mktime(&local));
}

// --- Groups -------------------------------------------------------------------------

CStartupGroup::~CStartupGroup() {
  for (IStartupItem* item : m_items) delete item;
}

// Returns 1 when the group holds the entry afterwards, whether new or already there, and 0 when it
// is refused or can't be read. CollectEntry stops at the first group that answers 1.
int CStartupGroup::AddEntry(IStartOptimize2* service, int32_t index) {
  if (!service) return 0;
  CKernelRef<IStUpInfo> info;
  CKernelRef<IStUpInfoEx> ext;
  CProfiledPtr<IStartOptimize2> s(service);
  if (FAILED(s->GetInfo(index, info.out())) || !info.p) return 0;
  if (FAILED(s->GetInfoEx(index, ext.out())) || !ext.p) return 0;
  int32_t kind = CProfiledPtr<IStUpInfo>(info.p)->GetKind();
  if (std::find(m_kinds.begin(), m_kinds.end(), kind) == m_kinds.end()) return 0;
  bool takesServices = std::find(m_kinds.begin(), m_kinds.end(), kStartKindService) != m_kinds.end();
  // The critical flag is asked only in groups that take services, so it can't turn away entries of
  // other groups.
  bool critical = takesServices && CProfiledPtr<IStUpInfoEx>(ext.p)->IsCriticalService() != 0;
  if (critical && !m_critical) return 0;
  if (kind == kStartKindPlugin) {
    int32_t subtype = CProfiledPtr<IStUpInfoEx>(ext.p)->GetPluginSubtype();
    if (subtype != 6 && subtype != 7) return 0;
  }
  // Every notice walks all entries again, so a known index must count as taken without a second
  // item being made.
  if (FindByIndex(static_cast<uint32_t>(index))) return 1;
  auto* item = new (std::nothrow) CStartupItem;
  if (!item) return 0;
  try {
    // The list owns the item from here on, so the group's destructor frees it even if a later step
    // throws. Until then the catch has to delete it.
    m_items.push_back(item);
  } catch (...) {
    delete item;
    return 0;
  }
  item->Attach(service, static_cast<uint32_t>(index), m_owner);
  item->RefreshState();
  return 1;
}

IStartupItem* CStartupGroup::GetItem(int i) {
  return i >= 0 && i < static_cast<int>(m_items.size()) ? m_items[i] : nullptr;
}

IStartupItem* CStartupGroup::FindByIndex(uint32_t index) {
  for (IStartupItem* item : m_items)
    if (item->GetIndex() == index) return item;
  return nullptr;
}

// Runs on the loader thread. Positive costs below 100 are raised to 100, so 40 becomes 100 while
// 250 stays; a negative one is stored as 0.
void CStartupGroup::SetBootCosts(IOptBoottimeEx* bootData) {
  if (!bootData) return;
  StartupRunsSources sources = Sources();
  for (IStartupItem* item : m_items) {
    int32_t cost = 0;
    std::wstring file = item->GetFile();
    bootData->GetTargetCost(file.c_str(), &cost);
    // An entry without a measured cost still gets the minimum of 100 if it is in this boot's list
    // and not invalid; otherwise it stays at 0.
    if (cost == 0 && sources.isInThisTimeList && sources.isInThisTimeList(item->GetName().c_str()) &&
        !item->IsInvalid())
      cost = 100;
    if (cost > 0 && cost < 100) cost = 100;
    item->SetBootCost(cost > 0 ? static_cast<uint32_t>(cost) : 0);
  }
}

// Only the item's name is normalised here, so the names passed in must already be trimmed and
// lower-case to match.
void CStartupGroup::MarkNewItems(int32_t dayKey, const std::vector<std::wstring>& names) {
  for (IStartupItem* item : m_items) {
    std::wstring name = TrimLower(item->GetName());
    if (std::find(names.begin(), names.end(), name) != names.end()) item->SetNewDayKey(dayKey);
  }
}

// --- Collection ---------------------------------------------------------------------

// Shared by the collection and its loader thread: a loader still busy when
// the collection goes keeps the groups alive and frees them as it ends.
struct CStartupRuns::LoaderState final : CWorkerState {
  ~LoaderState() override {
    for (IStartupGroup* g : groups) delete g;
    if (bootData) {
      StartupRunsSources sources = Sources();
      if (sources.deleteBootData) {
        sources.deleteBootData(bootData);
      } else {
        bootData->DeletingDestructor(1);
      }
    }
    if (loaded) CloseHandle(loaded);
  }

  std::vector<IStartupGroup*> groups;
  std::vector<Listener> listeners;
  HANDLE loaded = nullptr;
  IOptBoottimeEx* bootData = nullptr;
  int marksDone = 0;
  int64_t clock = 0;
};

namespace {

void RunLoader(CWorkerState* state) {
  auto& s = *static_cast<CStartupRuns::LoaderState*>(state);
  HANDLE events[2] = {s.loaded, s.QuitEvent()};
  // With both events set the wait reports the lower index, so loaded wins over quit. A quit alone
  // or a failed wait ends the thread with the items untouched.
  if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) return;
  StartupRunsSources sources = Sources();
  if (!s.marksDone) {
    s.marksDone = 1;
    if (sources.newItemsOfDays) {
      // A clock of 0 means the real time.
      int64_t now = s.clock ? s.clock : static_cast<int64_t>(time(nullptr));
      std::vector<int32_t> days;
      for (int day = 0; day < 3; ++day, now -= 86400) days.push_back(LocalDayKey(now));
      std::vector<std::vector<std::wstring>> names;
      sources.newItemsOfDays(days, names);
      // Today first: an item listed on several days keeps the oldest key.
      for (size_t d = 0; d < days.size() && d < names.size() && !s.Quitting(); ++d) {
        if (names[d].empty()) continue;
        for (IStartupGroup* g : s.groups) g->MarkNewItems(days[d], names[d]);
      }
    }
  }
  if (!s.bootData && sources.createBootData && !s.Quitting()) {
    // Kept in the state at once, so the state's destructor frees it on the early returns below
    // too.
    s.bootData = sources.createBootData();
    if (s.bootData && !s.Quitting()) {
      s.bootData->Run();
      if (s.Quitting()) return;
      for (IStartupGroup* g : s.groups) g->SetBootCosts(s.bootData);
      // Posted after all groups have their costs, so a listener that redraws on it finds them in
      // place. Without boot data no ready message goes out.
      for (const auto& l : s.listeners) s.PostTo(l.window, l.readyMessage, 0, 0);
    }
  }
}

// Holds its own service reference, so the object outlives a registration that is still running
// when the collection lets go.
struct RegistrationState final : CWorkerState {
  ~RegistrationState() override {
    if (service) service->Release();
  }
  IStartOptimize2* service = nullptr;
  HWND window = nullptr;
};

void RunRegistration(CWorkerState* state) {
  auto& s = *static_cast<RegistrationState*>(state);
  // Uninit asks the quit and waits for this thread before it stops the
  // notices, so a registration never lands after it.
  if (!s.Quitting()) CProfiledPtr<IStartOptimize2>(s.service)->SetNotifyWindow(s.window, GetZorbZorbNotifyMsg());
}

}  // namespace

const UINT CStartupRuns::kRestoreDelayedMessage;

HookSlot<int64_t>& CStartupRuns::ClockForTesting() { return g_clock; }

// The caller must close the copy, which only allows waiting. NULL when there is no loader thread.
HANDLE CStartupRuns::DuplicateLoaderHandleForTesting() const {
  HANDLE copy = nullptr;
  if (HANDLE loader = m_loader.Thread())
    DuplicateHandle(GetCurrentProcess(), loader, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0);
  return copy;
}

CStartupRuns::CStartupRuns() : m_state(new (std::nothrow) LoaderState) {}

CStartupRuns::~CStartupRuns() {
  // A loader still busy keeps the state through its own reference, so it
  // never works on freed items; it ends on its own.
  m_loader.Stop(100);
  // The registration thread hands the window to the service, so it is waited for before the window
  // and the service reference go.
  m_registration.Stop(kRegistrationWaitMs);
  if (m_hWnd && IsWindow()) DestroyWindow();
  if (m_service) ReleaseKernelObject(m_service);
  if (m_state) m_state->Release();
}

// A repeated call replaces the service object but keeps existing groups and window.
void CStartupRuns::Init() {
  if (m_service) {
    ReleaseKernelObject(m_service);
    m_service = nullptr;
  }
  if (g_pfnWbxPlugin) m_service = static_cast<IStartOptimize2*>(CreateKernelObject(kWbxStartOptimize));
  if (m_state && m_state->groups.empty()) {
    for (const GroupDef& def : kGroups) {
      auto* group = new (std::nothrow) CStartupGroup(this);
      if (!group) continue;
      group->SetName(def.title);
      for (int32_t kind : def.kinds)
        if (kind) group->AddKind(kind);
      group->SetCritical(def.critical);
      m_state->groups.push_back(group);
    }
  }
  if (!m_hWnd) {
    // Only the service's notices reach it.
    CreateMessageOnly();
  }
}

// The order counts: quit is requested first, the registration is waited for, then the notices are
// stopped, and only then does the window they go to disappear.
void CStartupRuns::Uninit() {
  if (m_state) m_state->RequestQuit();
  m_registration.Stop(kRegistrationWaitMs);
  if (m_service) CProfiledPtr<IStartOptimize2>(m_service)->StopNotify();
  if (m_hWnd && IsWindow()) DestroyWindow();
}

// Call before StartThreads: the loader posts readyMessage from the copy made there, while OnNotify
// reads this list directly.
void CStartupRuns::AddListener(HWND window, UINT notifyMessage, UINT readyMessage) {
  m_listeners.push_back({window, notifyMessage, readyMessage});
}

void CStartupRuns::StartThreads() {
  if (!m_state || !m_state->Valid() || m_state->Quitting()) return;
  LoaderState& st = *m_state;
  // Must exist before the registration starts, because the notices that registration brings lead
  // to it being set.
  if (!st.loaded) st.loaded = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  st.listeners = m_listeners;
  st.clock = g_clock.Get();
  if (m_service && m_hWnd && !m_registration.Running()) {
    if (auto* reg = new (std::nothrow) RegistrationState) {
      m_service->AddRef();
      reg->service = m_service;
      reg->window = m_hWnd;
      m_registration.Start(reg, &RunRegistration, CWorker::kPlain);
      // Gives up the creator's reference; the worker holds its own while it runs.
      reg->Release();
    }
  }
  // The loader is started once for the collection's life, while a registration may be repeated
  // when none is running.
  if (m_loaderStarted || !st.loaded) return;
  m_loaderStarted = m_loader.Start(m_state, &RunLoader, CWorker::kPlain);
}

int CStartupRuns::GetGroupCount() { return static_cast<int>(m_state->groups.size()); }

IStartupGroup* CStartupRuns::GetGroup(int i) {
  return i >= 0 && i < static_cast<int>(m_state->groups.size()) ? m_state->groups[i] : nullptr;
}

IStartupGroup* CStartupRuns::FindGroup(const wchar_t* title) {
  if (!title) return nullptr;
  for (IStartupGroup* g : m_state->groups)
    if (lstrcmpiW(g->GetName().c_str(), title) == 0) return g;
  return nullptr;
}

void CStartupRuns::CollectEntry(int32_t index) {
  IStartupGroup* taker = nullptr;
  for (IStartupGroup* g : m_state->groups) {
    if (g->AddEntry(m_service, index)) {
      taker = g;
      break;
    }
  }
  if (!taker) return;
  IStartupItem* item = taker->FindByIndex(static_cast<uint32_t>(index));
  CKernelRef<IStUpInfo> info;
  if (SUCCEEDED(CProfiledPtr<IStartOptimize2>(m_service)->GetInfo(index, info.out())) && info.p && item) {
    CProfiledPtr<IStUpInfo> i(info.p);
    // An item counts as linked by its kind or by a link object with at least one entry. The set
    // makes repeated notices harmless here.
    if (i->GetKind() == kStartKindRunLinked) m_linked.insert(item);
    CKernelRef<IStUpLink> link;
    if (SUCCEEDED(i->GetLinkObject(link.out())) && link.p && CProfiledPtr<IStUpLink>(link.p)->GetCount())
      m_linked.insert(item);
  }
  if (item && item->IsRuleItem()) ++m_ruleItemCount;
}

// Only the low word of wParam carries the code. Once the loaded notice has been handled, later
// ones are ignored, so no items are added here while the loader walks the groups.
void CStartupRuns::OnNotify(WPARAM wParam) {
  if (m_loaded) return;
  int code = LOWORD(wParam);
  if (code != kStartNotifyChanged && code != kStartNotifyLoaded) return;
  if (m_service) {
    int32_t n = CProfiledPtr<IStartOptimize2>(m_service)->GetCount();
    for (int32_t i = 0; i < n; ++i) CollectEntry(i);
  }
  // Sent rather than posted, so the listeners have dealt with the new entries before the event
  // below wakes the loader.
  for (const Listener& l : m_listeners)
    if (::IsWindow(l.window)) ::SendMessageW(l.window, l.notifyMessage, 0, 0);
  if (code == kStartNotifyLoaded) {
    m_loaded = 1;
    if (m_state->loaded) SetEvent(m_state->loaded);
  }
}

BOOL CStartupRuns::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM, LRESULT& lResult, DWORD) {
  if (uMsg != GetZorbZorbNotifyMsg() && uMsg != kRestoreDelayedMessage) return FALSE;
  try {
    if (uMsg == kRestoreDelayedMessage)
      RestoreDelayed();
    else
      OnNotify(wParam);
  } catch (...) {
    // A notice that could not be taken in leaves the groups as they were.
  }
  lResult = 0;
  return TRUE;
}

// Follows relations through several steps: if A shares a group key with B, and C is linked to B,
// asking for A also reaches C.
std::vector<IStartupItem*> CStartupRuns::CollectRelated(IStartupItem* item) {
  std::vector<IStartupItem*> result;
  if (!item) return result;
  auto direct = [this](IStartupItem* of, std::vector<IStartupItem*>& out) {
    // Key 0 means the item belongs to no key group; without this test all such items would count
    // as related.
    int32_t key = of->GetGroupKey();
    if (key != 0) {
      for (IStartupGroup* g : m_state->groups)
        for (int i = 0; i < g->GetCount(); ++i) {
          IStartupItem* other = g->GetItem(i);
          if (other != of && other->GetGroupKey() == key) out.push_back(other);
        }
    }
    if (m_linked.count(of))
      for (IStartupItem* other : m_linked)
        if (other != of && other->IsLinkedTo(of)) out.push_back(other);
  };
  std::set<IStartupItem*> seen;
  std::vector<IStartupItem*> pending;
  direct(item, pending);
  while (!pending.empty()) {
    IStartupItem* next = pending.back();
    pending.pop_back();
    // Items reached by several paths are listed and expanded once, which also ends the loop when
    // relations form a circle.
    if (!seen.insert(next).second) continue;
    result.push_back(next);
    direct(next, pending);
  }
  return result;
}

void CStartupRuns::RestoreDelayed() {
  // Reached from a worker's start-state change: the walk over every item
  // runs on the thread that owns them.
  if (m_hWnd && ::GetWindowThreadProcessId(m_hWnd, nullptr) != ::GetCurrentThreadId()) {
    ::PostMessageW(m_hWnd, kRestoreDelayedMessage, 0, 0);
    // The change has not happened yet when a call from another thread returns; the posted message
    // brings it back here on the window's thread.
    return;
  }
  bool changed = false;
  for (IStartupGroup* g : m_state->groups)
    for (int i = 0; i < g->GetCount(); ++i) {
      IStartupItem* item = g->GetItem(i);
      // Only a change the service made counts: a refused one restored nothing.
      if (item->GetState() == kStartStateDelayed && item->SetStartState(kStartStateEnabled)) changed = true;
    }
  if (!changed) return;
  UINT message = GetVeloxDelayItemRestoreMsg();
  for (const Listener& l : m_listeners)
    if (::IsWindow(l.window)) ::PostMessageW(l.window, message, 0, 0);
}

// Counts afresh from the items' current flags on each call.
uint32_t CStartupRuns::GetDisabledRuleItemCount() {
  uint32_t n = 0;
  for (IStartupGroup* g : m_state->groups)
    for (int i = 0; i < g->GetCount(); ++i)
      if (g->GetItem(i)->IsRuleItemDisabled()) ++n;
  return n;
}
