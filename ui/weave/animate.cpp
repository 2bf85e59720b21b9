/*
 * Runs timed changes of rows and fades of elements, one queued request after another for each
 * animation object. AddItem turns a request into an item, and each timer tick then checks whether
 * the current item is finished; if not, Advance computes the next state and Apply pushes it to the
 * elements. A finished item is reported through the callback, and the same tick sets up its
 * successor with Begin or pauses the timer when none can run. The subclasses supply these steps
 * and share m_current and m_work, which point into m_items and must not outlive it.
 * CVeloxAnimateControl holds one object for each of four row kinds, and Init has to register them
 * before Play can find any.
 */
#include "ui/weave/animate.h"
#include "module/errors/VNTL.h"

#include <stdlib.h>

#include <new>

namespace {

LONG Height(const RECT& r) { return r.bottom - r.top; }

// The result is null both for a null element and for a failed call, so callers need only test the
// pointer.
CComPtr<IWeaveElement> ParentElement(IWeaveElement* e) {
  CComPtr<IWeaveElement> parent;
  if (e && FAILED(e->GetParentElement(&parent))) parent.Release();
  return parent;
}

// A parent that does not support iid gives the same null result as a missing parent. T and iid
// must name the same interface, because the pointer is written through an untyped cast.
template <class T>
CComPtr<T> ParentAs(IWeaveElement* e, REFIID iid) {
  CComPtr<T> out;
  CComPtr<IUnknown> parent;
  if (e && SUCCEEDED(e->GetParent(&parent)) && parent) parent->QueryInterface(iid, reinterpret_cast<void**>(&out));
  return out;
}

// ULONG(-1) stands for an index that could not be read.
ULONG IndexOf(IWeaveElement* e) {
  ULONG index = 0;
  if (!e || FAILED(e->GetIndex(&index))) return ULONG(-1);
  return index;
}

// The row is the last row of the container's last list: growing it must
// keep it in view.
BOOL IsLastListRow(IWeaveElement* row, IWeaveContainer* container) {
  if (!row || !container) return FALSE;
  CComPtr<IWeaveElement> list = ParentElement(row);
  if (!list) return FALSE;
  ULONG children = 0, rows = 0;
  // Empty counts have to be turned away before the comparison below: 0 - 1 wraps to ULONG(-1), the
  // same value IndexOf returns on failure, and an unreadable index would then pass for the last
  // one.
  if (FAILED(container->GetChildCount(&children)) || children == 0) return FALSE;
  if (FAILED(list->GetListItemCount(&rows)) || rows == 0) return FALSE;
  return IndexOf(list) == children - 1 && IndexOf(row) == rows - 1 ? TRUE : FALSE;
}

// Shifts the scroll position by exactly the amount the row sticks out of the view. With
// view.bottom 500 and row.bottom 520, delta is -20 and the position rises by 20; with view.top 100
// and row.top 80, it falls by 20. The top edge is tested first, so it wins when a row sticks out
// at both ends.
void EnsureRowVisible(IWeaveContainer* container, const RECT& row, const RECT& view) {
  CComPtr<IWeaveScrollBar> bar;
  if (FAILED(container->GetScrollBar(&bar)) || !bar) return;
  SCROLLINFO info = {};
  info.cbSize = sizeof(info);
  info.fMask = SIF_ALL;
  if (FAILED(bar->GetScrollInfo(&info))) return;
  LONG delta = 0;
  if (row.top < view.top)
    delta = view.top - row.top;
  else if (row.bottom > view.bottom)
    delta = view.bottom - row.bottom;
  container->SetScrollPos(info.nPos - delta);
}

}  // namespace

// Distance to cover per tick: 200 over a duration of 300 gives 5 periods and a step of 40. A
// result below 1 becomes 10, since callers truncate the step to an integer and would otherwise
// never advance: 3 over 600 would be 0.3. The floor also covers a zero distance, and durations
// under 60 count as one period.
float ComputeAnimationStep(LONG distance, UINT duration) {
  UINT periods = duration / 60;
  if (periods == 0) periods = 1;
  float step = float(distance) / float(periods);
  return step < 1.0f ? 10.0f : step;
}

// --- Timer and base -----------------------------------------------------------------

BOOL CAnimateTimerFuc::StartTimer() {
  Start(m_period);
  return TRUE;
}

BOOL CAnimateTimerFuc::StopTimer() {
  FCTimerNotify::Stop();
  return TRUE;
}

