#include "history/chartslider.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "history/speedchart.h"
#include "ui/framework/skintable.h"

int SliderSlotPitch(size_t days) { return days ? static_cast<int>(static_cast<unsigned>(kSliderTrackSpan) / days) : 0; }

int SliderSlotX(size_t slot, size_t days) {
  if (days == 0) return kSliderTrackRight;
  if (slot == days - 1) return kSliderTrackRight;
  const int w = SliderSlotPitch(days);
  if (w > 0) return kSliderTrackLeft + static_cast<int>(slot) * w;
  return kSliderTrackLeft +
         static_cast<int>((static_cast<int64_t>(slot) * kSliderTrackSpan) / static_cast<int64_t>(days - 1));
}

int SliderSlotFromX(int x, size_t days) {
  if (days == 0) return -1;
  if (x < kSliderTrackLeft) return 0;
  if (x > kSliderTrackRight) return static_cast<int>(days - 1);
  const int w = SliderSlotPitch(days);
  int64_t slot =
      w > 0 ? (x - kSliderTrackLeft) / w
            : ((static_cast<int64_t>(x - kSliderTrackLeft) * static_cast<int64_t>(days - 1)) + kSliderTrackSpan / 2) /
                  kSliderTrackSpan;
  if (slot >= static_cast<int64_t>(days)) slot = static_cast<int64_t>(days - 1);
  return static_cast<int>(slot);
}

CString ChartDateText(int32_t dayKey) {
  int y = 0, m = 0, d = 0;
  ChartLocalDate(dayKey, &y, &m, &d);
  CString text;
  text.Format(L"%d/%02d/%02d", y, m, d);
  return text;
}

void CSpeedChart::ReadSliderDays() {
  CString last, first;
  std::vector<int32_t> days;
  if (store.QueryDayKeys(last, first, days)) {
    firstDateText = first;
    lastDateText = last;
  }
  allDayKeys = days;
}

void CSpeedChart::SizeToImage(CWbxWnd* tip, CWbxBitmap* image) {
  if (!image) return;
  image->Load();
  ResizeChild(tip, image->FrameWidth(), image->Height());
}

void CSpeedChart::CreatePagingControls() {
  previousButton.Create(this, kWbxVisible | kWbxAutoSize | kWbxBackground, kChartCmdPreviousPage);
  nextButton.Create(this, kWbxVisible | kWbxAutoSize, kChartCmdNextPage);
  previousButton.m_background = GetSkin(34409);
  nextButton.m_background = GetSkin(34410);
  previousButton.UpdateLayout();
  nextButton.UpdateLayout();
  previousButton.direction = 1;
  nextButton.direction = 0;

  ReadSliderDays();
  if (!recordsByDay.empty()) {
    int32_t f = FirstLiveDay(), l = LastLiveDay();
    if (f && l) UpdateNavigation(f, l);
  }
  if (!allDayKeys.empty()) {
    if (!dateTip) {
      dateTip = new (std::nothrow) CBootDateTip;
    } else {
      dateTip->OnDestroy();
      RemoveChild(dateTip);
      dateTip->m_owner = nullptr;
    }
    if (dateTip) {
      dateTip->Create(this, kWbxAutoSize | kWbxBackground);
      dateTip->image = GetSkin(34411);
      SizeToImage(dateTip, dateTip->image);
      dateTip->text = ChartDateText(allDayKeys.back());
      MoveChildTo(dateTip, kSliderTrackRight - kSliderDateTipHalfWidth, kSliderDateTipTop);
    }
    if (!weekTip) {
      weekTip = new (std::nothrow) CWeekButtonTip;
      if (weekTip) {
        weekTip->Create(this, kWbxAutoSize | kWbxBackground);
        weekTip->image = GetSkin(34426);
        SizeToImage(weekTip, weekTip->image);
      }
    }
  }
}

