// The record ids' texts: subkey names and the ban list, natively too.
#include "history/kelbrunid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <wchar.h>

namespace {

// Two tables feed texts to the id parsers and compare the pairs that come out, first for single
// subkey names and then for ban lists, whose parts follow the same rule of exactly two pieces
// between dashes. The packing of a pair into one number and the ban lookup are checked on the
// side.
TEST(RecordKeyName, SplitsAtRunsOfDashes) {
  struct Case {
    const wchar_t* text;
    bool ok;
    int32_t mainId, subId;
  } cases[] = {
      {L"12-7", true, 12, 7}, {L"12---7", true, 12, 7}, {L"-12-7-", true, 12, 7}, {L"x-7", true, 0, 7},
      {L"12", false, 0, 0},   {L"12-7-3", false, 0, 0}, {L"", false, 0, 0},       {L"---", false, 0, 0},
  };
  for (const Case& c : cases) {
    // No accepted row expects -1, so an output left unset would show.
    int32_t m = -1, s = -1;
    EXPECT_EQ(SplitKelbrunPair(c.text, &m, &s), c.ok) << "case " << (&c - cases);
    if (c.ok) {
      EXPECT_EQ(m, c.mainId);
      EXPECT_EQ(s, c.subId);
    }
  }
  EXPECT_EQ(MakeKelbrunRecordId(70000, 1) >> 16, 4464u);
  // The sub id is cut to 16 bits before it is joined, so its sign does not spill into the main id.
  EXPECT_EQ(MakeKelbrunRecordId(1, -1), 0x0001FFFFu);
}

TEST(BanList, KeepsOnlyPartsThatArePairs) {
  struct Case {
    const wchar_t* text;
    // A number too large for int32_t is held at 2147483647; the part is not dropped.
    std::vector<std::pair<int32_t, int32_t>> pairs;
  } cases[] = {
      {L"12-7|3-4", {{12, 7}, {3, 4}}},
      {L"", {}},
      {L"|12-7||junk|5|1-2-3|-9--8-", {{12, 7}, {9, 8}}},
      {L"99999999999-1", {{2147483647, 1}}},
  };
  for (const Case& c : cases) {
    std::vector<KelbrunRecordId> out;
    ParseKelbrunBanList(c.text, out);
    std::vector<std::pair<int32_t, int32_t>> got;
    for (const KelbrunRecordId& id : out) got.push_back({id.mainId, id.subId});
    EXPECT_EQ(got, c.pairs) << "case " << (&c - cases);
    for (const auto& p : c.pairs) EXPECT_TRUE(IsBannedRecordId(out, p.first, p.second));
  }
  std::vector<KelbrunRecordId> none;
  // A null text counts as an empty list.
  ParseKelbrunBanList(nullptr, none);
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(IsBannedRecordId(none, 0, 0));
}

}  // namespace
