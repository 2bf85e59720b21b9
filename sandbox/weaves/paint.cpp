// Painting of the element tree with GDI (fills, texts) and GDI+ (images,
// translucent fills). An element with an opacity below 255 is painted over
// a copy of what lies under it and blended back as a whole, so its texts
// and children fade with it.
#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>

#include <algorithm>

#include "sandbox/weaves/host.h"

namespace weaves {

namespace {

// Alpha picks the path: 0 draws nothing, 255 takes the quick GDI route, and values between go to
// GDI+, since a GDI brush carries no alpha.
void FillArgb(HDC dc, const RECT& r, DWORD argb) {
  BYTE a = BYTE(argb >> 24);
  if (!a || IsRectEmpty(&r)) return;
  if (a == 255) {
    // The stock DC brush takes its colour from the DC, so there is no brush to create or delete
    // for each fill.
    HGDIOBJ old = SelectObject(dc, GetStockObject(DC_BRUSH));
    SetDCBrushColor(dc, ArgbToColorRef(argb));
    PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, PATCOPY);
    SelectObject(dc, old);
    return;
  }
  Gdiplus::Graphics g(dc);
  Gdiplus::SolidBrush brush{Gdiplus::Color(argb)};
  g.FillRectangle(&brush, int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top));
}

void Frame(HDC dc, const RECT& r, DWORD argb) {
  if (!(argb >> 24)) return;
  HGDIOBJ old = SelectObject(dc, GetStockObject(DC_BRUSH));
  SetDCBrushColor(dc, ArgbToColorRef(argb));
  FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
  SelectObject(dc, old);
}

void Blit(Gdiplus::Graphics& g, WeaveImage* img, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh) {
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  g.DrawImage(img->bitmap, Gdiplus::Rect(dx, dy, dw, dh), sx, sy, sw, sh, Gdiplus::UnitPixel);
}

// Frames lie side by side in one strip and the frame number wraps round: with 120 pixels and 4
// frames each is 30 wide, and frame 5 becomes 1, read from x 30.
void DrawImage(HDC dc, WeaveImage* img, const RECT& r, ImageMode mode, const RECT& nine, int frames, int frame) {
  if (!img || !img->bitmap || IsRectEmpty(&r)) return;
  frames = std::max(1, frames);
  int fw = img->width / frames, fh = img->height;
  int sx = fw * (frame % frames);
  // An image narrower than its frame count gives fw 0, which would divide by zero below and keep
  // the tile loops from advancing.
  if (fw <= 0 || fh <= 0) return;
  int w = r.right - r.left, h = r.bottom - r.top;
  Gdiplus::Graphics g(dc);
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  switch (mode) {
    case kImageStretch:
      Blit(g, img, r.left, r.top, w, h, sx, 0, fw, fh);
      break;
    case kImageCenter:
    case kImageFit: {
      double scale = 1.0;
      // Centring keeps the natural size unless the frame is too big, while fitting also enlarges.
      // A 100x50 frame in a 60x60 box gets scale 0.6, so it is drawn 60x30, 15 pixels below the
      // top.
      if (mode == kImageFit || fw > w || fh > h) scale = std::min(double(w) / fw, double(h) / fh);
      int dw = int(fw * scale + 0.5), dh = int(fh * scale + 0.5);
      Blit(g, img, r.left + (w - dw) / 2, r.top + (h - dh) / 2, dw, dh, sx, 0, fw, fh);
      break;
    }
    case kImageTile:
      // The last tiles may run past r. Only the DC's clip cuts them, and PaintContent sets that to
      // the visible part of the element.
      for (int y = r.top; y < r.bottom; y += fh)
        for (int x = r.left; x < r.right; x += fw) Blit(g, img, x, y, fw, fh, sx, 0, fw, fh);
      break;
    case kImageNine: {
      // The right and bottom margins get only what the left and top ones leave: in a frame 20
      // wide, margins of 15 and 10 become 15 and 5, with no middle.
      int l = std::min<int>(nine.left, fw), t = std::min<int>(nine.top, fh);
      int rr = std::min<int>(nine.right, fw - l), b = std::min<int>(nine.bottom, fh - t);
      int mw = fw - l - rr, mh = fh - t - b, dmw = w - l - rr, dmh = h - t - b;
      // Corners keep their source size and only the middle stretches: a 30 pixel frame with
      // margins of 10, drawn 100 wide, spreads its middle 10 pixels over 80. In a target narrower
      // than both margins dmw turns negative and Blit skips that column.
      int xs[3] = {int(r.left), int(r.left) + l, int(r.right) - rr}, dws[3] = {l, dmw, rr};
      int sxs[3] = {sx, sx + l, sx + fw - rr}, sws[3] = {l, mw, rr};
      int ys[3] = {int(r.top), int(r.top) + t, int(r.bottom) - b}, dhs[3] = {t, dmh, b};
      int sys[3] = {0, t, fh - b}, shs[3] = {t, mh, b};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) Blit(g, img, xs[j], ys[i], dws[j], dhs[i], sxs[j], sys[i], sws[j], shs[i]);
      break;
    }
  }
}

