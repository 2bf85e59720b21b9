#include "module/formats/textcodec.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

std::string Encode(const std::string& bytes) {
  std::vector<char> out(bytes.size() * 2 + 8);
  int n = Base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data(), out.size());
  return n < 0 ? "<fail>" : std::string(out.data(), size_t(n));
}

// Decodes the whole of `text`; "<fail>" for -1.
std::string Decode(const std::string& text, size_t room = 64) {
  std::vector<uint8_t> out(room);
  int n = Base64Decode(text.data(), text.size(), out.data(), out.size());
  return n < 0 ? "<fail>" : std::string(out.begin(), out.begin() + n);
}

struct Vector {
  const char* plain;
  const char* encoded;
};

// RFC 4648, section 10.
const Vector kRfcVectors[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64, EncodesRfcVectors) {
  for (const Vector& v : kRfcVectors) EXPECT_EQ(Encode(v.plain), v.encoded) << v.plain;
}

TEST(Base64, DecodesRfcVectors) {
  for (const Vector& v : kRfcVectors) EXPECT_EQ(Decode(v.encoded), v.plain) << v.encoded;
}

TEST(Base64, EncodeNeedsRoomForTextAndNul) {
  const uint8_t in[] = {'f', 'o', 'o', 'b'};  // "Zm9vYg==": 8 characters
  char out[9];
  EXPECT_EQ(Base64Encode(in, 4, out, 9), 8);
  EXPECT_STREQ(out, "Zm9vYg==");
  EXPECT_EQ(Base64Encode(in, 4, out, 8), -1);  // no room for the NUL
  EXPECT_EQ(Base64Encode(in, 4, out, 7), -1);  // no room for the padded group
  EXPECT_EQ(Base64Encode(in, 3, out, 4), -1);
  EXPECT_EQ(Base64Encode(in, 3, out, 5), 4);
}

