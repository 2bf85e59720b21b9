// Theme formats filled only when their conversions match the arguments, and
// the one rounding rule for tenths of a second.
#include <gtest/gtest.h>
#include <wchar.h>

#include <string>

#include "engine/themeformat.h"

namespace {

TEST(ThemeFormat, MatchingConversionsAreFilled) {
  EXPECT_EQ(FormatThemeText(L"共%d个程序", {ThemeInt(12)}), L"共12个程序");
  EXPECT_EQ(FormatThemeText(L"%s%d秒", {ThemeText(L"2分"), ThemeInt(5)}), L"2分5秒");
  EXPECT_EQ(FormatThemeText(L"%s%d秒", {ThemeText(L""), ThemeInt(20)}), L"20秒");
  EXPECT_EQ(FormatThemeText(L"用时%0.1f秒", {ThemeFloat(20.0)}), L"用时20.0秒");
  EXPECT_EQ(
      FormatThemeText(L"%ls|%-4s|%4s|%.2s", {ThemeText(L"a"), ThemeText(L"b"), ThemeText(L"c"), ThemeText(L"xyz")}),
      L"a|b   |   c|xy");
  EXPECT_EQ(FormatThemeText(L"%05.1f %+d %x %3u%%", {ThemeFloat(2.25), ThemeInt(7), ThemeInt(255), ThemeInt(9)}),
            L"002.2 +7 ff   9%");
  EXPECT_EQ(FormatThemeText(L"100%% 无参数", {}), L"100% 无参数");
  EXPECT_EQ(FormatThemeText(L"%ld|%hd|%lld", {ThemeInt(1), ThemeInt(2), ThemeInt(3)}), L"1|2|3");
  // A null text argument fills nothing in.
  EXPECT_EQ(FormatThemeText(L"[%s]", {ThemeText(nullptr)}), L"[]");
}

TEST(ThemeFormat, AnyMismatchShowsTheTextAsItStands) {
  struct Case {
    const wchar_t* format;
    std::initializer_list<ThemeFormatArg> args;
  };
  const Case cases[] = {
      {L"%s", {ThemeInt(1)}},                     // kind: a text for an integer
      {L"%d", {ThemeText(L"x")}},                 // an integer for a text
      {L"%d", {ThemeFloat(1.5)}},                 // an integer for a double
      {L"%f", {ThemeInt(1)}},                     // a double for an integer
      {L"%d %d", {ThemeInt(1)}},                  // one argument short
      {L"%d", {ThemeInt(1), ThemeInt(2)}},        // one argument too many
      {L"no placeholder", {ThemeInt(1)}},         // none at all
      {L"%n", {ThemeInt(1)}},                     // would write through the stack
      {L"%p", {ThemeInt(1)}},                     // not accepted
      {L"%c", {ThemeInt(65)}},                    // not accepted
      {L"%*d", {ThemeInt(3), ThemeInt(1)}},       // star width
      {L"%.*f", {ThemeInt(3), ThemeFloat(1.0)}},  // star precision
      {L"%1234d", {ThemeInt(1)}},                 // width beyond three digits
      {L"%.1234f", {ThemeFloat(1.0)}},            // precision beyond three digits
      {L"trailing %", {}},                        // cut short
  };
  int index = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(FormatThemeText(c.format, c.args), c.format) << "case " << index;
    ++index;
  }
  EXPECT_EQ(FormatThemeText(nullptr, {ThemeInt(1)}), L"");
}

TEST(ThemeFormat, WidestAcceptedConversionsStayInBounds) {
  std::wstring out = FormatThemeText(L"%999.999f", {ThemeFloat(1e308)});
  EXPECT_GT(out.size(), 999u);
  EXPECT_EQ(FormatThemeText(L"%999d", {ThemeInt(-2147483647LL - 1)}).size(), 999u);
  EXPECT_EQ(FormatThemeText(L"%999s", {ThemeText(L"ab")}).size(), 999u);
}

TEST(CheckedFormat, FormatsOnlyATextWithExactlyOneDoubleConversion) {
  struct Case {
    const wchar_t* format;
    const wchar_t* want;
  };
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
      {L"%lf", L"1.500000"},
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
  ASSERT_EQ(out.size(), 300u);
  EXPECT_EQ(out.substr(297), L"2.0");
}

TEST(CheckedFormat, OneIntegerOrOneDoubleWithFlagsAndPrecision) {
  EXPECT_EQ(FormatThemeText(L"%d%%", {ThemeInt(40)}), L"40%");
  EXPECT_EQ(FormatThemeText(L"%-6.2f|", {ThemeFloat(1.5)}), L"1.50  |");
}

TEST(CheckedFormat, TenthsRoundHalvesUpWhateverTheRuntime) {
  struct Case {
    uint32_t ms, tenths;
  };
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
  EXPECT_EQ(FormatWithOneDouble(L"%0.1f", SecondsOneDecimal(1250)), L"1.3");
  EXPECT_EQ(FormatWithOneDouble(L"%0.1f", SecondsOneDecimal(1150)), L"1.2");
}

// The shown tenth is the one-decimal text of the seconds read back, whichever
// way it is worked out; halves are printed by this runtime.
TEST(CheckedFormat, ShownTenthsReadTheOneDecimalTextBack) {
  for (uint32_t ms : {0u, 40u, 49u, 50u, 150u, 250u, 1149u, 1150u, 1260u, 9950u, 9951u, 67108900u, 4294967249u,
                      4294967250u, 4294967295u}) {
    SCOPED_TRACE(ms);
    wchar_t text[32];
    swprintf(text, 32, L"%0.1f", ms / 1000.0);
    const double read = wcstod(text, nullptr);
    EXPECT_EQ(ShownTenthSecondsDouble(ms), read);
    EXPECT_EQ(ShownTenthSeconds(ms), float(read));
  }
}

// One decimal of the quotient as a view holds it: the float and the double of
// one quotient print different neighbours where the float falls below a half.
TEST(CheckedFormat, OneDecimalSecondsOfEitherQuotient) {
  struct Case {
    int64_t ms;
    const wchar_t* single;
    const wchar_t* wide;
  } const cases[] = {{0, L"0.0", L"0.0"},
                     {1050, L"1.0", L"1.1"},
                     {9950, L"9.9", L"9.9"},
                     {9951, L"10.0", L"10.0"},
                     {10150, L"10.1", L"10.2"},
                     {-1550, L"-1.5", L"-1.6"},
                     {32768049, L"32768.1", L"32768.0"},
                     {4294967295LL, L"4294967.5", L"4294967.3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(OneDecimalSecondsText(c.ms, SecondsQuotient::kSingle), c.single);
    EXPECT_EQ(OneDecimalSecondsText(c.ms, SecondsQuotient::kDouble), c.wide);
  }
}

}  // namespace
