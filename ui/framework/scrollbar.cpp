#include "ui/framework/scrollbar.h"
#include "module/errors/VNTL.h"

#include <windowsx.h>

#include <string.h>

#include <algorithm>
#include <vector>

DWORD(WINAPI* g_pfnScrollBarTicks)() = &GetTickCount;

// --- thunk memory -------------------------------------------------------------

namespace {

constexpr int kSlotSize = 16;
constexpr SIZE_T kPageSize = 4096;
constexpr int kSlotsPerPage = static_cast<int>(kPageSize / kSlotSize);

struct ThunkPage {
  BYTE* base;
  int used;
  bool slot[kSlotsPerPage];
};

SRWLOCK g_thunkLock = SRWLOCK_INIT;
std::vector<ThunkPage>* g_thunkPages = nullptr;  // never destroyed: no work at unload
int g_thunkSlots = 0;

void WriteThunk(BYTE* thunk, const void* object, const void* target) {
  // mov dword ptr [esp+4], object   (the window handle argument)
  // jmp target
  thunk[0] = 0xC7;
  thunk[1] = 0x44;
  thunk[2] = 0x24;
  thunk[3] = 0x04;
  DWORD obj = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(object));
  memcpy(thunk + 4, &obj, 4);
  thunk[8] = 0xE9;
  DWORD rel =
      target ? static_cast<DWORD>(reinterpret_cast<UINT_PTR>(target) - reinterpret_cast<UINT_PTR>(thunk + 13)) : 0;
  memcpy(thunk + 9, &rel, 4);
  FlushInstructionCache(GetCurrentProcess(), thunk, 13);
}

// What a thunk left behind in a window after its object went calls:
// the window's previous procedure, with the real window handle.
struct Orphan {
  HWND window;
  WNDPROC previous;
};

LRESULT CALLBACK OrphanProc(HWND self, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* orphan = reinterpret_cast<Orphan*>(self);
  return CallWindowProcW(orphan->previous, orphan->window, msg, wParam, lParam);
}

}  // namespace

