/*
 * Collects restore records and startup entries on a worker thread and turns them into day groups
 * on the window's thread. A pass fills a result, sends it to the message-only window and waits
 * while it is applied; items are then created or updated, regrouped, and the owner window is told.
 * Init must come before the load, since the passes use the restore object, service and event it
 * sets up. A change of the record key only sets an event, which the next refresh pass looks at
 * before asking the window to arm the watch again.
 */
#include "history/historymodel.h"

#include <time.h>

#include <algorithm>
#include <map>
#include <new>
#include <string>

#include "history/historyitem.h"
#include "history/kelbrun.h"
#include "module/suite/kernel.h"
#include "module/system/regmsg.h"
#include "platform/msgpayload.h"
#include "platform/ownedhandle.h"
#include "module/errors/VNTL.h"

namespace {

// Sent by a thread with the ticket of its gathered result in lParam; the
// sender waits, so the result stays the thread's own.
const UINT kApplyMessage = WM_APP + 0x41;
// Posted by a thread as its last act, with its pass number.
const UINT kPassEndedMessage = WM_APP + 0x42;
// Bounds both the destructor's stop and the wait for a pass that said it has ended. A thread that
// overruns it lives on with its own references.
const DWORD kThreadWaitMs = 1000;

struct EntryFound {
  uint32_t index;
  int64_t changeTime;
  bool linked;
};

// Disabled or delayed entries not in `known`, as the service reports them.
void GatherEntries(IStartOptimize2* service, const std::set<uint32_t>& known, std::vector<EntryFound>& out) {
  if (!service) return;
  CProfiledPtr<IStartOptimize2> s(service);
  int32_t count = s->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    CKernelRef<IStUpInfo> info;
    CKernelRef<IStUpInfoEx> ext;
    // The state is read only for entries that give both interfaces; the others are skipped and
    // looked at again on a later pass.
    if (FAILED(s->GetInfo(i, &info.p)) || !info.p || FAILED(s->GetInfoEx(i, &ext.p)) || !ext.p) continue;
    CProfiledPtr<IStUpInfo> e(info.p);
    int32_t state = e->GetStartState();
    if (state != kStartStateDisabled && state != kStartStateDelayed) continue;
    if (known.count(static_cast<uint32_t>(i))) continue;
    int64_t changed = 0;
    // Time 0 means unknown: the entry still becomes an item, but Regroup puts it under no day.
    if (FAILED(e->GetStateChangeTime(&changed))) changed = 0;
    bool linked = e->GetKind() == kStartKindRunLinked;
    CKernelRef<IStUpLink> link;
    if (SUCCEEDED(e->GetLinkObject(&link.p)) && link.p && CProfiledPtr<IStUpLink>(link.p)->GetCount() != 0)
      linked = true;
    out.push_back({static_cast<uint32_t>(i), changed, linked});
  }
}

}  // namespace

// What the model and its threads share; the last holder frees it.
struct CVeloxHistory::Shared {
  // The first reference is the model's own; each Gathered given to StartThread adds another.
  volatile LONG refs = 1;
  // Set once and never cleared. Threads read it to skip needless messages, and the window tests it
  // again before applying a result.
  volatile LONG closing = 0;
  HMODULE engine = nullptr;
  IKelbrunRestore* restore = nullptr;
  IStartOptimize2* service = nullptr;
  HANDLE event = nullptr;
  HWND window = nullptr;
  // Results a thread is handing the window, so that the window applies
  // only those and not whatever another program's message points at.
  CMessagePayloads<Gathered> results;

  void AddRef() { InterlockedIncrement(&refs); }
  // Worker: returns once the window applied `work`, or would not.
  void Deliver(Gathered* work) {
    if (closing) return;
    const UINT_PTR ticket = results.Hold(work);
    // SendMessageW blocks until the window has handled the message, so the UI thread can read
    // `work` by reference while this thread stands still.
    if (ticket) ::SendMessageW(window, kApplyMessage, 0, static_cast<LPARAM>(ticket));
    // Withdraws the ticket when the window did not take it, for example because closing was set in
    // the meantime.
    results.Take(ticket);
  }
  void Ended(LONG pass) {
    if (!closing) ::PostMessageW(window, kPassEndedMessage, static_cast<WPARAM>(pass), 0);
  }
  void Release() {
    if (InterlockedDecrement(&refs) == 0) delete this;
  }
  ~Shared() {
    // The restore object goes before the library is unloaded, because its code lives in that
    // module.
    if (restore) CProfiledPtr<IKelbrunRestore>(restore)->Destroy();
    if (engine) FreeLibrary(engine);
    if (service) ReleaseKernelObject(service);
    if (event) CloseHandle(event);
  }
};

