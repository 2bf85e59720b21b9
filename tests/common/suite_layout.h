// Suite folder layouts for tests: a fresh folder under the temp folder with
// files copied from the build's bin folder, and copies of the probe DLL that
// answer from where they lie.
#pragma once

#include <windows.h>

#include <shlwapi.h>

#include <cstdint>
#include <cwchar>
#include <string>
#include <utility>

namespace velox_test {

inline std::wstring BinFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  PathRemoveFileSpecW(path);
  return path;
}

inline void MakeFolders(const std::wstring& path) {
  for (size_t i = 3; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == L'\\') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
  }
}

inline void RemoveTree(const std::wstring& folder);

// Removes the fresh folders of test processes that have ended. A process
// that keeps a module of its folder loaded to its end cannot remove that
// folder itself, and a crashed one removes nothing; the next test process
// does it, so leftovers never pile up from run to run. A folder whose
// process id is in use (by its maker or by a process that got the id again)
// stays.
inline void RemoveFoldersOfEndedProcesses() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = temp;
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  WIN32_FIND_DATAW found;
  HANDLE walk = FindFirstFileW((folder + L"\\velox-*").c_str(), &found);
  if (walk == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    // <prefix>-<process id>-<serial>
    const std::wstring name = found.cFileName;
    const size_t serialDash = name.rfind(L'-');
    if (serialDash == std::wstring::npos || serialDash == 0) continue;
    const size_t idDash = name.rfind(L'-', serialDash - 1);
    if (idDash == std::wstring::npos || serialDash - idDash < 2) continue;
    const std::wstring digits = name.substr(idDash + 1, serialDash - idDash - 1);
    if (digits.find_first_not_of(L"0123456789") != std::wstring::npos || digits.size() > 9) continue;
    const DWORD processId = DWORD(std::wcstoul(digits.c_str(), nullptr, 10));
    if (processId == GetCurrentProcessId()) continue;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    bool ended = false;
    if (process) {
      ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
      CloseHandle(process);
    } else {
      ended = GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
    }
    if (ended) RemoveTree(folder + L"\\" + name);
  } while (FindNextFileW(walk, &found));
  FindClose(walk);
}

// A new, empty folder under the temp folder. Process ids repeat across runs
// in one wine prefix, so a name an earlier run left behind is never reused:
// its files would stand in for ones a test means to leave out.
inline std::wstring FreshTempFolder(const wchar_t* prefix) {
  static int serial = 0;
  if (serial == 0) RemoveFoldersOfEndedProcesses();
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder;
  do {
    wchar_t name[96];
    wsprintfW(name, L"%s-%lu-%d", prefix, GetCurrentProcessId(), ++serial);
    folder = std::wstring(temp) + name;
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  } while (GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES);
  MakeFolders(folder);
  return folder;
}

// Deletes a folder with everything under it; what is still in use (a module
// a test keeps loaded) stays.
inline void RemoveTree(const std::wstring& folder) {
  if (folder.size() < 4) return;
  WIN32_FIND_DATAW found;
  HANDLE walk = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (walk != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = folder + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(walk, &found));
    FindClose(walk);
  }
  RemoveDirectoryW(folder.c_str());
}

// Removes the fresh folders a child process made and could not remove
// itself (it still had their modules loaded when it ended).
inline void RemoveFoldersOfProcess(DWORD processId) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = temp;
  if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  wchar_t pattern[64];
  wsprintfW(pattern, L"\\velox-*-%lu-*", processId);
  WIN32_FIND_DATAW found;
  HANDLE walk = FindFirstFileW((folder + pattern).c_str(), &found);
  if (walk == INVALID_HANDLE_VALUE) return;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(folder + L"\\" + found.cFileName);
  } while (FindNextFileW(walk, &found));
  FindClose(walk);
}

// --- Fixture files ------------------------------------------------------------

inline void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  MakeFolders(path.substr(0, path.rfind(L'\\')));
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD done = 0;
  WriteFile(f, bytes.data(), DWORD(bytes.size()), &done, nullptr);
  CloseHandle(f);
}

// A file's bytes, "<missing>" when it cannot be opened.
inline std::string ReadFileBytes(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "<missing>";
  std::string out;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(f, buf, sizeof(buf), &got, nullptr) && got) out.append(buf, got);
  CloseHandle(f);
  return out;
}

inline void WriteUtf8(const std::wstring& path, const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, &s[0], n, nullptr, nullptr);
  WriteFileBytes(path, s);
}

// Little-endian field of `bytes` bytes.
inline void PutLE(std::string& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(char((v >> (8 * i)) & 0xFF));
}

inline uint32_t ZipCrc32(const std::string& d) {
  uint32_t c = 0xFFFFFFFF;
  for (unsigned char ch : d) {
    c ^= ch;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320 & (0 - (c & 1)));
  }
  return ~c;
}

// A theme package of one stored entry.
inline std::string OneEntryZip(const std::string& name, const std::string& data) {
  std::string out, central;
  uint32_t crc = ZipCrc32(data), size = uint32_t(data.size());
  PutLE(out, 0x04034b50, 4), PutLE(out, 10, 2), PutLE(out, 0, 2), PutLE(out, 0, 2), PutLE(out, 0, 4);
  PutLE(out, crc, 4), PutLE(out, size, 4), PutLE(out, size, 4), PutLE(out, uint32_t(name.size()), 2), PutLE(out, 0, 2);
  out += name + data;
  PutLE(central, 0x02014b50, 4), PutLE(central, 20, 2), PutLE(central, 10, 2), PutLE(central, 0, 2),
      PutLE(central, 0, 2);
  PutLE(central, 0, 4), PutLE(central, crc, 4), PutLE(central, size, 4), PutLE(central, size, 4);
  PutLE(central, uint32_t(name.size()), 2), PutLE(central, 0, 2), PutLE(central, 0, 2), PutLE(central, 0, 2);
  PutLE(central, 0, 2), PutLE(central, 0, 4), PutLE(central, 0, 4);
  central += name;
  uint32_t at = uint32_t(out.size());
  out += central;
  PutLE(out, 0x06054b50, 4), PutLE(out, 0, 2), PutLE(out, 0, 2), PutLE(out, 1, 2), PutLE(out, 1, 2);
  PutLE(out, uint32_t(central.size()), 4), PutLE(out, at, 4), PutLE(out, 0, 2);
  return out;
}

