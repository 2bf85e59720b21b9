// Cost of reading one entry of a large theme package, against reading the
// package's bytes with a plain file read.
//
// The reader loads the whole package, so a plain read of the same file is the
// floor; with a fresh index the rest (index, table, copy) should add little.
// Prints one line per figure; theme_entry_ratio_vs_read is the one tracked.
//
// usage: theme_bench [folder] [package MiB, default 50] [rounds, default 15]
#include "module/formats/themepack.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kEntrySize = 4096;

// The low byte goes first, whatever the host's byte order; Put32 builds on this and puts the low
// half first.
void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// The number is padded to five digits, so names up to entry 99999 are all 29 characters long. The
// offset worked out in main depends on that equal length.
std::string EntryName(size_t i) {
  char name[64];
  std::snprintf(name, sizeof name, "VeloxOpt/skin/image_%05zu.png", i);
  return name;
}

// The content follows from entry and position alone, so ReadOne can check a byte without keeping
// the data. As 131 is odd, entries fewer than 256 apart differ at every position.
char EntryByte(size_t entry, size_t i) { return char((entry * 131 + i * 7) & 0xFF); }

// Writes the package and its index; returns the number of entries.
size_t BuildPackage(const fs::path& pack, const fs::path& index, size_t bytes) {
  // 64 bytes are allowed for each header and name, which take 30 + 29 = 59. At 50 MiB that gives
  // 52428800 / 4160 = 12603 entries, unless kMaxIndexEntries is lower.
  const size_t count = std::min<size_t>(bytes / (kEntrySize + 64), size_t(kMaxIndexEntries));
  std::ofstream out(pack, std::ios::binary);
  std::string idx;
  Put32(idx, kIndexMagic);
  Put32(idx, uint32_t(count));
  std::string record, data(kEntrySize, '\0');
  uint32_t offset = 0;
  for (size_t e = 0; e < count; ++e) {
    const std::string name = EntryName(e);
    for (size_t i = 0; i < kEntrySize; ++i) data[i] = EntryByte(e, i);
    record.clear();
    // A zip local file header of 30 bytes. Method 0 means stored, so the packed and the plain size
    // are the same and the data follows the name unchanged.
    Put32(record, 0x04034b50);
    Put16(record, 10);
    Put16(record, 0);
    Put16(record, 0);
    Put32(record, 0);
    Put32(record, 0);
    Put32(record, uint32_t(kEntrySize));
    Put32(record, uint32_t(kEntrySize));
    Put16(record, uint32_t(name.size()));
    Put16(record, 0);
    record += name;
    record += data;
    out.write(record.data(), std::streamsize(record.size()));

    // One index entry: record offset, record size, data size, name length in bytes without the
    // terminator, then the name in UTF-16 with a closing zero.
    Put32(idx, offset);
    Put32(idx, uint32_t(record.size()));
    Put32(idx, uint32_t(kEntrySize));
    Put32(idx, uint32_t(name.size() * 2));
    for (char c : name) Put16(idx, uint8_t(c));
    Put16(idx, 0);
    offset += uint32_t(record.size());
  }
  // Pad to the requested size with a central-directory-like tail.
  std::string tail;
  Put32(tail, 0x02014b50);
  // Fills up to the requested size, or keeps just the four signature bytes if there is no room. At
  // 50 MiB the records take 12603 * 4155 = 52365465 bytes, which leaves a tail of 63335.
  tail.resize(bytes > offset + tail.size() ? bytes - offset : tail.size(), '\0');
  out.write(tail.data(), std::streamsize(tail.size()));
  // The package must be closed before main reads its size and write time, or buffered bytes would
  // be missing and the time could still change.
  out.close();
  std::ofstream(index, std::ios::binary).write(idx.data(), std::streamsize(idx.size()));
  return count;
}

