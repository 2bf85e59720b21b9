// The boot-time item library with its gates and service lists, the
// time-reference table, the boot process log with its costs, and the cost
// matching in both modes.
#include "boottime/bootlibrary.h"

#include "boottime/bootdata.h"
#include "tests/boottime/boot_fixture.h"

namespace {

using boot_test::BootFixture;
using bootenc::ProcessRecord;

class Library : public BootFixture {};

// The stored item is split at "####" and the number of fields decides its layout: three are path,
// name and cost, two are path and cost with the name left empty. The four-field item matches
// neither and is dropped, so three stored items give two entries and c.exe moves up to position 1.
TEST_F(Library, EntriesWithTheirFieldCounts) {
  WriteLibrary({L"C:\\A\\a.exe####Alpha####1200", L"C:\\B\\b.exe####x####y####900", L"C:\\C\\c.exe####350"});
  BootItemLibrary library;
  EXPECT_TRUE(library.Load());
  // A fatal check, because the lines below index the vector and would read past its end if an
  // entry were lost.
  ASSERT_EQ(library.entries.size(), 2u);
  EXPECT_EQ(library.entries[0].path, CString(L"C:\\A\\a.exe"));
  EXPECT_EQ(library.entries[0].name, CString(L"Alpha"));
  EXPECT_EQ(library.entries[0].cost, 1200);
  EXPECT_EQ(library.entries[1].path, CString(L"C:\\C\\c.exe"));
  EXPECT_TRUE(library.entries[1].name.IsEmpty());
  EXPECT_EQ(library.entries[1].cost, 350);
}

TEST_F(Library, AServiceHostKeepsItsOwnList) {
  // Entry 1 decodes to nothing usable; the host is the last entry, stored
  // under index 2 but at position 1.
  WriteLibrary({L"C:\\A\\a.exe####100", L"broken", L"C:\\Windows\\System32\\SVCHOST.exe####svchost####900"});
  // Sections carry the stored index, while serviceLists is keyed by position in entries. Section
  // [2] must therefore end up under key 1. A lookup that used the position for the section name
  // would pick up "wrong" from section [1].
  WriteDataFile(L"svdl.ini", "[2]\r\nvalue=" + bootenc::LibraryValue("audiosrv,wuauserv") +
                                 "\r\n[1]\r\nvalue=" + bootenc::LibraryValue("wrong") + "\r\n");
  BootItemLibrary library;
  ASSERT_TRUE(library.Load());
  ASSERT_EQ(library.serviceLists.size(), 1u);
  ASSERT_TRUE(library.serviceLists.count(1));
  EXPECT_EQ(library.serviceLists[1], (std::set<CString>{L"audiosrv", L"wuauserv"}));
}

// Load succeeds when the library's ckey and the registry's default value are equal, letter case
// included, and not empty. Two empty keys are equal and still fail, so a machine with neither
// value set does not pass the gate.
TEST_F(Library, Gates) {
  struct Case {
    const char* what;
    const wchar_t* ckey;
    const wchar_t* registry;  // NULL: no default value
    bool loads;
  } const cases[] = {
      {"equal keys", L"20240603081530", L"20240603081530", true},
      {"letter case differs", L"Stamp-A", L"stamp-a", false},
      {"no registry value", L"20240603081530", nullptr, false},
      {"empty keys", L"", L"", false},
  };
  for (const Case& c : cases) {
    ClearRegistry();
    WriteLibrary({L"C:\\A\\a.exe####100"}, c.ckey);
    // Deleted after WriteLibrary, so that the registry holds nothing but what the case sets next;
    // with a NULL registry entry there is then no default value to compare.
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, boot_test::kBootKey);
    if (c.registry) SetBootKey(c.registry);
    BootItemLibrary library;
    EXPECT_EQ(library.Load() != FALSE, c.loads) << c.what;
  }
  for (int stat : {1, 2}) {
    SetBootKey(boot_test::kStamp, stat);
    BootItemLibrary library;
    // The mode is already known after construction, without a call to Load: stat 1 gives listMode
    // 0 and stat 2 gives 1. A test that needs a certain mode must set the registry before it
    // creates the library.
    EXPECT_EQ(library.listMode, stat == 1 ? 0 : 1) << stat;
  }
}

