// The optimisation-history tab of the one-click page: day rows of the
// history model (the row view), a count line of the changes in effect,
// one action button and a context menu per row, and a restore button that
// runs the restore dialog and rebuilds the history. A hidden window takes
// the model's load message, the refresh worker's notices and the icon
// timer. UI thread only; related items change on the refresh worker's
// thread.
#pragma once

#include <windows.h>

#include <memory>

#include "engine/itemrefresh.h"
#include "history/historyrows.h"
#include "module/system/regmsg.h"
#include "platform/atlwin.h"
#include "platform/hookslot.h"
#include "ui/framework/pageiface.h"
#include "ui/weave/loader.h"
#include "ui/weave/sinks.h"

class CDlgAlert;

using CHistoryPanelTraits = CWinTraits<0x56000000, 0>;

class CHistoryPanel : public CWeaveEventSink,
                      public CWindowImpl<CHistoryPanel, CWindow, CHistoryPanelTraits>,
                      public ITabSelChangeCallback,
                      public CHistoryRowView {
 public:
  enum : WORD { kCountLineId = 2308, kRestoreButtonId = 2309 };
  enum : int32_t { kActionDisable = 0, kActionDelay = 1, kActionEnable = 2, kActionDelete = 3 };
  enum : UINT { kIdsTaskDeleteNote = 34231, kIdsCaption = 34276 };

  CHistoryPanel();
  // The worker is stopped first: a batch still running touches no item of
  // the model after it is gone.
  ~CHistoryPanel() override;
  CHistoryPanel(const CHistoryPanel&) = delete;
  CHistoryPanel& operator=(const CHistoryPanel&) = delete;

  // Set by the start-scan panel before Create; not owned, may stay NULL.
  IPageHeaderCallback* m_mainPanel = nullptr;

  // 1 when built. Without a parent nothing is made.
  int Create(IWeaveElement* parent, const RECT* rect);
  // A new reference, or NULL.
  void GetRootElement(IWeaveElement** out);

  LONG STDMETHODCALLTYPE OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) override;

  // ITabSelChangeCallback
  void OnDataChanged() override;
  void ResetView() override;
  int GetCurrentTab() override { return 0; }

  void FormatCountLine();
  void OnContextCommand(IStartupItem* item, UINT command);
  LONG OnRowActionCommand(IWeaveElement* button);
  // The item's SetStartState result; 0 when the user declined a deletion.
  int ApplyAction(IStartupItem* item, int32_t action);
  void ApplyToRelated(IStartupItem* item, int32_t action);
  LONG OnRestoreCommand();
  LONG OnGroupItemOpted(IStartupItem* item);
  void OnHistoryLoaded();
  LONG OnListNotify(IWeaveElement* element, const NMHDR* header);

  BEGIN_MSG_MAP(CHistoryPanel)
    MESSAGE_HANDLER(GetVeloxHistLoadDoneMsg(), OnLoadDoneMessage)
    MESSAGE_HANDLER(WM_TIMER, OnTimerMessage)
    MESSAGE_HANDLER(GetGroupItemOptedMessage(), OnItemOptedMessage)
    MESSAGE_HANDLER(GetGroupOptEndMessage(), OnOptEndMessage)
  END_MSG_MAP()

  static UINT GetGroupItemOptedMessage();  // "msg_velox_group_item_opted"
  static UINT GetGroupOptEndMessage();     // "msg_velox_group_opt_end"

  // Tests: where the model comes from (NULL: a CVeloxHistory).
  typedef IVeloxHistory* (*HistoryFactory)();
  static HookSlot<HistoryFactory>& HistoryFactoryForTesting();

  // Read by tests.
  IVeloxHistory* history() const { return m_model.get(); }
  IWeaveElement* root() const { return m_root; }
  IWeaveControl* countLine() const { return m_countLine; }
  const WeaveSinkList& sinks() const { return m_sinks; }
  CItemRefreshWorker* worker() const { return m_worker.get(); }

 private:
  LRESULT OnLoadDoneMessage(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimerMessage(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnItemOptedMessage(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnOptEndMessage(UINT, WPARAM, LPARAM, BOOL&);

  bool ConfirmDelete(IStartupItem* item);
  void NewModel();
  void NewWorker();
  // Stops the worker (its batch ends before its next item) and deletes the
  // model it may have been working on.
  void DropModel();

  CWeaveUILoader m_loader;
  CComPtr<IWeaveResource> m_resources;
  CComPtr<IWeaveLayoutBuilder> m_builder;
  CComPtr<IWeaveElement> m_parent;
  CComPtr<IWeaveElement> m_root;
  CComPtr<IWeaveControl> m_countLine;
  CComPtr<IWeaveElement> m_restoreButton;
  WeaveSinkList m_sinks;
  std::unique_ptr<IVeloxHistory> m_model;
  std::unique_ptr<CItemRefreshWorker> m_worker;
};