LRESULT CSpeedChart::OnSliderMove(WPARAM w) {
  if (w == 0) {
    dragging = 1;
    highlightSelected = 1;
  }
  if (allDayKeys.empty()) return 0;
  POINT pt = {};
  GetCursorPos(&pt);
  if (m_hWnd) ::ScreenToClient(m_hWnd, &pt);
  if (dateTip) {
    MoveChildTo(dateTip, pt.x - kSliderDateTipHalfWidth, kSliderDateTipTop);
    if (!dateTip->IsVisible()) dateTip->SetVisible(true);
  }
  if (w == 0 && m_hWnd) ::SetTimer(m_hWnd, kSliderDragTimer, 1, nullptr);
  return 0;
}

bool CSpeedChart::SelectShownDay() {
  if (recordsByDay.empty()) return false;
  const uint32_t key = static_cast<uint32_t>(selectedDayKey);
  if (key < static_cast<uint32_t>(recordsByDay.begin()->first) ||
      key > static_cast<uint32_t>(recordsByDay.rbegin()->first))
    return false;
  int pos = 0;
  for (const auto& day : recordsByDay) {
    if (day.first == selectedDayKey) {
      if (day.second.empty()) return false;
      selectedColumn = pos;
      highlightSelected = 1;
      InvalidateChart();
      return true;
    }
    ++pos;
  }
  return false;
}

void CSpeedChart::ReloadPageAtThumb() {
  int slot = SlotFromX(SliderPlacedThumbX(thumbX));
  if (slot >= 0) ShowPage(slot);
  RelabelAxis();
  if (!recordsByDay.empty()) {
    int32_t f = FirstLiveDay(), l = LastLiveDay();
    if (f && l) UpdateNavigation(f, l);
  }
}

LRESULT CSpeedChart::OnSliderStop() {
  if (m_hWnd) ::KillTimer(m_hWnd, kSliderDragTimer);
  dragging = 0;
  if (!recordsByDay.empty() && selectedDayKey != 0 && !SelectShownDay()) {
    ReloadPageAtThumb();
    InvalidateChart();
  }
  return 0;
}

LRESULT CSpeedChart::OnSliderHover() {
  if (allDayKeys.empty() || !dateTip) return 0;
  POINT pt = {};
  GetCursorPos(&pt);
  if (m_hWnd) ::ScreenToClient(m_hWnd, &pt);
  int slot = SlotFromX(pt.x);
  if (slot >= 0 && static_cast<size_t>(slot) < allDayKeys.size()) {
    dateTip->text = ChartDateText(allDayKeys[static_cast<size_t>(slot)]);
    MoveChildTo(dateTip, pt.x - kSliderDateTipHalfWidth, kSliderDateTipTop);
    if (!dateTip->IsVisible()) dateTip->SetVisible(true);
  }
  return 0;
}

int CSpeedChart::SlotPitch() const { return SliderSlotPitch(allDayKeys.size()); }

int CSpeedChart::SlotXOf(size_t slot) const { return SliderSlotX(slot, allDayKeys.size()); }

int CSpeedChart::SlotFromX(int x) const { return SliderSlotFromX(x, allDayKeys.size()); }

BOOL CSpeedChart::SlotX(int32_t dayKey, int* x) const {
  if (recordsByDay.empty() || dayKey == 0 || allDayKeys.empty()) return FALSE;
  const size_t n = allDayKeys.size();
  const size_t i = static_cast<size_t>(DaySlot(dayKey));
  const int w = SlotPitch();
  if (i >= n) {
    // A day the slider does not hold lies past the last slot.
    *x = kSliderTrackLeft + static_cast<int>(n) * (w > 0 ? w : 1);
    return TRUE;
  }
  *x = SlotXOf(i);
  return TRUE;
}

int CSpeedChart::ThumbSlot() const {
  const size_t n = allDayKeys.size();
  if (n == 0) return -1;
  if (thumb.m_rect.left < kSliderTrackLeft) return 0;
  if (thumb.m_rect.right > kSliderTrackRight) return static_cast<int>(n - 1);
  return SlotFromX(thumb.m_rect.left);
}

int CSpeedChart::DaySlot(int32_t dayKey) const {
  auto it = std::find(allDayKeys.begin(), allDayKeys.end(), dayKey);
  return static_cast<int>(it - allDayKeys.begin());
}

