/*
 * Keeps one tab of a container current, switches the tabs' panels and animates both the panels and
 * the indicator. State events from the tabs arrive in OnWeaveStateChange, which either sends the
 * indicator towards a tab or calls SelectTab; SelectTab asks the owner, has SwitchPanels show or
 * slide the panels, and then updates the current tab. Both animations are procedures registered
 * with the main-thread club, which halve the remaining distance on each tick and unregister
 * themselves on arrival. The club is given bare pointers, so m_prepared must hold the panels for
 * as long as a slide is registered.
 */
#include "ui/weave/tabbar.h"

#include <stdlib.h>

#include "ui/weave/elements.h"
#include "module/errors/VNTL.h"

namespace {

CComPtr<IWeaveElement> PanelOf(IWeaveTabElement* tab) {
  CComPtr<IWeaveElement> panel;
  if (tab && FAILED(tab->GetTabPanel(&panel))) panel.Release();
  return panel;
}

// A null element or a failed call gives an empty rectangle; HeadBack relies on this to notice that
// there is no current tab.
RECT RectOf(IWeaveElementBase* e) {
  RECT r = {0, 0, 0, 0};
  if (e && FAILED(e->GetRect(&r))) SetRectEmpty(&r);
  return r;
}

// COM guarantees a stable pointer only for IUnknown, so two different interface pointers of one
// object are compared through it. Two nulls count as the same object.
bool SameObject(IUnknown* a, IUnknown* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  CComPtr<IUnknown> ua, ub;
  a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
  b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
  return ua && ua == ub.p;
}

void ShiftToLeft(RECT& r, LONG left) {
  LONG width = r.right - r.left;
  r.left = left;
  r.right = left + width;
}

}  // namespace

CWeaveUITabbar::~CWeaveUITabbar() {
  // The registrations end first, because a later tick would call into a destroyed bar.
  if (MainThreadClubClient* club = MainThreadClubClient::Instance()) {
    club->UnregisterFor(&CWeaveUITabbar::SlideTickProc, DWORD_PTR(this));
    club->UnregisterFor(&CWeaveUITabbar::IndicatorTickProc, DWORD_PTR(this));
  }
  // Runs before m_tabs is cleared, since the sink records point at the tabs without counting them.
  UnadviseAllWeaveSinks(m_sinks);
  ReleasePrepared();
  m_tabs.clear();
  m_indicator.Release();
  m_previous.Release();
  m_current.Release();
  m_container.Release();
}

// Collects the container's tab elements by id and listens to each; other children are skipped. The
// indicator and callback are stored before the loop because selecting the initial tab already uses
// them. The owner can therefore be called before Attach returns, with a null old tab and with
// later tabs not yet in m_tabs.
int CWeaveUITabbar::Attach(IWeaveElement* container, IWeaveElement* indicator, DWORD initialId,
                           IWeaveUITabbarCallback* callback) {
  if (!container || m_container) return 0;
  m_container = container;
  m_indicator = indicator;
  m_callback = callback;
  ULONG count = 0;
  if (FAILED(container->GetChildCount(&count))) count = 0;
  for (ULONG i = 0; i < count; ++i) {
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_INT;
    index.intVal = INT(i);
    CComPtr<IWeaveElement> child;
    if (FAILED(container->GetChildAt(index, &child)) || !child) continue;
    CComPtr<IWeaveTabElement> tab;
    if (FAILED(child->QueryInterface(IID_IWeaveTabElement, reinterpret_cast<void**>(&tab))) || !tab) continue;
    AdviseWeaveSink(this, m_sinks, tab);
    WORD id = 0;
    tab->GetId(&id);
    try {
      m_tabs[DWORD(id)] = tab;
    } catch (...) {
      continue;
    }
    if (DWORD(id) == initialId) SelectTab(tab, FALSE);
  }
  return 1;
}

void CWeaveUITabbar::SelectTabByIndex(ULONG index) {
  ULONG count = GetWeaveChildCount(m_container);
  for (ULONG i = 0; i < count; ++i) {
    VARIANT at;
    VariantInit(&at);
    at.vt = VT_INT;
    at.intVal = INT(i);
    CComPtr<IWeaveElement> child;
    if (FAILED(m_container->GetChildAt(at, &child)) || !child) continue;
    ULONG childIndex = 0;
    // The engine's own index decides, not the position in this loop. The first match ends the
    // search even when that child is not a tab.
    if (FAILED(child->GetIndex(&childIndex)) || childIndex != index) continue;
    CComPtr<IWeaveTabElement> tab;
    if (SUCCEEDED(child->QueryInterface(IID_IWeaveTabElement, reinterpret_cast<void**>(&tab))) && tab)
      SelectTab(tab, TRUE);
    return;
  }
}

