/*
 * Reads and changes the registry values that decide whether signing in leads to the desktop or to
 * the Start screen, and checks for two toast helper files. GetStartScreenClass selects the rules:
 * two per-user values on Windows 10, OpenAtLogon alone on Windows 8.1, and a machine-wide value
 * otherwise. OpenAtLogon runs opposite to the `desktop` arguments, so 0 stands for the desktop.
 * The class and the writes of ShSetDword can be replaced through hooks.
 */
#include "extras/startscreen.h"

#include "module/system/knownpath.h"
#include "module/system/osinfo.h"

#include <windows.h>
#include <shlwapi.h>

namespace {

const wchar_t kStartPageKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartPage";
const wchar_t kAdvancedKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";
const wchar_t kWrenboxKey[] = L"SOFTWARE\\RezuveRadi\\Wrenbox";
const wchar_t kOpenAtLogon[] = L"OpenAtLogon";
const wchar_t kEnableStartMenu[] = L"EnableStartMenu";
const wchar_t kBypassMetroDesktop[] = L"BypassMetroDesktop";

const REGSAM kWriteAccess = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;  // 0x2001F

HookSlot<StartScreenClassFn> g_class_hook;
HookSlot<StartScreenWriteFn> g_write;

// True when `name` under HKCU `key` is a REG_DWORD equal to `wanted`, or when
// it is missing, unreadable or of another type.
bool DwordIsOrMissing(const wchar_t* key, const wchar_t* name, DWORD wanted) {
  HKEY hkey = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &hkey) != ERROR_SUCCESS) return true;
  DWORD type = 0, value = 0, size = sizeof(value);
  // Data longer than 4 bytes fails with ERROR_MORE_DATA and so counts as missing, which gives
  // true.
  LONG rc = RegQueryValueExW(hkey, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(hkey);
  if (rc == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(DWORD)) return value == wanted;
  return true;
}

// SHGetValueW into a 4-byte buffer preset to 0, the type ignored.
bool ShGetDword(HKEY root, const wchar_t* key, const wchar_t* name, DWORD& value) {
  // The preset matters for values shorter than 4 bytes: the bytes not filled stay 0. Unlike
  // DwordIsOrMissing, a missing value gives false here.
  value = 0;
  DWORD size = sizeof(value);
  return SHGetValueW(root, key, name, nullptr, &value, &size) == ERROR_SUCCESS;
}

bool ShSetDword(HKEY root, const wchar_t* key, const wchar_t* name, DWORD value) {
  if (StartScreenWriteFn write = g_write.Get()) return write(root, key, name, value) == ERROR_SUCCESS;
  // SHSetValueW creates the key when it does not exist, so callers need not.
  return SHSetValueW(root, key, name, REG_DWORD, &value, sizeof(value)) == ERROR_SUCCESS;
}

void WriteDwordCreating(const wchar_t* key, const wchar_t* name, DWORD value) {
  HKEY hkey = nullptr;
  LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, kWriteAccess, &hkey);
  // Only a missing key is created; any other error, such as denied access, ends the write without
  // a report.
  if (rc == ERROR_FILE_NOT_FOUND)
    rc = RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, kWriteAccess, nullptr, &hkey, nullptr);
  if (rc != ERROR_SUCCESS) return;
  RegSetValueExW(hkey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(hkey);
}

}  // namespace

StartScreenClass GetStartScreenClass() {
  if (StartScreenClassFn test = g_class_hook.Get()) return test();
  // The order sets the fallback: whatever is neither Windows 10 nor 8.1 is handled by the Windows
  // 8 rules.
  if (IsWindows10()) return kStartScreenWin10;
  if (IsWindows81()) return kStartScreenWin81;
  return kStartScreenWin8;
}

HookSlot<StartScreenClassFn>& StartScreenClassForTesting() { return g_class_hook; }
HookSlot<StartScreenWriteFn>& StartScreenWriteForTesting() { return g_write; }

bool IsStartMenuEnabled() { return DwordIsOrMissing(kAdvancedKey, kEnableStartMenu, 1); }

