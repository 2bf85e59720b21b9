// Time per item of the per-category item summary (BuildItemGroupSummary)
// and of a group's time (GetGroupTimeMs) at 1,000 and at 10,000 items, best
// of several rounds each, in this one run. The items spread over six
// categories, ten items a software item, as a large scan gives them.
//
//   summary_bench.exe [rounds]
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "pages/optimise/groupsummary.h"
#include "tests/common/fake_optmodel.h"

namespace {

uint32_t BootTime() { return 40000; }

struct Items {
  explicit Items(int count) {
    for (int c = 0; c < 6; ++c) categories.push_back(model.Category(L"c"));
    velox_test::FakeItem* soft = nullptr;
    for (int i = 0; i < count; ++i) {
      if (i % 10 == 0) soft = model.Soft(categories[size_t(i / 10) % categories.size()], L"s");
      all.push_back(model.Item(soft, uint32_t(37 * i % 5000), i % 3 ? 0.0f : 0.5f));
    }
    group = MakeItemGroup(all);
  }
  velox_test::FakeModel model;
  std::vector<velox_test::FakeCategory*> categories;
  std::vector<IOptItem*> all;
  ItemGroup group;
};

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

// Nanoseconds per item of `repeat` summaries of the set.
double BuildNs(const Items& items, int repeat, uint32_t* sink) {
  LARGE_INTEGER a, b;
  QueryPerformanceCounter(&a);
  for (int r = 0; r < repeat; ++r) {
    std::vector<ItemGroupSummary> out;
    BuildItemGroupSummary(items.all, out);
    *sink += GetSummaryItemCount(out);
  }
  QueryPerformanceCounter(&b);
  return Seconds(a, b) * 1e9 / (double(repeat) * double(items.all.size()));
}

double TimeNs(const Items& items, int repeat, uint32_t* sink) {
  LARGE_INTEGER a, b;
  QueryPerformanceCounter(&a);
  for (int r = 0; r < repeat; ++r) *sink += GetGroupTimeMs(items.group);
  QueryPerformanceCounter(&b);
  return Seconds(a, b) * 1e9 / (double(repeat) * double(items.all.size()));
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 15;
  if (rounds < 1) rounds = 1;
  GroupSummaryBootTimeForTesting().Publish(BootTime);
  Items small(1000), large(10000);
  uint32_t sink = 0;
  double build1 = 1e18, build10 = 1e18, time1 = 1e18, time10 = 1e18;
  // Both sizes by turns, the same number of items each, so that a slow
  // moment of the machine hits both.
  for (int i = 0; i < rounds; ++i) {
    double v = BuildNs(small, 200, &sink);
    if (v < build1) build1 = v;
    v = BuildNs(large, 20, &sink);
    if (v < build10) build10 = v;
    v = TimeNs(small, 400, &sink);
    if (v < time1) time1 = v;
    v = TimeNs(large, 40, &sink);
    if (v < time10) time10 = v;
  }
  const double buildRatio = build10 / build1, timeRatio = time10 / time1;
  printf("summary_build_ns_per_item_1000 %.1f\n", build1);
  printf("summary_build_ns_per_item_10000 %.1f\n", build10);
  printf("group_time_ns_per_item_1000 %.1f\n", time1);
  printf("group_time_ns_per_item_10000 %.1f\n", time10);
  printf("summary_build_growth_ratio %.3f\n", buildRatio);
  printf("group_time_growth_ratio %.3f\n", timeRatio);
  printf("summary_growth_ratio %.3f\n", buildRatio > timeRatio ? buildRatio : timeRatio);
  return sink == 0xFFFFFFFFu ? 2 : 0;
}
