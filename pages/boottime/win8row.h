// The two start-screen rows of the boot-time panel's Windows 8 section (the
// Modern start screen, 3001, and the desktop, 3000): while the pointer is on
// a row it carries the hover background and shows, at once, a tip below
// itself with a picture and a description of that style.
// UI thread only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "boottime/boottip.h"
#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "platform/atlwin.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"
#include "ui/weave/sinks.h"

class CBootTimePanel;

class CBootTimeWin8Tip : public CWeaveEventSink, public CWeaveTipWindow<CBootTimeWin8Tip>, public CWeaveUIBase {
 public:
  DECLARE_WND_CLASS_EX(L"VeloxBootTimeWin8Tip", 0, COLOR_WINDOW)

  enum : WORD {
    kBodyId = 3210,
    kPictureId = 3214,
    kDescriptionId = 3216,
    kFirstMarkId = 3217,
    kSecondMarkId = 3218,
    kThirdMarkId = 3219,
    kFourthMarkId = 3220,
  };
  enum : int32_t { kStyleDesktop = 3000, kStyleModern = 3001 };
  enum : int { kWidth = 360, kHeight = 170 };
  static constexpr const wchar_t* kLayoutFile = L"VeloxOpt\\Win8BootTip.xml";

  CBootTimeWin8Tip(IWeaveElement* row, int32_t style) : m_row(row), m_style(style) {}
  ~CBootTimeWin8Tip() override;
  CBootTimeWin8Tip(const CBootTimeWin8Tip&) = delete;
  CBootTimeWin8Tip& operator=(const CBootTimeWin8Tip&) = delete;

  CComPtr<IWeaveElement> Body() const { return m_body; }
  // Builds the content while the window is made.
  void OnCreateTip() { BuildContent(); }

 private:
  void BuildContent();
  void FillContent();
  void ApplyRegion();

  CWeaveUILoader m_loader;
  CComPtr<IWeaveElement> m_body;
  CComPtr<IWeaveElement> m_picture;
  CComPtr<IWeaveControl> m_description;
  CComPtr<IWeaveElement> m_row;
  int32_t m_style;
};

class CBootTimeWin8ItemWithTipCtrl : public CWeaveEventSink {
 public:
  static constexpr const wchar_t* kNormalBackground = L"panel_boottime_win8";
  static constexpr const wchar_t* kHoverBackground = L"panel_boottime_win8_hover";

  CBootTimeWin8ItemWithTipCtrl() : CWeaveEventSink(true) {}
  // Un-advises its sink and destroys its tip: the panel deletes its rows
  // before the elements go.
  ~CBootTimeWin8ItemWithTipCtrl() override;
  CBootTimeWin8ItemWithTipCtrl(const CBootTimeWin8ItemWithTipCtrl&) = delete;
  CBootTimeWin8ItemWithTipCtrl& operator=(const CBootTimeWin8ItemWithTipCtrl&) = delete;

  void Attach(IWeaveElement* row, int32_t style, CBootTimePanel* owner);
  void OnHover();
  void OnLeave();
  void ShowTip();

  LONG STDMETHODCALLTYPE OnWeaveStateChange(UINT newState, UINT oldState, IDispatch* element) override;

  CBootTimeWin8Tip* Tip() const { return m_tip; }
  IWeaveElement* Row() const { return m_row; }
  int32_t Style() const { return m_style; }

 private:
  void CreateTip();

  CBootTimeWin8Tip* m_tip = nullptr;
  CBootTimePanel* m_owner = nullptr;
  CComPtr<IWeaveElement> m_row;
  WeaveSinkList m_sinks;
  int32_t m_style = 0;
};
