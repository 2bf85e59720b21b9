#include "engine/ignorelist.h"

#include <process.h>
#include <shlwapi.h>

#include <new>

#include "engine/ignorecodec.h"
#include "engine/profilefile.h"
#include "module/system/knownpath.h"
#include "module/config/settings.h"
#include "module/suite/suite.h"

namespace {

const wchar_t kListFile[] = L"WrenBox\\ignorelist.ini";
const char16_t kSection[] = u"ignore";
const char16_t kKey[] = u"content";
// The cache clean-up item was renamed; lists written before still hold the
// older wording, which stands for the same item.
const wchar_t kCacheItemName[] = L"清理系统定期产生的缓存残留，加快开机速度";
const wchar_t kCacheItemOlderName[] = L"清理影响开机速度的垃圾";

SRWLOCK g_instanceLock = SRWLOCK_INIT;
IgnoreList* g_instance = nullptr;

std::vector<IgnoreList::Entry> ToEntries(const std::vector<IgnoreRecord>& records) {
  std::vector<IgnoreList::Entry> entries;
  entries.reserve(records.size());
  for (const IgnoreRecord& r : records) entries.push_back(IgnoreList::Entry{ToWide(r.name), ToWide(r.text)});
  return entries;
}

std::vector<IgnoreRecord> ToRecords(const std::vector<IgnoreList::Entry>& entries) {
  std::vector<IgnoreRecord> records;
  records.reserve(entries.size());
  for (const IgnoreList::Entry& e : entries) records.push_back(IgnoreRecord{ToU16(e.name), ToU16(e.text)});
  return records;
}

bool HasExact(const std::vector<IgnoreList::Entry>& entries, const std::wstring& name, const std::wstring& text) {
  for (const IgnoreList::Entry& e : entries) {
    if (e.name == name && e.text == text) return true;
  }
  return false;
}

bool RemoveFirstNamed(std::vector<IgnoreList::Entry>& entries, const std::wstring& name) {
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->name == name) {
      entries.erase(it);
      return true;
    }
  }
  return false;
}

bool IsRegularFile(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The list file's entries as they stand on disk; false when it cannot be read.
bool ReadFileEntries(const std::wstring& path, std::vector<IgnoreList::Entry>& entries, std::u16string* text,
                     bool* suiteForm) {
  std::u16string content, value;
  if (!ReadProfileFile(path, content, suiteForm)) return false;
  FindProfileValue(content, kSection, kKey, value);
  entries = ToEntries(DecodeIgnoreValue(value));
  if (text) *text = std::move(content);
  return true;
}

}  // namespace

std::wstring GetIgnoreListPath() {
  CString folder = GetSuiteFolder();
  if (folder.IsEmpty()) return std::wstring();
  AppendPath(folder, kListFile);
  return std::wstring(folder.GetString());
}

void SignalSafetyMonitor() {
  static const MonitorIpcState state = ReadMonitorIpcState();
  if (!state.valid) return;
  DWORD one = 1;
  SHSetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RezuveRadi\\ipc", L"frm", REG_DWORD, &one, sizeof(one));
}

IgnoreList::IgnoreList(const std::wstring& path) : m_path(path) { InitializeCriticalSection(&m_lock); }

IgnoreList::~IgnoreList() {
  if (m_thread) CloseHandle(m_thread);
  if (m_quit) CloseHandle(m_quit);
  DeleteCriticalSection(&m_lock);
}

IgnoreList* IgnoreList::Open(const std::wstring& path) {
  IgnoreList* list = new (std::nothrow) IgnoreList(path);
  if (!list) return nullptr;
  try {
    list->Start();
  } catch (...) {
  }
  return list;
}

IgnoreList* IgnoreList::Acquire() {
  AcquireSRWLockExclusive(&g_instanceLock);
  if (!g_instance) {
    std::wstring path;
    try {
      path = GetIgnoreListPath();
    } catch (...) {
    }
    g_instance = Open(path);
  } else {
    InterlockedIncrement(&g_instance->m_refs);
  }
  IgnoreList* list = g_instance;
  ReleaseSRWLockExclusive(&g_instanceLock);
  return list;
}

void IgnoreList::Release() {
  AcquireSRWLockExclusive(&g_instanceLock);
  LONG left = InterlockedDecrement(&m_refs);
  if (left == 0 && g_instance == this) g_instance = nullptr;
  ReleaseSRWLockExclusive(&g_instanceLock);
  if (left != 0) return;
  if (m_thread) {
    SetEvent(m_quit);
    // A watcher still inside a reload after the wait keeps using the list:
    // it is left alive rather than freed under it.
    if (WaitForSingleObject(m_thread, 1000) != WAIT_OBJECT_0) return;
  }
  delete this;
}

namespace {

struct WatchStart {
  IgnoreList* list;
  HANDLE change;
  HMODULE module;
};

}  // namespace

void IgnoreList::Start() {
  if (!m_path.empty()) {
    // The file is made (or brought into the suite's form) before anyone
    // reads it: UTF-16LE with the mark, as the suite's programs expect.
    if (!EnsureUnicodeProfileFile(m_path) || !IsRegularFile(m_path)) m_path.clear();
  }
  if (!m_path.empty()) {
    // Armed here, before the list is first read, so that no rewrite between
    // that read and the watcher's start goes unseen.
    wchar_t folder[MAX_PATH] = {};
    lstrcpynW(folder, m_path.c_str(), MAX_PATH);
    PathRemoveFileSpecW(folder);
    HANDLE change =
        FindFirstChangeNotificationW(folder, FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE);
    m_quit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&WatchThreadProc), &self);
    auto* start =
        m_quit && change != INVALID_HANDLE_VALUE ? new (std::nothrow) WatchStart{this, change, self} : nullptr;
    if (start) m_thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, WatchThreadProc, start, 0, nullptr));
    if (!m_thread) {
      delete start;
      if (change != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change);
      if (self) FreeLibrary(self);
    }
  }
  Reload();
}

