#include "platform/atlwin.h"

#include <stdio.h>

#include <unordered_map>

RECT CWindow::rcDefault = {CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};

namespace {

// Each window's object by its handle. A window property, or the window's
// own data, is set through the window server (and a property read back
// through it too), a round trip each under Wine; the property remains for a
// window the table had no room for.
const wchar_t kObjectProp[] = L"VeloxOpt.WindowObject";

class WindowObjects {
 public:
  CWindowImplRoot* Find(HWND hWnd) {
    AcquireSRWLockShared(&m_lock);
    auto it = m_objects.find(hWnd);
    CWindowImplRoot* found = it == m_objects.end() ? nullptr : it->second;
    ReleaseSRWLockShared(&m_lock);
    return found;
  }
  bool Bind(HWND hWnd, CWindowImplRoot* object) {
    AcquireSRWLockExclusive(&m_lock);
    bool bound = true;
    try {
      m_objects[hWnd] = object;
    } catch (...) {
      bound = false;
    }
    ReleaseSRWLockExclusive(&m_lock);
    return bound;
  }
  // False when the window was not in the table.
  bool Drop(HWND hWnd) {
    AcquireSRWLockExclusive(&m_lock);
    const bool dropped = m_objects.erase(hWnd) != 0;
    ReleaseSRWLockExclusive(&m_lock);
    return dropped;
  }

 private:
  SRWLOCK m_lock = SRWLOCK_INIT;
  std::unordered_map<HWND, CWindowImplRoot*> m_objects;
};

// Never freed: a window may still take a message while the module goes.
WindowObjects& Objects() {
  static WindowObjects* objects = new WindowObjects;
  return *objects;
}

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
  CWindowImplRoot* self = Objects().Find(hWnd);
  if (!self && t_creating) {
    self = t_creating;
    t_creating = nullptr;
    self->m_hWnd = hWnd;
    if (!Objects().Bind(hWnd, self)) SetPropW(hWnd, kObjectProp, self);
  } else if (!self) {
    self = static_cast<CWindowImplRoot*>(GetPropW(hWnd, kObjectProp));
  }
  if (!self) return ::DefWindowProcW(hWnd, uMsg, wParam, lParam);

  LRESULT lResult = 0;
  BOOL handled = RouteToMessageMap(self, self->m_pCurrentMsg, hWnd, uMsg, wParam, lParam, lResult);
  if (!handled) lResult = ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
  if (uMsg == WM_NCDESTROY) {
    // No message follows this one.
    if (!Objects().Drop(hWnd)) RemovePropW(hWnd, kObjectProp);
    self->m_hWnd = nullptr;
    try {
      self->OnFinalMessage(hWnd);
    } catch (...) {
      PLATFORM_CAUGHT_EXCEPTION();
    }
  }
  return lResult;
}