void CWeaveUITabbar::SelectTabById(DWORD id) {
  auto it = m_tabs.find(id);
  if (it != m_tabs.end()) SelectTab(it->second, FALSE);
}

// Selecting the current tab again does nothing, and the owner is not asked. Only a user's change
// from an existing tab can slide; the rest switch at once.
void CWeaveUITabbar::SelectTab(IWeaveTabElement* tab, BOOL user) {
  if (!tab || tab == m_current.p || SameObject(tab, m_current)) return;
  // Kept alive across the owner's call, which may change the bar.
  CComPtr<IWeaveTabElement> newTab = tab;
  CComPtr<IWeaveTabElement> oldTab = m_current;
  HRESULT answer = S_OK;
  if (m_callback) answer = m_callback->OnTabChanging(oldTab, newTab);
  if (answer != E_ABORT) {
    int direction = 0;
    if (user && m_container && oldTab) {
      ULONG from = 0, to = 0;
      oldTab->GetIndex(&from);
      newTab->GetIndex(&to);
      // Going from index 0 to 2 gives 2, and the new panel comes in from the right; from 2 to 0
      // gives 1, from the left. Equal indexes give 0, a plain switch.
      direction = from < to ? 2 : from > to ? 1 : 0;
    }
    SwitchPanels(oldTab, newTab, direction);
  }
  // Set only after SwitchPanels: when that cuts a running slide short, FinishInterruptedSlide
  // still needs m_previous to be the tab the running slide was leaving.
  m_previous = oldTab;
  m_current = newTab;
  if (m_indicator) {
    RECT r = RectOf(newTab);
    // The indicator lies directly below the tab and takes its width: a tab with bottom 30 puts it
    // at 30 to 34.
    RECT bar = {r.left, r.bottom, r.right, r.bottom + kIndicatorHeight};
    m_indicator->SetRect(&bar, TRUE);
    if (m_container) m_container->Redraw(TRUE);
  }
}

void CWeaveUITabbar::ReleasePrepared() {
  for (auto& panel : m_prepared) SetWeavePanelSlideFlag(panel, 0);
  m_prepared.clear();
}

// Brings a running slide to its end state before the next one starts. `oldPanel` belongs to the
// current tab, so it was the one coming in: it is put at left 0, opaque and visible, while the
// panel of m_previous is hidden at the same place. The caller must hold a reference to `oldPanel`,
// as ReleasePrepared drops the bar's own.
void CWeaveUITabbar::FinishInterruptedSlide(IWeaveElement* oldPanel) {
  if (MainThreadClubClient* club = MainThreadClubClient::Instance())
    club->UnregisterFor(&CWeaveUITabbar::SlideTickProc, DWORD_PTR(this));
  ReleasePrepared();
  m_sliding = FALSE;
  RECT r = RectOf(oldPanel);
  ShiftToLeft(r, 0);
  ShowWeaveElement(oldPanel, TRUE);
  oldPanel->SetAlpha(255);
  oldPanel->SetRect(&r, TRUE);
  if (CComPtr<IWeaveElement> previous = PanelOf(m_previous)) {
    ShowWeaveElement(previous, FALSE);
    previous->SetAlpha(255);
    previous->SetRect(&r, TRUE);
  }
}