TEST_F(Library, WbxExtraInfo2WhenThereIsNoBootItemIni) {
  std::string ini = "[btl]\r\nckey=" + boot_test::Gbk(boot_test::kStamp) +
                    "\r\ncount=1\r\n0=" + bootenc::LibraryValue("C:\\A\\a.exe####100") + "\r\n";
  WriteDataFile(L"wbxextrainfo2.ini", ini);
  SetBootKey(boot_test::kStamp);
  BootItemLibrary library;
  // The path is checked before Load because the constructor makes the choice of file; Load then
  // reads the same [btl] layout from it.
  EXPECT_EQ(library.iniPath, CString(DataFile(L"wbxextrainfo2.ini").c_str()));
  EXPECT_TRUE(library.Load());
}

// The count is an upper bound and not a promise. A loop that ran up to it would try two billion
// keys for two entries.
TEST_F(Library, AHugeCountStopsWhereTheEntriesEnd) {
  WriteLibrary({L"C:\\A\\a.exe####100", L"C:\\B\\b.exe####200"}, boot_test::kStamp, L"2000000000");
  BootItemLibrary library;
  EXPECT_TRUE(library.Load());
  EXPECT_EQ(library.entries.size(), 2u);
}

TEST_F(Library, EveryStoredKeyBelowTheCountIsReadHoweverFarApart) {
  // Only the last of 300 keys is stored, far past any run of missing keys;
  // a key at or beyond the count is not an entry.
  std::vector<std::wstring> entries(302);
  // Index 299 is the highest one below the count of 300 and must be read; 301 is stored as well
  // but lies beyond the count. Together with the huge count above, this rules out both stopping at
  // a gap and stepping through all numbers.
  entries[299] = L"C:\\A\\late.exe####700";
  entries[301] = L"C:\\A\\beyond.exe####800";
  WriteLibrary(entries, boot_test::kStamp, L"300");
  BootItemLibrary library;
  EXPECT_TRUE(library.Load());
  ASSERT_EQ(library.entries.size(), 1u);
  EXPECT_EQ(library.entries[0].path, CString(L"C:\\A\\late.exe"));
  EXPECT_EQ(library.entries[0].cost, 700);
}

TEST_F(Library, TimeReferences) {
  // Records are separated by "$$$". Those starting with 18 apply under OS 5 and those with 17
  // under OS 1. A record starting with 19 adds a name to the set behind Contains if it has two
  // fields, so "19,x,y" adds nothing.
  WriteTimeReferences(L"18,Name,1.5$$$17,Name,2.5$$$18,a,0.7$$$18,a,9$$$19,AudioSrv$$$19,x,y$$$18,b");
  struct Case {
    int os;
    const wchar_t* name;
    uint32_t ms;
  } const cases[] = {
      {5, L"name", 1500}, {5, L"NAME", 1500}, {1, L"name", 2500},  {5, L"a", 699},
      {1, L"a", 60},      {5, L"b", 60},      {5, L"unknown", 60},
  };
  // Names are compared without regard to case, and 60 ms stands in where no usable record exists:
  // "a" under OS 1, "b" with its missing time, and an unknown name. For "a" under OS 5 the first
  // record counts, not the later 9. Its 0.7 s has no exact binary form and lies slightly below, so
  // truncation gives 699 ms.
  for (const Case& c : cases) {
    // The table is cached after its first use, so the reset has to come before the OS is changed
    // and the table fetched; otherwise later cases would see the first case's records.
    ResetBootCachesForTesting();
    SetOs(c.os);
    const TimeReferenceTable* table = GetTimeReferenceTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Lookup(c.name), c.ms) << c.name << " os " << c.os;
    EXPECT_TRUE(table->Contains(L"audiosrv"));
    EXPECT_FALSE(table->Contains(L"x"));
  }
  ResetBootCachesForTesting();
  SetOs(1);
  // Parses straight into the cached table, which is why the next call to GetTimeReferenceTable
  // sees the record. The two names differ only in case and so compete for one key.
  ParseTimeReferenceText(CString(L"17,late,1$$$17,Late,2"), *const_cast<TimeReferenceTable*>(GetTimeReferenceTable()));
  EXPECT_EQ(GetTimeReferenceTable()->Lookup(L"late"), 1000u) << "the first record wins";
}

