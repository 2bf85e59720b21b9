#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "engine/delayrun.h"
#include "engine/itemrefresh.h"
#include "tests/common/fake_startupitem.h"

namespace {

using velox_test::FakeStartupItem;

constexpr UINT kItemMsg = WM_APP + 1;
constexpr UINT kBeginMsg = WM_APP + 2;
constexpr UINT kEndMsg = WM_APP + 3;

struct Notice {
  UINT message;
  WPARAM wParam;
  bool operator==(const Notice& o) const { return message == o.message && wParam == o.wParam; }
};
void PrintTo(const Notice& n, std::ostream* os) { *os << "{" << n.message << ", " << n.wParam << "}"; }

const Notice kBegin = {kBeginMsg, 0}, kEnd = {kEndMsg, 0};
Notice Item(FakeStartupItem* item) { return {kItemMsg, reinterpret_cast<WPARAM>(item)}; }

// A message-only window's queue stands in for the page's window.
class RefreshWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
  }
  void TearDown() override { DestroyWindow(owner); }

  void Configure(CItemRefreshWorker& w, UINT begin = kBeginMsg) {
    w.window = owner;
    w.itemMessage = kItemMsg;
    w.batchBeginMessage = begin;
    w.batchEndMessage = kEndMsg;
  }
  // Waits for the given number of batch ends, collecting every notice.
  std::vector<Notice> CollectUntilEnds(int ends) {
    std::vector<Notice> got;
    MSG msg;
    while (ends > 0 && GetMessageW(&msg, owner, 0, 0) > 0) {
      if (msg.message < WM_APP) continue;
      got.push_back({msg.message, msg.wParam});
      if (msg.message == kEndMsg) --ends;
    }
    return got;
  }
  std::vector<Notice> Pending() {
    std::vector<Notice> got;
    MSG msg;
    while (PeekMessageW(&msg, owner, WM_APP, WM_APP + 10, PM_REMOVE)) got.push_back({msg.message, msg.wParam});
    return got;
  }

  HWND owner = nullptr;
};

TEST(MapStartStateToToggle, UndoesEachState) {
  const struct { int32_t state, expected; } cases[] = {{0, 2}, {1, 0}, {2, 0}, {3, -1}, {-1, -1}};
  for (const auto& c : cases) {
    FakeStartupItem item(L"x", c.state);
    EXPECT_EQ(MapStartStateToToggle(&item), c.expected) << c.state;
  }
  EXPECT_EQ(MapStartStateToToggle(nullptr), -1);
}

TEST_F(RefreshWorkerTest, BatchesRunInOrderWithOneNoticePerItem) {
  FakeStartupItem a(L"a"), b(L"b"), c(L"c");
  CItemRefreshWorker w;
  Configure(w);
  w.Post(0, {&a, nullptr, &b});
  w.Post(1, {&c});
  auto got = CollectUntilEnds(2);
  EXPECT_EQ(got, (std::vector<Notice>{kBegin, Item(&a), Item(&b), kEnd, kBegin, Item(&c), kEnd}));
  EXPECT_EQ(a.Calls(), std::vector<int32_t>{0});
  EXPECT_EQ(c.Calls(), std::vector<int32_t>{1});
  EXPECT_EQ(c.state, 1);
}

TEST_F(RefreshWorkerTest, NoBeginMessagePostsOnlyItemsAndEnd) {
  FakeStartupItem a(L"a");
  CItemRefreshWorker w;
  Configure(w, 0);
  w.Post(2, {&a});
  auto got = CollectUntilEnds(1);
  EXPECT_EQ(got, (std::vector<Notice>{Item(&a), kEnd}));
}

TEST_F(RefreshWorkerTest, ThreeQuickPostsAndAnAllNullBatchKeepTheirFrames) {
  FakeStartupItem a(L"a"), b(L"b"), c(L"c");
  CItemRefreshWorker w;
  Configure(w);
  w.Post(0, {&a});
  w.Post(1, {nullptr, nullptr});
  w.Post(2, {&b, &c});
  auto got = CollectUntilEnds(3);
  EXPECT_EQ(got, (std::vector<Notice>{kBegin, Item(&a), kEnd, kBegin, kEnd, kBegin, Item(&b), Item(&c), kEnd}));
  EXPECT_EQ(b.Calls(), std::vector<int32_t>{2});
}