void CWeaveUITabbar::SwitchPanels(IWeaveTabElement* oldTab, IWeaveTabElement* newTab, int direction) {
  CComPtr<IWeaveElement> oldPanel = PanelOf(oldTab), newPanel = PanelOf(newTab);
  if (direction == 0) {
    ShowWeaveElement(oldPanel, FALSE);
    ShowWeaveElement(newPanel, TRUE);
    return;
  }
  if (!oldPanel || !newPanel || SameObject(oldPanel, newPanel)) return;
  if (m_sliding) FinishInterruptedSlide(oldPanel);

  IWeaveElement* both[2] = {oldPanel, newPanel};
  for (IWeaveElement* panel : both) {
    // The slide flag is raised while the panel stands at left 0 and fully opaque; its real alpha
    // and rectangle are put back afterwards.
    RECT saved = RectOf(panel), atZero = saved;
    ShiftToLeft(atZero, 0);
    panel->SetRect(&atZero, TRUE);
    WORD alpha = 255;
    if (FAILED(panel->GetAlpha(&alpha))) alpha = 255;
    panel->SetAlpha(255);
    SetWeavePanelSlideFlag(panel, 1);
    panel->SetAlpha(alpha);
    panel->SetRect(&saved, TRUE);
    try {
      m_prepared.push_back(panel);
    } catch (...) {
      // ReleasePrepared lowers the flag only on listed panels, so one that could not be listed is
      // reset here.
      SetWeavePanelSlideFlag(panel, 0);
    }
  }
  oldPanel->ModifyStyle(0, kWeaveStyleSliding);
  newPanel->ModifyStyle(0, kWeaveStyleSliding);

  RECT oldRect = RectOf(oldPanel), newRect = RectOf(newPanel);
  // The new panel takes the old one's place and size, whatever an earlier slide left it with, and
  // is then moved 150 px to the side it enters from.
  if (!EqualRect(&oldRect, &newRect)) newRect = oldRect;
  if (direction == 1 && newRect.left >= 0)
    OffsetRect(&newRect, -kSlideDistance, 0);
  else if (direction == 2 && newRect.left == 0)
    OffsetRect(&newRect, kSlideDistance, 0);
  newPanel->SetRect(&newRect, TRUE);

  MainThreadClubClient* club = MainThreadClubClient::Instance();
  if (!club) return;
  m_slideDirection = direction;
  m_sliding = TRUE;
  if (!club->Register(&CWeaveUITabbar::SlideTickProc, DWORD_PTR(this), DWORD_PTR(oldPanel.p), DWORD_PTR(newPanel.p))) {
    // No service to tick the slide: the new panel is put in place at once.
    m_sliding = FALSE;
    ReleasePrepared();
    ShiftToLeft(newRect, 0);
    newPanel->SetAlpha(255);
    newPanel->SetRect(&newRect, TRUE);
    ShowWeaveElement(newPanel, TRUE);
    ShowWeaveElement(oldPanel, FALSE);
  }
}

// One step of the slide: both panels move by half the new panel's remaining distance, the old one
// fading out as the new one fades in. From 150 the new panel's left goes 75, 38, 19, 10, 5, 3 and
// then 0.
void CWeaveUITabbar::SlideTick(IWeaveElement* oldPanel, IWeaveElement* newPanel) {
  if (m_slideDirection == 0 || !oldPanel || !newPanel) return;
  // The prepared panels hold the only references the bar has; they may be
  // released below.
  CComPtr<IWeaveElement> oldKeep = oldPanel, newKeep = newPanel;
  ShowWeaveElement(oldKeep, TRUE);
  ShowWeaveElement(newKeep, TRUE);
  RECT o = RectOf(oldPanel), n = RectOf(newPanel);
  LONG d = n.left;
  LONG step = d / 2;
  // The new panel's left is negative when it comes from the left, so the sign is turned to keep
  // `step` a positive distance for the alpha and the end test.
  if (m_slideDirection == 1) step = -step;
  // The first step of 75 gives the old panel alpha 255, the next one of 37 gives 126; the new
  // panel gets the rest up to 255.
  int alpha = int(2.0 * step / double(kSlideDistance) * 255.0 + 0.5);
  if (step <= 1) {
    ReleasePrepared();
    if (MainThreadClubClient* club = MainThreadClubClient::Instance())
      club->UnregisterFor(&CWeaveUITabbar::SlideTickProc, DWORD_PTR(this));
    m_sliding = FALSE;
    ShowWeaveElement(newKeep, TRUE);
    step = 0;
    // Halving alone would stop short of the target, so the last step covers the whole rest: at 3
    // px, d / 2 is 1 and the step becomes 3.
    if (m_slideDirection == 2 && d > 0) step = d;
    if (m_slideDirection == 1 && d < 0) step = -d;
    ShowWeaveElement(oldKeep, FALSE);
    alpha = 0;
  }
  if (alpha < 0) alpha = 0;
  if (alpha > 255) alpha = 255;
  LONG dx = m_slideDirection == 2 ? -step : step;
  OffsetRect(&o, dx, 0);
  OffsetRect(&n, dx, 0);
  oldPanel->SetAlpha(WORD(alpha));
  oldPanel->SetRect(&o, TRUE);
  oldPanel->Redraw(TRUE);
  newPanel->SetAlpha(WORD(255 - alpha));
  newPanel->SetRect(&n, TRUE);
  newPanel->Redraw(TRUE);
}

