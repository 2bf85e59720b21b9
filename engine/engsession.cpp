/*
 * Runs scan, optimise and undo passes on a worker thread, one at a time. A start packs a mode and
 * an item list into a Task, and WorkerThreadProc picks the pass from the mode and reports back
 * through the marshaller. The cancel event is the shared stop signal: a start resets it, Cancel
 * sets it and the passes poll it between groups or items. While a worker may run, m_currentItem is
 * touched under m_lock. The engine has to be loaded before a scan for its categories to join the
 * groups, and Stop has to end the worker before groups, factory or library go.
 */
#include "engine/engsession.h"

#include <objbase.h>
#include <oleauto.h>
#include <process.h>
#include <shlwapi.h>

#include <algorithm>
#include <new>

#include "engine/entryhelpers.h"
#include "engine/ignorelist.h"
#include "module/config/usagestat.h"
#include "module/suite/kernel.h"
#include "module/suite/suite.h"
#include "module/system/knownpath.h"
#include "platform/modref.h"
#include "platform/wait.h"
#include "module/errors/VNTL.h"

namespace {

// Stop gives the worker five seconds to end by itself before it terminates the thread.
const DWORD kStopWaitMs = 5000;

// An unknown module folder gives an empty string, which the library loads below test for first.
CString ModuleFile(const wchar_t* name) {
  CString folder;
  if (!GetKnownPath(kPathModuleFolder, folder)) return CString();
  return folder + L"\\" + name;
}

// Null while the plugin kernel is not bound, so callers test the result; a service received here
// goes back through ReleaseKernelObject.
IStartOptimize2* TakeService() {
  if (!g_pfnWbxPlugin) return nullptr;
  return static_cast<IStartOptimize2*>(CreateKernelObject(kWbxStartOptimize));
}

}  // namespace

OptEngineSession::OptEngineSession() {
  InitializeCriticalSection(&m_lock);
  // Its window comes with the first worker: the page opens without it.
  m_marshaller = new CSwitchMainThreadHelper(CSwitchMainThreadHelper::DeferWindow{});
}

// Stop comes first because it ends the worker and deletes the groups, which may hold engine
// categories. The factory is released before FreeLibrary, since its code lives in that library;
// the marshaller and the lock go after Stop, which uses both.
OptEngineSession::~OptEngineSession() {
  Stop();
  m_currentItem = nullptr;
  if (m_bootTime) m_bootTime->DeletingDestructor(1);
  m_bootTime = nullptr;
  if (m_factory) Profiled(m_factory)->Release();
  m_factory = nullptr;
  if (m_engine) FreeLibrary(m_engine);
  m_engine = nullptr;
  delete m_marshaller;
  m_marshaller = nullptr;
  DeleteCriticalSection(&m_lock);
}

int OptEngineSession::LoadEngine() {
  if (!m_engine) {
    CString path = ModuleFile(L"VantalOpt.dll");
    if (!path.IsEmpty() && IsTrustedSiblingFile(path)) m_engine = LoadLibraryW(path);
  }
  if (!m_engine) return 0;
  return LoadEngineModule(nullptr);
}

// A null module keeps the one already held, which is how LoadEngine enters. The factory is queried
// once, so a repeated call answers 1 without reading the configuration again, and a failed query
// can be tried again later.
int OptEngineSession::LoadEngineModule(HMODULE module) {
  if (module) {
    if (m_engine) FreeLibrary(m_engine);
    m_engine = module;
  }
  if (!m_engine) return 0;
  if (!m_factory) {
    auto query = reinterpret_cast<PFN_QueryOptInterface>(GetProcAddress(m_engine, "QueryOptInterface"));
    if (!query) return 0;
    m_factory = query();
    if (!m_factory) return 0;
    // This export is optional, while a library without QueryOptInterface is refused.
    if (auto useNewName = reinterpret_cast<PFN_SetUseNewName>(GetProcAddress(m_engine, "SetUseNewName"))) useNewName();
    Profiled(m_factory)->LoadConfig(ModuleFile(L"optconfig.ini"));
  }
  return 1;
}

