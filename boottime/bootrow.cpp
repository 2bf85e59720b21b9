/*
 * Fills in one row of the boot-time list and shows a tip when the mouse rests on it. Attach has to
 * come first, as it finds the hover element and subscribes to its state changes. A hover starts
 * m_posTimer; if the cursor is unmoved between two ticks, ShowTip places the tip and starts
 * m_destroyTimer, which hides it once the cursor is outside. The tip window is created on first
 * use and then reused.
 */
#include "boottime/bootrow.h"

#include <stdio.h>
#include <wchar.h>

#include "boottime/boottip.h"
#include "engine/themeformat.h"
#include "module/suite/suite.h"
#include "ui/weave/elements.h"
#include "module/errors/VNTL.h"

namespace {

RECT RectOf(IWeaveElement* e) {
  RECT r = {0, 0, 0, 0};
  if (e) e->GetRect(&r);
  return r;
}

}  // namespace

CBootTimeItemWithTipCtrl::~CBootTimeItemWithTipCtrl() {
  // Unsubscribing comes first so that no state change reaches a row that is being torn down. The
  // timers go before the tip because the closing timer reads it.
  UnadviseAllWeaveSinks(m_sinks);
  delete m_posTimer;
  m_posTimer = nullptr;
  delete m_destroyTimer;
  m_destroyTimer = nullptr;
  if (m_tip) {
    if (m_tip->m_hWnd && ::IsWindow(m_tip->m_hWnd)) m_tip->DestroyWindow();
    delete m_tip;
    m_tip = nullptr;
  }
  m_hover.Release();
  m_row.Release();
}

void CBootTimeItemWithTipCtrl::Attach(IWeaveElement* row) {
  if (!row) return;
  // The old row's subscriptions end before m_row and m_hover change, so attaching again does not
  // leave events from two rows.
  UnadviseAllWeaveSinks(m_sinks);
  m_row = row;
  m_hover = FindWeaveChild(m_row, kHoverId, 1);
  if (m_hover) AdviseWeaveSink(this, m_sinks, m_hover);
}

CString CBootTimeItemWithTipCtrl::FormatTime(int32_t ms, BOOL* wide) {
  BOOL w = ms / 1000 >= 10;
  // The quotient is held in single precision: 9,950 ms is 9.9499998 and
  // prints 9.9, 9,951 ms prints 10.0.
  const std::wstring text = OneDecimalSecondsText(ms, SecondsQuotient::kSingle);
  // Whole seconds miss times that round up: 9,951 ms divides to 9, yet its text needs room for two
  // digits before the point.
  if (wcstod(text.c_str(), nullptr) >= 10.0) w = TRUE;
  if (wide) *wide = w;
  return CString((text + L"秒").c_str());
}

void CBootTimeItemWithTipCtrl::SetTime(int32_t ms) {
  m_time = ms;
  BOOL wide = FALSE;
  CString text = FormatTime(ms, &wide);
  if (wide) m_wideTime = TRUE;
  CComPtr<IWeaveControl> time = FindWeaveChildControl(m_row, kTimeId, 1);
  if (!time) return;
  SetWeaveControlText(time, text);
  time->SizeToContent(TRUE);
  if (!m_wideTime) return;
  LONG extent[2] = {0, 0};
  time->GetProperty(kWeavePropTextWidth, extent, sizeof(extent));
  // The layout leaves 30 units for the time and its gap of 5. A text 38 wide gives 13: the
  // category's right edge and the track's left edge move by 13, and the fill and title shift by
  // 13.
  const LONG delta = extent[0] + 5 - 30;
  CComPtr<IWeaveElement> category = FindWeaveChild(m_row, kCategoryId, 1);
  if (!category) return;
  RECT r = RectOf(category);
  r.right += delta;
  category->ModifyStyle(2, 0);
  category->SetRect(&r, TRUE);
  if (CComPtr<IWeaveElement> fill = FindWeaveChild(m_row, kFillId, 1)) {
    r = RectOf(fill);
    OffsetRect(&r, delta, 0);
    fill->SetRect(&r, FALSE);
  }
  if (CComPtr<IWeaveElement> track = FindWeaveChild(m_row, kTrackId, 1)) {
    r = RectOf(track);
    r.left += delta;
    track->SetRect(&r, FALSE);
  }
  if (CComPtr<IWeaveElement> title = FindWeaveChild(m_row, kTitleId, 1)) {
    r = RectOf(title);
    OffsetRect(&r, delta, 0);
    title->SetRect(&r, TRUE);
  }
}

// The fill takes the track's left edge and height, and its width is cut to whole units: 25 percent
// of a track 210 wide is 52. Call it after SetTime, which narrows the track for a wide time but
// moves the fill without resizing it.
void CBootTimeItemWithTipCtrl::SetBarPercent(int32_t percent) {
  m_barPercent = percent;
  CComPtr<IWeaveElement> fill = FindWeaveChild(m_row, kFillId, 1), track = FindWeaveChild(m_row, kTrackId, 1);
  if (!fill || !track) return;
  RECT r = RectOf(track);
  r.right = r.left + LONG(double(percent) * double(r.right - r.left) / 100.0);
  fill->SetRect(&r, TRUE);
  fill->Redraw(FALSE);
}

void CBootTimeItemWithTipCtrl::ApplyBarImage() { ShowWeavePicture(FindWeaveChild(m_row, kFillId, 1), m_barImage); }

void CBootTimeItemWithTipCtrl::ApplyCategoryImage() {
  CComPtr<IWeaveElement> category = FindWeaveChild(m_row, kCategoryId, 1);
  if (!category) return;
  ShowWeavePicture(category, m_categoryImage);
  category->ModifyStyle(2, 0);
}

