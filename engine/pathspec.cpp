#include "engine/pathspec.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <vector>

#include "engine/entryhelpers.h"
#include "module/suite/kernel.h"
#include "module/system/knownpath.h"

namespace {

const wchar_t kAppPathsKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";
const wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The redirection service, bound by the first resolution and kept for the
// rest of the process (not released from a static destructor: the kernel
// may be gone by then).
INIT_ONCE g_helperOnce = INIT_ONCE_STATIC_INIT;
IWbxFileHelper* g_helper = nullptr;

BOOL CALLBACK BindHelper(PINIT_ONCE, PVOID, PVOID*) {
  if (g_pfnWbxPlugin) g_helper = static_cast<IWbxFileHelper*>(CreateKernelObject(kWbxFileHelper));
  return TRUE;
}

IWbxFileHelper* Helper() {
  InitOnceExecuteOnce(&g_helperOnce, BindHelper, nullptr, nullptr);
  return g_helper;
}

}  // namespace

bool AppendContainedPath(const std::wstring& folder, const std::wstring& relative, std::wstring& out) {
  if (relative.empty() || relative[0] == L'\\' || relative[0] == L'/' || relative.find(L':') != std::wstring::npos)
    return false;
  size_t start = 0;
  for (;;) {
    size_t end = relative.find_first_of(L"\\/", start);
    std::wstring part = relative.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    // Windows ignores trailing dots and blanks: "..." and ".. " climb too.
    size_t kept = part.find_last_not_of(L". ");
    if (kept == std::wstring::npos && part.find(L"..") != std::wstring::npos) return false;
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  wchar_t joined[MAX_PATH] = {};
  if (folder.size() >= MAX_PATH) return false;
  lstrcpynW(joined, folder.c_str(), MAX_PATH);
  if (!PathAppendW(joined, relative.c_str())) return false;
  out = joined;
  return true;
}

bool PathFileExistsNoRedirect(const wchar_t* path) {
  IWbxFileHelper* helper = Helper();
  CProfiledPtr<IWbxFileHelper> h(helper);
  if (!helper || !h->IsRedirectionNeeded()) return PathFileExistsW(path) != FALSE;
  void* state = nullptr;
  bool off = h->DisableRedirection(&state) != 0;
  bool exists = PathFileExistsW(path) != FALSE;
  if (off) h->RevertRedirection(state);
  return exists;
}

std::wstring ReadRegistryFolderPath(const std::wstring& key, const wchar_t* valueName, const std::wstring& relative) {
  HKEY handle = nullptr;
  bool from64 = false;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &handle) != ERROR_SUCCESS) {
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &handle) != ERROR_SUCCESS)
      return std::wstring();
    from64 = true;
  }
  wchar_t value[MAX_PATH + 1] = {};
  DWORD type = 0, bytes = MAX_PATH * sizeof(wchar_t);
  LSTATUS r = RegQueryValueExW(handle, valueName, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
  RegCloseKey(handle);
  if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::wstring();
  size_t chars = bytes / sizeof(wchar_t);
  // The terminator must be within the value itself.
  if (chars == 0 || value[chars - 1] != 0) return std::wstring();
  if (!value[0]) return std::wstring();
  bool exists = from64 ? PathFileExistsNoRedirect(value) : PathFileExistsW(value) != FALSE;
  if (!exists) return std::wstring();
  PathRemoveFileSpecW(value);
  std::wstring path;
  if (!AppendContainedPath(value, relative, path) || !PathFileExistsW(path.c_str())) return std::wstring();
  return path;
}

int ResolvePathSpec(const wchar_t* reference, std::wstring& path) {
  Helper();
  if (!reference || !*reference) return 0;
  std::vector<std::wstring> parts;
  SplitBySubstring(reference, L"|||", parts);
  if (parts.size() < 2) return 0;
  int kind = _wtoi(parts[0].c_str());
  std::wstring found;
  if (kind == 1 || kind == 2) {
    if (parts.size() != 3) return 0;
    std::wstring key = std::wstring(kind == 1 ? kAppPathsKey : kUninstallKey) + L"\\" + parts[1];
    found = ReadRegistryFolderPath(key, kind == 1 ? nullptr : L"UninstallString", parts[2]);
    if (found.empty() || !PathFileExistsW(found.c_str())) return 0;
  } else if (kind == 3) {
    if (parts.size() != 2) return 0;
    CString folder;
    if (!GetKnownPath(kPathModuleFolder, folder)) return 0;
    AppendPath(folder, L"localicon");
    if (!PathIsDirectoryW(folder)) {
      SHCreateDirectoryExW(nullptr, folder, nullptr);
      return 0;
    }
    // A file name, not a path: nothing outside the cache folder is handed out.
    if (parts[1].find_first_of(L"\\/") != std::wstring::npos) return 0;
    if (!AppendContainedPath(folder.GetString(), parts[1], found) || !PathFileExistsW(found.c_str())) return 0;
  } else {
    return 0;
  }
  path = found;
  return 1;
}
