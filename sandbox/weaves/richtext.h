// Texts of labels and links: the rich-text runs "[.]key=value;...[/.]text"
// and their layout into positioned boxes.
//
// Each run's settings apply on top of the element's own text style (not on
// top of the previous run). Text before the first "[.]" uses the element's
// style; a "[.]" without its "[/.]" is taken as plain text.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "sandbox/weaves/engine.h"

namespace weaves {

struct RunStyle {
  bool hasSize = false, hasBold = false, hasColor = false, hasUnderline = false, hasItalic = false;
  bool hasHover = false, hasFace = false;
  long size = 0;
  bool bold = false, underline = false, italic = false, hand = false, bottom = false;
  DWORD color = 0, hover = 0;
  long link = 0;  // 0: not a link
  std::wstring face;
};

struct Run {
  std::wstring text;
  RunStyle style;
};

std::vector<Run> ParseRichText(const std::wstring& text);
// The text without its run markers.
std::wstring PlainText(const std::vector<Run>& runs);

struct TextBase {
  FontSpec font;
  DWORD color = 0xFF333333;
  int align = 0;   // 0 left, 1 centre, 2 right
  int valign = 1;  // 0 top, 1 centre, 2 bottom
  bool wrap = false;
  bool singleLine = false;  // line breaks drawn as spaces
  bool ellipsis = false;    // a line that does not fit ends in "..."
};

struct TextBox {
  RECT rect;  // relative to the element's top-left corner
  HFONT font;
  DWORD color;
  bool ownColor;  // the run names its colour; else the element's current one
  bool hasHover;
  DWORD hover;
  long link;
  bool hand;
  std::wstring text;
};

struct TextLayout {
  std::vector<TextBox> boxes;
  SIZE extent = {0, 0};
};

void LayoutText(const std::vector<Run>& runs, const TextBase& base, int width, int height, TextLayout& out);

}  // namespace weaves
