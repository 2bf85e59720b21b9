// Skin set-up against the stand-in "Fenlux.dll": the skin folder choice, the
// storages and theme files registered from "config", the XML archive's item
// walk, archives taken from the skin storage, the library binding and the
// small theme services. Each test lays out its own host program folder.
#include <windows.h>

#include <oleauto.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "module/system/knownpath.h"
#include "module/config/skinconfig.h"
#include "module/suite/suite.h"
#include "platform/atlcom.h"
#include "tests/common/suite_layout.h"
#include "tests/common/weave_suite.h"

namespace {

using velox_test::BinFolder;
using velox_test::SuiteLayout;

// Gives the same answer to every query. The fixture installs it so that the library files laid out
// by the tests are accepted; where it is replaced by null, the same Fenlux.dll is refused.
uint32_t ProtectedDriver(DWORD) { return 1; }

// A line counts once its newline is found, so text after the last newline is dropped: "a\nb\n"
// gives a and b, but "a\nb" gives a alone.
std::vector<std::wstring> Lines(const std::wstring& all) {
  std::vector<std::wstring> out;
  size_t start = 0;
  for (size_t end; (end = all.find(L'\n', start)) != std::wstring::npos; start = end + 1)
    out.push_back(all.substr(start, end - start));
  return out;
}

// compare stops at the end of a shorter string and reports a difference, so lines shorter than the
// prefix are fine.
bool StartsWith(const std::wstring& s, const wchar_t* prefix) { return s.compare(0, wcslen(prefix), prefix) == 0; }

class SkinConfigTest : public ::testing::Test {
 protected:
  // As a member this is in force before SetUp runs and is undone after TearDown.
  HookSlot<DriverQueryFn>::Override m_trust{DriverQueryForTesting(), &ProtectedDriver};
  void SetUp() override {
    // Drops any binding left by an earlier test, so the library is looked up again in this test's
    // own host folder.
    ResetFenluxBindingForTesting();
    // The process id keeps test runs going on at the same time out of each other's registry key.
    key = L"Software\\VeloxOptTest\\skin" + std::to_wstring(GetCurrentProcessId());
    SHDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
  }
  void TearDown() override {
    // The test's own reference has to go, as Windows will not delete a library file that is still
    // loaded.
    if (fenlux) FreeLibrary(fenlux);
    ResetFenluxBindingForTesting();
    SHDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
  }

