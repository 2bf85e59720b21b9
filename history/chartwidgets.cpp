/*
 * Paints the chart's tips, badges and slider parts and turns pointer input on its widgets into
 * registered messages, whose handler decides what happens next. A dot's tip runs on two timers.
 * Entering the dot or moving over it restarts the show timer; its tick asks the chart to open the
 * tip and starts the hide timer, which closes the tip once the dot is no longer hovered and the
 * chart answers 0 for the tip. The tip and badge painters read fields filled in beforehand and
 * keep no state between paints. Images are borrowed pointers that no code here frees.
 */
#include "history/chartwidgets.h"

#include <stdio.h>

#include "module/system/regmsg.h"
#include "ui/framework/fonts.h"
#include "ui/framework/skintable.h"
#include "ui/framework/textwnd.h"
#include "ui/weave/loader.h"

namespace {

HookSlot<ChartImageDrawHook> g_drawHook;
HookSlot<ChartItemGoneHook> g_goneHook;

void DrawFrame(CWbxBitmap* image, HDC hdc, int x, int y, int frame) {
  // A missing image draws nothing, and the hook does not see it either.
  if (!image) return;
  if (ChartImageDrawHook draw = g_drawHook.Get()) draw(image, x, y, frame);
  DrawSkinFrame(image, hdc, x, y, frame);
}

CString Res(UINT id) {
  CString s;
  s.LoadString(id);
  return s;
}

HFONT NormalFont12() { return g_FontTable[2]; }

LRESULT SendToHost(CWbxWnd* widget, UINT message, WPARAM wParam, LPARAM lParam) {
  // Without an owner the answer is 0, which a caller cannot tell from a handler that returned 0.
  return widget->m_owner ? widget->m_owner->SendMessage(message, wParam, lParam) : 0;
}

BOOL SetHandCursor() {
  SetCursor(LoadCursorW(nullptr, IDC_HAND));
  return TRUE;
}

void DrawText12(HDC hdc, int x, int y, int cx, int cy, const wchar_t* text, COLORREF colour, HFONT font = nullptr) {
  RECT r = {x, y, x + cx, y + cy};
  DrawTextClipped(hdc, r, -1, text, lstrlenW(text), DT_SINGLELINE | DT_NOPREFIX, font ? font : NormalFont12(), colour);
}

void ShowThumbImage(CSliderBar* thumb, CWbxBitmap* image) {
  if (!image) return;
  thumb->SetImage(image);
}

}  // namespace

HookSlot<ChartImageDrawHook>& ChartImageDrawHookForTesting() { return g_drawHook; }
HookSlot<ChartItemGoneHook>& ChartItemGoneHookForTesting() { return g_goneHook; }

int GetLabelWidth(const wchar_t* text) { return MeasureTextExtent(text, -1, NormalFont12(), nullptr) + 20; }

// --- CChartItem ------------------------------------------------------------------

CChartItem::CChartItem() = default;

CChartItem::~CChartItem() {
  if (ChartItemGoneHook gone = g_goneHook.Get()) gone(this);
  // Both timers keep a raw pointer to the dot, so they must not outlive it.
  DeleteHideTimer();
  DeleteShowTimer();
}

void CChartItem::Discard(CChartItem* dot) {
  if (!dot) return;
  // While the question's modal loop is on the stack, OnLButtonDown still has to use the dot when
  // the loop returns. Deleting here would pull it away, so the dot is only marked and
  // OnLButtonDown deletes it.
  if (dot->m_questionOpen)
    dot->m_discarded = true;
  else
    delete dot;
}

LRESULT CChartItem::Send(UINT message, WPARAM wParam, LPARAM lParam) {
  return SendToHost(this, message, wParam, lParam);
}

void CChartItem::DeleteShowTimer() {
  delete showTimer;
  showTimer = nullptr;
}

void CChartItem::DeleteHideTimer() {
  delete hideTimer;
  hideTimer = nullptr;
}

void CChartItem::RestartShowTimer() {
  // Each restart throws the running wait away, so the tip opens only after the pointer has rested
  // on the dot for a full wait. If the allocation fails, no tip opens until the next move.
  DeleteShowTimer();
  showTimer = new (std::nothrow) CheckShowTimer(this);
  if (showTimer) showTimer->Start(100);
}

