// The recommendation tips' throttles over the test prefix's registry, with a
// fixed clock: recent choices, the show counter, the 24-hour rule, the
// installed input method and the maker's browsers.
#include "extras/tipsettings.h"

#include <gtest/gtest.h>
#include <shlwapi.h>
#include <windows.h>

#include <string>

#include "extras/bankopt.h"
#include "extras/site.h"
#include "tests/common/suite_layout.h"

namespace {

// Each case writes registry values, calls the rule functions and checks their answers, so the
// registry is the only channel between a test and the code it checks, apart from two hooks. The
// hooks fix the clock at kNow and let g_ptse stand for the policy switch. Stored times are
// therefore written as offsets from kNow and give the same age on every run. Clear wipes the
// recorded values between cases and between table rows, because a leftover from one rule would
// change the answer expected of the next.
const wchar_t kTipKey[] = L"SOFTWARE\\RezuveRadi\\Wrenbox\\pt";
const wchar_t kSuiteKey[] = L"SOFTWARE\\RezuveRadi";
const wchar_t kImeUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillane";
const wchar_t kAppPaths[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

const int64_t kNow = 1700000000;
const int64_t kHour = 3600, kDay = 86400;
int64_t FixedClock() { return kNow; }
// A global because the hook takes a plain function. It outlives a case, so SetUp puts it back to
// 1.
int32_t g_ptse = 1;
int32_t Ptse() { return g_ptse; }

// SHSetValueW creates a missing key. A failed assertion here returns only from this helper; the
// calling test is marked failed but runs on.
void WriteDword(HKEY root, const wchar_t* key, const wchar_t* name, DWORD value) {
  ASSERT_EQ(ERROR_SUCCESS, SHSetValueW(root, key, name, REG_DWORD, &value, sizeof(value)));
}
void WriteText(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& text) {
  // The byte count includes the terminating null, so L"3" is stored as 4 bytes.
  ASSERT_EQ(ERROR_SUCCESS, SHSetValueW(root, key.c_str(), name, REG_SZ, text.c_str(),
                                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))));
}
// -1 missing, -2 of another type, else the DWORD.
long long ReadDword(const wchar_t* name) {
  DWORD type = 0, value = 0, size = sizeof(value);
  if (SHGetValueW(HKEY_LOCAL_MACHINE, kTipKey, name, &type, &value, &size) != ERROR_SUCCESS) return -1;
  return type == REG_DWORD ? value : -2;
}

// One registry entry through which an installed browser can be found: the key under its root, and
// the value that names a file.
struct Browser {
  HKEY root;
  std::wstring key;
  const wchar_t* value;  // NULL: the default value
};
// The order matters. The strip tests index rows 0 to 3 as the App Paths entries the strip reads,
// oldest to newest, so further entries belong after those four.
std::vector<Browser> Browsers() {
  return {
      {HKEY_LOCAL_MACHINE, std::wstring(kAppPaths) + L"Vantalse.exe", nullptr},
      {HKEY_LOCAL_MACHINE, std::wstring(kAppPaths) + L"Vantalse 3.exe", nullptr},
      {HKEY_LOCAL_MACHINE, std::wstring(kAppPaths) + L"Vantalse 5.exe", nullptr},
      {HKEY_LOCAL_MACHINE, std::wstring(kAppPaths) + L"Vantalse6.exe", nullptr},
      {HKEY_CURRENT_USER, std::wstring(L"SOFTWARE\\Vantal\\Vantalse6\\Update\\Clients\\") + kSiteSecureBrowserGuid,
       L"name"},
      {HKEY_CURRENT_USER, std::wstring(L"Software\\Brisvane\\Update\\ClientState\\") + kSiteSecondBrowserGuid,
       L"UninstallString"},
      {HKEY_LOCAL_MACHINE, std::wstring(kAppPaths) + L"brisvane.exe", nullptr},
  };
}

