/*
 * Orders two version texts by splitting each into parts, reading the parts as numbers and
 * comparing them from the left. The first unequal pair decides, so "10.0" is greater than "9.5";
 * if there is none, the number of parts does, so "1.2" is less than "1.2.0".
 */
#include "module/config/versiontext.h"

#include <string>
#include <vector>

namespace {

// Parts between '.' or ',': a trailing empty part is not one.
std::vector<std::wstring> VersionParts(const wchar_t* text) {
  std::vector<std::wstring> parts;
  std::wstring part;
  // True while the current part has characters. "1.2." therefore gives two parts, while "1..2"
  // gives three, the middle one empty and read as 0.
  bool open = false;
  for (const wchar_t* p = text ? text : L""; *p; ++p) {
    if (*p == L'.' || *p == L',') {
      parts.push_back(part);
      part.clear();
      open = false;
    } else {
      part.push_back(*p);
      open = true;
    }
  }
  if (open) parts.push_back(part);
  return parts;
}

}  // namespace

int32_t ParseWideInt(const std::wstring& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == L' ' || (s[i] >= L'\t' && s[i] <= L'\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == L'-' || s[i] == L'+')) negative = s[i++] == L'-';
  int64_t v = 0;
  for (; i < s.size() && s[i] >= L'0' && s[i] <= L'9'; ++i) {
    v = v * 10 + (s[i] - L'0');
    // Clamped at each digit, so the 64-bit value cannot overflow however long the text is. The
    // bound is one above the largest positive result because -2147483648 needs that magnitude.
    if (v > 0x80000000LL) v = 0x80000000LL;
  }
  if (negative) v = -v;
  if (v > 0x7FFFFFFFLL) v = 0x7FFFFFFFLL;
  return int32_t(v);
}

int32_t CompareVersionStrings(const wchar_t* a, const wchar_t* b) {
  const std::vector<std::wstring> pa = VersionParts(a), pb = VersionParts(b);
  const size_t common = pa.size() < pb.size() ? pa.size() : pb.size();
  for (size_t i = 0; i < common; ++i) {
    // Compared, not subtracted: parts far apart would overflow.
    const int32_t x = ParseWideInt(pa[i]), y = ParseWideInt(pb[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return pa.size() < pb.size() ? -1 : pa.size() > pb.size() ? 1 : 0;
}
