#include "sandbox/wbxkernl/imagedec.h"
#include "sandbox/common/comobject.h"

#include <windows.h>

#include <gdiplus.h>
#include <shlwapi.h>
#include <string.h>

#include <new>

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

namespace {

// Larger inputs are not skin images; refusing them keeps a corrupt size field
// from asking for gigabytes.
const uint32_t kMaxImageBytes = 32u << 20;
const UINT kMaxSide = 16384;
const UINT64 kMaxPixels = 32u << 20;

INIT_ONCE g_gdiplusOnce = INIT_ONCE_STATIC_INIT;
ULONG_PTR g_gdiplusToken = 0;

BOOL CALLBACK StartGdiplusOnce(INIT_ONCE*, void*, void**) {
  GdiplusStartupInput input;
  if (GdiplusStartup(&g_gdiplusToken, &input, nullptr) != Ok) return FALSE;
  // GDI+ runs a thread of its own and is never shut down here (not allowed
  // from DllMain); pinning keeps it loaded when the kernel is freed.
  HMODULE pinned = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, L"gdiplus.dll", &pinned);
  return TRUE;
}

bool StartGdiplus() { return InitOnceExecuteOnce(&g_gdiplusOnce, StartGdiplusOnce, nullptr, nullptr) != FALSE; }

bool IsPng(const BYTE* p, uint32_t n) {
  static const BYTE kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return n >= 8 && memcmp(p, kSignature, 8) == 0;
}

bool IsJpeg(const BYTE* p, uint32_t n) { return n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF; }

uint32_t BigEndian32(const BYTE* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Whether a PNG carries transparency: an alpha channel (colour types 4 and
// 6) or a tRNS chunk before the image data. Read from the file rather than
// from the decoded pixel format, which differs between GDI+ versions (some
// hand out every grey PNG as 32-bit ARGB).
bool PngHasAlpha(const BYTE* p, uint32_t n) {
  if (n < 33 || memcmp(p + 12, "IHDR", 4) != 0) return false;
  BYTE colourType = p[25];
  if (colourType == 4 || colourType == 6) return true;
  for (uint32_t at = 8; n - at >= 12;) {
    uint32_t length = BigEndian32(p + at);
    const BYTE* type = p + at + 4;
    if (memcmp(type, "tRNS", 4) == 0) return true;
    if (memcmp(type, "IDAT", 4) == 0 || memcmp(type, "IEND", 4) == 0) break;
    if (length > n - at - 12) break;
    at += 12 + length;
  }
  return false;
}

// A top-down DIB section filled from the decoded image.
HBITMAP CopyToDibSection(GpBitmap* image, bool alpha) {
  UINT width = 0, height = 0;
  if (GdipGetImageWidth(image, &width) != Ok || GdipGetImageHeight(image, &height) != Ok) return nullptr;
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
      static_cast<UINT64>(width) * height > kMaxPixels)
    return nullptr;
  WORD bpp = alpha ? 32 : 24;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = bpp;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dib || !bits) {
    if (dib) DeleteObject(dib);
    return nullptr;
  }
  // AlphaBlend with per-pixel alpha wants premultiplied colours.
  PixelFormat target = alpha ? PixelFormat32bppPARGB : PixelFormat24bppRGB;
  GpRect rect = {0, 0, static_cast<INT>(width), static_cast<INT>(height)};
  BitmapData locked = {};
  if (GdipBitmapLockBits(image, &rect, ImageLockModeRead, target, &locked) != Ok) {
    DeleteObject(dib);
    return nullptr;
  }
  size_t rowBytes = static_cast<size_t>(width) * (bpp / 8);
  size_t dibStride = (rowBytes + 3) & ~static_cast<size_t>(3);
  const BYTE* from = static_cast<const BYTE*>(locked.Scan0);
  BYTE* to = static_cast<BYTE*>(bits);
  for (UINT y = 0; y < height; ++y)
    memcpy(to + y * dibStride, from + static_cast<INT_PTR>(y) * locked.Stride, rowBytes);
  GdipBitmapUnlockBits(image, &locked);
  GdiFlush();
  return dib;
}

class CImageDecoder final : public CCountedObject<IWbxImageDecoder> {
 public:
  explicit CImageDecoder(int32_t id) : m_id(id) {}

  int32_t WBX_CALL Kind() override { return m_id; }

  HBITMAP WBX_CALL DecodeImage(const void* bytes, uint32_t size) override {
    auto* p = static_cast<const BYTE*>(bytes);
    if (!p || size == 0 || size > kMaxImageBytes) return nullptr;
    // Each decoder takes its own format only, so a module that picks the
    // wrong decoder for an image gets no bitmap rather than a lucky one.
    if (m_id == kWbxPngDecoder ? !IsPng(p, size) : !IsJpeg(p, size)) return nullptr;
    if (!StartGdiplus()) return nullptr;
    IStream* stream = SHCreateMemStream(p, size);
    if (!stream) return nullptr;
    HBITMAP result = nullptr;
    GpBitmap* image = nullptr;
    if (GdipCreateBitmapFromStream(stream, &image) == Ok && image) {
      result = CopyToDibSection(image, m_id == kWbxPngDecoder && PngHasAlpha(p, size));
      GdipDisposeImage(image);
    }
    stream->Release();
    return result;
  }

 private:
  int32_t m_id;
};

}  // namespace

HRESULT CreateImageDecoderObject(int32_t id, IWbxPlugin** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (id != kWbxPngDecoder && id != kWbxJpegDecoder) return E_NOINTERFACE;
  *out = new (std::nothrow) CImageDecoder(id);
  return *out ? S_OK : E_OUTOFMEMORY;
}