bool IsOpenAtLogonOff() { return DwordIsOrMissing(kStartPageKey, kOpenAtLogon, 0); }

bool IsBootToDesktopOn() {
  DWORD value = 0;
  switch (GetStartScreenClass()) {
    case kStartScreenWin10:
      // Either value is enough. Since both tests take a missing value as a match, a profile with
      // neither value counts as booting to the desktop.
      return IsStartMenuEnabled() || IsOpenAtLogonOff();
    case kStartScreenWin81:
      // Here the value must exist: without it the answer is false, unlike on Windows 10.
      return ShGetDword(HKEY_CURRENT_USER, kStartPageKey, kOpenAtLogon, value) && value == 0;
    default:
      return ShGetDword(HKEY_LOCAL_MACHINE, kWrenboxKey, kBypassMetroDesktop, value) && value == 1;
  }
}

bool SetOpenAtLogon81(bool desktop) {
  const DWORD wanted = desktop ? 0 : 1;
  DWORD value = 0;
  // Skips the write when the value is already right. A missing value never matches, so it gets
  // written even when 1 is wanted.
  if (ShGetDword(HKEY_CURRENT_USER, kStartPageKey, kOpenAtLogon, value) && value == wanted) return true;
  return ShSetDword(HKEY_CURRENT_USER, kStartPageKey, kOpenAtLogon, wanted);
}

// For the desktop this writes OpenAtLogon 0 and EnableStartMenu 1, otherwise 1 and 0. Both are
// needed, because IsBootToDesktopOn reports the desktop as soon as one of them matches.
void SetOpenAtLogon10(bool desktop) {
  WriteDwordCreating(kStartPageKey, kOpenAtLogon, desktop ? 0 : 1);
  WriteDwordCreating(kAdvancedKey, kEnableStartMenu, desktop ? 1 : 0);
}

bool SetBootToDesktop(bool desktop) {
  switch (GetStartScreenClass()) {
    case kStartScreenWin10:
      SetOpenAtLogon10(desktop);
      return true;
    case kStartScreenWin81:
      SetOpenAtLogon81(desktop);  // its failure is not the caller's concern
      return true;
    default:
      // A missing value reads as off, so switching off then writes nothing. Only this branch
      // passes on a failed write, which is likely without administrator rights as the value lies
      // under HKEY_LOCAL_MACHINE.
      if (IsBootToDesktopOn() == desktop) return true;
      return ShSetDword(HKEY_LOCAL_MACHINE, kWrenboxKey, kBypassMetroDesktop, desktop ? 1 : 0);
  }
}

bool ResetBootToDesktop() {
  DWORD value = 0;
  switch (GetStartScreenClass()) {
    case kStartScreenWin10:
      SetOpenAtLogon10(false);
      return true;
    case kStartScreenWin81:
      // Anything but an existing 1 is rewritten, a missing value included; a failed write still
      // returns true.
      if (!(ShGetDword(HKEY_CURRENT_USER, kStartPageKey, kOpenAtLogon, value) && value == 1))
        ShSetDword(HKEY_CURRENT_USER, kStartPageKey, kOpenAtLogon, 1);
      return true;
    default:
      // Writes 0 only over an existing 1, so the key is not created just to hold the default.
      if (!IsBootToDesktopOn()) return true;
      return ShSetDword(HKEY_LOCAL_MACHINE, kWrenboxKey, kBypassMetroDesktop, 0);
  }
}

bool HasToastHelperFilesIn(const wchar_t* folder) {
  if (!folder || !*folder) return false;
  CString path(folder);
  AppendPath(path, L"Sollenby.dll");
  if (!PathFileExistsW(path)) return false;
  // AppendPath has changed `path`, so it starts from the folder again for the second file; both
  // files must exist.
  path = folder;
  AppendPath(path, L"Vantalbramlettoast.exe");
  return PathFileExistsW(path) != FALSE;
}

bool HasToastHelperFiles() {
  CString folder;
  // An unknown module folder counts as files not present.
  if (!GetKnownPath(kPathModuleFolder, folder)) return false;
  return HasToastHelperFilesIn(folder);
}
