// The hardware survey and the disk upgrade advice: the worker's rules over
// probe answers the test gives, and the catalogue queries over the
// stand-in kernel's scripted web replies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extras/diskcore.h"
#include "extras/fandrel.h"
#include "extras/site.h"
#include "module/config/openurl.h"
#include "module/suite/kernel.h"
#include "tests/common/message_only.h"
#include "tests/common/suite_layout.h"

namespace {

constexpr uint64_t GiB = 1ull << 30;

// What the fake probes answer. The defaults describe a desktop that earns advice: slow boots, 200
// GiB of disks and 3001 hours, each on the side of its limit that leads to advice, with 50 GiB
// free so that low space plays no part. A test changes the one value it is about before it starts
// the survey.
struct FakeSurvey {
  int enabled = 1;
  uint32_t lastBoot = 160000;
  bool engine = true;
  uint32_t boots[3] = {160000, 150000, 151000};
  bool sysOk = true;
  uint64_t sysTotal = 100 * GiB, sysFree = 50 * GiB;
  bool diskOk = true;
  uint32_t rate = 7200;
  int chassis = 1;
  std::wstring maker = L"LENOVO", model = L"20B7";
  uint64_t total = 200 * GiB, free = 80 * GiB;
  std::wstring caption = L"ST3500418AS ATA Device";
  uint32_t hours = 3001, cycles = 42;
  int enabledCalls = 0, smartCalls = 0;
  // The probes of the worker's disk steps, in their order; `gatedProbe`
  // holds the worker inside one of them: it sets `entered` and waits for
  // `gate`.
  enum Probe { kDisk, kChassis, kMaker, kSize, kCaption, kPowerOn, kDirectX, kProbes };
  int calls[kProbes] = {};
  int gatedProbe = -1;
  HANDLE entered = nullptr, gate = nullptr;
  // Runs on the worker's thread. The call is counted before the wait, so a held probe already
  // shows in `calls`. The 15-second limit lets the worker go on even if a failed test does not
  // open the gate.
  void Enter(Probe p) {
    ++calls[p];
    if (p != gatedProbe) return;
    SetEvent(entered);
    WaitForSingleObject(gate, 15000);
  }
  // While set, the first probe signals `atHold` and waits for `hold`.
  HANDLE hold = nullptr, atHold = nullptr;
};
// The probes are captureless lambdas and reach their answers through this pointer. It must point
// at a live object for as long as a worker may still call a probe, so tests with a local
// FakeSurvey wait for the worker's end before that object goes.
FakeSurvey* g_fake;

const SurveyProbes kFakeProbes = {
    [] {
      // This hold sits before the first answer is given, so a survey can be stopped here before
      // any other probe has run. It is separate from Enter, which covers the disk steps.
      if (g_fake->hold) {
        SetEvent(g_fake->atHold);
        WaitForSingleObject(g_fake->hold, 15000);
      }
      // Counting here gives the number of surveys that got under way, since the switch is asked
      // once at the start of each one. The count rises after the hold, so a held survey is not in
      // it yet.
      return ++g_fake->enabledCalls, g_fake->enabled;
    },
    [] { return g_fake->lastBoot; },
    [](uint32_t (&t)[3]) {
      for (int i = 0; i < 3; ++i) t[i] = g_fake->boots[i];
      return g_fake->engine;
    },
    [](uint64_t& total, uint64_t& free) {
      total = g_fake->sysTotal;
      free = g_fake->sysFree;
      return g_fake->sysOk;
    },
    [](uint32_t& rate, uint32_t& disk) {
      g_fake->Enter(FakeSurvey::kDisk);
      rate = g_fake->rate;
      disk = 0;
      return g_fake->diskOk;
    },
    [] { return g_fake->Enter(FakeSurvey::kChassis), g_fake->chassis; },
    [](std::wstring& maker, std::wstring& model) {
      g_fake->Enter(FakeSurvey::kMaker);
      maker = g_fake->maker;
      model = g_fake->model;
      return true;
    },
    [](uint64_t& total, uint64_t& free) {
      g_fake->Enter(FakeSurvey::kSize);
      // Adds to the caller's values instead of setting them, as a sum over several disks would.
      // The caller must therefore start from zero: the "200G" expected by the getter test holds
      // only then.
      total += g_fake->total;
      free += g_fake->free;
      return true;
    },
    [] { return g_fake->Enter(FakeSurvey::kCaption), g_fake->caption; },
    [](const wchar_t*, uint32_t& hours, uint32_t& cycles) {
      g_fake->Enter(FakeSurvey::kPowerOn);
      ++g_fake->smartCalls;
      hours = g_fake->hours;
      cycles = g_fake->cycles;
    },
    [] { return g_fake->Enter(FakeSurvey::kDirectX), std::wstring(L"DirectX 9.0c"); },
    []() -> int64_t { return 1400000000; },
};

// A manual-reset pair for holding the worker inside a probe.
struct ProbeGate {
  // Manual reset matters for both: `entered` stays set however late the test looks, and an opened
  // `gate` stays open for any later pass through the same probe.
  HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Arms the fake, so it must run before StartSurvey. The handles are stored before `gatedProbe`,
  // and they exist by then because the member initializers run before this body.
  ProbeGate(FakeSurvey& fake, FakeSurvey::Probe probe) : fake_(fake) {
    fake.entered = entered;
    fake.gate = gate;
    fake.gatedProbe = probe;
  }
  // Opens the gate first, so that a test leaving early on a failed assertion does not keep the
  // worker waiting. The fake is written to here, so it must be declared before the gate and
  // outlive it.
  ~ProbeGate() {
    SetEvent(gate);
    fake_.gatedProbe = -1;
    CloseHandle(entered);
    CloseHandle(gate);
  }
  FakeSurvey& fake_;
};

// Pumps this thread's messages until one of the events is set; false after
// a generous bound (a fault, not a timing).
int PumpUntil(HANDLE a, HANDLE b, DWORD ms = 15000) {
  // The result is the index of the event that was set, 0 for `a` and 1 for `b`, or -1 on timeout
  // or a failed wait. If both are set, the lower index wins and 0 is returned.
  HANDLE events[2] = {a, b};
  DWORD start = GetTickCount();
  for (;;) {
    // Unsigned subtraction gives the right span even when the tick count wraps past zero. Taking
    // the time again on each turn keeps a steady flow of messages from stretching the limit.
    DWORD spent = GetTickCount() - start;
    if (spent >= ms) return -1;
    DWORD r = MsgWaitForMultipleObjects(2, events, FALSE, ms - spent, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) return 0;
    if (r == WAIT_OBJECT_0 + 1) return 1;
    // Index 2, one past the two handles, means that input has arrived. Anything else here is a
    // timeout or a failure.
    if (r != WAIT_OBJECT_0 + 2) return -1;
    // The queue is emptied completely before the next wait: MsgWaitForMultipleObjects wakes for
    // new input, not for messages it has already reported, so one left behind could sit there
    // until the timeout.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
}

// A zero timeout makes this a look at the state without waiting. A null handle counts as not set.
bool IsSet(HANDLE event) { return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

class SurveyTest : public ::testing::Test {
 protected:
  // Every test gets a new fixture object, hence fresh defaults and zero counts. Tests that run
  // several surveys and count calls put a local FakeSurvey in its place on each turn.
  void SetUp() override { g_fake = &fake; }
  // Runs a survey to one of its ends: 0 advice ready, 1 no advice.
  int Run(CFandrelInfo& info) {
    // The wait has to pump, because the survey hands its result to a window of this thread. A
    // blocking wait would keep that message, and any catalogue query that follows from it, from
    // being handled.
    info.StartSurvey();
    return PumpUntil(info.adviceReadyEvent(), info.noAdviceEvent());
  }
  FakeSurvey fake;
};

}  // namespace

// With the switch off the survey reports no advice before any disk step, so the texts stay empty,
// the enclosure stays 0 and every flag in the tags is 0.
TEST_F(SurveyTest, AdviceSwitchOffEndsAtOnce) {
  fake.enabled = 0;
  CFandrelInfo info(kFakeProbes);
  ASSERT_EQ(Run(info), 1);
  EXPECT_EQ(fake.smartCalls, 0);
  EXPECT_EQ(info.chassisKind(), 0);
  EXPECT_EQ(info.GetManufacturer(), L"");
  EXPECT_EQ(info.FormatAdviceStatTags(), L"<3g=0><150s=0><250g=0><320g=0><5000h=0><3000h=0>");
  info.Close();
}

// The rows walk the limit of 150000: a boot of exactly 150000 still counts as slow, while one at
// 149999 clears the flag. A time of 0, in the last boot or in the list, also clears it, as does an
// engine that gives no answer. The other defaults would allow advice, so the end of the survey
// follows the slow flag alone.
TEST_F(SurveyTest, SlowBootRule) {
  struct Case {
    uint32_t last;
    uint32_t boots[3];
    bool engine;
    int slow;
  } cases[] = {
      {160000, {160000, 150000, 151000}, true, 1},  {160000, {160000, 149999, 151000}, true, 0},
      {160000, {160000, 0, 151000}, true, 0},       {0, {160000, 150000, 151000}, true, 0},
      {160000, {160000, 150000, 151000}, false, 0},
  };
  for (const Case& c : cases) {
    fake.lastBoot = c.last;
    memcpy(fake.boots, c.boots, sizeof(c.boots));
    fake.engine = c.engine;
    CFandrelInfo info(kFakeProbes);
    int end = Run(info);
    int flags[6];
    info.GetFlags(flags);
    EXPECT_EQ(flags[1], c.slow) << c.boots[1];
    EXPECT_EQ(info.showUsageLine(), c.slow);
    // Neither slow nor low: no advice.
    EXPECT_EQ(end, c.slow ? 0 : 1) << c.boots[1];
    info.Close();
  }
}

// Both limits are exclusive: 3 GiB free is not low and 250 GiB of disks is not small. Slow boots
// need small disks to earn advice, but low space earns it even with 1 TB.
TEST_F(SurveyTest, SpaceAndSizeRules) {
  struct Case {
    const char* name;
    uint64_t sysFree;
    uint64_t total;
    bool slow;
    int end;
    // The order is that of the stat tags: 3g, 150s, 250g, 320g, 5000h, 3000h. A flag is not a
    // plain comparison, as later ones stay 0 when an earlier rule has settled the result. With 250
    // GiB the survey ends there, so the 320g flag is 0 although 250 is below 320, and in the
    // low-space rows the hour flags stay 0 despite 3001 hours.
    int flags[6];
  } cases[] = {
      {"2.99 GiB free is low", 3 * GiB - GiB / 100, 200 * GiB, false, 0, {1, 0, 1, 1, 0, 0}},
      {"3 GiB free is not", 3 * GiB, 200 * GiB, false, 1, {0, 0, 0, 0, 0, 0}},
      {"249.9 GiB of disks", 50 * GiB, 250 * GiB - GiB / 10, true, 0, {0, 1, 1, 1, 1, 1}},
      {"250 GiB of disks", 50 * GiB, 250 * GiB, true, 1, {0, 1, 0, 0, 0, 0}},
      {"low space, 1 TB", 1 * GiB, 1024 * GiB, true, 0, {1, 1, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    fake.sysFree = c.sysFree;
    fake.total = c.total;
    // Changing one boot is enough to switch the slow rule off: 1000 is far under the limit while
    // the other two stay high.
    fake.boots[1] = c.slow ? 150000 : 1000;
    CFandrelInfo info(kFakeProbes);
    EXPECT_EQ(Run(info), c.end) << c.name;
    int flags[6];
    info.GetFlags(flags);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(flags[i], c.flags[i]) << c.name << " flag " << i;
    info.Close();
  }
}

TEST_F(SurveyTest, DestroyedBeforeTheWorkerEnds) {
  // The instance goes while the worker is held inside a probe: the worker
  // ends on its own, writing only into the block it holds, and posts to no
  // window.
  HWND window;
  // A handle of the test's own keeps the event object alive once the instance is gone. Without it
  // there would be nothing left to wait on for the worker's end.
  HANDLE noAdvice;
  ProbeGate gate(fake, FakeSurvey::kMaker);
  {
    CFandrelInfo info(kFakeProbes);
    info.StartSurvey();
    window = info.window();
    ASSERT_EQ(WaitForSingleObject(gate.entered, 15000), WAIT_OBJECT_0);
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), info.noAdviceEvent(), GetCurrentProcess(), &noAdvice, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
  }
  EXPECT_FALSE(IsWindow(window));
  // Proves that destroying the instance did not wait for the worker, which is still inside the
  // maker probe at this point.
  EXPECT_EQ(WaitForSingleObject(noAdvice, 0), WAIT_TIMEOUT) << "the worker is still in the probe";
  SetEvent(gate.gate);
  EXPECT_EQ(WaitForSingleObject(noAdvice, 15000), WAIT_OBJECT_0);
  EXPECT_EQ(fake.calls[FakeSurvey::kSize], 0) << "the stop is seen after the probe";
  CloseHandle(noAdvice);
}

// A stop during one probe lets no probe start after the next stop check.
TEST_F(SurveyTest, StopIsCheckedBetweenProbes) {
  using P = FakeSurvey;
  // Each probe but the first is followed by a stop check. There is none between disk and chassis,
  // so a stop during the disk probe still lets the chassis probe run.
  struct Case {
    P::Probe held;
    P::Probe lastCalled;  // runs before the next check
  } cases[] = {
      {P::kDisk, P::kChassis}, {P::kChassis, P::kChassis}, {P::kMaker, P::kMaker},
      {P::kSize, P::kSize},    {P::kCaption, P::kCaption}, {P::kPowerOn, P::kPowerOn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    FakeSurvey f;
    g_fake = &f;
    ProbeGate gate(f, c.held);
    CFandrelInfo info(kFakeProbes);
    info.StartSurvey();
    ASSERT_EQ(WaitForSingleObject(gate.entered, 15000), WAIT_OBJECT_0);
    info.Close();
    SetEvent(gate.gate);
    ASSERT_EQ(WaitForSingleObject(info.noAdviceEvent(), 15000), WAIT_OBJECT_0);
    EXPECT_FALSE(IsSet(info.adviceReadyEvent()));
    // The enum values follow the call order, so `p <= c.lastCalled` picks the probes that must
    // have run. With the worker held in kDisk, kDisk and kChassis are expected once and the rest
    // zero times.
    for (int p = 0; p < P::kProbes; ++p) EXPECT_EQ(p <= c.lastCalled ? 1 : 0, f.calls[p]) << "probe " << p;
    // Holds even for the rows where the maker probe has answered: what a stopped survey gathered
    // does not reach the getters.
    EXPECT_EQ(info.GetManufacturer(), L"");
  }
}

// The first page closes while its survey is still under way: the next
// one-click page in the process surveys again and gets its advice.
TEST_F(SurveyTest, ClosedBeforeAResultSurveysAgainForTheNextPage) {
  CFandrelInfo info(kFakeProbes);
  fake.hold = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  fake.atHold = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  info.StartSurvey();
  ASSERT_EQ(WaitForSingleObject(fake.atHold, 15000), WAIT_OBJECT_0);
  info.Close();
  HANDLE hold = fake.hold;
  // Cleared so that the second survey passes straight through the first probe. The handle is kept
  // in a local, as the first worker still has to be released with it.
  fake.hold = nullptr;
  SetEvent(hold);
  EXPECT_EQ(Run(info), 0) << "the second page got no disk advice";
  // One call from the stopped survey and one from the new one. A survey stopped before its result
  // does not count as done, unlike a finished one, after which StartSurvey does nothing.
  EXPECT_EQ(fake.enabledCalls, 2);
  info.Close();
  CloseHandle(hold);
  CloseHandle(fake.atHold);
}

// A page closes while its survey is under way; the next page opens while
// that survey is still held in its probe, or after it has ended on the stop.
// Either way the next page surveys again and gets its advice, and the first
// survey, ending later, changes nothing the second found.
TEST_F(SurveyTest, AStoppedSurveyLeavesTheNextPageASurveyOfItsOwn) {
  for (bool firstEndsBeforeTheNextPage : {false, true}) {
    SCOPED_TRACE(firstEndsBeforeTheNextPage ? "the first ended first" : "the first still held");
    FakeSurvey f;
    g_fake = &f;
    CFandrelInfo info(kFakeProbes);
    f.hold = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    f.atHold = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    info.StartSurvey();
    ASSERT_EQ(WaitForSingleObject(f.atHold, 15000), WAIT_OBJECT_0);
    // Refers to the first survey's own event. After the next start, noAdviceEvent() gives a
    // different one, which is why this one can end up set while the check on the second survey's
    // event below finds it clear.
    HANDLE firstEnded = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), info.noAdviceEvent(), GetCurrentProcess(), &firstEnded, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    info.Close();
    HANDLE hold = f.hold;
    f.hold = nullptr;
    if (firstEndsBeforeTheNextPage) {
      SetEvent(hold);
      ASSERT_EQ(WaitForSingleObject(firstEnded, 15000), WAIT_OBJECT_0);
    }
    EXPECT_EQ(Run(info), 0) << "the next page got no disk advice";
    // In the held case this lets the first worker end only now, after the second survey has its
    // result, so a late write from it would show in the checks that follow. In the other case the
    // event is already set and this changes nothing.
    SetEvent(hold);
    EXPECT_EQ(WaitForSingleObject(firstEnded, 15000), WAIT_OBJECT_0);
    EXPECT_EQ(f.enabledCalls, 2);
    EXPECT_EQ(info.GetManufacturer(), L"LENOVO");
    EXPECT_EQ(info.catalogueId(), 342);
    EXPECT_TRUE(IsSet(info.adviceReadyEvent()));
    EXPECT_FALSE(IsSet(info.noAdviceEvent()));
    info.Close();
    CloseHandle(firstEnded);
    CloseHandle(hold);
    CloseHandle(f.atHold);
  }
}

// More than 3000 hours is required: 3000 gives no advice, 3001 does. Zero stands apart, as a disk
// without a reading still gets the advice but sets neither hour flag. Both hour flags go up
// together at 3001.
TEST_F(SurveyTest, PowerOnHoursRule) {
  struct Case {
    uint32_t hours;
    int end;
    int hourFlags;
  } cases[] = {{3000, 1, 0}, {3001, 0, 1}, {0, 0, 0}};
  for (const Case& c : cases) {
    fake.hours = c.hours;
    CFandrelInfo info(kFakeProbes);
    EXPECT_EQ(Run(info), c.end) << c.hours;
    int flags[6];
    info.GetFlags(flags);
    EXPECT_EQ(flags[4], c.hourFlags) << c.hours;
    EXPECT_EQ(flags[5], c.hourFlags) << c.hours;
    info.Close();
  }
}

// Results appear all together or not at all. With an empty caption, for instance, the maker and
// enclosure have already been read, yet their getters still return nothing.
TEST_F(SurveyTest, FailedProbesLeaveNoTexts) {
  for (int step = 0; step < 4; ++step) {
    FakeSurvey f;
    g_fake = &f;
    if (step == 0) f.diskOk = false;
    if (step == 1) f.model.clear();
    if (step == 2) f.caption.clear();
    if (step == 3) f.chassis = 0;  // the enclosure could not be told
    CFandrelInfo info(kFakeProbes);
    EXPECT_EQ(Run(info), 1) << step;
    EXPECT_EQ(info.GetManufacturer(), L"") << step;
    EXPECT_EQ(info.GetDiskCaption(), L"") << step;
    EXPECT_EQ(info.chassisKind(), 0) << step;
    info.Close();
  }
}

// Enclosure 1 gets its advice with the fixed id 342 and without a catalogue query, so no kernel is
// needed here. The texts come from the fake's numbers, such as 200 GiB shown as "200G".
TEST_F(SurveyTest, DesktopGetsTheHybridAdviceOnceAndTheGetters) {
  CFandrelInfo info(kFakeProbes);
  ASSERT_EQ(Run(info), 0);
  EXPECT_EQ(info.adviceKind(), 0);
  EXPECT_EQ(info.catalogueId(), 342);
  EXPECT_EQ(info.diskKind(), L"ssdisk");
  EXPECT_EQ(info.GetUpgradeAdviceText(), kHybridAdviceTextA);
  EXPECT_EQ(info.GetManufacturer(), L"LENOVO");
  EXPECT_EQ(info.GetModel(), L"20B7");
  EXPECT_EQ(info.GetDiskTypeText(), L"机械硬盘");
  EXPECT_EQ(info.GetRotationText(), L"7200转/分");
  EXPECT_EQ(info.GetVolumeText(), L"200G");
  EXPECT_EQ(info.GetUsageText(), L"共 42 次，累计 3001 小时");
  // Only the DirectX part is compared, since it is the piece of this text that the fake supplies.
  std::wstring system = info.GetSystemText();
  EXPECT_NE(system.find(L"(DirectX 9.0c)"), std::wstring::npos) << system;
  EXPECT_EQ(info.FormatAdviceStatTags(), L"<3g=0><150s=1><250g=1><320g=1><5000h=1><3000h=1>");

  info.StartSurvey();
  info.StartSurvey();
  EXPECT_EQ(fake.enabledCalls, 1) << "the survey runs once";

  // A message-only window (no broadcast reaches it) that the page's close
  // takes down.
  HWND w = info.window();
  ASSERT_TRUE(IsWindow(w));
  EXPECT_TRUE(velox_test::IsMessageOnlyWindow(w));
  EXPECT_FALSE(IsWindowVisible(w));
  info.Close();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_TRUE(IsSet(info.stopEvent()));
}

// --- advice through the stand-in kernel ----------------------------------------

namespace {

HMODULE g_kernel;

// F cannot be deduced and must be spelled out at each call, with `__stdcall` where the export uses
// it, because the cast checks nothing. A name that is not exported gives null, and calling that
// crashes.
template <class F>
F Kfn(const char* name) {
  return reinterpret_cast<F>(GetProcAddress(g_kernel, name));
}

std::vector<std::wstring>* g_opened;
void RecordOpen(const wchar_t* address) { g_opened->push_back(address); }

UINT g_listenerMessage;
std::vector<HWND>* g_told;
// Notes which window was told. `g_told` and `g_listenerMessage` must be set before a listener is
// made, since messages already come through here during window creation.
LRESULT CALLBACK ListenerProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == g_listenerMessage) g_told->push_back(w);
  return DefWindowProcW(w, m, wp, lp);
}

HWND MakeListener() {
  // The static initializer registers the class on the first call only; registering the same name
  // again would fail. The windows are not shown.
  static ATOM atom = [] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ListenerProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"velox_survey_listener";
    return RegisterClassW(&wc);
  }();
  (void)atom;
  return CreateWindowExW(WS_EX_TOOLWINDOW, L"velox_survey_listener", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// Neither path contains the other, so a reply scripted for one query cannot be mistaken for the
// other's.
const wchar_t kSsdPart[] = L"/apissd/get_ssdid/";
const wchar_t kHybridPart[] = L"/apissd/get_hybrid_ssdid/";
const wchar_t kFound1234[] = L"{\"result\":\"succ\",\"errmsg\":0,\"ssd_id\":\"1234\"}";
// A proper answer that nothing was found. It leads on to the next step, the hybrid query or the
// fixed advice, whereas a failed request ends the survey without advice.
const wchar_t kNotFound[] = L"{\"result\":\"fail\",\"errmsg\":1,\"errno\":[]}";

class AdviceTest : public SurveyTest {
 protected:
  void SetUp() override {
    SurveyTest::SetUp();
    // Enclosure 2 sends the survey through the catalogue, which enclosure 1 skips.
    fake.chassis = 2;
    if (!g_kernel) g_kernel = LoadLibraryW((velox_test::BinFolder() + L"\\wbxkernl.dll").c_str());
    ASSERT_NE(g_kernel, nullptr) << "wbxkernl.dll missing from the bin folder";
    saved = g_pfnWbxPlugin;
    g_pfnWbxPlugin = Kfn<PFN_WbxPlugin>("WbxPlugin");
    Kfn<void(__stdcall*)()>("SandboxKernelClearScripts")();
    Kfn<void(__stdcall*)()>("SandboxKernelClearJournal")();
    // Forgets sends of earlier tests.
    Kfn<BOOL(__stdcall*)(DWORD)>("SandboxKernelWaitForSend")(0);
  }
  void TearDown() override {
    // Lets held replies go, so the query threads end.
    Kfn<void(__stdcall*)()>("SandboxKernelClearScripts")();
    g_pfnWbxPlugin = saved;
  }
  // `kind` is 0 for a normal reply, 1 for a failed request and 2 for a reply that is held back.
  // The assertion returns from this helper only: the test is marked as failed but goes on.
  void Script(const wchar_t* part, const wchar_t* text, int kind = 0) {
    ASSERT_TRUE(
        Kfn<BOOL(__stdcall*)(const wchar_t*, const wchar_t*, int)>("SandboxKernelScriptReply")(part, text, kind));
  }
  std::vector<std::wstring> Sent() {
    std::vector<wchar_t> buf(65536);
    Kfn<int(__stdcall*)(wchar_t*, int)>("SandboxKernelJournal")(buf.data(), static_cast<int>(buf.size()));
    std::vector<std::wstring> urls;
    std::wstring journal = buf.data();
    // Takes the rest of each line after "send ", five characters. For "send abc\n" the end is 8
    // and the length 8 - 0 - 5 = 3. Without a final newline `end` is npos: substr stops at the end
    // of the text and the next find ends the loop.
    for (size_t at = 0; (at = journal.find(L"send ", at)) != std::wstring::npos;) {
      size_t end = journal.find(L'\n', at);
      urls.push_back(journal.substr(at + 5, end - at - 5));
      at = end;
    }
    return urls;
  }
  PFN_WbxPlugin saved = nullptr;
};

}  // namespace

TEST_F(AdviceTest, DesktopSendsNoRequest) {
  fake.chassis = 1;
  CFandrelInfo info(kFakeProbes);
  ASSERT_EQ(Run(info), 0);
  EXPECT_TRUE(Sent().empty());
  info.Close();
}

// The solid-state query comes first, and only a clear "not found" leads to the hybrid one, hence
// two requests in those rows. If that finds nothing either, the fixed id 341 is used. An id that
// does not start with a digit ends the survey after one request, like a failure. Letter case in
// the reply does not matter.
TEST_F(AdviceTest, CatalogueAnswersDecideTheKind) {
  struct Case {
    const char* name;
    const wchar_t* ssd;
    const wchar_t* hybrid;  // NULL: no hybrid script
    int end;
    int kind;
    int32_t id;
    const wchar_t* diskKind;
    const wchar_t* text;
    size_t requests;
  } cases[] = {
      {"solid-state id", kFound1234, nullptr, 0, 1, 1234, L"disk", kSolidStateAdviceText, 1},
      {"upper-case reply", L"{\"RESULT\":\"SUCC\",\"ERRMSG\":0,\"SSD_ID\":\"1234\"}", nullptr, 0, 1, 1234, L"disk",
       kSolidStateAdviceText, 1},
      {"hybrid id", kNotFound, L"{\"result\":\"succ\",\"errmsg\":0,\"ssd_id\":\"77\"}", 0, 2, 77, L"ssdisk",
       kHybridAdviceTextB, 2},
      {"hybrid not found", kNotFound, kNotFound, 0, 3, 341, L"ssdisk", kHybridAdviceTextA, 2},
      {"id starts with a letter", L"{\"result\":\"succ\",\"errmsg\":0,\"ssd_id\":\"x1\"}", nullptr, 1, 0, 0, L"", L"",
       1},
      {"failed request", nullptr, nullptr, 1, 0, 0, L"", L"", 1},
      {"hybrid fails", kNotFound, nullptr, 1, 0, 0, L"", L"", 2},
  };
  for (const Case& c : cases) {
    Kfn<void(__stdcall*)()>("SandboxKernelClearScripts")();
    Kfn<void(__stdcall*)()>("SandboxKernelClearJournal")();
    // A null reply is scripted as a failed request, so a query that a row does not expect fails
    // and also shows in the request count.
    Script(kSsdPart, c.ssd ? c.ssd : L"", c.ssd ? 0 : 1);
    Script(kHybridPart, c.hybrid ? c.hybrid : L"", c.hybrid ? 0 : 1);
    CFandrelInfo info(kFakeProbes);
    EXPECT_EQ(Run(info), c.end) << c.name;
    EXPECT_EQ(info.adviceKind(), c.kind) << c.name;
    EXPECT_EQ(info.catalogueId(), c.id) << c.name;
    EXPECT_EQ(info.diskKind(), c.diskKind) << c.name;
    EXPECT_EQ(info.GetUpgradeAdviceText(), c.text) << c.name;
    // A reply may still be on its way to the journal when the event is set;
    // the count of requests is what was sent.
    std::vector<std::wstring> sent = Sent();
    EXPECT_EQ(sent.size(), c.requests) << c.name;
    info.Close();
  }
}

TEST_F(AdviceTest, QueryUrlsAreSignedAndEncoded) {
  // The maker and model hold characters that would split or cut off a query string if sent as they
  // are: `&`, `=`, `#` and a space, plus two outside ASCII.
  fake.maker = L"A&B \u7535\u8111";
  fake.model = L"X=1#2";
  Script(kSsdPart, kNotFound);
  Script(kHybridPart, kNotFound);
  CFandrelInfo info(kFakeProbes);
  ASSERT_EQ(Run(info), 0);
  std::vector<std::wstring> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  std::wstring key = kSiteCatalogueKey;
  ASSERT_EQ(key.size(), 32u);
  std::wstring ssd = sent[0], hybrid = sent[1];
  EXPECT_EQ(ssd.find(std::wstring(kSiteCatalogueBase) + L"/apissd/get_ssdid/?brand=A%26B%20"), 0u) << ssd;
  size_t model = ssd.find(L"&model=X%3D1%232&stime=1400000000&sign=");
  ASSERT_NE(model, std::wstring::npos) << ssd;
  // The first `&` after the brand is the one that begins the model, so the maker's own `&` went
  // out as %26.
  EXPECT_EQ(ssd.find(L'&', ssd.find(L"brand=")), model) << "the maker adds no key of its own";
  // The signature is taken over the raw maker and model, not their encoded forms. The 6 skips
  // "&sign=", which is the last parameter.
  EXPECT_EQ(ssd.substr(ssd.find(L"&sign=") + 6),
            CatalogueSign(kCatalogueSsdMode, fake.maker, fake.model, 1400000000, key));
  // The hybrid signature covers the model, the time and the key, but not the maker, although the
  // maker is sent in that address too.
  EXPECT_EQ(hybrid.substr(hybrid.find(L"&sign=") + 6), Md5HexOfUtf8(fake.model + L"1400000000" + key));
  EXPECT_EQ(hybrid.find(std::wstring(kSiteCatalogueBase) + L"/apissd/get_hybrid_ssdid/?brand="), 0u) << hybrid;
  EXPECT_NE(std::wstring(kSiteCatalogueBase).find(L".invalid"), std::wstring::npos);
  info.Close();
}

TEST_F(AdviceTest, HeldHybridQueryEndsWithoutAdvice) {
  // Shortens the wait for the catalogue to 200 ms, so the held reply runs out well within the
  // limit of Run.
  auto wait = OverrideHook(CatalogueWaitForTesting(), 200);
  Script(kSsdPart, kNotFound);
  Script(kHybridPart, L"", 2);
  CFandrelInfo info(kFakeProbes);
  EXPECT_EQ(Run(info), 1);
  EXPECT_EQ(info.adviceKind(), 0);
  info.Close();
}

TEST_F(AdviceTest, StopEndsAHeldQueryAtOnce) {
  Script(kSsdPart, L"", 2);
  CFandrelInfo info(kFakeProbes);
  info.StartSurvey();
  // The survey's end reaches the window, which sends the query; pumping
  // until the kernel has it.
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool sent = false;
  // Up to 300 turns of 50 ms, about 15 seconds. Pumping is what gets the query sent, so the test
  // cannot simply block until the kernel has it.
  for (int i = 0; i < 300 && !sent; ++i) {
    PumpUntil(never, never, 50);
    sent = Kfn<BOOL(__stdcall*)(DWORD)>("SandboxKernelWaitForSend")(0) != 0;
  }
  CloseHandle(never);
  ASSERT_TRUE(sent);
  ASSERT_FALSE(IsSet(info.noAdviceEvent()));
  info.Close();
  // This wait does not pump, so the query has to end without any help from this thread's message
  // loop.
  EXPECT_EQ(WaitForSingleObject(info.noAdviceEvent(), 15000), WAIT_OBJECT_0)
      << "the 8-second budget would end it only much later";
  EXPECT_FALSE(IsSet(info.adviceReadyEvent()));
}

// Of three listeners one is told, once: a window destroyed before the result and one registered
// with message 0 get nothing.
TEST_F(AdviceTest, ListenersAndTheUpgradePage) {
  Script(kSsdPart, kFound1234);
  std::vector<HWND> told;
  g_told = &told;
  g_listenerMessage = RegisterWindowMessageW(L"velox_test_advice_ready");
  HWND live = MakeListener(), dead = MakeListener(), silent = MakeListener();
  ASSERT_TRUE(live && dead && silent);
  CFandrelInfo info(kFakeProbes);
  info.AddListener(live, g_listenerMessage);
  info.AddListener(live, g_listenerMessage + 1);  // the first message stays
  info.AddListener(dead, g_listenerMessage);
  info.AddListener(silent, 0);
  DestroyWindow(dead);
  ASSERT_EQ(Run(info), 0);
  HANDLE none[1] = {CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  // The event can be set before the listener's message has been handled, so pumping goes on until
  // it arrives, for at most about 10 seconds.
  for (int i = 0; i < 100 && told.empty(); ++i) PumpUntil(none[0], none[0], 100);
  CloseHandle(none[0]);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], live);

  std::vector<std::wstring> opened;
  g_opened = &opened;
  auto open = OverrideHook(ShellOpenForTesting(), RecordOpen);
  info.OpenUpgradeService();
  ASSERT_EQ(opened.size(), 1u);
  // The address carries the survey's findings: 200 GiB in total, 80 GiB free, 7200 turns and the
  // id from the catalogue.
  EXPECT_EQ(opened[0], std::wstring(kSiteUpgradeBase) +
                           L"/shangmen/disk/?brand=LENOVO&model=20B7&volume=200&un_used=80&speed=7200&ssd_id=1234");
  DestroyWindow(live);
  DestroyWindow(silent);
  info.Close();
}

// --- the engine's boot times --------------------------------------------------

TEST(LatestBootTimes, FromTheSuiteEngine) {
  velox_test::AppPathsGuard appPaths;
  wchar_t suite[MAX_PATH];
  std::wstring relative = velox_test::BinFolder() + L"\\..\\sandbox\\suite";
  // Folds the ".." away, so the registered suite path is a plain one. The output buffer must hold
  // MAX_PATH characters.
  ASSERT_TRUE(PathCanonicalizeW(suite, relative.c_str()));
  appPaths.Set(suite, nullptr);
  uint32_t times[3] = {0, 0, 0};
  ASSERT_TRUE(QueryLatestBootTimes(times));
  // The stand-in engine's boots (vantalopt_items.txt): quick ones.
  EXPECT_EQ(times[0], 41250u);
  EXPECT_EQ(times[1], 38870u);
  EXPECT_EQ(times[2], 45400u);
  // All three times are far below the limit of 150000.
  EXPECT_FALSE(AreRecentBootsSlow(times));

  velox_test::SuiteLayout empty;
  appPaths.Set(empty.Root().c_str(), nullptr);
  uint32_t none[3] = {0, 0, 0};
  EXPECT_FALSE(QueryLatestBootTimes(none)) << "no engine in the suite folder";
}
