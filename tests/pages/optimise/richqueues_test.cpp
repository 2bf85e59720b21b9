// The rich list's scan and optimise queues: the paced scan display and its
// end, the stopped scan built at once, the watchdog, the optimise steps and
// the messages the page gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "pages/optimise/iconcell.h"
#include "pages/optimise/iconrow.h"
#include "pages/optimise/richlist.h"
#include "pages/optimise/titlerow.h"
#include "tests/common/fake_optmodel.h"
#include "tests/pages/optimise/rows_fixture.h"
#include "tests/pages/optimise/richlist_access.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace {

using namespace rows_test;
using velox_test::FakeCategory;
using velox_test::FakeItem;
using velox_test::FakeModel;

struct Message {
  std::wstring name;
  WPARAM wParam;
  LPARAM lParam;
};
// Kept in order of arrival and shared by the whole file. It is cleared at the end of SetUp, so
// what Create and Reset send is not counted, and again in TearDown.
std::vector<Message> g_messages;

LRESULT CALLBACK RecordingOwner(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Registered messages have ids from 0xC000 up. Their names live in the same table as clipboard
  // format names, which is why GetClipboardFormatNameW can turn an id back into the string it was
  // registered with. A recorded message is answered with 0, so a question whether a category was
  // left unticked gets "no" and its row starts out waiting.
  if (message >= 0xC000) {
    wchar_t name[128] = {};
    if (GetClipboardFormatNameW(message, name, 128)) {
      g_messages.push_back({name, wParam, lParam});
      return 0;
    }
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND MakeRecordingOwner() {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = RecordingOwner;
  wc.hInstance = GetModuleHandleW(nullptr);
  // The class name differs from the one in the rich list's structure tests. With a shared name in
  // one program, the second registration would fail and these windows would get the other window
  // procedure, recording nothing.
  wc.lpszClassName = L"VeloxRichQueueOwner";
  RegisterClassW(&wc);
  return CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance,
                         nullptr);
}

int Count(const wchar_t* name) {
  int n = 0;
  for (const Message& m : g_messages) n += m.name == name;
  return n;
}
// Finds the newest message of that name, or null if there is none, so callers check the count
// first. The pointer goes into g_messages and is good only until the next message is recorded or
// the vector is cleared.
const Message* Last(const wchar_t* name) {
  for (auto it = g_messages.rbegin(); it != g_messages.rend(); ++it)
    if (it->name == name) return &*it;
  return nullptr;
}

class RichQueues : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kSuite.InCopy()) GTEST_SKIP() << "runs in the fixture suite";
    ASSERT_EQ(SharedLoader(), 1);
    ASSERT_TRUE(GetListTemplates().root);
    // Layout is virtual and is called here rather than in a constructor, so a derived fixture's
    // override takes effect.
    host.reset(new Host(Layout()));
    owner = MakeRecordingOwner();
    ASSERT_TRUE(list.Create(host->list, owner));
    list.Reset();
    g_messages.clear();
  }
  virtual const wchar_t* Layout() const { return L"RowsHost.xml"; }
  void TearDown() override {
    list.Reset();
    if (owner) DestroyWindow(owner);
    host.reset();
    g_messages.clear();
  }
  FakeCategory* Category(const wchar_t* name) {
    FakeCategory* c = m.Category(name);
    c->scanDes = L"IDS_CAT_SCANNING";
    c->boostDes = L"IDS_CAT_GAIN_SECONDS";
    c->scanOk = L"IDS_CAT_CLEAN";
    c->optDesc = L"IDS_CAT_OPTIMIZING";
    c->cancelDesc = L"IDS_CAT_CANCELLED";
    return c;
  }
  // Makes a software item with a single item in it, so each cell adds one to m_remaining unless
  // the test adds more items or marks this one ignored.
  FakeItem* Soft(FakeCategory* c, uint32_t ms = 800) {
    FakeItem* s = m.Soft(c, (L"程序" + std::to_wstring(m.items.size())).c_str());
    m.Item(s, ms, 1.0f);
    return s;
  }
  CListOptTitleItem* TitleOf(IOptCategory* c) {
    // Uses find because operator[] would insert a null entry for an unknown category and upset the
    // checks on the map's size. The cast holds only because categories are mapped to title rows; a
    // software item's key leads to a cell.
    auto it = list.m_modelMap.find(c);
    return it == list.m_modelMap.end() ? nullptr : static_cast<CListOptTitleItem*>(it->second);
  }
  // The engine finishes with the cells queued; the watchdog ends the scan
  // while one of them still fades in and the rest wait.
  void FireWatchdogMidFade() {
    list.OnScanFinished();
    // A fatal assertion in a helper leaves only the helper, which is why the tests call it through
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(PumpUntil([&] { return list.m_fader && list.m_fader->m_running && !list.m_scanQueue.empty(); }))
        << "a cell fades in while others wait";
    // Sending WM_TIMER directly runs the handler before the call returns, so no real timeout is
    // waited for and the fade caught by the wait above is still under way.
    list.SendMessageW(WM_TIMER, CRichListVelox::kWatchdogTimer, 0);
    ASSERT_EQ(Count(L"msg_mainlist_stopscanning"), 1);
  }

  std::unique_ptr<Host> host;
  HWND owner = nullptr;
  CRichListVelox list;
  FakeModel m;
};

