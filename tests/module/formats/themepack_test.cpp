/*
 * Checks the package reader by building small archives and side indexes byte by byte, opening them
 * and comparing what lookups return. ZipBuilder and BuildIndex produce the bytes, the fixture
 * places them in an in-memory file system with chosen times, and Read fetches an entry while
 * checking the ownership and null rules on the way. Open has two routes to its entry table, a
 * matching index or a walk over the local records, and the tests tell them apart by which names
 * resolve. A package or index must be stored before Open is called, since the table is made there.
 * The last test repeats the choice of route on real files.
 */
#include "module/formats/themepack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/module/formats/pack_files.h"

namespace {

// Appends the low 16 bits with the low byte first, as both formats store numbers: 0x1234 becomes
// 34 12. Higher bits of v are dropped, which Put32 relies on when it splits a value into halves.
void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// The defaults describe a plain stored record; method 8 marks deflated data and flag bit 3 a
// streamed record.
struct LocalRecord {
  std::string name;
  std::string data;
  uint16_t method = 0;
  uint16_t flags = 0;
  std::string extra = {};
};

// Builds a package the way the reader sees one: local records from offset 0,
// then a stub of the central directory that ends the walk.
class ZipBuilder {
 public:
  // Returns the record's header offset.
  uint32_t Add(const LocalRecord& r) {
    // The sizes come from the strings themselves, so a record added this way is consistent.
    return AddWithSizes(r, uint32_t(r.data.size()), uint16_t(r.name.size()), uint16_t(r.extra.size()));
  }
  uint32_t Add(const std::string& name, const std::string& data) { return Add(LocalRecord{name, data}); }

  // Header fields that need not match what follows them.
  uint32_t AddWithSizes(const LocalRecord& r, uint32_t compressedSize, uint16_t nameLength, uint16_t extraLength) {
    // The offset is taken before anything is appended. The fixed part that follows is 30 bytes, so
    // "a.txt" holding "alpha" takes 30 + 5 + 5 = 40 bytes and a second record starts at 40.
    const uint32_t offset = uint32_t(bytes_.size());
    Put32(bytes_, 0x04034b50);
    Put16(bytes_, 10);  // version needed
    Put16(bytes_, r.flags);
    Put16(bytes_, r.method);
    Put16(bytes_, 0);  // time
    Put16(bytes_, 0);  // date
    Put32(bytes_, 0);  // CRC-32, not checked
    // Both size fields get the same value, which is right for stored data, where packed and
    // unpacked sizes agree.
    Put32(bytes_, compressedSize);
    Put32(bytes_, compressedSize);
    Put16(bytes_, nameLength);
    Put16(bytes_, extraLength);
    bytes_ += r.name;
    bytes_ += r.extra;
    bytes_ += r.data;
    return offset;
  }

  void AddRaw(const std::string& raw) { bytes_ += raw; }

  // Writes the 16-byte form of the descriptor: signature, CRC-32 and the two sizes.
  void AddSignedDescriptor(uint32_t size) {
    Put32(bytes_, 0x08074b50);
    Put32(bytes_, 0);
    Put32(bytes_, size);
    Put32(bytes_, size);
  }