// Digits and signs of a label drawn from "<folder>\<character>.png".
bool DrawImageFont(CElement* e, HDC dc, const RECT& r) {
  auto on = e->intProps.find(kWeavePropImageFont);
  auto folder = e->stringProps.find(kWeavePropImageFontFolder);
  if (on == e->intProps.end() || on->second != 1 || folder == e->stringProps.end()) return false;
  std::wstring plain = PlainText(e->runs);
  if (plain.empty()) return false;
  long gw = e->intProps.count(kWeavePropImageFontWidth) ? long(e->intProps[kWeavePropImageFontWidth]) : 0;
  long gh = e->intProps.count(kWeavePropImageFontHeight) ? long(e->intProps[kWeavePropImageFontHeight]) : 0;
  // All glyphs are loaded before the first is drawn, so one missing character makes DrawText fall
  // back to ordinary text for the whole label instead of leaving half of it in images.
  std::vector<WeaveImage*> glyphs;
  for (wchar_t c : plain) {
    WeaveImage* img = Engine::Get().LoadImageFile(JoinPath(folder->second, std::wstring(1, c) + L".png"), L"");
    if (!img) return false;
    glyphs.push_back(img);
  }
  int x = r.left, h = r.bottom - r.top;
  for (WeaveImage* img : glyphs) {
    int w = gw > 0 ? int(gw) : img->width, gh2 = gh > 0 ? int(gh) : img->height;
    RECT g = {x, r.top + (h - gh2) / 2, x + w, r.top + (h - gh2) / 2 + gh2};
    DrawImage(dc, img, g, kImageStretch, {0, 0, 0, 0}, 1, 0);
    x += w;
  }
  return true;
}

void DrawText(CElement* e, HDC dc, const RECT& r) {
  if (e->runs.empty()) return;
  RECT box = {r.left + e->look.padding.left, r.top + e->look.padding.top, r.right - e->look.padding.right,
              r.bottom - e->look.padding.bottom};
  // Makes room for the square of DrawCheckBox, which covers pixels 1 to 13 from the left edge,
  // plus a small gap.
  if (e->kind == Kind::Check) box.left += 18;
  if (DrawImageFont(e, dc, box)) return;
  const TextLayout& layout = e->GetTextLayout();
  DWORD baseColor = e->CurrentTextBase().color;
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = GetCurrentObject(dc, OBJ_FONT);
  bool hovered = (e->state & kWeaveStateHover) != 0;
  for (auto& b : layout.boxes) {
    // A run's own colour beats the base colour. The link under the mouse then takes its hover
    // colour, and the element's hover colour applies only to text outside links.
    DWORD color = b.ownColor ? b.color : baseColor;
    if (b.link && b.link == e->hoverLink && b.hasHover)
      color = b.hover;
    else if (!b.link && hovered && e->look.hasTextHover)
      color = e->look.textHover;
    // Tested last, so on a selected tab this wins over run colours and both hover colours.
    if (e->check && e->look.hasSelectedColor && e->kind == Kind::Tab) color = e->look.selectedColor;
    SelectObject(dc, b.font);
    SetTextColor(dc, ArgbToColorRef(color));
    TextOutW(dc, box.left + b.rect.left, box.top + b.rect.top, b.text.c_str(), int(b.text.size()));
  }
  SelectObject(dc, oldFont);
}