// The page's own list: a fixed height that scrolls its rows.
class RichQueuesOnAScrollingList : public RichQueues {
 protected:
  const wchar_t* Layout() const override { return L"RowsScrollingHost.xml"; }
};

TEST_F(RichQueues, ProgressTargetsStepPerCategory) {
  EXPECT_EQ(list.Progress().Target(), 55);
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) {
    list.OnCategoryScanEnd();
    seen.push_back(list.Progress().Target());
  }
  // Four category ends use up the steps and a fifth leaves the target at 850. The last step, to
  // 900, belongs to the end of the scan and not to a category.
  EXPECT_EQ(seen, (std::vector<int>{300, 550, 700, 850, 850}));
}

TEST_F(RichQueues, APacedScanFadesEachCellInAndEndsWithTheProblemsOpen) {
  FakeCategory* a = Category(L"开机启动项");
  FakeCategory* b = Category(L"系统服务");
  FakeCategory* clean = Category(L"计划任务");
  for (FakeCategory* c : {a, b, clean}) EXPECT_EQ(list.QueueScanCategory(c), 1);
  EXPECT_EQ(list.State(), CRichListVelox::kStateScanning);
  ASSERT_EQ(list.m_titleRows.size(), 3u) << "every category's row at once";
  for (CListOptTitleItem* t : list.m_titleRows) EXPECT_EQ(t->m_state, CListOptTitleItem::kStateWaiting);
  list.OnCategoryScanBegin(a);
  EXPECT_EQ(list.m_scanningTitle, TitleOf(a));
  EXPECT_EQ(TitleOf(a)->m_state, CListOptTitleItem::kStateScanning);
  std::vector<FakeItem*> aItems = {Soft(a), Soft(a), Soft(a)};
  for (FakeItem* s : aItems) EXPECT_EQ(list.QueueScannedSoftItem(s), 1);
  list.OnCategoryScanBegin(b);
  // The last category begins before b's items arrive, so these come in after a later category has
  // been announced. At the end b must still show its problems.
  list.OnCategoryScanBegin(clean);
  EXPECT_EQ(list.QueueScannedSoftItem(Soft(b)), 1);
  FakeItem* ignoredOnly = Soft(b);
  // The item goes into m_hiddenItems and gets no cell. That is why the totals below are 4, three
  // cells from a and one from b, although five software items were queued.
  static_cast<FakeItem*>(ignoredOnly->items[0])->ignored = 1;
  EXPECT_EQ(list.QueueScannedSoftItem(ignoredOnly), 0) << "all ignored and not shown when empty";
  EXPECT_TRUE(list.m_hiddenItems.count(ignoredOnly->items[0]));
  EXPECT_GT(list.EstimateRemainingDisplayTime(), 0u);
  // Mid-scan: a cell on its way in.
  bool fading = PumpUntil([&] {
    CComPtr<IWeaveElement> e = list.m_fader ? list.m_fader->m_element : CComPtr<IWeaveElement>();
    WORD alpha = e ? GetElementAlpha(e) : 0;
    return list.m_fader && list.m_fader->m_running && alpha > 0 && alpha < 255;
  });
  if (fading) SaveWindowPng(host->hwnd, L"richlist_mid_scan.png");
  list.OnScanFinished();
  // The engine being finished does not end the scan on the page; the notice comes once the queued
  // cells have been shown. Its wParam is 0 for a scan that ran to its end and 1 for a stopped one.
  ASSERT_TRUE(PumpUntil([&] { return Count(L"msg_mainlist_stopscanning") == 1; }, 20000));
  EXPECT_EQ(Last(L"msg_mainlist_stopscanning")->wParam, 0u);
  EXPECT_EQ(Count(L"msg_update_summary"), 4) << "one per cell faded in";
  EXPECT_EQ(list.State(), CRichListVelox::kStateScanDone);
  EXPECT_EQ(list.Progress().Target(), 900);
  EXPECT_EQ(list.m_remaining, 4);
  EXPECT_EQ(list.EstimateRemainingDisplayTime(), 0u);
  EXPECT_FALSE(Disabled(host->list));
  EXPECT_EQ(TitleOf(a)->m_state, CListOptTitleItem::kStateProblems);
  EXPECT_EQ(TitleOf(b)->m_state, CListOptTitleItem::kStateProblems);
  // The categories open by animation after the stop notice, so being expanded has to be waited
  // for, unlike the states checked just above.
  ASSERT_TRUE(PumpUntil([&] { return TitleOf(a)->m_expanded && TitleOf(b)->m_expanded; }, 10000))
      << "the problem categories open after the scan";
  for (FakeItem* s : aItems) {
    // operator[] adds a null entry when the cell is missing, which the assertion then catches.
    CRichListItemBase* cell = list.m_modelMap[s];
    ASSERT_TRUE(cell);
    EXPECT_EQ(GetElementAlpha(cell->m_element), 255);
  }
  host->list->UpdateLayout();
  SaveWindowPng(host->hwnd, L"richlist_after_scan.png");
}

