/*
 * Paints the boot result from skin images and text, and lays out the alert dialog. The paint
 * methods place image frames one by one, moving x along by each frame's width, so a missing image
 * simply takes no room. In CCommonAlert, SetMessage wraps the text, WM_INITDIALOG leads to
 * BuildLayout, which creates the child windows and sizes the dialog, and OnSize then positions
 * them. The message must be set before the dialog opens, because BuildLayout hands it to its
 * window.
 */
#include "boottime/resultwidgets.h"

#include <stdio.h>

#include <algorithm>

#include "boottime/bootenv.h"
#include "module/system/osinfo.h"
#include "ui/framework/fonts.h"
#include "ui/framework/skintable.h"
#include "ui/weave/loader.h"

namespace {

enum : UINT {
  kSkinMinute = 33064,
  kSkinMinutes = 34127,
  kSkinSecond = 33065,
  kSkinPoint = 34315,
  kStrOk = 34027,
  kStrCancel = 34028,
  kStrAlertCaption = 34029,
  kStrDisableQuestion = 34031,
  kStrFeatureName = 34276,
};

int FrameWidthOf(CWbxBitmap* image) {
  if (!image) return 0;
  // Load comes before the width is asked for, so that the frame size is known.
  image->Load();
  return image->FrameWidth();
}

// Only the ten frames of the digit strip are ever drawn.
void DrawDigit(CWbxBitmap* digits, HDC hdc, int x, int y, unsigned digit) {
  if (digit <= 9) DrawSkinFrame(digits, hdc, x, y, static_cast<int>(digit));
}

HFONT TextFont() { return g_FontTable[2]; }

}  // namespace

// --- CBeatPercentageWnd --------------------------------------------------------

void CBeatPercentageWnd::OnPaint(HDC hdc, int, int) {
  if (m_image) DrawSkinFrame(m_image, hdc, 0, 0, m_frame);
  if (m_digits) {
    // A beat percentage lies within 0..100; a stray value still draws only
    // digit frames.
    uint32_t value = m_value < 0 ? 0u : static_cast<uint32_t>(m_value);
    // 57 puts the 7 at x 26 and the 5 at x 0. With 7 alone the tens place stays blank instead of
    // showing a 0.
    DrawDigit(m_digits, hdc, 26, 0, value % 10);
    if (value / 10 != 0) DrawDigit(m_digits, hdc, 0, 0, (value / 10) % 10);
  }
  if (m_percent) DrawSkinFrame(m_percent, hdc, 52, 16, 0);
  if (m_caption) DrawSkinFrame(m_caption, hdc, 0, 32, 0);
}

// --- CBootTimeWnd --------------------------------------------------------------

CBootTimeWnd::CBootTimeWnd()
    : m_minute(GetSkin(kSkinMinute)),
      m_minutes(GetSkin(kSkinMinutes)),
      m_second(GetSkin(kSkinSecond)),
      m_point(GetSkin(kSkinPoint)) {}

void CBootTimeWnd::OnCreate() { m_flags |= kWbxBackground; }

