/*
 * Runs three timer-driven animations on UI-engine elements: an alpha fade, a cascade of panels
 * that rise into place while they appear, and a sideways slide driven by a hidden window. Each
 * tick moves by a fixed step, holds the value at its end point and applies it to the element, so
 * the speed depends on the timer period. Owners follow progress through callbacks. In the cascade
 * those callbacks also ask for the next panel, which the owner supplies with AddPanel.
 */
#include "ui/weave/panelslide.h"

// --- CGraduallyShow ----------------------------------------------------------------

CGraduallyShow::~CGraduallyShow() {
  // Takes a running fade to its end value first, so the element is not left half transparent. The
  // callback is not called.
  Finish();
  m_element.Release();
}

void CGraduallyShow::SetElement(IWeaveElement* element) {
  // A fade left running would tick on with no mode: it would stop without
  // its callback, ignore the next request and leave its element half faded.
  Finish();
  if (element != m_element.p) m_element = element;
  m_mode = kModeNone;
}

void CGraduallyShow::Begin(int mode) {
  // A request during a running fade is dropped, even one for the opposite direction; SetElement or
  // Finish has to end the current fade first.
  if (m_running || !m_element) return;
  m_running = TRUE;
  m_mode = mode;
  // The fade starts from the element's present alpha, so a half-visible element needs fewer ticks.
  // From 100 to a maximum of 255 in steps of 20 takes eight ticks, the last one cut short at 255.
  WORD alpha = 0;
  if (FAILED(m_element->GetAlpha(&alpha))) alpha = 0;
  m_alpha = alpha;
  Start(m_period);
}

void CGraduallyShow::Apply(int alpha) {
  m_element->SetAlpha(WORD(alpha));
  m_element->Redraw(FALSE);
}

void CGraduallyShow::Finish() {
  if (m_running && m_element) {
    m_alpha = m_mode == kModeFadeIn ? m_maxAlpha : m_minAlpha;
    Apply(m_alpha);
  }
  Stop();
  m_running = FALSE;
}

void CGraduallyShow::OnTimer(UINT_PTR) {
  if (!m_element) {
    Stop();
    m_running = FALSE;
    return;
  }
  // The callback may hand this object a new element or start the next fade.
  CComPtr<IWeaveElement> element = m_element;
  if (m_mode == kModeFadeIn) {
    bool reached = m_alpha >= int(m_maxAlpha);
    if (!reached) {
      m_alpha += int(m_step);
      if (m_alpha > int(m_maxAlpha)) m_alpha = m_maxAlpha;
    } else {
      m_alpha = m_maxAlpha;
    }
    Apply(m_alpha);
    // A fade-in ends on the tick that reaches the maximum. The running flag and the timer are
    // cleared before the callback, because Begin ignores requests while the flag is set, and a
    // later Stop would end a fade the callback had just started.
    if (m_alpha >= int(m_maxAlpha)) {
      m_running = FALSE;
      Stop();
      if (m_callback) m_callback->OnFadeInDone(element, kModeFadeIn);
    }
  } else if (m_mode == kModeFadeOut) {
    if (m_alpha <= int(m_minAlpha)) {
      m_running = FALSE;
      m_alpha = m_minAlpha;
      Stop();
      Apply(m_alpha);
      if (m_callback) m_callback->OnFadeOutDone(element, kModeFadeOut);
    } else {
      m_alpha -= int(m_step);
      // Without this limit an alpha of 5 less a step of 10 would give -5, which becomes 65531 as a
      // WORD.
      if (m_alpha < int(m_minAlpha)) m_alpha = m_minAlpha;
      // The end is found on the next tick.
      Apply(m_alpha);
    }
  } else {
    Stop();
    m_running = FALSE;
  }
}

// --- CMovePanelAnimation ---------------------------------------------------------------

CMovePanelAnimation::CMovePanelAnimation(size_t slotCount) : m_slots(slotCount) {}

CMovePanelAnimation::~CMovePanelAnimation() {
  // The timer stops before the slots are cleared, since OnTimer walks through them.
  Stop();
  m_mode = kModeReset;
  m_period = 0;
  for (auto& slot : m_slots) slot.element.Release();
  m_slots.clear();
}

