// The rich list's structure: creation, the rows it builds for categories and
// software items, the placeholders of a stopped scan, the item sets the page
// reads and the reset before every scan.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "pages/optimise/iconcell.h"
#include "pages/optimise/iconrow.h"
#include "pages/optimise/richlist.h"
#include "pages/optimise/titlerow.h"
#include "tests/common/fake_optmodel.h"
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

// The page window as the list sees it: it answers whether a category was
// left unticked.
std::set<IOptCategory*> g_unticked;
// The message id is registered on the first call and kept, since RegisterWindowMessageW gives the
// same id for the same string throughout a session. wParam holds a category pointer that is looked
// up by address and not followed. 1 means left unticked, 0 means ticked.
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  static const UINT noCheck = RegisterWindowMessageW(L"msg_zorb_is_cat_nocheck");
  if (message == noCheck) return g_unticked.count(reinterpret_cast<IOptCategory*>(wParam)) ? 1 : 0;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}
HWND MakeOwner() {
  // Each test that gets this far registers the class again. A repeat registration fails, its
  // result is not looked at, and CreateWindowExW uses the class that is already there.
  WNDCLASSW wc = {};
  wc.lpfnWndProc = OwnerProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VeloxRichListOwner";
  RegisterClassW(&wc);
  return CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance,
                         nullptr);
}

class RichList : public ::testing::Test {
 protected:
  // A skip or a failed assertion leaves early with owner still null and host perhaps empty, and
  // TearDown runs all the same, so it has to cope with both.
  void SetUp() override {
    if (!kSuite.InCopy()) GTEST_SKIP() << "runs in the fixture suite";
    ASSERT_EQ(SharedLoader(), 1);
    ASSERT_TRUE(GetListTemplates().root);
    host.reset(new Host);
    owner = MakeOwner();
    ASSERT_TRUE(list.Create(host->list, owner));
    list.Reset();
    // Rows are built without their insertion animations, as after a
    // stopped scan.
    RichListTestAccess::SetState(list, CRichListVelox::kStateScanStopped);
  }
  // The rows go while the host and the owner window still exist. The model is declared after the
  // list and so is destroyed before it; emptying the list here drops its item pointers while they
  // are still valid. g_unticked outlives the fixture and would carry over into the next test.
  void TearDown() override {
    list.Reset();
    if (owner) DestroyWindow(owner);
    host.reset();
    g_unticked.clear();
  }
  // A category's title row, made the scanning one, and its software items'
  // cells.
  CListOptTitleItem* Category(FakeCategory* c) {
    CListOptTitleItem* row = list.AddCategoryRow(c);
    // Sets by hand what AddSoftItemRow relies on. Without a scanning title it has nowhere to put a
    // line, and a leftover icon row would let the next cells join the previous category's line.
    list.m_scanningTitle = row;
    list.m_currentIconRow = nullptr;
    return row;
  }
  CRichListItemBase* Add(IOptSoftItem* soft) {
    CRichListItemBase* row = nullptr;
    // A call may return 0 without having built the cell, so it is repeated a few times. Null tells
    // the caller that no try worked.
    for (int tries = 0; tries < 3; ++tries)
      if (list.AddSoftItemRow(soft, &row)) return row;
    return nullptr;
  }
  // Gives the number of cells in each icon line under a title, in child order. Other children, and
  // elements with no row object behind them, are passed over, so nine small cells read as {8, 1}.
  static std::vector<ULONG> LineSizes(CListOptTitleItem* title) {
    std::vector<ULONG> out;
    for (ULONG i = 0; i < GetWeaveChildCount(title->m_element); ++i) {
      VARIANT v;
      v.vt = VT_I4;
      v.lVal = LONG(i);
      CComPtr<IWeaveElement> e;
      title->m_element->GetChildAt(v, &e);
      CRichListItemBase* row = CRichListItemBase::FromElement(e);
      if (row && row->m_kind == kRowIconLine) out.push_back(GetWeaveChildCount(e));
    }
    return out;
  }

  std::unique_ptr<Host> host;
  HWND owner = nullptr;
  CRichListVelox list;
  FakeModel m;
};

