// The history model: day groups from the records' times, entries added on
// the service's notices, the refresh pass, related items, and teardown
// while a pass still waits inside the engine.
#include <windows.h>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <set>
#include <string>
#include <vector>

#include "history/historyitem.h"
#include "history/historymodel.h"
#include "history/kelbrun.h"
#include "module/system/regmsg.h"
#include "tests/common/fake_startopt.h"
#include "tests/common/foreign_message.h"
#include "tests/history/history_fixture.h"

namespace {

using history_test::EngineSuite;
using history_test::PumpUntilSignalled;
using history_test::WriteRecord;
using velox_test::DrainMessages;
using velox_test::FakeEntry;
using velox_test::FakeService;

const UINT kOwnerMessage = WM_APP + 7;

std::vector<WPARAM>* g_ownerSeen;

LRESULT CALLBACK OwnerProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == kOwnerMessage) {
    if (g_ownerSeen) g_ownerSeen->push_back(wp);
    return 0;
  }
  return DefWindowProcW(w, m, wp, lp);
}

FakeService* g_fakeService;

HRESULT WBX_CALL FakeKernel(int32_t id, IWbxPlugin** out) {
  if (id != kWbxStartOptimize || !g_fakeService) return *out = nullptr, E_FAIL;
  g_fakeService->AddRef();
  *out = g_fakeService;
  return S_OK;
}

int64_t LocalTime(int year, int month, int day, int hour) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_isdst = -1;
  return _mktime64(&t);
}

// Dispatches everything queued now, without waiting.
bool PumpUntil(const std::vector<WPARAM>& seen, size_t count) {
  while (seen.size() < count) {
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 20000, QS_ALLINPUT) == WAIT_TIMEOUT) return false;
    DrainMessages();
  }
  return true;
}

class Model : public EngineSuite {
 protected:
  void SetUp() override {
    EngineSuite::SetUp();
    g_ownerSeen = &seen;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = L"velox_history_owner";
    RegisterClassW(&wc);
    owner = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    // The stand-in service sends its own notices when it likes; a quiet one
    // unless a test asks for the stand-in.
    standIn = g_pfnWbxPlugin;
    UseFakeService({});
  }
  void TearDown() override {
    if (owner) DestroyWindow(owner);
    g_ownerSeen = nullptr;
    if (g_fakeService) g_fakeService->Release();
    g_fakeService = nullptr;
    EngineSuite::TearDown();
  }
  void UseFakeService(std::vector<FakeEntry> entries) {
    if (g_fakeService) g_fakeService->Release();
    g_fakeService = new FakeService(std::move(entries));
    g_pfnWbxPlugin = &FakeKernel;
  }
  // A model loaded to the end, its registry watch armed.
  CVeloxHistory* Loaded() {
    auto* m = new CVeloxHistory;
    m->Init(owner, kOwnerMessage);
    m->StartLoad();
    HANDLE load = m->DuplicateThreadHandleForTesting();
    EXPECT_TRUE(PumpUntil(seen, 1));
    // A refresh pass starts only once the load thread has ended.
    if (load) {
      EXPECT_TRUE(PumpUntilSignalled(load));
      CloseHandle(load);
    }
    DrainMessages();
    return m;
  }
  void Notify(CVeloxHistory* m, WPARAM code) { SendMessageW(m->m_hWnd, GetZorbZorbNotifyMsg(), code, 0); }

  std::vector<WPARAM> seen;
  HWND owner = nullptr;
  PFN_WbxPlugin standIn = nullptr;
};

