// The scan item model and the engine session over an engine of the test's
// own (exported from this executable): notice order on the UI thread,
// category claims, exclusion, cancel and stop, SSD order, match names.
#include <windows.h>

#include <shlwapi.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/engsession.h"
#include "engine/ignorelist.h"
#include "engine/scanmodel.h"
#include "module/suite/kernel.h"
#include "tests/common/key_values_guard.h"
#include "tests/common/suite_layout.h"
#include "tests/engine/notice_recorder.h"

namespace {

// Both FakeItem and FakeCategory count themselves in here at construction and out in Release, not
// in a destructor. Zero after a session is deleted therefore means that each engine object was
// released as often as it was made. FakeFactory is not counted.
LONG g_liveEngineObjects = 0;

// An engine item a test can steer. The worker calls Optimize or Undo on it; the test decides
// through hold, holdUndo and stuck whether that call returns at once, waits for Abort, or sits
// through an abort. The counters are read by the test once the worker has ended or is known to be
// blocked.
class FakeItem final : public IOptEngineItem {
 public:
  FakeItem(const wchar_t* name, const wchar_t* state = L"") : name(name), state(state) { ++g_liveEngineObjects; }
  // Counts down even when keepOnRelease is set, so a kept item is already off the live count and
  // the test frees it later with a plain delete, not with a second Release.
  void OPT_CALL Release() override {
    --g_liveEngineObjects;
    released = true;
    if (!keepOnRelease) delete this;
  }
  void OPT_CALL Unused1() override {}
  // The size is in characters and must leave room for the terminator: "alpha" has 5, so a size of
  // 5 is refused and 6 is enough. An unknown id or a short buffer gives 0 with the buffer
  // untouched.
  int32_t OPT_CALL GetProperty(int32_t id, void* buffer, uint32_t* size) override {
    const std::wstring* text = id == kOptPropName ? &name : id == kOptPropState ? &state : nullptr;
    if (!text || *size <= text->size()) return 0;
    wcscpy(static_cast<wchar_t*>(buffer), text->c_str());
    return 1;
  }
  // Counts before any wait, so `optimised` is already 1 while the call is still blocked. The waits
  // are bounded (10 s held, 30 s stuck), so a test that goes wrong ends in a failed check and not
  // in a hang.
  int32_t OPT_CALL Optimize(int32_t, int32_t) override {
    ++optimised;
    if (hold) {
      SetEvent(entered);
      WaitForSingleObject(aborted, 10000);
      // A notice of its own to the UI thread before it returns, as the
      // engine's items do through their hosts.
      if (sendTo) SendMessageW(sendTo, WM_NULL, 0, 0);
    }
    if (stuck) {
      SetEvent(entered);
      WaitForSingleObject(stuck, 30000);
    }
    return 1;
  }
  // The order matters: onAbort runs before the event is set, so whatever it posts is in the queue
  // before the held Optimize is let go. A released item gets here without touching freed memory
  // only if keepOnRelease was set.
  void OPT_CALL Abort() override {
    if (released) ++abortsAfterRelease;
    if (onAbort) onAbort();
    if (aborted) SetEvent(aborted);
  }
  int32_t OPT_CALL Undo() override {
    ++undone;
    if (holdUndo) {
      SetEvent(entered);
      WaitForSingleObject(aborted, 10000);
    }
    return 1;
  }
  uint8_t OPT_CALL QueryFlag() override { return 0; }
  // Optimize (or Undo) signals `entered` and blocks until `aborted` is set;
  // the test closes both.
  void Hold(bool inUndo) {
    (inUndo ? holdUndo : hold) = true;
    // Manual-reset events, initially unset: a signal given before the other side starts to wait is
    // not lost, and it stays set for later waits.
    entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    aborted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }

  std::wstring name, state;
  // Optimize ignores Abort and waits for this event (the test's).
  HANDLE stuck = nullptr;
  // Window that a held Optimize sends a message to after its wait. SendMessageW returns only when
  // the window's thread has served it, so the worker stays blocked if that thread does not.
  HWND sendTo = nullptr;
  void (*onAbort)() = nullptr;
  // Release leaves the object to the test, which checks what came after.
  bool keepOnRelease = false, released = false;
  // Aborts that arrive after Release. It has to stay 0: in a normal item such a call would land in
  // freed memory.
  int abortsAfterRelease = 0;
  bool holdUndo = false;
  int optimised = 0, undone = 0;
  bool hold = false;
  HANDLE entered = nullptr, aborted = nullptr;
};

// An engine category over a plain vector of items. A null entry stands for an item the engine
// fails to hand out, and an item with a state text counts as already optimised, which changes who
// releases it.
class FakeCategory final : public IOptEngineCategory {
 public:
  explicit FakeCategory(const wchar_t* name) : name(name) { ++g_liveEngineObjects; }
  // Releases just the items without a state text; null entries are passed over. For {ALPHA, done
  // with a state, null} only ALPHA goes here. releasedOut is written first because nothing of the
  // object may be read after `delete this`.
  void OPT_CALL Release() override {
    released = true;
    if (releasedOut) *releasedOut = true;
    --g_liveEngineObjects;
    for (FakeItem* item : items)
      if (item && !item->state.empty())
        continue;  // optimised items go with their group
      else if (item)
        item->Release();
    delete this;
  }
  void OPT_CALL Unused1() override {}
  int32_t OPT_CALL GetProperty(int32_t id, void* buffer, uint32_t* size) override {
    if (id != kOptPropName || *size <= name.size()) return 0;
    wcscpy(static_cast<wchar_t*>(buffer), name.c_str());
    return 1;
  }
  int32_t OPT_CALL Scan(int32_t, int32_t) override { return ++scans, 1; }
  int32_t OPT_CALL GetItemCount() override { return int32_t(items.size()); }
  // The index must be below GetItemCount; it is not checked. For a null entry the out pointer is
  // set to null and the result is 0, so a caller has to test the result before using the item.
  int32_t OPT_CALL GetItem(int32_t index, IOptEngineItem** out) override {
    *out = items[index];
    return *out != nullptr;
  }
  std::wstring name;
  std::vector<FakeItem*> items;
  int scans = 0;
  bool released = false;
  // Outlives the category, which deletes itself on release.
  bool* releasedOut = nullptr;
};

// Hands out the categories a test has put in the vector but does not own them: Release frees the
// factory alone. The categories have to be released by whoever took them through GetCategory.
class FakeFactory final : public IOptEngineFactory {
 public:
  void OPT_CALL Release() override { delete this; }
  void OPT_CALL Unused1() override {}
  int32_t OPT_CALL LoadConfig(const wchar_t*) override { return 1; }
  int32_t OPT_CALL GetCategoryCount() override { return int32_t(categories.size()); }
  int32_t OPT_CALL GetCategory(int32_t index, IOptEngineCategory** out) override {
    *out = categories[index];
    return 1;
  }
  std::vector<FakeCategory*> categories;
};

// The factory that the next QueryOptInterface call gives away. A test sets it before it loads the
// engine.
FakeFactory* g_nextFactory = nullptr;

}  // namespace

