// A 32-bit top-down DIB to draw into, filled white (or with another colour),
// read back as COLORREF or as the DIB holds a pixel (0xRRGGBB).
#pragma once

#include <windows.h>

#include <vector>

namespace velox_test {

class DibCanvas {
 public:
  // `fill` as the DIB holds it: 0xRRGGBB.
  DibCanvas(int width, int height, DWORD fill = 0xFFFFFF) : w_(width), h_(height), fill_(fill & 0xFFFFFF) {
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    dc_ = CreateCompatibleDC(nullptr);
    bmp_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    old_ = SelectObject(dc_, bmp_);
    Clear();
  }
  ~DibCanvas() {
    SelectObject(dc_, old_);
    DeleteObject(bmp_);
    DeleteDC(dc_);
  }
  DibCanvas(const DibCanvas&) = delete;
  DibCanvas& operator=(const DibCanvas&) = delete;

  bool ok() const { return dc_ && bmp_ && bits_; }
  HDC dc() const { return dc_; }
  int width() const { return w_; }
  int height() const { return h_; }
  void Clear() {
    GdiFlush();
    if (bits_)
      for (int i = 0; i < w_ * h_; ++i) bits_[i] = fill_;
  }
  COLORREF At(int x, int y) const {
    GdiFlush();
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return CLR_INVALID;
    DWORD p = bits_[y * w_ + x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
  // The pixel as the DIB holds it (0xRRGGBB, no alpha); CLR_INVALID outside.
  DWORD PixelAt(int x, int y) const {
    GdiFlush();
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return CLR_INVALID;
    return bits_[y * w_ + x] & 0xFFFFFF;
  }
  std::vector<DWORD> Pixels() const {
    GdiFlush();
    return std::vector<DWORD>(bits_, bits_ + w_ * h_);
  }
  // Pixels that no longer hold the fill colour.
  int Painted() const { return PaintedOutside(0, 0, 0, 0); }
  // The same outside the rectangle (x, y, cx, cy).
  int PaintedOutside(int x, int y, int cx, int cy) const {
    GdiFlush();
    int n = 0;
    for (int py = 0; py < h_; ++py)
      for (int px = 0; px < w_; ++px)
        if ((px < x || px >= x + cx || py < y || py >= y + cy) && (bits_[py * w_ + px] & 0xFFFFFF) != fill_) ++n;
    return n;
  }
  bool Untouched() const { return Painted() == 0; }

 private:
  int w_, h_;
  DWORD fill_;
  HDC dc_ = nullptr;
  HBITMAP bmp_ = nullptr;
  HGDIOBJ old_ = nullptr;
  DWORD* bits_ = nullptr;
};

}  // namespace velox_test
