/*
 * Reads and edits INI text held in one string. Each operation splits the text into Line spans,
 * finds headers and keys by comparing trimmed spans, and builds its result by copying the
 * untouched stretches as they stand, so comments and blank lines elsewhere survive. The spans are
 * offsets into one particular text and mean nothing for another, which is why an edit returns a
 * new string. Detecting, decoding and encoding stand apart and turn file bytes into such text and
 * back.
 */
#include "engine/profiletext.h"

#include <vector>

namespace {

// begin <= end <= next holds, and each line starts at the previous line's next, so copying begin
// to next for all lines gives the text back unchanged.
struct Line {
  size_t begin;  // first character
  size_t end;    // end of the content, before the line break
  size_t next;   // first character of the next line
};

std::vector<Line> SplitLines(const std::u16string& text) {
  std::vector<Line> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = at;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
    // "\r\n" counts as one break, a single "\r" or "\n" as one too. "a\r\nb" gives the lines {0,
    // 1, 3} and {3, 4, 4}.
    size_t next = end;
    if (next < text.size() && text[next] == u'\r') ++next;
    if (next < text.size() && text[next] == u'\n' && (next == end || text[next - 1] == u'\r')) ++next;
    if (next == end) next = end + 1;  // lone line break character
    // Brings a last line without a break back to next == end, by which LineBreakOf and
    // SetProfileValue recognise it.
    if (next > text.size()) next = text.size();
    lines.push_back(Line{at, end, next});
    at = next;
  }
  return lines;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

void Trim(const std::u16string& text, size_t& begin, size_t& end) {
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
}

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool EqualsSpanNoCase(const std::u16string& text, size_t begin, size_t end, const std::u16string& word) {
  // Equal lengths are needed before the loop, which indexes both texts by the word's length.
  if (end - begin != word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (FoldAscii(text[begin + i]) != FoldAscii(word[i])) return false;
  }
  return true;
}

// The section name when the line is a header.
bool HeaderName(const std::u16string& text, const Line& line, size_t& begin, size_t& end) {
  size_t b = line.begin, e = line.end;
  Trim(text, b, e);
  if (b >= e || text[b] != u'[') return false;
  size_t close = text.find(u']', b + 1);
  // The search may run into later lines, so a bracket beyond this one is discarded. "[Main"
  // without a bracket is still the header Main.
  if (close == std::u16string::npos || close >= e) close = e;
  begin = b + 1;
  end = close;
  Trim(text, begin, end);
  return true;
}

// The key and value spans when the line is "key=value".
bool KeyLine(const std::u16string& text, const Line& line, size_t& keyBegin, size_t& keyEnd, size_t& valueBegin,
             size_t& valueEnd) {
  size_t eq = text.find(u'=', line.begin);
  // The first "=" divides the line: "a=b=c" has the value "b=c". A comment such as ";a=1" yields
  // the key ";a" and so does not match "a".
  if (eq == std::u16string::npos || eq >= line.end) return false;
  keyBegin = line.begin;
  keyEnd = eq;
  Trim(text, keyBegin, keyEnd);
  valueBegin = eq + 1;
  valueEnd = line.end;
  Trim(text, valueBegin, valueEnd);
  return true;
}

// Index of the first header line of `section`, lines.size() when none.
std::u16string Trimmed(const std::u16string& s) {
  size_t b = 0, e = s.size();
  Trim(s, b, e);
  return s.substr(b, e - b);
}

size_t FindSection(const std::u16string& text, const std::vector<Line>& lines, const std::u16string& name) {
  // Header names are compared trimmed, so the wanted name must be trimmed too.
  std::u16string section = Trimmed(name);
  for (size_t i = 0; i < lines.size(); ++i) {
    size_t b, e;
    if (HeaderName(text, lines[i], b, e) && EqualsSpanNoCase(text, b, e, section)) return i;
  }
  return lines.size();
}

bool IsHeader(const std::u16string& text, const Line& line) {
  size_t b, e;
  return HeaderName(text, line, b, e);
}

// Added lines use the break of the first line that has one, so an edit follows the style of the
// text.
std::u16string LineBreakOf(const std::u16string& text, const std::vector<Line>& lines) {
  for (const Line& l : lines) {
    if (l.next > l.end) return text.substr(l.end, l.next - l.end);
  }
  return u"\r\n";
}

}  // namespace

std::u16string U16(const char* ascii) {
  std::u16string out;
  // Going through unsigned char keeps bytes above 127 from being sign-extended.
  for (; ascii && *ascii; ++ascii) out.push_back(char16_t(static_cast<unsigned char>(*ascii)));
  return out;
}

bool EqualsAsciiNoCase(const std::u16string& a, const std::u16string& b) { return EqualsSpanNoCase(a, 0, a.size(), b); }

