// Windowless widgets and the window manager that hosts them.
//
// A real window (page, dialog, pop-up) derives from CWbxWndManager and calls
// CWbxWndManager::RouteMessage first in its message map. Its controls are
// CWbxWnd objects: each owns a rectangle in the host's client coordinates and
// gets mouse, tick and paint calls from the manager; it reaches its host only
// through IWbxWndManager. Clicks arrive at the host as WM_COMMAND with the
// widget's id in the low word.
//
// UI thread only.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <map>
#include <vector>

#include "ui/framework/bufferdc.h"

class CWbxWnd;

// Flag bits of a widget.
enum : UINT {
  kWbxVisible = 0x1,
  kWbxAutoSize = 0x2,
  kWbxDisabled = 0x4,
  kWbxBackground = 0x8,  // the host background is painted under the widget first
};

// The manager's tick: every manager runs it every 100 ms.
constexpr UINT_PTR kWbxTickTimer = 54321;
constexpr UINT kWbxTickPeriod = 100;

// The host as a widget sees it.
class IWbxWndManager {
 public:
  virtual void AddChild(CWbxWnd* child) = 0;
  virtual void RemoveChild(CWbxWnd* child) = 0;
  virtual void SetCapture(CWbxWnd* child) = 0;
  virtual void ReleaseCapture(CWbxWnd* child) = 0;
  virtual LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // WM_COMMAND with MAKEWPARAM(id, code) and the child in lParam.
  virtual LRESULT SendCommand(CWbxWnd* child, WORD code, WORD id) = 0;
  virtual BOOL PostMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  virtual void MoveChild(CWbxWnd* child, int x, int y, int cx, int cy) = 0;
  virtual void ResizeChild(CWbxWnd* child, int cx, int cy) = 0;
  virtual void MoveChildTo(CWbxWnd* child, int x, int y) = 0;
  // rect: widget coordinates, NULL for the whole widget. force: repaint a
  // hidden widget's area with the background (erases it).
  virtual void RedrawChild(CWbxWnd* child, const RECT* rect, BOOL force, int part) = 0;
  virtual void AddTool(CWbxWnd* child, UINT_PTR value, const RECT* rect) = 0;
  virtual void RemoveTool(CWbxWnd* child) = 0;
  virtual void BeginBatchUpdate() = 0;
  virtual void EndBatchUpdate() = 0;
  virtual void DrawBackground(HDC hdc, const RECT* rect) = 0;
  virtual void PaintChildren(HDC hdc, const RECT* update) = 0;

 protected:
  ~IWbxWndManager() = default;
};

class CWbxWnd {
 public:
  CWbxWnd() = default;
  CWbxWnd(const CWbxWnd&) = delete;
  CWbxWnd& operator=(const CWbxWnd&) = delete;
  // A widget that goes while still attached leaves its manager first, so
  // that no pointer to it is left behind.
  virtual ~CWbxWnd() {
    if (m_owner) m_owner->RemoveChild(this);
  }

  virtual void Release() { delete this; }
  virtual void OnCreate() {}
  virtual void OnDestroy() {}
  virtual void OnTimer() {}
  virtual void OnMove(int x, int y) {}
  virtual void OnSize(int cx, int cy) {}
  // The DC's origin is the widget's top-left corner. limit: right edge (widget
  // coordinates) where text is cut, -1 for none. part 0: everything.
  virtual void OnPaint(HDC hdc, int limit, int part) = 0;
  virtual void OnCaptureLost() {}
  // Points are relative to the widget's top-left corner; TRUE: handled.
  virtual BOOL OnSetCursor(POINT pt) { return FALSE; }
  virtual BOOL OnLButtonDown(POINT pt) { return FALSE; }
  virtual BOOL OnLButtonUp(POINT pt) { return FALSE; }
  virtual BOOL OnLButtonDblClk(POINT pt) { return FALSE; }
  virtual BOOL OnMouseMove(POINT pt) { return FALSE; }
  virtual void OnMouseEnter(POINT pt) {}
  virtual void OnMouseLeave() {}
  virtual void GetTipText(UINT_PTR value, NMTTDISPINFOW* info) {}

  // Sets flags, id and owner, clears the rest, joins the owner, then
  // OnCreate, OnMove(0, 0) and OnSize(0, 0).
  void Create(IWbxWndManager* owner, UINT flags, UINT id = 0);
  void MoveTo(int x, int y);
  void Redraw(const RECT* rect = nullptr, BOOL force = FALSE, int part = 0);

  int Width() const { return m_rect.right - m_rect.left; }
  int Height() const { return m_rect.bottom - m_rect.top; }
  bool IsVisible() const { return (m_flags & kWbxVisible) != 0; }
  bool IsDisabled() const { return (m_flags & kWbxDisabled) != 0; }
  bool IsAutoSize() const { return (m_flags & kWbxAutoSize) != 0; }
  // Changes the visible bit; hiding erases the widget's area.
  void SetVisible(bool visible);
  void SetDisabled(bool disabled);

  UINT m_flags = 0;
  UINT m_id = 0;
  RECT m_rect = {};
  IWbxWndManager* m_owner = nullptr;
  UINT_PTR m_rowItem = 0;
  int m_section = 0;
};

// Gives the mouse to `child` through `host`: the widget that held it, if
// another, loses it first. `captured` is the manager's captured widget.
void CaptureForChild(CWbxWnd*& captured, CWbxWnd* child, HWND host);

// Tooltip bookkeeping of a manager, with a standard tooltip control owned by
// the host once a tool is registered.
class CWbxToolTipAdpater {
 public:
  struct Tool {
    CWbxWnd* child;
    UINT_PTR value;
    RECT rect;  // widget coordinates; left == kWholeChild: the whole widget
  };
  static constexpr LONG kWholeChild = static_cast<LONG>(0x80000000);