// The engine's export, from this executable (no arguments: the calling
// forms agree).
extern "C" __declspec(dllexport) IOptEngineFactory* QueryOptInterface() {
  // Each factory is handed out once. Clearing the slot keeps a second load from getting an object
  // the first one owns and may have deleted; until a test fills the slot again the export returns
  // null.
  FakeFactory* f = g_nextFactory;
  g_nextFactory = nullptr;
  return f;
}

namespace {

using engine_test::Notice;
using engine_test::Recorder;

// Pumps this thread until the handle is signalled or the run reported its end.
bool PumpUntil(HANDLE handle, const bool* flag) {
  // A null flag or a null handle switches that condition off. The flag is tested before each wait,
  // as it is set by notices dispatched in the loop below. The guard bounds the number of wakeups,
  // should messages keep coming without an end.
  for (int guard = 0; guard < 100000; ++guard) {
    if (flag && *flag) return true;
    // With no handle the count is 0, and WAIT_OBJECT_0 then means that a message came. That is why
    // the test below asks for the handle as well; without it the first message would pass for the
    // signalled event.
    DWORD n = handle ? 1 : 0;
    DWORD r = MsgWaitForMultipleObjects(n, &handle, FALSE, 10000, QS_ALLINPUT);
    if (handle && r == WAIT_OBJECT_0) return true;
    // Ten seconds without a message or a signal count as failure. The limit applies to each wait,
    // not to the whole call, so a long run that keeps sending notices is not cut off.
    if (r == WAIT_TIMEOUT) return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  return false;
}

// The parent is given twice: to the constructor, as the link upwards, and by the append, which
// puts the child in the parent's list. The returned pointer is for looking at; the tests never
// delete it themselves.
CSubCat* AddSubCategory(CGroupItem* group) {
  CSubCat* sub = new CSubCat(group);
  group->AppendSubCategory(sub);
  return sub;
}

// Match names get null texts here. A test that needs a display name and a description for a match
// name builds its CSoftItem by hand. A non-zero virt marks an item that is dropped from its
// sub-category if the scan finds nothing for it.
CSoftItem* AddItem(CSubCat* sub, const wchar_t* name, std::vector<const wchar_t*> matches, int32_t virt = 0) {
  CSoftItem* item = new CSoftItem(sub);
  item->m_name = name;
  item->m_configured = 1;
  item->m_virtual = virt;
  for (const wchar_t* m : matches) item->AddMatchName(m, nullptr, nullptr);
  sub->AppendSoftItem(item);
  return item;
}

// The order of calls is not the scan order: groups are scanned by rising priority, so one added
// first with 2 comes after one added later with 1. The session takes the group over through
// m_groups and frees it on Stop or deletion.
CGroupItem* AddGroup(OptEngineSession& s, const wchar_t* name, const wchar_t* accept, int32_t priority) {
  CGroupItem* g = new CGroupItem;
  g->m_name = name;
  g->m_desc = L"d";
  g->m_scanPriority = priority;
  g->AddAcceptName(accept);
  s.m_groups.push_back(g);
  return g;
}

class FakeBootTime final : public IOptBoottime {
 public:
  void OPT_BOOT_CALL AddName(const wchar_t*, const wchar_t*) override {}
  BOOL OPT_BOOT_CALL Run() override { return TRUE; }
  BOOL OPT_BOOT_CALL GetTargetCost(const wchar_t*, int32_t*) override { return FALSE; }
  // Bit 0 of the flags asks for the memory to be freed, as in the deleting destructor of the
  // Microsoft C++ ABI. The pointer returned must not be followed after that.
  void* OPT_BOOT_CALL DeletingDestructor(unsigned int flags) override {
    if (flags & 1) delete this;
    return this;
  }
};
// Remembers the object made last, for comparing its address only. The model owns it, so it may
// already be gone when a later test runs.
IOptBoottime* g_lastBootTime = nullptr;
IOptBoottime* MakeBootTime() { return g_lastBootTime = new FakeBootTime; }
// A fixed value so that the statistics line can be compared as text: it shows up there as
// <boottime=38870>.
uint32_t BootTimeMs() { return 38870; }
CString NoText(const wchar_t*) { return CString(); }
const ScanModelHooks kHooks = {&MakeBootTime, &BootTimeMs, &NoText};

// Gives each test a fresh session, a factory waiting in g_nextFactory and a recorder. There is no
// TearDown: each test deletes the session itself, since the checks on live objects and on late
// aborts have to come after that.
class Session : public ::testing::Test {
 protected:
  HookSlot<const ScanModelHooks*>::Override hooks{ScanModelHooksHook(), &kHooks};
  void SetUp() override {
    SetSsdAnswer(-1);
    factory = new FakeFactory;
    g_nextFactory = factory;
  }
  bool Load() {
    // A null name stands for the executable itself, where QueryOptInterface is exported. Flags of
    // 0 make the call take a reference on the module.
    HMODULE self = nullptr;
    GetModuleHandleExW(0, nullptr, &self);
    return session->LoadEngineModule(self) == 1;
  }
  void Listen() {
    // One recorder hears all five kinds. As the tests below show, 1 is a scan, 2 an optimise, 3 a
    // cancelled scan, 4 a cancelled optimise and 5 a finished undo.
    for (int t = 1; t <= 5; ++t) session->Marshaller()->RegisterTarget(OptCallbackType(t), &recorder);
  }
  // Clears the end flag and keeps the notices gathered so far. Without this the next PumpUntil
  // would see the flag of the run before and return at once.
  void Finish() { recorder.finished = false; }
  // Loads the engine, listens and runs one scan to its end.
  void ScanToEnd() {
    ASSERT_TRUE(Load());
    Listen();
    ASSERT_EQ(session->StartScan(), 1);
    ASSERT_TRUE(PumpUntil(nullptr, &recorder.finished));
    // The last notice comes from a worker that is still running. A start is refused until that
    // thread has ended, so the tests wait for it before they start the next run.
    WaitForSingleObject(session->WorkerThread(), 10000);
  }
  // A category "cat" with the one engine item, matched by a configured
  // item, scanned; then that item's optimisation item run to the end.
  CSoftItem* ScanAndOptimiseOne(FakeItem* item, FakeCategory** categoryOut = nullptr) {
    // Returns a value, so the ASSERT macros cannot be used here. Failures are recorded by EXPECT,
    // and the count is checked again before GetOptItem(0) so that a scan without a match does not
    // lead to a bad index.
    CSoftItem* soft = AddItem(AddSubCategory(AddGroup(*session, L"G", L"cat", 0)), L"A", {L"alpha"});
    auto* category = new FakeCategory(L"cat");
    category->items = {item};
    factory->categories = {category};
    if (categoryOut) *categoryOut = category;
    ScanToEnd();
    EXPECT_EQ(soft->GetOptItemCount(), 1);
    if (soft->GetOptItemCount() != 1) return soft;
    Finish();
    EXPECT_EQ(session->StartOptimize({soft->GetOptItem(0)}), 1);
    EXPECT_TRUE(PumpUntil(nullptr, &recorder.finished));
    WaitForSingleObject(session->WorkerThread(), 10000);
    return soft;
  }
  FakeFactory* factory = nullptr;
  // Made before SetUp runs, with no engine in it until Load. A raw pointer, because tests delete
  // it halfway through and may set it to null or replace it.
  OptEngineSession* session = new OptEngineSession;
  Recorder recorder;
};

// An optimise pass tells a running safety monitor through its ipc key
// ("frm" set to 1). The monitor's state is read once per process, at the
// first signal: this case must come before every other optimise here.
TEST_F(Session, OptimiseTellsTheSafetyMonitor) {
  velox_test::RunningSafetyMonitor monitor;
  // An ASSERT inside a helper leaves only the helper. This wrapper makes the test stop too,
  // instead of going on with a scan that never finished.
  ASSERT_NO_FATAL_FAILURE(ScanAndOptimiseOne(new FakeItem(L"alpha")));
  EXPECT_EQ(monitor.Frm(), 1u);
  delete session;
}

// A profiling sink that counts the scopes per interface, from any thread.
class RecordingSink final : public CWbxDebuggerDummy {
 public:
  RecordingSink() { InitializeCriticalSection(&m_lock); }
  ~RecordingSink() { DeleteCriticalSection(&m_lock); }
  int32_t WBX_CALL Enter(void* p) override { return Count(p, true), 0; }
  int32_t WBX_CALL Leave(void* p, uint64_t) override { return Count(p, false), 0; }
  // (enters, leaves) seen for the interface.
  std::pair<int, int> Seen(void* p) {
    // Copies the pair under the lock, so the caller can compare the two counts without the worker
    // changing them. A pointer never seen yields (0, 0).
    EnterCriticalSection(&m_lock);
    std::pair<int, int> seen = m_seen[p];
    LeaveCriticalSection(&m_lock);
    return seen;
  }

 private:
  void Count(void* p, bool enter) {
    EnterCriticalSection(&m_lock);
    ++(enter ? m_seen[p].first : m_seen[p].second);
    LeaveCriticalSection(&m_lock);
  }
  CRITICAL_SECTION m_lock;
  std::map<void*, std::pair<int, int>> m_seen;
};

// Installs a sink for the length of a block and puts the previous one back. Declare it after the
// sink it points to: locals go in reverse order, so the global pointer is restored before the sink
// is destroyed.
class ScopedProfilingSink {
 public:
  explicit ScopedProfilingSink(IWbxDebugger* sink) : m_saved(g_pWbxDebugger) { g_pWbxDebugger = sink; }
  ~ScopedProfilingSink() { g_pWbxDebugger = m_saved; }
  ScopedProfilingSink(const ScopedProfilingSink&) = delete;
  ScopedProfilingSink& operator=(const ScopedProfilingSink&) = delete;

 private:
  IWbxDebugger* m_saved;
};

// Every call on the engine's factory, categories and items opens a profiling
// scope, on the worker as on the UI thread, and every scope is closed.
TEST_F(Session, EngineCallsGoThroughTheProfilingSink) {
  RecordingSink sink;
  ScopedProfilingSink scoped(&sink);
  FakeItem* item = new FakeItem(L"alpha");
  // Kept as an address for the lookup in the sink. It is not called through after the scan.
  IOptEngineFactory* engine = factory;
  CSoftItem* soft = nullptr;
  FakeCategory* category = nullptr;
  ASSERT_NO_FATAL_FAILURE(soft = ScanAndOptimiseOne(item, &category));
  ASSERT_EQ(soft->GetOptItemCount(), 1);
  EXPECT_EQ(item->optimised, 1);
  // Made for its scope alone: it adds a call on the item from the UI thread to those the worker
  // made.
  soft->GetOptItem(0)->GetEngineValue();
  struct Want {
    const char* what;
    void* iface;
    int atLeast;  // the calls the scan, the optimise and the value made
  } const wants[] = {
      {"factory", engine, 3},     // LoadConfig, GetCategoryCount, GetCategory
      {"category", category, 4},  // its name, Scan, GetItemCount, GetItem
      {"item", item, 3},          // its name and state, Optimize, the value
  };
  for (const Want& w : wants) {
    std::pair<int, int> seen = sink.Seen(w.iface);
    EXPECT_GE(seen.first, w.atLeast) << w.what;
    // Lower bounds are enough for the enters, as the model may ask more than once, but enters and
    // leaves must be equal: a single early return without a Leave would show as a difference.
    EXPECT_EQ(seen.first, seen.second) << w.what << ": every scope closed";
  }
  delete session;
  EXPECT_EQ(g_liveEngineObjects, 0);
}

TEST(ScanModel, FormatsTakeOneIntegerOnly) {
  struct Case {
    const wchar_t* format;
    const wchar_t* text;
  } const cases[] = {
      {L"found %d items", L"found 7 items"},
      {L"%3d%%", L"  7%"},
      {L"%s items", L"%s items"},  // a text conversion is never run
      {L"%d of %d", L"%d of %d"},  // two placeholders: the text as it stands
      {L"no placeholder", L"no placeholder"},
      {L"%", L"%"},
      {L"%999d", nullptr},                 // the widest field taken
      {L"%2000000000d", L"%2000000000d"},  // not two thousand million blanks
  };
  for (const Case& c : cases) {
    // A null text stands for a result too long to spell out. For "%999d" and 7 that is 998 blanks
    // and the digit, hence a length of 999.
    if (c.text)
      EXPECT_STREQ(FormatWithOneInt(c.format, 7), c.text) << c.format;
    else
      EXPECT_EQ(FormatWithOneInt(c.format, 7).GetLength(), 999) << c.format;
  }
}

// A page that never runs a worker needs no marshalling window: the
// connection makes it as its first worker starts, whichever kind that is,
// and the worker's notices reach this thread through it.
TEST_F(Session, TheFirstWorkerOfEachKindMakesTheMarshallingWindowItsNoticesTake) {
  // The starts are wrapped in lambdas so that the three kinds of worker run through the same
  // steps, each on a session that has had no worker yet. The scan and the optimise have no work to
  // do and still report their end.
  struct Case {
    const char* what;
    int (*start)(OptEngineSession&);
    int lastType;
  } const cases[] = {
      {"scan", [](OptEngineSession& s) { return s.StartScan(); }, OptCallbackScan},
      {"optimise", [](OptEngineSession& s) { return s.StartOptimize({}); }, OptCallbackOptimize},
      {"undo", [](OptEngineSession& s) { return s.StartUndoAll(); }, OptCallbackUndoFinished},
  };
  delete session;
  session = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In the first round the factory from SetUp is still waiting, as no engine was loaded from the
    // deleted session. Loading empties the slot, so later rounds make a new one.
    if (!g_nextFactory) g_nextFactory = factory = new FakeFactory;
    session = new OptEngineSession;
    ASSERT_TRUE(Load());
    Listen();
    EXPECT_EQ(session->Marshaller()->GetWindowHandle(), nullptr);
    recorder.Reset();
    ASSERT_EQ(c.start(*session), 1);
    const HWND window = session->Marshaller()->GetWindowHandle();
    ASSERT_TRUE(IsWindow(window));
    // A window's messages are delivered on the thread that created it. If the worker made the
    // window, the notices would not reach this thread's loop.
    EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());
    ASSERT_TRUE(PumpUntil(nullptr, &recorder.finished));
    WaitForSingleObject(session->WorkerThread(), 10000);
    ASSERT_FALSE(recorder.notices.empty());
    EXPECT_EQ(recorder.notices.back().type, c.lastType);
    for (const Notice& n : recorder.notices) EXPECT_TRUE(n.onUiThread);
    // A second worker keeps the window.
    recorder.Reset();
    ASSERT_EQ(session->StartScan(), 1);
    EXPECT_EQ(session->Marshaller()->GetWindowHandle(), window);
    ASSERT_TRUE(PumpUntil(nullptr, &recorder.finished));
    WaitForSingleObject(session->WorkerThread(), 10000);
    delete session;
    session = nullptr;
    EXPECT_FALSE(IsWindow(window));
  }
}

