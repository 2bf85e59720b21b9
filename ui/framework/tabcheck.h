// Tab strips and check boxes, windowless widgets of a window manager or of a
// list box row.
//
// CWbxTabCtrl keeps a strip of tabs each tied to a page window it shows and
// hides; CWBTextTabCtrl draws them as centred texts with thin separators.
// CWbxCheckBox is a check box or radio button drawn from one skin of nine
// state frames; COldCheckbox and CWin8Radiobox are it with other skins.
//
// UI thread only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ui/framework/wbxbitmap.h"
#include "ui/framework/wbxwnd.h"

struct _TEXTTABDATA {
  HWND page = nullptr;
  DWORD reserved = 0;
  RECT rect = {};  // widget coordinates
  std::wstring text;
  int textOffset = 0;  // half the width the bold font adds
};

// The strip's child id and place in a window manager.
constexpr UINT kTextTabCtrlId = 15002;

template <class TData>
class CWbxTabCtrl : public CWbxWnd {
 public:
  CWbxTabCtrl(int tabWidth, int tabHeight) : m_tabWidth(tabWidth), m_tabHeight(tabHeight) {}

  void OnCreate() override { UpdateLayout(); }
  void OnPaint(HDC, int, int) override {}
  BOOL OnSetCursor(POINT) override { return FALSE; }
  BOOL OnLButtonUp(POINT) override { return FALSE; }
  BOOL OnLButtonDblClk(POINT) override { return TRUE; }

  BOOL OnLButtonDown(POINT pt) override {
    int hit = TabFromPoint(pt);
    if (hit >= 0) SelectTab(hit);
    return m_selected >= 0;
  }
  BOOL OnMouseMove(POINT pt) override {
    int hit = TabFromPoint(pt);
    if (hit < 0) return FALSE;
    int previous = m_hovered;
    if (hit != m_hovered) {
      m_hovered = hit;
      RedrawTab(hit);
    }
    if (previous >= 0) RedrawTab(previous);
    return FALSE;
  }
  void OnMouseLeave() override {
    if (m_hovered < 0) return;
    int old = m_hovered;
    m_hovered = -1;
    RedrawTab(old);
  }

  // width -1: the default width.
  void AddTab(const TData& tab, int width) {
    TData t = tab;
    int left = m_tabs.empty() ? 15 : m_tabs.back().rect.right + 15;
    if (width == -1) width = m_tabWidth;
    t.rect = {left, 0, left + width, m_tabHeight};
    m_tabs.push_back(t);
    UpdateLayout();
  }

  void UpdateLayout() {
    if (IsAutoSize() && m_owner) m_owner->ResizeChild(this, m_tabs.empty() ? 0 : m_tabs.back().rect.right, m_tabHeight);
  }

  // -1 clears the selection.
  void SelectTab(int index) {
    if (index >= static_cast<int>(m_tabs.size()) || index == m_selected || index < -1) return;
    int old = m_selected;
    m_selected = index;
    RedrawTab(index);
    RedrawTab(old);
    NMHDR hdr = {reinterpret_cast<HWND>(this), m_id, static_cast<UINT>(TCN_SELCHANGE)};
    if (m_owner) m_owner->SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&hdr));
    if (old >= 0 && old < static_cast<int>(m_tabs.size()) && m_tabs[old].page) ::ShowWindow(m_tabs[old].page, SW_HIDE);
    if (index >= 0 && m_tabs[index].page) {
      HWND page = m_tabs[index].page;
      const RECT& r = m_pageRect;
      ::SetWindowPos(page, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_SHOWWINDOW);
      ::RedrawWindow(page, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
  }

  // Nothing for -1 or an index out of range.
  void RedrawTab(int index) {
    if (index < 0 || index >= static_cast<int>(m_tabs.size())) return;
    Redraw(&m_tabs[index].rect, FALSE, index + 1);
  }

  int TabFromPoint(POINT pt) const {
    for (size_t i = 0; i < m_tabs.size(); ++i)
      if (PtInRect(&m_tabs[i].rect, pt)) return static_cast<int>(i);
    return -1;
  }

  std::vector<TData>& Tabs() { return m_tabs; }
  int Hovered() const { return m_hovered; }
  int Selected() const { return m_selected; }

  RECT m_pageRect = {};

 protected:
  std::vector<TData> m_tabs;
  int m_hovered = -1;
  int m_selected = -1;
  int m_tabWidth;
  int m_tabHeight;
};

class CWbxTextTabCtrl : public CWbxTabCtrl<_TEXTTABDATA> {
 public:
  using CWbxTabCtrl<_TEXTTABDATA>::CWbxTabCtrl;
};

class CWBTextTabCtrl : public CWbxTextTabCtrl {
 public:
  CWBTextTabCtrl();

  // Joins the manager as child 15002, visible and auto-sized, at (0, 7).
  void CreateAsChild(IWbxWndManager* manager);
  // text: a string, or a string resource id (MAKEINTRESOURCEW).
  void AddTextTab(const wchar_t* text, int width);

  void OnCreate() override;
  void OnPaint(HDC hdc, int limit, int part) override;
  BOOL OnSetCursor(POINT pt) override;

  static constexpr COLORREF kSeparatorColour = 0xE0DACE;
  static constexpr COLORREF kHotColour = 0xFFBC5D;
  static constexpr COLORREF kNormalColour = 0xE69422;

 protected:
  void DrawTab(HDC hdc, int index);

  CWbxBitmap* m_skin;
  HFONT m_normalFont;
  HFONT m_boldFont;
};

class CWbxCheckBox : public CWbxWnd {
 public:
  CWbxCheckBox(CWbxBitmap* image, BOOL radio) : m_radio(radio), m_image(image) {}

  void SetText(const wchar_t* text) {
    m_text = text ? text : L"";
    UpdateLayout();
  }
  const std::wstring& Text() const { return m_text; }
  void UpdateLayout();
  // The state frame the widget draws now (0 to 8).
  int Frame() const;

  void OnCreate() override;
  void OnPaint(HDC hdc, int limit, int part) override;
  void OnCaptureLost() override;
  BOOL OnLButtonDown(POINT pt) override;
  BOOL OnLButtonUp(POINT pt) override;
  BOOL OnLButtonDblClk(POINT pt) override { return OnLButtonDown(pt); }
  BOOL OnMouseMove(POINT) override { return FALSE; }
  void OnMouseEnter(POINT pt) override;
  void OnMouseLeave() override;

  BOOL m_hovered = FALSE;
  BOOL m_ticked = FALSE;
  BOOL m_indeterminate = FALSE;
  BOOL m_pressed = FALSE;

 protected:
  BOOL m_radio;
  CWbxBitmap* m_image;
  std::wstring m_text;
};

class COldCheckbox : public CWbxCheckBox {
 public:
  COldCheckbox();
};

class CWin8Radiobox : public CWbxCheckBox {
 public:
  CWin8Radiobox();
};
