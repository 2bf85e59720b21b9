// A program that runs the boot record store in a process of its own, so that
// tests can copy it under the names of the suite's programs (the store
// decides its database by the process image name). It reads a script of
// tab-separated commands (UTF-8, one a line) and writes what it saw to an
// output file:
//   bootstoreprobe.exe <script> <output>
#include <windows.h>

#include <process.h>
#include <shellapi.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "history/bootrecordstore.h"
#include "module/suite/kernel.h"
#include "module/errors/VNTL.h"
#include "module/suite/suite.h"

namespace {

// Set by the "now" command and read through ProbeClock. That command also publishes the clock, so
// a script that needs a fixed time must give "now" before the queries that depend on it.
int64_t g_now = 0;
int64_t ProbeClock() { return g_now; }
uint32_t VouchForProcess(DWORD) { return 1; }

// The length is passed explicitly, so no terminator is counted and the string has exactly n
// characters. Empty text returns early because MultiByteToWideChar fails on a length of 0.
std::wstring Wide(const std::string& s) {
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), &w[0], n);
  return w;
}

// A length of -1 makes the conversion count the terminator: "ab" gives n = 3, and the resize takes
// the extra NUL off again so that it doesn't end up in the output.
std::string Narrow(const wchar_t* w, UINT codePage = CP_UTF8) {
  if (!w || !*w) return std::string();
  int n = WideCharToMultiByte(codePage, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(codePage, 0, w, -1, &s[0], n, nullptr, nullptr);
  s.resize(size_t(n - 1));
  return s;
}

// The store's path is in the ANSI code page while the output file is UTF-8, so the text goes
// through UTF-16. The terminator stays in w, where Narrow stops at it.
std::string AnsiToUtf8(const std::string& ansi) {
  int n = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
  std::wstring w(size_t(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, &w[0], n);
  return Narrow(w.c_str());
}

// As a volume that keeps no short names answers: the long form itself.
DWORD WINAPI LongFormOnly(const wchar_t* path, wchar_t* out, DWORD chars) {
  DWORD n = lstrlenW(path);
  // The two answers follow GetShortPathNameW: the room needed with the terminator when the buffer
  // is too small, otherwise the length without it. A path of 10 characters gives 11 for a buffer
  // of 10, and 10 for a buffer of 11.
  if (n >= chars) return n + 1;
  lstrcpynW(out, path, int(chars));
  return n;
}

// Empty pieces are kept, so arguments hold their positions: "a", two tabs and "b" give three
// pieces. There is at least one piece even for an empty line, which Probe::Run relies on when it
// reads a[0].
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

std::string ReadAll(const wchar_t* path) {
  std::string bytes;
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return bytes;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(f, buf, sizeof(buf), &got, nullptr) && got) bytes.append(buf, got);
  CloseHandle(f);
  return bytes;
}

// Only numbers go through wsprintfA, whose output ends at 1024 characters; the texts are appended
// as strings because newborn can be longer. Note the order of the flags: leakfixflag is written
// before powerspeedflag, unlike in the table's columns.
std::string Record(const BootRecord& r) {
  char head[128];
  wsprintfA(head, "rec\t%d\t%u\t", r.dkey, r.btime);
  char flags[64];
  wsprintfA(flags, "\t%d\t%d\t%d\t%d\t", r.rmflag, r.leakfixflag, r.powerspeedflag, r.reinstallflag);
  return std::string(head) + r.bootkey + flags + r.newborn + "\n";
}

// The count comes first, so an empty list still leaves a line, such as "latest", a tab and 0.
std::string Records(const char* name, const std::vector<BootRecord>& list) {
  std::string out = std::string(name) + "\t" + std::to_string(list.size()) + "\n";
  for (const BootRecord& r : list) out += Record(r);
  return out;
}

std::string Join(const std::vector<CString>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += '|';
    out += Narrow(items[i]);
  }
  return out;
}

template <class T>
T KernelExport(const char* name) {
  // Null stands for both an unloaded kernel and a missing export, so callers test the result
  // before calling. T has to carry the export's calling convention, as the cast checks nothing.
  return g_hWbxKernelModule ? reinterpret_cast<T>(GetProcAddress(g_hWbxKernelModule, name)) : nullptr;
}

