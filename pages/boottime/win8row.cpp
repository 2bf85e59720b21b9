/*
 * Shows a tip window just under a start-screen row while the pointer is on it. The row controller
 * listens to state changes through a sink advised in Attach, and its first ShowTip creates the
 * tip, whose content is built from a layout file during WM_CREATE and then filled for one of two
 * styles. Later hovers move and show the same window, and leaving only hides it. The controller
 * owns the tip and must drop its sinks before it lets go of the row.
 */
#include "pages/boottime/win8row.h"
#include "ui/weave/elements.h"

#include <new>

#include "boottime/boottip.h"
#include "module/suite/suite.h"
#include "pages/boottime/bootpanel.h"
#include "module/errors/VNTL.h"

namespace {

// The element's rectangle in screen coordinates, through its host window.
RECT ScreenRectOf(IWeaveElement* element, POINT* clientOrigin) {
  // Example: a row at (10, 40) in a parent at (5, 100) under a root at (0, 0), with the host's
  // client area at screen (300, 200), ends with its corner at (10+5+0+300, 40+100+0+200) = (315,
  // 340). Without a host window nothing is converted and clientOrigin receives (0, 0).
  RECT r = {0, 0, 0, 0};
  HWND host = GetWeaveElementHostWindow(element);
  RECT client = {0, 0, 0, 0};
  if (host && SUCCEEDED(CComPtr<IWeaveElement>(element)->GetRect(&r))) {
    // Rectangles are in the parent's coordinates: walk up to the root.
    CComPtr<IWeaveElement> parent;
    element->GetParentElement(&parent);
    while (parent) {
      RECT p = {0, 0, 0, 0};
      parent->GetRect(&p);
      OffsetRect(&r, p.left, p.top);
      CComPtr<IWeaveElement> up;
      parent->GetParentElement(&up);
      parent = up;
    }
    POINT origin = {0, 0};
    ClientToScreen(host, &origin);
    OffsetRect(&r, origin.x, origin.y);
    client.left = origin.x;
    client.top = origin.y;
  }
  if (clientOrigin) *clientOrigin = {client.left, client.top};
  return r;
}

}  // namespace

// --- CBootTimeWin8Tip ------------------------------------------------------------------------

CBootTimeWin8Tip::~CBootTimeWin8Tip() {
  // The window goes first, while the object that handles its messages is still whole. The element
  // references follow, and the loader's application comes last, after everything that was made
  // through it.
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  m_description.Release();
  m_picture.Release();
  m_body.Release();
  m_row.Release();
  m_windowHost.Release();
  m_loader.application.Release();
}

HWND CBootTimeWin8Tip::CreateTipWindow(HWND owner, const RECT& rect) {
  return Create(owner, const_cast<RECT&>(rect), nullptr, WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                WS_EX_TOOLWINDOW);
}

