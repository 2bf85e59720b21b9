// Module signature check: PE parsing, the digest walk and checksum, the three
// signature routes and their verdicts, over PE files built here and signed
// with the build's test keys; then real PE files we did not write, and on
// Windows the file entry, the error records and modules signed by the signer.
#include "module/trust/peimage.h"
#include "module/trust/sigverify.h"

#include "module/formats/digest.h"
#include "module/formats/rsa.h"

#include "velox_testkeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <imagehlp.h>

#include "module/trust/VNCheckCertificate.h"
#include "module/trust/VNImageHlp.h"
#include "module/errors/VNTL.h"
#include "module/trust/signature_check.h"
#else
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace modsig;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kNow = 133000000000000000ull;  // a FILETIME in 2022
// FILETIME values count 100-nanosecond units, so ten million of them make a second; the expiry
// cases step back from kNow by one such second.
constexpr uint64_t kSecond = 10000000ull;
// Sentinel loaded into the verdict and the kind before a check. Finding it afterwards proves that
// the check wrote nothing there, which a preset of 0 could not show because 0 is itself a
// signature kind.
constexpr uint32_t kUntouched = 0xEE;

// ---------------------------------------------------------------------------
// Keys

SignatureKeys TestKeys() {
  // The returned SignatureKeys holds a pointer to this entry, so it must outlive the call, hence
  // static. Its id 1 is the one BlankBlock writes by default; a block with id 2 finds no key here.
  static const AlgorithmKey alg = {1, {kTestKey_algorithm1.record, kTestKey_algorithm1.recordSize}};
  return {{kTestKey_first1024.record, kTestKey_first1024.recordSize},
          {kTestKey_second1024.record, kTestKey_second1024.recordSize},
          {kTestKey_resource1024.record, kTestKey_resource1024.recordSize},
          &alg,
          1};
}

// a -= b (a >= b) and a += b over cap digits.
void SubDigits(mp::Digit* a, const mp::Digit* b, size_t cap) {
  // Needs a >= b, because a borrow left over at the top digit is dropped. When a digit underflows,
  // the 64-bit difference wraps and bit 32 is set: 0 - 1 gives the digit 0xFFFFFFFF and a borrow
  // of 1 for the next digit.
  uint64_t borrow = 0;
  for (size_t i = 0; i < cap; ++i) {
    const uint64_t t = uint64_t(a[i]) - b[i] - borrow;
    a[i] = mp::Digit(t);
    borrow = (t >> 32) & 1;
  }
}
// The carry out of the last digit is dropped, so the caller must pass a width whose top digit has
// room. 0xFFFFFFFF + 1 stores 0 and carries 1 into the next digit.
void AddDigits(mp::Digit* a, const mp::Digit* b, size_t cap) {
  uint64_t carry = 0;
  for (size_t i = 0; i < cap; ++i) {
    const uint64_t t = uint64_t(a[i]) + b[i] + carry;
    a[i] = mp::Digit(t);
    carry = t >> 32;
  }
}

// Raw private operation with the test key (through the CRT, to keep the
// 4096-bit signatures quick), then block type 1 around data. Many fixtures
// differ only behind the signed part, so signatures are kept.
Bytes Pkcs1Sign(const VeloxTestKey& key, const uint8_t* data, size_t len) {
  // Keyed by the address of the key and a copy of the signed data. That works because the test
  // keys are long-lived objects, each with one fixed address.
  static std::map<std::pair<const VeloxTestKey*, Bytes>, Bytes> made;
  // operator[] creates an empty vector on the first request, and empty therefore means "not signed
  // yet". References into a std::map stay valid when other entries are added, so the slot can be
  // filled at the end.
  Bytes& slot = made[{&key, Bytes(data, data + len)}];
  if (!slot.empty()) return slot;

  const size_t k = key.modulusSize, half = k / 2;
  // Builds 00 01 FF..FF 00 followed by the data. For a 128-byte modulus and a 16-byte MD5 digest
  // the FF run covers bytes 2 to 110, the separator is byte 111 and the digest fills 112 to 127.
  // len must be at most k - 3, or the separator would overwrite the leading bytes.
  Bytes block(k, 0xFF);
  block[0] = 0;
  block[1] = 1;
  block[k - len - 1] = 0;
  std::memcpy(block.data() + k - len, data, len);

  using mp::Digit;
  constexpr size_t kMax = mp::kDigits4096;
  // Both widths have one digit more than the number needs: 33 and 17 digits for a 1024-bit key.
  // The spare digit takes the carry when p is added to m1 below. kMax has to hold cap digits for
  // the largest key used.
  const size_t cap = k / 4 + 1, hcap = half / 4 + 1;
  Digit c[kMax] = {}, p[kMax] = {}, q[kMax] = {}, dp[kMax] = {}, dq[kMax] = {}, qinv[kMax] = {};
  EXPECT_TRUE(mp::FromBytes(c, cap, block.data(), k));
  // The crt parts are read in the order p, q, dp, dq, qinv, each half as long as the modulus.
  // Swapping two of them would still run but yield a signature that does not verify.
  EXPECT_TRUE(mp::FromBytes(p, hcap, key.crt[0], half));
  EXPECT_TRUE(mp::FromBytes(q, hcap, key.crt[1], half));
  EXPECT_TRUE(mp::FromBytes(dp, hcap, key.crt[2], half));
  EXPECT_TRUE(mp::FromBytes(dq, hcap, key.crt[3], half));
  EXPECT_TRUE(mp::FromBytes(qinv, hcap, key.crt[4], half));
  // m1 = c^dp mod p, m2 = c^dq mod q, h = qinv (m1 - m2) mod p, m = m2 + h q.
  Digit cp[kMax], cq[kMax], m1[kMax], m2[kMax], m2p[kMax], h[kMax], m[2 * kMax] = {};
  // The block is as wide as the whole modulus, while the exponentiations run at the width of one
  // prime, so it is reduced modulo p and modulo q first.
  EXPECT_TRUE(mp::DivMod(nullptr, cp, c, cap, p, hcap));
  EXPECT_TRUE(mp::DivMod(nullptr, cq, c, cap, q, hcap));
  EXPECT_TRUE(mp::ModExp(m1, cp, dp, p, hcap));
  EXPECT_TRUE(mp::ModExp(m2, cq, dq, q, hcap));
  // m2 is below q but can still exceed p, so it is brought into the range of p before it is
  // subtracted from m1.
  EXPECT_TRUE(mp::DivMod(nullptr, m2p, m2, hcap, p, hcap));
  // Adding p first keeps the subtraction from going negative without changing the result modulo p.
  // In small numbers, with p = 11, m1 = 3 and m2p = 8: 3 + 11 - 8 = 6, which is -5 modulo 11.
  if (mp::Compare(m1, m2p, hcap) < 0) AddDigits(m1, p, hcap);
  SubDigits(m1, m2p, hcap);
  EXPECT_TRUE(mp::ModMul(h, qinv, m1, p, hcap));
  mp::Multiply(m, h, q, hcap);
  AddDigits(m, m2, hcap);
  Bytes sig(k);
  // h is at most p - 1 and m2 at most q - 1, so m2 + h q is at most p q - 1 and fits the k bytes
  // of the modulus, although the product is held in two digits more than that.
  EXPECT_TRUE(mp::ToBytes(sig.data(), k, m, 2 * hcap));
  slot = sig;
  return sig;
}

// ---------------------------------------------------------------------------
// PE files built for the tests

uint32_t Le32(const Bytes& b, uint64_t at) { return LoadLe32(b.data() + at); }
// Overwrites bytes in place and does no bounds check; the buffer must already reach four bytes
// past `at`. The same goes for Le32, and for Put16 with two bytes.
void Put32(Bytes& b, uint64_t at, uint32_t v) { StoreLe32(b.data() + at, v); }
void Put16(Bytes& b, uint64_t at, uint16_t v) { StoreLe16(b.data() + at, v); }

// Input of BuildPe. The defaults give a PE32 image with one .text section, no resources and a full
// optional header. The two sizes use -1 for "default" or "absent" so that 0 remains usable as a
// real size.
struct PeShape {
  bool pe32Plus = false;
  int optSize = -1;  // -1: the full header of the format
  uint16_t subsystem = 2;
  uint32_t lfanew = 0x80;
  // Only writes the tag at kDriverBlockOffset. The parser is expected to recognise the block only
  // if the PE header starts at 0x110 or later, so shapes that rely on it also set lfanew.
  bool driverBlock = false;
  bool initSection = false;
  int resourceSize = -1;  // size of RT_RCDATA 709; -1: no resources
  uint32_t resourceId = kResourceSignatureId;
  int namedEntries = 0;  // named entries ahead of the ID entries
  // Also seeds the generator that fills .text, so two shapes with different sizes get different
  // code bytes.
  uint32_t textSize = 0x400;
};

// The default shape with what `set` changes, for tables of shapes.
template <class Set>
PeShape ShapeWith(Set set) {
  PeShape s;
  set(s);
  return s;
}

// A built image with the file offsets that the signing helpers and the tampering cases need. The
// offsets are not recomputed: they hold as long as bytes are added behind them, which is what
// AppendEntry and AddEmbeddedBlock do.
struct Pe {
  Bytes bytes;
  uint64_t checksumField = 0;
  uint64_t certDir = 0;  // 0 when the optional header has no entry 4
  // File offsets of the root directory and of the signature bytes. Both stay 0 when the shape has
  // no resources, and the tests compare resourceDir directly with the parsed facts.
  uint64_t resourceDir = 0;
  uint64_t resourceData = 0;
  uint64_t textStart = 0;
  bool driverZeroed = false;  // the embedded digest leaves the driver block out
};

// Rounds up to a multiple of a, which need not be a power of two: Align(145, 8) is 152 / 8 * 8 =
// 152. An exact multiple stays as it is, and 0 stays 0.
uint32_t Align(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// Resource tree: root (ids 3 and 10) -> resourceId -> language 0x409 -> data.
Bytes ResourceBlob(const PeShape& s, uint32_t rva, uint32_t* dataOffset) {
  const uint32_t named = uint32_t(s.namedEntries);
  // A directory takes 16 bytes plus 8 per entry, and a data entry takes 16. Without named entries
  // this puts the root at 0, the second level at 32, the third at 56, the data entry at 80, the
  // name string at 96 and the signature at 112.
  const uint32_t root = 0, l2 = 16 + 8 * (named + 2), l3 = l2 + 16 + 8 * (named + 1), de = l3 + 16 + 8 * (named + 1);
  const uint32_t str = de + 16, data = Align(str + 10, 8);
  Bytes b(data + uint32_t(s.resourceSize), 0);
  // Writes the two entry counts and the named entries, then returns the offset of the first ID
  // entry for the caller to fill. Named entries must come first, as the resource format orders
  // them ahead of the IDs.
  auto dir = [&](uint32_t at, uint16_t ids) {
    Put16(b, at + 12, uint16_t(named));
    Put16(b, at + 14, ids);
    for (uint32_t i = 0; i < named; ++i) {
      // The top bit in the first word marks an offset to a string instead of an ID; in the second
      // word it marks a subdirectory instead of a data entry. The named entries are decoys that
      // all lead to the third level, even from within it.
      Put32(b, at + 16 + 8 * i, 0x80000000u | str);
      Put32(b, at + 20 + 8 * i, 0x80000000u | l3);
    }
    return at + 16 + 8 * named;
  };
  // ID 3 comes before ID 10 because ID entries are kept in ascending order. It leads straight to
  // the third level, so a lookup has to pass over one wrong type before it reaches the branch with
  // resourceId.
  uint32_t e = dir(root, 2);
  Put32(b, e, 3);
  Put32(b, e + 4, 0x80000000u | l3);
  Put32(b, e + 8, 10);
  Put32(b, e + 12, 0x80000000u | l2);
  e = dir(l2, 1);
  Put32(b, e, s.resourceId);
  Put32(b, e + 4, 0x80000000u | l3);
  e = dir(l3, 1);
  Put32(b, e, 0x409);
  // Without the top bit this is the offset of the data entry, which ends the walk.
  Put32(b, e + 4, de);
  // A data entry holds an RVA, while the directory links are relative to the root. That is why the
  // address of the section is added here and nowhere else in the tree.
  Put32(b, de, rva + data);
  Put32(b, de + 4, uint32_t(s.resourceSize));
  // A resource name is a 16-bit character count followed by UTF-16 text with no terminator: 2 + 8
  // bytes here, the 10 that were reserved between str and data.
  Put16(b, str, 4);
  std::memcpy(b.data() + str + 2, "N\0A\0M\0E\0", 8);
  *dataOffset = data;
  return b;
}

Pe BuildPe(const PeShape& s) {
  const uint32_t optSize = s.optSize >= 0 ? uint32_t(s.optSize) : (s.pe32Plus ? 240u : 224u);
  const bool rsrc = s.resourceSize >= 0;
  const uint32_t sections = 1 + (s.initSection ? 1 : 0) + (rsrc ? 1 : 0);
  const uint32_t opt = s.lfanew + 24;
  const uint32_t headers = Align(opt + optSize + 40 * sections, 0x200);
  const uint32_t textRaw = headers, textSize = Align(s.textSize, 0x200);
  // Raw positions advance in steps of 0x200 but addresses in steps of 0x1000. With 0x400 bytes of
  // code, .rsrc lies at file offset 0x600 and at RVA 0x2000, so a parser that mixed up the two
  // would fail.
  const uint32_t rsrcRaw = textRaw + textSize, rsrcVa = 0x1000 + Align(textSize, 0x1000);
  uint32_t dataOffset = 0;
  const Bytes blob = rsrc ? ResourceBlob(s, rsrcVa, &dataOffset) : Bytes();
  const uint32_t rsrcSize = Align(uint32_t(blob.size()), 0x200);

  Pe pe;
  Bytes& b = pe.bytes;
  b.assign(rsrcRaw + rsrcSize, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 60, s.lfanew);
  for (uint32_t i = 64; i < s.lfanew; ++i) b[i] = uint8_t(i * 7);  // stub bytes
  // Must follow the stub loop, which would otherwise overwrite the tag with its pattern.
  if (s.driverBlock) Put32(b, kDriverBlockOffset, kDriverBlockTag);
  std::memcpy(b.data() + s.lfanew, "PE\0\0", 4);
  Put16(b, s.lfanew + 4, s.pe32Plus ? 0x8664 : 0x14C);
  Put16(b, s.lfanew + 6, uint16_t(sections));
  Put16(b, s.lfanew + 20, uint16_t(optSize));
  Put16(b, s.lfanew + 22, 0x2102);

  // Only what lies within SizeOfOptionalHeader is written: the rest is
  // section headers.
  Bytes o(240, 0);
  Put16(o, 0, s.pe32Plus ? 0x20B : 0x10B);
  Put32(o, 32, 0x1000);
  Put32(o, 36, 0x200);
  Put32(o, 56, rsrcVa + 0x1000);
  Put32(o, 60, headers);
  Put16(o, 68, s.subsystem);
  // Data directories start at 96 in PE32 and at 112 in PE32+, with 8 bytes each. Entry 2, the
  // resources, is therefore at dirs + 16 and entry 4, the certificate table, at dirs + 32.
  const uint32_t dirs = s.pe32Plus ? 112 : 96;
  Put32(o, dirs - 4, 16);
  if (rsrc) {
    Put32(o, dirs + 16, rsrcVa);
    Put32(o, dirs + 20, uint32_t(blob.size()));
  }
  // An optional header of 120 bytes keeps directories 0 to 2 of a PE32 image and loses the
  // certificate entry. The minimum also keeps the copy inside the 240 bytes of o when a shape asks
  // for more.
  std::memcpy(b.data() + opt, o.data(), std::min<uint32_t>(optSize, 240));
  pe.checksumField = opt + 64;
  // Entry 4 ends at dirs + 40, so a PE32 header needs at least 136 bytes to have it. Otherwise
  // certDir stays 0 and the signing helpers leave it out of their zeroed ranges.
  if (optSize >= dirs + 40) pe.certDir = opt + dirs + 32;

  uint32_t sh = opt + optSize;
  // Each call writes one 40-byte header and moves on, so the order of the calls is the order in
  // the section table. .rsrc has to stay last: one of the bad-image cases finds its header by
  // position.
  auto section = [&](const char* name, uint32_t va, uint32_t vsize, uint32_t raw, uint32_t rawSize) {
    std::memcpy(b.data() + sh, name, std::strlen(name));
    Put32(b, sh + 8, vsize);
    Put32(b, sh + 12, va);
    Put32(b, sh + 16, rawSize);
    Put32(b, sh + 20, raw);
    sh += 40;
  };
  section(".text", 0x1000, s.textSize, textRaw, textSize);
  // Exists as a header only, with no raw data. Its presence is what the driver rule looks at, and
  // it is counted in `sections` above.
  if (s.initSection) section("INIT", rsrcVa + 0x10000, 0x100, 0, 0);
  if (rsrc) section(".rsrc", rsrcVa, uint32_t(blob.size()), rsrcRaw, rsrcSize);
  pe.textStart = textRaw;
  // The fixed seed makes equal shapes byte-identical, so failures repeat and Pkcs1Sign can reuse
  // its stored signatures.
  std::mt19937 rng(s.textSize);
  for (uint32_t i = 0; i < textSize; ++i) b[textRaw + i] = uint8_t(rng());
  if (rsrc) {
    std::memcpy(b.data() + rsrcRaw, blob.data(), blob.size());
    pe.resourceDir = rsrcRaw;
    pe.resourceData = rsrcRaw + dataOffset;
  }
  // Must agree with the rule of the check, or the digests would differ. It looks at the shape
  // alone and ignores lfanew, so a driver shape that is to be signed needs an lfanew of at least
  // 0x110.
  pe.driverZeroed = !s.pe32Plus && s.subsystem == 1 && s.driverBlock && s.initSection;
  return pe;
}

Pe BasicPe() { return BuildPe(PeShape{}); }

// The default of 128 bytes is the length of a signature made with a 1024-bit key, which
// SignResource copies into the resource. Other sizes are for images that stay unsigned.
Pe ResourcePe(int size = 128) {
  PeShape s;
  s.resourceSize = size;
  return BuildPe(s);
}

// The checksum computed straight over the buffer, as a second opinion.
uint32_t ReferenceChecksum(const Bytes& b, uint64_t field) {
  uint64_t sum = 0;
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    // Drops the two words at field and field + 2. This relies on an even field offset; it is 216
    // in the default shape.
    if (i >= field && i < field + 4) continue;
    sum += b[i] | (b[i + 1] << 8);
  }
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  // The last byte of an odd file is added after the fold and the carry is masked off, not folded
  // in again. The file length is then added in full, so the result can exceed 16 bits.
  if (b.size() % 2) sum = (sum + b.back()) & 0xFFFF;
  return uint32_t(sum + b.size());
}

