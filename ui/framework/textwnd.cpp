/*
 * Measures and draws text for windowless widgets, and builds on that a one-line text with links
 * and a text of several lines. SetText parses the markup into pieces that carry their own font and
 * colour; layout measures them and asks the owner to resize the widget; painting walks the same
 * pieces. In the one-line widget the hovered and pressed links are indices into the segments, so
 * both are reset whenever the segments are replaced. A link is followed when the capture ends, not
 * when the button goes down. All measuring goes through the shared memory DC.
 */
#include "ui/framework/textwnd.h"

#include <algorithm>

#include "module/config/openurl.h"
#include "module/system/regmsg.h"
#include "ui/framework/fonts.h"
#include "ui/framework/markup.h"
#include "ui/framework/wbxbitmap.h"

namespace {

const UINT kSingleLineFormat = DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS;

HFONT TableFont(int index) {
  return g_pFontTable && index >= 0 && index < kFontTableSize ? g_pFontTable[index] : nullptr;
}

void SetHandCursor() { ::SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND))); }

}  // namespace

// Returns the width and, if asked, stores the whole size. The size is zeroed first, so a NULL
// text, a missing DC or a failed measurement leaves 0 by 0. A negative length means that the text
// ends in a zero.
int MeasureTextExtent(const wchar_t* text, int length, HFONT font, SIZE* size) {
  SIZE s = {};
  if (size) *size = s;
  if (!text || !g_hSkinDC) return 0;
  if (length < 0) length = lstrlenW(text);
  HGDIOBJ old = font ? SelectObject(g_hSkinDC, font) : nullptr;
  BOOL ok = GetTextExtentPoint32W(g_hSkinDC, text, length, &s);
  // The DC is shared by all callers, so the previous font goes back in at once.
  if (old) SelectObject(g_hSkinDC, old);
  if (!ok) return 0;
  if (size) *size = s;
  return s.cx;
}

// A limit of -1 means none. For a rectangle from 10 to 110, limit 5 draws nothing, limit 60
// shortens the text by the format flags within 10 to 60, and limit 120 draws it in full. The full
// case uses TextOutW, which ignores the format and does not take -1 for the length, so callers
// pass the real one.
void DrawTextClipped(HDC hdc, const RECT& rect, int limit, const wchar_t* text, int length, UINT format, HFONT font,
                     COLORREF colour) {
  if (limit != -1 && limit < rect.left) return;
  RECT r = rect;
  bool cut = limit != -1 && limit < r.right;
  if (cut) r.right = limit;
  HGDIOBJ oldFont = font ? SelectObject(hdc, font) : nullptr;
  COLORREF oldColour = SetTextColor(hdc, colour);
  if (cut) {
    DrawTextW(hdc, text, length, &r, format);
  } else {
    TextOutW(hdc, r.left, r.top, text, length);
  }
  SetTextColor(hdc, oldColour);
  if (oldFont) SelectObject(hdc, oldFont);
}

// --- CWbxTextWnd --------------------------------------------------------------

CWbxTextWnd::CWbxTextWnd() : m_defaultFont(TableFont(2)) {
  SetTextColor(0);
  LayoutSegments();
}

// Hides the GDI function of the same name inside this class, so members have to call that one with
// a leading ::.
void CWbxTextWnd::SetTextColor(COLORREF colour) {
  if (colour == m_textColour) return;
  m_textColour = colour;
  Redraw();
}

void CWbxTextWnd::SetText(const wchar_t* text) {
  std::wstring now = text ? text : L"";
  if (now == m_text) return;
  // Forget the press before letting go of the capture: the capture's end
  // would otherwise activate the link under the pointer.
  bool pressed = m_pressedLink != -1;
  m_hoveredLink = -1;
  m_pressedLink = -1;
  if (pressed && m_owner) m_owner->ReleaseCapture(this);
  m_text.swap(now);
  m_segments.clear();
  for (MarkupSegment& s : ParseTextMarkup(m_text)) {
    // The rectangle stays empty until LayoutSegments fills it. A font index outside the table
    // gives NULL, which layout and painting replace with m_defaultFont.
    m_segments.push_back({std::move(s.text), {}, TableFont(s.font), s.colour, std::move(s.link)});
  }
  LayoutSegments();
}

