// The start-scan panel built from the sandbox theme under a test host
// element, with a recording owner and an engine connection over the sandbox
// "scan.xml". The cases run in a copy of this executable placed in a
// fixture suite (beside a "RezuveRadi.exe"), so the panel's own loader finds
// the suite as the module would; the parent case lays the suite out.
#include <windows.h>

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/engsession.h"
#include "module/suite/suite.h"
#include "pages/optimise/startpanel.h"
#include "sandbox/weaves/weaves_test.h"
#include "tests/common/fake_mainpanel.h"
#include "tests/common/png_image.h"
#include "tests/common/message_pump.h"
#include "tests/common/pointer_input.h"
#include "tests/common/suite_layout.h"
#include "tests/common/weave_suite.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace {

using velox_test::FakeMainPanel;

// Everything path-based in these cases goes through this object: Root() locates the loader's suite
// and the DLLs, ThemeFolder() the layouts, and InCopy() tells the child process, which runs the
// cases, from the parent, which only prepares them.
constexpr velox_test::FixtureSuite kSuite(L"VELOX_STARTPANEL_SUITE");
// Lies under HKEY_LOCAL_MACHINE, so the tip cases depend on the process being allowed to write
// there.
const wchar_t kTipKey[] = L"SOFTWARE\\RezuveRadi\\Wrenbox\\zodidev";

using velox_test::DrainMessages;
using velox_test::EngineFn;
using velox_test::PumpUntil;

// "showtip": absent (type 0), a REG_DWORD or a string.
void SetShowTip(DWORD type, DWORD value = 0) {
  // Deletes the value before writing, so each call starts from "absent" and a type that matches
  // neither branch, such as 0, leaves it that way. The string is written as 8 bytes: three
  // characters of "yes" and the terminator, two bytes each. If the key can't be opened, the
  // registry stays as it was and the caller isn't told.
  HKEY key = nullptr;
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTipKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (!key) return;
  RegDeleteValueW(key, L"showtip");
  if (type == REG_DWORD) RegSetValueExW(key, L"showtip", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4);
  if (type == REG_SZ) RegSetValueExW(key, L"showtip", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"yes"), 8);
  RegCloseKey(key);
}
// Starts `value` at 1 so that a failed read can't pass for zero. The buffer is 4 bytes: the 8-byte
// string written by SetShowTip makes the query fail with "more data", and the result is false
// before the type even matters.
bool ShowTipIsDwordZero() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTipKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0, value = 1, size = 4;
  LSTATUS r = RegQueryValueExW(key, L"showtip", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return r == ERROR_SUCCESS && type == REG_DWORD && value == 0;
}

// The function-local static binds the loader on the first call only; later cases get the same
// result back, so one failed start fails every case that follows.
int SharedLoader() {
  static const int result = velox_test::InitSharedLoaderAt(kSuite.Root());
  return result;
}

using velox_test::DumpWeaveTree;

// A null element reads as style 0, so Visible and Disabled are both false for it. Cases that need
// the element to exist have to assert that separately.
DWORD StyleOf(IWeaveElement* e) {
  DWORD s = 0;
  if (e) e->GetStyle(&s);
  return s;
}
bool Visible(IWeaveElement* e) { return (StyleOf(e) & kWeaveStyleVisible) != 0; }
bool Disabled(IWeaveElement* e) { return (StyleOf(e) & kWeaveStyleDisabled) != 0; }
// Wraps the raw pointer for the duration of the call, because the finder takes a smart pointer.
// The result owns a reference; in calls such as Visible(Part(...)) it lives until the full
// expression ends.
CComPtr<IWeaveElement> Part(IWeaveElement* box, WORD id) {
  return FindWeaveChildElement(CComPtr<IWeaveElement>(box), id, 0);
}
// Gives -1 when the box has no check part, or when that part offers no tab interface, so a missing
// check box differs from both unticked (0) and ticked (1).
SHORT CheckOf(IWeaveElement* box) {
  CComPtr<IWeaveTabElement> check;
  CComPtr<IWeaveElement> e = Part(box, CStartscanPanel::kBoxCheckId);
  if (e) e->QueryInterface(IID_IWeaveTabElement, reinterpret_cast<void**>(&check));
  SHORT s = -1;
  if (check) check->GetCheck(&s);
  return s;
}
// Works for any element with child controls, not only boxes: the section case reads the title out
// of the header with it. A missing control gives an empty string.
std::wstring TextOf(IWeaveElement* box, WORD id) {
  CComPtr<IWeaveControl> c = FindWeaveChildControl(CComPtr<IWeaveElement>(box), id, 0);
  return c ? std::wstring(GetWeaveControlText(c).GetString()) : std::wstring();
}
// An element without a tip and a null element both give an empty string; CComBSTR frees the text
// that GetTipText hands out.
std::wstring TipOf(IWeaveElement* e) {
  CComBSTR tip;
  if (e) e->GetTipText(&tip);
  return tip ? std::wstring(tip) : std::wstring();
}
// Reads the picture out of the textual tree dump, from "image=" to the end of that line. If the
// dump ends without a newline, the huge count makes substr take the rest of the string.
std::wstring ImageOf(IWeaveElement* box) {
  std::wstring d = DumpWeaveTree(Part(box, CStartscanPanel::kBoxImageId));
  size_t at = d.find(L"image=");
  return at == std::wstring::npos ? std::wstring() : d.substr(at, d.find(L'\n', at) - at);
}

// Stands in for the scan page. It keeps no list of its own but writes into the owner's, so that
// calls to the page and calls to the owner can be checked in one order.
class RecordingScanPage final : public IOptPanelCallback {
 public:
  // Borrowed, and must be set before the first call, as both methods use it unchecked; Fixture
  // points it at `owner.calls`.
  std::vector<std::wstring>* log = nullptr;
  void StartScan() override { log->push_back(L"StartScan"); }
  void ResetToStart() override { log->push_back(L"ResetToStart"); }
};

// The host window with an element the panel is built under, the engine
// connection over the suite's scan configuration, and the panel itself.
struct Fixture {
  // Has to stay the first member as well: `hwnd` and `parent` below are initialised from it, and
  // members are initialised in order of declaration.
  velox_test::TestHostWindow window;  // goes last, after the panel
  HWND hwnd = window.hwnd;
  CComPtr<IWeaveElement> parent = window.parent, root;
  // Owned by the fixture but handed to the panel as a plain pointer, so the destructor deletes it
  // only after the panel is gone.
  OptEngineSession* session = nullptr;
  FakeMainPanel owner;
  RecordingScanPage page;
  std::unique_ptr<CStartscanPanel> panel;
  // The result of Create, or 0 when the host window could not be built and the constructor left
  // early.
  int created = 0;

  // `remembered` maps a category name to 0 or 1, as saved from an earlier run; a category missing
  // from it is ticked. With `withSession` false the panel gets a null connection and builds no
  // boxes.
  explicit Fixture(const std::map<CString, int>& remembered = {}, bool withSession = true)
      : window(kSuite.ThemeFolder()) {
    // Without a host there is nothing to build under: `panel` stays null and `created` stays 0.
    if (!window.host) return;
    if (withSession) {
      session = new OptEngineSession;
      // The configuration object lives only for this block. What the cases read afterwards is what
      // the load put into `session->m_groups`.
      ScanConfig config;
      config.UseXmlLibrary(LoadLibraryW((kSuite.Root() + L"\\VantalConf.dll").c_str()));
      config.LoadScanConfigFrom(session, (kSuite.ThemeFolder() + L"\\VeloxOpt\\VeloxOpt_theme.ui").c_str());
    }
    panel.reset(new CStartscanPanel);
    // The panel's inputs are filled in before Create, because Create already calls the owner and
    // builds the boxes from the session and the remembered states.
    panel->m_owner = &owner;
    panel->m_session = session;
    panel->m_ownerWindow = hwnd;
    panel->m_rememberedStates = remembered;
    page.log = &owner.calls;
    // Gives the fake owner the page and the address of the panel's page slot. The start-button
    // case relies on this: after ShowOptimizePage its StartScan arrives at `page`.
    owner.pageOnShow = &page;
    owner.pageSlot = &panel->m_scanPage;
    // The same 1220 by 640 as the host layout written by the parent case.
    RECT full = {0, 0, 1220, 640};
    created = panel->Create(parent, &full, &root);
  }
  // The order matters. The element reference goes first, then the panel, which holds plain
  // pointers to the owner, the session and the page, and only then the session. The host window
  // follows as the member destroyed last.
  ~Fixture() {
    root.Release();
    panel.reset();
    delete session;
  }
  // A borrowed pointer without a range check, hence the size assertions at the start of the cases.
  // Boxes run opposite to the groups: Box(5) belongs to group 0 and Box(0) to group 5.
  IWeaveElement* Box(size_t i) const { return panel->boxes()[i]; }
  // Several cases keep the result as a raw pointer; that works because the tree under `root` goes
  // on holding the element after the returned reference is released.
  CComPtr<IWeaveElement> Find(WORD id) const { return FindWeaveDescendant(root, id); }
};

