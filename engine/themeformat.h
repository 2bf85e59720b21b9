// Theme texts that take arguments ("IDS_TIP_DESC", "IDS_BOOT_SUMMARY"...) are
// printf formats written by whoever edits the theme. They are filled here
// only when their conversions match the arguments the caller has, in number
// and kind; any other text is shown as it stands, so a stray "%s" or "%n"
// can neither read the stack nor write through it.
//
// No windows.h: also built natively.
#pragma once

#include <stdint.h>

#include <initializer_list>
#include <string>

struct ThemeFormatArg {
  enum Kind { kInt, kFloat, kText };
  Kind kind;
  long long integer;
  double real;
  const wchar_t* text;
};

inline ThemeFormatArg ThemeInt(long long value) { return {ThemeFormatArg::kInt, value, 0.0, nullptr}; }
inline ThemeFormatArg ThemeFloat(double value) { return {ThemeFormatArg::kFloat, 0, value, nullptr}; }
inline ThemeFormatArg ThemeText(const wchar_t* value) { return {ThemeFormatArg::kText, 0, 0.0, value}; }

// Accepted conversions: d i u x X o (an integer), f F e E g G (a double),
// s S (a text), each with flags "-+ #0", a width and a precision of up to
// three digits and an optional "h", "l" or "ll"; "%%" stands for "%". A
// "*" width, any other conversion, or a count or kind that differs from
// `args` gives `format` unchanged. A null format gives an empty text.
std::wstring FormatThemeText(const wchar_t* format, std::initializer_list<ThemeFormatArg> args);

// `format` filled with `value` when its only conversion takes a double.
inline std::wstring FormatWithOneDouble(const wchar_t* format, double value) {
  return FormatThemeText(format, {ThemeFloat(value)});
}

// How a view holds the quotient ms / 1000.0 before it prints one decimal:
// as the double, or rounded to a 4-byte float (9,950 ms is 9.9499998 then;
// 10,150 ms is 10.15 as a double and prints 10.2, as a float 10.1).
enum class SecondsQuotient { kDouble, kSingle };
// The "%0.1f" text of ms / 1000.0 held so: every tenth of a second shown as
// text is this one. Halves that binary holds exactly (250 ms) are decided
// by this runtime's swprintf, the same for every view.
std::wstring OneDecimalSecondsText(int64_t ms, SecondsQuotient quotient);

// The seconds a row shows for `ms`: the "%0.1f" text of ms / 1000.0 read
// back and held in a float; 1150 ms shows 1.1. Halves that binary holds
// exactly (250 ms) are decided by this runtime's printf, as in the row.
float ShownTenthSeconds(uint32_t ms);
// The same text read back into a double, for a caller that keeps the value
// in double precision: 1260 ms is 1.3 as the double nearest to it.
double ShownTenthSecondsDouble(uint32_t ms);
// The same in milliseconds, multiplied by 1000 in a float: 1150 ms counts
// 1100, 67108900 ms counts 67108896.
float ShownTenthMs(uint32_t ms);
// `total` plus the shown time of `ms`, the sum exact, truncated towards zero
// and taken modulo 2^32.
uint32_t AddShownTenthMs(uint32_t total, uint32_t ms);

// Milliseconds as tenths of a second, halves rounded up: 1250 ms is 13
// tenths whatever the C runtime's printf would make of 1.25. Values from
// 4294967250 on give 42949673.
uint32_t RoundMsToTenths(uint32_t ms);
// The same as seconds for display: a double whose one-decimal text is exact
// in any runtime.
double SecondsOneDecimal(uint32_t ms);
