// A made-up boot history for the sandbox suite, in the sections the boot
// record store imports from "wbxextrainfo2.ini": [ndays] with the day list,
// one section per day with its boot keys, one per boot (boot time scrambled
// with the boot-tick key, new startup items, flags) and one per new item with
// its description. Deterministic: the same seed and clock give the same file.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace bootseed {

struct SeedBoot {
  std::string key;  // "YYYYMMDDhhmmss", local time
  int64_t time = 0;
  uint32_t ms = 0;  // plain; stored scrambled
  std::vector<std::string> newborn;
  bool powerSpeed = false;
  bool leakFix = false;
};

struct SeedDay {
  int64_t midnight = 0;  // local
  std::vector<SeedBoot> boots;
};

struct SeedOptions {
  int64_t now = 0;  // seconds since 1970; the newest boot is before it
  uint32_t seed = 0x36C5EEDu;
  int days = 25;
  int boots = 60;
};

// Days oldest first, boots in time order; an empty list when the options
// cannot hold (fewer boots than days, more than four a day).
std::vector<SeedDay> MakeHistory(const SeedOptions& options);

// The import sections as UTF-8 text with CR LF line ends, [ndays] first.
std::string HistorySections(const std::vector<SeedDay>& days);

// The description recorded for a new item's name, empty for none.
std::string DescriptionOf(const std::string& name);

// `existing` (the file as read, any of UTF-16LE with its mark, UTF-8 or
// ASCII) without a history seeded before, followed by `sections`, as
// UTF-16LE with a byte-order mark so the Chinese texts survive any ANSI code
// page.
std::string SeededFile(const std::string& existing, const std::string& sections);

// The scrambled value of a boot time, as the store expects it.
int32_t ScrambledMs(uint32_t ms);

}  // namespace bootseed
