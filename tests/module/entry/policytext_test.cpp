// The enterprise policy file's text, natively too.
#include "module/entry/policytext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Lays the text out low byte first, two bytes a character, so '<' becomes 3C 00 whatever size
// wchar_t has.
std::string Utf16(const std::u16string& text) {
  std::string bytes;
  for (char16_t c : text) bytes += {char(c & 0xFF), char(c >> 8)};
  return bytes;
}

TEST(PolicyText, MarkersBeforeTheEnd) {
  struct Case {
    const char* name;
    std::string bytes;
    bool allows;
  } const cases[] = {
      {"statistics group", Utf16(u"<g StatType=\"youhua_group\"/>"), true},
      {"feature id", Utf16(u"<r><i ID=\"11186\">x</i></r>"), true},
      {"id without its bracket", Utf16(u"<i ID=\"11186\"/>"), false},
      {"after a NUL", Utf16(std::u16string(u"<a/>") + u'\0' + u"ID=\"11186\">"), false},
      {"marker at the very end", Utf16(u"ID=\"11186\">"), true},
      {"without its last character", Utf16(u"ID=\"11186\">").substr(0, 20), false},
      {"narrow text", "StatType=\"youhua_group\"", false},
      {"empty", "", false},
  };
  // The length passed counts bytes, so the NUL case hands over its whole text and the false has to
  // come from the reader stopping at the NUL.
  for (const Case& c : cases) {
    EXPECT_EQ(PolicyTextAllowsFeature(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.allows)
        << c.name;
  }
  // Null with a nonzero length has to answer false without being read.
  EXPECT_FALSE(PolicyTextAllowsFeature(nullptr, 4));
}

TEST(PolicyText, OddByteCountEndsInACharacterOfItsOwn) {
  // '>' alone as the last byte still reads as '>' (its high byte zero).
  std::string bytes = Utf16(u"ID=\"11186\"") + ">";
  // Ten characters give 20 bytes and the lone '>' is the 21st; the substr(0, 20) case above is the
  // same text without it.
  EXPECT_TRUE(PolicyTextAllowsFeature(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace
