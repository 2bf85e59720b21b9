// The stand-in engine's theme packages: ZIP archives whose entries are stored
// without compression. The file is read whole once (ReadWholeFile bounds its
// size) and the entry table is built from the local headers; every header,
// name and size is checked against the bytes loaded, so a truncated or lying
// package yields fewer entries, never a read outside the data. Written apart
// from the module's own package reader, so that a fault in one is not hidden
// by the same fault in the other.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace weaves {

class StoredZip {
 public:
  // False for a missing, empty or too large file and for a package with a
  // compressed entry.
  bool Open(const std::wstring& path);
  // The entry's bytes; false when the name is not in the package. Names match
  // without regard to a-z case, with '/' and '\' alike and one leading
  // separator ignored.
  bool Read(const std::wstring& name, std::vector<unsigned char>& out) const;

 private:
  struct Span {
    size_t offset;
    size_t size;
  };
  std::vector<unsigned char> data_;
  std::map<std::wstring, Span> entries_;  // by normal name; the first of a name stays
};

}  // namespace weaves
