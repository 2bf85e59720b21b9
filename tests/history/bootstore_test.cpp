// The boot record store on real database files: a probe program copied into
// a fresh suite folder under the names of the suite's programs runs the
// store against the stand-in kernel's SQLite object.
#include "history/bootrecordstore.h"

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "boottime/boottick.h"
#include "tests/common/boot_keys.h"
#include "tests/common/suite_layout.h"

using velox_test::BinFolder;
using velox_test::FreshTempFolder;
using velox_test::MakeFolders;

namespace {

const int64_t kDay = 86400;
// 2014-03-05, the first day of most fixtures; boots fall at its noon hours.
const int64_t kBase = 1394006400;

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
  s.resize(size_t(n - 1));
  return s;
}

std::wstring Wide(const std::string& s) {
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), &w[0], n);
  return w;
}

int32_t Midnight(int64_t t) {
  int32_t day = -1;
  EXPECT_TRUE(LocalMidnightOf(t, &day)) << t;
  return day;
}

int32_t Scrambled(uint32_t ms) { return static_cast<int32_t>(ms ^ kBootTickKey); }

std::string BootKey(int64_t t) { return velox_test::BootKeyAt(t); }

void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = folder + L"\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  RemoveDirectoryW(folder.c_str());
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string ReadBytes(const std::wstring& path) { return velox_test::ReadFileBytes(path); }

// The import source the boot assistant writes: days, their boots, items.
class SettingsFile {
 public:
  struct Boot {
    std::string key;
    std::string btime;  // as written; empty leaves the value out
    std::string newborn;
    int removed = 0;
  };
  void Day(const std::string& value, std::vector<Boot> boots) {
    m_dayList += (m_dayList.empty() ? "" : ",") + value;
    std::string keys;
    for (Boot& b : boots) keys += (keys.empty() ? "" : ",") + b.key;
    m_text += "[" + value + "]\r\nbootkey=" + keys + "\r\n";
    for (Boot& b : boots) {
      m_text += "[" + b.key + "]\r\n";
      if (!b.btime.empty()) m_text += "btime=" + b.btime + "\r\n";
      if (!b.newborn.empty()) m_text += "newborn=" + b.newborn + "\r\n";
      if (b.removed) m_text += "rmflag=1\r\n";
    }
  }
  // A boot at time t that took `ms`, listing `newborn`.
  static Boot At(int64_t t, uint32_t ms, const std::string& newborn = "") {
    return Boot{BootKey(t), std::to_string(Scrambled(ms)), newborn};
  }
  void Item(const std::string& key, const std::string& description) {
    m_text += "[" + key + "]\r\ndp=" + description + "\r\n";
  }
  void RawDayList(const std::string& list) { m_dayList = list; }
  // UTF-16LE with a byte-order mark, so every text survives any ANSI code page.
  std::string Bytes() const {
    std::wstring text = Wide((m_dayList.empty() ? "" : "[ndays]\r\ndkey=" + m_dayList + "\r\n") + m_text);
    std::string bytes = "\xff\xfe";
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    return bytes;
  }

 private:
  std::string m_dayList;
  std::string m_text;
};

// One result line of the probe, split at tabs.
using Fields = std::vector<std::string>;

struct ProbeRun {
  std::vector<Fields> lines;
  // The fields of the n-th line that starts with `name` (0 when not found).
  Fields Line(const std::string& name, int n = 0) const {
    for (const Fields& f : lines) {
      if (f[0] == name && n-- == 0) return f;
    }
    return Fields{"<missing " + name + ">"};
  }
  std::string Value(const std::string& name, int n = 0) const {
    Fields f = Line(name, n);
    return f.size() > 1 ? f[1] : "<none>";
  }
  // The records that follow the n-th line `name`.
  std::vector<Fields> Records(const std::string& name, int n = 0) const {
    std::vector<Fields> out;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i][0] != name || n-- != 0) continue;
      for (size_t j = i + 1; j < lines.size() && lines[j][0] == "rec"; ++j) out.push_back(lines[j]);
      break;
    }
    return out;
  }
  std::vector<std::string> Journal() const {
    std::vector<std::string> out;
    for (const Fields& f : lines) {
      if (f[0] == "sql") out.push_back(f.size() > 1 ? f[1] : "");
    }
    return out;
  }
};

std::vector<std::string> Split(const std::string& s, char at) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t end = s.find(at, start);
    out.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

// A fresh suite folder with the stand-in kernel, removed at the end.
class StoreSuite {
 public:
  explicit StoreSuite(const std::wstring& prefix = L"velox-store") : m_root(FreshTempFolder(prefix.c_str())) {
    MakeFolders(m_root + L"\\WrenBox");
    CopyFileW((BinFolder() + L"\\wbxkernl.dll").c_str(), (m_root + L"\\WrenBox\\wbxkernl.dll").c_str(), FALSE);
    // The suite folder is the one that holds the main program.
    velox_test::WriteFileBytes(m_root + L"\\RezuveRadi.exe", "MZ");
    m_settings = m_root + L"\\data\\wbxextrainfo2.ini";
  }
  ~StoreSuite() { RemoveTree(m_root); }

  const std::wstring& Root() const { return m_root; }
  std::wstring BramletDb() const { return m_root + L"\\veloxopt.db"; }
  std::wstring MainDb() const { return m_root + L"\\WrenBox\\veloxopt.db"; }
  void Write(const SettingsFile& settings) const { velox_test::WriteFileBytes(m_settings, settings.Bytes()); }

  // Runs the probe as `exe` in the suite folder; `now` sets today.
  ProbeRun Run(const std::vector<std::string>& script, int64_t now = kBase + 30 * kDay,
               const wchar_t* exe = L"VantalBramlet.exe", bool bind = true) const {
    std::wstring exePath = m_root + L"\\" + exe;
    if (!Exists(exePath) || lstrcmpiW(exe, L"RezuveRadi.exe") == 0)
      CopyFileW((BinFolder() + L"\\bootstoreprobe.exe").c_str(), exePath.c_str(), FALSE);
    std::string text = "settings\t" + Utf8(m_settings) + "\nnow\t" + std::to_string(now) + "\n";
    if (bind) text += "bind\n";
    for (const std::string& line : script) text += line + "\n";
    std::wstring scriptPath = m_root + L"\\script.txt", outPath = m_root + L"\\out.txt";
    velox_test::WriteFileBytes(scriptPath, text);
    DeleteFileW(outPath.c_str());
    ProbeRun run;
    std::wstring cmd = L"\"" + exePath + L"\" \"" + scriptPath + L"\" \"" + outPath + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, m_root.c_str(), &si, &pi)) {
      ADD_FAILURE() << "probe did not start";
      return run;
    }
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 240000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::string out;
    HANDLE f = CreateFileW(outPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      char buf[8192];
      DWORD got = 0;
      while (ReadFile(f, buf, sizeof(buf), &got, nullptr) && got) out.append(buf, got);
      CloseHandle(f);
    }
    for (const std::string& line : Split(out, '\n')) {
      if (!line.empty()) run.lines.push_back(Split(line, '\t'));
    }
    return run;
  }

  // Starts a probe that holds the database in an exclusive transaction; it
  // lets go when `release` is set.
  HANDLE StartHolder(const std::wstring& ready, const std::wstring& release) const {
    std::wstring exePath = m_root + L"\\VantalBramlet.exe";
    std::string text = "now\t0\nbind\nhold\t" + Utf8(ready) + "\t" + Utf8(release) + "\n";
    std::wstring scriptPath = m_root + L"\\hold.txt";
    velox_test::WriteFileBytes(scriptPath, text);
    std::wstring cmd = L"\"" + exePath + L"\" \"" + scriptPath + L"\" \"" + m_root + L"\\hold.out\"";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, m_root.c_str(), &si, &pi))
      return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
  }

 private:
  std::wstring m_root;
  std::wstring m_settings;
};

std::vector<int32_t> DaysOf(const std::vector<Fields>& records) {
  std::vector<int32_t> days;
  for (const Fields& r : records) days.push_back(std::stoi(r[1]));
  return days;
}

std::vector<std::string> KeysOf(const std::vector<Fields>& records) {
  std::vector<std::string> keys;
  for (const Fields& r : records) keys.push_back(r[3]);
  return keys;
}

// `perDay[i]` boots on day i (kBase + i days), an hour apart from 09:00.
SettingsFile Boots(const std::vector<int>& perDay, uint32_t ms = 40000) {
  SettingsFile s;
  for (size_t d = 0; d < perDay.size(); ++d) {
    std::vector<SettingsFile::Boot> boots;
    int64_t day = kBase + int64_t(d) * kDay;
    for (int b = 0; b < perDay[d]; ++b) boots.push_back(SettingsFile::At(day + 3600 * (1 + b), ms + uint32_t(b)));
    s.Day(std::to_string(day), boots);
  }
  return s;
}

int32_t DayKey(int i) { return Midnight(kBase + int64_t(i) * kDay); }

}  // namespace

// --- Where the database lives --------------------------------------------------

