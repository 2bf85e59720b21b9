/*
 * Checks RSA public-key decryption with block type 1 padding, in a 1024 and a 4096 form, together
 * with the multi-precision arithmetic in mp. KeyRecord builds the binary key record, and Run1024
 * and Run4096 copy the arguments into exactly sized buffers, make the call and hand back an
 * Outcome to compare. Real signatures exercise the whole path, while keys with exponent 1 let the
 * layout tests feed a padded block straight in. The mp tests use fixed results for modular
 * exponentiation, multiply back to check division, and compare shifts bit by bit. Random input
 * comes from fixed seeds, so a failing case repeats.
 */
#include "module/formats/rsa.h"

#include "module/formats/digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using mp::Digit;

// An odd count of digits reads as if led by a 0.
Bytes FromHex(const std::string& hex) {
  // The zero goes on the left so that the value is kept: "400" becomes the bytes 04 00, not 40 00.
  // The modular exponentiation cases need this, as they are written without leading zeros.
  const std::string h = hex.size() % 2 ? "0" + hex : hex;
  Bytes b(h.size() / 2);
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(std::stoul(h.substr(2 * i, 2), nullptr, 16));
  return b;
}

// ---------------------------------------------------------------------------
// Reference signatures: test-only keys (public exponent 65537) made for this
// file; only their moduli and signatures are kept. Each signature is a
// block type 1 signature over the raw digest of the message next to it.

const Bytes kModulus1024 = FromHex(
    "93f8076e78782c3a77642bafd876be4b9a4d2652ef9aa542f8fbbb30e3ce589ac479ca5bacab945e5d8e9ffc"
    "b664456b751adbe7020d2fe3f55748fd3d2cdf9a6e054e2182967db2639d7462ec17621ef9f7339de3e01863"
    "2e12e1367e33d08ec22fecae0babd1f500d13e90334f21d74c7c93dfeacf8658c46727a67f873057");

// Belongs to kMessage1024 and kModulus1024; a change to one of the three makes the real-signature
// test fail.
const Bytes kSignature1024 = FromHex(
    "57ba208ef2fb620ce9b6483a80d9694825221bd07bf3d7af33dcc0b9caa0917c71c70b30cc29ad184ef090f9"
    "692f4b627382a3964c04ceca91e8d7ab49c68fb4e7352bf9f2ed69296622a26cf9d29d827e1912e7b3449572"
    "912b5864793414758b4ffe1565a3ac08df903c3ec1572c085a7e07413f6233b301ebc031f357247f");

// Made with the same key as kSignature1024. The value fits in 127 bytes, so the written 128-byte
// form starts with 00, which lets one test pass it with and without that byte.
const Bytes kSignature1024Short = FromHex(
    "007f33013da8ee3efaa52e19a8c0b6e2f00367297760bb6d580bc61e29d2c830dddef3803c318eb27b2398fb"
    "d4b55b4ed8f27d0b0565eda7c2a02d4a4e95b8464ceea7b828950c79eb7303ff5a0e6157512e62f54149a2fd"
    "867352085a512f07cbaa62593b857bd728dc9bbe167b3909b3bb5554f95aae605c584baf26fde5fc");

const Bytes kModulus4096 = FromHex(
    "b9bfab9da993ef67c9733c47b4633dde769ef978716084a58b88339a137575023f8230bc644e300efb297abb"
    "6716ffe16cd3dc974f9614c5e096d8e59413aaab456e9d9888c6edfb1fc6214db89cfa04e870e088522c1114"
    "646ea390c7a15fba62ece3bba322340d010c468f3f414871c1a713a68248e1ca84c398b78937fda38303bdc3"
    "bac62568fec506fa09d07080e3012f4d29ce7035e79b32e03bc32e3e88fe338649dce732c1925e5f9a1780eb"
    "23f32ac5bc0960c810af9f98ba8faa0cdd6a446fede38d71c9522373c701d2878a8acce2fe333a01551cc3da"
    "aad3932f19c47940001a2770ff7abeee642cf78d36fea6573c2c8d9af753eb4d7f5f701dd4143587ce69154b"
    "1d3401852f1e0374d1fcdda094cbba859a09e2399186a3e2c0123bd51e0f4dbf4cc87beb6d04f335c4581cfc"
    "8395ccd32f4c019145a32b42c73bd4400fccfdbd6a39f67f2b114b8213853b374ed925b30e8864bda01eeb64"
    "df3f77daf42d04bac69538f5f2e50a7e149c041f80f40014ca302c77b9d8f4765d92650749e89bb4bdd36bae"
    "04a7bd43b86efa70400de249f4485bc1712700f814a04188d590806a17d987e66e4deab3ad1bdb862c06689a"
    "6a082a4e1d8b66474242b409fc5746b55e0d1433611b145d3bc81d3de5d042040d3ae62370e5c05ee6900f21"
    "ae207110fe377ee396e5f4cab17e8d226a74bd69179a038642f9ed43");

