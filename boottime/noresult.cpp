/*
 * Runs two white panes built from windowless widgets. The no-result pane reads the two switches
 * once, on WM_CREATE, and keeps the ones that were off as bits in m_cause. Later presses touch
 * only those switches, then read them again to choose which button shows. The loading look is kept
 * apart from its window so that another manager can host the same widgets, and its Create has to
 * come before Layout and SetVisible, which do nothing until a manager is set.
 */
#include "boottime/noresult.h"

#include <stdio.h>

#include <shlwapi.h>

#include "boottime/bootdata.h"
#include "boottime/bootenv.h"
#include "engine/uihooks.h"
#include "module/suite/suite.h"
#include "module/system/osinfo.h"
#include "ui/framework/dialogs.h"
#include "ui/framework/fonts.h"
#include "ui/framework/skintable.h"

namespace {

enum : UINT {
  kSkinIntro = 34019,
  kSkinCauseIcon = 34056,
  kSkinTurnOff = 34069,
  kSkinTurnOn = 34070,
  kSkinRestartNow = 34074,
  kSkinLoading = 34017,
  kStrLoading = 34018,
  kStrCauseFirst = 34071,  // 34071 to 34073 by cause
  kStrRestart = 34075,
};

const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kTrayValue[] = L"RezuveRaditray";
const wchar_t kRestartQuestion[] = L"重启计算机前请先保存您的工作。是否现在重启计算机？";

HFONT Font13() { return g_FontTable[4]; }

// ETO_OPAQUE with no text paints the rectangle in the background colour, so no brush is needed.
// The old colour is put back because the DC is used for further drawing.
void FillWhite(HWND window, HDC hdc) {
  RECT c = {};
  ::GetClientRect(window, &c);
  COLORREF old = SetBkColor(hdc, 0xFFFFFF);
  ExtTextOutW(hdc, 0, 0, ETO_OPAQUE, &c, nullptr, 0, nullptr);
  SetBkColor(hdc, old);
}

}  // namespace

// --- CWndBoottimeNoResult ------------------------------------------------------

CWndBoottimeNoResult::CWndBoottimeNoResult() {}

