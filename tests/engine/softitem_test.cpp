// Software items over startup entries: template placement, boot costs and
// their rounding, time texts, the class tally, names and check states. The
// startup service is a fake behind a kernel entry of the test's own.
#include <windows.h>

#include <gtest/gtest.h>
#include <shlwapi.h>

#include <map>
#include <string>
#include <vector>

#include "engine/engsession.h"
#include "engine/ignorelist.h"
#include "engine/scanmodel.h"
#include "engine/entrystate.h"
#include "module/config/settings.h"
#include "module/suite/kernel.h"
#include "module/suite/suite.h"
#include "tests/common/fake_startopt.h"
#include "tests/common/suite_layout.h"

namespace {

using velox_test::FakeEntry;
using velox_test::FakeService;

FakeService* g_service = nullptr;

HRESULT WBX_CALL FakeKernel(int32_t id, IWbxPlugin** out) {
  if (id != kWbxStartOptimize || !g_service) return *out = nullptr, E_FAIL;
  g_service->AddRef();
  *out = g_service;
  return S_OK;
}

class FakeItem final : public IOptEngineItem {
 public:
  explicit FakeItem(const wchar_t* name) : name(name) {}
  void OPT_CALL Release() override { delete this; }
  void OPT_CALL Unused1() override {}
  int32_t OPT_CALL GetProperty(int32_t id, void* buffer, uint32_t* size) override {
    if (id != kOptPropName || *size <= name.size()) return 0;
    wcscpy(static_cast<wchar_t*>(buffer), name.c_str());
    return 1;
  }
  int32_t OPT_CALL Optimize(int32_t, int32_t) override { return 1; }
  void OPT_CALL Abort() override {}
  int32_t OPT_CALL Undo() override { return 1; }
  uint8_t OPT_CALL QueryFlag() override { return flag; }
  std::wstring name;
  uint8_t flag = 1;
};

class FakeBootTime final : public IOptBoottime {
 public:
  void OPT_BOOT_CALL AddName(const wchar_t*, const wchar_t*) override {}
  BOOL OPT_BOOT_CALL Run() override { return ++runs, TRUE; }
  BOOL OPT_BOOT_CALL GetTargetCost(const wchar_t* path, int32_t* cost) override {
    auto it = costs.find(path ? path : L"");
    if (it == costs.end()) return FALSE;
    *cost = it->second;
    return TRUE;
  }
  void* OPT_BOOT_CALL DeletingDestructor(unsigned int) override { return this; }
  std::map<std::wstring, int32_t> costs;
  int runs = 0;
};

uint32_t NoCost(IStUpInfo*) { return 0; }
int InList(const wchar_t* name) { return name && wcscmp(name, L"Listed") == 0; }
const BootCostSources kSources = {&NoCost, &InList};

FakeEntry Entry(const wchar_t* name, const wchar_t* file, int32_t group = 0) {
  FakeEntry e;
  e.name = name;
  e.file = file;
  e.groupKey = group;
  return e;
}

struct Tree {
  CGroupItem* group = new CGroupItem;
  CSubCat* sub = new CSubCat(group);
  CSoftItem* startup = new CSoftItem(sub);
  std::vector<IOptEngineItem*> engineItems;
  FakeBootTime bootTime;
  Tree() {
    group->AppendSubCategory(sub);
    startup->m_name = L"\u542f\u52a8\u9879";  // the template of startup entries
    sub->AppendSoftItem(startup);
    sub->m_bootTime = &bootTime;
  }
  ~Tree() {
    DeleteModelObject(group);
    for (IOptEngineItem* i : engineItems) i->Release();
  }
  void Offer(const wchar_t* name, uint8_t flag = 1) {
    auto* item = new FakeItem(name);
    item->flag = flag;
    engineItems.push_back(item);
    sub->MatchEngineItem(item, nullptr);
  }
  CSoftItem* Item(int i) { return static_cast<CSoftItem*>(sub->GetSoftItem(i)); }
  void AddTemplate(const wchar_t* name) {
    CSoftItem* item = new CSoftItem(sub);
    item->m_name = name;
    sub->AppendSoftItem(item);
  }
  // The software item holding the optimisation item of that engine name.
  IOptSoftItem* Holder(const wchar_t* name, IOptItem** held = nullptr) {
    for (int i = 0; i < sub->GetSoftItemCount(); ++i) {
      IOptSoftItem* soft = sub->GetSoftItem(i);
      for (int k = 0; k < soft->GetOptItemCount(); ++k)
        if (wcscmp(soft->GetOptItem(k)->GetName(), name) == 0) {
          if (held) *held = soft->GetOptItem(k);
          return soft;
        }
    }
    return nullptr;
  }
};

class SoftItems : public ::testing::Test {
 protected:
  void SetUp() override { g_pfnWbxPlugin = &FakeKernel; }
  void TearDown() override {
    g_pfnWbxPlugin = nullptr;
    if (g_service) g_service->Release();
    g_service = nullptr;
  }
  HookSlot<const BootCostSources*>::Override m_costs{DefaultBootCostSourcesHook(), &kSources};
};

TEST_F(SoftItems, BootCostsAndTimeTexts) {
  g_service = new FakeService({Entry(L"Short", L"C:\\short.exe"), Entry(L"Listed", L"C:\\listed.exe"),
                               Entry(L"Unknown", L"C:\\unknown.exe"), Entry(L"Slow", L"C:\\slow.exe"),
                               Entry(L"Mid", L"C:\\mid.exe")});
  Tree t;
  t.bootTime.costs = {{L"C:\\short.exe", 37}, {L"C:\\slow.exe", 170}, {L"C:\\mid.exe", 149}};
  for (const wchar_t* n : {L"Short", L"Listed", L"Unknown", L"Slow", L"mid "}) t.Offer(n);
  ASSERT_EQ(t.sub->GetSoftItemCount(), 6) << "one created item per entry after the template";
  struct Want {
    uint32_t cost;
    const wchar_t* text;
  } const want[] = {
      {100, L"0.1 s"},             // 37 ms is stored as 100
      {100, L"0.1 s"},             // no cost, in this boot's list
      {0, L"\u5f85\u4f18\u5316"},  // no cost otherwise
      {170, L"0.2 s"},             // counts as 200 ms
      {149, L"0.1 s"},
  };
  for (int i = 0; i < 5; ++i) {
    CSoftItem* item = t.Item(i + 1);
    ASSERT_EQ(item->GetOptItemCount(), 1) << i;
    EXPECT_EQ(item->GetOptItem(0)->GetTime(), want[i].cost) << i;
    EXPECT_STREQ(item->GetTimeText(), want[i].text) << i;
    EXPECT_EQ(item->GetOptItem(0)->IsStartupEntry(), 1);
  }
  EXPECT_EQ(t.Item(4)->GetTime(), 200u);
}

// Target paths: a path reference the known-path resolver takes, else the
// module text beside the entry's file (a wildcard names the first match);
// both the file and the module text must be read.
TEST_F(SoftItems, TargetPathsFromReferencesAndModules) {
  const std::wstring folder = velox_test::FreshTempFolder(L"velox-target");
  velox_test::WriteFileBytes(folder + L"\\prog.exe", "MZ");
  velox_test::WriteFileBytes(folder + L"\\res\\icon.png", "png");
  const std::wstring app = L"velox-target-" + std::to_wstring(GetCurrentProcessId()) + L".exe";
  const std::wstring appKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + app;
  const std::wstring program = folder + L"\\prog.exe";
  ASSERT_EQ(SHSetValueW(HKEY_LOCAL_MACHINE, appKey.c_str(), nullptr, REG_SZ, program.c_str(),
                        DWORD((program.size() + 1) * 2)),
            ERROR_SUCCESS);
  const std::wstring reference = L"1|||" + app + L"|||res\\icon.png";
  struct Case {
    const wchar_t* name;
    const wchar_t* file;
    const wchar_t* module;
    const wchar_t* path;
    int32_t pathFlag;
    std::wstring target;
  } const cases[] = {
      {L"Reference", L"C:\\apps\\a.exe", L"helper.dll", reference.c_str(), 0, folder + L"\\res\\icon.png"},
      {L"FlaggedReference", L"C:\\apps\\a.exe", L"helper.dll", reference.c_str(), 1, L"C:\\apps\\helper.dll"},
      {L"Module", L"C:\\apps\\a.exe", L"helper.dll", nullptr, 0, L"C:\\apps\\helper.dll"},
      {L"NoFileText", nullptr, L"helper.dll", nullptr, 0, L""},
      {L"NoModuleText", L"C:\\apps\\a.exe", nullptr, nullptr, 0, L""},
      {L"EmptyModule", L"C:\\apps\\a.exe", L"", nullptr, 0, L""},
      {L"Wildcard", program.c_str(), L"pr*.exe", nullptr, 0, program},
      {L"WildcardWithoutMatch", program.c_str(), L"zz*.dll", nullptr, 0, L""},
  };
  std::vector<FakeEntry> entries;
  for (const Case& c : cases) {
    FakeEntry e = Entry(c.name, c.file);
    e.module = c.module;
    e.path = c.path;
    e.pathFlag = c.pathFlag;
    entries.push_back(e);
  }
  g_service = new FakeService(entries);
  {
    Tree t;
    for (const Case& c : cases) t.Offer(c.name);
    ASSERT_EQ(t.sub->GetSoftItemCount(), int32_t(1 + sizeof(cases) / sizeof(cases[0])));
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
      CSoftItem* item = t.Item(int(i) + 1);
      ASSERT_EQ(item->GetOptItemCount(), 1) << cases[i].name;
      const wchar_t* target = item->GetOptItem(0)->GetTargetPath();
      EXPECT_EQ(std::wstring(target ? target : L""), cases[i].target) << cases[i].name;
    }
  }
  SHDeleteKeyW(HKEY_LOCAL_MACHINE, appKey.c_str());
  velox_test::RemoveTree(folder);
}

