/*
 * Shows the start-style tip as two stacked pop-ups: a frame that is nothing but a shaded bitmap
 * with per-pixel alpha, and a content window, owned by the frame, that carries the texts and the
 * picture. A window drawn through UpdateLayeredWindow shows just the bitmap it is given, so the
 * controls live apart from it. Creating the frame creates one content, chosen by m_style; from
 * then on the frame passes on its position, its showing and hiding, and its end. The content gets
 * its size with the position message, and that size triggers its layout.
 */
#include "extras/styletip.h"

#include "ui/framework/dialogs.h"
#include "ui/framework/fonts.h"
#include "ui/framework/skintable.h"
#include "ui/framework/wbxbitmap.h"

namespace {

const COLORREF kTitleColour = 0x444444;
// COLORREF is laid out as 0x00BBGGRR: 0xCC7200 has red 0, green 0x72 and blue 0xCC, a blue.
const COLORREF kAccentColour = 0xCC7200;

HFONT Normal12() { return g_FontTable[2]; }
HFONT Bold12() { return g_FontTable[3]; }

void AttachText(CWbxWndManager* manager, CWbxTextWnd& text, UINT textId, HFONT font, COLORREF colour) {
  text.Create(manager, kWbxVisible | kWbxAutoSize);
  text.m_defaultFont = font;
  text.SetTextColor(colour);
  text.SetText(LoadFrameworkString(textId).c_str());
}

void AttachPicture(CWbxWndManager* manager, CWbxImageWnd& picture, UINT skinId) {
  picture.Create(manager, kWbxVisible | kWbxAutoSize);
  picture.SetImage(GetSkin(skinId));
  picture.SetFrame(0);
}

// "$<3" runs normal, "$<4" runs bold, both in the title colour.
void AttachExplanation(CWbxWndManager* manager, CWbxMultiTextWnd& text, UINT textId) {
  text.Create(manager, kWbxVisible | kWbxAutoSize);
  text.m_styles.push_back({kTitleColour, Normal12(), 3});
  text.m_styles.push_back({kTitleColour, Bold12(), 4});
  text.SetText(LoadFrameworkString(textId).c_str());
}

int CentredX(HWND window, const CWbxImageWnd& picture) {
  RECT r = {};
  ::GetClientRect(window, &r);
  // A client rectangle starts at 0, so r.right is the width: 340 with a picture 300 wide gives x =
  // 20.
  return (r.right - picture.Width()) / 2;
}

}  // namespace

// --- contents -------------------------------------------------------------------

template <class T>
void CStyleTipContent<T>::DrawBackground(HDC hdc, const RECT*) {
  RECT r = {};
  ::GetClientRect(this->m_hWnd, &r);
  COLORREF old = SetBkColor(hdc, 0xFAF1EC);
  // With ETO_OPAQUE and no characters the call just fills the rectangle with the background
  // colour, so no brush has to be made and freed.
  ExtTextOutW(hdc, 0, 0, ETO_OPAQUE, &r, L"", 0, nullptr);
  SetBkColor(hdc, old);
}

// x and y are the frame's screen position, not the content's. A frame at (100, 200) puts the
// content at (110, 220) to (450, 366), inside the frame's far corner (465, 372). The cast to int
// brings back the sign of a coordinate left of or above the primary monitor.
template <class T>
LRESULT CStyleTipContent<T>::OnPosStyleTip(WPARAM x, LPARAM y) {
  ::SetWindowPos(this->m_hWnd, nullptr, static_cast<int>(x) + kStyleTipContentDx,
                 static_cast<int>(y) + kStyleTipContentDy, kStyleTipContentWidth, kStyleTipContentHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  return 0;
}

// The template's members are defined in this file, so other files can link them just for the
// classes instantiated here; a further content class needs its own line.
template class CStyleTipContent<CWndDesktopStyleTip>;
template class CStyleTipContent<CWndMetroStyleTip>;

// Created before the picture, the jump note stays on top where they overlap.
LRESULT CWndDesktopStyleTip::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  AttachText(this, m_title, 34329, Normal12(), kTitleColour);
  AttachText(this, m_jumpNote, 34327, Normal12(), kAccentColour);
  AttachPicture(this, m_picture, 34323);
  AttachText(this, m_step1, 34330, Bold12(), kAccentColour);
  AttachText(this, m_step2, 34331, Bold12(), kAccentColour);
  AttachText(this, m_step3, 34332, Bold12(), kAccentColour);
  AttachExplanation(this, m_explanation, 34299);
  return 0;
}

