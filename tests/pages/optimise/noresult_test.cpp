// The no-result panel built from the sandbox theme under a test host
// element, with a recording owner and the connection over the sandbox
// "scan.xml" (six categories), in the fixture suite.
#include <windows.h>

#include <gtest/gtest.h>
#include <shlwapi.h>

#include <memory>
#include <string>

#include "engine/scanmodel.h"
#include "extras/tipsettings.h"
#include "extras/vantalsetip.h"
#include "pages/optimise/noresultpanel.h"
#include "pages/optimise/startpanel.h"
#include "pages/optimise/richrow.h"
#include "tests/common/suite_layout.h"
#include "tests/pages/optimise/resultpanels_fixture.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace {

using namespace velox_test;

// The hooks answer with a null object and 0 ms, so nothing the tests compare depends on how long
// this machine took to start.
IOptBoottime* NoBootTime() { return nullptr; }
uint32_t NoBootTimeMs() { return 0; }
// The count texts as the module wires them.
const ScanModelHooks kPageHooks = {&NoBootTime, &NoBootTimeMs, &LoadUiTextWithRowResources};

// The fixture installs PolicyOff for every test. A test that wants tips puts PolicyOn over it for
// its own scope.
int32_t PolicyOn() { return 1; }
int32_t PolicyOff() { return 0; }

// Where the panel stands: with the page's area or without one, its sections
// in its own layout or moved into the start panel's groups.
struct Placement {
  // When false, Create gets a null area. Panel::area is still computed, and the tests expect the
  // sections at the same place either way.
  bool area = false;
  bool inStartPanel = false;
};

// Builds one panel the way its owner would: inputs first, then Create, then showing the sections.
// Members are destroyed in reverse order, so the host outlives the panel and the hooks outlive
// both.
struct Panel {
  HookSlot<const ScanModelHooks*>::Override hooks{ScanModelHooksHook(), &kPageHooks};
  ResultHost host;
  std::unique_ptr<CNoresultPanel> panel;
  CComPtr<IWeaveElement> root;
  // The rectangle the page would give the panel. It is filled in even when Create is not handed
  // it, so tests can measure the header and the tiles against area.top.
  RECT area = {};
  BOOL created = FALSE;

  explicit Panel(size_t categories = 6, const std::map<CString, int>& shared = {},
                 const std::vector<const wchar_t*>& excluded = {}, Placement placement = {}) {
    // Cuts the session down to this many categories before anything looks at them. The tile count
    // follows it: 6 gives six tiles, 0 gives none.
    host.KeepCategories(categories);
    std::vector<IOptCategory*> out;
    for (const wchar_t* name : excluded) out.push_back(host.Category(name));
    // The excluded list has to be in the session before Create, because the tiles checked right
    // after construction already reflect it.
    if (host.session) host.session->SetExcluded(out);
    // The panel's inputs are plain members set from outside. All of them must be in place before
    // Create, which uses them to build the sections and tiles.
    panel.reset(new CNoresultPanel);
    panel->m_survey = &QuietSurvey();
    panel->m_hostWindow = host.hwnd;
    panel->m_owner = &host.owner;
    panel->m_session = host.session.get();
    panel->m_sharedValues = shared;
    // Only set for the start panel placement. With it the sections leave the panel's own layout,
    // so the tests must look them up from host.parent and not from root.
    if (placement.inStartPanel) panel->m_startPanel = host.BuildStartPanel();
    area = RectOfElement(host.parent);
    // The area stops 32 px above the bottom of the parent: a parent ending at 600 would give an
    // area ending at 568.
    area.bottom -= 32;
    created = panel->Create(host.parent, placement.area ? &area : nullptr, &root);
    // Shown as the main panel shows it.
    if (host.start)
      host.start->ShowSections(CNoresultPanel::kHeaderId, CNoresultPanel::kContentId);
    else if (root)
      root->ModifyStyle(kWeaveStyleVisible, 0);
  }
  // The root reference goes first, then the panel, while the host's window, owner and session that
  // the panel points to still exist.
  ~Panel() {
    root.Release();
    panel.reset();
  }
  // Gives page coordinates, which can be compared across elements with different parents.
  // RectOfElement is relative to the parent: a landed tile has top 230 there, but area.top + 110 +
  // 230 here.
  RECT InPage(IWeaveElement* e) const { return host.InPage(e); }
  // Index 0 is the leftmost tile, which is the last category. There is no range check, so i must
  // be below tiles().size().
  IWeaveElement* Tile(size_t i) const { return panel->tiles()[i]; }
  // True once each tile stands on the band fully opaque and nothing is queued. With no tiles the
  // loop has nothing to refuse, and the queue alone decides.
  bool Landed() const {
    for (auto& t : panel->tiles()) {
      RECT r = RectOfElement(t);
      if (r.top != CNoresultPanel::kBandTop || r.bottom != CNoresultPanel::kBandBottom || AlphaOf(t) != 255)
        return false;
    }
    return panel->queued() == 0;
  }
};

class NoresultPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body does not run, so outside the fixture suite
    // neither the loader nor a panel is touched.
    if (!kResultSuite.InCopy()) GTEST_SKIP() << "runs in the fixture suite";
    ASSERT_EQ(ResultSharedLoader(), 1);
    // Tip flags are reset before each test, so a tip shown in an earlier one cannot change what
    // this one sees.
    ResetVantalseTipFlagsForTesting();
  }
  // In force from before SetUp until after the body. A PolicyOn override inside a test ends first
  // and gives way to this one.
  HookSlot<TipPolicyFn>::Override m_policy{TipPolicyForTesting(), PolicyOff};
};

// Other pages keep the shared loader's application uncounted: building
// the panel leaves it in place.
TEST_F(NoresultPanel, BuildingItKeepsTheSharedApplication) {
  // Holding a reference keeps the old application alive, so a new one cannot be given the same
  // address and pass the pointer comparison below.
  CComPtr<IWeaveApplication> before = GetSharedWeaveLoader().application.p;
  ASSERT_TRUE(before);
  Panel p;
  ASSERT_TRUE(p.created);
  EXPECT_EQ(GetSharedWeaveLoader().application.p, before.p);
}

TEST_F(NoresultPanel, TilesStand198ApartWithTheLastCategoryLeftmost) {
  Panel p;
  ASSERT_TRUE(p.created);
  ASSERT_EQ(p.panel->tiles().size(), 6u);
  // Tile positions are measured from the template's left edge, so the check does not depend on
  // where the tile area begins.
  RECT templ = RectOfElement(FindWeaveDescendant(p.host.parent, CNoresultPanel::kTemplateId));
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    RECT r = RectOfElement(p.Tile(i));
    // Steps of 198 px: tile 0 stands at the template's left edge, tile 3 at +594 and tile 5 at
    // +990.
    EXPECT_EQ(r.left - templ.left, LONG(198 * i));
    EXPECT_TRUE(IsShown(p.Tile(i)));
    EXPECT_EQ(TextOfPart(p.Tile(i), CNoresultPanel::kTileNameId),
              std::wstring(p.host.session->m_groups[5 - i]->GetName()));
  }
  // The band is 223 px high, from 230 to 453, in the coordinates of the tile area. The header's
  // height is not part of it.
  EXPECT_EQ(p.panel->band().top, 230);
  EXPECT_EQ(p.panel->band().bottom, 453);
  EXPECT_EQ(p.panel->band().left, templ.left);
  // Every category was scanned: its count text, as the theme names it with the
  // category's count (the rules of "rule" categories, else the startup
  // entries), or none for a category that names no text.
  const wchar_t* const countTexts[6] = {L"已检查240项系统设置", L"", L"", L"", L"已检查0项服务规则",
                                        L"已检查0个启动项"};
  // The expected texts are in tile order, left to right, so entry i belongs to category 5 - i.
  for (size_t i = 0; i < 6; ++i)
    EXPECT_EQ(TextOfPart(p.Tile(i), CNoresultPanel::kTileTextId), countTexts[i])
        << p.host.session->m_groups[5 - i]->GetName();
  // Done mark, no box, value 1.
  IWeaveElement* startup = p.Tile(5);
  EXPECT_FALSE(IsShown(PartOf(startup, CNoresultPanel::kTileBoxId)));
  EXPECT_TRUE(IsShown(PartOf(startup, CNoresultPanel::kTileMarkId)));
  EXPECT_NE(ImageOfPart(startup, CNoresultPanel::kTileImageId).find(L"check_startup"), std::wstring::npos);
  EXPECT_EQ(p.host.owner.shared[CString(L"开机启动项")], 1);
  // Must hold before calls[0] is read. The logo is handed over before any other call reaches the
  // owner.
  ASSERT_FALSE(p.host.owner.calls.empty());
  EXPECT_EQ(p.host.owner.calls[0], L"RetainObject") << "the logo goes to the owner";
}