// The timer starts only after Prepare succeeds. A running timer yields FALSE, which is why AddItem
// returns before reaching this call while items are being played.
BOOL CWeavesAnimateBase::Play() {
  if (IsTimerRunning()) return FALSE;
  if (!Prepare()) return FALSE;
  StartTimer();
  m_state = kPlaying;
  return TRUE;
}

void CWeavesAnimateBase::Pause() {
  m_state = kPaused;
  PauseTimer();
}

void CWeavesAnimateBase::Stop() {
  m_state = kStopped;
  StopTimer();
}

// --- Queue -----------------------------------------------------------------------------

CWeavesAnimateMovePos::~CWeavesAnimateMovePos() { CWeavesAnimateMovePos::Clear(); }

// The timer is paused and the work pointers are dropped before the items are freed, so nothing is
// left pointing at a deleted item. When called from the destructor, the virtual DropWork resolves
// to this class's own version, because the derived part is already gone and its smart pointers
// have released themselves.
BOOL CWeavesAnimateMovePos::Clear() {
  Pause();
  DropWork();
  m_current = nullptr;
  m_items.clear();
  m_next = 0;
  m_hold = FALSE;
  return TRUE;
}

BOOL CWeavesAnimateMovePos::IsPausePoint() {
  return m_current && m_current->request.tag == kAnimatePauseTag ? TRUE : FALSE;
}

BOOL CWeavesAnimateMovePos::HasActiveItem() {
  return m_current && !m_current->finished && m_current->element ? TRUE : FALSE;
}

// Makes the next unfinished item current and sets it up. An unfinished current item blocks the
// queue, so an item whose Advance or Apply failed is not skipped. FALSE can also mean that Begin
// failed, in which case the item has already become current.
BOOL CWeavesAnimateMovePos::NextItem() {
  if (m_current && !m_current->finished) return FALSE;
  // Items finished out of turn (made current by AddItem, or ended by a
  // fade's hold) are passed over, so requests queued behind them still run.
  while (m_next < m_items.size() && m_items[m_next]->finished) ++m_next;
  if (m_next >= m_items.size()) return FALSE;
  m_current = m_items[m_next++].get();
  return Begin();
}

// TRUE means the item moved and needs more ticks. The end is noticed one tick after the last
// Apply, so the final state is on the elements before the callback hears of it.
BOOL CWeavesAnimateMovePos::Step() {
  if (IsFinished()) {
    NotifyEnd();
    return FALSE;
  }
  return Advance() && Apply() ? TRUE : FALSE;
}

// FALSE from Step means finished or failed, and both fall through to the queue handling below;
// NextItem tells them apart by the finished flag.
void CWeavesAnimateMovePos::OnTick() {
  if (HasActiveItem() && Step()) return;
  BOOL paused = FALSE;
  // At a pause point the timer stops, yet the next item is still begun below. It then waits in its
  // starting state, and the local flag keeps this tick from restarting the timer.
  if (IsPausePoint()) {
    Pause();
    paused = TRUE;
  }
  if (!NextItem()) {
    Pause();
  } else if (!paused && !IsTimerRunning()) {
    // The ended item stopped the timer; the next one in the queue goes on.
    StartTimer();
    m_state = kPlaying;
  }
}

BOOL CWeavesAnimateMovePos::NotifyEnd() {
  if (!m_callback || !OnItemEnd() || !m_current) return FALSE;
  // The owner may clear the queue from inside the call.
  CComPtr<IWeaveElement> element = m_current->element;
  // The request is copied and the element held by a reference of its own, because clearing the
  // queue frees the item that m_current points to. Nothing after the call may touch m_current
  // without testing it again.
  AnimateRequest r = m_current->request;
  m_callback->OnAnimationDone(r.itemKey, r.valueA, r.valueB, element);
  return TRUE;
}

// By default the rectangle measured when the request is queued serves as both start and goal;
// Begin of the growing and shrinking rows then flattens one of the two. A row must therefore have
// its full height when it is queued.
BOOL CWeavesAnimateMovePos::InitItem(AnimateItem* item, const AnimateRequest*) {
  if (FAILED(item->element->GetRect(&item->current))) return FALSE;
  item->target = item->current;
  return TRUE;
}

