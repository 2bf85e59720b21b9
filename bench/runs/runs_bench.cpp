// The startup-item list page with rows of generated items, in this one run:
//
// - sort: each of the five sortable columns in both directions, picked by a
//   header click, the rows sorted from one order through the page's Compare
//   (its sort callback, as the engine calls it); the time per comparison at
//   20,000 rows over that at 2,000. A comparison sort makes about n log n
//   comparisons, so the time per row cannot stay flat; per comparison it
//   shows whether Compare grows with the list. The baseline is a sort of the
//   same rows whose comparison only reaches the item through the row and
//   reads one key: its growth is what the memory alone costs as the rows
//   spread, and the page's growth over it is Compare's own. The header
//   clicks themselves (the engine's sort and relayout) are timed per row.
// - first rows: the time until the first 20 rows of 20,000 are on screen
//   against the time until the whole list is (every batch, then the final
//   sort and paint). The batch timer's waits are left out: they are there by
//   design and would make the share a figure of the timer alone.
//
// Each measured pass starts with the caches cleared by a walk over a buffer
// larger than them. Runs from the module folder of a suite laid out by
// runs.sh, where the page finds the stand-in engine and its layout.
//
//   runs_bench.exe [rounds]
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/weavehost.h"
#include "module/suite/suite.h"
#include "pages/startup/runspage.h"
#include "tests/common/fake_startupitem.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace {

using velox_test::FakeStartupItem;

const int kSmall = 2000, kLarge = 20000;
const DWORD kHoldFlags = 0xFFF0;

uint32_t TrustEverything(DWORD) { return 1; }

const char kHostLayout[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<layout id=\"1\" width=\"960\" height=\"560\" visible=\"false\" background=\"#FFFFFF\">"
    "<panel id=\"7\" rect=\"0,0,960,560\"/></layout>";

volatile unsigned g_sink = 0;
void ClearCaches() {
  static std::vector<unsigned char> buffer(64u << 20);
  unsigned sum = 0;
  for (size_t i = 0; i < buffer.size(); i += 64) sum += ++buffer[i];
  g_sink = g_sink + sum;
}

double Now() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) / double(f.QuadPart);
}

class Group final : public IStartupGroup {
 public:
  std::vector<IStartupItem*> items;
  void SetName(const wchar_t*) override {}
  void AddKind(int32_t) override {}
  void SetCritical(int) override {}
  int AddEntry(IStartOptimize2*, int32_t) override { return 0; }
  int GetCount() override { return int(items.size()); }
  IStartupItem* GetItem(int i) override { return i >= 0 && i < GetCount() ? items[size_t(i)] : nullptr; }
  IStartupItem* FindByIndex(uint32_t) override { return nullptr; }
  std::wstring GetName() override { return L"bench"; }
  void SetBootCosts(IOptBoottimeEx*) override {}
  void MarkNewItems(int32_t, const std::vector<std::wstring>&) override {}
};

// Items with every sort key spread, ties included, the same for each run.
std::vector<std::unique_ptr<FakeStartupItem>> MakeItems(int count) {
  uint32_t seed = 20261228u;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  std::vector<std::unique_ptr<FakeStartupItem>> items;
  items.reserve(size_t(count));
  const wchar_t* stems[] = {L"Updater", L"helper", L"Sync", L"tray", L"Agent", L"launcher", L"Service", L"notify"};
  for (int i = 0; i < count; ++i) {
    wchar_t name[64];
    const uint32_t r = next();
    wsprintfW(name, L"%s %05u", stems[r % 8], unsigned((r >> 8) % 100000));
    std::unique_ptr<FakeStartupItem> item(new FakeStartupItem(name, int32_t(next() % 3)));
    item->disableRate = int32_t(next() % 201) - 100;
    item->bootCost = next();
    item->adviceClass = int32_t(next() % 5);
    item->adviceRank = int32_t(next() % 6);
    items.push_back(std::move(item));
  }
  return items;
}

struct Page {
  IWeaveElement* parent = nullptr;
  HWND hwnd = nullptr;
  std::unique_ptr<CRunsPage> page;
  CComPtr<IWeaveContainer> list;
  CComPtr<IWeaveListHeader> header;