BYTE* AllocThunkMemory() {
  AcquireSRWLockExclusive(&g_thunkLock);
  if (!g_thunkPages) g_thunkPages = new std::vector<ThunkPage>;
  BYTE* out = nullptr;
  for (ThunkPage& p : *g_thunkPages) {
    if (p.used == kSlotsPerPage) continue;
    for (int i = 0; i < kSlotsPerPage; ++i) {
      if (p.slot[i]) continue;
      p.slot[i] = true;
      ++p.used;
      out = p.base + i * kSlotSize;
      break;
    }
    if (out) break;
  }
  if (!out) {
    auto* base = static_cast<BYTE*>(VirtualAlloc(nullptr, kPageSize, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    if (base) {
      ThunkPage p = {base, 1, {}};
      p.slot[0] = true;
      g_thunkPages->push_back(p);
      out = base;
    }
  }
  if (out) ++g_thunkSlots;
  ReleaseSRWLockExclusive(&g_thunkLock);
  return out;
}

void FreeThunkMemory(BYTE* thunk) {
  if (!thunk) return;
  AcquireSRWLockExclusive(&g_thunkLock);
  if (g_thunkPages) {
    for (auto it = g_thunkPages->begin(); it != g_thunkPages->end(); ++it) {
      if (thunk < it->base || thunk >= it->base + kPageSize) continue;
      int i = static_cast<int>((thunk - it->base) / kSlotSize);
      if (it->slot[i]) {
        it->slot[i] = false;
        --it->used;
        --g_thunkSlots;
      }
      if (it->used == 0) {
        VirtualFree(it->base, 0, MEM_RELEASE);
        g_thunkPages->erase(it);
      }
      break;
    }
  }
  ReleaseSRWLockExclusive(&g_thunkLock);
}

int ThunkSlotsInUse() {
  AcquireSRWLockShared(&g_thunkLock);
  int n = g_thunkSlots;
  ReleaseSRWLockShared(&g_thunkLock);
  return n;
}

// --- CDetourWndHelper ---------------------------------------------------------

CDetourWndHelper::CDetourWndHelper() : m_thunk(AllocThunkMemory()) {
  if (m_thunk) WriteThunk(m_thunk, nullptr, nullptr);
}

CDetourWndHelper::~CDetourWndHelper() {
  // A procedure put in after ours still calls the thunk: it stays, sent on
  // to the previous procedure.
  Undetour();
  if (m_thunk) FreeThunkMemory(m_thunk);
}

BOOL CDetourWndHelper::Detour(HWND target) {
  if (!m_thunk || !IsWindow(target) || m_target) return FALSE;
  WriteThunk(m_thunk, this, reinterpret_cast<const void*>(&CDetourWndHelper::WindowProc));
  SetLastError(0);
  LONG_PTR previous = SetWindowLongPtrW(target, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_thunk));
  if (!previous && GetLastError() != 0) return FALSE;
  m_target = target;
  m_previous = reinterpret_cast<WNDPROC>(previous);
  return TRUE;
}

void CDetourWndHelper::Undetour() {
  if (!m_target) return;
  HWND target = m_target;
  m_target = nullptr;
  if (!IsWindow(target)) return;
  if (GetWindowLongPtrW(target, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(m_thunk)) {
    SetWindowLongPtrW(target, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_previous));
    return;
  }
  // Someone subclassed the target after us and will call our thunk: hand
  // it over, with its own copy of what it needs, for the window's lifetime.
  auto* orphan = new Orphan{target, m_previous};
  WriteThunk(m_thunk, orphan, reinterpret_cast<const void*>(&OrphanProc));
  m_thunk = nullptr;
}

LRESULT CALLBACK CDetourWndHelper::WindowProc(HWND self, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* helper = reinterpret_cast<CDetourWndHelper*>(self);
  HWND target = helper->m_target;
  WNDPROC previous = helper->m_previous;
  LRESULT result = 0;
  try {
    BOOL handled = FALSE;
    result = helper->PreHook(target, msg, wParam, lParam, handled);
    if (handled) return result;
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  result = CallWindowProcW(previous, target, msg, wParam, lParam);
  if (msg == WM_NCDESTROY) {
    // The window is gone: nothing to give back later.
    if (helper->m_target == target) helper->m_target = nullptr;
  }
  try {
    helper->PostHook(target, msg, wParam, lParam);
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return result;
}

// --- CWBScrollBar -------------------------------------------------------------

CWBScrollBar::CWBScrollBar() {
  m_info = {};
  m_info.cbSize = sizeof(m_info);
  m_info.nPage = 1;
}

CWBScrollBar::~CWBScrollBar() {
  m_buffer.Release();
  if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

BOOL CWBScrollBar::Attach(HWND target) {
  if (!::IsWindow(target)) return FALSE;
  if (!Detour(target)) return FALSE;
  m_targetWnd = target;
  m_attached = TRUE;
  SyncFromTarget();
  return TRUE;
}

LRESULT CWBScrollBar::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  // A bar that goes before its target must not leave it calling a thunk
  // that is about to be freed.
  Undetour();
  m_targetWnd = nullptr;
  m_attached = FALSE;
  handled = FALSE;
  return 0;
}

LRESULT CWBScrollBar::PreHook(HWND hWnd, UINT msg, WPARAM, LPARAM, BOOL&) {
  if (msg != WM_PAINT && msg != WM_NCCALCSIZE && msg != WM_NCDESTROY) ShowScrollBar(hWnd, SB_VERT, FALSE);
  return 0;
}

void CWBScrollBar::PostHook(HWND hWnd, UINT msg, WPARAM wParam, LPARAM) {
  bool sync = false;
  switch (msg) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
    case LB_DELETESTRING:
    case LB_RESETCONTENT:
    case LB_SETCURSEL:
    case WM_SIZE:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      sync = true;
      break;
    case WM_KEYDOWN:
      sync = wParam >= VK_PRIOR && wParam <= VK_DOWN;
      break;
    case WM_SETREDRAW:
      if (wParam) {
        if (m_redrawSuspended) m_paintPending = TRUE;
        m_redrawSuspended = FALSE;
      } else {
        m_redrawSuspended = TRUE;
      }
      return;
    case WM_PAINT:
      if (m_paintPending) {
        m_paintPending = FALSE;
        sync = true;
      }
      break;
    case WM_NCDESTROY:
      if (hWnd == m_targetWnd) m_targetWnd = nullptr;
      return;
    default:
      break;
  }
  if (!sync || m_redrawSuspended || m_notifying) return;
  SyncFromTarget();
  if (m_hWnd) ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void CWBScrollBar::SyncFromTarget() {
  if (!m_targetWnd) return;
  SCROLLINFO si = {};
  si.cbSize = sizeof(si);
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
  if (!GetScrollInfo(m_targetWnd, SB_VERT, &si)) return;
  bool show = si.nPage > 0 && si.nMin + static_cast<int>(si.nPage) <= si.nMax;
  if (m_hWnd) ::ShowWindow(m_hWnd, show ? SW_SHOWNA : SW_HIDE);
  bool changed = si.nMin != m_info.nMin || si.nMax != m_info.nMax || si.nPage != m_info.nPage || si.nPos != m_info.nPos;
  si.fMask = m_info.fMask;
  m_info = si;
  if (changed) {
    m_thumbHeight = 0;
    SetPos(si.nPos);
  }
}

int CWBScrollBar::ClientHeight() const {
  RECT c = {};
  if (m_hWnd) ::GetClientRect(m_hWnd, &c);
  return c.bottom - c.top;
}

int CWBScrollBar::ThumbHeight() const {
  int h = ClientHeight();
  if (m_info.nMax <= m_info.nMin) return m_minThumb;
  int range = m_info.nMax - m_info.nMin + 1;
  if (range <= 0 || m_info.nMin + static_cast<int>(m_info.nPage) > m_info.nMax) return 0;
  int thumb = static_cast<int>(static_cast<double>(h) / range * m_info.nPage);
  m_thumbHeight = std::max(thumb, m_minThumb);
  return m_thumbHeight;
}

int CWBScrollBar::PosToY(int pos) const {
  if (pos < m_info.nMin || pos > m_info.nMax || m_info.nMax == m_info.nMin) return -1;
  int h = ClientHeight();
  if (pos == m_info.nMin) return 0;
  if (pos == m_info.nMax) return h;
  return static_cast<int>(static_cast<double>(h) / (m_info.nMax - m_info.nMin) * (pos - m_info.nMin));
}

int CWBScrollBar::YToPos(int top) const {
  if (top < 0) top = 0;
  int track = ClientHeight() - ThumbHeight();
  // A bar no taller than its thumb has no track to map: the top end.
  if (track <= 0) return m_info.nMin;
  int pos = static_cast<int>(static_cast<long long>(top) * (m_info.nMax - m_info.nMin) / track);
  return std::min(std::max(pos, m_info.nMin), m_info.nMax);
}

BOOL CWBScrollBar::MoveThumb(int y, int from, RECT* band, BOOL redraw) {
  int h = ClientHeight();
  if (y < 0 || y > h) return FALSE;
  int delta = y - from;
  m_anchor = y;
  int oldTop = m_thumbTop;
  m_thumbTop = std::min(std::max(m_thumbTop + delta, 0), h);
  int thumb = ThumbHeight();
  RECT c = {};
  if (m_hWnd) ::GetClientRect(m_hWnd, &c);
  RECT r = {0, std::min(oldTop, m_thumbTop), c.right, std::max(oldTop, m_thumbTop) + thumb};
  if (band) *band = r;
  if (redraw && m_hWnd) ::RedrawWindow(m_hWnd, &r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  return TRUE;
}

void CWBScrollBar::SetPos(int pos) {
  if (pos < m_info.nMin || pos > m_info.nMax) return;
  m_info.nPos = pos;
  MoveThumb(PosToY(pos), m_anchor, nullptr, TRUE);
}

void CWBScrollBar::NotifyTarget() {
  if (!m_targetWnd || !::IsWindow(m_targetWnd)) return;
  // While the target scrolls it may report its old position (its own bar
  // comes and goes meanwhile): the bar already has the new one.
  m_notifying = TRUE;
  ::SendMessageW(m_targetWnd, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, m_info.nPos), 0);
  m_notifying = FALSE;
}

LRESULT CWBScrollBar::OnLButtonDown(UINT, WPARAM, LPARAM lParam, BOOL&) {
  ::SetCapture(m_hWnd);
  m_pressTime = g_pfnScrollBarTicks();
  int y = GET_Y_LPARAM(lParam);
  m_anchor = y;
  m_dragging = y >= m_thumbTop && y < m_thumbTop + ThumbHeight();
  return 0;
}

LRESULT CWBScrollBar::OnMouseMove(UINT, WPARAM, LPARAM lParam, BOOL&) {
  if (!m_dragging || GetKeyState(VK_LBUTTON) >= 0) return 0;
  RECT band = {};
  if (MoveThumb(GET_Y_LPARAM(lParam), m_anchor, &band, FALSE)) {
    m_info.nPos = YToPos(m_thumbTop);
    NotifyTarget();
    Invalidate(TRUE);
  }
  return 0;
}

LRESULT CWBScrollBar::OnLButtonUp(UINT, WPARAM, LPARAM lParam, BOOL&) {
  BOOL wasDragging = m_dragging;
  m_dragging = FALSE;
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  if (g_pfnScrollBarTicks() - m_pressTime > 300 || wasDragging) return 0;
  int y = GET_Y_LPARAM(lParam);
  int thumb = ThumbHeight();
  int pos = m_info.nPos;
  int page = static_cast<int>(m_info.nPage);
  if (y < m_thumbTop) {
    pos = std::max(pos - page, m_info.nMin);
  } else if (y >= m_thumbTop + thumb) {
    pos = std::min(pos + page, m_info.nMax);
  }
  m_anchor = m_thumbTop + thumb / 2;
  SetPos(pos);
  NotifyTarget();
  Invalidate(TRUE);
  return 0;
}

LRESULT CWBScrollBar::OnMouseWheel(UINT, WPARAM wParam, LPARAM, BOOL&) {
  int notches = static_cast<short>(HIWORD(wParam)) / WHEEL_DELTA;
  int pos = m_info.nPos - notches * static_cast<int>(m_info.nPage);
  pos = std::min(std::max(pos, m_info.nMin), m_info.nMax);
  m_anchor = m_thumbTop + ThumbHeight() / 2;
  SetPos(pos);
  NotifyTarget();
  Invalidate(TRUE);
  return 0;
}

LRESULT CWBScrollBar::OnSize(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  if (wParam == SIZE_MINIMIZED) return 0;
  int cx = LOWORD(lParam), cy = HIWORD(lParam);
  if (cx > 0 && cy > 0) {
    m_buffer.Create(cx, cy);
    m_thumbHeight = 0;
    ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
  return 0;
}

LRESULT CWBScrollBar::OnPaintMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
  if (HDC given = reinterpret_cast<HDC>(wParam)) {
    RECT box = {};
    GetClipBox(given, &box);
    Paint(given, &box);
    return 0;
  }
  PAINTSTRUCT ps = {};
  HDC hdc = BeginPaint(m_hWnd, &ps);
  if (hdc) Paint(hdc, &ps.rcPaint);
  EndPaint(m_hWnd, &ps);
  return 0;
}

void CWBScrollBar::DrawUnderlay(HDC hdc, HWND target, HWND bar) {
  if (!target || !bar || target == bar || !::IsWindow(target)) return;
  RECT tr = {}, br = {}, meet = {};
  ::GetWindowRect(target, &tr);
  ::GetWindowRect(bar, &br);
  if (!IntersectRect(&meet, &tr, &br)) return;
  POINT origin = {0, 0};
  ::MapWindowPoints(bar, target, &origin, 1);
  RECT barInTarget = {};
  ::GetClientRect(bar, &barInTarget);
  OffsetRect(&barInTarget, origin.x, origin.y);
  POINT old;
  OffsetViewportOrgEx(hdc, -origin.x, -origin.y, &old);
  ::SendMessageW(target, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(&barInTarget));
  ::SendMessageW(target, WM_PAINT, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(&barInTarget));
  SetViewportOrgEx(hdc, old.x, old.y, nullptr);
  DrawUnderlay(hdc, ::GetWindow(target, GW_CHILD), bar);
}

void CWBScrollBar::Paint(HDC hdc, const RECT*) {
  RECT c = {};
  GetClientRect(&c);
  int thumb = ThumbHeight();
  m_thumbTop = std::min(std::max(m_thumbTop, 0), std::max(static_cast<int>(c.bottom) - thumb, 0));
  HDC draw = m_buffer.GetDC() ? m_buffer.GetDC() : hdc;
  if (draw == m_buffer.GetDC()) {
    RECT box = {};
    GetClipBox(draw, &box);
    if (!EqualRect(&box, &c)) {
      HRGN rgn = CreateRectRgnIndirect(&c);
      SelectClipRgn(draw, rgn);
      DeleteObject(rgn);
    }
  }
  if (!m_redrawSuspended) DrawUnderlay(draw, m_targetWnd, m_hWnd);
  if (m_trackSkin && m_thumbSkin) {
    m_trackSkin->DrawRect(draw, 0, 0, c.right, c.bottom, 0);
    if (thumb > 0) m_thumbSkin->DrawRect(draw, 0, m_thumbTop, c.right, thumb, 0);
  }
  if (draw != hdc) BitBlt(hdc, 0, 0, c.right, c.bottom, draw, 0, 0, SRCCOPY);
}

void COptScrollbar::Paint(HDC hdc, const RECT* rect) {
  CWBScrollBar::Paint(hdc, rect);
  if (!m_grip) return;
  m_grip->Load();
  int y = m_thumbTop + (ThumbHeight() - m_grip->Height()) / 2;
  DrawSkinFrame(m_grip, hdc, 2, y, 0);
}
