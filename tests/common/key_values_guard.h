// Saves the values of an HKLM key for a test and puts them back.
#pragma once

#include <windows.h>

#include <shlwapi.h>

#include <vector>

namespace velox_test {

class KeyValuesGuard {
 public:
  KeyValuesGuard(const wchar_t* key, std::vector<const wchar_t*> names) : m_key(key) {
    for (const wchar_t* n : names) {
      Saved s;
      s.name = n;
      s.size = sizeof(s.data);
      s.had = RegGetValueW(HKEY_LOCAL_MACHINE, key, n, RRF_RT_ANY | RRF_NOEXPAND, &s.type, s.data, &s.size) ==
              ERROR_SUCCESS;
      m_saved.push_back(s);
    }
    Clear();
  }
  ~KeyValuesGuard() {
    Clear();
    for (const Saved& s : m_saved)
      if (s.had) SHSetValueW(HKEY_LOCAL_MACHINE, m_key, s.name, s.type, s.data, s.size);
  }
  void Clear() {
    for (const Saved& s : m_saved) SHDeleteValueW(HKEY_LOCAL_MACHINE, m_key, s.name);
  }
  void SetDword(const wchar_t* name, DWORD v) { SHSetValueW(HKEY_LOCAL_MACHINE, m_key, name, REG_DWORD, &v, 4); }
  void SetText(const wchar_t* name, const wchar_t* v) {
    SHSetValueW(HKEY_LOCAL_MACHINE, m_key, name, REG_SZ, v, static_cast<DWORD>((wcslen(v) + 1) * 2));
  }

 private:
  struct Saved {
    const wchar_t* name;
    bool had;
    DWORD type, size;
    BYTE data[256];
  };
  const wchar_t* m_key;
  std::vector<Saved> m_saved;
};

// The suite's safety monitor shown as running, with its ipc values at 0,
// for a scope: the module then signals it through "frm".
struct RunningSafetyMonitor {
  KeyValuesGuard monitor{L"SOFTWARE\\RezuveRadi\\morvane", {L"FileMonAccess", L"MonAccess"}};
  KeyValuesGuard ipc{L"SOFTWARE\\RezuveRadi\\ipc", {L"rrm", L"frm"}};
  RunningSafetyMonitor() {
    monitor.SetDword(L"FileMonAccess", 1);
    monitor.SetDword(L"MonAccess", 1);
    ipc.SetDword(L"rrm", 0);
    ipc.SetDword(L"frm", 0);
  }
  // "frm" as it stands; 0xffffffff when missing.
  DWORD Frm() const {
    DWORD frm = 0xffffffff, size = sizeof(frm);
    SHGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RezuveRadi\\ipc", L"frm", nullptr, &frm, &size);
    return frm;
  }
};

}  // namespace velox_test
