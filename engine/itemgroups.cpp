/*
 * Sorts the startup entries of a service into groups that belong together, each entry known by its
 * index in the service. A rebuild first groups entries by the key they carry themselves, then asks
 * for each entry's related entries and adds the whole set to a group that already holds one of
 * them, or to a new one. Keys for new groups come from a counter and a table of signatures that
 * outlive the rebuild, so a recurring set can get its earlier key back. Both are process-wide and
 * not locked here, so rebuilds must not overlap.
 */
#include "engine/itemgroups.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "module/suite/kernel.h"

namespace {

const int32_t kFirstGroupKey = 40000;
const int32_t kLastGroupKey = 50000;

int32_t g_nextKey = kFirstGroupKey;
std::map<std::wstring, int32_t>* g_signatures = nullptr;

std::map<std::wstring, int32_t>& Signatures() {
  // Made on first use and never deleted, so no destructor runs for it at process exit.
  if (!g_signatures) g_signatures = new std::map<std::wstring, int32_t>;
  return *g_signatures;
}

void AddToGroup(ItemGroupMap& m, int32_t key, int32_t index) {
  std::vector<int32_t>& list = m.groups[key];
  // Related sets may name an index twice or overlap a group, so repeats are dropped here.
  if (std::find(list.begin(), list.end(), index) != list.end()) return;
  list.push_back(index);
  m.members[index] = 0;
}

void LinkMembers(CZorbFunctionBase& f, IStUpLink* link, std::vector<int32_t>& out) {
  CProfiledPtr<IStUpLink> l(link);
  int32_t n = l->GetCount();
  for (int32_t j = 0; j < n; ++j) {
    CKernelRef<IStUpInfo> member;
    if (FAILED(l->GetMember(j, member.out())) || !member.p) continue;
    int32_t index = f.FindEntryIndex(member.p);
    // Members that the service does not list have no index and are left out.
    if (index != -1) out.push_back(index);
  }
}

std::wstring SecondTextOf(IStartOptimize2* service, int32_t index) {
  CKernelRef<IStUpInfo> info;
  CKernelRef<IStUpText> text;
  if (FAILED(CProfiledPtr<IStartOptimize2>(service)->GetInfo(index, info.out())) || !info.p) return std::wstring();
  if (FAILED(CProfiledPtr<IStUpInfo>(info.p)->GetSecondText(text.out())) || !text.p) return std::wstring();
  const wchar_t* s = CProfiledPtr<IStUpText>(text.p)->GetText();
  return s ? s : L"";
}

}  // namespace

bool IsEntryKind7(IStUpInfo* info) { return info && CProfiledPtr<IStUpInfo>(info)->GetKind() == kStartKindRunLinked; }

void GetAuxObject(IStUpInfo* info, IStUpLink** link) {
  if (!link) return;
  // The caller's pointer must be null or own a reference, since an old value is released before it
  // is overwritten. After a failure it is null.
  if (*link) (*link)->Release();
  *link = nullptr;
  if (info && FAILED(CProfiledPtr<IStUpInfo>(info)->GetLinkObject(link))) *link = nullptr;
}

bool AuxObjectFlag(IStUpInfo* info) {
  CKernelRef<IStUpLink> link;
  GetAuxObject(info, link.out());
  return link.p && CProfiledPtr<IStUpLink>(link.p)->GetCount() != 0;
}

bool HasSubItems(IStUpInfoEx* ext) {
  if (!ext) return false;
  CKernelRef<IStUpList> list;
  if (FAILED(CProfiledPtr<IStUpInfoEx>(ext)->GetSubItems(list.out())) || !list.p) return false;
  return CProfiledPtr<IStUpList>(list.p)->GetCount() > 0;
}

int CollectSubItemTexts(IStartOptimize2* service, IStUpList* list, std::vector<IStUpInfoEx*>& out) {
  if (!service || !list) return 0;
  int collected = 0;
  CProfiledPtr<IStUpList> l(list);
  int32_t n = l->GetCount();
  for (int32_t j = 0; j < n; ++j) {
    CKernelRef<IStUpText> name;
    if (FAILED(l->GetItem(j, name.out())) || !name.p) continue;
    const wchar_t* text = CProfiledPtr<IStUpText>(name.p)->GetText();
    IStUpInfoEx* found = nullptr;
    if (SUCCEEDED(CProfiledPtr<IStartOptimize2>(service)->FindInfoExByName(text ? text : L"", &found)) && found) {
      // Each entry is appended with the reference the lookup gave, which the caller must release;
      // `out` is not cleared first.
      out.push_back(found);
      ++collected;
    }
  }
  return collected;
}

