#include "tools/bootseed/bootseed.h"

#include <stdio.h>
#include <time.h>

#include <algorithm>
#include <set>

#include "boottime/boottick.h"

namespace bootseed {

namespace {

// xorshift32: the same sequence on every host, unlike the C library's rand.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed ? seed : 1u) {}
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // In [low, high].
  int Between(int low, int high) { return low + int(Next() % uint32_t(high - low + 1)); }
  bool Chance(int percent) { return int(Next() % 100u) < percent; }

 private:
  uint32_t state_;
};

const int64_t kDay = 86400;

bool LocalTime(int64_t t, struct tm* out) {
  time_t v = time_t(t);
#ifdef _WIN32
  return localtime_s(out, &v) == 0;
#else
  return localtime_r(&v, out) != nullptr;
#endif
}

int64_t LocalMidnight(int64_t t) {
  struct tm local = {};
  if (!LocalTime(t, &local)) return t - t % kDay;
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  local.tm_isdst = -1;
  return int64_t(mktime(&local));
}

// The midnight `back` days before the one of `midnight`, through the
// calendar so that a daylight-saving change does not shift the day.
int64_t DaysBefore(int64_t midnight, int back) {
  struct tm local = {};
  if (!LocalTime(midnight, &local)) return midnight - back * kDay;
  local.tm_mday -= back;
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  local.tm_isdst = -1;
  return int64_t(mktime(&local));
}

// The time of that wall clock minute and second on the day of `midnight`.
int64_t WallTime(int64_t midnight, int minute, int second) {
  struct tm local = {};
  if (!LocalTime(midnight, &local)) return midnight + minute * 60 + second;
  local.tm_hour = minute / 60;
  local.tm_min = minute % 60;
  local.tm_sec = second;
  local.tm_isdst = -1;
  return int64_t(mktime(&local));
}

std::string KeyOf(int64_t t) {
  struct tm local = {};
  LocalTime(t, &local);
  char key[80];
  snprintf(key, sizeof(key), "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
           local.tm_hour, local.tm_min, local.tm_sec);
  return key;
}

struct NewItem {
  const char* name;
  const char* description;
};

// Names of the stand-in's startup entries (matched without case, so some
// are spelt as the boot-time program might), a marked name no kind-7 entry
// carries (the chart drops it) and programs that left no entry behind.
const NewItem kNewItems[] = {
    {"NimbusDrive", "NimbusDrive 云盘同步客户端"},
    {"chatterbox", "ChatterBox 聊天工具"},
    {"PixelForgeUpdater", "PixelForge 自动更新程序"},
    {"QuickDictMini", "QuickDict 迷你取词"},
    {"OrbitMusicService", "Orbit 音乐播放服务"},
    {"CloudSyncSvc", "云同步后台服务"},
    {"MediaKeysAgent", "多媒体键盘助手"},
    {"RadizuziNet", "网络加速组件"},
    {"SNAPNOTELAUNCHER", "SnapNote 便签快速启动"},
    {"rel3$6$eqr-OrbitShellHook", "Orbit 右键菜单挂钩"},
    {"WeatherPaneAgent", "桌面天气小工具"},
    {"GameBoosterTray", "游戏加速托盘程序"},
};

void PickNewItems(Random& random, int count, std::vector<std::string>& out) {
  std::set<int> taken;
  const int n = int(sizeof(kNewItems) / sizeof(kNewItems[0]));
  while (int(out.size()) < count) {
    int at = random.Between(0, n - 1);
    if (taken.insert(at).second) out.push_back(kNewItems[at].name);
  }
}

void AppendUtf16(std::u16string& out, const std::string& utf8) {
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t code = 0xFFFD;
    size_t length = 1;
    if (c < 0x80) {
      code = c;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      code = (c & 0x1Fu) << 6 | (utf8[i + 1] & 0x3Fu);
      length = 2;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
      code = (c & 0x0Fu) << 12 | (utf8[i + 1] & 0x3Fu) << 6 | (utf8[i + 2] & 0x3Fu);
      length = 3;
    } else if ((c & 0xF8) == 0xF0 && i + 3 < utf8.size()) {
      code = (c & 0x07u) << 18 | (utf8[i + 1] & 0x3Fu) << 12 | (utf8[i + 2] & 0x3Fu) << 6 | (utf8[i + 3] & 0x3Fu);
      length = 4;
    }
    i += length;
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(char16_t(0xD800 + (code >> 10)));
      out.push_back(char16_t(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(char16_t(code));
    }
  }
}

std::u16string Decode(const std::string& bytes) {
  std::u16string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(char16_t(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
  }
  size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  AppendUtf16(text, bytes.substr(start));
  return text;
}

}  // namespace

int32_t ScrambledMs(uint32_t ms) {
  uint32_t value = ms;
  UnscrambleBootTick(&value);  // the XOR is its own inverse
  return int32_t(value);
}

std::string DescriptionOf(const std::string& name) {
  for (const NewItem& item : kNewItems) {
    if (name == item.name) return item.description;
  }
  return std::string();
}

std::vector<SeedDay> MakeHistory(const SeedOptions& options) {
  std::vector<SeedDay> days;
  if (options.days <= 0 || options.boots < options.days || options.boots > options.days * 4) return days;
  Random random(options.seed);

  // Boots per day, one to four, adding up to the total.
  std::vector<int> counts(size_t(options.days), 1);
  for (int left = options.boots - options.days; left > 0;) {
    int& c = counts[size_t(random.Between(0, options.days - 1))];
    if (c < 4) {
      ++c;
      --left;
    }
  }

  // Today holds boots only when enough of it has gone by; older days come
  // with gaps, as a machine is not started every day.
  const int64_t today = LocalMidnight(options.now);
  const int64_t todayGone = options.now - today;
  int back = todayGone >= 3 * 3600 ? 0 : 1;
  std::vector<int64_t> midnights;
  for (int i = 0; i < options.days; ++i) {
    midnights.push_back(DaysBefore(today, back));
    back += 1 + (random.Chance(22) ? 1 : 0);
  }
  std::reverse(midnights.begin(), midnights.end());

  for (int i = 0; i < options.days; ++i) {
    SeedDay day;
    day.midnight = midnights[size_t(i)];
    const bool isToday = day.midnight == today;
    // Minutes of the day the boots start in: mornings to late evening, or
    // the part of today gone by.
    int first = 7 * 60, last = 23 * 60 + 30;
    if (isToday) {
      first = 30;
      last = int(todayGone / 60) - 30;
    }
    std::set<int> minutes;
    while (int(minutes.size()) < counts[size_t(i)]) minutes.insert(random.Between(first, last));
    for (int minute : minutes) {
      SeedBoot boot;
      const int second = random.Between(0, 59);
      // Past days by the clock on the wall, so that a day of 23 or 25 hours
      // keeps its boots; today in seconds from midnight, so they stay before now.
      boot.time = isToday ? day.midnight + minute * 60 + second : WallTime(day.midnight, minute, second);
      boot.key = KeyOf(boot.time);
      // Mostly 30 to 65 s, now and then a slow one after an update.
      boot.ms = random.Chance(12) ? uint32_t(random.Between(85000, 135000)) : uint32_t(random.Between(30000, 65000));
      boot.powerSpeed = random.Chance(12);
      boot.leakFix = random.Chance(8);
      if (random.Chance(30)) PickNewItems(random, random.Between(1, 3), boot.newborn);
      day.boots.push_back(boot);
    }
    days.push_back(day);
  }
  // The newest boot brings new items, so the recent summary and a badge show.
  SeedBoot& newest = days.back().boots.back();
  if (newest.newborn.empty()) PickNewItems(random, 2, newest.newborn);
  return days;
}

std::string HistorySections(const std::vector<SeedDay>& days) {
  std::string dayList;
  for (const SeedDay& day : days) dayList += (dayList.empty() ? "" : ",") + std::to_string(day.midnight);
  std::string text = "[ndays]\r\ndkey=" + dayList + "\r\n";
  std::set<std::string> items;
  for (const SeedDay& day : days) {
    std::string keys;
    for (const SeedBoot& boot : day.boots) keys += (keys.empty() ? "" : ",") + boot.key;
    text += "[" + std::to_string(day.midnight) + "]\r\nbootkey=" + keys + "\r\n";
    for (const SeedBoot& boot : day.boots) {
      text += "[" + boot.key + "]\r\nbtime=" + std::to_string(ScrambledMs(boot.ms)) + "\r\n";
      if (!boot.newborn.empty()) {
        std::string list;
        for (const std::string& name : boot.newborn) list += (list.empty() ? "" : ",") + name;
        text += "newborn=" + list + "\r\n";
        items.insert(boot.newborn.begin(), boot.newborn.end());
      }
      if (boot.powerSpeed) text += "powerspeedflag=1\r\n";
      if (boot.leakFix) text += "leakfixflag=1\r\n";
    }
  }
  for (const std::string& name : items) {
    std::string description = DescriptionOf(name);
    if (!description.empty()) text += "[" + name + "]\r\ndp=" + description + "\r\n";
  }
  return text;
}

std::string SeededFile(const std::string& existing, const std::string& sections) {
  std::u16string text = Decode(existing);
  // A history seeded before starts at its [ndays] line and runs to the end.
  static const char16_t kStart[] = u"[ndays]";
  size_t at = text.compare(0, 7, kStart) == 0 ? 0 : text.find(u"\n[ndays]");
  if (at != std::u16string::npos) text.erase(at == 0 ? 0 : at + 1);
  if (!text.empty() && text.back() != u'\n') text += u"\r\n";
  AppendUtf16(text, sections);
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(char(c & 0xFF));
    bytes.push_back(char(c >> 8));
  }
  return bytes;
}

}  // namespace bootseed
