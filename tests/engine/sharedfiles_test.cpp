// The formats of the shared INI files: the profile text, the ignore list's
// value and the delayed-start record lists.
#include <gtest/gtest.h>

#include "engine/delayrecord.h"
#include "engine/ignorecodec.h"
#include "engine/profiletext.h"

namespace {

// Checks the text formats of the shared files in memory: each test hands literals to the parsing
// and writing functions and compares the complete result. Profile lookup and editing come first,
// then the ignore value with its escapes, the classification of an old list file's bytes, and the
// delayed-start records with their hive fields, command lines and name lists. Narrow only makes
// UTF-16 printable for failure messages, turning each unit from 0x80 up into '?'.
std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? char(c) : '?');
  return out;
}

// Section and key names match in either case, and blanks around a section name, a key or a value
// fall away, as does a pair of quotes around the value.
TEST(ProfileText, FindsValuesLikeTheProfileReader) {
  const std::u16string text =
      u"[Other]\r\ncontent=wrong\r\n[ IGNORE ]\r\n  Content =  |||a||b|||  \r\nquoted=\"x y\"\r\n[ignore]\r\nz=1";
  std::u16string v;
  ASSERT_TRUE(FindProfileValue(text, u"ignore", u"content", v));
  EXPECT_EQ(v, u"|||a||b|||");
  ASSERT_TRUE(FindProfileValue(text, u"ignore", u"quoted", v));
  EXPECT_EQ(v, u"x y");
  EXPECT_FALSE(FindProfileValue(text, u"ignore", u"z", v)) << "only the first section of a name is read";
  EXPECT_FALSE(FindProfileValue(text, u"missing", u"content", v));
  EXPECT_FALSE(FindProfileValue(u"", u"ignore", u"content", v));
}

TEST(ProfileText, SetKeepsEverythingElse) {
  const std::u16string text = u"[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n";
  EXPECT_EQ(SetProfileValue(text, u"a", u"x", u"9"), u"[a]\r\nx=9\r\n\r\n[b]\r\ny=2\r\n");
  // A new key goes after the section's last filled line, so the blank line before [b] still
  // separates the two sections.
  EXPECT_EQ(SetProfileValue(text, u"a", u"n", u"3"), u"[a]\r\nx=1\r\nn=3\r\n\r\n[b]\r\ny=2\r\n");
  EXPECT_EQ(SetProfileValue(text, u"c", u"k", u"v"), text + u"[c]\r\nk=v\r\n");
  // The text's own line break is taken over: the unterminated x=1 is closed with a bare \n and the
  // new line ends the same way, whereas an empty text gets \r\n.
  EXPECT_EQ(SetProfileValue(u"[a]\nx=1", u"a", u"y", u"2"), u"[a]\nx=1\ny=2\n");
  EXPECT_EQ(SetProfileValue(u"", u"s", u"k", u"v"), u"[s]\r\nk=v\r\n");
  bool found = false;
  // The blank line that ends section [a] goes with it. Without a match the text comes back
  // unchanged and found is set to false, overwriting the true left by this call.
  EXPECT_EQ(DeleteProfileSection(text, u"A", &found), u"[b]\r\ny=2\r\n");
  EXPECT_TRUE(found);
  EXPECT_EQ(DeleteProfileSection(text, u"q", &found), text);
  EXPECT_FALSE(found);
}

