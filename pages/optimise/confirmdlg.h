// The confirmation dialog of a run: the user picks, among the items the
// optimisation page offers, those to optimise now, or sends single items to
// the ignore list. The dialog is a template-244 window whose content is the
// UI-engine layout "VeloxOpt\ConfirmDlg.xml". Modal, UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "iface/engine/optitem.h"
#include "iface/weave/weaveiface.h"
#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "platform/dialog.h"
#include "ui/weave/sinks.h"

class FileIconLoader;
class UsageStatReporter;

// The text a resource object holds under `name`; empty when it has none.
CString QueryTextByName(IWeaveResource* resources, const wchar_t* name);

class CDlgWeavesConfirm : public CWeaveEventSink, public CDialogImpl<CDlgWeavesConfirm> {
 public:
  enum : WORD {
    kContainerId = 0x4A0,
    kOkId = 0x4A2,
    kCancelId = 0x4A3,
    kListId = 0x4A4,
    kRowTemplateId = 0x4A6,
    kCheckBoxId = 0x4A7,
    kNameLabelId = 0x4A8,
    kDeselectAllId = 0x4AA,
    kSelectAllId = 0x4AC,
    kIconImageId = 0x4AD,
    kHiddenAtStartId = 0x4B9,
    kBottomTipId = 0x4EA,
    kRateLabelId = 0x502,
    kIgnoreLinkId = 0x870,
    kDrawnIconId = 10021,
  };
  enum : UINT {
    kTemplateId = 244,
    kIconTimerId = 3234,
    kIconTimerPeriod = 100,
    kIdsRate = 34505,
    kIdsNothingChosen = 34500,
    kIdsCaption = 34276,
  };
  static constexpr DWORD kEvenRowColor = 0xFFF5FBFD;
  static constexpr DWORD kOddRowColor = 0xFFFFFFFF;

  // `owner` receives "msg_confirm_opt" after OK.
  explicit CDlgWeavesConfirm(HWND owner);
  ~CDlgWeavesConfirm() override;

  // Rows of big items offer the ignore link only when this is set.
  void SetBigItemsMayBeIgnored(BOOL allowed) { m_bigItemsMayBeIgnored = allowed; }
  // One row per item, in this order; the items are not owned.
  void SetOfferedItems(const std::vector<IOptItem*>& items) { m_offered = items; }

  // 1 after OK with at least one item chosen; 2 after Cancel, closing, or
  // when the last row was ignored; -1 when the dialog could not be made.
  INT_PTR DoModal(HWND parent);

  // Every item sent to the ignore list here, whatever the result.
  std::vector<IOptItem*> GetIgnoredItems() const { return {m_ignored.begin(), m_ignored.end()}; }
  // The items ticked when OK was pressed.
  std::vector<IOptItem*> GetChosenItems() const { return {m_chosen.begin(), m_chosen.end()}; }

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID) override;
  LONG STDMETHODCALLTYPE OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) override;

  void OnSelectAll();
  void OnDeselectAll();
  void OnOk();

  // Read by tests.
  IWeaveWindowHost* windowHost() const { return m_host; }
  IWeaveElement* root() const { return m_root; }
  IWeaveElement* list() const { return m_list; }
  size_t PendingIconCount() const { return m_pendingIcons.size(); }
  bool IconTimerRunning() const { return m_iconTimer; }
  // Stands in for the file icon loader when set.
  std::function<HICON(const wchar_t* source)> iconSourceForTesting;

 private:
  struct IconRecord {
    CComPtr<IWeaveElement> row;
    CString source;
    RECT rect;
  };

  LRESULT OnInitDialog();
  BOOL CreateLayout();
  void AddItemRow(IOptItem* item);
  void StripeRows();
  void UpdateBottomTip();
  void OnTimer(UINT_PTR id);
  void OnItemCheck(IDispatch* element);
  void OnIgnoreItem(IDispatch* element);
  // False when the list file did not take it: the row stays.
  bool IgnoreOne(IOptItem* item);
  void UpdateSelectLinks();
  void ShowControl(IWeaveControl* control, bool show);
  void SetChosen(IOptItem* item, bool chosen);
  IOptItem* ItemOfRow(IWeaveElement* row) const;
  HICON RequestIcon(const wchar_t* source);
  void WriteTag(const wchar_t* tag);
  void StopIconTimer();
  void UnadviseElement(IUnknown* element);

  CComPtr<IWeaveWindowHost> m_host;
  CComPtr<IWeaveElement> m_root;
  CComPtr<IWeaveResource> m_resources;
  CComPtr<IWeaveElement> m_container;
  CComPtr<IWeaveElement> m_list;
  CComPtr<IWeaveElement> m_rowTemplate;
  CComPtr<IWeaveControl> m_deselectAll;
  CComPtr<IWeaveControl> m_selectAll;
  CComPtr<IWeaveControl> m_okButton;
  CComPtr<IWeaveControl> m_cancelButton;
  WeaveSinkList m_sinks;
  std::vector<IOptItem*> m_offered;
  std::set<IOptItem*> m_chosen;
  std::set<IOptItem*> m_ignored;
  std::map<IOptItem*, CComPtr<IWeaveTabElement>> m_checkBoxes;
  std::map<IOptItem*, CComPtr<IWeaveElement>> m_rows;
  std::unique_ptr<FileIconLoader> m_iconLoader;
  HWND m_owner;
  BOOL m_bigItemsMayBeIgnored = FALSE;
  std::unique_ptr<UsageStatReporter> m_stats;
  std::vector<IconRecord> m_pendingIcons;
  bool m_iconTimer = false;
  bool m_registered = false;
};
