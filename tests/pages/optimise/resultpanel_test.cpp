// The result panel built from the sandbox theme under a test host element,
// with a recording owner and page, the connection over the sandbox
// "scan.xml" and summaries made by hand, in the fixture suite.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "extras/tipsettings.h"
#include "extras/vantalsetip.h"
#include "pages/optimise/resultpanel.h"
#include "tests/pages/optimise/resultpanels_fixture.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace {

using namespace velox_test;

// Builds a result panel from hand-made summaries and checks its records, its tiles, the clicks it
// answers and the usage tags it reports; one case checks the boost arithmetic by itself. Panel
// fills the dialog's fields and summaries before Create, so a case states its input in Options and
// reads the outcome from the finished elements. What the panel asks of its page and owner lands in
// lists that the cases compare. The tiles' final band is checked after a case has shown the window
// and pumped messages until Landed holds. The fixture holds the tip policy at 0, and the case on
// the browser tip overrides it for its own length.
int32_t PolicyOff() { return 0; }
// With this policy in place the panel has m_browserWanted at 1 right after it is built, so the
// override has to come before the Panel is constructed.
int32_t PolicyOn() { return 1; }

// Keeps the calls in the order they came, so a case can check the number of calls as well as their
// names.
class RecordingPage final : public IOptPanelCallback {
 public:
  std::vector<std::wstring> calls;
  void StartScan() override { calls.push_back(L"StartScan"); }
  void ResetToStart() override { calls.push_back(L"ResetToStart"); }
};

// Compared with wcscmp against the names in the configuration, so both strings must match it
// character for character; otherwise Category gives null.
const wchar_t kStartup[] = L"开机启动项";
const wchar_t kService[] = L"系统服务";

// Plays the part of the page: it hands the dialog its survey, window, owner, session and summaries
// as plain pointers and values, then creates it under the host's element.
struct Panel {
  ResultHost host;
  RecordingPage page;
  std::unique_ptr<CWeaveUIResultDlg> panel;

  struct Options {
    // 1260 ms becomes 1.3 seconds on the tile.
    uint32_t startupTimeMs = 1260;
    bool withPage = true;
    int newerSystem = 1;
    // Stored choices by category name. A category without an entry here counts as selected, and 1
    // is stored for it.
    std::map<CString, int> shared;
    std::vector<const wchar_t*> excluded;
    // Every category with optimised items, not only the startup one.
    bool allBoosted = false;
    // Built as the page builds it: its sections in the start panel's
    // groups, over the page's area.
    bool inStartPanel = false;
  };

