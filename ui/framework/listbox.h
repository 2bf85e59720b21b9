// List boxes whose rows carry windowless widgets.
//
// CWbxListBox is a superclass of the system "LISTBOX" (owner-drawn, variable
// row height) that acts as the window manager of its rows' widgets: each row
// holds CWbxWnd children placed in columns, gets their mouse, tick and paint
// calls routed, and is freed with its item. CWbxListDrawWhenNoItem adds an
// image and a text shown while the list is empty; CWBListBox draws zebra rows
// and tells the parent of row clicks.
//
// Owner-draw requests go to the parent window: the parent hands them back
// with WBX_REFLECT_LIST_MESSAGES() in its message map (or
// ReflectListMessage).
//
// UI thread only.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "platform/atlwin.h"
#include "ui/framework/wbxbitmap.h"
#include "ui/framework/wbxwnd.h"

// Notification codes (high word of WM_COMMAND; low word the list's id).
enum : WORD {
  kListScrolled = 0x1000,
  kListChildCommand = 0x1001,  // a row widget's click; lParam the row id
  kListRowDblClk = 0x2001,
  kListRowRButtonUp = 0x2002,
  kListRowLButtonUp = 0x2003,
};

// Owner-draw requests as the parent hands them back to the control.
constexpr UINT kReflectBase = WM_USER + 0x1C00;

struct ListColumn {
  int fixedWidth;
  float weight;
  int x;
  int width;
};

struct ListRow {
  std::vector<CWbxWnd*> children;
  int cachedIndex = -1;
  int section = 0;
  int id = -1;
};

// One child of a new row, as callers build arrays of it.
struct ListChildLayout {
  int column;
  CWbxWnd* child;  // NULL: entry skipped
  int x, y, cx, cy;
  UINT id;
  UINT flags;
};

// A row id whose high 16 bits are all ones is no id.
inline bool IsRowIdNone(int id) { return (static_cast<UINT>(id) >> 16) == 0xFFFF; }

class CWbxListBox : public CWindow, public IWbxWndManager, public CWbxToolTipAdpater {
 public:
  CWbxListBox();
  CWbxListBox(const CWbxListBox&) = delete;
  CWbxListBox& operator=(const CWbxListBox&) = delete;
  virtual ~CWbxListBox();

  HWND Create(HWND parent, const RECT& rect, UINT id);

  void AddColumn(int section, int fixedWidth, float weight);
  // The new row's index; -1 when the id is taken (nothing inserted); a
  // negative LB_INSERTSTRING answer unchanged.
  int InsertItem(int index, const ListChildLayout* layouts, int count, int rowId);
  int FindItemIndex(int id) const;
  CWbxWnd* GetItemChild(int id, int n) const;
  int GetCount() const;
  // The row of a list item, or NULL (plain items carry none).
  ListRow* RowAt(int index) const;
  // The row's index, repairing stale cached indexes; -1 when gone.
  int IndexOfRow(ListRow* row) const;

  // Runs layout for the given width (0: the client width).
  void LayoutColumns(int width);
  const std::vector<std::vector<ListColumn>>& Sections() const { return m_sections; }

  int m_rowHeight;
  BOOL m_hotTracking = FALSE;

  int HotRow() const { return m_hotRow; }
  int WheelRemainder() const { return m_wheelRemainder; }
  CWbxWnd* CapturedChild() const { return m_captured; }
  CWbxWnd* HoveredChild() const { return m_hovered; }

  // IWbxWndManager for the row children; "parent" is the list's parent.
  void AddChild(CWbxWnd* child) override;
  void RemoveChild(CWbxWnd* child) override;
  void SetCapture(CWbxWnd* child) override;
  void ReleaseCapture(CWbxWnd* child) override;
  LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  LRESULT SendCommand(CWbxWnd* child, WORD code, WORD id) override;
  BOOL PostMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void MoveChild(CWbxWnd* child, int x, int y, int cx, int cy) override;
  void ResizeChild(CWbxWnd* child, int cx, int cy) override;
  void MoveChildTo(CWbxWnd* child, int x, int y) override;
  void RedrawChild(CWbxWnd* child, const RECT* rect, BOOL force, int part) override;
  void AddTool(CWbxWnd* child, UINT_PTR value, const RECT* rect) override;
  void RemoveTool(CWbxWnd* child) override;
  void BeginBatchUpdate() override { m_immediateUpdate = FALSE; }
  void EndBatchUpdate() override;
  void DrawBackground(HDC hdc, const RECT* rect) override;
  void PaintChildren(HDC hdc, const RECT* update) override {}

  // TRUE: handled, *result is the answer; FALSE: the native list box runs.
  virtual BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
  virtual void DrawRowBackground(HDC hdc, BOOL hot, BOOL selected, const RECT* rect, int index, int rowId,
                                 const RECT* clip);
  virtual void DrawWhenNoItem(HDC hdc) {}

