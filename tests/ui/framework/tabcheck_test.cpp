// Tab strips and check boxes in a real host window driven by real mouse
// input; a screenshot of a text tab strip.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/ui/framework/framework_harness.h"
#include "ui/framework/fonts.h"
#include "ui/framework/skintable.h"
#include "ui/framework/tabcheck.h"
#include "ui/framework/textwnd.h"

namespace {

using namespace fw_test;

// The test host that also records tab notifications.
class CTabHost : public CTestHost {
 public:
  // The WM_NOTIFY entry stands before the chain, so OnNotify sees each notification first. A tab
  // change ends there, and CTestHost gets only what OnNotify declines.
  BEGIN_MSG_MAP(CTabHost)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    CHAIN_MSG_MAP(CTestHost)
  END_MSG_MAP()

  LRESULT OnNotify(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr->code == static_cast<UINT>(TCN_SELCHANGE)) {
      notifies.push_back(hdr->idFrom);
      return 0;
    }
    // ATL sets handled to TRUE before calling the handler. Clearing it lets the map go on to
    // CTestHost, which would otherwise never see other notifications.
    handled = FALSE;
    return 0;
  }
  // The sender id of each selection change, in order of arrival. Nothing clears it, so its size is
  // a running total for the test.
  std::vector<UINT_PTR> notifies;
};

// Each test gets a newly opened host. The widgets are locals of the test body, so they are gone
// before TearDown destroys the window.
class TabCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host.Open(120, 120, 420, 260)); }
  void TearDown() override {
    // TearDown also runs when the ASSERT in SetUp has failed, and then there may be no window to
    // destroy.
    if (host.IsWindow()) host.DestroyWindow();
  }
  // Tab rectangles are relative to the strip and m_rect to the host, so the offset gives the host
  // coordinates that ClickAt and MoveOver take. The first 80 px tab spans 15 to 95, which puts its
  // centre at x = 55.
  POINT TabCentre(CWBTextTabCtrl& tabs, int i) {
    RECT r = tabs.Tabs()[i].rect;
    OffsetRect(&r, tabs.m_rect.left, tabs.m_rect.top);
    return CentreOf(r);
  }
  CTabHost host;
};

// --- tabs -----------------------------------------------------------------------------------------

TEST_F(TabCheckTest, TabsLineUpWithSeparatorsBetweenThem) {
  CWBTextTabCtrl tabs;
  tabs.CreateAsChild(&host);
  for (const wchar_t* t : {L"启动项", L"服务", L"计划任务"}) tabs.AddTextTab(t, 80);
  EXPECT_EQ(tabs.m_id, kTextTabCtrlId);
  EXPECT_EQ(tabs.m_rect.left, 0);
  EXPECT_EQ(tabs.m_rect.top, 7);
  // The first tab starts at 15, and each next one starts 95 further on: 80 px of tab and a 15 px
  // gap.
  int lefts[] = {15, 110, 205};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(tabs.Tabs()[i].rect.left, lefts[i]);
    EXPECT_EQ(tabs.Tabs()[i].rect.right, lefts[i] + 80);
  }
  EXPECT_EQ(tabs.Width(), 285);  // auto-sized to the last tab
  GetSkin(34213)->Load();
  EXPECT_EQ(tabs.Height(), GetSkin(34213)->Height());
  EXPECT_GE(tabs.Tabs()[0].textOffset, 0);
  // A default-width tab takes the skin's frame width.
  tabs.AddTextTab(L"其他", -1);
  EXPECT_EQ(tabs.Tabs()[3].rect.right - tabs.Tabs()[3].rect.left, GetSkin(34213)->FrameWidth());

  Shot shot(host);
  int y = 7 + tabs.Height() / 2;
  // The separators stand mid-gap: 95 to 110 gives 102, and 190 to 205 gives 197. The neighbours on
  // both sides must differ, so a line is exactly one pixel wide.
  for (int x : {102, 197}) {
    EXPECT_EQ(shot.At(x, y), 0xE0DACEu) << x;
    EXPECT_NE(shot.At(x - 1, y), 0xE0DACEu) << x;
    EXPECT_NE(shot.At(x + 1, y), 0xE0DACEu) << x;
  }
  // Lines stop 2 px short of the tab's top and bottom.
  EXPECT_NE(shot.At(102, 7 + 1), 0xE0DACEu);
  EXPECT_EQ(shot.At(102, 7 + 2), 0xE0DACEu);
}