unsigned __stdcall IgnoreList::WatchThreadProc(void* param) {
  WatchStart start = *static_cast<WatchStart*>(param);
  delete static_cast<WatchStart*>(param);
  try {
    start.list->Watch(start.change);
  } catch (...) {
  }
  FindCloseChangeNotification(start.change);
  if (start.module) FreeLibraryAndExitThread(start.module, 0);
  return 0;
}

void IgnoreList::Watch(HANDLE change) {
  HANDLE waits[2] = {change, m_quit};
  for (;;) {
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) break;
    // Re-armed before reading, so that a rewrite landing during the reload
    // signals again instead of going unseen.
    bool rearmed = FindNextChangeNotification(change) != FALSE;
    // Every rewrite is read again, also one that keeps the file's size: two
    // programs that add and remove names of equal length would otherwise
    // never see each other's change.
    if (IsRegularFile(m_path)) {
      Reload();
      if (HANDLE e = m_reloadedEvent) SetEvent(e);
    }
    if (!rearmed) break;
  }
}

bool IgnoreList::SaveLocked() {
  m_dirty = 0;
  if (m_path.empty()) {
    m_pending.clear();
    return true;
  }
  ProfileFileLock fileLock(m_path);
  std::vector<Entry> merged;
  std::u16string text;
  bool suiteForm = false;
  if (!fileLock.locked() || !ReadFileEntries(m_path, merged, &text, &suiteForm)) {
    m_dirty = 1;
    return false;
  }
  for (const Change& c : m_pending) {
    if (c.add) {
      if (!HasExact(merged, c.entry.name, c.entry.text)) merged.push_back(c.entry);
    } else {
      RemoveFirstNamed(merged, c.entry.name);
    }
  }
  std::u16string updated = SetProfileValue(text, kSection, kKey, EncodeIgnoreValue(ToRecords(merged)));
  if ((updated != text || !suiteForm) && !WriteProfileFile(m_path, updated)) {
    m_dirty = 1;
    return false;
  }
  m_entries = std::move(merged);
  m_pending.clear();
  return true;
}

void IgnoreList::LoadLocked() {
  if (m_path.empty()) return;  // in memory only: nothing on disk to replace it
  ProfileFileLock fileLock(m_path);
  std::vector<Entry> entries;
  if (!fileLock.locked() || !ReadFileEntries(m_path, entries, nullptr, nullptr)) return;
  // Changes whose save failed stay on top of what the file holds.
  for (const Change& c : m_pending) {
    if (c.add) {
      if (!HasExact(entries, c.entry.name, c.entry.text)) entries.push_back(c.entry);
    } else {
      RemoveFirstNamed(entries, c.entry.name);
    }
  }
  m_entries = std::move(entries);
}

bool IgnoreList::Save() {
  EnterCriticalSection(&m_lock);
  bool ok = false;
  try {
    ok = SaveLocked();
  } catch (...) {
  }
  LeaveCriticalSection(&m_lock);
  return ok;
}

int32_t IgnoreList::Reload() {
  EnterCriticalSection(&m_lock);
  try {
    if (m_dirty) SaveLocked();
    LoadLocked();
  } catch (...) {
  }
  LeaveCriticalSection(&m_lock);
  return 0;
}

bool IgnoreList::Contains(const wchar_t* name) {
  if (!name) return false;
  EnterCriticalSection(&m_lock);
  bool found = false, older = false;
  bool isCacheItem = wcscmp(name, kCacheItemName) == 0;
  for (const Entry& e : m_entries) {
    if (e.name == name) found = true;
    if (isCacheItem && e.name == kCacheItemOlderName) older = true;
  }
  LeaveCriticalSection(&m_lock);
  return found || older;
}

int32_t IgnoreList::Add(const wchar_t* name, const wchar_t* text) {
  EnterCriticalSection(&m_lock);
  m_dirty = 1;
  int32_t result = 0;
  if (!name) {
    result = -1;
  } else {
    try {
      Entry entry{name, text ? text : L""};
      if (!HasExact(m_entries, entry.name, entry.text)) {
        SignalSafetyMonitor();
        m_entries.push_back(entry);
      }
      // Replayed on the file even when this list already shows the entry:
      // another program may have removed it since the last reload.
      m_pending.push_back(Change{true, std::move(entry)});
    } catch (...) {
      result = -1;
    }
  }
  LeaveCriticalSection(&m_lock);
  return result;
}

void IgnoreList::Remove(const wchar_t* name) {
  EnterCriticalSection(&m_lock);
  m_dirty = 1;
  try {
    if (name && RemoveFirstNamed(m_entries, name)) {
      SignalSafetyMonitor();
      m_pending.push_back(Change{false, Entry{name, L""}});
    }
  } catch (...) {
  }
  LeaveCriticalSection(&m_lock);
}

void IgnoreList::CopyEntries(std::vector<Entry>& out) {
  EnterCriticalSection(&m_lock);
  try {
    out = m_entries;
  } catch (...) {
    out.clear();
  }
  LeaveCriticalSection(&m_lock);
}
