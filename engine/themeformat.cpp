#include "engine/themeformat.h"

#include <stdio.h>
#include <wchar.h>

#include <vector>

namespace {

struct Conversion {
  size_t start = 0;                  // the '%'
  size_t length = 0;                 // up to and including the conversion letter
  std::wstring flagsWidthPrecision;  // without length modifiers
  wchar_t letter = 0;
  bool leftAlign = false;
  int width = -1;
  int precision = -1;
};

ThemeFormatArg::Kind KindOf(wchar_t letter) {
  switch (letter) {
    case L'f':
    case L'F':
    case L'e':
    case L'E':
    case L'g':
    case L'G':
      return ThemeFormatArg::kFloat;
    case L's':
    case L'S':
      return ThemeFormatArg::kText;
    default:
      return ThemeFormatArg::kInt;
  }
}

// Up to three digits; false for more.
bool ReadNumber(const wchar_t*& p, int& out) {
  int digits = 0, value = 0;
  while (*p >= L'0' && *p <= L'9') {
    if (++digits > 3) return false;
    value = value * 10 + (*p - L'0');
    ++p;
  }
  out = digits ? value : -1;
  return true;
}

// The conversions of `format` in order; false when one is not accepted.
bool Parse(const wchar_t* format, std::vector<Conversion>& out) {
  for (const wchar_t* p = format; *p; ++p) {
    if (*p != L'%') continue;
    Conversion c;
    c.start = size_t(p - format);
    const wchar_t* q = p + 1;
    if (*q == L'%') {
      p = q;
      continue;
    }
    while (*q && wcschr(L"-+ #0", *q)) {
      if (*q == L'-') c.leftAlign = true;
      c.flagsWidthPrecision += *q++;
    }
    const wchar_t* widthStart = q;
    if (!ReadNumber(q, c.width)) return false;
    c.flagsWidthPrecision.append(widthStart, q);
    if (*q == L'.') {
      const wchar_t* precisionStart = q++;
      if (!ReadNumber(q, c.precision)) return false;
      if (c.precision < 0) c.precision = 0;
      c.flagsWidthPrecision.append(precisionStart, q);
    }
    if (*q == L'h') {
      ++q;
    } else if (*q == L'l') {
      ++q;
      if (*q == L'l') ++q;
    }
    if (!*q || !wcschr(L"diuxXofFeEgGsS", *q)) return false;
    c.letter = *q;
    c.length = size_t(q - p) + 1;
    out.push_back(c);
    p = q;
  }
  return true;
}

std::wstring Render(const Conversion& c, const ThemeFormatArg& arg) {
  if (c.letter == L's' || c.letter == L'S') {
    std::wstring text = arg.text ? arg.text : L"";
    if (c.precision >= 0 && text.size() > size_t(c.precision)) text.resize(size_t(c.precision));
    if (c.width > 0 && text.size() < size_t(c.width)) {
      std::wstring pad(size_t(c.width) - text.size(), L' ');
      text = c.leftAlign ? text + pad : pad + text;
    }
    return text;
  }
  const std::wstring format = L"%" + c.flagsWidthPrecision + c.letter;
  // Room for any double at a three-digit width and precision.
  wchar_t buffer[1400];
  int n;
  if (KindOf(c.letter) == ThemeFormatArg::kFloat) {
    n = swprintf(buffer, sizeof(buffer) / sizeof(buffer[0]), format.c_str(), arg.real);
  } else {
    // Counts, minutes and percentages: 32-bit values printed as int, the
    // one integer size every C runtime's wide printf agrees on.
    n = swprintf(buffer, sizeof(buffer) / sizeof(buffer[0]), format.c_str(), int(arg.integer));
  }
  return n < 0 ? std::wstring() : std::wstring(buffer, size_t(n));
}

}  // namespace

std::wstring FormatThemeText(const wchar_t* format, std::initializer_list<ThemeFormatArg> args) {
  if (!format) return std::wstring();
  std::vector<Conversion> conversions;
  if (!Parse(format, conversions) || conversions.size() != args.size()) return format;
  const ThemeFormatArg* arg = args.begin();
  for (const Conversion& c : conversions)
    if (KindOf(c.letter) != (arg++)->kind) return format;
  std::wstring out;
  size_t at = 0;
  arg = args.begin();
  const std::wstring text = format;
  for (const Conversion& c : conversions) {
    for (size_t i = at; i < c.start; ++i) {
      out += text[i];
      if (text[i] == L'%' && i + 1 < c.start && text[i + 1] == L'%') ++i;
    }
    out += Render(c, *arg++);
    at = c.start + c.length;
  }
  for (size_t i = at; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == L'%' && i + 1 < text.size() && text[i + 1] == L'%') ++i;
  }
  return out;
}

double ShownTenthSecondsDouble(uint32_t ms) {
  // Only a half can print either way; any other time is 1 ms or more from
  // the nearest half, far beyond a double's error, and its text reads back
  // as the nearest double to its tenths.
  if (ms % 100 != 50) return RoundMsToTenths(ms) / 10.0;
  return wcstod(OneDecimalSecondsText(ms, SecondsQuotient::kDouble).c_str(), nullptr);
}

std::wstring OneDecimalSecondsText(int64_t ms, SecondsQuotient quotient) {
  double seconds = double(ms) / 1000.0;
  if (quotient == SecondsQuotient::kSingle) seconds = double(float(seconds));
  wchar_t text[64];
  swprintf(text, 64, L"%0.1f", seconds);
  return text;
}

float ShownTenthSeconds(uint32_t ms) { return float(ShownTenthSecondsDouble(ms)); }

float ShownTenthMs(uint32_t ms) { return ShownTenthSeconds(ms) * 1000.0f; }

uint32_t AddShownTenthMs(uint32_t total, uint32_t ms) {
  return uint32_t(uint64_t(double(total) + double(ShownTenthMs(ms))));
}

uint32_t RoundMsToTenths(uint32_t ms) { return uint32_t((uint64_t(ms) + 50) / 100); }

double SecondsOneDecimal(uint32_t ms) { return RoundMsToTenths(ms) / 10.0; }
