/*
 * Paints one cell of a boot-time list and, for the cell type with a tip, opens and hides a small
 * popup window by watching the cursor. The owner fills the cell's public fields, and its tip data
 * before the first opening. Mouse moves restart a rest timer; when two ticks find the cursor at
 * one point, OpenTip builds the tip on first use, sizes it to its wrapped description and shows
 * it. A second timer hides it once the cursor is outside. The hidden window is kept for the next
 * opening and goes with the cell.
 */
#include "boottime/speeditem.h"

#include <stdio.h>

#include <string>
#include <vector>

#include "boottime/bootenv.h"
#include "engine/themeformat.h"
#include "module/suite/suite.h"
#include "module/system/osinfo.h"
#include "ui/framework/dialogs.h"
#include "ui/framework/fonts.h"
#include "ui/framework/skintable.h"

HWND g_hBootListWnd = nullptr;

namespace {

enum : UINT {
  kStrTipTime = 34002,
  kSkinBeatBackground = 34000,
  kSkinBeatCaption = 34020,
  kSkinBeatPercent = 34021,
  kSkinBeatDigits = 34022,
};

HFONT BoldFont() { return g_FontTable[3]; }
HFONT NormalFont() { return g_FontTable[2]; }

// Seconds as shown: rounded to a 4-byte float, 0.1 at the least.
double ShownSeconds(uint32_t ms) {
  // For 40 ms the quotient 0.04 is raised to 0.1, so a very short time does not read as zero; 2340
  // ms passes through as about 2.34.
  float s = static_cast<float>(ms / 1000.0);
  return s < 0.1f ? 0.1 : static_cast<double>(s);
}

}  // namespace

// --- CSpeedItemWnd -------------------------------------------------------------

void CSpeedItemWnd::SetTime(int32_t ms) {
  m_time = ms;
  const std::wstring text = OneDecimalSecondsText(ms, SecondsQuotient::kSingle);
  // Whole seconds alone would miss times that round up: 9960 ms is 9 whole seconds yet reads 10.0,
  // and that text needs the wider layout too.
  if (ms / 1000 >= 10 || wcstod(text.c_str(), nullptr) >= 10.0) m_tenSeconds = TRUE;
}

// The clamp comes before the division, so 40 ms becomes 100 ms and reads 0.1秒; zero and negative
// times end up the same way.
CString CSpeedItemWnd::FormatTimeLabel(int32_t ms) {
  // Below ten seconds the quotient is a float and 0.1 s at the least.
  const std::wstring text = ms / 1000 < 10 ? OneDecimalSecondsText(ms < 100 ? 100 : ms, SecondsQuotient::kSingle)
                                           : OneDecimalSecondsText(ms, SecondsQuotient::kDouble);
  return CString((text + L"秒").c_str());
}

