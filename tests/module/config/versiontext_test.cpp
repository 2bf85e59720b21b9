// Version texts of the configuration files, natively too.
#include "module/config/versiontext.h"

#include <gtest/gtest.h>

namespace {

TEST(VersionText, PartByPart) {
  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    int sign;
  } const cases[] = {
      {L"2", L"10", -1},
      {L"1.10", L"1.9", 1},
      {L"1.2", L"1.2.0", -1},
      {L"1,2,3", L"1.2.3", 0},
      {L"10.0.0.1002", L"10.0.0.999", 1},
      {L"1.2.3", L"1.2", 1},
      {L"1.2.", L"1.2", 0},  // a trailing separator adds no part
      {L"1..2", L"1.0.2", 0},
      {L".", L"", 1},
      {L" 7x.1", L"7.1", 0},
      {L"2147483647", L"-2147483648", 1},  // far apart: no overflow
      {L"-2147483648", L"2147483647", -1},
      {L"99999999999", L"2147483647", 0},  // saturates as the runtime reads it
      {L"", L"", 0},
      {nullptr, L"1", -1},
      {nullptr, nullptr, 0},
      {L"x", L"0", 0},
  };
  for (const Case& c : cases) {
    const int r = CompareVersionStrings(c.a, c.b);
    EXPECT_EQ(r, c.sign) << (c.a ? c.a : L"(null)") << " " << (c.b ? c.b : L"(null)");
  }
}

}  // namespace