// Works in two passes, because a segment can be placed only once the tallest height is known.
// Sizes of 30 by 16 and 50 by 20 give the first segment x 0 to 30 and y 4 to 20, the second x 30
// to 80 and y 0 to 20, so that all stand on one bottom edge.
void CWbxTextWnd::LayoutSegments() {
  int height = 0;
  std::vector<SIZE> sizes(m_segments.size());
  for (size_t i = 0; i < m_segments.size(); ++i) {
    TextSegment& s = m_segments[i];
    MeasureTextExtent(s.text.c_str(), static_cast<int>(s.text.size()), s.font ? s.font : m_defaultFont, &sizes[i]);
    height = std::max<int>(height, sizes[i].cy);
  }
  int x = 0;
  for (size_t i = 0; i < m_segments.size(); ++i) {
    m_segments[i].rect = {x, height - sizes[i].cy, x + sizes[i].cx, height};
    x += sizes[i].cx;
  }
  if (IsAutoSize() && m_owner) {
    // The limit narrows the widget only; the segments keep their full rectangles and are cut when
    // painted.
    int width = m_rightLimit != -1 ? std::min(x, m_rightLimit) : x;
    m_owner->ResizeChild(this, width, height);
  }
  Redraw();
}

void CWbxTextWnd::OnCreate() {
  m_flags |= kWbxBackground;
  m_hoveredLink = -1;
  m_pressedLink = -1;
  // Laid out again because the owner can be asked for a size only once there is one.
  LayoutSegments();
}

// The hover colour comes first, then a colour from the markup, then the link or plain text colour.
// A negative markup colour means that none was given. The caller's limit goes before m_rightLimit.
void CWbxTextWnd::PaintSegment(HDC hdc, int index, int limit) {
  const TextSegment& s = m_segments[index];
  COLORREF colour;
  if (index == m_hoveredLink) {
    colour = m_hoverColour;
  } else if (s.colour >= 0) {
    colour = static_cast<COLORREF>(s.colour) & 0xFFFFFF;
  } else {
    colour = s.link.empty() ? m_textColour : m_linkColour;
  }
  DrawTextClipped(hdc, s.rect, limit != -1 ? limit : m_rightLimit, s.text.c_str(), static_cast<int>(s.text.size()),
                  kSingleLineFormat, s.font ? s.font : m_defaultFont, colour);
}

void CWbxTextWnd::OnPaint(HDC hdc, int limit, int part) {
  int oldMode = SetBkMode(hdc, TRANSPARENT);
  COLORREF oldColour = GetTextColor(hdc);
  if (part == 0) {
    RECT clip = {};
    GetClipBox(hdc, &clip);
    for (size_t i = 0; i < m_segments.size(); ++i) {
      RECT meet;
      // Segments outside the clip box are skipped, as nothing of them would show.
      if (IntersectRect(&meet, &m_segments[i].rect, &clip)) PaintSegment(hdc, static_cast<int>(i), limit);
    }
  } else if (part > 0 && part <= static_cast<int>(m_segments.size())) {
    PaintSegment(hdc, part - 1, limit);
  }
  ::SetTextColor(hdc, oldColour);
  SetBkMode(hdc, oldMode);
}

// Accepts -1 and does nothing, so callers can pass the previous link without testing it.
void CWbxTextWnd::RedrawSegment(int index) {
  if (index < 0 || index >= static_cast<int>(m_segments.size())) return;
  Redraw(&m_segments[index].rect, FALSE, index + 1);
}

// PtInRect leaves out the right and bottom edges, so where two segments meet at x = 30 the point
// belongs to the second.
int CWbxTextWnd::SegmentAt(POINT pt) const {
  for (size_t i = 0; i < m_segments.size(); ++i) {
    if (PtInRect(&m_segments[i].rect, pt)) return static_cast<int>(i);
  }
  return -1;
}