TEST_F(TabCheckTest, SelectingShowsTheTabsPageAndTellsTheHost) {
  CWBTextTabCtrl tabs;
  tabs.CreateAsChild(&host);
  tabs.AddTextTab(L"一", 80);
  tabs.AddTextTab(L"二", 80);
  tabs.AddTextTab(L"三", 80);  // no page
  HWND pages[2];
  // Without WS_VISIBLE the pages start hidden, and their place and size differ from m_pageRect.
  // Only the strip can therefore show them or move them into place.
  for (HWND& p : pages) p = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, host, nullptr, nullptr, nullptr);
  tabs.Tabs()[0].page = pages[0];
  tabs.Tabs()[1].page = pages[1];
  tabs.m_pageRect = {10, 50, 310, 250};

  // The steps run in sequence on one strip, and notifies is the total so far. Going from tab 2 to
  // -1 counts as a change and brings it to 4; repeating -1 leaves it there.
  struct Step {
    int select;
    int selected;
    size_t notifies;
    bool shown0, shown1;
  } steps[] = {
      {0, 0, 1, true, false},    {0, 0, 1, true, false},     // the current tab: nothing
      {1, 1, 2, false, true},    {7, 1, 2, false, true},     // out of range: nothing
      {2, 2, 3, false, false},   {-1, -1, 4, false, false},  // no page; clearing
      {-1, -1, 4, false, false},
  };
  for (const Step& s : steps) {
    tabs.SelectTab(s.select);
    EXPECT_EQ(tabs.Selected(), s.selected) << s.select;
    EXPECT_EQ(host.notifies.size(), s.notifies) << s.select;
    EXPECT_EQ(IsWindowVisible(pages[0]) != FALSE, s.shown0) << s.select;
    EXPECT_EQ(IsWindowVisible(pages[1]) != FALSE, s.shown1) << s.select;
  }
  tabs.SelectTab(1);
  RECT r = {};
  GetWindowRect(pages[1], &r);
  // The RECT is passed as two POINTs, turning screen corners into host client ones that can be
  // compared with m_pageRect.
  MapWindowPoints(nullptr, host, reinterpret_cast<POINT*>(&r), 2);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 50);
  EXPECT_EQ(r.right, 310);
  EXPECT_EQ(r.bottom, 250);
  for (UINT_PTR id : host.notifies) EXPECT_EQ(id, kTextTabCtrlId);
}

TEST_F(TabCheckTest, ClicksSelectAndHoverStaysUntilTheStripIsLeft) {
  CWBTextTabCtrl tabs;
  tabs.CreateAsChild(&host);
  for (int i = 0; i < 3; ++i) tabs.AddTextTab(L"页", 80);
  UpdateWindow(host);
  int y = TabCentre(tabs, 0).y;

  // The tabs span 15 to 95, 110 to 190 and 205 to 285, so x = 100 is in a gap and x = 5 lies
  // before the first tab. Each step starts from the hover and selection the previous one left.
  struct Step {
    int x;
    bool click;
    int hovered;
    int selected;
  } steps[] = {
      {55, false, 0, -1}, {55, true, 0, 0},  {100, false, 0, 0},  // the gap keeps tab 0 hovered
      {150, false, 1, 0}, {150, true, 1, 1}, {150, true, 1, 1},   // again: no notification
      {250, true, 2, 2},  {5, false, 2, 2},                       // left of every tab, in the strip
  };
  for (const Step& s : steps) {
    POINT p = {s.x, y};
    ASSERT_TRUE(s.click ? ClickAt(host, p) : MoveOver(host, p)) << s.x;
    EXPECT_EQ(tabs.Hovered(), s.hovered) << s.x;
    EXPECT_EQ(tabs.Selected(), s.selected) << s.x;
  }
  // The first clicks at 55, 150 and 250 each change the selection; the second click at 150 does
  // not.
  EXPECT_EQ(host.notifies.size(), 3u);
  // Leaving the strip clears the hover.
  ASSERT_TRUE(MoveOver(host, {200, 200}));
  EXPECT_EQ(tabs.Hovered(), -1);
}

// With tab 1 selected and tab 2 hovered, one picture holds the plain, selected and hovered looks.
// Only the saving is checked, not the pixels.
TEST_F(TabCheckTest, ATextTabStrip) {
  CWBTextTabCtrl tabs;
  tabs.CreateAsChild(&host);
  for (const wchar_t* t : {L"开机时间", L"启动项", L"历史记录"}) tabs.AddTextTab(t, 80);
  tabs.SelectTab(1);
  ASSERT_TRUE(MoveOver(host, TabCentre(tabs, 2)));
  EXPECT_EQ(tabs.Hovered(), 2);
  Shot shot(host);
  EXPECT_TRUE(shot.Save(L"framework_text_tabs.png"));
}

// --- check boxes ----------------------------------------------------------------------------------