// All parts are drawn into an off-screen bitmap and reach `hdc` in one BitBlt, which avoids
// flicker. If the DC or the bitmap cannot be had, nothing is painted.
void CSpeedItemWnd::OnPaint(HDC hdc, int limit, int) {
  const int w = Width(), h = Height();
  if (w <= 0 || h <= 0) return;
  HDC mem = CreateCompatibleDC(hdc);
  HBITMAP bmp = CreateCompatibleBitmap(hdc, w, h);
  if (!mem || !bmp) {
    if (bmp) DeleteObject(bmp);
    if (mem) DeleteDC(mem);
    return;
  }
  HGDIOBJ oldBmp = SelectObject(mem, bmp);

  RECT all = {0, 0, w, h};
  COLORREF oldBk = SetBkColor(mem, m_background);
  // ETO_OPAQUE without text fills the rectangle with the background colour, so no brush has to be
  // made and freed.
  ExtTextOutW(mem, 0, 0, ETO_OPAQUE, &all, nullptr, 0, nullptr);
  SetBkColor(mem, oldBk);

  int labelWidth = 0;
  if (m_label) {
    m_label->Load();
    labelWidth = m_label->FrameWidth();
    // A time of ten seconds or more gets 20 px more room: the label image is drawn 20 wider, the
    // bar starts 20 further right and the name inset grows from 47 to 67. The three have to change
    // together.
    if (m_tenSeconds) {
      m_label->DrawRect(mem, 0, 0, labelWidth + 20, m_label->Height(), 0);
    } else {
      DrawSkinFrame(m_label, mem, 0, 0, 0);
    }
  }
  if (m_bar) {
    int left = labelWidth + (m_tenSeconds ? 20 : 0);
    // The share is taken of the whole cell width, not of the space beside the label: 200 px at 35
    // percent gives 70 px. What runs past the right edge is cut off by the bitmap.
    int length = static_cast<int>(static_cast<double>(w) * m_percent / 100.0);
    if (length > 0) m_bar->DrawRect(mem, left, 0, length, h, 0);
  }

  SetBkMode(mem, TRANSPARENT);
  CString label = FormatTimeLabel(m_time);
  SIZE extent = {};
  MeasureTextExtent(label.GetString(), label.GetLength(), BoldFont(), &extent);
  RECT labelRect = {6, 4, 6 + static_cast<int>(extent.cx), 4 + static_cast<int>(extent.cy)};
  DrawTextClipped(mem, labelRect, limit >= 0 && limit < 47 ? limit : -1, label.GetString(), label.GetLength(),
                  DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS, BoldFont(), 0xFFFFFF);

  int inset = m_tenSeconds ? 67 : 47;
  RECT nameRect = {inset, 4, w - inset, h};
  // The inset applies on both sides, so a cell 90 px wide gives 47 to 43, an empty rectangle, and
  // the name is left out.
  if (!IsRectEmpty(&nameRect)) {
    HGDIOBJ oldFont = SelectObject(mem, BoldFont());
    COLORREF oldColour = SetTextColor(mem, 0x656565);
    DrawTextW(mem, m_name.GetString(), m_name.GetLength(), &nameRect, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    SetTextColor(mem, oldColour);
    SelectObject(mem, oldFont);
  }

  BitBlt(hdc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
  // The bitmap has to leave the DC before DeleteObject can free it.
  SelectObject(mem, oldBmp);
  DeleteObject(bmp);
  DeleteDC(mem);
}

// --- CSpeedItemTip -------------------------------------------------------------

CSpeedItemTip::CSpeedItemTip() : m_newerSystem(BootOsClass() >= kOsWin7) {}

CSpeedItemTip::~CSpeedItemTip() {
  // The window is destroyed here, while the members its last messages may touch still exist.
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  if (g_hBootListWnd && ::IsWindow(g_hBootListWnd)) ::SetFocus(g_hBootListWnd);
}

BOOL CSpeedItemTip::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                         DWORD dwMsgMapID) {
  if (dwMsgMapID != 0) return FALSE;
  // The widget manager sees each message first; one that it takes, even WM_CREATE or WM_SIZE, does
  // not reach the switch.
  if (RouteMessage(this, hWnd, uMsg, wParam, lParam, &lResult)) return TRUE;
  switch (uMsg) {
    case WM_CREATE:
      OnCreate();
      lResult = 0;
      return TRUE;
    case WM_SIZE:
      OnSize(LOWORD(lParam), HIWORD(lParam));
      lResult = 0;
      return TRUE;
    default:
      return FALSE;
  }
}

void CSpeedItemTip::DrawBackground(HDC hdc, const RECT*) {
  if (!m_backgroundSkin) return;
  RECT c = {};
  ::GetClientRect(m_hWnd, &c);
  m_backgroundSkin->DrawRect(hdc, 0, 0, c.right, c.bottom, 0);
}

void CSpeedItemTip::SetDescription(const wchar_t* text) {
  std::wstring in = text ? text : L"";
  std::vector<std::wstring> lines;
  std::wstring line;
  int sum = 0;
  // The character that reaches 144 px still belongs to the line it closes: at 12 px each, the
  // twelfth ends the line. A text ending right there adds no empty line.
  for (wchar_t c : in) {
    line += c;
    sum += MeasureTextExtent(&c, 1, NormalFont(), nullptr);
    if (sum >= kWrapWidth) {
      lines.push_back(line);
      line.clear();
      sum = 0;
    }
  }
  if (!line.empty()) lines.push_back(line);
  std::wstring joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += L"$n";
    joined += lines[i];
  }
  m_description = joined.c_str();
  m_lineCount = static_cast<int>(lines.size());
  // Zero marks the cached height as unknown; otherwise GetTipHeight would go on returning the
  // height of the former text.
  m_height = 0;
}

