/*
 * Lets many widgets share one host window: it routes the host's messages to them, paints them and
 * serves their tooltips. RouteMessage is the way in; it adopts the host and passes mouse, cursor,
 * timer, paint and destroy messages on. Mouse input goes to the captured widget if there is one,
 * otherwise to the first hit in m_children, which is ordered front to back. Widgets get points
 * relative to their own rectangle and ask for moves and redraws through their owner. Those take
 * effect at once or, during a batch, wait as invalidated areas for EndBatchUpdate.
 */
#include "ui/framework/wbxwnd.h"

#include <windowsx.h>

#include <algorithm>

namespace {

CBufferDC g_BackgroundBuffer;
// Remembers the one attempt, so a failed Create is not repeated on every paint; painting then goes
// on without the buffer.
bool g_backgroundBufferTried = false;

HINSTANCE ThisModule() {
  HMODULE h = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &h);
  return h;
}

// The macros keep the sign: with the mouse captured, a point left of the host arrives as -1, not
// 65535.
POINT PointFromLParam(LPARAM lParam) { return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

POINT RelativeTo(const CWbxWnd* child, POINT pt) { return {pt.x - child->m_rect.left, pt.y - child->m_rect.top}; }

}  // namespace

CBufferDC* GetBackgroundBuffer() {
  if (!g_BackgroundBuffer.GetDC() && !g_backgroundBufferTried) {
    g_backgroundBufferTried = true;
    g_BackgroundBuffer.Create(kBackgroundBufferWidth, kBackgroundBufferHeight);
  }
  return g_BackgroundBuffer.GetDC() ? &g_BackgroundBuffer : nullptr;
}

// --- CWbxWnd ------------------------------------------------------------------

void CWbxWnd::Create(IWbxWndManager* owner, UINT flags, UINT id) {
  m_flags = flags;
  m_id = id;
  m_owner = owner;
  // The rectangle starts empty, so the widget is neither hit nor painted until it gets a size.
  m_rect = {};
  m_rowItem = 0;
  m_section = 0;
  if (owner) owner->AddChild(this);
  OnCreate();
  OnMove(0, 0);
  OnSize(0, 0);
}

void CWbxWnd::MoveTo(int x, int y) {
  if (m_owner) m_owner->MoveChildTo(this, x, y);
}

void CWbxWnd::Redraw(const RECT* rect, BOOL force, int part) {
  if (m_owner) m_owner->RedrawChild(this, rect, force, part);
}

void CWbxWnd::SetVisible(bool visible) {
  if (visible == IsVisible()) return;
  if (visible) {
    m_flags |= kWbxVisible;
    Redraw();
  } else {
    m_flags &= ~kWbxVisible;
    // The flag is already cleared, so RedrawChild sees a hidden widget. Only the forced redraw
    // makes it paint the background over the place; without it the old picture would stay.
    Redraw(nullptr, TRUE);
  }
}

void CWbxWnd::SetDisabled(bool disabled) {
  if (disabled == IsDisabled()) return;
  // A disabled widget is still painted, but HitTest passes it by.
  m_flags = disabled ? (m_flags | kWbxDisabled) : (m_flags & ~kWbxDisabled);
  Redraw();
}

// --- CWbxWndManager: routing --------------------------------------------------

