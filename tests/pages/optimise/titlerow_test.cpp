// Category title rows in the host's list: state texts and buttons, the
// line-by-line height animation, the collapse that waits for the list, the
// spacer, the tip and the reflow after a cell is removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "pages/optimise/iconcell.h"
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

// Both checks in SetUp are fatal, and a skip or a fatal failure there keeps the test body from
// running. The tests can therefore build rows from the shared templates without testing for them
// again.
class TitleRow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kSuite.InCopy()) GTEST_SKIP() << "runs in the fixture suite";
    ASSERT_EQ(SharedLoader(), 1);
    ASSERT_TRUE(GetListTemplates().root);
  }
};

// A plain list row around one software item, used where the title's lines need cells. It takes the
// second template of the pair GetIconRowTemplates returns; the lines in Title take the first, so
// both must be asked for with the same big value.
struct Cell : CRichListItemBase {
  Cell(IOptSoftItem* soft, int big) {
    m_kind = kRowCell;
    m_model = soft;
    CreateElementFromTemplate(GetIconRowTemplates(big).second, this, FALSE);
    CRichListItemBase::Attach(m_element, this);
  }
};

// Fills in the texts that SetState shows. It leaves firstNote and bt alone, so a test that needs a
// tip or another gain text sets those itself, before it builds the Title.
FakeCategory* TimeCategory(FakeModel& m, const wchar_t* name) {
  FakeCategory* c = m.Category(name);
  c->desc = L"开机时自动运行的程序";
  c->scanDes = L"IDS_CAT_SCANNING";
  c->boostDes = L"IDS_CAT_GAIN_SECONDS";
  c->scanOk = L"IDS_CAT_CLEAN";
  c->optDesc = L"IDS_CAT_OPTIMIZING";
  c->cancelDesc = L"IDS_CAT_CANCELLED";
  c->noCheckDesc = L"IDS_CAT_NOCHECK";
  return c;
}

// A title with its lines of cells (one software item a cell), in the list.
struct Title {
  // perLine gives the number of cells in each line: {8, 2} makes two lines and ten cells. Every
  // cell gets one software item with a single entry of time 700 and boost 1.0, which is where the
  // sums in the totals test come from.
  Title(Host& host, FakeModel& m, FakeCategory* c, const std::vector<int>& perLine, int big = 0, int noBootTime = 0) {
    row.reset(new CListOptTitleItem(GetTitleRowTemplate(), noBootTime, host.list));
    // One recorder takes both callbacks, so calls.calls holds the list and collapse notifications
    // in a single sequence.
    row->m_listCallback = row->m_collapseCallback = &calls;
    if (!row->m_element || !host.list) return;
    row->m_element->ModifyStyle(kWeaveStyleVisible, 0);
    host.list->AppendChild(row->m_element);
    row->Build(c, c->GetName(), c->GetDesc(), c->GetYellowImage(), c->GetGreenImage(), c->GetNoCheckImage());
    row->m_notifyWindow = host.hwnd;
    row->m_kind = kRowTitle;
    CRichListItemBase::Attach(row->m_element, row.get());
    for (int n : perLine) {
      auto* line = new CListOptIconItem(GetIconRowTemplates(big).first);
      line->m_kind = kRowIconLine;
      // Parents mirror the element tree: a cell points to its line and a line to the title. A
      // reflow that moves a cell has to change the element tree, the child rows and this pointer
      // together.
      line->m_parent = row.get();
      line->m_element->ModifyStyle(kWeaveStyleVisible, 0);
      row->m_element->AppendChild(line->m_element);
      row->AddChildRow(line->m_element, line);
      lines.push_back(line);
      for (int i = 0; i < n; ++i) {
        // The number comes from the cells of the whole title, not of the line, so names stay
        // distinct: with {8, 2} the second line starts at 8.
        FakeItem* soft = m.Soft(c, (L"程序" + std::to_wstring(cells.size())).c_str());
        soft->bigTp = big;
        m.Item(soft, 700, 1.0f);
        Cell* cell = new Cell(soft, big);
        cell->m_parent = line;
        cell->m_element->ModifyStyle(kWeaveStyleVisible, 0);
        line->m_element->AppendChild(cell->m_element);
        line->AddChildRow(cell->m_element, cell);
        cells.push_back(cell);
      }
    }
    // The tests read rectangles straight after construction, so the layout has to be done by then.
    host.list->UpdateLayout();
  }
  // Moves just the bottom edge and keeps the top. Height 0 gives the closed state from which an
  // expansion starts.
  void SetLineHeights(LONG h) {
    for (CListOptIconItem* line : lines) {
      RECT r = {};
      line->m_element->GetRect(&r);
      r.bottom = r.top + h;
      line->m_element->SetRect(&r, FALSE);
    }
  }
  LONG LineHeight(size_t i) const {
    RECT r = {};
    lines[i]->m_element->GetRect(&r);
    return r.bottom - r.top;
  }
  // Sends the timer message directly, so the handler has finished when this returns. A test can
  // then check heights after an exact number of steps instead of depending on the clock.
  void Tick(UINT_PTR id) { row->SendMessageW(WM_TIMER, id, 0); }
  std::wstring Status() const { return TextOf(row->m_statusText); }