TEST_F(Session, ScanNoticesClaimsAndExclusion) {
  CGroupItem* later = AddGroup(*session, L"Later", L"Cat1", 2);
  CSubCat* sub1 = AddSubCategory(later);
  CSoftItem* a = AddItem(sub1, L"A", {L"alpha"});
  CGroupItem* first = AddGroup(*session, L"First", L"CAT2", 1);
  CSubCat* sub2 = AddSubCategory(first);
  AddItem(sub2, L"B", {L"beta"});
  CGroupItem* excluded = AddGroup(*session, L"Skipped", L"cat3", 0);

  auto* c1 = new FakeCategory(L"cat1");
  // Three outcomes in one category: ALPHA matches apart from case, "done" has a state text and is
  // left out, and the null entry makes GetItem fail. Only the first ends up as an optimisation
  // item.
  c1->items = {new FakeItem(L"ALPHA"), new FakeItem(L"done", L"\u5df2\u4f18\u5316"), nullptr};
  auto* c2 = new FakeCategory(L"Cat2");
  c2->items = {new FakeItem(L"beta")};
  auto* c3 = new FakeCategory(L"Cat3");
  auto* stray = new FakeCategory(L"nobody");
  bool strayReleased = false;
  stray->releasedOut = &strayReleased;
  factory->categories = {c1, stray, c2, c3};
  ASSERT_TRUE(Load());
  // Set before the start, while no worker is reading the groups. The excluded group has the lowest
  // priority number, so it would come first if it were scanned.
  session->SetExcluded({excluded});
  Listen();

  ASSERT_EQ(session->StartScan(), 1);
  ASSERT_TRUE(PumpUntil(nullptr, &recorder.finished));
  WaitForSingleObject(session->WorkerThread(), 10000);

  EXPECT_TRUE(strayReleased) << "an engine category nobody accepts goes at once";
  EXPECT_EQ(c3->scans, 0) << "the excluded category is never scanned";
  ASSERT_NE(g_lastBootTime, nullptr);
  EXPECT_EQ(excluded->m_bootTime, g_lastBootTime) << "the excluded category still gets the boot-time object";
  struct Want {
    bool begin;
    int type;
    IOptCategory* category;
    bool soft;
  } const want[] = {
      {true, 1, nullptr, false}, {true, 1, first, false}, {false, 1, first, true},  {false, 1, first, false},
      {true, 1, later, false},   {false, 1, later, true}, {false, 1, later, false}, {false, 1, nullptr, false},
  };
  // Fatal, because the loop indexes the recorded notices by this count. Eight are expected: the
  // begin and end of the run around two groups, each with its begin, one software item and its
  // end; "First" precedes "Later" through its priority of 1.
  ASSERT_EQ(recorder.notices.size(), ARRAYSIZE(want));
  for (size_t i = 0; i < ARRAYSIZE(want); ++i) {
    const Notice& n = recorder.notices[i];
    EXPECT_EQ(n.begin, want[i].begin) << i;
    EXPECT_EQ(n.type, want[i].type) << i;
    EXPECT_EQ(n.category, want[i].category) << i;
    EXPECT_EQ(n.soft != nullptr, want[i].soft) << i;
    EXPECT_TRUE(n.onUiThread) << i;
  }
  ASSERT_EQ(a->GetOptItemCount(), 1) << "ALPHA matches alpha; the optimised item is never offered";
  EXPECT_EQ(session->LastStatisticsLine().Find(L"<total=0><boottime=38870>"), 0)
      << (const wchar_t*)session->LastStatisticsLine();

  // Optimise with a NULL entry, then undo everything.
  recorder.Reset();
  IOptItem* item = a->GetOptItem(0);
  // Two entries but three notices: begin and end for the real item and one for the end of the run.
  // The NULL entry is skipped without a notice.
  ASSERT_EQ(session->StartOptimize({nullptr, item}), 1);
  ASSERT_TRUE(PumpUntil(nullptr, &recorder.finished));
  WaitForSingleObject(session->WorkerThread(), 10000);
  ASSERT_EQ(recorder.notices.size(), 3u);
  EXPECT_TRUE(recorder.notices[0].begin && recorder.notices[0].item == item && recorder.notices[0].category == later);
  EXPECT_EQ(recorder.notices[2].type, 2);
  EXPECT_EQ(c1->items[0]->optimised, 1);

  recorder.Reset();
  // The undo reports nothing per item; its single notice is the final one, of type 5.
  ASSERT_EQ(session->StartUndoAll(), 1);
  ASSERT_TRUE(PumpUntil(nullptr, &recorder.finished));
  ASSERT_EQ(recorder.notices.size(), 1u);
  EXPECT_EQ(recorder.notices[0].type, 5);
  EXPECT_EQ(c1->items[0]->undone, 1);

  delete session;
  EXPECT_EQ(g_liveEngineObjects, 0) << "every engine object released with the session";
}

