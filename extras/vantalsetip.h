// The recommendation tip of the result panels: a card built with the UI
// engine ("VeloxOpt\ptVantalsetip.xml") under the panel's element that fades
// in, unfolds an offer of the maker's browser (kind 0) or input method (kind
// 1), and on a click starts the trusted suite installer or records that the
// user declined. The window only carries the animation timers. UI thread
// only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "platform/atlwin.h"
#include "ui/weave/loader.h"
#include "ui/weave/sinks.h"

// Set to 1 and never cleared; the panels read them.
extern int32_t SeTipInstallClicked;
extern int32_t ImeTipInstallClicked;
extern int32_t SeTipDeclined;
extern int32_t ImeTipDeclined;
void ResetVantalseTipFlagsForTesting();

enum : int { kVantalseTipBrowser = 0, kVantalseTipInputMethod = 1 };

// Element ids of the layout.
enum : WORD {
  kTipFadeId = 3030,
  kTipOfferId = 3022,
  kTipOfferText1Id = 3026,
  kTipOfferText2Id = 3027,
  kTipActionId = 3028,
  kTipDeclineId = 3086,
  kTipNoticeId = 3023,
  kTipNoticeTitleId = 3024,
  kTipNoticeTextId = 3025,
};

// Animation timers of the tip's window.
enum : UINT_PTR {
  kTipUnfoldTimer = 9200,   // 50 ms: the offer unfolds 8 px a tick
  kTipSwapTimer = 9201,     // 50 ms: offer out, notice in, 25 a tick
  kTipFadeInTimer = 9202,   // 30 ms: the card's alpha up by 30
  kTipPauseTimer = 9203,    // 5000 ms
  kTipFoldTimer = 9204,     // 50 ms: the notice folds up 8 px a tick
  kTipFadeOutTimer = 9205,  // 30 ms: the card's alpha down by 30
};

class CVantalseTip : public CWeaveEventSink, public CWindowImpl<CVantalseTip, CWindow, CWinTraits<0x56000000, 0>> {
 public:
  DECLARE_WND_CLASS(L"VeloxVantalseTip")
  BEGIN_MSG_MAP(CVantalseTip)
    MESSAGE_HANDLER(WM_TIMER, OnTimerMessage)
  END_MSG_MAP()

  CVantalseTip() = default;
  ~CVantalseTip() override;

  // Builds the card under `parent`, centred over `target` (when given) and
  // 8 px below its top; 1 with the card's root in *root (counted).
  int Create(IWeaveElement* parent, const RECT* target, IWeaveElement** root);
  // Restarts the entrance: transparent, folded, fading in.
  void SlideIn();
  LONG STDMETHODCALLTYPE OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) override;
  void OnTimer(UINT_PTR id);
  // The action button: disables it, starts the notice animation, sets the
  // kind's flag and starts the trusted installer.
  LRESULT RunInstall();
  // The decline button: records the time and hides the card.
  LRESULT SaveChoice();

  // Whether the tip's window runs that timer (test view).
  bool IsTimerRunning(UINT_PTR id) const;

  int m_kind = kVantalseTipBrowser;
  CString suiteFolder;  // empty: the suite's own
  CWeaveUILoader m_loader;
  WeaveSinkList m_sinks;
  CComPtr<IWeaveResource> m_resource;  // input-method tip only
  CComPtr<IWeaveElement> m_root, m_fade, m_offer, m_offerText1, m_offerText2, m_action, m_decline, m_notice,
      m_noticeTitle, m_noticeText;

 private:
  LRESULT OnTimerMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
    OnTimer(wParam);
    return 0;
  }
  void Start(UINT_PTR id, UINT period);
  void Stop(UINT_PTR id);
  RECT RootLocal() const;

  uint32_t m_running = 0;  // bit (id - 9200)
};

// Where the card goes: centred over the target (the halved difference cut
// toward zero), 8 px below its top, at its own size.
RECT PlaceVantalseTip(const RECT& card, const RECT& target);
