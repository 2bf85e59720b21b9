#include "module/formats/rsa.h"

#include <cstring>

namespace mp {

namespace {

using Wide = uint64_t;

void Zero(Digit* a, size_t cap) {
  if (a && cap) std::memset(a, 0, cap * sizeof(Digit));
}

void Copy(Digit* dst, const Digit* src, size_t n) {
  if (n && dst != src) std::memmove(dst, src, n * sizeof(Digit));
}

unsigned LeadingZeros(Digit x) {
  unsigned n = 0;
  for (Digit bit = Digit(1) << 31; bit && !(x & bit); bit >>= 1) ++n;
  return n;
}

}  // namespace

bool FromBytes(Digit* a, size_t cap, const uint8_t* bytes, size_t len) {
  if (!a) return false;
  Zero(a, cap);
  if (len && !bytes) return false;
  // Leading zero bytes are allowed even past the capacity.
  size_t start = 0;
  while (start < len && bytes[start] == 0) ++start;
  const size_t significant = len - start;
  if (significant > cap * sizeof(Digit)) return false;
  for (size_t i = 0; i < significant; ++i) {
    const uint8_t byte = bytes[len - 1 - i];
    a[i / 4] |= Digit(byte) << (8 * (i % 4));
  }
  return true;
}

bool ToBytes(uint8_t* out, size_t len, const Digit* a, size_t cap) {
  if (!out) return false;
  if (len) std::memset(out, 0, len);
  if (!a) return false;
  const size_t digits = DigitCount(a, cap);
  // Every byte of the value above the low len must be zero.
  for (size_t i = len; i < digits * sizeof(Digit); ++i) {
    if ((a[i / 4] >> (8 * (i % 4))) & 0xFF) return false;
  }
  const size_t have = digits * sizeof(Digit);
  for (size_t i = 0; i < len && i < have; ++i) {
    out[len - 1 - i] = uint8_t(a[i / 4] >> (8 * (i % 4)));
  }
  return true;
}

int Compare(const Digit* a, const Digit* b, size_t cap) {
  for (size_t i = cap; i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

size_t DigitCount(const Digit* a, size_t cap) {
  while (cap > 0 && a[cap - 1] == 0) --cap;
  return cap;
}

void Multiply(Digit* r, const Digit* a, const Digit* b, size_t cap) {
  Zero(r, 2 * cap);
  const size_t na = DigitCount(a, cap);
  const size_t nb = DigitCount(b, cap);
  for (size_t i = 0; i < na; ++i) {
    const Wide ai = a[i];
    Wide carry = 0;
    for (size_t j = 0; j < nb; ++j) {
      // ai * b[j] + r + carry is at most (2^32 - 1)^2 + 2 (2^32 - 1) = 2^64 - 1.
      const Wide t = ai * b[j] + r[i + j] + carry;
      r[i + j] = Digit(t);
      carry = t >> 32;
    }
    r[i + nb] = Digit(carry);
  }
}

void ShiftLeft(Digit* r, const Digit* a, size_t cap, size_t bits) {
  const size_t digits = bits / 32;
  const unsigned rest = unsigned(bits % 32);
  if (digits >= cap) {
    Zero(r, cap);
    return;
  }
  // From the top down so that r may be a.
  for (size_t i = cap; i-- > digits;) {
    Digit v = a[i - digits] << rest;
    if (rest && i - digits > 0) v |= a[i - digits - 1] >> (32 - rest);
    r[i] = v;
  }
  Zero(r, digits);
}

void ShiftRight(Digit* r, const Digit* a, size_t cap, size_t bits) {
  const size_t digits = bits / 32;
  const unsigned rest = unsigned(bits % 32);
  if (digits >= cap) {
    Zero(r, cap);
    return;
  }
  const size_t keep = cap - digits;
  for (size_t i = 0; i < keep; ++i) {
    Digit v = a[i + digits] >> rest;
    if (rest && i + digits + 1 < cap) v |= a[i + digits + 1] << (32 - rest);
    r[i] = v;
  }
  Zero(r + keep, digits);
}

bool DivMod(Digit* q, Digit* r, const Digit* a, size_t acap, const Digit* d, size_t dcap) {
  Zero(q, acap);
  Zero(r, dcap);
  if (!a || !d || acap > 2 * kMaxDigits || dcap > kMaxDigits) return false;
  const size_t n = DigitCount(d, dcap);
  if (n == 0) return false;
  const size_t m = DigitCount(a, acap);

  if (m < n) {
    if (r) Copy(r, a, m);
    return true;
  }

  if (n == 1) {
    const Wide div = d[0];
    Wide rem = 0;
    for (size_t i = m; i-- > 0;) {
      const Wide cur = (rem << 32) | a[i];
      if (q) q[i] = Digit(cur / div);
      rem = cur % div;
    }
    if (r) r[0] = Digit(rem);
    return true;
  }

  // Normalise so that the divisor's top digit has its high bit set; then
  // the quotient digit estimated from the top digits is at most two too
  // large, and the check against the second divisor digit makes it almost
  // always exact.
  const unsigned s = LeadingZeros(d[n - 1]);
  Digit vn[kMaxDigits];
  Digit un[2 * kMaxDigits + 1];
  for (size_t i = n; i-- > 0;) {
    vn[i] = (d[i] << s) | (s && i ? d[i - 1] >> (32 - s) : 0);
  }
  un[m] = s ? a[m - 1] >> (32 - s) : 0;
  for (size_t i = m; i-- > 0;) {
    un[i] = (a[i] << s) | (s && i ? a[i - 1] >> (32 - s) : 0);
  }

  const Wide base = Wide(1) << 32;
  const Wide vTop = vn[n - 1];
  const Wide vNext = vn[n - 2];
  for (size_t j = m - n + 1; j-- > 0;) {
    const Wide num = (Wide(un[j + n]) << 32) | un[j + n - 1];
    Wide qhat = num / vTop;
    Wide rhat = num % vTop;
    while (qhat >= base || qhat * vNext > ((rhat << 32) | un[j + n - 2])) {
      --qhat;
      rhat += vTop;
      if (rhat >= base) break;
    }

    // un[j .. j+n] -= qhat * vn.
    Wide carry = 0;
    Wide borrow = 0;
    for (size_t i = 0; i < n; ++i) {
      const Wide p = qhat * vn[i] + carry;
      carry = p >> 32;
      const Wide diff = Wide(un[i + j]) - Digit(p) - borrow;
      un[i + j] = Digit(diff);
      borrow = diff >> 63;
    }
    const Wide diff = Wide(un[j + n]) - carry - borrow;
    un[j + n] = Digit(diff);

    if (diff >> 63) {
      // The estimate was one too large: add the divisor back.
      --qhat;
      Wide c = 0;
      for (size_t i = 0; i < n; ++i) {
        const Wide t = Wide(un[i + j]) + vn[i] + c;
        un[i + j] = Digit(t);
        c = t >> 32;
      }
      un[j + n] = Digit(un[j + n] + c);
    }
    if (q) q[j] = Digit(qhat);
  }

  if (r) {
    for (size_t i = 0; i < n; ++i) {
      r[i] = (un[i] >> s) | (s ? un[i + 1] << (32 - s) : 0);
    }
  }
  return true;
}

bool ModMul(Digit* r, const Digit* a, const Digit* b, const Digit* n, size_t cap) {
  if (cap > kMaxDigits) return false;
  Digit product[2 * kMaxDigits];
  Multiply(product, a, b, cap);
  return DivMod(nullptr, r, product, 2 * cap, n, cap);
}

bool ModExp(Digit* r, const Digit* b, const Digit* e, const Digit* n, size_t cap) {
  if (cap == 0 || cap > kMaxDigits || DigitCount(n, cap) == 0) {
    Zero(r, cap <= kMaxDigits ? cap : 0);
    return false;
  }

  // powers[k] = b^k mod n for the two-bit window.
  Digit powers[4][kMaxDigits];
  Digit t[kMaxDigits];
  Zero(powers[0], cap);
  powers[0][0] = 1;
  DivMod(nullptr, powers[1], b, cap, n, cap);
  ModMul(powers[2], powers[1], powers[1], n, cap);
  ModMul(powers[3], powers[2], powers[1], n, cap);
  // 1 mod n, which is 0 when n is 1.
  DivMod(nullptr, t, powers[0], cap, n, cap);

  const size_t top = DigitCount(e, cap);
  for (size_t i = top; i-- > 0;) {
    const Digit word = e[i];
    int shift = 30;
    if (i == top - 1) {
      while (shift > 0 && ((word >> shift) & 3) == 0) shift -= 2;
    }
    for (; shift >= 0; shift -= 2) {
      ModMul(t, t, t, n, cap);
      ModMul(t, t, t, n, cap);
      const unsigned pair = (word >> shift) & 3;
      if (pair) ModMul(t, t, powers[pair], n, cap);
    }
  }
  Copy(r, t, cap);
  return true;
}

}  // namespace mp

namespace {

constexpr size_t kMaxModulusBytes = mp::kMaxDigits * sizeof(mp::Digit);

// Block type 1: 00 01, a run of FF, 00, data. The FF run may reach as far as
// the second-last byte, which leaves the last byte to be the separator.
uint32_t UnpadType1(const uint8_t* em, size_t k, uint8_t* out, uint32_t* inOutLen) {
  if (k < 3 || em[0] != 0x00 || em[1] != 0x01) return kRsaDataError;
  size_t i = 2;
  while (i < k - 1 && em[i] == 0xFF) ++i;
  if (em[i] != 0x00) return kRsaDataError;
  const size_t dataLen = k - 1 - i;
  if (dataLen > *inOutLen) return kRsaLengthError;
  *inOutLen = uint32_t(dataLen);
  // Fewer than eight FF bytes.
  if (dataLen + 11 > k) return kRsaDataError;
  if (dataLen) std::memcpy(out, em + i + 1, dataLen);
  return kRsaOk;
}

// Bit count from the record header; the record must be at least 2 bytes.
size_t ModulusBytes(const uint8_t* keyRecord) {
  const unsigned bits = unsigned(keyRecord[0]) | unsigned(keyRecord[1]) << 8;
  return (bits + 7) / 8;
}

// c = in, n and e from the record, all within cap digits; k <= cap * 4 is
// the caller's to ensure. Runs steps 3 to 6.
uint32_t PublicDecrypt(const uint8_t* in, size_t inLen, const uint8_t* keyRecord, size_t k, size_t cap, uint8_t* out,
                       uint32_t* inOutLen) {
  mp::Digit c[mp::kMaxDigits], n[mp::kMaxDigits], e[mp::kMaxDigits], m[mp::kMaxDigits];
  if (!mp::FromBytes(c, cap, in, inLen) || !mp::FromBytes(n, cap, keyRecord + 2, k) ||
      !mp::FromBytes(e, cap, keyRecord + 2 + k, k)) {
    return kRsaLengthError;
  }
  // Also covers a zero modulus, so the division below always has a divisor.
  if (mp::Compare(c, n, cap) >= 0) return kRsaDataError;
  if (!mp::ModExp(m, c, e, n, cap)) return kRsaDataError;

  uint8_t em[kMaxModulusBytes];
  // m < n < 256^k, so it always fits.
  if (!mp::ToBytes(em, k, m, cap)) return kRsaDataError;
  return UnpadType1(em, k, out, inOutLen);
}

bool ArgumentsUsable(const uint8_t* in, size_t inLen, const uint8_t* keyRecord, const uint8_t* out,
                     const uint32_t* inOutLen) {
  if (!keyRecord || !inOutLen || (inLen && !in)) return false;
  return out || *inOutLen == 0;
}

}  // namespace

uint32_t RsaPublicDecrypt1024(size_t inLen, const uint8_t* in, const uint8_t* keyRecord, size_t keyRecordLen,
                              uint8_t* out, uint32_t* inOutLen) {
  if (!ArgumentsUsable(in, inLen, keyRecord, out, inOutLen)) return kRsaDataError;
  if (keyRecordLen < 2) return kRsaLengthError;
  const size_t k = ModulusBytes(keyRecord);
  if (inLen > k) return kRsaLengthError;
  if (k > 1024 / 8 || keyRecordLen < 2 + 2 * k) return kRsaLengthError;
  return PublicDecrypt(in, inLen, keyRecord, k, mp::kDigits1024, out, inOutLen);
}

uint32_t RsaPublicDecrypt1024(size_t inLen, const uint8_t* in, const uint8_t* keyRecord, uint8_t* out,
                              uint32_t* inOutLen) {
  if (!keyRecord) return kRsaDataError;
  return RsaPublicDecrypt1024(inLen, in, keyRecord, 2 + 2 * ModulusBytes(keyRecord), out, inOutLen);
}

uint32_t RsaPublicDecrypt4096(const uint8_t* keyRecord, size_t keyRecordLen, const uint8_t in[512], uint8_t* out,
                              uint32_t* inOutLen) {
  constexpr size_t kBytes = 4096 / 8;
  if (!ArgumentsUsable(in, kBytes, keyRecord, out, inOutLen)) return kRsaDataError;
  if (keyRecordLen < 2) return kRsaLengthError;
  const size_t k = ModulusBytes(keyRecord);
  if (k != kBytes || keyRecordLen < 2 + 2 * k) return kRsaLengthError;
  return PublicDecrypt(in, kBytes, keyRecord, k, mp::kDigits4096, out, inOutLen);
}

uint32_t RsaPublicDecrypt4096(const uint8_t* keyRecord, const uint8_t in[512], uint8_t* out, uint32_t* inOutLen) {
  if (!keyRecord) return kRsaDataError;
  return RsaPublicDecrypt4096(keyRecord, 2 + 2 * ModulusBytes(keyRecord), in, out, inOutLen);
}
