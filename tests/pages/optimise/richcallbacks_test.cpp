// The rows' reports to the rich list: opening, moving and closing the
// detail row, checks and linked items, ignoring items and software items,
// the list element's events and the usage tags.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/engsession.h"
#include "pages/optimise/detailchild.h"
#include "pages/optimise/detailrow.h"
#include "pages/optimise/iconcell.h"
#include "pages/optimise/iconrow.h"
#include "pages/optimise/richlist.h"
#include "pages/optimise/titlerow.h"
#include "tests/common/fake_optmodel.h"
#include "tests/common/proxy_answer.h"
#include "tests/pages/optimise/rows_fixture.h"
#include "tests/pages/optimise/richlist_access.h"
#include "tests/common/usage_tags.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace {

using namespace rows_test;
using velox_test::FakeCategory;
using velox_test::FakeItem;
using velox_test::FakeModel;

// Calls the rich list's row callbacks directly and checks what they leave behind: the open detail
// row, the checked items, the pending count, the title's state and the usage tags. Scan comes
// first in a case, as it feeds made-up items through the list's scan steps and fills soft, from
// which Toggle and CellOf work. Toggle starts an animation, so Settle usually follows before the
// next step. What the list posts to its owner window is collected here by message name, and a case
// pumps messages before counting with Posted.
std::vector<std::wstring> g_posted;
LRESULT CALLBACK Owner(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Registered messages have numbers from 0xC000 up. Their names can be read with the clipboard
  // format call because both kinds share one table of names.
  if (message >= 0xC000) {
    wchar_t name[128] = {};
    if (GetClipboardFormatNameW(message, name, 128)) {
      g_posted.push_back(name);
      return 0;
    }
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class RichCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kSuite.InCopy()) GTEST_SKIP() << "runs in the fixture suite";
    ASSERT_EQ(SharedLoader(), 1);
    // The templates come from the theme, so the shared loader has to be ready before they are
    // asked for.
    ASSERT_TRUE(GetListTemplates().root);
    host.reset(new Host);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Owner;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VeloxRichCallbacksOwner";
    // Fails harmlessly from the second case on, when the class already exists.
    RegisterClassW(&wc);
    // Has no size and isn't shown; it exists to receive what the list posts.
    owner = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            wc.hInstance, nullptr);
    ASSERT_TRUE(list.Create(host->list, owner));
    list.Reset();
    g_posted.clear();
  }
  void TearDown() override {
    // The list must let go of its models here: m is declared after list and so is destroyed before
    // it. TearDown also runs after a skip, when owner and host are still null.
    list.Reset();
    if (owner) DestroyWindow(owner);
    host.reset();
    g_posted.clear();
  }
  // One category whose software items (items each) are built at once, then
  // the scan ends; lines of eight.
  FakeCategory* Scan(int softItems, int itemsEach = 2) {
    FakeCategory* c = m.Category(L"开机启动项");
    list.QueueScanCategory(c);
    list.OnCategoryScanBegin(c);
    // Cleared again after the last software item is queued, so the end of the scan finds the whole
    // queue.
    list.m_scanPaused = TRUE;
    for (int i = 0; i < softItems; ++i) {
      FakeItem* s = m.Soft(c, (L"程序" + std::to_wstring(i)).c_str());
      for (int k = 0; k < itemsEach; ++k) m.Item(s, 600, 1.0f);
      soft.push_back(s);
      list.QueueScannedSoftItem(s);
    }
    list.m_scanPaused = FALSE;
    // The fade callback is called in the stopped state, and the done state follows once it has
    // built the rows.
    RichListTestAccess::SetState(list, CRichListVelox::kStateScanStopped);
    list.OnScanFadeDone(nullptr, 2);
    RichListTestAccess::SetState(list, CRichListVelox::kStateScanDone);
    // Null when the scan built no title row, hence the check below.
    title = static_cast<CListOptTitleItem*>(list.m_modelMap[c]);
    if (title) title->ExpandNow();
    // Gives the new cells their places, which the cases on lines and on the mark compare.
    host->list->UpdateLayout();
    // The end of the scan synchronised every cell's check: count from here.
    list.m_softCheck = 0;
    return c;
  }
  // The lookup adds an empty entry for an unknown item, so a case that asks whether a cell is gone
  // uses count on the map instead.
  CListIconChildrenItem* CellOf(FakeItem* s) { return static_cast<CListIconChildrenItem*>(list.m_modelMap[s]); }
  // Passes the cell's own element along with its item, so the cell must still exist.
  void Toggle(FakeItem* s) { list.OnToggleDetails(s, CellOf(s)->m_element); }
  bool Settle() {
    // False when the details still move after five seconds.
    return PumpUntil([&] { return !list.IsDetailAnimating(); }, 5000);
  }
  int Posted(const wchar_t* name) const {
    int n = 0;
    // Adds 1 for each equal name, since the comparison counts as 0 or 1.
    for (auto& p : g_posted) n += p == name;
    return n;
  }
  void Pump() { DrainMessages(); }

  std::unique_ptr<Host> host;
  HWND owner = nullptr;
  CRichListVelox list;
  FakeModel m;
  std::vector<FakeItem*> soft;
  CListOptTitleItem* title = nullptr;
};