class TipSettings : public ::testing::Test {
 protected:
  // As members, both overrides are in place before SetUp runs and last until after TearDown.
  HookSlot<TipPolicyFn>::Override m_policy{TipPolicyForTesting(), Ptse};
  HookSlot<TipClockFn>::Override m_clock{TipClockForTesting(), FixedClock};
  // The file really exists, because the rules tell a live entry from a stale one by the file it
  // names. Its name holds a space, so a reader that cut the path at the first blank would look for
  // a different file.
  void SetUp() override {
    g_ptse = 1;
    Clear();
    m_folder = velox_test::FreshTempFolder(L"velox-tips");
    m_file = m_folder + L"\\Installed Program.exe";
    velox_test::WriteFileBytes(m_file, "MZ");
  }
  void TearDown() override {
    Clear();
    velox_test::RemoveTree(m_folder);
  }
  // Results are ignored, since most of these entries are normally absent. From the suite key only
  // the one value goes, because that key is also the parent of the tip key. The policy switch and
  // the temp files are left alone.
  static void Clear() {
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, kTipKey);
    SHDeleteValueW(HKEY_LOCAL_MACHINE, kSuiteKey, L"lastime");
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, kImeUninstall);
    for (const Browser& b : Browsers()) SHDeleteKeyW(b.root, b.key.c_str());
  }
  std::wstring m_folder, m_file;
};

// Age counts in whole days: 7 * 86400 - 1 = 604799 seconds is still 6 days and recent, while
// 604800 is 7 days and is not. A time in the future counts as recent.
TEST_F(TipSettings, ChoicesAreRecentForSevenWholeDays) {
  struct Case {
    const char* what;
    int64_t stored;  // seconds before now; 0 with text: a string value
    bool text;
    bool recent;
  } cases[] = {
      {"6 days 23 hours ago", 6 * kDay + 23 * kHour, false, true},
      {"6 days 23:59:59 ago", 7 * kDay - 1, false, true},
      {"7 days ago", 7 * kDay, false, false},
      {"a year ago", 365 * kDay, false, false},
      {"in the future", -5 * kDay, false, true},
      {"just now", 0, false, true},
      {"a string", 0, true, false},
  };
  EXPECT_FALSE(IsTipChoiceRecent(L"ime")) << "no key";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const wchar_t* name : {L"ime", L"se"}) {
      // Removing the whole key also removes the other name's value from the previous pass, which
      // the cross-check below needs to be absent.
      SHDeleteKeyW(HKEY_LOCAL_MACHINE, kTipKey);
      if (c.text) {
        // The text holds the present time, so it would pass as recent if the value's type were
        // ignored.
        WriteText(HKEY_LOCAL_MACHINE, kTipKey, name, std::to_wstring(kNow));
      } else {
        WriteDword(HKEY_LOCAL_MACHINE, kTipKey, name, DWORD(kNow - c.stored));
      }
      EXPECT_EQ(c.recent, IsTipChoiceRecent(name));
      EXPECT_FALSE(IsTipChoiceRecent(wcscmp(name, L"ime") == 0 ? L"se" : L"ime")) << "only its own value counts";
    }
  }
}

TEST_F(TipSettings, ShowCounterStopsAtThree) {
  EXPECT_FALSE(IsImeTipCountReached());
  // The fourth call finds the limit reached and leaves 3 in place.
  const long long expected[] = {1, 2, 3, 3};
  for (long long e : expected) {
    CountImeTipShown();  // creates the key the first time
    EXPECT_EQ(e, ReadDword(L"imesc"));
    EXPECT_EQ(e >= 3, IsImeTipCountReached());
  }
  // L"3" with its null takes 4 bytes, the size of a DWORD, so only the type tells the two apart.
  // The next count starts over at 1 and replaces the string.
  WriteText(HKEY_LOCAL_MACHINE, kTipKey, L"imesc", L"3");
  EXPECT_FALSE(IsImeTipCountReached()) << "a string is no count";
  CountImeTipShown();
  EXPECT_EQ(1, ReadDword(L"imesc"));
  // A stored number above the limit counts as reached, and the next call brings it down to 3.
  WriteDword(HKEY_LOCAL_MACHINE, kTipKey, L"imesc", 7);
  EXPECT_TRUE(IsImeTipCountReached());
  CountImeTipShown();
  EXPECT_EQ(3, ReadDword(L"imesc"));
}

