// A system library loaded from the system folder by its full path: a bare
// name would also search the host's folder and the current directory.
#pragma once

#include <windows.h>

inline HMODULE LoadSystemLibrary(const wchar_t* name, DWORD flags = 0) {
  wchar_t path[MAX_PATH] = {};
  UINT n = GetSystemDirectoryW(path, MAX_PATH);
  if (!name || n == 0 || n + 1 + lstrlenW(name) >= MAX_PATH) return nullptr;
  lstrcatW(path, L"\\");
  lstrcatW(path, name);
  return LoadLibraryExW(path, nullptr, flags);
}