TEST_F(Model, RecordsLandInTheGroupOfTheirLocalDay) {
  ASSERT_TRUE(WriteRecord(L"1-1", static_cast<DWORD>(LocalTime(2024, 5, 10, 12)), L"NimbusDrive"));
  ASSERT_TRUE(WriteRecord(L"1-2", static_cast<DWORD>(LocalTime(2024, 5, 11, 12)), L"PixelForgeUpdater"));
  ASSERT_TRUE(WriteRecord(L"9-9", static_cast<DWORD>(LocalTime(2024, 5, 11, 12)), L"NoSuchItem"));
  CVeloxHistory* m = Loaded();
  EXPECT_EQ(seen, std::vector<WPARAM>({0}));
  ASSERT_EQ(m->GetGroupCount(), 2u);
  EXPECT_EQ(m->GetGroup(0)->GetTime(), LocalTime(2024, 5, 11, 0));
  EXPECT_EQ(m->GetGroup(1)->GetTime(), LocalTime(2024, 5, 10, 0));
  ASSERT_EQ(m->GetGroup(1)->GetCount(), 1u);
  EXPECT_EQ(m->GetGroup(1)->GetItem(0)->GetSecondName(), L"NimbusDrive");
  EXPECT_EQ(m->GetGroup(0)->GetItem(0)->GetSecondName(), L"PixelForgeUpdater");
  EXPECT_EQ(m->GetGroup(0)->GetItem(1), nullptr);
  EXPECT_EQ(m->GetGroup(2), nullptr);
  // Every restore item is an item; those without a record are in no group.
  EXPECT_EQ(m->ItemCountForTesting(), 5u);
  delete m;
  EXPECT_EQ(JournalCount(L"restore|Destroy"), 1);
}

// The model's window hears its own threads' results by a private message
// that any program on the desktop can send too: parameters of its choosing
// are no result, and change nothing.
TEST_F(Model, ResultMessagesFromAnotherProcessChangeNothing) {
  ASSERT_TRUE(WriteRecord(L"1-1", static_cast<DWORD>(LocalTime(2024, 5, 10, 12)), L"NimbusDrive"));
  CVeloxHistory* m = Loaded();
  const size_t items = m->ItemCountForTesting();
  ASSERT_EQ(m->GetGroupCount(), 1u);
  const UINT apply = WM_APP + 0x41;
  const velox_test::ForeignMessage cases[] = {
      {true, apply, 0, 0x10},
      {false, apply, 0, 0x10},
      {true, apply, 0x10, 0x7FFF0000},
      {true, apply, 0, reinterpret_cast<LPARAM>(m)},
  };
  for (const velox_test::ForeignMessage& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.send ? "send " : "post ") << c.wParam << " " << c.lParam);
    DWORD answer = 99;
    ASSERT_TRUE(velox_test::DeliverFromOtherProcess(m->m_hWnd, c, &answer));
    EXPECT_EQ(answer, c.send ? 0u : 1u);
  }
  EXPECT_EQ(m->ItemCountForTesting(), items);
  EXPECT_EQ(m->GetGroupCount(), 1u);
  EXPECT_EQ(seen, std::vector<WPARAM>({0}));
  delete m;
}

TEST_F(Model, RestoreItemsWithoutRecordsMakeNoGroup) {
  CVeloxHistory* m = Loaded();
  EXPECT_EQ(m->GetGroupCount(), 0u);
  EXPECT_EQ(m->GetGroup(0), nullptr);
  delete m;
}

TEST_F(Model, StartingTheLoadTwiceRunsOneThread) {
  auto* m = new CVeloxHistory;
  m->Init(owner, kOwnerMessage);
  m->StartLoad();
  HANDLE first = m->DuplicateThreadHandleForTesting();
  m->StartLoad();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(PumpUntilSignalled(first));
  CloseHandle(first);
  DrainMessages();
  EXPECT_EQ(JournalCount(L"restore|Reload"), 1);
  EXPECT_EQ(seen, std::vector<WPARAM>({0}));
  delete m;
}

