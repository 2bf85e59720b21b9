// Thread timers, the panel slides and the element animations against the
// stand-in engine, ticked by hand (OnTimer with the object's timer id) and
// by real thread and window timers.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/ui/weave/weave_fixture.h"
#include "ui/weave/animate.h"
#include "ui/weave/panelslide.h"
#include "ui/weave/timernotify.h"

namespace {

using namespace weave_test;

// --- FCTimerNotify --------------------------------------------------------------------------

class Ticker : public FCTimerNotify {
 public:
  // Stops the timer from inside its own callback once enough ticks came, so stopping during a tick
  // is covered too. With stopAfter at 0 it runs on.
  void OnTimer(UINT_PTR id) override {
    ids.push_back(id);
    if (stopAfter && ids.size() >= stopAfter) Stop();
  }
  std::vector<UINT_PTR> ids;
  size_t stopAfter = 0;
};

TEST_F(WeaveTest, TimerMapGoesWithTheLastObjectAndComesBackWithTheNext) {
  // The count and the map are shared by the whole process, so an object left over from another
  // case would make the checks below meaningless.
  ASSERT_EQ(FCTimerNotify::LiveCount(), 0u) << "an object of an earlier case is still alive";
  EXPECT_FALSE(FCTimerNotify::HasTimerMap());
  {
    // Two objects share one map; it must outlive the first destructor and go with the second.
    Ticker a, b;
    EXPECT_EQ(FCTimerNotify::LiveCount(), 2u);
    EXPECT_TRUE(FCTimerNotify::HasTimerMap());
  }
  EXPECT_EQ(FCTimerNotify::LiveCount(), 0u);
  EXPECT_FALSE(FCTimerNotify::HasTimerMap());
  // A tick reaching the procedure with no map is ignored.
  FCTimerNotify::TimerProc(nullptr, WM_TIMER, 1234, 0);
  // Creating an object after the map was deleted has to build a new map.
  Ticker c;
  EXPECT_TRUE(FCTimerNotify::HasTimerMap());
}

TEST_F(WeaveTest, ThreadTimersReachTheirObjectUntilItStops) {
  Ticker t;
  t.stopAfter = 3;
  UINT_PTR first = t.Start(10);
  ASSERT_NE(first, 0u);
  // Neither 0 nor -1 can be a running timer here: 0 is what TimerId gives when stopped, and -1 is
  // the result of a failed Start.
  ASSERT_NE(first, UINT_PTR(-1));
  // Restarting hands out a new id; the old one no longer reaches the object.
  UINT_PTR id = t.Start(10);
  ASSERT_NE(id, UINT_PTR(-1));
  // The system may hand out the same id again at the restart. Then the old id is a live one, and
  // id + 1000, which no object here has, stands in for an unknown timer.
  FCTimerNotify::TimerProc(nullptr, WM_TIMER, first == id ? id + 1000 : first, 0);
  EXPECT_TRUE(t.ids.empty());
  ASSERT_TRUE(PumpUntil([&] { return t.ids.size() >= 3; }));
  // The object stopped itself on the third tick, which sets its id back to 0. All three ticks
  // carried the id of the second Start.
  EXPECT_EQ(t.TimerId(), 0u);
  for (UINT_PTR got : t.ids) EXPECT_EQ(got, id);
  // Ticks already queued for the stopped timer find no map entry.
  FCTimerNotify::TimerProc(nullptr, WM_TIMER, id, 0);
  EXPECT_EQ(t.ids.size(), 3u);
}

// A timer that died behind its object's back (killed by id) frees its id; the
// system may hand it to the next object. Stopping the first must leave the
// second's timer running.
TEST_F(WeaveTest, StoppingAfterTheIdWentToAnotherObjectLeavesThatTimerRunning) {
  Ticker first, second;
  const UINT_PTR id = first.Start(10);
  ASSERT_NE(id, UINT_PTR(-1));
  // The system's timer is gone but the first object still holds the id and does not know it.
  ASSERT_TRUE(KillTimer(nullptr, id));
  // Ids are handed out in turn; restart until the freed one comes round.
  bool reused = false;
  // Each restart takes a new id, so the loop walks through the system's ids until the freed one
  // turns up. The limit keeps it from running forever, and a failed Start ends it early.
  for (int i = 0; i < 100000 && !reused; ++i) {
    if (second.Start(10) == UINT_PTR(-1)) break;
    reused = second.TimerId() == id;
  }
  // Whether an id comes back is up to the system, so a run without reuse is skipped and not
  // failed.
  if (!reused) GTEST_SKIP() << "the system never handed the id out again";
  // Both objects now hold the same id. The first may forget its own copy, but must leave the map
  // entry and the running timer to the second.
  first.Stop();
  EXPECT_EQ(first.TimerId(), 0u);
  EXPECT_EQ(second.TimerId(), id);
  second.stopAfter = 2;
  ASSERT_TRUE(PumpUntil([&] { return second.ids.size() >= 2; }));
  for (UINT_PTR got : second.ids) EXPECT_EQ(got, id);
  // Ticks are routed by id to the object that registered it last, so none may reach the first.
  EXPECT_TRUE(first.ids.empty());
}

// --- CGraduallyShow ---------------------------------------------------------------------------

struct FadeCall {
  // 0 for a finished fade in, 1 for a fade out, set by which callback method was called.
  int operation;
  int mode;
  WORD element;
};

// Keeps the element's id in place of a reference, so recording a call does not change the
// element's lifetime.
class FadeOwner : public IFinshGraduallyEventCallback {
 public:
  void OnFadeInDone(CComPtr<IWeaveElement> e, int mode) override { calls.push_back({0, mode, GetWeaveElementId(e)}); }
  void OnFadeOutDone(CComPtr<IWeaveElement> e, int mode) override { calls.push_back({1, mode, GetWeaveElementId(e)}); }
  std::vector<FadeCall> calls;
};

TEST_F(WeaveTest, GraduallyShowFadesByStepsAndTellsTheOwnerOnTheLastTick) {
  HostWindow w(S().theme, L"VeloxOpt\\Anim.xml");
  ASSERT_TRUE(w.root);
  struct {
    const char* what;
    WORD start;
    bool in;
    std::vector<int> alphas;  // after each tick; the callback comes with the last
  } cases[] = {
      {"in from 200", 200, true, {255}}, {"in from 0", 0, true, {130, 255}},        {"in from 255", 255, true, {255}},
      {"out from 0", 0, false, {0}},     {"out from 255", 255, false, {125, 0, 0}},
  };
  // A tick changes the opacity by 130 and stops at the ends. Fading in from 0 gives 130, then 260
  // cut to 255, and reports in that same tick. Fading out from 255 gives 125, then 0, and reports
  // one tick later, when it finds 0 already reached; hence three values going out and two going
  // in.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    CComPtr<IWeaveElement> e = w.Find(91);
    e->SetAlpha(c.start);
    FadeOwner owner;
    CGraduallyShow fade;
    fade.m_callback = &owner;
    fade.SetElement(e);
    c.in ? fade.FadeIn() : fade.FadeOut();
    ASSERT_TRUE(fade.m_running);
    ASSERT_NE(fade.TimerId(), 0u);
    for (size_t i = 0; i < c.alphas.size(); ++i) {
      // Checked before every tick, so a callback that comes earlier than the last listed value
      // fails the case.
      EXPECT_TRUE(owner.calls.empty()) << "tick " << i + 1;
      // The object is ticked with its own current id, read afresh each time, as its thread timer
      // would do. No messages are pumped in this loop, so the real timer adds no ticks.
      fade.OnTimer(fade.TimerId());
      EXPECT_EQ(AlphaOf(e), c.alphas[i]) << "tick " << i + 1;
    }
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(owner.calls[0].operation, c.in ? 0 : 1);
    EXPECT_EQ(owner.calls[0].mode, c.in ? 1 : 2);
    EXPECT_EQ(owner.calls[0].element, 91);
    EXPECT_FALSE(fade.m_running);
    EXPECT_EQ(fade.TimerId(), 0u);
  }
}

