// The rows' shared base and the per-category item summary.
#include <gtest/gtest.h>

#include <algorithm>

#include "pages/optimise/groupsummary.h"
#include "pages/optimise/richrow.h"
#include "tests/common/fake_optmodel.h"
#include "tests/pages/optimise/rows_fixture.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace {

using namespace rows_test;
using velox_test::FakeCategory;
using velox_test::FakeItem;
using velox_test::FakeModel;

// Boot time in milliseconds handed to the summary code. It is a global that keeps its value from
// one test to the next, so a test whose result rests on it must set it before the call it checks.
uint32_t g_bootMs = 0;
uint32_t FakeBootTime() { return g_bootMs; }

// Puts FakeBootTime in the boot time slot for these tests, so a boost worked out from item times
// depends on g_bootMs and not on the machine that runs them.
class ItemGroupSummaryTest : public ::testing::Test {
 protected:
  HookSlot<LastBootTimeSource>::Override m_bootTime{GroupSummaryBootTimeForTesting(), FakeBootTime};
};

// Each item is cut to the tenth of a second its text shows before it is added, so the total agrees
// with the rows added up by eye. 1234 ms counts as 1200, and 40 ms, which would show as 0.0, is
// raised to 100, while a plain 0 stays 0. So 40, 1234 and 5049 give 100 + 1200 + 5000 = 6300, not
// the raw 6323.
TEST_F(ItemGroupSummaryTest, TimesCountAsShownAtLeastATenthOfASecond) {
  struct Case {
    std::vector<uint32_t> times;
    uint32_t want;
  };
  const Case cases[] = {
      {{40}, 100},
      {{1234}, 1200},
      {{5049}, 5000},
      {{0}, 0},
      {{0, 40}, 100},
      {{1150}, 1100},  // 1.1499999... prints 1.1
      {{40, 1234, 5049}, 6300},
      {{99, 100}, 200},
      {{150, 1234}, 1300},
      // The tenths in single precision: 67108.9 s is 67108.8984375, and its
      // thousandfold 67108896; the total itself is not rounded to a float.
      {{67108900}, 67108896},
      {{67108900, 100}, 67108996},
      {{3000000100u}, 3000000000u},  // 3000000.1 reads back as 3000000.0
      {{4294967295u}, 0},            // 4294967296 in a float wraps the 32-bit total
      {{4294967295u, 4294967295u}, 0},
  };
  for (const Case& c : cases) {
    FakeModel m;
    FakeItem* soft = m.Soft(m.Category(L"c"), L"s");
    std::vector<IOptItem*> items;
    for (uint32_t t : c.times) items.push_back(m.Item(soft, t));
    ItemGroup group = MakeItemGroup(items);
    SCOPED_TRACE(testing::Message() << c.times.size() << " items, first " << c.times[0]);
    // GetGroupTimeMs takes a finished group and BuildItemGroupSummary a flat list of items. Both
    // run on the same input, so a change to one sum that misses the other fails here.
    EXPECT_EQ(GetGroupTimeMs(group), c.want);
    std::vector<ItemGroupSummary> out;
    BuildItemGroupSummary(items, out);
    // The items share one category, so exactly one record is due. The assert also keeps out[0]
    // from being read when the list is empty.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].time, c.want) << "the record sums alike";
  }
  // In binary each of these lies just below its half-tenth, so it shows
  // (and counts) the tenth below: 150 ms as 0.1 s.
  for (uint32_t t : {150u,  350u,  850u,  950u,  1150u, 1450u, 1650u, 1950u, 2050u, 2150u,
                     2550u, 2650u, 3050u, 3150u, 3550u, 3650u, 4050u, 4350u, 4550u, 4850u}) {
    FakeModel m;
    ItemGroup group = MakeItemGroup({m.Item(m.Soft(m.Category(L"c"), L"s"), t)});
    // Each t ends in 50, so t - 50 is the tenth below: 1150 gives 1100, where rounding whole
    // milliseconds half up would give 1200.
    EXPECT_EQ(GetGroupTimeMs(group), t - 50) << t << " ms";
  }
}

