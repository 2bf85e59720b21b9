/*
 * Turns document bytes into an array of nodes and answers queries over it. Parse first has the
 * bytes decoded to UTF-16 with uniform line ends, then a one-pass Parser appends nodes as their
 * markup is met, so a parent comes before its whole subtree. Select and TextContent depend on that
 * order: they treat a subtree as the index range up to the node's `end` and need no recursion. A
 * failed parse leaves no nodes and a root of -1.
 */
#include "sandbox/common/xmltree.h"

#include <set>

namespace xml {

// The new tree carries one reference, which belongs to the caller; Release is the way to end it,
// as the destructor is private.
Tree* Tree::CreateEmpty() { return new Tree; }

namespace {

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r'; }
// From 0x80 upward each character is accepted without a table lookup, so names in other scripts
// pass, surrogate pairs included.
bool IsNameStart(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'_' || c == L':' || c >= 0x80;
}
bool IsNameChar(wchar_t c) { return IsNameStart(c) || (c >= L'0' && c <= L'9') || c == L'-' || c == L'.'; }
// Raw characters; surrogate halves pass and are taken as written.
bool IsXmlChar(wchar_t c) { return (c >= 0x20 && c != 0xFFFE && c != 0xFFFF) || c == L'\t' || c == L'\n'; }
// Applied to numeric references, and stricter than the test on raw text: `&#xD800;` and `&#0;`
// fail here. `&#13;` passes and keeps its CR, because line ends were made uniform before parsing.
bool IsXmlCodePoint(unsigned long c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Reads the text from front to back. Both text and tree are held by reference and must outlive the
// parser. A method that returns false ends the whole parse, and neither the position nor the nodes
// already added are rolled back; Parse clears the tree instead.
class Parser {
 public:
  Parser(const std::wstring& text, Tree& tree) : m_s(text), m_tree(tree) {}

  // Works in three stages: prolog, root element with its content, then the tail, where only white
  // space, comments and processing instructions may stand. A second root element therefore fails.
  bool Run() {
    bool doctype = false;
    for (;;) {
      SkipSpace();
      if (AtEnd()) return false;
      if (StartsWith(L"<?")) {
        if (!SkipUntil(2, L"?>")) return false;
      } else if (StartsWith(L"<!--")) {
        if (!SkipUntil(4, L"-->")) return false;
      } else if (StartsWith(L"<!DOCTYPE")) {
        if (doctype || !SkipDoctype()) return false;
        doctype = true;
      } else {
        break;
      }
    }
    // Indices of the elements whose end tag is still awaited, innermost last. A self-closing root
    // such as `<a/>` leaves it empty, so the content loop is skipped.
    std::vector<int> open;
    if (m_s[m_p] != L'<' || !ReadStartTag(open)) return false;
    while (!open.empty()) {
      if (AtEnd()) return false;
      bool ok;
      if (m_s[m_p] != L'<') {
        ok = ReadText(open.back());
      } else if (StartsWith(L"</")) {
        ok = ReadEndTag(open);
      } else if (StartsWith(L"<!--")) {
        ok = SkipUntil(4, L"-->");
      } else if (StartsWith(L"<![CDATA[")) {
        ok = ReadCData(open.back());
      } else if (StartsWith(L"<?")) {
        ok = SkipUntil(2, L"?>");
      } else {
        // Must stay the last choice, since it takes whatever the tests above did not. An unknown
        // `<!` construct ends up here and fails in ReadName, because `!` cannot start a name.
        ok = ReadStartTag(open);
      }
      if (!ok) return false;
    }
    for (;;) {
      SkipSpace();
      if (AtEnd()) return true;
      if (StartsWith(L"<?")) {
        if (!SkipUntil(2, L"?>")) return false;
      } else if (StartsWith(L"<!--")) {
        if (!SkipUntil(4, L"-->")) return false;
      } else {
        return false;
      }
    }
  }

 private:
  bool AtEnd() const { return m_p >= m_s.size(); }
  bool StartsWith(const wchar_t* literal) const { return m_s.compare(m_p, wcslen(literal), literal) == 0; }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(m_s[m_p])) ++m_p;
  }
  // `skip` is the length of the opening mark, stepped over so that the terminator cannot share
  // characters with it: in `<!-->` the search starts at the final `>` and does not count this as a
  // closed comment.
  bool SkipUntil(size_t skip, const wchar_t* terminator) {
    size_t found = m_s.find(terminator, m_p + skip);
    if (found == std::wstring::npos) return false;
    m_p = found + wcslen(terminator);
    return true;
  }
  // Passes over the declaration without storing anything, so entities declared in it stay unknown
  // to ReadReference. A `>` ends it only outside quotes and brackets: in `<!DOCTYPE a [<!ELEMENT a
  // ANY>]>` the first `>` is met at depth 1 and skipped.
  bool SkipDoctype() {
    m_p += 9;
    wchar_t quote = 0;
    int depth = 0;
    for (; !AtEnd(); ++m_p) {
      wchar_t c = m_s[m_p];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == L'"' || c == L'\'') {
        quote = c;
      } else if (c == L'[') {
        ++depth;
      } else if (c == L']') {
        --depth;
      } else if (c == L'>' && depth <= 0) {
        ++m_p;
        return true;
      }
    }
    return false;
  }
  bool ReadName(std::wstring& name) {
    size_t start = m_p;
    if (AtEnd() || !IsNameStart(m_s[m_p])) return false;
    while (!AtEnd() && IsNameChar(m_s[m_p])) ++m_p;
    name.assign(m_s, start, m_p - start);
    return true;
  }
  // At '&': appends the character the reference stands for.
  bool ReadReference(std::wstring& out) {
    size_t semicolon = m_s.find(L';', m_p + 1);
    // Limits the text between `&` and `;` to 11 characters, enough for `#x0010FFFF` with its
    // leading zeros. A stray `&` with a distant semicolon fails here.
    if (semicolon == std::wstring::npos || semicolon - m_p > 12) return false;
    std::wstring name(m_s, m_p + 1, semicolon - m_p - 1);
    m_p = semicolon + 1;
    if (name == L"lt") return out += L'<', true;
    if (name == L"gt") return out += L'>', true;
    if (name == L"amp") return out += L'&', true;
    if (name == L"quot") return out += L'"', true;
    if (name == L"apos") return out += L'\'', true;
    // Beyond the five names above only numeric references are known, so `&nbsp;` fails the
    // document.
    if (name.size() < 2 || name[0] != L'#') return false;
    bool hex = name[1] == L'x';
    size_t i = hex ? 2 : 1;
    if (i >= name.size()) return false;
    unsigned long code = 0;
    for (; i < name.size(); ++i) {
      wchar_t c = name[i];
      unsigned digit;
      if (c >= L'0' && c <= L'9')
        digit = c - L'0';
      else if (hex && c >= L'a' && c <= L'f')
        digit = c - L'a' + 10;
      else if (hex && c >= L'A' && c <= L'F')
        digit = c - L'A' + 10;
      else
        return false;
      code = code * (hex ? 16 : 10) + digit;
      // Tested after each digit, so the next multiplication starts from at most 0x10FFFF and
      // cannot overflow 32 bits.
      if (code > 0x10FFFF) return false;
    }
    if (!IsXmlCodePoint(code)) return false;
    // Splits the code into a surrogate pair. For 0x1F600 the remainder is 0xF600; its upper bits
    // give 0xD83D and its low ten bits 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (code >> 10));
      out += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<wchar_t>(code);
    }
    return true;
  }
  // Returns an index and not a reference, because a later append may move the whole array. `end`
  // starts as that of a leaf; for elements the tag readers widen it once the content is known.
  int AddNode(Kind kind, int parent) {
    m_tree.nodes.emplace_back();
    Node& node = m_tree.nodes.back();
    node.kind = kind;
    node.parent = parent;
    int index = static_cast<int>(m_tree.nodes.size() - 1);
    node.end = index + 1;
    // Only the root arrives with a negative parent, since Run reads later start tags while an
    // element is open. Attributes stay out of `children`; ReadStartTag lists them separately.
    if (parent < 0) {
      m_tree.root = index;
    } else if (kind != Kind::Attribute) {
      m_tree.nodes[parent].children.push_back(index);
    }
    return index;
  }
  // Attributes are added right behind their element, before its content. For `<a x="1"><b/>t</a>`
  // the indices are a 0, x 1, b 2, text 3, and the ends are 4 for a and 3 for b.
  bool ReadStartTag(std::vector<int>& open) {
    ++m_p;
    std::wstring name;
    if (!ReadName(name)) return false;
    int element = AddNode(Kind::Element, open.empty() ? -1 : open.back());
    m_tree.nodes[element].name = std::move(name);
    std::set<std::wstring> seen;
    for (;;) {
      size_t before = m_p;
      SkipSpace();
      if (AtEnd()) return false;
      if (StartsWith(L"/>")) {
        m_p += 2;
        m_tree.nodes[element].end = static_cast<int>(m_tree.nodes.size());
        return true;
      }
      if (m_s[m_p] == L'>') {
        ++m_p;
        // The element stays open with a provisional `end` until ReadEndTag sets the final one.
        open.push_back(element);
        return true;
      }
      if (m_p == before) return false;  // attributes are separated by white space
      std::wstring attribute;
      if (!ReadName(attribute)) return false;
      SkipSpace();
      if (AtEnd() || m_s[m_p] != L'=') return false;
      ++m_p;
      SkipSpace();
      if (AtEnd() || (m_s[m_p] != L'"' && m_s[m_p] != L'\'')) return false;
      wchar_t quote = m_s[m_p++];
      std::wstring value;
      for (;;) {
        if (AtEnd()) return false;
        wchar_t c = m_s[m_p];
        if (c == quote) {
          ++m_p;
          break;
        }
        if (c == L'<' || !IsXmlChar(c)) return false;
        if (c == L'&') {
          if (!ReadReference(value)) return false;
          continue;
        }
        // A tab or line feed written directly becomes a space, while one written as `&#10;` was
        // appended by ReadReference and survives.
        value += (c == L'\t' || c == L'\n') ? L' ' : c;
        ++m_p;
      }
      // A repeated attribute name makes the document malformed; neither value wins.
      if (!seen.insert(attribute).second) return false;
      int index = AddNode(Kind::Attribute, element);
      m_tree.nodes[index].name = std::move(attribute);
      m_tree.nodes[index].value = std::move(value);
      m_tree.nodes[element].attributes.push_back(index);
    }
  }
  bool ReadEndTag(std::vector<int>& open) {
    m_p += 2;
    std::wstring name;
    if (!ReadName(name)) return false;
    SkipSpace();
    if (AtEnd() || m_s[m_p] != L'>') return false;
    ++m_p;
    // Run calls this only while an element is open, so there is a last entry. Comparing with the
    // innermost one rejects crossed tags such as `<a><b></a></b>`.
    int element = open.back();
    if (m_tree.nodes[element].name != name) return false;
    m_tree.nodes[element].end = static_cast<int>(m_tree.nodes.size());
    open.pop_back();
    return true;
  }
  // A run of plain white space between tags makes no node. A reference counts as content even if
  // it yields a space, so `&#32;` does make one.
  bool ReadText(int parent) {
    std::wstring text;
    bool blank = true;
    while (!AtEnd() && m_s[m_p] != L'<') {
      wchar_t c = m_s[m_p];
      if (c == L'&') {
        if (!ReadReference(text)) return false;
        blank = false;
        continue;
      }
      if (!IsXmlChar(c)) return false;
      if (!IsSpace(c)) blank = false;
      text += c;
      ++m_p;
    }
    if (!blank) m_tree.nodes[AddNode(Kind::Text, parent)].value = std::move(text);
    return true;
  }
  // The content is copied as written, `&` and `<` included. Unlike ReadText it adds a node even
  // for an empty or blank section.
  bool ReadCData(int parent) {
    size_t start = m_p + 9;
    size_t close = m_s.find(L"]]>", start);
    if (close == std::wstring::npos) return false;
    for (size_t i = start; i < close; ++i) {
      if (!IsXmlChar(m_s[i])) return false;
    }
    m_tree.nodes[AddNode(Kind::CData, parent)].value.assign(m_s, start, close - start);
    m_p = close + 3;
    return true;
  }

  const std::wstring& m_s;
  size_t m_p = 0;
  Tree& m_tree;
};

