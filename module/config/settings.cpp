/*
 * Reads small settings from the registry and from ini files, and adds helpers for usage reporting,
 * icons and text. Values in ini files beside the module are found through ModuleFolderFile and
 * read through the shared config factory, with a default when the path is unknown. The extra-info
 * path is built while file-scope objects are initialised, whereas the usage client is created on
 * first request and loads its library when an event is first reported.
 */
#include "module/config/settings.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "module/config/config.h"
#include "module/suite/kernel.h"
#include "module/suite/suite.h"
#include "module/system/knownpath.h"
#include "platform/atlsync.h"

namespace {

const wchar_t kMonitorKey[] = L"SOFTWARE\\RezuveRadi\\morvane";
const wchar_t kIpcKey[] = L"SOFTWARE\\RezuveRadi\\ipc";

// Leaves `*out` untouched on failure, so a caller keeps its preset. A value of another type or
// size counts as missing.
bool ReadDword(HKEY key, const wchar_t* name, DWORD* out) {
  DWORD type = 0, value = 0, size = sizeof(value);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof(value))
    return false;
  *out = value;
  return true;
}

// The record of the last read; the lock keeps a reader on one thread from
// seeing half of a write on another.
CComAutoCriticalSection& MonitorLock() {
  static CComAutoCriticalSection lock;
  return lock;
}
MonitorIpcState g_monitorState = {0, -1, -1};

CString ModuleFolderFile(const wchar_t* name) {
  CString path;
  if (!GetKnownPath(kPathModuleFolder, path)) return CString();
  AppendPath(path, name);
  return path;
}

CString BuildExtraInfoIniPath() { return ModuleFolderFile(L"wbxextrainfo.ini"); }

// Built when the module loads.
const CString g_extraInfoIniPath = BuildExtraInfoIniPath();

int32_t ReadPolicySwitch(const wchar_t* key) {
  CString path = ModuleFolderFile(L"ent_Coravels.ini");
  if (path.IsEmpty()) return 1;
  ConfigEntry* entry = GetConfigObjectFactory()->GetConfig(path);
  if (!entry) return 1;
  return static_cast<int32_t>(ReadProfileInt(entry, L"zj", key, 1));
}

// ExtractIconW answers 1 for a file that holds no icons.
HICON ValidIcon(HICON icon) { return reinterpret_cast<UINT_PTR>(icon) > 1 ? icon : nullptr; }

// A prefix test that ignores case: only the length of `name` is compared.
bool MarkerIs(const wchar_t* marker, const wchar_t* name) { return _wcsnicmp(marker, name, wcslen(name)) == 0; }

}  // namespace

MonitorIpcState ReadMonitorIpcState() {
  MonitorIpcState state = {0, -1, -1};
  HKEY monitor = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMonitorKey, 0, KEY_READ, &monitor) == ERROR_SUCCESS) {
    DWORD fileMon = 0, mon = 0;
    // Both switches must be 1 before the second key is opened; otherwise the state stays {0, -1,
    // -1}.
    if (ReadDword(monitor, L"FileMonAccess", &fileMon) && ReadDword(monitor, L"MonAccess", &mon) && fileMon == 1 &&
        mon == 1) {
      HKEY ipc = nullptr;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kIpcKey, 0, KEY_READ, &ipc) == ERROR_SUCCESS) {
        DWORD rrm = static_cast<DWORD>(-1), frm = static_cast<DWORD>(-1);
        // The state is filled in only when both values were read, so a caller does not get one
        // without the other.
        if (ReadDword(ipc, L"rrm", &rrm) && ReadDword(ipc, L"frm", &frm)) {
          state.valid = 1;
          state.rrm = static_cast<int32_t>(rrm);
          state.frm = static_cast<int32_t>(frm);
        }
        RegCloseKey(ipc);
      }
    }
    RegCloseKey(monitor);
  }
  // Taken after the registry reads, so a slow read does not hold up other threads.
  CCritSecLock lock(MonitorLock());
  g_monitorState = state;
  return state;
}

// --- UsageDataClient ---

UsageDataClient::~UsageDataClient() {
  // Left alone at unload: the library stays loaded for the process, and at
  // exit it may already have been told to detach.
}

void UsageDataClient::Load() {
  CString path;
  if (!GetKnownPath(kPathExeFolder, path)) return;
  AppendPath(path, L"VantalUData.dll");
  // The file is checked before the load, because loading a library already runs its code.
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES || !IsTrustedSiblingFile(path)) return;
  // The handle is kept between calls, so a repeated Load adds no further reference to the library.
  if (!module) module = LoadLibraryW(path);
  if (!module) return;
  auto create = reinterpret_cast<PFN_VantalUDataCreateInterface>(GetProcAddress(module, "CreateInterface"));
  if (!create) return;
  // The old interface goes first. If creating the new one fails, the pointer stays null and the
  // next Report tries again.
  if (iface) {
    iface->Release();
    iface = nullptr;
  }
  IVantalUserData* made = nullptr;
  if (SUCCEEDED(create(IID_IVantalUserData, reinterpret_cast<void**>(&made)))) iface = made;
}

int UsageDataClient::Report() {
  if (!iface) Load();
  if (iface) iface->ReportEvent(kUsageDataOneClickEvent);
  return 1;
}

