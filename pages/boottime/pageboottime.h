// The boot-time page of page kind 6: a tab strip ("开机时间" and, with a boot
// history, "开机历史记录") over the result container or the history chart.
// The container shows its loading pane until both result panes are ready,
// then the panes side by side or the no-result pane; it builds the panes
// after a one-shot 500 ms timer.
//
// UI thread only.
#pragma once

#include <windows.h>

#include "boottime/itempage.h"
#include "boottime/noresult.h"
#include "history/speedchart.h"
#include "iface/engine/startopt.h"
#include "iface/host/pagewindow.h"
#include "module/config/usagestat.h"
#include "module/system/regmsg.h"
#include "pages/boottime/leftpane.h"
#include "pages/boottime/rightpane.h"
#include "platform/atlwin.h"
#include "platform/hookslot.h"
#include "ui/framework/tabcheck.h"
#include "ui/framework/wbxwnd.h"

class CWndBoottime : public CWindowImpl<CWndBoottime, CWindow, CWinTraits<0x56000000, 0>>, public CWbxWndManager {
 public:
  DECLARE_WND_CLASS_EX(L"VeloxBoottimeContainer", 0, COLOR_WINDOW)

  enum : UINT_PTR { kDelayTimer = 5667 };
  enum : UINT { kDelayMs = 500 };

  CWndBoottime() = default;
  ~CWndBoottime() override;
  CWndBoottime(const CWndBoottime&) = delete;
  CWndBoottime& operator=(const CWndBoottime&) = delete;

  BEGIN_MSG_MAP(CWndBoottime)
    WBX_ROUTE_MESSAGE()
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    MESSAGE_HANDLER(WM_SHOWWINDOW, OnShowWindow)
    if (uMsg == GetBootWndLeftOkMsg()) return Ready(m_leftReady, lResult);
    if (uMsg == GetBootWndRightOkMsg()) return Ready(m_rightReady, lResult);
    if (uMsg == GetBootWndNoResultMsg()) return Ready(m_noResult, lResult);
    if (uMsg == GetBootWndDelayCreateMsg()) {
      lResult = OnDelayCreate();
      return TRUE;
    }
  END_MSG_MAP()

  // The startup service the panes use; without one the container takes
  // object 97 of the plug-in kernel when its window is made.
  void SetService(IStartOptimize2* service);
  IStartOptimize2* Service() const { return m_service; }

  LRESULT OnDelayCreate();
  void UpdatePanes();

  CWndBoottimeLeft& Left() { return m_left; }
  CWndBoottimeRight& Right() { return m_right; }
  CWndBootTimeLoading& Loading() { return m_loading; }
  CWndBoottimeNoResult& NoResult() { return m_noResultPane; }
  BOOL LeftReady() const { return m_leftReady; }
  BOOL RightReady() const { return m_rightReady; }
  BOOL NoResultFlag() const { return m_noResult; }

 protected:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnShowWindow(UINT, WPARAM, LPARAM, BOOL&);
  BOOL Ready(BOOL& flag, LRESULT& result) {
    flag = TRUE;
    UpdatePanes();
    result = 1;
    return TRUE;
  }

  IStartOptimize2* m_service = nullptr;
  bool m_serviceFromKernel = false;
  CWndBoottimeLeft m_left;
  CWndBoottimeRight m_right;
  CWndBootTimeLoading m_loading;
  CWndBoottimeNoResult m_noResultPane;
  BOOL m_leftReady = FALSE;
  BOOL m_rightReady = FALSE;
  BOOL m_noResult = FALSE;
};

class CPageZorbBoottime : public CPageZorbItemBase, public CPageWindowObject {
 public:
  DECLARE_WND_CLASS_EX(L"VeloxZorbBoottimePage", CS_HREDRAW | CS_VREDRAW, COLOR_WINDOW)

  enum : UINT { kTabsId = 15002 };
  enum : int { kTabHeight = 36 };

  CPageZorbBoottime() = default;
  ~CPageZorbBoottime() override;
  CPageZorbBoottime(const CPageZorbBoottime&) = delete;
  CPageZorbBoottime& operator=(const CPageZorbBoottime&) = delete;

  BEGIN_MSG_MAP(CPageZorbBoottime)
    WBX_ROUTE_MESSAGE()
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_SHOWWINDOW, OnShowWindow)
    if (uMsg == WM_NOTIFY && lParam) {
      const NMHDR* hdr = reinterpret_cast<const NMHDR*>(lParam);
      if (hdr->idFrom == kTabsId && hdr->code == static_cast<UINT>(TCN_SELCHANGE)) {
        OnTabChanged(m_tabs.Selected());
        lResult = 0;
        return TRUE;
      }
    }
  END_MSG_MAP()

  HWND CreateChild(HWND parent, const RECT& rc) override { return Create(parent, rc); }
  CWndClassInfo& PageClass() override { return GetWndClassInfo(); }
  HWND PageWindow() const override { return m_hWnd; }
  void DrawBackground(HDC hdc, const RECT* rect) override;

  void OnTabChanged(int index);

  CWndBoottime& Container() { return m_container; }
  CWndSpeedChart& Chart() { return m_chart; }
  CWBTextTabCtrl& Tabs() { return m_tabs; }
  int ChartCreations() const { return m_chartCreations; }
  int ReportedTabs() const { return m_reportedTabs; }

 protected:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnShowWindow(UINT, WPARAM, LPARAM, BOOL&);
  void SetupTabs();
  void ReportTabOpened(int index);

  CWndBoottime m_container;
  CWndSpeedChart m_chart;
  CWBTextTabCtrl m_tabs;
  UsageStatReporter* m_reporter = nullptr;
  int m_chartCreations = 0;
  int m_reportedTabs = 0;
};

// Test seam: whether the boot record store has a latest record (NULL
// restores the store's own answer).
typedef BOOL (*BootHistoryQuery)();
HookSlot<BootHistoryQuery>& BootHistoryQueryForTesting();
