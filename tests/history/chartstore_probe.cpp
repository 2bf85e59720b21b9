// The chart over a real store: run as the boot-time program in a suite
// folder with the stand-in kernel (the store picks its database by the
// program's name), it fills the database, runs the chart's loading and
// pages and writes one line per failed check to the output file. Its exit
// code is the number of failed checks.
//   chartstoreprobe.exe <output>
#include <windows.h>

#include <shellapi.h>
#include <stdio.h>
#include <time.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "boottime/boottick.h"
#include "history/bootrecordstore.h"
#include "history/speedchart.h"
#include "module/suite/kernel.h"
#include "module/suite/suite.h"
#include "module/system/regmsg.h"
#include "tests/common/boot_keys.h"
#include "tests/common/fake_startopt.h"

namespace {

const int64_t kDay = 86400;
// 2014-03-05 00:00 UTC and the probe's "now", noon ten days later.
const int64_t kBase = 1394006400;
int64_t g_now = kBase + 10 * kDay + 12 * 3600;
int64_t ProbeClock() { return g_now; }
uint32_t Vouch(DWORD) { return 1; }
IStartOptimize2* Service() { return new velox_test::FakeService({}); }

std::string g_failures;
int g_failed = 0;
void Check(bool ok, const std::string& what) {
  if (ok) return;
  ++g_failed;
  g_failures += what + "\n";
}

std::string Key(int64_t t) { return velox_test::BootKeyAt(t); }
int32_t Midnight(int64_t t) { return velox_test::DayKeyAt(t); }

struct Boot {
  int64_t time;
  uint32_t ms;
  std::string newborn;
};

// Starts a fresh database and stores one boot per (time, ms) in order.
void FillBoots(const std::vector<Boot>& boots);
void Fill(const std::vector<std::pair<int64_t, uint32_t>>& boots) {
  std::vector<Boot> all;
  for (const auto& b : boots) all.push_back({b.first, b.second, ""});
  FillBoots(all);
}

void FillBoots(const std::vector<Boot>& boots) {
  std::string db = GetBootRecordDbPath();
  DeleteFileA(db.c_str());
  { BootRecordStore creating; }
  auto* sql = reinterpret_cast<IWbxSqlDatabase*>(CreateKernelObject(kWbxSqlDatabase));
  if (!sql) return;
  uint32_t h = 0;
  sql->Open(db.c_str(), &h);
  sql->Exec(h, "begin", nullptr, nullptr, nullptr);
  for (const auto& b : boots) {
    std::string insert =
        "insert into BootRecord(dkey, bootkey, newborn, btime, rmflag, powerspeedflag, "
        "leakfixflag, reinstallflag)values('" +
        std::to_string(Midnight(b.time)) + "', '" + Key(b.time) + "', '" + b.newborn + "', '" +
        std::to_string(int32_t(b.ms ^ kBootTickKey)) + "', '0', '0', '0', '0')";
    sql->Exec(h, insert.c_str(), nullptr, nullptr, nullptr);
  }
  sql->Exec(h, "commit", nullptr, nullptr, nullptr);
  sql->Close(h);
  ReleaseKernelObject(reinterpret_cast<IWbxPlugin*>(sql));
}

HWND g_parent = nullptr;

// The new items of today and the six days before, each name once; the
// summary line counts them.
void RecentNewItemsAndSummary() {
  FillBoots({{g_now - 8 * kDay, 30000, "old.exe"},
             {g_now - 3 * kDay, 30000, "a.exe,c.exe"},
             {g_now - 3600, 31000, "A.exe,b.exe,"}});
  {
    CSpeedChart chart;
    std::map<uint32_t, std::set<CString>> recent;
    chart.CollectRecentNewItems(recent);
    Check(recent.size() == 2, "recent: two boots, got " + std::to_string(recent.size()));
    Check(recent[31000].count(L"a.exe") == 1, "recent: names in lower case");
    Check(chart.CountRecentNewItems() == 3,
          "recent: a.exe counts once, got " + std::to_string(chart.CountRecentNewItems()));
    CString text = chart.GetSummaryText();
    Check(text.Find(L"button:16000") >= 0 && text.Find(L" 3 ") >= 0, "summary: the link with 16000 and 3");
    chart.ignoredNames = {L"c.exe"};
    Check(chart.CountRecentNewItems() == 2, "recent: an ignored name drops out");
  }
  FillBoots({{g_now - 8 * kDay, 30000, "old.exe"}});
  CSpeedChart empty;
  Check(empty.GetSummaryText().Compare(
            L"\x6700\x8fd1\x6ca1\x6709\x65b0\x589e\x5f00\x673a\x542f\x52a8\x7684\x8f6f\x4ef6") == 0,
        "summary: none in the last seven days");
}

// 45 boots on three days up to K, stored in boot order, ten columns: the page
// of K shows the 30 stored last.
void PageOfTheLastStored() {
  std::vector<std::pair<int64_t, uint32_t>> boots;
  for (int d = 0; d < 3; ++d)
    for (int b = 0; b < 15; ++b) boots.push_back({kBase + (5 + d) * kDay + 3600 + 60 * b, 20000 + 100 * b});
  Fill(boots);
  CSpeedChart chart;
  for (int i = 0; i < 10; ++i) chart.EnsureDay(Midnight(kBase + i * kDay));
  RECT r = {0, 0, 900, 465};
  if (!chart.Create(g_parent, r, nullptr, WS_CHILD)) {
    Check(false, "page: no chart window");
    return;
  }
  Check(chart.dayLabels.size() == 10, "page: ten columns");
  Check(chart.Slider().allDayKeys.size() == 3,
        "page: three slider days, got " + std::to_string(chart.Slider().allDayKeys.size()));
  chart.ShowPage(2);
  Check(chart.Dots().size() == 30, "page: 30 dots, got " + std::to_string(chart.Dots().size()));
  Check(chart.RecordCount() == 30, "page: 30 records");
  if (const ChartRecord* r = chart.RecordOf(0)) {
    std::string first(r->bootKey.GetLength(), ' ');
    for (int i = 0; i < r->bootKey.GetLength(); ++i) first[size_t(i)] = char(r->bootKey[i]);
    Check(first == Key(boots[15].first), "page: the first shown is boot 15, got " + first);
  }
  chart.DestroyWindow();
}

// The host's loading: two recorded days, today one of them, give five empty
// days from tomorrow at the current time of day.
void HostPadsFromTomorrow() {
  Fill({{g_now - kDay - 3600, 30000}, {g_now - 3600, 40000}});
  CWndSpeedChart host;
  RECT r = {0, 0, 900, 465};
  if (!host.Create(g_parent, r, nullptr, WS_CHILD)) {
    Check(false, "host: no window");
    return;
  }
  Check(host.m_chart.Days().size() == 7, "host: seven days, got " + std::to_string(host.m_chart.Days().size()));
  Check(host.m_chart.RecordCount() == 2, "host: two boots");
  for (int i = 1; i <= 5; ++i)
    Check(host.m_chart.Days().count(int32_t(g_now + i * kDay)) == 1, "host: empty day " + std::to_string(i));
  if (!host.m_chart.Boots().empty())
    Check(host.m_chart.Boots().rbegin()->second.record.bootKey.GetLength() == 14, "host: the key read whole");
  host.DestroyWindow();
}

// Deleting a boot's dot: while another connection holds the database the
// removal is not stored and the dot stays; once it lets go, the removal is
// stored and the dot goes.
void EraseKeepsTheDotOfARemovalNotStored() {
  Fill({{g_now - 7200, 30000}, {g_now - 3600, 40000}});
  CWndSpeedChart host;
  RECT r = {0, 0, 900, 465};
  if (!host.Create(g_parent, r, nullptr, WS_CHILD)) {
    Check(false, "erase: no window");
    return;
  }
  CSpeedChart& chart = host.m_chart;
  Check(chart.Dots().size() == 2, "erase: two dots, got " + std::to_string(chart.Dots().size()));
  auto* sql = reinterpret_cast<IWbxSqlDatabase*>(CreateKernelObject(kWbxSqlDatabase));
  uint32_t h = 0;
  if (!sql || FAILED(sql->Open(GetBootRecordDbPath().c_str(), &h)) ||
      FAILED(sql->Exec(h, "begin exclusive", nullptr, nullptr, nullptr))) {
    Check(false, "erase: the database could not be held");
  } else if (!chart.Dots().empty()) {
    Check(::SendMessageW(chart, GetChartEraseChartItemMsg(), 0, 0) == 1, "erase: a removal not stored answers 1");
    Check(chart.Dots()[0]->alive && chart.Dots()[0]->IsVisible(), "erase: its dot stays");
    Check(chart.ErasedRecords().empty(), "erase: nothing shown as erased");
    sql->Exec(h, "commit", nullptr, nullptr, nullptr);
    Check(::SendMessageW(chart, GetChartEraseChartItemMsg(), 0, 0) == 0, "erase: stored once the file is free");
    Check(!chart.Dots()[0]->alive && !chart.Dots()[0]->IsVisible(), "erase: then its dot goes");
    Check(chart.ErasedRecords().size() == 1, "erase: one record erased");
  }
  if (sql) {
    if (h) sql->Close(h);
    ReleaseKernelObject(reinterpret_cast<IWbxPlugin*>(sql));
  }
  host.DestroyWindow();
  BootRecordStore after;
  std::vector<BootRecord> latest;
  after.QueryLatest(latest);
  Check(latest.size() == 1, "erase: one boot left in the store, got " + std::to_string(latest.size()));
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc < 2) return 100;
  DriverQueryForTesting().Publish(&Vouch);
  BootStoreClockForTesting().Publish(&ProbeClock);
  ChartClockForTesting().Publish(&ProbeClock);
  ChartServiceSourceForTesting().Publish(&Service);
  std::wstring absent = std::wstring(argv[1]) + L".absent.ini";
  BootStoreSettingsPathForTesting().Publish(absent.c_str());
  if (FAILED(BindPluginKernel()) || GetBootRecordDbPath().empty()) {
    Check(false, "not run as VantalBramlet.exe beside WrenBox\\wbxkernl.dll");
  } else {
    g_parent =
        CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 900, 465, nullptr, nullptr, nullptr, nullptr);
    PageOfTheLastStored();
    RecentNewItemsAndSummary();
    HostPadsFromTomorrow();
    EraseKeepsTheDotOfARemovalNotStored();
    DestroyWindow(g_parent);
    DeleteFileA(GetBootRecordDbPath().c_str());
  }
  HANDLE f = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    DWORD put = 0;
    WriteFile(f, g_failures.data(), DWORD(g_failures.size()), &put, nullptr);
    CloseHandle(f);
  }
  return g_failed;
}