TEST(BootStoreHost, TheProgramNameDecidesTheDatabase) {
  struct Case {
    const wchar_t* exe;
    bool opens;
    bool bramletDb;
    bool mainDb;
  } cases[] = {
      {L"VantalBramlet.exe", true, true, false},
      {L"RezuveRadi.exe", true, false, true},
      {L"OtherHost.exe", false, false, false},
  };
  for (const Case& c : cases) {
    StoreSuite suite;
    suite.Write(Boots({2}));
    ProbeRun run = suite.Run({"open", "has", "latest", "daykeys", "close", "hasrecord"}, kBase + kDay, c.exe);
    EXPECT_EQ(run.Value("opened"), c.opens ? "1" : "0") << c.exe;
    EXPECT_EQ(run.Value("has"), c.opens ? "1" : "0") << c.exe;
    EXPECT_EQ(run.Value("hasrecord"), c.opens ? "1" : "0") << c.exe;
    EXPECT_EQ(run.Records("latest").size(), c.opens ? 2u : 0u) << c.exe;
    EXPECT_EQ(run.Value("daykeys"), c.opens ? "1" : "0") << c.exe;
    EXPECT_EQ(Exists(suite.BramletDb()), c.bramletDb) << c.exe;
    EXPECT_EQ(Exists(suite.MainDb()), c.mainDb) << c.exe;
  }
}

TEST(BootStoreHost, WithoutTheKernelTheStoreStaysUnopened) {
  StoreSuite suite;
  suite.Write(Boots({2}));
  ProbeRun run = suite.Run({"open", "has", "liveobjects"}, kBase + kDay, L"VantalBramlet.exe", false);
  EXPECT_EQ(run.Value("opened"), "0");
  EXPECT_EQ(run.Value("has"), "0");
  EXPECT_FALSE(Exists(suite.BramletDb()));
}

TEST(BootStoreHost, OpensInAFolderWithANonAsciiAnsiName) {
  // A character of the ANSI code page beyond ASCII; the database path is
  // ANSI text that the kernel must carry over to the file system.
  const wchar_t* candidates[] = {L"\u00e9", L"\u4e2d", L"\u0436", L"\u00fc"};
  const wchar_t* chosen = nullptr;
  for (const wchar_t* c : candidates) {
    BOOL lossy = FALSE;
    char out[8];
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, c, 1, out, sizeof(out), nullptr, &lossy);
    if (n > 0 && !lossy && static_cast<unsigned char>(out[0]) >= 0x80) {
      chosen = c;
      break;
    }
  }
  if (!chosen) GTEST_SKIP() << "the ANSI code page has no character beyond ASCII";
  StoreSuite suite(std::wstring(L"velox-store-") + chosen);
  suite.Write(Boots({3}));
  ProbeRun run = suite.Run({"open", "latest", "dbpath"});
  EXPECT_EQ(run.Value("opened"), "1");
  EXPECT_EQ(run.Records("latest").size(), 3u);
  EXPECT_EQ(Wide(run.Value("dbpath")), suite.BramletDb());
  EXPECT_TRUE(Exists(suite.BramletDb()));
}

// --- Import from the settings file ---------------------------------------------

TEST(BootStoreImport, KeepsOnlyUsableDaysAndBoots) {
  StoreSuite suite;
  SettingsFile s;
  int64_t valid = kBase;  // 1394006400
  int64_t other = kBase + 2 * kDay;
  // Boots of an unusable day and the items they list must not appear.
  s.Day("0", {SettingsFile::At(kBase - 5 * kDay, 1000, "zero.exe")});
  s.Day("abc", {SettingsFile::At(kBase - 4 * kDay, 1000, "abc.exe")});
  s.Day("-86400", {SettingsFile::At(kBase - 3 * kDay, 1000, "negative.exe")});
  s.Day(std::to_string(valid), {SettingsFile::At(valid + 3600, 50000, "a.exe,shared.exe"),
                                SettingsFile::Boot{BootKey(valid + 7200), "", "nobtime.exe"},
                                SettingsFile::Boot{BootKey(valid + 9000), "0", "zerobtime.exe"}});
  s.Day(std::to_string(other), {SettingsFile::At(other + 3600, 51000, "shared.exe,b.exe")});
  s.Item("a.exe", "Item A");
  s.Item("shared.exe", "Shared item");
  suite.Write(s);

  ProbeRun run = suite.Run({"open", "sql\tselect dkey, bootkey, btime from BootRecord order by rowid",
                            "sql\tselect dp, description from NewItems order by dp"});
  ASSERT_EQ(run.Value("opened"), "1");
  std::vector<Fields> rows;
  for (const Fields& f : run.lines) {
    if (f[0] == "row") rows.push_back(f);
  }
  ASSERT_EQ(rows.size(), 5u);
  // The boots, keyed by the local midnight of their day, btime still scrambled.
  EXPECT_EQ(rows[0][1],
            std::to_string(Midnight(valid)) + "|" + BootKey(valid + 3600) + "|" + std::to_string(Scrambled(50000)));
  EXPECT_EQ(rows[1][1],
            std::to_string(Midnight(other)) + "|" + BootKey(other + 3600) + "|" + std::to_string(Scrambled(51000)));
  // The items of imported boots, each once, with their descriptions.
  EXPECT_EQ(rows[2][1], "a.exe|Item A");
  EXPECT_EQ(rows[3][1], "b.exe|");
  EXPECT_EQ(rows[4][1], "shared.exe|Shared item");
}

TEST(BootStoreImport, RunsOnlyWhileTheBootTableIsEmpty) {
  StoreSuite suite;
  // No day list: both tables stay empty and the next opening imports again.
  SettingsFile none;
  none.Item("a.exe", "x");
  suite.Write(none);
  ProbeRun first = suite.Run({"open", "has", "sql\tselect count(*) from NewItems"});
  EXPECT_EQ(first.Value("opened"), "1");
  EXPECT_EQ(first.Value("has"), "0");
  EXPECT_EQ(first.Value("row"), "0");

  suite.Write(Boots({2}));
  ProbeRun second = suite.Run({"open", "latest"});
  EXPECT_EQ(second.Records("latest").size(), 2u);

  // With rows in the table, boots added to the file later stay out.
  suite.Write(Boots({2, 3}));
  ProbeRun third = suite.Run({"open", "latest", "sql\tselect count(*) from BootRecord"});
  EXPECT_EQ(third.Records("latest").size(), 2u);
  EXPECT_EQ(third.Value("row"), "2");
}

TEST(BootStoreImport, BootTimesReadBackUnscrambledAndCapped) {
  StoreSuite suite;
  struct Case {
    uint32_t ms;
    const char* shown;  // NULL: never returned
  } cases[] = {{60000, "60000"}, {299999, "299999"}, {300000, "299000"}, {4000000, "299000"}};
  SettingsFile s;
  std::vector<SettingsFile::Boot> boots;
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    boots.push_back(SettingsFile::At(kBase + 3600 * int64_t(i + 1), cases[i].ms));
  // Stored as the key itself: unscrambles to 0.
  boots.push_back(SettingsFile::Boot{BootKey(kBase + 3600 * 10), std::to_string(Scrambled(0)), ""});
  s.Day(std::to_string(kBase), boots);
  suite.Write(s);
  ProbeRun run = suite.Run({"open", "latest", "sql\tselect count(*) from BootRecord"});
  std::vector<Fields> latest = run.Records("latest");
  ASSERT_EQ(latest.size(), 4u);
  for (size_t i = 0; i < latest.size(); ++i) EXPECT_EQ(latest[i][2], cases[i].shown) << cases[i].ms;
  EXPECT_EQ(run.Value("row"), "5");  // stored, never returned
}

TEST(BootStoreImport, LongNewItemListsAreCutAtACharacterBoundary) {
  StoreSuite suite;
  std::wstring name;
  for (int i = 0; i < 700; ++i) name += L"\u4e2d";  // 2100 bytes of UTF-8
  SettingsFile s;
  s.Day(std::to_string(kBase), {SettingsFile::At(kBase + 3600, 30000, Utf8(name))});
  suite.Write(s);
  ProbeRun run = suite.Run(
      {"open", "sql\tselect length(cast(newborn as blob)) from BootRecord", "bykey\t" + std::to_string(DayKey(0))});
  EXPECT_EQ(run.Value("row"), "2046");
  EXPECT_EQ(run.Line("bykey").at(2), Utf8(name.substr(0, 682)));
}

TEST(BootStoreImport, ChineseItemNamesAndDescriptionsRoundTrip) {
  StoreSuite suite;
  SettingsFile s;
  s.Day(std::to_string(kBase), {SettingsFile::At(kBase + 3600, 30000, u8"微信.exe,QQ音乐.EXE")});
  s.Item(u8"微信.exe", u8"聊天工具");
  s.Item(u8"QQ音乐.EXE", u8"音乐播放器");
  suite.Write(s);
  ProbeRun run = suite.Run({"open", "bykey\t" + std::to_string(DayKey(0)), std::string("newitem\t") + u8"微信.exe",
                            std::string("newitem\t") + u8"QQ音乐.EXE"});
  EXPECT_EQ(run.Line("bykey").at(2), u8"微信.exe|qq音乐.exe");
  EXPECT_EQ(run.Value("newitem", 0), u8"聊天工具");
  EXPECT_EQ(run.Value("newitem", 1), u8"音乐播放器");
}

// --- Queries ------------------------------------------------------------------

TEST(BootStoreQuery, LatestTakesTheLast40BootsOfTheLatestSevenDays) {
  StoreSuite suite;
  suite.Write(Boots({6, 6, 6, 6, 6, 5, 5, 5, 5}));  // 50 boots on 9 days
  ProbeRun run = suite.Run({"open", "latest", "latestupto"});
  std::vector<Fields> latest = run.Records("latest");
  // The 40 greatest keys reach back into day 1 (2 boots); of their 8 days the
  // 7 latest stay: days 2 to 8.
  ASSERT_EQ(latest.size(), 38u);
  std::vector<int32_t> days = DaysOf(latest);
  EXPECT_EQ(days.front(), DayKey(2));
  EXPECT_EQ(days.back(), DayKey(8));
  std::vector<std::string> keys = KeysOf(latest);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(run.Records("latestupto").at(0)[3], keys.back());
}

