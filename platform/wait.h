// Waits that keep this thread answering the messages other threads send it
// (a worker blocked in SendMessage to one of our windows can then finish),
// while leaving posted and input messages queued: dispatching those inside a
// stop would re-enter the caller.
#pragma once

#include <windows.h>

// True when `handle` was signalled within `timeoutMs`.
inline bool WaitServingSentMessages(HANDLE handle, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  for (;;) {
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeoutMs) return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
    DWORD r = MsgWaitForMultipleObjects(1, &handle, FALSE, timeoutMs - elapsed, QS_SENDMESSAGE);
    if (r == WAIT_OBJECT_0) return true;
    if (r != WAIT_OBJECT_0 + 1) return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}
