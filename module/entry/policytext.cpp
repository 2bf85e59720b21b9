/*
 * Decodes the bytes into a string and looks in it for two fixed markers, either of which is
 * enough.
 */
#include "module/entry/policytext.h"

#include <string>

bool PolicyTextAllowsFeature(const uint8_t* bytes, size_t size) {
  if (!bytes) return false;
  std::u16string text;
  text.reserve(size / 2 + 1);
  for (size_t i = 0; i < size; i += 2) {
    // Low byte first: 0x49 0x00 gives 0x0049, "I".
    const char16_t c = char16_t(bytes[i] | (i + 1 < size ? bytes[i + 1] << 8 : 0));
    if (c == 0) break;
    text.push_back(c);
  }
  return text.find(u"StatType=\"youhua_group\"") != std::u16string::npos ||
         text.find(u"ID=\"11186\">") != std::u16string::npos;
}