TEST_F(Session, CancelDuringAGroupEndsTheScanCancelled) {
  CGroupItem* g1 = AddGroup(*session, L"One", L"c1", 1);
  CGroupItem* g2 = AddGroup(*session, L"Two", L"c2", 2);
  auto* c1 = new FakeCategory(L"c1");
  auto* c2 = new FakeCategory(L"c2");
  factory->categories = {c1, c2};
  ASSERT_TRUE(Load());
  Listen();
  // Cancel from the listener when the first group begins.
  struct Canceller final : IUIDataCallback {
    OptEngineSession* s;
    void __stdcall OnBegin(OptCallbackType, IOptCategory* c, IOptSubCategory*, IOptSoftItem*, IOptItem*) override {
      // The begin of the whole scan has no category, so the cancel falls into the first group and
      // not before it.
      if (c) s->Cancel();
    }
    void __stdcall OnEnd(OptCallbackType, IOptCategory*, IOptSubCategory*, IOptSoftItem*, IOptItem*) override {}
  } canceller;
  canceller.s = session;
  // Registered beside the recorder, not in its place: both hear the notices of type 1. The
  // listener is a local and has to live until the session is deleted at the end of the test.
  session->Marshaller()->RegisterTarget(OptCallbackScan, &canceller);
  ASSERT_EQ(session->StartScan(), 1);
  ASSERT_TRUE(PumpUntil(nullptr, &recorder.finished));
  WaitForSingleObject(session->WorkerThread(), 10000);
  ASSERT_GE(recorder.notices.size(), 3u);
  // A cancelled group is still closed: its end comes with type 3 and its own category, followed by
  // the end of the run, also of type 3.
  const Notice& groupEnd = recorder.notices[recorder.notices.size() - 2];
  EXPECT_EQ(groupEnd.type, 3);
  EXPECT_EQ(groupEnd.category, g1);
  EXPECT_EQ(recorder.notices.back().type, 3);
  EXPECT_EQ(c2->scans, 0) << "no later group is scanned";
  (void)g2;
  EXPECT_TRUE(session->LastStatisticsLine().IsEmpty());
  delete session;
}

