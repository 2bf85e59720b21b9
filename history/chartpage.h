// A page of the boot history chart as it comes from the store: which boots
// and days it shows, the axis scale, and the store's text and day keys as
// the chart shows them. No window state.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <set>
#include <vector>

#include "history/bootrecord.h"
#include "platform/atlstr.h"

// A page shows at most 30 boots; composing fills it up to that from the
// days after it.
constexpr size_t kChartPageBoots = 30;
// The host's first page has at least a week of day columns, and the summary
// counts the new items of the last week's boots.
constexpr int kChartWeekDays = 7;

// Drops the oldest records of a page while it holds more than a page of
// boots and the first is not of day `dayKey`.
void TrimPageRecords(std::vector<BootRecord>& records, int32_t dayKey);
// Shapes the store records of the page of day `dayKey` for `columns` day
// columns; `fetchAfter` gives the records after a day. `days` receives the
// page's days.
void ComposePageRecords(int32_t dayKey, std::vector<BootRecord>& records, std::set<int32_t>& days, size_t columns,
                        const std::function<void(int32_t, std::vector<BootRecord>&)>& fetchAfter);
// Axis top and step for an axis top (the scale's table).
void SelectAxisScaleFor(uint32_t* axisMaxMs, uint32_t* axisStepSeconds);
// UTF-8 text to UTF-16, at most `limit` units.
CString ChartUtf8ToWide(const char* text, int limit);
// Local "%02d/%02d日"-style parts of a day key: false when it does not convert.
bool ChartLocalDate(int32_t dayKey, int* year, int* month, int* day);
