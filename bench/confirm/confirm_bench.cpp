// Time per row of "select all" in the run's confirmation dialog with 1,000
// and with 10,000 offered items, best of several rounds each, in this one
// run. Each measured pass starts with the caches cleared by a walk over a
// buffer larger than them: the rows of 10,000 items do not fit in a cache
// that holds 1,000, and the ratio is to show how the dialog's own work grows.
// Runs from the module folder of a suite laid out by confirm.sh, where
// the dialog finds the stand-in engine and its layout.
//
//   confirm_bench.exe [rounds]
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "module/suite/suite.h"
#include "pages/optimise/confirmdlg.h"
#include "tests/common/fake_optmodel.h"
#include "ui/weave/loader.h"

namespace {

uint32_t TrustEverything(DWORD) { return 1; }

double Seconds(const LARGE_INTEGER& a, const LARGE_INTEGER& b) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

struct Run {
  CDlgWeavesConfirm* dialog;
  int rounds;
  double best;
};
Run* g_run = nullptr;

volatile unsigned g_sink = 0;
void ClearCaches() {
  static std::vector<unsigned char> buffer(64u << 20);
  unsigned sum = 0;
  for (size_t i = 0; i < buffer.size(); i += 64) sum += ++buffer[i];
  g_sink = g_sink + sum;
}

void CALLBACK Measure(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  Run* run = g_run;
  if (!run || !run->dialog->m_hWnd) return;
  for (int i = 0; i < run->rounds; ++i) {
    run->dialog->OnDeselectAll();
    ClearCaches();
    LARGE_INTEGER a, b;
    QueryPerformanceCounter(&a);
    run->dialog->OnSelectAll();
    QueryPerformanceCounter(&b);
    const double s = Seconds(a, b);
    if (s < run->best) run->best = s;
  }
  run->dialog->EndDialog(2);
}

// Seconds per row of the best select-all, or -1 when the dialog did not run.
double SelectAllPerRow(velox_test::FakeModel& model, size_t rows, int rounds) {
  velox_test::FakeCategory* category = model.Category(L"bench");
  std::vector<IOptItem*> items;
  wchar_t name[32];
  for (size_t i = 0; i < rows; ++i) {
    wsprintfW(name, L"\u542f\u52a8\u9879 %u", unsigned(i));
    velox_test::FakeItem* soft = model.Soft(category, name);
    velox_test::FakeItem* item = model.Item(soft, 100);
    item->image = 7;  // no file icons: the rows alone are measured
    items.push_back(item);
  }
  CDlgWeavesConfirm dialog(nullptr);
  dialog.SetOfferedItems(items);
  Run run = {&dialog, rounds, 1e18};
  g_run = &run;
  SetTimer(nullptr, 0, 10, Measure);
  INT_PTR result = dialog.DoModal(nullptr);
  g_run = nullptr;
  if (result != 2 || run.best > 1e17) return -1;
  return run.best / double(rows);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 10;
  if (rounds < 1) rounds = 1;
  DriverQueryForTesting().Publish(TrustEverything);
  CWeaveUILoader& loader = GetSharedWeaveLoader();
  if (loader.Init(GetSuiteFolderCached()) != 1 || !LoadWeaveTheme(loader.application, loader.GetThemeFolder())) {
    fprintf(stderr, "no engine in the suite\n");
    return 1;
  }
  velox_test::FakeModel model;
  double small = 1e18, large = 1e18;
  // Both sizes by turns, so that a slow moment of the machine hits both.
  for (int i = 0; i < 2; ++i) {
    double s = SelectAllPerRow(model, 1000, rounds * 4);
    double l = SelectAllPerRow(model, 10000, rounds);
    if (s < 0 || l < 0) {
      fprintf(stderr, "the dialog did not run\n");
      return 1;
    }
    if (s < small) small = s;
    if (l < large) large = l;
  }
  printf("confirm_select_all_ns_per_row_1000 %.1f\n", small * 1e9);
  printf("confirm_select_all_ns_per_row_10000 %.1f\n", large * 1e9);
  printf("confirm_rows_growth_ratio %.3f\n", large / small);
  return 0;
}
