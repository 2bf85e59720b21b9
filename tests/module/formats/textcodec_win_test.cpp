// The Windows sides of the text codec and the theme package reader: code
// pages, the thread locale, wide paths and FILETIME ticks.
#include <windows.h>

#include "module/formats/textcodec.h"
#include "module/formats/themepack.h"
#include "platform/atlstr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// "中文" in code page 936.
const char kGbkChinese[] = "\xD6\xD0\xCE\xC4";

// Puts the calling thread's locale back at scope exit, so a test that changes it cannot affect
// later ones, even when a failed ASSERT returns early from the test body.
class ThreadLocaleGuard {
 public:
  ThreadLocaleGuard() : saved_(GetThreadLocale()) {}
  ~ThreadLocaleGuard() { SetThreadLocale(saved_); }

 private:
  LCID saved_;
};

// Widens char by char with no code page conversion, so it is right for ASCII input such as Base64
// text.
CString Widen(const std::string& ascii) { return CString(std::wstring(ascii.begin(), ascii.end()).c_str()); }

TEST(UnscrambleLibraryValue, DecodesChineseTextAndRestoresTheLocale) {
  ThreadLocaleGuard guard;
  // 0x0409 is US English, whose ANSI code page is not 936. The expected Chinese text therefore
  // cannot come from the caller's own locale, and the last check shows that this locale is still
  // set after the call.
  ASSERT_TRUE(SetThreadLocale(0x0409));
  const std::string stored = ScrambleText(kGbkChinese, GetScrambleShift(scramble_keys::kLibraryValues));
  ASSERT_FALSE(stored.empty());

  EXPECT_EQ(UnscrambleLibraryValue(Widen(stored)), CString(L"\u4e2d\u6587"));
  EXPECT_EQ(GetThreadLocale(), LCID(0x0409));
}

TEST(UnscrambleLibraryValue, MalformedOrEmptyGivesEmpty) {
  const std::string stored = ScrambleText("value", GetScrambleShift(scramble_keys::kLibraryValues));
  // "value" is 5 bytes and encodes to 8 characters ending in one "=". The cases are empty text, a
  // ninth character after the padding, a group cut to 7 characters, and characters outside the
  // alphabet.
  for (const std::string& bad : {std::string(), stored + "=", stored.substr(0, stored.size() - 1), std::string("@@@@")})
    EXPECT_TRUE(UnscrambleLibraryValue(Widen(bad)).IsEmpty()) << bad;
  // Non-ASCII characters are outside the alphabet whatever the code page makes of them.
  EXPECT_TRUE(UnscrambleLibraryValue(CString(L"\u4e2d\u6587==")).IsEmpty());
}

// Writes the low byte first and drops bits above 16, so 0x0403 is stored as 03 04.
void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// Builds a ZIP local file header with method 0 (stored), followed by the name and the raw data.
// The fields add up to 30 bytes before the name, a size the index in SetUp relies on. Time, date
// and CRC stay 0.
std::string StoredRecord(const std::string& name, const std::string& data) {
  std::string s;
  Put32(s, 0x04034b50);
  Put16(s, 10);
  Put16(s, 0);
  Put16(s, 0);
  Put32(s, 0);
  Put32(s, 0);
  Put32(s, uint32_t(data.size()));
  Put32(s, uint32_t(data.size()));
  Put16(s, uint16_t(name.size()));
  Put16(s, 0);
  return s + name + data;
}

// A short write counts as failure, and CREATE_ALWAYS replaces an existing file.
bool WriteWhole(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
  CloseHandle(h);
  return ok;
}

// The null argument leaves the last-access time as it was.
bool SetTimes(const std::wstring& path, const FILETIME& created, const FILETIME& written) {
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = SetFileTime(h, &created, nullptr, &written);
  CloseHandle(h);
  return ok;
}

// The two outputs hold file times only when this returns true.
bool GetTimes(const std::wstring& path, FILETIME& created, FILETIME& written) {
  HANDLE h =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileTime(h, &created, nullptr, &written);
  CloseHandle(h);
  return ok;
}

// Adds one 100 ns tick through the 64-bit view, so a low half of 0xFFFFFFFF becomes 0 and carries
// into the high half.
FILETIME Later(FILETIME t) {
  ULARGE_INTEGER v;
  v.LowPart = t.dwLowDateTime;
  v.HighPart = t.dwHighDateTime;
  v.QuadPart += 1;
  t.dwLowDateTime = v.LowPart;
  t.dwHighDateTime = v.HighPart;
  return t;
}

// A package in a folder with a Chinese name, an entry name stored in code
// page 936, and an index that maps "alias.xml" to that entry.
class ThemePackWin : public ::testing::Test {
 protected:
  std::wstring dir, pack, index;

