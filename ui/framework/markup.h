// The framework's text markups, parsed without any window or DC, so that the
// parsers also build natively (sanitizer build).
//
// Single line: tags between "{&#" and "}" ("font=N", "color=C", "a=LINK",
// "acolor=C" and their closing forms). Several lines: "$n" breaks a line,
// "$<d" selects style d, "$>" the default style, "$x" is x.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

struct MarkupSegment {
  std::wstring text;
  int font = -1;        // index into the framework font table, -1: the default font
  int32_t colour = -1;  // a COLORREF; negative: the default colour
  std::wstring link;    // empty: not a link

  bool operator==(const MarkupSegment& o) const {
    return text == o.text && font == o.font && colour == o.colour && link == o.link;
  }
};

std::vector<MarkupSegment> ParseTextMarkup(const std::wstring& text);

// "#" or "0x"/"0X" and hexadecimal digits, else decimal; white space and a
// sign may come first; read as a signed 32-bit value, 0 when there is no
// number. The colours of the markup are read this way.
int32_t ParseMarkupNumber(const std::wstring& text);

// The command id of a "button:N" link (N decimal, or hexadecimal after
// "0x"); false for any other link.
bool ParseButtonLink(const std::wstring& link, int32_t* id);

struct MarkupRun {
  int style = -1;  // -1: the default style; else the style id chosen with "$<"
  std::wstring text;

  bool operator==(const MarkupRun& o) const { return style == o.style && text == o.text; }
};
using MarkupLine = std::vector<MarkupRun>;

std::vector<MarkupLine> ParseMultiLineMarkup(const std::wstring& text);

// Breaks a message into lines of at least `limit` pixels by the width of
// each character, joined with "$n". A "$" escape ("$" and the character
// after it) is one unit: it never ends up split over two lines.
std::wstring BreakMarkupLines(const std::wstring& text, const std::function<int(const std::wstring&)>& width,
                              int limit);
