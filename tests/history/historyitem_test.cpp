// History items: a restore record's states, texts and set-state operation
// over the stand-in engine, and both kinds of context menu read from the
// real open menu inside TrackPopupMenu's modal loop.
#include <windows.h>

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/historyitem.h"
#include "module/suite/kernel.h"
#include "tests/common/fake_startopt.h"
#include "tests/common/profiling_sink.h"
#include "tests/history/history_fixture.h"

namespace {

using history_test::EngineSuite;
using velox_test::FakeEntry;
using velox_test::FakeService;

// Adds a restore object of its own to the engine suite, so a test can change a record directly and
// compare that with what the history item wrapping it reports.
class RecordItem : public EngineSuite {
 protected:
  void SetUp() override {
    EngineSuite::SetUp();
    ASSERT_TRUE(CreateKelbrunRestoreObject(&module, &restore));
  }
  void TearDown() override {
    // The restore object goes before the module that came with it, and both go before the base
    // class frees the engine. The null checks cover a set-up that stopped early.
    if (restore) restore->Destroy();
    if (module) FreeLibrary(module);
    EngineSuite::TearDown();
  }
  // Gives the first record with exactly this name, or null. The record belongs to the restore
  // object, so callers neither free it nor use it after TearDown.
  IKelbrunRestoreItem* Find(const wchar_t* name) {
    for (uint32_t i = 0; i < restore->GetCount(); ++i)
      if (IKelbrunRestoreItem* item = restore->GetItem(i))
        if (wcscmp(item->GetName(), name) == 0) return item;
    return nullptr;
  }
  HMODULE module = nullptr;
  IKelbrunRestore* restore = nullptr;
};

// Walks one record from optimised (item state 0) to its default (2) and back, checking at each
// step the item's own answer and what reached the engine.
TEST_F(RecordItem, OptimisedRecordRestoresItsDefaultOnce) {
  IKelbrunRestoreItem* record = Find(L"NimbusDrive");
  ASSERT_NE(record, nullptr);
  record->Optimize();
  ASSERT_GT(record->GetOptimizedState(), 0);
  CCKelbrunHistoryItem item(record, 1400000000);
  item.ReloadState();
  EXPECT_EQ(item.GetState(), 0);
  EXPECT_EQ(item.GetStateText(), L"已优化");
  EXPECT_EQ(item.GetActionText(), L"恢复默认");
  EXPECT_EQ(item.GetSecondName(), L"NimbusDrive");
  EXPECT_EQ(item.GetTime(), 1400000000);

  ClearJournal();
  EXPECT_EQ(item.SetStartState(2), 1);
  EXPECT_EQ(item.GetState(), 2);
  EXPECT_EQ(item.GetStateText(), L"可优化");
  EXPECT_EQ(item.GetActionText(), L"立即优化");
  EXPECT_EQ(JournalCount(L"restore:NimbusDrive|RestoreDefault"), 1);
  // Reading the state again shows that 2 comes from the record itself and was not merely
  // remembered by the item after the call.
  item.ReloadState();
  EXPECT_EQ(item.GetState(), 2);

  ClearJournal();
  // Only 0 and 2 are accepted here. For 1 and 3 the answer is 0, the state stays 2, and the empty
  // journal shows that the request never got as far as the engine.
  EXPECT_EQ(item.SetStartState(1), 0);
  EXPECT_EQ(item.SetStartState(3), 0);
  EXPECT_EQ(item.GetState(), 2);
  EXPECT_EQ(Journal(), L"");

  EXPECT_EQ(item.SetStartState(0), 1);
  EXPECT_EQ(JournalCount(L"restore:NimbusDrive|Optimize"), 1);
  // Asks the record rather than the item, so a state changed only inside the item would not pass.
  EXPECT_GT(record->GetOptimizedState(), 0);
}

// With a null record each call still has to answer: index -1, advice class 99, empty name, and a
// refused state change that leaves the state at 0. The item is not even linked to itself.
TEST(RecordItemAlone, AnswersAsARecordAndWithoutOneDoesNothing) {
  CCKelbrunHistoryItem item(nullptr, 0);
  item.ReloadState();
  EXPECT_EQ(item.IsLiveEntry(), 0);
  EXPECT_EQ(item.GetIndex(), static_cast<uint32_t>(-1));
  EXPECT_EQ(item.GetSecondName(), L"");
  EXPECT_EQ(item.ReadAdviceClass(), 99);
  EXPECT_EQ(item.GetGroupKey(), 0);
  EXPECT_EQ(item.IsLinkedTo(&item), 0);
  EXPECT_EQ(item.SetStartState(2), 0);
  EXPECT_EQ(item.GetState(), 0);
}

// --- Menus -----------------------------------------------------------------------

struct SeenMenu {
  // The three lists run in parallel: position i in each describes the menu entry at position i.
  std::vector<UINT> ids;
  std::vector<std::wstring> texts;
  std::vector<bool> disabled;
};

// Reads the open menu at the first tick, saves its picture, then dismisses
// it or picks an entry with the keyboard.
class MenuDriver {
 public:
  // The timer has no window, so Tick runs when this thread dispatches messages. TrackPopupMenu's
  // own loop does that while the menu is open, so the driver must be created on the same thread
  // before the menu is shown.
  MenuDriver(int choose, const wchar_t* shot) : m_choose(choose), m_shot(shot) {
    s_current = this;
    m_timer = SetTimer(nullptr, 0, 50, &Tick);
  }
  ~MenuDriver() {
    KillTimer(nullptr, m_timer);
    s_current = nullptr;
  }
  SeenMenu seen;
  bool read = false;

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    // An exception must not unwind through the system code that called this callback, so it ends
    // here.
    try {
      if (s_current) s_current->Step();
    } catch (...) {
    }
  }
  void Step() {
    // #32768 is the window class of popup menus. Until one is visible the step does nothing and
    // the next tick, 50 ms later, tries again.
    HWND window = FindWindowW(L"#32768", nullptr);
    if (!window || !IsWindowVisible(window)) return;
    if (!read) {
      // Asks the menu window for its handle, so the entries read are those really on display and
      // not the list the item built.
      HMENU menu = reinterpret_cast<HMENU>(SendMessageW(window, 0x01E1 /* MN_GETHMENU */, 0, 0));
      if (!menu) return;
      for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[128] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
        seen.ids.push_back(GetMenuItemID(menu, i));
        seen.texts.push_back(text);
        seen.disabled.push_back((GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED) != 0);
      }
      read = true;
      if (m_shot) Save(window);
    }
    // A negative choice closes the menu without a command, and ShowContextMenu then returns 0.
    if (m_choose < 0) {
      EndMenu();
      return;
    }
    // Nothing is highlighted when the menu opens, so the first Down lands on position 0 and
    // position n takes n + 1 of them: for 3, four Downs and then Return. The keys are posted
    // because the menu's loop takes them from the queue. Stopping the timer keeps a later tick
    // from sending them twice.
    for (int i = 0; i <= m_choose; ++i) PostMessageW(window, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
    KillTimer(nullptr, m_timer);
  }
  void Save(HWND window) {
    RECT r = {};
    GetWindowRect(window, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(dc, bitmap);
    BitBlt(dc, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    // The bitmap has to leave the device context before GDI+ makes a picture from it. The
    // picture's block then ends before the bitmap is deleted.
    SelectObject(dc, old);
    ReleaseDC(nullptr, screen);
    {
      Gdiplus::Bitmap picture(bitmap, nullptr);
      const CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
      picture.Save(m_shot, &png, nullptr);
    }
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  // A timer callback gets no pointer of the caller's, so it finds the driver here. This allows one
  // driver at a time.
  static MenuDriver* s_current;
  int m_choose;
  const wchar_t* m_shot;
  UINT_PTR m_timer = 0;
};
MenuDriver* MenuDriver::s_current = nullptr;

// GDI+ runs for the whole suite because the driver saves pictures through it. Each test gets a
// visible owner in the foreground, as TrackPopupMenu expects, with the cursor inside it: 150,150
// lies in the window from 100,100 to 300,200.
class Menus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Gdiplus::GdiplusStartupInput in;
    Gdiplus::GdiplusStartup(&s_gdiplus, &in, nullptr);
  }
  static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(s_gdiplus); }
  void SetUp() override {
    owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    SetForegroundWindow(owner);
    SetCursorPos(150, 150);
  }
  void TearDown() override { DestroyWindow(owner); }
  // ShowContextMenu does not return until the menu closes, so the driver is set up first and works
  // from inside that call. The check on `read` reports a menu that never opened.
  UINT Show(IStartupItem& item, int choose, SeenMenu& seen, const wchar_t* shot = nullptr) {
    MenuDriver driver(choose, shot);
    UINT chosen = item.ShowContextMenu(owner);
    seen = driver.seen;
    EXPECT_TRUE(driver.read);
    return chosen;
  }
  HWND owner = nullptr;
  static ULONG_PTR s_gdiplus;
};
ULONG_PTR Menus::s_gdiplus = 0;

