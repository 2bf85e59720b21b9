/*
 * Implements the push buttons, image and animation widgets of the pages. Input handlers only
 * change state and ask for a redraw, and OnPaint later picks the skin frame from that state. A
 * click runs from button down through capture to OnCaptureLost, which sends the command. Widgets
 * with auto-size take their size from a loaded skin, so the code calls Load before it reads the
 * skin's measures.
 */
#include "ui/framework/buttons.h"

#include <algorithm>
#include <new>

#include "module/suite/kernel.h"
#include "ui/framework/fonts.h"
#include "ui/framework/skintable.h"
#include "ui/framework/textwnd.h"

namespace {

void SetBackgroundBit(CWbxWnd* w, bool on) {
  w->m_flags = on ? (w->m_flags | kWbxBackground) : (w->m_flags & ~kWbxBackground);
}

}  // namespace

// --- click protocol -----------------------------------------------------------

int CWbxPushWidget::State() const {
  // Disabled wins over the rest. A pressed button shows as pressed only while the pointer is over
  // it; outside it looks normal.
  if (IsDisabled()) return 3;
  if (m_hover) return m_pressed ? 2 : 1;
  return 0;
}

int CWbxPushWidget::SkinFrame(CWbxBitmap* skin, int state) {
  skin->Load();
  // A skin with fewer frames falls back to its first: state 3 on a three-frame skin draws frame 0.
  return state < skin->FrameCount() ? state : 0;
}

void CWbxPushWidget::OnMouseEnter(POINT) {
  if (m_hover) return;
  m_hover = 1;
  Redraw();
}

void CWbxPushWidget::OnMouseLeave() {
  if (!m_hover) return;
  m_hover = 0;
  Redraw();
}

BOOL CWbxPushWidget::OnLButtonDown(POINT) {
  if (!m_pressed) {
    m_pressed = 1;
    Redraw();
    if (m_owner) m_owner->SetCapture(this);
  }
  return TRUE;
}

BOOL CWbxPushWidget::OnLButtonUp(POINT) {
  // m_pressed is not cleared here; that is left to OnCaptureLost, where the click ends.
  if (m_pressed && m_owner) m_owner->ReleaseCapture(this);
  return TRUE;
}

void CWbxPushWidget::OnCaptureLost() {
  if (m_pressed) {
    m_pressed = 0;
    Redraw();
  }
  // The command goes out only if the pointer is still over the button, so dragging off before the
  // release cancels the click.
  if (m_hover && m_owner) m_owner->SendCommand(this, 0, static_cast<WORD>(m_id));
}

// --- CWbxButton4 --------------------------------------------------------------

void CWbxButton4::SetText(const wchar_t* caption) {
  m_caption = caption ? caption : L"";
  UpdateLayout();
}

// An icon of 16 and a text of 60 make 16 + 60 + 5 = 81. With auto-size over a 90-wide skin the
// width is 101 and the content starts at 10.
void CWbxButton4::UpdateLayout() {
  int content = 0;
  if (m_icon) {
    m_icon->Load();
    content += m_icon->FrameWidth();
  }
  if (!m_caption.empty()) {
    content += MeasureTextExtent(m_caption.c_str(), static_cast<int>(m_caption.size()), g_FontTable[2], nullptr);
    if (m_icon) content += 5;
  }
  if (IsAutoSize() && m_background) {
    m_background->Load();
    int width = std::max(content + 20, m_background->FrameWidth());
    if (m_owner) m_owner->ResizeChild(this, width, m_background->Height());
    m_contentOffset = (width - content) / 2;
  } else if (IsAutoSize()) {
    m_contentOffset = 0;
  } else {
    m_contentOffset = (Width() - content) / 2;
  }
  Redraw();
}

void CWbxButton4::OnCreate() {
  // The skins are blended: the host background goes under them.
  m_flags |= kWbxBackground;
  m_hover = 0;
  m_pressed = 0;
  UpdateLayout();
}

void CWbxButton4::OnPaint(HDC hdc, int, int) {
  int state = State();
  if (m_background) m_background->DrawRow(hdc, 0, 0, Width(), SkinFrame(m_background, state));
  int x = m_contentOffset;
  if (m_icon) {
    m_icon->Load();
    DrawSkinFrame(m_icon, hdc, m_contentOffset, (Height() - m_icon->Height()) / 2, m_iconFrame);
    // The same gap of 5 that UpdateLayout counted.
    x = m_contentOffset + m_icon->FrameWidth() + 5;
  }
  if (m_caption.empty()) return;
  int oldMode = SetBkMode(hdc, TRANSPARENT);
  HGDIOBJ oldFont = g_FontTable[2] ? SelectObject(hdc, g_FontTable[2]) : nullptr;
  COLORREF oldColour = ::SetTextColor(hdc, IsDisabled() ? 0x666666 : 0x000000);
  // The caption drops one pixel while the button is pressed.
  TextOutW(hdc, x, m_pressed ? 4 : 3, m_caption.c_str(), static_cast<int>(m_caption.size()));
  ::SetTextColor(hdc, oldColour);
  if (oldFont) SelectObject(hdc, oldFont);
  SetBkMode(hdc, oldMode);
}

// --- CWbxButton3 --------------------------------------------------------------

void CWbxButton3::OnCreate() {
  m_flags |= kWbxBackground;
  m_hover = 0;
  m_pressed = 0;
  if (IsAutoSize() && m_background) {
    m_background->Load();
    if (m_background->FrameWidth() && m_owner)
      m_owner->ResizeChild(this, m_background->FrameWidth(), m_background->Height());
  }
}