TEST_F(RichQueues, AStoppedScanOfThousandsBuildsEveryRowAtOnce) {
  FakeCategory* a = Category(L"开机加速");
  list.QueueScanCategory(a);
  list.OnCategoryScanBegin(a);
  // The page stops the scan before the display caught up.
  list.m_scanPaused = TRUE;
  const int kItems = 2000;
  for (int i = 0; i < kItems; ++i) list.QueueScannedSoftItem(Soft(a, 300));
  list.m_scanPaused = FALSE;
  RichListTestAccess::SetState(list, CRichListVelox::kStateScanStopped);
  // In the stopped state this one call empties the queue, builds the rows and reports the end.
  // Nothing is pumped before the checks, so all of it must have happened inside the call.
  list.OnScanFadeDone(nullptr, 2);
  EXPECT_TRUE(list.m_scanQueue.empty());
  EXPECT_EQ(list.m_remaining, kItems);
  // 2000 cells plus the category's own title row make 2001 entries; the placeholders are not in
  // the map.
  EXPECT_EQ(list.m_modelMap.size(), size_t(kItems) + 1);
  ASSERT_EQ(Count(L"msg_mainlist_stopscanning"), 1);
  EXPECT_EQ(Last(L"msg_mainlist_stopscanning")->wParam, 1u);
  EXPECT_EQ(list.m_placeholders.size(), 2u) << "network and system";
  EXPECT_EQ(TitleOf(a)->m_state, CListOptTitleItem::kStateStopped);
  EXPECT_EQ(list.State(), CRichListVelox::kStateScanStopped);
  list.OnScanFinished();
  EXPECT_EQ(list.State(), CRichListVelox::kStateScanStopped) << "a stopped scan stays stopped";
}

