// The item page base over the stand-in startup service (a copy of the
// stand-in kernel with entries of its own), its confirmations answered by
// real clicks from a timer inside their modal loops.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "boottime/itempage.h"
#include "engine/delaystore.h"
#include "engine/profilefile.h"
#include "iface/engine/startoptext.h"
#include "iface/suite/wbxcmdline.h"
#include "module/suite/kernel.h"
#include "module/suite/suite.h"
#include "module/system/regmsg.h"
#include "tests/boottime/entry_rows.h"
#include "tests/common/entry_kernel.h"
#include "tests/common/suite_layout.h"
#include "tests/ui/framework/dialog_script.h"
#include "tests/ui/framework/framework_harness.h"
#include "ui/framework/dialogs.h"
#include "ui/framework/skintable.h"

namespace {

using fw_test::DialogScript;
using fw_test::SeenDialog;

// Entries in service index order; the invalid member of each batch comes
// last, so a deletion moves no index a later change of the batch uses.
const std::string kEntries = boot_test::EntriesText({
    {"PlainRun", "普通启动项", R"(C:\Apps\plain.exe)", 4, "state = 2"},
    {"GoneRun", "已卸载的$程序", nullptr, 4, "state = 2; invalid = 1"},
    {"quorvendal", nullptr, nullptr, 2, "state = 2; effects = 主动防御失效"},
    {"RiskyRun", nullptr, nullptr, 4, "state = 2; effects = 某功能将无法使用"},
    {"Vantal开机加速延迟启动任务计划", nullptr, nullptr, 3,
     "id = DelayRunTask; program = VantalBramlet.exe; state = 2"},
    {"SuiteMain", nullptr, nullptr, 4, "state = 2; subitems = ChildA, NoSuchChild, ChildB"},
    {"ChildA", nullptr, nullptr, 4, "state = 2; restart = 1"},
    {"ChildB", nullptr, nullptr, 4, "state = 2; invalid = 1"},
    {"LinkerRun", nullptr, nullptr, 7, "state = 2; linked = LinkedSvc"},
    {"LinkedSvc", nullptr, nullptr, 2, "state = 2; links = CompanionA, CompanionGone; restart = 1"},
    {"CompanionA", nullptr, nullptr, 3, "state = 2"},
    {"CompanionGone", nullptr, nullptr, 3, "state = 2; invalid = 1"},
    {"DelayedRunA", nullptr, R"(C:\Program Files\Apps\delayed a.exe)", 4, "state = 0"},
    {"DelayedRunB", nullptr, R"(C:\Apps\b.exe)", 4, "state = 0"},
    {"DelaySvc", nullptr, nullptr, 2, "state = 1"},
    {"DelayNotService", nullptr, nullptr, 4, "state = 1"},
    {"SelfGuard", nullptr, nullptr, 4, "state = 2; refuse = 1"},
    {"DictMain", nullptr, nullptr, 9, "state = 2; links = DictHelper"},
    {"DictHelper", nullptr, nullptr, 4, "state = 2"},
    {"OldTask", "旧的计划任务", nullptr, 3, "state = 2; invalid = 1"},
});

// Shared by the whole process, so SetUp sets it back to 0 for each case.
int g_reboots = 0;
// Stands in for the real restart through the hook in the fixture, so an accepted restart question
// only raises the count.
int FakeReboot() { return ++g_reboots; }

// A page that records its notifications.
class RecordingPage : public CPageZorbItemBase {
 public:
  // Indices are kept in call order and with repeats, so a test can compare the order of a whole
  // batch.
  void OnEntryChanged(int32_t index) override { changed.push_back(index); }
  void OnBatchDone() override { ++batches; }
  void OnListChanged(int a, int b, int c) override {
    // The bitwise or is 0 only if all three arguments are 0.
    EXPECT_EQ(a | b | c, 0);
    ++listChanges;
  }
  // With onlyTitle set, it returns 1, which means a warning is wanted, and leaves the message
  // empty. That is the form SetStartType asks about with a plain question instead of the alert.
  int ConfirmDisable(int32_t index, CString* title, CString* message) override {
    if (!onlyTitle) return CPageZorbItemBase::ConfirmDisable(index, title, message);
    *title = onlyTitle;
    *message = L"";
    return 1;
  }
  std::vector<int32_t> changed;
  int batches = 0;
  int listChanges = 0;
  const wchar_t* onlyTitle = nullptr;  // set: every entry warns with this title alone
};

using Change = velox_test::EntryKernel::Change;

class ItemPageTest : public ::testing::Test {
 protected:
  // Installed for the fixture's whole life, before SetUp runs, so no case can restart the machine.
  HookSlot<RebootFn>::Override m_reboot{RebootForTesting(), FakeReboot};
  void SetUp() override {
    ASSERT_TRUE(kernel.Open(kEntries.c_str()));
    m_service = kernel.service;
    m_folder = velox_test::FreshTempFolder(L"velox-itempage");
    velox_test::MakeFolders(m_folder + L"\\suite\\WrenBox");
    // Must come before GetDelayStorePath, which takes the suite folder from this setting.
    m_appPaths.Set((m_folder + L"\\suite").c_str(), nullptr);
    m_store = GetDelayStorePath();
    // Stops the case unless the store lies in the temporary folder, so the delay records can't be
    // written into another suite's file.
    ASSERT_EQ(m_store, m_folder + L"\\suite\\WrenBox\\wbxextrainfo.ini");

    g_reboots = 0;
    ASSERT_TRUE(host.Open(80, 80, 600, 400));
    RECT r = {0, 0, 600, 400};
    ASSERT_TRUE(page.Create(host, r));
    page.AttachService(m_service);
    // Cleared last, so whatever opening and attaching put in the journal doesn't count as a change
    // made by the case.
    ClearJournal();
  }
  void TearDown() override {
    // The page is a child of the host, so it goes first. The checks cover a SetUp that stopped
    // before the windows were made.
    if (page.IsWindow()) page.DestroyWindow();
    if (host.IsWindow()) host.DestroyWindow();
    kernel.Close();
    velox_test::RemoveTree(m_folder);
  }

