// Text widgets: one line of styled segments with links (CWbxTextWnd, markup
// of markup.h), the same with a tooltip (CWbxWndTipImpl), and several lines
// of styled runs whose last run may act as one link (CWbxMultiTextWnd).
// Text is measured on the shared skin DC with the framework fonts.
//
// UI thread only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ui/framework/wbxwnd.h"

// The width of text (length -1: all of it) in `font` on the skin DC; 0 on
// failure. `size` (optional) gets width and height.
int MeasureTextExtent(const wchar_t* text, int length, HFONT font, SIZE* size);
// Draws text at the rectangle's top-left corner, or, when `limit` cuts into
// the rectangle, into the shortened rectangle with `format`; nothing when
// the limit lies left of the rectangle.
void DrawTextClipped(HDC hdc, const RECT& rect, int limit, const wchar_t* text, int length, UINT format, HFONT font,
                     COLORREF colour);

class CWbxTextWnd : public CWbxWnd {
 public:
  struct TextSegment {
    std::wstring text;
    RECT rect;       // widget coordinates
    HFONT font;      // NULL: the default font
    int32_t colour;  // negative: the default colour
    std::wstring link;
  };

  CWbxTextWnd();

  // NULL is the empty text. The same text again changes nothing.
  void SetText(const wchar_t* text);
  const std::wstring& Text() const { return m_text; }
  void SetTextColor(COLORREF colour);
  // Measures and places the segments, then redraws.
  void LayoutSegments();

  const std::vector<TextSegment>& Segments() const { return m_segments; }
  int HoveredLink() const { return m_hoveredLink; }
  int PressedLink() const { return m_pressedLink; }

  void OnCreate() override;
  void OnPaint(HDC hdc, int limit, int part) override;
  void OnCaptureLost() override;
  BOOL OnSetCursor(POINT pt) override;
  BOOL OnLButtonDown(POINT pt) override;
  BOOL OnLButtonUp(POINT pt) override;
  BOOL OnLButtonDblClk(POINT pt) override { return OnLButtonDown(pt); }
  BOOL OnMouseMove(POINT pt) override;
  void OnMouseLeave() override;

  HFONT m_defaultFont;
  COLORREF m_textColour = 0;
  COLORREF m_linkColour = 0x984E00;
  COLORREF m_hoverColour = 0xDA7003;
  int m_rightLimit = -1;

 protected:
  void PaintSegment(HDC hdc, int index, int limit);
  void RedrawSegment(int index);
  int SegmentAt(POINT pt) const;
  void Activate(const std::wstring& link);

  std::wstring m_text;
  std::vector<TextSegment> m_segments;
  int m_hoveredLink = -1;
  int m_pressedLink = -1;
};

// A widget with a tooltip: the tool is registered while the pointer is over
// it and the tip text is not empty.
template <class T>
class CWbxWndTipImpl : public T {
 public:
  void SetTipText(const wchar_t* text) { m_tipText = text ? text : L""; }
  const std::wstring& TipText() const { return m_tipText; }

  void OnMouseEnter(POINT pt) override {
    if (!m_tipText.empty() && this->m_owner) this->m_owner->AddTool(this, 0, nullptr);
    T::OnMouseEnter(pt);
  }
  void OnMouseLeave() override {
    if (this->m_owner) this->m_owner->RemoveTool(this);
    T::OnMouseLeave();
  }
  void GetTipText(UINT_PTR, NMTTDISPINFOW* info) override { info->lpszText = const_cast<wchar_t*>(m_tipText.c_str()); }

 protected:
  std::wstring m_tipText;
};

class CWbxMultiTextWnd : public CWbxWnd {
 public:
  struct TextRun {
    COLORREF colour;
    HFONT font;
    std::wstring text;
  };
  using Line = std::vector<TextRun>;
  struct TextStyle {
    COLORREF colour;
    HFONT font;
    int id;
  };

  CWbxMultiTextWnd();

  void SetText(const wchar_t* text);
  const std::wstring& Text() const { return m_text; }
  // Width: the runs that measure non-zero both ways; height: the tallest.
  virtual SIZE MeasureLine(const Line& line);
  void Layout();

  const std::vector<Line>& Lines() const { return m_lines; }
  const RECT& LinkRect() const { return m_linkRect; }

  void OnCreate() override;
  void OnPaint(HDC hdc, int limit, int part) override;
  BOOL OnLButtonDown(POINT pt) override;
  BOOL OnLButtonUp(POINT pt) override;
  BOOL OnMouseMove(POINT pt) override;

  std::vector<TextStyle> m_styles;  // selectable with "$<d"
  COLORREF m_defaultColour = 0;
  HFONT m_defaultFont;
  int m_lineGap = 0;
  int m_baselineOffset = 0;
  BOOL m_linkEnabled = FALSE;

 protected:
  // Paints every line; a font or colour given here replaces each run's own.
  void PaintLines(HDC hdc, HFONT font, const COLORREF* colour);
  void PaintLine(HDC hdc, const Line& line, int y, HFONT font, const COLORREF* colour);
  bool InLink(POINT pt) const { return m_linkEnabled && PtInRect(&m_linkRect, pt); }

  std::vector<Line> m_lines;
  std::wstring m_text;
  RECT m_linkRect = {};
};

// A multi-line text drawn in one font and colour: every run is measured and
// painted with them instead of its own style.
class CEncourageWnd : public CWbxMultiTextWnd {
 public:
  SIZE MeasureLine(const Line& line) override;
  void OnPaint(HDC hdc, int limit, int part) override;

  HFONT m_font = nullptr;
  COLORREF m_colour = 0;
};