const Bytes kSignature4096 = FromHex(
    "19b5f29c467c5b656be95de869e9ef5d702850c439d1e4591478740c32570ef29a17fef67030b38c5777ed58"
    "f2ec58527ac63ad5112d4ce476822e9152fac9719a30588144f77a20f89eff2bda2b1bc1b703fb61b11df2fb"
    "9493c71e276f630d8e7b4c18d52b46d44f90e462c07cc9045b0655d89c9a1104736d1d85ad9939a417badc30"
    "dae6251295c9182e8c27ed3369430ce508d0cf2d6b63b35a2b41d94d277dafd08d02cc156d652499a534a3cc"
    "96b4af3a785316c6d5166ee60cf6d66578e18f929e334785b288d530ee6611df5aff6d713daa7cd030698498"
    "8ea90c1850eddf1b7eed66a67be66efaff59f1849d1e2212d514712f8a3df518727af4bd0ff268218f73773d"
    "6208810a4ec09368858c7c1d4e1ef765027a88b21c54bd2d54fd81465a6d2bc5242f624486ddfa2126125ce6"
    "f6c7e6362e6fd4bdec7a407f83d56c705079a6286a555ff46de5e478dcb352bf8cb9068e4a00569df60dcb18"
    "1b71fd2ac7e16543a4b4f6259f2a99a20b2125065d25fb5067b058c736ac88df143a7600fc04e28f5b05c0a9"
    "82a68f82f92665b7f33f3409e16fc0757d3a30e50991c4d6af5de70b0fcbab5bfaf66375148ca7ec142b6710"
    "f323d25ff56cd21a0f6a18746f15924c9f198352e6b32b8f20d669de653ee5b811d42c4bf5b45f0be906ba75"
    "f2780269b23c513b3c1ed06e7e10ccac7cc5eb342b6be7685d95d219");

const char kMessage1024[] = "VeloxOpt signed block, 1024-bit key";  // MD5 signed
const char kMessage4096[] = "VeloxOpt signed block, 4096-bit key";  // SHA-256 signed
const char kMessage1024Short[] = "short signature 126";             // SHA-256 signed;
                                                                    // signature starts 00

Bytes Md5Of(const char* text) {
  // The length comes from strlen, so the terminating zero is not part of the signed message.
  Md5Context ctx;
  Md5Init(&ctx);
  Md5Update(&ctx, text, std::strlen(text));
  Bytes out(16);
  Md5Final(&ctx, out.data());
  return out;
}

Bytes Sha256Of(const char* text) {
  Sha256Context ctx;
  Sha256Init(&ctx);
  Sha256Update(&ctx, text, std::strlen(text));
  Bytes out(32);
  Sha256Final(&ctx, out.data());
  return out;
}

// Record for a modulus of k = (bits + 7) / 8 bytes; the exponent is
// left-padded to k bytes.
Bytes KeyRecord(unsigned bits, const Bytes& modulus, const Bytes& exponent) {
  // The record is the bit count in two bytes, low byte first, then the modulus and the exponent as
  // k big-endian bytes each. 1024 bits gives the bytes 00 04 and a record of 2 + 128 + 128 = 258
  // bytes; 4096 bits gives 1026.
  const size_t k = (bits + 7) / 8;
  Bytes r = {uint8_t(bits), uint8_t(bits >> 8)};
  auto field = [k](const Bytes& v) {
    Bytes f(k, 0);
    // Copying from the end keeps the low bytes: 65537 in a 128-byte field becomes 125 zeros and
    // then 01 00 01. A longer value would lose its leading bytes, and an empty one gives a field
    // of zeros.
    const size_t n = std::min(k, v.size());
    std::copy(v.end() - n, v.end(), f.end() - n);
    return f;
  };
  const Bytes n = field(modulus), e = field(exponent);
  r.insert(r.end(), n.begin(), n.end());
  r.insert(r.end(), e.begin(), e.end());
  return r;
}

const Bytes kE65537 = {0x01, 0x00, 0x01};

Bytes RealKey1024() { return KeyRecord(1024, kModulus1024, kE65537); }
Bytes RealKey4096() { return KeyRecord(4096, kModulus4096, kE65537); }

// With e = 1 the public operation is the identity, so any block below the
// modulus can be fed in as it is.
Bytes IdentityKey(unsigned bits) { return KeyRecord(bits, Bytes((bits + 7) / 8, 0xFF), {1}); }

// What one call left behind. The data mean something only together with kRsaOk; after an error
// they are just what the zero-filled buffer then held.
struct Outcome {
  uint32_t code;
  uint32_t len;  // *inOutLen afterwards
  Bytes data;    // the first len bytes of the output buffer, when len fits
};

Outcome Result(uint32_t code, uint32_t len, const Bytes& out) {
  Outcome o{code, len, {}};
  // A length larger than the buffer leaves data empty instead of reading past the end, so such a
  // result shows up as a failed comparison.
  if (len <= out.size()) o.data.assign(out.begin(), out.begin() + len);
  return o;
}

// Every buffer is a heap block of exactly its nominal size, so that the
// sanitizer build catches any read or write outside it.
Outcome Run1024(const Bytes& key, const Bytes& input, uint32_t capacity, bool bounded = true) {
  Bytes in(input), rec(key), out(capacity);
  // Carries the capacity in and the data length out. A length error leaves it alone, but a data
  // error may already have replaced it, as the case with seven FF bytes shows.
  uint32_t len = capacity;
  // The two overloads differ in whether they are told the record's size; the one without it can go
  // only by the bit count inside the record. Note the argument order: the input comes first here,
  // while the 4096 form takes the key first.
  const uint32_t code = bounded ? RsaPublicDecrypt1024(in.size(), in.data(), rec.data(), rec.size(), out.data(), &len)
                                : RsaPublicDecrypt1024(in.size(), in.data(), rec.data(), out.data(), &len);
  return Result(code, len, out);
}

Outcome Run4096(const Bytes& key, const Bytes& input, uint32_t capacity, bool bounded = true) {
  Bytes in(input), rec(key), out(capacity);
  // This form has no input length parameter, so the buffer must hold all 512 bytes. Padding goes
  // on the right and would change the value of a shorter input, so callers pass full-length
  // blocks.
  in.resize(512);
  uint32_t len = capacity;
  const uint32_t code = bounded ? RsaPublicDecrypt4096(rec.data(), rec.size(), in.data(), out.data(), &len)
                                : RsaPublicDecrypt4096(rec.data(), in.data(), out.data(), &len);
  return Result(code, len, out);
}