// The old value of the field does not enter the sum, so this can be repeated at will. It has to be
// the last change wherever the stored checksum is compared.
void FixChecksum(Pe& pe) { Put32(pe.bytes, pe.checksumField, ReferenceChecksum(pe.bytes, pe.checksumField)); }

// Directory entry 4 holds a file offset, not an RVA, so no section lookup is needed. Zeros stand
// for "no table".
struct Table {
  uint32_t offset = 0, size = 0;
};
Table CertTable(const Pe& pe) {
  if (!pe.certDir) return {};
  return {Le32(pe.bytes, pe.certDir), Le32(pe.bytes, pe.certDir + 4)};
}

// Appends a certificate-table entry (padded to 8) to a table that closes the
// file, making the table when there is none.
void AppendEntry(Pe& pe, Bytes entry) {
  Table t = CertTable(pe);
  // A file without a table is padded to a multiple of 8 first, and the new table begins at its
  // end.
  if (!t.offset || !t.size) {
    pe.bytes.resize(Align(uint32_t(pe.bytes.size()), 8), 0);
    t = {uint32_t(pe.bytes.size()), 0};
  }
  // Entries are added at the end of the file, which is the end of the table only if nothing
  // follows it. A failed ASSERT leaves this helper before it changes the directory, but the
  // calling test goes on.
  ASSERT_EQ(uint64_t(t.offset) + t.size, pe.bytes.size()) << "table must close the file";
  // The fill counts in the directory size but not in the length the entry states itself: a
  // 100-byte entry enlarges the table by 104 while its header still says 100.
  entry.resize(Align(uint32_t(entry.size()), 8), 0);
  pe.bytes.insert(pe.bytes.end(), entry.begin(), entry.end());
  // Needs a shape whose optional header reaches entry 4; certDir is the place written to. The
  // stored checksum is not updated here.
  Put32(pe.bytes, pe.certDir, t.offset);
  Put32(pe.bytes, pe.certDir + 4, t.size + uint32_t(entry.size()));
}

