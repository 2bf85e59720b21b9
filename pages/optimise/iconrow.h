// A line of software-item cells under a category title of the rich list: it
// fades its cells in and out while the title opens and closes, sums their
// figures, tells whether any of its software items still needs work, and
// hands cells back across line ends when one is removed. UI thread only.
#pragma once

#include <windows.h>

#include <vector>

#include "pages/optimise/groupsummary.h"
#include "pages/optimise/richrow.h"
#include "platform/atlwin.h"
#include "ui/weave/sinks.h"

// A timer sink only: made message-only.
using RichRowTimerTraits = CNullTraits;

class CListOptIconItem : public CWeaveEventSink,
                         public CRichListItemBase,
                         public CWindowImpl<CListOptIconItem, CWindow, RichRowTimerTraits> {
 public:
  enum : UINT_PTR { kFadeOutTimer = 7888, kFadeInTimer = 7889 };
  static constexpr UINT kFadePeriod = 30;
  static constexpr int kFadeStep = 30;

  explicit CListOptIconItem(IWeaveElement* templ);
  ~CListOptIconItem() override;

  BEGIN_MSG_MAP(CListOptIconItem)
    MESSAGE_HANDLER(WM_TIMER, OnTimerMessage)
  END_MSG_MAP()

  void OnTimer(UINT_PTR id);
  void ShowNow();
  void CollectItems(std::vector<IOptItem*>& items) const;
  void RecalcTotals(const OptItemSet* excluded);
  // 1 while a cell's software item has an active item outside the set, else 2.
  int HasActiveItems(const OptItemSet* excluded) const;
  void SyncCells(const SHORT* value, int flag);
  CRichListItemBase* GetNextRow() const;
  CRichListItemBase* TakeFirstIcon();

  std::vector<ItemGroupSummary> m_itemSummary;

 private:
  LRESULT OnTimerMessage(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  // The cells by map order (the order the fades step them in).
  std::vector<CRichListItemBase*> Cells() const;
};
