// The engine worker's notices on their way to the UI thread: the test's own
// thread plays the UI thread and pumps messages while a worker thread calls
// CSwitchMainThreadHelper.
#include <windows.h>

#include <process.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/mainthread.h"
#include "tests/common/foreign_message.h"
#include "tests/common/message_only.h"

namespace {

// A thread running one body; the UI side pumps messages until it ends.
class Worker {
 public:
  // The thread may enter the body before this constructor returns. Both members are initialised by
  // then, because m_body and m_thread are set up before the constructor's own block runs.
  explicit Worker(std::function<void()> body) : m_body(std::move(body)) {
    m_thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Run, this, 0, nullptr));
  }
  // Pumps rather than merely waits: a worker blocked in a send to this thread's window could not
  // end otherwise. The wait also keeps the body and the locals it refers to alive while the thread
  // uses them.
  ~Worker() {
    if (m_thread) {
      PumpUntilDone();
      CloseHandle(m_thread);
    }
  }
  // A message sent from another thread runs only when this thread looks for messages, so a plain
  // wait would deadlock with a sending worker. The timeout covers the whole loop: after 4000 of
  // 10000 ms the next wait gets 6000. The unsigned subtraction stays right when the tick count
  // wraps.
  bool PumpUntilDone(DWORD timeoutMs = 10000) {
    DWORD start = GetTickCount();
    for (;;) {
      DWORD elapsed = GetTickCount() - start;
      if (elapsed >= timeoutMs) return false;
      DWORD r = MsgWaitForMultipleObjects(1, &m_thread, FALSE, timeoutMs - elapsed, QS_ALLINPUT);
      if (r == WAIT_OBJECT_0) return true;
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
  }
  bool Done() const { return WaitForSingleObject(m_thread, 0) == WAIT_OBJECT_0; }
  // Gives this thread no chance to run sent messages, so true proves that the worker did not
  // depend on it.
  bool WaitWithoutPumping(DWORD timeoutMs = 10000) const {
    return WaitForSingleObject(m_thread, timeoutMs) == WAIT_OBJECT_0;
  }
  DWORD ThreadId() const { return GetThreadId(m_thread); }

 private:
  static unsigned __stdcall Run(void* self) {
    static_cast<Worker*>(self)->m_body();
    return 0;
  }
  std::function<void()> m_body;
  HANDLE m_thread = nullptr;
};

// Empties the queue without waiting for more. A message posted after the last peek stays for the
// next call.
void PumpPending() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// One callback as a listener heard it. The four object pointers are kept for comparison and are
// not dereferenced.
struct Notice {
  std::string listener;
  bool begin;
  OptCallbackType type;
  IOptCategory* category;
  IOptSubCategory* subCategory;
  IOptSoftItem* softItem;
  IOptItem* item;
  DWORD thread;
  int workerReturned;  // notices the worker had seen return by then
};

// Every listener writes into one shared log, so the order across listeners
// shows too.
struct Log {
  // Has no lock, so listeners must run on one thread while the test reads the log after them. The
  // counter below is atomic because the worker raises it while listeners on the UI thread read it.
  std::vector<Notice> notices;
  std::atomic<int> workerReturned{0};
};

class Recorder : public IUIDataCallback {
 public:
  Recorder(const char* name, Log* log) : m_name(name), m_log(log) {}
  void __stdcall OnBegin(OptCallbackType type, IOptCategory* c, IOptSubCategory* s, IOptSoftItem* si,
                         IOptItem* i) override {
    Record(true, type, c, s, si, i);
  }
  void __stdcall OnEnd(OptCallbackType type, IOptCategory* c, IOptSubCategory* s, IOptSoftItem* si,
                       IOptItem* i) override {
    Record(false, type, c, s, si, i);
  }
  std::function<void()> onCall;

 private:
  void Record(bool begin, OptCallbackType type, IOptCategory* c, IOptSubCategory* s, IOptSoftItem* si, IOptItem* i) {
    // The entry is written before the hook runs, so a listener whose hook throws still shows up in
    // the log.
    m_log->notices.push_back({m_name, begin, type, c, s, si, i, GetCurrentThreadId(), m_log->workerReturned.load()});
    if (onCall) onCall();
  }
  std::string m_name;
  Log* m_log;
};

