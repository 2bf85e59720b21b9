// Listeners that leave while notices are on their way: one unregistered in
// the middle of a notice, and the hidden window going while a worker's sent
// notice waits in its queue.
#include <windows.h>

#include <process.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/mainthread.h"

namespace {

class Listener : public IUIDataCallback {
 public:
  void __stdcall OnBegin(OptCallbackType, IOptCategory*, IOptSubCategory*, IOptSoftItem*, IOptItem*) override {
    Heard();
  }
  void __stdcall OnEnd(OptCallbackType, IOptCategory*, IOptSubCategory*, IOptSoftItem*, IOptItem*) override { Heard(); }
  int heard = 0;
  // Runs after the count has gone up and while the notice is still being handed round, so a test
  // can change the registrations between two listeners.
  std::function<void()> onCall;

 private:
  void Heard() {
    ++heard;
    if (onCall) onCall();
  }
};

unsigned __stdcall SendOneBegin(void* helper) {
  // In the default send mode this call blocks until the window's thread has run the notice or the
  // window is gone, so the thread's end also means that the notice is over.
  static_cast<CSwitchMainThreadHelper*>(helper)->OnBegin(OptCallbackScan, nullptr, nullptr, nullptr, nullptr);
  return 0;
}

HANDLE StartSender(CSwitchMainThreadHelper* helper) {
  return reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, SendOneBegin, helper, 0, nullptr));
}

// Pumps until the thread has ended.
bool PumpUntil(HANDLE thread) {
  for (;;) {
    // With one handle, WAIT_OBJECT_0 is the thread and WAIT_OBJECT_0 + 1 is waiting input.
    // PeekMessageW also runs messages sent from other threads, though it does not return them. The
    // ten seconds limit each wait, not the whole loop.
    DWORD r = MsgWaitForMultipleObjects(1, &thread, FALSE, 10000, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) return true;
    if (r != WAIT_OBJECT_0 + 1) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
}

TEST(MarshalTeardown, UnregisteredListenerHearsNothingMoreEvenWithinANotice) {
  CSwitchMainThreadHelper helper;
  Listener first, second, third;
  helper.RegisterTarget(OptCallbackScan, &first);
  helper.RegisterTarget(OptCallbackScan, &second);
  helper.RegisterTarget(OptCallbackScan, &third);
  // The first listener removes the second before its turn in the same notice. The third must still
  // be reached, so the removal may not make the walk skip an entry.
  first.onCall = [&] { EXPECT_EQ(helper.UnregisterTarget(OptCallbackScan, &second), 1); };
  HANDLE sender = StartSender(&helper);
  ASSERT_NE(sender, nullptr);
  ASSERT_TRUE(PumpUntil(sender));
  CloseHandle(sender);
  EXPECT_EQ(first.heard, 1);
  EXPECT_EQ(second.heard, 0) << "heard after it left";
  EXPECT_EQ(third.heard, 1);
  first.onCall = nullptr;
  // A listener that has already left, one registered under another type and a null pointer each
  // answer 0.
  EXPECT_EQ(helper.UnregisterTarget(OptCallbackScan, &second), 0);
  EXPECT_EQ(helper.UnregisterTarget(OptCallbackOptimize, &first), 0);
  EXPECT_EQ(helper.UnregisterTarget(OptCallbackScan, nullptr), 0);
}

TEST(MarshalTeardown, SentNoticeQueuedWhileTheWindowGoesReachesNoListener) {
  CSwitchMainThreadHelper helper;
  Listener listener;
  helper.RegisterTarget(OptCallbackScan, &listener);
  HANDLE sender = StartSender(&helper);
  ASSERT_NE(sender, nullptr);
  // Wait, without running it, until the worker's sent notice is queued.
  ASSERT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_SENDMESSAGE), WAIT_OBJECT_0);
  // Nothing has fetched messages since the wait, so the notice is still undelivered here.
  // Destroying the window releases the worker from its send, which lets the following pump see the
  // thread end.
  helper.DestroyHiddenWindow();
  ASSERT_TRUE(PumpUntil(sender));
  CloseHandle(sender);
  EXPECT_EQ(listener.heard, 0);
}

}  // namespace