LRESULT CWndDesktopStyleTip::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  m_title.MoveTo(0, 0);
  m_jumpNote.MoveTo(195, 25);
  m_picture.MoveTo(CentredX(m_hWnd, m_picture), 25);
  m_step1.MoveTo(30, 75);
  m_step2.MoveTo(130, 75);
  m_step3.MoveTo(239, 75);
  m_explanation.MoveTo(2, 110);
  return 0;
}

LRESULT CWndMetroStyleTip::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  AttachText(this, m_title, 34328, Normal12(), kTitleColour);
  AttachPicture(this, m_picture, 34324);
  AttachText(this, m_step1, 34330, Bold12(), kAccentColour);
  AttachText(this, m_step2, 34331, Bold12(), kAccentColour);
  AttachExplanation(this, m_explanation, 34297);
  return 0;
}

LRESULT CWndMetroStyleTip::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  m_title.MoveTo(0, 0);
  m_picture.MoveTo(CentredX(m_hWnd, m_picture), 25);
  m_step1.MoveTo(95, 75);
  m_step2.MoveTo(192, 75);
  m_explanation.MoveTo(2, 110);
  return 0;
}

// --- frame ----------------------------------------------------------------------

CWndBootStyleWrap::~CWndBootStyleWrap() {
  // DestroyWindow sends WM_DESTROY while this object is still whole, and OnDestroy then frees the
  // content. The call after it covers a frame whose window is already gone, and does nothing when
  // the pointers are null.
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  DestroyContent();
}

HWND CWndBootStyleWrap::CreatePopup(HWND owner, int x, int y) {
  RECT r = {x, y, x + kStyleTipFrameWidth, y + kStyleTipFrameHeight};
  return Create(owner, r, nullptr, WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW);
}

HWND CWndBootStyleWrap::ContentWindow(int which) const {
  if (which == 0) return m_desktopTip ? m_desktopTip->m_hWnd : nullptr;
  return m_metroTip ? m_metroTip->m_hWnd : nullptr;
}

// Hiding a visible frame already reaches the content through OnShowWindow; the loop also covers
// content left visible when the frame was hidden before or has no window.
void CWndBootStyleWrap::HideAll() {
  if (m_hWnd) ::ShowWindow(m_hWnd, SW_HIDE);
  for (int i = 0; i < 2; ++i)
    if (HWND w = ContentWindow(i)) ::ShowWindow(w, SW_HIDE);
}

LRESULT CWndBootStyleWrap::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  const RECT empty = {};
  // As pop-ups, the contents take the frame as owner rather than parent: they stay above it and
  // are placed in screen coordinates. The empty rectangle is replaced by OnPosStyleTip.
  const DWORD style = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  if (m_style == kBootStyleDesktop) {
    m_desktopTip = new CWndDesktopStyleTip;
    m_desktopTip->Create(m_hWnd, empty, nullptr, style, WS_EX_TOOLWINDOW);
  } else {
    m_metroTip = new CWndMetroStyleTip;
    m_metroTip->Create(m_hWnd, empty, nullptr, style, WS_EX_TOOLWINDOW);
  }
  // A layered window stays invisible until it has been given its bitmap, so this has to happen
  // during creation.
  PaintLayered();
  for (int i = 0; i < 2; ++i)
    if (HWND w = ContentWindow(i)) ::ShowWindow(w, SW_SHOW);
  return 0;
}