void CChartItem::ShowImage(CWbxBitmap* image) { SetImage(image); }

void CChartItem::RestoreNormalImage() {
  if (normalImage) ShowImage(normalImage);
}

void CChartItem::ShowTip() {
  // wParam 1 opens the tip and 0 closes it; the dot's id goes in lParam. The check-other-tips and
  // erase messages carry the id in wParam instead.
  Send(GetChartShowTipMsg(), 1, m_id);
  DeleteShowTimer();
  DeleteHideTimer();
  hideTimer = new (std::nothrow) CheckHideTimer(this);
  if (hideTimer) hideTimer->Start(100);
  hovered = TRUE;
}

void CChartItem::HideTip() {
  DeleteHideTimer();
  Send(GetChartShowTipMsg(), 0, m_id);
}

bool CChartItem::ShouldHideTip() {
  // The tip stays while the chart answers nonzero for it or the dot is still hovered, so the
  // pointer can cross from the dot onto its tip without closing it.
  if (Send(GetChartTipMouseOverMsg(), 0, m_id) != 0 || hovered) return false;
  hovered = FALSE;
  return true;
}

void CChartItem::CheckShowTimer::OnTimer(UINT_PTR) {
  if (!m_dot->hovered) return;
  Stop();
  // ShowTip deletes this timer: nothing of it is touched afterwards.
  m_dot->ShowTip();
}

void CChartItem::CheckHideTimer::OnTimer(UINT_PTR) {
  if (!m_dot->ShouldHideTip()) return;
  // As with the show timer, HideTip deletes this object, so it must remain the last call.
  Stop();
  m_dot->HideTip();
}

BOOL CChartItem::OnSetCursor(POINT) { return SetHandCursor(); }

void CChartItem::OnMouseEnter(POINT) {
  if (deleteMode) return;
  hovered = TRUE;
  RestartShowTimer();
  Send(GetChartCheckOtherTipsMsg(), m_id, 0);
}

BOOL CChartItem::OnMouseMove(POINT pt) {
  if (deleteMode) return FALSE;
  // A move reported at an unchanged position must not restart the wait, or repeated reports would
  // keep the tip from ever opening.
  if (pt.x == lastMousePos.x && pt.y == lastMousePos.y) return FALSE;
  lastMousePos = pt;
  hovered = TRUE;
  RestartShowTimer();
  return FALSE;
}

void CChartItem::OnMouseLeave() {
  if (deleteMode) return;
  // Only the pending show is cancelled. A tip already open is left to the hide timer, which now
  // finds the dot not hovered.
  hovered = FALSE;
  DeleteShowTimer();
  if (normalImage && !tipClamped) RestoreNormalImage();
}

BOOL CChartItem::OnLButtonDown(POINT) {
  if (deleteMode) {
    CString text = Res(34391);
    text += L"\r\n";
    text += Res(34396);
    // Owned by the chart's top-level window: the chart takes no clicks under
    // the question, and a second question cannot stack on the first.
    HWND owner = nullptr;
    if (CWbxWndManager* manager = dynamic_cast<CWbxWndManager*>(m_owner))
      if (HWND host = manager->HostWindow()) owner = ::GetAncestor(host, GA_ROOT);
    // The question's modal loop runs the chart's timers and notices: the
    // chart may take this dot away meanwhile (Discard).
    m_questionOpen = true;
    LONG answer = WeaveMessageBox(owner, text, Res(34276), 0x21);
    m_questionOpen = false;
    // This must be tested before anything else of the dot is used. The answer is dropped even when
    // it was OK, and after the delete no member may be touched.
    if (m_discarded) {
      delete this;
      return TRUE;
    }
    // The question is closed by now, so a Discard made while this message is handled deletes the
    // dot at once. Nothing of the dot is used after the call.
    if (answer == IDOK) Send(GetChartEraseChartItemMsg(), m_id, 0);
  } else if (hasNewItems) {
    // Clearing the hover and the pending show keeps a tip from opening after the click, and lets
    // the hide timer close one that is already open.
    hovered = FALSE;
    DeleteShowTimer();
    RestoreNormalImage();
    Send(GetChartShowNewbornMsg(), 0, m_id);
  }
  return TRUE;
}

