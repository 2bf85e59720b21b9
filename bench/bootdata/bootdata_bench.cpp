// Growth of the boot data work under Wine, each figure against a baseline
// measured in the same run (1.0 is linear):
//   proc_parse_growth_ratio  reading "Proc.dat" per byte, 1 MiB over 100 KiB
//   match_growth_ratio       matching 500 startup targets per library entry,
//                            3,000 entries over 300
#include <windows.h>

#include <shlwapi.h>

#include <stdio.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "boottime/bootenv.h"
#include "boottime/bootlibrary.h"
#include "tests/common/suite_layout.h"
#include "tools/bootenc/bootenc.h"

namespace {

// Runs two size comparisons over files it generates itself and prints each time and its growth
// ratio. ProcessLogOf and the ini text in TimeMatching make the input, the boot classes under test
// read it back from the data folder, and the least time of several rounds counts. main must
// publish the environment and write the boot key first, and it withdraws both at the end.
const wchar_t kBootKey[] = L"SOFTWARE\\RezuveRadi\\Wrenbox\\boot";
const char kStamp[] = "20240603081530";

double Now() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return double(c.QuadPart) / double(f.QuadPart);
}

// A log of about `bytes` bytes: a boot record and processes in chains of 8.
std::string ProcessLogOf(size_t bytes) {
  // The boot record stays at the front, as the whole log is encoded anew from this list at each
  // size check.
  std::vector<std::string> records;
  bootenc::ProcessRecord boot;
  boot.userTime = 38000;
  records.push_back(bootenc::RecordText(boot));
  std::string log;
  for (uint32_t i = 1;; ++i) {
    bootenc::ProcessRecord r;
    r.pid = i * 4;
    // Process 8 (pid 32) hangs under pid 4, and 9 to 15 each under the one before; 16 starts the
    // next chain.
    r.parentPid = i % 8 ? (i - 1) * 4 : 4;
    r.createTime = 1717402000 + i % 30;
    r.kernelTime = 1000 + i * 7;
    r.userTime = 2000 + i * 13;
    r.path = "C:\\Program Files\\Vendor" + std::to_string(i % 50) + "\\app" + std::to_string(i) + ".exe";
    records.push_back(bootenc::RecordText(r));
    // Encoding all records is costly, so the size is checked only once per 64 of them.
    if (i % 64 == 0) {
      log = bootenc::ProcessLog(records);
      if (log.size() >= bytes) break;
    }
  }
  // Cuts to the asked size, rounded down to an even count, so the last record may be incomplete.
  return log.substr(0, std::min(log.size(), bytes) & ~size_t(1));
}

double TimeProcessLog(const std::wstring& data, size_t bytes, int rounds) {
  velox_test::WriteFileBytes(data + L"\\Proc.dat", ProcessLogOf(bytes));
  double best = 1e30;
  for (int i = 0; i < rounds; ++i) {
    double t0 = Now();
    proc::CProcessTree* root = nullptr;
    LoadProcessLog(&root);
    double t = Now() - t0;
    // The tree is freed after the time is taken, so only the load counts.
    delete root;
    best = std::min(best, t);
  }
  return best;
}

double TimeMatching(const std::wstring& data, int entries, int targets, int rounds) {
  // ckey carries the same stamp that main writes to the registry.
  std::string ini = std::string("[btl]\r\nckey=") + kStamp + "\r\ncount=" + std::to_string(entries) + "\r\n";
  for (int i = 0; i < entries; ++i) {
    std::string path = "C:\\Program Files\\Vendor" + std::to_string(i % 200) + "\\lib" + std::to_string(i) + ".dll";
    ini += std::to_string(i) + "=" + bootenc::LibraryValue(path + "####" + std::to_string(100 + i % 900)) + "\r\n";
  }
  velox_test::WriteFileBytes(data + L"\\bootitem.ini", ini);
  BootItemLibrary library;
  library.Load();
  std::set<CString> names;
  std::vector<CString> paths;
  for (int i = 0; i < targets; ++i) {
    wchar_t path[MAX_PATH];
    // Targets share the library's vendor folders but are .exe files where the entries are .dll, so
    // no full path is equal.
    wsprintfW(path, L"C:\\Program Files\\Vendor%d\\app%d.exe", i % 200, i);
    paths.push_back(path);
    wchar_t name[64];
    wsprintfW(name, L"app%d.exe", i);
    names.insert(name);
  }
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    double t0 = Now();
    // Preparing is timed with the lookups, while Load ran once before the rounds.
    library.PrepareMatching(names);
    for (const CString& p : paths) {
      int32_t cost = 0;
      library.LookupTargetCost(p, &cost);
    }
    best = std::min(best, Now() - t0);
  }
  return best;
}

}  // namespace

int main() {
  std::wstring module = velox_test::FreshTempFolder(L"velox-bench-module");
  std::wstring data = velox_test::FreshTempFolder(L"velox-bench-data");
  BootEnvironment env;
  env.osClass = 5;
  env.moduleFolder = module.c_str();
  env.dataFolder = data.c_str();
  BootEnvironmentForTesting().Publish(&env);
  // The size is in bytes: 14 digits and the terminator, 15 wide characters of 2 bytes.
  SHSetValueW(HKEY_LOCAL_MACHINE, kBootKey, nullptr, REG_SZ, L"20240603081530", 30);

  const size_t small = 100 * 1024, large = 1024 * 1024;
  double ts = TimeProcessLog(data, small, 7);
  double tl = TimeProcessLog(data, large, 5);
  printf("proc_parse_ms_100k %.2f\n", ts * 1000);
  printf("proc_parse_ms_1m %.2f\n", tl * 1000);
  // The large log is 10.24 times the small one, so 1 ms against 10.24 ms gives 1.0.
  printf("proc_parse_growth_ratio %.3f\n", (tl / double(large)) / (ts / double(small)));

  DeleteFileW((data + L"\\Proc.dat").c_str());
  double ms = TimeMatching(data, 300, 500, 5);
  double ml = TimeMatching(data, 3000, 500, 5);
  printf("match_ms_300 %.2f\n", ms * 1000);
  printf("match_ms_3000 %.2f\n", ml * 1000);
  // Ten times the entries in ten times the time gives 1.0; a time that did not change would give
  // 0.1.
  printf("match_growth_ratio %.3f\n", (ml / 3000.0) / (ms / 300.0));

  SHDeleteKeyW(HKEY_LOCAL_MACHINE, kBootKey);
  BootEnvironmentForTesting().Publish(nullptr);
  for (const std::wstring& f : {module, data}) {
    // pFrom is a list closed by two nulls: one is added here, c_str() supplies the other.
    std::wstring from = f + L'\0';
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
  }
  return 0;
}
