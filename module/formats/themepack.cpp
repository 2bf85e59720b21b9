/*
 * Opens a package of uncompressed ZIP records and hands out copies of their data by name.
 * CWbxZipPackFileReader forwards to CMiniUnPak, whose Open loads the bytes into a CUIMemoryFile
 * and then fills the entry map through LoadIndex or, failing that, ScanPackage. Both store through
 * InsertEntry and lookups go through FindEntry, so stored and requested names pass the same
 * NormaliseEntryName. The map holds offsets into the loaded bytes, not copies, so it has meaning
 * only together with the package it was built from, and Close drops both.
 */
#include "module/formats/themepack.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <system_error>

namespace {

// Values as Le32 returns them; in the file the bytes run in the opposite order, 50 4b 03 04 for a
// local header.
constexpr uint32_t kLocalHeaderSig = 0x04034b50;
constexpr uint32_t kDataDescriptorSig = 0x08074b50;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kDataDescriptorSize = 16;  // with its signature
constexpr uint16_t kFlagDataDescriptor = 1 << 3;
// Longer names do not occur in the suite's packages; such records are skipped.
constexpr uint16_t kMaxNameBytes = 2599;

// Builds the value byte by byte, so neither host byte order nor alignment matters. The caller must
// have checked that the bytes exist.
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The header fields the reader needs. As entries are stored uncompressed, compressedSize is also
// the length of the usable data.
struct LocalHeader {
  uint16_t flags;
  uint16_t method;
  uint32_t compressedSize;
  uint16_t nameLength;
  uint16_t extraLength;
};

// False when fewer than 30 bytes are left at `pos` or they are no local header.
bool ReadLocalHeader(const uint8_t* data, size_t size, size_t pos, LocalHeader& h) {
  // The test of pos comes first, because size - pos would wrap for a pos beyond the end.
  if (pos > size || size - pos < kLocalHeaderSize) return false;
  const uint8_t* p = data + pos;
  if (Le32(p) != kLocalHeaderSig) return false;
  h.flags = Le16(p + 6);
  h.method = Le16(p + 8);
  h.compressedSize = Le32(p + 18);
  h.nameLength = Le16(p + 26);
  // The last field read ends at byte 28 + 2 = 30, exactly the size checked above.
  h.extraLength = Le16(p + 28);
  return true;
}

// Each byte becomes the code unit of the same value, so no input can fail. The cast to unsigned
// char keeps 0xE9 from being sign-extended to 0xFFE9.
bool DecodeLatin1(const char* bytes, size_t len, std::u16string& out) {
  out.resize(len);
  for (size_t i = 0; i < len; ++i) out[i] = char16_t(static_cast<unsigned char>(bytes[i]));
  return true;
}

class StdPackFileSystem : public IPackFileSystem {
 public:
  bool ReadWhole(const PackPath& path, size_t maxSize, std::unique_ptr<uint8_t[]>& data, size_t& size) override {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    // A failed seek or tellg shows up as -1 and is refused here together with the empty file.
    if (end <= 0 || static_cast<unsigned long long>(end) > maxSize) return false;
    in.seekg(0, std::ios::beg);
    const size_t n = size_t(end);
    std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[n]);
    if (!buf) return false;
    // A short read fails the call; data and size are assigned only once all n bytes have arrived.
    if (in.rdbuf()->sgetn(reinterpret_cast<char*>(buf.get()), std::streamsize(n)) != std::streamsize(n)) return false;
    data = std::move(buf);
    size = n;
    return true;
  }

  bool GetTimes(const PackPath& path, PackFileTimes& times) override {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    const auto t = std::filesystem::last_write_time(path, ec);
    if (ec) return false;
    times = PackFileTimes{};
    times.lastWrite = uint64_t(t.time_since_epoch().count());
    return true;
  }
};

}  // namespace

// Both objects are static because PackEnvironment holds a bare pointer to the file system, and
// every reader given a copy of it relies on that pointer staying valid.
const PackEnvironment& StdPackEnvironment() {
  static StdPackFileSystem files;
  static const PackEnvironment env{&files, &DecodeLatin1};
  return env;
}

#ifndef _WIN32
const PackEnvironment& DefaultPackEnvironment() { return StdPackEnvironment(); }
#endif

// For example "/images/logo.png" becomes "IMAGES\LOGO.PNG". Letters outside a-z keep their case,
// so names that differ in the case of such a letter are different entries.
bool NormaliseEntryName(std::u16string_view name, std::u16string& out) {
  auto isSeparator = [](char16_t c) { return c == u'\\' || c == u'/'; };
  if (!name.empty() && isSeparator(name[0])) {
    if (name.size() > 1 && isSeparator(name[1])) return false;
    name.remove_prefix(1);
  }
  if (name.empty()) return false;
  out.assign(name.begin(), name.end());
  for (char16_t& c : out) {
    if (c == u'/')
      c = u'\\';
    else if (c >= u'a' && c <= u'z')
      c = char16_t(c - u'a' + u'A');
  }
  return true;
}

