/*
 * Runs a scripted walk through a window's UI on a second thread while the frame's thread goes on
 * handling messages. StartRoad starts that thread, which builds a Road and calls the entry's
 * function with it. The walk sends real mouse input, and whatever has to run on the UI thread
 * travels to the frame as a private message, so the frame's window procedure must pass its
 * messages to HandleRoadMessage. At the end the thread stores the outcome in g_result and posts
 * kRoadEnded, which destroys the frame.
 */
#include "tools/roads/road.h"

#include <gdiplus.h>
#include <stdarg.h>
#include <stdio.h>

namespace velox_demo {
namespace {

// Messages the road thread sends the frame; their payload lives on the
// sender's stack, which waits for the answer.
const UINT kRoadRun = WM_APP + 0x310;     // lParam: std::function<void()>*
const UINT kRoadQueued = WM_APP + 0x311;  // answers whether input or paint is queued
const UINT kRoadShot = WM_APP + 0x312;    // wParam: HWND (or NULL: the frame), lParam: path
// Posted rather than sent, so the road thread can finish without waiting for the frame to be
// destroyed.
const UINT kRoadEnded = WM_APP + 0x313;

const DWORD kPollMs = 15;

// Allocated by StartRoad and deleted by RoadThread. The folder is copied, but the entry is only
// pointed to and must outlive the thread.
struct RoadStart {
  const RoadEntry* road;
  HWND frame;
  wchar_t out[MAX_PATH];
};

LONG g_result = 0;

// GDI+ must already be started. The list is fetched into a raw block of the reported byte size,
// because the strings its entries point to lie in that block too.
bool PngEncoder(CLSID* clsid) {
  UINT count = 0, size = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return false;
  auto* codecs = static_cast<Gdiplus::ImageCodecInfo*>(HeapAlloc(GetProcessHeap(), 0, size));
  if (!codecs) return false;
  bool found = false;
  if (Gdiplus::GetImageEncoders(count, size, codecs) == Gdiplus::Ok) {
    for (UINT i = 0; i < count && !found; ++i) {
      if (lstrcmpW(codecs[i].MimeType, L"image/png") == 0) {
        *clsid = codecs[i].Clsid;
        found = true;
      }
    }
  }
  HeapFree(GetProcessHeap(), 0, codecs);
  return found;
}

struct FindArgs {
  const wchar_t* className;
  const wchar_t* title;
  DWORD process;
  HWND found;
};

// Class and title must match exactly; a null title or a zero process skips that test. Returning
// FALSE ends the enumeration, so the first match wins.
BOOL CALLBACK MatchWindow(HWND hwnd, LPARAM lParam) {
  auto* args = reinterpret_cast<FindArgs*>(lParam);
  if (args->process) {
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner != args->process) return TRUE;
  }
  wchar_t text[256] = {};
  GetClassNameW(hwnd, text, ARRAYSIZE(text));
  if (lstrcmpW(text, args->className) != 0) return TRUE;
  if (args->title) {
    text[0] = 0;
    GetWindowTextW(hwnd, text, ARRAYSIZE(text));
    if (lstrcmpW(text, args->title) != 0) return TRUE;
  }
  args->found = hwnd;
  return FALSE;
}

DWORD WINAPI RoadThread(void* param) {
  auto* start = static_cast<RoadStart*>(param);
  bool passed = false;
  {
    Road road(start->frame, start->out);
    road.Say(L"road %ls: %ls\n", start->road->name, start->road->summary);
    // The run comes first so that its checks are counted before Failed is asked: one failed check
    // fails the road even if the function returns true.
    passed = start->road->run(road) && !road.Failed();
    road.Say(L"road %ls %ls\n", start->road->name, passed ? L"passed" : L"FAILED");
  }
  // Stored before the post, since the program may read the result as soon as the frame is gone.
  InterlockedExchange(&g_result, passed ? 0 : 1);
  PostMessageW(start->frame, kRoadEnded, 0, 0);
  delete start;
  return 0;
}

}  // namespace

Road::Road(HWND frame, const wchar_t* outFolder) : frame_(frame) { lstrcpynW(out_, outFolder, MAX_PATH); }

