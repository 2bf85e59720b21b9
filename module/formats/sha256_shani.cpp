// SHA-256 block function on the x86 SHA extensions. This file alone is built
// with -msha -msse4.1; digest.cpp calls it only after CPUID has confirmed both.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

// 32-bit Windows callers guarantee only 4-byte stack alignment, while spilled
// XMM values need 16: realign on entry rather than trust the caller.
#if defined(__i386__) && defined(__GNUC__)
#define VELOX_REALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define VELOX_REALIGN_STACK
#endif

void Sha256BlocksShani(uint32_t state[8], const uint8_t* data, size_t blocks);

// Round constants, 16-byte aligned for the loads below (digest.cpp).
extern const uint32_t kSha256K[64];

// Four rounds: the instruction does two at a time, taking its two message
// words from the low half of the operand.
#define SHA_QUAD(i, w)                                                                                  \
  do {                                                                                                  \
    __m128i m = _mm_add_epi32(w, _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256K + 4 * (i)))); \
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, m);                                                        \
    m = _mm_shuffle_epi32(m, 0x0E);                                                                     \
    abef = _mm_sha256rnds2_epu32(abef, cdgh, m);                                                        \
  } while (0)

// Next four schedule words from the previous sixteen (w16 oldest, w4 newest);
// the result replaces the oldest.
#define SHA_SCHEDULE(w16, w12, w8, w4) \
  w16 = _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(w16, w12), _mm_alignr_epi8(w4, w8, 4)), w4)

VELOX_REALIGN_STACK
void Sha256BlocksShani(uint32_t state[8], const uint8_t* data, size_t blocks) {
  if (blocks == 0) return;
  const __m128i bswap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);

  // The instructions want the state as {A,B,E,F} and {C,D,G,H}, highest
  // lane first.
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

  for (; blocks != 0; --blocks, data += 64) {
    const __m128i abefSaved = abef;
    const __m128i cdghSaved = cdgh;
    __m128i w0, w1, w2, w3;
    w0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 0)), bswap);
    SHA_QUAD(0, w0);
    w1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16)), bswap);
    SHA_QUAD(1, w1);
    w2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 32)), bswap);
    SHA_QUAD(2, w2);
    w3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 48)), bswap);
    SHA_QUAD(3, w3);
    SHA_SCHEDULE(w0, w1, w2, w3);
    SHA_QUAD(4, w0);
    SHA_SCHEDULE(w1, w2, w3, w0);
    SHA_QUAD(5, w1);
    SHA_SCHEDULE(w2, w3, w0, w1);
    SHA_QUAD(6, w2);
    SHA_SCHEDULE(w3, w0, w1, w2);
    SHA_QUAD(7, w3);
    SHA_SCHEDULE(w0, w1, w2, w3);
    SHA_QUAD(8, w0);
    SHA_SCHEDULE(w1, w2, w3, w0);
    SHA_QUAD(9, w1);
    SHA_SCHEDULE(w2, w3, w0, w1);
    SHA_QUAD(10, w2);
    SHA_SCHEDULE(w3, w0, w1, w2);
    SHA_QUAD(11, w3);
    SHA_SCHEDULE(w0, w1, w2, w3);
    SHA_QUAD(12, w0);
    SHA_SCHEDULE(w1, w2, w3, w0);
    SHA_QUAD(13, w1);
    SHA_SCHEDULE(w2, w3, w0, w1);
    SHA_QUAD(14, w2);
    SHA_SCHEDULE(w3, w0, w1, w2);
    SHA_QUAD(15, w3);
    abef = _mm_add_epi32(abef, abefSaved);
    cdgh = _mm_add_epi32(cdgh, cdghSaved);
  }

  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}