void CBootTimeWnd::OnPaint(HDC hdc, int, int) {
  int x = 10;
  if (m_icon) {
    DrawSkinFrame(m_icon, hdc, 0, 5, 0);
    x = FrameWidthOf(m_icon) + 10;
  }
  const int w = FrameWidthOf(m_digits);

  // From 20 seconds on, the time is shown in whole minutes and seconds, cut and not rounded:
  // 20,999 ms reads 20. Shorter times get two decimals.
  if (m_bootTime >= 20000) {
    uint32_t s = m_bootTime / 1000, m = s / 60, r = s % 60;
    if (m != 0) {
      // Ten minutes and more are drawn digit by digit: the strip has only
      // the frames 0 to 9.
      wchar_t text[16];
      swprintf(text, 16, L"%u", static_cast<unsigned>(m));
      for (const wchar_t* p = text; *p; ++p) {
        DrawDigit(m_digits, hdc, x, 0, static_cast<unsigned>(*p - L'0'));
        x += w + 2;
      }
      // The unit image depends on whether seconds follow: 120,000 ms uses m_minutes and ends
      // there, while 125,000 ms draws 2, m_minute, 5 and m_second.
      CWbxBitmap* unit = r == 0 ? m_minutes : m_minute;
      DrawSkinFrame(unit, hdc, x, 5, 0);
      x += FrameWidthOf(unit) + 2;
    }
    if (r != 0) {
      // No leading zero for the seconds: 65 seconds is drawn as 1 and 5.
      if (r / 10 != 0) {
        DrawDigit(m_digits, hdc, x, 0, r / 10);
        x += w + 2;
      }
      DrawDigit(m_digits, hdc, x, 0, r % 10);
      DrawSkinFrame(m_second, hdc, x + w + 2, 5, 0);
    }
    return;
  }

  // The time formatted as a 4-byte float: 19,999 ms reads 20.00.
  wchar_t text[32];
  swprintf(text, 32, L"%0.2f", static_cast<double>(static_cast<float>(m_bootTime) / 1000.0f));
  const wchar_t* dot = wcschr(text, L'.');
  // A C locale with another decimal sign leaves no dot to split at, and then no digits are drawn.
  if (!dot || wcschr(dot + 1, L'.')) return;
  unsigned i = static_cast<unsigned>(wcstoul(text, nullptr, 10));
  // The fraction loses its leading zero here and regains it when drawn: 7,050 ms gives "7.05" and
  // f = 5, then f / 10 draws the 0 and f % 10 the 5.
  unsigned f = static_cast<unsigned>(wcstoul(dot + 1, nullptr, 10));
  if (i / 10 != 0) {
    DrawDigit(m_digits, hdc, x, 0, (i / 10) % 10);
    x += w;
  }
  DrawDigit(m_digits, hdc, x, 0, i % 10);
  x += w;
  DrawSkinFrame(m_point, hdc, x, 14, 0);
  x += FrameWidthOf(m_point);
  DrawDigit(m_digits, hdc, x, 0, (f / 10) % 10);
  x += w;
  DrawDigit(m_digits, hdc, x, 0, f % 10);
  DrawSkinFrame(m_second, hdc, x + w + 2, 5, 0);
}

// --- CDotlineWnd ---------------------------------------------------------------

void CDotlineWnd::OnCreate() { m_flags |= kWbxBackground; }

void CDotlineWnd::OnPaint(HDC hdc, int, int) {
  const int w = FrameWidthOf(m_line);
  // A missing or empty image has width 0, and the loop below would never advance.
  if (w <= 0) return;
  for (int x = 0; x < Width(); x += w) DrawSkinFrame(m_line, hdc, x, 0, 0);
}

// --- CSpeedTagWnd --------------------------------------------------------------

CSpeedTagWnd::CSpeedTagWnd() : m_osClass(BootOsClass()) { m_newerSystem = m_osClass >= kOsWin7; }

void CSpeedTagWnd::OnPaint(HDC hdc, int, int) {
  if (m_image) DrawSkinFrame(m_image, hdc, 0, 0, m_frame);
  // The mode, colour and font of the DC are saved and put back at the end, so whatever paints on
  // the same hdc next is not affected.
  int oldMode = SetBkMode(hdc, TRANSPARENT);
  COLORREF oldColour = SetTextColor(hdc, 0xFFFFFF);
  HGDIOBJ oldFont = SelectObject(hdc, TextFont());
  const int inset = m_newerSystem ? 12 : 10;
  SIZE text = {};
  MeasureTextExtent(m_text.GetString(), m_text.GetLength(), TextFont(), &text);
  // Centres the text by its measured height, one pixel lower on systems before Windows 7: height
  // 20 and text 14 give a top of 3 or 4.
  int top = (Height() - static_cast<int>(text.cy)) / 2 + (m_newerSystem ? 0 : 1);
  RECT r = {inset, top, Width() - inset, top + static_cast<int>(text.cy)};
  DrawTextW(hdc, m_text.GetString(), m_text.GetLength(), &r, 0x8821);
  SelectObject(hdc, oldFont);
  SetTextColor(hdc, oldColour);
  SetBkMode(hdc, oldMode);
}

// --- CTimeStarBar --------------------------------------------------------------