HWND Road::Child(const wchar_t* className, const wchar_t* title) const {
  FindArgs args = {className, title, 0, nullptr};
  OnUi([&] { EnumChildWindows(frame_, MatchWindow, reinterpret_cast<LPARAM>(&args)); });
  return args.found;
}

// Limited to this process, because a common class such as the dialog's #32770 also occurs in other
// programs. Hidden windows match too.
HWND Road::TopLevel(const wchar_t* className, const wchar_t* title) const {
  FindArgs args = {className, title, GetCurrentProcessId(), nullptr};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&args));
  return args.found;
}

// Blocks until the frame has run the work, which is why callers can capture their locals by
// reference.
void Road::OnUi(const std::function<void()>& work) const {
  SendMessageW(frame_, kRoadRun, 0, reinterpret_cast<LPARAM>(&work));
}

// The test runs on the UI thread, and at least once even with a zero timeout. The unsigned tick
// difference survives a wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
bool Road::WaitFor(const std::function<bool()>& test, DWORD timeoutMs) const {
  const DWORD begin = GetTickCount();
  for (;;) {
    bool ok = false;
    OnUi([&] { ok = test(); });
    if (ok) return true;
    if (GetTickCount() - begin >= timeoutMs) return false;
    Sleep(kPollMs);
  }
}

bool Road::Settle(DWORD timeoutMs) const {
  const DWORD begin = GetTickCount();
  // Input reaches the UI thread's queue through the server a moment after it
  // was sent: look only once it had the chance.
  Sleep(kPollMs);
  for (;;) {
    DWORD_PTR queued = 1;
    if (!SendMessageTimeoutW(frame_, kRoadQueued, 0, 0, SMTO_NORMAL, timeoutMs, &queued)) return false;
    if (!queued) return true;
    if (GetTickCount() - begin >= timeoutMs) return false;
    Sleep(kPollMs);
  }
}

void Road::SendMouse(DWORD flags, LONG x, LONG y) const {
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  in.mi.dx = x;
  in.mi.dy = y;
  SendInput(1, &in, sizeof(in));
  Settle();
}

void Road::MoveTo(HWND window, POINT client) const {
  OnUi([&] {
    ClientToScreen(window, &client);
    SetForegroundWindow(GetAncestor(window, GA_ROOT));
  });
  const LONG w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  // Absolute input spans the primary screen in 65536 steps, and rounding up makes the point map
  // back to the same pixel. At width 1920, x 100 gives 3414, which maps back to 100; rounded down,
  // 3413 would land on 99.
  SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, ((client.x << 16) + w - 1) / w, ((client.y << 16) + h - 1) / h);
}

void Road::Click(HWND window, POINT client, bool right) const {
  MoveTo(window, client);
  SendMouse(right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN);
  SendMouse(right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP);
}

void Road::DoubleClick(HWND window, POINT client) const {
  MoveTo(window, client);
  for (int i = 0; i < 2; ++i) {
    SendMouse(MOUSEEVENTF_LEFTDOWN);
    SendMouse(MOUSEEVENTF_LEFTUP);
  }
}

void Road::Drag(HWND window, POINT from, POINT to, int steps) const {
  if (steps < 1) steps = 1;
  MoveTo(window, from);
  SendMouse(MOUSEEVENTF_LEFTDOWN);
  for (int i = 1; i <= steps; ++i) {
    // Multiplying before dividing puts the last step exactly on the target: x from 10 to 50 in 4
    // steps gives 20, 30, 40, 50.
    POINT at = {from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps};
    MoveTo(window, at);
  }
  SendMouse(MOUSEEVENTF_LEFTUP);
}

bool Road::Shot(const wchar_t* name) const { return ShotOf(nullptr, name); }

bool Road::ShotOf(HWND window, const wchar_t* name) const {
  Settle();
  wchar_t path[MAX_PATH];
  _snwprintf(path, MAX_PATH - 1, L"%ls\\%ls.png", out_, name);
  // _snwprintf leaves a truncated path without a terminator.
  path[MAX_PATH - 1] = 0;
  DWORD_PTR saved = 0;
  SendMessageTimeoutW(frame_, kRoadShot, reinterpret_cast<WPARAM>(window), reinterpret_cast<LPARAM>(path), SMTO_NORMAL,
                      10000, &saved);
  Say(saved ? L"  shot %ls\n" : L"  shot %ls could not be saved\n", path);
  return saved != 0;
}

