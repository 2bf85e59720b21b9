// The chart's GDI+ line, bound at run time: the module imports nothing of
// GDI+ at load. A chart starts GDI+ when it is created and stops it when it
// goes; its painting draws through a pen made for one paint.
#pragma once

#include <windows.h>

// Starts GDI+ into *token; false (and *token untouched) without GDI+.
bool ChartGdipStart(ULONG_PTR* token);
// Stops what ChartGdipStart started; 0 is nothing.
void ChartGdipStop(ULONG_PTR token);

struct ChartGdipBinding;

// Anti-aliased lines on a DC for one paint; draws nothing without a started
// GDI+ (token 0) or when the graphics or the pen cannot be made.
class ChartLinePen {
 public:
  ChartLinePen(HDC hdc, ULONG_PTR token, DWORD argb, float width);
  ~ChartLinePen();
  ChartLinePen(const ChartLinePen&) = delete;
  ChartLinePen& operator=(const ChartLinePen&) = delete;

  explicit operator bool() const { return m_pen != nullptr; }
  void Draw(int x1, int y1, int x2, int y2) const;

 private:
  const ChartGdipBinding* m_binding = nullptr;
  void* m_graphics = nullptr;
  void* m_pen = nullptr;
};
