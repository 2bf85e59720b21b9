// Helpers over startup entries, the engine's UI hooks, and the known-path
// resolver.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlwapi.h>

#include <string>
#include <vector>

#include "engine/entryhelpers.h"
#include "engine/entrystate.h"
#include "engine/ignorelist.h"
#include "engine/pathspec.h"
#include "engine/uihooks.h"
#include "module/config/settings.h"
#include "module/suite/kernel.h"
#include "module/system/knownpath.h"
#include "module/system/pagewindows.h"
#include "module/system/regmsg.h"
#include "tests/common/fake_startopt.h"
#include "tests/common/suite_layout.h"

namespace {

using velox_test::FakeEntry;
using velox_test::FakeService;
using velox_test::FreshTempFolder;

// --- A kernel with objects 81 and 24 ---------------------------------------------

LONG g_disables = 0;

// A namespace-scope object, so AddRef and Release return fixed counts and destroy nothing: code
// under test may release it freely without ending its life.
class FakeFileHelper final : public IWbxFileHelper {
 public:
  int32_t WBX_CALL Kind() override { return kWbxFileHelper; }
  ULONG WBX_CALL AddRef() override { return 2; }
  ULONG WBX_CALL Release() override { return 1; }
  int32_t WBX_CALL IsRedirectionNeeded() override { return 1; }
  // Hands out its own address as the redirection state, a non-null value that RevertRedirection
  // accepts without looking at it. The interlocked increment keeps the count right even when calls
  // come from several threads.
  int32_t WBX_CALL DisableRedirection(void** state) override {
    InterlockedIncrement(&g_disables);
    *state = this;
    return 1;
  }
  int32_t WBX_CALL RevertRedirection(void*) override { return 1; }
} g_fileHelper;

// One object stands in for the result of each successful conversion, so its text is the same
// whatever was converted. Like the other fakes it outlives its callers, and Release leaves it in
// place.
class FakeConverted final : public IWbxConvertedText {
 public:
  int32_t WBX_CALL Kind() override { return 25; }
  ULONG WBX_CALL AddRef() override { return 2; }
  ULONG WBX_CALL Release() override { return 1; }
  const char* WBX_CALL GetText() override { return "Disk 1TB"; }
} g_converted;

class FakeConverter final : public IWbxTextConverter {
 public:
  int32_t WBX_CALL Kind() override { return kWbxTextConverter; }
  ULONG WBX_CALL AddRef() override { return 2; }
  ULONG WBX_CALL Release() override { return 1; }
  // wcscmp gives 0 only for exactly "fail", so that text gets a null result and a return of 0,
  // while "disk" gets the shared g_converted and 1. A null text must be stopped before this call,
  // since wcscmp would read through it.
  int32_t WBX_CALL Convert(const wchar_t* text, IWbxConvertedText** out) override {
    *out = wcscmp(text, L"fail") ? &g_converted : nullptr;
    return *out != nullptr;
  }
} g_converter;

// Plays the kernel's plug-in lookup. A negative id gets S_OK with *out left untouched, so a caller
// must not read *out after one. Ids other than the two known ones set *out to null and return
// E_NOINTERFACE.
HRESULT WBX_CALL FakeKernel(int32_t id, IWbxPlugin** out) {
  if (id < 0) return S_OK;
  *out = id == kWbxFileHelper      ? static_cast<IWbxPlugin*>(&g_fileHelper)
         : id == kWbxTextConverter ? static_cast<IWbxPlugin*>(&g_converter)
                                   : nullptr;
  return *out ? S_OK : E_NOINTERFACE;
}

// Swaps the global kernel pointer for the length of a scope. The member initialiser of saved runs
// before the constructor body, so it catches the old pointer before FakeKernel replaces it. The
// destructor puts it back even when a failed ASSERT leaves the test early.
struct KernelScope {
  PFN_WbxPlugin saved = g_pfnWbxPlugin;
  KernelScope() { g_pfnWbxPlugin = &FakeKernel; }
  ~KernelScope() { g_pfnWbxPlugin = saved; }
};

// --- Recorders of the UI hooks ----------------------------------------------------

std::vector<std::wstring> g_boxes, g_selected, g_explorer;
// What RecordSelect answers. False makes OpenEntryFolder go on to the explorer hook, true ends its
// work at the select hook.
bool g_selectWorks = false;

// Joins text and type into one string so that a single comparison checks both: L"hello" with
// MB_OK, which is 0, is recorded as "hello|0".
int RecordBox(const wchar_t* text, UINT type) {
  g_boxes.push_back(text + std::wstring(L"|") + std::to_wstring(type));
  return IDOK;
}
bool RecordSelect(const wchar_t* path) {
  g_selected.push_back(path);
  return g_selectWorks;
}
void RecordExplorer(const wchar_t* arguments) { g_explorer.push_back(arguments); }

// Kept at namespace scope because the hook slot is given its address, which has to stay valid as
// long as an override is in force.
const FolderOpenHooks kRecordedFolders = {&RecordSelect, &RecordExplorer};

// Puts both recorders in place for one test. The two overrides are members, so they are installed
// before the constructor body empties the recorders, and they are undone when the scope object
// dies, which keeps one test's hooks out of the next.
struct HooksScope {
  HooksScope() {
    g_boxes.clear(), g_selected.clear(), g_explorer.clear();
    g_selectWorks = false;
  }
  HookSlot<EngineMessageBoxHandler>::Override box{EngineMessageBoxHook(), &RecordBox};
  HookSlot<const FolderOpenHooks*>::Override folders{FolderOpenHooksHook(), &kRecordedFolders};
};

// With no handler installed the box answers IDOK at once, even to a yes/no question. The test
// checks this before and after an override, so it also shows that ending the override brings the
// quiet answer back.
TEST(EngineHooks, QuietUntilTheUiInstallsItsBox) {
  EXPECT_EQ(EngineMessageBox(L"text", MB_YESNO), IDOK);
  g_boxes.clear();
  {
    // The override lasts as long as this variable. It needs a name: an unnamed temporary would end
    // at the semicolon and the next call would reach no recorder.
    auto box = OverrideHook(EngineMessageBoxHook(), &RecordBox);
    EXPECT_EQ(EngineMessageBox(L"hello", MB_OK), IDOK);
  }
  EXPECT_EQ(g_boxes, std::vector<std::wstring>{L"hello|0"});
  EXPECT_EQ(EngineMessageBox(L"after", MB_YESNO), IDOK);
  // Still one record: the call made after the block was answered without reaching RecordBox.
  EXPECT_EQ(g_boxes.size(), 1u);
}

// --- One entry ---------------------------------------------------------------------

TEST(EntryHelpers, DisableRateAndAdvice) {
  std::vector<FakeEntry> entries(4);
  entries[0].disableRate = 100;
  entries[1].disableRate = 99;
  entries[2].hasEx = false;
  FakeService* service = new FakeService(entries);
  // A stored rate of 100 is reported as 97, yet 99 comes through unchanged. The 100 is therefore
  // replaced as a special value; a ceiling of 97 would have lowered the 99 too.
  EXPECT_EQ(GetEntryDisableRate(service, 0), 97);
  EXPECT_EQ(GetEntryDisableRate(service, 1), 99);
  // An entry without extended info has no rate to read and gives 0, the same answer as a null
  // service.
  EXPECT_EQ(GetEntryDisableRate(service, 2), 0);
  EXPECT_EQ(GetEntryDisableRate(nullptr, 0), 0);

  // The recommend flag chooses the wording for advice 0: 1 gives 建议禁止 and 0 gives 可以禁止. Advice 3
  // has no wording and yields an empty text, not an error.
  struct Case {
    int32_t advice, recommend;
    const wchar_t* text;
  } cases[] = {{0, 1, L"建议禁止"}, {0, 0, L"可以禁止"}, {1, 0, L"建议开启"},
               {2, 0, L"必须开启"}, {4, 0, L"维持现状"}, {3, 0, L""}};
  for (const Case& c : cases) {
    FakeEntry e;
    e.advice = c.advice;
    e.recommendDisable = c.recommend;
    // Made anew for each row and given back by the Release at the end of the loop body.
    velox_test::FakeInfoEx* ext = new velox_test::FakeInfoEx(e);
    EXPECT_EQ(GetAdviceText(ext), c.text) << c.advice;
    ext->Release();
  }
  service->Release();
}

TEST(EntryHelpers, DelayRunTaskEntryAndCounts) {
  // Entry 0 spells its extension in capitals and must still be taken for the delay-run task; entry
  // 1 is a task too, but with another program, and must not be. Entry 1 sets no state, so it keeps
  // the fake's default and counts as starting.
  std::vector<FakeEntry> entries(5);
  entries[0].kind = kStartKindTask, entries[0].program = L"vantalbramlet.EXE", entries[0].state = kStartStateDisabled;
  entries[1].kind = kStartKindTask, entries[1].program = L"other.exe";
  entries[2].state = kStartStateDelayed, entries[2].changeTime = 1700000000;
  entries[3].state = kStartStateDisabled, entries[3].invalid = 1;
  entries[4].state = kStartStateDisabled;
  FakeService* service = new FakeService(entries);
  IStUpInfo* info = nullptr;
  // GetInfo hands over a reference, so info is released before the pointer is used for the next
  // entry.
  ASSERT_TRUE(SUCCEEDED(service->GetInfo(0, &info)));
  EXPECT_TRUE(IsDelayRunTaskEntry(info));
  EXPECT_TRUE(IsScheduledTaskEntry(info));
  info->Release();
  ASSERT_TRUE(SUCCEEDED(service->GetInfo(1, &info)));
  EXPECT_FALSE(IsDelayRunTaskEntry(info));
  info->Release();
  // Entries 0, 3 and 4 are disabled and drop out. A delayed entry still counts as starting with
  // the system, and it is also the only one in the delayed count below.
  EXPECT_EQ(CountBootStartingEntries(service), 2);  // 1 enabled, 2 delayed
  EXPECT_EQ(CountDelayedEntries(service), 1);
  EXPECT_EQ(CountBootStartingEntries(nullptr), 0);

  // The task entry is switched on before a delay; the task itself is not
  // installed here (no suite vouches for the launcher), and that is tried
  // again next time.
  EnsureDelayRunTask(service);
  EnsureDelayRunTask(service);
  // Each pair is an entry index and the state it was set to. Two equal pairs mean that both calls
  // switched entry 0 on, and that entry 1, a task with another program, was left alone.
  std::vector<std::pair<int32_t, int32_t>> expected = {{0, kStartStateEnabled}, {0, kStartStateEnabled}};
  EXPECT_EQ(service->stateChanges, expected);
  service->Release();
}

// --- The boot-time view's groups and the ignored count ------------------------------

// The boot library knows the entries whose name begins with "Known".
uint32_t KnownByName(IStUpInfo* info) {
  IStUpText* name = nullptr;
  if (FAILED(info->GetName(&name)) || !name) return 0;
  // Comparing only five characters gives KnownOff, KnownOn, KnownKeep and KnownLate a cost of 1200
  // and the other names 0, which the view takes as unknown. The comparison comes before Release
  // because the text belongs to name.
  uint32_t cost = wcsncmp(name->GetText(), L"Known", 5) == 0 ? 1200 : 0;
  name->Release();
  return cost;
}
// The second source answers 0 for each name, so an entry can become known through KnownByName
// alone.
int NotInList(const wchar_t*) { return 0; }
const BootCostSources kKnownByName = {&KnownByName, &NotInList};

using BootCostGuard = HookSlot<const BootCostSources*>::Override;

// The five tests in the order the view asks them, each with its mark.
TEST(EntryHelpers, BootViewGroups) {
  // Replaces the default cost sources before the first group is asked, so that the results rest on
  // the names in the table and not on the machine running the test.
  BootCostGuard library(DefaultBootCostSourcesHook(), &kKnownByName);
  // The process id keeps this registry value apart from those of test runs going on at the same
  // time. One row of the table holds this string's c_str(), so the string must not change while
  // the table is in use.
  const std::wstring flagged = L"velox-bootflag-" + std::to_wstring(GetCurrentProcessId());
  const wchar_t kBootKey[] = L"SOFTWARE\\RezuveRadi\\wrenbox\\boot";
  DWORD one = 1;
  // SHSetValueW creates the key when it is missing. The test stops here on failure, for example
  // without write access to HKEY_LOCAL_MACHINE, because the "boot flag" row depends on the value.
  ASSERT_EQ(SHSetValueW(HKEY_LOCAL_MACHINE, kBootKey, flagged.c_str(), REG_DWORD, &one, sizeof(one)), ERROR_SUCCESS);
  const int32_t kOn = kStartStateEnabled, kOff = kStartStateDisabled, kLate = kStartStateDelayed,
                kKeep = kStartAdviceKeep, kStart = kStartAdviceStart;
  // Both arrays follow the order of the five calls below. A result is not just 0 or 1: blocking
  // flag B of 3 comes back as 3. Marks appear only for entries that are off or delayed. KnownOff,
  // disabled and recommended with a cost of 1200, is in the first two groups and marked in both,
  // while Off differs only in having no known cost and is in none.
  struct Case {
    const char* what;
    const wchar_t* name;
    int32_t advice, state, blockA, blockB, recommend;
    int32_t results[5];  // advised, optional, optional by flag, keep starting, advised start
    int marks[5];
  } const cases[] = {
      {"blocking flag A", L"A", 0, kOn, 1, 0, 0, {1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
      {"recommended, off, known", L"KnownOff", 0, kOff, 0, 0, 1, {1, 1, 0, 0, 0}, {1, 1, 0, 0, 0}},
      {"recommended, off, unknown", L"Off", 0, kOff, 0, 0, 1, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
      {"recommended, starting", L"KnownOn", 0, kOn, 0, 0, 1, {0, 1, 0, 0, 0}, {0, 0, 0, 0, 0}},
      {"blocking flag B", L"B", 0, kOn, 0, 3, 0, {0, 0, 3, 0, 0}, {0, 0, 0, 0, 0}},
      {"boot flag", flagged.c_str(), 0, kLate, 0, 0, 0, {0, 0, 1, 0, 0}, {0, 0, 1, 0, 0}},
      {"keep, starting", L"Keep", kKeep, kOn, 0, 0, 0, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 0}},
      {"keep, off, known", L"KnownKeep", kKeep, kOff, 0, 0, 0, {0, 0, 0, 1, 0}, {0, 0, 0, 1, 0}},
      {"start, starting", L"Start", kStart, kOn, 0, 0, 0, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 0}},
      {"start, delayed", L"KnownLate", kStart, kLate, 0, 0, 0, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
  };
  std::vector<FakeEntry> entries;
  for (const Case& c : cases) {
    FakeEntry e;
    e.name = c.name;
    e.advice = c.advice;
    e.state = c.state;
    e.blockA = c.blockA;
    e.blockB = c.blockB;
    e.recommendDisable = c.recommend;
    entries.push_back(e);
  }
  FakeService* service = new FakeService(entries);
  // The entries were added in table order, so index i names the same case in both.
  for (size_t i = 0; i < entries.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    IStUpInfo* info = nullptr;
    IStUpInfoEx* ext = nullptr;
    ASSERT_TRUE(SUCCEEDED(service->GetInfo(int32_t(i), &info)) && SUCCEEDED(service->GetInfoEx(int32_t(i), &ext)));
    // Cleared for each entry, so that a mark which a helper leaves alone reads as 0 and not as the
    // previous entry's value.
    int marks[5] = {};
    const int32_t results[5] = {
        IsInAdvisedOptimiseGroup(ext, info, &marks[0]), IsInOptionalOptimiseGroup(ext, info, &marks[1]),
        IsInOptionalOptimiseGroupByFlag(ext, info, &marks[2]), IsInKeepStartingGroup(ext, info, &marks[3]),
        IsInAdvisedStartGroup(ext, info, &marks[4])};
    for (int t = 0; t < 5; ++t) {
      EXPECT_EQ(results[t], c.results[t]) << "test " << t;
      EXPECT_EQ(marks[t], c.marks[t]) << "test " << t;
    }
    // This compares addresses, not text: it holds only for the row that was built from flagged,
    // the one name with a value under the boot key.
    EXPECT_EQ(GetItemBootFlag(info), c.name == flagged.c_str());
    // Either interface missing means the entry is in no group, and a null mark pointer is accepted
    // along with it.
    EXPECT_FALSE(IsInAdvisedOptimiseGroup(nullptr, info, nullptr));
    EXPECT_FALSE(IsInKeepStartingGroup(ext, nullptr, nullptr));
    ext->Release();
    info->Release();
  }
  EXPECT_FALSE(GetItemBootFlag(nullptr));
  service->Release();
  // Removes the value only; the key may hold values of others and stays.
  SHDeleteValueW(HKEY_LOCAL_MACHINE, kBootKey, flagged.c_str());
}

// An entry counts as ignored when its second text is in the ignore list and
// it starts although it may be disabled, is off although it must start, or
// starts although it is invalid.
TEST(EntryHelpers, CountIgnoredEntriesTakesThreeConditions) {
  // A delayed start counts as starting for the may-disable condition but not for the invalid one:
  // velox-ig-late is counted and velox-ig-lateinvalid is not. An entry that meets a condition
  // without being listed, or that has no second text, is not counted either.
  struct Case {
    const wchar_t* second;
    int32_t state, advice, invalid;
    bool listed, counted;
  } const cases[] = {
      {L"velox-ig-on", kStartStateEnabled, kStartAdviceMayDisable, 0, true, true},
      {L"velox-ig-late", kStartStateDelayed, kStartAdviceMayDisable, 0, true, true},
      {L"velox-ig-mustoff", kStartStateDisabled, kStartAdviceMustStart, 0, true, true},
      {L"velox-ig-invalid", kStartStateEnabled, kStartAdviceKeep, 1, true, true},
      {L"velox-ig-off", kStartStateDisabled, kStartAdviceMayDisable, 0, true, false},
      {L"velox-ig-keep", kStartStateEnabled, kStartAdviceKeep, 0, true, false},
      {L"velox-ig-lateinvalid", kStartStateDelayed, kStartAdviceKeep, 1, true, false},
      {L"velox-ig-unlisted", kStartStateEnabled, kStartAdviceMayDisable, 0, false, false},
      {nullptr, kStartStateEnabled, kStartAdviceMayDisable, 0, false, false},
  };
  // This is the one list shared by the whole process, and CountIgnoredEntries consults it without
  // being handed a list. Hence the velox-ig- prefix on the names and their removal at the end.
  IgnoreList* list = IgnoreList::Acquire();
  ASSERT_NE(list, nullptr);
  std::vector<FakeEntry> entries;
  int32_t expected = 0;
  for (const Case& c : cases) {
    FakeEntry e;
    e.second = c.second;
    e.state = c.state;
    e.advice = c.advice;
    e.invalid = c.invalid;
    entries.push_back(e);
    if (c.listed) list->Add(c.second, L"text");
    if (c.counted) ++expected;
  }
  FakeService* service = new FakeService(entries);
  EXPECT_EQ(CountIgnoredEntries(service), expected);
  EXPECT_EQ(CountIgnoredEntries(nullptr), 0);
  service->Release();
  for (const Case& c : cases)
    if (c.listed) list->Remove(c.second);
  list->Release();
}

// --- Paths and splitters -------------------------------------------------------------

TEST(EntryHelpers, CommandLinesAndSplitters) {
  // An unquoted line is cut at its first blank, and .exe is added when the piece has no extension.
  // "C:\Program Files\app.exe /s" is thus cut to "C:\Program" and becomes "C:\Program.exe", while
  // tool.com keeps its own extension.
  struct Case {
    const wchar_t* line;
    const wchar_t* program;
  } cases[] = {{L"rundll32 shell32.dll,Control_RunDLL", L"rundll32.exe"},
               {L"C:\\Program Files\\app.exe /s", L"C:\\Program.exe"},
               {L"C:\\tool.com -x", L"C:\\tool.com"},
               {L"notepad", L"notepad.exe"}};
  for (const Case& c : cases) EXPECT_EQ(FindExecutableInCommandLine(c.line), c.program) << c.line;

  // The delimiter is matched as a whole and empty pieces are kept: "a||b||" gives "a", "b" and an
  // empty last part. An empty text gives one empty part, so the result has at least one element in
  // each of these rows.
  struct Split {
    const wchar_t* text;
    const wchar_t* delimiter;
    std::vector<std::wstring> parts;
  } splits[] = {{L"a||b||", L"||", {L"a", L"b", L""}},
                {L"||a", L"||", {L"", L"a"}},
                {L"plain", L"||", {L"plain"}},
                {L"1|||key|||rel", L"|||", {L"1", L"key", L"rel"}},
                {L"", L"|", {L""}}};
  for (const Split& s : splits) {
    std::vector<std::wstring> out;
    SplitBySubstring(s.text, s.delimiter, out);
    EXPECT_EQ(out, s.parts) << s.text;
  }
  std::vector<std::wstring> tokens;
  // Here each character of the second argument is a delimiter by itself and empty pieces are
  // dropped, so the leading comma and the double comma leave no trace.
  SplitByDelimiterSet(L",a,,b;c", L",;", tokens);
  EXPECT_EQ(tokens, (std::vector<std::wstring>{L"a", L"b", L"c"}));
  std::vector<wchar_t*> lines;
  // Blank lines are skipped, which leaves two lines out of this text. Each one is an array the
  // caller owns and must free with delete[], as the loop below does.
  SplitLines(L"one\r\n\r\ntwo\n", lines);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_STREQ(lines[1], L"two");
  for (wchar_t* l : lines) delete[] l;

  // The Windows folder is matched in capitals here. A system32 directly under the drive lies
  // outside that folder, so the name system32 is not enough.
  EXPECT_TRUE(MapSystemFolder(L"C:\\WINDOWS\\SysWOW64\\x.exe"));
  EXPECT_FALSE(MapSystemFolder(L"C:\\system32\\x.exe"));
  EXPECT_TRUE(ParseClsid(L"{00021401-0000-0000-C000-000000000046}"));
  EXPECT_FALSE(ParseClsid(L"C:\\x.exe"));
  EXPECT_FALSE(IsWow64System()) << "the tests run in a 32-bit prefix";
  EXPECT_EQ(NormalizeProgramFilesPath(L"C:\\Program Files\\none.exe"), L"C:\\Program Files\\none.exe");
}

TEST(EntryHelpers, ExplorerArgumentsAreOneQuotedPath) {
  // The quotes keep the comma inside the path from being read as the start of another explorer
  // argument.
  EXPECT_EQ(MakeExplorerSelectArguments(L"C:\\a,b\\x.exe"), L"/select, \"C:\\a,b\\x.exe\"");
  // The quote inside the path is dropped, so "/root" stays part of the quoted text instead of
  // becoming a switch. The final backslash goes too, since in front of the closing quote it would
  // escape that quote.
  EXPECT_EQ(MakeExplorerSelectArguments(L"C:\\x.exe\" /root,C:\\"), L"/select, \"C:\\x.exe /root,C:\"");
}

TEST(EntryHelpers, OpenEntryFolder) {
  KernelScope kernel;
  HooksScope hooks;
  std::wstring folder = FreshTempFolder(L"velox-open");
  std::wstring file = folder + L"\\app.exe";
  velox_test::WriteFileBytes(file, "MZ");
  std::wstring climbing = folder + L"\\sub\\..\\app.exe";
  // Entries 1 to 3 are given c_str() pointers into climbing and file, so both strings stay
  // unchanged until the service is released.
  std::vector<FakeEntry> entries(5);
  entries[0].file = L"{00021401-0000-0000-C000-000000000046}";
  entries[1].file = climbing.c_str();
  entries[2].file = file.c_str(), entries[2].invalid = 1;
  entries[3].file = L"C:\\windows\\system32\\control.exe", entries[3].arguments = file.c_str();
  entries[4].file = nullptr;
  FakeService* service = new FakeService(entries);

  // A class id is not a file path, so the user gets a message and the shell is not called.
  OpenEntryFolder(service, 0);
  EXPECT_EQ(g_boxes, std::vector<std::wstring>{L"未找到该启动项的路径。|0"});
  EXPECT_TRUE(g_selected.empty());

  g_boxes.clear();
  OpenEntryFolder(service, 1);
  EXPECT_EQ(g_selected, std::vector<std::wstring>{file}) << "\"..\\\" resolved before the shell sees it";
  EXPECT_EQ(g_explorer, std::vector<std::wstring>{L"/select, \"" + file + L"\""}) << "explorer when select fails";

  g_selected.clear(), g_explorer.clear();
  // g_boxes was not cleared after entry 1, so finding exactly one message here also shows that
  // opening entry 1 raised none.
  OpenEntryFolder(service, 2);
  EXPECT_EQ(g_boxes, std::vector<std::wstring>{L"此启动项已经被卸载。|0"});
  EXPECT_TRUE(g_selected.empty());

  g_boxes.clear();
  // From here on the select hook reports success, so the explorer fallback must stay unused.
  g_selectWorks = true;
  OpenEntryFolder(service, 3);
  EXPECT_EQ(g_selected, std::vector<std::wstring>{file}) << "a control panel entry opens its argument's folder";
  EXPECT_TRUE(g_explorer.empty());

  g_selected.clear();
  // An entry with no file at all is passed over in silence, unlike the class id of entry 0, which
  // brings up a message.
  OpenEntryFolder(service, 4);
  EXPECT_TRUE(g_selected.empty() && g_boxes.empty());
  service->Release();
  // The file goes first because RemoveDirectoryW removes only an empty folder.
  DeleteFileW(file.c_str());
  RemoveDirectoryW(folder.c_str());
}

TEST(EntryHelpers, ConvertTextThroughPlugin) {
  // Made before KernelScope exists, so it relies on g_pfnWbxPlugin being unset, which also
  // requires earlier scopes to have restored it.
  EXPECT_EQ(ConvertTextThroughPlugin(L"x"), L"") << "no kernel";
  KernelScope kernel;
  EXPECT_EQ(ConvertTextThroughPlugin(L"disk"), L"Disk 1TB");
  EXPECT_EQ(ConvertTextThroughPlugin(L"fail"), L"");
  EXPECT_EQ(ConvertTextThroughPlugin(nullptr), L"");
}

TEST(EntryHelpers, BroadcastReachesTheOtherPageWindows) {
  // Message-only windows are never shown. Both belong to this thread, so what is posted to them
  // lands in the queue that PeekMessageW reads below.
  HWND a = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
  HWND b = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
  GetPageWindowSet().Add(a);
  GetPageWindowSet().Add(b);
  BroadcastForceRefresh(a);
  MSG msg;
  UINT refresh = GetZorbForceRefreshMsg();
  // The window and the single message id both filter, so unrelated messages cannot disturb the
  // check. PeekMessageW returns posted messages only, hence the second check also shows that the
  // refresh is posted, not sent.
  EXPECT_FALSE(PeekMessageW(&msg, a, refresh, refresh, PM_REMOVE));
  EXPECT_TRUE(PeekMessageW(&msg, b, refresh, refresh, PM_REMOVE));
  // Taken out of the set before being destroyed, so that a later broadcast meets no dead window
  // handle.
  GetPageWindowSet().Remove(a);
  GetPageWindowSet().Remove(b);
  DestroyWindow(a);
  DestroyWindow(b);
}

// --- Known paths ---------------------------------------------------------------------

class PathSpecTest : public ::testing::Test {
 protected:
  // Registers one program both under App Paths, as the key's default value (a null value name),
  // and under Uninstall, so that references of kind 1 and kind 2 can lead to the same folder. The
  // process id in app_ keeps the keys apart from installed programs.
  void SetUp() override {
    folder_ = FreshTempFolder(L"velox-pathref");
    program_ = folder_ + L"\\prog.exe";
    velox_test::WriteFileBytes(program_, "MZ");
    velox_test::WriteFileBytes(folder_ + L"\\res\\icon.png", "png");
    app_ = L"velox-pathref-" + std::to_wstring(GetCurrentProcessId()) + L".exe";
    SetValue(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + app_, nullptr, program_);
    SetValue(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + app_, L"UninstallString", program_);
  }
  // gtest also runs this after a failed assertion in the test body, so the registry keys do not
  // stay behind. Files go before their folders, innermost first, because RemoveDirectoryW needs an
  // empty folder.
  void TearDown() override {
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + app_).c_str());
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + app_).c_str());
    DeleteFileW((folder_ + L"\\res\\icon.png").c_str());
    RemoveDirectoryW((folder_ + L"\\res").c_str());
    DeleteFileW(program_.c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  // The size is in bytes and includes the closing zero: a value of two characters is stored as (2
  // + 1) * 2 = 6 bytes.
  static void SetValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    SHSetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, REG_SZ, value.c_str(), DWORD((value.size() + 1) * 2));
  }
  std::wstring folder_, program_, app_;
};

