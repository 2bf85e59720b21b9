// Times the boot record store's opening and its three whole-table queries
// over databases of 1,000 and 10,000 boots, each against the same
// statements run straight through kernel object 80 with an empty row
// callback. Other work on the machine only ever adds time, and drifts: the
// two sides and the two sizes are measured by turns in each round, and each
// figure is the least of all rounds (the median is printed beside it).
// store.sh runs it as the boot-time program ("VantalBramlet.exe") in a suite
// folder of its own, with the stand-in kernel beside it:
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
#include "module/suite/kernel.h"
#include "module/suite/suite.h"

namespace {

const int kOps = 4;
const char* const kOpNames[kOps] = {"open", "latest", "daykeys", "haslatest"};

// One database size: its file while not in use, the clock that puts all of
// its boots up to today, and the bare statements of the store's queries.
struct Size {
  int boots = 0;
  std::string file;
  int64_t now = 0;
  std::string upTo, latest80, allDays;
  Samples store[kOps], raw[kOps];
};

// A store creates the tables (with nothing to import), then the rows go in;
// the file is moved aside until its size's turn.
bool Prepare(IWbxSqlDatabase* sql, Size* size) {
  size->now = NewFilledDatabase(sql, size->boots);
  int days = (size->boots + kBootsPerDay - 1) / kBootsPerDay;
  TakeJournal();

  std::vector<BootRecord> list;
  std::vector<int32_t> dayList;
  BOOL has = FALSE;
  {
    BootRecordStore store;
    CString first, last;
    store.QueryLatest(list);
    store.QueryDayKeys(last, first, dayList);
    has = store.HasLatestUpTo();
  }
  if (list.empty() || dayList.size() != size_t(days) || !has) {
    fprintf(stderr, "store answered nothing for %d boots\n", size->boots);
    return false;
  }
  std::string today = std::to_string(TodayDayKey());
  size->upTo = "select * from BootRecord not indexed where dkey<=" + today + " and rmflag=0";
  size->latest80 =
      "select * from BootRecord indexed by BootRecordByDayDesc where dkey<=" + std::to_string(list.back().dkey) +
      " and rmflag=0 order by dkey  desc limit 80";
  size->allDays = "select * from BootRecord not indexed where rmflag=0 and dkey <= " + today;
  // The bare side must run what the store ran.
  std::string journal = TakeJournal();
  for (const std::string* statement : {&size->upTo, &size->latest80, &size->allDays}) {
    if (journal.find("exec " + *statement + "\n") == std::string::npos) {
      fprintf(stderr, "the store did not run: %s\n", statement->c_str());
      return false;
    }
  }

  return SetDatabaseAside("boots", size->boots, &size->file);
}

// One round over one size: each operation of the store and its bare
// statements back to back, in an order that alternates between rounds.
bool Round(IWbxSqlDatabase* sql, Size* size, bool storeFirst) {
  std::string db = GetBootRecordDbPath();
  if (!MoveFileA(size->file.c_str(), db.c_str())) return false;
  g_now = size->now;
  auto pair = [&](int op, auto storeSide, auto rawSide) {
    if (storeFirst) size->store[op].ms.push_back(Time(storeSide));
    size->raw[op].ms.push_back(Time(rawSide));
    if (!storeFirst) size->store[op].ms.push_back(Time(storeSide));
  };
  pair(
      0, [] { BootRecordStore s; },
      [&] {
        uint32_t h = 0;
        sql->Open(db.c_str(), &h);
        sql->Exec(h, "select * from BootRecord limit 1", EmptyRow, nullptr, nullptr);
        sql->Close(h);
      });
  {
    BootRecordStore store;
    uint32_t h = 0;
    sql->Open(db.c_str(), &h);
    std::vector<BootRecord> list;
    CString first, last;
    std::vector<int32_t> dayList;
    // Each side of a whole-table read follows a commit of a third connection
    // (the first boot's reinstall flag turned over, untimed), so the store
    // reads the table as it does the first time (a repeated read of an
    // unchanged file is served from what the process kept and runs no
    // statement), and neither side's connection has the pages cached.
    uint32_t writer = 0;
    sql->Open(db.c_str(), &writer);
    auto touch = [&] {
      sql->Exec(writer, "update BootRecord set reinstallflag=1-reinstallflag where rowid=1", nullptr, nullptr, nullptr);
    };
    auto coldPair = [&](int op, auto storeSide, auto rawSide) {
      auto cold = [&](auto side) {
        touch();
        return Time(side);
      };
      if (storeFirst) size->store[op].ms.push_back(cold(storeSide));
      size->raw[op].ms.push_back(cold(rawSide));
      if (!storeFirst) size->store[op].ms.push_back(cold(storeSide));
    };
    coldPair(
        1, [&] { store.QueryLatest(list); },
        [&] {
          sql->Exec(h, size->upTo.c_str(), EmptyRow, nullptr, nullptr);
          sql->Exec(h, size->latest80.c_str(), EmptyRow, nullptr, nullptr);
        });
    coldPair(
        2, [&] { store.QueryDayKeys(last, first, dayList); },
        [&] { sql->Exec(h, size->allDays.c_str(), EmptyRow, nullptr, nullptr); });
    coldPair(
        3, [&] { store.HasLatestUpTo(); }, [&] { sql->Exec(h, size->upTo.c_str(), EmptyRow, nullptr, nullptr); });
    sql->Close(writer);
    sql->Close(h);
  }
  // Every statement adds to the journal, on both sides: it is kept short.
  TakeJournal();
  return MoveFileA(db.c_str(), size->file.c_str()) != FALSE;
}

}  // namespace

int main() {
  if (int failed = StartBootBench()) return failed;
  Size sizes[2];
  if (!MeasureKernelSizes(sizes, Prepare, Round)) return 1;

  const Size& small = sizes[0];
  const Size& large = sizes[1];
  double worstRatio = 0, worstMedianRatio = 0, worstGrowth = 0;
  for (int i = 0; i < kOps; ++i) {
    for (const Size* size : {&small, &large}) {
      const char* k = size == &large ? "10k" : "1k";
      printf("store_%s_%s_ms %.3f\nraw_%s_%s_ms %.3f\n", kOpNames[i], k, size->store[i].Least(), kOpNames[i], k,
             size->raw[i].Least());
      printf("store_%s_%s_median_ms %.3f\nraw_%s_%s_median_ms %.3f\n", kOpNames[i], k, size->store[i].Median(),
             kOpNames[i], k, size->raw[i].Median());
    }
    double r = std::max(small.store[i].Least() / small.raw[i].Least(), large.store[i].Least() / large.raw[i].Least());
    double m =
        std::max(small.store[i].Median() / small.raw[i].Median(), large.store[i].Median() / large.raw[i].Median());
    double g = (large.store[i].Least() / large.boots) / (small.store[i].Least() / small.boots);
    printf("store_vs_raw_%s %.3f\nstore_vs_raw_%s_median %.3f\nstore_growth_%s %.3f\n", kOpNames[i], r, kOpNames[i], m,
           kOpNames[i], g);
    worstRatio = std::max(worstRatio, r);
    worstMedianRatio = std::max(worstMedianRatio, m);
    worstGrowth = std::max(worstGrowth, g);
  }
  printf("store_vs_raw_ratio %.3f\nstore_vs_raw_ratio_median %.3f\nstore_growth_1k_10k %.3f\n", worstRatio,
         worstMedianRatio, worstGrowth);
  return 0;
}