// One thread's work and its worker state: what it was given and what it
// found. Counted: the thread keeps it when a stop times out.
struct CVeloxHistory::Gathered : CWorkerState {
  Shared* shared = nullptr;
  LONG pass = 0;
  bool load = false;
  // Load: restore items with the time of their registry record.
  struct Record {
    IKelbrunRestoreItem* record;
    int64_t time;
  };
  std::vector<Record> records;
  // Refresh: records at their default to check, and those now optimised.
  struct Check {
    IStartupItem* item;
    IKelbrunRestoreItem* record;
  };
  std::vector<Check> checks;
  std::vector<IStartupItem*> nowOptimised;
  std::set<uint32_t> known;
  std::vector<EntryFound> entries;

 protected:
  ~Gathered() override {
    if (shared) shared->Release();
  }
};

// Maps each moment of a local day to one key: 00:01 and 23:59 of the same date give the same
// midnight. On failure *midnight is left untouched.
bool LocalMidnightOf(int64_t seconds, int64_t* midnight) {
  __time64_t t = seconds;
  struct tm local;
  if (_localtime64_s(&local, &t) != 0) return false;
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  // Lets the library work out daylight saving for midnight itself. On a day when clocks go forward
  // at 02:00, noon's flag kept for 00:00 would give 23:00 of the day before.
  local.tm_isdst = -1;
  __time64_t day = _mktime64(&local);
  if (day == -1) return false;
  *midnight = day;
  return true;
}

void CCHistoryGroup::AddUnique(IStartupItem* item) {
  // The set answers membership and the vector keeps the order of first insertion, so Regroup can
  // offer the same items again without doubling them.
  if (m_members.insert(item).second) m_items.push_back(item);
}

CVeloxHistory::CVeloxHistory() : m_shared(new (std::nothrow) Shared) {
  // Only notices and results reach it.
  CreateMessageOnly();
  // Stored before any thread can start, since the threads send to this handle without a lock.
  if (m_shared) m_shared->window = m_hWnd;
}

CVeloxHistory::~CVeloxHistory() {
  if (m_shared) InterlockedExchange(&m_shared->closing, 1);
  // A thread may be sending its result to this window: the stop answers
  // sent messages (the handler ignores them now) while waiting.
  m_worker.Stop(kThreadWaitMs);
  // A thread still running keeps the engine, restore object and service.
  if (m_shared) m_shared->Release();
  m_shared = nullptr;
  for (CCHistoryGroup* group : m_groups) delete group;
  m_groups.clear();
  // m_items owns both kinds of item; m_groups and m_linked only point at them. A thread that
  // outlived the stop may still hold such pointers but does not dereference them.
  for (IStartupItem* item : m_items) delete item;
  m_items.clear();
  if (m_key) RegCloseKey(m_key);
  if (m_hWnd && IsWindow()) DestroyWindow();
  m_linked.clear();
}

void CVeloxHistory::Init(HWND owner, UINT message) {
  m_owner = owner;
  m_ownerMessage = message;
  if (!m_shared) return;
  // A repeated Init keeps the restore object, event and key, but releases the service and creates
  // it anew.
  if (!m_shared->restore) CreateKelbrunRestoreObject(&m_shared->engine, &m_shared->restore);
  if (m_shared->service) {
    ReleaseKernelObject(m_shared->service);
    m_shared->service = nullptr;
  }
  if (g_pfnWbxPlugin) m_shared->service = static_cast<IStartOptimize2*>(CreateKernelObject(kWbxStartOptimize));
  // Manual reset: the event stays set until RefreshThread has dealt with it and calls ResetEvent.
  if (!m_shared->event) m_shared->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // When the key cannot be opened it is created, which gives ArmWatch something to watch before
  // any record exists. If that fails too, m_key stays NULL and ArmWatch does nothing.
  if (!m_key && RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKelbrunRecordKey, 0, KEY_READ, &m_key) != ERROR_SUCCESS) {
    m_key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKelbrunRecordKey, 0, nullptr, 0, 0x2001F, nullptr, &m_key, nullptr) !=
        ERROR_SUCCESS)
      m_key = nullptr;
  }
}