// Halves that binary holds exactly (0.25 s, 1.75 s...) are decided by the
// runtime's printf: the sum counts each as its row's text shows it.
TEST_F(ItemGroupSummaryTest, ExactHalvesCountAsTheirTextShowsThem) {
  for (uint32_t t : {250u, 750u, 1250u, 1750u, 2250u, 4750u}) {
    wchar_t text[32];
    // The expected value is taken from printed text because 0.25 may print as 0.2 or 0.3,
    // depending on how the runtime breaks ties. A fixed number would tie the test to one runtime.
    swprintf(text, 32, L"%0.1f", t / 1000.0);
    // Adding 0.5 rounds to the nearest millisecond before the cast drops the fraction, since a
    // tenth such as 0.3 has no exact binary value and its product could land just under 300.
    const uint32_t shown = uint32_t(wcstod(text, nullptr) * 1000.0 + 0.5);
    FakeModel m;
    FakeItem* soft = m.Soft(m.Category(L"c"), L"s");
    ItemGroup group = MakeItemGroup({m.Item(soft, t)});
    EXPECT_EQ(GetGroupTimeMs(group), shown) << t << " ms shown as " << std::wstring(text).c_str();
  }
}

// With the flag set the parent boost is the source, and the engine value is passed over even if
// the parent boost is 0; with the flag clear it is the other way round. If the chosen source is 0,
// the boost is the item's time as a percentage of the boot time: 2000 of 40000 ms is 5. The result
// is held to at least 0.1, which is also the answer when the boot time is 0 and there is nothing
// to divide by.
TEST_F(ItemGroupSummaryTest, BoostFromParentBoostOrEngineValueElseTimeAgainstTheLastBoot) {
  struct Case {
    const char* what;
    int32_t flag;  // the software item's parent-boost flag
    float parentBoost, engineValue;
    uint32_t timeMs, bootMs;
    float want;
  };
  const Case cases[] = {
      {"engine value", 0, 0.0f, 2.5f, 900, 40000, 2.5f},
      {"parent boost wins", 1, 4.0f, 2.5f, 900, 40000, 4.0f},
      {"a parent boost without the flag", 0, 2.5f, 7.0f, 900, 40000, 7.0f},
      {"the flag with no parent boost: the time counts", 1, 0.0f, 7.0f, 2000, 40000, 5.0f},
      {"engine value with the flag clear", 0, 0.0f, 7.0f, 2000, 40000, 7.0f},
      {"time against the boot", 0, 0.0f, 0.0f, 2000, 40000, 5.0f},
      {"no boot time", 0, 0.0f, 0.0f, 2000, 0, 0.1f},
      {"nothing at all", 0, 0.0f, 0.0f, 0, 40000, 0.1f},
      {"below the floor", 0, 0.0f, 0.05f, 0, 40000, 0.1f},
      // The share rounded to single precision before and after the
      // hundredfold; carried wider these come out as 3.75, 13.25, 26.5...
      {"1500 of 40000", 0, 0.0f, 0.0f, 1500, 40000, 3.75000024f},
      {"5300 of 40000", 0, 0.0f, 0.0f, 5300, 40000, 13.249999f},
      {"10600 of 40000", 0, 0.0f, 0.0f, 10600, 40000, 26.4999981f},
      {"10800 of 40000", 0, 0.0f, 0.0f, 10800, 40000, 27.0000019f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeModel m;
    FakeItem* soft = m.Soft(m.Category(L"c"), L"s");
    // The flag and the parent boost belong to the software item, while the engine value and the
    // time belong to the item beneath it.
    soft->configured = c.flag;
    soft->parentBoost = c.parentBoost;
    g_bootMs = c.bootMs;
    FakeItem* item = m.Item(soft, c.timeMs, c.engineValue);
    ItemGroup group = MakeItemGroup({item});
    // The comparison is exact on purpose. 3.75000024 is the next float after 3.75, and
    // EXPECT_FLOAT_EQ, which accepts a difference of up to four such steps, would pass either one.
    EXPECT_EQ(GetGroupBoostPercent(group), c.want);
    std::vector<ItemGroupSummary> out;
    BuildItemGroupSummary({item}, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].boost, c.want) << "the record sums alike";
  }
}

