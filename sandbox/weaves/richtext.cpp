/*
 * Splits text with inline settings into styled runs, then breaks the runs into lines and positions
 * a box for each piece to be drawn. ParseRichText makes the runs; LayoutText resolves each run's
 * font and colours, cuts the text into tokens, fills lines with them, shortens lines if asked, and
 * aligns the result. Tokens and placed pieces carry the index of their run, which leads back to
 * its resolved style, so the styles must stay in the order of the runs. Measuring uses the
 * Engine's DC, whose font is put back at the end.
 */
#include "sandbox/weaves/richtext.h"

#include <algorithm>
#include <map>

namespace weaves {

namespace {

// A value that does not parse or is out of range leaves the style as it was. The has flags tell
// LayoutText which fields replace the base font and colour.
void ApplySetting(RunStyle& st, const std::wstring& key, const std::wstring& value) {
  std::wstring k = Lower(Trim(key));
  long n = 0;
  bool b = false;
  DWORD c = 0;
  if ((k == L"size" || k == L"fsize") && ParseLong(value, n) && n > 0 && n < 200) {
    st.hasSize = true;
    st.size = n;
  } else if (k == L"bold" && ParseBool(value, b)) {
    st.hasBold = true;
    st.bold = b;
  } else if (k == L"italic" && ParseBool(value, b)) {
    st.hasItalic = true;
    st.italic = b;
  } else if (k == L"underline" && ParseBool(value, b)) {
    st.hasUnderline = true;
    st.underline = b;
  } else if (k == L"color" && ParseColor(value, c)) {
    st.hasColor = true;
    st.color = c;
  } else if (k == L"hovercolor" && ParseColor(value, c)) {
    st.hasHover = true;
    st.hover = c;
  } else if (k == L"hand" && ParseBool(value, b)) {
    st.hand = b;
  } else if (k == L"bottom" && ParseBool(value, b)) {
    st.bottom = b;
  } else if (k == L"link" && ParseLong(value, n)) {
    st.link = n;
  } else if (k == L"font" || k == L"face") {
    st.hasFace = true;
    st.face = Trim(value);
  }
  // "urltype" and unknown keys: nothing to draw differently.
}

}  // namespace

// Settings stand between "[.]" and "[/.]" and hold for the text up to the next such group. Each
// group starts from a plain style, so "a[.]bold=1[/.]b[.][/.]c" gives a plain, b bold and c plain
// again.
std::vector<Run> ParseRichText(const std::wstring& text) {
  static const std::wstring open = L"[.]", close = L"[/.]";
  std::vector<Run> runs;
  size_t pos = 0;
  Run current;
  while (pos < text.size()) {
    size_t at = text.find(open, pos);
    size_t end = at == std::wstring::npos ? std::wstring::npos : text.find(close, at + open.size());
    // An opening mark without a closing one is no setting: the rest of the text, mark included, is
    // kept as it stands.
    if (at == std::wstring::npos || end == std::wstring::npos) {
      current.text += text.substr(pos);
      break;
    }
    current.text += text.substr(pos, at - pos);
    // Text-less runs are not stored, so of two groups in a row only the second has an effect.
    if (!current.text.empty()) runs.push_back(current);
    current = Run();
    // In "a[.]bold=1[/.]b" at is 1 and end is 10, so six characters from index 4 are the settings
    // and reading goes on at 14.
    std::wstring settings = text.substr(at + open.size(), end - at - open.size());
    for (auto& part : Split(settings, L';')) {
      size_t eq = part.find(L'=');
      if (eq != std::wstring::npos) ApplySetting(current.style, part.substr(0, eq), part.substr(eq + 1));
    }
    pos = end + close.size();
  }
  if (!current.text.empty()) runs.push_back(current);
  return runs;
}

std::wstring PlainText(const std::vector<Run>& runs) {
  std::wstring s;
  for (auto& r : runs) s += r.text;
  return s;
}

namespace {

struct Token {
  size_t run;
  std::wstring text;
  bool newline = false;
  bool space = false;
};

// The CJK blocks start here. Their text may break between characters without a space, so Tokenise
// makes each one a token.
bool IsWide(wchar_t c) { return c >= 0x2E80; }

// Cuts the runs where a line may break. With wrapping, "ab  cd" becomes "ab", two spaces and "cd";
// without it a stretch up to the next line break stays whole.
void Tokenise(const std::vector<Run>& runs, bool wrap, bool singleLine, std::vector<Token>& out) {
  for (size_t r = 0; r < runs.size(); ++r) {
    const std::wstring& t = runs[r].text;
    size_t i = 0;
    while (i < t.size()) {
      wchar_t c = t[i];
      // Dropped, so that a CR LF pair counts as one break.
      if (c == L'\r') {
        ++i;
        continue;
      }
      if (c == L'\n') {
        if (singleLine)
          out.push_back({r, L" ", false, true});
        else
          out.push_back({r, L"", true, false});
        ++i;
        continue;
      }
      if (!wrap) {
        size_t j = i;
        while (j < t.size() && t[j] != L'\n' && t[j] != L'\r') ++j;
        out.push_back({r, t.substr(i, j - i)});
        i = j;
        continue;
      }
      if (c == L' ' || c == L'\t') {
        size_t j = i;
        while (j < t.size() && (t[j] == L' ' || t[j] == L'\t')) ++j;
        out.push_back({r, std::wstring(j - i, L' '), false, true});
        i = j;
      } else if (IsWide(c)) {
        out.push_back({r, std::wstring(1, c)});
        ++i;
      } else {
        size_t j = i;
        while (j < t.size() && t[j] != L' ' && t[j] != L'\t' && t[j] != L'\n' && t[j] != L'\r' && !IsWide(t[j])) ++j;
        out.push_back({r, t.substr(i, j - i)});
        i = j;
      }
    }
  }
}

struct Resolved {
  HFONT font;
  int ascent, descent;
  DWORD color;
  bool ownColor;
  bool hasHover;
  DWORD hover;
  long link;
  bool hand;
};

}  // namespace

void LayoutText(const std::vector<Run>& runs, const TextBase& base, int width, int height, TextLayout& out) {
  out = TextLayout();
  Engine& engine = Engine::Get();
  HDC dc = engine.MeasureDC();
  HGDIOBJ oldFont = GetCurrentObject(dc, OBJ_FONT);

  std::map<HFONT, TEXTMETRICW> metrics;
  // Reads each font's metrics once. It may leave another font selected in the DC, which is why
  // measure selects its own each time. References into the map stay valid as it grows.
  auto metricsOf = [&](HFONT f) -> const TEXTMETRICW& {
    auto it = metrics.find(f);
    if (it != metrics.end()) return it->second;
    SelectObject(dc, f);
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    return metrics[f] = tm;
  };
  std::vector<Resolved> styles;
  for (auto& r : runs) {
    FontSpec f = base.font;
    if (r.style.hasSize) f.size = r.style.size;
    if (r.style.hasBold) f.bold = r.style.bold;
    if (r.style.hasItalic) f.italic = r.style.italic;
    if (r.style.hasUnderline) f.underline = r.style.underline;
    if (r.style.hasFace) f.face = r.style.face;
    Resolved s;
    s.font = engine.Font(f);
    const TEXTMETRICW& tm = metricsOf(s.font);
    s.ascent = tm.tmAscent;
    s.descent = tm.tmDescent;
    s.color = r.style.hasColor ? r.style.color : base.color;
    s.ownColor = r.style.hasColor;
    s.hasHover = r.style.hasHover;
    s.hover = r.style.hover;
    s.link = r.style.link;
    // A link shows the hand even where the run does not ask for it.
    s.hand = r.style.hand || r.style.link != 0;
    styles.push_back(s);
  }
  const TEXTMETRICW& baseTm = metricsOf(engine.Font(base.font));

  std::vector<Token> tokens;
  Tokenise(runs, base.wrap && width > 0, base.singleLine, tokens);

  struct Placed {
    size_t run;
    std::wstring text;
    int x, w;
  };
  struct Line {
    std::vector<Placed> items;
    int width = 0;
  };
  // There is a line from the start, so lines.back() is valid and an empty text still gets the
  // height of one line.
  std::vector<Line> lines(1);
  auto measure = [&](size_t run, const std::wstring& s) {
    SelectObject(dc, styles[run].font);
    SIZE sz = {0, 0};
    GetTextExtentPoint32W(dc, s.c_str(), int(s.size()), &sz);
    return int(sz.cx);
  };
  auto place = [&](size_t run, const std::wstring& s, int w) {
    Line& line = lines.back();
    // Neighbours of one style join into one box.
    if (!line.items.empty() && line.items.back().run == run) {
      line.items.back().text += s;
      line.items.back().w += w;
    } else {
      line.items.push_back({run, s, line.width, w});
    }
    line.width += w;
  };
  const bool wrap = base.wrap && width > 0;
  for (auto& t : tokens) {
    if (t.newline) {
      lines.emplace_back();
      continue;
    }
    int w = measure(t.run, t.text);
    // With width 100 and 80 already used, a word of 30 moves to a new line. An empty line never
    // breaks, or a word that is too wide would leave a blank line before it.
    if (wrap && lines.back().width + w > width && lines.back().width > 0) {
      if (t.space) continue;  // a break swallows the space
      lines.emplace_back();
    }
    if (wrap && w > width && !t.space) {
      // A word longer than the line: as many characters as fit, repeatedly.
      std::wstring rest = t.text;
      while (!rest.empty()) {
        SelectObject(dc, styles[t.run].font);
        int fit = 0;
        SIZE sz;
        GetTextExtentExPointW(dc, rest.c_str(), int(rest.size()), width - lines.back().width, &fit, nullptr, &sz);
        if (fit <= 0) {
          if (lines.back().width > 0) {
            lines.emplace_back();
            continue;
          }
          // At least one character is taken each time, so the loop ends even if a single one is
          // wider than the line.
          fit = 1;
        }
        std::wstring part = rest.substr(0, size_t(fit));
        place(t.run, part, measure(t.run, part));
        rest.erase(0, size_t(fit));
        // The last piece leaves its line open for what follows: twelve characters of 10 in a width
        // of 50 make lines of 5, 5 and 2.
        if (!rest.empty()) lines.emplace_back();
      }
      continue;
    }
    place(t.run, t.text, w);
  }

  if (base.ellipsis && !wrap && width > 0) {
    for (auto& line : lines) {
      if (line.width <= width || line.items.empty()) continue;
      const std::wstring dots = L"...";
      // Characters come off the end until the dots fit after what is left.
      while (!line.items.empty()) {
        Placed& last = line.items.back();
        int dotsWidth = measure(last.run, dots);
        // With width 50, characters of 10 and dots of 12, four characters would need 52, so three
        // are kept and the line ends at 42.
        if (line.width + dotsWidth <= width || last.text.empty()) {
          if (last.text.empty() && line.items.size() > 1 && line.width + dotsWidth > width) {
            // The last piece has been used up, so the dots move to the one before it and take that
            // one's font.
            line.items.pop_back();
            continue;
          }
          last.text += dots;
          last.w += dotsWidth;
          line.width += dotsWidth;
          break;
        }
        last.text.pop_back();
        // The shorter text is measured anew, as the width of a string need not be the sum of its
        // characters.
        int w = measure(last.run, last.text);
        line.width -= last.w - w;
        last.w = w;
      }
    }
  }

  // Vertical metrics per line, then alignment.
  std::vector<int> asc(lines.size()), desc(lines.size());
  int total = 0, widest = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    int a = 0, d = 0;
    for (auto& p : lines[i].items) {
      a = std::max(a, styles[p.run].ascent);
      d = std::max(d, styles[p.run].descent);
    }
    // With no piece to take a height from, an empty line gets that of the base font.
    if (lines[i].items.empty()) {
      a = baseTm.tmAscent;
      d = baseTm.tmDescent;
    }
    asc[i] = a;
    desc[i] = d;
    total += a + d;
    widest = std::max(widest, lines[i].width);
  }
  // Trailing empty lines of a text that ends with a break take no room.
  int y = base.valign == 0 ? 0 : base.valign == 1 ? (height - total) / 2 : height - total;
  // Text too tall for the box starts at its top, so the beginning stays in view: height 40 and
  // total 60, centred, would give -10.
  if (y < 0 && base.valign != 0) y = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    int x0 = base.align == 0 ? 0 : base.align == 1 ? (width - lines[i].width) / 2 : width - lines[i].width;
    if (x0 < 0) x0 = 0;
    for (auto& p : lines[i].items) {
      const Resolved& s = styles[p.run];
      TextBox b;
      // All pieces of a line share one baseline. With a line ascent of 20, a piece with ascent 12
      // starts 8 lower.
      int top = y + asc[i] - s.ascent;
      b.rect = {x0 + p.x, top, x0 + p.x + p.w, top + s.ascent + s.descent};
      b.font = s.font;
      b.color = s.color;
      b.ownColor = s.ownColor;
      b.hasHover = s.hasHover;
      b.hover = s.hover;
      b.link = s.link;
      b.hand = s.hand;
      b.text = p.text;
      out.boxes.push_back(std::move(b));
    }
    y += asc[i] + desc[i];
  }
  // The size of the text itself, without the offsets from alignment.
  out.extent = {widest, total};
  SelectObject(dc, oldFont);
}

}  // namespace weaves
