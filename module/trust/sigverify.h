// Verdict logic of the module signature check, free of windows.h: picks the
// route (embedded block, certificate-table entry of type 0xF000, signature
// resource), computes the route's digest and checks it against the signature
// with the built-in public keys. VNCheckCertificate.h wraps it for files.
#pragma once

#include "module/trust/peimage.h"

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
using SigWChar = wchar_t;
#else
using SigWChar = char16_t;
#endif

// The caller's information record. In the 32-bit DLL every field is 32 bits
// wide; callers zero all 14 fields, the check uses the first 13.
struct VerificationInfo {
  uint32_t status;  // kInfo* below
  uint32_t kind;    // signature kind 0 to 4
  // Strings of records 4 to 7, pointing into buffer; null when absent. They
  // follow the signature bytes, so after an odd-length signature they are
  // not 2-byte aligned: copy before use where alignment matters.
  const SigWChar* text[4];
  uint32_t value8[2];  // record 8, low half first
  uint32_t expiry[2];  // record 9: FILETIME (UTC), 0 for none
  uint32_t bytesUsed;  // entry plus fill bytes, or the size needed
  void* buffer;
  uint32_t bufferSize;
  uint32_t reserved;
};
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(VerificationInfo) == 14 * 4, "VerificationInfo is 14 32-bit fields");
#endif

constexpr uint32_t kVerdictNoSignature = 0;
constexpr uint32_t kVerdictInvalid = 1;
constexpr uint32_t kVerdictExpired = 2;
constexpr uint32_t kVerdictValid = 3;

constexpr uint32_t kInfoParsed = 0;          // a signature was read and parsed
constexpr uint32_t kInfoWorking = 1;         // also the state after "no signature"
constexpr uint32_t kInfoBufferTooSmall = 2;  // bytesUsed holds the size needed
constexpr uint32_t kInfoNoBuffer = 3;

constexpr uint32_t kSignatureKindCertBlock1 = 0;  // second 1024-bit key
constexpr uint32_t kSignatureKindCertBlock2 = 1;  // first 1024-bit key
constexpr uint32_t kSignatureKindCertBlock3 = 2;  // first 1024-bit key
constexpr uint32_t kSignatureKindResource = 3;
constexpr uint32_t kSignatureKindEmbedded = 4;

constexpr uint32_t kDefaultInfoBufferSize = 8192;

namespace modsig {

constexpr size_t kKeyRecord1024Size = 2 + 2 * 128;
constexpr size_t kKeyRecord4096Size = 2 + 2 * 512;

struct KeyRecord {
  const uint8_t* data;
  size_t size;
};

struct AlgorithmKey {
  uint16_t id;
  KeyRecord key;  // 4096-bit record
};

struct SignatureKeys {
  KeyRecord first1024;
  KeyRecord second1024;
  KeyRecord resource1024;
  const AlgorithmKey* algorithms;
  size_t algorithmCount;
};

// The keys this build was made with (the generated key-record source: the
// build's test keys unless a release build named its own records).
const SignatureKeys& BuiltInSignatureKeys();

const AlgorithmKey* FindAlgorithmKey(const SignatureKeys& keys, uint16_t id);

// The 15 bytes that precede the SHA-256 digest in an embedded block's
// signed data.
extern const uint8_t kEmbeddedDigestPrefix[15];

// A parsed certificate-table entry of type 0xF000. Offsets are into the
// entry's bytes.
struct ParsedBlock {
  uint16_t blockKind;        // 1 to 3
  uint32_t signatureOffset;  // always 12
  uint32_t signatureLength;
  uint32_t recordsOffset;  // first byte after the signature part
  uint32_t length;         // dwLength
  int32_t textOffset[4];   // value of records 4 to 7, -1 when absent
  uint64_t value8;
  uint64_t expiry;
};

// False with *fault set when the entry breaks the format. bytesRead is how
// many bytes of entry are valid.
bool ParseSignatureBlock(const uint8_t* entry, uint32_t bytesRead, ParsedBlock* out, SigError* fault);

// The whole check on an open image source. True with *verdict written (when
// verdict is given) once the check reached a verdict; false when the file is
// not a readable PE image or cannot be read to the end on any route, memory
// ran out, or the entry of type 0xF000 did not fit info's buffer. info may be
// null: the check then uses a buffer of its own, 8192 bytes or as large as an
// entry that lies within the file. now is the current time as a FILETIME
// (UTC), for the expiry of route 2.
bool CheckImageSignature(ByteSource& file, const SignatureKeys& keys, uint64_t now, ErrorSink& errors,
                         uint32_t* verdict, VerificationInfo* info);

// The digests as the check computes them, for the signer and the tests.
// False when hashing failed (reported to the image's sink).
bool EmbeddedBlockDigest(SignatureImage& image, uint64_t blockOffset, uint8_t digest[32]);
bool ResourceDigest(SignatureImage& image, uint8_t digest[16]);
// The digest of route 2 over the image (every entry of type 0xF000 left out)
// followed by records; *checksum gets the PE checksum of the file.
bool CertRouteDigest(SignatureImage& image, const uint8_t* records, size_t recordsLen, uint8_t digest[16],
                     uint32_t* checksum);
// The PE checksum of the whole file as the check computes it.
bool ImageChecksum(SignatureImage& image, uint32_t* checksum);

}  // namespace modsig
