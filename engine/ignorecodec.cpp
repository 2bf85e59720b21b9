/*
 * Turns name and text pairs into one delimited string and back, and tells which encoding the bytes
 * of a list file are in. Encoding escapes each field before the separators are added; decoding
 * splits first and unescapes last, so an escaped field must hold no raw "|". The encoding check
 * tries byte-order marks, then UTF-16, then UTF-8, and falls back to ANSI.
 */
#include "engine/ignorecodec.h"

namespace {

const std::u16string kRecordSeparator = u"|||";
const std::u16string kFieldSeparator = u"||";
const std::u16string kEscapeMark = u"%%";

// A "|" at a field's edge would merge with the separator beside it: name "a|" and text "t" would
// give "a|||t", which decodes as two records. A lone "|" inside, as in "a|b", stays plain.
bool NeedsEscape(const std::u16string& f) {
  if (f.empty()) return false;
  if (f.front() == u'|' || f.back() == u'|') return true;
  if (f.find(kFieldSeparator) != std::u16string::npos) return true;
  if (f.find_first_of(u"\r\n") != std::u16string::npos) return true;
  // Without this, the literal field "%%a%7C" would be written plain and read back as "a|".
  return f.compare(0, kEscapeMark.size(), kEscapeMark) == 0;
}

// Pieces between occurrences of `sep`, empty pieces dropped.
std::vector<std::u16string> SplitDroppingEmpty(const std::u16string& text, const std::u16string& sep) {
  std::vector<std::u16string> parts;
  size_t at = 0;
  for (;;) {
    size_t hit = text.find(sep, at);
    std::u16string part = text.substr(at, hit == std::u16string::npos ? std::u16string::npos : hit - at);
    if (!part.empty()) parts.push_back(part);
    if (hit == std::u16string::npos) break;
    at = hit + sep.size();
  }
  return parts;
}

}  // namespace

std::u16string EscapeIgnoreField(const std::u16string& field) {
  if (!NeedsEscape(field)) return field;
  std::u16string out = kEscapeMark;
  for (char16_t c : field) {
    switch (c) {
      case u'%':
        out += u"%25";
        break;
      case u'|':
        out += u"%7C";
        break;
      case u'\r':
        out += u"%0D";
        break;
      case u'\n':
        out += u"%0A";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::u16string UnescapeIgnoreField(const std::u16string& field) {
  if (field.compare(0, kEscapeMark.size(), kEscapeMark) != 0) return field;
  std::u16string out;
  for (size_t i = kEscapeMark.size(); i < field.size(); ++i) {
    char16_t c = field[i];
    if (c == u'|') return field;
    if (c != u'%') {
      out.push_back(c);
      continue;
    }
    // At the end of the field substr gives a shorter or empty code, which matches none below, so a
    // cut escape returns the field unchanged.
    std::u16string code = field.substr(i + 1, 2);
    if (code == u"25") {
      out.push_back(u'%');
    } else if (code == u"7C") {
      out.push_back(u'|');
    } else if (code == u"0D") {
      out.push_back(u'\r');
    } else if (code == u"0A") {
      out.push_back(u'\n');
    } else {
      return field;
    }
    i += 2;
  }
  // Only the form this codec writes counts as an escape: "%%zz" from another
  // program stays "%%zz".
  return EscapeIgnoreField(out) == field ? out : field;
}

std::u16string EncodeIgnoreValue(const std::vector<IgnoreRecord>& records) {
  std::u16string value = kRecordSeparator;
  for (const IgnoreRecord& r : records) {
    // The decoder drops empty pieces, so an empty name before the text "t" would otherwise read
    // back as the name "t".
    value += r.name.empty() ? u" " : EscapeIgnoreField(r.name);
    value += kFieldSeparator;
    value += r.text.empty() ? u" " : EscapeIgnoreField(r.text);
    value += kRecordSeparator;
  }
  return value;
}

std::vector<IgnoreRecord> DecodeIgnoreValue(const std::u16string& value) {
  std::vector<IgnoreRecord> records;
  for (const std::u16string& piece : SplitDroppingEmpty(value, kRecordSeparator)) {
    std::vector<std::u16string> fields = SplitDroppingEmpty(piece, kFieldSeparator);
    if (fields.empty()) continue;
    IgnoreRecord r;
    r.name = UnescapeIgnoreField(fields[0]);
    // A single field leaves the text empty; a third or later one is ignored.
    if (fields.size() > 1) r.text = UnescapeIgnoreField(fields[1]);
    records.push_back(std::move(r));
  }
  return records;
}

bool IsValidUtf8(const uint8_t* data, size_t size) {
  if (size == 0) return false;
  for (size_t i = 0; i < size;) {
    const uint8_t b = data[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t extra;
    // `least` is the smallest code point that needs this length, which exposes overlong forms: C0
    // 80 decodes to 0, below 0x80.
    uint32_t cp, least;
    if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1F, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (size - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((data[i + k] & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      cp = cp << 6 | (data[i + k] & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

namespace {

// Text without a byte-order mark that reads as UTF-16LE: an even length and
// a zero in the high byte of most of its first characters.
bool LooksLikeUtf16(const uint8_t* data, size_t size) {
  if (size < 2 || (size & 1)) return false;
  const size_t units = size / 2 < 64 ? size / 2 : 64;
  size_t zeroHigh = 0;
  for (size_t i = 0; i < units; ++i)
    if (data[2 * i + 1] == 0 && data[2 * i] != 0) ++zeroHigh;
  // Strictly more than half: 64 units need at least 33.
  return zeroHigh * 2 > units;
}

bool HasHighBytes(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (data[i] >= 0x80) return true;
  return false;
}

}  // namespace

IgnoreFileForm ClassifyIgnoreListFile(const uint8_t* data, size_t size, size_t& begin, size_t& length) {
  begin = 0;
  length = size;
  if (!data || size < 2 || (data[0] == 0xFF && data[1] == 0xFE)) {
    length = 0;
    return IgnoreFileForm::kMarked;
  }
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
    begin = 3;
    length = size - 3;
    return IgnoreFileForm::kUtf8Bom;
  }
  // Must come before the ANSI case, whose cut at the first zero byte would leave one letter of
  // such a text.
  if (LooksLikeUtf16(data, size)) return IgnoreFileForm::kUtf16NoBom;
  // Pure ASCII goes on to the ANSI case.
  if (HasHighBytes(data, size) && IsValidUtf8(data, size)) return IgnoreFileForm::kUtf8;
  length = 0;
  while (length < size && data[length]) ++length;
  return IgnoreFileForm::kAnsi;
}
