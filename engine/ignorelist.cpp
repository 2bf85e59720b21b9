#include "engine/ignorelist.h"

#include <shlwapi.h>

#include <iterator>
#include <memory>
#include <new>

#include "engine/ignorecodec.h"
#include "engine/profilefile.h"
#include "module/system/knownpath.h"
#include "module/config/settings.h"
#include "module/suite/suite.h"
#include "module/errors/VNTL.h"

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

std::vector<IgnoreRecord> ToRecords(const std::list<IgnoreList::Entry>& entries) {
  std::vector<IgnoreRecord> records;
  records.reserve(entries.size());
  for (const IgnoreList::Entry& e : entries) records.push_back(IgnoreRecord{ToU16(e.name), ToU16(e.text)});
  return records;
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

// Writes the bytes to a sibling file and moves it over `path`, so that the
// old content stays whole until the new one is complete.
bool ReplaceFileWhole(const std::wstring& path, const void* data, DWORD size) {
  const std::wstring temp = path + L".new";
  SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
  HANDLE file =
      CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      (size == 0 || WriteFile(file, data, size, &written, nullptr)) && written == size && FlushFileBuffers(file);
  CloseHandle(file);
  if (!ok || !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

std::wstring Widen(const BYTE* data, int size, UINT codePage) {
  if (size <= 0) return std::wstring();
  const int n = MultiByteToWideChar(codePage, 0, reinterpret_cast<const char*>(data), size, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(codePage, 0, reinterpret_cast<const char*>(data), size, &out[0], n);
  return out;
}

}  // namespace

void IgnoreList::Entries::Assign(const std::vector<Entry>& entries) {
  Entries fresh;
  for (const Entry& e : entries) fresh.Append(e);
  Swap(fresh);
}

void IgnoreList::Entries::Swap(Entries& other) {
  // Both keep their iterators: they stay with the nodes they point to.
  m_items.swap(other.m_items);
  m_byName.swap(other.m_byName);
}

bool IgnoreList::Entries::HasExact(const Entry& entry) const {
  auto it = m_byName.find(entry.name);
  if (it == m_byName.end()) return false;
  for (const auto& at : it->second)
    if (at->text == entry.text) return true;
  return false;
}

void IgnoreList::Entries::Append(const Entry& entry) {
  std::vector<std::list<Entry>::iterator>& named = m_byName[entry.name];
  named.reserve(named.size() + 1);
  m_items.push_back(entry);
  named.push_back(std::prev(m_items.end()));
}

bool IgnoreList::Entries::RemoveFirstNamed(const std::wstring& name) {
  auto it = m_byName.find(name);
  if (it == m_byName.end()) return false;
  m_items.erase(it->second.front());
  it->second.erase(it->second.begin());
  if (it->second.empty()) m_byName.erase(it);
  return true;
}

void IgnoreList::Entries::Replay(const std::vector<Change>& changes) {
  for (const Change& c : changes) {
    if (c.add) {
      if (!HasExact(c.entry)) Append(c.entry);
    } else {
      RemoveFirstNamed(c.entry.name);
    }
  }
}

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

// The watcher's state. The list goes with its last reference, unless the
// watcher is still inside a reload then: it is handed to the watcher, which
// frees it as it ends.
struct IgnoreList::WatchState : CWorkerState {
  IgnoreList* list = nullptr;
  HANDLE change = INVALID_HANDLE_VALUE;
  enum { kShared, kWatcherDone, kLeftToWatcher };
  volatile LONG handover = kShared;

 protected:
  ~WatchState() override {
    if (change != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change);
  }
};

IgnoreList::~IgnoreList() {
  if (m_watchState) m_watchState->Release();
  DeleteCriticalSection(&m_lock);
}

IgnoreList* IgnoreList::Open(const std::wstring& path) {
  IgnoreList* list = new (std::nothrow) IgnoreList(path);
  if (!list) return nullptr;
  try {
    list->Start();
  } catch (...) {
    VN_CAUGHT_ERROR();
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
      VN_CAUGHT_ERROR();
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
  // A watcher still inside a reload after the wait keeps using the list:
  // it frees the list as it ends, unless it ended meanwhile.
  if (!m_watcher.Stop(1000) &&
      InterlockedExchange(&m_watchState->handover, WatchState::kLeftToWatcher) == WatchState::kShared)
    return;
  delete this;
}

void IgnoreList::Start() {
  if (!m_path.empty()) {
    // The file is made (or brought into the suite's form) before anyone
    // reads it: UTF-16LE with the mark, as the suite's programs expect. A
    // file that exists but cannot be read or rewritten now (another program
    // holds it, or it is read-only) keeps its path: unreadable is not empty,
    // and it is read again on the next use.
    EnsureUnicodeProfileFile(m_path);
    if (!IsRegularFile(m_path)) m_path.clear();
  }
  if (!m_path.empty()) {
    // Armed here, before the list is first read, so that no rewrite between
    // that read and the watcher's start goes unseen.
    wchar_t folder[MAX_PATH] = {};
    lstrcpynW(folder, m_path.c_str(), MAX_PATH);
    PathRemoveFileSpecW(folder);
    HANDLE change =
        FindFirstChangeNotificationW(folder, FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE);
    if (change != INVALID_HANDLE_VALUE) {
      m_watchState = new (std::nothrow) WatchState;
      if (m_watchState) {
        m_watchState->list = this;
        m_watchState->change = change;
        m_watcher.Start(m_watchState, &WatchBody, CWorker::kPlain);
      } else {
        FindCloseChangeNotification(change);
      }
    }
  }
  Reload();
}

void IgnoreList::WatchBody(CWorkerState* state) {
  auto* watch = static_cast<WatchState*>(state);
  try {
    watch->list->Watch(watch->change, watch->QuitEvent());
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  if (InterlockedExchange(&watch->handover, WatchState::kWatcherDone) == WatchState::kLeftToWatcher) delete watch->list;
}

void IgnoreList::Watch(HANDLE change, HANDLE quit) {
  HANDLE waits[2] = {change, quit};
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
  std::vector<Entry> onDisk;
  std::u16string text;
  bool suiteForm = false;
  if (!fileLock.locked() || !ReadFileEntries(m_path, onDisk, &text, &suiteForm)) {
    m_dirty = 1;
    return false;
  }
  m_stored = onDisk;
  Entries merged;
  merged.Assign(onDisk);
  merged.Replay(m_pending);
  std::u16string updated = SetProfileValue(text, kSection, kKey, EncodeIgnoreValue(ToRecords(merged.items())));
  if ((updated != text || !suiteForm) && !WriteProfileFile(m_path, updated)) {
    m_dirty = 1;
    return false;
  }
  m_stored.assign(merged.items().begin(), merged.items().end());
  m_entries.Swap(merged);
  m_pending.clear();
  return true;
}

void IgnoreList::LoadLocked() {
  if (m_path.empty()) return;  // in memory only: nothing on disk to replace it
  ProfileFileLock fileLock(m_path);
  std::vector<Entry> onDisk;
  // What was read before stays; the next use tries again.
  m_unread = !fileLock.locked() || !ReadFileEntries(m_path, onDisk, nullptr, nullptr);
  if (m_unread) return;
  Entries entries;
  entries.Assign(onDisk);
  m_stored.swap(onDisk);
  // Changes whose save failed stay on top of what the file holds.
  entries.Replay(m_pending);
  m_entries.Swap(entries);
}

bool IgnoreList::Save() {
  EnterCriticalSection(&m_lock);
  bool ok = false;
  try {
    ok = SaveLocked();
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  LeaveCriticalSection(&m_lock);
  return ok;
}

bool IgnoreList::SaveOrRevert() {
  EnterCriticalSection(&m_lock);
  bool ok = false;
  try {
    ok = SaveLocked();
    if (!ok) {
      m_pending.clear();
      m_dirty = 0;
      m_entries.Assign(m_stored);
    }
  } catch (...) {
    VN_CAUGHT_ERROR();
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
    VN_CAUGHT_ERROR();
  }
  LeaveCriticalSection(&m_lock);
  return 0;
}

void IgnoreList::ReadIfUnreadLocked() {
  if (m_unread) LoadLocked();
}

bool IgnoreList::Contains(const wchar_t* name) {
  if (!name) return false;
  EnterCriticalSection(&m_lock);
  bool found = false;
  try {
    ReadIfUnreadLocked();
    found = m_entries.HasName(name) || (wcscmp(name, kCacheItemName) == 0 && m_entries.HasName(kCacheItemOlderName));
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  LeaveCriticalSection(&m_lock);
  return found;
}

int32_t IgnoreList::Add(const wchar_t* name, const wchar_t* text) {
  EnterCriticalSection(&m_lock);
  m_dirty = 1;
  int32_t result = 0;
  if (!name) {
    result = -1;
  } else {
    try {
      ReadIfUnreadLocked();
      Entry entry{name, text ? text : L""};
      if (!m_entries.HasExact(entry)) {
        SignalSafetyMonitor();
        m_entries.Append(entry);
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
    ReadIfUnreadLocked();
    const bool found = name && m_entries.RemoveFirstNamed(name);
    if (found) SignalSafetyMonitor();
    // A list still unread cannot tell: the removal waits for the file.
    if (name && (found || m_unread)) m_pending.push_back(Change{false, Entry{name, L""}});
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  LeaveCriticalSection(&m_lock);
}

void IgnoreList::CopyEntries(std::vector<Entry>& out) {
  EnterCriticalSection(&m_lock);
  try {
    ReadIfUnreadLocked();
    out.assign(m_entries.items().begin(), m_entries.items().end());
  } catch (...) {
    out.clear();
  }
  LeaveCriticalSection(&m_lock);
}

void ConvertIgnoreListToUtf16(const wchar_t* folder) {
  if (!folder || !*folder) return;
  std::wstring path = folder;
  if (path.back() != L'\\') path += L'\\';
  path += L"ignorelist.ini";
  ProfileFileLock lock(path);
  if (!lock.locked()) return;
  static const BYTE kMark[2] = {0xFF, 0xFE};
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    ReplaceFileWhole(path, kMark, 2);
    return;
  }
  // Converted once, the file keeps its mark: every later opening of the page
  // only needs its first two bytes.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    BYTE head[2] = {};
    DWORD got = 0;
    BOOL read = ReadFile(file, head, 2, &got, nullptr);
    CloseHandle(file);
    if (read && (got < 2 || (head[0] == 0xFF && head[1] == 0xFE))) return;
  }
  BYTE* data = nullptr;
  DWORD size = 0;
  ReadWholeFile(path.c_str(), &data, &size);
  std::unique_ptr<BYTE, WholeFileFree> owned(data);
  size_t begin = 0, length = 0;
  std::wstring text;
  switch (ClassifyIgnoreListFile(data, size, begin, length)) {
    case IgnoreFileForm::kMarked:
      return;
    case IgnoreFileForm::kUtf8Bom:
    case IgnoreFileForm::kUtf8:
      text = Widen(data + begin, int(length), CP_UTF8);
      break;
    case IgnoreFileForm::kUtf16NoBom:
      text.assign(reinterpret_cast<const wchar_t*>(data + begin), length / 2);
      break;
    case IgnoreFileForm::kAnsi:
      text = Widen(data + begin, int(length), CP_ACP);
      break;
  }
  std::string bytes(reinterpret_cast<const char*>(kMark), 2);
  bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  ReplaceFileWhole(path, bytes.data(), DWORD(bytes.size()));
}
