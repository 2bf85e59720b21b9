/*
 * Runs modal dialogs whose contents are windowless widgets: a skinned base dialog, a message box
 * built from MB_ flags, and an alert with its own frame. Each DoModal builds a template in memory,
 * and WM_INITDIALOG then creates the widgets, sizes the window from their measured text and
 * centres it. The WM_SIZE that follows places the widgets. Messages go to the widgets first, and
 * what they leave is handled here, where a button's WM_COMMAND ends the dialog with the result
 * DoModal returns. Captions, pictures and skins therefore have to be set before DoModal.
 */
#include "ui/framework/dialogs.h"

#include <algorithm>

#include "ui/framework/fonts.h"
#include "ui/framework/markup.h"
#include "ui/framework/skintable.h"

namespace {

// String table entries the dialogs use.
enum : UINT {
  // The first two caption the buttons of an alert that was given a picture; the kStrAlert entries
  // are the defaults of the plain alert.
  kStrOk = 34027,
  kStrCancel = 34028,
  kStrAlertCaption = 34221,
  kStrAlertOk = 34222,
  kStrAlertCancel = 34223,
  kStrAlertNote = 34224,
  kStrFeatureName = 34276,
};

const int kBandHeight = 25;

// 187 by 98 dialog units in "MS Shell Dlg" 8; the dialogs size themselves.
InMemoryDialogTemplate MakeTemplate(DWORD style, DWORD exStyle) {
  return InMemoryDialogTemplate(style, exStyle, 0, 0, 187, 98, L"", 8, L"MS Shell Dlg");
}

// ETO_OPAQUE with no text fills the rectangle in the background colour, so no brush has to be made
// or freed. The old colour is put back for later drawing on the same DC.
void FillWhite(HDC hdc, const RECT& r) {
  COLORREF old = SetBkColor(hdc, 0xFFFFFF);
  ExtTextOutW(hdc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
  SetBkColor(hdc, old);
}

// The skin is stretched over the whole client area and white then covers everything from y = 25
// down, so only its top strip stays visible. A client area of 25 pixels or less gets no band, just
// white.
void DrawBand(HWND window, HDC hdc, CWbxBitmap9Part& skin) {
  RECT c = {};
  GetClientRect(window, &c);
  if (c.bottom - c.top > kBandHeight) {
    skin.DrawRect(hdc, 0, 0, c.right, c.bottom, 0);
    RECT body = {0, kBandHeight, c.right, c.bottom};
    FillWhite(hdc, body);
  } else {
    FillWhite(hdc, c);
  }
}

// Skins the dialog frame through the small UI library; quietly nothing
// without it.
void AttachFrameworkSkin(HWND window, DialogSkinHolder& holder) {
  SkinSetting setting;
  LoadFenluxSkin(setting);
  // The holder has to carry the window, the interface and the window object before
  // InitFenluxWindowSkin receives it. It is a member of the dialog, so it lives as long as the
  // dialog object.
  holder.Window = window;
  holder.Fenlux4 = GetFenlux4Interface();
  if (IFenlux* fenlux = GetFenluxInterface()) fenlux->AttachWindow(window);
  holder.WindowObject = CreateFenluxWindowObject(window);
  InitFenluxWindowSkin(holder);
}

// Poses as a press on the title bar, which lets a window without a caption be moved. The call
// returns only when the move loop has ended.
void StartDrag(HWND window) { ::SendMessageW(window, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0); }

}  // namespace

// With a buffer size of 0, LoadStringW stores a pointer to the resource text itself and returns
// its length. That text need not end in a null, so the copy relies on the length.
std::wstring LoadFrameworkString(UINT id) {
  const wchar_t* text = nullptr;
  int n = LoadStringW(GetSkinResourceModule(), id, reinterpret_cast<LPWSTR>(&text), 0);
  return n > 0 && text ? std::wstring(text, static_cast<size_t>(n)) : std::wstring();
}

// --- CWbxDialog ---------------------------------------------------------------

INT_PTR CWbxDialog::DoModal(HWND parent) {
  // The template is a local, which is enough because the modal call does not return before the
  // dialog has closed.
  InMemoryDialogTemplate tmpl = MakeTemplate(m_templateStyle, m_templateExStyle);
  return CDialogImpl<CWbxDialog>::DoModal(parent, tmpl.Get());
}

// WM_SIZE and WM_INITDIALOG return FALSE although they were handled, so that a derived class
// calling this first can still do its own part. Returning TRUE would leave CWbxMessageBox without
// widgets or layout.
BOOL CWbxDialog::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID) {
  if (dwMsgMapID != 0) return FALSE;
  // A press that a widget takes ends here and never starts a drag.
  if (RouteMessage(this, hWnd, uMsg, wParam, lParam, &lResult)) return TRUE;
  switch (uMsg) {
    case WM_LBUTTONDOWN:
      StartDrag(hWnd);
      return RouteMessage(this, hWnd, uMsg, wParam, lParam, &lResult);
    case WM_SIZE:
      if (wParam != SIZE_MINIMIZED) OnSize(LOWORD(lParam), HIWORD(lParam));
      lResult = 1;
      return FALSE;
    case WM_INITDIALOG:
      OnInitDialog();
      lResult = 0;
      return FALSE;
    case WM_COMMAND:
      // A high word of 0 is a button click. The accepted ids run from IDOK (1) to IDCONTINUE (11),
      // which covers every id in the message box's button rows.
      if (HIWORD(wParam) == 0 && LOWORD(wParam) >= IDOK && LOWORD(wParam) <= IDCONTINUE) {
        EndDialog(LOWORD(wParam));
        lResult = 0;
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

void CWbxDialog::OnInitDialog() { AttachFrameworkSkin(m_hWnd, m_skinHolder); }

void CWbxDialog::DrawBackground(HDC hdc, const RECT*) { DrawBand(m_hWnd, hdc, m_skin); }

// --- CWbxMessageBox -----------------------------------------------------------

CWbxMessageBox::CWbxMessageBox(const wchar_t* text, UINT type) : m_type(type) {
  const wchar_t* icon = nullptr;
  switch (type & 0xF0) {
    case MB_ICONHAND:
      icon = IDI_HAND;
      break;
    case MB_ICONQUESTION:
      icon = IDI_QUESTION;
      break;
    case MB_ICONEXCLAMATION:
      icon = IDI_EXCLAMATION;
      break;
    case MB_ICONASTERISK:
      icon = IDI_ASTERISK;
      break;
    default:
      break;
  }
  if (icon) m_icon = LoadIconW(nullptr, icon);
  std::wstring all = text ? text : L"";
  size_t start = 0;
  // Empty lines are dropped: "a\n\nb" gives two widgets. An empty text finds end = 0, adds nothing
  // and stops with start = 1. The widgets made here have no parent until OnInitMessageBox creates
  // them.
  while (start <= all.size()) {
    size_t end = all.find(L'\n', start);
    if (end == std::wstring::npos) end = all.size();
    if (end > start) {
      auto* line = new CWbxTextWnd;
      line->SetText(all.substr(start, end - start).c_str());
      m_lines.push_back(line);
    }
    start = end + 1;
  }
}

CWbxMessageBox::~CWbxMessageBox() { DeleteLines(); }

// Runs at WM_DESTROY and again from the destructor, which covers a box that was never shown.
// Clearing the list makes the second run harmless. Each line is taken from its parent before it is
// deleted, so no child pointer is left dangling.
void CWbxMessageBox::DeleteLines() {
  for (CWbxTextWnd* line : m_lines) {
    RemoveChild(line);
    delete line;
  }
  m_lines.clear();
}

BOOL CWbxMessageBox::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                          DWORD dwMsgMapID) {
  // The base runs first, so the frame is skinned before the widgets are created.
  if (CWbxDialog::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID)) return TRUE;
  if (dwMsgMapID != 0) return FALSE;
  switch (uMsg) {
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED) return FALSE;
      Layout(LOWORD(lParam), HIWORD(lParam));
      lResult = 1;
      return TRUE;
    case WM_INITDIALOG:
      OnInitMessageBox();
      lResult = 0;
      return FALSE;
    case WM_DESTROY:
      DeleteLines();
      return FALSE;
    default:
      return FALSE;
  }
}

