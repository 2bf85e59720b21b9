#include "ui/framework/markup.h"

#include <cwchar>

namespace {

bool StartsWith(const std::wstring& s, const wchar_t* prefix) { return s.compare(0, std::wcslen(prefix), prefix) == 0; }

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

bool IsSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

// Digits up to the first other character, wrapping like a 32-bit register.
int32_t ReadDigits(const std::wstring& s, size_t i, int base) {
  uint32_t value = 0;
  for (; i < s.size(); ++i) {
    int d = HexDigit(s[i]);
    if (d < 0 || d >= base) break;
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
  }
  return static_cast<int32_t>(value);
}

// A decimal number like _wtoi: 0 when there is none.
int32_t ReadDecimal(const std::wstring& s) {
  size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == L'-' || s[i] == L'+')) negative = s[i++] == L'-';
  int32_t value = ReadDigits(s, i, 10);
  return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(value)) : value;
}

template <class T>
struct Stack {
  explicit Stack(T base) : items{base} {}
  const T& Top() const { return items.back(); }
  void Push(const T& v) { items.push_back(v); }
  void Pop() {
    if (items.size() > 1) items.pop_back();
  }
  std::vector<T> items;
};

}  // namespace

int32_t ParseMarkupNumber(const std::wstring& text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
  int32_t value;
  if (i < text.size() && text[i] == L'#') {
    value = ReadDigits(text, i + 1, 16);
  } else if (i + 1 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X')) {
    value = ReadDigits(text, i + 2, 16);
  } else {
    value = ReadDigits(text, i, 10);
  }
  return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(value)) : value;
}

bool ParseButtonLink(const std::wstring& link, int32_t* id) {
  static const wchar_t kPrefix[] = L"button:";
  if (!StartsWith(link, kPrefix)) return false;
  std::wstring rest = link.substr(std::wcslen(kPrefix));
  *id = rest.size() > 1 && rest[0] == L'0' && (rest[1] == L'x' || rest[1] == L'X') ? ReadDigits(rest, 2, 16)
                                                                                   : ReadDecimal(rest);
  return true;
}

std::vector<MarkupSegment> ParseTextMarkup(const std::wstring& text) {
  std::vector<MarkupSegment> segments;
  Stack<int> fonts(-1);
  Stack<int32_t> colours(-1);
  Stack<int32_t> linkColours(-1);
  Stack<std::wstring> links(L"");
  std::wstring pending;

  auto flush = [&] {
    if (pending.empty()) return;
    MarkupSegment s;
    s.text.swap(pending);
    s.link = links.Top();
    s.colour = s.link.empty() ? colours.Top() : linkColours.Top();
    s.font = fonts.Top();
    segments.push_back(std::move(s));
  };

  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, L"{&#") != 0) {
      pending += text[i];
      continue;
    }
    size_t close = text.find(L'}', i);
    if (close == std::wstring::npos) {
      pending += text[i];  // unterminated: the rest is plain text
      continue;
    }
    flush();
    std::wstring tag = text.substr(i + 3, close - i - 3);
    i = close;
    if (StartsWith(tag, L"a=")) {
      links.Push(tag.substr(2));
    } else if (StartsWith(tag, L"acolor=")) {
      linkColours.Push(ParseMarkupNumber(tag.substr(7)));
    } else if (StartsWith(tag, L"/acolor")) {
      linkColours.Pop();
    } else if (StartsWith(tag, L"/a")) {
      links.Pop();
    } else if (StartsWith(tag, L"font=")) {
      int n = ReadDecimal(tag.substr(5));
      if (n >= 1 && n <= 8) fonts.Push(n - 1);
    } else if (StartsWith(tag, L"/font")) {
      fonts.Pop();
    } else if (StartsWith(tag, L"color=")) {
      colours.Push(ParseMarkupNumber(tag.substr(6)));
    } else if (StartsWith(tag, L"/color")) {
      colours.Pop();
    }
  }
  flush();
  return segments;
}

std::vector<MarkupLine> ParseMultiLineMarkup(const std::wstring& text) {
  std::vector<MarkupLine> lines;
  MarkupLine line;
  std::wstring pending;
  int style = -1;

  auto addRun = [&] {
    if (pending.empty()) return;
    line.push_back({style, pending});
    pending.clear();
  };
  auto endLine = [&] {
    if (line.empty()) return;
    lines.push_back(std::move(line));
    line.clear();
  };

  size_t i = 0;
  while (i < text.size()) {
    wchar_t c = text[i];
    if (c != L'$') {
      pending += c;
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) break;  // a trailing "$" is dropped
    wchar_t x = text[i + 1];
    if (x == L'n') {
      addRun();
      endLine();
      i += 2;
    } else if (x == L'<') {
      addRun();
      if (i + 2 >= text.size()) {
        i = text.size();
        break;
      }
      wchar_t d = text[i + 2];
      style = d >= L'0' && d <= L'9' ? d - L'0' : 0;
      i += 3;
    } else if (x == L'>') {
      addRun();
      style = -1;
      i += 2;
    } else {
      pending += x;
      i += 2;
    }
  }
  addRun();
  endLine();
  return lines;
}

std::wstring BreakMarkupLines(const std::wstring& text, const std::function<int(const std::wstring&)>& width,
                              int limit) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  int sum = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t unit = text[i] == L'$' && i + 1 < text.size() ? 2 : 1;
    for (size_t k = 0; k < unit; ++k) sum += width(text.substr(i + k, 1));
    i += unit;
    if (sum >= limit) {
      lines.push_back(text.substr(start, i - start));
      start = i;
      sum = 0;
    }
  }
  if (start < text.size() || lines.empty()) lines.push_back(text.substr(start));
  std::wstring out;
  for (size_t k = 0; k < lines.size(); ++k) {
    if (k) out += L"$n";
    out += lines[k];
  }
  return out;
}
