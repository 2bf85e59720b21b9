/*
 * Resolves the flat GDI+ functions at run time and hands out their table once GDI+ is running. Two
 * guards split the state: g_once covers the table, the start and shutdown pointers and g_bound,
 * which are written a single time, while g_startLock covers g_token, which changes with each start
 * and shutdown. ShutdownGdipFlat clears just the token, so a later GetGdipFlat starts GDI+ again
 * with the same table. The image helpers at the end get the table through GetGdipFlat, so calling
 * one can itself start GDI+.
 */
#include "module/system/gdipflat.h"

#include "platform/syslib.h"

namespace {

INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;
GdipFlat g_flat;
GdipFlat::Startup g_startup = nullptr;
void(WINAPI* g_shutdown)(ULONG_PTR) = nullptr;
bool g_bound = false;
// The start token; 0 while GDI+ is not started by us.
SRWLOCK g_startLock = SRWLOCK_INIT;
ULONG_PTR g_token = 0;

// The export is cast to the slot's type unchecked, so that type has to match the real signature
// and calling convention.
template <class T>
bool Bind(HMODULE module, T& slot, const char* name) {
  slot = reinterpret_cast<T>(GetProcAddress(module, name));
  return slot != nullptr;
}

// The module is kept loaded for the process once bound: the table points
// into it.
BOOL CALLBACK BindOnce(PINIT_ONCE, PVOID, PVOID*) {
  HMODULE module = LoadSystemLibrary(L"gdiplus.dll");
  // TRUE marks the one-time init as done even on failure: g_bound stays false and the load is not
  // tried again. FALSE would repeat it on the next call.
  if (!module) return TRUE;
  // Filled locally first, so a bind that stops halfway leaves g_flat untouched.
  GdipFlat f = {};
  GdipFlat::Startup startup = nullptr;
  void(WINAPI * shutdown)(ULONG_PTR) = nullptr;
  bool ok =
      Bind(module, startup, "GdiplusStartup") && Bind(module, shutdown, "GdiplusShutdown") &&
      Bind(module, f.CreateBitmapFromStream, "GdipCreateBitmapFromStream") &&
      Bind(module, f.CreateBitmapFromFile, "GdipCreateBitmapFromFile") &&
      Bind(module, f.DisposeImage, "GdipDisposeImage") && Bind(module, f.GetImageWidth, "GdipGetImageWidth") &&
      Bind(module, f.GetImageHeight, "GdipGetImageHeight") && Bind(module, f.CreateFromHDC, "GdipCreateFromHDC") &&
      Bind(module, f.DeleteGraphics, "GdipDeleteGraphics") &&
      Bind(module, f.SetSmoothingMode, "GdipSetSmoothingMode") &&
      Bind(module, f.DrawImageRectRectI, "GdipDrawImageRectRectI") &&
      Bind(module, f.CreateSolidFill, "GdipCreateSolidFill") && Bind(module, f.DeleteBrush, "GdipDeleteBrush") &&
      Bind(module, f.FillRectangleI, "GdipFillRectangleI") && Bind(module, f.FillPieI, "GdipFillPieI") &&
      Bind(module, f.CreatePath, "GdipCreatePath") && Bind(module, f.AddPathEllipseI, "GdipAddPathEllipseI") &&
      Bind(module, f.FillPath, "GdipFillPath") && Bind(module, f.DeletePath, "GdipDeletePath") &&
      Bind(module, f.CreateFontFromLogfontW, "GdipCreateFontFromLogfontW") &&
      Bind(module, f.DeleteFont, "GdipDeleteFont") && Bind(module, f.DrawString, "GdipDrawString") &&
      Bind(module, f.LoadImageFromStream, "GdipLoadImageFromStream") && Bind(module, f.CreatePen1, "GdipCreatePen1") &&
      Bind(module, f.DeletePen, "GdipDeletePen") && Bind(module, f.DrawLineI, "GdipDrawLineI") &&
      Bind(module, f.CreateHBITMAPFromBitmap, "GdipCreateHBITMAPFromBitmap") &&
      Bind(module, f.CreateBitmapFromHBITMAP, "GdipCreateBitmapFromHBITMAP") &&
      Bind(module, f.CreateBitmapFromScan0, "GdipCreateBitmapFromScan0") &&
      Bind(module, f.SaveImageToFile, "GdipSaveImageToFile");
  if (!ok) {
    // No global points into the module yet, so it can be released here.
    FreeLibrary(module);
    return TRUE;
  }
  g_flat = f;
  g_startup = startup;
  g_shutdown = shutdown;
  g_bound = true;
  return TRUE;
}

}  // namespace

const GdipFlat* GetGdipFlat() {
  InitOnceExecuteOnce(&g_once, BindOnce, nullptr, nullptr);
  if (!g_bound) return nullptr;
  AcquireSRWLockShared(&g_startLock);
  bool started = g_token != 0;
  ReleaseSRWLockShared(&g_startLock);
  if (started) return &g_flat;
  AcquireSRWLockExclusive(&g_startLock);
  // Tested again because another thread may have started GDI+ between the release of the shared
  // lock and this exclusive one.
  if (!g_token) {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    // A failed start leaves g_token at 0, so the next call tries again.
    if (g_startup(&token, &input, nullptr) == Gdiplus::Ok) g_token = token;
  }
  started = g_token != 0;
  ReleaseSRWLockExclusive(&g_startLock);
  return started ? &g_flat : nullptr;
}

void ShutdownGdipFlat() {
  AcquireSRWLockExclusive(&g_startLock);
  // A nonzero token implies that binding succeeded, so g_shutdown is set.
  if (g_token) g_shutdown(g_token);
  g_token = 0;
  ReleaseSRWLockExclusive(&g_startLock);
}

bool GdipFlatStarted() {
  AcquireSRWLockShared(&g_startLock);
  bool started = g_token != 0;
  ReleaseSRWLockShared(&g_startLock);
  return started;
}

UINT GdipImageWidth(Gdiplus::GpBitmap* image) {
  const GdipFlat* f = GetGdipFlat();
  UINT w = 0;
  if (!f || !image || f->GetImageWidth(image, &w) != Gdiplus::Ok) return 0;
  return w;
}

UINT GdipImageHeight(Gdiplus::GpBitmap* image) {
  const GdipFlat* f = GetGdipFlat();
  UINT h = 0;
  if (!f || !image || f->GetImageHeight(image, &h) != Gdiplus::Ok) return 0;
  return h;
}

// Clears the caller's pointer even when there is no GDI+, so a second call does nothing.
void GdipDispose(Gdiplus::GpBitmap*& image) {
  if (!image) return;
  if (const GdipFlat* f = GetGdipFlat()) f->DisposeImage(image);
  image = nullptr;
}

// The image is disposed of even when the save fails or `path` is null. The pointer comes in by
// value, so the caller's own copy is not cleared and must not be used again.
bool GdipSaveAndDispose(Gdiplus::GpBitmap* image, const wchar_t* path, const CLSID& encoder) {
  if (!image) return false;
  const GdipFlat* f = GetGdipFlat();
  const bool saved = f && path && f->SaveImageToFile(image, path, &encoder, nullptr) == Gdiplus::Ok;
  GdipDispose(image);
  return saved;
}