// ---------------------------------------------------------------------------
// Real signatures

TEST(RsaPublicDecrypt, RealSignaturesRecoverTheDigest) {
  for (bool bounded : {true, false}) {
    SCOPED_TRACE(bounded ? "with record length" : "record trusted");
    // The capacity of 64 is larger than either digest. Comparing whole vectors therefore also
    // checks that the length came back as exactly 16 or 32.
    Outcome o = Run1024(RealKey1024(), kSignature1024, 64, bounded);
    EXPECT_EQ(o.code, kRsaOk);
    EXPECT_EQ(o.data, Md5Of(kMessage1024));

    o = Run4096(RealKey4096(), kSignature4096, 64, bounded);
    EXPECT_EQ(o.code, kRsaOk);
    EXPECT_EQ(o.data, Sha256Of(kMessage4096));
  }
}

TEST(RsaPublicDecrypt, ShortInputIsTakenAtItsLength) {
  // Guards the constant itself: if the signature did not start with 00, dropping its first byte
  // below would change its value.
  ASSERT_EQ(kSignature1024Short[0], 0x00);
  const Bytes full = kSignature1024Short;
  const Bytes stripped(full.begin() + 1, full.end());
  // Both inputs are the same number, in 128 and 127 bytes. An input shorter than the modulus must
  // count as having leading zeros, not as being filled up at the end.
  for (const Bytes* in : {&full, &stripped}) {
    const Outcome o = Run1024(RealKey1024(), *in, 32);
    EXPECT_EQ(o.code, kRsaOk) << in->size() << " bytes";
    EXPECT_EQ(o.data, Sha256Of(kMessage1024Short));
  }
}

TEST(RsaPublicDecrypt, TamperedSignatureIsRejected) {
  Bytes sig = kSignature1024;
  // The flipped bit leaves the leading byte 57 below the modulus's 93, so the value is still in
  // range and the rejection has to come from the padding check. The same holds for the last byte
  // of the 4096-bit signature.
  sig[64] ^= 0x01;
  EXPECT_EQ(Run1024(RealKey1024(), sig, 64).code, kRsaDataError);

  Bytes sig4 = kSignature4096;
  sig4[511] ^= 0x80;
  EXPECT_EQ(Run4096(RealKey4096(), sig4, 64).code, kRsaDataError);
}

TEST(RsaPublicDecrypt, InputNotBelowModulus) {
  const Bytes n1 = kModulus1024;
  // The input must be strictly below the modulus, so n itself, n + 1 and the largest 128-byte
  // value are all refused. Being too large in value is a data error; being too long is a length
  // error, which the next test covers.
  Bytes above1 = n1;
  above1.back() += 1;  // the moduli are odd, so this does not wrap
  EXPECT_EQ(Run1024(RealKey1024(), n1, 64).code, kRsaDataError);
  EXPECT_EQ(Run1024(RealKey1024(), above1, 64).code, kRsaDataError);
  EXPECT_EQ(Run1024(RealKey1024(), Bytes(128, 0xFF), 64).code, kRsaDataError);

  const Bytes n4 = kModulus4096;
  EXPECT_EQ(Run4096(RealKey4096(), n4, 64).code, kRsaDataError);
  EXPECT_EQ(Run4096(RealKey4096(), Bytes(512, 0xFF), 64).code, kRsaDataError);
}

TEST(RsaPublicDecrypt, InputLongerThanModulusIn1024Form) {
  // The length is checked before the value: even a leading zero byte that
  // leaves the value small is too long.
  Bytes longer(1, 0x00);
  longer.insert(longer.end(), kSignature1024.begin(), kSignature1024.end());
  Outcome o = Run1024(RealKey1024(), longer, 64);
  EXPECT_EQ(o.code, kRsaLengthError);
  EXPECT_EQ(o.len, 64u);

  const Bytes key512 = IdentityKey(512);
  // A 512-bit key has k = 64, so 65 bytes are too many although the form takes up to 128: the
  // limit follows the key, not the form.
  EXPECT_EQ(Run1024(key512, Bytes(65, 0x00), 64).code, kRsaLengthError);
}

// ---------------------------------------------------------------------------
// Block type 1 layout, through identity keys so that each block is the input.

struct PaddingCase {
  // One block with the result expected for it; the block must be exactly k bytes long so that it
  // lines up with the key.
  const char* name;
  Bytes block;
  uint32_t capacity;
  uint32_t code;
  // Expected length after the call. It equals the capacity for most rejected blocks, but not for
  // the one whose FF run is too short while its data fit.
  uint32_t lenAfter;
  size_t dataLen;  // when accepted: the data are the last dataLen block bytes
};

// Lays out 00 01, then ffCount bytes FF, the separator and filler data up to k bytes. With k = 128
// and eight FF, the separator is at index 10 and 117 data bytes follow; with ffCount = k - 3 the
// separator is the last byte and there are no data.
Bytes Block(size_t k, size_t ffCount, uint8_t separator = 0x00) {
  Bytes b(k);
  b[0] = 0x00;
  b[1] = 0x01;
  size_t i = 2;
  for (; i < 2 + ffCount && i < k; ++i) b[i] = 0xFF;
  if (i < k) b[i++] = separator;
  // The filler starts 11 24 37 and wraps around. Its 54th byte is 00 (17 + 53 * 19 = 1024), so in
  // longer blocks the split must be made at the first zero after the FF run, not at a later one.
  for (uint8_t v = 0x11; i < k; ++i, v += 0x13) b[i] = v;
  return b;
}