TEST_F(WeaveTest, GraduallyShowIgnoresRequestsWhileFadingAndFinishesSilently) {
  HostWindow w(S().theme, L"VeloxOpt\\Anim.xml");
  CComPtr<IWeaveElement> e = w.Find(92);
  FadeOwner owner;
  CGraduallyShow fade;
  fade.m_callback = &owner;
  // Without an element there is nothing to fade, and the request must not leave the fader marked
  // as running.
  fade.FadeIn();  // no element yet
  EXPECT_FALSE(fade.m_running);

  fade.SetElement(e);
  e->SetAlpha(255);
  fade.FadeOut();
  fade.OnTimer(fade.TimerId());
  EXPECT_EQ(AlphaOf(e), 125);
  fade.FadeIn();  // ignored: the fade out goes on
  EXPECT_EQ(fade.m_mode, CGraduallyShow::kModeFadeOut);
  // The opacity is already 0, but the fade out still needs one more tick before it reports, so the
  // fader is running when Finish is called below.
  fade.OnTimer(fade.TimerId());
  EXPECT_EQ(AlphaOf(e), 0);

  fade.Finish();
  e->SetAlpha(0);
  fade.FadeIn();
  fade.OnTimer(fade.TimerId());
  EXPECT_EQ(AlphaOf(e), 130);
  // Finish in the middle jumps from 130 straight to the end value of 255, stops the timer and does
  // not call the owner. The same held for the fade out above, so the owner has heard nothing by
  // the end.
  fade.Finish();
  EXPECT_EQ(AlphaOf(e), 255);
  EXPECT_FALSE(fade.m_running);
  EXPECT_EQ(fade.TimerId(), 0u);
  EXPECT_TRUE(owner.calls.empty());
}