// Stand-ins for model objects: only their addresses travel.
struct Model {
  // Four bytes give four different addresses, so swapped arguments would show in the comparisons.
  // The casts make no real objects; following one of these pointers would be invalid.
  char bytes[4];
  IOptCategory* category() { return reinterpret_cast<IOptCategory*>(&bytes[0]); }
  IOptSubCategory* subCategory() { return reinterpret_cast<IOptSubCategory*>(&bytes[1]); }
  IOptSoftItem* softItem() { return reinterpret_cast<IOptSoftItem*>(&bytes[2]); }
  IOptItem* item() { return reinterpret_cast<IOptItem*>(&bytes[3]); }
};

// The counts live in the test, not in the call, so they can still be read after the call has
// deleted itself.
class CountingCall final : public ISimpleBind {
 public:
  explicit CountingCall(int* invoked, int* deleted) : m_invoked(invoked), m_deleted(deleted) {}
  void Invoke() override { ++*m_invoked; }
  // Valid only for a call made with new. One on the stack must be run without this method being
  // reached.
  void Delete() override {
    ++*m_deleted;
    delete this;
  }

 private:
  int* m_invoked;
  int* m_deleted;
};

// One step of a script for PlayOnWorker; withObjects chooses between the four Model addresses and
// four nulls.
struct Sent {
  bool begin;
  OptCallbackType type;
  bool withObjects;
};

// Plays `notices` on a worker through the helper, counting each return.
void PlayOnWorker(CSwitchMainThreadHelper& helper, Log& log, Model& m, const std::vector<Sent>& notices) {
  Worker worker([&] {
    for (const Sent& n : notices) {
      IOptCategory* c = n.withObjects ? m.category() : nullptr;
      IOptSubCategory* s = n.withObjects ? m.subCategory() : nullptr;
      IOptSoftItem* si = n.withObjects ? m.softItem() : nullptr;
      IOptItem* i = n.withObjects ? m.item() : nullptr;
      if (n.begin) {
        helper.OnBegin(n.type, c, s, si, i);
      } else {
        helper.OnEnd(n.type, c, s, si, i);
      }
      // Raised after the call returns, so in send mode a listener hearing the notice at index k
      // reads k: 0 during the first, 1 during the second.
      ++log.workerReturned;
    }
  });
  // This pump delivers the sent notices. Once it has succeeded the worker is finished, and the
  // caller can read the log without racing it.
  ASSERT_TRUE(worker.PumpUntilDone());
}

TEST(Marshal, HiddenWindowIsAMessageOnlyWindowOfThisThread) {
  CSwitchMainThreadHelper helper;
  HWND hwnd = helper.GetWindowHandle();
  ASSERT_TRUE(IsWindow(hwnd));
  // Windows runs a window's procedure on the thread that created it, so this ownership is what
  // brings notices to the UI thread.
  EXPECT_EQ(GetWindowThreadProcessId(hwnd, nullptr), GetCurrentThreadId());
  EXPECT_TRUE(velox_test::IsMessageOnlyWindow(hwnd)) << "no broadcast may reach it";
  EXPECT_FALSE(IsWindowVisible(hwnd));
  // 0 is send mode, in which the worker waits for its listeners; tests that want posting set 1
  // themselves.
  EXPECT_EQ(helper.GetPostMode(), 0);
}