TEST_F(NoresultPanel, SharedValuesOverrideTheExcludedListBothWays) {
  // A shared value, when there is one, decides whether the category counts as scanned. The
  // excluded list decides only for a category without one.
  struct Case {
    const char* what;
    std::map<CString, int> shared;
    std::vector<const wchar_t*> excluded;
    // Drives every expectation below. True means box shown, mark hidden, the "uncheck" image, the
    // bare name text and a shared value of 0; false means the opposite of each.
    bool startupLeftOut;
  };
  const Case cases[] = {
      {"excluded", {}, {L"开机启动项"}, true},
      {"excluded but shared 1", {{CString(L"开机启动项"), 1}}, {L"开机启动项"}, false},
      {"scanned but shared 0", {{CString(L"开机启动项"), 0}}, {}, true},
      {"scanned", {}, {}, false},
  };
  // Second case traced: the category is on the excluded list, but its shared value 1 wins, so the
  // tile shows the mark and the count text and the owner holds 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Panel p(6, c.shared, c.excluded);
    ASSERT_EQ(p.panel->tiles().size(), 6u);
    IWeaveElement* startup = p.Tile(5);
    EXPECT_EQ(IsShown(PartOf(startup, CNoresultPanel::kTileBoxId)), c.startupLeftOut);
    EXPECT_EQ(IsShown(PartOf(startup, CNoresultPanel::kTileMarkId)), !c.startupLeftOut);
    EXPECT_NE(ImageOfPart(startup, CNoresultPanel::kTileImageId)
                  .find(c.startupLeftOut ? L"uncheck_startup" : L"check_startup"),
              std::wstring::npos);
    EXPECT_EQ(TextOfPart(startup, CNoresultPanel::kTileTextId), c.startupLeftOut ? L"启动项" : L"已检查0个启动项");
    // The tick is read only where the box is on view; a category left out starts unticked.
    if (c.startupLeftOut) {
      EXPECT_EQ(CheckOfPart(startup, CNoresultPanel::kTileBoxId), 0);
    }
    EXPECT_EQ(p.host.owner.shared[CString(L"开机启动项")], c.startupLeftOut ? 0 : 1);
  }
}

TEST_F(NoresultPanel, TheSlideEndsOnTheBandAndFinishSlideJumpsThere) {
  {
    Panel p;
    ShowWindow(p.host.hwnd, SW_SHOW);
    // The slide is already under way when Create returns; nothing else has to start it.
    ASSERT_TRUE(p.panel->animation());
    ASSERT_TRUE(PumpUntil([&] { return p.Landed(); }));
    EXPECT_TRUE(p.panel->IsReadyForTip()) << "the fourth tile stands on the band";
    RECT anchor = {};
    p.panel->GetTipAnchorRect(&anchor);
    // The anchor is the fourth tile, index 3, cut to the band's height. With fewer than four tiles
    // there is no such place to stand on.
    EXPECT_EQ(anchor.left, RectOfElement(p.Tile(3)).left);
    EXPECT_EQ(anchor.top, 230);
    EXPECT_EQ(anchor.bottom, 453);
    EXPECT_TRUE(SaveClientPng(p.host.hwnd, ResultShotPath(L"noresult_after_slide.png")));
  }
  Panel p;
  // No messages are pumped between this call and the checks, so the jump to the end has to happen
  // inside FinishSlide itself.
  p.panel->FinishSlide();
  EXPECT_FALSE(p.panel->animation());
  for (size_t i = 0; i < p.panel->tiles().size(); ++i) {
    RECT r = RectOfElement(p.Tile(i));
    EXPECT_EQ(r.top, 230) << i;
    EXPECT_EQ(AlphaOf(p.Tile(i)), 255) << i;
  }
  // A refill builds the tiles anew and slides them again.
  p.panel->ClearCategories();
  // Clearing drops the band along with the tiles: its top goes from 230 back to 0 until the refill
  // sets it again.
  EXPECT_TRUE(p.panel->tiles().empty());
  EXPECT_EQ(p.panel->band().top, 0);
  p.panel->FillCategories();
  EXPECT_EQ(p.panel->tiles().size(), 6u);
  ASSERT_TRUE(PumpUntil([&] { return p.Landed(); }));
}

