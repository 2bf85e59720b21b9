// The start-screen setting window of the boot-time view: a title and a list
// of two rows (start screen 5503, desktop 5504), each with a radio choice, a
// label, a description and two badges ("当前模式", "重启电脑生效"). Resting
// the pointer on a row shows that style's tip pop-up near the cursor;
// choosing the other row switches the system through the start-screen store.
// UI thread only (creation also starts the protection-service starter
// thread, which shares nothing with the window).
#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "extras/styletip.h"
#include "module/system/regmsg.h"
#include "platform/atlwin.h"
#include "ui/framework/buttons.h"
#include "ui/framework/listbox.h"
#include "ui/framework/tabcheck.h"
#include "ui/framework/textwnd.h"
#include "ui/framework/wbxwnd.h"

enum : int {
  kWin8ListId = 5500,
  kWin8ModernRadioId = 5501,
  kWin8DesktopRadioId = 5502,
  kWin8ModernRowId = 5503,
  kWin8DesktopRowId = 5504,
  kWin8HoverTimerBase = 5505,  // + the row id
  kWin8RowHeight = 66,
};

// Children of a row, by index.
enum : int { kWin8Radio = 0, kWin8Label = 1, kWin8Description = 2, kWin8CurrentBadge = 3, kWin8RestartBadge = 4 };

// A badge: the three-part skin 34325 under a white one-line text.
class CMetroItemTip : public CWbxImageWnd {
 public:
  // Sets the text and sizes the badge: text width + 20 by the image height.
  void SetText(const wchar_t* text);
  const std::wstring& Text() const { return m_text; }
  void OnPaint(HDC hdc, int limit, int part) override;

 private:
  std::wstring m_text;
};

// The optimisation page family's list: a done flag and an owned interface.
class COptmizeListbox : public CWBListBox {
 public:
  ~COptmizeListbox() override;
  // Draws the empty-list image and text, except the "all done" text once
  // the list is done.
  void DrawWhenNoItem(HDC hdc) override;

  int m_done = 0;
  IUnknown* m_owned = nullptr;
};

// The two rows: hot rows in light grey, and every row's paint tells the
// parent whether it is hot ("msg_check_show_metro_top").
class CWin8MetroListbox : public COptmizeListbox {
 public:
  void DrawRowBackground(HDC hdc, BOOL hot, BOOL selected, const RECT* rect, int index, int rowId,
                         const RECT* clip) override;
  void OnRowLButtonUp(WPARAM wParam, LPARAM lParam) override;
  void OnRowMouseMove(WPARAM wParam, LPARAM lParam) override;
};

class CWndWin8Setting : public CWindowImpl<CWndWin8Setting, CWindow, CWinTraits<0x56000000, 0>>, public CWbxWndManager {
 public:
  DECLARE_WND_CLASS(L"VeloxWin8Setting")
  BEGIN_MSG_MAP(CWndWin8Setting)
    WBX_ROUTE_MESSAGE()
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    MESSAGE_HANDLER(WM_TIMER, OnTimer)
    if (uMsg == GetCheckShowMetroTopMsg()) {
      lResult = OnCheckShowMetroTop(wParam, lParam);
      return TRUE;
    }
    if (uMsg == GetHideWin8TipMsg()) {
      HideAllStyleTips();
      lResult = 0;
      return TRUE;
    }
    MESSAGE_HANDLER(WM_COMMAND, OnCommand)
    WBX_REFLECT_LIST_MESSAGES()
  END_MSG_MAP()

  CWndWin8Setting() = default;
  // Destroys and deletes the style tips, which would otherwise outlive the
  // window (their owner is the suite's main window).
  ~CWndWin8Setting() override;

  void DrawBackground(HDC hdc, const RECT* rect) override;

  // Shows the style tip of the row near the cursor, creating it once.
  void ShowStyleTip(int rowId);
  void HideAllStyleTips();
  void OnChooseModern();
  void OnChooseDesktop();

  CWin8MetroListbox& List() { return m_list; }
  CWbxTextWnd& Title() { return m_title; }
  // The row's child by index (kWin8Radio ...), NULL when missing.
  CWbxWnd* RowChild(int rowId, int index) const;
  CWndBootStyleWrap* StyleTip(int rowId) const;
  size_t StyleTipCount() const { return m_styleTips.size(); }
  HANDLE StarterThread() const { return m_starterThread; }

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimer(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCommand(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnCheckShowMetroTop(WPARAM hot, LPARAM rowId);
  void InsertRow(int rowId);
  void FillRows();
  void SetBadge(int rowId, int index, bool visible);
  // Unticks the other row's radio; true when it was ticked.
  bool UntickOther(int otherRowId);

  HANDLE m_starterThread = INVALID_HANDLE_VALUE;
  CWbxTextWnd m_title;
  CWin8MetroListbox m_list;
  std::map<int, CWndBootStyleWrap*> m_styleTips;
};
