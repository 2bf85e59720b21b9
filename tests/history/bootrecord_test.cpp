// Statement text, UTF-8 cuts and row decoding of the boot record store.
#include "history/bootrecord.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "boottime/boottick.h"

using namespace bootsql;

namespace {

// XOR with the same key undoes itself, so this one step turns milliseconds into the stored form.
// The cast matters because the rows hold the column as signed decimal text, and a set top bit must
// come out as a minus sign.
int32_t Scrambled(uint32_t ms) { return static_cast<int32_t>(ms ^ kBootTickKey); }

}  // namespace

// Names go in bare, numbers in decimal, and the template's own text is copied as it stands, down
// to the two spaces before "desc".
TEST(BootStatement, FillsTemplatesAndDoublesQuotesInTexts) {
  EXPECT_EQ(FormatStatement("select * from %s where %s<=%d and %s=0 order by %s  desc limit %d",
                            {SqlArg::Name(kBootTable), SqlArg::Name(kDayKey), SqlArg::Int(-5), SqlArg::Name(kRemoved),
                             SqlArg::Name(kDayKey), SqlArg::Int(80)}),
            "select * from BootRecord where dkey<=-5 and rmflag=0 order by dkey  desc limit 80");
  // The outer quotes belong to the template; the argument brings three more, and these are
  // doubled. The run of three at the end is therefore the doubled quote after x plus the
  // template's closing one.
  EXPECT_EQ(FormatStatement("select * from %s where %s='%s'",
                            {SqlArg::Name(kNewItemTable), SqlArg::Name(kItemKey), SqlArg::Text("it's 'x'")}),
            "select * from NewItems where dp='it''s ''x'''");
  // A wrong kind or count of arguments gives no statement at all.
  EXPECT_EQ(FormatStatement("%d", {SqlArg::Name("x")}), "");
  // One argument short here, one too many on the next line: a surplus is refused just as a
  // shortage is, with the empty string as the failure answer.
  EXPECT_EQ(FormatStatement("%s %s", {SqlArg::Name("x")}), "");
  EXPECT_EQ(FormatStatement("%s", {SqlArg::Name("x"), SqlArg::Int(1)}), "");
}

TEST(BootStatement, LongTextsAreNeverCutInsideTheStatement) {
  // A key that ends in a doubled quote right where a 260-character buffer
  // would end must stay whole: a cut there leaves a valid statement about
  // another key.
  std::string key(225, 'k');
  // The text before the key takes 33 characters, so 225 k's put the doubled quote at offsets 258
  // and 259. A 260-character buffer keeps 259 characters before its terminator and would end right
  // after the first quote, which then closes the literal around the shorter key.
  std::string statement =
      FormatStatement("select * from %s where %s='%s'",
                      {SqlArg::Name(kNewItemTable), SqlArg::Name(kItemKey), SqlArg::Text(key + "'x")});
  EXPECT_EQ(statement, "select * from NewItems where dp='" + key + "''x'");
  // Without quotes to double, the size must be exactly the text plus the template's two quotes:
  // 5002.
  std::string big(5000, 'n');
  EXPECT_EQ(FormatStatement("'%s'", {SqlArg::Text(big)}).size(), big.size() + 2);
}

TEST(BootStatement, TheStoresTextStatements) {
  // The call passes three flags for four columns; reinstallflag is stored as '0'. The time is
  // written as given, 42000 staying 42000, so a caller that wants the scrambled form has to pass
  // it that way.
  EXPECT_EQ(InsertBootStatement(-86400, "k'1", "a,b", 42000, 1, 0, 1),
            "insert into BootRecord(dkey, bootkey, newborn, btime, rmflag, powerspeedflag, leakfixflag, "
            "reinstallflag)values('-86400', 'k''1', 'a,b', '42000', '1', '0', '1', '0')");
  EXPECT_EQ(InsertNewItemStatement("it's", "d'"), "insert into NewItems(dp, description)values('it''s', 'd''')");
  EXPECT_EQ(SelectNewItemStatement("'"), "select * from NewItems where dp=''''");
  EXPECT_EQ(SelectBootKeyStatement("k"), "select * from BootRecord where bootkey='k'");
  // The key's four quotes are doubled, so the whole text stays one literal and the update still
  // matches on a single bootkey.
  EXPECT_EQ(MarkRemovedStatement("a' or '1'='1"), "update BootRecord set rmflag=1 where bootkey='a'' or ''1''=''1'");
}