struct NamedPage {
  const char* name;
  UINT codePage;
};
// Names are in lower case because DeclaredCodePage lowers the declared name before comparing. A
// name absent from this table makes the decoding fail.
const NamedPage kEncodings[] = {
    {"utf-8", CP_UTF8},     {"utf8", CP_UTF8},   {"gb2312", 936},  {"gbk", 936},          {"cp936", 936},
    {"x-gbk", 936},         {"gb18030", 54936},  {"big5", 950},    {"iso-8859-1", 28591}, {"latin1", 28591},
    {"windows-1252", 1252}, {"us-ascii", 20127}, {"ascii", 20127},
};

// The encoding named by an XML declaration at the start of 8-bit text;
// UTF-8 without one, 0 for a name not known here.
UINT DeclaredCodePage(const BYTE* data, size_t size) {
  // A declaration that does not close within the first 512 bytes is ignored and the text is read
  // as UTF-8.
  const size_t scan = size < 512 ? size : 512;
  std::string head(reinterpret_cast<const char*>(data), scan);
  if (head.compare(0, 5, "<?xml") != 0) return CP_UTF8;
  size_t close = head.find("?>");
  if (close == std::string::npos) return CP_UTF8;
  head.resize(close);
  size_t at = head.find("encoding");
  if (at == std::string::npos) return CP_UTF8;
  at = head.find_first_of("\"'", at);
  if (at == std::string::npos) return 0;
  size_t end = head.find(head[at], at + 1);
  if (end == std::string::npos) return 0;
  std::string name = head.substr(at + 1, end - at - 1);
  for (char& c : name) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (const NamedPage& page : kEncodings) {
    if (name == page.name) return page.codePage;
  }
  return 0;
}

}  // namespace