// A helper made without its window drops notices until the UI thread makes
// it; one whose window went stays closed.
TEST(Marshal, ADeferredWindowCarriesNoticesOnlyOnceMadeAndNotAfterItWent) {
  Log log;
  Recorder a("a", &log);
  CSwitchMainThreadHelper helper{CSwitchMainThreadHelper::DeferWindow{}};
  helper.RegisterTarget(OptCallbackOptimize, &a);
  EXPECT_EQ(helper.GetWindowHandle(), nullptr);
  // Pumps once more after the worker has ended, so a notice left in the queue would reach the log
  // before the caller checks it.
  const auto play = [&] {
    Worker worker([&] { helper.OnEnd(OptCallbackOptimize, nullptr, nullptr, nullptr, nullptr); });
    ASSERT_TRUE(worker.PumpUntilDone());
    PumpPending();
  };
  play();
  EXPECT_TRUE(log.notices.empty());
  ASSERT_EQ(helper.CreateHiddenWindow(), 1);
  const HWND hwnd = helper.GetWindowHandle();
  ASSERT_TRUE(IsWindow(hwnd));
  EXPECT_EQ(GetWindowThreadProcessId(hwnd, nullptr), GetCurrentThreadId());
  EXPECT_TRUE(velox_test::IsMessageOnlyWindow(hwnd));
  // A repeated call reports success and keeps the existing window, so callers need not track
  // whether it was made.
  EXPECT_EQ(helper.CreateHiddenWindow(), 1);
  EXPECT_EQ(helper.GetWindowHandle(), hwnd) << "one window for the helper's life";
  play();
  EXPECT_EQ(log.notices.size(), 1u);
  helper.DestroyHiddenWindow();
  EXPECT_EQ(helper.CreateHiddenWindow(), 0);
  EXPECT_FALSE(IsWindow(helper.GetWindowHandle()));
  // The listener is still registered, so the unchanged count comes from the missing window and not
  // from an empty listener list.
  play();
  EXPECT_EQ(log.notices.size(), 1u);
}

TEST(Marshal, SentNoticesReachEveryListenerOfTheirTypeInOrderWhileTheWorkerWaits) {
  Log log;
  Model m;
  Recorder a("a", &log), b("b", &log), scanOnly("scan", &log);
  CSwitchMainThreadHelper helper;
  ASSERT_EQ(helper.RegisterTarget(OptCallbackOptimize, &a), 1);
  ASSERT_EQ(helper.RegisterTarget(OptCallbackOptimize, &b), 1);
  ASSERT_EQ(helper.RegisterTarget(OptCallbackScan, &scanOnly), 1);

  // The fourth notice reaches nobody but still returns to the worker, which is why the last one is
  // heard with a count of 4 rather than 3.
  PlayOnWorker(helper, log, m,
               {{true, OptCallbackOptimize, true},
                {false, OptCallbackOptimize, true},
                {true, OptCallbackScan, false},
                {false, OptCallbackOptimizeCancelled, false},  // nobody listens
                {false, OptCallbackOptimize, false}});

  struct Want {
    const char* listener;
    bool begin;
    OptCallbackType type;
    bool withObjects;
    int workerReturned;
  };
  // Rows follow delivery, not sending: both listeners hear the first, second and fifth notices,
  // one hears the third and none the fourth, so five notices give 2 + 2 + 1 + 0 + 2 = 7 rows.
  // Within a notice, a comes before b because it registered first.
  const Want want[] = {
      {"a", true, OptCallbackOptimize, true, 0},   {"b", true, OptCallbackOptimize, true, 0},
      {"a", false, OptCallbackOptimize, true, 1},  {"b", false, OptCallbackOptimize, true, 1},
      {"scan", true, OptCallbackScan, false, 2},   {"a", false, OptCallbackOptimize, false, 4},
      {"b", false, OptCallbackOptimize, false, 4},
  };
  // Stops the test on a wrong count, since the loop below indexes the log by the table's size.
  ASSERT_EQ(log.notices.size(), ARRAYSIZE(want));
  for (size_t k = 0; k < ARRAYSIZE(want); ++k) {
    SCOPED_TRACE("notice " + std::to_string(k));
    const Notice& n = log.notices[k];
    EXPECT_EQ(n.listener, want[k].listener);
    EXPECT_EQ(n.begin, want[k].begin);
    EXPECT_EQ(n.type, want[k].type);
    EXPECT_EQ(n.category, want[k].withObjects ? m.category() : nullptr);
    EXPECT_EQ(n.subCategory, want[k].withObjects ? m.subCategory() : nullptr);
    EXPECT_EQ(n.softItem, want[k].withObjects ? m.softItem() : nullptr);
    EXPECT_EQ(n.item, want[k].withObjects ? m.item() : nullptr);
    EXPECT_EQ(n.thread, GetCurrentThreadId());
    // The worker was still inside the call that carried this notice.
    EXPECT_EQ(n.workerReturned, want[k].workerReturned);
  }
}