BOOL CWeavesAnimateMovePos::CreateItem(const AnimateRequest* request) {
  if (!request || !request->element) return FALSE;
  std::unique_ptr<AnimateItem> item(new (std::nothrow) AnimateItem);
  if (!item) return FALSE;
  item->request = *request;
  item->element = request->element;
  item->list = request->list;
  item->sibling = request->sibling;
  if (!InitItem(item.get(), request)) return FALSE;
  try {
    // The queue owns each item through a pointer, so m_current stays valid when m_items grows. If
    // the insertion throws, the item is freed and the queue is unchanged.
    m_items.push_back(std::move(item));
  } catch (...) {
    return FALSE;
  }
  return TRUE;
}

// TRUE means the request was queued or started. While the timer runs, the item just waits for
// NextItem to reach it.
BOOL CWeavesAnimateMovePos::AddItem(LONG, const AnimateRequest* request) {
  if (!request) return FALSE;
  if (!CreateItem(request)) return FALSE;
  // IsHeld must be asked first: the fades use it to cut short a running fade and stop the timer,
  // and they answer FALSE so that the new item starts at once instead of waiting.
  if (IsHeld() || IsTimerRunning()) return TRUE;
  // m_next is not moved here, so the queue position can lag behind m_current; NextItem makes up
  // for it by skipping finished items.
  if (!m_current || m_current->finished) m_current = m_items.back().get();
  return Play();
}

// For the current element, value is compared as an IWeaveElement pointer, so the caller must pass
// that interface's address and not another interface of the same object.
BOOL CWeavesAnimateMovePos::Query(LONG code, DWORD_PTR value) {
  switch (code) {
    case kAnimateQueryCurrentElement:
      return m_current && DWORD_PTR(static_cast<IWeaveElement*>(m_current->element)) == value ? TRUE : FALSE;
    case kAnimateQueryDuration:
      return BOOL(m_duration);
    default:
      return FALSE;
  }
}

// --- Growing row -------------------------------------------------------------------------

void CWeavesListAnimateExpandHeight::DropWork() {
  CWeavesAnimateMovePos::DropWork();
  m_row.Release();
  m_list.Release();
  m_container.Release();
}

BOOL CWeavesListAnimateExpandHeight::Begin() {
  DropWork();
  m_work = m_current;
  m_lastRow = FALSE;
  if (!m_work) return FALSE;
  m_row = m_work->element;
  m_list = m_work->list;
  if (!m_row || !m_list) return FALSE;
  // The row enters the list with no height and grows from there towards the target measured at
  // queueing time.
  m_work->current.bottom = m_work->current.top;
  m_row->SetRect(&m_work->current, TRUE);
  m_container = ParentAs<IWeaveContainer>(m_list, IID_IWeaveContainer);
  if (!m_container) return FALSE;
  if (m_work->sibling)
    m_list->InsertListItem(m_work->sibling, m_row);
  else
    m_list->AddListItem(m_row);
  // This can be asked only after the insertion, because before it the row has no place in this
  // list. The answer is kept for the whole item and not refreshed on later ticks.
  m_lastRow = IsLastListRow(m_row, m_container);
  m_row->UpdateLayout();
  m_list->UpdateLayout();
  m_container->UpdateLayout();
  m_container->Redraw(TRUE);
  m_step = ComputeAnimationStep(Height(m_work->target), m_duration);
  return TRUE;
}

BOOL CWeavesListAnimateExpandHeight::Advance() {
  if (!m_work) return FALSE;
  LONG before = Height(m_work->current), goal = Height(m_work->target);
  // The fraction of the step is cut off and the last step is shortened to fit. A goal of 100 with
  // a step of 33.3 gives heights 33, 66, 99 and 100, and m_lastStep ends as 1, so the amounts
  // passed to OffsetContentHeight add up to the row's height.
  LONG after = before + LONG(m_step);
  if (after > goal) after = goal;
  m_work->current.bottom = m_work->current.top + after;
  m_lastStep = after - before;
  return TRUE;
}

BOOL CWeavesListAnimateExpandHeight::Apply() {
  if (!m_work || !m_row || !m_container) return FALSE;
  m_row->SetRect(&m_work->current, TRUE);
  m_row->UpdateLayout();
  m_row->Redraw(TRUE);
  m_container->OffsetContentHeight(m_lastStep);
  DWORD style = 0;
  // An unreadable style counts as disabled, which leaves the scroll position alone.
  if (FAILED(m_container->GetStyle(&style))) style = kWeaveStyleDisabled;
  if (m_lastRow && !(style & kWeaveStyleDisabled)) {
    RECT view = {};
    if (SUCCEEDED(m_container->GetRect(&view))) EnsureRowVisible(m_container, m_work->current, view);
  }
  m_container->UpdateLayout();
  m_container->Redraw(TRUE);
  return TRUE;
}

