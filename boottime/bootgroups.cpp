/*
 * Sorts a startup service's entries of this boot into display groups, costs them and works out the
 * seconds a group shows. ReadThisBootNames has to run first, because Classify drops entries whose
 * name is not in that set. ComputeCosts then walks the groups and the protected set that Classify
 * filled, and the filtering, sorting and summing methods read the cost map it leaves. Entries are
 * held as indexes into the service, so a changed service needs Classify and ComputeCosts again.
 */
#include "boottime/bootgroups.h"

#include <algorithm>

#include "boottime/bootdata.h"
#include "boottime/bootlibrary.h"
#include "boottime/entryref.h"
#include "engine/entryhelpers.h"
#include "engine/themeformat.h"

namespace {

using entryref::Fetch;

CString NameOf(IStUpInfo* info) {
  CKernelRef<IStUpText> name;
  if (!info || FAILED(Profiled(info)->GetName(name.out())) || !name) return CString();
  const wchar_t* s = Profiled(name.p)->GetText();
  return CString(s ? s : L"");
}

}  // namespace

void BootGroups::ReadThisBootNames() {
  const std::vector<CString> names = ReadThisTimeList(GetThisTimeIniPath());
  m_thisBootNames = std::set<CString>(names.begin(), names.end());
}

bool BootGroups::IsThisBootEntry(IStUpInfo* entry) const {
  // With no names read, nothing counts as started at this boot, and the entry is not asked for its
  // name.
  if (m_thisBootNames.empty()) return false;
  CString name = NameOf(entry);
  // The set compares exactly, so " Foo.exe " has to become "foo.exe" before the lookup.
  name.MakeLower();
  name.Trim();
  return m_thisBootNames.count(name) != 0;
}

void BootGroups::Classify(IStartOptimize2* service, ProtectedCheck isProtected) {
  for (std::vector<int32_t>& group : m_groups) group.clear();
  const int32_t n = service ? Profiled(service)->GetCount() : 0;
  for (int32_t i = 0; i < n; ++i) {
    CKernelRef<IStUpInfo> info;
    CKernelRef<IStUpInfoEx> ext;
    if (!Fetch(service, i, info, ext)) continue;
    if (IsReferenceTimedService(info.p)) continue;
    if (!IsThisBootEntry(info.p)) continue;
    if (Profiled(info.p)->IsInvalid() != 0) continue;
    int mark = 0;
    int group = 0;
    // The first test that succeeds decides. An entry that passes both the keep-starting and the
    // advised-start test lands in group 4, so reordering the tests moves entries between groups.
    if (IsInAdvisedOptimiseGroup(ext.p, info.p, &mark)) {
      group = 1;
    } else if (IsInOptionalOptimiseGroup(ext.p, info.p, &mark) ||
               IsInOptionalOptimiseGroupByFlag(ext.p, info.p, &mark)) {
      group = 2;
    } else if (IsInKeepStartingGroup(ext.p, info.p, &mark)) {
      group = 4;
    } else if (IsInAdvisedStartGroup(ext.p, info.p, &mark)) {
      group = 3;
    }
    if (group == 0) continue;
    if (group == 3 && isProtected && isProtected(service, i))
      m_protected.insert(i);
    else
      m_groups[group].push_back(i);
    if (mark) m_shownDisabled.insert(i);
  }
}

uint32_t BootGroups::EntryCost(IStartOptimize2* service, int32_t index, StandIn standIn) const {
  CKernelRef<IStUpInfo> info;
  CKernelRef<IStUpInfoEx> ext;
  if (!Fetch(service, index, info, ext)) return 0;
  if (uint32_t cost = LookupEntryInBootLibrary(info.p)) return cost;
  const bool listed = standIn == kProcessWideList ? IsInThisTimeList(NameOf(info.p)) != 0 : IsThisBootEntry(info.p);
  return listed && Profiled(info.p)->IsInvalid() == 0 ? uint32_t(kCostFloorMs) : 0;
}