TEST_F(Model, NoticesAddDisabledAndDelayedEntriesOnce) {
  FakeEntry off, delayed, on;
  off.state = kStartStateDisabled;
  off.changeTime = LocalTime(2024, 6, 1, 9);
  delayed.state = kStartStateDelayed;
  delayed.changeTime = LocalTime(2024, 6, 2, 9);
  on.state = kStartStateEnabled;
  FakeEntry noEx = off;
  noEx.hasEx = false;
  UseFakeService({off, delayed, on, noEx});
  CVeloxHistory* m = Loaded();
  size_t records = m->ItemCountForTesting();

  Notify(m, 3);
  DrainMessages();
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(m->ItemCountForTesting(), records);

  for (WPARAM code : {WPARAM(4) | (WPARAM(0xFFFE) << 16), WPARAM(5), WPARAM(4)}) Notify(m, code);
  DrainMessages();
  EXPECT_EQ(seen, std::vector<WPARAM>({0, 1, 1, 1}));
  EXPECT_EQ(m->ItemCountForTesting(), records + 2);
  ASSERT_EQ(m->GetGroupCount(), 2u);
  EXPECT_EQ(m->GetGroup(0)->GetTime(), LocalTime(2024, 6, 2, 0));
  EXPECT_EQ(m->GetGroup(0)->GetItem(0)->GetIndex(), 1u);

  // All restore records go back to their default; entries are left alone.
  ClearJournal();
  m->RestoreAll();
  EXPECT_EQ(JournalCount(L"restore:NimbusDrive|RestoreDefault"), 1);
  EXPECT_TRUE(g_fakeService->stateChanges.empty());
  delete m;
}

// A zone with daylight saving for the C runtime's local time, for one test.
struct ZoneWithDaylightSaving {
  ZoneWithDaylightSaving() {
    _putenv("TZ=EST5EDT");
    _tzset();
  }
  ~ZoneWithDaylightSaving() {
    _putenv("TZ=");
    _tzset();
  }
};

TEST_F(Model, ADayWithADaylightSavingChangeStaysOneGroup) {
  ZoneWithDaylightSaving zone;
  // A 23-hour day of the local zone.
  int64_t day = 0;
  for (int64_t d = LocalTime(2024, 1, 1, 0); d < LocalTime(2025, 1, 1, 0);) {
    int64_t next = 0;
    ASSERT_TRUE(LocalMidnightOf(d + 30 * 3600, &next));
    if (next - d == 23 * 3600) {
      day = d;
      break;
    }
    d = next;
  }
  if (!day) GTEST_SKIP() << "this C runtime does not take its zone from TZ";
  ASSERT_TRUE(WriteRecord(L"1-1", static_cast<DWORD>(day + 1800), L"NimbusDrive"));
  ASSERT_TRUE(WriteRecord(L"1-2", static_cast<DWORD>(day + 22 * 3600 + 1800), L"PixelForgeUpdater"));
  CVeloxHistory* m = Loaded();
  ASSERT_EQ(m->GetGroupCount(), 1u);
  EXPECT_EQ(m->GetGroup(0)->GetTime(), day);
  EXPECT_EQ(m->GetGroup(0)->GetCount(), 2u);
  delete m;
}

