// Windows with message maps: CWindow, CWindowImpl and the map macros.
//
// A map entry compares the incoming message with an expression evaluated at
// run time, so registered messages (whose numbers are known only once the
// process asked for them) sit in a map like any constant.
#pragma once

#include <windows.h>

#include "platform/caught.h"

// Ties window handles to C++ objects and turns window messages into calls of their handlers.
// CWindow is a thin, non-owning handle wrapper: letting it go out of scope leaves the window
// alive. CreateImpl registers the class described by a CWndClassInfo and creates the window;
// WindowProc then finds the object for each message and passes it through RouteToMessageMap to the
// ProcessWindowMessage that the map macros build. A FALSE from the map sends the message on to
// DefWindowProcW. WM_NCDESTROY ends the binding and leads to OnFinalMessage.
class CWindow {
 public:
  CWindow(HWND hWnd = nullptr) : m_hWnd(hWnd) {}
  CWindow& operator=(HWND hWnd) {
    m_hWnd = hWnd;
    return *this;
  }
  operator HWND() const { return m_hWnd; }
  void Attach(HWND hWnd) { m_hWnd = hWnd; }
  HWND Detach() {
    HWND h = m_hWnd;
    m_hWnd = nullptr;
    return h;
  }

  BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  // The handle is kept when the call fails, for instance on a thread other than the one that
  // created the window.
  BOOL DestroyWindow() {
    if (!::DestroyWindow(m_hWnd)) return FALSE;
    m_hWnd = nullptr;
    return TRUE;
  }
  BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
  BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
  BOOL GetClientRect(LPRECT rc) const { return ::GetClientRect(m_hWnd, rc); }
  BOOL GetWindowRect(LPRECT rc) const { return ::GetWindowRect(m_hWnd, rc); }
  BOOL MoveWindow(int x, int y, int w, int h, BOOL bRepaint = TRUE) {
    return ::MoveWindow(m_hWnd, x, y, w, h, bRepaint);
  }
  // Turns edges into a size: {10, 20, 110, 70} becomes position 10, 20 with width 100 and height
  // 50.
  BOOL MoveWindow(LPCRECT rc, BOOL bRepaint = TRUE) {
    return ::MoveWindow(m_hWnd, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top, bRepaint);
  }
  BOOL SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
  }
  BOOL Invalidate(BOOL bErase = TRUE) { return ::InvalidateRect(m_hWnd, nullptr, bErase); }
  BOOL InvalidateRect(LPCRECT rc, BOOL bErase = TRUE) { return ::InvalidateRect(m_hWnd, rc, bErase); }
  BOOL UpdateWindow() { return ::UpdateWindow(m_hWnd); }
  HWND GetParent() const { return ::GetParent(m_hWnd); }
  HWND SetParent(HWND hWndNewParent) { return ::SetParent(m_hWnd, hWndNewParent); }
  HWND GetDlgItem(int nID) const { return ::GetDlgItem(m_hWnd, nID); }
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
    return ::SendMessageW(m_hWnd, msg, wParam, lParam);
  }
  BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
    return ::PostMessageW(m_hWnd, msg, wParam, lParam);
  }
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr) { return ::SetTimer(m_hWnd, id, elapse, proc); }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
  BOOL SetWindowText(LPCWSTR text) { return ::SetWindowTextW(m_hWnd, text); }
  int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
  LONG GetStyle() const { return ::GetWindowLongW(m_hWnd, GWL_STYLE); }
  LONG GetExStyle() const { return ::GetWindowLongW(m_hWnd, GWL_EXSTYLE); }
  HWND SetFocus() { return ::SetFocus(m_hWnd); }
  HDC GetDC() { return ::GetDC(m_hWnd); }
  int ReleaseDC(HDC hDC) { return ::ReleaseDC(m_hWnd, hDC); }
  BOOL ScreenToClient(LPPOINT pt) const { return ::ScreenToClient(m_hWnd, pt); }
  BOOL ClientToScreen(LPPOINT pt) const { return ::ClientToScreen(m_hWnd, pt); }

  // CreateImpl looks only at the left edge to recognise this value; a WS_CHILD window then starts
  // as 0, 0, 0, 0, since default placement is for overlapped windows.
  static RECT rcDefault;
  HWND m_hWnd;
};

