/*
 * Switches between the boot result and the history chart, and brings the result up in stages.
 * Creating the page makes the tabs and the container; the container obtains a startup service,
 * puts up its loading pane and starts a timer, whose tick posts the message that builds both
 * result panes. The panes report back through messages handled by Ready, which sets a flag and
 * calls UpdatePanes. Size changes are passed down by hand, skipping children that do not exist
 * yet.
 */
#include "pages/boottime/pageboottime.h"

#include <new>

#include "boottime/bootdata.h"
#include "history/bootrecordstore.h"
#include "module/suite/kernel.h"
#include "ui/framework/skintable.h"

namespace {

HookSlot<BootHistoryQuery> g_historyQuery;

bool HasBootHistory() {
  BootHistoryQuery query = g_historyQuery.Get();
  return (query ? query() : HasLatestBootRecord()) != FALSE;
}

void MoveRepainting(HWND window, int x, int y, int cx, int cy) {
  if (::IsWindow(window)) ::MoveWindow(window, x, y, cx, cy, TRUE);
}

}  // namespace

HookSlot<BootHistoryQuery>& BootHistoryQueryForTesting() { return g_historyQuery; }

// --- The result container -----------------------------------------------------------

CWndBoottime::~CWndBoottime() {
  if (m_service) {
    // The flag records where the reference came from: a kernel object goes back through
    // ReleaseKernelObject, one taken by SetService through Release.
    if (m_serviceFromKernel) {
      ReleaseKernelObject(m_service);
    } else {
      m_service->Release();
    }
  }
  m_service = nullptr;
}

void CWndBoottime::SetService(IStartOptimize2* service) {
  // Taken before the old reference is dropped, so that passing the pointer already held cannot
  // destroy the object in between.
  if (service) service->AddRef();
  if (m_service) {
    if (m_serviceFromKernel) {
      ReleaseKernelObject(m_service);
    } else {
      m_service->Release();
    }
  }
  m_service = service;
  m_serviceFromKernel = false;
}

LRESULT CWndBoottime::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  if (!m_service) {
    m_service = static_cast<IStartOptimize2*>(CreateKernelObject(kWbxStartOptimize));
    m_serviceFromKernel = m_service != nullptr;
  }
  // Without the service there is nothing to show: the creation fails and
  // the page keeps its tabs over an empty area.
  if (!m_service) return -1;
  RECT empty = {0, 0, 0, 0};
  m_loading.Create(m_hWnd, empty, nullptr, 0x56000000);
  m_noResultPane.Create(m_hWnd, empty, nullptr, 0x46000000);
  SetTimer(kDelayTimer, kDelayMs, nullptr);
  return 0;
}

LRESULT CWndBoottime::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam != kDelayTimer) {
    handled = FALSE;
    return 0;
  }
  // Win32 timers repeat until killed, and a second tick would build the panes twice.
  KillTimer(kDelayTimer);
  ::PostMessageW(m_hWnd, GetBootWndDelayCreateMsg(), 0, 0);
  return 0;
}

LRESULT CWndBoottime::OnShowWindow(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&) {
  // Windows does not send WM_SHOWWINDOW to the children of a window being shown, so the left pane
  // gets it by hand.
  if (m_left.IsWindow()) ::SendMessageW(m_left.m_hWnd, uMsg, wParam, lParam);
  return 1;
}

LRESULT CWndBoottime::OnDelayCreate() {
  if (!IsBootHelperEnabled()) {
    // With the helper off no pane is made, so no ready message will come; setting all three flags
    // here lets UpdatePanes go straight to the no-result pane.
    m_leftReady = m_rightReady = m_noResult = TRUE;
    UpdatePanes();
    return 1;
  }
  // Nothing measured: the panes would read 0.00 seconds and beat nearly
  // every machine, whatever the service says.
  if (GetLastBootTimeMs() == 0) m_noResult = TRUE;
  // Before Create, because the right pane registers with the service while its window is being
  // made.
  m_left.SetService(m_service);
  m_right.SetService(m_service);
  RECT empty = {0, 0, 0, 0};
  m_left.Create(m_hWnd, empty, nullptr, 0x46000000);
  m_right.Create(m_hWnd, empty, nullptr, 0x46000000);
  RECT c = {};
  GetClientRect(&c);
  MoveRepainting(m_left.m_hWnd, 0, 0, c.right - CWndBoottimeRight::kWidth, c.bottom);
  MoveRepainting(m_right.m_hWnd, c.right - CWndBoottimeRight::kWidth, 0, CWndBoottimeRight::kWidth, c.bottom);
  UpdatePanes();
  return 1;
}

