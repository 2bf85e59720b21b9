// The version texts of the configuration files (the result texts' version
// gate in "Coravels.ini"): the comparison is an order whatever the texts.
//
// Input: up to three versions as UTF-16LE, separated by NUL characters.
#include "module/config/versiontext.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::wstring> v(1);
  for (size_t i = 0; i + 1 < size; i += 2) {
    const wchar_t c = wchar_t(data[i] | data[i + 1] << 8);
    if (c == 0 && v.size() < 3)
      v.emplace_back();
    else if (c != 0)
      v.back().push_back(c);
  }
  v.resize(3);
  for (const std::wstring& a : v) {
    Check(CompareVersionStrings(a.c_str(), a.c_str()) == 0);
    std::wstring dotted = a;
    for (wchar_t& c : dotted) c = c == L',' ? L'.' : c;
    Check(CompareVersionStrings(a.c_str(), dotted.c_str()) == 0);
    for (const std::wstring& b : v) {
      const int32_t ab = CompareVersionStrings(a.c_str(), b.c_str());
      Check(ab >= -1 && ab <= 1 && ab == -CompareVersionStrings(b.c_str(), a.c_str()));
    }
  }
  const int32_t ab = CompareVersionStrings(v[0].c_str(), v[1].c_str());
  const int32_t bc = CompareVersionStrings(v[1].c_str(), v[2].c_str());
  const int32_t ac = CompareVersionStrings(v[0].c_str(), v[2].c_str());
  if (ab <= 0 && bc <= 0) Check(ac <= 0);
  if (ab >= 0 && bc >= 0) Check(ac >= 0);
  return 0;
}