std::vector<PaddingCase> PaddingCases(size_t k) {
  const uint32_t K = uint32_t(k);
  std::vector<PaddingCase> c;
  // Eight FF is the shortest run accepted, so 2 + 8 + 1 = 11 bytes of a block can never be data.
  // For k = 128 that leaves 117.
  c.push_back({"eight FF accepted", Block(k, 8), K, kRsaOk, K - 11, k - 11});
  // One FF too few. The block is refused, yet the length still comes back as K - 10, so callers
  // cannot take an unchanged length as given after a data error.
  c.push_back({"seven FF, data fit", Block(k, 7), K, kRsaDataError, K - 10, 0});
  // The same block with a buffer one byte too small gives a length error instead, so the capacity
  // is judged before the minimum run of FF.
  c.push_back({"seven FF, data do not fit", Block(k, 7), K - 11, kRsaLengthError, K - 11, 0});
  // Empty data are valid: the call succeeds and reports length 0.
  c.push_back({"FF up to the last byte, then 00", Block(k, k - 3), 16, kRsaOk, 0, 0});
  Bytes allFf = Block(k, k - 3);
  // Without a zero byte there is no end to the run, so there is no separator and the block is
  // refused.
  allFf[k - 1] = 0xFF;
  c.push_back({"FF through the last byte", allFf, 16, kRsaDataError, 16, 0});
  Bytes lastOne = Block(k, k - 3);
  lastOne[k - 1] = 0x01;
  c.push_back({"FF run, last byte 01", lastOne, 16, kRsaDataError, 16, 0});
  // k - 23 bytes of FF leave k - 2 - (k - 23) - 1 = 20 data bytes. The pair of cases shows that a
  // capacity of exactly 20 is enough and that a smaller one leaves the length untouched.
  c.push_back({"20 data bytes, capacity 16", Block(k, k - 23), 16, kRsaLengthError, 16, 0});
  c.push_back({"20 data bytes, capacity 20", Block(k, k - 23), 20, kRsaOk, 20, 20});
  c.push_back({"separator not zero", Block(k, 8, 0x55), K, kRsaDataError, K, 0});
  Bytes first = Block(k, 8);
  // 01 as the top byte is still below the all-FF modulus, so it is the layout check and not the
  // range check that must refuse this block.
  first[0] = 0x01;
  c.push_back({"first byte not zero", first, K, kRsaDataError, K, 0});
  Bytes type2 = Block(k, 8);
  type2[1] = 0x02;
  c.push_back({"block type 2", type2, K, kRsaDataError, K, 0});
  Bytes broken = Block(k, k - 23);
  // Index 6 is the fifth byte of the run. A value that is neither FF nor 00 must end the check
  // there, even though a proper separator follows later.
  broken[6] = 0xFE;
  c.push_back({"FF run broken early", broken, K, kRsaDataError, K, 0});
  return c;
}

struct Form {
  const char* name;
  unsigned bits;
  bool is4096;
};