// --- CDotTip -----------------------------------------------------------------------

CDotTip::CDotTip() : background(GetSkin(34084)) {}

void CDotTip::SetBootKey(const wchar_t* key) {
  bootKey = key ? key : L"";
  // The key is read as year, month, day, hour, minute and second, 4+2+2+2+2+2 characters. A key of
  // another length is stored but leaves timeLine as it was.
  if (bootKey.GetLength() != 14) return;
  int hour = _wtoi(bootKey.Mid(8, 2));
  int minute = _wtoi(bootKey.Mid(10, 2));
  int second = _wtoi(bootKey.Mid(12, 2));
  // A time of exactly 00:00:00 gives an empty line. The seconds count only in this test: 00:00:30
  // is still shown, as 00:00.
  if (hour == 0 && minute == 0 && second == 0) {
    timeLine.Empty();
    return;
  }
  CString format = Res(34337);
  wchar_t buffer[128];
  // The resource text must take five wide strings in this order. With the fallback,
  // "20140305081530" becomes "2014/03/05   08:15". _snwprintf may leave a cut result unterminated,
  // hence the explicit end below.
  _snwprintf(buffer, 127, format.IsEmpty() ? L"%s/%s/%s   %s:%s" : format.GetString(), bootKey.Mid(0, 4).GetString(),
             bootKey.Mid(4, 2).GetString(), bootKey.Mid(6, 2).GetString(), bootKey.Mid(8, 2).GetString(),
             bootKey.Mid(10, 2).GetString());
  buffer[127] = L'\0';
  timeLine = buffer;
}

BOOL CDotTip::OnSetCursor(POINT) {
  SetCursor(LoadCursorW(nullptr, newItemCount != 0 ? IDC_HAND : IDC_ARROW));
  return TRUE;
}

BOOL CDotTip::OnLButtonUp(POINT) {
  if (newItemCount != 0) SendToHost(this, GetChartShowNewbornMsg(), 0, m_id);
  return FALSE;
}

