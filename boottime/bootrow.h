// One startup-item row of the UI-engine boot-time panel: fills the row
// built from the panel's template (own time as "%0.1f秒", time bar,
// category picture, title) and watches its hover element 3124. Resting the
// pointer on it across one 300 ms period, after the first, opens the item
// tip below the cursor; a 200 ms check hides the tip once the cursor is off
// it. Not a window: an engine event sink and two thread timers.
// UI thread only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "ui/weave/sinks.h"
#include "ui/weave/timernotify.h"

class CBootTimeTip;

struct BootTimeTipInfo {
  CString backgroundName;  // empty: the row has no tip
  HICON icon = nullptr;    // not owned
  CString fallbackName;
  CString title;
  CString descriptionArg;
  uint32_t time = 0;  // ms
  int32_t percent = 0;
};

class CBootTimeItemWithTipCtrl : public CWeaveEventSink {
 public:
  enum : WORD {
    kCategoryId = 3088,
    kTrackId = 3089,
    kFillId = 3121,
    kTitleId = 3122,
    kTimeId = 3123,
    kHoverId = 3124,
  };
  enum : UINT { kDwellPeriod = 300, kClosePeriod = 200 };

  class CheckPosTimer : public FCTimerNotify {
   public:
    explicit CheckPosTimer(CBootTimeItemWithTipCtrl* row) : m_row(row) {}
    void OnTimer(UINT_PTR timerId) override;
    // The first tick came: the cursor position is taken.
    bool Armed() const { return m_armed != FALSE; }

   private:
    CBootTimeItemWithTipCtrl* m_row;
    POINT m_pos = {0, 0};
    BOOL m_armed = FALSE;
  };
  class CheckDestroyTimer : public FCTimerNotify {
   public:
    explicit CheckDestroyTimer(CBootTimeItemWithTipCtrl* row) : m_row(row) {}
    void OnTimer(UINT_PTR timerId) override;

   private:
    CBootTimeItemWithTipCtrl* m_row;
  };

  CBootTimeItemWithTipCtrl() : CWeaveEventSink(true) {}
  // Un-advises its sink and stops its timers before anything goes, so that
  // no event or tick reaches a deleted row.
  ~CBootTimeItemWithTipCtrl() override;
  CBootTimeItemWithTipCtrl(const CBootTimeItemWithTipCtrl&) = delete;
  CBootTimeItemWithTipCtrl& operator=(const CBootTimeItemWithTipCtrl&) = delete;

  void Attach(IWeaveElement* row);
  // The wide layout from 10 s, or from a text that reads 10.0 (9,951 ms).
  void SetTime(int32_t ms);
  void SetBarPercent(int32_t percent);
  void ApplyBarImage();
  void ApplyCategoryImage();
  void SetTitle(const wchar_t* text);
  void SetTipInfo(const BootTimeTipInfo& info) { m_tipInfo = info; }
  const BootTimeTipInfo& TipInfo() const { return m_tipInfo; }

  // Arms the dwell check when the cursor is over the hover element.
  void StartHover();
  void StopHover();
  void ShowTip();
  BOOL IsCursorOverHoverElement();

  LONG STDMETHODCALLTYPE OnWeaveStateChange(UINT newState, UINT oldState, IDispatch* element) override;

  // The "%0.1f秒" text of the time; `wide` when it needs the wide column.
  static CString FormatTime(int32_t ms, BOOL* wide);

  HWEAVEIMAGE m_barImage = nullptr;
  HWEAVEIMAGE m_categoryImage = nullptr;
  int32_t m_time = 0;
  int32_t m_barPercent = 1;
  BOOL m_wideTime = FALSE;

  CBootTimeTip* Tip() const { return m_tip; }
  bool DwellPending() const { return m_posTimer && m_posTimer->IsTimerRunning(); }
  const CheckPosTimer* PositionTimer() const { return m_posTimer; }
  bool CloseCheckRunning() const { return m_destroyTimer != nullptr; }
  IWeaveElement* Row() const { return m_row; }
  IWeaveElement* HoverElement() const { return m_hover; }
  const WeaveSinkList& Sinks() const { return m_sinks; }

 private:
  void CreateTip();

  CBootTimeTip* m_tip = nullptr;
  CheckPosTimer* m_posTimer = nullptr;
  CheckDestroyTimer* m_destroyTimer = nullptr;
  CComPtr<IWeaveElement> m_row;
  CComPtr<IWeaveElement> m_hover;
  WeaveSinkList m_sinks;
  BootTimeTipInfo m_tipInfo;
};
