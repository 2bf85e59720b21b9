// The delayed-start records and the delay-run task.
#include <gtest/gtest.h>

#include <windows.h>

#include <mstask.h>
#include <objbase.h>

#include <string>
#include <vector>

#include "engine/delayrun.h"
#include "engine/delaystore.h"
#include "engine/profilefile.h"
#include "module/formats/textcodec.h"
#include "tests/common/suite_layout.h"

namespace {

using velox_test::FreshTempFolder;
using velox_test::WriteFileBytes;

// Checks the ini file that keeps delayed-start records and the scheduled task that goes with it.
// The store cases lay out a file in a fresh temp folder, call the store's functions on it and read
// raw values back, so that both the answers and the rewritten text are checked. Lists are plain
// text, with "###" between items and "$$$" between entry and hive, while command lines are stored
// scrambled. The task cases register a real task under one fixed name, so they need COM on their
// thread and must not run beside another copy of themselves.
std::wstring Scrambled(const std::string& commandLine) {
  std::string s = ScrambleText(commandLine, GetScrambleShift(scramble_keys::kIniValues));
  return std::wstring(s.begin(), s.end());
}

// Reads the text as it is stored, without unscrambling it. The "<absent>" answer keeps a missing
// key apart from one with an empty value.
std::wstring Value(const std::wstring& path, const wchar_t* section, const wchar_t* key) {
  std::wstring v;
  if (!ReadProfileValue(path, section, key, v)) return L"<absent>";
  return v;
}

class DelayStoreTest : public ::testing::Test {
 protected:
  // Only the folder is made here; the ini file does not exist until a case writes it, so a case
  // can also check how the store creates it.
  void SetUp() override {
    folder_ = FreshTempFolder(L"velox-delay");
    path_ = folder_ + L"\\wbxextrainfo.ini";
  }
  void TearDown() override {
    // The file goes first because RemoveDirectoryW removes only an empty folder.
    DeleteFileW(path_.c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  void Write(const std::wstring& text) { WriteFileBytes(path_, EncodeUtf16LeWithMark(ToU16(text))); }
  std::wstring folder_, path_;
};

TEST_F(DelayStoreTest, CurrentFormRecords) {
  // Four items are listed: A, a name with a leading space listed behind five dashes, Gone without
  // a section, and Bad with a malformed hive part. A section's name joins entry, hive and location
  // and ends in DELAY; the dashes are not part of it.
  Write(
      L"[AllDelayed]\r\nvalue=A$$$HKCU***3###----- Blank$$$HKLM***2###Gone$$$HKCU***3###Bad$$$x***1***2\r\n"
      L"[AHKCU***3DELAY]\r\nvalue=" +
      Scrambled("C:\\a b\\app.exe /min") +
      L"\r\n"
      L"[ BlankHKLM***2DELAY]\r\nvalue=" +
      Scrambled("C:\\tool.exe") + L"\r\n");
  std::vector<DelayedRunRecord> records = LoadDelayedRunRecords(path_);
  ASSERT_EQ(records.size(), 2u) << "one without its section and one malformed are skipped";
  EXPECT_EQ(records[0].entry, L"A");
  EXPECT_EQ(records[0].root, HKEY_CURRENT_USER);
  EXPECT_EQ(records[0].location, 3);
  EXPECT_EQ(records[0].program, L"C:\\a b\\app.exe");
  // The unquoted path holds a space itself, so the split has to come after ".exe" and not at the
  // first space. The arguments keep their leading space.
  EXPECT_EQ(records[0].arguments, L" /min");
  EXPECT_EQ(records[1].entry, L" Blank");
  EXPECT_EQ(records[1].root, HKEY_LOCAL_MACHINE);
}

// An older item has a bare hive, and its section [BHKLM] carries neither a location nor DELAY.
// Loading is not read-only here: it rewrites "B$$$HKLM" as "B$$$HKLM***2" in the file and stores
// the one command line for both families.
TEST_F(DelayStoreTest, OlderFormIsConvertedWithItsCommandLine) {
  // [AllRuns] does not list B: both families move to the current form.
  Write(L"[AllDelayed]\r\nvalue=B$$$HKLM\r\n[BHKLM]\r\nvalue=" + Scrambled("C:\\b.exe -s") + L"\r\n");
  std::vector<DelayedRunRecord> records = LoadDelayedRunRecords(path_);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].hive, L"HKLM***2");
  EXPECT_EQ(records[0].root, HKEY_LOCAL_MACHINE);
  EXPECT_EQ(records[0].location, 2);
  EXPECT_EQ(records[0].program, L"C:\\b.exe");
  EXPECT_EQ(Value(path_, L"AllRuns", L"value"), L"B$$$HKLM***2");
  EXPECT_EQ(Value(path_, L"AllDelayed", L"value"), L"B$$$HKLM***2");
  EXPECT_EQ(ReadDelayValue(path_, DelayFamily::kRun, L"B", L"HKLM***2"), L"C:\\b.exe -s");
  EXPECT_EQ(ReadDelayValue(path_, DelayFamily::kDelayed, L"B", L"HKLM***2"), L"C:\\b.exe -s");
}

// Here [AllRuns] lists B too, so [BHKLM] belongs to the run family and [BHKLMDELAY] to the delayed
// one. The two command lines differ so that a mix-up in the conversion shows.
TEST_F(DelayStoreTest, OlderFormListedInRunsKeepsDelayedRecordAndCommandLine) {
  Write(
      L"[AllRuns]\r\nvalue=B$$$HKLM\r\n[AllDelayed]\r\nvalue=B$$$HKLM\r\n"
      L"[BHKLM]\r\nvalue=" +
      Scrambled("C:\\run.exe") +
      L"\r\n"
      L"[BHKLMDELAY]\r\nvalue=" +
      Scrambled("C:\\delayed.exe /x") + L"\r\n");
  // The second pass reads the file as the first load left it, which catches a conversion that
  // loses the record it has just returned.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    std::vector<DelayedRunRecord> records = LoadDelayedRunRecords(path_);
    ASSERT_EQ(records.size(), 1u) << "the record is still found on every read";
    EXPECT_EQ(records[0].program, L"C:\\delayed.exe");
    EXPECT_EQ(records[0].arguments, L" /x");
  }
  EXPECT_EQ(Value(path_, L"AllRuns", L"value"), L"B$$$HKLM***2");
  EXPECT_EQ(ReadDelayValue(path_, DelayFamily::kRun, L"B", L"HKLM***2"), L"C:\\run.exe");
}

