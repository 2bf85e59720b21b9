/*
 * Works out which new startup items came with the chart's boots and shows them in dialogs. A
 * notice from the startup service leads to RefreshNewItems, which matches the names recorded for
 * the boots in m_boots with the service's list and then brings the dots, tips and summary line up
 * to date. The filters kind7EntryNames, ignoredNames and entryGroups are shared by the matching,
 * the weekly count and the visibility test. Matched positions index the service's list, so they
 * hold only until that list changes.
 */
#include "history/speedchart.h"

#include "boottime/rating.h"
#include "history/serviceref.h"
#include "module/suite/kernel.h"
#include "module/system/regmsg.h"
#include "ui/framework/skintable.h"
#include "ui/weave/loader.h"

// Filters a copy, so the caller's set stays whole; with all three filters empty no copy is needed.
BOOL CSpeedChart::HasVisibleNewItems(const std::set<CString>& names) const {
  if (kind7EntryNames.empty() && ignoredNames.empty() && entryGroups.empty()) return !names.empty();
  std::set<CString> copy = names;
  FilterNewItemNames(copy, kind7EntryNames, ignoredNames, entryGroups);
  return !copy.empty();
}

// Adds to `result` without clearing it, and leaves it as it was when today's midnight cannot be
// found.
void CSpeedChart::CollectRecentNewItems(std::map<uint32_t, std::set<CString>>& result) {
  int32_t today = 0;
  if (!LocalMidnightOf(ChartNow(), &today)) return;
  // k runs from 0 to 6: today and the six days before it.
  for (int k = 0; k < kChartWeekDays; ++k) {
    std::map<uint32_t, std::vector<CString>> byBoot;
    store.QueryNewItemsByBoot(static_cast<int32_t>(today - k * kChartDaySeconds), byBoot);
    for (const auto& boot : byBoot)
      for (const CString& name : boot.second)
        if (!name.IsEmpty()) result[boot.first].insert(name);
  }
  if (kind7EntryNames.empty() && ignoredNames.empty() && entryGroups.empty()) return;
  // No boot is taken out here: one whose names are all filtered stays with an empty set.
  for (auto& boot : result) FilterNewItemNames(boot.second, kind7EntryNames, ignoredNames, entryGroups);
}

// Counts different names, not boots: a name recorded for three boots counts once.
size_t CSpeedChart::CountRecentNewItems() {
  std::map<uint32_t, std::set<CString>> recent;
  CollectRecentNewItems(recent);
  std::set<CString> all;
  for (const auto& boot : recent) all.insert(boot.second.begin(), boot.second.end());
  return all.size();
}

// Refills `names`, in lower case, from the service's kStartKindRunLinked entries, and each boot's
// `matched` with list positions. Without the service both end up empty, but the boots' names are
// still filtered.
void CSpeedChart::MatchNewItems(std::set<CString>& names) {
  for (auto& boot : m_boots) boot.second.matched.clear();
  names.clear();
  if (startupService) {
    CProfiledPtr<IStartOptimize2> s(startupService);
    const int32_t count = s->GetCount();
    for (int32_t i = 0; i < count; ++i) {
      CKernelRef<IStUpInfo> info;
      if (FAILED(s->GetInfo(i, info.out())) || !info.p) continue;
      CString name;
      {
        CKernelRef<IStUpText> text;
        if (FAILED(CProfiledPtr<IStUpInfo>(info.p)->GetName(text.out())) || !text.p) continue;
        name = ServiceText(text.p);
        name.TrimRight();
        name.TrimLeft();
      }
      if (CProfiledPtr<IStUpInfo>(info.p)->GetKind() == kStartKindRunLinked) {
        CString lower = name;
        lower.MakeLower();
        names.insert(lower);
      }
      for (auto& boot : m_boots) {
        for (const CString& item : boot.second.newItems) {
          if (item.CompareNoCase(name) == 0) {
            boot.second.matched.push_back(i);
            // One hit is enough: a second would add position i to the same boot twice.
            break;
          }
        }
      }
    }
  }
  // Last, since the filter needs the complete `names` and edits newItems, which the matching above
  // still has to see whole.
  for (auto& boot : m_boots) FilterNewItemNames(boot.second.newItems, names, ignoredNames, entryGroups);
}