// The user's stop and the engine's cancelled notices each end the scan as
// the page sees them; the scan ends once: one set of placeholders, one
// report.
TEST_F(RichQueues, AScanStoppedOnceAndCancelledAgainEndsOnce) {
  FakeCategory* a = Category(L"开机加速");
  list.QueueScanCategory(a);
  list.OnCategoryScanBegin(a);
  // Leaves one cell waiting, so the first stop has something to build and the repeated ones find
  // the queue already empty.
  list.m_scanPaused = TRUE;
  list.QueueScannedSoftItem(Soft(a));
  list.m_scanPaused = FALSE;
  const char* ends[] = {"the user's stop", "a second stop", "the engine's cancelled notice", "another notice"};
  for (const char* end : ends) {
    SCOPED_TRACE(end);
    // Each round repeats both steps of a stop. The first adds the placeholders and sends the
    // report; the other three must change neither count.
    RichListTestAccess::SetState(list, CRichListVelox::kStateScanStopped);
    list.OnScanFadeDone(nullptr, 2);
    EXPECT_EQ(list.m_placeholders.size(), 2u) << "network and system";
    EXPECT_EQ(Count(L"msg_mainlist_stopscanning"), 1);
  }
  EXPECT_EQ(Last(L"msg_mainlist_stopscanning")->wParam, 1u);
  EXPECT_EQ(list.m_titleRows.size(), 1u);
  EXPECT_EQ(GetWeaveChildCount(host->list), 3u) << "the category and two placeholders";
  // The next scan ends again.
  list.Reset();
  g_messages.clear();
  list.QueueScanCategory(Category(L"开机加速"));
  RichListTestAccess::SetState(list, CRichListVelox::kStateScanStopped);
  list.OnScanFadeDone(nullptr, 2);
  EXPECT_EQ(Count(L"msg_mainlist_stopscanning"), 1);
  EXPECT_EQ(list.m_placeholders.size(), 2u);
}

TEST_F(RichQueues, TheWatchdogEndsAScanThatNeverDrains) {
  FakeCategory* a = Category(L"a");
  list.QueueScanCategory(a);
  list.OnCategoryScanBegin(a);
  list.m_scanPaused = TRUE;  // an insertion that never ends
  list.QueueScannedSoftItem(Soft(a));
  list.OnScanFinished();
  // The held cell keeps the scan open even though the engine has finished, so only the watchdog
  // can end it here.
  EXPECT_EQ(Count(L"msg_mainlist_stopscanning"), 0);
  int engineCancels = 0;
  list.m_cancelEngineScan = [&] { ++engineCancels; };
  list.SendMessageW(WM_TIMER, CRichListVelox::kWatchdogTimer, 0);
  EXPECT_EQ(engineCancels, 1) << "the owner stops the engine";
  ASSERT_GE(Count(L"msg_mainlist_stopscanning"), 1);
  // A scan ended by the watchdog counts as completed, not stopped: wParam is 0, the state is done
  // and the target is 900, although the queued cell was not waited for.
  EXPECT_EQ(Last(L"msg_mainlist_stopscanning")->wParam, 0u);
  EXPECT_EQ(list.State(), CRichListVelox::kStateScanDone);
  EXPECT_EQ(list.Progress().Target(), 900);
  EXPECT_FALSE(Disabled(host->list));
  EXPECT_EQ(list.m_scanningTitle, nullptr);
}

// The page writes its final summary on the watchdog's notice. Notices the
// engine sent before its cancel took hold give the queued cells a line again
// and they fade in, but no longer ask for the scanning text.
TEST_F(RichQueues, CellsFadingInAfterTheWatchdogLeaveTheSummaryAlone) {
  FakeCategory* a = Category(L"a");
  FakeCategory* b = Category(L"b");
  list.QueueScanCategory(a);
  list.QueueScanCategory(b);
  list.OnCategoryScanBegin(a);
  // One cell belongs to a and three to b, which has not begun, so cells are still waiting when the
  // watchdog ends the scan.
  std::vector<FakeItem*> cells = {Soft(a), Soft(b), Soft(b), Soft(b)};
  for (FakeItem* s : cells) list.QueueScannedSoftItem(s);
  ASSERT_NO_FATAL_FAILURE(FireWatchdogMidFade());
  // Taken after the watchdog's notice. The count must stay the same while the remaining cells fade
  // in.
  const int summaries = Count(L"msg_update_summary");
  // A late notice from the engine: it gives b's waiting cells a title to go under, and the cell
  // queued next joins them.
  list.OnCategoryScanBegin(b);
  cells.push_back(Soft(b));
  EXPECT_EQ(list.QueueScannedSoftItem(cells.back()), 1);
  // The title rows no longer report to the list after the watchdog; stand in
  // for the end of their animations so the cells drain.
  ASSERT_TRUE(PumpUntil(
      [&] {
        if (list.m_titleEvent) SetEvent(list.m_titleEvent);
        return list.m_scanQueue.empty() && !list.m_fader->m_running;
      },
      20000))
      << list.m_scanQueue.size() << " cells left";
  for (FakeItem* s : cells) EXPECT_TRUE(list.m_modelMap.count(s));
  EXPECT_EQ(Count(L"msg_update_summary"), summaries);
  EXPECT_EQ(Count(L"msg_mainlist_stopscanning"), 1);
}

