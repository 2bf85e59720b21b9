/*
 * Turns store data into what a page of the chart shows. ComposePageRecords picks the page's boots
 * and days, using TrimPageRecords to cut surplus boots and a callback to fill free room with later
 * days; the other functions convert text, day keys and the axis scale and keep no state.
 */
#include "history/chartpage.h"

#include <time.h>

#include <algorithm>

CString ChartUtf8ToWide(const char* text, int limit) {
  if (!text || !*text || limit <= 0) return CString();
  std::vector<wchar_t> buffer(static_cast<size_t>(limit) + 1, L'\0');
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, buffer.data(), limit);
  // The call also fails when only the terminator does not fit: "abcd" with limit 4 needs 5 units,
  // so `whole` is 5 and min(4, 4) keeps all four.
  if (n <= 0) {
    // Longer than the limit: convert what fits.
    int whole = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    if (whole <= 0) return CString();
    std::vector<wchar_t> all(static_cast<size_t>(whole), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, all.data(), whole);
    return CString(all.data(), std::min(limit, whole - 1));
  }
  return CString(buffer.data());
}

bool ChartLocalDate(int32_t dayKey, int* year, int* month, int* day) {
  __time64_t t = dayKey;
  struct tm local = {};
  if (_localtime64_s(&local, &t) != 0) {
    *year = *month = *day = 0;
    return false;
  }
  *year = local.tm_year + 1900;
  *month = local.tm_mon + 1;
  *day = local.tm_mday;
  return true;
}

void SelectAxisScaleFor(uint32_t* axisMaxMs, uint32_t* axisStepSeconds) {
  switch (*axisMaxMs) {
    case 60000:
      *axisMaxMs = 100000;
      *axisStepSeconds = 20;
      return;
    case 120000:
      *axisMaxMs = 150000;
      *axisStepSeconds = 30;
      return;
    case 180000:
      *axisMaxMs = 200000;
      *axisStepSeconds = 40;
      return;
    case 240000:
      *axisMaxMs = 250000;
      *axisStepSeconds = 50;
      return;
    case 300000:
      *axisStepSeconds = 60;
      return;
    default: {
      // 90000 gives 90 / 5 = 18 seconds; below 5000 the division gives 0 and the caller's step
      // stays.
      uint32_t step = (*axisMaxMs / 1000) / 5;
      if (step != 0) *axisStepSeconds = step;
    }
  }
}

void TrimPageRecords(std::vector<BootRecord>& records, int32_t dayKey) {
  // 35 records with the first of dayKey at index 3 lose 3 and stay 32; with it at index 8 they
  // lose 5 and stay 30.
  size_t drop = 0;
  while (records.size() - drop > kChartPageBoots && records[drop].dkey != dayKey) ++drop;
  records.erase(records.begin(), records.begin() + static_cast<ptrdiff_t>(drop));
}

void ComposePageRecords(int32_t dayKey, std::vector<BootRecord>& records, std::set<int32_t>& days, size_t columns,
                        const std::function<void(int32_t, std::vector<BootRecord>&)>& fetchAfter) {
  for (const BootRecord& r : records) days.insert(r.dkey);
  const size_t counted = days.size();
  if (counted > columns) {
    while (days.size() > columns) days.erase(days.begin());
    records.erase(
        std::remove_if(records.begin(), records.end(), [&](const BootRecord& r) { return days.count(r.dkey) == 0; }),
        records.end());
    TrimPageRecords(records, dayKey);
    return;
  }
  TrimPageRecords(records, dayKey);
  int want = static_cast<int>(kChartPageBoots) - static_cast<int>(records.size());
  if (want <= 0 || days.empty()) return;
  std::vector<BootRecord> after;
  fetchAfter(*days.rbegin(), after);
  if (after.empty()) return;
  // With 7 columns and 5 days counted, free is 2: a record of a third new day ends the loop, while
  // those of days already shown take no column.
  size_t free = columns - counted;
  std::vector<BootRecord> added;
  for (const BootRecord& r : after) {
    if (static_cast<int>(added.size()) >= want) break;
    if (days.count(r.dkey)) {
      added.push_back(r);
    } else if (free > 0) {
      added.push_back(r);
      days.insert(r.dkey);
      --free;
    } else {
      break;
    }
  }
  records.insert(records.end(), added.begin(), added.end());
}
