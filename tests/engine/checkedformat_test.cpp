// Theme texts run as formats only with the one conversion they are meant to
// take, and the one rounding rule for tenths of a second.
#include <gtest/gtest.h>

#include "engine/checkedformat.h"

namespace {

// Runs fixed tables of format texts and millisecond counts through the formatter and the rounding
// helpers and compares the results exactly. The cases share no state and need no order. The last
// one joins both halves, since a rounded time is finally shown through a format text.
TEST(CheckedFormat, FormatsOnlyATextWithExactlyOneDoubleConversion) {
  struct Case {
    const wchar_t* format;
    const wchar_t* want;
  };
  // Each row is formatted with 1.5. "%%" is plain text and not a conversion, so "%.1f%%" still has
  // exactly one and gives "1.5%"; a text that does not qualify comes back unchanged.
  const Case cases[] = {
      {L"可提速%0.1f秒", L"可提速1.5秒"},
      {L"%.1f%%", L"1.5%"},
      {L"%5.2f", L" 1.50"},
      {L"%g s", L"1.5 s"},
      {L"no conversion", L"no conversion"},
      {L"%s seconds", L"%s seconds"},
      {L"%0.1f and %0.1f", L"%0.1f and %0.1f"},
      {L"%d items", L"%d items"},
      {L"%*.1f", L"%*.1f"},
      {L"%lf", L"%lf"},
      {L"%n", L"%n"},
      {L"trailing %", L"trailing %"},
      {L"%.", L"%."},
      {L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << std::string(c.format, c.format + wcslen(c.format)) << '"');
    EXPECT_EQ(FormatWithOneDouble(c.format, 1.5), c.want);
  }
  EXPECT_EQ(FormatWithOneDouble(nullptr, 1.5), L"");
}

TEST(CheckedFormat, WideFieldsAreNotCutShort) {
  std::wstring out = FormatWithOneDouble(L"%300.1f", 2.0);
  // The size is asserted first because substr throws when its start lies past the end. "2.0" takes
  // three of the 300 characters, so it starts at 297.
  ASSERT_EQ(out.size(), 300u);
  EXPECT_EQ(out.substr(297), L"2.0");
}

TEST(CheckedFormat, SingleConversionKinds) {
  wchar_t kind = 0;
  EXPECT_TRUE(GetSingleConversion(L"%d%%", &kind));
  EXPECT_EQ(kind, L'd');
  EXPECT_TRUE(GetSingleConversion(L"%-08.3e", &kind));
  EXPECT_EQ(kind, L'e');
  EXPECT_FALSE(GetSingleConversion(L"%.2d", &kind)) << "precision on an integer";
  EXPECT_FALSE(GetSingleConversion(L"%hd", &kind));
  EXPECT_FALSE(GetSingleConversion(nullptr, &kind));
}

TEST(CheckedFormat, TenthsRoundHalvesUpWhateverTheRuntime) {
  struct Case {
    uint32_t ms, tenths;
  };
  // The last three rows guard against overflow: 4294967250 + 50 wraps to 4 in 32 bits, which would
  // give 0 tenths.
  const Case cases[] = {{0, 0},
                        {49, 0},
                        {50, 1},
                        {100, 1},
                        {1149, 11},
                        {1150, 12},
                        {1234, 12},
                        {1249, 12},
                        {1250, 13},
                        {1750, 18},
                        {5049, 50},
                        {5050, 51},
                        {4294967249u, 42949672},
                        {4294967250u, 42949673},
                        {4294967295u, 42949673}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(RoundMsToTenths(c.ms), c.tenths);
  }
  // 1.25 is an exact tie that a runtime may print as 1.2, and the double nearest 1.15 lies just
  // below it and would print as 1.1.
  EXPECT_EQ(FormatWithOneDouble(L"%0.1f", SecondsOneDecimal(1250)), L"1.3");
  EXPECT_EQ(FormatWithOneDouble(L"%0.1f", SecondsOneDecimal(1150)), L"1.2");
}

}  // namespace
