// RSA public-key operation with PKCS#1 v1.5 block type 1 unpadding, used to
// recover the digest carried in a signature.
//
// Key record layout: a 16-bit little-endian bit count B, then the modulus and
// the public exponent, each big-endian and (B + 7) / 8 bytes long. That byte
// length is called k below; the record is 2 + 2k bytes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kRsaOk = 0;
// Input not smaller than the modulus, block type 1 layout wrong, or a null
// pointer where data are needed.
constexpr uint32_t kRsaDataError = 0x0401;
// Input longer than the modulus, key of the wrong size for the form, key
// record shorter than its own bit count says, or data larger than the
// caller's buffer.
constexpr uint32_t kRsaLengthError = 0x0406;

// 1024-bit form. `in` holds inLen big-endian bytes (at most k). Keys of up to
// 1024 bits are handled, their modulus and exponent read at the record's k;
// longer keys give kRsaLengthError.
//
// On entry *inOutLen is the capacity of `out`. When the recovered data do not
// fit, kRsaLengthError is returned and *inOutLen is left alone; otherwise it
// receives the data length, even when the padding is then rejected for having
// fewer than eight 0xFF bytes.
uint32_t RsaPublicDecrypt1024(size_t inLen, const uint8_t* in, const uint8_t* keyRecord, uint8_t* out,
                              uint32_t* inOutLen);

// 4096-bit form: the key must be exactly 4096 bits in bytes (k == 512), and
// `in` is always 512 bytes. *inOutLen as above.
uint32_t RsaPublicDecrypt4096(const uint8_t* keyRecord, const uint8_t in[512], uint8_t* out, uint32_t* inOutLen);

// The same with the size of the buffer holding the key record, for records
// that come from outside: a record shorter than 2 + 2k bytes gives
// kRsaLengthError instead of being read past its end. The forms above trust
// the record's own bit count.
uint32_t RsaPublicDecrypt1024(size_t inLen, const uint8_t* in, const uint8_t* keyRecord, size_t keyRecordLen,
                              uint8_t* out, uint32_t* inOutLen);
uint32_t RsaPublicDecrypt4096(const uint8_t* keyRecord, size_t keyRecordLen, const uint8_t in[512], uint8_t* out,
                              uint32_t* inOutLen);

// Fixed-capacity multi-precision naturals behind the above, exposed for
// tests. A number is an array of `cap` 32-bit digits, least significant
// first. Nothing is ever written or read beyond the capacities passed in;
// capacities above kMaxDigits (or 2 * kMaxDigits for a dividend) are refused.
namespace mp {

using Digit = uint32_t;
constexpr size_t kDigits1024 = 33;
constexpr size_t kDigits4096 = 129;
constexpr size_t kMaxDigits = kDigits4096;

// Big-endian bytes to a number. False (and a set to zero) if the value does
// not fit in cap digits.
bool FromBytes(Digit* a, size_t cap, const uint8_t* bytes, size_t len);
// Number to exactly len big-endian bytes. False (and out zeroed) if it does
// not fit.
bool ToBytes(uint8_t* out, size_t len, const Digit* a, size_t cap);

// -1, 0 or 1.
int Compare(const Digit* a, const Digit* b, size_t cap);
// Index of the highest non-zero digit plus one; 0 for zero.
size_t DigitCount(const Digit* a, size_t cap);

// r (2 * cap digits) = a * b. r must not overlap a or b.
void Multiply(Digit* r, const Digit* a, const Digit* b, size_t cap);

// r = a shifted by any number of bits, keeping the low cap digits. r may be a.
void ShiftLeft(Digit* r, const Digit* a, size_t cap, size_t bits);
void ShiftRight(Digit* r, const Digit* a, size_t cap, size_t bits);

// a (acap digits) = q * d + r with r < d. q has acap digits, r has dcap;
// either may be null, and neither may overlap a or d. False, with q and r
// zeroed, when d is zero or a capacity is too large.
bool DivMod(Digit* q, Digit* r, const Digit* a, size_t acap, const Digit* d, size_t dcap);

// r = a * b mod n, all cap digits; r may be a or b. False when n is zero.
bool ModMul(Digit* r, const Digit* a, const Digit* b, const Digit* n, size_t cap);

// r = b ^ e mod n, all cap digits; r may alias an input. False when n is zero.
bool ModExp(Digit* r, const Digit* b, const Digit* e, const Digit* n, size_t cap);

}  // namespace mp