// --- Process log -------------------------------------------------------------

ProcessRecord Proc(uint32_t pid, uint32_t parent, const char* path, uint32_t ticks = 0) {
  ProcessRecord r;
  r.pid = pid;
  r.parentPid = parent;
  r.path = path;
  // All ticks go into the user time; a test that needs kernel time sets it on the returned record.
  r.userTime = ticks;
  return r;
}

ProcessRecord Boot(uint32_t elapsedMs) {
  ProcessRecord r;
  // In the boot record the time fields have another meaning: userTime is the length of the boot in
  // milliseconds, which the processes share out among themselves, and kernelTime is idle time in
  // ticks. 420000 ticks at 10000 per millisecond make 42 ms.
  r.userTime = elapsedMs;
  r.kernelTime = 420000;
  r.path = "boot";
  return r;
}

class ProcessLog : public BootFixture {
 protected:
  // The fixture owns the tree. Each call frees the previous one, so node pointers taken from an
  // earlier Load or Find must not be used afterwards.
  proc::CProcessTree* Load() {
    delete m_root;
    // Cleared before loading, since a missing log has to give NULL; a stale pointer here would be
    // returned as a result and deleted a second time in TearDown.
    m_root = nullptr;
    LoadProcessLog(&m_root);
    return m_root;
  }
  void TearDown() override {
    delete m_root;
    BootFixture::TearDown();
  }
  // Walks the tree with an explicit stack and leaves out the root, whose pid belongs to no record.
  // The last child is visited first, so with duplicate pids the result need not be the first
  // record. The walk relies on the tree having no cycles.
  static proc::CProcessTree* Find(proc::CProcessTree* root, uint32_t pid) {
    std::vector<proc::CProcessTree*> stack(1, root);
    while (!stack.empty()) {
      proc::CProcessTree* n = stack.back();
      stack.pop_back();
      if (n != root && uint32_t(n->pid) == pid) return n;
      stack.insert(stack.end(), n->children.begin(), n->children.end());
    }
    return nullptr;
  }
  proc::CProcessTree* m_root = nullptr;
};

TEST_F(ProcessLog, TreeAndFields) {
  ProcessRecord app = Proc(200, 100, "C:\\Apps\\App.exe", 3000);
  // User and kernel time both count, so this process has 3000 + 1000 = 4000 ticks. Explorer's 6000
  // bring the total to 10000; the boot record's own times are not part of that sum.
  app.kernelTime = 1000;
  WriteProcessLog({Boot(10000), Proc(100, 4, "C:\\Windows\\Explorer.EXE", 6000), app,
                   Proc(300, 200, "C:\\Windows\\System32\\Helper.exe", 0)});
  proc::CProcessTree* root = Load();
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->children.size(), 2u) << "the boot record and explorer (its parent is not listed)";
  proc::CProcessTree* child = Find(root, 200);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->parent, Find(root, 100));
  EXPECT_EQ(child->path, CString(L"c:\\apps\\app.exe"));
  EXPECT_EQ(child->kernelTime, 1000);
  EXPECT_EQ(child->cost, 4000u) << "4000 of 10000 ticks of a 10 s boot";
  EXPECT_EQ(Find(root, 300)->isSystem32, 1);
  EXPECT_EQ(Find(root, 300)->cost, 1u) << "no processor time still costs 1 ms";
  // The boot record comes first in the log and has no listed parent, so it is the root's first
  // child. Its cost is taken from the idle ticks and not from a share.
  EXPECT_EQ(root->children[0]->cost, 42u) << "the boot record: idle ticks in ms";
}

