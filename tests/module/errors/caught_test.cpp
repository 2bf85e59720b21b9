// An exception that one of the platform layer's boundaries stops leaves the
// record VN_CAUGHT_ERROR() leaves, once the module's reporter is installed,
// on the thread where it was stopped.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "module/errors/VNTL.h"
#include "platform/atlwin.h"
#include "platform/caught.h"
#include "platform/dialog.h"
#include "platform/msgpayload.h"
#include "platform/worker.h"

// How many of the next allocations through operator new fail (-1: all, 0:
// none): the way the payload table's containers throw.
std::atomic<int> g_failAllocations{0};

// Not inlined: the compiler would pair the free below with the call to
// operator new and take them for a mismatch.
[[gnu::noinline]] void* operator new(std::size_t size) {
  int left = g_failAllocations.load();
  while (left != 0 && !g_failAllocations.compare_exchange_weak(left, left > 0 ? left - 1 : left)) {
  }
  if (left != 0) throw std::bad_alloc();
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using std::wstring;

struct FailingAllocations {
  explicit FailingAllocations(int count = -1) { g_failAllocations = count; }
  ~FailingAllocations() { g_failAllocations = 0; }
};

class CThrowingWnd : public CWindowImpl<CThrowingWnd, CWindow, CWinTraits<WS_POPUP, 0>> {
 public:
  DECLARE_WND_CLASS(L"VeloxCaughtTestWnd")
  BEGIN_MSG_MAP(CThrowingWnd)
    MESSAGE_HANDLER(WM_USER + 1, OnThrow)
  END_MSG_MAP()

  LRESULT OnThrow(UINT, WPARAM, LPARAM, BOOL&) { throw std::runtime_error("handler failed"); }
  void OnFinalMessage(HWND) override {
    if (throwAtEnd) throw std::runtime_error("final message failed");
  }
  bool throwAtEnd = false;
};

class CThrowingDialog : public CDialogImpl<CThrowingDialog> {
 public:
  BEGIN_MSG_MAP(CThrowingDialog)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInit)
  END_MSG_MAP()

  LRESULT OnInit(UINT, WPARAM, LPARAM, BOOL&) {
    EndDialog(IDOK);
    return TRUE;
  }
  void OnFinalMessage(HWND) override { throw std::runtime_error("final message failed"); }
};

void ThrowingBody(CWorkerState*) { throw std::runtime_error("body failed"); }

// A copy of thread `id`'s record, found in the shared list (a thread that
// has ended keeps its object until another thread makes its first record).
bool RecordOfThread(DWORD id, ErrorRecord& out) {
  SharedErrorContext* ctx = ErrorContextOfModule();
  if (!ctx) return false;
  bool found = false;
  WaitForSingleObject(ctx->mutex, INFINITE);
  const ThreadErrorObject* head = &ctx->list.head;
  for (const ThreadErrorObject* n = head->next; n != head; n = n->next) {
    if (n->threadId != id) continue;
    out = n->record;
    found = true;
    break;
  }
  ReleaseMutex(ctx->mutex);
  return found;
}

// Each boundary throws on the calling thread, or on a thread it answers.
struct Boundary {
  const char* name;
  const wchar_t* file;
  const char* function;
  DWORD (*run)();  // the thread whose record tells
};

DWORD HandlerThrows() {
  CThrowingWnd wnd;
  RECT rc = {0, 0, 10, 10};
  EXPECT_NE(wnd.Create(nullptr, rc), nullptr);
  EXPECT_EQ(wnd.SendMessage(WM_USER + 1), 0);
  wnd.DestroyWindow();
  return GetCurrentThreadId();
}

DWORD WindowsFinalMessageThrows() {
  CThrowingWnd wnd;
  RECT rc = {0, 0, 10, 10};
  EXPECT_NE(wnd.Create(nullptr, rc), nullptr);
  wnd.throwAtEnd = true;
  EXPECT_TRUE(wnd.DestroyWindow());
  EXPECT_EQ(wnd.m_hWnd, nullptr);
  return GetCurrentThreadId();
}

DWORD DialogsFinalMessageThrows() {
  InMemoryDialogTemplate tmpl(WS_POPUP, 0, 0, 0, 40, 20, L"");
  CThrowingDialog dialog;
  EXPECT_EQ(dialog.DoModal(nullptr, tmpl.Get()), IDOK);
  return GetCurrentThreadId();
}

DWORD PayloadCannotBeHeld() {
  CMessagePayloads<int> payloads;
  int payload = 1;
  UINT_PTR ticket = 1;
  {
    FailingAllocations failing;
    ticket = payloads.Hold(&payload);
  }
  EXPECT_EQ(ticket, 0u);
  EXPECT_EQ(payloads.Take(1), nullptr);
  return GetCurrentThreadId();
}