void CVeloxHistory::Uninit() {
  if (m_shared && m_shared->service) CProfiledPtr<IStartOptimize2>(m_shared->service)->StopNotify();
  // The model may be freed later, off this thread: its window (whose
  // procedure is ours) goes now, with its owner thread.
  if (m_shared) InterlockedExchange(&m_shared->closing, 1);
  if (m_hWnd && IsWindow()) DestroyWindow();
}

bool CVeloxHistory::StartThread(CWorker::Body body, Gathered* work) {
  work->shared = m_shared;
  // This reference is dropped by ~Gathered, on whichever thread lets go of the result last.
  m_shared->AddRef();
  work->pass = ++m_pass;
  const bool started = m_worker.Start(work, body, CWorker::kPlain);
  // Gives up the creator's reference whether or not the start worked; callers must not touch
  // `work` after this function.
  work->Release();
  return started;
}

void CVeloxHistory::StartLoad() {
  // Does nothing once the worker has a thread, so the load has to be asked for before the first
  // StartWatch.
  if (m_worker.Thread() || !m_shared) return;
  auto* work = new (std::nothrow) Gathered;
  if (!work) return;
  work->load = true;
  StartThread(&LoadThread, work);
}

void CVeloxHistory::StartWatch() {
  if (!m_shared) return;
  if (m_worker.Running()) {
    // What changed meanwhile may be after that pass's look.
    m_refreshAsked = true;
    return;
  }
  m_refreshAsked = false;
  auto* work = new (std::nothrow) Gathered;
  if (!work) return;
  try {
    for (IStartupItem* item : m_items) {
      if (item->IsLiveEntry() || item->GetState() != CCKelbrunHistoryItem::kAtDefault) continue;
      // The cast holds because items that are not live entries are restore records. The record
      // pointer is copied so that the thread need not touch the item.
      work->checks.push_back({item, static_cast<CCKelbrunHistoryItem*>(item)->Record()});
    }
    // A copy, as the UI thread may add indexes while the pass runs.
    work->known = m_entryIndexes;
  } catch (...) {
    // `shared` is still NULL here, so ~Gathered has no reference to drop.
    work->Release();
    return;
  }
  StartThread(&RefreshThread, work);
}

void CVeloxHistory::LoadThread(CWorkerState* state) {
  auto* work = static_cast<Gathered*>(state);
  try {
    Shared* shared = work->shared;
    std::map<std::wstring, IKelbrunRestoreItem*> byName;
    if (shared->restore) {
      CProfiledPtr<IKelbrunRestore> restore(shared->restore);
      restore->Reload();
      uint32_t count = restore->GetCount();
      for (uint32_t i = 0; i < count; ++i) {
        IKelbrunRestoreItem* item = restore->GetItem(i);
        if (!item) continue;
        const wchar_t* name = CProfiledPtr<IKelbrunRestoreItem>(item)->GetName();
        // Of several items with one name the last wins, and a missing name counts as empty.
        byName[name ? name : L""] = item;
      }
    }
    std::map<std::wstring, int64_t> times;
    COwnedKey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKelbrunRecordKey, 0, KEY_READ, key.out()) == ERROR_SUCCESS) {
      std::vector<KelbrunRegistryRecord> found;
      ReadKelbrunRegistryRecords(key.get(), found);
      key.Reset();
      for (const KelbrunRegistryRecord& r : found) times[r.name] = r.time;
    }
    for (const auto& named : byName) {
      // Names join the engine's items to the registry times. With items A and B but a time only
      // for A, B gets 0 and so belongs to no day.
      auto t = times.find(named.first);
      work->records.push_back({named.second, t == times.end() ? 0 : t->second});
    }
    shared->Deliver(work);
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  // Outside the try block, so the window hears of the end even after an exception.
  work->shared->Ended(work->pass);
}

