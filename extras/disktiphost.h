// The base window of the result panels that shows the disk tip once the
// hardware survey has advice, takes the snapshot pictures of the suite's
// main window and slides the disk panel in and back. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "extras/disktip.h"
#include "module/system/regmsg.h"

// The suite main window's paint request: wParam is a memory DC.
constexpr UINT kSuitePaintToDcMsg = WM_USER + 1001;

// One block of a 32-bit picture (rows top-down, `width` pixels each),
// darkened as by a black layer of alpha 100: each channel c becomes
// c x 155 / 255 rounded down, alpha 255. Empty when the block does not lie
// wholly inside the picture.
std::vector<uint32_t> DarkenBlock(const uint32_t* pixels, int width, int height, const RECT& block);

// Paints the main window into a w x h picture (the window's 500 ms budget,
// abandoned when it hangs) and writes "leftpart.png" (100 x 420) and
// "bigpart.png" (w x 420) for the blocks that fit. The number written.
int TakeMainWindowSnapshot(HWND mainWindow);

class CPanelWithDisktipBase : public CWindowImpl<CPanelWithDisktipBase, CWindow, CNullTraits> {
 public:
  static constexpr UINT_PTR kReadyPollTimer = 44444;
  static constexpr UINT_PTR kTipSlideTimer = 44445;

  CPanelWithDisktipBase() = default;
  CPanelWithDisktipBase(const CPanelWithDisktipBase&) = delete;
  CPanelWithDisktipBase& operator=(const CPanelWithDisktipBase&) = delete;
  virtual ~CPanelWithDisktipBase();

  BEGIN_MSG_MAP(CPanelWithDisktipBase)
    MESSAGE_HANDLER(GetVeloxFandrelInfoDoneMsg(), OnFandrelInfoDoneMsg)
    MESSAGE_HANDLER(GetVeloxShowDiskPanelMsg(), OnShowDiskPanelMsg)
    MESSAGE_HANDLER(GetVeloxShowDiskBeginMsg(), OnShowDiskBeginMsg)
    MESSAGE_HANDLER(GetVeloxShowDiskEndMsg(), OnShowDiskEndMsg)
    MESSAGE_HANDLER(GetVeloxDiskGobackMsg(), OnDiskGoBackMsg)
    MESSAGE_HANDLER(WM_TIMER, OnTimerMsg)
  END_MSG_MAP()

  // The hidden pop-up tool window of the base.
  HWND CreateBaseWindow();
  // Registers the base window with the survey and starts it.
  void StartHardwareSurvey();

  // What the deriving panel gives, in this order.
  virtual void GetTipAnchorRect(RECT* rect) = 0;
  virtual CComPtr<IWeaveElement> GetTipParentElement() = 0;
  virtual CComPtr<IWeaveElement> GetDiskPanelParentElement() = 0;
  virtual void GetDiskPanelRect(RECT* rect) = 0;
  virtual CComPtr<IWeaveElement> GetContentElement() = 0;
  virtual BOOL IsReadyForTip() = 0;
  virtual void OnTipShown() = 0;
  virtual void OnDiskPanelShown() = 0;
  virtual CComPtr<IWeaveElement> GetSnapshotElement() = 0;
  virtual CComPtr<IWeaveElement> GetMaskElement() = 0;

  void OnFandrelInfoDone();
  void OnTimer(UINT_PTR id);
  void ShowDiskTip();
  LRESULT ShowDiskPanel();
  void OnShowDiskBegin();
  void OnShowDiskEnd();
  void OnDiskGoBack();

  RECT m_tipTarget = {0, 0, 0, 0};
  CDiskTipPanel m_tip;
  CComPtr<IWeaveElement> m_tipElement;
  CFandrelDiskPanel m_diskPanel;
  CComPtr<IWeaveElement> m_diskPanelElement;
  CWndShowDiskPanel m_slide;
  BOOL m_tipShown = 0;
  BOOL m_diskShown = 0;
  CFandrelInfo* m_survey = nullptr;  // null: the process's survey

 private:
  LRESULT OnFandrelInfoDoneMsg(UINT, WPARAM, LPARAM, BOOL&) {
    OnFandrelInfoDone();
    return 0;
  }
  LRESULT OnShowDiskPanelMsg(UINT, WPARAM, LPARAM, BOOL&) { return ShowDiskPanel(); }
  LRESULT OnShowDiskBeginMsg(UINT, WPARAM, LPARAM, BOOL&) {
    OnShowDiskBegin();
    return 0;
  }
  LRESULT OnShowDiskEndMsg(UINT, WPARAM, LPARAM, BOOL&) {
    OnShowDiskEnd();
    return 0;
  }
  LRESULT OnDiskGoBackMsg(UINT, WPARAM, LPARAM, BOOL&) {
    OnDiskGoBack();
    return 0;
  }
  LRESULT OnTimerMsg(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
    if (wParam != kReadyPollTimer && wParam != kTipSlideTimer) {
      handled = FALSE;
      return 0;
    }
    OnTimer(wParam);
    return 0;
  }
  void DestroySlide();
  CFandrelInfo& Survey() const;
};