FakeEntry Entry(int32_t kind, int32_t state, int32_t invalid) {
  FakeEntry e;
  e.name = L"Sample";
  e.kind = kind;
  e.state = state;
  e.invalid = invalid;
  e.location = 3;
  e.file = L"C:\\Program Files\\Sample\\sample.exe";
  return e;
}

// Command 32832 keeps its id while its text follows the state: it restores a disabled entry and
// disables a delayed one. The invalid entry is left with just the command that opens its folder.
TEST_F(Menus, EntryMenusHoldTheirCommandsInOrder) {
  auto delay = OverrideHook(StartupDelayAvailabilityForTesting(), [] { return true; });
  struct Case {
    FakeEntry entry;
    std::vector<UINT> ids;
    std::vector<std::wstring> texts;
    const wchar_t* shot;
  } cases[] = {
      {Entry(kStartKindRun, kStartStateDisabled, 0),
       {32832, 32833, 33007, 32830},
       {L"恢复启动", L"删除此启动项", L"延迟至系统空闲时启动", L"打开所在目录"},
       L"history_entry_menu.png"},
      {Entry(kStartKindService, kStartStateDelayed, 0),
       {32832, 33008, 32830},
       {L"禁止启动", L"恢复启动", L"打开所在目录"},
       nullptr},
      {Entry(kStartKindPlugin, kStartStateEnabled, 1), {32830}, {L"打开所在目录"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.entry.kind << " state " << c.entry.state);
    // The inner block ends the item before the test gives up its reference to the service that the
    // item was built on.
    auto* service = new FakeService({c.entry});
    {
      CStartHistoryItem item(service, 0, 1400000000);
      SeenMenu seen;
      EXPECT_EQ(Show(item, -1, seen, c.shot), 0u);
      EXPECT_EQ(seen.ids, c.ids);
      EXPECT_EQ(seen.texts, c.texts);
      for (bool d : seen.disabled) EXPECT_FALSE(d);
      EXPECT_EQ(item.GetTime(), 1400000000);
      // Keyboard choice of the last entry returns its id.
      SeenMenu again;
      // For the first case the last position is 3, so the driver sends four Downs and Return, and
      // the call must give 32830.
      EXPECT_EQ(Show(item, static_cast<int>(c.ids.size()) - 1, again), c.ids.back());
    }
    service->Release();
  }
}

// The delay command is withheld from kind 9, the maker's security programs
// and managers (any case, any folder) and the "RegDefault$-" entries.
TEST(EntryMenu, DelayIsWithheldWhereItCannotApply) {
  auto delay = OverrideHook(StartupDelayAvailabilityForTesting(), [] { return true; });
  struct Case {
    const char* what;
    int32_t kind;
    const wchar_t* file;
    const wchar_t* name;
    bool delay;
  } cases[] = {
      {"a plain entry", kStartKindRun, L"C:\\Program Files\\Sample\\sample.exe", L"Sample", true},
      {"kind 9", kStartKindRunOther, L"C:\\Program Files\\Sample\\sample.exe", L"Sample", false},
      {"a security program", kStartKindRun, L"C:\\Maker\\VANTALSD.EXE", L"Sample", false},
      {"a security program by a forward slash", kStartKindRun, L"C:/Maker/Vantalrps.exe", L"Sample", false},
      {"a manager", kStartKindRun, L"D:\\Tools\\wrenboxlite.exe", L"Sample", false},
      {"a default entry", kStartKindRun, L"C:\\Program Files\\Sample\\sample.exe", L"RegDefault$-Sample", false},
      {"a name that only ends so", kStartKindRun, L"C:\\Program Files\\Sample\\sample.exe", L"xRegDefault$-", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeEntry e = Entry(c.kind, kStartStateEnabled, 0);
    e.file = c.file;
    e.name = c.name;
    auto* service = new FakeService({e});
    {
      CStartHistoryItem item(service, 0, 0);
      std::vector<StartupMenuItem> menu;
      ASSERT_TRUE(item.BuildHistoryMenu(menu));
      // Hides the override of the same name, which stays in force for the whole test.
      bool delay = false;
      for (const StartupMenuItem& m : menu) delay = delay || m.id == kStartupMenuDelay;
      EXPECT_EQ(c.delay, delay);
    }
    service->Release();
  }
}

// Sums the change in live stand-in objects over the outermost profiled
// calls: objects had and released inside them leave the sum at 0.
class LifetimeScopeSink final : public CWbxDebuggerDummy {
 public:
  // Remembers the number of live objects at the start of each call. Nested calls stack up, so each
  // Leave meets its own start.
  int32_t WBX_CALL Enter(void*) override {
    m_open.push_back(velox_test::FakeLiveObjects());
    return 0;
  }
  int32_t WBX_CALL Leave(void*, uint64_t) override {
    // A Leave without a recorded Enter is ignored.
    if (m_open.empty()) return 0;
    const LONG change = velox_test::FakeLiveObjects() - m_open.back();
    m_open.pop_back();
    // An inner call's change is already part of the outer one's. With 5 objects at the outer
    // Enter, 6 at the inner one, 7 at its Leave and 5 at the end, only the outer change of 0
    // counts.
    if (!m_open.empty()) return 0;
    changeInside += change;
    if (change > 0) hadInside += change;
    return 0;
  }
  LONG changeInside = 0, hadInside = 0;

 private:
  std::vector<LONG> m_open;
};

// One profiled call ending with an extra object and another ending with one fewer give hadInside 1
// and changeInside 0. Were the release outside any profiled call, the live count would still
// balance but changeInside would stay at 1. A positive hadInside proves that the sink saw objects
// at all.
TEST(EntryMenu, TheEntrysObjectsAreReleasedInsideProfiledCalls) {
  auto* service = new FakeService({Entry(kStartKindRun, kStartStateEnabled, 0)});
  {
    CStartHistoryItem item(service, 0, 0);
    LifetimeScopeSink sink;
    velox_test::ProfilingSinkScope scope(&sink);
    const LONG before = velox_test::FakeLiveObjects();
    std::vector<StartupMenuItem> menu;
    ASSERT_TRUE(item.BuildHistoryMenu(menu));
    EXPECT_EQ(before, velox_test::FakeLiveObjects()) << "every object had is released";
    EXPECT_GT(sink.hadInside, 0);
    EXPECT_EQ(0, sink.changeInside) << "released outside a profiled call";
  }
  service->Release();
}

// Covers an entry that yields no information and index 5 in a service with one entry. No driver is
// needed, because the calls must return 0 without opening a menu.
TEST_F(Menus, EntryWithoutInformationShowsNoMenu) {
  FakeEntry e = Entry(kStartKindRun, kStartStateDisabled, 0);
  e.hasInfo = false;
  auto* service = new FakeService({e});
  {
    CStartHistoryItem item(service, 0, 0);
    EXPECT_EQ(item.ShowContextMenu(owner), 0u);
    CStartHistoryItem outside(service, 5, 0);
    EXPECT_EQ(outside.ShowContextMenu(owner), 0u);
  }
  service->Release();
}

// The menu does not depend on a record, so a null one will do. Its single command shares id 32832
// with the state command of the entry menus.
TEST_F(Menus, RecordMenuHoldsOneItem) {
  CCKelbrunHistoryItem item(nullptr, 0);
  SeenMenu seen;
  EXPECT_EQ(Show(item, -1, seen, L"history_record_menu.png"), 0u);
  EXPECT_EQ(seen.ids, std::vector<UINT>({32832}));
  EXPECT_EQ(seen.texts, std::vector<std::wstring>({L"恢复默认"}));
  SeenMenu chosen;
  EXPECT_EQ(Show(item, 0, chosen), 32832u);
}

// The right edge of a RECT lies outside it, so the last usable column is right - 1: with a work
// area from 0 to 1920, a point at 2420 comes back as 1919. A point already inside keeps its x.
TEST(WorkArea, PointsOffEveryMonitorAreClampedToTheNearest) {
  MONITORINFO info = {};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info));
  const RECT& w = info.rcWork;
  EXPECT_EQ(ClampToNearestWorkArea(w.left + 5, w.top + 5), w.left + 5);
  EXPECT_EQ(ClampToNearestWorkArea(w.left - 500, w.top + 5), w.left);
  EXPECT_EQ(ClampToNearestWorkArea(info.rcMonitor.right + 500, w.top + 5), w.right - 1);
}

}  // namespace
