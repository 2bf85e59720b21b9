/*
 * Counts optimised and ignored startup entries for a page header, adding the startup service's
 * entries to a record list read from the registry side. Creating the window starts a worker that
 * fills the list and posts back; the UI thread then marks it loaded, watches the key and
 * subscribes to the service's notices. Until that message arrives, the counts leave the list out,
 * since the worker may still be writing it. Service notices push fresh counts to the panels.
 */
#include "history/wndcalculate.h"

#include <new>
#include <vector>

#include "engine/entryhelpers.h"
#include "engine/ignorelist.h"
#include "module/suite/kernel.h"
#include "module/system/regmsg.h"

namespace {

// Posted by the worker once its load is done; the UI thread then arms the
// key's notification, so the registration belongs to a thread that lives.
const UINT kLoadedMessage = WM_APP + 0x42;
const DWORD kWorkerWaitMs = 5000;

}  // namespace

// The record list and what the worker needs; the last holder frees it.
struct CWndCalculate::Shared final : CWorkerState {
  KelbrunRecordList list;
  HWND window = nullptr;
};

namespace {

// Runs on the worker. The post comes last because it hands the list over: from then on the UI
// thread reads and reloads it without a lock.
void LoadRecords(CWorkerState* state) {
  auto& s = *static_cast<CWndCalculate::Shared*>(state);
  s.list.LoadRestoreObject();
  s.list.Load();
  s.PostTo(s.window, kLoadedMessage, 0, 0);
}

}  // namespace

// Each failure here is tolerated: without the shared state no worker starts, and without the key
// or event the list is simply never reloaded.
CWndCalculate::CWndCalculate() : m_shared(new (std::nothrow) Shared) {
  m_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  LONG r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKelbrunRecordKey, 0, KEY_READ, &m_key);
  if (r == ERROR_FILE_NOT_FOUND) {
    r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKelbrunRecordKey, 0, nullptr, 0, 0x2001F, nullptr, &m_key, nullptr);
  }
  if (r != ERROR_SUCCESS) m_key = nullptr;
}

// The worker is stopped before this object's references go. The key is closed before the event
// because closing a watched key signals that event, which must still exist.
CWndCalculate::~CWndCalculate() {
  if (m_workerStarted && m_service) CProfiledPtr<IStartOptimize2>(m_service)->Abort();
  // A load still running after the wait keeps the shared list and ends on
  // its own, posting nothing.
  m_worker.Stop(kWorkerWaitMs);
  if (m_key) RegCloseKey(m_key);
  if (m_event) CloseHandle(m_event);
  if (m_shared) m_shared->Release();
  if (m_service) CProfiledPtr<IStartOptimize2>(m_service)->Release();
}

// The new reference is taken before the old one is dropped, so setting the same service again
// can't free it in between. Null just clears it.
void CWndCalculate::SetService(IStartOptimize2* service) {
  if (service) CProfiledPtr<IStartOptimize2>(service)->AddRef();
  if (m_service) CProfiledPtr<IStartOptimize2>(m_service)->Release();
  m_service = service;
}

HWND CWndCalculate::CreateHidden() { return CreateMessageOnly(); }

// A registration reports one change only, so this must be called again after each signal.
void CWndCalculate::Arm() {
  if (m_key && m_event)
    RegNotifyChangeKeyValue(
        m_key, TRUE,
        REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES | REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_SECURITY,
        m_event, TRUE);
}

// Subscribing only now means the service's notices, each code acted on once, find the records
// already loaded.
void CWndCalculate::OnLoaded() {
  m_loaded = true;
  Arm();
  if (m_service) CProfiledPtr<IStartOptimize2>(m_service)->SetNotifyWindow(m_hWnd, GetZorbZorbNotifyMsg());
}

// With 3 delayed entries and 4 records this gives 3 before the load is taken over and 7 after.
uint32_t CWndCalculate::GetTotalOptimizedCount() {
  if (!m_service) return 0;
  uint32_t n = static_cast<uint32_t>(CountDelayedEntries(m_service));
  if (!m_loaded || !m_shared) return n;
  // A zero timeout polls without blocking. The event is manual-reset, so it stays signalled until
  // the explicit reset below.
  if (m_event && WaitForSingleObject(m_event, 0) == WAIT_OBJECT_0) {
    m_shared->list.Load();
    ResetEvent(m_event);
    Arm();
  }
  return n + static_cast<uint32_t>(m_shared->list.Count());
}

