/*
 * Runs a system list box whose rows carry windowless child widgets placed in columns. A message
 * enters WindowProc, goes to ProcessWindowMessage and falls back to the system procedure if left
 * unhandled. The item data of a native row points to its ListRow, and m_idMap finds the same row
 * by id, so inserting and freeing must keep both in step. Owner-draw messages arrive at the
 * parent, which has to pass them to ReflectListMessage before rows can be measured or painted.
 * RouteMouse turns a point into row, column and widget, with m_hovered and m_captured holding the
 * widget state between messages. The derived lists add row notifications, skinned backgrounds and
 * copies of mouse messages for the parent.
 */
#include "ui/framework/listbox.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdlib>

#include "module/errors/VNTL.h"
#include "ui/framework/skintable.h"

namespace {

const wchar_t kListClass[] = L"VeloxWbxListBox";
const wchar_t kObjectProp[] = L"VeloxOpt.ListObject";

// Set inside the one-time registration, before a list window of this class can exist here;
// unhandled messages are passed to it.
WNDPROC g_baseListProc = nullptr;
// Where a list's object sits in its window's extra bytes, after the system
// list's own; -1 when the class has none of ours (registered before by
// another copy of the module): then a window property holds it, a round
// trip to the window server on every message under Wine.
int g_objectSlot = -1;
ATOM g_listAtom = 0;
INIT_ONCE g_classOnce = INIT_ONCE_STATIC_INIT;
// Carries the object from Create to WindowProc, because a window receives its first messages
// before CreateWindowExW returns. It is per thread since those messages run on the creating
// thread.
thread_local CWbxListBox* t_creating = nullptr;

HINSTANCE ThisModule() {
  HMODULE h = nullptr;
  // Finds the module by an address inside it, so a DLL gets its own handle and not that of the
  // host program. The reference count is left as it was, so nobody owes a FreeLibrary.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &h);
  return h;
}

// Clones the system list class under our own name and puts our procedure in front. Returning FALSE
// leaves the one-time block open, so a later Create tries the registration again.
BOOL CALLBACK RegisterListClass(PINIT_ONCE, PVOID proc, PVOID*) {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  if (!GetClassInfoExW(nullptr, L"LISTBOX", &wc)) return FALSE;
  g_baseListProc = wc.lpfnWndProc;
  wc.lpfnWndProc = reinterpret_cast<WNDPROC>(proc);
  wc.hInstance = ThisModule();
  wc.lpszClassName = kListClass;
  wc.style &= ~CS_GLOBALCLASS;
  // The system list keeps its own data in the extra bytes it asked for, so ours start right after
  // them. With 8 bytes in use, the slot is offset 8 and the total grows by the size of one
  // pointer.
  const int slot = wc.cbWndExtra;
  wc.cbWndExtra += sizeof(LONG_PTR);
  ATOM atom = RegisterClassExW(&wc);
  if (atom) {
    g_objectSlot = slot;
  } else {
    if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return FALSE;
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof(existing);
    atom = static_cast<ATOM>(GetClassInfoExW(wc.hInstance, kListClass, &existing));
    if (!atom) return FALSE;
  }
  g_listAtom = atom;
  return TRUE;
}

// Returns null for a window not bound yet, which is how WindowProc recognises a new one. It must
// read the same storage that Bind writes, so both choose by g_objectSlot.
CWbxListBox* BoundList(HWND hWnd) {
  if (g_objectSlot >= 0) return reinterpret_cast<CWbxListBox*>(GetWindowLongPtrW(hWnd, g_objectSlot));
  return static_cast<CWbxListBox*>(GetPropW(hWnd, kObjectProp));
}

void Bind(HWND hWnd, CWbxListBox* list) {
  if (g_objectSlot >= 0)
    SetWindowLongPtrW(hWnd, g_objectSlot, reinterpret_cast<LONG_PTR>(list));
  else if (list)
    SetPropW(hWnd, kObjectProp, list);
  else
    RemovePropW(hWnd, kObjectProp);
}

// The macros keep the sign: with the mouse captured, a point left of the list may have x = -5,
// which a plain LOWORD would turn into 65531.
POINT PointOf(LPARAM lParam) { return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

}  // namespace

// Puts the old colour and font back, so the caller's DC leaves as it came. A null font means the
// text uses whatever the DC has selected.
void DrawListText(HFONT font, HDC hdc, int x, int y, const wchar_t* text, int length, COLORREF colour) {
  HGDIOBJ oldFont = font ? SelectObject(hdc, font) : nullptr;
  COLORREF oldColour = SetTextColor(hdc, colour);
  TextOutW(hdc, x, y, text, length);
  SetTextColor(hdc, oldColour);
  if (oldFont) SelectObject(hdc, oldFont);
}

// Walks up from the row above index to the nearest row with a negative id, and falls back to 0.
// The row at index itself is not looked at: with ids 5, -2, 7, 8, index 3 gives 1, and index 1
// gives 0.
int FindGroupStartIndex(CWbxListBox* list, int index) {
  for (int i = index - 1; i >= 0; --i) {
    ListRow* row = list->RowAt(i);
    if (row && row->id < 0) return i;
  }
  return 0;
}

// The parent calls this from its own window procedure. On TRUE it should return *result; on FALSE
// the message is not for one of our lists and *result is untouched.
BOOL ReflectListMessage(HWND parent, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  HWND control = nullptr;
  switch (msg) {
    case WM_DRAWITEM:
      control = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)->hwndItem;
      break;
    case WM_DELETEITEM:
      control = reinterpret_cast<const DELETEITEMSTRUCT*>(lParam)->hwndItem;
      break;
    case WM_COMPAREITEM:
      control = reinterpret_cast<const COMPAREITEMSTRUCT*>(lParam)->hwndItem;
      break;
    case WM_MEASUREITEM:
      // This message carries no window handle, just the control id, so the id has to be unique
      // among the parent's children.
      control = GetDlgItem(parent, static_cast<int>(reinterpret_cast<const MEASUREITEMSTRUCT*>(lParam)->CtlID));
      break;
    default:
      return FALSE;
  }
  // Only our own lists: other owner-drawn controls stay the parent's.
  if (!control || !g_listAtom || GetClassWord(control, GCW_ATOM) != g_listAtom || !BoundList(control)) return FALSE;
  *result = ::SendMessageW(control, kReflectBase + msg, wParam, lParam);
  return TRUE;
}

