// The boot-time tab of the one-click page's start-scan panel, built with the
// UI engine from "VeloxOpt\BootTimeMainPage.xml": two tab buttons (the
// boot-time result panel and the boot-history chart), a loading element
// until the panel reports both halves ready, and a no-result pane of its
// own from which the boot-time program and the tray autostart are switched
// on again and Windows is restarted. A hidden tool window takes its timer
// and the panel's reports. UI thread only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "history/speedchart.h"
#include "iface/engine/startopt.h"
#include "module/config/usagestat.h"
#include "platform/atlcom.h"
#include "platform/atlwin.h"
#include "platform/hookslot.h"
#include "ui/framework/pageiface.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"
#include "ui/weave/sinks.h"

class CBootTimePanel;

// What the page asks of the boot data and the system, replaceable by tests.
struct BootMainPageSystem {
  int64_t bootTime = -1;               // ms; -1: the last boot's
  int serviceFlag = -1;                // the boot-time service's flag; -1: the service's
  int hasRecord = -1;                  // a boot record exists; -1: the store's answer
  int bootHelper = -1;                 // "ltm"; -1: the file's
  IStartOptimize2* service = nullptr;  // NULL: kernel object 97
};
// NULL: the real answers. The slot holds the test's record, not a copy: it
// stays alive, and changes to it are seen, while it is installed.
HookSlot<const BootMainPageSystem*>& BootMainPageSystemForTesting();

class CBootTimeMainPage : public CWeaveEventSink,
                          public CWindowImpl<CBootTimeMainPage, CWindow, CWinTraits<0x56000000, 0>>,
                          public CWeaveUIBase,
                          public ITabSelChangeCallback {
 public:
  DECLARE_WND_CLASS_EX(L"VeloxBootTimeMainPage", 0, COLOR_WINDOW)

  enum : WORD {
    kContainerId = 3104,
    kResultTabId = 3105,
    kChartTabId = 3106,
    kChartTabSiblingId = 3107,
    kNoResultPaneId = 3155,
    kStateZeroNoteId = 3157,
    kPaneIconId = 3161,
    kPaneTextId = 3162,
    kSwitchButtonId = 3163,
    kRestartLinkId = 3164,
    kSwitchedNoteId = 3165,
    kLoadingId = 3225,
  };
  enum : UINT_PTR { kDelayTimerId = 5667 };
  enum : UINT { kDelayPeriod = 500 };
  static constexpr const wchar_t* kLayoutFile = L"VeloxOpt\\BootTimeMainPage.xml";

  CBootTimeMainPage() : CWeaveEventSink(false) {}
  ~CBootTimeMainPage() override;
  CBootTimeMainPage(const CBootTimeMainPage&) = delete;
  CBootTimeMainPage& operator=(const CBootTimeMainPage&) = delete;

  BOOL Create(IUnknown* parent, const RECT* rect);
  void GetRootElement(IWeaveElement** out);
  void ShowPanel(BOOL keepHidden);
  void ShowChart();
  void OnTabLeave();

  void OnDataChanged() override { ShowCurrentTab(); }
  void ResetView() override { ShowCurrentTab(); }
  int GetCurrentTab() override { return 0; }

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override;
  LONG STDMETHODCALLTYPE OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) override;

  void OnTimer(UINT_PTR id);
  void OnDelayCreate();
  void OnPanesReady();
  void BuildNoResultPane();
  CString GetNoResultText(uint32_t state) const;
  LONG ToggleBootSwitch();
  // Asks Yes/No before restarting Windows.
  void RestartWindows();

  IPageHeaderCallback* m_owner = nullptr;  // written by the start-scan panel; not called

  CBootTimePanel* Panel() const { return m_panel; }
  IWeaveElement* Root() const { return m_rootElement; }
  BOOL NoResult() const { return m_noResult; }
  uint32_t NoResultState() const { return m_noResultState; }
  uint32_t CurrentTab() const { return m_currentTab; }
  BOOL SwitchOn() const { return m_switchOn; }
  CWndSpeedChart& Chart() { return m_chart; }
  IWeaveElement* ChartHost() const { return m_chartHost; }

 private:
  void ShowCurrentTab();
  void EnsurePanel();
  void ReportTabOpened(int kind);
  void StyleTabs(bool resultSelected);
  void ShowPanelRoot(BOOL show);
  void ShowChartHost(BOOL show, int command);

  CWeaveUILoader m_loader;
  CComPtr<IWeaveElement> m_rootElement;
  CComPtr<IWeaveElement> m_resultTab;
  CComPtr<IWeaveElement> m_loading;
  CComPtr<IWeaveElement> m_chartTab;
  WeaveSinkList m_sinks;
  CComPtr<IWeaveElement> m_container;
  CComPtr<IWeaveElement> m_pane;
  CBootTimePanel* m_panel = nullptr;  // owned
  CWndSpeedChart m_chart;
  CComPtr<IWeaveElement> m_chartHost;
  IStartOptimize2* m_service = nullptr;  // counted
  CComPtr<IUnknown> m_unselectedStyle;
  CComPtr<IUnknown> m_selectedStyle;
  uint32_t m_noResultState = 0;
  BOOL m_leftReady = FALSE;
  BOOL m_rightReady = FALSE;
  BOOL m_noResult = FALSE;
  uint32_t m_currentTab = 0;
  BOOL m_switchOn = FALSE;
  UsageStatReporter* m_stats = nullptr;
};
