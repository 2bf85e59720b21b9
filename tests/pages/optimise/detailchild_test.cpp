// Detail child rows: one optimisation item inside a software item's opened
// details, in a container of the host's list.
#include <gtest/gtest.h>

#include <memory>

#include "module/suite/iconloader.h"
#include "pages/optimise/detailchild.h"
#include "tests/common/fake_optmodel.h"
#include "tests/pages/optimise/rows_fixture.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace {

using namespace rows_test;
using velox_test::FakeItem;
using velox_test::FakeModel;

// Builds rows the way the tests need them and keeps the order of destruction. SetUp makes a host
// with one emptied line element as the container, Add puts rows into it, and the rows report to
// calls. TearDown clears rows first: members die in reverse order of declaration, so m and calls
// would otherwise be gone while rows still pointed at them.
class DetailChild : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip returns from SetUp here, but gtest still runs TearDown, which therefore has to cope
    // with a null host and container.
    if (!kSuite.InCopy()) GTEST_SKIP() << "runs in the fixture suite";
    ASSERT_EQ(SharedLoader(), 1);
    ASSERT_TRUE(GetDetailRowTemplates().line);
    host.reset(new Host);
    CloneWeaveTemplate(host->builder, &container, GetIconRowTemplates(0).first);
    ASSERT_TRUE(container);
    // The cloned line template brings its own children. They go, so that GetWeaveChildCount later
    // counts nothing but rows from Add.
    container->RemoveAllChildren();
    container->ModifyStyle(kWeaveStyleVisible, 0);
    host->list->AppendChild(container);
  }
  void TearDown() override {
    rows.clear();
    container.Release();
    host.reset();
  }
  // Defaults describe an item that was found, checked, taking 1500 ms. A test changes just the
  // fields it is about.
  struct Args {
    SHORT check = 1;
    LONG imageId = 0;
    const wchar_t* iconPath = nullptr;
    const wchar_t* name = L"开机启动项";
    const wchar_t* description = L"随系统启动的程序";
    uint32_t timeMs = 1500;
    int32_t rate = 35;
    int noBootTime = 0;
    int found = 1;
  };
  // Makes the model item, the row and its element, then joins them in Create. The callback and
  // loader are assigned before Create, the call that receives the icon path. The fixture keeps
  // ownership through rows, so the returned pointer is valid until TearDown clears them.
  CListDetailChildrenItem* Add(const Args& a, FileIconLoader* loader = nullptr) {
    FakeItem* item = m.Orphan(a.timeMs);
    // found reaches the row through the model item, not through an argument of Create.
    item->startupEntry = a.found;
    rows.emplace_back(new CListDetailChildrenItem(GetSharedListResources(), a.noBootTime));
    CListDetailChildrenItem* row = rows.back().get();
    row->m_listCallback = &calls;
    row->m_kind = kRowDetailChild;
    row->m_iconLoader = loader;
    CComPtr<IWeaveElement> e;
    CloneWeaveTemplate(host->builder, &e, GetDetailRowTemplates().line);
    e->ModifyStyle(kWeaveStyleVisible, 0);
    container->AppendChild(e);
    row->Create(a.check, e, item, a.imageId, a.iconPath, a.name, a.description, a.timeMs, a.rate);
    return row;
  }

  std::unique_ptr<Host> host;
  CComPtr<IWeaveElement> container;
  std::vector<std::unique_ptr<CListDetailChildrenItem>> rows;
  RecordingList calls;
  FakeModel m;
};