// A reference is a kind, a name and a relative path joined by "|||". The fourth row leaves the
// folder and comes back to prog.exe, which does exist, so its 0 is due to the climb and not to a
// missing file. Missing parts, unknown programs and absolute paths fail as well, and leave the
// path empty.
TEST_F(PathSpecTest, ReferenceTable) {
  struct Case {
    std::wstring reference;
    int result;
    std::wstring path;
  } cases[] = {
      {L"1|||" + app_ + L"|||res\\icon.png", 1, folder_ + L"\\res\\icon.png"},
      {L"2|||" + app_ + L"|||res\\icon.png", 1, folder_ + L"\\res\\icon.png"},
      {L"1|||" + app_ + L"|||res\\missing.png", 0, L""},
      {L"1|||" + app_ + L"|||..\\" + folder_.substr(folder_.rfind(L'\\') + 1) + L"\\prog.exe", 0, L""},
      {L"1|||" + app_ + L"|||res\\..\\..\\x", 0, L""},
      {L"1|||" + app_ + L"|||C:\\windows\\win.ini", 0, L""},
      {L"1|||" + app_, 0, L""},
      {L"1|||no-such-app.exe|||prog.exe", 0, L""},
      {L"3|||a|||b", 0, L""},
      {L"4|||a|||b", 0, L""},
      {L"", 0, L""},
      {L"1", 0, L""},
  };
  for (const Case& c : cases) {
    std::wstring path;
    EXPECT_EQ(ResolvePathSpec(c.reference.c_str(), path), c.result) << c.reference;
    EXPECT_EQ(path, c.path) << c.reference;
  }
  EXPECT_EQ(ResolvePathSpec(nullptr, *new std::wstring), 0);
}

