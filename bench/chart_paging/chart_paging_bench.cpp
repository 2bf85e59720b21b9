// Times the chart's next page, previous page and drag end (each with the
// page it loads and the navigation it rereads) over databases of 1,000 and
// 10,000 boots, against the day-window statements those commands ask of the
// store read straight through kernel object 80 with an empty row callback.
// Both sides and both sizes go by turns in each round; each figure is the
// least of all rounds. chart_paging.sh runs it as the boot-time program
// ("VantalBramlet.exe") in a suite folder of its own:
//   VantalBramlet.exe <work folder>
#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/common/bootbench.h"
#include "history/speedchart.h"
#include "tests/common/fake_startopt.h"

namespace {

IStartOptimize2* NoEntries() { return new velox_test::FakeService({}); }

struct Size {
  int boots = 0;
  std::string file;
  int64_t now = 0;
  Samples next, previous, drag, raw;
};

HWND g_parent = nullptr;

bool Prepare(IWbxSqlDatabase* sql, Size* size) {
  size->now = NewFilledDatabase(sql, size->boots);
  return SetDatabaseAside("paging", size->boots, &size->file);
}

// The slide's ticks, run at once: the timer is not waited for.
void Arrive(CSpeedChart& chart) {
  KillTimer(chart, 40001);
  for (int guard = 0; chart.Slider().IsSliding() && guard < 1000; ++guard) chart.Slider().OnSlideTick();
}

// What one command asks of the store: the window of the next or previous
// days, the check beyond it, the page of the target day with its rows after
// it, and the navigation's two checks.
std::vector<std::string> Statements(int32_t from, int32_t target, int32_t today) {
  auto window = [&](int32_t k) {
    return "select * from BootRecord indexed by BootRecordByDay where dkey>=" + std::to_string(k) +
           " and dkey <= " + std::to_string(today) + " and rmflag=0 order by dkey asc limit 40";
  };
  return {
      window(from + kDay),
      window(target + kDay),
      "select * from BootRecord not indexed where dkey <= " + std::to_string(target) +
          " and rmflag=0 order by rowid desc limit 40",
      "select * from BootRecord where rowid in (select rowid from BootRecord indexed by BootRecordByDay where dkey > " +
          std::to_string(target) + " and dkey <= " + std::to_string(today) +
          " and rmflag=0 order by rowid limit 40) order by rowid",
      "select * from BootRecord indexed by BootRecordByDayDesc where dkey<=" + std::to_string(target - kDay) +
          " and rmflag=0 order by dkey  desc limit 40",
      window(target + kDay)};
}

bool Round(IWbxSqlDatabase* sql, Size* size, bool chartFirst) {
  std::string db = GetBootRecordDbPath();
  if (!MoveFileA(size->file.c_str(), db.c_str())) return false;
  g_now = size->now;
  ChartClockForTesting().Publish(&BenchClock);
  bool ok = true;
  auto chartSide = [&] {
    CWndSpeedChart host;
    RECT r = {0, 0, 900, 465};
    CSpeedChart& chart = host.m_chart;
    if (!host.Create(g_parent, r, nullptr, WS_CHILD) || !chart.m_hWnd || chart.Slider().allDayKeys.size() < 20) {
      fprintf(stderr, "no chart over %d boots (%u days)\n", size->boots, unsigned(chart.Slider().allDayKeys.size()));
      ok = false;
      return;
    }
    host.LayoutChildren();
    chart.OnSize();
    const size_t n = chart.Slider().allDayKeys.size();
    chart.ShowPage(static_cast<int>(n / 2));
    chart.Slider().thumbX = chart.Slider().SlotXOf(n / 2);
    size->next.ms.push_back(Time([&] {
      chart.Slider().OnNextPage();
      Arrive(chart);
    }));
    size->previous.ms.push_back(Time([&] {
      chart.Slider().OnPreviousPage();
      Arrive(chart);
    }));
    chart.Slider().thumbX = chart.Slider().SlotXOf(n / 3);
    chart.Slider().OnSliderMove(0);
    size->drag.ms.push_back(Time([&] { chart.Slider().EndSliderMove(); }));
    if (chart.Days().empty()) {
      fprintf(stderr, "no page over %d boots\n", size->boots);
      ok = false;
    }
    host.DestroyWindow();
  };
  auto rawSide = [&] {
    int32_t today = TodayDayKey();
    int32_t middle = 0;
    LocalMidnightOf(kFirstDay + (size->now - kFirstDay) / 2, &middle);
    uint32_t h = 0;
    sql->Open(db.c_str(), &h);
    // Three commands' worth, as the chart side runs three.
    for (int32_t k : {middle, middle + int32_t(7 * kDay), middle - int32_t(30 * kDay)})
      for (const std::string& s : Statements(k, k + int32_t(7 * kDay), today))
        sql->Exec(h, s.c_str(), EmptyRow, nullptr, nullptr);
    sql->Close(h);
  };
  if (!chartFirst) size->raw.ms.push_back(Time(rawSide));
  chartSide();
  if (chartFirst) size->raw.ms.push_back(Time(rawSide));
  if (!MoveFileA(db.c_str(), size->file.c_str())) {
    fprintf(stderr, "database kept open\n");
    return false;
  }
  return ok;
}

}  // namespace

int main() {
  if (int failed = StartBootBench()) return failed;
  ChartServiceSourceForTesting().Publish(&NoEntries);
  ChartExtraInfoIniPathForTesting().Publish(L"");
  ChartBenchParent parent;
  g_parent = parent.hwnd;
  Size sizes[2];
  if (!g_parent || !MeasureKernelSizes(sizes, Prepare, Round)) return 1;
  const Size& small = sizes[0];
  const Size& large = sizes[1];
  auto commands = [](const Size& s) { return s.next.Least() + s.previous.Least() + s.drag.Least(); };
  printf("paging_next_1k_ms %.3f\npaging_previous_1k_ms %.3f\npaging_drag_end_1k_ms %.3f\n", small.next.Least(),
         small.previous.Least(), small.drag.Least());
  printf("paging_next_10k_ms %.3f\npaging_previous_10k_ms %.3f\npaging_drag_end_10k_ms %.3f\n", large.next.Least(),
         large.previous.Least(), large.drag.Least());
  printf("paging_raw_1k_ms %.3f\npaging_raw_10k_ms %.3f\n", small.raw.Least(), large.raw.Least());
  printf("paging_growth_1k_10k %.3f\n", commands(large) / commands(small));
  printf("paging_raw_growth_1k_10k %.3f\n", large.raw.Least() / small.raw.Least());
  printf("paging_vs_raw_ratio %.3f\n",
         std::max(commands(small) / small.raw.Least(), commands(large) / large.raw.Least()));
  return 0;
}
