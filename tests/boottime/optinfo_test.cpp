// The startup-optimisation summary: the boot costs of optimisable entries,
// which entries it counts and what they cost, and its life beside the
// plug-in kernel.
#include <windows.h>

#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boottime/optinfo.h"
#include "engine/entrystate.h"
#include "tests/common/fake_startopt.h"
#include "tests/common/key_values_guard.h"
#include "tests/common/suite_layout.h"

namespace {

using velox_test::FakeEntry;
using velox_test::FakeLiveObjects;
using velox_test::FakeService;
using velox_test::KeyValuesGuard;
using velox_test::ProbeModule;
using velox_test::SuiteLayout;

// The default advice lets an entry count, so a table row spells out advice only where it is the
// reason for exclusion.
FakeEntry Entry(int32_t kind, int32_t state, int32_t advice = kStartAdviceMayDisable) {
  FakeEntry e;
  e.kind = kind;
  e.state = state;
  e.advice = advice;
  return e;
}

// Boot costs by entry name, and the names that started at this boot.
uint32_t CostByName(IStUpInfo* info) {
  IStUpText* name = nullptr;
  if (FAILED(info->GetName(&name)) || !name) return 0;
  // The text is copied before Release, because the buffer may go away with the name object.
  std::wstring n = name->GetText();
  name->Release();
  // The three costs lie below, above and exactly on the 100 ms floor that the collector applies.
  if (n == L"thirty") return 30;
  if (n == L"slow") return 2500;
  if (n == L"hundred") return 100;
  // 0 means no measured cost. The collector then asks StartedThisBoot, which turns "thistime" into
  // 100 and leaves "unknown" out.
  return 0;
}
int StartedThisBoot(const wchar_t* name) { return lstrcmpW(name, L"thistime") == 0; }

TEST(BootCosts, CollectedFromValidNamedEntries) {
  // CollectOptimizableItems writes expcount to the real registry as a side effect, so the value is
  // put under the guard for the length of the test.
  KeyValuesGuard wrenbox(L"SOFTWARE\\RezuveRadi\\Wrenbox", {L"expcount"});
  auto plugin = [](int32_t state, int32_t subtype) {
    FakeEntry e;
    e.name = L"plugin";
    e.kind = kStartKindPlugin;
    e.state = state;
    e.subtype = subtype;
    return e;
  };
  auto named = [](const wchar_t* name) {
    FakeEntry e;
    e.name = name;
    return e;
  };
  std::vector<FakeEntry> entries = {
      named(L"thirty"),               // 0: raised to 100
      named(L"slow"),                 // 1: as it is
      named(L"hundred"),              // 2
      named(L"thistime"),             // 3: no cost, started this boot: 100
      named(L"unknown"),              // 4: no cost: not in the map
      named(L"slow"),                 // 5: invalid
      named(nullptr),                 // 6: no name object
      named(L"slow"),                 // 7: no extended record
      plugin(kStartStateEnabled, 6),  // 8..11: plug-ins for "expcount"
      plugin(kStartStateDelayed, 7),
      plugin(kStartStateDisabled, 6),
      plugin(kStartStateEnabled, 5),
  };
  // Entries 5 and 7 are named "slow" and would cost 2500 if they were read, so their absence from
  // the map proves they were skipped.
  entries[5].invalid = 1;
  entries[7].hasEx = false;
  // Taken before the service exists. An equal count after its Release means that neither the
  // service nor an entry object leaked a reference.
  LONG liveBefore = FakeLiveObjects();
  {
    auto* service = new FakeService(entries);
    BootCostSources sources = {&CostByName, &StartedThisBoot};
    BootCostMap map = CollectOptimizableItems(service, sources);
    // Keys are entry indices, so skipped entries leave gaps and do not shift later ones. An entry
    // without a cost has no key at all, not a key with 0.
    BootCostMap expected = {{0, 100}, {1, 2500}, {2, 100}, {3, 100}};
    EXPECT_EQ(map, expected);
    service->Release();
  }
  EXPECT_EQ(FakeLiveObjects(), liveBefore) << "every entry object released";
  DWORD expcount = 99, size = sizeof(expcount);
  ASSERT_EQ(SHGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RezuveRadi\\Wrenbox", L"expcount", nullptr, &expcount, &size),
            ERROR_SUCCESS);
  // Entries 8 and 9 count, so a delayed plug-in is taken as running. Entry 10 is disabled and
  // entry 11 has subtype 5.
  EXPECT_EQ(expcount, 2u) << "running plug-ins of subtype 6 or 7";
}

TEST(BootCosts, NoServiceNoCosts) {
  EXPECT_TRUE(CollectOptimizableItems(nullptr).empty());
  BootCostMap map;
  // The indices are valid input, but with a null service the map must come back untouched.
  ComputeItemDelayCosts({0, 1}, map, nullptr);
  EXPECT_TRUE(map.empty());
}

TEST(Summary, CountsWhatAnOptimisationWouldImprove) {
  std::vector<FakeEntry> entries = {
      Entry(kStartKindRun, kStartStateEnabled),                     // 0: free to disable
      Entry(kStartKindRun, kStartStateDisabled),                    // 1: blocking flag A
      Entry(kStartKindPlugin, kStartStateEnabled),                  // 2: plug-ins never
      Entry(kStartKindRun, kStartStateEnabled),                     // 3: invalid
      Entry(kStartKindRun, kStartStateEnabled),                     // 4: excluded
      Entry(kStartKindRun, kStartStateEnabled, kStartAdviceStart),  // 5: start advised
      Entry(kStartKindService, kStartStateEnabled),                 // 6: blocking flag B
      Entry(kStartKindRunLinked, kStartStateDisabled),              // 7: judged by 8
      Entry(kStartKindTask, kStartStateEnabled),                    // 8
      Entry(kStartKindRunLinked, kStartStateEnabled),               // 9: linked to 5
      Entry(kStartKindRunLinked, kStartStateEnabled),               // 10: no linked entry
      Entry(kStartKindRun, kStartStateEnabled),                     // 11: no extended record
      Entry(kStartKindRun, kStartStateEnabled),                     // 12: no info
  };
  entries[1].blockA = 1;
  // The plug-in, the invalid and the excluded entry carry flag A as well. That flag admits entry 1
  // even with the switch off, so these rows show that their own exclusions outrank it.
  entries[2].blockA = 1;
  entries[3].invalid = 1;
  entries[3].blockA = 1;
  entries[4].summaryExcluded = 1;
  entries[4].blockA = 1;
  // Flag B works the other way: entry 6 is enabled and otherwise free, yet it is counted with
  // neither setting.
  entries[6].blockB = 1;
  // Entry 7 is disabled itself but counts, because the summary judges the linked entry 8 in its
  // place. The cost is still looked up under 7. Entry 9 falls out because entry 5 has start
  // advised.
  entries[7].linked = 8;
  entries[9].linked = 5;
  // Entries 11 and 12 cannot be judged without both of their records. Their cost of 5000 would
  // make a wrong count visible in the total too.
  entries[11].hasEx = false;
  entries[12].hasInfo = false;
  // Costs as the boot-cost map holds them; 1 to 99 counts as 100.
  BootCostMap costs = {{0, 40}, {2, 5000}, {3, 5000}, {7, 250}, {11, 5000}, {12, 5000}};

  // With faw 1, entry 0 adds its 40 raised to 100, entry 7 adds 250, and entries 1 and 8 have no
  // cost and add 0: four entries, 350 ms. With faw 0 only entry 1 is left, at 0 ms.
  struct Case {
    int faw;
    int32_t count, total;
  } const cases[] = {
      {1, 4, 100 + 0 + 250 + 0},  // entries 0, 1, 7, 8
      {0, 1, 0},                  // only what blocking flag A admits: entry 1
  };
  LONG liveBefore = FakeLiveObjects();
  for (const Case& c : cases) {
    auto* service = new FakeService(entries);
    // Both start at -1, so an output that is not written cannot pass for 0.
    int32_t count = -1, total = -1;
    SummarizeStartupEntries(service, c.faw, costs, &count, &total);
    EXPECT_EQ(count, c.count) << "faw " << c.faw;
    EXPECT_EQ(total, c.total) << "faw " << c.faw;
    service->Release();
  }
  EXPECT_EQ(FakeLiveObjects(), liveBefore) << "every entry object released";
}

TEST(Summary, StateChainOfLinkedEntries) {
  // The entry under test sits at index 0 and its possible link at index 1, so linked = 1 resolves
  // inside the two-entry service.
  struct Case {
    const char* name;
    FakeEntry entry, linked;
    int faw;
    int expected;
  };
  FakeEntry run = Entry(kStartKindRun, kStartStateEnabled);
  FakeEntry seven = Entry(kStartKindRunLinked, kStartStateEnabled);
  seven.linked = 1;
  FakeEntry delayed = Entry(kStartKindRun, kStartStateDelayed);
  FakeEntry keep = Entry(kStartKindRun, kStartStateEnabled, kStartAdviceKeep);
  FakeEntry sevenNoLink = seven;
  sevenNoLink.linked = -1;
  // Here the entry's own state is tested before its link, so a disabled kind 7 entry fails even
  // though the linked one is free. The summary differs, since it moves to the linked entry first.
  FakeEntry sevenDisabled = seven;
  sevenDisabled.state = kStartStateDisabled;
  FakeEntry disabled = Entry(kStartKindRun, kStartStateDisabled);
  const Case cases[] = {
      {"switch off", run, run, 0, 0},
      {"enabled run entry", run, run, 1, 1},
      {"delayed", delayed, run, 1, 0},
      {"keep as is", keep, run, 1, 0},
      {"kind 7, linked entry free", seven, run, 1, 1},
      {"kind 7, linked entry delayed", seven, delayed, 1, 0},
      {"kind 7 itself disabled", sevenDisabled, run, 1, 0},
      {"kind 7 without a linked entry", sevenNoLink, run, 1, 0},
      {"switch off, kind 7", seven, run, 0, 0},
      {"kind 7, linked entry disabled", seven, disabled, 1, 0},
  };
  for (const Case& c : cases) {
    auto* service = new FakeService({c.entry, c.linked});
    IStUpInfo* info = nullptr;
    IStUpInfoEx* ex = nullptr;
    // GetInfo and GetInfoEx each hand out a reference, which is given back at the end of the loop
    // body.
    ASSERT_EQ(service->GetInfo(0, &info), S_OK);
    ASSERT_EQ(service->GetInfoEx(0, &ex), S_OK);
    EXPECT_EQ(TestItemStateChain(ex, info, c.faw), c.expected) << c.name;
    info->Release();
    ex->Release();
    service->Release();
  }
  // Null records give 0 even with the switch on, so callers need not test for them first.
  EXPECT_EQ(TestItemStateChain(nullptr, nullptr, 1), 0);
  EXPECT_FALSE(IsSummaryCandidate(nullptr, nullptr, 1));
}

// --- With the stand-in kernel, through a probe copy ---

// Four entries: a free run entry, a disabled one with blocking flag A, a
// plug-in and an invalid entry.
const char kEntries[] =
    "[entry]\nname = Alpha\nkind = 4\nstate = 2\nadvice = 0\n\n"
    "[entry]\nname = Beta\nkind = 4\nstate = 0\nblocka = 1\n\n"
    "[entry]\nname = Plug\nkind = 10\nstate = 2\nblocka = 1\nsubtype = 6\n\n"
    "[entry]\nname = Gone\nkind = 4\nstate = 2\ninvalid = 1\nblocka = 1\n";

struct SummarySuite {
  // Declared first and so destroyed last: the folder outlives the probe module loaded from it.
  SuiteLayout layout;
  ProbeModule probe{nullptr};
  HMODULE kernel = nullptr;  // keeps the kernel's journal readable after a shutdown
  explicit SummarySuite(bool withKernel = true, bool faw = true) {
    layout.Touch(L"RezuveRadi.exe");
    if (withKernel) {
      layout.Copy(L"wbxkernl.dll", L"WrenBox\\wbxkernl.dll");
      layout.Write(L"WrenBox\\startup_entries.txt", kEntries);
      // This adds a module reference of the test's own, so the DLL stays mapped when the probe
      // lets go of it.
      kernel = LoadLibraryW(layout.Path(L"WrenBox\\wbxkernl.dll").c_str());
    }
    // Without this file the switch counts as off, which is the faw = false half of the first test
    // below.
    if (faw) layout.Write(L"WrenBox\\Coravels.ini", "[SysOptSwitch]\r\nfaw=1\r\n");
    probe = layout.LoadProbe(L"WrenBox");
    probe.SetDriverAnswer(1);
  }
  // The probe shuts the kernel down before the last module reference goes, so the kernel's code is
  // still mapped while it runs. The probe is checked because the constructor does not insist that
  // it loaded.
  ~SummarySuite() {
    if (probe) probe.fn<void (*)()>("ProbeShutdownPluginKernel")();
    if (kernel) FreeLibrary(kernel);
  }
  IStartupOptimizeInfo* Create() const { return probe.fn<IStartupOptimizeInfo* (*)()>("ProbeCreateStartupInfo")(); }
  bool Bound() const { return probe.fn<int (*)()>("ProbeKernelBound")() != 0; }
  std::wstring Journal() const {
    static wchar_t buf[8192];
    // The buffer is static and keeps text from an earlier call, so it is emptied in case the
    // export writes nothing.
    buf[0] = 0;
    reinterpret_cast<int(__stdcall*)(wchar_t*, int)>(GetProcAddress(kernel, "SandboxKernelJournal"))(buf, 8192);
    return buf;
  }
  size_t Count(const std::wstring& line) const {
    std::wstring j = Journal();
    size_t n = 0;
    // Counts substrings, not whole lines, so the text searched for must not occur inside other
    // journal lines.
    for (size_t p = j.find(line); p != std::wstring::npos; p = j.find(line, p + 1)) ++n;
    return n;
  }
};

TEST(SummaryObject, ComputesFromTheServiceOfTheKernel) {
  for (bool faw : {true, false}) {
    // A new suite for each setting gives each probe its own folder and its own ini file.
    SummarySuite suite(true, faw);
    ASSERT_TRUE(suite.probe);
    ASSERT_NE(suite.kernel, nullptr);
    IStartupOptimizeInfo* info = suite.Create();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Compute(), 1);
    int32_t count = -1, total = -1;
    EXPECT_EQ(info->GetCount(&count), 1);
    EXPECT_EQ(info->GetTotalDelay(&total), 1);
    EXPECT_EQ(count, faw ? 2 : 1) << "Alpha needs the switch, Beta has flag A";
    EXPECT_EQ(total, 0) << "the boot library knows no costs yet";
    // Abort answers 1 here and 0 in the test without a kernel, the same split as Compute.
    EXPECT_EQ(info->Abort(), 1);
    info->Release();
  }
}

