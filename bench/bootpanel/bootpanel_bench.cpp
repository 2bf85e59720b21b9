// Time per entry of building the boot-time panel's category lists
// (LoadItemLists: sorting, times, headers and rows through the stand-in
// engine) for 300 and for 3,000 listed entries, best of several rounds
// each, in this one run. Runs in a suite folder laid out by bootpanel.sh.
//
//   bootpanel_bench.exe [rounds]
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "boottime/bootenv.h"
#include "module/suite/suite.h"
#include "pages/boottime/bootpanel.h"
#include "tests/common/fake_startopt.h"
#include "ui/weave/loader.h"

namespace {

// Measures how the cost of filling the panel's lists grows with the number of entries. main starts
// the engine, builds a hidden host window to get a parent element, and publishes fixed boot data
// before any panel exists. ListSeconds then makes the entries, a fake service and a new panel for
// each measurement. The two sizes share one data folder, so each call rewrites the list there and
// resets the caches before it builds the panel.
uint32_t TrustEverything(DWORD) { return 1; }

// The result has no trailing backslash, so callers add their own before a name.
std::wstring ExeFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p = path;
  return p.substr(0, p.rfind(L'\\'));
}

// The panel's id 7 is the one main looks up as the parent; the two must agree.
const wchar_t kHost[] =
    L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    L"<layout id=\"1\" width=\"780\" height=\"460\" visible=\"false\"><panel id=\"7\" "
    L"rect=\"0,0,780,460\"/></layout>\n";

void WriteText(const std::wstring& path, const std::wstring& text) {
  // The first call only asks for the length. The size is passed explicitly, so no terminator is
  // counted or written.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), &bytes[0], n, nullptr, nullptr);
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  if (f != INVALID_HANDLE_VALUE) {
    WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(f);
  }
}

// Seconds of one LoadItemLists over `count` listed entries; -1 on failure.
double ListSeconds(IWeaveElement* parent, const std::wstring& data, int count, size_t* rows) {
  std::vector<std::wstring> names;
  std::vector<velox_test::FakeEntry> entries;
  entries.resize(size_t(count));
  std::wstring list;
  names.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    wchar_t name[32];
    // Five digits keep the names at one length, so their text order is also their number order.
    swprintf(name, 32, L"entry%05d", i);
    names.push_back(name);
    list += (i ? L"," : L"") + names.back();
  }
  for (int i = 0; i < count; ++i) {
    // The pointers are taken in a second loop, once names is complete, because growth of the
    // vector could move the characters.
    entries[size_t(i)].name = names[size_t(i)].c_str();
    entries[size_t(i)].second = names[size_t(i)].c_str();
  }
  WritePrivateProfileStringW(L"thistime", L"thistime", list.c_str(), (data + L"\\wbxextrainfo2.ini").c_str());
  // The previous call usually listed the other size, so nothing kept from it may answer for this
  // one.
  ResetBootCachesForTesting();
  velox_test::FakeService service(std::move(entries));
  // Declared after the service, so the panel is destroyed before it.
  CBootTimePanel panel;
  panel.SetStartupService(&service);
  RECT r = {0, 0, 760, 440};
  if (!panel.Create(parent, &r)) return -1;
  // Writing the list and creating the panel are already done; only LoadItemLists lies between the
  // two counter readings.
  LARGE_INTEGER f, a, b;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&a);
  panel.LoadItemLists();
  QueryPerformanceCounter(&b);
  *rows = panel.RowControlCount();
  panel.SetStartupService(nullptr);
  return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is no number gives 0 rounds; the row counts then stay 0 and the check after the loop
  // ends the run with 1.
  const int rounds = argc > 1 ? atoi(argv[1]) : 3;
  const std::wstring root = ExeFolder();
  DriverQueryForTesting().Publish(TrustEverything);
  CWeaveUILoader& loader = GetSharedWeaveLoader();
  if (loader.Init(root.c_str()) != 1 || !LoadWeaveTheme(loader.application, loader.GetThemeFolder())) {
    fprintf(stderr, "no engine in %ls\n", root.c_str());
    return 1;
  }
  // The theme folder is asked of the loader, so this has to follow its start and the loading of
  // the theme.
  const std::wstring hostPath = loader.GetThemeFolder().GetString() + std::wstring(L"\\VeloxOpt\\BenchHost.xml");
  WriteText(hostPath, kHost);
  CComPtr<IWeaveLayoutBuilder> builder;
  loader.CreateInstance(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder, reinterpret_cast<void**>(&builder));
  CComPtr<IWeaveWindowHost> host;
  // Each step from here runs only if the one before gave an object, so one test of parent covers a
  // failure at any of them.
  if (builder) builder->CreateWindowFromXml(CComBSTR(hostPath.c_str()), 0, 0, &host);
  CComPtr<IUnknown> top;
  if (host) host->GetRoot(&top);
  CComPtr<IWeaveElement> rootElement, parent;
  if (top) top->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&rootElement));
  if (rootElement) rootElement->FindChildById(7, 1, &parent);
  if (!parent) {
    fprintf(stderr, "no host element\n");
    return 1;
  }
  const std::wstring data = root + L"\\BenchData";
  CreateDirectoryW(data.c_str(), nullptr);
  BootEnvironment env;
  env.dataFolder = data.c_str();
  // env and system are published by address and, as locals of main, last through all the rounds.
  BootEnvironmentForTesting().Publish(&env);
  BootPanelSystem system;
  system.bootTime = 30000;
  system.beatPercent = 50;
  system.osClass = 5;
  BootPanelSystemForTesting().Publish(&system);

  const int small = 300, large = 3000;
  double best[2] = {1e9, 1e9};
  size_t rows[2] = {0, 0};
  for (int round = 0; round < rounds; ++round) {
    const int sizes[2] = {small, large};
    // The sizes take turns within a round, so a slow spell of the machine is less likely to burden
    // just one.
    for (int k = 0; k < 2; ++k) {
      double s = ListSeconds(parent, data, sizes[k], &rows[k]);
      if (s < 0) {
        fprintf(stderr, "the panel was not built\n");
        return 1;
      }
      if (s < best[k]) best[k] = s;
    }
  }
  // A time divided by entries that got no row would look too good, so the last round's counts must
  // match exactly.
  if (rows[0] != size_t(small) || rows[1] != size_t(large)) {
    fprintf(stderr, "rows %u and %u, not every entry listed\n", unsigned(rows[0]), unsigned(rows[1]));
    return 1;
  }
  // Seconds become nanoseconds per entry: 0.003 s over 300 entries is 10,000 ns, and 0.03 s over
  // 3,000 is the same, a ratio of 1.0.
  const double perSmall = best[0] * 1e9 / small, perLarge = best[1] * 1e9 / large;
  printf("panel_lists_ns_per_entry_300 %.0f\n", perSmall);
  printf("panel_lists_ns_per_entry_3000 %.0f\n", perLarge);
  printf("panel_lists_growth_ratio %.3f\n", perLarge / perSmall);
  return 0;
}