// --- CWbxListBox: window ------------------------------------------------------

CWbxListBox::CWbxListBox() { Reset(); }

// Destroying the window here sends its last messages through WindowProc while the object still
// exists, which frees the rows. WM_NCDESTROY clears m_hWnd, so a window that went first is not
// destroyed twice.
CWbxListBox::~CWbxListBox() {
  if (m_hWnd && ::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
}

// Returns null if the object already has a window, or if registration or creation fails. Once the
// window is destroyed the same object can be created again.
HWND CWbxListBox::Create(HWND parent, const RECT& rect, UINT id) {
  if (m_hWnd) return nullptr;
  if (!InitOnceExecuteOnce(&g_classOnce, RegisterListClass, reinterpret_cast<PVOID>(&CWbxListBox::WindowProc), nullptr))
    return nullptr;
  // Keeps the value of a creation already in progress, so lists may be created inside one another.
  // Restoring it also removes our pointer when creation fails before a first message; otherwise
  // the next list window would bind to this object.
  CWbxListBox* outer = t_creating;
  t_creating = this;
  HWND h = CreateWindowExW(0, kListClass, nullptr, 0x56200021, rect.left, rect.top, rect.right - rect.left,
                           rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                           ThisModule(), nullptr);
  t_creating = outer;
  return h;
}

LRESULT CALLBACK CWbxListBox::WindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = BoundList(hWnd);
  // The first message of a new window claims the waiting object. The pointer is cleared at once,
  // so another list window created while this one handles its messages cannot take the same
  // object.
  if (!self && t_creating) {
    self = t_creating;
    t_creating = nullptr;
    self->m_hWnd = hWnd;
    Bind(hWnd, self);
  }
  if (!self) return CallWindowProcW(g_baseListProc, hWnd, msg, wParam, lParam);
  LRESULT result = 0;
  BOOL handled = FALSE;
  // An exception must not travel back through the system code that called us. A handler that
  // throws counts as not handled, and the system list then gets the message.
  try {
    handled = self->ProcessWindowMessage(hWnd, msg, wParam, lParam, result);
  } catch (...) {
    VN_CAUGHT_ERROR();
    handled = FALSE;
  }
  if (!handled) result = CallWindowProcW(g_baseListProc, hWnd, msg, wParam, lParam);
  // This is the last message a window gets, so the link is cut after the system procedure has
  // finished with it. The object is still written to here and therefore must not be deleted while
  // the message is being handled.
  if (msg == WM_NCDESTROY) {
    Bind(hWnd, nullptr);
    self->m_hWnd = nullptr;
  }
  return result;
}

// Goes straight to the system list, past ProcessWindowMessage. Handlers use it to run the native
// behaviour of their own message without calling themselves again.
LRESULT CWbxListBox::DefaultProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  return CallWindowProcW(g_baseListProc, m_hWnd, msg, wParam, lParam);
}

// Leaves one empty section, so AddColumn works with section 0 straight away. Hovered and captured
// widgets are forgotten without being told, so code that may have some must notify them first, as
// WM_DESTROY does.
void CWbxListBox::Reset() {
  m_redrawEnabled = TRUE;
  m_immediateUpdate = TRUE;
  m_hotTracking = FALSE;
  m_wheelRemainder = 0;
  m_hotRow = -1;
  m_captured = nullptr;
  m_hovered = nullptr;
  m_rowHeight = GetSystemMetrics(SM_CYMENU);
  m_sections.clear();
  m_sections.emplace_back();
}

