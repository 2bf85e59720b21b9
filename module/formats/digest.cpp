// MD5 and SHA-256. Both block functions take runs of whole blocks straight
// from the caller's buffer, so bulk hashing copies nothing.
#include "module/formats/digest.h"

#include <atomic>
#include <cstring>

#if defined(VELOX_HAVE_SHANI)
#if defined(_MSC_VER)
#include <intrin.h>
#else
#include <cpuid.h>
#endif
// Defined in sha256_shani.cpp, the only file built for the SHA extensions.
void Sha256BlocksShani(uint32_t state[8], const uint8_t* data, size_t blocks);
#endif

// The round constants, shared with the SHA-extensions block function.
alignas(16) extern const uint32_t kSha256K[64];
// A const at namespace scope has internal linkage by default in C++, so the extern declaration
// just above is what lets another file link to this table. The 16-byte alignment permits aligned
// SSE loads of four constants at a time.
alignas(16) const uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

namespace {

#if defined(_M_IX86) || defined(_M_X64) || (defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
// This only selects quicker loads. Where it stays undefined, the byte-by-byte forms below give the
// same values on any byte order.
#define VELOX_LITTLE_ENDIAN 1
#endif

// For both rotates n must lie in 1..31: with n of 0 the opposite shift would be by 32, which is
// undefined for a 32-bit value. Every use here passes a constant in that range.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t LoadLe32(const uint8_t* p) {
#if defined(VELOX_LITTLE_ENDIAN)
  uint32_t v;
  // The pointer may come straight from the caller's buffer at any alignment, so the word is copied
  // out rather than read through a cast pointer.
  std::memcpy(&v, p, 4);
  return v;
#else
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
#endif
}