  bool Make() {
    page.reset(new CRunsPage);
    RECT r = {0, 50, 940, 520};
    CComPtr<IWeaveElement> root;
    if (!page->Create(parent, &r, &root) || !page->list() || !page->header()) return false;
    page->list()->QueryInterface(IID_IWeaveContainer, reinterpret_cast<void**>(&list));
    page->header()->QueryInterface(IID_IWeaveListHeader, reinterpret_cast<void**>(&header));
    return list && header;
  }
  // A category switch: the page lets go of its rows (and their buttons'
  // sink records) before the items go.
  void Clear() {
    static int switches = 0;
    page->ShowCategory((L"bench-" + std::to_wstring(++switches)).c_str());
  }
  CComPtr<IWeaveElement> Column(LONG i) {
    CComPtr<IWeaveElement> e;
    header->GetItem(i, &e);
    return e;
  }
  // The rows of `items` in their own order, placed once.
  void SetRows(const std::vector<std::unique_ptr<FakeStartupItem>>& items, bool create) {
    IWeaveElement* l = page->list();
    l->RemoveAllChildren();
    l->ModifyState(kHoldFlags, 0, FALSE);
    for (const auto& item : items) {
      if (create)
        page->CreateRow(item.get());
      else
        l->AppendChild(page->RowOf(item.get()));
    }
    l->ModifyState(0, kHoldFlags, FALSE);
  }
};

// Two clicks on each sortable column, both directions of each, so that a
// round leaves the directions as it found them. With `sortCompare`, a click
// only picks the column and direction (the list has no callback then) and
// the rows, in their first order, are sorted through the page's Compare as
// the engine does; else the click sorts the list itself, relaying it out.
double SortRound(Page& p, const std::vector<IWeaveElement*>& rows, bool sortCompare, double* compares) {
  weavesUI::Iweave_sort* cb = p.page->sortCallback();
  double total = 0, count = 0;
  std::vector<IWeaveElement*> order;
  for (LONG column = 0; column < 5; ++column) {
    CComPtr<IWeaveElement> header = p.Column(column);
    for (int click = 0; click < 2; ++click) {
      if (sortCompare) {
        p.list->SetSortCallback(nullptr);
        p.page->OnColumnClick(header);
        p.list->SetSortCallback(cb);
        order = rows;
      }
      ClearCaches();
      const double t0 = Now();
      if (sortCompare) {
        std::stable_sort(order.begin(), order.end(), [&](IWeaveElement* a, IWeaveElement* b) {
          ++count;
          return cb->Compare(0, 0, a, b) == -1;
        });
      } else {
        p.page->OnColumnClick(header);
      }
      total += Now() - t0;
    }
  }
  if (compares) *compares = count;
  return total;
}

// The baseline: as many sorts of the same rows by a comparison that reaches
// the item through the row as Compare does and reads one key, nothing else.
double BareRound(const std::vector<IWeaveElement*>& rows, double* compares) {
  double total = 0, count = 0;
  std::vector<IWeaveElement*> order;
  auto key = [](IWeaveElement* e) {
    DWORD_PTR data = 0;
    e->GetUserData(&data);
    return reinterpret_cast<IStartupItem*>(data)->GetDisableRate();
  };
  for (int sort = 0; sort < 10; ++sort) {
    order = rows;
    ClearCaches();
    const double t0 = Now();
    std::stable_sort(order.begin(), order.end(), [&](IWeaveElement* a, IWeaveElement* b) {
      ++count;
      return sort % 2 ? key(b) < key(a) : key(a) < key(b);
    });
    total += Now() - t0;
  }
  *compares = count;
  return total;
}

struct SortFigures {
  double perCompare = -1, perRow = -1, barePerCompare = -1, clickPerRow = -1, compares = 0;
};

SortFigures MeasureSort(Page& p, int rows, int rounds) {
  SortFigures f;
  std::vector<std::unique_ptr<FakeStartupItem>> items = MakeItems(rows);
  p.SetRows(items, true);
  if (GetWeaveChildCount(p.page->list()) != ULONG(rows)) return f;
  std::vector<IWeaveElement*> first;
  for (const auto& item : items) first.push_back(p.page->RowOf(item.get()));
  double best = 1e18, bestBare = 1e18, bestClick = 1e18, bareCompares = 0;
  for (int i = 0; i < rounds; ++i) {
    const double t = SortRound(p, first, true, &f.compares);
    if (t < best) best = t;
    const double b = BareRound(first, &bareCompares);
    if (b < bestBare) bestBare = b;
  }
  // The clicks relay every row out after each sort: fewer rounds of them.
  for (int i = 0; i < (rounds + 2) / 3; ++i) {
    p.SetRows(items, false);
    const double c = SortRound(p, first, false, nullptr);
    if (c < bestClick) bestClick = c;
  }
  p.Clear();
  if (f.compares <= 0 || bareCompares <= 0) return f;
  f.perCompare = best / f.compares;
  f.perRow = best / (10.0 * rows);
  f.barePerCompare = bestBare / bareCompares;
  f.clickPerRow = bestClick / (10.0 * rows);
  return f;
}

struct ShowFigures {
  double first = -1, whole = -1;
};