void CDotTip::OnPaint(HDC hdc, int, int) {
  const int w = Width(), h = Height();
  int oldMode = SetBkMode(hdc, TRANSPARENT);
  if (background) {
    // DrawRect bypasses DrawFrame, so the hook is called by hand here.
    if (ChartImageDrawHook draw = g_drawHook.Get()) draw(background, 0, 0, 0);
    background->DrawRect(hdc, 0, 0, w, h, 0);
  }
  DrawFrame(GetSkin(34444), hdc, 0, -3, 0);
  DrawText12(hdc, 14, 15, w - 14, 20, timeLine, 0xFFFFFF);
  DrawText12(hdc, 16, 50, w - 16, 20, Res(34078), 0x666666);

  // Boot time as digit images: minutes, then seconds.
  const uint32_t m = bootTimeMs / 60000;
  const uint32_t s = (bootTimeMs / 1000) % 60;
  CWbxBitmap* minutes = minuteImage;
  int x;
  if (m != 0 && s >= 10) {
    x = 18;
  } else if (m != 0 && s == 0) {
    x = 38;
    // Whole minutes use a different unit image: 120000 ms draws the 2 at 38 and this image at 58,
    // with no seconds part.
    minutes = GetSkin(34407);
  } else if (m != 0) {
    x = 21;
  } else if (s >= 10) {
    x = 37;
  } else {
    x = 48;
  }
  if (m != 0 && digitImage && minutes) {
    DrawFrame(digitImage, hdc, x, 76, static_cast<int>(m % 10));
    DrawFrame(minutes, hdc, x + 20, 86, 0);
    x += 42;
  }
  if (s != 0 && digitImage && secondImage) {
    if (s / 10 != 0) {
      DrawFrame(digitImage, hdc, x, 76, static_cast<int>(s / 10));
      x += 20;
    }
    DrawFrame(digitImage, hdc, x, 76, static_cast<int>(s % 10));
    DrawFrame(secondImage, hdc, x + 20, 86, 0);
  }

  // FillRect leaves out the right and bottom edges, so this is a line one pixel high from x 12 to
  // 124.
  RECT line = {12, 119, 125, 120};
  HBRUSH brush = CreateSolidBrush(0xE4C316);
  if (brush) {
    FillRect(hdc, &line, brush);
    DeleteObject(brush);
  }

  // lineCount only picks the first row; the rows drawn follow from the flags below. It should
  // match them, or the block sits off its place. Two lines start at 127 and 146, three at 129, 148
  // and 167.
  int y = lineCount <= 1 ? 138 : (lineCount == 2 ? 127 : 129);
  if (newItemCount > 0) {
    int tx = 14;
    if (fallMarker) {
      DrawFrame(fallMarker, hdc, 13, y + 5, 0);
      tx = 27;
    }
    CString lead = Res(34088);
    DrawText12(hdc, tx, y, w - tx, 19, lead, 0x666666);
    tx += MeasureTextExtent(lead, -1, NormalFont12(), nullptr) + 2;
    wchar_t count[16];
    _snwprintf(count, 15, L"%d", newItemCount);
    count[15] = L'\0';
    // A COLORREF keeps red in its low byte, so 0x275EFF is red FF, green 5E, blue 27: an orange.
    DrawText12(hdc, tx, y, w - tx, 19, count, 0x275EFF);
    tx += MeasureTextExtent(count, -1, NormalFont12(), nullptr) + 2;
    DrawText12(hdc, tx, y, w - tx, 19, Res(34089), 0x666666);
    y += 19;
  }
  struct Detail {
    BOOL flag;
    CWbxBitmap* marker;
    UINT text;
  } details[] = {{reinstall, riseMarker, 34443}, {powerSpeed, riseMarker, 34394}, {leakFix, fallMarker, 34395}};
  for (const Detail& d : details) {
    // A flag whose marker image is missing loses its text too and takes up no row, so the next one
    // moves up.
    if (!d.flag || !d.marker) continue;
    DrawFrame(d.marker, hdc, 13, y + 5, 0);
    DrawText12(hdc, 27, y, w - 27, 19, Res(d.text), 0x666666);
    y += 19;
  }
  if (newItemCount == 0 && lineCount == 0) DrawText12(hdc, 30, 138, w - 30, 19, Res(34118), 0x666666);
  SetBkMode(hdc, oldMode);
}

// --- counters and badges ----------------------------------------------------------

void CNewbornNumber::OnPaint(HDC hdc, int, int) {
  DrawFrame(m_image, hdc, 0, 0, m_frame);
  int oldMode = SetBkMode(hdc, TRANSPARENT);
  CString lead = Res(34111);
  DrawText12(hdc, 0, 3, 400, 30, lead, 0x444444, font);
  // Measured with the same font choice as the drawing above, so that the digits start 2 px after
  // the text.
  int x = MeasureTextExtent(lead, -1, font ? font : NormalFont12(), nullptr) + 2;
  if (digitImage) {
    wchar_t digits[16];
    _snwprintf(digits, 15, L"%d", count);
    digits[15] = L'\0';
    digitImage->Load();
    // Frame n of the image serves as digit n: a count of 12 draws frame 1, then frame 2 one frame
    // width further on. A minus sign has no frame and is skipped.
    for (const wchar_t* p = digits; *p; ++p) {
      if (*p < L'0' || *p > L'9') continue;
      DrawFrame(digitImage, hdc, x, 0, *p - L'0');
      x += digitImage->FrameWidth();
    }
  }
  DrawText12(hdc, x + 3, 3, 100, 30, Res(34112), 0x444444, font);
  SetBkMode(hdc, oldMode);
}

// Replaces the base painting, so this badge shows its image alone, without the count or its texts.
void CNewbornTip::OnPaint(HDC hdc, int, int) { DrawFrame(m_image, hdc, 0, 0, m_frame); }

BOOL CNewbornTip::OnSetCursor(POINT) { return SetHandCursor(); }

BOOL CNewbornTip::OnLButtonUp(POINT) {
  SendToHost(this, GetChartShowNewbornMsg(), 0, m_id);
  return FALSE;
}

