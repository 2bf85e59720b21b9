// The scan configuration loader over a theme package of the test's own,
// through the stand-in's XML objects.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "module/errors/VNTL.h"
#include "engine/engsession.h"
#include "tests/common/suite_layout.h"

namespace {

using velox_test::PutLE;
using velox_test::SuiteLayout;
using velox_test::ZipCrc32;

// A package of stored entries.
std::string Zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  // Builds both halves in one pass: out takes each entry's local header, name and data, central
  // the matching directory records, which are appended with the end record last. With other.xml
  // holding "<a/>", the entry takes 30 + 9 + 4 = 43 bytes, so the directory starts at 43, is 46 +
  // 9 = 55 long, and the end record's 22 bytes close the package at 120.
  std::string out, central;
  for (const auto& e : entries) {
    // The offset has to be taken before anything of this entry is appended, as the directory
    // record points at the local header. Stored data is not compressed, so the one size serves
    // both size fields.
    uint32_t at = uint32_t(out.size()), crc = ZipCrc32(e.second), size = uint32_t(e.second.size());
    PutLE(out, 0x04034b50, 4), PutLE(out, 10, 2), PutLE(out, 0, 2), PutLE(out, 0, 2), PutLE(out, 0, 4);
    PutLE(out, crc, 4), PutLE(out, size, 4), PutLE(out, size, 4), PutLE(out, uint32_t(e.first.size()), 2);
    PutLE(out, 0, 2);
    out += e.first + e.second;
    PutLE(central, 0x02014b50, 4), PutLE(central, 20, 2), PutLE(central, 10, 2), PutLE(central, 0, 2);
    PutLE(central, 0, 2), PutLE(central, 0, 4), PutLE(central, crc, 4), PutLE(central, size, 4);
    PutLE(central, size, 4), PutLE(central, uint32_t(e.first.size()), 2), PutLE(central, 0, 2), PutLE(central, 0, 2);
    PutLE(central, 0, 2), PutLE(central, 0, 2), PutLE(central, 0, 4), PutLE(central, at, 4);
    central += e.first;
  }
  // From here at is the start of the directory, which is the length of all the entries before it.
  uint32_t at = uint32_t(out.size());
  out += central;
  PutLE(out, 0x06054b50, 4), PutLE(out, 0, 2), PutLE(out, 0, 2), PutLE(out, uint32_t(entries.size()), 2);
  PutLE(out, uint32_t(entries.size()), 2), PutLE(out, uint32_t(central.size()), 4), PutLE(out, at, 4), PutLE(out, 0, 2);
  return out;
}