TEST(ProfileText, DetectsEncodings) {
  const uint8_t bom[] = {0xFF, 0xFE, '[', 0, 'a', 0};
  const uint8_t noBom[] = {'[', 0, 0x2D, 0x4E, ']', 0};
  const uint8_t utf8[] = {0xEF, 0xBB, 0xBF, '['};
  const uint8_t ansi[] = {'[', 0xD6, 0xD0, ']'};
  EXPECT_EQ(DetectProfileEncoding(bom, sizeof(bom)), ProfileEncoding::kUtf16Bom);
  EXPECT_EQ(DetectProfileEncoding(noBom, sizeof(noBom)), ProfileEncoding::kUtf16NoBom);
  EXPECT_EQ(DetectProfileEncoding(utf8, sizeof(utf8)), ProfileEncoding::kUtf8Bom);
  EXPECT_EQ(DetectProfileEncoding(ansi, sizeof(ansi)), ProfileEncoding::kNarrow);
  EXPECT_EQ(DetectProfileEncoding(nullptr, 0), ProfileEncoding::kNarrow);
  EXPECT_EQ(DecodeUtf16Le(noBom, sizeof(noBom)), u"[\u4E2D]");
  EXPECT_EQ(DecodeUtf16Le(bom, sizeof(bom) - 1), u"[") << "an odd last byte is dropped";
  std::string encoded = EncodeUtf16LeWithMark(u"\u4E2Da");
  // The length 6 is passed because the bytes end in a zero, which the constructor would otherwise
  // take as the end. The literal is split after \x4E so that the letter a is not read as another
  // hex digit.
  EXPECT_EQ(encoded, std::string("\xFF\xFE\x2D\x4E"
                                 "a\0",
                                 6));
}

TEST(IgnoreValue, WritesTheSharedForm) {
  // An empty text written bare would leave || directly against |||, five bars in a row, so a blank
  // stands between them.
  EXPECT_EQ(EncodeIgnoreValue({{u"A", u"B"}, {u"C", u""}}), u"|||A||B|||C|| |||");
  EXPECT_EQ(EncodeIgnoreValue({}), u"|||");
  std::vector<IgnoreRecord> back = DecodeIgnoreValue(u"|||A||B|||C|| |||");
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].name, u"A");
  EXPECT_EQ(back[0].text, u"B");
  EXPECT_EQ(back[1].name, u"C");
  EXPECT_EQ(back[1].text, u" ") << "the blank written for an empty text comes back";
  back = DecodeIgnoreValue(u"only name");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].name, u"only name");
  EXPECT_EQ(back[0].text, u"");
  back = DecodeIgnoreValue(u"||||||x||y||z||||||");
  ASSERT_EQ(back.size(), 1u) << "empty pieces are dropped, parts past the text too";
  EXPECT_EQ(back[0].text, u"y");
  EXPECT_TRUE(DecodeIgnoreValue(u"").empty());
}

TEST(IgnoreValue, NamesWithSeparatorsRoundTrip) {
  const std::u16string names[] = {u"a|||b",   u"a||b", u"|lead", u"trail|",        u"|",
                                  u"||",      u"%%",   u"%%7C",  u"line\r\nbreak", u"清理|||垃圾||文件",
                                  u"50% off", u"a|b",  u"%"};
  for (const std::u16string& n : names) {
    SCOPED_TRACE(Narrow(n));
    // The text is the name plus '!', so a bar at the end of the name is tried both at a field's
    // edge and inside one. The second record reveals a name that spills over: a bare a|||b would
    // split into an extra record.
    std::vector<IgnoreRecord> in = {{n, n + u"!"}, {u"next", u"t"}};
    std::vector<IgnoreRecord> out = DecodeIgnoreValue(EncodeIgnoreValue(in));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].name, n);
    EXPECT_EQ(out[0].text, n + u"!");
    EXPECT_EQ(out[1].name, u"next");
  }
  // Plain fields are written as the other programs expect them.
  EXPECT_EQ(EscapeIgnoreField(u"a|b"), u"a|b");
  EXPECT_EQ(EscapeIgnoreField(u"50% off"), u"50% off");
  // A leading %% marks the field as escaped, and each bar then becomes %7C.
  EXPECT_EQ(EscapeIgnoreField(u"a||b"), u"%%a%7C%7Cb");
  // A field from elsewhere that merely starts like an escape reads as is.
  EXPECT_EQ(UnescapeIgnoreField(u"%%zz"), u"%%zz");
  // %7 lacks its second hex digit, so nothing is decoded and even the leading %% stays.
  EXPECT_EQ(UnescapeIgnoreField(u"%%a%7"), u"%%a%7");
}

