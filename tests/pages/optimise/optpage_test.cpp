// The optimisation page built from the sandbox theme under a test host
// element, with a recording owner, the connection over the sandbox
// "scan.xml" and, where it matters, a real start-scan panel; in the fixture
// suite of the result panels.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "extras/site.h"
#include "module/config/openurl.h"
#include "module/system/regmsg.h"
#include "pages/optimise/optpage.h"
#include "pages/optimise/startpanel.h"
#include "sandbox/weaves/weaves_test.h"
#include "tests/pages/optimise/resultpanels_fixture.h"
#include "tests/common/usage_tags.h"
#include "ui/weave/customdraw.h"
#include "ui/weave/elements.h"

namespace {

using namespace velox_test;

// Records which handler the page reached, in order.
class RecordingPage : public CWeaveUIPageZorbOptimize {
 public:
  // Names of the reached overrides in call order. Tests clear it before each step and compare the
  // whole list, so an extra or missing call fails as well.
  std::vector<std::wstring> seen;
  // While true, the three link-line overrides only note their name and leave the status line
  // alone. Set to false, they run the page's own code, which the tests of the written text need.
  bool recordLinkLines = true;
  using CWeaveUIPageZorbOptimize::OnCheckedCountChanged;
  using CWeaveUIPageZorbOptimize::OnItemOptimizing;
  using CWeaveUIPageZorbOptimize::OnLinkClicked;
  using CWeaveUIPageZorbOptimize::ShowIdleStatusLine;
  using CWeaveUIPageZorbOptimize::UpdateSummary;

 protected:
  LRESULT OnOptimizeClicked() override { return Note(L"optimise"); }
  LRESULT OnCancelScanClicked() override { return Note(L"cancel-scan"); }
  LRESULT OnRescanClicked() override { return Note(L"rescan"); }
  LRESULT OnCarryOnClicked() override { return Note(L"carry-on"); }
  LRESULT OnCancelOptimizeClicked() override { return Note(L"cancel-optimise"); }
  // Notes the id and then still runs the page's own handler, so a test sees both the routing and
  // the real effect: the call on the owner and the returned value.
  LRESULT OnLinkClicked(LPARAM id) override {
    Note(L"link " + std::to_wstring(id));
    return CWeaveUIPageZorbOptimize::OnLinkClicked(id);
  }
  // Replaces the page's own step, so a message that leads here is recorded without the page really
  // going back.
  void ReturnToStart() override { Note(L"return"); }

 public:
  void ShowRestoreHintLink() override {
    if (recordLinkLines)
      Note(L"restore-hint");
    else
      CWeaveUIPageZorbOptimize::ShowRestoreHintLink();
  }
  void ShowOptimizeFeedbackLink() override {
    if (recordLinkLines)
      Note(L"optimise-feedback");
    else
      CWeaveUIPageZorbOptimize::ShowOptimizeFeedbackLink();
  }
  void ShowScanFeedbackLink() override {
    if (recordLinkLines)
      Note(L"scan-feedback");
    else
      CWeaveUIPageZorbOptimize::ShowScanFeedbackLink();
  }

 public:
  void StartScan() override { Note(L"start-scan"); }

 private:
  // Returns 0, and the button overrides pass that on as their result. Any other result in a test
  // therefore comes from the page's own code.
  LRESULT Note(const std::wstring& s) {
    seen.push_back(s);
    return 0;
  }
};

// One page on a fresh host. Members are destroyed in reverse order, so the page goes before the
// host whose window, element, session and owner it holds as plain pointers.
struct Page {
  ResultHost host;  // with the start panel, which goes after the page
  std::unique_ptr<RecordingPage> page;

