// Demo host: loads VeloxOpt.dll from its WrenBox folder, else its own folder
// (or the path given), looks up every export the suite's programs call and
// prints what the ones that take no arguments return. Then, as the suite's
// boot-time program does, it opens a frame, asks for the boot-time page
// window inside it and runs a message loop until the frame is closed.
//
//   demohost [--screenshot <file.png>] [path of VeloxOpt.dll]
//
// With --screenshot the frame is captured to a PNG after a short
// delay and the host exits.
#include <windows.h>

#include <gdiplus.h>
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
    {"GetOptimizePageOpenTime", true}, {"InitVeloxBoottimePage", true},    {"InitVeloxHistoryPage", true},
    {"InitVeloxOpt", true},            {"InitVeloxOptimizePage", true},    {"InitVeloxRunPage", true},
    {"IsBramletShowBoottimeNow", true}, {"UIVOKOptimize", true},           {"UIMayRemanent", true},
    {"UnInitVeloxOpt", true},          {"UninitVeloxBoottimePage", true},  {"UninitVeloxHistoryPage", true},
    {"UninitVeloxOptimizePage", true}, {"UninitVeloxRunPage", true},
};

const UINT_PTR kScreenshotTimer = 1;
const UINT kScreenshotDelayMs = 1500;

HWND g_page = nullptr;
const wchar_t* g_screenshotPath = nullptr;
int g_exitCode = 0;

bool PngEncoder(CLSID* clsid) {
  UINT count = 0, size = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return false;
  auto* codecs = static_cast<Gdiplus::ImageCodecInfo*>(HeapAlloc(GetProcessHeap(), 0, size));
  if (!codecs) return false;
  bool found = false;
  if (Gdiplus::GetImageEncoders(count, size, codecs) == Gdiplus::Ok) {
    for (UINT i = 0; i < count && !found; ++i) {
      if (lstrcmpW(codecs[i].MimeType, L"image/png") == 0) {
        *clsid = codecs[i].Clsid;
        found = true;
      }
    }
  }
  HeapFree(GetProcessHeap(), 0, codecs);
  return found;
}

// The window as it is on the screen, saved as a PNG.
bool SaveWindowBitmap(HWND window, const wchar_t* path) {
  RECT rc = {};
  GetWindowRect(window, &rc);
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w <= 0 || h <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(mem, bitmap);
  BitBlt(mem, 0, 0, w, h, screen, rc.left, rc.top, SRCCOPY);
  SelectObject(mem, old);
  bool ok = false;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput input;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok) {
    CLSID png;
    if (PngEncoder(&png)) {
      Gdiplus::Bitmap image(bitmap, nullptr);
      ok = image.Save(path, &png, nullptr) == Gdiplus::Ok;
    }
    Gdiplus::GdiplusShutdown(token);
  }
  DeleteObject(bitmap);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return ok;
}

LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SIZE:
      // The page host window fills the frame; it keeps its page over itself.
      if (g_page) MoveWindow(g_page, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      return 0;
    case WM_TIMER:
      if (wParam == kScreenshotTimer) {
        KillTimer(hwnd, kScreenshotTimer);
        if (SaveWindowBitmap(hwnd, g_screenshotPath)) {
          wprintf(L"screenshot saved to %ls\n", g_screenshotPath);
        } else {
          fwprintf(stderr, L"demohost: cannot save the screenshot to %ls\n", g_screenshotPath);
          g_exitCode = 1;
        }
        DestroyWindow(hwnd);
      }
      return 0;
    case WM_DESTROY:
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
      printf("%-28s not exported\n", e.name);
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
}

int ShowBoottimePage(HMODULE dll) {
  auto createPage = reinterpret_cast<HWND(__stdcall*)(HWND)>(GetProcAddress(dll, "CreateVeloxBoottimePage"));
  if (!createPage) {
    fwprintf(stderr, L"demohost: no CreateVeloxBoottimePage\n");
    return 1;
  }
  WNDCLASSW wc = {};
  wc.lpfnWndProc = FrameProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
  wc.lpszClassName = L"VeloxDemoFrame";
  RegisterClassW(&wc);
  HWND frame = CreateWindowW(L"VeloxDemoFrame", L"VeloxOpt boot-time page", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                             40, 40, 860, 600, nullptr, nullptr, wc.hInstance, nullptr);
  if (!frame) {
    fwprintf(stderr, L"demohost: cannot create the frame (error %lu)\n", GetLastError());
    return 1;
  }
  g_page = createPage(frame);
  if (g_page) {
    HWND inner = GetWindow(g_page, GW_CHILD);
    wchar_t cls[128] = L"none";
    if (inner) GetClassNameW(inner, cls, 128);
    wprintf(L"boot-time page window %p, page inside: %ls\n", static_cast<void*>(g_page), cls);
  } else {
    wprintf(L"boot-time page window: none (the plug-in kernel could not be bound)\n");
  }
  RECT client = {};
  GetClientRect(frame, &client);
  if (g_page) MoveWindow(g_page, 0, 0, client.right, client.bottom, TRUE);
  ShowWindow(frame, SW_SHOW);
  UpdateWindow(frame);
  if (g_screenshotPath) SetTimer(frame, kScreenshotTimer, kScreenshotDelayMs, nullptr);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  g_page = nullptr;
  return g_exitCode;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const wchar_t* dllArg = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (lstrcmpW(argv[i], L"--screenshot") == 0 && i + 1 < argc) {
      g_screenshotPath = argv[++i];
    } else {
      dllArg = argv[i];
    }
  }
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
    fwprintf(stderr, L"demohost: cannot load %ls (error %lu)\n", path, GetLastError());
    return 1;
  }
  wprintf(L"loaded %ls\n", path);
  ListExports(dll);
  fflush(stdout);
  int result = ShowBoottimePage(dll);
  // The page windows went with the frame; the module stays loaded until the
  // process ends, as in the suite's programs.
  return result;
}