void CWbxMessageBox::OnInitMessageBox() {
  for (CWbxTextWnd* line : m_lines) line->Create(this, kWbxVisible | kWbxAutoSize, 0);

  struct Button {
    const wchar_t* caption;  // NULL: hidden
    UINT id;
  };
  struct Row {
    Button a, b, c;
  };
  // Indexed by the low four bits of the type. Slots fill from the right, so hidden buttons are on
  // the left and leave no gap between the visible ones.
  static const Row kRows[] = {
      {{nullptr, IDOK}, {nullptr, IDOK}, {L"确定", IDOK}},                  // MB_OK
      {{nullptr, IDOK}, {L"确定", IDOK}, {L"取消", IDCANCEL}},              // MB_OKCANCEL
      {{L"终止", IDABORT}, {L"重试", IDRETRY}, {L"忽略", IDIGNORE}},        // MB_ABORTRETRYIGNORE
      {{L"是", IDYES}, {L"否", IDNO}, {L"取消", IDCANCEL}},                 // MB_YESNOCANCEL
      {{nullptr, IDOK}, {L"是", IDYES}, {L"否", IDNO}},                     // MB_YESNO
      {{nullptr, IDOK}, {L"重试", IDRETRY}, {L"取消", IDCANCEL}},           // MB_RETRYCANCEL
      {{L"取消", IDCANCEL}, {L"重试", IDTRYAGAIN}, {L"继续", IDCONTINUE}},  // MB_CANCELTRYCONTINUE
  };
  UINT kind = m_type & 0x0F;
  // Button kinds above 6 fall back to the single OK button.
  const Row& row = kRows[kind < 7 ? kind : 0];
  const Button* buttons[] = {&row.a, &row.b, &row.c};
  CWbxButton4* widgets[] = {&m_buttonA, &m_buttonB, &m_buttonC};
  for (int i = 0; i < 3; ++i) {
    widgets[i]->m_background = m_buttonSkin;
    UINT flags = buttons[i]->caption ? kWbxVisible | kWbxAutoSize : kWbxAutoSize;
    widgets[i]->Create(this, flags, buttons[i]->id);
    widgets[i]->SetText(buttons[i]->caption ? buttons[i]->caption : L"");
  }

  int widest = 0, height = 0;
  for (CWbxTextWnd* line : m_lines) {
    widest = std::max(widest, line->Width());
    height += line->Height() + 5;
  }
  int cx = std::max(widest + (m_icon ? 40 : 0) + 50, 290);
  int cy = std::max(height + 120, 160);
  // The computed size is that of the client area; the window's actual styles decide how much frame
  // is added.
  RECT r = {0, 0, cx, cy};
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(m_hWnd, GWL_EXSTYLE)));
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CenterWindow();
}