// The length field covers the four header bytes as well. Record(0x55, {1}) is 55 00 05 00 01. As
// it has 16 bits, the value can be at most 65531 bytes long.
Bytes Record(uint16_t type, const Bytes& value) {
  Bytes r(4 + value.size());
  StoreLe16(r.data(), type);
  StoreLe16(r.data() + 2, uint16_t(value.size() + 4));
  std::copy(value.begin(), value.end(), r.begin() + 4);
  return r;
}
Bytes TextRecord(uint16_t type, const std::u16string& text) {
  // Little-endian UTF-16 with a 16-bit zero at the end, which is part of the value: u"AB" gives 6
  // value bytes and a record of 10.
  Bytes v;
  for (char16_t c : text) {
    v.push_back(uint8_t(c));
    v.push_back(uint8_t(c >> 8));
  }
  v.push_back(0);
  v.push_back(0);
  return Record(type, v);
}
Bytes U64Record(uint16_t type, uint64_t value) {
  Bytes v(8);
  for (int i = 0; i < 8; ++i) v[i] = uint8_t(value >> (8 * i));
  return Record(type, v);
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An entry of type 0xF000 with a blank signature of sigLen bytes.
Bytes OwnEntry(uint16_t blockKind, const Bytes& records = {}, size_t sigLen = 128) {
  // Layout: length at 0, revision at 4, type at 6, block kind at 8, length of the signature part
  // at 10, signature at 12, then the records. The signature part is counted from offset 8, so 128
  // signature bytes give 132 and the records start at 140.
  Bytes e(12 + sigLen, 0);
  Put16(e, 4, kCertificateRevision);
  Put16(e, 6, kOwnCertificateType);
  Put16(e, 8, blockKind);
  Put16(e, 10, uint16_t(4 + sigLen));
  e.insert(e.end(), records.begin(), records.end());
  // Written after the records are in place because it covers them. The fill that AppendEntry adds
  // later is not included.
  Put32(e, 0, uint32_t(e.size()));
  return e;
}

// An entry of some other type with meaningless contents. len must be at least 8, the size of the
// header written over it.
Bytes ForeignEntry(size_t len, uint16_t type = 2) {
  Bytes e(len, 0x5A);
  Put32(e, 0, uint32_t(len));
  Put16(e, 4, 0x0200);
  Put16(e, 6, type);
  return e;
}

struct EntryAt {
  uint64_t at;
  uint32_t length;
  uint16_t type;
};
// Walks the table by stated length rounded up to 8. It expects a well-formed table: a length of 0
// would not move the position, so the cases that damage a length call this before they write the
// bad value.
std::vector<EntryAt> Entries(const Pe& pe) {
  std::vector<EntryAt> out;
  const Table t = CertTable(pe);
  for (uint32_t pos = 0; t.offset && pos < t.size;) {
    const uint32_t len = Le32(pe.bytes, t.offset + pos);
    out.push_back({uint64_t(t.offset) + pos, len, LoadLe16(pe.bytes.data() + t.offset + pos + 6)});
    pos += Align(len, 8);
  }
  return out;
}

// Signs the first entry of type 0xF000: MD5 over the file without the
// CheckSum field, the directory entry and every entry of that type, then the
// entry's records. The checksum is set last.
void SignOwnEntry(Pe& pe, const VeloxTestKey& key) {
  // These ranges are removed from the digest input, not replaced by zeros as in the other two
  // signature kinds. The loop below adds every entry of type 0xF000 with its fill, not just the
  // one being signed.
  std::vector<std::pair<uint64_t, uint64_t>> cut = {{pe.checksumField, 4}, {pe.certDir, 8}};
  const EntryAt* first = nullptr;
  const std::vector<EntryAt> entries = Entries(pe);
  for (const EntryAt& e : entries) {
    if (e.type != kOwnCertificateType) continue;
    if (!first) first = &e;
    cut.push_back({e.at, Align(e.length, 8)});
  }
  ASSERT_NE(first, nullptr);
  // The copy loop moves forward only, so the ranges must be in ascending order. They also must not
  // overlap, which holds because the fields lie in the headers and the entries are separate.
  std::sort(cut.begin(), cut.end());
  Bytes kept;
  uint64_t pos = 0;
  for (const auto& c : cut) {
    kept.insert(kept.end(), pe.bytes.begin() + long(pos), pe.bytes.begin() + long(c.first));
    pos = c.first + c.second;
  }
  kept.insert(kept.end(), pe.bytes.begin() + long(pos), pe.bytes.end());
  const uint16_t part = LoadLe16(pe.bytes.data() + first->at + 10);
  const uint64_t records = first->at + 8 + part;
  // The records of the signed entry come last in the digest, although the entry itself was cut.
  // Only the records up to the stated length are taken, without the fill and without the block
  // kind in front of the signature.
  kept.insert(kept.end(), pe.bytes.begin() + long(records), pe.bytes.begin() + long(first->at + first->length));
  Md5Context ctx;
  Md5Init(&ctx);
  Md5Update(&ctx, kept.data(), kept.size());
  uint8_t digest[16];
  Md5Final(&ctx, digest);
  const Bytes sig = Pkcs1Sign(key, digest, sizeof digest);
  // The space reserved in the entry must fit the key: part is 132 for a 1024-bit signature of 128
  // bytes.
  ASSERT_EQ(sig.size(), size_t(part - 4));
  std::memcpy(pe.bytes.data() + first->at + 12, sig.data(), sig.size());
  // The signature bytes count in the checksum, so this can only follow the copy above. It does not
  // disturb the digest, which leaves the CheckSum field out.
  FixChecksum(pe);
}

// Kind 1 belongs to the second key, kinds 2 and 3 to the first. Cases that want a wrong key call
// SignOwnEntry directly.
const VeloxTestKey& KeyForBlockKind(uint16_t blockKind) {
  return blockKind == 1 ? kTestKey_second1024 : kTestKey_first1024;
}

// Meant for a file that has no entry of type 0xF000 yet, since SignOwnEntry signs the first one it
// finds. Foreign entries have to be added before this call, because they are part of the digest.
void AddSignedEntry(Pe& pe, uint16_t blockKind, const Bytes& records = {}) {
  AppendEntry(pe, OwnEntry(blockKind, records));
  SignOwnEntry(pe, KeyForBlockKind(blockKind));
}

// SHA-256 over [0, at + 664) with the left-out ranges as zeros.
void SignEmbeddedAt(Pe& pe, uint64_t at, const VeloxTestKey& key = kTestKey_algorithm1) {
  // The copy ends with the block, so whatever follows, such as the certificate table, is outside
  // the signature. Working on a copy lets the fields be zeroed without touching the image.
  Bytes copy(pe.bytes.begin(), pe.bytes.begin() + long(at + kEmbeddedBlockSize));
  auto zero = [&copy](uint64_t from, uint64_t len) { std::fill_n(copy.begin() + long(from), len, 0); };
  if (pe.driverZeroed) zero(kDriverBlockOffset, kDriverBlockSize);
  zero(pe.checksumField, 4);
  if (pe.certDir) zero(pe.certDir, 8);
  // The signature cannot cover itself. Everything else in the block, its tags and algorithm id
  // included, is covered.
  zero(at + kEmbeddedSigOffset, kEmbeddedSigSize);
  Sha256Context ctx;
  Sha256Init(&ctx);
  Sha256Update(&ctx, copy.data(), copy.size());
  // What gets signed is a 15-byte prefix and the 32-byte SHA-256 digest, 47 bytes in all, whereas
  // the MD5 signatures cover the bare 16-byte digest.
  Bytes payload(kEmbeddedDigestPrefix, kEmbeddedDigestPrefix + 15);
  payload.resize(15 + 32);
  Sha256Final(&ctx, payload.data() + 15);
  const Bytes sig = Pkcs1Sign(key, payload.data(), payload.size());
  // Copies as many bytes as the key yields. With the 1024-bit key used by one case that is just
  // the first 128 bytes of the field; the rest keeps the earlier signature.
  std::memcpy(pe.bytes.data() + at + kEmbeddedSigOffset, sig.data(), sig.size());
}

Bytes BlankBlock(uint16_t alg = 1) {
  // A block with its two tags and the algorithm id set and everything else zero, ready for
  // SignEmbeddedAt.
  Bytes b(kEmbeddedBlockSize, 0);
  Put32(b, 0, kEmbeddedTagHead);
  Put16(b, kEmbeddedAlgOffset, alg);
  Put32(b, kEmbeddedTailOffset, kEmbeddedTagTail);
  return b;
}

// Inserts a block where the check looks (file size - table size - 664) and
// signs it.
void AddEmbeddedBlock(Pe& pe, uint16_t alg = 1) {
  const Table t = CertTable(pe);
  const uint64_t tableSize = (t.offset && t.size) ? t.size : 0;
  // The end of the file less the table. For a 1536-byte image with a 40-byte table this is 1536,
  // so the block goes between image and table.
  const uint64_t at = pe.bytes.size() - tableSize;
  const Bytes block = BlankBlock(alg);
  pe.bytes.insert(pe.bytes.begin() + long(at), block.begin(), block.end());
  // The insertion moves the table, and the directory has to follow: from 1536 to 2200 in that
  // example. As 664 is a multiple of 8, the table keeps its alignment.
  if (tableSize && t.offset >= at) Put32(pe.bytes, pe.certDir, t.offset + kEmbeddedBlockSize);
  SignEmbeddedAt(pe, at);
}

void SignResource(Pe& pe, const VeloxTestKey& key = kTestKey_resource1024) {
  // The digest covers the file up to the start of the resource directory and nothing behind it.
  // The two header fields are zeroed because they can change after signing.
  Bytes copy(pe.bytes.begin(), pe.bytes.begin() + long(pe.resourceDir));
  std::fill_n(copy.begin() + long(pe.checksumField), 4, 0);
  if (pe.certDir) std::fill_n(copy.begin() + long(pe.certDir), 8, 0);
  Md5Context ctx;
  Md5Init(&ctx);
  Md5Update(&ctx, copy.data(), copy.size());
  uint8_t digest[16];
  Md5Final(&ctx, digest);
  const Bytes sig = Pkcs1Sign(key, digest, sizeof digest);
  // The signature lands behind the digested range, so writing it does not change the digest it was
  // made from.
  std::memcpy(pe.bytes.data() + pe.resourceData, sig.data(), sig.size());
}

// ---------------------------------------------------------------------------
// Running the check

struct Fault {
  SigErrorSource source;
  SigError error;
  uint32_t arg;
};

// Keeps the faults in the order they were reported. Tests look at the first one for the original
// cause, at the last one for the final report, or use Has when the order does not matter.
class RecordingSink final : public ErrorSink {
 public:
  void Report(SigErrorSource source, SigError error, uint32_t arg, int) override {
    faults.push_back({source, error, arg});
  }
  bool Has(SigError e) const {
    return std::any_of(faults.begin(), faults.end(), [e](const Fault& f) { return f.error == e; });
  }
  std::vector<Fault> faults;
};

// The text pointers in info point into buffer. They stay good when an Outcome is returned or
// moved, as a moved vector keeps its storage; in a copy they would still refer to the original.
struct Outcome {
  bool ok;
  uint32_t verdict;
  VerificationInfo info;
  RecordingSink sink;
  Bytes buffer;
};

// Filled by position in the tests, as in {needed} or {size, false}, so the order of the fields
// matters.
struct RunOptions {
  uint32_t bufferSize = kDefaultInfoBufferSize;
  bool withVerdict = true;
  uint64_t now = kNow;
};

Outcome Check(const Bytes& file, const RunOptions& o = {}) {
  Outcome out{};
  out.buffer.assign(o.bufferSize + 16, 0xCD);
  // Kind and verdict are preloaded so that a test can tell "not written" from any real value.
  // Status starts as 0 through the value initialisation above.
  out.info.kind = kUntouched;
  out.info.buffer = out.buffer.data();
  out.info.bufferSize = o.bufferSize;
  out.verdict = kUntouched;
  MemorySource source(file.data(), file.size());
  out.ok = CheckImageSignature(source, TestKeys(), o.now, out.sink, o.withVerdict ? &out.verdict : nullptr, &out.info);
  return out;
}

// ---------------------------------------------------------------------------
// PE checksum

TEST(PeChecksum, SameResultWhateverTheChunks) {
  std::mt19937 rng(7);
  // The lengths cover empty input, a lone byte, odd and even sizes, and one above 64 KB.
  for (size_t len : {0u, 1u, 2u, 3u, 1001u, 70000u}) {
    Bytes data(len);
    for (uint8_t& b : data) b = uint8_t(rng());
    PeChecksum whole;
    whole.Add(data.data(), data.size());
    for (int round = 0; round < 20; ++round) {
      PeChecksum chunked;
      for (size_t pos = 0; pos < len;) {
        // Pieces of 0 to 8 bytes: an odd piece splits a 16-bit word across two calls, so the sum
        // must carry half a word over, and an empty piece must change nothing.
        const size_t n = std::min<size_t>(len - pos, rng() % 9);
        chunked.Add(data.data() + pos, n);
        pos += n;
      }
      // Finish runs on `whole` again in every round, so it must return the same value each time
      // and leave the state alone.
      ASSERT_EQ(chunked.Finish(len), whole.Finish(len)) << "length " << len;
    }
  }
}

TEST(PeChecksum, FoldAndOddByte) {
  struct Case {
    Bytes data;
    // The folded 16-bit sum plus the file length. Words are little-endian, so the bytes 34 12
    // count as 0x1234.
    uint32_t expected;
  } cases[] = {
      {{}, 0},
      {{0x34, 0x12}, 0x1234 + 2},
      // Carries fold back in: 0xFFFF + 0x0002 -> 0x0002.
      {{0xFF, 0xFF, 0x02, 0x00}, 0x0002 + 4},
      // The odd byte is added after the fold, and its carry is dropped.
      {{0xFF, 0xFF, 0x01}, 0x0000 + 3},
      {{0x00, 0x10, 0x07}, 0x1007 + 3},
  };
  for (const Case& c : cases) {
    PeChecksum sum;
    sum.Add(c.data.data(), c.data.size());
    EXPECT_EQ(sum.Finish(c.data.size()), c.expected) << c.data.size() << " bytes";
  }
}

TEST(PeChecksum, ImageChecksumLeavesTheFieldOut) {
  Pe pe = BuildPe(PeShape{});
  // The same image with three stored values must give the same computed sum, while Facts still
  // reports what is stored.
  for (uint32_t stored : {0u, 0x12345678u, 0xFFFFFFFFu}) {
    Put32(pe.bytes, pe.checksumField, stored);
    MemorySource src(pe.bytes.data(), pe.bytes.size());
    RecordingSink sink;
    SignatureImage* image = SignatureImage::Open(src, sink);
    ASSERT_NE(image, nullptr);
    uint32_t sum = 0;
    EXPECT_TRUE(ImageChecksum(*image, &sum));
    EXPECT_EQ(sum, ReferenceChecksum(pe.bytes, pe.checksumField));
    EXPECT_EQ(image->Facts().storedChecksum, stored);
    SignatureImage::Close(image);
  }
}

// ---------------------------------------------------------------------------
// Digest walk

class CollectSink final : public HashSink {
 public:
  // Keeps the bytes before it tests the limit, so data also holds the piece that was refused. With
  // fedLeft at 0, the first non-empty piece takes it below zero and returns false; a start value
  // of -1 means no limit.
  bool Feed(const uint8_t* bytes, size_t len) override {
    data.insert(data.end(), bytes, bytes + len);
    return fedLeft < 0 || (fedLeft -= long(len)) >= 0;
  }
  Bytes data;
  long fedLeft = -1;  // fail once this many bytes were fed
};

TEST(DigestWalk, RangesAreZeroedOrLeftOut) {
  PeShape shape;
  shape.textSize = 100000;  // several 32 KB chunks
  const Pe pe = BuildPe(shape);
  const Bytes& file = pe.bytes;
  const uint64_t n = file.size();

  struct Case {
    const char* name;
    // The fields of a range are offset, length, zero fill, and whether the range is kept out of
    // the checksum. A range without zero fill disappears from the digest, and a length of 0 ends
    // the digest at that offset.
    std::vector<SkipRange> ranges;
  } cases[] = {
      {"none", {}},
      {"zero at start", {{0, 10, true, false}}},
      {"skip at start", {{0, 10, false, false}}},
      {"across a chunk border", {{32760, 20, true, false}, {65530, 12, false, false}}},
      {"unsorted", {{70000, 5, false, false}, {100, 3, true, false}}},
      {"adjacent", {{500, 8, true, false}, {508, 8, false, false}, {516, 4, true, false}}},
      {"overlapping zeros", {{600, 16, true, false}, {608, 16, true, false}}},
      {"end marker", {{1000, 4, true, false}, {5000, 0, false, false}, {6000, 4, true, false}}},
      {"end marker inside a range", {{1000, 100, true, false}, {1050, 0, false, false}}},
      {"up to the end", {{n - 7, 7, true, false}}},
      {"longest zero range", {{200, kHashBufferSize, true, false}}},
  };
  for (Case& c : cases) {
    // Expected: the file with the ranges applied in order, clipped.
    std::vector<SkipRange> sorted = c.ranges;
    // At equal offsets the end marker sorts first, so nothing that starts where the digest ends is
    // applied.
    std::stable_sort(sorted.begin(), sorted.end(), [](const SkipRange& a, const SkipRange& b) {
      return a.offset != b.offset ? a.offset < b.offset : (a.length == 0 && b.length != 0);
    });
    Bytes expected;
    uint64_t pos = 0;
    bool ended = false;
    for (const SkipRange& r : sorted) {
      // Clips a range to what is still ahead. For zeros at 600 and 608, 16 bytes each, the first
      // covers up to 616 and the second adds just 616 to 624, giving 24 zero bytes instead of 32.
      const uint64_t start = std::max(pos, r.offset);
      expected.insert(expected.end(), file.begin() + long(pos), file.begin() + long(start));
      pos = start;
      // A marker inside an earlier range takes effect after that range: with 100 zeros from 1000
      // and a marker at 1050, the expected digest is the first 1000 bytes and all 100 zeros.
      if (r.length == 0) {
        ended = true;
        break;
      }
      const uint64_t end = r.offset + r.length;
      if (end <= start) continue;
      if (r.zeroFill) expected.insert(expected.end(), end - start, 0);
      pos = end;
    }
    if (!ended) expected.insert(expected.end(), file.begin() + long(pos), file.end());

    MemorySource src(file.data(), file.size());
    RecordingSink sink;
    SignatureImage* image = SignatureImage::Open(src, sink);
    ASSERT_NE(image, nullptr);
    CollectSink digest;
    // The walk gets its own copy through a non-const pointer, so the list of the case stays as
    // written.
    std::vector<SkipRange> ranges = c.ranges;
    EXPECT_EQ(image->HashFileWithSkips(ranges.data(), ranges.size(), digest, nullptr), SignatureImage::HashResult::kOk)
        << c.name;
    EXPECT_TRUE(digest.data == expected) << c.name;
    SignatureImage::Close(image);
  }
}

TEST(DigestWalk, ChecksumSeesSkippedRangesButNotTheField) {
  const Pe pe = ResourcePe();
  MemorySource src(pe.bytes.data(), pe.bytes.size());
  RecordingSink sink;
  SignatureImage* image = SignatureImage::Open(src, sink);
  ASSERT_NE(image, nullptr);
  // Only the CheckSum field carries the last flag. The other two ranges are missing from the
  // digest but still count in the checksum, which is how one pass over the file can serve both
  // results.
  SkipRange ranges[] = {{pe.checksumField, 4, false, true}, {pe.certDir, 8, false, false}, {777, 13, false, false}};
  CollectSink digest;
  PeChecksum sum;
  ASSERT_EQ(image->HashFileWithSkips(ranges, 3, digest, &sum), SignatureImage::HashResult::kOk);
  EXPECT_EQ(digest.data.size(), pe.bytes.size() - 4 - 8 - 13);
  EXPECT_EQ(sum.Finish(pe.bytes.size()), ReferenceChecksum(pe.bytes, pe.checksumField));
  SignatureImage::Close(image);
}

TEST(DigestWalk, Failures) {
  PeShape shape;
  shape.textSize = 80000;
  const Pe pe = BuildPe(shape);
  struct Case {
    const char* name;
    SkipRange range;
    // With a checksum requested, a range that is left out of the digest must still be read, so it
    // has to fit the buffer just like a zero-filled one.
    bool checksum;
    long feedLimit;
    SignatureImage::HashResult result;
    SigError fault;
  } cases[] = {
      {"zero range over the buffer",
       {100, kHashBufferSize + 1, true, false},
       false,
       -1,
       SignatureImage::HashResult::kSkipTooLong,
       SigError::kSkipTooLong},
      {"checksum range over the buffer",
       {100, kHashBufferSize + 1, false, false},
       true,
       -1,
       SignatureImage::HashResult::kSkipTooLong,
       SigError::kSkipTooLong},
      {"range past the end",
       {pe.bytes.size() + 10, 4, true, false},
       false,
       -1,
       SignatureImage::HashResult::kReadError,
       SigError::kBeyondEnd},
      {"digest gives up", {0, 0, false, false}, false, 0, SignatureImage::HashResult::kAborted, SigError::kHashAborted},
  };
  for (const Case& c : cases) {
    MemorySource src(pe.bytes.data(), pe.bytes.size());
    RecordingSink sink;
    SignatureImage* image = SignatureImage::Open(src, sink);
    ASSERT_NE(image, nullptr);
    CollectSink digest;
    digest.fedLeft = c.feedLimit;
    PeChecksum sum;
    SkipRange r = c.range;
    // A length of 0 would act as an end marker at offset 0 and nothing would be fed. The case in
    // which the digest gives up therefore runs with no ranges at all.
    const size_t count = c.range.length ? 1 : 0;
    EXPECT_EQ(image->HashFileWithSkips(&r, count, digest, c.checksum ? &sum : nullptr), c.result) << c.name;
    EXPECT_TRUE(sink.Has(c.fault)) << c.name;
    SignatureImage::Close(image);
  }
  // A long range that is neither read nor zero-filled is just passed over.
  MemorySource src(pe.bytes.data(), pe.bytes.size());
  RecordingSink sink;
  SignatureImage* image = SignatureImage::Open(src, sink);
  ASSERT_NE(image, nullptr);
  SkipRange r = {100, 60000, false, false};
  CollectSink digest;
  EXPECT_EQ(image->HashFileWithSkips(&r, 1, digest, nullptr), SignatureImage::HashResult::kOk);
  // 60000 bytes are more than the 32 KB buffer holds, but with no checksum and no zero fill they
  // need not be read and the limit does not apply.
  EXPECT_EQ(digest.data.size(), pe.bytes.size() - 60000);
  SignatureImage::Close(image);
}

// ---------------------------------------------------------------------------
// Image headers

TEST(ImageHeaders, FactsOfBuiltImages) {
  struct Case {
    const char* name;
    PeShape shape;
  } cases[] = {
      {"PE32", {}},
      {"PE32+", ShapeWith([](PeShape& s) { s.pe32Plus = true, s.resourceSize = 128; })},
      {"short optional header", ShapeWith([](PeShape& s) { s.optSize = 120, s.resourceSize = 128; })},
      {"driver",
       ShapeWith([](PeShape& s) { s.lfanew = 0x110, s.subsystem = 1, s.driverBlock = true, s.initSection = true; })},
      {"driver block below 0x110",
       ShapeWith([](PeShape& s) { s.lfanew = 0x108, s.subsystem = 1, s.driverBlock = true, s.initSection = true; })},
  };
  for (const Case& c : cases) {
    const Pe pe = BuildPe(c.shape);
    MemorySource src(pe.bytes.data(), pe.bytes.size());
    RecordingSink sink;
    SignatureImage* image = SignatureImage::Open(src, sink);
    ASSERT_NE(image, nullptr) << c.name;
    const HeaderFacts& f = image->Facts();
    EXPECT_EQ(f.checksumFieldOffset, pe.checksumField) << c.name;
    EXPECT_EQ(f.certDirEntryOffset, pe.certDir) << c.name;
    EXPECT_EQ(f.pe32Plus, c.shape.pe32Plus) << c.name;
    EXPECT_EQ(f.native, c.shape.subsystem == 1) << c.name;
    // The tag alone is not enough: at an lfanew of 0x108 the same tag must go unreported. An INIT
    // section is reported only together with a recognised driver block.
    const bool driver = c.shape.driverBlock && c.shape.lfanew >= 0x110;
    EXPECT_EQ(f.driverBlockOffset, driver ? kDriverBlockOffset : 0u) << c.name;
    EXPECT_EQ(f.hasInitSection, driver && c.shape.initSection) << c.name;
    EXPECT_EQ(f.resourceDirOffset, pe.resourceDir) << c.name;
    EXPECT_TRUE(sink.faults.empty()) << c.name;
    SignatureImage::Close(image);
  }
}

TEST(ImageHeaders, BadImagesFailQuietly) {
  struct Case {
    const char* name;
    // Applied to a fresh ResourcePe. The literal offsets rest on its shape: PE header at 0x80,
    // optional header 24 bytes later with 224 bytes, then the section headers.
    std::function<void(Pe&)> mutate;
    SigError fault;
  } cases[] = {
      {"empty file", [](Pe& p) { p.bytes.clear(); }, SigError::kBeyondEnd},
      {"shorter than the DOS header", [](Pe& p) { p.bytes.resize(63); }, SigError::kBeyondEnd},
      {"no MZ", [](Pe& p) { p.bytes[1] = 'X'; }, SigError::kNotPe},
      {"e_lfanew zero", [](Pe& p) { Put32(p.bytes, 60, 0); }, SigError::kNotPe},
      {"e_lfanew negative", [](Pe& p) { Put32(p.bytes, 60, 0x80000000u); }, SigError::kNotPe},
      {"e_lfanew past the end", [](Pe& p) { Put32(p.bytes, 60, 0x7FFFFFF0u); }, SigError::kBeyondEnd},
      {"no PE signature", [](Pe& p) { p.bytes[0x82] = 1; }, SigError::kNotPe},
      {"PE32 optional header of 119", [](Pe& p) { Put16(p.bytes, 0x80 + 20, 119); }, SigError::kOptionalHeaderTooSmall},
      {"PE32+ optional header of 135",
       [](Pe& p) {
         // Turns the image into PE32+ by its magic alone. 135 is one byte short of 112 + 24, the
         // end of the third directory entry; the 119 of the PE32 case is one short of 96 + 24 in
         // the same way.
         Put16(p.bytes, 0x80 + 24, 0x20B);
         Put16(p.bytes, 0x80 + 20, 135);
       },
       SigError::kOptionalHeaderTooSmall},
      {"ROM image", [](Pe& p) { Put16(p.bytes, 0x80 + 24, 0x107); }, SigError::kUnsupportedFormat},
      {"cut in the optional header", [](Pe& p) { p.bytes.resize(0x80 + 24 + 100); }, SigError::kBeyondEnd},
      {"cut in the section headers", [](Pe& p) { p.bytes.resize(0x80 + 24 + 224 + 50); }, SigError::kBeyondEnd},
      {"resource RVA before every section", [](Pe& p) { Put32(p.bytes, 0x80 + 24 + 112, 0x10); },
       SigError::kResourceOutsideSection},
      {"resource RVA past the section's virtual size", [](Pe& p) { Put32(p.bytes, 0x80 + 24 + 112, 0x7FFFFFF0u); },
       SigError::kResourceOutsideSection},
      {"signature resource beyond the raw data",
       [](Pe& p) {
         // The .rsrc header is the last of two; shrink its raw size.
         const uint64_t sh = 0x80 + 24 + 224 + 40;
         // Leaves the directory and the first 64 signature bytes inside the raw data and the other
         // 64 outside, so the fault must come from the bounds of the resource, not from the walk
         // to it.
         Put32(p.bytes, sh + 16, uint32_t(p.resourceData - p.resourceDir) + 64);
       },
       SigError::kResourceBeyondRawData},
      {"subdirectory past the end", [](Pe& p) { Put32(p.bytes, p.resourceDir + 16 + 12, 0x80000000u | 0x7FFFFFF0u); },
       SigError::kBeyondEnd},
      {"certificate table past the end",
       [](Pe& p) {
         Put32(p.bytes, p.certDir, 0x7FFFFFF0u);
         Put32(p.bytes, p.certDir + 4, 8);
       },
       SigError::kBeyondEnd},
      {"certificate table smaller than its entry",
       [](Pe& p) {
         AppendEntry(p, ForeignEntry(24));
         // The entry says 24 bytes, the directory now says 16, so the entry reaches past the end
         // of its table.
         Put32(p.bytes, p.certDir + 4, 16);
       },
       SigError::kCertTableMismatch},
      {"entry of length 0 repeats forever",
       [](Pe& p) {
         AppendEntry(p, ForeignEntry(16));
         // With a length of 0 the walk would stay on the same entry; the limit on the number of
         // entries is what stops it.
         Put32(p.bytes, Entries(p)[0].at, 0);
       },
       SigError::kTooManyEntries},
      {"257 entries",
       [](Pe& p) {
         // One more than the 256 entries that are accepted. At 8 bytes each is a bare header.
         for (int i = 0; i < 257; ++i) AppendEntry(p, ForeignEntry(8));
       },
       SigError::kTooManyEntries},
      {"entry length near 4 GB",
       [](Pe& p) {
         AppendEntry(p, ForeignEntry(16));
         // Rounding this length up to 8 in 32 bits would wrap around to 0, so it has to be
         // compared with the table size without overflow.
         Put32(p.bytes, Entries(p)[0].at, 0xFFFFFFFFu);
       },
       SigError::kCertTableMismatch},
  };
  for (const Case& c : cases) {
    Pe pe = ResourcePe();
    c.mutate(pe);
    MemorySource src(pe.bytes.data(), pe.bytes.size());
    RecordingSink sink;
    SignatureImage* image = SignatureImage::Open(src, sink);
    EXPECT_EQ(image, nullptr) << c.name;
    // Called whether or not Open succeeded, so Close has to accept a null image.
    SignatureImage::Close(image);
    EXPECT_TRUE(sink.Has(c.fault)) << c.name;
    if (!sink.faults.empty()) {
      EXPECT_EQ(sink.faults[0].source, SigErrorSource::kImageHlp) << c.name;
    }

    // The full check reaches no verdict on them either.
    const Outcome o = Check(pe.bytes);
    EXPECT_FALSE(o.ok) << c.name;
    EXPECT_EQ(o.verdict, kUntouched) << c.name;
  }
}

TEST(ImageHeaders, TooManyEntriesNamesTheCount) {
  Pe pe = BasicPe();
  for (int i = 0; i < 300; ++i) AppendEntry(pe, ForeignEntry(8));
  const Outcome o = Check(pe.bytes);
  ASSERT_FALSE(o.ok);
  ASSERT_FALSE(o.sink.faults.empty());
  EXPECT_EQ(o.sink.faults.back().error, SigError::kTooManyEntries);
  // The argument is the limit, not the 300 entries present.
  EXPECT_EQ(o.sink.faults.back().arg, 256u);
}

// A source whose n-th read fails (seek, read or short).
class FailingSource final : public ByteSource {
 public:
  // Keeps a reference to the bytes, which must outlive the source. A failCall of -1 matches no
  // call and makes it a plain source that counts its reads.
  FailingSource(const Bytes& b, int failCall, Status how) : bytes_(b), failCall_(failCall), how_(how) {}
  uint64_t Size() const override { return bytes_.size(); }
  Status Read(uint64_t offset, void* buffer, uint32_t len, uint32_t* got) override {
    *got = 0;
    // kOk as the failure means a short read: the call reports success but delivers half of what
    // was asked for.
    if (calls++ == failCall_) {
      if (how_ != Status::kOk) return how_;
      len /= 2;
    }
    // Expects an offset no larger than the file; the subtraction is unsigned.
    len = uint32_t(std::min<uint64_t>(len, bytes_.size() - offset));
    std::memcpy(buffer, bytes_.data() + offset, len);
    *got = len;
    return Status::kOk;
  }
  int calls = 0;

 private:
  const Bytes& bytes_;
  int failCall_;
  Status how_;
};

TEST(ImageHeaders, EveryFailingReadEndsWithoutVerdict) {
  // Route 2 reads headers, the entry, and the file for digest and checksum:
  // a fault in any of those reads leaves no verdict.
  PeShape shape;
  // More than two 32 KB chunks, so that faults also hit reads in the middle of the hashing.
  shape.textSize = 70000;
  Pe pe = BuildPe(shape);
  AddSignedEntry(pe, 2);
  // The clean run shows that the image verifies and counts its reads; that count bounds the loop,
  // so each read fails once in every way.
  FailingSource clean(pe.bytes, -1, ByteSource::Status::kOk);
  RecordingSink cleanSink;
  uint32_t verdict = kUntouched;
  ASSERT_TRUE(CheckImageSignature(clean, TestKeys(), kNow, cleanSink, &verdict, nullptr));
  ASSERT_EQ(verdict, kVerdictValid);
  ASSERT_GT(clean.calls, 3);

  const struct {
    ByteSource::Status how;
    SigError fault;
  } kinds[] = {{ByteSource::Status::kSeekFailed, SigError::kSeekFailed},
               {ByteSource::Status::kReadFailed, SigError::kReadFailed},
               {ByteSource::Status::kOk, SigError::kShortRead}};
  for (const auto& k : kinds) {
    for (int call = 0; call < clean.calls; ++call) {
      FailingSource src(pe.bytes, call, k.how);
      RecordingSink sink;
      verdict = kUntouched;
      EXPECT_FALSE(CheckImageSignature(src, TestKeys(), kNow, sink, &verdict, nullptr)) << call;
      EXPECT_EQ(verdict, kUntouched) << call;
      ASSERT_FALSE(sink.faults.empty()) << call;
      // The first recorded fault must name the real cause, whatever is reported after it.
      EXPECT_EQ(sink.faults[0].error, k.fault) << call;
    }
  }
}

TEST(Routes, AFailingReadWhileHashingLeavesNoVerdictOnEveryRoute) {
  // Unreadable bytes say nothing about the signature: no route may turn
  // them into "present but failing".
  PeShape shape;
  // The resource size is set only after the first two images are built, so each image carries
  // exactly one kind of signature and no other route can step in.
  shape.textSize = 70000;
  Pe embedded = BuildPe(shape);
  AddEmbeddedBlock(embedded);
  Pe cert = BuildPe(shape);
  AddSignedEntry(cert, 2);
  shape.resourceSize = 128;
  Pe resource = BuildPe(shape);
  SignResource(resource);
  const struct {
    const char* route;
    const Pe* pe;
  } routes[] = {{"embedded block", &embedded}, {"certificate entry", &cert}, {"resource", &resource}};
  for (const auto& r : routes) {
    SCOPED_TRACE(r.route);
    FailingSource clean(r.pe->bytes, -1, ByteSource::Status::kOk);
    RecordingSink cleanSink;
    uint32_t verdict = kUntouched;
    ASSERT_TRUE(CheckImageSignature(clean, TestKeys(), kNow, cleanSink, &verdict, nullptr));
    ASSERT_EQ(verdict, kVerdictValid);
    for (int call = 0; call < clean.calls; ++call) {
      FailingSource src(r.pe->bytes, call, ByteSource::Status::kReadFailed);
      RecordingSink sink;
      verdict = kUntouched;
      EXPECT_FALSE(CheckImageSignature(src, TestKeys(), kNow, sink, &verdict, nullptr)) << call;
      EXPECT_EQ(verdict, kUntouched) << call;
      // Looks for the fault anywhere in the list, unlike the test above, which requires it to be
      // the first.
      EXPECT_TRUE(sink.Has(SigError::kReadFailed)) << call;
    }
  }
}

// ---------------------------------------------------------------------------
// Certificate-table entry format

TEST(SignatureBlock, Format) {
  const Bytes goodRecords =
      Cat({TextRecord(4, u"maker"), U64Record(8, 0x1122334455667788ull), Record(0x55, {1}), U64Record(9, 42)});
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    // Lets a case hand over fewer bytes than the entry states: 14 bytes of a 15-byte entry must be
    // refused.
    uint32_t bytesRead;  // 0: the entry's size
    bool ok;
    SigError fault;
  } cases[] = {
      {"good", [&] { return OwnEntry(2, goodRecords, 3); }, 0, true, {}},
      {"no records", [] { return OwnEntry(1, {}, 1); }, 0, true, {}},
      {"empty string", [] { return OwnEntry(3, TextRecord(7, u""), 1); }, 0, true, {}},
      {"fewer than 8 bytes read", [] { return OwnEntry(2, {}, 3); }, 7, false, SigError::kEntryLengthInvalid},
      {"length above the bytes read", [] { return OwnEntry(2, {}, 3); }, 14, false, SigError::kEntryLengthMismatch},
      {"length below 8",
       [] {
         Bytes e = OwnEntry(2, {}, 3);
         Put32(e, 0, 7);
         return e;
       },
       0, false, SigError::kEntryLengthInvalid},
      {"revision",
       [] {
         Bytes e = OwnEntry(2, {}, 3);
         Put16(e, 4, 0x0200);
         return e;
       },
       0, false, SigError::kEntryRevisionInvalid},
      {"no room for the block kind",
       [] {
         Bytes e = OwnEntry(2, {}, 3);
         // One byte less than the 12 needed for the header, the block kind and the length of the
         // signature part.
         Put32(e, 0, 11);
         return e;
       },
       0, false, SigError::kEntryLengthInvalid},
      {"block kind 0", [] { return OwnEntry(0, {}, 3); }, 0, false, SigError::kEntryFormatInvalid},
      {"block kind 4", [] { return OwnEntry(4, {}, 3); }, 0, false, SigError::kEntryFormatInvalid},
      {"empty signature", [] { return OwnEntry(2, {}, 0); }, 0, false, SigError::kEntryLengthInvalid},
      {"signature part too long",
       [] {
         Bytes e = OwnEntry(2, {}, 3);
         // The right value is 7, 4 plus a 3-byte signature. With 8 the signature part would end at
         // 16, past the 15 bytes of the entry.
         Put16(e, 10, 8);
         return e;
       },
       0, false, SigError::kEntryLengthInvalid},
      {"record of 4 bytes", [] { return OwnEntry(2, Record(0x55, {}), 3); }, 0, false, SigError::kEntryLengthInvalid},
      {"record too long",
       [] {
         Bytes e = OwnEntry(2, Record(0x55, {1, 2}), 3);
         // The record starts at 15 and its length field lies at 17. Its true length is 6, so 7
         // reaches one byte past the entry.
         Put16(e, 17, 7);
         return e;
       },
       0, false, SigError::kEntryLengthInvalid},
      {"records do not fill the entry",
       [] {
         // Three bytes cannot hold even the four-byte header of a record, and left-over bytes are
         // not tolerated.
         return OwnEntry(2, Bytes{1, 2, 3}, 3);
       },
       0, false, SigError::kEntryLengthInvalid},
      {"string not terminated",
       [] {
         return OwnEntry(2, Record(5, {'a', 0, 'b', 0}), 3);
       },
       0, false, SigError::kEntryFormatInvalid},
      {"string of odd length",
       [] {
         // The last two bytes are zero, but three bytes are not whole UTF-16 units, so the length
         // must be tested as well as the terminator.
         return OwnEntry(2, Record(6, {'a', 0, 0}), 3);
       },
       0, false, SigError::kEntryFormatInvalid},
      {"string of one byte", [] { return OwnEntry(2, Record(6, {0}), 3); }, 0, false, SigError::kEntryFormatInvalid},
      {"type 8 of 13 bytes", [] { return OwnEntry(2, Record(8, Bytes(9, 0)), 3); }, 0, false,
       SigError::kEntryFormatInvalid},
      {"type 9 of 11 bytes", [] { return OwnEntry(2, Record(9, Bytes(7, 0)), 3); }, 0, false,
       SigError::kEntryFormatInvalid},
  };
  for (const Case& c : cases) {
    const Bytes e = c.make();
    ParsedBlock b{};
    // Preset to an error that none of the cases expects, so a parser that fails without setting it
    // is noticed.
    SigError fault = SigError::kNoMemory;
    const uint32_t read = c.bytesRead ? c.bytesRead : uint32_t(e.size());
    EXPECT_EQ(ParseSignatureBlock(e.data(), read, &b, &fault), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(fault, c.fault) << c.name;
    }
  }

  const Bytes e = OwnEntry(2, goodRecords, 3);
  ParsedBlock b{};
  SigError fault;
  ASSERT_TRUE(ParseSignatureBlock(e.data(), uint32_t(e.size()), &b, &fault));
  EXPECT_EQ(b.blockKind, 2);
  EXPECT_EQ(b.signatureLength, 3u);
  // 12 header bytes and 3 signature bytes. The first text offset below is 19 because it skips the
  // four header bytes of the record.
  EXPECT_EQ(b.recordsOffset, 15u);
  EXPECT_EQ(b.textOffset[0], 19);
  // Record types 4 to 7 map to the text slots 0 to 3, and -1 marks a slot without a record. The
  // unknown type 0x55 is passed over.
  EXPECT_EQ(b.textOffset[1], -1);
  EXPECT_EQ(b.value8, 0x1122334455667788ull);
  EXPECT_EQ(b.expiry, 42u);
}

