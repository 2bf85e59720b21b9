// Helpers shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzz {

// A broken property ends the run with the input kept as a finding.
inline void Check(bool ok) {
  if (!ok) std::abort();
}

// The input read as UTF-16LE text up to its first zero unit, as a reader
// handed a C string sees it; `data` and `size` move past what was read and
// the zero unit.
inline std::wstring TakeUtf16LeUntilNul(const uint8_t*& data, size_t& size) {
  std::wstring out;
  while (size >= 2) {
    const wchar_t c = wchar_t(data[0] | data[1] << 8);
    data += 2;
    size -= 2;
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

}  // namespace fuzz