// The zero wait tells a running worker from a finished one. A finished worker's handle stays open
// until the next start or Stop closes it.
int OptEngineSession::Start(int32_t mode, const std::vector<IOptItem*>* items) {
  if (m_thread && WaitForSingleObject(m_thread, 0) == WAIT_TIMEOUT) return 0;
  // Manual reset, so one signal stays visible to later polls here and in the groups that are given
  // the event.
  if (!m_cancelEvent) m_cancelEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!m_cancelEvent) return 0;
  ResetEvent(m_cancelEvent);
  if (m_thread) CloseHandle(m_thread);
  m_thread = nullptr;
  Task* task = new (std::nothrow) Task{this, mode, {}};
  if (!task) return 0;
  // Made here, on the UI thread, before the worker can send a notice.
  if (m_marshaller) m_marshaller->CreateHiddenWindow();
  // The list is copied, so the caller's vector may go after the start; the item objects are shared
  // and must outlive the pass.
  if (items) task->items = *items;
  // The worker keeps this module mapped until it ends.
  HMODULE self = ReferenceModuleOf(reinterpret_cast<const void*>(&OptEngineSession::WorkerThreadProc));
  // Stored before the thread begins, because a quick worker can take the pin before _beginthreadex
  // returns.
  InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&m_workerPin), self);
  uintptr_t thread = _beginthreadex(nullptr, 0, &OptEngineSession::WorkerThreadProc, task, 0, nullptr);
  if (!thread) {
    // No worker exists to free the task or drop the module reference, so both are undone here.
    delete task;
    if (HMODULE pin = TakeWorkerPin()) FreeLibrary(pin);
    return 0;
  }
  m_thread = reinterpret_cast<HANDLE>(thread);
  return 1;
}

// Mode 0 scans, 1 optimises and 2 undoes; the worker takes any value other than 0 and 1 as undo.
int OptEngineSession::StartScan() { return Start(0, nullptr); }
int OptEngineSession::StartOptimize(const std::vector<IOptItem*>& items) { return Start(1, &items); }
int OptEngineSession::StartUndoAll() { return Start(2, nullptr); }

unsigned __stdcall OptEngineSession::WorkerThreadProc(void* param) {
  // Read before the try block, because the task is deleted inside it and the session is still
  // needed afterwards, even after an exception.
  OptEngineSession* session = static_cast<Task*>(param)->session;
  try {
    Task* task = static_cast<Task*>(param);
    int32_t mode = task->mode;
    std::vector<IOptItem*> items;
    items.swap(task->items);
    delete task;
    HRESULT com = CoInitialize(nullptr);
    if (mode == 0)
      session->Scan();
    else if (mode == 1)
      session->Optimize(items);
    else
      session->UndoAll();
    // S_FALSE also counts as success and needs its CoUninitialize; a failed CoInitialize must not
    // be paired.
    if (SUCCEEDED(com)) CoUninitialize();
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  // Stop waits for this thread before the session goes, so the pin is read
  // from a live session. A test executable links the code statically:
  // there is no DLL to let go.
  HMODULE self = session->TakeWorkerPin();
  // A plain FreeLibrary could unmap the code this thread would return to, so the system call drops
  // the reference and ends the thread in one step.
  if (self && self != GetModuleHandleW(nullptr)) FreeLibraryAndExitThread(self, 0);
  if (self) FreeLibrary(self);
  return 0;
}

// The exchange gives the handle to one caller and null to the next, so the reference is dropped
// once.
HMODULE OptEngineSession::TakeWorkerPin() {
  return static_cast<HMODULE>(InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&m_workerPin), nullptr));
}

bool OptEngineSession::Cancelled() const {
  return m_cancelEvent && WaitForSingleObject(m_cancelEvent, 0) == WAIT_OBJECT_0;
}

void OptEngineSession::NotifyBegin(OptCallbackType type, IOptCategory* c, IOptSubCategory* s, IOptSoftItem* soft,
                                   IOptItem* item) {
  if (m_marshaller) m_marshaller->OnBegin(type, c, s, soft, item);
}