void CWndBootStyleWrap::PaintLayered() {
  LONG ex = GetWindowLongW(m_hWnd, GWL_EXSTYLE);
  if (!(ex & WS_EX_LAYERED)) SetWindowLongW(m_hWnd, GWL_EXSTYLE, ex | WS_EX_LAYERED);

  // A 32-bit surface so the shading keeps its per-pixel alpha.
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = kStyleTipFrameWidth;
  // A negative height makes the bitmap top-down, its first row being the top one.
  bi.bmiHeader.biHeight = -kStyleTipFrameHeight;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC windowDc = ::GetWindowDC(m_hWnd);
  HDC memDc = CreateCompatibleDC(windowDc);
  HBITMAP bitmap = CreateDIBSection(windowDc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (memDc && bitmap) {
    HGDIOBJ old = SelectObject(memDc, bitmap);
    if (CWbxBitmap* shade = GetSkin9(34322)) shade->DrawRect(memDc, 0, 0, kStyleTipFrameWidth, kStyleTipFrameHeight, 0);
    SIZE size = {kStyleTipFrameWidth, kStyleTipFrameHeight};
    POINT src = {0, 0};
    // The constant alpha of 255 leaves the bitmap's own alpha unchanged; AC_SRC_ALPHA expects
    // colours already multiplied by it.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(m_hWnd, windowDc, nullptr, &size, memDc, &src, 0, &blend, ULW_ALPHA);
    // A bitmap cannot be deleted while selected into a DC, so the old one goes back first.
    SelectObject(memDc, old);
  }
  if (bitmap) DeleteObject(bitmap);
  if (memDc) DeleteDC(memDc);
  ::ReleaseDC(m_hWnd, windowDc);
}

LRESULT CWndBootStyleWrap::OnWindowPosChanged(UINT, WPARAM, LPARAM lParam, BOOL&) {
  const WINDOWPOS* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
  if (!pos) return 0;
  // A plain move with SWP_NOZORDER set and SWP_SHOWWINDOW clear only repositions the content; a
  // possible change of order, or a showing, also lifts it.
  const bool raised = !(pos->flags & SWP_NOZORDER) || (pos->flags & SWP_SHOWWINDOW);
  for (int i = 0; i < 2; ++i) {
    HWND w = ContentWindow(i);
    if (!w) continue;
    ::SendMessageW(w, GetPosStyleTipMsg(), static_cast<WPARAM>(pos->x), static_cast<LPARAM>(pos->y));
    // An owned pop-up belongs above its owner; Wine can leave the content,
    // shown while the frame was being created, under the frame once the
    // frame comes to the front.
    if (raised && ::IsWindowVisible(w))
      ::SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  return 0;
}

LRESULT CWndBootStyleWrap::OnShowWindow(UINT, WPARAM wParam, LPARAM, BOOL&) {
  for (int i = 0; i < 2; ++i)
    if (HWND w = ContentWindow(i)) ::ShowWindow(w, wParam ? SW_SHOW : SW_HIDE);
  return 0;
}

LRESULT CWndBootStyleWrap::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
  DestroyContent();
  return 0;
}

// May run twice, from OnDestroy and from the destructor: each pointer is cleared after its delete.
// The handle is checked since the system destroys owned windows along with their owner. The window
// goes before the object, because its messages are handled by that object.
void CWndBootStyleWrap::DestroyContent() {
  if (m_desktopTip) {
    if (m_desktopTip->m_hWnd) m_desktopTip->DestroyWindow();
    delete m_desktopTip;
    m_desktopTip = nullptr;
  }
  if (m_metroTip) {
    if (m_metroTip->m_hWnd) m_metroTip->DestroyWindow();
    delete m_metroTip;
    m_metroTip = nullptr;
  }
}
