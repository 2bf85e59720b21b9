// Running the test thread's messages while a case waits for something its
// windows do.
#pragma once

#include <windows.h>

#include <functional>

namespace velox_test {

// Dispatches messages until done() holds; false when `ms` passed first (a
// failure bound: each turn sleeps only until the next message; long enough
// for a page that starts a thread on a loaded machine).
inline bool PumpUntil(const std::function<bool()>& done, DWORD ms = 8000) {
  const DWORD until = GetTickCount() + ms;
  for (;;) {
    if (done()) return true;
    MSG m;
    if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
      continue;
    }
    const int left = int(until - GetTickCount());
    if (left <= 0) return done();
    MsgWaitForMultipleObjectsEx(0, nullptr, DWORD(left), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

// Dispatches what is in the queue now.
inline void DrainMessages() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

}  // namespace velox_test