TEST_F(RichCallbacks, TheSameCellTwiceOpensThenClosesItsDetails) {
  Scan(3, 3);
  Toggle(soft[0]);
  ASSERT_TRUE(list.m_openDetailRow);
  CListOptDetailItem* detail = list.m_openDetailRow;
  EXPECT_EQ(detail->ContainerChildCount(), 3u);
  EXPECT_EQ(CellOf(soft[0])->m_expanded, 1);
  EXPECT_EQ(velox_test::UsageTagValue(list.GetUsageTags(), L"softexpand"), 1);
  // A click while the row opens is dropped.
  Toggle(soft[0]);
  // Still the same row and the same count: a dropped click neither closes the details nor shows in
  // the tags.
  EXPECT_EQ(list.m_openDetailRow, detail);
  EXPECT_EQ(velox_test::UsageTagValue(list.GetUsageTags(), L"softexpand"), 1);
  ASSERT_TRUE(Settle());
  host->list->UpdateLayout();
  SaveWindowPng(host->hwnd, L"richlist_details_open.png");
  Toggle(soft[0]);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(list.m_openDetailRow, nullptr);
  EXPECT_FALSE(list.m_detailsElement);
  EXPECT_EQ(CellOf(soft[0])->m_expanded, 0);
  // Opening and closing each count once, and the dropped click in between doesn't, so the sum is
  // 2.
  EXPECT_EQ(velox_test::UsageTagValue(list.GetUsageTags(), L"softexpand"), 2);
  EXPECT_EQ(list.m_retiredDetailRows.size(), 1u) << "kept until the next reset";
}

TEST_F(RichCallbacks, AnotherCellOfTheLineTakesTheDetailsOver) {
  Scan(3, 2);
  Toggle(soft[0]);
  ASSERT_TRUE(Settle());
  // One of the two items is already ignored, so the details that open next have one row.
  static_cast<FakeItem*>(soft[1]->items[1])->ignored = 1;
  Toggle(soft[1]);
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(list.m_openDetailRow);
  EXPECT_EQ(list.m_openDetailRow->m_model, soft[1]);
  EXPECT_EQ(list.m_openDetailRow->ContainerChildCount(), 1u);
  // Three cells fit into one line of eight, so the details change their owner without moving to
  // another line.
  EXPECT_EQ(CellOf(soft[0])->m_expanded, 0);
  EXPECT_EQ(CellOf(soft[1])->m_expanded, 1);
  EXPECT_EQ(velox_test::UsageTagValue(list.GetUsageTags(), L"softexpand"), 2);
}

