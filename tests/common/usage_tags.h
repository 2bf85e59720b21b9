// Reading the usage statistics a page or list answers ("<name=N><...>"),
// which the suite reports: a case checks what is reported, not the counter
// behind it.
#pragma once

#include <cstdlib>
#include <string>

namespace velox_test {

// N of the first "<name=N>" in `tags`; -1 when there is none.
inline int UsageTagValue(const wchar_t* tags, const wchar_t* name) {
  const std::wstring all = tags ? tags : L"";
  const std::wstring key = std::wstring(L"<") + name + L"=";
  const size_t at = all.find(key);
  if (at == std::wstring::npos) return -1;
  return static_cast<int>(std::wcstol(all.c_str() + at + key.size(), nullptr, 10));
}

}  // namespace velox_test