// Also sets the finished flag, which NextItem needs before it will move on. A row whose target
// height is zero ends on its first tick.
BOOL CWeavesListAnimateExpandHeight::IsFinished() {
  if (!m_current) return FALSE;
  if (Height(m_current->current) < Height(m_current->target)) return FALSE;
  m_current->finished = TRUE;
  return TRUE;
}

// --- Shrinking row ---------------------------------------------------------------------

void CWeavesListAnimateCollapseHeight::DropWork() {
  CWeavesAnimateMovePos::DropWork();
  m_row.Release();
  m_list.Release();
  m_container.Release();
}

// The goal is the row's own top edge, so it shrinks to nothing. The row must already sit in a
// list, and it stays there at zero height: nothing in this class removes it, so that is left to
// whoever receives the callback.
BOOL CWeavesListAnimateCollapseHeight::Begin() {
  DropWork();
  m_work = m_current;
  if (!m_work || !m_work->element) return FALSE;
  m_row = m_work->element;
  m_work->target.bottom = m_work->target.top;
  m_list = ParentElement(m_row);
  if (!m_list) return FALSE;
  m_container = ParentAs<IWeaveContainer>(m_list, IID_IWeaveContainer);
  if (!m_container) return FALSE;
  m_row->UpdateLayout();
  m_list->UpdateLayout();
  m_container->UpdateLayout();
  m_container->Redraw(TRUE);
  m_step = ComputeAnimationStep(Height(m_work->current), m_duration);
  return TRUE;
}

BOOL CWeavesListAnimateCollapseHeight::Advance() {
  if (!m_work) return FALSE;
  LONG before = Height(m_work->current), goal = Height(m_work->target);
  LONG after = before - LONG(m_step);
  if (after < goal) after = goal;
  m_work->current.bottom = m_work->current.top + after;
  // Kept as a positive amount after clamping; Apply negates it to take the same height off the
  // container's content.
  m_lastStep = before - after;
  return TRUE;
}

BOOL CWeavesListAnimateCollapseHeight::Apply() {
  if (!m_work || !m_row || !m_container) return FALSE;
  m_row->SetRect(&m_work->current, TRUE);
  m_row->UpdateLayout();
  m_row->Redraw(TRUE);
  m_container->OffsetContentHeight(-m_lastStep);
  m_container->UpdateLayout();
  m_container->Redraw(TRUE);
  return TRUE;
}

BOOL CWeavesListAnimateCollapseHeight::IsFinished() {
  if (!m_current) return FALSE;
  if (Height(m_current->current) > Height(m_current->target)) return FALSE;
  m_current->finished = TRUE;
  return TRUE;
}

// --- Sideways move -----------------------------------------------------------------------

void CWeavesListAnimateLateralMove::DropWork() {
  CWeavesAnimateMovePos::DropWork();
  m_row.Release();
  m_list.Release();
  m_container.Release();
}

// The goal comes from the caller here; only the starting rectangle is measured.
BOOL CWeavesListAnimateLateralMove::InitItem(AnimateItem* item, const AnimateRequest* request) {
  if (FAILED(item->element->GetRect(&item->current))) return FALSE;
  item->target = request->target;
  return TRUE;
}

BOOL CWeavesListAnimateLateralMove::Begin() {
  DropWork();
  m_work = m_current;
  if (!m_work || !m_work->element) return FALSE;
  m_row = m_work->element;
  m_list = ParentAs<IWeaveElement>(m_row, IID_IWeaveElement);
  if (!m_list) return FALSE;
  m_container = ParentAs<IWeaveElement>(m_list, IID_IWeaveElement);
  m_row->Redraw(TRUE);
  m_list->UpdateLayout();
  m_list->Redraw(TRUE);
  m_direction = m_work->current.left > m_work->target.left ? 1 : 2;
  m_step = ComputeAnimationStep(labs(m_work->target.left - m_work->current.left), m_duration);
  return TRUE;
}

