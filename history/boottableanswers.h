// What the boot store's two whole-table reads answered (the latest live
// record up to today and the day list), and whether the boot table's rows
// are in day order, kept for the process so that a repeated read of an
// unchanged file reads nothing but the file's header.
//
// An answer is served only for the same file (volume and file index), of
// the same size, write time and change counter, for the same today and the
// same statements. Every commit to a database in rollback-journal mode moves
// its change counter, whichever connection or program made it; a file in
// write-ahead mode does not, so its answers are never kept.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "history/bootrecord.h"

struct BootFileStamp {
  DWORD volume = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
  uint64_t size = 0;
  FILETIME written = {};
  uint32_t counter = 0;
  bool operator==(const BootFileStamp& o) const;
};

// The stamp of the database at `path`; false when it cannot be read, is no
// database or is in write-ahead mode.
bool ReadBootFileStamp(const std::string& path, BootFileStamp* out);

// What the answer was read under.
struct BootAnswerKey {
  std::string path;
  BootFileStamp stamp;
  int32_t today = 0;
  bool indexed = false;
};

// The latest record: true when known, `found` telling whether there is one.
bool FindLatestAnswer(const BootAnswerKey& key, bool* found, BootRecord* record);
void KeepLatestAnswer(const BootAnswerKey& key, bool found, const BootRecord& record);
// The day list in its order and the day of the last record.
bool FindDayAnswer(const BootAnswerKey& key, std::vector<int32_t>* days, int32_t* lastDay);
void KeepDayAnswer(const BootAnswerKey& key, const std::vector<int32_t>& days, int32_t lastDay);

// Whether every row's day key is a whole number no less than the previous
// row's, found by one read of the file in the state `stamp` names.
bool FindDayOrderAnswer(const std::string& path, const BootFileStamp& stamp, bool* inOrder);
void KeepDayOrderAnswer(const std::string& path, const BootFileStamp& stamp, bool inOrder);