TEST_F(Session, StopDuringAHeldOptimiseEndsWithoutTermination) {
  CGroupItem* g = AddGroup(*session, L"G", L"c", 1);
  CSubCat* sub = AddSubCategory(g);
  CSoftItem* soft = AddItem(sub, L"S", {L"held"});
  auto* c = new FakeCategory(L"c");
  auto* held = new FakeItem(L"held");
  held->Hold(false);
  // Copied now because the stop frees the item, while the handles are still to be closed after
  // that.
  HANDLE entered = held->entered, aborted = held->aborted;
  c->items = {held};
  factory->categories = {c};
  ASSERT_NO_FATAL_FAILURE(ScanToEnd());
  ASSERT_EQ(soft->GetOptItemCount(), 1);

  ASSERT_EQ(session->StartOptimize({soft->GetOptItem(0)}), 1);
  // Pumps instead of simply waiting, so that the notices the worker gives before it reaches the
  // item are served on this thread.
  ASSERT_TRUE(PumpUntil(entered, nullptr));
  EXPECT_EQ(session->StartScan(), 0) << "a start while the worker runs is refused";
  session->Stop();
  // The stop must have reached the item's Abort, which sets the event the held Optimize waits for;
  // the worker then ends by itself.
  EXPECT_FALSE(session->TerminatedWorker());
  EXPECT_TRUE(session->m_groups.empty());
  delete session;
  EXPECT_EQ(g_liveEngineObjects, 0);
  CloseHandle(entered);
  CloseHandle(aborted);
}

// An item that ignores the abort: the stop gives up after its wait, and
// deleting the session then must not reach the freed item.
TEST_F(Session, ForcedStopThenDeleteForgetsTheRunningItem) {
  CGroupItem* g = AddGroup(*session, L"G", L"c", 1);
  CSoftItem* soft = AddItem(AddSubCategory(g), L"S", {L"stuck"});
  auto* c = new FakeCategory(L"c");
  auto* stuck = new FakeItem(L"stuck");
  // Set up by hand and not with Hold, since Hold ties the wait to `aborted` and Abort would end
  // it. The 30 s wait on `stuck` has to outlast the stop's own wait, or the worker would end
  // normally.
  stuck->entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  stuck->stuck = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  stuck->keepOnRelease = true;
  c->items = {stuck};
  factory->categories = {c};
  ASSERT_NO_FATAL_FAILURE(ScanToEnd());
  ASSERT_EQ(soft->GetOptItemCount(), 1);

  ASSERT_EQ(session->StartOptimize({soft->GetOptItem(0)}), 1);
  ASSERT_TRUE(PumpUntil(stuck->entered, nullptr));
  session->Stop();
  ASSERT_TRUE(session->TerminatedWorker());
  EXPECT_TRUE(stuck->released) << "the stop frees the groups and their items";
  CString text;
  // With the item gone, asking for the current item must give an empty text, not read the freed
  // object.
  session->GetCurrentItemText(text);
  EXPECT_TRUE(text.IsEmpty());
  delete session;
  session = nullptr;
  EXPECT_EQ(stuck->abortsAfterRelease, 0) << "the destructor's cancel reached the freed item";
  CloseHandle(stuck->entered);
  CloseHandle(stuck->stuck);
  delete stuck;
}

