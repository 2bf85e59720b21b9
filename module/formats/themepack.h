// Theme package reader: entries of a ZIP archive whose entries are stored
// without compression (the suite's "*.ui" theme packages).
//
// The whole package is read into memory once; the entry table comes from the
// side index "<package>.idx" when that is current, else from a walk over the
// local file headers (the central directory is never read). Packages and
// indexes are files anyone can replace, so every header, name and size is
// checked against the bytes actually loaded: a truncated, looping or lying
// package yields fewer entries, never a read outside the data.
//
// The core is plain C++ over byte buffers; file access and the code page of
// entry names come from a PackEnvironment, so that the same code runs in the
// DLL, natively under the sanitizers and fuzzer, and against test fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

using PackPath = std::filesystem::path;

// The index is trusted only when both times equal the package's. A source
// that cannot tell creation times leaves hasCreation false for every file.
struct PackFileTimes {
  bool hasCreation = false;
  uint64_t creation = 0;
  uint64_t lastWrite = 0;  // in the source's own ticks

  friend bool operator==(const PackFileTimes& a, const PackFileTimes& b) {
    return a.hasCreation == b.hasCreation && a.lastWrite == b.lastWrite && (!a.hasCreation || a.creation == b.creation);
  }
  friend bool operator!=(const PackFileTimes& a, const PackFileTimes& b) { return !(a == b); }
};

class IPackFileSystem {
 public:
  virtual ~IPackFileSystem() = default;
  // Reads the whole file. Fails for a missing, unreadable or empty file and,
  // before reading anything, for one larger than maxSize.
  virtual bool ReadWhole(const PackPath& path, size_t maxSize, std::unique_ptr<uint8_t[]>& data, size_t& size) = 0;
  virtual bool GetTimes(const PackPath& path, PackFileTimes& times) = 0;
};

// Turns an entry name as stored in the package (the system's ANSI code page)
// into UTF-16; false when it cannot, and the entry is then left out.
using PackNameDecoder = bool (*)(const char* bytes, size_t len, std::u16string& out);

struct PackEnvironment {
  IPackFileSystem* files;
  PackNameDecoder decodeName;
};

// C++ library file access (last-write times only) and names taken byte for
// byte as Latin-1.
const PackEnvironment& StdPackEnvironment();
// StdPackEnvironment natively; in the Windows build the one over CreateFileW,
// GetFileTime and the thread's ANSI code page, defined with the Windows wrapper
// (link velox_core to use it).
const PackEnvironment& DefaultPackEnvironment();

// Packages are loaded whole and entry sizes are reported as int.
constexpr size_t kMaxPackageSize = 0x7FFFFFFF;
// A real index is a few hundred kilobytes; anything far larger is not trusted.
constexpr size_t kMaxIndexSize = 16u << 20;
constexpr int32_t kMaxIndexEntries = 32767;
constexpr uint32_t kIndexMagic = 0x78646972;  // "ridx"

struct PackEntry {
  uint32_t headerOffset = 0;
  uint32_t recordLength = 0;  // 30 + name + extra + data
  uint32_t dataSize = 0;
};

// Lookups need an exact match of normalised names only, so any strict order
// serves; length first and then the raw code units is the cheapest and needs
// no locale. A tree keeps the worst case logarithmic whatever names a package
// holds.
struct PackNameLess {
  bool operator()(const std::u16string& a, const std::u16string& b) const {
    if (a.size() != b.size()) return a.size() < b.size();
    return std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) < 0;
  }
};
using PackEntryMap = std::map<std::u16string, PackEntry, PackNameLess>;

// One leading "\" or "/" dropped, "/" turned into "\", a-z into capitals. A
// name that starts with two separators, or is empty once the separator is
// dropped, has no normal form: false, and such an entry is neither stored nor
// found.
bool NormaliseEntryName(std::u16string_view name, std::u16string& out);
bool FindEntry(const PackEntryMap& map, std::u16string_view name, PackEntry& out);

// The loaded package bytes.
class CUIMemoryFile {
 public:
  bool Load(IPackFileSystem& files, const PackPath& path);
  void Free();
  const uint8_t* Data() const { return data_.get(); }
  size_t Size() const { return size_; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
};

class CMiniUnPak {
 public:
  explicit CMiniUnPak(const PackEnvironment& env) : env_(env) {}
  virtual ~CMiniUnPak() = default;
  CMiniUnPak(const CMiniUnPak&) = delete;
  CMiniUnPak& operator=(const CMiniUnPak&) = delete;

  // Replaces any loaded package. False when the file cannot be read or the
  // walk meets a compressed entry.
  bool Open(const PackPath& path);
  void Close();
  bool IsOpen() const { return file_.Data() != nullptr; }
  size_t PackageSize() const { return file_.Size(); }

  // Builds the table from the local headers of the loaded package. Stops
  // quietly, keeping what it found, at the first record that is not a local
  // header or reaches beyond the data; fails and closes the package at a
  // compressed entry.
  bool ScanPackage();
  // Builds the table from an index file. False, with an empty table, when
  // the index is unreadable, holds fewer records than it declares, or
  // describes a record that is not a stored local header inside the loaded
  // package.
  bool LoadIndex(const PackPath& indexPath);

  // Copies up to `maximum` bytes of the entry's data: bytes copied, 0 when
  // the name is not in the table, -1 when no package is loaded, there is no
  // buffer or the data do not lie inside the package.
  int ReadEntryData(std::u16string_view name, uint8_t* buffer, uint32_t maximum) const;

  // False when the name has no normal form or is already present (the first
  // one stays).
  bool InsertEntry(std::u16string_view name, uint32_t headerOffset, uint32_t recordLength, uint32_t dataSize);
  const PackEntryMap& Entries() const { return entries_; }

 private:
  PackEnvironment env_;
  CUIMemoryFile file_;
  PackEntryMap entries_;
};

class CWbxZipPackFileReader {
 public:
  // Inline so that only code that uses it needs DefaultPackEnvironment
  // linked in; tests pass their own environment.
  CWbxZipPackFileReader() : CWbxZipPackFileReader(DefaultPackEnvironment()) {}
  explicit CWbxZipPackFileReader(const PackEnvironment& env);
  virtual ~CWbxZipPackFileReader();

  bool Open(const PackPath& path);
  void Close();
  // Hands out a copy of the entry's bytes followed by one 0 byte (text
  // entries are read as C strings); the caller frees it with free(). True
  // when the entry has data; otherwise *buffer is NULL and *size 0.
  bool ReadEntry(unsigned char** buffer, uint32_t* size, std::u16string_view name);

#ifdef _WIN32
  // Lets CString and wide literals through (wchar_t is UTF-16 there).
  bool Open(const wchar_t* path) {
    if (!path) {
      Close();
      return false;
    }
    return Open(PackPath(path));
  }
  bool ReadEntry(unsigned char** buffer, uint32_t* size, const wchar_t* name) {
    std::u16string n;
    if (name) n.assign(name, name + std::char_traits<wchar_t>::length(name));
    return ReadEntry(buffer, size, n);
  }
#endif

  CMiniUnPak& Engine() { return *engine_; }

 private:
  std::unique_ptr<CMiniUnPak> engine_;
};
