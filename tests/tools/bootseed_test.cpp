// The sandbox suite's seeded boot history: what the boot record store's
// import relies on (day sections naming boots of that day, boot times it can
// unscramble, new-item descriptions) and a file that keeps its other
// sections when seeded again.
#include "tools/bootseed/bootseed.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "history/bootrecord.h"

namespace {

// 2026-12-27 14:30 local time: late enough in the day for boots of today.
int64_t LocalAt(int hour, int minute) {
  struct tm local = {};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 27;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_isdst = -1;
  return int64_t(mktime(&local));
}
// Worked out once, before the tests run, in the zone the process starts with. DateOf(kNow) reads
// it back in the current zone, so a test that changes TZ has to put it back.
const int64_t kNow = LocalAt(14, 30);

// A plain INI reader of the seeded text: section -> key -> value.
using Ini = std::map<std::string, std::map<std::string, std::string>>;
// Lines end in CRLF. A last line without one runs to the end of the text, and start then passes
// the size and ends the loop. A repeated key keeps its last value; lines without '=' are dropped.
Ini ParseIni(const std::string& text) {
  Ini ini;
  std::string section;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 2;
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      // Enters the section even if no key follows, so that ini.count() can tell an empty section
      // from an absent one.
      ini[section];
    } else if (size_t eq = line.find('='); eq != std::string::npos) {
      ini[section][line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return ini;
}

// Keeps empty pieces: "a,,b" gives "a", "" and "b", and an empty list gives one empty string,
// never an empty vector. An empty bootkey therefore fails the length check instead of skipping the
// loop.
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t end = list.find(',', start);
    out.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

std::string DateOf(int64_t t) {
  time_t v = time_t(t);
  struct tm local = {};
#ifdef _WIN32
  // The arguments are in the opposite order to localtime_r.
  localtime_s(&local, &v);
#else
  localtime_r(&v, &local);
#endif
  char text[40];
  snprintf(text, sizeof(text), "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return text;
}

// Right for ASCII alone: each byte becomes the low half of a little-endian unit, so "[n" gives 5B
// 00 6E 00. The byte order mark is left to the caller.
std::string Utf16Of(const std::string& ascii) {
  std::string bytes;
  for (char c : ascii) {
    bytes.push_back(c);
    bytes.push_back('\0');
  }
  return bytes;
}

TEST(BootSeed, HistoryReadsBackAsTheStoreImportsIt) {
  bootseed::SeedOptions options;
  options.now = kNow;
  std::vector<bootseed::SeedDay> days = bootseed::MakeHistory(options);
  ASSERT_EQ(days.size(), 25u);
  Ini ini = ParseIni(bootseed::HistorySections(days));

  std::vector<std::string> dayList = Split(ini["ndays"]["dkey"]);
  ASSERT_EQ(dayList.size(), 25u);
  std::set<std::string> keys, dates, itemsNamed;
  int64_t previous = 0, newest = 0;
  for (const std::string& day : dayList) {
    int64_t midnight = std::stoll(day);
    EXPECT_GT(midnight, previous) << "days rise";
    previous = midnight;
    dates.insert(DateOf(midnight));
    ASSERT_TRUE(ini.count(day)) << day;
    for (const std::string& key : Split(ini[day]["bootkey"])) {
      ASSERT_EQ(key.size(), 14u) << key;
      // The set spans all days, so a key repeated under a different day is caught too.
      EXPECT_TRUE(keys.insert(key).second) << "boot keys are unique: " << key;
      EXPECT_EQ(key.substr(0, 8), DateOf(midnight)) << "a boot is listed under its own day";
      ASSERT_TRUE(ini.count(key)) << key;
      int32_t stored = bootsql::ParseLeadingInt(ini[key]["btime"].c_str());
      uint32_t ms = bootsql::UnscrambledBootTime(stored);
      EXPECT_GE(ms, 20000u) << key;
      EXPECT_LT(ms, uint32_t(bootsql::kBootTimeCap)) << key;
      // Asked with count() because ini[key]["newborn"] would create an empty value, which Split
      // turns into one empty name, failing boots that bring nothing new.
      if (ini[key].count("newborn")) {
        for (const std::string& name : Split(ini[key]["newborn"])) {
          EXPECT_FALSE(name.empty()) << key;
          itemsNamed.insert(name);
        }
      }
    }
    newest = midnight;
  }
  // Rising midnights alone would let two stamps fall on one date; the set of dates rules that out.
  EXPECT_EQ(dates.size(), 25u) << "25 distinct local days";
  EXPECT_EQ(keys.size(), 60u);
  EXPECT_EQ(DateOf(newest), DateOf(kNow)) << "the newest day is today";
  for (const bootseed::SeedBoot& boot : days.back().boots) EXPECT_LT(boot.time, kNow) << boot.key;
  EXPECT_FALSE(days.back().boots.back().newborn.empty()) << "the newest boot brings new items";
  ASSERT_FALSE(itemsNamed.empty());
  // A missing section, a missing dp and an empty dp all read as an empty string here, so one check
  // covers the three.
  for (const std::string& name : itemsNamed) EXPECT_FALSE(ini[name]["dp"].empty()) << name;
}

// Every boot on the day it is listed under, through the days a clock change
// makes 23 or 25 hours long.
TEST(BootSeed, BootsStayOnTheirDaysAcrossClockChanges) {
#ifdef _WIN32
  GTEST_SKIP() << "the C runtime here takes no zone rules from TZ";
#else
  const char* saved = getenv("TZ");
  // Copied before setenv, which may invalidate the pointer from getenv. Afterwards saved is only
  // tested for null.
  std::string restore = saved ? saved : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  // 2026-03-29 and 2026-10-25 change the clock there; the histories end a
  // week after each.
  for (int month : {4, 11}) {
    struct tm local = {};
    local.tm_year = 2026 - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = month == 4 ? 5 : 1;
    local.tm_hour = 23;
    local.tm_min = 50;
    local.tm_isdst = -1;
    // Many seeds, so that some boot falls in the last hour of the short day.
    int wrong = 0;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
      bootseed::SeedOptions options;
      // mktime normalizes local in place and fills in tm_isdst; later rounds pass the same moment
      // again and get the same result.
      options.now = int64_t(mktime(&local));
      options.seed = seed;
      for (const bootseed::SeedDay& day : bootseed::MakeHistory(options)) {
        for (const bootseed::SeedBoot& boot : day.boots)
          if (boot.key.substr(0, 8) != DateOf(day.midnight) || DateOf(boot.time) != DateOf(day.midnight)) ++wrong;
      }
    }
    // EXPECT, since a failed ASSERT would return before TZ is restored and leave later tests in
    // the Berlin zone.
    EXPECT_EQ(wrong, 0) << "boots listed under another day, the history ending in month " << month;
  }
  // An unset TZ is unset again rather than set to "", which the C library does not treat as the
  // system's default zone.
  if (saved)
    setenv("TZ", restore.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
#endif
}

// At 01:30 on the 27th the last day must be the 26th. kNow less 86400 seconds is 14:30 on the
// 26th, well away from either midnight.
TEST(BootSeed, EarlyInTheDayTheHistoryEndsYesterday) {
  bootseed::SeedOptions options;
  options.now = LocalAt(1, 30);
  std::vector<bootseed::SeedDay> days = bootseed::MakeHistory(options);
  ASSERT_FALSE(days.empty());
  EXPECT_EQ(DateOf(days.back().midnight), DateOf(kNow - 86400));
}

TEST(BootSeed, SameSeedAndClockSameHistory) {
  bootseed::SeedOptions options;
  options.now = kNow;
  std::string once = bootseed::HistorySections(bootseed::MakeHistory(options));
  EXPECT_EQ(once, bootseed::HistorySections(bootseed::MakeHistory(options)));
  options.seed += 1;
  EXPECT_NE(once, bootseed::HistorySections(bootseed::MakeHistory(options)));
}

TEST(BootSeed, ImpossibleCountsGiveNothing) {
  struct Case {
    // Five days are refused with one boot fewer than one a day (4) and with one more than four a
    // day (21).
    int days, boots;
  } const cases[] = {{0, 0}, {5, 4}, {5, 21}, {-1, 10}};
  for (const Case& c : cases) {
    bootseed::SeedOptions options;
    options.now = kNow;
    options.days = c.days;
    options.boots = c.boots;
    EXPECT_TRUE(bootseed::MakeHistory(options).empty()) << c.days << " " << c.boots;
  }
}

TEST(BootSeed, SeedingAgainReplacesTheHistoryAndKeepsTheRest) {
  const std::string mark = "\xFF\xFE";
  struct Case {
    const char* what;
    std::string existing;
  } const cases[] = {
      {"ASCII", "[thistime]\r\nthistime=NimbusDrive,ChatterBox\r\n"},
      {"no last line end", "[thistime]\r\nthistime=NimbusDrive,ChatterBox"},
      {"UTF-8 mark", "\xEF\xBB\xBF[thistime]\r\nthistime=NimbusDrive,ChatterBox\r\n"},
      {"UTF-16LE", mark + Utf16Of("[thistime]\r\nthistime=NimbusDrive,ChatterBox\r\n")},
  };
  for (const Case& c : cases) {
    // The first seeding lists day 1 and the second only day 2, so section [1] must go although the
    // new text never mentions it. Whatever the encoding of the existing text, the result is
    // UTF-16LE with a single mark, and an unfinished last line gains its CRLF before [ndays].
    std::string first = bootseed::SeededFile(c.existing, "[ndays]\r\ndkey=1\r\n[1]\r\nbootkey=a\r\n");
    std::string second = bootseed::SeededFile(first, "[ndays]\r\ndkey=2\r\n");
    EXPECT_EQ(second, mark + Utf16Of("[thistime]\r\nthistime=NimbusDrive,ChatterBox\r\n[ndays]\r\ndkey=2\r\n"))
        << c.what;
  }
  EXPECT_EQ(bootseed::SeededFile("", "[ndays]\r\n"), mark + Utf16Of("[ndays]\r\n"));
  // With nothing but history in the old file, only the mark and the new text remain.
  EXPECT_EQ(bootseed::SeededFile(mark + Utf16Of("[ndays]\r\ndkey=1\r\n"), "[ndays]\r\n"),
            mark + Utf16Of("[ndays]\r\n"));
  // Texts beyond ASCII go as UTF-16 code units.
  EXPECT_EQ(bootseed::SeededFile("", "dp=\xE4\xBA\x91"), mark + std::string("d\0p\0=\0\x91\x4E", 8));
}

}  // namespace