// The header band takes the top 110 px of the area and the tiles come to
// rest on the band 230..453 of the tile area under it, whether the sections
// stay in the panel's own layout or move into the start panel's groups; the
// browser tip stands on the tiles' band too.
TEST_F(NoresultPanel, TilesLandOnTheBandUnderTheHeaderWhereverTheSectionsStand) {
  // Tips are off in the fixture, and this test waits for the browser tip, so the policy must be on
  // before the panel is built.
  auto policy = OverrideHook(TipPolicyForTesting(), PolicyOn);
  struct Case {
    const char* what;
    Placement placement;
  } const cases[] = {
      {"own layout", {false, false}},
      {"own layout over the area", {true, false}},
      {"start panel", {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Panel p(6, {}, {}, c.placement);
    ASSERT_TRUE(p.created);
    IWeaveElement* header = FindWeaveDescendant(p.host.parent, CNoresultPanel::kHeaderId);
    IWeaveElement* content = FindWeaveDescendant(p.host.parent, CNoresultPanel::kContentId);
    ASSERT_TRUE(header && content);
    // Header and content may have different parents once they are in the start panel's groups, so
    // both are taken in page coordinates before they are compared.
    const RECT head = p.InPage(header), body = p.InPage(content);
    EXPECT_EQ(head.top, p.area.top);
    EXPECT_EQ(head.bottom, p.area.top + 110);
    EXPECT_EQ(body.top, p.area.top + 110);
    // Nothing of the header is cut off by the element that holds it.
    CComPtr<IWeaveElement> holder;
    header->GetParentElement(&holder);
    const RECT held = p.InPage(holder);
    EXPECT_TRUE(held.top <= head.top && held.bottom >= head.bottom) << held.top << ".." << held.bottom;

    ShowWindow(p.host.hwnd, SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return p.Landed(); }));
    for (auto& tile : p.panel->tiles()) {
      const RECT r = p.InPage(tile);
      // Measured from the top of the area, the tiles rest at 110 + 230 = 340 and end at 110 + 453
      // = 563, in all three placements.
      EXPECT_EQ(r.top, p.area.top + 110 + CNoresultPanel::kBandTop);
      EXPECT_EQ(r.bottom, p.area.top + 110 + CNoresultPanel::kBandBottom);
    }
    // The tip does not come with the last tile's landing but some messages later, so it needs a
    // wait of its own.
    ASSERT_TRUE(PumpUntil([&] { return p.panel->browserTipElement() != nullptr; }));
    const RECT tip = p.InPage(p.panel->browserTipElement()), third = p.InPage(p.Tile(2));
    EXPECT_EQ(tip.top, third.top + 8) << "the tip on the third tile";
    if (c.placement.inStartPanel) {
      EXPECT_TRUE(SaveClientPng(p.host.hwnd, ResultShotPath(L"noresult_in_start_panel.png")));
    }
  }
}