void CWbxMessageBox::Layout(int cx, int cy) {
  if (cx == 0 && cy == 0) {
    RECT c = {};
    ::GetClientRect(m_hWnd, &c);
    cx = c.right;
    cy = c.bottom;
  }
  int x = m_icon ? 65 : 25;
  // The icon spans y = 50 to 82. A single line starts at 59 so that text about 14 pixels high is
  // centred beside it; several lines start level with the icon's top.
  int y = m_lines.size() == 1 ? 59 : 50;
  for (CWbxTextWnd* line : m_lines) {
    MoveChildTo(line, x, y);
    y += line->Height() + 5;
  }
  int top = cy - 40;
  // Placed from right to left. With cx = 390 and buttons 70 wide, C is at 300, B at 215 and A at
  // 130.
  int cLeft = cx - 20 - m_buttonC.Width();
  int bLeft = cLeft - 15 - m_buttonB.Width();
  int aLeft = bLeft - 15 - m_buttonA.Width();
  MoveChildTo(&m_buttonC, cLeft, top);
  MoveChildTo(&m_buttonB, bLeft, top);
  MoveChildTo(&m_buttonA, aLeft, top);
}

void CWbxMessageBox::DrawBackground(HDC hdc, const RECT* rect) {
  CWbxDialog::DrawBackground(hdc, rect);
  if (m_icon) DrawIconEx(hdc, 25, 50, m_icon, 32, 32, 0, nullptr, DI_NORMAL);
}