TEST_F(ProcessLog, SizeLimit) {
  std::vector<std::string> texts = {bootenc::RecordText(Proc(7, 1, "C:\\p.exe", 10))};
  std::string log = bootenc::ProcessLog(texts);
  std::string exact = log + std::string(kProcessLogMaxBytes - log.size(), '\n');
  // The log is stored as two-byte characters, so the padding must be line feeds with a zero high
  // byte. The loop starts one past the log's end to hit the high bytes and leaves the '\n' in the
  // low ones.
  for (size_t i = log.size() + 1; i < exact.size(); i += 2) exact[i] = '\0';
  WriteDataFile(L"Proc.dat", exact);
  ASSERT_NE(Load(), nullptr);
  EXPECT_NE(Find(m_root, 7), nullptr) << "exactly 1 MiB is read";
  WriteDataFile(L"Proc.dat", exact + "\n");
  ASSERT_NE(Load(), nullptr);
  // An oversized log still gives a root, only without children, whereas the missing file at the
  // end of the test gives NULL. Callers can tell the two apart.
  EXPECT_TRUE(m_root->children.empty()) << "one byte more: no records";
  WriteDataFile(L"Proc.dat", log + "x");
  ASSERT_NE(Load(), nullptr);
  EXPECT_NE(Find(m_root, 7), nullptr) << "an odd byte count ends at the last whole character";
  DeleteFileW(DataFile(L"Proc.dat").c_str());
  EXPECT_EQ(Load(), nullptr);
}

TEST_F(ProcessLog, SelfParentsAndCyclesHangBelowTheRoot) {
  // Record 10 names itself as parent, and 20 and 30 name each other. Linked as written, these
  // nodes would be unreachable from the root, and a walk upwards from them would never end.
  WriteProcessLog({Boot(1000), Proc(10, 10, "C:\\self.exe", 5), Proc(20, 30, "C:\\a.exe", 5),
                   Proc(30, 20, "C:\\b.exe", 5), Proc(40, 30, "C:\\c.exe", 5)});
  proc::CProcessTree* root = Load();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Find(root, 10)->parent, root);
  EXPECT_EQ(Find(root, 40)->parent, Find(root, 30));
  // a and b point at each other: one of them ends below the root.
  proc::CProcessTree* a = Find(root, 20);
  proc::CProcessTree* b = Find(root, 30);
  EXPECT_TRUE(a->parent == root || b->parent == root);
  size_t count = 0;
  std::vector<proc::CProcessTree*> all;
  root->CollectByPath(L"c:\\a.exe", all);
  root->CollectByPath(L"c:\\b.exe", all);
  root->CollectByPath(L"c:\\self.exe", all);
  count = all.size();
  // Three nodes for three paths show that cutting the cycle neither loses a node nor hangs it in
  // two places.
  EXPECT_EQ(count, 3u) << "every node once";
}

TEST_F(ProcessLog, TwoRecordsClaimingTheParentsPid) {
  WriteProcessLog({Boot(1000), Proc(50, 1, "C:\\first.exe", 5), Proc(50, 1, "C:\\second.exe", 5),
                   Proc(60, 50, "C:\\child.exe", 5)});
  proc::CProcessTree* root = Load();
  ASSERT_NE(root, nullptr);
  // Goes through the child's parent pointer and not through Find(root, 50), because both records
  // have that pid and Find could return either.
  EXPECT_EQ(Find(root, 60)->parent->path, CString(L"c:\\first.exe"));
}

