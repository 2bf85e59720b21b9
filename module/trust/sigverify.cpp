/*
 * Decides the signature verdict of a PE image by one of three routes and fills the caller's
 * information record. CheckImageSignature opens the image, then prefers an embedded block whose
 * algorithm id has a key, next a certificate entry of the own type, and last the signature
 * resource. Each route has the image feed the file, minus some ranges, to a hash sink and compares
 * the digest with what the RSA step recovers. Routes put the kind and parsed fields into a work
 * record that reaches the caller only on success, while status, bytesUsed and buffer changes go
 * straight into the caller's record.
 */
#include "module/trust/sigverify.h"

#include "module/formats/digest.h"
#include "module/formats/rsa.h"

#include <cstring>
#include <new>

namespace modsig {

const uint8_t kEmbeddedDigestPrefix[15] = {0x30, 0x2D, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                           0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x20};

namespace {

// Feed never returns false, so a walk into this sink is not stopped by it. Finish closes the
// context, so one sink serves one digest.
class Md5Sink final : public HashSink {
 public:
  Md5Sink() { Md5Init(&ctx_); }
  bool Feed(const uint8_t* bytes, size_t len) override {
    Md5Update(&ctx_, bytes, len);
    return true;
  }
  void Finish(uint8_t out[16]) { Md5Final(&ctx_, out); }

 private:
  Md5Context ctx_;
};

class Sha256Sink final : public HashSink {
 public:
  Sha256Sink() { Sha256Init(&ctx_); }
  bool Feed(const uint8_t* bytes, size_t len) override {
    Sha256Update(&ctx_, bytes, len);
    return true;
  }
  void Finish(uint8_t out[32]) { Sha256Final(&ctx_, out); }

 private:
  Sha256Context ctx_;
};

// The walk needs a digest sink even when only the checksum is wanted; this one drops the bytes.
class NullSink final : public HashSink {
 public:
  bool Feed(const uint8_t*, size_t) override { return true; }
};

// Assembled from single bytes, so p needs no alignment; record values can start at odd offsets.
uint64_t LoadLe64(const uint8_t* p) { return uint64_t(LoadLe32(p)) | (uint64_t(LoadLe32(p + 4)) << 32); }

// The CheckSum field and the certificate-table directory entry, as the
// routes leave them out. Returns the number of ranges written (at most 2).
size_t HeaderRanges(const HeaderFacts& f, bool zeroFill, SkipRange* out) {
  // With zeroFill the fields are hashed as zeros and still take up their place in the digest, as
  // the embedded and resource routes want. Without it they are left out altogether, as the
  // certificate route wants.
  size_t n = 0;
  out[n++] = {f.checksumFieldOffset, 4, zeroFill, true};
  // Offset 0 means the optional header has no such entry; a range there would blank the start of
  // the file instead.
  if (f.certDirEntryOffset) out[n++] = {f.certDirEntryOffset, 8, zeroFill, false};
  return n;
}

// The return code and the length are tested before the bytes, so memcmp never reads a part of got
// that the RSA step did not fill.
bool RecoveredEquals(uint32_t rc, const uint8_t* got, uint32_t gotLen, const uint8_t* want, size_t wantLen) {
  return rc == kRsaOk && gotLen == wantLen && std::memcmp(got, want, wantLen) == 0;
}

// Bundles references for a single CheckImageSignature call and owns nothing, so it must not
// outlive that call's locals.
struct Check {
  SignatureImage& image;
  const SignatureKeys& keys;
  uint64_t now;
  ErrorSink& errors;
  VerificationInfo& info;  // the caller's: status and bytesUsed go straight in
  VerificationInfo& work;  // fields 2 to 10 until the call succeeds
  uint8_t** ownBuffer;     // the check's own buffer, which may grow; null for the caller's

  void Fault(SigError e, int line, uint32_t arg = 0) { errors.Report(SigErrorSource::kCheckCertificate, e, arg, line); }

