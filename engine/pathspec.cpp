/*
 * Turns a short path reference into the path of an existing file. Kinds 1 and 2 read a file path
 * from a registry key, keep its folder and append the relative part; kind 3 looks for the name in
 * the localicon folder below the module's folder. The relative part is joined by
 * AppendContainedPath, and the result must exist before it is handed out.
 */
#include "engine/pathspec.h"

#include <shlobj.h>
#include <shlwapi.h>

#include "engine/entryhelpers.h"
#include "engine/pathref.h"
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
  // Reports success even when no helper was bound, so the attempt is made once per process and a
  // null helper stays null; callers have to cope with that.
  return TRUE;
}

IWbxFileHelper* Helper() {
  InitOnceExecuteOnce(&g_helperOnce, BindHelper, nullptr, nullptr);
  return g_helper;
}

}  // namespace

bool AppendContainedPath(const std::wstring& folder, const std::wstring& relative, std::wstring& out) {
  if (!IsContainedRelativePath(relative)) return false;
  wchar_t joined[MAX_PATH] = {};
  // lstrcpynW would silently cut a longer folder, and the cut path could name a different one.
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
  // The 32-bit view goes first, the 64-bit view only when that open fails. from64 remembers which
  // one answered, because a path from the 64-bit view may lie where a 32-bit process is redirected
  // elsewhere.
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
  // The registry may hold a string without its terminator. "C:\a.exe" stored properly has 18
  // bytes, so chars is 9 and value[8] must be zero.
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
  PathReference ref;
  if (!ParsePathReference(reference, ref)) return 0;
  std::wstring found;
  if (ref.kind == 1 || ref.kind == 2) {
    std::wstring key = std::wstring(ref.kind == 1 ? kAppPathsKey : kUninstallKey) + L"\\" + ref.key;
    // A null value name reads the key's default value, where App Paths keeps the program's path.
    found = ReadRegistryFolderPath(key, ref.kind == 1 ? nullptr : L"UninstallString", ref.relative);
    if (found.empty() || !PathFileExistsW(found.c_str())) return 0;
  } else {
    CString folder;
    if (!GetKnownPath(kPathModuleFolder, folder)) return 0;
    AppendPath(folder, L"localicon");
    if (!PathIsDirectoryW(folder)) {
      // Creates the missing folder for later calls; a new folder holds no file to return now.
      SHCreateDirectoryExW(nullptr, folder, nullptr);
      return 0;
    }
    // A file name, not a path: nothing outside the cache folder is handed out.
    if (ref.relative.find_first_of(L"\\/") != std::wstring::npos) return 0;
    if (!AppendContainedPath(folder.GetString(), ref.relative, found) || !PathFileExistsW(found.c_str())) return 0;
  }
  // Assigned last, so `path` is untouched whenever 0 is returned.
  path = found;
  return 1;
}