void CVeloxHistory::RefreshThread(CWorkerState* state) {
  auto* work = static_cast<Gathered*>(state);
  try {
    Shared* shared = work->shared;
    // A timeout of 0 only polls the event. Without a change the records are not asked, but the
    // startup entries below are gathered on every pass.
    if (shared->event && WaitForSingleObject(shared->event, 0) == WAIT_OBJECT_0) {
      for (const Gathered::Check& c : work->checks)
        if (c.record && CProfiledPtr<IKelbrunRestoreItem>(c.record)->GetOptimizedState() > 0)
          work->nowOptimised.push_back(c.item);
      ResetEvent(shared->event);
      // The window arms the watch, not this thread: a registry notification is tied to the thread
      // that asked for it and is signalled when that thread exits.
      if (!shared->closing) ::PostMessageW(shared->window, GetVeloxHistoyWatchKelbrunMsg(), 0, 0);
    }
    GatherEntries(shared->service, work->known, work->entries);
    shared->Deliver(work);
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  work->shared->Ended(work->pass);
}

void CVeloxHistory::Apply(Gathered& result) {
  if (result.load) {
    for (const Gathered::Record& r : result.records) {
      auto* item = new (std::nothrow) CCKelbrunHistoryItem(r.record, r.time);
      if (!item) continue;
      // A new item starts as kOptimised, so the real state has to be read before the item is used.
      item->ReloadState();
      m_items.insert(item);
    }
    Regroup();
    // Sent after Regroup, so the owner finds the groups ready. wParam 0 marks the finished load;
    // later changes are posted with 1.
    if (m_owner && m_ownerMessage) ::SendMessageW(m_owner, m_ownerMessage, 0, 0);
    if (m_shared->service)
      CProfiledPtr<IStartOptimize2>(m_shared->service)->SetNotifyWindow(m_hWnd, GetZorbZorbNotifyMsg());
    PostMessage(GetVeloxHistoyWatchKelbrunMsg());
    return;
  }
  for (IStartupItem* item : result.nowOptimised) {
    if (!m_items.count(item)) continue;
    item->ReloadState();
    // An optimisation without a recorded time is dated now; a time already known is kept.
    if (item->GetState() == CCKelbrunHistoryItem::kOptimised && item->GetTime() == 0)
      static_cast<CCKelbrunHistoryItem*>(item)->SetChangeTime(_time64(nullptr));
  }
  size_t before = m_items.size();
  // Checked again because a service notice may have added entries since `known` was copied: if
  // index 7 arrived that way, the pass's own 7 is skipped.
  for (const EntryFound& e : result.entries)
    if (!m_entryIndexes.count(e.index)) AddEntry(e.index, e.changeTime, e.linked);
  if (m_items.size() != before) {
    Regroup();
    if (m_owner && m_ownerMessage) ::PostMessageW(m_owner, m_ownerMessage, 1, 0);
  }
}

void CVeloxHistory::ArmWatch() {
  if (m_key && m_shared && m_shared->event)
    RegNotifyChangeKeyValue(m_key, TRUE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, m_shared->event, TRUE);
}

void CVeloxHistory::AddEntry(uint32_t index, int64_t changeTime, bool linked) {
  auto* item = new (std::nothrow) CStartHistoryItem(m_shared->service, index, changeTime);
  if (!item) return;
  item->RefreshState();
  m_items.insert(item);
  m_entryIndexes.insert(index);
  if (linked) m_linked.insert(item);
}

LRESULT CVeloxHistory::AddChangedEntries(WPARAM wParam) {
  WORD code = LOWORD(wParam);
  if (code != kStartNotifyChanged && code != kStartNotifyLoaded) return 0;
  if (m_shared && m_shared->service) {
    std::vector<EntryFound> found;
    // Gathers on the UI thread itself, so the live index set can be used without a copy.
    GatherEntries(m_shared->service, m_entryIndexes, found);
    for (const EntryFound& e : found) AddEntry(e.index, e.changeTime, e.linked);
  }
  Regroup();
  if (m_owner && m_ownerMessage) ::PostMessageW(m_owner, m_ownerMessage, 1, 0);
  return 0;
}

void CVeloxHistory::Regroup() {
  std::map<int64_t, std::vector<IStartupItem*>> days;
  for (IStartupItem* item : m_items) {
    int64_t t = item->GetTime();
    if (t == 0) continue;
    int64_t day = 0;
    if (!LocalMidnightOf(t, &day)) day = 0;
    days[day].push_back(item);
  }
  for (const auto& d : days) {
    int64_t key = 0;
    // Turns the map key into the form groups carry, so that an existing group of that day is found
    // and extended.
    bool known = LocalMidnightOf(d.first, &key);
    CCHistoryGroup* group = nullptr;
    if (known)
      for (CCHistoryGroup* g : m_groups)
        if (g->GetTime() == key) group = g;
    if (!group) {
      group = new (std::nothrow) CCHistoryGroup(known ? key : d.first);
      if (!group) continue;
      m_groups.push_back(group);
    }
    for (IStartupItem* item : d.second) group->AddUnique(item);
  }
  // Newest day first. Sorting moves indexes, so one passed to GetGroup holds only until the next
  // Regroup, while the group objects live as long as the model.
  std::stable_sort(m_groups.begin(), m_groups.end(),
                   [](CCHistoryGroup* a, CCHistoryGroup* b) { return a->GetTime() > b->GetTime(); });
}

IHistoryGroup* CVeloxHistory::GetGroup(uint32_t index) { return index < m_groups.size() ? m_groups[index] : nullptr; }

void CVeloxHistory::RestoreAll() {
  // Startup entries are left alone; only restore records go back to their default.
  for (IStartupItem* item : m_items)
    if (!item->IsLiveEntry()) item->SetStartState(CCKelbrunHistoryItem::kAtDefault);
}

void CVeloxHistory::AddRelated(IStartupItem* item, std::set<IStartupItem*>& found, std::vector<IStartupItem*>& work) {
  auto add = [&](IStartupItem* other) {
    // An item is queued only when first found, which ends the walk even where items relate to each
    // other in a circle.
    if (found.insert(other).second) work.push_back(other);
  };
  // Key 0 means no group. The search runs over the day groups, so items without a time are not
  // found this way.
  if (int32_t key = item->GetGroupKey()) {
    for (CCHistoryGroup* g : m_groups)
      for (uint32_t i = 0; i < g->GetCount(); ++i) {
        IStartupItem* other = g->GetItem(i);
        if (other != item && other->GetGroupKey() == key) add(other);
      }
  }
  if (m_linked.count(item))
    for (IStartupItem* other : m_linked)
      if (other != item && other->IsLinkedTo(item)) add(other);
}

std::vector<IStartupItem*>& CVeloxHistory::CollectRelated(std::vector<IStartupItem*>& out, IStartupItem* item) {
  out.clear();
  if (!item) return out;
  // A work list, so members found before the current one are walked too:
  // the caller acts on the whole closure.
  std::set<IStartupItem*> found;
  std::vector<IStartupItem*> work;
  AddRelated(item, found, work);
  while (!work.empty()) {
    IStartupItem* next = work.back();
    work.pop_back();
    AddRelated(next, found, work);
  }
  // The start item can be in the result: if A and B share a key, A finds B and B then finds A. The
  // order is that of the pointers.
  out.assign(found.begin(), found.end());
  return out;
}

HANDLE CVeloxHistory::DuplicateThreadHandleForTesting() const {
  HANDLE copy = nullptr;
  if (m_worker.Thread())
    DuplicateHandle(GetCurrentProcess(), m_worker.Thread(), GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0);
  return copy;
}

BOOL CVeloxHistory::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, DWORD) {
  try {
    if (uMsg == GetVeloxHistoyWatchKelbrunMsg()) {
      ArmWatch();
      lResult = 0;
      return TRUE;
    }
    if (uMsg == GetZorbZorbNotifyMsg()) {
      lResult = AddChangedEntries(wParam);
      return TRUE;
    }
    if (uMsg == kPassEndedMessage) {
      // The thread is on its way out: the wait is short.
      if (m_refreshAsked && static_cast<LONG>(wParam) == m_pass && m_worker.Wait(kThreadWaitMs)) StartWatch();
      lResult = 0;
      return TRUE;
    }
    if (uMsg == kApplyMessage) {
      if (m_shared && !m_shared->closing)
        if (Gathered* result = m_shared->results.Take(static_cast<UINT_PTR>(lParam))) Apply(*result);
      lResult = 0;
      return TRUE;
    }
  } catch (...) {
    // Exceptions must not leave a window procedure; the message counts as handled with result 0.
    lResult = 0;
    return TRUE;
  }
  return FALSE;
}