// Mixes three ordinary items with a null, an orphan and a repeat of a1. The null and the orphan
// must produce no record, and the repeat must not be added again.
TEST_F(ItemGroupSummaryTest, RecordsPerCategoryInAddressOrderItemsCountedOnce) {
  FakeModel m;
  FakeCategory* a = m.Category(L"a");
  FakeCategory* b = m.Category(L"b");
  a->resTitle = L"启动项";
  FakeItem* sa = m.Soft(a, L"sa");
  FakeItem* sb = m.Soft(b, L"sb");
  FakeItem* a1 = m.Item(sa, 1234, 1.0f);
  FakeItem* a2 = m.Item(sa, 40, 2.0f);
  FakeItem* b1 = m.Item(sb, 5049, 3.0f);
  FakeItem* orphan = m.Orphan(700);
  g_bootMs = 40000;
  // Categories given in the reverse of their address order, one item twice.
  IOptCategory* low = std::min<IOptCategory*>(a, b);
  std::vector<IOptItem*> items = low == a ? std::vector<IOptItem*>{b1, nullptr, a1, orphan, a2, a1}
                                          : std::vector<IOptItem*>{a1, nullptr, b1, orphan, a2, a1};
  std::vector<ItemGroupSummary> out;
  out.push_back(ItemGroupSummary());  // kept: the list is appended to
  BuildItemGroupSummary(items, out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1].category, low);
  // The cast compares the addresses as plain numbers, because the language leaves < between
  // pointers to unrelated objects unspecified.
  EXPECT_LT(reinterpret_cast<uintptr_t>(out[1].category), reinterpret_cast<uintptr_t>(out[2].category));
  const ItemGroupSummary* ra = FindGroupSummary(out, a);
  const ItemGroupSummary* rb = FindGroupSummary(out, b);
  ASSERT_TRUE(ra && rb);
  EXPECT_EQ(ra->itemCount, 2u);
  // 1234 counts as 1200 and 40 as 100. Had the repeated a1 been added again, the time would be
  // 2500 and the boost 4 instead of 3.
  EXPECT_EQ(ra->time, 1300u);
  EXPECT_FLOAT_EQ(ra->boost, 3.0f);
  EXPECT_EQ(std::wstring(ra->resultTitle.GetString()), L"启动项");
  EXPECT_TRUE(ra->resultDesc.IsEmpty());
  EXPECT_EQ(rb->itemCount, 1u);
  EXPECT_EQ(rb->time, 5000u);
  // The record put in beforehand adds nothing to the count: 0 + 2 + 1. Its category is null, which
  // is why the lookup of nullptr below finds it.
  EXPECT_EQ(GetSummaryItemCount(out), 3u);
  EXPECT_EQ(FindGroupSummary(out, nullptr), &out[0]) << "the first match wins";

  std::vector<ItemGroupSummary> none;
  BuildItemGroupSummary({}, none);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(GetSummaryItemCount(none), 0u);
  EXPECT_EQ(FindGroupSummary(none, a), nullptr);
}

// --- Row base (in the fixture suite) --------------------------------------------------

class RichRows : public ::testing::Test {
 protected:
  // A skip or a failed assert in SetUp keeps the test body from running, so the cases below can
  // use the loader and the templates without checking for them again.
  void SetUp() override {
    if (!kSuite.InCopy()) GTEST_SKIP() << "runs in the fixture suite";
    ASSERT_EQ(SharedLoader(), 1);
    ASSERT_TRUE(GetListTemplates().root) << "the row templates of ResouceNew.xml";
  }
};

// The least a row needs to exist: a kind, and optionally a counter that goes up when the row is
// destroyed. The row holds just a pointer to the counter, so the counter must outlive it.
struct PlainRow : CRichListItemBase {
  explicit PlainRow(int kind, int* deleted = nullptr) : deleted(deleted) { m_kind = kind; }
  ~PlainRow() override {
    if (deleted) ++*deleted;
  }
  int* deleted;
};

