/*
 * Runs the two-row choice between the start screen and the desktop, keeping radios, badges and
 * hover tips in step with the stored setting. Creation inserts both rows and then fills them from
 * IsBootToDesktopOn. Each row paint posts its hot state to the parent, which starts or stops one
 * timer per row; a timer that runs out shows that row's tip, and a cold paint hides it. A radio
 * click arrives as WM_COMMAND, writes the setting and moves the badges only when the write
 * succeeded. Tips are made on demand, kept in a map by row id and deleted with the window.
 */
#include "extras/win8setting.h"

#include "boottime/svchelper.h"
#include "extras/startscreen.h"
#include "platform/atlstr.h"
#include "ui/framework/dialogs.h"
#include "ui/framework/fonts.h"
#include "ui/framework/skintable.h"

namespace {

// All five are greys with equal bytes, so COLORREF's blue-green-red order makes no difference
// here; it would for any other colour.
const COLORREF kTitleColour = 0x6F6F6F;
const COLORREF kLabelColour = 0x444444;
const COLORREF kDescriptionColour = 0x999999;
const COLORREF kHotRowColour = 0xF3F3F3;
const COLORREF kWhite = 0xFFFFFF;
const UINT kHoverDelayMs = 200;

CString Str(UINT id) { return CString(LoadFrameworkString(id).c_str()); }

// An opaque ExtTextOutW without text fills the rectangle in the background colour, so there is no
// brush to create and free. The DC's former background colour is put back afterwards.
void FillOpaque(HDC hdc, const RECT* rect, COLORREF colour) {
  COLORREF old = SetBkColor(hdc, colour);
  ExtTextOutW(hdc, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
  SetBkColor(hdc, old);
}

// Any class other than Windows 10 and 8.1 gets string 34304, the same one FillRows puts into the
// Windows 8 label.
CString SystemName() {
  switch (GetStartScreenClass()) {
    case kStartScreenWin10:
      return Str(34532);
    case kStartScreenWin81:
      return Str(34345);
    default:
      return Str(34304);
  }
}

}  // namespace

// --- badge ----------------------------------------------------------------------

void CMetroItemTip::SetText(const wchar_t* text) {
  m_text = text ? text : L"";
  SIZE size = {};
  // Measured in the font OnPaint draws with; change both together or the text no longer fits. A 60
  // px text gives an 80 px badge: OnPaint starts at x = 10, which leaves 10 px on each side.
  MeasureTextExtent(m_text.c_str(), static_cast<int>(m_text.size()), g_FontTable[2], &size);
  int height = 0;
  // The height comes from the image alone, so SetImage has to come before SetText; without an
  // image the badge is 0 px high.
  if (m_image) {
    m_image->Load();
    height = m_image->Height();
  }
  const int width = size.cx + 20;
  // Once the badge belongs to a manager, the resize goes through it; before that only the
  // rectangle is changed, with the top left corner kept.
  if (m_owner) {
    m_owner->ResizeChild(this, width, height);
  } else {
    m_rect.right = m_rect.left + width;
    m_rect.bottom = m_rect.top + height;
  }
}

void CMetroItemTip::OnPaint(HDC hdc, int, int) {
  if (m_image) m_image->DrawRow(hdc, 0, 0, Width(), 0);
  RECT r = {10, 2, Width(), Height()};
  int oldMode = SetBkMode(hdc, TRANSPARENT);
  COLORREF oldColour = SetTextColor(hdc, kWhite);
  HGDIOBJ oldFont = SelectObject(hdc, g_FontTable[2]);
  DrawTextW(hdc, m_text.c_str(), static_cast<int>(m_text.size()), &r, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  SelectObject(hdc, oldFont);
  SetTextColor(hdc, oldColour);
  SetBkMode(hdc, oldMode);
}

// --- lists ----------------------------------------------------------------------

COptmizeListbox::~COptmizeListbox() {
  // The list holds one reference on m_owned and gives it up here, so whoever sets the field must
  // hand over a reference.
  if (m_owned) m_owned->Release();
}

void COptmizeListbox::DrawWhenNoItem(HDC hdc) {
  // The match is on the exact text, so the literal has to change along with the wording set
  // elsewhere. Any other text is still drawn when the list is done.
  if (m_done && m_text == L"\x6240\x6709\x9879\x76ee\x5df2\x7ecf\x4f18\x5316\x5b8c\x6bd5")
    return;  // 所有项目已经优化完毕
  CWBListBox::DrawWhenNoItem(hdc);
}

void CWin8MetroListbox::DrawRowBackground(HDC hdc, BOOL hot, BOOL, const RECT* rect, int index, int rowId,
                                          const RECT*) {
  FillOpaque(hdc, rect, hot ? kHotRowColour : kWhite);
  // The parent times the hover from these: a row that stays hot is not
  // repainted, so its timer runs out only while the pointer rests on it.
  if (index >= 0 && !IsRowIdNone(rowId))
    if (HWND parent = ::GetParent(m_hWnd)) ::PostMessageW(parent, GetCheckShowMetroTopMsg(), hot ? 1 : 0, rowId);
}

// A release outside the rows is dropped. The notice is sent, not posted, so the parent has
// finished handling it when this returns.
void CWin8MetroListbox::OnRowLButtonUp(WPARAM, LPARAM lParam) {
  int row = RowFromPoint(lParam);
  HWND parent = ::GetParent(m_hWnd);
  if (row < 0 || !parent) return;
  ::SendMessageW(m_hWnd, LB_SETCURSEL, row, 0);
  ::SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), kListRowLButtonUp), reinterpret_cast<LPARAM>(m_hWnd));
}

