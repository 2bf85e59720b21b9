/*
 * Draws and drives two windowless widgets: a strip of text tabs, and a check box that can also act
 * as a radio button. Both take their sizes from a skin of the module table and from measured text,
 * and ask the owner to resize them when their content changes. The strip paints itself whole or
 * one tab at a time, by the part number that came with the redraw request. In the check box a
 * press takes the capture and a release gives it back; the new state and the command wait for
 * OnCaptureLost.
 */
#include "ui/framework/tabcheck.h"

#include <algorithm>

#include "ui/framework/fonts.h"
#include "ui/framework/skintable.h"
#include "ui/framework/textwnd.h"

namespace {

// NULL while there is no font table. The caller keeps the index inside the table; this file uses 2
// and 3.
HFONT TableFont(int index) { return g_pFontTable ? g_pFontTable[index] : nullptr; }

std::wstring TextOrResource(const wchar_t* text) {
  if (!text) return std::wstring();
  if (IS_INTRESOURCE(text)) {
    const wchar_t* s = nullptr;
    // Given a buffer size of 0, LoadStringW stores a pointer to the text inside the resource and
    // returns its length. That text need not end in a zero, so the copy is made by length.
    int n = LoadStringW(GetSkinResourceModule(), static_cast<UINT>(reinterpret_cast<UINT_PTR>(text)),
                        reinterpret_cast<LPWSTR>(&s), 0);
    return n > 0 && s ? std::wstring(s, n) : std::wstring();
  }
  return text;
}

}  // namespace

// --- CWBTextTabCtrl -----------------------------------------------------------

CWBTextTabCtrl::CWBTextTabCtrl()
    : CWbxTextTabCtrl(0, 0), m_skin(GetSkin(34213)), m_normalFont(TableFont(2)), m_boldFont(TableFont(3)) {
  if (m_skin) {
    // Records load lazily, so the skin is loaded before its sizes are read. Without a skin the
    // default tab stays 0 by 0.
    m_skin->Load();
    m_tabWidth = m_skin->FrameWidth();
    m_tabHeight = m_skin->Height();
  }
}

// The owner and kWbxAutoSize have to be set before OnCreate, because its UpdateLayout resizes the
// child only when both are present.
void CWBTextTabCtrl::CreateAsChild(IWbxWndManager* manager) {
  m_flags = kWbxVisible | kWbxAutoSize;
  m_id = kTextTabCtrlId;
  m_owner = manager;
  m_rect = {0, 7, 0, 7};
  m_rowItem = 0;
  m_section = 0;
  if (manager) manager->AddChild(this);
  OnCreate();
  OnMove(0, 7);
  OnSize(0, 0);
}

void CWBTextTabCtrl::AddTextTab(const wchar_t* text, int width) {
  _TEXTTABDATA tab;
  tab.text = TextOrResource(text);
  int normal = MeasureTextExtent(tab.text.c_str(), static_cast<int>(tab.text.size()), m_normalFont, nullptr);
  int bold = MeasureTextExtent(tab.text.c_str(), static_cast<int>(tab.text.size()), m_boldFont, nullptr);
  tab.textOffset = (bold - normal) / 2;
  AddTab(tab, width);
}

void CWBTextTabCtrl::OnCreate() {
  m_flags |= kWbxBackground;
  UpdateLayout();
}

BOOL CWBTextTabCtrl::OnSetCursor(POINT pt) {
  if (TabFromPoint(pt) >= 0) ::SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND)));
  return TRUE;
}

// Part 0 paints everything; part n paints tab n - 1, the numbering RedrawTab uses. Separators lie
// in the gaps outside the tab rectangles, so a one-tab paint leaves them alone.
void CWBTextTabCtrl::OnPaint(HDC hdc, int, int part) {
  int oldMode = SetBkMode(hdc, TRANSPARENT);
  if (part > 0) {
    if (part - 1 < static_cast<int>(m_tabs.size())) DrawTab(hdc, part - 1);
  } else {
    for (size_t i = 0; i < m_tabs.size(); ++i) {
      DrawTab(hdc, static_cast<int>(i));
      if (i + 1 >= m_tabs.size()) break;
      const RECT& a = m_tabs[i].rect;
      const RECT& b = m_tabs[i + 1].rect;
      // The middle of the gap: tabs at 15 to 95 and 110 to 190 give 95 + 15 / 2 = 102, a line one
      // pixel wide.
      int x = a.right + (b.left - a.right) / 2;
      RECT line = {x, a.top + 2, x + 1, a.bottom - 2};
      COLORREF oldBk = SetBkColor(hdc, kSeparatorColour);
      // With no text and ETO_OPAQUE this just fills the rectangle with the background colour, so
      // no brush has to be made.
      ExtTextOutW(hdc, 0, 0, ETO_OPAQUE, &line, nullptr, 0, nullptr);
      SetBkColor(hdc, oldBk);
    }
  }
  SetBkMode(hdc, oldMode);
}