  // Exclusions, shared values and summaries are all set before Create, because the records and
  // tiles are already there when Create returns.
  explicit Panel(const Options& o) {
    std::vector<IOptCategory*> out;
    for (const wchar_t* name : o.excluded) out.push_back(host.Category(name));
    if (host.session) host.session->SetExcluded(out);
    panel.reset(new CWeaveUIResultDlg);
    panel->m_survey = &QuietSurvey();
    panel->m_hostWindow = host.hwnd;
    panel->m_owner = &host.owner;
    panel->m_session = host.session.get();
    panel->m_page = o.withPage ? &page : nullptr;
    panel->m_newerSystem = o.newerSystem;
    panel->SetSharedValuesCopy(o.shared);
    IOptCategory* startup = host.Category(kStartup);
    EXPECT_TRUE(startup) << "the sandbox configuration has its startup category";
    // Fatal assertions can't be used in a constructor, so the failure is recorded and the panel
    // stays without its elements. This is also where a host without a session ends, since Category
    // then finds nothing.
    if (!startup) return;
    ItemGroupSummary s;
    s.category = startup;
    s.resultTitle = startup->GetResTitle();
    s.resultDesc = startup->GetResDesc();
    s.resultBoost = startup->GetResBoost();
    s.itemCount = 3;
    s.time = o.startupTimeMs;
    // The startup tile doesn't show this percent; its text is the time in seconds, 1.3 by default.
    s.boost = 7.5f;
    panel->m_summaries.push_back(s);
    // The total is a field of its own. It stays 3 when allBoosted adds further summaries below.
    panel->m_optimizedTotal = 3;
    if (o.allBoosted)
      for (CGroupItem* g : host.session->m_groups) {
        // The startup summary is already in the list. For the others s is reused, so they keep its
        // time and percent and replace the category, the texts and the count.
        if (g == startup) continue;
        s.category = g;
        s.resultTitle = g->GetResTitle();
        s.resultDesc = g->GetResDesc();
        s.resultBoost = g->GetResBoost();
        s.itemCount = 2;
        panel->m_summaries.push_back(s);
      }
    RECT area = RectOfElement(host.parent);
    // Only the start panel layout uses the area: with element 7 at 0,0,1220,640 it ends at 608.
    area.bottom -= 32;
    // The host owns the start panel and the dialog just points to it, so it has to be built before
    // Create.
    if (o.inStartPanel) panel->m_startPanel = host.BuildStartPanel();
    EXPECT_EQ(panel->Create(host.parent, o.inStartPanel ? &area : nullptr), 0);
  }
  // The dialog goes first, while the window, owner, session and page it points to still exist.
  ~Panel() { panel.reset(); }
  RECT InPage(IWeaveElement* e) const { return host.InPage(e); }
  // Tiles in display order: the last category of the configuration first.
  IWeaveElement* TileOf(const wchar_t* name) const {
    // Compared by category and not by title, since the title's wording depends on the result.
    for (auto& t : panel->tiles())
      if (TileCategory(t) == host.Category(name)) return t;
    return nullptr;
  }
  // An empty tile list passes the loop and leaves the answer to queued() alone, so the cases that
  // wait on this first assert that six tiles exist.
  bool Landed() const {
    for (auto& t : panel->tiles()) {
      RECT r = RectOfElement(t);
      if (r.top != 190 || r.bottom != 454 || AlphaOf(t) != 255) return false;
    }
    return panel->queued() == 0;
  }
};

class ResultPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here also keeps the test body from running, so no panel is built outside the fixture
    // suite, where the sandbox theme would be missing.
    if (!kResultSuite.InCopy()) GTEST_SKIP() << "runs in the fixture suite";
    ASSERT_EQ(ResultSharedLoader(), 1);
    ResetVantalseTipFlagsForTesting();
  }
  // In force before SetUp and undone after the case. An override made inside a test body nests in
  // it and ends first.
  HookSlot<TipPolicyFn>::Override m_policy{TipPolicyForTesting(), PolicyOff};
};

