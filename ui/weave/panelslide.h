// Three animations of engine elements on the UI thread: CGraduallyShow fades
// one element in or out on a thread timer; CMovePanelAnimation slides
// elements up into place one after the other, asking its owner for each next
// one; CWndMovePanel slides one element sideways on the window timer of a
// small hidden window.
#pragma once

#include <windows.h>

#include <vector>

#include "platform/atlcom.h"
#include "platform/atlwin.h"
#include "iface/weave/weaveiface.h"
#include "ui/weave/timernotify.h"

// Told when a CGraduallyShow fade reaches its end. The element comes as a
// counted reference owned by the call.
class IFinshGraduallyEventCallback {
 public:
  virtual void OnFadeInDone(CComPtr<IWeaveElement> element, int mode) = 0;
  virtual void OnFadeOutDone(CComPtr<IWeaveElement> element, int mode) = 0;

 protected:
  ~IFinshGraduallyEventCallback() = default;
};

class CGraduallyShow : public FCTimerNotify {
 public:
  enum Mode { kModeNone = 0, kModeFadeIn = 1, kModeFadeOut = 2 };

  CGraduallyShow() = default;
  ~CGraduallyShow() override;

  // Finishes a running fade first (without its callback): no fade runs
  // across a change of element.
  void SetElement(IWeaveElement* element);
  // Nothing while a fade runs or without an element.
  void FadeIn() { Begin(kModeFadeIn); }
  void FadeOut() { Begin(kModeFadeOut); }
  // Jumps to the end value of the running fade, without the callback.
  void Finish();
  void OnTimer(UINT_PTR timerId) override;

  CComPtr<IWeaveElement> m_element;
  BOOL m_running = FALSE;
  int m_mode = kModeNone;
  int m_alpha = 0;
  WORD m_maxAlpha = 255;
  WORD m_minAlpha = 0;
  UINT m_period = 5;
  UINT m_step = 130;
  IFinshGraduallyEventCallback* m_callback = nullptr;  // not owned

 private:
  void Begin(int mode);
  void Apply(int alpha);
};

// Asked by a CMovePanelAnimation for the next element to slide; the owner
// answers by handing it to AddPanel from inside the call. The element (the
// one that just arrived, or none) is a counted reference owned by the call.
class IMovingPanelCallBack {
 public:
  virtual void OnMoveDone(CComPtr<IWeaveElement> element, int mode) = 0;

 protected:
  ~IMovingPanelCallBack() = default;
};

struct MovePanelSlot {
  CComPtr<IWeaveElement> element;
  BOOL running = FALSE;
  BOOL nextRequested = FALSE;
  float travelled = 0.0f;
  RECT target = {0, 0, 0, 0};
  RECT current = {0, 0, 0, 0};
  float total = 0.0f;
  UINT alpha = 0;
};

class CMovePanelAnimation : public FCTimerNotify {
 public:
  enum Mode { kModeReset = 0, kModeSlideUp = 2 };
  static constexpr LONG kRise = 200;  // pixels below its place an element starts

  // One slot per element to slide: a slot is used once per object.
  explicit CMovePanelAnimation(size_t slotCount);
  ~CMovePanelAnimation() override;

  BOOL Init(IMovingPanelCallBack* callback);
  void Reset();
  // Takes over the reference passed in, placed or not.
  BOOL AddPanel(CComPtr<IWeaveElement> element);
  // Asks the owner for its first element when nothing slides.
  BOOL CheckFinished();
  BOOL IsIdle() const;
  void OnTimer(UINT_PTR timerId) override;

  const std::vector<MovePanelSlot>& Slots() const { return m_slots; }

  int m_mode = kModeReset;
  UINT m_period = 25;
  UINT m_step = 0;
  IMovingPanelCallBack* m_callback = nullptr;  // not owned
  BOOL m_enabled = FALSE;
  UINT m_cascade = 0;
  UINT m_requests = 0;

 private:
  BOOL PrepareSlot(MovePanelSlot& slot);
  void NotifyOwner(const MovePanelSlot* slot);

  std::vector<MovePanelSlot> m_slots;
};

// Told the direction (1 or 2) of the sideways slide that has just ended.
class IMovePanelCallback {
 public:
  virtual void OnMovePanelDone(int direction) = 0;

 protected:
  ~IMovePanelCallback() = default;
};

class CWndMovePanel : public CWindowImpl<CWndMovePanel, CWindow, CNullTraits> {
 public:
  enum Direction { kNone = 0, kLeft = 1, kRight = 2 };
  static constexpr UINT_PTR kTimerId = 6234;
  static constexpr UINT kPeriod = 20;
  static constexpr LONG kStep = 8;

  CWndMovePanel() = default;
  CWndMovePanel(const CWndMovePanel&) = delete;
  CWndMovePanel& operator=(const CWndMovePanel&) = delete;
  virtual ~CWndMovePanel();

  void SetElement(IWeaveElement* element);
  // The hidden pop-up tool window whose timer drives the slide; never shown.
  HWND CreateHidden(HWND owner);

  BEGIN_MSG_MAP(CWndMovePanel)
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_TIMER, OnTimerMessage)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroy)
  END_MSG_MAP()

  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnTimerMessage(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled);
  void OnTimer(UINT_PTR timerId);

  CComPtr<IWeaveElement> m_element;
  RECT m_target = {0, 0, 0, 0};
  int m_direction = kNone;
  IMovePanelCallback* m_callback = nullptr;  // not owned
};