  explicit Page(bool withStartPanel) {
    // Must come before the page is set up: the pointer taken from host.start below is null unless
    // the panel has been built, and null is how the page learns there is none.
    if (withStartPanel) host.BuildStartPanel();
    page.reset(new RecordingPage);
    // The links are set before Create because the elements are built during it; a page created
    // without a parent element ends up with m_layoutBuilt false.
    page->m_hostWindow = host.hwnd;
    page->m_parentElement = host.parent;
    page->m_session = host.session.get();
    page->m_mainPanel = &host.owner;
    page->m_startPanel = host.start.get();
    page->Create(nullptr, CWindow::rcDefault, nullptr, WS_POPUP, WS_EX_TOOLWINDOW);
  }
  ~Page() {
    // The window has to go before the C++ object that handles its messages. A test may already
    // have destroyed the window or reset the page, so both are checked.
    if (page && page->m_hWnd) page->DestroyWindow();
    page.reset();
  }
  // Tests assert this first, since a failed creation would leave the element members they use
  // null.
  bool Ready() const { return page->m_hWnd && page->m_layoutBuilt && page->m_elementsReady; }
};

class OptimisePagePanel : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp at once, so outside the fixture suite the loader is not touched
    // and the test body does not run.
    if (!kResultSuite.InCopy()) GTEST_SKIP() << "runs in the fixture suite";
    ASSERT_EQ(ResultSharedLoader(), 1);
  }
};

// COM promises a stable pointer only for IUnknown, so two interface pointers to one object may
// differ and both are asked for IUnknown first. Null on either side gives false, even when both
// are null.
bool SameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return false;
  CComPtr<IUnknown> ua, ub;
  a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
  b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
  return ua && ua == ub;
}

// Looks at the direct parent only, not at further ancestors. A null child, a failed call or a
// missing parent also gives false, so an expected false does not by itself prove that the element
// sits elsewhere.
bool IsChildOf(IWeaveElement* child, IWeaveElement* parent) {
  CComPtr<IWeaveElement> p;
  if (!child || FAILED(child->GetParentElement(&p)) || !p) return false;
  return SameObject(p, parent);
}

TEST_F(OptimisePagePanel, BuildsItsElementsAndKeepsItsAreasWithoutAStartPanel) {
  Page p(false);
  ASSERT_TRUE(p.Ready()) << DumpWeaveTree(p.host.parent);
  RecordingPage& page = *p.page;
  EXPECT_FALSE(::IsWindowVisible(page.m_hWnd));
  EXPECT_TRUE(IsChildOf(page.m_headerArea, page.m_root));
  EXPECT_TRUE(IsChildOf(page.m_listArea, page.m_root));
  EXPECT_TRUE(IsShown(page.m_root));
  EXPECT_TRUE(SameObject(page.m_rootParent, p.host.parent));

  CComPtr<IWeaveElement> area;
  // Attach takes over the reference that the getter returns; a plain assignment would add a second
  // one and leak the first.
  area.Attach(page.GetListAreaElement());
  ASSERT_TRUE(area);
  EXPECT_EQ(GetWeaveElementId(area), CWeaveUIPageZorbOptimize::kListAreaId);

  EXPECT_EQ(GetWeaveControlText(page.m_summaryLabel), CString(L"正在准备扫描..."));
  DWORD flags = 0;
  page.m_statusLine->GetFlags(&flags);
  // The mask leaves the other flag bits free to change without failing the test.
  EXPECT_EQ(flags & 0x8000u, 0x8000u);
  EXPECT_FALSE(IsShown(page.m_progressPlaceholder));

  // The bar stands over the placeholder, one pixel further at the left and
  // two at the right, in the header area.
  ASSERT_NE(page.m_progress, nullptr);
  CComPtr<IWeaveCustomElement> bar = page.m_progress->Element();
  ASSERT_TRUE(bar);
  EXPECT_TRUE(IsChildOf(bar, page.m_headerArea));
  // Both edges move to the right, the right one by a pixel more, so the bar is one pixel wider
  // than its placeholder: 10 to 110 would become 11 to 112.
  RECT place = RectOfElement(page.m_progressPlaceholder), got = RectOfElement(bar);
  EXPECT_EQ(got.left, place.left + 1);
  EXPECT_EQ(got.right, place.right + 2);
  EXPECT_EQ(got.top, place.top);
  EXPECT_EQ(got.bottom, place.bottom);

  // The logo is handed to the owner and shows a logo of the shared texts.
  ASSERT_EQ(p.host.owner.retained.size(), 1u);
  EXPECT_EQ(GetWeaveElementId(p.host.owner.retained[0]), CWeaveUIPageZorbOptimize::kLogoId);
  EXPECT_NE(ImageOfPart(page.m_headerArea, CWeaveUIPageZorbOptimize::kLogoId), L"");

  EXPECT_TRUE(page.m_richList.m_created);
  EXPECT_EQ(page.m_richList.m_ownerWindow, page.m_hWnd);
}

