/*
 * Shows a tree of elements in one Win32 window and turns the window's messages into element
 * events. Create lays out the root and makes the window; from then on WindowProc passes messages
 * to Handle, which paints through a back buffer, hit-tests the tree and fires state, click, link
 * and list events. The hover chain, the pressed element, the hovered row, the link label and the
 * animated list hold counted references, because handlers may change the tree at any event.
 * ElementGone must run when an element leaves the tree, and WM_NCDESTROY lets go of everything,
 * including the window's own reference.
 */
#include "sandbox/weaves/host.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

namespace weaves {

namespace {

const wchar_t kHostClass[] = L"WeavesHostWindow";

bool Contains(const std::vector<CElement*>& v, CElement* e) { return std::find(v.begin(), v.end(), e) != v.end(); }

// Finds the deepest element under p that takes the mouse; later children win over earlier ones.
// origin is the client position of the parent's content and clip the part of it still visible, so
// a child scrolled or cut out of view is not hit. A hidden or fully transparent element takes its
// whole subtree out.
CElement* Hit(CElement* e, POINT p, POINT origin, const RECT& clip) {
  if (!e->Visible() || e->alpha == 0) return nullptr;
  RECT abs = {origin.x + e->rect.left, origin.y + e->rect.top, origin.x + e->rect.right, origin.y + e->rect.bottom};
  RECT vis;
  if (!IntersectRect(&vis, &abs, &clip) || !PtInRect(&vis, p)) return nullptr;
  // Children are placed relative to the scrolled content: a container at top 10 scrolled by 30
  // puts a child with rect.top 40 at 10 - 30 + 40 = 20.
  POINT co = {abs.left, abs.top - (e->IsContainer() ? e->scrollPos : 0)};
  for (size_t i = e->children.size(); i-- > 0;)
    if (CElement* h = Hit(e->children[i], p, co, vis)) return h;
  return e->TakesMouse() ? e : nullptr;
}

}  // namespace

CHost::CHost() { ObjectCounter::Created(); }

CHost::~CHost() {
  if (colorTheme) colorTheme->Release();
  ObjectCounter::Destroyed();
}

// On success the caller owns one reference and the window another. A root without a positive width
// or height takes the parent's client size, or 400 by 300 as a pop-up.
HRESULT CHost::Create(CElement* root, HWND parent, const std::wstring& title, POINT position, bool visible,
                      CHost** out) {
  *out = nullptr;
  if (parent && !IsWindow(parent)) return E_INVALIDARG;
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = g_weavesModule;
    wc.lpszClassName = kHostClass;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      return HRESULT_FROM_WIN32(GetLastError());
    registered = true;
  }
  LONG w = root->rect.right - root->rect.left, h = root->rect.bottom - root->rect.top;
  DWORD style = WS_CLIPCHILDREN | (visible && parent ? WS_VISIBLE : 0);
  int x = position.x, y = position.y;
  if (parent) {
    RECT pc;
    GetClientRect(parent, &pc);
    if (w <= 0) w = pc.right;
    if (h <= 0) h = pc.bottom;
    style |= WS_CHILD | WS_CLIPSIBLINGS;
    x = 0;
    y = 0;
  } else {
    if (w <= 0) w = 400;
    if (h <= 0) h = 300;
    style |= WS_POPUP;
    // Only x is tested, and both coordinates are then centred: 400 by 300 in a work area of 1920
    // by 1040 at 0,0 lands at 760,370.
    if (x == CW_USEDEFAULT) {
      RECT work;
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
      x = work.left + (work.right - work.left - w) / 2;
      y = work.top + (work.bottom - work.top - h) / 2;
    }
  }
  CHost* host = new CHost;
  host->root = root;
  root->AddRef();
  root->host = host;
  // Messages already reach Handle inside CreateWindowExW, so the tree is linked, sized and laid
  // out before the window is made.
  root->rect = {0, 0, w, h};
  root->Layout();
  host->AddRef();  // the window's reference
  HWND hwnd = CreateWindowExW(0, kHostClass, title.c_str(), style, x, y, w, h, parent, nullptr, g_weavesModule, host);
  if (!hwnd) {
    DWORD err = GetLastError();
    host->Release();  // the window's, as WM_NCDESTROY never came
    root->host = nullptr;
    host->root = nullptr;
    root->Release();
    host->Release();
    // HRESULT_FROM_WIN32(0) would be S_OK, so a missing error code is replaced by a real failure.
    return HRESULT_FROM_WIN32(err ? err : ERROR_CANNOT_MAKE);
  }
  // A pop-up does not take the activation: tips and panels must not steal
  // the keyboard; whoever wants it activates the window.
  if (visible && !parent) ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  *out = host;
  return S_OK;
}