int CSpeedItemTip::GetTipHeight() {
  if (m_height) return m_height;
  int height = kBaseHeight;
  // The base height has room for three lines. Five lines of 14 px text add 2 * (14 + 3), so 140
  // becomes 174.
  if (m_lineCount > 3) {
    SIZE s = {};
    MeasureTextExtent(L"中文", 2, NormalFont(), &s);
    height += (m_lineCount - 3) * (static_cast<int>(s.cy) + 3);
  }
  m_height = height;
  return height;
}

void CSpeedItemTip::OnCreate() {
  if (m_newerSystem) {
    LONG ex = GetWindowLongW(m_hWnd, GWL_EXSTYLE);
    // A colour key works only on a layered window. The window is created with WS_EX_TOOLWINDOW
    // alone, so the exclusive-or turns the layered bit on.
    SetWindowLongW(m_hWnd, GWL_EXSTYLE, ex ^ WS_EX_LAYERED);
    SetLayeredWindowAttributes(m_hWnd, kColourKey, 255, LWA_COLORKEY);
  }
  const UINT shown = kWbxVisible | kWbxAutoSize;
  m_iconWnd.Create(this, shown, 0);
  m_titleWnd.m_defaultFont = BoldFont();
  m_titleWnd.m_rightLimit = 188;
  m_titleWnd.Create(this, shown, 0);
  m_descriptionWnd.m_font = NormalFont();
  m_descriptionWnd.m_colour = 0x81807F;
  m_descriptionWnd.Create(this, shown, 0);
  m_timeWnd.Create(this, shown, 0);

  m_titleWnd.SetText(m_title.GetString());
  m_descriptionWnd.SetText(m_description.GetString());
  std::wstring format = LoadFrameworkString(kStrTipTime);
  wchar_t line[160] = {};
  if (!format.empty()) swprintf(line, 160, format.c_str(), ShownSeconds(static_cast<uint32_t>(m_time)));
  m_timeWnd.SetTextColor(0x666666);
  m_timeWnd.SetText(line);

  m_beat.m_value = m_rate;
  m_beat.m_digits = GetSkin(kSkinBeatDigits);
  m_beat.m_caption = GetSkin(kSkinBeatCaption);
  m_beat.m_percent = GetSkin(kSkinBeatPercent);
  m_beat.Create(this, kWbxVisible, 0);
  m_beat.SetImage(GetSkin(kSkinBeatBackground));
  if (m_iconSkin) m_iconWnd.SetImage(m_iconSkin);
}

void CSpeedItemTip::OnSize(int, int) {
  // The beat is the last child OnCreate makes, so its owner stands for all of them being there.
  if (!m_beat.m_owner) return;
  MoveChildTo(&m_iconWnd, 15, 20);
  MoveChildTo(&m_titleWnd, 53, 20);
  MoveChildTo(&m_timeWnd, 53, 39);
  MoveChildTo(&m_descriptionWnd, 15, 75);
  MoveChild(&m_beat, 178, 76, 70, 50);
}

// --- CSpeedItemWndWithtip ------------------------------------------------------

CSpeedItemWndWithtip::~CSpeedItemWndWithtip() {
  delete m_leaveTimer;
  delete m_restTimer;
  delete m_tip;
}

void CSpeedItemWndWithtip::OnDestroy() {
  // The pointers are cleared as well as freed, because the destructor deletes them again.
  delete m_leaveTimer;
  m_leaveTimer = nullptr;
  DeleteRestTimer();
  if (m_tip) {
    if (m_tip->m_hWnd && ::IsWindow(m_tip->m_hWnd)) m_tip->DestroyWindow();
    delete m_tip;
    m_tip = nullptr;
  }
}

