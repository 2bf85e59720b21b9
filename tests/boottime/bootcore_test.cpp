// The byte- and text-level boot data pieces, natively under the sanitizers
// too: the boot-time key, the container, the ranking arithmetic and the
// process-log records.
#include "boottime/bootcore.h"

#include <gtest/gtest.h>

#include "boottime/boottick.h"
#include "tools/bootenc/bootenc.h"

namespace {

// Checks the parsing and arithmetic under the boot data on fixed inputs, mostly as tables of cases
// with the expected result beside each. Inputs that need an encoded form are built by the bootenc
// tool and taken apart again by the code under test, so encoder and decoder have to agree.
// Malformed, empty and oversized inputs stand next to the good ones, to pin down what is dropped,
// clamped or read as zero. The tests use no registry, files or kernel, share no state and can run
// in any order.
TEST(BootTick, XorInMemoryOrder) {
  uint8_t bytes[4] = {0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(UnscrambleBootTick(bytes), 4);
  EXPECT_EQ(bytes[0], 0x01 ^ 0x19);
  EXPECT_EQ(bytes[3], 0x04 ^ 0x5A);
  EXPECT_EQ(UnscrambleBootTick(nullptr), 0);
  // A stored tick up to 3600000 is taken as plain milliseconds and a larger one is XORed with the
  // key. One hour exactly therefore comes back unchanged, while 3600001 is already treated as
  // scrambled.
  struct Case {
    uint32_t stored, ms;
  } const cases[] = {{0, 0}, {3600000, 3600000}, {3600001, 3600001 ^ kBootTickKey}, {45000 ^ kBootTickKey, 45000}};
  for (const Case& c : cases) EXPECT_EQ(DecodeStoredBootTick(c.stored), c.ms) << c.stored;
}

TEST(Container, RoundTripAndBounds) {
  std::string file = bootenc::Container("4,10$$$4,20");
  ASSERT_GE(file.size(), kContainerHeaderSize);
  ContainerHeader h = ParseContainerHeader(reinterpret_cast<const uint8_t*>(file.data()));
  EXPECT_EQ(h.offset, 12u);
  EXPECT_EQ(h.version, 1u);
  EXPECT_TRUE(AcceptContainerHeader(h, file.size(), 1));
  // The payload is cut out into its own string because XorWithKey changes the bytes in place; the
  // file's copy stays encoded.
  std::string payload = file.substr(h.offset, h.length);
  const uint8_t key = kBootDataKey;
  XorWithKey(reinterpret_cast<uint8_t*>(&payload[0]), payload.size(), &key, 1);
  std::string text;
  EXPECT_TRUE(ContainerPayloadText(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), text));
  EXPECT_EQ(text, "4,10$$$4,20");
  // Offset plus length may reach the file size but not pass it: 12 + 10 = 22 is accepted and 12 +
  // 11 = 23 is not. Offset 0 is refused even though 0 + 22 would fit, and so is an empty payload.
  // Version 2 passes although the caller gives 1.
  struct Case {
    uint32_t offset, version, length;
    uint64_t size;
    bool ok;
  } const cases[] = {
      {12, 1, 10, 22, true},
      {12, 2, 10, 22, true},
      {0, 2, 22, 22, false},
      {12, 1, 0, 22, false},
      {4000, 1, 10, 22, false},
      {12, 1, 11, 22, false},
      {0xFFFFFFFF, 1, 0xFFFFFFFF, 22, false},
  };
  for (const Case& c : cases) {
    ContainerHeader x;
    x.offset = c.offset, x.version = c.version, x.length = c.length;
    EXPECT_EQ(AcceptContainerHeader(x, c.size, 1), c.ok) << c.offset << "/" << c.version << "/" << c.length;
  }
}

TEST(Ranking, ArithmeticAndBands) {
  std::vector<uint32_t> buckets;
  // Only records whose first field is exactly 4 and which have a second field become buckets. Here
  // "5,9", the bare "4" and " 4,5" with its leading space are dropped, "4,x" counts as 0, and the
  // extra field after 30 is ignored. The return value is the sum, 0 + 30 + 70 = 100.
  EXPECT_EQ(ParseRankRecords(L"5,9$$$4$$$4,x$$$4,30,extra$$$ 4,5$$$4,70", buckets), 100u);
  EXPECT_EQ(buckets, (std::vector<uint32_t>{0, 30, 70}));
  // An empty count is a bucket of 0 that keeps every later second in place.
  std::vector<uint32_t> gaps;
  EXPECT_EQ(ParseRankRecords(L"4,20$$$4,$$$4,,$$$4,80$$$", gaps), 100u);
  EXPECT_EQ(gaps, (std::vector<uint32_t>{20, 0, 0, 80}));
  // The share is what remains of the total after the buckets before the given second: 100 - (20 +
  // 0 + 0) = 80. Below, second 2 leaves 100 - (0 + 30) = 70, and a second past the last bucket
  // gives 10.
  EXPECT_EQ(SlowerSharePercent(gaps, 100, 3), 80u);
  EXPECT_EQ(SlowerSharePercent(buckets, 100, 0), 100u);
  EXPECT_EQ(SlowerSharePercent(buckets, 100, 2), 70u);
  EXPECT_EQ(SlowerSharePercent(buckets, 100, 3), 10u);
  EXPECT_EQ(SlowerSharePercent({0, 0}, 0, 0), 10u) << "no division by zero";
  EXPECT_EQ(SlowerSharePercent({30000000, 20000000}, 50000000, 1), 40u);
  // The stars climb to 4 around 30 percent and fall again after it, so the same count occurs on
  // both sides and the colour tells them apart. The pairs 30/31 and 59/60 hold the two colour
  // edges.
  struct Band {
    int32_t p, stars;
    BeatColour colour;
  } const bands[] = {
      {9, 0, kBeatRed},    {10, 1, kBeatRed},   {15, 2, kBeatRed},   {24, 3, kBeatRed},
      {30, 4, kBeatRed},   {31, 4, kBeatBlue},  {50, 3, kBeatBlue},  {59, 3, kBeatBlue},
      {60, 2, kBeatGreen}, {80, 1, kBeatGreen}, {99, 0, kBeatGreen},
  };
  for (const Band& b : bands) {
    EXPECT_EQ(StarBarCountFor(b.p), b.stars) << b.p;
    EXPECT_EQ(BeatColourOf(b.p), b.colour) << b.p;
  }
  // The all-ones value gets 10 of its own; other values are kept within 1 to 99, so neither 0 nor
  // 100 is ever shown.
  EXPECT_EQ(MapBeatPercent(uint32_t(-1)), 10);
  EXPECT_EQ(MapBeatPercent(0), 1);
  EXPECT_EQ(MapBeatPercent(100), 99);
  EXPECT_EQ(MapBeatPercent(42), 42);
}

TEST(ProcessRecords, FieldsAndCosts) {
  bootenc::ProcessRecord in;
  in.createTime = 1717402000;
  in.createMs = 250;
  in.exitTime = 1717402003;
  in.kernelTime = 11;
  in.userTime = 22;
  in.pid = 300;
  in.parentPid = 200;
  in.path = "C:\\Windows\\System32\\Svc Host.exe\r\n";
  ProcRecord r;
  std::string text = bootenc::RecordText(in);
  // Widening char by char is enough because the record text is plain ASCII. The parser lowers the
  // path's case and cuts the line end before the System32 check.
  ParseProcRecordText(std::wstring(text.begin(), text.end()), r);
  EXPECT_EQ(r.createTime, 1717402000u);
  EXPECT_EQ(r.createMs, 250u);
  EXPECT_EQ(r.exitTime, 1717402003u);
  EXPECT_EQ(r.kernelTime, 11u);
  EXPECT_EQ(r.userTime, 22u);
  EXPECT_EQ(r.pid, 300u);
  EXPECT_EQ(r.parentPid, 200u);
  EXPECT_EQ(r.path, L"c:\\windows\\system32\\svc host.exe");
  EXPECT_TRUE(r.isSystem32);
  // The same record is parsed into again on purpose: fields missing from the new text must be
  // cleared, not keep pid 300 and the old path.
  ParseProcRecordText(L"UserTime:5", r);
  EXPECT_EQ(r.pid, 0u);
  EXPECT_TRUE(r.path.empty());

  // The result is own / all * boot / 10000 and never less than 1: 30 of 100 over 1e8 gives 0.3 *
  // 10000 = 3000.
  EXPECT_EQ(ProcessShareMs(0, 0, 1e8), 1u) << "no processor time at all";
  EXPECT_EQ(ProcessShareMs(0, 100, 1e8), 1u);
  EXPECT_EQ(ProcessShareMs(30, 100, 1e8), 3000u);
  // The duration is rounded to whole seconds before it caps the cost: 2.4 gives 2000 and 1.5 also
  // gives 2000. When it rounds to 0, as 0.4 does, or is negative, there is no cap.
  EXPECT_EQ(CapByDuration(3000, 2.4), 2000u);
  EXPECT_EQ(CapByDuration(3000, 0.4), 3000u);
  EXPECT_EQ(CapByDuration(5000, 1.5), 2000u);
  EXPECT_EQ(CapByDuration(5000, -3), 5000u);
}

// The share is taken in double precision, each step rounded: carried wider
// (as the x87 unit would), these values truncate one millisecond apart.
TEST(ProcessRecords, ShareRoundsEachStepToDouble) {
  // In exact arithmetic the first row is 355 / 1250 * 30000 = 8520, but the rounded double lands
  // just below and truncates to 8519. Likewise 72 becomes 71, 144 becomes 143 and 24 becomes 23,
  // while the other rows come out whole. Reordering the multiplications could move these results.
  struct Case {
    uint32_t own;
    uint64_t all;
    double boot;
    uint32_t want;
  } const cases[] = {
      {355, 1250, 3e8, 8519}, {3, 1250, 3e8, 71},       {6, 1250, 3e8, 143},  {3, 1250, 1e8, 23},
      {5, 1250, 1e8, 40},     {3, 3000, 1e8, 10},       {6, 3000, 4.5e8, 90}, {10, 1250, 4.5e8, 360},
      {30, 100, 1e8, 3000},   {1250, 1250, 3e8, 30000},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProcessShareMs(c.own, c.all, c.boot), c.want) << c.own << " of " << c.all << " over " << c.boot;
}

TEST(ProcessLogLines, EndsAndLimits) {
  std::string log = bootenc::ProcessLog({"PID:1", "PID:2"});
  std::vector<std::u16string> lines;
  SplitProcLogLines(reinterpret_cast<const uint8_t*>(log.data()), log.size(), lines);
  ASSERT_EQ(lines.size(), 2u) << "CR LF ends one line, empty lines are left out";
  // The splitter leaves each line in its encoded form; decoding is a later step.
  EXPECT_EQ(std::string(lines[0].begin(), lines[0].end()), bootenc::LibraryValue("PID:1"));

  // The byte counts are passed to the string constructor because the UTF-16 text contains zero
  // bytes, at which a plain literal would end.
  struct Case {
    std::string bytes;
    size_t lines;
  } const cases[] = {
      {std::string("a\0\r\0\r\0b\0\n\0", 10), 2},
      {std::string("a\0b", 3), 1},  // the odd last byte is no character
      {std::string("a", 1), 0},
      {std::string("\n\0\r\0", 4), 0},
      {std::string(), 0},
  };
  for (const Case& c : cases) {
    lines.clear();
    SplitProcLogLines(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), lines);
    EXPECT_EQ(lines.size(), c.lines) << c.bytes.size() << " bytes";
  }
  lines.clear();
  SplitProcLogLines(nullptr, 4, lines);
  EXPECT_TRUE(lines.empty());

