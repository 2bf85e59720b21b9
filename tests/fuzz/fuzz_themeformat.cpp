// Texts of the theme, the resources and the scan configuration run as
// formats: whatever the text, it is filled only when its conversions match
// the arguments, never reads past them and never writes a field wider than
// the accepted widths allow.
//
// Input: one selector byte (low two bits: 0 to 3 arguments; the next pairs
// of bits: each argument's kind, integer, double or text), then the text as
// UTF-16LE.
#include "engine/themeformat.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

ThemeFormatArg ArgOf(unsigned kind, int salt) {
  switch (kind % 3) {
    case 0:
      return ThemeInt(salt ? 2147483647LL : -2147483647LL - 1);
    case 1:
      return ThemeFloat(salt ? 1e308 : -1.5);
    default:
      return ThemeText(salt ? L"文本" : nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const unsigned selector = data[0];
  std::wstring format;
  for (size_t i = 1; i + 1 < size; i += 2) {
    const wchar_t c = wchar_t(data[i] | data[i + 1] << 8);
    if (c == 0) break;
    format.push_back(c);
  }
  const unsigned count = selector & 3;
  const ThemeFormatArg a = ArgOf(selector >> 2 & 3, 0), b = ArgOf(selector >> 4 & 3, 1),
                       c = ArgOf(selector >> 6 & 3, 0);
  std::wstring out;
  switch (count) {
    case 0:
      out = FormatThemeText(format.c_str(), {});
      break;
    case 1:
      out = FormatThemeText(format.c_str(), {a});
      break;
    case 2:
      out = FormatThemeText(format.c_str(), {a, b});
      break;
    default:
      out = FormatThemeText(format.c_str(), {a, b, c});
      break;
  }
  // Each filled conversion is at most a three-digit width around the
  // longest double (309 digits, a point and a three-digit precision).
  Check(out.size() <= format.size() + count * 1400);
  Check(!FormatThemeText(nullptr, {a}).size());
  return 0;
}