  int32_t IndexOf(const wchar_t* name) { return kernel.IndexOf(name); }
  int32_t StateOf(const wchar_t* name) { return kernel.StateOf(name); }
  std::wstring RawJournal() { return kernel.Journal(); }
  void ClearJournal() { kernel.ClearJournal(); }
  std::vector<Change> Changes() { return kernel.Changes(); }
  bool Journaled(const wchar_t* operation) {
    // The closing bar makes the match exact: "BindWindow" does not match an entry for "BindWindow
    // null".
    return RawJournal().find(std::wstring(L"service|") + operation + L"|") != std::wstring::npos;
  }
  // The refresh message is looked for at the host, the page's parent, and not at the page.
  bool RefreshPosted() { return fw_test::Reached(host, GetZorbForceRefreshMsg(), 1000); }
  // Writes four records, two that must be restored and two that must not. DelayedRunA has a
  // lower-case "rem " and an unquoted path with blanks and an argument, while DelayedRunB has "REM
  // ". The service list names DelaySvc in other case, and also DelayNotService, which is an entry
  // of another kind.
  void WriteDelayRecords() {
    ASSERT_EQ(WriteDelayValue(m_store, DelayFamily::kDelayed, L"DelayedRunA", L"HKCU***3",
                              L"rem C:\\Program Files\\Apps\\delayed a.exe /min"),
              1);
    ASSERT_EQ(WriteDelayValue(m_store, DelayFamily::kDelayed, L"DelayedRunB", L"HKCU***3", L"REM C:\\Apps\\b.exe"), 1);
    ASSERT_TRUE(WriteProfileValue(m_store, L"DelayedService", L"items", L"delaysvc,DelayNotService"));
  }