// The element arrives as a plain IDispatch and is matched to a known tab by id, then by identity.
// The answer is 0 in every case.
LONG STDMETHODCALLTYPE CWeaveUITabbar::OnWeaveStateChange(UINT newState, UINT oldState, IDispatch* element) {
  try {
    if (!element) return 0;
    CComPtr<IWeaveElement> e;
    if (FAILED(element->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&e))) || !e) return 0;
    auto it = m_tabs.find(DWORD(GetWeaveElementId(e)));
    // Events of the tabs' own children, and of other elements that happen
    // to carry a tab's id, are not the bar's.
    if (it == m_tabs.end() || !SameObject(e, it->second)) return 0;
    CComPtr<IWeaveTabElement> tab = it->second;
    if (newState & kWeaveStateHover)
      HeadFor(tab);
    else if (oldState & kWeaveStateHover)
      HeadBack();
    else if (newState & kWeaveStatePressed)
      SelectTab(tab, TRUE);
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return 0;
}

// Only sets the target and registers the tick. Each tick reads m_target afresh, so a glide already
// under way turns towards the new tab.
void CWeaveUITabbar::HeadFor(IWeaveTabElement* tab) {
  if (!m_indicator || !tab) return;
  RECT t = RectOf(tab), r = RectOf(m_indicator);
  if (r.left == t.left && r.right == t.right) return;
  m_target = t;
  if (MainThreadClubClient* club = MainThreadClubClient::Instance())
    club->Register(&CWeaveUITabbar::IndicatorTickProc, DWORD_PTR(this), 0, 0);
}

void CWeaveUITabbar::HeadBack() {
  if (!m_indicator) return;
  m_target = RectOf(m_current);
  if (m_target.right - m_target.left == 0) return;
  RECT r = RectOf(m_indicator);
  if (r.left == m_target.left && r.right == m_target.right) return;
  if (MainThreadClubClient* club = MainThreadClubClient::Instance())
    club->Register(&CWeaveUITabbar::IndicatorTickProc, DWORD_PTR(this), 0, 0);
}

// Moves the indicator half of the remaining way, at most 30 px, and snaps when 2 px or less
// remain. From 0 to 100 it passes 30, 60, 80, 90, 95 and 97, then lands on 100. Its width stays as
// it is; only SelectTab changes it.
void CWeaveUITabbar::IndicatorTick() {
  if (!m_indicator) return;
  RECT r = RectOf(m_indicator);
  LONG width = r.right - r.left;
  LONG delta = (r.left - m_target.left) / 2;
  if (delta > kGlideLimit) delta = kGlideLimit;
  if (delta < -kGlideLimit) delta = -kGlideLimit;
  r.left -= delta;
  if (labs(r.left - m_target.left) <= 2) r.left = m_target.left;
  r.right = r.left + width;
  m_indicator->SetRect(&r, TRUE);
  if (m_container) m_container->Redraw(TRUE);
  if (r.left == m_target.left) {
    if (MainThreadClubClient* club = MainThreadClubClient::Instance())
      club->UnregisterFor(&CWeaveUITabbar::IndicatorTickProc, DWORD_PTR(this));
  }
}

// The last three parameters are the values given to Register, cast back to the bar and its two
// panels. Exceptions are stopped here so that none reaches the club.
void WEAVE_CALL CWeaveUITabbar::SlideTickProc(DWORD_PTR, DWORD_PTR, DWORD_PTR bar, DWORD_PTR oldPanel,
                                              DWORD_PTR newPanel) {
  try {
    if (bar)
      reinterpret_cast<CWeaveUITabbar*>(bar)->SlideTick(reinterpret_cast<IWeaveElement*>(oldPanel),
                                                        reinterpret_cast<IWeaveElement*>(newPanel));
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
}

void WEAVE_CALL CWeaveUITabbar::IndicatorTickProc(DWORD_PTR, DWORD_PTR, DWORD_PTR bar, DWORD_PTR, DWORD_PTR) {
  try {
    if (bar) reinterpret_cast<CWeaveUITabbar*>(bar)->IndicatorTick();
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
}