// The encoding is settled in a fixed order: UTF-16 byte order mark, a zero byte beside the first
// `<`, UTF-8 mark, and last the XML declaration. The upper size limit keeps the later casts to int
// valid.
bool DecodeDocument(const BYTE* data, size_t size, std::wstring& text) {
  text.clear();
  if (!data || size == 0 || size > 0x7FFFFFFF) return false;
  bool littleEndian = (size >= 2 && data[0] == 0xFF && data[1] == 0xFE);
  bool bigEndian = (size >= 2 && data[0] == 0xFE && data[1] == 0xFF);
  size_t skip = (littleEndian || bigEndian) ? 2 : 0;
  if (!skip && size >= 2 && data[0] == '<' && data[1] == 0) littleEndian = true;
  if (!skip && size >= 2 && data[0] == 0 && data[1] == '<') bigEndian = true;
  if (littleEndian || bigEndian) {
    size_t count = (size - skip) / 2;
    if ((size - skip) % 2) return false;
    text.resize(count);
    for (size_t i = 0; i < count; ++i) {
      BYTE a = data[skip + 2 * i];
      BYTE b = data[skip + 2 * i + 1];
      text[i] = static_cast<wchar_t>(littleEndian ? (b << 8 | a) : (a << 8 | b));
    }
  } else {
    UINT codePage = CP_UTF8;
    // The mark outranks the declaration: text that starts with it is read as UTF-8 even if it
    // names gbk.
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
      data += 3;
      size -= 3;
      if (size == 0) return false;
    } else {
      codePage = DeclaredCodePage(data, size);
      if (!codePage) return false;
    }
    const char* bytes = reinterpret_cast<const char*>(data);
    // The first call only measures. The flag makes invalid bytes an error, where they would
    // otherwise be replaced without notice.
    int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(size), nullptr, 0);
    if (n <= 0) return false;
    text.resize(n);
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(size), &text[0], n) != n)
      return false;
  }
  // A buffer handed over with its terminator still on it.
  while (!text.empty() && text.back() == 0) text.pop_back();
  // Line ends as XML reads them: CR LF and lone CR become LF.
  std::wstring normal;
  normal.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r') {
      normal += L'\n';
      // Drops the LF of a CR LF pair: `a CR LF b CR c` becomes `a LF b LF c`. IsXmlChar rejects
      // CR, so the parser relies on this step.
      if (i + 1 < text.size() && text[i + 1] == L'\n') ++i;
    } else {
      normal += text[i];
    }
  }
  text.swap(normal);
  return true;
}

