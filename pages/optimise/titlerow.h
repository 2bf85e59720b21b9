// The title row of one category in the rich optimisation list: icon, name,
// description and a status text that follows the scan and the run, two
// animations, the expand and collapse buttons and a tip bubble. Its child
// rows are the category's lines of cells, which it opens and closes one line
// at a time on the timers of a hidden window. UI thread only.
#pragma once

#include <windows.h>

#include <deque>
#include <map>
#include <vector>

#include "iface/engine/optitem.h"
#include "pages/optimise/groupsummary.h"
#include "pages/optimise/richrow.h"
#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "platform/atlwin.h"
#include "pages/optimise/panelcallbacks.h"
#include "ui/weave/sinks.h"

// A timer sink only: made message-only.
using TitleRowTimerTraits = CNullTraits;

// CWeaveEventSink receives the clicks and hover changes, CRichListItemBase holds the row's element
// and child rows, and CWindowImpl supplies the window that the timers need.
class CListOptTitleItem : public CWeaveEventSink,
                          public CRichListItemBase,
                          public CWindowImpl<CListOptTitleItem, CWindow, TitleRowTimerTraits> {
 public:
  // These ids must match the row's layout: Build finds the parts by them, and WM_COMMAND carries
  // the id of the row or button that was clicked.
  enum : WORD {
    kTemplateId = 0x413,
    kIconId = 0x414,
    kOptimisingAnimationId = 0x485,
    kStatusTextId = 0x415,
    kDescriptionId = 0x41A,
    kScanningAnimationId = 0x486,
    kExpandButtonId = 0x8A2,
    kCollapseButtonId = 0x8A3,
    kHoverTargetId = 0x8F6,
    kTipId = 0xBBF,
    kTipBackgroundId = 0xBC0,
    kTipTextId = 0xBC1,
  };
  // The start and wait timers lead on to the step timers, which run until their work is done. The
  // ids belong to this row's own window.
  enum : UINT_PTR {
    kExpandStartTimer = 7788,
    kCollapseStartTimer = 7789,
    kGrowTimer = 7790,
    kShrinkTimer = 7791,
    kCollapseWaitTimer = 7792,
    kTipFadeTimer = 7793,
  };
  enum : int {
    kStateScanning = 1,
    kStateClean = 2,
    kStateProblems = 3,
    kStateOptimising = 4,
    kStateStopped = 6,
    kStateNoCheck = 8,
    kStateWaiting = 9,
  };
  // The steps in StepFor are fitted to these heights, a third of each for several lines, so change
  // both together.
  static constexpr LONG kLineHeight = 126, kBigLineHeight = 189;
  static constexpr UINT kMessageShowIcon = 0x7ED;

  CListOptTitleItem(IWeaveElement* templ, int noBootTime, IWeaveElement* listElement);
  ~CListOptTitleItem() override;

  BEGIN_MSG_MAP(CListOptTitleItem)
    MESSAGE_HANDLER(WM_TIMER, OnTimerMessage)
  END_MSG_MAP()

  void Build(IOptCategory* category, const wchar_t* name, const wchar_t* description, int32_t problemImageId,
             int32_t cleanImageId, int32_t noCheckImageId);
  void SetState(int state);
  // Relies on m_problemCount being up to date; any number but zero means problems.
  void SetStateFromCount() { SetState(m_problemCount ? kStateProblems : kStateClean); }
  BOOL HasShowEmptyItem() const;
  BOOL HasBigItem() const;
  int ComputeScanResultState(const OptItemSet* excluded) const;
  void RecalcTotals();
  void AddChildTotals(const OptItemSet* excluded);
  void Expand();
  void Collapse();
  void ExpandNow();
  void CollapseNow();
  void CollapseSlowly();
  void ShowTip();
  void PlaceSpacer();
  void ReflowAfterRemoval(IWeaveElement* removedCell, IWeaveElement* iconRow);
  void OnTimer(UINT_PTR id);

  LONG STDMETHODCALLTYPE OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) override;
  LONG STDMETHODCALLTYPE OnWeaveStateChange(UINT newState, UINT oldState, IDispatch* element) override;

  // The cast is unchecked, so m_model must hold an IOptCategory or null.
  IOptCategory* Category() const { return static_cast<IOptCategory*>(m_model); }
  // The full height of one of this category's lines.
  LONG LineHeight() const { return HasBigItem() ? kBigLineHeight : kLineHeight; }

  CComPtr<IWeaveImage> m_icon;
  CComPtr<IWeaveImage> m_optimisingAnimation;
  CComPtr<IWeaveControl> m_statusText;
  CComPtr<IWeaveControl> m_description;
  CComPtr<IWeaveImage> m_scanningAnimation;
  CComPtr<IWeaveElement> m_expandButton;
  CComPtr<IWeaveElement> m_collapseButton;
  CComPtr<IWeaveControl> m_hoverTarget;
  CComPtr<IWeaveElement> m_tip;
  CComPtr<IWeaveControl> m_tipText;
  CComPtr<IWeaveElement> m_listElement;
  CComPtr<IWeaveElement> m_spacer;
  HWEAVEIMAGE m_cleanImage = nullptr;
  // Also the icon while optimising and after a stop, and the one Build sets first.
  HWEAVEIMAGE m_problemImage = nullptr;
  HWEAVEIMAGE m_noCheckImage = nullptr;
  // Changes at the end of an animation, not at its start.
  BOOL m_expanded = FALSE;
  // When FALSE, a collapse leaves both buttons disabled.
  BOOL m_showExpandAfterCollapse = TRUE;
  CString m_name;
  CString m_scanningText, m_gainFormat, m_cleanText, m_optimisingText, m_cancelledText, m_noCheckText;
  int m_noBootTime = 0;
  std::vector<ItemGroupSummary> m_itemSummary;
  // Keeps the elements of lines that ReflowAfterRemoval emptied alive after they leave the tree.
  std::vector<CComPtr<IWeaveElement>> m_emptiedRows;
  ListItemEventCallback* m_listCallback = nullptr;
  // Asked by Collapse to close open details first; when null, the collapse starts at once. Like
  // m_listCallback it is a plain pointer that this class does not free.
  ListItemEventCallback* m_collapseCallback = nullptr;
  HANDLE m_collapseEvent = nullptr;  // the list's
  struct Growth {
    CComPtr<IWeaveElement> element;
    RECT rect;
  };
  // The lines still to be moved, the current one in front. Each entry holds a reference and the
  // rectangle as last set.
  std::deque<Growth> m_growth;
  // Open places saved by CollapseStart, for the order in which Expand opens the lines.
  std::map<IWeaveElement*, RECT> m_positions;  // keys counted
  // TRUE from Expand or CollapseStart to the finishing step, but not yet while Collapse waits for
  // the list.
  BOOL m_animating = FALSE;
  // FALSE makes an expansion pass on just the heights at each step and refresh the list's layout
  // once at the end. Finishing sets it back to TRUE.
  BOOL m_redrawEachStep = TRUE;
  // FALSE shows the lines without a fade in the next expansion; GrowStep sets it back to TRUE.
  BOOL m_animateChildren = TRUE;
  // Milliseconds before the movement starts, not between its steps, which are fixed at 50.
  UINT m_stepPeriod = 50;

 private:
  LRESULT OnTimerMessage(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  IOptSoftItem* FirstSoftItem() const;
  void PrepareAnimation(IWeaveImage* element, int frames, HWEAVEIMAGE strip);
  void SetTexts(const wchar_t* name);
  void UpdateStatusText();
  void SetStatus(const wchar_t* text);
  void DisableButtons();
  void EnableExpandButton();
  void EnableCollapseButton();
  void ShowExpandButton();
  void ShowCollapseButton();
  void ShowButton(IWeaveElement* show, IWeaveElement* hide);
  bool ButtonEnabled() const;
  void Animate(IWeaveImage* image, bool play, bool show);
  void HoverRecheck();
  void ClearPositions();
  // Returns the bottom line first; useCache prefers the tops in m_positions to the present ones.
  std::vector<CComPtr<IWeaveElement>> SortedChildElements(bool useCache) const;
  void CollapseStart();
  void GrowStep();
  void ShrinkStep();
  void PassHeightChange(LONG change, bool relayout);
  // The height decides between coarse and fine steps for a single line, and growing tells which
  // end of the way is the slow one.
  LONG StepFor(LONG height, bool growing) const;
  void TipFadeStep();
};