  // Each route is false when it cannot reach a verdict. A file that cannot
  // be read to the end is one of those on every route: unreadable bytes
  // say nothing about the signature.
  bool EmbeddedRoute(const uint8_t* block, uint64_t blockOffset, const AlgorithmKey& alg, uint32_t* verdict);
  bool CertRoute(uint32_t* verdict);
  bool ResourceRoute(uint32_t* verdict);
  bool GrowOwnBuffer(uint64_t at, uint64_t needed, bool* outOfMemory);
};

// Hashing comes first because its failure means no verdict at all. From there on each mismatch is
// an invalid signature, returned as true.
bool Check::EmbeddedRoute(const uint8_t* block, uint64_t blockOffset, const AlgorithmKey& alg, uint32_t* verdict) {
  work.kind = kSignatureKindEmbedded;
  info.status = kInfoParsed;

  uint8_t digest[32];
  if (!EmbeddedBlockDigest(image, blockOffset, digest)) return false;
  *verdict = kVerdictInvalid;
  uint8_t data[512];
  uint32_t len = sizeof data;
  const uint32_t rc = RsaPublicDecrypt4096(alg.key.data, alg.key.size, block + kEmbeddedSigOffset, data, &len);
  // The recovered data must be exactly 15 + 32 = 47 bytes. Testing this first keeps the two
  // comparisons below within the bytes that were written.
  if (rc != kRsaOk || len != sizeof kEmbeddedDigestPrefix + sizeof digest) return true;
  if (std::memcmp(data, kEmbeddedDigestPrefix, sizeof kEmbeddedDigestPrefix) != 0) return true;
  if (std::memcmp(data + sizeof kEmbeddedDigestPrefix, digest, sizeof digest) != 0) return true;
  *verdict = kVerdictValid;
  return true;
}

// The check's own buffer grows to an entry that lies within the file; the
// caller's buffer is the caller's to grow (it learns the size needed).
bool Check::GrowOwnBuffer(uint64_t at, uint64_t needed, bool* outOfMemory) {
  // The bound on at comes before the subtraction, which would wrap for an offset behind the end.
  // For a file of 5000 bytes and an entry at 4000, up to 1000 bytes may be asked for, so a false
  // length in the entry cannot cause a huge allocation.
  if (!ownBuffer || needed > 0xFFFFFFFFu || at > image.FileSize() || needed > image.FileSize() - at) return false;
  uint8_t* grown = new (std::nothrow) uint8_t[size_t(needed)];
  if (!grown) {
    Fault(SigError::kNoMemory, __LINE__);
    *outOfMemory = true;
    return false;
  }
  // The old buffer goes only once the new one exists. ownBuffer points at the variable that the
  // guard in CheckImageSignature frees, so storing the new pointer there hands over ownership;
  // info must name the same memory.
  delete[] * ownBuffer;
  *ownBuffer = grown;
  info.buffer = grown;
  info.bufferSize = uint32_t(needed);
  return true;
}

// False when the check cannot reach a verdict; *verdict is left alone when
// there is no verdict to give (no verdict pointer: parse only).
bool Check::CertRoute(uint32_t* verdict) {
  // Takes the first entry of the own type in table order. The caller must have made sure there is
  // one, because chosen is used without a null test.
  const CertEntry* chosen = nullptr;
  for (size_t i = 0; i < image.CertEntryCount() && !chosen; ++i) {
    if (image.Cert(i).type == kOwnCertificateType) chosen = &image.Cert(i);
  }
  const uint64_t at = image.CertFileOffset(*chosen);
  const uint64_t end = at + chosen->length;
  // Bytes from the entry's end to the next multiple of 8 in the file: an end of 1005 gives 8 - 5 =
  // 3, an end of 1008 gives 8 % 8 = 0. The result is at most 7, which is what image.fill holds.
  const uint32_t fill = uint32_t((8 - end % 8) % 8);
  const uint64_t needed = uint64_t(chosen->length) + fill;
  bool outOfMemory = false;
  // With a caller's buffer GrowOwnBuffer refuses at once, so the caller gets the needed size in
  // bytesUsed and may call again, as RunModuleSignatureCheck does. Lack of memory was already
  // reported and must not look like a small buffer.
  if (needed > info.bufferSize && !GrowOwnBuffer(at, needed, &outOfMemory)) {
    if (outOfMemory) return false;
    info.status = kInfoBufferTooSmall;
    // A length close to 32 bits plus the fill can pass 0xFFFFFFFF; the size is capped there
    // instead of wrapping to a small number.
    info.bytesUsed = needed > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(needed);
    Fault(SigError::kBufferTooSmall, __LINE__);
    return false;
  }
  uint8_t* buffer = static_cast<uint8_t*>(info.buffer);
  if (!image.ReadAt(at, buffer, chosen->length)) return false;
  if (!image.ReadAt(end, image.fill, fill)) return false;
  image.fillCount = fill;
  std::memcpy(buffer + chosen->length, image.fill, fill);

  ParsedBlock block;
  SigError fault;
  // A malformed entry is an answer, not a failure: the fault is reported, the verdict is invalid
  // and the call succeeds. info.status then stays at kInfoWorking.
  if (!ParseSignatureBlock(buffer, chosen->length, &block, &fault)) {
    Fault(fault, __LINE__);
    if (verdict) *verdict = kVerdictInvalid;
    return true;
  }
  info.status = kInfoParsed;
  info.bytesUsed = uint32_t(needed);
  // Block kinds 1 to 3 become signature kinds 0 to 2.
  work.kind = block.blockKind - 1u;
  for (int i = 0; i < 4; ++i) {
    // These pointers lead into info.buffer and are good only as long as that buffer is.
    work.text[i] = block.textOffset[i] < 0 ? nullptr : reinterpret_cast<const SigWChar*>(buffer + block.textOffset[i]);
  }
  work.value8[0] = uint32_t(block.value8);
  work.value8[1] = uint32_t(block.value8 >> 32);
  work.expiry[0] = uint32_t(block.expiry);
  work.expiry[1] = uint32_t(block.expiry >> 32);
  // Parse-only calls stop here, before the fill test, the hashing and the RSA step.
  if (!verdict) return true;

  // The digest leaves out the entry's length rounded up to 8, so for an aligned entry the fill
  // bytes are never hashed. They are required to be zero instead.
  for (uint32_t i = 0; i < fill; ++i) {
    if (image.fill[i] != 0) {
      *verdict = kVerdictInvalid;
      return true;
    }
  }

  uint8_t digest[16];
  uint32_t checksum = 0;
  // The walk skips the whole entry, so its records are passed in to be hashed after the file. This
  // ties the strings and the expiry to the signature.
  if (!CertRouteDigest(image, buffer + block.recordsOffset, block.length - block.recordsOffset, digest, &checksum)) {
    return false;
  }
  // The CheckSum field is not part of the digest, so it is compared with a computed value here.
  if (checksum != image.Facts().storedChecksum) {
    *verdict = kVerdictInvalid;
    return true;
  }
  const KeyRecord& key = block.blockKind == 1 ? keys.second1024 : keys.first1024;
  uint8_t data[128];
  uint32_t len = sizeof data;
  const uint32_t rc =
      RsaPublicDecrypt1024(block.signatureLength, buffer + block.signatureOffset, key.data, key.size, data, &len);
  // Expiry is looked at only after the signature matched, so an expired verdict also says that the
  // signature itself was right. An expiry of 0 never runs out.
  if (!RecoveredEquals(rc, data, len, digest, sizeof digest)) {
    *verdict = kVerdictInvalid;
    return true;
  }
  *verdict = (block.expiry != 0 && block.expiry < now) ? kVerdictExpired : kVerdictValid;
  return true;
}

bool Check::ResourceRoute(uint32_t* verdict) {
  const HeaderFacts& f = image.Facts();
  // Without a signature resource the kind and info.status are left as they were, so status stays
  // kInfoWorking.
  if (f.resourceDirOffset == 0) {
    *verdict = kVerdictNoSignature;
    return true;
  }
  work.kind = kSignatureKindResource;
  info.status = kInfoParsed;

  uint8_t digest[16];
  if (!ResourceDigest(image, digest)) return false;
  uint8_t data[128];
  uint32_t len = sizeof data;
  const uint32_t rc = RsaPublicDecrypt1024(kResourceSignatureSize, f.resourceSignature, keys.resource1024.data,
                                           keys.resource1024.size, data, &len);
  *verdict = RecoveredEquals(rc, data, len, digest, sizeof digest) ? kVerdictValid : kVerdictInvalid;
  return true;
}

}  // namespace

// The first entry with the id wins. Null makes CheckImageSignature pass over the embedded block
// and try the other routes.
const AlgorithmKey* FindAlgorithmKey(const SignatureKeys& keys, uint16_t id) {
  for (size_t i = 0; i < keys.algorithmCount; ++i) {
    if (keys.algorithms[i].id == id) return &keys.algorithms[i];
  }
  return nullptr;
}

// Writes *out only on success and *fault only on failure. Each length is checked before the bytes
// it covers are read, so the order of the tests matters.
bool ParseSignatureBlock(const uint8_t* e, uint32_t bytesRead, ParsedBlock* out, SigError* fault) {
  auto fail = [fault](SigError err) {
    *fault = err;
    return false;
  };
  if (bytesRead < 8) return fail(SigError::kEntryLengthInvalid);
  const uint32_t length = LoadLe32(e);
  if (length > bytesRead) return fail(SigError::kEntryLengthMismatch);
  if (length < 8) return fail(SigError::kEntryLengthInvalid);
  if (LoadLe16(e + 4) != kCertificateRevision) return fail(SigError::kEntryRevisionInvalid);
  if (LoadLe16(e + 6) != kOwnCertificateType) return fail(SigError::kEntryFormatInvalid);
  // The eight header bytes are followed by two 16-bit fields, kind and part, which need 12 bytes
  // in total.
  if (length < 12) return fail(SigError::kEntryLengthInvalid);
  const uint16_t kind = LoadLe16(e + 8);
  if (kind < 1 || kind > 3) return fail(SigError::kEntryFormatInvalid);
  const uint16_t part = LoadLe16(e + 10);
  // part counts its own four bytes of kind and size besides the signature, so 5 means a signature
  // of one byte. With part = 132 the signature is 128 bytes at offset 12 and the records start at
  // 140. length - 8 cannot wrap, as length is at least 12 here.
  if (part > length - 8 || part < 5) return fail(SigError::kEntryLengthInvalid);

  ParsedBlock b{};
  b.blockKind = kind;
  b.signatureOffset = 12;
  b.signatureLength = part - 4u;
  b.recordsOffset = 8u + part;
  b.length = length;
  for (int& t : b.textOffset) t = -1;

  uint32_t pos = b.recordsOffset;
  // pos never passes length, because a record must fit in what is left, so the subtractions cannot
  // wrap. A record also has to be longer than its 4-byte header, which keeps the loop moving
  // forward.
  while (pos < length) {
    if (length - pos < 4) return fail(SigError::kEntryLengthInvalid);
    const uint16_t type = LoadLe16(e + pos);
    const uint16_t recLen = LoadLe16(e + pos + 2);
    if (recLen <= 4 || recLen > length - pos) return fail(SigError::kEntryLengthInvalid);
    const uint32_t value = pos + 4;
    const uint32_t valueLen = recLen - 4u;
    if (type >= 4 && type <= 7) {
      // Whole UTF-16 units ending in a zero unit, so a reader that stops
      // at the terminator never leaves the record.
      if (valueLen < 2 || valueLen % 2 != 0 || e[value + valueLen - 2] != 0 || e[value + valueLen - 1] != 0) {
        return fail(SigError::kEntryFormatInvalid);
      }
      // A repeated record type replaces the earlier one, so the last one counts; the same goes for
      // types 8 and 9.
      b.textOffset[type - 4] = int32_t(value);
    } else if (type == 8 || type == 9) {
      if (recLen != 12) return fail(SigError::kEntryFormatInvalid);
      (type == 8 ? b.value8 : b.expiry) = LoadLe64(e + value);
    }
    // Types without a branch above are stepped over by their length and cause no fault.
    pos += recLen;
  }
  *out = b;
  return true;
}

// Hashes from the file's start to the end of the block with the signature as zeros. For a block at
// 10000 the bytes 10144 to 10655 are zeroed, the tail tag at 10660 is still hashed and the walk
// ends at 10664.
bool EmbeddedBlockDigest(SignatureImage& image, uint64_t blockOffset, uint8_t digest[32]) {
  const HeaderFacts& f = image.Facts();
  SkipRange ranges[5];
  size_t n = 0;
  // The driver block is zeroed only when all four facts hold: a 32-bit native image with an init
  // section and a located block.
  if (!f.pe32Plus && f.native && f.hasInitSection && f.driverBlockOffset) {
    ranges[n++] = {f.driverBlockOffset, kDriverBlockSize, true, false};
  }
  n += HeaderRanges(f, true, ranges + n);
  ranges[n++] = {blockOffset + kEmbeddedSigOffset, kEmbeddedSigSize, true, false};
  ranges[n++] = {blockOffset + kEmbeddedBlockSize, 0, false, false};
  Sha256Sink sink;
  if (image.HashFileWithSkips(ranges, n, sink, nullptr) != SignatureImage::HashResult::kOk) return false;
  sink.Finish(digest);
  return true;
}

bool ResourceDigest(SignatureImage& image, uint8_t digest[16]) {
  const HeaderFacts& f = image.Facts();
  SkipRange ranges[3];
  size_t n = HeaderRanges(f, true, ranges);
  // The zero length ends the walk where the resource directory begins.
  ranges[n++] = {f.resourceDirOffset, 0, false, false};
  Md5Sink sink;
  if (image.HashFileWithSkips(ranges, n, sink, nullptr) != SignatureImage::HashResult::kOk) return false;
  sink.Finish(digest);
  return true;
}

bool CertRouteDigest(SignatureImage& image, const uint8_t* records, size_t recordsLen, uint8_t digest[16],
                     uint32_t* checksum) {
  // Room for both header ranges and for every entry the image can keep, so n cannot run past the
  // array.
  SkipRange ranges[2 + kMaxCertEntries];
  size_t n = HeaderRanges(image.Facts(), false, ranges);
  for (size_t i = 0; i < image.CertEntryCount(); ++i) {
    const CertEntry& e = image.Cert(i);
    if (e.type != kOwnCertificateType) continue;
    // The length is rounded up to 8, so 1001 becomes 1008. Widening to 64 bits first keeps a
    // length near 0xFFFFFFFF from wrapping to 0.
    ranges[n++] = {image.CertFileOffset(e), (uint64_t(e.length) + 7) & ~uint64_t(7), false, false};
  }
  Md5Sink sink;
  PeChecksum sum;
  if (image.HashFileWithSkips(ranges, n, sink, &sum) != SignatureImage::HashResult::kOk) return false;
  // Goes to the digest alone; the checksum covers the file and must not count the records again.
  sink.Feed(records, recordsLen);
  sink.Finish(digest);
  *checksum = sum.Finish(image.FileSize());
  return true;
}

bool ImageChecksum(SignatureImage& image, uint32_t* checksum) {
  SkipRange field = {image.Facts().checksumFieldOffset, 4, false, true};
  NullSink sink;
  PeChecksum sum;
  if (image.HashFileWithSkips(&field, 1, sink, &sum) != SignatureImage::HashResult::kOk) return false;
  *checksum = sum.Finish(image.FileSize());
  return true;
}

bool CheckImageSignature(ByteSource& file, const SignatureKeys& keys, uint64_t now, ErrorSink& errors,
                         uint32_t* verdict, VerificationInfo* callerInfo) {
  VerificationInfo own{};
  uint8_t* ownBuffer = nullptr;
  // Holds a reference, not a copy, so it frees whichever buffer is current on return, including
  // one put there by GrowOwnBuffer.
  struct Free {
    uint8_t*& p;
    ~Free() { delete[] p; }
  } freeOwn{ownBuffer};
  if (!callerInfo) {
    ownBuffer = new (std::nothrow) uint8_t[kDefaultInfoBufferSize];
    if (!ownBuffer) {
      errors.Report(SigErrorSource::kCheckCertificate, SigError::kNoMemory, 0, __LINE__);
      return false;
    }
    own.buffer = ownBuffer;
    own.bufferSize = kDefaultInfoBufferSize;
    callerInfo = &own;
  }
  VerificationInfo& info = *callerInfo;
  // Refused before the file is touched and without a report to errors; status alone tells the
  // caller why.
  if (!info.buffer) {
    info.status = kInfoNoBuffer;
    return false;
  }
  info.status = kInfoWorking;
  // Starts as a copy, so fields that no route sets return to the caller with the values they came
  // in with.
  VerificationInfo work = info;

  SignatureImage* image = SignatureImage::Open(file, errors);
  if (!image) return false;
  struct Close {
    SignatureImage* p;
    ~Close() { SignatureImage::Close(p); }
  } close{image};

  // Null for ownBuffer marks the buffer as the caller's, which the check may fill but not replace.
  Check check{*image, keys, now, errors, info, work, ownBuffer ? &ownBuffer : nullptr};
  uint32_t result = kVerdictNoSignature;
  bool haveVerdict = true;

  uint8_t block[kEmbeddedBlockSize];
  uint64_t blockOffset = 0;
  const AlgorithmKey* alg = nullptr;
  bool ownEntry = false;
  // Settles that CertRoute finds an entry to choose.
  for (size_t i = 0; i < image->CertEntryCount(); ++i) ownEntry |= image->Cert(i).type == kOwnCertificateType;

  const SignatureImage::BlockSearch search = image->FindEmbeddedBlock(block, &blockOffset);
  // Going on after a read fault could pick a lesser route for a file that does carry an embedded
  // block.
  if (search == SignatureImage::BlockSearch::kFault) return false;
  if (search == SignatureImage::BlockSearch::kFound &&
      (alg = FindAlgorithmKey(keys, LoadLe16(block + kEmbeddedAlgOffset))) != nullptr) {
    if (!check.EmbeddedRoute(block, blockOffset, *alg, &result)) return false;
  } else if (ownEntry) {
    uint32_t v = kVerdictInvalid;
    if (!check.CertRoute(verdict ? &v : nullptr)) return false;
    haveVerdict = verdict != nullptr;
    result = v;
  } else if (!check.ResourceRoute(&result)) {
    return false;
  }

  // Reached only when a route gave its answer. On every false return the caller's verdict, kind,
  // strings and dates stay untouched.
  if (verdict && haveVerdict) *verdict = result;
  info.kind = work.kind;
  for (int i = 0; i < 4; ++i) info.text[i] = work.text[i];
  info.value8[0] = work.value8[0];
  info.value8[1] = work.value8[1];
  info.expiry[0] = work.expiry[0];
  info.expiry[1] = work.expiry[1];
  return true;
}

}  // namespace modsig