TEST(RsaPublicDecrypt, BlockType1Layout) {
  const Form forms[] = {
      {"1024 form, 1024-bit key", 1024, false},
      {"1024 form, 512-bit key", 512, false},
      {"1024 form, 1020-bit key", 1020, false},
      {"4096 form", 4096, true},
  };
  for (const Form& f : forms) {
    // A size of 1020 bits rounds up to (1020 + 7) / 8 = 128 bytes, so that key takes the same
    // blocks as a 1024-bit one, while 512 bits gives k = 64.
    const size_t k = (f.bits + 7) / 8;
    const Bytes key = IdentityKey(f.bits);
    for (const PaddingCase& pc : PaddingCases(k)) {
      SCOPED_TRACE(std::string(f.name) + ": " + pc.name);
      const Outcome o = f.is4096 ? Run4096(key, pc.block, pc.capacity) : Run1024(key, pc.block, pc.capacity);
      EXPECT_EQ(o.code, pc.code);
      EXPECT_EQ(o.len, pc.lenAfter);
      if (pc.code == kRsaOk) {
        // The data must be the tail of the block. With dataLen 0 both sides are empty vectors.
        EXPECT_EQ(o.data, Bytes(pc.block.end() - pc.dataLen, pc.block.end()));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Key records

TEST(RsaPublicDecrypt, KeySizeForTheForm) {
  const Bytes block4096 = Block(512, 8);
  struct Case {
    unsigned bits;
    uint32_t code;
  };
  // The 4096 form wants k to be exactly 512. 4089 bits rounds up to 512, 4088 gives 511 and 4104
  // gives 513, so the limits sit right next to the accepted sizes.
  const Case cases4096[] = {
      {4096, kRsaOk},          {4089, kRsaOk},  // k is what counts
      {4088, kRsaLengthError}, {1024, kRsaLengthError}, {4104, kRsaLengthError}, {0, kRsaLengthError},
  };
  for (const Case& c : cases4096) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(Run4096(IdentityKey(c.bits), block4096, 512).code, c.code);
  }
  // The 1024 form has only an upper limit, k = 128, and 1032 bits is one byte over it. Smaller
  // keys are accepted, as the layout test shows with 512 bits.
  const Case cases1024[] = {{1032, kRsaLengthError}, {2048, kRsaLengthError}, {4096, kRsaLengthError}};
  for (const Case& c : cases1024) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(Run1024(IdentityKey(c.bits), Block(128, 8), 512).code, c.code);
  }
}

TEST(RsaPublicDecrypt, TruncatedKeyRecordIsNotReadPastItsEnd) {
  const Bytes full1024 = RealKey1024();
  const Bytes sig1024 = kSignature1024;
  const Bytes full4096 = RealKey4096();
  const Bytes sig4096 = kSignature4096;
  // The cuts fall inside the two-byte bit count, after one modulus byte, within the modulus, and
  // one byte before the end of the exponent.
  for (size_t cut : {size_t(1), size_t(3), size_t(128), full1024.size() - 1}) {
    SCOPED_TRACE(cut);
    Bytes key(full1024.begin(), full1024.begin() + std::min(cut, full1024.size()));
    EXPECT_EQ(Run1024(key, sig1024, 64).code, kRsaLengthError);
  }
  // These leave nothing, only the bit count, the bit count with the full modulus (2 + 512 = 514),
  // and all but the last exponent byte. The call is made directly because Run4096 would pass an
  // empty vector, whose pointer may be null.
  for (size_t cut : {size_t(0), size_t(2), size_t(514), full4096.size() - 1}) {
    SCOPED_TRACE(cut);
    // A real allocation even when empty: only a null record is a data error.
    std::unique_ptr<uint8_t[]> key(new uint8_t[std::max<size_t>(cut, 1)]);
    std::copy(full4096.begin(), full4096.begin() + cut, key.get());
    uint8_t out[64];
    uint32_t len = sizeof out;
    Bytes in(sig4096);
    EXPECT_EQ(RsaPublicDecrypt4096(key.get(), cut, in.data(), out, &len), kRsaLengthError);
    // As with other length errors, the caller's capacity must be left as it was.
    EXPECT_EQ(len, 64u);
  }
}

TEST(RsaPublicDecrypt, DegenerateKeys) {
  // No modulus at all: nothing is below it.
  const Bytes empty = KeyRecord(0, {}, {});
  EXPECT_EQ(Run1024(empty, {}, 16).code, kRsaDataError);
  // Here k is 0, so even a single zero byte is longer than the modulus, and the length check comes
  // before the value check.
  EXPECT_EQ(Run1024(empty, {0x00}, 16).code, kRsaLengthError);
  // A zero modulus must not reach the division.
  EXPECT_EQ(Run1024(KeyRecord(1024, Bytes(128, 0), kE65537), Block(128, 8), 256).code, kRsaDataError);
  EXPECT_EQ(Run4096(KeyRecord(4096, Bytes(512, 0), kE65537), Block(512, 8), 512).code, kRsaDataError);
  // Exponent 0 gives 1, which is no block.
  EXPECT_EQ(Run1024(KeyRecord(1024, Bytes(128, 0xFF), {0}), Block(128, 8), 256).code, kRsaDataError);
  // Modulus 1: everything is 0 mod 1, but only 0 is below it.
  EXPECT_EQ(Run1024(KeyRecord(8, {1}, {1}), {0}, 16).code, kRsaDataError);
  // Keys too small to hold any block.
  for (unsigned bits : {8u, 16u, 24u, 80u}) {
    SCOPED_TRACE(bits);
    const size_t k = (bits + 7) / 8;
    Bytes in(k, 0x00);
    // Starting the input with 00 01, as a proper block does, leaves the missing room as the reason
    // for the refusal. With k = 1 there is no second byte to set.
    if (k > 1) in[1] = 0x01;
    EXPECT_EQ(Run1024(IdentityKey(bits), in, 16).code, kRsaDataError);
  }
}

TEST(RsaPublicDecrypt, NullArguments) {
  const Bytes key = IdentityKey(1024);
  const Bytes in = Block(128, 8);
  uint8_t out[128];
  uint32_t len = sizeof out;
  // Each pointer is made null in turn while the others stay valid, so a failure points at one
  // argument. These calls use the overloads without a record length.
  EXPECT_EQ(RsaPublicDecrypt1024(in.size(), in.data(), nullptr, out, &len), kRsaDataError);
  EXPECT_EQ(RsaPublicDecrypt1024(in.size(), nullptr, key.data(), out, &len), kRsaDataError);
  EXPECT_EQ(RsaPublicDecrypt1024(in.size(), in.data(), key.data(), out, nullptr), kRsaDataError);
  EXPECT_EQ(RsaPublicDecrypt1024(in.size(), in.data(), key.data(), nullptr, &len), kRsaDataError);
  EXPECT_EQ(RsaPublicDecrypt4096(nullptr, in.data(), out, &len), kRsaDataError);
  // The temporary key lives until the end of the full expression, so its pointer holds for the
  // duration of the call.
  EXPECT_EQ(RsaPublicDecrypt4096(IdentityKey(4096).data(), nullptr, out, &len), kRsaDataError);
  EXPECT_EQ(len, sizeof out);
  // No output buffer is fine while nothing is to be written.
  len = 0;
  // With capacity 0 the 117 data bytes do not fit. That length error has to win over the null
  // output, which was a data error above when the capacity was 128.
  EXPECT_EQ(RsaPublicDecrypt1024(in.size(), in.data(), key.data(), nullptr, &len), kRsaLengthError);
  EXPECT_EQ(len, 0u);
}

// Whatever the record and input, the call returns one of the three codes and
// stays within its buffers (which the sanitizer build checks).
TEST(RsaPublicDecrypt, ArbitraryRecordsAndInputs) {
  std::mt19937 rng(1234);
  auto bytes = [&](size_t n) {
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
  };
  for (int i = 0; i < 300; ++i) {
    // Sizes run from 0 to 1099 bits, so k reaches 138 and some keys are too large for this form.
    const unsigned bits = rng() % 1100;
    const size_t k = (bits + 7) / 8;
    Bytes key = {uint8_t(bits), uint8_t(bits >> 8)};
    const Bytes body = bytes(2 * k);
    key.insert(key.end(), body.begin(), body.end());
    // Every third record is cut to between 2 bytes and one less than its full size. The size test
    // keeps the modulo from dividing by zero when the record is only the bit count.
    if (i % 3 == 0 && key.size() > 2) key.resize(2 + rng() % (key.size() - 2));
    // Mostly exactly k bytes of small value so the arithmetic runs.
    Bytes in = bytes(i % 5 == 0 ? rng() % (k + 2) : k);
    // With its top byte cleared the value is below any modulus whose own top byte is not 0, so
    // most inputs get past the range check. Every fifth input keeps its random length of 0 to k +
    // 1 bytes.
    if (!in.empty() && i % 5 != 0) in[0] = 0;
    const uint32_t cap = rng() % 140;
    const Outcome o = Run1024(key, in, cap);
    ASSERT_TRUE(o.code == kRsaOk || o.code == kRsaDataError || o.code == kRsaLengthError) << o.code;
    // The length is checked only for this code and for success, because a data error may already
    // have stored the data length.
    if (o.code == kRsaLengthError) {
      ASSERT_EQ(o.len, cap);
    }
    if (o.code == kRsaOk) {
      ASSERT_LE(o.len, cap);
    }
  }
  // Full-size random exponents make these the slowest calls there are.
  for (int i = 0; i < 2; ++i) {
    // 4089 to 4096 bits all round up to k = 512, and the capacity of 600 is larger than any block.
    // No length error is possible here, which is why only two codes are accepted below.
    const unsigned bits = 4089 + rng() % 8;
    Bytes key = {uint8_t(bits), uint8_t(bits >> 8)};
    const Bytes body = bytes(1024);
    key.insert(key.end(), body.begin(), body.end());
    Bytes in = bytes(512);
    in[0] = 0;
    const Outcome o = Run4096(key, in, 600);
    ASSERT_TRUE(o.code == kRsaOk || o.code == kRsaDataError) << o.code;
  }
}

// ---------------------------------------------------------------------------
// Multi-precision arithmetic

std::vector<Digit> Num(const std::string& hex, size_t cap) {
  // Digits are 32 bits wide with the least significant first, and those above the value stay 0. A
  // number that does not fit cap is recorded as a failure with its text, but the helper still
  // returns.
  const Bytes b = FromHex(hex);
  std::vector<Digit> d(cap);
  EXPECT_TRUE(mp::FromBytes(d.data(), cap, b.data(), b.size())) << hex;
  return d;
}

std::string Hex(const std::vector<Digit>& a) {
  Bytes b(a.size() * 4);
  EXPECT_TRUE(mp::ToBytes(b.data(), b.size(), a.data(), a.size()));
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t x : b) {
    s += kDigits[x >> 4];
    s += kDigits[x & 15];
  }
  // Leading zeros are dropped so that the text does not depend on the capacity: 1024 prints as
  // "400" in both sizes. A value of zero would lose all its digits, so it is returned as "0".
  const size_t nz = s.find_first_not_of('0');
  return nz == std::string::npos ? "0" : s.substr(nz);
}

// One case of b to the power e, mod n, in hex. The expected value is compared as text, so it needs
// lower-case digits without leading zeros.
struct ModExpCase {
  // The base may be larger than the modulus. In the case ffffffff, ffffffff, fffffffb it reduces
  // to 4; as that modulus is prime, the exponent reduces mod n - 1 to 5, and 4^5 is 0x400.
  const char* b;
  const char* e;
  const char* n;
  const char* expected;
};

// Expected values from an independent big-integer implementation.
const ModExpCase kModExpCases[] = {
    {"5", "0", "7", "1"},
    {"5", "0", "1", "0"},
    {"75bcd15", "3ade68b1", "1", "0"},
    {"0", "5", "61", "0"},
    {"2", "1", "61", "2"},
    {"3", "2", "f4243", "9"},
    {"3", "3", "f4243", "1b"},
    {"ffffffff", "ffffffff", "fffffffb", "400"},
    {"c9f2c9cd04674edea40000000", "10001", "1fffffffffffffff", "d6be68ac3d54839"},
    {"10000000000000005", "10000000003", "800000010000000000000001", "1c38031304dc6dc1c82e4568"},
    {"3f92edcf451a1afe878b33e968617959ce3f1f65a8de5271007814e8a25f2dd97f1cfb10f62827688de6a16a"
     "3b0d464138a62332553fc1ea36f17fd374c6a5387777330bdbd7210dff076ce2ef87b0b125ec1d7da0a6eb8c"
     "9ebd69fe29d76d4330f1446beab0c11fdecb91ce375bc8fbbcbde5c0994164d8399f767c45",
     "2adf561d802a759159fb7ff337f5cae3bf3729c619c60a3cab359eeefb015c33b2df1461aaf8eb18b9007451"
     "3021da8978206f5c6671e0c07e9e115e4b9e30691c238642ea126a1e48cc11d357c30d8b7628dbd25e63b229"
     "f1c4069545de11cc9dea959c212e9c82b1478c281d687c966c377b9aa2bb2edb20035b7399",
     "800000969a656aafd14125844d25deb354f46a6910acff0043892dfc254cb864ef901b932a7c18806a375391"
     "5c76f18a0585a01c4c7d6df0621aef57e4cc4132f7108e96f770c2263266aa3bb0cde917f7f35634f0e3cd97"
     "2e81d66d346c6e2ba02fdaa1ad864c44e049548e8a0a8c9632ea6928f6236bf2504b74ba4a0fe75d",
     "34ea808ae7a669cf8cd1b0a443ce9e2939fc5634421d2b209a39c2d653b352d718977c82df205de35d9069d1"
     "afc703ced100edb0f3035c4d4d0830f838ea086191100dfc7f7b226f3d7960f239993679337d7bf2fdc14e89"
     "e5b7452de97780a104f64f34ce527d448a08279ce9024b5b9f2210200815a5b4226cc50f50b7ecb2"},
    {"677fd139d84a1d3a5b8e8fb2bff29101f3001cee05da8467f06313fff9a01fe8419521fe0e979cf32d1634b4"
     "b465325278f845f57b3120df2f4d4c8650d7d13fb24891917b121dc54e5a3a26d18a669a5af84e6b4f596727"
     "10e6d8e6568068b9b52a43abad8d194a9892139600ddb74d",
     "1ba95a54767d5274c68deb5d403a960a8652dbd0e488b6c85ad3ba328332f05a5829681876531737f129c8c6"
     "d1ca4dc4edfde4163eff8b3fc177f1131e782196324f3e81f453324ef486ab739faba8272e50bd4eb52fa53c"
     "0bf64ef773ec28d00252f615d75b1e249419cf4d60597bdc5dbe44096b384309c9a937a68c8f95ef",
     "a02558fcc7c6d812d6f2efc4e613a365119cdccaf9b74f84ffcbf4217921e6c8b8e8f4eb3de08f9ec9837044"
     "692ba035707967025f02628eb07c30d5cd5061c9c5f319e834c1b69573ac59a355f2af41757905efa749692f"
     "21ff5eb6ed78f5d0960afe94bbdbb01dc14ed575e0730b3cc170c31c7eec61bbf9703c096fabb7b",
     "9975c3d90599574192cff4729c8b53e6fd29eb847295547a1e754a62586b6680962bf538f8c8efa0a1dbfb31"
     "32b441836204e5536f229688ca5306e3952ed119e36a9936c869e63aa1e3c44281bf0850d716d761f6d7923d"
     "3e088df4004d36e8cf4589bd95749869fe7358e8a7408ee46e8fc6fdce0050c929b2d1fdba62129"},
    {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffe",
     "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffe"},
};

TEST(Mp, ModExpMatchesReference) {
  // Running both capacities shows that extra zero digits above the numbers do not change the
  // result.
  for (size_t cap : {mp::kDigits1024, mp::kDigits4096}) {
    for (const ModExpCase& c : kModExpCases) {
      SCOPED_TRACE(testing::Message() << "cap " << cap << " b " << c.b << " e " << c.e);
      const auto b = Num(c.b, cap), e = Num(c.e, cap), n = Num(c.n, cap);
      std::vector<Digit> r(cap);
      ASSERT_TRUE(mp::ModExp(r.data(), b.data(), e.data(), n.data(), cap));
      EXPECT_EQ(Hex(r), c.expected);
      // In place.
      std::vector<Digit> inPlace = b;
      // The result may overwrite the base. Only that overlap is tested; the exponent and the
      // modulus stay in vectors of their own.
      ASSERT_TRUE(mp::ModExp(inPlace.data(), inPlace.data(), e.data(), n.data(), cap));
      EXPECT_EQ(inPlace, r);
    }
  }
  std::vector<Digit> zero(mp::kDigits1024), r(mp::kDigits1024);
  // A zero modulus must be reported by the return value, since there is nothing to reduce by.
  EXPECT_FALSE(mp::ModExp(r.data(), zero.data(), zero.data(), zero.data(), zero.size()));
}

// Digits drawn from values that stress the quotient estimate: all ones, lone
// top bits, and their neighbours.
Digit StressDigit(std::mt19937& rng) {
  static const Digit kEdgeDigits[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF};
  // One digit in three is fully random and the others come from the edge list, so long runs of
  // extreme digits are common.
  return rng() % 3 == 0 ? Digit(rng()) : kEdgeDigits[rng() % 8];
}

TEST(Mp, DivModReconstructsDividend) {
  // The dividend has twice the divisor's capacity, like a product that is to be reduced by a
  // modulus.
  constexpr size_t kA = 2 * mp::kMaxDigits, kD = mp::kMaxDigits;
  std::mt19937 rng(42);
  for (int iter = 0; iter < 3000; ++iter) {
    // The first 2000 rounds use short numbers of up to 6 and 13 digits, where odd combinations
    // come up often; the rest go up to full capacity. The dividend may have fewer digits than the
    // divisor, or none, so quotients of 0 are covered too.
    const size_t nd = 1 + rng() % (iter < 2000 ? 6 : kD);
    const size_t na = rng() % (iter < 2000 ? 14 : kA + 1);
    std::vector<Digit> a(kA, 0), d(kD, 0);
    for (size_t i = 0; i < na; ++i) a[i] = StressDigit(rng);
    for (size_t i = 0; i < nd; ++i) d[i] = StressDigit(rng);
    // Keeps nd the divisor's true length and rules out a zero divisor, for which DivMod would
    // return false.
    if (d[nd - 1] == 0) d[nd - 1] = 1;
    if (iter % 4 == 0 && na > nd) {
      // Dividend top digits equal to the divisor's: the estimate starts at
      // or above the digit base.
      std::copy(d.begin(), d.begin() + nd, a.begin() + (na - nd));
    }

    std::vector<Digit> q(kA), r(kD);
    ASSERT_TRUE(mp::DivMod(q.data(), r.data(), a.data(), kA, d.data(), kD));
    // The remainder must be strictly below the divisor. Only with that does the equation checked
    // next fix q and r; otherwise a quotient one too small with a larger remainder would pass.
    ASSERT_LT(mp::Compare(r.data(), d.data(), kD), 0) << "iteration " << iter;

    // q * d + r == a, in capacity kA.
    std::vector<Digit> dWide(kA, 0), product(2 * kA);
    std::copy(d.begin(), d.end(), dWide.begin());
    mp::Multiply(product.data(), q.data(), dWide.data(), kA);
    uint64_t carry = 0;
    for (size_t i = 0; i < 2 * kA; ++i) {
      // Two 32-bit digits and a carry of at most 1 fit easily in 64 bits. Above kD the remainder
      // has no digits and counts as 0.
      const uint64_t t = uint64_t(product[i]) + (i < kD ? r[i] : 0) + carry;
      product[i] = Digit(t);
      carry = t >> 32;
    }
    ASSERT_EQ(carry, 0u);
    ASSERT_TRUE(std::equal(a.begin(), a.end(), product.begin())) << "iteration " << iter;
    // The upper half and the last carry must be zero as well; otherwise the sum could match the
    // dividend only in its low kA digits.
    ASSERT_TRUE(std::all_of(product.begin() + kA, product.end(), [](Digit x) { return x == 0; }));
  }
}

TEST(Mp, DivModRefusesZeroDivisorAndOversizedCapacity) {
  // The outputs start as 9 so that the zeros expected afterwards must have been written by the
  // failing call.
  std::vector<Digit> a(4, 7), d(4, 0), q(4, 9), r(4, 9);
  EXPECT_FALSE(mp::DivMod(q.data(), r.data(), a.data(), 4, d.data(), 4));
  EXPECT_EQ(q, std::vector<Digit>(4, 0));
  EXPECT_EQ(r, std::vector<Digit>(4, 0));
  std::vector<Digit> big(mp::kMaxDigits + 1, 1), rr(mp::kMaxDigits + 1);
  // One digit above kMaxDigits is refused because of the capacity alone, as the divisor itself is
  // not zero. The quotient pointer is null in this call.
  EXPECT_FALSE(mp::DivMod(nullptr, rr.data(), a.data(), 4, big.data(), big.size()));
}

// Positions past the end read as 0, which is what a shift brings in, so the shift test can ask for
// bit i + s without a range check. Bit 33 is bit 1 of digit 1.
bool Bit(const std::vector<Digit>& a, size_t i) { return i < 32 * a.size() && ((a[i / 32] >> (i % 32)) & 1); }

TEST(Mp, ShiftsMoveEveryBit) {
  std::mt19937 rng(3);
  const size_t cap = 5;
  std::vector<Digit> a(cap);
  for (auto& x : a) x = Digit(rng());
  // Five digits are 160 bits: a shift by 159 leaves one bit, while 160 and more must clear
  // everything. Multiples of 32 matter because shifting a 32-bit value by 32 is undefined in C++,
  // so whole-digit moves cannot go through the general formula.
  for (size_t s : {0, 1, 7, 31, 32, 33, 64, 95, 159, 160, 161, 1000}) {
    SCOPED_TRACE(s);
    std::vector<Digit> l(cap), r(cap), inPlace = a;
    mp::ShiftLeft(l.data(), a.data(), cap, s);
    mp::ShiftRight(r.data(), a.data(), cap, s);
    for (size_t i = 0; i < 32 * cap; ++i) {
      ASSERT_EQ(Bit(l, i), i >= s && Bit(a, i - s)) << "left bit " << i;
      ASSERT_EQ(Bit(r, i), Bit(a, i + s)) << "right bit " << i;
    }
    // Source and result overlap here. Unless the digits are first copied, a left shift has to work
    // from the top digit down and a right shift from the bottom up, or it reads digits it has
    // already replaced.
    mp::ShiftLeft(inPlace.data(), inPlace.data(), cap, s);
    EXPECT_EQ(inPlace, l);
    inPlace = a;
    mp::ShiftRight(inPlace.data(), inPlace.data(), cap, s);
    EXPECT_EQ(inPlace, r);
  }
}

TEST(Mp, ByteConversionLimits) {
  std::vector<Digit> a(2, 0xAAAAAAAA);
  // Leading zero bytes beyond the capacity are harmless; a value is not.
  const Bytes padded = {0, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  // Eight significant bytes fill the two digits exactly, and the last four bytes become the first
  // digit.
  EXPECT_TRUE(mp::FromBytes(a.data(), 2, padded.data(), padded.size()));
  EXPECT_EQ(a, (std::vector<Digit>{0x9ABCDEF0, 0x12345678}));
  // This is 2^64, one more than two digits can hold. The conversion must fail and leave zeros
  // rather than a truncated value.
  const Bytes tooBig = {0x01, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(mp::FromBytes(a.data(), 2, tooBig.data(), tooBig.size()));
  EXPECT_EQ(a, (std::vector<Digit>{0, 0}));
  // No bytes at all stands for zero, so a null pointer is accepted with size 0.
  EXPECT_TRUE(mp::FromBytes(a.data(), 2, nullptr, 0));

  // The value has exactly 7 significant bytes, so the three buffers below are an exact fit, 4
  // bytes too long and 1 byte too short.
  a = {0x9ABCDEF0, 0x00345678};
  Bytes out(7, 0xEE);
  EXPECT_TRUE(mp::ToBytes(out.data(), out.size(), a.data(), 2));
  EXPECT_EQ(out, (Bytes{0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}));
  Bytes wide(11, 0xEE);
  EXPECT_TRUE(mp::ToBytes(wide.data(), wide.size(), a.data(), 2));
  EXPECT_EQ(wide, (Bytes{0, 0, 0, 0, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}));
  Bytes narrow(6, 0xEE);
  // Six bytes would lose the leading 34, so the call fails and clears the buffer, replacing the EE
  // filler, instead of leaving part of the number.
  EXPECT_FALSE(mp::ToBytes(narrow.data(), narrow.size(), a.data(), 2));
  EXPECT_EQ(narrow, Bytes(6, 0));
}

}  // namespace