BOOL CWndBoottimeNoResult::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                                DWORD dwMsgMapID) {
  if (dwMsgMapID != 0) return FALSE;
  // The widgets see each message first; one they handle never reaches the switch below.
  if (RouteMessage(this, hWnd, uMsg, wParam, lParam, &lResult)) return TRUE;
  switch (uMsg) {
    case WM_CREATE:
      OnCreate();
      lResult = 0;
      return TRUE;
    case WM_SIZE:
      OnSize(LOWORD(lParam), HIWORD(lParam));
      // FALSE leaves WM_SIZE open to further handling after the layout.
      return FALSE;
    case WM_COMMAND:
      // Only notification code 0, a plain press, counts as a command.
      if (HIWORD(wParam) != 0) return FALSE;
      switch (LOWORD(wParam)) {
        case kTurnOffId:
          OnTurnOff();
          lResult = 0;
          return TRUE;
        case kTurnOnId:
          OnTurnOn();
          lResult = 0;
          return TRUE;
        case kRestartId:
          OnRestart();
          lResult = 1;
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

void CWndBoottimeNoResult::DrawBackground(HDC hdc, const RECT*) { FillWhite(m_hWnd, hdc); }

void CWndBoottimeNoResult::OnCreate() {
  m_newerSystem = BootOsClass() >= kOsWin7;
  BOOL helper = IsBootHelperEnabled(), tray = IsTrayAutostartSet();
  // One bit for each switch that is off: with the helper on and the tray autostart off, m_cause is
  // 2.
  m_cause = (helper ? 0 : kCauseHelperOff) | (tray ? 0 : kCauseTrayOff);

  // All widgets but the intro start hidden; the end of this method reveals the set that fits the
  // cause.
  const UINT hidden = kWbxAutoSize, shown = kWbxAutoSize | kWbxVisible;
  m_restartNow.Create(this, hidden, 0);
  m_restartNow.SetImage(GetSkin(kSkinRestartNow));
  m_intro.Create(this, shown, 0);
  m_intro.SetImage(GetSkin(kSkinIntro));
  m_causeIcon.Create(this, hidden, 0);
  m_causeIcon.SetImage(GetSkin(kSkinCauseIcon));
  m_causeText.m_defaultFont = Font13();
  m_causeText.Create(this, hidden, 0);
  m_causeText.SetTextColor(0x444444);
  // Causes 1 to 3 map to consecutive strings, so cause 2 loads 34071 + 2 - 1 = 34072. With no
  // cause the text stays empty, as subtracting 1 would give an id before the first.
  m_causeText.SetText(m_cause ? LoadFrameworkString(kStrCauseFirst + m_cause - 1).c_str() : L"");
  m_turnOff.m_background = GetSkin(kSkinTurnOff);
  m_turnOff.Create(this, hidden, kTurnOffId);
  m_turnOn.m_background = GetSkin(kSkinTurnOn);
  m_turnOn.Create(this, hidden, kTurnOnId);
  m_restartText.m_defaultFont = Font13();
  m_restartText.Create(this, hidden, 0);
  m_restartText.SetTextColor(0x444444);
  std::wstring format = LoadFrameworkString(kStrRestart);
  wchar_t text[256] = {};
  // The string is a format that takes the restart command id, 2002, which WM_COMMAND routes to
  // OnRestart. An empty string leaves the zeroed buffer as the text.
  if (!format.empty()) swprintf(text, 256, format.c_str(), static_cast<int>(kRestartId));
  m_restartText.SetText(text);

  if (m_cause == kCauseNone) {
    m_restartNow.SetVisible(true);
  } else {
    m_causeIcon.SetVisible(true);
    m_causeText.SetVisible(true);
    m_turnOn.SetVisible(true);
  }
}

// A switch outside m_cause counts as on, whatever it reads. With cause 3 and only the helper
// switched on, the tray test still fails, so the turn-on button stays and can be pressed again.
void CWndBoottimeNoResult::ShowSwitches() {
  // The switches as they read now: a write that failed leaves its button.
  bool allOn = ((m_cause & kCauseHelperOff) == 0 || IsBootHelperEnabled()) &&
               ((m_cause & kCauseTrayOff) == 0 || IsTrayAutostartSet());
  m_turnOff.SetVisible(allOn);
  m_turnOn.SetVisible(!allOn);
  m_restartText.SetVisible(allOn);
}

void CWndBoottimeNoResult::OnTurnOn() {
  if (m_cause == kCauseNone) return;
  if (m_cause & kCauseHelperOff) EnableBootHelper();
  if (m_cause & kCauseTrayOff) SetTrayAutostart();
  ShowSwitches();
}

// Undoes OnTurnOn for the same bits only: a switch that was already on when the pane was created
// is left alone. The delete's result isn't checked here, because ShowSwitches goes by what the
// switches read afterwards.
void CWndBoottimeNoResult::OnTurnOff() {
  if (m_cause == kCauseNone) return;
  if (m_cause & kCauseHelperOff) DisableBootHelper();
  if (m_cause & kCauseTrayOff) SHDeleteValueW(HKEY_LOCAL_MACHINE, kRunKey, kTrayValue);
  ShowSwitches();
}

void CWndBoottimeNoResult::OnRestart() {
  // Any answer but Yes, a closed box included, leaves Windows running.
  if (EngineMessageBox(kRestartQuestion, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  RebootComputer();
}

void CWndBoottimeNoResult::OnSize(int w, int h) {
  // A size of 0 by 0, as when minimised, keeps the last layout.
  if (w == 0 && h == 0) return;
  CWbxBitmap* intro = m_intro.Image();
  int W = 0, H = 0;
  if (intro) {
    intro->Load();
    W = intro->FrameWidth();
    H = intro->Height();
  }
  // The intro image is centred and the rest hangs off its left edge x and its bottom b. For a 600
  // by 300 image in a client of 800 by 500, x and y are 100 and b is 400. Without an image both
  // sizes are 0 and the layout starts from the middle of the client.
  int x = (w - W) / 2, y = (h - H) / 2, b = y + H;
  MoveChildTo(&m_intro, x, y);
  MoveChildTo(&m_restartNow, x + 322, y + 140);
  MoveChildTo(&m_causeIcon, x + 87, b + 20);
  int textTop = b + (m_newerSystem ? 18 : 20);
  MoveChildTo(&m_causeText, x + 109, textTop);
  // Measured in the font the cause text is drawn with, so the buttons start 25 pixels after its
  // end. Both take the same spot, since ShowSwitches shows just one of them.
  int t = MeasureTextExtent(m_causeText.Text().c_str(), -1, Font13(), nullptr);
  MoveChildTo(&m_turnOff, x + 109 + t + 25, b + 18);
  MoveChildTo(&m_turnOn, x + 109 + t + 25, b + 18);
  // Reads the cause text's rectangle, so that widget has to be moved first.
  MoveChildTo(&m_restartText, x + 109, m_causeText.m_rect.bottom + 8);
}

// --- CWndBootTimeLoading -------------------------------------------------------

void CBootTimeLoadingLook::Create(CWbxWndManager* manager) {
  m_manager = manager;
  m_animation.SetImage(GetSkin(kSkinLoading));
  m_animation.Create(manager, kWbxVisible | kWbxAutoSize, 0);
  m_text.m_defaultFont = Font13();
  m_text.Create(manager, kWbxVisible | kWbxAutoSize, 0);
  m_text.SetTextColor(0x915A14);
  m_text.SetText(LoadFrameworkString(kStrLoading).c_str());
}

void CBootTimeLoadingLook::Layout(int w, int h) {
  if (!m_manager || (w == 0 && h == 0)) return;
  // The animation and text are centred as one block taken to be 175 wide: in a client 775 wide the
  // animation starts at 300. The width is fixed, so a longer text grows to the right.
  int x = (w - 175) / 2;
  CWbxBitmap* image = GetSkin(kSkinLoading);
  int frameHeight = 0;
  if (image) {
    image->Load();
    frameHeight = image->Height();
  }
  m_manager->MoveChildTo(&m_animation, x, (h - frameHeight) / 2);
  SIZE s = {};
  // The text's height is measured so that it is centred by itself, not lined up with the
  // animation's top.
  MeasureTextExtent(m_text.Text().c_str(), -1, Font13(), &s);
  m_manager->MoveChildTo(&m_text, x + m_animation.Width() + 10, (h - static_cast<int>(s.cy)) / 2);
}

void CBootTimeLoadingLook::SetVisible(bool visible) {
  if (!m_manager) return;
  m_animation.SetVisible(visible);
  m_text.SetVisible(visible);
}

void CBootTimeLoadingLook::FillBackground(HWND window, HDC hdc) { FillWhite(window, hdc); }

BOOL CWndBootTimeLoading::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                               DWORD dwMsgMapID) {
  if (dwMsgMapID != 0) return FALSE;
  if (RouteMessage(this, hWnd, uMsg, wParam, lParam, &lResult)) return TRUE;
  switch (uMsg) {
    case WM_CREATE:
      m_look.Create(this);
      lResult = 0;
      return TRUE;
    case WM_SIZE:
      m_look.Layout(LOWORD(lParam), HIWORD(lParam));
      return FALSE;
    default:
      return FALSE;
  }
}

void CWndBootTimeLoading::DrawBackground(HDC hdc, const RECT*) { FillWhite(m_hWnd, hdc); }