// As the page shows a category: the rows added under a held placement (the
// first batch at once, the rest queued), the list sorted and painted; then
// each batch and its paint, and the final sort and paint.
ShowFigures MeasureShow(Page& p, int rows, int rounds) {
  ShowFigures best{1e18, 1e18};
  std::vector<std::unique_ptr<FakeStartupItem>> items = MakeItems(rows);
  Group group;
  for (const auto& item : items) group.items.push_back(item.get());
  for (int i = 0; i < rounds; ++i) {
    p.Clear();
    ClearCaches();
    const double t0 = Now();
    IWeaveElement* l = p.page->list();
    l->ModifyState(kHoldFlags, 0, FALSE);
    p.page->AddGroupRows(&group);
    l->ModifyState(0, kHoldFlags, FALSE);
    p.list->SortChildren(0, 1);
    l->Redraw(TRUE);
    UpdateWindow(p.hwnd);
    const double t1 = Now();
    const ULONG firstRows = GetWeaveChildCount(l);
    while (!p.page->pendingItems().empty()) {
      p.page->OnTimer(CRunsPage::kBatchTimer);
      UpdateWindow(p.hwnd);
    }
    p.page->OnTimer(CRunsPage::kBatchTimer);
    UpdateWindow(p.hwnd);
    const double t2 = Now();
    if (firstRows != ULONG(CRunsPage::kBatchSize) || GetWeaveChildCount(l) != ULONG(rows)) return ShowFigures{};
    if (t1 - t0 < best.first) best.first = t1 - t0;
    if (t2 - t0 < best.whole) best.whole = t2 - t0;
  }
  p.Clear();
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 3;
  if (rounds < 1) rounds = 1;
  DriverQueryForTesting().Publish(TrustEverything);
  const std::wstring suite = GetSuiteFolderCached().GetString();
  CWeaveUILoader& loader = GetSharedWeaveLoader();
  if (loader.Init(suite.c_str()) != 1 || !LoadWeaveTheme(loader.application, loader.GetThemeFolder())) {
    fprintf(stderr, "no engine in the suite\n");
    return 1;
  }
  BenchHostWindow window;
  if (!window.Build(kHostLayout)) {
    fprintf(stderr, "no host window\n");
    return 1;
  }
  CComPtr<IWeaveElement> parent = window.Find(7);
  int result = 1;
  {
    Page p;
    p.hwnd = window.hwnd;
    p.parent = parent;
    if (p.hwnd) ShowWindow(p.hwnd, SW_SHOWNOACTIVATE);
    if (parent && p.Make()) {
      SortFigures small, large;
      // Both sizes by turns, so that a slow moment of the machine hits both.
      for (int i = 0; i < 2; ++i) {
        const SortFigures s = MeasureSort(p, kSmall, rounds * 3);
        const SortFigures l = MeasureSort(p, kLarge, rounds);
        if (s.perCompare < 0 || l.perCompare < 0) {
          small.perCompare = -1;
          break;
        }
        if (small.perCompare < 0 || s.perCompare < small.perCompare) small = s;
        if (large.perCompare < 0 || l.perCompare < large.perCompare) large = l;
      }
      const ShowFigures show = MeasureShow(p, kLarge, rounds);
      if (small.perCompare > 0 && large.perCompare > 0 && show.first > 0) {
        printf("sort_compares_2000 %.0f\n", small.compares);
        printf("sort_compares_20000 %.0f\n", large.compares);
        printf("sort_ns_per_compare_2000 %.1f\n", small.perCompare * 1e9);
        printf("sort_ns_per_compare_20000 %.1f\n", large.perCompare * 1e9);
        printf("sort_us_per_row_2000 %.3f\n", small.perRow * 1e6);
        printf("sort_us_per_row_20000 %.3f\n", large.perRow * 1e6);
        printf("sort_row_growth_ratio %.3f\n", large.perRow / small.perRow);
        printf("sort_bare_ns_per_compare_2000 %.1f\n", small.barePerCompare * 1e9);
        printf("sort_bare_ns_per_compare_20000 %.1f\n", large.barePerCompare * 1e9);
        printf("sort_bare_growth_ratio %.3f\n", large.barePerCompare / small.barePerCompare);
        printf("sort_click_us_per_row_2000 %.2f\n", small.clickPerRow * 1e6);
        printf("sort_click_us_per_row_20000 %.2f\n", large.clickPerRow * 1e6);
        printf("sort_click_row_growth_ratio %.3f\n", large.clickPerRow / small.clickPerRow);
        printf("sort_growth_ratio %.3f\n", large.perCompare / small.perCompare);
        printf("sort_growth_over_bare_ratio %.3f\n",
               (large.perCompare / small.perCompare) / (large.barePerCompare / small.barePerCompare));
        printf("first_rows_ms_20000 %.2f\n", show.first * 1e3);
        printf("whole_list_ms_20000 %.2f\n", show.whole * 1e3);
        printf("first_rows_share %.5f\n", show.first / show.whole);
        result = 0;
      } else {
        fprintf(stderr, "the page did not sort or show every row\n");
      }
    } else {
      fprintf(stderr, "no page\n");
    }
  }
  return result;
}