TEST(BootStoreQuery, PagedQueriesRetryWith30RowsAfter40) {
  StoreSuite suite;
  suite.Write(Boots({5, 5, 5, 5, 5, 5, 5, 5, 5, 5}));  // 50 boots on 10 days
  ProbeRun run = suite.Run({"open", "clearjournal", "daysbefore\t" + std::to_string(DayKey(20)), "journal"});
  // The 30 rows of the greatest days (9 down to 4), all within seven days.
  std::vector<Fields> records = run.Records("daysbefore");
  ASSERT_EQ(records.size(), 30u);
  EXPECT_EQ(DaysOf(records).front(), DayKey(4));
  EXPECT_EQ(DaysOf(records).back(), DayKey(9));
  // Both runs in one read transaction: the file is locked once.
  std::vector<std::string> journal = run.Journal();
  ASSERT_EQ(journal.size(), 4u);
  std::string k = std::to_string(DayKey(20));
  const std::string table = "BootRecord indexed by BootRecordByDayDesc";
  EXPECT_EQ(journal[0], "exec begin");
  EXPECT_EQ(journal[1],
            "exec select * from " + table + " where dkey<=" + k + " and rmflag=0 order by dkey  desc limit 40");
  EXPECT_EQ(journal[2],
            "exec select * from " + table + " where dkey<=" + k + " and rmflag=0 order by dkey desc limit 30");
  EXPECT_EQ(journal[3], "exec commit");
}

// A Reading runs every question asked while it lives, nested ones and the
// latest days' own transaction included, in one read transaction, and they
// answer what they answer outside one; a removal inside is refused and
// leaves the boot live.
TEST(BootStoreQuery, QuestionsInAReadingShareOneTransaction) {
  StoreSuite suite;
  suite.Write(Boots({5, 5, 5, 5, 5, 5, 5, 5, 5, 5}));
  const std::string before = std::to_string(DayKey(3)), after = std::to_string(DayKey(8));
  const std::string key = BootKey(kBase + 9 * kDay + 3600);
  const std::vector<std::string> questions = {"daykeys", "around\t" + before + "\t" + after, "latest",
                                              "daysbefore\t" + std::to_string(DayKey(20))};
  std::vector<std::string> inside = {"open", "clearjournal", "reading", questions[0], questions[1], "reading"};
  inside.insert(inside.end(), questions.begin() + 2, questions.end());
  inside.insert(inside.end(), {"endreading", "remove\t" + key, "endreading", "journal", "close", "open", "latest"});
  std::vector<std::string> outside = {"open"};
  outside.insert(outside.end(), questions.begin(), questions.end());
  ProbeRun plain = suite.Run(outside, kBase + 10 * kDay);
  ProbeRun run = suite.Run(inside, kBase + 10 * kDay);

  std::vector<std::string> journal = run.Journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.front(), "exec begin");
  EXPECT_EQ(journal.back(), "exec commit");
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "exec begin"), 1);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "exec commit"), 1);
  for (const char* name : {"daykeys", "around"}) EXPECT_EQ(run.Line(name), plain.Line(name)) << name;
  for (const char* name : {"latest", "daysbefore"}) {
    EXPECT_FALSE(plain.Records(name).empty()) << name;
    EXPECT_EQ(run.Records(name), plain.Records(name)) << name;
  }
  EXPECT_EQ(run.Value("removed"), "0");
  // The latest boot is still there for the next opening.
  std::vector<Fields> latest = run.Records("latest", 1);
  ASSERT_FALSE(latest.empty());
  EXPECT_EQ(latest, plain.Records("latest"));
}

TEST(BootStoreQuery, ARetryThatFailsMidwayUsesTheRowsItDelivered) {
  StoreSuite suite;
  suite.Write(Boots({5, 5, 5, 5, 5, 5, 5, 5, 5, 5}));
  std::string k = std::to_string(DayKey(20));
  ProbeRun run = suite.Run({"open", "failafter\tlimit 30\t12", "daysbefore\t" + k, "failafter\tlimit 30\t0",
                            "daysbefore\t" + k, "failafter\tlimit 40\t3", "daysbefore\t" + k});
  // 12 rows from the greatest days: 9 and 8 whole, 2 of day 7.
  std::vector<Fields> partial = run.Records("daysbefore", 0);
  ASSERT_EQ(partial.size(), 12u);
  EXPECT_EQ(DaysOf(partial).front(), DayKey(7));
  // A retry failing before any row, or a failing first run, gives nothing.
  EXPECT_EQ(run.Value("daysbefore", 1), "0");
  EXPECT_EQ(run.Value("daysbefore", 2), "0");
}

TEST(BootStoreQuery, DayWindowsFromAndAfterADay) {
  StoreSuite suite;
  suite.Write(Boots({2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}));  // days 0 to 10
  int64_t now = kBase + 10 * kDay + 1800;                 // day 10, before its boots
  ProbeRun run = suite.Run({"open", "daysfrom\t" + std::to_string(DayKey(1)), "after\t" + std::to_string(DayKey(6)),
                            "daysfrom\t" + std::to_string(DayKey(20))},
                           now);
  // From day 1: ten days qualify, the earliest seven come back.
  std::vector<int32_t> from = DaysOf(run.Records("daysfrom"));
  ASSERT_EQ(from.size(), 14u);
  EXPECT_EQ(from.front(), DayKey(1));
  EXPECT_EQ(from.back(), DayKey(7));
  // After day 6 up to today (day 10 included).
  std::vector<int32_t> after = DaysOf(run.Records("after"));
  ASSERT_EQ(after.size(), 8u);
  EXPECT_EQ(after.front(), DayKey(7));
  EXPECT_EQ(after.back(), DayKey(10));
  EXPECT_EQ(run.Value("daysfrom", 1), "0");
}

TEST(BootStoreQuery, APageInTheFutureIsAPageOfToday) {
  StoreSuite suite;
  suite.Write(Boots({3, 3, 3, 3}));
  int64_t now = kBase + 2 * kDay + 60;  // day 2: day 3 lies ahead
  ProbeRun run = suite.Run({"open", "page\t" + std::to_string(DayKey(40)), "page\t" + std::to_string(DayKey(2)),
                            "page\t" + std::to_string(DayKey(0)), "has"},
                           now);
  std::vector<Fields> future = run.Records("page", 0);
  ASSERT_EQ(future.size(), 9u);
  EXPECT_EQ(KeysOf(future), KeysOf(run.Records("page", 1)));
  EXPECT_EQ(DaysOf(future).back(), DayKey(2));
  EXPECT_EQ(run.Records("page", 2).size(), 3u);
  EXPECT_EQ(run.Value("has"), "1");
  // Every boot still ahead of today: nothing is recorded yet.
  ProbeRun early = suite.Run({"open", "has", "latest", "daykeys"}, kBase - kDay);
  EXPECT_EQ(early.Value("has"), "0");
  EXPECT_EQ(early.Value("latest"), "0");
  EXPECT_EQ(early.Value("daykeys"), "0");
}