// Age is cut to whole hours, so 24 h 59 min still counts as 24 and is within the limit; the first
// age outside it is 25 hours. Text that holds no number counts as never shown.
TEST_F(TipSettings, LastTipWithinTwentyFourWholeHours) {
  EXPECT_FALSE(WasTipShownWithin24h()) << "never shown";
  struct Case {
    std::wstring text;
    bool within;
  } cases[] = {
      {std::to_wstring(kNow - 24 * kHour - 30 * 60), true},
      {std::to_wstring(kNow - 24 * kHour - 59 * 60), true},
      {std::to_wstring(kNow - 25 * kHour), false},
      {std::to_wstring(kNow + 10 * kDay), true},
      {L"abc", false},
      {L"", false},
  };
  for (const Case& c : cases) {
    WriteText(HKEY_LOCAL_MACHINE, kSuiteKey, L"lastime", c.text);
    EXPECT_EQ(c.within, WasTipShownWithin24h()) << c.text;
  }
  // With the old value gone, what is read back can only come from SaveTipLastTime.
  SHDeleteValueW(HKEY_LOCAL_MACHINE, kSuiteKey, L"lastime");
  SaveTipLastTime();
  wchar_t text[64] = {};
  DWORD type = 0, size = sizeof(text);
  ASSERT_EQ(ERROR_SUCCESS, SHGetValueW(HKEY_LOCAL_MACHINE, kSuiteKey, L"lastime", &type, text, &size));
  EXPECT_EQ(DWORD(REG_SZ), type);
  EXPECT_EQ(std::to_wstring(kNow), text);
  // Ten digits and the null make 11 characters, 22 bytes.
  EXPECT_EQ((wcslen(text) + 1) * sizeof(wchar_t), size);
  EXPECT_TRUE(WasTipShownWithin24h());
}

TEST_F(TipSettings, InputMethodTipSuppressedByAnyOneRule) {
  EXPECT_FALSE(IsImeTipSuppressed()) << "nothing recorded, nothing installed";
  struct Case {
    const char* what;
    // Lambdas without captures convert to this pointer type, which is why the fixture's file comes
    // in as an argument.
    void (*apply)(const std::wstring& file);
    bool suppressed;
  } cases[] = {
      {"declined 2 days ago",
       [](const std::wstring&) { WriteDword(HKEY_LOCAL_MACHINE, kTipKey, L"ime", DWORD(kNow - 2 * kDay)); }, true},
      {"declined 8 days ago",
       [](const std::wstring&) { WriteDword(HKEY_LOCAL_MACHINE, kTipKey, L"ime", DWORD(kNow - 8 * kDay)); }, false},
      {"browser declined", [](const std::wstring&) { WriteDword(HKEY_LOCAL_MACHINE, kTipKey, L"se", DWORD(kNow)); },
       false},
      {"shown three times", [](const std::wstring&) { WriteDword(HKEY_LOCAL_MACHINE, kTipKey, L"imesc", 3); }, true},
      {"shown twice", [](const std::wstring&) { WriteDword(HKEY_LOCAL_MACHINE, kTipKey, L"imesc", 2); }, false},
      {"a tip an hour ago",
       [](const std::wstring&) { WriteText(HKEY_LOCAL_MACHINE, kSuiteKey, L"lastime", std::to_wstring(kNow - kHour)); },
       true},
      {"installed", [](const std::wstring& f) { WriteText(HKEY_LOCAL_MACHINE, kImeUninstall, L"UninstallString", f); },
       true},
      {"quoted path",
       [](const std::wstring& f) {
         // The uninstall string is taken literally as a path, so quotes or arguments make it name
         // no file. The App Paths entries differ: there a quoted path is accepted.
         WriteText(HKEY_LOCAL_MACHINE, kImeUninstall, L"UninstallString", L"\"" + f + L"\"");
       },
       false},
      {"path with arguments",
       [](const std::wstring& f) { WriteText(HKEY_LOCAL_MACHINE, kImeUninstall, L"UninstallString", f + L" /S"); },
       false},
      {"uninstaller gone",
       [](const std::wstring& f) { WriteText(HKEY_LOCAL_MACHINE, kImeUninstall, L"UninstallString", f + L".old"); },
       false},
  };
  for (const Case& c : cases) {
    // Each row must stand alone, or an earlier rule could be what suppresses the tip.
    Clear();
    c.apply(m_file);
    EXPECT_EQ(c.suppressed, IsImeTipSuppressed()) << c.what;
  }
}

