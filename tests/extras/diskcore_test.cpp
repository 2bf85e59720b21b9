// The survey's byte- and text-level parts: the disk model table and its
// units, IDENTIFY fields, the identify method by OS version, the DirectX
// text and the disk catalogue's query and reply texts.
#include <gtest/gtest.h>

#include <string.h>
#include <wctype.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "extras/diskcore.h"

// Feeds fixed texts and byte buffers to the parsing and table functions, so no disk or network is
// needed. The disk model table is checked for its shape, for chosen lookups and, with texts
// generated from its own patterns, against a plain reference search. Row order is part of the
// table's meaning: the first matching row wins, so the catch-all has to stay last. The remaining
// tests build IDENTIFY and SMART sectors by hand and compare catalogue texts with values written
// out in full.
TEST(DiskModelTable, RowsByClassAndCatchAllLast) {
  // Five slots let the class 1 to 4 index the array directly. The two ASSERTs in the loop keep a
  // bad class from writing outside it.
  int byClass[5] = {};
  for (const DiskModelRow& row : DiskModelTable) {
    ASSERT_GE(row.unitClass, 1);
    ASSERT_LE(row.unitClass, 4);
    ++byClass[row.unitClass];
  }
  EXPECT_EQ(byClass[1], 179);
  EXPECT_EQ(byClass[2], 62);
  EXPECT_EQ(byClass[3], 16);
  EXPECT_EQ(byClass[4], 15);
  const DiskModelRow& last = DiskModelTable[kDiskModelRowCount - 1];
  EXPECT_EQ(last.unitClass, 1);
  EXPECT_STREQ(last.model, L".*");
  EXPECT_STREQ(last.firmware, L".*");
}