TEST(Marshal, NoticeOfATypeWithoutListenersReturnsWithoutCallingAnyone) {
  Log log;
  Model m;
  Recorder a("a", &log);
  CSwitchMainThreadHelper helper;
  helper.RegisterTarget(OptCallbackScan, &a);
  // None of these is the type the recorder registered for. Three types with a begin and an end
  // each make the six returns checked below, so an unheard notice must not leave the worker
  // hanging.
  for (OptCallbackType type : {OptCallbackOptimize, OptCallbackScanCancelled, OptCallbackUndoFinished}) {
    PlayOnWorker(helper, log, m, {{true, type, true}, {false, type, false}});
  }
  EXPECT_TRUE(log.notices.empty());
  EXPECT_EQ(log.workerReturned, 6);
}

TEST(Marshal, ListenerRegisteredTwiceHearsTwiceAndNullIsRefused) {
  Log log;
  Model m;
  Recorder a("a", &log);
  CSwitchMainThreadHelper helper;
  EXPECT_EQ(helper.RegisterTarget(OptCallbackUndoFinished, nullptr), 0);
  helper.RegisterTarget(OptCallbackUndoFinished, &a);
  helper.RegisterTarget(OptCallbackUndoFinished, &a);
  PlayOnWorker(helper, log, m, {{false, OptCallbackUndoFinished, false}});
  // One notice times two registrations: entries are not merged for the same listener.
  EXPECT_EQ(log.notices.size(), 2u);
}

TEST(Marshal, ListenerAddedDuringANoticeHearsFromTheNextOne) {
  Log log;
  Model m;
  Recorder first("first", &log), late("late", &log);
  CSwitchMainThreadHelper helper;
  helper.RegisterTarget(OptCallbackScan, &first);
  // Registers from inside a delivery, while the helper is walking its listeners. The hook then
  // clears itself so that the second notice does not add the late listener again.
  first.onCall = [&] {
    helper.RegisterTarget(OptCallbackScan, &late);
    first.onCall = nullptr;
  };
  PlayOnWorker(helper, log, m, {{true, OptCallbackScan, false}, {false, OptCallbackScan, false}});
  // The begin reaches the first listener alone and the end reaches both, 1 + 2 entries, with the
  // newcomer last.
  ASSERT_EQ(log.notices.size(), 3u);
  EXPECT_EQ(log.notices[0].listener, "first");
  EXPECT_EQ(log.notices[1].listener, "first");
  EXPECT_EQ(log.notices[2].listener, "late");
}

TEST(Marshal, ThrowingListenerDoesNotKeepTheNoticeFromTheOthers) {
  Log log;
  Model m;
  Recorder thrower("thrower", &log), other("other", &log);
  // The hook throws inside window message handling, so the exception has to be caught around each
  // listener for the next one to be called and the worker to be released.
  thrower.onCall = [] { throw std::runtime_error("listener failed"); };
  CSwitchMainThreadHelper helper;
  helper.RegisterTarget(OptCallbackOptimize, &thrower);
  helper.RegisterTarget(OptCallbackOptimize, &other);
  PlayOnWorker(helper, log, m, {{true, OptCallbackOptimize, true}, {false, OptCallbackOptimize, true}});
  // Two notices times two listeners. The thrower takes entries 0 and 2, having been logged before
  // it threw, and the other takes 1 and 3.
  ASSERT_EQ(log.notices.size(), 4u);
  EXPECT_EQ(log.notices[1].listener, "other");
  EXPECT_EQ(log.notices[3].listener, "other");
}

