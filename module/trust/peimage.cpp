/*
 * Parses a PE image from a byte source, collects the places where signatures can sit, and streams
 * the file into a digest and a checksum. Open runs the header parse, which fills facts_, the
 * section table and the list of certificate entries; the later searches and hashing rely on those.
 * Small reads go through a read-ahead window, bulk reads through hashBuffer_ or a mapped view. A
 * fault is reported where it is found and then passed up as a failed result.
 */
#include "module/trust/peimage.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace modsig {

ByteSource::Status MemorySource::Read(uint64_t offset, void* buffer, uint32_t len, uint32_t* got) {
  *got = 0;
  // A read at or past the end succeeds with zero bytes, and one that crosses the end is cut short;
  // the caller has to look at the count.
  if (offset >= size_) return Status::kOk;
  const size_t n = size_t(std::min<uint64_t>(len, size_ - offset));
  std::memcpy(buffer, data_ + offset, n);
  *got = uint32_t(n);
  return Status::kOk;
}

void PeChecksum::Add(const uint8_t* bytes, size_t len) {
  size_t i = 0;
  // A byte left over from the previous call is the low half of a word whose high half arrives now.
  // Feeding 01 and then 02 03 adds 0x0201 and keeps 03 pending, just as 01 02 03 in one call
  // would, so the sum does not depend on how the file is cut into chunks.
  if (havePending_ && len) {
    sum_ += uint32_t(pending_) | (uint32_t(bytes[0]) << 8);
    havePending_ = false;
    i = 1;
  }
  // Four bytes at a time: w0 + w1 * 65536 is w0 + w1 modulo 65535, and
  // either is zero only when both words are, so the fold below ends on
  // the same 16 bits as for the words one by one.
  uint64_t even = 0, odd = 0;
  for (; i + 8 <= len; i += 8) {
    even += LoadLe32(bytes + i);
    odd += LoadLe32(bytes + i + 4);
  }
  sum_ += even + odd;
  for (; i + 1 < len; i += 2) sum_ += LoadLe16(bytes + i);
  if (i < len) {
    pending_ = bytes[i];
    havePending_ = true;
  }
}

// Folds the sum to 16 bits and adds the file length. A sum of 0x1FFFF folds to 0x10000 and then to
// 1; with a length of 0x400 the result is 0x401.
uint32_t PeChecksum::Finish(uint64_t fileLength) const {
  uint64_t s = sum_;
  while (s > 0xFFFF) s = (s & 0xFFFF) + ((s >> 16) & 0xFFFF) + ((s >> 32) & 0xFFFF) + (s >> 48);
  // The odd trailing byte comes in after the fold, without an end-around carry.
  if (havePending_) s = (s + pending_) & 0xFFFF;
  return uint32_t(s + fileLength);
}

// Being a macro, it lets __LINE__ name the line of the failed check rather than a line inside
// Report.
#define IMAGE_FAULT(e) Report(SigError::e, __LINE__)

void SignatureImage::Report(SigError e, int line, uint32_t arg) {
  errors_.Report(SigErrorSource::kImageHlp, e, arg, line);
}

SignatureImage* SignatureImage::Open(ByteSource& file, ErrorSink& errors) {
  SignatureImage* image = new (std::nothrow) SignatureImage(file, errors);
  if (!image) {
    errors.Report(SigErrorSource::kImageHlp, SigError::kNoMemory, 0, __LINE__);
    return nullptr;
  }
  // Nobody gets an image whose headers failed to parse, so the other methods can count on complete
  // facts. The parse has already reported the fault; the caller of Open gives a returned image
  // back through Close.
  if (!image->ParseImageHeaders()) {
    delete image;
    return nullptr;
  }
  return image;
}

// Reads past the window straight into the caller's buffer, which suits hashing and large pieces.
// The window's content stays valid.
bool SignatureImage::ReadRaw(uint64_t offset, void* buffer, uint32_t len) {
  if (len == 0) return true;
  if (offset > fileSize_ || len > fileSize_ - offset) {
    IMAGE_FAULT(kBeyondEnd);
    return false;
  }
  return ReadExactly(offset, buffer, len);
}

// Exactly `len` bytes from the source; less than asked means the file
// changed under us (sizes never reach past the size taken at open).
bool SignatureImage::ReadExactly(uint64_t offset, void* buffer, uint32_t len) {
  uint32_t got = 0;
  switch (file_.Read(offset, buffer, len, &got)) {
    case ByteSource::Status::kOk:
      break;
    case ByteSource::Status::kSeekFailed:
      IMAGE_FAULT(kSeekFailed);
      return false;
    case ByteSource::Status::kReadFailed:
      IMAGE_FAULT(kReadFailed);
      return false;
  }
  if (got < len) {
    IMAGE_FAULT(kShortRead);
    return false;
  }
  return true;
}