void CWin8MetroListbox::OnRowMouseMove(WPARAM, LPARAM lParam) {
  ListRow* row = RowAt(RowFromPoint(lParam));
  if (row && IsRowIdNone(row->id)) ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
}

// --- window ---------------------------------------------------------------------

CWndWin8Setting::~CWndWin8Setting() {
  // The window goes first, while the title, list and tip map that its message handlers use still
  // exist.
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  // Closing the handle does not stop the thread; it may still be running and goes on by itself.
  if (m_starterThread != INVALID_HANDLE_VALUE && m_starterThread) CloseHandle(m_starterThread);
  m_starterThread = INVALID_HANDLE_VALUE;
  for (auto& entry : m_styleTips) delete entry.second;
  m_styleTips.clear();
}

void CWndWin8Setting::DrawBackground(HDC hdc, const RECT* rect) { FillOpaque(hdc, rect, kWhite); }

CWbxWnd* CWndWin8Setting::RowChild(int rowId, int index) const { return m_list.GetItemChild(rowId, index); }

CWndBootStyleWrap* CWndWin8Setting::StyleTip(int rowId) const {
  auto it = m_styleTips.find(rowId);
  return it == m_styleTips.end() ? nullptr : it->second;
}

LRESULT CWndWin8Setting::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  m_title.Create(this, kWbxVisible | kWbxAutoSize);
  m_title.m_defaultFont = g_FontTable[3];
  m_title.SetTextColor(kTitleColour);
  CString title;
  title.Format(Str(34333), SystemName().GetString());
  m_title.SetText(title);

  const RECT empty = {};
  if (m_list.Create(m_hWnd, empty, kWin8ListId)) {
    m_list.AddColumn(0, 500, 1.0f);
    m_list.m_hotTracking = TRUE;
    LONG style = ::GetWindowLongW(m_list, GWL_STYLE);
    if (!(style & LBS_NOSEL)) ::SetWindowLongW(m_list, GWL_STYLE, style | LBS_NOSEL);
    ::SetFocus(m_list);
    ::SendMessageW(m_list, WM_SETREDRAW, FALSE, 0);
    // The row height is set before the rows go in, and both rows exist before FillRows looks up
    // their children by id. Redraw is off meanwhile, so the list appears once, already filled.
    m_list.m_rowHeight = kWin8RowHeight;
    InsertRow(kWin8ModernRowId);
    InsertRow(kWin8DesktopRowId);
    FillRows();
    ::SendMessageW(m_list, WM_SETREDRAW, TRUE, 0);
    ::RedrawWindow(m_list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }

  // A failed start is stored as INVALID_HANDLE_VALUE, the member's one mark for "no thread".
  HANDLE thread = CVantalKrnlSvcHelper::StartInBackground();
  m_starterThread = thread ? thread : INVALID_HANDLE_VALUE;
  return 0;
}