void OptEngineSession::NotifyEnd(OptCallbackType type, IOptCategory* c, IOptSubCategory* s, IOptSoftItem* soft,
                                 IOptItem* item) {
  if (m_marshaller) m_marshaller->OnEnd(type, c, s, soft, item);
}

// The first group to claim the category ends the search and no release follows. If no group claims
// it, the reference from GetCategory is given up here.
void OptEngineSession::AssignEngineCategory(IOptEngineCategory* category) {
  for (CGroupItem* group : m_groups)
    if (group && group->TryClaimEngineCategory(category)) return;
  Profiled(category)->Release();
}

void OptEngineSession::Scan() {
  if (!g_pfnWbxPlugin) BindPluginKernel();
  if (m_factory) {
    int32_t count = Profiled(m_factory)->GetCategoryCount();
    for (int32_t i = 0; i < count; ++i) {
      IOptEngineCategory* category = nullptr;
      Profiled(m_factory)->GetCategory(i, &category);
      if (category) AssignEngineCategory(category);
    }
  }
  // Made once and kept for later scans; the destructor frees it.
  if (!m_bootTime) m_bootTime = GetScanModelHooks().createBootTime();
  NotifyBegin(OptCallbackScan);
  // A copy is sorted, so the pages keep their order in m_groups. Lower values go first and ties
  // keep their order: priorities 2, 1, 1 at positions 0, 1, 2 are scanned as 1, 2, 0.
  std::vector<CGroupItem*> sorted = m_groups;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](CGroupItem* a, CGroupItem* b) { return a->GetScanPriority() < b->GetScanPriority(); });
  if (GetSsdAnswer() == -1 && m_engine) {
    if (auto check = reinterpret_cast<PFN_CheckSSD>(GetProcAddress(m_engine, "CheckSSD"))) SetSsdAnswer(check());
  }
  bool cancelled = false;
  for (CGroupItem* group : sorted) {
    if (Cancelled()) {
      cancelled = true;
      break;
    }
    // Set before the exclusion test, so an excluded group holds the boot-time object too.
    group->SetBootTime(m_bootTime);
    if (IsExcluded(group)) continue;
    NotifyBegin(OptCallbackScan, group);
    group->SetCancelEvent(m_cancelEvent);
    group->Scan(m_marshaller);
    NotifyEnd(Cancelled() ? OptCallbackScanCancelled : OptCallbackScan, group);
  }
  // One group with an attention item is enough to make every group mark its items, excluded ones
  // included. This step also runs after a cancel.
  bool attention = false;
  for (CGroupItem* group : sorted) {
    if (group->HasAttentionItem()) {
      attention = true;
      break;
    }
  }
  if (attention)
    for (CGroupItem* group : m_groups) group->MarkAllItems();
  // The flag records a break out of the loop; the second test catches a cancel that arrived during
  // the last group.
  if (!cancelled && !Cancelled()) {
    WriteScanStatistics();
    NotifyEnd(OptCallbackScan);
  } else {
    NotifyEnd(OptCallbackScanCancelled);
  }
}

void OptEngineSession::Optimize(const std::vector<IOptItem*>& items) {
  SignalSafetyMonitor();
  IStartOptimize2* service = TakeService();
  if (service) Profiled(service)->BeginOptimize();
  bool cancelled = false;
  for (IOptItem* item : items) {
    if (Cancelled()) {
      cancelled = true;
      break;
    }
    if (!item) continue;
    // Parents are looked up from the item upwards, and a missing link leaves the levels above it
    // null in the notices.
    IOptSoftItem* soft = item->GetSoftItem();
    IOptSubCategory* sub = soft ? soft->GetSubCategory() : nullptr;
    IOptCategory* category = sub ? sub->GetCategory() : nullptr;
    NotifyBegin(OptCallbackOptimize, category, sub, soft, item);
    // Published under the lock so that Cancel and GetCurrentItemText can reach the item. Optimize
    // runs outside the lock, or Cancel would block until the item had finished.
    EnterCriticalSection(&m_lock);
    m_currentItem = item;
    LeaveCriticalSection(&m_lock);
    item->Optimize();
    NotifyEnd(OptCallbackOptimize, category, sub, soft, item);
  }
  EnterCriticalSection(&m_lock);
  m_currentItem = nullptr;
  LeaveCriticalSection(&m_lock);
  if (!cancelled && !Cancelled())
    NotifyEnd(OptCallbackOptimize);
  else
    NotifyEnd(OptCallbackOptimizeCancelled);
  if (service) ReleaseKernelObject(service);
}