// Messages posted to the page while the stop waits (a Rescan click) stay
// queued; only what the worker sends is served.
HWND g_bait = nullptr;
// Limits the count to messages dispatched inside Stop; the same message handled before or after
// would be no error.
bool g_stopping = false;
int g_handledDuringStop = 0;
LRESULT CALLBACK BaitProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_APP && g_stopping) ++g_handledDuringStop;
  return DefWindowProcW(hwnd, msg, wp, lp);
}
void PostBait() { PostMessageW(g_bait, WM_APP, 0, 0); }

TEST_F(Session, StopWaitServesSentMessagesOnly) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = &BaitProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VeloxStopBait";
  RegisterClassW(&wc);
  // HWND_MESSAGE makes a message-only window: it is never shown but takes both sent and posted
  // messages on this thread.
  g_bait = CreateWindowW(L"VeloxStopBait", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(g_bait, nullptr);
  CGroupItem* g = AddGroup(*session, L"G", L"c", 1);
  CSoftItem* soft = AddItem(AddSubCategory(g), L"S", {L"held"});
  auto* c = new FakeCategory(L"c");
  auto* held = new FakeItem(L"held");
  held->Hold(false);
  // Both directions are covered: the worker sends to this window after it is let go and blocks
  // until served, while the abort posts to it. A stop that serves nothing would run into
  // termination; one that dispatches everything would handle the posted message too.
  held->sendTo = g_bait;
  held->onAbort = &PostBait;
  HANDLE entered = held->entered, aborted = held->aborted;
  c->items = {held};
  factory->categories = {c};
  ASSERT_NO_FATAL_FAILURE(ScanToEnd());
  ASSERT_EQ(soft->GetOptItemCount(), 1);

  ASSERT_EQ(session->StartOptimize({soft->GetOptItem(0)}), 1);
  ASSERT_TRUE(PumpUntil(entered, nullptr));
  g_stopping = true;
  session->Stop();
  g_stopping = false;
  EXPECT_FALSE(session->TerminatedWorker()) << "the worker's sent message was served";
  EXPECT_EQ(g_handledDuringStop, 0) << "a posted message was dispatched inside the stop";
  MSG msg;
  // Removing the message with PeekMessageW proves it was neither dispatched nor lost. It is also
  // taken out of the queue before the window goes.
  EXPECT_TRUE(PeekMessageW(&msg, g_bait, WM_APP, WM_APP, PM_REMOVE)) << "the posted message is still queued";
  delete session;
  session = nullptr;
  DestroyWindow(g_bait);
  g_bait = nullptr;
  CloseHandle(entered);
  CloseHandle(aborted);
}

// A startup service whose BeginOptimize waits until the run is cancelled
// (its Abort lets it go), so a cancel lands before the first item.
class GateService final : public IStartOptimize2 {
 public:
  int32_t WBX_CALL Kind() override { return 0; }
  ULONG WBX_CALL AddRef() override { return 1; }
  ULONG WBX_CALL Release() override { return 1; }
  HRESULT WBX_CALL SetNotifyWindow(HWND, UINT) override { return S_OK; }
  HRESULT WBX_CALL Refresh() override { return S_OK; }
  int32_t WBX_CALL GetCount() override { return 0; }
  HRESULT WBX_CALL GetInfo(int32_t, IStUpInfo** out) override { return *out = nullptr, E_FAIL; }
  HRESULT WBX_CALL FindInfoExByName(const wchar_t*, IStUpInfoEx** out) override { return *out = nullptr, E_FAIL; }
  HRESULT WBX_CALL GetInfoEx(int32_t, IStUpInfoEx** out) override { return *out = nullptr, E_FAIL; }
  HRESULT WBX_CALL SetStartState(int32_t, int32_t) override { return E_FAIL; }
  HRESULT WBX_CALL BeginOptimize() override {
    SetEvent(entered);
    WaitForSingleObject(go, 10000);
    return S_OK;
  }
  HRESULT WBX_CALL RestoreOption1() override { return S_OK; }
  HRESULT WBX_CALL RestoreOption2() override { return S_OK; }
  HRESULT WBX_CALL RestoreSystemDefaults() override { return S_OK; }
  HRESULT WBX_CALL StopNotify() override { return S_OK; }
  HRESULT WBX_CALL Abort() override { return SetEvent(go), ++aborts, S_OK; }
  int32_t WBX_CALL GetExclusionSwitch() override { return 0; }
  HRESULT WBX_CALL GetAuxInfo(int32_t, IStUpAux** out) override { return *out = nullptr, E_FAIL; }
  HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  int aborts = 0;
};
GateService* g_gateService = nullptr;
// Answers for the startup service alone and fails for each other id with a null out pointer. The
// tests have to clear g_pfnWbxPlugin before the service goes out of scope.
HRESULT WBX_CALL GateKernel(int32_t id, IWbxPlugin** out) {
  *out = id == kWbxStartOptimize ? g_gateService : nullptr;
  return *out ? S_OK : E_FAIL;
}

TEST_F(Session, CancelBeforeTheFirstItemEndsWithFour) {
  CGroupItem* g = AddGroup(*session, L"G", L"c", 1);
  CSubCat* sub = AddSubCategory(g);
  CSoftItem* soft = AddItem(sub, L"S", {L"x"});
  auto* c = new FakeCategory(L"c");
  c->items = {new FakeItem(L"x")};
  factory->categories = {c};
  ASSERT_NO_FATAL_FAILURE(ScanToEnd());
  ASSERT_EQ(soft->GetOptItemCount(), 1);

  GateService service;
  g_gateService = &service;
  g_pfnWbxPlugin = &GateKernel;
  recorder.Reset();
  ASSERT_EQ(session->StartOptimize({soft->GetOptItem(0)}), 1);
  // A plain wait will do here, as no notice is given before the first item and the worker needs
  // nothing from this thread. Once it returns, the worker is known to be inside BeginOptimize.
  ASSERT_EQ(WaitForSingleObject(service.entered, 10000), WAIT_OBJECT_0);
  session->Cancel();
  ASSERT_TRUE(PumpUntil(nullptr, &recorder.finished));
  WaitForSingleObject(session->WorkerThread(), 10000);
  // Taken out only after the worker has ended, since the worker uses the service up to then. The
  // second run below goes without it.
  g_pfnWbxPlugin = nullptr;
  g_gateService = nullptr;
  ASSERT_EQ(recorder.notices.size(), 1u) << "no item notice";
  EXPECT_EQ(recorder.notices[0].type, 4);
  EXPECT_EQ(c->items[0]->optimised, 0);
  EXPECT_EQ(service.aborts, 1);

  // Only NULL entries: no item notice, a completed run.
  recorder.Reset();
  ASSERT_EQ(session->StartOptimize({nullptr, nullptr}), 1);
  ASSERT_TRUE(PumpUntil(nullptr, &recorder.finished));
  ASSERT_EQ(recorder.notices.size(), 1u);
  EXPECT_EQ(recorder.notices[0].type, 2);
  delete session;
  CloseHandle(service.entered);
  CloseHandle(service.go);
}