// Three cats stand inside categorys and one outside; only the first meets every condition. One
// named accept entry is enough, so its second, nameless one does no harm. Of the three m elements
// two have a match name, and only cloudsync brings texts. The escaped bytes of the name are UTF-8
// for the two characters the test expects.
const char kScan[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<scan><categorys><group>\n"
    // Attribute names of cat and subcat in any case.
    " <cat NAME=\"\xe5\x90\xaf\xe5\x8a\xa8\" Desc=\"d1\" ScanPriv=\"-2\" bt=\"0\" ssdorder=\"1\" scancount=\"rule\" "
    "greenimage=\"x\">\n"
    "  <accept><a name=\"StartupItems\"/><a other=\"x\"/></accept>\n"
    "  <SUBCAT Name=\"s1\" VIRTUAL=\"1\">\n"
    "   <item name=\"Cloud\" image=\"12\" probpertyid=\"31\" parentboost=\"1.5\" probdesc=\"%d found\">\n"
    "     <m matchname=\"cloudsync\" iname=\"Cloud sync\" idesc=\"Syncs\"/><m matchname=\"cloudhelper\"/><m/>\n"
    "   </item>\n"
    "   <anything name=\"Second\"/>\n"
    "   <item Name=\"exact names only\"/>\n"
    "  </SUBCAT>\n"
    " </cat>\n"
    " <cat name=\"no accept name\" desc=\"d\"><accept><a other=\"1\"/></accept><subcat name=\"s\"/></cat>\n"
    " <cat name=\"no desc\"><accept><a name=\"x\"/></accept></cat>\n"
    "</group></categorys>\n"
    "<cat name=\"outside\" desc=\"d\"><accept><a name=\"y\"/></accept></cat>\n"
    "</scan>\n";

// A plain helper the tests build themselves, so they must check xml before relying on it. The
// destructor body frees the library before layout is destroyed, and Windows deletes no DLL file
// that is still loaded.
struct Fixture {
  SuiteLayout layout;
  HMODULE xml = nullptr;
  Fixture() {
    layout.Copy(L"VantalConf.dll", L"VantalConf.dll");
    xml = LoadLibraryW(layout.Path(L"VantalConf.dll").c_str());
  }
  ~Fixture() {
    if (xml) FreeLibrary(xml);
  }
  // Every call writes the same theme.ui, so a later package replaces the earlier one under an
  // unchanged path.
  std::wstring Package(const std::vector<std::pair<std::string, std::string>>& entries) {
    layout.Write(L"theme.ui", Zip(entries));
    return layout.Path(L"theme.ui");
  }
  // The configuration is gone when this returns, so what the tests read afterwards belongs to the
  // session alone.
  void Load(OptEngineSession& session, const std::wstring& package) {
    ScanConfig config;
    HMODULE extra = nullptr;
    GetModuleHandleExW(0, layout.Path(L"VantalConf.dll").c_str(), &extra);
    config.UseXmlLibrary(extra);
    EXPECT_EQ(config.LoadScanConfigFrom(&session, package.c_str()), 1);
    // The repeated load answers 1 like the first but adds no groups; the test's count of one group
    // would catch doubles.
    EXPECT_EQ(config.LoadScanConfigFrom(&session, package.c_str()), 1) << "a second load does nothing";
  }
};

TEST(ScanConfig, ReadsCategoriesSubCategoriesAndItems) {
  Fixture f;
  ASSERT_NE(f.xml, nullptr);
  OptEngineSession session;
  // The two flag entries differ in content: an empty one gives 0, one with a document gives 1.
  f.Load(session, f.Package({{"scan.xml", kScan}, {"diskcanignore.xml", ""}, {"imetip.xml", "<tips/>"}}));
  ASSERT_EQ(session.m_groups.size(), 1u) << "left out: no accept name, no desc, outside categorys";
  CGroupItem* g = session.m_groups[0];
  EXPECT_STREQ(g->GetName(), L"\u542f\u52a8");
  EXPECT_STREQ(g->GetDesc(), L"d1");
  EXPECT_EQ(g->GetScanPriority(), -2);
  EXPECT_EQ(g->GetBt(), 0);
  EXPECT_EQ(g->GetGreenImage(), 0) << "text that is no number reads 0";
  EXPECT_EQ(g->m_ssdOrder, 1);
  ASSERT_EQ(g->GetSubCategoryCount(), 1);
  IOptSubCategory* sub = g->GetSubCategory(0);
  EXPECT_STREQ(sub->GetName(), L"s1");
  EXPECT_EQ(sub->IsVirtual(), 1);
  ASSERT_EQ(sub->GetSoftItemCount(), 2) << "any element is an item; item attributes need exact names";
  IOptSoftItem* item = sub->GetSoftItem(0);
  EXPECT_STREQ(item->GetName(), L"Cloud");
  EXPECT_EQ(item->GetImage(), 12);
  EXPECT_EQ(item->GetMatchNameCount(), 2);
  EXPECT_EQ(item->IsConfigured(), 1);
  EXPECT_FLOAT_EQ(item->GetParentBoost(), 1.5f);
  EXPECT_STREQ(item->GetProblemDesc(), L"%d found") << "no engine category yet: the text as configured";
  // The match name texts are looked up through the concrete class, hence the cast from the
  // interface.
  auto* soft = static_cast<CSoftItem*>(item);
  ASSERT_NE(soft->FindMatchNameTexts(L"cloudsync"), nullptr);
  EXPECT_STREQ(soft->FindMatchNameTexts(L"cloudsync")->first, L"Cloud sync");
  EXPECT_EQ(soft->FindMatchNameTexts(L"cloudhelper"), nullptr);
  EXPECT_STREQ(sub->GetSoftItem(1)->GetName(), L"Second");
  EXPECT_EQ(session.m_diskIgnore, 0) << "an empty entry leaves the flag";
  EXPECT_EQ(session.m_imeTip, 1);
}

// A package whose scan configuration cannot be read is no configuration
// without categories: the load fails, and the thread's error record names
// the package and why. One that reads gives what it holds, even nothing.
TEST(ScanConfig, AConfigurationThatCannotBeReadFailsWithARecord) {
  Fixture f;
  // The directory and the end record come last in a package, so its first half has neither.
  const std::string whole = Zip({{"scan.xml", kScan}});
  struct Case {
    const char* name;
    std::string bytes;
    // Doubles as the expected result: with a text both loads must return 0 and the record must
    // hold it, with null both must return 1.
    const wchar_t* why;  // in the record; NULL: the load succeeds
  } const cases[] = {
      {"truncated", whole.substr(0, whole.size() / 2), L"scan.xml"},
      {"random bytes", std::string("\x93\x1f\xc2PK\x05\x06 random bytes \x00\x7f\xee\x10", 24), L"scan.xml"},
      {"zero length", std::string(), L"not a package"},
      {"no scan.xml", Zip({{"other.xml", "<a/>"}}), L"scan.xml"},
      {"empty scan.xml", Zip({{"scan.xml", ""}}), L"scan.xml"},
      {"not well-formed", Zip({{"scan.xml", "<scan><categorys><cat name='a' desc='b'>"}}), L"scan.xml"},
      {"no categorys", Zip({{"scan.xml", "<scan><cat name='a' desc='b'><accept><x name='c'/></accept></cat></scan>"}}),
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.layout.Write(L"theme.ui", c.bytes);
    const std::wstring package = f.layout.Path(L"theme.ui");
    OptEngineSession session;
    ScanConfig config;
    HMODULE extra = nullptr;
    GetModuleHandleExW(0, f.layout.Path(L"VantalConf.dll").c_str(), &extra);
    config.UseXmlLibrary(extra);
    // Puts a known record in place first. A failed load must replace it, and a load that succeeds
    // must leave it, which shows that success records no error.
    VN_APP_ERROR(7, L"before");
    EXPECT_EQ(config.LoadScanConfigFrom(&session, package.c_str()), c.why ? 0 : 1);
    EXPECT_EQ(config.LoadScanConfigFrom(&session, package.c_str()), c.why ? 0 : 1) << "a second load does nothing";
    EXPECT_TRUE(session.m_groups.empty());
    // Read after both loads, so the second one must not wipe the reason the first one recorded.
    CString line;
    FormatErrorRecord(line);
    const std::wstring text = line.GetString();
    if (c.why) {
      EXPECT_NE(text.find(package), std::wstring::npos) << text;
      EXPECT_NE(text.find(c.why), std::wstring::npos) << text;
    } else {
      EXPECT_NE(text.find(L"before"), std::wstring::npos) << text;
    }
  }
  // The package is sound and, in this test, not yet read in this form, so the missing XML library
  // alone makes the load fail. That the fixture has the DLL loaded in the process does not help:
  // the configuration has to be handed it.
  OptEngineSession session;
  ScanConfig config;  // no XML library beside a test executable
  EXPECT_EQ(config.LoadScanConfigFrom(&session, f.Package({{"scan.xml", kScan}}).c_str()), 0);
  CString line;
  FormatErrorRecord(line);
  EXPECT_NE(std::wstring(line.GetString()).find(L"VantalConf.dll"), std::wstring::npos) << line.GetString();
}

// One category whose name is `name`; names of one length make packages of
// one size.
std::string OneCategory(const char* name) {
  // desc and the named accept entry are both needed, since a category without either is left out
  // and the load would give no names.
  return std::string("<scan><categorys><cat name=\"") + name +
         "\" desc=\"d\"><accept><a name=\"x\"/></accept><subcat name=\"s\"><item name=\"i\"/></subcat></cat>"
         "</categorys></scan>";
}

// If the file cannot be read the expectation fails and the time comes back as zero.
FILETIME WriteTime(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  EXPECT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
  return data.ftLastWriteTime;
}

// FILE_WRITE_ATTRIBUTES is all the access SetFileTime needs, and the null arguments leave the
// creation and access times alone. The ASSERT leaves only this helper; the calling test goes on.
void SetWriteTime(const std::wstring& path, FILETIME t) {
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &t));
  CloseHandle(h);
}

