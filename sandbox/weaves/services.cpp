// The main-thread club and the pop-up shadow edge.
#include <windows.h>

#include <map>
#include <vector>

#include "sandbox/weaves/services.h"

namespace weaves {

// --- Club ----------------------------------------------------------------------------

CClub& CClub::Get() {
  // The static pointer is set on the first call and shared by all later ones.
  static CClub* club = new CClub;  // never destroyed: callbacks may still be registered at unload
  return *club;
}

// The first caller's thread owns the window, and with it the timers; once the window exists, later
// calls return at once. If creation failed, window_ stays null and the next call tries again
// without registering the class twice.
void CClub::EnsureWindow() {
  if (window_) return;
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = g_weavesModule;
    wc.lpszClassName = L"WeavesMainThreadClub";
    RegisterClassExW(&wc);
    registered = true;
  }
  window_ =
      CreateWindowExW(0, L"WeavesMainThreadClub", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, g_weavesModule, nullptr);
  thread_ = GetCurrentThreadId();
}

// The timer id in wParam is the registration id, so it goes straight to Tick. While held_ is set
// the message is swallowed and nothing is called.
LRESULT CALLBACK CClub::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER) {
    try {
      CClub& club = Get();
      if (!club.held_) club.Tick(DWORD(wParam));
    } catch (...) {
    }
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

BOOL CClub::IsReady() { return window_ != nullptr; }

// Returns 0 on failure; ids count up from 1. Calls from a thread other than the window's are
// refused, because SetTimer needs a window of the calling thread.
DWORD CClub::Register(DWORD interval, DWORD_PTR v1, DWORD_PTR v2, DWORD_PTR v3, PFN_WeaveClubCallback callback) {
  try {
    if (!callback || !window_ || GetCurrentThreadId() != thread_) return 0;
    DWORD id = nextId_++;
    // An interval of 0 becomes 40 ms. The entry may be stored after the timer starts, since
    // WM_TIMER arrives only through this thread's message loop.
    if (!SetTimer(window_, id, interval ? interval : 40, nullptr)) return 0;
    registrations_[id] = {v1, v2, v3, callback};
    return id;
  } catch (...) {
    return 0;
  }
}

void CClub::Unregister(DWORD id) {
  try {
    // An unknown id does nothing. A WM_TIMER already queued survives KillTimer, but Tick then
    // finds no entry and ignores it.
    if (registrations_.erase(id) && window_) KillTimer(window_, id);
  } catch (...) {
  }
}

bool CClub::Tick(DWORD id) {
  auto it = registrations_.find(id);
  if (it == registrations_.end()) return false;
  // Works on a copy: the callback may unregister its own id, which would leave the iterator
  // dangling. A callback that throws still counts as called.
  Registration r = it->second;
  try {
    r.callback(id, GetTickCount(), r.v1, r.v2, r.v3);
  } catch (...) {
  }
  return true;
}

int CClub::TickAll() {
  // The ids are collected first because callbacks may change the map during the round. Tick is
  // called directly, so a hold does not stop this.
  std::vector<DWORD> ids;
  for (auto& kv : registrations_) ids.push_back(kv.first);
  int n = 0;
  // Registrations that an earlier callback removed are skipped; ones it added
  // wait for the next round.
  for (DWORD id : ids)
    if (Tick(id)) ++n;
  return n;
}

// --- Shadow edge ----------------------------------------------------------------------

namespace {

constexpr int kShadow = 8;

// A click-through layered pop-up that follows one target window. It depends on the target's
// messages being passed to FilterMessage, and lives until Release.
class CShadowEdge final : public IWeaveShadowEdge {
 public:
  // There is no reference count: one call destroys the shadow window and the object itself.
  void WEAVE_CALL Release() override {
    try {
      if (shadow_) DestroyWindow(shadow_);
    } catch (...) {
    }
    delete this;
  }

  // Refuses a second target while a shadow exists. The window starts at zero size; Follow, which
  // reads target_ and shadow_, gives it its place and picture.
  BOOL WEAVE_CALL Attach(HWND window, LONG, void*, LONG) override {
    try {
      if (!window || !IsWindow(window) || shadow_) return FALSE;
      static bool registered = false;
      if (!registered) {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = g_weavesModule;
        wc.lpszClassName = L"WeavesShadowEdge";
        RegisterClassExW(&wc);
        registered = true;
      }
      target_ = window;
      shadow_ =
          CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"WeavesShadowEdge",
                          L"", WS_POPUP, 0, 0, 0, 0, window, nullptr, g_weavesModule, nullptr);
      if (!shadow_) return FALSE;
      Follow();
      return TRUE;
    } catch (...) {
      return FALSE;
    }
  }

  BOOL WEAVE_CALL FilterMessage(HWND window, UINT message, WPARAM wParam, LPARAM, LRESULT* result, LONG) override {
    try {
      if (result) *result = 0;
      if (window != target_ || !shadow_) return FALSE;
      switch (message) {
        case WM_MOVE:
        case WM_SIZE:
        case WM_WINDOWPOSCHANGED:
          Follow();
          break;
        case WM_SHOWWINDOW:
          ShowWindow(shadow_, wParam ? SW_SHOWNOACTIVATE : SW_HIDE);
          break;
        case WM_DESTROY:
          DestroyWindow(shadow_);
          // Clearing the handle keeps Release from destroying it twice and makes later messages
          // return early.
          shadow_ = nullptr;
          break;
      }
    } catch (...) {
    }
    return FALSE;  // the window handles every message itself as well
  }

 private:
  // A soft dark edge around the window: alpha falls off over kShadow pixels.
  void Follow() {
    RECT r;
    GetWindowRect(target_, &r);
    // The margin is added on both sides: a 100 by 50 window gets a 116 by 66 bitmap.
    int w = r.right - r.left + 2 * kShadow, h = r.bottom - r.top + 2 * kShadow;
    if (w <= 0 || h <= 0) return;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    // The negative height makes the rows run top-down, so pixel (x, y) is at y * w + x.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bmp && bits) {
      auto* px = static_cast<DWORD*>(bits);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          // Steps outside the window, 0 within it. For w = 116, x = 0 gives 8, x = 7 gives 1, x =
          // 108 gives 1 and x = 115 gives 8.
          int dx = x < kShadow ? kShadow - x : x >= w - kShadow ? x - (w - kShadow - 1) : 0;
          int dy = y < kShadow ? kShadow - y : y >= h - kShadow ? y - (h - kShadow - 1) : 0;
          int d = dx > dy ? dx : dy;
          // Next to the window (d = 1) alpha is 60, at the outer rim (d = 8) it is 7; the area
          // behind the window stays clear.
          BYTE a = d == 0 ? 0 : BYTE(60 * (kShadow - d + 1) / kShadow);
          px[y * w + x] = DWORD(a) << 24;  // black, premultiplied
        }
      }
      HGDIOBJ old = SelectObject(mem, bmp);
      POINT at = {r.left - kShadow, r.top - kShadow}, zero = {0, 0};
      SIZE size = {w, h};
      BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
      // Moves, sizes and paints the shadow in one step.
      UpdateLayeredWindow(shadow_, screen, &at, &size, mem, &zero, 0, &blend, ULW_ALPHA);
      // The bitmap must leave the DC before DeleteObject can free it.
      SelectObject(mem, old);
      // Under the window it shadows.
      SetWindowPos(
          shadow_, target_, 0, 0, 0, 0,
          SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | (IsWindowVisible(target_) ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    }
    if (bmp) DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
  }

  HWND target_ = nullptr;
  HWND shadow_ = nullptr;
};

}  // namespace

IWeaveShadowEdge* CreateShadowEdge() {
  try {
    return new CShadowEdge;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace weaves
