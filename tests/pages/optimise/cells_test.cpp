// Software-item cells under a line of the host's list: states and their
// texts, check clicks, real hover and the ignore slide, the icon poll.
#include <gtest/gtest.h>

#include <memory>

#include "module/config/skinconfig.h"
#include "module/suite/iconloader.h"
#include "pages/optimise/iconcell.h"
#include "tests/common/fake_optmodel.h"
#include "tests/pages/optimise/rows_fixture.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace {

using namespace rows_test;
using velox_test::FakeItem;
using velox_test::FakeModel;

// The cells need the shared engine and the list templates, which are set up only in the copy of
// the test that runs inside the fixture suite. Elsewhere the cases are skipped and do not fail.
class Cells : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kSuite.InCopy()) GTEST_SKIP() << "runs in the fixture suite";
    ASSERT_EQ(SharedLoader(), 1);
    ASSERT_TRUE(GetListTemplates().root);
  }
};

// A line of the host's list that cells are appended to.
struct Line {
  // The cloned row template brings children of its own. They are removed so that the line holds
  // only the cells a case adds, and the visible style is set before the line joins the host's
  // list.
  explicit Line(Host& host, int big = 0) {
    CComPtr<IWeaveLayoutBuilder> builder = host.builder;
    CloneWeaveTemplate(builder, &element, GetIconRowTemplates(big).first);
    if (!element || !host.list) return;
    element->RemoveAllChildren();
    element->ModifyStyle(kWeaveStyleVisible, 0);
    host.list->AppendChild(element);
    host.list->UpdateLayout();
  }
  // Builds a cell in a fixed order: the callback, the notify window and the loader are set before
  // Create. The caller owns the cell, while the element is attached to it by raw pointer. If the
  // template cannot be cloned, the cell comes back without having been created.
  template <class Cell>
  std::unique_ptr<Cell> Add(Host& host, IOptSoftItem* soft, SHORT check = 1, const wchar_t* iconPath = nullptr,
                            FileIconLoader* loader = nullptr, int noBootTime = 0, int big = 0) {
    std::unique_ptr<Cell> cell(new Cell(GetSharedListResources(), noBootTime));
    cell->m_listCallback = &calls;
    cell->m_notifyWindow = host.hwnd;
    cell->m_iconLoader = loader;
    CComPtr<IWeaveElement> e;
    CloneWeaveTemplate(host.builder, &e, GetIconRowTemplates(big).second);
    if (!e) return cell;
    e->ModifyStyle(kWeaveStyleVisible, 0);
    element->AppendChild(e);
    element->UpdateLayout();
    // A null software item is allowed and gives an empty name and a time of 0.
    cell->Create(e, soft, 0, iconPath, check, soft ? soft->GetName() : L"", soft ? soft->GetTime() : 0);
    cell->m_kind = kRowCell;
    CRichListItemBase::Attach(e, cell.get());
    e->SetAlpha(255);
    host.list->UpdateLayout();
    return cell;
  }
  CComPtr<IWeaveElement> element;
  // The cells keep a pointer to this recorder, so a line has to outlive its cells. The cases
  // declare the line first, which makes the cells go first.
  RecordingList calls;
};

std::wstring Status(CListIconChildrenItem& c) { return TextOf(c.m_statusLabel); }