  velox_test::EntryKernel kernel;
  std::wstring m_folder, m_store;
  IStartOptimize2* m_service = nullptr;  // the kernel's
  velox_test::AppPathsGuard m_appPaths;
  fw_test::CTestHost host;
  RecordingPage page;
};

TEST_F(ItemPageTest, ConfirmationTextsByEntry) {
  // Result 0 goes with two empty texts and means that no warning is needed. The entry quorvendal
  // gets a fixed text even though it has effects of its own, while RiskyRun's effects become the
  // message under a general title. The delayed start task has its own pair of texts.
  struct Case {
    const wchar_t* name;  // NULL: an index the service does not have
    int result;
    const wchar_t* title;
    const wchar_t* message;
  } cases[] = {
      {L"PlainRun", 0, L"", L""},
      {L"quorvendal", 1, L"禁止Vantal主动防御服务的启动，可能导致木马防不住、查不出，严重降低木马扫描速度。",
       L"您是否确定要禁止此服务的启动？"},
      {L"RiskyRun", 1, L"禁止此项的开机启动可能导致: ", L"某功能将无法使用"},
      {L"Vantal开机加速延迟启动任务计划", 1,
       L"禁用Vantal开机加速延迟启动所需的计划任务项会导致延迟启动功能无法正常使用", L"您确认要禁止此项吗？"},
      {nullptr, 0, L"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : L"missing");
    CString title, message;
    EXPECT_EQ(page.ConfirmDisable(c.name ? IndexOf(c.name) : 999, &title, &message), c.result);
    EXPECT_STREQ(title.GetString(), c.title);
    EXPECT_STREQ(message.GetString(), c.message);
  }
  // This page was never given a service, so even index 0 finds no entry.
  RecordingPage detached;
  CString title, message;
  EXPECT_EQ(detached.ConfirmDisable(0, &title, &message), 0);
}

TEST_F(ItemPageTest, InvalidEnabledEntryGoesToTheDeleteConfirmation) {
  int32_t gone = IndexOf(L"GoneRun");
  {
    // The block ends this script before the next one starts, so each sees only the dialog it has
    // to answer.
    DialogScript script({IDCANCEL});
    EXPECT_EQ(page.SetStartType(gone, kStartStateDisabled), 0) << "a declined deletion changes nothing";
    ASSERT_EQ(script.seen.size(), 1u);
    EXPECT_TRUE(script.seen[0].alert);
    EXPECT_FALSE(script.gaveUp);
  }
  EXPECT_TRUE(Changes().empty());
  EXPECT_EQ(IndexOf(L"GoneRun"), gone);

  DialogScript script({IDOK});
  // A disable is requested, but the entry is invalid, so SetStartType turns to the deletion and
  // its confirmation.
  EXPECT_EQ(page.SetStartType(gone, kStartStateDisabled), 1) << "the deletion counts as done";
  ASSERT_EQ(script.seen.size(), 1u);
  const SeenDialog& d = script.seen[0];
  EXPECT_TRUE(d.alert);
  EXPECT_EQ(d.title, L"确认要删除以下启动项？");
  EXPECT_EQ(d.message, L"已卸载的$程序") << "the display name as it stands, shown literally";
  EXPECT_EQ(d.note, L"被删除的启动项将从系统注册表中清除，无法恢复");
  EXPECT_EQ(d.ok, L"继续删除");
  EXPECT_FALSE(d.taskFrame);
  // The deletion is the only change sent; the requested disable never reaches the service.
  EXPECT_EQ(Changes(), (std::vector<Change>{{gone, kStartStateDelete}}));
  EXPECT_EQ(IndexOf(L"GoneRun"), -1);
  EXPECT_EQ(page.changed, (std::vector<int32_t>{gone}));
  EXPECT_EQ(page.listChanges, 2) << "once by the deletion, once for the entry left enabled";
}

TEST_F(ItemPageTest, ScheduledTaskDeletionUsesTheTaskFrame) {
  // This entry is of kind 3, which brings the task wording and frame; GoneRun, of kind 4, got the
  // registry wording.
  int32_t task = IndexOf(L"OldTask");
  DialogScript script({IDOK});
  EXPECT_EQ(page.DeleteItem(task, 0), 1);
  ASSERT_EQ(script.seen.size(), 1u);
  EXPECT_EQ(script.seen[0].title, L"确认要删除以下计划任务？");
  EXPECT_EQ(script.seen[0].message, L"旧的计划任务");
  EXPECT_EQ(script.seen[0].note, L"删除后下次启动系统时，将不再启动该计划任务");
  EXPECT_TRUE(script.seen[0].taskFrame);
  EXPECT_EQ(page.listChanges, 0) << "flag 0: no list change";
  EXPECT_EQ(Changes(), (std::vector<Change>{{task, kStartStateDelete}}));
}

TEST_F(ItemPageTest, RelatedBatchAsksTheRestartFirstAndDeletesOnlyTheInvalidEntry) {
  // SuiteMain lists ChildA, which needs a restart, NoSuchChild, which the service doesn't have,
  // and the invalid ChildB. Their indices are 5, 6 and 7 for the entries that exist, so deleting 7
  // leaves 5 valid for the change that follows it.
  int32_t main = IndexOf(L"SuiteMain"), a = IndexOf(L"ChildA"), b = IndexOf(L"ChildB");
  {
    DialogScript script({IDNO});
    EXPECT_EQ(page.SetStartType(main, kStartStateDisabled), 0);
    ASSERT_EQ(script.seen.size(), 1u);
    EXPECT_EQ(script.seen[0].lines, L"禁用此项需要重新启动计算机，您要立即重启吗？");
    EXPECT_EQ(script.seen[0].buttons, (std::vector<UINT>{IDYES, IDNO}));
  }
  EXPECT_TRUE(Changes().empty()) << "No changes nothing";
  EXPECT_EQ(g_reboots, 0);

  DialogScript script({IDYES});
  EXPECT_EQ(page.SetStartType(main, kStartStateDisabled), 1);
  // The restart question covers the whole batch: ChildB is deleted without the confirmation that a
  // single invalid entry gets.
  EXPECT_EQ(script.seen.size(), 1u);
  // The missing child is passed over, and the entry itself changes last.
  EXPECT_EQ(Changes(), (std::vector<Change>{{a, kStartStateDisabled}, {b, kStartStateDelete}, {main, 0}}));
  EXPECT_EQ(g_reboots, 1) << "restarted after the entry itself changed";
  EXPECT_EQ(page.changed, (std::vector<int32_t>{a, b, main}));
}

TEST_F(ItemPageTest, RelatedEntriesAlreadyOffLeaveTheEntryAlone) {
  int32_t main = IndexOf(L"SuiteMain");
  // The children are switched off through the service itself, not the page, and the journal is
  // cleared afterwards, so only the page's own work is compared.
  m_service->SetStartState(IndexOf(L"ChildA"), kStartStateDisabled);
  m_service->SetStartState(IndexOf(L"ChildB"), kStartStateDisabled);
  ClearJournal();
  EXPECT_EQ(page.SetStartType(main, kStartStateDisabled), 1);
  EXPECT_EQ(Changes(), (std::vector<Change>{{main, kStartStateDisabled}})) << "no question, no related change";
  EXPECT_EQ(g_reboots, 0);
}

TEST_F(ItemPageTest, LinkedEntryAndItsCompanionsGoOffTogether) {
  // LinkerRun points to LinkedSvc, which in turn names the two companions, so one call on
  // LinkerRun has to reach all three.
  int32_t linker = IndexOf(L"LinkerRun"), svc = IndexOf(L"LinkedSvc"), comp = IndexOf(L"CompanionA"),
          gone = IndexOf(L"CompanionGone");
  {
    DialogScript script({IDNO});
    EXPECT_EQ(page.SetStartType(linker, kStartStateDisabled), 0);
    EXPECT_EQ(script.seen.size(), 1u);
  }
  EXPECT_TRUE(Changes().empty());
  // The service is bound to a null window only after the question is accepted, so a declined run
  // must leave no trace of it.
  EXPECT_FALSE(Journaled(L"BindWindow null"));
  EXPECT_EQ(g_reboots, 0);

  DialogScript script({IDYES});
  EXPECT_EQ(page.SetStartType(linker, kStartStateDisabled), 1);
  // LinkerRun itself is missing from the changes: the service it points to goes off first, then
  // the companions, the invalid one by deletion.
  EXPECT_EQ(Changes(), (std::vector<Change>{{svc, 0}, {comp, 0}, {gone, kStartStateDelete}}));
  EXPECT_TRUE(Journaled(L"BindWindow null"));
  EXPECT_EQ(g_reboots, 1);
  EXPECT_EQ(StateOf(L"LinkerRun"), kStartStateEnabled) << "the linked entry stands for it";

  ClearJournal();
  // Enabling follows the same link the other way. CompanionGone was deleted by the run above, so
  // only LinkedSvc and CompanionA are left to come back.
  EXPECT_EQ(page.SetStartType(IndexOf(L"LinkerRun"), kStartStateEnabled), 1);
  EXPECT_EQ(StateOf(L"LinkedSvc"), kStartStateEnabled);
  EXPECT_EQ(StateOf(L"CompanionA"), kStartStateEnabled);
}

TEST_F(ItemPageTest, CompanionsWithoutRestartAskNothing) {
  int32_t main = IndexOf(L"DictMain"), helper = IndexOf(L"DictHelper");
  // No script is running, because none of these entries needs a restart and no question is
  // expected. Here the entry changes before its helper, unlike SuiteMain, which changes after its
  // children.
  EXPECT_EQ(page.SetStartType(main, kStartStateDisabled), 1);
  EXPECT_EQ(Changes(), (std::vector<Change>{{main, 0}, {helper, 0}}));
  ClearJournal();
  EXPECT_EQ(page.SetStartType(main, kStartStateEnabled), 1);
  EXPECT_EQ(StateOf(L"DictMain"), kStartStateEnabled);
  EXPECT_EQ(StateOf(L"DictHelper"), kStartStateEnabled);
  EXPECT_EQ(g_reboots, 0);
}

TEST_F(ItemPageTest, DelayRunTaskOffRestoresDelayedEntriesAndRefreshes) {
  WriteDelayRecords();
  int32_t task = IndexOf(L"Vantal开机加速延迟启动任务计划");
  {
    // Cancelling must leave the task on and the delayed entries untouched, although the records
    // are already in the store.
    DialogScript script({IDCANCEL});
    EXPECT_EQ(page.SetStartType(task, kStartStateDisabled), 0);
    ASSERT_EQ(script.seen.size(), 1u);
    EXPECT_TRUE(script.seen[0].alert) << "both texts: the alert";
  }
  EXPECT_TRUE(Changes().empty());

  DialogScript script({IDOK});
  EXPECT_EQ(page.SetStartType(task, kStartStateDisabled), 1);
  EXPECT_EQ(StateOf(L"Vantal开机加速延迟启动任务计划"), kStartStateDisabled);
  // The record "rem C:\\Program Files\\Apps\\delayed a.exe /min" loses its first four characters,
  // and the parser then splits off "/min". What remains equals the entry's file, so the entry is
  // enabled.
  EXPECT_EQ(StateOf(L"DelayedRunA"), kStartStateEnabled) << "\"rem \" dropped, the program parsed out";
  // With "REM " still in front, the text does not match C:\\Apps\\b.exe, so no entry is found for
  // the record.
  EXPECT_EQ(StateOf(L"DelayedRunB"), kStartStateDisabled) << "\"REM \" is kept";
  EXPECT_EQ(StateOf(L"DelaySvc"), kStartStateEnabled) << "names compare without case";
  EXPECT_EQ(StateOf(L"DelayNotService"), kStartStateDelayed) << "only services";
  EXPECT_TRUE(RefreshPosted());
}

TEST_F(ItemPageTest, DelayRunTaskOnRestoresNothing) {
  WriteDelayRecords();
  int32_t task = IndexOf(L"Vantal开机加速延迟启动任务计划");
  // Switched off directly and then cleared from the journal, so the enable below is the only
  // change that can show up.
  m_service->SetStartState(task, kStartStateDisabled);
  ClearJournal();
  EXPECT_EQ(page.SetStartType(task, kStartStateEnabled), 1);
  // The records are in the store here too, so this shows that only switching the task off restores
  // entries.
  EXPECT_EQ(Changes(), (std::vector<Change>{{task, kStartStateEnabled}}));
  EXPECT_FALSE(RefreshPosted());
}

TEST_F(ItemPageTest, DelayedRecordOfAGroupMemberEnablesTheWholeGroup) {
  WriteDelayRecords();
  int32_t a = IndexOf(L"DelayedRunA"), plain = IndexOf(L"PlainRun");
  // Only DelayedRunA has a matching record, but PlainRun shares its group. PlainRun is switched
  // off next, so its return shows that the group was followed.
  page.Groups().groups[40001] = {plain, a};
  m_service->SetStartState(plain, kStartStateDisabled);
  ClearJournal();
  page.RestoreDelayedRunEntries();
  // The changes come in the group's order. DelaySvc stays out, because this call restores run
  // entries and not services.
  EXPECT_EQ(Changes(), (std::vector<Change>{{plain, 2}, {a, 2}}));
}

TEST_F(ItemPageTest, RefusedChangeSaysSoAndReportsFailure) {
  DialogScript script({IDOK});
  // SelfGuard raises no warning beforehand, so the one dialog seen is the notice shown after the
  // service refused the change.
  EXPECT_EQ(page.SetStartType(IndexOf(L"SelfGuard"), kStartStateDisabled), 0);
  ASSERT_EQ(script.seen.size(), 1u);
  EXPECT_FALSE(script.seen[0].alert);
  EXPECT_EQ(script.seen[0].lines,
            L"未能成功设置启动方式。原因可能是\r\n该软件进行了自我保护拦截，或系统权限\r\n不足。");
  EXPECT_EQ(StateOf(L"SelfGuard"), kStartStateEnabled);
  // A refused change must not be reported as a change of the entry.
  EXPECT_TRUE(page.changed.empty());
}

TEST_F(ItemPageTest, WarningWithATitleAloneAsksOkCancel) {
  // PlainRun normally gives no warning, so this override is what brings up the question.
  page.onlyTitle = L"禁止此项的开机启动可能导致: ";
  {
    DialogScript script({IDCANCEL});
    EXPECT_EQ(page.SetStartType(IndexOf(L"PlainRun"), kStartStateDisabled), 0);
    ASSERT_EQ(script.seen.size(), 1u);
    // With a title alone the plain dialog is used; the delayed start task, which has both texts,
    // got the alert.
    EXPECT_FALSE(script.seen[0].alert);
    EXPECT_EQ(script.seen[0].lines, L"禁止此项的开机启动可能导致: ");
    EXPECT_EQ(script.seen[0].buttons, (std::vector<UINT>{IDOK, IDCANCEL}));
  }
  EXPECT_TRUE(Changes().empty());
  DialogScript script({IDOK});
  EXPECT_EQ(page.SetStartType(IndexOf(L"PlainRun"), kStartStateDisabled), 1);
  EXPECT_EQ(StateOf(L"PlainRun"), kStartStateDisabled);
}

TEST_F(ItemPageTest, ToggleDisablesADelayedEntryAndEnablesADisabledOne) {
  // DelaySvc starts in state 1, delayed, which toggling treats as on, so it goes to disabled and
  // not to enabled.
  EXPECT_EQ(page.ToggleItem(IndexOf(L"DelaySvc")), 1);
  EXPECT_EQ(StateOf(L"DelaySvc"), kStartStateDisabled);
  EXPECT_EQ(page.ToggleItem(IndexOf(L"DelayedRunB")), 1);
  EXPECT_EQ(StateOf(L"DelayedRunB"), kStartStateEnabled);
}

TEST_F(ItemPageTest, GroupOperations) {
  int32_t plain = IndexOf(L"PlainRun"), gone = IndexOf(L"GoneRun"), risky = IndexOf(L"RiskyRun");
  // RiskyRun comes before PlainRun here although its index is higher, so the recorded changes show
  // that a group is worked through in its own order.
  page.Groups().groups[40002] = {risky, plain};
  page.Groups().groups[40003] = {plain, gone};
  // No script is running: a group change does not ask, even for RiskyRun, which warns when it is
  // disabled alone.
  EXPECT_EQ(page.SetGroupState(40002, kStartStateDisabled), 1);
  EXPECT_EQ(page.EnableGroup(40002), 1);
  // With -1, PlainRun, enabled again by the line above, goes off, and the invalid GoneRun is
  // deleted. GoneRun stands last, so its deletion moves no index the group still needs.
  EXPECT_EQ(page.SetGroupState(40003, -1), 1);
  EXPECT_EQ(Changes(), (std::vector<Change>{{risky, 0}, {plain, 0}, {risky, 2}, {plain, 2}, {plain, 0}, {gone, 3}}));
  EXPECT_EQ(page.changed, (std::vector<int32_t>{risky, plain, risky, plain, plain, gone}));
  EXPECT_EQ(page.SetGroupState(49999, 0), 1) << "an unknown group changes nothing";
}

TEST_F(ItemPageTest, UnreadableEntriesDoNothing) {
  // One index below the range and one above it, as the service has only twenty entries.
  for (int32_t index : {-1, 999}) {
    EXPECT_EQ(page.SetStartType(index, kStartStateDisabled), 0);
    EXPECT_EQ(page.ToggleItem(index), 0);
    EXPECT_EQ(page.DeleteItem(index, 1), 0);
  }
  // A page without a service must return 0 or do nothing, also when asked to restore delayed
  // entries.
  RecordingPage detached;
  EXPECT_EQ(detached.SetStartType(0, kStartStateDisabled), 0);
  EXPECT_EQ(detached.ToggleItem(0), 0);
  detached.RestoreDelayedRunEntries();
  detached.RestoreDelayedServices();
  EXPECT_TRUE(Changes().empty());
  EXPECT_EQ(page.changed.size(), 0u);
}

TEST_F(ItemPageTest, AttachKeepsOneReferenceAndBindsThePageWindow) {
  page.AttachService(nullptr);
  EXPECT_EQ(page.Service(), m_service) << "null keeps the current service";
  EXPECT_EQ(page.BindServiceWindow(), S_OK);
  // Because of the closing bar in the search, this finds a binding to a window and not one to
  // null.
  EXPECT_TRUE(Journaled(L"BindWindow"));
  // The pair is there only to read the count: Release returns the references left after the one
  // just added is given back.
  m_service->AddRef();
  EXPECT_EQ(m_service->Release(), 2u) << "the test's and the page's";
}

// --- Comparators -------------------------------------------------------------------

TEST(ItemPageComparators, SortKeysByTable) {
  // The comparators work on texts alone, so the page needs neither a window nor a service.
  CPageZorbItemBase page;
  // The rows also fix the edge cases: an unknown, empty or null text sorts before a known one, and
  // two unknown texts are equal.
  struct Case {
    int (CPageZorbItemBase::*compare)(const wchar_t*, const wchar_t*);
    const wchar_t* a;
    const wchar_t* b;
    int sign;
  } cases[] = {
      {&CPageZorbItemBase::CompareState, L"已开启", L"已禁用", -1},
      {&CPageZorbItemBase::CompareState, L"已禁用", L"已延迟", 1},
      {&CPageZorbItemBase::CompareState, L"未知", L"已开启", -1},
      {&CPageZorbItemBase::CompareState, L"未知", L"别的", 0},
      {&CPageZorbItemBase::CompareAdvice, L"建议删除", L"建议禁止", -1},
      {&CPageZorbItemBase::CompareAdvice, L"维持现状", L"必须开启", 1},
      {&CPageZorbItemBase::CompareAdvice, L"可以禁止", L"建议延迟开启", -1},
      {&CPageZorbItemBase::CompareAdvice, L"建议开启", L"建议开启", 0},
      {&CPageZorbItemBase::CompareAdvice, nullptr, L"建议删除", -1},
      {&CPageZorbItemBase::CompareType, L"扩展启动项", L"关联启动", 1},
      {&CPageZorbItemBase::CompareType, L"启动项", L"任务计划", -1},
      {&CPageZorbItemBase::CompareType, L"服务项", L"服务项", 0},
      {&CPageZorbItemBase::CompareType, L"", L"启动项", -1},
      {&CPageZorbItemBase::CompareNoCase, L"abc", L"ABC", 0},
      {&CPageZorbItemBase::CompareNoCase, L"abc", L"abd", -1},
  };
  for (const Case& c : cases) {
    // The parentheses are needed, since a call binds tighter than the member pointer operator.
    int r = (page.*c.compare)(c.a, c.b);
    // Only the sign counts, so a comparator may return a difference of any size.
    int sign = r < 0 ? -1 : r > 0 ? 1 : 0;
    EXPECT_EQ(sign, c.sign) << (c.a ? c.a : L"(null)") << " / " << c.b;
  }
  EXPECT_STREQ(AdviceSortKey(L"必须开启"), L"f") << "the advice texts come from the string table";
}

// --- The stand-in's command-line parser ----------------------------------------------

TEST(CommandLineParser, ProgramAndArguments) {
  // An unquoted path may hold blanks and still ends after its ".exe", as the delayed records need.
  // Quotes are dropped, leading blanks are skipped, and a name without an extension ends at the
  // blank.
  struct Case {
    const wchar_t* line;
    const wchar_t* program;  // NULL: none handed out
    const wchar_t* arguments;
  } cases[] = {
      {L"C:\\Program Files\\Apps\\delayed a.exe /min", L"C:\\Program Files\\Apps\\delayed a.exe", L"/min"},
      {L"\"C:\\a b\\c.exe\" -x -y", L"C:\\a b\\c.exe", L"-x -y"},
      {L"  notepad.exe", L"notepad.exe", nullptr},
      {L"tool /quiet", L"tool", L"/quiet"},
      {L"", nullptr, nullptr},
  };
  auto* parser = static_cast<IWbxCommandLineParser*>(CreateKernelObject(kWbxCommandLineParser));
  ASSERT_TRUE(parser);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Both start as null, so a text that is not handed out can be told from one that is; the empty
    // line succeeds and gives neither.
    IWbxParsedText *program = nullptr, *arguments = nullptr;
    ASSERT_EQ(parser->Parse(c.line, &program, &arguments), S_OK);
    EXPECT_EQ(program ? std::wstring(program->GetText()) : L"(none)", c.program ? c.program : L"(none)");
    EXPECT_EQ(arguments ? std::wstring(arguments->GetText()) : L"(none)", c.arguments ? c.arguments : L"(none)");
    // Each text handed out carries a reference that the caller has to release.
    if (program) program->Release();
    if (arguments) arguments->Release();
  }
  EXPECT_EQ(parser->Parse(nullptr, nullptr, nullptr), E_INVALIDARG);
  ReleaseKernelObject(parser);
}

}  // namespace