// Where the templates put each entry: services by their critical flag, link
// and group, run entries alone, by group key, by linked entry or by link.
TEST_F(SoftItems, PlacementOfEntries) {
  struct Case {
    FakeEntry entry;
    const wchar_t* holder;  // NULL: no software item takes it
    int32_t grouped;
  };
  auto entry = [](const wchar_t* name, int32_t kind, int32_t group = 0) {
    FakeEntry e = Entry(name, L"C:\\x.exe", group);
    e.kind = kind;
    return e;
  };
  FakeEntry critical = entry(L"CritSvc", kStartKindService), front = entry(L"Front", kStartKindRun),
            back = entry(L"Back", kStartKindService), shortcut = entry(L"Shortcut", kStartKindRunLinked),
            orphan = entry(L"Orphan", kStartKindRunLinked), empty = entry(L"EmptyLink", kStartKindRun),
            runLink = entry(L"RunLink", kStartKindRun);
  critical.critical = 1;
  front.linked = 8;  // Back
  back.linkMembers = 1;
  shortcut.linked = 5;  // Target
  empty.linkMembers = 0;
  runLink.linkMembers = 2;
  const Case cases[] = {
      {critical, L"\u7cfb\u7edf\u670d\u52a1", 0},                               // 0: a critical service: "系统服务"
      {entry(L"PlainSvc", kStartKindService), L"\u7efc\u5408\u670d\u52a1", 0},  // 1: "综合服务"
      {entry(L"LoneGroupSvc", kStartKindService, 9), L"\u7efc\u5408\u670d\u52a1", 0},  // 2: alone in its group
      {entry(L"PairA", kStartKindService, 5), L"PairA", 1},                            // 3: a group of two: one item
      {entry(L"PairB", kStartKindRun, 5), L"PairA", 1},                                // 4
      {entry(L"Target", kStartKindRun), L"Target", 0},                                 // 5: alone
      {shortcut, L"Target", 1},  // 6: kind 7 joins its linked entry
      {orphan, nullptr, 0},      // 7: kind 7 without one is not taken
      {back, L"Front", 1},       // 8: by link, to the item linked to it
      {front, L"Front", 0},      // 9
      {empty, L"EmptyLink", 0},  // 10: a link without members is none
      {runLink, L"RunLink", 1},  // 11: by link, nobody linked: its own
  };
  std::vector<FakeEntry> entries;
  for (const Case& c : cases) entries.push_back(c.entry);
  g_service = new FakeService(entries, true);
  Tree t;
  t.AddTemplate(L"\u7cfb\u7edf\u670d\u52a1");
  t.AddTemplate(L"\u7efc\u5408\u670d\u52a1");
  // Front before Back, Target before Shortcut: the later one finds the earlier.
  for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 9, 8, 10, 11}) t.Offer(cases[i].entry.name);
  t.Offer(L"NotAnEntry");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.name);
    IOptItem* held = nullptr;
    IOptSoftItem* holder = t.Holder(c.entry.name, &held);
    if (!c.holder) {
      EXPECT_EQ(holder, nullptr);
      continue;
    }
    ASSERT_NE(holder, nullptr);
    EXPECT_STREQ(holder->GetName(), c.holder);
    EXPECT_EQ(held->IsGrouped(), c.grouped);
  }
  IOptItem* critItem = nullptr;
  t.Holder(L"CritSvc", &critItem);
  EXPECT_EQ(critItem->GetImage(), 169) << "a critical service's image";
  // An engine item without an entry goes to the startup template, alone.
  IOptSoftItem* loose = t.Holder(L"NotAnEntry");
  ASSERT_NE(loose, nullptr);
  EXPECT_STREQ(loose->GetName(), L"NotAnEntry");
  EXPECT_EQ(loose->GetOptItem(0)->IsStartupEntry(), 0);
}