TEST_F(Cells, StatesFromTheItemsAtCreation) {
  struct Case {
    const char* what;
    std::vector<uint32_t> times;
    bool allIgnored;
    int noBootTime;
    int state;
    const wchar_t* status;
  };
  // The times of the items are added up: 1000 + 500 ms reads as 1.5 seconds. 1250 ms is exactly
  // 1.25 seconds, and the text must round that tie up to 1.3. A total of 0 gives state 2, and
  // items that are all ignored give state 4 whatever their times.
  const Case cases[] = {
      {"1500 ms", {1000, 500}, false, 0, 1, L"可提速1.5秒"},
      {"a tie of 1250 ms", {1250}, false, 0, 1, L"可提速1.3秒"},
      {"0 ms", {0}, false, 0, 2, L"待优化"},
      {"no boot time", {1500}, false, 1, 1, L"待优化"},
      {"all ignored", {1500, 300}, true, 0, 4, L"已优化"},
  };
  Host host;
  ASSERT_TRUE(host.list);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeModel m;
    FakeItem* soft = m.Soft(m.Category(L"c"), L"程序");
    // The ignored flags are set before the cell is made because the state checked below is the one
    // worked out at creation.
    for (uint32_t t : c.times) m.Item(soft, t)->ignored = c.allIgnored;
    Line line(host);
    auto cell = line.Add<CListIconChildrenItem>(host, soft, 1, nullptr, nullptr, c.noBootTime);
    EXPECT_EQ(cell->m_state, c.state);
    EXPECT_EQ(Status(*cell), c.status);
    // State 4 is the finished one: the check box goes, the cell is disabled and the status icon
    // changes. The other states keep the pending icon.
    EXPECT_EQ(Visible(cell->m_checkBox), c.state != 4);
    EXPECT_EQ(Disabled(cell->m_element), c.state == 4);
    EXPECT_EQ(
        ImageOf(cell->m_statusIcon).find(c.state == 4 ? L"list_optimized" : L"list_pending") != std::wstring::npos,
        true)
        << ImageOf(cell->m_statusIcon);
    WORD alpha = 0;
    cell->m_element->SetAlpha(0);
    // Asked directly, ComputeState gives 2 for the cells created in state 1 or 2. Once showEmpty
    // is set, the same cells give 1. The ignored case stays at 4 both times, so ignored items win
    // over showEmpty.
    EXPECT_EQ(cell->ComputeState(nullptr), c.state == 1 || c.state == 2 ? 2 : c.state);
    soft->showEmpty = 1;
    EXPECT_EQ(cell->ComputeState(nullptr), c.state == 4 ? 4 : 1);
    (void)alpha;
  }
}

TEST_F(Cells, AFormatWithAStrayConversionIsShownAsItStands) {
  // The seconds format comes from the theme: one that asks for a string
  // must not be run.
  CComPtr<IWeaveResource> odd;
  std::wstring file = kSuite.Root() + L"\\odd_texts.xml";
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  const char xml[] =
      "<resources><string name=\"IDS_DETAIL_SECONDS\">%s %0.1f</string>"
      "<string name=\"IDS_PENDING\">P</string></resources>";
  DWORD written = 0;
  // The size is reduced by one so that the terminating zero of the array does not end up in the
  // XML file.
  WriteFile(h, xml, DWORD(sizeof(xml) - 1), &written, nullptr);
  CloseHandle(h);
  IWeaveResource* slot = nullptr;
  ASSERT_EQ(LoadWeaveResources(&slot, file.c_str()), S_OK);
  Host host;
  FakeModel m;
  FakeItem* soft = m.Soft(m.Category(L"c"), L"s");
  m.Item(soft, 1500);
  Line line(host);
  // The cell is given the address of the resource pointer, so the slot has to stay valid as long
  // as the cell lives. That is why the cell is reset before the slot is released at the end.
  std::unique_ptr<CListIconChildrenItem> cell(new CListIconChildrenItem(&slot, 0));
  CComPtr<IWeaveElement> e;
  CloneWeaveTemplate(host.builder, &e, GetIconRowTemplates(0).second);
  line.element->AppendChild(e);
  cell->Create(e, soft, 0, nullptr, 1, L"s", 1500);
  EXPECT_EQ(cell->m_state, 1);
  // The state is still worked out from the 1500 ms. Only the text falls back, to the format string
  // itself with nothing put into it.
  EXPECT_EQ(Status(*cell), L"%s %0.1f");
  cell.reset();
  slot->Release();
}