CTimeStarBar::CTimeStarBar() : m_osClass(BootOsClass()) {}

void CTimeStarBar::OnPaint(HDC hdc, int, int) {
  if (m_image) DrawSkinFrame(m_image, hdc, 0, 0, m_frame);
  int oldMode = SetBkMode(hdc, TRANSPARENT);
  COLORREF oldColour = SetTextColor(hdc, 0xFFFFFF);
  HGDIOBJ oldFont = SelectObject(hdc, TextFont());
  RECT r = {21, m_osClass < kOsVista ? 6 : 5, Width(), Height()};
  DrawTextW(hdc, m_label.GetString(), m_label.GetLength(), &r, 0x8820);
  SelectObject(hdc, oldFont);
  SetTextColor(hdc, oldColour);
  SetBkMode(hdc, oldMode);

  bool cup = m_firstMark && m_firstMark->ResourceId() == kCupImage;
  // The row starts further left and lower when the first mark is the cup image.
  int x = cup ? 102 : 107;
  const int y = cup ? 5 : 2;
  // Both loops share x, so the second kind of mark continues the row. Three cups 16 wide stand at
  // 102, 119 and 136, and the next mark starts at 153.
  const int firstW = FrameWidthOf(m_firstMark), secondW = FrameWidthOf(m_secondMark);
  // Counts come from a five-mark rating; a bad count draws nothing more.
  for (int i = 0; m_firstMark && i < std::min(m_firstCount, 5); ++i, x += firstW + 1)
    DrawSkinFrame(m_firstMark, hdc, x, y, 0);
  for (int i = 0; m_secondMark && i < std::min(m_secondCount, 5); ++i, x += secondW + 1)
    DrawSkinFrame(m_secondMark, hdc, x, y, 0);
}

// Breaks between any two characters, not at spaces. With a limit of 30 and characters 10 wide,
// "ABCD" becomes "ABC$nD": C just fills the line, and D would make 40.
std::wstring WrapAlertMessage(const std::wstring& text, const std::function<int(wchar_t)>& width, int limit) {
  std::wstring out;
  int line = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // The escape adds nothing to the line's width. A "$" at the very end has no partner and is
    // measured like any other character.
    if (text[i] == L'$' && i + 1 < text.size()) {
      // An escape is kept whole; a given line break starts a new line.
      out.append(text, i, 2);
      if (text[i + 1] == L'n') line = 0;
      ++i;
      continue;
    }
    int w = width(text[i]);
    // The test for line > 0 lets a character wider than the limit stand on its own line without an
    // empty line before it.
    if (line > 0 && line + w > limit) {
      out += L"$n";
      line = 0;
    }
    out += text[i];
    line += w;
  }
  return out;
}

// --- CCommonAlert --------------------------------------------------------------

CCommonAlert::CCommonAlert() {}

void CCommonAlert::SetMessage(const wchar_t* text) {
  // The raw text is kept beside the wrapped one because JoinedText feeds a message box, where "$n"
  // marks from wrapping do not belong. Null becomes an empty message but still counts as set, so
  // BuildLayout does not load the default question over it.
  m_rawMessage = text ? text : L"";
  m_messageSet = true;
  HFONT font = TextFont();
  m_message = WrapAlertMessage(
      m_rawMessage, [font](wchar_t c) { return MeasureTextExtent(&c, 1, font, nullptr); }, kMessageWrap);
}

std::wstring CCommonAlert::JoinedText() const {
  std::wstring joined;
  // Empty parts are skipped with their line break: title "A", no message and first line "B" give
  // "A\nB".
  for (const std::wstring* part : {&m_title, &m_rawMessage, &m_firstLine}) {
    if (part->empty()) continue;
    if (!joined.empty()) joined += L"\n";
    joined += *part;
  }
  return joined;
}

LONG CCommonAlert::AskByMessageBox(HWND owner) {
  return WeaveMessageBox(owner, JoinedText().c_str(), LoadFrameworkString(kStrFeatureName).c_str(), 0x21);
}

