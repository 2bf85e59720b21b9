/*
 * Builds and frees a memory DC with its bitmap; m_hOldBitmap is set only when each step worked, so
 * Create tests it alone.
 */
#include "ui/framework/bufferdc.h"

BOOL CBufferDC::Create(int cx, int cy) {
  Release();
  if (cx <= 0 || cy <= 0) return FALSE;
  HDC screen = ::GetDC(nullptr);
  if (!screen) return FALSE;
  m_hDC = CreateCompatibleDC(screen);
  m_hBitmap = m_hDC ? CreateCompatibleBitmap(screen, cx, cy) : nullptr;
  if (m_hBitmap) m_hOldBitmap = SelectObject(m_hDC, m_hBitmap);
  ::ReleaseDC(nullptr, screen);
  if (!m_hOldBitmap) {
    Release();
    return FALSE;
  }
  m_cx = cx;
  m_cy = cy;
  return TRUE;
}

void CBufferDC::Release() {
  // A bitmap still selected into a DC cannot be deleted, so this comes first.
  if (m_hDC && m_hOldBitmap) SelectObject(m_hDC, m_hOldBitmap);
  m_hOldBitmap = nullptr;
  if (m_hBitmap && DeleteObject(m_hBitmap)) m_hBitmap = nullptr;
  if (m_hDC && DeleteDC(m_hDC)) m_hDC = nullptr;
  m_cx = 0;
  m_cy = 0;
}
