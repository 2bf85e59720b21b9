/*
 * Tests known-folder lookup, path and text helpers, Windows version classification and correction,
 * a singleton built on first use, and the reading of version resources. Expected values come from
 * direct system calls where the answer depends on the machine, and from tables of cases elsewhere.
 * For version resources a test fills a VersionSpec, which is turned into nested byte nodes and
 * written into a copy of VeloxOpt.dll, and the reader under test then opens that copy. These
 * copies and the other test files share one scratch folder per process, removed by a global gtest
 * environment after the tests. VeloxOpt.dll must therefore lie beside the test executable.
 */
#include <windows.h>

#include <shlobj.h>
#include <shlwapi.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "module/system/fileversion.h"
#include "module/system/knownpath.h"
#include "module/system/osinfo.h"

namespace {

// Copies by the stored length instead of stopping at the first null, so a CString whose length
// disagrees with its text fails the comparison.
std::wstring W(const CString& s) { return std::wstring(s.GetString(), s.GetLength()); }

// Converts in two passes: the first asks for the size in bytes, the second fills the buffer. The
// explicit length keeps the terminator out of the result. Empty input returns early because
// WideCharToMultiByte treats a length of 0 as an error.
std::string Narrow(const std::wstring& s) {
  if (s.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.c_str(), static_cast<int>(s.size()), &out[0], n, nullptr, nullptr);
  return out;
}

// Lowers the by-value copy in place. The length is passed, so no terminator is needed, and the
// empty case is skipped because there is nothing to convert.
std::wstring Lower(std::wstring s) {
  if (!s.empty()) CharLowerBuffW(&s[0], static_cast<DWORD>(s.size()));
  return s;
}

// The buffer starts zeroed, so a failed call yields an empty string.
std::wstring ExePath() {
  wchar_t buf[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return buf;
}

// Cuts at the last backslash and drops it: C:\a\b.exe gives C:\a. Text without a backslash comes
// back whole, since substr then gets npos as its length.
std::wstring FolderOf(const std::wstring& file) { return file.substr(0, file.find_last_of(L'\\')); }

// The failure value has all bits set, the directory bit among them. Without the first comparison a
// missing path would count as a folder.
bool IsDirectory(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// A folder of this run's files, removed when the run ends.
class Scratch : public testing::Environment {
 public:
  // The folder is made on the first call and its path kept for the rest of the run. The process id
  // in the name keeps runs that overlap in time apart.
  static const std::wstring& Dir() {
    static std::wstring dir = [] {
      wchar_t temp[MAX_PATH] = {};
      GetTempPathW(MAX_PATH, temp);
      wchar_t name[64];
      swprintf(name, 64, L"velox_sysinfo_%lu", GetCurrentProcessId());
      // GetTempPathW ends its answer with a backslash, so the name follows without another one.
      std::wstring d = std::wstring(temp) + name;
      CreateDirectoryW(d.c_str(), nullptr);
      return d;
    }();
    return dir;
  }
  static std::wstring File(const wchar_t* name) { return Dir() + L"\\" + name; }

  void TearDown() override {
    // Nothing is removed when the folder could not be created.
    if (!created()) return;
    RemoveTree(Dir());
  }

 private:
  static bool created() { return IsDirectory(Dir()); }
  // Goes depth first, because RemoveDirectoryW removes only an empty folder. The search handle is
  // closed before that call, since an open one would keep the folder in use.
  static void RemoveTree(const std::wstring& dir) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = fd.cFileName;
        // Following these two entries would recurse into the same folder without end or climb into
        // its parent. In a do-while loop, continue still evaluates the condition, so the search
        // moves on.
        if (name == L"." || name == L"..") continue;
        std::wstring path = dir + L"\\" + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveTree(path);
        } else {
          // DeleteFileW refuses read-only files, so the attributes are reset first.
          SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
          DeleteFileW(path.c_str());
        }
      } while (FindNextFileW(h, &fd));
      FindClose(h);
    }
    RemoveDirectoryW(dir.c_str());
  }
};
// Registered during static initialization, before the tests start. Gtest takes ownership of the
// object and deletes it, so nothing here may do so.
testing::Environment* const g_scratch = testing::AddGlobalTestEnvironment(new Scratch);

// Replaces an existing file and writes the text without its terminator. False means that the file
// could not be opened or written.
bool WriteTextFile(const std::wstring& path, const char* text) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(h, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
  CloseHandle(h);
  return ok != FALSE;
}

// ---------------------------------------------------------------------------
// Version resources made up for a test: built as bytes and written into a
// copy of VeloxOpt.dll in place of all of its resources.

typedef std::vector<BYTE> Bytes;

// Pads with zeros to the next multiple of 4: 30 bytes become 32, and 32 stay 32. Counting from the
// start of this buffer is enough because a parent places its children on a 4-byte boundary too.
void Align4(Bytes& b) {
  while (b.size() % 4) b.push_back(0);
}

// One node: wLength, wValueLength, wType, key, value, children, each of the
// last three starting on a 32-bit boundary.
Bytes Node(const std::wstring& key, WORD type, const void* value, size_t valueBytes, WORD valueLength,
           const std::vector<Bytes>& children) {
  // Leaves room for the three WORDs of the header. They are filled in last, when the total length
  // is known.
  Bytes b(6, 0);
  const BYTE* k = reinterpret_cast<const BYTE*>(key.c_str());
  // The key is stored with its terminator. "Translation" has 11 characters and takes 24 bytes,
  // which makes 30 with the header and 32 after padding.
  b.insert(b.end(), k, k + (key.size() + 1) * sizeof(wchar_t));
  Align4(b);
  const BYTE* v = static_cast<const BYTE*>(value);
  // Skipped for nodes without a value, whose pointer may be null.
  if (valueBytes) b.insert(b.end(), v, v + valueBytes);
  for (const Bytes& c : children) {
    // Padding goes before a child and not after it, so a node's length does not include padding
    // behind its last child.
    Align4(b);
    b.insert(b.end(), c.begin(), c.end());
  }
  // The total covers the key, the value and the children, and must fit in 16 bits. valueLength is
  // passed separately from valueBytes because its unit differs: characters for text, bytes for
  // binary data.
  WORD header[3] = {static_cast<WORD>(b.size()), valueLength, type};
  memcpy(b.data(), header, sizeof header);
  return b;
}

struct StringValue {
  std::wstring name;
  std::wstring text;
};

struct StringTable {
  std::wstring block;  // language and code page as 8 hex digits
  std::vector<StringValue> values;
};

// Left at its defaults, this describes a resource with zeroed fixed info, a VarFileInfo block
// whose Translation is empty, and no strings. A test changes just the parts it is about.
struct VersionSpec {
  bool withFixedInfo = true;
  VS_FIXEDFILEINFO fixed = {};
  std::vector<StringTable> tables;
  bool withVarFileInfo = true;
  std::vector<DWORD> translations;  // MAKELONG(language, code page)
};

// The language comes first, then the code page, each as four lower-case hex digits: 0x409 and 1200
// give "040904b0".
std::wstring Block(WORD language, WORD codePage) {
  wchar_t b[16];
  swprintf(b, 16, L"%04x%04x", language, codePage);
  return b;
}