// tm picks the unit: 4 and 1 use the milliseconds, 0 passes the percent through. So 1260 ms gives
// 1.3, 2000 ms gives 2.0, and both 40 ms and 0 ms are raised to 0.1. It needs no theme, so it is a
// plain test outside the fixture.
TEST(ResultBoost, SecondsOfAtLeastATenthOrThePercent) {
  struct Case {
    int32_t tm;
    uint32_t ms;
    float percent;
    double want;
  };
  const Case cases[] = {
      {4, 40, 9.0f, 0.1}, {4, 1260, 9.0f, 1.3}, {4, 0, 9.0f, 0.1}, {1, 2000, 9.0f, 2.0}, {0, 1260, 12.5f, 12.5}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(ResultBoostValue(c.tm, c.ms, c.percent), c.want) << c.ms;
}

// Other pages keep the shared loader's application uncounted: building
// the panel leaves it in place.
TEST_F(ResultPanel, BuildingItKeepsTheSharedApplication) {
  // This counted reference keeps the object alive, so an equal pointer afterwards means the same
  // application and not a new one at a freed address.
  CComPtr<IWeaveApplication> before = GetSharedWeaveLoader().application.p;
  ASSERT_TRUE(before);
  Panel p{Panel::Options{}};
  EXPECT_EQ(GetSharedWeaveLoader().application.p, before.p);
}

TEST_F(ResultPanel, RecordsForBoostedCleanAndLeftOutCategories) {
  for (bool serviceExcluded : {false, true}) {
    SCOPED_TRACE(serviceExcluded);
    Panel::Options o;
    if (serviceExcluded) o.excluded = {kService};
    Panel p(o);
    // There is a record for every category of the configuration, although one summary was given.
    ASSERT_EQ(p.panel->m_records.size(), 6u);
    EXPECT_EQ(p.panel->m_records.front().category, p.host.session->m_groups.back()) << "reversed, as the tiles";
    const ResultTileRecord& startup = p.panel->m_records.back();
    EXPECT_EQ(startup.category, p.host.Category(kStartup));
    EXPECT_EQ(std::wstring(startup.title.GetString()), L"开机启动项已优化");
    EXPECT_EQ(std::wstring(startup.boostText.GetString()), L"提速1.3秒");
    EXPECT_EQ(std::wstring(startup.countText.GetString()), L"已禁止 3 个不必要的启动项");
    EXPECT_NE(startup.markImage, nullptr);
    // The service category is second in the configuration; with six records in reverse order it
    // stands at 5 - 1 = 4.
    const ResultTileRecord& service = p.panel->m_records[4];
    EXPECT_EQ(service.category, p.host.Category(kService));
    // No summary names this category, so it has no figure in either round. The mark checked next
    // is what tells a clean category from one left out.
    EXPECT_TRUE(service.boostText.IsEmpty());
    EXPECT_EQ(service.markImage == nullptr, serviceExcluded) << "left out: no done mark";
  }
  Panel::Options small;
  // 40 ms is 0.04 seconds, under the smallest figure shown, so the text says 0.1.
  small.startupTimeMs = 40;
  Panel p(small);
  EXPECT_EQ(std::wstring(p.panel->m_records.back().boostText.GetString()), L"提速0.1秒");
}

TEST_F(ResultPanel, TilesShowBoostOrTheWholeWidthTitleAndLandOnTheBand) {
  Panel p({});
  ASSERT_EQ(p.panel->tiles().size(), 6u);
  EXPECT_EQ(TextOfPart(p.panel->header(), CWeaveUIResultDlg::kCompletionTextId), L"优化完成，共优化了 3 项");
  IWeaveElement* startup = p.TileOf(kStartup);
  IWeaveElement* service = p.TileOf(kService);
  ASSERT_TRUE(startup && service);
  EXPECT_TRUE(IsShown(PartOf(startup, CWeaveUIResultDlg::kTileBoostId)));
  EXPECT_EQ(TextOfPart(startup, CWeaveUIResultDlg::kTileBoostId), L"提速1.3秒");
  EXPECT_EQ(TextOfPart(startup, CWeaveUIResultDlg::kTileTitleId), L"开机启动项已优化");
  // Beside a boost figure the title is 180 wide; the service tile below has no figure and its
  // title takes the full width at the same height.
  RECT title = RectOfElement(PartOf(startup, CWeaveUIResultDlg::kTileTitleId));
  EXPECT_EQ(title.left, 0);
  EXPECT_EQ(title.right, 180);
  EXPECT_FALSE(IsShown(PartOf(service, CWeaveUIResultDlg::kTileBoostId)));
  RECT wide = RectOfElement(PartOf(service, CWeaveUIResultDlg::kTileTitleId));
  RECT tile = RectOfElement(service);
  EXPECT_EQ(wide.left, 0);
  EXPECT_EQ(wide.right, tile.right - tile.left) << "the title spans the tile";
  EXPECT_EQ(wide.top, title.top);
  RECT boost = RectOfElement(PartOf(startup, CWeaveUIResultDlg::kTileBoostId));
  EXPECT_EQ(boost.top, 132);

  // The checks above concern places inside a tile and need no wait. The tiles themselves move, so
  // their places are read after they have landed.
  ShowWindow(p.host.hwnd, SW_SHOW);
  ASSERT_TRUE(PumpUntil([&] { return p.Landed(); }));
  RECT first = RectOfElement(p.panel->tiles()[0]), fourth = RectOfElement(p.panel->tiles()[3]);
  // Three steps of 198 from the first tile to the fourth, 594 in all.
  EXPECT_EQ(fourth.left - first.left, 3 * 198);
  EXPECT_TRUE(p.panel->IsReadyForTip());
  EXPECT_EQ(p.host.owner.shared[CString(kStartup)], 1) << "no value: selected, stored under the name";
  EXPECT_TRUE(SaveClientPng(p.host.hwnd, ResultShotPath(L"result_tiles.png")));
}

// The tiles land on the band 190..454 of the page, where the tips take it,
// whether the sections stay in the panel's own layout or move into the start
// panel's groups; each tile shows its title and count, and its boost figure
// when its category had optimised items.
TEST_F(ResultPanel, EveryTileShowsItsTextsOnTheBandOfThePage) {
  struct Case {
    bool inStartPanel, allBoosted;
  } const cases[] = {{false, false}, {true, false}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start panel " << c.inStartPanel << ", all boosted " << c.allBoosted);
    Panel::Options o;
    o.inStartPanel = c.inStartPanel;
    o.allBoosted = c.allBoosted;
    Panel p(o);
    ASSERT_EQ(p.panel->tiles().size(), 6u);
    EXPECT_EQ(p.InPage(p.panel->content()).top, 110) << "the area's top plus the header band";
    for (auto& tile : p.panel->tiles()) {
      // Without allBoosted one tile of the six has a figure, the startup one.
      const bool boosted = c.allBoosted || TileCategory(tile) == p.host.Category(kStartup);
      SCOPED_TRACE(testing::Message() << "tile of " << TileCategory(tile)->GetName());
      EXPECT_NE(TextOfPart(tile, CWeaveUIResultDlg::kTileTitleId), L"");
      EXPECT_NE(TextOfPart(tile, CWeaveUIResultDlg::kTileCountId), L"");
      EXPECT_EQ(IsShown(PartOf(tile, CWeaveUIResultDlg::kTileBoostId)), boosted);
      if (boosted) {
        EXPECT_NE(TextOfPart(tile, CWeaveUIResultDlg::kTileBoostId), L"");
      }
    }
    ShowWindow(p.host.hwnd, SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return p.Landed(); }));
    for (auto& tile : p.panel->tiles()) {
      // Measured in the page and not in the tile's parent, since that parent differs between the
      // two layouts.
      RECT r = p.InPage(tile);
      EXPECT_EQ(r.top, 190);
      EXPECT_EQ(r.bottom, 454);
    }
    EXPECT_TRUE(p.panel->IsReadyForTip());
    // The disk tip is built in the content element, over the fourth tile.
    RECT anchor = {};
    p.panel->GetTipAnchorRect(&anchor);
    const RECT content = p.InPage(p.panel->content()), fourth = p.InPage(p.panel->tiles()[3]);
    // The anchor comes in the content element's coordinates. With the content's top at 110, an
    // anchor from 80 to 344 becomes 190 to 454 in the page.
    OffsetRect(&anchor, content.left, content.top);
    EXPECT_EQ(anchor.left, fourth.left);
    EXPECT_EQ(anchor.right, fourth.right);
    EXPECT_EQ(anchor.top, 190);
    EXPECT_EQ(anchor.bottom, 454);
    // One round takes the picture, the one where every tile has a figure inside the start panel.
    if (c.inStartPanel && c.allBoosted) {
      EXPECT_TRUE(SaveClientPng(p.host.hwnd, ResultShotPath(L"result_tiles_in_start_panel.png")));
    }
  }
}

