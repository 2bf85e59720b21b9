// The new-startup-items dialog: the boot history chart opens it modally for
// the items that appeared at one boot, or during the last days, and the user
// disables each of them with one click.
//
// CNewbornWrapDlg is the tab-dialog frame; CDlgNewborn is its content: a
// header (clock picture, date, number badge) over a CConfirmListbox with one
// row per item. Rows come from live entries of the startup service (by entry
// index) and from item names recorded for the boot that no longer have an
// entry (made-up rows, flagged apart from entry indexes). UI thread only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <map>
#include <set>
#include <vector>

#include "engine/itemgroups.h"
#include "history/chartwidgets.h"
#include "iface/engine/startopt.h"
#include "platform/atlstr.h"
#include "platform/atlwin.h"
#include "platform/hookslot.h"
#include "ui/framework/buttons.h"
#include "ui/framework/listbox.h"
#include "ui/framework/textwnd.h"
#include "ui/framework/wbxwnd.h"
#include "ui/weave/tabdialog.h"

// What the dialog reads of an entry beyond its record: its description,
// the flag that asks for the system-item icon and its kind (8: an entry
// that stays listed among the recent items though it is not live).
struct NewbornDetail {
  CString description;
  bool hasDescription = false;
  BOOL specialIcon = FALSE;
  int32_t kind = 0;
};
// FALSE when the entry has no detail record. The default reads the
// service's detail record (IStartOptimize4::GetDetail): its description,
// special-icon flag and kind.
typedef BOOL (*NewbornDetailSource)(IStartOptimize2* service, int32_t index, NewbornDetail* out);
HookSlot<NewbornDetailSource>& NewbornDetailSourceForTesting();

// The warning before a disable: 1 goes on. A test seam; NULL shows the
// framework's alert owned by `parent`.
typedef INT_PTR (*NewbornAlertHook)(HWND parent, const wchar_t* title, const wchar_t* message);
HookSlot<NewbornAlertHook>& NewbornAlertHookForTesting();

// The description of a recorded item that has no entry; a test seam (NULL:
// the boot record store's).
typedef CString (*NewbornDescriptionSource)(const CString& name);
HookSlot<NewbornDescriptionSource>& NewbornDescriptionSourceForTesting();

// The process-wide made-up id counter: 10000 to 20000, then 10000 again.
int32_t NextNewbornMadeUpId();
void ResetNewbornMadeUpIdsForTesting(int32_t next);

// Everything up to and including the first "rel3$6$eqr-" removed.
CString StripNewbornMarker(const CString& name);

// The list's rows: its own row backgrounds.
class CNewbornListbox : public CConfirmListbox {
 public:
  void DrawRowBackground(HDC hdc, BOOL hot, BOOL selected, const RECT* rect, int index, int rowId,
                         const RECT* clip) override;
};

class CDlgNewborn : public CWindowImpl<CDlgNewborn, CWindow, CWinTraits<0x56000000, 0>>, public CWbxWndManager {
 public:
  DECLARE_WND_CLASS(L"VeloxNewbornContent")
  enum : UINT { kListId = 15000, kActionId = 15001 };
  // List row ids of made-up rows carry this bit: they never meet an entry
  // index in the list's id space.
  enum : int32_t { kMadeUpRowFlag = 0x40000000 };

  CDlgNewborn();
  ~CDlgNewborn() override;
  CDlgNewborn(const CDlgNewborn&) = delete;
  CDlgNewborn& operator=(const CDlgNewborn&) = delete;

  BEGIN_MSG_MAP(CDlgNewborn)
    WBX_ROUTE_MESSAGE()
    WBX_REFLECT_LIST_MESSAGES()
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    if (uMsg == WM_COMMAND && LOWORD(wParam) == kActionId && HIWORD(wParam) == kListChildCommand) {
      lResult = OnItemAction(static_cast<int32_t>(lParam));
      return TRUE;
    }
  END_MSG_MAP()

  void SetItemSource(IStartOptimize2* service);
  void AddItem(int32_t index);
  void SetItemStates(std::map<CString, CString> states);

  // Row building, also run by WM_CREATE.
  void BuildRowIds();
  void BuildRecentRowIds();
  // The list row id of a row of rowIds.
  int32_t ListRowId(size_t row) const;
  bool IsMadeUpRow(size_t row) const { return row < rowMadeUp.size() && rowMadeUp[row]; }
  // Row texts of an entry index, or of a made-up id when `madeUp`.
  CString RowName(int32_t id, bool madeUp);
  CString RowDescription(int32_t id, bool madeUp);
  CString RowFilePath(int32_t id, bool madeUp);
  CString RowActionText(int32_t id, bool madeUp);
  bool RowEnabled(int32_t id, bool madeUp);
  // The action button of a list row id (WM_COMMAND 15001 of the list).
  LRESULT OnItemAction(int32_t listRowId);

  CWbxButton4* RowButton(int32_t listRowId) const;
  CZorbImageWnd* RowIcon(int32_t listRowId) const;
  CWbxTextWnd* RowNameText(int32_t listRowId) const;
  CWbxTextWnd* RowDescriptionText(int32_t listRowId) const;

  void DrawBackground(HDC hdc, const RECT* rect) override;

  CWbxImageWnd clockImage;
  CWbxTextWnd titleText;
  CNewbornNumber countBadge;
  CNewbornListbox list;
  int32_t date = 0;
  CWbxBitmap* clockSkin = nullptr;
  IStartOptimize2* service = nullptr;
  ItemGroupMap groups;
  std::vector<int32_t> items;
  std::vector<int32_t> rowIds;
  std::vector<bool> rowMadeUp;  // beside rowIds: the id is a made-up one
  std::set<CString> recordedNames;
  std::map<int32_t, CString> madeUpNames;
  std::map<CString, CString> nameGroups;
  int32_t recentView = 0;

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  void BuildHeader();
  void BuildList();
  void AddRow(size_t row);
  void DisableEntry(int32_t index);
  void AppendRow(int32_t id, bool madeUp);
  // The record's key: name trimmed and lower-cased; false without a record
  // or name object.
  bool EntryKey(int32_t index, CString* key);
  bool IsLive(int32_t index);
};

class CNewbornWrapDlg : public CDlgWeavesTab {
 public:
  explicit CNewbornWrapDlg(IWeaveApplication* application);
  ~CNewbornWrapDlg() override;

  int CreateContent() override;
  void SetTitle() override;
  // Runs the frame modally over `parent` on the module's dialog template.
  INT_PTR Run(HWND parent);

  CDlgNewborn content;
};