BOOL COptimizeMessageBox::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                               DWORD dwMsgMapID) {
  if (CWbxMessageBox::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID)) return TRUE;
  if (dwMsgMapID == 0 && uMsg == WM_SHOWWINDOW) {
    ::SetWindowTextW(hWnd, LoadFrameworkString(kStrFeatureName).c_str());
    lResult = 0;
    return TRUE;
  }
  return FALSE;
}

INT_PTR ShowOptimizeMessageBox(const wchar_t* text, UINT type) {
  COptimizeMessageBox box(text, type);
  // OnInitMessageBox copies this pointer into the buttons, so it has to be set before DoModal.
  box.m_buttonSkin = GetSkinH3(124);
  return box.DoModal(GetActiveWindow());
}

// --- CDlgAlert ----------------------------------------------------------------

CDlgAlert::CDlgAlert()
    : m_okCaption(LoadFrameworkString(kStrAlertOk)),
      m_captionText(LoadFrameworkString(kStrAlertCaption)),
      m_note(LoadFrameworkString(kStrAlertNote)) {}

// WM_DESTROY normally releases the shadow and clears the pointer; this covers an object whose
// window never got that far.
CDlgAlert::~CDlgAlert() {
  if (m_shadow) m_shadow->Release();
  m_shadow = nullptr;
}

INT_PTR CDlgAlert::DoModal(HWND parent) {
  InMemoryDialogTemplate tmpl = MakeTemplate(WS_POPUP, WS_EX_TOOLWINDOW);
  return CDialogImpl<CDlgAlert>::DoModal(parent, tmpl.Get());
}

BOOL CDlgAlert::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                     DWORD dwMsgMapID) {
  if (dwMsgMapID != 0) return FALSE;
  // The shadow sees every message before the widgets do, and its result is dropped, so it cannot
  // stop one.
  if (m_shadow) {
    LRESULT ignored = 0;
    m_shadow->FilterMessage(hWnd, uMsg, wParam, lParam, &ignored, 0);
  }
  if (RouteMessage(this, hWnd, uMsg, wParam, lParam, &lResult)) return TRUE;
  switch (uMsg) {
    case WM_INITDIALOG:
      OnInitDialog();
      lResult = 0;
      return TRUE;
    case WM_SIZE:
      if (LOWORD(lParam) != 0) Layout(LOWORD(lParam), HIWORD(lParam));
      lResult = 0;
      return TRUE;
    case WM_DESTROY:
      if (m_shadow) m_shadow->Release();
      m_shadow = nullptr;
      lResult = 0;
      return TRUE;
    case WM_LBUTTONDOWN:
      StartDrag(hWnd);
      return RouteMessage(this, hWnd, uMsg, wParam, lParam, &lResult);
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL && HIWORD(wParam) == 0) {
        EndDialog(IDCANCEL);
      } else if (wParam == kOkId) {
        EndDialog(IDOK);
      } else {
        return FALSE;
      }
      lResult = 0;
      return TRUE;
    default:
      return FALSE;
  }
}

