// The chart's paging slider: one slot per day with live boots on a track
// under the chart, a thumb dragged or slid along it, page buttons either
// side and a date tip over the thumb. The slot rules are plain functions of
// the number of days; CChartSlider owns the widgets and the drag and slide,
// and asks the chart for its page through IChartSliderHost. UI thread only.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "history/bootrecordstore.h"
#include "history/chartwidgets.h"
#include "platform/atlstr.h"
#include "ui/framework/wbxwnd.h"

// The store's day keys are local midnights this far apart.
constexpr int64_t kChartDaySeconds = 86400;

// The track runs from 153 to 748 in the chart's client area; the thumb and
// the track sit on one row, the date tip above them.
constexpr int kSliderTrackLeft = 153;
constexpr int kSliderTrackRight = 748;
constexpr int kSliderTrackSpan = kSliderTrackRight - kSliderTrackLeft;
constexpr int kSliderRowTop = 426;
constexpr int kSliderDateTipTop = 407;
// The thumb is 20 px wide, the date tip 90: both centred on the thumb's x.
constexpr int kSliderThumbHalfWidth = 10;
constexpr int kSliderDateTipHalfWidth = 45;
// A drag goes on while the cursor stays within 10 px of the track's ends.
constexpr int kSliderDragBandLeft = kSliderTrackLeft - 10;
constexpr int kSliderDragBandRight = kSliderTrackRight + 10;
// The page buttons and their week tips.
constexpr int kSliderPreviousLeft = 105;
constexpr int kSliderNextLeft = 772;
constexpr int kSliderButtonsFromBottom = 39;
constexpr int kSliderPreviousTipLeft = 93;
constexpr int kSliderNextTipLeft = 762;
constexpr int kSliderWeekTipTop = 406;

// The stored range's first and last dates, under the track's ends.
constexpr int kSliderFirstDateLeft = 120;
constexpr int kSliderLastDateLeft = 712;
constexpr int kSliderEndDatesTop = 443;
constexpr int kSliderEndDateWidth = 56;
constexpr int kSliderEndDateHeight = 12;
// A day moved to by the chart puts the thumb 5 px into its slot, so that
// the slot under the thumb is that day's.
constexpr int kSliderDayNudge = 5;

// The chart window's timers: the drag poll and the slide, 10 px a tick.
constexpr UINT_PTR kSliderDragTimer = 40000;
constexpr UINT_PTR kSliderSlideTimer = 40001;
constexpr int kSliderSlideStep = 10;

// Slots are 595 / n apart while that is at least 1, the last always at the
// track's end; more days than pixels are spread proportionally, so every x
// still names a day.
int SliderSlotPitch(size_t days);
int SliderSlotX(size_t slot, size_t days);
// The slot under an x; -1 when there are no slots.
int SliderSlotFromX(int x, size_t days);

// The thumb's x; before its first placement (-1) it stands at the track's end.
inline int SliderPlacedThumbX(int32_t thumbX) { return thumbX == -1 ? kSliderTrackRight : thumbX; }

// A day key as the date tip and the slider's ends show it: "2014/03/05".
CString ChartDateText(int32_t dayKey);

// What the slider asks of the chart it pages.
class IChartSliderHost {
 public:
  // The window of the slider's timers and cursor; NULL before it exists.
  virtual HWND SliderWindow() const = 0;
  // Whether the page has day columns; its first column's day; its last
  // column's day with boots, else its last column's.
  virtual bool PageHasDays() const = 0;
  virtual int32_t PageFirstDay() const = 0;
  virtual int32_t PageLastBootDay() const = 0;
  // The page's first and last days with a boot not deleted; 0 when none.
  virtual int32_t FirstLiveDay() const = 0;
  virtual int32_t LastLiveDay() const = 0;
  // Builds the page of a slot; see CSpeedChart::ShowPage.
  virtual bool ShowPage(int slot, int32_t* pageDays) = 0;
  // The day the thumb picked, and its column highlighted when the page
  // shows it (true).
  virtual void SelectDay(int32_t dayKey) = 0;
  virtual int32_t SelectedDay() const = 0;
  virtual bool SelectShownDay() = 0;
  // The picked day's column is to be highlighted once it is shown.
  virtual void HighlightSelection() = 0;
  virtual bool InDeleteMode() const = 0;
  virtual void RelabelAxis() = 0;
  virtual void InvalidateChart() = 0;

 protected:
  ~IChartSliderHost() = default;
};

class CChartSlider {
 public:
  CChartSlider(CWbxWndManager& widgets, IChartSliderHost& host, BootRecordStore& store);
  ~CChartSlider();
  CChartSlider(const CChartSlider&) = delete;
  CChartSlider& operator=(const CChartSlider&) = delete;

