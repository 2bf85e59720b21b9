// The scan configuration's format texts, natively too.
#include "engine/scantext.h"

#include <gtest/gtest.h>

namespace {

// Runs IsOneIntFormat over a table of wide format texts: exactly one integer conversion passes,
// with optional flags and a width of at most 999 after leading zeros, while %% counts as plain
// text and a null pointer is refused.
TEST(ScanFormats, OneIntegerConversionOnly) {
  struct Case {
    const wchar_t* format;
    bool ok;
  } const cases[] = {
      {L"found %d items", true},
      {L"%3d%%", true},
      {L"%-+ #0i", true},
      {L"%u", true},
      {L"%999d", true},
      {L"%0999d", true},
      {L"%1000d", false},
      {L"%99999999999999999999d", false},  // no overflow of the width either
      {L"%s items", false},
      {L"%ld", false},
      {L"%.2d", false},
      {L"%d of %d", false},
      {L"no placeholder", false},
      {L"%%", false},
      {L"%", false},
      {L"50%", false},
      {L"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsOneIntFormat(c.format), c.ok) << (c.format ? c.format : L"(null)");
}

}  // namespace
