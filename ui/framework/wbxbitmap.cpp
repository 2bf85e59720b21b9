/*
 * Loads skin images from module resources or files and draws their frames into a target DC. A draw
 * makes sure the image is loaded and measured, selects it into g_hSkinDC for just that draw, and
 * then copies either the whole frame or the cells that CutAxis works out for a cut record. Frames
 * lie side by side in one image, so frame n starts at column n times the frame width. PNG and JPEG
 * bytes go through the kernel's decoder and BMP through LoadImageW, while icons bypass the skin DC
 * and are drawn with DrawIconEx.
 */
#include "ui/framework/wbxbitmap.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "module/suite/kernel.h"

namespace {

// A skin file larger than this is not a skin; refusing it keeps a bad file
// from costing a huge allocation on the UI thread.
const long kMaxImageFileBytes = 32L << 20;

// The constant alpha of 255 leaves the pixel's own alpha as the only factor. AC_SRC_ALPHA expects
// colours already multiplied by that alpha.
const BLENDFUNCTION kPerPixelAlpha = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};

// The record's image in g_hSkinDC for the length of one draw.
class SkinDcSelection {
 public:
  // Without a DC or an image, or when SelectObject fails, m_previous stays null; the selection
  // then tests false and callers draw nothing.
  explicit SkinDcSelection(HANDLE image) {
    if (g_hSkinDC && image) {
      HGDIOBJ previous = SelectObject(g_hSkinDC, image);
      if (previous && previous != HGDI_ERROR) m_previous = previous;
    }
  }
  // Putting the old object back also frees the image for deletion: GDI does not delete a bitmap
  // that is still selected into a DC.
  ~SkinDcSelection() {
    if (m_previous) SelectObject(g_hSkinDC, m_previous);
  }
  SkinDcSelection(const SkinDcSelection&) = delete;
  SkinDcSelection& operator=(const SkinDcSelection&) = delete;
  explicit operator bool() const { return m_previous != nullptr; }

 private:
  HGDIOBJ m_previous = nullptr;
};

// Through the kernel's decoder object, with the call profiled like every
// call on a kernel object. The kernel is not bound here: whoever needs the
// kernel first binds it, and until then image records stay empty.
HBITMAP DecodeThroughKernel(SkinKind kind, const void* bytes, uint32_t size) {
  auto* decoder =
      static_cast<IWbxImageDecoder*>(CreateKernelObject(kind == kSkinPng ? kWbxPngDecoder : kWbxJpegDecoder));
  if (!decoder) return nullptr;
  HBITMAP bitmap;
  {
    // The inner scope ends the profiling wrapper before the decoder under it is released.
    CProfiledPtr<IWbxImageDecoder> profiled(decoder);
    bitmap = profiled->DecodeImage(bytes, size);
  }
  ReleaseKernelObject(decoder);
  return bitmap;
}

HBITMAP DecodeResource(UINT id, SkinKind kind) {
  HMODULE module = GetSkinResourceModule();
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), kind == kSkinPng ? L"PNG" : L"JPG");
  if (!info) return nullptr;
  HGLOBAL data = LoadResource(module, info);
  const void* bytes = data ? LockResource(data) : nullptr;
  DWORD size = SizeofResource(module, info);
  HBITMAP bitmap = bytes && size ? DecodeThroughKernel(kind, bytes, size) : nullptr;
  if (data) FreeResource(data);
  return bitmap;
}

HBITMAP DecodeFile(const wchar_t* path, SkinKind kind) {
  FILE* file = _wfopen(path, L"rb");
  if (!file) return nullptr;
  HBITMAP bitmap = nullptr;
  // A failed seek gives -1, which the size test below turns away together with empty files.
  long size = fseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
  if (size > 0 && size <= kMaxImageFileBytes && fseek(file, 0, SEEK_SET) == 0) {
    void* buffer = malloc(static_cast<size_t>(size));
    // A short read counts as failure, so the decoder never gets a partly filled buffer.
    if (buffer && fread(buffer, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size))
      bitmap = DecodeThroughKernel(kind, buffer, static_cast<uint32_t>(size));
    free(buffer);
  }
  fclose(file);
  return bitmap;
}

// One part of a cut axis: where it goes in the target and where it comes
// from in the frame.
struct Part {
  int dst;
  int len;
  int src;
  int srcLen;
  // False promises len == srcLen, so a cell unscaled on both axes can be copied without
  // stretching.
  bool scaled;
};