  // Makes the thumb, track, page buttons and tips, reads the days and sets
  // the navigation by the page.
  void Create();
  // Places the widgets for the chart's client area, which also bounds a drag.
  void Layout(const RECT& client);
  // The first and last stored dates under the track's ends.
  void PaintEndDates(HDC hdc);
  // Kills the drag and slide timers.
  void Stop();

  // The slider's days and its end dates, from the store.
  void ReadSliderDays();
  const std::vector<int32_t>& Days() const { return allDayKeys; }

  // Slots over the days (the functions above), the thumb's slot, a day's.
  int SlotPitch() const;
  int SlotXOf(size_t slot) const;
  // The slot under an x; -1 when there are no slots.
  int SlotFromX(int x) const;
  BOOL SlotX(int32_t dayKey, int* x) const;
  int ThumbSlot() const;
  int DaySlot(int32_t dayKey) const;

  // The thumb to a day, at once; the date tip names it.
  void MoveSliderToDay(int32_t dayKey);
  // Slides the thumb to an x, a step a tick of the slide timer.
  void StartSlide(int x);
  void DragThumbTo(POINT pt);
  void EndSliderMove();
  // The end of a slide whose day is not on the page.
  void LandOnPageAtThumb();
  // Ends a drag and builds the page at the thumb, its buttons left to the
  // caller (ShowPage with `pageDays`); true when built.
  bool EndDragAndShowPageAtThumb(int32_t* pageDays);
  void OnTimer(UINT_PTR id);
  void OnSlideTick();
  // A drag or slide still running ends where it was heading.
  void FinishMotion();
  void ReloadPageAtThumb();

  // The page buttons and the thumb by the days before and after.
  void UpdateNavigation(int32_t first, int32_t last);
  void UpdatePageButtons(int32_t first, int32_t last);
  void DisableNavigation();
  void QueryPreviousRecords(int32_t firstDay, std::vector<BootRecord>& records);
  void QueryNextRecords(int32_t lastDay, std::vector<BootRecord>& records);
  bool HasRecordsBefore(int32_t dayKey);
  bool HasRecordsAfter(int32_t dayKey);
  LRESULT OnPreviousPage();
  LRESULT OnNextPage();

  // The widgets' notices.
  LRESULT OnSliderMove(WPARAM w);
  LRESULT OnSliderStop();
  LRESULT OnSliderHover();
  LRESULT OnPageButtonHover(WPARAM wParam);
  LRESULT OnTrackHover();
  LRESULT OnTrackLeave();
  LRESULT OnTrackClick();
  void HideDateTip();
  void HideWeekTip();

  // Delete mode: the navigation off, the date tip hidden and the track
  // without its hand cursor; leaving gives the cursor back.
  void EnterDeleteMode();
  void LeaveDeleteMode();
  // The date tip's text, when there is a tip.
  bool SetDateText(int32_t dayKey);

  // The widgets as the user sees them; the tips are NULL while the store
  // has no days.
  const CSliderButton& PreviousButton() const { return previousButton; }
  const CSliderButton& NextButton() const { return nextButton; }
  const CSliderBar& Thumb() const { return thumb; }
  const CSliderBarControl& Track() const { return track; }
  const CBootDateTip* DateTip() const { return dateTip; }
  const CWeekButtonTip* WeekTip() const { return weekTip; }

  // The thumb is held by the pointer (from its press to the end of the
  // move) or sliding to a target, the x it slides to.
  bool IsDragging() const { return m_dragging; }
  bool IsSliding() const { return m_sliding; }
  int SlideTarget() const { return slideTargetX; }

  // The store's days, oldest first, one slot each, and the thumb's x (-1
  // before its first placement).
  std::vector<int32_t> allDayKeys;
  int32_t thumbX = -1;

 private:
  POINT CursorInWindow() const;
  void SizeToImage(CWbxWnd* tip, CWbxBitmap* image);

  CSliderButton previousButton;
  CSliderButton nextButton;
  CSliderBar thumb;
  CSliderBarControl track;
  CBootDateTip* dateTip = nullptr;
  CWeekButtonTip* weekTip = nullptr;
  int32_t slideTargetX = -1;
  CString firstDateText;
  CString lastDateText;

  CWbxWndManager& m_widgets;
  IChartSliderHost& m_host;
  BootRecordStore& m_store;
  // The client's rows: a drag goes on while the cursor stays between them.
  int32_t m_clientTop = -1;
  int32_t m_clientBottom = -1;
  bool m_dragging = false;
  bool m_sliding = false;
};