void BootGroups::ComputeCosts(IStartOptimize2* service, StandIn standIn) {
  m_costs.clear();
  // Each process counts once, for the first entry that names it.
  if (BootItemLibrary* library = GetBootItemLibrary()) library->countedProcesses.clear();
  // Groups 1 to 4 are costed before the protected set, and a process shared by two entries goes to
  // the one costed first. A cost of 40 is stored as 100; a cost of 0 leaves no map item.
  auto take = [&](int32_t index) {
    uint32_t t = EntryCost(service, index, standIn);
    if (t == 0) return;
    if (t < kCostFloorMs) t = kCostFloorMs;
    m_costs[index] = t;
    RaiseLargest(t);
  };
  for (int g = kFirstGroup; g <= kLastGroup; ++g)
    for (int32_t index : m_groups[g]) take(index);
  for (int32_t index : m_protected) take(index);
}

uint32_t BootGroups::Cost(int32_t index) const {
  // ComputeCosts stores nothing below 100, so 0 can stand for "no cost" in the filters below.
  auto it = m_costs.find(index);
  return it == m_costs.end() ? 0 : it->second;
}

void BootGroups::DropZeroCost(std::vector<int32_t>& indexes) const {
  indexes.erase(std::remove_if(indexes.begin(), indexes.end(), [this](int32_t i) { return Cost(i) == 0; }),
                indexes.end());
}

bool BootGroups::AnyCost(const std::vector<int32_t>& indexes) const {
  return std::any_of(indexes.begin(), indexes.end(), [this](int32_t i) { return Cost(i) != 0; });
}

bool BootGroups::AnyProtectedCost() const {
  return std::any_of(m_protected.begin(), m_protected.end(), [this](int32_t i) { return Cost(i) != 0; });
}

void BootGroups::SortByCost(std::vector<int32_t>& indexes) const {
  std::stable_sort(indexes.begin(), indexes.end(), [this](int32_t a, int32_t b) { return Cost(a) > Cost(b); });
}

float BootGroups::ShownSeconds(int group) const {
  float sum = 0.0f;
  for (int32_t index : Group(group)) sum += ShownTenthSeconds(Cost(index));
  return sum;
}

float BootGroups::GroupSeconds(int group, bool systemShown, uint32_t bootMs) const {
  if (group != 3 || !systemShown) return ShownSeconds(group);
  // Whole seconds come from integer division: a boot of 45,900 ms counts as 45, and groups showing
  // 3.2, 1.0 and 4.3 leave 36.5 for group 3.
  float rest = float(bootMs / 1000);
  for (int other : {1, 2, 4}) rest -= ShownSeconds(other);
  return rest;
}

// Protected entries are not searched, so one of them gives 0 until ShowProtected has put it in
// group 3.
int BootGroups::GroupOf(int32_t index) const {
  for (int g = kFirstGroup; g <= kLastGroup; ++g)
    if (std::find(m_groups[g].begin(), m_groups[g].end(), index) != m_groups[g].end()) return g;
  return 0;
}

void BootGroups::ShowProtected() {
  std::vector<int32_t>& g3 = m_groups[3];
  for (int32_t index : m_protected)
    if (std::find(g3.begin(), g3.end(), index) == g3.end()) g3.push_back(index);
}

// Leaves m_protected and the costs alone, so ShowProtected can bring the same entries back.
void BootGroups::HideProtected() {
  std::vector<int32_t>& g3 = m_groups[3];
  g3.erase(std::remove_if(g3.begin(), g3.end(), [this](int32_t i) { return m_protected.count(i) != 0; }), g3.end());
}

std::vector<int32_t>& BootGroups::Group(int group) {
  if (group < kFirstGroup || group > kLastGroup) {
    // Callers may write to the list they get, so it is emptied before it is handed out again.
    m_none.clear();
    return m_none;
  }
  return m_groups[group];
}

const std::vector<int32_t>& BootGroups::Group(int group) const {
  static const std::vector<int32_t> kNone;
  return group < kFirstGroup || group > kLastGroup ? kNone : m_groups[group];
}
