// Times the boot record store's opening and its three whole-table queries
// over databases of 1,000 and 10,000 boots, each against the same
// statements run straight through kernel object 80 with an empty row
// callback, best of several runs each. store.sh runs it as the boot-time
// program ("VantalBramlet.exe") in a suite folder of its own, with the
// stand-in kernel beside it:
//   VantalBramlet.exe <work folder>
#include <windows.h>

#include <shellapi.h>
#include <stdio.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "boottime/boottick.h"
#include "history/bootrecordstore.h"
#include "module/suite/kernel.h"
#include "module/suite/suite.h"

namespace {

const int64_t kDay = 86400;
const int64_t kFirstDay = 1394006400;
const int kBootsPerDay = 5;
int64_t g_now = 0;

int64_t BenchClock() { return g_now; }
uint32_t Vouch(DWORD) { return 1; }

double NowMs() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

template <class F>
double Best(int runs, F f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    double t0 = NowMs();
    f();
    best = std::min(best, NowMs() - t0);
  }
  return best;
}

// Fills the store's tables with `boots` boots, five a day, in one
// transaction: the settings file's day list is too short for 10,000.
void FillDatabase(IWbxSqlDatabase* sql, const std::string& db, int boots) {
  uint32_t h = 0;
  sql->Open(db.c_str(), &h);
  sql->Exec(h, "begin", nullptr, nullptr, nullptr);
  for (int i = 0; i < boots; ++i) {
    int d = i / kBootsPerDay, b = i % kBootsPerDay;
    __time64_t t = kFirstDay + d * kDay + 3600 * (b + 1);
    struct tm local = {};
    _localtime64_s(&local, &t);
    char key[32];
    wsprintfA(key, "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
              local.tm_hour, local.tm_min, local.tm_sec);
    int32_t dayKey = 0;
    LocalMidnightOf(kFirstDay + d * kDay, &dayKey);
    uint32_t ms = 30000 + uint32_t((d * 7 + b * 13) % 20000);
    std::string insert = "insert into BootRecord(dkey, bootkey, newborn, btime, rmflag, powerspeedflag, "
                         "leakfixflag, reinstallflag)values('" + std::to_string(dayKey) + "', '" + key + "', 'app" +
                         std::to_string(d % 50) + ".exe', '" + std::to_string(int32_t(ms ^ kBootTickKey)) +
                         "', '0', '0', '0', '0')";
    sql->Exec(h, insert.c_str(), nullptr, nullptr, nullptr);
  }
  sql->Exec(h, "commit", nullptr, nullptr, nullptr);
  sql->Close(h);
}

int __cdecl EmptyRow(void*, int, char**, char**) { return 0; }

struct Figures {
  double store[4];
  double raw[4];
};
const char* const kOps[4] = {"open", "latest", "daykeys", "haslatest"};

Figures Measure(const std::wstring& work, int boots) {
  std::string db = GetBootRecordDbPath();
  DeleteFileA(db.c_str());
  // A store creates the tables (with nothing to import), then the rows go in.
  std::wstring settings = work + L"\\absent.ini";
  SetBootStoreSettingsPathForTesting(settings.c_str());
  int days = (boots + kBootsPerDay - 1) / kBootsPerDay;
  g_now = kFirstDay + days * kDay;
  { BootRecordStore creating; }
  auto* sql = reinterpret_cast<IWbxSqlDatabase*>(CreateKernelObject(kWbxSqlDatabase));
  if (!sql) return Figures{};
  FillDatabase(sql, db, boots);

  const int runs = boots > 1000 ? 7 : 15;
  Figures f = {};
  f.store[0] = Best(runs, [] { BootRecordStore s; });
  BootRecordStore store;
  std::vector<BootRecord> list;
  CString first, last;
  std::vector<int32_t> dayList;
  f.store[1] = Best(runs, [&] { store.QueryLatest(list); });
  f.store[2] = Best(runs, [&] { store.QueryDayKeys(last, first, dayList); });
  f.store[3] = Best(runs, [&] { store.HasLatestUpTo(); });

  std::string today = std::to_string(TodayDayKey());
  std::string upTo = "select * from BootRecord where dkey<=" + today + " and rmflag=0";
  std::string latestKey = std::to_string(list.empty() ? 0 : list.back().dkey);
  std::string latest80 =
      "select * from BootRecord where dkey<=" + latestKey + " and rmflag=0 order by dkey  desc limit 80";
  std::string allDays = "select * from BootRecord where rmflag=0 and dkey <= " + today;
  f.raw[0] = Best(runs, [&] {
    uint32_t h = 0;
    sql->Open(db.c_str(), &h);
    sql->Exec(h, "select * from BootRecord limit 1", EmptyRow, nullptr, nullptr);
    sql->Close(h);
  });
  uint32_t h = 0;
  sql->Open(db.c_str(), &h);
  f.raw[1] = Best(runs, [&] {
    sql->Exec(h, upTo.c_str(), EmptyRow, nullptr, nullptr);
    sql->Exec(h, latest80.c_str(), EmptyRow, nullptr, nullptr);
  });
  f.raw[2] = Best(runs, [&] { sql->Exec(h, allDays.c_str(), EmptyRow, nullptr, nullptr); });
  f.raw[3] = Best(runs, [&] { sql->Exec(h, upTo.c_str(), EmptyRow, nullptr, nullptr); });
  sql->Close(h);
  ReleaseKernelObject(reinterpret_cast<IWbxPlugin*>(sql));
  if (list.empty() || dayList.size() != size_t(days)) fprintf(stderr, "store answered nothing for %d boots\n", boots);
  return f;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) return 2;
  SetDriverQueryForTesting(&Vouch);
  SetBootStoreClockForTesting(&BenchClock);
  if (FAILED(BindPluginKernel()) || GetBootRecordDbPath().empty()) {
    fprintf(stderr, "run as VantalBramlet.exe beside WrenBox\\wbxkernl.dll\n");
    return 1;
  }
  Figures small = Measure(argv[1], 1000);
  Figures large = Measure(argv[1], 10000);
  double worstRatio = 0, worstGrowth = 0;
  for (int i = 0; i < 4; ++i) {
    printf("store_%s_1k_ms %.3f\nraw_%s_1k_ms %.3f\n", kOps[i], small.store[i], kOps[i], small.raw[i]);
    printf("store_%s_10k_ms %.3f\nraw_%s_10k_ms %.3f\n", kOps[i], large.store[i], kOps[i], large.raw[i]);
    double r = std::max(small.store[i] / small.raw[i], large.store[i] / large.raw[i]);
    double g = (large.store[i] / 10000.0) / (small.store[i] / 1000.0);
    printf("store_vs_raw_%s %.3f\nstore_growth_%s %.3f\n", kOps[i], r, kOps[i], g);
    worstRatio = std::max(worstRatio, r);
    worstGrowth = std::max(worstGrowth, g);
  }
  printf("store_vs_raw_ratio %.3f\nstore_growth_1k_10k %.3f\n", worstRatio, worstGrowth);
  return 0;
}