TEST_F(ResultPanel, TheDiskPanelSlidesOntoTheContentsPlaceAndBack) {
  for (bool inStartPanel : {false, true}) {
    SCOPED_TRACE(inStartPanel ? "start panel" : "own layout");
    Panel::Options o;
    o.inStartPanel = inStartPanel;
    // A new panel for each layout, so the second round starts with the content in place and no
    // slide behind it.
    Panel p(o);
    ExpectDiskPanelSlidesOntoTheContentAndBack(*p.panel, p.host);
  }
}

TEST_F(ResultPanel, BoostTextStandsOnePixelHigherOnOlderSystems) {
  Panel::Options o;
  o.newerSystem = 0;
  Panel p(o);
  RECT boost = RectOfElement(PartOf(p.TileOf(kStartup), CWeaveUIResultDlg::kTileBoostId));
  // One pixel above the 132 of a newer system.
  EXPECT_EQ(boost.top, 131);
  EXPECT_EQ(boost.bottom, 153);
}

TEST_F(ResultPanel, ChoicesStandUnderTheCategoryName) {
  Panel::Options o;
  // The category is left out of the scan and its stored choice is 0, so its tile starts with a
  // visible box that is not ticked.
  o.shared = {{CString(kStartup), 0}};
  o.excluded = {kStartup};
  Panel p(o);
  // The window stays hidden in this case, so the slide is ended directly instead of being waited
  // for.
  p.panel->FinishSlide();
  IWeaveElement* tile = p.TileOf(kStartup);
  IWeaveElement* other = p.TileOf(kService);
  EXPECT_TRUE(IsShown(PartOf(tile, CWeaveUIResultDlg::kTileBoxId)));
  EXPECT_EQ(CheckOfPart(tile, CWeaveUIResultDlg::kTileBoxId), 0);
  EXPECT_FALSE(IsShown(PartOf(other, CWeaveUIResultDlg::kTileBoxId)));
  // The stored 0 survives the building; the default of 1 goes to names that had no value.
  EXPECT_EQ(p.host.owner.shared[CString(kStartup)], 0);
  EXPECT_EQ(p.host.owner.shared[CString(kService)], 1);

  // The body: image, box, marks and the value under the name.
  p.host.owner.calls.clear();
  // The calls made while building were cleared just before, so the two entries checked below
  // belong to the two clicks.
  ASSERT_TRUE(EngineClick(tile, CWeaveUIResultDlg::kTemplateId));
  EXPECT_EQ(CheckOfPart(tile, CWeaveUIResultDlg::kTileBoxId), 1);
  EXPECT_TRUE(IsShown(PartOf(tile, CWeaveUIResultDlg::kTileTickedId)));
  EXPECT_NE(ImageOfPart(tile, CWeaveUIResultDlg::kTileImageId).find(L"check_startup"), std::wstring::npos);
  // The box: the value under the name again, whatever the title says.
  ASSERT_TRUE(EngineClick(tile, CWeaveUIResultDlg::kTileBoxId));
  EXPECT_EQ(CheckOfPart(tile, CWeaveUIResultDlg::kTileBoxId), 0);
  ASSERT_EQ(p.host.owner.calls.size(), 2u);
  EXPECT_EQ(p.host.owner.calls[0], std::wstring(L"SetSharedValue ") + kStartup + L"=1");
  EXPECT_EQ(p.host.owner.calls[1], std::wstring(L"SetSharedValue ") + kStartup + L"=0");

  // Hover follows only a category left out of the scan.
  ASSERT_TRUE(EngineHover(tile, CWeaveUIResultDlg::kTemplateId, TRUE));
  // The second click left the box unticked, so hovering brings up the unticked mark.
  EXPECT_TRUE(IsShown(PartOf(tile, CWeaveUIResultDlg::kTileUntickedId)));
  ASSERT_TRUE(EngineHover(tile, CWeaveUIResultDlg::kTemplateId, FALSE));
  EXPECT_FALSE(IsShown(PartOf(tile, CWeaveUIResultDlg::kTileUntickedId)));
}