// ---------------------------------------------------------------------------
// Routes and verdicts

struct RouteCase {
  const char* name;
  std::function<void(Pe&)> make;
  uint32_t verdict;
  uint32_t kind;  // kUntouched: the caller's value stays
  uint32_t status;
};

// Each case starts from a fresh image. All of them expect the call to succeed: a missing or
// failing signature is a finished check with a verdict, not an error.
void ExpectRoutes(const RouteCase* cases, size_t count, std::function<Pe()> base) {
  for (size_t i = 0; i < count; ++i) {
    const RouteCase& c = cases[i];
    Pe pe = base();
    c.make(pe);
    const Outcome o = Check(pe.bytes);
    EXPECT_TRUE(o.ok) << c.name;
    EXPECT_EQ(o.verdict, c.verdict) << c.name;
    EXPECT_EQ(o.info.kind, c.kind) << c.name;
    EXPECT_EQ(o.info.status, c.status) << c.name;
  }
}

// Changes one bit and leaves the checksum alone. Cases that want the digest alone to decide call
// FixChecksum afterwards.
void Flip(Pe& pe, uint64_t at) { pe.bytes[at] ^= 0x40; }

TEST(Routes, EmbeddedBlock) {
  const RouteCase cases[] = {
      {"unsigned", [](Pe&) {}, kVerdictNoSignature, kUntouched, kInfoWorking},
      {"signed", [](Pe& p) { AddEmbeddedBlock(p); }, kVerdictValid, kSignatureKindEmbedded, kInfoParsed},
      {"code changed",
       [](Pe& p) {
         AddEmbeddedBlock(p);
         Flip(p, p.textStart + 5);
       },
       kVerdictInvalid, kSignatureKindEmbedded, kInfoParsed},
      {"DOS stub changed",
       [](Pe& p) {
         AddEmbeddedBlock(p);
         Flip(p, 0x50);
       },
       kVerdictInvalid, kSignatureKindEmbedded, kInfoParsed},
      {"signature changed",
       [](Pe& p) {
         AddEmbeddedBlock(p);
         Flip(p, p.bytes.size() - 300);
       },
       kVerdictInvalid, kSignatureKindEmbedded, kInfoParsed},
      {"not interpreted bytes changed",
       [](Pe& p) {
         AddEmbeddedBlock(p);
         // This is byte 64 of the 664-byte block. The check gives it no meaning, but it lies in
         // the digested range.
         Flip(p, p.bytes.size() - 600);
       },
       kVerdictInvalid, kSignatureKindEmbedded, kInfoParsed},
      {"CheckSum changed",
       [](Pe& p) {
         AddEmbeddedBlock(p);
         // The field counts as zero in the digest and this route does not compare the checksum, so
         // any value is accepted.
         Put32(p.bytes, p.checksumField, 0xABCD);
       },
       kVerdictValid, kSignatureKindEmbedded, kInfoParsed},
      {"signed with another key",
       [](Pe& p) {
         AddEmbeddedBlock(p);
         SignEmbeddedAt(p, p.bytes.size() - 664, kTestKey_first1024);
       },
       kVerdictInvalid, kSignatureKindEmbedded, kInfoParsed},
      {"unknown algorithm: ignored", [](Pe& p) { AddEmbeddedBlock(p, 2); }, kVerdictNoSignature, kUntouched,
       kInfoWorking},
      {"a byte behind the block: not found",
       [](Pe& p) {
         AddEmbeddedBlock(p);
         // The block is looked for at an exact distance from the end of the file, so one more byte
         // hides it and the image counts as unsigned, not as damaged.
         p.bytes.push_back(0);
       },
       kVerdictNoSignature, kUntouched, kInfoWorking},
      {"tail tag wrong: ignored",
       [](Pe& p) {
         AddEmbeddedBlock(p);
         Flip(p, p.bytes.size() - 1);
       },
       kVerdictNoSignature, kUntouched, kInfoWorking},
      {"before the certificate table",
       [](Pe& p) {
         AppendEntry(p, ForeignEntry(40));
         AddEmbeddedBlock(p);
       },
       kVerdictValid, kSignatureKindEmbedded, kInfoParsed},
      {"entries added to the table later are outside the digest",
       [](Pe& p) {
         AppendEntry(p, ForeignEntry(40));
         AddEmbeddedBlock(p);
         // File and table grow by the same 16 bytes, so file size - table size - 664 still points
         // at the block, and the digest ends with it.
         AppendEntry(p, ForeignEntry(16));
       },
       kVerdictValid, kSignatureKindEmbedded, kInfoParsed},
      {"wins over an entry of type 0xF000",
       [](Pe& p) {
         AddSignedEntry(p, 2);
         // Inserting the block changes bytes that the entry's digest covers, so the entry no
         // longer verifies; a valid verdict shows that the entry was not consulted.
         AddEmbeddedBlock(p);
       },
       kVerdictValid, kSignatureKindEmbedded, kInfoParsed},
  };
  ExpectRoutes(cases, std::size(cases), BasicPe);
}