// The group names a load gives a fresh session; `xml` false loads without
// any XML library, so only a package already read can give groups.
struct Loaded {
  int result = 0;
  std::vector<std::wstring> names;
  int32_t imeTip = 0;
  // Belongs to the session that was loaded, so it may be used only while that session lives.
  CGroupItem* first = nullptr;
};

TEST(ScanConfig, LaterLoadsShareThePackageReadUntilItChanges) {
  Fixture f;
  ASSERT_NE(f.xml, nullptr);
  // Every call makes a new ScanConfig, so anything a later load reuses must be kept outside both
  // the configuration and the session. A load without XML serves as the probe: it can succeed only
  // from what was kept.
  auto load = [&](const std::wstring& package, bool xml, OptEngineSession& session) {
    ScanConfig config;
    if (xml) {
      HMODULE extra = nullptr;
      GetModuleHandleExW(0, f.layout.Path(L"VantalConf.dll").c_str(), &extra);
      config.UseXmlLibrary(extra);
    }
    Loaded out;
    out.result = config.LoadScanConfigFrom(&session, package.c_str());
    for (CGroupItem* g : session.m_groups) out.names.push_back(g->GetName());
    out.imeTip = session.m_imeTip;
    out.first = session.m_groups.empty() ? nullptr : session.m_groups[0];
    return out;
  };
  using Names = std::vector<std::wstring>;
  const std::wstring package = f.Package({{"scan.xml", OneCategory("alpha")}, {"imetip.xml", "<tips/>"}});
  // Taken before the package is rewritten, as the base for a time that is sure to be later.
  const FILETIME written = WriteTime(package);

  // Both sessions live to the end of the test, so the pointers compared below belong to two live
  // groups; a freed one's address might have been given out again.
  OptEngineSession first, second;
  Loaded a = load(package, true, first);
  EXPECT_EQ(a.result, 1);
  EXPECT_EQ(a.names, Names{L"alpha"});
  Loaded b = load(package, false, second);
  EXPECT_EQ(b.result, 1);
  EXPECT_EQ(b.names, Names{L"alpha"}) << "the unchanged package is not read again";
  EXPECT_EQ(b.imeTip, 1) << "the flags come with it";
  EXPECT_NE(a.first, b.first) << "each session gets groups of its own";
  ASSERT_NE(b.first, nullptr);
  EXPECT_EQ(b.first->GetSubCategoryCount(), 1);
  EXPECT_EQ(b.first->GetSubCategory(0)->GetSoftItemCount(), 1);

  // Same size, later write time: read again.
  f.Package({{"scan.xml", OneCategory("gamma")}, {"imetip.xml", "<tips/>"}});
  // FILETIME comes in two 32-bit halves, and a sum in the low half alone could lose a carry. Its
  // unit is 100 ns, so 10,000,000 of them make one second. The time is set by hand because the
  // rewrite could otherwise fall within the clock's step and, at the same size, look unchanged.
  ULARGE_INTEGER later;
  later.LowPart = written.dwLowDateTime;
  later.HighPart = written.dwHighDateTime;
  later.QuadPart += 10000000u;  // one second
  SetWriteTime(package, FILETIME{later.LowPart, later.HighPart});
  {
    // The probe without XML comes first: were the old package still handed out, alpha would appear
    // here.
    OptEngineSession session;
    Loaded changed = load(package, false, session);
    EXPECT_EQ(changed.result, 0);
    EXPECT_EQ(changed.names, Names{}) << "a changed package is read, and without XML fails";
  }
  {
    OptEngineSession session;
    // This load reads gamma whole, so a good package has been read just before the bad ones that
    // follow.
    EXPECT_EQ(load(package, true, session).names, Names{L"gamma"});
  }

  // A package that does not read whole is never kept, nor is the last good
  // one handed out for it.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> entries;
  } const bad[] = {
      {"not well-formed", {{"scan.xml", "<scan><categorys><cat name='a' desc='b'>"}}},
      {"no scan.xml", {{"imetip.xml", "<tips/>"}}},
      {"not a package", {}},
  };
  for (const Case& c : bad) {
    // An empty list marks the case that is no zip at all and is written as plain text.
    if (c.entries.empty())
      f.layout.Write(L"theme.ui", "not a zip");
    else
      f.Package(c.entries);
    OptEngineSession withXml, without;
    // The order matters: the load with XML gets the chance to keep something, and the one without
    // would then reveal it.
    Loaded with = load(package, true, withXml), none = load(package, false, without);
    EXPECT_EQ(with.result, 0) << c.name;
    EXPECT_EQ(with.names, Names{}) << c.name;
    EXPECT_EQ(none.result, 0) << c.name;
    EXPECT_EQ(none.names, Names{}) << c.name << ": nothing kept";
  }
  // With the file gone the load must fail as well, flags included: the imetip entry read earlier
  // must not show through as a 1.
  ASSERT_TRUE(DeleteFileW(package.c_str()));
  {
    OptEngineSession session;
    Loaded missing = load(package, true, session);
    EXPECT_EQ(missing.result, 0);
    EXPECT_EQ(missing.names, Names{});
    EXPECT_EQ(missing.imeTip, 0);
  }
  // The failures and the missing file leave no lasting mark on the loader; the next good package
  // reads as usual.
  f.Package({{"scan.xml", OneCategory("delta")}});
  {
    OptEngineSession session;
    EXPECT_EQ(load(package, true, session).names, Names{L"delta"}) << "a package back in place reads again";
  }
}

}  // namespace