void CWndWin8Setting::InsertRow(int rowId) {
  const bool modern = rowId == kWin8ModernRowId;
  // The badge's x follows the length of the label before it: 220 for the start-screen row on
  // Windows 8.1, 330 for that row elsewhere, 303 for the desktop row.
  const int badgeX = modern ? (GetStartScreenClass() == kStartScreenWin81 ? 220 : 330) : 303;
  // The order must match the kWin8Radio to kWin8RestartBadge indexes, because RowChild finds the
  // children by them and the callers cast the result to the class expected there.
  CWbxWnd* children[5] = {new CWin8Radiobox, new CWbxTextWnd, new CWbxTextWnd, new CMetroItemTip, new CMetroItemTip};
  const UINT visible = kWbxVisible | kWbxAutoSize;
  // The badges are created without kWbxVisible and stay hidden until SetBadge shows them.
  const ListChildLayout layouts[5] = {
      {0, children[kWin8Radio], 41, 25, 0, 0, UINT(modern ? kWin8ModernRadioId : kWin8DesktopRadioId), visible},
      {0, children[kWin8Label], 80, 15, 175, 20, 0, visible},
      {0, children[kWin8Description], 80, 35, 0, 0, 0, visible},
      {0, children[kWin8CurrentBadge], badgeX, 10, 0, 0, 0, kWbxBackground},
      {0, children[kWin8RestartBadge], badgeX, 10, 0, 0, 0, kWbxBackground},
  };
  // After a failed insert the five children still belong to this function and are freed here;
  // after a successful one they are the list's.
  if (m_list.InsertItem(-1, layouts, 5, rowId) < 0)
    for (CWbxWnd* c : children) delete c;
}

void CWndWin8Setting::FillRows() {
  // Read once for both rows, so exactly one of them is marked as current.
  const bool desktop = IsBootToDesktopOn();
  for (int rowId : {kWin8ModernRowId, kWin8DesktopRowId}) {
    const bool modern = rowId == kWin8ModernRowId;
    const bool current = modern ? !desktop : desktop;
    if (auto* radio = static_cast<CWbxCheckBox*>(RowChild(rowId, kWin8Radio))) {
      radio->SetText(L" ");
      radio->m_ticked = current ? TRUE : FALSE;
      radio->Redraw();
    }
    CString label;
    if (!modern) {
      label = Str(34294);
    } else if (GetStartScreenClass() != kStartScreenWin8) {
      label = Str(34445);
    } else {
      label.Format(Str(34292), Str(34304).GetString());
    }
    if (auto* text = static_cast<CWbxTextWnd*>(RowChild(rowId, kWin8Label))) {
      text->SetTextColor(kLabelColour);
      text->SetText(label);
    }
    if (auto* text = static_cast<CWbxTextWnd*>(RowChild(rowId, kWin8Description))) {
      text->SetTextColor(kDescriptionColour);
      text->SetText(Str(modern ? 34293 : 34295));
    }
    const UINT badgeTexts[2] = {34307, 34308};
    for (int i = 0; i < 2; ++i) {
      if (auto* badge = static_cast<CMetroItemTip*>(RowChild(rowId, kWin8CurrentBadge + i))) {
        badge->SetImage(GetSkinH3(34325));
        badge->SetFrame(0);
        badge->SetText(Str(badgeTexts[i]));
      }
    }
    if (current) SetBadge(rowId, kWin8CurrentBadge, true);
  }
}

void CWndWin8Setting::SetBadge(int rowId, int index, bool visible) {
  CWbxWnd* badge = RowChild(rowId, index);
  if (!badge) return;
  badge->SetVisible(visible);
  badge->Redraw(nullptr, TRUE);
}

LRESULT CWndWin8Setting::OnSize(UINT, WPARAM, LPARAM lParam, BOOL&) {
  m_title.MoveTo(80, 12);
  if (m_list.m_hWnd) ::SetWindowPos(m_list, nullptr, 0, 29, LOWORD(lParam), HIWORD(lParam), SWP_NOZORDER);
  return 0;
}

LRESULT CWndWin8Setting::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  for (int rowId : {kWin8ModernRowId, kWin8DesktopRowId}) {
    // The timer id is the base plus the row id: 5505 + 5503 = 11008 for the start screen, 11009
    // for the desktop. SetTimer repeats, so the timer is killed at its first tick.
    if (wParam == UINT_PTR(kWin8HoverTimerBase + rowId)) {
      KillTimer(wParam);
      ShowStyleTip(rowId);
      return 0;
    }
  }
  handled = FALSE;
  return 0;
}

