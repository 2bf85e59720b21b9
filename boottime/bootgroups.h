// This boot's startup entries as the boot-time views list them: every entry
// of the startup service that started at this boot, sorted into a display
// group (1 advised to optimise, 2 optimise as needed, 3 advised to start,
// 4 keep starting) or, for the suite's own protected programs that would be
// in group 3, into the protected set; the boot cost of each, never below
// 100 ms; and the seconds a group's header shows.
//
// UI thread only: each view keeps one and fills it from its service; entry
// indexes stay valid between rebuilds.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <map>
#include <set>
#include <vector>

#include "iface/engine/startopt.h"
#include "platform/atlstr.h"

class BootGroups {
 public:
  enum : int { kFirstGroup = 1, kLastGroup = 4 };
  enum : uint32_t { kCostFloorMs = 100 };
  // True for an entry of group 3 that is one of the suite's protected programs.
  typedef BOOL (*ProtectedCheck)(IStartOptimize2* service, int32_t index);
  // Where an entry of this boot that the library has no cost for is looked
  // up before it is given the floor: the names the view read when it opened,
  // or the process-wide list, read once.
  enum StandIn { kThisBootNames, kProcessWideList };

  // This boot's names, read again from the list file.
  void ReadThisBootNames();
  bool IsThisBootEntry(IStUpInfo* entry) const;

  // Sorts the service's valid entries of this boot into the groups and the
  // protected set; those a group test marks as off are shown disabled.
  void Classify(IStartOptimize2* service, ProtectedCheck isProtected);
  // The cost of every grouped and protected entry, the floor applied; those
  // without one get none. Raises the largest cost, never lowers it.
  void ComputeCosts(IStartOptimize2* service, StandIn standIn);
  // The entry's cost before the floor: the library's figure, else 100 ms
  // for a valid entry of this boot, else 0.
  uint32_t EntryCost(IStartOptimize2* service, int32_t index, StandIn standIn) const;

  uint32_t Cost(int32_t index) const;
  void DropZeroCost(std::vector<int32_t>& indexes) const;
  bool AnyCost(const std::vector<int32_t>& indexes) const;
  bool AnyProtectedCost() const;
  // Dearest first; equal costs keep their order.
  void SortByCost(std::vector<int32_t>& indexes) const;

  // The shown tenths of the group's entries, added up.
  float ShownSeconds(int group) const;
  // What the group's header shows: its shown seconds or, for group 3 with
  // the system items shown, the boot's whole seconds less groups 1, 2 and 4.
  float GroupSeconds(int group, bool systemShown, uint32_t bootMs) const;
  // The group that lists the entry, 0 for none.
  int GroupOf(int32_t index) const;

  // The protected entries join group 3 (each once) or leave it.
  void ShowProtected();
  void HideProtected();

  void RaiseLargest(uint32_t ms) {
    if (ms > m_largest) m_largest = ms;
  }
  void ResetLargest() { m_largest = 0; }
  uint32_t Largest() const { return m_largest; }

  // Groups 1 to 4; any other number gives an empty list.
  std::vector<int32_t>& Group(int group);
  const std::vector<int32_t>& Group(int group) const;
  const std::set<int32_t>& Protected() const { return m_protected; }
  bool ShownDisabled(int32_t index) const { return m_shownDisabled.count(index) != 0; }
  const std::set<int32_t>& ShownDisabledEntries() const { return m_shownDisabled; }
  const std::map<int32_t, uint32_t>& Costs() const { return m_costs; }
  std::map<int32_t, uint32_t>& CostsForTesting() { return m_costs; }

 private:
  std::vector<int32_t> m_groups[kLastGroup + 1];
  std::vector<int32_t> m_none;
  std::set<int32_t> m_protected;
  std::set<int32_t> m_shownDisabled;
  std::map<int32_t, uint32_t> m_costs;
  // A set: the lists hold thousands of names and every entry is looked up.
  std::set<CString> m_thisBootNames;
  uint32_t m_largest = 0;
};