BOOL CWbxListBox::ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  result = 0;
  if (msg == WM_NOTIFY) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr && hdr->code == TTN_GETDISPINFOW) {
      auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
      // Tools identified by a window handle are not ours. For our own kind, an id missing from
      // m_tools leaves the text as it is, but the message still counts as handled.
      if (!(info->uFlags & TTF_IDISHWND)) {
        auto it = m_tools.find(static_cast<UINT>(info->hdr.idFrom));
        if (it != m_tools.end()) it->second.child->GetTipText(it->second.value, info);
        return TRUE;
      }
    }
    return FALSE;
  }
  // WM_MOUSEWHEEL lies just past the end of this range, so it reaches its own case below.
  if ((msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONDBLCLK) || msg == WM_SETCURSOR)
    return RouteMouse(msg, wParam, lParam, result);
  switch (msg) {
    // Rows paint their own background, so erasing them first would flicker. Just the strip under
    // the last row is filled: with rows ending at 120 in a client area 300 high, that is 120 to
    // 300. An empty list is left to WM_PAINT, which fills the whole client area.
    case WM_ERASEBKGND: {
      int count = GetCount();
      if (count <= 0) {
        result = 1;
        return TRUE;
      }
      RECT client = {}, last = {};
      GetClientRect(&client);
      ::SendMessageW(m_hWnd, LB_GETITEMRECT, count - 1, reinterpret_cast<LPARAM>(&last));
      if (last.bottom < client.bottom) {
        RECT below = {client.left, last.bottom, client.right, client.bottom};
        DrawRowBackground(reinterpret_cast<HDC>(wParam), FALSE, FALSE, &below, -1, -1, nullptr);
      }
      result = 1;
      return TRUE;
    }
    case WM_PAINT:
    case WM_PRINTCLIENT: {
      if (GetCount() > 0) return FALSE;
      PAINTSTRUCT ps = {};
      // A DC in wParam belongs to the caller and is painted on directly. Without one, BeginPaint
      // and EndPaint are needed as a pair, because they validate the area; otherwise WM_PAINT
      // would keep coming.
      HDC hdc = reinterpret_cast<HDC>(wParam);
      HDC paintDc = hdc ? hdc : BeginPaint(m_hWnd, &ps);
      if (paintDc) {
        RECT client = {};
        GetClientRect(&client);
        DrawRowBackground(paintDc, FALSE, FALSE, &client, -1, -1, nullptr);
        DrawWhenNoItem(paintDc);
      }
      if (!hdc) EndPaint(m_hWnd, &ps);
      return TRUE;
    }
    case kReflectBase + WM_DRAWITEM:
      OnDrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      result = TRUE;
      return TRUE;
    case kReflectBase + WM_MEASUREITEM:
      reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)->itemHeight = static_cast<UINT>(m_rowHeight);
      result = TRUE;
      return TRUE;
    case kReflectBase + WM_COMPAREITEM:
      // Rows compare as equal, so the list gets no sort order from here.
      result = 0;
      return TRUE;
    case kReflectBase + WM_DELETEITEM:
      OnDeleteItem(reinterpret_cast<const DELETEITEMSTRUCT*>(lParam)->itemID);
      result = TRUE;
      return TRUE;
    case LB_DELETESTRING:
      // Rows are freed here, not only on the parent's WM_DELETEITEM: a
      // parent that does not hand that back must not leak them.
      if (static_cast<int>(wParam) >= 0 && static_cast<int>(wParam) < GetCount())
        OnDeleteItem(static_cast<UINT>(wParam));
      return FALSE;
    case LB_RESETCONTENT:
      for (int i = GetCount() - 1; i >= 0; --i) OnDeleteItem(static_cast<UINT>(i));
      return FALSE;
    case WM_SIZE:
      if (wParam != SIZE_MINIMIZED) {
        if (GetCount() <= 0 || !m_sections.empty()) {
          LayoutColumns(LOWORD(lParam));
          RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        }
      }
      return FALSE;
    case WM_MOUSEWHEEL:
      OnWheel(wParam);
      return TRUE;
    case WM_VSCROLL:
      // The skinned bar drives the list by SB_THUMBTRACK with the position
      // in the high word; some list boxes read the track position of their
      // own (hidden) bar instead, so the top row is set here.
      if (LOWORD(wParam) == SB_THUMBTRACK && !lParam) {
        // The thumb position is used as the index of the top row. It travels in 16 bits, so its
        // range is 0 to 65535.
        result = DefaultProc(LB_SETTOPINDEX, HIWORD(wParam), 0);
      } else {
        result = DefaultProc(msg, wParam, lParam);
      }
      ::SendMessageW(GetParent(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), kListScrolled),
                     reinterpret_cast<LPARAM>(m_hWnd));
      return TRUE;
    case WM_TIMER:
      // Other timer ids are left to the system list.
      if (wParam != kWbxTickTimer) return FALSE;
      OnTick();
      return TRUE;
    case WM_CAPTURECHANGED: {
      CWbxWnd* captured = m_captured;
      if (!captured) return FALSE;
      // Cleared before the callback, so a ReleaseCapture made from inside it finds nothing to
      // release and the widget hears of the loss once.
      m_captured = nullptr;
      captured->OnCaptureLost();
      return TRUE;
    }
    case WM_CREATE:
      // This also clears the sections, so columns must be added after Create; those added before
      // it are lost.
      Reset();
      ::SetTimer(m_hWnd, kWbxTickTimer, kWbxTickPeriod, nullptr);
      return FALSE;
    case WM_SETREDRAW:
      // Remembered here as well as passed on, because RedrawChild paints outside WM_PAINT and has
      // to know that redrawing is off.
      m_redrawEnabled = wParam ? TRUE : FALSE;
      return FALSE;
    case WM_DESTROY: {
      ::KillTimer(m_hWnd, kWbxTickTimer);
      // Hover ends before capture, for the reason given in RemoveChild, and both end before the
      // rows that hold the widgets are freed.
      if (CWbxWnd* old = m_hovered) {
        m_hovered = nullptr;
        old->OnMouseLeave();
      }
      if (CWbxWnd* captured = m_captured) {
        m_captured = nullptr;
        captured->OnCaptureLost();
      }
      // The rows go now, while this object still knows them.
      for (int i = GetCount() - 1; i >= 0; --i) OnDeleteItem(static_cast<UINT>(i));
      m_tools.clear();
      m_toolOfChild.clear();
      m_toolTip = nullptr;
      Reset();
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// --- rows ---------------------------------------------------------------------

void CWbxListBox::AddColumn(int section, int fixedWidth, float weight) {
  if (section < 0 || section >= static_cast<int>(m_sections.size())) return;
  // The column starts at its fixed width and x = 0. Its real place comes from the next
  // LayoutColumns, which WM_SIZE triggers.
  m_sections[section].push_back({fixedWidth, weight, 0, fixedWidth});
}

// Hands out the width section by section; 0 stands for the current client width. The fixed widths
// come off first and the weights share the rest: at width 300, two columns of fixed width 50 and
// weight 0.5 share 200, so they are 150 wide each at x = 0 and x = 150.
void CWbxListBox::LayoutColumns(int width) {
  if (width == 0) {
    RECT c = {};
    GetClientRect(&c);
    width = c.right - c.left;
  }
  for (auto& section : m_sections) {
    int fixed = 0;
    for (const ListColumn& c : section) fixed += c.fixedWidth;
    int free = width - fixed;
    // Fixed widths wider than the list leave nothing to share, and the columns then run past the
    // right edge.
    if (free < 0) free = 0;
    float remaining = 1.0f;
    int x = 0;
    for (ListColumn& c : section) {
      c.x = x;
      // Weights are used up from left to right and stop at a total of 1. With weights 0.75 and
      // 0.5, the second column gets the remaining 0.25, so 200 free pixels split into 150 and 50.
      float share = std::min(c.weight, remaining);
      c.width = static_cast<int>(static_cast<float>(free) * share) + c.fixedWidth;
      x += c.width;
      remaining -= c.weight;
      if (remaining < 0) remaining = 0;
    }
  }
}

int CWbxListBox::GetCount() const { return m_hWnd ? static_cast<int>(::SendMessageW(m_hWnd, LB_GETCOUNT, 0, 0)) : 0; }

// Null means a bad index, no window, or an item whose row was already freed, since OnDeleteItem
// sets the item data to 0. Callers have to check for it.
ListRow* CWbxListBox::RowAt(int index) const {
  if (!m_hWnd || index < 0) return nullptr;
  LRESULT data = ::SendMessageW(m_hWnd, LB_GETITEMDATA, index, 0);
  if (data == LB_ERR) return nullptr;
  return reinterpret_cast<ListRow*>(data);
}

// The cached index is trusted only after checking that the row is still there. If not, one pass
// renumbers the whole list, so later lookups of other rows are quick. After an insert at the top,
// a row cached at 3 fails the check and is found at 4; a row no longer in the list gives -1.
int CWbxListBox::IndexOfRow(ListRow* row) const {
  if (!row || !m_hWnd) return -1;
  if (row->cachedIndex >= 0 && RowAt(row->cachedIndex) == row) return row->cachedIndex;
  row->cachedIndex = -1;
  int count = GetCount();
  for (int i = 0; i < count; ++i)
    if (ListRow* r = RowAt(i)) r->cachedIndex = i;
  return row->cachedIndex;
}

// Returns the new index, -1 if the id is already in use, or the list's negative error. No
// reference is added to the widgets, yet FreeRow releases one for each, so a successful insert
// takes over the caller's. A row without an id stays out of m_idMap: it cannot be found by id, and
// OnTick does not reach its widgets.
int CWbxListBox::InsertItem(int index, const ListChildLayout* layouts, int count, int rowId) {
  bool hasId = !IsRowIdNone(rowId);
  if (hasId && m_idMap.count(rowId)) return -1;
  int at = static_cast<int>(::SendMessageW(m_hWnd, LB_INSERTSTRING, index, reinterpret_cast<LPARAM>(L"")));
  if (at < 0) return at;
  auto* row = new ListRow;
  row->id = rowId;
  row->cachedIndex = at;
  for (int i = 0; i < count && layouts; ++i) {
    const ListChildLayout& s = layouts[i];
    if (!s.child) continue;
    CWbxWnd* c = s.child;
    c->m_section = s.column;
    c->m_id = s.id;
    c->m_flags = s.flags;
    // The rectangle is relative to the widget's column and the top of its row, not to the list.
    c->m_rect = {s.x, s.y, s.x + s.cx, s.y + s.cy};
    c->m_owner = this;
    // Must be set before AddChild, which finds the row through it.
    c->m_rowItem = reinterpret_cast<UINT_PTR>(row);
    AddChild(c);
  }
  ::SendMessageW(m_hWnd, LB_SETITEMDATA, at, reinterpret_cast<LPARAM>(row));
  if (hasId) m_idMap[rowId] = row;
  // The callbacks come after the item data and the map are set, so a widget can already look up
  // its row and position. They run over a copy because a callback may add or remove widgets.
  std::vector<CWbxWnd*> children = row->children;
  for (CWbxWnd* c : children) {
    c->OnCreate();
    c->OnMove(c->m_rect.left, c->m_rect.top);
    c->OnSize(c->Width(), c->Height());
  }
  return at;
}

int CWbxListBox::FindItemIndex(int id) const {
  auto it = m_idMap.find(id);
  return it == m_idMap.end() ? -1 : IndexOfRow(it->second);
}

// Here n counts the stored widgets, not the layouts: layouts A, null, B give A for 0 and B for 1.
CWbxWnd* CWbxListBox::GetItemChild(int id, int n) const {
  auto it = m_idMap.find(id);
  if (it == m_idMap.end() || n < 0 || n >= static_cast<int>(it->second->children.size())) return nullptr;
  return it->second->children[n];
}

// Ends hover and capture for widgets of this row, so neither member is left pointing at a widget
// about to be released.
void CWbxListBox::DropRowState(ListRow* row) {
  auto belongs = [row](CWbxWnd* c) { return c && c->m_rowItem == reinterpret_cast<UINT_PTR>(row); };
  if (belongs(m_hovered)) {
    CWbxWnd* old = m_hovered;
    m_hovered = nullptr;
    old->OnMouseLeave();
  }
  if (belongs(m_captured)) ReleaseCapture(m_captured);
}

// The item data is cleared before the row is freed. A deletion can be seen twice, first as
// LB_DELETESTRING and then as the reflected WM_DELETEITEM, and the second pass finds null and does
// nothing.
void CWbxListBox::OnDeleteItem(UINT index) {
  ListRow* row = RowAt(static_cast<int>(index));
  if (!row) return;
  ::SendMessageW(m_hWnd, LB_SETITEMDATA, index, 0);
  FreeRow(row);
}

void CWbxListBox::FreeRow(ListRow* row) {
  DropRowState(row);
  if (!IsRowIdNone(row->id)) {
    auto it = m_idMap.find(row->id);
    // The id may by now belong to another row, so the entry goes only if it still points to this
    // one.
    if (it != m_idMap.end() && it->second == row) m_idMap.erase(it);
  }
  std::vector<CWbxWnd*> children;
  // Taken out of the row first, so a widget that calls RemoveChild while being destroyed does not
  // disturb this loop.
  children.swap(row->children);
  for (CWbxWnd* c : children) {
    RemoveTool(c);
    // The widget still has its owner and row during this call. Its links are cleared afterwards,
    // and Release comes last because it may drop the final reference.
    c->OnDestroy();
    c->m_flags = 0;
    c->m_id = 0;
    c->m_rect = {};
    c->m_owner = nullptr;
    c->m_rowItem = 0;
    c->m_section = 0;
    c->Release();
  }
  delete row;
}

// Null for a section or column that does not exist. Callers then use offset 0 and, when drawing,
// the full row width.
const ListColumn* CWbxListBox::ColumnOf(const ListRow* row, int column) const {
  if (!row || row->section < 0 || row->section >= static_cast<int>(m_sections.size())) return nullptr;
  const auto& cols = m_sections[row->section];
  if (column < 0 || column >= static_cast<int>(cols.size())) return nullptr;
  return &cols[column];
}

// Adds the row position, the column offset and the widget's own rectangle. A widget at (4, 5) in a
// column at x = 150, in a row at (0, 40), lands at (154, 45). On FALSE, when the row is not in the
// list, *out is not written.
BOOL CWbxListBox::ChildRectInList(CWbxWnd* child, RECT* out) const {
  auto* row = reinterpret_cast<ListRow*>(child->m_rowItem);
  int index = IndexOfRow(row);
  if (index < 0) return FALSE;
  RECT rowRect = {};
  if (::SendMessageW(m_hWnd, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&rowRect)) == LB_ERR) return FALSE;
  const ListColumn* col = ColumnOf(row, child->m_section);
  *out = child->m_rect;
  OffsetRect(out, rowRect.left + (col ? col->x : 0), rowRect.top);
  return TRUE;
}

