// The disk tip's snapshot of the suite's main window (paint into a memory
// DC, two darkened blocks, two PNG files) for an 800 x 600 and a
// 1920 x 1080 window, on the UI thread; against a bare copy of the same band
// saved as PNG without darkening. Least of `rounds` runs each, by turns.
#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "extras/disktip.h"
#include "extras/disktiphost.h"

namespace {

// A plain window that answers kSuitePaintToDcMsg by painting into the DC carried in wParam.
// TakeMainWindowSnapshot and BareBand are run on windows of this class, so both start from the
// same picture.
LRESULT CALLBACK MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kSuitePaintToDcMsg) {
    RECT c;
    GetClientRect(hwnd, &c);
    HBRUSH a = CreateSolidBrush(RGB(30, 111, 217)), b = CreateSolidBrush(RGB(240, 240, 240));
    // Each turn paints 40 pixels, one blue and one light stripe: 20 pairs at a width of 800, 48 at
    // 1920.
    for (int x = 0; x < c.right; x += 40) {
      RECT r = {x, 0, x + 20, c.bottom};
      FillRect(reinterpret_cast<HDC>(wParam), &r, a);
      RECT s = {x + 20, 0, x + 40, c.bottom};
      FillRect(reinterpret_cast<HDC>(wParam), &s, b);
    }
    DeleteObject(a);
    DeleteObject(b);
    return 1;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Milliseconds on the performance counter; the zero point is arbitrary, so just the difference of
// two calls means something.
double Now() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) * 1000.0 / double(f.QuadPart);
}

// The class id of GDI+'s built-in PNG encoder, by which Save picks the format.
const CLSID kPng = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};

// The baseline: the band copied out of the window's paint as it is and saved.
void BareBand(HWND main) {
  RECT c;
  GetClientRect(main, &c);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = c.right;
  // The negative height makes the bitmap top-down, so row y starts at y * width in `bits`, as the
  // copy below reckons.
  bi.bmiHeader.biHeight = -c.bottom;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, dib);
  SendMessageW(main, kSuitePaintToDcMsg, reinterpret_cast<WPARAM>(dc), 0);
  // GDI may still hold drawing calls in its batch; they must be carried out before the pixels are
  // read through the pointer.
  GdiFlush();
  std::vector<uint32_t> band(size_t(c.right) * 420);
  const uint32_t* p = static_cast<const uint32_t*>(bits);
  // Copies rows 150 to 569, so the client area must be at least 570 pixels high; both sizes have
  // 600.
  for (int y = 0; y < 420; ++y) memcpy(&band[size_t(y) * c.right], p + size_t(150 + y) * c.right, size_t(c.right) * 4);
  SelectObject(dc, old);
  Gdiplus::GdiplusStartupInput in;
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartup(&token, &in, nullptr);
  {
    // The bitmap uses band's memory without copying it, so band must outlive it. The braces
    // destroy the bitmap before GdiplusShutdown, which must come after all GDI+ objects are gone.
    Gdiplus::Bitmap bmp(c.right, 420, c.right * 4, PixelFormat32bppRGB, reinterpret_cast<BYTE*>(band.data()));
    bmp.Save(GetDiskSnapshotPath(L"bare.png"), &kPng, nullptr);
  }
  Gdiplus::GdiplusShutdown(token);
  DeleteObject(dib);
  DeleteDC(dc);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int rounds = argc > 1 ? _wtoi(argv[1]) : 9;
  if (rounds < 1) rounds = 1;
  WNDCLASSW wc = {};
  wc.lpfnWndProc = MainProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"RezuveRadiMainClass";
  RegisterClassW(&wc);
  const int sizes[2][2] = {{800, 600}, {1920, 1080}};
  HWND windows[2];
  // WS_POPUP without a border makes the client area the full size asked for, and without
  // WS_VISIBLE nothing appears on screen.
  for (int i = 0; i < 2; ++i)
    windows[i] = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, sizes[i][0], sizes[i][1], nullptr, nullptr,
                                 wc.hInstance, nullptr);
  double snap[2] = {1e30, 1e30}, bare[2] = {1e30, 1e30};
  for (int r = 0; r < rounds; ++r)
    for (int i = 0; i < 2; ++i) {
      double t0 = Now();
      if (TakeMainWindowSnapshot(windows[i]) != 2) {
        fprintf(stderr, "snapshot wrote fewer than two pictures\n");
        return 1;
      }
      double t1 = Now();
      BareBand(windows[i]);
      double t2 = Now();
      if (t1 - t0 < snap[i]) snap[i] = t1 - t0;
      if (t2 - t1 < bare[i]) bare[i] = t2 - t1;
    }
  DeleteFileW(GetDiskSnapshotPath(L"leftpart.png"));
  DeleteFileW(GetDiskSnapshotPath(L"bigpart.png"));
  DeleteFileW(GetDiskSnapshotPath(L"bare.png"));
  // The band's area grows 2.4 times between the sizes. A growth ratio of 1.0 thus means time in
  // step with area; a snapshot 4.8 times as slow would give 2.0.
  double area = (1920.0 * 420) / (800.0 * 420);
  printf("snapshot_ms_800x600 %.3f\n", snap[0]);
  printf("snapshot_ms_1920x1080 %.3f\n", snap[1]);
  printf("snapshot_growth_ratio %.3f\n", (snap[1] / snap[0]) / area);
  printf("snapshot_vs_bare_ratio_800x600 %.3f\n", snap[0] / bare[0]);
  printf("snapshot_vs_bare_ratio_1920x1080 %.3f\n", snap[1] / bare[1]);
  for (HWND w : windows) DestroyWindow(w);
  return 0;
}