TEST_F(Session, CancelledUndoIsStillReportedFinished) {
  CGroupItem* g1 = AddGroup(*session, L"One", L"c1", 1);
  CGroupItem* g2 = AddGroup(*session, L"Two", L"c2", 2);
  (void)g1, (void)g2;
  auto* c1 = new FakeCategory(L"c1");
  auto* c2 = new FakeCategory(L"c2");
  auto* held = new FakeItem(L"held");
  held->Hold(true);
  // The item's abort event under another name. The test sets it itself after the cancel, so the
  // held undo returns whether or not the cancel calls Abort.
  HANDLE entered = held->entered, release = held->aborted;
  c1->items = {held};
  c2->items = {new FakeItem(L"later")};
  factory->categories = {c1, c2};
  ASSERT_NO_FATAL_FAILURE(ScanToEnd());

  recorder.Reset();
  ASSERT_EQ(session->StartUndoAll(), 1);
  ASSERT_EQ(WaitForSingleObject(entered, 10000), WAIT_OBJECT_0);
  session->Cancel();
  SetEvent(release);
  ASSERT_TRUE(PumpUntil(nullptr, &recorder.finished));
  ASSERT_EQ(recorder.notices.size(), 1u);
  // Unlike the scan and the optimise, the undo has no separate type for a cancelled run: 5 comes
  // in both cases, and only the untouched second group shows the cancel.
  EXPECT_EQ(recorder.notices[0].type, 5);
  EXPECT_EQ(c2->items[0]->undone, 0) << "later groups are left after the cancel";
  delete session;
  CloseHandle(entered);
  CloseHandle(release);
}

TEST(ScanModel, SsdOrderVirtualItemsAndAsciiCase) {
  struct Case {
    int32_t answer;  // the engine's CheckSSD answer; -1: no such export
    bool reordered;
  };
  const Case cases[] = {{1, true}, {-1, false}, {0, false}};
  for (const Case& c : cases) {
    SetSsdAnswer(c.answer);
    CGroupItem* g = new CGroupItem;
    // The same in all three cases, so the disk's answer alone decides. With the answer 1 the last
    // item moves to the front: A, B, C becomes C, A, B once the empty V is gone.
    g->m_ssdOrder = 1;
    g->AddAcceptName(L"c");
    CSubCat* sub = AddSubCategory(g);
    CSoftItem* a = AddItem(sub, L"A", {L"\u00fcnicode"});
    CSoftItem* b = AddItem(sub, L"B", {L"bee"});
    CSoftItem* v = AddItem(sub, L"V", {L"never"}, 1);
    CSoftItem* d = AddItem(sub, L"C", {L"sea"});
    auto* cat = new FakeCategory(L"C");
    cat->items = {new FakeItem(L"BEE"), new FakeItem(L"\u00dcNICODE")};
    ASSERT_EQ(g->TryClaimEngineCategory(cat), 1);
    // Called directly on this thread, without a session or a callback, so the results can be read
    // as soon as it returns.
    g->Scan(nullptr);
    EXPECT_EQ(b->GetOptItemCount(), 1) << "ASCII letters compare without case";
    EXPECT_EQ(a->GetOptItemCount(), 0) << "non-ASCII letters keep their case";
    // BEE goes to B. The item with the capital U umlaut differs from A's match name in a non-ASCII
    // letter, so nothing takes it and it falls to C, the last in the list.
    EXPECT_EQ(d->GetOptItemCount(), 1) << "the last item takes what nobody matched";
    ASSERT_EQ(sub->GetSoftItemCount(), 3) << "the empty virtual item is dropped";
    if (c.reordered) {
      EXPECT_EQ(sub->GetSoftItem(0), d) << c.answer;
      EXPECT_EQ(sub->GetSoftItem(1), a) << c.answer;
      EXPECT_EQ(sub->GetSoftItem(2), b) << c.answer;
    } else {
      EXPECT_EQ(sub->GetSoftItem(0), a) << "an unknown or rotating disk keeps the order: " << c.answer;
      EXPECT_EQ(sub->GetSoftItem(1), b) << c.answer;
      EXPECT_EQ(sub->GetSoftItem(2), d) << c.answer;
    }
    (void)v;
    DeleteModelObject(g);
    EXPECT_EQ(g_liveEngineObjects, 0);
  }
  SetSsdAnswer(0);
}