// Each tip hangs on a particular tile: the input-method tip on the second, the browser tip on the
// third and the disk place on the fourth. A tip whose tile is missing does not appear.
TEST_F(NoresultPanel, TipsAndTheDiskPlaceNeedThreeTwoAndFourTiles) {
  auto policy = OverrideHook(TipPolicyForTesting(), PolicyOn);
  std::wstring wrenbox = FreshTempFolder(L"velox-noresult-ime");
  // A file of two bytes is enough: the tip asks for the program's presence in the folder, and the
  // test never runs it.
  WriteFileBytes(wrenbox + L"\\WrenBox.exe", "MZ");
  struct Case {
    size_t tiles;
    bool browser, ime, disk;
  };
  const Case cases[] = {
      {1, false, false, false}, {2, false, true, false}, {3, true, true, false}, {4, true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tiles);
    // The input-method tip stamps its showing: each case starts unstamped.
    SHDeleteValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RezuveRadi", L"lastime");
    SHDeleteValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RezuveRadi\\Wrenbox\\pt", L"imesc");
    Panel p(c.tiles);
    ASSERT_EQ(p.panel->tiles().size(), c.tiles);
    // Wanting the tip does not depend on the tiles: this is 1 even with a single tile. The
    // schedule checked after the landing is what needs the third one.
    EXPECT_EQ(p.panel->m_browserWanted, 1) << "the browser tip may come: no survey";
    ASSERT_TRUE(PumpUntil([&] { return p.Landed(); }));
    EXPECT_EQ(p.panel->browserTipScheduled(), c.browser ? 1 : 0);
    if (c.browser) {
      ASSERT_TRUE(PumpUntil([&] { return p.panel->browserTipElement() != nullptr; }));
    }
    EXPECT_EQ(p.panel->browserTipElement() != nullptr, c.browser);
    if (c.browser) {
      RECT tip = RectOfElement(p.panel->browserTipElement());
      RECT third = RectOfElement(p.Tile(2));
      // The tip is a child of the parent, not of the tile area, so its top is 110 for the header,
      // 230 for the band and 8 more: 348.
      EXPECT_EQ(tip.top, 110 + 230 + 8) << "the band, carried up from the tile area into the parent";
      // Together with the next check this says that the tip's width covers the point 90 px into
      // the third tile.
      EXPECT_LE(tip.left, third.left + 90);
      EXPECT_GE(tip.right, third.left + 90);
    }
    EXPECT_EQ(p.panel->IsReadyForTip(), c.disk ? TRUE : FALSE);

    // The input-method tip over the second tile, once its program is there.
    p.host.owner.imeConfigured = 1;
    p.panel->m_imeProgramFolder = wrenbox.c_str();
    p.panel->ScheduleImeTip();
    // Scheduling succeeds for every tile count, even one. The second tile is asked for only when
    // the timer fires.
    EXPECT_EQ(p.panel->imeTipScheduled(), 1);
    // Sending the timer message runs the handler before SendMessageW returns, so the result can be
    // checked at once without waiting for the real timer.
    SendMessageW(p.panel->m_hWnd, WM_TIMER, CNoresultPanel::kImeTipTimer, 0);
    EXPECT_EQ(p.panel->imeTipElement() != nullptr, c.ime);
    // Four tiles is the only case in which all three places exist, so the combined tags and the
    // picture are taken here.
    if (c.tiles == 4) {
      std::wstring tags = p.panel->GetUsageTags().GetString();
      EXPECT_NE(tags.find(L"<noressetip=1_0><chckse=1><imetip=1_0>"), std::wstring::npos) << tags;
      EXPECT_TRUE(SaveClientPng(p.host.hwnd, ResultShotPath(L"noresult_tips.png")));
    }
  }
  RemoveTree(wrenbox);
  // The last case leaves its stamp behind. Removing it keeps the next run or test from finding the
  // tip already shown.
  SHDeleteValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RezuveRadi", L"lastime");
}