// A negative index is ignored, so callers can pass a hot row of -1 without checking.
void CWbxListBox::InvalidateRow(int index) {
  RECT r = {};
  if (index >= 0 && ::SendMessageW(m_hWnd, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&r)) != LB_ERR)
    ::InvalidateRect(m_hWnd, &r, FALSE);
}

// --- IWbxWndManager -----------------------------------------------------------

void CWbxListBox::AddChild(CWbxWnd* child) {
  auto* row = child ? reinterpret_cast<ListRow*>(child->m_rowItem) : nullptr;
  if (row) row->children.push_back(child);
}

// Detaches the widget from its row but does not release it, and its owner and row links stay set.
// The reference remains with whoever removes it.
void CWbxListBox::RemoveChild(CWbxWnd* child) {
  if (!child) return;
  // Hover before capture: a pressed widget that loses its capture while
  // hovered takes it for a click.
  if (child == m_hovered) {
    m_hovered = nullptr;
    child->OnMouseLeave();
  }
  if (child == m_captured) ReleaseCapture(child);
  RemoveTool(child);
  if (auto* row = reinterpret_cast<ListRow*>(child->m_rowItem))
    row->children.erase(std::remove(row->children.begin(), row->children.end(), child), row->children.end());
}

void CWbxListBox::SetCapture(CWbxWnd* child) { CaptureForChild(m_captured, child, m_hWnd); }