// TRUE means the message is finished and lResult is its answer; FALSE asks the caller to go on
// with default handling.
class CMessageMap {
 public:
  virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD dwMsgMapID) = 0;
};

// Runs one message through a map with `current` pointing at it meanwhile.
// Catches everything: nothing may unwind into the system's dispatcher.
inline BOOL RouteToMessageMap(CMessageMap* map, const MSG*& current, HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                              LRESULT& lResult) {
  // Time and cursor position are filled with zeros, so handlers must not read them from the
  // current message.
  MSG msg = {hWnd, uMsg, wParam, lParam, 0, {0, 0}};
  // A handler can cause another message to the same window before it returns. Saving the outer
  // pointer on the stack lets each nested call put back the message it interrupted.
  const MSG* outer = current;
  current = &msg;
  BOOL handled = FALSE;
  try {
    handled = map->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, 0);
  } catch (...) {
    PLATFORM_CAUGHT_EXCEPTION();
    // The message counts as unhandled after an exception, so WindowProc still gives it to
    // DefWindowProcW and replaces any partial result.
    handled = FALSE;
  }
  current = outer;
  return handled;
}

// Zero stands for "use the default", so a caller of Create cannot ask for a style of 0 when the
// traits hold another value.
template <DWORD t_dwStyle = 0, DWORD t_dwExStyle = 0>
struct CWinTraits {
  static DWORD GetWndStyle(DWORD dwStyle) { return dwStyle == 0 ? t_dwStyle : dwStyle; }
  static DWORD GetWndExStyle(DWORD dwExStyle) { return dwExStyle == 0 ? t_dwExStyle : dwExStyle; }
};
using CControlWinTraits = CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0>;
using CFrameWinTraits =
    CWinTraits<WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, WS_EX_APPWINDOW | WS_EX_WINDOWEDGE>;
using CNullTraits = CWinTraits<0, 0>;

// Must live as long as its window class is in use: the atom is 0 until CreateImpl registers the
// class, and later creations reuse it.
struct CWndClassInfo {
  const wchar_t* name;  // NULL: a name made from the info's address
  UINT style;
  HBRUSH background;
  ATOM atom;
  wchar_t generated[40];
};

// State shared by every CWindowImpl: the message being handled and the
// hand-over of the C++ object to its window during creation.
class CWindowImplRoot : public CWindow, public CMessageMap {
 public:
  // Points at a MSG on the stack of RouteToMessageMap, so it is valid only while a message is
  // being handled and must not be stored.
  const MSG* m_pCurrentMsg = nullptr;
  LRESULT DefWindowProc(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
  }
  // Repeats the current message with its original parameters, letting a handler run the default
  // action first and then add to it. Outside a handler it returns 0.
  LRESULT DefWindowProc() {
    const MSG* m = m_pCurrentMsg;
    return m ? DefWindowProc(m->message, m->wParam, m->lParam) : 0;
  }
  // Called from WindowProc after the handle is cleared and the binding removed. That call touches
  // no member afterwards, but outer calls may: an override that deletes the object must be sure
  // none is still running on it, including the DestroyWindow member, which writes m_hWnd on
  // return.
  virtual void OnFinalMessage(HWND) {}

 protected:
  // Registers the class once and creates the window bound to this object.
  HWND CreateImpl(CWndClassInfo& info, HWND hWndParent, const RECT& rc, LPCWSTR name, DWORD style, DWORD exStyle,
                  HMENU idOrMenu, LPVOID param);
  // Static, as the system passes no object. The first message during creation binds the one being
  // created, so m_hWnd is already set in WM_CREATE, before CreateWindowExW returns.
  static LRESULT CALLBACK WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
};

template <class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImplBaseT : public CWindowImplRoot {
 public:
  virtual WNDPROC GetWindowProc() { return WindowProc; }
};

