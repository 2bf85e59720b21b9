// Configuration objects: the suite's INI files read through objects of
// "VantalConf.dll", one per file for the whole process, with the profile API
// on the same file when the module is missing or the file would not load.
#pragma once

#include <windows.h>

#include <map>

#include "iface/suite/vantalconf.h"
#include "platform/atlstr.h"

struct ConfigEntry {
  CString path;  // as first requested
  HMODULE module = nullptr;
  PFN_CreateObject CreateObject = nullptr;
  IConfigIniFile* object = nullptr;  // NULL: read the file with the profile API
};

class ConfigObjectFactory {
 public:
  ConfigObjectFactory();
  ~ConfigObjectFactory();
  ConfigObjectFactory(const ConfigObjectFactory&) = delete;
  ConfigObjectFactory& operator=(const ConfigObjectFactory&) = delete;

  // The entry of this file, shared by every spelling of the path that
  // differs only in case; valid until unload. NULL only for a NULL path or
  // when memory runs out.
  ConfigEntry* GetConfig(const wchar_t* path);
  bool HasModule() const { return m_createObject != nullptr; }
  // Releases every configuration object and the module; entries stay and
  // read their files with the profile API from then on.
  void Shutdown();

 private:
  void LoadEntry(ConfigEntry* entry, const wchar_t* path);

  CRITICAL_SECTION m_lock;
  std::map<CString, ConfigEntry*> m_entries;  // key: the lower-cased path
  HMODULE m_module = nullptr;
  PFN_CreateObject m_createObject = nullptr;
};

ConfigObjectFactory* GetConfigObjectFactory();

// Lets go of the configuration objects and the sibling modules bound so far;
// what needs a sibling later binds it again. Called when the last page is
// uninitialised, never at unload: the loader lock is held then.
void ShutdownSuiteServices();

// LoadLibraryW of a sibling module of the suite that passes the trust check
// (IsTrustedSiblingFile); NULL otherwise. For the siblings that need no
// maker signature.
HMODULE LoadCheckedSiblingLibrary(const wchar_t* path);

// Reads like GetPrivateProfileStringW on the entry's file. A NULL entry
// reads nothing: an empty buffer and 0.
DWORD ReadProfileString(const ConfigEntry* entry, const wchar_t* section, const wchar_t* key,
                        const wchar_t* defaultValue, wchar_t* buffer, DWORD size);
// Reads like GetPrivateProfileIntW on the entry's file; a NULL entry gives
// the default.
UINT ReadProfileInt(const ConfigEntry* entry, const wchar_t* section, const wchar_t* key, INT defaultValue);
