// The tab bar over the stand-in engine's tabs: selection, the 150 px slide
// with its cross-fade, the gliding indicator, the owner's veto, and its
// connections ending with it. The club's timers are held; the test ticks it.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/ui/weave/weave_fixture.h"
#include "ui/weave/tabbar.h"

namespace {

using namespace weave_test;

// These tests run a tab bar against the sandbox engine with its animation timers held, so
// positions and alphas can be checked after each tick. The fixture builds a window and attaches a
// fresh bar, each case selects, hovers or clicks, and TickClub then advances the animations by
// hand. ClubCount tells whether an animation is still registered, and teardown expects it back at
// zero. The owner object records each tab change and decides whether the panels may follow.
int TickClub() { return EngineFn<PFN_SandboxWeaveTickClub>("SandboxWeaveTickClub")(); }
int ClubCount() { return EngineFn<PFN_SandboxWeaveClubCount>("SandboxWeaveClubCount")(); }
void HoldClub(bool hold) { EngineFn<PFN_SandboxWeaveHoldClub>("SandboxWeaveHoldClub")(hold ? TRUE : FALSE); }

class TabOwner : public IWeaveUITabbarCallback {
 public:
  HRESULT OnTabChanging(IWeaveTabElement* oldTab, IWeaveTabElement* newTab) override {
    // An id stays 0 when that side has no tab, so the first selection during Attach is recorded as
    // (0, 201).
    WORD from = 0, to = 0;
    if (oldTab) oldTab->GetId(&from);
    if (newTab) newTab->GetId(&to);
    changes.push_back({from, to});
    return answer;
  }
  std::vector<std::pair<WORD, WORD>> changes;
  HRESULT answer = S_OK;
};

class TabbarTest : public WeaveTest {
 protected:
  void SetUp() override {
    WeaveTest::SetUp();
    // Held before the bar exists, so no timer can move anything between two checks.
    HoldClub(true);
    window.reset(new HostWindow(S().theme, L"VeloxOpt\\Tabs.xml"));
    ASSERT_TRUE(window->root);
    ASSERT_EQ(ClubCount(), 0);
    bar.reset(new CWeaveUITabbar);
    ASSERT_EQ(bar->Attach(Find(200), Find(220), 201, &owner), 1);
  }
  void TearDown() override {
    // The bar has to go first, since the count below checks that its destructor removed its
    // registration. The timers are released only after that.
    bar.reset();
    EXPECT_EQ(ClubCount(), 0) << "the bar left a registration";
    HoldClub(false);
  }
  CComPtr<IWeaveElement> Find(WORD id) { return window->Find(id); }
  WORD Current() { return bar->m_current ? GetWeaveElementId(CComPtr<IWeaveElement>(bar->m_current.p)) : 0; }
  // The pointer comes back null if the query fails, but the element passed in must not be null.
  CComPtr<IDispatch> Dispatch(IUnknown* e) {
    CComPtr<IDispatch> d;
    e->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d));
    return d;
  }
  LONG SinkCount(WORD id) { return EngineFn<PFN_SandboxWeaveSinkCount>("SandboxWeaveSinkCount")(window->root, id); }

  // Members are destroyed in reverse order, so the bar goes before the owner it was given a
  // pointer to, and before the window.
  std::unique_ptr<HostWindow> window;
  TabOwner owner;
  std::unique_ptr<CWeaveUITabbar> bar;
};

TEST_F(TabbarTest, AttachRecordsTheTabsAndShowsTheInitialOne) {
  EXPECT_EQ(bar->m_tabs.size(), 3u);  // the label and the indicator are no tabs
  EXPECT_EQ(Current(), 201);
  RECT indicator = RectOf(Find(220)), want = {0, 32, 100, 36};
  EXPECT_TRUE(EqualRect(&indicator, &want));
  EXPECT_TRUE(Visible(Find(211)));
  EXPECT_FALSE(Visible(Find(212)));
  ASSERT_EQ(owner.changes.size(), 1u);
  EXPECT_EQ(owner.changes[0], std::make_pair(WORD(0), WORD(201)));
  for (WORD tab : {201, 202, 203}) EXPECT_EQ(SinkCount(tab), 1) << tab;

  // A second Attach on the same bar is refused with 0, as is one without a tab container. Neither
  // reaches the owner, because the change count below is still 1.
  EXPECT_EQ(bar->Attach(Find(200), Find(220), 201, &owner), 0);
  CWeaveUITabbar empty;
  EXPECT_EQ(empty.Attach(nullptr, Find(220), 201, &owner), 0);

  // The current tab again changes nothing.
  bar->SelectTabById(201);
  bar->SelectTabByIndex(0);
  bar->SelectTabById(999);
  EXPECT_EQ(owner.changes.size(), 1u);
  EXPECT_EQ(ClubCount(), 0);
}