TEST(BootStoreQuery, DayKeysListEachDayOnceWithTheFirstAndLastDates) {
  StoreSuite suite;
  suite.Write(Boots({2, 0, 1, 3}));
  ProbeRun run = suite.Run({"open", "daykeys"});
  Fields f = run.Line("daykeys");
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(f[1], "1");
  auto date = [](int i) {
    __time64_t t = kBase + int64_t(i) * kDay;
    struct tm local = {};
    _localtime64_s(&local, &t);
    char text[32];
    wsprintfA(text, "%d/%02d/%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return std::string(text);
  };
  EXPECT_EQ(f[2], date(0));
  EXPECT_EQ(f[3], date(3));
  EXPECT_EQ(f[4], std::to_string(DayKey(0)) + "," + std::to_string(DayKey(2)) + "," + std::to_string(DayKey(3)));
}

// Rows come back in the order they were stored, not by boot key: the day list
// and the latest record follow the keys, compared without regard to case,
// with ties in stored order.
TEST(BootStoreQuery, DayKeysAndTheLatestFollowTheBootKeysNotTheRowOrder) {
  struct Row {
    int day;
    const char* key;
  };
  struct Case {
    const char* name;
    std::vector<Row> rows;  // in stored order
    std::vector<int> days;  // the day list expected
    int firstDay, lastDay;
    const char* latestKey;
  } cases[] = {
      {"stored backwards", {{2, "k5"}, {2, "k4"}, {1, "k3"}, {0, "k2"}, {0, "k1"}}, {0, 1, 2}, 0, 2, "k5"},
      {"days across the key order", {{2, "a"}, {0, "d"}, {1, "c"}, {0, "b"}}, {2, 0, 1}, 2, 0, "d"},
      {"a day's earliest key stored last", {{1, "m"}, {0, "n"}, {0, "b"}}, {0, 1}, 0, 0, "n"},
      {"ties go to the earlier row first, the later row last",
       {{1, "ab"}, {0, "AB"}, {2, "zz"}, {3, "ZZ"}},
       {1, 0, 2, 3},
       1,
       3,
       "ZZ"},
  };
  auto date = [](int i) {
    __time64_t t = kBase + int64_t(i) * kDay;
    struct tm local = {};
    _localtime64_s(&local, &t);
    char text[32];
    wsprintfA(text, "%d/%02d/%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return std::string(text);
  };
  for (const Case& c : cases) {
    StoreSuite suite;
    std::vector<std::string> script = {"open"};
    for (const Row& r : c.rows) {
      script.push_back("sql\tinsert into BootRecord values(" + std::to_string(DayKey(r.day)) + ", '" + r.key +
                       "', '', " + std::to_string(Scrambled(30000)) + ", 0, 0, 0, 0)");
    }
    script.insert(script.end(), {"open", "daykeys", "latestupto"});
    ProbeRun run = suite.Run(script);
    Fields f = run.Line("daykeys");
    ASSERT_EQ(f.size(), 5u) << c.name;
    EXPECT_EQ(f[1], "1") << c.name;
    EXPECT_EQ(f[2], date(c.firstDay)) << c.name;
    EXPECT_EQ(f[3], date(c.lastDay)) << c.name;
    std::string days;
    for (int d : c.days) days += (days.empty() ? "" : ",") + std::to_string(DayKey(d));
    EXPECT_EQ(f[4], days) << c.name;
    std::vector<Fields> latest = run.Records("latestupto");
    ASSERT_EQ(latest.size(), 1u) << c.name;
    EXPECT_EQ(latest[0][3], c.latestKey) << c.name;
  }
}

TEST(BootStoreQuery, NewItemsOfADayKeepEmptyListsInInsertionOrder) {
  struct Case {
    const char* name;
    std::string first, second;  // lists of the day's two boots, in key order
    std::string expected;
  } cases[] = {
      {"empty list last", "a.exe,B.EXE", "", "a.exe|b.exe"},
      {"empty list first", "", "a.exe,B.EXE", "|a.exe|b.exe"},
  };
  for (const Case& c : cases) {
    StoreSuite suite;
    SettingsFile s;
    s.Day(std::to_string(kBase),
          {SettingsFile::At(kBase + 3600, 30000, c.first), SettingsFile::At(kBase + 7200, 31000, c.second)});
    suite.Write(s);
    std::string day = std::to_string(DayKey(0));
    ProbeRun run = suite.Run({"open", "bykey\t" + day, "bykey\t" + std::to_string(DayKey(5))});
    EXPECT_EQ(run.Line("bykey", 0).at(2), c.expected) << c.name;
    EXPECT_EQ(run.Line("bykey", 1).at(1), "0") << c.name;  // emptied, even without records
  }
}

TEST(BootStoreQuery, NewItemsGroupedByBootTime) {
  StoreSuite suite;
  SettingsFile s;
  s.Day(std::to_string(kBase),
        {SettingsFile::At(kBase + 3600, 30000, "A.exe,b.exe"), SettingsFile::At(kBase + 7200, 30000, "c.exe"),
         SettingsFile::At(kBase + 9000, 45000, "D.exe")});
  suite.Write(s);
  ProbeRun run = suite.Run({"open", "byboot\t" + std::to_string(DayKey(0))});
  Fields f = run.Line("byboot");
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[1], "2");
  EXPECT_EQ(f[2], "30000=a.exe|b.exe|c.exe");
  EXPECT_EQ(f[3], "45000=d.exe");
}

TEST(BootStoreQuery, NewItemLookUps) {
  StoreSuite suite;
  std::string longKey(225, 'k');
  SettingsFile s;
  s.Day(std::to_string(kBase), {SettingsFile::At(kBase + 3600, 30000, "known.exe," + longKey)});
  s.Item("known.exe", "Known item");
  s.Item(longKey, "Long key");
  suite.Write(s);
  ProbeRun run = suite.Run({"open", "newitem\tknown.exe", "newitem\tKNOWN.EXE", "newitem\tabsent.exe",
                            "newitem\t" + longKey, "newitem\t" + longKey + "'x", "newitem\t" + std::string(300, 'z')});
  EXPECT_EQ(run.Value("newitem", 0), "Known item");
  EXPECT_EQ(run.Value("newitem", 1), "<kept>");  // keys compare exactly
  EXPECT_EQ(run.Value("newitem", 2), "<kept>");
  EXPECT_EQ(run.Value("newitem", 3), "Long key");
  // The same key followed by a quote is another key.
  EXPECT_EQ(run.Value("newitem", 4), "<kept>");
  EXPECT_EQ(run.Value("newitem", 5), "<kept>");
}

TEST(BootStoreQuery, RemovalMarksRowsAndRunsOnlyForKnownKeys) {
  StoreSuite suite;
  suite.Write(Boots({2, 2}));
  std::string gone = BootKey(kBase + 3600);
  ProbeRun run = suite.Run({"open", "clearjournal", "remove\t20990101000000", "remove\t" + std::string(70, '1'),
                            "journal", "clearjournal", "remove\t" + gone, "journal", "latest",
                            "sql\tselect rmflag from BootRecord where bootkey='" + gone + "'"});
  // Only the known key's removal is stored, and says so.
  EXPECT_EQ(run.Value("removed", 0), "0");
  EXPECT_EQ(run.Value("removed", 1), "0");
  EXPECT_EQ(run.Value("removed", 2), "1");
  std::vector<std::string> journal = run.Journal();
  // The unknown key is looked up, nothing is updated; the oversized one is not
  // even looked up.
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[0], "exec select * from BootRecord where bootkey='20990101000000'");
  EXPECT_EQ(journal[1], "exec select * from BootRecord where bootkey='" + gone + "'");
  EXPECT_EQ(journal[2], "exec update BootRecord set rmflag=1 where bootkey='" + gone + "'");
  std::vector<std::string> keys = KeysOf(run.Records("latest"));
  EXPECT_EQ(keys.size(), 3u);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), gone), 0);
  EXPECT_EQ(run.Value("row"), "1");
}

TEST(BootStoreQuery, QuotesInKeysAreStoredFoundAndRemoved) {
  StoreSuite suite;
  SettingsFile s;
  s.Day(std::to_string(kBase), {SettingsFile::Boot{"boot'one", std::to_string(Scrambled(30000)), "it's.exe"},
                                SettingsFile::Boot{"boot''two", std::to_string(Scrambled(31000)), "o'k.exe"}});
  s.Item("it's.exe", "quoted 'item'");
  suite.Write(s);
  ProbeRun run = suite.Run(
      {"open", "latest", "newitem\tit's.exe", "bykey\t" + std::to_string(DayKey(0)), "remove\tboot'one", "latest"});
  EXPECT_EQ(KeysOf(run.Records("latest", 0)), (std::vector<std::string>{"boot''two", "boot'one"}));
  EXPECT_EQ(run.Value("newitem"), "quoted 'item'");
  // Boots go in in key order: "boot''two" sorts first.
  EXPECT_EQ(run.Line("bykey").at(2), "o'k.exe|it's.exe");
  EXPECT_EQ(KeysOf(run.Records("latest", 1)), (std::vector<std::string>{"boot''two"}));
}

// --- Indexes ------------------------------------------------------------------------

namespace {

// Days 0 to 11 from the settings file, then rows added straight to the table
// so that its order is not the keys' order: day 12 holds 45 boots in falling
// key order (more than a page), some removed, and early days get late rows.
std::vector<std::string> TiedRows() {
  std::vector<std::string> script;
  auto insert = [&](int day, int64_t t, int removed) {
    script.push_back("sql	insert into BootRecord values(" + std::to_string(DayKey(day)) + ", '" + BootKey(t) +
                     "', 'n" + std::to_string(t % 97) + ".exe', " +
                     std::to_string(Scrambled(30000 + uint32_t(t % 5000))) + ", " + std::to_string(removed) +
                     ", 0, 0, 0)");
  };
  for (int b = 44; b >= 0; --b) insert(12, kBase + 12 * kDay + 600 * (b + 1), b % 9 == 4 ? 1 : 0);
  for (int day : {3, 0, 7, 3, 12, 1}) insert(day, kBase + day * kDay + 7200 + 13 * day, 0);
  return script;
}

// Every query of the store, over the tied rows, `indexes` on or off.
std::vector<std::string> EveryQuery() {
  std::vector<std::string> script = {"latestupto", "latest", "daykeys"};
  for (int day : {-1, 0, 2, 5, 11, 12, 13, 40}) {
    std::string k = std::to_string(DayKey(day));
    for (const char* q : {"daysbefore\t", "daysfrom\t", "after\t", "page\t", "bykey\t", "byboot\t"})
      script.push_back(q + k);
  }
  return script;
}

// `reads` from an open store, `change`, and `reads` again from the same
// store and from a new one.
std::vector<std::string> ReadsAroundAChange(const std::vector<std::string>& reads,
                                            const std::vector<std::string>& change) {
  std::vector<std::string> script = reads;
  script.insert(script.end(), change.begin(), change.end());
  script.insert(script.end(), reads.begin(), reads.end());
  script.push_back("open");
  script.insert(script.end(), reads.begin(), reads.end());
  return script;
}

// What a run's queries answered, without its statements.
std::vector<Fields> StoreAnswers(const ProbeRun& run) {
  std::vector<Fields> out;
  for (const Fields& f : run.lines)
    if (f[0] != "sql" && f[0] != "bind" && f[0] != "opened" && f[0] != "row" && f[0] != "sqlresult") out.push_back(f);
  return out;
}

}  // namespace