BOOL CMovePanelAnimation::Init(IMovingPanelCallBack* callback) {
  if (!callback) return FALSE;
  Reset();
  m_callback = callback;
  m_mode = kModeSlideUp;
  m_period = 10;
  m_step = 7;
  m_enabled = TRUE;
  // The distance a panel must have passed before the next is requested. In steps of 7 it has
  // travelled 49 after seven ticks and 56 after eight, so the ninth tick makes the request.
  m_cascade = 50;
  m_requests = 0;
  return TRUE;
}

void CMovePanelAnimation::Reset() {
  Stop();
  // With a period of 0 PrepareSlot refuses new panels until Init runs again.
  m_period = 0;
  m_mode = kModeReset;
}

// A panel that has arrived keeps its element but is no longer running, so it does not count as
// busy.
BOOL CMovePanelAnimation::IsIdle() const {
  for (auto& slot : m_slots)
    if (slot.running && slot.element) return FALSE;
  return TRUE;
}

BOOL CMovePanelAnimation::CheckFinished() {
  if (!IsIdle() || !m_enabled) return FALSE;
  // This request counts towards the limit in NotifyOwner; TRUE is returned even if the limit
  // suppresses the callback.
  NotifyOwner(nullptr);
  return TRUE;
}

BOOL CMovePanelAnimation::PrepareSlot(MovePanelSlot& slot) {
  if (!slot.element || !m_period || !m_mode || !m_callback || !m_cascade) return FALSE;
  IWeaveElement* e = slot.element;
  CComPtr<IUnknown> parentObject;
  CComPtr<IWeaveElement> parent;
  if (SUCCEEDED(e->GetParent(&parentObject)) && parentObject)
    parentObject->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&parent));
  // The parent is looked for in two ways, and only its presence matters: an element outside a tree
  // is refused.
  if (!parent && FAILED(e->GetParentElement(&parent))) parent.Release();
  if (!parent) return FALSE;
  if (FAILED(e->GetRect(&slot.target))) return FALSE;
  if (m_mode != kModeSlideUp) return FALSE;
  slot.current = slot.target;
  // The panel starts kRise below its final place with its height unchanged: a target from 20 to 60
  // starts at 20 + kRise to 60 + kRise. The target was read before this move, so it is the
  // layout's own position.
  slot.current.top = slot.target.top + kRise;
  slot.current.bottom = slot.current.top + (slot.target.bottom - slot.target.top);
  slot.total = float(kRise);
  slot.travelled = 0.0f;
  slot.nextRequested = FALSE;
  slot.alpha = 0;
  e->SetRect(&slot.current, FALSE);
  e->SetAlpha(0);
  e->UpdateLayout();
  e->Redraw(TRUE);
  slot.running = TRUE;
  return TRUE;
}

BOOL CMovePanelAnimation::AddPanel(CComPtr<IWeaveElement> element) {
  if (!m_enabled || m_slots.empty() || !element) return FALSE;
  for (auto& slot : m_slots) {
    // A slot whose panel has arrived still holds its element and is not taken again. A panel that
    // PrepareSlot refuses is offered to the remaining free slots before FALSE is returned.
    if (slot.running || slot.element) continue;
    slot.element = element;
    if (PrepareSlot(slot)) {
      slot.running = TRUE;
      if (!IsTimerRunning()) Start(m_period);
      return TRUE;
    }
    slot.element.Release();
  }
  return FALSE;
}

void CMovePanelAnimation::NotifyOwner(const MovePanelSlot* slot) {
  if (!m_callback) return;
  ++m_requests;
  // An owner is never asked more often than there are slots.
  if (m_requests > m_slots.size()) return;
  // The element can be null: CheckFinished passes no slot, and the next slot in the cascade may
  // not be filled yet.
  CComPtr<IWeaveElement> element = slot ? slot->element : CComPtr<IWeaveElement>();
  m_callback->OnMoveDone(element, m_mode);
}

