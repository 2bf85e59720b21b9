// The tip an item row of the UI-engine boot-time panel opens below the
// cursor: a hidden tool window whose content is the layout
// "VeloxOpt\BootTimeTipWnd.xml" (background, icon or fallback picture,
// title, time, description, drawn beat percentage), shaped as a panel with a
// small triangle at its top that points at the cursor. From Windows 7 on
// the shape is the layout's colour key; before, a window region.
// UI thread only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "module/errors/VNTL.h"
#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "platform/atlwin.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"
#include "ui/weave/sinks.h"

class CBeatPercentCtrl;
class CDrawIconCtrl;

// What a tip window builds while it is made: the loader bound to the suite
// folder, `layoutFile` (relative to the theme folder) loaded as the tip's
// own resources, not registered, and built as the content of `window`. The
// layout's root element, or null where a step failed; `page` keeps what was
// made.
CComPtr<IWeaveElement> BuildTipWindowLayout(CWeaveUILoader& loader, HWND window, const wchar_t* layoutFile,
                                            CWeaveUIBase& page);

// A tip window: a hidden WS_POPUP tool window whose content T::OnCreateTip
// builds while the window is made. Nothing thrown there leaves the window
// procedure.
template <class T>
class CWeaveTipWindow : public CWindowImpl<T, CWindow, CWinTraits<0x56000000, 0>> {
 public:
  HWND CreateTipWindow(HWND owner, const RECT& rect) {
    return this->Create(owner, const_cast<RECT&>(rect), nullptr, WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                        WS_EX_TOOLWINDOW);
  }
  BOOL ProcessWindowMessage(HWND, UINT uMsg, WPARAM, LPARAM, LRESULT& lResult, DWORD dwMsgMapID = 0) override {
    if (dwMsgMapID != 0 || uMsg != WM_CREATE) return FALSE;
    lResult = 0;
    try {
      static_cast<T*>(this)->OnCreateTip();
    } catch (...) {
      VN_CAUGHT_ERROR();
    }
    return TRUE;
  }
};

class CBootTimeTip : public CWeaveEventSink, public CWeaveTipWindow<CBootTimeTip>, public CWeaveUIBase {
 public:
  DECLARE_WND_CLASS_EX(L"VeloxBootTimeTip", 0, COLOR_WINDOW)

  enum : WORD {
    kBodyId = 3131,
    kBackgroundId = 3132,
    kIconId = 3133,
    kTitleId = 3134,
    kTimeId = 3135,
    kDescriptionId = 3136,
    kPercentId = 3137,
  };
  enum : int { kWidth = 256, kBaseHeight = 140, kLinesKept = 3, kCharsPerLine = 12, kLineHeight = 20 };
  static constexpr COLORREF kColourKey = 0xFF8200;  // red 0, green 130, blue 255
  static constexpr const wchar_t* kLayoutFile = L"VeloxOpt\\BootTimeTipWnd.xml";

  explicit CBootTimeTip(IWeaveElement* rowElement);
  ~CBootTimeTip() override;

  void SetBackgroundImage(const wchar_t* name) { m_backgroundName = name ? name : L""; }
  void SetFallbackImage(const wchar_t* name) { m_fallbackName = name ? name : L""; }
  // Grows the body with the description (20 px a line beyond three, from 37
  // characters on) and, before Windows 7, shapes the window to it.
  void FitToText();

  // Makes the window layered (from Windows 7 on) and builds the content.
  void OnCreateTip();

  // Written by the row before the window is made.
  HICON m_icon = nullptr;
  CString m_title;
  CString m_descriptionArg;
  uint32_t m_time = 0;  // ms
  int32_t m_percent = 0;
  int m_height = 0;  // 0 until the first fit

  BOOL IsLayered() const { return m_layered; }
  CComPtr<IWeaveElement> Body() const { return m_body; }
  CBeatPercentCtrl* BeatControl() const { return m_beat; }
  CDrawIconCtrl* IconControl() const { return m_iconCtrl; }

 private:
  void BuildContent();
  void FillContent();
  void ApplyRegion();

  CWeaveUILoader m_loader;
  CComPtr<IWeaveElement> m_body;
  CComPtr<IWeaveElement> m_iconPlace;
  CComPtr<IWeaveControl> m_titleText;
  CComPtr<IWeaveControl> m_descriptionText;
  CComPtr<IWeaveControl> m_timeText;
  CComPtr<IWeaveElement> m_row;
  CString m_backgroundName;
  CString m_fallbackName;
  BOOL m_layered;
  RECT m_descriptionLayout = {0, 0, 0, 0};  // the description as laid out
  BOOL m_descriptionKnown = FALSE;
  CBeatPercentCtrl* m_beat = nullptr;   // held by its place
  CDrawIconCtrl* m_iconCtrl = nullptr;  // held by the body
};