TEST_F(Model, RelatedItemsComeBackAsTheWholeChain) {
  // A -> B by link, B ~ C by relation key, C -> D by link: every member
  // whatever the order of the items.
  layout.Write(
      L"WrenBox\\startup_entries.txt",
      "exclusion = 0\n\n"
      "[entry]\nname = A\nfile = C:\\a.exe\nkind = 7\nlocation = 3\nstate = 0\nchanged = 1717225200\nlinked = B\n\n"
      "[entry]\nname = B\nfile = C:\\b.exe\nkind = 4\nlocation = 3\nstate = 0\nchanged = 1717225200\n"
      "links = A\ngroup = 9\n\n"
      "[entry]\nname = C\nfile = C:\\c.exe\nkind = 7\nlocation = 3\nstate = 0\nchanged = 1717225200\n"
      "linked = D\ngroup = 9\n\n"
      "[entry]\nname = D\nfile = C:\\d.exe\nkind = 4\nlocation = 3\nstate = 0\nchanged = 1717225200\n"
      "links = C\n\n"
      "[entry]\nname = E\nfile = C:\\e.exe\nkind = 4\nlocation = 3\nstate = 0\nchanged = 1717225200\n");
  g_pfnWbxPlugin = standIn;
  CVeloxHistory* m = Loaded();
  Notify(m, 5);
  DrainMessages();
  std::vector<IStartupItem*> byIndex(5, nullptr);
  for (uint32_t g = 0; g < m->GetGroupCount(); ++g)
    for (uint32_t i = 0; i < m->GetGroup(g)->GetCount(); ++i) {
      IStartupItem* item = m->GetGroup(g)->GetItem(i);
      if (item->IsLiveEntry() && item->GetIndex() < 5) byIndex[item->GetIndex()] = item;
    }
  for (IStartupItem* item : byIndex) ASSERT_NE(item, nullptr);
  std::set<IStartupItem*> chain(byIndex.begin(), byIndex.begin() + 4);
  for (int start = 0; start < 4; ++start) {
    std::vector<IStartupItem*> out;
    m->CollectRelated(out, byIndex[start]);
    EXPECT_EQ(std::set<IStartupItem*>(out.begin(), out.end()), chain) << "from " << start;
  }
  std::vector<IStartupItem*> alone = {byIndex[0]};
  EXPECT_TRUE(m->CollectRelated(alone, byIndex[4]).empty());
  EXPECT_TRUE(m->CollectRelated(alone, nullptr).empty());
  delete m;
}

// A record at its default that the engine has since optimised is read again
// by the refresh pass and, having no time of its own, takes the current one:
// it joins today's group. Records still at their default stay without one.
TEST_F(Model, TheRefreshPassStampsARecordThatLeftItsDefault) {
  FakeEntry off;
  off.state = kStartStateDisabled;
  off.changeTime = LocalTime(2024, 6, 1, 9);
  UseFakeService({off});
  CVeloxHistory* m = Loaded();
  ASSERT_EQ(m->GetGroupCount(), 0u);
  HMODULE module = nullptr;
  IKelbrunRestore* restore = nullptr;
  ASSERT_TRUE(CreateKelbrunRestoreObject(&module, &restore));
  IKelbrunRestoreItem* setting = nullptr;
  for (uint32_t i = 0; i < restore->GetCount(); ++i)
    if (wcscmp(restore->GetItem(i)->GetName(), L"BootMenuTimeout") == 0) setting = restore->GetItem(i);
  ASSERT_NE(setting, nullptr);
  const int64_t before = _time64(nullptr);
  setting->Optimize();
  ASSERT_TRUE(WriteRecord(L"9-9", 1400000000, L"NoSuchItem"));  // the watch fires for certain
  m->StartWatch();
  HANDLE pass = m->DuplicateThreadHandleForTesting();
  ASSERT_NE(pass, nullptr);
  ASSERT_TRUE(PumpUntilSignalled(pass));
  CloseHandle(pass);
  DrainMessages();
  const int64_t after = _time64(nullptr);
  std::vector<std::wstring> stamped;
  int64_t stampedAt = 0, groupDay = 0;
  for (uint32_t g = 0; g < m->GetGroupCount(); ++g) {
    for (uint32_t i = 0; i < m->GetGroup(g)->GetCount(); ++i) {
      IStartupItem* item = m->GetGroup(g)->GetItem(i);
      if (item->IsLiveEntry()) continue;
      stamped.push_back(item->GetSecondName());
      stampedAt = item->GetTime();
      groupDay = m->GetGroup(g)->GetTime();
    }
  }
  EXPECT_EQ(stamped, std::vector<std::wstring>({L"BootMenuTimeout"}));
  EXPECT_GE(stampedAt, before);
  EXPECT_LE(stampedAt, after);
  struct tm local = {};
  __time64_t t = stampedAt;
  _localtime64_s(&local, &t);
  EXPECT_EQ(groupDay, LocalTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0)) << "today's group";
  setting->RestoreDefault();
  restore->Destroy();
  FreeLibrary(module);
  delete m;
}

