/*
 * Loads gdiplus.dll at run time, on the first call of GetGdipFlat, and collects its flat functions
 * in one table. The image helpers fetch that table themselves and give 0 or do nothing when GDI+
 * is not available, so callers may use them without checking first.
 */
#include "ui/weave/gdipflat.h"

#include "platform/syslib.h"

namespace {

INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;
GdipFlat g_flat;
bool g_bound = false;

template <class T>
bool Bind(HMODULE module, T& slot, const char* name) {
  slot = reinterpret_cast<T>(GetProcAddress(module, name));
  return slot != nullptr;
}

// Returns TRUE on failure as well, which marks the one-time setup as done; a failed load is
// therefore not tried again, and g_bound alone tells the outcome.
BOOL CALLBACK BindOnce(PINIT_ONCE, PVOID, PVOID*) {
  HMODULE module = LoadSystemLibrary(L"gdiplus.dll");
  if (!module) return TRUE;
  // Filled locally first, so g_flat never holds a partly bound table.
  GdipFlat f = {};
  GdipFlat::Startup startup = nullptr;
  bool ok =
      Bind(module, startup, "GdiplusStartup") && Bind(module, f.CreateBitmapFromStream, "GdipCreateBitmapFromStream") &&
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
      Bind(module, f.DeleteFont, "GdipDeleteFont") && Bind(module, f.DrawString, "GdipDrawString");
  if (!ok) {
    FreeLibrary(module);
    return TRUE;
  }
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  // GDI+ must be started before its other functions are used, so the table is published only after
  // this succeeds. The module then stays loaded, which keeps the pointers valid.
  if (startup(&token, &input, nullptr) != Gdiplus::Ok) {
    FreeLibrary(module);
    return TRUE;
  }
  g_flat = f;
  g_bound = true;
  return TRUE;
}

}  // namespace

const GdipFlat* GetGdipFlat() {
  // Threads arriving during the first call wait here until the setup ends, so g_bound is settled
  // when it is read.
  InitOnceExecuteOnce(&g_once, BindOnce, nullptr, nullptr);
  return g_bound ? &g_flat : nullptr;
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

// Takes the pointer by reference and clears it, so a second call on the same variable does
// nothing.
void GdipDispose(Gdiplus::GpBitmap*& image) {
  if (!image) return;
  if (const GdipFlat* f = GetGdipFlat()) f->DisposeImage(image);
  image = nullptr;
}