bool SignatureImage::ReadAt(uint64_t offset, void* buffer, uint32_t len) {
  if (len == 0) return true;
  if (offset > fileSize_ || len > fileSize_ - offset) {
    IMAGE_FAULT(kBeyondEnd);
    return false;
  }
  // The window answers only when it holds the whole range. If it covers bytes 1000 to 1999, 8
  // bytes at 1992 are copied from it, while 8 bytes at 1996 cause a refill starting at 1996.
  if (offset >= windowStart_ && offset - windowStart_ + len <= windowLen_) {
    std::memcpy(buffer, window_ + (offset - windowStart_), len);
    return true;
  }
  if (len > kReadAheadSize) return ReadRaw(offset, buffer, len);

  // Cut at the end of the file, yet never below len: the checks above ensure that len fits both
  // the file and the read-ahead size.
  const uint32_t want = uint32_t(std::min<uint64_t>(kReadAheadSize, fileSize_ - offset));
  // Marked empty before the read, since a failed read may have overwritten part of the buffer and
  // the old range must not match again.
  windowLen_ = 0;
  if (!ReadExactly(offset, window_, want)) return false;
  windowStart_ = offset;
  windowLen_ = want;
  std::memcpy(buffer, window_, len);
  return true;
}

bool SignatureImage::ParseImageHeaders() {
  fileSize_ = file_.Size();

  uint8_t dos[64];
  if (!ReadAt(0, dos, sizeof dos)) return false;
  const int32_t lfanew = int32_t(LoadLe32(dos + 60));
  // The offset of the PE header is read as signed, so values from 0x80000000 up come out negative
  // and are refused along with zero.
  if (LoadLe16(dos) != 0x5A4D || lfanew <= 0) {
    IMAGE_FAULT(kNotPe);
    return false;
  }
  const uint64_t peOffset = uint64_t(lfanew);
  uint8_t sig[4];
  if (!ReadAt(peOffset, sig, sizeof sig)) return false;
  if (LoadLe32(sig) != 0x00004550) {
    IMAGE_FAULT(kNotPe);
    return false;
  }

  if (peOffset >= 0x110) {
    uint8_t driver[kDriverBlockSize];
    if (!ReadAt(kDriverBlockOffset, driver, sizeof driver)) return false;
    if (LoadLe32(driver) == kDriverBlockTag) facts_.driverBlockOffset = kDriverBlockOffset;
  }

  // File header and the optional header's magic.
  uint8_t fh[22];
  // The 22 bytes are the 20-byte file header after the signature plus the 2-byte magic that begins
  // the optional header.
  if (!ReadAt(peOffset + 4, fh, sizeof fh)) return false;
  const uint16_t sectionCount = LoadLe16(fh + 2);
  const uint16_t optSize = LoadLe16(fh + 16);
  const uint16_t magic = LoadLe16(fh + 20);
  uint32_t wanted;
  if (magic == 0x10B) {
    // 120 is the resource directory entry's offset, 112, plus its 8 bytes; for PE32+ it is 128 + 8
    // = 136. These minimums allow the entry to be read below without another length check.
    if (optSize < 120) {
      IMAGE_FAULT(kOptionalHeaderTooSmall);
      return false;
    }
    wanted = 224;
  } else if (magic == 0x20B) {
    if (optSize < 136) {
      IMAGE_FAULT(kOptionalHeaderTooSmall);
      return false;
    }
    facts_.pe32Plus = true;
    wanted = 240;
  } else {
    IMAGE_FAULT(kUnsupportedFormat);
    return false;
  }

  const uint64_t optOffset = peOffset + 24;
  // Takes at most the standard header with its 16 directories (224 or 240 bytes), and less when
  // the file declares less. The upper limit also keeps the read inside opt.
  const uint32_t optLen = std::min<uint32_t>(wanted, optSize);
  uint8_t opt[240];
  if (!ReadAt(optOffset, opt, optLen)) return false;

  facts_.checksumFieldOffset = optOffset + 64;
  facts_.storedChecksum = LoadLe32(opt + 64);
  facts_.native = LoadLe16(opt + 68) == 1;
  const uint32_t certDir = facts_.pe32Plus ? 144 : 128;
  // A shorter optional header is accepted and simply has no certificate directory, so these facts
  // keep their initial values. The table offset is a file offset, unlike the resource address,
  // which is an RVA.
  if (optLen >= certDir + 8) {
    facts_.certDirEntryOffset = optOffset + certDir;
    facts_.certSizeFieldOffset = optOffset + certDir + 4;
    facts_.certTableOffset = LoadLe32(opt + certDir);
    facts_.certTableSize = LoadLe32(opt + certDir + 4);
  }
  const uint32_t resDir = facts_.pe32Plus ? 128 : 112;
  const uint32_t resourceRva = LoadLe32(opt + resDir);
  const uint32_t resourceSize = LoadLe32(opt + resDir + 4);

  // Uses the declared size, not optLen: the section headers start after the whole optional header,
  // even when it is longer than what was read.
  facts_.sectionHeadersOffset = optOffset + optSize;
  facts_.headersEnd = facts_.sectionHeadersOffset;
  const bool hasResources = resourceRva != 0 && resourceSize != 0;
  const bool driverImage = !facts_.pe32Plus && facts_.native && facts_.driverBlockOffset != 0;
  // Sections are needed only to translate resource RVAs or to look for INIT. When they are not
  // read, headersEnd stays at the start of the section headers.
  if (hasResources || driverImage) {
    if (!ReadSections(sectionCount)) return false;
  }
  if (driverImage) {
    static const uint8_t kInit[8] = {'I', 'N', 'I', 'T', 0, 0, 0, 0};
    for (uint32_t i = 0; i < sectionCount_; ++i) {
      // Compares all 8 bytes of the name field, so a longer name that merely begins with INIT does
      // not match.
      if (std::memcmp(sections_ + 40 * i, kInit, 8) == 0) facts_.hasInitSection = true;
    }
  }
  if (hasResources && !FindSignatureResource(resourceRva)) return false;
  if (facts_.certTableOffset != 0 && facts_.certTableSize != 0 && !WalkCertificateTable()) return false;
  return true;
}

