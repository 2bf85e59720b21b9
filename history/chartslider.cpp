/*
 * Runs the day slider under the chart: a track with one slot for each day in allDayKeys, a thumb,
 * two page buttons and two tips. The thumb moves in two ways, each with its own timer and flag: a
 * drag follows the cursor, and a slide steps towards slideTargetX after a track click or a page
 * button. When a motion ends, thumbX is turned into a slot, the host is asked to show that slot's
 * page if needed, and the store tells whether records lie on either side, which sets the buttons.
 * Create has to read the days before slots mean anything, and Layout has to store the client's top
 * and bottom before a drag can be followed.
 */
#include "history/chartslider.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "history/chartpage.h"
#include "ui/framework/skintable.h"

// Whole pixels for each slot; 0 without days and also when there are more days than pixels, a case
// the two functions below handle by scaling.
int SliderSlotPitch(size_t days) { return days ? static_cast<int>(static_cast<unsigned>(kSliderTrackSpan) / days) : 0; }

int SliderSlotX(size_t slot, size_t days) {
  if (days == 0) return kSliderTrackRight;
  // The last slot sits on the right end because the division drops a remainder: were the span 100
  // with 7 days, the pitch would be 14 and slot 6 would otherwise stand at 84. This also keeps
  // days - 1 from being 0 in the division below.
  if (slot == days - 1) return kSliderTrackRight;
  const int w = SliderSlotPitch(days);
  if (w > 0) return kSliderTrackLeft + static_cast<int>(slot) * w;
  return kSliderTrackLeft +
         static_cast<int>((static_cast<int64_t>(slot) * kSliderTrackSpan) / static_cast<int64_t>(days - 1));
}

// The reverse of SliderSlotX. The result is -1 without days, else a valid index, since an x off
// either end gives the first or the last slot.
int SliderSlotFromX(int x, size_t days) {
  if (days == 0) return -1;
  if (x < kSliderTrackLeft) return 0;
  if (x > kSliderTrackRight) return static_cast<int>(days - 1);
  const int w = SliderSlotPitch(days);
  // With a pitch, x falls to the slot it lies in; without one, adding half the span rounds to the
  // nearest. Were the span 100 with 201 days, offset 33 would give (6600 + 50) / 100 = 66, and
  // slot 66 is drawn at offset 33 again.
  int64_t slot =
      w > 0 ? (x - kSliderTrackLeft) / w
            : ((static_cast<int64_t>(x - kSliderTrackLeft) * static_cast<int64_t>(days - 1)) + kSliderTrackSpan / 2) /
                  kSliderTrackSpan;
  // The dropped remainder can give one slot too many: with span 100 and 7 days, offset 98 / 14 is
  // 7, which becomes 6.
  if (slot >= static_cast<int64_t>(days)) slot = static_cast<int64_t>(days - 1);
  return static_cast<int>(slot);
}

// A key that does not convert leaves zeros, so the text is 0/00/00.
CString ChartDateText(int32_t dayKey) {
  int y = 0, m = 0, d = 0;
  ChartLocalDate(dayKey, &y, &m, &d);
  CString text;
  text.Format(L"%d/%02d/%02d", y, m, d);
  return text;
}

CChartSlider::CChartSlider(CWbxWndManager& widgets, IChartSliderHost& host, BootRecordStore& store)
    : m_widgets(widgets), m_host(host), m_store(store) {}

CChartSlider::~CChartSlider() {
  delete dateTip;
  delete weekTip;
  dateTip = nullptr;
  weekTip = nullptr;
}

// Without a window the point stays in screen coordinates.
POINT CChartSlider::CursorInWindow() const {
  POINT pt = {};
  GetCursorPos(&pt);
  if (HWND window = m_host.SliderWindow()) ::ScreenToClient(window, &pt);
  return pt;
}