HRESULT CHost::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IWeaveWindowHost) {
    *out = static_cast<IWeaveWindowHost*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG CHost::Release() {
  LONG n = InterlockedDecrement(&refs_);
  if (n == 0) delete this;
  return n;
}

HRESULT CHost::GetRoot(IUnknown** out) {
  if (!out) return E_POINTER;
  *out = root ? static_cast<IUnknown*>(root->Primary()) : nullptr;
  if (!root) return S_FALSE;
  root->AddRef();
  return S_OK;
}

HRESULT CHost::GetWindow(HWND* out) {
  if (!out) return E_POINTER;
  *out = hwnd;
  return hwnd ? S_OK : S_FALSE;
}

HRESULT CHost::SetColorTheme(IUnknown* theme) {
  return Guard([&]() -> HRESULT {
    CThemeObject* t = AsTheme(theme);
    if (theme && !t) return E_INVALIDARG;
    // The new theme is counted before the old one is released; setting the same theme again could
    // otherwise free it midway.
    if (t) t->AddRef();
    if (colorTheme) colorTheme->Release();
    colorTheme = t;
    if (root) {
      std::vector<CElement*> stack{root};
      while (!stack.empty()) {
        CElement* e = stack.back();
        stack.pop_back();
        e->InvalidateText();
        stack.insert(stack.end(), e->children.begin(), e->children.end());
      }
    }
    if (hwnd) InvalidateRect(hwnd, nullptr, FALSE);
    return S_OK;
  });
}

HRESULT CHost::NotifyElement(IUnknown* element) {
  CElement* e = CElement::From(element);
  if (e) ElementGone(e);
  return S_OK;
}

HRESULT CHost::GetHotElement(IWeaveElement** element) {
  if (!element) return E_POINTER;
  *element = nullptr;
  if (hot_.empty()) return S_FALSE;
  CElement* e = hot_.back();
  *element = e->Primary();
  e->AddRef();
  return S_OK;
}

// Event handlers may remove elements, so this is tested again after an event and before going on
// with an element.
bool CHost::Attached(CElement* e) { return e && root && e->Top() == root; }

// Lets go of the host's references to elements within e. Each slot is emptied before its Release,
// as that may destroy the element and run code that looks at the host. The hover bit is cleared
// directly, without a leave event.
void CHost::ElementGone(CElement* e) {
  auto within = [e](CElement* x) { return x && e->IsAncestorOf(x); };
  for (size_t i = hot_.size(); i-- > 0;) {
    if (within(hot_[i])) {
      CElement* x = hot_[i];
      hot_.erase(hot_.begin() + i);
      x->state &= ~kWeaveStateHover;
      x->Release();
    }
  }
  auto drop = [&](CElement*& slot) {
    if (within(slot)) {
      CElement* x = slot;
      slot = nullptr;
      x->Release();
    }
  };
  drop(pressed_);
  drop(linkLabel_);
  drop(hoverRow_);
  for (size_t i = animated_.size(); i-- > 0;) {
    if (within(animated_[i])) {
      CElement* x = animated_[i];
      animated_.erase(animated_.begin() + i);
      x->Release();
    }
  }
  if (e == root) {
    root->host = nullptr;
    CElement* r = root;
    root = nullptr;
    // Only when the window is going: a root is never replaced otherwise.
    r->Release();
  }
}

constexpr UINT_PTR kFrameTimer = 1;

// The list holds one reference per element and no duplicates. The timer runs while the list has
// entries; its 15 ms are only the polling step, since AdvanceFrames decides by frameDue when a
// frame changes.
void CHost::Animate(CElement* e, bool on) {
  auto it = std::find(animated_.begin(), animated_.end(), e);
  if (on && it == animated_.end()) {
    e->AddRef();
    animated_.push_back(e);
    if (hwnd) SetTimer(hwnd, kFrameTimer, 15, nullptr);
  } else if (!on && it != animated_.end()) {
    animated_.erase(it);
    e->Release();
  }
  if (animated_.empty() && hwnd) KillTimer(hwnd, kFrameTimer);
}

void CHost::AdvanceFrames() {
  DWORD now = GetTickCount();
  // Animate edits animated_, so the loop walks a copy whose elements are held until the end.
  std::vector<CElement*> list = animated_;
  for (CElement* e : list) e->AddRef();
  for (CElement* e : list) {
    if (!e->playing) {
      Animate(e, false);
      continue;
    }
    int frames = std::max(1, e->look.frames);
    // The signed difference survives the wrap of GetTickCount: with frameDue 0xFFFFFFF0 and now 5
    // it is 21, so the frame is due.
    if (frames > 1 && int(now - e->frameDue) >= 0) {
      e->frame = (e->frame + 1) % frames;
      // The delay belongs to the frame just switched to; a shorter list repeats, so frame 4 with
      // three delays uses entry 1. No list means 100 ms, and the next line allows no less than 10.
      LONG delay = e->frameDelays.empty() ? 100 : e->frameDelays[size_t(e->frame) % e->frameDelays.size()];
      e->frameDue = now + DWORD(std::max<LONG>(10, delay));
      e->Invalidate();
    }
  }
  for (CElement* e : list) e->Release();
}

CElement* CHost::HitElement(POINT p) {
  if (!root) return nullptr;
  RECT client = {0, 0, root->rect.right, root->rect.bottom};
  return Hit(root, p, {0, 0}, client);
}

// Returns the label, borrowed, only when p lies on one of its links; link is 0 otherwise. The runs
// are checked first, which spares elements without links the layout.
CElement* CHost::LinkLabelAt(POINT p, long& link) {
  link = 0;
  CElement* e = HitElement(p);
  if (!e || !e->IsControl()) return nullptr;
  bool any = false;
  for (auto& r : e->runs)
    if (r.style.link) any = true;
  if (!any) return nullptr;
  POINT o = e->ClientOrigin();
  int left = o.x + e->look.padding.left + (e->kind == Kind::Check ? 18 : 0), top = o.y + e->look.padding.top;
  for (auto& b : e->GetTextLayout().boxes) {
    RECT r = {left + b.rect.left, top + b.rect.top, left + b.rect.right, top + b.rect.bottom};
    if (b.link && PtInRect(&r, p)) {
      link = b.link;
      return e;
    }
  }
  return nullptr;
}

// Climbs from e to the nearest list and gives its direct child as the row, so a click on a text
// deep inside a row still names that row. Starting at the list itself finds nothing unless it lies
// in another list.
CElement* CHost::ListOf(CElement* e, CElement** row) {
  *row = nullptr;
  for (CElement* x = e; x && x->parent; x = x->parent) {
    if (x->parent->kind == Kind::List) {
      *row = x;
      return x->parent;
    }
  }
  return nullptr;
}

bool CHost::NoticesOwnHover(CElement* e) { return e && e->parent && e->parent->kind != Kind::List && e->TakesMouse(); }

void CHost::FireElementNotify(CElement* e, UINT code) {
  NMHDR header = {hwnd, UINT_PTR(e->id), code};
  FireMessage(e, WM_NOTIFY, WPARAM(e->Dispatch()), LPARAM(&header));
}

// Compares the chain from the root to the element under p with the previous one and fires only the
// differences: moving from root, panel, label to root, panel, button sends the label a leave and
// the button an enter, while root and panel hear nothing. Handlers can change the tree or call
// back into the host, so hot_ is switched before the first event, and the local chain holds
// references of its own besides those in hot_.
void CHost::UpdateHover(POINT p, bool inside) {
  CElement* hit = inside ? HitElement(p) : nullptr;
  std::vector<CElement*> chain;
  for (CElement* e = hit; e; e = e->parent) chain.insert(chain.begin(), e);
  for (CElement* e : chain) e->AddRef();
  std::vector<CElement*> old;
  old.swap(hot_);
  hot_ = chain;
  for (CElement* e : chain) e->AddRef();  // hot_'s own references
  // Leaving deepest first, entering outermost first.
  for (size_t i = old.size(); i-- > 0;)
    if (!Contains(chain, old[i]) && (old[i]->state & kWeaveStateHover)) FireState(old[i], 0, kWeaveStateHover);
  for (CElement* e : chain)
    if (!Contains(old, e) && Attached(e)) FireState(e, kWeaveStateHover, 0);
  // Enter and leave notices of the elements that take the pointer; list rows
  // have theirs from the list below.
  for (size_t i = old.size(); i-- > 0;)
    if (!Contains(chain, old[i]) && NoticesOwnHover(old[i])) FireElementNotify(old[i], kWeaveNotifyChildLeave);
  for (CElement* e : chain)
    if (!Contains(old, e) && Attached(e) && NoticesOwnHover(e)) FireElementNotify(e, kWeaveNotifyChildEnter);
  for (CElement* e : old) e->Release();

  CElement* row = nullptr;
  CElement* list = hit ? ListOf(hit, &row) : nullptr;
  if (row != hoverRow_) {
    CElement* before = hoverRow_;
    hoverRow_ = row;
    if (row) row->AddRef();
    if (before) {
      if (before->parent && before->parent->kind == Kind::List)
        FireListNotify(before->parent, before, kWeaveNotifyChildLeave);
      before->Release();
    }
    // The leave handler may have removed the row or moved the hover on; the enter is sent only if
    // this row is still the current one.
    if (row && list && hoverRow_ == row) FireListNotify(list, row, kWeaveNotifyChildEnter);
  }
  for (CElement* e : chain) e->Release();

  long link = 0;
  CElement* label = inside ? LinkLabelAt(p, link) : nullptr;
  // A label with two links stays the same element while the link under the pointer changes, so the
  // link number is compared too.
  if (label != linkLabel_ || (label && label->hoverLink != link)) {
    if (linkLabel_) {
      linkLabel_->hoverLink = 0;
      linkLabel_->Invalidate();
      linkLabel_->Release();
    }
    linkLabel_ = label;
    if (label) {
      label->AddRef();
      label->hoverLink = link;
      label->Invalidate();
    }
  }
}

void CHost::ClearHover() { UpdateHover({-1, -1}, false); }

void CHost::Resize() {
  if (!root || !hwnd) return;
  RECT c;
  GetClientRect(hwnd, &c);
  root->rect = {0, 0, c.right, c.bottom};
  root->InvalidateText();
  root->Layout();
  std::vector<CElement*> stack{root};
  while (!stack.empty()) {
    CElement* e = stack.back();
    stack.pop_back();
    e->SyncWindow();
    stack.insert(stack.end(), e->children.begin(), e->children.end());
  }
  InvalidateRect(hwnd, nullptr, FALSE);
}

void CHost::PaintAll(HDC dc, const RECT& area) {
  HGDIOBJ old = SelectObject(dc, GetStockObject(DC_BRUSH));
  SetDCBrushColor(dc, RGB(255, 255, 255));
  PatBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, PATCOPY);
  SelectObject(dc, old);
  if (root) {
    root->AddRef();
    PaintElement(root, dc, {0, 0}, area, {0, 0});
    root->Release();
  }
}