// The disk panel takes the place of the tile area that is shown: the
// layout's root in its own layout, the content section once it stands in the
// start panel (the root is left empty and hidden there). Going back hands
// that section its place again.
TEST_F(NoresultPanel, TheDiskPanelTradesPlacesWithTheSectionThatIsShown) {
  struct Case {
    const char* what;
    Placement placement;
  } const cases[] = {
      {"own layout over the area", {true, false}},
      {"start panel", {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Panel p(6, {}, {}, c.placement);
    ASSERT_TRUE(p.created);
    IWeaveElement* content = FindWeaveDescendant(p.host.parent, CNoresultPanel::kContentId);
    ASSERT_TRUE(content && p.root);
    // The section on view depends on the placement, and everything below goes by this pointer: its
    // place, moving it away and getting it back.
    IWeaveElement* shown = c.placement.inStartPanel ? content : p.root.p;
    ASSERT_TRUE(IsShown(shown));
    EXPECT_TRUE(IsSameWeaveElement(p.panel->GetContentElement(), shown));
    RECT place = {};
    p.panel->GetDiskPanelRect(&place);
    // Taken before anything moves. It proves that the disk panel's target is the section's own
    // rectangle, which ResetForHide must restore later.
    const RECT before = RectOfElement(shown);
    EXPECT_TRUE(EqualRect(&place, &before));
    // As the slide leaves it: the disk panel shown in the section's place,
    // the section out of sight.
    CComPtr<IWeaveElement> disk;
    // A clone of the tile template serves as the disk panel, so the test needs no real one; only
    // its place and visibility matter here.
    ASSERT_EQ(FindWeaveDescendant(p.host.parent, CNoresultPanel::kTemplateId)->CloneElement(&disk), S_OK);
    p.panel->GetDiskPanelParentElement()->AppendChild(disk);
    disk->SetRect(&place, TRUE);
    disk->ModifyStyle(kWeaveStyleVisible, 0);
    p.panel->m_diskPanelElement = disk;
    // Moves the section left by exactly its own width: a place of 0..800 becomes -800..0, just out
    // of view.
    RECT away = place;
    OffsetRect(&away, -(place.right - place.left), 0);
    shown->SetRect(&away, TRUE);
    ShowWeave(shown, false);
    // Has to undo both halves in one call: hide the disk panel, and bring the section back to its
    // old rectangle and show it.
    p.panel->ResetForHide();
    EXPECT_FALSE(IsShown(disk));
    EXPECT_TRUE(IsShown(shown));
    const RECT back = RectOfElement(shown);
    EXPECT_TRUE(EqualRect(&place, &back)) << back.left << "," << back.top << " " << back.right << "," << back.bottom;
    if (c.placement.inStartPanel) {
      EXPECT_FALSE(IsShown(p.root)) << "the empty root stays hidden";
    }
    // Drops the panel's reference to the clone, so the panel is torn down without a disk panel.
    p.panel->m_diskPanelElement.Release();
  }
}

// The test above sets the end state by hand; this one goes through the slide itself, in both
// directions and for the same two placements.
TEST_F(NoresultPanel, TheDiskPanelSlidesOntoTheShownSectionsPlaceAndBack) {
  const struct {
    const char* what;
    Placement placement;
  } cases[] = {
      {"own layout over the area", {true, false}},
      {"start panel", {true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Panel p(6, {}, {}, c.placement);
    ASSERT_TRUE(p.created);
    ExpectDiskPanelSlidesOntoTheContentAndBack(*p.panel, p.host);
  }
}

TEST_F(NoresultPanel, NoCategoryNoTileNoSlideNoTip) {
  // With the policy on, only the lack of tiles can keep the tips away.
  auto policy = OverrideHook(TipPolicyForTesting(), PolicyOn);
  Panel p(0);
  ASSERT_TRUE(p.created);
  EXPECT_TRUE(p.panel->tiles().empty());
  // Lets messages that are already posted run, so a slide or tip started late would show up in the
  // checks below.
  DrainMessages();
  EXPECT_EQ(p.panel->queued(), 0u);
  EXPECT_EQ(p.panel->browserTipScheduled(), 0);
  EXPECT_FALSE(p.panel->IsReadyForTip());
}

TEST_F(NoresultPanel, MonitorNoticesAreByteExactAndNeedTheSafetyMonitor) {
  {
    // The arguments say which windows exist: the safety monitor, then the network monitor. Each
    // block closes its windows before the next opens its own, so no case finds a window left from
    // another.
    MonitorWindows monitors(true, true);
    EXPECT_EQ(NotifyMonitorWindows(), 77);
    ASSERT_EQ(monitors.safetyLog.size(), 2u);
    EXPECT_EQ(monitors.safetyLog[0].message, 0x905u);
    // Both notices carry the same message and lParam and differ only in wParam: first 1, then 3.
    // The order is part of the check.
    EXPECT_EQ(monitors.safetyLog[0].wParam, 1u);
    EXPECT_EQ(monitors.safetyLog[0].lParam, 0x205);
    EXPECT_EQ(monitors.safetyLog[1].wParam, 3u);
    EXPECT_EQ(monitors.safetyLog[1].lParam, 0x205);
    ASSERT_EQ(monitors.networkLog.size(), 1u);
    const auto& copy = monitors.networkLog[0];
    EXPECT_EQ(copy.message, UINT(WM_COPYDATA));
    EXPECT_EQ(copy.wParam, 0u);
    EXPECT_EQ(copy.kind, 8001u);
    // The text "/s=zuvo /c=optm" in UTF-16, low byte first: 15 characters and the terminating null
    // make 16 units, or 32 bytes.
    const BYTE want[32] = {'/', 0, 's', 0, '=', 0, 'z', 0, 'u', 0, 'v', 0, 'o', 0, ' ', 0,
                           '/', 0, 'c', 0, '=', 0, 'o', 0, 'p', 0, 't', 0, 'm', 0, 0,   0};
    // An ASSERT, because memcmp on the next line reads 32 bytes and must not run on a shorter
    // copy.
    ASSERT_EQ(copy.bytes.size(), 32u);
    EXPECT_EQ(memcmp(copy.bytes.data(), want, 32), 0);
  }
  {
    MonitorWindows monitors(false, true);
    EXPECT_EQ(NotifyMonitorWindows(), 0);
    EXPECT_TRUE(monitors.networkLog.empty()) << "nothing without the safety monitor";
  }
  {
    MonitorWindows monitors(true, false);
    // Without the network monitor the result is 0 although both safety notices were sent, so a 0
    // does not mean that nothing went out.
    EXPECT_EQ(NotifyMonitorWindows(), 0);
    EXPECT_EQ(monitors.safetyLog.size(), 2u);
  }
  // The panel's link sends them and counts the click.
  MonitorWindows monitors(true, true);
  Panel p;
  ASSERT_TRUE(EngineClick(p.root, CNoresultPanel::kMonitorLinkId));
  EXPECT_EQ(monitors.safetyLog.size(), 2u);
  EXPECT_EQ(monitors.networkLog.size(), 1u);
  EXPECT_NE(std::wstring(p.panel->GetUsageTags().GetString()).find(L"<noresball=1>"), std::wstring::npos);
}

TEST_F(NoresultPanel, UsageTagsOfAFreshPanelAndAfterTheLinks) {
  Panel p;
  ASSERT_TRUE(p.created);
  std::wstring expected = L"<shownores=1><noresrescan=0><noresball=0><noresbt=0><noressetip=0_0><chckse=0>";
  // The tail comes from the same survey object the panel was given, so its tags need not be
  // spelled out here.
  expected += QuietSurvey().FormatAdviceStatTags();
  EXPECT_EQ(std::wstring(p.panel->GetUsageTags().GetString()), expected);

  // Create has already logged calls such as RetainObject. Clearing them makes the link's call the
  // first and only entry.
  p.host.owner.calls.clear();
  ASSERT_TRUE(EngineClick(p.root, CNoresultPanel::kRescanLinkId));
  ASSERT_EQ(p.host.owner.calls.size(), 1u);
  EXPECT_EQ(p.host.owner.calls[0], L"RestartScan");
  {
    WeaveSinkList extra;  // the hidden boot-time link, made clickable here
    ASSERT_EQ(
        AdviseWeaveSink(p.panel.get(), extra, FindWeaveDescendant(p.host.parent, CNoresultPanel::kBootTimeLinkId)),
        S_OK);
    // Must exist before the click: the click opens a modal dialog and does not return until that
    // is closed.
    ModalCloser closer;
    ASSERT_TRUE(EngineClick(p.host.parent, CNoresultPanel::kBootTimeLinkId));
    // Takes the extra sink off again while the list and the panel it points to still exist.
    UnadviseAllWeaveSinks(extra);
    EXPECT_NE(closer.seen, nullptr);
    EXPECT_EQ(closer.owner, p.host.hwnd);
  }
  std::wstring tags = p.panel->GetUsageTags().GetString();
  // Position 0 means that the tags begin with this text: the rescan and boot-time links are
  // counted once each, and the monitor link stays at 0.
  EXPECT_EQ(tags.find(L"<shownores=1><noresrescan=1><noresball=0><noresbt=1>"), 0u) << tags;
}

TEST_F(NoresultPanel, RealClicksOnATileBodyAndOnItsBox) {
  Panel p(6, {}, {L"开机启动项"});
  ShowWindow(p.host.hwnd, SW_SHOW);
  // The click points are worked out from where the tile stands, so the slide must be over before
  // they are taken.
  ASSERT_TRUE(PumpUntil([&] { return p.Landed(); }));
  IWeaveElement* startup = p.Tile(5);
  p.host.owner.calls.clear();

  // The body: image, box and marks follow, the value is written.
  POINT body = PointInElement(startup, CNoresultPanel::kTemplateId, 90, 60);
  RealClickAt(p.host.hwnd, body);
  EXPECT_EQ(CheckOfPart(startup, CNoresultPanel::kTileBoxId), 1);
  EXPECT_NE(ImageOfPart(startup, CNoresultPanel::kTileImageId).find(L"check_startup"), std::wstring::npos);
  // The name "uncheck_startup" also contains "check_startup", so this check rules out an image
  // name that begins with "uncheck".
  EXPECT_NE(ImageOfPart(startup, CNoresultPanel::kTileImageId).find(L"uncheck"), 0u);
  EXPECT_TRUE(IsShown(PartOf(startup, CNoresultPanel::kTileTickedId)));
  EXPECT_FALSE(IsShown(PartOf(startup, CNoresultPanel::kTileUntickedId)));
  // Exactly one write for one click, although the image, the box and the marks all change with it.
  ASSERT_EQ(p.host.owner.calls.size(), 1u);
  EXPECT_EQ(p.host.owner.calls[0], L"SetSharedValue 开机启动项=1");

  // The box alone: the value, the image stays.
  std::wstring image = ImageOfPart(startup, CNoresultPanel::kTileImageId);
  POINT box = PointInElement(startup, CNoresultPanel::kTileBoxId, 9, 9);
  RealClickAt(p.host.hwnd, box);
  EXPECT_EQ(CheckOfPart(startup, CNoresultPanel::kTileBoxId), 0);
  EXPECT_EQ(ImageOfPart(startup, CNoresultPanel::kTileImageId), image);
  // Two calls in all: a click on the box is not handled a second time as a click on the body,
  // which would write the value again.
  ASSERT_EQ(p.host.owner.calls.size(), 2u);
  EXPECT_EQ(p.host.owner.calls[1], L"SetSharedValue 开机启动项=0");
}

TEST_F(NoresultPanel, HoverNeedsACategoryLeftOutOfTheScan) {
  Panel p(6, {}, {L"开机启动项"});
  // Puts the tiles at rest, so the slide cannot change them during the hover checks.
  p.panel->FinishSlide();
  IWeaveElement* startup = p.Tile(5);
  IWeaveElement* service = p.Tile(4);
  ASSERT_TRUE(EngineHover(startup, CNoresultPanel::kTemplateId, TRUE));
  // The category is not ticked, so the pointer brings up the unticked mark, and the box takes the
  // hover state with it.
  EXPECT_TRUE(IsShown(PartOf(startup, CNoresultPanel::kTileUntickedId)));
  DWORD state = 0;
  PartOf(startup, CNoresultPanel::kTileBoxId)->GetState(&state);
  EXPECT_TRUE(state & kWeaveStateHover);
  ASSERT_TRUE(EngineHover(startup, CNoresultPanel::kTemplateId, FALSE));
  EXPECT_FALSE(IsShown(PartOf(startup, CNoresultPanel::kTileUntickedId)));
  EXPECT_FALSE(IsShown(PartOf(startup, CNoresultPanel::kTileTickedId)));
  // A scanned category's tile has no sink: nothing follows the pointer.
  EngineHover(service, CNoresultPanel::kTemplateId, TRUE);
  EXPECT_FALSE(IsShown(PartOf(service, CNoresultPanel::kTileTickedId)));
  EXPECT_FALSE(IsShown(PartOf(service, CNoresultPanel::kTileUntickedId)));
}

// Each argument is left out in turn, the parent and then the out pointer. The panel has no owner
// or session either, so the refusal must come before any of them is used.
TEST_F(NoresultPanel, CreateRefusesMissingArguments) {
  CNoresultPanel bare;
  CComPtr<IWeaveElement> out;
  EXPECT_FALSE(bare.Create(nullptr, nullptr, &out));
  ResultHost host(false);
  EXPECT_FALSE(bare.Create(host.parent, nullptr, nullptr));
  // A refused Create does not count as a showing.
  EXPECT_EQ(bare.m_shown, 0);
}

}  // namespace