// The watchdog ends the scan while a cell is still fading in and the rest
// of the cells wait; the page may start a run at once. The run shares the
// fader with those cells and must still end.
TEST_F(RichQueues, ARunStartedWhileTheWatchdogsScanStillFadesInEnds) {
  FakeCategory* a = Category(L"a");
  list.QueueScanCategory(a);
  list.OnCategoryScanBegin(a);
  std::vector<FakeItem*> cells = {Soft(a), Soft(a), Soft(a), Soft(a)};
  for (FakeItem* s : cells) list.QueueScannedSoftItem(s);
  // Nothing moves a fade on between the wait's end and the watchdog.
  ASSERT_NO_FATAL_FAILURE(FireWatchdogMidFade());

  list.OnCategoryOptimizeBegin(a);
  // The run begins with the first cell while the fader may still be busy with the scan's cells;
  // nothing has been pumped since the watchdog.
  list.QueueOptimizedItem(a, cells[0], cells[0]->items[0]);
  list.OnOptimizeFinished();
  ASSERT_TRUE(PumpUntil([&] { return Count(L"msg_optimize_finished") == 1; }, 20000));
  // wParam carries the number of items optimised in the run, here 1.
  EXPECT_EQ(Last(L"msg_optimize_finished")->wParam, 1u);
  ASSERT_TRUE(PumpUntil([&] { return !list.m_fader->m_running; }));
  // No cell shown is left half faded in.
  int shown = 0;
  // Cell 0 is left out because the run has emptied it and it may be gone. Cells that did not get a
  // row are skipped, and the check after the loop makes sure that at least one was really looked
  // at.
  for (size_t i = 1; i < cells.size(); ++i) {
    auto it = list.m_modelMap.find(cells[i]);
    if (it == list.m_modelMap.end()) continue;
    ++shown;
    EXPECT_EQ(GetElementAlpha(it->second->m_element), 255) << i;
  }
  EXPECT_GE(shown, 1);
  EXPECT_EQ(Count(L"msg_mainlist_stopscanning"), 1);
}

TEST_F(RichQueues, OptimiseStepsUpdateCellsAndReportWhileRunning) {
  FakeCategory* a = Category(L"a");
  list.QueueScanCategory(a);
  list.OnCategoryScanBegin(a);
  FakeItem* keep = Soft(a);
  keep->showEmpty = 1;
  FakeItem* two = Soft(a);
  // Gives this cell a second item, so the two cells start with 1 + 2 = 3 pending items.
  m.Item(two, 500, 1.0f);
  // Queued while held, then built at once as after a stop.
  list.m_scanPaused = TRUE;
  for (FakeItem* s : {keep, two}) list.QueueScannedSoftItem(s);
  list.m_scanPaused = FALSE;
  RichListTestAccess::SetState(list, CRichListVelox::kStateScanStopped);
  list.OnScanFadeDone(nullptr, 2);
  ASSERT_EQ(list.m_remaining, 3);
  g_messages.clear();
  // The stopped scan leaves its state behind; a run is started from idle, and its first queued
  // item moves the state to optimising.
  RichListTestAccess::SetState(list, CRichListVelox::kStateIdle);
  list.OnCategoryOptimizeBegin(a);
  EXPECT_EQ(TitleOf(a)->m_state, CListOptTitleItem::kStateOptimising);
  EXPECT_TRUE(TitleOf(a)->m_expanded);
  EXPECT_EQ(list.QueueOptimizedItem(a, keep, keep->items[0]), 1);
  EXPECT_EQ(list.State(), CRichListVelox::kStateOptimising);
  // The count drops as soon as an item is handled: 3, then 2 after this one, and 0 after both
  // items of the other cell, before that cell has finished fading out.
  EXPECT_EQ(list.m_remaining, 2);
  CListIconChildrenItem* keptCell = static_cast<CListIconChildrenItem*>(list.m_modelMap[keep]);
  EXPECT_EQ(keptCell->m_state, CListIconChildrenItem::kStateOptimized) << "shown when empty: stays, optimised";
  // The first item of two leaves the cell pending.
  list.QueueOptimizedItem(a, two, two->items[0]);
  CListIconChildrenItem* twoCell = static_cast<CListIconChildrenItem*>(list.m_modelMap[two]);
  EXPECT_NE(twoCell->m_state, CListIconChildrenItem::kStateOptimized);
  EXPECT_EQ(Count(L"msg_item_optimizing"), 2);
  // The second empties it: it fades out.
  list.QueueOptimizedItem(a, two, two->items[1]);
  EXPECT_EQ(list.m_fadedRow, twoCell);
  EXPECT_EQ(list.m_remaining, 0);
  list.OnOptimizeFinished();
  // The end is held back until the emptied cell has faded out, so it has to be waited for. wParam
  // is then the 3 optimised items, and lParam is 0 because the run was not cancelled.
  ASSERT_TRUE(PumpUntil([&] { return Count(L"msg_optimize_finished") == 1; }));
  EXPECT_EQ(Last(L"msg_optimize_finished")->wParam, 3u);
  EXPECT_EQ(Last(L"msg_optimize_finished")->lParam, 0);
  EXPECT_EQ(Count(L"msg_item_optimizing"), 3) << "none after the run ended";
  EXPECT_EQ(list.m_modelMap.count(two), 0u) << "the faded cell is gone";
  // The title turns clean even though the cell shown when empty is still under it: what counts is
  // that nothing is pending.
  EXPECT_EQ(TitleOf(a)->m_state, CListOptTitleItem::kStateClean);
  EXPECT_FALSE(Disabled(host->list));
  host->list->UpdateLayout();
  SaveWindowPng(host->hwnd, L"richlist_after_run.png");
  list.OnOptimizeFinished();
  EXPECT_EQ(Count(L"msg_optimize_finished"), 1) << "once a run";
}