TEST_F(OptimisePagePanel, TheProgressPlaceholderStandsForTheRangeZeroToHundred) {
  Page p(false);
  ASSERT_TRUE(p.Ready());
  // Starts at -1 so that a call which reports S_OK without writing the range is caught; a start of
  // 0 would hide a missing lower bound.
  LONG range[2] = {-1, -1};
  ASSERT_EQ(p.page->m_progressPlaceholder->GetProperty(kWeavePropRange, range, sizeof(range)), S_OK);
  EXPECT_EQ(range[0], 0);
  EXPECT_EQ(range[1], 100);
}

TEST_F(OptimisePagePanel, HandsItsAreasToTheStartPanelAndHidesItsRoot) {
  Page p(true);
  ASSERT_TRUE(p.host.startRoot);
  ASSERT_TRUE(p.Ready());
  RecordingPage& page = *p.page;
  // Only the direct parent is compared here; that the areas really arrived elsewhere is shown by
  // the search from the start panel's root below.
  EXPECT_FALSE(IsChildOf(page.m_headerArea, page.m_root));
  EXPECT_FALSE(IsChildOf(page.m_listArea, page.m_root));
  EXPECT_FALSE(IsShown(page.m_root));
  // Both areas are now in the start panel's tree.
  EXPECT_TRUE(FindWeaveDescendant(p.host.startRoot, CWeaveUIPageZorbOptimize::kHeaderAreaId));
  EXPECT_TRUE(FindWeaveDescendant(p.host.startRoot, CWeaveUIPageZorbOptimize::kListAreaId));
}

TEST_F(OptimisePagePanel, ClicksReachTheirHandlersAndEverythingElseIsALink) {
  Page p(false);
  ASSERT_TRUE(p.Ready());
  RecordingPage& page = *p.page;
  // One message and what it must lead to. The low word of wParam is the element id and the high
  // word the notification code, so MAKELONG(0x3F2, 1) is 0x103F2 and no longer counts as the plain
  // click 0x3F2.
  struct Case {
    UINT message;
    UINT wParam;
    UINT lParam;
    const wchar_t* seen;  // nullptr: no handler
    // Button rows get the 0 of Note. Link rows get the answer of the page's own handler: 0 for
    // 8889, which it handles, and 1 for 77, which it does not.
    LONG result;
  } cases[] = {
      {WM_COMMAND, 0x3F2, 0, L"optimise", 0},
      {WM_COMMAND, 0x48A, 0, L"cancel-scan", 0},
      {WM_COMMAND, 0x487, 0, L"rescan", 0},
      {WM_COMMAND, 0x4EB, 0, L"rescan", 0},
      {WM_COMMAND, 0x48B, 0, L"carry-on", 0},
      {WM_COMMAND, 0x85A, 0, L"cancel-optimise", 0},
      // A listed id with a high word is a link of that element.
      {WM_COMMAND, MAKELONG(0x3F2, 1), 8889, L"link 8889", 0},
      {WM_COMMAND, 0x8B9, 8889, L"link 8889", 0},
      {WM_COMMAND, 0x8B9, 77, L"link 77", 1},
      {WM_LBUTTONUP, 0x3F2, 0, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.message << " " << c.wParam << " " << std::dec << c.lParam);
    page.seen.clear();
    p.host.owner.calls.clear();
    // Calls the page's sink method directly, so this loop checks the routing alone, without the
    // engine.
    EXPECT_EQ(page.OnWeaveMessage(c.message, c.wParam, c.lParam, nullptr), c.result);
    if (c.seen) {
      ASSERT_EQ(page.seen.size(), 1u);
      EXPECT_EQ(page.seen[0], c.seen);
    } else {
      EXPECT_TRUE(page.seen.empty());
    }
    // The link id decides, not the element it came from: 8889 opens the history both from 0x8B9
    // and from the optimise button's id with a high word.
    const bool history = c.lParam == 8889 && c.message == WM_COMMAND;
    EXPECT_EQ(p.host.owner.calls,
              history ? std::vector<std::wstring>{L"ShowHistoryPage"} : std::vector<std::wstring>{});
  }

  // The sinks are advised: the engine's own click of each control arrives.
  const std::pair<WORD, const wchar_t*> clicks[] = {{0x3F2, L"optimise"},        {0x48A, L"cancel-scan"},
                                                    {0x85A, L"cancel-optimise"}, {0x48B, L"carry-on"},
                                                    {0x4EB, L"rescan"},          {0x487, L"rescan"}};
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.first);
    page.seen.clear();
    ASSERT_TRUE(EngineClick(page.m_headerArea, c.first));
    ASSERT_EQ(page.seen.size(), 1u);
    EXPECT_EQ(page.seen[0], c.second);
  }
}

