/*
 * Finds the suite's folder, decides whether a sibling file may be used, and loads and unloads
 * sibling modules, alongside helpers for class factories, file reading and restarting. A trust
 * question goes first to the self-protection driver; without its yes, the base library is bound
 * and asked. That binding itself goes through LoadTrustedLibrary, which relies on the driver or
 * the file's own signature, so the two checks do not call each other in a circle. What a binding
 * yields is kept in a loader state under its lock until UnbindSiblingLibrary clears it.
 */
#include "module/suite/suite.h"

#include <shlwapi.h>
#include <winioctl.h>

#include "module/trust/signature_check.h"
#include "platform/atlsync.h"
#include "platform/ownedhandle.h"

CVantalBaseExportFuncs g_vantalBaseFuncs;
CVantalConfExportFuncs g_vantalConfFuncs;
CVantalUtilExportFuncs g_vantalUtilFuncs;

namespace {

const wchar_t kMainProgram[] = L"RezuveRadi.exe";
const wchar_t kAppPathsKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Rezuveradi.exe";
const wchar_t kDriverDevice[] = L"\\\\.\\VantalSelfProtection";
const DWORD kDriverProtectsProcess = 0x22204C;  // CTL_CODE(0x22, 0x813, METHOD_BUFFERED, FILE_ANY_ACCESS)

// Passing this function's own address finds the module that contains the code, whichever program
// hosts it. The reference count is left unchanged, so the handle must not be freed.
HMODULE ThisModule() {
  HMODULE h = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &h);
  return h;
}

bool FileExists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// An absent device and a failed request both give 0, so callers cannot tell "no driver" from "not
// protected". Attribute access is enough to open the device because the control code demands no
// particular access.
uint32_t QueryDriver(DWORD processId) {
  HANDLE device = CreateFileW(kDriverDevice, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return 0;
  DWORD answer = 0;
  DWORD returned = 0;
  BOOL ok = DeviceIoControl(device, kDriverProtectsProcess, &processId, sizeof(processId), &answer, sizeof(answer),
                            &returned, nullptr);
  CloseHandle(device);
  return ok ? answer : 0;
}

HookSlot<DriverQueryFn> g_driverQuery;

// The full path of a file name, for comparing module paths.
CString FullPathOf(const wchar_t* path) {
  CString full;
  DWORD n = GetFullPathNameW(path, MAX_PATH, full.GetBuffer(MAX_PATH), nullptr);
  // For a buffer that is too small GetFullPathNameW returns the size it needs, so a result of
  // MAX_PATH or more means failure and leaves the string empty.
  full.ReleaseBuffer(n > 0 && n < MAX_PATH ? static_cast<int>(n) : 0);
  return full;
}

}  // namespace

HookSlot<DriverQueryFn>& DriverQueryForTesting() { return g_driverQuery; }

uint32_t IsProcessProtectedByDriver(DWORD processId) {
  // The slot is read once, so the pointer tested is the pointer called even if the slot changes in
  // between.
  DriverQueryFn query = g_driverQuery.Get();
  return query ? query(processId) : QueryDriver(processId);
}

