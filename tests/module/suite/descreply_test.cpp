// The description service's reply, natively too.
#include "module/suite/descreply.h"

#include <gtest/gtest.h>

namespace {

// Finding the marker decides success. Spaces before the number are skipped, missing digits give 0,
// and a number outside the int range is clamped to the nearer limit.
TEST(DescriptionReply, CountAfterTheMarker) {
  struct Case {
    const wchar_t* reply;
    bool ok;
    int count;
  } const cases[] = {
      {L"<root><memory>6021</memory></root>", true, 6021},
      {L"<memory> -12", true, -12},
      {L"<memory>x", true, 0},
      {L"<memory>", true, 0},
      {L"<memory>99999999999999999999", true, 2147483647},
      {L"<memory>-99999999999999999999", true, -2147483647 - 1},
      {L"a<memory>1<memory>2", true, 1},
      {L"<MEMORY>5", false, -7},
      {L"", false, -7},
  };
  for (const Case& c : cases) {
    // A failed parse must leave the caller's value alone, so -7 has to survive it.
    int count = -7;
    EXPECT_EQ(ParseDescriptionCount(c.reply, &count), c.ok) << c.reply;
    EXPECT_EQ(count, c.count) << c.reply;
  }
  int count = 0;
  EXPECT_FALSE(ParseDescriptionCount(nullptr, &count));
  EXPECT_FALSE(ParseDescriptionCount(L"<memory>1", nullptr));
}

}  // namespace