CZorbFunctionBase::CZorbFunctionBase(IStartOptimize2* service) : m_service(service) {
  if (m_service) m_service->AddRef();
}

CZorbFunctionBase::~CZorbFunctionBase() {
  if (m_service) m_service->Release();
}

void CZorbFunctionBase::ReplaceService(IStartOptimize2* service) {
  // The new service is referenced before the old one is released, so passing the current service
  // again cannot free it in between.
  if (service) service->AddRef();
  if (m_service) m_service->Release();
  m_service = service;
}

// The base knows no relation; CollectRelatedEntries adds nothing for -1.
int32_t CZorbFunctionBase::RelatedEntry(IStUpInfo*, IStUpInfoEx*) { return -1; }

int32_t CZorbFunctionBase::FindExtIndex(IStUpInfoEx* ext) {
  if (!m_service || !ext) return -1;
  CProfiledPtr<IStartOptimize2> s(m_service);
  int32_t n = s->GetCount();
  for (int32_t i = 0; i < n; ++i) {
    CKernelRef<IStUpInfoEx> e;
    // Matches by pointer, so an entry is found only while the service hands out the same object
    // for it on each call.
    if (SUCCEEDED(s->GetInfoEx(i, e.out())) && e.p == ext) return i;
  }
  return -1;
}

int32_t CZorbFunctionBase::FindEntryIndex(IStUpInfo* info) {
  if (!m_service || !info) return -1;
  CProfiledPtr<IStartOptimize2> s(m_service);
  int32_t n = s->GetCount();
  for (int32_t i = 0; i < n; ++i) {
    CKernelRef<IStUpInfo> e;
    if (SUCCEEDED(s->GetInfo(i, e.out())) && e.p == info) return i;
  }
  return -1;
}

// Tries four sources in turn: sub-items, the linked entry, the entry's own link object, then
// RelatedEntry. The first that applies decides, even if it yields nothing. The result may hold
// duplicates and need not include `index` itself.
std::vector<int32_t> CollectRelatedEntries(CZorbFunctionBase& f, int32_t index) {
  std::vector<int32_t> out;
  IStartOptimize2* service = f.Service();
  if (!service) return out;
  CKernelRef<IStUpInfo> info;
  CKernelRef<IStUpInfoEx> ext;
  CProfiledPtr<IStartOptimize2> s(service);
  if (FAILED(s->GetInfo(index, info.out())) || !info.p) return out;
  if (FAILED(s->GetInfoEx(index, ext.out())) || !ext.p) return out;
  if (HasSubItems(ext.p)) {
    CKernelRef<IStUpList> list;
    CProfiledPtr<IStUpInfoEx>(ext.p)->GetSubItems(list.out());
    std::vector<IStUpInfoEx*> found;
    CollectSubItemTexts(service, list.p, found);
    for (IStUpInfoEx* e : found) {
      int32_t i = f.FindExtIndex(e);
      if (i != -1) out.push_back(i);
      // Releases the reference CollectSubItemTexts passed on, also for an entry without an index.
      e->Release();
    }
    return out;
  }
  if (IsEntryKind7(info.p)) {
    CKernelRef<IStUpInfo> linked;
    if (SUCCEEDED(CProfiledPtr<IStUpInfo>(info.p)->GetLinkedEntry(linked.out())) && linked.p) {
      CKernelRef<IStUpLink> link;
      GetAuxObject(linked.p, link.out());
      // The linked entry's members come first, then the entry itself: members 2 and 7 of linked
      // entry 5 give 2, 7, 5.
      if (link.p) LinkMembers(f, link.p, out);
      int32_t i = f.FindEntryIndex(linked.p);
      if (i != -1) out.push_back(i);
    }
    return out;
  }
  if (AuxObjectFlag(info.p)) {
    CKernelRef<IStUpLink> link;
    GetAuxObject(info.p, link.out());
    if (link.p) LinkMembers(f, link.p, out);
    return out;
  }
  int32_t related = f.RelatedEntry(info.p, ext.p);
  if (related != -1) out.push_back(related);
  return out;
}

