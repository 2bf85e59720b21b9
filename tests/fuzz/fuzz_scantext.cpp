// The scan configuration's texts that are run as formats ("probdesc",
// "noresscantext"): only a text with one integer conversion of a bounded
// width is taken, and such a text formats without reading a second argument
// and without a field beyond that width.
//
// Input: the attribute value as UTF-16LE.
#include "engine/scantext.h"

#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring format;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const wchar_t c = wchar_t(data[i] | data[i + 1] << 8);
    if (c == 0) break;
    format.push_back(c);
  }
  if (!IsOneIntFormat(format.c_str())) return 0;
  size_t percents = 0;
  for (wchar_t c : format) percents += c == L'%';
  Check(percents >= 1);
  // Every character of the text, the widest field and the longest number.
  std::vector<wchar_t> out(format.size() + kScanFormatMaxWidth + 16);
  for (int value : {0, -1, 2147483647, -2147483647 - 1}) {
    const int n = std::swprintf(out.data(), out.size(), format.c_str(), value);
    Check(n >= 0 && size_t(n) < out.size());
  }
  return 0;
}
