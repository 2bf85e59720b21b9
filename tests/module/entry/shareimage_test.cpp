// The export's count of startup programs, read from the text the host passes.
#include "module/entry/shareimage.h"

#include <gtest/gtest.h>

namespace {

TEST(ShareCount, TextReadsAsADecimalCount) {
  struct Case {
    const wchar_t* text;
    int32_t count;
  } cases[] = {
      {L"23", 23},
      {L" 7 ", 7},
      {L"0", 0},
      {L"", 0},
      {nullptr, 0},
      {L"23abc", 0},
      {L"abc", 0},
      {L"-5", 0},
      {L"2 3", 0},
      {L"2147483647", 2147483647},
      {L"2147483648", 0},
      {L"99999999999999999999", 0},
      {L"\x672c\x6b21 23", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.count, ParseShareCount(c.text)) << (c.text ? c.text : L"(null)");
  }
}

}  // namespace
