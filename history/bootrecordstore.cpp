#include "history/bootrecordstore.h"

#include <shlwapi.h>
#include <time.h>

#include <errno.h>
#include <stdlib.h>

#include <algorithm>
#include <new>
#include <numeric>
#include <set>

#include "history/boottableanswers.h"
#include "module/config/config.h"
#include "module/errors/VNTL.h"
#include "module/suite/kernel.h"
#include "module/system/knownpath.h"
#include "module/config/settings.h"

using bootsql::FormatStatement;
using bootsql::SqlArg;

namespace {

// A statement that writes nothing: a read, the version pragma or a deferred
// begin. Anything else may change the file (a commit included, unless its
// transaction only read).
bool IsReadOnlyStatement(const std::string& sql) {
  return sql.compare(0, 7, "select ") == 0 || sql == "pragma data_version" || sql == "begin";
}

bool EndsTransaction(const std::string& sql) { return sql == "commit" || sql == "rollback"; }

const char kDatabaseName[] = "veloxopt.db";
const wchar_t kBramletImage[] = L"vantalbramlet.exe";
const wchar_t kMainImage[] = L"rezuveradi.exe";

// `path` in the ANSI code page, empty when a character does not survive it.
std::string AnsiOf(const wchar_t* path) {
  BOOL lost = FALSE;
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path, -1, nullptr, 0, nullptr, &lost);
  if (n <= 1 || lost) return std::string();
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path, -1, &out[0], n, nullptr, &lost);
  out.resize(size_t(n - 1));
  return lost ? std::string() : out;
}

// Rows asked of the latest-records query; pages ask for 40 and retry with 30.
const int kLatestRows = 80;
const size_t kLatestKept = 40;
const int kPageRows = 40;
const int kRetryRows = 30;
const size_t kWindowDays = 7;
// Texts read from the settings file, in characters.
const DWORD kListChars = 4096;
const DWORD kDescriptionChars = 1024;
const int kWideTextUnits = 2048;

HookSlot<BootStoreShortPath> g_shortPath;
HookSlot<BootStoreClock> g_clock;
HookSlot<const wchar_t*> g_settingsOverride;
HookSlot<bool> g_useIndexes{true};

// The day indexes, one per direction: a query walks the one whose order is
// its own, so rows of one day come in the order of a plain table scan and
// the rows a limit keeps stay the same as without an index.
const char kDayIndex[] = "BootRecordByDay";
const char kDayDescIndex[] = "BootRecordByDayDesc";
const char kKeyIndex[] = "BootRecordByKey";
const char kItemKeyIndex[] = "NewItemsByKey";

std::string ToUtf8(const wchar_t* text, int length = -1) {
  if (!text || length == 0) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], n, nullptr, nullptr);
  if (length < 0) out.resize(size_t(n - 1));
  return out;
}

// UTF-8 to UTF-16, at most kWideTextUnits units.
CString FromUtf8(const char* text) {
  if (!text || !*text) return CString();
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (n <= 1) return CString();
  CString out;
  wchar_t* buf = out.GetBuffer(n);
  MultiByteToWideChar(CP_UTF8, 0, text, -1, buf, n);
  out.ReleaseBuffer(std::min(n - 1, kWideTextUnits));
  return out;
}

bool IsDayWithinRange(int64_t value) { return value >= 0 && value <= INT32_MAX; }

// Case folding and lead bytes of the ANSI code page, fixed once per process.
struct AnsiTables {
  unsigned char fold[256];
  bool lead[256];
};
INIT_ONCE g_ansiOnce = INIT_ONCE_STATIC_INIT;
AnsiTables g_ansi;

BOOL CALLBACK BuildAnsiTables(PINIT_ONCE, PVOID, PVOID*) {
  for (int b = 0; b < 256; ++b) {
    g_ansi.lead[b] = IsDBCSLeadByteEx(CP_ACP, BYTE(b)) != FALSE;
    char c = char(b);
    if (b != 0 && !g_ansi.lead[b]) CharLowerBuffA(&c, 1);
    g_ansi.fold[b] = static_cast<unsigned char>(c);
  }
  return TRUE;
}

// The next character of multi-byte text: a folded single byte, or a
// double-byte character whole.
unsigned NextAnsiChar(const unsigned char*& p) {
  unsigned c = *p;
  if (c == 0) return 0;
  if (g_ansi.lead[c] && p[1]) {
    c = (c << 8) | p[1];
    p += 2;
    return c;
  }
  ++p;
  return g_ansi.fold[c];
}

