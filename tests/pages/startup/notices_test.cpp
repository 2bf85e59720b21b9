// The startup list page's notices from its collection and its protection
// strip, over the real collection and the stand-in startup service: boot
// costs and new-day marks that arrive after the rows were made, the strip
// started by the first protected entry, the strip's three kinds of notice,
// and the restore of delayed entries.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/startupitem.h"
#include "engine/startupruns.h"
#include "pages/startup/runspage.h"
#include "tests/common/fake_mainpanel.h"
#include "tests/pages/startup/startup_fixture.h"

namespace {

using namespace startup_test;

std::wstring Lower(std::wstring s) {
  CharLowerBuffW(&s[0], DWORD(s.size()));
  return s;
}

// --- Boot data, new-day names and protected entries ---------------------------------------

// Boot costs by entry name (the suite's files are named after the entries).
const struct {
  const wchar_t* name;
  int32_t cost;
} kCosts[] = {{L"Costly", 2500}, {L"Tiny", 50}, {L"BankRun", 1050}, {L"Gone", 3000}};

// Held shut until the case lets the boot data come: the rows exist first.
HANDLE g_dataGate = nullptr;

class TableBootData final : public IOptBoottimeEx {
 public:
  void OPT_BOOT_CALL AddName(const wchar_t*, const wchar_t*) override {}
  BOOL OPT_BOOT_CALL Run() override { return TRUE; }
  BOOL OPT_BOOT_CALL GetTargetCost(const wchar_t* path, int32_t* cost) override {
    const std::wstring file = Lower(path ? path : L"");
    for (const auto& c : kCosts)
      if (EndsWith(file, L"\\" + Lower(c.name) + L".exe")) {
        *cost = c.cost;
        return TRUE;
      }
    return FALSE;
  }
  void* OPT_BOOT_CALL DeletingDestructor(unsigned int flags) override {
    if (flags & 1) delete this;
    return this;
  }
  BOOL OPT_BOOT_CALL GetCostByName(const wchar_t*, const wchar_t*, int32_t*) override { return FALSE; }
};

IOptBoottimeEx* CreateBootData() {
  // Bounded: a case that failed early still lets the loader end.
  WaitForSingleObject(g_dataGate, 20000);
  return new TableBootData;
}

// Today, yesterday and the day before: "fresh" today, "older" two days ago.
void NewItemsOfDays(const std::vector<int32_t>& days, std::vector<std::vector<std::wstring>>& names) {
  names.assign(days.size(), {});
  if (days.size() == 3) {
    names[0] = {L"fresh"};
    names[2] = {L"older"};
  }
}

const StartupRunsSources kSources = {&NewItemsOfDays, &CreateBootData, nullptr, nullptr};

const wchar_t* const kProtected[] = {L"BankRun", L"BankOff", L"BankTask"};

std::mutex g_matchLock;
std::vector<std::wstring> g_bankChanges;

std::wstring NameOf(IStUpInfo* info) {
  IStUpText* text = nullptr;
  std::wstring name;
  if (info && SUCCEEDED(info->GetName(&text)) && text) {
    name = text->GetText() ? text->GetText() : L"";
    text->Release();
  }
  return name;
}

// "confbank": the entry is one of the protected ones; "changebk": the
// protection applied to it, recorded.
int MatchProperty(IStUpInfo* info, IStUpInfoEx*, const wchar_t* property) {
  const std::wstring name = NameOf(info);
  const bool listed =
      std::any_of(std::begin(kProtected), std::end(kProtected), [&](const wchar_t* p) { return name == p; });
  if (wcscmp(property, L"changebk") == 0) {
    std::lock_guard<std::mutex> hold(g_matchLock);
    g_bankChanges.push_back(name);
    return 1;
  }
  return wcscmp(property, L"confbank") == 0 && listed ? 1 : 0;
}

std::vector<std::wstring> BankChanges() {
  std::lock_guard<std::mutex> hold(g_matchLock);
  std::vector<std::wstring> sorted = g_bankChanges;
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

// The collection's sources and the property matcher, for one case.
struct NoticeSeams {
  NoticeSeams() {
    g_dataGate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
      std::lock_guard<std::mutex> hold(g_matchLock);
      g_bankChanges.clear();
    }
  }
  ~NoticeSeams() { SetEvent(g_dataGate); }
  NoticeSeams(const NoticeSeams&) = delete;
  NoticeSeams& operator=(const NoticeSeams&) = delete;
  void LetBootDataCome() { SetEvent(g_dataGate); }
  HookSlot<const StartupRunsSources*>::Override sources{StartupRunsSourcesHook(), &kSources};
  HookSlot<StartupPropertyMatcher>::Override matcher{StartupPropertyMatcherForTesting(), &MatchProperty};
};

CString NoBrowser() { return CString(); }

bool Visible(IWeaveElement* e) { return e && (GetWeaveElementStyle(e) & kWeaveStyleVisible) != 0; }

// --- The page ------------------------------------------------------------------------------

struct NoticePage {
  NoticeSeams seams;
  Host host;
  velox_test::FakeMainPanel owner;
  FakeTabSel tabSel;
  RecordingTabNumbers tabs;
  std::unique_ptr<CRunsPage> page;
  BOOL created = FALSE;
  NoticePage() {
    page.reset(new CRunsPage);
    // The strip's status from the fixture's utilities module.
    page->bankStatus().baseFolder = (kSuite.Root() + L"\\WrenBox").c_str();
    page->bankStatus().browserPathLookup = NoBrowser;
    created = CreatePageWithRunRows(*page, host, &owner, &tabSel, &tabs);
  }
  ~NoticePage() {
    page.reset();
    DrainMessages();
  }
  IStartupItem* Find(const wchar_t* name) {
    for (int g = 0; page->model() && g < page->model()->GetGroupCount(); ++g) {
      IStartupGroup* group = page->model()->GetGroup(g);
      for (int i = 0; group && i < group->GetCount(); ++i)
        if (group->GetItem(i)->GetName() == name) return group->GetItem(i);
    }
    return nullptr;
  }
  IWeaveElement* Row(const wchar_t* name) { return page->RowOf(Find(name)); }
  std::wstring Cost(const wchar_t* name) { return TextOf(Row(name), CRunsPage::kCostId); }
  std::wstring NewBadge(const wchar_t* name) { return ImageOf(Part(Row(name), CRunsPage::kNewBadgeId)); }
  std::wstring BankBadge(const wchar_t* name) { return ImageOf(Part(Row(name), CRunsPage::kBankBadgeId)); }
};

class StartupNotices : public InSuiteTest {
 protected:
  void SetUp() override {
    InSuiteTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    CRunsPage::ClockForTesting().Publish(0);
  }
};

// The rows are made before the boot data exists; its costs and the new-day
// marks reach them when the collection says the data is ready, and the
// first protected entry starts the strip, whose first status shows on the
// protection badges.
TEST_F(StartupNotices, BootDataReachesTheRowsAlreadyShown) {
  NoticePage f;
  ASSERT_TRUE(f.created);
  for (const wchar_t* name : {L"Costly", L"Tiny", L"Fresh", L"Gone", L"BankRun"}) ASSERT_TRUE(f.Row(name)) << name;
  EXPECT_EQ(f.Cost(L"Costly"), L"--") << "no boot data yet";
  EXPECT_EQ(f.NewBadge(L"Fresh"), L"") << "not marked yet";
  EXPECT_EQ(f.BankBadge(L"BankRun"), L"") << "no status yet";
  EXPECT_FALSE(f.page->bankStatus().m_hWnd) << "the strip waits for the boot data";
  f.page->deletedItems().insert(f.Find(L"Gone"));

  f.seams.LetBootDataCome();
  ASSERT_TRUE(PumpUntil([&] { return f.Cost(L"Costly") != L"--"; }));
  struct Case {
    const wchar_t* name;
    const wchar_t* cost;
    const wchar_t* badge;  // the new-item badge's image file, "" for none
  } const cases[] = {
      {L"Costly", L"2.5秒", L""},
      {L"Tiny", L"0.1秒", L""},  // raised to the least cost shown
      {L"BankRun", L"1.0秒", L""},
      {L"Fresh", L"--", L"newborn_today.png"},
      {L"Older", L"--", L"newborn_before.png"},
      {L"Gone", L"--", L""},  // deleted: left alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.name));
    EXPECT_EQ(f.Cost(c.name), c.cost);
    const std::wstring badge = f.NewBadge(c.name);
    if (*c.badge) {
      EXPECT_TRUE(EndsWith(badge, c.badge)) << Utf8(badge);
      EXPECT_TRUE(Visible(Part(f.Row(c.name), CRunsPage::kNewBadgeId)));
    } else {
      EXPECT_EQ(badge, L"");
    }
  }

  // The strip reports to the page, and its first status reaches the badges
  // of the shown protected entries.
  CBankOptStatus& strip = f.page->bankStatus();
  EXPECT_TRUE(strip.m_hWnd);
  EXPECT_EQ(strip.notifyWindow, f.page->m_hWnd);
  EXPECT_EQ(strip.notifyMessage, GetVeloxBkoptNotifyMsg());
  ASSERT_TRUE(PumpUntil([&] { return f.BankBadge(L"BankRun") != L""; }));
  EXPECT_TRUE(EndsWith(f.BankBadge(L"BankRun"), L".png")) << Utf8(f.BankBadge(L"BankRun"));
  EXPECT_EQ(f.BankBadge(L"BankOff"), f.BankBadge(L"BankRun"));
  EXPECT_TRUE(Visible(Part(f.Row(L"BankRun"), CRunsPage::kBankBadgeId)));

  // A second notice of the collection starts nothing more.
  const HWND window = strip.m_hWnd;
  const HANDLE worker = strip.workerHandle();
  SendMessageW(f.page->m_hWnd, GetVeloxUpdateBoottimeMsg(), 0, 0);
  EXPECT_EQ(strip.m_hWnd, window);
  EXPECT_EQ(strip.workerHandle(), worker);
  EXPECT_EQ(f.Cost(L"Costly"), L"2.5秒");
}

// A protected entry in another group than the shown one starts the strip.
TEST_F(StartupNotices, StripStartsForAProtectedEntryOfAnyGroup) {
  NoticePage f;
  ASSERT_TRUE(f.created);
  f.page->ShowCategory(L"应用软件服务");
  EXPECT_FALSE(f.page->bankStatus().m_hWnd);
  f.seams.LetBootDataCome();
  ASSERT_TRUE(PumpUntil([&] { return f.page->bankStatus().m_hWnd != nullptr; }));
  EXPECT_EQ(f.page->bankStatus().notifyWindow, f.page->m_hWnd);
}

// The protection switched on (both parameters 0): applied to every entry
// of every group that is protected and advised to start, whichever group
// is shown.
TEST_F(StartupNotices, ProtectionSwitchedOnReachesAdvisedProtectedEntries) {
  NoticePage f;
  ASSERT_TRUE(f.created);
  ASSERT_TRUE(f.Find(L"BankTask"));
  EXPECT_TRUE(BankChanges().empty());
  SendMessageW(f.page->m_hWnd, GetVeloxBkoptNotifyMsg(), 0, 0);
  const std::vector<std::wstring> want = {L"BankRun", L"BankTask"};
  EXPECT_EQ(BankChanges(), want);
  // A deleted entry is left alone.
  f.page->deletedItems().insert(f.Find(L"BankTask"));
  SendMessageW(f.page->m_hWnd, GetVeloxBkoptNotifyMsg(), 0, 0);
  const std::vector<std::wstring> again = {L"BankRun", L"BankRun", L"BankTask"};
  EXPECT_EQ(BankChanges(), again);
}

// The collection's restore of delayed entries: the rows show the new
// states and the tab numbers are recounted.
TEST_F(StartupNotices, DelayedEntriesRestoredRepaintTheirRows) {
  NoticePage f;
  ASSERT_TRUE(f.created);
  IWeaveElement* row = f.Row(L"Waiting");
  ASSERT_TRUE(row);
  EXPECT_EQ(TextOf(row, CRunsPage::kStateId), L"已延迟");
  EXPECT_EQ(ThemeOf(Part(row, CRunsPage::kNameId)), L"histtem_name");
  const int updates = f.tabs.updates;
  f.tabs.senders.clear();
  f.page->model()->RestoreDelayed();
  ASSERT_TRUE(PumpUntil([&] { return f.tabs.updates > updates; }));
  EXPECT_EQ(TextOf(row, CRunsPage::kStateId), L"已开启");
  EXPECT_EQ(ThemeOf(Part(row, CRunsPage::kNameId)), L"histtem_name_enable");
  EXPECT_EQ(f.tabs.updates, updates + 1);
  EXPECT_EQ(f.tabs.senders, std::vector<IStartPage*>{f.page.get()});
}

}  // namespace

