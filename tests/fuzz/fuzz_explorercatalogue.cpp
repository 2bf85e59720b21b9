// The explorer plug-in catalogue "explugin.dat": the rolling scramble, and
// the plug-in classes built from what the XML reader hands back (the
// document itself is read by the configuration module, not by us).
//
// Input: the scrambled file. After unscrambling, its bytes are taken as
// UTF-16LE text whose lines are the "Class" elements' attribute values and
// keys: "id", "name", "key", "id", ... in turn.
#include "engine/explorercatalogue.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  UnscrambleCatalogue(bytes.data(), bytes.size());
  // What the writer makes of the plain bytes is the file again.
  std::vector<uint8_t> again(bytes);
  ScrambleCatalogue(again.data(), again.size());
  Check(size == 0 || std::memcmp(again.data(), data, size) == 0);

  std::vector<std::wstring> fields(1);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const wchar_t c = wchar_t(bytes[i] | bytes[i + 1] << 8);
    if (c == L'\n')
      fields.emplace_back();
    else
      fields.back().push_back(c);
  }
  CatalogueClasses classes;
  size_t added = 0;
  for (size_t i = 0; i + 2 < fields.size(); i += 3, ++added) {
    classes.AddKey(fields[i], fields[i + 1], fields[i + 2]);
    // The class holds the key, under the title last given.
    bool found = false;
    for (const auto& c : classes.keys) {
      if (c.second.count(fields[i + 2]) && classes.titles[c.first] == fields[i + 1]) found = true;
    }
    Check(found);
  }
  Check(classes.titles.size() == classes.keys.size() && classes.titles.size() <= added);
  return 0;
}
