// The national ranking of boot times ("stsuglist.dat" beside this module)
// and the rating derived from it: beat percentage, star count, colour class.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <vector>

#include "boottime/bootcore.h"
#include "platform/atlstr.h"

// Reads the scrambled data-file container.
class ScrambledFileReader {
 public:
  ScrambledFileReader(const char* key, uint32_t version) : m_key(key), m_version(version) {}
  // The payload as wide text (system ANSI code page); empty on any failure.
  CString Read(const wchar_t* path) const;

 private:
  const char* m_key;
  uint32_t m_version;
};

// The container key as a one-byte string.
const char* BootDataKey();
CString ReadScrambledFile(const ScrambledFileReader& reader, const wchar_t* path);

CString GetRankTablePath();

class BootRankTable {
 public:
  BOOL Load();
  // Percent of ranked machines whose boot took `seconds` or longer; 10 beyond
  // the table (or with no counts).
  uint32_t GetSlowerShare(uint32_t seconds);

  std::vector<uint32_t> buckets;
  uint64_t total = 0;
};

// Beat percentage of the last boot, 1 to 99, computed once per process.
int32_t GetBeatPercentCached();
// Beat percentage of any boot time, from a table loaded once.
int32_t GetBeatPercentForBootTime(uint32_t milliseconds);
// 0 to 4: the rating bar's count for the cached beat percentage.
int32_t GetStarBarCount();