TEST(DiskModelTable, UnitClassOfCaptionAndFirmware) {
  // The same caption can land in different classes by firmware alone: SP0802N with UR100-11 is
  // class 3 and with BH100-11 class 1. Captions and firmware match without regard to case.
  struct Case {
    const wchar_t* caption;
    const wchar_t* firmware;
    int32_t unitClass;
  } cases[] = {
      {L"SAMSUNG SP0802N", L"UR100-11", 3},
      {L"SAMSUNG SP0802N", L"BH100-11", 1},
      // The class-3 row for TK200 comes before the class-1 row for TK.00.
      {L"SAMSUNG SP0802N", L"TK200-11", 3},
      {L"FUJITSU MHV2080AH", L"892C0A", 1},
      {L"FUJITSU MHV2080AH", L"00850010", 4},
      {L"fujitsu mhv2080ah", L"892c0a", 1},
      {L"fujitsu mhv2080ah", L"00850010", 4},
      // No anchored Seagate row takes the suffix; "^ST.*" does.
      {L"ST3500418AS ATA Device", L"CC38", 1},
      {L"Maxtor 6Y080L0", L"YAR41BW0", 2},
      {L"FUJITSU MHT2040BH", L"0000", 2},
      // A row with an empty firmware pattern takes only an empty firmware.
      {L"IC25N040ATCS05-0", L"", 1},
      {L"", L"", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LookupDiskUnitClass(c.caption, c.firmware), c.unitClass) << c.caption << L" / " << c.firmware;
}

namespace {

// One text a simple table pattern matches whole: each group's first or
// last alternative, a quantified atom left out or kept once, "." as 'x'.
std::wstring ExampleAt(const wchar_t*& p, bool lastAlternative, bool keepOptional) {
  // Each branch bar starts a new entry, and the text is built at the back of the list. The cursor
  // is a reference, so a nested call for a group moves it on and stops at the closing bracket,
  // which the caller skips. For ^A(B|C)D?$ the first alternative without optional parts gives AB,
  // the last one with them ACD.
  std::vector<std::wstring> alternatives(1);
  while (*p && *p != L')') {
    if (*p == L'|') {
      alternatives.emplace_back();
      ++p;
      continue;
    }
    std::wstring atom;
    if (*p == L'^' || *p == L'$') {
      ++p;
      continue;
    } else if (*p == L'(') {
      ++p;
      atom = ExampleAt(p, lastAlternative, keepOptional);
      if (*p == L')') ++p;
    } else if (*p == L'[') {
      // A set stands for its first member, so [0-9] gives 0, and the rest is skipped up to the
      // bracket.
      atom = p[1];
      while (*p && *p != L']') ++p;
      if (*p) ++p;
    } else if (*p == L'.') {
      atom = L"x";
      ++p;
    } else {
      // A backslash is dropped and the character after it taken literally, so \. gives a dot.
      if (*p == L'\\' && p[1]) ++p;
      atom = *p++;
    }
    // A star or question mark lets the atom vanish, so keepOptional decides. A plus needs at least
    // one, so the atom always stays.
    if (*p == L'*' || *p == L'?') {
      if (!keepOptional) atom.clear();
      ++p;
    } else if (*p == L'+') {
      ++p;
    }
    alternatives.back() += atom;
  }
  return lastAlternative ? alternatives.back() : alternatives.front();
}

std::wstring Example(const wchar_t* pattern, bool lastAlternative, bool keepOptional) {
  return ExampleAt(pattern, lastAlternative, keepOptional);
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

// The table's answer without short cuts: every pattern run in order.
int ReferenceRow(const std::wstring& caption, const std::wstring& firmware) {
  struct Compiled {
    std::vector<std::wregex> model, firmware;
    Compiled() {
      auto flags = std::regex_constants::ECMAScript | std::regex_constants::icase;
      for (const DiskModelRow& row : DiskModelTable) {
        model.emplace_back(row.model, flags);
        firmware.emplace_back(row.firmware, flags);
      }
    }
  };
  // Compiling two expressions for every row is slow, so it is done on the first call and kept for
  // the many lookups that follow.
  static const Compiled compiled;
  for (int i = 0; i < kDiskModelRowCount; ++i)
    if (std::regex_match(caption, compiled.model[i]) && std::regex_match(firmware, compiled.firmware[i])) return i;
  // No row can match when a text contains a line end, because the dot in an ECMAScript pattern
  // does not cover one and so even the catch-all fails.
  return -1;
}

}  // namespace

// The table is compiled once and rows are ruled out by their literal start:
// for texts each row's patterns match, in other case, cut short, with a
// letter changed, a non-ASCII letter or a line end, the row found is the
// one the patterns alone give.
TEST(DiskModelTable, CompiledLookupFindsTheRowThePatternsGive) {
  struct Case {
    std::wstring caption, firmware;
  };
  std::vector<Case> cases;
  // Texts at the edges of the shortcut: empty, with line ends, shorter or longer than a model
  // name, and with letters that fold to ASCII only under full Unicode case rules.
  for (const wchar_t* caption : {L"", L"\u212a", L"ST\n", L"SAMSUNG SP0802N\r", L"\u00c9T9", L"TOSHIBA MQ01AB",
                                 L"TOSHIBA MQ01ABDDD", L"toshiba mq01abd100 ",
                                 // Letters whose lower case is ASCII where the runtime folds all of Unicode.
                                 L"\u212aINGSTON SV300", L"\u0130NTEL SSD 320", L"\u212a"})
    cases.push_back({caption, L""});
  for (const DiskModelRow& row : DiskModelTable) {
    // The shortest text takes first alternatives without optional parts, the longest takes last
    // alternatives with them. For .* these are an empty text and x.
    std::wstring shortest = Example(row.model, false, false), longest = Example(row.model, true, true);
    std::vector<std::wstring> models = {shortest, longest, Lower(longest), longest + L"Z"};
    // An empty example has no last character to cut and no first one to replace.
    if (!shortest.empty()) {
      models.push_back(shortest.substr(0, shortest.size() - 1));
      std::wstring changed = longest;
      // Q becomes R and anything else becomes Q, so the letter really changes in every case.
      changed[changed.size() / 2] = changed[changed.size() / 2] == L'Q' ? L'R' : L'Q';
      models.push_back(changed);
      std::wstring accented = shortest;
      accented[0] = L'\u00e9';
      models.push_back(accented);
    }
    std::wstring ownFirmware = Example(row.firmware, true, true);
    for (const std::wstring& model : models) {
      cases.push_back({model, L"1.00"});
      // The row's own firmware is paired only with the two texts made to match its model; the
      // altered ones get the fixed firmware alone.
      if (model == shortest || model == longest) cases.push_back({model, ownFirmware});
    }
  }
  int matchedBeforeTheLast = 0;
  for (const Case& c : cases) {
    int expected = ReferenceRow(c.caption, c.firmware);
    ASSERT_EQ(FindDiskModelRow(c.caption, c.firmware), expected) << c.caption << L" / " << c.firmware;
    // Counts matches in rows before the catch-all. A result of -1 is not counted either.
    if (expected >= 0 && expected < kDiskModelRowCount - 1) ++matchedBeforeTheLast;
  }
  const int checked = static_cast<int>(cases.size());
  // The generated texts reach the table's rows, not only the catch-all.
  EXPECT_GT(matchedBeforeTheLast, checked / 10);
}

// Class 1 counts hours already, class 2 minutes, class 3 half minutes and class 4 seconds: 2000000
// / 60 = 33333, / 120 = 16666, / 3600 = 555. Division drops the remainder, so 59 minutes are 0
// hours, and an unknown class such as 9 passes the count through unchanged.
TEST(DiskModelTable, PowerOnCountToHours) {
  EXPECT_EQ(ConvertPowerOnToHours(2000000, 1), 2000000u);
  EXPECT_EQ(ConvertPowerOnToHours(2000000, 2), 33333u);
  EXPECT_EQ(ConvertPowerOnToHours(2000000, 3), 16666u);
  EXPECT_EQ(ConvertPowerOnToHours(2000000, 4), 555u);
  EXPECT_EQ(ConvertPowerOnToHours(59, 2), 0u);
  EXPECT_EQ(ConvertPowerOnToHours(77, 9), 77u);
}

namespace {

// ATA strings store the two characters of each word swapped, which i ^ 1 reproduces: for word 23
// the first character goes to byte 47 and the second to byte 46. Unused places are filled with
// blanks, as a drive does.
void PutAtaString(uint8_t* identify, int firstWord, const char* text, int words) {
  for (int i = 0; i < words * 2; ++i) {
    char c = i < static_cast<int>(strlen(text)) ? text[i] : ' ';
    identify[firstWord * 2 + (i ^ 1)] = static_cast<uint8_t>(c);
  }
}

}  // namespace

TEST(IdentifyData, FirmwareModelAndRotation) {
  uint8_t identify[512] = {};
  EXPECT_FALSE(IdentifyHasModel(identify));
  EXPECT_EQ(FirmwareFromIdentify(identify), L"");
  PutAtaString(identify, 23, "UR100-11", 4);
  PutAtaString(identify, 27, "SAMSUNG SP0802N", 20);
  // The rate is word 217, at byte 434, with the low byte first: 7200 is 0x1C20, stored as 20 1C.
  identify[434] = 7200 & 0xFF;
  identify[435] = 7200 >> 8;
  EXPECT_EQ(FirmwareFromIdentify(identify), L"UR100-11");
  EXPECT_TRUE(IdentifyHasModel(identify));
  EXPECT_EQ(RotationRateFromIdentify(identify), 7200u);

  // Padding blanks go; a NUL ends the text early.
  PutAtaString(identify, 23, "0A", 4);
  EXPECT_EQ(FirmwareFromIdentify(identify), L"0A");
  // After the swap, byte 47 is the first character and byte 46 the second, so the text reads X,
  // NUL and then blanks. Reading stops at the NUL.
  identify[23 * 2 + 1] = 'X';
  identify[23 * 2] = 0;
  EXPECT_EQ(FirmwareFromIdentify(identify), L"X");
}

// On 5.1 the service pack decides: 2 and 3 give method 1, while 1 or none gives method 2. Version
// 5.2 gives method 1 without a service pack, and major version 4 gives 0.
TEST(IdentifyMethod, ByVersionAndServicePack) {
  struct Case {
    uint32_t major, minor;
    const wchar_t* sp;
    int method;
  } cases[] = {
      {10, 0, L"", 1},
      {6, 1, L"Service Pack 1", 1},
      {5, 2, L"", 1},
      {5, 1, L"Service Pack 3", 1},
      {5, 1, L"Service Pack 2", 1},
      {5, 1, L"Service Pack 1", 2},
      {5, 1, L"", 2},
      {5, 0, L"Service Pack 4", 2},
      {4, 0, L"Service Pack 6", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SelectIdentifyMethodFor(c.major, c.minor, c.sp), c.method) << c.major << "." << c.minor;
}

TEST(DirectXText, KeepsWhatPrecedesTheBracket) {
  EXPECT_EQ(TrimDirectXVersion(L"DirectX 9.0c (4.09.0000.0904)"), L"DirectX 9.0c");
  EXPECT_EQ(TrimDirectXVersion(L"DirectX 11"), L"DirectX 11");
  EXPECT_EQ(TrimDirectXVersion(L"DirectX 12  "), L"DirectX 12");
  EXPECT_EQ(TrimDirectXVersion(L"(4.09)"), L"");
}

TEST(CatalogueTexts, EncodingKeepsValuesInsideTheirKeys) {
  EXPECT_EQ(PercentEncodeUtf8(L"Lenovo"), L"Lenovo");
  // The characters that separate or end a query value are escaped, so a maker's name cannot start
  // a new parameter.
  EXPECT_EQ(PercentEncodeUtf8(L"A&B=C#D E"), L"A%26B%3DC%23D%20E");
  EXPECT_EQ(PercentEncodeUtf8(L"\u7535\u8111"), L"%E7%94%B5%E8%84%91");
  // The surrogate pair is joined into one code point of four bytes. A lone surrogate becomes the
  // replacement character EF BF BD, and the x after it is kept.
  EXPECT_EQ(EncodeUtf8(L"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(EncodeUtf8(L"\xD800x"), "\xEF\xBF\xBDx");
}

TEST(CatalogueTexts, SignAndUrl) {
  EXPECT_EQ(Md5HexOfUtf8(L""), L"d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5HexOfUtf8(L"abc"), L"900150983cd24fb0d6963f7d28e17f72");
  std::wstring key = L"0123456789ABCDEFGHIJKLMNOPQRSTUV";
  // The signed text is maker, model, time and key joined without separators, so their order must
  // not change.
  EXPECT_EQ(CatalogueSign(kCatalogueSsdMode, L"LENOVO", L"20B7", 1400000000, key),
            Md5HexOfUtf8(L"LENOVO20B71400000000" + key));
  // The hybrid sign leaves the maker out.
  EXPECT_EQ(CatalogueSign(kCatalogueHybridMode, L"LENOVO", L"20B7", 1400000000, key),
            CatalogueSign(kCatalogueHybridMode, L"Other", L"20B7", 1400000000, key));
  EXPECT_EQ(CatalogueSign(kCatalogueHybridMode, L"X", L"20B7", 1400000000, key), Md5HexOfUtf8(L"20B71400000000" + key));
  EXPECT_EQ(CatalogueQueryUrl(L"http://c.invalid", kCatalogueSsdMode, L"B", L"M", 17, L"ab"),
            L"http://c.invalid/apissd/get_ssdid/?brand=B&model=M&stime=17&sign=ab");
}

// Keys and the word succ are matched without regard to case. Leading digits are enough for an id,
// so 77x gives 77, but a12, an empty id and 99999999999, which exceeds 32 bits, give no result.
// Not found needs errmsg 1 together with an errno that is an empty list or NULL.
TEST(CatalogueTexts, ReplyKinds) {
  struct Case {
    const wchar_t* reply;
    CatalogueReplyKind kind;
    int32_t id;
  } cases[] = {
      {L"{\"result\":\"succ\",\"errmsg\":0,\"ssd_id\":\"1234\"}", kCatalogueId, 1234},
      {L"{\"RESULT\":\"SUCC\",\"ERRMSG\":0,\"SSD_ID\":\"77x\"}", kCatalogueId, 77},
      {L"{\"result\":\"succ\",\"errmsg\":0,\"ssd_id\":\"a12\"}", kCatalogueNoResult, 0},
      {L"{\"result\":\"succ\",\"errmsg\":0,\"ssd_id\":\"\"}", kCatalogueNoResult, 0},
      {L"{\"result\":\"succ\",\"errmsg\":0}", kCatalogueNoResult, 0},
      {L"{\"result\":\"succ\",\"errmsg\":0,\"ssd_id\":\"99999999999\"}", kCatalogueNoResult, 0},
      {L"{\"result\":\"fail\",\"errmsg\":1,\"errno\":[]}", kCatalogueNotFound, 0},
      {L"{\"result\":\"fail\",\"errmsg\":1,\"errno\":NULL}", kCatalogueNotFound, 0},
      {L"{\"result\":\"fail\",\"errmsg\":1,\"errno\":[3]}", kCatalogueNoResult, 0},
      {L"{\"result\":\"fail\",\"errmsg\":2,\"errno\":[]}", kCatalogueNoResult, 0},
      {L"", kCatalogueNoResult, 0},
  };
  for (const Case& c : cases) {
    int32_t id = 0;
    EXPECT_EQ(ParseCatalogueReply(c.reply, &id), c.kind) << c.reply;
    EXPECT_EQ(id, c.id) << c.reply;
  }
}

TEST(SmartSectors, AttributesAndThresholds) {
  uint8_t data[kSmartSectorSize] = {}, limits[kSmartSectorSize] = {};
  // Writes one 12-byte attribute entry after the sector's two leading bytes, so slot 3 starts at 2
  // + 3 * 12 = 38. The raw value is stored low byte first.
  auto put = [&data](int slot, uint8_t id, uint8_t flags, uint8_t current, uint8_t worst, uint32_t raw) {
    uint8_t* e = data + 2 + slot * 12;
    e[0] = id, e[1] = flags, e[3] = current, e[4] = worst;
    for (int i = 0; i < 4; ++i) e[5 + i] = uint8_t(raw >> (8 * i));
    e[9] = 0xEE;  // the raw field's high bytes are not kept
  };
  put(0, 9, 0x32, 100, 99, 0x01020304);
  put(3, 12, 0x12, 98, 97, 77);  // empty slots between are left out
  put(29, 9, 0x33, 90, 80, 5);   // the last slot; the same id again
  data[2 + 30 * 12] = 194;       // past the 30 entries: not an attribute
  SmartAttribute got[kSmartEntryCount] = {};
  // The filled slots 0, 3 and 29 come out packed as results 0, 1 and 2.
  ASSERT_EQ(ParseSmartDataSector(data, got), 3u);
  EXPECT_EQ(got[0].id, 9);
  EXPECT_EQ(got[0].flags, 0x32);
  EXPECT_EQ(got[0].current, 100);
  EXPECT_EQ(got[0].worst, 99);
  EXPECT_EQ(got[0].raw, 0x01020304u);
  EXPECT_EQ(got[1].id, 12);
  EXPECT_EQ(got[1].raw, 77u);
  EXPECT_EQ(got[2].raw, 5u);

  // Threshold entries have the same 12-byte step, with the id first and the limit next to it.
  // Their order differs from the attributes on purpose, so limits must be joined by id and not by
  // position.
  limits[2] = 12, limits[3] = 40;
  limits[2 + 12] = 9, limits[3 + 12] = 51;
  limits[2 + 24] = 200, limits[3 + 24] = 1;  // no such attribute
  ApplySmartThresholds(limits, got, 3);
  EXPECT_EQ(got[1].threshold, 40u);
  // Id 9 occurs twice, and the later entry takes the limit of 51 while the first keeps 0.
  EXPECT_EQ(got[2].threshold, 51u) << "the attribute a lookup by id finds";
  EXPECT_EQ(got[0].threshold, 0u);
  EXPECT_EQ(ParseSmartDataSector(nullptr, got), 0u);

  uint8_t full[kSmartSectorSize];
  // Every slot now has an id, and the bytes behind the entries are filled too, so reading past
  // slot 29 would raise the count.
  memset(full, 0xFF, sizeof(full));
  EXPECT_EQ(ParseSmartDataSector(full, got), size_t(kSmartEntryCount)) << "never more than the entries";
}
