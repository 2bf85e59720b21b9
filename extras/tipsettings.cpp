/*
 * Answers whether a tip may be shown by reading the registry afresh on each call, and keeps the
 * showing count and the last-shown time there. A value that is missing or of the wrong type counts
 * as "never happened", so it does not hold a tip back. IsImeTipSuppressed and ShouldShowSeTip
 * combine the single checks; the first one that objects decides. Times go through TipClockNow, so
 * a test clock governs both stamps and comparisons.
 */
#include "extras/tipsettings.h"

#include <shlwapi.h>
#include <time.h>

#include "boottime/bootenv.h"
#include "extras/site.h"
#include "module/config/settings.h"

namespace {

// Holds the "ime" and "se" stamps and the "imesc" count. vantalsetip.cpp spells the same path for
// writing the stamps; the two must stay equal.
const wchar_t kTipKey[] = L"SOFTWARE\\RezuveRadi\\Wrenbox\\pt";
const wchar_t kSuiteKey[] = L"SOFTWARE\\RezuveRadi";
const wchar_t kImeUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillane";
const int64_t kSecondsPerDay = 86400;
const int64_t kSecondsPerHour = 3600;

HookSlot<TipClockFn> g_clock;
HookSlot<TipPolicyFn> g_policy;

int64_t Now() { return TipClockNow(); }
int32_t PtseAllowed() {
  TipPolicyFn policy = g_policy.Get();
  return policy ? policy() : IsPtseAllowedByPolicy();
}

// A REG_DWORD of an open key; false when missing or of another type.
bool QueryDword(HKEY key, const wchar_t* name, DWORD* value) {
  DWORD type = 0, size = sizeof(*value);
  return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof(*value);
}

// A string value of at most `capacity` - 1 characters, terminated.
bool QueryString(HKEY root, const wchar_t* keyName, const wchar_t* name, wchar_t* out, DWORD capacity) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  // One character is held back for the terminator, which the registry does not guarantee. With a
  // capacity of 261, 520 bytes are offered; longer data fails the query instead of being cut.
  DWORD type = 0, size = (capacity - 1) * sizeof(wchar_t);
  // A null or empty name reads the key's default value.
  LONG rc = RegQueryValueExW(key, name && *name ? name : nullptr, nullptr, &type, reinterpret_cast<BYTE*>(out), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  // size now holds the bytes read: 520 bytes put the terminator at index 260, the last of 261.
  out[size / sizeof(wchar_t) < capacity ? size / sizeof(wchar_t) : capacity - 1] = 0;
  return true;
}

bool NamesExistingFile(HKEY root, const wchar_t* key, const wchar_t* name, DWORD capacity) {
  wchar_t value[1024] = {};
  // Keeps the read inside the local buffer: the 1025 passed by ShouldShowSeTip becomes 1024.
  if (capacity > 1024) capacity = 1024;
  return QueryString(root, key, name, value, capacity) && value[0] && PathFileExistsW(value);
}

}  // namespace

HookSlot<TipClockFn>& TipClockForTesting() { return g_clock; }
int64_t TipClockNow() {
  TipClockFn clock = g_clock.Get();
  return clock ? clock() : static_cast<int64_t>(_time64(nullptr));
}
HookSlot<TipPolicyFn>& TipPolicyForTesting() { return g_policy; }

CString GetCoravelSettingsPath() { return BootModuleFile(L"Coravels.ini"); }

// A stamp 604799 seconds old divides to 6 days and is recent; at 604800 it is 7 and no longer so.
// The stamp is widened to 64 bits, so a later one gives a negative difference instead of wrapping.
bool IsTipChoiceRecent(const wchar_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTipKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD stored = 0;
  bool read = QueryDword(key, name, &stored);
  RegCloseKey(key);
  if (!read) return false;
  // Whole days, cut toward zero: a time still to come counts as recent.
  return (Now() - static_cast<int64_t>(stored)) / kSecondsPerDay < 7;
}

