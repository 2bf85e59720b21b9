// Byte-level access to a PE image for the module signature check: header
// facts, the signature resource, the certificate table, the trailing block,
// and the digest walk with the PE checksum beside it.
//
// No windows.h here: the same code runs in the DLL, in the native sanitizer
// and fuzz builds and in the signer tool. Files are reached through
// ByteSource; every fault is handed to an ErrorSink, which the Windows side
// turns into the thread's error record.
#pragma once

#include <cstddef>
#include <cstdint>

namespace modsig {

// Every fault the check can report. The Windows side maps each to its record
// kind (system or application), code and message.
enum class SigError : uint8_t {
  kOpenFailed,              // CreateFile()失败
  kNoMemory,                // 申请内存失败
  kReadFailed,              // ReadFile()失败
  kSeekFailed,              // SetFilePointerEx()失败
  kSizeFailed,              // GetFileSizeEx()失败
  kResourceOutsideSection,  // 资源数据超出了节范围
  kResourceBeyondRawData,   // 资源长度超出了节尺寸
  kShortRead,               // 文件长度不足
  kBeyondEnd,               // 文件缺失
  kNotPe,                   // 不是一个有效的PE文件
  kOptionalHeaderTooSmall,  // PE文件目录不足
  kUnsupportedFormat,       // 不支持的PE文件格式
  kEntryLengthMismatch,     // 签名长度不匹配
  kEntryLengthInvalid,      // 签名长度无效
  kEntryRevisionInvalid,    // 签名版本无效
  kEntryFormatInvalid,      // 签名格式无效
  kCertTableMismatch,       // Certificate Table大小与PE目录不符合
  kBufferTooSmall,          // 缓冲区不足
  kSkipTooLong,             // 跳过块的长度超过缓冲区大小
  kTooManyEntries,          // 签名数量超过系统支持的最大值: %lu
  kHashAborted,             // 签名计算被终止
};

// Which part of the check reported: the image access or the verdict logic.
enum class SigErrorSource : uint8_t { kImageHlp, kCheckCertificate };

class ErrorSink {
 public:
  // arg is the entry count for kTooManyEntries, else 0; line is where the
  // fault was found.
  virtual void Report(SigErrorSource source, SigError error, uint32_t arg, int line) = 0;

 protected:
  ~ErrorSink() = default;
};

// Random-access reads of a file whose size is fixed for the check.
class ByteSource {
 public:
  enum class Status { kOk, kSeekFailed, kReadFailed };
  virtual uint64_t Size() const = 0;
  // Reads up to len bytes at offset; *got may come back smaller at the end
  // of the data. Callers never ask beyond Size().
  virtual Status Read(uint64_t offset, void* buffer, uint32_t len, uint32_t* got) = 0;
  // The bytes [offset, offset + len) in place, for sources that hold the
  // whole file in memory (a mapped view); null when they must be read.
  // The digest walk hashes from it without copying.
  virtual const uint8_t* View(uint64_t offset, uint64_t len) {
    (void)offset;
    (void)len;
    return nullptr;
  }