TEST(Routes, EmbeddedBlockPlacement) {
  // A table followed by other data: the block is looked for at file size -
  // table size - 664, not in front of the table.
  Pe pe = BasicPe();
  AppendEntry(pe, ForeignEntry(32));
  const Table t = CertTable(pe);
  const Bytes block = BlankBlock();
  Pe behind = pe;
  behind.bytes.insert(behind.bytes.end(), block.begin(), block.end());
  // Filler of the same size as the table makes the formula point behind the table: the file is
  // 2264 bytes, and 2264 - 32 - 664 = 1568 is where the block starts.
  behind.bytes.insert(behind.bytes.end(), t.size, 0x77);
  SignEmbeddedAt(behind, t.offset + t.size);
  const Outcome found = Check(behind.bytes);
  EXPECT_EQ(found.verdict, kVerdictValid);
  EXPECT_EQ(found.info.kind, kSignatureKindEmbedded);

  Pe front = pe;
  front.bytes.insert(front.bytes.begin() + t.offset, block.begin(), block.end());
  Put32(front.bytes, front.certDir, t.offset + kEmbeddedBlockSize);
  SignEmbeddedAt(front, t.offset);
  // Eight bytes behind the table move the expected place to 1544 while the block stays at 1536, so
  // a correctly signed block is not found.
  front.bytes.insert(front.bytes.end(), 8, 0x77);
  EXPECT_EQ(Check(front.bytes).verdict, kVerdictNoSignature);

  // A block that would start inside the PE headers (which end at 0x178
  // here) is not looked at.
  Pe tiny = BasicPe();
  // A 912-byte file, in which the 664-byte block starts at 248. The copy overwrites data
  // directories and the section header, while the CheckSum field at 216 and the start of the
  // optional header survive.
  tiny.bytes.resize(0x178 - 128 + 664);
  const Bytes b = BlankBlock();
  std::copy(b.begin(), b.end(), tiny.bytes.end() - 664);
  const Outcome o = Check(tiny.bytes);
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.verdict, kVerdictNoSignature);
}

TEST(Routes, EmbeddedBlockOfDrivers) {
  // Native PE32 images with the driver block and an INIT section keep the
  // driver block out of the digest; nothing else does.
  struct Case {
    const char* name;
    bool pe32Plus, init;
    uint16_t subsystem;
    uint32_t verdictAfterChange;
  } cases[] = {
      {"native PE32 with INIT", false, true, 1, kVerdictValid},
      {"without INIT", false, false, 1, kVerdictInvalid},
      {"not native", false, true, 2, kVerdictInvalid},
      {"PE32+", true, true, 1, kVerdictInvalid},
  };
  for (const Case& c : cases) {
    PeShape s;
    s.lfanew = 0x110;
    s.driverBlock = true;
    s.pe32Plus = c.pe32Plus;
    s.initSection = c.init;
    s.subsystem = c.subsystem;
    Pe pe = BuildPe(s);
    AddEmbeddedBlock(pe);
    // Holds for all four shapes, which shows that SignEmbeddedAt and the check agree on when the
    // driver block is zeroed, before the change tests what that means.
    EXPECT_EQ(Check(pe.bytes).verdict, kVerdictValid) << c.name;
    Flip(pe, 0x100);  // inside the driver block
    EXPECT_EQ(Check(pe.bytes).verdict, c.verdictAfterChange) << c.name;
  }
}