bool FindEntry(const PackEntryMap& map, std::u16string_view name, PackEntry& out) {
  std::u16string key;
  if (!NormaliseEntryName(name, key)) return false;
  auto it = map.find(key);
  if (it == map.end()) return false;
  out = it->second;
  return true;
}

// Frees first, so a failed load leaves nothing of the previous package. The result of ReadWhole is
// tested again because any implementation of the interface may stand behind it.
bool CUIMemoryFile::Load(IPackFileSystem& files, const PackPath& path) {
  Free();
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  if (!files.ReadWhole(path, kMaxPackageSize, data, size) || !data || size == 0 || size > kMaxPackageSize) return false;
  data_ = std::move(data);
  size_ = size;
  return true;
}

void CUIMemoryFile::Free() {
  data_.reset();
  size_ = 0;
}

bool CMiniUnPak::Open(const PackPath& path) {
  Close();
  // The package has to be loaded before either way of building the table, since both check their
  // records against its bytes.
  if (!file_.Load(*env_.files, path)) return false;

  PackPath indexPath = path;
  // Appends to the whole name instead of replacing the extension: "a.ui" gives "a.ui.idx".
  indexPath += ".idx";
  PackFileTimes packTimes, indexTimes;
  // The index is not even read unless both times are known and equal. When LoadIndex fails it
  // leaves the table empty, and the scan takes over.
  if (env_.files->GetTimes(path, packTimes) && env_.files->GetTimes(indexPath, indexTimes) && packTimes == indexTimes &&
      LoadIndex(indexPath))
    return true;
  return ScanPackage();
}

void CMiniUnPak::Close() {
  file_.Free();
  entries_.clear();
}

bool CMiniUnPak::ScanPackage() {
  entries_.clear();
  const uint8_t* data = file_.Data();
  const size_t size = file_.Size();
  if (!data) return false;

  std::u16string name;
  size_t pos = 0;
  LocalHeader h;
  // Every record moves pos forward by at least 30 bytes, so the walk ends.
  while (ReadLocalHeader(data, size, pos, h)) {
    // One compressed entry rejects the whole package, dropping the entries already found.
    if (h.method != 0) {
      Close();
      return false;
    }
    // Summed in 64 bits, because a compressedSize near 4 GB plus the header, name and extra
    // lengths would wrap 32 bits and pass the check below.
    const uint64_t recordLength = uint64_t(kLocalHeaderSize) + h.nameLength + h.extraLength + h.compressedSize;
    // A record cut off by the end of the file ends the walk; the entries
    // before it are sound.
    if (recordLength > size - pos) break;
    // Records without data or with an unusable name are left out of the table but still stepped
    // over. The offset fits 32 bits because a package is at most kMaxPackageSize bytes.
    if (h.compressedSize > 0 && h.nameLength >= 1 && h.nameLength <= kMaxNameBytes &&
        env_.decodeName(reinterpret_cast<const char*>(data + pos + kLocalHeaderSize), h.nameLength, name))
      InsertEntry(name, uint32_t(pos), uint32_t(recordLength), h.compressedSize);
    // With an 8-byte name, no extra field and 100 data bytes, pos moves by 30 + 8 + 100 = 138, and
    // by 16 more if a signed descriptor follows.
    pos += size_t(recordLength);
    // Writers that stream set the descriptor flag; with a signed descriptor
    // after the data the next header can still be found. Without one the
    // walk stops at the next iteration.
    if ((h.flags & kFlagDataDescriptor) && size - pos >= kDataDescriptorSize && Le32(data + pos) == kDataDescriptorSig)
      pos += kDataDescriptorSize;
  }
  return true;
}