// The rich list hands the fader its next row while a fade may still run
// (a watchdog or an icon notice steps the scan on): the running fade ends at
// its end value and the new one runs to its own callback, so the chain of
// fades the list waits on goes on.
TEST_F(WeaveTest, GraduallyShowGivenANewElementMidFadeEndsTheOldAndRunsTheNew) {
  HostWindow w(S().theme, L"VeloxOpt\\Anim.xml");
  CComPtr<IWeaveElement> first = w.Find(91), second = w.Find(92);
  ASSERT_TRUE(first && second);
  struct {
    const char* what;
    bool firstIn, secondIn;
    WORD firstEnd, secondStart, secondEnd;
  } cases[] = {
      {"in, then in", true, true, 255, 0, 255},
      {"in, then out", true, false, 255, 255, 0},
      {"out, then in", false, true, 0, 0, 255},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first element starts at the far end from its target, so that one tick leaves it halfway,
    // at 130 or 125, with the fade still running.
    first->SetAlpha(c.firstIn ? 0 : 255);
    second->SetAlpha(c.secondStart);
    FadeOwner owner;
    CGraduallyShow fade;
    fade.m_callback = &owner;
    fade.SetElement(first);
    c.firstIn ? fade.FadeIn() : fade.FadeOut();
    fade.OnTimer(fade.TimerId());
    ASSERT_TRUE(fade.m_running);

    // Changing the element ends the running fade: the old element jumps to its end value at once
    // and the fader is free to take the next request. Without that, the request below would be
    // ignored as one made during a fade.
    fade.SetElement(second);
    EXPECT_EQ(AlphaOf(first), c.firstEnd);
    c.secondIn ? fade.FadeIn() : fade.FadeOut();
    ASSERT_TRUE(fade.m_running);
    EXPECT_EQ(fade.m_mode, c.secondIn ? CGraduallyShow::kModeFadeIn : CGraduallyShow::kModeFadeOut);
    // Four ticks are enough for either direction, as a full fade in takes two and a full fade out
    // three; the limit stops a fader that does not report.
    for (int tick = 0; tick < 4 && owner.calls.empty(); ++tick) fade.OnTimer(fade.TimerId());
    // One call, and for element 92: the fade that was cut short is not reported.
    ASSERT_EQ(owner.calls.size(), 1u);
    EXPECT_EQ(owner.calls[0].operation, c.secondIn ? 0 : 1);
    EXPECT_EQ(owner.calls[0].element, 92);
    EXPECT_EQ(AlphaOf(second), c.secondEnd);
    EXPECT_EQ(AlphaOf(first), c.firstEnd);
    EXPECT_FALSE(fade.m_running);
  }
}

TEST_F(WeaveTest, GraduallyShowRunsOnARealThreadTimer) {
  HostWindow w(S().theme, L"VeloxOpt\\Anim.xml");
  CComPtr<IWeaveElement> e = w.Find(93);
  e->SetAlpha(0);
  FadeOwner owner;
  CGraduallyShow fade;
  fade.m_callback = &owner;
  fade.SetElement(e);
  fade.FadeIn();
  // Thread timers run their procedure when WM_TIMER is dispatched, so the fade advances only while
  // messages are pumped.
  ASSERT_TRUE(PumpUntil([&] { return !owner.calls.empty(); }));
  EXPECT_EQ(AlphaOf(e), 255);
  EXPECT_EQ(owner.calls[0].operation, 0);
}

// --- CMovePanelAnimation -----------------------------------------------------------------------

// Hands out its queued elements one by one, as the result panels do.
class SlideOwner : public IMovingPanelCallBack {
 public:
  void OnMoveDone(CComPtr<IWeaveElement> element, int mode) override {
    requests.push_back({tick, GetWeaveElementId(element)});
    // Adds the next element from inside the animation's own callback. It leaves the queue only if
    // AddPanel took it, so a refused one stays first in line. The request is recorded before that,
    // even with nothing left to hand out.
    if (!queue.empty() && animation && animation->AddPanel(queue.front())) queue.erase(queue.begin());
  }
  struct Request {
    int tick;
    WORD element;
  };
  std::vector<Request> requests;
  std::vector<CComPtr<IWeaveElement>> queue;
  // Set by the test after the animation is built; while it is null, requests are recorded but not
  // answered.
  CMovePanelAnimation* animation = nullptr;
  // Advanced by the test loop to date the requests; 0 is the time before the first tick.
  int tick = 0;
};

TEST_F(WeaveTest, CascadeAsksForEachNextElementOnTheNinthTickOfTheOneBefore) {
  HostWindow w(S().theme, L"VeloxOpt\\Anim.xml");
  const WORD ids[] = {91, 92, 93};
  RECT targets[3];
  SlideOwner owner;
  for (int i = 0; i < 3; ++i) {
    owner.queue.push_back(w.Find(ids[i]));
    // Elements slide up to the place they were laid out in, so the targets must be read before the
    // animation moves them.
    targets[i] = RectOf(owner.queue.back());
  }
  // The number is how many panels the animation has slots for, here one for each element.
  CMovePanelAnimation slide(3);
  owner.animation = &slide;
  EXPECT_FALSE(slide.Init(nullptr));
  ASSERT_TRUE(slide.Init(&owner));
  // Starts the cascade: with nothing moving, it asks the owner for a first element, and the owner
  // adds it in that same call.
  ASSERT_TRUE(slide.CheckFinished());
  ASSERT_EQ(owner.requests.size(), 1u);
  EXPECT_EQ(owner.requests[0].element, 0);  // asked with no element
  CComPtr<IWeaveElement> first = w.Find(91);
  // A panel is put 200 pixels below its target and made fully transparent before its first tick.
  EXPECT_EQ(RectOf(first).top, targets[0].top + 200);
  EXPECT_EQ(AlphaOf(first), 0);
  EXPECT_NE(slide.TimerId(), 0u);

  int stoppedAt = 0;
  // The limit of 60 lies above the 46 ticks the cascade needs; a timer that does not stop leaves
  // stoppedAt at 0 and fails the check below.
  for (owner.tick = 1; owner.tick <= 60 && !stoppedAt; ++owner.tick) {
    slide.OnTimer(slide.TimerId());
    if (owner.tick == 8) {
      EXPECT_EQ(AlphaOf(first), 0) << "still below the cascade distance";
    }
    // On the ninth tick the first panel has gone far enough: it begins to show and the next one is
    // asked for. Up to then its opacity stays 0.
    if (owner.tick == 9) {
      EXPECT_EQ(AlphaOf(first), 22);
    }
    if (!slide.TimerId()) stoppedAt = owner.tick;
  }
  // First at tick 0, then the ninth tick of the first (9) and of the second,
  // which started moving in that same tick (17); arrivals ask for nothing
  // more, and the timer stops when the third, started at 17, arrives.
  ASSERT_EQ(owner.requests.size(), 3u);
  EXPECT_EQ(owner.requests[1].tick, 9);
  EXPECT_EQ(owner.requests[2].tick, 17);
  // The second panel is added and moved in tick 9, so its own ninth tick is 9 + 8 = 17. The third
  // moves from tick 17 up to tick 46, which makes 30 ticks for a whole slide.
  EXPECT_EQ(stoppedAt, 17 + 29);
  for (int i = 0; i < 3; ++i) {
    // Steps must end exactly on the target and not near it, so the rectangles are compared whole.
    RECT now = RectOf(w.Find(ids[i]));
    EXPECT_TRUE(EqualRect(&now, &targets[i])) << ids[i];
    CComPtr<IWeaveElement> e = w.Find(ids[i]);
    EXPECT_EQ(AlphaOf(e), 255) << ids[i];
  }
  EXPECT_TRUE(slide.IsIdle());

  // No free slot: refused, and the reference handed in is released.
  CComPtr<IWeaveElement> extra = w.Find(94);
  // A finished panel keeps its slot: the animation is idle, yet all three slots are still taken.
  ULONG before = RefCount(extra);
  EXPECT_FALSE(slide.AddPanel(extra));
  EXPECT_EQ(RefCount(extra), before);
}

