/*
 * Reduces the new-item names of one boot to those worth reporting, and keeps the two lists this
 * needs, entry groups and ignored names, in an ini file. Both update methods take the same path:
 * read the stored text, parse it into the caller's container, merge in what the startup service
 * reports, then join the result and write it back. Entry names from the service go in trimmed and
 * lower-cased by ListKey, and the filter compares exactly, so the sets handed to it must hold that
 * form too.
 */
#include "history/newitemfilter.h"

#include <stdio.h>

#include <vector>

#include "history/newitemlists.h"
#include "history/serviceref.h"
#include "module/system/knownpath.h"

namespace {

HookSlot<const wchar_t*> g_iniPathOverride;

// The lists' key of an entry: its name in lower case.
CString ListKey(IStUpInfo* info, bool* ok) {
  CString name;
  *ok = ServiceEntryName(info, &name);
  name.MakeLower();
  name.TrimRight();
  name.TrimLeft();
  return name;
}

}  // namespace

const wchar_t kNewItemMarker[] = L"rel3$6$eqr-";

// The order of the three passes matters: a name removed as marked or ignored must not take its
// group's single place. With a and b both in group G and a ignored, a is gone before the group
// pass starts, so b stays; the other way round b would be dropped as a duplicate and then a as
// ignored. A name without a group is kept however many there are.
void FilterNewItemNames(std::set<CString>& names, const std::set<CString>& kind7Names,
                        const std::set<CString>& ignoredNames, const std::map<CString, CString>& entryGroups) {
  for (auto it = names.begin(); it != names.end();)
    it = it->Find(kNewItemMarker) >= 0 && !kind7Names.count(*it) ? names.erase(it) : std::next(it);
  for (auto it = names.begin(); it != names.end();) it = ignoredNames.count(*it) ? names.erase(it) : std::next(it);
  std::set<CString> seen;
  for (auto it = names.begin(); it != names.end();) {
    auto group = entryGroups.find(*it);
    if (group == entryGroups.end()) {
      ++it;
    } else if (seen.insert(group->second).second) {
      ++it;
    } else {
      it = names.erase(it);
    }
  }
}

CString ChartExtraInfoIniPath() {
  if (const wchar_t* overridden = g_iniPathOverride.Get()) return CString(overridden);
  CString path;
  if (!GetKnownPath(kPathModuleFolder, path) || path.IsEmpty()) return CString();
  AppendPath(path, L"wbxextrainfo.ini");
  return path;
}

HookSlot<const wchar_t*>& ChartExtraInfoIniPathForTesting() { return g_iniPathOverride; }

namespace {

std::wstring Std(const CString& text) { return std::wstring(text.GetString(), size_t(text.GetLength())); }
CString Atl(const std::wstring& text) { return CString(text.c_str(), int(text.size())); }

}  // namespace

void IgnoredNewItemsStore::ParseGroups(const CString& text, std::map<CString, CString>& out) {
  std::map<std::wstring, std::wstring> groups;
  ParseNewItemGroups(Std(text), groups);
  // insert leaves a key that is already in the map alone, so what the caller holds wins over the
  // stored text.
  for (const auto& g : groups) out.insert(std::make_pair(Atl(g.first), Atl(g.second)));
}

void IgnoredNewItemsStore::ParseIgnored(const CString& text, std::set<CString>& out) {
  std::set<std::wstring> names;
  ParseNewItemIgnored(Std(text), names);
  for (const std::wstring& n : names) out.insert(Atl(n));
}

CString IgnoredNewItemsStore::JoinGroups(const std::map<CString, CString>& groups) {
  CString text;
  for (const auto& g : groups) {
    if (!text.IsEmpty()) text += L"|";
    text += g.first;
    text += L",";
    text += g.second;
  }
  return text;
}

CString IgnoredNewItemsStore::JoinIgnored(const std::set<CString>& names) {
  CString text;
  // A flag, not a test for empty text, decides about the bar, because an empty name can be a
  // member: the set of "" and "a" joins to "|a", which ParseIgnored splits into the same two
  // names.
  bool first = true;
  for (const CString& n : names) {
    if (!first) text += L"|";
    first = false;
    text += n;
  }
  return text;
}