void DrawCheckBox(CElement* e, HDC dc, const RECT& r) {
  int size = 13, top = r.top + (r.bottom - r.top - size) / 2;
  RECT box = {r.left + 1, top, r.left + 1 + size, top + size};
  FillArgb(dc, box, 0xFFFFFFFF);
  Frame(dc, box, (e->state & kWeaveStateHover) ? 0xFF3C8CE6 : 0xFF8C8C8C);
  // A check value of 2 shows as a filled 7x7 square, any other non-zero value as a tick.
  if (e->check == 2) {
    RECT in = {box.left + 3, box.top + 3, box.right - 3, box.bottom - 3};
    FillArgb(dc, in, 0xFF3C8CE6);
  } else if (e->check) {
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(0x3C, 0x8C, 0xE6));
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, box.left + 3, box.top + 6, nullptr);
    LineTo(dc, box.left + 5, box.top + 9);
    LineTo(dc, box.left + 10, box.top + 3);
    SelectObject(dc, old);
    DeleteObject(pen);
  }
}

void DrawScrollBar(CElement* e, HDC dc, const RECT& r) {
  LONG view = e->ViewHeight();
  // Past this test the range below is positive, so the division for the thumb position cannot be
  // by zero.
  if (e->contentHeight <= view || view <= 0) return;
  // The thumb's share of the track is the view's share of the content. With view 200, content 1000
  // and scrollPos 400 the thumb is 40 high, the range 800, and the thumb starts 160 * 400 / 800 =
  // 80 below the top.
  LONG thumb = std::max<LONG>(20, view * view / e->contentHeight);
  LONG range = e->contentHeight - view;
  LONG top = r.top + (view - thumb) * e->scrollPos / range;
  RECT track = {r.right - 7, r.top, r.right - 1, r.bottom};
  RECT t = {r.right - 7, top, r.right - 1, top + thumb};
  FillArgb(dc, track, 0xFFEDEDED);
  FillArgb(dc, t, 0xFFBDBDBD);
}

// Paints the element's layers from back to front: fill, background image, image, check box,
// border, header separator, text, and last the drawing of a custom object. Changing the order
// changes what covers what.
void PaintSelf(CElement* e, HDC dc, const RECT& r, POINT parentOrigin) {
  const Look& k = e->look;
  bool pressed = (e->state & kWeaveStatePressed) != 0, hover = (e->state & kWeaveStateHover) != 0;
  bool selected = e->IsButton() && e->check && e->kind != Kind::Check;
  // Fill: state colours over the plain one; an attached named background
  // replaces the plain one.
  if (pressed && k.hasPressed)
    FillArgb(dc, r, k.pressedBackground);
  else if (hover && k.hasHover)
    FillArgb(dc, r, k.hoverBackground);
  else if (selected && k.hasSelected)
    FillArgb(dc, r, k.selectedBackground);
  else if (e->background && e->background->hasColor)
    FillArgb(dc, r, e->background->argb);
  else if (k.hasBackground)
    FillArgb(dc, r, k.background);
  WeaveImage* bk = k.bkImage;
  if (pressed && k.pressedImage)
    bk = k.pressedImage;
  else if (hover && k.hoverImage)
    bk = k.hoverImage;
  if (e->background && !e->background->image.empty() && !k.bkImage)
    bk = Engine::Get().LoadImageFile(e->background->image, e->background->imageFolder);
  if (bk) DrawImage(dc, bk, r, k.bkMode, k.nine, 1, 0);
  if (k.image) {
    RECT ir = {r.left + k.padding.left, r.top + k.padding.top, r.right - k.padding.right, r.bottom - k.padding.bottom};
    DrawImage(dc, k.image, ir, k.imageMode, k.nine, k.frames, e->frame);
  }
  if (e->kind == Kind::Check) DrawCheckBox(e, dc, r);
  if (k.hasBorder) Frame(dc, r, k.border);
  if (e->parent && e->parent->isHeader && e->parent->separator) {
    WeaveImage* sep = e->parent->separator;
    RECT sr = {r.right - std::max(1, sep->width), r.top, r.right, r.bottom};
    DrawImage(dc, sep, sr, kImageStretch, k.nine, 1, 0);
  }
  DrawText(e, dc, r);
  if (e->kind == Kind::Custom) {
    if (weavesUI::Iweave_outer* outer = e->Outer()) {
      int saved = SaveDC(dc);
      // With the origin moved to the parent's, the object can draw at the coordinates of e->rect
      // and land exactly on r. RestoreDC undoes this and whatever else the object changed in the
      // DC.
      SetViewportOrgEx(dc, parentOrigin.x, parentOrigin.y, nullptr);
      // Exceptions from the object stop here, so the DC is still restored and the reference from
      // Outer() released.
      try {
        if (!e->prepared) {
          // Set before the call, so OnPrepare is not repeated if it throws or causes another
          // paint.
          e->prepared = true;
          outer->OnPrepare(0);
        }
        outer->OnDraw(dc, 0);
      } catch (...) {
      }
      RestoreDC(dc, saved);
      outer->Release();
    }
  }
}