BOOL CWbxWndManager::RouteMessage(CWbxWndManager* m, HWND host, UINT message, WPARAM wParam, LPARAM lParam,
                                  LRESULT* result) {
  *result = 0;
  if (!m) return FALSE;
  // Messages that follow WM_DESTROY (WM_NCDESTROY and the like) must not
  // adopt the dying window again.
  if (!m->m_hostWindow && host != m->m_destroyedHost) {
    m->m_hostWindow = host;
    ::SetTimer(host, kWbxTickTimer, kWbxTickPeriod, nullptr);
  }
  switch (message) {
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lParam);
      if (hdr && hdr->code == TTN_GETDISPINFOW) {
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
        // Tools are registered here by number. With this flag idFrom would be a window handle, so
        // the request belongs to someone else's tool.
        if (!(info->uFlags & TTF_IDISHWND)) {
          m->OnToolTipText(info);
          return TRUE;
        }
      }
      return FALSE;
    }
    case WM_MOUSEMOVE:
      // The tools are registered without TTF_SUBCLASS, so the tooltip control sees the mouse only
      // through these relayed messages.
      m->RelayToToolTip(message, wParam, lParam);
      return m->OnMouseMove(PointFromLParam(lParam), result);
    // Claiming the erase keeps the default handling from filling the host first, which would
    // flicker; OnPaint fills what the widgets leave free.
    case WM_ERASEBKGND:
      *result = 1;
      return TRUE;
    case WM_PAINT:
    case WM_PRINTCLIENT:
      // WM_PRINTCLIENT brings its DC in wParam. For WM_PAINT it is normally null, and OnPaint then
      // calls BeginPaint.
      m->OnPaint(reinterpret_cast<HDC>(wParam));
      return TRUE;
    case WM_SETCURSOR:
      return m->OnSetCursor(result);
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      m->RelayToToolTip(message, wParam, lParam);
      return m->OnButton(message, PointFromLParam(lParam), result);
    case WM_TIMER:
      if (wParam != kWbxTickTimer) return FALSE;
      m->OnTimer();
      *result = 1;
      return TRUE;
    case WM_CAPTURECHANGED: {
      CWbxWnd* captured = m->m_captured;
      if (!captured) return FALSE;
      // Cleared before the call, so a ReleaseCapture made inside OnCaptureLost finds nothing left
      // to release.
      m->m_captured = nullptr;
      captured->OnCaptureLost();
      return TRUE;
    }
    case WM_SIZE:
      *result = 1;
      return FALSE;
    case WM_SETREDRAW:
      m->m_redrawEnabled = wParam ? TRUE : FALSE;
      return FALSE;
    case WM_DESTROY:
      m->OnDestroy();
      return FALSE;
    default:
      return FALSE;
  }
}

CWbxWnd* CWbxWndManager::HitTest(POINT pt) const {
  // The first match is the topmost widget. Hidden and disabled ones are skipped, so the point
  // falls through to what lies behind them.
  for (CWbxWnd* child : m_children) {
    if ((child->m_flags & (kWbxVisible | kWbxDisabled)) == kWbxVisible && PtInRect(&child->m_rect, pt)) return child;
  }
  return nullptr;
}

BOOL CWbxWndManager::OnMouseMove(POINT pt, LRESULT* result) {
  if (CWbxWnd* c = m_captured) {
    // During a capture only the captured widget can gain the hover. It is told when the pointer
    // crosses its edge and gets every move, also those outside its rectangle.
    BOOL inside = PtInRect(&c->m_rect, pt);
    if (inside && !m_hovered) {
      m_hovered = c;
      c->OnMouseEnter(RelativeTo(c, pt));
    } else if (!inside && m_hovered == c) {
      m_hovered = nullptr;
      c->OnMouseLeave();
    }
    // The child may have let go of the capture meanwhile; it still gets the
    // move it was promised.
    *result = c->OnMouseMove(RelativeTo(c, pt));
    return TRUE;
  }
  if (CWbxWnd* h = HitTest(pt)) {
    if (h != m_hovered) {
      CWbxWnd* old = m_hovered;
      // No widget counts as hovered while the old one is told, so removing it from within
      // OnMouseLeave does not send a second leave.
      m_hovered = nullptr;
      if (old) old->OnMouseLeave();
      m_hovered = h;
      h->OnMouseEnter(RelativeTo(h, pt));
    }
    h->OnMouseMove(RelativeTo(h, pt));
    return FALSE;
  }
  if (CWbxWnd* old = m_hovered) {
    m_hovered = nullptr;
    old->OnMouseLeave();
  }
  *result = 0;
  return TRUE;
}

BOOL CWbxWndManager::OnButton(UINT message, POINT pt, LRESULT* result) {
  auto deliver = [message](CWbxWnd* child, POINT p) {
    switch (message) {
      case WM_LBUTTONDOWN:
        return child->OnLButtonDown(p);
      case WM_LBUTTONUP:
        return child->OnLButtonUp(p);
      default:
        return child->OnLButtonDblClk(p);
    }
  };
  // The captured widget gets the button wherever the pointer is, so it also sees a release outside
  // its rectangle, with coordinates that may be negative or beyond its size.
  if (CWbxWnd* c = m_captured) {
    *result = deliver(c, RelativeTo(c, pt));
    return TRUE;
  }
  *result = 0;
  if (CWbxWnd* h = HitTest(pt)) return deliver(h, RelativeTo(h, pt));
  return FALSE;
}

