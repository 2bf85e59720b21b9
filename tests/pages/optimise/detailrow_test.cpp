// The detail row opened under a line of cells: its children from the item
// model, heights, check syncs, the gap mark under the first of several
// lines, the pointer mark and its removal through its owner.
#include <gtest/gtest.h>

#include <memory>

#include "pages/optimise/detailchild.h"
#include "pages/optimise/detailrow.h"
#include "pages/optimise/iconrow.h"
#include "pages/optimise/titlerow.h"
#include "tests/common/fake_optmodel.h"
#include "tests/pages/optimise/rows_fixture.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace {

using namespace rows_test;
using velox_test::FakeCategory;
using velox_test::FakeItem;
using velox_test::FakeModel;

// A bare cell that carries what the detail row works with: a kind, a software item as its model,
// and an element made from the cell template. The element has to exist before Attach can tie it to
// this row. BuildTitle allocates cells with new and hands them to a line, so tests must not delete
// them.
struct Cell : CRichListItemBase {
  explicit Cell(IOptSoftItem* soft) {
    m_kind = kRowCell;
    m_model = soft;
    CreateElementFromTemplate(GetIconRowTemplates(0).second, this, FALSE);
    CRichListItemBase::Attach(m_element, this);
  }
};

// Sets up a title with lines of cells, then opens a detail row for one of them. TearDown goes from
// the dependent to the base: the detail row is anchored to a cell that the title owns, and both
// have elements in the host's list.
class DetailRow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kSuite.InCopy()) GTEST_SKIP() << "runs in the fixture suite";
    ASSERT_EQ(SharedLoader(), 1);
    ASSERT_TRUE(GetDetailRowTemplates().row);
    host.reset(new Host);
  }
  void TearDown() override {
    detail.reset();
    title.reset();
    host.reset();
  }
  // A category title with `lines` lines of two cells, expanded.
  void BuildTitle(int lines) {
    FakeCategory* c = m.Category(L"c");
    title.reset(new CListOptTitleItem(GetTitleRowTemplate(), 0, host->list));
    title->m_element->ModifyStyle(kWeaveStyleVisible, 0);
    host->list->AppendChild(title->m_element);
    title->Build(c, L"c", L"", 0, 0, 0);
    title->m_kind = kRowTitle;
    for (int l = 0; l < lines; ++l) {
      auto* line = new CListOptIconItem(GetIconRowTemplates(0).first);
      line->m_kind = kRowIconLine;
      // Rows are linked in both directions: m_parent leads up from cell to line to title, and
      // AddChildRow registers the way down, with the element as the key.
      line->m_parent = title.get();
      line->m_element->ModifyStyle(kWeaveStyleVisible, 0);
      title->m_element->AppendChild(line->m_element);
      title->AddChildRow(line->m_element, line);
      // Two cells to a line make cells[2] the first cell of the second line.
      for (int i = 0; i < 2; ++i) {
        FakeItem* soft = m.Soft(c, L"s");
        // Three items for each cell: the first two belong to the group, the third does not.
        for (int k = 0; k < 3; ++k) m.Item(soft, 700)->grouped = k < 2;
        Cell* cell = new Cell(soft);
        cell->m_parent = line;
        cell->m_element->ModifyStyle(kWeaveStyleVisible, 0);
        line->m_element->AppendChild(cell->m_element);
        line->AddChildRow(cell->m_element, cell);
        // Borrowed pointers that dangle once title is reset, so a test that builds a second title
        // has to clear this vector first.
        cells.push_back(cell);
      }
    }
    // The pointer mark is placed from a cell's rectangle, which needs a finished layout.
    host->list->UpdateLayout();
  }
  // Opens the detail row under a cell. The element joins the list and gets its owner before the
  // children are added; Detach later relies on that owner. Items in checked start with their box
  // set, and those in optimised get no row.
  void Open(Cell* cell, const OptItemSet& checked = {}, const OptItemSet& optimised = {}) {
    detail.reset(new CListOptDetailItem(GetDetailRowTemplates().row));
    ASSERT_TRUE(detail->m_element);
    detail->m_element->ModifyStyle(kWeaveStyleVisible, 0);
    host->list->AppendChild(detail->m_element);
    detail->m_element->SetOwnerElement(host->list);
    detail->SetAnchor(cell->m_element);
    detail->Init(static_cast<IOptSoftItem*>(cell->m_model));
    detail->m_kind = kRowDetail;
    detail->PointMarkAt(cell->m_element);
    // The arguments are the height of a child, a number of children to size for now, and an extra
    // height. No child exists yet, hence 0; ComputeHeight later works with the real number.
    detail->SetLayout(56, 0, -10);
    detail->AddChildren(static_cast<IOptSoftItem*>(cell->m_model), GetSharedListResources(), 0, nullptr, checked,
                        optimised, &calls);
  }
  // Walks the container by index and looks up the row behind each element, so the result is in
  // container order. The detail row keeps ownership.
  std::vector<CListDetailChildrenItem*> Children() const {
    std::vector<CListDetailChildrenItem*> out;
    for (ULONG i = 0; i < detail->ContainerChildCount(); ++i) {
      VARIANT v;
      v.vt = VT_I4;
      v.lVal = LONG(i);
      // Declared inside the loop because CComPtr's address operator expects an empty pointer.
      CComPtr<IWeaveElement> e;
      detail->GetContainer()->GetChildAt(v, &e);
      out.push_back(static_cast<CListDetailChildrenItem*>(detail->GetChildRow(e)));
    }
    return out;
  }

  std::unique_ptr<Host> host;
  std::unique_ptr<CListOptTitleItem> title;
  std::unique_ptr<CListOptDetailItem> detail;
  std::vector<Cell*> cells;  // the title owns them
  RecordingList calls;
  FakeModel m;
};