bool SignatureImage::ReadSections(uint16_t count) {
  // Sections beyond kMaxSections are ignored rather than refused, and headersEnd then covers only
  // the headers that were read.
  const uint32_t n = std::min<uint32_t>(count, kMaxSections);
  if (!ReadAt(facts_.sectionHeadersOffset, sections_, n * 40)) return false;
  sectionCount_ = uint16_t(n);
  facts_.headersEnd = facts_.sectionHeadersOffset + uint64_t(n) * 40;
  return true;
}

bool SignatureImage::RvaToFileOffset(uint32_t rva, uint32_t len, uint64_t* fileOffset) {
  // The last section that starts at or below the RVA holds it, if any does.
  const uint8_t* section = nullptr;
  for (uint32_t i = 0; i < sectionCount_; ++i) {
    const uint8_t* s = sections_ + 40 * i;
    if (LoadLe32(s + 12) <= rva) section = s;
  }
  if (!section) {
    IMAGE_FAULT(kResourceOutsideSection);
    return false;
  }
  const uint64_t delta = uint64_t(rva) - LoadLe32(section + 12);
  // The sum is 64-bit and cannot wrap. The range must fit the section's virtual size here and its
  // raw size below, as bytes that exist only in memory have no file offset. For a section at RVA
  // 0x3000 with raw data at 0x1200, RVA 0x3010 becomes 0x1210.
  if (delta + len > LoadLe32(section + 8)) {
    IMAGE_FAULT(kResourceOutsideSection);
    return false;
  }
  if (delta + len > LoadLe32(section + 16)) {
    IMAGE_FAULT(kResourceBeyondRawData);
    return false;
  }
  *fileOffset = LoadLe32(section + 20) + delta;
  return true;
}

// False has two meanings, told apart by *fault: untouched means that no entry matched, true means
// that a read failed and was reported. With firstId the id is ignored and the first entry without
// a name is taken.
bool SignatureImage::FindResourceEntry(uint64_t dirFileOffset, uint32_t id, bool firstId, uint32_t* entry,
                                       bool* fault) {
  uint8_t header[16];
  if (!ReadAt(dirFileOffset, header, sizeof header)) {
    *fault = true;
    return false;
  }
  const uint32_t total =
      std::min<uint32_t>(uint32_t(LoadLe16(header + 12)) + LoadLe16(header + 14), kMaxResourceEntries);
  for (uint32_t i = 0; i < total; ++i) {
    uint8_t e[8];
    if (!ReadAt(dirFileOffset + 16 + 8 * uint64_t(i), e, sizeof e)) {
      *fault = true;
      return false;
    }
    const uint32_t name = LoadLe32(e);
    if (name & 0x80000000u) continue;  // named entry
    if (firstId || name == id) {
      *entry = LoadLe32(e + 4);
      return true;
    }
  }
  return false;
}