TEST_F(PathSpecTest, LocalIconFolderIsMadeOnFirstUse) {
  CString module;
  ASSERT_TRUE(GetKnownPath(kPathModuleFolder, module));
  std::wstring icons = std::wstring(module.GetString()) + L"\\localicon";
  std::wstring icon = icons + L"\\item.png";
  // Leftovers of an earlier run would hide the first-use step, so the icon and its folder are
  // removed before the first call.
  DeleteFileW(icon.c_str());
  RemoveDirectoryW(icons.c_str());
  std::wstring path;
  // The result is 0 because the icon does not exist yet, but the call creates the folder as a side
  // effect. The same reference succeeds below once the file is written.
  EXPECT_EQ(ResolvePathSpec(L"3|||item.png", path), 0);
  EXPECT_TRUE(PathIsDirectoryW(icons.c_str())) << "made for the next call";
  velox_test::WriteFileBytes(icon, "png");
  EXPECT_EQ(ResolvePathSpec(L"3|||item.png", path), 1);
  EXPECT_EQ(path, icon);
  EXPECT_EQ(ResolvePathSpec(L"3|||..\\test_entryhelpers.exe", path), 0) << "a file name, not a path";
  DeleteFileW(icon.c_str());
  RemoveDirectoryW(icons.c_str());
}

// Nothing is created on disk here, and the outcome is judged from the path text.
TEST(PathSpec, ContainedPaths) {
  std::wstring out;
  EXPECT_TRUE(AppendContainedPath(L"C:\\a", L"b\\c.txt", out));
  EXPECT_EQ(out, L"C:\\a\\b\\c.txt");
  // The second path starts inside the folder but climbs out of it: one step down, two up. "C:x" is
  // relative to a drive's current folder, forward slashes count as separators, and a part made
  // only of dots and blanks is refused like "..". An empty path names nothing and is refused too.
  for (const wchar_t* bad : {L"..\\x", L"b\\..\\..\\x", L"\\x", L"C:x", L"b/../../x", L"... \\x", L""})
    EXPECT_FALSE(AppendContainedPath(L"C:\\a", bad, out)) << bad;
  EXPECT_TRUE(AppendContainedPath(L"C:\\a", L"b..c\\d", out)) << "dots inside a name are fine";
}

}  // namespace