TEST_F(TipSettings, BrowserTipBlockedByAnyInstalledBrowser) {
  EXPECT_TRUE(ShouldShowSeTip());
  int row = 0;
  for (const Browser& b : Browsers()) {
    SCOPED_TRACE(testing::Message() << "row " << ++row);
    Clear();
    // The same entry is written twice, first naming a missing file and then a real one, so the
    // changed answer comes from the file's existence and not from the key.
    WriteText(b.root, b.key, b.value, m_file + L".missing");
    EXPECT_TRUE(ShouldShowSeTip()) << "an entry naming a missing file does not block";
    WriteText(b.root, b.key, b.value, m_file);
    EXPECT_FALSE(ShouldShowSeTip());
  }
  Clear();
  // Clear does not touch this switch, so it is set back by hand before the next rule is tried.
  g_ptse = 0;
  EXPECT_FALSE(ShouldShowSeTip()) << "the enterprise switch";
  g_ptse = 1;
  WriteDword(HKEY_LOCAL_MACHINE, kTipKey, L"se", DWORD(kNow - 3 * kDay));
  EXPECT_FALSE(ShouldShowSeTip()) << "declined lately";
  // Exactly 7 days is no longer recent, so the tip may show again.
  WriteDword(HKEY_LOCAL_MACHINE, kTipKey, L"se", DWORD(kNow - 7 * kDay));
  EXPECT_TRUE(ShouldShowSeTip());
  // These two values would each suppress the input-method tip.
  WriteDword(HKEY_LOCAL_MACHINE, kTipKey, L"imesc", 3);
  WriteText(HKEY_LOCAL_MACHINE, kSuiteKey, L"lastime", std::to_wstring(kNow));
  EXPECT_TRUE(ShouldShowSeTip()) << "no counter and no 24-hour rule for the browser";
}

// The strip and the tip read the maker's browser's App Paths entries one way:
// a quoted path names its file, a folder names no browser.
TEST_F(TipSettings, StripAndTipAgreeOnTheBrowsersAppPaths) {
  struct Case {
    const char* what;
    std::wstring (*value)(const std::wstring& file, const std::wstring& folder);
    bool installed;
  } cases[] = {
      {"plain path", [](const std::wstring& f, const std::wstring&) { return f; }, true},
      {"quoted path", [](const std::wstring& f, const std::wstring&) { return L"\"" + f + L"\""; }, true},
      {"a folder", [](const std::wstring&, const std::wstring& d) { return d; }, false},
      {"a quoted folder", [](const std::wstring&, const std::wstring& d) { return L"\"" + d + L"\""; }, false},
      {"a missing file", [](const std::wstring& f, const std::wstring&) { return f + L".missing"; }, false},
  };
  const std::vector<Browser> browsers = Browsers();
  // Only the first four rows are entries the strip reads; the later ones block the tip alone.
  for (int row = 0; row < 4; ++row) {
    const Browser& b = browsers[size_t(row)];
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "row " << row + 1 << ", " << c.what);
      Clear();
      WriteText(b.root, b.key, b.value, c.value(m_file, m_folder));
      CString strip = GetVantalseBrowserPath();
      // The quoted row expects the bare path, so the quotes must be stripped from the result.
      EXPECT_EQ(c.installed ? m_file : std::wstring(), std::wstring(strip.GetString()));
      EXPECT_EQ(!c.installed, ShouldShowSeTip()) << "the tip offers the install only when the strip finds none";
    }
  }
}

// The strip takes the newest browser first: 6, then 5, 3 and the plain one.
TEST_F(TipSettings, StripPrefersTheNewestBrowser) {
  const std::vector<Browser> browsers = Browsers();
  // Indexes into Browsers(), whose first four rows run from the plain name up to 6.
  const int newestFirst[] = {3, 2, 1, 0};
  std::vector<std::wstring> files;
  for (int i = 0; i < 4; ++i) {
    files.push_back(m_folder + L"\\browser " + std::to_wstring(i) + L".exe");
    velox_test::WriteFileBytes(files.back(), "MZ");
    WriteText(HKEY_LOCAL_MACHINE, browsers[size_t(i)].key, nullptr, files.back());
  }
  for (int row : newestFirst) {
    SCOPED_TRACE(row);
    EXPECT_EQ(files[size_t(row)], std::wstring(GetVantalseBrowserPath().GetString()));
    // Removing the winner lets the next newest come forward. After the fourth removal nothing is
    // left and the path is empty.
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, browsers[size_t(row)].key.c_str());
  }
  EXPECT_TRUE(GetVantalseBrowserPath().IsEmpty());
}

}  // namespace
