// The ignore-list tab of the start view: every ignored engine record,
// startup entry and built-in system item as a row that can be restored
// (taken off the ignore list) alone or with the other ticked rows.
//
// Rows are keyed by kind and number, so an engine record, a startup index
// and a system key of the same value never meet. A row keeps what restoring
// needs (the ignore key text, the startup group) from the time it was
// collected: the service may reorder its entries meanwhile.
//
// The startup service's names: an entry's ignore key is its name
// (IStUpInfo::GetName); the entry flag of the listing rule is the rule flag
// of the extended record (IStUpInfoEx2::GetRuleFlag, 0 without it); the
// group value is IStUpInfoEx::GetGroupKey and the description
// IStUpInfoEx::GetText.
//
// The loader thread works on a counted record of its own, never on this
// object, so it may outlive the window, which is message-only (it only
// receives the service's notices). UI thread only otherwise.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/ignorelist.h"
#include "module/config/usagestat.h"
#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "platform/atlwin.h"
#include "platform/worker.h"
#include "pages/optimise/panelcallbacks.h"
#include "ui/weave/loader.h"
#include "ui/weave/sinks.h"

using CIgnoreDlgTraits = CWinTraits<WS_POPUP, WS_EX_TOOLWINDOW>;

struct IgnoreLoadShared;

// Whether the listing rule takes a startup entry.
bool IsIgnoreCandidate(int32_t startState, int32_t adviceClass, int32_t entryFlag);

class CDlgWeavesIgnore : public CWeaveEventSink,
                         public CWindowImpl<CDlgWeavesIgnore, CWindow, CIgnoreDlgTraits>,
                         public ITabSelChangeCallback {
 public:
  enum : WORD {
    kListId = 0x498,
    kCountId = 0x49F,
    kRestoreCheckedId = 0x4E8,
    kRowId = 0x4EF,
    kRowHeadId = 0x4F0,
    kCheckId = 0x4F1,
    kNameId = 0x4F2,
    kDescId = 0x4F3,
    kLinkPanelId = 0x4F5,
    kRestoreLinkId = 0x4F6,
    kBarAId = 0x4F8,
    kBarBId = 0x4FA,
    kEmptyId = 0xBBE,
  };
  enum RowKind : uint8_t { kEngineRecord = 1, kStartupEntry = 2, kSystemItem = 3 };
  static constexpr int32_t kFirstSystemKey = 10000000;
  static constexpr UINT kIdsName = 34501, kIdsDesc = 34502, kIdsAction = 34503;
  static constexpr UINT kIdsCaption = 34276;

  struct Row {
    RowKind kind;
    uint32_t number;
    CString name;  // the ignore-list name (startup: the ignore key text)
    int32_t group = 0;
    CComPtr<IWeaveElement> element;
    CComPtr<IWeaveTabElement> check;
  };

  CDlgWeavesIgnore();
  ~CDlgWeavesIgnore() override;
  CDlgWeavesIgnore(const CDlgWeavesIgnore&) = delete;
  CDlgWeavesIgnore& operator=(const CDlgWeavesIgnore&) = delete;

  // Set by the start-scan panel before Create; not owned.
  IMainPanelCallback* m_mainPanel = nullptr;
  // Tests: the list to use instead of the process-wide one (not owned).
  IgnoreList* m_listForTesting = nullptr;

  int Create(IWeaveElement* parent, const RECT* rect);
  CComPtr<IWeaveElement> GetRootElement() const { return m_root; }
  void CollectIgnoredRows();
  void AddIgnoredSystemRows();
  void UpdateCountText();
  // The loader thread (NULL when none was started).
  HANDLE LoaderThread() const { return m_loadWorker.Thread(); }
  uint32_t GetSystemItemKey(const wchar_t* name);

  void OnDataChanged() override {}
  void ResetView() override;
  int GetCurrentTab() override { return 0; }

  LONG STDMETHODCALLTYPE OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) override;

  BEGIN_MSG_MAP(CDlgWeavesIgnore)
    MESSAGE_HANDLER(NotifyMessage(), OnZorbNotifyMessage)
  END_MSG_MAP()

  // Rows in list order; for tests and the screenshots.
  const std::map<uint32_t, Row>& Rows() const { return m_rows; }
  CComPtr<IWeaveElement> ListElement() const { return m_list; }
  CComPtr<IWeaveElement> HeaderElement() const { return m_header; }
  CComPtr<IWeaveElement> EmptyPicture() const { return m_empty; }
  CComPtr<IWeaveControl> CountLabel() const { return m_countLabel; }
  std::vector<CString> WrittenTagsForTesting() const { return m_tags; }

  void OnZorbNotify(WPARAM wParam, LPARAM lParam);
  void OnRestoreRow(IDispatch* element);
  // Saves the removals just made; when the file does not take them they are
  // dropped and the user is told. True when saved.
  bool SaveRestored(IgnoreList* list);
  void OnRowCheck(IDispatch* element);
  void OnRestoreChecked();

 private:
  static UINT NotifyMessage();
  LRESULT OnZorbNotifyMessage(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
    OnZorbNotify(wParam, lParam);
    handled = TRUE;
    return 0;
  }
  IgnoreList* List();
  void BuildListHeader();
  void ShowEmptyState(bool empty);
  bool HasRow(RowKind kind, uint32_t number) const { return m_keys.count({kind, number}) != 0; }
  void AddIgnoredRow(RowKind kind, uint32_t number, const CString& name, const CString& desc, int32_t group);
  void RemoveRow(uint32_t rowId);
  uint32_t RowIdOf(IDispatch* element, int up) const;
  void WriteTag(const CString& tag);

  CWeaveUILoader m_loader;
  WeavePageParts m_parts;
  CComPtr<IWeaveElement> m_root, m_list, m_header, m_rowTemplate, m_barA, m_barB, m_empty;
  CComPtr<IWeaveControl> m_countLabel;
  WeaveSinkList m_sinks;
  std::map<uint32_t, Row> m_rows;  // by row id, the row's data value
  std::set<std::pair<uint8_t, uint32_t>> m_keys;
  uint32_t m_nextRowId = 1;
  CString m_countFormat;
  bool m_formatTaken = false;
  std::unique_ptr<UsageStatReporter> m_stats;
  std::vector<CString> m_tags;
  IgnoreLoadShared* m_shared = nullptr;
  CWorker m_loadWorker;
  BOOL m_firstHandled = FALSE, m_lastHandled = FALSE;
  std::map<CString, uint32_t> m_systemKeys;  // never shrinks
  uint32_t m_lastSystemKey = kFirstSystemKey;
  IgnoreList* m_ignore = nullptr;
};