// A connection of its own to the store's database, for what the store does
// not offer: raw statements and holding the file locked.
class RawDatabase {
 public:
  // A failure at any step leaves m_handle at 0. The constructor reports nothing; Exec then answers
  // E_FAIL.
  RawDatabase() {
    m_db = reinterpret_cast<IWbxSqlDatabase*>(CreateKernelObject(kWbxSqlDatabase));
    std::string path = GetBootRecordDbPath();
    if (m_db && !path.empty()) m_db->Open(path.c_str(), &m_handle);
  }
  ~RawDatabase() {
    if (m_db) {
      // The handle is closed through the object that opened it, so this has to come before the
      // object is released.
      if (m_handle) m_db->Close(m_handle);
      ReleaseKernelObject(reinterpret_cast<IWbxPlugin*>(m_db));
    }
  }
  HRESULT Exec(const std::string& sql, std::string* rows) {
    if (!m_db || !m_handle) return E_FAIL;
    return m_db->Exec(m_handle, sql.c_str(), rows ? &AddRow : nullptr, rows, nullptr);
  }

 private:
  static int __cdecl AddRow(void* context, int columns, char** values, char**) {
    auto* rows = static_cast<std::string*>(context);
    *rows += "row\t";
    // A NULL column is written as <null> to keep it apart from empty text: 1, NULL and an empty
    // text give "1|<null>|".
    for (int i = 0; i < columns; ++i) {
      if (i) *rows += '|';
      *rows += values[i] ? values[i] : "<null>";
    }
    *rows += '\n';
    return 0;
  }
  IWbxSqlDatabase* m_db = nullptr;
  uint32_t m_handle = 0;
};

// One side's work and results. Each thread writes to its own instance and shares just the start
// event, so the counts need no lock as long as they are read after the worker has ended.
struct RaceSide {
  std::vector<CString> removals;
  HANDLE start;
  int opened = 0;
  int answered = 0;  // queries that saw records
};

void RunRaceSide(RaceSide* side) {
  // The wait comes before the store is constructed, so that opening the database is part of the
  // race and not only the queries.
  WaitForSingleObject(side->start, INFINITE);
  BootRecordStore store;
  side->opened = store.IsOpened();
  for (const CString& key : side->removals) {
    std::vector<BootRecord> latest;
    store.QueryLatest(latest);
    CString first, last;
    std::vector<int32_t> days;
    // Counts a pass when both queries gave something, so the total is at most the number of
    // removals. The queries run before the pass removes its own key.
    if (!latest.empty() && store.QueryDayKeys(last, first, days)) ++side->answered;
    store.RemoveRecord(key);
  }
}

unsigned __stdcall RaceThread(void* param) {
  RunRaceSide(static_cast<RaceSide*>(param));
  return 0;
}

