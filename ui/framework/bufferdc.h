// An off-screen surface the pages draw into before one copy to the screen.
#pragma once

#include <windows.h>

class CBufferDC {
 public:
  CBufferDC() = default;
  ~CBufferDC() { Release(); }
  CBufferDC(const CBufferDC&) = delete;
  CBufferDC& operator=(const CBufferDC&) = delete;

  // A memory DC with a screen-compatible bitmap of cx by cy selected; an
  // earlier surface is released first. FALSE (and nothing held) on failure.
  BOOL Create(int cx, int cy);
  // Puts the previous bitmap back and deletes the bitmap and the DC. Safe to
  // repeat.
  void Release();

  HDC GetDC() const { return m_hDC; }
  operator HDC() const { return m_hDC; }
  int Width() const { return m_cx; }
  int Height() const { return m_cy; }
  HBITMAP Bitmap() const { return m_hBitmap; }

 private:
  HDC m_hDC = nullptr;
  int m_cx = 0;
  int m_cy = 0;
  HBITMAP m_hBitmap = nullptr;
  HGDIOBJ m_hOldBitmap = nullptr;
};