void CWndBoottime::UpdatePanes() {
  // A no-result flag raised early only waits here: the loading pane stays until both sides have
  // reported, even when neither will be shown.
  if (!m_leftReady || !m_rightReady) return;
  if (m_loading.IsWindow()) m_loading.ShowWindow(SW_HIDE);
  if (m_noResult) {
    if (m_noResultPane.IsWindow()) m_noResultPane.ShowWindow(SW_SHOW);
    return;
  }
  if (m_left.IsWindow()) m_left.ShowWindow(SW_SHOW);
  if (m_right.IsWindow()) m_right.ShowWindow(SW_SHOW);
}

LRESULT CWndBoottime::OnSize(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  handled = FALSE;
  int w = LOWORD(lParam), h = HIWORD(lParam);
  MoveRepainting(m_loading.m_hWnd, 0, 0, w, h);
  MoveRepainting(m_noResultPane.m_hWnd, 0, 0, w, h);
  MoveRepainting(m_left.m_hWnd, 0, 0, w - CWndBoottimeRight::kWidth, h);
  MoveRepainting(m_right.m_hWnd, w - CWndBoottimeRight::kWidth, 0, CWndBoottimeRight::kWidth, h);
  return 0;
}

// --- The page ------------------------------------------------------------------------

CPageZorbBoottime::~CPageZorbBoottime() {
  if (m_reporter) {
    m_reporter->Unload();
    delete m_reporter;
  }
  m_reporter = nullptr;
}

LRESULT CPageZorbBoottime::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  SetupTabs();
  return 0;
}

void CPageZorbBoottime::SetupTabs() {
  m_tabs.AddTextTab(L"开机时间", 60);                                                         // 34101
  // Tab 1 exists only with both a stored record and a measured boot time; with either lacking the
  // strip has tab 0 alone.
  if (HasBootHistory() && GetLastBootTimeMs() != 0) m_tabs.AddTextTab(L"开机历史记录", 105);  // 34102
  m_tabs.CreateAsChild(this);
  m_tabs.SelectTab(0);
  RECT empty = {0, 0, 0, 0};
  m_container.Create(m_hWnd, empty, nullptr, 0x56000000);
}

LRESULT CPageZorbBoottime::OnSize(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  RECT c = {};
  GetClientRect(&c);
  int w = c.right - c.left, h = c.bottom - c.top;
  // A client height of 0 would give the children 0 - 36 = -36.
  if (w == 0 || h == 0) return 0;
  MoveRepainting(m_container.m_hWnd, c.left, c.top + kTabHeight, w, h - kTabHeight);
  MoveRepainting(m_chart.m_hWnd, c.left, c.top + kTabHeight, w, h - kTabHeight);
  return 0;
}

LRESULT CPageZorbBoottime::OnShowWindow(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (m_container.IsWindow()) ::SendMessageW(m_container.m_hWnd, uMsg, wParam, lParam);
  return 1;
}

void CPageZorbBoottime::OnTabChanged(int index) {
  if (index == 0) {
    if (m_chart.IsWindow()) m_chart.ShowWindow(SW_HIDE);
    if (m_container.IsWindow()) m_container.ShowWindow(SW_SHOW);
  } else if (index == 1) {
    // The chart is made on the first visit and kept for later ones. OnSize could not place it
    // before, so it is created at its final rectangle.
    if (!m_chart.IsWindow()) {
      RECT c = {};
      GetClientRect(&c);
      RECT r = {c.left, c.top + kTabHeight, c.right, c.bottom};
      m_chart.Create(m_hWnd, r, nullptr, 0x46000000);
      ++m_chartCreations;
    }
    if (m_container.IsWindow()) m_container.ShowWindow(SW_HIDE);
    if (m_chart.IsWindow()) m_chart.ShowWindow(SW_SHOW);
  }
  ReportTabOpened(index);
}

void CPageZorbBoottime::ReportTabOpened(int index) {
  if (index != 0 && index != 1) return;
  if (!m_reporter) {
    // Made on first use; if memory runs out this report is dropped and the next tab change tries
    // again.
    m_reporter = new (std::nothrow) UsageStatReporter;
    if (!m_reporter) return;
    m_reporter->Load();
  }
  ++m_reportedTabs;
  if (m_reporter->Open()) {
    m_reporter->Write(index == 0 ? L"<boottime=open_tab>" : L"<speedchart=open_tab>");
    m_reporter->Close();
  }
}

void CPageZorbBoottime::DrawBackground(HDC hdc, const RECT*) {
  RECT c = {};
  GetClientRect(&c);
  if (CWbxBitmap9Part* skin = GetSkin9(33039)) skin->DrawRect(hdc, 0, 0, c.right, kTabHeight, 0);
  RECT line = {0, kTabHeight - 1, c.right, kTabHeight};
  COLORREF old = SetBkColor(hdc, 0xEBEBEB);
  // With no text, ETO_OPAQUE just fills the rectangle with the background colour: a line one pixel
  // high, from y 35 to 36. The colour is put back because the DC belongs to the caller.
  ExtTextOutW(hdc, 0, 0, ETO_OPAQUE, &line, nullptr, 0, nullptr);
  SetBkColor(hdc, old);
}
