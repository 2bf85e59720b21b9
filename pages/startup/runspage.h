// The startup-item list page of the manager: one category of the startup
// collection at a time in a UI-engine list (header, rows, badges, icons,
// sorting), with a hidden window of its own for the page's timers and the
// collection's notices. It owns the collection of the whole manager, the
// browser-protection strip and its tip, the item refresh worker and the
// icon loader. UI thread only.
#pragma once

#include <windows.h>

#include <time.h>

#include <list>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "engine/itemrefresh.h"
#include "engine/startupruns.h"
#include "extras/bankopt.h"
#include "extras/banktip.h"
#include "module/suite/iconloader.h"
#include "module/system/regmsg.h"
#include "pages/startup/startpage.h"
#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "platform/atlwin.h"
#include "platform/hookslot.h"
#include "ui/weave/loader.h"
#include "ui/weave/sinks.h"

using CRunsPageTraits = CWinTraits<WS_POPUP, WS_EX_TOOLWINDOW>;

class CRunsPage : public CWeaveEventSink,
                  public CWindowImpl<CRunsPage, CWindow, CRunsPageTraits>,
                  public IStartPage,
                  public IBankActionCallback {
 public:
  enum : WORD {
    kListId = 0x91E,
    kRowId = 0x91F,
    kDefaultIconId = 0x920,
    kNameId = 0x921,
    kDescriptionId = 0x922,
    kIconNameId = 0x923,
    kRateCellId = 0x924,
    kRateId = 0x925,
    kCostCellId = 0x926,
    kCostId = 0x927,
    kAdviceCellId = 0x928,
    kAdviceId = 0x929,
    kStateCellId = 0x92A,
    kStateId = 0x92B,
    kActionCellId = 0x92C,
    kActionButtonId = 0x92D,
    kMenuButtonId = 0x92E,
    kNewBadgeId = 0xBBC,
    kBankBadgeId = 0xC03,
    kColumnName = 0x92F,
    kColumnRate = 0x930,
    kColumnCost = 0x931,
    kColumnAdvice = 0x932,
    kColumnState = 0x933,
    kColumnSetting = 0x934,
  };
  enum : UINT_PTR { kIconTimer = 9112, kTipTimer = 9113, kBatchTimer = 9114 };
  enum : int { kRowHeight = 56, kBatchSize = 20, kHeaderHeight = 22 };
  static constexpr DWORD kWorkerStopMs = 1000;
  static constexpr DWORD kListHoldFlags = 0xFFF0;
  static constexpr DWORD kHoverColor = 0xFFF0F8FF;
  // "(已失效)", after the name of an invalid item that is not disabled.
  static constexpr UINT kIdsInvalidSuffix = 34141;

  CRunsPage();
  ~CRunsPage() override;
  CRunsPage(const CRunsPage&) = delete;
  CRunsPage& operator=(const CRunsPage&) = delete;

  // Written by the manager panel; not owned; may be null.
  IPageHeaderCallback* owner = nullptr;

  // IStartPage
  BOOL Create(IWeaveElement* parent, const RECT* rect, IWeaveElement** outRoot) override;
  void SetVisible(BOOL show) override;
  void ShowCategory(const wchar_t* category) override;
  void SetTabNumberCallback(ITabNumberCallback* callback) override { m_tabNumbers = callback; }
  int GetItemCount(const wchar_t* category) override;
  void Move(RECT rect) override;
  void ShiftRows(int hideDisabled) override;
  void RefreshAllRows() override;
  void ResetView() override;
  CString* GetStatistics(CString* out) override;
  void SetTabSelCallback(ITabSelChangeCallback* callback) override { m_tabSel = callback; }

  // The list's sort callback: a part of the page, not reference counted,
  // answering only for IUnknown and Iweave_sort (the event sink keeps its
  // own identity).
  class SortCallback final : public weavesUI::Iweave_sort {
   public:
    explicit SortCallback(CRunsPage* page) : m_page(page) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    LONG WEAVE_CALL Compare(DWORD reserved1, DWORD reserved2, IWeaveElement* a, IWeaveElement* b) override {
      return m_page->Compare(reserved1, reserved2, a, b);
    }

   private:
    CRunsPage* m_page;
  };
  LONG Compare(DWORD reserved1, DWORD reserved2, IWeaveElement* a, IWeaveElement* b);
  weavesUI::Iweave_sort* sortCallback() { return &m_sort; }

  // IBankActionCallback
  void DoBankAction() override;
  void StopTipTimer() override;
  void StartTipTimer() override;
  void HideTip() override;

  LONG STDMETHODCALLTYPE OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) override;

  BEGIN_MSG_MAP(CRunsPage)
    MESSAGE_HANDLER(GetVeloxStartLoadNotifyMsg(), OnStartLoadMessage)
    MESSAGE_HANDLER(GetVeloxUpdateBoottimeMsg(), OnUpdateBoottimeMessage)
    MESSAGE_HANDLER(GetVeloxGroupItemOptedMsg(), OnItemOptedMessage)
    MESSAGE_HANDLER(GetVeloxGroupOptEndMsg(), OnOptEndMessage)
    MESSAGE_HANDLER(GetVeloxDelayItemRestoreMsg(), OnDelayRestoreMessage)
    MESSAGE_HANDLER(GetVeloxAlertCallHistMsg(), OnAlertCallHistMessage)
    MESSAGE_HANDLER(GetVeloxBkoptNotifyMsg(), OnBankNotifyMessage)
    MESSAGE_HANDLER(WM_TIMER, OnTimerMessage)
  END_MSG_MAP()

  // Model wiring.
  void OnStartLoadNotify();
  void OnUpdateBoottime();
  LRESULT OnBankStatusNotify(WPARAM wParam, LPARAM lParam);

  // Columns and rows.
  void BuildColumnHeader();
  void AddGroupRows(IStartupGroup* group);
  void CreateRow(IStartupItem* item);
  void RefreshRow(IStartupItem* item);
  void UpdateRowTexts(IStartupItem* item);
  void UpdateBootCostCell(IStartupItem* item);
  void ShowNewItemBadge(IStartupItem* item);
  void ShowBankBadge(IStartupItem* item);
  void TrackTruncatedText(const wchar_t* text, IWeaveControl* control);
  void UpdateRowTips(IWeaveElement* row);
  void ClearControlTip(IWeaveElement* element);
  void OnTimer(UINT_PTR id);
  void OnNotify(WPARAM wParam, LPARAM lParam);

  // Item actions: the row's buttons, its menu and the change itself.
  void OnActionButton(IWeaveElement* button);
  void OnMenuButton(IWeaveElement* button);
  void OnMenuCommand(IStartupItem* item, UINT command);
  // The result of IStartupItem::SetStartState, 0 when a confirmation was
  // declined.
  int ApplyItemAction(IStartupItem* item, int32_t code);
  void PostRelatedItems(IStartupItem* item, int32_t code);

  // Sorting.
  void OnColumnClick(IWeaveElement* element);
  void ClearSortArrows();
  void ShowSortArrow(int index);
  static int GetSortColumnIndex(WORD column);
  int Direction(WORD column) { return m_sortDirections[column]; }

  // The cell texts of an item.
  static CString FormatBootCost(uint32_t milliseconds);
  static CString FormatDisableRate(int32_t rate);
  // The badge image name for a day key, NULL for none (older or later days).
  static const wchar_t* NewBadgeImageName(int32_t dayKey, time_t now);
  // Tests: the clock of the badges (0: now).
  static HookSlot<time_t>& ClockForTesting();

  IStartupRuns* model() const { return m_model; }

  // The theme package whose "OptAlert.xml" entry tells whether the risk
  // alert can be shown; empty: the default theme's package beside the
  // module. Read on the first action only.
  CString alertPackage;

  // Read by tests.
  IWeaveElement* list() const { return m_list; }
  IWeaveElement* root() const { return m_root; }
  IUnknown* header() const { return m_header; }
  IWeaveElement* RowOf(IStartupItem* item) const;
  const std::list<IStartupItem*>& pendingItems() const { return m_pending; }
  size_t iconRequestCount() const { return m_iconRequests.size(); }
  size_t truncatedCount() const { return m_truncated.size(); }
  const CString& currentCategory() const { return m_category; }
  WORD sortColumn() const { return m_sortColumn; }
  HWND tipWindow() const { return m_tipPanel.m_hWnd; }
  std::set<IStartupItem*>& deletedItems() { return m_deleted; }
  CBankOptStatus& bankStatus() { return m_bankStatus; }
  CItemRefreshWorker& worker() { return m_worker; }
  BOOL alertAvailable() const { return m_alertAvailable; }

 protected:
  // The confirmations and notices of an action, one per kind of dialog;
  // each returns the dialog's end code. Tests answer them without windows.
  virtual INT_PTR ShowOptAlert(HWND ownerWnd, int mode, HWND notify, const wchar_t* text);
  virtual INT_PTR ShowAlert(HWND ownerWnd, const wchar_t* title, const wchar_t* message, const wchar_t* note,
                            const wchar_t* okCaption);
  virtual INT_PTR ShowMessageBox(const wchar_t* text, UINT type);
  virtual LONG ShowWeaveMessageBox(const wchar_t* text, const wchar_t* caption, UINT type);

 private:
  struct IconRequest {
    CComPtr<IWeaveElement> container;
    CString path;
    RECT rect;
  };

  LRESULT OnStartLoadMessage(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnUpdateBoottimeMessage(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnItemOptedMessage(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnOptEndMessage(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDelayRestoreMessage(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnAlertCallHistMessage(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnBankNotifyMessage(UINT, WPARAM wParam, LPARAM lParam, BOOL&);
  LRESULT OnTimerMessage(UINT, WPARAM wParam, LPARAM, BOOL&);

  void SortAndMarkList();
  void ApplyRowColors(IStartupItem* item, IWeaveElement* row);
  IUnknown* Color(int index) const { return m_colors[index]; }
  CString RowTitle(IStartupItem* item);
  int CompareByName(IStartupItem* a, IStartupItem* b);
  int CompareByDisableRate(IStartupItem* a, IStartupItem* b);
  int CompareByBootCost(IStartupItem* a, IStartupItem* b);
  int CompareByAdvice(IStartupItem* a, IStartupItem* b);
  int CompareByState(IStartupItem* a, IStartupItem* b);
  bool IsDeleted(IStartupItem* item) const { return m_deleted.count(item) != 0; }
  bool IsShown(IStartupItem* item) const { return m_shown.count(item) != 0; }
  void ShowTipAtBadge(IWeaveElement* badge);
  void LookUpAlert();
  bool ConfirmAction(IStartupItem* item, int32_t code, HWND ownerWnd, bool risky, bool* alertUsed);
  void RemoveDeletedRow(IStartupItem* item);

  ITabNumberCallback* m_tabNumbers = nullptr;
  ITabSelChangeCallback* m_tabSel = nullptr;
  CWeaveUILoader m_loader;
  CComPtr<IWeaveResource> m_resources;
  CComPtr<IWeaveLayoutBuilder> m_builder;
  CComPtr<IWeaveElement> m_hostElement;
  CComPtr<IWeaveElement> m_root;
  CComPtr<IUnknown> m_header;
  CComPtr<IWeaveElement> m_list;
  CComPtr<IWeaveElement> m_rowTemplate;
  WeaveSinkList m_sinks;
  CComPtr<IUnknown> m_colors[7];
  CComPtr<IUnknown> m_hoverBackground, m_defaultBackground;
  HWEAVEIMAGE m_images[9] = {};
  CString m_category;
  WORD m_sortColumn = kColumnState;
  std::map<WORD, int> m_sortDirections;
  IStartupRuns* m_model = nullptr;
  std::set<IStartupItem*> m_shown, m_deleted, m_badgeItems;
  std::map<IStartupItem*, CComPtr<IWeaveElement>> m_rows;
  std::list<IStartupItem*> m_pending;
  std::vector<IconRequest> m_iconRequests;
  std::unique_ptr<FileIconLoader> m_iconLoader;
  CItemRefreshWorker m_worker;
  BOOL m_alertLookedUp = FALSE;
  BOOL m_alertAvailable = FALSE;
  CBankTipPanel m_tipPanel;
  CBankOptStatus m_bankStatus;
  HFONT m_font = nullptr;
  std::vector<CComPtr<IWeaveControl>> m_truncated;
  SortCallback m_sort{this};
};