TEST(Base64, NullOrZeroArgumentsGiveZero) {
  const uint8_t in[] = {1, 2, 3};
  char text[8] = "x";
  uint8_t bytes[8];
  EXPECT_EQ(Base64Encode(nullptr, 3, text, sizeof text), 0);
  EXPECT_EQ(Base64Encode(in, 0, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(Base64Encode(in, 3, nullptr, 8), 0);
  EXPECT_EQ(Base64Encode(in, 3, text, 0), 0);
  EXPECT_EQ(Base64Decode(nullptr, bytes, sizeof bytes), 0);
  EXPECT_EQ(Base64Decode("Zm9v", nullptr, 8), 0);
  EXPECT_EQ(Base64Decode("Zm9v", bytes, 0), 0);
  EXPECT_EQ(Base64Decode("", bytes, sizeof bytes), 0);
}

TEST(Base64, DecodeInputTable) {
  struct Case {
    std::string text;
    std::string expected;  // "<fail>" for -1
  } cases[] = {
      // Blanks anywhere between characters, and around the padding.
      {"Zm9v YmFy", "foobar"},
      {" \tZm\r\n9v\vYg\f==", "foob"},
      {"Zg= =", "f"},
      {"Zg==  \n", "f"},
      {"Zm8= ", "fo"},
      // "=" right after a complete group of four.
      {"Zm9v=", "<fail>"},
      {"Zm9v==", "<fail>"},
      // A single "=" after two data characters.
      {"Zg=", "<fail>"},
      {"Zg= ", "<fail>"},
      // "=" after one data character or at the start.
      {"Z===", "<fail>"},
      {"=", "<fail>"},
      // Bits beyond the last complete byte must be 0.
      {"Zh==", "<fail>"},
      {"Zm9=", "<fail>"},
      // Nothing but blanks after the padding.
      {"Zg==x", "<fail>"},
      {"Zg==Zg==", "<fail>"},
      {"Zm8==", "<fail>"},
      {"Zg=x=", "<fail>"},
      // Input that stops inside a group.
      {"Z", "<fail>"},
      {"Zm", "<fail>"},
      {"Zm9", "<fail>"},
      {"Zm9vY", "<fail>"},
      // Characters outside the alphabet, including a NUL inside the text and
      // bytes above 127 whose signed value a careless table lookup would use.
      {"Zm9v!", "<fail>"},
      {"Zm-_", "<fail>"},
      {std::string("Zm9v\0YmFy", 9), "<fail>"},
      {"Zm\xC3\xA9v", "<fail>"},
      {"\xFF", "<fail>"},
      {"   ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.text), c.expected) << '"' << c.text << '"';
}

TEST(Base64, NulTerminatedDecodeStopsAtTheNul) {
  uint8_t out[16];
  const char text[] = "Zm9v\0garbage";
  EXPECT_EQ(Base64Decode(text, out, sizeof out), 3);
}

// The decoder keeps the bits of a started byte in the output, so a padded
// group needs one byte of room beyond what it yields.
TEST(Base64, DecodeRoom) {
  struct Case {
    const char* text;
    size_t room;
    std::string expected;
  } cases[] = {
      {"Zm9v", 3, "foo"}, {"Zm9v", 2, "<fail>"}, {"Zm9vYmFy", 6, "foobar"}, {"Zm9vYmFy", 5, "<fail>"},
      {"Zg==", 2, "f"},   {"Zg==", 1, "<fail>"}, {"Zm8=", 3, "fo"},         {"Zm8=", 2, "<fail>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.text, c.room), c.expected) << c.text << " in " << c.room;
}

TEST(ScrambleShift, DigitSumOfSignedCharacter) {
  struct Case {
    int c;
    int shift;
  } cases[] = {
      {0, 0},    {'a', 16}, {'k', 8}, {'p', 4},  {'q', 5},   {'w', 11},   {'z', 5},
      {'9', 12}, {127, 10}, {-1, -1}, {-10, -1}, {-55, -10}, {-128, -11},
  };
  for (const Case& c : cases) EXPECT_EQ(GetScrambleShift(char(c.c)), c.shift) << c.c;
}

TEST(ScrambleShift, KeyStringUsesItsFirstLetter) {
  EXPECT_EQ(GetScrambleShift(static_cast<const char*>(nullptr)), 0);
  EXPECT_EQ(GetScrambleShift(""), 0);
  EXPECT_EQ(GetScrambleShift("qmv"), GetScrambleShift('q'));
  for (const char* key : {scramble_keys::kIniValues, scramble_keys::kBootResults, scramble_keys::kLibraryValues,
                          scramble_keys::kCheckNames})
    EXPECT_GT(GetScrambleShift(key), 0) << key;
}

std::string AllBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += char(b);
  return s;
}

TEST(Scramble, KnownValue) {
  // Each byte moves up by the shift before encoding: "abc" + 1 is "bcd".
  EXPECT_EQ(ScrambleText("abc", 1), "YmNk");
  EXPECT_EQ(UnscrambleText("YmNk", 1), "abc");
  // Bytes wrap modulo 256 in both directions.
  EXPECT_EQ(ScrambleText(std::string("\xFF", 1), 1), "AA==");
  EXPECT_EQ(UnscrambleText("AA==", 1), "\xFF");
}

TEST(Scramble, EveryByteRoundTrips) {
  const std::string all = AllBytes();
  for (int shift : {0, 1, 5, 16, 255, 256, 257, 1000, -1, -11, -300, INT_MAX, INT_MIN}) {
    const std::string scrambled = ScrambleText(all, shift);
    ASSERT_FALSE(scrambled.empty()) << shift;
    EXPECT_EQ(UnscrambleText(scrambled, shift), all) << shift;
  }
}

TEST(Scramble, OnlyTheLowEightBitsOfTheShiftCount) {
  const std::string all = AllBytes();
  for (int shift : {256, 256 + 16, 512 + 200, 1000, -256, -1, INT_MAX, INT_MIN}) {
    EXPECT_EQ(ScrambleText(all, shift), ScrambleText(all, shift & 0xFF)) << shift;
    const std::string scrambled = ScrambleText(all, shift & 0xFF);
    EXPECT_EQ(UnscrambleText(scrambled, shift), all) << shift;
  }
}

TEST(Scramble, EmptyAndMalformedGiveEmpty) {
  std::string out = "stale";
  ScrambleText("", 7, out);
  EXPECT_EQ(out, "");
  out = "stale";
  UnscrambleText("", 7, out);
  EXPECT_EQ(out, "");
  // A valid prefix is never handed out on its own.
  for (const char* bad : {"YmNkZ", "YmNk=", "Ym=k", "YmN", "Ym Nk!", "YmNk\x01"}) {
    out = "stale";
    UnscrambleText(bad, 1, out);
    EXPECT_EQ(out, "") << bad;
  }
}

TEST(Scramble, ValuesWithNulBytesKeepThem) {
  const std::string value("a\0b\0", 4);
  EXPECT_EQ(UnscrambleText(ScrambleText(value, 16), 16), value);
}

}  // namespace