void CWBTextTabCtrl::DrawTab(HDC hdc, int index) {
  const _TEXTTABDATA& tab = m_tabs[index];
  HFONT font = m_normalFont;
  COLORREF colour = kNormalColour;
  // Selection wins over hovering, so the selected tab does not change under the pointer.
  if (index == m_selected) {
    font = m_boldFont;
    colour = 0;
  } else if (index == m_hovered) {
    colour = kHotColour;
  }
  SIZE size = {};
  MeasureTextExtent(tab.text.c_str(), static_cast<int>(tab.text.size()), font, &size);
  const RECT& r = tab.rect;
  int x = r.left + (r.right - r.left - size.cx) / 2;
  int y = r.top + (r.bottom - r.top - size.cy) / 2;
  // Text wider than its tab starts at the left edge so that its beginning shows: 100 pixels in a
  // tab at 15 to 95 would centre at x = 5 and is moved to 15.
  RECT text = {std::max(x, static_cast<int>(r.left)), y, r.right, y + size.cy};
  int saved = SaveDC(hdc);
  IntersectClipRect(hdc, r.left, r.top, r.right, r.bottom);
  DrawTextClipped(hdc, text, x < r.left ? r.right : -1, tab.text.c_str(), static_cast<int>(tab.text.size()),
                  DT_CENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS, font, colour);
  RestoreDC(hdc, saved);
}

// --- CWbxCheckBox -------------------------------------------------------------

void CWbxCheckBox::OnCreate() {
  m_hovered = FALSE;
  m_ticked = FALSE;
  m_pressed = FALSE;
  UpdateLayout();
}

void CWbxCheckBox::UpdateLayout() {
  int frameWidth = 0, imageHeight = 0;
  if (m_image) {
    m_image->Load();
    frameWidth = m_image->FrameWidth();
    imageHeight = m_image->Height();
  }
  int cx = frameWidth, cy = imageHeight;
  if (!m_text.empty()) {
    m_flags |= kWbxBackground;
    SIZE size = {};
    MeasureTextExtent(m_text.c_str(), static_cast<int>(m_text.size()), TableFont(2), &size);
    // The text starts 5 pixels right of the image, as in OnPaint. A 16 by 16 frame with text of 40
    // by 18 makes the widget 61 by 18.
    cx = frameWidth + 5 + size.cx;
    cy = std::max(imageHeight, static_cast<int>(size.cy));
  } else {
    m_flags &= ~kWbxBackground;
  }
  if (IsAutoSize() && m_owner) m_owner->ResizeChild(this, cx, cy);
  Redraw();
}

// Frames 0 to 3 are unticked and 4 to 7 ticked, each group in the order normal, hovered, pressed,
// disabled. Ticked, hovered and pressed is 4 + 2 = 6. A press shows only while the pointer is over
// the widget. Frame 8 is kept from radio buttons, whose skin 34326 has just 8 frames.
int CWbxCheckBox::Frame() const {
  if (m_indeterminate && !m_radio) return 8;
  int base = m_ticked ? 4 : 0;
  if (IsDisabled()) return base + 3;
  if (m_hovered) return base + (m_pressed ? 2 : 1);
  return base;
}

void CWbxCheckBox::OnPaint(HDC hdc, int, int) {
  if (!m_text.empty()) {
    int frameWidth = m_image ? m_image->FrameWidth() : 0;
    int oldMode = SetBkMode(hdc, TRANSPARENT);
    HFONT font = TableFont(2);
    HGDIOBJ old = font ? SelectObject(hdc, font) : nullptr;
    TextOutW(hdc, frameWidth + 5, 0, m_text.c_str(), static_cast<int>(m_text.size()));
    if (old) SelectObject(hdc, old);
    SetBkMode(hdc, oldMode);
  }
  if (m_image) DrawSkinFrame(m_image, hdc, 0, 0, Frame());
}

BOOL CWbxCheckBox::OnLButtonDown(POINT) {
  if (!m_pressed) {
    m_pressed = TRUE;
    Redraw();
    if (m_owner) m_owner->SetCapture(this);
  }
  return TRUE;
}

// m_pressed stays set here, because OnCaptureLost takes it as the sign that a click is under way.
BOOL CWbxCheckBox::OnLButtonUp(POINT) {
  if (m_pressed && m_owner) m_owner->ReleaseCapture(this);
  return TRUE;
}

// Ends the click. It counts only if the pointer is still over the widget, so dragging off before
// the release cancels it. A ticked radio button stays ticked, and an indeterminate box becomes
// ticked.
void CWbxCheckBox::OnCaptureLost() {
  if (!m_pressed) return;
  m_pressed = FALSE;
  if (m_hovered) {
    if (m_radio) {
      m_ticked = TRUE;
    } else if (m_indeterminate) {
      m_ticked = TRUE;
      m_indeterminate = FALSE;
    } else {
      m_ticked = !m_ticked;
    }
  }
  Redraw();
  // Sent last, so the owner already finds the new state when it handles the command.
  if (m_hovered && m_owner) m_owner->SendCommand(this, 0, static_cast<WORD>(m_id));
}

void CWbxCheckBox::OnMouseEnter(POINT) {
  if (m_hovered) return;
  m_hovered = TRUE;
  Redraw();
}

void CWbxCheckBox::OnMouseLeave() {
  if (!m_hovered) return;
  m_hovered = FALSE;
  Redraw();
}

COldCheckbox::COldCheckbox() : CWbxCheckBox(GetSkin(34263), FALSE) {}

CWin8Radiobox::CWin8Radiobox() : CWbxCheckBox(GetSkin(34326), TRUE) {}
