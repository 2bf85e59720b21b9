// Widgets of the boot result panes: the beat percentage, the boot time with
// its units, a dotted separator, the speed tag, the rating bar, and the
// alert shown before an item is disabled. Each draws only what its owner
// gives it; x and y are pixels from the widget's top-left corner.
//
// UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/atlstr.h"
#include "ui/framework/buttons.h"
#include "ui/framework/dialogs.h"
#include "ui/framework/textwnd.h"
#include "ui/framework/wbxbitmap.h"
#include "ui/framework/wbxwnd.h"

class CBeatPercentageWnd : public CWbxImageWnd {
 public:
  void OnPaint(HDC hdc, int limit, int part) override;

  int32_t m_value = 0;
  CWbxBitmap* m_digits = nullptr;  // frames 0 to 9
  CWbxBitmap* m_caption = nullptr;
  CWbxBitmap* m_percent = nullptr;
};

class CBootTimeWnd : public CWbxWnd {
 public:
  CBootTimeWnd();
  void OnCreate() override;
  void OnPaint(HDC hdc, int limit, int part) override;

  uint32_t m_bootTime = 0;  // milliseconds
  CWbxBitmap* m_icon = nullptr;
  CWbxBitmap* m_digits = nullptr;  // frames 0 to 9
  // The unit images of the skin table: 33064 "分", 34127 "分钟", 33065 "秒",
  // the decimal point 34315.
  CWbxBitmap* m_minute;
  CWbxBitmap* m_minutes;
  CWbxBitmap* m_second;
  CWbxBitmap* m_point;
};

class CDotlineWnd : public CWbxWnd {
 public:
  void OnCreate() override;
  void OnPaint(HDC hdc, int limit, int part) override;

  CWbxBitmap* m_line = nullptr;
};

class CSpeedTagWnd : public CWbxImageWnd {
 public:
  CSpeedTagWnd();
  void OnPaint(HDC hdc, int limit, int part) override;

  CString m_text;
  BOOL m_newerSystem;  // Windows 7 and later
  int m_osClass;       // as it was at construction
};

class CTimeStarBar : public CWbxImageWnd {
 public:
  enum : UINT { kCupImage = 33067 };

  CTimeStarBar();
  void OnPaint(HDC hdc, int limit, int part) override;

  CString m_label;
  CWbxBitmap* m_secondMark = nullptr;
  CWbxBitmap* m_firstMark = nullptr;
  int32_t m_secondCount = 0;
  int32_t m_firstCount = 0;
  int m_osClass;
};

// "$n" before every character that would carry a line past `limit` pixels;
// "$" escapes stay whole and a given "$n" starts a new line.
std::wstring WrapAlertMessage(const std::wstring& text, const std::function<int(wchar_t)>& width, int limit);

class CCommonAlert : public CWbxDialog {
 public:
  enum : int { kMessageWrap = 371, kMessageWidth = 355, kWidth = 450, kBaseHeight = 180 };

  CCommonAlert();

  void SetTitle(const wchar_t* text) { m_title = text ? text : L""; }
  // Stores the message wrapped with "$n" wherever a line would pass 371 px.
  void SetMessage(const wchar_t* text);
  void SetFirstLine(const wchar_t* text) { m_firstLine = text ? text : L""; }
  // The same texts in the UI engine's message box (OK and Cancel with the
  // question icon); its answer, or -1 when none could be shown.
  LONG AskByMessageBox(HWND owner);

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID) override;
  void OnSize(int cx, int cy) override;

  const std::wstring& Message() const { return m_message; }
  // The text AskByMessageBox shows.
  std::wstring JoinedText() const;
  CWbxButton4& OkButton() { return m_ok; }
  CWbxButton4& CancelButton() { return m_cancel; }
  CWbxMultiTextWnd& MessageWindow() { return m_messageWnd; }

  int m_layoutKind = 2;  // each step above 2 adds one line to the height
  CWbxBitmap* m_iconImage = nullptr;

 protected:
  void BuildLayout();

  std::wstring m_title;
  std::wstring m_message;     // wrapped
  std::wstring m_rawMessage;  // as given
  std::wstring m_firstLine;
  bool m_messageSet = false;
  CWbxTextWnd m_captionWnd;
  CWbxTextWnd m_titleWnd;
  CWbxTextWnd m_firstLineWnd;
  CWbxMultiTextWnd m_messageWnd;
  CWbxImageWnd m_iconWnd;
  CWbxButton4 m_ok;
  CWbxButton4 m_cancel;
};