BOOL CWeavesListAnimateLateralMove::Advance() {
  if (!m_work || !m_row) return FALSE;
  RECT& r = m_work->current;
  // The row's rectangle is read afresh each tick, so a move made by a layout pass in between is
  // taken into account rather than overwritten from stale numbers.
  m_row->GetRect(&r);
  LONG step = LONG(m_step);
  if (step == 0) step = 10;
  if (m_direction == 1) {
    r.left -= step;
    r.right -= step;
  } else {
    r.left += step;
    r.right += step;
  }
  const RECT& t = m_work->target;
  // An overshoot lands on the goal. Going from 100 to 0 in steps of 33 gives 67, 34, 1, then -32,
  // which becomes 0. The exact landing matters because IsFinished tests the left edges for
  // equality.
  if ((m_direction == 1 && r.left < t.left) || (m_direction != 1 && r.left > t.left)) {
    r.left = t.left;
    r.right = t.right;
  }
  return TRUE;
}

BOOL CWeavesListAnimateLateralMove::Apply() {
  if (!m_work || !m_row || !m_list || !m_container) return FALSE;
  m_row->SetRect(&m_work->current, TRUE);
  m_row->Redraw(TRUE);
  m_list->UpdateLayout();
  m_list->Redraw(TRUE);
  m_container->UpdateLayout();
  m_container->Redraw(TRUE);
  return TRUE;
}

BOOL CWeavesListAnimateLateralMove::IsFinished() {
  if (!m_current || m_current->current.left != m_current->target.left) return FALSE;
  m_current->finished = TRUE;
  return TRUE;
}

// --- Height change -------------------------------------------------------------------------

void CWeavesListAnimateChangeShape::DropWork() {
  CWeavesAnimateMovePos::DropWork();
  m_row.Release();
  m_list.Release();
  m_frame.Release();
  m_container.Release();
}

BOOL CWeavesListAnimateChangeShape::InitItem(AnimateItem* item, const AnimateRequest* request) {
  if (!item || !request) return FALSE;
  if (FAILED(item->element->GetRect(&item->current))) return FALSE;
  item->target = item->current;
  // valueA is the new height itself, not a difference.
  item->target.bottom = item->target.top + request->valueA;
  return TRUE;
}

BOOL CWeavesListAnimateChangeShape::Begin() {
  DropWork();
  m_work = m_current;
  m_lastRow = FALSE;
  if (!m_work) return FALSE;
  m_row = m_work->element;
  // The request's list field carries a second element here, which is resized together with the
  // row; the actual list is looked up as the row's parent.
  m_frame = m_work->list;
  if (!m_row || !m_frame) return FALSE;
  m_distance = Height(m_work->target) - Height(m_work->current);
  // A zero distance falls under direction 2, where IsFinished is satisfied at once because the
  // height does not exceed the goal.
  m_direction = m_distance > 0 ? 1 : 2;
  if (FAILED(m_frame->GetRect(&m_frameRect))) return FALSE;
  m_list = ParentElement(m_row);
  if (!m_list) return FALSE;
  m_container = ParentAs<IWeaveContainer>(m_list, IID_IWeaveContainer);
  if (!m_container) return FALSE;
  m_lastRow = IsLastListRow(m_row, m_container);
  m_row->UpdateLayout();
  m_row->Redraw(TRUE);
  m_container->UpdateLayout();
  m_container->Redraw(TRUE);
  m_step = ComputeAnimationStep(labs(m_distance), m_duration);
  return TRUE;
}

BOOL CWeavesListAnimateChangeShape::Advance() {
  if (!m_work || !m_row || !m_frame) return FALSE;
  RECT& r = m_work->current;
  m_row->GetRect(&r);
  m_frame->GetRect(&m_frameRect);
  LONG step = LONG(m_step), goal = Height(m_work->target);
  LONG sign = m_direction == 1 ? 1 : -1;
  r.bottom += sign * step;
  m_frameRect.bottom += sign * step;
  // The sign lets one formula serve both directions. Growing from 40 to 140 by 33 reaches 73, 106,
  // 139, then 172: over is 32, the row is set to 140, the frame gives back 32 and m_lastStep is 1.
  // Shrinking from 140 to 40 ends at 8, again with over 32 and a last step of 1.
  LONG over = sign * (Height(r) - goal);
  if (over > 0) {
    m_frameRect.bottom -= sign * over;
    r.bottom = r.top + goal;
  } else {
    over = 0;
  }
  m_lastStep = step - over;
  return TRUE;
}