TEST(BootUtf8, CutsOnlyAtCharacterBoundaries) {
  const std::string han = "\xe4\xb8\xad";        // 3 bytes
  const std::string emoji = "\xf0\x9f\x98\x80";  // 4 bytes
  // The expected length is the longest prefix within max that ends between characters. For "a" and
  // a 3-byte character, max 3 falls inside the character and gives 1, while max 4 takes it whole.
  // A first character longer than max gives 0.
  struct Case {
    std::string text;
    size_t max;
    size_t expected;
  } cases[] = {
      {"abc", 3, 3},     {"abc", 2, 2},       {"a" + han, 3, 1},   {"a" + han, 4, 4},         {han + han, 5, 3},
      {han + han, 6, 6}, {"\xc3\xa9x", 1, 0}, {"a" + emoji, 4, 1}, {"a" + emoji + "b", 5, 5}, {"", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8PrefixLength(c.text.data(), c.text.size(), c.max), c.expected) << c.text << " " << c.max;
  }
  std::string many;
  for (int i = 0; i < 700; ++i) many += han;
  // The 700 characters make 2100 bytes. 682 of them fill 2046 bytes, and the next would end at
  // 2049, past the limit.
  std::string cut = CutUtf8(many, kNewbornBytes);
  EXPECT_EQ(cut.size(), 2046u);
  EXPECT_EQ(cut, many.substr(0, 2046));
}

TEST(BootRow, ParsesLeadingIntegers) {
  // Parsing skips leading spaces, takes a sign and stops at the first character that is no digit.
  // Values wrap modulo 2^32, so 4294967295 becomes -1. Text without leading digits gives 0, which
  // a caller can't tell from a written zero.
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"1394006400", 1394006400}, {"-12abc", -12},           {"+7", 7}, {"abc", 0}, {"", 0}, {"  42", 42},
               {"4294967295", -1},         {"-2147483648", INT32_MIN}};
  for (const Case& c : cases) EXPECT_EQ(ParseLeadingInt(c.text), c.value) << c.text;
  EXPECT_EQ(ParseLeadingInt(nullptr), 0);
}

