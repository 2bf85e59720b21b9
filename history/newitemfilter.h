// The filter over a boot's new startup items and its two lists in
// "wbxextrainfo.ini" beside the module. UI thread only.
#pragma once

#include <windows.h>

#include <map>
#include <set>

#include "iface/engine/startopt.h"
#include "platform/atlstr.h"
#include "platform/hookslot.h"

// The new-item marker: a name carrying it counts only while a kind-7 entry
// has exactly that name.
extern const wchar_t kNewItemMarker[];

// The filter over one boot's new-item names, in place: marked names without
// their kind-7 entry, ignored names, and every name after the first of its
// group go.
void FilterNewItemNames(std::set<CString>& names, const std::set<CString>& kind7Names,
                        const std::set<CString>& ignoredNames, const std::map<CString, CString>& entryGroups);

// The two lists of "wbxextrainfo.ini" beside the module: [IGNORE_QUERYKEY]
// entry name -> group, [IGNORE] names that never count as new items; each
// "items" with its "items_length". Merged with the service's view and
// written back. An empty path reads and writes nothing.
struct IgnoredNewItemsStore {
  // Only with a service that is also an IStartOptimize3.
  static void Update(IStartOptimize2* service, const wchar_t* iniPath, std::map<CString, CString>& entryGroups);
  static void UpdateIgnored(IStartOptimize2* service, const wchar_t* iniPath, std::set<CString>& ignoredNames);
  // "a,G|b,H": pairs up to the first record without a ",".
  static void ParseGroups(const CString& text, std::map<CString, CString>& out);
  // "a|b": every piece, empty ones too.
  static void ParseIgnored(const CString& text, std::set<CString>& out);
  static CString JoinGroups(const std::map<CString, CString>& groups);
  static CString JoinIgnored(const std::set<CString>& names);
  // False when the section gives no length (nothing to read).
  static bool ReadItems(const wchar_t* section, const wchar_t* iniPath, CString* items);
  static void WriteItems(const wchar_t* section, const CString& items, const wchar_t* iniPath);
};

// "wbxextrainfo.ini" in the module's folder, empty when the folder cannot be
// had; a test seam replaces it (NULL: the module's; the text must outlive
// its use).
CString ChartExtraInfoIniPath();
HookSlot<const wchar_t*>& ChartExtraInfoIniPathForTesting();