TEST_F(RichCallbacks, ACellOfAnotherLineClosesAndReopensThere) {
  // Lines hold eight cells: items 0 to 7 fill the first, and 8 and 9 stand in the second.
  Scan(10, 2);
  Toggle(soft[0]);
  ASSERT_TRUE(Settle());
  CListOptDetailItem* first = list.m_openDetailRow;
  Toggle(soft[9]);
  ASSERT_TRUE(
      PumpUntil([&] { return list.m_openDetailRow && list.m_openDetailRow != first && !list.IsDetailAnimating(); }));
  EXPECT_EQ(list.m_openDetailRow->m_model, soft[9]);
  EXPECT_EQ(CellOf(soft[0])->m_expanded, 0);
  EXPECT_EQ(CellOf(soft[9])->m_expanded, 1);
  // Right under the second line, inside the title.
  CRichListItemBase* line = CellOf(soft[9])->m_parent;
  // n stands for not found. If both searches failed, n would be compared with n + 1 and the check
  // below would still fail.
  ULONG n = GetWeaveChildCount(title->m_element), lineAt = n, detailAt = n;
  for (ULONG i = 0; i < n; ++i) {
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = LONG(i);
    CComPtr<IWeaveElement> e;
    title->m_element->GetChildAt(v, &e);
    // Both sides go through the same query, so equal pointers mean the same element.
    if (AsWeaveElement(e) == AsWeaveElement(line->m_element).p) lineAt = i;
    if (AsWeaveElement(e) == AsWeaveElement(list.m_openDetailRow->m_element).p) detailAt = i;
  }
  EXPECT_EQ(detailAt, lineAt + 1);
  host->list->UpdateLayout();
  SaveWindowPng(host->hwnd, L"richlist_details_second_line.png");
}