TEST_F(WeaveTest, CascadeRefusesElementsItCannotPlace) {
  HostWindow w(S().theme, L"VeloxOpt\\Anim.xml");
  SlideOwner owner;
  // Two slots, both free throughout, so a refusal below has nothing to do with space.
  CMovePanelAnimation slide(2);
  EXPECT_FALSE(slide.AddPanel(w.Find(91)));  // not initialised
  ASSERT_TRUE(slide.Init(&owner));
  // A slide is placed within a parent, which this new panel does not have. The refusal must also
  // give back any reference taken, as the count shows.
  CComPtr<IWeaveElement> detached = NewPanel({0, 0, 50, 20}, 700);
  ULONG before = RefCount(detached);
  EXPECT_FALSE(slide.AddPanel(detached));  // no parent
  EXPECT_EQ(RefCount(detached), before);
  EXPECT_FALSE(slide.AddPanel(nullptr));
  slide.Reset();
  EXPECT_FALSE(slide.AddPanel(w.Find(92)));  // mode 0 moves nothing
}

TEST_F(WeaveTest, CascadeRunsToItsEndOnARealThreadTimer) {
  HostWindow w(S().theme, L"VeloxOpt\\Anim.xml");
  SlideOwner owner;
  owner.queue = {w.Find(91), w.Find(92)};
  // Read before the slide starts, because CheckFinished and the ticks move the elements.
  RECT target = RectOf(w.Find(92));
  CMovePanelAnimation slide(2);
  owner.animation = &slide;
  ASSERT_TRUE(slide.Init(&owner));
  ASSERT_TRUE(slide.CheckFinished());
  // All three conditions are needed: the queue may be empty while the last panel still moves, and
  // the timer must have stopped as well.
  ASSERT_TRUE(PumpUntil([&] { return owner.queue.empty() && slide.IsIdle() && !slide.TimerId(); }));
  RECT now = RectOf(w.Find(92));
  EXPECT_TRUE(EqualRect(&now, &target));
  // One request starts the cascade and one comes from the first panel. The second panel fills the
  // last slot and asks for nothing.
  EXPECT_EQ(owner.requests.size(), 2u);
}

// --- CWndMovePanel -------------------------------------------------------------------------

class SideOwner : public IMovePanelCallback {
 public:
  void OnMovePanelDone(int direction) override { done.push_back(direction); }
  std::vector<int> done;
};

TEST_F(WeaveTest, SideSlideMovesEightPixelsATickAndSnapsOntoItsTarget) {
  HostWindow w(S().theme, L"VeloxOpt\\Anim.xml");
  struct {
    int direction;
    LONG offset;  // target left relative to the element
    std::vector<LONG> lefts;
  } cases[] = {
      {1, -20, {92, 84, 80}},
      {2, 20, {108, 116, 120}},
      {2, 3, {103}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.direction);
    CComPtr<IWeaveElement> e = w.Find(94);
    // All cases use the same element, so it is put back to its starting place first.
    RECT start = {100, 100, 200, 130};
    e->SetRect(&start, FALSE);
    SideOwner owner;
    CWndMovePanel mover;
    mover.SetElement(e);
    mover.m_target = start;
    OffsetRect(&mover.m_target, c.offset, 0);
    mover.m_direction = c.direction;
    mover.m_callback = &owner;
    ASSERT_TRUE(mover.CreateHidden(w.hwnd));
    EXPECT_FALSE(IsWindowVisible(mover.m_hWnd));
    // The window must tell its own timer from others by id; a foreign one moves nothing.
    SendMessageW(mover.m_hWnd, WM_TIMER, 99, 0);  // not the slide's timer
    EXPECT_EQ(RectOf(e).left, 100);
    for (LONG left : c.lefts) {
      // SendMessageW runs the handler before it returns, so the position can be checked at once
      // and no real timer message is needed.
      SendMessageW(mover.m_hWnd, WM_TIMER, CWndMovePanel::kTimerId, 0);
      EXPECT_EQ(RectOf(e).left, left);
      // The slide moves both edges together; the width stays 100.
      EXPECT_EQ(RectOf(e).right - RectOf(e).left, 100);
      EXPECT_TRUE(owner.done.empty());
    }
    // Arriving and reporting are separate: the tick after the one that reached the target calls
    // the owner with the direction.
    SendMessageW(mover.m_hWnd, WM_TIMER, CWndMovePanel::kTimerId, 0);
    ASSERT_EQ(owner.done.size(), 1u);
    EXPECT_EQ(owner.done[0], c.direction);
    // The window holds a timer and a pointer to the owner, so it is destroyed while both objects
    // still exist.
    mover.DestroyWindow();
  }
}