// Empty input counts as invalid, and a character must be complete and in its shortest form: E0 80
// AF would decode to 2F, the slash, which has a one-byte form.
TEST(IgnoreListFile, StrictUtf8) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"abc", true},
      {"\xE4\xB8\x80", true},          // U+4E00
      {"\xF0\x9F\x98\x80", true},      // U+1F600
      {std::string("a\0b", 3), true},  // a zero is a character
      {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
      {"", false},
      {"\xC0\x80", false},              // overlong zero
      {"\xE0\x80\xAF", false},          // overlong '/'
      {"\xED\xA0\x80", false},          // a surrogate
      {"\xF4\x90\x80\x80", false},      // past U+10FFFF
      {"\xE4\xB8", false},              // cut at the end
      {"\xE4\x41\x80", false},          // no continuation
      {"\x80", false},                  // continuation alone
      {"\xF8\x88\x80\x80\x80", false},  // five-byte form
      {"\xD6\xD0\xCE\xC4", false},      // code page 936 text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(IsValidUtf8(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.valid);
  }
}

TEST(IgnoreListFile, FormsOfTheOldFile) {
  struct Case {
    std::string bytes;
    IgnoreFileForm form;
    // The byte range of the text after any UTF-8 mark: EF BB BF E4 B8 80 gives begin 3 and length
    // 3. For kMarked both are 0, which also covers empty input and a single byte.
    size_t begin, length;
  };
  // The explicit length keeps the zero high bytes. Unlike this text, ab\0c is classed as ANSI and
  // ends at its zero, with length 2.
  const std::string utf16("a\0b\0c\0", 6);
  const Case cases[] = {
      {"", IgnoreFileForm::kMarked, 0, 0},
      {"a", IgnoreFileForm::kMarked, 0, 0},
      {"\xFF\xFE"
       "x",
       IgnoreFileForm::kMarked, 0, 0},
      {"\xEF\xBB\xBF\xE4\xB8\x80", IgnoreFileForm::kUtf8Bom, 3, 3},
      {"\xEF\xBB\xBF", IgnoreFileForm::kUtf8Bom, 3, 0},
      {utf16, IgnoreFileForm::kUtf16NoBom, 0, 6},
      {"\xE4\xB8\x80\xE4\xBA\x8C", IgnoreFileForm::kUtf8, 0, 6},
      {"abc", IgnoreFileForm::kAnsi, 0, 3},  // plain ASCII: the ANSI code page reads it the same
      {std::string("ab\0c", 4), IgnoreFileForm::kAnsi, 0, 2},
      {"\xD6\xD0\xCE\xC4", IgnoreFileForm::kAnsi, 0, 4},
      {"\xED\xA0\x80", IgnoreFileForm::kAnsi, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    // No case expects 99, so a call that leaves either output unset fails even where 0 is wanted.
    size_t begin = 99, length = 99;
    EXPECT_EQ(ClassifyIgnoreListFile(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), begin, length),
              c.form);
    EXPECT_EQ(begin, c.begin);
    EXPECT_EQ(length, c.length);
  }
}

TEST(DelayRecords, ListsAddAndRemoveWholeRecords) {
  // A name that starts with a blank gets five dashes in front; ParseDelayRecord takes them off
  // again and keeps the blank.
  EXPECT_EQ(MakeDelayRecord(u" lead", u"HKCU***3"), u"----- lead$$$HKCU***3");
  EXPECT_EQ(AddToDelayRecordList(u"", u"A$$$HKCU***3"), u"A$$$HKCU***3");
  EXPECT_EQ(AddToDelayRecordList(u"A$$$HKCU***3", u"B$$$HKLM***2"), u"A$$$HKCU***3###B$$$HKLM***2");
  EXPECT_EQ(AddToDelayRecordList(u"A$$$HKCU***3", u"A$$$HKCU***3"), u"A$$$HKCU***3");
  // Stray ### marks leave empty pieces, which are dropped when the list is written anew.
  EXPECT_EQ(AddToDelayRecordList(u"###A$$$x######", u"B$$$y"), u"A$$$x###B$$$y");
  // Removing one record leaves a record that contains it untouched.
  EXPECT_EQ(RemoveFromDelayRecordList(u"XA$$$HKCU***3###A$$$HKCU***3###A$$$HKCU***31", u"A$$$HKCU***3"),
            u"XA$$$HKCU***3###A$$$HKCU***31");
  EXPECT_EQ(RemoveFromDelayRecordList(u"A$$$h###B$$$h###A$$$h", u"A$$$h"), u"B$$$h") << "listed twice";
  EXPECT_TRUE(DelayRecordListContains(u"A$$$h###B$$$h", u"B$$$h"));
  EXPECT_FALSE(DelayRecordListContains(u"AB$$$h", u"B$$$h"));
}

