// Pictures the tests make: ARGB pixels encoded as PNG with GDI+'s encoder,
// and screenshots of a window (GDI+ is started on first use and left
// running for the process).
#pragma once

#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>

#include <cstdint>
#include <functional>
#include <string>

namespace velox_test {

inline ULONG_PTR StartTestGdiplus() {
  static ULONG_PTR token = 0;
  if (!token) {
    Gdiplus::GdiplusStartupInput in;
    Gdiplus::GdiplusStartup(&token, &in, nullptr);
  }
  return token;
}

inline const CLSID& PngEncoderClsid() {
  static const CLSID kPng = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
  return kPng;
}

// The bitmap encoded as PNG; empty when GDI+ could not encode it.
inline std::string EncodePng(Gdiplus::Bitmap& bmp) {
  IStream* s = nullptr;
  CreateStreamOnHGlobal(nullptr, TRUE, &s);
  std::string out;
  if (s && bmp.Save(s, &PngEncoderClsid(), nullptr) == Gdiplus::Ok) {
    HGLOBAL g = nullptr;
    GetHGlobalFromStream(s, &g);
    STATSTG st = {};
    s->Stat(&st, STATFLAG_NONAME);
    const char* p = static_cast<const char*>(GlobalLock(g));
    out.assign(p, p + st.cbSize.LowPart);
    GlobalUnlock(g);
  }
  if (s) s->Release();
  return out;
}

// A width by height PNG whose pixel (x, y) is argb(x, y).
inline std::string MakePng(int width, int height, const std::function<uint32_t(int, int)>& argb) {
  StartTestGdiplus();
  Gdiplus::Bitmap bmp(width, height, PixelFormat32bppARGB);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) bmp.SetPixel(x, y, Gdiplus::Color(argb(x, y)));
  return EncodePng(bmp);
}

// Saves what `hwnd` shows in its client area as a PNG file at `file`,
// repainted first with the `redraw` flags (none: as it stands); false when
// there is no client area or a step failed.
inline bool SaveClientPng(HWND hwnd, const std::wstring& file, UINT redraw = RDW_INVALIDATE | RDW_UPDATENOW) {
  StartTestGdiplus();
  if (redraw) RedrawWindow(hwnd, nullptr, nullptr, redraw);
  RECT c = {};
  if (!GetClientRect(hwnd, &c) || c.right <= 0 || c.bottom <= 0) return false;
  Gdiplus::Bitmap shot(c.right, c.bottom, PixelFormat32bppRGB);
  {
    Gdiplus::Graphics g(&shot);
    HDC dc = g.GetHDC();
    const BOOL printed = PrintWindow(hwnd, dc, PW_CLIENTONLY);
    g.ReleaseHDC(dc);
    if (!printed) return false;
  }
  return shot.Save(file.c_str(), &PngEncoderClsid(), nullptr) == Gdiplus::Ok;
}

}  // namespace velox_test