LRESULT CSpeedChart::OnStartupItemsChanged(WPARAM wParam) {
  const WORD code = LOWORD(wParam);
  if (code == kStartNotifyChanged && HIWORD(wParam) == kStartNotifyChangedHigh) {
    RefreshNewItems();
    return 0;
  }
  if (code != kStartNotifyLoaded) return 0;
  // The lists are updated once, on the first load notice, and before RefreshNewItems, whose
  // matching filters by them.
  if (!listsRefreshed) {
    listsRefreshed = 1;
    CString path = ChartExtraInfoIniPath();
    IgnoredNewItemsStore::Update(startupService, path, entryGroups);
    IgnoredNewItemsStore::UpdateIgnored(startupService, path, ignoredNames);
  }
  RefreshNewItems();
  if (m_hWnd)
    if (HWND parent = ::GetParent(m_hWnd)) ::PostMessageW(parent, GetChartLoadingOkMsg(), 0, 0);
  return 0;
}

void CSpeedChart::RefreshNewItems() {
  MatchNewItems(kind7EntryNames);
  BuildDotTips();
  RefreshDots();
  UpdateSummaryLine();
}

namespace {
HookSlot<ChartNewbornObserver> g_newbornObserver;
}  // namespace

HookSlot<ChartNewbornObserver>& ChartNewbornObserverForTesting() { return g_newbornObserver; }

// The dialog lives on the caller's stack; the observer gets it filled in, just before it runs.
void CSpeedChart::RunNewItemsDialog(CNewbornWrapDlg& dialog) {
  if (ChartNewbornObserver observe = g_newbornObserver.Get()) observe(&dialog);
  dialog.Run(m_hWnd);
}

LRESULT CSpeedChart::ShowNewItemsDialog(int32_t index) {
  const ChartBoot* boot = BootOf(index);
  if (!boot || !boot->recorded) return 0;
  CNewbornWrapDlg dialog(g_pWeaveHost);
  CDlgNewborn& content = dialog.content;
  content.date = boot->record.dayKey;
  const uint32_t ms = boot->record.bootTimeMs;
  // A boot time of 0 skips the percentage lookup and passes 0.
  content.clockSkin = GetSkin(ChartSpeedIcon(ms, ms ? GetBeatPercentForBootTime(ms) : 0));
  content.SetItemSource(startupService);
  for (int32_t position : boot->matched) content.AddItem(position);
  content.recordedNames = boot->newItems;
  content.SetItemStates(entryGroups);
  RunNewItemsDialog(dialog);
  return 0;
}

LRESULT CSpeedChart::ShowRecentNewItemsDialog() {
  CNewbornWrapDlg dialog(g_pWeaveHost);
  CDlgNewborn& content = dialog.content;
  content.date = 0;
  content.clockSkin = GetSkin(34104);
  content.SetItemSource(startupService);
  std::map<uint32_t, std::set<CString>> recent;
  CollectRecentNewItems(recent);
  std::set<CString> names;
  for (const auto& boot : recent) names.insert(boot.second.begin(), boot.second.end());
  if (startupService) {
    CProfiledPtr<IStartOptimize2> s(startupService);
    const int32_t count = s->GetCount();
    for (int32_t i = 0; i < count; ++i) {
      CKernelRef<IStUpInfo> info;
      CString name;
      if (FAILED(s->GetInfo(i, info.out())) || !ServiceEntryName(info.p, &name)) continue;
      // These names come from the store, not from m_boots, so the `matched` positions cannot serve
      // and the service's list is searched again.
      for (const CString& n : names) {
        if (n.CompareNoCase(name) == 0) {
          content.AddItem(i);
          break;
        }
      }
    }
  }
  content.recordedNames = names;
  content.SetItemStates(entryGroups);
  content.recentView = 1;
  RunNewItemsDialog(dialog);
  return 0;
}