// The day queries walk the index in their own order or, where the table's
// order is the answer, no index: each answers exactly what it answers
// without any, over rows whose table order is not their keys' and a day
// longer than a page.
TEST(BootStoreIndexes, AnswersAreTheSameWithAndWithoutThem) {
  StoreSuite suite;
  suite.Write(Boots({3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 1}));
  int64_t now = kBase + 20 * kDay;
  std::vector<std::string> fill = {"indexes\t0", "open"};
  for (const std::string& line : TiedRows()) fill.push_back(line);
  ASSERT_EQ(suite.Run(fill, now).Value("opened"), "1");

  std::vector<std::string> plain = {"indexes\t0", "open", "clearjournal"};
  for (const std::string& line : EveryQuery()) plain.push_back(line);
  plain.push_back("journal");
  ProbeRun without = suite.Run(plain, now);
  std::vector<std::string> indexed = {"open", "clearjournal"};
  for (const std::string& line : EveryQuery()) indexed.push_back(line);
  indexed.push_back("journal");
  ProbeRun with = suite.Run(indexed, now);

  std::vector<Fields> a = StoreAnswers(without), b = StoreAnswers(with);
  ASSERT_GT(a.size(), 200u);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << "answer line " << i;
  // The runs differ in what they asked: the plain run names no index.
  int named = 0;
  for (const std::string& sql : without.Journal()) EXPECT_EQ(sql.find("indexed by"), std::string::npos) << sql;
  for (const std::string& sql : with.Journal()) named += sql.find(" indexed by") != std::string::npos ? 1 : 0;
  EXPECT_GT(named, 20);
}

// A store that could not make the indexes (the file was busy as it opened)
// over a file that already holds them answers as over a file without them:
// its statements leave the engine no index to choose.
TEST(BootStoreIndexes, AStoreThatCouldNotMakeThemAnswersAsOverAFileWithoutThem) {
  StoreSuite suite;
  suite.Write(Boots({3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 1}));
  int64_t now = kBase + 20 * kDay;
  std::vector<std::string> fill = {"open"};
  for (const std::string& line : TiedRows()) fill.push_back(line);
  ASSERT_EQ(suite.Run(fill, now).Value("opened"), "1");

  std::vector<std::string> script = {"indexes\t0", "open"};
  for (const std::string& line : EveryQuery()) script.push_back(line);
  ProbeRun over = suite.Run(script, now);
  script.insert(script.begin(), {"sql\tdrop index BootRecordByDay", "sql\tdrop index BootRecordByDayDesc",
                                 "sql\tselect count(*) from sqlite_master where name like 'BootRecordByDay%'"});
  ProbeRun without = suite.Run(script, now);
  ASSERT_EQ(without.Value("row"), "0");

  std::vector<Fields> a = StoreAnswers(without), b = StoreAnswers(over);
  ASSERT_GT(a.size(), 200u);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], b[i]) << "answer line " << i;
}

// The new items of several days, read in one statement, are those of the
// days read one by one; a day window has a record exactly when the one-row
// question says so, the later window's alone or both at once. Over
// rows out of key order, removed ones and days after today, with the
// indexes and without.
TEST(BootStoreQuery, SeveralDaysAndOneRowAnswerAsTheDayQueries) {
  StoreSuite suite;
  suite.Write(Boots({3, 1, 4, 1, 5, 9, 2}));
  const int64_t now = kBase + 5 * kDay + 12 * 3600;
  std::vector<std::string> fill = {"indexes\t0", "open"};
  for (const std::string& line : TiedRows()) fill.push_back(line);
  ASSERT_EQ(suite.Run(fill, now).Value("opened"), "1");

  const std::vector<std::vector<int>> daySets = {
      {0, 1, 2, 3, 4, 5, 6}, {12}, {3, 7, 12}, {-1, 40}, {5}, {6, 0, 3}, {3, 3}};
  const std::vector<int> windows = {-1, 0, 2, 3, 5, 6, 11, 12, 13};
  for (const char* indexes : {"indexes\t0", "indexes\t1"}) {
    std::vector<std::string> script = {indexes, "open"};
    for (const auto& set : daySets) {
      std::string list;
      for (int d : set) {
        script.push_back("byboot\t" + std::to_string(DayKey(d)));
        list += (list.empty() ? "" : ",") + std::to_string(DayKey(d));
      }
      script.push_back("bybootdays\t" + list);
    }
    for (int d : windows) {
      const std::string k = std::to_string(DayKey(d));
      for (const char* q : {"daysbefore\t", "daysfrom\t", "hasfrom\t"}) script.push_back(q + k);
    }
    // Both questions at once, each window against every later one.
    for (size_t w = 0; w < windows.size(); ++w)
      for (size_t v = 0; v < windows.size(); ++v)
        script.push_back("around\t" + std::to_string(DayKey(windows[w])) + "\t" + std::to_string(DayKey(windows[v])));
    ProbeRun run = suite.Run(script, now);

    int oneDay = 0, found = 0;
    for (size_t s = 0; s < daySets.size(); ++s) {
      // Each day once: a day named twice is one day's rows.
      std::set<int> seen;
      std::map<std::string, std::vector<std::string>> merged;
      for (int d : daySets[s]) {
        Fields f = run.Line("byboot", oneDay++);
        if (!seen.insert(d).second) continue;
        for (size_t i = 2; i < f.size(); ++i) {
          size_t eq = f[i].find('=');
          std::vector<std::string> names = Split(f[i].substr(eq + 1), '|');
          std::vector<std::string>& group = merged[f[i].substr(0, eq)];
          group.insert(group.end(), names.begin(), names.end());
        }
      }
      Fields expected = {"bybootdays", std::to_string(merged.size())};
      for (auto& g : merged) {
        std::sort(g.second.begin(), g.second.end());
        std::string joined;
        for (const std::string& n : g.second) joined += (joined.empty() ? "" : "|") + n;
        expected.push_back(g.first + "=" + joined);
      }
      found += merged.empty() ? 0 : 1;
      EXPECT_EQ(run.Line("bybootdays", static_cast<int>(s)), expected) << indexes << ", day set " << s;
    }
    EXPECT_GE(found, 4) << "too few day sets with new items";
    int before = 0, after = 0;
    for (size_t w = 0; w < windows.size(); ++w) {
      const int n = static_cast<int>(w);
      const bool hasBefore = run.Value("daysbefore", n) != "0", hasAfter = run.Value("daysfrom", n) != "0";
      before += hasBefore;
      after += hasAfter;
      EXPECT_EQ(run.Value("hasfrom", n), hasAfter ? "1" : "0") << indexes << ", day " << windows[w];
    }
    for (size_t w = 0; w < windows.size(); ++w)
      for (size_t v = 0; v < windows.size(); ++v) {
        const std::string hasBefore = run.Value("daysbefore", static_cast<int>(w)) != "0" ? "1" : "0";
        const std::string hasAfter = run.Value("daysfrom", static_cast<int>(v)) != "0" ? "1" : "0";
        EXPECT_EQ(run.Line("around", static_cast<int>(w * windows.size() + v)),
                  (Fields{"around", "1", hasBefore, hasAfter}))
            << indexes << ", days " << windows[w] << " and " << windows[v];
      }
    // Both answers occur for each question.
    EXPECT_GT(before, 0);
    EXPECT_LT(before, static_cast<int>(windows.size()));
    EXPECT_GT(after, 0);
    EXPECT_LT(after, static_cast<int>(windows.size()));
  }
}

// What each statement the store runs does in the SQL engine: a day window
// walks its index, the table-order answers walk the day index over rows in
// day order and otherwise scan the table, and the look-ups
// by day, boot key and item key use an index. An older file without the
// indexes gets them when it is opened.
TEST(BootStoreIndexes, EachStatementsPlan) {
  StoreSuite suite;
  suite.Write(Boots({2, 2, 2, 2}));
  int64_t now = kBase + 5 * kDay;
  std::vector<std::string> old = {"indexes\t0", "open", "close"};
  for (const char* index : {"BootRecordByDay", "BootRecordByDayDesc", "BootRecordByKey", "NewItemsByKey"})
    old.push_back(std::string("sql\tdrop index if exists ") + index);
  old.push_back("sql\tselect count(*) from sqlite_master where type='index'");
  ASSERT_EQ(suite.Run(old, now).Value("row"), "0");

  std::string k = std::to_string(DayKey(2)), k1 = std::to_string(DayKey(1));
  ProbeRun run = suite.Run(
      {"open", "sql\tselect name from sqlite_master where type='index' order by name", "clearjournal", "latestupto",
       "latest", "daykeys", "daysbefore\t" + k, "daysfrom\t" + k, "after\t" + std::to_string(DayKey(0)), "page\t" + k,
       "bykey\t" + k, "bybootdays\t" + k + "," + k1, "hasfrom\t" + k1, "around\t" + k + "\t" + k1,
       "newitem\tabsent.exe", "remove\t" + BootKey(kBase + 3600),
       // Rows out of day order: the table-order answers go by the table.
       "sql\tinsert into BootRecord values(" + std::to_string(DayKey(0)) + ", '" + BootKey(kBase + 60) + "', '', " +
           std::to_string(Scrambled(30000)) + ", 0, 0, 0, 0)",
       "after\t" + std::to_string(DayKey(0)), "page\t" + k, "journal"},
      now);
  std::vector<std::string> names;
  for (const Fields& f : run.lines)
    if (f[0] == "row") names.push_back(f[1]);
  EXPECT_EQ(names,
            (std::vector<std::string>{"BootRecordByDay", "BootRecordByDayDesc", "BootRecordByKey", "NewItemsByKey"}));

  struct Expect {
    std::string statementHas;
    const char* planHas;
    const char* planLacks;
  } expects[] = {
      {"not indexed where dkey<=", "SCAN BootRecord", nullptr},
      {"indexed by BootRecordByDayDesc where dkey<=", "USING INDEX BootRecordByDayDesc", nullptr},
      {"not indexed where rmflag=0 and dkey <=", "SCAN BootRecord", nullptr},
      {"indexed by BootRecordByDay where dkey>=", "USING INDEX BootRecordByDay ", nullptr},
      // Rows in day order: a limit's first rows straight from the index, in
      // its order, with no sorting of every row that qualifies.
      {"typeof(dkey)", "SCAN BootRecord", "TEMP B-TREE"},
      {"and rmflag=0 order by dkey, rowid limit", "USING INDEX BootRecordByDay ", "TEMP B-TREE"},
      {"and rmflag=0 order by dkey desc, rowid desc limit", "USING INDEX BootRecordByDay ", "TEMP B-TREE"},
      {"rowid in (select rowid from BootRecord indexed by BootRecordByDay where dkey >", "USING INDEX BootRecordByDay ",
       nullptr},
      {"not indexed where dkey <= ", "SCAN BootRecord", nullptr},
      {"where dkey='", "USING INDEX BootRecordByDay", nullptr},
      {"where dkey in ('", "USING INDEX BootRecordByDay", nullptr},
      {"indexed by BootRecordByDay where dkey>=" + k1, "USING INDEX BootRecordByDay ", nullptr},
      {"exists(select 1 from BootRecord indexed by BootRecordByDay where dkey>=" + k1, "USING INDEX BootRecordByDay ",
       nullptr},
      {"from NewItems where", "USING INDEX NewItemsByKey", nullptr},
      {"where bootkey='", "USING INDEX BootRecordByKey", nullptr},
  };
  std::vector<std::string> selects;
  for (const std::string& sql : run.Journal())
    if (sql.rfind("exec select", 0) == 0 || sql.rfind("table select", 0) == 0)
      selects.push_back(sql.substr(sql.find(' ') + 1));
  ASSERT_GE(selects.size(), 12u);
  for (const Expect& e : expects) {
    auto it = std::find_if(selects.begin(), selects.end(),
                           [&](const std::string& s) { return s.find(e.statementHas) != std::string::npos; });
    ASSERT_NE(it, selects.end()) << e.statementHas;
    ProbeRun plan = suite.Run({"sql\texplain query plan " + *it}, now);
    std::string details;
    for (const Fields& f : plan.lines)
      if (f[0] == "row") details += f[1] + "\n";
    EXPECT_NE((details + " ").find(e.planHas), std::string::npos) << *it << "\n" << details;
    if (e.planLacks) {
      EXPECT_EQ(details.find(e.planLacks), std::string::npos) << *it << "\n" << details;
    }
  }
}