TEST_F(DetailChild, TextsOfTheItem) {
  struct Case {
    const char* what;
    const wchar_t* description;
    uint32_t timeMs;
    int noBootTime;
    const wchar_t* wantDescription;
    const wchar_t* wantBoost;
  };
  // Times become seconds with one decimal, a tie going up: 1250 ms gives 1.3. 40 ms would round to
  // 0.0 yet must show 0.1, while a real 0 gives no text at all. An empty description gets the
  // placeholder, a null one stays blank.
  const Case cases[] = {
      {"full", L"随系统启动的程序", 1500, 0, L"随系统启动的程序", L"1.5秒"},
      {"empty description", L"", 1500, 0, L"暂无简介", L"1.5秒"},
      {"no description passed", nullptr, 1500, 0, L"", L"1.5秒"},
      {"40 ms", L"d", 40, 0, L"d", L"0.1秒"},
      {"a tie", L"d", 1250, 0, L"d", L"1.3秒"},
      {"0 ms", L"d", 0, 0, L"d", L""},
      {"no boot time", L"d", 1500, 1, L"d", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Args a;
    a.description = c.description;
    a.timeMs = c.timeMs;
    a.noBootTime = c.noBootTime;
    CListDetailChildrenItem* row = Add(a);
    EXPECT_EQ(TextOf(row->m_descriptionLabel), c.wantDescription);
    EXPECT_EQ(TextOf(row->m_boostLabel), c.wantBoost);
    EXPECT_EQ(TextOf(row->m_nameLabel), L"开机启动项");
    EXPECT_EQ(TextOf(row->m_disableRateLabel), L"35%的用户已禁止");
    EXPECT_TRUE(Visible(row->m_ignoreLink));
  }
  Args hidden;
  // Built by hand because Add runs Create itself and leaves no moment to clear m_showIgnoreLink
  // beforehand.
  rows.emplace_back(new CListDetailChildrenItem(GetSharedListResources(), 0));
  CListDetailChildrenItem* noLink = rows.back().get();
  noLink->m_showIgnoreLink = 0;
  CComPtr<IWeaveElement> e;
  CloneWeaveTemplate(host->builder, &e, GetDetailRowTemplates().line);
  container->AppendChild(e);
  noLink->Create(1, e, m.Orphan(100), 0, nullptr, L"n", L"d", 100, 0);
  EXPECT_FALSE(Visible(noLink->m_ignoreLink));
}

TEST_F(DetailChild, AnItemNotFoundGetsTheOneLineLayout) {
  Args full, compact;
  // Both rows get the same arguments in Create, so the difference in height, 56 against 35, comes
  // from the model item alone.
  compact.found = 0;
  CListDetailChildrenItem* a = Add(full);
  CListDetailChildrenItem* b = Add(compact);
  RECT ra = {}, rb = {}, name = {}, icon = {}, rate = {};
  a->m_element->GetRect(&ra);
  b->m_element->GetRect(&rb);
  EXPECT_EQ(ra.bottom - ra.top, 56);
  EXPECT_EQ(rb.bottom - rb.top, 35);
  EXPECT_TRUE(Visible(a->m_descriptionLabel));
  EXPECT_FALSE(Visible(b->m_descriptionLabel));
  b->m_nameLabel->GetRect(&name);
  b->m_iconImage->GetRect(&icon);
  b->m_disableRateLabel->GetRect(&rate);
  EXPECT_EQ(name.top, 18);
  EXPECT_EQ(name.bottom - name.top, 18);
  EXPECT_EQ(icon.top, 16);
  EXPECT_EQ(icon.bottom - icon.top, 18) << "grows by 2";
  EXPECT_EQ(rate.top, 15);
  EXPECT_EQ(rate.bottom - rate.top, 24) << "grows by 3";
}

TEST_F(DetailChild, TheBoxTogglesItselfAndTheListHearsTheNewValue) {
  Args partly;
  // 2 stands for partly checked and reads back from the box as -1. The first click then gives 0
  // and the second 1, never partly again.
  partly.check = 2;
  CListDetailChildrenItem* row = Add(partly);
  SHORT v = 0;
  row->m_checkBox->GetCheck(&v);
  EXPECT_EQ(v, -1) << "partly is handed over as all bits set";
  auto click = EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick");
  ASSERT_TRUE(click(row->m_element, CListDetailChildrenItem::kCheckBoxId));
  ASSERT_TRUE(click(row->m_element, CListDetailChildrenItem::kCheckBoxId));
  ASSERT_EQ(calls.calls.size(), 2u);
  EXPECT_EQ(calls.calls[0], L"OnCheckChanged 0");
  EXPECT_EQ(calls.calls[1], L"OnCheckChanged 1");
  // Setting the value from code has to reach the box as well, not just a click.
  row->SetCheckValue(0);
  row->m_checkBox->GetCheck(&v);
  EXPECT_EQ(v, 0);
}

TEST_F(DetailChild, IgnoringTakesTheRowOutOfItsShortenedContainerFirst) {
  // 112 is two rows of 56, so taking one out must leave exactly 56.
  RECT c = {0, 0, 1180, 112};
  container->SetRect(&c, FALSE);
  Args a;
  CListDetailChildrenItem* first = Add(a);
  Add(a);
  ASSERT_EQ(GetWeaveChildCount(container), 2u);
  auto click = EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick");
  // The click removes the row's element from the container, but the row object stays in rows and
  // is freed in TearDown.
  ASSERT_TRUE(click(first->m_element, CListDetailChildrenItem::kIgnoreLinkId));
  EXPECT_EQ(GetWeaveChildCount(container), 1u);
  container->GetRect(&c);
  EXPECT_EQ(c.bottom - c.top, 112 - 56);
  ASSERT_EQ(calls.calls.size(), 1u);
  EXPECT_EQ(calls.calls[0], L"OnIgnoreItem");
  SaveWindowPng(host->hwnd, L"richrows_detail_children.png");
}

TEST_F(DetailChild, AnIconThatNeverArrivesKeepsTheDefaultAfterTwelvePolls) {
  FileIconLoader loader;
  Args a;
  // Args holds a bare pointer into this string, so it has to live until Add has returned.
  std::wstring missing = kSuite.Root() + L"\\no\\such\\tool.exe";
  a.iconPath = missing.c_str();
  CListDetailChildrenItem* row = Add(a, &loader);
  EXPECT_TRUE(row->IsTimerRunning());
  // The polls need messages to be pumped; the limit keeps a timer that never stops from hanging
  // the test.
  ASSERT_TRUE(PumpUntil([&] { return !row->IsTimerRunning(); }, 10000));
  EXPECT_EQ(row->m_iconPolls, 11u);
  EXPECT_NE(ImageOf(row->m_iconImage).find(L"list_soft16"), std::wstring::npos);
}

}  // namespace