BOOL CWeavesListAnimateChangeShape::Apply() {
  if (!m_row || !m_work || !m_frame || !m_container) return FALSE;
  m_frame->SetRect(&m_frameRect, TRUE);
  m_frame->UpdateLayout();
  m_frame->Redraw(TRUE);
  m_row->SetRect(&m_work->current, TRUE);
  m_row->UpdateLayout();
  m_row->Redraw(TRUE);
  m_container->OffsetContentHeight(m_direction == 1 ? m_lastStep : -m_lastStep);
  // A last row is followed by sending the container an End key press, unlike the growing row,
  // which computes the scroll position.
  if (m_lastRow) {
    LRESULT result = 0;
    m_container->SendElementMessage(WM_KEYDOWN, VK_END, 0, &result);
  }
  m_container->UpdateLayout();
  m_container->Redraw(TRUE);
  return TRUE;
}

BOOL CWeavesListAnimateChangeShape::IsFinished() {
  if (!m_current) return FALSE;
  LONG h = Height(m_current->current), goal = Height(m_current->target);
  if (m_direction == 1 ? h < goal : h > goal) return FALSE;
  m_current->finished = TRUE;
  return TRUE;
}

// --- Fades -----------------------------------------------------------------------------------

void CWeaveAnimateFade::DropWork() {
  CWeavesAnimateMovePos::DropWork();
  m_element.Release();
}

// Starts from the element's present alpha, so a fade can take over from a half-done one. An alpha
// that cannot be read counts as 0.
BOOL CWeaveAnimateFade::Begin() {
  DropWork();
  m_work = m_current;
  if (!m_work) return FALSE;
  m_element = m_work->element;
  WORD alpha = 0;
  if (!m_element || FAILED(m_element->GetAlpha(&alpha))) alpha = 0;
  m_alpha = alpha;
  // The step is taken from the full range whatever the starting alpha, so the speed is constant
  // and a partial fade is shorter. A duration of 300 gives 51 per tick, and a fade in from 153
  // needs only two.
  m_step = ComputeAnimationStep(255, m_durationMs);
  return m_element ? TRUE : FALSE;
}

BOOL CWeaveAnimateFade::Apply() {
  if (!m_element) return FALSE;
  m_element->SetAlpha(WORD(m_alpha));
  m_element->UpdateLayout();
  m_element->Redraw(TRUE);
  return TRUE;
}

// Ends the item on the spot, without going through Step, so the callback is not told. The finished
// flag lets AddItem put the new request in its place.
void CWeaveAnimateFade::FinishAt(WORD alpha) {
  if (m_work && !m_work->finished) {
    m_work->finished = TRUE;
    if (m_element) {
      m_element->SetAlpha(alpha);
      m_element->Redraw(FALSE);
    }
  }
}

BOOL CWeaveAnimateGraduallyShow::Advance() {
  m_alpha += int(m_step);
  if (m_alpha > 255) m_alpha = 255;
  return TRUE;
}

BOOL CWeaveAnimateGraduallyShow::IsFinished() {
  if (!m_current || m_alpha <= 254) return FALSE;
  m_current->finished = TRUE;
  return TRUE;
}

// Despite being a query, this jumps an unfinished fade to full alpha, even one that is paused, and
// then reports that nothing is held.
BOOL CWeaveAnimateGraduallyShow::IsHeld() {
  if (IsTimerRunning()) Pause();
  FinishAt(255);
  return FALSE;
}

BOOL CWeaveAnimateGraduallyHide::Advance() {
  m_alpha -= int(m_step);
  if (m_alpha < 1) m_alpha = 0;
  return TRUE;
}

// Ends as soon as the alpha is at or below m_targetAlpha, so an element that is already faint
// enough is finished without a step.
BOOL CWeaveAnimateGraduallyHide::IsFinished() {
  if (!m_current || m_alpha > m_targetAlpha) return FALSE;
  m_current->finished = TRUE;
  return TRUE;
}

BOOL CWeaveAnimateGraduallyHide::IsHeld() {
  // Unlike the fade in, a fade out that is not ticking is left as it is.
  if (!IsTimerRunning()) return FALSE;
  Pause();
  FinishAt(WORD(m_targetAlpha));
  return FALSE;
}

// The target goes back to 0 as well, so a partial fade's goal does not carry over to later
// requests.
BOOL CWeaveAnimateGraduallyHide::Clear() {
  CWeavesAnimateMovePos::Clear();
  m_targetAlpha = 0;
  m_startDistance = 255;
  return TRUE;
}