void CWbxButton3::OnPaint(HDC hdc, int, int) {
  if (m_background) DrawSkinFrame(m_background, hdc, 0, 0, SkinFrame(m_background, State()));
  if (m_image) {
    m_image->Load();
    DrawSkinFrame(m_image, hdc, (Width() - m_image->FrameWidth()) / 2, (Height() - m_image->Height()) / 2,
                  m_imageFrame);
  }
}

// --- CWbxImageWnd -------------------------------------------------------------

void CWbxImageWnd::SetImage(CWbxBitmap* image) {
  // The old frame number may not exist in the new image.
  m_frame = 0;
  m_image = image;
  UpdateImageLayout();
  Redraw();
}

void CWbxImageWnd::SetFrame(int frame) {
  if (frame == m_frame) return;
  m_frame = frame;
  Redraw();
}

void CWbxImageWnd::UpdateImageLayout() {
  if (!m_image) return;
  m_image->Load();
  if (IsAutoSize() && m_owner) m_owner->ResizeChild(this, m_image->FrameWidth(), m_image->Height());
  SetBackgroundBit(this, m_image->HasAlpha());
}

void CWbxImageWnd::OnPaint(HDC hdc, int, int) {
  if (m_image) DrawSkinFrame(m_image, hdc, 0, 0, m_frame);
}

// --- CWbxAnimation ------------------------------------------------------------

void CWbxAnimation::UpdateSize() {
  if (!m_image) return;
  m_image->Load();
  SetBackgroundBit(this, m_image->HasAlpha());
  m_frame = 0;
  if (IsAutoSize() && m_owner) m_owner->ResizeChild(this, m_image->FrameWidth(), m_image->Height());
  Redraw();
}

void CWbxAnimation::OnTimer() {
  if (!IsVisible() || !m_image) return;
  // Wraps to the first frame: three frames run 0, 1, 2, 0. While hidden, the animation keeps its
  // place.
  if (++m_frame >= m_image->FrameCount()) m_frame = 0;
  Redraw();
}

void CWbxAnimation::OnPaint(HDC hdc, int, int) {
  if (m_image) DrawSkinFrame(m_image, hdc, 0, 0, m_frame);
}

// --- file images --------------------------------------------------------------

CWbxBitmap* WrapBitmapRecord(HBITMAP bitmap) {
  BITMAP bm = {};
  // Only a zero height is refused; a negative one passes. On NULL the bitmap is not attached to
  // anything.
  if (!bitmap || !GetObjectW(bitmap, sizeof(bm), &bm) || bm.bmWidth <= 0 || bm.bmHeight == 0) return nullptr;
  auto* record = new (std::nothrow) CWbxBitmap(UINT_PTR(0), kSkinBmp, 1);
  if (record) record->Attach(bitmap);
  return record;
}

CWbxImageWndEx::CWbxImageWndEx() {
  if (g_pfnWbxPlugin) m_service = static_cast<IWbxImageService*>(CreateKernelObject(kWbxImageService));
}

CWbxImageWndEx::~CWbxImageWndEx() {
  // The fallback is not this widget's to delete; only a record made by TryLoad is.
  if (m_image && m_image != m_fallback) {
    // The handle is the service's: the record goes, the handle stays.
    m_image->Detach();
    delete m_image;
  }
  m_image = nullptr;
  if (m_service) ReleaseKernelObject(m_service);
  m_service = nullptr;
}

// False means nothing to show yet, and OnTimer asks again on its next tick. Without a path or
// service the fallback is used at once.
bool CWbxImageWndEx::TryLoad() {
  if (m_path.empty() || !m_service) {
    m_image = m_fallback;
    return m_image != nullptr;
  }
  CProfiledPtr<IWbxImageService> service(m_service);
  if (m_iconMode) {
    BOOL finished = FALSE;
    HICON icon = service->GetFileIcon(m_path.c_str(), !m_small, &finished, 0);
    if (icon) {
      m_image = new (std::nothrow) CWbxBitmap(icon, m_small ? 16 : 32);
    } else if (finished) {
      m_image = m_fallback;
    }
  } else {
    HBITMAP bitmap = service->LoadFileImage(m_path.c_str(), 0);
    if (bitmap) m_image = WrapBitmapRecord(bitmap);
  }
  return m_image != nullptr;
}

void CWbxImageWndEx::OnTimer() {
  // Once an image is set, the later ticks do nothing.
  if (m_image || !IsVisible()) return;
  if (!TryLoad()) return;
  m_image->Load();
  if (IsAutoSize() && m_owner) m_owner->ResizeChild(this, m_image->FrameWidth(), m_image->Height());
  SetBackgroundBit(this, m_image->HasAlpha());
  Redraw();
}

void CWbxImageWndEx::OnPaint(HDC hdc, int, int) {
  if (m_image) DrawSkinFrame(m_image, hdc, 0, 0, 0);
}

void CZorbImageWnd::OnCreate() {
  // Without this flag OnTimer will not resize the widget to the loaded image, so it stays 16 or 40
  // square.
  m_flags &= ~kWbxAutoSize;
  int size = m_smallRow ? 16 : 40;
  if (m_owner) m_owner->ResizeChild(this, size, size);
}

void CZorbImageWnd::OnPaint(HDC hdc, int, int) {
  CWbxBitmap* loaded = m_image && m_image != m_fallback ? m_image : nullptr;
  // The default icon goes before a loaded one, and the fallback is drawn only when there is no
  // badge either.
  CWbxBitmap* icon = m_defaultIcon ? GetSkin(m_smallRow ? 169 : 34212) : loaded;
  if (!m_badge && !icon) icon = m_fallback;
  if (icon) DrawSkinFrame(icon, hdc, 0, 0, 0);
  // Starting at 24, the badge lies over the lower 16 rows of the 40-pixel square.
  if (m_badge) DrawSkinFrame(GetSkin(m_alternateBadge ? 166 : 167), hdc, 0, 24, 0);
}