// abs and vis share one coordinate space, and dcOrigin is the point of it that lies at the DC's
// 0,0. With abs.left 120 and dcOrigin.x 100 the element is drawn at x 20.
void PaintContent(CElement* e, HDC dc, const RECT& abs, const RECT& vis, POINT dcOrigin) {
  int saved = SaveDC(dc);
  IntersectClipRect(dc, vis.left - dcOrigin.x, vis.top - dcOrigin.y, vis.right - dcOrigin.x, vis.bottom - dcOrigin.y);
  RECT r = {abs.left - dcOrigin.x, abs.top - dcOrigin.y, abs.right - dcOrigin.x, abs.bottom - dcOrigin.y};
  POINT parentOrigin = {r.left - e->rect.left, r.top - e->rect.top};
  PaintSelf(e, dc, r, parentOrigin);
  // Scrolling only shifts the children's origin upwards; their rects stay as they are.
  POINT childOrigin = {abs.left, abs.top - (e->IsContainer() ? e->scrollPos : 0)};
  // Children may be added or dropped by a custom element's drawing: walk a copy.
  std::vector<CElement*> kids = e->children;
  // The references keep every child in the copy alive even if drawing one of them removes another
  // from the tree.
  for (CElement* c : kids) c->AddRef();
  for (CElement* c : kids) PaintElement(c, dc, childOrigin, vis, dcOrigin);
  for (CElement* c : kids) c->Release();
  if (e->IsContainer()) DrawScrollBar(e, dc, r);
  RestoreDC(dc, saved);
}

}  // namespace

void PaintElement(CElement* e, HDC dc, POINT origin, const RECT& clip, POINT dcOrigin) {
  if (!e->Visible() || e->alpha == 0) return;
  RECT abs = {origin.x + e->rect.left, origin.y + e->rect.top, origin.x + e->rect.right, origin.y + e->rect.bottom};
  RECT vis;
  // Children get vis as their clip, so a subtree outside it is skipped here without being drawn.
  if (!IntersectRect(&vis, &abs, &clip)) return;
  if (e->alpha >= 255) {
    PaintContent(e, dc, abs, vis, dcOrigin);
    return;
  }
  int w = vis.right - vis.left, h = vis.bottom - vis.top;
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  // A negative height makes the rows run from the top down.
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  // Without the buffer the element is still painted, only at full opacity.
  if (!mem || !bmp) {
    if (bmp) DeleteObject(bmp);
    if (mem) DeleteDC(mem);
    PaintContent(e, dc, abs, vis, dcOrigin);
    return;
  }
  HGDIOBJ old = SelectObject(mem, bmp);
  // The copy starts as the backdrop, so pixels the element leaves untouched blend back to what
  // they were.
  BitBlt(mem, 0, 0, w, h, dc, vis.left - dcOrigin.x, vis.top - dcOrigin.y, SRCCOPY);
  PaintContent(e, mem, abs, vis, {vis.left, vis.top});
  // The last 0 means one constant alpha for all pixels; the bitmap's own alpha bytes are ignored.
  // At alpha 128 a painted value of 100 over a backdrop of 200 gives about 150.
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, BYTE(e->alpha), 0};
  AlphaBlend(dc, vis.left - dcOrigin.x, vis.top - dcOrigin.y, w, h, mem, 0, 0, w, h, blend);
  // A bitmap cannot be deleted properly while it is selected into a DC, so the old one goes back
  // first.
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
}

}  // namespace weaves
