// The optimisation records the engine "VantalOpt.dll" keeps for the sibling
// benchmark product: one registry subkey "<main>-<sub>" per record under
// HKLM "SOFTWARE\RezuveRadi\Wrenbox\Kelbrun", the ids "Optconfig.ini" bans,
// and the engine's restore object that lists the same records as live items.
// Nothing here writes either place.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "history/kelbrunid.h"
#include "iface/engine/optengine.h"
#include "platform/hookslot.h"

struct KelbrunRecord {
  uint32_t id;  // (main << 16) | (sub & 0xFFFF)
  uint32_t time;
  int32_t optimised;
  std::wstring name;
};

// One accepted subkey, before the banned-id test.
struct KelbrunRegistryRecord {
  int32_t mainId;
  int32_t subId;
  uint32_t time;
  std::wstring name;
};

// The accepted subkeys of an open record key, in enumeration order.
void ReadKelbrunRegistryRecords(HKEY key, std::vector<KelbrunRegistryRecord>& out);

// "ban" of section "opt" in "Optconfig.ini" beside the module.
void ReadOptConfigLists(std::vector<KelbrunRecordId>& out);

// Loads the trusted engine beside the module and asks it for a restore
// object. On success both outputs are set; otherwise both stay empty.
bool CreateKelbrunRestoreObject(HMODULE* module, IKelbrunRestore** restore);

// Tests: the engine file to load and the trust check before it (NULL: the
// module folder's "VantalOpt.dll" and IsTrustedSiblingFile), and the folder
// of "Optconfig.ini" (NULL: the module folder). The slots hold the caller's
// text, not a copy: it must outlive its installation.
typedef int (*KelbrunTrustCheck)(const wchar_t* path);
HookSlot<const wchar_t*>& KelbrunEnginePathForTesting();
HookSlot<KelbrunTrustCheck>& KelbrunTrustForTesting();
HookSlot<const wchar_t*>& OptConfigFolderForTesting();

class KelbrunRecordList {
 public:
  KelbrunRecordList() = default;
  // Destroys the restore object and frees the engine it came from.
  ~KelbrunRecordList();
  KelbrunRecordList(const KelbrunRecordList&) = delete;
  KelbrunRecordList& operator=(const KelbrunRecordList&) = delete;

  BOOL LoadRestoreObject();
  // Replaces the records by the key's content; nothing without a restore
  // object.
  void Load();

  IKelbrunRestore* RestoreObject() const { return m_restore; }
  const std::vector<KelbrunRecord>& Records() const { return m_records; }
  size_t Count() const { return m_records.size(); }

 private:
  void Release();

  HMODULE m_module = nullptr;
  IKelbrunRestore* m_restore = nullptr;
  std::vector<KelbrunRecord> m_records;
};