inline uint32_t LoadBe32(const uint8_t* p) {
#if defined(VELOX_LITTLE_ENDIAN) && defined(__GNUC__)
  uint32_t v;
  std::memcpy(&v, p, 4);
  // Bytes 12 34 56 78 load as 0x78563412 on a little-endian machine and swap to 0x12345678. The
  // builtin is specific to GCC and Clang, so other compilers take the shift form.
  return __builtin_bswap32(v);
#else
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
#endif
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

inline void StoreBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// ---------------------------------------------------------------------------
// MD5

// The boolean functions are arranged so that the term involving b, the value
// produced by the previous step, is combined last: everything else can be
// computed while that step is still in flight. G is split into two disjoint
// AND terms that are simply added.
#define MD5_STEP_F(a, b, c, d, k, s, t) \
  a += LoadLe32(p + 4 * (k)) + (t);     \
  a += (d) ^ ((b) & ((c) ^ (d)));       \
  a = Rotl(a, s) + (b)
// Like the other step macros, this reads p from the enclosing function and expands to several
// statements, so it cannot be the body of an if or a loop without braces.
#define MD5_STEP_G(a, b, c, d, k, s, t)            \
  a += LoadLe32(p + 4 * (k)) + (t) + (~(d) & (c)); \
  a += (d) & (b);                                  \
  a = Rotl(a, s) + (b)
#define MD5_STEP_H(a, b, c, d, k, s, t) \
  a += LoadLe32(p + 4 * (k)) + (t);     \
  a += (b) ^ ((c) ^ (d));               \
  a = Rotl(a, s) + (b)
#define MD5_STEP_I(a, b, c, d, k, s, t) \
  a += LoadLe32(p + 4 * (k)) + (t);     \
  a += (c) ^ ((b) | ~(d));              \
  a = Rotl(a, s) + (b)

// The chaining values live in locals across the whole run and are written back once at the end; a
// run of zero blocks leaves state as it was.
void Md5Blocks(uint32_t state[4], const uint8_t* p, size_t blocks) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; blocks != 0; --blocks, p += 64) {
    // These are the values on entry to the block, needed again after the 64 steps have overwritten
    // a to d.
    const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
    // Each step changes only its first argument, and the argument list turns by one place per step
    // instead of the values being moved. The first step updates a, the second updates d with the
    // new a in the b position, and after four steps the names line up again. The steps form one
    // dependency chain, so their order is fixed.
    MD5_STEP_F(a, b, c, d, 0, 7, 0xd76aa478);
    MD5_STEP_F(d, a, b, c, 1, 12, 0xe8c7b756);
    MD5_STEP_F(c, d, a, b, 2, 17, 0x242070db);
    MD5_STEP_F(b, c, d, a, 3, 22, 0xc1bdceee);
    MD5_STEP_F(a, b, c, d, 4, 7, 0xf57c0faf);
    MD5_STEP_F(d, a, b, c, 5, 12, 0x4787c62a);
    MD5_STEP_F(c, d, a, b, 6, 17, 0xa8304613);
    MD5_STEP_F(b, c, d, a, 7, 22, 0xfd469501);
    MD5_STEP_F(a, b, c, d, 8, 7, 0x698098d8);
    MD5_STEP_F(d, a, b, c, 9, 12, 0x8b44f7af);
    MD5_STEP_F(c, d, a, b, 10, 17, 0xffff5bb1);
    MD5_STEP_F(b, c, d, a, 11, 22, 0x895cd7be);
    MD5_STEP_F(a, b, c, d, 12, 7, 0x6b901122);
    MD5_STEP_F(d, a, b, c, 13, 12, 0xfd987193);
    MD5_STEP_F(c, d, a, b, 14, 17, 0xa679438e);
    MD5_STEP_F(b, c, d, a, 15, 22, 0x49b40821);

    // The message words are now taken in the order (1 + 5i) mod 16, giving 1, 6, 11, 0 and so on,
    // so each word is still used once in these sixteen steps.
    MD5_STEP_G(a, b, c, d, 1, 5, 0xf61e2562);
    MD5_STEP_G(d, a, b, c, 6, 9, 0xc040b340);
    MD5_STEP_G(c, d, a, b, 11, 14, 0x265e5a51);
    MD5_STEP_G(b, c, d, a, 0, 20, 0xe9b6c7aa);
    MD5_STEP_G(a, b, c, d, 5, 5, 0xd62f105d);
    MD5_STEP_G(d, a, b, c, 10, 9, 0x02441453);
    MD5_STEP_G(c, d, a, b, 15, 14, 0xd8a1e681);
    MD5_STEP_G(b, c, d, a, 4, 20, 0xe7d3fbc8);
    MD5_STEP_G(a, b, c, d, 9, 5, 0x21e1cde6);
    MD5_STEP_G(d, a, b, c, 14, 9, 0xc33707d6);
    MD5_STEP_G(c, d, a, b, 3, 14, 0xf4d50d87);
    MD5_STEP_G(b, c, d, a, 8, 20, 0x455a14ed);
    MD5_STEP_G(a, b, c, d, 13, 5, 0xa9e3e905);
    MD5_STEP_G(d, a, b, c, 2, 9, 0xfcefa3f8);
    MD5_STEP_G(c, d, a, b, 7, 14, 0x676f02d9);
    MD5_STEP_G(b, c, d, a, 12, 20, 0x8d2a4c8a);

    // Here the word order is (5 + 3i) mod 16: 5, 8, 11, 14, 1 and so on.
    MD5_STEP_H(a, b, c, d, 5, 4, 0xfffa3942);
    MD5_STEP_H(d, a, b, c, 8, 11, 0x8771f681);
    MD5_STEP_H(c, d, a, b, 11, 16, 0x6d9d6122);
    MD5_STEP_H(b, c, d, a, 14, 23, 0xfde5380c);
    MD5_STEP_H(a, b, c, d, 1, 4, 0xa4beea44);
    MD5_STEP_H(d, a, b, c, 4, 11, 0x4bdecfa9);
    MD5_STEP_H(c, d, a, b, 7, 16, 0xf6bb4b60);
    MD5_STEP_H(b, c, d, a, 10, 23, 0xbebfbc70);
    MD5_STEP_H(a, b, c, d, 13, 4, 0x289b7ec6);
    MD5_STEP_H(d, a, b, c, 0, 11, 0xeaa127fa);
    MD5_STEP_H(c, d, a, b, 3, 16, 0xd4ef3085);
    MD5_STEP_H(b, c, d, a, 6, 23, 0x04881d05);
    MD5_STEP_H(a, b, c, d, 9, 4, 0xd9d4d039);
    MD5_STEP_H(d, a, b, c, 12, 11, 0xe6db99e5);
    MD5_STEP_H(c, d, a, b, 15, 16, 0x1fa27cf8);
    MD5_STEP_H(b, c, d, a, 2, 23, 0xc4ac5665);

    // The last sixteen steps take word 7i mod 16: 0, 7, 14, 5, 12 and so on.
    MD5_STEP_I(a, b, c, d, 0, 6, 0xf4292244);
    MD5_STEP_I(d, a, b, c, 7, 10, 0x432aff97);
    MD5_STEP_I(c, d, a, b, 14, 15, 0xab9423a7);
    MD5_STEP_I(b, c, d, a, 5, 21, 0xfc93a039);
    MD5_STEP_I(a, b, c, d, 12, 6, 0x655b59c3);
    MD5_STEP_I(d, a, b, c, 3, 10, 0x8f0ccc92);
    MD5_STEP_I(c, d, a, b, 10, 15, 0xffeff47d);
    MD5_STEP_I(b, c, d, a, 1, 21, 0x85845dd1);
    MD5_STEP_I(a, b, c, d, 8, 6, 0x6fa87e4f);
    MD5_STEP_I(d, a, b, c, 15, 10, 0xfe2ce6e0);
    MD5_STEP_I(c, d, a, b, 6, 15, 0xa3014314);
    MD5_STEP_I(b, c, d, a, 13, 21, 0x4e0811a1);
    MD5_STEP_I(a, b, c, d, 4, 6, 0xf7537e82);
    MD5_STEP_I(d, a, b, c, 11, 10, 0xbd3af235);
    MD5_STEP_I(c, d, a, b, 2, 15, 0x2ad7d2bb);
    MD5_STEP_I(b, c, d, a, 9, 21, 0xeb86d391);
    // Adding the entry values makes the block function one-way; the sums also serve as the entry
    // values of the next block.
    a += a0;
    b += b0;
    c += c0;
    d += d0;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

#undef MD5_STEP_F
#undef MD5_STEP_G
#undef MD5_STEP_H
#undef MD5_STEP_I

// ---------------------------------------------------------------------------
// SHA-256

const uint32_t kSha256Init[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// The names differ only by case: SHA_S0 and SHA_S1 mix the working variables in a round, while
// SHA_s0 and SHA_s1 expand the schedule and end in a plain shift, not a rotate. Swapping them
// still compiles but gives wrong digests.
#define SHA_S0(x) (Rotr(x, 2) ^ Rotr(x, 13) ^ Rotr(x, 22))
#define SHA_S1(x) (Rotr(x, 6) ^ Rotr(x, 11) ^ Rotr(x, 25))
#define SHA_s0(x) (Rotr(x, 7) ^ Rotr(x, 18) ^ ((x) >> 3))
#define SHA_s1(x) (Rotr(x, 17) ^ Rotr(x, 19) ^ ((x) >> 10))

// One round; the eight working variables rotate through the argument list
// instead of being moved. w is the schedule word for this round.
#define SHA_ROUND(a, b, c, d, e, f, g, h, i, w)                                    \
  do {                                                                             \
    uint32_t t1 = h + SHA_S1(e) + ((g) ^ ((e) & ((f) ^ (g)))) + kSha256K[i] + (w); \
    uint32_t t2 = SHA_S0(a) + (((a) & (b)) | ((c) & ((a) | (b))));                 \
    d += t1;                                                                       \
    h = t1 + t2;                                                                   \
  } while (0)

// Schedule word for round j >= 16, kept in a 16-entry ring.
#define SHA_W(j) (w[(j)&15] += SHA_s1(w[((j)-2) & 15]) + w[((j)-7) & 15] + SHA_s0(w[((j)-15) & 15]))

// W is the name of a macro that yields the schedule word. SHA_ROUND must expand its w argument
// exactly once, because both SHA_WLOAD and SHA_W write to the ring. After eight rounds the
// variables are back in their own places, so these groups can follow one another directly.
#define SHA_EIGHT(i, W)                                   \
  SHA_ROUND(a, b, c, d, e, f, g, h, (i) + 0, W((i) + 0)); \
  SHA_ROUND(h, a, b, c, d, e, f, g, (i) + 1, W((i) + 1)); \
  SHA_ROUND(g, h, a, b, c, d, e, f, (i) + 2, W((i) + 2)); \
  SHA_ROUND(f, g, h, a, b, c, d, e, (i) + 3, W((i) + 3)); \
  SHA_ROUND(e, f, g, h, a, b, c, d, (i) + 4, W((i) + 4)); \
  SHA_ROUND(d, e, f, g, h, a, b, c, (i) + 5, W((i) + 5)); \
  SHA_ROUND(c, d, e, f, g, h, a, b, (i) + 6, W((i) + 6)); \
  SHA_ROUND(b, c, d, e, f, g, h, a, (i) + 7, W((i) + 7))

#define SHA_WLOAD(j) (w[j] = LoadBe32(p + 4 * (j)))

void Sha256BlocksPortable(uint32_t state[8], const uint8_t* p, size_t blocks) {
  uint32_t w[16];
  for (; blocks != 0; --blocks, p += 64) {
    // Unlike in Md5Blocks, state itself keeps the entry values while the locals are worked on, so
    // no separate copies are needed for the additions at the end.
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    SHA_EIGHT(0, SHA_WLOAD);
    SHA_EIGHT(8, SHA_WLOAD);
    // From round 16 on, slot j & 15 still holds the word from 16 rounds earlier and is updated in
    // place. Round 16 adds terms from slots 14, 9 and 1 to slot 0. The rounds must therefore run
    // strictly in order.
    SHA_EIGHT(16, SHA_W);
    SHA_EIGHT(24, SHA_W);
    SHA_EIGHT(32, SHA_W);
    SHA_EIGHT(40, SHA_W);
    SHA_EIGHT(48, SHA_W);
    SHA_EIGHT(56, SHA_W);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#undef SHA_S0
#undef SHA_S1
#undef SHA_s0
#undef SHA_s1
#undef SHA_ROUND
#undef SHA_W
#undef SHA_EIGHT
#undef SHA_WLOAD

using Sha256BlockFn = void (*)(uint32_t state[8], const uint8_t* data, size_t blocks);

// Atomic because it may be changed while other threads hash; relaxed order is enough, as it guards
// no other data.
std::atomic<bool> g_sha256ForcePortable{false};

bool DetectSha256Hardware() {
#if defined(VELOX_HAVE_SHANI)
  unsigned a = 0, b = 0, c = 0, d = 0;
#if defined(_MSC_VER)
  int r[4];
  __cpuid(r, 0);
  // Leaf 7 may be queried only if the CPU reports it, since a request above the highest leaf can
  // return unrelated data.
  if (r[0] < 7) return false;
  __cpuid(r, 1);
  c = unsigned(r[2]);
  __cpuidex(r, 7, 0);
  b = unsigned(r[1]);
#else
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  // The leaf 7 query below overwrites all four registers, so the leaf 1 value is set aside first.
  const unsigned leaf1Ecx = c;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  c = leaf1Ecx;
#endif
  // SSE4.1 is bit 19 of ECX from leaf 1, and the SHA extensions are bit 29 of EBX from leaf 7,
  // subleaf 0. Both are required.
  const bool sse41 = (c >> 19) & 1;
  const bool sha = (b >> 29) & 1;
  return sse41 && sha;
#else
  return false;
#endif
}

bool Sha256Hardware() {
  // The static is initialised on first use, once even with several threads calling, so CPUID is
  // not queried for each update.
  static const bool available = DetectSha256Hardware();
  return available;
}

Sha256BlockFn PickSha256Blocks() {
#if defined(VELOX_HAVE_SHANI)
  // Only the detection is cached; the override is read at each call. A message can thus start on
  // one block function and finish on the other, which requires both to keep state in the same
  // layout.
  if (Sha256Hardware() && !g_sha256ForcePortable.load(std::memory_order_relaxed)) return Sha256BlocksShani;
#endif
  return Sha256BlocksPortable;
}

// Feeds bytes through a 64-byte block buffer holding `used` bytes already:
// whole blocks go straight to `blocks`, the tail stays in the buffer.
template <class Blocks>
void AbsorbBytes(uint8_t buffer[64], size_t used, const uint8_t* in, size_t len, Blocks blocks) {
  // used must be below 64. Buffered bytes come first in the message, so that block is completed
  // and hashed before anything is taken directly from the input. With used 60 and len 200, 4 bytes
  // complete the buffer, three whole blocks (192 bytes) are hashed in place and 4 bytes remain.
  if (used != 0) {
    const size_t take = 64 - used;
    if (len < take) {
      std::memcpy(buffer + used, in, len);
      return;
    }
    std::memcpy(buffer + used, in, take);
    blocks(buffer, 1);
    in += take;
    len -= take;
  }
  if (len >= 64) {
    blocks(in, len / 64);
    in += len & ~size_t(63);
    len &= 63;
  }
  // At this point the buffer holds nothing pending, so the tail starts at offset 0.
  if (len != 0) std::memcpy(buffer, in, len);
}

}  // namespace

// ---------------------------------------------------------------------------

void Md5Init(Md5Context* ctx) {
  if (!ctx) return;
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  ctx->count[0] = 0;
  ctx->count[1] = 0;
  std::memset(ctx->buffer, 0, sizeof ctx->buffer);
}

void Md5Update(Md5Context* ctx, const void* bytes, size_t len) {
  if (!ctx || !bytes || len == 0) return;
  const uint8_t* in = static_cast<const uint8_t*>(bytes);

  // The count is in bits, so 100 bytes so far give 800 >> 3 = 100, and 100 & 63 = 36 bytes
  // pending. This must be read before the count is advanced.
  size_t used = (ctx->count[0] >> 3) & 63;
  const uint64_t bits = uint64_t(len) << 3;  // wraps past 2^61 bytes, as the count itself does
  const uint32_t lo = ctx->count[0] + uint32_t(bits);
  // An unsigned sum smaller than one of its terms has wrapped: 0xFFFFFFF8 plus 8 bits gives 0 and
  // carries 1 into the high half.
  ctx->count[1] += uint32_t(bits >> 32) + (lo < ctx->count[0] ? 1 : 0);
  ctx->count[0] = lo;

  AbsorbBytes(ctx->buffer, used, in, len, [ctx](const uint8_t* p, size_t n) { Md5Blocks(ctx->state, p, n); });
}

void Md5Final(Md5Context* ctx, uint8_t out[16]) {
  if (!ctx) return;
  const uint32_t lo = ctx->count[0], hi = ctx->count[1];
  size_t used = (lo >> 3) & 63;
  // At most 63 bytes are pending, so there is always room for the 0x80 marker. Padding is written
  // directly to the buffer and does not enter the length.
  ctx->buffer[used++] = 0x80;
  // The length needs the last 8 bytes of a block. A tail of 55 bytes plus the marker just fits;
  // with 56, the rest of this block is zeroed and hashed and the length goes into another one.
  if (used > 56) {
    std::memset(ctx->buffer + used, 0, 64 - used);
    Md5Blocks(ctx->state, ctx->buffer, 1);
    used = 0;
  }
  std::memset(ctx->buffer + used, 0, 56 - used);
  StoreLe32(ctx->buffer + 56, lo);
  StoreLe32(ctx->buffer + 60, hi);
  Md5Blocks(ctx->state, ctx->buffer, 1);
  // With a null out the digest is dropped, but the context is still finished and cleared.
  if (out) {
    for (int i = 0; i < 4; ++i) StoreLe32(out + 4 * i, ctx->state[i]);
  }
  // This clears the chaining values too, so Md5Init has to run before the context is used again.
  std::memset(ctx, 0, sizeof *ctx);
}

void Sha256Init(Sha256Context* ctx) {
  if (!ctx) return;
  std::memcpy(ctx->state, kSha256Init, sizeof ctx->state);
  ctx->count = 0;
  std::memset(ctx->buffer, 0, sizeof ctx->buffer);
}

void Sha256Update(Sha256Context* ctx, const void* bytes, size_t len) {
  if (!ctx || !bytes || len == 0) return;
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  const Sha256BlockFn blocksFn = PickSha256Blocks();

  size_t used = size_t(ctx->count & 63);
  ctx->count += len;

  AbsorbBytes(ctx->buffer, used, in, len, [ctx, blocksFn](const uint8_t* p, size_t n) { blocksFn(ctx->state, p, n); });
}

void Sha256Final(Sha256Context* ctx, uint8_t out[32]) {
  if (!ctx) return;
  const Sha256BlockFn blocksFn = PickSha256Blocks();
  // The count is kept in bytes and converted only here. The length goes out as big-endian, high
  // half first, the reverse of MD5: a 3-byte message ends in a length of 24, so its last byte is
  // 0x18.
  const uint64_t bits = ctx->count << 3;
  size_t used = size_t(ctx->count & 63);
  ctx->buffer[used++] = 0x80;
  if (used > 56) {
    std::memset(ctx->buffer + used, 0, 64 - used);
    blocksFn(ctx->state, ctx->buffer, 1);
    used = 0;
  }
  std::memset(ctx->buffer + used, 0, 56 - used);
  StoreBe32(ctx->buffer + 56, uint32_t(bits >> 32));
  StoreBe32(ctx->buffer + 60, uint32_t(bits));
  blocksFn(ctx->state, ctx->buffer, 1);
  if (out) {
    for (int i = 0; i < 8; ++i) StoreBe32(out + 4 * i, ctx->state[i]);
  }
  Sha256Init(ctx);
}

// Takes effect at the next Sha256Update or Sha256Final that picks a block function, even in the
// middle of a message.
void Sha256SetForcePortable(bool force) { g_sha256ForcePortable.store(force, std::memory_order_relaxed); }

// Reports the detection alone, so the answer stays the same while the portable function is forced.
bool Sha256HardwareAvailable() { return Sha256Hardware(); }