// True does not mean found: it also covers a tree without the resource, where
// resourceSignatureOffset is not set. False is kept for faults, hence the !fault returns.
bool SignatureImage::FindSignatureResource(uint32_t resourceRva) {
  uint64_t dir = 0;
  if (!RvaToFileOffset(resourceRva, 16, &dir)) return false;

  // Type 10 (RT_RCDATA) -> name 709 -> first language; each step must be a
  // subdirectory until the last, which must be a data entry. A tree of
  // another shape simply has no signature resource.
  bool fault = false;
  uint32_t entry = 0;
  if (!FindResourceEntry(dir, 10, false, &entry, &fault)) return !fault;
  if (!(entry & 0x80000000u)) return true;
  // Offsets in the tree count from the root directory, not from the current one, and the top bit
  // only marks a subdirectory. An entry of 0x80000030 leads to dir + 0x30.
  if (!FindResourceEntry(dir + (entry & 0x7FFFFFFFu), kResourceSignatureId, false, &entry, &fault)) return !fault;
  if (!(entry & 0x80000000u)) return true;
  if (!FindResourceEntry(dir + (entry & 0x7FFFFFFFu), 0, true, &entry, &fault)) return !fault;
  if (entry & 0x80000000u) return true;

  uint8_t data[16];
  if (!ReadAt(dir + entry, data, sizeof data)) return false;
  if (LoadLe32(data + 4) != kResourceSignatureSize) return true;
  uint64_t at = 0;
  // The data entry holds an RVA, not an offset from the root, so it has to go through the section
  // table again.
  if (!RvaToFileOffset(LoadLe32(data), kResourceSignatureSize, &at)) return false;
  if (!ReadAt(at, facts_.resourceSignature, kResourceSignatureSize)) return false;
  facts_.resourceDirOffset = dir;
  facts_.resourceSignatureOffset = at;
  return true;
}

bool SignatureImage::WalkCertificateTable() {
  const uint64_t size = facts_.certTableSize;
  uint64_t pos = 0;
  // The entries must end exactly at the table size. An entry of length 0 does not advance pos, so
  // the limit on the count is what ends the loop then.
  while (pos != size) {
    if (certCount_ == kMaxCertEntries) {
      Report(SigError::kTooManyEntries, __LINE__, certCount_);
      return false;
    }
    uint8_t h[8];
    if (!ReadAt(uint64_t(facts_.certTableOffset) + pos, h, sizeof h)) return false;
    CertEntry& e = certs_[certCount_++];
    // Relative to the start of the table, not of the file; certTableOffset has to be added to
    // reach the entry.
    e.offset = uint32_t(pos);
    e.length = LoadLe32(h);
    e.type = LoadLe16(h + 6);
    e.index = uint16_t(nextCertIndex_++);
    // Entries are aligned to 8 bytes: a length of 0x1B5 advances pos by 0x1B8. The stored length
    // stays unrounded.
    pos += (uint64_t(e.length) + 7) & ~uint64_t(7);
    if (pos > size) {
      IMAGE_FAULT(kCertTableMismatch);
      return false;
    }
  }
  return true;
}

SignatureImage::BlockSearch SignatureImage::FindEmbeddedBlock(uint8_t block[kEmbeddedBlockSize],
                                                              uint64_t* blockOffset) {
  const uint64_t tableSize = (facts_.certTableOffset != 0 && facts_.certTableSize != 0) ? facts_.certTableSize : 0;
  if (fileSize_ < tableSize + kEmbeddedBlockSize) return BlockSearch::kNone;
  // The block is expected right before the certificate table, whose place is counted back from the
  // end of the file. The check above keeps this subtraction from wrapping, and the one below
  // refuses a place that would overlap the headers.
  const uint64_t at = fileSize_ - tableSize - kEmbeddedBlockSize;
  if (at < facts_.headersEnd) return BlockSearch::kNone;
  if (!ReadAt(at, block, kEmbeddedBlockSize)) return BlockSearch::kFault;
  // Both tags must match. On a mismatch the caller's block buffer has already been overwritten,
  // but blockOffset is left alone.
  if (LoadLe32(block) != kEmbeddedTagHead || LoadLe32(block + kEmbeddedTailOffset) != kEmbeddedTagTail) {
    return BlockSearch::kNone;
  }
  *blockOffset = at;
  return BlockSearch::kFound;
}

