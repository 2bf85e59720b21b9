/*
 * Reads and changes INI files as whole texts under a named mutex per file. Each value function
 * takes the lock, loads and decodes the bytes, lets the profile text functions search or edit the
 * text and, for a change, writes all of it back. The lock spans both the read and the write,
 * because a change another program made between them would be overwritten. ReadProfileFile and
 * WriteProfileFile take no lock themselves, so a caller that pairs them must hold one.
 */
#include "engine/profilefile.h"

#include <shlwapi.h>

#include <vector>

namespace {

// Long enough for any honest holder (one read and one write of a small
// file); a stuck one must not hang the UI thread for good.
const DWORD kLockWaitMs = 10000;

void MakeFoldersFor(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return;
  std::wstring folder = path.substr(0, slash);
  // Starts at 3 to skip a drive root: for the folder "C:\a\b" it creates "C:\a", then "C:\a\b".
  // Results are ignored because an existing folder fails too; opening the file later shows whether
  // the path works.
  for (size_t i = 3; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == L'\\' || folder[i] == L'/')
      CreateDirectoryW(folder.substr(0, i).c_str(), nullptr);
  }
}

std::u16string NarrowToU16(const uint8_t* data, size_t size, UINT codePage) {
  // MultiByteToWideChar treats a zero length as an error.
  if (size == 0) return std::u16string();
  int n = MultiByteToWideChar(codePage, 0, reinterpret_cast<const char*>(data), static_cast<int>(size), nullptr, 0);
  if (n <= 0) return std::u16string();
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(codePage, 0, reinterpret_cast<const char*>(data), static_cast<int>(size), &wide[0], n);
  return ToU16(wide);
}

}  // namespace

// Copying unit by unit loses nothing, as wchar_t has 16 bits on Windows.
std::u16string ToU16(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }
std::wstring ToWide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

std::wstring ProfileFileMutexName(const std::wstring& path) {
  wchar_t full[MAX_PATH * 2] = {};
  // Expanding and lower-casing the path gives different spellings of one file the same hash. A
  // path that cannot be expanded into the buffer is hashed as given.
  DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 2, full, nullptr);
  std::wstring key = n && n < MAX_PATH * 2 ? full : path;
  if (!key.empty()) CharLowerBuffW(&key[0], static_cast<DWORD>(key.size()));
  uint32_t hash = 2166136261u;  // FNV-1a over the UTF-16 units
  for (wchar_t c : key) {
    hash = (hash ^ (c & 0xFF)) * 16777619u;
    hash = (hash ^ (c >> 8)) * 16777619u;
  }
  wchar_t name[64];
  // Hashing keeps backslashes, which are special in kernel object names, out of the name. Two
  // paths with equal hashes merely wait for each other.
  wsprintfW(name, L"VeloxOptProfileFile_%08X", hash);
  return name;
}

ProfileFileLock::ProfileFileLock(const std::wstring& path) {
  m_mutex = CreateMutexW(nullptr, FALSE, ProfileFileMutexName(path).c_str());
  if (!m_mutex) return;
  DWORD r = WaitForSingleObject(m_mutex, kLockWaitMs);
  // An abandoned mutex is ours now; the file may be half written, which the
  // reader copes with like any other damaged text.
  m_locked = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

ProfileFileLock::~ProfileFileLock() {
  // A mutex belongs to the thread that waited for it, so the lock must be destroyed on the thread
  // that created it.
  if (m_locked) ReleaseMutex(m_mutex);
  if (m_mutex) CloseHandle(m_mutex);
}

bool ReadProfileFile(const std::wstring& path, std::u16string& text, bool* inSuiteForm) {
  text.clear();
  if (inSuiteForm) *inSuiteForm = false;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    // A missing file counts as empty so that a first write can start from it. Other errors must
    // fail, or a rewrite would replace contents that were never read.
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
  }
  LARGE_INTEGER size = {};
  // The limit also keeps the size within the DWORD that ReadFile takes.
  bool ok = GetFileSizeEx(f, &size) && size.QuadPart < 64 * 1024 * 1024;
  std::vector<uint8_t> bytes(ok ? size_t(size.QuadPart) : 0);
  DWORD read = 0;
  // A short read is a failure, since a cut text would later be written back without its rest.
  if (ok && !bytes.empty()) ok = ReadFile(f, bytes.data(), DWORD(bytes.size()), &read, nullptr) && read == bytes.size();
  CloseHandle(f);
  if (!ok) return false;
  switch (DetectProfileEncoding(bytes.data(), bytes.size())) {
    case ProfileEncoding::kUtf16Bom:
      if (inSuiteForm) *inSuiteForm = true;
      text = DecodeUtf16Le(bytes.data(), bytes.size());
      break;
    case ProfileEncoding::kUtf16NoBom:
      text = DecodeUtf16Le(bytes.data(), bytes.size());
      break;
    case ProfileEncoding::kUtf8Bom:
      text = NarrowToU16(bytes.data() + 3, bytes.size() - 3, CP_UTF8);
      break;
    case ProfileEncoding::kNarrow:
      text = NarrowToU16(bytes.data(), bytes.size(), CP_ACP);
      break;
  }
  return true;
}

bool WriteProfileFile(const std::wstring& path, const std::u16string& text) {
  MakeFoldersFor(path);
  std::string bytes = EncodeUtf16LeWithMark(text);
  // Rewritten in place, so the file keeps its identity and its change
  // notification reaches the other programs' watchers as a write.
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // OPEN_ALWAYS keeps the old bytes: writing 100 over 150 would leave 50 stale ones at the end
  // without SetEndOfFile.
  bool ok =
      WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size() && SetEndOfFile(f);
  CloseHandle(f);
  return ok;
}

bool EnsureUnicodeProfileFile(const std::wstring& path) {
  ProfileFileLock lock(path);
  if (!lock.locked()) return false;
  std::u16string text;
  bool suiteForm = false;
  if (!ReadProfileFile(path, text, &suiteForm)) return false;
  // A missing file gets past this test as empty text with suiteForm false, so the write below
  // creates it.
  if (suiteForm) return true;
  return WriteProfileFile(path, text);
}

bool ReadProfileValue(const std::wstring& path, const wchar_t* section, const wchar_t* key, std::wstring& value) {
  ProfileFileLock lock(path);
  std::u16string text, found;
  if (!lock.locked() || !ReadProfileFile(path, text, nullptr)) return false;
  if (!FindProfileValue(text, ToU16(section), ToU16(key), found)) return false;
  value = ToWide(found);
  return true;
}

bool WriteProfileValue(const std::wstring& path, const wchar_t* section, const wchar_t* key,
                       const std::wstring& value) {
  // A line break would split the value, and its rest would be read as another key or header.
  if (value.find_first_of(L"\r\n") != std::wstring::npos) return false;
  ProfileFileLock lock(path);
  std::u16string text;
  if (!lock.locked() || !ReadProfileFile(path, text, nullptr)) return false;
  return WriteProfileFile(path, SetProfileValue(text, ToU16(section), ToU16(key), ToU16(value)));
}

bool DeleteProfileSectionOf(const std::wstring& path, const wchar_t* section) {
  ProfileFileLock lock(path);
  std::u16string text;
  if (!lock.locked() || !ReadProfileFile(path, text, nullptr)) return false;
  bool found = false;
  std::u16string rest = DeleteProfileSection(text, ToU16(section), &found);
  return !found || WriteProfileFile(path, rest);
}