// Real input on the host window.
void ClickAt(HWND hwnd, POINT client) { velox_test::ClickPointer(hwnd, client); }

// Offsets count from the top left corner of the part `id` inside `scope`. The result is in client
// coordinates, ready for ClickAt.
POINT PointIn(IUnknown* scope, WORD id, LONG dx, LONG dy) {
  RECT r = {};
  EngineFn<PFN_SandboxWeaveElementRect>("SandboxWeaveElementRect")(scope, id, &r);
  return {r.left + dx, r.top + dy};
}

using velox_test::SaveClientPng;
// The parent case passes the folder in this environment variable. When it is unset, the buffer
// stays empty and the path is just a backslash and the name.
std::wstring ShotPath(const wchar_t* name) {
  wchar_t buf[MAX_PATH] = {};
  GetEnvironmentVariableW(L"VELOX_STARTPANEL_SHOTS", buf, MAX_PATH);
  return std::wstring(buf) + L"\\" + name;
}

// The base of the cases that run in the copy. It makes them independent of each other's registry
// writes by putting "showtip" back before each one.
class StartPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    // In the parent process there is no suite around the executable, so the case ends here and its
    // body is not run.
    if (!kSuite.InCopy()) GTEST_SKIP() << "runs in the fixture suite";
    ASSERT_EQ(SharedLoader(), 1);
    // A DWORD of 0 keeps the tip closed while the panel is built; the tip cases override it before
    // they make their Fixture.
    SetShowTip(REG_DWORD, 0);
  }
};

// --- Cases in the fixture suite ------------------------------------------------------

TEST_F(StartPanel, BuildsOneBoxPerCategoryInReverseOrder198Apart) {
  // No remembered states, so this is the view of a first start: six ticked boxes and an enabled
  // start button.
  Fixture f;
  ASSERT_EQ(f.created, 1);
  ASSERT_TRUE(f.root);
  ASSERT_EQ(f.session->m_groups.size(), 6u);
  ASSERT_EQ(f.panel->boxes().size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    RECT r = {};
    f.Box(i)->GetRect(&r);
    // Boxes are 180 wide at a pitch of 198, which leaves gaps of 18. The last one starts at 16 +
    // 198 * 5 = 1006 and ends at 1186, inside the 1220 of the host.
    EXPECT_EQ(r.left, LONG(16 + 198 * i));
    EXPECT_EQ(r.right - r.left, 180);
    EXPECT_TRUE(Visible(f.Box(i)));
    EXPECT_EQ(CheckOf(f.Box(i)), 1) << "no remembered state: ticked";
    // The reversal in numbers: box 0 shows the name of group 5, box 5 that of group 0.
    EXPECT_EQ(TextOf(f.Box(i), CStartscanPanel::kBoxNameId), std::wstring(f.session->m_groups[5 - i]->GetName()));
  }
  EXPECT_NE(ImageOf(f.Box(5)).find(L"check_startup"), std::wstring::npos) << ImageOf(f.Box(5));
  EXPECT_EQ(TipOf(f.Box(5)), L"禁止后不影响软件正常使用");
  EXPECT_EQ(TipOf(Part(f.Box(5), CStartscanPanel::kBoxNameId)), L"禁止后不影响软件正常使用");
  // The template may be visible only where it is itself used as the first box; a separate template
  // must stay hidden.
  EXPECT_FALSE(Visible(f.Find(CStartscanPanel::kTemplateId)) && f.Find(CStartscanPanel::kTemplateId) != f.Box(0));
  EXPECT_FALSE(Disabled(f.Find(CStartscanPanel::kStartButtonId)));
  EXPECT_FALSE(Visible(f.Find(CStartscanPanel::kHiddenButtonId)));
  EXPECT_FALSE(Visible(f.Find(CStartscanPanel::kBootTimeButtonId)));
  // The tab view is the 490 of the start view's lower part and the 60 by which the lower group
  // grows when a tab opens.
  EXPECT_EQ(f.panel->tabViewHeight(), 490 + 60);
  EXPECT_EQ(f.panel->IsNoCategoryChecked(), 0);
  EXPECT_TRUE(f.panel->GetUncheckedCategories().empty());
  EXPECT_EQ(f.panel->IsStartViewVisible(), 1);
  // The owner got the link bar and the logo before the boxes were built.
  ASSERT_GE(f.owner.calls.size(), 2u);
  // These two calls date from Create, since the fixture doesn't clear the list. Other cases clear
  // it first so that their indices count from their own actions.
  EXPECT_EQ(f.owner.calls[0], L"BindHeaderElements");
  EXPECT_EQ(f.owner.calls[1], L"RetainObject");
  EXPECT_EQ(GetWeaveElementId(f.owner.header), CStartscanPanel::kLinkBarId);
  // One "catcheck" entry for each category, with 1 for ticked, followed by the two button flags,
  // which are still 0.
  CString stats = f.panel->GetStatistics();
  EXPECT_EQ(std::wstring(stats.GetString()),
            L"<catcheck=0_1><catcheck=1_1><catcheck=2_1><catcheck=3_1><catcheck=4_1><catcheck=5_1>"
            L"<clickstartbt=0><clickscan=0>");
}