// The hook is a plain function that receives nothing but the address, so the list it writes to has
// to be reachable through a global.
std::vector<std::wstring>* g_opened = nullptr;
// Calls are dropped while no list is set. A null address is stored as an empty string, because a
// std::wstring must not be built from null.
void RecordOpen(const wchar_t* address) {
  if (g_opened) g_opened->push_back(address ? address : L"");
}

// Link 8888 of the status line opens the feedback page of the site settings.
TEST_F(OptimisePagePanel, TheFeedbackLinkOpensTheSiteSettingsPage) {
  Page p(false);
  ASSERT_TRUE(p.Ready());
  // Declared before the seam so that it outlives it; g_opened points here until the seam's
  // destructor runs.
  std::vector<std::wstring> opened;
  // The member open is constructed before the constructor body and destroyed after the destructor
  // body. RecordOpen can thus be in place while g_opened is still or again null, which its null
  // check covers.
  struct Seam {
    explicit Seam(std::vector<std::wstring>* list) { g_opened = list; }
    ~Seam() { g_opened = nullptr; }
    HookSlot<ShellOpenFn>::Override open{ShellOpenForTesting(), RecordOpen};
  } seam(&opened);
  EXPECT_EQ(p.page->OnWeaveMessage(WM_COMMAND, CWeaveUIPageZorbOptimize::kStatusLineId, 8888, nullptr), 0);
  CString expected;
  // The expected address is made from the same setting rather than written out, so changing the
  // setting does not break the test as long as it still gives an openable address.
  ASSERT_TRUE(MakeOpenableWebAddress(kSiteFeedbackPage, expected)) << "the site settings name a web address";
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], std::wstring(expected.GetString()));
}

TEST_F(OptimisePagePanel, RegisteredMessagesAnswerAsTheMapSays) {
  Page p(false);
  ASSERT_TRUE(p.Ready());
  RecordingPage& page = *p.page;
  HWND w = page.m_hWnd;

  // The message is answered, but StartScan is not reached; it would have been noted as start-scan.
  EXPECT_EQ(SendMessageW(w, GetDelayStartScanMsg(), 1, 2), 0);
  EXPECT_TRUE(page.seen.empty());

  EXPECT_EQ(SendMessageW(w, GetRestoreItemFinishMsg(), 0, 0), 1);
  // The order matters: the page first goes back to the start and only then scans again. The answer
  // is 1, unlike the 0 of the neighbouring messages.
  EXPECT_EQ(page.seen, (std::vector<std::wstring>{L"return", L"start-scan"}));

  page.seen.clear();
  EXPECT_EQ(SendMessageW(w, GetRescanFromResultdlgMsg(), 0, 0), 0);
  // This path counts the rescan itself. Neither the rescan click handler nor StartScan is reached,
  // as the list below holds only the return.
  EXPECT_EQ(UsageTagValue(page.GetStatistics(), L"rescan"), 1);
  EXPECT_EQ(page.seen, (std::vector<std::wstring>{L"return"}));

  page.seen.clear();
  EXPECT_EQ(SendMessageW(w, GetPopWindowConfirmMsg(), 0, 0), 0);
  EXPECT_EQ(page.seen, (std::vector<std::wstring>{L"carry-on"}));

  // The excluded-category question: 0 without a category or a connection.
  ASSERT_FALSE(p.host.allGroups.empty());
  IOptCategory* first = p.host.allGroups[0];
  EXPECT_EQ(SendMessageW(w, GetZorbIsCatNocheckMsg(), 0, 0), 0);
  EXPECT_EQ(SendMessageW(w, GetZorbIsCatNocheckMsg(), WPARAM(first), 0), 0);
  p.host.session->SetExcluded({first});
  EXPECT_EQ(SendMessageW(w, GetZorbIsCatNocheckMsg(), WPARAM(first), 0), 1);
  // The session is taken away while the category is still excluded in it, so the 0 below can come
  // only from the missing connection. It is put back afterwards for the rest of the page's life.
  OptEngineSession* session = page.m_session;
  page.m_session = nullptr;
  EXPECT_EQ(SendMessageW(w, GetZorbIsCatNocheckMsg(), WPARAM(first), 0), 0);
  page.m_session = session;
  p.host.session->SetExcluded({});
}

