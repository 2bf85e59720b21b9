/*
 * Codes the catalogue bytes with a key that rolls on the plain text, and gathers note keys by
 * class id.
 */
#include "engine/explorercatalogue.h"

#include "module/config/versiontext.h"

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
    // Kept before the overwrite because the next key needs the plain byte: 0x3C is stored as 0x57
    // and the key goes from 0x6B to 0xA8.
    uint8_t plain = data[i];
    data[i] = static_cast<uint8_t>(plain ^ key);
    key = static_cast<uint8_t>(key + plain + 1);
  }
}

void CatalogueClasses::AddKey(const std::wstring& id, const std::wstring& name, const std::wstring& key) {
  const int32_t classId = ParseWideInt(id);
  titles[classId] = name;
  keys[classId].insert(key);
}
