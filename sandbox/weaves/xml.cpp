/*
 * Turns a byte buffer into a tree of XmlNode by recursive descent. ParseXml decodes the bytes
 * through DecodeText, drops trailing NULs and gives the text to a Parser. Document handles the top
 * level and Element calls itself for each child, both moving one shared position forward. Inner
 * methods record the first error and return false up the chain, and Document adds the position to
 * the message. After a failed parse the root may be partly filled, so callers must look at the
 * result first.
 */
#include "sandbox/weaves/xml.h"

#include <cwctype>

namespace weaves {

namespace {

// Folds only A to Z, so the locale has no influence. Both strings must end together: "id" does not
// match "idx".
bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    wchar_t x = a[i], y = b[i];
    if (x >= L'A' && x <= L'Z') x = wchar_t(x - L'A' + L'a');
    if (y >= L'A' && y <= L'Z') y = wchar_t(y - L'A' + L'a');
    if (x != y) return false;
  }
  return i == a.size() && b[i] == 0;
}

// Code points from 0x10000 up become a surrogate pair: U+1F600 leaves 0xF600, which gives D83D and
// DE00.
void AppendUtf16(std::wstring& out, unsigned long cp) {
  if (cp < 0x10000) {
    out.push_back(wchar_t(cp));
  } else {
    cp -= 0x10000;
    out.push_back(wchar_t(0xD800 + (cp >> 10)));
    out.push_back(wchar_t(0xDC00 + (cp & 0x3FF)));
  }
}

// Invalid sequences become U+FFFD rather than failing: a stray byte in a
// text should not take the page down.
std::wstring DecodeUtf8(const unsigned char* p, size_t n) {
  std::wstring out;
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) {
      out.push_back(wchar_t(c));
      ++i;
      continue;
    }
    int len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    unsigned long cp = len == 4 ? c & 0x07 : len == 3 ? c & 0x0F : c & 0x1F;
    // The length is checked against the buffer before any continuation byte is read.
    bool ok = len != 0 && i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // Refuses overlong forms, encoded surrogates and values above U+10FFFF.
    if (ok &&
        ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
      ok = false;
    if (!ok) {
      out.push_back(wchar_t(0xFFFD));
      // Only one byte is skipped, so decoding picks up again at the very next one: E2 41 gives
      // U+FFFD and then "A".
      ++i;
      continue;
    }
    AppendUtf16(out, cp);
    i += len;
  }
  return out;
}

// Good for one document: the position and the error are not reset. It keeps a reference to the
// text, which must outlive it.
class Parser {
 public:
  explicit Parser(const std::wstring& s) : s_(s) {}

  bool Document(XmlNode& root, std::wstring* error) {
    bool haveRoot = false;
    while (true) {
      SkipSpace();
      if (pos_ >= s_.size()) break;
      if (Starts(L"<?")) {
        if (!SkipPast(L"?>")) return Fail(error, L"unterminated declaration");
      } else if (Starts(L"<!--")) {
        if (!SkipPast(L"-->")) return Fail(error, L"unterminated comment");
      } else if (Starts(L"<!DOCTYPE") || Starts(L"<!doctype")) {
        if (!SkipDoctype()) return Fail(error, L"unterminated DOCTYPE");
      } else if (Starts(L"<")) {
        if (haveRoot) return Fail(error, L"second root element");
        // Element reports through error_; Fail turns that into the caller's message, with the
        // offset where parsing stopped in UTF-16 units.
        if (!Element(root, 1)) return Fail(error, error_.c_str());
        haveRoot = true;
      } else {
        return Fail(error, L"text outside the root element");
      }
    }
    if (!haveRoot) return Fail(error, L"no root element");
    return true;
  }