TEST(ScanModel, IgnoredUnderTheMatchNamesTexts) {
  CGroupItem* g = new CGroupItem;
  g->AddAcceptName(L"c");
  CSubCat* sub = AddSubCategory(g);
  CSoftItem* soft = new CSoftItem(sub);
  soft->m_name = L"Cloud";
  soft->AddMatchName(L"CloudSync", L"Cloud sync (ignore test)", L"Keeps folders in step");
  soft->AddMatchName(L"CloudHelper", L"Cloud helper (ignore test)", L"");
  sub->AppendSoftItem(soft);
  auto* cat = new FakeCategory(L"c");
  cat->items = {new FakeItem(L"CloudSync"), new FakeItem(L"cloudsync"), new FakeItem(L"CloudHelper")};
  ASSERT_EQ(g->TryClaimEngineCategory(cat), 1);
  g->Scan(nullptr);
  ASSERT_EQ(soft->GetOptItemCount(), 3);
  struct Case {
    int index;
    const wchar_t* key;  // what the ignore list holds afterwards
  } const cases[] = {
      {0, L"Cloud sync (ignore test)"},  // the match name's own texts
      {1, L"cloudsync"},                 // the engine name differs in case: its own name
      {2, L"CloudHelper"},               // an empty description text: its own name
  };
  // A second holder of the list the items use, so each change made through an item is visible here
  // at once. It is given back with Release at the end.
  IgnoreList* list = IgnoreList::Acquire();
  ASSERT_NE(list, nullptr);
  for (const Case& c : cases) {
    IOptItem* item = soft->GetOptItem(c.index);
    EXPECT_EQ(item->IsIgnored(), 0) << c.index;
    item->Ignore();
    EXPECT_EQ(item->IsIgnored(), 1) << "at once, without the watcher: " << c.index;
    EXPECT_TRUE(list->Contains(c.key)) << c.index;
    item->Unignore();
    EXPECT_EQ(item->IsIgnored(), 0) << c.index;
    EXPECT_FALSE(list->Contains(c.key)) << c.index;
  }
  soft->GetOptItem(0)->Ignore();
  soft->GetOptItem(1)->Ignore();
  soft->GetOptItem(2)->Ignore();
  EXPECT_EQ(soft->IsIgnored(), 1);
  EXPECT_EQ(soft->GetCheckState(), 0) << "every item ignored";
  // Takes the entries out again, so the shared list does not carry them into later tests.
  for (int i = 0; i < 3; ++i) soft->GetOptItem(i)->Unignore();
  list->Release();
  DeleteModelObject(g);
}

// The items' ignore operations over a list of the test's own.
class ItemIgnoreListScope {
 public:
  // Takes over the caller's reference: the scope releases the list, so the caller must not. While
  // the scope lives, items ignore and unignore through this list.
  explicit ItemIgnoreListScope(IgnoreList* list) : m_list{list}, m_override(ItemIgnoreListForTesting(), list) {}
  ItemIgnoreListScope(const ItemIgnoreListScope&) = delete;
  ItemIgnoreListScope& operator=(const ItemIgnoreListScope&) = delete;

 private:
  // Released after the override has put the items' own list back.
  struct Held {
    IgnoreList* list;
    ~Held() {
      if (list) list->Release();
    }
  } m_list;
  HookSlot<IgnoreList*>::Override m_override;
};

// A list file another program holds open for reading only: it can be read
// but not written.
HANDLE HoldForReadingOnly(const std::wstring& path) {
  // FILE_SHARE_READ without write sharing is what blocks the save: any attempt to open the file
  // for writing fails until this handle is closed, while readers still get in.
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

// What the file holds, read by a list of its own.
bool FileLists(const std::wstring& path, const wchar_t* name) {
  // Opens the file anew, so the answer comes from what is on disk and not from the memory of the
  // list under test. A file that cannot be opened counts as not listing the name.
  IgnoreList* reader = IgnoreList::Open(path);
  const bool found = reader && reader->Contains(name);
  if (reader) reader->Release();
  return found;
}

// A change the list could not store is not shown as made: the item keeps
// its state, its software item its check state, and the caller hears of it.
TEST(ScanModel, AnIgnoreThatCannotBeSavedLeavesTheItemAsItWas) {
  const std::wstring folder = velox_test::FreshTempFolder(L"velox-itemignore");
  const std::wstring path = folder + L"\\ignorelist.ini";
  const std::string content = "[ignore]\r\ncontent=|||Other||o|||\r\n";
  velox_test::WriteFileBytes(path, content);
  IgnoreList* list = IgnoreList::Open(path);
  ASSERT_NE(list, nullptr);
  ItemIgnoreListScope scope(list);

  CGroupItem* g = new CGroupItem;
  g->AddAcceptName(L"c");
  CSoftItem* soft = AddItem(AddSubCategory(g), L"Solo", {L"solo"});
  auto* cat = new FakeCategory(L"c");
  cat->items = {new FakeItem(L"solo")};
  ASSERT_EQ(g->TryClaimEngineCategory(cat), 1);
  g->Scan(nullptr);
  ASSERT_EQ(soft->GetOptItemCount(), 1);
  IOptItem* item = soft->GetOptItem(0);
  const int32_t checkBefore = soft->GetCheckState();
  const std::string stored = velox_test::ReadFileBytes(path);  // in the suite's form by now

  HANDLE held = HoldForReadingOnly(path);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(item->Ignore(), 0) << "the caller hears that nothing was stored";
  EXPECT_EQ(item->IsIgnored(), 0);
  EXPECT_EQ(soft->IsIgnored(), 0);
  EXPECT_EQ(soft->GetCheckState(), checkBefore);
  CloseHandle(held);
  // Compared byte for byte with the contents before the attempt, so a partly written or emptied
  // file would be noticed as well.
  EXPECT_EQ(velox_test::ReadFileBytes(path), stored);
  EXPECT_EQ(item->IsIgnored(), 0) << "not stored later behind the user's back";

  // The same call succeeds once the handle is closed, which shows that the refusal left the item
  // usable and came from the held file alone.
  EXPECT_EQ(item->Ignore(), 1);
  EXPECT_EQ(item->IsIgnored(), 1);
  EXPECT_TRUE(FileLists(path, L"solo"));

  held = HoldForReadingOnly(path);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(item->Unignore(), 0);
  EXPECT_EQ(item->IsIgnored(), 1) << "still in the file, so still ignored";
  CloseHandle(held);
  EXPECT_TRUE(FileLists(path, L"solo"));
  EXPECT_EQ(item->Unignore(), 1);
  EXPECT_EQ(item->IsIgnored(), 0);
  EXPECT_FALSE(FileLists(path, L"solo"));
  DeleteModelObject(g);
  velox_test::RemoveTree(folder);
}

TEST(ScanModel, SecondLoadDoesNothing) {
  const std::wstring package = velox_test::BinFolder() + L"\\VeloxOpt_theme.ui";
  OptEngineSession session;
  ScanConfig config;
  config.UseXmlLibrary(LoadLibraryW((velox_test::BinFolder() + L"\\VantalConf.dll").c_str()));
  EXPECT_EQ(config.LoadScanConfigFrom(&session, package.c_str()), 1);
  ASSERT_EQ(session.m_groups.size(), 6u) << "the sandbox theme's six categories";
  // The repeated load also returns 1, so the result does not tell a caller whether anything was
  // read; the unchanged count of groups does.
  EXPECT_EQ(config.LoadScanConfigFrom(&session, package.c_str()), 1);
  EXPECT_EQ(session.m_groups.size(), 6u) << "the second load added nothing";
}

}  // namespace