TEST_F(Cells, CheckClicksFromPartlyTickedToTickedToClear) {
  Host host;
  FakeModel m;
  FakeItem* soft = m.Soft(m.Category(L"c"), L"s");
  m.Item(soft, 500);
  m.Item(soft, 700);
  Line line(host);
  // A check of 2 means partly ticked. Clicks never lead back to it here: the first goes from 2 to
  // 1, and later ones swap between 0 and 1.
  auto cell = line.Add<CListIconChildrenItem>(host, soft, 2);
  SHORT v = -1;
  cell->m_checkBox->GetCheck(&v);
  EXPECT_EQ(v, 2);
  auto click = EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick");
  const UINT counted = RegisterWindowMessageW(L"msg_update_checked_items_count_summary");
  for (SHORT want : {1, 0, 1}) {
    ASSERT_TRUE(click(cell->m_element, CListIconChildrenItem::kCheckBoxId));
    cell->m_checkBox->GetCheck(&v);
    EXPECT_EQ(v, want);
    MSG msg;
    // The filter takes only the registered message out of the queue, one for each click. A click
    // that posted nothing would fail in its own turn of the loop.
    EXPECT_TRUE(PeekMessageW(&msg, host.hwnd, counted, counted, PM_REMOVE)) << "the page recounts";
  }
  ASSERT_EQ(line.calls.calls.size(), 3u);
  EXPECT_EQ(line.calls.calls[0], L"OnSoftItemCheckChanged 1 0");
  EXPECT_EQ(line.calls.calls[1], L"OnSoftItemCheckChanged 0 0");
  EXPECT_EQ(cell->m_checkValue, 1) << "clicks keep the value given at creation once it left 2";

  // The check follows the item's aggregate state, or the value given; not
  // in state 4.
  struct Sync {
    int32_t itemState;
    const SHORT* value;
    SHORT want;
  };
  const SHORT five = 5, zero = 0;
  // Without a value the item's aggregate state decides: 0 gives ticked, 1 clear and 2 partly
  // ticked. A value given overrides it and is reduced to a plain tick, so 5 is stored as 1 even
  // though the item's state asks for clear.
  const Sync syncs[] = {{0, nullptr, 1}, {1, nullptr, 0}, {2, nullptr, 2}, {1, &five, 1}, {0, &zero, 0}};
  for (const Sync& s : syncs) {
    soft->checkState = s.itemState;
    cell->SyncCheckFromItem(s.value, 1);
    cell->m_checkBox->GetCheck(&v);
    EXPECT_EQ(v, s.want);
    EXPECT_EQ(cell->m_checkValue, s.want);
  }
  // The second figure in the record is the flag handed to SyncCheckFromItem. It is 1 here and 0
  // after a click, so the list can tell the two apart.
  EXPECT_EQ(line.calls.calls.back(), L"OnSoftItemCheckChanged 0 1");
  cell->SetState(4);
  size_t before = line.calls.calls.size();
  cell->SyncCheckFromItem(&five, 0);
  // In state 4 the sync returns without telling the list, so the number of recorded calls must not
  // grow.
  EXPECT_EQ(line.calls.calls.size(), before);
}

TEST_F(Cells, CheckAfterARunAndFiguresOfTheSelectedItems) {
  Host host;
  FakeModel m;
  FakeItem* soft = m.Soft(m.Category(L"c"), L"s");
  FakeItem* a = m.Item(soft, 1234, 1.0f);
  FakeItem* b = m.Item(soft, 40, 2.0f);
  FakeItem* c = m.Item(soft, 900, 0.5f);
  Line line(host);
  auto cell = line.Add<CListIconChildrenItem>(host, soft, 0);
  struct Case {
    OptItemSet optimised, checked;
    SHORT want;
  };
  // Optimised and ticked items count together against the three items of the cell. None gives 0,
  // one of three gives 2, and a and b optimised with c ticked make three of three and give 1.
  const Case cases[] = {{{}, {}, 0}, {{}, {a}, 2}, {{}, {a, b, c}, 1}, {{a, b}, {c}, 1}, {{a, b, c}, {}, 1}};
  for (const Case& k : cases) {
    cell->SyncCheckAfterRun(k.optimised, k.checked);
    SHORT v = -1;
    cell->m_checkBox->GetCheck(&v);
    EXPECT_EQ(v, k.want);
  }
  // The ignored item drops out of the figures, which leaves a and c. Their count is 2, their boost
  // 1.0 + 0.5 = 1.5, and their time 1234 + 900 = 2134, kept in whole hundreds as 2100.
  b->ignored = 1;
  cell->ComputeFigures({a, b, c});
  EXPECT_EQ(cell->m_problemCount, 2);
  EXPECT_EQ(cell->m_time, 2100u);
  EXPECT_FLOAT_EQ(cell->m_boost, 1.5f);
  OptItemSet excluded = {a, c};
  // With a and c excluded and b ignored no item is left to act on, which counts as finished.
  EXPECT_EQ(cell->ComputeState(&excluded), 4);
}

