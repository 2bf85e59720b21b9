// The chart's GDI+ line, through the module's one GDI+ binding: the module
// imports nothing of GDI+ at load. Its painting draws through a pen made for
// one paint.
#pragma once

#include <windows.h>

struct GdipFlat;

// Anti-aliased lines on a DC for one paint; draws nothing without GDI+ or
// when the graphics or the pen cannot be made.
class ChartLinePen {
 public:
  ChartLinePen(HDC hdc, DWORD argb, float width);
  ~ChartLinePen();
  ChartLinePen(const ChartLinePen&) = delete;
  ChartLinePen& operator=(const ChartLinePen&) = delete;

  explicit operator bool() const { return m_pen != nullptr; }
  void Draw(int x1, int y1, int x2, int y2) const;

 private:
  const GdipFlat* m_gdip = nullptr;
  void* m_graphics = nullptr;
  void* m_pen = nullptr;
};