ProfileEncoding DetectProfileEncoding(const uint8_t* data, size_t size) {
  if (!data || size == 0) return ProfileEncoding::kNarrow;
  // The marks are tested before the zero-byte scan, because marked UTF-16 text usually holds zero
  // bytes as well.
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) return ProfileEncoding::kUtf16Bom;
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) return ProfileEncoding::kUtf8Bom;
  // Narrow text never holds a zero byte; the ASCII of any INI line in
  // UTF-16LE does.
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) return ProfileEncoding::kUtf16NoBom;
  }
  return ProfileEncoding::kNarrow;
}

std::u16string DecodeUtf16Le(const uint8_t* data, size_t size) {
  std::u16string out;
  if (!data) return out;
  size_t at = size >= 2 && data[0] == 0xFF && data[1] == 0xFE ? 2 : 0;
  out.reserve((size - at) / 2);
  // The low byte comes first: 0x41 0x00 gives u'A'.
  for (; at + 1 < size; at += 2) out.push_back(char16_t(data[at] | (data[at + 1] << 8)));
  return out;
}

std::string EncodeUtf16LeWithMark(const std::u16string& text) {
  std::string out;
  out.reserve(2 + text.size() * 2);
  out.push_back(char(0xFF));
  out.push_back(char(0xFE));
  for (char16_t c : text) {
    out.push_back(char(c & 0xFF));
    out.push_back(char(c >> 8));
  }
  return out;
}

bool FindProfileValue(const std::u16string& text, const std::u16string& section, const std::u16string& key,
                      std::u16string& value) {
  std::vector<Line> lines = SplitLines(text);
  size_t header = FindSection(text, lines, section);
  // Without the section, header is lines.size() and the loop does not run.
  for (size_t i = header + 1; i < lines.size(); ++i) {
    if (IsHeader(text, lines[i])) break;
    size_t kb, ke, vb, ve;
    if (!KeyLine(text, lines[i], kb, ke, vb, ve) || !EqualsSpanNoCase(text, kb, ke, key)) continue;
    // The length test spares a value that is one lone quote, whose first and last character are
    // the same.
    if (ve - vb >= 2 && (text[vb] == u'"' || text[vb] == u'\'') && text[ve - 1] == text[vb]) {
      ++vb;
      --ve;
    }
    value = text.substr(vb, ve - vb);
    return true;
  }
  return false;
}

std::u16string SetProfileValue(const std::u16string& text, const std::u16string& section, const std::u16string& key,
                               const std::u16string& value) {
  std::vector<Line> lines = SplitLines(text);
  std::u16string br = LineBreakOf(text, lines);
  std::u16string keyLine = key + u"=" + value;
  size_t header = FindSection(text, lines, section);
  if (header == lines.size()) {
    std::u16string out = text;
    // Without this break the new header would be glued to the last line.
    if (!out.empty() && out.back() != u'\n' && out.back() != u'\r') out += br;
    out += u"[" + section + u"]" + br + keyLine + br;
    return out;
  }
  // Blank lines at the section's end do not move this on. In "[A]", "x=1", "", "[B]" a new key
  // goes right after "x=1", and the blank line still separates the sections.
  size_t last = header;  // last non-empty line of the section
  for (size_t i = header + 1; i < lines.size(); ++i) {
    if (IsHeader(text, lines[i])) break;
    size_t kb, ke, vb, ve;
    if (KeyLine(text, lines[i], kb, ke, vb, ve) && EqualsSpanNoCase(text, kb, ke, key)) {
      // Copying resumes at end, not next, so the line keeps its own break. Its indentation and the
      // old spelling of the key are replaced.
      return text.substr(0, lines[i].begin) + keyLine + text.substr(lines[i].end);
    }
    size_t b = lines[i].begin, e = lines[i].end;
    Trim(text, b, e);
    if (b < e) last = i;
  }
  const Line& after = lines[last];
  if (after.next == after.end) {  // the last line of the text has no break
    // This is the text's last line, so it needs a break before the new key can follow.
    return text.substr(0, after.end) + br + keyLine + br + text.substr(after.end);
  }
  return text.substr(0, after.next) + keyLine + br + text.substr(after.next);
}

std::u16string DeleteProfileSection(const std::u16string& text, const std::u16string& section, bool* found) {
  std::vector<Line> lines = SplitLines(text);
  std::u16string out;
  bool inside = false, any = false;
  for (const Line& line : lines) {
    size_t b, e;
    if (HeaderName(text, line, b, e)) {
      // Changes only at a header, so lines before the first header are kept and a deleted section
      // ends at the next header of another name.
      inside = EqualsSpanNoCase(text, b, e, Trimmed(section));
      any = any || inside;
    }
    if (!inside) out.append(text, line.begin, line.next - line.begin);
  }
  if (found) *found = any;
  return out;
}