TEST_F(DetailRow, ChildrenOfTheItemsLeftAndTheirChecks) {
  BuildTitle(1);
  FakeItem* soft = static_cast<FakeItem*>(static_cast<IOptSoftItem*>(cells[0]->m_model));
  // Has to be set before Open, since the children are chosen while they are being added.
  static_cast<FakeItem*>(soft->items[2])->ignored = 1;
  Open(cells[0], {soft->items[1]}, {});
  std::vector<CListDetailChildrenItem*> kids = Children();
  ASSERT_EQ(kids.size(), 2u) << "the ignored item gets no row";
  EXPECT_EQ(kids[0]->Item(), soft->items[0]);
  // Starting at -1 proves that GetCheck wrote the 0 or 1 expected below.
  SHORT a = -1, b = -1;
  kids[0]->m_checkBox->GetCheck(&a);
  kids[1]->m_checkBox->GetCheck(&b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(detail->CountChecked(), 1);
  detail->SetAllChecks(1);
  EXPECT_EQ(detail->CountChecked(), 2);
  // Two children of 56, the extra -10 from Open and a fixed 8: 110.
  EXPECT_EQ(detail->ComputeHeight(), 2 * 56 - 10 + 8);
  // Rebuilt for another cell of the line: its items, minus the optimised.
  FakeItem* other = static_cast<FakeItem*>(static_cast<IOptSoftItem*>(cells[1]->m_model));
  // The other cell has three items and one counts as optimised, which leaves two. Matching counts
  // in the container and in ChildRows show that no entry of the first cell was left behind.
  detail->Rebuild(other, cells[1]->m_element, GetSharedListResources(), 0, nullptr, {}, {other->items[0]}, &calls);
  EXPECT_EQ(detail->ContainerChildCount(), 2u);
  EXPECT_EQ(detail->ChildRows().size(), 2u);
  EXPECT_EQ(detail->GetAnchor().p, AsWeaveElement(cells[1]->m_element).p);
  EXPECT_EQ(detail->m_kind, kRowDetail);
  title->ExpandNow();
  // Passing 2 as the number of children resizes the element at once: 112 + 8 + 8 = 128.
  detail->SetLayout(56, 2, 8);
  detail->PointMarkAt(cells[1]->m_element);
  RECT r = {};
  detail->m_element->GetRect(&r);
  EXPECT_EQ(r.bottom - r.top, 2 * 56 + 8 + 8);
  host->list->UpdateLayout();
  SaveWindowPng(host->hwnd, L"richrows_detail_row.png");
}

TEST_F(DetailRow, AllIgnoredLeavesTheMarkAndTheExtraHeight) {
  BuildTitle(1);
  FakeItem* soft = static_cast<FakeItem*>(static_cast<IOptSoftItem*>(cells[0]->m_model));
  for (IOptItem* item : soft->items) static_cast<FakeItem*>(item)->ignored = 1;
  Open(cells[0]);
  EXPECT_EQ(detail->ContainerChildCount(), 0u);
  // With no children the sum is -2. ComputeHeight returns it as it is, without raising it to zero.
  EXPECT_EQ(detail->ComputeHeight(), -10 + 8);
  detail->SetLayout(35, 0, 8);
  EXPECT_EQ(detail->ComputeHeight(), 16);
  // FitHeight now adds 18 where the fixed 8 stood, so the element is 26 high instead of 16.
  detail->m_extraMargin = TRUE;
  detail->FitHeight(35);
  RECT r = {};
  detail->m_element->GetRect(&r);
  EXPECT_EQ(r.bottom - r.top, 8 + 18);
}

TEST_F(DetailRow, GroupChecksFollowAGroupMember) {
  BuildTitle(1);
  FakeItem* soft = static_cast<FakeItem*>(static_cast<IOptSoftItem*>(cells[0]->m_model));
  Open(cells[0]);
  std::vector<CListDetailChildrenItem*> kids = Children();
  ASSERT_EQ(kids.size(), 3u);
  detail->SyncGroupChecks(soft->items[2], 2);  // not a group member: nothing
  detail->SyncGroupChecks(soft->items[0], 2);
  // -5 is no value of a check box, so a box that was not read would show up.
  SHORT v[3] = {-5, -5, -5};
  for (int i = 0; i < 3; ++i) kids[size_t(i)]->m_checkBox->GetCheck(&v[i]);
  EXPECT_EQ(v[0], 1) << "2 becomes 1";
  // This item was not passed in; it changes because it shares the group with the first.
  EXPECT_EQ(v[1], 1);
  EXPECT_EQ(v[2], 0);
}

TEST_F(DetailRow, TheGapMarkShowsOnTheNewestChildUnderTheFirstOfSeveralLines) {
  struct Case {
    const char* what;
    int lines;
    size_t cell;
    bool shown;
  };
  const Case cases[] = {
      {"first of two lines", 2, 0, true}, {"second of two lines", 2, 2, false}, {"one line", 1, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The detail row goes before the title whose cell it is anchored to, and the stale cell
    // pointers go before new ones are added.
    detail.reset();
    title.reset();
    cells.clear();
    BuildTitle(c.lines);
    title->ExpandNow();
    Open(cells[c.cell]);
    std::vector<CListDetailChildrenItem*> kids = Children();
    ASSERT_EQ(kids.size(), 3u);
    for (size_t i = 0; i < kids.size(); ++i)
      EXPECT_EQ(Visible(Find(kids[i]->m_element, CListOptDetailItem::kGapMarkId)), c.shown && i == 2) << i;
  }
}

TEST_F(DetailRow, MarkRemovalAndDetachThroughTheOwner) {
  BuildTitle(1);
  // The lines must be expanded before Open, or the cell has no final position to centre the mark
  // on.
  title->ExpandNow();
  Open(cells[1]);
  RECT cell = {}, mark = {};
  cells[1]->m_element->GetRect(&cell);
  detail->GetMark()->GetRect(&mark);
  // The mark is 16 wide and centred: under a cell 236 wide it would start 110 from the cell's left
  // edge.
  EXPECT_EQ(mark.left, cell.left + ((cell.right - cell.left) - 16) / 2);
  EXPECT_EQ(mark.right - mark.left, 16);
  EXPECT_TRUE(Visible(detail->GetMark()));

  std::vector<CListDetailChildrenItem*> kids = Children();
  ASSERT_EQ(kids.size(), 3u);
  IOptItem* first = kids[0]->Item();
  // Repeats what the ignore link does: the element has left the container before the owner is
  // told.
  detail->GetContainer()->RemoveChild(kids[0]->m_element);
  EXPECT_TRUE(detail->RemoveChildOf(first)) << "already out of the container: only the entry goes";
  EXPECT_EQ(detail->ContainerChildCount(), 2u);
  EXPECT_EQ(detail->ChildRows().size(), 2u);
  // RemoveChildOf gives up the entry without deleting the row, so the caller must delete it, and
  // only after the call.
  delete kids[0];
  // This child is still in the container, so here the call has to take out both the element and
  // the entry.
  EXPECT_TRUE(detail->RemoveChildOf(kids[1]->Item()));
  EXPECT_EQ(detail->ContainerChildCount(), 1u);
  delete kids[1];
  EXPECT_FALSE(detail->RemoveChildOf(nullptr));

  // Detach takes the detail row's own element out of the list and also empties its container,
  // which still held one child.
  const ULONG before = GetWeaveChildCount(host->list);
  detail->Detach();
  EXPECT_EQ(GetWeaveChildCount(host->list), before - 1);
  EXPECT_EQ(detail->ContainerChildCount(), 0u);
}

TEST_F(DetailRow, BigItemsHideTheIgnoreLinkUnlessTheyMayBeIgnored) {
  BuildTitle(1);
  FakeItem* soft = static_cast<FakeItem*>(static_cast<IOptSoftItem*>(cells[0]->m_model));
  soft->bigTp = 1;
  Open(cells[0]);
  for (CListDetailChildrenItem* kid : Children()) EXPECT_FALSE(Visible(kid->m_ignoreLink));
  // The flag is set before Rebuild, which makes the children anew and decides on their links as it
  // does so.
  detail->m_bigItemsIgnorable = TRUE;
  detail->Rebuild(soft, cells[0]->m_element, GetSharedListResources(), 0, nullptr, {}, {}, &calls);
  for (CListDetailChildrenItem* kid : Children()) EXPECT_TRUE(Visible(kid->m_ignoreLink));
}

}  // namespace
