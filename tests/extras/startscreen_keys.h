// The registry values the start-screen store keeps, the system class it is
// told, and DWORD access to those values for the tests.
#pragma once

#include <windows.h>

#include <shlwapi.h>

#include <gtest/gtest.h>

#include "extras/startscreen.h"

namespace startscreen_test {

inline const wchar_t kStartPage[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartPage";
inline const wchar_t kAdvanced[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";
inline const wchar_t kWrenbox[] = L"SOFTWARE\\RezuveRadi\\Wrenbox";

// The class the store sees once InjectedClass is hooked in.
inline StartScreenClass g_class = kStartScreenWin8;
inline StartScreenClass InjectedClass() { return g_class; }

// A value as the test sees it: -1 missing, -2 not a DWORD, else the DWORD.
inline long long ReadValue(HKEY root, const wchar_t* key, const wchar_t* name) {
  DWORD type = 0, value = 0, size = sizeof(value);
  LONG rc = SHGetValueW(root, key, name, &type, &value, &size);
  if (rc == ERROR_FILE_NOT_FOUND) return -1;
  if (rc != ERROR_SUCCESS || type != REG_DWORD) return -2;
  return value;
}

inline void WriteDword(HKEY root, const wchar_t* key, const wchar_t* name, DWORD value) {
  ASSERT_EQ(ERROR_SUCCESS, SHSetValueW(root, key, name, REG_DWORD, &value, sizeof(value)));
}

// While alive, the store's reported writes of HKLM values are refused as a
// read-only registry refuses them; the others go through.
struct RefusedMachineWrites {
  static long Write(HKEY root, const wchar_t* key, const wchar_t* name, unsigned long value) {
    if (root == HKEY_LOCAL_MACHINE) return ERROR_ACCESS_DENIED;
    DWORD v = value;
    return SHSetValueW(root, key, name, REG_DWORD, &v, sizeof(v));
  }
  HookSlot<StartScreenWriteFn>::Override write{StartScreenWriteForTesting(), Write};
};

}  // namespace startscreen_test