TEST_F(WeaveTest, SideSlideRunsOnItsWindowTimer) {
  HostWindow w(S().theme, L"VeloxOpt\\Anim.xml");
  CComPtr<IWeaveElement> e = w.Find(94);
  SideOwner owner;
  CWndMovePanel mover;
  mover.SetElement(e);
  mover.m_target = RectOf(e);
  OffsetRect(&mover.m_target, -20, 0);
  mover.m_direction = 1;
  mover.m_callback = &owner;
  ASSERT_TRUE(mover.CreateHidden(w.hwnd));
  ASSERT_TRUE(PumpUntil([&] { return !owner.done.empty(); }));
  // The element is laid out with its left edge at 100, and the target is 20 less.
  EXPECT_EQ(RectOf(e).left, 80);
}

// --- Element animations ------------------------------------------------------------------------

struct Done {
  DWORD_PTR key;
  LONG a, b;
  WORD element;
  int tick;
};

// Records what the animations report, with the element as its id and the tick the test had
// reached, so the records stay valid after the elements are gone.
class AnimOwner : public IAnimateEventCallBack {
 public:
  void OnAnimationDone(DWORD_PTR key, LONG a, LONG b, IWeaveElement* element) override {
    done.push_back({key, a, b, GetWeaveElementId(element), tick});
  }
  std::vector<Done> done;
  int tick = 0;
};

// A duration of 250 gives four steps and 300 gives five: 100 / 4 = 25 and 255 / 5 = 51. A step
// below one pixel is replaced by 10, so 3 / 4 = 0.75 becomes 10 and the distance is covered in a
// single tick. A step of 7.5 is left alone. No engine is needed, so this is a plain test.
TEST(ElementAnimation, StepIsAQuarterOfTheDistanceAndTenBelowOne) {
  struct {
    LONG distance;
    UINT duration;
    float step;
  } cases[] = {{100, 250, 25.0f}, {30, 250, 7.5f},    {57, 250, 14.25f}, {3, 250, 10.0f},
               {2, 250, 10.0f},   {255, 250, 63.75f}, {255, 300, 51.0f}, {0, 250, 10.0f}};
  for (auto& c : cases) EXPECT_FLOAT_EQ(ComputeAnimationStep(c.distance, c.duration), c.step) << c.distance;
}

// Ticks the animation by hand until the owner has heard of `count` items.
template <class A>
void TickUntilDone(A* animation, AnimOwner& owner, size_t count, int limit = 40) {
  // The count is the owner's total since it was last emptied, not the number of further items. The
  // limit ends the loop if an animation does not finish.
  for (int i = 0; i < limit && owner.done.size() < count; ++i) {
    // Counted before the tick, so a callback made during it records the right number.
    ++owner.tick;
    animation->OnTick();
  }
}

// The window, owner and control are declared in this order because members are destroyed in
// reverse: the control goes first, while the elements it animates and the owner it reports to
// still exist.
class RowAnimationTest : public WeaveTest {
 protected:
  void SetUp() override {
    WeaveTest::SetUp();
    Fresh();
  }
  // A new tree and an emptied control, for each case of a table.
  void Fresh() {
    // The control lets go of its elements before their tree is destroyed. The old window is then
    // dropped in a step of its own, since a single reset would build the new one while the old
    // still existed.
    control.Destroy();
    window.reset();
    window.reset(new HostWindow(S().theme, L"VeloxOpt\\Anim.xml"));
    ASSERT_TRUE(window->root);
    owner.done.clear();
    owner.tick = 0;
    control.SetOwner(&owner);
    // Init succeeds on a control that is new or was destroyed; a second call without Destroy
    // returns false.
    ASSERT_TRUE(control.Init());
  }
  CComPtr<IWeaveElement> Find(WORD id) { return window->Find(id); }
  // Gives null for a kind that has no animation of this class, so it must be called with one of
  // the kinds the control holds.
  CWeavesAnimateMovePos* Kind(LONG kind) { return dynamic_cast<CWeavesAnimateMovePos*>(control.Animation(kind)); }
  // Heights after each hand tick until the owner is told.
  std::vector<LONG> Heights(LONG kind, IWeaveElement* row) {
    // The tick in which the owner is told is left out of the list, so it holds just the heights
    // reached before the report.
    std::vector<LONG> out;
    for (int i = 0; i < 20 && owner.done.empty(); ++i) {
      ++owner.tick;
      Kind(kind)->OnTimer(0);
      if (owner.done.empty()) out.push_back(HeightOf(row));
    }
    return out;
  }
  std::unique_ptr<HostWindow> window;
  AnimOwner owner;
  CVeloxAnimateControl control;
};

