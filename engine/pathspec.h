// Short path references of startup entries turned into existing files:
// "1|||<App Paths key>|||<relative path>", "2|||<Uninstall key>|||<relative
// path>" or "3|||<file name in localicon>". A relative part may not leave
// the folder it is relative to.
#pragma once

#include <windows.h>

#include <string>

// 1 with an existing path in `path`, else 0.
int ResolvePathSpec(const wchar_t* reference, std::wstring& path);

// The folder of the file named by the value (REG_SZ or REG_EXPAND_SZ, at
// most 260 characters with its terminator) of HKLM `key`, with `relative`
// appended, when both exist; empty otherwise.
std::wstring ReadRegistryFolderPath(const std::wstring& key, const wchar_t* valueName, const std::wstring& relative);

bool PathFileExistsNoRedirect(const wchar_t* path);

// `folder` + `relative` when `relative` is a relative path that stays inside
// `folder` (no drive, no leading separator, no ".." part); false otherwise.
bool AppendContainedPath(const std::wstring& folder, const std::wstring& relative, std::wstring& out);