TEST_F(DelayStoreTest, LongListsAreReadWhole) {
  std::wstring list, sections;
  for (int i = 0; i < 120; ++i) {
    std::wstring entry = L"Entry" + std::to_wstring(i);
    if (i) list += L"###";
    list += entry + L"$$$HKCU***3";
    sections += L"[" + entry + L"HKCU***3DELAY]\r\nvalue=" + Scrambled("C:\\p" + std::to_string(i) + ".exe") + L"\r\n";
  }
  // The list comes to 2527 characters: 10 items of 17, 90 of 18, 20 of 19 and 119 separators of
  // three. A read cut off at 1023 would lose more than half of the entries.
  ASSERT_GT(list.size(), 1023u);
  Write(L"[AllDelayed]\r\nvalue=" + list + L"\r\n" + sections);
  EXPECT_EQ(LoadDelayedRunRecords(path_).size(), 120u);
  Write(L"[AllDelayed]\r\nvalue=\r\n");
  EXPECT_TRUE(LoadDelayedRunRecords(path_).empty());
}

TEST_F(DelayStoreTest, RecordFamilies) {
  EXPECT_EQ(WriteDelayValue(path_, DelayFamily::kRun, L"A", L"HKCU***3", L"C:\\a.exe"), 1);
  EXPECT_EQ(WriteDelayValue(path_, DelayFamily::kRun, L"XA", L"HKCU***3", L"C:\\xa.exe"), 1);
  EXPECT_EQ(AddDelayRecord(path_, DelayFamily::kRun, L"A", L"HKCU***3"), 1);
  // XA was never added by itself, so writing a value also lists its item. Adding A after its value
  // was written must not list it twice.
  EXPECT_EQ(Value(path_, L"AllRuns", L"value"), L"A$$$HKCU***3###XA$$$HKCU***3");
  // "A$$$HKCU***3" is also the tail of XA's item, so the deletion has to match whole items and not
  // a piece of the text.
  EXPECT_EQ(DeleteDelayRecord(path_, DelayFamily::kRun, L"A", L"HKCU***3"), 1);
  EXPECT_EQ(Value(path_, L"AllRuns", L"value"), L"XA$$$HKCU***3");
  EXPECT_EQ(ReadDelayValue(path_, DelayFamily::kRun, L"XA", L"HKCU***3"), L"C:\\xa.exe");
  EXPECT_EQ(DeleteDelayRecord(path_, DelayFamily::kRun, L"A", L"HKCU***3"), 0) << "not listed";
  std::string bytes;
  {
    // The raw bytes are read because a profile reader would not show the mark. The store made this
    // file itself, so the mark can only come from its own writing.
    HANDLE f = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    char head[2] = {};
    DWORD read = 0;
    ReadFile(f, head, 2, &read, nullptr);
    CloseHandle(f);
    bytes.assign(head, 2);
  }
  EXPECT_EQ(bytes, "\xFF\xFE") << "written with the mark";
}

