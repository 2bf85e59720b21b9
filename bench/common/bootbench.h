// What the boot record benchmarks share: the bench clock, the timer, the
// database of generated boots, the empty row callback and the samples.
#pragma once

#include <windows.h>

#include <shellapi.h>
#include <stdio.h>

#include <stdint.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "boottime/boottick.h"
#include "history/bootrecordstore.h"
#include "module/suite/kernel.h"
#include "module/suite/suite.h"
#include "tests/common/boot_keys.h"

const int64_t kDay = 86400;
const int64_t kFirstDay = 1394006400;
const int kBootsPerDay = 5;
const int kRounds = 41;
inline int64_t g_now = 0;

inline int64_t BenchClock() { return g_now; }
inline uint32_t Vouch(DWORD) { return 1; }

inline double NowMs() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

template <class F>
inline double Time(F f) {
  double t0 = NowMs();
  f();
  return NowMs() - t0;
}

// Fills the store's tables with `boots` boots, five a day, in one
// transaction: the settings file's day list is too short for 10,000.
inline void FillDatabase(IWbxSqlDatabase* sql, const std::string& db, int boots) {
  uint32_t h = 0;
  sql->Open(db.c_str(), &h);
  sql->Exec(h, "begin", nullptr, nullptr, nullptr);
  for (int i = 0; i < boots; ++i) {
    int d = i / kBootsPerDay, b = i % kBootsPerDay;
    std::string key = velox_test::BootKeyAt(kFirstDay + d * kDay + 3600 * (b + 1));
    int32_t dayKey = 0;
    LocalMidnightOf(kFirstDay + d * kDay, &dayKey);
    uint32_t ms = 30000 + uint32_t((d * 7 + b * 13) % 20000);
    std::string insert =
        "insert into BootRecord(dkey, bootkey, newborn, btime, rmflag, powerspeedflag, "
        "leakfixflag, reinstallflag)values('" +
        std::to_string(dayKey) + "', '" + key + "', 'app" + std::to_string(d % 50) + ".exe', '" +
        std::to_string(int32_t(ms ^ kBootTickKey)) + "', '0', '0', '0', '0')";
    sql->Exec(h, insert.c_str(), nullptr, nullptr, nullptr);
  }
  sql->Exec(h, "commit", nullptr, nullptr, nullptr);
  sql->Close(h);
}

// A fresh database of the store's tables (a store creates them, with nothing
// to import) holding `boots` boots; the clock stands at the end of the last
// day. Returns that clock.
inline int64_t NewFilledDatabase(IWbxSqlDatabase* sql, int boots) {
  std::string db = GetBootRecordDbPath();
  DeleteFileA(db.c_str());
  int days = (boots + kBootsPerDay - 1) / kBootsPerDay;
  g_now = kFirstDay + days * kDay;
  { BootRecordStore creating; }
  FillDatabase(sql, db, boots);
  return g_now;
}

// Moves the store's database aside, beside it as <prefix><boots>.db, until
// its size's turn.
inline bool SetDatabaseAside(const char* prefix, int boots, std::string* file) {
  std::string db = GetBootRecordDbPath();
  char name[32];
  wsprintfA(name, "\\%s%d.db", prefix, boots);
  *file = db.substr(0, db.find_last_of('\\')) + name;
  DeleteFileA(file->c_str());
  return MoveFileA(db.c_str(), file->c_str()) != FALSE;
}

// The stand-in kernel's statement journal, emptied on reading.
inline std::string TakeJournal() {
  auto read = reinterpret_cast<int(__stdcall*)(char*, int)>(GetProcAddress(g_hWbxKernelModule, "SandboxSqlJournal"));
  auto clear = reinterpret_cast<void(__stdcall*)()>(GetProcAddress(g_hWbxKernelModule, "SandboxSqlClearJournal"));
  if (!read || !clear) return std::string();
  std::string text(size_t(read(nullptr, 0)) + 1, '\0');
  text.resize(size_t(read(&text[0], int(text.size()))));
  clear();
  return text;
}

