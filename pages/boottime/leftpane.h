// The left pane of the boot-time result: this boot's startup entries in four
// display groups (advised to optimise, optimise as needed, keep starting,
// advised to start; listed in the order 1, 2, 4, 3), each with a header
// giving its seconds and a row per entry with its time cell and a disable
// button; the system-items check box adds the protected entries and the
// system-core row to group 3.
//
// UI thread only. The startup service reaches the pane through posted
// notices of its owner; entry indexes stay valid between rebuilds.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <map>
#include <set>
#include <vector>

#include "boottime/bootgroups.h"
#include "boottime/resultwidgets.h"
#include "boottime/speeditem.h"
#include "engine/itemgroups.h"
#include "extras/win8setting.h"
#include "iface/engine/startopt.h"
#include "module/system/regmsg.h"
#include "pages/boottime/panesystem.h"
#include "platform/atlstr.h"
#include "platform/atlwin.h"
#include "platform/hookslot.h"
#include "ui/framework/buttons.h"
#include "ui/framework/listbox.h"
#include "ui/framework/scrollbar.h"
#include "ui/framework/tabcheck.h"
#include "ui/framework/textwnd.h"
#include "ui/framework/wbxbitmap.h"
#include "ui/framework/wbxwnd.h"
#include "ui/weave/timernotify.h"

// The boot list: white rows, no stripes and no hot row.
class CBoottimeListbox : public CWBListBox {
 public:
  void DrawRowBackground(HDC hdc, BOOL hot, BOOL selected, const RECT* rect, int index, int rowId,
                         const RECT* clip) override;
};