// The index starts with the magic and a record count, 4 bytes each. Each record is four 32-bit
// words (header offset, record length, data size, name length in bytes), then the UTF-16 name and
// its 2-byte NUL.
bool CMiniUnPak::LoadIndex(const PackPath& indexPath) {
  entries_.clear();
  const uint8_t* pack = file_.Data();
  const size_t packSize = file_.Size();
  if (!pack) return false;

  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  if (!env_.files->ReadWhole(indexPath, kMaxIndexSize, data, size) || size < 8) return false;
  const uint8_t* p = data.get();
  if (Le32(p) != kIndexMagic) return false;
  const int32_t count = int32_t(Le32(p + 4));
  if (count < 0 || count > kMaxIndexEntries) return false;

  std::u16string name;
  size_t pos = 8;
  int32_t done = 0;
  for (; done < count; ++done) {
    // Cannot wrap, as each record was checked to fit before pos moved past it.
    const size_t left = size - pos;
    if (left < 16) break;
    const uint32_t headerOffset = Le32(p + pos);
    const uint32_t recordLength = Le32(p + pos + 4);
    const uint32_t dataSize = Le32(p + pos + 8);
    const uint32_t nameBytes = Le32(p + pos + 12);
    // The order matters: the first test keeps left - 16 - nameBytes from wrapping in the second,
    // which asks for the NUL's 2 bytes.
    if (nameBytes > left - 16 || left - 16 - nameBytes < 2) break;
    const uint8_t* nameStart = p + pos + 16;
    // A name that is not whole UTF-16 with its NUL means the index is not
    // what its producer writes; the walk over the package is then safer.
    if (nameBytes % 2 != 0 || Le16(nameStart + nameBytes) != 0) break;
    // The table is only as good as the package it points into: every
    // record must be a stored local header whose data lie inside it.
    LocalHeader h;
    if (!ReadLocalHeader(pack, packSize, headerOffset, h) || h.method != 0) break;
    const uint64_t dataStart = uint64_t(headerOffset) + kLocalHeaderSize + h.nameLength + h.extraLength;
    if (dataStart + dataSize > packSize) break;

    name.resize(nameBytes / 2);
    for (size_t i = 0; i < name.size(); ++i) name[i] = char16_t(Le16(nameStart + 2 * i));
    // A duplicate name or one without a normal form is not stored, yet the record still counts as
    // done: done tells records read, not entries in the table.
    InsertEntry(name, headerOffset, recordLength, dataSize);
    // 16 bytes of words plus 2 of NUL: a 5-character name takes 10 bytes, so its record is 28
    // bytes long.
    pos += 18 + size_t(nameBytes);
  }
  // All or nothing: one bad record discards the good ones before it, so that Open can fall back to
  // the scan.
  if (done != count) {
    entries_.clear();
    return false;
  }
  return true;
}

int CMiniUnPak::ReadEntryData(std::u16string_view name, uint8_t* buffer, uint32_t maximum) const {
  const uint8_t* data = file_.Data();
  const size_t size = file_.Size();
  if (!data) return -1;
  PackEntry e;
  if (!FindEntry(entries_, name, e)) return 0;
  LocalHeader h;
  if (!ReadLocalHeader(data, size, e.headerOffset, h)) return -1;
  // The table does not keep where the data begin, so the name and extra lengths are read from the
  // header again: offset 138 with an 8-byte name and no extra field gives 138 + 30 + 8 = 176.
  const uint64_t start = uint64_t(e.headerOffset) + kLocalHeaderSize + h.nameLength + h.extraLength;
  const uint32_t n = e.dataSize < maximum ? e.dataSize : maximum;
  if (!buffer || start + n > size) return -1;
  std::memcpy(buffer, data + start, n);
  // Fits an int, because n lies within a package of at most kMaxPackageSize bytes.
  return int(n);
}

bool CMiniUnPak::InsertEntry(std::u16string_view name, uint32_t headerOffset, uint32_t recordLength,
                             uint32_t dataSize) {
  std::u16string key;
  if (!NormaliseEntryName(name, key)) return false;
  // emplace leaves an existing key alone, and its second member tells whether the entry was added.
  return entries_.emplace(std::move(key), PackEntry{headerOffset, recordLength, dataSize}).second;
}

CWbxZipPackFileReader::CWbxZipPackFileReader(const PackEnvironment& env) : engine_(new CMiniUnPak(env)) {}

CWbxZipPackFileReader::~CWbxZipPackFileReader() = default;

bool CWbxZipPackFileReader::Open(const PackPath& path) { return engine_->Open(path); }

void CWbxZipPackFileReader::Close() { engine_->Close(); }

bool CWbxZipPackFileReader::ReadEntry(unsigned char** buffer, uint32_t* size, std::u16string_view name) {
  // The outputs are cleared before any test, so each failure below leaves them NULL and 0.
  if (buffer) *buffer = nullptr;
  if (size) *size = 0;
  if (!buffer || !size) return false;
  PackEntry e;
  if (!FindEntry(engine_->Entries(), name, e) || e.dataSize == 0) return false;
  // The table never holds data beyond the package; testing it again keeps
  // size + 1 from wrapping whatever the table says.
  if (e.dataSize > engine_->PackageSize()) return false;
  const size_t capacity = size_t(e.dataSize) + 1;
  // Allocated with malloc because the caller releases it with free; until the release at the end,
  // the deleter frees it on every early return.
  std::unique_ptr<unsigned char, decltype(&std::free)> out(static_cast<unsigned char*>(std::malloc(capacity)),
                                                           &std::free);
  if (!out) return false;
  const int read = engine_->ReadEntryData(name, out.get(), e.dataSize);
  if (read <= 0) return false;
  // Clears whatever follows the copied bytes, which is the single terminating byte when the read
  // was complete. That byte is not counted in *size.
  std::memset(out.get() + read, 0, capacity - size_t(read));
  *size = uint32_t(read);
  *buffer = out.release();
  return true;
}