  // Works on a copy, so the builder itself never holds the stub. The signature and 42 zero bytes
  // make up the 46-byte fixed part of a central directory header.
  std::string Finish() const {
    std::string s = bytes_;
    Put32(s, 0x02014b50);
    s += std::string(42, '\0');
    return s;
  }
  // The records without the central directory stub, for packages that must end exactly where the
  // last record or a cut ends.
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// One index entry: four 32-bit fields, the UTF-16 name and a 16-bit terminator. The name length is
// derived when the entry is written, so tests that need a wrong one patch the finished bytes.
struct IndexRecord {
  uint32_t offset;
  uint32_t recordLength;
  uint32_t dataSize;
  std::u16string name;
};

// The count is passed apart from the records so that a test can declare more, fewer or a negative
// number of them.
std::string BuildIndex(const std::vector<IndexRecord>& records, int32_t count, uint32_t magic = kIndexMagic) {
  std::string s;
  Put32(s, magic);
  Put32(s, uint32_t(count));
  for (const IndexRecord& r : records) {
    Put32(s, r.offset);
    Put32(s, r.recordLength);
    Put32(s, r.dataSize);
    // The length is in bytes and leaves out the terminator: "b.txt" gives 10, followed by 12 bytes
    // of name and NUL.
    Put32(s, uint32_t(r.name.size() * 2));
    for (char16_t c : r.name) Put16(s, c);
    Put16(s, 0);
  }
  return s;
}
std::string BuildIndex(const std::vector<IndexRecord>& records) { return BuildIndex(records, int32_t(records.size())); }

// Describes a record that has no extra field. It takes the stored name for the length and a
// separate lookup name, because the two may differ: "a.txt" with 5 bytes of data gives 40 whatever
// the index calls it.
IndexRecord RecordFor(uint32_t offset, const std::string& storedName, size_t dataSize, const std::u16string& name) {
  return {offset, uint32_t(30 + storedName.size() + dataSize), uint32_t(dataSize), name};
}

using FakeFiles = pack_test::MemoryFiles;

PackFileTimes Times(uint64_t creation, uint64_t lastWrite) {
  PackFileTimes t;
  t.hasCreation = true;
  t.creation = creation;
  t.lastWrite = lastWrite;
  return t;
}

const char kPack[] = "theme.ui";
// Open is given the package path alone, so the index has to sit at that path plus ".idx" to be
// found.
const char kIndex[] = "theme.ui.idx";

class ThemePack : public ::testing::Test {
 protected:
  // The order of these members matters: env takes the address of fs, and reader is constructed
  // from env.
  FakeFiles fs;
  PackEnvironment env{&fs, StdPackEnvironment().decodeName};
  CWbxZipPackFileReader reader{env};

  void SetPackage(const std::string& bytes) { fs.files[kPack] = {bytes, Times(100, 200)}; }
  // The default times equal those SetPackage uses, so an index counts as fresh unless a test
  // passes others.
  void SetIndex(const std::string& bytes, PackFileTimes times = Times(100, 200)) { fs.files[kIndex] = {bytes, times}; }

