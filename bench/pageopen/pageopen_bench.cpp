// Opening the one-click page up to its first paint against building the
// same two layouts ("MainPanel.xml" and the start-scan panel's
// "StartPanel.xml") bare under the same host element and painting them,
// best of several rounds each, by turns, in this one run. The page's own
// work on top of the layouts is the engine connection with its scan
// configuration, the category boxes and the header links.
// Runs from the module folder of a suite laid out by pageopen.sh.
//
//   pageopen_bench.exe [rounds]
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "module/suite/suite.h"
#include "pages/optimise/mainpanel.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace {

uint32_t TrustEverything(DWORD) { return 1; }

double Seconds(const LARGE_INTEGER& a, const LARGE_INTEGER& b) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

void Drain() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

std::wstring ThemeFile(const wchar_t* name) {
  return std::wstring(GetSharedWeaveLoader().GetThemeFolder().GetString()) + L"\\VeloxOpt\\" + name;
}

// A shown host window with the element pages are built under.
struct Host {
  CComPtr<IWeaveWindowHost> window;
  CComPtr<IWeaveElement> parent;
  HWND hwnd = nullptr;
  Host() {
    CComPtr<IWeaveLayoutBuilder> builder;
    GetSharedWeaveLoader().CreateInstance(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder,
                                          reinterpret_cast<void**>(&builder));
    if (!builder) return;
    builder->CreateWindowFromXml(CComBSTR(ThemeFile(L"BenchHost.xml").c_str()), 0, 0, &window);
    if (!window) return;
    CComPtr<IUnknown> r;
    window->GetRoot(&r);
    window->GetWindow(&hwnd);
    CComPtr<IWeaveElement> root = QueryWeave<IWeaveElement>(r, IID_IWeaveElement);
    parent = FindWeaveDescendant(root, 7);
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    Drain();
  }
  ~Host() {
    if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
    Drain();
  }
  void Paint() { RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN); }
};

// Seconds from the export's call to the painted page; -1 when it failed.
double OpenPage() {
  Host host;
  if (!host.parent) return -1;
  LARGE_INTEGER a, b;
  QueryPerformanceCounter(&a);
  IWeaveUIPage* page = CreateOneClickPage(GetSharedWeaveLoader().application, host.parent, nullptr);
  host.Paint();
  QueryPerformanceCounter(&b);
  if (!page) return -1;
  page->Release();
  return Seconds(a, b);
}

// The same two layouts built bare where the page puts them, then painted.
double BuildBare() {
  Host host;
  if (!host.parent) return -1;
  CComPtr<IWeaveLayoutBuilder> builder;
  GetSharedWeaveLoader().CreateInstance(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder,
                                        reinterpret_cast<void**>(&builder));
  if (!builder) return -1;
  LARGE_INTEGER a, b;
  QueryPerformanceCounter(&a);
  CComPtr<IUnknown> tree, start;
  builder->BuildTree(CComBSTR(ThemeFile(L"MainPanel.xml").c_str()), host.parent, &tree);
  CComPtr<IWeaveElement> body = QueryWeave<IWeaveElement>(tree, IID_IWeaveElement), top;
  if (body) body->GetParentElement(&top);
  if (top) builder->BuildTree(CComBSTR(ThemeFile(L"StartPanel.xml").c_str()), top, &start);
  host.Paint();
  QueryPerformanceCounter(&b);
  return start ? Seconds(a, b) : -1;
}

const char kHostLayout[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<layout id=\"1\" width=\"1220\" height=\"640\" visible=\"false\" background=\"#FFFFFF\">\n"
    "  <panel id=\"7\" rect=\"0,0,1220,640\"/>\n"
    "</layout>\n";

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
  HANDLE f = CreateFileW(ThemeFile(L"BenchHost.xml").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  if (f == INVALID_HANDLE_VALUE || !WriteFile(f, kHostLayout, DWORD(sizeof(kHostLayout) - 1), &written, nullptr)) {
    fprintf(stderr, "cannot write the host layout\n");
    return 1;
  }
  CloseHandle(f);
  // One of each first: the engine, the theme and the files are warm for both.
  if (OpenPage() < 0 || BuildBare() < 0) {
    fprintf(stderr, "the page or its layouts could not be built\n");
    return 1;
  }
  double page = 1e18, bare = 1e18;
  for (int i = 0; i < rounds; ++i) {
    const double p = OpenPage(), b = BuildBare();
    if (p < 0 || b < 0) {
      fprintf(stderr, "the page or its layouts could not be built\n");
      return 1;
    }
    if (p < page) page = p;
    if (b < bare) bare = b;
  }
  printf("page_open_ms %.2f\n", page * 1e3);
  printf("page_layouts_bare_ms %.2f\n", bare * 1e3);
  printf("page_open_ratio_vs_layout %.3f\n", page / bare);
  return 0;
}