TEST_F(RichRows, CloneCopiesTheTemplatesRectangleAndContent) {
  CComPtr<IWeaveLayoutBuilder> builder;
  GetSharedWeaveLoader().CreateInstance(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder,
                                        reinterpret_cast<void**>(&builder));
  ASSERT_TRUE(builder);
  CComPtr<IWeaveElement> cell = GetIconRowTemplates(0).second;
  ASSERT_TRUE(cell);
  CComPtr<IWeaveElement> out;
  // The builder and the source are both required; leaving out either one is reported as a bad
  // argument.
  EXPECT_EQ(CloneWeaveTemplate(nullptr, &out, cell), E_INVALIDARG);
  EXPECT_EQ(CloneWeaveTemplate(builder, &out, nullptr), E_INVALIDARG);
  ASSERT_EQ(CloneWeaveTemplate(builder, &out, cell), S_OK);
  ASSERT_TRUE(out);
  EXPECT_NE(out.p, cell.p);
  RECT a = {}, b = {};
  cell->GetRect(&a);
  out->GetRect(&b);
  EXPECT_TRUE(EqualRect(&a, &b));
  EXPECT_EQ(GetWeaveElementId(out), 0x41f);
  EXPECT_EQ(GetWeaveChildCount(out), GetWeaveChildCount(cell));
  // A deep part keeps its id, kind and looks; the copy is detached.
  CComPtr<IWeaveElement> arrow = Find(out, 0x863);
  ASSERT_TRUE(arrow);
  std::wstring want = DumpWeaveTree(Find(cell, 0x863)), got = DumpWeaveTree(arrow);
  EXPECT_EQ(got, want);
  CComPtr<IWeaveElement> parent;
  out->GetParentElement(&parent);
  EXPECT_FALSE(parent);
  // A check box copied is still a check box.
  CComPtr<IWeaveTabElement> check;
  // The interface is what tells a check box apart here: an element of a plainer kind copied under
  // the same id would still be returned by Find.
  Find(out, 0x421)->QueryInterface(IID_IWeaveTabElement, reinterpret_cast<void**>(&check));
  EXPECT_TRUE(check);
}

// A load either succeeds as a whole or leaves the element as it was. Every bad text is tried on
// the same element and compared with the first dump, so leftovers from any of them would show.
TEST_F(RichRows, ContentThatDoesNotParseChangesNothing) {
  CComPtr<IWeaveLayoutBuilder> builder;
  GetSharedWeaveLoader().CreateInstance(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder,
                                        reinterpret_cast<void**>(&builder));
  CComPtr<IWeaveElement> e;
  ASSERT_EQ(builder->CreateElement(CLSID_WeaveContentElement, IID_IWeaveElement, reinterpret_cast<void**>(&e)), S_OK);
  CComPtr<IWeaveContent> content;
  e->QueryInterface(IID_IWeaveContent, reinterpret_cast<void**>(&content));
  ASSERT_TRUE(content);
  std::wstring before = DumpWeaveTree(e);
  // The texts fail for different reasons: a tag cut short, well-formed XML naming a kind that is
  // not accepted, and text that is no XML.
  for (const wchar_t* bad : {L"", L"<panel", L"<nosuchkind/>", L"<custom/>", L"not xml at all"}) {
    EXPECT_TRUE(FAILED(content->LoadContent(CComBSTR(bad)))) << std::string(bad, bad + wcslen(bad));
    EXPECT_EQ(DumpWeaveTree(e), before);
  }
  CComPtr<IWeaveElement> other;
  // The same builder made a content element above, so this refusal concerns the class asked for
  // and not the state of the builder.
  EXPECT_EQ(builder->CreateElement(CLSID_WeaveElement, IID_IWeaveElement, reinterpret_cast<void**>(&other)),
            CLASS_E_CLASSNOTAVAILABLE);
}