TEST_F(DelayStoreTest, ServicesAndDisabledTasks) {
  // This file is written as plain bytes without a mark, unlike those that go through Write.
  WriteFileBytes(path_,
                 "[DelayedService]\r\nitems=svcA,,svcB\r\n[DisabledTask]\r\nitems=\\Task,\\Task2,x\\Task,\\TASK,\r\n");
  std::vector<std::wstring> services = LoadDelayedServices(path_);
  EXPECT_EQ(services, (std::vector<std::wstring>{L"svcA", L"svcB"}));
  // The empty piece after the last comma counts as an item here, whereas the services list above
  // drops its empty one.
  EXPECT_EQ(ReadDisabledTaskList(path_).size(), 5u);
  EXPECT_EQ(IsDisabledTaskName(path_, L"\\task"), 1);
  EXPECT_EQ(IsDisabledTaskName(path_, L"Task"), 0);
  // Names compare whole and without regard to case, so both "\Task" and "\TASK" go, while "\Task2"
  // and "x\Task" stay. The trailing empty item goes as well.
  EXPECT_EQ(RemoveDisabledTaskName(path_, L"\\Task"), 1);
  EXPECT_EQ(Value(path_, L"DisabledTask", L"items"), L"\\Task2,x\\Task") << "other names keep their text";
  EXPECT_EQ(Value(path_, L"DelayedService", L"items"), L"svcA,,svcB");
  Write(L"[other]\r\nk=v\r\n");
  EXPECT_EQ(RemoveDisabledTaskName(path_, L"\\Task"), 0);
  EXPECT_TRUE(LoadDelayedServices(path_).empty());
}

// --- The delay-run task ----------------------------------------------------------

TEST(DelayRunTask, StatusTable) {
  // Only this activation failure means that the task is missing; the others are errors, as is a
  // failed status query. The status values are all success codes, so SUCCEEDED alone could not
  // tell a usable task from the rest.
  const HRESULT notFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  struct Case {
    HRESULT activation, query, status;
    int expected;
  } cases[] = {
      {S_OK, S_OK, 0x00041300 /* ready */, kDelayRunTaskUsable},
      {S_OK, S_OK, 0x00041301 /* running */, kDelayRunTaskUsable},
      {S_OK, S_OK, 0x00041303 /* has not run */, kDelayRunTaskUsable},
      {S_OK, S_OK, 0x00041305, kDelayRunTaskMissing},
      {S_OK, S_OK, 0x00041302, kDelayRunTaskMissing},
      {S_OK, S_OK, 0x00041307, kDelayRunTaskMissing},
      {S_OK, E_FAIL, 0, kDelayRunTaskError},
      {notFound, S_OK, 0, kDelayRunTaskMissing},
      {E_ACCESSDENIED, S_OK, 0, kDelayRunTaskError},
      {E_FAIL, S_OK, 0, kDelayRunTaskError},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyDelayRunTask(c.activation, c.query, c.status), c.expected)
        << std::hex << c.activation << " " << c.query << " " << c.status;
  }
}

class DelayRunJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    folder_ = FreshTempFolder(L"velox-delayrun");
    store_ = folder_ + L"\\wbxextrainfo.ini";
    // No file is made at this path: the cases register the task but do not run it.
    launcher_ = folder_ + L"\\VantalBramlet.exe";
    job_ = GetTaskJobPath(GetDelayRunTaskName(), L"");
    // The task's name is fixed, so a job file left by an interrupted run would otherwise be taken
    // for this case's result.
    DeleteFileW(job_.c_str());
  }
  void TearDown() override {
    DeleteFileW(job_.c_str());
    DeleteFileW(store_.c_str());
    RemoveDirectoryW(folder_.c_str());
    CoUninitialize();
  }
  // The caller owns the returned task and must release it; null means that the scheduler or the
  // task could not be had. The task holds its own reference, so the scheduler can be released
  // before it is used.
  ITask* Activate() {
    ITaskScheduler* scheduler = nullptr;
    if (FAILED(CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                                reinterpret_cast<void**>(&scheduler))))
      return nullptr;
    ITask* task = nullptr;
    if (FAILED(scheduler->Activate(GetDelayRunTaskName().c_str(), IID_ITask, reinterpret_cast<IUnknown**>(&task))))
      task = nullptr;
    scheduler->Release();
    return task;
  }
  std::wstring folder_, store_, launcher_, job_;
};