BOOL CWbxWndManager::OnSetCursor(LRESULT* result) {
  // WM_SETCURSOR carries no position, so the pointer is asked for and converted to client
  // coordinates.
  POINT pt = {};
  GetCursorPos(&pt);
  ScreenToClient(m_hostWindow, &pt);
  CWbxWnd* target = m_captured ? m_captured : HitTest(pt);
  if (!target) return FALSE;
  BOOL handled = target->OnSetCursor(RelativeTo(target, pt));
  *result = handled;
  return handled;
}

void CWbxWndManager::OnTimer() {
  // No mouse move arrives once the pointer has left the host, so the tick looks for it. The window
  // test also catches another window lying over the host. During a capture moves keep coming and
  // OnMouseMove does this work.
  if (m_hovered && !m_captured) {
    POINT cursor = {};
    GetCursorPos(&cursor);
    RECT client = {};
    GetClientRect(m_hostWindow, &client);
    MapWindowPoints(m_hostWindow, nullptr, reinterpret_cast<POINT*>(&client), 2);
    if (!PtInRect(&client, cursor) || WindowFromPoint(cursor) != m_hostWindow) {
      CWbxWnd* old = m_hovered;
      m_hovered = nullptr;
      old->OnMouseLeave();
    }
  }
  // A tick may add or remove widgets.
  std::vector<CWbxWnd*> children = m_children;
  for (CWbxWnd* child : children) {
    // An earlier tick may have removed and deleted a widget that is still in the copy; it is
    // called only if the live list still has it. Widgets added during the tick wait for the next
    // one.
    if (std::find(m_children.begin(), m_children.end(), child) != m_children.end()) child->OnTimer();
  }
}

void CWbxWndManager::OnDestroy() {
  // The tick timer goes with the window. Hover first: a pressed button
  // that loses the capture while hovered would take it for a click.
  if (CWbxWnd* old = m_hovered) {
    m_hovered = nullptr;
    old->OnMouseLeave();
  }
  if (CWbxWnd* captured = m_captured) {
    m_captured = nullptr;
    captured->OnCaptureLost();
  }
  std::vector<CWbxWnd*> children;
  // The member list is empty during the loop, so a RemoveChild called from OnDestroy cannot upset
  // the iteration.
  children.swap(m_children);
  for (CWbxWnd* child : children) {
    child->OnDestroy();
    child->m_flags = 0;
    child->m_id = 0;
    child->m_rect = {};
    // Without an owner, later MoveTo and Redraw calls on the widget do nothing.
    child->m_owner = nullptr;
    child->m_rowItem = 0;
    child->m_section = 0;
  }
  // The tooltip control is owned by the host and goes with it.
  m_tools.clear();
  m_toolOfChild.clear();
  m_toolTip = nullptr;
  m_toolOwner = nullptr;
  // Back to the starting state, as the manager may adopt another host later.
  m_redrawEnabled = TRUE;
  m_immediateUpdate = TRUE;
  m_wholeHostAtEnd = FALSE;
  m_destroyedHost = m_hostWindow;
  m_hostWindow = nullptr;
}

// --- children -----------------------------------------------------------------

void CWbxWndManager::AddChild(CWbxWnd* child) {
  // New widgets go to the end, behind those already there.
  if (child) m_children.push_back(child);
}

void CWbxWndManager::BringToFront(CWbxWnd* child) {
  auto it = std::find(m_children.begin(), m_children.end(), child);
  if (it == m_children.end() || it == m_children.begin()) return;
  // Moves the one widget to the start and keeps the order of the rest: A B C D becomes C A B D for
  // C.
  std::rotate(m_children.begin(), it, it + 1);
  if (child->IsVisible()) RedrawChild(child, nullptr, FALSE, 0);
}

void CWbxWndManager::RemoveChild(CWbxWnd* child) {
  if (!child) return;
  // Hover goes before the capture, so that a pressed button taken away
  // does not see its capture end under the pointer and click.
  if (child == m_hovered) {
    m_hovered = nullptr;
    child->OnMouseLeave();
  }
  if (child == m_captured) {
    ReleaseCapture(child);
    // The release normally clears m_captured through WM_CAPTURECHANGED before it returns. If that
    // message did not pass through RouteMessage, the capture is ended here, as the removed widget
    // must not stay behind in the pointer.
    if (child == m_captured) {
      m_captured = nullptr;
      child->OnCaptureLost();
    }
  }
  // Its tools would name a widget that may be gone.
  RemoveTool(child);
  m_children.erase(std::remove(m_children.begin(), m_children.end(), child), m_children.end());
}