// Each version is two DWORDs holding four 16-bit numbers. A product version of 0x000A0000 and
// 0x4A610001 reads as 10.0.19041.1.
VS_FIXEDFILEINFO Fixed(DWORD fileMS, DWORD fileLS, DWORD productMS, DWORD productLS) {
  VS_FIXEDFILEINFO f = {};
  f.dwSignature = 0xFEEF04BD;
  f.dwStrucVersion = 0x00010000;
  f.dwFileVersionMS = fileMS;
  f.dwFileVersionLS = fileLS;
  f.dwProductVersionMS = productMS;
  f.dwProductVersionLS = productLS;
  f.dwFileOS = VOS_NT_WINDOWS32;
  f.dwFileType = VFT_DLL;
  return f;
}

// Works from the inside out, strings first and the root last, because Node copies finished
// children into their parent and records the total length.
Bytes BuildVersionResource(const VersionSpec& shape) {
  std::vector<Bytes> tables;
  for (const StringTable& t : shape.tables) {
    std::vector<Bytes> strings;
    // Text nodes give their value length in characters with the terminator, while the bytes copied
    // are twice that: "1.0" has length 4 and takes 8 bytes.
    for (const StringValue& s : t.values)
      strings.push_back(Node(s.name, 1, s.text.c_str(), (s.text.size() + 1) * sizeof(wchar_t),
                             static_cast<WORD>(s.text.size() + 1), {}));
    tables.push_back(Node(t.block, 1, nullptr, 0, 0, strings));
  }
  std::vector<Bytes> top;
  // Without tables the whole StringFileInfo block is left out instead of being written empty.
  if (!tables.empty()) top.push_back(Node(L"StringFileInfo", 1, nullptr, 0, 0, tables));
  if (shape.withVarFileInfo) {
    // Translation is binary, so its value length is in bytes: 4 for one language and code page
    // pair, 0 for an empty list.
    size_t bytes = shape.translations.size() * sizeof(DWORD);
    Bytes var = Node(L"Translation", 0, shape.translations.data(), bytes, static_cast<WORD>(bytes), {});
    top.push_back(Node(L"VarFileInfo", 1, nullptr, 0, 0, {var}));
  }
  // Without fixed info the root has a value length of 0 and its children follow the key directly.
  Bytes root = shape.withFixedInfo
                   ? Node(L"VS_VERSION_INFO", 0, &shape.fixed, sizeof shape.fixed, sizeof shape.fixed, top)
                   : Node(L"VS_VERSION_INFO", 0, nullptr, 0, 0, top);
  return root;
}

std::wstring VeloxDll() { return FolderOf(ExePath()) + L"\\VeloxOpt.dll"; }

// A PE file whose only resource is `resource` (none when empty).
std::wstring WritePeWithVersion(const wchar_t* name, const Bytes& resource) {
  std::wstring path = Scratch::File(name);
  // FALSE allows overwriting, which the size limit test needs, as it writes kernel_edge.dll again
  // for each length. Failure at this or a later step is reported as an empty path.
  if (!CopyFileW(VeloxDll().c_str(), path.c_str(), FALSE)) return std::wstring();
  // TRUE drops the resources the copy came with, so a reader cannot find the version data of the
  // original DLL.
  HANDLE h = BeginUpdateResourceW(path.c_str(), TRUE);
  if (!h) return std::wstring();
  // An empty resource skips the update but still goes on to the commit below, which leaves a PE
  // file with no resources. The const_cast is there because UpdateResourceW takes a non-const
  // pointer.
  if (!resource.empty() &&
      !UpdateResourceW(h, RT_VERSION, MAKEINTRESOURCEW(VS_VERSION_INFO), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                       const_cast<BYTE*>(resource.data()), static_cast<DWORD>(resource.size()))) {
    // TRUE discards the pending changes and releases the update handle.
    EndUpdateResourceW(h, TRUE);
    return std::wstring();
  }
  // The changes reach the file only here, so this result decides whether the path may be used.
  if (!EndUpdateResourceW(h, FALSE)) return std::wstring();
  return path;
}

std::wstring WritePeWithVersion(const wchar_t* name, const VersionSpec& shape) {
  return WritePeWithVersion(name, BuildVersionResource(shape));
}

// ---------------------------------------------------------------------------
// Known paths

TEST(KnownPath, UnknownIdsFailAndLeaveTheOutputAlone) {
  // 118 lies one past the highest id used in the table of the next test. The two extremes would
  // show an id calculation that overflows, and the negative ids one that drops the sign.
  const int ids[] = {118, 100, 0, -1, -101, 201, 1101, INT_MIN, INT_MAX};
  for (int id : ids) {
    SCOPED_TRACE(id);
    // The preset text shows whether a failed lookup touched the caller's string.
    CString out(L"unchanged");
    EXPECT_FALSE(GetKnownPath(id, out));
    EXPECT_EQ(W(out), L"unchanged");
  }
}

// Ids 106 and 107 are compared with their own system calls, the others with the shell's answer for
// a folder constant. Ids 108 and 109 are both expected to give the Program Files folder.
TEST(KnownPath, SystemFoldersMapToTheirSources) {
  wchar_t windows[MAX_PATH] = {}, system[MAX_PATH] = {};
  ASSERT_GT(GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  struct Case {
    int id;
    int csidl;  // -1: compare with `direct`
    const wchar_t* direct;
  } cases[] = {
      {106, -1, windows},
      {107, -1, system},
      {108, CSIDL_PROGRAM_FILES, nullptr},
      {109, CSIDL_PROGRAM_FILES, nullptr},
      {110, CSIDL_INTERNET_CACHE, nullptr},
      {111, CSIDL_COMMON_PROGRAMS, nullptr},
      {112, CSIDL_PROGRAMS, nullptr},
      {113, CSIDL_APPDATA, nullptr},
      {114, CSIDL_PROFILE, nullptr},
      {116, CSIDL_LOCAL_APPDATA, nullptr},
      {117, CSIDL_COMMON_APPDATA, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::wstring expected;
    if (c.csidl < 0) {
      expected = c.direct;
    } else {
      wchar_t buf[MAX_PATH] = {};
      // SHGFP_TYPE_CURRENT asks for where the folder is now, not for its default place, so a
      // redirected folder is compared correctly.
      ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, buf)));
      expected = buf;
    }
    CString out;
    ASSERT_TRUE(GetKnownPath(c.id, out));
    EXPECT_EQ(W(out), expected);
    // Checked before the last character is read, since an empty string would give an index of -1.
    ASSERT_FALSE(out.IsEmpty());
    EXPECT_NE(out[out.GetLength() - 1], L'\\');
  }
}

TEST(KnownPath, ProcessAndModuleFiles) {
  std::wstring exe = ExePath();
  CString exeFile, exeFolder, moduleFile, moduleFolder;
  ASSERT_TRUE(GetKnownPath(kPathExeFile, exeFile));
  ASSERT_TRUE(GetKnownPath(kPathExeFolder, exeFolder));
  ASSERT_TRUE(GetKnownPath(kPathModuleFile, moduleFile));
  ASSERT_TRUE(GetKnownPath(kPathModuleFolder, moduleFolder));
  EXPECT_EQ(W(exeFile), exe);
  EXPECT_EQ(W(exeFolder), FolderOf(exe));
  EXPECT_TRUE(IsDirectory(W(exeFolder)));
  // The module code is linked into this executable, so its file is ours.
  EXPECT_EQ(W(moduleFile), exe);
  EXPECT_EQ(W(moduleFolder), FolderOf(W(moduleFile)));
}