void CSpeedChart::MoveSliderToDay(int32_t dayKey) {
  const size_t n = allDayKeys.size();
  if (n == 0) return;
  const size_t i = static_cast<size_t>(DaySlot(dayKey));
  const int w = SlotPitch();
  thumbX = i == n - 1 ? kSliderTrackRight
                      : (i < n ? SlotXOf(i) + 5 : kSliderTrackLeft + 5 + static_cast<int>(i) * (w ? w : 1));
  if (!dateTip) return;
  dateTip->text = ChartDateText(dayKey);
  if (ThumbSlot() != static_cast<int>(i)) {
    MoveChildTo(dateTip, thumbX - kSliderDateTipHalfWidth, kSliderDateTipTop);
    ShowImageForState(&thumb);
    MoveChildTo(&thumb, thumbX - kSliderThumbHalfWidth, kSliderRowTop);
  }
  RedrawChild(dateTip, nullptr, TRUE, 0);
}

void CSpeedChart::DragThumbTo(POINT pt) {
  const size_t n = allDayKeys.size();
  if (n == 0) return;
  int slot;
  if (pt.x < kSliderTrackLeft) {
    thumbX = kSliderTrackLeft;
    slot = 0;
  } else if (pt.x > kSliderTrackRight) {
    thumbX = kSliderTrackRight;
    slot = static_cast<int>(n - 1);
  } else {
    thumbX = pt.x;
    slot = SlotFromX(pt.x);
  }
  selectedDayKey = allDayKeys[static_cast<size_t>(slot)];
  if (dateTip) {
    dateTip->text = ChartDateText(selectedDayKey);
    MoveChildTo(dateTip, thumbX - kSliderDateTipHalfWidth, kSliderDateTipTop);
    RedrawChild(dateTip, nullptr, TRUE, 0);
  }
  ShowImageForState(&thumb);
  MoveChildTo(&thumb, thumbX - kSliderThumbHalfWidth, kSliderRowTop);
}

void CSpeedChart::DisableNavigation() {
  previousButton.SetDisabled(true);
  nextButton.SetDisabled(true);
  thumb.SetDisabled(true);
  ShowAlternateImage(&thumb);
}

bool CSpeedChart::EndDragAndShowPageAtThumb(int32_t* pageDays) {
  if (dragging) {
    if (m_hWnd) ::KillTimer(m_hWnd, kSliderDragTimer);
    dragging = 0;
  }
  int slot = SlotFromX(SliderPlacedThumbX(thumbX));
  return slot >= 0 && ShowPage(slot, pageDays);
}

// The page buttons are set once: by the navigation where it follows the
// page (it sets them too), else as the page has them.
void CSpeedChart::EndSliderMove() {
  int32_t pageDays[2] = {0, 0};
  bool built = EndDragAndShowPageAtThumb(pageDays);
  if (recordsByDay.empty() || deleteMode) {
    DisableNavigation();
  } else {
    int32_t first = FirstLiveDay(), last = LastLiveDay();
    if (first && last)
      UpdateNavigation(first, last);
    else if (built)
      UpdatePageButtons(pageDays[0], pageDays[1]);
  }
  InvalidateChart();
}

// The page at the thumb, built once, then the navigation as a reload of that
// page leaves it: the live days' navigation where there are live days
// (delete mode or not), else the end of the move's (disabled when the page
// is empty or in delete mode) with the page's own buttons.
void CSpeedChart::LandOnPageAtThumb() {
  int32_t pageDays[2] = {0, 0};
  bool built = EndDragAndShowPageAtThumb(pageDays);
  int32_t first = 0, last = 0;
  if (!recordsByDay.empty()) {
    first = FirstLiveDay();
    last = LastLiveDay();
  }
  if (first && last) {
    UpdateNavigation(first, last);
  } else {
    if (recordsByDay.empty() || deleteMode) DisableNavigation();
    if (built) UpdatePageButtons(pageDays[0], pageDays[1]);
  }
  RelabelAxis();
  InvalidateChart();
}

