// Time per software item of a stopped scan (every row built at once, no
// fades) followed by GetCheckedItems, at 1,000 and at 10,000 software items
// of one category, in this one run. Runs in a suite folder that
// bench/richlist.sh lays out (the stand-in engine and the sandbox theme);
// the folder is given in VELOX_RICHLIST_SUITE.
//
//   richlist_bench.exe [rounds]
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "module/suite/suite.h"
#include "pages/optimise/richlist.h"
#include "tests/common/fake_optmodel.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace {

uint32_t TrustEverything(DWORD) { return 1; }

// The list with id 60 is the element main looks up and hands to the page's list, so the id here
// and in that lookup must change together.
const wchar_t kHostLayout[] =
    L"<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    L"<layout id=\"1\" width=\"1220\" height=\"640\" visible=\"false\">"
    L"<scroll id=\"7\" rect=\"20,10,1200,630\"><list id=\"60\" rect=\"0,0,1180,0\" autosize=\"true\"/></scroll>"
    L"</layout>";

// Seconds for one stopped scan of `count` software items and the read of
// the checked items.
double RunOnce(CRichListVelox& list, int count, size_t* checked) {
  // The model is local to this call and owns the category and items whose pointers the list is
  // given, so the list has to let go of them before this function returns.
  velox_test::FakeModel m;
  velox_test::FakeCategory* c = m.Category(L"c");
  std::vector<velox_test::FakeItem*> soft;
  for (int i = 0; i < count; ++i) {
    velox_test::FakeItem* s = m.Soft(c, L"s");
    // Each software item gets exactly one item, which is why main expects as many checked items as
    // software items: 1000 and 10000.
    m.Item(s, 300, 0.5f);
    soft.push_back(s);
  }
  // The same list serves all rounds, so each run clears it first, before the clock is read.
  list.Reset();
  LARGE_INTEGER f, a, b;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&a);
  list.QueueScanCategory(c);
  list.OnCategoryScanBegin(c);
  // The flag stays set while the software items are queued and is cleared just before StopScan,
  // which is then called with the whole set handed over.
  list.m_scanPaused = TRUE;
  for (velox_test::FakeItem* s : soft) list.QueueScannedSoftItem(s);
  list.m_scanPaused = FALSE;
  list.StopScan();
  std::vector<IOptItem*> out;
  list.GetCheckedItems(out);
  QueryPerformanceCounter(&b);
  *checked = out.size();
  // Clearing happens after the second clock reading, so it isn't timed, and before the model goes
  // out of scope, so the list is not left with pointers into it.
  list.Reset();
  return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 1;
  if (rounds < 1) rounds = 1;
  wchar_t suite[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"VELOX_RICHLIST_SUITE", suite, MAX_PATH)) {
    fprintf(stderr, "VELOX_RICHLIST_SUITE is not set\n");
    return 1;
  }
  DriverQueryForTesting().Publish(TrustEverything);
  CWeaveUILoader& loader = GetSharedWeaveLoader();
  if (loader.Init(suite) != 1 || !LoadWeaveTheme(loader.application, loader.GetThemeFolder())) {
    fprintf(stderr, "no engine or theme\n");
    return 1;
  }
  CString layout = loader.GetThemeFolder() + L"\\VeloxOpt\\BenchHost.xml";
  HANDLE file = CreateFileW(layout, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  std::string utf8;
  // A length of -1 makes the count include the terminating null, so the string holds one byte more
  // than the text and the write below leaves that byte out.
  int n = WideCharToMultiByte(CP_UTF8, 0, kHostLayout, -1, nullptr, 0, nullptr, nullptr);
  utf8.resize(size_t(n));
  WideCharToMultiByte(CP_UTF8, 0, kHostLayout, -1, &utf8[0], n, nullptr, nullptr);
  DWORD written = 0;
  WriteFile(file, utf8.data(), DWORD(utf8.size() - 1), &written, nullptr);
  // The file was opened with no sharing, so it must be closed before the builder can read it.
  CloseHandle(file);
  CComPtr<IWeaveLayoutBuilder> builder;
  loader.CreateInstance(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder, reinterpret_cast<void**>(&builder));
  CComPtr<IWeaveWindowHost> host;
  if (!builder || FAILED(builder->CreateWindowFromXml(CComBSTR(layout), 0, 0, &host)) || !host) {
    fprintf(stderr, "no host window\n");
    return 1;
  }
  CComPtr<IUnknown> r;
  host->GetRoot(&r);
  HWND hwnd = nullptr;
  host->GetWindow(&hwnd);
  CComPtr<IWeaveElement> root, listElement;
  r->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&root));
  listElement = FindWeaveDescendant(root, 60);
  // Failure is the default: if the list cannot be created, the cleanup below still runs and the
  // program returns 1.
  int result = 1;
  {
    // The inner block destroys the list before the elements it was created on are released and the
    // window is destroyed.
    CRichListVelox list;
    if (list.Create(listElement, hwnd)) {
      double best1 = 1e9, best10 = 1e9;
      size_t got1 = 0, got10 = 0;
      for (int i = 0; i < rounds; ++i) {
        double t1 = RunOnce(list, 1000, &got1);
        double t10 = RunOnce(list, 10000, &got10);
        if (t1 < best1) best1 = t1;
        if (t10 < best10) best10 = t10;
      }
      // Seconds to microseconds per item: a best of 0.05 s for 1,000 items gives 50, and 0.5 s for
      // 10,000 also gives 50, a growth ratio of 1.
      const double per1 = best1 * 1e6 / 1000.0, per10 = best10 * 1e6 / 10000.0;
      printf("richlist_us_per_item_1000 %.1f\n", per1);
      printf("richlist_us_per_item_10000 %.1f\n", per10);
      printf("richlist_checked_items %u %u\n", unsigned(got1), unsigned(got10));
      printf("richlist_growth_ratio %.3f\n", per10 / per1);
      result = got1 == 1000 && got10 == 10000 ? 0 : 1;
    }
  }
  // Released by hand because the smart pointers would otherwise hold their elements until main
  // returns, after the window is gone.
  listElement.Release();
  root.Release();
  r.Release();
  if (hwnd) DestroyWindow(hwnd);
  host.Release();
  builder.Release();
  DeleteFileW(layout);
  return result;
}