TEST_F(DelayRunJobTest, InstalledTaskReadsBack) {
  WriteFileBytes(store_,
                 "[DisabledTask]\r\nitems=other,\\"
                 "\xE5"
                 ",x\r\n");
  // The task is listed in two spellings, with a leading backslash and with ".job", and installing
  // has to drop both. "other" and "x" show that the remaining names keep their order.
  WriteProfileValue(store_, L"DisabledTask", L"items",
                    L"other,\\" + GetDelayRunTaskName() + L"," + GetDelayRunTaskName() + L".job,x");
  ASSERT_EQ(InstallDelayRunTaskFor(launcher_, store_), 1);
  EXPECT_NE(GetFileAttributesW(job_.c_str()), INVALID_FILE_ATTRIBUTES) << "the job file is in the tasks folder";
  // Installed again: a fresh task with one trigger, not two.
  ASSERT_EQ(InstallDelayRunTaskFor(launcher_, store_), 1);

  ITask* task = Activate();
  ASSERT_NE(task, nullptr);
  LPWSTR text = nullptr;
  ASSERT_TRUE(SUCCEEDED(task->GetApplicationName(&text)));
  EXPECT_EQ(lstrcmpiW(text, launcher_.c_str()), 0) << text;
  // The scheduler allocates each string it returns, and the caller frees it with CoTaskMemFree.
  CoTaskMemFree(text);
  ASSERT_TRUE(SUCCEEDED(task->GetParameters(&text)));
  EXPECT_STREQ(text, L"-delayrun");
  CoTaskMemFree(text);
  DWORD flags = 0, limit = 0;
  ASSERT_TRUE(SUCCEEDED(task->GetFlags(&flags)));
  EXPECT_EQ(flags & TASK_FLAG_RUN_ONLY_IF_LOGGED_ON, DWORD(TASK_FLAG_RUN_ONLY_IF_LOGGED_ON));
  ASSERT_TRUE(SUCCEEDED(task->GetMaxRunTime(&limit)));
  // A finite limit would let the scheduler end the program while it is still running.
  EXPECT_EQ(limit, INFINITE);
  WORD triggers = 0;
  ASSERT_TRUE(SUCCEEDED(task->GetTriggerCount(&triggers)));
  EXPECT_EQ(triggers, 1);
  ITaskTrigger* trigger = nullptr;
  ASSERT_TRUE(SUCCEEDED(task->GetTrigger(0, &trigger)));
  TASK_TRIGGER t = {};
  // The size has to be set before the call, as the scheduler reads it to know the structure it is
  // to fill.
  t.cbTriggerSize = sizeof(t);
  ASSERT_TRUE(SUCCEEDED(trigger->GetTrigger(&t)));
  EXPECT_EQ(t.TriggerType, TASK_EVENT_TRIGGER_AT_LOGON);
  // A trigger counts from its begin date, so a year long past makes it active from the first logon
  // on.
  EXPECT_EQ(t.wBeginYear, 1999);
  trigger->Release();
  task->Release();

  std::wstring items;
  ASSERT_TRUE(ReadProfileValue(store_, L"DisabledTask", L"items", items));
  EXPECT_EQ(items, L"other,x") << "the task's own listings are gone, the others stay";

  // Removed through the scheduler, its job file goes.
  ITaskScheduler* scheduler = nullptr;
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                                         reinterpret_cast<void**>(&scheduler))));
  EXPECT_TRUE(SUCCEEDED(scheduler->Delete(GetDelayRunTaskName().c_str())));
  scheduler->Release();
  EXPECT_EQ(GetFileAttributesW(job_.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(DelayRunTaskExists(), kDelayRunTaskMissing);
}

// A thread without COM (or a scheduler that cannot be reached) must not
// take the working task, its listings or its disabled copy with it.
DWORD WINAPI InstallWithoutCom(void* param) {
  // The pair lives on the stack of the case that starts this thread, so that case has to wait for
  // the thread before it returns.
  auto* self = static_cast<std::pair<std::wstring, std::wstring>*>(param);
  return DWORD(InstallDelayRunTaskFor(self->first, self->second));
}

// Sets up all three things a failed install could destroy, the job file, the listing and the
// disabled copy, and then installs from a thread that never called CoInitialize. The fixture's own
// call covers only the thread it was made on.
TEST_F(DelayRunJobTest, UnavailableSchedulerLeavesTheTaskUntouched) {
  ASSERT_EQ(InstallDelayRunTaskFor(launcher_, store_), 1);
  ASSERT_NE(GetFileAttributesW(job_.c_str()), INVALID_FILE_ATTRIBUTES);
  const std::wstring listed = L"\\" + GetDelayRunTaskName() + L",other";
  WriteProfileValue(store_, L"DisabledTask", L"items", listed);
  const std::wstring disabled = GetTaskJobPath(GetDelayRunTaskName(), L"VantalDisabled\\");
  std::wstring disabledFolder = disabled.substr(0, disabled.rfind(L'\\'));
  CreateDirectoryW(disabledFolder.c_str(), nullptr);
  // The content is no real job; only whether the file survives is checked.
  WriteFileBytes(disabled, "copy");
  ASSERT_NE(GetFileAttributesW(disabled.c_str()), INVALID_FILE_ATTRIBUTES);

  std::pair<std::wstring, std::wstring> args(launcher_, store_);
  HANDLE thread = CreateThread(nullptr, 0, &InstallWithoutCom, &args, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  // Starts at 1 so that a failed GetExitCodeThread is not mistaken for the expected 0.
  DWORD result = 1;
  GetExitCodeThread(thread, &result);
  CloseHandle(thread);
  EXPECT_EQ(result, 0u) << "nothing could be installed";
  EXPECT_NE(GetFileAttributesW(job_.c_str()), INVALID_FILE_ATTRIBUTES) << "the working task was deleted";
  EXPECT_EQ(Value(store_, L"DisabledTask", L"items"), listed);
  EXPECT_NE(GetFileAttributesW(disabled.c_str()), INVALID_FILE_ATTRIBUTES) << "the disabled copy was deleted";
  DeleteFileW(disabled.c_str());
  // This removes the folder only when it is empty, so disabled copies of other tasks would stay.
  RemoveDirectoryW(disabledFolder.c_str());
}

// Unlike InstallDelayRunTaskFor, this call takes no launcher path and finds the launcher itself.
// SetUp deleted the job file, so its absence afterwards shows that nothing was registered.
TEST_F(DelayRunJobTest, UntrustedLauncherIsNotRegistered) {
  // No suite here to vouch for "VantalBramlet.exe" beside the module.
  EXPECT_EQ(InstallDelayRunTask(), 0);
  EXPECT_EQ(GetFileAttributesW(job_.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