void CSpeedChart::StartSlide(int x) {
  slideTargetX = x;
  thumbX = SliderPlacedThumbX(thumbX);
  if (m_hWnd) ::SetTimer(m_hWnd, kSliderSlideTimer, 1, nullptr);
}

void CSpeedChart::OnTimer(UINT_PTR id) {
  if (id == kSliderSlideTimer) {
    OnSlideTick();
    return;
  }
  if (id != kSliderDragTimer || allDayKeys.empty()) return;
  POINT pt = {};
  GetCursorPos(&pt);
  if (m_hWnd) ::ScreenToClient(m_hWnd, &pt);
  if (pt.x >= kSliderDragBandLeft && pt.x <= kSliderDragBandRight && pt.y >= clientTop && pt.y <= clientBottom)
    DragThumbTo(pt);
  else
    EndSliderMove();
}

void CSpeedChart::OnSlideTick() {
  if (std::abs(slideTargetX - thumbX) >= kSliderSlideStep) {
    thumbX += slideTargetX > thumbX ? kSliderSlideStep : -kSliderSlideStep;
    MoveChildTo(&thumb, thumbX - kSliderThumbHalfWidth, kSliderRowTop);
    return;
  }
  thumbX = slideTargetX;
  MoveChildTo(&thumb, slideTargetX - kSliderThumbHalfWidth, kSliderRowTop);
  if (m_hWnd) ::KillTimer(m_hWnd, kSliderSlideTimer);
  sliding = 0;
  int slot = SlotFromX(slideTargetX);
  if (slot < 0) return;
  selectedDayKey = allDayKeys[static_cast<size_t>(slot)];
  if (dateTip) {
    dateTip->text = ChartDateText(selectedDayKey);
    MoveChildTo(dateTip, slideTargetX - kSliderDateTipHalfWidth, kSliderDateTipTop);
  }
  if (!SelectShownDay()) LandOnPageAtThumb();
  if (dateTip && !dateTip->IsVisible()) dateTip->SetVisible(true);
}

bool CSpeedChart::HasRecordsAfter(int32_t dayKey) {
  return store.HasRecordsFrom(static_cast<int32_t>(dayKey + kChartDaySeconds));
}

void CSpeedChart::HasRecordsAround(int32_t firstDay, int32_t lastDay, bool* before, bool* after) {
  store.HasRecordsAround(static_cast<int32_t>(firstDay - kChartDaySeconds),
                         static_cast<int32_t>(lastDay + kChartDaySeconds), before, after);
}

void CSpeedChart::QueryPreviousRecords(int32_t firstDay, std::vector<BootRecord>& records) {
  store.QueryDaysBefore(static_cast<int32_t>(firstDay - kChartDaySeconds), records);
  if (records.empty()) {
    previousButton.SetDisabled(true);
    return;
  }
  bool before = false, after = false;
  HasRecordsAround(records.front().dkey, records.back().dkey, &before, &after);
  previousButton.SetDisabled(!before);
  nextButton.SetDisabled(!after);
}

void CSpeedChart::QueryNextRecords(int32_t lastDay, std::vector<BootRecord>& records) {
  store.QueryDaysFrom(static_cast<int32_t>(lastDay + kChartDaySeconds), records);
  if (records.empty()) {
    nextButton.SetDisabled(true);
    return;
  }
  nextButton.SetDisabled(!HasRecordsAfter(records.back().dkey));
  previousButton.SetDisabled(false);
}

LRESULT CSpeedChart::OnPreviousPage() {
  if (recordsByDay.empty()) return 0;
  if (dateTip && dateTip->IsVisible()) dateTip->SetVisible(false);
  if (weekTip && weekTip->IsVisible()) weekTip->SetVisible(false);
  std::vector<BootRecord> records;
  QueryPreviousRecords(recordsByDay.begin()->first, records);
  if (records.empty()) return 0;
  int32_t target =
      !allDayKeys.empty() && records.front().dkey == allDayKeys.front() ? records.front().dkey : records.back().dkey;
  int x = 0;
  if (SlotX(target, &x)) {
    highlightSelected = 1;
    sliding = 1;
    StartSlide(x);
  }
  return 0;
}

