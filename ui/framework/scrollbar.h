// The skinned vertical scroll bar that stands beside a list box.
//
// CDetourWndHelper replaces a window's procedure by a per-object thunk that
// runs a hook before and after the window's own procedure. CWBScrollBar uses
// it to hide its target's own bar and to follow every change of the
// target's scroll state; it draws a skinned track and thumb and scrolls the
// target by thumb drag, track clicks and the wheel. COptScrollbar adds a
// grip on the thumb.
//
// UI thread only: the hooks run inside the target's procedure.
#pragma once

#include <windows.h>

#include "platform/atlwin.h"
#include "ui/framework/bufferdc.h"
#include "ui/framework/wbxbitmap.h"

class CDetourWndHelper {
 public:
  CDetourWndHelper();
  CDetourWndHelper(const CDetourWndHelper&) = delete;
  CDetourWndHelper& operator=(const CDetourWndHelper&) = delete;
  virtual ~CDetourWndHelper();

  virtual LRESULT PreHook(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) { return 0; }
  virtual void PostHook(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {}

  // Points the thunk at this object and puts it in as the target's
  // procedure; FALSE for no window or when the procedure stays.
  BOOL Detour(HWND target);
  // Gives the target its previous procedure back when it is still ours; a
  // procedure put in after ours keeps calling the thunk, which then goes
  // straight to the previous procedure.
  void Undetour();

  HWND DetourTarget() const { return m_target; }
  WNDPROC PreviousProc() const { return m_previous; }
  const BYTE* Thunk() const { return m_thunk; }

  static LRESULT CALLBACK WindowProc(HWND self, UINT msg, WPARAM wParam, LPARAM lParam);

 protected:
  HWND m_target = nullptr;
  WNDPROC m_previous = nullptr;
  BYTE* m_thunk = nullptr;
};

// Executable memory for thunks: pages allocated writable and executable,
// carved into 16-byte slots, given back to the system when their last slot
// goes. Any thread.
BYTE* AllocThunkMemory();
void FreeThunkMemory(BYTE* thunk);
// Slots in use (tests).
int ThunkSlotsInUse();

// The bar's clock; tests put in their own.
extern DWORD(WINAPI* g_pfnScrollBarTicks)();

class CWBScrollBar : public CWindowImpl<CWBScrollBar, CWindow,
                                        CWinTraits<WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0>>,
                     public CDetourWndHelper {
 public:
  DECLARE_WND_CLASS_EX(L"VeloxWbxScrollBar", CS_DBLCLKS, COLOR_WINDOW)

  CWBScrollBar();
  ~CWBScrollBar() override;

  BEGIN_MSG_MAP(CWBScrollBar)
    MESSAGE_HANDLER(WM_LBUTTONDOWN, OnLButtonDown)
    MESSAGE_HANDLER(WM_MOUSEMOVE, OnMouseMove)
    MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUp)
    MESSAGE_HANDLER(WM_MOUSEWHEEL, OnMouseWheel)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_ERASEBKGND, OnEraseBkgnd)
    MESSAGE_HANDLER(WM_PAINT, OnPaintMessage)
    MESSAGE_HANDLER(WM_PRINTCLIENT, OnPaintMessage)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  END_MSG_MAP()

  BOOL Attach(HWND target);

  LRESULT PreHook(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
  void PostHook(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

  void SyncFromTarget();
  int ThumbHeight() const;
  int PosToY(int pos) const;
  int YToPos(int top) const;
  BOOL MoveThumb(int y, int from, RECT* band, BOOL redraw);
  void SetPos(int pos);
  void NotifyTarget();

  virtual void Paint(HDC hdc, const RECT* rect);

  CWbxBitmap* m_trackSkin = nullptr;
  CWbxBitmap* m_thumbSkin = nullptr;

  int ThumbTop() const { return m_thumbTop; }
  const SCROLLINFO& Info() const { return m_info; }
  BOOL Dragging() const { return m_dragging; }

 protected:
  LRESULT OnLButtonDown(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseMove(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnLButtonUp(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnMouseWheel(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM, BOOL&) { return 0; }
  LRESULT OnPaintMessage(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  int ClientHeight() const;
  void DrawUnderlay(HDC hdc, HWND target, HWND bar);

  int m_thumbTop = 0;
  int m_anchor = 0;
  mutable int m_thumbHeight = 0;
  SCROLLINFO m_info;
  HWND m_targetWnd = nullptr;
  DWORD m_pressTime = 0;
  CBufferDC m_buffer;
  BOOL m_attached = FALSE;
  BOOL m_paintPending = FALSE;
  BOOL m_redrawSuspended = FALSE;
  int m_minThumb = 30;
  BOOL m_dragging = FALSE;
  BOOL m_notifying = FALSE;
};

class COptScrollbar : public CWBScrollBar {
 public:
  void Paint(HDC hdc, const RECT* rect) override;
  CWbxBitmap* m_grip = nullptr;
};