// A failed query keeps the old end dates, but the day list is replaced either way by what the
// query left in `days`.
void CChartSlider::ReadSliderDays() {
  CString last, first;
  std::vector<int32_t> days;
  if (m_store.QueryDayKeys(last, first, days)) {
    firstDateText = first;
    lastDateText = last;
  }
  allDayKeys = days;
}

void CChartSlider::SizeToImage(CWbxWnd* tip, CWbxBitmap* image) {
  if (!image) return;
  image->Load();
  m_widgets.ResizeChild(tip, image->FrameWidth(), image->Height());
}

void CChartSlider::Create() {
  CWbxWndManager* widgets = &m_widgets;
  // The tips further down are made without kWbxVisible, so they stay hidden until a hover or a
  // motion shows them.
  thumb.Create(widgets, kWbxVisible | kWbxAutoSize | kWbxBackground);
  thumb.hoverImage = GetSkin(34413);
  thumb.normalImage = GetSkin(34412);
  thumb.dragImage = GetSkin(34414);
  thumb.disabledImage = GetSkin(34415);
  thumb.SetImage(GetSkin(34412));
  track.Create(widgets, kWbxVisible | kWbxAutoSize | kWbxBackground);
  track.SetImage(GetSkin(34425));

  previousButton.Create(widgets, kWbxVisible | kWbxAutoSize | kWbxBackground, kChartCmdPreviousPage);
  nextButton.Create(widgets, kWbxVisible | kWbxAutoSize, kChartCmdNextPage);
  previousButton.m_background = GetSkin(34409);
  nextButton.m_background = GetSkin(34410);
  previousButton.UpdateLayout();
  nextButton.UpdateLayout();
  previousButton.direction = 1;
  nextButton.direction = 0;

  {
    // The day list's check of the file and the navigation's question in
    // one lock.
    BootRecordStore::Reading reading(m_store);
    ReadSliderDays();
    if (m_host.PageHasDays()) {
      // A live day of 0 means there is none; the navigation is then left as it is.
      int32_t f = m_host.FirstLiveDay(), l = m_host.LastLiveDay();
      if (f && l) UpdateNavigation(f, l);
    }
  }
  // Without days no tip is made, so dateTip and weekTip can be null wherever they are used.
  if (!allDayKeys.empty()) {
    if (!dateTip) {
      dateTip = new (std::nothrow) CBootDateTip;
    } else {
      // On a repeated Create the tip is kept but taken out of the widget manager first, so that
      // the Create below does not enter it a second time.
      dateTip->OnDestroy();
      m_widgets.RemoveChild(dateTip);
      dateTip->m_owner = nullptr;
    }
    if (dateTip) {
      dateTip->Create(widgets, kWbxAutoSize | kWbxBackground);
      dateTip->image = GetSkin(34411);
      SizeToImage(dateTip, dateTip->image);
      // The last key goes with the right end of the track, where Layout also puts the thumb.
      dateTip->text = ChartDateText(allDayKeys.back());
      m_widgets.MoveChildTo(dateTip, kSliderTrackRight - kSliderDateTipHalfWidth, kSliderDateTipTop);
    }
    if (!weekTip) {
      weekTip = new (std::nothrow) CWeekButtonTip;
      if (weekTip) {
        weekTip->Create(widgets, kWbxAutoSize | kWbxBackground);
        weekTip->image = GetSkin(34426);
        SizeToImage(weekTip, weekTip->image);
      }
    }
  }
}

void CChartSlider::Layout(const RECT& client) {
  // Kept for OnTimer, which ends a drag once the cursor leaves this height.
  m_clientBottom = client.bottom;
  m_clientTop = client.top;
  m_widgets.MoveChildTo(&previousButton, kSliderPreviousLeft, client.bottom - kSliderButtonsFromBottom);
  m_widgets.MoveChildTo(&nextButton, kSliderNextLeft, client.bottom - kSliderButtonsFromBottom);
  m_widgets.MoveChildTo(&thumb, kSliderTrackRight - kSliderThumbHalfWidth, kSliderRowTop);
  m_widgets.MoveChildTo(&track, kSliderTrackLeft, kSliderRowTop);
}

