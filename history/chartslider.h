// The chart's paging slider: one slot per day with live boots on a track
// under the chart, a thumb dragged or slid along it, page buttons either
// side and a date tip over the thumb. The slot rules are plain functions of
// the number of days; the slider's states live on the chart window, whose
// members for them are defined in chartslider.cpp.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include "platform/atlstr.h"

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