  // The entry's bytes, or "<none>" when ReadEntry reports nothing.
  std::string Read(const std::u16string& name) {
    // Both outputs start with values that a failed read must overwrite; leaving them untouched
    // would show up as a non-null pointer or a size of 12345.
    unsigned char* buf = reinterpret_cast<unsigned char*>(1);
    uint32_t size = 12345;
    if (!reader.ReadEntry(&buf, &size, name)) {
      EXPECT_EQ(buf, nullptr);
      EXPECT_EQ(size, 0u);
      return "<none>";
    }
    EXPECT_NE(buf, nullptr);
    EXPECT_EQ(buf[size], 0) << "entry copies end in a 0 byte";
    std::string s(reinterpret_cast<char*>(buf), size);
    // The caller owns the copy and releases it with free, so it has to come from the C allocator.
    std::free(buf);
    return s;
  }
};

// One leading separator is dropped, and a second one right after it leaves the name without a
// normal form. Doubled separators further in are kept, and "/" turns into "\".
TEST(ThemePackNames, Normalisation) {
  struct Case {
    std::u16string in;
    std::u16string out;  // u"<none>" when there is no normal form
  } cases[] = {
      {u"scan.xml", u"SCAN.XML"},
      {u"/VeloxOpt/Scan.xml", u"VELOXOPT\\SCAN.XML"},
      {u"\\a/b\\c", u"A\\B\\C"},
      {u"a//b", u"A\\\\B"},
      {u"//a", u"<none>"},
      {u"\\/a", u"<none>"},
      {u"/", u"<none>"},
      {u"", u"<none>"},
      // Only a to z change case; other letters stay as stored.
      {u"\u00e9t\u00e9_{}.png", u"\u00e9T\u00e9_{}.PNG"},
      {u"\u4e2d\u6587.xml", u"\u4e2d\u6587.XML"},
  };
  for (const Case& c : cases) {
    std::u16string out;
    const bool ok = NormaliseEntryName(c.in, out);
    EXPECT_EQ(ok ? out : u"<none>", c.out);
  }
}

TEST_F(ThemePack, FindsEntriesByNormalisedName) {
  ZipBuilder zip;
  zip.Add("VeloxOpt/Scan.Xml", "<scan/>");
  zip.Add("imetip.xml", "<tips/>");
  SetPackage(zip.Finish());
  ASSERT_TRUE(reader.Open(kPack));

  // Stored and requested names go through the same normalisation, so case, slash direction and one
  // leading separator make no difference. The match is on the full path: neither "scan.xml"
  // without its folder nor a name one letter short finds anything.
  struct Case {
    std::u16string name;
    std::string data;
  } cases[] = {
      {u"veloxopt\\scan.xml", "<scan/>"},
      {u"\\VELOXOPT\\SCAN.XML", "<scan/>"},
      {u"/veloxopt/scan.xml", "<scan/>"},
      {u"VeloxOpt/Scan.Xml", "<scan/>"},
      {u"\\\\veloxopt\\scan.xml", "<none>"},
      {u"scan.xml", "<none>"},
      {u"veloxopt\\scan.xm", "<none>"},
      {u"IMETIP.XML", "<tips/>"},
      {u"", "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.name), c.data);
}

TEST_F(ThemePack, FirstOfTwoEqualNamesWins) {
  ZipBuilder zip;
  zip.Add("dup.txt", "first");
  zip.Add("DUP.TXT", "second");
  // All three names normalise to DUP.TXT, so the table keeps a single entry, and later records do
  // not replace the first.
  zip.Add("/dup.txt", "third");
  SetPackage(zip.Finish());
  ASSERT_TRUE(reader.Open(kPack));
  EXPECT_EQ(Read(u"dup.txt"), "first");
  EXPECT_EQ(reader.Engine().Entries().size(), 1u);
}

// An unusable record is stepped over rather than ending the walk, which is why last.txt must still
// be found. Name length has its limit between 2599, accepted, and 2600, skipped. That leaves two
// entries.
TEST_F(ThemePack, SkipsRecordsWithoutDataOrWithUnusableNames) {
  ZipBuilder zip;
  zip.Add("dir/", "");
  zip.Add("", "nameless");
  zip.Add("//abs.txt", "no normal form");
  zip.Add(std::string(2600, 'n'), "name too long");
  zip.Add(std::string(2599, 'm'), "longest name");
  zip.Add("last.txt", "still found");
  SetPackage(zip.Finish());
  ASSERT_TRUE(reader.Open(kPack));
  EXPECT_EQ(Read(u"dir/"), "<none>");
  EXPECT_EQ(Read(u"abs.txt"), "<none>");
  EXPECT_EQ(Read(std::u16string(2600, u'n')), "<none>");
  EXPECT_EQ(Read(std::u16string(2599, u'm')), "longest name");
  EXPECT_EQ(Read(u"last.txt"), "still found");
  EXPECT_EQ(reader.Engine().Entries().size(), 2u);
}

// a.txt has already been walked when the deflated record is met, yet it must not stay readable:
// the failed open leaves no package behind.
TEST_F(ThemePack, CompressedEntryFailsTheWholeOpen) {
  ZipBuilder zip;
  zip.Add("a.txt", "alpha");
  LocalRecord deflated{"b.txt", "\x4b\x04\x00", 8};
  zip.Add(deflated);
  SetPackage(zip.Finish());
  EXPECT_FALSE(reader.Open(kPack));
  EXPECT_FALSE(reader.Engine().IsOpen());
  EXPECT_EQ(Read(u"a.txt"), "<none>");
}

TEST_F(ThemePack, OpenFailures) {
  EXPECT_FALSE(reader.Open(kPack)) << "missing package";
  SetPackage("");
  EXPECT_FALSE(reader.Open(kPack)) << "empty package";
}

// A package whose walk ends at once is valid and has no entries, unlike the zero-length file,
// which fails to open.
TEST_F(ThemePack, CentralDirectoryFirstOpensEmpty) {
  SetPackage(ZipBuilder().Finish());
  ASSERT_TRUE(reader.Open(kPack));
  EXPECT_TRUE(reader.Engine().Entries().empty());
  EXPECT_EQ(Read(u"scan.xml"), "<none>");
}

TEST_F(ThemePack, ReopenReplacesThePackage) {
  ZipBuilder one, two;
  one.Add("one.txt", "1");
  two.Add("two.txt", "2");
  SetPackage(one.Finish());
  ASSERT_TRUE(reader.Open(kPack));
  SetPackage(two.Finish());
  ASSERT_TRUE(reader.Open(kPack));
  EXPECT_EQ(Read(u"one.txt"), "<none>");
  EXPECT_EQ(Read(u"two.txt"), "2");
  // A failed open drops the earlier package too, so entries from the previous success cannot be
  // read by mistake.
  fs.files.clear();
  EXPECT_FALSE(reader.Open(kPack));
  EXPECT_EQ(Read(u"two.txt"), "<none>");
}

// A package cut short anywhere in its second record still gives the first;
// the cut record is never handed out in part.
TEST_F(ThemePack, TruncatedPackageKeepsTheCompleteRecords) {
  ZipBuilder zip;
  zip.Add("a.txt", "alpha");
  const size_t second = zip.Add("b.txt", "bravo bravo");
  const std::string full = zip.Bytes();
  // The second record starts at 40. The cuts fall inside its signature, right after it, one byte
  // short of the 30-byte header, right after the header, inside the name, right before the data
  // and one byte before the end.
  const size_t cuts[] = {second + 2, second + 4, second + 29, second + 30, second + 33, second + 35, full.size() - 1};
  for (size_t cut : cuts) {
    SetPackage(full.substr(0, cut));
    ASSERT_TRUE(reader.Open(kPack)) << cut;
    EXPECT_EQ(Read(u"a.txt"), "alpha") << cut;
    EXPECT_EQ(Read(u"b.txt"), "<none>") << cut;
  }
  SetPackage(full);
  ASSERT_TRUE(reader.Open(kPack));
  EXPECT_EQ(Read(u"b.txt"), "bravo bravo");
}

// The second record really is 30 + 5 + 4 = 39 bytes, so the package ends at 79. A data size of
// 0xFFFFFFFF tests for wrapping: in 32 bits 40 + 30 + 5 + 0xFFFFFFFF comes to 74, which would look
// as if it lay inside.
TEST_F(ThemePack, LyingHeaderSizesEndTheWalk) {
  struct Case {
    const char* what;
    uint32_t compressedSize;
    uint16_t nameLength;
    uint16_t extraLength;
  } cases[] = {
      {"data size beyond the end", 0xFFFFFFFF, 5, 0},
      {"data size a little too large", 100, 5, 0},
      {"name beyond the end", 4, 0xFFFF, 0},
      {"extra field beyond the end", 4, 5, 255},
  };
  for (const Case& c : cases) {
    ZipBuilder zip;
    zip.Add("a.txt", "alpha");
    LocalRecord liar{"b.txt", "data", 0, 0, ""};
    zip.AddWithSizes(liar, c.compressedSize, c.nameLength, c.extraLength);
    // Bytes() is used so that no stub follows the record and the claimed sizes have nothing more
    // to run into.
    SetPackage(zip.Bytes());
    ASSERT_TRUE(reader.Open(kPack)) << c.what;
    EXPECT_EQ(Read(u"a.txt"), "alpha") << c.what;
    EXPECT_EQ(Read(u"b.txt"), "<none>") << c.what;
  }
}

// The walk does not search ahead for the next signature, so b.txt stays unknown although its
// record is intact.
TEST_F(ThemePack, WalkStopsAtBytesThatAreNoHeader) {
  ZipBuilder zip;
  zip.Add("a.txt", "alpha");
  zip.AddRaw("PK\x05\x06garbage");
  zip.Add("b.txt", "bravo");
  SetPackage(zip.Finish());
  ASSERT_TRUE(reader.Open(kPack));
  EXPECT_EQ(Read(u"a.txt"), "alpha");
  EXPECT_EQ(Read(u"b.txt"), "<none>");
}

// Streaming writers set flag bit 3; a descriptor after the data is skipped
// when it carries its signature, and nothing is skipped without one.
TEST_F(ThemePack, DataDescriptorFlag) {
  for (bool descriptor : {true, false}) {
    ZipBuilder zip;
    // The header still holds the true size of 5, so the reader can find the end of the data with
    // or without a descriptor.
    zip.Add(LocalRecord{"a.txt", "alpha", 0, 1 << 3});
    if (descriptor) zip.AddSignedDescriptor(5);
    zip.Add("b.txt", "bravo");
    SetPackage(zip.Finish());
    ASSERT_TRUE(reader.Open(kPack));
    EXPECT_EQ(Read(u"a.txt"), "alpha") << descriptor;
    EXPECT_EQ(Read(u"b.txt"), "bravo") << descriptor;
  }
}

TEST_F(ThemePack, ReadEntryHandsOutDataPlusZero) {
  ZipBuilder zip;
  // The extra field lies between name and data, so the data starts at 30 + 7 + 5 = 42; a reader
  // that ignored it would hand out "extra" first.
  zip.Add(LocalRecord{"ten.bin", std::string("0123456789"), 0, 0, "extra"});
  SetPackage(zip.Finish());
  ASSERT_TRUE(reader.Open(kPack));
  unsigned char* buf = nullptr;
  uint32_t size = 0;
  ASSERT_TRUE(reader.ReadEntry(&buf, &size, u"ten.bin"));
  EXPECT_EQ(size, 10u);
  // Eleven bytes are compared with explicit lengths, so the 0 after the ten data bytes is part of
  // the check.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 11), std::string("0123456789\0", 11));
  std::free(buf);

  EXPECT_FALSE(reader.ReadEntry(nullptr, &size, u"ten.bin"));
  EXPECT_FALSE(reader.ReadEntry(&buf, nullptr, u"ten.bin"));
}

// The result is -1 when nothing is loaded or the buffer is null, 0 for an unknown name, and
// otherwise the number of bytes copied, which is capped at the buffer size.
TEST_F(ThemePack, ReadEntryDataResults) {
  CMiniUnPak pak(env);
  uint8_t buf[16] = {};
  EXPECT_EQ(pak.ReadEntryData(u"a.txt", buf, sizeof buf), -1) << "nothing loaded";
  ZipBuilder zip;
  zip.Add("a.txt", "alpha");
  SetPackage(zip.Finish());
  ASSERT_TRUE(pak.Open(kPack));
  EXPECT_EQ(pak.ReadEntryData(u"b.txt", buf, sizeof buf), 0);
  EXPECT_EQ(pak.ReadEntryData(u"a.txt", nullptr, sizeof buf), -1);
  EXPECT_EQ(pak.ReadEntryData(u"a.txt", buf, 3), 3);
  // The buffer began zeroed, so a 0 in fourth place shows that the copy stopped after three bytes.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), std::string("alp\0", 4));
  EXPECT_EQ(pak.ReadEntryData(u"a.txt", buf, sizeof buf), 5);
}

// Entries inserted by hand are held to the package bounds as well.
TEST_F(ThemePack, ForgedEntriesStayInsideThePackage) {
  ZipBuilder zip;
  zip.Add("a.txt", "alpha");
  const std::string bytes = zip.Finish();
  SetPackage(bytes);
  ASSERT_TRUE(reader.Open(kPack));
  CMiniUnPak& pak = reader.Engine();
  const uint32_t size = uint32_t(bytes.size());
  // InsertEntry accepts these values unchecked, so the bounds have to be enforced on reading. The
  // first claims the full package size although its data starts at 35, "no-header" has 10 bytes
  // left for a 30-byte header, and 0xFFFFFFF0 + 30 wraps to 14 in 32 bits.
  ASSERT_TRUE(pak.InsertEntry(u"past-end", 0, 0, size));
  ASSERT_TRUE(pak.InsertEntry(u"huge", 0, 0, 0xFFFFFFFF));
  ASSERT_TRUE(pak.InsertEntry(u"no-header", size - 10, 0, 4));
  ASSERT_TRUE(pak.InsertEntry(u"far-away", 0xFFFFFFF0, 0, 4));
  uint8_t buf[64];
  for (const char16_t* name : {u"past-end", u"huge", u"no-header", u"far-away"}) {
    EXPECT_EQ(pak.ReadEntryData(name, buf, sizeof buf), -1);
    EXPECT_EQ(Read(name), "<none>");
  }
}

// The index maps "alias.txt" to the record stored as "a.txt", so a lookup
// shows which table the reader built.
class ThemePackIndex : public ThemePack {
 protected:
  uint32_t aOffset = 0, bOffset = 0;
  std::string package;

  void SetUp() override {
    ZipBuilder zip;
    aOffset = zip.Add("a.txt", "alpha");
    bOffset = zip.Add("b.txt", "bravo!");
    package = zip.Finish();
    SetPackage(package);
  }
  IndexRecord Alias() const { return RecordFor(aOffset, "a.txt", 5, u"alias.txt"); }
  IndexRecord B() const { return RecordFor(bOffset, "b.txt", 6, u"b.txt"); }

  // "alias.txt" exists in the index alone and "a.txt" in the walked table alone, so exactly one of
  // them should resolve. If both or neither did, the tables would be mixed or empty.
  bool UsedIndex() {
    const bool alias = Read(u"alias.txt") == "alpha";
    const bool scanned = Read(u"a.txt") == "alpha";
    EXPECT_NE(alias, scanned) << "exactly one table is in use";
    return alias;
  }
};

TEST_F(ThemePackIndex, FreshIndexIsUsed) {
  SetIndex(BuildIndex({Alias(), B()}));
  ASSERT_TRUE(reader.Open(kPack));
  EXPECT_TRUE(UsedIndex());
  EXPECT_EQ(Read(u"B.TXT"), "bravo!");
}

// Both times must match exactly. An index newer than the package is refused just like an older
// one, and so is one that has no creation time while the package has one.
TEST_F(ThemePackIndex, IndexWithOtherTimesIsIgnored) {
  PackFileTimes noCreation;
  noCreation.lastWrite = 200;
  const PackFileTimes cases[] = {Times(100, 201), Times(100, 199), Times(101, 200), Times(99, 200), noCreation};
  for (const PackFileTimes& t : cases) {
    SetIndex(BuildIndex({Alias(), B()}), t);
    ASSERT_TRUE(reader.Open(kPack));
    EXPECT_FALSE(UsedIndex()) << t.creation << " " << t.lastWrite;
    EXPECT_EQ(Read(u"b.txt"), "bravo!");
  }
}

// The declared count of 2 is compared with the records read, not with the table, which ends up
// with one entry because both names normalise alike. The first record wins here as well.
TEST_F(ThemePackIndex, DuplicatesCountAsRecords) {
  IndexRecord second = B();
  second.name = u"ALIAS.TXT";
  SetIndex(BuildIndex({Alias(), second}));
  ASSERT_TRUE(reader.Open(kPack));
  EXPECT_TRUE(UsedIndex());
  EXPECT_EQ(Read(u"alias.txt"), "alpha");
}

// Each of these makes the index untrustworthy: LoadIndex fails with an empty
// table and Open builds the table by the walk instead.
TEST_F(ThemePackIndex, BrokenIndexFallsBackToTheWalk) {
  auto withRecord = [&](IndexRecord r) { return BuildIndex({Alias(), r}); };
  // Overwrites four bytes of an otherwise valid two-record index, so each such case differs from a
  // good one in a single place.
  auto patched = [&](size_t at, uint32_t value) {
    std::string s = BuildIndex({Alias(), B()});
    std::string v;
    Put32(v, value);
    s.replace(at, 4, v);
    return s;
  };
  // The 8-byte index header, then the first record: four fields, nine UTF-16 units for "alias.txt"
  // and the terminator, which gives 44. Within the second record the name length is at +12 and the
  // name at +16.
  const size_t second = 8 + 16 + 9 * 2 + 2;  // start of the second record
  IndexRecord outside = B();
  outside.offset = uint32_t(package.size()) + 10;
  IndexRecord headerPastEnd = B();
  // Leaves 29 bytes, one fewer than a local header needs.
  headerPastEnd.offset = uint32_t(package.size()) - 29;
  IndexRecord notAHeader = B();
  notAHeader.offset = aOffset + 1;
  IndexRecord dataPastEnd = B();
  dataPastEnd.dataSize = uint32_t(package.size());
  IndexRecord sizeWraps = B();
  sizeWraps.dataSize = 0xFFFFFFFF;
  IndexRecord offsetWraps = B();
  // Adding the 30 header bytes wraps to 14 in 32 bits, which a check on the sum alone would take
  // for a valid position.
  offsetWraps.offset = 0xFFFFFFF0;

  struct Case {
    const char* what;
    std::string index;
  } cases[] = {
      {"wrong magic", BuildIndex({Alias(), B()}, 2, 0x78646973)},
      {"negative count", BuildIndex({Alias(), B()}, -1)},
      {"count above 32767", BuildIndex({Alias(), B()}, 32768)},
      {"declares 3, holds 2", BuildIndex({Alias(), B()}, 3)},
      {"header only, declares 1", BuildIndex({}, 1)},
      {"shorter than its header", "ridx"},
      {"last record cut short", BuildIndex({Alias(), B()}).substr(0, second + 16 + 5)},
      {"terminator cut off", BuildIndex({Alias(), B()}).substr(0, second + 16 + 10 + 1)},
      {"name length past the end", patched(second + 12, 1000)},
      {"name length that wraps 18 + n", patched(second + 12, 0xFFFFFFF0)},
      {"odd name length", patched(second + 12, 9)},
      {"name without its NUL", patched(second + 16 + 8, 0x00410041)},
      {"record outside the package", withRecord(outside)},
      {"header past the end", withRecord(headerPastEnd)},
      {"offset that is no header", withRecord(notAHeader)},
      {"data past the end", withRecord(dataPastEnd)},
      {"data size that wraps", withRecord(sizeWraps)},
      {"offset that wraps", withRecord(offsetWraps)},
  };
  for (const Case& c : cases) {
    SetIndex(c.index);
    ASSERT_TRUE(reader.Open(kPack)) << c.what;
    EXPECT_FALSE(UsedIndex()) << c.what;
    EXPECT_EQ(Read(u"b.txt"), "bravo!") << c.what;
    // Called last because it empties the table that the reads above depend on.
    EXPECT_FALSE(reader.Engine().LoadIndex(kIndex)) << c.what;
    EXPECT_TRUE(reader.Engine().Entries().empty()) << c.what;
  }
}

// Raw deflated bytes must never be handed out as if they were stored.
TEST_F(ThemePack, IndexPointingAtACompressedRecordIsNotTrusted) {
  ZipBuilder zip;
  const uint32_t a = zip.Add("a.txt", "alpha");
  const uint32_t c = zip.Add(LocalRecord{"c.bin", "deflated", 8});
  SetPackage(zip.Finish());
  // The index is fresh and its offsets and sizes are right, so the method in the record's own
  // header is what gives c.bin away. The walk that follows meets the same record and fails the
  // open.
  SetIndex(BuildIndex({RecordFor(a, "a.txt", 5, u"a.txt"), RecordFor(c, "c.bin", 8, u"c.bin")}));
  EXPECT_FALSE(reader.Open(kPack));
  EXPECT_EQ(Read(u"c.bin"), "<none>");
}

// The same rules over real files, with times set through the file system.
TEST(ThemePackFiles, IndexFreshnessOnDisk) {
  namespace fs = std::filesystem;
  // The random suffix keeps runs that share the temporary directory apart.
  const fs::path dir = fs::temp_directory_path() / ("velox_themepack_" + std::to_string(std::random_device()()));
  fs::create_directories(dir);
  const fs::path pack = dir / "VeloxOpt_theme.ui";
  fs::path index = pack;
  // Appends to the file name; the / operator would add a path component instead.
  index += ".idx";

  ZipBuilder zip;
  const uint32_t a = zip.Add("VeloxOpt/scan.xml", "<scan/>");
  // Binary mode keeps the bytes unchanged, and the stream closes when the lambda returns, before
  // the file times are read or set.
  auto write = [](const fs::path& p, const std::string& s) {
    std::ofstream out(p, std::ios::binary);
    out.write(s.data(), std::streamsize(s.size()));
  };
  write(pack, zip.Finish());
  write(index, BuildIndex({RecordFor(a, "VeloxOpt/scan.xml", 7, u"alias.xml")}));

  const auto when = fs::last_write_time(pack);
  CWbxZipPackFileReader reader(StdPackEnvironment());
  auto found = [&](const std::u16string& name) {
    unsigned char* buf = nullptr;
    uint32_t size = 0;
    const bool ok = reader.ReadEntry(&buf, &size, name);
    std::free(buf);
    return ok;
  };

  // The index was written second, so its time has to be set back to the package's before it can
  // count as fresh.
  fs::last_write_time(index, when);
  ASSERT_TRUE(reader.Open(pack));
  EXPECT_TRUE(found(u"alias.xml"));
  EXPECT_FALSE(found(u"veloxopt\\scan.xml"));

  // One second of difference is enough to reject the index, and the same reader must notice it on
  // the next Open, since the times are compared there.
  fs::last_write_time(index, when + std::chrono::seconds(1));
  ASSERT_TRUE(reader.Open(pack));
  EXPECT_FALSE(found(u"alias.xml"));
  EXPECT_TRUE(found(u"veloxopt\\scan.xml"));

  fs::remove_all(dir);
}

}  // namespace
