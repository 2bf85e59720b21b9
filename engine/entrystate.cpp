/*
 * Judges whether disabling a startup entry could help the boot, from its start state, advice class
 * and two blocking flags. IsSummaryCandidate settles blocking flag A first and leaves the rest to
 * TestItemStateChain, which applies IsFreeToDisable to the entry and, for kind 7, to its linked
 * entry as well. Boot cost lookups go through a hook slot, with functions that answer 0 as the
 * default.
 */
#include "engine/entrystate.h"

#include "module/suite/kernel.h"

namespace {

uint32_t NoKnownBootCost(IStUpInfo*) { return 0; }
int NotInThisTimeList(const wchar_t*) { return 0; }

HookSlot<const BootCostSources*> g_bootCostSources;

bool IsFreeToDisable(IStUpInfoEx* ex, IStUpInfo* info) {
  CProfiledPtr<IStUpInfo> i(info);
  CProfiledPtr<IStUpInfoEx> e(ex);
  return i->GetStartState() == kStartStateEnabled && e->GetAdviceClass() == kStartAdviceMayDisable &&
         e->GetBlockingFlagA() == 0 && e->GetBlockingFlagB() == 0;
}

// The kind 7 entry's linked entry and its extended record, released together.
struct LinkedPair {
  CKernelRef<IStUpInfo> info;
  CKernelRef<IStUpInfoEx> ex;
  // A pointer from a failed call is dropped without a Release, so ok() is true only when both
  // calls delivered an object.
  explicit LinkedPair(IStUpInfo* of) {
    CProfiledPtr<IStUpInfo> p(of);
    if (FAILED(p->GetLinkedEntry(info.out()))) info.Detach();
    if (FAILED(p->GetLinkedEntryEx(ex.out()))) ex.Detach();
  }
  bool ok() const { return info && ex; }
};

}  // namespace

const BootCostSources& DefaultBootCostSources() {
  static const BootCostSources nothingKnown = {&NoKnownBootCost, &NotInThisTimeList};
  return RecordOr(g_bootCostSources, nothingKnown);
}

HookSlot<const BootCostSources*>& DefaultBootCostSourcesHook() { return g_bootCostSources; }

int TestItemStateChain(IStUpInfoEx* ex, IStUpInfo* info, int fawSwitch) {
  if (!fawSwitch || !ex || !info) return 0;
  if (!IsFreeToDisable(ex, info)) return 0;
  CProfiledPtr<IStUpInfo> i(info);
  if (i->GetKind() != kStartKindRunLinked) return 1;
  LinkedPair linked(info);
  return linked.ok() && IsFreeToDisable(linked.ex.p, linked.info.p) ? 1 : 0;
}

bool IsSummaryCandidate(IStUpInfo* info, IStUpInfoEx* ex, int fawSwitch) {
  if (!info || !ex) return false;
  CProfiledPtr<IStUpInfoEx> e(ex);
  // Flag A alone makes the entry a candidate, even with the switch off.
  if (e->GetBlockingFlagA() != 0) return true;
  CProfiledPtr<IStUpInfo> i(info);
  if (i->GetKind() != kStartKindRunLinked) return TestItemStateChain(ex, info, fawSwitch) != 0;
  // Only the linked entry is judged from here on; the kind 7 entry's own start state and advice do
  // not count.
  LinkedPair linked(info);
  return linked.ok() && TestItemStateChain(linked.ex.p, linked.info.p, fawSwitch) != 0;
}
