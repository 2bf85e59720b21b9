// The rich optimisation list of the one-click page: one title row per
// scanned category, the software items found as cells in lines under it,
// the item sets the page needs (all, checked, hidden, optimised) and the
// operations the page calls to build the rows and read the items. UI thread
// only.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "iface/engine/optitem.h"
#include "module/system/regmsg.h"
#include "pages/optimise/richrow.h"
#include "pages/optimise/scanprogress.h"
#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "platform/atlwin.h"
#include "pages/optimise/panelcallbacks.h"
#include "ui/weave/animate.h"
#include "ui/weave/panelslide.h"
#include "ui/weave/sinks.h"

class CListOptTitleItem;
class CListOptDetailItem;
class CListOptIconItem;
class CListIconChildrenItem;
class FileIconLoader;
class OptEngineSession;

// A timer sink only: made message-only.
using RichListTimerTraits = CNullTraits;

class CRichListVelox : public CWeaveEventSink,
                       public ListItemEventCallback,
                       public IFinshGraduallyEventCallback,
                       public IAnimateEventCallBack,
                       public CWindowImpl<CRichListVelox, CWindow, RichListTimerTraits> {
 public:
  enum : int {
    kStateIdle = 0,
    kStateScanning = 1,
    kStateScanDone = 2,
    kStateOptimising = 3,
    kStateOptimiseDone = 4,
    kStateScanStopped = 5,
    kStateOptimiseStopped = 6,
  };
  enum : UINT_PTR { kCollapseWaitTimer = 7789, kTitleWaitTimer = 7790, kWatchdogTimer = 7791 };
  enum : DWORD_PTR { kIconRowInserted = 20001, kResultFadeDone = 20008 };
  enum : LONG { kResultFadeKind = 10008 };
  enum : UINT { kNameNetwork = 34489, kNameSystem = 34488, kNameStartup = 34487 };
  static constexpr LONG kPngArrow = 34463;
  static constexpr LONG kLineGapProperty = 2025;

  CRichListVelox();
  ~CRichListVelox() override;
  CRichListVelox(const CRichListVelox&) = delete;
  CRichListVelox& operator=(const CRichListVelox&) = delete;

  // A click beside a line's cells collapses the open details once the
  // click's own handling is over: the list posts that to itself.
  BEGIN_MSG_MAP(CRichListVelox)
    MESSAGE_HANDLER(WM_TIMER, OnTimerMessage)
    MESSAGE_HANDLER(GetClickOtherPalceToCollapseDetailsMsg(), OnCollapseDetailsMessage)
  END_MSG_MAP()

  // FALSE (and nothing kept) without an element or an owner window.
  BOOL Create(IWeaveElement* listElement, HWND ownerWindow);
  void RestoreOpacity();
  void Reset();

  // Row building.
  CListOptTitleItem* AddCategoryRow(IOptCategory* category);
  // 1 when the software item has its cell, 0 when the caller must try again.
  int AddSoftItemRow(IOptSoftItem* softItem, CRichListItemBase** row);
  void AddCancelledCategories();

  // Scan and optimise notices, turned into queued display events.
  int QueueScanCategory(IOptCategory* category);
  void OnCategoryScanBegin(IOptCategory* category);
  int QueueScannedSoftItem(IOptSoftItem* softItem);
  // A category's scan ended: the progress heads for its next milestone.
  void OnCategoryScanEnd() { m_progress.OnCategoryEnded(); }
  const ScanProgress& Progress() const { return m_progress; }
  int State() const { return m_state; }
  bool IsScanStopped() const { return m_state == kStateScanStopped; }
  // The scan ends as a stopped one, shown at once: a cancel, a refused
  // start, the engine's cancelled notice.
  void StopScan();
  void OnScanFinished();
  void OnCategoryOptimizeBegin(IOptCategory* category);
  void OnProgressRowBegin(IOptSoftItem* softItem);
  void OnProgressRowEnd(IOptSoftItem* softItem);
  int QueueOptimizedItem(IOptCategory* category, IOptSoftItem* softItem, IOptItem* item);
  void OnOptimizeFinished();
  void OnOptimizeCancelled();
  UINT EstimateRemainingDisplayTime() const;
  BOOL FadeOutForResult();
  void ExpandProblemCategories();
  void ShowCategoryTips();
  void SetSoftRowsChecked(const SHORT* value, int flag);
  void RemoveChildRow(IWeaveElement* element, IOptSoftItem* softItem);
  // The two queue steps, as the fader's ends call them.
  void OnScanFadeDone(IWeaveElement* element, int mode);
  void OnOptimizeFadeDone(IWeaveElement* element, int mode);

  void GetCheckedItems(std::vector<IOptItem*>& out);
  void GetUncheckedItems(std::vector<IOptItem*>& out) const;
  void MarkItemsChecked(const std::vector<IOptItem*>& items);
  bool IsPending(IOptItem* item) const;
  // An item with a cell that counts in the remaining count: shown and not
  // optimised.
  bool IsShownItem(IOptItem* item) const { return item && m_allItems.count(item) && !m_optimisedItems.count(item); }
  void SetItemChecked(IOptItem* item, int value);
  int RefreshAfterIgnore(const std::vector<IOptItem*>& items);
  void CollapseOpenDetails();
  CString GetUsageTags() const;
  // The list element's events.
  LONG STDMETHODCALLTYPE OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) override;
  // Busy: a detail row animation runs.
  bool IsDetailAnimating() const;
  // A detail row with children stands open.
  bool DetailsOpen() const;
  void ScrollToTopAndRefresh();
  void ScrollToTop();

  // ListItemEventCallback: the rows' reports.
  void OnIgnoreItem(IOptItem* item) override;
  void OnCheckChanged(IOptItem* item, int value) override;
  void OnSoftItemCheckChanged(IOptSoftItem* softItem, int value, int resetFlag) override;
  void OnToggleDetails(IOptSoftItem* softItem, IWeaveElement* clicked) override;
  void OnIgnoreGroup(IOptSoftItem* softItem, CRichListItemBase* row) override;
  int AreItemsOptimized(const std::set<IOptItem*>& items) override;
  void OnTitleAnimationDone(CRichListItemBase* titleRow) override;
  void RefreshLayout(CRichListItemBase* titleRow) override;
  int CloseOpenDetails(HANDLE* event) override;
  // IFinshGraduallyEventCallback and IAnimateEventCallBack: the ends of the
  // fades and animations that pace the rows.
  void OnFadeInDone(CComPtr<IWeaveElement> element, int mode) override;
  void OnFadeOutDone(CComPtr<IWeaveElement> element, int mode) override;
  void OnAnimationDone(DWORD_PTR itemKey, LONG valueA, LONG valueB, IWeaveElement* element) override;

  // Read and written by the page.
  HWND m_ownerWindow = nullptr;
  CComPtr<IWeaveElement> m_listElement;
  OptEngineSession* m_session = nullptr;  // not owned
  // Set by the page: stops the engine's scan when the list's watchdog ends
  // a scan whose end never came (the list does not drive the engine).
  std::function<void()> m_cancelEngineScan;
  int m_noBootTime = 0;
  BOOL m_created = FALSE;
  BOOL m_sinkAdvised = FALSE;
  BOOL m_titleExpandedDuringScan = FALSE;
  int m_confirmationOffered = 0;
  BOOL m_scanPaused = FALSE;
  HANDLE m_detailsEvent = nullptr;
  HANDLE m_titleEvent = nullptr;

  CListOptTitleItem* m_scanningTitle = nullptr;
  CListOptIconItem* m_currentIconRow = nullptr;
  CRichListItemBase* m_lastChildRow = nullptr;
  CListOptDetailItem* m_openDetailRow = nullptr;
  CComPtr<IWeaveElement> m_detailsElement;
  CListOptTitleItem* m_optimisingTitle = nullptr;
  CRichListItemBase* m_fadedRow = nullptr;
  std::map<void*, CRichListItemBase*> m_modelMap;
  std::map<IWeaveElement*, CRichListItemBase*> m_elementMap;  // keys: element views, not counted
  std::vector<CListOptTitleItem*> m_titleRows;
  OptItemSet m_allItems, m_checkedItems, m_hiddenItems, m_optimisedItems;
  int m_remaining = 0;
  int m_softExpand = 0, m_softIgnore = 0, m_softCheck = 0, m_ruleIgnore = 0;
  std::unique_ptr<CGraduallyShow> m_fader;
  std::unique_ptr<CVeloxAnimateControl> m_animation;
  // The list's own fades: the cells' hover highlights, and the whole list
  // before the result panel.
  std::unique_ptr<CWeaveAnimateGraduallyShow> m_highlightIn;
  std::unique_ptr<CWeaveAnimateGraduallyHide> m_highlightOut;
  std::unique_ptr<CWeaveAnimateGraduallyHide> m_resultFade;
  std::unique_ptr<FileIconLoader> m_iconLoader;
  HWEAVEIMAGE m_arrowImage = nullptr;
  WeaveSinkList m_sinks;
  std::vector<CListOptDetailItem*> m_retiredDetailRows;
  // Placeholder title rows of a stopped scan: in no map, freed at Reset.
  std::vector<CListOptTitleItem*> m_placeholders;
  // Cells taken out of the list; kept until Reset (the list may still
  // refer to the last faded one).
  std::vector<CRichListItemBase*> m_removedRows;

  struct Event {
    int kind;  // 1 category, 2 software item
    void* object;
    CRichListItemBase* row;
    int attempts;
  };
  std::deque<Event> m_scanQueue, m_optimiseQueue;
  std::deque<CListOptTitleItem*> m_waitingTitles;
  IOptCategory* m_lastOptimiseCategory = nullptr;
  IOptSoftItem* m_lastOptimiseSoftItem = nullptr;

 private:
  friend struct RichListTestAccess;  // tests put the list into a state directly
  int m_state = kStateIdle;
  ScanProgress m_progress;
  LRESULT OnTimerMessage(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnCollapseDetailsMessage(UINT, WPARAM, LPARAM, BOOL&) {
    CollapseOpenDetails();
    return 0;
  }
  BOOL LoadRowResources();
  CListOptIconItem* AddIconRow(int big);
  void InsertTitleElement(IWeaveElement* element, bool appendOnRefusal);
  CRichListItemBase* RowOf(IUnknown* element) const;
  void RecordElement(IWeaveElement* element, CRichListItemBase* row);
  void RelayoutWhileShown();
  enum class Step { kDone, kAgain };
  Step ScanStep();
  Step OptimiseStep();
  void EndScan();
  void EndOptimise();
  void PumpScan();
  void PumpOptimise();
  void Append(std::deque<Event>& queue, int kind, void* object);
  void PopFront(std::deque<Event>& queue);
  bool IsTitleAnimating() const;
  void FinishScanningTitle();
  void TakeNextWaitingTitle();
  void ScrollIntoView(IWeaveElement* element);
  void OnWatchdog();
  void Send(UINT message, WPARAM wParam, LPARAM lParam) const;
  void SendScanStopped(bool stopped);
  CRichListItemBase* FindRowByModel(void* model) const;
  void ForgetRow(CRichListItemBase* row);
  CRITICAL_SECTION m_queueLock;
  bool m_inScanPump = false, m_scanPumpAgain = false;
  bool m_inOptimisePump = false, m_optimisePumpAgain = false;
  bool m_optimiseEnded = false;    // "msg_optimize_finished" went for this run
  bool m_watchdogEnded = false;    // the watchdog ended this scan
  bool m_scanEndReported = false;  // "msg_mainlist_stopscanning" went for this scan
  void CloseDetailRowNow();
  // From the engine connection: its theme package lets big items be ignored.
  BOOL BigItemsIgnorable() const;
  BOOL OpenDetails(IOptSoftItem* softItem);
  void CloseDetails();
  BOOL ReopenDetails(IOptSoftItem* softItem, IWeaveElement* clicked);
  void SlideDetails(IOptSoftItem* softItem);
  int CloseDetailRow(IWeaveElement* clicked);
  void ToggleRowOfElement(IWeaveElement* element);
  void RetireDetailRow();
  void EnableList();
  void RefreshRowsOfItem(IOptItem* item);
  void RemoveIgnoredItemFromDetails(IOptItem* item);
  void DropDetailChildOf(IOptItem* item);
  SHORT CombinedDetailValue() const;
  IOptSoftItem* m_reopenSoftItem = nullptr;
  CComPtr<IWeaveElement> m_reopenElement;
  CListOptTitleItem* NewTitleRow();
};
