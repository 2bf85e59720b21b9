/*
 * Builds the list of optimisation records from registry subkeys, minus the pairs an ini file bans,
 * and owns the engine's restore object together with the DLL it came from. LoadRestoreObject has
 * to succeed first, because Load does nothing without that object. Load then refreshes the object,
 * reads the ban list, enumerates the subkeys and keeps the accepted ones under a packed id. The
 * three test slots replace the engine path, the trust check and the ini folder.
 */
#include "history/kelbrun.h"

#include <wchar.h>

#include "module/config/config.h"
#include "module/suite/kernel.h"
#include "module/suite/suite.h"
#include "module/system/knownpath.h"
#include "platform/ownedhandle.h"

namespace {

const wchar_t kEngineFile[] = L"VantalOpt.dll";
const wchar_t kOptConfigFile[] = L"Optconfig.ini";
const DWORD kNameChars = 260;

HookSlot<const wchar_t*> g_enginePath;
HookSlot<KelbrunTrustCheck> g_trust;
HookSlot<const wchar_t*> g_optConfigFolder;

bool ReadTime(HKEY key, uint32_t* time) {
  DWORD type = 0, value = 0, bytes = sizeof(value);
  if (RegQueryValueExW(key, L"time", nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS)
    return false;
  // The type is tested as well as the size, since another registry type can also hold four bytes.
  if (type != REG_DWORD || bytes != sizeof(value)) return false;
  *time = value;
  return true;
}

// A name of up to 259 characters with its NUL stored; an empty value reads
// as the empty string.
bool ReadName(HKEY key, std::wstring* name) {
  wchar_t buffer[kNameChars] = {};
  DWORD type = 0, bytes = sizeof(buffer);
  // A value longer than the buffer makes the query fail, so an overlong name is refused, not cut.
  if (RegQueryValueExW(key, L"name", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS)
    return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  if (bytes % sizeof(wchar_t) != 0) return false;
  DWORD chars = bytes / sizeof(wchar_t);
  // Registry strings may be stored without a terminator; such data is refused. Eight bytes holding
  // "abc" and its NUL give chars 4 and a name of 3.
  if (chars > 0 && buffer[chars - 1] != L'\0') return false;
  name->assign(buffer, chars > 0 ? chars - 1 : 0);
  // Cuts the name at an embedded NUL, which the length taken from the byte count would have kept.
  name->resize(wcslen(name->c_str()));
  return true;
}

std::wstring EnginePath() {
  if (const wchar_t* path = g_enginePath.Get()) return path;
  CString folder;
  if (!GetKnownPath(kPathModuleFolder, folder)) return std::wstring();
  AppendPath(folder, kEngineFile);
  return static_cast<const wchar_t*>(folder);
}

}  // namespace

HookSlot<const wchar_t*>& KelbrunEnginePathForTesting() { return g_enginePath; }
HookSlot<KelbrunTrustCheck>& KelbrunTrustForTesting() { return g_trust; }
HookSlot<const wchar_t*>& OptConfigFolderForTesting() { return g_optConfigFolder; }

void ReadKelbrunRegistryRecords(HKEY key, std::vector<KelbrunRegistryRecord>& out) {
  for (DWORD index = 0;; ++index) {
    wchar_t subName[kNameChars] = {};
    // The call overwrites this with the length of the name it found, so it is set back to the full
    // buffer size in each round.
    DWORD chars = kNameChars;
    if (RegEnumKeyExW(key, index, subName, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    COwnedKey sub;
    // A subkey that cannot be opened is skipped; the loop ends when the enumeration itself fails,
    // normally at the end of the key.
    if (RegOpenKeyExW(key, subName, 0, KEY_READ, sub.out()) != ERROR_SUCCESS) continue;
    KelbrunRegistryRecord record = {};
    if (ReadTime(sub.get(), &record.time) && ReadName(sub.get(), &record.name) &&
        SplitKelbrunPair(subName, &record.mainId, &record.subId) && record.time != 0 && !record.name.empty())
      out.push_back(std::move(record));
  }
}

void ReadOptConfigLists(std::vector<KelbrunRecordId>& out) {
  CString path;
  if (const wchar_t* folder = g_optConfigFolder.Get()) {
    path = folder;
  } else if (!GetKnownPath(kPathModuleFolder, path)) {
    return;
  }
  AppendPath(path, kOptConfigFile);
  wchar_t value[kNameChars] = {};
  ConfigObjectFactory* factory = GetConfigObjectFactory();
  ConfigEntry* entry = factory ? factory->GetConfig(path) : nullptr;
  if (entry)
    ReadProfileString(entry, L"opt", L"ban", L"", value, kNameChars);
  else
    GetPrivateProfileStringW(L"opt", L"ban", L"", value, kNameChars, path);
  ParseKelbrunBanList(value, out);
}

bool CreateKelbrunRestoreObject(HMODULE* module, IKelbrunRestore** restore) {
  *module = nullptr;
  *restore = nullptr;
  std::wstring path = EnginePath();
  if (path.empty()) return false;
  KelbrunTrustCheck trust = g_trust.Get();
  int trusted = trust ? trust(path.c_str()) : IsTrustedSiblingFile(path.c_str());
  // The check has to come before LoadLibraryW, because loading a DLL already runs its entry code.
  if (!trusted) return false;
  HMODULE engine = LoadLibraryW(path.c_str());
  if (!engine) return false;
  auto create = reinterpret_cast<PFN_CreateKelbrunRestore>(GetProcAddress(engine, "CreateKelbrunRestore"));
  IKelbrunRestore* object = create ? create() : nullptr;
  if (!object) {
    // The caller gets no module handle on failure, so the engine is unloaded here.
    FreeLibrary(engine);
    return false;
  }
  *module = engine;
  *restore = object;
  return true;
}

KelbrunRecordList::~KelbrunRecordList() { Release(); }

void KelbrunRecordList::Release() {
  // Destroy runs code inside the engine, so it must come before FreeLibrary. Clearing both
  // pointers makes a repeated Release harmless.
  if (m_restore) CProfiledPtr<IKelbrunRestore>(m_restore)->Destroy();
  m_restore = nullptr;
  if (m_module) FreeLibrary(m_module);
  m_module = nullptr;
}

BOOL KelbrunRecordList::LoadRestoreObject() {
  // A second call starts over rather than leaking the first object.
  Release();
  return CreateKelbrunRestoreObject(&m_module, &m_restore) ? TRUE : FALSE;
}

void KelbrunRecordList::Load() {
  if (!m_restore) return;
  CProfiledPtr<IKelbrunRestore> restore(m_restore);
  restore->Reload();
  uint32_t count = restore->GetCount();
  for (uint32_t i = 0; i < count; ++i) restore->GetItem(i);
  // Cleared before the key is opened: if the key is missing, the list ends up empty instead of
  // keeping old records.
  m_records.clear();
  std::vector<KelbrunRecordId> banned;
  ReadOptConfigLists(banned);
  COwnedKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKelbrunRecordKey, 0, KEY_READ, key.out()) != ERROR_SUCCESS) return;
  std::vector<KelbrunRegistryRecord> found;
  ReadKelbrunRegistryRecords(key.get(), found);
  key.Reset();
  for (KelbrunRegistryRecord& r : found) {
    // Compares the full 32-bit ids, before packing cuts them to 16 bits.
    if (IsBannedRecordId(banned, r.mainId, r.subId)) continue;
    m_records.push_back({MakeKelbrunRecordId(r.mainId, r.subId), r.time, 1, std::move(r.name)});
  }
}