TEST(BootImport, DayKeyLists) {
  // The result is ascending and free of repeats, whatever the order of the list. Zero marks an
  // unusable entry and is dropped, whether written as 0 or got from x. Values wrap to 32 bits:
  // 4294967297 is 2^32 + 1 and becomes day 1.
  struct Case {
    const char* list;
    std::vector<int32_t> days;
  } cases[] = {
      {"1394006400,1393920000", {1393920000, 1394006400}},
      {"5,5,,0,x,7", {5, 7}},  // twice, empty, zero and no digits
      {" 3,", {3}},
      {"-2,4294967297", {-2, 1}},
      {"", {}},
      {",,,", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDayKeyList(c.list), c.days) << c.list;
}

TEST(BootRow, DecodesColumnsByNameAndDropsUnusableRows) {
  std::string good = std::to_string(Scrambled(60000));
  // The table below expects 299000 for this value, not 300000: decoding limits the time it hands
  // out.
  std::string capped = std::to_string(Scrambled(300000));
  // The stored text here is the key itself, not "0", and turns to zero only when unscrambled. Both
  // zeros must drop the row, so the check is needed before and after unscrambling.
  std::string zeroAfter = std::to_string(Scrambled(0));
  struct Case {
    const char* name;
    const char* btime;
    bool kept;
    uint32_t ms;
  } cases[] = {
      {"plain", good.c_str(), true, 60000}, {"at the cap", capped.c_str(), true, 299000},
      {"zero stored", "0", false, 0},       {"zero unscrambled", zeroAfter.c_str(), false, 0},
      {"null value", nullptr, false, 0},
  };
  for (const Case& c : cases) {
    // Mixed case in DKEY and PowerSpeedFlag shows that names match without regard to case, and
    // "other" that an unknown column is passed over.
    const char* names[] = {"DKEY",           "bootkey",     "newborn",       "btime", "rmflag",
                           "PowerSpeedFlag", "leakfixflag", "reinstallflag", "other"};
    const char* values[] = {"1394006400", "20140305080000", "a.exe,b.exe", c.btime, "1", "2", "3", "4", "x"};
    BootRecord r;
    bool kept = DecodeBootRecordRow(9, const_cast<char**>(values), const_cast<char**>(names), &r);
    EXPECT_EQ(kept, c.kept) << c.name;
    // The record is not initialised here, so its fields are compared only when the row was both
    // expected and reported as kept.
    if (!kept || !c.kept) continue;
    EXPECT_EQ(r.btime, c.ms) << c.name;
    EXPECT_EQ(r.dkey, 1394006400);
    EXPECT_STREQ(r.bootkey, "20140305080000");
    EXPECT_STREQ(r.newborn, "a.exe,b.exe");
    EXPECT_EQ(r.rmflag, 1);
    EXPECT_EQ(r.powerspeedflag, 2);
    EXPECT_EQ(r.leakfixflag, 3);
    EXPECT_EQ(r.reinstallflag, 4);
  }
  // A NULL column name ends the row too.
  const char* names[] = {"dkey", nullptr};
  const char* values[] = {"1", "2"};
  BootRecord r;
  EXPECT_FALSE(DecodeBootRecordRow(2, const_cast<char**>(values), const_cast<char**>(names), &r));
}

// Decoding by the positions found once must answer exactly as decoding each
// row by its names, whatever the statement's columns.
TEST(BootRow, DecodesByPositionAsByName) {
  std::string good = std::to_string(Scrambled(60000));
  std::string capped = std::to_string(Scrambled(300000));
  // 65 bytes, too long for the key field, so the cut at a character boundary is compared between
  // the decoders as well.
  std::string longKey = std::string(62, 'k') + "\xe4\xb8\xad";
  struct Case {
    const char* name;
    std::vector<const char*> names, values;
  } cases[] = {
      {"all fields",
       {"dkey", "bootkey", "newborn", "btime", "rmflag", "powerspeedflag", "leakfixflag", "reinstallflag"},
       {"1394006400", "20140305080000", "a.exe", good.c_str(), "1", "2", "3", "4"}},
      {"another order and case",
       {"ReinstallFlag", "BTIME", "other", "Newborn", "DKey", "leakfixflag", "BootKey", "rmflag"},
       {"4", capped.c_str(), "x", "b.exe", "-7", "3", longKey.c_str(), "1"}},
      {"fields missing", {"bootkey", "dkey"}, {"k", "12"}},
      {"no columns", {}, {}},
      {"a NULL value", {"dkey", "bootkey", "btime"}, {"1", nullptr, good.c_str()}},
      {"a NULL name", {"dkey", nullptr}, {"1", "2"}},
      {"zero stored", {"btime", "dkey"}, {"0", "1"}},
      {"a field twice, the first dropping the row", {"btime", "dkey", "btime"}, {"0", "1", good.c_str()}},
      {"a field twice, the last one kept", {"dkey", "bootkey", "dkey"}, {"1", "k", "2"}},
  };
  for (const Case& c : cases) {
    int n = int(c.names.size());
    char** names = const_cast<char**>(c.names.data());
    char** values = const_cast<char**>(c.values.data());
    BootRecord byName, byPosition;
    // The records are compared with memcmp over their full size, which takes in padding, fields
    // without a column and the bytes after each text's terminator. Both must start out zeroed or
    // equal rows could differ there.
    memset(&byName, 0, sizeof(byName));
    memset(&byPosition, 0, sizeof(byPosition));
    bool kept = DecodeBootRecordRow(n, values, names, &byName);
    BootRowColumns columns;
    columns.Bind(n, names);
    EXPECT_EQ(columns.Decode(values, &byPosition), kept) << c.name;
    int32_t dkey = -1;
    char key[sizeof(BootRecord::bootkey)];
    // DecodeKey hands out just the day and the boot key, yet must refuse the same rows as Decode,
    // such as one whose btime is "0". Otherwise a key could be listed for a record that can't be
    // read.
    EXPECT_EQ(columns.DecodeKey(values, &dkey, key), kept) << c.name;
    if (!kept) continue;
    EXPECT_EQ(memcmp(&byName, &byPosition, sizeof(byName)), 0) << c.name;
    EXPECT_EQ(dkey, byName.dkey) << c.name;
    EXPECT_STREQ(key, byName.bootkey) << c.name;
  }

  // A second statement's names may sit in the same array: after Reset the
  // positions are found again.
  const char* names[] = {"dkey", "bootkey"};
  const char* first[] = {"1", "a"};
  BootRowColumns columns;
  columns.Bind(2, const_cast<char**>(names));
  BootRecord r;
  ASSERT_TRUE(columns.Decode(const_cast<char**>(first), &r));
  EXPECT_EQ(r.dkey, 1);
  // The array keeps its address while its contents swap. With the old positions kept, "b" would be
  // read as the day, giving 0, and "2" as the boot key.
  names[0] = "bootkey";
  names[1] = "dkey";
  columns.Reset();
  columns.Bind(2, const_cast<char**>(names));
  const char* second[] = {"b", "2"};
  ASSERT_TRUE(columns.Decode(const_cast<char**>(second), &r));
  EXPECT_EQ(r.dkey, 2);
  EXPECT_STREQ(r.bootkey, "b");
}

TEST(BootRow, CutsLongValuesToTheirFieldsAtCharacterBoundaries) {
  std::string key(62, 'k');
  key += "\xe4\xb8\xad";  // straddles byte 63
  std::string list;
  for (int i = 0; i < 1000; ++i) list += "\xe4\xb8\xad";
  std::string btime = std::to_string(Scrambled(1000));
  const char* names[] = {"bootkey", "newborn", "btime"};
  const char* values[] = {key.c_str(), list.c_str(), btime.c_str()};
  BootRecord r;
  ASSERT_TRUE(DecodeBootRecordRow(3, const_cast<char**>(values), const_cast<char**>(names), &r));
  // The character after the 62 k's doesn't fit as a whole, so it is left out entirely instead of
  // leaving part of its bytes in the field.
  EXPECT_EQ(std::string(r.bootkey), std::string(62, 'k'));
  EXPECT_EQ(strlen(r.newborn), 2046u);

  std::string item(300, 'i');
  const char* itemNames[] = {"dp", "description"};
  const char* itemValues[] = {item.c_str(), "desc"};
  NewItemRecord n;
  ASSERT_TRUE(DecodeNewItemRow(2, const_cast<char**>(itemValues), const_cast<char**>(itemNames), &n));
  // The letters are one byte each, so the cut needs no step back to a boundary and the field is
  // filled to its limit of 259.
  EXPECT_EQ(strlen(n.dp), 259u);
  EXPECT_STREQ(n.description, "desc");
  itemValues[1] = nullptr;
  EXPECT_FALSE(DecodeNewItemRow(2, const_cast<char**>(itemValues), const_cast<char**>(itemNames), &n));
}

TEST(BootTick, UnscramblesInPlace) {
  // The key is spelled out instead of using kBootTickKey. The other tests scramble with the
  // constant and would follow a change to it; this one fails, as values already stored under the
  // old key would no longer decode.
  uint32_t v = 60000u ^ 0x5A7E2C19u;
  EXPECT_EQ(UnscrambleBootTick(&v), 4);
  EXPECT_EQ(v, 60000u);
  EXPECT_EQ(UnscrambleBootTick(nullptr), 0);
  EXPECT_EQ(UnscrambledBootTime(Scrambled(0)), 0u);
}

TEST(BootDayWindow, ChoosesDaysAndKeepsTheirRecords) {
  auto make = [](std::initializer_list<int32_t> days) {
    std::vector<BootRecord> list;
    for (int32_t d : days) {
      BootRecord r = {};
      r.dkey = d;
      list.push_back(r);
    }
    return list;
  };
  std::vector<BootRecord> list = make({5, 1, 9, 3, 9, 7, 2, 8});
  // Days are counted, not records: 9 occurs twice but takes one of the three places. Asking for 20
  // on the next line gives the 7 distinct days of the 8 records.
  EXPECT_EQ(GreatestDays(list, 3), (std::set<int32_t>{7, 8, 9}));
  EXPECT_EQ(GreatestDays(list, 20).size(), 7u);
  // The first n + 1 distinct days met, the greatest of them dropped.
  EXPECT_EQ(EarliestDaysInOrder(list, 3), (std::set<int32_t>{1, 3, 5}));
  // Two distinct days are fewer than the four looked for, so none is dropped and both remain. In
  // the case above, 5, 1, 9 and 3 are met first and 9 goes.
  EXPECT_EQ(EarliestDaysInOrder(make({4, 4, 2}), 3), (std::set<int32_t>{2, 4}));
  // Filtering happens in place and follows the list, not the set: 9, 9, 2 keep their relative
  // order, and both records of day 9 stay.
  KeepDays(list, {9, 2});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].dkey, 9);
  EXPECT_EQ(list[1].dkey, 9);
  EXPECT_EQ(list[2].dkey, 2);
}
