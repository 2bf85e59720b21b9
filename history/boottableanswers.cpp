#include "history/boottableanswers.h"

#include <new>

namespace {

// A process opens one suite database; a few more are kept for programs and
// tools that open several in turn.
const size_t kKeptFiles = 4;

struct Answers {
  BootAnswerKey key;
  bool latestKnown = false;
  bool latestFound = false;
  BootRecord latest = {};
  bool daysKnown = false;
  std::vector<int32_t> days;
  int32_t lastDay = 0;
};

// Of the file alone: filed under a key of no day, not indexed.
struct DayOrder {
  BootAnswerKey key;
  bool inOrder = false;
};

SRWLOCK g_lock = SRWLOCK_INIT;
// Most recent first; never freed.
std::vector<Answers>* g_answers = nullptr;
std::vector<DayOrder>* g_dayOrders = nullptr;

bool SameKey(const BootAnswerKey& a, const BootAnswerKey& b) {
  return a.stamp == b.stamp && a.today == b.today && a.indexed == b.indexed && a.path == b.path;
}

// The entry of `key` in `list`, made (and the oldest dropped) when `make`;
// null when there is none. Needs the lock held exclusively when `make`.
template <class Entry>
Entry* EntryOf(std::vector<Entry>*& list, const BootAnswerKey& key, bool make) {
  if (!list) {
    if (!make) return nullptr;
    list = new (std::nothrow) std::vector<Entry>;
    if (!list) return nullptr;
  }
  std::vector<Entry>& all = *list;
  for (Entry& a : all)
    if (SameKey(a.key, key)) return &a;
  if (!make) return nullptr;
  try {
    // The entry of the same file in an older state, or of another day, is of
    // no more use.
    for (size_t i = 0; i < all.size(); ++i) {
      const BootAnswerKey& k = all[i].key;
      if (k.stamp.volume == key.stamp.volume && k.stamp.indexHigh == key.stamp.indexHigh &&
          k.stamp.indexLow == key.stamp.indexLow && k.indexed == key.indexed) {
        all.erase(all.begin() + ptrdiff_t(i));
        break;
      }
    }
    if (all.size() >= kKeptFiles) all.pop_back();
    all.insert(all.begin(), Entry());
  } catch (...) {
    return nullptr;
  }
  all.front().key = key;
  return &all.front();
}

uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The file's index, size and write time come from three plain file queries
// that read the open file alone (under Wine, the ones that take the file's
// name ask the server for it); its volume's serial, the slow part of the
// one query that has them all, is asked once for each path.
struct IoStatus {
  union {
    LONG status;
    void* pointer;
  };
  ULONG_PTR information;
};
struct InternalInfo {
  LARGE_INTEGER index;
};
const int kFileInternalInformation = 6;
typedef LONG(WINAPI* QueryFileFn)(HANDLE file, IoStatus* io, void* info, ULONG length, int kind);

QueryFileFn QueryFile() {
  static const QueryFileFn query =
      reinterpret_cast<QueryFileFn>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile"));
  return query;
}

SRWLOCK g_volumeLock = SRWLOCK_INIT;
std::vector<std::pair<std::string, DWORD>>* g_volumes = nullptr;  // under g_volumeLock; never freed

bool KnownVolume(const std::string& path, DWORD* volume) {
  AcquireSRWLockShared(&g_volumeLock);
  bool known = false;
  if (g_volumes)
    for (const auto& v : *g_volumes)
      if (v.first == path) {
        *volume = v.second;
        known = true;
        break;
      }
  ReleaseSRWLockShared(&g_volumeLock);
  return known;
}

void KeepVolume(const std::string& path, DWORD volume) {
  AcquireSRWLockExclusive(&g_volumeLock);
  if (!g_volumes) g_volumes = new (std::nothrow) std::vector<std::pair<std::string, DWORD>>;
  if (g_volumes && g_volumes->size() < 16) {
    try {
      g_volumes->emplace_back(path, volume);
    } catch (...) {
    }
  }
  ReleaseSRWLockExclusive(&g_volumeLock);
}

// The stamp's file fields from the open file `f`.
bool ReadFileFields(HANDLE f, const std::string& path, BootFileStamp* out) {
  QueryFileFn query = QueryFile();
  IoStatus io = {};
  InternalInfo id = {};
  LARGE_INTEGER size = {};
  FILETIME written = {};
  DWORD volume = 0;
  if (query && query(f, &io, &id, sizeof(id), kFileInternalInformation) >= 0 && GetFileSizeEx(f, &size) &&
      GetFileTime(f, nullptr, nullptr, &written)) {
    if (!KnownVolume(path, &volume)) {
      BY_HANDLE_FILE_INFORMATION info = {};
      if (!GetFileInformationByHandle(f, &info)) return false;
      volume = info.dwVolumeSerialNumber;
      KeepVolume(path, volume);
    }
    out->volume = volume;
    out->indexHigh = static_cast<DWORD>(uint64_t(id.index.QuadPart) >> 32);
    out->indexLow = static_cast<DWORD>(id.index.QuadPart);
    out->size = uint64_t(size.QuadPart);
    out->written = written;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!GetFileInformationByHandle(f, &info)) return false;
  out->volume = info.dwVolumeSerialNumber;
  out->indexHigh = info.nFileIndexHigh;
  out->indexLow = info.nFileIndexLow;
  out->size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  out->written = info.ftLastWriteTime;
  return true;
}

}  // namespace