BOOL CCommonAlert::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                        DWORD dwMsgMapID) {
  if (dwMsgMapID == 0 && uMsg == WM_INITDIALOG) {
    // The base class handles the message first, and its result is dropped: lResult is set
    // afterwards so that it cannot be overwritten.
    CWbxDialog::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    BuildLayout();
    lResult = TRUE;
    return TRUE;
  }
  return CWbxDialog::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

void CCommonAlert::BuildLayout() {
  if (!m_messageSet) SetMessage(LoadFrameworkString(kStrDisableQuestion).c_str());
  const UINT shown = kWbxVisible | kWbxAutoSize;

  m_captionWnd.m_defaultFont = TextFont();
  m_captionWnd.Create(this, shown, 0);
  m_captionWnd.SetTextColor(0xFFFFFF);
  m_captionWnd.SetText(LoadFrameworkString(kStrAlertCaption).c_str());

  m_titleWnd.m_defaultFont = g_FontTable[3];
  m_titleWnd.Create(this, shown, 0);
  m_titleWnd.SetTextColor(0x333333);
  m_titleWnd.SetText(m_title.c_str());

  m_messageWnd.m_defaultFont = TextFont();
  m_messageWnd.m_defaultColour = 0x555555;
  // Created without kWbxAutoSize, unlike its neighbours: OnSize gives it a fixed width and the
  // height of its measured lines.
  m_messageWnd.Create(this, kWbxVisible, 0);
  m_messageWnd.SetText(m_message.c_str());

  m_firstLineWnd.m_defaultFont = TextFont();
  m_firstLineWnd.Create(this, shown, 0);
  m_firstLineWnd.SetTextColor(0x555555);
  m_firstLineWnd.SetText(m_firstLine.c_str());

  m_iconWnd.Create(this, shown, 0);
  m_iconWnd.SetImage(m_iconImage ? m_iconImage : GetSkin(34220));

  m_ok.m_background = GetSkin(34218);
  m_ok.Create(this, shown, IDOK);
  m_ok.SetText(LoadFrameworkString(kStrOk).c_str());
  m_cancel.m_background = GetSkin(34219);
  m_cancel.Create(this, shown, IDCANCEL);
  m_cancel.SetText(LoadFrameworkString(kStrCancel).c_str());

  SIZE line = {};
  MeasureTextExtent(L"A", 1, TextFont(), &line);
  // Layout kinds up to 2 keep the base height; each step above adds a text line plus 3 pixels.
  // Kind 4 with a line height of 14 adds 34.
  int cy = kBaseHeight + std::max(0, m_layoutKind - 2) * (static_cast<int>(line.cy) + 3);
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, kWidth, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT c = {};
  ::GetClientRect(m_hWnd, &c);
  // Called directly because SetWindowPos sends no WM_SIZE when the size stays the same, and the
  // children need placing in either case. Centring follows, as it depends on the final size.
  OnSize(c.right, c.bottom);
  CenterWindow();
}

void CCommonAlert::OnSize(int cx, int cy) {
  if (!m_ok.m_owner) return;  // before the layout
  int messageHeight = 0;
  // Everything below the message hangs on this sum: three lines of 15 give 45, which puts the
  // first-line text at 64 + 45 + 8 = 117.
  for (const auto& l : m_messageWnd.Lines()) messageHeight += m_messageWnd.MeasureLine(l).cy;
  MoveChildTo(&m_captionWnd, 10, 6);
  MoveChildTo(&m_iconWnd, 24, 45);
  MoveChildTo(&m_titleWnd, 80, 40);
  // An empty message still gets a height of 1, while the text below it is placed from the real sum
  // of 0.
  MoveChild(&m_messageWnd, 80, 64, kMessageWidth, std::max(messageHeight, 1));
  MoveChildTo(&m_firstLineWnd, 80, 64 + messageHeight + 8);
  int y = cy - m_cancel.Height() - 14;
  // The buttons are placed from the right edge inwards: with cx 400 and both 70 wide, Cancel
  // stands at 310 and OK at 230.
  int cancelX = cx - m_cancel.Width() - 20;
  MoveChildTo(&m_cancel, cancelX, y);
  MoveChildTo(&m_ok, cancelX - m_ok.Width() - 10, y);
}