TEST(Routes, CertificateEntry) {
  const Bytes records = Cat({TextRecord(4, u"VeloxOpt"), Record(0x30, {9, 9, 9}), U64Record(8, 5)});
  const RouteCase cases[] = {
      {"block kind 1", [](Pe& p) { AddSignedEntry(p, 1); }, kVerdictValid, kSignatureKindCertBlock1, kInfoParsed},
      {"block kind 2", [](Pe& p) { AddSignedEntry(p, 2); }, kVerdictValid, kSignatureKindCertBlock2, kInfoParsed},
      {"block kind 3", [](Pe& p) { AddSignedEntry(p, 3); }, kVerdictValid, kSignatureKindCertBlock3, kInfoParsed},
      {"block kind 1 wants the second key",
       [](Pe& p) {
         AppendEntry(p, OwnEntry(1));
         SignOwnEntry(p, kTestKey_first1024);
       },
       kVerdictInvalid, kSignatureKindCertBlock1, kInfoParsed},
      {"block kind 2 wants the first key",
       [](Pe& p) {
         AppendEntry(p, OwnEntry(2));
         SignOwnEntry(p, kTestKey_second1024);
       },
       kVerdictInvalid, kSignatureKindCertBlock2, kInfoParsed},
      {"records of other types are covered", [&](Pe& p) { AddSignedEntry(p, 2, records); }, kVerdictValid,
       kSignatureKindCertBlock2, kInfoParsed},
      {"a record changed",
       [&](Pe& p) {
         AddSignedEntry(p, 2, records);
         const EntryAt e = Entries(p)[0];
         // Skips the entry header, the signature and the 22-byte text record, then the header of
         // the next record and one value byte: the middle 9 of the unknown record.
         Flip(p, e.at + 12 + 128 + TextRecord(4, u"VeloxOpt").size() + 5);
         FixChecksum(p);
       },
       kVerdictInvalid, kSignatureKindCertBlock2, kInfoParsed},
      {"code changed, checksum fixed",
       [](Pe& p) {
         AddSignedEntry(p, 2);
         Flip(p, p.textStart + 1);
         // With the checksum right again, the digest alone must catch the change.
         FixChecksum(p);
       },
       kVerdictInvalid, kSignatureKindCertBlock2, kInfoParsed},
      {"stale checksum",
       [](Pe& p) {
         AddSignedEntry(p, 2);
         // The digest is still good here, so this case shows that the route also compares the
         // stored checksum.
         Put32(p.bytes, p.checksumField, 1);
       },
       kVerdictInvalid, kSignatureKindCertBlock2, kInfoParsed},
      {"entries of other types stay in the digest",
       [](Pe& p) {
         AppendEntry(p, ForeignEntry(100));
         AddSignedEntry(p, 2);
       },
       kVerdictValid, kSignatureKindCertBlock2, kInfoParsed},
      {"an entry added after signing",
       [](Pe& p) {
         AddSignedEntry(p, 2);
         // A foreign entry is part of the digest, so adding one breaks the signature even with a
         // fresh checksum. The embedded block, by contrast, tolerates later entries.
         AppendEntry(p, ForeignEntry(64));
         FixChecksum(p);
       },
       kVerdictInvalid, kSignatureKindCertBlock2, kInfoParsed},
      {"non-zero fill byte",
       [](Pe& p) {
         AddSignedEntry(p, 2, Record(0x31, {1}));  // 145 bytes: 7 fill bytes
         // The second of the seven fill bytes. Fill is in neither part of the digest and the
         // checksum is fixed, so it takes a separate test for zeros to refuse this.
         p.bytes[Entries(p)[0].at + 146] = 1;
         FixChecksum(p);
       },
       kVerdictInvalid, kSignatureKindCertBlock2, kInfoParsed},
      {"the first entry decides, a second is never parsed",
       [](Pe& p) {
         AppendEntry(p, OwnEntry(2));
         Bytes broken = OwnEntry(2);
         Put16(broken, 4, 0x0300);
         AppendEntry(p, broken);
         // Signed after both entries are present, because both are cut from the digest. The second
         // has an invalid revision, which would show if it were parsed.
         SignOwnEntry(p, kTestKey_first1024);
       },
       kVerdictValid, kSignatureKindCertBlock2, kInfoParsed},
      {"malformed entry",
       [](Pe& p) {
         Bytes e = OwnEntry(2);
         // The entry is found but cannot be parsed. That is an invalid verdict, not a failed call,
         // and kind and status show that parsing was not completed.
         Put16(e, 8, 9);
         AppendEntry(p, e);
         FixChecksum(p);
       },
       kVerdictInvalid, kUntouched, kInfoWorking},
      {"wins over the resource",
       [](Pe& p) {
         // Must come first: the resource bytes are part of the digest of the entry, and signing
         // the resource later would break the entry.
         SignResource(p);
         AddSignedEntry(p, 3);
       },
       kVerdictValid, kSignatureKindCertBlock3, kInfoParsed},
  };
  ExpectRoutes(cases, std::size(cases), [] { return ResourcePe(); });

  const RouteCase pe32Plus[] = {
      {"PE32+", [](Pe& p) { AddSignedEntry(p, 1); }, kVerdictValid, kSignatureKindCertBlock1, kInfoParsed},
  };
  ExpectRoutes(pe32Plus, 1, [] {
    PeShape s;
    s.pe32Plus = true;
    return BuildPe(s);
  });
}

TEST(Routes, CertificateEntryExpiry) {
  struct Case {
    const char* name;
    // 0 means no expiry even when the record is present. An entry is still valid at the very
    // moment of its expiry.
    uint64_t expiry;
    uint32_t verdict;
  } cases[] = {
      {"none", 0, kVerdictValid},
      {"a second ago", kNow - kSecond, kVerdictExpired},
      {"now", kNow, kVerdictValid},
      {"next year", kNow + 365 * 86400 * kSecond, kVerdictValid},
  };
  for (const Case& c : cases) {
    Pe pe = BasicPe();
    AddSignedEntry(pe, 2, U64Record(9, c.expiry));
    const Outcome o = Check(pe.bytes);
    EXPECT_TRUE(o.ok) << c.name;
    EXPECT_EQ(o.verdict, c.verdict) << c.name;
    // The 64-bit time is handed out as two 32-bit halves, low half first.
    EXPECT_EQ(uint64_t(o.info.expiry[0]) | (uint64_t(o.info.expiry[1]) << 32), c.expiry) << c.name;
  }
}

TEST(Routes, CertificateEntryTooLongToSkip) {
  // A second entry of type 0xF000 is left out of the digest but read for
  // the checksum, through the 32 KB buffer.
  Pe pe = BasicPe();
  AppendEntry(pe, OwnEntry(2));
  // 12 + 128 + 4 + 32768 = 32912 bytes, which the buffer cannot hold. The result is a failed call
  // with no verdict, even though the first entry is correctly signed.
  AppendEntry(pe, OwnEntry(2, Record(0x40, Bytes(kHashBufferSize, 0))));
  SignOwnEntry(pe, kTestKey_first1024);
  const Outcome o = Check(pe.bytes);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.verdict, kUntouched);
  EXPECT_TRUE(o.sink.Has(SigError::kSkipTooLong));
}

TEST(Routes, Resource) {
  const RouteCase cases[] = {
      {"signed", [](Pe& p) { SignResource(p); }, kVerdictValid, kSignatureKindResource, kInfoParsed},
      {"unsigned placeholder", [](Pe&) {}, kVerdictInvalid, kSignatureKindResource, kInfoParsed},
      {"code changed",
       [](Pe& p) {
         SignResource(p);
         Flip(p, p.textStart + 9);
       },
       kVerdictInvalid, kSignatureKindResource, kInfoParsed},
      {"CheckSum changed",
       [](Pe& p) {
         SignResource(p);
         // As with the embedded block, this route zeroes the field and does not compare the
         // checksum.
         Put32(p.bytes, p.checksumField, 77);
       },
       kVerdictValid, kSignatureKindResource, kInfoParsed},
      {"resource data behind the directory changed",
       [](Pe& p) {
         SignResource(p);
         // In the padding between the name string and the signature, thus behind the start of the
         // directory, where the digest ends.
         Flip(p, p.resourceData - 4);
       },
       kVerdictValid, kSignatureKindResource, kInfoParsed},
      {"bytes appended",
       [](Pe& p) {
         SignResource(p);
         p.bytes.insert(p.bytes.end(), 100, 1);
       },
       kVerdictValid, kSignatureKindResource, kInfoParsed},
      {"signed with another key", [](Pe& p) { SignResource(p, kTestKey_first1024); }, kVerdictInvalid,
       kSignatureKindResource, kInfoParsed},
      {"an embedded block wins",
       [](Pe& p) {
         SignResource(p);
         AddEmbeddedBlock(p);
       },
       kVerdictValid, kSignatureKindEmbedded, kInfoParsed},
  };
  ExpectRoutes(cases, std::size(cases), [] { return ResourcePe(); });

  struct Shape {
    const char* name;
    PeShape shape;
    uint32_t verdict;
  } shapes[] = {
      {"127 bytes", ShapeWith([](PeShape& s) { s.resourceSize = 127; }), kVerdictNoSignature},
      {"129 bytes", ShapeWith([](PeShape& s) { s.resourceSize = 129; }), kVerdictNoSignature},
      {"id 710", ShapeWith([](PeShape& s) { s.resourceSize = 128, s.resourceId = 710; }), kVerdictNoSignature},
      {"named entries first", ShapeWith([](PeShape& s) { s.resourceSize = 128, s.namedEntries = 3; }), kVerdictValid},
      {"PE32+", ShapeWith([](PeShape& s) { s.resourceSize = 128, s.pe32Plus = true; }), kVerdictValid},
      {"no certificate-table entry in the header", ShapeWith([](PeShape& s) { s.resourceSize = 128, s.optSize = 120; }),
       kVerdictValid},
  };
  for (const Shape& s : shapes) {
    Pe pe = BuildPe(s.shape);
    // SignResource writes 128 bytes, so only resources of that size are signed. The image with id
    // 710 does get a proper signature and must still count as unsigned.
    if (pe.resourceData && s.shape.resourceSize == 128) SignResource(pe);
    const Outcome o = Check(pe.bytes);
    EXPECT_TRUE(o.ok) << s.name;
    EXPECT_EQ(o.verdict, s.verdict) << s.name;
  }
}

TEST(Routes, EverySingleByteChangeIsCaught) {
  // Route 2 covers every byte but the CheckSum field by digest or checksum,
  // and a changed CheckSum field no longer matches.
  Pe pe = BasicPe();
  // Cuts most of .text away, because the loop runs a full check for every byte of the file.
  pe.bytes.resize(0x300);
  AddSignedEntry(pe, 2, TextRecord(5, u"x"));
  ASSERT_EQ(Check(pe.bytes).verdict, kVerdictValid);
  for (size_t i = 0; i < pe.bytes.size(); ++i) {
    Bytes changed = pe.bytes;
    changed[i] ^= 1;
    const Outcome o = Check(changed);
    // Changed headers may stop the parser, which is as good as an invalid verdict. The comparison
    // relies on the verdicts being ordered, with expired and valid above the failing ones.
    ASSERT_FALSE(o.ok && o.verdict >= kVerdictExpired) << "byte " << i;
  }
}

TEST(Routes, TruncatedFilesNeverVerify) {
  Pe cert = ResourcePe();
  AddSignedEntry(cert, 1);
  Pe res = ResourcePe();
  SignResource(res);
  // The resource route covers the file only up to its signature.
  const std::pair<const Pe*, size_t> fixtures[] = {{&cert, cert.bytes.size()}, {&res, res.resourceData + 128}};
  // Every seventh length stands in for all of them. Cut files may fail to open, or open and count
  // as unsigned or invalid.
  for (const auto& [pe, covered] : fixtures) {
    for (size_t len = 0; len < covered; len += 7) {
      const Bytes cut(pe->bytes.begin(), pe->bytes.begin() + long(len));
      const Outcome o = Check(cut);
      if (o.ok) {
        EXPECT_LE(o.verdict, kVerdictInvalid) << len;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The caller's information record

TEST(Info, BufferAndWorkingCopy) {
  Pe pe = BasicPe();
  const Bytes records = Cat({TextRecord(4, u"AB"), TextRecord(6, u"Maker"), U64Record(8, 0x0102030405060708ull)});
  AddSignedEntry(pe, 3, records);  // 12 + 128 + 10 + 16 + 12 = 178 bytes and 6 fill bytes
  const uint32_t needed = 184;

  const Outcome exact = Check(pe.bytes, {needed});
  EXPECT_TRUE(exact.ok);
  EXPECT_EQ(exact.verdict, kVerdictValid);
  EXPECT_EQ(exact.info.bytesUsed, needed);
  EXPECT_EQ(exact.info.kind, kSignatureKindCertBlock3);

  // One byte short. The call fails but reports the needed size in bytesUsed, so a caller can try
  // again with a larger buffer.
  const Outcome small = Check(pe.bytes, {needed - 1});
  EXPECT_FALSE(small.ok);
  EXPECT_EQ(small.verdict, kUntouched);
  EXPECT_EQ(small.info.status, kInfoBufferTooSmall);
  EXPECT_EQ(small.info.bytesUsed, needed);
  EXPECT_EQ(small.info.kind, kUntouched);
  EXPECT_TRUE(small.sink.Has(SigError::kBufferTooSmall));
  EXPECT_EQ(small.sink.faults.back().source, SigErrorSource::kCheckCertificate);

  // Strings point into the caller's buffer, at the records' values.
  const Outcome o = Check(pe.bytes);
  const uint8_t* buf = o.buffer.data();
  ASSERT_NE(o.info.text[0], nullptr);
  // Entry header, signature and record header: the text starts at byte 144 of the buffer, with no
  // separate copy of the string.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(o.info.text[0]), buf + 12 + 128 + 4);
  EXPECT_EQ(o.info.text[1], nullptr);
  ASSERT_NE(o.info.text[2], nullptr);
  EXPECT_EQ(std::memcmp(o.info.text[2], "M\0a\0k\0e\0r\0\0\0", 12), 0);
  EXPECT_EQ(o.info.text[3], nullptr);
  // The same low-half-first split as for the expiry.
  EXPECT_EQ(o.info.value8[0], 0x05060708u);
  EXPECT_EQ(o.info.value8[1], 0x01020304u);
  // The buffer receives the entry as it is in the file, with the fill bytes behind its stated
  // length.
  EXPECT_EQ(std::memcmp(buf, pe.bytes.data() + Entries(pe)[0].at, needed), 0);
}

// A signed entry with a long maker text: larger than the usual buffer.
Pe LargeEntryPe(uint32_t* needed) {
  Pe pe = BasicPe();
  // The text record takes 4 + 12000 + 2 bytes, so the entry is 12146 bytes long and needs 12152
  // with its fill.
  AddSignedEntry(pe, 2, TextRecord(4, std::u16string(6000, u'x')));
  const Table t = CertTable(pe);
  *needed = Align(Le32(pe.bytes, t.offset), 8);
  return pe;
}

TEST(Info, ALargeEntryFitsTheCheckOwnBufferButNotASmallOne) {
  uint32_t needed = 0;
  const Pe pe = LargeEntryPe(&needed);
  ASSERT_GT(needed, kDefaultInfoBufferSize);

  const Outcome small = Check(pe.bytes);
  EXPECT_FALSE(small.ok);
  EXPECT_EQ(small.info.status, kInfoBufferTooSmall);
  EXPECT_EQ(small.info.bytesUsed, needed);
  const Outcome fits = Check(pe.bytes, {needed});
  EXPECT_TRUE(fits.ok);
  EXPECT_EQ(fits.verdict, kVerdictValid);

  // Without an info the check's own buffer grows to the entry.
  MemorySource src(pe.bytes.data(), pe.bytes.size());
  RecordingSink sink;
  uint32_t verdict = kUntouched;
  EXPECT_TRUE(CheckImageSignature(src, TestKeys(), kNow, sink, &verdict, nullptr));
  EXPECT_EQ(verdict, kVerdictValid);

  // But not to an entry the file cannot hold: its header claims 256 MiB.
  Pe lying = BasicPe();
  AppendEntry(lying, OwnEntry(2));
  const Table t = CertTable(lying);
  // Entry and directory are given the same false size, so they agree with each other and only the
  // real file size exposes them.
  Put32(lying.bytes, t.offset, 0x10000000);
  Put32(lying.bytes, lying.certDir + 4, 0x10000000);
  MemorySource lyingSrc(lying.bytes.data(), lying.bytes.size());
  RecordingSink lyingSink;
  verdict = kUntouched;
  EXPECT_FALSE(CheckImageSignature(lyingSrc, TestKeys(), kNow, lyingSink, &verdict, nullptr));
  EXPECT_EQ(verdict, kUntouched);
  EXPECT_TRUE(lyingSink.Has(SigError::kBufferTooSmall));
}

TEST(Info, WithoutVerdictTheEntryIsOnlyParsed) {
  Pe pe = BasicPe();
  AddSignedEntry(pe, 2, TextRecord(7, u"z"));
  // A null verdict pointer asks for parsing alone, so the broken digest goes unnoticed and the
  // info is still filled in.
  Flip(pe, pe.textStart);  // would fail verification
  const Outcome o = Check(pe.bytes, {kDefaultInfoBufferSize, false});
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.info.status, kInfoParsed);
  EXPECT_EQ(o.info.kind, kSignatureKindCertBlock2);
  EXPECT_NE(o.info.text[3], nullptr);
}

TEST(Info, NoBufferOrNoInfo) {
  Pe pe = BasicPe();
  AddSignedEntry(pe, 2);
  MemorySource src(pe.bytes.data(), pe.bytes.size());
  RecordingSink sink;
  // A zeroed info has no buffer. That is refused with its own status, whereas passing no info at
  // all makes the check use its own buffer.
  VerificationInfo info{};
  uint32_t verdict = kUntouched;
  EXPECT_FALSE(CheckImageSignature(src, TestKeys(), kNow, sink, &verdict, &info));
  EXPECT_EQ(info.status, kInfoNoBuffer);
  EXPECT_EQ(verdict, kUntouched);

  EXPECT_TRUE(CheckImageSignature(src, TestKeys(), kNow, sink, &verdict, nullptr));
  EXPECT_EQ(verdict, kVerdictValid);
}

// ---------------------------------------------------------------------------
// Real PE files we did not write: no crash, and nothing of ours in them.

struct RealFileStats {
  // Cut copies are counted like whole files, so these numbers can exceed the number of files.
  int seen = 0, opened = 0, checked = 0;
};

void CheckRealFile(const Bytes& bytes, RealFileStats* stats, const std::string& name) {
  ++stats->seen;
  MemorySource src(bytes.data(), bytes.size());
  RecordingSink sink;
  SignatureImage* image = SignatureImage::Open(src, sink);
  if (image) {
    ++stats->opened;
    uint32_t sum = 0;
    EXPECT_TRUE(ImageChecksum(*image, &sum)) << name;
    const HeaderFacts& f = image->Facts();
    Bytes copy = bytes;
    EXPECT_EQ(sum, ReferenceChecksum(copy, f.checksumFieldOffset)) << name;
    EXPECT_LE(f.headersEnd, bytes.size()) << name;
    SignatureImage::Close(image);
  }
  const Outcome o = Check(bytes);
  // A failed check is accepted here, as these files may be cut or odd. But if a check completes,
  // it must find no signature of ours.
  if (o.ok) {
    ++stats->checked;
    EXPECT_EQ(o.verdict, kVerdictNoSignature) << name;
  }
}

#ifndef _WIN32
std::vector<std::string> ListPeFiles(const std::string& dir) {
  std::vector<std::string> out;
  // A directory that does not exist adds nothing, so the caller can try several install locations.
  // The suffix comparison is case-sensitive.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && (n.compare(n.size() - 4, 4, ".dll") == 0 || n.compare(n.size() - 4, 4, ".exe") == 0))
        out.push_back(dir + "/" + n);
    }
    closedir(d);
  }
  // readdir gives no fixed order; sorting makes it repeatable which files are also tested as cut
  // copies.
  std::sort(out.begin(), out.end());
  return out;
}

Bytes ReadFileBytes(const std::string& path) {
  Bytes out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
  }
  return out;
}

