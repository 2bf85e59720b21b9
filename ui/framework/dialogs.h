// The framework's modal windows: CWbxDialog (an in-memory template hosting
// widgets under its own manager, dragged by any free spot, ended by the
// standard command ids), CWbxMessageBox and COptimizeMessageBox on top of
// it, ShowOptimizeMessageBox, and the alert dialog CDlgAlert.
//
// UI thread only; each object serves one modal run.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "module/config/skinconfig.h"
#include "platform/dialog.h"
#include "ui/framework/buttons.h"
#include "ui/framework/textwnd.h"
#include "ui/framework/wbxbitmap.h"
#include "ui/framework/wbxwnd.h"

// A text of this module's string table; empty when there is none.
std::wstring LoadFrameworkString(UINT id);

class CWbxDialog : public CDialogImpl<CWbxDialog>, public CWbxWndManager {
 public:
  CWbxDialog() = default;
  ~CWbxDialog() override = default;

  // The id given to EndDialog; -1 when the dialog could not be made.
  INT_PTR DoModal(HWND parent);

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID) override;
  virtual void OnSize(int cx, int cy) {}
  // A 25-pixel skinned band at the top over a white body, over the whole
  // client area whatever the rectangle asked for.
  void DrawBackground(HDC hdc, const RECT* rect) override;

  DWORD m_templateStyle = WS_POPUP;
  DWORD m_templateExStyle = 0;

 protected:
  void OnInitDialog();

  CWbxBitmap9Part m_skin{34000, kSkinPng, 1, 5, 10, 5, 10};
  DialogSkinHolder m_skinHolder;
};

class CWbxMessageBox : public CWbxDialog {
 public:
  // text: lines separated by "\n", each in the single-line markup. type:
  // the MB_ flags (buttons in the low four bits, icon in the next four).
  CWbxMessageBox(const wchar_t* text, UINT type);
  ~CWbxMessageBox() override;

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID) override;
  void DrawBackground(HDC hdc, const RECT* rect) override;
  // Places lines and buttons; 0 by 0 takes the client area.
  void Layout(int cx, int cy);

  const std::vector<CWbxTextWnd*>& LineWindows() const { return m_lines; }
  CWbxButton4& ButtonA() { return m_buttonA; }
  CWbxButton4& ButtonB() { return m_buttonB; }
  CWbxButton4& ButtonC() { return m_buttonC; }
  HICON Icon() const { return m_icon; }

  CWbxBitmap* m_buttonSkin = nullptr;  // set by the caller before DoModal

 protected:
  void OnInitMessageBox();
  void DeleteLines();

  std::vector<CWbxTextWnd*> m_lines;
  CWbxButton4 m_buttonA;
  CWbxButton4 m_buttonB;
  CWbxButton4 m_buttonC;
  HICON m_icon = nullptr;  // a shared system icon
  UINT m_type;
};

// The message box of the optimisation pages: the feature's name as title.
class COptimizeMessageBox : public CWbxMessageBox {
 public:
  using CWbxMessageBox::CWbxMessageBox;
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID) override;
};

// Modal over the active window with the pages' button skin; the id of the
// button pressed.
INT_PTR ShowOptimizeMessageBox(const wchar_t* text, UINT type);

class CDlgAlert : public CDialogImpl<CDlgAlert>, public CWbxWndManager {
 public:
  enum : UINT { kOkId = 4000 };

  CDlgAlert();
  ~CDlgAlert() override;

  void SetTitle(const wchar_t* text) { m_title = text ? text : L""; }
  void SetMessage(const wchar_t* text) { m_message = text ? text : L""; }
  void SetNote(const wchar_t* text) { m_note = text ? text : L""; }
  // 1 for the OK button, 2 for cancel and close; -1 when it could not open.
  INT_PTR DoModal(HWND parent);

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID) override;
  void DrawBackground(HDC hdc, const RECT* rect) override;
  void Layout(int cx, int cy);
  // Breaks the message into lines of about 500 pixels in the bold font.
  void BreakMessageLines();
  int ComputeWidth();

  const std::wstring& Message() const { return m_message; }
  CWbxButton4& CloseButton() { return m_closeButton; }
  CWbxButton4& OkButton() { return m_okButton; }
  CWbxButton4& CancelButton() { return m_cancelButton; }
  CWbxTextWnd& TitleWindow() { return m_titleWnd; }
  CEncourageWnd& MessageWindow() { return m_messageWnd; }
  CWbxTextWnd& NoteWindow() { return m_noteWnd; }

  std::wstring m_okCaption;  // string 34222 unless the caller changes it
  BOOL m_systemFrame = FALSE;
  CWbxBitmap* m_givenPicture = nullptr;
  // A frame of another kind: its skin (NULL: skin 2004) and the picture
  // beside the message (NULL: skin 34220); the captions stay.
  CWbxBitmap9Part* m_frameSkin = nullptr;
  CWbxBitmap* m_framePicture = nullptr;

 protected:
  void OnInitDialog();

  CWbxButton4 m_closeButton;
  CWbxButton4 m_okButton;
  CWbxButton4 m_cancelButton;
  std::wstring m_title;
  std::wstring m_message;
  CWbxTextWnd m_titleWnd;
  CEncourageWnd m_messageWnd;
  CWbxTextWnd m_noteWnd;
  CWbxTextWnd m_captionWnd;
  std::wstring m_captionText;
  std::wstring m_note;
  CWbxImageWnd m_iconPicture;
  CWbxImageWnd m_picture;
  PopupShadowEdge m_shadowRecord;
  IWeaveShadowEdge* m_shadow = nullptr;
  DialogSkinHolder m_skinHolder;
  CWbxBitmap9Part m_bandSkin{34000, kSkinPng, 1, 5, 10, 5, 10};
};