 protected:
  // The superclassed procedure.
  LRESULT DefaultProc(UINT msg, WPARAM wParam, LPARAM lParam);
  void Reset();
  BOOL RouteMouse(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
  void OnWheel(WPARAM wParam);
  void OnTick();
  void OnDrawItem(const DRAWITEMSTRUCT* dis);
  void OnDeleteItem(UINT index);
  void FreeRow(ListRow* row);
  void DrawChild(HDC hdc, ListRow* row, CWbxWnd* child, const RECT& rowRect, BOOL hot, BOOL selected, int index);
  // The child's rectangle in list coordinates; FALSE when its row is gone.
  BOOL ChildRectInList(CWbxWnd* child, RECT* out) const;
  const ListColumn* ColumnOf(const ListRow* row, int column) const;
  void InvalidateRow(int index);
  void RelayToToolTip(UINT msg, WPARAM wParam, LPARAM lParam);
  // Forgets hover and capture that belong to the row, hover first so that
  // a pressed widget taken away does not click.
  void DropRowState(ListRow* row);

  BOOL m_redrawEnabled = TRUE;
  BOOL m_immediateUpdate = TRUE;
  std::map<int, ListRow*> m_idMap;
  std::vector<std::vector<ListColumn>> m_sections;
  int m_wheelRemainder = 0;
  int m_hotRow = -1;
  CWbxWnd* m_captured = nullptr;
  CWbxWnd* m_hovered = nullptr;

 private:
  static LRESULT CALLBACK WindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
};

// Draws text at (x, y) in the font and colour, restoring both.
void DrawListText(HFONT font, HDC hdc, int x, int y, const wchar_t* text, int length, COLORREF colour);
// The nearest row above index with a negative id, or 0.
int FindGroupStartIndex(CWbxListBox* list, int index);

// Hands an owner-draw request for one of the parent's list boxes back to it;
// TRUE when it was one.
BOOL ReflectListMessage(HWND parent, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);

#define WBX_REFLECT_LIST_MESSAGES()                                    \
  {                                                                    \
    LRESULT reflected_ = 0;                                            \
    if (ReflectListMessage(hWnd, uMsg, wParam, lParam, &reflected_)) { \
      lResult = reflected_;                                            \
      return TRUE;                                                     \
    }                                                                  \
  }

// An image and a text centred in the list while it has no rows.
template <class TBase>
class CWbxListDrawWhenNoItem : public TBase {
 public:
  CWbxBitmap* m_image = nullptr;
  UINT m_imageFrame = 0;
  std::wstring m_text;
  HFONT m_font = nullptr;
  COLORREF m_textColour = 0;

  int BlockLeft() const { return m_blockLeft; }
  int ImageTop() const { return m_imageTop; }
  int TextLeft() const { return m_textLeft; }
  int TextTop() const { return m_textTop; }

  void LayoutNoItem(int width, int height) {
    if (width == 0 && height == 0) {
      RECT c = {};
      ::GetClientRect(this->m_hWnd, &c);
      width = c.right;
      height = c.bottom;
    }
    SIZE text = {};
    if (!m_text.empty()) MeasureNoItemText(&text);
    int frameWidth = 0, block = 0;
    if (m_image) {
      m_image->Load();
      frameWidth = m_image->FrameWidth();
      block = frameWidth + 10;
    }
    block += text.cx;
    m_blockLeft = (width - block) / 2;
    if (m_image) {
      m_imageTop = (height - m_image->Height()) / 2;
      m_textLeft = m_blockLeft + frameWidth + 10;
    } else {
      m_textLeft = m_blockLeft;
    }
    m_textTop = (height - text.cy) / 2;
  }

  BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    if (msg == WM_SIZE && wParam != SIZE_MINIMIZED) LayoutNoItem(LOWORD(lParam), HIWORD(lParam));
    return TBase::ProcessWindowMessage(hWnd, msg, wParam, lParam, result);
  }

  void DrawWhenNoItem(HDC hdc) override {
    if (m_image) DrawSkinFrame(m_image, hdc, m_blockLeft, m_imageTop, static_cast<int>(m_imageFrame));
    if (!m_text.empty()) {
      int oldMode = SetBkMode(hdc, TRANSPARENT);
      DrawListText(m_font, hdc, m_textLeft, m_textTop, m_text.c_str(), static_cast<int>(m_text.size()), m_textColour);
      SetBkMode(hdc, oldMode);
    }
  }

 private:
  void MeasureNoItemText(SIZE* size) {
    HDC dc = g_hSkinDC ? g_hSkinDC : ::GetDC(nullptr);
    HGDIOBJ old = m_font ? SelectObject(dc, m_font) : nullptr;
    GetTextExtentPoint32W(dc, m_text.c_str(), static_cast<int>(m_text.size()), size);
    if (old) SelectObject(dc, old);
    if (dc != g_hSkinDC) ::ReleaseDC(nullptr, dc);
  }

  int m_blockLeft = 0, m_imageTop = 0, m_textLeft = 0, m_textTop = 0;
};

// Zebra rows counted from each group's first row, and row notifications.
class CWBListBox : public CWbxListDrawWhenNoItem<CWbxListBox> {
 public:
  BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  void DrawRowBackground(HDC hdc, BOOL hot, BOOL selected, const RECT* rect, int index, int rowId,
                         const RECT* clip) override;
  LRESULT SendCommand(CWbxWnd* child, WORD code, WORD id) override;

  virtual void OnRowDblClk(WPARAM wParam, LPARAM lParam);
  virtual void OnRowRButtonDown(WPARAM wParam, LPARAM lParam);
  virtual void OnRowRButtonUp(WPARAM wParam, LPARAM lParam);
  virtual void OnRowLButtonUp(WPARAM wParam, LPARAM lParam);
  virtual void OnRowMouseMove(WPARAM wParam, LPARAM lParam) {}

 protected:
  // The first row whose rectangle holds the point, or -1.
  int RowFromPoint(LPARAM lParam) const;
  void Notify(WORD code);
};

// The new-startup-items dialog's list: the parent sees its mouse too.
class CConfirmListbox : public CWBListBox {
 public:
  BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
};