TEST_F(Model, RefreshPassesWhileTheUiReadsAndNotices) {
  FakeEntry off;
  off.state = kStartStateDisabled;
  off.changeTime = LocalTime(2024, 6, 1, 9);
  UseFakeService({off, off, off});
  CVeloxHistory* m = Loaded();
  for (int round = 0; round < 40; ++round) {
    ASSERT_TRUE(WriteRecord(L"7-" + std::to_wstring(round), 1400000000, L"x"));
    m->StartWatch();
    HANDLE pass = m->DuplicateThreadHandleForTesting();
    ASSERT_NE(pass, nullptr);
    Notify(m, 4);
    uint32_t seenItems = 0;
    for (uint32_t g = 0; g < m->GetGroupCount(); ++g) seenItems += m->GetGroup(g)->GetCount();
    EXPECT_LE(seenItems, m->ItemCountForTesting());
    ASSERT_TRUE(PumpUntilSignalled(pass));
    CloseHandle(pass);
    DrainMessages();
  }
  EXPECT_EQ(m->ItemCountForTesting(), 5u + 3u);
  std::set<IStartupItem*> grouped;
  for (uint32_t g = 0; g < m->GetGroupCount(); ++g)
    for (uint32_t i = 0; i < m->GetGroup(g)->GetCount(); ++i)
      EXPECT_TRUE(grouped.insert(m->GetGroup(g)->GetItem(i)).second);
  delete m;
}

// An entry disabled while a pass hands over its result, after that pass
// gathered: the refresh asked for then runs once the pass has ended.
TEST_F(Model, ARefreshAskedWhileAPassEndsRunsAfterIt) {
  FakeEntry entry;
  entry.changeTime = LocalTime(2024, 6, 1, 9);
  UseFakeService({entry});
  CVeloxHistory* m = Loaded();
  const size_t loaded = m->ItemCountForTesting();
  m->StartWatch();
  HANDLE pass = m->DuplicateThreadHandleForTesting();
  ASSERT_NE(pass, nullptr);
  // The pass has gathered and waits for this thread to take its result.
  ASSERT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 20000, QS_SENDMESSAGE), static_cast<DWORD>(WAIT_OBJECT_0));
  g_fakeService->entries[0].state = kStartStateDisabled;
  m->StartWatch();
  ASSERT_TRUE(PumpUntilSignalled(pass));
  CloseHandle(pass);
  while (m->ItemCountForTesting() == loaded &&
         MsgWaitForMultipleObjects(0, nullptr, FALSE, 5000, QS_ALLINPUT) != WAIT_TIMEOUT)
    DrainMessages();
  EXPECT_EQ(m->ItemCountForTesting(), loaded + 1) << "the refresh asked for during the pass never ran";
  delete m;
}

TEST_F(Model, DestroyedWhileAPassWaitsInTheEngine) {
  LONG before = EngineLive();
  CVeloxHistory* m = Loaded();
  ASSERT_EQ(EngineLive(), before + 1);
  HoldGate(L"state", TRUE);
  ASSERT_TRUE(WriteRecord(L"8-1", 1400000000, L"y"));  // signals the armed watch
  m->StartWatch();
  HANDLE pass = m->DuplicateThreadHandleForTesting();
  ASSERT_NE(pass, nullptr);
  ASSERT_TRUE(WaitAtGate(L"state"));
  delete m;
  EXPECT_EQ(WaitForSingleObject(pass, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(EngineLive(), before + 1);  // the pass still holds the restore object
  HoldGate(L"state", FALSE);
  ASSERT_EQ(WaitForSingleObject(pass, 20000), WAIT_OBJECT_0);
  CloseHandle(pass);
  EXPECT_EQ(EngineLive(), before);
  EXPECT_EQ(JournalCount(L"restore|Destroy"), 1);
  DrainMessages();
  EXPECT_EQ(seen, std::vector<WPARAM>({0}));
}

}  // namespace