LRESULT CWndWin8Setting::OnCheckShowMetroTop(WPARAM hot, LPARAM rowId) {
  if (rowId != kWin8ModernRowId && rowId != kWin8DesktopRowId) return 0;
  const UINT_PTR timer = UINT_PTR(kWin8HoverTimerBase + rowId);
  if (hot) {
    // Setting a timer that is already running restarts it, so each hot paint begins the 200 ms
    // anew.
    SetTimer(timer, kHoverDelayMs, nullptr);
    return 0;
  }
  KillTimer(timer);
  CWndBootStyleWrap* tip = StyleTip(int(rowId));
  if (tip && tip->m_hWnd && ::IsWindow(tip->m_hWnd)) tip->HideAll();
  return 0;
}

void CWndWin8Setting::ShowStyleTip(int rowId) {
  POINT cursor = {};
  ::GetCursorPos(&cursor);
  const int x = cursor.x + 20, y = cursor.y + 20;
  // A tip that is already on screen stays where it is; only a hidden one is moved to the cursor
  // and shown again.
  if (CWndBootStyleWrap* tip = StyleTip(rowId)) {
    if (tip->m_hWnd && ::IsWindow(tip->m_hWnd) && !::IsWindowVisible(tip->m_hWnd)) {
      ::MoveWindow(tip->m_hWnd, x, y, kStyleTipFrameWidth, kStyleTipFrameHeight, TRUE);
      ::ShowWindow(tip->m_hWnd, SW_SHOW);
    }
    return;
  }
  auto* tip = new CWndBootStyleWrap;
  tip->m_style = rowId == kWin8ModernRowId ? kBootStyleMetro : kBootStyleDesktop;
  if (!tip->CreatePopup(::FindWindowW(L"RezuveRadiMainClass", nullptr), x, y)) {
    delete tip;  // the next rest on the row tries again
    return;
  }
  m_styleTips[rowId] = tip;
}

void CWndWin8Setting::HideAllStyleTips() {
  for (auto& entry : m_styleTips) {
    CWndBootStyleWrap* tip = entry.second;
    // Hidden tips stay in the map, so the next hover reuses them.
    if (tip->m_hWnd && ::IsWindow(tip->m_hWnd) && ::IsWindowVisible(tip->m_hWnd)) tip->HideAll();
  }
}

LRESULT CWndWin8Setting::OnCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (HIWORD(wParam) == kListChildCommand) {
    if (LOWORD(wParam) == kWin8ModernRadioId) {
      OnChooseModern();
      return 0;
    }
    if (LOWORD(wParam) == kWin8DesktopRadioId) {
      OnChooseDesktop();
      return 0;
    }
  }
  handled = FALSE;
  return 0;
}

// Needs the other row's radio to exist; both callers check that first. False means it was not
// ticked, so the clicked row was already the choice.
bool CWndWin8Setting::UntickOther(int otherRowId) {
  auto* other = static_cast<CWbxCheckBox*>(RowChild(otherRowId, kWin8Radio));
  const bool was = other->m_ticked != FALSE;
  other->m_ticked = FALSE;
  other->m_indeterminate = FALSE;
  other->Redraw();
  return was;
}

void CWndWin8Setting::OnChooseModern() {
  if (!RowChild(kWin8ModernRowId, kWin8Radio) || !RowChild(kWin8DesktopRowId, kWin8Radio)) return;
  // Clicking the row that is already chosen ends here, without a write or a badge change.
  if (!UntickOther(kWin8DesktopRowId)) return;
  if (!ResetBootToDesktop()) return;
  SetBadge(kWin8DesktopRowId, kWin8CurrentBadge, false);
  SetBadge(kWin8DesktopRowId, kWin8RestartBadge, false);
  SetBadge(kWin8ModernRowId, kWin8CurrentBadge, false);
  // The change takes effect after a restart, so neither row keeps the "current" badge and the
  // chosen one gets the restart badge.
  SetBadge(kWin8ModernRowId, kWin8RestartBadge, true);
}

// Mirrors OnChooseModern with the rows swapped; keep the two in step.
void CWndWin8Setting::OnChooseDesktop() {
  if (!RowChild(kWin8ModernRowId, kWin8Radio) || !RowChild(kWin8DesktopRowId, kWin8Radio)) return;
  if (!UntickOther(kWin8ModernRowId)) return;
  if (!SetBootToDesktop(true)) return;
  SetBadge(kWin8ModernRowId, kWin8CurrentBadge, false);
  SetBadge(kWin8ModernRowId, kWin8RestartBadge, false);
  SetBadge(kWin8DesktopRowId, kWin8CurrentBadge, false);
  SetBadge(kWin8DesktopRowId, kWin8RestartBadge, true);
}