void CDlgAlert::OnInitDialog() {
  if (m_systemFrame) {
    AttachFrameworkSkin(m_hWnd, m_skinHolder);
    ::SetWindowTextW(m_hWnd, m_captionText.c_str());
  } else if (!m_shadowRecord.Initialised) {
    m_shadowRecord.Initialised = 1;
    LoadPopupShadowEdge(m_shadowRecord);
    if (m_shadowRecord.CreateInstance) m_shadow = m_shadowRecord.CreateInstance();
    if (m_shadow) m_shadow->Attach(m_hWnd, 0, m_shadowRecord.Image, 0);
  }

  const UINT shown = kWbxVisible | kWbxAutoSize;
  m_closeButton.m_background = GetSkin(34286);
  m_closeButton.Create(this, shown, IDCANCEL);
  m_closeButton.UpdateLayout();
  m_cancelButton.m_background = GetSkin(34219);
  m_cancelButton.Create(this, shown, IDCANCEL);
  // A given picture also switches both buttons to the general captions, overriding m_okCaption. A
  // picture set through m_framePicture does not.
  m_cancelButton.SetText(LoadFrameworkString(m_givenPicture ? kStrCancel : kStrAlertCancel).c_str());
  m_okButton.m_background = GetSkin(34218);
  m_okButton.Create(this, shown, kOkId);
  m_okButton.SetText(m_givenPicture ? LoadFrameworkString(kStrOk).c_str() : m_okCaption.c_str());

  m_titleWnd.m_defaultFont = g_FontTable[3];
  m_titleWnd.Create(this, shown, 0);
  m_titleWnd.SetTextColor(0x555555);
  m_titleWnd.SetText(m_title.c_str());
  // Has to come before the message widget gets its text and before ComputeWidth, since both use
  // the broken lines.
  BreakMessageLines();

  m_messageWnd.m_font = g_FontTable[3];
  m_messageWnd.m_colour = 0x555555;
  m_messageWnd.Create(this, shown, 0);
  m_messageWnd.SetText(m_message.c_str());

  m_noteWnd.Create(this, shown, 0);
  m_noteWnd.SetTextColor(0x5E5E5E);
  m_noteWnd.SetText(m_note.c_str());
  m_captionWnd.m_defaultFont = g_FontTable[3];
  m_captionWnd.Create(this, shown, 0);
  m_captionWnd.SetTextColor(0xFFFFFF);
  m_captionWnd.SetText(m_captionText.c_str());

  m_iconPicture.Create(this, shown, 0);
  m_iconPicture.SetImage(g_pAppIconSkin);
  m_picture.Create(this, shown, 0);
  m_picture.SetImage(m_givenPicture ? m_givenPicture : m_framePicture ? m_framePicture : GetSkin(34220));

  // Needs the widgets to hold their final text, because the height adds the measured message and
  // title to a fixed 144 pixels.
  int cx = ComputeWidth();
  int cy = m_messageWnd.Height() + m_titleWnd.Height() + 144;

  // The system frame shows the title and close box itself, so the drawn ones are hidden.
  if (m_systemFrame) {
    m_iconPicture.SetVisible(false);
    m_captionWnd.SetVisible(false);
    m_closeButton.SetVisible(false);
  }
  ::MoveWindow(m_hWnd, 0, 0, cx, cy, TRUE);
  CenterWindow();
}

void CDlgAlert::BreakMessageLines() {
  HFONT font = g_FontTable[3];
  m_message = BreakMarkupLines(
      m_message, [font](const std::wstring& c) { return MeasureTextExtent(c.c_str(), 1, font, nullptr); }, 500);
}

// The 120 covers the space beside the text. A title of 200 gives 320, raised to 419; a message of
// 480 then widens it to 600. The cap of 620 matches message lines broken at 500.
int CDlgAlert::ComputeWidth() {
  HFONT font = g_FontTable[3];
  int t = MeasureTextExtent(m_title.c_str(), -1, font, nullptr) + 120;
  int m = MeasureTextExtent(m_message.c_str(), -1, font, nullptr) + 120;
  int width = std::clamp(t, 419, 620);
  if (m > width) width = std::min(m, 620);
  return width;
}

void CDlgAlert::Layout(int cx, int cy) {
  MoveChildTo(&m_closeButton, cx - m_closeButton.Width() - 4, 2);
  int y = cy - m_cancelButton.Height() - 16 + (m_systemFrame ? 7 : 0);
  int cancelX = cx - m_cancelButton.Width() - 37;
  MoveChildTo(&m_cancelButton, cancelX, y);
  MoveChildTo(&m_okButton, cancelX - m_okButton.Width() - 13, y);
  MoveChildTo(&m_titleWnd, 74, 48);
  MoveChildTo(&m_messageWnd, 74, 72);
  // Reads the message's bottom edge, so the message must have been moved first.
  MoveChildTo(&m_noteWnd, 74, m_messageWnd.m_rect.bottom + 15);
  MoveChildTo(&m_captionWnd, 30, 7);
  MoveChildTo(&m_iconPicture, 8, 8);
  MoveChildTo(&m_picture, 20, 50);
}

void CDlgAlert::DrawBackground(HDC hdc, const RECT*) {
  if (m_systemFrame) {
    DrawBand(m_hWnd, hdc, m_bandSkin);
    return;
  }
  RECT c = {};
  ::GetClientRect(m_hWnd, &c);
  CWbxBitmap9Part* skin = m_frameSkin ? m_frameSkin : GetSkin9(2004);
  if (skin) skin->DrawRect(hdc, 0, 0, c.right, c.bottom, 0);
}