// The last argument of CreateElementFromTemplate tells whether to leave the children out: FALSE
// keeps the title's parts, TRUE gives a cell with no children.
TEST_F(RichRows, TemplatesBecomeRowElementsWithOrWithoutTheirChildren) {
  PlainRow title(kRowTitle), line(kRowIconLine);
  ASSERT_TRUE(CreateElementFromTemplate(GetTitleRowTemplate(), &title, FALSE));
  EXPECT_EQ(GetWeaveElementId(title.m_element), 1043);
  EXPECT_TRUE(title.FindChildElement(0x415, 0));
  // The second argument of FindChildElement sets the depth: 0 looks at direct children alone, 1
  // goes on into their descendants. 0xBC1 sits inside another part, so only the deep search
  // reaches it.
  EXPECT_TRUE(title.FindChildElement(0xBC1, 1));
  EXPECT_FALSE(title.FindChildElement(0xBC1, 0)) << "inside the tip";
  // The line template carries no cells; the cell template does carry parts.
  PlainRow cell(kRowCell);
  ASSERT_TRUE(CreateElementFromTemplate(GetIconRowTemplates(0).second, &cell, TRUE));
  EXPECT_EQ(GetWeaveChildCount(cell.m_element), 0u);
  ASSERT_TRUE(CreateElementFromTemplate(GetIconRowTemplates(0).first, &line, TRUE));

  // A row keeps its first element.
  CComPtr<IWeaveElement> first = title.GetElement();
  // SetElement on a row that already has an element is ignored, so a row cannot be moved to
  // another element this way.
  title.SetElement(line.m_element);
  EXPECT_EQ(title.GetElement().p, first.p);
  // A row without an element answers lookups with an empty pointer, and a failed creation leaves
  // it in that state.
  PlainRow bare(kRowTitle);
  EXPECT_FALSE(bare.GetElement());
  EXPECT_FALSE(bare.FindChildElement(0x415, 1));
  EXPECT_FALSE(CreateElementFromTemplate(nullptr, &bare, FALSE));
  EXPECT_FALSE(bare.GetElement());

  // A child copied into the parent's element is shown and recorded.
  PlainRow* child = new PlainRow(kRowCell);
  CComPtr<IWeaveElement> added;
  // One call does three things that must agree: it puts the copy into the parent's element,
  // records the child row under it, and gives the child that same element. The checks below take
  // them one by one.
  ASSERT_TRUE(AddChildFromTemplate(&line, GetIconRowTemplates(0).second, &added, child));
  EXPECT_TRUE(Visible(added));
  EXPECT_EQ(line.GetChildRow(added), child);
  EXPECT_EQ(child->GetElement().p, added.p);
  EXPECT_EQ(GetWeaveChildCount(line.m_element), 1u);
  EXPECT_FALSE(AddChildFromTemplate(&line, nullptr, nullptr, nullptr));
}

// The parent finds child rows by element and deletes them by kind. The counter shows which rows
// the parent destroyed and which remain for the test to free.
TEST_F(RichRows, ChildRowsByElementAndTheirDeletion) {
  PlainRow parent(kRowTitle);
  ASSERT_TRUE(CreateElementFromTemplate(GetIconRowTemplates(0).first, &parent, TRUE));
  int deleted = 0;
  std::vector<PlainRow*> kids;
  std::vector<CComPtr<IWeaveElement>> elements;
  // Kinds 1 to 5 are the ones DeleteChildRows destroys. Kinds 0 and 6 lie just outside that range
  // and end up in kids[5] and kids[6].
  for (int kind : {1, 2, 3, 4, 5, 0, 6}) {
    kids.push_back(new PlainRow(kind, &deleted));
    CComPtr<IWeaveElement> e;
    ASSERT_TRUE(AddChildFromTemplate(&parent, GetIconRowTemplates(0).second, &e, kids.back()));
    elements.push_back(e);
  }
  // Lookups through another view of the same element find the row.
  CComPtr<IWeaveControl> asControl;
  CComPtr<IWeaveProperties> asProps;
  // Another interface of the same object may have a different pointer value, so a lookup that
  // compared the raw pointers passed in could miss the row.
  elements[1]->QueryInterface(IID_IWeaveProperties, reinterpret_cast<void**>(&asProps));
  EXPECT_EQ(parent.GetChildRow(asProps), kids[1]);
  // Adding under a known element keeps the earlier row: kids[1] stays and kids[0] does not replace
  // it.
  parent.AddChildRow(elements[1], kids[0]);
  EXPECT_EQ(parent.GetChildRow(elements[1]), kids[1]) << "a key is recorded once";
  // The first child is the one with the smallest element pointer, not the one added first or
  // placed highest.
  EXPECT_EQ(parent.GetFirstChildElement().p,
            std::min_element(elements.begin(), elements.end(), [](auto& x, auto& y) { return x.p < y.p; })->p);
  // The two with the smallest tops tie; the smaller pointer wins.
  for (size_t i = 0; i < elements.size(); ++i) {
    // Spreads the tops from 100 to 160, so that the two elements moved to 5 below are clearly the
    // highest.
    RECT r = {0, LONG(100 + 10 * i), 10, LONG(110 + 10 * i)};
    elements[i]->SetRect(&r, FALSE);
  }
  RECT top = {0, 5, 10, 15};
  elements[2]->SetRect(&top, FALSE);
  elements[4]->SetRect(&top, FALSE);
  EXPECT_EQ(parent.GetTopmostChildElement().p, std::min(elements[2].p, elements[4].p));

  // Removing a row only forgets it. The row is not destroyed, as the count of 5 after
  // DeleteChildRows confirms.
  parent.RemoveChildRow(elements[6]);
  EXPECT_EQ(parent.GetChildRow(elements[6]), nullptr);
  parent.DeleteChildRows();
  EXPECT_EQ(deleted, 5) << "kinds 1 to 5";
  EXPECT_TRUE(parent.ChildRows().empty());
  EXPECT_FALSE(parent.GetTopmostChildElement());
  EXPECT_FALSE(parent.GetFirstChildElement());
  // DeleteChildRows dropped the kind 0 row from the list without destroying it, and the kind 6 row
  // was removed earlier, so both are still the test's to free.
  delete kids[5];
  delete kids[6];
  EXPECT_EQ(deleted, 7);
}

