// Thread timers without a window of their own: every FCTimerNotify object
// runs at most one timer created with no window, and all of them receive
// their ticks through one shared timer procedure and one process-wide map
// from timer id to object. UI thread only: thread timers are delivered by
// the message loop of the thread that made them, so nothing here locks.
#pragma once

#include <windows.h>

#include <stddef.h>

class FCTimerNotify {
 public:
  FCTimerNotify();
  FCTimerNotify(const FCTimerNotify&) = delete;
  FCTimerNotify& operator=(const FCTimerNotify&) = delete;
  virtual ~FCTimerNotify();

  // The id handed on is the id of the tick; an object stops its own timer
  // from inside with Stop.
  virtual void OnTimer(UINT_PTR timerId) = 0;

  // Restarts a running timer; the new id, or all bits set when the system
  // gives no timer (the object stays idle then).
  UINT_PTR Start(UINT period);
  void Stop();
  UINT_PTR TimerId() const { return m_timerId; }
  bool IsTimerRunning() const { return m_timerId != 0; }

  static void CALLBACK TimerProc(HWND window, UINT message, UINT_PTR timerId, DWORD time);

  // Objects alive, and whether the map exists (it goes with the last object).
  static unsigned LiveCount();
  static bool HasTimerMap();

 protected:
  UINT_PTR m_timerId = 0;
};