BOOL CWbxTextWnd::OnSetCursor(POINT pt) {
  int i = SegmentAt(pt);
  if (i < 0 || m_segments[i].link.empty()) return FALSE;
  SetHandCursor();
  return TRUE;
}

// m_hoveredLink only takes the index of a segment that has a link. Going from link 1 to link 3
// repaints both, while going from link 1 to plain text repaints link 1 alone.
BOOL CWbxTextWnd::OnMouseMove(POINT pt) {
  int i = SegmentAt(pt);
  if (i < 0) return FALSE;
  int previous = m_hoveredLink;
  if (m_segments[i].link.empty()) {
    m_hoveredLink = -1;
  } else if (i != m_hoveredLink) {
    m_hoveredLink = i;
    RedrawSegment(i);
  }
  if (previous != m_hoveredLink) RedrawSegment(previous);
  return FALSE;
}

void CWbxTextWnd::OnMouseLeave() {
  int previous = m_hoveredLink;
  m_hoveredLink = -1;
  RedrawSegment(previous);
}

BOOL CWbxTextWnd::OnLButtonDown(POINT pt) {
  int i = SegmentAt(pt);
  if (i >= 0) {
    int previous = m_pressedLink;
    if (m_segments[i].link.empty()) {
      m_pressedLink = -1;
    } else if (i != m_pressedLink) {
      m_pressedLink = i;
      RedrawSegment(i);
      if (m_owner) m_owner->SetCapture(this);
    }
    if (previous != m_pressedLink) RedrawSegment(previous);
  }
  return m_pressedLink != -1;
}

// m_pressedLink is left set, because OnCaptureLost does nothing without it.
BOOL CWbxTextWnd::OnLButtonUp(POINT) {
  if (m_pressedLink == -1) return FALSE;
  if (m_owner) m_owner->ReleaseCapture(this);
  return TRUE;
}

void CWbxTextWnd::OnCaptureLost() {
  if (m_pressedLink == -1) return;
  int pressed = m_pressedLink;
  // Cleared before the link is followed, so that a further loss of capture during the command
  // finds no press.
  m_pressedLink = -1;
  RedrawSegment(pressed);
  if (m_hoveredLink >= 0 && m_hoveredLink < static_cast<int>(m_segments.size())) {
    // A copy, because handling the command may call SetText, which clears the segments that hold
    // the original.
    std::wstring link = m_segments[m_hoveredLink].link;
    Activate(link);
  }
}

void CWbxTextWnd::Activate(const std::wstring& link) {
  int32_t id = 0;
  if (ParseButtonLink(link, &id)) {
    // The command carries the low 16 bits of the id: 65537 would arrive as 1.
    if (m_owner) m_owner->SendCommand(this, 0, static_cast<WORD>(id));
  } else {
    OpenUrl(link.c_str());
  }
}

// --- CWbxMultiTextWnd ---------------------------------------------------------

CWbxMultiTextWnd::CWbxMultiTextWnd() : m_defaultFont(TableFont(2)) {}

// Styles and defaults are copied into the runs here, so they have to be set before the text; later
// changes reach only text set after them. A run whose style has no entry keeps the defaults, and
// the first entry with the right id wins.
void CWbxMultiTextWnd::SetText(const wchar_t* text) {
  m_lines.clear();
  m_text = text ? text : L"";
  for (const MarkupLine& parsed : ParseMultiLineMarkup(m_text)) {
    Line line;
    for (const MarkupRun& run : parsed) {
      TextRun r = {m_defaultColour, m_defaultFont, run.text};
      if (run.style >= 0) {
        for (const TextStyle& style : m_styles) {
          if (style.id == run.style) {
            r.colour = style.colour;
            r.font = style.font;
            break;
          }
        }
      }
      line.push_back(std::move(r));
    }
    m_lines.push_back(std::move(line));
  }
  Layout();
  Redraw();
}