TEST_F(ProcessLog, LifetimeAndBootEndLimits) {
  const uint64_t kEnd = 1717402530;  // 20240603081530 in the zone of the prefix
  TIME_ZONE_INFORMATION tz = {};
  GetTimeZoneInformation(&tz);
  // Local stamp = UTC - bias minutes.
  const uint64_t endUtc = kEnd + uint64_t(int64_t(tz.Bias) * 60);
  // Times are given as whole seconds plus a separate millisecond part. An exit time of 0 means
  // that no exit was logged, so no lifetime limit applies to such a record.
  auto app = [&](uint32_t pid, uint64_t created, uint32_t createdMs, uint64_t exited, uint32_t exitedMs,
                 uint32_t ticks) {
    ProcessRecord r = Proc(pid, 1, "C:\\app.exe", ticks);
    r.createTime = created;
    r.createMs = createdMs;
    r.exitTime = exited;
    r.exitMs = exitedMs;
    return r;
  };
  // A share is cut to the lifetime or to the time left before the boot end, in whole seconds. A
  // lifetime of 2.4 s cuts 3000 to 2000, while 0.4 s comes to zero seconds and sets no limit. For
  // the process created 1.5 s before the end the limit is 2000 and not 1500. A stamp of the wrong
  // length or with month 13 is ignored, so the 5000 stay.
  struct Case {
    const char* what;
    const wchar_t* stamp;
    ProcessRecord record;
    uint32_t expected;
  } const cases[] = {
      {"lived 2.4 s with a share of 3000", L"", app(2, endUtc - 100, 0, endUtc - 98, 400, 3000), 2000},
      {"lived 0.4 s keeps its share", L"", app(2, endUtc - 100, 0, endUtc - 100, 400, 3000), 3000},
      {"created 1.5 s before the boot end", boot_test::kStamp, app(2, endUtc - 2, 500, 0, 0, 5000), 2000},
      {"a 13-character stamp sets no limit", L"2024060308153", app(2, endUtc - 2, 500, 0, 0, 5000), 5000},
      {"an invalid date sets no limit", L"20241340081530", app(2, endUtc - 2, 500, 0, 0, 5000), 5000},
  };
  for (const Case& c : cases) {
    ClearRegistry();
    // An empty stamp leaves the registry cleared, so the first two cases test the lifetime without
    // a boot end.
    if (*c.stamp) SetBootKey(c.stamp);
    // The other process takes the rest of a 10 s boot.
    WriteProcessLog({Boot(10000), c.record, Proc(3, 1, "C:\\other.exe", 10000 - c.record.userTime)});
    proc::CProcessTree* root = Load();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Find(root, 2)->cost, c.expected) << c.what;
  }
}

// With zero ticks in total there is no share to compute, and the division by the sum must be
// avoided; both processes fall back to the minimum of 1 ms.
TEST_F(ProcessLog, NothingUsedProcessorTime) {
  WriteProcessLog({Boot(10000), Proc(2, 1, "C:\\a.exe", 0), Proc(3, 1, "C:\\b.exe", 0)});
  ASSERT_NE(Load(), nullptr);
  EXPECT_EQ(Find(m_root, 2)->cost, 1u);
  EXPECT_EQ(Find(m_root, 3)->cost, 1u);
}

TEST_F(ProcessLog, ProcessorCountDoesNotChangeTheShare) {
  for (DWORD n : {1u, 8u}) {
    SetProcessors(n);
    WriteProcessLog({Boot(10000), Proc(2, 1, "C:\\a.exe", 2500), Proc(3, 1, "C:\\b.exe", 7500)});
    ASSERT_NE(Load(), nullptr);
    // 2500 of 10000 ticks of a 10 s boot are 2500 ms. The processor count would scale the ticks
    // and their sum alike, so it must not show in the result.
    EXPECT_EQ(Find(m_root, 2)->cost, 2500u) << n;
  }
}

// --- Matching ----------------------------------------------------------------

class Matching : public BootFixture {};

TEST_F(Matching, ProcessLogModeTakesDllsFromTheList) {
  WriteLibrary({L"C:\\Apps\\hook.dll####700", L"C:\\Apps\\app.exe####900"});
  SetBootKey(boot_test::kStamp, 1);
  WriteProcessLog({Boot(10000), Proc(2, 1, "C:\\Apps\\app.exe", 3000), Proc(3, 1, "C:\\other.exe", 7000)});
  BootItemLibrary library;
  ASSERT_TRUE(library.Load());
  // The names are the bare file names of the targets in lower case; the lookups below pass full
  // paths in mixed case and still match.
  library.PrepareMatching({L"hook.dll", L"app.exe"});
  int32_t cost = 0;
  EXPECT_TRUE(library.LookupTargetCost(L"C:\\Apps\\Hook.DLL", &cost));
  EXPECT_EQ(cost, 700);
  cost = 0;
  EXPECT_TRUE(library.LookupTargetCost(L"C:\\Apps\\App.exe", &cost));
  EXPECT_EQ(cost, 3000) << "from the process tree, not the list's 900";
  cost = 5;
  // A blank path fails and leaves the caller's value alone, hence the 5 set beforehand.
  EXPECT_FALSE(library.LookupTargetCost(L"  ", &cost));
  EXPECT_EQ(cost, 5);
}

