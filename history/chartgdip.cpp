/*
 * Draws anti-aliased lines on a DC: the constructor makes a GDI+ graphics and then a pen, Draw
 * needs both, and the destructor deletes them.
 */
#include "history/chartgdip.h"

#include "module/system/gdipflat.h"

ChartLinePen::ChartLinePen(HDC hdc, DWORD argb, float width) {
  m_gdip = GetGdipFlat();
  Gdiplus::GpGraphics* graphics = nullptr;
  if (!m_gdip || m_gdip->CreateFromHDC(hdc, &graphics) != Gdiplus::Ok) return;
  m_graphics = graphics;
  m_gdip->SetSmoothingMode(graphics, Gdiplus::SmoothingModeAntiAlias);
  Gdiplus::GpPen* pen = nullptr;
  if (m_gdip->CreatePen1(argb, width, Gdiplus::UnitWorld, &pen) == Gdiplus::Ok) m_pen = pen;
}

ChartLinePen::~ChartLinePen() {
  if (m_pen) m_gdip->DeletePen(static_cast<Gdiplus::GpPen*>(m_pen));
  if (m_graphics) m_gdip->DeleteGraphics(static_cast<Gdiplus::GpGraphics*>(m_graphics));
}

// The pen is made only after the graphics, so a pen alone proves m_gdip and m_graphics are set
// too.
void ChartLinePen::Draw(int x1, int y1, int x2, int y2) const {
  if (m_pen)
    m_gdip->DrawLineI(static_cast<Gdiplus::GpGraphics*>(m_graphics), static_cast<Gdiplus::GpPen*>(m_pen), x1, y1, x2,
                      y2);
}