  // Declared before row so that it is destroyed after it: the row keeps raw pointers to this
  // recorder.
  RecordingList calls;
  std::unique_ptr<CListOptTitleItem> row;
  std::vector<CListOptIconItem*> lines;
  std::vector<Cell*> cells;
};

TEST_F(TitleRow, EachStateShowsItsTextAnimationsAndButtons) {
  Host host;
  FakeModel m;
  FakeCategory* c = TimeCategory(m, L"开机启动项");
  Title t(host, m, c, {2});
  EXPECT_EQ(t.Status(), L"开机启动项") << "the name until a state speaks";
  EXPECT_EQ(TextOf(t.row->m_description), L"开机时自动运行的程序");
  EXPECT_FALSE(Visible(t.row->m_icon)) << "the spinner stands in for it";
  // Read by state 3 alone in the table below: 2100 ms becomes 2.1 seconds in its text.
  t.row->m_time = 2100;
  struct Case {
    int state;
    const wchar_t* text;
    bool scanning, optimising, expandShown, expandEnabled, collapseShown, collapseEnabled;
  };
  // States 1 to 4 show the expand button, usable just in state 3 where there is something to open.
  // States 6, 8 and 9 show the collapse button instead, enabled because this title has a line.
  const Case cases[] = {
      {1, L"正在扫描开机启动项", true, false, true, false, false, false},
      {2, L"开机启动项很干净", false, false, true, false, false, false},
      {3, L"可节省2.1秒", false, false, true, true, false, false},
      {4, L"正在优化启动项", false, true, true, false, false, false},
      {6, L"已取消启动项优化", false, false, false, false, true, true},
      {8, L"未检查启动项", false, false, false, false, true, true},
      {9, L"未检查启动项", false, false, false, false, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.state);
    t.row->SetState(k.state);
    EXPECT_EQ(t.Status(), k.text);
    EXPECT_EQ(Visible(t.row->m_scanningAnimation), k.scanning);
    EXPECT_EQ(Visible(t.row->m_optimisingAnimation), k.optimising);
    EXPECT_EQ(Visible(t.row->m_expandButton), k.expandShown);
    EXPECT_EQ(!Disabled(t.row->m_expandButton), k.expandEnabled);
    EXPECT_EQ(Visible(t.row->m_collapseButton), k.collapseShown);
    EXPECT_EQ(!Disabled(t.row->m_collapseButton), k.collapseEnabled);
    EXPECT_EQ(Visible(t.row->m_icon), k.state != 1);
  }
  // A clean category whose first software item shows even when empty keeps
  // its expand button usable.
  m.Sub(c)->soft.empty() ? void() : void(static_cast<FakeItem*>(m.Sub(c)->soft[0])->showEmpty = 1);
  // The loop left the row in state 9 with the collapse button showing. The flag was set after
  // Build, so SetState has to look at the software item anew to enable the button here.
  t.row->SetState(2);
  EXPECT_TRUE(Visible(t.row->m_expandButton));
  EXPECT_FALSE(Disabled(t.row->m_expandButton));
  // Stopped without lines: nothing to open.
  FakeCategory* bare = TimeCategory(m, L"服务");
  // The same state 6 gave an enabled collapse button above; without lines the row falls back to a
  // visible but disabled expand button.
  Title empty(host, m, bare, {});
  empty.row->SetState(6);
  EXPECT_TRUE(Disabled(empty.row->m_expandButton) && Disabled(empty.row->m_collapseButton));
  EXPECT_TRUE(Visible(empty.row->m_expandButton));
}