void CMovePanelAnimation::OnTimer(UINT_PTR) {
  const size_t count = m_slots.size();
  for (size_t i = 0; i < count; ++i) {
    if (m_mode != kModeSlideUp) {
      Stop();
      continue;
    }
    MovePanelSlot& slot = m_slots[i];
    if (!slot.running || !slot.element) continue;
    if (slot.current.top <= slot.target.top) {
      slot.running = FALSE;
      // The owner hears of an arrival only while another panel is still moving; the last one just
      // stops the timer.
      if (!IsIdle())
        NotifyOwner(&slot);
      else
        Stop();
      continue;
    }
    if (slot.travelled > float(m_cascade) && !slot.nextRequested) {
      if (i + 1 < count && !m_slots[i + 1].running) NotifyOwner(&m_slots[i + 1]);
      slot.nextRequested = TRUE;
    }
    slot.current.top -= LONG(m_step);
    slot.current.bottom -= LONG(m_step);
    slot.travelled += float(m_step);
    if (slot.nextRequested) {
      if (slot.travelled > slot.total) slot.travelled = slot.total;
      // Alpha stays 0 over the cascade distance and then grows evenly to 255 over the rest. With a
      // total of 150 and a cascade of 50, a panel that has travelled 100 gets 50 / 100 * 255 =
      // 127.5, cut to 127.
      float span = slot.total - float(m_cascade);
      double a = span > 0 ? (slot.travelled - float(m_cascade)) / span * 255.0 : 255.0;
      UINT alpha = a <= 0 ? 0 : a >= 255.0 ? 255 : UINT(a);
      slot.alpha = alpha;
      slot.element->SetAlpha(WORD(alpha));
    }
    // A step can overshoot, so the exact target is used instead; the next tick then sees the
    // arrival.
    if (slot.current.top <= slot.target.top) slot.current = slot.target;
    slot.element->SetRect(&slot.current, TRUE);
    slot.element->UpdateLayout();
    slot.element->Redraw(TRUE);
  }
}

// --- CWndMovePanel ---------------------------------------------------------------------

CWndMovePanel::~CWndMovePanel() {
  // The window must not outlive the object its procedure reaches.
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  m_element.Release();
}

void CWndMovePanel::SetElement(IWeaveElement* element) {
  if (element != m_element.p) m_element = element;
}

HWND CWndMovePanel::CreateHidden(HWND owner) {
  RECT none = {0, 0, 0, 0};
  // An empty pop-up without WS_VISIBLE, there to receive timer messages. Its creation starts the
  // timer, and a tick without a direction or an element kills it, so both have to be set before
  // the first tick.
  return Create(owner, none, nullptr, WS_POPUP, WS_EX_TOOLWINDOW);
}

LRESULT CWndMovePanel::OnCreate(UINT, WPARAM, LPARAM, BOOL& handled) {
  SetTimer(kTimerId, kPeriod);
  handled = TRUE;
  return 0;
}

LRESULT CWndMovePanel::OnTimerMessage(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  OnTimer(UINT_PTR(wParam));
  handled = TRUE;
  return 0;
}

LRESULT CWndMovePanel::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  KillTimer(kTimerId);
  handled = TRUE;
  return 0;
}

void CWndMovePanel::OnTimer(UINT_PTR timerId) {
  if (timerId != kTimerId) return;
  if ((m_direction != kLeft && m_direction != kRight) || !m_element) {
    KillTimer(kTimerId);
    return;
  }
  RECT r = {};
  // A failed read leaves the timer running, and the next tick tries again.
  if (FAILED(m_element->GetRect(&r))) return;
  // All four edges must match, but only left and right ever move. The target therefore needs the
  // element's own size and vertical position.
  if (EqualRect(&r, &m_target)) {
    KillTimer(kTimerId);
    if (m_callback) m_callback->OnMovePanelDone(m_direction);
    return;
  }
  if (m_direction == kLeft) {
    r.left -= kStep;
    r.right -= kStep;
    if (r.left < m_target.left) {
      // Pulls both edges back by the overshoot, which keeps the width. With a step of 10, a left
      // edge at 103 and a target of 100, the edge goes to 93 and back by 7 to 100.
      LONG back = m_target.left - r.left;
      r.left += back;
      r.right += back;
    }
  } else {
    r.left += kStep;
    r.right += kStep;
    // The right-hand move is checked against the right edge, the one that gets there first.
    if (r.right > m_target.right) {
      LONG back = r.right - m_target.right;
      r.left -= back;
      r.right -= back;
    }
  }
  m_element->SetRect(&r, TRUE);
  m_element->UpdateLayout();
}