TEST_F(OptimisePagePanel, SkinChangeRebuildsOnlyTheLinkLines) {
  Page p(false);
  ASSERT_TRUE(p.Ready());
  RecordingPage& page = *p.page;
  // The numbers are those the status line writers leave in m_statusKind: 0 for the idle line and
  // 1, 2 and 4 for the three link lines. Those three carry the skin colour in their text and must
  // be written again.
  const std::pair<int, const wchar_t*> kinds[] = {
      {0, nullptr}, {1, L"restore-hint"}, {2, L"optimise-feedback"}, {3, nullptr}, {4, L"scan-feedback"}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.first);
    page.seen.clear();
    page.m_statusKind = k.first;
    page.OnSkinChanged(L"green");
    if (k.second)
      EXPECT_EQ(page.seen, (std::vector<std::wstring>{k.second}));
    else
      EXPECT_TRUE(page.seen.empty());
  }
}

TEST_F(OptimisePagePanel, DestructionTakesTheProgressBarAndTheSinksAlong) {
  Page p(false);
  ASSERT_TRUE(p.Ready());
  // An own reference keeps the header area usable after the page has released its members.
  CComPtr<IWeaveElement> header = p.page->m_headerArea;
  const ULONG before = GetWeaveChildCount(header);
  CComPtr<IWeaveElement> optimise = FindWeaveDescendant(header, CWeaveUIPageZorbOptimize::kOptimizeButtonId);
  p.page->DestroyWindow();
  // Leaves the pointer null, which the destructor of Page allows for.
  p.page.reset();
  // The progress bar left the header area; the areas themselves stay with
  // the host until it goes.
  EXPECT_EQ(GetWeaveChildCount(header), before - 1);
  // A click after the page is gone reaches nobody (and does not crash).
  EXPECT_TRUE(EngineClick(header, CWeaveUIPageZorbOptimize::kOptimizeButtonId));
}

// Uses a bare RecordingPage, since the Page helper would supply the parent element. The window
// must then be destroyed by hand before the object leaves the stack.
TEST_F(OptimisePagePanel, NoParentElementLeavesAWindowWithoutElements) {
  RecordingPage page;
  ASSERT_TRUE(page.Create(nullptr, CWindow::rcDefault, nullptr, WS_POPUP, WS_EX_TOOLWINDOW));
  EXPECT_FALSE(page.m_layoutBuilt);
  EXPECT_EQ(page.GetListAreaElement(), nullptr);
  // Clicks and messages still find their way without elements.
  EXPECT_EQ(page.OnWeaveMessage(WM_COMMAND, 0x3F2, 0, nullptr), 0);
  // The 1 is no real category, so the page has to answer 0 without using it as a pointer.
  EXPECT_EQ(SendMessageW(page.m_hWnd, GetZorbIsCatNocheckMsg(), 1, 0), 0);
  page.DestroyWindow();
}

// Stand-in items for the counts of the rich list.
struct CountedItems {
  std::vector<int> storage = std::vector<int>(8);
  // Only the address counts, as a distinct key in the set of optimised items. The result must
  // never be dereferenced, and i must stay below 8.
  IOptItem* At(size_t i) { return reinterpret_cast<IOptItem*>(&storage[i]); }
};