TEST(SummaryObject, WithoutAKernelNothingIsComputed) {
  // Set up before the suite, so it is in effect when the probe loads and is destroyed after the
  // suite.
  velox_test::AppPathsGuard appPaths;
  appPaths.Set(nullptr, nullptr);
  SummarySuite suite(false);
  ASSERT_TRUE(suite.probe);
  IStartupOptimizeInfo* info = suite.Create();
  EXPECT_EQ(info->Compute(), 0);
  // Starts at -1 to show that GetCount writes a real 0 after a failed Compute.
  int32_t count = -1;
  info->GetCount(&count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(info->Abort(), 0);
  info->Release();
}

// The last Release shuts the kernel down on two conditions: this object's Compute did the binding,
// and no other kernel object is alive. The first block meets both, the second breaks the latter
// and the third the former.
TEST(SummaryObject, UnloadsOnlyItsOwnIdleKernel) {
  using CreateObj = IWbxPlugin* (*)(int32_t);
  using ReleaseObj = void (*)(IWbxPlugin*);
  {
    // It bound the kernel and nothing else holds an object: unloaded, and a
    // later user binds again.
    SummarySuite suite;
    IStartupOptimizeInfo* info = suite.Create();
    ASSERT_EQ(info->Compute(), 1);
    EXPECT_TRUE(suite.Bound());
    info->Release();
    EXPECT_EQ(suite.Count(L"shutdown"), 1u);
    EXPECT_FALSE(suite.Bound());
    EXPECT_EQ(suite.probe.fn<int (*)()>("ProbeEnsurePluginKernel")(), 1);
    // One init comes from Compute and one from the new binding after the shutdown.
    EXPECT_EQ(suite.Count(L"init"), 2u);
  }
  {
    // Another holder still has a kernel object: the kernel stays, and the
    // object keeps working.
    SummarySuite suite;
    IStartupOptimizeInfo* info = suite.Create();
    ASSERT_EQ(info->Compute(), 1);
    IWbxPlugin* held = suite.probe.fn<CreateObj>("ProbeCreateKernelObject")(kWbxStartOptimize);
    ASSERT_NE(held, nullptr);
    info->Release();
    EXPECT_EQ(suite.Count(L"shutdown"), 0u);
    EXPECT_TRUE(suite.Bound());
    // 4 is the service's raw count, with the plug-in and the invalid entry included, unlike the
    // summary's 2.
    EXPECT_EQ(static_cast<IStartOptimize2*>(held)->GetCount(), 4);
    // Given back before the suite ends, because its destructor shuts the kernel down.
    suite.probe.fn<ReleaseObj>("ProbeReleaseKernelObject")(held);
  }
  {
    // The kernel was bound before: someone else's, left alone.
    SummarySuite suite;
    // Binding before Compute is what makes the kernel someone else's from the object's point of
    // view.
    ASSERT_EQ(suite.probe.fn<int (*)()>("ProbeEnsurePluginKernel")(), 1);
    IStartupOptimizeInfo* info = suite.Create();
    ASSERT_EQ(info->Compute(), 1);
    info->Release();
    EXPECT_EQ(suite.Count(L"shutdown"), 0u);
    EXPECT_TRUE(suite.Bound());
  }
}

}  // namespace
