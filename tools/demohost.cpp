// Demo host: loads VeloxOpt.dll from its WrenBox folder, else its own folder
// (or the path given), looks up every export the suite's programs call and
// prints what the ones that take no arguments return. Then, as the suite's
// boot-time program does, it opens a frame, asks for the boot-time page
// window inside it and runs a message loop until the frame is closed. With
// --page oneclick it is the suite's main program instead: its frame is the
// suite's main window, it loads the UI engine first and hosts the one-click
// page that CreateWeaveUIPage hands out (tools/oneclickhost.*).
//
//   demohost [--screenshot <file.png>] [--road <name> --out <folder>] [--page boottime|oneclick]
//            [path of VeloxOpt.dll]
//
// With --screenshot the frame is captured to a PNG after a short
// delay and the host exits. With --road it walks one of the scripted roads
// (tools/roads/) through the page, saving a screenshot of each step in the
// folder, and exits when the walk ends: 0 when every step held. Exit codes: 0 done, 1 the module or its page
// could not be brought up (the reason goes to stderr), 2 a bad command line.
// Output is UTF-8, so paths in any script print whole.
#include <windows.h>

#include <string>

#include <stdarg.h>
#include <stdio.h>

#include "module/suite/kernel.h"
#include "module/suite/suite.h"
#include "tools/oneclickhost.h"
#include "tools/roads/road.h"