TEST_F(Cells, ClickAreaOverTheCheckBoxActsAsACheckClick) {
  Host host;
  FakeModel m;
  FakeItem* soft = m.Soft(m.Category(L"c"), L"s");
  m.Item(soft, 500);
  Line line(host);
  auto cell = line.Add<CListIconChildrenItem>(host, soft, 1);
  // The command carries no coordinates, so the cell has to look at the real pointer position to
  // tell a click on the check box from one elsewhere. The pointer is therefore moved before the
  // message is sent.
  MoveTo(host.hwnd, CenterOf(cell->m_element, CListIconChildrenItem::kCheckBoxId));
  // Moving the pointer over the cell may already have been recorded. Clearing the list makes the
  // count below that of the click alone.
  line.calls.calls.clear();
  cell->OnWeaveMessage(WM_COMMAND, CListIconChildrenItem::kClickAreaId, 0, nullptr);
  SHORT v = -1;
  cell->m_checkBox->GetCheck(&v);
  EXPECT_EQ(v, 0);
  ASSERT_EQ(line.calls.calls.size(), 1u);
  EXPECT_EQ(line.calls.calls[0], L"OnSoftItemCheckChanged 0 0");
  // Elsewhere on the cell it opens the details.
  MoveTo(host.hwnd, CenterOf(cell->m_element, CListIconChildrenItem::kIconImageId));
  cell->OnWeaveMessage(WM_COMMAND, CListIconChildrenItem::kClickAreaId, 0, nullptr);
  EXPECT_EQ(line.calls.calls.back(), L"OnToggleDetails");
  cell->OnWeaveMessage(WM_COMMAND, 0x1234, 0, nullptr);
  // The high word of the command's wParam is the notification code. With a code of 1, even the
  // check box's own id is ignored.
  cell->OnWeaveMessage(WM_COMMAND, MAKEWPARAM(CListIconChildrenItem::kCheckBoxId, 1), 0, nullptr);
  EXPECT_EQ(line.calls.calls.size(), 2u) << "other ids and notification codes do nothing";
}

TEST_F(Cells, HoverShowsTheDetailsTextAndTheIgnoreButtonAfterTheSlide) {
  Host host;
  FakeModel m;
  FakeItem* soft = m.Soft(m.Category(L"c"), L"s");
  m.Item(soft, 1500);
  Line line(host);
  auto cell = line.Add<CListIconChildrenItem>(host, soft, 1);
  // The pointer starts off the cell, so that the move onto it below is a real change from outside
  // to inside.
  MoveTo(host.hwnd, {2, 2});
  DrainMessages();
  ASSERT_EQ(Status(*cell), L"可提速1.5秒");
  MoveTo(host.hwnd, CenterOf(cell->m_element, CListIconChildrenItem::kIconImageId));
  EXPECT_EQ(cell->m_hovered, 1);
  EXPECT_EQ(Status(*cell), L"查看详情");
  EXPECT_FALSE(Visible(cell->m_ignoreButton)) << "not before the slide arrives";
  ASSERT_TRUE(PumpUntil([&] { return Visible(cell->m_ignoreButton); }));
  RECT s = {}, b = {};
  cell->m_slidePanel->GetRect(&s);
  cell->m_ignoreButton->GetRect(&b);
  // The slide stops with the panel's left edge 8 pixels inside the button's right edge, so the two
  // overlap slightly.
  EXPECT_EQ(s.left, b.right - 8);
  EXPECT_EQ(GetElementAlpha(cell->m_highlight), 255);
  SaveWindowPng(host.hwnd, L"richrows_cell_hover.png");

  // Ignore: the list hears it, the highlight goes.
  auto click = EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick");
  ASSERT_TRUE(click(cell->m_element, CListIconChildrenItem::kIgnoreButtonId));
  EXPECT_EQ(line.calls.calls.back(), L"OnIgnoreGroup");
  // The highlight goes although the pointer has not left the cell, so the ignore click must clear
  // it itself and not wait for the leave.
  EXPECT_EQ(GetElementAlpha(cell->m_highlight), 0);

  MoveTo(host.hwnd, {2, 2});
  EXPECT_EQ(cell->m_hovered, 0);
  EXPECT_EQ(Status(*cell), L"可提速1.5秒");
  EXPECT_FALSE(Visible(cell->m_ignoreButton));
  // The text and the button change back at once, but the panel slides home over several ticks. Its
  // resting place is x 6.
  ASSERT_TRUE(PumpUntil([&] {
    RECT r = {};
    cell->m_slidePanel->GetRect(&r);
    return r.left == 6;
  }));

  // With the details open, leaving keeps the details text.
  cell->m_expanded = 1;
  MoveTo(host.hwnd, CenterOf(cell->m_element, CListIconChildrenItem::kIconImageId));
  MoveTo(host.hwnd, {2, 2});
  EXPECT_EQ(Status(*cell), L"查看详情");
}