  HWND ToolTipWindow() const { return m_toolTip; }
  size_t ToolCount() const { return m_tools.size(); }

 protected:
  // Books a tool of child under the lowest free id and returns it.
  UINT BookTool(CWbxWnd* child, UINT_PTR value, const RECT* rect);
  // Gives the tooltip control the tool `id` over `rect` of the owner.
  void AddToToolTip(UINT id, const RECT& rect);
  // Drops every tool of child, from the books and the tooltip control.
  void DropTools(CWbxWnd* child);

  std::map<UINT, Tool> m_tools;
  std::map<CWbxWnd*, UINT> m_toolOfChild;
  HWND m_toolTip = nullptr;
  HWND m_toolOwner = nullptr;
};

class CWbxWndManager : public IWbxWndManager, public CWbxToolTipAdpater {
 public:
  CWbxWndManager() = default;
  CWbxWndManager(const CWbxWndManager&) = delete;
  CWbxWndManager& operator=(const CWbxWndManager&) = delete;
  virtual ~CWbxWndManager() = default;

  // TRUE: consumed, the host returns *result at once.
  static BOOL RouteMessage(CWbxWndManager* manager, HWND host, UINT message, WPARAM wParam, LPARAM lParam,
                           LRESULT* result);

  void AddChild(CWbxWnd* child) override;
  void RemoveChild(CWbxWnd* child) override;
  // Moves a child to the front of the order: it paints over every other
  // child and takes the pointer before them. The children paint first-made
  // on top, so a widget made late (a tip) needs this to lie over the rest.
  void BringToFront(CWbxWnd* child);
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
  void PaintChildren(HDC hdc, const RECT* update) override;

  // The first visible, enabled child in array order under pt (host
  // coordinates), or NULL.
  CWbxWnd* HitTest(POINT pt) const;

  HWND HostWindow() const { return m_hostWindow; }
  const std::vector<CWbxWnd*>& Children() const { return m_children; }
  CWbxWnd* CapturedChild() const { return m_captured; }
  CWbxWnd* HoveredChild() const { return m_hovered; }
  BOOL RedrawEnabled() const { return m_redrawEnabled; }
  BOOL ImmediateUpdate() const { return m_immediateUpdate; }
  // Within a batch: the whole host is invalidated when the batch ends, so
  // moves and redraws until then leave the host's update region alone
  // (each would otherwise invalidate its old and new places).
  void InvalidateWholeHostAtEnd() {
    if (!m_immediateUpdate) m_wholeHostAtEnd = TRUE;
  }
  // Whether the host can show anything now. A hidden host is left without
  // an update region: showing it (or the window it sits in) exposes the
  // whole of it, and each invalidation would be a round trip to the window
  // server under Wine.
  bool HostShown() const { return m_hostWindow && ::IsWindowVisible(m_hostWindow); }

 protected:
  void PaintChild(CWbxWnd* child, HDC hdc, BOOL paint, BOOL background, BOOL exclude, int part);
  void OnPaint(HDC given);
  BOOL OnMouseMove(POINT pt, LRESULT* result);
  BOOL OnSetCursor(LRESULT* result);
  BOOL OnButton(UINT message, POINT pt, LRESULT* result);
  void OnTimer();
  void OnDestroy();
  void OnToolTipText(NMTTDISPINFOW* info);
  void EnsureToolTipWindow();
  void RelayToToolTip(UINT message, WPARAM wParam, LPARAM lParam);
  RECT ToolRectInHost(const Tool& tool) const;

  BOOL m_redrawEnabled = TRUE;
  BOOL m_immediateUpdate = TRUE;
  BOOL m_wholeHostAtEnd = FALSE;
  HWND m_hostWindow = nullptr;
  std::vector<CWbxWnd*> m_children;
  CWbxWnd* m_captured = nullptr;
  CWbxWnd* m_hovered = nullptr;
  HWND m_destroyedHost = nullptr;
};

// Holds a manager's painting while it lives, then paints what changed once;
// a hold inside another leaves the painting to the outer one. A hold over a
// change of most children (`wholeHost`) repaints the whole host instead.
class CWbxPaintHold {
 public:
  explicit CWbxPaintHold(CWbxWndManager& manager, bool wholeHost = false)
      : m_manager(manager), m_held(manager.ImmediateUpdate() != FALSE) {
    if (!m_held) return;
    m_manager.BeginBatchUpdate();
    if (wholeHost) m_manager.InvalidateWholeHostAtEnd();
  }
  ~CWbxPaintHold() {
    if (m_held) m_manager.EndBatchUpdate();
  }
  CWbxPaintHold(const CWbxPaintHold&) = delete;
  CWbxPaintHold& operator=(const CWbxPaintHold&) = delete;

 private:
  CWbxWndManager& m_manager;
  bool m_held;
};

// The shared 1024 by 128 surface on which widgets with a transparent look are
// composed over the host background; made on first use.
CBufferDC* GetBackgroundBuffer();
constexpr int kBackgroundBufferWidth = 1024;
constexpr int kBackgroundBufferHeight = 128;

// First entry of a framework window's message map.
#define WBX_ROUTE_MESSAGE()                                                            \
  {                                                                                    \
    LRESULT wbxResult_ = 0;                                                            \
    if (CWbxWndManager::RouteMessage(this, hWnd, uMsg, wParam, lParam, &wbxResult_)) { \
      lResult = wbxResult_;                                                            \
      return TRUE;                                                                     \
    }                                                                                  \
  }