// An opening makes whichever index the file lacks; a file with all of them
// is only asked, and its queries walk them.
TEST(BootStoreIndexes, AnOpeningMakesOnlyWhatTheFileLacks) {
  const std::vector<std::string> all = {"BootRecordByDay", "BootRecordByDayDesc", "BootRecordByKey", "NewItemsByKey"};
  struct Case {
    const char* name;
    std::vector<std::string> dropped;
  } cases[] = {
      {"all there", {}},
      {"one missing", {"BootRecordByKey"}},
      {"a day index missing", {"BootRecordByDayDesc"}},
      {"none there", all},
  };
  int64_t now = kBase + 5 * kDay;
  for (const Case& c : cases) {
    StoreSuite suite;
    suite.Write(Boots({2, 2, 2, 2}));
    std::vector<std::string> prepare = {"open", "close"};
    for (const std::string& index : c.dropped) prepare.push_back("sql\tdrop index if exists " + index);
    suite.Run(prepare, now);
    ProbeRun run =
        suite.Run({"clearjournal", "open", "journal", "clearjournal", "daysbefore\t" + std::to_string(DayKey(2)),
                   "journal", "sql\tselect name from sqlite_master where type='index' order by name"},
                  now);
    std::vector<std::string> journal = run.Journal();
    std::vector<std::string> made;
    bool walked = false;
    for (const std::string& sql : journal) {
      if (sql.find("create index") != std::string::npos) made.push_back(sql);
      walked = walked || sql.find("indexed by BootRecordByDayDesc") != std::string::npos;
    }
    EXPECT_EQ(made.size(), c.dropped.empty() ? 0u : all.size()) << c.name;
    EXPECT_TRUE(walked) << c.name;
    std::vector<std::string> names;
    for (const Fields& f : run.lines)
      if (f[0] == "row") names.push_back(f[1]);
    EXPECT_EQ(names, all) << c.name;
  }
}

// The whole-table reads (the latest record, the day list) are kept for the
// process while the file stays as it was: after another connection's write,
// in either journal mode, the store's own, or once today has moved on, the next read answers
// what a fresh process reads, from the same store and from a new one.
TEST(BootStoreAnswers, AReadAfterAChangeAnswersWhatAFreshProcessReads) {
  auto insert = [](int day, int64_t t) {
    return "sql\tinsert into BootRecord values(" + std::to_string(DayKey(day)) + ", '" + BootKey(t) + "', '', " +
           std::to_string(Scrambled(30000)) + ", 0, 0, 0, 0)";
  };
  const int64_t now = kBase + 5 * kDay;
  struct Case {
    const char* name;
    std::vector<std::string> before;  // run ahead of the first reads
    std::vector<std::string> change;  // between the first reads and the next
  } cases[] = {
      {"a later boot on a new day", {}, {insert(4, kBase + 4 * kDay + 3600)}},
      {"the latest boot removed",
       {},
       {"sql\tupdate BootRecord set rmflag=1 where bootkey='" + BootKey(kBase + 3 * kDay + 2 * 3600) + "'"}},
      {"the latest boot removed through the same store", {}, {"remove\t" + BootKey(kBase + 3 * kDay + 2 * 3600)}},
      {"a day's boot whose key comes before every other", {}, {insert(2, kBase - kDay)}},
      {"a later boot in write-ahead mode", {"sql\tpragma journal_mode=wal"}, {insert(4, kBase + 4 * kDay + 3600)}},
      {"a boot of tomorrow once it is today",
       {insert(6, kBase + 6 * kDay + 3600)},
       {"now\t" + std::to_string(kBase + 6 * kDay + 7200)}},
  };
  const std::vector<std::string> reads = {"daykeys", "latestupto"};
  for (const Case& c : cases) {
    StoreSuite suite;
    suite.Write(Boots({2, 2, 2, 2}));
    std::vector<std::string> script = {"open", "close"};
    script.insert(script.end(), c.before.begin(), c.before.end());
    script.push_back("open");
    for (const std::string& line : ReadsAroundAChange(reads, c.change)) script.push_back(line);
    ProbeRun run = suite.Run(script, now);
    int64_t later = now;
    for (const std::string& line : c.change)
      if (line.rfind("now\t", 0) == 0) later = _atoi64(line.c_str() + 4);
    ProbeRun fresh = suite.Run({"open", "daykeys", "latestupto"}, later);

    EXPECT_TRUE(run.Line("daykeys", 0) != fresh.Line("daykeys") ||
                run.Records("latestupto", 0) != fresh.Records("latestupto"))
        << c.name << ": the change leaves the answers as they were";
    for (int n : {1, 2}) {
      EXPECT_EQ(run.Line("daykeys", n), fresh.Line("daykeys")) << c.name << ", read " << n;
      EXPECT_EQ(run.Records("latestupto", n), fresh.Records("latestupto")) << c.name << ", read " << n;
    }
  }
}

// Another file put in the database's place, with the same size and change
// counter as the one read before: the next reads answer what it holds.
TEST(BootStoreAnswers, AnotherFileInThePlaceIsReadAgain) {
  auto insert = [](int day, int64_t t) {
    return "sql\tinsert into BootRecord values(" + std::to_string(DayKey(day)) + ", '" + BootKey(t) + "', '', " +
           std::to_string(Scrambled(30000)) + ", 0, 0, 0, 0)";
  };
  const int64_t now = kBase + 6 * kDay;
  StoreSuite suite;
  suite.Write(Boots({2, 2, 2, 2}));
  // Two files from one state, each one commit on: a later boot on day 4 in
  // one, on day 5 in the other.
  ProbeRun made = suite.Run(
      {"open", "close", "copydb\tother", insert(4, kBase + 4 * kDay + 3600), "copydb\tfirst", "movedb\tother",
       insert(5, kBase + 5 * kDay + 3600), "copydb\tother", "movedb\tfirst", "sql\tselect count(*) from BootRecord"},
      now);
  for (const char* step : {"copydb", "movedb"})
    for (int n : {0, 1}) ASSERT_EQ(made.Value(step, n), "1") << step << " " << n;
  ProbeRun run = suite.Run({"sql\tpragma page_count", "open", "daykeys", "latestupto", "close", "movedb\tother",
                            "sql\tpragma page_count", "open", "daykeys", "latestupto"},
                           now);
  ASSERT_EQ(run.Value("row", 0), run.Value("row", 1)) << "the files' sizes differ";
  ProbeRun fresh = suite.Run({"open", "daykeys", "latestupto"}, now);
  ASSERT_NE(run.Records("latestupto", 0), fresh.Records("latestupto")) << "the two files answer alike";
  EXPECT_EQ(run.Line("daykeys", 1), fresh.Line("daykeys"));
  EXPECT_EQ(run.Records("latestupto", 1), fresh.Records("latestupto"));
}

// A second read of an unchanged file runs no statement over the table.
TEST(BootStoreAnswers, AnUnchangedFileIsNotReadAgain) {
  StoreSuite suite;
  suite.Write(Boots({2, 2, 2, 2}));
  int64_t now = kBase + 5 * kDay;
  ProbeRun run =
      suite.Run({"open", "daykeys", "latestupto", "open", "clearjournal", "daykeys", "latestupto", "journal"}, now);
  EXPECT_EQ(run.Line("daykeys", 1), run.Line("daykeys", 0));
  EXPECT_EQ(run.Records("latestupto", 1), run.Records("latestupto", 0));
  ASSERT_EQ(run.Records("latestupto", 1).size(), 1u);
  for (const std::string& sql : run.Journal()) EXPECT_EQ(sql.find("select"), std::string::npos) << sql;
}

