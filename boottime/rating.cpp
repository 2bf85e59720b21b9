/*
 * Turns a boot time into a beat percentage with the help of a scrambled table of counts.
 * ScrambledFileReader checks and decodes the container, BootRankTable parses its text into
 * buckets, and MapBeatPercent shapes the looked-up share. The last boot's percentage is cached as
 * a number, while other boot times share one table kept in memory. ResetRatingCaches drops both.
 */
#include "boottime/rating.h"

#include <shlwapi.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "boottime/bootdata.h"
#include "boottime/bootenv.h"
#include "boottime/bootenv_internal.h"

namespace {

struct FileCloser {
  void operator()(HANDLE h) const { CloseHandle(h); }
};
using UniqueFile = std::unique_ptr<void, FileCloser>;

// 0 means not computed yet, which works because a beat percentage is at least 1.
int32_t g_beatCache = 0;
std::unique_ptr<BootRankTable> g_sharedTable;
bool g_sharedLoadTried = false;

}  // namespace

const char* BootDataKey() {
  // Static because ScrambledFileReader stores only the pointer; the closing 0 lets Read take the
  // key's length with strlen.
  static const char key[2] = {char(kBootDataKey), 0};
  return key;
}

CString ScrambledFileReader::Read(const wchar_t* path) const {
  if (!path || !PathFileExistsW(path)) return CString();
  WIN32_FILE_ATTRIBUTE_DATA attributes = {};
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &attributes) || attributes.nFileSizeLow == 0) return CString();
  UniqueFile file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, which unique_ptr would take for an
    // open handle and close, so it is dropped first.
    file.release();
    return CString();
  }
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file.get(), &size)) return CString();
  uint8_t raw[kContainerHeaderSize];
  DWORD got = 0;
  if (!ReadFile(file.get(), raw, sizeof(raw), &got, nullptr) || got != sizeof(raw)) return CString();
  ContainerHeader header = ParseContainerHeader(raw);
  // The offset and length must lie inside the file: no allocation or read
  // beyond what the file holds.
  if (!AcceptContainerHeader(header, uint64_t(size.QuadPart), m_version)) return CString();
  LARGE_INTEGER at;
  at.QuadPart = header.offset;
  if (!SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN)) return CString();
  std::unique_ptr<uint8_t[]> payload(new (std::nothrow) uint8_t[header.length]());
  if (!payload) return CString();
  if (!ReadFile(file.get(), payload.get(), header.length, &got, nullptr) || got != header.length) return CString();
  // A null key goes in with length 0, because strlen must not be given null.
  XorWithKey(payload.get(), header.length, reinterpret_cast<const uint8_t*>(m_key), m_key ? strlen(m_key) : 0);
  std::string text;
  if (!ContainerPayloadText(payload.get(), header.length, text) || text.empty()) return CString();
  CString out;
  // The first call only measures and the second fills the buffer. The length is passed explicitly,
  // so n counts no terminator.
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  if (n <= 0) return out;
  wchar_t* buf = out.GetBufferSetLength(n);
  n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), buf, n);
  out.ReleaseBufferSetLength(n > 0 ? n : 0);
  return out;
}

CString ReadScrambledFile(const ScrambledFileReader& reader, const wchar_t* path) { return reader.Read(path); }

CString GetRankTablePath() { return BootModuleFile(L"stsuglist.dat"); }

BOOL BootRankTable::Load() {
  ScrambledFileReader reader(BootDataKey(), kBootDataVersion);
  CString text = ReadScrambledFile(reader, GetRankTablePath());
  if (text.IsEmpty()) return FALSE;
  // Cleared only once new text is in hand; a failed reload keeps the earlier buckets and total.
  buckets.clear();
  total = ParseRankRecords(std::wstring(text.GetString(), size_t(text.GetLength())), buckets);
  return TRUE;
}

uint32_t BootRankTable::GetSlowerShare(uint32_t seconds) {
  // Loads on first use. A table still empty after a failed load tries the file again at the next
  // call.
  if (buckets.empty()) Load();
  return SlowerSharePercent(buckets, total, seconds);
}

int32_t GetBeatPercentCached() {
  if (g_beatCache) return g_beatCache;
  // Whole seconds, rounded down: 45,900 ms is looked up as 45.
  uint32_t seconds = GetLastBootTimeMs() / 1000;
  uint32_t share;
  {
    // The table lives only for this block; just the percentage outlasts it.
    BootRankTable table;
    share = table.GetSlowerShare(seconds);
  }
  g_beatCache = MapBeatPercent(share);
  return g_beatCache;
}

int32_t GetBeatPercentForBootTime(uint32_t milliseconds) {
  if (!g_sharedTable) {
    g_sharedTable.reset(new (std::nothrow) BootRankTable);
    // Without memory for the table, a fixed 10 is returned, not passed through MapBeatPercent.
    if (!g_sharedTable) return 10;
  }
  if (!g_sharedLoadTried) {
    g_sharedLoadTried = true;
    g_sharedTable->Load();
  }
  return MapBeatPercent(g_sharedTable->GetSlowerShare(milliseconds / 1000));
}

int32_t GetStarBarCount() { return StarBarCountFor(GetBeatPercentCached()); }

void ResetRatingCaches() {
  g_beatCache = 0;
  g_sharedTable.reset();
  // Goes with the table: left set, the flag would make the next call skip the load for the new
  // table.
  g_sharedLoadTried = false;
}
