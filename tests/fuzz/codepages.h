// Native stand-ins for the Windows conversions the DLL runs: code page 936
// (Chinese, PRC), where the suite's files come from, and UTF-8, both as
// MultiByteToWideChar and WideCharToMultiByte without flags. glibc's
// converter holds the same tables; where Windows puts its default character
// (a byte or pair that does not decode, a character the code page lacks, a
// lone surrogate) this puts '?' (U+FFFD for UTF-8), so lengths and the
// characters around it come out as in the DLL.
#pragma once

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace codepage {

namespace detail {

inline iconv_t Open(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) std::abort();  // the harness needs the table
  return cd;
}

// Converts what it can; a unit that does not convert becomes `fallback` and
// `step(in, left)` bytes are skipped.
template <typename Out, typename Step>
void Convert(iconv_t cd, const char* in, size_t left, Out& out, typename Out::value_type fallback, Step step) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char buf[256];
  while (left > 0) {
    char* src = const_cast<char*>(in);
    char* dst = buf;
    size_t room = sizeof buf;
    const size_t rc = iconv(cd, &src, &left, &dst, &room);
    const int err = rc == size_t(-1) ? errno : 0;
    const size_t produced = sizeof buf - room;
    out.append(reinterpret_cast<const typename Out::value_type*>(buf), produced / sizeof(typename Out::value_type));
    in = src;
    if (err == EILSEQ || err == EINVAL) {
      out.push_back(fallback);
      const size_t skip = step(in, left);
      in += skip;
      left -= skip;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    } else if (err != 0 && err != E2BIG) {
      std::abort();
    }
  }
}

}  // namespace detail

// Bytes in code page 936 to UTF-16.
inline std::u16string Widen936(const char* bytes, size_t len) {
  static iconv_t cd = detail::Open("UTF-16LE", "CP936");
  std::u16string out;
  detail::Convert(cd, bytes, len, out, u'?', [](const char*, size_t) { return size_t(1); });
  return out;
}

inline std::u16string Widen936(const std::string& bytes) { return Widen936(bytes.data(), bytes.size()); }

// True when the bytes are well-formed UTF-8 throughout.
inline bool IsUtf8(const char* bytes, size_t len) {
  static iconv_t cd = detail::Open("UTF-16LE", "UTF-8");
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char buf[256];
  char* src = const_cast<char*>(bytes);
  while (len > 0) {
    char* dst = buf;
    size_t room = sizeof buf;
    if (iconv(cd, &src, &len, &dst, &room) == size_t(-1) && errno != E2BIG) return false;
  }
  return true;
}

// UTF-8 bytes to UTF-16; each byte of a malformed sequence becomes U+FFFD.
inline std::u16string WidenUtf8(const char* bytes, size_t len) {
  static iconv_t cd = detail::Open("UTF-16LE", "UTF-8");
  std::u16string out;
  detail::Convert(cd, bytes, len, out, u'\uFFFD', [](const char*, size_t) { return size_t(1); });
  return out;
}

// UTF-16 to bytes in code page 936.
inline std::string Narrow936(const std::u16string& text) {
  static iconv_t cd = detail::Open("CP936", "UTF-16LE");
  std::string out;
  detail::Convert(cd, reinterpret_cast<const char*>(text.data()), text.size() * 2, out, '?',
                  [](const char* at, size_t left) {
                    // A whole surrogate pair is one character the code page lacks.
                    char16_t first, second;
                    if (left >= 4) {
                      first = char16_t(uint8_t(at[0]) | uint8_t(at[1]) << 8);
                      second = char16_t(uint8_t(at[2]) | uint8_t(at[3]) << 8);
                      if (first >= 0xD800 && first < 0xDC00 && second >= 0xDC00 && second < 0xE000) return size_t(4);
                    }
                    return left >= 2 ? size_t(2) : left;
                  });
  return out;
}

}  // namespace codepage