TEST_F(ResultPanel, RescanLinkNeedsThePageAndTagsCountTheLinks) {
  {
    Panel::Options o;
    o.withPage = false;
    Panel p(o);
    ASSERT_TRUE(EngineClick(p.panel->header(), CWeaveUIResultDlg::kRescanLinkId));
    EXPECT_TRUE(IsShown(p.panel->content())) << "no page: only the click is recorded";
    EXPECT_NE(std::wstring(p.panel->GetUsageTags().GetString()).find(L"<resrescan=1>"), std::wstring::npos);
  }
  Panel p({});
  // The clicks are counted per panel: the rescan counted on the panel before this one doesn't show
  // here.
  std::wstring fresh = L"<showres=1><resball=0><resrescan=0><resbt=0><ressetip=0_0><chckse=0>";
  fresh += QuietSurvey().FormatAdviceStatTags();
  EXPECT_EQ(std::wstring(p.panel->GetUsageTags().GetString()), fresh);
  {
    WeaveSinkList extra;  // the hidden boot-time link, made clickable here
    // The panel itself is made the sink, so the click runs its own handler for the link.
    ASSERT_EQ(
        AdviseWeaveSink(p.panel.get(), extra, FindWeaveDescendant(p.host.parent, CWeaveUIResultDlg::kBootTimeLinkId)),
        S_OK);
    // Must exist before the click, which doesn't return until the modal dialog has closed.
    ModalCloser closer;
    ASSERT_TRUE(EngineClick(p.host.parent, CWeaveUIResultDlg::kBootTimeLinkId));
    UnadviseAllWeaveSinks(extra);
    EXPECT_NE(closer.seen, nullptr);
    EXPECT_EQ(closer.owner, p.host.hwnd);
  }
  std::wstring tags = p.panel->GetUsageTags().GetString();
  // A position of 0 means the tags start with this text. What follows is left open.
  EXPECT_EQ(tags.find(L"<showres=1><resball=0><resrescan=0><resbt=1>"), 0u) << tags;
  ASSERT_TRUE(EngineClick(p.panel->header(), CWeaveUIResultDlg::kRescanLinkId));
  ASSERT_EQ(p.page.calls.size(), 1u);
  EXPECT_EQ(p.page.calls[0], L"ResetToStart");
  // With a page the click also hides the content, which stayed visible in the panel without one.
  EXPECT_FALSE(IsShown(p.panel->content()));
}