TEST_F(RichList, CreateNeedsAnElementAndAnOwner) {
  CRichListVelox other;
  EXPECT_FALSE(other.Create(nullptr, owner));
  EXPECT_FALSE(other.Create(host->list, nullptr));
  EXPECT_FALSE(other.m_created);
  // A list that was not created still has its initial target of 550; the 55 checked below comes
  // from the Reset in SetUp.
  EXPECT_EQ(other.Progress().Target(), 550);
  EXPECT_TRUE(list.m_created);
  EXPECT_TRUE(list.m_sinkAdvised);
  EXPECT_TRUE(Disabled(host->list));
  EXPECT_EQ(list.Progress().Target(), 55) << "after Reset";
}

TEST_F(RichList, TitleRowsWaitOrShowTheyWereNotTicked) {
  FakeCategory* a = m.Category(L"开机启动项");
  FakeCategory* b = m.Category(L"系统服务");
  // Must come before the row for b is built, because the row's state is read straight afterwards
  // with no messages pumped in between.
  g_unticked.insert(b);
  CListOptTitleItem* ra = Category(a);
  CListOptTitleItem* rb = Category(b);
  ASSERT_TRUE(ra && rb);
  EXPECT_EQ(ra->m_state, CListOptTitleItem::kStateWaiting);
  EXPECT_EQ(rb->m_state, CListOptTitleItem::kStateNoCheck);
  EXPECT_EQ(ra->m_kind, kRowTitle);
  EXPECT_EQ(CRichListItemBase::FromElement(ra->m_element), ra);
  // Each new title goes first.
  CComPtr<IWeaveElement> first = Find(host->list, 1043);
  EXPECT_EQ(first.p, AsWeaveElement(rb->m_element).p);
  EXPECT_EQ(list.m_titleRows.size(), 2u);
  EXPECT_EQ(list.m_modelMap[a], ra);
}