void OptEngineSession::UndoAll() {
  for (CGroupItem* group : m_groups) {
    if (Cancelled()) break;
    group->UndoEngineItems();
  }
  // Reported as finished after a cancel too, so the page leaves its wait.
  NotifyEnd(OptCallbackUndoFinished);
}

// The event stops the loops between steps, while the two Abort calls reach work in progress.
// Nothing here waits for the worker.
void OptEngineSession::Cancel() {
  if (m_cancelEvent) SetEvent(m_cancelEvent);
  if (IStartOptimize2* service = TakeService()) {
    Profiled(service)->Abort();
    ReleaseKernelObject(service);
  }
  // The lock keeps the worker from replacing or clearing the item while Abort runs on it.
  EnterCriticalSection(&m_lock);
  if (m_currentItem) m_currentItem->Abort();
  LeaveCriticalSection(&m_lock);
}

// Works without a worker and can be repeated, since closed handles become null and the list is
// emptied. Groups are deleted after the worker has ended, because it walks them without a lock.
void OptEngineSession::Stop() {
  Cancel();
  if (m_thread) {
    if (m_marshaller) m_marshaller->DestroyHiddenWindow();
    m_terminated = false;
    // Only sent messages are answered: a click or a posted notice handled
    // here could re-enter the page that called Stop and delete this session.
    if (!WaitServingSentMessages(m_thread, kStopWaitMs)) {
      TerminateThread(m_thread, 0);
      // TerminateThread only requests the end; after this wait the thread can no longer touch the
      // session.
      WaitForSingleObject(m_thread, INFINITE);
      m_terminated = true;
      ForgetTerminatedWorker();
    }
    CloseHandle(m_thread);
    m_thread = nullptr;
  }
  if (m_cancelEvent) CloseHandle(m_cancelEvent);
  m_cancelEvent = nullptr;
  for (CGroupItem* group : m_groups) DeleteModelObject(group);
  m_groups.clear();
}

// The lock is only tried, because a plain enter would wait forever for an owner that is dead.
void OptEngineSession::ForgetTerminatedWorker() {
  // The worker may have died holding the lock: a lock it owned is made anew.
  if (TryEnterCriticalSection(&m_lock)) {
    m_currentItem = nullptr;
    LeaveCriticalSection(&m_lock);
  } else {
    InitializeCriticalSection(&m_lock);
    m_currentItem = nullptr;
  }
  // The item goes with the groups below; the module reference the worker
  // would have dropped on its way out is dropped here. Its COM apartment
  // cannot be closed from another thread and is lost with it.
  if (HMODULE pin = TakeWorkerPin()) FreeLibrary(pin);
}

// The text is copied inside the lock, before the worker can move on to another item. No current
// item, or one without text, leaves `out` empty.
void OptEngineSession::GetCurrentItemText(CString& out) {
  out.Empty();
  EnterCriticalSection(&m_lock);
  if (m_currentItem) {
    if (IOptSoftItem* soft = m_currentItem->GetSoftItem()) {
      const wchar_t* text = soft->GetProgressText();
      if (text) out = text;
    }
  }
  LeaveCriticalSection(&m_lock);
}

// Compares pointers, so the excluded list must hold the same objects as m_groups.
int OptEngineSession::IsExcluded(IOptCategory* category) const {
  return std::find(m_excluded.begin(), m_excluded.end(), category) != m_excluded.end() ? 1 : 0;
}