LRESULT CSpeedChart::OnNextPage() {
  if (recordsByDay.empty()) return 0;
  if (dateTip && dateTip->IsVisible()) dateTip->SetVisible(false);
  if (weekTip && weekTip->IsVisible()) weekTip->SetVisible(false);
  int32_t last = 0;
  for (auto it = recordsByDay.rbegin(); it != recordsByDay.rend(); ++it) {
    if (!it->second.empty()) {
      last = it->first;
      break;
    }
  }
  if (last == 0) last = recordsByDay.rbegin()->first;
  std::vector<BootRecord> records;
  QueryNextRecords(last, records);
  if (records.empty()) return 0;
  int x = 0;
  if (SlotX(records.back().dkey, &x)) {
    highlightSelected = 1;
    sliding = 1;
    StartSlide(x);
  }
  return 0;
}

void CSpeedChart::UpdatePageButtons(int32_t first, int32_t last) {
  bool before = false, after = false;
  HasRecordsAround(first, last, &before, &after);
  nextButton.SetDisabled(!after);
  previousButton.SetDisabled(!before);
}

void CSpeedChart::UpdateNavigation(int32_t first, int32_t last) {
  bool before = false, after = false;
  if (!recordsByDay.empty()) HasRecordsAround(first, last, &before, &after);
  previousButton.SetDisabled(!before);
  nextButton.SetDisabled(!after);
  if (!before && !after) {
    thumb.SetDisabled(true);
    ShowAlternateImage(&thumb);
    track.SetDisabled(true);
  } else {
    thumb.SetDisabled(false);
    ShowPrimaryImage(&thumb);
    track.SetDisabled(false);
  }
}

LRESULT CSpeedChart::OnPageButtonHover(WPARAM wParam) {
  if (!weekTip) return 0;
  weekTip->image = GetSkin(wParam ? 34426 : 34439);
  MoveChildTo(weekTip, wParam ? kSliderPreviousTipLeft : kSliderNextTipLeft, kSliderWeekTipTop);
  if (!weekTip->IsVisible())
    weekTip->SetVisible(true);
  else
    RedrawChild(weekTip, nullptr, TRUE, 0);
  return 0;
}

// The page buttons back to their normal images.
static void ResetButtonImages(CSliderButton& next, CSliderButton& previous) {
  next.m_background = GetSkin(34410);
  previous.m_background = GetSkin(34409);
  next.UpdateLayout();
  previous.UpdateLayout();
}

LRESULT CSpeedChart::OnTrackHover() {
  if (sliding || dragging) return 0;
  POINT pt = {};
  GetCursorPos(&pt);
  if (m_hWnd) ::ScreenToClient(m_hWnd, &pt);
  int slot = SlotFromX(pt.x);
  if (slot >= 0 && !recordsByDay.empty() && dateTip) {
    dateTip->text = ChartDateText(allDayKeys[static_cast<size_t>(slot)]);
    MoveChildTo(dateTip, pt.x - kSliderDateTipHalfWidth, kSliderDateTipTop);
    if (!dateTip->IsVisible())
      dateTip->SetVisible(true);
    else
      RedrawChild(dateTip, nullptr, TRUE, 0);
  }
  ShowPrimaryImage(&thumb);
  ResetButtonImages(nextButton, previousButton);
  return 0;
}

LRESULT CSpeedChart::OnTrackLeave() {
  if (dateTip && dateTip->IsVisible()) dateTip->SetVisible(false);
  ResetButtonImages(nextButton, previousButton);
  ShowPrimaryImage(&thumb);
  return 0;
}

LRESULT CSpeedChart::OnTrackClick() {
  if (sliding) return 0;
  dragging = 0;
  POINT pt = {};
  GetCursorPos(&pt);
  if (m_hWnd) ::ScreenToClient(m_hWnd, &pt);
  highlightSelected = 1;
  ResetButtonImages(nextButton, previousButton);
  sliding = 1;
  StartSlide(pt.x);
  return 0;
}