// --- The parent: lays out the suite and runs the copy -------------------------------------

namespace {

// Run entries with and without boot costs, new-day marks and protection, a
// deleted one and a delayed one; a protected scheduled task; two services.
std::wstring NoticeEntryTable() {
  std::wstring t = L"exclusion = 0\n";
  auto add = [&](const std::wstring& name, int kind, int location, int state, int advice) {
    t += L"\n[entry]\nname = " + name + L"\nfile = C:\\Program Files\\" + name + L"\\" + name + L".exe\nnote = " +
         name + L" note\nkind = " + std::to_wstring(kind) + L"\nlocation = " + std::to_wstring(location) +
         L"\nstate = " + std::to_wstring(state) + L"\ntext = " + name + L" 说明\nadvice = " + std::to_wstring(advice) +
         L"\n";
  };
  for (const wchar_t* name : {L"Costly", L"Tiny", L"Fresh", L"Older", L"Gone"}) add(name, 4, 3, 2, 0);
  add(L"BankRun", 4, 3, 2, 1);
  add(L"BankOff", 4, 3, 2, 0);
  add(L"Waiting", 4, 3, 1, 0);
  add(L"BankTask", 3, 1, 2, 1);
  add(L"SvcA", 2, 6, 2, 4);
  add(L"SvcB", 2, 6, 2, 4);
  return t;
}

TEST(StartupNoticesSuite, CasesPassInAFixtureSuite) {
  if (kSuite.InCopy()) GTEST_SKIP() << "the copy runs the cases themselves";
  RunInFixtureSuite(NoticeEntryTable(), L"<?xml version=\"1.0\" encoding=\"utf-8\"?><chajian></chajian>",
                    L"StartupNotices.*");
}

}  // namespace