void CWbxListBox::ReleaseCapture(CWbxWnd* child) {
  if (!child || child != m_captured) return;
  if (m_hWnd && ::GetCapture() == m_hWnd) {
    ::ReleaseCapture();  // WM_CAPTURECHANGED ends the widget's capture
    // The system call above delivers WM_CAPTURECHANGED before it returns, and that handler has
    // already told the widget. Going on would report the loss twice. The lines below serve the
    // case where the window does not hold the system capture.
    if (m_captured != child) return;
  }
  m_captured = nullptr;
  child->OnCaptureLost();
}

// Sends to the list's parent, not to the list itself, and gives 0 when there is no parent. Native
// list messages therefore need ::SendMessageW with m_hWnd.
LRESULT CWbxListBox::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND parent = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
  return parent ? ::SendMessageW(parent, message, wParam, lParam) : 0;
}

// The parent receives the row id in lParam, where a control would normally put its window handle,
// or -1 if the widget has no row.
LRESULT CWbxListBox::SendCommand(CWbxWnd* child, WORD code, WORD id) {
  auto* row = child ? reinterpret_cast<ListRow*>(child->m_rowItem) : nullptr;
  return SendMessage(WM_COMMAND, MAKEWPARAM(id, code), row ? static_cast<LPARAM>(row->id) : -1);
}

BOOL CWbxListBox::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND parent = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
  return parent ? ::PostMessageW(parent, message, wParam, lParam) : FALSE;
}

void CWbxListBox::MoveChild(CWbxWnd* child, int x, int y, int cx, int cy) {
  if (!child) return;
  RECT old = child->m_rect, now = {x, y, x + cx, y + cy};
  if (EqualRect(&old, &now)) return;
  RECT oldInList = {};
  // A hidden list is painted whole when shown.
  bool visible =
      m_redrawEnabled && child->IsVisible() && ::IsWindowVisible(m_hWnd) && ChildRectInList(child, &oldInList);
  // The old place in the list was worked out above, before this change, because both old and new
  // areas need repainting. The new rectangle is stored before the callbacks so that they see it.
  child->m_rect = now;
  if (old.left != x || old.top != y) child->OnMove(x, y);
  if (old.right - old.left != cx || old.bottom - old.top != cy) child->OnSize(cx, cy);
  RECT newInList = {};
  if (visible && ChildRectInList(child, &newInList)) {
    ::InvalidateRect(m_hWnd, &oldInList, FALSE);
    ::InvalidateRect(m_hWnd, &newInList, FALSE);
    if (m_immediateUpdate) ::UpdateWindow(m_hWnd);
  }
}

void CWbxListBox::ResizeChild(CWbxWnd* child, int cx, int cy) {
  if (child) MoveChild(child, child->m_rect.left, child->m_rect.top, cx, cy);
}

void CWbxListBox::MoveChildTo(CWbxWnd* child, int x, int y) {
  if (child) MoveChild(child, x, y, child->Width(), child->Height());
}

// In immediate mode this paints straight to the window, without waiting for WM_PAINT; in a batch
// it just invalidates. With force set, a hidden widget is accepted too, and its area is filled
// with the row background.
void CWbxListBox::RedrawChild(CWbxWnd* child, const RECT* rect, BOOL force, int part) {
  // A hidden list shows nothing painted now: it paints whole when shown.
  if (!child || !m_redrawEnabled || !m_hWnd || !::IsWindowVisible(m_hWnd)) return;
  if (!child->IsVisible() && !force) return;
  auto* row = reinterpret_cast<ListRow*>(child->m_rowItem);
  int index = IndexOfRow(row);
  RECT rowRect = {}, inList = {};
  if (index < 0 || ::SendMessageW(m_hWnd, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&rowRect)) == LB_ERR) return;
  if (!ChildRectInList(child, &inList)) return;
  RECT area = inList;
  // The rectangle is relative to the widget: {2, 2, 10, 10} in a widget at (154, 45) becomes {156,
  // 47, 164, 55}. It is cut to the widget, and nothing is painted if no part remains.
  if (rect) {
    RECT within = *rect;
    OffsetRect(&within, inList.left, inList.top);
    if (!IntersectRect(&area, &within, &inList)) return;
  }
  RECT client = {};
  GetClientRect(&client);
  if (!IntersectRect(&area, &area, &client)) return;
  if (!m_immediateUpdate) {
    ::InvalidateRect(m_hWnd, &area, FALSE);
    return;
  }
  HDC hdc = ::GetDC(m_hWnd);
  if (!hdc) return;
  // The clip is set in list coordinates, so it has to come before the origin moves to the row,
  // which is where DrawChild expects it.
  IntersectClipRect(hdc, area.left, area.top, area.right, area.bottom);
  int selected = static_cast<int>(::SendMessageW(m_hWnd, LB_GETCURSEL, 0, 0));
  if (child->IsVisible()) {
    POINT old;
    OffsetViewportOrgEx(hdc, rowRect.left, rowRect.top, &old);
    DrawChild(hdc, row, child, rowRect, index == m_hotRow, index == selected, index);
    SetViewportOrgEx(hdc, old.x, old.y, nullptr);
  } else {
    // A hidden widget's area gets the row background back.
    DrawRowBackground(hdc, index == m_hotRow, index == selected, &rowRect, index, row->id, &inList);
  }
  ::ReleaseDC(m_hWnd, hdc);
  (void)part;
}