TEST_F(StartPanel, RememberedStatesTickUntickAndDisableTheStartButton) {
  struct Case {
    const char* what;
    std::map<CString, int> remembered;
    SHORT startupCheck;
    const wchar_t* startupImage;
    bool startDisabled;
  };
  // Collected from a probe panel instead of being written out, so that "all zero" covers whatever
  // categories the configuration defines. The probe has its own scope and is gone before the first
  // case builds its panel.
  std::map<CString, int> allZero;
  {
    Fixture probe;
    for (CGroupItem* g : probe.session->m_groups) allZero[CString(g->GetName())] = 0;
  }
  // "zero" unticks one of six boxes, which leaves the start button enabled; only "all zero" leaves
  // nothing to scan and disables it.
  const Case cases[] = {
      {"absent", {}, 1, L"check_startup", false},
      {"zero", {{CString(L"开机启动项"), 0}}, 0, L"uncheck_startup", false},
      {"one", {{CString(L"开机启动项"), 1}}, 1, L"check_startup", false},
      {"all zero", allZero, 0, L"uncheck_startup", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(c.remembered);
    ASSERT_EQ(f.panel->boxes().size(), 6u);
    IWeaveElement* startup = f.Box(5);
    EXPECT_EQ(CheckOf(startup), c.startupCheck);
    EXPECT_NE(ImageOf(startup).find(c.startupImage), std::wstring::npos) << ImageOf(startup);
    EXPECT_EQ(Disabled(f.Find(CStartscanPanel::kStartButtonId)), c.startDisabled);
    EXPECT_EQ(f.panel->IsNoCategoryChecked(), c.startDisabled ? 1 : 0);
    // Being unticked from the start shows no overlay. Overlays react to pointer and clicks, as the
    // next cases check.
    EXPECT_FALSE(Visible(Part(startup, CStartscanPanel::kBoxUntickedOverlayId)));
    if (c.startDisabled) {
      // The window is shown just for the screenshot; the checks above read the element tree and
      // don't need it on screen.
      ShowWindow(f.hwnd, SW_SHOW);
      EXPECT_TRUE(SaveClientPng(f.hwnd, ShotPath(L"startpanel_all_unticked.png")));
    }
  }
}

TEST_F(StartPanel, RealClicksOnABoxAndOnItsCheckBox) {
  Fixture f;
  ASSERT_EQ(f.panel->boxes().size(), 6u);
  ShowWindow(f.hwnd, SW_SHOW);
  DrainMessages();
  IWeaveElement* startup = f.Box(5);
  IWeaveElement* start = f.Find(CStartscanPanel::kStartButtonId);
  // Drops what Create recorded, so that entry 0 is the first click's.
  f.owner.calls.clear();

  // The box body: image, check, overlays, shared value and statistics.
  POINT body = PointIn(startup, CStartscanPanel::kTemplateId, 90, 160);
  // The point is 90 pixels in, the middle of the 180-pixel box, and 160 down, away from the check
  // box. The same point serves for the second click, which has to undo the first.
  ClickAt(f.hwnd, body);
  EXPECT_EQ(CheckOf(startup), 0);
  EXPECT_NE(ImageOf(startup).find(L"uncheck_startup"), std::wstring::npos);
  EXPECT_TRUE(Visible(Part(startup, CStartscanPanel::kBoxUntickedOverlayId)));
  EXPECT_FALSE(Visible(Part(startup, CStartscanPanel::kBoxTickedOverlayId)));
  ClickAt(f.hwnd, body);
  EXPECT_EQ(CheckOf(startup), 1);
  EXPECT_NE(ImageOf(startup).find(L"check_startup"), std::wstring::npos);
  // Two clicks, two entries: a click on the body must not also report through the check box, which
  // would double them.
  ASSERT_EQ(f.owner.calls.size(), 2u);
  EXPECT_EQ(f.owner.calls[0], L"SetSharedValue 开机启动项=0");
  EXPECT_EQ(f.owner.calls[1], L"SetSharedValue 开机启动项=1");
  EXPECT_FALSE(Disabled(start));

  // The check box alone: check and shared value, the image stays.
  POINT check = PointIn(startup, CStartscanPanel::kBoxCheckId, 9, 9);
  // Aims 9 pixels into the check part itself. This path goes through the check box's own click and
  // not through the box's.
  ClickAt(f.hwnd, check);
  EXPECT_EQ(CheckOf(startup), 0);
  EXPECT_NE(ImageOf(startup).find(L"check_startup"), std::wstring::npos) << "the image is left as it was";
  ClickAt(f.hwnd, check);
  EXPECT_EQ(CheckOf(startup), 1);
  // The list was not cleared in between, so the check box's two clicks are entries 2 and 3.
  ASSERT_EQ(f.owner.calls.size(), 4u);
  EXPECT_EQ(f.owner.calls[2], L"SetSharedValue 开机启动项=0");
  EXPECT_EQ(f.owner.calls[3], L"SetSharedValue 开机启动项=1");
  EXPECT_NE(std::wstring(f.panel->GetStatistics().GetString()).find(L"<catcheck=1_1>"), std::wstring::npos);
}

TEST_F(StartPanel, UntickingEveryCheckBoxDisablesTheStartButton) {
  // Through the check boxes alone every category can be unticked; the start
  // button must not stay enabled for an empty scan.
  Fixture f;
  ASSERT_EQ(f.panel->boxes().size(), 6u);
  // The sandbox engine clicks an element by id, without pointer input, so the window can stay
  // hidden.
  auto click = EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick");
  IWeaveElement* start = f.Find(CStartscanPanel::kStartButtonId);
  for (size_t i = 0; i < 6; ++i) {
    // Tested before each click: after five of them one box is still ticked and the button must
    // still be enabled. Only the sixth click may disable it.
    EXPECT_FALSE(Disabled(start)) << i;
    ASSERT_TRUE(click(f.Box(i), CStartscanPanel::kBoxCheckId));
  }
  EXPECT_TRUE(Disabled(start));
  EXPECT_EQ(f.panel->IsNoCategoryChecked(), 1);
  // One ticked box is enough to enable the button again, whichever it is.
  ASSERT_TRUE(click(f.Box(2), CStartscanPanel::kBoxCheckId));
  EXPECT_FALSE(Disabled(start));
}

TEST_F(StartPanel, UncheckedCategoriesInPointerOrder) {
  Fixture f;
  ASSERT_EQ(f.panel->boxes().size(), 6u);
  auto click = EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick");
  // Box 1 belongs to group 5 - 1 = 4 and box 4 to group 5 - 4 = 1, which is why the same two
  // numbers return swapped in `want`.
  ASSERT_TRUE(click(f.Box(1), CStartscanPanel::kTemplateId));
  ASSERT_TRUE(click(f.Box(4), CStartscanPanel::kTemplateId));
  std::vector<IOptCategory*> want = {f.session->m_groups[4], f.session->m_groups[1]};
  // The panel returns the categories in order of their addresses, which depend on the allocations
  // of the run, so the expectation is sorted the same way.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(f.panel->GetUncheckedCategories(), want);
  CString stats = f.panel->GetStatistics();
  EXPECT_NE(std::wstring(stats.GetString()).find(L"_0>"), std::wstring::npos);
}

TEST_F(StartPanel, HoverShowsTheOverlayOfTheStateAndLeavingHidesBoth) {
  Fixture f;
  ASSERT_EQ(f.panel->boxes().size(), 6u);
  auto hover = EngineFn<PFN_SandboxWeaveHover>("SandboxWeaveHover");
  auto click = EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick");
  IWeaveElement* box = f.Box(0);
  // The last argument is TRUE for entering and FALSE for leaving. The box is ticked here, so the
  // ticked overlay is the one to appear.
  ASSERT_TRUE(hover(box, CStartscanPanel::kTemplateId, TRUE));
  EXPECT_TRUE(Visible(Part(box, CStartscanPanel::kBoxTickedOverlayId)));
  EXPECT_FALSE(Visible(Part(box, CStartscanPanel::kBoxUntickedOverlayId)));
  // Hovering anywhere on the box also puts its check part into the hover state, and leaving takes
  // it off again.
  DWORD state = 0;
  Part(box, CStartscanPanel::kBoxCheckId)->GetState(&state);
  EXPECT_TRUE(state & kWeaveStateHover);
  ShowWindow(f.hwnd, SW_SHOW);
  EXPECT_TRUE(SaveClientPng(f.hwnd, ShotPath(L"startpanel_hover.png")));
  ASSERT_TRUE(hover(box, CStartscanPanel::kTemplateId, FALSE));
  EXPECT_FALSE(Visible(Part(box, CStartscanPanel::kBoxTickedOverlayId)));
  EXPECT_FALSE(Visible(Part(box, CStartscanPanel::kBoxUntickedOverlayId)));
  Part(box, CStartscanPanel::kBoxCheckId)->GetState(&state);
  EXPECT_FALSE(state & kWeaveStateHover);

  // Unticked: the other overlay.
  ASSERT_TRUE(click(box, CStartscanPanel::kBoxCheckId));
  ASSERT_TRUE(hover(box, CStartscanPanel::kTemplateId, TRUE));
  EXPECT_TRUE(Visible(Part(box, CStartscanPanel::kBoxUntickedOverlayId)));
  EXPECT_FALSE(Visible(Part(box, CStartscanPanel::kBoxTickedOverlayId)));
  // A part of the box is not a box.
  EXPECT_EQ(f.panel->IsCategoryBox(Part(box, CStartscanPanel::kBoxNameId)), 0);
  EXPECT_EQ(f.panel->IsCategoryBox(box), 1);
}

TEST_F(StartPanel, StartButtonShowsThePageStartsTheScanAndMarksIt) {
  Fixture f;
  f.owner.calls.clear();
  auto click = EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick");
  ASSERT_TRUE(click(f.root, CStartscanPanel::kStartButtonId));
  // The entries come from two objects, the owner and the page, through the shared list. Their
  // order therefore proves that the page was shown before the scan was started on it.
  ASSERT_EQ(f.owner.calls.size(), 2u);
  EXPECT_EQ(f.owner.calls[0], L"ShowOptimizePage");
  EXPECT_EQ(f.owner.calls[1], L"StartScan");
  // The statistics report this flag as "clickscan".
  EXPECT_EQ(f.panel->m_scanStarted, 1);
  EXPECT_NE(std::wstring(f.panel->GetStatistics().GetString()).find(L"<clickscan=1>"), std::wstring::npos);
}

TEST_F(StartPanel, SectionsShowOnePairAndKeepTheTabBarAndLinkBar) {
  Fixture f;
  IWeaveElement* header = f.Find(CStartscanPanel::kStartHeaderId);
  IWeaveElement* body = f.Find(CStartscanPanel::kStartBodyId);
  IWeaveElement* linkBar = f.Find(CStartscanPanel::kLinkBarId);
  IWeaveElement* tabBar = f.Find(CStartscanPanel::kTabBarId);
  // Taken beforehand, because the check is that these two are left as they were, whether shown or
  // hidden.
  bool linkBarVisible = Visible(linkBar), tabBarVisible = Visible(tabBar);
  // Neither id belongs to a section, so both groups end up with nothing visible while the panel
  // still remembers the last valid header and body.
  f.panel->ShowSections(0x7777, 0x7778);
  EXPECT_FALSE(Visible(header));
  EXPECT_FALSE(Visible(body));
  EXPECT_EQ(Visible(linkBar), linkBarVisible);
  EXPECT_EQ(Visible(tabBar), tabBarVisible);
  EXPECT_EQ(f.panel->currentHeader(), header) << "an id outside the group keeps the current one";
  EXPECT_EQ(f.panel->currentPanel(), body);
  EXPECT_EQ(f.panel->IsStartViewVisible(), 0);
  f.panel->ShowSections(CStartscanPanel::kStartHeaderId, CStartscanPanel::kStartBodyId);
  EXPECT_TRUE(Visible(header));
  EXPECT_TRUE(Visible(body));
  EXPECT_EQ(f.panel->IsStartViewVisible(), 1);

  // Swaps the start button for the rescan button and changes the title. The click on the rescan
  // button further down must undo both and ask the owner for one RestartScan.
  f.panel->ShowNoResultTitle();
  EXPECT_FALSE(Visible(f.Find(CStartscanPanel::kStartButtonId)));
  EXPECT_TRUE(Visible(f.Find(CStartscanPanel::kRescanButtonId)));
  EXPECT_EQ(TextOf(header, CStartscanPanel::kTitleId), L"您的电脑开机速度已是最佳");
  ShowWindow(f.hwnd, SW_SHOW);
  EXPECT_TRUE(SaveClientPng(f.hwnd, ShotPath(L"startpanel_noresult.png")));
  f.owner.calls.clear();
  auto click = EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick");
  ASSERT_TRUE(click(f.root, CStartscanPanel::kRescanButtonId));
  ASSERT_EQ(f.owner.calls.size(), 1u);
  EXPECT_EQ(f.owner.calls[0], L"RestartScan");
  EXPECT_TRUE(Visible(f.Find(CStartscanPanel::kStartButtonId)));
  EXPECT_EQ(TextOf(header, CStartscanPanel::kTitleId), L"一键优化，让开机更快");
}

TEST_F(StartPanel, CreateRefusesMissingArgumentsAndBuildsNoBoxesWithoutAConnection) {
  // Has no owner, session or window, so Create has to refuse before it uses any of them.
  CStartscanPanel bare;
  CComPtr<IWeaveElement> out;
  EXPECT_EQ(bare.Create(nullptr, nullptr, &out), 0);
  // A missing connection is no failure: Create succeeds, but there are no boxes and the statistics
  // hold only the two button flags.
  Fixture f({}, false);
  ASSERT_EQ(f.created, 1);
  EXPECT_TRUE(f.panel->boxes().empty());
  EXPECT_EQ(std::wstring(f.panel->GetStatistics().GetString()), L"<clickstartbt=0><clickscan=0>");
  // Now with a valid parent but neither a rectangle nor a place for the root; this is refused as
  // well.
  EXPECT_EQ(bare.Create(f.parent, nullptr, nullptr), 0);
}

// The boot-time button runs its tab dialog modally; a thread timer inside
// the modal loop finds the dialog of this thread and closes it.
HWND g_seenDialog = nullptr, g_seenOwner = nullptr;
// Window enumeration callback: TRUE goes on to the next window, FALSE stops at the first match.
// "#32770" is the class of the system's dialogs; a longer class name is cut to the 16-character
// buffer and doesn't match. The owner is read here, while the dialog still exists.
BOOL CALLBACK FindDialog(HWND hwnd, LPARAM) {
  wchar_t cls[16] = {};
  GetClassNameW(hwnd, cls, 16);
  if (wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(hwnd)) return TRUE;
  g_seenDialog = hwnd;
  g_seenOwner = GetWindow(hwnd, GW_OWNER);
  return FALSE;
}
// Runs every 30 ms until a dialog has been found. It stops its own timer first, so WM_CLOSE is
// posted once, and posts instead of sending, so the modal loop handles the close after this
// callback has returned.
void CALLBACK CloseDialogTick(HWND, UINT, UINT_PTR id, DWORD) {
  EnumThreadWindows(GetCurrentThreadId(), FindDialog, 0);
  if (!g_seenDialog) return;
  KillTimer(nullptr, id);
  PostMessageW(g_seenDialog, WM_CLOSE, 0, 0);
}

TEST_F(StartPanel, BootTimeButtonRunsTheTabDialogModally) {
  Fixture f;
  // The panel advises nothing on the hidden button; a layout that makes it
  // clickable connects it, as here.
  WeaveSinkList extra;
  ASSERT_EQ(AdviseWeaveSink(f.panel.get(), extra, f.Find(CStartscanPanel::kBootTimeButtonId)), S_OK);
  f.owner.calls.clear();
  // A handle left from an earlier run would make the first tick close the wrong window.
  g_seenDialog = nullptr;
  // A timer without a window is dispatched by whichever message loop runs on this thread,
  // including the dialog's. That is needed because the click below doesn't return until the dialog
  // has closed.
  UINT_PTR timer = SetTimer(nullptr, 0, 30, CloseDialogTick);
  auto click = EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick");
  ASSERT_TRUE(click(f.root, CStartscanPanel::kBootTimeButtonId));
  // Covers the run in which no dialog came up and the callback never stopped the timer. After a
  // normal run the timer is already gone and the call just fails.
  KillTimer(nullptr, timer);
  UnadviseAllWeaveSinks(extra);
  EXPECT_NE(g_seenDialog, nullptr) << "the dialog was up inside the click";
  EXPECT_FALSE(IsWindow(g_seenDialog));
  EXPECT_EQ(g_seenOwner, f.hwnd) << "the owner window is the dialog's parent";
  // Besides the dialog, the click tells the owner to stop its hint, and the statistics then report
  // "clickstartbt" as 1 with "clickscan" still 0.
  ASSERT_EQ(f.owner.calls.size(), 1u);
  EXPECT_EQ(f.owner.calls[0], L"StopJumpHint");
  EXPECT_NE(std::wstring(f.panel->GetStatistics().GetString()).find(L"<clickstartbt=1><clickscan=0>"),
            std::wstring::npos);
}

// --- The tip ---------------------------------------------------------------------------

TEST_F(StartPanel, TipOpensUnlessShowTipIsDwordZero) {
  struct Case {
    const char* what;
    DWORD type, value;
    bool shown;
  };
  // Both type and value count: a string does not suppress the tip, and neither does a DWORD other
  // than 0.
  const Case cases[] = {{"absent", 0, 0, true},
                        {"dword 1", REG_DWORD, 1, true},
                        {"string", REG_SZ, 0, true},
                        {"dword 0", REG_DWORD, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Has to come before the Fixture, as the panel decides about the tip while it is being built.
    SetShowTip(c.type, c.value);
    Fixture f;
    ASSERT_TRUE(f.panel->tip());
    EXPECT_EQ(Visible(f.panel->tip()), c.shown);
    EXPECT_TRUE(ShowTipIsDwordZero()) << "showtip is 0 after any opening";
    if (!c.shown) continue;
    // The tip sits above the startup box and overlaps its top by 21 pixels; being 56 high, it
    // starts 35 above the box. A width of 240 centred over 180 sticks out by 30 on either side, so
    // with the box at 1006 the tip starts at 976.
    RECT t = {}, a = {};
    f.panel->tip()->GetRect(&t);
    f.Box(5)->GetRect(&a);
    EXPECT_EQ(t.bottom, a.top + 21);
    EXPECT_EQ(t.bottom - t.top, 56);
    EXPECT_EQ(t.left, a.left - (240 - 180) / 2);
    // Starts at 1 so that the 0 below must come from the tip: it is visible at once but still
    // fully transparent, since no timer message has been handled yet.
    WORD alpha = 1;
    f.panel->tip()->GetAlpha(&alpha);
    EXPECT_EQ(alpha, 0);
    if (std::string(c.what) == "absent") {
      // One screenshot is enough, so only the first case waits for the fade to finish.
      ShowWindow(f.hwnd, SW_SHOW);
      ASSERT_TRUE(PumpUntil([&] {
        WORD a2 = 0;
        f.panel->tip()->GetAlpha(&a2);
        return a2 == 255;
      }));
      EXPECT_TRUE(SaveClientPng(f.hwnd, ShotPath(L"startpanel_tip.png")));
    }
  }
}

TEST_F(StartPanel, TipFadesInAndOutIn13StepsOnRealTimers) {
  // Removes the value that SetUp wrote, so the tip opens in the Fixture below.
  SetShowTip(0);
  Fixture f;
  IWeaveElement* tip = f.panel->tip();
  ASSERT_TRUE(Visible(tip));
  // Takes down each new alpha value once; repeated samples of the same value are dropped. The
  // counts below depend on a sample between every two steps, as a skipped one would leave the list
  // short.
  std::vector<WORD> seen;
  auto alpha = [&] {
    WORD a = 0;
    tip->GetAlpha(&a);
    if (seen.empty() || seen.back() != a) seen.push_back(a);
    return a;
  };
  ASSERT_TRUE(PumpUntil([&] { return alpha() == 255; }));
  EXPECT_EQ(seen.size(), 14u) << "0 and 13 steps up";
  // The display time is over: skip the 10 s through its own timer message.
  seen.clear();
  PostMessageW(f.panel->m_hWnd, WM_TIMER, CStartscanPanel::kTipShowTimer, 0);
  // Waits for both conditions, because the tip must also be hidden once it is transparent; its
  // close button is checked right after.
  ASSERT_TRUE(PumpUntil([&] { return alpha() == 0 && !Visible(tip); }));
  EXPECT_EQ(seen.size(), 14u) << "255 and 13 steps down";
  EXPECT_FALSE(Visible(f.Find(CStartscanPanel::kTipCloseId)));
  EXPECT_TRUE(ShowTipIsDwordZero());
}

TEST_F(StartPanel, ClosingTheTipWhileItFadesInOnlyFadesOut) {
  SetShowTip(0);
  Fixture f;
  IWeaveElement* tip = f.panel->tip();
  WORD a = 0;
  // Waits until the fade-in is clearly under way, so that the close arrives in the middle of it.
  ASSERT_TRUE(PumpUntil([&] {
    tip->GetAlpha(&a);
    return a >= 60;
  }));
  auto click = EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick");
  ASSERT_TRUE(click(f.root, CStartscanPanel::kTipCloseId));
  // Begins with the alpha at the time of the close. If the fade-in's timer kept running next to
  // the fade-out's, some sample would be higher than the one before.
  WORD last = a;
  bool rose = false;
  ASSERT_TRUE(PumpUntil([&] {
    WORD now = 0;
    tip->GetAlpha(&now);
    if (now > last) rose = true;
    last = now;
    return now == 0 && !Visible(tip);
  }));
  EXPECT_FALSE(rose) << "the fade-in stopped with the close";
  EXPECT_TRUE(ShowTipIsDwordZero());
}

// --- The count text -----------------------------------------------------------------

HMODULE Kernel() { return GetModuleHandleW((kSuite.Root() + L"\\WrenBox\\wbxkernl.dll").c_str()); }
// Uses the DLL by its full path in the suite, so the test and the panel talk to the same loaded
// module and its state. If nothing has loaded it yet, it is loaded here and not released, which
// keeps the configured reply and the journal across cases. F must match the export's signature and
// calling convention exactly, as the cast checks nothing.
template <class F>
F KernelFn(const char* name) {
  HMODULE k = Kernel();
  if (!k) k = LoadLibraryW((kSuite.Root() + L"\\WrenBox\\wbxkernl.dll").c_str());
  return reinterpret_cast<F>(GetProcAddress(k, name));
}
// Emptied before the call, so an export that writes nothing gives an empty journal. The static
// buffer is shared between calls; the caller gets a copy.
std::wstring KernelJournal() {
  static wchar_t buf[8192];
  buf[0] = 0;
  KernelFn<int(__stdcall*)(wchar_t*, int)>("SandboxKernelJournal")(buf, 8192);
  return buf;
}
// Moves on by one character after each hit, so overlapping occurrences count too: "aa" is found
// twice in "aaa".
size_t CountOf(const std::wstring& text, const wchar_t* part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++n;
  return n;
}
// Pumps until the count worker has ended (its last send handled on the way).
bool WaitForWorker(const CStartscanPanel& panel) {
  // The worker doesn't exist right after Create; it is started by a delayed message. The first
  // wait is therefore for the thread handle to appear, and only the second for the thread to end.
  if (!PumpUntil([&] { return panel.countFetch().Thread() != nullptr; })) return false;
  HANDLE t = panel.countFetch().Thread();
  // The remaining time is an unsigned difference read as signed, which stays correct when the tick
  // counter wraps around during the wait.
  const DWORD until = GetTickCount() + 10000;
  for (;;) {
    // The worker sends messages to the panel's window on this thread. Waiting for it without
    // handling them would block both sides.
    DrainMessages();
    if (WaitForSingleObject(t, 0) == WAIT_OBJECT_0) return true;
    const int left = int(until - GetTickCount());
    if (left <= 0) return false;
    // Wakes for the thread's end, for messages or at the deadline. MWMO_INPUTAVAILABLE also
    // returns for input that is already queued but was seen before, which would otherwise be slept
    // on.
    MsgWaitForMultipleObjectsEx(1, &t, DWORD(left), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

TEST_F(StartPanel, CountTextFollowsTheDescriptionServiceReply) {
  struct Case {
    const wchar_t* reply;        // empty: the request fails
    const wchar_t* firstBoxTip;  // NULL: the box keeps its own tip
  };
  // No answer, or one without the marker, leaves the box's own tip. A count of 0 is an answer but
  // not a usable one, so the default of 5898 is shown; 6100 is shown as it is.
  const Case cases[] = {
      {L"", nullptr},
      {L"<r>no marker</r>", nullptr},
      {L"<r><memory>0</memory></r>", L"支持5898款常用软件的开机启动项优化"},
      {L"<r><memory>6100</memory></r>", L"支持6100款常用软件的开机启动项优化"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "reply of " << wcslen(c.reply) << " characters");
    // Set before the Fixture, because building the panel is what leads to the request.
    KernelFn<void(__stdcall*)(const wchar_t*)>("SandboxKernelSetReply")(c.reply);
    Fixture f;
    ASSERT_EQ(f.panel->boxes().size(), 6u);
    // Read before any message is pumped, so it is the tip from the configuration, without a count.
    std::wstring own = TipOf(f.Box(0));
    // "done" ahead of the first "delay" finds no count yet.
    SendMessageW(f.panel->m_hWnd, GetVeloxGetItemCountDoneMsg(), 0, 0);
    EXPECT_EQ(TipOf(f.Box(0)), own);
    ASSERT_TRUE(WaitForWorker(*f.panel));
    // The thread may have ended with messages still waiting in the queue; the tip is final only
    // after these.
    DrainMessages();
    EXPECT_EQ(TipOf(f.Box(0)), c.firstBoxTip ? std::wstring(c.firstBoxTip) : own);
    if (c.firstBoxTip) {
      // The description part carries its own tip, so it has to be replaced along with that of the
      // box.
      EXPECT_EQ(TipOf(Part(f.Box(0), CStartscanPanel::kBoxDescId)), c.firstBoxTip);
    }
  }
  // The reply is kept in the DLL beyond this case, so a usual one is put back for those that
  // follow.
  KernelFn<void(__stdcall*)(const wchar_t*)>("SandboxKernelSetReply")(L"<r><memory>4321</memory></r>");
}

TEST_F(StartPanel, ASecondDelayMakesNoSecondRequestAndARebuildShowsTheDefaultCount) {
  // An empty reply makes the request fail. With the journal cleared too, the count of "send http"
  // below covers this panel alone.
  KernelFn<void(__stdcall*)(const wchar_t*)>("SandboxKernelSetReply")(L"");
  KernelFn<void(__stdcall*)()>("SandboxKernelClearJournal")();
  Fixture f;
  ASSERT_TRUE(WaitForWorker(*f.panel));
  HANDLE first = f.panel->countFetch().Thread();
  // Sent, not posted, so the panel has handled it when the call returns. An unchanged thread
  // handle shows that no second worker was started.
  SendMessageW(f.panel->m_hWnd, GetVeloxDelayGetItemCountMsg(), 0, 0);
  EXPECT_EQ(f.panel->countFetch().Thread(), first);
  EXPECT_EQ(f.panel->countFetch().count, 5898);
  EXPECT_EQ(CountOf(KernelJournal(), L"send http"), 1u) << KernelJournal();
  // The service never answered: a rebuild's first box shows the default.
  f.panel->ClearCategoryBoxes();
  EXPECT_TRUE(f.panel->boxes().empty());
  f.panel->BuildCategoryBoxes();
  ASSERT_EQ(f.panel->boxes().size(), 6u);
  // The count text reaches the new first box by way of messages, so it has to be pumped for.
  ASSERT_TRUE(PumpUntil([&] { return TipOf(f.Box(0)) == L"支持5898款常用软件的开机启动项优化"; }));
  KernelFn<void(__stdcall*)(const wchar_t*)>("SandboxKernelSetReply")(L"<r><memory>4321</memory></r>");
}

// --- The tabs -------------------------------------------------------------------------

// Tab contents of the test: each builds a small layout whose root id is the
// one the tab bar's button names as its panel, and records what the panel
// asks of it.
struct TabSetup {
  // Calls on the contents, such as "history OnDataChanged", in the order they came, across the
  // four tabs.
  std::vector<std::wstring> calls;
  // Both maps are read with operator[], so an id that a case did not set counts as false: the
  // content is made and gets a root.
  std::map<WORD, bool> refuse;    // the factory gives NULL
  std::map<WORD, bool> rootless;  // Create builds nothing
  // Returned by every fake content as its loader thread. Borrowed: the case that sets it also
  // closes it.
  HANDLE loader = nullptr;
  // The ids in the order the factories were asked, without the refused ones.
  std::vector<WORD> made;
};
// The factories are plain function pointers with no room for a context, so they and the contents
// reach the current case through this pointer. It is null outside a TabFixture.
TabSetup* g_tabs = nullptr;

const WORD kTabIds[4] = {CStartscanPanel::kStartupTabId, CStartscanPanel::kIgnoreTabId, CStartscanPanel::kHistoryTabId,
                         CStartscanPanel::kBootTimeTabId};
const wchar_t* TabName(WORD id) {
  switch (id) {
    case CStartscanPanel::kStartupTabId:
      return L"startup";
    case CStartscanPanel::kIgnoreTabId:
      return L"ignore";
    case CStartscanPanel::kHistoryTabId:
      return L"history";
    default:
      return L"boot";
  }
}
// The root ids the tab bar's buttons name as their panels.
int TabRootId(WORD id) {
  // These numbers have to match the ids in the sandbox theme's tab bar. They are written into the
  // layouts in decimal, so the startup tab's 0x915 becomes id 2325.
  switch (id) {
    case CStartscanPanel::kStartupTabId:
      return 0x915;
    case CStartscanPanel::kIgnoreTabId:
      return 0x497;
    case CStartscanPanel::kHistoryTabId:
      return 0x9f0;
    default:
      return 0xC1F;
  }
}
// Used by the parent, which writes the files, and by FakeTab, which loads them, so the two agree
// on the name. The id is in decimal: 0x948 gives TestTab2376.xml.
std::wstring TabLayoutName(WORD id) { return L"\\VeloxOpt\\TestTab" + std::to_wstring(id) + L".xml"; }
// The height of 550 equals the tab view height of 490 + 60 that the first case expects.
std::wstring TabLayoutText(WORD id) {
  return L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<layout id=\"" + std::to_wstring(TabRootId(id)) +
         L"\" width=\"1220\" height=\"550\" background=\"#FAFBFD\">\n  <label id=\"5\" rect=\"40,40,600,80\" "
         L"size=\"16\" text=\"" +
         TabName(id) + L"\"/>\n</layout>\n";
}

// Both the content and the callback of its tab, so TabCallback can return the object itself. It
// only logs what it is asked to do, including its own deletion, which shows when the panel lets go
// of it.
class FakeTab final : public IStartTabContent, public ITabSelChangeCallback {
 public:
  explicit FakeTab(WORD id) : m_id(id) {}
  ~FakeTab() override { Log(L"deleted"); }
  // Logs before it can fail, so that a refused build is still seen as asked for. Any failing step
  // returns 0 and leaves `m_root` empty, which is the "content without a root" case.
  int Create(IWeaveElement* parent, const RECT* rect) override {
    Log(L"Create");
    if (g_tabs && g_tabs->rootless[m_id]) return 0;
    CComPtr<IWeaveLayoutBuilder> builder;
    GetSharedWeaveLoader().CreateInstance(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder,
                                          reinterpret_cast<void**>(&builder));
    CComPtr<IUnknown> tree;
    const std::wstring layout = kSuite.ThemeFolder() + TabLayoutName(m_id);
    if (!builder || FAILED(builder->BuildTree(CComBSTR(layout.c_str()), parent, &tree)) || !tree) return 0;
    m_root = QueryWeave<IWeaveElement>(tree, IID_IWeaveElement);
    if (m_root && rect) m_root->SetRect(rect, TRUE);
    return m_root ? 1 : 0;
  }
  CComPtr<IWeaveElement> Root() override { return m_root; }
  ITabSelChangeCallback* TabCallback() override { return this; }
  void OnTabLeave() override { Log(L"OnTabLeave"); }
  void ShowPanel(BOOL keepHidden) override { Log(keepHidden ? L"ShowPanel 1" : L"ShowPanel 0"); }
  // Only the startup tab gives a tag, so the statistics case can tell whose tags were appended.
  CString UsageTags() override { return m_id == CStartscanPanel::kStartupTabId ? L"<starttab=7>" : L""; }
  HANDLE LoaderThread() override { return g_tabs ? g_tabs->loader : nullptr; }
  void RefillRows() override { Log(L"RefillRows"); }
  void OnDataChanged() override { Log(L"OnDataChanged"); }
  void ResetView() override { Log(L"ResetView"); }
  int GetCurrentTab() override { return 0; }

 private:
  // Puts the tab's name in front of the call, as in "startup Create". After the fixture has
  // cleared the global, nothing is recorded.
  void Log(const wchar_t* what) {
    if (g_tabs) g_tabs->calls.push_back(std::wstring(TabName(m_id)) + L" " + what);
  }
  WORD m_id;
  CComPtr<IWeaveElement> m_root;
};

// Refuses before noting the id, so `made` lists real objects only. The caller owns the new
// content; the last tab case checks that the panel deletes it.
IStartTabContent* MakeTab(WORD id) {
  if (!g_tabs || g_tabs->refuse[id]) return nullptr;
  g_tabs->made.push_back(id);
  return new FakeTab(id);
}
// One small function for each tab, because the factory signatures carry no tab id.
IStartTabContent* MakeStartupTab(IMainPanelCallback*, IStartPanelCallback*) {
  return MakeTab(CStartscanPanel::kStartupTabId);
}
IStartTabContent* MakeIgnoreTab(IMainPanelCallback*) { return MakeTab(CStartscanPanel::kIgnoreTabId); }
IStartTabContent* MakeHistoryTab(IMainPanelCallback*) { return MakeTab(CStartscanPanel::kHistoryTabId); }
IStartTabContent* MakeBootTab(IMainPanelCallback*) { return MakeTab(CStartscanPanel::kBootTimeTabId); }
// Initialised by position, so the order here must follow that of the members of StartTabFactories.
const StartTabFactories kFakeTabs = {&MakeStartupTab, &MakeIgnoreTab, &MakeHistoryTab, &MakeBootTab};

// The panel with the test's contents; the club ticks only by hand.
struct TabFixture : Fixture {
  // A member of the derived class, so it is destroyed before the base destructor's body runs. That
  // is why the panel has to be dropped in this class's own destructor.
  TabSetup setup;
  // The base class has already created the panel at this point. Replacing the factories now is
  // early enough, as the contents are made when a tab is first opened.
  TabFixture() {
    g_tabs = &setup;
    panel->m_tabFactories = kFakeTabs;
    EngineFn<PFN_SandboxWeaveHoldClub>("SandboxWeaveHoldClub")(TRUE);
    owner.calls.clear();
  }
  // The panel goes while `setup` and the global pointer are still valid, because the contents log
  // their deletion. The base destructor later finds the panel already empty.
  ~TabFixture() {
    EngineFn<PFN_SandboxWeaveHoldClub>("SandboxWeaveHoldClub")(FALSE);
    panel.reset();
    g_tabs = nullptr;
  }
  static void Tick() { EngineFn<PFN_SandboxWeaveTickClub>("SandboxWeaveTickClub")(); }
  // Ticks until the switch has ended; false when it never does.
  bool Settle() {
    // The limit of 40 ticks turns a switch that doesn't end into a failed assertion instead of a
    // hang.
    for (int i = 0; i < 40 && panel->IsPulsing(); ++i) Tick();
    return !panel->IsPulsing();
  }
  IWeaveElement* RootOf(WORD tabId) {
    // Null both for a tab without a content and for a content without a root. The raw pointer
    // stays valid after the temporary is gone because the content keeps its own reference.
    IStartTabContent* c = panel->tabContent(tabId);
    return c ? c->Root().p : nullptr;
  }
  ITabSelChangeCallback* CallbackOf(WORD tabId) {
    IStartTabContent* c = panel->tabContent(tabId);
    return c ? c->TabCallback() : nullptr;
  }
  std::vector<std::wstring> TakeCalls() {
    // Swapping empties the log, so the next check sees only the calls made since this one.
    std::vector<std::wstring> out;
    out.swap(setup.calls);
    return out;
  }
};

WORD AlphaOf(IWeaveElement* e) {
  WORD a = 0;
  if (e) e->GetAlpha(&a);
  return a;
}
bool Has(const std::vector<std::wstring>& calls, const wchar_t* call) {
  return std::find(calls.begin(), calls.end(), std::wstring(call)) != calls.end();
}

TEST_F(StartPanel, OpeningATabPlaysTheSwitchFrameByFrame) {
  TabFixture f;
  ASSERT_EQ(f.created, 1);
  IWeaveElement* upper = f.Find(CStartscanPanel::kUpperGroupId);
  IWeaveElement* lower = f.Find(CStartscanPanel::kLowerGroupId);
  IWeaveElement* header = f.Find(CStartscanPanel::kStartHeaderId);
  IWeaveElement* tabBar = f.Find(CStartscanPanel::kTabBarId);
  IWeaveElement* body = f.Find(CStartscanPanel::kStartBodyId);
  // A 200-pixel body leaves by its height plus the 60 the lower group grows.
  RECT bodyRect = {0, 0, 1220, 200};
  body->SetRect(&bodyRect, TRUE);

  f.panel->ShowStartupTab();
  ASSERT_TRUE(f.panel->IsPulsing());
  // Opening one tab makes the contents of all four, not just its own.
  EXPECT_EQ(f.setup.made, (std::vector<WORD>{0x948, 0x949, 0x94a, 0xc2a})) << "the opened one first";
  EXPECT_EQ(f.owner.calls, (std::vector<std::wstring>{L"HideResultPanels"}));
  EXPECT_EQ(f.panel->transitionCount(), 2u);
  IWeaveElement* root = f.RootOf(CStartscanPanel::kStartupTabId);
  ASSERT_TRUE(root);
  EXPECT_EQ(f.panel->currentPanel(), root);
  for (WORD id : kTabIds) {
    SCOPED_TRACE(id);
    // The user data is how a selected tab leads to its content: the panel looks for the root that
    // it names.
    DWORD_PTR data = 0;
    f.Find(id)->GetUserData(&data);
    EXPECT_EQ(data, reinterpret_cast<DWORD_PTR>(f.RootOf(id))) << "each tab carries its content's root";
  }
  ASSERT_TRUE(f.panel->tabBar().m_current);
  EXPECT_EQ(GetWeaveElementId(CComPtr<IWeaveElement>(f.panel->tabBar().m_current.p)), 0x948);

  std::vector<LONG> edges, lowerTops, bodyMoves;
  std::vector<WORD> headerAlphas, barAlphas;
  LONG lastBodyTop = WeaveRectOf(body).top;
  // Takes a sample after every tick. The moving edge needs eight frames, while the two alphas and
  // the body are done in six, hence the inner condition.
  for (int frame = 0; frame < 8; ++frame) {
    TabFixture::Tick();
    edges.push_back(WeaveRectOf(upper).bottom);
    lowerTops.push_back(WeaveRectOf(lower).top);
    if (frame < 6) {
      headerAlphas.push_back(AlphaOf(header));
      barAlphas.push_back(AlphaOf(tabBar));
      const LONG top = WeaveRectOf(body).top;
      bodyMoves.push_back(top - lastBodyTop);
      lastBodyTop = top;
    }
  }
  // From 150 to 90 in steps of 20, 10, 10, 5, 5, 5, 4 and 1, together the 60 pixels that the lower
  // group gains.
  EXPECT_EQ(edges, (std::vector<LONG>{130, 120, 110, 105, 100, 95, 91, 90}));
  EXPECT_EQ(lowerTops, edges) << "both groups share the moving edge";
  // Down by 50 a frame from 255; the last step would go below zero and stops at 0, where the
  // header is hidden.
  EXPECT_EQ(headerAlphas, (std::vector<WORD>{205, 155, 105, 55, 5, 0}));
  EXPECT_FALSE(Visible(header));
  EXPECT_EQ(barAlphas, (std::vector<WORD>{0, 50, 100, 150, 200, 255}));
  EXPECT_TRUE(Visible(tabBar));
  // Shares of the 260-pixel way: 50% is 130, 15% is 39 twice, 10% is 26 and 5% is 13 twice. They
  // add up to exactly 260, so no rounding remainder is left.
  EXPECT_EQ(bodyMoves, (std::vector<LONG>{-130, -39, -39, -26, -13, -13}));
  EXPECT_EQ(WeaveRectOf(body).top, -260);
  EXPECT_FALSE(Visible(body));
  ASSERT_TRUE(f.Settle());
  EXPECT_EQ(f.panel->transitionCount(), 0u);
  // The content rose by its own height to the grown group's top.
  const RECT r = WeaveRectOf(root), l = WeaveRectOf(lower);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.bottom - r.top, l.bottom - l.top);
  EXPECT_TRUE(Visible(root));
  EXPECT_EQ(AlphaOf(root), 255);
  // The pending scan is started only when the switch has ended; before the first frame the list
  // held just the first entry.
  EXPECT_EQ(f.owner.calls, (std::vector<std::wstring>{L"HideResultPanels", L"StartPendingScan"}));
  std::vector<std::wstring> calls = f.TakeCalls();
  EXPECT_TRUE(Has(calls, L"startup ResetView"));
  EXPECT_FALSE(Has(calls, L"startup OnDataChanged")) << "the panel made the root current before the bar selected it";
  ShowWindow(f.hwnd, SW_SHOW);
  EXPECT_TRUE(SaveClientPng(f.hwnd, ShotPath(L"startpanel_tab_view.png")));

  // While a switch plays nothing else opens; the current tab opens nothing.
  f.panel->ShowHistoryTab();
  // A second switch is now running. The two calls after the tick must be dropped, not queued, so
  // the history tab is still the current one once it has settled.
  ASSERT_TRUE(f.panel->IsPulsing());
  TabFixture::Tick();
  f.panel->ShowIgnoreTab();
  f.panel->ShowMainPanel();
  EXPECT_TRUE(f.panel->IsCurrentPanel(f.RootOf(CStartscanPanel::kHistoryTabId)));
  ASSERT_TRUE(f.Settle());
  f.panel->ShowHistoryTab();
  EXPECT_FALSE(f.panel->IsPulsing());
}

TEST_F(StartPanel, ShowMainPanelBringsTheStartViewBack) {
  TabFixture f;
  IWeaveElement* upper = f.Find(CStartscanPanel::kUpperGroupId);
  IWeaveElement* lower = f.Find(CStartscanPanel::kLowerGroupId);
  IWeaveElement* header = f.Find(CStartscanPanel::kStartHeaderId);
  IWeaveElement* body = f.Find(CStartscanPanel::kStartBodyId);
  // Taken before anything moves; the way back has to restore exactly these two rectangles.
  const RECT bodyBefore = WeaveRectOf(body), lowerBefore = WeaveRectOf(lower);
  f.panel->ShowHistoryTab();
  ASSERT_TRUE(f.Settle());
  IWeaveElement* root = f.RootOf(CStartscanPanel::kHistoryTabId);
  f.owner.calls.clear();
  f.panel->ShowMainPanel();
  std::vector<LONG> edges;
  // Stops after 20 frames if the switch doesn't end, so a failure shows in the checks instead of
  // looping.
  while (f.panel->IsPulsing() && edges.size() < 20) {
    TabFixture::Tick();
    edges.push_back(WeaveRectOf(upper).bottom);
  }
  // The edge is in place after eight frames, but the panels may need longer, so only the first
  // eight are compared. They are the opening's steps in the other direction, from 90 back to 150.
  ASSERT_GE(edges.size(), 8u);
  EXPECT_EQ(std::vector<LONG>(edges.begin(), edges.begin() + 8),
            (std::vector<LONG>{110, 120, 130, 135, 140, 145, 149, 150}));
  const RECT lowerAfter = WeaveRectOf(lower), bodyAfter = WeaveRectOf(body);
  EXPECT_TRUE(EqualRect(&lowerBefore, &lowerAfter));
  EXPECT_TRUE(EqualRect(&bodyBefore, &bodyAfter)) << "the main panel is back in its old place";
  EXPECT_TRUE(Visible(body));
  EXPECT_EQ(AlphaOf(body), 255);
  EXPECT_TRUE(Visible(header));
  EXPECT_EQ(AlphaOf(header), 255);
  EXPECT_FALSE(Visible(f.Find(CStartscanPanel::kTabBarId)));
  EXPECT_FALSE(Visible(root));
  EXPECT_EQ(f.panel->currentPanel(), body);
  EXPECT_EQ(f.panel->IsStartViewVisible(), 1);
  EXPECT_EQ(f.owner.calls, (std::vector<std::wstring>{L"HideResultPanels", L"StartPendingScan"}));
}

TEST_F(StartPanel, TheBootTimeTabLocksTheBarUntilItsSwitchEnds) {
  TabFixture f;
  IWeaveElement* tabBar = f.Find(CStartscanPanel::kTabBarId);
  f.panel->ShowBootTimeTab();
  ASSERT_TRUE(f.panel->IsPulsing());
  // The bar and its four buttons are locked, so that no click can start another change while this
  // tab moves in; all of it must be released at the end.
  EXPECT_TRUE(Disabled(tabBar));
  for (WORD id : kTabIds) EXPECT_TRUE(Disabled(f.Find(id))) << id;
  ASSERT_TRUE(f.Settle());
  EXPECT_FALSE(Disabled(tabBar));
  for (WORD id : kTabIds) EXPECT_FALSE(Disabled(f.Find(id))) << id;
  const RECT boot = WeaveRectOf(f.RootOf(CStartscanPanel::kBootTimeTabId)),
             lower = WeaveRectOf(f.Find(CStartscanPanel::kLowerGroupId));
  EXPECT_EQ(boot.top, 0);
  EXPECT_EQ(boot.bottom, lower.bottom - lower.top) << "the boot-time root fills the lower group";

  // In place: the current boot-time tab shows its panel; otherwise the bar
  // goes to the tab of value 1.
  f.TakeCalls();
  // The tab is already current, so its content is only told to show its panel and nothing is
  // selected again.
  f.panel->OpenBootTimeTabInPlace();
  EXPECT_EQ(f.TakeCalls(), (std::vector<std::wstring>{L"boot ShowPanel 0"}));
  auto click = EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick");
  ASSERT_TRUE(click(f.root, CStartscanPanel::kIgnoreTabId));
  EXPECT_TRUE(f.panel->IsCurrentPanel(f.RootOf(CStartscanPanel::kIgnoreTabId)));
  // Drops the calls caused by the click on the ignore tab, leaving those of the next opening.
  f.TakeCalls();
  f.panel->OpenBootTimeTabInPlace();
  EXPECT_TRUE(f.panel->IsCurrentPanel(f.RootOf(CStartscanPanel::kBootTimeTabId)));
  EXPECT_TRUE(Has(f.TakeCalls(), L"boot OnDataChanged"));
}

TEST_F(StartPanel, ClickingATabSwitchesThroughTheBarAndLeavesTheBootTimePage) {
  TabFixture f;
  auto click = EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick");
  f.panel->ShowStartupTab();
  ASSERT_TRUE(f.Settle());
  // Drops the calls from the opening, so the list below belongs to the click alone.
  f.TakeCalls();
  ASSERT_TRUE(click(f.root, CStartscanPanel::kHistoryTabId));
  EXPECT_TRUE(f.panel->IsCurrentPanel(f.RootOf(CStartscanPanel::kHistoryTabId)));
  // The boot-time page hears of it although it was not the tab shown.
  EXPECT_EQ(f.TakeCalls(), (std::vector<std::wstring>{L"boot OnTabLeave", L"history OnDataChanged"}));
  for (int i = 0; i < 40; ++i) TabFixture::Tick();
  EXPECT_TRUE(Visible(f.RootOf(CStartscanPanel::kHistoryTabId)));
  EXPECT_FALSE(Visible(f.RootOf(CStartscanPanel::kStartupTabId)));
  // The main panel's tab values reach the same tabs.
  f.panel->SelectTabByValue(CStartscanPanel::kStartupTabValue);
  EXPECT_TRUE(f.panel->IsCurrentPanel(f.RootOf(CStartscanPanel::kStartupTabId)));
  f.panel->SelectTabByValue(CStartscanPanel::kBootTimeTabValue);
  EXPECT_TRUE(f.panel->IsCurrentPanel(f.RootOf(CStartscanPanel::kBootTimeTabId)));
  // Three calls for two selections: going to the startup tab tells the boot-time page to leave,
  // while going to the boot-time tab itself does not.
  EXPECT_EQ(f.TakeCalls(),
            (std::vector<std::wstring>{L"boot OnTabLeave", L"startup OnDataChanged", L"boot OnDataChanged"}));
  // A tab whose user data is no content root of the panel changes nothing.
  CComPtr<IWeaveTabElement> stranger =
      QueryWeave<IWeaveTabElement>(f.Find(CStartscanPanel::kStartButtonId), IID_IWeaveTabElement);
  ASSERT_TRUE(stranger);
  IWeaveElement* before = f.panel->currentPanel();
  // A value that is no address of an element. The panel may only compare it with the roots it
  // knows; using it as a pointer would crash here.
  stranger->SetUserData(0x1234);
  EXPECT_EQ(f.panel->OnTabChanging(nullptr, stranger), S_OK);
  EXPECT_EQ(f.panel->currentPanel(), before);
  // A missing tab is accepted as well and reported as success.
  EXPECT_EQ(f.panel->OnTabChanging(nullptr, nullptr), S_OK);
}

TEST_F(StartPanel, ContentsKeepEachOtherInStep) {
  TabFixture f;
  // Before any tab exists nothing is told.
  f.panel->NotifyPagesChanged();
  f.panel->NotifyOtherPages(nullptr);
  f.panel->RefreshIgnoreList();
  EXPECT_TRUE(f.TakeCalls().empty());
  // Opening any tab makes the four contents, so from here on there is someone to tell.
  f.panel->ShowIgnoreTab();
  ASSERT_TRUE(f.Settle());
  f.TakeCalls();

  // The ignore and boot-time contents are left out; only history and startup show data that has to
  // follow.
  f.panel->NotifyPagesChanged();
  EXPECT_EQ(f.TakeCalls(), (std::vector<std::wstring>{L"history OnDataChanged", L"startup OnDataChanged"}));
  struct Case {
    WORD caller;  // 0: a caller that is no content
    std::vector<std::wstring> told;
  };
  // The caller is skipped so that it isn't told of its own change. A caller that is neither
  // startup nor history leaves both to be told.
  const Case cases[] = {
      {CStartscanPanel::kStartupTabId, {L"history OnDataChanged"}},
      {CStartscanPanel::kHistoryTabId, {L"startup OnDataChanged"}},
      {CStartscanPanel::kBootTimeTabId, {L"startup OnDataChanged", L"history OnDataChanged"}},
      {0, {L"startup OnDataChanged", L"history OnDataChanged"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caller);
    f.panel->NotifyOtherPages(c.caller ? f.CallbackOf(c.caller) : nullptr);
    EXPECT_EQ(f.TakeCalls(), c.told);
  }

  // The ignore list refills only once its loader has ended (or without one).
  HANDLE running = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  f.setup.loader = running;
  f.panel->RefreshIgnoreList();
  EXPECT_TRUE(f.TakeCalls().empty());
  SetEvent(running);
  f.panel->RefreshIgnoreList();
  EXPECT_EQ(f.TakeCalls(), (std::vector<std::wstring>{L"ignore RefillRows"}));
  // Taken out before the handle is closed, so the panel isn't given a closed one; it also covers
  // the case without a loader.
  f.setup.loader = nullptr;
  f.panel->RefreshIgnoreList();
  EXPECT_EQ(f.TakeCalls(), (std::vector<std::wstring>{L"ignore RefillRows"}));
  CloseHandle(running);

  // The startup tab's usage tags follow the panel's own.
  const std::wstring stats = f.panel->GetStatistics().GetString();
  // The last 25 characters are the 13 of "<clickscan=0>" and the 12 of "<starttab=7>", so nothing
  // may stand between or after them.
  EXPECT_EQ(stats.substr(stats.size() - 25), L"<clickscan=0><starttab=7>");
}

TEST_F(StartPanel, MissingContentsLeaveTheirTabsEmpty) {
  {
    // No content: the opening does nothing at all.
    TabFixture f;
    // Only the tab being opened is refused. `made` staying empty shows that the others are not
    // made either when it fails.
    f.setup.refuse[CStartscanPanel::kHistoryTabId] = true;
    f.panel->ShowHistoryTab();
    EXPECT_FALSE(f.panel->IsPulsing());
    EXPECT_TRUE(f.setup.made.empty());
    EXPECT_EQ(f.panel->IsStartViewVisible(), 1);
    EXPECT_TRUE(f.owner.calls.empty());
  }
  {
    // A content without a root: the frame switches and the tab is selected,
    // no panel is swapped and the current panel is left empty.
    TabFixture f;
    // Here the content object exists but its Create fails, so the tab can be selected although
    // there is no panel to bring in.
    f.setup.rootless[CStartscanPanel::kStartupTabId] = true;
    IWeaveElement* body = f.Find(CStartscanPanel::kStartBodyId);
    const RECT before = WeaveRectOf(body);
    f.panel->ShowStartupTab();
    ASSERT_TRUE(f.panel->IsPulsing());
    ASSERT_TRUE(f.Settle());
    // The frame makes its full way from 150 to 90 even though the body below it stays where it
    // was.
    EXPECT_EQ(WeaveRectOf(f.Find(CStartscanPanel::kUpperGroupId)).bottom, 90);
    const RECT after = WeaveRectOf(body);
    EXPECT_TRUE(EqualRect(&before, &after));
    EXPECT_EQ(f.panel->currentPanel(), nullptr);
    EXPECT_EQ(f.panel->IsCurrentPanel(body), 0);
    ASSERT_TRUE(f.panel->tabBar().m_current);
    EXPECT_EQ(GetWeaveElementId(CComPtr<IWeaveElement>(f.panel->tabBar().m_current.p)), 0x948);
    EXPECT_EQ(f.owner.calls, (std::vector<std::wstring>{L"HideResultPanels"}))
        << "without a current panel the pulse's end asks nothing of the owner";
  }
}

TEST_F(StartPanel, ContentsGoWithThePanel) {
  TabFixture f;
  f.panel->ShowStartupTab();
  ASSERT_TRUE(f.Settle());
  f.TakeCalls();
  // Dropped by hand while the fixture still stands, so the deletions can be read from the log; its
  // destructor then has nothing left to drop.
  f.panel.reset();
  std::vector<std::wstring> calls = f.TakeCalls();
  // Which content goes first is not part of the check, only that each is deleted once.
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls,
            (std::vector<std::wstring>{L"boot deleted", L"history deleted", L"ignore deleted", L"startup deleted"}));
}

// --- The parent: lays out the suite and runs the copy -----------------------------------

const wchar_t kHostLayout[] =
    LR"XML(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" width="1220" height="640" visible="false" background="#FFFFFF">
  <panel id="7" rect="0,0,1220,640"/>
</layout>
)XML";

// The part that runs in the ordinary test executable. It puts the layouts and DLLs where the cases
// look for them and then has the copy run them in a process of its own.
TEST(StartPanelSuite, CasesPassInAFixtureSuite) {
  // Keeps a copy that is started with a wider filter from laying out a suite and starting a copy
  // in turn. The default filter "StartPanel.*" doesn't match this case, as the dot follows
  // directly.
  if (kSuite.InCopy()) GTEST_SKIP() << "the copy runs the cases themselves";
  velox_test::ParentSuite suite(kSuite, L"velox-startpanel");
  // Must go into the theme folder, which is what the fixture's host window is given.
  velox_test::WriteUtf8(suite.theme + L"\\VeloxOpt\\TestHost.xml", kHostLayout);
  for (WORD id : kTabIds) velox_test::WriteUtf8(suite.theme + TabLayoutName(id), TabLayoutText(id).c_str());
  // The targets have to match the paths used above: the configuration DLL directly in the root and
  // the kernel DLL in its WrenBox folder.
  velox_test::CopyFromBin(L"VantalConf.dll", suite.root);
  velox_test::CopyFromBin(L"wbxkernl.dll", suite.root + L"\\WrenBox");

  // Passes the working folder on as the place for the screenshots; without it ShotPath would have
  // no folder to put in front.
  suite.RunCases(L"startpanel_child.exe", velox_test::ChosenFilter(L"VELOX_STARTPANEL_FILTER", L"StartPanel.*"),
                 {{L"VELOX_STARTPANEL_SHOTS", velox_test::WorkingFolder()}}, 200000);
}

}  // namespace
