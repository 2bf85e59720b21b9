#include "engine/itemrefresh.h"

#include <deque>
#include <mutex>
#include <new>

#include "engine/startupitem.h"
#include "platform/worker.h"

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
struct CItemRefreshWorker::Shared final : CWorkerState {
  HWND window = nullptr;
  UINT itemMessage = 0;
  UINT batchBeginMessage = 0;
  UINT batchEndMessage = 0;
  HANDLE workEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // auto-reset
  std::mutex lock;
  std::deque<ItemBatch> queue;
  // What the owner left to a batch still running; written before the
  // owner's release.
  void (*destroyOrphan)(void*) = nullptr;
  void* orphan = nullptr;

  ~Shared() override {
    if (orphan) destroyOrphan(orphan);
    if (workEvent) CloseHandle(workEvent);
  }
  void Notify(UINT message, WPARAM wParam) const { PostTo(window, message, wParam, 0); }
};

namespace {

void RunBatches(CWorkerState* state) {
  auto& s = *static_cast<CItemRefreshWorker::Shared*>(state);
  HANDLE events[2] = {s.workEvent, s.QuitEvent()};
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

}  // namespace

CItemRefreshWorker::CItemRefreshWorker() = default;

void CItemRefreshWorker::Post(int32_t action, const std::vector<IStartupItem*>& items) {
  if (!m_shared) {
    auto* shared = new (std::nothrow) Shared;
    if (!shared) return;
    if (!shared->Valid() || !shared->workEvent) {
      shared->Release();
      return;
    }
    m_shared = shared;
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
  // Setting a start state reaches the Task Scheduler (a delayed start
  // installs the delay-run task): the thread has COM of its own.
  if (!m_started) {
    m_started = true;
    if (!m_thread.Start(m_shared, &RunBatches, CWorker::kWithCom)) {
      std::lock_guard<std::mutex> hold(m_shared->lock);
      m_shared->queue.clear();
      return;
    }
  }
  SetEvent(m_shared->workEvent);
}

bool CItemRefreshWorker::Stop(DWORD timeoutMs) {
  if (!m_shared) return true;
  m_shared->RequestQuit();
  {
    std::lock_guard<std::mutex> hold(m_shared->lock);
    m_shared->queue.clear();
  }
  return m_thread.Stop(timeoutMs);
}

void CItemRefreshWorker::LeaveToWorker(void (*destroy)(void*), void* object) {
  if (!object) return;
  if (!m_shared || !destroy || m_shared->orphan) {
    if (destroy) destroy(object);
    return;
  }
  m_shared->destroyOrphan = destroy;
  m_shared->orphan = object;
}

CItemRefreshWorker::~CItemRefreshWorker() {
  // A stop that already timed out is not waited for twice.
  if (m_shared && !m_shared->Quitting()) Stop(1000);
  if (m_shared) m_shared->Release();
}
