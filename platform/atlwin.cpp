#include "platform/atlwin.h"

#include <stdio.h>

RECT CWindow::rcDefault = {CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};

namespace {

// A window's object sits in its class's extra bytes: a window property is
// a round trip to the window server on every message under Wine. The
// property stays for a class another copy of the module registered
// without them.
const wchar_t kObjectProp[] = L"VeloxOpt.WindowObject";
const int kObjectSlot = 0;

// The object whose window is being created on this thread; its first
// message binds the two.
thread_local CWindowImplRoot* t_creating = nullptr;

HINSTANCE ThisModule() {
  HMODULE h = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &h);
  return h;
}

}  // namespace

HWND CWindowImplRoot::CreateImpl(CWndClassInfo& info, HWND hWndParent, const RECT& rc, LPCWSTR name, DWORD style,
                                 DWORD exStyle, HMENU idOrMenu, LPVOID param) {
  if (m_hWnd) return nullptr;
  if (!info.atom) {
    const wchar_t* className = info.name;
    if (!className) {
      swprintf(info.generated, 40, L"VeloxWnd:%p", static_cast<void*>(&info));
      className = info.generated;
    }
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = info.style;
    wc.lpfnWndProc = WindowProc;
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = ThisModule();
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = info.background;
    wc.lpszClassName = className;
    ATOM atom = RegisterClassExW(&wc);
    if (!atom && GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
      WNDCLASSEXW existing = {};
      existing.cbSize = sizeof(existing);
      atom = static_cast<ATOM>(GetClassInfoExW(wc.hInstance, className, &existing));
    }
    if (!atom) return nullptr;
    info.atom = atom;
  }
  int x = rc.left, y = rc.top, w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (rc.left == CW_USEDEFAULT) {
    x = y = w = h = CW_USEDEFAULT;
    if (style & WS_CHILD) x = y = w = h = 0;
  }
  CWindowImplRoot* previous = t_creating;
  t_creating = this;
  HWND hWnd = CreateWindowExW(exStyle, MAKEINTATOM(info.atom), name, style, x, y, w, h, hWndParent, idOrMenu,
                              ThisModule(), param);
  t_creating = previous;
  if (!hWnd) m_hWnd = nullptr;
  return hWnd;
}

LRESULT CALLBACK CWindowImplRoot::WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  CWindowImplRoot* self = reinterpret_cast<CWindowImplRoot*>(GetWindowLongPtrW(hWnd, kObjectSlot));
  if (!self && t_creating) {
    self = t_creating;
    t_creating = nullptr;
    self->m_hWnd = hWnd;
    if (GetClassLongPtrW(hWnd, GCL_CBWNDEXTRA) >= static_cast<LONG_PTR>(sizeof(LONG_PTR)))
      SetWindowLongPtrW(hWnd, kObjectSlot, reinterpret_cast<LONG_PTR>(self));
    else
      SetPropW(hWnd, kObjectProp, self);
  } else if (!self) {
    self = static_cast<CWindowImplRoot*>(GetPropW(hWnd, kObjectProp));
  }
  if (!self) return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);

  LRESULT lResult = 0;
  BOOL handled = RouteToMessageMap(self, self->m_pCurrentMsg, hWnd, uMsg, wParam, lParam, lResult);
  if (!handled) lResult = ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
  if (uMsg == WM_NCDESTROY) {
    // The slot goes with the window; no message follows this one.
    if (!GetWindowLongPtrW(hWnd, kObjectSlot)) RemovePropW(hWnd, kObjectProp);
    self->m_hWnd = nullptr;
    try {
      self->OnFinalMessage(hWnd);
    } catch (...) {
      PLATFORM_CAUGHT_EXCEPTION();
    }
  }
  return lResult;
}