// Tries this module's own folder, then its parent, then the App Paths key. The first two count
// only when the main program is found there; the registry value is returned without that test.
CString GetSuiteFolder() {
  wchar_t folder[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(ThisModule(), folder, MAX_PATH);
  // A failed or cut-off module path is emptied, which skips both file probes and leaves the
  // registry as the source.
  if (n == 0 || n >= MAX_PATH) folder[0] = 0;
  PathRemoveFileSpecW(folder);

  wchar_t candidate[MAX_PATH];
  lstrcpynW(candidate, folder, MAX_PATH);
  if (folder[0] && PathAppendW(candidate, kMainProgram) && FileExists(candidate)) return CString(folder);

  // The first probe changed the candidate, so it is copied afresh. PathAppendW resolves the dots:
  // from C:\Suite\sub the candidate becomes C:\Suite\RezuveRadi.exe, and removing the file name
  // leaves C:\Suite.
  lstrcpynW(candidate, folder, MAX_PATH);
  if (folder[0] && PathAppendW(candidate, L"..\\RezuveRadi.exe") && FileExists(candidate)) {
    PathRemoveFileSpecW(candidate);
    return CString(candidate);
  }

  HKEY key = nullptr;
  CString result;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kAppPathsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    wchar_t value[MAX_PATH + 1] = {};
    DWORD type = 0;
    DWORD bytes = MAX_PATH * sizeof(wchar_t);
    if (RegQueryValueExW(key, L"Path", nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
      // Registry text need not be stored with a terminator, so one is written after the data: 20
      // bytes put it at index 10. A full 520 bytes put it at index 260, the spare element beyond
      // the size offered to the query.
      value[bytes / sizeof(wchar_t) < MAX_PATH ? bytes / sizeof(wchar_t) : MAX_PATH] = 0;
      result = value;
    }
    RegCloseKey(key);
  }
  return result;
}

// A module that exports InitLibs must have it succeed with 0; CreateObject does not make up for a
// failure there. Without InitLibs, CreateObject alone is enough. Callers hold the state's lock, as
// BindSiblingLibraryOnce does, because the fields are written here without taking it.
int BindSiblingLibrary(const wchar_t* path, CVantalLoaderState& state) {
  HMODULE module = LoadTrustedLibrary(path);
  if (!module) return 0;
  auto initLibs = reinterpret_cast<PFN_InitLibs>(GetProcAddress(module, "InitLibs"));
  state.CreateObject = reinterpret_cast<PFN_CreateObject>(GetProcAddress(module, "CreateObject"));
  state.module = module;
  if (initLibs) {
    state.table.count = kBaseExportTableCapacity;
    int r = initLibs(&state.table);
    if (r == 0) {
      // The count goes in as the capacity and may come back changed. Cutting it back keeps later
      // index checks against the count within the capacity.
      if (state.table.count > kBaseExportTableCapacity) state.table.count = kBaseExportTableCapacity;
      return 1;
    }
  } else if (state.CreateObject) {
    return 1;
  }
  FreeLibrary(module);
  state.module = nullptr;
  state.CreateObject = nullptr;
  return 0;
}

// A failure is remembered like a success: later calls return the stored result and ignore their
// path until the state is unbound. The lock is held during the load, so a second thread waits for
// the outcome instead of loading too.
int BindSiblingLibraryOnce(const wchar_t* path, CVantalLoaderState& state) {
  CScopedCriticalSection lock(&state.lock);
  if (!state.tried) {
    state.bound = BindSiblingLibrary(path, state);
    state.tried = 1;
  }
  return state.bound;
}

void UnbindSiblingLibrary(CVantalLoaderState& state) {
  HMODULE module;
  {
    CScopedCriticalSection lock(&state.lock);
    module = state.module;
    state.module = nullptr;
    state.CreateObject = nullptr;
    state.table = BaseExportTable{};
    state.table.count = kBaseExportTableCapacity;
    state.tried = 0;
    state.bound = 0;
  }
  // Freed after the lock is released, so the module's unload code does not run under it. The state
  // is already cleared by then, and QueryBaseLibraryFileTrust holds the same lock throughout its
  // calls, so it cannot still be inside the module.
  if (module) FreeLibrary(module);
}

// A yes from the driver about the current process settles the matter without looking at the path.
// Otherwise a base library that cannot be located or bound means 0.
int IsTrustedSiblingFile(const wchar_t* path) {
  if (IsProcessProtectedByDriver(GetCurrentProcessId())) return 1;
  wchar_t basePath[MAX_PATH] = {};
  CString suite = GetSuiteFolder();
  lstrcpynW(basePath, suite, MAX_PATH);
  if (!PathAppendW(basePath, L"VantalBase.dll")) return 0;
  if (!BindSiblingLibraryOnce(basePath, g_vantalBaseFuncs)) return 0;
  return QueryBaseLibraryFileTrust(g_vantalBaseFuncs, path);
}

int QueryBaseLibraryFileTrust(CVantalLoaderState& state, const wchar_t* path) {
  // Under the lock: the table is read whole, and the module cannot be
  // unbound while it is called.
  CScopedCriticalSection lock(&state.lock);
  // The exported table function is preferred, and its answer is final even when it is 0. The
  // object route serves a module whose table lacks that entry.
  if (state.bound && state.table.count > kBaseTrustEntry && state.table.entries[kBaseTrustEntry]) {
    auto trusted = reinterpret_cast<PFN_BaseIsFileTrusted>(state.table.entries[kBaseTrustEntry]);
    return trusted(path, 0) ? 1 : 0;
  }
  if (!state.CreateObject) return 0;
  IBaseFileInfo* info = nullptr;
  if (FAILED(state.CreateObject(CLSID_BaseFileInfo, reinterpret_cast<void**>(&info))) || !info) return 0;
  int result = 0;
  if (info->Open(path, 0)) {
    uint32_t v = 0;
    // Three properties are tried in turn and the first match decides. For property 4, a value of
    // 0x2000 gives 2 after the shift and mask and passes, while 0x1000 gives 1 and moves on.
    // Setting v to 0 before each further query keeps the previous property's bits out of the next
    // test.
    if (info->QueryProperty(4, &v) && (((v >> 12) & 0xF) == 2 || ((v >> 12) & 0xF) == 3)) {
      result = 1;
    } else if (v = 0, info->QueryProperty(5, &v) && (v & 0xF0000) == 0x30000) {
      result = 1;
    } else if (v = 0, info->QueryProperty(3, &v) && (v & 0xF00) == 0x300) {
      result = 1;
    }
  }
  info->Release();
  return result;
}

HMODULE LoadTrustedLibrary(const wchar_t* path) {
  if (!path || !*path) return nullptr;
  CString full = FullPathOf(path);
  if (full.IsEmpty()) return nullptr;

  // A module already in the process passes only when it was loaded from
  // this very file; one of the same name from elsewhere is not vouched for.
  if (HMODULE loaded = GetModuleHandleW(full)) {
    wchar_t name[520] = {};
    DWORD n = GetModuleFileNameW(loaded, name, 520);
    // LoadLibraryW on the loaded module adds a reference, so the caller owes one FreeLibrary here
    // just as after a fresh load.
    if (n >= 1 && n < 520 && FullPathOf(name).CompareNoCase(full) == 0) return LoadLibraryW(name);
  }

  // Held open against writers and deleters while it is checked and loaded,
  // so that the checked file is the loaded file.
  const COwnedHandle pinned(
      CreateFileW(full, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!pinned) return nullptr;
  if (IsProcessProtectedByDriver(GetCurrentProcessId())) return LoadLibraryW(full);
  int kind = -1;
  // Passing the certificate check is not enough: kinds 3 and -1 are still refused.
  if (CheckModuleCertificate(full, &kind) && kind != 3 && kind != -1) return LoadLibraryW(full);
  return nullptr;
}

// The kind is set to -1 first and filled in only for an accepted verdict, so a refused file leaves
// no usable kind behind.
int CheckModuleCertificate(const wchar_t* path, int* kind) {
  if (kind) *kind = -1;
  int verdict = 0;
  int signatureKind = -1;
  if (!RunModuleSignatureCheck(path, &verdict, &signatureKind)) return 0;
  if (verdict != 2 && verdict != 3) return 0;
  if (kind) *kind = signatureKind;
  return 1;
}

// The factory is released whether or not the instance was created. When no factory is obtained,
// the output pointer is not written, so callers should set it beforehand.
HRESULT CreateInstanceFromModule(REFCLSID clsid, const LoadedModuleRecord* record, REFIID iid, void** out,
                                 IUnknown* outer) {
  if (!record || !record->DllGetClassObject) return E_FAIL;
  IClassFactory* factory = nullptr;
  HRESULT hr = record->DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  if (!factory) return E_NOINTERFACE;
  hr = factory->CreateInstance(outer, iid, out);
  factory->Release();
  return hr;
}

void ReadWholeFile(const wchar_t* path, BYTE** buffer, DWORD* size) {
  if (!buffer || !size) return;
  *buffer = nullptr;
  *size = 0;
  HANDLE file =
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD high = 0;
  DWORD length = GetFileSize(file, &high);
  // A failed size or one near 4 GiB would wrap the allocation below.
  if (length != INVALID_FILE_SIZE && high == 0 && length > 0 && length <= 0x7FFFFFF0u) {
    BYTE* data = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, length + 8));
    if (data) {
      DWORD read = 0;
      // A short read counts as a failure, so a caller gets the complete file or NULL and 0, never
      // a part.
      if (ReadFile(file, data, length, &read, nullptr) && read == length) {
        *buffer = data;
        *size = length;
      } else {
        HeapFree(GetProcessHeap(), 0, data);
      }
    }
  }
  CloseHandle(file);
}