TEST(Marshal, PostModeReturnsAtOnceAndDeliversInOrderWhenThePumpRuns) {
  Log log;
  Model m;
  Recorder a("a", &log);
  CSwitchMainThreadHelper helper;
  // Set before the worker starts, so both of its kinds of notice are posted.
  helper.SetPostMode(1);
  helper.RegisterTarget(OptCallbackOptimize, &a);
  // The two end notices differ in their objects, so the checks on entries 1 and 2 would reveal a
  // swapped order or a lost argument.
  Worker worker([&] {
    helper.OnBegin(OptCallbackOptimize, m.category(), m.subCategory(), m.softItem(), m.item());
    helper.OnEnd(OptCallbackOptimize, m.category(), m.subCategory(), m.softItem(), m.item());
    helper.OnEnd(OptCallbackOptimize, nullptr, nullptr, nullptr, nullptr);
  });
  // Nothing is pumped yet: a posting worker must finish on its own.
  ASSERT_TRUE(worker.WaitWithoutPumping());
  EXPECT_TRUE(log.notices.empty());
  PumpPending();
  ASSERT_EQ(log.notices.size(), 3u);
  EXPECT_TRUE(log.notices[0].begin);
  EXPECT_FALSE(log.notices[1].begin);
  EXPECT_EQ(log.notices[1].item, m.item());
  EXPECT_EQ(log.notices[2].item, nullptr);
  // Posting changes when a listener runs, not where: it is still called on the window's thread.
  for (const Notice& n : log.notices) EXPECT_EQ(n.thread, GetCurrentThreadId());
}

// Any program on the desktop may hand the hidden window its private
// messages: a parameter the window did not give out runs nothing, not even
// the address of a live call object.
TEST(Marshal, PrivateMessagesFromAnotherProcessRunNothing) {
  Log log;
  Model m;
  Recorder a("a", &log);
  CSwitchMainThreadHelper helper;
  helper.RegisterTarget(OptCallbackOptimize, &a);
  HWND hwnd = helper.GetWindowHandle();
  int invoked = 0, deleted = 0;
  // A real object at a valid address: if the window took the parameter for a pointer, the counts
  // would rise instead of the process merely crashing.
  auto* live = new CountingCall(&invoked, &deleted);
  const WPARAM address = reinterpret_cast<WPARAM>(live);
  // Both private messages are tried sent and posted, with the live address and with values that
  // point to no call, so neither route may depend on how the message arrived.
  const velox_test::ForeignMessage cases[] = {
      {true, kMsgRunSentCall, address, 0},   {false, kMsgRunPostedCall, address, 0},
      {true, kMsgRunSentCall, 0x10, 0},      {false, kMsgRunPostedCall, 0x10, 0},
      {true, kMsgRunPostedCall, 0x10, 0x10}, {false, kMsgRunSentCall, 0xFFFFFFF0, 0x10},
  };
  for (const velox_test::ForeignMessage& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.send ? "send " : "post ") << c.message << " " << c.wParam);
    DWORD answer = 99;
    ASSERT_TRUE(velox_test::DeliverFromOtherProcess(hwnd, c, &answer));
    // A sent message must be answered 0, the same as for a ticket the window does not hold. For a
    // posted one the expected value is 1.
    EXPECT_EQ(answer, c.send ? 0u : 1u);
  }
  EXPECT_EQ(invoked, 0);
  EXPECT_EQ(deleted, 0);
  // The test still owns the object when the window has left it alone. The condition avoids a
  // second delete if the expectation above failed.
  if (!deleted) live->Delete();
  EXPECT_TRUE(log.notices.empty());
  // The helper's own notices still get through, in both modes.
  helper.OnBegin(OptCallbackOptimize, m.category(), m.subCategory(), m.softItem(), m.item());
  // The begin above is sent from the window's own thread and so runs without a pump. The end is
  // posted and waits for PumpPending.
  helper.SetPostMode(1);
  helper.OnEnd(OptCallbackOptimize, nullptr, nullptr, nullptr, nullptr);
  PumpPending();
  ASSERT_EQ(log.notices.size(), 2u);
  EXPECT_TRUE(log.notices[0].begin);
  EXPECT_EQ(log.notices[0].item, m.item());
  EXPECT_FALSE(log.notices[1].begin);
}