// The title's two animations get 60 ms a frame, but only where the element
// brings no delays of its own.
TEST_F(TitleRow, AnimationsKeepTheFrameDelaysTheirElementsBring) {
  CComPtr<IWeaveImage> templ;
  ASSERT_TRUE(GetTitleRowTemplate());
  FindWeaveDescendant(GetTitleRowTemplate(), CListOptTitleItem::kOptimisingAnimationId)
      ->QueryInterface(IID_IWeaveImage, reinterpret_cast<void**>(&templ));
  ASSERT_TRUE(templ);
  // The template is shared with the other tests, so delays left on it would reach every title
  // built later. Being declared after templ, this runs before templ drops its reference, which
  // keeps the raw pointer valid.
  struct Restore {
    IWeaveImage* image;
    ~Restore() { image->SetFrameDelays(0, nullptr); }
  } restore{templ};
  // The property is a count followed by that many delays, for example 4, 90, 90, 90, 120. The
  // count is capped at 63, the room left in the buffer after the first entry.
  auto delaysOf = [](IWeaveImage* image) {
    LONG buffer[64] = {};
    EXPECT_EQ(image->GetProperty(kWeavePropFrameDelays, buffer, sizeof(buffer)), S_OK);
    return std::vector<LONG>(buffer + 1, buffer + 1 + std::min<LONG>(buffer[0], 63));
  };
  const std::vector<LONG> own = {90, 90, 90, 120};
  struct Case {
    const char* what;
    std::vector<LONG> templateDelays, optimising;
  } const cases[] = {
      {"none of its own", {}, std::vector<LONG>(12, 60)},
      {"its own", own, own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Has to happen before the Title is built, because the row's element is created from this
    // template.
    templ->SetFrameDelays(LONG(c.templateDelays.size()), c.templateDelays.data());
    Host host;
    FakeModel m;
    Title t(host, m, TimeCategory(m, L"开机启动项"), {});
    ASSERT_TRUE(t.row->m_optimisingAnimation && t.row->m_scanningAnimation);
    EXPECT_EQ(delaysOf(t.row->m_optimisingAnimation), c.optimising);
    // The template change touches the optimising animation alone, so the scanning one gets the
    // default 60 ms on its six frames in both cases.
    EXPECT_EQ(delaysOf(t.row->m_scanningAnimation), std::vector<LONG>(6, 60));
  }
}

TEST_F(TitleRow, GainTextsByTimeBoostAndMissingBootTime) {
  Host host;
  FakeModel m;
  struct Case {
    const char* what;
    int bt, noBootTime;
    uint32_t time;
    float boost;
    const wchar_t* format;
    const wchar_t* want;
  };
  // 5049 ms is 5.049 s and rounds down to 5.0. 1250 ms is 1.25 s, which binary floating point
  // holds exactly, so it is a true tie: it must go up to 1.3, where rounding half to even would
  // give 1.2. A missing boot time or a zero time turns the seconds text into the smallest
  // percentage, 0.1%. A format with no conversion comes out unchanged.
  const Case cases[] = {
      {"seconds", 1, 0, 5049, 0, L"IDS_CAT_GAIN_SECONDS", L"可节省5.0秒"},
      {"a tie", 1, 0, 1250, 0, L"IDS_CAT_GAIN_SECONDS", L"可节省1.3秒"},
      {"no boot time", 1, 1, 5000, 0, L"IDS_CAT_GAIN_SECONDS", L"可提速开机0.1%"},
      {"no time", 1, 0, 0, 0, L"IDS_CAT_GAIN_SECONDS", L"可提速开机0.1%"},
      {"boost", 0, 1, 0, 3.5f, L"IDS_CAT_GAIN_PERCENT", L"可提速3.5%"},
      {"a format without its conversion", 0, 0, 0, 3.5f, L"IDS_CAT_NOCHECK", L"未检查启动项"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    FakeCategory* c = TimeCategory(m, L"c");
    c->bt = k.bt;
    c->boostDes = k.format;
    Title t(host, m, c, {1}, 0, k.noBootTime);
    // Set by hand after the build, so the text depends on the table and not on the 700 of the
    // title's one cell.
    t.row->m_time = k.time;
    t.row->m_boost = k.boost;
    t.row->SetState(3);
    EXPECT_EQ(t.Status(), k.want);
  }
}

TEST_F(TitleRow, LinesGrowOneAfterAnotherInTheirSteps) {
  Host host;
  FakeModel m;
  struct Case {
    const char* what;
    std::vector<int> lines;
    int big;
    std::vector<LONG> first, second;  // the lines' heights tick by tick
  };
  // A lone line of 126 grows by 20: six steps reach 120 and the seventh is cut to 126. With two
  // lines a step is a third of the height, 42, and the second line stays at 0 until the first is
  // full, so it starts on tick four. Big lines are 189 high and follow the same pattern with steps
  // of 30 and 63.
  const Case cases[] = {
      {"one line", {3}, 0, {20, 40, 60, 80, 100, 120, 126}, {}},
      {"two lines", {8, 2}, 0, {42, 84, 126, 126, 126, 126}, {0, 0, 0, 42, 84, 126}},
      {"one big line", {2}, 1, {30, 60, 90, 120, 150, 180, 189}, {}},
      {"two big lines", {5, 1}, 1, {63, 126, 189, 189, 189, 189}, {0, 0, 0, 63, 126, 189}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Title t(host, m, TimeCategory(m, L"c"), k.lines, k.big);
    t.SetLineHeights(0);
    t.row->Expand();
    EXPECT_TRUE(t.row->m_animating);
    EXPECT_TRUE(Disabled(t.row->m_expandButton));
    // Expand only arms the animation; this tick begins the growth. The loop below pumps no
    // messages itself, so the heights follow the ticks it sends.
    t.Tick(CListOptTitleItem::kExpandStartTimer);
    std::vector<LONG> first, second;
    for (size_t i = 0; i < k.first.size(); ++i) {
      t.Tick(CListOptTitleItem::kGrowTimer);
      first.push_back(t.LineHeight(0));
      if (!k.second.empty()) second.push_back(t.LineHeight(1));
    }
    EXPECT_EQ(first, k.first);
    EXPECT_EQ(second, k.second);
    // The row may need further ticks after the last height to notice that it is done. The limit of
    // eight makes an animation that never ends fail the next check instead of hanging the test.
    for (int i = 0; i < 8 && t.row->m_animating; ++i) t.Tick(CListOptTitleItem::kGrowTimer);
    EXPECT_FALSE(t.row->m_animating);
    EXPECT_TRUE(t.row->m_expanded);
    EXPECT_TRUE(Visible(t.row->m_collapseButton) && !Disabled(t.row->m_collapseButton));
    EXPECT_FALSE(Visible(t.row->m_expandButton));
    EXPECT_TRUE(t.calls.calls.empty()) << "no refresh while each step redraws";
    t.row->KillTimer(CListOptTitleItem::kGrowTimer);
  }
}

TEST_F(TitleRow, CollapseWaitsForTheListsEventThenShrinksBottomUp) {
  Host host;
  FakeModel m;
  Title t(host, m, TimeCategory(m, L"c"), {8, 8, 3});
  t.row->ExpandNow();
  ASSERT_EQ(t.LineHeight(2), 126);
  // A manual-reset event that starts unset. The recorder hands it to the row as the sign that the
  // detail row has closed, and once set it stays set, however often the row polls it.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  t.calls.closeEvent = event;
  t.row->Collapse();
  ASSERT_EQ(t.calls.calls.size(), 1u);
  EXPECT_EQ(t.calls.calls[0], L"CloseOpenDetails");
  for (int i = 0; i < 3; ++i) t.Tick(CListOptTitleItem::kCollapseWaitTimer);
  EXPECT_FALSE(t.row->m_animating) << "still waiting for the detail row to close";
  EXPECT_EQ(t.LineHeight(0), 126);
  // KillTimer succeeds only for a timer that exists, which proves the row was polling. The check
  // also stops that timer, so the next line has to start it again or the collapse would never
  // begin.
  EXPECT_TRUE(t.row->KillTimer(CListOptTitleItem::kCollapseWaitTimer)) << "the 100 ms wait runs";
  t.row->SetTimer(CListOptTitleItem::kCollapseWaitTimer, 100);
  SetEvent(event);
  // From here the real timers drive the row, so the test pumps messages and waits for conditions
  // rather than counting ticks.
  ASSERT_TRUE(PumpUntil([&] { return t.row->m_animating; }));
  // The bottom line goes first.
  ASSERT_TRUE(PumpUntil([&] { return t.LineHeight(2) < 126; }));
  EXPECT_EQ(t.LineHeight(0), 126);
  ASSERT_TRUE(PumpUntil([&] { return !t.row->m_animating; }, 10000));
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(t.LineHeight(i), 0);
  EXPECT_FALSE(t.row->m_expanded);
  EXPECT_EQ(t.calls.calls.back(), L"OnTitleAnimationDone");
  EXPECT_TRUE(Visible(t.row->m_expandButton) && !Disabled(t.row->m_expandButton));
  CloseHandle(event);
}

TEST_F(TitleRow, SpacerFollowsEveryCategoryButTheLast) {
  Host host;
  FakeModel m;
  Title first(host, m, TimeCategory(m, L"a"), {2});
  Title last(host, m, TimeCategory(m, L"b"), {2});
  first.row->PlaceSpacer();
  last.row->PlaceSpacer();
  ASSERT_TRUE(first.row->m_spacer);
  CComPtr<IWeaveElement> parent;
  first.row->m_spacer->GetParentElement(&parent);
  EXPECT_EQ(parent.p, host.list.p);
  // Two titles and one spacer.
  EXPECT_EQ(GetWeaveChildCount(host.list), 3u);
  // GetParentElement writes over the pointer, so the reference from the first call must go before
  // it is used again.
  parent.Release();
  // Either outcome passes for the last category: no spacer was created, or one exists but is in no
  // parent.
  if (last.row->m_spacer) last.row->m_spacer->GetParentElement(&parent);
  EXPECT_FALSE(parent) << "no spacer after the last category";
  // Placed again, the old one goes.
  first.row->PlaceSpacer();
  // A second spacer left beside the first would make this 4.
  EXPECT_EQ(GetWeaveChildCount(host.list), 3u);
  SaveWindowPng(host.hwnd, L"richrows_titles_spacer.png");
}

TEST_F(TitleRow, TipShowsTheNoteBesideTheStatusAndFadesIn) {
  Host host;
  FakeModel m;
  FakeCategory* c = TimeCategory(m, L"c");
  Title none(host, m, c, {1});
  none.row->ShowTip();
  // IsWindow comes first because without a window there is no timer to ask about. A successful
  // KillTimer would mean that a fade had started.
  EXPECT_FALSE(none.row->IsWindow() && none.row->KillTimer(CListOptTitleItem::kTipFadeTimer)) << "no note, no tip";
  c->firstNote = L"有1项建议保留";
  Title t(host, m, c, {1});
  t.row->m_time = 2100;
  t.row->SetState(3);
  t.row->ShowTip();
  EXPECT_EQ(TextOf(t.row->m_tipText), L"有1项建议保留");
  ASSERT_TRUE(PumpUntil([&] { return GetElementAlpha(t.row->m_tip) == 255; }));
  EXPECT_TRUE(Visible(t.row->m_tip));
  RECT s = {}, tip = {}, x = {};
  t.row->m_statusText->GetRect(&s);
  t.row->m_tip->GetRect(&tip);
  t.row->m_tipText->GetRect(&x);
  // The tip starts 7 to the right of the status text. Its width is the note's plus 43: 24 in front
  // of the text and 19 behind it, so it follows the length of the note.
  EXPECT_EQ(tip.left, s.right + 7);
  EXPECT_EQ(tip.right - tip.left, 43 + (x.right - x.left));
  EXPECT_EQ(x.left, 24);
  t.row->SetState(2);
  EXPECT_FALSE(Visible(t.row->m_tip)) << "only the problem state keeps it";
}

TEST_F(TitleRow, RemovingACellReflowsTheLaterLines) {
  Host host;
  FakeModel m;
  Title t(host, m, TimeCategory(m, L"c"), {8, 8, 8});
  Cell* gone = t.cells[0];
  t.row->ReflowAfterRemoval(gone->m_element, t.lines[0]->m_element);
  EXPECT_EQ(GetWeaveChildCount(t.lines[0]->m_element), 8u);
  EXPECT_EQ(GetWeaveChildCount(t.lines[1]->m_element), 8u);
  EXPECT_EQ(GetWeaveChildCount(t.lines[2]->m_element), 7u);
  // The removed cell must be gone from the child rows as well as from the elements, and the moved
  // cell must be found in its new line. After that the line no longer refers to the removed cell,
  // so the test deletes it.
  EXPECT_EQ(t.lines[0]->GetChildRow(gone->m_element), nullptr);
  EXPECT_EQ(t.lines[0]->GetChildRow(t.cells[8]->m_element), t.cells[8]);
  EXPECT_EQ(t.cells[8]->m_parent, t.lines[0]);
  delete gone;
  // From the last line only the cell goes.
  t.row->ReflowAfterRemoval(t.cells[23]->m_element, t.lines[2]->m_element);
  EXPECT_EQ(GetWeaveChildCount(t.lines[2]->m_element), 6u);
  EXPECT_EQ(GetWeaveChildCount(t.lines[1]->m_element), 8u);

  // A line left empty is taken out of the title and remembered.
  Title two(host, m, TimeCategory(m, L"d"), {8, 1});
  // Cell 8, the only one in the second line, moves up to fill the gap, which leaves its old line
  // empty.
  two.row->ReflowAfterRemoval(two.cells[0]->m_element, two.lines[0]->m_element);
  EXPECT_EQ(GetWeaveChildCount(two.lines[0]->m_element), 8u);
  ASSERT_EQ(two.row->m_emptiedRows.size(), 1u);
  EXPECT_EQ(two.row->m_emptiedRows[0].p, two.lines[1]->m_element.p);
  CComPtr<IWeaveElement> parent;
  two.lines[1]->m_element->GetParentElement(&parent);
  EXPECT_FALSE(parent);
  // Not a line of this title: nothing.
  two.row->ReflowAfterRemoval(t.cells[9]->m_element, t.lines[1]->m_element);
  // The cell and the line do belong together, but in the other title, so the call must leave that
  // line at its 8 cells.
  EXPECT_EQ(GetWeaveChildCount(t.lines[1]->m_element), 8u);
}

TEST_F(TitleRow, TotalsAndTheScanResultState) {
  Host host;
  FakeModel m;
  Title t(host, m, TimeCategory(m, L"c"), {2, 1});
  t.row->RecalcTotals();
  // Three cells of 700 and 1.0 each.
  EXPECT_EQ(t.row->m_time, 2100u);
  EXPECT_FLOAT_EQ(t.row->m_boost, 3.0f);
  EXPECT_EQ(t.row->ComputeScanResultState(nullptr), 3);
  OptItemSet all;
  for (Cell* cell : t.cells) all.insert(static_cast<IOptSoftItem*>(cell->m_model)->GetOptItem(0));
  // The set names items to leave out. With all three excluded nothing remains to gain, so the
  // result falls from 3 to 2, the clean state.
  EXPECT_EQ(t.row->ComputeScanResultState(&all), 2);
  // Which item comes first in the set doesn't matter, since all have the same time and boost.
  OptItemSet one = {*all.begin()};
  t.row->AddChildTotals(&one);
  // Two cells remain, 2 * 700. The earlier 2100 is replaced, not added to, so the call starts its
  // sums afresh.
  EXPECT_EQ(t.row->m_time, 1400u);
  EXPECT_FLOAT_EQ(t.row->m_boost, 2.0f);
}

TEST_F(TitleRow, OneTitleInEachState) {
  Host host;
  FakeModel m;
  // Held by pointer because each row keeps the address of its Title's recorder. A Title stored by
  // value would move when the vector grows and leave that address dangling.
  std::vector<std::unique_ptr<Title>> titles;
  const int states[] = {1, 2, 3, 4, 6, 8, 9};
  for (int s : states) {
    FakeCategory* c = TimeCategory(m, (L"分类 " + std::to_wstring(s)).c_str());
    if (s == 3) c->firstNote = L"有1项建议保留";
    titles.emplace_back(new Title(host, m, c, {2}));
    titles.back()->SetLineHeights(0);
    titles.back()->row->m_time = 3400;
    titles.back()->row->SetState(s);
    if (s == 3) titles.back()->row->ShowTip();
  }
  host.list->UpdateLayout();
  // Index 2 is state 3, the one title with a note. The picture waits until its tip is fully
  // opaque, so it doesn't catch the fade halfway.
  ASSERT_TRUE(PumpUntil([&] { return GetElementAlpha(titles[2]->row->m_tip) == 255; }));
  EXPECT_TRUE(SaveWindowPng(host.hwnd, L"richrows_title_states.png"));
  titles[1]->row->ExpandNow();
  host.list->UpdateLayout();
  EXPECT_TRUE(SaveWindowPng(host.hwnd, L"richrows_title_expanded.png"));
}

}  // namespace