TEST_F(Matching, SharedSubtreeGoesToTheFirstLookup) {
  SetBootKey(boot_test::kStamp, 1);
  WriteLibrary({L"C:\\x\\x.exe####1"});
  // Set again after WriteLibrary so that stat 1 is in place when the library is constructed and
  // reads its mode.
  SetBootKey(boot_test::kStamp, 1);
  // Launcher A starts B; A's subtree holds B and a suite process with a child.
  WriteProcessLog({Boot(10000), Proc(10, 1, "C:\\A\\a.exe", 1000), Proc(11, 10, "C:\\B\\b.exe", 2000),
                   Proc(12, 10, "C:\\Suite\\RezuveRadi.exe", 500), Proc(13, 12, "C:\\Suite\\x.exe", 500),
                   Proc(14, 10, "C:\\Windows\\System32\\conhost.exe", 600), Proc(15, 1, "C:\\rest.exe", 5400)});
  BootItemLibrary library;
  ASSERT_TRUE(library.Load());
  // No target names are needed here, because these costs come from the process tree. The ticks add
  // up to 10000 over a 10 s boot, so a tick count equals its cost in milliseconds.
  library.PrepareMatching({});
  int32_t a = 0, b = 0;
  EXPECT_TRUE(library.LookupTargetCost(L"C:\\A\\a.exe", &a));
  EXPECT_EQ(a, 3000) << "a and b; not the suite's subtree, not the system process";
  // B's 2000 are already inside A's 3000. Charging a node once keeps the sum over all targets from
  // exceeding the time spent.
  EXPECT_FALSE(library.LookupTargetCost(L"C:\\B\\b.exe", &b)) << "already charged";
  int32_t system = 0;
  EXPECT_TRUE(library.LookupTargetCost(L"C:\\Windows\\System32\\conhost.exe", &system));
  EXPECT_EQ(system, 600) << "a system path is charged to itself";
  library.PrepareMatching({});
  b = 0;
  EXPECT_TRUE(library.LookupTargetCost(L"C:\\B\\b.exe", &b)) << "a preparation forgets the charges";
  EXPECT_EQ(b, 2000);
}

TEST_F(Matching, HostSharesByReferenceCost) {
  WriteTimeReferences(L"18,svcb,0.1205");  // 120 ms; svca has no record: 60
  WriteLibrary({L"C:\\Windows\\System32\\svchost.exe####svchost####900"});
  WriteServiceList(0, L"a.exe,b.exe,c.exe");
  BootItemLibrary library;
  ASSERT_TRUE(library.Load());
  // The pair links a program to its service name, and the service name is what the reference table
  // is asked for. Case is ignored on both sides.
  library.RegisterNamePair(L"A.exe", L"SvcA");
  library.RegisterNamePair(L"b.exe", L"SvcB");
  library.RegisterNamePair(L"b.exe", L"Other");  // the first pair stays
  library.PrepareMatching({L"a.exe", L"b.exe"});
  // The references are 60 for a.exe and 120 for b.exe, 180 in total, so the host's 900 split into
  // 900 x 60 / 180 = 300 and 600. Had the pair with "Other" replaced SvcB, both would count 60 and
  // get 450.
  EXPECT_EQ(library.shares[L"a.exe"], 300u);
  EXPECT_EQ(library.shares[L"b.exe"], 600u);
  EXPECT_EQ(library.shares.count(L"c.exe"), 0u) << "not a registered program";
  int32_t cost = 0;
  // B.exe has no entry of its own in the list; its share is found by file name, whatever the
  // folder.
  EXPECT_TRUE(library.LookupTargetCost(L"C:\\Program Files\\B\\B.exe", &cost));
  EXPECT_EQ(cost, 600);
}