bool Parse(const BYTE* data, size_t size, Tree& tree) {
  tree.nodes.clear();
  tree.root = -1;
  std::wstring text;
  bool ok = DecodeDocument(data, size, text) && Parser(text, tree).Run();
  if (!ok) {
    tree.nodes.clear();
    tree.root = -1;
  }
  return ok;
}

// Compiles the whole expression before touching the tree. A syntax error gives false, while a
// valid path that matches nothing gives true with an empty result.
bool Select(const Tree& tree, const wchar_t* expression, std::vector<int>& result) {
  result.clear();
  if (!expression) return false;
  struct Step {
    bool descendant;
    std::wstring name;  // "*" for any element
  };
  std::vector<Step> steps;
  const wchar_t* p = expression;
  while (IsSpace(*p)) ++p;
  const wchar_t* end = p + wcslen(p);
  while (end > p && IsSpace(end[-1])) --end;
  if (p == end) return false;
  // A path starts at the document with or without a leading slash, so `a/b` equals `/a/b` and a
  // bare `b` can select only the root.
  bool descendant = false;
  if (end - p >= 2 && p[0] == L'/' && p[1] == L'/') {
    descendant = true;
    p += 2;
  } else if (*p == L'/') {
    p += 1;
  }
  for (;;) {
    Step step{descendant, std::wstring()};
    if (p < end && *p == L'*') {
      step.name = L"*";
      ++p;
    } else {
      const wchar_t* start = p;
      // Also catches a trailing slash: `a/` comes round again with nothing left to read.
      if (p == end || !IsNameStart(*p)) return false;
      while (p < end && IsNameChar(*p)) ++p;
      step.name.assign(start, p);
      if (step.name.find(L"::") != std::wstring::npos) return false;  // an axis
    }
    steps.push_back(std::move(step));
    if (p == end) break;
    if (end - p >= 2 && p[0] == L'/' && p[1] == L'/') {
      descendant = true;
      p += 2;
    } else if (*p == L'/') {
      descendant = false;
      p += 1;
    } else {
      return false;
    }
  }

  const int count = static_cast<int>(tree.nodes.size());
  std::vector<int> context(1, -1);  // the document
  std::vector<char> marked;
  for (const Step& step : steps) {
    // Marking by index removes duplicates and brings the matches back in document order, which the
    // next step needs.
    marked.assign(count, 0);
    auto matches = [&](int i) {
      const Node& node = tree.nodes[i];
      return node.kind == Kind::Element && (step.name == L"*" || node.name == step.name);
    };
    if (step.descendant) {
      // Context nodes come in document order, so a subtree already walked
      // is not walked again.
      int covered = 0;
      for (int c : context) {
        // The document's range starts at 0 to include the root; an element's starts behind itself.
        // With subtrees 0 to 10 and 3 to 6, the first walk covers up to 10, so the second start of
        // 4 is raised to 10 and nothing is repeated.
        int from = c < 0 ? 0 : c + 1;
        int to = c < 0 ? count : tree.nodes[c].end;
        if (from < covered) from = covered;
        for (int i = from; i < to; ++i) {
          if (matches(i)) marked[i] = 1;
        }
        if (to > covered) covered = to;
      }
    } else {
      for (int c : context) {
        if (c < 0) {
          if (tree.root >= 0 && matches(tree.root)) marked[tree.root] = 1;
          continue;
        }
        for (int child : tree.nodes[c].children) {
          if (matches(child)) marked[child] = 1;
        }
      }
    }
    context.clear();
    for (int i = 0; i < count; ++i) {
      if (marked[i]) context.push_back(i);
    }
    if (context.empty()) break;
  }
  result.swap(context);
  return true;
}

// Joins text from all depths: `<a>x<b>y</b>z</a>` gives xyz. `element` must be a valid index. An
// empty CDATA section still counts, giving true with empty text.
bool TextContent(const Tree& tree, int element, std::wstring& text) {
  text.clear();
  bool any = false;
  for (int i = element + 1; i < tree.nodes[element].end; ++i) {
    const Node& node = tree.nodes[i];
    if (node.kind == Kind::Text || node.kind == Kind::CData) {
      text += node.value;
      any = true;
    }
  }
  return any;
}

}  // namespace xml
