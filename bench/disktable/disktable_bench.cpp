// Disk model table lookup: a caption that only the catch-all last row takes
// (the whole table considered) against one the first row takes and against
// one precompiled pattern matched once. Prints `name value`.
#include <chrono>
#include <cstdio>
#include <regex>
#include <string>

#include "extras/diskcore.h"

namespace {

template <class Fn>
double BestNsPerCall(Fn fn, int calls) {
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) fn();
    auto t1 = std::chrono::steady_clock::now();
    double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / calls;
    if (ns < best) best = ns;
  }
  return best;
}

volatile int g_sink;

}  // namespace

int main() {
  const std::wstring lastOnly = L"XYZZY QX-7000 Disk";
  const std::wstring firstRow = L"ST92011A";
  const std::wstring firmware = L"1.00";
  if (LookupDiskUnitClass(lastOnly, firmware) != 1 || LookupDiskUnitClass(firstRow, firmware) != 1) return 1;

  double last = BestNsPerCall([&] { g_sink = LookupDiskUnitClass(lastOnly, firmware); }, 20);
  double first = BestNsPerCall([&] { g_sink = LookupDiskUnitClass(firstRow, firmware); }, 2000);
  const std::wregex one(DiskModelTable[0].model, std::regex_constants::ECMAScript | std::regex_constants::icase);
  double precompiled = BestNsPerCall([&] { g_sink = std::regex_match(firstRow, one); }, 20000);

  std::printf("disktable_last_row_us %.1f\n", last / 1000);
  std::printf("disktable_first_row_us %.2f\n", first / 1000);
  std::printf("disktable_precompiled_us %.3f\n", precompiled / 1000);
  std::printf("disktable_last_vs_first_ratio %.1f\n", last / first);
  std::printf("disktable_last_vs_precompiled_ratio %.1f\n", last / precompiled);
  return 0;
}