  // Puts a library into the host folder and holds it for the recorded calls.
  void InstallFenlux(const wchar_t* fromBin = L"Fenlux.dll") {
    // A fatal assertion leaves this helper but not the test that called it.
    ASSERT_TRUE(layout.Copy(fromBin, L"Fenlux.dll"));
    // Loading the same path gives the same module that the code under test binds to, so the calls
    // it records can be read through this handle.
    fenlux = LoadLibraryW(layout.Path(L"Fenlux.dll").c_str());
    ASSERT_TRUE(fenlux);
    Stand<void(__stdcall*)()>("FenluxResetForTesting")();
  }
  // F must spell out the full signature with __stdcall, since a wrong calling convention corrupts
  // the stack in 32-bit builds. InstallFenlux has to run first, because the export is looked up in
  // the library it loads.
  template <class F>
  F Stand(const char* name) const {
    return reinterpret_cast<F>(GetProcAddress(fenlux, name));
  }
  std::vector<std::wstring> Calls(std::initializer_list<const wchar_t*> prefixes = {}) const {
    // The first call, without a buffer, gives the length. One character is added for the
    // terminator, and the resize below cuts the string at it, so a length of 5 uses a buffer of 6.
    auto get = Stand<int(__stdcall*)(wchar_t*, int)>("FenluxGetCallsForTesting");
    std::wstring all(get(nullptr, 0) + 1, L'\0');
    get(&all[0], static_cast<int>(all.size()));
    all.resize(wcslen(all.c_str()));
    std::vector<std::wstring> out;
    for (const std::wstring& line : Lines(all)) {
      // Without prefixes every line is kept; with several, one match is enough. The recorded order
      // stays, which the tests on call order rely on.
      bool keep = prefixes.size() == 0;
      for (const wchar_t* p : prefixes) keep = keep || StartsWith(line, p);
      if (keep) out.push_back(line);
    }
    return out;
  }
  long LiveXmlObjects() const { return Stand<long(__stdcall*)()>("FenluxLiveObjectsForTesting")(); }
  void PutStorageFile(const std::wstring& path, const std::string& bytes) const {
    Stand<int(__stdcall*)(const wchar_t*, const BYTE*, long)>("FenluxPutFileForTesting")(
        path.c_str(), reinterpret_cast<const BYTE*>(bytes.data()), static_cast<long>(bytes.size()));
  }
  void SetSkinValue(const wchar_t* value) const {
    // The size is in bytes and includes the terminator: config\blue has 11 characters, so 24 bytes
    // are stored.
    SHSetValueW(HKEY_CURRENT_USER, key.c_str(), L"DefaultSkin", REG_SZ, value,
                static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
  }
  // Points the setting at this test's own registry key, so DefaultSkin is read from there; tests
  // change the other fields as they need.
  SkinSetting Setting() const {
    SkinSetting s;
    s.Key = key.c_str();
    return s;
  }

  // Must stay above m_host, which keeps a pointer into the root path. Members are destroyed in
  // reverse order, so the override ends before the string it points to.
  SuiteLayout layout;
  HookSlot<const wchar_t*>::Override m_host{HostProgramFolderForTesting(), layout.Root().c_str()};
  std::wstring key;
  HMODULE fenlux = nullptr;
};

// --- skin folder --------------------------------------------------------------

TEST_F(SkinConfigTest, SkinFolderNameFromRegistryWithFallBacks) {
  // This is the one skin folder that exists, so config\missing falls back to the default. One
  // closing backslash is removed from the registry value and no more: two leave one behind.
  layout.Touch(L"config\\blue\\fenlux.xml");
  struct Case {
    const wchar_t* value;  // NULL: no registry value
    int useRegistry;
    const wchar_t* expected;
  } cases[] = {
      {nullptr, 1, L"config\\defaultskin"},         {L"", 1, L"config\\defaultskin"},
      {L"config\\blue", 1, L"config\\blue"},        {L"config\\blue\\", 1, L"config\\blue"},
      {L"config\\blue\\\\", 1, L"config\\blue\\"},  {L"config\\missing", 1, L"config\\defaultskin"},
      {L"config\\blue", 0, L"config\\defaultskin"},
  };
  for (const Case& c : cases) {
    // Removing the key each time makes the row without a value independent of the rows before it.
    SHDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
    if (c.value) SetSkinValue(c.value);
    SkinSetting s = Setting();
    s.UseRegistry = c.useRegistry;
    EXPECT_EQ(std::wstring(c.expected), s.GetSkinFolderName().GetString()) << (c.value ? c.value : L"(none)");
    EXPECT_EQ(layout.Root() + L"\\" + c.expected, s.GetSkinFolderPath().GetString());
  }
}

TEST_F(SkinConfigTest, CachedValueAndLevels) {
  SetSkinValue(L"config\\blue");
  SkinSetting s = Setting();
  // A value that is already filled in wins, although the registry names config\blue.
  s.Value = L"already";
  EXPECT_STREQ(L"already", s.GetSkinFolderName());

  SkinSetting up = Setting();
  // Each level takes one folder off the host path. The registry still names config\blue, but there
  // is no such skin below the parent, so the default is used.
  up.Levels = 1;
  std::wstring parent = layout.Root().substr(0, layout.Root().rfind(L'\\'));
  EXPECT_EQ(parent, up.GetBaseFolder().GetString());
  EXPECT_EQ(parent + L"\\config\\defaultskin", up.GetSkinFolderPath().GetString());
}

TEST_F(SkinConfigTest, LoadSkinHandsOverDescriptionAfterStorages) {
  InstallFenlux();
  layout.Write(
      L"config\\config.xml",
      "<Root.Config><Skin><Item SkinPath=\"config\\defaultskin\" StorageFile=\"s.dat\"/></Skin></Root.Config>");
  SkinSetting s = Setting();
  EXPECT_EQ(1, LoadFenluxSkin(s));
  std::vector<std::wstring> calls = Calls({L"AddStorage", L"LoadSkin"});
  // front and back are undefined on an empty list, so the test has to stop here if nothing was
  // recorded.
  ASSERT_FALSE(calls.empty());
  std::wstring folder = layout.Root() + L"\\config\\defaultskin";
  // The description is loaded last, after the storages are registered, and it gets both the path
  // of fenlux.xml and the skin folder.
  EXPECT_EQ(L"LoadSkin|0|" + folder + L"\\fenlux.xml|" + folder, calls.back());
  EXPECT_EQ(L"AddStorage|0|" + folder + L"\\s.dat", calls.front());
}

// --- storages and theme files ------------------------------------------------

TEST_F(SkinConfigTest, StorageListRegistersItemsDefaultsAndThemeFiles) {
  InstallFenlux();
  // An item needs both a path and a file, so skins\b and the one with c.dat are skipped.
  // DefaultSkin must be exactly "1": the trailing space in skins\d costs it the default. Both a
  // and e set the default, in file order. The second Skin element is not followed.
  layout.Write(L"config\\config.xml",
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
               "<Root.Config>\n"
               " <Skin>\n"
               "  <Item SkinPath=\"skins\\a\" StorageFile=\"a.dat\" DefaultSkin=\"1\"/>\n"
               "  <Item SkinPath=\"skins\\b\"/>\n"
               "  <Item SkinPath=\"\" StorageFile=\"c.dat\" DefaultSkin=\"1\"/>\n"
               "  <Item SkinPath=\"skins\\d\" StorageFile=\"d.dat\" DefaultSkin=\"1 \"/>\n"
               "  <Item SkinPath=\"skins\\e\" StorageFile=\"e.dat\" DefaultSkin=\"1\"/>\n"
               " </Skin>\n"
               " <Skin><Item SkinPath=\"second\" StorageFile=\"never.dat\"/></Skin>\n"
               "</Root.Config>\n");
  // One .ui file is registered for each folder below config, and which of the two in t1 is left
  // open. A folder without one, such as t2, still gets an entry under the name noui.ui.
  layout.Touch(L"config\\t1\\x.ui");
  layout.Touch(L"config\\t1\\y.ui");
  layout.Touch(L"config\\t2\\readme.txt");
  SkinSetting s = Setting();
  EXPECT_EQ(1, LoadSkinStorageList(s));

  const std::wstring base = layout.Root() + L"\\";
  std::vector<std::wstring> calls = Calls({L"AddStorage", L"SetDefaultStorage"});
  std::vector<std::wstring> items = {
      L"AddStorage|0|" + base + L"skins\\a\\a.dat", L"SetDefaultStorage|0|skins\\a\\a.dat",
      L"AddStorage|0|" + base + L"skins\\d\\d.dat", L"AddStorage|0|" + base + L"skins\\e\\e.dat",
      L"SetDefaultStorage|0|skins\\e\\e.dat",
  };
  // The two extra calls are the theme files. A fatal check is needed because the lines below index
  // and slice by these sizes.
  ASSERT_EQ(items.size() + 2, calls.size());
  EXPECT_EQ(items, std::vector<std::wstring>(calls.begin(), calls.begin() + items.size()));
  std::vector<std::wstring> themes(calls.begin() + items.size(), calls.end());
  // The order in which folders are listed is not guaranteed; sorting puts t1 before t2 whatever
  // the file system returned.
  std::sort(themes.begin(), themes.end());
  EXPECT_TRUE(themes[0] == L"AddStorage|0|" + base + L"config\\t1\\x.ui" ||
              themes[0] == L"AddStorage|0|" + base + L"config\\t1\\y.ui")
      << themes[0];
  EXPECT_EQ(L"AddStorage|0|" + base + L"config\\t2\\noui.ui", themes[1]);
  EXPECT_EQ(0, LiveXmlObjects());
}

TEST_F(SkinConfigTest, StorageListFailuresRegisterNothing) {
  struct Case {
    const char* name;
    const char* config;  // NULL: no config.xml
  } cases[] = {
      {"no file", nullptr},
      {"corrupt", "<Root.Config><Skin><Item SkinPath=\"a\" StorageFile=\"b\"></Skin>"},
      {"no items", "<Root.Config><Skin/></Root.Config>"},
      {"other root", "<Root><Skin><Item SkinPath=\"a\" StorageFile=\"b\"/></Skin></Root>"},
      {"empty", ""},
  };
  InstallFenlux();
  // A theme file that would be registered if the list were good, which shows that a bad config.xml
  // stops that step too.
  layout.Touch(L"config\\t1\\x.ui");
  for (const Case& c : cases) {
    DeleteFileW(layout.Path(L"config\\config.xml").c_str());
    if (c.config) layout.Write(L"config\\config.xml", c.config);
    // Clears the recorded calls, so each row is judged on its own calls.
    Stand<void(__stdcall*)()>("FenluxResetForTesting")();
    SkinSetting s = Setting();
    EXPECT_EQ(-1, LoadSkinStorageList(s)) << c.name;
    EXPECT_TRUE(Calls({L"AddStorage", L"SetDefaultStorage"}).empty()) << c.name;
    EXPECT_EQ(0, LiveXmlObjects()) << c.name;
  }
}

// Three ways to have no usable library: it is absent, it is not trusted, or it is a variant that
// yields no interface. Each caller must then return its own failure value, which is -1 for the
// storage list but 0 for loading a skin.
TEST_F(SkinConfigTest, WithoutUsableLibraryEverythingYieldsItsFailureValue) {
  struct Case {
    const wchar_t* library;  // from the bin folder; NULL: none
    bool trusted;
  } cases[] = {
      {nullptr, true},
      {L"Fenlux.dll", false},
      {L"variants\\fenlux_nofenlux\\Fenlux.dll", true},
  };
  layout.Write(L"config\\config.xml",
               "<Root.Config><Skin><Item SkinPath=\"a\" StorageFile=\"b\"/></Skin></Root.Config>");
  for (const Case& c : cases) {
    // The binding is dropped before the file is deleted, so the next row looks at its own file.
    ResetFenluxBindingForTesting();
    DeleteFileW(layout.Path(L"Fenlux.dll").c_str());
    if (c.library) {
      // The file is copied but not loaded by the test. A reference held here would keep the module
      // in memory and defeat the last check of the loop.
      ASSERT_TRUE(layout.Copy(c.library, L"Fenlux.dll"));
    }
    // Untrusted: no driver answer and no base module to vouch for the file.
    auto trust = OverrideHook(DriverQueryForTesting(), c.trusted ? &ProtectedDriver : nullptr);
    SkinSetting s = Setting();
    EXPECT_EQ(nullptr, GetFenluxInterface());
    EXPECT_EQ(0, LoadFenluxSkin(s));
    EXPECT_EQ(-1, LoadSkinStorageList(s));
    EXPECT_EQ(0, RegisterThemeFile(layout.Path(L"config").c_str()));
    EXPECT_EQ(nullptr, CreateFenluxWindowObject(nullptr));
    CXMLArchive archive(nullptr, nullptr);
    EXPECT_EQ(E_FAIL, archive.Load(layout.Path(L"config\\config.xml").c_str()));
    EXPECT_FALSE(archive.HasDocument());
    // A failed binding keeps nothing loaded.
    EXPECT_EQ(nullptr, GetModuleHandleW(layout.Path(L"Fenlux.dll").c_str()));
  }
}

TEST_F(SkinConfigTest, MissingSecondExportLeavesLibraryBound) {
  InstallFenlux(L"variants\\fenlux_no4\\Fenlux.dll");
  // The missing interface is asked for first, so the next line shows that this failure does not
  // undo the binding of the library.
  EXPECT_EQ(nullptr, GetFenlux4Interface());
  EXPECT_NE(nullptr, GetFenluxInterface());
}

// --- XML archive ---------------------------------------------------------------

class ArchiveTest : public SkinConfigTest {
 protected:
  void SetUp() override {
    // The base set-up must come first, since it resets the binding before this test's library is
    // put in place.
    SkinConfigTest::SetUp();
    InstallFenlux();
    // Root.Config lies below Doc here, while other tests have it as the outermost element; the
    // same path finds it in both. The repeated elements tell the first match from all matches:
    // following every branch would give 1, 2, 3 and 9 instead of 1 and 2.
    layout.Write(L"doc.xml",
                 "<Doc>"
                 "<Root.Config>"
                 "<Skin k=\"s1\"><Item n=\"1\"/><Item n=\"2\"/><Other/></Skin>"
                 "<Skin k=\"s2\"><Item n=\"3\"/></Skin>"
                 "</Root.Config>"
                 "<Root.Config><Skin><Item n=\"9\"/></Skin></Root.Config>"
                 "</Doc>");
  }
  // Attribute `name` of every item, "-" where it is absent.
  static std::wstring Values(const CXMLArchiveItemList& list, const wchar_t* name) {
    std::wstring out;
    for (long i = 0; i < list.GetCount(); ++i) {
      CString v;
      // The condition is evaluated before v is read, so the text is already filled in. Each entry
      // ends with a comma, so two items give "1,2," and an empty list gives an empty string.
      out += (list.GetItem(i).GetAttribute(name, v) ? std::wstring(v) : L"-") + L",";
    }
    return out;
  }
};

TEST_F(ArchiveTest, ItemPathsFollowFirstMatchOfEachStep) {
  // The path Root.Config/Skin/Item has 21 characters, so 2027 slashes bring it to exactly 2048,
  // the longest path accepted. One more slash and the list is empty.
  std::wstring tail(2048 - wcslen(L"Root.Config/Skin/Item"), L'/');
  std::wstring exact = L"Root.Config/Skin/Item" + tail;
  std::wstring over = exact + L"/";
  // The last step lists all elements of its name below the first match of the step before. An
  // empty step ends the path there, so Root.Config/Skin//Item lists the Skin elements and a
  // leading slash finds nothing. A path of a single step gives an empty list.
  struct Case {
    std::wstring path;
    long count;
    const wchar_t* attribute;
    std::wstring values;
  } cases[] = {
      // "Other" is no "Item"; the second "Skin" and "Root.Config" are not followed.
      {L"Root.Config/Skin/Item", 2, L"n", L"1,2,"},
      {L"Root.Config\\Skin\\Item", 2, L"n", L"1,2,"},
      {L"Root.Config/Skin", 2, L"k", L"s1,s2,"},
      {L"Root.Config/Skin//Item", 2, L"k", L"s1,s2,"},
      {L"Root.Config/Skin/Item/", 2, L"n", L"1,2,"},
      {L"Root.Config", 0, L"n", L""},
      {L"Root.Config/Nothing/Item", 0, L"n", L""},
      {L"Missing/Skin", 0, L"n", L""},
      {L"/Root.Config/Skin", 0, L"k", L""},
      {L"", 0, L"n", L""},
      {exact, 2, L"n", L"1,2,"},
      {over, 0, L"n", L""},
  };
  {
    // The inner block destroys the archive before the live objects are counted below.
    CXMLArchive archive(CComBSTR(layout.Path(L"doc.xml").c_str()), nullptr);
    ASSERT_TRUE(archive.HasDocument());
    for (const Case& c : cases) {
      CXMLArchiveItemList list = archive.GetItemList(c.path.c_str());
      // Cuts the long paths to 40 characters for the failure message; the minimum keeps the
      // iterator inside shorter paths.
      std::string shown(c.path.begin(), c.path.begin() + std::min<size_t>(40, c.path.size()));
      EXPECT_EQ(c.count, list.GetCount()) << shown << " (" << c.path.size() << " characters)";
      EXPECT_EQ(c.values, Values(list, c.attribute));
    }
    EXPECT_EQ(0, archive.GetItemList(nullptr).GetCount());
  }
  EXPECT_EQ(0, LiveXmlObjects());
}

TEST_F(ArchiveTest, ItemsAndAttributes) {
  CXMLArchive archive(CComBSTR(layout.Path(L"doc.xml").c_str()), nullptr);
  CXMLArchiveItemList list = archive.GetItemList(L"Root.Config/Skin/Item");
  ASSERT_EQ(2, list.GetCount());
  CString value = L"unchanged";
  // The list has two items, so these are the indexes just outside it on either side. They give an
  // empty item, whose attributes read as absent and clear the text.
  for (long outside : {-1L, 2L}) {
    EXPECT_FALSE(list.GetItem(outside).GetAttribute(L"n", value));
    EXPECT_EQ(CString(L""), value);
    value = L"unchanged";
  }
  CXMLArchiveItem item = list.GetItem(0);
  // An empty name is refused before the output is touched, unlike a name that is merely absent,
  // which clears it.
  EXPECT_FALSE(item.GetAttribute(L"", value));
  EXPECT_EQ(CString(L"unchanged"), value);
  EXPECT_FALSE(item.GetAttribute(L"absent", value));
  EXPECT_EQ(CString(L""), value);
  VARIANT v;
  VariantInit(&v);
  // Here an absent attribute is a success that yields VT_NULL, whereas GetAttribute reports it as
  // false.
  EXPECT_TRUE(item.GetAttributeValue(L"absent", &v));
  EXPECT_EQ(VT_NULL, v.vt);
  EXPECT_TRUE(item.GetAttributeValue(L"n", &v));
  ASSERT_EQ(VT_BSTR, v.vt);
  EXPECT_STREQ(L"1", v.bstrVal);
  // The text belongs to the caller and is freed here. The earlier VT_NULL owned nothing, so v
  // could be reused without clearing.
  VariantClear(&v);
  EXPECT_FALSE(CXMLArchiveItem().GetAttributeValue(L"n", &v));

  // Copies share the list and item.
  CXMLArchiveItemList copy = list;
  // Lets go of the original list, so the copy must keep the items alive by itself.
  list = CXMLArchiveItemList();
  EXPECT_TRUE(copy.GetItem(1).GetAttribute(L"n", value));
  EXPECT_EQ(CString(L"2"), value);
}

TEST_F(ArchiveTest, LoadOptionsAndRelativePathAgainstModule) {
  layout.Write(L"sub\\rel.xml", "<Root.Config><Skin><Item n=\"7\"/></Skin></Root.Config>");
  // The library lies in the layout's root folder, so the relative path resolves to sub\rel.xml
  // below that folder.
  CXMLArchive archive(CComBSTR(L"sub\\rel.xml"), fenlux);
  ASSERT_TRUE(archive.HasDocument());
  EXPECT_EQ(1, archive.GetItemList(L"Root.Config/Skin/Item").GetCount());
  std::vector<std::wstring> calls = Calls({L"Xml", L"CreateXmlDocument"});
  std::vector<std::wstring> expected = {L"CreateXmlDocument", L"XmlFirstOption|-1", L"XmlSecondOption|0",
                                        L"XmlLoad|" + layout.Path(L"sub\\rel.xml")};
  // The whole sequence is compared: both options must be set after the document is created and
  // before it is loaded, and an extra call fails as well.
  EXPECT_EQ(expected, calls);
}

TEST_F(ArchiveTest, FileFromSkinStorageGoesThroughUniqueTemporaryFile) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // The name a fixed counter would hand out first: another program's file.
  std::wstring taken = std::wstring(temp) + L"~xm2710.tmp";
  // CREATE_NEW fails if the name is already in use, so the test later checks and deletes the file
  // only if it made it.
  HANDLE f = CreateFileW(taken.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  bool ours = f != INVALID_HANDLE_VALUE;
  if (ours) {
    DWORD n = 0;
    WriteFile(f, "keep", 4, &n, nullptr);
    CloseHandle(f);
  }
  std::wstring stored = layout.Path(L"stored\\skin.xml");
  PutStorageFile(stored, "<Root.Config><Skin><Item n=\"s\"/></Skin></Root.Config>");
  // The second round shows that loading works again after the first temporary file has come and
  // gone.
  for (int round = 0; round < 2; ++round) {
    Stand<void(__stdcall*)()>("FenluxResetForTesting")();
    PutStorageFile(stored, "<Root.Config><Skin><Item n=\"s\"/></Skin></Root.Config>");
    CXMLArchive archive(CComBSTR(stored.c_str()), nullptr);
    ASSERT_TRUE(archive.HasDocument());
    CString value;
    EXPECT_TRUE(archive.GetItemList(L"Root.Config/Skin/Item").GetItem(0).GetAttribute(L"n", value));
    EXPECT_EQ(CString(L"s"), value);
    std::vector<std::wstring> loads = Calls({L"XmlLoad", L"GetFile"});
    // Three calls in order: the stored file's length, its bytes, then a load from the temporary
    // file they were written to.
    ASSERT_EQ(3u, loads.size());
    EXPECT_EQ(L"GetFileLength|0|" + stored, loads[0]);
    EXPECT_TRUE(StartsWith(loads[1], (L"GetFileData|0|" + stored + L"|").c_str())) << loads[1];
    std::wstring file = loads[2].substr(wcslen(L"XmlLoad|"));
    EXPECT_TRUE(StartsWith(PathFindFileNameW(file.c_str()), L"~xm")) << file;
    EXPECT_NE(taken, file);
    // The archive is still alive here, so the temporary file is removed right after loading and
    // not when the archive ends.
    EXPECT_FALSE(PathFileExistsW(file.c_str())) << file;
  }
  if (ours) {
    // Eight bytes for a file of four, so text added to the other program's file would show up too.
    std::string bytes(8, '\0');
    HANDLE r = CreateFileW(taken.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD n = 0;
    ASSERT_NE(INVALID_HANDLE_VALUE, r);
    ReadFile(r, &bytes[0], 8, &n, nullptr);
    CloseHandle(r);
    EXPECT_EQ("keep", bytes.substr(0, n));
    DeleteFileW(taken.c_str());
  }
}

TEST_F(ArchiveTest, BrokenOrAbsentStoredFileLeavesNoDocument) {
  std::wstring stored = layout.Path(L"stored\\bad.xml");
  struct Case {
    const char* name;
    const char* bytes;  // NULL: not in the storage
  } cases[] = {{"absent", nullptr}, {"corrupt", "<Root.Config><Skin>"}, {"not xml", "\x01\x02garbage"}};
  for (const Case& c : cases) {
    Stand<void(__stdcall*)()>("FenluxResetForTesting")();
    if (c.bytes) PutStorageFile(stored, c.bytes);
    CXMLArchive archive(CComBSTR(stored.c_str()), nullptr);
    EXPECT_FALSE(archive.HasDocument()) << c.name;
    // An archive without a document can still be asked for items and answers with an empty list.
    EXPECT_EQ(0, archive.GetItemList(L"Root.Config/Skin").GetCount()) << c.name;
    // The file must be gone after a failed load as well; its path is what follows the bar in the
    // recorded call.
    for (const std::wstring& load : Calls({L"XmlLoad|"}))
      EXPECT_FALSE(PathFileExistsW(load.substr(wcslen(L"XmlLoad|")).c_str())) << c.name;
  }
  EXPECT_EQ(0, LiveXmlObjects());
}

// --- window skin objects -------------------------------------------------------

TEST_F(SkinConfigTest, WindowObjectAndDialogSkinHolder) {
  InstallFenlux();
  // Not a real window: the value just has to come back in the recorded call, where it is written
  // in hexadecimal.
  HWND window = reinterpret_cast<HWND>(0x1234);
  IFenluxWindowObject* object = CreateFenluxWindowObject(window);
  ASSERT_NE(nullptr, object);
  std::vector<std::wstring> expected = {L"CreateWindowObject|1234|10009", L"SetFlags|1|1", L"SetMode|9"};
  EXPECT_EQ(expected, Calls({L"CreateWindowObject", L"Set"}));

  DialogSkinHolder empty;
  // Any pointer that is not null will do, so that the reset to null can be seen when the set-up
  // fails for want of a window object.
  empty.Shadow = &empty;
  EXPECT_EQ(0, InitFenluxWindowSkin(empty));
  EXPECT_EQ(nullptr, empty.Shadow);

  SkinSetting s = Setting();
  LoadFenluxSkin(s);
  Stand<void(__stdcall*)()>("FenluxResetForTesting")();
  // Loads a skin under a made-up path, so the default skin folder expected below is derived from
  // the current skin and not from the host folder.
  GetFenluxInterface()->LoadSkin(nullptr, L"C:\\skins\\one\\fenlux.xml", L"C:\\skins\\one");
  DialogSkinHolder holder;
  holder.WindowObject = object;
  holder.Fenlux4 = GetFenlux4Interface();
  ASSERT_NE(nullptr, holder.Fenlux4);
  EXPECT_EQ(1, InitFenluxWindowSkin(holder));
  EXPECT_NE(nullptr, holder.Shadow);
  EXPECT_NE(nullptr, holder.Frame);
  EXPECT_STREQ(L"C:\\skins\\one\\defaultskin", holder.DefaultSkinFolder);
  // Both objects are created before the skin file is asked for.
  std::vector<std::wstring> order = {L"CreateObject|10010", L"CreateObject|10002", L"GetSkinFile"};
  EXPECT_EQ(order, Calls({L"CreateObject", L"GetSkinFile"}));
}

// --- shadow edge and theme services -------------------------------------------

TEST_F(SkinConfigTest, ShadowEdgeFromUiEngineBesideHostFolder) {
  // The host folder is placed one level below the layout's root, because the engine library is
  // looked for beside that folder and not in it.
  std::wstring host = layout.Path(L"host");
  velox_test::MakeFolders(host);
  auto hostFolder = OverrideHook(HostProgramFolderForTesting(), host.c_str());
  PopupShadowEdge none;
  // The result is 1 even though nothing was found, so callers have to look at Module to know
  // whether the library was loaded.
  EXPECT_EQ(1, LoadPopupShadowEdge(none));
  EXPECT_EQ(nullptr, none.Module);
  EXPECT_EQ(nullptr, none.CreateInstance);
  EXPECT_EQ(nullptr, none.Image);

  ASSERT_TRUE(layout.Copy(L"weaves.dll", L"weaves.dll"));
  // Removes the value first, so that finding it afterwards proves the load wrote it.
  SHDeleteValueW(HKEY_CURRENT_USER, L"Software\\Rezuveradi", L"DefaultSkin");
  PopupShadowEdge edge;
  EXPECT_EQ(1, LoadPopupShadowEdge(edge));
  ASSERT_NE(nullptr, edge.Module);
  EXPECT_NE(nullptr, edge.CreateInstance);
  // The test executable carries resource 34285.
  EXPECT_NE(nullptr, edge.Image);
  wchar_t value[64] = {};
  DWORD bytes = sizeof(value);
  EXPECT_EQ(ERROR_SUCCESS,
            SHGetValueW(HKEY_CURRENT_USER, L"Software\\Rezuveradi", L"DefaultSkin", nullptr, value, &bytes));
  EXPECT_STREQ(L"config\\defaultskin", value);
  // config\defaultskin has 18 characters; with the terminator that is 19, or 38 bytes.
  EXPECT_EQ(38u, bytes);
  // The module reference passes to the caller, who has to free it.
  FreeLibrary(edge.Module);
}

// The load leaves the calling thread's COM as it found it.
DWORD WINAPI LoadEdgeThenInitialiseCom(void*) {
  PopupShadowEdge edge;
  LoadPopupShadowEdge(edge);
  if (edge.Module) FreeLibrary(edge.Module);
  // CoInitialize gives S_OK only if COM was not yet initialised on this thread; S_FALSE or an
  // error means the load left it active. S_FALSE counts as success too and needs its own
  // CoUninitialize.
  HRESULT hr = CoInitialize(nullptr);
  if (SUCCEEDED(hr)) CoUninitialize();
  return DWORD(hr);
}

TEST_F(SkinConfigTest, ShadowEdgeLeavesComAsItFoundIt) {
  std::wstring host = layout.Path(L"host");
  velox_test::MakeFolders(host);
  auto hostFolder = OverrideHook(HostProgramFolderForTesting(), host.c_str());
  // A new thread starts without COM, which cannot be assumed of the thread running the tests.
  HANDLE thread = CreateThread(nullptr, 0, &LoadEdgeThenInitialiseCom, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // The exit code is meaningful only once the thread has ended, so the wait must succeed before it
  // is read.
  ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  DWORD hr = 0;
  GetExitCodeThread(thread, &hr);
  CloseHandle(thread);
  EXPECT_EQ(HRESULT(hr), S_OK) << "COM was left initialised on the thread";
}

// A "gdiplus.dll" planted beside the host (a copy of a stand-in without the
// library's exports) is not the one the shadow edge is decoded with: the
// system library comes from the system folder.
const wchar_t kPlantedVariable[] = L"VELOX_PLANTED_GDIPLUS";

TEST(SystemLibrary, APlantedCopyBesideTheHostIsNotLoaded) {
  // The test runs in two roles. Without the variable it prepares a folder and starts a copy of
  // this executable there; in that copy the variable is set and this branch does the checking.
  if (velox_test::HasEnvironmentValue(kPlantedVariable)) {
    // The image is loaded before the module is looked up, since this call is what brings
    // gdiplus.dll into the process.
    void* image = LoadPngResourceImage();
    EXPECT_NE(image, nullptr) << "the shadow edge was not decoded";
    wchar_t loaded[MAX_PATH] = {}, system[MAX_PATH] = {};
    ASSERT_NE(GetModuleHandleW(L"gdiplus.dll"), nullptr);
    GetModuleFileNameW(GetModuleHandleW(L"gdiplus.dll"), loaded, MAX_PATH);
    ASSERT_TRUE(GetSystemDirectoryW(system, MAX_PATH));
    PathRemoveFileSpecW(loaded);
    // Only the folders are compared, without regard to case, because Windows may report the same
    // path in different spelling.
    EXPECT_EQ(lstrcmpiW(loaded, system), 0) << "gdiplus.dll came from " << loaded;
    return;
  }
  const std::wstring folder = velox_test::FreshTempFolder(L"velox-plant");
  ASSERT_TRUE(velox_test::CopyThisExecutable(folder + L"\\plant_host.exe"));
  // The executable's own folder comes first in the usual search for a library given by name alone,
  // so such a load would pick up this file.
  ASSERT_TRUE(
      CopyFileW((velox_test::BinFolder() + L"\\WbxProxy.dll").c_str(), (folder + L"\\gdiplus.dll").c_str(), FALSE));
  velox_test::ExpectCasesPassInCopy(folder + L"\\plant_host.exe", L"SystemLibrary.*", {{kPlantedVariable, L"1"}},
                                    60000);
  velox_test::RemoveTree(folder);
}

TEST(PngResourceTest, RepeatedLoadsAndMissingResource) {
  void* first = LoadPngResourceImage();
  void* second = LoadPngResourceImage();
  EXPECT_NE(nullptr, first);
  EXPECT_NE(nullptr, second);
  // Both images are still held here, so different pointers mean that each load made a new one.
  EXPECT_NE(first, second);
  EXPECT_EQ(nullptr, LoadPngResourceImageFrom(GetModuleHandleW(nullptr), 1));
  typedef int(WINAPI * Dispose)(void*);
  // The images belong to the caller. The function is taken from the library already in memory, so
  // the test needs no link to it.
  auto dispose = reinterpret_cast<Dispose>(GetProcAddress(GetModuleHandleW(L"gdiplus.dll"), "GdipDisposeImage"));
  if (dispose) {
    if (first) dispose(first);
    if (second) dispose(second);
  }
}

TEST(ThemePathTest, ThemesSegmentInAnyCaseOrExistingFile) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The segment needs a backslash on both sides: a path ending in themes and one through mythemes
  // both fail. The test's own executable passes because it exists, without any such segment.
  struct Case {
    const wchar_t* path;
    bool expected;
  } cases[] = {
      {L"C:\\nowhere\\Themes\\a.xml", true},
      {L"c:\\nowhere\\tHeMeS\\", true},
      {L"C:\\nowhere\\themes", false},
      {L"C:\\nowhere\\mythemes\\a.xml", false},
      {L"", false},
      {self, true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, IsThemePathOrExistingFile(c.path)) << c.path;
  EXPECT_FALSE(IsThemePathOrExistingFile(nullptr));

  // The segment starts at character 1050, so it would match if the whole text were searched.
  std::wstring over(1100, L'a');
  over.replace(1050, 8, L"\\THEMES\\");
  EXPECT_FALSE(IsThemePathOrExistingFile(over.c_str()));  // beyond the 1027 characters looked at
}

TEST(ThemeFolderTest, GettersAppendTheirComponent) {
  CString suite = GetSuiteFolder();
  struct Case {
    CString (*get)();
    const wchar_t* tail;
  } cases[] = {
      {&GetDefaultThemeFolder, L"Config\\newui\\themes\\default"},
      {&GetCommonFontThemeFolder, L"Config\\newui\\themes\\default\\common_font\\common\\"},
      {&GetSmallImageThemeFolder, L"Config\\newui\\themes\\default\\VeloxOpt\\small\\"},
  };
  for (const Case& c : cases) {
    CString expected = suite;
    AppendPath(expected, c.tail);
    EXPECT_STREQ(expected, c.get());
    std::wstring got = c.get().GetString();
    EXPECT_GE(got.size(), wcslen(c.tail));
    // The check above does not stop the test, so the minimum keeps the subtraction from wrapping
    // if the path is shorter than the tail.
    EXPECT_EQ(c.tail, got.substr(got.size() - std::min(got.size(), wcslen(c.tail))));
  }
}

TEST(HostPathTest, RelativePathsResolveAgainstHostFolder) {
  wchar_t buffer[1024];
  {
    // The override ends with this block, so the last lines see the real host folder, which is the
    // one holding this executable.
    auto hostFolder = OverrideHook(HostProgramFolderForTesting(), L"C:\\host\\bin");
    ResolveHostRelativePath(L"config\\a.xml", buffer);
    EXPECT_STREQ(L"C:\\host\\bin\\config\\a.xml", buffer);
    // A path with a drive is copied unchanged, not joined to the host folder.
    ResolveHostRelativePath(L"D:\\abs\\b.xml", buffer);
    EXPECT_STREQ(L"D:\\abs\\b.xml", buffer);
    EXPECT_EQ(0, GetHostProgramFolder(nullptr));
  }
  ASSERT_EQ(1, GetHostProgramFolder(buffer));
  EXPECT_EQ(BinFolder(), buffer);
}

}  // namespace