static void PaintImageTip(CWbxWnd* tip, HDC hdc, CWbxBitmap* image, const CString& text, int textX) {
  int oldMode = SetBkMode(hdc, TRANSPARENT);
  DrawFrame(image, hdc, 0, 0, 0);
  RECT r = {textX, 0, tip->Width(), tip->Height()};
  HGDIOBJ oldFont = SelectObject(hdc, NormalFont12());
  COLORREF oldColour = SetTextColor(hdc, 0xFFFFFF);
  DrawTextW(hdc, text, text.GetLength(), &r, DT_SINGLELINE | DT_NOPREFIX);
  SetTextColor(hdc, oldColour);
  SelectObject(hdc, oldFont);
  SetBkMode(hdc, oldMode);
}

void CBootDateTip::OnPaint(HDC hdc, int, int) { PaintImageTip(this, hdc, image, text, 12); }

BOOL CBootDateTip::OnSetCursor(POINT) { return SetHandCursor(); }

void CWeekButtonTip::OnPaint(HDC hdc, int, int) { PaintImageTip(this, hdc, image, text, 15); }

// --- slider ------------------------------------------------------------------------

BOOL CSliderButton::OnSetCursor(POINT) { return SetHandCursor(); }

BOOL CSliderButton::OnMouseMove(POINT) {
  // Sent on every move, not just on entry, so the handler must cope with repeats.
  SendToHost(this, GetSliderbuttonHoveMsg(), static_cast<WPARAM>(direction), 0);
  return TRUE;
}

void CSliderButton::OnMouseLeave() {
  // The base class handles the leave first; the chart is told afterwards.
  CWbxButton4::OnMouseLeave();
  SendToHost(this, GetSliderbuttonLeaveMsg(), 0, 0);
}

BOOL CSliderBar::OnSetCursor(POINT) { return SetHandCursor(); }

void CSliderBar::OnMouseEnter(POINT) {
  ShowThumbImage(this, hoverImage);
  hovered = TRUE;
  SendToHost(this, GetBootrecordSliderHoveMsg(), 0, 0);
}

void CSliderBar::OnMouseLeave() {
  hovered = FALSE;
  ShowThumbImage(this, normalImage);
  SendToHost(this, GetBootrecordSliderLeaveMsg(), 0, 0);
}

BOOL CSliderBar::OnLButtonDown(POINT) {
  SendToHost(this, GetBootrecordSliderMoveMsg(), 0, 0);
  return TRUE;
}

BOOL CSliderBar::OnMouseMove(POINT) {
  // The press sends this same message with 0, while a move sends the hover flag, so a move with
  // the thumb not hovered looks the same as a press.
  SendToHost(this, GetBootrecordSliderMoveMsg(), static_cast<WPARAM>(hovered), 0);
  return FALSE;
}

BOOL CSliderBar::OnLButtonUp(POINT) {
  SendToHost(this, GetBootrecordSliderStopMsg(), 0, 0);
  // Set after the stop notice, so the resting image replaces whatever image the chart gave the
  // thumb while handling it.
  ShowThumbImage(this, normalImage);
  return TRUE;
}

BOOL CSliderBarControl::OnSetCursor(POINT) {
  // With noHandCursor set, the cursor is left as it stands and the call still returns TRUE.
  if (!noHandCursor) SetCursor(LoadCursorW(nullptr, IDC_HAND));
  return TRUE;
}

BOOL CSliderBarControl::OnMouseMove(POINT) {
  SendToHost(this, GetSlidercontrolHoveMsg(), 0, 0);
  return TRUE;
}

void CSliderBarControl::OnMouseLeave() { SendToHost(this, GetSlidercontrolLeaveMsg(), 0, 0); }

BOOL CSliderBarControl::OnLButtonUp(POINT) {
  SendToHost(this, GetSlidercontrolLbuttonupMsg(), 0, 0);
  return TRUE;
}

void ShowPrimaryImage(CSliderBar* thumb) { ShowThumbImage(thumb, thumb->normalImage); }

void ShowAlternateImage(CSliderBar* thumb) { ShowThumbImage(thumb, thumb->disabledImage); }

void ShowImageForState(CSliderBar* thumb) {
  // Both images must be present even though one is used; otherwise the thumb keeps its current
  // image.
  if (!thumb->dragImage || !thumb->disabledImage) return;
  ShowThumbImage(thumb, thumb->IsDisabled() ? thumb->disabledImage : thumb->dragImage);
}
