// The disk-check cell: its texts and pictures by state, the background that
// follows the check box, and the progress ring's poll and fades.
#include <gtest/gtest.h>

#include <memory>

#include "engine/scanmodel.h"
#include "pages/optimise/diskcell.h"
#include "tests/common/fake_optmodel.h"
#include "tests/pages/optimise/rows_fixture.h"
#include "ui/weave/customdraw.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace {

using namespace rows_test;
using velox_test::FakeItem;
using velox_test::FakeModel;

// The engine half of a custom element answers only its own views.
bool RingVisible(IWeaveCustomElement* ring) {
  // Stays 0 when ring is null, so a missing ring counts as hidden.
  DWORD style = 0;
  if (ring) ring->GetStyle(&style);
  return (style & kWeaveStyleVisible) != 0;
}

// Each test has its own host and model, gets a software item from DiskItem and a finished cell
// from Build. The solid-state answer is shared beyond a single test, so TearDown puts it back to
// -1, unknown.
class DiskCell : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kSuite.InCopy()) GTEST_SKIP() << "runs in the fixture suite";
    ASSERT_EQ(SharedLoader(), 1);
    ASSERT_TRUE(GetListTemplates().root);
  }
  void TearDown() override { SetSsdAnswer(-1); }

  // A disk item in a big line of the host's list.
  FakeItem* DiskItem(FakeModel& m, int progress) {
    FakeItem* soft = m.Soft(m.Category(L"磁盘"), L"磁盘碎片整理");
    soft->bigTp = 1;
    // Anything but 0 here makes the cell create a progress ring; with 0, m_defragRing stays null.
    soft->progress = progress;
    // Texts may be given literally, as here, or as the name of a string resource, as in the next
    // two fields. The cell shows the resource's text for those.
    soft->problemDesc = L"碎片较多，建议整理";
    soft->okDesc = L"IDS_DISK_OK";
    soft->ssdDesc = L"IDS_DISK_SSD";
    soft->safeImage = L"IDI_DISK_SAFE";
    soft->problemImage = L"IDI_DISK_PROBLEM";
    soft->imageIds = L"IDI_DISK_PICTURE";
    soft->problemImageIds = L"IDI_DISK_PICTURE_PROBLEM";
    m.Item(soft, 3000);
    return soft;
  }
  // Puts a new cell into a fresh big line of the host's list and returns it to the test, which
  // owns it. The callback is set before Create, and the layout runs last so that rectangles are
  // ready.
  std::unique_ptr<CListDiskChildItem> Build(Host& host, IOptSoftItem* soft) {
    // Lets go of an earlier line first, because CComPtr's address operator expects an empty
    // pointer.
    line.Release();
    CloneWeaveTemplate(host.builder, &line, GetIconRowTemplates(1).first);
    line->ModifyStyle(kWeaveStyleVisible, 0);
    host.list->AppendChild(line);
    std::unique_ptr<CListDiskChildItem> cell(new CListDiskChildItem(GetSharedListResources(), 0));
    cell->m_listCallback = &calls;
    CComPtr<IWeaveElement> e;
    CloneWeaveTemplate(host.builder, &e, GetIconRowTemplates(1).second);
    e->ModifyStyle(kWeaveStyleVisible, 0);
    line->AppendChild(e);
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which does not compile
    // in a function that returns one.
    EXPECT_EQ(cell->Create(e, soft, 0, nullptr, 1, soft->GetName(), soft->GetTime()), 1);
    cell->m_kind = kRowCell;
    host.list->UpdateLayout();
    return cell;
  }
  CComPtr<IWeaveElement> line;
  RecordingList calls;
};