TEST(RealFiles, WinePeLibraries) {
  std::vector<std::string> files;
  for (const char* dir : {"/usr/lib/i386-linux-gnu/wine/i386-windows", "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows",
                          "/usr/lib/wine/i386-windows", "/usr/lib/wine/x86_64-windows"}) {
    const std::vector<std::string> more = ListPeFiles(dir);
    files.insert(files.end(), more.begin(), more.end());
  }
  if (files.empty()) GTEST_SKIP() << "no wine PE libraries on this machine";
  RealFileStats stats;
  for (const std::string& path : files) {
    const Bytes bytes = ReadFileBytes(path);
    CheckRealFile(bytes, &stats, path);
    // Cut copies as well: the header walk must stay inside.
    if (stats.seen % 16 == 0) {
      for (size_t len : {bytes.size() / 2, size_t(1024), size_t(300)}) {
        // Each cut copy raises stats.seen too, so after three of them the next hit comes 13 files
        // later instead of 16.
        if (len < bytes.size()) CheckRealFile(Bytes(bytes.begin(), bytes.begin() + long(len)), &stats, path);
      }
    }
  }
  std::printf("real PE files: %d looked at, %d opened, %d checked\n", stats.seen, stats.opened, stats.checked);
  // Guards against a parser that rejects nearly everything and would pass the rest of the test
  // unnoticed. For 100 files, more than 90 images must open.
  EXPECT_GT(stats.opened, int(files.size()) * 9 / 10);
}

// ---------------------------------------------------------------------------
// The signer tool, run on images built here.

