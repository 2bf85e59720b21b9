// Texts from theme and resource data used as printf formats: each is run as
// a format only when it holds exactly the one conversion its caller means to
// fill, so a stray "%s" or a second conversion shows the text as it stands
// instead of reading an argument that is not there. Byte-level code: no
// windows.h, built natively too.
#pragma once

#include <stdint.h>

#include <string>

// The format's single conversion as printf would read it; true with `kind`
// one of "diu" (an int) or "fFeEgG" (a double) when there is exactly one
// conversion besides "%%" and it has no '*', no length modifier and no
// precision on an integer.
bool GetSingleConversion(const wchar_t* format, wchar_t* kind);

// `format` filled with `value` when its only conversion takes a double
// (f, F, e, E, g, G), else the text unchanged; empty for NULL.
std::wstring FormatWithOneDouble(const wchar_t* format, double value);

// Milliseconds as tenths of a second, halves rounded up: 1250 ms is 13
// tenths whatever the C runtime's printf would make of 1.25. Values from
// 4294967250 on give 42949673.
uint32_t RoundMsToTenths(uint32_t ms);
// The same as seconds for display: a double whose one-decimal text is exact
// in any runtime.
double SecondsOneDecimal(uint32_t ms);
