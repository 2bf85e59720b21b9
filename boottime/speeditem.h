// The time cell of a boot-time list row (label with the cost in seconds, a
// bar of the entry's share, the name) and, for the left pane, the cell that
// opens a small tip when the cursor rests on it.
//
// UI thread only.
#pragma once

#include <windows.h>

#include "boottime/resultwidgets.h"
#include "platform/atlstr.h"
#include "platform/atlwin.h"
#include "ui/framework/textwnd.h"
#include "ui/framework/wbxbitmap.h"
#include "ui/framework/wbxwnd.h"
#include "ui/weave/timernotify.h"

// The boot-list window the keyboard focus returns to when a tip goes; set by
// the left pane.
extern HWND g_hBootListWnd;

class CSpeedItemWnd : public CWbxWnd {
 public:
  // Raises the ten-second flag once the time reads 10 seconds or more,
  // either in whole seconds or as shown with one decimal; never lowers it.
  void SetTime(int32_t ms);
  void OnPaint(HDC hdc, int limit, int part) override;

  // The label text: "%0.1f秒" of the time in seconds, 0.1 at the least.
  static CString FormatTimeLabel(int32_t ms);

  COLORREF m_background = 0xF4F4F4;
  CWbxBitmapHorizen3Part* m_bar = nullptr;
  CWbxBitmap* m_label = nullptr;
  CString m_name;
  int32_t m_time = 0;
  int32_t m_percent = 1;
  BOOL m_tenSeconds = FALSE;
};

struct SpeedTipData {
  CWbxBitmap9Part* background = nullptr;  // NULL: the cell has no tip
  CWbxBitmap* icon = nullptr;
  CString title;
  CString description;
  int32_t time = 0;
  int32_t disableRate = 0;
};

class CSpeedItemTip : public CWindowImpl<CSpeedItemTip, CWindow, CWinTraits<0x86000000, WS_EX_TOOLWINDOW>>,
                      public CWbxWndManager {
 public:
  DECLARE_WND_CLASS_EX(L"VeloxSpeedItemTip", 0, COLOR_WINDOW)

  enum : int { kWidth = 256, kBaseHeight = 140, kWrapWidth = 144 };
  static constexpr COLORREF kColourKey = 0xFF8200;

  CSpeedItemTip();
  ~CSpeedItemTip() override;

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID) override;
  void DrawBackground(HDC hdc, const RECT* rect) override;

  // Stores the description wrapped at 144 px, lines joined with "$n".
  void SetDescription(const wchar_t* text);
  int GetTipHeight();
  int LineCount() const { return m_lineCount; }
  const CString& Description() const { return m_description; }
  CWbxTextWnd& TimeLine() { return m_timeWnd; }

  CWbxBitmap9Part* m_backgroundSkin = nullptr;
  CWbxBitmap* m_iconSkin = nullptr;
  CString m_title;
  int32_t m_time = 0;
  int32_t m_rate = 0;

 protected:
  void OnCreate();
  void OnSize(int cx, int cy);

  CWbxImageWnd m_iconWnd;
  CWbxTextWnd m_titleWnd;
  CEncourageWnd m_descriptionWnd;
  CWbxTextWnd m_timeWnd;
  CBeatPercentageWnd m_beat;
  CString m_description;
  int m_lineCount = 1;
  int m_height = 0;
  BOOL m_newerSystem;
};

class CSpeedItemWndWithtip : public CSpeedItemWnd {
 public:
  class CheckPosTimer : public FCTimerNotify {
   public:
    explicit CheckPosTimer(CSpeedItemWndWithtip* cell) : m_cell(cell) {}
    void OnTimer(UINT_PTR timerId) override;

   private:
    CSpeedItemWndWithtip* m_cell;
    POINT m_pos = {};
    BOOL m_armed = FALSE;
  };
  class CheckDestroyTimer : public FCTimerNotify {
   public:
    explicit CheckDestroyTimer(CSpeedItemWndWithtip* cell) : m_cell(cell) {}
    void OnTimer(UINT_PTR timerId) override;

   private:
    CSpeedItemWndWithtip* m_cell;
  };

  ~CSpeedItemWndWithtip() override;

  void OnDestroy() override;
  BOOL OnMouseMove(POINT pt) override;
  void OnMouseEnter(POINT pt) override;
  void OnMouseLeave() override;

  void OpenTip();
  void CreateTip();
  bool IsCursorOutsideTip() const;
  CSpeedItemTip* Tip() const { return m_tip; }
  bool Resting() const { return m_restTimer != nullptr; }

  SpeedTipData m_tipData;

 protected:
  void RestartRestTimer();
  void DeleteRestTimer();

  CSpeedItemTip* m_tip = nullptr;
  CheckPosTimer* m_restTimer = nullptr;
  CheckDestroyTimer* m_leaveTimer = nullptr;
};
