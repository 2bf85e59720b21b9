#include "platform/atlwin.h"

#include <stdio.h>

RECT CWindow::rcDefault = {CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};

namespace {

const wchar_t kObjectProp[] = L"VeloxOpt.WindowObject";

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
  CWindowImplRoot* self = static_cast<CWindowImplRoot*>(GetPropW(hWnd, kObjectProp));
  if (!self && t_creating) {
    self = t_creating;
    t_creating = nullptr;
    self->m_hWnd = hWnd;
    SetPropW(hWnd, kObjectProp, self);
  }
  if (!self) return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);

  LRESULT lResult = 0;
  BOOL handled = RouteToMessageMap(self, self->m_pCurrentMsg, hWnd, uMsg, wParam, lParam, lResult);
  if (!handled) lResult = ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
  if (uMsg == WM_NCDESTROY) {
    RemovePropW(hWnd, kObjectProp);
    self->m_hWnd = nullptr;
    try {
      self->OnFinalMessage(hWnd);
    } catch (...) {
      PLATFORM_CAUGHT_EXCEPTION();
    }
  }
  return lResult;
}