TEST_F(RowAnimationTest, GrowingRowIsInsertedAfterItsSiblingAndToldOnTheSixthTick) {
  // The new row is in no tree yet; playing the request inserts it into the list. Its height of 57
  // is what it grows to.
  CComPtr<IWeaveElement> row = NewPanel({0, 0, 300, 57}, 63);
  AnimateRequest r;
  r.element = row;
  r.list = Find(60);
  r.sibling = Find(61);
  r.valueA = 5;
  r.valueB = 6;
  r.itemKey = 0x1234;
  ASSERT_TRUE(control.Play(kAnimateExpandHeight, &r));
  // Play sets the height to 0 right away, before any tick, so the row does not show at full size
  // first.
  EXPECT_EQ(HeightOf(row), 0);
  // Starts with an impossible value, so that a failed GetIndex cannot pass for a result. The
  // sibling is at 0 and the new row must be at 1.
  ULONG index = 99;
  row->GetIndex(&index);
  EXPECT_EQ(index, 1u);
  EXPECT_TRUE(control.IsPlaying(0x1234));
  // The step is 57 / 4 = 14.25, but heights are whole pixels and the fraction is lost in every
  // tick: 14, 28, 42, 56. A fifth tick covers the last pixel, and the sixth reports.
  EXPECT_EQ(Heights(kAnimateExpandHeight, row), (std::vector<LONG>{14, 28, 42, 56, 57}));
  ASSERT_EQ(owner.done.size(), 1u);
  EXPECT_EQ(owner.done[0].tick, 6);
  EXPECT_EQ(owner.done[0].key, 0x1234u);
  EXPECT_EQ(owner.done[0].a, 5);
  EXPECT_EQ(owner.done[0].b, 6);
  EXPECT_EQ(owner.done[0].element, 63);
  EXPECT_FALSE(control.IsPlaying(0x1234));
  // The list grew by the new row between its two rows of 30.
  EXPECT_EQ(HeightOf(Find(60)), 30 + 57 + 30);
}

TEST_F(RowAnimationTest, ShrinkSideAndShapeFollowTheirSteps) {
  struct {
    const char* what;
    LONG kind;
    WORD id;
    RECT start;
    LONG valueA;
    LONG moveBy;               // sideways target offset
    std::vector<LONG> values;  // height, or left for the sideways move
  } cases[] = {
      {"2 px row shrinks at once", kAnimateCollapseHeight, 61, {0, 0, 300, 2}, 0, 0, {0}},
      {"30 px row shrinks", kAnimateCollapseHeight, 62, {0, 0, 300, 30}, 0, 0, {23, 16, 9, 2, 0}},
      {"3 px to the right in one tick", kAnimateLateralMove, 61, {0, 0, 300, 30}, 0, 3, {3}},
      {"100 px to the left", kAnimateLateralMove, 62, {100, 0, 400, 30}, 0, -100, {75, 50, 25, 0}},
      {"30 px row grows to 50", kAnimateChangeShape, 61, {0, 0, 300, 30}, 50, 0, {35, 40, 45, 50}},
      {"30 px row shrinks to 18", kAnimateChangeShape, 62, {0, 0, 300, 30}, 18, 0, {27, 24, 21, 18}},
  };
  // The numbers follow from the step. A 30 pixel row shrinks by 7.5 cut to 7: 23, 16, 9, 2, 0. A 2
  // pixel row has a step of 10 and is gone at once. A change from 30 to 50 goes by 20 / 4 = 5, one
  // from 30 to 18 by 12 / 4 = 3. The tick after the last value tells the owner.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    CComPtr<IWeaveElement> row = Find(c.id);
    row->SetRect(&c.start, FALSE);
    // The new size has to be laid out before the target is read and the framing element's height
    // counts.
    Find(60)->UpdateLayout();
    AnimateRequest r;
    r.element = row;
    r.list = Find(90);  // the height change's framing element
    r.valueA = c.valueA;
    r.itemKey = c.id;
    // The sideways target is the row's present place moved by the offset; for the other kinds the
    // offset is 0 and the target stays where the row is.
    r.target = RectOf(row);
    OffsetRect(&r.target, c.moveBy, 0);
    ASSERT_TRUE(control.Play(c.kind, &r));
    std::vector<LONG> got;
    for (int i = 0; i < 20 && owner.done.empty(); ++i) {
      Kind(c.kind)->OnTimer(0);
      if (owner.done.empty()) got.push_back(c.kind == kAnimateLateralMove ? RectOf(row).left : HeightOf(row));
    }
    EXPECT_EQ(got, c.values);
    ASSERT_EQ(owner.done.size(), 1u);
    EXPECT_EQ(owner.done[0].element, c.id);
    EXPECT_FALSE(Kind(c.kind)->IsRunning());
    if (c.kind == kAnimateChangeShape) {
      // The framing element is 210 high with a row of 30, so it must end at 230 for a row of 50
      // and at 198 for one of 18.
      EXPECT_EQ(HeightOf(Find(90)), 210 + (c.valueA - 30)) << "the framing element follows the row";
    }
  }
}