  // Two bytes make one character and no line end occurs, so the whole buffer is a single line.
  std::string big(kProcessLogByteLimit, 'a');
  SplitProcLogLines(reinterpret_cast<const uint8_t*>(big.data()), big.size(), lines);
  EXPECT_EQ(lines.size(), 1u) << "a log of exactly the limit is read";
  big.push_back('a');
  lines.clear();
  SplitProcLogLines(reinterpret_cast<const uint8_t*>(big.data()), big.size(), lines);
  EXPECT_TRUE(lines.empty()) << "one byte above the limit: nothing";
}

// Links hold indexes into the records, not pids. In the two-cycle, record 0 is linked under record
// 1, and the link back is left out because it would close a loop. A record whose parent pid is 0
// cannot serve as a parent either: pid 6 names pid 5 and still gets no link.
TEST(ProcessLogLinks, ParentsCyclesAndClaims) {
  struct Case {
    const char* name;
    std::vector<ProcIds> records;
    std::vector<std::pair<size_t, size_t>> links;  // child, parent in link order
  } const cases[] = {
      {"chain linked from the leaf up", {{300, 200}, {200, 100}, {100, 4}, {4, 1}}, {{0, 1}, {1, 2}, {2, 3}}},
      {"self-parent", {{10, 10}, {11, 10}}, {{1, 0}}},
      {"two-cycle", {{20, 30}, {30, 20}, {40, 20}}, {{0, 1}, {2, 0}}},
      {"pid 0 and parent pid 0 stay unlinked", {{0, 5}, {5, 0}, {6, 5}}, {}},
      {"the first claim of a pid wins", {{50, 1}, {50, 1}, {60, 50}}, {{2, 0}}},
      {"no such parent", {{7, 99}}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<size_t, size_t>> got;
    for (const ProcLink& link : LinkProcessParents(c.records)) got.emplace_back(link.child, link.parent);
    EXPECT_EQ(got, c.links) << c.name;
  }
}

// Two fields are path and cost, three are path, name and cost, and any other number is refused.
// The cost is read like a lenient integer: leading spaces and trailing letters are passed over,
// and a value too large for 32 bits stops at 0x7FFFFFFF.
TEST(BootItemValues, FieldsAndCost) {
  struct Case {
    const wchar_t* text;
    bool ok;
    const wchar_t* path;
    const wchar_t* name;
    int32_t cost;
  } const cases[] = {
      {L"C:\\a.exe####Alpha####1200", true, L"C:\\a.exe", L"Alpha", 1200},
      {L"C:\\c.exe####350", true, L"C:\\c.exe", L"", 350},
      {L"####7", true, L"", L"", 7},
      {L"p########5", true, L"p", L"", 5},
      {L"p####n####", true, L"p", L"n", 0},  // an empty cost is still the third field
      {L"path####", true, L"path", L"", 0},
      {L"p####n########", false, L"", L"", 0},
      {L"p####n#### -12ms", true, L"p", L"n", -12},
      {L"p####n####99999999999", true, L"p", L"n", 0x7FFFFFFF},
      {L"a####b####c####9", false, L"", L"", 0},
      {L"broken", false, L"", L"", 0},
      {L"", false, L"", L"", 0},
  };
  for (const Case& c : cases) {
    BootItemValue v;
    ASSERT_EQ(ParseBootItemValue(c.text, v), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(v.path, c.path) << c.text;
    EXPECT_EQ(v.name, c.name) << c.text;
    EXPECT_EQ(v.cost, c.cost) << c.text;
  }
}

// A name ends at a comma, and text left after the last comma is one more name if it is not empty.
// So "," gives one empty name and "audiosrv," gives no second one. Spaces are kept as part of the
// name.
TEST(ServiceLists, NamesBetweenCommas) {
  struct Case {
    const wchar_t* text;
    std::vector<std::wstring> names;
  } const cases[] = {
      {L"audiosrv,wuauserv", {L"audiosrv", L"wuauserv"}},
      {L"audiosrv,", {L"audiosrv"}},
      {L",a,,b", {L"", L"a", L"", L"b"}},
      {L" a , b", {L" a ", L" b"}},
      {L",", {L""}},
      {L"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitCommaList(c.text), c.names) << c.text;
}

// With true the 18 records count and with false the 17 record does. A 19 record is a bare name
// marked as listed. Records with the wrong number of fields, "19,x,y" and "18,b", are dropped.
// Costs are seconds turned into milliseconds, so 5e6 would be 5000000000, more than 32 bits hold,
// and becomes 0.
TEST(TimeReferences, RecordsOfTheOsKind) {
  const std::wstring text =
      L"18,Name,1.5$$$17,Old,2.5$$$19,AudioSrv$$$19,x,y$$$18,b$$$18,neg,-3$$$18,big,5e6$$$18,e,2e-1x";
  std::vector<TimeReferenceRecord> got = ParseTimeReferenceRecords(text, true);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].name, L"Name");
  EXPECT_FALSE(got[0].listed);
  EXPECT_EQ(got[0].costMs, 1500u);
  EXPECT_EQ(got[1].name, L"AudioSrv");
  EXPECT_TRUE(got[1].listed);
  EXPECT_EQ(got[2].costMs, 0u) << "a negative cost";
  EXPECT_EQ(got[3].costMs, 0u) << "beyond 32 bits of milliseconds";
  EXPECT_EQ(got[4].costMs, 200u);
  got = ParseTimeReferenceRecords(text, false);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, L"Old");
  EXPECT_EQ(got[0].costMs, 2500u);
  EXPECT_TRUE(ParseTimeReferenceRecords(L"", true).empty());
}

// Reading stops at the first character that does not fit, and an exponent without digits is
// ignored, so "1e+" is 1. Hexadecimal, inf and nan, which a C99 strtod accepts, give 0 here.
TEST(TimeReferences, DecimalLikeTheRuntime) {
  struct Case {
    const wchar_t* text;
    double value;
  } const cases[] = {
      {L"1.25", 1.25}, {L"  -2", -2},    {L"+.5", 0.5}, {L"3.", 3},      {L"1e3", 1000}, {L"1e", 1},
      {L"1e+", 1},     {L"2E-2s", 0.02}, {L".", 0},     {L"-", 0},       {L"x1", 0},     {L"0x10", 0},
      {L"inf", 0},     {L"nan", 0},      {L"\t7", 7},   {L"1.5.5", 1.5},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(WideToDouble(c.text), c.value) << c.text;
}

}  // namespace