// Needs the tables built.
int CompareAnsiNoCase(const char* a, const char* b) {
  const unsigned char* pa = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* pb = reinterpret_cast<const unsigned char*>(b);
  for (;;) {
    // The same single-byte character on both sides folds the same: most
    // keys share their leading digits.
    if (*pa == *pb && *pa != 0 && !g_ansi.lead[*pa]) {
      ++pa;
      ++pb;
      continue;
    }
    unsigned ca = NextAnsiChar(pa);
    unsigned cb = NextAnsiChar(pb);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

int MultiByteCompareNoCase(const char* a, const char* b) {
  InitOnceExecuteOnce(&g_ansiOnce, BuildAnsiTables, nullptr, nullptr);
  return CompareAnsiNoCase(a, b);
}

CString FormatDayText(int32_t dayKey) {
  __time64_t t = dayKey;
  struct tm local = {};
  int year = 0, month = 0, day = 0;
  if (_localtime64_s(&local, &t) == 0) {
    year = local.tm_year + 1900;
    month = local.tm_mon + 1;
    day = local.tm_mday;
  }
  CString text;
  text.Format(L"%d/%02d/%02d", year, month, day);
  return text;
}

// Lower-cased UTF-16 of a stored list.
CString LowerList(const char* newborn) {
  CString list = FromUtf8(newborn);
  list.MakeLower();
  return list;
}

}  // namespace

bool LocalMidnightOf(int64_t time, int32_t* dayKey) {
  if (time < 0) return false;
  __time64_t t = time;
  struct tm local = {};
  if (_localtime64_s(&local, &t) != 0) return false;
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  local.tm_isdst = -1;
  __time64_t midnight = _mktime64(&local);
  if (midnight == -1 || !IsDayWithinRange(midnight)) return false;
  *dayKey = static_cast<int32_t>(midnight);
  return true;
}

int32_t TodayDayKey() {
  BootStoreClock clock = g_clock.Get();
  int64_t now = clock ? clock() : _time64(nullptr);
  int32_t day = 0;
  return LocalMidnightOf(now, &day) ? day : 0;
}

HookSlot<BootStoreClock>& BootStoreClockForTesting() { return g_clock; }

HookSlot<bool>& BootStoreIndexesForTesting() { return g_useIndexes; }

HookSlot<const wchar_t*>& BootStoreSettingsPathForTesting() { return g_settingsOverride; }

HookSlot<BootStoreShortPath>& BootStoreShortPathForTesting() { return g_shortPath; }

std::string GetBootRecordDbPath() {
  wchar_t image[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, image, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::string();
  wchar_t lower[MAX_PATH];
  lstrcpynW(lower, image, MAX_PATH);
  CharLowerBuffW(lower, n);
  const char* relative;
  if (wcsstr(lower, kBramletImage)) {
    relative = kDatabaseName;
  } else if (wcsstr(lower, kMainImage)) {
    relative = "WrenBox\\veloxopt.db";
  } else {
    return std::string();
  }
  if (!PathRemoveFileSpecW(image)) return std::string();
  // The kernel's database takes an ANSI path: a folder whose name the code
  // page cannot spell goes by its short form.
  std::string path = AnsiOf(image);
  if (path.empty()) {
    wchar_t shortForm[MAX_PATH] = {};
    DWORD m = (g_shortPath.Get() ? g_shortPath.Get() : &GetShortPathNameW)(image, shortForm, MAX_PATH);
    if (m && m < MAX_PATH) path = AnsiOf(shortForm);
  }
  if (path.empty()) {
    VN_APP_ERROR(ERROR_NO_UNICODE_TRANSLATION, L"boot history: the folder %s has no ANSI form for the database", image);
    return std::string();
  }
  path += '\\';
  path += relative;
  if (path.size() >= MAX_PATH) return std::string();
  return path;
}

BOOL HasLatestBootRecord() {
  BootRecordStore store;
  return store.HasLatestUpTo();
}

// --- Opening and closing ---

BootRecordStore::BootRecordStore() { Open(); }

BootRecordStore::~BootRecordStore() { Close(); }

void BootRecordStore::Open() {
  const wchar_t* settings = g_settingsOverride.Get();
  m_settingsPath = settings ? CString(settings) : GetExtraInfo2IniPath();
  m_opened = FALSE;
  m_db = nullptr;
  m_handle = 0;
  std::string path = GetBootRecordDbPath();
  bool existed = ClearReadOnly(path);
  if (OpenOrCreate(path, existed) && m_handle != 0) m_opened = TRUE;
  m_path = m_opened ? path : std::string();
}

void BootRecordStore::Close() {
  if (m_opened) {
    CProfiledPtr<IWbxSqlDatabase>(m_db)->Close(m_handle);
    m_handle = 0;
    m_opened = FALSE;
  }
  if (m_db) {
    ReleaseKernelObject(reinterpret_cast<IWbxPlugin*>(m_db));
    m_db = nullptr;
  }
  BootRecordList().swap(m_records);
  std::vector<uint32_t>().swap(m_order);
  std::vector<char>().swap(m_sortKeys);
  m_dayScan = DayScan();
  m_dayOrder = DayOrderKnown();
  m_stamp = StampKnown();
  std::vector<NewItemRecord>().swap(m_newItems);
  m_settingsPath.Empty();
  m_path.clear();
}

bool BootRecordStore::ClearReadOnly(const std::string& path) {
  if (path.empty()) return false;
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
    SetFileAttributesA(path.c_str(), data.dwFileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
  return true;
}

bool BootRecordStore::OpenOrCreate(const std::string& path, bool existed) {
  if (m_db) {
    ReleaseKernelObject(reinterpret_cast<IWbxPlugin*>(m_db));
    m_db = nullptr;
  }
  if (!g_pfnWbxPlugin) return false;
  m_db = reinterpret_cast<IWbxSqlDatabase*>(CreateKernelObject(kWbxSqlDatabase));
  if (!m_db) return false;

  if (path.empty()) return false;
  uint32_t handle = 0;
  if (FAILED(CProfiledPtr<IWbxSqlDatabase>(m_db)->Open(path.c_str(), &handle)) || handle == 0) return false;
  m_handle = handle;

  if (existed) {
    // One row decides whether the table is empty; the boot assistant may be
    // writing, so only a file that is no database, or has no boot table,
    // goes: a busy or failing one stays for the next store.
    int32_t rows = 0;
    HRESULT hr = CProfiledPtr<IWbxSqlDatabase>(m_db)->GetTable(
        m_handle, FormatStatement("select * from %s limit 1", {SqlArg::Name(bootsql::kBootTable)}).c_str(), nullptr,
        &rows, nullptr, nullptr);
    if (FAILED(hr)) {
      CProfiledPtr<IWbxSqlDatabase>(m_db)->Close(m_handle);
      m_handle = 0;
      if (hr != WBX_E_SQL_NOTADB && hr != WBX_E_SQL_CORRUPT && hr != WBX_E_SQL_NOTABLE) return false;
      // Set aside, not deleted, and this store goes on over a fresh import:
      // the removals the user made that can still be read are carried over.
      const std::string aside = path + ".damaged";
      if (!MoveFileExA(path.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) return false;
      if (!OpenOrCreate(path, false)) return false;
      CarryRemovalsFrom(aside);
      return true;
    }
    if (rows == 0) ImportFromIni();
    CreateIndexes();
    return true;
  }

  using namespace bootsql;
  std::string createBoots =
      FormatStatement("create table %s(%s int, %s char, %s char, %s int, %s int, %s int, %s int, %s int);",
                      {SqlArg::Name(kBootTable), SqlArg::Name(kDayKey), SqlArg::Name(kBootKey), SqlArg::Name(kNewborn),
                       SqlArg::Name(kBootTime), SqlArg::Name(kRemoved), SqlArg::Name(kPowerSpeed),
                       SqlArg::Name(kLeakFix), SqlArg::Name(kReinstall)});
  std::string createItems =
      FormatStatement("create table %s(%s char, %s char);",
                      {SqlArg::Name(kNewItemTable), SqlArg::Name(kItemKey), SqlArg::Name(kDescription)});
  if (SUCCEEDED(Exec(createBoots)) && SUCCEEDED(Exec(createItems))) {
    ImportFromIni();
    CreateIndexes();
    return true;
  }
  CProfiledPtr<IWbxSqlDatabase>(m_db)->Close(m_handle);
  m_handle = 0;
  return false;
}

// Without indexes every day query reads the whole table. The tables stay as
// they are (other programs of the suite open the same file); indexes they
// do not know change nothing for them. A file another connection holds
// gets them at a later opening, and until then the plain queries run.
std::string BootRecordStore::BootTable(const char* index) const {
  // Without them, the file may still hold them from an earlier opening: the
  // engine must not walk one where the table's order is the answer.
  std::string table = bootsql::kBootTable;
  table += m_indexed && index ? std::string(" indexed by ") + index : std::string(" not indexed");
  return table;
}

void BootRecordStore::CreateIndexes() {
  using namespace bootsql;
  m_indexed = false;
  if (!g_useIndexes.Get()) return;
  // A file that has them all (every opening after the first) is asked once
  // instead of four times.
  int32_t found = 0;
  if (SUCCEEDED(CProfiledPtr<IWbxSqlDatabase>(m_db)->GetTable(
          m_handle,
          FormatStatement("select name from sqlite_master where type='index' and name in ('%s','%s','%s','%s')",
                          {SqlArg::Name(kDayIndex), SqlArg::Name(kDayDescIndex), SqlArg::Name(kKeyIndex),
                           SqlArg::Name(kItemKeyIndex)})
              .c_str(),
          nullptr, &found, nullptr, nullptr)) &&
      found == 4) {
    m_indexed = true;
    return;
  }
  bool made =
      SUCCEEDED(Exec(FormatStatement("create index if not exists %s on %s(%s)",
                                     {SqlArg::Name(kDayIndex), SqlArg::Name(kBootTable), SqlArg::Name(kDayKey)})));
  made =
      made &&
      SUCCEEDED(Exec(FormatStatement("create index if not exists %s on %s(%s desc)",
                                     {SqlArg::Name(kDayDescIndex), SqlArg::Name(kBootTable), SqlArg::Name(kDayKey)})));
  // For removals and item descriptions: one key each, found in key order,
  // which within one key is the table's.
  Exec(FormatStatement("create index if not exists %s on %s(%s)",
                       {SqlArg::Name(kKeyIndex), SqlArg::Name(kBootTable), SqlArg::Name(kBootKey)}));
  Exec(FormatStatement("create index if not exists %s on %s(%s)",
                       {SqlArg::Name(kItemKeyIndex), SqlArg::Name(kNewItemTable), SqlArg::Name(kItemKey)}));
  m_indexed = made;
}

// The boot keys marked removed in a file set aside, read from both ends of
// the table: a damaged page ends one walk, and the other still reaches the
// rows beyond it.
int __cdecl BootRecordStore::OnRemovedKeyRow(void* context, int columns, char** values, char**) {
  auto* keys = static_cast<std::set<std::string>*>(context);
  if (columns < 1 || !values || !values[0] || strlen(values[0]) > bootsql::kBootKeyBytes) return 0;
  try {
    keys->insert(values[0]);
  } catch (...) {
    return 1;
  }
  return 0;
}

void BootRecordStore::CarryRemovalsFrom(const std::string& aside) {
  using namespace bootsql;
  auto* db = reinterpret_cast<IWbxSqlDatabase*>(CreateKernelObject(kWbxSqlDatabase));
  if (!db) return;
  std::set<std::string> keys;
  uint32_t handle = 0;
  if (SUCCEEDED(CProfiledPtr<IWbxSqlDatabase>(db)->Open(aside.c_str(), &handle)) && handle != 0) {
    for (const char* order : {"", " order by rowid desc"}) {
      const std::string select =
          FormatStatement("select %s from %s where %s=%d",
                          {SqlArg::Name(kBootKey), SqlArg::Name(kBootTable), SqlArg::Name(kRemoved), SqlArg::Int(1)}) +
          order;
      CProfiledPtr<IWbxSqlDatabase>(db)->Exec(handle, select.c_str(), &OnRemovedKeyRow, &keys, nullptr);
    }
    CProfiledPtr<IWbxSqlDatabase>(db)->Close(handle);
  }
  ReleaseKernelObject(reinterpret_cast<IWbxPlugin*>(db));
  if (keys.empty() || FAILED(Exec("begin immediate"))) return;
  for (const std::string& key : keys) Exec(MarkRemovedStatement(key));
  if (FAILED(Exec("commit"))) Exec("rollback");
}

// --- Import from the settings file ---

void BootRecordStore::SplitList(const CString& text, std::vector<CString>& out) {
  SplitAtDelimiter(out, text, CString(L","));
}

std::vector<int32_t> BootRecordStore::ReadDayKeys(ConfigEntry* settings) {
  CString list;
  ReadProfileString(settings, L"ndays", L"dkey", L"", list.GetBuffer(kListChars), kListChars);
  list.ReleaseBuffer();
  return bootsql::ParseDayKeyList(ToUtf8(list));
}

std::vector<CString> BootRecordStore::ReadDayBootKeys(ConfigEntry* settings, int32_t day) {
  wchar_t section[16];
  wsprintfW(section, L"%d", day);
  CString list;
  ReadProfileString(settings, section, L"bootkey", L"", list.GetBuffer(kListChars), kListChars);
  list.ReleaseBuffer();
  std::vector<CString> keys;
  if (list.IsEmpty()) return keys;
  SplitList(list, keys);
  std::sort(keys.begin(), keys.end(), [](const CString& a, const CString& b) { return wcscmp(a, b) < 0; });
  return keys;
}

CString BootRecordStore::ReadNewbornList(ConfigEntry* settings, const CString& bootKey) {
  CString list;
  ReadProfileString(settings, bootKey, L"newborn", L"", list.GetBuffer(kListChars), kListChars);
  list.ReleaseBuffer();
  return list;
}

CString BootRecordStore::ReadItemDescription(ConfigEntry* settings, const CString& itemKey) {
  CString text;
  ReadProfileString(settings, itemKey, L"dp", L"", text.GetBuffer(kDescriptionChars), kDescriptionChars);
  text.ReleaseBuffer();
  return text;
}

void BootRecordStore::ImportFromIni() {
  ConfigEntry* settings = GetConfigObjectFactory()->GetConfig(m_settingsPath);
  // One write transaction, in which the table is seen empty again: two
  // stores opening at once must not both import. When another connection
  // holds the file, this store leaves the import to the next one.
  if (FAILED(Exec("begin immediate"))) return;
  int32_t rows = 0;
  HRESULT hr = CProfiledPtr<IWbxSqlDatabase>(m_db)->GetTable(
      m_handle, FormatStatement("select * from %s limit 1", {SqlArg::Name(bootsql::kBootTable)}).c_str(), nullptr,
      &rows, nullptr, nullptr);
  if (SUCCEEDED(hr) && rows == 0) ImportBoots(settings);
  if (FAILED(Exec("commit"))) Exec("rollback");
}

void BootRecordStore::ImportBoots(ConfigEntry* settings) {
  using namespace bootsql;
  auto byText = [](const CString& a, const CString& b) { return wcscmp(a, b) < 0; };
  std::set<CString, decltype(byText)> newItems(byText);

  for (int32_t day : ReadDayKeys(settings)) {
    std::vector<CString> bootKeys = ReadDayBootKeys(settings, day);
    int32_t dayKey = 0;
    if (!LocalMidnightOf(day, &dayKey)) continue;
    for (const CString& key : bootKeys) {
      if (key.IsEmpty()) continue;
      int32_t btime = static_cast<int32_t>(ReadProfileInt(settings, key, L"btime", 0));
      if (btime == 0) continue;
      std::string bootKey = ToUtf8(key);
      if (bootKey.size() > kBootKeyBytes) continue;

      CString newborn = ReadNewbornList(settings, key);
      if (!newborn.IsEmpty()) {
        std::vector<CString> pieces;
        SplitList(newborn, pieces);
        newItems.insert(pieces.begin(), pieces.end());
      }
      auto flag = [&](const wchar_t* name) { return ReadProfileInt(settings, key, name, 0) == 1 ? 1 : 0; };
      int powerSpeed = flag(L"powerspeedflag");
      int leakFix = flag(L"leakfixflag");
      int removed = flag(L"rmflag");
      Exec(InsertBootStatement(dayKey, bootKey, CutUtf8(ToUtf8(newborn), kNewbornBytes), btime, removed, powerSpeed,
                               leakFix));
    }
  }

  for (const CString& key : newItems) {
    Exec(InsertNewItemStatement(CutUtf8(ToUtf8(key), kItemBytes),
                                CutUtf8(ToUtf8(ReadItemDescription(settings, key)), kItemBytes)));
  }
}

// --- Statements and rows ---

HRESULT BootRecordStore::Exec(const std::string& sql, WbxSqlRowCallback callback) {
  if (!m_db || !m_handle || sql.empty()) return E_FAIL;
  // This connection's commits leave its data version as it was: what may
  // have written forgets the stamp, and so does the end of a transaction
  // that wrote.
  if (sql == "begin") {
    m_transactionWrote = false;
  } else if (EndsTransaction(sql)) {
    if (m_transactionWrote) m_stamp.known = false;
    m_transactionWrote = true;
  } else if (!IsReadOnlyStatement(sql)) {
    m_stamp.known = false;
    m_transactionWrote = true;
  }
  m_columns.Reset();
  return CProfiledPtr<IWbxSqlDatabase>(m_db)->Exec(m_handle, sql.c_str(), callback, this, nullptr);
}

int __cdecl BootRecordStore::OnBootRecordRow(void* context, int columns, char** values, char** names) {
  auto* self = static_cast<BootRecordStore*>(context);
  // Called from the SQL engine: nothing may unwind through it. Rows are
  // decoded in place, as records are large and queries may read thousands.
  try {
    self->m_records.emplace_back();
  } catch (...) {
    return 1;
  }
  self->m_columns.Bind(columns, names);
  if (!self->m_columns.Decode(values, &self->m_records.back())) self->m_records.pop_back();
  return 0;
}

int __cdecl BootRecordStore::OnNewItemRow(void* context, int columns, char** values, char** names) {
  auto* self = static_cast<BootRecordStore*>(context);
  NewItemRecord item;
  if (!bootsql::DecodeNewItemRow(columns, values, names, &item)) return 0;
  try {
    self->m_newItems.push_back(item);
  } catch (...) {
    return 1;
  }
  return 0;
}

int __cdecl BootRecordStore::OnLatestRow(void* context, int columns, char** values, char** names) {
  auto* self = static_cast<BootRecordStore*>(context);
  int next = self->m_best < 0 ? 0 : 1 - self->m_best;
  BootRecord& row = self->m_slots[next];
  self->m_columns.Bind(columns, names);
  if (!self->m_columns.Decode(values, &row)) return 0;
  // Ties go to the later row, as after a stable sort. The query built the
  // ANSI tables.
  if (self->m_best < 0 || CompareAnsiNoCase(row.bootkey, self->m_slots[self->m_best].bootkey) >= 0) self->m_best = next;
  return 0;
}

int __cdecl BootRecordStore::OnDayRow(void* context, int columns, char** values, char** names) {
  auto* self = static_cast<BootRecordStore*>(context);
  DayScan& scan = self->m_dayScan;
  int32_t dkey = 0;
  char key[sizeof(BootRecord::bootkey)];
  self->m_columns.Bind(columns, names);
  if (!self->m_columns.DecodeKey(values, &dkey, key)) return 0;
  size_t keyBytes = strlen(key) + 1;
  // Rows mostly come day by day, in rising days: the previous row's day is
  // tried first, and a new day is mostly appended to the index.
  if (scan.days.empty() || scan.days[scan.current].dkey != dkey) {
    const DaySpan* spans = scan.days.data();
    auto at = std::lower_bound(scan.byDay.begin(), scan.byDay.end(), dkey,
                               [spans](uint32_t i, int32_t d) { return spans[i].dkey < d; });
    if (at != scan.byDay.end() && scan.days[*at].dkey == dkey) {
      scan.current = *at;
    } else {
      try {
        scan.byDay.insert(at, uint32_t(scan.days.size()));
        scan.days.emplace_back();
      } catch (...) {
        return 1;
      }
      DaySpan& day = scan.days.back();
      day.dkey = dkey;
      day.row = scan.rows;
      memcpy(day.key, key, keyBytes);
      scan.current = scan.days.size() - 1;
    }
  }
  // The query built the ANSI tables.
  DaySpan& day = scan.days[scan.current];
  if (day.row != scan.rows && CompareAnsiNoCase(key, day.key) < 0) {
    day.row = scan.rows;
    memcpy(day.key, key, keyBytes);
  }
  if (scan.rows == 0 || CompareAnsiNoCase(key, scan.lastKey) >= 0) {
    scan.lastDkey = dkey;
    memcpy(scan.lastKey, key, keyBytes);
  }
  ++scan.rows;
  return 0;
}

int __cdecl BootRecordStore::OnDayOrderRow(void* context, int columns, char** values, char**) {
  DayOrderScan& scan = static_cast<BootRecordStore*>(context)->m_orderScan;
  // Anything but a whole number (null, text, a fraction) sorts in an index
  // by rules of its own: such a file goes by the plain statements.
  const char* text = columns == 1 && values ? values[0] : nullptr;
  char* end = nullptr;
  errno = 0;
  int64_t day = text && *text ? _strtoi64(text, &end, 10) : 0;
  if (!text || !*text || *end || errno == ERANGE || (scan.any && day < scan.last)) {
    scan.broken = true;
    return 1;  // the rest cannot change the answer
  }
  scan.any = true;
  scan.last = day;
  return 0;
}

int __cdecl BootRecordStore::OnDataVersionRow(void* context, int columns, char** values, char**) {
  auto* self = static_cast<BootRecordStore*>(context);
  char* end = nullptr;
  if (columns == 1 && values && values[0] && *values[0]) {
    int64_t v = _strtoi64(values[0], &end, 10);
    if (!*end && v >= 0) self->m_dataVersion = v;
  }
  return 0;
}

bool BootRecordStore::DataVersion(int64_t* version) {
  m_dataVersion = -1;
  if (FAILED(Exec("pragma data_version", &OnDataVersionRow)) || m_dataVersion < 0) return false;
  *version = m_dataVersion;
  return true;
}

bool BootRecordStore::DayOrdered(int64_t* version) {
  using namespace bootsql;
  if (!m_indexed || !DataVersion(version)) return false;
  // This connection's own writes (removal marks) keep the order: only
  // another connection's commit calls for the file's stamp.
  if (m_dayOrder.known && m_dayOrder.version == *version) return m_dayOrder.inOrder;
  BootFileStamp stamp;
  if (!ReadBootFileStamp(m_path, &stamp)) return false;
  bool inOrder = false;
  if (!FindDayOrderAnswer(m_path, stamp, &inOrder)) {
    m_orderScan = DayOrderScan();
    HRESULT hr =
        Exec(FormatStatement("select case when typeof(%s)='integer' then %s end from %s order by rowid",
                             {SqlArg::Name(kDayKey), SqlArg::Name(kDayKey), SqlArg::Name(BootTable(nullptr).c_str())}),
             &OnDayOrderRow);
    if (FAILED(hr) && !m_orderScan.broken) return false;
    inOrder = !m_orderScan.broken;
    // Kept only when no commit came between the two stamps: the rows read
    // are then those of the first.
    BootFileStamp after;
    if (!ReadBootFileStamp(m_path, &after) || !(after == stamp)) return false;
    KeepDayOrderAnswer(m_path, stamp, inOrder);
  }
  // No other connection commits while the read transaction holds the file:
  // `version` names the state read.
  m_dayOrder.known = true;
  m_dayOrder.version = *version;
  m_dayOrder.inOrder = inOrder;
  return inOrder;
}

template <class Read>
bool BootRecordStore::InReadTransaction(Read read) {
  if (m_readings > 0) return read(m_readingHeld);
  bool held = SUCCEEDED(Exec("begin"));
  bool found = read(held);
  if (held && FAILED(Exec("commit"))) Exec("rollback");
  return found;
}

void BootRecordStore::BeginReading() {
  if (m_readings++ == 0) m_readingHeld = m_opened && SUCCEEDED(Exec("begin"));
}

void BootRecordStore::EndReading() {
  if (--m_readings > 0 || !m_readingHeld) return;
  m_readingHeld = false;
  if (FAILED(Exec("commit"))) Exec("rollback");
}

BootRecordStore::Reading::Reading(BootRecordStore& store) : m_store(store) { m_store.BeginReading(); }

BootRecordStore::Reading::~Reading() { m_store.EndReading(); }

template <class MakeOrdered, class MakePlain>
bool BootRecordStore::RunTableOrderQuery(MakeOrdered ordered, MakePlain plain) {
  // While the transaction holds the file no other connection commits: the
  // order known for its data version holds for both runs.
  return InReadTransaction([&](bool held) {
    int64_t version = 0;
    return held && DayOrdered(&version) ? RunPagedQuery(ordered) : RunPagedQuery(plain);
  });
}

bool BootRecordStore::RunQuery(const std::string& sql) {
  m_records.clear();
  // Records are large: a page's rows grow the list once, not by doubling.
  if (m_records.capacity() < size_t(kLatestRows)) m_records.reserve(kLatestRows);
  if (FAILED(Exec(sql, &OnBootRecordRow))) return false;
  return !m_records.empty();
}

template <class MakeStatement>
bool BootRecordStore::RunPagedQuery(MakeStatement make) {
  if (!RunQuery(make(kPageRows, false))) return false;
  if (m_records.size() >= size_t(kPageRows)) {
    // A failing second run still gives the rows it delivered.
    m_records.clear();
    Exec(make(kRetryRows, true), &OnBootRecordRow);
    if (m_records.empty()) return false;
  }
  return true;
}

bool BootRecordStore::CompareRecords(const BootRecord& a, const BootRecord& b) {
  return MultiByteCompareNoCase(a.bootkey, b.bootkey) < 0;
}

const std::vector<uint32_t>& BootRecordStore::SortedOrder() {
  // Records are large: their keys are sorted side by side, by index.
  const size_t width = sizeof(BootRecord::bootkey);
  m_sortKeys.resize(m_records.size() * width);
  for (size_t i = 0; i < m_records.size(); ++i) memcpy(&m_sortKeys[i * width], m_records[i].bootkey, width);
  m_order.resize(m_records.size());
  std::iota(m_order.begin(), m_order.end(), 0u);
  InitOnceExecuteOnce(&g_ansiOnce, BuildAnsiTables, nullptr, nullptr);
  const char* keys = m_sortKeys.data();
  std::stable_sort(m_order.begin(), m_order.end(), [keys, width](uint32_t x, uint32_t y) {
    return CompareAnsiNoCase(keys + x * width, keys + y * width) < 0;
  });
  return m_order;
}

void BootRecordStore::CopyOut(std::vector<BootRecord>& out) const {
  out.resize(m_records.size());
  for (size_t i = 0; i < m_records.size(); ++i) bootsql::CopyRecord(m_records[i], &out[i]);
}

void BootRecordStore::SortRecords() {
  SortedOrder();
  // Moved in place, one cycle of the order at a time: record j takes the
  // one at m_order[j], and a placed record's entry becomes its own index.
  for (uint32_t i = 0; i < m_order.size(); ++i) {
    if (m_order[i] == i) continue;
    const BootRecord held = m_records[i];
    uint32_t j = i;
    while (m_order[j] != i) {
      const uint32_t from = m_order[j];
      m_records[j] = m_records[from];
      m_order[j] = j;
      j = from;
    }
    m_records[j] = held;
    m_order[j] = j;
  }
}

// --- Queries ---

bool BootRecordStore::AnswerKeyNow(BootAnswerKey* key) {
  key->path = m_path;
  key->today = TodayDayKey();
  key->indexed = m_indexed;
  int64_t version = 0;
  const bool versioned = DataVersion(&version);
  if (versioned && m_stamp.known && m_stamp.version == version) {
    key->stamp = m_stamp.stamp;
    return true;
  }
  m_stamp.known = false;
  if (!ReadBootFileStamp(m_path, &key->stamp)) return false;
  // The version read first: a commit between the two shows as a new version
  // at the next read, which then reads the stamp again.
  if (versioned) {
    m_stamp.known = true;
    m_stamp.version = version;
    m_stamp.stamp = key->stamp;
  }
  return true;
}

BOOL BootRecordStore::QueryLatestUpTo(BootRecord* out) {
  using namespace bootsql;
  if (!m_opened) return FALSE;
  BootAnswerKey before;
  bool stamped = AnswerKeyNow(&before);
  bool found = false;
  if (stamped && FindLatestAnswer(before, &found, &m_slots[0])) {
    if (found && out) CopyRecord(m_slots[0], out);
    return found ? TRUE : FALSE;
  }
  // Every live record up to today is read, but only the greatest is kept.
  m_records.clear();
  m_best = -1;
  InitOnceExecuteOnce(&g_ansiOnce, BuildAnsiTables, nullptr, nullptr);
  if (FAILED(Exec(FormatStatement("select * from %s where %s<=%d and %s=0",
                                  {SqlArg::Name(BootTable(nullptr).c_str()), SqlArg::Name(kDayKey),
                                   SqlArg::Int(before.today), SqlArg::Name(kRemoved)}),
                  &OnLatestRow)))
    return FALSE;
  // Kept only when no commit came between the two stamps: the rows read
  // are then those of the first.
  BootAnswerKey after;
  if (stamped && AnswerKeyNow(&after) && after.stamp == before.stamp && after.today == before.today)
    KeepLatestAnswer(before, m_best >= 0, m_slots[m_best < 0 ? 0 : m_best]);
  if (m_best < 0) return FALSE;
  if (out) CopyRecord(m_slots[m_best], out);
  return TRUE;
}

BOOL BootRecordStore::HasLatestUpTo() {
  BootRecord scratch;
  return QueryLatestUpTo(&scratch);
}

void BootRecordStore::QueryLatest(std::vector<BootRecord>& out) {
  using namespace bootsql;
  // The latest record's check of the file and the page in one lock.
  bool found = InReadTransaction([&](bool) {
    BootRecord latest;
    if (!QueryLatestUpTo(&latest)) return false;
    return RunQuery(FormatStatement(
        "select * from %s where %s<=%d and %s=0 order by %s  desc limit %d",
        {SqlArg::Name(BootTable(kDayDescIndex).c_str()), SqlArg::Name(kDayKey), SqlArg::Int(latest.dkey),
         SqlArg::Name(kRemoved), SqlArg::Name(kDayKey), SqlArg::Int(kLatestRows)}));
  });
  if (!found) return;
  SortRecords();
  if (m_records.size() > kLatestKept) m_records.erase(m_records.begin(), m_records.end() - kLatestKept);
  KeepDays(m_records, GreatestDays(m_records, kWindowDays));
  CopyOut(out);
}

void BootRecordStore::QueryDaysBefore(int32_t dayKey, std::vector<BootRecord>& out) {
  using namespace bootsql;
  if (!m_opened) return;
  auto make = [&](int limit, bool retry) {
    return FormatStatement(retry ? "select * from %s where %s<=%d and %s=0 order by %s desc limit %d"
                                 : "select * from %s where %s<=%d and %s=0 order by %s  desc limit %d",
                           {SqlArg::Name(BootTable(kDayDescIndex).c_str()), SqlArg::Name(kDayKey), SqlArg::Int(dayKey),
                            SqlArg::Name(kRemoved), SqlArg::Name(kDayKey), SqlArg::Int(limit)});
  };
  if (!InReadTransaction([&](bool) { return RunPagedQuery(make); })) return;
  SortRecords();
  KeepDays(m_records, GreatestDays(m_records, kWindowDays));
  CopyOut(out);
}

void BootRecordStore::QueryDaysFrom(int32_t dayKey, std::vector<BootRecord>& out) {
  using namespace bootsql;
  if (!m_opened) return;
  int32_t today = TodayDayKey();
  auto make = [&](int limit, bool) {
    return FormatStatement(
        "select * from %s where %s>=%d and %s <= %d and %s=0 order by %s asc limit %d",
        {SqlArg::Name(BootTable(kDayIndex).c_str()), SqlArg::Name(kDayKey), SqlArg::Int(dayKey), SqlArg::Name(kDayKey),
         SqlArg::Int(today), SqlArg::Name(kRemoved), SqlArg::Name(kDayKey), SqlArg::Int(limit)});
  };
  if (!InReadTransaction([&](bool) { return RunPagedQuery(make); })) return;
  SortRecords();
  KeepDays(m_records, EarliestDaysInOrder(m_records, kWindowDays));
  CopyOut(out);
}

void BootRecordStore::QueryRecordsAfter(int32_t dayKey, std::vector<BootRecord>& out) {
  using namespace bootsql;
  if (!m_opened) return;
  int32_t today = TodayDayKey();
  auto ordered = [&](int limit, bool) {
    return FormatStatement(
        "select * from %s where %s > %d and %s <= %d and %s=0 order by %s, rowid limit %d",
        {SqlArg::Name(BootTable(kDayIndex).c_str()), SqlArg::Name(kDayKey), SqlArg::Int(dayKey), SqlArg::Name(kDayKey),
         SqlArg::Int(today), SqlArg::Name(kRemoved), SqlArg::Name(kDayKey), SqlArg::Int(limit)});
  };
  auto plain = [&](int limit, bool) {
    // The first rows in table order: with the index, their row ids are
    // picked from it and the rows read in that order.
    if (m_indexed)
      return FormatStatement(
          "select * from %s where rowid in (select rowid from %s where %s > %d and %s <= %d and %s=0 order by rowid "
          "limit %d) order by rowid",
          {SqlArg::Name(kBootTable), SqlArg::Name(BootTable(kDayIndex).c_str()), SqlArg::Name(kDayKey),
           SqlArg::Int(dayKey), SqlArg::Name(kDayKey), SqlArg::Int(today), SqlArg::Name(kRemoved), SqlArg::Int(limit)});
    return FormatStatement("select * from %s where %s > %d and %s <= %d and %s=0 limit %d",
                           {SqlArg::Name(BootTable(nullptr).c_str()), SqlArg::Name(kDayKey), SqlArg::Int(dayKey),
                            SqlArg::Name(kDayKey), SqlArg::Int(today), SqlArg::Name(kRemoved), SqlArg::Int(limit)});
  };
  if (!RunTableOrderQuery(ordered, plain)) return;
  SortRecords();
  CopyOut(out);
}

void BootRecordStore::QueryPage(int32_t dayKey, std::vector<BootRecord>& out) {
  using namespace bootsql;
  if (!m_opened) return;
  int32_t today = TodayDayKey();
  if (dayKey > today) dayKey = today;
  auto ordered = [&](int limit, bool) {
    return FormatStatement("select * from %s where %s <= %d and %s=0 order by %s desc, rowid desc limit %d",
                           {SqlArg::Name(BootTable(kDayIndex).c_str()), SqlArg::Name(kDayKey), SqlArg::Int(dayKey),
                            SqlArg::Name(kRemoved), SqlArg::Name(kDayKey), SqlArg::Int(limit)});
  };
  auto plain = [&](int limit, bool) {
    return FormatStatement("select * from %s where %s <= %d and %s=0 order by rowid desc limit %d",
                           {SqlArg::Name(BootTable(nullptr).c_str()), SqlArg::Name(kDayKey), SqlArg::Int(dayKey),
                            SqlArg::Name(kRemoved), SqlArg::Int(limit)});
  };
  if (!RunTableOrderQuery(ordered, plain)) return;
  SortRecords();
  CopyOut(out);
}

BOOL BootRecordStore::QueryDayKeys(CString& lastDay, CString& firstDay, std::vector<int32_t>& days) {
  using namespace bootsql;
  if (!m_opened) return FALSE;
  m_records.clear();
  days.clear();
  BootAnswerKey before;
  bool stamped = AnswerKeyNow(&before);
  int32_t lastDkey = 0;
  if (!stamped || !FindDayAnswer(before, &days, &lastDkey)) {
    days.clear();
    if (!ScanDayKeys(before.today, days)) return FALSE;
    lastDkey = m_dayScan.lastDkey;
    BootAnswerKey after;
    if (stamped && AnswerKeyNow(&after) && after.stamp == before.stamp && after.today == before.today)
      KeepDayAnswer(before, days, lastDkey);
  }
  if (days.empty()) return FALSE;
  firstDay = FormatDayText(days.front());
  lastDay = FormatDayText(lastDkey);
  return TRUE;
}

bool BootRecordStore::ScanDayKeys(int32_t today, std::vector<int32_t>& days) {
  using namespace bootsql;
  // The days in the order of their first records by boot key: the order of
  // their least (key, row) pairs.
  m_dayScan.days.clear();
  m_dayScan.byDay.clear();
  m_dayScan.current = 0;
  m_dayScan.rows = 0;
  InitOnceExecuteOnce(&g_ansiOnce, BuildAnsiTables, nullptr, nullptr);
  if (FAILED(Exec(FormatStatement("select * from %s where %s=0 and %s <= %d",
                                  {SqlArg::Name(BootTable(nullptr).c_str()), SqlArg::Name(kRemoved),
                                   SqlArg::Name(kDayKey), SqlArg::Int(today)}),
                  &OnDayRow)))
    return false;
  const DaySpan* spans = m_dayScan.days.data();
  m_order.resize(m_dayScan.days.size());
  std::iota(m_order.begin(), m_order.end(), 0u);
  auto before = [spans](uint32_t x, uint32_t y) {
    int c = CompareAnsiNoCase(spans[x].key, spans[y].key);
    return c != 0 ? c < 0 : spans[x].row < spans[y].row;
  };
  // Days met in boot-key order need no sorting.
  if (!std::is_sorted(m_order.begin(), m_order.end(), before)) std::sort(m_order.begin(), m_order.end(), before);
  days.reserve(m_order.size());
  for (uint32_t i : m_order) days.push_back(spans[i].dkey);
  return true;
}

void BootRecordStore::QueryByDayKey(int32_t dayKey, std::vector<CString>& out) {
  using namespace bootsql;
  out.clear();
  if (!m_opened) return;
  if (!RunQuery(FormatStatement(
          "select * from %s where %s='%d' and %s=0",
          {SqlArg::Name(kBootTable), SqlArg::Name(kDayKey), SqlArg::Int(dayKey), SqlArg::Name(kRemoved)})))
    return;
  CString all;
  for (const BootRecord& r : m_records) {
    all += FromUtf8(r.newborn);
    all += L',';
  }
  all.TrimRight(L',');
  all.MakeLower();
  SplitList(all, out);
}

void BootRecordStore::QueryNewItemsByBoot(int32_t dayKey, std::map<uint32_t, std::vector<CString>>& out) {
  using namespace bootsql;
  out.clear();
  if (!m_opened) return;
  if (!RunQuery(FormatStatement(
          "select * from %s where %s='%d' and %s=0",
          {SqlArg::Name(kBootTable), SqlArg::Name(kDayKey), SqlArg::Int(dayKey), SqlArg::Name(kRemoved)})))
    return;
  for (const BootRecord& r : m_records) SplitList(LowerList(r.newborn), out[r.btime]);
}

void BootRecordStore::QueryNewItemsByBoot(const std::vector<int32_t>& dayKeys,
                                          std::map<uint32_t, std::vector<CString>>& out) {
  using namespace bootsql;
  out.clear();
  if (!m_opened || dayKeys.empty()) return;
  // Quoted as the one-day statement quotes its day: the column's integer
  // affinity compares them as numbers all the same.
  std::string days;
  for (int32_t day : dayKeys) days += (days.empty() ? "'" : ",'") + std::to_string(day) + "'";
  if (!RunQuery(FormatStatement(
          "select * from %s where %s in (%s) and %s=0",
          {SqlArg::Name(kBootTable), SqlArg::Name(kDayKey), SqlArg::Name(days.c_str()), SqlArg::Name(kRemoved)})))
    return;
  for (const BootRecord& r : m_records) SplitList(LowerList(r.newborn), out[r.btime]);
}

bool BootRecordStore::HasRecordsFrom(int32_t dayKey) {
  using namespace bootsql;
  if (!m_opened) return false;
  return RunQuery(
      FormatStatement("select * from %s where %s>=%d and %s <= %d and %s=0 limit 1",
                      {SqlArg::Name(BootTable(kDayIndex).c_str()), SqlArg::Name(kDayKey), SqlArg::Int(dayKey),
                       SqlArg::Name(kDayKey), SqlArg::Int(TodayDayKey()), SqlArg::Name(kRemoved)}));
}

bool BootRecordStore::HasRecordsAround(int32_t upTo, int32_t from, bool* before, bool* after) {
  using namespace bootsql;
  *before = *after = false;
  if (!m_opened) return false;
  const std::string table = BootTable(kDayIndex);
  char** cells = nullptr;
  int32_t rows = 0, columns = 0;
  if (FAILED(CProfiledPtr<IWbxSqlDatabase>(m_db)->GetTable(
          m_handle,
          FormatStatement(
              "select exists(select 1 from %s where %s<=%d and %s=0), exists(select 1 from %s where %s>=%d "
              "and %s <= %d and %s=0)",
              {SqlArg::Name(table.c_str()), SqlArg::Name(kDayKey), SqlArg::Int(upTo), SqlArg::Name(kRemoved),
               SqlArg::Name(table.c_str()), SqlArg::Name(kDayKey), SqlArg::Int(from), SqlArg::Name(kDayKey),
               SqlArg::Int(TodayDayKey()), SqlArg::Name(kRemoved)})
              .c_str(),
          &cells, &rows, &columns, nullptr)) ||
      !cells || rows != 1 || columns != 2)
    return false;
  // The names row first, then the answers.
  *before = cells[2] && strcmp(cells[2], "1") == 0;
  *after = cells[3] && strcmp(cells[3], "1") == 0;
  return true;
}

void BootRecordStore::QueryNewItem(const CString& key, CString& description) {
  using namespace bootsql;
  if (!m_opened) return;
  std::string itemKey = ToUtf8(key);
  if (itemKey.size() > kItemBytes) return;
  m_newItems.clear();
  HRESULT hr = Exec(SelectNewItemStatement(itemKey), &OnNewItemRow);
  if (SUCCEEDED(hr) && !m_newItems.empty()) description = FromUtf8(m_newItems.front().description);
}

bool BootRecordStore::RemoveRecord(const CString& bootKey) {
  using namespace bootsql;
  if (!m_opened || m_readings > 0) return false;
  std::string key = ToUtf8(bootKey);
  if (key.size() > kBootKeyBytes) return false;
  if (!RunQuery(SelectBootKeyStatement(key))) return false;
  m_records.clear();
  return SUCCEEDED(Exec(MarkRemovedStatement(key)));
}
