/*
 * Runs a printf format taken from data only when its one conversion matches the argument supplied.
 * FormatWithOneDouble asks GetSingleConversion first and gives back the raw text on any other
 * answer, so swprintf never reads a missing argument.
 */
#include "engine/checkedformat.h"

#include <stdio.h>
#include <wchar.h>

#include <vector>

bool GetSingleConversion(const wchar_t* format, wchar_t* kind) {
  if (!format) return false;
  int conversions = 0;
  wchar_t found = 0;
  for (const wchar_t* p = format; *p; ++p) {
    if (*p != L'%') continue;
    ++p;
    if (*p == L'%') continue;
    while (*p && wcschr(L"-+ #0", *p)) ++p;
    while (*p >= L'0' && *p <= L'9') ++p;
    bool precision = false;
    if (*p == L'.') {
      precision = true;
      ++p;
      while (*p >= L'0' && *p <= L'9') ++p;
    }
    // A text that ends inside a conversion stops here. The test must precede the wcschr calls,
    // because wcschr also finds a string's terminating null.
    if (!*p) return false;
    if (wcschr(L"diu", *p)) {
      if (precision) return false;
    } else if (!wcschr(L"fFeEgG", *p)) {
      return false;  // '*', length modifiers, strings, pointers...
    }
    found = *p;
    ++conversions;
  }
  if (conversions != 1) return false;
  if (kind) *kind = found;
  return true;
}

std::wstring FormatWithOneDouble(const wchar_t* format, double value) {
  if (!format) return std::wstring();
  wchar_t kind = 0;
  if (!GetSingleConversion(format, &kind) || !wcschr(L"fFeEgG", kind)) return format;
  size_t size = wcslen(format) + 64;
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::vector<wchar_t> buffer(size);
    int n = swprintf(buffer.data(), buffer.size(), format, value);
    if (n >= 0 && size_t(n) < buffer.size()) return std::wstring(buffer.data(), size_t(n));
    size *= 4;  // a width of hundreds of characters
  }
  return format;
}

// The sum is made in 64 bits so the top values do not wrap.
uint32_t RoundMsToTenths(uint32_t ms) { return uint32_t((uint64_t(ms) + 50) / 100); }

double SecondsOneDecimal(uint32_t ms) { return RoundMsToTenths(ms) / 10.0; }
