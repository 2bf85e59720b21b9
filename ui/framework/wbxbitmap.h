// Skin records: an image named by resource id or file path, loaded on first
// use and drawn by frame, plainly stretched or cut into three or nine parts.
//
// UI thread only: every draw goes through the one shared memory DC
// g_hSkinDC, which holds one selected image at a time.
#pragma once

#include <windows.h>

#include <stdint.h>

// Image formats of a record. Resource images of kinds 2 and 3 live under the
// custom resource types "JPG" and "PNG"; kind 1 is a bitmap resource.
enum SkinKind : uint8_t {
  kSkinIcon = 0,
  kSkinBmp = 1,
  kSkinJpeg = 2,
  kSkinPng = 3,
};

// The memory DC every record is drawn through; text measuring uses it too.
extern HDC g_hSkinDC;

// Where resource records come from: the module this code is linked into
// (VeloxOpt.dll, or a test executable that carries the same images).
HMODULE GetSkinResourceModule();

class CWbxBitmap {
 public:
  // A record of resource `id` (below 0xFFFF). Nothing is loaded yet.
  constexpr CWbxBitmap(UINT_PTR id, SkinKind kind, uint16_t frames = 1)
      : m_wholeFrames(FALSE),
        m_id(id),
        m_handle(nullptr),
        m_frameWidth(0),
        m_height(0),
        m_frames(frames ? frames : 1),
        m_alpha(0),
        m_kind(kind) {}
  // A record of an image file. The record keeps the pointer, not a copy: the
  // path must outlive it.
  CWbxBitmap(const wchar_t* path, SkinKind kind, uint16_t frames = 1);
  // Wraps an icon drawn at size by size; the record owns the icon.
  CWbxBitmap(HICON icon, int size);

  CWbxBitmap(const CWbxBitmap&) = delete;
  CWbxBitmap& operator=(const CWbxBitmap&) = delete;

  // Frame `frame` into (x, y, cx, cy).
  virtual void DrawRect(HDC hdc, int x, int y, int cx, int cy, int frame);
  // Frame `frame` into (x, y, cx, image height).
  virtual void DrawRow(HDC hdc, int x, int y, int cx, int frame);
  virtual ~CWbxBitmap();

  // Loads the image while there is none. A failure leaves the record empty
  // (0 by 0, draws nothing) and the next call tries again.
  void Load();
  // Deletes the image; the record is empty again.
  void Free();
  // Takes over a bitmap made elsewhere (a kind-1 record of one frame, say)
  // and measures it as Load does.
  void Attach(HBITMAP bitmap);
  // Gives the image up without deleting it; the record is empty again.
  HANDLE Detach();

  // Sizes are those of the last Load: call Load first.
  int FrameWidth() const { return m_frameWidth; }
  int Height() const { return m_height; }
  int FrameCount() const { return m_frames; }
  bool HasAlpha() const { return m_alpha != 0; }
  bool WholeFrames() const { return m_wholeFrames != FALSE; }
  SkinKind Kind() const { return static_cast<SkinKind>(m_kind); }
  HANDLE Handle() const { return m_handle; }
  // The resource id, or 0 for a file record.
  UINT ResourceId() const { return IsResource() ? static_cast<UINT>(m_id) : 0; }
  const wchar_t* Path() const { return IsResource() ? nullptr : reinterpret_cast<const wchar_t*>(m_id); }

 protected:
  friend void DrawSkinFrame(CWbxBitmap* record, HDC hdc, int x, int y, int frame);

  bool IsResource() const { return m_id < 0xFFFF; }
  // Loads the image; true when there is one (not an icon) and frame is one
  // of its frames.
  bool PrepareFrame(int frame);
  // Plain stretch of the whole frame.
  void StretchFrame(HDC hdc, int x, int y, int cx, int cy, int frame);
  void Measure();

  BOOL m_wholeFrames;
  UINT_PTR m_id;
  HANDLE m_handle;
  int32_t m_frameWidth;
  int32_t m_height;
  uint16_t m_frames;
  uint8_t m_alpha;
  uint8_t m_kind;
};

// Left edge, stretched middle, right edge; cuts are columns inside a frame.
class CWbxBitmapHorizen3Part : public CWbxBitmap {
 public:
  constexpr CWbxBitmapHorizen3Part(UINT_PTR id, SkinKind kind, uint16_t frames, int x1, int x2)
      : CWbxBitmap(id, kind, frames), m_x1(x1), m_x2(x2) {}
  CWbxBitmapHorizen3Part(const wchar_t* path, SkinKind kind, uint16_t frames, int x1, int x2)
      : CWbxBitmapHorizen3Part(reinterpret_cast<UINT_PTR>(path), kind, frames, x1, x2) {}
  void DrawRow(HDC hdc, int x, int y, int cx, int frame) override;
  int X1() const { return m_x1; }
  int X2() const { return m_x2; }

 private:
  int32_t m_x1;
  int32_t m_x2;
};

// Top edge, stretched middle, bottom edge; cuts are rows.
class CWbxBitmapVertical3Part : public CWbxBitmap {
 public:
  constexpr CWbxBitmapVertical3Part(UINT_PTR id, SkinKind kind, uint16_t frames, int y1, int y2)
      : CWbxBitmap(id, kind, frames), m_y1(y1), m_y2(y2) {}
  CWbxBitmapVertical3Part(const wchar_t* path, SkinKind kind, uint16_t frames, int y1, int y2)
      : CWbxBitmapVertical3Part(reinterpret_cast<UINT_PTR>(path), kind, frames, y1, y2) {}
  // Drawn at the frame width: cx is not used.
  void DrawRect(HDC hdc, int x, int y, int cx, int cy, int frame) override;
  int Y1() const { return m_y1; }
  int Y2() const { return m_y2; }

 private:
  int32_t m_y1;
  int32_t m_y2;
};

// Four unscaled corners, four edges stretched along their length, a centre
// stretched both ways.
class CWbxBitmap9Part : public CWbxBitmap {
 public:
  constexpr CWbxBitmap9Part(UINT_PTR id, SkinKind kind, uint16_t frames, int x1, int x2, int y1, int y2)
      : CWbxBitmap(id, kind, frames), m_x1(x1), m_x2(x2), m_y1(y1), m_y2(y2) {}
  CWbxBitmap9Part(const wchar_t* path, SkinKind kind, uint16_t frames, int x1, int x2, int y1, int y2)
      : CWbxBitmap9Part(reinterpret_cast<UINT_PTR>(path), kind, frames, x1, x2, y1, y2) {}
  void DrawRect(HDC hdc, int x, int y, int cx, int cy, int frame) override;
  int X1() const { return m_x1; }
  int X2() const { return m_x2; }
  int Y1() const { return m_y1; }
  int Y2() const { return m_y2; }

 private:
  int32_t m_x1;
  int32_t m_x2;
  int32_t m_y1;
  int32_t m_y2;
};

// One frame unscaled with its top-left corner at (x, y).
void DrawSkinFrame(CWbxBitmap* record, HDC hdc, int x, int y, int frame);
// Copies from g_hSkinDC, where the caller has selected the record's image:
// unscaled, and stretched. Records with alpha blend with their per-pixel
// alpha; the others are copied opaquely.
void BltImagePart(CWbxBitmap* record, HDC hdc, int x, int y, int cx, int cy, int sx, int sy);
void StretchImagePart(CWbxBitmap* record, HDC hdc, int x, int y, int cx, int cy, int sx, int sy, int scx, int scy);