// The list of every payload cannot be reserved (the one allocation that
// fails), or cannot grow either.
DWORD PayloadListCannotBeReserved() {
  CMessagePayloads<int> payloads;
  int payload = 1;
  EXPECT_NE(payloads.Hold(&payload), 0u);
  std::vector<int*> taken;
  {
    FailingAllocations failing(1);
    taken = payloads.TakeAll();
  }
  EXPECT_EQ(taken, std::vector<int*>{&payload}) << "grown one by one";
  return GetCurrentThreadId();
}

DWORD PayloadListCannotGrow() {
  CMessagePayloads<int> payloads;
  int payload = 1;
  EXPECT_NE(payloads.Hold(&payload), 0u);
  FailingAllocations failing;
  payloads.TakeAll();
  return GetCurrentThreadId();
}

DWORD WorkersBodyThrows() {
  CWorkerState* state = new CWorkerState;
  CWorker worker;
  DWORD id = 0;
  if (worker.Start(state, &ThrowingBody, CWorker::kPlain)) {
    id = GetThreadId(worker.Thread());
    EXPECT_TRUE(worker.Wait(30000));
  }
  state->Release();
  EXPECT_NE(id, 0u) << "no worker thread";
  return id;
}

const Boundary kBoundaries[] = {
    {"a window's handler", L"atlwin.h", "RouteToMessageMap", &HandlerThrows},
    {"a window's final message", L"atlwin.cpp", "WindowProc", &WindowsFinalMessageThrows},
    {"a dialog's final message", L"dialog.h", "DialogProc", &DialogsFinalMessageThrows},
    {"holding a payload", L"msgpayload.h", "Hold", &PayloadCannotBeHeld},
    {"reserving every payload's place", L"msgpayload.h", "TakeAll", &PayloadListCannotBeReserved},
    {"growing the list of payloads", L"msgpayload.h", "TakeAll", &PayloadListCannotGrow},
    {"a worker's body", L"worker.cpp", "WorkerProc", &WorkersBodyThrows},
};

TEST(CaughtException, EachPlatformBoundaryLeavesTheRecordOfItsThread) {
  auto reporter = OverrideHook(CaughtExceptionHook(), &RecordCaughtException);
  std::vector<DWORD> lines;  // one catch each, so one line each
  for (const Boundary& b : kBoundaries) {
    VN_APP_ERROR(1, L"before");
    const DWORD thread = b.run();
    ErrorRecord rec;
    ASSERT_TRUE(RecordOfThread(thread, rec)) << b.name << ": no record";
    EXPECT_EQ(rec.category, static_cast<DWORD>(kErrApp)) << b.name;
    EXPECT_EQ(rec.code, kCaughtExceptionCode) << b.name;
    EXPECT_EQ(wstring(rec.sourceName), b.file) << b.name;
    EXPECT_GT(rec.line, 0u) << b.name;
    const wstring function(b.function, b.function + strlen(b.function));
    EXPECT_EQ(wstring(rec.message), L"an exception stopped in " + function) << b.name;
    for (DWORD seen : lines) EXPECT_NE(rec.line, seen) << b.name << ": the line of another boundary";
    lines.push_back(rec.line);
  }
}

// A window whose object the handle table has no room for still reaches it,
// through a window property, until its last message.
class CCountingWnd : public CWindowImpl<CCountingWnd, CWindow, CWinTraits<WS_POPUP, 0>> {
 public:
  DECLARE_WND_CLASS(L"VeloxCaughtCountingWnd")
  BEGIN_MSG_MAP(CCountingWnd)
    MESSAGE_HANDLER(WM_USER + 2, OnDouble)
  END_MSG_MAP()
  LRESULT OnDouble(UINT, WPARAM w, LPARAM, BOOL&) { return static_cast<LRESULT>(w) * 2; }
  void OnFinalMessage(HWND) override { ++finalMessages; }
  int finalMessages = 0;
};

TEST(CaughtException, AWindowTheHandleTableHasNoRoomForStillReachesItsObject) {
  CCountingWnd spare, wnd;
  RECT rc = {0, 0, 10, 10};
  // The class is registered before the failing allocation.
  ASSERT_NE(spare.Create(nullptr, rc), nullptr);
  spare.DestroyWindow();
  {
    FailingAllocations failing(1);
    ASSERT_NE(wnd.Create(nullptr, rc), nullptr);
  }
  EXPECT_EQ(wnd.SendMessage(WM_USER + 2, 21), 42);
  HWND h = wnd.m_hWnd;
  EXPECT_NE(GetPropW(h, L"VeloxOpt.WindowObject"), nullptr);
  EXPECT_TRUE(wnd.DestroyWindow());
  EXPECT_EQ(wnd.finalMessages, 1);
  EXPECT_EQ(wnd.m_hWnd, nullptr);
}

TEST(CaughtException, WithoutAReporterTheBoundaryStillStopsIt) {
  auto none = OverrideHook(CaughtExceptionHook(), nullptr);
  VN_APP_ERROR(1, L"before");
  HandlerThrows();
  ErrorRecord rec;
  ASSERT_TRUE(RecordOfThread(GetCurrentThreadId(), rec));
  EXPECT_EQ(rec.code, 1u);
  EXPECT_EQ(wstring(rec.message), L"before");
}

}  // namespace
