// The rows of the optimisation-history tab: one UI-engine list holding a
// heading per day group and, below each heading, a row per history item
// (name, second line, state, icon, action button). The history panel
// derives from this view, fills its members when it is built and carries
// out what the rows' buttons and menus ask for. UI thread only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/startupitem.h"
#include "history/historymodel.h"
#include "iface/weave/weaveiface.h"
#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "ui/weave/sinks.h"

class FileIconLoader;

class CHistoryRowView {
 public:
  enum : WORD {
    kListId = 2310,
    kHeadingTemplateId = 2311,
    kHeadingTextId = 2312,
    kStateId = 2313,
    kActionButtonId = 2314,
    kRowTemplateId = 2315,
    kDetailId = 2323,
    kNameId = 2324,
    kIconId = 1197,
    kIconControlId = 10021,
  };
  enum : UINT_PTR { kIconTimer = 9111 };
  enum : UINT { kIconTimerPeriod = 100 };
  enum : UINT { kIdsToday = 34237, kIdsYesterday = 34238, kIdsEarlier = 34239, kIdsDate = 34240 };
  static constexpr int64_t kSecondsPerDay = 0x15180;

  struct IconRequest {
    CComPtr<IWeaveElement> row;
    std::wstring path;
    RECT rect;
  };

  CHistoryRowView();
  virtual ~CHistoryRowView();
  CHistoryRowView(const CHistoryRowView&) = delete;
  CHistoryRowView& operator=(const CHistoryRowView&) = delete;

  void FillGroups();
  void AddGroup(IHistoryGroup* group);
  void CreateDayHeading(IHistoryGroup* group, int position);
  CString FormatDayHeading(int64_t time);
  BOOL IsToday(int64_t time);
  BOOL IsYesterday(int64_t time);
  void AddGroupItems(IHistoryGroup* group, int heading);
  void CreateItemRow(IStartupItem* item, int heading);
  void UpdateItemRow(IStartupItem* item, IWeaveElement* row);
  CComPtr<IUnknown> GetNameTheme(IStartupItem* item);
  CComPtr<IUnknown> GetStateTheme(IStartupItem* item);
  // Pointer entering (0xFFFF) and leaving (0xFFF1) a child of the list: the
  // hover and default backgrounds. 1 without an element, else 0.
  LONG OnListPointer(IWeaveElement* child, UINT code);
  void OnTimer(UINT_PTR id);

  // The row of `item`, or NULL.
  IWeaveElement* RowOf(IStartupItem* item) const;
  // Local midnight of today's local date (0 when it cannot be had).
  static int64_t TodayMidnight();

  // Members the panel fills when it is built (all may stay empty).
  IVeloxHistory* m_history = nullptr;  // the panel's, not owned here
  CComPtr<IWeaveElement> m_list;
  CComPtr<IWeaveElement> m_headingTemplate;
  CComPtr<IWeaveElement> m_rowTemplate;
  CComPtr<IUnknown> m_nameEnabledTheme, m_nameTheme, m_stateNormalTheme, m_stateDisabledTheme;
  CComPtr<IUnknown> m_hoverTheme, m_defaultTheme;
  HWEAVEIMAGE m_disableButtonImage = nullptr;
  HWEAVEIMAGE m_restoreButtonImage = nullptr;
  HWEAVEIMAGE m_systemItemImage = nullptr;
  HWEAVEIMAGE m_defaultRunImage = nullptr;
  int64_t m_creationMidnight = 0;
  // The window that runs the icon timer.
  HWND m_timerWindow = nullptr;
  // The sink that row buttons report to; their connections are kept apart
  // from the panel's own so that they go with their rows.
  CWeaveEventSink* m_rowSink = nullptr;

  std::set<IStartupItem*> m_listed;
  std::set<IStartupItem*> m_deleted;
  std::map<IStartupItem*, CComPtr<IWeaveElement>> m_rows;
  std::vector<IconRequest> m_iconRequests;
  WeaveSinkList m_rowSinks;
  std::unique_ptr<FileIconLoader> m_iconLoader;
  // Tests answer icons without the loader's thread; empty: the loader.
  std::function<HICON(const std::wstring& path)> m_iconSourceForTesting;

 protected:
  // Ends the connection of the row's action button (the row is leaving).
  void ReleaseRowSink(IWeaveElement* row);
  // Every row button's connection.
  void ReleaseAllRowSinks();

 private:
  CComPtr<IWeaveElement> CloneTemplate(IWeaveElement* tmpl);
  HICON RequestIcon(const std::wstring& path);
};