// The middle of the sorted times, the upper one of the two for an even count. Needs at least one
// round, which main ensures.
template <class F>
double MedianMs(int rounds, F&& f) {
  std::vector<double> ms;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = Clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

void Fail(const char* what) {
  std::fprintf(stderr, "theme_bench: %s\n", what);
  std::exit(1);
}

// The floor: the same bytes the reader loads, read the plain way.
void PlainRead(const fs::path& pack, size_t expected) {
  // Opening, allocating and closing are timed too, since ReadOne also opens the package afresh on
  // each call. The buffer is left uninitialised, so no time goes into clearing it.
  std::FILE* f = std::fopen(pack.string().c_str(), "rb");
  if (!f) Fail("cannot open the package");
  std::unique_ptr<uint8_t[]> buf(new uint8_t[expected]);
  const size_t got = std::fread(buf.get(), 1, expected, f);
  std::fclose(f);
  if (got != expected) Fail("short plain read");
}

void PlainEntryRead(const fs::path& pack, uint32_t offset, uint32_t length) {
  std::FILE* f = std::fopen(pack.string().c_str(), "rb");
  if (!f) Fail("cannot open the package");
  std::unique_ptr<uint8_t[]> buf(new uint8_t[length]);
  std::fseek(f, long(offset), SEEK_SET);
  const size_t got = std::fread(buf.get(), 1, length, f);
  std::fclose(f);
  if (got != length) Fail("short entry read");
}

// A new reader for each call keeps anything held in the object from helping the next round. The
// buffer belongs to the caller and is released with free; it must hold one zero byte past the
// data, which the check reads.
void ReadOne(const fs::path& pack, const std::u16string& name, size_t entry) {
  CWbxZipPackFileReader reader(StdPackEnvironment());
  unsigned char* buf = nullptr;
  uint32_t size = 0;
  if (!reader.Open(pack) || !reader.ReadEntry(&buf, &size, name)) Fail("entry not read");
  if (size != kEntrySize || buf[size] != 0 || buf[kEntrySize / 2] != uint8_t(EntryByte(entry, kEntrySize / 2)))
    Fail("entry bytes differ");
  std::free(buf);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "velox_theme_bench";
  const size_t mib = argc > 2 ? size_t(std::strtoul(argv[2], nullptr, 10)) : 50;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 15;
  fs::create_directories(dir);
  const fs::path pack = dir / "VeloxOpt_theme.ui";
  fs::path index = pack;
  index += ".idx";

  const size_t bytes = mib << 20;
  const size_t count = BuildPackage(pack, index, bytes);
  const size_t size = size_t(fs::file_size(pack));
  const size_t entry = count / 2;
  const std::string stored = EntryName(entry);
  // The names are plain ASCII, so widening char by char gives the right UTF-16.
  const std::u16string name(stored.begin(), stored.end());
  const auto written = fs::last_write_time(pack);

  PlainRead(pack, size);  // warm the page cache
  const double plain = MedianMs(rounds, [&] { PlainRead(pack, size); });

  // The indexed and the scanning runs differ just in the index's write time: equal to the
  // package's here, one second later below.
  fs::last_write_time(index, written);
  const double hit = MedianMs(rounds, [&] { ReadOne(pack, name, entry); });

  fs::last_write_time(index, written + std::chrono::seconds(1));
  const double scan = MedianMs(rounds, [&] { ReadOne(pack, name, entry); });

  // Skips whole records of 30 + 29 + 4096 = 4155 bytes, then this entry's own header and name. For
  // entry 6301 that is 6301 * 4155 + 59 = 26180714.
  const uint32_t entryOffset = uint32_t(entry * (30 + stored.size() + kEntrySize) + 30 + stored.size());
  const double entryOnly = MedianMs(rounds, [&] { PlainEntryRead(pack, entryOffset, kEntrySize); });

  std::printf("theme_package_bytes %zu\n", size);
  std::printf("theme_package_entries %zu\n", count);
  std::printf("theme_plain_read_ms %.3f\n", plain);
  std::printf("theme_entry_index_ms %.3f\n", hit);
  std::printf("theme_entry_scan_ms %.3f\n", scan);
  std::printf("theme_entry_only_read_ms %.3f\n", entryOnly);
  std::printf("theme_entry_ratio_vs_read %.3f\n", hit / plain);

  fs::remove(index);
  fs::remove(pack);
  return 0;
}