  void SetUp() override {
    wchar_t tmp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, tmp), 0u);
    dir = std::wstring(tmp) + L"velox_\u4e3b\u9898_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir.c_str(), nullptr);
    pack = dir + L"\\VeloxOpt_theme.ui";
    index = pack + L".idx";
    const std::string name = std::string("VeloxOpt/") + kGbkChinese + ".xml";
    ASSERT_TRUE(WriteWhole(pack, StoredRecord(name, "<tips/>") + StoredRecord("scan.xml", "<scan/>")));

    std::string idx;
    Put32(idx, kIndexMagic);
    Put32(idx, 1);
    Put32(idx, 0);
    // Full length of the first record: 30 header bytes + 17 name bytes + 7 data bytes = 54, which
    // is also where the scan.xml record starts. It must change along with the name or data written
    // above.
    Put32(idx, uint32_t(30 + name.size() + 7));
    Put32(idx, 7);
    const std::u16string alias = u"alias.xml";
    // The length is in bytes without the terminator: 9 UTF-16 units give 18. The terminating 0
    // unit follows the name.
    Put32(idx, uint32_t(alias.size() * 2));
    for (char16_t c : alias) Put16(idx, c);
    Put16(idx, 0);
    ASSERT_TRUE(WriteWhole(index, idx));
  }
  // The files go first because RemoveDirectoryW removes only an empty folder.
  void TearDown() override {
    DeleteFileW(index.c_str());
    DeleteFileW(pack.c_str());
    RemoveDirectoryW(dir.c_str());
  }

  // Reports only whether the entry could be read. The buffer is released here, and buf starts null
  // so that freeing it after a failed read is harmless.
  static bool Found(CWbxZipPackFileReader& reader, const wchar_t* name) {
    unsigned char* buf = nullptr;
    uint32_t size = 0;
    const bool ok = reader.ReadEntry(&buf, &size, name);
    std::free(buf);
    return ok;
  }
};

TEST_F(ThemePackWin, EntryNamesUseTheThreadCodePage) {
  ThreadLocaleGuard guard;
  // 0x0804 is Chinese (PRC), whose ANSI code page is 936, matching the bytes of the stored name.
  // The lookups also differ from the stored names in case, slash direction and a leading
  // backslash.
  ASSERT_TRUE(SetThreadLocale(0x0804));
  CWbxZipPackFileReader reader;
  ASSERT_TRUE(reader.Open(CString(pack.c_str())));
  EXPECT_TRUE(Found(reader, L"veloxopt\\\u4e2d\u6587.xml"));
  EXPECT_TRUE(Found(reader, L"\\SCAN.XML"));
}

TEST_F(ThemePackWin, IndexIsTrustedOnlyWithEqualLastWriteTimes) {
  FILETIME created, written;
  ASSERT_TRUE(GetTimes(pack, created, written));
  FILETIME gotC, gotW;
  ASSERT_TRUE(SetTimes(index, created, written));
  ASSERT_TRUE(GetTimes(index, gotC, gotW));
  // File systems may round or ignore times, so they are read back before the test relies on them
  // being equal.
  if (CompareFileTime(&gotC, &created) != 0 || CompareFileTime(&gotW, &written) != 0)
    GTEST_SKIP() << "the index cannot be given the package's times here";
  CWbxZipPackFileReader reader;
  ASSERT_TRUE(reader.Open(pack.c_str()));
  EXPECT_TRUE(Found(reader, L"alias.xml"));
  // The index lists only alias.xml, so a miss on scan.xml shows that names came from the index and
  // not from the package's own records.
  EXPECT_FALSE(Found(reader, L"scan.xml"));

  // Wine without birth times moves the creation time along with it.
  const FILETIME later = Later(written);
  ASSERT_TRUE(SetTimes(index, created, later));
  ASSERT_TRUE(GetTimes(index, gotC, gotW));
  ASSERT_EQ(CompareFileTime(&gotW, &later), 0);
  // Reopening the same reader must drop the entries taken from the index: alias.xml disappears and
  // scan.xml is found by its record name.
  ASSERT_TRUE(reader.Open(pack.c_str()));
  EXPECT_FALSE(Found(reader, L"alias.xml"));
  EXPECT_TRUE(Found(reader, L"scan.xml"));
}

TEST_F(ThemePackWin, IndexWithCreationTimeOneTickLaterIsIgnored) {
  FILETIME created, written;
  ASSERT_TRUE(GetTimes(pack, created, written));
  const FILETIME later = Later(created);
  FILETIME gotC, gotW;
  // Only the creation time differs here, so the index can be rejected for no other reason than
  // that single tick.
  ASSERT_TRUE(SetTimes(index, later, written));
  ASSERT_TRUE(GetTimes(index, gotC, gotW));
  if (CompareFileTime(&gotC, &later) != 0 || CompareFileTime(&gotW, &written) != 0)
    GTEST_SKIP() << "this file system keeps no creation time of its own (Wine reports the last-write time)";
  CWbxZipPackFileReader reader;
  ASSERT_TRUE(reader.Open(pack.c_str()));
  EXPECT_FALSE(Found(reader, L"alias.xml"));
  EXPECT_TRUE(Found(reader, L"scan.xml"));
}

}  // namespace