// A failure is counted but does not stop the road; the caller decides that from the returned
// value.
bool Road::Check(bool ok, const wchar_t* what) {
  Say(L"  %ls %ls\n", ok ? L"ok  " : L"FAIL", what);
  if (!ok) ++failures_;
  return ok;
}

void Road::Say(const wchar_t* format, ...) const {
  va_list args;
  va_start(args, format);
  SayV(stdout, format, args);
  va_end(args);
}

void SayV(FILE* to, const wchar_t* format, va_list args) {
  wchar_t text[2048];
  int n = _vsnwprintf(text, ARRAYSIZE(text) - 1, format, args);
  text[ARRAYSIZE(text) - 1] = 0;
  // A negative count means the text was cut, so its length is taken from the terminated buffer.
  if (n < 0) n = lstrlenW(text);
  // Three bytes per UTF-16 unit are enough for UTF-8, as a surrogate pair needs four for its two
  // units.
  char bytes[ARRAYSIZE(text) * 3];
  int length = WideCharToMultiByte(CP_UTF8, 0, text, n, bytes, sizeof(bytes), nullptr, nullptr);
  if (length > 0) fwrite(bytes, 1, static_cast<size_t>(length), to);
  fflush(to);
}

bool SaveScreenPng(const RECT& area, const wchar_t* path) {
  const int w = area.right - area.left, h = area.bottom - area.top;
  if (w <= 0 || h <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(mem, bitmap);
  BitBlt(mem, 0, 0, w, h, screen, area.left, area.top, SRCCOPY);
  // GDI+ must not be given a bitmap that is still selected into a device context.
  SelectObject(mem, old);
  bool ok = false;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok) {
    CLSID png;
    // The image lives only inside this block, so it is destroyed before GDI+ shuts down.
    if (PngEncoder(&png)) {
      Gdiplus::Bitmap image(bitmap, nullptr);
      ok = image.Save(path, &png, nullptr) == Gdiplus::Ok;
    }
    Gdiplus::GdiplusShutdown(token);
  }
  DeleteObject(bitmap);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return ok;
}

bool HandleRoadMessage(HWND frame, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (msg) {
    case kRoadRun:
      (*reinterpret_cast<const std::function<void()>*>(lParam))();
      *result = 0;
      return true;
    // The high word tells what is in the queue now; the low word would tell only what was added
    // since the last query.
    case kRoadQueued:
      *result = (HIWORD(GetQueueStatus(QS_INPUT | QS_POSTMESSAGE | QS_PAINT | QS_SENDMESSAGE)) != 0) ? 1 : 0;
      return true;
    case kRoadShot: {
      HWND window = wParam ? reinterpret_cast<HWND>(wParam) : frame;
      // The picture is copied from the screen, so pending painting has to be finished first.
      RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      RECT area = {};
      GetWindowRect(window, &area);
      *result = SaveScreenPng(area, reinterpret_cast<const wchar_t*>(lParam)) ? 1 : 0;
      return true;
    }
    case kRoadEnded:
      // Only the thread that created a window can destroy it, hence the message from the road
      // thread.
      DestroyWindow(frame);
      *result = 0;
      return true;
    default:
      return false;
  }
}

bool StartRoad(const RoadEntry& road, HWND frame, const wchar_t* outFolder) {
  auto* start = new RoadStart{&road, frame, {}};
  lstrcpynW(start->out, outFolder, MAX_PATH);
  CreateDirectoryW(outFolder, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, RoadThread, start, 0, nullptr);
  if (!thread) {
    delete start;
    return false;
  }
  // Closing the handle does not end the thread, which now owns the start data.
  CloseHandle(thread);
  return true;
}

// Also 0 while the road still runs, so the value counts only once the road has ended.
int RoadResult() { return static_cast<int>(InterlockedCompareExchange(&g_result, 0, 0)); }

}  // namespace velox_demo
