// Dialogs with message maps: CDialogImpl over a dialog template built in
// memory, so no dialog resource has to ship with the module.
#pragma once

#include <windows.h>

#include <vector>

#include "platform/atlwin.h"

// A DLGTEMPLATE without controls or menu, of the default dialog class.
// The words are DWORD-aligned as the dialog manager requires (the vector's
// storage comes from operator new).
class InMemoryDialogTemplate {
 public:
  // Size in dialog units. With a face name the template carries DS_SETFONT.
  InMemoryDialogTemplate(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, const wchar_t* title,
                         WORD pointSize = 0, const wchar_t* face = nullptr) {
    if (face && *face)
      style |= DS_SETFONT;
    else
      style &= ~DWORD(DS_SETFONT);
    PutDword(style);
    PutDword(exStyle);
    m_words.push_back(0);  // no controls
    m_words.push_back(WORD(x));
    m_words.push_back(WORD(y));
    m_words.push_back(WORD(cx));
    m_words.push_back(WORD(cy));
    m_words.push_back(0);  // no menu
    m_words.push_back(0);  // the default dialog class
    PutText(title);
    if (style & DS_SETFONT) {
      m_words.push_back(pointSize);
      PutText(face);
    }
  }
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(m_words.data()); }

 private:
  void PutDword(DWORD v) {
    m_words.push_back(LOWORD(v));
    m_words.push_back(HIWORD(v));
  }
  void PutText(const wchar_t* text) {
    for (const wchar_t* c = text; c && *c; ++c) m_words.push_back(WORD(*c));
    m_words.push_back(0);
  }
  std::vector<WORD> m_words;
};

// Centres `window` over `over` (its owner when NULL, else the work area),
// kept inside the work area of the monitor it lands on.
inline BOOL CenterWindowOver(HWND window, HWND over = nullptr) {
  if (!::IsWindow(window)) return FALSE;
  if (!over) over = ::GetWindow(window, GW_OWNER);
  RECT self, area;
  ::GetWindowRect(window, &self);
  HMONITOR monitor = ::MonitorFromWindow(over ? over : window, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info = {};
  info.cbSize = sizeof(info);
  if (!::GetMonitorInfoW(monitor, &info)) ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &info.rcWork, 0);
  RECT base = info.rcWork;
  if (over && ::IsWindowVisible(over) && !::IsIconic(over)) ::GetWindowRect(over, &base);
  area = info.rcWork;
  int w = self.right - self.left, h = self.bottom - self.top;
  int x = (base.left + base.right - w) / 2, y = (base.top + base.bottom - h) / 2;
  if (x + w > area.right) x = area.right - w;
  if (x < area.left) x = area.left;
  if (y + h > area.bottom) y = area.bottom - h;
  if (y < area.top) y = area.top;
  return ::SetWindowPos(window, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

template <class T>
class CDialogImpl : public CWindow, public CMessageMap {
 public:
  CDialogImpl() = default;
  CDialogImpl(const CDialogImpl&) = delete;
  CDialogImpl& operator=(const CDialogImpl&) = delete;
  virtual ~CDialogImpl() = default;

  // The EndDialog result, or -1 when the dialog could not be made (no
  // template, or this object already has a window).
  INT_PTR DoModal(HWND parent, const DLGTEMPLATE* tmpl) {
    if (m_hWnd || !tmpl) return -1;
    return ::DialogBoxIndirectParamW(ThisInstance(), tmpl, parent, DialogProc, reinterpret_cast<LPARAM>(this));
  }
  BOOL EndDialog(INT_PTR result) { return ::EndDialog(m_hWnd, result); }
  BOOL CenterWindow(HWND over = nullptr) { return CenterWindowOver(m_hWnd, over); }
  virtual void OnFinalMessage(HWND) {}

  const MSG* m_pCurrentMsg = nullptr;

 private:
  static HINSTANCE ThisInstance() {
    HMODULE h = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&DialogProc), &h);
    return h;
  }
  // The property marks our dialogs; each message finds the object in the
  // dialog's user slot, as a property is a round trip to the window server
  // under Wine.
  static const wchar_t* ObjectProp() { return L"VeloxOpt.DialogObject"; }

  static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    CDialogImpl* self = reinterpret_cast<CDialogImpl*>(::GetWindowLongPtrW(hWnd, DWLP_USER));
    if (!self && uMsg == WM_INITDIALOG && lParam) {
      self = reinterpret_cast<CDialogImpl*>(lParam);
      self->m_hWnd = hWnd;
      ::SetPropW(hWnd, ObjectProp(), self);
      ::SetWindowLongPtrW(hWnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
    }
    if (!self) return FALSE;

    LRESULT lResult = 0;
    BOOL handled = RouteToMessageMap(self, self->m_pCurrentMsg, hWnd, uMsg, wParam, lParam, lResult);

    if (uMsg == WM_NCDESTROY) {
      ::RemovePropW(hWnd, ObjectProp());
      ::SetWindowLongPtrW(hWnd, DWLP_USER, 0);
      self->m_hWnd = nullptr;
      try {
        self->OnFinalMessage(hWnd);
      } catch (...) {
        PLATFORM_CAUGHT_EXCEPTION();
      }
      return FALSE;
    }
    if (!handled) return FALSE;
    switch (uMsg) {
      // These answer through the procedure's return value itself.
      case WM_INITDIALOG:
      case WM_COMPAREITEM:
      case WM_VKEYTOITEM:
      case WM_CHARTOITEM:
      case WM_QUERYDRAGICON:
      case WM_CTLCOLORMSGBOX:
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORLISTBOX:
      case WM_CTLCOLORBTN:
      case WM_CTLCOLORDLG:
      case WM_CTLCOLORSCROLLBAR:
      case WM_CTLCOLORSTATIC:
        return static_cast<INT_PTR>(lResult);
      default:
        ::SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, lResult);
        return TRUE;
    }
  }
};