 private:
  bool Fail(std::wstring* error, const wchar_t* what) {
    if (error) *error = std::wstring(what) + L" at " + std::to_wstring(pos_);
    return false;
  }
  bool Bad(const wchar_t* what) {
    // The first message is kept, as it is the one nearest the cause.
    if (error_.empty()) error_ = what;
    return false;
  }
  // compare shortens its range at the end of the text, so a short remainder simply does not match.
  // It needs pos_ to be no greater than the text size.
  bool Starts(const wchar_t* t) const { return s_.compare(pos_, wcslen(t), t) == 0; }
  bool SkipPast(const wchar_t* t) {
    size_t at = s_.find(t, pos_);
    if (at == std::wstring::npos) return false;
    pos_ = at + wcslen(t);
    return true;
  }
  // Brackets are counted so that a '>' in the internal subset does not end the skip: in "<!DOCTYPE
  // a [<!ELEMENT a ANY>]>" only the last one does.
  bool SkipDoctype() {
    int depth = 0;
    for (; pos_ < s_.size(); ++pos_) {
      if (s_[pos_] == L'[')
        ++depth;
      else if (s_[pos_] == L']')
        --depth;
      else if (s_[pos_] == L'>' && depth <= 0) {
        ++pos_;
        return true;
      }
    }
    return false;
  }
  void SkipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == L' ' || s_[pos_] == L'\t' || s_[pos_] == L'\r' || s_[pos_] == L'\n'))
      ++pos_;
  }
  static bool NameChar(wchar_t c) {
    return c == L'_' || c == L':' || c == L'-' || c == L'.' || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
           (c >= L'0' && c <= L'9') || c >= 0x80;
  }
  // Leaves pos_ on the first character after the name; an empty name is an error.
  bool Name(std::wstring& out) {
    size_t start = pos_;
    while (pos_ < s_.size() && NameChar(s_[pos_])) ++pos_;
    if (pos_ == start) return Bad(L"name expected");
    out.assign(s_, start, pos_ - start);
    return true;
  }

  // Character data up to `stop`, entities decoded.
  bool Chars(wchar_t stop, std::wstring& out) {
    // The stop character is not consumed, and reaching the end of the text also returns true, so
    // callers check for that. Output is appended, never cleared.
    while (pos_ < s_.size() && s_[pos_] != stop) {
      wchar_t c = s_[pos_];
      // Only attribute values can get here; in content '<' is the stop character and ends the
      // loop.
      if (c == L'<' && stop != L'<') return Bad(L"'<' in attribute value");
      if (c != L'&') {
        out.push_back(c);
        ++pos_;
        continue;
      }
      size_t semi = s_.find(L';', pos_);
      // The semicolon must be at most 12 characters on, so a stray '&' does not pair with a
      // distant one.
      if (semi == std::wstring::npos || semi - pos_ > 12) return Bad(L"bad entity");
      std::wstring ent = s_.substr(pos_ + 1, semi - pos_ - 1);
      pos_ = semi + 1;
      if (ent == L"lt")
        out.push_back(L'<');
      else if (ent == L"gt")
        out.push_back(L'>');
      else if (ent == L"amp")
        out.push_back(L'&');
      else if (ent == L"quot")
        out.push_back(L'"');
      else if (ent == L"apos")
        out.push_back(L'\'');
      else if (ent.size() > 1 && ent[0] == L'#') {
        unsigned long cp = 0;
        bool hex = ent[1] == L'x' || ent[1] == L'X';
        size_t i = hex ? 2 : 1;
        // Catches "&#x;", which has no digits.
        if (i >= ent.size()) return Bad(L"bad character reference");
        for (; i < ent.size(); ++i) {
          wchar_t d = ent[i];
          int v = d >= L'0' && d <= L'9'          ? d - L'0'
                  : hex && d >= L'a' && d <= L'f' ? d - L'a' + 10
                  : hex && d >= L'A' && d <= L'F' ? d - L'A' + 10
                                                  : -1;
          if (v < 0) return Bad(L"bad character reference");
          // "&#x41;" goes 4, then 4 * 16 + 1 = 65, "A". Testing the limit after each digit keeps
          // long references from overflowing.
          cp = cp * (hex ? 16 : 10) + v;
          if (cp > 0x10FFFF) return Bad(L"bad character reference");
        }
        // NUL and lone surrogates are refused, so a reference cannot bring in what the NUL check
        // in ParseXml keeps out.
        if (cp == 0 || (cp >= 0xD800 && cp < 0xE000)) return Bad(L"bad character reference");
        AppendUtf16(out, cp);
      } else {
        return Bad(L"unknown entity");
      }
    }
    return true;
  }

  // Expects pos_ on '<' and on success leaves it just past the element. The root has depth 1, so
  // 128 levels pass and the 129th fails, which bounds the recursion.
  bool Element(XmlNode& node, int depth) {
    if (depth > kXmlMaxDepth) return Bad(L"nested too deeply");
    ++pos_;  // '<'
    if (!Name(node.name)) return false;
    while (true) {
      // Remembered to see whether any space was skipped: a="1"b="2" fails at b.
      size_t before = pos_;
      SkipSpace();
      if (pos_ >= s_.size()) return Bad(L"unterminated tag");
      if (Starts(L"/>")) {
        pos_ += 2;
        return true;
      }
      if (s_[pos_] == L'>') {
        ++pos_;
        break;
      }
      if (pos_ == before) return Bad(L"space expected before attribute");
      std::wstring name, value;
      if (!Name(name)) return false;
      SkipSpace();
      if (pos_ >= s_.size() || s_[pos_] != L'=') return Bad(L"'=' expected");
      ++pos_;
      SkipSpace();
      if (pos_ >= s_.size() || (s_[pos_] != L'"' && s_[pos_] != L'\'')) return Bad(L"quoted value expected");
      // The opening quote becomes the stop character, so the other kind may appear inside the
      // value.
      wchar_t quote = s_[pos_++];
      if (!Chars(quote, value)) return false;
      if (pos_ >= s_.size()) return Bad(L"unterminated attribute value");
      ++pos_;
      // This comparison is case-sensitive while Find is not: "Id" and "id" are both kept, and Find
      // returns the first.
      for (auto& a : node.attributes)
        if (a.first == name) return Bad(L"duplicate attribute");
      node.attributes.emplace_back(std::move(name), std::move(value));
    }
    // Content.
    while (true) {
      if (pos_ >= s_.size()) return Bad(L"unterminated element");
      if (Starts(L"</")) {
        pos_ += 2;
        std::wstring closing;
        if (!Name(closing)) return false;
        if (closing != node.name) return Bad(L"mismatched end tag");
        SkipSpace();
        if (pos_ >= s_.size() || s_[pos_] != L'>') return Bad(L"'>' expected");
        ++pos_;
        return true;
      }
      // The longer openers must be tested before a bare '<', or a comment would be taken for a
      // child element and fail on its name.
      if (Starts(L"<!--")) {
        if (!SkipPast(L"-->")) return Bad(L"unterminated comment");
      } else if (Starts(L"<![CDATA[")) {
        size_t start = pos_ + 9;
        size_t end = s_.find(L"]]>", start);
        if (end == std::wstring::npos) return Bad(L"unterminated CDATA");
        // CDATA is copied as it stands, with no entity decoding; 9 and 3 are the lengths of its
        // markers.
        node.text.append(s_, start, end - start);
        pos_ = end + 3;
      } else if (Starts(L"<?")) {
        if (!SkipPast(L"?>")) return Bad(L"unterminated processing instruction");
      } else if (s_[pos_] == L'<') {
        auto child = std::make_unique<XmlNode>();
        if (!Element(*child, depth + 1)) return false;
        // A child joins the tree only once it is complete; a failed one is freed on return.
        node.children.push_back(std::move(child));
      } else {
        // Pieces around children run together: "a<b/>c" gives the text "ac".
        if (!Chars(L'<', node.text)) return false;
      }
    }
  }

  const std::wstring& s_;
  size_t pos_ = 0;
  std::wstring error_;
};

}  // namespace

