// The roads the demo host can walk: one line each.
#include "tools/roads/road.h"

#include <stdio.h>

namespace velox_demo {

bool WalkBootPage(Road& road);
bool WalkChart(Road& road);
bool WalkOneClickPage(Road& road);
bool WalkBootTime(Road& road);
bool WalkBootTimeTab(Road& road);

namespace {

// ListRoads prints in this order. An entry that leaves out the last field gets a NULL page, so
// only oneclick and myboottime name one.
const RoadEntry kRoads[] = {
    {L"bootpage", WalkBootPage, L"the boot-time page comes up with its figures"},
    {L"chart", WalkChart, L"the history tab: first page, a tip, an older day, the next page, a deletion"},
    {L"oneclick", WalkOneClickPage,
     L"the one-click page: start view, its tabs, a scan, the run with its dialog, the result, the history",
     L"oneclick"},
    {L"boottime", WalkBootTime, L"the boot-time result: figures, a cost's tip, disabling an entry that asks"},
    {L"myboottime", WalkBootTimeTab,
     L"the one-click page's boot-time tab: figures, a row's tip, disabling an entry that asks", L"oneclick"},
};

}  // namespace

const RoadEntry* FindRoad(const wchar_t* name) {
  for (const RoadEntry& road : kRoads) {
    // The comparison ignores case, so "Chart" finds chart. The pointer leads into the static table
    // and stays valid for the whole run.
    if (lstrcmpiW(road.name, name) == 0) return &road;
  }
  return nullptr;
}

void ListRoads() {
  for (const RoadEntry& road : kRoads) {
    char line[512];
    // _snprintf leaves a cut-off line without a terminator, so the last byte is held back here and
    // zeroed next.
    _snprintf(line, sizeof(line) - 1, "  %-12ls %ls\n", road.name, road.summary);
    line[sizeof(line) - 1] = 0;
    fputs(line, stdout);
  }
  fflush(stdout);
}

}  // namespace velox_demo