// A run walks down the categories; each one it starts is scrolled into the
// list's view, even far below the first screen. A line's rectangle is taken
// from its title row, so it is carried into the list's own coordinates first.
TEST_F(RichQueuesOnAScrollingList, EachCategoryARunStartsIsScrolledIntoView) {
  std::vector<FakeCategory*> cats;
  for (int i = 0; i < 8; ++i) cats.push_back(Category((L"类别" + std::to_wstring(i)).c_str()));
  for (FakeCategory* c : cats) list.QueueScanCategory(c);
  // Held before the first category begins, so all 16 cells are queued and then handled under the
  // stopped state.
  list.m_scanPaused = TRUE;
  for (FakeCategory* c : cats) {
    list.OnCategoryScanBegin(c);
    for (int i = 0; i < 2; ++i) list.QueueScannedSoftItem(Soft(c));
  }
  list.m_scanPaused = FALSE;
  RichListTestAccess::SetState(list, CRichListVelox::kStateScanStopped);
  list.OnScanFadeDone(nullptr, 2);
  // Each full category still closes before the next one's rows.
  ASSERT_TRUE(PumpUntil([&] { return list.m_scanQueue.empty() && Count(L"msg_mainlist_stopscanning") == 1; }, 20000))
      << list.m_scanQueue.size() << " left";
  ASSERT_EQ(list.m_titleRows.size(), 8u);
  RichListTestAccess::SetState(list, CRichListVelox::kStateIdle);
  host->list->UpdateLayout();
  CComPtr<IWeaveScrollBar> bar = GetWeaveElementScrollBar(host->list);
  ASSERT_TRUE(bar);
  const RECT view = WeaveRectOf(host->list);
  const LONG height = view.bottom - view.top;
  // A run goes down the list as it is shown.
  std::vector<FakeCategory*> shown = cats;
  // Sorted by the position on screen, because the order in which categories were queued need not
  // be the order in which their rows are shown.
  std::sort(shown.begin(), shown.end(), [&](FakeCategory* a, FakeCategory* b) {
    return WeaveRectOf(TitleOf(a)->m_element).top < WeaveRectOf(TitleOf(b)->m_element).top;
  });
  LONG deepest = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    list.OnCategoryOptimizeBegin(shown[i]);
    CListOptTitleItem* title = TitleOf(shown[i]);
    ASSERT_TRUE(title);
    CComPtr<IWeaveElement> line = title->GetFirstChildElement();
    ASSERT_TRUE(line) << i;
    const RECT t = WeaveRectOf(title->m_element);
    RECT r = WeaveRectOf(line);
    // The line's rectangle is relative to its title, so the title's corner is added: a line at 40
    // under a title at 500 lies at 540 in the list.
    OffsetRect(&r, t.left, t.top);
    SCROLLINFO info = {sizeof(info), SIF_POS, 0, 0, 0, 0, 0};
    bar->GetScrollInfo(&info);
    // Row positions are measured in the scrolled content, where the visible part runs from nPos to
    // nPos + height. The title's top and the whole line must lie inside it.
    EXPECT_GE(t.top, info.nPos) << "category " << i << " title " << t.top << ".." << t.bottom;
    EXPECT_GE(r.top, info.nPos) << "category " << i;
    EXPECT_LE(r.bottom, info.nPos + height)
        << "category " << i << " line " << r.top << ".." << r.bottom << " scrolled to " << info.nPos;
    deepest = std::max(deepest, r.bottom);
  }
  // Without this the test would pass on a list short enough to need no scrolling at all.
  EXPECT_GT(deepest, height) << "the run went below the first screen";
  SaveWindowPng(host->hwnd, L"richlist_run_scrolled.png");
}

