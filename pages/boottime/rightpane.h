// The right column of the boot-time result: the boot time as a large figure,
// the share of machines it beats, the programs that start (or the Windows 8
// family name), the rating bar with the level title, the encouragement, the
// mascot and its speech in the rating's colour, and the share button.
//
// UI thread only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "boottime/resultwidgets.h"
#include "extras/sharetool.h"
#include "iface/engine/startopt.h"
#include "module/system/regmsg.h"
#include "platform/atlstr.h"
#include "platform/atlwin.h"
#include "ui/framework/buttons.h"
#include "ui/framework/textwnd.h"
#include "ui/framework/wbxwnd.h"

class CWndBoottimeRight : public CWindowImpl<CWndBoottimeRight, CWindow, CWinTraits<0x56000000, 0>>,
                          public CWbxWndManager {
 public:
  DECLARE_WND_CLASS_EX(L"VeloxBoottimeRight", CS_DBLCLKS, COLOR_WINDOW)

  enum : UINT { kShareId = 5000 };
  enum : int { kWidth = 249 };

  CWndBoottimeRight();
  ~CWndBoottimeRight() override;
  CWndBoottimeRight(const CWndBoottimeRight&) = delete;
  CWndBoottimeRight& operator=(const CWndBoottimeRight&) = delete;

  BEGIN_MSG_MAP(CWndBoottimeRight)
    WBX_ROUTE_MESSAGE()
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    if (uMsg == GetZorbZorbNotifyMsg()) {
      lResult = OnStartupNotify(wParam);
      return TRUE;
    }
    if (uMsg == WM_COMMAND && LOWORD(wParam) == kShareId && HIWORD(wParam) == 0) {
      LaunchShareTool(m_share, m_hWnd, m_service);
      lResult = 1;
      return TRUE;
    }
  END_MSG_MAP()

  void DrawBackground(HDC hdc, const RECT* rect) override;

  // Set before the window is made; the pane keeps a reference.
  void SetService(IStartOptimize2* service);

  LRESULT OnStartupNotify(WPARAM wParam);
  void RefreshProgramCount();
  // Windows 6.2 or 6.3 with the start-screen switch on and the toast files.
  static bool ShowsOsLine();

  CWbxImageWnd& Mascot() { return m_mascot; }
  CWbxButton4& ShareButton() { return m_shareButton; }
  CWbxImageWnd& Speech() { return m_speech; }
  CTimeStarBar& StarBar() { return m_starBar; }
  CWbxTextWnd& BeatLabel() { return m_beatLabel; }
  CWbxTextWnd& BeatValue() { return m_beatValue; }
  CWbxTextWnd& LineLabel() { return m_lineLabel; }
  CWbxTextWnd& LineValue() { return m_lineValue; }
  CWbxTextWnd& OverallLabel() { return m_overallLabel; }
  CEncourageWnd& Encouragement() { return m_encourage; }
  CBootTimeWnd& Figure() { return m_figure; }
  BOOL ShareAllowed() const { return m_shareAllowed; }
  // The share tool's loader, bound by the first share command.
  ShareToolModule& ShareTool() { return m_share; }

 protected:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL& handled);
  void BuildSummary();
  void SetLineValue();

  CWbxImageWnd m_mascot;
  CWbxButton4 m_shareButton;
  CWbxImageWnd m_speech;
  CTimeStarBar m_starBar;
  CWbxTextWnd m_beatLabel;
  CWbxTextWnd m_beatValue;
  CWbxTextWnd m_lineLabel;
  CWbxTextWnd m_lineValue;
  CWbxTextWnd m_overallLabel;
  CEncourageWnd m_encourage;
  CBootTimeWnd m_figure;
  IStartOptimize2* m_service = nullptr;
  uint32_t m_bootTime;
  ShareToolModule m_share;
  BOOL m_shareAllowed = TRUE;
};