TEST_F(OptimisePagePanel, SummaryTextsFollowTheCountsAndTheMode) {
  Page p(false);
  ASSERT_TRUE(p.Ready());
  RecordingPage& page = *p.page;
  CountedItems items;
  // By their texts, mode 0 is a running scan, 1 a finished one and 2 a cancelled one. Modes 1 and
  // 2 have a text of their own for a count of zero, while mode 0 simply shows the 0.
  struct Case {
    int mode;
    int remaining;
    int optimised;
    const wchar_t* text;
    bool problems;
  } cases[] = {
      {0, 3, 0, L"正在扫描，已发现 3 个可优化项", true}, {0, 0, 0, L"正在扫描，已发现 0 个可优化项", false},
      {1, 2, 0, L"扫描完成，发现 2 个可优化项", true},   {1, 0, 0, L"扫描完成，没有发现可优化项", false},
      {2, 5, 0, L"扫描已取消，发现 5 个可优化项", true}, {2, 0, 0, L"扫描已取消，没有发现可优化项", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.remaining);
    // Reset for each row, so that a problem noted by an earlier row cannot satisfy or spoil the
    // haveprob check of this one.
    page.m_statProblems = 0;
    p.host.owner.calls.clear();
    page.m_richList.m_remaining = c.remaining;
    page.UpdateSummary(c.mode);
    EXPECT_EQ(std::wstring(GetWeaveControlText(page.m_summaryLabel)), c.text);
    EXPECT_EQ(UsageTagValue(page.GetStatistics(), L"haveprob"), c.problems ? 1 : 0);
    std::vector<std::wstring> expected;
    // The problem state is shown only when something remains, and before the check-all state is
    // set; the comparison of the whole list fixes that order.
    if (c.problems) expected.push_back(L"ShowProblemState");
    expected.push_back(L"SetCheckAllState");
    EXPECT_EQ(p.host.owner.calls, expected);
  }

  // Checked-count changes: both counts, else the finished summary.
  page.m_richList.m_remaining = 4;
  page.m_richList.m_optimisedItems.insert(items.At(0));
  page.m_richList.m_optimisedItems.insert(items.At(1));
  page.OnCheckedCountChanged();
  EXPECT_EQ(std::wstring(GetWeaveControlText(page.m_summaryLabel)), L"已优化 2 项，还有 4 项可优化");
  // With nothing remaining the text is that of mode 1 with a count of zero, although two items are
  // still in the optimised set.
  page.m_richList.m_remaining = 0;
  page.OnCheckedCountChanged();
  EXPECT_EQ(std::wstring(GetWeaveControlText(page.m_summaryLabel)), L"扫描完成，没有发现可优化项");

  p.host.owner.calls.clear();
  page.OnItemOptimizing();
  EXPECT_EQ(std::wstring(GetWeaveControlText(page.m_summaryLabel)), L"正在优化，已优化 2 项");
  EXPECT_EQ(p.host.owner.calls, std::vector<std::wstring>{L"DisableHeaderButtons"});
  // The items were declared after the page and so are destroyed before it; emptying the set keeps
  // it from holding dead addresses while the page is torn down.
  page.m_richList.m_optimisedItems.clear();
}

// Puts the current skin colour in place of each RGB in the pattern: with 255, 255, 255,
// "color=RGB" becomes "color=rgb(255,255,255)". The search starts again from the front each time
// and still ends, because the inserted text is in lower case and never matches.
std::wstring Rgb(const wchar_t* pattern) {
  BYTE r = 255, g = 255, b = 255;
  GetWeaveSkinColor(&r, &g, &b);
  std::wstring out = pattern,
               rgb = L"rgb(" + std::to_wstring(r) + L"," + std::to_wstring(g) + L"," + std::to_wstring(b) + L")";
  for (size_t at; (at = out.find(L"RGB")) != std::wstring::npos;) out.replace(at, 3, rgb);
  return out;
}

