#include "engine/itemrefresh.h"

#include <process.h>

#include <deque>
#include <mutex>

#include "engine/startupitem.h"

int32_t MapStartStateToToggle(IStartupItem* item) {
  if (!item) return -1;
  switch (item->GetState()) {
    case 0:
      return 2;
    case 1:
    case 2:
      return 0;
    default:
      return -1;
  }
}

struct ItemBatch {
  int32_t action = 0;
  std::vector<IStartupItem*> items;
};

// Owned jointly by the worker object and its thread, so a thread still
// inside the service when the owner goes never touches freed memory.
struct CItemRefreshWorker::Shared {
  HWND window = nullptr;
  UINT itemMessage = 0;
  UINT batchBeginMessage = 0;
  UINT batchEndMessage = 0;
  HANDLE workEvent = nullptr;  // auto-reset
  HANDLE quitEvent = nullptr;  // manual-reset
  std::mutex lock;
  std::deque<ItemBatch> queue;

  ~Shared() {
    if (workEvent) CloseHandle(workEvent);
    if (quitEvent) CloseHandle(quitEvent);
  }
  bool Quitting() const { return WaitForSingleObject(quitEvent, 0) == WAIT_OBJECT_0; }
  void Notify(UINT message, WPARAM wParam) const {
    if (window && !Quitting()) PostMessageW(window, message, wParam, 0);
  }
};

namespace {

struct ThreadStart {
  std::shared_ptr<CItemRefreshWorker::Shared> shared;
  HMODULE module = nullptr;
};

void RunBatches(CItemRefreshWorker::Shared& s) {
  HANDLE events[2] = {s.workEvent, s.quitEvent};
  for (;;) {
    // The work event comes first so a Post racing a quit still wakes us;
    // the quit check inside the batch then ends it.
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) return;
    for (;;) {
      ItemBatch batch;
      {
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.queue.empty()) break;
        batch = std::move(s.queue.front());
        s.queue.pop_front();
      }
      s.Notify(s.batchBeginMessage, 0);
      for (IStartupItem* item : batch.items) {
        if (!item) continue;
        if (s.Quitting()) break;
        item->SetStartState(batch.action);
        s.Notify(s.itemMessage, reinterpret_cast<WPARAM>(item));
      }
      s.Notify(s.batchEndMessage, 0);
      if (s.Quitting()) break;
    }
  }
}

unsigned __stdcall WorkerThreadProc(void* param) {
  HMODULE module = nullptr;
  {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(param));
    module = start->module;
    try {
      RunBatches(*start->shared);
    } catch (...) {
    }
  }
  if (module) FreeLibraryAndExitThread(module, 0);
  return 0;
}

}  // namespace

void CItemRefreshWorker::Post(int32_t action, const std::vector<IStartupItem*>& items) {
  if (!m_shared) {
    auto shared = std::make_shared<Shared>();
    shared->workEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    shared->quitEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!shared->workEvent || !shared->quitEvent) return;
    m_shared = std::move(shared);
  }
  if (m_shared->Quitting()) return;
  m_shared->window = window;
  m_shared->itemMessage = itemMessage;
  m_shared->batchBeginMessage = batchBeginMessage;
  m_shared->batchEndMessage = batchEndMessage;
  {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    m_shared->queue.push_back(ItemBatch{action, items});
  }
  if (!m_thread) {
    auto start = std::make_unique<ThreadStart>();
    start->shared = m_shared;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&WorkerThreadProc),
                       &start->module);
    m_thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, WorkerThreadProc, start.get(), 0, nullptr));
    if (!m_thread) {
      if (start->module) FreeLibrary(start->module);
      std::lock_guard<std::mutex> hold(m_shared->lock);
      m_shared->queue.clear();
      return;
    }
    start.release();
  }
  SetEvent(m_shared->workEvent);
}

bool CItemRefreshWorker::Stop(DWORD timeoutMs) {
  if (!m_shared) return true;
  SetEvent(m_shared->quitEvent);
  {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    m_shared->queue.clear();
  }
  if (!m_thread) return true;
  if (WaitForSingleObject(m_thread, timeoutMs) != WAIT_OBJECT_0) return false;
  CloseHandle(m_thread);
  m_thread = nullptr;
  return true;
}

CItemRefreshWorker::~CItemRefreshWorker() {
  if (!Stop(1000) && m_thread) CloseHandle(m_thread);
}
