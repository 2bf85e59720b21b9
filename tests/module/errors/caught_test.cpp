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

#include "module/errors/VNTL.h"
#include "platform/atlwin.h"
#include "platform/caught.h"
#include "platform/dialog.h"
#include "platform/msgpayload.h"
#include "platform/worker.h"

// While set, every allocation through operator new fails: the way the
// payload table's containers throw.
std::atomic<bool> g_failAllocations{false};

void* operator new(std::size_t size) {
  if (g_failAllocations.load()) throw std::bad_alloc();
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using std::wstring;

struct FailingAllocations {
  FailingAllocations() { g_failAllocations = true; }
  ~FailingAllocations() { g_failAllocations = false; }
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

DWORD HeldPayloadsCannotBeListed() {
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
    {"taking every payload", L"msgpayload.h", "TakeAll", &HeldPayloadsCannotBeListed},
    {"a worker's body", L"worker.cpp", "WorkerProc", &WorkersBodyThrows},
};

TEST(CaughtException, EachPlatformBoundaryLeavesTheRecordOfItsThread) {
  auto reporter = OverrideHook(CaughtExceptionHook(), &RecordCaughtException);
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
  }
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
