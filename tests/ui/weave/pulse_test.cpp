// The main-thread club client and the pulse driver with its strategies,
// ticked by the stand-in engine's manual club tick (its timers held) and
// once by the club's own timer.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "tests/ui/weave/weave_fixture.h"
#include "ui/weave/pulse.h"

namespace {

using namespace weave_test;

// Runs one club tick by hand. The result is 1 while a single registration is live.
int TickClub() { return EngineFn<PFN_SandboxWeaveTickClub>("SandboxWeaveTickClub")(); }
int ClubCount() { return EngineFn<PFN_SandboxWeaveClubCount>("SandboxWeaveClubCount")(); }
// While held, the club's own timer does not tick, so a test decides exactly when each frame
// happens.
void HoldClub(bool hold) { EngineFn<PFN_SandboxWeaveHoldClub>("SandboxWeaveHoldClub")(hold ? TRUE : FALSE); }

class ClubTest : public WeaveTest {
 protected:
  void SetUp() override {
    WeaveTest::SetUp();
    // Held before anything can register, so no stray timer tick can advance a pulse.
    HoldClub(true);
    window.reset(new HostWindow(S().theme, L"VeloxOpt\\Anim.xml"));
    ASSERT_TRUE(window->root);
    // Registrations live in the engine, not in the fixture, so one left behind would be ticked in
    // this case and upset its counts.
    ASSERT_EQ(ClubCount(), 0) << "a registration of an earlier case is left";
  }
  void TearDown() override {
    // Runs after the test body has returned, so pulsers local to it are already destroyed and must
    // have given up their registrations.
    EXPECT_EQ(ClubCount(), 0) << "the case left a registration";
    // The hold is engine state too and would otherwise carry over to later tests.
    HoldClub(false);
  }
  std::unique_ptr<HostWindow> window;
};

// Tick counts by owner. The club takes a plain function pointer, which cannot capture anything, so
// the counts have to be global.
std::map<DWORD_PTR, int> g_ticks;
void WEAVE_CALL CountTick(DWORD_PTR, DWORD_PTR, DWORD_PTR owner, DWORD_PTR, DWORD_PTR) { ++g_ticks[owner]; }

// A club that exists but never becomes ready. Register would still hand out a nonzero id, so a
// client that skipped the IsReady check would seem to be registered.
struct NotReadyClub : IWeaveMainThreadClub {
  BOOL WEAVE_CALL IsReady() override { return FALSE; }
  DWORD WEAVE_CALL Register(DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR, PFN_WeaveClubCallback) override { return 7; }
  void WEAVE_CALL Unregister(DWORD) override {}
};
// Static, because ClubNotReady hands out its address.
NotReadyClub g_notReady;
IWeaveMainThreadClub* WEAVE_CALL NoClub() { return nullptr; }
IWeaveMainThreadClub* WEAVE_CALL ClubNotReady() { return &g_notReady; }

TEST_F(ClubTest, OneRegistrationPerCallbackAndOnlyItsOwnerEndsIt) {
  MainThreadClubClient* club = MainThreadClubClient::Instance();
  ASSERT_NE(club, nullptr);
  g_ticks.clear();
  ASSERT_TRUE(club->Register(&CountTick, 1, 0, 0));
  // The same callback with another owner replaces the first registration instead of adding a
  // second. The count stays 1, and the tick below reaches owner 2 alone.
  ASSERT_TRUE(club->Register(&CountTick, 2, 0, 0));
  EXPECT_EQ(ClubCount(), 1);
  EXPECT_TRUE(club->IsRegistered(&CountTick, 2));
  EXPECT_EQ(TickClub(), 1);
  EXPECT_EQ(g_ticks[1], 0);
  EXPECT_EQ(g_ticks[2], 1);
  // The owner has to match as well as the callback; otherwise a stale owner could end its
  // successor's registration.
  club->UnregisterFor(&CountTick, 1);  // replaced already: stays
  EXPECT_EQ(ClubCount(), 1);
  club->UnregisterFor(&CountTick, 2);
  EXPECT_EQ(ClubCount(), 0);
  club->Unregister(&CountTick);  // nothing left to remove

  // A null club and one that is not ready must look the same to callers: Register fails and Club()
  // is null.
  for (PFN_GetMainThreadClub source : {&NoClub, &ClubNotReady}) {
    MainThreadClubClient unbound(source);
    EXPECT_FALSE(unbound.Register(&CountTick, 3, 0, 0));
    EXPECT_EQ(unbound.Club(), nullptr);
    unbound.Unregister(&CountTick);
  }
}

// Counts the notifications, so a test can tell a missing call from a repeated one.
class PulseOwner : public IWeaveUIPulserCallback {
 public:
  void OnPulseBegin() override { ++begins; }
  void OnPulseEnd() override { ++ends; }
  int begins = 0, ends = 0;
};

TEST_F(ClubTest, StrategiesStepFramesAndLandExactlyOnTheirEndValues) {
  auto top = [](IWeaveElement* e) { return RectOf(e).top; };
  auto bottom = [](IWeaveElement* e) { return RectOf(e).bottom; };
  auto alpha = [](IWeaveElement* e) { return LONG(AlphaOf(e)); };
  // Each case builds a strategy, names the property to read after every frame, and states how the
  // element should end up.
  struct Case {
    const char* what;
    std::function<CWeaveUIPulseStrategyBase*(IWeaveElement*)> make;
    std::function<LONG(IWeaveElement*)> read;
    std::vector<LONG> values;  // after frames 0, 1, 2
    bool visibleAtEnd;
    LONG height;  // at the end
  };
  Case cases[] = {
      {"zoom the top edge in reverse",
       [](IWeaveElement* e) {
         // Reverse subtracts the deltas: 40, 36, 32. A third step would give 28, but the last
         // frame takes the end value 10. The bottom stays at 60, so the height is 50.
         WeaveZoomYParams p;
         p.topEdge = TRUE;
         p.start = 40;
         p.end = 10;
         p.reverse = TRUE;
         p.deltas = {4, 4, 4};
         return new CWeaveUIZoomYStrategy(e, p);
       },
       top,
       {36, 32, 10},
       true,
       50},
      {"zoom the bottom edge",
       [](IWeaveElement* e) {
         // With topEdge left unset the bottom edge moves: 30, 40, then 60 instead of the summed
         // 50. The top stays at 10.
         WeaveZoomYParams p;
         p.start = 20;
         p.end = 60;
         p.show = TRUE;
         p.deltas = {10, 10, 10};
         return new CWeaveUIZoomYStrategy(e, p);
       },
       bottom,
       {30, 40, 60},
       true,
       50},
      {"move up, hidden at the end",
       [](IWeaveElement* e) {
         // Here the deltas carry their own sign: 70, 40, then 10 where the sum would be 15. The
         // element moves as a whole, so its height stays 50.
         WeaveMoveYParams p;
         p.start = 100;
         p.end = 10;
         p.visibleAtBegin = FALSE;
         p.visibleAtEnd = FALSE;
         p.deltas = {-30, -30, -25};
         return new CWeaveUIMoveYStrategy(e, p);
       },
       top,
       {70, 40, 10},
       false,
       50},
      {"fade to 0 hides",
       [](IWeaveElement* e) {
         // 155, 55, then 0 where the sum would be -45. Reaching alpha 0 also hides the element.
         WeaveFadeParams p;
         p.startAlpha = 255;
         p.endAlpha = 0;
         p.deltas = {-100, -100, -100};
         return new CWeaveUIFadeStrategy(e, p);
       },
       alpha,
       {155, 55, 0},
       false,
       50},
      {"fade to 255 stays visible",
       [](IWeaveElement* e) {
         WeaveFadeParams p;
         p.startAlpha = -20;  // clamped to 0
         p.endAlpha = 300;    // clamped to 255
         p.deltas = {100, 100, 100};
         return new CWeaveUIFadeStrategy(e, p);
       },
       alpha,
       {100, 200, 255},
       true,
       50},
      {"move and fade together",
       [](IWeaveElement* e) {
         // The reader packs both properties into one number, top * 1000 + alpha. Frame one gives
         // 10 and 80, so 10080; the last lands on 30 and 255, so 30255.
         WeaveMoveYAndFadeParams p;
         p.move.start = 0;
         p.move.end = 30;
         p.move.deltas = {10, 10, 10};
         p.fade.startAlpha = 0;
         p.fade.endAlpha = 255;
         p.fade.deltas = {80, 80, 80};
         return new CWeaveUIMoveYAndFadeStrategy(e, p);
       },
       [](IWeaveElement* e) { return RectOf(e).top * 1000 + AlphaOf(e); },
       {10080, 20160, 30255},
       true,
       50},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share element 91, so its rectangle, alpha and visibility are reset before each
    // one.
    CComPtr<IWeaveElement> e = window->Find(91);
    RECT start = {10, 10, 110, 60};
    e->SetRect(&start, FALSE);
    e->SetAlpha(255);
    ShowWeaveElement(e, TRUE);
    // Declared before the pulser and so destroyed after it, since the pulser calls back into it.
    PulseOwner owner;
    WeavePulser pulser;
    pulser.m_strategies.push_back(c.make(e));
    ASSERT_TRUE(pulser.Start(e, &owner));
    // The begin notification arrives inside Start, before any tick.
    EXPECT_EQ(owner.begins, 1);
    EXPECT_EQ(ClubCount(), 1);
    for (LONG want : c.values) {
      EXPECT_EQ(TickClub(), 1);
      EXPECT_EQ(c.read(e), want);
      EXPECT_EQ(owner.ends, 0);
    }
    // The end comes one tick after the last frame.
    EXPECT_EQ(TickClub(), 1);
    // Three frames therefore take four ticks, and the owner hears of the end on the fourth.
    EXPECT_EQ(owner.ends, 1);
    EXPECT_FALSE(pulser.m_running);
    // The pulser took over the raw strategy pointer and drops it at the end, so the test must not
    // use it again.
    EXPECT_TRUE(pulser.m_strategies.empty());
    EXPECT_EQ(ClubCount(), 0);
    EXPECT_EQ(Visible(e), c.visibleAtEnd);
    EXPECT_EQ(HeightOf(e), c.height);
  }
}

TEST_F(ClubTest, StrategiesWithoutAnElementEndOnTheirFirstStep) {
  CComPtr<IWeaveElement> e = window->Find(92);
  PulseOwner owner;
  WeavePulser pulser;
  // The lists have 2, 3 and 1 deltas, so finishing on the second tick cannot come from running out
  // of frames: the zoom alone would need four ticks.
  WeaveFadeParams fade;
  fade.deltas = {10, 10};
  WeaveZoomYParams zoom;
  zoom.deltas = {1, 2, 3};
  WeaveMoveYParams move;
  move.deltas = {5};
  pulser.m_strategies = {new CWeaveUIFadeStrategy(nullptr, fade), new CWeaveUIZoomYStrategy(nullptr, zoom),
                         new CWeaveUIMoveYStrategy(nullptr, move)};
  // This element is valid and passed to Start, yet no strategy points at it, so its rectangle must
  // not change.
  RECT before = RectOf(e);
  ASSERT_TRUE(pulser.Start(e, &owner));
  TickClub();
  EXPECT_EQ(owner.ends, 0);
  TickClub();
  EXPECT_EQ(owner.ends, 1);
  RECT after = RectOf(e);
  EXPECT_TRUE(EqualRect(&before, &after));
}

TEST_F(ClubTest, PulserRefusesWhatCouldNeverEnd) {
  CComPtr<IWeaveElement> e = window->Find(92);
  PulseOwner owner;
  WeavePulser pulser;
  // Refused for the null element; no strategy has been added yet either.
  EXPECT_FALSE(pulser.Start(nullptr, &owner));
  WeaveFadeParams empty;  // no deltas
  pulser.m_strategies.push_back(new CWeaveUIFadeStrategy(e, empty));
  EXPECT_FALSE(pulser.Start(e, &owner));
  WeaveMoveYAndFadeParams half;
  // Only the move half gets deltas. The combined strategy needs them for the fade as well, so it
  // is refused.
  half.move.deltas = {1, 2};
  // A refused Start leaves the strategies in the list, so the old one is destroyed here before its
  // slot is reused.
  pulser.m_strategies[0]->Destroy();
  pulser.m_strategies[0] = new CWeaveUIMoveYAndFadeStrategy(e, half);
  EXPECT_FALSE(pulser.Start(e, &owner));
  // A refusal must have no side effects: no begin call without a matching end, and no
  // registration.
  EXPECT_EQ(owner.begins, 0);
  EXPECT_EQ(ClubCount(), 0);
  EXPECT_FALSE(pulser.m_running);
}

TEST_F(ClubTest, WithoutAClubThePulseLandsOnItsEndAtOnce) {
  CComPtr<IWeaveElement> e = window->Find(93);
  e->SetAlpha(255);
  for (PFN_GetMainThreadClub source : {&NoClub, &ClubNotReady}) {
    // Declared before the pulser, which keeps a pointer to it and so has to be destroyed first.
    MainThreadClubClient unbound(source);
    PulseOwner owner;
    WeavePulser pulser(&unbound);
    WeaveFadeParams fade;
    fade.startAlpha = 255;
    fade.endAlpha = 0;
    // The deltas add up to only -100, which would leave alpha at 155. Ending at 0 shows that the
    // end value is applied, not the sum.
    fade.deltas = {-50, -50};
    pulser.m_strategies.push_back(new CWeaveUIFadeStrategy(e, fade));
    ASSERT_TRUE(pulser.Start(e, &owner));
    // Both notifications have been made by the time Start returns, as no tick will follow.
    EXPECT_EQ(owner.begins, 1);
    EXPECT_EQ(owner.ends, 1);
    EXPECT_FALSE(pulser.m_running);
    EXPECT_EQ(AlphaOf(e), 0);
    EXPECT_FALSE(Visible(e));
    // The fade hid the element and left it transparent; both are undone for the next club source.
    ShowWeaveElement(e, TRUE);
    e->SetAlpha(255);
  }
}

TEST_F(ClubTest, APulserGoingAwayEndsOnlyItsOwnRegistration) {
  CComPtr<IWeaveElement> e = window->Find(91);
  auto fill = [&](WeavePulser& p) {
    WeaveFadeParams fade;
    fade.deltas = {10, 10, 10};
    p.m_strategies.push_back(new CWeaveUIFadeStrategy(e, fade));
  };
  {
    WeavePulser gone;
    fill(gone);
    // A null callback is accepted; the pulse then runs without notifying anyone.
    ASSERT_TRUE(gone.Start(e, nullptr));
    EXPECT_EQ(ClubCount(), 1);
  }
  EXPECT_EQ(ClubCount(), 0);

  PulseOwner owner;
  // Lives outside the inner block so that it is still running when the pulser it replaced is
  // destroyed.
  WeavePulser later;
  {
    WeavePulser replaced;
    fill(replaced);
    ASSERT_TRUE(replaced.Start(e, nullptr));
    fill(later);
    ASSERT_TRUE(later.Start(e, &owner));  // takes over the one registration
  }
  // Destroying the replaced pulser must not remove the registration, which now belongs to the
  // later one.
  EXPECT_EQ(ClubCount(), 1);
  // Three frames plus the tick that reports the end.
  for (int i = 0; i < 4; ++i) TickClub();
  EXPECT_EQ(owner.ends, 1);
}

TEST_F(ClubTest, PulseRunsOnTheClubsOwnTimer) {
  CComPtr<IWeaveElement> e = window->Find(91);
  PulseOwner owner;
  WeavePulser pulser;
  WeaveFadeParams fade;
  fade.startAlpha = 0;
  fade.endAlpha = 255;
  fade.deltas = {60, 60, 60, 60};
  pulser.m_strategies.push_back(new CWeaveUIFadeStrategy(e, fade));
  // Undoes the hold from SetUp, so the club's timer drives this pulse while PumpUntil pumps
  // messages.
  HoldClub(false);
  ASSERT_TRUE(pulser.Start(e, &owner));
  ASSERT_TRUE(PumpUntil([&] { return owner.ends == 1; }));
  // The deltas sum to 240; the last frame sets the end value of 255.
  EXPECT_EQ(AlphaOf(e), 255);
}

}  // namespace