class Probe {
 public:
  // Runs one command and returns the text to add to the output. Commands that only change state
  // return nothing, and a failure is reported in the text, so the script goes on to its next line.
  std::string Run(const std::vector<std::string>& a) {
    const std::string& c = a[0];
    auto arg = [&](size_t i) { return i < a.size() ? a[i] : std::string(); };
    // Missing arguments read as empty text and so as 0. The number is parsed in 64 bits and then
    // narrowed, which lets a script write a day as unsigned: 4294967295 becomes -1.
    auto num = [&](size_t i) { return static_cast<int32_t>(_atoi64(arg(i).c_str())); };
    if (c == "bind") return "bind\t" + std::to_string(SUCCEEDED(BindPluginKernel()) ? 1 : 0) + "\n";
    if (c == "settings") {
      // Static because a bare pointer to its characters is published and must stay valid after
      // this command returns.
      static std::wstring settings;
      settings = Wide(arg(1));
      BootStoreSettingsPathForTesting().Publish(settings.c_str());
      return "";
    }
    if (c == "now") {
      g_now = _atoi64(arg(1).c_str());
      BootStoreClockForTesting().Publish(&ProbeClock);
      return "";
    }
    if (c == "open") {
      // Readings are made from the store, so they have to end before it does; "close" keeps the
      // same order.
      m_readings.clear();
      // The separate reset destroys the old store first. Passing the new one straight to reset
      // would construct it while the old one was still open.
      m_store.reset();
      m_store.reset(new BootRecordStore);
      return "opened\t" + std::to_string(m_store->IsOpened() ? 1 : 0) + "\n";
    }
    if (c == "close") {
      m_readings.clear();
      m_store.reset();
      return "";
    }
    if (c == "indexes") {
      BootStoreIndexesForTesting().Publish(arg(1) != "0");
      return "";
    }
    if (c == "longnamesonly") {
      BootStoreShortPathForTesting().Publish(&LongFormOnly);
      return "";
    }
    if (c == "record") {
      CString line;
      FormatErrorRecord(line);
      return "record\t" + Narrow(line.GetString()) + "\n";
    }
    if (c == "dbpath") return "dbpath\t" + AnsiToUtf8(GetBootRecordDbPath()) + "\n";
    if (c == "hasrecord") return "hasrecord\t" + std::to_string(HasLatestBootRecord()) + "\n";
    // A copy of the database beside it, and a copy put back in its place.
    if (c == "copydb") {
      const std::string db = GetBootRecordDbPath();
      return "copydb\t" + std::to_string(CopyFileA(db.c_str(), (db + "." + arg(1)).c_str(), FALSE) ? 1 : 0) + "\n";
    }
    if (c == "movedb") {
      const std::string db = GetBootRecordDbPath();
      // The move uses up the copy, so putting the same state back again needs another "copydb"
      // first.
      BOOL moved = MoveFileExA((db + "." + arg(1)).c_str(), db.c_str(), MOVEFILE_REPLACE_EXISTING);
      return "movedb\t" + std::to_string(moved ? 1 : 0) + "\n";
    }
    if (c == "sql") {
      std::string rows;
      // The connection lives for this one command, so no handle of the probe's own stays open
      // between commands. Rows precede the result line, and those delivered before a failure are
      // still shown.
      RawDatabase raw;
      HRESULT hr = raw.Exec(arg(1), &rows);
      char code[32];
      wsprintfA(code, "sqlresult\t%08lX\n", static_cast<unsigned long>(hr));
      return rows + code;
    }
    if (c == "hold") return Hold(arg(1), arg(2));
    if (c == "race") return Race(arg(1), arg(2));
    if (c == "journal") {
      auto journal = KernelExport<int(__stdcall*)(char*, int)>("SandboxSqlJournal");
      if (!journal) return "journal\t-1\n";
      // The first call asks for the length and the second fills a buffer with one more character
      // for the terminator, which the resize then removes. A missing export gives -1, which
      // differs from an empty journal, for which no line is written.
      int n = journal(nullptr, 0);
      std::string text(size_t(n) + 1, '\0');
      journal(&text[0], n + 1);
      text.resize(size_t(n));
      std::string out;
      size_t start = 0;
      // Gives each statement its own "sql" line; a last one without a line break ends at the end
      // of the text.
      while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out += "sql\t" + text.substr(start, end - start) + "\n";
        start = end + 1;
      }
      return out;
    }
    if (c == "clearjournal") {
      if (auto clear = KernelExport<void(__stdcall*)()>("SandboxSqlClearJournal")) clear();
      return "";
    }
    if (c == "failafter") {
      if (auto fail = KernelExport<void(__stdcall*)(const char*, int)>("SandboxSqlFailAfterRows"))
        fail(arg(1).c_str(), num(2));
      return "";
    }
    if (c == "liveobjects") {
      auto live = KernelExport<LONG(__stdcall*)()>("SandboxSqlLiveObjects");
      return "liveobjects\t" + std::to_string(live ? live() : -1) + "\n";
    }