// A widget gets one tool, and further calls are ignored until it is removed. The row must already
// be in the list so that the area can be computed, which holds from OnCreate onwards.
void CWbxListBox::AddTool(CWbxWnd* child, UINT_PTR value, const RECT* rect) {
  if (!child || m_toolOfChild.count(child)) return;
  RECT inList = {};
  if (!ChildRectInList(child, &inList)) return;
  UINT id = BookTool(child, value, rect);
  // The tooltip window is made for the first tool and then shared by the later ones; a handle
  // whose window has gone is replaced.
  if (!m_toolTip || !::IsWindow(m_toolTip)) {
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    m_toolTip =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hWnd, nullptr, ThisModule(), nullptr);
    m_toolOwner = m_hWnd;
  }
  if (!m_toolTip) return;
  RECT area = inList;
  if (rect) {
    area = *rect;
    OffsetRect(&area, inList.left, inList.top);
  }
  AddToToolTip(id, area);
}

void CWbxListBox::RemoveTool(CWbxWnd* child) { DropTools(child); }

// Turns immediate painting back on and paints at once what was invalidated during the batch.
void CWbxListBox::EndBatchUpdate() {
  m_immediateUpdate = TRUE;
  if (m_redrawEnabled && m_hWnd && ::IsWindowVisible(m_hWnd)) ::UpdateWindow(m_hWnd);
}

void CWbxListBox::DrawBackground(HDC hdc, const RECT* rect) {
  RECT area = {};
  if (rect) {
    area = *rect;
  } else {
    GetClipBox(hdc, &area);
  }
  DrawRowBackground(hdc, FALSE, FALSE, &area, -1, -1, nullptr);
}

void CWbxListBox::DrawRowBackground(HDC hdc, BOOL, BOOL, const RECT* rect, int, int, const RECT*) {
  auto brush = reinterpret_cast<HBRUSH>(GetClassLongPtrW(m_hWnd, GCLP_HBRBACKGROUND));
  if (!brush) brush = GetSysColorBrush(COLOR_WINDOW);
  FillRect(hdc, rect, brush);
}

// --- mouse --------------------------------------------------------------------

void CWbxListBox::RelayToToolTip(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!m_toolTip) return;
  // The tooltip control expects a message as it comes from the queue, so the time and the screen
  // position are filled in again.
  MSG m = {m_hWnd, msg, wParam, lParam, static_cast<DWORD>(GetMessageTime()), {}};
  GetCursorPos(&m.pt);
  ::SendMessageW(m_toolTip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
}

// Finds the widget for a mouse message and calls it with a point relative to that widget. TRUE
// keeps the message from the system list; FALSE lets native handling such as row selection go on.
BOOL CWbxListBox::RouteMouse(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  result = 0;
  if (msg != WM_SETCURSOR) RelayToToolTip(msg, wParam, lParam);
  if (msg >= WM_MBUTTONDOWN && msg <= WM_MBUTTONDBLCLK) return TRUE;
  POINT pt = PointOf(lParam);
  if (msg == WM_SETCURSOR) {
    if (reinterpret_cast<HWND>(wParam) != m_hWnd || LOWORD(lParam) != HTCLIENT) return TRUE;
    // For this message lParam holds a hit-test code and not a point, so the position is asked for
    // separately.
    GetCursorPos(&pt);
    ScreenToClient(&pt);
  }
  CWbxWnd* target = nullptr;
  POINT rel = pt;
  if (CWbxWnd* captured = m_captured) {
    RECT r = {};
    if (ChildRectInList(captured, &r)) {
      rel = {pt.x - r.left, pt.y - r.top};
      // A captured widget gets button messages wherever the mouse is. A move outside it ends its
      // hover but still reaches it below, and no other widget is entered meanwhile.
      if (msg != WM_MOUSEMOVE || PtInRect(&r, pt)) target = captured;
    }
    if (msg == WM_MOUSEMOVE && !target) {
      if (m_hovered == captured) {
        m_hovered = nullptr;
        captured->OnMouseLeave();
      }
      result = captured->OnMouseMove(rel);
      return TRUE;
    }
    if (!target) target = captured;
  } else {
    LRESULT hit = ::SendMessageW(m_hWnd, LB_ITEMFROMPOINT, 0, MAKELPARAM(pt.x, pt.y));
    // The list answers with the nearest row even for a point below the last one, so the row's
    // bottom edge is checked next. With rows ending at 120, a click at y = 200 names the last row
    // and is then turned into -1.
    int index = LOWORD(hit) == 0xFFFF ? -1 : LOWORD(hit);
    RECT rowRect = {};
    if (index >= 0 && (::SendMessageW(m_hWnd, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&rowRect)) == LB_ERR ||
                       pt.y >= rowRect.bottom))
      index = -1;
    if (m_hotTracking && msg == WM_MOUSEMOVE && index != m_hotRow) {
      int old = m_hotRow;
      m_hotRow = index;
      InvalidateRow(old);
      InvalidateRow(index);
    }
    ListRow* row = RowAt(index);
    if (row && row->section >= 0 && row->section < static_cast<int>(m_sections.size())) {
      const auto& cols = m_sections[row->section];
      int x = pt.x - rowRect.left;
      for (size_t ci = 0; ci < cols.size() && !target; ++ci) {
        // The right edge is exclusive: with columns at 0 and 150, both 150 wide, x = 150 belongs
        // to the second.
        if (x < cols[ci].x || x >= cols[ci].x + cols[ci].width) continue;
        POINT inCol = {x - cols[ci].x, pt.y - rowRect.top};
        // The first widget that fits wins. This matches the drawing order, where an earlier widget
        // covers a later one.
        for (CWbxWnd* c : row->children) {
          if (c->m_section != static_cast<int>(ci)) continue;
          if ((c->m_flags & (kWbxVisible | kWbxDisabled)) != kWbxVisible) continue;
          if (!PtInRect(&c->m_rect, inCol)) continue;
          target = c;
          rel = {inCol.x - c->m_rect.left, inCol.y - c->m_rect.top};
          break;
        }
      }
    }
  }
  switch (msg) {
    case WM_SETCURSOR:
      if (target && target->OnSetCursor(rel)) {
        result = TRUE;
        return TRUE;
      }
      return FALSE;
    case WM_MOUSEMOVE:
      if (target != m_hovered) {
        CWbxWnd* old = m_hovered;
        // The hover state changes before each callback, so a widget that calls back into the list
        // does not find the old one still hovered.
        m_hovered = nullptr;
        if (old) old->OnMouseLeave();
        m_hovered = target;
        if (target) target->OnMouseEnter(rel);
      }
      if (!target) return FALSE;
      result = target->OnMouseMove(rel);
      // A move the widget answers with 0 also goes on to the system list.
      return result != 0;
    case WM_LBUTTONDOWN:
      if (!target) return FALSE;
      return target->OnLButtonDown(rel);
    case WM_LBUTTONUP:
      if (!target) return FALSE;
      return target->OnLButtonUp(rel);
    case WM_LBUTTONDBLCLK:
      if (!target) return FALSE;
      return target->OnLButtonDblClk(rel);
    default:  // right button: not for the widgets, nor for the native list over one
      return target != nullptr;
  }
}

