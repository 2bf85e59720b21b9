// The explorer plug-in catalogue "explugin.dat" at the byte and text level:
// its rolling one-byte scramble and the plug-in classes read from its XML.
// No windows.h, so the native sanitizer build runs the same code.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <set>
#include <string>

// The scrambler's initial key; the catalogue is written with the same.
const uint8_t kExplorerCatalogueKey = 0x6B;
// Files from this size up are not read.
const uint32_t kExplorerCatalogueLimit = 52428800;

// In place; `scramble` writes what `unscramble` reads back.
void UnscrambleCatalogue(uint8_t* data, size_t size);
void ScrambleCatalogue(uint8_t* data, size_t size);

// The plug-in classes by id: each class's title and its note keys.
struct CatalogueClasses {
  std::map<int32_t, std::wstring> titles;
  std::map<int32_t, std::set<std::wstring>> keys;
  // One key of a "Class" element with attributes `id` (decimal, read like
  // _wtoi) and `name`; the last name given for an id is its title.
  void AddKey(const std::wstring& id, const std::wstring& name, const std::wstring& key);
};