TEST(Marshal, WindowRunsHeldCallsOnceAndFreesOnlyPostedOnes) {
  CSwitchMainThreadHelper helper;
  // The window keeps sent and posted calls in separate holders. Hold stores a call and gives a
  // ticket, the message carries that ticket, and Take removes the call again.
  CUIThreadWindow& window = helper.GetWindow();
  HWND hwnd = helper.GetWindowHandle();
  int invoked = 0, deleted = 0;

  // Tickets the window does not hold run nothing and answer 0.
  EXPECT_EQ(SendMessageW(hwnd, kMsgRunSentCall, 0, 0), 0);
  EXPECT_EQ(SendMessageW(hwnd, kMsgRunPostedCall, 0, 0), 0);
  // A posted message has no answer to check, so this one shows that a ticket not given out is
  // passed over quietly when the pump runs.
  ASSERT_TRUE(PostMessageW(hwnd, kMsgRunPostedCall, 7, 0));
  PumpPending();

  // Sent calls stay with the sender, which waits for the result and can keep them on its stack.
  // Deleting this one would free stack memory, hence the check that deleted stays 0.
  CountingCall onStack(&invoked, &deleted);
  UINT_PTR sent = window.sentCalls.Hold(&onStack);
  ASSERT_NE(sent, 0u);
  EXPECT_EQ(SendMessageW(hwnd, kMsgRunSentCall, sent, 0), 1);
  EXPECT_EQ(invoked, 1);
  EXPECT_EQ(deleted, 0);
  // A ticket is good for one run; a sent ticket means nothing as a posted one.
  EXPECT_EQ(SendMessageW(hwnd, kMsgRunSentCall, sent, 0), 0);
  sent = window.sentCalls.Hold(&onStack);
  EXPECT_EQ(SendMessageW(hwnd, kMsgRunPostedCall, sent, 0), 0);
  // Getting the pointer back shows that the wrong kind of message did not use the ticket up. It
  // also empties the holder, so the window keeps no pointer to a local that dies before it.
  EXPECT_EQ(window.sentCalls.Take(sent), &onStack);
  EXPECT_EQ(invoked, 1);

  UINT_PTR posted = window.postedCalls.Hold(new CountingCall(&invoked, &deleted));
  ASSERT_TRUE(PostMessageW(hwnd, kMsgRunPostedCall, posted, 0));
  // Both messages carry one ticket. The first takes the call, runs it and frees it; the second
  // finds nothing, so invoked goes from 1 to 2 and deleted from 0 to 1.
  ASSERT_TRUE(PostMessageW(hwnd, kMsgRunPostedCall, posted, 0));
  PumpPending();
  EXPECT_EQ(invoked, 2);
  EXPECT_EQ(deleted, 1);
}

TEST(Marshal, NoticesAfterTheWindowIsGoneAreDroppedInBothModes) {
  for (int postMode : {0, 1}) {
    SCOPED_TRACE(postMode ? "post mode" : "send mode");
    Log log;
    Model m;
    Recorder a("a", &log);
    CSwitchMainThreadHelper helper;
    helper.SetPostMode(postMode);
    helper.RegisterTarget(OptCallbackOptimize, &a);
    helper.DestroyHiddenWindow();
    // The handle may be read after the window has gone, but it no longer names a window.
    EXPECT_FALSE(IsWindow(helper.GetWindowHandle()));
    Worker worker([&] {
      helper.OnBegin(OptCallbackOptimize, m.category(), m.subCategory(), m.softItem(), m.item());
      helper.OnEnd(OptCallbackOptimize, nullptr, nullptr, nullptr, nullptr);
    });
    // Without a window nothing waits for this thread.
    ASSERT_TRUE(worker.WaitWithoutPumping());
    PumpPending();
    EXPECT_TRUE(log.notices.empty());
    helper.DestroyHiddenWindow();  // a second time changes nothing
  }
}

TEST(Marshal, PostedCallsNotYetRunAreFreedWithoutRunningWhenTheWindowGoes) {
  // Declared outside the block because the calls write to these counts while the helper is being
  // destroyed at its end.
  int invoked = 0, deleted = 0;
  {
    CSwitchMainThreadHelper helper;
    HWND hwnd = helper.GetWindowHandle();
    for (int k = 0; k < 3; ++k) {
      // The message carries only a number, so the holder is what owns the call. With no pump in
      // this block, all three calls are still held when the helper goes, and freeing them falls to
      // it.
      UINT_PTR ticket = helper.GetWindow().postedCalls.Hold(new CountingCall(&invoked, &deleted));
      ASSERT_TRUE(PostMessageW(hwnd, kMsgRunPostedCall, ticket, 0));
    }
  }
  // Pumps after the helper has gone, so a leftover message that still ran a freed call would show
  // up here.
  PumpPending();
  EXPECT_EQ(invoked, 0);
  EXPECT_EQ(deleted, 3);
}

}  // namespace
