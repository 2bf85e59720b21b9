/*
 * Turns text into Base64 over shifted bytes and back. ScrambleText adds the low 8 bits of the
 * shift to every byte and hands the result to Base64Encode; UnscrambleText runs Base64Decode and
 * then subtracts, so both sides must use the same shift, which GetScrambleShift can take from a
 * key's first character. The two Base64 functions write into buffers sized by the caller and
 * report a count or -1; the string functions size those buffers themselves and turn a failure into
 * an empty string.
 */
#include "module/formats/textcodec.h"

#include <climits>
#include <cstring>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The C white-space set, spelled out so that the locale has no say.
bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Gives the index of a character in kAlphabet. '=' yields -1 like any other outsider, so the
// decoder has to test for padding first.
int SextetOf(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Results are ints: capping the room keeps every count representable.
size_t CapRoom(size_t n) { return n > size_t(INT_MAX) ? size_t(INT_MAX) : n; }

size_t SkipBlanks(const char* in, size_t i, size_t len) {
  while (i < len && IsBlank(static_cast<unsigned char>(in[i]))) ++i;
  return i;
}

}  // namespace

int Base64Encode(const uint8_t* in, size_t len, char* out, size_t outSize) {
  if (!out || outSize == 0) return 0;
  if (!in || len == 0) {
    out[0] = '\0';
    return 0;
  }
  outSize = CapRoom(outSize);
  size_t o = 0;
  size_t i = 0;
  // Testing len - i instead of i + 3 cannot overflow, as i never passes len.
  for (; len - i >= 3; i += 3) {
    if (outSize - o < 4) return -1;
    uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = kAlphabet[v & 63];
  }
  if (i < len) {
    if (outSize - o < 4) return -1;
    // One or two bytes are left and the absent ones count as zero bits: the single byte 0x4D gives
    // the sextets 19 and 16, hence "TQ==".
    uint32_t v = uint32_t(in[i]) << 16;
    if (len - i == 2) v |= uint32_t(in[i + 1]) << 8;
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = len - i == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out[o++] = '=';
  }
  // The NUL needs a byte of its own: 3 input bytes make 4 characters and need an outSize of 5.
  // After -1 the buffer may hold text without a NUL.
  if (outSize - o < 1) return -1;
  out[o] = '\0';
  return int(o);
}

int Base64Decode(const char* in, uint8_t* out, size_t outSize) {
  if (!in) return 0;
  return Base64Decode(in, std::strlen(in), out, outSize);
}

int Base64Decode(const char* in, size_t len, uint8_t* out, size_t outSize) {
  if (!in || !out || outSize == 0) return 0;
  outSize = CapRoom(outSize);
  size_t o = 0;  // complete bytes; out[o] holds the bits of a started one
  int state = 0;
  size_t i = 0;
  for (; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (IsBlank(c)) continue;
    if (c == '=') break;
    int v = SextetOf(c);
    if (v < 0) return -1;
    switch (state) {
      case 0:
        if (outSize - o < 1) return -1;
        out[o] = uint8_t(v << 2);
        break;
      case 1:
        // Two bytes of room, since this character completes one byte and starts the next.
        if (outSize - o < 2) return -1;
        out[o++] |= uint8_t(v >> 4);
        out[o] = uint8_t((v & 0x0f) << 4);
        break;
      case 2:
        if (outSize - o < 2) return -1;
        out[o++] |= uint8_t(v >> 2);
        out[o] = uint8_t((v & 0x03) << 6);
        break;
      default:
        if (outSize - o < 1) return -1;
        out[o++] |= uint8_t(v);
        break;
    }
    state = (state + 1) & 3;
  }
  // Without padding the text must end on a whole group: "TQ" is refused where "TQ==" gives one
  // byte.
  if (i == len) return state == 0 ? int(o) : -1;

  // At the first "=": a group of two characters needs a second one.
  if (state < 2) return -1;
  ++i;
  if (state == 2) {
    i = SkipBlanks(in, i, len);
    if (i == len || in[i] != '=') return -1;
    ++i;
  }
  if (SkipBlanks(in, i, len) != len) return -1;
  // Padding that hides set bits would make two texts decode alike.
  if (out[o] != 0) return -1;
  return int(o);
}

// Division truncates toward zero, so each remainder takes the sign of v: 107 gives 7 + 0 + 1 = 8,
// while -56 gives -6 - 5 = -11.
int GetScrambleShift(char c) {
  int v = static_cast<signed char>(c);
  int sum = 0;
  while (v != 0) {
    sum += v % 10;
    v /= 10;
  }
  return sum;
}

int GetScrambleShift(const char* key) { return key ? GetScrambleShift(key[0]) : 0; }

// The two strings must be different objects, because out is cleared before in is read.
void ScrambleText(const std::string& in, int shift, std::string& out) {
  out.clear();
  const size_t n = in.size();
  // 4 characters per started group of 3 bytes, plus the NUL.
  if (n > (SIZE_MAX - 4) / 4 * 3) return;
  // A negative shift wraps modulo 256: -11 becomes 245, and adding 245 to a byte equals
  // subtracting 11.
  const uint8_t s = uint8_t(shift);
  std::string shifted(in);
  for (char& c : shifted) c = char(uint8_t(uint8_t(c) + s));
  std::string text((n + 2) / 3 * 4 + 1, '\0');
  int written = Base64Encode(reinterpret_cast<const uint8_t*>(shifted.data()), n, &text[0], text.size());
  if (written <= 0) return;
  text.resize(size_t(written));
  out.swap(text);
}

std::string ScrambleText(const std::string& in, int shift) {
  std::string out;
  ScrambleText(in, shift, out);
  return out;
}

void UnscrambleText(const std::string& in, int shift, std::string& out) {
  out.clear();
  const size_t n = in.size();
  // At most 3 bytes per 4 characters, plus the started byte the decoder keeps.
  std::string bytes(n / 4 * 3 + 3, '\0');
  // Even an empty input has 3 bytes of room here, so the decoder gets a valid buffer and returns
  // 0.
  int got = Base64Decode(in.data(), n, reinterpret_cast<uint8_t*>(&bytes[0]), bytes.size());
  if (got <= 0) return;
  bytes.resize(size_t(got));
  const uint8_t s = uint8_t(shift);
  for (char& c : bytes) c = char(uint8_t(uint8_t(c) - s));
  out.swap(bytes);
}

std::string UnscrambleText(const std::string& in, int shift) {
  std::string out;
  UnscrambleText(in, shift, out);
  return out;
}