TEST_F(TabbarTest, UserSwitchSlidesBothPanelsAndCrossFadesThem) {
  struct {
    ULONG index;
    WORD from, to;
    std::vector<LONG> lefts;
    // The offset halves on each tick, rounded away from zero: 150, 75, 38, 19, 10, 5, 3, and then
    // 0 to finish. The fade starts one tick late, so the old panel is still at 255 on tick 1.
    std::vector<int> alphas;
  } steps[] = {
      {1, 211, 212, {75, 38, 19, 10, 5, 3, 0}, {255, 126, 65, 31, 17, 7, 0}},
      {0, 212, 211, {-75, -38, -19, -10, -5, -3, 0}, {255, 126, 65, 31, 17, 7, 0}},
  };
  for (auto& s : steps) {
    SCOPED_TRACE(s.to);
    bar->SelectTabByIndex(s.index);
    CComPtr<IWeaveElement> from = Find(s.from), to = Find(s.to);
    // Before the first tick the new panel waits 150 px to the right when moving to a later tab,
    // and 150 px to the left when moving back.
    EXPECT_EQ(RectOf(to).left, s.lefts[0] * 2);
    EXPECT_EQ(ClubCount(), 1);
    for (size_t i = 0; i < s.lefts.size(); ++i) {
      TickClub();
      EXPECT_EQ(RectOf(to).left, s.lefts[i]) << "tick " << i + 1;
      EXPECT_EQ(AlphaOf(from), s.alphas[i]) << "tick " << i + 1;
      // The two alphas add up to 255 on each tick, for example 126 and 129 on tick 2.
      EXPECT_EQ(AlphaOf(to), 255 - s.alphas[i]) << "tick " << i + 1;
    }
    EXPECT_EQ(ClubCount(), 0);
    EXPECT_FALSE(bar->m_sliding);
    EXPECT_TRUE(bar->m_prepared.empty());
    EXPECT_FALSE(Visible(from));
    EXPECT_TRUE(Visible(to));
    EXPECT_EQ(RectOf(to).right - RectOf(to).left, 400);
  }
  EXPECT_EQ(Current(), 201);
  RECT indicator = RectOf(Find(220)), want = {0, 32, 100, 36};
  EXPECT_TRUE(EqualRect(&indicator, &want));
}

TEST_F(TabbarTest, OwnersAbortLeavesThePanelsButMovesTheIndicator) {
  owner.answer = E_ABORT;
  // Index 3 selects tab 203 although the bar has only three tabs, so an index is not a count of
  // tabs.
  bar->SelectTabByIndex(3);
  EXPECT_EQ(Current(), 203);
  RECT indicator = RectOf(Find(220)), want = {200, 32, 300, 36};
  // The indicator jumps straight to its place here. No tick has run and nothing is registered.
  EXPECT_TRUE(EqualRect(&indicator, &want));
  EXPECT_TRUE(Visible(Find(211)));
  EXPECT_FALSE(Visible(Find(213)));
  EXPECT_EQ(RectOf(Find(213)).left, 0);
  EXPECT_EQ(ClubCount(), 0);
}

TEST_F(TabbarTest, ASwitchDuringASlideFirstPutsItsPanelsBack) {
  bar->SelectTabByIndex(1);
  TickClub();
  TickClub();
  ASSERT_EQ(RectOf(Find(212)).left, 38);
  ASSERT_LT(AlphaOf(Find(211)), 255);

  bar->SelectTabByIndex(3);
  CComPtr<IWeaveElement> interrupted = Find(212), previous = Find(211), next = Find(213);
  EXPECT_EQ(RectOf(interrupted).left, 0);
  EXPECT_EQ(AlphaOf(interrupted), 255);
  // Panel 212 stays visible because it is now the outgoing panel of the new slide, while 211 is
  // hidden at once.
  EXPECT_TRUE(Visible(interrupted));
  EXPECT_EQ(RectOf(previous).left, 0);
  EXPECT_EQ(AlphaOf(previous), 255);
  EXPECT_FALSE(Visible(previous));
  EXPECT_EQ(RectOf(next).left, 150);
  EXPECT_EQ(ClubCount(), 1);

  TickClub();
  TickClub();
  EXPECT_TRUE(SaveWindowPng(window->hwnd, L"tabbar_mid_slide.png"));
  // Stops too when a tick returns 0, so a stuck slide fails the checks below instead of hanging.
  while (bar->m_sliding && TickClub()) {
  }
  EXPECT_EQ(RectOf(next).left, 0);
  EXPECT_FALSE(Visible(interrupted));
  EXPECT_EQ(Current(), 203);
}

