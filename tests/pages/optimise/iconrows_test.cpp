// Lines of cells: their fades, totals and the hand-over of cells across
// line ends.
#include <gtest/gtest.h>

#include <memory>

#include "pages/optimise/iconcell.h"
#include "pages/optimise/iconrow.h"
#include "tests/common/fake_optmodel.h"
#include "tests/pages/optimise/rows_fixture.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace {

using namespace rows_test;
using velox_test::FakeCategory;
using velox_test::FakeItem;
using velox_test::FakeModel;

class IconRows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kSuite.InCopy()) GTEST_SKIP() << "runs in the fixture suite";
    ASSERT_EQ(SharedLoader(), 1);
    ASSERT_TRUE(GetListTemplates().root);
  }
};

// A cell takes the second of the icon row templates, while a line takes the first. The template is
// instantiated before Attach, which needs the finished element.
struct Cell : CRichListItemBase {
  explicit Cell(IOptSoftItem* soft) {
    m_kind = kRowCell;
    m_model = soft;
    CreateElementFromTemplate(GetIconRowTemplates(0).second, this, FALSE);
    CRichListItemBase::Attach(m_element, this);
  }
};

struct Title : CRichListItemBase {
  Title() {
    m_kind = kRowTitle;
    CreateElementFromTemplate(GetTitleRowTemplate(), this, FALSE);
  }
};

// A category's title with lines of cells, one software item a cell.
struct Category {
  // perLine holds the number of cells of each line. Elements and rows are nested in step:
  // AppendChild sets the place on screen, and AddChildRow lets GetChildRow find the row that
  // belongs to an element.
  Category(Host& host, const std::vector<int>& perLine) {
    category = model.Category(L"c");
    host.list->AppendChild(title.m_element);
    title.m_element->ModifyStyle(kWeaveStyleVisible, 0);
    for (int n : perLine) {
      auto* line = new CListOptIconItem(GetIconRowTemplates(0).first);
      line->m_kind = kRowIconLine;
      line->m_parent = &title;
      line->m_element->ModifyStyle(kWeaveStyleVisible, 0);
      title.m_element->AppendChild(line->m_element);
      title.AddChildRow(line->m_element, line);
      lines.push_back(line);
      for (int i = 0; i < n; ++i) {
        FakeItem* soft = model.Soft(category, (L"s" + std::to_wstring(cells.size())).c_str());
        // The cell count before the push is a running index across lines, so times go 500, 600,
        // 700 and on; with {8, 8, 8} the second line starts at cell 8 with 1300.
        items.push_back(model.Item(soft, 500 + 100 * int(cells.size()), 1.0f));
        Cell* cell = new Cell(soft);
        cell->m_parent = line;
        cell->m_element->ModifyStyle(kWeaveStyleVisible, 0);
        line->m_element->AppendChild(cell->m_element);
        line->AddChildRow(cell->m_element, cell);
        cells.push_back(cell);
      }
    }
    host.list->UpdateLayout();
  }
  // The cells of a line in their order on screen.
  std::vector<Cell*> CellsOf(CListOptIconItem* line) {
    // Walks the element tree rather than the cells vector, so moved cells show where they are now.
    // The cast holds because Category registers nothing but Cell rows under a line.
    std::vector<Cell*> out;
    for (ULONG i = 0; i < GetWeaveChildCount(line->m_element); ++i) {
      VARIANT v;
      v.vt = VT_I4;
      v.lVal = LONG(i);
      CComPtr<IWeaveElement> e;
      line->m_element->GetChildAt(v, &e);
      out.push_back(static_cast<Cell*>(line->GetChildRow(e)));
    }
    return out;
  }
  // Declared before the title so that it is destroyed after the rows, whose m_model points at
  // software items made by it.
  FakeModel model;
  FakeCategory* category = nullptr;
  Title title;
  std::vector<CListOptIconItem*> lines;  // the title owns them
  std::vector<Cell*> cells;              // the lines own them
  std::vector<FakeItem*> items;
};