// Widths add up and the tallest run gives the height. A line without runs has height 0 and takes
// up just m_lineGap.
SIZE CWbxMultiTextWnd::MeasureLine(const Line& line) {
  SIZE total = {};
  for (const TextRun& run : line) {
    SIZE s;
    MeasureTextExtent(run.text.c_str(), static_cast<int>(run.text.size()), run.font, &s);
    if (s.cx == 0 || s.cy == 0) continue;
    total.cx += s.cx;
    total.cy = std::max(total.cy, s.cy);
  }
  return total;
}

void CWbxMultiTextWnd::Layout() {
  int width = 0, height = 0;
  for (const Line& line : m_lines) {
    SIZE s = MeasureLine(line);
    width = std::max<int>(width, s.cx);
    // The gap is added after the last line too: two lines of 16 with a gap of 4 make 40.
    height += s.cy + m_lineGap;
  }
  if (IsAutoSize() && m_owner) m_owner->ResizeChild(this, width, height);
}

void CWbxMultiTextWnd::OnCreate() {
  m_flags |= kWbxBackground;
  Layout();
}

void CWbxMultiTextWnd::OnPaint(HDC hdc, int, int) { PaintLines(hdc, nullptr, nullptr); }

// A NULL font or colour means that each run uses its own.
void CWbxMultiTextWnd::PaintLines(HDC hdc, HFONT font, const COLORREF* colour) {
  int oldMode = SetBkMode(hdc, TRANSPARENT);
  int y = 0;
  for (const Line& line : m_lines) {
    PaintLine(hdc, line, y, font, colour);
    // The same step as in Layout, so the lines fill exactly the height asked for there.
    y += MeasureLine(line).cy + m_lineGap;
  }
  SetBkMode(hdc, oldMode);
}

void CWbxMultiTextWnd::PaintLine(HDC hdc, const Line& line, int y, HFONT font, const COLORREF* colour) {
  int h = MeasureLine(line).cy;
  int x = 0;
  for (const TextRun& run : line) {
    HFONT runFont = font ? font : run.font;
    SIZE s;
    MeasureTextExtent(run.text.c_str(), static_cast<int>(run.text.size()), runFont, &s);
    int top = y + (h - s.cy);
    // Shorter runs stand on the bottom of the line and are then raised. With a line height of 20,
    // a run of 16 and an offset of 2, the run starts 4 - 2 = 2 below the top of the line.
    if (h - s.cy > 0) top -= m_baselineOffset;
    HGDIOBJ oldFont = runFont ? SelectObject(hdc, runFont) : nullptr;
    COLORREF oldColour = ::SetTextColor(hdc, colour ? *colour : run.colour);
    TextOutW(hdc, x, top, run.text.c_str(), static_cast<int>(run.text.size()));
    ::SetTextColor(hdc, oldColour);
    if (oldFont) SelectObject(hdc, oldFont);
    // Each run overwrites this, so after a paint it holds the last run drawn.
    m_linkRect = {x, top, x + s.cx, top + s.cy};
    x += s.cx;
  }
}

BOOL CWbxMultiTextWnd::OnMouseMove(POINT pt) {
  if (InLink(pt)) SetHandCursor();
  return FALSE;
}

BOOL CWbxMultiTextWnd::OnLButtonDown(POINT pt) { return InLink(pt); }

// Tells the owner of a click by a registered message with the child id as its first parameter.
BOOL CWbxMultiTextWnd::OnLButtonUp(POINT pt) {
  if (!InLink(pt)) return FALSE;
  if (m_owner) m_owner->SendMessage(GetZorbMsgTctrlClickedMsg(), m_id, 0);
  return TRUE;
}

// --- CEncourageWnd ------------------------------------------------------------

SIZE CEncourageWnd::MeasureLine(const Line& line) {
  SIZE total = {};
  for (const TextRun& run : line) {
    SIZE s;
    MeasureTextExtent(run.text.c_str(), static_cast<int>(run.text.size()), m_font, &s);
    if (s.cx == 0 || s.cy == 0) continue;
    total.cx += s.cx;
    total.cy = std::max(total.cy, s.cy);
  }
  return total;
}

// Overrides the font and colour of every run, so styles from the markup do not show.
void CEncourageWnd::OnPaint(HDC hdc, int, int) { PaintLines(hdc, m_font, &m_colour); }
