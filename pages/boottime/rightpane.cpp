/*
 * Fills the right-hand summary of the boot result: rating pictures, star bar, share of machines
 * beaten, boot time and a program count or OS name. OnCreate builds the children once from the
 * cached rating, OnSize places them, and later notices from the startup service refresh only the
 * line value. SetService has to come before the window is made, since BuildSummary registers for
 * those notices. The parent hears that the pane is ready on the loaded notice, or at once when the
 * boot list is not shown.
 */
#include "pages/boottime/rightpane.h"

#include <stdio.h>

#include "boottime/bootcore.h"
#include "boottime/bootdata.h"
#include "boottime/rating.h"
#include "boottime/resulttext.h"
#include "engine/entryhelpers.h"
#include "module/config/settings.h"
#include "module/suite/kernel.h"
#include "pages/boottime/panesystem.h"
#include "ui/framework/fonts.h"
#include "ui/framework/skintable.h"

namespace {

struct ClassImages {
  UINT mascot, speech, digits;
};
ClassImages ImagesOf(BeatColour c) {
  switch (c) {
    case kBeatGreen:
      return {33046, 33049, 33068};
    case kBeatBlue:
      return {33108, 34003, 33073};
    default:
      return {33047, 34004, 33074};
  }
}

}  // namespace

CWndBoottimeRight::CWndBoottimeRight() : m_bootTime(GetLastBootTimeMs()) {
  m_encourage.m_font = g_FontTable[2];
  m_encourage.m_colour = 0x81807f;
}

CWndBoottimeRight::~CWndBoottimeRight() {
  m_share.Release();
  if (m_service) m_service->Release();
  m_service = nullptr;
}

void CWndBoottimeRight::SetService(IStartOptimize2* service) {
  if (service) service->AddRef();
  if (m_service) m_service->Release();
  m_service = service;
}

bool CWndBoottimeRight::ShowsOsLine() {
  DWORD major = 0, minor = 0;
  GetBootPaneSystem().osVersion(&major, &minor);
  // Lets 6.2 and 6.3 through, Windows 8 and 8.1; 6.1 fails on the minor number and 10.0 on the
  // major one.
  if (major != 6 || minor < 2) return false;
  return IsStartScreenToastSwitchOn() && GetBootPaneSystem().hasToastHelperFiles();
}

LRESULT CWndBoottimeRight::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  BuildSummary();
  return 0;
}

void CWndBoottimeRight::BuildSummary() {
  int32_t p = GetBeatPercentCached();
  const BeatColour colour = BeatColourOf(p);
  ClassImages images = ImagesOf(colour);
  m_shareAllowed = IsShareAllowedByPolicy() ? TRUE : FALSE;

  const UINT shown = kWbxVisible | kWbxAutoSize;
  m_shareButton.Create(this, shown, kShareId);
  m_speech.Create(this, shown, 0);
  m_mascot.Create(this, shown, 0);
  m_starBar.Create(this, shown, 0);
  m_beatLabel.Create(this, shown, 0);
  m_beatValue.Create(this, shown, 0);
  m_lineLabel.Create(this, shown, 0);
  m_lineValue.Create(this, shown, 0);
  m_overallLabel.Create(this, shown, 0);
  m_encourage.Create(this, shown, 0);
  m_figure.Create(this, shown, 0);

  int32_t c = GetStarBarCount();
  m_starBar.m_label = GetResultLevelTitle();
  // The two counts add up to 5: a count of 3 gives 2 of the first mark and 3 of the second. A
  // count outside 0 to 5 would make one of them negative.
  m_starBar.m_firstCount = 5 - c;
  m_starBar.m_secondCount = c;
  // Green and blue share one pair of marks; red has its own.
  m_starBar.m_firstMark = GetSkin(colour != kBeatRed ? 33052 : 33067);
  m_starBar.m_secondMark = GetSkin(colour != kBeatRed ? 33071 : 33072);
  m_starBar.SetImage(GetSkin(33051));

  m_figure.m_bootTime = m_bootTime;
  m_figure.m_icon = GetSkin(33062);
  m_figure.m_minute = GetSkin(33064);
  m_figure.m_second = GetSkin(33065);
  m_figure.m_digits = GetSkin(images.digits);
  m_figure.m_minutes = GetSkin(34127);
  ResizeChild(&m_figure, 230, 30);

  m_mascot.SetImage(GetSkin(images.mascot));
  m_shareButton.m_background = GetSkin(33048);
  m_shareButton.UpdateLayout();
  m_speech.SetImage(GetSkin(images.speech));

  wchar_t text[64];
  m_beatLabel.SetTextColor(0x444444);
  m_beatLabel.SetText(L"击败全国：");         // 33109
  // The doubled sign prints a single one: 87 gives "87%的电脑".
  swprintf(text, 64, L"%d%%的电脑", int(p));  // 33110
  m_beatValue.m_defaultFont = g_FontTable[3];
  m_beatValue.SetTextColor(0x11980f);
  m_beatValue.SetText(text);
  m_lineLabel.SetTextColor(0x444444);
  m_lineLabel.SetText(ShowsOsLine() ? L"操作系统：" : L"启动程序：");  // 34303, 33111
  m_lineValue.m_defaultFont = g_FontTable[3];
  m_lineValue.SetTextColor(0x11980f);
  SetLineValue();
  m_overallLabel.m_defaultFont = g_FontTable[3];
  m_overallLabel.SetTextColor(0x666665);
  m_overallLabel.SetText(L"总评");  // 33113
  m_encourage.SetText(GetResultSummarySentence());

  // With the list shown, readiness waits for the service to load its entries, so the pane only
  // registers here and OnStartupNotify reports it. Otherwise the report goes out now, posted so
  // that the parent handles it after the Create call it is still inside.
  if (ShouldShowBootItemList()) {
    if (m_service) CProfiledPtr<IStartOptimize2>(m_service)->SetNotifyWindow(m_hWnd, GetZorbZorbNotifyMsg());
  } else {
    ::PostMessageW(GetParent(), GetBootWndRightOkMsg(), 0, 0);
  }
  // Hidden rather than left out, so OnSize can place all the children without asking about the
  // policy.
  if (!m_shareAllowed) {
    m_mascot.SetVisible(false);
    m_speech.SetVisible(false);
    m_shareButton.SetVisible(false);
  }
}

