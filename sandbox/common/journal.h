// Files beside the stand-in module that holds this code: its answers and
// its journal of calls.
#pragma once

#include <windows.h>

#include <string>

inline std::wstring BesideThisModule(const wchar_t* name) {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&BesideThisModule), &self);
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(self, path, MAX_PATH);
  std::wstring p(path);
  size_t slash = p.find_last_of(L"\\/");
  return (slash == std::wstring::npos ? std::wstring() : p.substr(0, slash + 1)) + name;
}

// One UTF-16 line appended to the journal.
inline void Journal(const wchar_t* file, const std::wstring& line) {
  HANDLE h = CreateFileW(BesideThisModule(file).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  std::wstring text = line + L"\n";
  DWORD n = 0;
  WriteFile(h, text.data(), DWORD(text.size() * sizeof(wchar_t)), &n, nullptr);
  CloseHandle(h);
}

// "key=value" of UTF-8 answer lines; empty when missing.
inline std::wstring AnswerIn(const std::string& text, const char* key) {
  std::string want = std::string(key) + "=";
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, want.size(), want) == 0) {
      std::string v = line.substr(want.size());
      wchar_t w[1024] = {};
      MultiByteToWideChar(CP_UTF8, 0, v.c_str(), -1, w, 1023);
      return w;
    }
    at = end + 1;
  }
  return L"";
}

// "key=value" of a UTF-8 text file beside the module; empty when missing.
inline std::wstring Answer(const wchar_t* file, const char* key) {
  HANDLE h =
      CreateFileW(BesideThisModule(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return L"";
  char buffer[4096] = {};
  DWORD n = 0;
  ReadFile(h, buffer, sizeof(buffer) - 1, &n, nullptr);
  CloseHandle(h);
  return AnswerIn(std::string(buffer, n), key);
}
