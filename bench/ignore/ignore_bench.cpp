// Time per row of collecting the ignored startup entries into the ignore-list
// window, at 1,000 and at 10,000 entries, both in this one run. The stand-in
// kernel serves 10,000 generated entries; for the smaller size all but the
// first 1,000 are marked deleted in its state file. Every entry is on the
// ignore list and passes the listing rule, so each one becomes a row. Each
// measured pass starts with the caches cleared by a walk over a buffer
// larger than them. Runs from the module folder of a suite laid out by
// ignore.sh, where the window finds the stand-in engine, kernel and layout.
//
//   ignore_bench.exe [rounds]
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/common/weavehost.h"
#include "engine/ignorelist.h"
#include "iface/engine/startopt.h"
#include "module/suite/kernel.h"
#include "module/suite/suite.h"
#include "pages/optimise/ignoredlg.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace {

const int kSmall = 1000, kLarge = 10000;

uint32_t TrustEverything(DWORD) { return 1; }

const char kHostLayout[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<layout id=\"1\" width=\"900\" height=\"440\" visible=\"false\" background=\"#FFFFFF\">"
    "<panel id=\"7\" rect=\"0,0,900,440\"/></layout>";

std::wstring EntryName(int i) {
  wchar_t name[32];
  wsprintfW(name, L"BenchRun%05d", i);
  return name;
}

std::string Utf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

// Enabled entries the user may disable: each passes the listing rule.
std::string EntryTable() {
  std::wstring t = L"exclusion = 0\n";
  for (int i = 0; i < kLarge; ++i) {
    const std::wstring name = EntryName(i);
    t += L"\n[entry]\nname = " + name + L"\nkind = 4\nlocation = 3\nstate = 2\nadvice = 0\ntext = " + name +
         L" 开机时启动的程序，可以禁止\n";
  }
  return Utf8(t);
}

// The state file that leaves only the first `visible` entries.
std::string StateTable(int visible) {
  std::wstring t = L"# bench\n";
  for (int i = visible; i < kLarge; ++i) t += EntryName(i) + L"\tdeleted\n";
  return Utf8(t);
}

volatile unsigned g_sink = 0;
void ClearCaches() {
  static std::vector<unsigned char> buffer(64u << 20);
  unsigned sum = 0;
  for (size_t i = 0; i < buffer.size(); i += 64) sum += ++buffer[i];
  g_sink = g_sink + sum;
}

double Seconds(const LARGE_INTEGER& a, const LARGE_INTEGER& b) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

struct Bench {
  IWeaveElement* parent = nullptr;
  IStartOptimize2* service = nullptr;
  std::wstring stateFile;
};

// Seconds per row of the best of `rounds` collections with `rows` entries
// served and ignored, or -1 when a window did not collect them all.
double CollectPerRow(Bench& b, int rows, int rounds) {
  if (rows == kLarge) {
    DeleteFileW(b.stateFile.c_str());
  } else if (!WriteBenchFile(b.stateFile, StateTable(rows))) {
    return -1;
  }
  b.service->Refresh();
  if (b.service->GetCount() != rows) return -1;
  IgnoreList* list = IgnoreList::Open(std::wstring());
  if (!list) return -1;
  for (int i = 0; i < rows; ++i) list->Add(EntryName(i).c_str(), L"");
  double best = 1e18;
  for (int i = 0; i < rounds && best > 0; ++i) {
    std::unique_ptr<CDlgWeavesIgnore> dlg(new CDlgWeavesIgnore);
    dlg->m_listForTesting = list;
    RECT r = {0, 0, 900, 420};
    if (dlg->Create(b.parent, &r) != 1 || !dlg->LoaderThread() ||
        WaitForSingleObject(dlg->LoaderThread(), 30000) != WAIT_OBJECT_0) {
      best = -1;
      break;
    }
    // The service's notices stay queued: only the measured call collects.
    ClearCaches();
    LARGE_INTEGER t0, t1;
    QueryPerformanceCounter(&t0);
    dlg->CollectIgnoredRows();
    dlg->UpdateCountText();
    QueryPerformanceCounter(&t1);
    if (dlg->Rows().size() != size_t(rows)) {
      best = -1;
      break;
    }
    const double s = Seconds(t0, t1);
    if (s < best) best = s;
  }
  list->Release();
  return best < 0 ? -1 : best / double(rows);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 3;
  if (rounds < 1) rounds = 1;
  DriverQueryForTesting().Publish(TrustEverything);
  const std::wstring suite = GetSuiteFolderCached().GetString();
  const std::wstring wren = suite + L"\\WrenBox";
  if (!WriteBenchFile(wren + L"\\startup_entries.txt", EntryTable())) {
    fprintf(stderr, "cannot write the entries\n");
    return 1;
  }
  HMODULE kernel = LoadLibraryW((wren + L"\\wbxkernl.dll").c_str());
  if (kernel) g_pfnWbxPlugin = reinterpret_cast<PFN_WbxPlugin>(GetProcAddress(kernel, "WbxPlugin"));
  CWeaveUILoader& loader = GetSharedWeaveLoader();
  if (!g_pfnWbxPlugin || loader.Init(suite.c_str()) != 1 ||
      !LoadWeaveTheme(loader.application, loader.GetThemeFolder())) {
    fprintf(stderr, "no engine or kernel in the suite\n");
    return 1;
  }
  BenchHostWindow window;
  if (!window.Build(kHostLayout)) {
    fprintf(stderr, "no host window\n");
    return 1;
  }
  CComPtr<IWeaveElement> parent = window.Find(7);
  auto* service = static_cast<IStartOptimize2*>(CreateKernelObject(kWbxStartOptimize));
  int result = 1;
  if (parent && service) {
    Bench b;
    b.parent = parent;
    b.service = service;
    b.stateFile = wren + L"\\startup_entries.state";
    double small = 1e18, large = 1e18;
    // Both sizes by turns, so that a slow moment of the machine hits both.
    bool ran = true;
    for (int i = 0; i < 2 && ran; ++i) {
      const double s = CollectPerRow(b, kSmall, rounds * 3);
      const double l = CollectPerRow(b, kLarge, rounds);
      ran = s > 0 && l > 0;
      if (s > 0 && s < small) small = s;
      if (l > 0 && l < large) large = l;
    }
    if (ran) {
      printf("ignore_collect_us_per_row_1000 %.2f\n", small * 1e6);
      printf("ignore_collect_us_per_row_10000 %.2f\n", large * 1e6);
      printf("ignore_rows_growth_ratio %.3f\n", large / small);
      result = 0;
    } else {
      fprintf(stderr, "the window did not collect every entry\n");
    }
  }
  if (service) ReleaseKernelObject(service);
  return result;
}