TEST_F(RichQueues, ACancelBeforeAnyCategoryStartedStillEndsTheRun) {
  // Enables the list before the cancel, as it is when no run has taken it over; it must still be
  // enabled afterwards.
  host->list->ModifyStyle(kWeaveStyleDisabled, 0);
  list.OnOptimizeCancelled();
  ASSERT_EQ(Count(L"msg_optimize_finished"), 1);
  EXPECT_EQ(Last(L"msg_optimize_finished")->wParam, 0u);
  // lParam 1 marks a cancelled run, and wParam 0 says that no item was optimised. The message is
  // there without any pumping.
  EXPECT_EQ(Last(L"msg_optimize_finished")->lParam, 1);
  EXPECT_FALSE(Disabled(host->list)) << "the page gets its list back";
}

TEST_F(RichQueues, ACategoryWithoutItsTitleRowDoesNotBlockTheRun) {
  FakeCategory* a = Category(L"a");
  FakeCategory* unknown = Category(L"never scanned");
  list.QueueScanCategory(a);
  list.OnCategoryScanBegin(a);
  FakeItem* s = Soft(a);
  // A cell shown when empty stays in place once optimised, so no fade-out holds the queue back and
  // it can be checked right after the calls.
  s->showEmpty = 1;
  list.m_scanPaused = TRUE;
  list.QueueScannedSoftItem(s);
  list.m_scanPaused = FALSE;
  RichListTestAccess::SetState(list, CRichListVelox::kStateScanStopped);
  list.OnScanFadeDone(nullptr, 2);
  ASSERT_TRUE(list.m_modelMap.count(s));
  // This category was not scanned, so it has no title row. Its entry must be dropped, or the entry
  // for a behind it would stay in the queue.
  list.QueueOptimizedItem(unknown, nullptr, nullptr);
  list.QueueOptimizedItem(a, s, s->items[0]);
  EXPECT_TRUE(list.m_optimiseQueue.empty());
  EXPECT_EQ(list.m_optimisingTitle, TitleOf(a));
}

TEST_F(RichQueues, TheResultFadeEndsInTheResultMessage) {
  EXPECT_TRUE(list.FadeOutForResult());
  const UINT show = RegisterWindowMessageW(L"msg_zorb_notify_show_result_window");
  MSG msg;
  // The message is looked for in the owner's queue, as it is posted. PM_NOREMOVE leaves it there,
  // and the filter lets no other message satisfy the wait.
  ASSERT_TRUE(PumpUntil([&] { return PeekMessageW(&msg, owner, show, show, PM_NOREMOVE) != FALSE; }));
  CComPtr<IWeaveElement> parent;
  // The fade works on the list's parent element, so the opacity is read there, both at the message
  // and after it is restored.
  host->list->GetParentElement(&parent);
  EXPECT_EQ(GetElementAlpha(parent), 0);
  list.RestoreOpacity();
  EXPECT_EQ(GetElementAlpha(parent), 255);
}

}  // namespace