void CWbxListBox::OnWheel(WPARAM wParam) {
  // Small wheel steps add up until they make a full line of 120. Three steps of 50 reach 150 on
  // the third, which scrolls one line and keeps 30. A positive sum scrolls up.
  m_wheelRemainder += static_cast<short>(HIWORD(wParam));
  int n = std::abs(m_wheelRemainder) / 120;
  WPARAM code = m_wheelRemainder > 0 ? SB_LINEUP : SB_LINEDOWN;
  // Sent through WM_VSCROLL so that the parent gets its scroll notice for wheel scrolling too.
  for (int i = 0; i < n; ++i) ::SendMessageW(m_hWnd, WM_VSCROLL, code, 0);
  m_wheelRemainder %= 120;  // C++ keeps the dividend's sign: -250 leaves -10
}

void CWbxListBox::OnTick() {
  // The tick notices that the mouse has left the list, for instance for another window on top,
  // when no further move arrives to say so. A captured widget is exempt, as it may follow the
  // mouse outside.
  if ((m_hotRow >= 0 || m_hovered) && !m_captured) {
    POINT cursor = {};
    GetCursorPos(&cursor);
    RECT client = {};
    GetClientRect(&client);
    MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
    if (!PtInRect(&client, cursor) || WindowFromPoint(cursor) != m_hWnd) {
      if (CWbxWnd* old = m_hovered) {
        m_hovered = nullptr;
        old->OnMouseLeave();
      }
      if (m_hotTracking && m_hotRow >= 0) {
        int old = m_hotRow;
        m_hotRow = -1;
        InvalidateRow(old);
      }
    }
  }
  // A tick may add or remove rows and widgets: walk a copy and check each
  // widget is still where it was.
  std::vector<std::pair<ListRow*, std::vector<CWbxWnd*>>> rows;
  rows.reserve(m_idMap.size());
  for (auto& entry : m_idMap) rows.emplace_back(entry.second, entry.second->children);
  for (auto& entry : rows) {
    for (CWbxWnd* c : entry.second) {
      auto it = m_idMap.find(entry.first->id);
      if (it == m_idMap.end() || it->second != entry.first) break;
      const auto& now = entry.first->children;
      if (std::find(now.begin(), now.end(), c) != now.end()) c->OnTimer();
    }
  }
}

// --- drawing ------------------------------------------------------------------

void CWbxListBox::DrawChild(HDC hdc, ListRow* row, CWbxWnd* child, const RECT& rowRect, BOOL hot, BOOL selected,
                            int index) {
  // Expects the DC origin at the top left of the row, so the coordinates here are relative to the
  // row. Both callers move the origin first.
  const ListColumn* col = ColumnOf(row, child->m_section);
  int colX = col ? col->x : 0;
  int rowWidth = rowRect.right - rowRect.left;
  if (colX + child->m_rect.left >= rowWidth) return;
  int colWidth = col ? col->width : rowWidth;
  if (colX + colWidth > rowWidth) colWidth = rowWidth - colX;
  // Tells the widget how much of its width fits, or -1 when it fits whole. In a column 150 wide, a
  // widget from 100 to 180 gets 50. The column was first cut to the row, so a narrow list shortens
  // this too.
  int limit = child->m_rect.right > colWidth ? colWidth - child->m_rect.left : -1;
  RECT r = child->m_rect;
  OffsetRect(&r, colX, 0);
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (child->m_flags & kWbxBackground) {
    RECT rowLocal = {0, 0, rowWidth, rowRect.bottom - rowRect.top};
    CBufferDC* buffer = (w <= kBackgroundBufferWidth && h <= kBackgroundBufferHeight) ? GetBackgroundBuffer() : nullptr;
    if (buffer) {
      HDC b = buffer->GetDC();
      // Moves the origin so that the widget's corner falls on (0, 0) of the buffer while the
      // background is drawn in row coordinates. It is reset before the widget paints, since a
      // widget draws from its own (0, 0).
      SetViewportOrgEx(b, -r.left, -r.top, nullptr);
      SelectClipRgn(b, nullptr);
      DrawRowBackground(b, hot, selected, &rowLocal, index, row->id, &r);
      SetViewportOrgEx(b, 0, 0, nullptr);
      child->OnPaint(b, limit, 0);
      BitBlt(hdc, r.left, r.top, w, h, b, 0, 0, SRCCOPY);
    } else {
      // Without a fitting buffer, the background goes straight to the target, clipped to the
      // widget. The clip is undone before the widget paints.
      int saved = SaveDC(hdc);
      IntersectClipRect(hdc, r.left, r.top, r.right, r.bottom);
      DrawRowBackground(hdc, hot, selected, &rowLocal, index, row->id, &r);
      RestoreDC(hdc, saved);
      POINT old;
      OffsetViewportOrgEx(hdc, r.left, r.top, &old);
      child->OnPaint(hdc, limit, 0);
      SetViewportOrgEx(hdc, old.x, old.y, nullptr);
    }
  } else {
    POINT old;
    OffsetViewportOrgEx(hdc, r.left, r.top, &old);
    child->OnPaint(hdc, limit, 0);
    SetViewportOrgEx(hdc, old.x, old.y, nullptr);
  }
  // Takes the finished area out of the clip, so later widgets and the row background cannot paint
  // over it. A widget without kWbxBackground must therefore fill its whole rectangle itself.
  ExcludeClipRect(hdc, r.left, r.top, r.right, r.bottom);
}