// The line is stored in m_lastStatistics before the reporter is loaded, so it is available even
// when reporting fails.
void OptEngineSession::WriteScanStatistics() {
  int32_t total = 0;
  if (IStartOptimize2* service = TakeService()) {
    Profiled(service)->Refresh();
    total = CountBootStartingEntries(service);
    ReleaseKernelObject(service);
  }
  uint32_t bootTime = GetScanModelHooks().lastBootTimeMs();
  // Index 0 stays unused, so class c adds to sums[c].
  int32_t sums[5] = {};
  CString names, bankNames;
  for (CGroupItem* group : m_groups) {
    for (int32_t s = 0; s < group->GetSubCategoryCount(); ++s) {
      IOptSubCategory* sub = group->GetSubCategory(s);
      if (!sub) continue;
      for (int32_t i = 0; i < sub->GetSoftItemCount(); ++i) {
        IOptSoftItem* soft = sub->GetSoftItem(i);
        if (!soft) continue;
        for (int c = 1; c <= 4; ++c) sums[c] += soft->GetClassCount(c);
        CString n = soft->GetNamesText();
        // Names "A" and "B" give "A$$$B$$$", which the trim below turns into "A$$$B".
        if (!n.IsEmpty()) names += n + L"$$$";
        CString b = static_cast<CSoftItem*>(soft)->GetBankNamesText();
        if (!b.IsEmpty()) bankNames += b + L"$$$";
      }
    }
  }
  // Both stay 0 when the library is absent or refused or lacks the export, and their tags are
  // written all the same.
  int32_t vok = 0, zun = 0;
  CString coravels = ModuleFile(L"WbxCoravels.dll");
  if (!coravels.IsEmpty() && PathFileExistsW(coravels) && IsTrustedSiblingFile(coravels)) {
    if (HMODULE module = LoadLibraryW(coravels)) {
      typedef int(__stdcall * EnvFn)();
      if (auto f = reinterpret_cast<EnvFn>(GetProcAddress(module, "IsVokEnv"))) vok = f();
      if (auto f = reinterpret_cast<EnvFn>(GetProcAddress(module, "IsZunEnv"))) zun = f();
      FreeLibrary(module);
    }
  }
  CString line;
  line += MakeUsageTag(L"total", total);
  line += MakeUsageTag(L"boottime", int(bootTime));
  line += MakeUsageTag(L"vok", sums[1]);
  line += MakeUsageTag(L"slow", sums[2]);
  line += MakeUsageTag(L"zun", sums[3]);
  line += MakeUsageTag(L"rule", sums[4]);
  line += MakeUsageTag(L"bvok", vok);
  line += MakeUsageTag(L"bzun", zun);
  names.TrimRight(L'$');
  bankNames.TrimRight(L'$');
  // Names come from startup entries: the tag drops what could end the tag
  // or the line.
  if (!names.IsEmpty()) line += MakeUsageTag(L"names", names);
  if (!bankNames.IsEmpty()) line += MakeUsageTag(L"bknames", bankNames);
  m_lastStatistics = line;
  UsageStatReporter reporter;
  if (reporter.Load() && reporter.Open()) {
    reporter.Write(line);
    reporter.Close();
  }
  reporter.Unload();
}

int CountIgnoredOptItems(OptEngineSession* session) {
  if (!session) return 0;
  int count = 0;
  for (CGroupItem* group : session->m_groups) {
    for (int32_t s = 0; s < group->GetSubCategoryCount(); ++s) {
      IOptSubCategory* sub = group->GetSubCategory(s);
      if (!sub) continue;
      for (int32_t i = 0; i < sub->GetSoftItemCount(); ++i) {
        IOptSoftItem* soft = sub->GetSoftItem(i);
        if (!soft) continue;
        for (int32_t k = 0; k < soft->GetOptItemCount(); ++k) {
          IOptItem* item = soft->GetOptItem(k);
          if (item && item->IsIgnored()) ++count;
        }
      }
    }
  }
  return count;
}