void CWndBoottimeRight::SetLineValue() {
  if (ShowsOsLine()) {
    const BootPaneSystem& system = GetBootPaneSystem();
    // Windows 10 is asked first, then 8.1; whatever matches neither reads Windows 8.
    m_lineValue.SetText(system.isWindows10()   ? L"Windows 10"   // 34532
                        : system.isWindows81() ? L"Windows 8.1"  // 34345
                                               : L"Windows 8");  // 34304
    return;
  }
  wchar_t text[32];
  swprintf(text, 32, L"%d个", int(CountBootStartingEntries(m_service)));  // 33112
  m_lineValue.SetText(text);
}

void CWndBoottimeRight::RefreshProgramCount() {
  SetLineValue();
  // The same position as in OnSize; change the two together.
  MoveChildTo(&m_lineValue, m_lineLabel.m_rect.right + 3, 120);
}

LRESULT CWndBoottimeRight::OnStartupNotify(WPARAM wParam) {
  WORD code = LOWORD(wParam);
  if (code == kStartNotifyLoaded) {
    ::PostMessageW(GetParent(), GetBootWndRightOkMsg(), 0, 0);
    RefreshProgramCount();
  } else if (code == kStartNotifyChanged && HIWORD(wParam) == kStartNotifyChangedHigh) {
    // Changed notices with another high word are ignored.
    RefreshProgramCount();
  }
  return 1;
}

LRESULT CWndBoottimeRight::OnSize(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  handled = FALSE;  // the default procedure sees it too
  int w = LOWORD(lParam), h = HIWORD(lParam);
  if (w == 0 && h == 0) return 0;
  if (CWbxBitmap* mascot = m_mascot.Image()) {
    // Loaded before its size is read, as that size puts the mascot in the bottom right corner: in
    // a pane 300 wide, a frame 120 wide starts at x 180.
    mascot->Load();
    MoveChildTo(&m_mascot, w - mascot->FrameWidth(), h - mascot->Height());
  }
  MoveChildTo(&m_speech, w - 230, h - 164);
  MoveChildTo(&m_shareButton, w - 230, h - 126);
  MoveChildTo(&m_starBar, 5, 55);
  MoveChildTo(&m_beatLabel, 20, 93);
  // Starts 3 pixels past the label's right edge, so the label must have been moved first; the same
  // holds for the line value below.
  MoveChildTo(&m_beatValue, m_beatLabel.m_rect.right + 3, 93);
  MoveChildTo(&m_lineLabel, 20, 120);
  MoveChildTo(&m_lineValue, m_lineLabel.m_rect.right + 3, 120);
  MoveChildTo(&m_overallLabel, 20, 150);
  MoveChildTo(&m_encourage, 20, 170);
  MoveChildTo(&m_figure, 19, 17);
  return 0;
}

void CWndBoottimeRight::DrawBackground(HDC hdc, const RECT*) {
  RECT c = {};
  ::GetClientRect(m_hWnd, &c);
  if (CWbxBitmap9Part* skin = GetSkin9(33063)) skin->DrawRect(hdc, 0, 0, c.right, c.bottom, 0);
  // One pixel wide, down the left edge of the pane.
  RECT line = {0, 0, 1, c.bottom};
  COLORREF old = SetBkColor(hdc, 0xEAEAEA);
  ExtTextOutW(hdc, 0, 0, ETO_OPAQUE, &line, nullptr, 0, nullptr);
  SetBkColor(hdc, old);
}
