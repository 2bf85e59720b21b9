// The hidden window behind the one-click page header's record and ignored
// counts: it loads the engine's optimisation records on a worker, watches
// their key, and refreshes the header once on each of the startup service's
// change codes 4 and 5.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "history/kelbrun.h"
#include "iface/engine/startopt.h"
#include "platform/atlwin.h"
#include "ui/framework/pageiface.h"
#include "platform/worker.h"

class CWndCalculate final : public CWindowImpl<CWndCalculate> {
 public:
  CWndCalculate();
  // Asks the service to abort, then gives the worker up to 5 s; a worker
  // still running then keeps its own records and ends on its own.
  virtual ~CWndCalculate();
  CWndCalculate(const CWndCalculate&) = delete;
  CWndCalculate& operator=(const CWndCalculate&) = delete;

  // Wiring before the window exists.
  void SetCallbacks(IStartPanelCallback* startPanel, IPageHeaderCallback* mainPanel) {
    m_startPanel = startPanel;
    m_mainPanel = mainPanel;
  }
  // The startup service (object 97); one reference is taken, an earlier one
  // released.
  void SetService(IStartOptimize2* service);
  // The hidden pop-up tool window; its creation starts the worker.
  HWND CreateHidden();

  uint32_t GetTotalOptimizedCount();
  uint32_t CountIgnoredItems();
  LRESULT OnEngineNotify(WPARAM wParam, LPARAM lParam);

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override;

  // Tests: set once the worker's load was taken over on the UI thread.
  bool IsLoadedForTesting() const { return m_loaded; }
  HANDLE DuplicateWorkerHandleForTesting() const;

  struct Shared;

 private:
  void OnLoaded();
  void Arm();

  CWorker m_worker;
  bool m_workerStarted = false;
  IPageHeaderCallback* m_mainPanel = nullptr;
  IStartPanelCallback* m_startPanel = nullptr;
  int32_t m_code4Handled = 0;
  int32_t m_code5Handled = 0;
  IStartOptimize2* m_service = nullptr;
  Shared* m_shared = nullptr;
  bool m_loaded = false;
  HANDLE m_event = nullptr;
  HKEY m_key = nullptr;
};