void CaptureForChild(CWbxWnd*& captured, CWbxWnd* child, HWND host) {
  if (CWbxWnd* previous = captured) {
    if (previous == child) return;
    // The old holder is told before the new one is entered, and by then it no longer counts as
    // captured.
    captured = nullptr;
    previous->OnCaptureLost();
  }
  captured = child;
  // When the capture passes between two widgets the host usually has the mouse already and keeps
  // it.
  if (host && ::GetCapture() != host) ::SetCapture(host);
}

void CWbxWndManager::SetCapture(CWbxWnd* child) { CaptureForChild(m_captured, child, m_hostWindow); }

void CWbxWndManager::ReleaseCapture(CWbxWnd* child) {
  if (!child || child != m_captured) return;
  if (m_hostWindow && ::GetCapture() == m_hostWindow) {
    ::ReleaseCapture();  // WM_CAPTURECHANGED ends the widget's capture
    return;
  }
  // The host lost the mouse without telling (or never had it): end the
  // widget's capture here, or it would hold it for good.
  m_captured = nullptr;
  child->OnCaptureLost();
}

LRESULT CWbxWndManager::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return m_hostWindow ? ::SendMessageW(m_hostWindow, message, wParam, lParam) : 0;
}

LRESULT CWbxWndManager::SendCommand(CWbxWnd* child, WORD code, WORD id) {
  // lParam carries the widget's address where a real control would send its window handle, so the
  // receiver must not use it as an HWND.
  return SendMessage(WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(child));
}

BOOL CWbxWndManager::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return m_hostWindow ? ::PostMessageW(m_hostWindow, message, wParam, lParam) : FALSE;
}

void CWbxWndManager::MoveChild(CWbxWnd* child, int x, int y, int cx, int cy) {
  if (!child) return;
  RECT old = child->m_rect;
  RECT now = {x, y, x + cx, y + cy};
  if (EqualRect(&old, &now)) return;
  // When the whole host is to be repainted at the end of a batch, or is not shown, invalidating
  // single areas would be wasted.
  bool visible = child->IsVisible() && !m_wholeHostAtEnd && HostShown();
  if (visible) ::InvalidateRect(m_hostWindow, &old, FALSE);
  // Set before the callbacks, so OnMove and OnSize already see the new rectangle. Each is called
  // only if its part changed: a pure move does not call OnSize.
  child->m_rect = now;
  if (old.left != x || old.top != y) child->OnMove(x, y);
  if (old.right - old.left != cx || old.bottom - old.top != cy) child->OnSize(cx, cy);
  // The widget's current rectangle is used here, as a callback may have moved it again. The old
  // area was invalidated above, so the place it left is repainted too.
  if (visible) {
    ::InvalidateRect(m_hostWindow, &child->m_rect, FALSE);
    if (m_immediateUpdate) ::UpdateWindow(m_hostWindow);
  }
}

void CWbxWndManager::ResizeChild(CWbxWnd* child, int cx, int cy) {
  if (child) MoveChild(child, child->m_rect.left, child->m_rect.top, cx, cy);
}

void CWbxWndManager::MoveChildTo(CWbxWnd* child, int x, int y) {
  if (child) MoveChild(child, x, y, child->Width(), child->Height());
}

void CWbxWndManager::RedrawChild(CWbxWnd* child, const RECT* rect, BOOL force, int part) {
  if (!child || !m_redrawEnabled || !m_hostWindow || m_wholeHostAtEnd) return;
  BOOL paint = child->IsVisible();
  BOOL background;
  if (paint) {
    background = (child->m_flags & kWbxBackground) != 0;
  } else {
    // A hidden widget has nothing to paint; only a forced call goes on, to restore the background
    // where it stood.
    if (!force) return;
    background = TRUE;
  }
  RECT area = child->m_rect;
  if (rect) {
    // The given rectangle is in widget coordinates. For a widget at 100 to 150, a part from 40 to
    // 80 becomes 140 to 180 and is cut to 140 to 150.
    RECT moved = *rect;
    OffsetRect(&moved, child->m_rect.left, child->m_rect.top);
    if (!IntersectRect(&area, &moved, &child->m_rect)) return;
  }
  if (IsRectEmpty(&area)) return;
  // A hidden host shows nothing painted now: it paints whole when shown.
  if (!HostShown()) return;
  // During a batch the area is only marked. The later WM_PAINT paints the widget with part 0, so
  // the part asked for here is not kept.
  if (!m_immediateUpdate) {
    ::InvalidateRect(m_hostWindow, &area, FALSE);
    return;
  }
  HDC hdc = ::GetDC(m_hostWindow);
  if (!hdc) return;
  // PaintChild handles the whole widget; the clip limits what reaches the screen to the requested
  // area.
  IntersectClipRect(hdc, area.left, area.top, area.right, area.bottom);
  PaintChild(child, hdc, paint, background, FALSE, part);
  ::ReleaseDC(m_hostWindow, hdc);
}

