// The panes that fill the boot-time result container when the left and right
// panes are not shown: the loading pane, and the no-result pane that names
// the switch that is off, offers to switch it and to restart Windows.
//
// UI thread only.
#pragma once

#include <windows.h>

#include "platform/atlwin.h"
#include "ui/framework/buttons.h"
#include "ui/framework/textwnd.h"
#include "ui/framework/wbxwnd.h"

class CWndBoottimeNoResult : public CWindowImpl<CWndBoottimeNoResult, CWindow, CWinTraits<WS_CHILD | WS_VISIBLE, 0>>,
                             public CWbxWndManager {
 public:
  DECLARE_WND_CLASS_EX(L"VeloxBoottimeNoResult", 0, COLOR_WINDOW)

  enum : UINT { kTurnOffId = 2000, kTurnOnId = 2001, kRestartId = 2002 };
  // Bit 0: the boot-time program is off; bit 1: the tray autostart is off.
  enum : int { kCauseNone = 0, kCauseHelperOff = 1, kCauseTrayOff = 2, kCauseBothOff = 3 };

  CWndBoottimeNoResult();

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID) override;
  void DrawBackground(HDC hdc, const RECT* rect) override;

  int Cause() const { return m_cause; }
  CWbxImageWnd& IntroImage() { return m_intro; }
  CWbxImageWnd& RestartNowImage() { return m_restartNow; }
  CWbxImageWnd& CauseIcon() { return m_causeIcon; }
  CWbxTextWnd& CauseText() { return m_causeText; }
  CWbxButton3& TurnOffButton() { return m_turnOff; }
  CWbxButton3& TurnOnButton() { return m_turnOn; }
  CWbxTextWnd& RestartText() { return m_restartText; }

  void OnTurnOn();
  void OnTurnOff();
  // Asks before restarting: unsaved work would be lost.
  void OnRestart();

 protected:
  void OnCreate();
  void OnSize(int cx, int cy);
  // The buttons and the restart text as the switches read now.
  void ShowSwitches();

  CWbxImageWnd m_intro;
  CWbxImageWnd m_causeIcon;
  CWbxTextWnd m_causeText;
  CWbxButton3 m_turnOff;
  CWbxButton3 m_turnOn;
  int m_cause = 0;
  CWbxImageWnd m_restartNow;
  CWbxTextWnd m_restartText;
  BOOL m_newerSystem = FALSE;
};

// The loading look: the animation and its text centred over a white
// client, as widgets of any manager (a window costs as much as the rest of
// a chart's creation).
class CBootTimeLoadingLook {
 public:
  void Create(CWbxWndManager* manager);
  // Centres the widgets in a client of w by h.
  void Layout(int w, int h);
  void SetVisible(bool visible);
  bool IsVisible() const { return m_animation.IsVisible(); }
  // The white under the look.
  static void FillBackground(HWND window, HDC hdc);

  CWbxAnimation& Animation() { return m_animation; }
  CWbxTextWnd& Text() { return m_text; }

 private:
  CWbxWndManager* m_manager = nullptr;
  CWbxAnimation m_animation;
  CWbxTextWnd m_text;
};

class CWndBootTimeLoading : public CWindowImpl<CWndBootTimeLoading, CWindow, CWinTraits<WS_CHILD | WS_VISIBLE, 0>>,
                            public CWbxWndManager {
 public:
  DECLARE_WND_CLASS_EX(L"VeloxBootTimeLoading", 0, COLOR_WINDOW)

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID) override;
  void DrawBackground(HDC hdc, const RECT* rect) override;

  CWbxAnimation& Animation() { return m_look.Animation(); }
  CWbxTextWnd& Text() { return m_look.Text(); }

 protected:
  CBootTimeLoadingLook m_look;
};