SignatureImage::HashResult SignatureImage::HashStretch(uint64_t from, uint64_t to, HashSink& digest,
                                                       PeChecksum* checksum) {
  // An empty or reversed stretch is no error; HashFileWithSkips relies on this when skips touch
  // each other or reach past the end of the file.
  if (to <= from) return HashResult::kOk;
  uint64_t left = to - from;
  // The first chunk takes the remainder so that the rest are whole buffers.
  uint32_t chunk = uint32_t(left % kHashBufferSize);
  // A stretch of two buffers and 5 bytes goes as 5, full, full. An exact multiple has remainder 0
  // and starts with a full buffer, as a chunk of 0 would never reduce left.
  if (chunk == 0) chunk = kHashBufferSize;
  // A mapped file is hashed in place; the chunks stay buffer-sized so that
  // digest and checksum pass over bytes still in the cache.
  const uint8_t* view = to <= fileSize_ ? file_.View(from, left) : nullptr;
  while (left) {
    const uint8_t* bytes = view;
    // Without a view, the chunk is read into hashBuffer_. A stretch that ends beyond the file also
    // comes here, and ReadRaw reports kBeyondEnd.
    if (!bytes) {
      if (!ReadRaw(from, hashBuffer_, chunk)) return HashResult::kReadError;
      bytes = hashBuffer_;
    }
    if (!digest.Feed(bytes, chunk)) {
      IMAGE_FAULT(kHashAborted);
      return HashResult::kAborted;
    }
    if (checksum) checksum->Add(bytes, chunk);
    if (view) view += chunk;
    from += chunk;
    left -= chunk;
    chunk = kHashBufferSize;
  }
  return HashResult::kOk;
}

// Feeds the file to the digest with the given ranges left out or replaced by zeros, while the
// checksum still gets their real bytes unless they are the checksum field. The caller's array is
// sorted in place.
SignatureImage::HashResult SignatureImage::HashFileWithSkips(SkipRange* ranges, size_t count, HashSink& digest,
                                                             PeChecksum* checksum) {
  // At one offset an end marker comes first: nothing behind it is hashed.
  std::stable_sort(ranges, ranges + count, [](const SkipRange& a, const SkipRange& b) {
    if (a.offset != b.offset) return a.offset < b.offset;
    return a.length == 0 && b.length != 0;
  });

  uint64_t pos = 0;
  for (size_t i = 0; i < count; ++i) {
    const SkipRange& r = ranges[i];
    // Starting no earlier than pos lets ranges overlap without counting bytes twice. With skips
    // 100 to 150 and 120 to 160, bytes 0 to 99 are hashed, the second skip shrinks to 150 to 159,
    // and hashing resumes at 160.
    const uint64_t start = std::max(pos, r.offset);
    HashResult res = HashStretch(pos, start, digest, checksum);
    if (res != HashResult::kOk) return res;
    pos = start;
    // A zero length ends the run for the digest and the checksum alike.
    if (r.length == 0) return HashResult::kOk;

    const uint64_t end = r.offset + r.length;
    if (end <= start) continue;
    const uint64_t len = end - start;
    const bool readForChecksum = checksum && !r.checksumField;
    // Only ranges that pass through hashBuffer_ are limited to its size; a plain skip that needs
    // neither checksum nor zeros can have any length.
    if ((readForChecksum || r.zeroFill) && len > kHashBufferSize) {
      IMAGE_FAULT(kSkipTooLong);
      return HashResult::kSkipTooLong;
    }
    if (readForChecksum) {
      if (!ReadRaw(start, hashBuffer_, uint32_t(len))) return HashResult::kReadError;
      checksum->Add(hashBuffer_, size_t(len));
    }
    // Has to follow the checksum step, because both use hashBuffer_ and the zeros replace the real
    // bytes.
    if (r.zeroFill) {
      std::memset(hashBuffer_, 0, size_t(len));
      if (!digest.Feed(hashBuffer_, size_t(len))) {
        IMAGE_FAULT(kHashAborted);
        return HashResult::kAborted;
      }
    }
    pos = end;
  }
  return HashStretch(pos, fileSize_, digest, checksum);
}

#undef IMAGE_FAULT

}  // namespace modsig