void CWbxWndManager::EndBatchUpdate() {
  m_immediateUpdate = TRUE;
  const bool whole = m_wholeHostAtEnd != FALSE;
  // Cleared before the test for a shown host, so a batch ended while hidden leaves no request
  // behind for the next one.
  m_wholeHostAtEnd = FALSE;
  if (!HostShown()) return;
  if (whole) ::InvalidateRect(m_hostWindow, nullptr, FALSE);
  if (m_redrawEnabled) ::UpdateWindow(m_hostWindow);
}

// --- painting -----------------------------------------------------------------

void CWbxWndManager::OnPaint(HDC given) {
  PAINTSTRUCT ps = {};
  HDC hdc = given;
  RECT update = {};
  if (hdc) {
    GetClipBox(hdc, &update);
  } else {
    hdc = BeginPaint(m_hostWindow, &ps);
    update = ps.rcPaint;
  }
  if (hdc) {
    // The clip region is narrowed child by child; a given DC gets its own
    // region back afterwards.
    int saved = SaveDC(hdc);
    // Widgets come before the background: each one is cut out of the clip region once painted, so
    // the fill touches only the remaining gaps and nothing is painted twice.
    PaintChildren(hdc, &update);
    DrawBackground(hdc, &update);
    if (saved) RestoreDC(hdc, saved);
  }
  if (!given) EndPaint(m_hostWindow, &ps);
}

void CWbxWndManager::PaintChildren(HDC hdc, const RECT* update) {
  std::vector<CWbxWnd*> children = m_children;
  for (CWbxWnd* child : children) {
    RECT meet;
    if (!child->IsVisible()) continue;
    if (update && !IntersectRect(&meet, &child->m_rect, update)) continue;
    // Excluding each painted widget also protects it from those behind it, which are painted
    // later.
    PaintChild(child, hdc, TRUE, (child->m_flags & kWbxBackground) != 0, TRUE, 0);
  }
}

void CWbxWndManager::DrawBackground(HDC hdc, const RECT* rect) {
  RECT area;
  if (rect) {
    area = *rect;
  } else {
    GetClipBox(hdc, &area);
  }
  // The fill uses the window class's brush; a class without one leaves the area as it is.
  auto brush = reinterpret_cast<HBRUSH>(GetClassLongPtrW(m_hostWindow, GCLP_HBRBACKGROUND));
  if (brush) FillRect(hdc, &area, brush);
}

void CWbxWndManager::PaintChild(CWbxWnd* child, HDC hdc, BOOL paint, BOOL background, BOOL exclude, int part) {
  const RECT r = child->m_rect;
  const int w = r.right - r.left, h = r.bottom - r.top;
  CBufferDC* buffer = nullptr;
  // The buffer serves only widgets that have their background drawn first and that fit into it.
  // Others paint straight onto hdc, since the final opaque copy would bring along old buffer
  // contents around them.
  if (background && paint && w <= kBackgroundBufferWidth && h <= kBackgroundBufferHeight)
    buffer = GetBackgroundBuffer();
  HDC target = buffer ? buffer->GetDC() : hdc;
  if (background) {
    POINT old;
    // Shifts the origin so that the widget's corner in host coordinates falls on the buffer's (0,
    // 0). DrawBackground can then use the host rectangle; the reset lets OnPaint use widget
    // coordinates.
    if (buffer) SetViewportOrgEx(target, -r.left, -r.top, &old);
    DrawBackground(target, &r);
    if (buffer) SetViewportOrgEx(target, 0, 0, nullptr);
  }
  if (paint) {
    if (buffer) {
      child->OnPaint(target, -1, part);
      BitBlt(hdc, r.left, r.top, w, h, target, 0, 0, SRCCOPY);
    } else {
      POINT old;
      // Offset rather than set, because a DC given from outside may already have its own origin.
      OffsetViewportOrgEx(hdc, r.left, r.top, &old);
      child->OnPaint(hdc, -1, part);
      SetViewportOrgEx(hdc, old.x, old.y, nullptr);
    }
  }
  // Must follow the origin's return, as the clip rectangle is taken in logical coordinates, here
  // the host's.
  if (exclude) ExcludeClipRect(hdc, r.left, r.top, r.right, r.bottom);
}

