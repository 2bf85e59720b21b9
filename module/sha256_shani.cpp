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

namespace {

alignas(16) const uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5,
    0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3,
    0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc,
    0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
    0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3,
    0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5,
    0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
    0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

}  // namespace

// Four rounds: the instruction does two at a time, taking its two message
// words from the low half of the operand.
#define SHA_QUAD(i, w)                                                              \
    do {                                                                            \
        __m128i m = _mm_add_epi32(w, _mm_load_si128(reinterpret_cast<const __m128i*>(kK + 4 * (i)))); \
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, m);                                 \
        m = _mm_shuffle_epi32(m, 0x0E);                                              \
        abef = _mm_sha256rnds2_epu32(abef, cdgh, m);                                 \
    } while (0)

// Next four schedule words from the previous sixteen (w16 oldest, w4 newest);
// the result replaces the oldest.
#define SHA_SCHEDULE(w16, w12, w8, w4)                                              \
    w16 = _mm_sha256msg2_epu32(                                                     \
        _mm_add_epi32(_mm_sha256msg1_epu32(w16, w12), _mm_alignr_epi8(w4, w8, 4)), w4)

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