// Creating a row's element does not make the row findable from it. FromElement returns null until
// Attach has linked the two.
TEST_F(RichRows, RowsAreFoundFromTheirElements) {
  PlainRow row(kRowCell);
  ASSERT_TRUE(CreateElementFromTemplate(GetIconRowTemplates(0).second, &row, FALSE));
  EXPECT_EQ(CRichListItemBase::FromElement(row.m_element), nullptr);
  ASSERT_TRUE(CRichListItemBase::Attach(row.m_element, &row));
  EXPECT_EQ(CRichListItemBase::FromElement(row.m_element), &row);
  EXPECT_EQ(CRichListItemBase::FromElement(nullptr), nullptr);
  EXPECT_FALSE(CRichListItemBase::Attach(nullptr, &row));
}

// An item counts when it is neither ignored nor in the excluded set. With b ignored and a
// excluded, one of the three is left; excluding c as well leaves none. A null set excludes
// nothing, and a null software item counts as 0.
TEST_F(RichRows, ActiveItemsLeaveOutIgnoredAndExcludedOnes) {
  FakeModel m;
  FakeItem* soft = m.Soft(m.Category(L"c"), L"s");
  FakeItem* a = m.Item(soft, 100);
  FakeItem* b = m.Item(soft, 100);
  FakeItem* c = m.Item(soft, 100);
  EXPECT_EQ(CRichListItemBase::CountActiveItems(soft, nullptr), 3);
  b->ignored = 1;
  OptItemSet excluded = {a};
  EXPECT_EQ(CRichListItemBase::CountActiveItems(soft, &excluded), 1);
  excluded.insert(c);
  EXPECT_EQ(CRichListItemBase::CountActiveItems(soft, &excluded), 0);
  a->ignored = c->ignored = 1;
  EXPECT_EQ(CRichListItemBase::CountActiveItems(soft, nullptr), 0);
  EXPECT_EQ(CRichListItemBase::CountActiveItems(nullptr, nullptr), 0);
}

// An unknown or null name gives an empty text, so callers get a string they can use in either
// case.
TEST_F(RichRows, UiTextsComeFromTheRowResources) {
  EXPECT_EQ(std::wstring(LoadUiText(L"IDS_PENDING").GetString()), L"待优化");
  EXPECT_TRUE(LoadUiText(L"IDS_NO_SUCH_TEXT").IsEmpty());
  EXPECT_TRUE(LoadUiText(nullptr).IsEmpty());
}

// --- The fixture suite -------------------------------------------------------------------

TEST(RichRowsSuite, CasesPassInAFixtureSuite) {
  // The copy holds this test too, so without the skip it could start a further copy of itself.
  if (kSuite.InCopy()) GTEST_SKIP() << "the copy runs the cases themselves";
  // The default patterns take in the row suites but not this one: RichRows.* needs a dot straight
  // after RichRows, which RichRowsSuite lacks.
  RunInSuite(velox_test::ChosenFilter(L"VELOX_RICHROWS_FILTER",
                                      L"RichRows.*:Cells.*:DiskCell.*:IconRows.*:TitleRow.*:RichList.*:RichQueues*.*:"
                                      L"DetailChild.*:DetailRow.*:RichCallbacks.*"));
}

}  // namespace
