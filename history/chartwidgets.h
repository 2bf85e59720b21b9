// Windowless widgets of the boot history chart: the dots with their hover
// timers, the detail tips, the new-item counters and badges, the date and
// week tips, and the paging slider (buttons, thumb, track).
//
// Widgets report to the chart only through their manager's SendMessage
// (registered messages, sent, never posted); a widget without a manager
// sends nothing. UI thread only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "platform/atlstr.h"
#include "platform/hookslot.h"
#include "ui/framework/buttons.h"
#include "ui/framework/wbxbitmap.h"
#include "ui/framework/wbxwnd.h"
#include "ui/weave/timernotify.h"

// The chart's commands: the links of its summary and delete lines and the
// slider's page buttons send them as WM_COMMAND.
enum ChartCommand : WORD {
  kChartCmdRecentNewItems = 16000,
  kChartCmdEnterDeleteMode = 16001,
  kChartCmdLeaveDeleteMode = 16002,
  kChartCmdNextPage = 16003,
  kChartCmdPreviousPage = 16004,
};

// The text's width in the framework's 12-pixel normal font, plus 20.
int GetLabelWidth(const wchar_t* text);

// Sees every image frame the chart widgets draw (widget coordinates); a
// test seam, NULL by default.
typedef void (*ChartImageDrawHook)(CWbxBitmap* image, int x, int y, int frame);
HookSlot<ChartImageDrawHook>& ChartImageDrawHookForTesting();

class CChartItem;
// Sees each dot as it is deleted; a test seam, NULL by default.
typedef void (*ChartItemGoneHook)(CChartItem* dot);
HookSlot<ChartItemGoneHook>& ChartItemGoneHookForTesting();

class CChartItem : public CWbxImageWnd {
 public:
  class CheckShowTimer : public FCTimerNotify {
   public:
    explicit CheckShowTimer(CChartItem* dot) : m_dot(dot) {}
    void OnTimer(UINT_PTR timerId) override;

   private:
    CChartItem* m_dot;
  };
  class CheckHideTimer : public FCTimerNotify {
   public:
    explicit CheckHideTimer(CChartItem* dot) : m_dot(dot) {}
    void OnTimer(UINT_PTR timerId) override;

   private:
    CChartItem* m_dot;
  };

  CChartItem();
  ~CChartItem() override;

  // Deletes the dot, or, while its delete question is open, leaves that to
  // the question's end, which then erases nothing: the dot's id may name
  // another boot by then.
  static void Discard(CChartItem* dot);

  void SetBootKey(const wchar_t* key) { bootKey = key ? key : L""; }
  void ShowTip();
  // Stops the hide check and tells the chart to close this dot's tip.
  void HideTip();
  // The hide check's tick: false while the tip is to stay.
  bool ShouldHideTip();
  // Shows `image` at frame 0, sized to it, and redraws.
  void ShowImage(CWbxBitmap* image);
  CWbxBitmap* CurrentImage() const { return m_image; }

  BOOL OnSetCursor(POINT pt) override;
  BOOL OnLButtonDown(POINT pt) override;
  BOOL OnMouseMove(POINT pt) override;
  void OnMouseEnter(POINT pt) override;
  void OnMouseLeave() override;

  BOOL alive = TRUE;
  CWbxBitmap* hoverImage = nullptr;
  CWbxBitmap* normalImage = nullptr;
  CWbxBitmap* deleteImage = nullptr;
  BOOL hasNewItems = FALSE;
  BOOL deleteMode = FALSE;
  BOOL powerSpeed = FALSE;
  BOOL leakFix = FALSE;
  BOOL reinstall = FALSE;
  BOOL tipClamped = FALSE;
  CheckShowTimer* showTimer = nullptr;
  CheckHideTimer* hideTimer = nullptr;
  BOOL hovered = FALSE;
  POINT lastMousePos = {-1, -1};
  int32_t dayKey = 0;
  uint32_t bootTimeMs = 0;
  CString bootKey;

 private:
  void RestartShowTimer();
  void DeleteShowTimer();
  void DeleteHideTimer();
  void RestoreNormalImage();
  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam);

  bool m_questionOpen = false;
  bool m_discarded = false;
};

class CDotTip : public CWbxWnd {
 public:
  CDotTip();

  virtual void SetBootKey(const wchar_t* key);

  void OnPaint(HDC hdc, int limit, int part) override;
  BOOL OnSetCursor(POINT pt) override;
  BOOL OnLButtonUp(POINT pt) override;
  void OnMouseEnter(POINT pt) override { mouseOver = TRUE; }
  void OnMouseLeave() override { mouseOver = FALSE; }

  CWbxBitmap* background;
  uint32_t bootTimeMs = 0;
  int32_t lineCount = 0;
  BOOL mouseOver = FALSE;
  BOOL leakFix = FALSE;
  BOOL powerSpeed = FALSE;
  BOOL reinstall = FALSE;
  int32_t newItemCount = 0;
  CString bootKey;
  CString timeLine;
  CWbxBitmap* minuteImage = nullptr;
  CWbxBitmap* secondImage = nullptr;
  CWbxBitmap* digitImage = nullptr;
  CWbxBitmap* riseMarker = nullptr;
  CWbxBitmap* fallMarker = nullptr;
};

class CNewbornNumber : public CWbxImageWnd {
 public:
  void OnPaint(HDC hdc, int limit, int part) override;

  int32_t count = 0;
  CWbxBitmap* digitImage = nullptr;
  HFONT font = nullptr;
};

class CNewbornTip : public CNewbornNumber {
 public:
  void OnPaint(HDC hdc, int limit, int part) override;
  BOOL OnSetCursor(POINT pt) override;
  BOOL OnLButtonUp(POINT pt) override;
};

class CBootDateTip : public CWbxWnd {
 public:
  void OnPaint(HDC hdc, int limit, int part) override;
  BOOL OnSetCursor(POINT pt) override;

  CWbxBitmap* image = nullptr;
  CString text;
};

class CWeekButtonTip : public CWbxWnd {
 public:
  void OnPaint(HDC hdc, int limit, int part) override;

  CWbxBitmap* image = nullptr;
  CString text;
};

// --- slider -------------------------------------------------------------------

class CSliderButton : public CWbxButton4 {
 public:
  BOOL OnSetCursor(POINT pt) override;
  BOOL OnMouseMove(POINT pt) override;
  void OnMouseLeave() override;

  int32_t direction = 0;  // 1 previous page, 0 next page
};

class CSliderBar : public CWbxImageWnd {
 public:
  BOOL OnSetCursor(POINT pt) override;
  BOOL OnLButtonDown(POINT pt) override;
  BOOL OnLButtonUp(POINT pt) override;
  BOOL OnMouseMove(POINT pt) override;
  void OnMouseEnter(POINT pt) override;
  void OnMouseLeave() override;

  CWbxBitmap* hoverImage = nullptr;
  CWbxBitmap* normalImage = nullptr;
  CWbxBitmap* dragImage = nullptr;
  CWbxBitmap* disabledImage = nullptr;
  BOOL hovered = FALSE;
};

class CSliderBarControl : public CWbxImageWnd {
 public:
  BOOL OnSetCursor(POINT pt) override;
  BOOL OnLButtonUp(POINT pt) override;
  BOOL OnMouseMove(POINT pt) override;
  void OnMouseLeave() override;

  BOOL noHandCursor = FALSE;
};

// The thumb's looks: resting, disabled, and dragged (by its enabled state).
void ShowPrimaryImage(CSliderBar* thumb);
void ShowAlternateImage(CSliderBar* thumb);
void ShowImageForState(CSliderBar* thumb);