    // The commands below need an open store. Those above work without one, so a script can set
    // paths, clock and test switches before "open".
    if (!m_store) return "nostore\n";
    BootRecordStore& s = *m_store;
    std::vector<BootRecord> list;
    if (c == "latestupto") {
      BootRecord r = {};
      BOOL ok = s.QueryLatestUpTo(&r);
      return ok ? "latestupto\t1\n" + Record(r) : "latestupto\t0\n";
    }
    if (c == "has") return "has\t" + std::to_string(s.HasLatestUpTo()) + "\n";
    // The comma operator runs the query first and drops its result, then formats the list it
    // filled. The four commands after it work the same way.
    if (c == "latest") return s.QueryLatest(list), Records("latest", list);
    if (c == "daysbefore") return s.QueryDaysBefore(num(1), list), Records("daysbefore", list);
    if (c == "daysfrom") return s.QueryDaysFrom(num(1), list), Records("daysfrom", list);
    if (c == "after") return s.QueryRecordsAfter(num(1), list), Records("after", list);
    if (c == "page") return s.QueryPage(num(1), list), Records("page", list);
    if (c == "daykeys") {
      // The preset "-" shows in the output whether the query left these untouched or set them to
      // empty text.
      CString last(L"-"), first(L"-");
      std::vector<int32_t> days;
      BOOL ok = s.QueryDayKeys(last, first, days);
      std::string out = "daykeys\t" + std::to_string(ok) + "\t" + Narrow(first) + "\t" + Narrow(last) + "\t";
      for (size_t i = 0; i < days.size(); ++i) out += (i ? "," : "") + std::to_string(days[i]);
      return out + "\n";
    }
    if (c == "bykey") {
      std::vector<CString> items;
      // An entry placed beforehand shows whether the query adds to the caller's list or replaces
      // it; while it remains, it is part of the count.
      items.push_back(L"<kept>");
      s.QueryByDayKey(num(1), items);
      return "bykey\t" + std::to_string(items.size()) + "\t" + Join(items) + "\n";
    }
    if (c == "byboot") {
      std::map<uint32_t, std::vector<CString>> groups;
      groups[1].push_back(L"<kept>");
      s.QueryNewItemsByBoot(num(1), groups);
      std::string out = "byboot\t" + std::to_string(groups.size());
      for (auto& g : groups) out += "\t" + std::to_string(g.first) + "=" + Join(g.second);
      return out + "\n";
    }
    if (c == "bybootdays") {
      std::vector<int32_t> days;
      // Splits at the commas: "5,7" gives 5 and 7, and empty text gives no days. A trailing comma
      // adds nothing, but an empty piece between two commas is read as day 0.
      for (size_t at = 0, end; at < arg(1).size(); at = end + 1) {
        end = arg(1).find(',', at);
        if (end == std::string::npos) end = arg(1).size();
        days.push_back(atoi(arg(1).substr(at, end - at).c_str()));
      }
      std::map<uint32_t, std::vector<CString>> groups;
      groups[1].push_back(L"<kept>");
      s.QueryNewItemsByBoot(days, groups);
      std::string out = "bybootdays\t" + std::to_string(groups.size());
      for (auto& g : groups) {
        // Sorted so that the output doesn't depend on the order in which items of several days
        // arrive. "byboot" leaves its items unsorted, so there the order is visible.
        std::sort(g.second.begin(), g.second.end());
        out += "\t" + std::to_string(g.first) + "=" + Join(g.second);
      }
      return out + "\n";
    }
    if (c == "hasfrom") return "hasfrom\t" + std::to_string(s.HasRecordsFrom(num(1))) + "\n";
    if (c == "around") {
      // Both start as true, so a false in the output must have been written by the call.
      bool before = true, after = true;
      bool ok = s.HasRecordsAround(num(1), num(2), &before, &after);
      return "around\t" + std::to_string(ok) + "\t" + std::to_string(before) + "\t" + std::to_string(after) + "\n";
    }
    if (c == "newitem") {
      CString description(L"<kept>");
      s.QueryNewItem(Wide(arg(1)).c_str(), description);
      return "newitem\t" + Narrow(description) + "\n";
    }
    if (c == "remove") return std::string("removed\t") + (s.RemoveRecord(Wide(arg(1)).c_str()) ? "1" : "0") + "\n";
    if (c == "reading") {
      // Readings pile up, so a script can nest them; "endreading" ends the one begun last and does
      // nothing when none is open.
      m_readings.emplace_back(new BootRecordStore::Reading(s));
      return "";
    }
    if (c == "endreading") {
      if (!m_readings.empty()) m_readings.pop_back();
      return "";
    }
    return "unknown\t" + c + "\n";
  }

 private:
  // Holds the database in an exclusive transaction until `release` is set.
  static std::string Hold(const std::string& ready, const std::string& release) {
    RawDatabase raw;
    HRESULT hr = raw.Exec("begin exclusive", nullptr);
    HANDLE readyEvent = OpenEventW(EVENT_MODIFY_STATE, FALSE, Wide(ready).c_str());
    HANDLE releaseEvent = OpenEventW(SYNCHRONIZE, FALSE, Wide(release).c_str());
    // Signalled even when the transaction could not begin, so that the waiting side isn't stuck;
    // the failure shows as 0 in the answer.
    if (readyEvent) SetEvent(readyEvent);
    // The wait is limited to two minutes, so a test that ends without setting the event doesn't
    // leave this process holding the lock for good.
    if (releaseEvent) WaitForSingleObject(releaseEvent, 120000);
    if (SUCCEEDED(hr)) raw.Exec("commit", nullptr);
    if (readyEvent) CloseHandle(readyEvent);
    if (releaseEvent) CloseHandle(releaseEvent);
    return "hold\t" + std::to_string(SUCCEEDED(hr) ? 1 : 0) + "\n";
  }

  // A store on this thread and one on a worker, started together, each
  // querying and removing its own boots.
  static std::string Race(const std::string& mine, const std::string& theirs) {
    RaceSide here, there;
    // Manual reset, so one SetEvent lets both sides through, even one that starts waiting later.
    // An auto-reset event would release a single side and leave the other blocked.
    HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    here.start = there.start = start;
    BootRecordStore::SplitList(Wide(mine).c_str(), here.removals);
    BootRecordStore::SplitList(Wide(theirs).c_str(), there.removals);
    HANDLE worker = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RaceThread, &there, 0, nullptr));
    SetEvent(start);
    RunRaceSide(&here);
    if (worker) {
      // The worker uses `there` on this stack and the start event, so it must have ended before
      // the event is closed, the counts are read or this function returns.
      WaitForSingleObject(worker, INFINITE);
      CloseHandle(worker);
    }
    CloseHandle(start);
    return "race\t" + std::to_string(here.opened) + "\t" + std::to_string(there.opened) + "\t" +
           std::to_string(here.answered) + "\t" + std::to_string(there.answered) + "\n";
  }

  std::unique_ptr<BootRecordStore> m_store;
  // Ended before the store goes: declared after it.
  std::vector<std::unique_ptr<BootRecordStore::Reading>> m_readings;
};

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  // Exit code 2 means missing arguments and 3 an output file that can't be created. Failed
  // commands still end in 0, so a caller has to read the output.
  if (!argv || argc < 3) return 2;
  // Published before the first command runs, so the answer is in place when "bind" or "open" is
  // reached.
  DriverQueryForTesting().Publish(&VouchForProcess);
  std::string script = ReadAll(argv[1]);
  std::string output;
  {
    // The scope ends the probe, and with it any open readings and the store, before the output
    // file is created.
    Probe probe;
    size_t start = 0;
    while (start < script.size()) {
      size_t end = script.find('\n', start);
      if (end == std::string::npos) end = script.size();
      std::string line = script.substr(start, end - start);
      // Scripts with CRLF line ends work too; otherwise the carriage return would become part of
      // the last argument.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      start = end + 1;
      if (!line.empty()) output += probe.Run(SplitTabs(line));
    }
  }
  // The output is written in one go after the last command, so a process that dies midway leaves
  // nothing new here.
  HANDLE f = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  WriteFile(f, output.data(), DWORD(output.size()), &written, nullptr);
  CloseHandle(f);
  return 0;
}