TEST_F(RichList, LinesHoldEightCellsOrFiveBigOnesByTheItemAdded) {
  // The limit depends on the item being added, not on what the line already holds: 8 for a small
  // one, 5 for a big one. After five small cells a big one finds the line full and opens another,
  // giving {5, 1}; after five big cells a small one still fits, giving {6}.
  struct Case {
    const char* what;
    std::vector<int> big;  // bigtp of the items in order
    std::vector<ULONG> lines;
  };
  const Case cases[] = {
      {"nine small", {0, 0, 0, 0, 0, 0, 0, 0, 0}, {8, 1}},
      {"six big", {1, 1, 1, 1, 1, 1}, {5, 1}},
      {"five small then a big one", {0, 0, 0, 0, 0, 1}, {5, 1}},
      {"five big then a small one", {1, 1, 1, 1, 1, 0}, {6}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    list.Reset();
    // Reset puts the state back to 0, so the stopped state from SetUp has to be set again for each
    // case.
    RichListTestAccess::SetState(list, CRichListVelox::kStateScanStopped);
    FakeCategory* c = m.Category(L"c");
    CListOptTitleItem* title = Category(c);
    for (size_t i = 0; i < k.big.size(); ++i) {
      FakeItem* soft = m.Soft(c, L"s");
      soft->bigTp = k.big[i];
      m.Item(soft, 300);
      CRichListItemBase* row = Add(soft);
      ASSERT_TRUE(row);
      EXPECT_EQ(row->m_kind, kRowCell);
      const size_t rows = list.m_modelMap.size();
      // Adding the same software item again reports success, accepts a null row pointer and leaves
      // the map as it was.
      EXPECT_EQ(list.AddSoftItemRow(soft, nullptr), 1);
      EXPECT_EQ(list.m_modelMap.size(), rows) << "a software item gets one cell";
    }
    EXPECT_EQ(LineSizes(title), k.lines);
  }
}

TEST_F(RichList, CellsCountTheirPendingItemsAndTickTheirDefaults) {
  FakeCategory* c = m.Category(L"c");
  CListOptTitleItem* title = Category(c);
  FakeItem* soft = m.Soft(c, L"程序");
  FakeItem* ticked = m.Item(soft, 300);
  FakeItem* unticked = m.Item(soft, 300);
  FakeItem* ignored = m.Item(soft, 300);
  unticked->checkState = 1;
  ignored->ignored = 1;
  CRichListItemBase* row = Add(soft);
  ASSERT_TRUE(row);
  // Of the three items the ignored one is not pending, so 2 remain, yet it is still among the 3 in
  // m_allItems. Only the item with the default check state starts ticked.
  EXPECT_EQ(list.m_remaining, 2);
  EXPECT_EQ(title->m_problemCount, 2);
  EXPECT_EQ(list.m_allItems.size(), 3u);
  EXPECT_EQ(list.m_checkedItems, (OptItemSet{ticked}));
  EXPECT_EQ(TextOf(static_cast<CListIconChildrenItem*>(row)->m_nameLabel), L"程序");
  std::vector<IOptItem*> unchecked;
  list.GetUncheckedItems(unchecked);
  EXPECT_EQ(unchecked, (std::vector<IOptItem*>{unticked}));
  // A null entry in the list is tolerated. The output vector is cleared first so that it shows the
  // second call's answer alone.
  list.MarkItemsChecked({unticked, nullptr});
  unchecked.clear();
  list.GetUncheckedItems(unchecked);
  EXPECT_TRUE(unchecked.empty());
}

TEST_F(RichList, CheckedItemsComeLastCategoryLastLineLastCellFirst) {
  FakeCategory* a = m.Category(L"a");
  Category(a);
  std::vector<FakeItem*> aSoft;
  for (int i = 0; i < 2; ++i) {
    aSoft.push_back(m.Soft(a, L"a"));
    m.Item(aSoft.back(), 100);
    m.Item(aSoft.back(), 100);
    ASSERT_TRUE(Add(aSoft.back()));
  }
  FakeCategory* b = m.Category(L"b");
  Category(b);
  std::vector<FakeItem*> bSoft;
  for (int i = 0; i < 9; ++i) {
    bSoft.push_back(m.Soft(b, L"b"));
    m.Item(bSoft.back(), 100);
    ASSERT_TRUE(Add(bSoft.back()));
  }
  // Left out: an optimised item, a hidden one, an unticked one.
  list.m_optimisedItems.insert(bSoft[8]->items[0]);
  list.m_hiddenItems.insert(bSoft[0]->items[0]);
  list.m_checkedItems.erase(aSoft[0]->items[1]);
  std::vector<IOptItem*> want;
  // Category b comes first. Its second line holds just cell 8, which is optimised, and its first
  // line runs from cell 7 down to 1, as 0 is hidden. Category a follows with cell 1, then cell 0.
  // Inside a cell the items keep their own order, so the result has 7 + 2 + 1 = 10 items.
  for (int i = 7; i >= 1; --i) want.push_back(bSoft[size_t(i)]->items[0]);
  want.push_back(aSoft[1]->items[0]);
  want.push_back(aSoft[1]->items[1]);
  want.push_back(aSoft[0]->items[0]);
  // The list is enabled first, so the last check proves that GetCheckedItems itself disables it.
  host->list->ModifyStyle(0, kWeaveStyleDisabled);
  std::vector<IOptItem*> got;
  list.GetCheckedItems(got);
  EXPECT_EQ(got, want);
  EXPECT_TRUE(Disabled(host->list)) << "until the run ends";
}

TEST_F(RichList, AStoppedScanStandsInForTheCategoriesItNeverReached) {
  CListOptTitleItem* real = Category(m.Category(L"开机加速"));
  ASSERT_TRUE(real);
  list.AddCancelledCategories();
  ASSERT_EQ(list.m_placeholders.size(), 2u) << "network and system";
  // Placeholders are child elements of the list but are kept out of the title rows and the model
  // map: 1 real row plus 2 placeholders makes 3 children.
  EXPECT_EQ(list.m_titleRows.size(), 1u);
  EXPECT_EQ(list.m_modelMap.size(), 1u);
  EXPECT_EQ(GetWeaveChildCount(host->list), 3u);
  // Network first inserted, system after it, each as the first child.
  EXPECT_EQ(TextOf(list.m_placeholders[0]->m_statusText), L"网络加速（未扫描）");
  EXPECT_EQ(TextOf(list.m_placeholders[1]->m_statusText), L"系统加速（未扫描）");
  for (CListOptTitleItem* p : list.m_placeholders) EXPECT_EQ(p->m_state, CListOptTitleItem::kStateStopped);
  VARIANT v;
  v.vt = VT_I4;
  v.lVal = 0;
  CComPtr<IWeaveElement> top;
  host->list->GetChildAt(v, &top);
  EXPECT_EQ(top.p, AsWeaveElement(list.m_placeholders[1]->m_element).p);
  host->list->UpdateLayout();
  SaveWindowPng(host->hwnd, L"richlist_stopped_scan.png");

  // Three categories: none.
  list.Reset();
  // None of these names matches a placeholder's text; three title rows are enough for none to be
  // added.
  for (const wchar_t* n : {L"x", L"y", L"z"}) Category(m.Category(n));
  list.AddCancelledCategories();
  EXPECT_TRUE(list.m_placeholders.empty());
  EXPECT_EQ(GetWeaveChildCount(host->list), 3u);
}

TEST_F(RichList, ResetEmptiesTheListAndKeepsTheUsageTotals) {
  FakeCategory* c = m.Category(L"c");
  Category(c);
  FakeItem* soft = m.Soft(c, L"s");
  m.Item(soft, 100);
  ASSERT_TRUE(Add(soft));
  list.AddCancelledCategories();
  // Each counter gets a different value, so a tag that reported the wrong counter would show up
  // below.
  list.m_softExpand = 3;
  list.m_softIgnore = 2;
  list.m_softCheck = 1;
  list.m_ruleIgnore = 4;
  list.m_confirmationOffered = 1;
  // Reached by four category ends from the start: 55, 300, 550, 700, 850.
  RichListTestAccess::SetProgress(list, 850);
  host->list->ModifyStyle(0, kWeaveStyleDisabled);
  list.Reset();
  EXPECT_EQ(GetWeaveChildCount(host->list), 0u);
  EXPECT_TRUE(list.m_titleRows.empty() && list.m_modelMap.empty() && list.m_elementMap.empty());
  EXPECT_TRUE(list.m_allItems.empty() && list.m_checkedItems.empty());
  EXPECT_TRUE(list.m_placeholders.empty());
  EXPECT_EQ(list.m_remaining, 0);
  EXPECT_EQ(list.State(), 0);
  EXPECT_EQ(list.Progress().Target(), 55);
  EXPECT_EQ(list.m_confirmationOffered, 0);
  // The reported counts: the rule ignores start again, the others run on.
  const CString tags = list.GetUsageTags();
  EXPECT_EQ(velox_test::UsageTagValue(tags, L"ruleignore"), 0);
  EXPECT_EQ(velox_test::UsageTagValue(tags, L"softexpand"), 3);
  EXPECT_EQ(velox_test::UsageTagValue(tags, L"softignore"), 2);
  EXPECT_EQ(velox_test::UsageTagValue(tags, L"softcheck"), 1);
  EXPECT_TRUE(Disabled(host->list));
  EXPECT_EQ(list.m_currentIconRow, nullptr);
  EXPECT_EQ(list.m_scanningTitle, nullptr);
}

TEST_F(RichList, ARowNeedsAScanningTitleForItsLine) {
  FakeCategory* c = m.Category(L"c");
  FakeItem* soft = m.Soft(c, L"s");
  m.Item(soft, 100);
  CRichListItemBase* row = nullptr;
  EXPECT_EQ(list.AddSoftItemRow(soft, &row), 0) << "no title row to hold a line";
  EXPECT_EQ(row, nullptr);
  // A null software item returns 1, not 0, so a caller that repeats on 0 does not keep trying it.
  EXPECT_EQ(list.AddSoftItemRow(nullptr, &row), 1);
}

}  // namespace