BOOL CBootTimeWin8Tip::ProcessWindowMessage(HWND, UINT uMsg, WPARAM, LPARAM, LRESULT& lResult, DWORD dwMsgMapID) {
  // Runs inside window creation, so m_hWnd is already set when BuildContent uses it. An exception
  // must not pass through the window procedure. The 0 result lets creation go on even when the
  // content could not be built.
  if (dwMsgMapID != 0 || uMsg != WM_CREATE) return FALSE;
  try {
    BuildContent();
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  lResult = 0;
  return TRUE;
}

void CBootTimeWin8Tip::BuildContent() {
  CComPtr<IWeaveElement> root = BuildTipWindowLayout(m_loader, m_hWnd, kLayoutFile, *this);
  if (!root) return;
  root->QueryInterface(IID_IWeavePageRoot, reinterpret_cast<void**>(&m_root));
  m_body = FindWeaveChild(root, kBodyId, 1);
  FillContent();
}

void CBootTimeWin8Tip::FillContent() {
  m_picture = FindWeaveChild(m_body, kPictureId, 1);
  m_description = FindWeaveChildControl(m_body, kDescriptionId, 1);
  // Leaving here also skips ApplyRegion, so a layout without the picture or the description keeps
  // the plain window rectangle.
  if (!m_picture || !m_description) return;
  if (m_style == kStyleModern) {
    ShowWeavePicture(m_picture, GetResourceImage(L"IDB_STYLE_NEW"));
    m_picture->Redraw(TRUE);
    SetWeaveControlText(m_description, GetResourceString(L"IDS_METRO_DESC"));
    ShowWeaveElement(FindWeaveChild(m_body, kFirstMarkId, 1), TRUE);
    ShowWeaveElement(FindWeaveChild(m_body, kSecondMarkId, 1), TRUE);
    ShowWeaveElement(FindWeaveChild(m_body, kThirdMarkId, 1), FALSE);
    ShowWeaveElement(FindWeaveChild(m_body, kFourthMarkId, 1), FALSE);
  } else if (m_style == kStyleDesktop) {
    ShowWeavePicture(m_picture, GetResourceImage(L"IDB_STYLE_OLD"));
    m_picture->Redraw(TRUE);
    SetWeaveControlText(m_description, GetResourceString(L"IDS_DESKTOP_DESC"));
    struct Move {
      WORD id;
      LONG left;
      LONG top;  // -1: kept
    } moves[] = {{kFirstMarkId, 41, -1}, {kSecondMarkId, 140, -1}, {kThirdMarkId, 250, 91}, {kFourthMarkId, 206, 43}};
    // The marks are placed for the modern picture in the layout, so the desktop style moves them
    // by hand. A top of -1 keeps the current one: a first mark at (60, 30) goes to (41, 30), while
    // the third always goes to (250, 91).
    for (const Move& m : moves) {
      CComPtr<IWeaveElement> mark = FindWeaveChild(m_body, m.id, 1);
      if (!mark) continue;
      ShowWeaveElement(mark, TRUE);
      RECT r = {0, 0, 0, 0};
      mark->GetRect(&r);
      MoveWeaveKeepingSize(mark, m.left, m.top < 0 ? r.top : m.top);
    }
  }
  ApplyRegion();
}

void CBootTimeWin8Tip::ApplyRegion() {
  if (!m_hWnd || !::IsWindow(m_hWnd)) return;
  // The visible shape is a body from y = 10 to 169 with a small triangle on its upper edge, its
  // point at (27, 4). ShowTip places the window 10 pixels above the row's bottom, so the body
  // starts exactly at that bottom and only the triangle reaches 6 pixels into the row.
  HRGN region = ::CreateRectRgn(3, 10, 357, 169);
  POINT triangle[3] = {{19, 10}, {27, 4}, {33, 10}};
  HRGN tip = ::CreatePolygonRgn(triangle, 3, ALTERNATE);
  if (region && tip) ::CombineRgn(region, region, tip, RGN_OR);
  if (tip) ::DeleteObject(tip);
  // After a successful SetWindowRgn the system owns the region and it must not be deleted. Only a
  // failed call leaves it to be freed here.
  if (region && !::SetWindowRgn(m_hWnd, region, TRUE)) ::DeleteObject(region);
}

// --- CBootTimeWin8ItemWithTipCtrl ----------------------------------------------------------

CBootTimeWin8ItemWithTipCtrl::~CBootTimeWin8ItemWithTipCtrl() {
  UnadviseAllWeaveSinks(m_sinks);
  if (m_tip) {
    if (m_tip->m_hWnd && ::IsWindow(m_tip->m_hWnd)) m_tip->DestroyWindow();
    delete m_tip;
    m_tip = nullptr;
  }
  m_row.Release();
}

void CBootTimeWin8ItemWithTipCtrl::Attach(IWeaveElement* row, int32_t style, CBootTimePanel* owner) {
  if (!row) return;
  m_style = style;
  m_owner = owner;
  // The old sinks are dropped before m_row is replaced, because that assignment may release the
  // last reference to the element they were advised on.
  UnadviseAllWeaveSinks(m_sinks);
  m_row = row;
  AdviseWeaveSink(this, m_sinks, m_row);
}

LONG STDMETHODCALLTYPE CBootTimeWin8ItemWithTipCtrl::OnWeaveStateChange(UINT newState, UINT oldState,
                                                                        IDispatch* element) {
  try {
    if (!m_row || !IsSameWeaveElement(element, m_row)) return 0;
    const DWORD style = GetWeaveElementStyle(m_row);
    if ((style & kWeaveStyleDisabled) || !(style & kWeaveStyleVisible)) return 0;
    // The real cursor position decides along with the state bits. Any change while hover is set
    // calls ShowTip again, which moves the tip to the current cursor. A lost hover bit, or a
    // cursor outside the row, hides it.
    if (IsCursorOverWeaveElement(m_row)) {
      if (newState & kWeaveStateHover)
        ShowTip();
      else if (oldState & kWeaveStateHover)
        OnLeave();
    } else {
      OnLeave();
    }
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return 0;
}

void CBootTimeWin8ItemWithTipCtrl::OnHover() {
  if (m_owner) m_owner->SetElementBackground(kHoverBackground, m_row);
  if (!m_tip || !m_tip->m_hWnd || !::IsWindow(m_tip->m_hWnd) || !m_tip->IsWindowVisible()) ShowTip();
}

// The tip is hidden, not destroyed, so the next ShowTip need not load the layout again.
void CBootTimeWin8ItemWithTipCtrl::OnLeave() {
  if (m_owner) m_owner->SetElementBackground(kNormalBackground, m_row);
  if (m_tip && m_tip->m_hWnd && ::IsWindow(m_tip->m_hWnd)) m_tip->ShowWindow(SW_HIDE);
}

void CBootTimeWin8ItemWithTipCtrl::ShowTip() {
  if (!m_tip) CreateTip();
  // A tip object can exist without a window, when creation failed or when the owner window took
  // the popup down with it, so both are tested.
  if (!m_tip || !m_tip->m_hWnd || !::IsWindow(m_tip->m_hWnd) || !m_row) return;
  POINT c = {0, 0};
  GetCursorPos(&c);
  POINT origin = {0, 0};
  RECT e = ScreenRectOf(m_row, &origin);
  int x = c.x - 50;
  // Keeps the tip from starting left of the host's client area. With that edge at 300, a cursor at
  // 400 gives x = 350, while a cursor at 340 gives 290, which is replaced by 305.
  if (x <= origin.x) x = origin.x + 5;
  const int y = e.top + (e.bottom - e.top) - 10;
  m_tip->MoveWindow(x, y, CBootTimeWin8Tip::kWidth, CBootTimeWin8Tip::kHeight, TRUE);
  // Shown without activation, so the pointer's passing over a row does not take the focus from the
  // window in use.
  m_tip->ShowWindow(SW_SHOWNOACTIVATE);
}

void CBootTimeWin8ItemWithTipCtrl::CreateTip() {
  if (m_tip || !m_row) return;
  m_tip = new (std::nothrow) CBootTimeWin8Tip(m_row, m_style);
  if (!m_tip) return;
  POINT c = {0, 0};
  GetCursorPos(&c);
  RECT e = ScreenRectOf(m_row, nullptr);
  RECT r = {c.x - 50, e.bottom - 10, c.x - 50 + CBootTimeWin8Tip::kWidth, e.bottom - 10 + CBootTimeWin8Tip::kHeight};
  // The popup is owned by the main window found by class name, which keeps it above that window.
  // If none is found, owner is null and the tip is made as an unowned popup.
  HWND owner = FindWindowW(IsHostedByMainProgram() ? L"RezuveRadiMainClass" : L"VantalVeloxOpt", nullptr);
  m_tip->CreateTipWindow(owner, r);
}