uint32_t CWndCalculate::CountIgnoredItems() {
  uint32_t count = m_service ? static_cast<uint32_t>(CountIgnoredEntries(m_service)) : 0;
  IgnoreList* ignored = IgnoreList::Acquire();
  if (!ignored) return count;
  IKelbrunRestore* restore = m_loaded && m_shared ? m_shared->list.RestoreObject() : nullptr;
  if (restore) {
    CProfiledPtr<IKelbrunRestore> r(restore);
    uint32_t n = r->GetCount();
    for (uint32_t i = 0; i < n; ++i) {
      IKelbrunRestoreItem* item = r->GetItem(i);
      if (!item) continue;
      CProfiledPtr<IKelbrunRestoreItem> it(item);
      // A restore item counts only while its name is on the ignore list and its optimised state is
      // 0.
      const wchar_t* name = it->GetName();
      if (name && ignored->Contains(name) && it->GetOptimizedState() == 0) ++count;
    }
  }
  if (m_mainPanel) {
    std::vector<IgnoreList::Entry> entries;
    ignored->CopyEntries(entries);
    for (const IgnoreList::Entry& e : entries)
      if (m_mainPanel->IsBuiltInSystemItem(e.name.c_str())) ++count;
  }
  ignored->Release();
  return count;
}

LRESULT CWndCalculate::OnEngineNotify(WPARAM wParam, LPARAM lParam) {
  WORD code = LOWORD(wParam);
  if (code == kStartNotifyChanged) {
    // A zero lParam passes whatever the high word; a nonzero one needs the expected high word.
    if (lParam != 0 && HIWORD(wParam) != kStartNotifyChangedHigh) return 0;
    if (m_code4Handled) return 0;
    m_code4Handled = 1;
    if (m_mainPanel) {
      m_mainPanel->RefreshHeaderCounts();
      m_mainPanel->RefreshHeaderLinks(static_cast<int>(CountIgnoredItems()));
    }
  } else if (code == kStartNotifyLoaded) {
    // A repeated code returns here, so the start panel's count below isn't sent again either.
    if (m_code5Handled) return 0;
    m_code5Handled = 1;
    if (m_mainPanel) {
      m_mainPanel->RefreshHeaderCounts();
      m_mainPanel->RefreshHeaderLinks(static_cast<int>(CountIgnoredItems()));
      m_mainPanel->StartJumpHint();
    }
  } else {
    return 0;
  }
  if (m_startPanel) m_startPanel->NotifyBootEntryCount(m_service ? CountBootStartingEntries(m_service) : 0);
  return 0;
}

// The caller owns the copy, good only for waiting, and must close it; null when there is no
// worker.
HANDLE CWndCalculate::DuplicateWorkerHandleForTesting() const {
  HANDLE copy = nullptr;
  if (HANDLE worker = m_worker.Thread())
    DuplicateHandle(GetCurrentProcess(), worker, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0);
  return copy;
}

BOOL CWndCalculate::ProcessWindowMessage(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, DWORD) {
  lResult = 0;
  try {
    if (uMsg == WM_CREATE) {
      if (!m_workerStarted && m_shared && m_shared->Valid()) {
        // Set before the start because the worker reads it to post its message.
        m_shared->window = m_hWnd;
        m_workerStarted = m_worker.Start(m_shared, &LoadRecords, CWorker::kPlain);
      }
      return TRUE;
    }
    if (uMsg == GetZorbZorbNotifyMsg()) {
      OnEngineNotify(wParam, lParam);
      return TRUE;
    }
    if (uMsg == kLoadedMessage) {
      OnLoaded();
      return TRUE;
    }
  } catch (...) {
    // Exceptions must not cross the window procedure; the message counts as handled with result 0.
    return TRUE;
  }
  return FALSE;
}