// The ignore button draws its glyphs from the theme's small-image folder.
TEST_F(Cells, TheIgnoreButtonTakesItsGlyphsFromTheSmallImageFolder) {
  Host host;
  Line line(host);
  FakeModel m;
  FakeItem* s = m.Soft(m.Category(L"c"), L"程序");
  m.Item(s, 800, 1.0f);
  auto cell = line.Add<CListIconChildrenItem>(host, s);
  ASSERT_TRUE(cell->m_ignoreButton);
  CComPtr<IWeaveProperties> props;
  ASSERT_EQ(cell->m_ignoreButton->QueryInterface(IID_IWeaveProperties, reinterpret_cast<void**>(&props)), S_OK);
  CComBSTR folder;
  ASSERT_EQ(props->GetStringProperty(kWeavePropImageFontFolder, &folder), S_OK);
  const CString expected = GetSmallImageThemeFolder();
  // Without this check an unset folder property and an empty expected folder would compare as
  // equal and the case would pass on nothing.
  ASSERT_FALSE(expected.IsEmpty());
  EXPECT_EQ(std::wstring(folder ? folder.m_str : L""), std::wstring(expected.GetString()));
  EXPECT_EQ(std::wstring(expected.GetString()).find(kSuite.Root()), 0u) << "inside the suite";
}

TEST_F(Cells, AnIconThatNeverArrivesStopsThePollAfterTwelve) {
  Host host;
  FakeModel m;
  FakeItem* soft = m.Soft(m.Category(L"c"), L"s");
  m.Item(soft, 500);
  FileIconLoader loader;
  Line line(host);
  std::wstring missing = kSuite.Root() + L"\\no\\such\\program.exe";
  auto cell = line.Add<CListIconChildrenItem>(host, soft, 1, missing.c_str(), &loader);
  // A path and a loader start the poll at creation. The default picture is shown meanwhile, so the
  // cell is not blank while it waits.
  EXPECT_TRUE(cell->IsTimerRunning());
  EXPECT_NE(ImageOf(cell->m_iconImage).find(L"list_soft48"), std::wstring::npos);
  ASSERT_TRUE(PumpUntil([&] { return !cell->IsTimerRunning(); }, 10000));
  EXPECT_EQ(cell->m_iconPolls, 11u) << "twelve polls: eleven empty ones counted, the twelfth gives up";
  EXPECT_EQ(cell->m_iconFinal, 1);
  EXPECT_NE(ImageOf(cell->m_iconImage).find(L"list_soft48"), std::wstring::npos) << "the default icon stays";
  // A file with an icon replaces the picture by a drawn icon.
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  auto drawn = line.Add<CListIconChildrenItem>(host, soft, 1, self, &loader);
  ASSERT_TRUE(PumpUntil([&] { return !drawn->IsTimerRunning(); }, 10000));
  EXPECT_EQ(drawn->m_iconFinal, 1);
  // The drawn icon is checked only if the loader delivered one. A test program without an icon of
  // its own still has to end the poll and set the final flag.
  if (drawn->m_drawnIcon) {
    EXPECT_FALSE(Visible(drawn->m_iconImage));
    EXPECT_EQ(GetWeaveElementId(Find(drawn->m_element, 10021)), 10021);
  }
}

TEST_F(Cells, ALineOfEightCellsInTheirStates) {
  Host host;
  FakeModel m;
  Line line(host);
  std::vector<std::unique_ptr<CListIconChildrenItem>> cells;
  const uint32_t times[8] = {1500, 0, 3200, 800, 0, 2100, 400, 1200};
  for (int i = 0; i < 8; ++i) {
    FakeItem* soft = m.Soft(m.Category(L"c"), (L"程序 " + std::to_wstring(i)).c_str());
    // Cells 2 and 5 are ignored as a whole, so they show state 4 in spite of times of 3200 and
    // 2100 ms.
    m.Item(soft, times[i])->ignored = i == 2 || i == 5;
    // Cells 0, 3 and 6 start partly ticked and the others ticked, so the saved picture shows both
    // kinds of check box.
    cells.push_back(line.Add<CListIconChildrenItem>(host, soft, i % 3 == 0 ? 2 : 1));
  }
  RECT r0 = {}, r7 = {};
  cells[0]->m_element->GetRect(&r0);
  cells[7]->m_element->GetRect(&r7);
  // Each cell is 145 pixels wide with no gap, so the eighth starts 7 * 145 = 1015 pixels after the
  // first.
  EXPECT_EQ(r7.left - r0.left, 7 * 145) << "cells dock side by side";
  EXPECT_EQ(cells[2]->m_state, 4);
  EXPECT_EQ(cells[1]->m_state, 2);
  EXPECT_EQ(cells[3]->m_state, 1);
  MoveTo(host.hwnd, CenterOf(cells[6]->m_element, CListIconChildrenItem::kIconImageId));
  ASSERT_TRUE(PumpUntil([&] { return Visible(cells[6]->m_ignoreButton); }));
  EXPECT_TRUE(SaveWindowPng(host.hwnd, L"richrows_icon_line.png"));
  MoveTo(host.hwnd, {2, 2});
}

}  // namespace
