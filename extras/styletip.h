// The start-style tip pop-ups: a layered, shaded frame (CWndBootStyleWrap)
// carrying a content window that shows the boot sequence of one style, the
// desktop (CWndDesktopStyleTip) or the start screen (CWndMetroStyleTip).
// UI thread only.
#pragma once

#include "module/system/regmsg.h"
#include "platform/atlwin.h"
#include "ui/framework/textwnd.h"
#include "ui/framework/buttons.h"
#include "ui/framework/wbxwnd.h"

enum BootStyle { kBootStyleDesktop = 1, kBootStyleMetro = 2 };

constexpr int kStyleTipFrameWidth = 365;
constexpr int kStyleTipFrameHeight = 172;
constexpr int kStyleTipContentWidth = 340;
constexpr int kStyleTipContentHeight = 146;
constexpr int kStyleTipContentDx = 10;
constexpr int kStyleTipContentDy = 20;

// Shared by both contents: background, the move on "msg_pos_style_tip".
template <class T>
class CStyleTipContent : public CWindowImpl<T, CWindow, CWinTraits<0x56000000, 0>>, public CWbxWndManager {
 public:
  void DrawBackground(HDC hdc, const RECT* rect) override;

 protected:
  LRESULT OnPosStyleTip(WPARAM x, LPARAM y);
};

class CWndDesktopStyleTip : public CStyleTipContent<CWndDesktopStyleTip> {
 public:
  DECLARE_WND_CLASS(L"VeloxDesktopStyleTip")
  BEGIN_MSG_MAP(CWndDesktopStyleTip)
    WBX_ROUTE_MESSAGE()
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    if (uMsg == GetPosStyleTipMsg()) {
      lResult = OnPosStyleTip(wParam, lParam);
      return TRUE;
    }
  END_MSG_MAP()

  CWbxTextWnd m_title;
  CWbxTextWnd m_jumpNote;
  CWbxImageWnd m_picture;
  CWbxTextWnd m_step1, m_step2, m_step3;
  CWbxMultiTextWnd m_explanation;

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
};

class CWndMetroStyleTip : public CStyleTipContent<CWndMetroStyleTip> {
 public:
  DECLARE_WND_CLASS(L"VeloxMetroStyleTip")
  BEGIN_MSG_MAP(CWndMetroStyleTip)
    WBX_ROUTE_MESSAGE()
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    if (uMsg == GetPosStyleTipMsg()) {
      lResult = OnPosStyleTip(wParam, lParam);
      return TRUE;
    }
  END_MSG_MAP()

  CWbxTextWnd m_title;
  CWbxImageWnd m_picture;
  CWbxTextWnd m_step1, m_step2;
  CWbxMultiTextWnd m_explanation;

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
};

// The frame. Set m_style before creating it as a pop-up (0x96000000,
// WS_EX_TOOLWINDOW) owned by the window it belongs to; it creates, moves,
// shows, hides and, on WM_DESTROY, destroys and deletes its content.
class CWndBootStyleWrap final : public CWindowImpl<CWndBootStyleWrap, CWindow, CWinTraits<0x56000000, 0>> {
 public:
  DECLARE_WND_CLASS(L"VeloxBootStyleWrap")
  BEGIN_MSG_MAP(CWndBootStyleWrap)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_WINDOWPOSCHANGED, OnWindowPosChanged)
    MESSAGE_HANDLER(WM_SHOWWINDOW, OnShowWindow)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  END_MSG_MAP()

  ~CWndBootStyleWrap();

  // Creates the pop-up at (x, y), 365 by 172.
  HWND CreatePopup(HWND owner, int x, int y);
  // Hides the frame, then each content window.
  void HideAll();

  CWndDesktopStyleTip* m_desktopTip = nullptr;
  CWndMetroStyleTip* m_metroTip = nullptr;
  int m_style = kBootStyleDesktop;

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnWindowPosChanged(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnShowWindow(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL&);
  void PaintLayered();
  void DestroyContent();
  // Each content window that exists.
  HWND ContentWindow(int which) const;
};
