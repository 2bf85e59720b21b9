// The module's one GDI+ binding, through the flat API: "gdiplus.dll" is
// loaded from the system folder and bound once for the process; GDI+ is
// started on the first need and shut down at the module's last uninit
// (ShutdownGdipFlat), after which a need starts it again. Nothing here imports
// GDI+ at load time.
#pragma once

#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>

struct GdipFlat {
  typedef Gdiplus::GpStatus(WINAPI* Startup)(ULONG_PTR*, const Gdiplus::GdiplusStartupInput*,
                                             Gdiplus::GdiplusStartupOutput*);
  Gdiplus::GpStatus(WINAPI* CreateBitmapFromStream)(IStream*, Gdiplus::GpBitmap**);
  Gdiplus::GpStatus(WINAPI* CreateBitmapFromFile)(const WCHAR*, Gdiplus::GpBitmap**);
  Gdiplus::GpStatus(WINAPI* DisposeImage)(Gdiplus::GpImage*);
  Gdiplus::GpStatus(WINAPI* GetImageWidth)(Gdiplus::GpImage*, UINT*);
  Gdiplus::GpStatus(WINAPI* GetImageHeight)(Gdiplus::GpImage*, UINT*);
  Gdiplus::GpStatus(WINAPI* CreateFromHDC)(HDC, Gdiplus::GpGraphics**);
  Gdiplus::GpStatus(WINAPI* DeleteGraphics)(Gdiplus::GpGraphics*);
  Gdiplus::GpStatus(WINAPI* SetSmoothingMode)(Gdiplus::GpGraphics*, Gdiplus::SmoothingMode);
  Gdiplus::GpStatus(WINAPI* DrawImageRectRectI)(Gdiplus::GpGraphics*, Gdiplus::GpImage*, INT, INT, INT, INT, INT, INT,
                                                INT, INT, Gdiplus::GpUnit, const Gdiplus::GpImageAttributes*,
                                                Gdiplus::DrawImageAbort, VOID*);
  Gdiplus::GpStatus(WINAPI* CreateSolidFill)(Gdiplus::ARGB, Gdiplus::GpSolidFill**);
  Gdiplus::GpStatus(WINAPI* DeleteBrush)(Gdiplus::GpBrush*);
  Gdiplus::GpStatus(WINAPI* FillRectangleI)(Gdiplus::GpGraphics*, Gdiplus::GpBrush*, INT, INT, INT, INT);
  Gdiplus::GpStatus(WINAPI* FillPieI)(Gdiplus::GpGraphics*, Gdiplus::GpBrush*, INT, INT, INT, INT, Gdiplus::REAL,
                                      Gdiplus::REAL);
  Gdiplus::GpStatus(WINAPI* CreatePath)(Gdiplus::GpFillMode, Gdiplus::GpPath**);
  Gdiplus::GpStatus(WINAPI* AddPathEllipseI)(Gdiplus::GpPath*, INT, INT, INT, INT);
  Gdiplus::GpStatus(WINAPI* FillPath)(Gdiplus::GpGraphics*, Gdiplus::GpBrush*, Gdiplus::GpPath*);
  Gdiplus::GpStatus(WINAPI* DeletePath)(Gdiplus::GpPath*);
  Gdiplus::GpStatus(WINAPI* CreateFontFromLogfontW)(HDC, const LOGFONTW*, Gdiplus::GpFont**);
  Gdiplus::GpStatus(WINAPI* DeleteFont)(Gdiplus::GpFont*);
  Gdiplus::GpStatus(WINAPI* DrawString)(Gdiplus::GpGraphics*, const WCHAR*, INT, const Gdiplus::GpFont*,
                                        const Gdiplus::RectF*, const Gdiplus::GpStringFormat*, const Gdiplus::GpBrush*);
  Gdiplus::GpStatus(WINAPI* LoadImageFromStream)(IStream*, Gdiplus::GpImage**);
  Gdiplus::GpStatus(WINAPI* CreatePen1)(Gdiplus::ARGB, Gdiplus::REAL, Gdiplus::GpUnit, Gdiplus::GpPen**);
  Gdiplus::GpStatus(WINAPI* DeletePen)(Gdiplus::GpPen*);
  Gdiplus::GpStatus(WINAPI* DrawLineI)(Gdiplus::GpGraphics*, Gdiplus::GpPen*, INT, INT, INT, INT);
  Gdiplus::GpStatus(WINAPI* CreateHBITMAPFromBitmap)(Gdiplus::GpBitmap*, HBITMAP*, Gdiplus::ARGB);
  Gdiplus::GpStatus(WINAPI* CreateBitmapFromHBITMAP)(HBITMAP, HPALETTE, Gdiplus::GpBitmap**);
  Gdiplus::GpStatus(WINAPI* CreateBitmapFromScan0)(INT, INT, INT, Gdiplus::PixelFormat, BYTE*, Gdiplus::GpBitmap**);
  Gdiplus::GpStatus(WINAPI* SaveImageToFile)(Gdiplus::GpImage*, const WCHAR*, const CLSID*,
                                             const Gdiplus::EncoderParameters*);
};

// The bound table with GDI+ started, or NULL when GDI+ cannot be loaded or
// started. Any thread.
const GdipFlat* GetGdipFlat();
// Shuts GDI+ down when it was started; every image, graphics and pen made
// through it must be gone by then.
void ShutdownGdipFlat();
// Whether GDI+ is started now.
bool GdipFlatStarted();

// Width and height of an image, 0 for none.
UINT GdipImageWidth(Gdiplus::GpBitmap* image);
UINT GdipImageHeight(Gdiplus::GpBitmap* image);
void GdipDispose(Gdiplus::GpBitmap*& image);
// Saves `image` to `path` with the encoder `encoder` and disposes of it;
// false when there is no image, no GDI+ or the encoder fails.
bool GdipSaveAndDispose(Gdiplus::GpBitmap* image, const wchar_t* path, const CLSID& encoder);