TEST(KnownPath, TempFolderHasNoTrailingSeparator) {
  wchar_t temp[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  CString out;
  ASSERT_TRUE(GetKnownPath(kPathTemp, out));
  ASSERT_FALSE(out.IsEmpty());
  EXPECT_NE(out[out.GetLength() - 1], L'\\');
  // GetTempPathW ends with a backslash and GetKnownPath must not, so one is added back before the
  // two are compared.
  EXPECT_EQ(W(out) + L"\\", std::wstring(temp));
  EXPECT_TRUE(IsDirectory(W(out)));
}

TEST(KnownPath, LocalLowIsAppendedToAppDataFromVistaOn) {
  CString appData, localLow(L"unchanged");
  ASSERT_TRUE(GetKnownPath(kPathAppData, appData));
  // The running system picks the branch, so one run covers one of the two outcomes. The comparison
  // relies on the classes of older systems having values below kOsVista.
  if (GetOsInfo()->osClass < kOsVista) {
    EXPECT_FALSE(GetKnownPath(kPathAppDataLocalLow, localLow));
    EXPECT_EQ(W(localLow), L"unchanged");
  } else {
    ASSERT_TRUE(GetKnownPath(kPathAppDataLocalLow, localLow));
    EXPECT_EQ(W(localLow), W(appData) + L"\\LocalLow");
  }
}

// ---------------------------------------------------------------------------
// Path and text helpers

TEST(AppendPath, JoinsLikePathAppend) {
  // The rows expect exactly one separator whichever side brings it, a ".." resolved against the
  // path, and no change when the component is NULL.
  struct Case {
    const wchar_t* path;
    const wchar_t* component;
    const wchar_t* expected;
  } cases[] = {
      {L"C:\\a", L"b", L"C:\\a\\b"},
      {L"C:\\a\\", L"b", L"C:\\a\\b"},
      {L"C:\\a", L"\\b", L"C:\\a\\b"},
      {L"C:\\a\\b", L"..\\c", L"C:\\a\\c"},
      {L"C:\\a", L"b\\c.txt", L"C:\\a\\b\\c.txt"},
      {L"C:\\a", nullptr, L"C:\\a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.path) + " + " + (c.component ? Narrow(c.component) : "NULL"));
    CString path(c.path);
    AppendPath(path, c.component);
    EXPECT_EQ(W(path), c.expected);
  }
}

// The sums lie around and far above MAX_PATH, which counts 260 characters with the terminator. The
// resulting text is left open; just the stored length has to agree with it.
TEST(AppendPath, OverlongPathsStayBounded) {
  struct Case {
    int pathLength;
    int componentLength;
  } cases[] = {{250, 30}, {259, 1}, {300, 5}, {2000, 2000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pathLength << " + " << c.componentLength);
    // The prefix takes 3 characters, so the filler is 3 shorter and the path has exactly the
    // length of the row.
    CString path = CString(L"C:\\") + CString(L'p', c.pathLength - 3);
    CString component(L'c', c.componentLength);
    AppendPath(path, component);
    // Whatever PathAppendW made of it, the length is that of the text.
    EXPECT_EQ(static_cast<size_t>(path.GetLength()), wcslen(path.GetString()));
  }
}

TEST(NormalizeFilePath, TextRules) {
  SetEnvironmentVariableW(L"VELOX_NFP_DIR", L"C:\\Velox Set\\Sub");
  // Passing NULL deletes the variable, so the matching row tests a name that is really unset, and
  // the text must stay unexpanded.
  SetEnvironmentVariableW(L"VELOX_NFP_UNSET", nullptr);
  // ExpandEnvironmentStringsW counts the terminator: 259 characters fit.
  SetEnvironmentVariableW(L"VELOX_NFP_FITS", std::wstring(259, L'F').c_str());
  SetEnvironmentVariableW(L"VELOX_NFP_TOOLONG", std::wstring(260, L'L').c_str());
  // One quote is taken from each end and inner ones stay: "a"b" becomes a"b, and a lone quote
  // becomes empty text. Lower-casing still applies when expansion fails, as the row with 260
  // characters shows.
  struct Case {
    const wchar_t* text;
    std::wstring expected;
  } cases[] = {
      {L"", L""},
      {nullptr, L""},
      {L"\"", L""},
      {L"\"\"", L""},
      {L"\"C:\\Velox\\NoSuch\\File.TXT\"", L"c:\\velox\\nosuch\\file.txt"},
      {L"\"a\"b\"", L"a\"b"},
      {L"%VELOX_NFP_DIR%\\F.txt", L"c:\\velox set\\sub\\f.txt"},
      {L"\"%VELOX_NFP_DIR%\"", L"c:\\velox set\\sub"},
      {L"%VELOX_NFP_UNSET%\\X", L"%velox_nfp_unset%\\x"},
      {L"%VELOX_NFP_FITS%", std::wstring(259, L'f')},
      {L"%VELOX_NFP_TOOLONG%", L"%velox_nfp_toolong%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? Narrow(c.text) : "NULL");
    EXPECT_EQ(W(NormalizeFilePath(c.text)), c.expected);
  }
  // Far beyond MAX_PATH every system step is skipped.
  const std::wstring huge = L"\"" + std::wstring(5000, L'H') + L"\"";
  EXPECT_EQ(W(NormalizeFilePath(huge.c_str())), std::wstring(5000, L'h'));
}

std::wstring ShortLeaf(const std::wstring& path) {
  wchar_t buf[MAX_PATH] = {};
  DWORD n = GetShortPathNameW(path.c_str(), buf, MAX_PATH);
  // When the buffer is too small, the call returns the size it needs, so both 0 and a value of
  // MAX_PATH or more mean there is no usable name.
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  std::wstring s = buf;
  // Without a backslash find_last_of gives npos, and adding 1 wraps to 0, so the whole text is
  // returned.
  return s.substr(s.find_last_of(L'\\') + 1);
}

TEST(NormalizeFilePath, QuotedShortPathWithVariableBecomesLongLowerCase) {
  std::wstring dir = Scratch::File(L"Normalize Long Folder");
  std::wstring file = dir + L"\\A Rather Long File Name.Txt";
  // An existing folder is accepted so that the test can run again in the same process.
  // GetLastError is read only after a failed creation.
  ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(WriteTextFile(file, "x"));

  // The temp path may itself contain short names, which NormalizeFilePath is expected to lengthen.
  // The expected text is therefore built from the long form of the scratch folder.
  wchar_t root[MAX_PATH] = {};
  ASSERT_GT(GetLongPathNameW(Scratch::Dir().c_str(), root, MAX_PATH), 0u);
  std::wstring expected = Lower(std::wstring(root) + L"\\Normalize Long Folder\\A Rather Long File Name.Txt");
  SetEnvironmentVariableW(L"VELOX_NFP_ROOT", Scratch::Dir().c_str());

  // Long names through the variable: unquoted, expanded, lower case.
  EXPECT_EQ(W(NormalizeFilePath(L"\"%VELOX_NFP_ROOT%\\Normalize Long Folder\\A Rather Long File Name.Txt\"")),
            expected);

  // Where a file system makes no short names, the lookup gives the long name back. The rest would
  // then prove nothing, so the test is skipped after the long-name check has already run.
  std::wstring shortDir = ShortLeaf(dir), shortFile = ShortLeaf(file);
  if (shortDir.empty() || shortDir == L"Normalize Long Folder" || shortFile == L"A Rather Long File Name.Txt")
    GTEST_SKIP() << "no 8.3 names on this file system";
  std::wstring input = L"\"%VELOX_NFP_ROOT%\\" + shortDir + L"\\" + shortFile + L"\"";
  SCOPED_TRACE(Narrow(input));
  EXPECT_EQ(W(NormalizeFilePath(input.c_str())), expected);
}

TEST(SplitAtDelimiter, Parts) {
  // A delimiter closes the part before it, and text left at the end is added only if it is not
  // empty. So "a,b," gives two parts and "," gives one empty part. Matches are taken from the left
  // without overlap: "aaa" cut at "aa" gives an empty part and "a". An empty delimiter leaves the
  // text whole.
  struct Case {
    const wchar_t* text;
    const wchar_t* delimiter;
    std::vector<std::wstring> parts;
  } cases[] = {
      {L"a,b,c", L",", {L"a", L"b", L"c"}},
      {L"a,,b", L",", {L"a", L"", L"b"}},
      {L"a,b,", L",", {L"a", L"b"}},
      {L",a", L",", {L"", L"a"}},
      {L",", L",", {L""}},
      {L",,", L",", {L"", L""}},
      {L"", L",", {}},
      {L"abc", L",", {L"abc"}},
      {L"a::b::::c", L"::", {L"a", L"b", L"", L"c"}},
      {L"a:b", L"::", {L"a:b"}},
      {L"aaa", L"aa", {L"", L"a"}},
      {L"abc", L"", {L"abc"}},
      {L"", L"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text) + " / " + Narrow(c.delimiter));
    std::vector<CString> out;
    SplitAtDelimiter(out, CString(c.text), CString(c.delimiter));
    std::vector<std::wstring> got;
    for (const CString& s : out) got.push_back(W(s));
    EXPECT_EQ(got, c.parts);
  }
}

TEST(SplitAtDelimiter, AppendsToWhatIsThere) {
  std::vector<CString> out;
  out.push_back(CString(L"kept"));
  SplitAtDelimiter(out, CString(L"x;y"), CString(L";"));
  // One element that was there plus two new parts: the function must not clear the vector.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(W(out[0]), L"kept");
  EXPECT_EQ(W(out[2]), L"y");
}

// ---------------------------------------------------------------------------
// OS version

TEST(OsClass, EveryClassFromVersionAndProductType) {
  const BYTE ws = VER_NT_WORKSTATION, dc = VER_NT_DOMAIN_CONTROLLER, srv = VER_NT_SERVER;
  // Version 5.1 is XP whatever the product type. From 6.0 to 6.3 a type other than workstation,
  // even 0, gives kOsServer6. Major versions above 6 ignore the type again. The row with
  // 0xFFFFFFFF shows that the major number is compared unsigned; as a signed value it would be -1
  // and fall into kOsOther.
  struct Case {
    DWORD major, minor;
    BYTE productType;
    int expected;
  } cases[] = {
      {0, 0, 0, kOsOther},
      {4, 0, ws, kOsOther},
      {5, 0, ws, kOsOther},
      {5, 0, srv, kOsOther},
      {5, 1, ws, kOsXP},
      {5, 1, srv, kOsXP},
      {5, 2, ws, kOsServer2003},
      {5, 2, srv, kOsServer2003},
      {5, 3, ws, kOsServer2003},
      {6, 0, ws, kOsVista},
      {6, 0, srv, kOsServer6},
      {6, 0, dc, kOsServer6},
      {6, 1, ws, kOsWin7},
      {6, 1, srv, kOsServer6},
      {6, 2, ws, kOsWin8OrLater},
      {6, 2, srv, kOsServer6},
      {6, 3, ws, kOsWin8OrLater},
      {6, 3, dc, kOsServer6},
      {6, 4, ws, kOsWin8OrLater},
      {6, 0, 0, kOsServer6},
      {7, 0, ws, kOsWin8OrLater},
      {10, 0, ws, kOsWin8OrLater},
      {10, 0, srv, kOsWin8OrLater},
      {0xFFFFFFFF, 0, ws, kOsWin8OrLater},
      {3, 51, ws, kOsOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " type " << int(c.productType));
    EXPECT_EQ(ClassifyOs(c.major, c.minor, c.productType), c.expected);
  }
}

OSVERSIONINFOEXW Version(DWORD major, DWORD minor, DWORD build, WORD spMajor = 0,
                         BYTE productType = VER_NT_WORKSTATION) {
  // Fields without a parameter stay zero, so records can be compared byte for byte later.
  OSVERSIONINFOEXW v = {};
  v.dwOSVersionInfoSize = sizeof v;
  v.dwMajorVersion = major;
  v.dwMinorVersion = minor;
  v.dwBuildNumber = build;
  v.dwPlatformId = VER_PLATFORM_WIN32_NT;
  v.wServicePackMajor = spMajor;
  v.wProductType = productType;
  return v;
}

TEST(OsVersionCorrection, Decisions) {
  const OSVERSIONINFOEXW win8 = Version(6, 2, 9200), win7sp1 = Version(6, 1, 7601, 1), win81 = Version(6, 3, 9600);
  OSVERSIONINFOEXW win10 = Version(10, 0, 19045);
  // A marker in a field that is not part of the version number. It shows whether the whole record
  // was taken over or just the numbers.
  wcscpy(win10.szCSDVersion, L"rtl record");
  // Product 10.0 build 19041; the file version differs so that using it shows.
  const VS_FIXEDFILEINFO kernel10 = Fixed(0x00060003, 0x25800000, 0x000A0000, 0x4A610001);
  // The product version is 6.1.7601, but the file version says 10.0. Code that read the file
  // version would take this kernel for a newer system.
  const VS_FIXEDFILEINFO kernel7 = Fixed(0x000A0000, 0, 0x00060001, 0x1DB10000);
  const VS_FIXEDFILEINFO kernel64 = Fixed(0x00060004, 0, 0x00060004, 0x26000000);
  // In the corrected column, 1 means that the version was replaced, 0 that the reported one was
  // kept, and -1 that there was no other source. An RTL record decides alone: in the row where it
  // equals the reported version, a newer kernel changes nothing.
  struct Case {
    const char* what;
    OSVERSIONINFOEXW reported;
    const OSVERSIONINFOEXW* rtl;
    const VS_FIXEDFILEINFO* kernel;
    int corrected;
    DWORD major, minor, build;
  } cases[] = {
      {"rtl newer replaces", win8, &win10, nullptr, 1, 10, 0, 19045},
      {"rtl wins over the kernel", win8, &win10, &kernel7, 1, 10, 0, 19045},
      {"rtl same keeps reported build", Version(6, 1, 7600), &win7sp1, nullptr, 0, 6, 1, 7600},
      {"rtl older keeps reported", win81, &win8, nullptr, 0, 6, 3, 9600},
      {"rtl same, kernel ignored", win8, &win8, &kernel10, 0, 6, 2, 9200},
      {"kernel newer", win8, nullptr, &kernel10, 1, 10, 0, 0x4A61},
      {"kernel 6.4 over 6.3", win81, nullptr, &kernel64, 1, 6, 4, 0x2600},
      {"kernel older", win8, nullptr, &kernel7, 0, 6, 2, 9200},
      {"kernel same", Version(10, 0, 1), nullptr, &kernel10, 0, 10, 0, 1},
      {"nothing to ask", win8, nullptr, nullptr, -1, 6, 2, 9200},
      // major*10+minor: 5.12 counts as 6.2.
      {"weighted compare", Version(5, 12, 1), &win8, nullptr, 0, 5, 12, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // CorrectOsVersion changes its argument in place, so it gets a copy and the row keeps the
    // original for the checks below.
    OSVERSIONINFOEXW v = c.reported;
    EXPECT_EQ(CorrectOsVersion(v, c.rtl, c.kernel), c.corrected);
    EXPECT_EQ(v.dwMajorVersion, c.major);
    EXPECT_EQ(v.dwMinorVersion, c.minor);
    EXPECT_EQ(v.dwBuildNumber, c.build);
    if (c.corrected == 1 && c.rtl) {
      // Compares the full structure, so the service pack, the product type and the marker text
      // have to match as well.
      EXPECT_EQ(memcmp(&v, c.rtl, sizeof v), 0) << "the whole record comes from RtlGetVersion";
    } else {
      // From the kernel only major, minor and build change.
      EXPECT_EQ(v.wServicePackMajor, c.reported.wServicePackMajor);
      EXPECT_EQ(v.wProductType, c.reported.wProductType);
      EXPECT_EQ(std::wstring(v.szCSDVersion), std::wstring(c.reported.szCSDVersion));
    }
  }
}

TEST(OsVersionCorrection, Windows10WithoutManifest) {
  // Without a manifest naming Windows 10, GetVersionExW answers 6.2.
  OSVERSIONINFOEXW v = Version(6, 2, 9200);
  EXPECT_EQ(ClassifyOs(v.dwMajorVersion, v.dwMinorVersion, v.wProductType), kOsWin8OrLater);
  EXPECT_FALSE(IsWindows10Version(v.dwMajorVersion, v.dwMinorVersion));
  OSVERSIONINFOEXW rtl = Version(10, 0, 19045);
  // 10.0 weighs 10*10+0 = 100 against 62 for the reported 6.2, so the record is replaced. The
  // class could not show this, because both versions belong to kOsWin8OrLater.
  EXPECT_EQ(CorrectOsVersion(v, &rtl, nullptr), COSVersionCheck::kCorrected);
  EXPECT_TRUE(IsWindows10Version(v.dwMajorVersion, v.dwMinorVersion));
  EXPECT_FALSE(IsWindows81Version(v.dwMajorVersion, v.dwMinorVersion));
}

TEST(OsVersionCorrection, VersionTests) {
  // Both tests match exact versions, not ranges. 6.4 counts as Windows 10 beside 10.0, while 10.1
  // and 11.0 do not.
  struct Case {
    DWORD major, minor;
    bool win81, win10;
  } cases[] = {
      {6, 1, false, false}, {6, 2, false, false},  {6, 3, true, false},  {6, 4, false, true},
      {10, 0, false, true}, {10, 1, false, false}, {5, 3, false, false}, {11, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
    EXPECT_EQ(IsWindows81Version(c.major, c.minor), c.win81);
    EXPECT_EQ(IsWindows10Version(c.major, c.minor), c.win10);
  }
}

const int kRacers = 8;
// Changed through InterlockedIncrement, because the racing threads count themselves here at the
// same time.
LONG g_racersArrived = 0;
// Manual-reset, so it stays signalled and does not depend on whether Load is already waiting when
// the last racer arrives.
HANDLE g_allRacersArrived = CreateEventW(nullptr, TRUE, FALSE, nullptr);

// Makes a build slow enough to be caught half done. loads counts the builds, and value turns to 42
// as the last step of Load, so an instance handed out too early still shows 0.
struct SlowSingleton : static_singleton_base<SlowSingleton> {
  static LONG loads;
  LONG value = 0;
  void Load() {
    InterlockedIncrement(&loads);
    // The build lasts until every racer is on its way into GetInstance, so
    // the others meet it under way.
    WaitForSingleObject(g_allRacersArrived, 10000);
    value = 42;
  }
};
LONG SlowSingleton::loads = 0;

// Each thread has its own record, so the results are written without a lock. The main thread reads
// them after all threads have ended.
struct RaceResult {
  HANDLE go;
  SlowSingleton* instance;
  LONG value;
};

DWORD WINAPI RaceForInstance(void* p) {
  RaceResult* r = static_cast<RaceResult*>(p);
  WaitForSingleObject(r->go, INFINITE);
  // Arrival is counted before GetInstance is called. Load waits for the count to reach eight, so
  // counting afterwards would hold up the build until its 10 second limit ran out.
  if (InterlockedIncrement(&g_racersArrived) == kRacers) SetEvent(g_allRacersArrived);
  r->instance = SlowSingleton::GetInstance();
  r->value = r->instance->value;
  return 0;
}

TEST(StaticSingleton, ConcurrentFirstUseBuildsOnceAndWaits) {
  const int kThreads = kRacers;
  // Manual-reset, so one SetEvent releases all the waiting threads together.
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  RaceResult results[kThreads];
  HANDLE threads[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    // The start value of -1 differs from both 0 and 42, which tells a thread that stored nothing
    // from one that saw an unfinished instance.
    results[i] = RaceResult{go, nullptr, -1};
    threads[i] = CreateThread(nullptr, 0, RaceForInstance, &results[i], 0, nullptr);
    ASSERT_NE(threads[i], nullptr);
  }
  SetEvent(go);
  WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
  for (HANDLE t : threads) CloseHandle(t);
  CloseHandle(go);
  EXPECT_EQ(SlowSingleton::loads, 1);
  for (const RaceResult& r : results) {
    EXPECT_EQ(r.instance, results[0].instance);
    EXPECT_EQ(r.value, 42) << "a caller got the instance before it was built";
  }
  // A later call on the main thread must return the same object without another build.
  EXPECT_EQ(SlowSingleton::GetInstance(), results[0].instance);
  EXPECT_EQ(SlowSingleton::loads, 1);
}

OSVERSIONINFOEXW ReportedVersion() {
  OSVERSIONINFOEXW v = {};
  // The size tells GetVersionExW that the larger record was passed, so it also fills in the
  // service pack and the product type. The parameter is declared as the smaller type, hence the
  // cast.
  v.dwOSVersionInfoSize = sizeof v;
  GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v));
  return v;
}

// GetOsInfo is held to the raw answer of GetVersionExW, without the correction that
// COSVersionCheck applies. Two calls must return the same pointer.
TEST(OsInfoOnThisSystem, MatchesWhatTheSystemReports) {
  OSVERSIONINFOEXW v = ReportedVersion();
  const OsInfo* info = GetOsInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(GetOsInfo(), info);
  EXPECT_EQ(info->major, v.dwMajorVersion);
  EXPECT_EQ(info->minor, v.dwMinorVersion);
  EXPECT_EQ(info->build, v.dwBuildNumber);
  EXPECT_EQ(info->spMajor, v.wServicePackMajor);
  EXPECT_EQ(info->spMinor, v.wServicePackMinor);
  EXPECT_EQ(info->osClass, ClassifyOs(v.dwMajorVersion, v.dwMinorVersion, v.wProductType));
  BOOL wow64 = FALSE;
  ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
  EXPECT_EQ(info->wow64, wow64 ? kWow64Yes : kWow64No);
  std::printf("GetVersionExW: %lu.%lu.%lu sp %u.%u type %u -> class %d, wow64 %d\n", v.dwMajorVersion, v.dwMinorVersion,
              v.dwBuildNumber, v.wServicePackMajor, v.wServicePackMinor, v.wProductType, info->osClass, info->wow64);
}

TEST(OsInfoOnThisSystem, VersionCheckTakesTheNewerOfTheSources) {
  // The record has five DWORDs (20 bytes), 128 wide characters (256), three WORDs (6) and two
  // BYTEs (2), 284 bytes together.
  static_assert(sizeof(OSVERSIONINFOEXW) == 284, "record size");
  OSVERSIONINFOEXW reported = ReportedVersion();
  // The function is looked up by name in ntdll.dll at run time, which is loaded in each Windows
  // process. It answers a status, and 0 is success.
  typedef LONG(WINAPI * RtlGetVersionFn)(OSVERSIONINFOEXW*);
  RtlGetVersionFn rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  ASSERT_NE(rtlGetVersion, nullptr) << "every NT since XP has it";
  OSVERSIONINFOEXW rtl = {};
  rtl.dwOSVersionInfoSize = sizeof rtl;
  ASSERT_EQ(rtlGetVersion(&rtl), 0);

  COSVersionCheck* check = COSVersionCheck::GetInstance();
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(COSVersionCheck::GetInstance(), check);
  const OSVERSIONINFOEXW& v = check->version();
  EXPECT_EQ(v.dwOSVersionInfoSize, 284u);
  // Uses the same weight as the correction, major*10+minor, so a difference in the build number
  // alone does not make the other record newer.
  bool rtlNewer = rtl.dwMajorVersion * 10 + rtl.dwMinorVersion > reported.dwMajorVersion * 10 + reported.dwMinorVersion;
  EXPECT_EQ(check->corrected(), rtlNewer ? 1 : 0);
  const OSVERSIONINFOEXW& expected = rtlNewer ? rtl : reported;
  EXPECT_EQ(v.dwMajorVersion, expected.dwMajorVersion);
  EXPECT_EQ(v.dwMinorVersion, expected.dwMinorVersion);
  EXPECT_EQ(v.dwBuildNumber, expected.dwBuildNumber);
  EXPECT_EQ(IsWindows81(), IsWindows81Version(v.dwMajorVersion, v.dwMinorVersion));
  EXPECT_EQ(IsWindows10(), IsWindows10Version(v.dwMajorVersion, v.dwMinorVersion));
  // The uncorrected record stays as GetVersionExW reported it.
  EXPECT_EQ(GetOsInfo()->major, reported.dwMajorVersion);

  std::printf(
      "RtlGetVersion: %lu.%lu.%lu type %u; version check: corrected %d -> %lu.%lu.%lu, "
      "IsWindows81 %d, IsWindows10 %d\n",
      rtl.dwMajorVersion, rtl.dwMinorVersion, rtl.dwBuildNumber, rtl.wProductType, check->corrected(), v.dwMajorVersion,
      v.dwMinorVersion, v.dwBuildNumber, IsWindows81(), IsWindows10());
  // From here on the test just prints, so that a log shows what the kernel file reports on this
  // machine. Nothing below can make it fail.
  wchar_t system[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_SYSTEM, nullptr, SHGFP_TYPE_CURRENT, system);
  std::wstring kernelPath = std::wstring(system) + L"\\ntoskrnl.exe";
  // Not initialized, so its fields are read only when ReadSmallFixedFileInfo returns true.
  VS_FIXEDFILEINFO kernel;
  if (ReadSmallFixedFileInfo(kernelPath.c_str(), kernel)) {
    std::printf("ntoskrnl.exe product version %u.%u.%u.%u\n", HIWORD(kernel.dwProductVersionMS),
                LOWORD(kernel.dwProductVersionMS), HIWORD(kernel.dwProductVersionLS),
                LOWORD(kernel.dwProductVersionLS));
  } else {
    std::printf("ntoskrnl.exe: no small version resource\n");
  }
}

// ---------------------------------------------------------------------------
// Fixed info of small version resources (the kernel fallback)

struct BadPath {
  const char* what;
  std::wstring path;
  bool isNull;  // pass NULL instead of the path
};

// A test's own unreadable files and the paths no reader may open: a missing
// file, a folder, an empty path and NULL.
std::vector<BadPath> BadPaths(const wchar_t* missingName, std::vector<BadPath> own) {
  // The list was taken by value, so the shared rows are added to a copy and the caller's own list
  // stays as it was.
  own.push_back({"missing file", Scratch::File(missingName), false});
  own.push_back({"folder", Scratch::Dir(), false});
  own.push_back({"empty path", L"", false});
  own.push_back({"NULL path", L"", true});
  return own;
}

// Asks the system for the size it would need for the version data; 0 means there is none to read.
// The second value is required by the call but has no use.
DWORD VersionInfoSize(const std::wstring& path) {
  DWORD ignored = 0;
  return GetFileVersionInfoSizeW(path.c_str(), &ignored);
}

TEST(SmallFixedFileInfo, ReadsTheProductVersion) {
  VersionSpec shape;
  // The file version is 6.3 while the product version is 10.0.19041.1, so swapped fields cannot
  // pass unnoticed.
  shape.fixed = Fixed(0x00060003, 0x25800000, 0x000A0000, 0x4A610001);
  shape.translations = {MAKELONG(0x409, 1200)};
  std::wstring path = WritePeWithVersion(L"kernel_small.dll", shape);
  ASSERT_FALSE(path.empty()) << "could not write the resource";
  VS_FIXEDFILEINFO out = {};
  ASSERT_TRUE(ReadSmallFixedFileInfo(path.c_str(), out));
  EXPECT_EQ(out.dwProductVersionMS, 0x000A0000u);
  EXPECT_EQ(out.dwProductVersionLS, 0x4A610001u);
  EXPECT_EQ(out.dwFileVersionMS, 0x00060003u);
}

TEST(SmallFixedFileInfo, RejectsWhatIsNotAKernelsResource) {
  std::wstring text = Scratch::File(L"plain.txt");
  ASSERT_TRUE(WriteTextFile(text, "no resources here"));
  VersionSpec noFixed;
  noFixed.withFixedInfo = false;
  noFixed.translations = {MAKELONG(0x409, 1200)};
  std::wstring noFixedPath = WritePeWithVersion(L"kernel_nofixed.dll", noFixed);
  ASSERT_FALSE(noFixedPath.empty());
  VersionSpec big;
  big.fixed = Fixed(0x000A0000, 0, 0x000A0000, 0);
  big.translations = {MAKELONG(0x409, 1200)};
  // 3000 characters and a terminator take 6002 bytes in this string alone, well over the limit of
  // 4160. The fixed info is valid, so size is the reason for the rejection.
  big.tables = {{L"040904b0", {{L"Comments", std::wstring(3000, L'c')}}}};
  std::wstring bigPath = WritePeWithVersion(L"kernel_big.dll", big);
  ASSERT_FALSE(bigPath.empty());

  const std::vector<BadPath> own = {
      {"file without resources", text, false},
      {"resource without fixed info", noFixedPath, false},
      {"resource too large", bigPath, false},
  };
  for (const BadPath& c : BadPaths(L"no_such_kernel.exe", own)) {
    SCOPED_TRACE(c.what);
    VS_FIXEDFILEINFO out = {};
    // A made-up signature shows that the output is left alone on failure.
    out.dwSignature = 0x12345678;
    EXPECT_FALSE(ReadSmallFixedFileInfo(c.isNull ? nullptr : c.path.c_str(), out));
    EXPECT_EQ(out.dwSignature, 0x12345678u);
  }
}

TEST(SmallFixedFileInfo, SizeLimitIsBelow4160) {
  // How the reported size follows the resource is the system's business: find
  // comment lengths whose reported size lands on each side of the limit.
  auto specWithComment = [](size_t chars) {
    VersionSpec shape;
    shape.fixed = Fixed(0x000A0000, 0, 0x000A0000, 0);
    shape.translations = {MAKELONG(0x409, 1200)};
    shape.tables = {{L"040904b0", {{L"Comments", std::wstring(chars, L'c')}}}};
    return shape;
  };
  // Two probes measure how the reported size grows with the comment; the 400 characters between
  // them give the slope.
  std::wstring p0 = WritePeWithVersion(L"kernel_probe0.dll", specWithComment(200));
  std::wstring p1 = WritePeWithVersion(L"kernel_probe1.dll", specWithComment(600));
  ASSERT_FALSE(p0.empty());
  ASSERT_FALSE(p1.empty());
  DWORD s0 = VersionInfoSize(p0), s1 = VersionInfoSize(p1);
  // Also keeps the slope computed next above zero, as it is used as a divisor.
  ASSERT_GT(s1, s0);
  double perChar = (s1 - s0) / 400.0;
  // If the probes reported 1000 and 1800 bytes, a character would cost 2 and the estimate would be
  // 200 + 3160/2 = 1780 characters.
  long estimate = 200 + static_cast<long>((4160.0 - s0) / perChar);

  // Sizes may come in steps (of 8 under Wine) that skip 4160 itself.
  bool sawBelow = false, sawAbove = false;
  // Tries 17 lengths around the estimate, because padding to 4 bytes and rounding can shift the
  // exact crossing by a few characters.
  for (long chars = estimate - 8; chars <= estimate + 8; ++chars) {
    std::wstring p = WritePeWithVersion(L"kernel_edge.dll", specWithComment(chars));
    ASSERT_FALSE(p.empty());
    DWORD size = VersionInfoSize(p);
    SCOPED_TRACE(testing::Message() << "reported size " << size);
    VS_FIXEDFILEINFO out;
    EXPECT_EQ(ReadSmallFixedFileInfo(p.c_str(), out), size < 4160);
    sawBelow |= size < 4160;
    sawAbove |= size >= 4160;
  }
  // Without this check a poor estimate could keep the whole scan on one side, and the comparisons
  // would pass without testing the limit.
  EXPECT_TRUE(sawBelow && sawAbove) << "the scan missed the limit";
}

// ---------------------------------------------------------------------------
// File version info

TEST(FileVersionInfo, ReadsTheModulesDll) {
  std::unique_ptr<FileVersionInfo> info(FileVersionInfo::CreateForFile(VeloxDll().c_str()));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(W(info->file_version()), L"10.0.0.1002");
  EXPECT_EQ(W(info->product_version()), L"10.0.0.1002");
  EXPECT_EQ(W(info->original_filename()), L"VeloxOpt.dll");
  // A value that the DLL does not carry reads as empty text, not as an error.
  EXPECT_EQ(W(info->company_short_name()), L"");
  EXPECT_TRUE(info->is_official_build());
  // static_cast checks nothing at run time; it relies on the factory creating a
  // FileVersionInfoWin.
  FileVersionInfoWin* win = static_cast<FileVersionInfoWin*>(info.get());
  EXPECT_EQ(win->language(), 0x804);
  EXPECT_EQ(win->code_page(), 1200);
  ASSERT_NE(win->fixed_file_info(), nullptr);
  EXPECT_EQ(win->fixed_file_info()->dwFileVersionMS, 0x000A0000u);
  // The low DWORD holds the last two numbers: 1002 is 0 in the upper half and 1002 in the lower,
  // which matches the 10.0.0.1002 of the text.
  EXPECT_EQ(win->fixed_file_info()->dwFileVersionLS, 1002u);
}

// The module code is linked into the test executable, so this reads the executable's own version
// resource. It declares code page 1200, while the strings are expected through the fallback to
// 1252.
TEST(FileVersionInfo, CurrentModuleFindsStringsOnlyUnderCodePage1252) {
  std::unique_ptr<FileVersionInfo> info(FileVersionInfo::CreateForCurrentModule());
  ASSERT_NE(info, nullptr);
  FileVersionInfoWin* win = static_cast<FileVersionInfoWin*>(info.get());
  EXPECT_EQ(win->language(), 0x411);
  EXPECT_EQ(win->code_page(), 1200);
  EXPECT_EQ(W(info->file_description()), L"sysinfo test fixture");
  EXPECT_EQ(W(info->file_version()), L"1.2.3.4");
  EXPECT_FALSE(info->is_official_build());
}

TEST(FileVersionInfo, LookupOrderOfLanguagesAndCodePages) {
  const WORD user = GetUserDefaultLangID();
  // The file's language must differ from the user's, or two of the blocks would have the same name
  // and the order could not be seen. 0x407 stands in when the user's language is already 0x411.
  const WORD file = user == 0x411 ? 0x407 : 0x411;
  const WORD cp = 1200;
  VersionSpec shape;
  shape.fixed = Fixed(0x00010000, 0, 0x00010000, 0);
  // The second pair would lead straight to the block of the user's language under 1252. It must
  // not be chosen, since the first pair counts.
  shape.translations = {MAKELONG(file, cp), MAKELONG(user, 1252)};
  // Later tries hold every earlier name too, so that only the order decides.
  // The blocks are written in reverse of the lookup order.
  shape.tables = {
      {Block(user, 1252),
       {{L"CompanyName", L"user 1252"},
        {L"ProductName", L"user 1252"},
        {L"FileVersion", L"user 1252"},
        {L"LastChange", L"user 1252"}}},
      {Block(file, 1252),
       {{L"CompanyName", L"file 1252"}, {L"ProductName", L"file 1252"}, {L"FileVersion", L"file 1252"}}},
      {Block(user, cp), {{L"CompanyName", L"user own-cp"}, {L"ProductName", L"user own-cp"}}},
      {Block(file, cp), {{L"CompanyName", L"file own-cp"}}},
      {Block(file, 932), {{L"Comments", L"other code page"}}},
  };
  std::wstring path = WritePeWithVersion(L"lookup_order.dll", shape);
  ASSERT_FALSE(path.empty());
  std::unique_ptr<FileVersionInfo> info(FileVersionInfo::CreateForFile(path.c_str()));
  ASSERT_NE(info, nullptr);
  FileVersionInfoWin* win = static_cast<FileVersionInfoWin*>(info.get());
  // The first translation is the file's.
  EXPECT_EQ(win->language(), file);
  EXPECT_EQ(win->code_page(), cp);

  // The order shown is the file's language and then the user's under the file's code page, then
  // the same two under 1252. CompanyName is in all four blocks and must come from the first, while
  // LastChange is just in the last. Comments exists only under code page 932, which is not
  // searched.
  struct Case {
    const wchar_t* name;
    bool found;
    const wchar_t* text;
  } cases[] = {
      {L"CompanyName", true, L"file own-cp"}, {L"ProductName", true, L"user own-cp"},
      {L"FileVersion", true, L"file 1252"},   {L"LastChange", true, L"user 1252"},
      {L"Comments", false, L"unchanged"},     {L"NoSuchValue", false, L"unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    CString out(L"unchanged");
    EXPECT_EQ(win->GetValue(c.name, out), c.found);
    EXPECT_EQ(W(out), c.text);
  }
  // GetValue reports a missing name with false, while the getter turns it into empty text.
  EXPECT_EQ(W(info->comments()), L"");
}

TEST(FileVersionInfo, EachGetterReadsItsOwnName) {
  typedef CString (FileVersionInfo::*Getter)();
  struct Case {
    const wchar_t* name;
    Getter getter;
  } cases[] = {
      {L"CompanyName", &FileVersionInfo::company_name},
      {L"CompanyShortName", &FileVersionInfo::company_short_name},
      {L"ProductName", &FileVersionInfo::product_name},
      {L"ProductShortName", &FileVersionInfo::product_short_name},
      {L"InternalName", &FileVersionInfo::internal_name},
      {L"ProductVersion", &FileVersionInfo::product_version},
      {L"PrivateBuild", &FileVersionInfo::private_build},
      {L"SpecialBuild", &FileVersionInfo::special_build},
      {L"Comments", &FileVersionInfo::comments},
      {L"OriginalFilename", &FileVersionInfo::original_filename},
      {L"FileDescription", &FileVersionInfo::file_description},
      {L"FileVersion", &FileVersionInfo::file_version},
      {L"LegalCopyright", &FileVersionInfo::legal_copyright},
      {L"LegalTrademarks", &FileVersionInfo::legal_trademarks},
      {L"LastChange", &FileVersionInfo::last_change},
  };
  VersionSpec shape;
  shape.fixed = Fixed(0x00010000, 0, 0x00010000, 0);
  shape.translations = {MAKELONG(0x409, 1200)};
  StringTable table{L"040904b0", {}};
  // Each value contains its own name, so a getter that asks for the wrong one returns a visibly
  // different text.
  for (const Case& c : cases) table.values.push_back({c.name, std::wstring(c.name) + L" value"});
  shape.tables = {table};
  std::wstring path = WritePeWithVersion(L"all_getters.dll", shape);
  ASSERT_FALSE(path.empty());
  std::unique_ptr<FileVersionInfo> info(FileVersionInfo::CreateForFile(path.c_str()));
  ASSERT_NE(info, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    // Called through the base class, so the virtual or inherited path that callers use is the one
    // tested.
    EXPECT_EQ(W((info.get()->*c.getter)()), std::wstring(c.name) + L" value");
  }
  EXPECT_FALSE(info->is_official_build());
}

TEST(FileVersionInfo, OfficialBuildIsExactlyOne) {
  // The text must be exactly "1". A numeric reading would also accept "01" and "1 ", and a prefix
  // test "11".
  struct Case {
    const wchar_t* value;  // NULL: no such value
    bool official;
  } cases[] = {{L"1", true},   {L"0", false},  {L"", false},    {L"1 ", false},
               {L"01", false}, {L"11", false}, {nullptr, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? Narrow(c.value) : "missing");
    VersionSpec shape;
    shape.fixed = Fixed(0x00010000, 0, 0x00010000, 0);
    shape.translations = {MAKELONG(0x409, 1200)};
    StringTable table{L"040904b0", {{L"FileVersion", L"1.0"}}};
    // A NULL row adds no value, which tests an absent entry apart from an empty one.
    if (c.value) table.values.push_back({L"Official Build", c.value});
    shape.tables = {table};
    wchar_t name[32];
    // A new file name for each row, so a row cannot read a file left by the one before.
    swprintf(name, 32, L"official_%d.dll", n++);
    std::wstring path = WritePeWithVersion(name, shape);
    ASSERT_FALSE(path.empty());
    std::unique_ptr<FileVersionInfo> info(FileVersionInfo::CreateForFile(path.c_str()));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->is_official_build(), c.official);
  }
}

TEST(FileVersionInfo, WithoutFixedInfoTheStringsStillRead) {
  VersionSpec shape;
  shape.withFixedInfo = false;
  shape.translations = {MAKELONG(0x409, 1200)};
  shape.tables = {{L"040904b0", {{L"ProductName", L"no fixed info"}}}};
  std::wstring path = WritePeWithVersion(L"no_fixed.dll", shape);
  ASSERT_FALSE(path.empty());
  std::unique_ptr<FileVersionInfo> info(FileVersionInfo::CreateForFile(path.c_str()));
  ASSERT_NE(info, nullptr);
  // A null pointer is the normal answer here, so a caller has to check it before use. Missing
  // fixed info does not stop the object from being created.
  EXPECT_EQ(static_cast<FileVersionInfoWin*>(info.get())->fixed_file_info(), nullptr);
  EXPECT_EQ(W(info->product_name()), L"no fixed info");
}

TEST(FileVersionInfo, NothingForFilesWithoutAUsableResource) {
  std::wstring text = Scratch::File(L"plain_version.txt");
  ASSERT_TRUE(WriteTextFile(text, "no resources here"));
  std::wstring noResource = WritePeWithVersion(L"no_resource.dll", Bytes());
  ASSERT_FALSE(noResource.empty());
  VersionSpec noVar;
  noVar.fixed = Fixed(0x00010000, 0, 0x00010000, 0);
  // The strings are present and well formed, but with no translation to name their block the file
  // is expected to give no object.
  noVar.withVarFileInfo = false;
  noVar.tables = {{L"040904b0", {{L"FileVersion", L"1.0"}}}};
  std::wstring noVarPath = WritePeWithVersion(L"no_varfileinfo.dll", noVar);
  // Has the Translation entry but no pair in it, which is a different case from a missing
  // VarFileInfo block.
  VersionSpec emptyTranslation = noVar;
  emptyTranslation.withVarFileInfo = true;
  std::wstring emptyTranslationPath = WritePeWithVersion(L"empty_translation.dll", emptyTranslation);
  ASSERT_FALSE(noVarPath.empty());
  ASSERT_FALSE(emptyTranslationPath.empty());

  const std::vector<BadPath> own = {
      {"text file", text, false},
      {"PE without resources", noResource, false},
      {"no VarFileInfo", noVarPath, false},
      {"empty Translation", emptyTranslationPath, false},
  };
  for (const BadPath& c : BadPaths(L"missing.dll", own)) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<FileVersionInfo> info(FileVersionInfo::CreateForFile(c.isNull ? nullptr : c.path.c_str()));
    EXPECT_EQ(info, nullptr);
  }
}

TEST(FileVersionInfo, NamesThatDoNotFitTheQueryAreNotFound) {
  // "\StringFileInfo\040904b0\" takes 25 of the 259 characters of a query.
  const std::wstring longest(234, L'y'), tooLong(235, L'y');
  VersionSpec shape;
  shape.fixed = Fixed(0x00010000, 0, 0x00010000, 0);
  shape.translations = {MAKELONG(0x409, 1200)};
  shape.tables = {{L"040904b0", {{longest, L"longest"}, {L"FileVersion", L"1.0"}}}};
  std::wstring path = WritePeWithVersion(L"long_names.dll", shape);
  ASSERT_FALSE(path.empty());
  std::unique_ptr<FileVersionInfo> info(FileVersionInfo::CreateForFile(path.c_str()));
  ASSERT_NE(info, nullptr);
  FileVersionInfoWin* win = static_cast<FileVersionInfoWin*>(info.get());

  CString out;
  ASSERT_TRUE(win->GetValue(longest.c_str(), out));
  EXPECT_EQ(W(out), L"longest");
  // Cut to fit, this name would read the value above.
  const std::wstring huge(5000, L'y');
  // The fourth name goes one level below an existing value. The others are one character too long,
  // far too long, NULL and simply absent; none of them may change the output.
  const wchar_t* names[] = {tooLong.c_str(), huge.c_str(), nullptr, L"FileVersion\\x", L"NoSuchValue"};
  for (const wchar_t* name : names) {
    SCOPED_TRACE(name ? wcslen(name) : 0);
    CString unchanged(L"unchanged");
    EXPECT_FALSE(win->GetValue(name, unchanged));
    EXPECT_EQ(W(unchanged), L"unchanged");
  }
}

}  // namespace
