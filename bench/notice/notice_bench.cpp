// Cost of one engine notice carried by CSwitchMainThreadHelper (worker to
// listener on the UI thread and back) against a bare cross-thread
// SendMessageW round trip to a plain window, both measured in this run. The
// main thread is the UI thread and pumps while a worker sends.
//
// Prints: notice_ns, sendmessage_ns (best per-call time over the rounds) and
// notice_ratio_vs_sendmessage.
#include <windows.h>

#include <process.h>
#include <stdio.h>
#include <stdlib.h>

#include "engine/mainthread.h"

namespace {

const UINT kBareMessage = WM_APP + 1;

class CountingListener final : public IUIDataCallback {
 public:
  void __stdcall OnBegin(OptCallbackType, IOptCategory*, IOptSubCategory*, IOptSoftItem*, IOptItem*) override {
    ++calls;
  }
  void __stdcall OnEnd(OptCallbackType, IOptCategory*, IOptSubCategory*, IOptSoftItem*, IOptItem*) override { ++calls; }
  long calls = 0;
};

LRESULT CALLBACK BareProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kBareMessage) return 1;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

struct Run {
  CSwitchMainThreadHelper* helper;  // NULL: the bare window
  HWND bare;
  int count;
  double seconds;
};

unsigned __stdcall Sender(void* param) {
  auto* run = static_cast<Run*>(param);
  LARGE_INTEGER freq, t0, t1;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&t0);
  if (run->helper) {
    for (int i = 0; i < run->count; ++i) run->helper->OnBegin(OptCallbackScan, nullptr, nullptr, nullptr, nullptr);
  } else {
    for (int i = 0; i < run->count; ++i) SendMessageW(run->bare, kBareMessage, 0, 0);
  }
  QueryPerformanceCounter(&t1);
  run->seconds = static_cast<double>(t1.QuadPart - t0.QuadPart) / static_cast<double>(freq.QuadPart);
  return 0;
}

// Runs one sender and pumps until it ends; the per-call time in ns.
double Measure(Run run) {
  HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Sender, &run, 0, nullptr));
  if (!thread) return -1;
  for (;;) {
    DWORD r = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) break;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  CloseHandle(thread);
  return run.seconds * 1e9 / run.count;
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? atoi(argv[1]) : 5000;
  int rounds = argc > 2 ? atoi(argv[2]) : 7;
  if (count <= 0 || rounds <= 0) return 2;

  WNDCLASSW wc = {};
  wc.lpfnWndProc = BareProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"NoticeBenchBare";
  RegisterClassW(&wc);
  HWND bare =
      CreateWindowExW(0, wc.lpszClassName, nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
  CSwitchMainThreadHelper helper;
  CountingListener listener;
  helper.RegisterTarget(OptCallbackScan, &listener);
  if (!bare || !helper.GetWindowHandle()) {
    fprintf(stderr, "could not create the windows\n");
    return 1;
  }

  // Warm both paths, then alternate so drift hits them alike.
  Measure(Run{&helper, nullptr, count / 10 + 1, 0});
  Measure(Run{nullptr, bare, count / 10 + 1, 0});
  double bestNotice = 1e300, bestBare = 1e300;
  for (int r = 0; r < rounds; ++r) {
    double n = Measure(Run{&helper, nullptr, count, 0});
    double b = Measure(Run{nullptr, bare, count, 0});
    if (n > 0 && n < bestNotice) bestNotice = n;
    if (b > 0 && b < bestBare) bestBare = b;
  }
  long expected = static_cast<long>(count) * rounds + count / 10 + 1;
  if (listener.calls != expected) {
    fprintf(stderr, "listener heard %ld notices, expected %ld\n", listener.calls, expected);
    return 1;
  }
  DestroyWindow(bare);
  printf("notice_ns %.0f\n", bestNotice);
  printf("sendmessage_ns %.0f\n", bestBare);
  printf("notice_ratio_vs_sendmessage %.3f\n", bestNotice / bestBare);
  return 0;
}
