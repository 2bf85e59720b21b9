// Times the chart host's loading of the latest boots plus the chart's
// creation (its day-key query included) over databases of 1,000 and 10,000
// boots, against the rows of the same statements read straight through
// kernel object 80 with an empty row callback: the opening's two, the latest
// days, and twice (at the creation and at the first size) the recent new
// items and the navigation's question, in the store's transactions (checked
// against the statements the chart side ran), while a service is held as
// the boot-time page holds one. Both sides and both sizes go by turns in
// each round; each figure is the least of all rounds. chart.sh runs it as
// the boot-time program ("VantalBramlet.exe") in a suite folder of its
// own, with the stand-in kernel beside it:
//   VantalBramlet.exe <work folder>
#include <windows.h>

#include <shellapi.h>
#include <stdio.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/common/bootbench.h"
#include "boottime/boottick.h"
#include "history/bootrecordstore.h"
#include "history/speedchart.h"
#include "module/suite/kernel.h"
#include "module/suite/suite.h"

namespace {

struct Size {
  int boots = 0;
  std::string file;
  int64_t now = 0;
  std::vector<std::string> statements;
  Samples chart, raw;
};

// The parent of the hosts, never shown.
HWND g_parent = nullptr;

bool Prepare(IWbxSqlDatabase* sql, Size* size) {
  size->now = NewFilledDatabase(sql, size->boots);
  std::vector<BootRecord> list;
  {
    BootRecordStore store;
    store.QueryLatest(list);
  }
  if (list.empty()) {
    fprintf(stderr, "store answered nothing for %d boots\n", size->boots);
    return false;
  }
  // What the loading and the creation ask of an unchanged file. The latest
  // record and the day keys, read over the whole table once (in Prepare
  // above), are answered from what the process kept.
  int32_t first = 0, last = 0, today = 0;
  for (const BootRecord& r : list) {
    if (r.btime == 0) continue;
    if (!first || r.dkey < first) first = r.dkey;
    if (r.dkey > last) last = r.dkey;
  }
  LocalMidnightOf(size->now, &today);
  std::string week;
  for (int k = 0; k <= 6; ++k) week += (k ? ",'" : "'") + std::to_string(today - k * kDay) + "'";
  const std::string recent = "select * from BootRecord where dkey in (" + week + ") and rmflag=0";
  const std::string around =
      "select exists(select 1 from BootRecord indexed by BootRecordByDay where dkey<=" + std::to_string(first - kDay) +
      " and rmflag=0), exists(select 1 from BootRecord indexed by BootRecordByDay where dkey>=" +
      std::to_string(last + kDay) + " and dkey <= " + std::to_string(TodayDayKey()) + " and rmflag=0)";
  // In the transactions the store runs them in.
  size->statements = {"select * from BootRecord limit 1",
                      "select name from sqlite_master where type='index' and name in "
                      "('BootRecordByDay','BootRecordByDayDesc','BootRecordByKey','NewItemsByKey')",
                      "begin",
                      "select * from BootRecord indexed by BootRecordByDayDesc where dkey<=" +
                          std::to_string(list.back().dkey) + " and rmflag=0 order by dkey  desc limit 80",
                      "commit",
                      recent,
                      "begin",
                      around,
                      "commit",
                      recent,
                      around};
  {
    CString first, last;
    std::vector<int32_t> days;
    BootRecordStore store;
    store.QueryDayKeys(last, first, days);
  }
  return SetDatabaseAside("chart", size->boots, &size->file);
}

bool Round(IWbxSqlDatabase* sql, Size* size, bool chartFirst) {
  std::string db = GetBootRecordDbPath();
  if (!MoveFileA(size->file.c_str(), db.c_str())) return false;
  g_now = size->now;
  ChartClockForTesting().Publish(&BenchClock);
  bool created = true;
  auto chartSide = [&] {
    CWndSpeedChart host;
    RECT r = {0, 0, 900, 465};
    if (!host.Create(g_parent, r, nullptr, WS_CHILD) || !host.m_chart.m_hWnd) created = false;
    host.DestroyWindow();
  };
  auto rawSide = [&] {
    uint32_t h = 0;
    sql->Open(db.c_str(), &h);
    for (const std::string& s : size->statements) sql->Exec(h, s.c_str(), EmptyRow, nullptr, nullptr);
    sql->Close(h);
  };
  TakeJournal();
  if (chartFirst) size->chart.ms.push_back(Time(chartSide));
  std::string ran = TakeJournal();
  size->raw.ms.push_back(Time(rawSide));
  TakeJournal();
  if (!chartFirst) {
    size->chart.ms.push_back(Time(chartSide));
    ran = TakeJournal();
  }
  // The bare side must run what the chart's store ran.
  bool mirrors = RanEveryShape(ran, size->statements);
  return MoveFileA(db.c_str(), size->file.c_str()) != FALSE && created && mirrors;
}

}  // namespace

int main() {
  if (int failed = StartBootBench()) return failed;
  ChartBenchParent parent;
  g_parent = parent.hwnd;
  Size sizes[2];
  // The boot-time page holds the service while its chart comes and goes.
  IWbxPlugin* service = CreateKernelObject(kWbxStartOptimize);
  bool measured = g_parent && service && MeasureKernelSizes(sizes, Prepare, Round);
  if (service) ReleaseKernelObject(service);
  if (!measured) return 1;
  const Size& small = sizes[0];
  const Size& large = sizes[1];
  printf("chart_load_1k_ms %.3f\nraw_load_1k_ms %.3f\n", small.chart.Least(), small.raw.Least());
  printf("chart_load_10k_ms %.3f\nraw_load_10k_ms %.3f\n", large.chart.Least(), large.raw.Least());
  double r = std::max(small.chart.Least() / small.raw.Least(), large.chart.Least() / large.raw.Least());
  double g = large.chart.Least() / small.chart.Least();
  double rawGrowth = large.raw.Least() / small.raw.Least();
  printf("chart_vs_raw_ratio %.3f\nchart_growth_1k_10k %.3f\nraw_growth_1k_10k %.3f\n", r, g, rawGrowth);
  return 0;
}