// --- Control ---------------------------------------------------------------------------------

CVeloxAnimateControl::~CVeloxAnimateControl() { Destroy(); }

// Objects are made on first use and kept by the control, while m_animations holds plain pointers
// to them. The fades have no kind here, and null also stands for a failed allocation.
IWeavesAnimateInterface* CVeloxAnimateControl::Instance(LONG kind) {
  switch (kind) {
    case kAnimateExpandHeight:
      if (!m_expand) m_expand.reset(new (std::nothrow) CWeavesListAnimateExpandHeight);
      return m_expand.get();
    case kAnimateCollapseHeight:
      if (!m_collapse) m_collapse.reset(new (std::nothrow) CWeavesListAnimateCollapseHeight);
      return m_collapse.get();
    case kAnimateLateralMove:
      if (!m_lateral) m_lateral.reset(new (std::nothrow) CWeavesListAnimateLateralMove);
      return m_lateral.get();
    case kAnimateChangeShape:
      if (!m_shape) m_shape.reset(new (std::nothrow) CWeavesListAnimateChangeShape);
      return m_shape.get();
    default:
      return nullptr;
  }
}

IWeavesAnimateInterface* CVeloxAnimateControl::Animation(LONG kind) const {
  auto it = m_animations.find(kind);
  return it == m_animations.end() ? nullptr : it->second;
}

// TRUE only if all four kinds were newly registered. On a repeated call the first two are stopped
// and emptied, allNew turns FALSE and the loop ends, leaving the other two untouched.
BOOL CVeloxAnimateControl::Init() {
  static const LONG kinds[] = {kAnimateExpandHeight, kAnimateCollapseHeight, kAnimateLateralMove, kAnimateChangeShape};
  BOOL allNew = TRUE;
  for (size_t i = 0; i < 4; ++i) {
    // The sideways move and the height change only join a fresh control.
    if (i >= 2 && !allNew) break;
    LONG kind = kinds[i];
    if (IWeavesAnimateInterface* existing = Animation(kind)) {
      existing->Stop();
      existing->Clear();
      allNew = FALSE;
      continue;
    }
    IWeavesAnimateInterface* animation = Instance(kind);
    if (!animation) {
      allNew = FALSE;
      continue;
    }
    animation->SetCallback(m_owner);
    try {
      m_animations[kind] = animation;
    } catch (...) {
      allNew = FALSE;
    }
  }
  return allNew;
}

// Timers are stopped before the maps are emptied. The animation objects themselves survive, and
// Play finds none of them until Init registers them again.
void CVeloxAnimateControl::Destroy() {
  for (auto& kv : m_animations) kv.second->Stop();
  m_animations.clear();
  m_itemAnimations.clear();
}

// The key is recorded only for IsPlaying, so failing to store it does not keep the animation from
// starting.
BOOL CVeloxAnimateControl::Play(LONG kind, const AnimateRequest* request) {
  IWeavesAnimateInterface* animation = Animation(kind);
  if (!animation) return FALSE;
  if (request) {
    try {
      m_itemAnimations.emplace(request->itemKey, animation);  // the first request's kind stays
    } catch (...) {
      VN_CAUGHT_ERROR();
    }
  }
  return animation->AddItem(kind, request);
}

// Keys are not recorded here, so IsPlaying does not learn of them from a batch. TRUE says only
// that the kind is registered, not that each request was accepted.
BOOL CVeloxAnimateControl::PlayBatch(LONG kind, const std::vector<AnimateRequest>& requests) {
  IWeavesAnimateInterface* animation = Animation(kind);
  if (!animation) return FALSE;
  for (auto& r : requests) animation->AddItem(kind, &r);
  return TRUE;
}

void CVeloxAnimateControl::StopAll() {
  for (auto& kv : m_animations) {
    kv.second->Stop();
    kv.second->Clear();
  }
}

// The answer is for the whole animation object that first took this key, not for the single item:
// it can be TRUE while another item of that object is playing.
BOOL CVeloxAnimateControl::IsPlaying(DWORD_PTR itemKey) {
  auto it = m_itemAnimations.find(itemKey);
  return it == m_itemAnimations.end() ? FALSE : it->second->IsRunning();
}

BOOL CVeloxAnimateControl::Query(LONG kind, LONG code, DWORD_PTR value) {
  IWeavesAnimateInterface* animation = Animation(kind);
  return animation ? animation->Query(code, value) : FALSE;
}
