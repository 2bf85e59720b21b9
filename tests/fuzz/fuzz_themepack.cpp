// The package reader over an arbitrary package and index held in memory:
// every read stays inside the loaded bytes, the walk ends, and every entry
// the table holds can be read in full.
//
// The files answer as the DLL's do (creation and last-write times; an empty
// file fails), and entry names decode as the DLL decodes them, in code page
// 936, where a name can fail or come out shorter than its bytes.
//
// Input: a flags byte (bit 0: an index exists, bit 1: its times equal the
// package's, bit 2: names taken as Latin-1 as the native build does), a 32-bit little-endian split, then the package
// bytes up to the split and the index bytes after it.
#include "module/formats/themepack.h"

#include "tests/fuzz/codepages.h"
#include "tests/module/formats/pack_files.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

using pack_test::MemoryFiles;

PackFileTimes At(uint64_t t) {
  PackFileTimes times;
  times.hasCreation = true;
  times.creation = t;
  times.lastWrite = t;
  return times;
}

// As the DLL's decoder over the thread's ANSI code page.
bool DecodeCp936(const char* bytes, size_t len, std::u16string& out) {
  out.clear();
  if (len == 0 || len > size_t(INT_MAX)) return false;
  out = codepage::Widen936(bytes, len);
  return !out.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint8_t flags = data[0];
  const uint32_t split = uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16 | uint32_t(data[4]) << 24;
  data += 5;
  size -= 5;
  const size_t packSize = split < size ? split : size;

  MemoryFiles fs;
  fs.files["p.ui"] = {std::string(reinterpret_cast<const char*>(data), packSize), At(1)};
  if (flags & 1)
    fs.files["p.ui.idx"] = {std::string(reinterpret_cast<const char*>(data) + packSize, size - packSize),
                            At(flags & 2 ? 1 : 2)};

  const PackEnvironment env{&fs, flags & 4 ? StdPackEnvironment().decodeName : &DecodeCp936};
  CWbxZipPackFileReader reader(env);
  if (!reader.Open("p.ui")) {
    Check(reader.Engine().Entries().empty());
    return 0;
  }

  CMiniUnPak& pak = reader.Engine();
  for (const auto& [name, entry] : pak.Entries()) {
    unsigned char* buf = nullptr;
    uint32_t got = 0;
    const bool ok = reader.ReadEntry(&buf, &got, name);
    // Nothing the table holds is lost on the way out.
    Check(ok == (entry.dataSize > 0));
    if (ok) Check(got == entry.dataSize && buf[got] == 0);
    std::free(buf);
    uint8_t small[3];
    const int n = pak.ReadEntryData(name, small, sizeof small);
    Check(n == int(entry.dataSize < sizeof small ? entry.dataSize : sizeof small));
  }
  for (const char16_t* name : {u"scan.xml", u"\\SCAN.XML", u"a", u"//a", u""}) {
    unsigned char* buf = nullptr;
    uint32_t got = 0;
    reader.ReadEntry(&buf, &got, name);
    std::free(buf);
  }
  // Both ways of building the table stay within the same bytes.
  pak.ScanPackage();
  if (pak.IsOpen()) pak.LoadIndex("p.ui.idx");
  return 0;
}