 protected:
  ~ByteSource() = default;
};

class MemorySource final : public ByteSource {
 public:
  MemorySource(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  uint64_t Size() const override { return size_; }
  Status Read(uint64_t offset, void* buffer, uint32_t len, uint32_t* got) override;
  const uint8_t* View(uint64_t offset, uint64_t len) override {
    return offset <= size_ && len <= size_ - offset ? data_ + offset : nullptr;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

// Sizes and tags of the formats.
constexpr uint32_t kReadAheadSize = 16384;
constexpr uint32_t kHashBufferSize = 32768;
constexpr uint32_t kMaxCertEntries = 256;
constexpr uint32_t kMaxSections = 819;
constexpr uint32_t kMaxResourceEntries = 4096;
constexpr uint16_t kOwnCertificateType = 0xF000;
constexpr uint16_t kCertificateRevision = 0x0100;
constexpr uint32_t kResourceSignatureId = 709;
constexpr uint32_t kResourceSignatureSize = 128;
constexpr uint32_t kDriverBlockOffset = 0x80;
constexpr uint32_t kDriverBlockSize = 144;
constexpr uint32_t kDriverBlockTag = 0x82C8851F;
constexpr uint32_t kEmbeddedBlockSize = 664;
constexpr uint32_t kEmbeddedTagHead = 0x63576C6F;  // "olWc"
constexpr uint32_t kEmbeddedTagTail = 0x6232383D;  // "=82b"
constexpr uint32_t kEmbeddedAlgOffset = 132;
constexpr uint32_t kEmbeddedSigOffset = 144;
constexpr uint32_t kEmbeddedSigSize = 512;
constexpr uint32_t kEmbeddedTailOffset = 660;

inline uint16_t LoadLe16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline void StoreLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void StoreLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

struct CertEntry {
  uint32_t offset;  // within the certificate table
  uint32_t length;  // dwLength as stored
  uint16_t type;
  uint16_t index;  // position in table order, from 0
};

struct HeaderFacts {
  uint64_t checksumFieldOffset = 0;
  // 0 when the optional header is too short to hold data directory 4.
  uint64_t certDirEntryOffset = 0;
  uint64_t certSizeFieldOffset = 0;
  uint32_t certTableOffset = 0;
  uint32_t certTableSize = 0;
  uint32_t storedChecksum = 0;
  // File offset of the resource directory when a signature resource was
  // found, else 0.
  uint64_t resourceDirOffset = 0;
  uint8_t resourceSignature[kResourceSignatureSize] = {};
  uint64_t resourceSignatureOffset = 0;  // where those bytes lie in the file
  bool pe32Plus = false;
  bool native = false;
  bool hasInitSection = false;
  uint32_t driverBlockOffset = 0;  // kDriverBlockOffset or 0
  uint64_t sectionHeadersOffset = 0;
  // Behind the section headers when they were read, else their start.
  uint64_t headersEnd = 0;
};

// One part of the file that the digest walk treats differently. Ranges are
// taken in file order; a length of 0 ends the walk at its offset.
struct SkipRange {
  uint64_t offset;
  uint64_t length;
  bool zeroFill;       // feed as zero bytes to the digest instead of skipping
  bool checksumField;  // the CheckSum field: left out of the checksum too
};

// Receives the bytes of the digest walk. False stops the walk.
class HashSink {
 public:
  virtual bool Feed(const uint8_t* bytes, size_t len) = 0;

 protected:
  ~HashSink() = default;
};

// The PE checksum: the file as little-endian 16-bit words whatever chunks it
// arrives in, folded to 16 bits, plus the file length.
class PeChecksum {
 public:
  void Add(const uint8_t* bytes, size_t len);
  uint32_t Finish(uint64_t fileLength) const;

 private:
  uint64_t sum_ = 0;
  bool havePending_ = false;  // an odd byte waiting for its high half
  uint8_t pending_ = 0;
};

// The image object of one check: header facts, the certificate entries, the
// trailing block's place and the buffers. One allocation per check.
class SignatureImage {
 public:
  // Null after a fault (reported to errors). errors must outlive the image.
  static SignatureImage* Open(ByteSource& file, ErrorSink& errors);
  static void Close(SignatureImage* image) { delete image; }

  const HeaderFacts& Facts() const { return facts_; }
  uint64_t FileSize() const { return fileSize_; }
  size_t CertEntryCount() const { return certCount_; }
  const CertEntry& Cert(size_t i) const { return certs_[i]; }
  uint64_t CertFileOffset(const CertEntry& e) const { return uint64_t(facts_.certTableOffset) + e.offset; }

  // The 664 bytes at file size - certificate table size - 664, when they
  // lie behind the PE headers and carry both tags; the caller checks the
  // algorithm id. A block that fails the tests is ignored (kNone); a read
  // fault (reported) means the route cannot be chosen.
  enum class BlockSearch { kFound, kNone, kFault };
  BlockSearch FindEmbeddedBlock(uint8_t block[kEmbeddedBlockSize], uint64_t* blockOffset);

  // Reads exactly len bytes at offset, reporting faults as image access.
  bool ReadAt(uint64_t offset, void* buffer, uint32_t len);

  enum class HashResult { kOk, kReadError, kSkipTooLong, kAborted };
  // Feeds the file from offset 0 to the end (or to the first zero-length
  // range) to digest, and to checksum when given, following ranges. The
  // ranges are sorted in place first; overlaps are clipped rather than read
  // twice, so lying headers cannot make the walk go backwards.
  HashResult HashFileWithSkips(SkipRange* ranges, size_t count, HashSink& digest, PeChecksum* checksum);

  // Up to 7 fill bytes kept from route 2.
  uint8_t fill[7] = {};
  uint32_t fillCount = 0;

 private:
  SignatureImage(ByteSource& file, ErrorSink& errors) : file_(file), errors_(errors) {}

  bool ParseImageHeaders();
  bool ReadSections(uint16_t count);
  bool RvaToFileOffset(uint32_t rva, uint32_t len, uint64_t* fileOffset);
  bool FindSignatureResource(uint32_t resourceRva);
  // Finds id among the ID entries of the directory at dirOffset (relative to
  // the resource directory); entry gets its OffsetToData. False quietly when
  // absent, false with a report on a read fault (*fault set).
  bool FindResourceEntry(uint64_t dirFileOffset, uint32_t id, bool firstId, uint32_t* entry, bool* fault);
  HashResult HashStretch(uint64_t from, uint64_t to, HashSink& digest, PeChecksum* checksum);
  bool WalkCertificateTable();
  bool ReadRaw(uint64_t offset, void* buffer, uint32_t len);
  bool ReadExactly(uint64_t offset, void* buffer, uint32_t len);
  void Report(SigError e, int line, uint32_t arg = 0);

  ByteSource& file_;
  ErrorSink& errors_;
  uint64_t fileSize_ = 0;
  HeaderFacts facts_;
  CertEntry certs_[kMaxCertEntries] = {};
  uint32_t certCount_ = 0;
  uint32_t nextCertIndex_ = 0;
  uint16_t sectionCount_ = 0;  // headers kept in sections_
  uint8_t sections_[kMaxSections * 40];
  uint64_t windowStart_ = 0;
  uint32_t windowLen_ = 0;
  uint8_t window_[kReadAheadSize];
  uint8_t hashBuffer_[kHashBufferSize];
};

}  // namespace modsig
