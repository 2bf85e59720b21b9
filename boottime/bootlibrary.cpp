/*
 * Loads measured boot costs from an ini file and the process log, and charges them to startup
 * targets. Load fills the entries and the service lists of the svchost.exe hosts;
 * MatchServiceEntries then supplies the program names and name pairs from which PrepareMatching
 * splits host costs into shares. LookupTargetCost draws on the process log or on entries, related
 * files and shares, depending on listMode. Lookups change state: processes and related files are
 * remembered once charged, so the order of lookups affects the results. The library is a lazily
 * built global without a lock, while the reference table is built under one.
 */
#include "boottime/bootlibrary.h"

#include <shlwapi.h>

#include <memory>
#include <new>
#include <set>
#include <vector>

#include "boottime/bootcore.h"
#include "boottime/bootenv.h"
#include "boottime/bootenv_internal.h"
#include "boottime/rating.h"
#include "iface/engine/startopt.h"
#include "module/config/config.h"
#include "module/suite/kernel.h"
#include "module/system/knownpath.h"
#include "module/system/osinfo.h"
#include "module/formats/textcodec.h"
#include "module/errors/VNTL.h"

namespace {

const wchar_t kBootKey[] = L"SOFTWARE\\RezuveRadi\\Wrenbox\\boot";

CString FileNameOf(const CString& path) {
  int slash = path.ReverseFind(L'\\');
  return slash >= 0 ? path.Mid(slash + 1) : path;
}

// A path without a backslash has no folder and gives an empty string, whereas FileNameOf returns
// such a path whole.
CString FolderOf(const CString& path) {
  int slash = path.ReverseFind(L'\\');
  return slash >= 0 ? path.Left(slash) : CString();
}

CString ReadValue(const ConfigEntry* entry, const CString& path, const wchar_t* section, const wchar_t* key,
                  DWORD chars) {
  std::unique_ptr<wchar_t[]> buffer(new wchar_t[chars + 1]());
  // The default text begins with a control character, so a key that is absent can be told from one
  // that is present but empty. IsMissing tests just that first character.
  const wchar_t kMissing[] = L"\x01missing\x01";
  if (entry) {
    ReadProfileString(entry, section, key, kMissing, buffer.get(), chars);
  } else {
    GetPrivateProfileStringW(section, key, kMissing, buffer.get(), chars, path);
  }
  if (lstrcmpW(buffer.get(), kMissing) == 0) return CString(kMissing);
  return CString(buffer.get());
}

bool IsMissing(const CString& value) { return value.GetLength() > 0 && value[0] == L'\x01'; }

// A key written as an entry index ("0", "17"; no sign, no leading zero).
bool ParseIndexKey(const wchar_t* name, UINT* index) {
  // Requiring the canonical form means an accepted name equals the "%u" text that Load builds from
  // the index to read the value back; "07" would be looked up as "7".
  if (!name[0] || (name[0] == L'0' && name[1])) return false;
  uint64_t v = 0;
  for (const wchar_t* p = name; *p; ++p) {
    if (*p < L'0' || *p > L'9') return false;
    v = v * 10 + uint64_t(*p - L'0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the name is.
    // "2147483647" passes and "2147483648" does not.
    if (v > 0x7FFFFFFF) return false;
  }
  *index = UINT(v);
  return true;
}

// The entry indexes below `count` that the section holds, ascending: a huge
// count costs no more than the keys that exist.
std::vector<UINT> StoredIndexes(const ConfigEntry* entry, const CString& path, const wchar_t* section, UINT count) {
  const DWORD kLargest = 1u << 24;
  for (DWORD chars = 4096;; chars *= 2) {
    // A null key asks for the section's key names, each ending in a null, with an empty name
    // closing the list. The two spare zeroed characters keep the walk below bounded even when the
    // buffer is full.
    std::unique_ptr<wchar_t[]> names(new (std::nothrow) wchar_t[chars + 2]());
    if (!names) return std::vector<UINT>();
    const DWORD got = entry ? ReadProfileString(entry, section, nullptr, L"", names.get(), chars)
                            : GetPrivateProfileStringW(section, nullptr, L"", names.get(), chars, path);
    // A list that filled the buffer may have been cut: read it again larger.
    if (got + 2 >= chars && chars < kLargest) continue;
    // The set sorts the indexes and merges repeated keys, so Load reads an index once.
    std::set<UINT> found;
    for (const wchar_t* name = names.get(); *name; name += lstrlenW(name) + 1) {
      UINT i = 0;
      if (ParseIndexKey(name, &i) && i < count) found.insert(i);
    }
    return std::vector<UINT>(found.begin(), found.end());
  }
}

// The file's ckey has to equal the default value of the boot registry key, case included. An empty
// ckey, an absent value or one that is not a string fails.
bool CheckKeyGate(const CString& ckey) {
  if (ckey.IsEmpty()) return false;
  wchar_t value[261] = {};
  DWORD type = 0, bytes = 520;
  if (SHGetValueW(HKEY_LOCAL_MACHINE, kBootKey, nullptr, &type, value, &bytes) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return false;
  value[260] = 0;
  // Registry strings may be stored without a terminator, so one is placed after the returned
  // bytes: 20 bytes are 10 characters, and value[10] becomes 0. The array has one element more
  // than the 520 bytes asked for.
  if (bytes / sizeof(wchar_t) < 260) value[bytes / sizeof(wchar_t)] = 0;
  return value[0] && ckey.Compare(value) == 0;
}

CString TextOf(IStUpText* text) {
  if (!text) return CString();
  CProfiledPtr<IStUpText> t(text);
  const wchar_t* s = t->GetText();
  return CString(s ? s : L"");
}

std::unique_ptr<BootItemLibrary> g_library;
// Kept apart from the pointer so that a load that failed is not tried again on the next call.
bool g_libraryLoaded = false;

// Built once under a lock that exists from module start.
struct TimeReferenceState {
  TimeReferenceState() { InitializeCriticalSection(&lock); }
  ~TimeReferenceState() { DeleteCriticalSection(&lock); }
  CRITICAL_SECTION lock;
  TimeReferenceTable* table = nullptr;
};
TimeReferenceState g_timeReference;

}  // namespace

BootItemLibrary::BootItemLibrary() {
  CString bootItems = BootDataFile(L"bootitem.ini");
  // bootitem.ini is preferred when it exists; otherwise the second name is used without checking
  // for it, and a missing file then fails the ckey test in Load.
  iniPath = !bootItems.IsEmpty() && PathFileExistsW(bootItems) ? bootItems : BootDataFile(L"wbxextrainfo2.ini");
  DWORD type = 0, stat = 0, bytes = sizeof(stat);
  if (SHGetValueW(HKEY_LOCAL_MACHINE, kBootKey, L"stat", &type, &stat, &bytes) == ERROR_SUCCESS && type == REG_DWORD &&
      stat == 1)
    listMode = 0;
}

BootItemLibrary::~BootItemLibrary() { delete processTree; }

BOOL BootItemLibrary::Load() {
  entries.clear();
  hasEntries = 0;
  chargedFiles.clear();
  m_chargedOwner.clear();
  // This set holds raw pointers to nodes of processTree, so it has to be empty before the tree is
  // deleted further down.
  countedProcesses.clear();
  ConfigEntry* config = GetConfigObjectFactory()->GetConfig(iniPath);
  CString ckey = ReadValue(config, iniPath, L"btl", L"ckey", 260);
  // A failed gate ends the load before the process log is read, so neither source of costs is
  // loaded.
  if (IsMissing(ckey) || !CheckKeyGate(ckey)) return FALSE;

  UINT count =
      config ? ReadProfileInt(config, L"btl", L"count", 0) : GetPrivateProfileIntW(L"btl", L"count", 0, iniPath);
  const CString svdl = BootDataFile(L"svdl.ini");
  ConfigEntry* svdlConfig = nullptr;
  for (UINT i : StoredIndexes(config, iniPath, L"btl", count)) {
    wchar_t key[16];
    wsprintfW(key, L"%u", i);
    CString stored = ReadValue(config, iniPath, L"btl", key, 2048);
    if (IsMissing(stored)) continue;
    CString decoded = UnscrambleLibraryValue(stored);
    if (decoded.IsEmpty()) continue;
    BootItemValue value;
    if (!ParseBootItemValue(std::wstring(decoded.GetString(), size_t(decoded.GetLength())), value)) continue;
    BootItemEntry entry;
    entry.path = value.path.c_str();
    entry.name = value.name.c_str();
    entry.cost = value.cost;
    entry.pathLower = entry.path;
    entry.pathLower.MakeLower();
    entry.fileName = FileNameOf(entry.pathLower);
    entry.fileName.Trim();
    entries.push_back(entry);
    // A shared host's cost belongs to the services it runs. Their names are in the second file,
    // under a section named after the same index.
    if (FileNameOf(entry.path).CompareNoCase(L"svchost.exe") == 0) {
      if (!svdlConfig) svdlConfig = GetConfigObjectFactory()->GetConfig(svdl);
      CString list = ReadValue(svdlConfig, svdl, key, L"value", 40960);
      // The map key is the position in entries, not the ini index. If keys 0, 2 and 5 are
      // accepted, the services read from section "5" are stored under 2.
      std::set<CString>& services = serviceLists[entries.size() - 1];
      if (!IsMissing(list)) {
        const CString serviceList = UnscrambleLibraryValue(list);
        for (const std::wstring& name :
             SplitCommaList(std::wstring(serviceList.GetString(), size_t(serviceList.GetLength()))))
          services.insert(CString(name.c_str(), int(name.size())));
      }
    }
  }
  hasEntries = entries.empty() ? 0 : 1;
  delete processTree;
  processTree = nullptr;
  LoadProcessLog(&processTree);
  return hasEntries;
}

void BootItemLibrary::RegisterNamePair(const wchar_t* program, const wchar_t* name) {
  CString p(program ? program : L""), n(name ? name : L"");
  p.MakeLower();
  n.MakeLower();
  // emplace keeps the first name registered for a program; later pairs for it are ignored.
  serviceOfProgram.emplace(p, n);
}

// Name pairs have to be registered before this call, because the host shares need them. The names
// join those of earlier calls until ClearMatches, and clearing countedProcesses lets processes be
// charged afresh.
void BootItemLibrary::PrepareMatching(const std::set<CString>& names) {
  programNames.insert(names.begin(), names.end());
  countedProcesses.clear();
  DistributeHostCosts();
  for (BootItemEntry& entry : entries) entry.isStartupProgram = programNames.count(entry.fileName) ? 1 : 0;
}

// Splits a host's measured cost among its services that are startup programs, in proportion to
// their reference times. A host cost of 800 with references of 60 and 180 gives shares of 200 and
// 600. Fractions are cut off, so the shares can add up to slightly less than the host's cost.
void BootItemLibrary::DistributeHostCosts() {
  const TimeReferenceTable* table = GetTimeReferenceTable();
  for (const auto& host : serviceLists) {
    std::vector<CString> matched;
    for (const CString& service : host.second) {
      if (programNames.count(service)) matched.push_back(service);
    }
    if (matched.empty() || host.first >= entries.size()) continue;
    const double cost = double(entries[host.first].cost);
    std::vector<std::pair<CString, uint32_t>> refs;
    uint32_t sum = 0;
    for (const CString& service : matched) {
      auto key = serviceOfProgram.find(service);
      // A service without a registered name has no reference time. It is left out of the sum too,
      // so the others divide the whole cost.
      if (key == serviceOfProgram.end() || key->second.IsEmpty()) continue;
      // Without a table the weight is 60, the same as Lookup gives for an unknown name, so the
      // split becomes even.
      uint32_t ref = table ? table->Lookup(key->second) : 60;
      refs.emplace_back(service, ref);
      sum += ref;
    }
    if (sum == 0) continue;
    for (const auto& ref : refs) shares[ref.first] = uint32_t(int64_t(cost * (double(ref.second) / double(sum))));
  }
}

// Tries the exact path first, then related files, then the share of a service host. Entries with
// the same path add up: costs of 120 and 80 with 50 for related files raise a preset 0 to 250. A
// path match returns TRUE even if the total is 0; the other two ways need a non-zero cost.
BOOL BootItemLibrary::LookupTargetCost(const wchar_t* target, int32_t* cost) {
  if (!target || !cost) return FALSE;
  CString t(target);
  t.MakeLower();
  CString trimmed = t;
  if (trimmed.Trim().IsEmpty()) return FALSE;
  if (listMode == 0 && t.Find(L".dll") < 0) return LookupCostInProcessLog(target, cost);
  CString p = NormalizeFilePath(t);
  bool matched = false;
  for (const BootItemEntry& entry : entries) {
    if (entry.pathLower.CompareNoCase(p) == 0) {
      *cost += entry.cost;
      matched = true;
    }
  }
  if (matched) {
    *cost += int32_t(RelatedFilesCost(p));
    return TRUE;
  }
  *cost = int32_t(RelatedFilesCost(p));
  if (*cost != 0) return TRUE;
  CString name = FileNameOf(p);
  name.MakeLower();
  name.Trim();
  auto share = shares.find(name);
  if (share != shares.end()) {
    *cost = int32_t(share->second);
    return share->second != 0;
  }
  return FALSE;
}

// Charges a process once until countedProcesses is cleared, so asking again for the same target
// returns FALSE with a cost of 0. Without a process log it returns FALSE and leaves the cost
// untouched.
BOOL BootItemLibrary::LookupCostInProcessLog(const wchar_t* target, int32_t* cost) {
  CString t(target);
  t.MakeLower();
  if (!processTree) return FALSE;
  *cost = 0;
  bool charged = false;
  std::vector<proc::CProcessTree*> nodes;
  // A target in a system folder is charged for the processes at its own path. Other targets also
  // take on their descendants, apart from those marked as system32.
  if (t.Find(L"\\system\\") >= 0 || t.Find(L"\\system32\\") >= 0) {
    processTree->CollectByPath(t, nodes);
    for (proc::CProcessTree* node : nodes) {
      if (countedProcesses.insert(node).second) {
        *cost += int32_t(node->cost);
        charged = true;
      }
    }
  } else {
    processTree->CollectWithDescendants(t, nodes, L"rezuveradi.exe");
    for (proc::CProcessTree* node : nodes) {
      if (node->isSystem32 == 0 && countedProcesses.insert(node).second) {
        *cost += int32_t(node->cost);
        charged = true;
      }
    }
  }
  return charged ? TRUE : FALSE;
}

// Adds the costs of library entries whose file name also exists in the target's folder, whatever
// folder the entry itself names. Startup programs and the target are left out, as they are costed
// in their own right. Targets under the Windows folders get 0, since so many unrelated files lie
// side by side there.
uint32_t BootItemLibrary::RelatedFilesCost(const CString& target) {
  CString t(target);
  t.MakeLower();
  if (t.Find(L"\\windows\\") >= 0 || t.Find(L"\\system32\\") >= 0) return 0;
  CString folder = FolderOf(t);
  if (folder.IsEmpty() || folder.GetLength() >= MAX_PATH) return 0;
  uint32_t sum = 0;
  // One listing of the folder answers the existence of every candidate
  // beside the target; only unusual names ask the file system one by one.
  std::set<CString> present;
  {
    WIN32_FIND_DATAW found = {};
    HANDLE find = FindFirstFileW(folder + L"\\*", &found);
    // If the folder cannot be listed, the set stays empty and ordinary names count as absent.
    if (find != INVALID_HANDLE_VALUE) {
      do {
        CString name(found.cFileName);
        present.insert(name.MakeLower());
      } while (FindNextFileW(find, &found));
      FindClose(find);
    }
  }
  for (const BootItemEntry& entry : entries) {
    if (entry.isStartupProgram || entry.pathLower.CompareNoCase(t) == 0) continue;
    CString name = FileNameOf(entry.path);
    name.MakeLower();
    // Names the listing may spell differently go to the file system.
    const bool plain = !name.IsEmpty() && name.FindOneOf(L"*?/\"<>|:") < 0 && name[0] != L' ' &&
                       name[name.GetLength() - 1] != L' ' && name[name.GetLength() - 1] != L'.';
    if (plain) {
      if (!present.count(name)) continue;
    } else {
      CString probe = folder;
      AppendPath(probe, FileNameOf(entry.path));
      if (!PathFileExistsW(probe)) continue;
    }
    CString candidate = folder;
    AppendPath(candidate, FileNameOf(entry.path));
    candidate.MakeLower();
    std::set<CString>& mine = chargedFiles[t];
    // A file this target already owns is added again, so a repeated lookup gives the same sum and
    // two entries with one file name both count.
    if (mine.count(candidate)) {
      sum += uint32_t(entry.cost);
      continue;
    }
    if (m_chargedOwner.count(candidate)) continue;  // went to another target first
    mine.insert(candidate);
    // Ownership lasts until the next Load. A file found by two targets in one folder is charged to
    // whichever was looked up first.
    m_chargedOwner.emplace(candidate, t);
    sum += uint32_t(entry.cost);
  }
  return sum;
}

BootItemLibrary* GetBootItemLibrary() {
  if (!g_library) g_library.reset(new BootItemLibrary);
  if (!g_libraryLoaded) {
    g_libraryLoaded = true;
    g_library->Load();
  }
  return g_library.get();
}

// Program texts are trimmed and lower-cased to match the library's file names. Entries that cannot
// be read are skipped. A null service still runs the preparation, with no new names.
void MatchServiceEntries(IStartOptimize2* service, BootItemLibrary& library) {
  std::set<CString> names;
  if (service) {
    CProfiledPtr<IStartOptimize2> svc(service);
    int32_t count = svc->GetCount();
    for (int32_t i = 0; i < count; ++i) {
      IStUpInfo* raw = nullptr;
      if (FAILED(svc->GetInfo(i, &raw)) || !raw) continue;
      CKernelRef<IStUpInfo> info(raw);
      CProfiledPtr<IStUpInfo> e(raw);
      IStUpText* programRaw = nullptr;
      if (FAILED(e->GetProgram(&programRaw))) continue;
      CKernelRef<IStUpText> program(programRaw);
      CString text = TextOf(program.get());
      text.Trim();
      text.MakeLower();
      names.insert(text);
      if (e->GetKind() == kStartKindService) {
        IStUpText* nameRaw = nullptr;
        if (SUCCEEDED(e->GetName(&nameRaw))) {
          CKernelRef<IStUpText> name(nameRaw);
          library.RegisterNamePair(text, TextOf(name.get()));
        }
      }
    }
  }
  library.PrepareMatching(names);
}

uint32_t TimeReferenceTable::Lookup(const wchar_t* name) const {
  // A null name is looked up as an empty one.
  CString key(name ? name : L"");
  key.MakeLower();
  auto found = referenceCosts.find(key);
  return found == referenceCosts.end() ? 60 : found->second;
}

BOOL TimeReferenceTable::Contains(const wchar_t* name) const {
  CString key(name ? name : L"");
  key.MakeLower();
  return listedNames.count(key) ? TRUE : FALSE;
}

// Adds to the table without clearing it, and the first cost for a name wins. The table's Windows
// flag has to be set beforehand, because it is passed to the record parser. Listed names go to a
// separate set and bring no cost.
void ParseTimeReferenceText(const CString& text, TimeReferenceTable& table) {
  for (const TimeReferenceRecord& record : ParseTimeReferenceRecords(
           std::wstring(text.GetString(), size_t(text.GetLength())), table.osIsWindows7OrLater != 0)) {
    CString name = record.name.c_str();
    name.MakeLower();
    if (record.listed)
      table.listedNames.insert(name);
    else
      table.referenceCosts.emplace(name, record.costMs);
  }
}

const TimeReferenceTable* GetTimeReferenceTable() {
  EnterCriticalSection(&g_timeReference.lock);
  if (!g_timeReference.table) {
    auto* table = new (std::nothrow) TimeReferenceTable;
    if (table) {
      try {
        table->osIsWindows7OrLater = BootOsClass() > kOsServer6 ? 1 : 0;
        CString path = BootModuleFile(L"timerefer.dat");
        if (!path.IsEmpty() && PathFileExistsW(path)) {
          ScrambledFileReader reader(BootDataKey(), kBootDataVersion);
          CString text = ReadScrambledFile(reader, path);
          if (!text.IsEmpty()) ParseTimeReferenceText(text, *table);
        }
      } catch (...) {
        // Catching here keeps an exception from leaving the lock held. The table is published even
        // if empty or partly filled, so the file is not read again; after a failed allocation the
        // next call tries anew.
        VN_CAUGHT_ERROR();
      }
      g_timeReference.table = table;
    }
  }
  const TimeReferenceTable* table = g_timeReference.table;
  // The pointer is used outside the lock, which works because the table is not changed once
  // published.
  LeaveCriticalSection(&g_timeReference.lock);
  return table;
}

// Pointers handed out earlier become invalid. The flag is reset with the library, since a new
// library would otherwise be returned without being loaded.
void ResetLibraryCaches() {
  g_library.reset();
  g_libraryLoaded = false;
  EnterCriticalSection(&g_timeReference.lock);
  delete g_timeReference.table;
  g_timeReference.table = nullptr;
  LeaveCriticalSection(&g_timeReference.lock);
}