namespace {

const wchar_t kUsage[] =
    L"usage: demohost [--screenshot <file.png>] [--road <name> --out <folder>] [--page boottime|oneclick]\n"
    L"                [path of VeloxOpt.dll]\n"
    L"  Loads VeloxOpt.dll (from WrenBox\\ beside this program, else beside it),\n"
    L"  lists its exports and shows its boot-time page in a frame.\n"
    L"  --page oneclick          host the one-click page as the suite's main program\n"
    L"                           (a road names its own page)\n"
    L"  --screenshot <file.png>  save the frame as a PNG after 1.5 s and exit\n"
    L"  --road <name>            walk a scripted road through the page and exit\n"
    L"  --out <folder>           where the road's screenshots go (made if missing)\n"
    L"  --roads                  list the roads and exit\n"
    L"  --help                   print this and exit\n"
    L"Exit codes: 0 done, 1 the module or its page could not be brought up or a road\n"
    L"step failed, 2 bad arguments.\n";

void Say(FILE* to, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  velox_demo::SayV(to, format, args);
  va_end(args);
}

struct ExportEntry {
  const char* name;
  bool callWithoutArguments;
};

const ExportEntry kExports[] = {
    {"CraeteVeloxHistoryPage", false},
    {"CraeteVeloxOptimizePage", false},
    {"CraeteVeloxRunPage", false},
    {"CreateDlgOptimizeConfirm2", true},
    {"CreateDlgOptimizeConfirm", true},
    {"CreateOptBoottime", false},
    {"CreateOptBoottimeEx", false},
    {"CreateWeaveUIPage", false},
    {"CreateVeloxBoottimePage", false},
    {"CreateVeloxOpt", false},
    {"CreateStartupOptimizeInfo", false},
    {"GenerateShareImage", false},
    {"GetOptimizePageOpenTime", true},
    {"InitVeloxBoottimePage", true},
    {"InitVeloxHistoryPage", true},
    {"InitVeloxOpt", true},
    {"InitVeloxOptimizePage", true},
    {"InitVeloxRunPage", true},
    {"IsBramletShowBoottimeNow", true},
    {"UIVOKOptimize", true},
    {"UIMayRemanent", true},
    {"UnInitVeloxOpt", true},
    {"UninitVeloxBoottimePage", true},
    {"UninitVeloxHistoryPage", true},
    {"UninitVeloxOptimizePage", true},
    {"UninitVeloxRunPage", true},
};

const UINT_PTR kScreenshotTimer = 1;
const UINT kScreenshotDelayMs = 1500;

HWND g_page = nullptr;
const wchar_t* g_screenshotPath = nullptr;
const velox_demo::RoadEntry* g_road = nullptr;
const wchar_t* g_roadOut = nullptr;
int g_exitCode = 0;
bool g_oneClick = false;

// The window as it is on the screen, saved as a PNG.
bool SaveWindowBitmap(HWND window, const wchar_t* path) {
  RECT rc = {};
  GetWindowRect(window, &rc);
  return velox_demo::SaveScreenPng(rc, path);
}

LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT handled = 0;
  if (velox_demo::HandleRoadMessage(hwnd, msg, wParam, lParam, &handled)) return handled;
  switch (msg) {
    case WM_SIZE:
      // The page host window fills the frame; it keeps its page over itself.
      if (g_page) MoveWindow(g_page, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return 0;
    case WM_COPYDATA:
      velox_demo::LogHostNotice(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
      return 1;
    case WM_TIMER:
      if (wParam == kScreenshotTimer) {
        KillTimer(hwnd, kScreenshotTimer);
        if (SaveWindowBitmap(hwnd, g_screenshotPath)) {
          Say(stdout, L"screenshot saved to %ls\n", g_screenshotPath);
        } else {
          Say(stderr, L"demohost: cannot save the screenshot to %ls\n", g_screenshotPath);
          g_exitCode = 1;
        }
        DestroyWindow(hwnd);
      }
      return 0;
    case WM_DESTROY:
      // The page writes its usage line and goes while its windows are up.
      if (g_oneClick) velox_demo::CloseOneClickPage();
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

void ListExports(HMODULE dll) {
  int missing = 0;
  for (const ExportEntry& e : kExports) {
    FARPROC f = GetProcAddress(dll, e.name);
    if (!f) {
      Say(stdout, L"%-28hs not exported\n", e.name);
      ++missing;
      continue;
    }
    if (e.callWithoutArguments) {
      int r = reinterpret_cast<int (*)()>(f)();
      Say(stdout, L"%-28hs -> %d\n", e.name, r);
    } else {
      Say(stdout, L"%-28hs exported\n", e.name);
    }
  }
  Say(stdout, L"%d of %u exports present\n", static_cast<int>(ARRAYSIZE(kExports)) - missing,
      static_cast<unsigned>(ARRAYSIZE(kExports)));
}

bool Exists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// Whether a module exports any of the entry names, looked at without
// running its code.
bool HasEntry(const wchar_t* path, const char* const* names, int count) {
  HMODULE m = LoadLibraryExW(path, nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (!m) return false;
  bool found = false;
  for (int i = 0; i < count && !found; ++i) found = GetProcAddress(m, names[i]) != nullptr;
  FreeLibrary(m);
  return found;
}

// The page needs the base module (it vouches for every other file) and the
// plug-in kernel. Says, for each, what stops the module from using it, as
// the module's own trust check sees it; false when neither is at fault.
bool ExplainSiblings() {
  bool blamed = false;
  CString base = GetSuiteFolder();
  if (base.IsEmpty()) {
    Say(stderr,
        L"demohost: the suite folder was not found (no RezuveRadi.exe beside or above the module, "
        L"no App Paths key)\n");
    return true;
  }
  base += L"\\VantalBase.dll";
  static const char* const kBaseEntries[] = {"InitLibs", "CreateObject"};
  int kind = -1;
  if (!Exists(base)) {
    Say(stderr, L"demohost: sibling module %ls: missing\n", base.GetString());
    return true;
  } else if (!IsProcessProtectedByDriver(GetCurrentProcessId()) &&
             (!CheckModuleCertificate(base, &kind) || kind == -1 || kind == 3)) {
    Say(stderr, L"demohost: sibling module %ls: untrusted (no valid maker signature)\n", base.GetString());
    return true;
  } else if (!HasEntry(base, kBaseEntries, 2)) {
    Say(stderr, L"demohost: sibling module %ls: no entry point (InitLibs or CreateObject)\n", base.GetString());
    return true;
  }
  CString kernel = GetPluginKernelPath();
  static const char* const kKernelEntries[] = {"WbxPlugin"};
  if (kernel.IsEmpty() || !Exists(kernel)) {
    Say(stderr, L"demohost: sibling module %ls: missing\n",
        kernel.IsEmpty() ? L"WrenBox\\wbxkernl.dll" : kernel.GetString());
    blamed = true;
  } else if (!IsTrustedSiblingFile(kernel)) {
    Say(stderr, L"demohost: sibling module %ls: untrusted (the base module does not vouch for it)\n",
        kernel.GetString());
    blamed = true;
  } else if (!HasEntry(kernel, kKernelEntries, 1)) {
    Say(stderr, L"demohost: sibling module %ls: no entry point (WbxPlugin)\n", kernel.GetString());
    blamed = true;
  }
  return blamed;
}

// Shows the frame's page until the frame is closed, walking the road when
// one was asked for; the host's exit code.
int RunFrame(HWND frame) {
  UpdateWindow(frame);
  if (g_screenshotPath) SetTimer(frame, kScreenshotTimer, kScreenshotDelayMs, nullptr);
  if (g_road && !velox_demo::StartRoad(*g_road, frame, g_roadOut)) {
    Say(stderr, L"demohost: cannot start the road %ls\n", g_road->name);
    DestroyWindow(frame);
    return 1;
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (g_road && velox_demo::RoadResult() != 0) return 1;
  return g_exitCode;
}

// The suite's main window: the page's notices come to its class.
int ShowOneClickPage(HMODULE dll) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = FrameProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"RezuveRadiMainClass";
  RegisterClassW(&wc);
  RECT outer = {0, 0, 1220, 640};
  AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
  HWND frame =
      CreateWindowW(L"RezuveRadiMainClass", L"VeloxOpt one-click page", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 20, 20,
                    outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, wc.hInstance, nullptr);
  if (!frame) {
    Say(stderr, L"demohost: cannot create the frame (error %lu)\n", GetLastError());
    return 1;
  }
  ShowWindow(frame, SW_SHOW);
  g_oneClick = true;
  if (!velox_demo::OpenOneClickPage(dll, frame)) {
    if (!ExplainSiblings()) Say(stderr, L"demohost: its sibling modules look sound; see the module's error record\n");
    g_oneClick = false;
    DestroyWindow(frame);
    return 1;
  }
  return RunFrame(frame);
}

int ShowBoottimePage(HMODULE dll) {
  auto createPage = reinterpret_cast<HWND(__stdcall*)(HWND)>(GetProcAddress(dll, "CreateVeloxBoottimePage"));
  if (!createPage) {
    Say(stderr, L"demohost: the module does not export CreateVeloxBoottimePage\n");
    return 1;
  }
  WNDCLASSW wc = {};
  wc.lpfnWndProc = FrameProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
  wc.lpszClassName = L"VeloxDemoFrame";
  RegisterClassW(&wc);
  HWND frame = CreateWindowW(L"VeloxDemoFrame", L"VeloxOpt boot-time page", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 40,
                             40, 860, 600, nullptr, nullptr, wc.hInstance, nullptr);
  if (!frame) {
    Say(stderr, L"demohost: cannot create the frame (error %lu)\n", GetLastError());
    return 1;
  }
  g_page = createPage(frame);
  if (!g_page) {
    Say(stderr, L"demohost: the boot-time page could not be built\n");
    if (!ExplainSiblings()) Say(stderr, L"demohost: its sibling modules look sound; see the module's error record\n");
    DestroyWindow(frame);
    return 1;
  }
  HWND inner = GetWindow(g_page, GW_CHILD);
  wchar_t cls[128] = L"none";
  if (inner) GetClassNameW(inner, cls, 128);
  Say(stdout, L"boot-time page window %p, page inside: %ls\n", static_cast<void*>(g_page), cls);
  RECT client = {};
  GetClientRect(frame, &client);
  if (g_page) MoveWindow(g_page, 0, 0, client.right, client.bottom, TRUE);
  ShowWindow(frame, SW_SHOW);
  const int result = RunFrame(frame);
  g_page = nullptr;
  return result;
}

// The folder and every missing one above it; true when it exists after.
bool MakeFolders(const wchar_t* folder) {
  std::wstring path = folder;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != L'\\' && path[i] != L'/') continue;
    // Not a drive ("C:") or a leading separator.
    if (i == 0 || path[i - 1] == L':') continue;
    CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
  }
  const DWORD a = GetFileAttributesW(folder);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  SetConsoleOutputCP(CP_UTF8);
  const wchar_t* dllArg = nullptr;
  const wchar_t* pageArg = nullptr;
  for (int i = 1; i < argc; ++i) {
    const wchar_t* arg = argv[i];
    if (lstrcmpW(arg, L"--help") == 0 || lstrcmpW(arg, L"-h") == 0 || lstrcmpW(arg, L"/?") == 0) {
      Say(stdout, L"%ls", kUsage);
      return 0;
    }
    if (lstrcmpW(arg, L"--screenshot") == 0) {
      if (i + 1 >= argc || !argv[i + 1][0]) {
        Say(stderr, L"demohost: --screenshot needs a file name\n%ls", kUsage);
        return 2;
      }
      g_screenshotPath = argv[++i];
    } else if (lstrcmpW(arg, L"--page") == 0) {
      if (i + 1 >= argc || (lstrcmpiW(argv[i + 1], L"boottime") != 0 && lstrcmpiW(argv[i + 1], L"oneclick") != 0)) {
        Say(stderr, L"demohost: --page takes boottime or oneclick\n%ls", kUsage);
        return 2;
      }
      pageArg = argv[++i];
    } else if (lstrcmpW(arg, L"--roads") == 0) {
      velox_demo::ListRoads();
      return 0;
    } else if (lstrcmpW(arg, L"--road") == 0) {
      if (i + 1 >= argc) {
        Say(stderr, L"demohost: --road needs a name\n%ls", kUsage);
        return 2;
      }
      g_road = velox_demo::FindRoad(argv[++i]);
      if (!g_road) {
        Say(stderr, L"demohost: no road named %ls (--roads lists them)\n", argv[i]);
        return 2;
      }
    } else if (lstrcmpW(arg, L"--out") == 0) {
      if (i + 1 >= argc || !argv[i + 1][0]) {
        Say(stderr, L"demohost: --out needs a folder\n%ls", kUsage);
        return 2;
      }
      g_roadOut = argv[++i];
    } else if (arg[0] == L'-') {
      Say(stderr, L"demohost: unknown option %ls\n%ls", arg, kUsage);
      return 2;
    } else if (dllArg) {
      Say(stderr, L"demohost: more than one module path (%ls, %ls)\n%ls", dllArg, arg, kUsage);
      return 2;
    } else {
      dllArg = arg;
    }
  }
  if (g_road && !g_roadOut) {
    Say(stderr, L"demohost: --road needs --out <folder> for its screenshots\n%ls", kUsage);
    return 2;
  }
  // The loader takes no longer path; cut short it would name another file.
  if (dllArg && lstrlenW(dllArg) >= MAX_PATH) {
    Say(stderr, L"demohost: the module path is longer than %d characters\n%ls", MAX_PATH - 1, kUsage);
    return 2;
  }
  if (g_roadOut && !MakeFolders(g_roadOut)) {
    Say(stderr, L"demohost: cannot make the folder %ls (error %lu)\n", g_roadOut, GetLastError());
    return 1;
  }
  if (!pageArg && g_road && g_road->page) pageArg = g_road->page;
  const bool oneClick = pageArg && lstrcmpiW(pageArg, L"oneclick") == 0;
  wchar_t path[MAX_PATH];
  if (dllArg) {
    lstrcpynW(path, dllArg, MAX_PATH);
  } else {
    // As the suite's main program it finds the module in its WrenBox folder.
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    wchar_t* slash = wcsrchr(path, L'\\');
    if (slash) lstrcpyW(slash + 1, L"WrenBox\\VeloxOpt.dll");
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES && slash) lstrcpyW(slash + 1, L"VeloxOpt.dll");
  }
  HMODULE dll = LoadLibraryW(path);
  if (!dll) {
    DWORD error = GetLastError();
    Say(stderr, L"demohost: cannot load %ls (%ls, error %lu)\n", path,
        Exists(path) ? L"present but not loadable" : L"missing", error);
    return 1;
  }
  Say(stdout, L"loaded %ls\n", path);
  ListExports(dll);
  int result = oneClick ? ShowOneClickPage(dll) : ShowBoottimePage(dll);
  // The page windows went with the frame; the module stays loaded until the
  // process ends, as in the suite's programs.
  return result;
}