UsageDataClient& GetUsageDataClient() {
  static UsageDataClient client;
  return client;
}

// --- Settings paths ---

const CString& GetExtraInfoIniPath() { return g_extraInfoIniPath; }

void WriteBramletLtm(int n) {
  // The longest int, -2147483648, takes 11 characters and a terminator, so 16 is enough.
  wchar_t text[16] = {};
  wsprintfW(text, L"%d", n);
  WritePrivateProfileStringW(L"bramlet", L"ltm", text, g_extraInfoIniPath);
}

CString GetSuiteDataFolder(const wchar_t* name) {
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(
          SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder)) ||
      !folder[0])
    return CString();
  CString path(folder);
  path.TrimRight(L'\\');
  path += L"\\Rezuveradi\\wrenbox";
  // Creates missing parent folders as well. The result is not looked at: the path is returned even
  // if the folder could not be made.
  SHCreateDirectoryExW(nullptr, path, nullptr);
  path += L'\\';
  if (name && *name) path += name;
  return path;
}

CString GetExtraInfo2IniPath() { return GetSuiteDataFolder(L"wbxextrainfo2.ini"); }
CString GetSvdlIniPath() { return GetSuiteDataFolder(L"svdl.ini"); }

int32_t IsShareAllowedByPolicy() { return ReadPolicySwitch(L"share"); }
int32_t IsPtseAllowedByPolicy() { return ReadPolicySwitch(L"ptse"); }

int IsFawSwitchOn() {
  CString path = ModuleFolderFile(L"Coravels.ini");
  if (path.IsEmpty()) return 0;
  ConfigEntry* entry = GetConfigObjectFactory()->GetConfig(path);
  // Without a config entry the same value is read straight from the ini file.
  UINT value = entry ? ReadProfileInt(entry, L"SysOptSwitch", L"faw", 0)
                     : GetPrivateProfileIntW(L"SysOptSwitch", L"faw", 0, path);
  return value == 1 ? 1 : 0;
}

// --- Helpers ---

HICON LoadItemIcon(const wchar_t* path) {
  if (!path || !*path || !PathFileExistsW(path)) return nullptr;
  const wchar_t* ext = PathFindExtensionW(path);
  if (!ext) return nullptr;
  // A file name cannot contain "?", so these two markers never clash with a real extension. A
  // folder without an extension matches no branch below and gets the shell's icon; a file without
  // one is searched for icons first.
  const wchar_t* marker = *ext ? ext : (PathIsDirectoryW(path) ? L"?dir" : L"?RES");
  HINSTANCE process = GetModuleHandleW(nullptr);
  HICON icon = nullptr;
  if (MarkerIs(marker, L".exe")) {
    icon = ValidIcon(ExtractIconW(process, path, 0));
  } else if (MarkerIs(marker, L".ICO")) {
    icon = static_cast<HICON>(LoadImageW(nullptr, path, IMAGE_ICON, 32, 32, LR_LOADFROMFILE));
  } else if (MarkerIs(marker, L"?RES") || MarkerIs(marker, L".ime")) {
    icon = ValidIcon(ExtractIconW(process, path, 0));
    // A file with no icon resources may itself be an icon image.
    if (!icon) icon = static_cast<HICON>(LoadImageW(nullptr, path, IMAGE_ICON, 32, 32, LR_LOADFROMFILE));
  }
  // Other file types, and failures above, end here with the icon the shell shows for the path.
  if (!icon) {
    SHFILEINFOW info = {};
    if (SHGetFileInfoW(path, 0, &info, sizeof(info), SHGFI_ICON)) icon = info.hIcon;
  }
  return icon;
}

CString FormatDurationMs(uint32_t ms) {
  uint32_t secondsTotal = ms / 1000;
  // 125500 ms gives 125 seconds, so 2 minutes and 5 seconds; 120000 ms gives 2 and 0, and the
  // seconds are left out.
  int minutes = static_cast<int>(secondsTotal / 60);
  int seconds = static_cast<int>(secondsTotal % 60);
  CString text;
  // Exclusive cases: under a second reads "0秒", not "0分".
  if (minutes == 0) {
    text.Format(L"%d\u79d2", seconds);
  } else if (seconds == 0) {
    text.Format(L"%d\u5206", minutes);
  } else {
    text.Format(L"%d\u5206%d\u79d2", minutes, seconds);
  }
  return text;
}

void EllipsizeText(CString& text, int width, HFONT font) {
  int length = text.GetLength();
  if (length == 0) return;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return;
  // Without a font the text is measured in the DC's default one.
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  SIZE size = {};
  if (GetTextExtentPoint32W(dc, text, length, &size) && size.cx > width) {
    int sum = 0;
    int i = 0;
    // Adds up single character widths and drops the character that reaches the limit. With a width
    // of 50 and characters 20 wide, the sums are 20, 40 and 60, so two characters stay. The dots
    // come on top of that.
    for (; i < length; ++i) {
      SIZE one = {};
      GetTextExtentPoint32W(dc, text.GetString() + i, 1, &one);
      sum += one.cx;
      if (sum >= width) break;
    }
    text = text.Left(i) + L"...";
  }
  // The caller's font must not be selected in the DC when it is deleted.
  if (old) SelectObject(dc, old);
  DeleteDC(dc);
}