bool BootFileStamp::operator==(const BootFileStamp& o) const {
  return volume == o.volume && indexHigh == o.indexHigh && indexLow == o.indexLow && size == o.size &&
         written.dwLowDateTime == o.written.dwLowDateTime && written.dwHighDateTime == o.written.dwHighDateTime &&
         counter == o.counter;
}

bool ReadBootFileStamp(const std::string& path, BootFileStamp* out) {
  if (path.empty()) return false;
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  unsigned char header[100];
  DWORD got = 0;
  BootFileStamp stamp;
  bool ok =
      ReadFile(f, header, sizeof(header), &got, nullptr) && got == sizeof(header) && ReadFileFields(f, path, &stamp);
  CloseHandle(f);
  // Versions 1 and 1 are the rollback journal; 2 is write-ahead mode.
  if (!ok || memcmp(header, "SQLite format 3", 16) != 0 || header[18] != 1 || header[19] != 1) return false;
  stamp.counter = BigEndian32(header + 24);
  *out = stamp;
  return true;
}

bool FindLatestAnswer(const BootAnswerKey& key, bool* found, BootRecord* record) {
  AcquireSRWLockShared(&g_lock);
  const Answers* a = EntryOf(g_answers, key, false);
  bool known = a && a->latestKnown;
  if (known) {
    *found = a->latestFound;
    if (a->latestFound) bootsql::CopyRecord(a->latest, record);
  }
  ReleaseSRWLockShared(&g_lock);
  return known;
}

void KeepLatestAnswer(const BootAnswerKey& key, bool found, const BootRecord& record) {
  AcquireSRWLockExclusive(&g_lock);
  if (Answers* a = EntryOf(g_answers, key, true)) {
    a->latestKnown = true;
    a->latestFound = found;
    if (found) bootsql::CopyRecord(record, &a->latest);
  }
  ReleaseSRWLockExclusive(&g_lock);
}

bool FindDayAnswer(const BootAnswerKey& key, std::vector<int32_t>* days, int32_t* lastDay) {
  AcquireSRWLockShared(&g_lock);
  const Answers* a = EntryOf(g_answers, key, false);
  bool known = a && a->daysKnown;
  if (known) {
    try {
      *days = a->days;
      *lastDay = a->lastDay;
    } catch (...) {
      known = false;
    }
  }
  ReleaseSRWLockShared(&g_lock);
  return known;
}

void KeepDayAnswer(const BootAnswerKey& key, const std::vector<int32_t>& days, int32_t lastDay) {
  AcquireSRWLockExclusive(&g_lock);
  if (Answers* a = EntryOf(g_answers, key, true)) {
    try {
      a->days = days;
      a->lastDay = lastDay;
      a->daysKnown = true;
    } catch (...) {
      a->daysKnown = false;
    }
  }
  ReleaseSRWLockExclusive(&g_lock);
}

namespace {

BootAnswerKey DayOrderKey(const std::string& path, const BootFileStamp& stamp) {
  BootAnswerKey key;
  key.path = path;
  key.stamp = stamp;
  return key;
}

}  // namespace

bool FindDayOrderAnswer(const std::string& path, const BootFileStamp& stamp, bool* inOrder) {
  AcquireSRWLockShared(&g_lock);
  bool known = false;
  try {
    if (const DayOrder* d = EntryOf(g_dayOrders, DayOrderKey(path, stamp), false)) {
      *inOrder = d->inOrder;
      known = true;
    }
  } catch (...) {
  }
  ReleaseSRWLockShared(&g_lock);
  return known;
}

void KeepDayOrderAnswer(const std::string& path, const BootFileStamp& stamp, bool inOrder) {
  AcquireSRWLockExclusive(&g_lock);
  try {
    if (DayOrder* d = EntryOf(g_dayOrders, DayOrderKey(path, stamp), true)) d->inOrder = inOrder;
  } catch (...) {
  }
  ReleaseSRWLockExclusive(&g_lock);
}
