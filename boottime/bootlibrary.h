// The boot-time item library: what the suite's boot-time program measured
// about the last boot per startup target, the service lists of the shared
// service hosts, the boot process log, and the bookkeeping of the cost
// matching that charges those costs to startup targets.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "boottime/proclog.h"
#include "platform/atlstr.h"

struct IStartOptimize2;

struct BootItemEntry {
  CString path;
  CString name;
  int32_t cost = 0;
  int32_t isStartupProgram = 0;
  CString pathLower;  // for the lookups
  CString fileName;   // lower case, after the last backslash
};

class BootItemLibrary {
 public:
  BootItemLibrary();
  ~BootItemLibrary();
  BootItemLibrary(const BootItemLibrary&) = delete;
  BootItemLibrary& operator=(const BootItemLibrary&) = delete;

  BOOL Load();
  BOOL HasEntries() const { return hasEntries; }
  // Forgets the program names registered by earlier matchings.
  void ClearMatches() { programNames.clear(); }

  void RegisterNamePair(const wchar_t* program, const wchar_t* name);
  void PrepareMatching(const std::set<CString>& names);
  void DistributeHostCosts();
  // Adds to or writes `*cost` (callers preset it to 0).
  BOOL LookupTargetCost(const wchar_t* target, int32_t* cost);
  BOOL LookupCostInProcessLog(const wchar_t* target, int32_t* cost);
  uint32_t RelatedFilesCost(const CString& target);

  std::vector<BootItemEntry> entries;
  CString iniPath;
  std::map<size_t, std::set<CString>> serviceLists;
  std::map<CString, uint32_t> shares;
  int32_t hasEntries = 0;
  std::set<CString> programNames;
  std::map<CString, CString> serviceOfProgram;
  std::map<CString, std::set<CString>> chargedFiles;
  proc::CProcessTree* processTree = nullptr;
  std::set<proc::CProcessTree*> countedProcesses;
  int32_t listMode = 1;

 private:
  std::map<CString, CString> m_chargedOwner;  // related file -> the target it went to
};

// The process-wide library, loaded on its first use.
BootItemLibrary* GetBootItemLibrary();

// Walks the service's entries into `library`: program names collected,
// (program, name) pairs of services registered, then the preparation.
void MatchServiceEntries(IStartOptimize2* service, BootItemLibrary& library);

// Typical costs of well-known services and programs ("timerefer.dat").
class TimeReferenceTable {
 public:
  // Milliseconds for the lower-cased name; 60 without a record.
  uint32_t Lookup(const wchar_t* name) const;
  BOOL Contains(const wchar_t* name) const;

  int32_t osIsWindows7OrLater = 0;
  std::map<CString, uint32_t> referenceCosts;
  std::set<CString> listedNames;
};

const TimeReferenceTable* GetTimeReferenceTable();
// Builds a table from the file's text (for the process-wide one and tests).
void ParseTimeReferenceText(const CString& text, TimeReferenceTable& table);