TEST_F(RowAnimationTest, ControlAnswersByKindAndByFirstRequestedKind) {
  AnimateRequest r;
  r.element = Find(61);
  r.itemKey = 7;
  // The control plays neither of these kinds, and a refused request must not leave its key
  // recorded as playing.
  EXPECT_FALSE(control.Play(10003, &r));
  EXPECT_FALSE(control.Play(10004, &r));
  EXPECT_FALSE(control.IsPlaying(7));
  EXPECT_FALSE(control.Query(10003, kAnimateQueryDuration, 0));
  EXPECT_EQ(control.Query(kAnimateCollapseHeight, kAnimateQueryDuration, 0), 250);

  // Key 7 goes first to the shrinking row, then to the sideways move.
  ASSERT_TRUE(control.Play(kAnimateCollapseHeight, &r));
  EXPECT_TRUE(control.Query(kAnimateCollapseHeight, kAnimateQueryCurrentElement, DWORD_PTR(r.element)));
  // The same key goes to a second kind with another element, to see which of the two IsPlaying
  // answers for.
  AnimateRequest side = r;
  side.element = Find(62);
  side.target = RectOf(side.element);
  // A distance of 40 has a step of 10, so this move takes several ticks. Only the shrinking
  // animation is ticked below, which leaves this one running.
  OffsetRect(&side.target, 40, 0);
  ASSERT_TRUE(control.Play(kAnimateLateralMove, &side));
  EXPECT_TRUE(control.IsPlaying(7));
  TickUntilDone(Kind(kAnimateCollapseHeight), owner, 1);
  EXPECT_TRUE(Kind(kAnimateLateralMove)->IsRunning());
  EXPECT_FALSE(control.IsPlaying(7)) << "answers for the shrinking row, which is done";

  // Keys passed only through a batch are not recorded.
  std::vector<AnimateRequest> batch(1, r);
  batch[0].itemKey = 8;
  EXPECT_TRUE(control.PlayBatch(kAnimateCollapseHeight, batch));
  EXPECT_FALSE(control.IsPlaying(8));
  EXPECT_FALSE(control.PlayBatch(10003, batch));

  // A second Init clears the two row animations and reports it.
  EXPECT_FALSE(control.Init());
  EXPECT_EQ(Kind(kAnimateCollapseHeight)->ItemCount(), 0u);
}

TEST_F(RowAnimationTest, QueuedRequestsRunInTurnAndATaggedOnePauses) {
  CComPtr<IWeaveElement> a = Find(61), b = Find(62);
  std::vector<AnimateRequest> batch(2);
  batch[0].element = a;
  batch[0].itemKey = 1;
  batch[1].element = b;
  batch[1].itemKey = 2;
  ASSERT_TRUE(control.PlayBatch(kAnimateCollapseHeight, batch));
  // The second row starts without another call to Play, and the reports come in the order of the
  // batch.
  TickUntilDone(Kind(kAnimateCollapseHeight), owner, 2);
  ASSERT_EQ(owner.done.size(), 2u);
  EXPECT_EQ(owner.done[0].element, 61);
  EXPECT_EQ(owner.done[1].element, 62);
  EXPECT_EQ(HeightOf(b), 0);

  // The same with the first request tagged as a pause point.
  Fresh();
  // Fresh built a new tree, so the elements must be looked up again; the old pointers belong to
  // the destroyed window.
  a = Find(61), b = Find(62);
  batch[0].element = a;
  // The animation finishes the tagged request, reports it and then pauses in place of going on to
  // the next.
  batch[0].tag = kAnimatePauseTag;
  batch[1].element = b;
  ASSERT_TRUE(control.PlayBatch(kAnimateCollapseHeight, batch));
  CWeavesAnimateMovePos* shrink = Kind(kAnimateCollapseHeight);
  TickUntilDone(shrink, owner, 1);
  EXPECT_EQ(owner.done.size(), 1u);
  EXPECT_FALSE(shrink->IsRunning());
  EXPECT_EQ(shrink->GetState(), CWeavesAnimateBase::kPaused);
  // The second row is still queued and has not been touched.
  EXPECT_EQ(HeightOf(b), 30);
  ASSERT_TRUE(shrink->Play());  // resumes with the next request
  // The first report is still in the owner's list, so 2 means one more.
  TickUntilDone(shrink, owner, 2);
  EXPECT_EQ(owner.done.size(), 2u);
  EXPECT_EQ(HeightOf(b), 0);
}

TEST_F(RowAnimationTest, HeldAnimationOnlyQueues) {
  CWeavesAnimateMovePos* shrink = Kind(kAnimateCollapseHeight);
  shrink->SetHold(TRUE);
  AnimateRequest r;
  r.element = Find(61);
  // The request is accepted although nothing starts: a held animation stores it and leaves the
  // row's height at 30.
  EXPECT_TRUE(control.Play(kAnimateCollapseHeight, &r));
  EXPECT_FALSE(shrink->IsRunning());
  EXPECT_EQ(shrink->ItemCount(), 1u);
  EXPECT_EQ(HeightOf(Find(61)), 30);
  AnimateRequest none;
  // Requests without an element, or no request at all, are refused before they reach the queue, so
  // the count stays at 1.
  EXPECT_FALSE(control.Play(kAnimateCollapseHeight, &none));  // no element
  EXPECT_FALSE(control.Play(kAnimateCollapseHeight, nullptr));
  EXPECT_EQ(shrink->ItemCount(), 1u);
}