// --- Table order through the day index --------------------------------------------

namespace {

// The queries whose answers are the first rows in table order, each long
// enough to take the retry's 30 rows.
const std::vector<std::string>& TableOrderQueries() {
  static const std::vector<std::string> queries = {
      "page\t" + std::to_string(DayKey(11)), "page\t" + std::to_string(DayKey(8)),
      "after\t" + std::to_string(DayKey(0)), "after\t" + std::to_string(DayKey(3))};
  return queries;
}

// The n-th run's answers of the queries, a line a query, a record a field.
std::vector<std::string> TableOrderAnswers(const ProbeRun& run, int n) {
  std::vector<std::string> out;
  const std::vector<std::string>& queries = TableOrderQueries();
  for (size_t i = 0; i < queries.size(); ++i) {
    std::string line = queries[i] + ":";
    for (const Fields& r : run.Records(queries[i].substr(0, queries[i].find('\t')), n * 2 + int(i % 2))) {
      line += " ";
      for (size_t f = 1; f < r.size(); ++f) line += (f > 1 ? "/" : "") + r[f];
    }
    out.push_back(line);
  }
  return out;
}

std::string InsertBoot(const std::string& dkey, int64_t t) {
  return "sql\tinsert into BootRecord values(" + dkey + ", '" + BootKey(t) + "', '', " +
         std::to_string(Scrambled(30000)) + ", 0, 0, 0, 0)";
}

bool RanInDayOrder(const std::vector<std::string>& journal) {
  return std::any_of(journal.begin(), journal.end(), [](const std::string& s) {
    return s.find("order by dkey desc, rowid desc") != std::string::npos;
  });
}

}  // namespace

// A file whose rows are in day order is read through the day index; once
// another connection has put a row out of that order (or in write-ahead
// mode, where commits leave the file's header alone), the same store and a
// new one answer what the plain statements answer in a fresh process.
TEST(BootStoreDayOrder, AFileOutOfDayOrderAnswersWhatThePlainStatementsAnswer) {
  const int64_t now = kBase + 20 * kDay;
  struct Case {
    const char* name;
    std::vector<std::string> before;  // run ahead of the first reads
    std::vector<std::string> change;  // between the first reads and the next
    bool changesAnswers;
  } cases[] = {
      {"an older day's boot stored last", {}, {InsertBoot(std::to_string(DayKey(2)), kBase + 2 * kDay + 100)}, true},
      {"the same in write-ahead mode",
       {"sql\tpragma journal_mode=wal"},
       {InsertBoot(std::to_string(DayKey(2)), kBase + 2 * kDay + 100)},
       true},
      {"a day key between two days stored last",
       {},
       {InsertBoot(std::to_string(DayKey(3)) + ".5", kBase + 3 * kDay + 100)},
       true},
      {"an older day's boot stored in the middle",
       {},
       {"sql\tupdate BootRecord set dkey=" + std::to_string(DayKey(1)) + " where rowid=40"},
       true},
      {"a later day's boot stored last", {}, {InsertBoot(std::to_string(DayKey(12)), kBase + 12 * kDay + 100)}, false},
  };
  for (const Case& c : cases) {
    StoreSuite suite;
    suite.Write(Boots({5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}));
    std::vector<std::string> script = {"open", "close"};
    script.insert(script.end(), c.before.begin(), c.before.end());
    script.insert(script.end(), {"open", "clearjournal"});
    const std::vector<std::string>& reads = TableOrderQueries();
    script.insert(script.end(), reads.begin(), reads.end());
    script.push_back("journal");
    ProbeRun first = suite.Run(script, now);
    std::vector<std::string> next = {"open"};
    for (const std::string& line : ReadsAroundAChange(reads, c.change)) next.push_back(line);
    ProbeRun run = suite.Run(next, now);

    // Without the day indexes in the file, the plain statements cannot
    // walk one either.
    std::vector<std::string> plain = {"sql\tdrop index BootRecordByDay", "sql\tdrop index BootRecordByDayDesc",
                                      "indexes\t0", "open"};
    plain.insert(plain.end(), reads.begin(), reads.end());
    ProbeRun fresh = suite.Run(plain, now);

    EXPECT_EQ(RanInDayOrder(first.Journal()), c.before.empty()) << c.name;
    EXPECT_EQ(TableOrderAnswers(run, 0), TableOrderAnswers(first, 0)) << c.name;
    EXPECT_EQ(TableOrderAnswers(run, 0) != TableOrderAnswers(fresh, 0), c.changesAnswers)
        << c.name << ": whether the change moves the answers";
    for (int n : {1, 2}) EXPECT_EQ(TableOrderAnswers(run, n), TableOrderAnswers(fresh, 0)) << c.name << ", read " << n;
    for (const std::string& line : TableOrderAnswers(fresh, 0))
      EXPECT_GE(std::count(line.begin(), line.end(), ' '), 30) << c.name << "\n" << line;
  }
}

// The order is read once per state of the file, for every query of every
// store of the process, and again after a commit.
TEST(BootStoreDayOrder, AnUnchangedFileIsNotScannedAgain) {
  StoreSuite suite;
  suite.Write(Boots({5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}));
  std::vector<std::string> script = {"open", "clearjournal"};
  const std::vector<std::string>& reads = TableOrderQueries();
  script.insert(script.end(), reads.begin(), reads.end());
  script.insert(script.end(), {"open"});
  script.insert(script.end(), reads.begin(), reads.end());
  script.push_back(InsertBoot(std::to_string(DayKey(12)), kBase + 12 * kDay + 100));
  script.insert(script.end(), reads.begin(), reads.end());
  script.push_back("journal");
  ProbeRun run = suite.Run(script, kBase + 20 * kDay);
  std::vector<std::string> journal = run.Journal();
  std::vector<size_t> scans, ordered;
  for (size_t i = 0; i < journal.size(); ++i) {
    if (journal[i].find("typeof(dkey)") != std::string::npos) scans.push_back(i);
    if (journal[i].find("exec select * from BootRecord indexed by BootRecordByDay where dkey") != std::string::npos &&
        journal[i].find(", rowid") != std::string::npos)
      ordered.push_back(i);
  }
  // One scan ahead of the first query, one after the insert; every query
  // (each with its retry) goes through the index.
  ASSERT_EQ(scans.size(), 2u);
  EXPECT_EQ(ordered.size(), 3 * reads.size() * 2);
  ASSERT_FALSE(ordered.empty());
  EXPECT_LT(scans[0], ordered.front());
  EXPECT_EQ(std::count_if(ordered.begin(), ordered.end(), [&](size_t i) { return i < scans[1]; }),
            ptrdiff_t(2 * reads.size() * 2));
}

// --- Damaged, foreign and busy files ---------------------------------------------

// A suite under a folder whose name the ANSI code page cannot spell: the
// kernel's database takes an ANSI path, so the store hands it the folder's
// short form, and the history is there.
TEST(BootStoreFile, ASuiteUnderAFolderOutsideTheAnsiCodePageKeepsItsHistory) {
  StoreSuite suite(L"优化套件");
  ASSERT_NE(suite.Root().find(L"优化套件"), std::wstring::npos);
  suite.Write(Boots({2}));
  ProbeRun run = suite.Run({"open", "latest"});
  EXPECT_EQ(run.Value("opened"), "1");
  EXPECT_EQ(run.Records("latest").size(), 2u);
  EXPECT_TRUE(Exists(suite.BramletDb()));
}

// The same folder on a volume that keeps no short names: no path the
// kernel can take. The history is empty, and the record says why.
TEST(BootStoreFile, AFolderWithNoAnsiFormAtAllGivesNoHistoryAndARecord) {
  StoreSuite suite(L"优化套件");
  suite.Write(Boots({2}));
  ProbeRun run = suite.Run({"longnamesonly", "dbpath", "open", "has", "hasrecord", "latest", "record"});
  EXPECT_EQ(run.Value("dbpath"), "");
  EXPECT_EQ(run.Value("opened"), "0");
  EXPECT_EQ(run.Value("has"), "0");
  EXPECT_EQ(run.Value("hasrecord"), "0");
  EXPECT_TRUE(run.Records("latest").empty());
  const std::string record = run.Value("record");
  EXPECT_NE(record.find("优化套件"), std::string::npos) << record;
  EXPECT_NE(record.find("ANSI"), std::string::npos) << record;
  EXPECT_FALSE(Exists(suite.BramletDb()));
}

// A file the store cannot use is kept aside, never deleted: what the user
// removed may still be read out of it. The store that found it goes on over
// a fresh import.
TEST(BootStoreFile, GarbageIsKeptAsideAndRecreatedWithAFreshImport) {
  StoreSuite suite;
  suite.Write(Boots({2}));
  std::string garbage(4096, '\0');
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = char((i * 131 + 7) & 0xFF);
  velox_test::WriteFileBytes(suite.BramletDb(), garbage);
  ProbeRun first = suite.Run({"open", "latest", "remove\t" + BootKey(kBase + 3600)});
  EXPECT_EQ(first.Value("opened"), "1");
  EXPECT_EQ(first.Records("latest").size(), 2u);
  EXPECT_EQ(first.Value("removed"), "1") << "the store is usable at once";
  EXPECT_TRUE(Exists(suite.BramletDb()));
  EXPECT_EQ(ReadBytes(suite.BramletDb() + L".damaged"), garbage);
  ProbeRun second = suite.Run({"open", "latest"});
  EXPECT_EQ(second.Value("opened"), "1");
  EXPECT_EQ(second.Records("latest").size(), 1u);
  // A second damaged file takes the place of the first one kept.
  velox_test::WriteFileBytes(suite.BramletDb(), garbage.substr(0, 2048));
  EXPECT_EQ(suite.Run({"open"}).Value("opened"), "1");
  EXPECT_EQ(ReadBytes(suite.BramletDb() + L".damaged"), garbage.substr(0, 2048));
}