// A statement with its numbers left out.
inline std::string StatementShape(const std::string& statement) {
  std::string out;
  for (char c : statement) {
    bool digit = c >= '0' && c <= '9';
    if (!digit)
      out += c;
    else if (out.empty() || out.back() != '#')
      out += '#';
  }
  return out;
}

// Whether the store ran what a bare side times: each statement's shape is
// among those in `journal` (of the side that went through the store), run
// as a statement or read as a table. Names on stderr the first it lacks.
inline bool RanEveryShape(const std::string& journal, const std::vector<std::string>& statements) {
  const std::string ran = StatementShape(journal);
  for (const std::string& s : statements) {
    const std::string shape = StatementShape(s) + "\n";
    if (ran.find("exec " + shape) == std::string::npos && ran.find("table " + shape) == std::string::npos) {
      fprintf(stderr, "the store did not run: %s\n", s.c_str());
      return false;
    }
  }
  return true;
}

inline int __cdecl EmptyRow(void*, int, char**, char**) { return 0; }

struct Samples {
  std::vector<double> ms;
  double Least() const { return ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end()); }
  double Median() const {
    if (ms.empty()) return 0;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
};

// The sizes of 1,000 and 10,000 boots: each prepared, then kRounds rounds
// over both, the order of a round's two sides alternating; the sizes' files
// go at the end.
template <class S, class Prepare, class Round>
bool MeasureSizes(IWbxSqlDatabase* sql, S (&sizes)[2], Prepare prepare, Round round) {
  sizes[0].boots = 1000;
  sizes[1].boots = 10000;
  bool ok = true;
  for (S& size : sizes) ok = ok && prepare(sql, &size);
  for (int r = 0; ok && r < kRounds; ++r)
    for (S& size : sizes) ok = ok && round(sql, &size, r % 2 == 0);
  for (S& size : sizes) DeleteFileA(size.file.c_str());
  return ok;
}

// MeasureSizes over the stand-in kernel's database object, made for it and
// released after it; says so when a size could not be measured.
template <class S, class Prepare, class Round>
bool MeasureKernelSizes(S (&sizes)[2], Prepare prepare, Round round) {
  auto* sql = reinterpret_cast<IWbxSqlDatabase*>(CreateKernelObject(kWbxSqlDatabase));
  if (!sql) return false;
  bool ok = MeasureSizes(sql, sizes, prepare, round);
  ReleaseKernelObject(reinterpret_cast<IWbxPlugin*>(sql));
  if (!ok) fprintf(stderr, "could not measure\n");
  return ok;
}

// The chart benches' parent of their hosts: a pop-up of the chart's size,
// never shown.
struct ChartBenchParent {
  HWND hwnd =
      CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 900, 465, nullptr, nullptr, nullptr, nullptr);
  ChartBenchParent() = default;
  ChartBenchParent(const ChartBenchParent&) = delete;
  ChartBenchParent& operator=(const ChartBenchParent&) = delete;
  ~ChartBenchParent() {
    if (hwnd) DestroyWindow(hwnd);
  }
};

// Binds the stand-in kernel and points the store at the bench's clock, a
// driver that vouches for every module and no settings file (in the work
// folder of the command line).
// 0 when ready, else the exit code.
inline int StartBootBench() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) return 2;
  DriverQueryForTesting().Publish(&Vouch);
  BootStoreClockForTesting().Publish(&BenchClock);
  if (FAILED(BindPluginKernel()) || GetBootRecordDbPath().empty()) {
    fprintf(stderr, "run as VantalBramlet.exe beside WrenBox\\wbxkernl.dll\n");
    return 1;
  }
  static std::wstring settings;  // read by every store the bench opens
  settings = std::wstring(argv[1]) + L"\\absent.ini";
  BootStoreSettingsPathForTesting().Publish(settings.c_str());
  return 0;
}