void SaveTipLastTime() {
  CString text;
  text.Format(L"%I64d", static_cast<long long>(Now()));
  // The size is in bytes and includes the terminator, as REG_SZ data should.
  SHSetValueW(HKEY_LOCAL_MACHINE, kSuiteKey, L"lastime", REG_SZ, text.GetString(),
              static_cast<DWORD>((text.GetLength() + 1) * sizeof(wchar_t)));
}

bool WasTipShownWithin24h() {
  wchar_t text[261] = {};
  if (!QueryString(HKEY_LOCAL_MACHINE, kSuiteKey, L"lastime", text, 261)) return false;
  // Text that is no number reads as 0: long ago.
  const int64_t stored = _wtoi64(text);
  // Whole hours again: 89999 seconds give 24 and still count, 90000 give 25 and do not.
  return (Now() - stored) / kSecondsPerHour <= 24;
}

bool IsImeTipCountReached() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTipKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD count = 0;
  bool reached = QueryDword(key, L"imesc", &count) && count >= 3;
  RegCloseKey(key);
  return reached;
}

void CountImeTipShown() {
  const REGSAM access = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTipKey, 0, access, &key);
  // The key is created only when it does not exist; on another error, such as denied access, the
  // count stays as it was.
  if (rc == ERROR_FILE_NOT_FOUND)
    rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTipKey, 0, nullptr, 0, access, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return;
  DWORD count = 0;
  // A missing count becomes 1, 1 becomes 2, and 3 or more is stored as 3, so it cannot grow past
  // the limit that IsImeTipCountReached tests.
  count = QueryDword(key, L"imesc", &count) ? (count >= 3 ? 3 : count + 1) : 1;
  RegSetValueExW(key, L"imesc", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof(count));
  RegCloseKey(key);
}

bool IsImeTipSuppressed() {
  if (IsTipChoiceRecent(L"ime")) return true;
  if (IsImeTipCountReached()) return true;
  if (WasTipShownWithin24h()) return true;
  // Installed: its uninstall command names an existing file as it stands.
  return NamesExistingFile(HKEY_LOCAL_MACHINE, kImeUninstallKey, L"UninstallString", 261);
}

bool ShouldShowSeTip() {
  // Only 0 forbids the tip; other values let the checks go on.
  if (PtseAllowed() == 0) return false;
  if (IsTipChoiceRecent(L"se")) return false;
  // Both strings must outlive the table below, which keeps plain pointers into them.
  const CString secure = CString(L"SOFTWARE\\Vantal\\Vantalse6\\Update\\Clients\\") + kSiteSecureBrowserGuid;
  const CString second = CString(L"Software\\Brisvane\\Update\\ClientState\\") + kSiteSecondBrowserGuid;
  // HKLM App Paths entries (NULL root) are read as the strip reads them.
  const struct {
    HKEY root;
    const wchar_t* key;
    const wchar_t* value;
  } browsers[] = {
      {nullptr, L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Vantalse.exe", L""},
      {nullptr, L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Vantalse 3.exe", L""},
      {nullptr, L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Vantalse 5.exe", L""},
      {nullptr, L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Vantalse6.exe", L""},
      {HKEY_CURRENT_USER, secure, L"name"},
      {HKEY_CURRENT_USER, second, L"UninstallString"},
      {nullptr, L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\brisvane.exe", L""},
  };
  for (const auto& b : browsers) {
    const bool installed =
        b.root ? NamesExistingFile(b.root, b.key, b.value, 1025) : !ReadAppPathsFile(b.key).IsEmpty();
    if (installed) return false;
  }
  return true;
}

CString ReadAppPathsFile(const wchar_t* key) {
  wchar_t value[1025] = {};
  if (!key || !QueryString(HKEY_LOCAL_MACHINE, key, nullptr, value, 1025)) return CString();
  PathUnquoteSpacesW(value);
  // PathFileExistsW is also true for a folder, hence the second test. Quotes have to be gone by
  // now, or no path would match.
  if (!value[0] || !PathFileExistsW(value) || PathIsDirectoryW(value)) return CString();
  return CString(value);
}