// cost x (ref / sum) in double precision, truncated: carried wider, each of
// these shares comes out one millisecond off.
TEST_F(Matching, HostSharesRoundInDoublePrecision) {
  // The order of operations matters. In the first row the exact share of a.exe is 60, but 60 / 110
  // is rounded first and the product falls just short, so truncation gives 59. Multiplying before
  // dividing would give 60. The shares may thus add up to less than the cost, here 59 + 50 = 109.
  struct Case {
    int cost;
    const wchar_t* refB;  // seconds; svca has no record and counts 60 ms
    uint32_t wantA, wantB;
  } const cases[] = {
      {110, L"0.0505", 59, 50},   // 50 ms
      {110, L"0.1605", 29, 80},   // 160 ms
      {187, L"0.0505", 101, 85},  // 50 ms
      {155, L"0.2505", 30, 124},  // 250 ms
      {154, L"0.1505", 44, 110},  // 150 ms
      {170, L"0.1405", 51, 118},  // 140 ms
      {900, L"0.1205", 300, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cost << " ms over 60 and " << c.refB << " s");
    ResetBootCachesForTesting();  // the reference table is read once
    WriteTimeReferences(std::wstring(L"18,svcb,") + c.refB);
    WriteLibrary({L"C:\\Windows\\System32\\svchost.exe####svchost####" + std::to_wstring(c.cost)});
    WriteServiceList(0, L"a.exe,b.exe");
    BootItemLibrary library;
    ASSERT_TRUE(library.Load());
    library.RegisterNamePair(L"a.exe", L"SvcA");
    library.RegisterNamePair(L"b.exe", L"SvcB");
    library.PrepareMatching({L"a.exe", L"b.exe"});
    EXPECT_EQ(library.shares[L"a.exe"], c.wantA);
    EXPECT_EQ(library.shares[L"b.exe"], c.wantB);
  }
}

TEST_F(Matching, RelatedFilesGoToTheFirstTargetAsked) {
  // Two targets in one folder, beside a library the list knows elsewhere.
  const std::wstring one = m_data + L"\\one", two = one;
  // The files must exist on disk: helper.dll counts as related because it lies beside the target
  // and its file name is in the list, although the listed path is in another folder.
  velox_test::WriteFileBytes(one + L"\\helper.dll", "x");
  velox_test::WriteFileBytes(one + L"\\a.exe", "x");
  velox_test::WriteFileBytes(one + L"\\b.exe", "x");
  WriteLibrary(
      {(one + L"\\a.exe####1000").c_str(), L"C:\\Vendor\\helper.dll####250", (two + L"\\b.exe####800").c_str()});
  BootItemLibrary library;
  ASSERT_TRUE(library.Load());
  library.PrepareMatching({L"a.exe", L"b.exe"});
  int32_t a = 0, b = 0, again = 0;
  EXPECT_TRUE(library.LookupTargetCost((one + L"\\a.exe").c_str(), &a));
  EXPECT_EQ(a, 1250) << "its own cost and the related library beside it";
  EXPECT_TRUE(library.LookupTargetCost((two + L"\\b.exe").c_str(), &b));
  EXPECT_EQ(b, 800) << "the related file went to the first target";
  // The file stays assigned to the target that got it first, so a repeated lookup includes it
  // again and does not drop to 1000.
  EXPECT_TRUE(library.LookupTargetCost((one + L"\\a.exe").c_str(), &again));
  EXPECT_EQ(again, 1250) << "asking again gives the same";
}

TEST_F(Matching, SystemFoldersHaveNoRelatedFiles) {
  // kernel32.dll really lies beside spoolsv.exe in System32 and is listed by name. If system
  // folders were searched like others, the result would be 400 + 250 = 650.
  WriteLibrary({L"C:\\Windows\\System32\\spoolsv.exe####400", L"C:\\Vendor\\kernel32.dll####250"});
  BootItemLibrary library;
  ASSERT_TRUE(library.Load());
  library.PrepareMatching({L"spoolsv.exe"});
  int32_t cost = 0;
  EXPECT_TRUE(library.LookupTargetCost(L"C:\\Windows\\System32\\spoolsv.exe", &cost));
  EXPECT_EQ(cost, 400);
}

}  // namespace