TEST_F(RowAnimationTest, TwoListsAnimatingAtOnceEachFinishWithTheirOwnRows) {
  AnimOwner otherOwner;
  CVeloxAnimateControl other;
  other.SetOwner(&otherOwner);
  ASSERT_TRUE(other.Init());
  CComPtr<IWeaveElement> rowA = NewPanel({0, 0, 300, 40}, 64), rowB = NewPanel({0, 0, 300, 57}, 84);
  AnimateRequest a, b;
  a.element = rowA;
  a.list = Find(60);
  a.itemKey = 1;
  b.element = rowB;
  b.list = Find(80);
  b.itemKey = 2;
  ASSERT_TRUE(control.Play(kAnimateExpandHeight, &a));
  ASSERT_TRUE(other.Play(kAnimateExpandHeight, &b));
  // Both animations run on their real timers here. The wait counts the reports of both owners
  // together, so a report sent to the wrong owner ends the wait and fails the checks that follow.
  ASSERT_TRUE(PumpUntil([&] { return owner.done.size() + otherOwner.done.size() >= 2; }));
  ASSERT_EQ(owner.done.size(), 1u);
  ASSERT_EQ(otherOwner.done.size(), 1u);
  EXPECT_EQ(owner.done[0].element, 64);
  EXPECT_EQ(otherOwner.done[0].element, 84);
  EXPECT_EQ(HeightOf(rowA), 40);
  EXPECT_EQ(HeightOf(rowB), 57);
  ULONG rowsA = 0, rowsB = 0;
  Find(60)->GetListItemCount(&rowsA);
  Find(80)->GetListItemCount(&rowsB);
  // The first list had two rows and the second one; each gained its own new row and not the
  // other's.
  EXPECT_EQ(rowsA, 3u);
  EXPECT_EQ(rowsB, 2u);
}

TEST_F(RowAnimationTest, FadesStepTheirOpacityAndANewRequestFinishesTheRunningOne) {
  struct {
    bool in;
    WORD start;
    std::vector<int> alphas;
  } cases[] = {{true, 0, {63, 126, 189, 252, 255}}, {false, 255, {204, 153, 102, 51, 0}}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.in ? "in" : "out");
    CWeaveAnimateGraduallyShow show;
    CWeaveAnimateGraduallyHide hide;
    // The two classes are siblings, so one side is cast to the base to give the conditional a
    // common type.
    CWeavesAnimateMovePos* fade = c.in ? static_cast<CWeavesAnimateMovePos*>(&show) : &hide;
    AnimOwner fadeOwner;
    fade->SetCallback(&fadeOwner);
    CComPtr<IWeaveElement> e = Find(91);
    e->SetAlpha(c.start);
    AnimateRequest r;
    r.element = e;
    ASSERT_TRUE(fade->AddItem(0, &r));
    std::vector<int> got;
    // As with the rows, the owner is told in the tick after the end value was reached, and that
    // tick is not listed.
    for (int i = 0; i < 10 && fadeOwner.done.empty(); ++i) {
      fade->OnTimer(0);
      if (fadeOwner.done.empty()) got.push_back(AlphaOf(e));
    }
    EXPECT_EQ(got, c.alphas);
    EXPECT_EQ(fadeOwner.done.size(), 1u);

    // A request while one runs ends the running one at its end value at once.
    CComPtr<IWeaveElement> next = Find(92);
    e->SetAlpha(c.start);
    next->SetAlpha(c.start);
    ASSERT_TRUE(fade->AddItem(0, &r));
    fade->OnTimer(0);
    AnimateRequest second;
    second.element = next;
    // Unlike the row animations, which queue, a fade gives way: the running element is set to its
    // end value at once and the new one becomes the current element.
    ASSERT_TRUE(fade->AddItem(0, &second));
    EXPECT_EQ(AlphaOf(e), c.in ? 255 : 0);
    EXPECT_TRUE(fade->IsRunning());
    EXPECT_TRUE(fade->Query(kAnimateQueryCurrentElement, DWORD_PTR(next.p)));
  }
}

TEST_F(RowAnimationTest, TwoListsFadingAtOnceKeepTheirOwnRequests) {
  // Two separate objects of one class fade at the same time on real timers. If they shared a queue
  // or a current element, the second request would end the first or report to the wrong owner.
  CWeaveAnimateGraduallyShow fadeA, fadeB;
  AnimOwner ownerA, ownerB;
  fadeA.SetCallback(&ownerA);
  fadeB.SetCallback(&ownerB);
  CComPtr<IWeaveElement> a = Find(61), b = Find(81);
  a->SetAlpha(0);
  b->SetAlpha(0);
  AnimateRequest ra, rb;
  ra.element = a;
  ra.itemKey = 1;
  rb.element = b;
  rb.itemKey = 2;
  ASSERT_TRUE(fadeA.AddItem(0, &ra));
  ASSERT_TRUE(fadeB.AddItem(0, &rb));
  ASSERT_TRUE(PumpUntil([&] { return !ownerA.done.empty() && !ownerB.done.empty(); }));
  EXPECT_EQ(ownerA.done.size(), 1u);
  EXPECT_EQ(ownerB.done.size(), 1u);
  EXPECT_EQ(ownerA.done[0].element, 61);
  EXPECT_EQ(ownerB.done[0].element, 81);
  EXPECT_EQ(AlphaOf(a), 255);
  EXPECT_EQ(AlphaOf(b), 255);
}

}  // namespace