void CChartSlider::PaintEndDates(HDC hdc) {
  RECT a = {kSliderFirstDateLeft, kSliderEndDatesTop, kSliderFirstDateLeft + kSliderEndDateWidth,
            kSliderEndDatesTop + kSliderEndDateHeight};
  RECT b = {kSliderLastDateLeft, kSliderEndDatesTop, kSliderLastDateLeft + kSliderEndDateWidth,
            kSliderEndDatesTop + kSliderEndDateHeight};
  DrawTextW(hdc, firstDateText, firstDateText.GetLength(), &a, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  DrawTextW(hdc, lastDateText, lastDateText.GetLength(), &b, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void CChartSlider::Stop() {
  // Only a running motion has a timer: each kill is a round trip to the
  // window server under Wine.
  HWND window = m_host.SliderWindow();
  if (m_dragging) ::KillTimer(window, kSliderDragTimer);
  if (m_sliding) ::KillTimer(window, kSliderSlideTimer);
}

void CChartSlider::HideDateTip() {
  if (dateTip && dateTip->IsVisible()) dateTip->SetVisible(false);
}

void CChartSlider::HideWeekTip() {
  if (weekTip && weekTip->IsVisible()) weekTip->SetVisible(false);
}

bool CChartSlider::SetDateText(int32_t dayKey) {
  if (!dateTip) return false;
  dateTip->text = ChartDateText(dayKey);
  return true;
}

void CChartSlider::EnterDeleteMode() {
  DisableNavigation();
  HideDateTip();
  track.noHandCursor = TRUE;
}

// The buttons and the thumb stay disabled here; UpdateNavigation is what enables the thumb again.
void CChartSlider::LeaveDeleteMode() {
  HideDateTip();
  track.noHandCursor = FALSE;
}

// A `w` of 0 starts a drag: it sets the flag and the timer whose ticks then move the thumb. Other
// values only bring the date tip to the cursor.
LRESULT CChartSlider::OnSliderMove(WPARAM w) {
  if (w == 0) {
    m_dragging = true;
    m_host.HighlightSelection();
  }
  if (allDayKeys.empty()) return 0;
  POINT pt = CursorInWindow();
  if (dateTip) {
    m_widgets.MoveChildTo(dateTip, pt.x - kSliderDateTipHalfWidth, kSliderDateTipTop);
    if (!dateTip->IsVisible()) dateTip->SetVisible(true);
  }
  if (w == 0)
    if (HWND window = m_host.SliderWindow()) ::SetTimer(window, kSliderDragTimer, 1, nullptr);
  return 0;
}

// Shows the page first and asks for the live days afterwards, so that the navigation follows the
// new page and not the one it replaced.
void CChartSlider::ReloadPageAtThumb() {
  int slot = SlotFromX(SliderPlacedThumbX(thumbX));
  if (slot >= 0) m_host.ShowPage(slot, nullptr);
  m_host.RelabelAxis();
  if (m_host.PageHasDays()) {
    int32_t f = m_host.FirstLiveDay(), l = m_host.LastLiveDay();
    if (f && l) UpdateNavigation(f, l);
  }
}

LRESULT CChartSlider::OnSliderStop() {
  if (HWND window = m_host.SliderWindow()) ::KillTimer(window, kSliderDragTimer);
  m_dragging = false;
  // The page is rebuilt only when a day is selected and the host cannot select it on the page it
  // already shows.
  if (m_host.PageHasDays() && m_host.SelectedDay() != 0 && !m_host.SelectShownDay()) {
    ReloadPageAtThumb();
    m_host.InvalidateChart();
  }
  return 0;
}

LRESULT CChartSlider::OnSliderHover() {
  if (allDayKeys.empty() || !dateTip) return 0;
  POINT pt = CursorInWindow();
  int slot = SlotFromX(pt.x);
  if (slot >= 0 && static_cast<size_t>(slot) < allDayKeys.size()) {
    dateTip->text = ChartDateText(allDayKeys[static_cast<size_t>(slot)]);
    m_widgets.MoveChildTo(dateTip, pt.x - kSliderDateTipHalfWidth, kSliderDateTipTop);
    if (!dateTip->IsVisible()) dateTip->SetVisible(true);
  }
  return 0;
}

int CChartSlider::SlotPitch() const { return SliderSlotPitch(allDayKeys.size()); }

int CChartSlider::SlotXOf(size_t slot) const { return SliderSlotX(slot, allDayKeys.size()); }

int CChartSlider::SlotFromX(int x) const { return SliderSlotFromX(x, allDayKeys.size()); }

// Gives the x of a day's slot; FALSE, with `x` untouched, when the page or the slider has no days
// or the key is 0.
BOOL CChartSlider::SlotX(int32_t dayKey, int* x) const {
  if (!m_host.PageHasDays() || dayKey == 0 || allDayKeys.empty()) return FALSE;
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

// Reads the thumb's placed rectangle, not thumbX, so it still tells the old place after thumbX has
// been changed.
int CChartSlider::ThumbSlot() const {
  const size_t n = allDayKeys.size();
  if (n == 0) return -1;
  if (thumb.m_rect.left < kSliderTrackLeft) return 0;
  if (thumb.m_rect.right > kSliderTrackRight) return static_cast<int>(n - 1);
  return SlotFromX(thumb.m_rect.left);
}

// A day not in the list gives the list's size, one past the last slot; callers must test for it
// before indexing.
int CChartSlider::DaySlot(int32_t dayKey) const {
  auto it = std::find(allDayKeys.begin(), allDayKeys.end(), dayKey);
  return static_cast<int>(it - allDayKeys.begin());
}

// Moves the slider to follow a day without selecting it or loading a page. thumbX is set even when
// there is no date tip and nothing is redrawn.
void CChartSlider::MoveSliderToDay(int32_t dayKey) {
  const size_t n = allDayKeys.size();
  if (n == 0) return;
  const size_t i = static_cast<size_t>(DaySlot(dayKey));
  const int w = SlotPitch();
  // A listed day other than the last gets its slot's x plus the nudge; an unknown day has i == n
  // and lands past the last slot, with a pitch of at least 1.
  thumbX = i == n - 1 ? kSliderTrackRight
                      : (i < n ? SlotXOf(i) + kSliderDayNudge
                               : kSliderTrackLeft + kSliderDayNudge + static_cast<int>(i) * (w ? w : 1));
  if (!dateTip) return;
  dateTip->text = ChartDateText(dayKey);
  // The thumb is left alone when it already stands in the day's slot. An unknown day gives i == n,
  // which ThumbSlot never returns, so the thumb then moves.
  if (ThumbSlot() != static_cast<int>(i)) {
    m_widgets.MoveChildTo(dateTip, thumbX - kSliderDateTipHalfWidth, kSliderDateTipTop);
    ShowImageForState(&thumb);
    m_widgets.MoveChildTo(&thumb, thumbX - kSliderThumbHalfWidth, kSliderRowTop);
  }
  m_widgets.RedrawChild(dateTip, nullptr, TRUE, 0);
}

// One step of a drag: thumbX is held to the track and the day under it selected. The page itself
// is not asked for until the drag ends, in EndSliderMove.
void CChartSlider::DragThumbTo(POINT pt) {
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
  const int32_t day = allDayKeys[static_cast<size_t>(slot)];
  m_host.SelectDay(day);
  if (dateTip) {
    dateTip->text = ChartDateText(day);
    m_widgets.MoveChildTo(dateTip, thumbX - kSliderDateTipHalfWidth, kSliderDateTipTop);
    m_widgets.RedrawChild(dateTip, nullptr, TRUE, 0);
  }
  ShowImageForState(&thumb);
  m_widgets.MoveChildTo(&thumb, thumbX - kSliderThumbHalfWidth, kSliderRowTop);
}

void CChartSlider::DisableNavigation() {
  previousButton.SetDisabled(true);
  nextButton.SetDisabled(true);
  thumb.SetDisabled(true);
  ShowAlternateImage(&thumb);
}

// False when there are no days or the host did not show the page; `pageDays` then cannot be relied
// on, so callers start it at zeros and use it only on true.
bool CChartSlider::EndDragAndShowPageAtThumb(int32_t* pageDays) {
  if (m_dragging) {
    if (HWND window = m_host.SliderWindow()) ::KillTimer(window, kSliderDragTimer);
    m_dragging = false;
  }
  int slot = SlotFromX(SliderPlacedThumbX(thumbX));
  return slot >= 0 && m_host.ShowPage(slot, pageDays);
}

// The page buttons are set once: by the navigation where it follows the
// page (it sets them too), else as the page has them.
void CChartSlider::EndSliderMove() {
  int32_t pageDays[2] = {0, 0};
  bool built = EndDragAndShowPageAtThumb(pageDays);
  // Asked after the page was shown, since the answers are about the page the host now has.
  if (!m_host.PageHasDays() || m_host.InDeleteMode()) {
    DisableNavigation();
  } else {
    int32_t first = m_host.FirstLiveDay(), last = m_host.LastLiveDay();
    if (first && last)
      UpdateNavigation(first, last);
    else if (built)
      UpdatePageButtons(pageDays[0], pageDays[1]);
  }
  m_host.InvalidateChart();
}

// The page at the thumb, built once, then the navigation as a reload of that
// page leaves it: the live days' navigation where there are live days
// (delete mode or not), else the end of the move's (disabled when the page
// is empty or in delete mode) with the page's own buttons.
void CChartSlider::LandOnPageAtThumb() {
  int32_t pageDays[2] = {0, 0};
  bool built = EndDragAndShowPageAtThumb(pageDays);
  int32_t first = 0, last = 0;
  if (m_host.PageHasDays()) {
    first = m_host.FirstLiveDay();
    last = m_host.LastLiveDay();
  }
  if (first && last) {
    UpdateNavigation(first, last);
  } else {
    // The order matters: UpdatePageButtons comes second so that it can enable the buttons again,
    // while the thumb stays disabled.
    if (!m_host.PageHasDays() || m_host.InDeleteMode()) DisableNavigation();
    if (built) UpdatePageButtons(pageDays[0], pageDays[1]);
  }
  m_host.RelabelAxis();
  m_host.InvalidateChart();
}

// Starts the steps from the place the thumb is drawn at; OnSlideTick does the rest. The page stays
// as it is until arrival.
void CChartSlider::StartSlide(int x) {
  m_sliding = true;
  slideTargetX = x;
  thumbX = SliderPlacedThumbX(thumbX);
  if (HWND window = m_host.SliderWindow()) ::SetTimer(window, kSliderSlideTimer, 1, nullptr);
}

// Ends a running motion at once. For a slide, thumbX is set to the target, so the distance is 0
// and OnSlideTick goes straight to its arrival part.
void CChartSlider::FinishMotion() {
  if (m_dragging) EndSliderMove();
  if (m_sliding) {
    thumbX = slideTargetX;
    OnSlideTick();
  }
}

void CChartSlider::OnTimer(UINT_PTR id) {
  if (id == kSliderSlideTimer) {
    OnSlideTick();
    return;
  }
  if (id != kSliderDragTimer || allDayKeys.empty()) return;
  POINT pt = CursorInWindow();
  // The drag lasts while the cursor stays in this band; outside it the page at the last thumbX is
  // shown.
  if (pt.x >= kSliderDragBandLeft && pt.x <= kSliderDragBandRight && pt.y >= m_clientTop && pt.y <= m_clientBottom)
    DragThumbTo(pt);
  else
    EndSliderMove();
}

void CChartSlider::OnSlideTick() {
  // Whole steps are taken while at least one fits, then the thumb jumps the rest. With a step of
  // 10 and 25 to go, two ticks move it 10 each and the third covers the last 5.
  if (std::abs(slideTargetX - thumbX) >= kSliderSlideStep) {
    thumbX += slideTargetX > thumbX ? kSliderSlideStep : -kSliderSlideStep;
    m_widgets.MoveChildTo(&thumb, thumbX - kSliderThumbHalfWidth, kSliderRowTop);
    return;
  }
  thumbX = slideTargetX;
  m_widgets.MoveChildTo(&thumb, slideTargetX - kSliderThumbHalfWidth, kSliderRowTop);
  // The timer and the flag are cleared before the host is called, so the slide counts as over
  // while a page is built.
  if (HWND window = m_host.SliderWindow()) ::KillTimer(window, kSliderSlideTimer);
  m_sliding = false;
  int slot = SlotFromX(slideTargetX);
  if (slot < 0) return;
  const int32_t day = allDayKeys[static_cast<size_t>(slot)];
  m_host.SelectDay(day);
  if (dateTip) {
    dateTip->text = ChartDateText(day);
    m_widgets.MoveChildTo(dateTip, slideTargetX - kSliderDateTipHalfWidth, kSliderDateTipTop);
  }
  // A page is built only when the day is not on the one shown; sliding within a page costs no
  // reload.
  if (!m_host.SelectShownDay()) LandOnPageAtThumb();
  if (dateTip && !dateTip->IsVisible()) dateTip->SetVisible(true);
}

bool CChartSlider::HasRecordsAfter(int32_t dayKey) {
  return m_store.HasRecordsFrom(static_cast<int32_t>(dayKey + kChartDaySeconds));
}

// Steps one day outwards on each side, so the given days themselves do not count, and asks the
// store about both sides in one call.
void CChartSlider::HasRecordsAround(int32_t firstDay, int32_t lastDay, bool* before, bool* after) {
  m_store.HasRecordsAround(static_cast<int32_t>(firstDay - kChartDaySeconds),
                           static_cast<int32_t>(lastDay + kChartDaySeconds), before, after);
}

void CChartSlider::QueryPreviousRecords(int32_t firstDay, std::vector<BootRecord>& records) {
  m_store.QueryDaysBefore(static_cast<int32_t>(firstDay - kChartDaySeconds), records);
  if (records.empty()) {
    previousButton.SetDisabled(true);
    return;
  }
  // Relies on the records being oldest first: front and back are taken as the page's first and
  // last day.
  bool before = false, after = false;
  HasRecordsAround(records.front().dkey, records.back().dkey, &before, &after);
  previousButton.SetDisabled(!before);
  nextButton.SetDisabled(!after);
}

void CChartSlider::QueryNextRecords(int32_t lastDay, std::vector<BootRecord>& records) {
  m_store.QueryDaysFrom(static_cast<int32_t>(lastDay + kChartDaySeconds), records);
  if (records.empty()) {
    nextButton.SetDisabled(true);
    return;
  }
  nextButton.SetDisabled(!HasRecordsAfter(records.back().dkey));
  // Needs no query: the page being left lies before these records.
  previousButton.SetDisabled(false);
}

// The records read here only find the slide's target; the page is shown on arrival, by
// OnSlideTick.
LRESULT CChartSlider::OnPreviousPage() {
  if (!m_host.PageHasDays()) return 0;
  HideDateTip();
  HideWeekTip();
  std::vector<BootRecord> records;
  QueryPreviousRecords(m_host.PageFirstDay(), records);
  if (records.empty()) return 0;
  // When the earlier page reaches the slider's first day, the thumb goes to that day and so to the
  // left end; otherwise it goes to the page's newest day.
  int32_t target =
      !allDayKeys.empty() && records.front().dkey == allDayKeys.front() ? records.front().dkey : records.back().dkey;
  int x = 0;
  if (SlotX(target, &x)) {
    m_host.HighlightSelection();
    StartSlide(x);
  }
  return 0;
}

LRESULT CChartSlider::OnNextPage() {
  if (!m_host.PageHasDays()) return 0;
  HideDateTip();
  HideWeekTip();
  std::vector<BootRecord> records;
  QueryNextRecords(m_host.PageLastBootDay(), records);
  if (records.empty()) return 0;
  // Unlike the way back, the target here is the newest day of the records read.
  int x = 0;
  if (SlotX(records.back().dkey, &x)) {
    m_host.HighlightSelection();
    StartSlide(x);
  }
  return 0;
}

void CChartSlider::UpdatePageButtons(int32_t first, int32_t last) {
  bool before = false, after = false;
  HasRecordsAround(first, last, &before, &after);
  nextButton.SetDisabled(!after);
  previousButton.SetDisabled(!before);
}

// Sets the buttons, the thumb and the track together. With records on neither side, or a page
// without days, there is nowhere to go and all four are disabled; one side is enough to enable the
// thumb and the track.
void CChartSlider::UpdateNavigation(int32_t first, int32_t last) {
  bool before = false, after = false;
  if (m_host.PageHasDays()) HasRecordsAround(first, last, &before, &after);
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

// A nonzero wParam stands for the previous button, 0 for the next one. A tip already visible has
// to be redrawn, because SetVisible is not called to show its new image.
LRESULT CChartSlider::OnPageButtonHover(WPARAM wParam) {
  if (!weekTip) return 0;
  weekTip->image = GetSkin(wParam ? 34426 : 34439);
  m_widgets.MoveChildTo(weekTip, wParam ? kSliderPreviousTipLeft : kSliderNextTipLeft, kSliderWeekTipTop);
  if (!weekTip->IsVisible())
    weekTip->SetVisible(true);
  else
    m_widgets.RedrawChild(weekTip, nullptr, TRUE, 0);
  return 0;
}

// The page buttons back to their normal images.
static void ResetButtonImages(CSliderButton& next, CSliderButton& previous) {
  next.m_background = GetSkin(34410);
  previous.m_background = GetSkin(34409);
  next.UpdateLayout();
  previous.UpdateLayout();
}

LRESULT CChartSlider::OnTrackHover() {
  // During a motion the timer ticks place the tip and the thumb, so hovering must not move them.
  if (m_sliding || m_dragging) return 0;
  POINT pt = CursorInWindow();
  int slot = SlotFromX(pt.x);
  if (slot >= 0 && m_host.PageHasDays() && dateTip) {
    dateTip->text = ChartDateText(allDayKeys[static_cast<size_t>(slot)]);
    m_widgets.MoveChildTo(dateTip, pt.x - kSliderDateTipHalfWidth, kSliderDateTipTop);
    if (!dateTip->IsVisible())
      dateTip->SetVisible(true);
    else
      m_widgets.RedrawChild(dateTip, nullptr, TRUE, 0);
  }
  ShowPrimaryImage(&thumb);
  ResetButtonImages(nextButton, previousButton);
  return 0;
}

LRESULT CChartSlider::OnTrackLeave() {
  HideDateTip();
  ResetButtonImages(nextButton, previousButton);
  ShowPrimaryImage(&thumb);
  return 0;
}

// Slides to the clicked pixel, not to a slot's own x; the slot is worked out on arrival. A click
// during a slide is ignored, so the target cannot change on the way.
LRESULT CChartSlider::OnTrackClick() {
  if (m_sliding) return 0;
  m_dragging = false;
  POINT pt = CursorInWindow();
  m_host.HighlightSelection();
  ResetButtonImages(nextButton, previousButton);
  StartSlide(pt.x);
  return 0;
}
