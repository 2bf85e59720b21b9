// Time per row of filling a skinned list box with rows of three widgets (an
// image, a text, a check box) at 1,000 and at 10,000 rows, best of several
// rounds each, in this one run. The list is filled as the pages fill it:
// drawing switched off meanwhile, then back on and painted.
//
//   list_bench.exe [rounds]
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include "platform/atlwin.h"
#include "ui/framework/buttons.h"
#include "ui/framework/listbox.h"
#include "ui/framework/skintable.h"
#include "ui/framework/tabcheck.h"
#include "ui/framework/textwnd.h"

namespace {

class CBenchParent
    : public CWindowImpl<CBenchParent, CWindow, CWinTraits<WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW>> {
 public:
  DECLARE_WND_CLASS_EX(L"VeloxListBenchParent", 0, COLOR_WINDOW)
  BEGIN_MSG_MAP(CBenchParent)
    WBX_REFLECT_LIST_MESSAGES()
  END_MSG_MAP()
};

double FillSeconds(HWND parent, int rows) {
  CWBListBox list;
  RECT r = {0, 0, 600, 400};
  if (!list.Create(parent, r, 1)) return -1;
  list.m_rowHeight = 36;
  list.AddColumn(0, 40, 0.0f);
  list.AddColumn(0, 200, 1.0f);
  list.AddColumn(0, 60, 0.0f);
  list.LayoutColumns(0);
  LARGE_INTEGER f, a, b;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&a);
  ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  wchar_t name[32];
  for (int i = 0; i < rows; ++i) {
    auto* image = new CWbxImageWnd;
    image->SetImage(GetSkin(138));
    auto* text = new CWbxTextWnd;
    wsprintfW(name, L"\u542f\u52a8\u9879 %d", i);
    text->SetText(name);
    auto* box = new COldCheckbox;
    ListChildLayout children[] = {{0, image, 10, 6, 24, 24, 1, kWbxVisible | kWbxAutoSize},
                                  {1, text, 0, 10, 150, 18, 2, kWbxVisible | kWbxAutoSize},
                                  {2, box, 20, 10, 16, 16, 3, kWbxVisible | kWbxAutoSize}};
    list.InsertItem(-1, children, 3, i);
  }
  ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  ::RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  QueryPerformanceCounter(&b);
  double seconds = static_cast<double>(b.QuadPart - a.QuadPart) / f.QuadPart;
  list.DestroyWindow();
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 5;
  if (rounds < 1) rounds = 1;
  CBenchParent parent;
  RECT r = {0, 0, 620, 420};
  if (!parent.Create(nullptr, r, L"list bench")) {
    fprintf(stderr, "no window\n");
    return 1;
  }
  double best1k = 1e9, best10k = 1e9;
  // Both sizes by turns, so that a slow moment of the machine hits both.
  for (int i = 0; i < rounds; ++i) {
    double t1 = FillSeconds(parent, 1000);
    double t10 = FillSeconds(parent, 10000);
    if (t1 < 0 || t10 < 0) return 1;
    if (t1 < best1k) best1k = t1;
    if (t10 < best10k) best10k = t10;
  }
  double per1k = best1k / 1000 * 1e9, per10k = best10k / 10000 * 1e9;
  printf("list_fill_ns_per_row_1000 %.0f\n", per1k);
  printf("list_fill_ns_per_row_10000 %.0f\n", per10k);
  printf("list_fill_growth_ratio %.3f\n", per10k / per1k);
  parent.DestroyWindow();
  return 0;
}