class ProbeModule {
 public:
  explicit ProbeModule(HMODULE h) : m_h(h) {}
  ProbeModule(ProbeModule&& o) noexcept : m_h(o.m_h) { o.m_h = nullptr; }
  ProbeModule& operator=(ProbeModule&& o) noexcept {
    std::swap(m_h, o.m_h);
    return *this;
  }
  // Frees the copy as a host does after its last page: the copy lets go of
  // the sibling modules it bound first.
  ~ProbeModule() {
    if (!m_h) return;
    if (auto shutdown = fn<void (*)()>("ProbeShutdownSuiteServices")) shutdown();
    FreeLibrary(m_h);
  }
  // Gives up the handle without the shutdown.
  HMODULE Release() {
    HMODULE h = m_h;
    m_h = nullptr;
    return h;
  }
  explicit operator bool() const { return m_h != nullptr; }
  template <class F>
  F fn(const char* name) const {
    return reinterpret_cast<F>(GetProcAddress(m_h, name));
  }
  std::wstring SuiteFolder() const { return Text("ProbeGetSuiteFolder"); }
  std::wstring KernelPath() const { return Text("ProbeGetPluginKernelPath"); }
  void SetDriverAnswer(uint32_t answer) const { fn<void (*)(uint32_t)>("ProbeSetDriverAnswer")(answer); }
  HMODULE handle() const { return m_h; }

 private:
  std::wstring Text(const char* name) const {
    wchar_t buf[1024] = {};
    fn<int (*)(wchar_t*, int)>(name)(buf, 1024);
    return buf;
  }
  HMODULE m_h;
};

class SuiteLayout {
 public:
  SuiteLayout() { m_root = FreshTempFolder(L"velox-suite"); }
  ~SuiteLayout() { RemoveTree(m_root); }
  SuiteLayout(const SuiteLayout&) = delete;
  SuiteLayout& operator=(const SuiteLayout&) = delete;
  const std::wstring& Root() const { return m_root; }
  std::wstring Path(const std::wstring& relative) const { return m_root + L"\\" + relative; }

  void Write(const std::wstring& relative, const std::string& bytes) const {
    std::wstring path = Path(relative);
    MakeFolders(path.substr(0, path.rfind(L'\\')));
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (f != INVALID_HANDLE_VALUE) {
      WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
      CloseHandle(f);
    }
  }
  void Touch(const std::wstring& relative) const { Write(relative, "x"); }
  // Copies a file of the bin folder (relative to it) into the layout.
  bool Copy(const std::wstring& fromBin, const std::wstring& relative) const {
    std::wstring path = Path(relative);
    MakeFolders(path.substr(0, path.rfind(L'\\')));
    return CopyFileW((BinFolder() + L"\\" + fromBin).c_str(), path.c_str(), FALSE) != 0;
  }
  // A copy of the probe DLL with a name of its own, loaded from `folder`.
  ProbeModule LoadProbe(const std::wstring& folder) const {
    static int serial = 0;
    wchar_t name[64];
    wsprintfW(name, L"\\suiteprobe%d.dll", ++serial);
    std::wstring relative = folder + name;
    if (!Copy(L"suiteprobe.dll", relative)) return ProbeModule(nullptr);
    return ProbeModule(LoadLibraryW(Path(relative).c_str()));
  }

 private:
  std::wstring m_root;
};

// Sets the App Paths key of the suite's main program for a test and puts
// back what was there. The key is shared by every process of the wine
// prefix: a test executable using this takes the app_paths resource lock
// (velox_uses_app_paths in its CMakeLists.txt).
class AppPathsGuard {
 public:
  static constexpr const wchar_t* kKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Rezuveradi.exe";
  AppPathsGuard() { m_had = Read(L"Path", &m_path) | (Read(nullptr, &m_default) << 1); }
  ~AppPathsGuard() {
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, kKey);
    if (m_had) Set(m_had & 1 ? m_path.c_str() : nullptr, m_had & 2 ? m_default.c_str() : nullptr);
  }
  // NULL leaves a value out; both NULL removes the key.
  void Set(const wchar_t* path, const wchar_t* defaultValue, DWORD type = REG_SZ) {
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, kKey);
    if (!path && !defaultValue) return;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return;
    if (path)
      RegSetValueExW(key, L"Path", 0, type, reinterpret_cast<const BYTE*>(path),
                     static_cast<DWORD>((wcslen(path) + 1) * sizeof(wchar_t)));
    if (defaultValue)
      RegSetValueExW(key, nullptr, 0, type, reinterpret_cast<const BYTE*>(defaultValue),
                     static_cast<DWORD>((wcslen(defaultValue) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }

 private:
  int Read(const wchar_t* name, std::wstring* out) {
    wchar_t buf[1024] = {};
    DWORD bytes = sizeof(buf) - sizeof(wchar_t);
    if (SHGetValueW(HKEY_LOCAL_MACHINE, kKey, name, nullptr, buf, &bytes) != ERROR_SUCCESS) return 0;
    *out = buf;
    return 1;
  }
  int m_had = 0;
  std::wstring m_path, m_default;
};

}  // namespace velox_test