class CWndBoottimeLeft : public CWindowImpl<CWndBoottimeLeft, CWindow, CWinTraits<0x56000000, 0>>,
                         public CWbxWndManager {
 public:
  DECLARE_WND_CLASS_EX(L"VeloxBoottimeLeft", CS_DBLCLKS, COLOR_WINDOW)

  enum : UINT { kListId = 40000, kDisableId = 40001, kSystemBoxId = 40002, kTimeCellId = 32805 };
  // Entry rows carry the entry index; the other rows ids below 0 that no
  // index reaches (and whose high half is not all ones, which means none).
  enum : int { kSystemRowId = INT32_MIN, kHeaderRowBase = INT32_MIN + 1 };

  CWndBoottimeLeft();
  ~CWndBoottimeLeft() override;
  CWndBoottimeLeft(const CWndBoottimeLeft&) = delete;
  CWndBoottimeLeft& operator=(const CWndBoottimeLeft&) = delete;

  // Invalidates the scroll bar once, 100 ms after the pane was shown.
  class UpdateScrollbarTimer : public FCTimerNotify {
   public:
    explicit UpdateScrollbarTimer(HWND bar) : m_bar(bar) {}
    void OnTimer(UINT_PTR) override;

   private:
    HWND m_bar;
  };

  BEGIN_MSG_MAP(CWndBoottimeLeft)
    WBX_ROUTE_MESSAGE()
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_SHOWWINDOW, OnShowWindow)
    if (uMsg == GetZorbZorbNotifyMsg()) {
      lResult = OnStartupNotify(wParam);
      return TRUE;
    }
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    WBX_REFLECT_LIST_MESSAGES()
  END_MSG_MAP()

  void DrawBackground(HDC hdc, const RECT* rect) override;

  // Set before the window is made; the pane keeps a reference.
  void SetService(IStartOptimize2* service);
  IStartOptimize2* Service() const { return m_service; }

  void RebuildList();
  // A notice of the startup service (its code in the low word); 1.
  LRESULT OnStartupNotify(WPARAM wParam);
  void UpdateSummaryLine();
  // The summary for `programs` entries starting and a boot of `bootMs`;
  // the hybrid-boot line when the setting window is hosted.
  static CString FormatSummaryLine(int32_t programs, uint32_t bootMs, bool hosted, bool windows81);
  // The disable action of a row's button; 0.
  int OnItemAction(int32_t index);
  // The check box was switched; 0.
  int OnShowSystemItems();

  uint32_t GetEntryCost(int32_t index);
  float GetGroupSeconds(int group);
  CString GetGroupHeaderText(int group);
  int GetBarPercent(int rowId);
  int FindDisplayGroup(int32_t index) const;

  // What the pane holds, for its window and the tests.
  CBoottimeListbox& List() { return m_list; }
  CWbxTextWnd& Title() { return m_title; }
  CWbxTextWnd& Summary() { return m_summary; }
  CWbxImageWnd& PaneImage() { return m_paneImage; }
  CSpeedTagWnd& SpeedTag() { return m_speedTag; }
  CDotlineWnd& FirstLine() { return m_line1; }
  CDotlineWnd& SecondLine() { return m_line2; }
  CWndWin8Setting& Setting() { return m_setting; }
  COptScrollbar& ScrollBar() { return m_scrollBar; }
  UpdateScrollbarTimer* RefreshTimer() const { return m_scrollTimer; }
  bool Hosted() const { return m_hosted; }
  bool ListShown() const { return m_listShown; }
  COldCheckbox& SystemBox() { return m_systemBox; }
  ItemGroupMap& ItemGroups() { return m_itemGroups; }
  const std::vector<int32_t>& Group(int group) const { return m_groups.Group(group); }
  const std::set<int32_t>& Protected() const { return m_groups.Protected(); }
  const std::set<int32_t>& ShownDisabled() const { return m_groups.ShownDisabledEntries(); }
  uint32_t LargestCost() const { return m_groups.Largest(); }
  uint32_t BootTime() const { return m_bootTime; }
  int32_t SystemRowCost() const { return m_systemCost; }
  int ColumnWidth() const;

 protected:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnShowWindow(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);

  void AddGroup(int group);
  void AddGroupHeaderRow(int group, const CString& text, int at = -1);
  void AddGroupRows(int group);
  void AddEntryRow(int group, int32_t index, bool last);
  void ShowSystemItems();
  void HideSystemItems();
  void RemoveAdvisedStartRows();
  void RefreshAdvisedStartHeader();
  void UpdateBarPercents();
  // True when the service took the change (the row is marked then).
  bool DisableEntry(int32_t index);
  void FillTipData(int group, int32_t index, SpeedTipData& tip);
  void FillSystemTipData(int32_t time, SpeedTipData& tip);
  CWbxBitmap* GetEntryIcon(int32_t index);
  CWbxBitmap9Part* GetTipBackground(int group) const;
  void SetListRedraw(bool on);

  UpdateScrollbarTimer* m_scrollTimer = nullptr;
  CWbxTextWnd m_title;
  CWbxTextWnd m_summary;
  CWbxImageWnd m_paneImage;
  CSpeedTagWnd m_speedTag;
  COldCheckbox m_systemBox;
  CWndWin8Setting m_setting;
  CBoottimeListbox m_list;
  IStartOptimize2* m_service = nullptr;
  BootGroups m_groups;
  uint32_t m_bootTime = 0;
  COptScrollbar m_scrollBar;
  CDotlineWnd m_line1;
  CDotlineWnd m_line2;
  std::map<int32_t, CWbxBitmap*> m_icons;
  std::set<HICON> m_iconHandles;
  BOOL m_windows7OrLater = FALSE;
  ItemGroupMap m_itemGroups;
  bool m_hosted = false;
  bool m_listShown = false;
  int32_t m_systemCost = 0;
};

// True for an entry whose program is one of the suite's own protected
// programs and whose file the suite trusts.
BOOL IsProtectedBootItem(CWndBoottimeLeft* pane, int32_t index);
// The same check on an entry of the service; the boot-time panel asks it too.
BOOL IsProtectedBootEntry(IStartOptimize2* service, int32_t index);
CString DescrambleCheckName(const wchar_t* scrambled);
// Test seam: replaces the trust check of protected entries (NULL restores it).
typedef int (*ProtectedFileTrust)(const wchar_t* path);
HookSlot<ProtectedFileTrust>& ProtectedFileTrustForTesting();