TEST_F(IconRows, FadesStepEveryCellAndStopAtTheirEnds) {
  Host host;
  Category c(host, {3});
  CListOptIconItem* line = c.lines[0];
  // One step is 30, so a tick takes 30 to 0, 200 to 170 and 90 to 60.
  const WORD start[3] = {30, 200, 90};
  for (int i = 0; i < 3; ++i) c.cells[i]->m_element->SetAlpha(start[i]);
  // Out: the tick that brings a cell to 0 ends the timer; the rest of the
  // tick still steps.
  ASSERT_TRUE(line->SetTimer(CListOptIconItem::kFadeOutTimer, CListOptIconItem::kFadePeriod));
  // Sent directly, the tick runs before the call returns, and with no message pumping in between
  // the real timer cannot add another.
  line->SendMessageW(WM_TIMER, CListOptIconItem::kFadeOutTimer, 0);
  EXPECT_EQ(GetElementAlpha(c.cells[0]->m_element), 0);
  EXPECT_EQ(GetElementAlpha(c.cells[1]->m_element), 170);
  EXPECT_EQ(GetElementAlpha(c.cells[2]->m_element), 60);
  // KillTimer fails for a timer that is already gone, which shows that the tick stopped it.
  EXPECT_FALSE(line->KillTimer(CListOptIconItem::kFadeOutTimer));
  // In, on the real timer: up in steps of 30 to 255.
  ASSERT_TRUE(line->SetTimer(CListOptIconItem::kFadeInTimer, CListOptIconItem::kFadePeriod));
  ASSERT_TRUE(PumpUntil([&] { return GetElementAlpha(c.cells[1]->m_element) == 255; }));
  EXPECT_FALSE(line->KillTimer(CListOptIconItem::kFadeInTimer)) << "stopped at 255";
  // Cell 1 goes 170, 200, 230 and then 255, held there instead of 260. Those are three ticks, so
  // cell 0 is at 3 * 30 = 90 when the timer ends; ShowNow brings the rest to full.
  EXPECT_EQ(GetElementAlpha(c.cells[0]->m_element), 90);
  line->ShowNow();
  for (Cell* cell : c.cells) EXPECT_EQ(GetElementAlpha(cell->m_element), 255);
}

TEST_F(IconRows, TotalsAndActiveItems) {
  Host host;
  Category c(host, {3});
  CListOptIconItem* line = c.lines[0];
  line->RecalcTotals(nullptr);
  EXPECT_EQ(line->m_problemCount, 3);
  EXPECT_EQ(line->m_time, 500u + 600u + 700u);
  EXPECT_FLOAT_EQ(line->m_boost, 3.0f);
  EXPECT_EQ(line->HasActiveItems(nullptr), 1);
  OptItemSet excluded = {c.items[0]};
  line->RecalcTotals(&excluded);
  EXPECT_EQ(line->m_problemCount, 2);
  EXPECT_EQ(line->m_time, 1300u);
  for (FakeItem* item : c.items) item->ignored = 1;
  line->RecalcTotals(nullptr);
  EXPECT_EQ(line->m_problemCount, 0);
  EXPECT_EQ(line->m_time, 0u);
  // The answer is 2 when no item counts, here because they are all ignored and below because the
  // one left is excluded.
  EXPECT_EQ(line->HasActiveItems(nullptr), 2);
  std::vector<IOptItem*> collected;
  line->CollectItems(collected);
  EXPECT_TRUE(collected.empty());
  c.items[1]->ignored = 0;
  line->CollectItems(collected);
  ASSERT_EQ(collected.size(), 1u);
  EXPECT_EQ(collected[0], c.items[1]);
  excluded = {c.items[1]};
  EXPECT_EQ(line->HasActiveItems(&excluded), 2);
}

TEST_F(IconRows, TakingTheFirstCellPullsOneCellBackFromEachLaterLine) {
  Host host;
  Category c(host, {8, 8, 8});
  EXPECT_EQ(c.lines[0]->GetNextRow(), c.lines[1]);
  EXPECT_EQ(c.lines[1]->GetNextRow(), c.lines[2]);
  EXPECT_EQ(c.lines[2]->GetNextRow(), nullptr);
  CRichListItemBase* first = c.lines[0]->TakeFirstIcon();
  EXPECT_EQ(first, c.cells[0]) << "stays in its line for the caller to move";
  std::vector<Cell*> l0 = c.CellsOf(c.lines[0]), l1 = c.CellsOf(c.lines[1]), l2 = c.CellsOf(c.lines[2]);
  ASSERT_EQ(l0.size(), 9u);
  ASSERT_EQ(l1.size(), 8u);
  ASSERT_EQ(l2.size(), 7u);
  EXPECT_EQ(l0[8], c.cells[8]);
  EXPECT_EQ(l1[0], c.cells[9]);
  EXPECT_EQ(l1[7], c.cells[16]);
  EXPECT_EQ(l2[0], c.cells[17]);
  EXPECT_EQ(c.cells[8]->m_parent, c.lines[0]);
  EXPECT_EQ(c.cells[16]->m_parent, c.lines[1]);
  // A move must change the parent pointer, the line's row table and the element tree together; the
  // checks here cover all three.
  EXPECT_EQ(c.lines[1]->GetChildRow(c.cells[8]->m_element), nullptr);
  CComPtr<IWeaveElement> owner;
  c.cells[16]->m_element->GetOwnerElement(&owner);
  EXPECT_EQ(owner.p, c.lines[1]->m_element.p);
  // The last line gives its first cell and has nothing to take.
  EXPECT_EQ(c.lines[2]->TakeFirstIcon(), c.cells[17]);
  EXPECT_EQ(c.CellsOf(c.lines[2]).size(), 7u);
}

}  // namespace