// The function-local static gives each expanding class one record that keeps its atom between
// creations. A system colour is passed as its index plus one, so that index 0 differs from a null
// brush.
#define DECLARE_WND_CLASS(WndClassName)                                                                          \
  static CWndClassInfo& GetWndClassInfo() {                                                                      \
    static CWndClassInfo wc = {                                                                                  \
        WndClassName, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1), 0, {0}}; \
    return wc;                                                                                                   \
  }

// The macro adds the one itself, so pass a plain colour index; -1 yields a null brush and the
// background is not erased by default.
#define DECLARE_WND_CLASS_EX(WndClassName, style, bkgnd)                                            \
  static CWndClassInfo& GetWndClassInfo() {                                                         \
    static CWndClassInfo wc = {WndClassName, style, reinterpret_cast<HBRUSH>((bkgnd) + 1), 0, {0}}; \
    return wc;                                                                                      \
  }

// T is the deriving class. Going through T::GetWndClassInfo lets its own DECLARE_WND_CLASS hide
// the default one below.
template <class T, class TBase = CWindow, class TWinTraits = CControlWinTraits>
class CWindowImpl : public CWindowImplBaseT<TBase, TWinTraits> {
 public:
  // Each instantiation has its own static record, so the name generated from its address differs
  // between window types.
  DECLARE_WND_CLASS(nullptr)

  HWND Create(HWND hWndParent, RECT rc = CWindow::rcDefault, LPCWSTR szWindowName = nullptr, DWORD dwStyle = 0,
              DWORD dwExStyle = 0, UINT nID = 0, LPVOID lpCreateParam = nullptr) {
    // For a child window the menu argument carries the control ID; for other windows the system
    // reads it as a menu handle, so nID should stay 0 there.
    return this->CreateImpl(T::GetWndClassInfo(), hWndParent, rc, szWindowName, TWinTraits::GetWndStyle(dwStyle),
                            TWinTraits::GetWndExStyle(dwExStyle), reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)),
                            lpCreateParam);
  }
  // A hidden sink that only receives timers, notices and results:
  // message-only, so no broadcast (WM_QUERYENDSESSION among them) and no
  // window enumeration ever reaches it. Made and destroyed with its owner.
  HWND CreateMessageOnly() {
    // Goes straight to CreateImpl because Create would replace the zero styles with the trait
    // defaults, WS_CHILD and WS_VISIBLE among them.
    return this->CreateImpl(T::GetWndClassInfo(), HWND_MESSAGE, CWindow::rcDefault, nullptr, 0, 0, nullptr, nullptr);
  }
};