// The path lies beside VeloxOpt.dll as loaded in this process, and is empty when that module is
// not loaded. The ini file itself need not exist.
CString GetCoravelIniPath() {
  wchar_t path[MAX_PATH] = {};
  HMODULE self = GetModuleHandleW(L"VeloxOpt.dll");
  DWORD n = self ? GetModuleFileNameW(self, path, MAX_PATH) : 0;
  if (n == 0 || n >= MAX_PATH) return CString();
  PathRemoveFileSpecW(path);
  if (!PathAppendW(path, L"Coravels.ini")) return CString();
  return CString(path);
}

namespace {
HookSlot<RebootFn> g_rebootForTesting;
}  // namespace

HookSlot<RebootFn>& RebootForTesting() { return g_rebootForTesting; }

int RebootComputer() {
  if (RebootFn reboot = g_rebootForTesting.Get()) return reboot();
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return 0;
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  BOOL looked = LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid);
  // AdjustTokenPrivileges can report success without granting the privilege and tells this only
  // through the last error. That is therefore cleared before the call and read before CloseHandle
  // can change it.
  SetLastError(ERROR_SUCCESS);
  if (looked) AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  DWORD error = looked ? GetLastError() : ERROR_NO_SUCH_PRIVILEGE;
  CloseHandle(token);
  if (error != ERROR_SUCCESS) return 0;
  // A result of 1 means the restart was accepted, not finished: ExitWindowsEx returns while the
  // shutdown goes on.
  return ExitWindowsEx(EWX_REBOOT, 0x80020000) ? 1 : 0;
}

// Compares just the file name of the process's executable, ignoring case; its folder plays no
// part.
bool IsHostedByMainProgram() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  return lstrcmpiW(PathFindFileNameW(path), kMainProgram) == 0;
}