// The removals of a damaged file are carried into the fresh import as far
// as its table can still be read: here one leaf page of the table is lost,
// and the removals in the others are kept.
TEST(BootStoreFile, RemovalsReadableInADamagedFileAreCarriedOver) {
  StoreSuite suite;
  suite.Write(Boots(std::vector<int>(20, 20)));
  auto key = [](int day, int boot) { return BootKey(kBase + day * kDay + 3600 * (1 + boot)); };
  const std::vector<std::string> kept = {key(9, 4), key(19, 18), key(19, 19)};
  std::vector<std::string> script = {"open", "remove\t" + key(0, 0)};
  for (const std::string& k : kept) script.push_back("remove\t" + k);
  script.push_back("sql\tselect rootpage from sqlite_master where name='BootRecord'");
  ProbeRun made = suite.Run(script);
  ASSERT_EQ(made.Value("opened"), "1");
  for (int i = 0; i < 4; ++i) ASSERT_EQ(made.Value("removed", i), "1") << i;
  const size_t root = size_t(std::stoul(made.Value("row")));

  // The root of the boot table points at its first leaf through its first
  // cell; that pointer goes past the end of the file.
  std::string bytes = ReadBytes(suite.BramletDb());
  ASSERT_GT(bytes.size(), 100u);
  size_t pageSize = (size_t(uint8_t(bytes[16])) << 8) | uint8_t(bytes[17]);
  if (pageSize == 1) pageSize = 65536;
  const size_t page = (root - 1) * pageSize;
  ASSERT_GE(root, 2u);
  ASSERT_LT(page + pageSize, bytes.size() + 1);
  ASSERT_EQ(uint8_t(bytes[page]), 0x05) << "the table spans more than one leaf";
  const size_t cell = page + ((size_t(uint8_t(bytes[page + 12])) << 8) | uint8_t(bytes[page + 13]));
  bytes.replace(cell, 4, "\x7f\xff\xff\xff", 4);
  velox_test::WriteFileBytes(suite.BramletDb(), bytes);

  ProbeRun run = suite.Run({"open", "latest", "sql\tselect bootkey from BootRecord where rmflag=1 order by bootkey"});
  EXPECT_EQ(run.Value("opened"), "1");
  EXPECT_TRUE(Exists(suite.BramletDb() + L".damaged"));
  std::vector<std::string> removed;
  for (const Fields& f : run.lines)
    if (f[0] == "row") removed.push_back(f[1]);
  EXPECT_EQ(removed, kept);
  std::vector<std::string> latest = KeysOf(run.Records("latest"));
  EXPECT_FALSE(latest.empty());
  for (const std::string& k : kept) EXPECT_EQ(std::count(latest.begin(), latest.end(), k), 0) << k;
}

TEST(BootStoreFile, WithoutABootTableTheFileGoesWithoutNewItemsItStays) {
  StoreSuite suite;
  suite.Write(Boots({2}));
  suite.Run({"sql\tcreate table Other(x int)"});
  ProbeRun foreign = suite.Run({"open", "latest"});
  EXPECT_EQ(foreign.Value("opened"), "1") << "over a fresh import";
  EXPECT_EQ(foreign.Records("latest").size(), 2u);
  EXPECT_TRUE(Exists(suite.BramletDb() + L".damaged")) << "kept aside with its other tables";

  // A boot table alone: used as it is; item look-ups find nothing.
  ASSERT_TRUE(DeleteFileW(suite.BramletDb().c_str()));
  std::string key = BootKey(kBase + 3600);
  suite.Run(
      {"sql\tcreate table BootRecord(dkey int, bootkey char, newborn char, btime int, rmflag int, "
       "powerspeedflag int, leakfixflag int, reinstallflag int)",
       "sql\tinsert into BootRecord values(" + std::to_string(DayKey(0)) + ", '" + key + "', 'x.exe', " +
           std::to_string(Scrambled(42000)) + ", 0, 0, 0, 0)"});
  ProbeRun partial = suite.Run({"open", "latest", "newitem\tx.exe"});
  EXPECT_EQ(partial.Value("opened"), "1");
  ASSERT_EQ(partial.Records("latest").size(), 1u);
  EXPECT_EQ(partial.Records("latest")[0][2], "42000");
  EXPECT_EQ(partial.Value("newitem"), "<kept>");
}

TEST(BootStoreFile, ADatabaseLockedByAnotherProcessIsKept) {
  StoreSuite suite;
  suite.Write(Boots({3}));
  ASSERT_EQ(suite.Run({"open"}).Value("opened"), "1");

  wchar_t name[64];
  wsprintfW(name, L"velox-store-%lu-", GetCurrentProcessId());
  std::wstring ready = std::wstring(name) + L"ready", release = std::wstring(name) + L"release";
  HANDLE readyEvent = CreateEventW(nullptr, TRUE, FALSE, ready.c_str());
  HANDLE releaseEvent = CreateEventW(nullptr, TRUE, FALSE, release.c_str());
  HANDLE holder = suite.StartHolder(ready, release);
  ASSERT_TRUE(holder);
  HANDLE waits[] = {readyEvent, holder};
  ASSERT_EQ(WaitForMultipleObjects(2, waits, FALSE, 120000), WAIT_OBJECT_0);

  ProbeRun busy = suite.Run({"open", "has", "remove\t" + BootKey(kBase + 3600)});
  EXPECT_EQ(busy.Value("opened"), "0");
  EXPECT_EQ(busy.Value("has"), "0");
  EXPECT_EQ(busy.Value("removed"), "0") << "a removal that could not be stored says so";
  EXPECT_TRUE(Exists(suite.BramletDb()));

  SetEvent(releaseEvent);
  EXPECT_EQ(WaitForSingleObject(holder, 120000), WAIT_OBJECT_0);
  CloseHandle(holder);
  CloseHandle(readyEvent);
  CloseHandle(releaseEvent);

  ProbeRun after = suite.Run({"open", "latest"});
  EXPECT_EQ(after.Value("opened"), "1");
  EXPECT_EQ(after.Records("latest").size(), 3u);
}

TEST(BootStoreFile, AReadOnlyDatabaseIsMadeWritable) {
  StoreSuite suite;
  suite.Write(Boots({2}));
  ASSERT_EQ(suite.Run({"open"}).Value("opened"), "1");
  SetFileAttributesW(suite.BramletDb().c_str(), FILE_ATTRIBUTE_READONLY);
  ProbeRun run = suite.Run({"open", "remove\t" + BootKey(kBase + 3600), "latest"});
  EXPECT_EQ(run.Records("latest").size(), 1u);
  EXPECT_EQ(GetFileAttributesW(suite.BramletDb().c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

// --- Two stores at once ----------------------------------------------------------

TEST(BootStoreThreads, StoresOnTwoThreadsQueryAndRemoveAtOnce) {
  StoreSuite suite;
  std::vector<int> perDay(8, 6);  // 48 boots
  suite.Write(Boots(perDay));
  ASSERT_EQ(suite.Run({"open"}).Value("opened"), "1");
  std::string mine, theirs;
  for (int d = 0; d < 8; ++d) {
    for (int b = 0; b < 3; ++b) {
      std::string& list = (b % 2 == 0) ? mine : theirs;
      list += (list.empty() ? "" : ",") + BootKey(kBase + d * kDay + 3600 * (1 + b));
    }
  }
  ProbeRun run = suite.Run({"race\t" + mine + "\t" + theirs, "sql\tselect count(*), sum(rmflag) from BootRecord"});
  Fields race = run.Line("race");
  ASSERT_EQ(race.size(), 5u);
  EXPECT_EQ(race[1], "1");
  EXPECT_EQ(race[2], "1");
  EXPECT_EQ(race[3], "16");  // every query saw records
  EXPECT_EQ(race[4], "8");
  EXPECT_TRUE(Exists(suite.BramletDb()));
  EXPECT_EQ(run.Value("row"), "48|24");  // no row lost, every removal kept
}

// --- In-process helpers -----------------------------------------------------------

TEST(BootStoreOrder, BootKeysCompareWithoutRegardToCase) {
  auto record = [](const char* key) {
    BootRecord r = {};
    lstrcpynA(r.bootkey, key, sizeof(r.bootkey));
    return r;
  };
  struct Case {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {
      {"20140305080000", "20140305090000", true},
      {"20140305090000", "20140305080000", false},
      {"abc", "ABD", true},
      {"ABC", "abc", false},
      {"abc", "abcd", true},
      {"", "0", true},
      {"a-b", "a_b", true},  // ordinal: '-' (0x2D) before '_' (0x5F)
  };
  for (const Case& c : cases)
    EXPECT_EQ(BootRecordStore::CompareRecords(record(c.a), record(c.b)), c.less) << c.a << " / " << c.b;
}

TEST(BootStoreOrder, DayKeysAreLocalMidnights) {
  int32_t day = 0;
  ASSERT_TRUE(LocalMidnightOf(kBase, &day));
  __time64_t t = day;
  struct tm local = {};
  ASSERT_EQ(_localtime64_s(&local, &t), 0);
  EXPECT_EQ(local.tm_hour, 0);
  EXPECT_EQ(local.tm_min, 0);
  EXPECT_LE(day, kBase);
  EXPECT_GT(day, kBase - kDay);
  EXPECT_FALSE(LocalMidnightOf(-86400, &day));
}