TEST_F(ResultPanel, AResetAndRefillBuildsFreshTilesAndATip) {
  auto policy = OverrideHook(TipPolicyForTesting(), PolicyOn);
  Panel p({});
  ASSERT_EQ(p.panel->tiles().size(), 6u);
  EXPECT_EQ(p.panel->m_browserWanted, 1);
  p.panel->Reset();
  EXPECT_TRUE(p.panel->tiles().empty());
  EXPECT_TRUE(p.panel->m_records.empty());
  EXPECT_EQ(p.panel->m_optimizedTotal, 0u);
  ItemGroupSummary s;
  s.category = p.host.Category(kService);
  s.resultBoost = L"开机提速";
  s.itemCount = 2;
  s.time = 300;
  p.panel->m_summaries.push_back(s);
  p.panel->m_optimizedTotal = 2;
  // Create isn't run again. The text, the records and the tiles are refilled in this order on the
  // elements that are already there, the tiles last because they show the records.
  p.panel->SetSummaryText();
  p.panel->BuildResultRecords();
  p.panel->FillResultTiles();
  ASSERT_EQ(p.panel->tiles().size(), 6u);
  EXPECT_EQ(TextOfPart(p.panel->header(), CWeaveUIResultDlg::kCompletionTextId), L"优化完成，共优化了 2 项");
  // This tile had a figure before the reset, so its absence shows that the old summary is gone.
  EXPECT_FALSE(IsShown(PartOf(p.TileOf(kStartup), CWeaveUIResultDlg::kTileBoostId)));
  ShowWindow(p.host.hwnd, SW_SHOW);
  ASSERT_TRUE(PumpUntil([&] { return p.Landed(); }));
  EXPECT_EQ(p.panel->browserTipScheduled(), 1);
  // The card fades in on its own element.
  ASSERT_TRUE(PumpUntil([&] {
    // The tip's element doesn't exist at once, so null means keep waiting.
    IWeaveElement* tip = p.panel->browserTipElement();
    return tip && AlphaOf(FindWeaveDescendant(tip, kTipFadeId)) == 255;
  }));
  EXPECT_TRUE(SaveClientPng(p.host.hwnd, ResultShotPath(L"result_tip.png")));
}

}  // namespace
