#include "module/config/config.h"

#include <new>

#include "module/system/knownpath.h"
#include "module/suite/suite.h"

// The pin keeps writers and deleters away from the file from its trust check
// to its load, so the checked file is the loaded one.
HMODULE LoadCheckedSiblingLibrary(const wchar_t* path) {
  HANDLE pin = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (pin == INVALID_HANDLE_VALUE) return nullptr;
  HMODULE module = IsTrustedSiblingFile(path) ? LoadLibraryW(path) : nullptr;
  CloseHandle(pin);
  return module;
}

ConfigObjectFactory::ConfigObjectFactory() {
  InitializeCriticalSection(&m_lock);
  CString path;
  if (!GetKnownPath(kPathModuleFolder, path)) return;
  AppendPath(path, L"..\\VantalConf.dll");
  m_module = LoadCheckedSiblingLibrary(path);
  if (m_module) m_createObject = reinterpret_cast<PFN_CreateObject>(GetProcAddress(m_module, "CreateObject"));
}

namespace {
ConfigObjectFactory* volatile g_madeFactory = nullptr;  // set once the factory exists
}  // namespace

// At unload only our own memory goes: what Shutdown did not release stays
// with the configuration module, which is not called under the loader lock.
ConfigObjectFactory::~ConfigObjectFactory() {
  for (auto& item : m_entries) delete item.second;
  m_entries.clear();
  DeleteCriticalSection(&m_lock);
}

void ConfigObjectFactory::Shutdown() {
  EnterCriticalSection(&m_lock);
  for (auto& item : m_entries) {
    ConfigEntry* entry = item.second;
    entry->module = nullptr;
    entry->CreateObject = nullptr;
    if (entry->object) entry->object->Release();
    entry->object = nullptr;
  }
  HMODULE module = m_module;
  m_module = nullptr;
  m_createObject = nullptr;
  LeaveCriticalSection(&m_lock);
  if (module) FreeLibrary(module);
}

void ShutdownSuiteServices() {
  // A factory never made has nothing to release; making it would load.
  if (ConfigObjectFactory* factory = g_madeFactory) factory->Shutdown();
  UnbindSiblingLibrary(g_vantalUtilFuncs);
  UnbindSiblingLibrary(g_vantalConfFuncs);
  UnbindSiblingLibrary(g_vantalBaseFuncs);
}

void ConfigObjectFactory::LoadEntry(ConfigEntry* entry, const wchar_t* path) {
  entry->path = path;
  if (!entry->module || !entry->CreateObject) return;
  IConfigIniFile* object = nullptr;
  if (FAILED(entry->CreateObject(CLSID_ConfigIniFile, reinterpret_cast<void**>(&object))) || !object) return;
  // A file that does not load (not there yet, say) is read with the profile
  // API, which sees whatever the file holds at each read.
  if (FAILED(object->Load(path))) {
    object->Release();
    return;
  }
  entry->object = object;
}

ConfigEntry* ConfigObjectFactory::GetConfig(const wchar_t* path) {
  if (!path) return nullptr;
  ConfigEntry* result = nullptr;
  EnterCriticalSection(&m_lock);
  try {
    CString key(path);
    key.MakeLower();
    auto found = m_entries.find(key);
    if (found != m_entries.end()) {
      result = found->second;
    } else if (ConfigEntry* entry = new (std::nothrow) ConfigEntry) {
      entry->module = m_module;
      entry->CreateObject = m_createObject;
      try {
        LoadEntry(entry, path);
        m_entries.emplace(key, entry);
        result = entry;
      } catch (const std::bad_alloc&) {
        if (entry->object) entry->object->Release();
        delete entry;
      }
    }
  } catch (const std::bad_alloc&) {
    result = nullptr;
  }
  LeaveCriticalSection(&m_lock);
  return result;
}

ConfigObjectFactory* GetConfigObjectFactory() {
  static ConfigObjectFactory factory;
  InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&g_madeFactory), &factory);
  return &factory;
}

DWORD ReadProfileString(const ConfigEntry* entry, const wchar_t* section, const wchar_t* key,
                        const wchar_t* defaultValue, wchar_t* buffer, DWORD size) {
  if (!entry) {
    if (buffer && size) buffer[0] = 0;
    return 0;
  }
  if (entry->object) return entry->object->ReadString(section, key, defaultValue, buffer, size);
  return GetPrivateProfileStringW(section, key, defaultValue, buffer, size, entry->path);
}

UINT ReadProfileInt(const ConfigEntry* entry, const wchar_t* section, const wchar_t* key, INT defaultValue) {
  if (!entry) return static_cast<UINT>(defaultValue);
  if (entry->object) return entry->object->ReadInt(section, key, defaultValue);
  return GetPrivateProfileIntW(section, key, defaultValue, entry->path);
}
