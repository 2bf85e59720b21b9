// Build and first paint of a layout of N elements through the stand-in
// engine: CreateWindowFromXml, then a synchronous paint of the whole window.
// Prints the time per 1000 elements at 500 and how it grows from 500 to 5000
// (1.0 is linear).
//
//   weave_bench.exe [path\to\weaves.dll] [rounds]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "iface/weave/weaveiface.h"

namespace {

// Rows of a list in a scrolling view, each a panel with a label and a
// button: the shape of the pages' lists.
std::string MakeLayout(int elements) {
  // The layout, label, scroll and list here are the four elements that the row count leaves out.
  // Their ids 1 to 4 stay clear of the rows' ids, which start at 1000.
  std::string s =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<layout id=\"1\" width=\"800\" height=\"600\" background=\"#F4F6F9\">\n"
      "  <label id=\"2\" rect=\"10,4,790,28\" size=\"10\" text=\"[.]bold=true;[/.]Items "
      "[.]link=1;color=rgb(30,111,217);[/.]history\"/>\n"
      "  <scroll id=\"3\" rect=\"0,32,800,600\">\n"
      "    <list id=\"4\" rect=\"0,0,800,0\" autosize=\"true\">\n";
  // Three elements a row, rounded down: 500 gives 165 rows and 499 elements in all, 5000 gives
  // 1665 rows and 4999.
  int rows = (elements - 4) / 3;
  for (int i = 0; i < rows; ++i) {
    // A row must fit in 512 bytes with its terminator; snprintf would cut a longer one and leave
    // broken XML.
    char row[512];
    snprintf(row, sizeof row,
             "      <panel id=\"%d\" height=\"24\" background=\"#FFFFFF\" hoverbackground=\"#EEF4FD\">"
             "<label id=\"%d\" rect=\"8,0,500,24\" size=\"9\" text=\"item %d 启动项\"/>"
             "<button id=\"%d\" rect=\"700,2,780,22\" background=\"#1E6FD9\" color=\"#FFFFFF\" text=\"go\"/></panel>\n",
             1000 + i * 3, 1001 + i * 3, i, 1002 + i * 3);
    s += row;
  }
  s += "    </list>\n  </scroll>\n</layout>\n";
  return s;
}

double Now() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return double(c.QuadPart) * 1000.0 / double(f.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dll = argc > 1 ? argv[1] : "weaves.dll";
  int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 7;
  HMODULE engine = LoadLibraryA(dll.c_str());
  auto getClassObject =
      engine ? reinterpret_cast<PFN_WeaveDllGetClassObject>(GetProcAddress(engine, "DllGetClassObject")) : nullptr;
  // Covers both failures, as a library that did not load also leaves the pointer null.
  if (!getClassObject) {
    fprintf(stderr, "cannot load %s\n", dll.c_str());
    return 1;
  }
  IClassFactory* factory = nullptr;
  IWeaveLayoutBuilder* builder = nullptr;
  // The order matters: the factory is used in the second half just when the first call has
  // succeeded.
  if (FAILED(getClassObject(CLSID_WeaveLayoutBuilder, IID_IClassFactory, reinterpret_cast<void**>(&factory))) ||
      FAILED(factory->CreateInstance(nullptr, IID_IWeaveLayoutBuilder, reinterpret_cast<void**>(&builder)))) {
    fprintf(stderr, "no layout builder\n");
    return 1;
  }
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const int sizes[] = {500, 1000, 2000, 5000};
  double perElement[4] = {};
  for (int k = 0; k < 4; ++k) {
    std::wstring path = std::wstring(temp) + L"weave_bench_" + std::to_wstring(sizes[k]) + L".xml";
    std::string xml = MakeLayout(sizes[k]);
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done = 0;
    WriteFile(f, xml.data(), DWORD(xml.size()), &done, nullptr);
    CloseHandle(f);
    // The path string is made once, outside the timed part, and serves every round of this size.
    BSTR p = SysAllocString(path.c_str());
    std::vector<double> times;
    for (int r = 0; r < rounds + 1; ++r) {
      double t0 = Now();
      IWeaveWindowHost* host = nullptr;
      if (FAILED(builder->CreateWindowFromXml(p, 0, 0, &host)) || !host) {
        fprintf(stderr, "build failed at %d\n", sizes[k]);
        return 1;
      }
      HWND hwnd = nullptr;
      host->GetWindow(&hwnd);
      // RDW_UPDATENOW has the window painted before the call returns. Without it the paint would
      // wait for a message loop, which this program does not run, and t1 would cover the build
      // alone.
      RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
      double t1 = Now();
      // Tearing down comes after t1 and is not counted; it keeps windows from piling up over the
      // rounds.
      DestroyWindow(hwnd);
      host->Release();
      if (r > 0) times.push_back(t1 - t0);  // the first round warms fonts and caches
    }
    SysFreeString(p);
    DeleteFileW(path.c_str());
    std::sort(times.begin(), times.end());
    // The warming round is left out, so there are `rounds` times, at least one.
    double median = times[times.size() / 2];
    perElement[k] = median / sizes[k];
    printf("build_and_paint_ms_%d %.3f\n", sizes[k], median);
  }
  printf("layout_build_ms_per_1000_elements %.3f\n", perElement[0] * 1000.0);
  // Compares the cost per element at 5000 with that at 500: 0.02 ms growing to 0.03 ms gives 1.5,
  // and a purely quadratic build would give 10. The two middle sizes are printed but not used
  // here.
  printf("layout_growth_ratio %.3f\n", perElement[3] / perElement[0]);
  builder->Release();
  factory->Release();
  return 0;
}