// Whether a big item offers its ignore link in the details follows the
// engine connection: the theme package's non-empty "diskcanignore.xml" lets
// big items be ignored, a connection without it or no connection does not.
TEST_F(RichCallbacks, DetailsOfABigItemOfferIgnoringAsTheConnectionAllows) {
  struct Case {
    const char* name;
    bool session, loadPackage;
    int shown;
  };
  const Case cases[] = {{"package with the entry", true, true, 1},
                        {"connection without it", true, false, 0},
                        {"no connection", false, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one round. The list gets its address, so m_session is cleared at the end of the
    // round before the session is destroyed.
    std::unique_ptr<OptEngineSession> session;
    if (c.session) {
      session.reset(new OptEngineSession);
      if (c.loadPackage) {
        ScanConfig config;
        const std::wstring package = kSuite.Root() + L"\\Config\\newui\\themes\\default\\VeloxOpt\\VeloxOpt_theme.ui";
        config.LoadScanConfigFrom(session.get(), package.c_str());
        ASSERT_EQ(session->m_diskIgnore, 1) << "the suite's package holds the entry";
      }
    }
    list.Reset();
    // Scan appends to soft, so without this soft[0] would still be an item of the round before.
    soft.clear();
    list.m_session = session.get();
    Scan(3, 2);
    // Set after the scan and before Toggle, as the detail rows read it when they are built.
    for (FakeItem* s : soft) s->bigTp = 1;
    // Opened on one cell, then moved to another of its line.
    for (FakeItem* s : {soft[0], soft[1]}) {
      Toggle(s);
      ASSERT_TRUE(Settle());
      ASSERT_TRUE(list.m_openDetailRow);
      ASSERT_EQ(list.m_openDetailRow->m_model, s);
      ASSERT_EQ(list.m_openDetailRow->ChildRows().size(), 2u);
      for (auto& child : list.m_openDetailRow->ChildRows()) {
        CListDetailChildrenItem* row = static_cast<CListDetailChildrenItem*>(child.second);
        EXPECT_EQ(row->m_showIgnoreLink, c.shown);
        // The link exists in all three cases; what differs is whether it is visible.
        ASSERT_TRUE(row->m_ignoreLink);
        EXPECT_EQ(Visible(row->m_ignoreLink), c.shown != 0);
      }
    }
    list.Reset();
    list.m_session = nullptr;
  }
}

// The detail row's mark points up at the middle of the cell it belongs to,
// for every cell of the line (the mark and the cell stand in different
// elements: compared where the window shows them).
TEST_F(RichCallbacks, TheDetailMarkStandsUnderTheMiddleOfItsCell) {
  Scan(4, 2);
  for (FakeItem* s : {soft[0], soft[2], soft[3]}) {
    Toggle(s);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(list.m_openDetailRow);
    ASSERT_EQ(list.m_openDetailRow->m_model, s);
    host->list->UpdateLayout();
    CComPtr<IWeaveElement> mark = list.m_openDetailRow->GetMark();
    ASSERT_TRUE(mark);
    const RECT cell = WeaveClientRectOf(CellOf(s)->m_element), at = WeaveClientRectOf(mark);
    // Halving whole pixels can shift each middle by one half, so a difference of one pixel is
    // allowed: 10..21 has its middle at 15.5 and gives 15.
    EXPECT_LE(std::abs((cell.left + cell.right) / 2 - (at.left + at.right) / 2), 1)
        << "cell " << cell.left << ".." << cell.right << " mark " << at.left << ".." << at.right;
  }
}

TEST_F(RichCallbacks, ChecksOfLinkedItemsAndOfWholeSoftwareItems) {
  Scan(2, 3);
  FakeItem* s = soft[0];
  static_cast<FakeItem*>(s->items[0])->grouped = 1;
  static_cast<FakeItem*>(s->items[1])->grouped = 1;
  // The scan may have ticked the items by default, so they are cleared first and what is found
  // later comes from the calls below.
  for (IOptItem* item : s->items) list.m_checkedItems.erase(item);
  list.OnCheckChanged(s->items[0], 1);
  // Ticking the first item ticks the second as well, because both are marked as grouped.
  EXPECT_TRUE(list.m_checkedItems.count(s->items[0]) && list.m_checkedItems.count(s->items[1]));
  EXPECT_FALSE(list.m_checkedItems.count(s->items[2])) << "not linked";
  list.OnCheckChanged(s->items[2], 1);
  EXPECT_TRUE(list.m_checkedItems.count(s->items[2]));
  list.OnSoftItemCheckChanged(soft[1], 0, 0);
  for (IOptItem* item : soft[1]->items) EXPECT_FALSE(list.m_checkedItems.count(item));
  list.OnSoftItemCheckChanged(soft[1], 0, 1);
  for (IOptItem* item : soft[1]->items) EXPECT_TRUE(list.m_checkedItems.count(item)) << "back to its default";
  Pump();
  // Four changes were made above, two on items and two on whole software items, and two posts are
  // expected.
  EXPECT_EQ(Posted(L"msg_update_checked_items_count_summary"), 2);
  EXPECT_EQ(velox_test::UsageTagValue(list.GetUsageTags(), L"softcheck"), 2);
}

TEST_F(RichCallbacks, IgnoringTheLastPendingItemRemovesItsCellAndLine) {
  Scan(9, 1);  // a full line and a line of one
  ASSERT_EQ(list.m_remaining, 9);
  CListIconChildrenItem* lone = CellOf(soft[8]);
  // Taken before the ignore, because the cell leaves the map with it. The line is still asked for
  // its parent afterwards.
  CRichListItemBase* line = lone->m_parent;
  ASSERT_EQ(GetWeaveChildCount(line->m_element), 1u);
  list.OnIgnoreGroup(soft[8], lone);
  EXPECT_EQ(list.m_remaining, 8) << "lowered once";
  EXPECT_EQ(list.m_modelMap.count(soft[8]), 0u);
  CComPtr<IWeaveElement> parent;
  line->m_element->GetParentElement(&parent);
  EXPECT_FALSE(parent) << "the emptied line went with it";
  EXPECT_EQ(title->m_state, CListOptTitleItem::kStateProblems) << "eight cells still pending";
  EXPECT_TRUE(soft[8]->items[0]->IsIgnored());
  // Again, as an item: nothing more to lower.
  list.OnIgnoreItem(soft[8]->items[0]);
  // Repeats both steps for an item that is already ignored, to show that the count follows items
  // and not calls.
  list.RefreshAfterIgnore({soft[8]->items[0]});
  EXPECT_EQ(list.m_remaining, 8);
  // A whole software item from its cell; its details were open.
  Toggle(soft[0]);
  ASSERT_TRUE(Settle());
  list.OnIgnoreGroup(soft[0], CellOf(soft[0]));
  EXPECT_EQ(list.m_remaining, 7);
  EXPECT_EQ(list.m_openDetailRow, nullptr);
  EXPECT_EQ(list.m_modelMap.count(soft[0]), 0u);
  // The first line had eight cells and lost one; it isn't filled up from elsewhere.
  EXPECT_EQ(GetWeaveChildCount(CellOf(soft[1])->m_parent->m_element), 7u);
  Pump();
  EXPECT_GE(Posted(L"msg_optitem_ignored"), 2);
  // The category's last pending cells: nothing left, the title is clean.
  for (int i = 1; i < 8; ++i) list.OnIgnoreGroup(soft[size_t(i)], CellOf(soft[size_t(i)]));
  // Nine at the start, less the lone one, less the one with open details, less the seven of the
  // loop.
  EXPECT_EQ(list.m_remaining, 0);
  EXPECT_EQ(title->m_state, CListOptTitleItem::kStateClean);
  EXPECT_TRUE(title->ChildRows().empty());
}

TEST_F(RichCallbacks, IgnoringFromTheDetailsLowersTheCountOncePerItem) {
  Scan(2, 3);
  Toggle(soft[0]);
  ASSERT_TRUE(Settle());
  ASSERT_EQ(list.m_remaining, 6);
  for (int i = 0; i < 3; ++i) {
    list.OnIgnoreItem(soft[0]->items[size_t(i)]);
    // Six pending items go to 5, 4 and 3; the three left belong to the other software item.
    EXPECT_EQ(list.m_remaining, 5 - i);
  }
  EXPECT_EQ(list.m_openDetailRow, nullptr) << "emptied details close";
  EXPECT_EQ(list.m_modelMap.count(soft[0]), 0u);
}

// An item the ignore list file did not take stays shown and counted, from
// its cell and from its details alike; the usage tags count no ignore.
TEST_F(RichCallbacks, AnIgnoreTheListFileDidNotTakeKeepsTheCellAndTheCount) {
  Scan(3, 2);
  ASSERT_EQ(list.m_remaining, 6);
  // Makes both items refuse to be written to the ignore list.
  for (IOptItem* item : soft[1]->items) static_cast<FakeItem*>(item)->listWritable = false;
  // Answers the message box with OK, so the case doesn't stop at it. The calls are counted from a
  // value taken beforehand, as the counter may not start at 0.
  velox_test::ProxyAnswerScope answer(IDOK);
  ASSERT_NE(answer.set, nullptr);
  const LONG boxes = velox_test::ProxyCalls();
  list.OnIgnoreGroup(soft[1], CellOf(soft[1]));
  // One message for the whole software item, although both of its items failed.
  EXPECT_EQ(velox_test::ProxyCalls(), boxes + 1) << "the user hears of it";
  EXPECT_EQ(list.m_remaining, 6);
  EXPECT_EQ(list.m_modelMap.count(soft[1]), 1u) << "the cell stays";
  Toggle(soft[1]);
  ASSERT_TRUE(Settle());
  ASSERT_TRUE(list.m_openDetailRow);
  list.OnIgnoreItem(soft[1]->items[0]);
  EXPECT_EQ(velox_test::ProxyCalls(), boxes + 2);
  EXPECT_EQ(list.m_remaining, 6);
  // A failed ignore must not leave the item in the hidden set, or its row would be missing from
  // the next details.
  EXPECT_EQ(list.m_hiddenItems.count(soft[1]->items[0]), 0u);
  EXPECT_EQ(list.m_openDetailRow->ChildRows().size(), 2u) << "its detail row stays";
  EXPECT_NE(std::wstring(list.GetUsageTags().GetString()).find(L"<softignore=0>"), std::wstring::npos);
  // Once the file takes it, the same ignore goes through.
  static_cast<FakeItem*>(soft[1]->items[0])->listWritable = true;
  list.OnIgnoreItem(soft[1]->items[0]);
  EXPECT_EQ(list.m_remaining, 5);
  EXPECT_EQ(velox_test::ProxyCalls(), boxes + 2) << "nothing to tell";
}

TEST_F(RichCallbacks, UsageTagsCountExpansionsIgnoresAndChecks) {
  Scan(3, 1);
  // A note that isn't empty makes the ignore of this item count under ruleignore too, so a single
  // ignore gives 1 in both tags.
  soft[1]->note = L"规则";
  Toggle(soft[0]);
  ASSERT_TRUE(Settle());
  list.OnIgnoreGroup(soft[1], CellOf(soft[1]));
  list.OnSoftItemCheckChanged(soft[2], 0, 0);
  list.OnSoftItemCheckChanged(soft[2], 1, 0);
  // The two check calls count one each, whatever values they pass.
  EXPECT_EQ(std::wstring(list.GetUsageTags().GetString()), L"<softexpand=1><softignore=1><softcheck=2><ruleignore=1>");
}

TEST_F(RichCallbacks, ListEventsAndTheClickBesideTheCells) {
  Scan(10, 1);
  auto notify = [&](CRichListItemBase* row, int code) {
    NMHDR header = {host->hwnd, 0, UINT(code)};
    // A null row sends 0 as the element, which stands for a notice that belongs to no row.
    return list.OnWeaveMessage(WM_NOTIFY, UINT(reinterpret_cast<UINT_PTR>(row ? row->m_element.p : nullptr)),
                               UINT(reinterpret_cast<UINT_PTR>(&header)), nullptr);
  };
  list.m_titleExpandedDuringScan = TRUE;
  EXPECT_EQ(notify(nullptr, -454), S_OK);
  // The first notice used up the flag set above, so the same notice is now refused.
  EXPECT_EQ(notify(nullptr, -454), E_ABORT);
  Toggle(soft[0]);
  ASSERT_TRUE(Settle());
  CRichListItemBase* full = CellOf(soft[0])->m_parent;
  CRichListItemBase* two = CellOf(soft[9])->m_parent;
  // A line of nine (more than the list itself ever puts in one).
  CComPtr<IWeaveElement> extra;
  // Cloned from the cell template and appended directly to the line's element, so the list's own
  // map knows nothing of it.
  CloneWeaveTemplate(host->builder, &extra, GetIconRowTemplates(0).second);
  full->m_element->AppendChild(extra);
  ASSERT_EQ(GetWeaveChildCount(full->m_element), 9u);
  ASSERT_EQ(GetWeaveChildCount(two->m_element), 2u);
  // The pointer beside the cells: only beside a line of up to eight the
  // open details collapse, once the click is over.
  MoveTo(host->hwnd, {1210, 630});
  ASSERT_TRUE(list.DetailsOpen());
  notify(full, -451);
  Pump();
  EXPECT_TRUE(list.DetailsOpen()) << "nine cells: never";
  notify(title, -451);
  Pump();
  EXPECT_TRUE(list.DetailsOpen()) << "a title row: nothing";
  notify(two, -451);
  // The collapse is posted and runs when messages are pumped, so the details are still open right
  // after the notice.
  EXPECT_TRUE(list.DetailsOpen()) << "not during the click";
  Pump();
  ASSERT_TRUE(Settle());
  EXPECT_FALSE(list.DetailsOpen());
  // Message 0x7ED resumes a paused scan.
  list.m_scanPaused = TRUE;
  list.OnWeaveMessage(CListOptTitleItem::kMessageShowIcon, 0, 0, nullptr);
  EXPECT_FALSE(list.m_scanPaused);
}

TEST_F(RichCallbacks, ACollapseOfTheTitleWaitsForTheDetailsToClose) {
  Scan(3, 2);
  Toggle(soft[0]);
  ASSERT_TRUE(Settle());
  HANDLE event = nullptr;
  // The first call starts the closing and hands out the event to wait on; a second call during the
  // animation gets 0.
  EXPECT_EQ(list.CloseOpenDetails(&event), 1);
  EXPECT_EQ(event, list.m_detailsEvent);
  EXPECT_EQ(list.CloseOpenDetails(&event), 0) << "busy while it closes";
  // The event is tested without blocking between messages. A plain wait would stop the animation
  // that has to finish before the event is set.
  ASSERT_TRUE(PumpUntil([&] { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }));
  EXPECT_EQ(list.m_openDetailRow, nullptr);
  // With no items there is nothing left to optimise, so the answer is 1; a single pending item
  // makes it 0.
  EXPECT_EQ(list.AreItemsOptimized({}), 1);
  EXPECT_EQ(list.AreItemsOptimized({soft[0]->items[0]}), 0);
}

}  // namespace
