#include "engine/explorercatalogue.h"

namespace {

// Like _wtoi: blanks, a sign, digits; anything else stops; no digits give 0;
// beyond 32 bits the value saturates, as the runtime's does.
int32_t WideToInt(const std::wstring& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == L' ' || (s[i] >= L'\t' && s[i] <= L'\r'))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == L'-' || s[i] == L'+')) negative = s[i++] == L'-';
  int64_t v = 0;
  for (; i < s.size() && s[i] >= L'0' && s[i] <= L'9'; ++i) {
    v = v * 10 + (s[i] - L'0');
    if (v > 0x80000000LL) v = 0x80000000LL;
  }
  if (negative) v = -v;
  if (v > 0x7FFFFFFFLL) v = 0x7FFFFFFFLL;
  return int32_t(v);
}

}  // namespace

void UnscrambleCatalogue(uint8_t* data, size_t size) {
  uint8_t key = kExplorerCatalogueKey;
  for (size_t i = 0; i < size; ++i) {
    data[i] = static_cast<uint8_t>(data[i] ^ key);
    key = static_cast<uint8_t>(key + data[i] + 1);
  }
}

void ScrambleCatalogue(uint8_t* data, size_t size) {
  uint8_t key = kExplorerCatalogueKey;
  for (size_t i = 0; i < size; ++i) {
    uint8_t plain = data[i];
    data[i] = static_cast<uint8_t>(plain ^ key);
    key = static_cast<uint8_t>(key + plain + 1);
  }
}

void CatalogueClasses::AddKey(const std::wstring& id, const std::wstring& name, const std::wstring& key) {
  const int32_t classId = WideToInt(id);
  titles[classId] = name;
  keys[classId].insert(key);
}