TEST(DelayRecords, RecordsAndHiveFields) {
  struct Case {
    const char16_t* record;
    bool ok;
    const char16_t* entry;
    const char16_t* hive;
  } cases[] = {
      {u"A$$$HKCU***3", true, u"A", u"HKCU***3"},
      {u"----- B$$$HKLM", true, u" B", u"HKLM"},
      {u"A$$$B$$$C", false, u"", u""},
      {u"nodollar", false, u"", u""},
  };
  for (const Case& c : cases) {
    ParsedDelayRecord p;
    EXPECT_EQ(ParseDelayRecord(c.record, p), c.ok) << Narrow(c.record);
    // A refused record, with no $$$ or more than one, has only its return value checked; what it
    // leaves in p is not laid down here.
    if (c.ok) {
      EXPECT_EQ(p.entry, c.entry);
      EXPECT_EQ(p.hive, c.hive);
    }
  }
  HiveField h;
  ASSERT_TRUE(ParseHiveField(u"HKCU***3", h));
  EXPECT_FALSE(h.olderForm);
  EXPECT_EQ(h.location, 3);
  ASSERT_TRUE(ParseHiveField(u"HKLM", h));
  EXPECT_TRUE(h.olderForm);
  EXPECT_EQ(h.location, 2);
  // Without *** the location follows from the hive name, as HKLM gave 2. A name with no known
  // location still parses and reads -1.
  ASSERT_TRUE(ParseHiveField(u"HKCR", h));
  EXPECT_EQ(h.location, -1);
  EXPECT_FALSE(ParseHiveField(u"a***b***c", h));
  EXPECT_EQ(MakeHiveField(u"HKLM", 2), u"HKLM***2");
  EXPECT_EQ(MakeHiveField(u"X", -1), u"X***-1");
}

// The last dot decides where the program ends: in app.exe /v 1.2 that is the dot inside 1.2, so
// nothing is split off. Arguments keep their leading blank.
TEST(DelayRecords, CommandLineSplit) {
  struct Case {
    const char16_t* line;
    const char16_t* program;
    const char16_t* arguments;
  } cases[] = {
      {u"C:\\a b\\app.exe /min", u"C:\\a b\\app.exe", u" /min"},
      {u"C:\\app.exe /v 1.2", u"C:\\app.exe /v 1.2", u""},
      {u"noextension", u"noextension", u""},
      {u"C:\\app.exe", u"C:\\app.exe", u""},
      {u"", u"", u""},
  };
  for (const Case& c : cases) {
    std::u16string program, arguments;
    SplitDelayCommandLine(c.line, program, arguments);
    EXPECT_EQ(program, c.program) << Narrow(c.line);
    EXPECT_EQ(arguments, c.arguments) << Narrow(c.line);
  }
  // Only the first 260 characters are searched for the dot.
  std::u16string longLine = std::u16string(300, u'a') + u".exe -x";
  // The dot comes after 300 letters, beyond the searched part, so -x stays in the program.
  std::u16string program, arguments;
  SplitDelayCommandLine(longLine, program, arguments);
  EXPECT_EQ(program, longLine);
}

TEST(DelayRecords, NameListsDropOnlyTheName) {
  // The predicate holds only the pointer, so the name must outlive it, as these literals do.
  auto is = [](const char16_t* name) { return [name](const std::u16string& n) { return n == name; }; };
  // Both exact entries go, while \Task2 and x\Task merely contain the name and stay.
  EXPECT_EQ(RemoveFromNameList(u"\\Task,\\Task2,x\\Task,\\Task", is(u"\\Task")), u"\\Task2,x\\Task");
  EXPECT_EQ(RemoveFromNameList(u",a,,b,", is(u"a")), u"b");
  // The flag keeps empty names: a,,b counts as a, an empty name and b with true, but only a and b
  // with false.
  EXPECT_EQ(SplitNameList(u"a,,b", true).size(), 3u);
  EXPECT_EQ(SplitNameList(u"a,,b", false).size(), 2u);
}

}  // namespace