LRESULT CALLBACK CHost::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CHost* self = reinterpret_cast<CHost*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == WM_NCCREATE) {
    self = static_cast<CHost*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->hwnd = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  // Messages that come before WM_NCCREATE, such as WM_GETMINMAXINFO, find no host yet; those after
  // WM_NCDESTROY find none any more.
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  try {
    // WM_NCDESTROY gives up the window's reference, which may be the last; this one keeps the host
    // alive until Handle has returned.
    self->AddRef();
    LRESULT r = self->Handle(message, wParam, lParam);
    self->Release();
    return r;
  } catch (...) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

LRESULT CHost::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND w = hwnd;
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      RECT c;
      GetClientRect(w, &c);
      if (!bufferDC_ || bufferSize_.cx != c.right || bufferSize_.cy != c.bottom) {
        // The DC goes first, because a bitmap still selected into a DC cannot be deleted.
        if (bufferDC_) DeleteDC(bufferDC_);
        if (buffer_) DeleteObject(buffer_);
        bufferDC_ = CreateCompatibleDC(dc);
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = std::max<LONG>(1, c.right);
        bi.bmiHeader.biHeight = -std::max<LONG>(1, c.bottom);
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        buffer_ = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        SelectObject(bufferDC_, buffer_);
        bufferSize_ = {c.right, c.bottom};
      }
      if (bufferDC_ && buffer_) {
        // IntersectClipRect can only narrow the region, so without the restore each paint would be
        // cut by the earlier ones.
        int saved = SaveDC(bufferDC_);
        IntersectClipRect(bufferDC_, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom);
        PaintAll(bufferDC_, ps.rcPaint);
        RestoreDC(bufferDC_, saved);
        BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
               ps.rcPaint.bottom - ps.rcPaint.top, bufferDC_, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
      } else {
        PaintAll(dc, ps.rcPaint);
      }
      EndPaint(w, &ps);
      return 0;
    }
    case WM_PRINTCLIENT: {
      RECT c;
      GetClientRect(w, &c);
      PaintAll(reinterpret_cast<HDC>(wParam), c);
      return 0;
    }
    case WM_SIZE:
      Resize();
      return 0;
    case WM_TIMER:
      if (wParam == kFrameTimer) {
        AdvanceFrames();
        return 0;
      }
      break;
    case WM_MOUSEMOVE: {
      // A TrackMouseEvent request ends with the WM_MOUSELEAVE it delivers, so it is made anew on
      // the first move afterwards.
      if (!tracking_) {
        TRACKMOUSEEVENT t = {sizeof(t), TME_LEAVE, w, 0};
        tracking_ = TrackMouseEvent(&t) != FALSE;
      }
      UpdateHover({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, true);
      return 0;
    }
    case WM_MOUSELEAVE:
      tracking_ = false;
      // While this window holds the capture the hover stays; WM_LBUTTONUP brings it up to date.
      if (GetCapture() != w) ClearHover();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      UpdateHover(p, true);
      SetCapture(w);
      CElement* hit = HitElement(p);
      if (pressed_) pressed_->Release();
      pressed_ = hit;
      if (!hit) return 0;
      hit->AddRef();
      long link = 0;
      pressedLink_ = LinkLabelAt(p, link) == hit ? link : 0;
      FireState(hit, kWeaveStatePressed, 0);
      if (message == WM_LBUTTONDBLCLK && IsWindow(w) && Attached(hit)) {
        CElement* row = nullptr;
        if (CElement* list = ListOf(hit, &row)) FireListNotify(list, row, UINT(NM_DBLCLK));
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      CElement* was = pressed_;
      // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; that case would
      // otherwise fire the release state and drop the reference itself.
      pressed_ = nullptr;
      long wasLink = pressedLink_;
      pressedLink_ = 0;
      if (GetCapture() == w) ReleaseCapture();
      if (!was) return 0;
      if (Attached(was)) {
        FireState(was, 0, kWeaveStatePressed);
        long link = 0;
        CElement* under = IsWindow(w) ? HitElement(p) : nullptr;
        // A link click needs the press and the release on the same link. Pressing link 2 and
        // releasing on link 3 of the same label falls through to the plain click.
        if (wasLink && LinkLabelAt(p, link) == was && link == wasLink) {
          FireLinkClick(was, link);
        } else if (under == was) {
          ApplyClickCheck(was);
          FireMessage(was, WM_COMMAND, MAKEWPARAM(was->id, 0), 0);
        }
      }
      was->Release();
      if (IsWindow(w)) UpdateHover(p, true);
      return 0;
    }
    // The capture went elsewhere during a press: the pressed state ends without a click.
    case WM_CAPTURECHANGED:
      if (pressed_ && reinterpret_cast<HWND>(lParam) != w) {
        CElement* was = pressed_;
        pressed_ = nullptr;
        if (Attached(was)) FireState(was, 0, kWeaveStatePressed);
        was->Release();
      }
      return 0;
    case WM_RBUTTONUP: {
      CElement* hit = HitElement({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      CElement* row = nullptr;
      if (CElement* list = hit ? ListOf(hit, &row) : nullptr) FireListNotify(list, row, UINT(NM_RCLICK));
      return 0;
    }
    case WM_MOUSEWHEEL: {
      POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ScreenToClient(w, &p);
      CElement* hit = HitElement(p);
      CElement* s = hit ? hit->ScrollContainer() : nullptr;
      if (s) {
        LRESULT r = 0;
        s->SendElementMessage(WM_MOUSEWHEEL, wParam, 0, &r);
      }
      return 0;
    }
    case WM_SETCURSOR: {
      if (LOWORD(lParam) != HTCLIENT) break;
      POINT p;
      GetCursorPos(&p);
      ScreenToClient(w, &p);
      long link = 0;
      if (LinkLabelAt(p, link)) {
        ::SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      for (size_t i = hot_.size(); i-- > 0;) {
        if (hot_[i]->cursor) {
          ::SetCursor(hot_[i]->cursor);
          return TRUE;
        }
      }
      ::SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      return TRUE;
    }
    case WM_NCDESTROY: {
      for (CElement* e : hot_) {
        e->state &= ~kWeaveStateHover;
        e->Release();
      }
      hot_.clear();
      for (CElement* e : animated_) e->Release();
      animated_.clear();
      for (CElement** slot : {&pressed_, &linkLabel_, &hoverRow_}) {
        if (*slot) (*slot)->Release();
        *slot = nullptr;
      }
      // With the lists already empty, this unlinks the root from the host and drops the reference
      // Create took.
      if (root) ElementGone(root);
      if (bufferDC_) DeleteDC(bufferDC_);
      if (buffer_) DeleteObject(buffer_);
      bufferDC_ = nullptr;
      buffer_ = nullptr;
      SetWindowLongPtrW(w, GWLP_USERDATA, 0);
      hwnd = nullptr;
      Release();  // the window's reference
      return DefWindowProcW(w, message, wParam, lParam);
    }
  }
  return DefWindowProcW(w, message, wParam, lParam);
}

}  // namespace weaves