bool IgnoredNewItemsStore::ReadItems(const wchar_t* section, const wchar_t* iniPath, CString* items) {
  if (!iniPath || !*iniPath) return false;
  UINT n = GetPrivateProfileIntW(section, L"items_length", 0, iniPath);
  // A length past what a profile string can hold is no length of ours.
  if (n == 0 || n > 0x7FFFFF) return false;
  std::vector<wchar_t> buffer;
  try {
    // One more than items_length makes room for the terminator, and the zero fill keeps the buffer
    // a terminated string even if nothing is copied into it.
    buffer.assign(static_cast<size_t>(n) + 1, L'\0');
  } catch (...) {
    return false;
  }
  GetPrivateProfileStringW(section, L"items", L"", buffer.data(), n + 1, iniPath);
  *items = buffer.data();
  return true;
}

void IgnoredNewItemsStore::WriteItems(const wchar_t* section, const CString& items, const wchar_t* iniPath) {
  if (!iniPath || !*iniPath) return;
  wchar_t length[16];
  _snwprintf(length, 15, L"%d", items.GetLength());
  length[15] = L'\0';
  WritePrivateProfileStringW(section, L"items", items, iniPath);
  WritePrivateProfileStringW(section, L"items_length", length, iniPath);
}

void IgnoredNewItemsStore::Update(IStartOptimize2* service, const wchar_t* iniPath,
                                  std::map<CString, CString>& entryGroups) {
  IStartOptimize3* third = service ? dynamic_cast<IStartOptimize3*>(service) : nullptr;
  if (!third) return;
  CString items;
  // The stored pairs go in first and the service's are added with insert, so an entry that already
  // has a group in the file keeps it even when the service now reports another.
  if (ReadItems(L"IGNORE_QUERYKEY", iniPath, &items)) ParseGroups(items, entryGroups);
  CProfiledPtr<IStartOptimize3> s(third);
  const int32_t count = s->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    CKernelRef<IStUpFlagText> owner;
    if (FAILED(s->GetOwner(i, owner.out())) || !owner.p) continue;
    if (CProfiledPtr<IStUpFlagText>(owner.p)->GetFlag() != 0) continue;
    const CString group = ServiceText(owner.p);
    {
      CKernelRef<IStUpInfo> info;
      bool ok = false;
      if (SUCCEEDED(s->GetInfo(i, info.out())) && info.p) {
        CString name = ListKey(info.p, &ok);
        if (ok) entryGroups.insert(std::make_pair(name, group));
      }
    }
    // Related records get the same group as their entry, so FilterNewItemNames counts the entry
    // and its related names as one new item.
    const int32_t related = s->GetRelatedCount(i);
    for (int32_t j = 0; j < related; ++j) {
      CKernelRef<IStUpInfo> info;
      bool ok = false;
      if (FAILED(s->GetRelatedInfo(i, j, info.out())) || !info.p) continue;
      CString name = ListKey(info.p, &ok);
      if (ok) entryGroups.insert(std::make_pair(name, group));
    }
  }
  WriteItems(L"IGNORE_QUERYKEY", JoinGroups(entryGroups), iniPath);
}

void IgnoredNewItemsStore::UpdateIgnored(IStartOptimize2* service, const wchar_t* iniPath,
                                         std::set<CString>& ignoredNames) {
  CString items;
  if (ReadItems(L"IGNORE", iniPath, &items)) ParseIgnored(items, ignoredNames);
  if (service) {
    CProfiledPtr<IStartOptimize2> s(service);
    const int32_t count = s->GetCount();
    for (int32_t i = 0; i < count; ++i) {
      CKernelRef<IStUpInfo> info;
      if (FAILED(s->GetInfo(i, info.out())) || !info.p) continue;
      bool ok = false;
      CString name = ListKey(info.p, &ok);
      if (!ok) continue;
      CKernelRef<IStUpInfoEx> ext;
      // An entry with an extended record is taken off the ignored list, even if the file had it
      // there. One without it is put on the list when its auxiliary kind is not 8; with neither
      // record, or with kind 8, the stored state stays as it was.
      if (SUCCEEDED(s->GetInfoEx(i, ext.out())) && ext.p) {
        ignoredNames.erase(name);
        continue;
      }
      CKernelRef<IStUpAux> aux;
      if (SUCCEEDED(s->GetAuxInfo(i, aux.out())) && aux.p && CProfiledPtr<IStUpAux>(aux.p)->GetAuxKind() != 8)
        ignoredNames.insert(name);
    }
  }
  WriteItems(L"IGNORE", JoinIgnored(ignoredNames), iniPath);
}
