// Demo host: loads VeloxOpt.dll from its WrenBox folder, else its own folder
// (or the path given), looks
// up every export the suite's programs call and prints what the ones that
// take no arguments return.
#include <windows.h>

#include <stdio.h>

namespace {

struct ExportEntry {
  const char* name;
  bool callWithoutArguments;
};

const ExportEntry kExports[] = {
    {"CraeteVeloxHistoryPage", false}, {"CraeteVeloxOptimizePage", false}, {"CraeteVeloxRunPage", false},
    {"CreateDlgOptimizeConfirm2", true}, {"CreateDlgOptimizeConfirm", true}, {"CreateOptBoottime", false},
    {"CreateOptBoottimeEx", false},    {"CreateWeaveUIPage", false},       {"CreateVeloxBoottimePage", false},
    {"CreateVeloxOpt", false},         {"CreateStartupOptimizeInfo", false}, {"GenerateShareImage", false},
    {"GetOptimizePageOpenTime", false}, {"InitVeloxBoottimePage", true},   {"InitVeloxHistoryPage", true},
    {"InitVeloxOpt", true},            {"InitVeloxOptimizePage", true},    {"InitVeloxRunPage", true},
    {"IsBramletShowBoottimeNow", false}, {"UIVOKOptimize", true},          {"UIMayRemanent", true},
    {"UnInitVeloxOpt", true},          {"UninitVeloxBoottimePage", true},  {"UninitVeloxHistoryPage", true},
    {"UninitVeloxOptimizePage", true}, {"UninitVeloxRunPage", true},
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t path[MAX_PATH];
  if (argc > 1) {
    lstrcpynW(path, argv[1], MAX_PATH);
  } else {
    // As the suite's main program it finds the module in its WrenBox folder.
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    wchar_t* slash = wcsrchr(path, L'\\');
    if (slash) lstrcpyW(slash + 1, L"WrenBox\\VeloxOpt.dll");
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES && slash) lstrcpyW(slash + 1, L"VeloxOpt.dll");
  }
  HMODULE dll = LoadLibraryW(path);
  if (!dll) {
    fwprintf(stderr, L"demohost: cannot load %ls (error %lu)\n", path, GetLastError());
    return 1;
  }
  wprintf(L"loaded %ls\n", path);
  int missing = 0;
  for (const ExportEntry& e : kExports) {
    FARPROC f = GetProcAddress(dll, e.name);
    if (!f) {
      printf("%-28s not exported yet\n", e.name);
      ++missing;
      continue;
    }
    if (e.callWithoutArguments) {
      int r = reinterpret_cast<int (*)()>(f)();
      printf("%-28s -> %d\n", e.name, r);
    } else {
      printf("%-28s exported\n", e.name);
    }
  }
  printf("%d of %u exports present\n", static_cast<int>(sizeof(kExports) / sizeof(kExports[0])) - missing,
         static_cast<unsigned>(sizeof(kExports) / sizeof(kExports[0])));
  FreeLibrary(dll);
  return 0;
}
