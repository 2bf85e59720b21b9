// Time per entry of the boot-time left pane's rebuild (classification,
// costs, rows) for 300 and for 3,000 startup entries of this boot, best of
// several rounds each, in this one run. Each size has its own copy of the
// stand-in kernel with its entries and its own this-boot list.
//
//   leftpane_bench.exe [rounds]
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "boottime/bootenv.h"
#include "module/suite/kernel.h"
#include "pages/boottime/leftpane.h"
#include "platform/atlwin.h"
#include "tests/common/suite_layout.h"

namespace {

class CBenchHost
    : public CWindowImpl<CBenchHost, CWindow, CWinTraits<WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW>> {
 public:
  DECLARE_WND_CLASS_EX(L"VeloxLeftBenchHost", 0, COLOR_WINDOW)
  BEGIN_MSG_MAP(CBenchHost)
  END_MSG_MAP()
};

bool WriteUtf8(const std::wstring& path, const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), &bytes[0], n, nullptr, nullptr);
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(f);
  return ok && written == bytes.size();
}

std::wstring ExeFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s = path;
  return s.substr(0, s.rfind(L'\\'));
}

// The entries of one size: advice classes spread over the four groups. Its
// folder goes with it, once its copy of the kernel is unloaded.
struct World {
  std::wstring folder;
  HMODULE module = nullptr;
  IStartOptimize2* service = nullptr;
  BootEnvironment env;
  World() = default;
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  ~World() {
    if (service) service->Release();
    if (module) FreeLibrary(module);
    if (!folder.empty()) velox_test::RemoveTree(folder);
  }
};

bool MakeWorld(int entries, World& w) {
  w.folder = velox_test::FreshTempFolder(L"velox-leftbench");
  std::wstring kernel = w.folder + L"\\benchkernl.dll";
  if (!CopyFileW((ExeFolder() + L"\\wbxkernl.dll").c_str(), kernel.c_str(), FALSE)) return false;
  static const int kAdvice[] = {0, 4, 1, 0};
  std::wstring data, names;
  for (int i = 0; i < entries; ++i) {
    std::wstring name = L"Entry" + std::to_wstring(i);
    data += L"[entry]\nname = " + name + L"\nsecond = 启动项 " + std::to_wstring(i) + L"\nfile = C:\\Apps\\" + name +
            L".exe\nkind = 4\nadvice = " + std::to_wstring(kAdvice[i % 4]) + (i % 7 == 0 ? L"\nblocka = 1" : L"") +
            L"\n\n";
    names += (i ? L"," : L"") + name;
  }
  if (!WriteUtf8(w.folder + L"\\startup_entries.txt", data)) return false;
  if (!WriteUtf8(w.folder + L"\\wbxextrainfo2.ini", L"[thistime]\r\nthistime=" + names + L"\r\n")) return false;
  w.module = LoadLibraryW(kernel.c_str());
  auto entry = w.module ? reinterpret_cast<PFN_WbxPlugin>(GetProcAddress(w.module, "WbxPlugin")) : nullptr;
  IWbxPlugin* object = nullptr;
  if (!entry || FAILED(entry(kWbxStartOptimize, &object)) || !object) return false;
  w.service = static_cast<IStartOptimize2*>(object);
  w.env.osClass = 5;
  w.env.moduleFolder = w.folder.c_str();
  w.env.dataFolder = w.folder.c_str();
  return true;
}

// One rebuild of a fresh pane over the world; -1 when the pane cannot be made.
double RebuildSeconds(HWND host, World& w) {
  BootEnvironmentForTesting().Publish(&w.env);
  ResetBootCachesForTesting();
  CWndBoottimeLeft pane;
  RECT r = {0, 0, 620, 580};
  if (!pane.Create(host, r)) return -1;
  pane.SetService(w.service);
  LARGE_INTEGER f, a, b;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&a);
  pane.RebuildList();
  QueryPerformanceCounter(&b);
  double seconds = double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
  if (pane.List().GetCount() == 0) seconds = -1;
  pane.DestroyWindow();
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 5;
  if (rounds < 1) rounds = 1;
  g_pfnWbxPlugin = reinterpret_cast<PFN_WbxPlugin>(
      GetProcAddress(LoadLibraryW((ExeFolder() + L"\\wbxkernl.dll").c_str()), "WbxPlugin"));
  CBenchHost host;
  RECT r = {0, 0, 640, 600};
  if (!host.Create(nullptr, r, L"left pane bench")) {
    fprintf(stderr, "no window\n");
    return 1;
  }
  World small, large;
  if (!MakeWorld(300, small) || !MakeWorld(3000, large)) {
    fprintf(stderr, "no stand-in service\n");
    return 1;
  }
  double best300 = 1e9, best3000 = 1e9;
  // Both sizes by turns, so that a slow moment of the machine hits both.
  for (int i = 0; i < rounds; ++i) {
    double t300 = RebuildSeconds(host, small);
    double t3000 = RebuildSeconds(host, large);
    if (t300 < 0 || t3000 < 0) {
      fprintf(stderr, "the pane listed nothing\n");
      return 1;
    }
    if (t300 < best300) best300 = t300;
    if (t3000 < best3000) best3000 = t3000;
  }
  BootEnvironmentForTesting().Publish(nullptr);
  double per300 = best300 * 1e9 / 300, per3000 = best3000 * 1e9 / 3000;
  printf("left_rebuild_ns_per_entry_300 %.0f\n", per300);
  printf("left_rebuild_ns_per_entry_3000 %.0f\n", per3000);
  printf("left_rebuild_growth_ratio %.2f\n", per3000 / per300);
  host.DestroyWindow();
  return 0;
}
