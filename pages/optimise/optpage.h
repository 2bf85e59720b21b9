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
#include "ui/framework/pageiface.h"
#include "ui/weave/loader.h"
#include "ui/weave/sinks.h"

class CProgressControl;
class CStartscanPanel;
class CWeaveUIResultDlg;
class OptEngineSession;
class UsageStatReporter;
struct IStartOptimize2;

using OptPageTraits = CWinTraits<0x56000000, 0>;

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
                           IOptSoftItem* softItem, IOptItem* item) {}
  virtual void OnStepEnd(OptCallbackType type, IOptCategory* category, IOptSubCategory* subCategory,
                         IOptSoftItem* softItem, IOptItem* item) {}

  // IOptPanelCallback.
  void StartScan() override {}
  void ResetToStart() override {}
  // IChangeskinCallback.
  void OnSkinChanged(const wchar_t* skinName) override;

  // Inputs, set by the main panel before it creates the window.
  HWND m_hostWindow = nullptr;
  IWeaveElement* m_parentElement = nullptr;     // not owned
  IUnknown* m_hostUiObject = nullptr;           // not owned
  OptEngineSession* m_session = nullptr;        // not owned
  IMainPanelCallback* m_mainPanel = nullptr;    // not owned
  CStartscanPanel* m_startPanel = nullptr;      // not owned
  IStartOptimize2* m_startupService = nullptr;  // counted: released by the destructor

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

  // The feedback page the status line's feedback link opens.
  CString m_feedbackUrl = L"https://feedback.veloxopt.example/boot";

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
  virtual LRESULT OnOptimizeClicked() { return 0; }
  virtual LRESULT OnCancelScanClicked() { return 0; }
  virtual LRESULT OnRescanClicked() { return 0; }
  virtual LRESULT OnCarryOnClicked() { return 0; }
  virtual LRESULT OnCancelOptimizeClicked() { return 0; }
  virtual LRESULT OnLinkClicked(LPARAM linkId);
  virtual void OnTimer(UINT_PTR timerId) {}
  virtual LRESULT OnScanStopped(WPARAM cancelled) { return 1; }
  virtual LRESULT OnRecoverDone() { return 0; }
  virtual void ReturnToStart() {}
  virtual LRESULT OnOptimizeFinished(WPARAM count, LPARAM stopped) { return 0; }
  virtual void OnItemOptimizing();
  virtual void OnItemIgnored() {}
  virtual void ShowRunButtons(int optimising) {}
  virtual void UpdateSummary(int mode);
  virtual void OnCheckedCountChanged();
  virtual void ShowResultPanel() {}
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
  void WriteUsageTag(const wchar_t* tag);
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