int RunSigner(const std::vector<std::string>& args) {
  std::string cmd = VELOX_SIGNER_PATH;
  // The arguments pass through a shell in single quotes, which keeps spaces and UTF-8 text whole;
  // an argument must not contain a single quote itself.
  for (const std::string& a : args) cmd += " '" + a + "'";
  cmd += " 2>&1";
  const int rc = std::system(cmd.c_str());
  // -1 stands for a signer that did not exit normally, so it matches no exit code.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  // An unset and an empty TMPDIR both fall back to /tmp. The process id keeps test runs at the
  // same time apart.
  return std::string(dir && *dir ? dir : "/tmp") + "/velox_sigtest_" + std::to_string(getpid()) + "_" + name;
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

TEST(Signer, SignsByEachRoute) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* pem;
    // The number given to --cert is the kind reported, which is one less than the block kind
    // stored in the entry.
    uint32_t kind;
    uint32_t verdict;
    bool foreignEntry;
  } cases[] = {
      {"embedded", {"--embedded"}, kTestKey_algorithm1.pemPath, kSignatureKindEmbedded, kVerdictValid, false},
      {"embedded before a table",
       {"--embedded"},
       kTestKey_algorithm1.pemPath,
       kSignatureKindEmbedded,
       kVerdictValid,
       true},
      {"cert 0", {"--cert", "0"}, kTestKey_second1024.pemPath, 0, kVerdictValid, false},
      {"cert 1 into a table", {"--cert", "1"}, kTestKey_first1024.pemPath, 1, kVerdictValid, true},
      {"cert 2 with records",
       {"--cert", "2", "--text", "4=Vëlox 名", "--value8", "77", "--record", "48=0a0b0c"},
       kTestKey_first1024.pemPath,
       2,
       kVerdictValid,
       false},
      {"cert 1 expired",
       {"--cert", "1", "--expiry", std::to_string(kNow - kSecond)},
       kTestKey_first1024.pemPath,
       1,
       kVerdictExpired,
       false},
      {"resource", {"--resource"}, kTestKey_resource1024.pemPath, kSignatureKindResource, kVerdictValid, false},
  };
  const std::string in = TempPath("in.dll"), out = TempPath("out.dll");
  for (const Case& c : cases) {
    Pe pe = ResourcePe();
    if (c.foreignEntry) AppendEntry(pe, ForeignEntry(48));
    WriteFileBytes(in, pe.bytes);
    std::vector<std::string> args = {"sign"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Input and output come last; the second signing below relies on that to replace the input.
    args.insert(args.end(), {"--key", c.pem, "--openssl", VELOX_OPENSSL_PATH, in, out});
    ASSERT_EQ(RunSigner(args), 0) << c.name;
    const Bytes signedFile = ReadFileBytes(out);
    const Outcome o = Check(signedFile);
    EXPECT_TRUE(o.ok) << c.name;
    EXPECT_EQ(o.verdict, c.verdict) << c.name;
    EXPECT_EQ(o.info.kind, c.kind) << c.name;
    // The checksum is kept right, whatever the route.
    EXPECT_EQ(Le32(signedFile, pe.checksumField), ReferenceChecksum(signedFile, pe.checksumField)) << c.name;
    // Signing again, in place, replaces the signature rather than adding one.
    std::vector<std::string> again = args;
    // Makes the output file its own input, so the signer meets an image that is already signed.
    again[again.size() - 2] = out;
    ASSERT_EQ(RunSigner(again), 0) << c.name;
    const Bytes twice = ReadFileBytes(out);
    EXPECT_EQ(twice.size(), signedFile.size()) << c.name;
    EXPECT_EQ(Check(twice).verdict, c.verdict) << c.name;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

TEST(Signer, RefusesWhatItCannotSign) {
  const std::string in = TempPath("refuse.dll"), out = TempPath("refuse_out.dll");
  struct Case {
    const char* name;
    Bytes file;
    std::vector<std::string> args;
  } cases[] = {
      {"resource route without the resource", BasicPe().bytes, {"--resource", "--key", kTestKey_resource1024.pemPath}},
      {"embedded block with a 1024-bit key", BasicPe().bytes, {"--embedded", "--key", kTestKey_first1024.pemPath}},
      {"not a PE file", Bytes(1000, 'x'), {"--cert", "1", "--key", kTestKey_first1024.pemPath}},
  };
  for (const Case& c : cases) {
    WriteFileBytes(in, c.file);
    // Removes what an earlier case may have left, so that a file found afterwards can only come
    // from this run.
    std::remove(out.c_str());
    std::vector<std::string> args = {"sign"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--openssl", VELOX_OPENSSL_PATH, in, out});
    EXPECT_NE(RunSigner(args), 0) << c.name;
    EXPECT_EQ(access(out.c_str(), F_OK), -1) << c.name << ": nothing is written";
  }
  std::remove(in.c_str());
}
#endif  // !_WIN32

// ---------------------------------------------------------------------------
// Windows: the file entry, error records, imagehlp and signed modules.

#ifdef _WIN32

bool BuiltInKeysAreTestKeys() {
  // Tests that verify with the built-in keys skip when this is false, since signatures made with
  // the test keys cannot hold against other keys. The count is compared before the first algorithm
  // entry is read.
  const SignatureKeys& k = BuiltInSignatureKeys();
  return k.first1024.size == kTestKey_first1024.recordSize &&
         std::memcmp(k.first1024.data, kTestKey_first1024.record, k.first1024.size) == 0 &&
         std::memcmp(k.second1024.data, kTestKey_second1024.record, k.second1024.size) == 0 &&
         std::memcmp(k.resource1024.data, kTestKey_resource1024.record, k.resource1024.size) == 0 &&
         k.algorithmCount == 1 &&
         std::memcmp(k.algorithms[0].key.data, kTestKey_algorithm1.record, k.algorithms[0].key.size) == 0;
}

std::wstring TempFile(const wchar_t* name) {
  wchar_t dir[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  return std::wstring(dir) + L"velox_sig_" + std::to_wstring(GetCurrentProcessId()) + L"_" + name;
}

void WriteWin(const std::wstring& path, const Bytes& bytes) {
  // Opened without sharing, so the handle has to be closed before the check can open the file.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(h);
}

std::wstring RecordLine() {
  const wchar_t* line = nullptr;
  FormatErrorRecord(&line);
  return line ? line : L"";
}

// Fields of the record line: flag|date|time|source|line|module|category|code|message.
std::vector<std::wstring> RecordFields() {
  // A line with eight separators gives nine fields, because the last one has no separator behind
  // it. An empty line gives one empty field, so the count test also catches a missing record.
  std::vector<std::wstring> f;
  std::wstring line = RecordLine(), cur;
  for (wchar_t c : line) {
    if (c == L'|') {
      f.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  f.push_back(cur);
  return f;
}

TEST(WindowsEntry, FailuresAreRecorded) {
  struct Case {
    const char* name;
    const wchar_t* file;  // null: no file at all
    Bytes bytes;
    const wchar_t* source;
    const wchar_t* category;
    const wchar_t* code;  // null: the system's
    const wchar_t* message;
  } cases[] = {
      {"missing file", nullptr, {}, L"VNCheckCertificate.cpp", L"SYS", nullptr, L"CreateFile()失败"},
      {"not a PE file", L"text.dll", Bytes(200, 'a'), L"VNImageHlp.cpp", L"APP", L"1", L"不是一个有效的PE文件"},
      {"tiny file", L"tiny.dll", Bytes(10, 'M'), L"VNImageHlp.cpp", L"APP", L"1", L"文件缺失"},
      {"ROM image", L"rom.dll",
       [] {
         Pe p = BasicPe();
         Put16(p.bytes, 0x80 + 24, 0x107);
         return p.bytes;
       }(),
       L"VNImageHlp.cpp", L"APP", L"1", L"不支持的PE文件格式"},
      {"too many entries", L"many.dll",
       [] {
         Pe p = BasicPe();
         for (int i = 0; i < 300; ++i) AppendEntry(p, ForeignEntry(8));
         return p.bytes;
       }(),
       L"VNImageHlp.cpp", L"APP", L"16", L"签名数量超过系统支持的最大值: 256"},
      {"malformed entry", L"malformed.dll",
       [] {
         Pe p = BasicPe();
         Bytes e = OwnEntry(2);
         Put16(e, 4, 0x0101);
         AppendEntry(p, e);
         return p.bytes;
       }(),
       L"VNCheckCertificate.cpp", L"APP", L"1", L"签名版本无效"},
  };
  for (const Case& c : cases) {
    const std::wstring path = TempFile(c.file ? c.file : L"does_not_exist.dll");
    if (c.file) WriteWin(path, c.bytes);
    DWORD verdict = kUntouched;
    Bytes buffer(8192);
    VerificationInfo info{};
    info.buffer = buffer.data();
    info.bufferSize = 8192;
    // A value that no status is expected to have; it shows that the entry point resets the status
    // even when the file cannot be opened.
    info.status = 99;
    const BOOL ok = VerifyModuleSignature(path.c_str(), &verdict, &info);
    // Read right after the check, before another call can leave its own record.
    const std::vector<std::wstring> f = RecordFields();
    ASSERT_EQ(f.size(), 9u) << c.name;
    EXPECT_EQ(f[3], c.source) << c.name;
    EXPECT_EQ(f[6], c.category) << c.name;
    if (c.code) {
      EXPECT_EQ(f[7], c.code) << c.name;
    }
    // Compares the beginning only, since a message may go on with further details.
    EXPECT_EQ(f[8].compare(0, wcslen(c.message), c.message), 0) << c.name;
    // The one case that reaches a verdict: a malformed entry is recorded as an error, yet the call
    // succeeds and the signature counts as invalid.
    if (std::string(c.name) == "malformed entry") {
      EXPECT_TRUE(ok);
      EXPECT_EQ(verdict, kVerdictInvalid);
    } else {
      EXPECT_FALSE(ok) << c.name;
      EXPECT_EQ(verdict, DWORD(kUntouched)) << c.name;
      EXPECT_EQ(info.status, kInfoWorking) << c.name;
    }
    if (c.file) DeleteFileW(path.c_str());
  }
}

TEST(WindowsEntry, VerifiesFilesWithTheBuiltInKeys) {
  if (!BuiltInKeysAreTestKeys()) GTEST_SKIP() << "release key records: the test keys do not sign for them";
  Pe cert = ResourcePe();
  // This entry point takes no time argument, so the expiry has to be in the past on any clock: 100
  // nanoseconds after the start of 1601.
  AddSignedEntry(cert, 2, U64Record(9, 1));  // long expired
  Pe res = ResourcePe();
  SignResource(res);
  Pe emb = BasicPe();
  AddEmbeddedBlock(emb);
  struct Case {
    const wchar_t* name;
    const Bytes* bytes;
    DWORD verdict;
    DWORD kind;
  } cases[] = {
      {L"cert.dll", &cert.bytes, kVerdictExpired, kSignatureKindCertBlock2},
      {L"res.dll", &res.bytes, kVerdictValid, kSignatureKindResource},
      {L"emb.dll", &emb.bytes, kVerdictValid, kSignatureKindEmbedded},
  };
  // The expired entry also returns TRUE when no verdict is asked for, so expiry does not count as
  // a broken signature there.
  for (const Case& c : cases) {
    const std::wstring path = TempFile(c.name);
    WriteWin(path, *c.bytes);
    DWORD verdict = kUntouched;
    Bytes buffer(8192);
    VerificationInfo info{};
    info.buffer = buffer.data();
    info.bufferSize = 8192;
    EXPECT_TRUE(VerifyModuleSignature(path.c_str(), &verdict, &info));
    EXPECT_EQ(verdict, c.verdict);
    EXPECT_EQ(info.kind, c.kind);
    // Without info and verdict, too.
    EXPECT_TRUE(VerifyModuleSignature(path.c_str(), nullptr, nullptr));
    DeleteFileW(path.c_str());
  }
}

TEST(WindowsEntry, TheTrustCheckReadsALargeEntryIntoALargerBuffer) {
  if (!BuiltInKeysAreTestKeys()) GTEST_SKIP() << "release key records: the test keys do not sign for them";
  uint32_t needed = 0;
  const Pe pe = LargeEntryPe(&needed);
  const std::wstring path = TempFile(L"large.dll");
  WriteWin(path, pe.bytes);
  int verdict = -1, kind = -1;
  EXPECT_TRUE(RunModuleSignatureCheck(path.c_str(), &verdict, &kind));
  EXPECT_EQ(verdict, int(kVerdictValid));
  EXPECT_EQ(kind, int(kSignatureKindCertBlock2));
  // The direct call without an info must manage the same large entry by itself.
  DWORD own = kUntouched;
  EXPECT_TRUE(VerifyModuleSignature(path.c_str(), &own, nullptr));
  EXPECT_EQ(own, kVerdictValid);
  DeleteFileW(path.c_str());
}

TEST(WindowsEntry, WithoutAVerdictPointerOnlyAHoldingSignatureIsTrue) {
  if (!BuiltInKeysAreTestKeys()) GTEST_SKIP() << "release key records: the test keys do not sign for them";
  Pe good = ResourcePe();
  AddSignedEntry(good, 1, {});
  Pe tampered = good;
  // A third into the 2192-byte file is byte 730, inside .text. The stored checksum is left stale
  // as well.
  tampered.bytes[tampered.bytes.size() / 3] ^= 0x5A;
  Pe unsigned_ = BasicPe();
  struct Case {
    const wchar_t* name;
    const Bytes* bytes;
    bool expect;
  } const cases[] = {
      {L"good.dll", &good.bytes, true},
      {L"tampered.dll", &tampered.bytes, false},
      {L"unsigned.dll", &unsigned_.bytes, false},
  };
  for (const Case& c : cases) {
    const std::wstring path = TempFile(c.name);
    WriteWin(path, *c.bytes);
    // Without a verdict pointer the return value is all the caller gets, so unsigned and tampered
    // files must both give FALSE, unlike in calls that ask for the verdict.
    EXPECT_EQ(VerifyModuleSignature(path.c_str(), nullptr, nullptr) != FALSE, c.expect) << c.name;
    DeleteFileW(path.c_str());
  }
}

// imagehlp's CheckSumMappedFile over a read-only view of the file.
bool ImagehlpChecksum(const std::wstring& path, DWORD* header, DWORD* sum) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  const DWORD size = GetFileSize(f, nullptr);
  // Mapped as plain data, so the view has the bytes as they are on disk and not the sections at
  // their load addresses. An empty file cannot be mapped and ends in false.
  HANDLE map = CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
  void* view = map ? MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0) : nullptr;
  const bool ok = view && CheckSumMappedFile(view, size, header, sum) != nullptr;
  if (view) UnmapViewOfFile(view);
  if (map) CloseHandle(map);
  CloseHandle(f);
  return ok;
}

std::wstring ExeDir() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p = path;
  // Keeps the trailing separator, so names can be appended directly.
  return p.substr(0, p.find_last_of(L"\\/") + 1);
}

TEST(WindowsEntry, ModulesSignedByTheSigner) {
  const std::wstring dir = ExeDir() + L"sigfixtures\\";
  if (GetFileAttributesW((dir + L"unsigned.dll").c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "this build has no signer to make the signed modules";
  if (!BuiltInKeysAreTestKeys()) GTEST_SKIP() << "release key records";
  struct Case {
    const wchar_t* name;
    DWORD verdict;
    DWORD kind;
  } cases[] = {
      // Its resource 709 is still the blank placeholder.
      {L"unsigned.dll", kVerdictInvalid, kSignatureKindResource},
      {L"embedded.dll", kVerdictValid, kSignatureKindEmbedded},
      {L"cert0.dll", kVerdictValid, kSignatureKindCertBlock1},
      {L"cert1.dll", kVerdictValid, kSignatureKindCertBlock2},
      {L"cert2.dll", kVerdictValid, kSignatureKindCertBlock3},
      {L"resource.dll", kVerdictValid, kSignatureKindResource},
  };
  for (const Case& c : cases) {
    const std::wstring path = dir + c.name;
    DWORD verdict = kUntouched;
    Bytes buffer(8192);
    VerificationInfo info{};
    info.kind = kUntouched;
    info.buffer = buffer.data();
    info.bufferSize = 8192;
    EXPECT_TRUE(VerifyModuleSignature(path.c_str(), &verdict, &info)) << c.name;
    EXPECT_EQ(verdict, c.verdict) << c.name;
    EXPECT_EQ(info.kind, c.kind) << c.name;

    // Still a module the loader takes, with a checksum imagehlp agrees with.
    HMODULE m = LoadLibraryW(path.c_str());
    ASSERT_NE(m, nullptr) << c.name;
    typedef int(__stdcall * Probe)();
    Probe probe = reinterpret_cast<Probe>(GetProcAddress(m, "SignedModuleProbe"));
    ASSERT_NE(probe, nullptr) << c.name;
    // The call proves that the code of the signed module still runs, not just that its headers are
    // accepted.
    EXPECT_EQ(probe(), 709) << c.name;
    FreeLibrary(m);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD stored = 0, computed = 0;
    EXPECT_TRUE(ComputeImageChecksum(h, &stored, &computed));
    CloseHandle(h);
    DWORD headerSum = 0, imagehlpSum = 0;
    ASSERT_TRUE(ImagehlpChecksum(path, &headerSum, &imagehlpSum)) << c.name;
    EXPECT_EQ(computed, imagehlpSum) << c.name;
    // Only the unsigned module may carry a checksum that does not match; every signed one must
    // have been given the right one.
    if (std::wstring(c.name) != L"unsigned.dll") {
      EXPECT_EQ(stored, computed) << c.name;
    }

    // A changed copy fails.
    if (c.verdict == kVerdictValid) {
      HANDLE in = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      Bytes bytes(GetFileSize(in, nullptr));
      DWORD got = 0;
      ReadFile(in, bytes.data(), DWORD(bytes.size()), &got, nullptr);
      CloseHandle(in);
      bytes[0x50] ^= 1;  // DOS stub: covered by every route
      const std::wstring copy = TempFile(c.name);
      WriteWin(copy, bytes);
      verdict = kUntouched;
      // TRUE with an invalid verdict: with a verdict pointer the call reports that the check was
      // completed, not that the signature holds.
      EXPECT_TRUE(VerifyModuleSignature(copy.c_str(), &verdict, nullptr)) << c.name;
      EXPECT_EQ(verdict, kVerdictInvalid) << c.name;
      DeleteFileW(copy.c_str());
    }
  }
}

uint32_t OurChecksum(const Bytes& bytes) {
  MemorySource src(bytes.data(), bytes.size());
  RecordingSink sink;
  SignatureImage* image = SignatureImage::Open(src, sink);
  uint32_t sum = 0;
  EXPECT_NE(image, nullptr);
  if (image) {
    EXPECT_TRUE(ImageChecksum(*image, &sum));
  }
  SignatureImage::Close(image);
  return sum;
}

TEST(WindowsChecksum, AgainstImagehlpOnBuiltImages) {
  // imagehlp folds the carry of an odd trailing byte back in; the check
  // drops it, so the two part by one exactly there.
  auto oddWithCarry = [] {
    Pe pe = BasicPe();
    // An odd last byte of 1 carries out as soon as the folded sum of the rest is 0xFFFF, which the
    // code below arranges.
    pe.bytes.push_back(1);
    Put32(pe.bytes, pe.checksumField, 0);
    uint64_t sum = 0;
    for (size_t i = 0; i + 1 < pe.bytes.size(); i += 2) sum += pe.bytes[i] | (pe.bytes[i + 1] << 8);
    while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
    // Raise the folded sum to 0xFFFF through one word of the code.
    const uint64_t at = pe.textStart;
    uint32_t w = LoadLe16(pe.bytes.data() + at) + uint32_t(0xFFFF - sum);
    // Folds the carry so that the word changes the sum by the wanted amount in ones' complement:
    // 0xF000 + 0x2000 = 0x11000 becomes 0x1001. Our sum then ends as 0 plus the length, that of
    // imagehlp as 1 plus the length.
    w = (w & 0xFFFF) + (w >> 16);
    Put16(pe.bytes, at, uint16_t(w));
    return pe.bytes;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t oursMinusImagehlp;
  } cases[] = {
      {"even length", BasicPe().bytes, 0},
      {"odd length",
       [] {
         Pe p = BasicPe();
         p.bytes.push_back(0x9C);
         return p.bytes;
       }(),
       0},
      {"odd length, stored checksum set",
       [] {
         Pe p = BasicPe();
         p.bytes.push_back(7);
         Put32(p.bytes, p.checksumField, 0xDEADBEEF);
         return p.bytes;
       }(),
       0},
      {"odd byte carrying out of the fold", oddWithCarry(), -1},
  };
  for (Case& c : cases) {
    // imagehlp reads a whole word at an odd end: give it the zero a
    // mapped file has there.
    Bytes mapped = c.bytes;
    mapped.resize(c.bytes.size() + 2, 0);
    DWORD header = 0, imagehlp = 0;
    // The true length is passed, so the added zeros can be read but do not count as part of the
    // file.
    ASSERT_NE(CheckSumMappedFile(mapped.data(), DWORD(c.bytes.size()), &header, &imagehlp), nullptr) << c.name;
    EXPECT_EQ(int64_t(OurChecksum(c.bytes)) - int64_t(imagehlp), c.oursMinusImagehlp) << c.name;
    EXPECT_EQ(OurChecksum(c.bytes), ReferenceChecksum(c.bytes, 0x80 + 24 + 64)) << c.name;
  }
}

// Our checksum against imagehlp's, over the system's own modules.
TEST(WindowsRealFiles, System32) {
  wchar_t sys[MAX_PATH];
  GetSystemDirectoryW(sys, MAX_PATH);
  const std::wstring dir = std::wstring(sys) + L"\\";
  WIN32_FIND_DATAW fd;
  HANDLE find = FindFirstFileW((dir + L"*.dll").c_str(), &fd);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  int seen = 0, compared = 0, mismatched = 0;
  RealFileStats stats;
  do {
    const std::wstring path = dir + fd.cFileName;
    ++seen;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // In a do-while loop, continue goes to the condition, so the next file is still fetched. The
    // skipped file stays in `seen`.
    if (h == INVALID_HANDLE_VALUE) continue;
    Bytes bytes(GetFileSize(h, nullptr));
    DWORD got = 0;
    if (!bytes.empty() && ReadFile(h, bytes.data(), DWORD(bytes.size()), &got, nullptr) && got == bytes.size()) {
      // The path is narrowed character by character, which will do for a name in failure messages.
      CheckRealFile(bytes, &stats, std::string(path.begin(), path.end()));
    }
    DWORD stored = 0, computed = 0;
    // ReadFile has moved the position of this handle, so the checksum and the signature check must
    // position their reads themselves.
    const BOOL ours = ComputeImageChecksum(h, &stored, &computed);
    DWORD verdict = kUntouched;
    if (CheckFileSignature(h, &verdict, nullptr)) {
      EXPECT_EQ(verdict, kVerdictNoSignature);
    }
    CloseHandle(h);
    DWORD headerSum = 0, imagehlpSum = 0;
    if (ours && ImagehlpChecksum(path, &headerSum, &imagehlpSum)) {
      ++compared;
      EXPECT_EQ(stored, headerSum);
      if (computed != imagehlpSum) {
        ++mismatched;
        ADD_FAILURE() << "checksum of " << std::string(path.begin(), path.end()) << ": ours " << std::hex << computed
                      << ", imagehlp " << imagehlpSum;
      }
    }
  } while (FindNextFileW(find, &fd));
  FindClose(find);
  std::printf("system32: %d files, %d opened, %d checksums compared with imagehlp, %d differ\n", seen, stats.opened,
              compared, mismatched);
  // Without this, a run in which hardly any file could be opened would pass with nothing compared.
  EXPECT_GT(compared, seen / 2);
}

#endif  // _WIN32

}  // namespace
