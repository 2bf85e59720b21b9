// The optimisation page of the one-click feature: the view in which a scan
// runs, the found items stand in the rich list and the user optimises them.
// Its layout "optimizedPageNew.xml" is built under the main panel's element;
// the header and list areas go to the start-scan panel when there is one.
// The page's own window is a hidden tool window: the target of the
// registered messages and of the page's timers. UI thread only.
#pragma once

#include <windows.h>

#include <vector>

#include "iface/engine/optnotify.h"
#include "pages/optimise/richlist.h"
#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "platform/atlwin.h"
#include "pages/optimise/panelcallbacks.h"
#include "ui/weave/loader.h"
#include "ui/weave/sinks.h"

class CDlgWeavesConfirm;
class CFandrelInfo;
class CProgressControl;
class CStartscanPanel;
class CWeaveUIResultDlg;
class OptEngineSession;
class UsageStatReporter;
struct IStartOptimize2;

using OptPageTraits = CWinTraits<0x56000000, 0>;

// The progress tick's divider for the last stretch (target 850): one step
// every k ticks so that the bar reaches 900 about when the list's remaining
// rows have been shown. 0 when no usable divider (1 to 200) results.
UINT SlowModeTickDivider(UINT remainingDisplayMs, LONG value);

class CWeaveUIPageZorbOptimize : public CWeaveEventSink,
                                 public CWindowImpl<CWeaveUIPageZorbOptimize, CWindow, OptPageTraits>,
                                 public IUIDataCallback,
                                 public IOptPanelCallback,
                                 public IChangeskinCallback {
 public:
  enum : WORD {
    kListAreaId = 0x3EB,
    kHeaderAreaId = 0x3EC,
    kLogoId = 0x8B1,
    kListHostId = 0x3F6,
    kOptimizeButtonId = 0x3F2,
    kCancelScanButtonId = 0x48A,
    kCarryOnButtonId = 0x48B,
    kRescanButtonId = 0x4EB,
    kCancelOptimizeButtonId = 0x85A,
    kProgressPlaceholderId = 0x8C9,
    kSummaryLabelId = 0x3F3,
    kStatusLineId = 0x8B9,
    kRescanLinkId = 0x487,
  };
  enum : LONG { kFeedbackLinkId = 8888, kHistoryLinkId = 8889 };
  enum : UINT_PTR { kProgressTimer = 10001, kItemTextTimer = 10002 };
  enum : UINT { kProgressTickMs = 10, kItemTextMs = 300, kBramletNotice = 0x5049 };
  enum : int { kProgressEnd = ScanProgress::kEnd, kProgressCap = 890, kProgressStep = 5 };

  CWeaveUIPageZorbOptimize();
  ~CWeaveUIPageZorbOptimize() override;
  CWeaveUIPageZorbOptimize(const CWeaveUIPageZorbOptimize&) = delete;
  CWeaveUIPageZorbOptimize& operator=(const CWeaveUIPageZorbOptimize&) = delete;

  BOOL ProcessWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                            DWORD mapId = 0) override;

  // The list area with a reference added; NULL before creation or when the
  // layout lacks it.
  IWeaveElement* GetListAreaElement();

  // The UI-engine events of the page's controls.
  LONG STDMETHODCALLTYPE OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) override;

  // IUIDataCallback: the engine's notices.
  void __stdcall OnBegin(OptCallbackType type, IOptCategory* category, IOptSubCategory* subCategory,
                         IOptSoftItem* softItem, IOptItem* item) override {
    OnStepBegin(type, category, subCategory, softItem, item);
  }
  void __stdcall OnEnd(OptCallbackType type, IOptCategory* category, IOptSubCategory* subCategory,
                       IOptSoftItem* softItem, IOptItem* item) override {
    OnStepEnd(type, category, subCategory, softItem, item);
  }
  virtual void OnStepBegin(OptCallbackType type, IOptCategory* category, IOptSubCategory* subCategory,
                           IOptSoftItem* softItem, IOptItem* item);
  virtual void OnStepEnd(OptCallbackType type, IOptCategory* category, IOptSubCategory* subCategory,
                         IOptSoftItem* softItem, IOptItem* item);

  // IOptPanelCallback.
  void StartScan() override;
  void ResetToStart() override;
  // The header's check-all box.
  void CheckAll();
  void UncheckAll();
  // The page's part of the usage line the main panel writes at close.
  CString GetStatistics() const;
  // IChangeskinCallback.
  void OnSkinChanged(const wchar_t* skinName) override;

  // Inputs, set by the main panel before it creates the window.
  HWND m_hostWindow = nullptr;
  IWeaveElement* m_parentElement = nullptr;     // not owned
  IWeaveApplication* m_hostUiObject = nullptr;  // not owned; handed to the result panel
  OptEngineSession* m_session = nullptr;        // not owned
  IMainPanelCallback* m_mainPanel = nullptr;    // not owned
  CStartscanPanel* m_startPanel = nullptr;      // not owned
  IStartOptimize2* m_startupService = nullptr;  // counted: released by the destructor
  CFandrelInfo* m_survey = nullptr;             // handed to the result panel; null: the process's

  // Elements of the layout (null when missing).
  CComPtr<IWeaveWindowHost> m_hostObject;
  CComPtr<IWeaveElement> m_rootParent, m_root, m_listArea, m_headerArea;
  CComPtr<IWeaveElement> m_listHost, m_progressPlaceholder;
  CComPtr<IWeaveControl> m_optimizeButton, m_cancelScanButton, m_carryOnButton, m_rescanButton, m_cancelOptimizeButton,
      m_summaryLabel, m_statusLine, m_rescanLink;
  CRichListVelox m_richList;
  CProgressControl* m_progress = nullptr;
  CWeaveUIResultDlg* m_resultPanel = nullptr;

  int m_statusKind = 0;
  int m_progressPos = 0;
  int m_stalled = 0;
  int m_slowMode = 0;
  int m_tickCounter = 0;
  int m_tickDivider = 5;
  // The last OK of the dialog started a run: its "msg_confirm_opt" may
  // switch to the running bar.
  BOOL m_confirmedRunStarted = FALSE;

  // The feedback page the status line's feedback link opens (from the site
  // settings).
  CString m_feedbackUrl;

  std::vector<IOptItem*> m_optimisedItems;
  UsageStatReporter* m_stats = nullptr;
  int m_statCancelScan = 0, m_statOptimize = 0, m_statRescan = 0, m_statCancelOptimize = 0, m_statCarryOn = 0,
      m_statProblems = 0;

  // What creation reached (tests and the main panel's view).
  BOOL m_layoutBuilt = FALSE;
  BOOL m_elementsReady = FALSE;
  // Set once the page is a target of the connection's notices.
  BOOL m_noticesRegistered = FALSE;
  const std::vector<WeaveSinkRecord>& SinkRecords() const { return m_sinks.records; }

 protected:
  LRESULT OnCreate();
  BOOL CreateLayout();
  BOOL InitElements();

  // Handlers behind the message map and the click dispatch.
  virtual LRESULT OnOptimizeClicked();
  virtual LRESULT OnCancelScanClicked();
  virtual LRESULT OnRescanClicked();
  virtual LRESULT OnCarryOnClicked();
  virtual LRESULT OnCancelOptimizeClicked();
  virtual LRESULT OnLinkClicked(LPARAM linkId);
  virtual void OnTimer(UINT_PTR timerId);
  virtual LRESULT OnScanStopped(WPARAM cancelled);
  virtual LRESULT OnRecoverDone();
  virtual void ReturnToStart();
  virtual LRESULT OnOptimizeFinished(WPARAM count, LPARAM stopped);
  virtual void OnItemOptimizing();
  virtual void OnItemIgnored();
  virtual void ShowRunButtons(int optimising);
  void ShowProblemButtons();
  void ShowNoProblemButtons();
  void ShowCarryOnButtons();
  void StartEngineScan();
  void ProgressTick();
  void ResetProgress();
  // The run of the direct items, else the dialog; `carryOn` tells which
  // button asked.
  LRESULT RunOrConfirm(bool carryOn);
  void ConfirmAndOptimize();
  // Runs the dialog modally; tests script it here.
  virtual INT_PTR RunConfirmDialog(CDlgWeavesConfirm& dialog, HWND parent);
  // A run the connection refused: back to the bar the items call for.
  void OnRunRefused();
  void RefreshAfterChange();
  void NotifyBramletWindow();
  void ReportOptimizeCounts(int optimised, int remaining);
  void EnableListElement();
  virtual void UpdateSummary(int mode);
  virtual void OnCheckedCountChanged();
  virtual void ShowResultPanel();
  virtual void ReportShowOptimizePage();
  // The status line's link forms, rebuilt in the current skin colour.
  virtual void ShowRestoreHintLink();
  virtual void ShowOptimizeFeedbackLink();
  virtual void ShowScanFeedbackLink();
  // The status line while a run goes on: the styled line of the item whose
  // step began (kind 3), the plain line of the engine's current item
  // (kind 0, skipped while it has none), and the idle line of the start.
  void ShowItemProgressLine(IOptItem* item);
  void ShowCurrentItemLine();
  void ShowIdleStatusLine();
  // 0 without pending items; 1 all ticked, 0 none ticked, 2 some.
  int GetCheckAllState();
  void ReportScannedItemCount(int count);
  virtual void WriteUsageTag(const wchar_t* tag);
  // 1 when the category is one the user left out of the scan.
  LRESULT IsCategoryExcluded(WPARAM category);
  void SetStatusText(const wchar_t* text);
  void SetSummaryText(const wchar_t* text);
  void ShowLinkLine(const wchar_t* first, const wchar_t* link, const wchar_t* last, int kind);
  int RemainingCount() const { return m_richList.m_remaining; }
  int OptimisedCount() const { return static_cast<int>(m_richList.m_optimisedItems.size()); }

  CWeaveUILoader m_loader;
  WeavePageParts m_parts;
  CComPtr<IWeaveResource> m_pageResources;
  WeaveSinkList m_sinks;
};