void CSpeedItemWndWithtip::RestartRestTimer() {
  DeleteRestTimer();
  // A new timer starts unarmed, so each mouse move discards the remembered position and the wait
  // begins again.
  m_restTimer = new (std::nothrow) CheckPosTimer(this);
  if (m_restTimer) m_restTimer->Start(300);
}

void CSpeedItemWndWithtip::DeleteRestTimer() {
  delete m_restTimer;
  m_restTimer = nullptr;
}

BOOL CSpeedItemWndWithtip::OnMouseMove(POINT) {
  RestartRestTimer();
  return FALSE;
}

void CSpeedItemWndWithtip::OnMouseEnter(POINT) { RestartRestTimer(); }

void CSpeedItemWndWithtip::OnMouseLeave() { DeleteRestTimer(); }

void CSpeedItemWndWithtip::CheckPosTimer::OnTimer(UINT_PTR) {
  POINT p = {};
  GetCursorPos(&p);
  // The first tick only notes the position and the second compares with it. If the cursor has
  // moved, the timer stops and the next mouse move starts a new one.
  if (!m_armed) {
    m_pos = p;
    m_armed = TRUE;
    return;
  }
  Stop();
  // OpenTip deletes this timer: nothing of it is touched afterwards.
  if (p.x == m_pos.x && p.y == m_pos.y) m_cell->OpenTip();
}

void CSpeedItemWndWithtip::CheckDestroyTimer::OnTimer(UINT_PTR) {
  CSpeedItemTip* tip = m_cell->Tip();
  // The tip is hidden, not destroyed, so OpenTip can show the same window again.
  if (tip && tip->m_hWnd && ::IsWindow(tip->m_hWnd) && m_cell->IsCursorOutsideTip()) ::ShowWindow(tip->m_hWnd, SW_HIDE);
}

bool CSpeedItemWndWithtip::IsCursorOutsideTip() const {
  if (!m_tip || !m_tip->m_hWnd) return true;
  POINT p = {};
  GetCursorPos(&p);
  RECT r = {};
  ::GetWindowRect(m_tip->m_hWnd, &r);
  return !PtInRect(&r, p);
}

void CSpeedItemWndWithtip::CreateTip() {
  if (!m_tipData.background) return;
  delete m_tip;
  m_tip = new (std::nothrow) CSpeedItemTip;
  if (!m_tip) return;
  m_tip->m_backgroundSkin = m_tipData.background;
  m_tip->m_iconSkin = m_tipData.icon;
  m_tip->m_title = m_tipData.title;
  m_tip->SetDescription(m_tipData.description.GetString());
  m_tip->m_time = m_tipData.time;
  m_tip->m_rate = m_tipData.disableRate;
  POINT p = {};
  GetCursorPos(&p);
  RECT r = {p.x - 50, p.y, p.x + 206, p.y + CSpeedItemTip::kBaseHeight};
  HWND parent = FindWindowW(IsHostedByMainProgram() ? L"RezuveRadiMainClass" : L"VantalVeloxOpt", nullptr);
  // Skins, texts and numbers are set before this call, since WM_CREATE arrives during it and
  // OnCreate reads them. The height here is provisional; OpenTip sets the real one.
  m_tip->Create(parent, r, nullptr);
}

void CSpeedItemWndWithtip::OpenTip() {
  DeleteRestTimer();
  if (!m_tip) CreateTip();
  if (!m_tipData.background) return;
  if (m_tip && m_tip->m_hWnd && ::IsWindow(m_tip->m_hWnd)) {
    // The tip is placed 50 px left of the cursor with its top edge on it. PtInRect counts the top
    // edge as inside, so the leave timer does not hide the tip on its first tick.
    POINT p = {};
    GetCursorPos(&p);
    ::MoveWindow(m_tip->m_hWnd, p.x - 50, p.y, CSpeedItemTip::kWidth, m_tip->GetTipHeight(), TRUE);
    ::ShowWindow(m_tip->m_hWnd, SW_SHOWNOACTIVATE);
  }
  delete m_leaveTimer;
  m_leaveTimer = new (std::nothrow) CheckDestroyTimer(this);
  if (m_leaveTimer) m_leaveTimer->Start(200);
}