// The recommended mark and the attention test: an engine item without an
// entry is marked when its flag reads 0; an entry when it (or, with both
// linked objects, its linked entry) is free to disable and its own state
// value reads 0; attention wants the same test with the state value 1.
// Services go to the services template itself, made here with the "faw"
// switch on (a placed item would read the switch again from the settings).
TEST_F(SoftItems, RecommendedMarksAndAttention) {
  struct Case {
    const char* what;
    FakeEntry entry;
    int32_t marked;
    int attention;
    bool targetBlocked = false;  // the linked entry's blocking flag B
  };
  auto service = [](void (*edit)(FakeEntry&)) {
    FakeEntry e = Entry(L"Svc", L"C:\\x.exe");
    e.kind = kStartKindService;
    edit(e);
    return e;
  };
  const Case cases[] = {
      {"free", service([](FakeEntry&) {}), 1, 0},
      {"state value 1", service([](FakeEntry& e) { e.recommendation = 1; }), 0, 1},
      {"advice to keep", service([](FakeEntry& e) { e.advice = kStartAdviceKeep; }), 0, 0},
      {"blocking flag A", service([](FakeEntry& e) { e.blockA = 1; }), 0, 0},
      {"blocking flag B", service([](FakeEntry& e) {
         e.blockB = 1;
         e.recommendation = 1;
       }),
       0, 0},
      {"disabled", service([](FakeEntry& e) { e.state = kStartStateDisabled; }), 0, 0},
      // With a linked entry the pair is tested, not the entry itself.
      {"blocked, linked entry free", service([](FakeEntry& e) { e.blockA = 1, e.linked = 1; }), 1, 0},
      {"free, linked entry blocked", service([](FakeEntry& e) { e.linked = 1; }), 0, 0, true},
      {"blocked, linked entry free, state value 1",
       service([](FakeEntry& e) { e.blockA = 1, e.linked = 1, e.recommendation = 1; }), 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeEntry target = Entry(L"Target", L"C:\\t.exe");
    target.blockB = c.targetBlocked ? 1 : 0;
    g_service = new FakeService({c.entry, target});
    {
      Tree t;
      CSoftItem* services = new CSoftItem(t.sub, 1);
      services->m_name = L"\u7efc\u5408\u670d\u52a1";
      t.sub->AppendSoftItem(services);
      t.Offer(L"Svc");
      IOptItem* held = nullptr;
      ASSERT_EQ(t.Holder(L"Svc", &held), services);
      EXPECT_EQ(held->GetCheckState(), c.marked);
      EXPECT_EQ(services->HasAttentionItem(), c.attention);
      EXPECT_EQ(t.group->HasAttentionItem(), c.attention);
      t.group->MarkAllItems();
      EXPECT_EQ(held->GetCheckState(), 1);
    }
    g_service->Release();
    g_service = nullptr;
  }
  // Engine items without an entry: their own flag decides.
  g_service = new FakeService({});
  Tree t;
  t.Offer(L"FlagZero", 0);
  t.Offer(L"FlagOne", 1);
  IOptItem* zero = nullptr;
  IOptItem* one = nullptr;
  t.Holder(L"FlagZero", &zero);
  t.Holder(L"FlagOne", &one);
  ASSERT_TRUE(zero && one);
  EXPECT_EQ(zero->GetCheckState(), 1);
  EXPECT_EQ(one->GetCheckState(), 0);
  EXPECT_EQ(t.group->HasAttentionItem(), 0) << "items without an entry never ask for attention";
}

int g_textLookups = 0;
CString CountFormat(const wchar_t* name) {
  ++g_textLookups;
  return CString(name && wcscmp(name, L"IDS_COUNT") == 0 ? L"n=%d" : L"");
}
IOptBoottime* NoBootTime() { return nullptr; }
uint32_t NoBootTimeMs() { return 0; }
const ScanModelHooks kCountHooks = {&NoBootTime, &NoBootTimeMs, &CountFormat};

// A category's count text: its rules when "scancount" is exactly "rule",
// else the entries that start with the system (refreshed first), in the UI
// text its "noresscantext" names; kept once made, made again only when empty.
TEST_F(SoftItems, ScanCountTexts) {
  auto hooks = OverrideHook(ScanModelHooksHook(), &kCountHooks);
  FakeEntry on = Entry(L"On", L"C:\\a.exe"), delayed = Entry(L"Delayed", L"C:\\b.exe"),
            off = Entry(L"Off", L"C:\\c.exe"), gone = Entry(L"Gone", L"C:\\d.exe");
  delayed.state = kStartStateDelayed;
  off.state = kStartStateDisabled;
  gone.invalid = 1;
  g_service = new FakeService({on, delayed, off, gone});
  struct Case {
    const wchar_t* scanCount;
    const wchar_t* format;
    bool kernel;
    const wchar_t* text;
  } const cases[] = {
      {L"rule", L"IDS_COUNT", true, L"n=5"},  // two and three match names
      {L"Rule", L"IDS_COUNT", true, L"n=2"},  // another case: the starting entries
      {L"", L"IDS_COUNT", true, L"n=2"},
      {L"", L"IDS_COUNT", false, L"n=0"},  // without the kernel nothing is counted
      {L"rule", L"IDS_NONE", true, L""},   // no UI text of that name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scanCount << " " << c.format << " " << c.kernel);
    g_pfnWbxPlugin = c.kernel ? &FakeKernel : nullptr;
    Tree t;
    t.group->m_scanCount = c.scanCount;
    t.group->m_noResScanText = c.format;
    CSoftItem* two = new CSoftItem(t.sub);
    two->AddMatchName(L"a", nullptr, nullptr);
    two->AddMatchName(L"b", nullptr, nullptr);
    CSoftItem* three = new CSoftItem(t.sub);
    for (const wchar_t* m : {L"c", L"d", L"e"}) three->AddMatchName(m, nullptr, nullptr);
    t.sub->AppendSoftItem(two);
    t.sub->AppendSoftItem(three);
    const int refreshes = g_service->refreshes;
    g_textLookups = 0;
    EXPECT_STREQ(t.group->GetScanCountText(), c.text);
    EXPECT_EQ(g_textLookups, 1);
    EXPECT_EQ(g_service->refreshes - refreshes, c.kernel && wcscmp(c.scanCount, L"rule") != 0 ? 1 : 0);
    // The stored name became the text it named.
    EXPECT_STREQ(t.group->m_noResScanText, *c.text ? L"n=%d" : L"");
    // A made text is kept: more rules do not change it.
    two->AddMatchName(L"f", nullptr, nullptr);
    EXPECT_STREQ(t.group->GetScanCountText(), c.text);
    EXPECT_EQ(g_textLookups, *c.text ? 1 : 2) << "only an empty text is made again";
  }
}

// An engine item and category that answer integer properties from a table,
// and the item a progress record.
class PropertyItem final : public IOptEngineItem {
 public:
  void OPT_CALL Release() override { delete this; }
  void OPT_CALL Unused1() override {}
  int32_t OPT_CALL GetProperty(int32_t id, void* buffer, uint32_t* size) override {
    if (id == kOptPropName && *size > 5) return wcscpy(static_cast<wchar_t*>(buffer), L"probe"), 1;
    if (id == kProgressId && *size >= sizeof(record)) return memcpy(buffer, &record, sizeof(record)), 1;
    auto it = ints.find(id);
    if (it == ints.end() || *size < sizeof(int32_t)) return 0;
    memcpy(buffer, &it->second, sizeof(int32_t));
    return 1;
  }
  int32_t OPT_CALL Optimize(int32_t, int32_t) override { return 1; }
  void OPT_CALL Abort() override {}
  int32_t OPT_CALL Undo() override { return 1; }
  uint8_t OPT_CALL QueryFlag() override { return 1; }
  static const int32_t kProgressId = 70;
  std::map<int32_t, int32_t> ints;
  OptProgressRecord record = {};
};

class PropertyCategory final : public IOptEngineCategory {
 public:
  void OPT_CALL Release() override {}
  void OPT_CALL Unused1() override {}
  int32_t OPT_CALL GetProperty(int32_t id, void* buffer, uint32_t* size) override {
    if (id != kProblemId || *size < sizeof(int32_t)) return 0;
    memcpy(buffer, &problem, sizeof(problem));
    return 1;
  }
  int32_t OPT_CALL Scan(int32_t, int32_t) override { return 1; }
  int32_t OPT_CALL GetItemCount() override { return 0; }
  int32_t OPT_CALL GetItem(int32_t, IOptEngineItem** out) override { return *out = nullptr, 0; }
  static const int32_t kProblemId = 60;
  int32_t problem = 7;
};

// Problem and progress texts: the alternative text when the first engine
// item reads non-zero for its id, else the format over the category's
// figure; a progress record counts only with its flag and value both set,
// and only while the alternative reads 0.
TEST_F(SoftItems, ProblemAndProgressTexts) {
  struct Case {
    const char* what;
    int32_t alter, problemId, progress, recordFlag, recordValue;
    bool engineItem;
    const wchar_t *problemDesc, *progressDesc, *progressText;
    int32_t problemValue, progressValue;  // -1: the call answers 0 and leaves the value
  } const cases[] = {
      {"the alternative", 1, PropertyCategory::kProblemId, 1, 1, 9, true, L"alt", L"alt", L"", -1, -1},
      {"the category's figure", 0, PropertyCategory::kProblemId, 0, 1, 9, true, L"found 7", L"found 7", L"", 7, -1},
      {"a progress record", 0, PropertyCategory::kProblemId, 1, 1, 9, true, L"found 7", L"found 9", L"step", 7, 9},
      {"a record without its flag", 0, PropertyCategory::kProblemId, 1, 0, 9, true, L"found 7", L"found 7", L"", 7, -1},
      {"a record without a value", 0, PropertyCategory::kProblemId, 1, 1, 0, true, L"found 7", L"found 7", L"", 7, -1},
      {"no problem id", 0, -1, 1, 1, 9, true, L"found %d", L"found %d", L"", -1, -1},
      {"no engine item", 0, PropertyCategory::kProblemId, 1, 1, 9, false, L"found %d", L"found %d", L"", -1, -1},
  };
  g_service = new FakeService({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    CSoftItem* soft = new CSoftItem(t.sub);
    soft->m_name = L"Probe";
    soft->AddMatchName(L"probe", nullptr, nullptr);
    soft->SetProblemDesc(L"found %d");
    soft->m_alterProblemDesc = L"alt";
    soft->m_alterPropertyId = 50;
    soft->m_problemPropertyId = c.problemId;
    soft->m_progress = c.progress;
    soft->m_progressPropertyId = PropertyItem::kProgressId;
    t.sub->AppendSoftItem(soft);
    PropertyCategory category;
    if (c.engineItem) {
      auto* item = new PropertyItem;
      item->ints[50] = c.alter;
      item->record.flag = c.recordFlag;
      item->record.value = c.recordValue;
      wcscpy(item->record.text, L"step");
      t.engineItems.push_back(item);
      ASSERT_EQ(soft->MatchEngineItem(item, &category), 1);
    }
    EXPECT_STREQ(soft->GetProblemDesc(), c.problemDesc);
    EXPECT_STREQ(soft->GetProgressDesc(), c.progressDesc);
    EXPECT_STREQ(soft->GetProgressText(), c.progressText);
    int32_t value = -1;
    EXPECT_EQ(soft->GetProblemValue(&value), c.problemValue == -1 ? 0 : 1);
    EXPECT_EQ(value, c.problemValue);
    value = -1;
    EXPECT_EQ(soft->GetProgressValue(&value), c.progressValue == -1 ? 0 : 1);
    EXPECT_EQ(value, c.progressValue);
  }
}

// The session's ignored count: every optimisation item the ignore list
// holds, over all categories, sub-categories and software items.
TEST_F(SoftItems, CountIgnoredOptItemsOverTheTree) {
  g_service = new FakeService({});
  Tree t;
  for (const wchar_t* name : {L"velox-ign-one", L"velox-ign-two", L"velox-ign-three"}) t.Offer(name);
  ASSERT_EQ(t.sub->GetSoftItemCount(), 4);
  IgnoreList* list = IgnoreList::Acquire();
  ASSERT_NE(list, nullptr);
  std::vector<CString> keys;
  for (int i : {1, 3}) {
    CString key, text;
    static_cast<COptItem*>(t.Item(i)->GetOptItem(0))->GetIgnoreKey(key, text);
    list->Add(key, text);
    keys.push_back(key);
  }
  OptEngineSession session;
  session.m_groups.push_back(t.group);
  EXPECT_EQ(CountIgnoredOptItems(&session), 2);
  EXPECT_EQ(CountIgnoredOptItems(nullptr), 0);
  for (const CString& key : keys) list->Remove(key);
  EXPECT_EQ(CountIgnoredOptItems(&session), 0);
  session.m_groups.clear();  // the tree stays the test's
  list->Release();
}

TEST_F(SoftItems, GroupedEntriesShareOneItemAndSumByTenths) {
  g_service = new FakeService({Entry(L"One", L"C:\\one.exe", 7), Entry(L"Two", L"C:\\two.exe", 7)});
  Tree t;
  t.bootTime.costs = {{L"C:\\one.exe", 1234}, {L"C:\\two.exe", 1266}};
  t.Offer(L"One");
  t.Offer(L"Two");
  ASSERT_EQ(t.sub->GetSoftItemCount(), 2);
  CSoftItem* item = t.Item(1);
  ASSERT_EQ(item->GetOptItemCount(), 2);
  EXPECT_EQ(item->GetOptItem(0)->IsGrouped(), 1);
  EXPECT_EQ(item->GetOptItem(1)->IsGrouped(), 1);
  EXPECT_EQ(item->GetTime(), 2500u) << "1.2 s + 1.3 s";
  EXPECT_STREQ(item->GetTimeText(), L"2.5 s");
}

// Each item counts as its "%0.1f" text read back in single precision, then
// multiplied by 1000 in single precision; the sum itself is exact.
TEST_F(SoftItems, TimeSumsTheShownTenthsInSinglePrecision) {
  struct Case {
    std::vector<int32_t> costs;  // entries of one group, so one software item
    uint32_t want;
  } const cases[] = {
      {{150}, 100},  // 0.1499999... shows 0.1
      {{1234, 1266}, 2500},
      {{67108900}, 67108896},       // 67108.9 is 67108.8984375 in a float
      {{67108900, 100}, 67108996},  // and the running sum is not a float
      {{67108900, 300}, 67109196},
      {{2147483647}, 2147483520},  // 2147483.6 is 2147483.5 in a float
  };
  for (const Case& c : cases) {
    std::vector<std::wstring> names, files;  // the entries point into these
    for (size_t i = 0; i < c.costs.size(); ++i) {
      names.push_back(L"App" + std::to_wstring(i));
      files.push_back(L"C:\\app" + std::to_wstring(i) + L".exe");
    }
    std::vector<FakeEntry> entries;
    Tree t;
    for (size_t i = 0; i < c.costs.size(); ++i) {
      entries.push_back(Entry(names[i].c_str(), files[i].c_str(), 7));
      t.bootTime.costs[files[i]] = c.costs[i];
    }
    if (g_service) g_service->Release();
    g_service = new FakeService(entries);
    for (const std::wstring& name : names) t.Offer(name.c_str());
    ASSERT_EQ(t.sub->GetSoftItemCount(), 2);
    ASSERT_EQ(t.Item(1)->GetOptItemCount(), int32_t(c.costs.size()));
    EXPECT_EQ(t.Item(1)->GetTime(), c.want) << c.costs.size() << " items, first " << c.costs[0];
  }
}

TEST_F(SoftItems, TallyNamesAndCheckStates) {
  FakeEntry a = Entry(L"Alpha", L"C:\\a.exe"), b = Entry(L"Beta", L"C:\\b.exe");
  a.ruleA = 1;
  b.ruleA = 1;
  a.groupKey = b.groupKey = 3;
  g_service = new FakeService({a, b});
  Tree t;
  t.Offer(L"Beta");
  t.Offer(L"Alpha");
  CSoftItem* item = t.Item(1);
  EXPECT_EQ(item->GetClassCount(1), 2);
  EXPECT_STREQ(item->GetNamesText(), L"Alpha$$$Beta");
  EXPECT_NE(std::wstring(item->GetNote()).find(L"\u63a8\u8350\u4f18\u5316"), std::wstring::npos);
  EXPECT_EQ(t.startup->GetCheckState(), 1) << "an item without optimisation items";
  EXPECT_EQ(t.startup->IsIgnored(), 0);
}

// The class tally over the entries' rule flags: A counts as class 1 before
// anything else; B (class 2, before C) and C (class 3) only while the loaded
// advanced-utilities module offers its rule-class query; the extended rule
// flag as class 4 besides. A counted entry's name joins the names text.
TEST_F(SoftItems, TallyClassesFollowTheRuleFlagsAndTheModulesQuery) {
  struct Case {
    int32_t a, b, c, rule;
    bool query;
    int classes[5];
  } const cases[] = {
      {1, 0, 0, 0, false, {0, 1, 0, 0, 0}}, {1, 1, 1, 0, true, {0, 1, 0, 0, 0}},  {0, 1, 0, 0, false, {0, 0, 0, 0, 0}},
      {0, 1, 0, 0, true, {0, 0, 1, 0, 0}},  {0, 0, 1, 0, false, {0, 0, 0, 0, 0}}, {0, 0, 1, 0, true, {0, 0, 0, 1, 0}},
      {0, 1, 1, 0, true, {0, 0, 1, 0, 0}},  {0, 0, 0, 1, false, {0, 0, 0, 0, 1}}, {1, 0, 0, 1, false, {0, 1, 0, 0, 1}},
      {0, 0, 0, 0, true, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "A " << c.a << " B " << c.b << " C " << c.c << " rule " << c.rule
                                    << (c.query ? " with the query" : ""));
    struct Loaded {
      HMODULE module = nullptr;
      ~Loaded() {
        if (module) FreeLibrary(module);
      }
    } utilities;
    if (c.query) {
      utilities.module =
          LoadLibraryW((velox_test::BinFolder() + L"\\variants\\coravels_vokquery\\WbxCoravels.dll").c_str());
      ASSERT_TRUE(utilities.module && GetProcAddress(utilities.module, "IsCanVokQuery"))
          << "the query variant is missing";
    }
    ASSERT_EQ(GetModuleHandleW(L"WbxCoravels.dll") != nullptr, c.query);
    FakeEntry e = Entry(L"Alpha", L"C:\\a.exe", 3);
    e.ruleA = c.a;
    e.ruleB = c.b;
    e.ruleC = c.c;
    e.ruleFlag = c.rule;
    if (g_service) g_service->Release();
    g_service = new FakeService({e});
    {
      Tree t;
      t.Offer(L"Alpha");
      CSoftItem* item = t.Item(1);
      ASSERT_TRUE(item);
      bool counted = false;
      for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(item->GetClassCount(k), c.classes[k]) << "class " << k;
        counted = counted || c.classes[k] != 0;
      }
      EXPECT_STREQ(item->GetNamesText(), counted ? L"Alpha" : L"");
    }
  }
}

// Scans the tree's group in a session of its own (which takes the group)
// and answers the statistics line the scan wrote.
std::wstring StatisticsLineOf(Tree& t) {
  auto* session = new OptEngineSession;
  session->m_groups.push_back(t.group);
  t.group = new CGroupItem;  // the session owns the scanned tree now
  t.sub = nullptr;
  std::wstring line;
  if (session->StartScan() == 1) {
    HANDLE thread = session->WorkerThread();
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, 10000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    line = static_cast<const wchar_t*>(session->LastStatisticsLine());
  } else {
    ADD_FAILURE() << "the scan did not start";
  }
  delete session;
  return line;
}

TEST_F(SoftItems, EntryNamesCannotAddFieldsToTheStatisticsLine) {
  FakeEntry a = Entry(L"Evil<boottime=1>\r\n<vok=9>", L"C:\\a.exe"), b = Entry(L"Bank=", L"C:\\b.exe");
  a.ruleA = b.ruleA = 1;
  g_service = new FakeService({a, b});
  Tree t;
  t.Offer(L"Evil<boottime=1>\r\n<vok=9>");
  t.Offer(L"Bank=");
  const std::wstring line = StatisticsLineOf(t);
  size_t tags = 0;
  for (wchar_t ch : line) tags += ch == L'<';
  EXPECT_EQ(tags, 9u) << line;  // eight figures and the names
  EXPECT_EQ(line.find(L'\r'), std::wstring::npos);
  EXPECT_EQ(line.find(L'\n'), std::wstring::npos);
  EXPECT_NE(line.find(L"<vok=2>"), std::wstring::npos) << line;
  EXPECT_NE(line.find(L"<names="), std::wstring::npos) << line;
}

uint32_t TrustEverything(DWORD) { return 1; }
uint32_t TrustNothing(DWORD) { return 0; }

// The suite's advanced utilities: the stand-in beside this executable (where
// the session looks for it), held loaded so that what it is told to answer
// outlives the session's own load and free. Trusted, the module's own trust
// check passes; untrusted, it falls to the base module, which this test
// layout does not hold.
class AdvancedUtilities {
 public:
  AdvancedUtilities(const char* answers, bool trusted)
      : trust_(DriverQueryForTesting(), trusted ? &TrustEverything : &TrustNothing) {
    module_ = LoadLibraryW((velox_test::BinFolder() + L"\\WbxCoravels.dll").c_str());
    if (auto answer = Answers()) answer(answers);
  }
  ~AdvancedUtilities() {
    if (auto answer = Answers()) answer(nullptr);
    if (module_) FreeLibrary(module_);
  }
  bool Ready() { return module_ && Answers(); }

 private:
  typedef void(__stdcall* AnswersFn)(const char*);
  AnswersFn Answers() {
    return module_ ? reinterpret_cast<AnswersFn>(GetProcAddress(module_, "SandboxCoravelsAnswers")) : nullptr;
  }
  HookSlot<DriverQueryFn>::Override trust_;
  HMODULE module_ = nullptr;
};

// The environment flags come from the module's two exports, asked only of a
// trusted file; the bank names are the entries the loaded module matches as
// "bank" (another property does not count), each its name and program text,
// joined like the names.
TEST_F(SoftItems, StatisticsLineCarriesTheEnvironmentFlagsAndBankNames) {
  struct Case {
    const char* answers;
    bool trusted;
    const wchar_t *bvok, *bzun, *bankNames;
  } const cases[] = {
      {"", true, L"<bvok=0>", L"<bzun=0>", nullptr},
      {"vokenv=1\nmatch.bank=Alpha\n", true, L"<bvok=1>", L"<bzun=0>", L"<bknames=AlphaC:\\a.exe>"},
      {"zunenv=1\nmatch.bank=beta,ALPHA\nmatch.changebk=Gamma\n", true, L"<bvok=0>", L"<bzun=1>",
       L"<bknames=AlphaC:\\a.exe$$$BetaC:\\b.exe>"},
      {"vokenv=1\nzunenv=1\nmatch.changebk=Alpha,Beta,Gamma\n", true, L"<bvok=1>", L"<bzun=1>", nullptr},
      {"vokenv=1\nzunenv=1\nmatch.bank=Gamma\n", false, L"<bvok=0>", L"<bzun=0>", L"<bknames=GammaC:\\g.exe>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.answers << (c.trusted ? "" : " untrusted"));
    AdvancedUtilities utilities(c.answers, c.trusted);
    ASSERT_TRUE(utilities.Ready()) << "the stand-in or its answer export is missing";
    FakeEntry a = Entry(L"Alpha", L"C:\\a.exe"), b = Entry(L"Beta", L"C:\\b.exe"), g = Entry(L"Gamma", L"C:\\g.exe");
    a.program = L"C:\\a.exe";
    b.program = L"C:\\b.exe";
    g.program = L"C:\\g.exe";
    a.groupKey = b.groupKey = g.groupKey = 3;
    if (g_service) g_service->Release();
    g_service = new FakeService({a, b, g});
    Tree t;
    for (const wchar_t* name : {L"Alpha", L"Beta", L"Gamma"}) t.Offer(name);
    const std::wstring line = StatisticsLineOf(t);
    EXPECT_NE(line.find(c.bvok), std::wstring::npos) << line;
    EXPECT_NE(line.find(c.bzun), std::wstring::npos) << line;
    if (c.bankNames)
      EXPECT_NE(line.find(c.bankNames), std::wstring::npos) << line;
    else
      EXPECT_EQ(line.find(L"<bknames="), std::wstring::npos) << line;
  }
}

}  // namespace