// Splits a target of `target` pixels over a source of `whole` pixels cut at
// c1 and c2: the edges keep their size and the middle takes what is left.
// When the target is smaller than the two edges together the middle is gone
// and the edges overlap; the far edge, drawn last, stays flush with the
// target's far side and nothing is drawn outside the target.
void CutAxis(int target, int whole, int c1, int c2, Part parts[3]) {
  // After the clamps 0 <= c1 <= c2 <= whole holds, so no part reads outside its frame whatever
  // cuts the record was given.
  c1 = std::clamp(c1, 0, whole);
  c2 = std::clamp(c2, c1, whole);
  int farLen = whole - c2;
  int nearLen = std::min(c1, target);
  parts[0] = {0, nearLen, 0, nearLen, false};
  // With target 100, whole 30 and cuts 10 and 20, the near edge fills 0 to 10, the middle
  // stretches 10 source pixels over 80, and the far edge starts at 90.
  int middle = target - c1 - farLen;
  parts[1] = {c1, middle > 0 && c2 > c1 ? middle : 0, c1, c2 - c1, true};
  // With target 6 and the same cuts, start is -4 and cut is 4: the far edge is drawn at 0 from
  // source 24, 6 pixels long. It loses its inner pixels and keeps the outer ones.
  int start = target - farLen;
  int cut = start < 0 ? -start : 0;
  parts[2] = {start + cut, farLen - cut, c2 + cut, farLen - cut, false};
}

Part WholeAxis(int len) { return {0, len, 0, len, false}; }

void DrawCell(CWbxBitmap* record, HDC hdc, int x, int y, int sx, int sy, const Part& col, const Part& row) {
  if (col.len <= 0 || row.len <= 0) return;
  // One scaled axis is enough to need a stretch; the other passes equal lengths and so keeps its
  // size.
  if (col.scaled || row.scaled) {
    StretchImagePart(record, hdc, x + col.dst, y + row.dst, col.len, row.len, sx + col.src, sy + row.src, col.srcLen,
                     row.srcLen);
  } else {
    BltImagePart(record, hdc, x + col.dst, y + row.dst, col.len, row.len, sx + col.src, sy + row.src);
  }
}

}  // namespace

HMODULE GetSkinResourceModule() {
  HMODULE h = nullptr;
  // The function's own address finds the module that holds this code, whichever that is. The
  // reference count is left alone, so nobody has to free the handle.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&GetSkinResourceModule), &h);
  return h;
}

// The pointer is stored in m_id. IsResource tells it from an id by its value, as valid user-mode
// addresses lie above the 16-bit range.
CWbxBitmap::CWbxBitmap(const wchar_t* path, SkinKind kind, uint16_t frames)
    : CWbxBitmap(reinterpret_cast<UINT_PTR>(path), kind, frames) {}

// Load has no source to fetch an icon from, so after Free or Detach such a record stays empty.
CWbxBitmap::CWbxBitmap(HICON icon, int size)
    : m_wholeFrames(TRUE),
      m_id(0),
      m_handle(icon),
      m_frameWidth(size),
      m_height(size),
      m_frames(1),
      m_alpha(1),
      m_kind(kSkinIcon) {}

CWbxBitmap::~CWbxBitmap() { Free(); }

void CWbxBitmap::Free() {
  if (m_handle) {
    if (m_kind == kSkinIcon) {
      DestroyIcon(static_cast<HICON>(m_handle));
    } else {
      DeleteObject(m_handle);
    }
  }
  Detach();
}

// Only the image and what was measured from it are reset. Id, kind and frame count stay, so a
// later Load can fetch the image again.
HANDLE CWbxBitmap::Detach() {
  HANDLE handle = m_handle;
  m_handle = nullptr;
  m_frameWidth = 0;
  m_height = 0;
  m_alpha = 0;
  m_wholeFrames = FALSE;
  return handle;
}

void CWbxBitmap::Attach(HBITMAP bitmap) {
  // Attaching the bitmap already held must stop here, or Free would delete it before it is stored
  // again.
  if (bitmap == m_handle) return;
  Free();
  m_handle = bitmap;
  Measure();
}