TEST_F(TabCheckTest, ClicksTickBoxesAndRadios) {
  // A second click unticks a check box but leaves a radio ticked. An indeterminate box becomes
  // ticked on the first click and then toggles as usual.
  struct Case {
    bool radio;
    bool indeterminate;
    std::vector<bool> ticked;  // after each click
  } cases[] = {
      {false, false, {true, false}},
      {true, false, {true, true}},
      {false, true, {true, false}},
  };
  for (const Case& c : cases) {
    CWbxCheckBox* box = c.radio ? static_cast<CWbxCheckBox*>(new CWin8Radiobox) : new COldCheckbox;
    box->Create(&host, kWbxVisible | kWbxAutoSize, 77);
    box->MoveTo(40, 40);
    box->m_indeterminate = c.indeterminate;
    // The host outlives each box, so the commands of the previous case must go before this one's
    // are counted.
    host.commands.clear();
    for (size_t i = 0; i < c.ticked.size(); ++i) {
      ASSERT_TRUE(ClickAt(host, {48, 48}));
      EXPECT_EQ(box->m_ticked != FALSE, c.ticked[i]) << c.radio << c.indeterminate << " click " << i;
      EXPECT_FALSE(box->m_indeterminate);
    }
    // Every click sends a command, even the second one on a radio, which changes no tick.
    ASSERT_EQ(host.commands.size(), c.ticked.size());
    for (const auto& cmd : host.commands) {
      EXPECT_EQ(cmd.id, 77);
      EXPECT_EQ(cmd.code, 0);
    }
    // Moves the pointer off the box first, so that it is not deleted while hovered.
    ASSERT_TRUE(MoveOver(host, {300, 200}));
    delete box;
  }
}

TEST_F(TabCheckTest, AReleaseOutsideTheBoxClicksNothing) {
  COldCheckbox box;
  box.Create(&host, kWbxVisible | kWbxAutoSize, 78);
  box.MoveTo(40, 40);
  ASSERT_TRUE(MoveOver(host, {48, 48}));
  ASSERT_TRUE(Press(host));
  // The pressed frame shows only while the pointer is over the box: dragging off returns it to
  // frame 0 before the button is released.
  EXPECT_EQ(box.Frame(), 2);
  ASSERT_TRUE(MoveOver(host, {200, 150}));
  EXPECT_EQ(box.Frame(), 0);
  ASSERT_TRUE(Release(host));
  EXPECT_FALSE(box.m_ticked);
  EXPECT_FALSE(box.m_pressed);
  EXPECT_TRUE(host.commands.empty());
}

// Unticked frames start at 0 and ticked ones at 4; hover adds 1, pressed 2 and disabled 3.
// Disabled wins over the pointer, so ticked, disabled and pressed gives 4 + 3 = 7. Indeterminate
// gives 8 whatever else is set, except on a radio, which ignores it.
TEST_F(TabCheckTest, FramesFollowTheState) {
  struct Case {
    bool radio, ticked, disabled, hovered, pressed, indeterminate;
    int frame;
  } cases[] = {
      {false, false, false, false, false, false, 0}, {false, false, false, true, false, false, 1},
      {false, false, false, true, true, false, 2},   {false, false, true, true, true, false, 3},
      {false, true, false, false, false, false, 4},  {false, true, false, true, false, false, 5},
      {false, true, false, true, true, false, 6},    {false, true, true, false, false, false, 7},
      {false, true, true, true, true, false, 7},     {false, false, false, true, true, true, 8},
      {false, true, true, false, false, true, 8},    {true, false, false, true, false, true, 1},
      {true, true, false, false, false, true, 4},
  };
  for (const Case& c : cases) {
    // The box is never created on a host, so its frame comes from the fields set here alone.
    CWbxCheckBox box(GetSkin(c.radio ? 34326 : 34263), c.radio);
    box.m_flags = kWbxVisible | (c.disabled ? static_cast<UINT>(kWbxDisabled) : 0u);
    box.m_ticked = c.ticked;
    box.m_hovered = c.hovered;
    box.m_pressed = c.pressed;
    box.m_indeterminate = c.indeterminate;
    EXPECT_EQ(box.Frame(), c.frame) << c.radio << c.ticked << c.disabled << c.hovered << c.pressed << c.indeterminate;
  }
}

TEST_F(TabCheckTest, ATextWidensTheBoxByFivePixelsAndTheText) {
  COldCheckbox box;
  box.Create(&host, kWbxVisible | kWbxAutoSize, 79);
  CWbxBitmap* skin = GetSkin(34263);
  skin->Load();
  EXPECT_EQ(box.Width(), skin->FrameWidth());
  EXPECT_EQ(box.Height(), skin->Height());
  EXPECT_FALSE(box.m_flags & kWbxBackground);
  box.SetText(L"开机后自动运行");
  SIZE text = {};
  // The text must be measured in the font the box draws with, or the expected width would not
  // match.
  MeasureTextExtent(L"开机后自动运行", -1, g_FontTable[2], &text);
  ASSERT_GT(text.cx, 0);
  EXPECT_EQ(box.Width(), skin->FrameWidth() + 5 + text.cx);
  EXPECT_EQ(box.Height(), std::max(static_cast<int>(text.cy), skin->Height()));
  EXPECT_TRUE(box.m_flags & kWbxBackground);
  // Clearing the text must undo both effects: the extra width, gap included, and the background
  // flag.
  box.SetText(L"");
  EXPECT_EQ(box.Width(), skin->FrameWidth());
  EXPECT_FALSE(box.m_flags & kWbxBackground);
}

}  // namespace

// GoogleTest takes ownership of the environment, so nothing here deletes it. It must be registered
// before RUN_ALL_TESTS, which sets it up ahead of the first test.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new fw_test::FrameworkEnvironment);
  return RUN_ALL_TESTS();
}