// --- tooltips -----------------------------------------------------------------

RECT CWbxWndManager::ToolRectInHost(const Tool& tool) const {
  // kWholeChild in left marks a tool booked without a rectangle of its own.
  if (tool.rect.left == kWholeChild) return tool.child->m_rect;
  RECT r = tool.rect;
  OffsetRect(&r, tool.child->m_rect.left, tool.child->m_rect.top);
  return r;
}

void CWbxWndManager::EnsureToolTipWindow() {
  if (m_toolTip && ::IsWindow(m_toolTip)) return;
  m_toolTip = nullptr;
  if (!m_hostWindow) return;
  INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  // TTS_NOPREFIX shows ampersands in tips as they are, and TTS_ALWAYSTIP shows tips also while the
  // host is inactive.
  m_toolTip =
      CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hostWindow, nullptr, ThisModule(), nullptr);
  m_toolOwner = m_toolTip ? m_hostWindow : nullptr;
}

UINT CWbxToolTipAdpater::BookTool(CWbxWnd* child, UINT_PTR value, const RECT* rect) {
  // Takes the lowest free number: with 1 and 3 in use the new tool gets 2.
  UINT id = 1;
  while (m_tools.count(id)) ++id;
  Tool tool = {child, value, {kWholeChild, 0, 0, 0}};
  if (rect) tool.rect = *rect;
  m_tools[id] = tool;
  m_toolOfChild[child] = id;
  return id;
}

void CWbxToolTipAdpater::AddToToolTip(UINT id, const RECT& rect) {
  TOOLINFOW ti = {};
  ti.cbSize = sizeof(ti);
  ti.uFlags = 0;
  ti.hwnd = m_toolOwner;
  ti.uId = id;
  ti.rect = rect;
  ti.hinst = ThisModule();
  // The control asks for the text whenever it needs it; the request returns through RouteMessage
  // and OnToolTipText to the widget's GetTipText. A changed text therefore needs no new
  // registration.
  ti.lpszText = LPSTR_TEXTCALLBACKW;
  ::SendMessageW(m_toolTip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void CWbxToolTipAdpater::DropTools(CWbxWnd* child) {
  for (auto it = m_tools.begin(); it != m_tools.end();) {
    if (it->second.child != child) {
      ++it;
      continue;
    }
    if (m_toolTip) {
      TOOLINFOW ti = {};
      ti.cbSize = sizeof(ti);
      // The control finds a tool by window and id together, so both must be those used when it was
      // added.
      ti.hwnd = m_toolOwner;
      ti.uId = it->first;
      ::SendMessageW(m_toolTip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    }
    it = m_tools.erase(it);
  }
  m_toolOfChild.erase(child);
}

void CWbxWndManager::AddTool(CWbxWnd* child, UINT_PTR value, const RECT* rect) {
  // A widget has one tool at a time; a second call is ignored until RemoveTool.
  if (!child || m_toolOfChild.count(child)) return;
  UINT id = BookTool(child, value, rect);
  EnsureToolTipWindow();
  // The booking stays even without a tooltip window, so the widget counts as having a tool until
  // it is removed.
  if (!m_toolTip) return;
  AddToToolTip(id, ToolRectInHost(m_tools[id]));
}

void CWbxWndManager::RemoveTool(CWbxWnd* child) { DropTools(child); }

void CWbxWndManager::OnToolTipText(NMTTDISPINFOW* info) {
  auto it = m_tools.find(static_cast<UINT>(info->hdr.idFrom));
  if (it == m_tools.end()) return;
  // The value given to AddTool goes back to the widget along with the request.
  it->second.child->GetTipText(it->second.value, info);
}

void CWbxWndManager::RelayToToolTip(UINT message, WPARAM wParam, LPARAM lParam) {
  if (!m_toolTip) return;
  // TTM_RELAYEVENT wants a complete MSG, so time and screen position are rebuilt from the message
  // being handled. The position is read signed, as monitors left of or above the primary one have
  // negative coordinates.
  MSG msg = {m_hostWindow, message, wParam, lParam, static_cast<DWORD>(GetMessageTime()), {}};
  DWORD pos = GetMessagePos();
  msg.pt = {GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
  ::SendMessageW(m_toolTip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
}