void CWbxListBox::OnDrawItem(const DRAWITEMSTRUCT* dis) {
  // The system reports item -1 for an empty list, and there is no row to draw then.
  if (!dis || static_cast<int>(dis->itemID) < 0) return;
  auto* row = reinterpret_cast<ListRow*>(dis->itemData);
  if (!row) return;
  HDC hdc = dis->hDC;
  int saved = SaveDC(hdc);
  const RECT& rr = dis->rcItem;
  IntersectClipRect(hdc, rr.left, rr.top, rr.right, rr.bottom);
  int index = static_cast<int>(dis->itemID);
  BOOL hot = index == m_hotRow;
  BOOL selected = (dis->itemState & ODS_SELECTED) != 0;
  POINT old;
  OffsetViewportOrgEx(hdc, rr.left, rr.top, &old);
  // A copy, because painting a widget may change the row's list of widgets.
  std::vector<CWbxWnd*> children = row->children;
  for (CWbxWnd* c : children)
    if (c->IsVisible()) DrawChild(hdc, row, c, rr, hot, selected, index);
  SetViewportOrgEx(hdc, old.x, old.y, nullptr);
  // The background comes last and fills what the widgets left free, so no pixel is first erased
  // and then covered, which would flicker. The origin is back in list coordinates here, to match
  // rr. RestoreDC then removes the exclusions, so the next row starts with a full clip.
  DrawRowBackground(hdc, hot, selected, &rr, index, row->id, nullptr);
  RestoreDC(hdc, saved);
}

// --- CWBListBox ---------------------------------------------------------------

BOOL CWBListBox::ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (msg) {
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE: {
      BOOL handled = CWbxListDrawWhenNoItem<CWbxListBox>::ProcessWindowMessage(hWnd, msg, wParam, lParam, result);
      // The native handling runs here, before the row hooks, so the parent is notified once the
      // list is up to date. That is why this branch returns TRUE: FALSE would make WindowProc run
      // the native handling a second time.
      if (!handled) result = DefaultProc(msg, wParam, lParam);
      switch (msg) {
        case WM_LBUTTONDBLCLK:
          OnRowDblClk(wParam, lParam);
          break;
        case WM_RBUTTONDOWN:
          OnRowRButtonDown(wParam, lParam);
          break;
        case WM_RBUTTONUP:
          OnRowRButtonUp(wParam, lParam);
          break;
        case WM_LBUTTONUP:
          // Left button up and mouse move reach their hooks only if no widget took them. The
          // double click and right button hooks above run either way.
          if (!handled) OnRowLButtonUp(wParam, lParam);
          break;
        default:
          if (!handled) OnRowMouseMove(wParam, lParam);
          break;
      }
      return TRUE;
    }
    default:
      return CWbxListDrawWhenNoItem<CWbxListBox>::ProcessWindowMessage(hWnd, msg, wParam, lParam, result);
  }
}

// Tests the row rectangles one by one, so a point below the last row gives -1 without a further
// check.
int CWBListBox::RowFromPoint(LPARAM lParam) const {
  POINT pt = PointOf(lParam);
  int count = GetCount();
  for (int i = 0; i < count; ++i) {
    RECT r = {};
    if (::SendMessageW(m_hWnd, LB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r)) != LB_ERR && PtInRect(&r, pt)) return i;
  }
  return -1;
}

// Here lParam is the list's window handle, unlike SendCommand, which puts a row id there. A parent
// has to tell the two apart by the notification code.
void CWBListBox::Notify(WORD code) {
  HWND parent = ::GetParent(m_hWnd);
  if (parent) ::SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), code), reinterpret_cast<LPARAM>(m_hWnd));
}

void CWBListBox::OnRowDblClk(WPARAM, LPARAM lParam) {
  if (RowFromPoint(lParam) >= 0) Notify(kListRowDblClk);
}

void CWBListBox::OnRowRButtonDown(WPARAM, LPARAM lParam) {
  int row = RowFromPoint(lParam);
  // The system list does not select on a right click, so it is done here. LB_SETCURSEL sends the
  // parent no selection notice.
  if (row >= 0) ::SendMessageW(m_hWnd, LB_SETCURSEL, row, 0);
}

void CWBListBox::OnRowRButtonUp(WPARAM, LPARAM lParam) {
  if (RowFromPoint(lParam) >= 0) Notify(kListRowRButtonUp);
}

void CWBListBox::OnRowLButtonUp(WPARAM, LPARAM lParam) {
  if (RowFromPoint(lParam) >= 0) Notify(kListRowLButtonUp);
}

LRESULT CWBListBox::SendCommand(CWbxWnd* child, WORD code, WORD id) {
  // Code 0 is replaced by kListChildCommand; other codes pass unchanged.
  return CWbxListBox::SendCommand(child, code == 0 ? static_cast<WORD>(kListChildCommand) : code, id);
}

void CWBListBox::DrawRowBackground(HDC hdc, BOOL, BOOL selected, const RECT* rect, int index, int rowId, const RECT*) {
  // Areas less than 30 high take this branch whatever their row or selection state, including a
  // thin strip left below the last row.
  if (rect->bottom - rect->top < 30) {
    if (CWbxBitmap* skin = GetSkin(207))
      skin->DrawRect(hdc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, 0);
    return;
  }
  if (IsRowIdNone(rowId)) {
    FillRect(hdc, rect, g_hWhiteBrush ? g_hWhiteBrush : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    return;
  }
  int frame = 2;
  // Stripes restart at each group, counted from the nearest row above with a negative id. With
  // that row at 4, row 5 gets frame 0 and row 6 gets frame 1. A selected row keeps frame 2 and
  // skips the search.
  if (!selected) frame = ((index - FindGroupStartIndex(this, index)) % 2 == 0) ? 1 : 0;
  if (CWbxBitmap* skin = GetSkin(1008)) skin->DrawRow(hdc, rect->left, rect->top, rect->right - rect->left, frame);
}

// --- CConfirmListbox ----------------------------------------------------------

BOOL CConfirmListbox::ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      // Posted, not sent, so the parent sees its copy after the list is done with the message. The
      // point stays relative to the list, so the parent must convert it before using it as its
      // own. Double clicks and the wheel are not copied.
      if (HWND parent = ::GetParent(hWnd)) ::PostMessageW(parent, msg, wParam, lParam);
      break;
    default:
      break;
  }
  return CWBListBox::ProcessWindowMessage(hWnd, msg, wParam, lParam, result);
}