TEST_F(RefreshWorkerTest, WithoutAWindowTheStatesAreSetAndNothingIsPosted) {
  FakeStartupItem a(L"a"), last(L"last");
  last.HoldNextCalls();
  last.Release();
  CItemRefreshWorker w;
  Configure(w);
  w.window = nullptr;
  w.Post(0, {&a, &last});
  ASSERT_EQ(WaitForSingleObject(last.left, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(w.Stop(10000));
  EXPECT_EQ(a.state, 0);
  EXPECT_EQ(last.state, 0);
  EXPECT_TRUE(Pending().empty());
}

TEST_F(RefreshWorkerTest, StopBeforeAnyPostEndsAtOnce) {
  CItemRefreshWorker w;
  Configure(w);
  EXPECT_TRUE(w.Stop(0));
  EXPECT_TRUE(Pending().empty());
}

// A stop while an item is inside the service: the rest of the batch and the
// queued batches are dropped and nothing is posted after the quit, so the
// owner may free the items once Stop has returned true.
TEST_F(RefreshWorkerTest, StopMidBatchDropsTheRestAndPostsNothingMore) {
  FakeStartupItem held(L"held"), next(L"next"), queued(L"queued");
  held.HoldNextCalls();
  CItemRefreshWorker w;
  Configure(w);
  w.Post(0, {&held, &next});
  ASSERT_EQ(WaitForSingleObject(held.entered, 10000), WAIT_OBJECT_0);
  w.Post(0, {&queued});
  EXPECT_FALSE(w.Stop(0));
  held.Release();
  EXPECT_TRUE(w.Stop(10000));
  EXPECT_EQ(held.Calls().size(), 1u);
  EXPECT_TRUE(next.Calls().empty());
  EXPECT_TRUE(queued.Calls().empty());
  EXPECT_EQ(Pending(), (std::vector<Notice>{kBegin})) << "the begin notice only";
  w.Post(0, {&next});  // a stopped worker takes no more work
  EXPECT_TRUE(next.Calls().empty());
}

// Setting a start state can reach the Task Scheduler: the worker's thread
// has COM, so the scheduler answers (here: no such task) instead of failing.
class SchedulerProbeItem final : public FakeStartupItem {
 public:
  int SetStartState(int32_t s) override {
    answer = DelayRunTaskExists();
    return FakeStartupItem::SetStartState(s);
  }
  int answer = -100;
};

TEST_F(RefreshWorkerTest, TheWorkerReachesTheSchedulerThroughCom) {
  SchedulerProbeItem probe;
  std::wstring job = GetTaskJobPath(GetDelayRunTaskName(), L"");
  ASSERT_EQ(GetFileAttributesW(job.c_str()), INVALID_FILE_ATTRIBUTES) << "no task is left from another test";
  CItemRefreshWorker w;
  Configure(w);
  w.Post(1, {&probe});
  CollectUntilEnds(1);
  EXPECT_EQ(probe.answer, kDelayRunTaskMissing) << "the scheduler was unreachable: " << probe.answer;
}

// The owner may go while a call is still inside the service: the worker's
// state outlives it and the late thread posts nothing.
TEST_F(RefreshWorkerTest, DestroyedWhileHeldLeavesTheThreadSafe) {
  auto held = std::make_unique<FakeStartupItem>(L"held");
  held->HoldNextCalls();
  {
    CItemRefreshWorker w;
    Configure(w);
    w.Post(0, {held.get()});
    ASSERT_EQ(WaitForSingleObject(held->entered, 10000), WAIT_OBJECT_0);
  }
  Pending();
  held->Release();
  ASSERT_EQ(WaitForSingleObject(held->left, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(held->Calls().size(), 1u);
  EXPECT_TRUE(Pending().empty());
}

}  // namespace