// The pointer refers into the node and holds only while its attributes are unchanged; null means
// absent.
const std::wstring* XmlNode::Find(const wchar_t* attribute) const {
  for (auto& a : attributes)
    if (EqualsNoCase(a.first, attribute)) return &a.second;
  return nullptr;
}

// The fallback is for a missing attribute only; one present but empty returns an empty string.
std::wstring XmlNode::Get(const wchar_t* attribute, const wchar_t* fallback) const {
  const std::wstring* v = Find(attribute);
  return v ? *v : std::wstring(fallback);
}

std::wstring DecodeText(const unsigned char* data, size_t size) {
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    std::wstring out;
    // Units are copied unchanged, surrogates included, and an odd last byte is dropped: FF FE 41
    // 00 42 gives "A".
    for (size_t i = 2; i + 1 < size; i += 2) out.push_back(wchar_t(data[i] | (data[i + 1] << 8)));
    return out;
  }
  if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
    std::wstring out;
    for (size_t i = 2; i + 1 < size; i += 2) out.push_back(wchar_t((data[i] << 8) | data[i + 1]));
    return out;
  }
  // The mark is cut off, since U+FEFF would otherwise count as text outside the root.
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) return DecodeUtf8(data + 3, size - 3);
  return DecodeUtf8(data, size);
}

bool ParseXml(const unsigned char* data, size_t size, XmlNode& root, std::wstring* error) {
  if (!data || !size) {
    if (error) *error = L"empty document";
    return false;
  }
  std::wstring text = DecodeText(data, size);
  // Trailing NULs (text read as C strings) are not content.
  while (!text.empty() && text.back() == 0) text.pop_back();
  if (text.find(wchar_t(0)) != std::wstring::npos) {
    if (error) *error = L"NUL character";
    return false;
  }
  // Old content is dropped only here, so the earlier failures leave the caller's node untouched.
  root = XmlNode();
  Parser p(text);
  return p.Document(root, error);
}

}  // namespace weaves