int32_t ItemGroupMap::FindGroupOf(int32_t index) const {
  for (const auto& g : groups)
    if (std::find(g.second.begin(), g.second.end(), index) != g.second.end()) return g.first;
  return -1;
}

// Returns a copy. An unknown key gives an empty list, but the lookup also leaves an empty group
// under that key.
std::vector<int32_t> ItemGroupMap::GetGroup(int32_t key) { return groups[key]; }

void InitItemGroupMaps(ItemGroupMap& member) {
  member.pageMap.clear();
  member.groups.clear();
  member.members.clear();
  // Dropped without a release, so this is for a map that holds no service reference yet;
  // FreeItemGroupMaps is for one that does.
  member.service = nullptr;
}

void FreeItemGroupMaps(ItemGroupMap& member) {
  if (member.service) member.service->Release();
  member.service = nullptr;
  member.pageMap.clear();
  member.groups.clear();
  member.members.clear();
}

void RebuildItemGroups(ItemGroupMap& m) {
  // Without a service the maps keep their former content.
  if (!m.service) return;
  m.pageMap.clear();
  m.groups.clear();
  m.members.clear();
  CZorbGroupHelper helper(m.service);
  CProfiledPtr<IStartOptimize2> s(m.service);
  int32_t n = s->GetCount();
  for (int32_t i = 0; i < n; ++i) {
    CKernelRef<IStUpInfoEx> ext;
    if (FAILED(s->GetInfoEx(i, ext.out())) || !ext.p) continue;
    int32_t key = CProfiledPtr<IStUpInfoEx>(ext.p)->GetGroupKey();
    // Only keys from 10000 up count as a group; lower ones leave the entry to the second pass.
    if (key > 9999) AddToGroup(m, key, i);
  }
  for (int32_t i = 0; i < n; ++i) {
    std::vector<int32_t> list = CollectRelatedEntries(helper, i);
    if (list.empty()) continue;
    // The entry joins its own set last: entry 3 related to 5 gives 5, 3.
    if (std::find(list.begin(), list.end(), i) == list.end()) list.push_back(i);
    int32_t existing = -1;
    for (int32_t k : list) {
      existing = m.FindGroupOf(k);
      if (existing != -1) break;
    }
    // One shared member is enough: if 5 is already in group 40002, then 3 joins it there. Only the
    // first group found takes the set.
    if (existing != -1) {
      for (int32_t k : list) AddToGroup(m, existing, k);
      continue;
    }
    // Keys made here run from 40000 to 50000 and start over; a key that a
    // group of this rebuild already holds is skipped, so two different sets
    // never share one.
    if (g_nextKey > kLastGroupKey) g_nextKey = kFirstGroupKey;
    std::wstring signature;
    // Built from texts in list order, not from indices, so the same texts in another order make a
    // different signature.
    for (int32_t k : list) signature += SecondTextOf(m.service, k);
    int32_t key;
    auto known = Signatures().find(signature);
    // A remembered key is reused only while no group of this rebuild holds it.
    if (known != Signatures().end() && known->second != 0 && !m.groups.count(known->second)) {
      key = known->second;
    } else {
      key = g_nextKey;
      // Steps to the next free key, from 50000 back to 40000; the guard ends the search after one
      // round of 10001 keys.
      for (int guard = 0; m.groups.count(key) && guard <= kLastGroupKey - kFirstGroupKey; ++guard)
        key = key >= kLastGroupKey ? kFirstGroupKey : key + 1;
      // A key given out again after the wrap belongs to this set alone.
      for (auto it = Signatures().begin(); it != Signatures().end();)
        it = it->second == key ? Signatures().erase(it) : std::next(it);
      Signatures()[signature] = key;
    }
    for (int32_t k : list) AddToGroup(m, key, k);
    // Advances also when a remembered key was reused.
    ++g_nextKey;
  }
  // Runs last, because a group with one entry after the first pass can still gain members in the
  // second.
  for (auto it = m.groups.begin(); it != m.groups.end();) {
    if (it->second.size() == 1) {
      m.members.erase(it->second[0]);
      m.pageMap.erase(it->second[0]);
      it = m.groups.erase(it);
    } else {
      ++it;
    }
  }
}

int32_t NextItemGroupKeyForTesting() { return g_nextKey; }

void ResetItemGroupKeysForTesting(int32_t nextKey) {
  g_nextKey = nextKey;
  Signatures().clear();
}