TEST_F(OptimisePagePanel, LinkLinesAreWrittenExactlyWithTheirKinds) {
  Page p(false);
  ASSERT_TRUE(p.Ready());
  RecordingPage& page = *p.page;
  page.recordLinkLines = false;
  // The tail shared by the two feedback lines: a link with id 8888, then a block that turns the
  // underline off for the words after it.
  const wchar_t kFeedback[] =
      L"[.]underline=true;hand=true;size=9;bold=false;link=8888;urltype=false;color=RGB;hovercolor=RGB;[/.]反馈"
      L"[.]underline=false;size=9;bold=false;color=RGB;[/.] 给我们";
  struct Case {
    // The call goes through the overrides of RecordingPage, which is why recordLinkLines has to be
    // false before the loop.
    void (RecordingPage::*write)();
    std::wstring text;
    int kind;
  } cases[] = {
      {&RecordingPage::ShowRestoreHintLink,
       Rgb(L"[.]size=9;bold=false;color=RGB;[/.]已优化的项目，可以在 "
           L"[.]underline=true;hand=true;size=9;bold=false;link=8889;urltype=false;color=RGB;hovercolor=RGB;[/"
           L".]优化记录"
           L"[.]underline=false;size=9;bold=false;color=RGB;[/.] 中恢复"),
       1},
      {&RecordingPage::ShowOptimizeFeedbackLink,
       Rgb((std::wstring(L"[.]size=9;bold=false;color=RGB;[/.]优化中遇到问题？请 ") + kFeedback).c_str()), 2},
      {&RecordingPage::ShowScanFeedbackLink,
       Rgb((std::wstring(L"[.]size=9;bold=false;color=RGB;[/.]扫描过程中遇到问题？请 ") + kFeedback).c_str()), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    (page.*c.write)();
    EXPECT_EQ(std::wstring(GetWeaveControlText(page.m_statusLine)), c.text);
    EXPECT_EQ(page.m_statusKind, c.kind);
  }
  page.ShowIdleStatusLine();
  EXPECT_EQ(std::wstring(GetWeaveControlText(page.m_statusLine)),
            L"全面提升电脑开机速度、系统速度、上网速度、硬盘速度");
  EXPECT_EQ(page.m_statusKind, 0);
}

TEST_F(OptimisePagePanel, RestoreHintWrittenTwiceOpensTheHistoryOncePerClick) {
  Page p(false);
  ASSERT_TRUE(p.Ready());
  RecordingPage& page = *p.page;
  page.recordLinkLines = false;
  page.ShowRestoreHintLink();
  // Writing the line again must not advise a second sink on it, or one click would open the
  // history twice.
  page.ShowRestoreHintLink();
  size_t onLine = 0;
  for (const WeaveSinkRecord& r : page.SinkRecords())
    if (r.source == static_cast<IUnknown*>(page.m_statusLine.p)) ++onLine;
  EXPECT_EQ(onLine, 1u);

  // A real click needs a visible window, and the messages of showing it are worked off before the
  // link's place is asked for.
  ShowWindow(p.host.hwnd, SW_SHOW);
  DrainMessages();
  // Fetched by name from the weaves.dll already loaded in the process; GetModuleHandle adds no
  // reference, so there is nothing to free.
  auto linkRect = reinterpret_cast<PFN_SandboxWeaveLinkRect>(
      GetProcAddress(GetModuleHandleW(L"weaves.dll"), "SandboxWeaveLinkRect"));
  ASSERT_NE(linkRect, nullptr);
  RECT link = {};
  ASSERT_TRUE(linkRect(page.m_headerArea, CWeaveUIPageZorbOptimize::kStatusLineId, 8889, &link));
  p.host.owner.calls.clear();
  // Aims at the middle of the link, so 20 to 60 across gives 40, away from edges where rounding
  // could miss it.
  RealClickAt(p.host.hwnd, POINT{(link.left + link.right) / 2, (link.top + link.bottom) / 2});
  ASSERT_TRUE(PumpUntil([&] { return !p.host.owner.calls.empty(); }));
  // The wait above ends at the first call. Draining the queue gives a second one the chance to
  // arrive before the list is compared.
  DrainMessages();
  EXPECT_EQ(p.host.owner.calls, std::vector<std::wstring>{L"ShowHistoryPage"});

  // Back at the start the line no longer answers.
  page.ShowIdleStatusLine();
  // The idle line holds no link, so no sink record may still name the status line as its source.
  for (const WeaveSinkRecord& r : page.SinkRecords()) EXPECT_NE(r.source, static_cast<IUnknown*>(page.m_statusLine.p));
  ShowWindow(p.host.hwnd, SW_HIDE);
}

}  // namespace