// Message map. Handlers: LRESULT OnX(UINT, WPARAM, LPARAM, BOOL& bHandled);
// command handlers: LRESULT OnX(WORD code, WORD id, HWND ctl, BOOL& bHandled).
#define BEGIN_MSG_MAP(theClass)                                                                   \
 public:                                                                                          \
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, \
                            DWORD dwMsgMapID = 0) {                                               \
    BOOL bHandled = TRUE;                                                                         \
    (void)hWnd;                                                                                   \
    (void)bHandled;                                                                               \
    switch (dwMsgMapID) {                                                                         \
      case 0:

// The leading break keeps the previous map from running into this one. RouteToMessageMap passes ID
// 0, so an alternate map runs only for a caller that names its ID.
#define ALT_MSG_MAP(msgMapID) \
  break;                      \
  case msgMapID:

// Entries are tried from top to bottom. bHandled is reset to TRUE before the call, so a handler
// must set it to FALSE to let later entries see the message.
#define MESSAGE_HANDLER(msg, func)                  \
  if (uMsg == static_cast<UINT>(msg)) {             \
    bHandled = TRUE;                                \
    lResult = func(uMsg, wParam, lParam, bHandled); \
    if (bHandled) return TRUE;                      \
  }

// Both ends belong to the range: 0x0200 to 0x0202 covers three messages.
#define MESSAGE_RANGE_HANDLER(msgFirst, msgLast, func)                             \
  if (uMsg >= static_cast<UINT>(msgFirst) && uMsg <= static_cast<UINT>(msgLast)) { \
    bHandled = TRUE;                                                               \
    lResult = func(uMsg, wParam, lParam, bHandled);                                \
    if (bHandled) return TRUE;                                                     \
  }

// The low word of wParam is the ID and the high word the code: 0x00010005 matches ID 5 with code
// 1. The control handle is null for menu commands.
#define COMMAND_HANDLER(id, code, func)                                                       \
  if (uMsg == WM_COMMAND && (id) == LOWORD(wParam) && (code) == HIWORD(wParam)) {             \
    bHandled = TRUE;                                                                          \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                                \
  }

// Matches whatever the code is, so put it after a COMMAND_HANDLER for the same ID or that entry is
// starved.
#define COMMAND_ID_HANDLER(id, func)                                                          \
  if (uMsg == WM_COMMAND && (id) == LOWORD(wParam)) {                                         \
    bHandled = TRUE;                                                                          \
    lResult = func(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam), bHandled); \
    if (bHandled) return TRUE;                                                                \
  }

// The qualified name calls that base's map directly, without virtual dispatch back to this class.
// No ID is passed, so its map 0 runs.
#define CHAIN_MSG_MAP(theChainClass) \
  if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;

// The member sees the messages of this window, with this hWnd, not those of a window of its own.
#define CHAIN_MSG_MAP_MEMBER(theChainMember) \
  if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;

// Notification reflection: a child's notice (command, notify, owner draw,
// colour, scroll) goes back to the child that sent it as OCM__BASE + the
// message, and the child's answer is the result. A notice no child sent
// stays unhandled.
#ifndef OCM__BASE
#define OCM__BASE (WM_USER + 0x1c00)
#endif

// Returns null for messages that are not notices and for notices without a child sender; the
// reflecting map then carries on.
inline HWND ReflectedChildOf(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_COMMAND:
      // Menu and accelerator commands have a zero lParam and so are not reflected.
      return reinterpret_cast<HWND>(lParam);
    case WM_NOTIFY:
      return lParam ? reinterpret_cast<const NMHDR*>(lParam)->hwndFrom : nullptr;
    case WM_PARENTNOTIFY:
      // Only these two events carry a child handle in lParam; for a mouse click it packs the
      // cursor position and must not be cast to a window.
      if (LOWORD(wParam) == WM_CREATE || LOWORD(wParam) == WM_DESTROY) return reinterpret_cast<HWND>(lParam);
      return ::GetDlgItem(hWnd, HIWORD(wParam));
    case WM_DRAWITEM:
      // A zero wParam means a menu item, where hwndItem holds a menu handle rather than a window.
      return wParam && lParam ? reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hwndItem : nullptr;
    case WM_MEASUREITEM:
      // This structure has no window handle, so the child is looked up by its control ID.
      return wParam && lParam
                 ? ::GetDlgItem(hWnd, static_cast<int>(reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam)->CtlID))
                 : nullptr;
    case WM_COMPAREITEM:
      return wParam && lParam
                 ? ::GetDlgItem(hWnd, static_cast<int>(reinterpret_cast<const COMPAREITEMSTRUCT*>(lParam)->CtlID))
                 : nullptr;
    case WM_DELETEITEM:
      return wParam && lParam
                 ? ::GetDlgItem(hWnd, static_cast<int>(reinterpret_cast<const DELETEITEMSTRUCT*>(lParam)->CtlID))
                 : nullptr;
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    // The window's own scroll bars send a null lParam, which leaves those messages to the parent.
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<HWND>(lParam);
    default:
      return nullptr;
  }
}

// WM_COMMAND, 0x0111, reaches the child as 0x2111. The parent's map ends here even if the child
// ignores it and answers 0, so parent handlers for the same notices must come earlier.
#define REFLECT_NOTIFICATIONS()                                                    \
  if (HWND reflectedChild_ = ReflectedChildOf(hWnd, uMsg, wParam, lParam)) {       \
    if (::IsWindow(reflectedChild_)) {                                             \
      lResult = ::SendMessageW(reflectedChild_, OCM__BASE + uMsg, wParam, lParam); \
      return TRUE;                                                                 \
    }                                                                              \
  }

// Reached when no entry finished the message or the map ID is unknown. A declining handler may
// have left a value in lResult, which counts only with TRUE.
#define END_MSG_MAP() \
  break;              \
  default:            \
    break;            \
    }                 \
    return FALSE;     \
    }