TEST_F(DiskCell, StatesShowTheItemsTextsAndPictures) {
  Host host;
  FakeModel m;
  FakeItem* soft = DiskItem(m, 0);
  auto cell = Build(host, soft);
  // A cell created checked starts in state 1, which shows the problem text and pictures of the
  // item.
  EXPECT_EQ(cell->m_state, 1);
  EXPECT_EQ(TextOf(cell->m_statusLabel), L"碎片较多，建议整理");
  EXPECT_NE(ImageOf(cell->m_statusIcon).find(L"disk_problem"), std::wstring::npos);
  EXPECT_NE(ImageOf(cell->m_iconImage).find(L"disk_picture_problem"), std::wstring::npos);
  EXPECT_NE(ImageOf(cell->m_highlight).find(L"disk_bk_check"), std::wstring::npos);
  EXPECT_FALSE(cell->m_defragRing) << "no ring without the progress attribute";
  EXPECT_FALSE(cell->m_ignoreButton);
  EXPECT_FALSE(cell->m_slidePanel);

  // State 3 is the cancelled one: the label says so and the background changes to the unchecked
  // picture.
  cell->SetState(3);
  EXPECT_EQ(TextOf(cell->m_statusLabel), L"已取消");
  EXPECT_NE(ImageOf(cell->m_highlight).find(L"disk_bk_normal"), std::wstring::npos);

  struct Case {
    const char* what;
    int32_t ssd;
    const wchar_t* ssdDesc;
    const wchar_t* want;
  };
  // The special text needs both an answer of 1 and a non-empty ssdDesc. Answers of 0 and -1, or an
  // empty text, fall back to the ordinary finished text.
  const Case cases[] = {
      {"not a solid-state disk", 0, L"IDS_DISK_SSD", L"磁盘检查已完成"},
      {"solid-state disk", 1, L"IDS_DISK_SSD", L"固态硬盘无需整理"},
      {"solid-state disk, no text for it", 1, L"", L"磁盘检查已完成"},
      {"unknown", -1, L"IDS_DISK_SSD", L"磁盘检查已完成"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both values must be in place before SetState. The same cell enters state 4 four times, so
    // the call has to refresh the label even when the state stays the same.
    SetSsdAnswer(c.ssd);
    soft->ssdDesc = c.ssdDesc;
    cell->SetState(4);
    EXPECT_EQ(TextOf(cell->m_statusLabel), c.want);
    EXPECT_NE(ImageOf(cell->m_statusIcon).find(L"disk_safe"), std::wstring::npos);
    // The dot matters: without it the name of the problem picture would match too.
    EXPECT_NE(ImageOf(cell->m_iconImage).find(L"disk_picture."), std::wstring::npos) << ImageOf(cell->m_iconImage);
    EXPECT_FALSE(Visible(cell->m_checkBox));
    EXPECT_TRUE(Disabled(cell->m_element));
  }
}

TEST_F(DiskCell, TheBackgroundFollowsTheCheckBox) {
  Host host;
  FakeModel m;
  auto cell = Build(host, DiskItem(m, 0));
  auto click = EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick");
  ASSERT_TRUE(click(cell->m_element, CListDiskChildItem::kDiskCheckBoxId));
  SHORT v = -1;
  cell->m_checkBox->GetCheck(&v);
  EXPECT_EQ(v, 0);
  EXPECT_NE(ImageOf(cell->m_highlight).find(L"disk_bk_normal"), std::wstring::npos);
  // The click area over the check box: check and background together.
  MoveTo(host.hwnd, CenterOf(cell->m_element, CListDiskChildItem::kDiskCheckBoxId));
  // The message goes straight to the cell, as if the area over the box had been clicked. The box
  // does not toggle itself on this path, so the cell has to set the check.
  cell->OnWeaveMessage(WM_COMMAND, CListDiskChildItem::kDiskClickAreaId, 0, nullptr);
  cell->m_checkBox->GetCheck(&v);
  EXPECT_EQ(v, 1);
  EXPECT_NE(ImageOf(cell->m_highlight).find(L"disk_bk_check"), std::wstring::npos);
  // One call for the click on the box and one for the area, so neither path reports twice.
  ASSERT_EQ(calls.calls.size(), 2u);
  EXPECT_EQ(calls.calls[1], L"OnSoftItemCheckChanged 1 0");
  MoveTo(host.hwnd, {2, 2});
}

TEST_F(DiskCell, PollOfAReadingThatStaysZero) {
  Host host;
  FakeModel m;
  FakeItem* soft = DiskItem(m, 1);
  soft->hasProgress = true;
  soft->progressValue = 0;
  auto cell = Build(host, soft);
  ASSERT_TRUE(cell->m_defragRing);
  RECT area = {};
  cell->m_progressArea->GetRect(&area);
  EXPECT_EQ(area.left, 3);
  EXPECT_EQ(area.top, 1);
  EXPECT_EQ(area.right - area.left, 146);
  EXPECT_EQ(area.bottom - area.top, 167);
  EXPECT_FALSE(Visible(cell->m_progressArea));
  CComPtr<IWeaveCustomElement> ring = QueryWeaveCustomElement(cell->m_defragRing->GetControllingUnknown());
  ASSERT_TRUE(ring);
  // Shown by hand so that the poll has something to hide; a ring hidden from the start would pass
  // the check below without proving anything.
  ShowWeaveElement(CComPtr<IWeaveElement>(ring.p), TRUE);
  // Calls the handler directly, with no timer running. Repeating it shows that a reading of 0
  // gives the same result on later polls.
  for (int tick = 0; tick < 3; ++tick) {
    cell->OnProgressTimer();
    EXPECT_TRUE(Visible(cell->m_progressArea));
    EXPECT_EQ(cell->m_defragRing->m_value, 0);
    EXPECT_FALSE(RingVisible(ring)) << "a reading of 0 hides the ring";
  }
  // 7 is there to be noticed: if the failed reading were used all the same, the ring's value would
  // become 7.
  soft->hasProgress = false;
  soft->progressValue = 7;
  cell->OnProgressTimer();
  EXPECT_EQ(cell->m_defragRing->m_value, 0) << "no reading changes nothing";
}

TEST_F(DiskCell, FadesAndThePollTimer) {
  Host host;
  FakeModel m;
  FakeItem* soft = DiskItem(m, 1);
  soft->hasProgress = true;
  soft->progressValue = 40;
  auto cell = Build(host, soft);
  ASSERT_TRUE(cell->m_defragRing);
  // The first reading becomes the ring's maximum. When the reading drops to 20 below, the value
  // follows and the maximum was set by the 40.
  EXPECT_EQ(cell->m_defragRing->m_maximum, 40);

  // Started twice: one timer, which the poll of 200 ms drives.
  cell->StartProgressTimer();
  cell->StartProgressTimer();
  // The qualified name picks the window of this base, which is where the progress and fade timers
  // run.
  HWND window = cell->OptProgressBase::m_hWnd;
  ASSERT_TRUE(IsWindow(window));
  soft->progressValue = 20;
  ASSERT_TRUE(PumpUntil([&] { return cell->m_defragRing->m_value == 20; }));
  EXPECT_TRUE(Visible(cell->m_progressArea));
  ASSERT_TRUE(PumpUntil([&] { return GetElementAlpha(cell->m_progressArea) == 255; }));
  // KillTimer succeeds only for a timer that exists, so its result tells whether one was running.
  EXPECT_TRUE(KillTimer(window, OptProgressBase::kProgressTimer));
  EXPECT_FALSE(KillTimer(window, OptProgressBase::kProgressTimer)) << "only one poll timer ran";
  EXPECT_FALSE(KillTimer(window, OptProgressBase::kFadeInTimer)) << "the fade-in ends itself at 255";
  CComPtr<IWeaveCustomElement> ring = QueryWeaveCustomElement(cell->m_defragRing->GetControllingUnknown());
  EXPECT_TRUE(RingVisible(ring));
  SaveWindowPng(host.hwnd, L"richrows_disk_ring.png");

  // Optimised with the area shown: it fades out; at alpha 0 one tick ends it.
  cell->m_progressArea->SetAlpha(0);
  // Starts the fade-out. With alpha already at 0, the single tick sent next has to finish it: hide
  // the area and the ring and end the timer.
  cell->SetState(4);
  // Sent directly instead of waiting for the timer, so the outcome doesn't depend on timing.
  SendMessageW(window, WM_TIMER, OptProgressBase::kFadeOutTimer, 0);
  EXPECT_FALSE(Visible(cell->m_progressArea));
  EXPECT_FALSE(RingVisible(ring));
  EXPECT_FALSE(KillTimer(window, OptProgressBase::kFadeOutTimer)) << "the tick killed its timer";
  cell->StopProgressTimer();

  // Cancelled: hidden at once.
  ShowWeaveElement(cell->m_progressArea, TRUE);
  // The area was shown again just above, and no message is pumped before the check, so state 3
  // must hide it within the call instead of fading.
  cell->SetState(3);
  EXPECT_FALSE(Visible(cell->m_progressArea));
}

}  // namespace