void CWbxBitmap::Load() {
  if (m_handle) return;
  HANDLE image = nullptr;
  switch (m_kind) {
    case kSkinBmp:
      // LR_CREATEDIBSECTION keeps the image's own colour depth instead of converting it to the
      // display's, and Measure decides about alpha by that depth.
      image = IsResource()
                  ? LoadImageW(GetSkinResourceModule(), MAKEINTRESOURCEW(m_id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)
                  : LoadImageW(nullptr, Path(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
      break;
    case kSkinPng:
    case kSkinJpeg:
      image = IsResource() ? DecodeResource(ResourceId(), Kind()) : DecodeFile(Path(), Kind());
      break;
    default:
      return;  // icon records come with their handle
  }
  m_handle = image;
  Measure();
}

// A handle that cannot be measured is deleted here, also one passed to Attach.
void CWbxBitmap::Measure() {
  BITMAP bm = {};
  if (!m_handle || !GetObjectW(m_handle, sizeof(bm), &bm) || bm.bmWidth <= 0 || bm.bmHeight == 0) {
    if (m_handle) DeleteObject(m_handle);
    Detach();
    return;
  }
  // An image 100 wide with 3 frames gives frames of 33 and m_wholeFrames FALSE, the last column
  // being unused. With fewer columns than frames the width is 0 and PrepareFrame refuses to draw.
  m_frameWidth = bm.bmWidth / m_frames;
  m_height = std::abs(bm.bmHeight);
  m_alpha = bm.bmBitsPixel == 32;
  m_wholeFrames = m_frameWidth * m_frames == bm.bmWidth;
}

bool CWbxBitmap::PrepareFrame(int frame) {
  if (m_kind == kSkinIcon) return false;
  Load();
  return m_handle && m_frameWidth > 0 && m_height > 0 && frame >= 0 && frame < m_frames;
}

void CWbxBitmap::StretchFrame(HDC hdc, int x, int y, int cx, int cy, int frame) {
  if (cx <= 0 || cy <= 0) return;
  if (m_kind == kSkinIcon) {
    if (m_handle) DrawIconEx(hdc, x, y, static_cast<HICON>(m_handle), cx, cy, 0, nullptr, DI_NORMAL);
    return;
  }
  if (!PrepareFrame(frame)) return;
  SkinDcSelection selection(m_handle);
  if (!selection) return;
  StretchImagePart(this, hdc, x, y, cx, cy, frame * m_frameWidth, 0, m_frameWidth, m_height);
}

void CWbxBitmap::DrawRect(HDC hdc, int x, int y, int cx, int cy, int frame) { StretchFrame(hdc, x, y, cx, cy, frame); }

void CWbxBitmap::DrawRow(HDC hdc, int x, int y, int cx, int frame) {
  // The height is 0 until the image is loaded, and StretchFrame would return at once on it.
  Load();
  StretchFrame(hdc, x, y, cx, m_height, frame);
}

void CWbxBitmapHorizen3Part::DrawRow(HDC hdc, int x, int y, int cx, int frame) {
  if (!PrepareFrame(frame)) return;
  SkinDcSelection selection(m_handle);
  if (!selection) return;
  Part cols[3];
  CutAxis(cx, m_frameWidth, m_x1, m_x2, cols);
  Part row = WholeAxis(m_height);
  // The parts go in CutAxis order, so the far edge lands on top where the edges overlap.
  for (const Part& col : cols) DrawCell(this, hdc, x, y, frame * m_frameWidth, 0, col, row);
}

void CWbxBitmapVertical3Part::DrawRect(HDC hdc, int x, int y, int cx, int cy, int frame) {
  if (!PrepareFrame(frame)) return;
  SkinDcSelection selection(m_handle);
  if (!selection) return;
  Part rows[3];
  CutAxis(cy, m_height, m_y1, m_y2, rows);
  Part col = WholeAxis(m_frameWidth);
  for (const Part& row : rows) DrawCell(this, hdc, x, y, frame * m_frameWidth, 0, col, row);
}

void CWbxBitmap9Part::DrawRect(HDC hdc, int x, int y, int cx, int cy, int frame) {
  if (!PrepareFrame(frame)) return;
  SkinDcSelection selection(m_handle);
  if (!selection) return;
  SetStretchBltMode(hdc, HALFTONE);
  Part cols[3], rows[3];
  CutAxis(cx, m_frameWidth, m_x1, m_x2, cols);
  CutAxis(cy, m_height, m_y1, m_y2, rows);
  // The bottom row and the right column come last, so in a target too small for the edges the
  // bottom-right corner wins.
  for (const Part& row : rows) {
    for (const Part& col : cols) DrawCell(this, hdc, x, y, frame * m_frameWidth, 0, col, row);
  }
}

void DrawSkinFrame(CWbxBitmap* record, HDC hdc, int x, int y, int frame) {
  if (!record) return;
  if (record->m_kind == kSkinIcon) {
    if (record->m_handle)
      DrawIconEx(hdc, x, y, static_cast<HICON>(record->m_handle), record->m_frameWidth, record->m_height, 0, nullptr,
                 DI_NORMAL);
    return;
  }
  if (!record->PrepareFrame(frame)) return;
  SkinDcSelection selection(record->m_handle);
  if (!selection) return;
  BltImagePart(record, hdc, x, y, record->m_frameWidth, record->m_height, frame * record->m_frameWidth, 0);
}

void BltImagePart(CWbxBitmap* record, HDC hdc, int x, int y, int cx, int cy, int sx, int sy) {
  if (record->HasAlpha()) {
    AlphaBlend(hdc, x, y, cx, cy, g_hSkinDC, sx, sy, cx, cy, kPerPixelAlpha);
  } else {
    BitBlt(hdc, x, y, cx, cy, g_hSkinDC, sx, sy, SRCCOPY);
  }
}

void StretchImagePart(CWbxBitmap* record, HDC hdc, int x, int y, int cx, int cy, int sx, int sy, int scx, int scy) {
  if (record->HasAlpha()) {
    AlphaBlend(hdc, x, y, cx, cy, g_hSkinDC, sx, sy, scx, scy, kPerPixelAlpha);
  } else {
    // A DC's default mode merges the dropped pixels by bitwise AND when shrinking; HALFTONE
    // averages them. The mode stays set in hdc afterwards.
    SetStretchBltMode(hdc, HALFTONE);
    StretchBlt(hdc, x, y, cx, cy, g_hSkinDC, sx, sy, scx, scy, SRCCOPY);
  }
}