void CBootTimeItemWithTipCtrl::SetTitle(const wchar_t* text) {
  CComPtr<IWeaveControl> title = FindWeaveChildControl(m_row, kTitleId, 1);
  if (!title) return;
  title->ModifyFlags(0x4200, 0);
  SetWeaveControlText(title, text);
}

// Events from other elements, or while the hover element is disabled or hidden, are ignored. The
// real cursor position is checked besides the state bits, and a cursor outside cancels a pending
// tip. Exceptions stop here so that none crosses the COM call.
LONG STDMETHODCALLTYPE CBootTimeItemWithTipCtrl::OnWeaveStateChange(UINT newState, UINT oldState, IDispatch* element) {
  try {
    if (!m_hover || !IsSameWeaveElement(element, m_hover)) return 0;
    const DWORD style = GetWeaveElementStyle(m_hover);
    if ((style & kWeaveStyleDisabled) || !(style & kWeaveStyleVisible)) return 0;
    if (IsCursorOverHoverElement()) {
      if (newState & kWeaveStateHover)
        StartHover();
      else if (oldState & kWeaveStateHover)
        StopHover();
    } else {
      StopHover();
    }
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return 0;
}

BOOL CBootTimeItemWithTipCtrl::IsCursorOverHoverElement() {
  return m_hover ? IsCursorOverWeaveElement(m_hover) : FALSE;
}

void CBootTimeItemWithTipCtrl::StartHover() {
  if (!IsCursorOverHoverElement()) return;
  // Replacing the timer restarts the wait, so a new hover needs its own two ticks.
  delete m_posTimer;
  m_posTimer = new (std::nothrow) CheckPosTimer(this);
  if (m_posTimer) m_posTimer->Start(kDwellPeriod);
}

void CBootTimeItemWithTipCtrl::StopHover() {
  delete m_posTimer;
  m_posTimer = nullptr;
}

void CBootTimeItemWithTipCtrl::ShowTip() {
  StopHover();
  if (!m_tip) CreateTip();
  // Without a background name CreateTip makes nothing, so there is no tip to show or to close
  // later.
  if (m_tipInfo.backgroundName.IsEmpty()) return;
  if (m_tip && m_tip->m_hWnd && ::IsWindow(m_tip->m_hWnd)) {
    POINT c = {0, 0};
    GetCursorPos(&c);
    if (m_tip->m_height == 0) m_tip->m_height = CBootTimeTip::kBaseHeight;
    m_tip->MoveWindow(c.x - 50, c.y, CBootTimeTip::kWidth, m_tip->m_height, TRUE);
    m_tip->FitToText();
    // Shown without activation, so the window the user is working in keeps the focus.
    m_tip->ShowWindow(SW_SHOWNOACTIVATE);
  }
  delete m_destroyTimer;
  m_destroyTimer = new (std::nothrow) CheckDestroyTimer(this);
  if (m_destroyTimer) m_destroyTimer->Start(kClosePeriod);
}

// The tip's contents are copied in before its window is created. The window starts 50 to the left
// of the cursor and is 256 wide: a cursor at x 300 gives 250 to 506.
void CBootTimeItemWithTipCtrl::CreateTip() {
  if (m_tipInfo.backgroundName.IsEmpty()) return;
  m_tip = new (std::nothrow) CBootTimeTip(m_row);
  if (!m_tip) return;
  m_tip->SetBackgroundImage(m_tipInfo.backgroundName);
  m_tip->m_icon = m_tipInfo.icon;
  m_tip->SetFallbackImage(m_tipInfo.fallbackName);
  m_tip->m_title = m_tipInfo.title;
  m_tip->m_descriptionArg = m_tipInfo.descriptionArg;
  m_tip->m_time = m_tipInfo.time;
  m_tip->m_percent = m_tipInfo.percent;
  POINT c = {0, 0};
  GetCursorPos(&c);
  RECT r = {c.x - 50, c.y, c.x + 206, c.y + CBootTimeTip::kBaseHeight};
  HWND owner = FindWindowW(IsHostedByMainProgram() ? L"RezuveRadiMainClass" : L"VantalVeloxOpt", nullptr);
  m_tip->CreateTipWindow(owner, r);
}

void CBootTimeItemWithTipCtrl::CheckPosTimer::OnTimer(UINT_PTR) {
  // The first tick records the position and the second compares it. If the cursor has moved by
  // even one pixel, no tip appears and the timer stays stopped until StartHover runs again.
  if (!m_armed) {
    m_armed = TRUE;
    GetCursorPos(&m_pos);
    return;
  }
  Stop();
  POINT now = {0, 0};
  GetCursorPos(&now);
  // ShowTip deletes this timer: nothing of it is touched afterwards.
  if (now.x == m_pos.x && now.y == m_pos.y) m_row->ShowTip();
}

void CBootTimeItemWithTipCtrl::CheckDestroyTimer::OnTimer(UINT_PTR) {
  CBootTimeTip* tip = m_row->Tip();
  if (!tip || !tip->m_hWnd || !::IsWindow(tip->m_hWnd)) return;
  POINT c = {0, 0};
  GetCursorPos(&c);
  RECT r = {0, 0, 0, 0};
  tip->GetWindowRect(&r);
  // The window is hidden, not destroyed, so ShowTip can move it and show it again. The timer runs
  // on until ShowTip replaces it or the row is destroyed.
  if (!PtInRect(&r, c)) tip->ShowWindow(SW_HIDE);
}
