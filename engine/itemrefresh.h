// Applies one start-state change to a batch of startup items on a thread of
// its own, so that the page's UI thread never waits for the startup service,
// and reports each finished item to the page's window.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <vector>

#include "platform/worker.h"

class IStartupItem;

// The start state that undoes the item's current one: 0 gives 2, 1 or 2 give
// 0, anything else -1.
int32_t MapStartStateToToggle(IStartupItem* item);

class CItemRefreshWorker {
 public:
  CItemRefreshWorker();
  // Stop(1000): a batch still inside the service after that keeps the
  // worker's shared state and ends on its own, posting nothing more.
  ~CItemRefreshWorker();
  CItemRefreshWorker(const CItemRefreshWorker&) = delete;
  CItemRefreshWorker& operator=(const CItemRefreshWorker&) = delete;

  // Written by the owner right after construction, before the first Post.
  HWND window = nullptr;
  UINT itemMessage = 0;        // wParam: the IStartupItem*, lParam 0
  UINT batchBeginMessage = 0;  // 0 posts nothing
  UINT batchEndMessage = 0;

  // UI thread. The items are not referenced: the owner keeps them alive
  // until it has stopped the worker or handled their notices.
  void Post(int32_t action, const std::vector<IStartupItem*>& items);

  // Sets the quit event and waits up to `timeoutMs` for the thread; batches
  // still queued are dropped and no notice is posted after the quit. True
  // when the thread has ended (or never ran). The worker cannot be restarted.
  bool Stop(DWORD timeoutMs);

  // After a Stop that timed out: `object` goes with the worker's state, and
  // `destroy` runs on whichever of the owner and the thread lets go last.
  void LeaveToWorker(void (*destroy)(void*), void* object);

  struct Shared;

 private:
  Shared* m_shared = nullptr;
  CWorker m_thread;
  bool m_started = false;
};