TEST_F(TabbarTest, IndicatorGlidesTowardsTheHoveredTabAndBack) {
  auto fire = EngineFn<PFN_SandboxWeaveHover>("SandboxWeaveHover");
  ASSERT_TRUE(fire(window->root, 203, TRUE));
  EXPECT_EQ(ClubCount(), 1);
  std::vector<LONG> lefts;
  while (ClubCount() && lefts.size() < 20) {
    TickClub();
    lefts.push_back(RectOf(Find(220)).left);
    EXPECT_EQ(RectOf(Find(220)).right - lefts.back(), 100);
  }
  // A step is half the remaining distance, rounded down and capped at 30. At 120, half of 80 is
  // cut to 30; at 150, half of 50 gives 25. The last 4 px are covered in one step.
  EXPECT_EQ(lefts, (std::vector<LONG>{30, 60, 90, 120, 150, 175, 187, 193, 196, 200}));
  EXPECT_EQ(Current(), 201);

  ASSERT_TRUE(fire(window->root, 203, FALSE));
  for (int i = 0; i < 20 && ClubCount(); ++i) TickClub();
  EXPECT_EQ(RectOf(Find(220)).left, 0);
  EXPECT_EQ(ClubCount(), 0);
}

TEST_F(TabbarTest, StateEventsSelectOnlyOnAPressOfOneOfItsTabs) {
  CComPtr<IWeaveElement> tab3 = Find(203);
  // Hover and press together only move the indicator.
  bar->OnWeaveStateChange(kWeaveStateHover | kWeaveStatePressed, 0, Dispatch(tab3));
  EXPECT_EQ(Current(), 201);
  EXPECT_EQ(ClubCount(), 1);
  // Brings the indicator home and lets its glide end, so the zero count further down can only be
  // broken by the calls in between.
  EngineFn<PFN_SandboxWeaveHover>("SandboxWeaveHover")(window->root, 201, TRUE);  // back over the current tab
  for (int i = 0; i < 20 && ClubCount(); ++i) TickClub();

  // Elements that are not the bar's tabs: one with a tab's id, one without.
  CComPtr<IWeaveElement> foreign;
  VARIANT last;
  VariantInit(&last);
  last.vt = VT_INT;
  last.intVal = 2;
  ASSERT_EQ(window->root->GetChildAt(last, &foreign), S_OK);
  ASSERT_EQ(GetWeaveElementId(foreign), 202);
  EXPECT_EQ(bar->OnWeaveStateChange(kWeaveStatePressed, 0, Dispatch(foreign)), 0);
  EXPECT_EQ(bar->OnWeaveStateChange(kWeaveStatePressed, 0, Dispatch(Find(205))), 0);
  EXPECT_EQ(bar->OnWeaveStateChange(kWeaveStatePressed, 0, nullptr), 0);
  EXPECT_EQ(Current(), 201);
  EXPECT_EQ(ClubCount(), 0);

  // A real click: pressed on, pressed off, then the command.
  ASSERT_TRUE(EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick")(window->root, 202));
  EXPECT_EQ(Current(), 202);
  EXPECT_TRUE(bar->m_sliding);
  while (bar->m_sliding && TickClub()) {
  }
  EXPECT_TRUE(Visible(Find(212)));
}

TEST_F(TabbarTest, GoingAwayEndsItsConnectionsAndItsSlide) {
  bar->SelectTabByIndex(1);
  TickClub();
  EXPECT_EQ(ClubCount(), 1);
  // Destroyed one tick into a slide, while the bar is still registered for ticks.
  bar.reset();
  EXPECT_EQ(ClubCount(), 0);
  for (WORD tab : {201, 202, 203}) EXPECT_EQ(SinkCount(tab), 0) << tab;
  // Events after it went reach no one.
  EXPECT_TRUE(EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick")(window->root, 203));
}

}  // namespace
