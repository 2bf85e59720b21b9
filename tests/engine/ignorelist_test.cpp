// The ignore list over its shared file: the file's form, the entries' rules,
// the watcher, and two processes changing the same file.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlwapi.h>

#include <set>
#include <string>
#include <vector>

#include "engine/ignorelist.h"
#include "engine/profilefile.h"
#include "tests/common/key_values_guard.h"
#include "tests/common/suite_layout.h"

namespace {

using velox_test::FreshTempFolder;
using velox_test::WriteFileBytes;

// Shares reading and writing, so it can look at the file while others have it open. A missing file
// and an empty one both give an empty string, so a test that must tell them apart needs another
// check.
std::string ReadBytes(const std::wstring& path) {
  HANDLE f =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes(GetFileSize(f, nullptr), '\0');
  DWORD read = 0;
  // An empty file skips the read, since there is no first byte to point at.
  if (!bytes.empty()) ReadFile(f, &bytes[0], DWORD(bytes.size()), &read, nullptr);
  CloseHandle(f);
  return bytes;
}

// The encoder puts the two mark bytes first, so dropping two bytes gives the same text without the
// mark.
std::string Utf16File(const std::wstring& text, bool mark) {
  std::string bytes = EncodeUtf16LeWithMark(ToU16(text));
  return mark ? bytes : bytes.substr(2);
}

// Plain pairs can be compared with == as whole vectors, so the tests check order and duplicates
// along with names and texts.
std::vector<std::pair<std::wstring, std::wstring>> Entries(IgnoreList* list) {
  std::vector<IgnoreList::Entry> entries;
  list->CopyEntries(entries);
  std::vector<std::pair<std::wstring, std::wstring>> out;
  for (auto& e : entries) out.emplace_back(e.name, e.text);
  return out;
}

// Reads the value from the disk, past the list's own memory, and so shows what Save really wrote.
std::wstring StoredValue(const std::wstring& path) {
  std::wstring value;
  ReadProfileValue(path, L"ignore", L"content", value);
  return value;
}

// Gives each test a list file in a fresh folder. Lists opened through the fixture are remembered
// in lists_ and released in TearDown.
class IgnoreListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = FreshTempFolder(L"velox-ignore");
    // The WrenBox folder is not made here, so a list opened on a bare fixture has to create the
    // folder as well as the file.
    path_ = folder_ + L"\\WrenBox\\ignorelist.ini";
  }
  // The lists are released before the files go, so none is left open on a folder that is being
  // deleted.
  void TearDown() override {
    for (IgnoreList* l : lists_) l->Release();
    SHFileOperationFolderDelete();
  }
  // The fixture owns the returned reference, so a test must not release it. Tests that need a list
  // for a shorter time call IgnoreList::Open themselves and release it.
  IgnoreList* Open() {
    IgnoreList* l = IgnoreList::Open(path_);
    if (l) lists_.push_back(l);
    return l;
  }
  void SHFileOperationFolderDelete() {
    DeleteFileW(path_.c_str());
    RemoveDirectoryW((folder_ + L"\\WrenBox").c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  std::wstring folder_, path_;
  std::vector<IgnoreList*> lists_;
};

// A change of the list tells a running safety monitor ("frm" set to 1); a
// repeat of an exact entry or a removal of a missing name does not. The
// monitor's state is read once per process, at the first signal: this case
// comes before every other change here.
TEST(IgnoreListSignal, ChangesTellTheSafetyMonitor) {
  velox_test::RunningSafetyMonitor monitor;
  // Opened with an empty path: the steps look at signals only and save nothing.
  IgnoreList* list = IgnoreList::Open(std::wstring());
  ASSERT_NE(list, nullptr);
  struct Step {
    const char* what;
    bool add;
    const wchar_t *name, *text;
    DWORD frm;
  } const steps[] = {
      {"a new entry", true, L"a", L"one", 1},
      {"the same entry again", true, L"a", L"one", 0},
      {"the same name with another text", true, L"a", L"two", 1},
      {"a NULL name", true, nullptr, L"x", 0},
      {"a missing name removed", false, L"b", nullptr, 0},
      {"an entry removed", false, L"a", nullptr, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Cleared before each step, so that a 1 read afterwards belongs to this step and a 0 means
    // that it sent no signal.
    monitor.ipc.SetDword(L"frm", 0);
    if (step.add)
      list->Add(step.name, step.text);
    else
      list->Remove(step.name);
    EXPECT_EQ(monitor.Frm(), step.frm);
  }
  list->Release();
}

TEST_F(IgnoreListTest, MissingFileIsCreatedWithTheMark) {
  IgnoreList* list = Open();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->path(), path_);
  // The new file holds the two mark bytes and nothing else, not even a section.
  EXPECT_EQ(ReadBytes(path_), std::string("\xFF\xFE"));
  EXPECT_TRUE(Entries(list).empty());
}

TEST_F(IgnoreListTest, SavesTheSharedFormAndReadsItBack) {
  IgnoreList* list = Open();
  // Add returns 0 on success and -1 for a null name, which leaves the list as it was. A null text
  // is accepted.
  ASSERT_EQ(list->Add(L"A", L"B"), 0);
  ASSERT_EQ(list->Add(L"C", nullptr), 0);
  EXPECT_EQ(list->Add(nullptr, L"x"), -1);
  ASSERT_TRUE(list->Save());
  // "|||" stands around the entries and "||" between name and text. The null text of C is stored
  // as one blank; without it "||" and "|||" would run together into five bars.
  EXPECT_EQ(StoredValue(path_), L"|||A||B|||C|| |||");
  EXPECT_EQ(ReadBytes(path_).substr(0, 2), "\xFF\xFE");
  // Drops what is in memory, so the comparison below is with what came back from the file.
  list->Reload();
  std::vector<std::pair<std::wstring, std::wstring>> expected = {{L"A", L"B"}, {L"C", L" "}};
  EXPECT_EQ(Entries(list), expected);
}

TEST_F(IgnoreListTest, SameNameRules) {
  IgnoreList* list = Open();
  // Three calls leave two entries: the second repeats both name and text and is dropped, the third
  // differs in its text and is kept beside the first.
  list->Add(L"N", L"t1");
  list->Add(L"N", L"t1");
  list->Add(L"N", L"t2");
  std::vector<std::pair<std::wstring, std::wstring>> two = {{L"N", L"t1"}, {L"N", L"t2"}};
  EXPECT_EQ(Entries(list), two) << "same text once, another text beside it";
  list->Remove(L"N");
  list->Save();
  std::vector<std::pair<std::wstring, std::wstring>> one = {{L"N", L"t2"}};
  EXPECT_EQ(Entries(list), one) << "remove takes the first only";
  EXPECT_TRUE(list->Contains(L"N"));
  EXPECT_FALSE(list->Contains(L"n")) << "names compare exactly";
  EXPECT_FALSE(list->Contains(nullptr));
}

// An entry under the older wording also answers a lookup for the newer one, so a choice made under
// the old name stays in force. The reverse does not hold.
TEST_F(IgnoreListTest, OlderCacheWordingCountsOneWay) {
  IgnoreList* list = Open();
  list->Add(L"清理影响开机速度的垃圾", L"");
  EXPECT_TRUE(list->Contains(L"清理系统定期产生的缓存残留，加快开机速度"));
  // The old entry has to go first, or the last lookup would find it directly and prove nothing.
  list->Remove(L"清理影响开机速度的垃圾");
  list->Add(L"清理系统定期产生的缓存残留，加快开机速度", L"");
  EXPECT_FALSE(list->Contains(L"清理影响开机速度的垃圾"));
}

TEST_F(IgnoreListTest, SeparatorsInNamesKeepTheirEntries) {
  IgnoreList* list = Open();
  // Each name carries a piece of the file's own syntax: the entry separator, the field separator,
  // a bar at either end that would merge with a separator, and a line break, which would end the
  // value in a profile file.
  const wchar_t* names[] = {L"a|||b", L"c||d", L"e|", L"|f", L"g\r\nh"};
  for (const wchar_t* n : names) list->Add(n, L"text||x");
  list->Add(L"plain", L"p");
  ASSERT_TRUE(list->Save());
  // A second list reads the file afresh, so the names must have survived the written form and not
  // just the first list's memory.
  IgnoreList* other = IgnoreList::Open(path_);
  ASSERT_NE(other, nullptr);
  std::vector<std::pair<std::wstring, std::wstring>> entries = Entries(other);
  other->Release();
  ASSERT_EQ(entries.size(), 6u);
  // The five awkward names come back in the order they were added; the plain one is the sixth.
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(entries[i].first, names[i]);
    EXPECT_EQ(entries[i].second, L"text||x");
  }
  EXPECT_NE(StoredValue(path_).find(L"|||plain||p|||"), std::wstring::npos) << "plain names stay plain";
}

TEST_F(IgnoreListTest, FilesWithoutTheMarkAreReadWhole) {
  const std::wstring text = L"[ignore]\r\ncontent=|||清理影响开机速度的垃圾||描述|||Zeta||z|||\r\n";
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"UTF-16 without mark", Utf16File(text, false)},
      {"UTF-16 with mark", Utf16File(text, true)},
  };
  // Opening the list is enough to rewrite the file. Both rows end with the same marked bytes, so
  // the first gains a mark and the second is unchanged.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(path_, c.bytes);
    IgnoreList* list = IgnoreList::Open(path_);
    ASSERT_NE(list, nullptr);
    std::vector<std::pair<std::wstring, std::wstring>> expected = {{L"清理影响开机速度的垃圾", L"描述"},
                                                                   {L"Zeta", L"z"}};
    EXPECT_EQ(Entries(list), expected);
    list->Release();
    std::string after = ReadBytes(path_);
    EXPECT_EQ(after, Utf16File(text, true)) << "brought into the suite's form, nothing cut";
  }
  // A narrow file in the ANSI code page (ASCII names here).
  WriteFileBytes(path_, "[ignore]\r\ncontent=|||Alpha||a|||\r\n[other]\r\nk=v\r\n");
  // Opening converts the narrow file, which holds a second section to show that the whole file is
  // carried over, not only the list.
  IgnoreList* list = Open();
  std::vector<std::pair<std::wstring, std::wstring>> expected = {{L"Alpha", L"a"}};
  EXPECT_EQ(Entries(list), expected);
  std::wstring v;
  EXPECT_TRUE(ReadProfileValue(path_, L"other", L"k", v));
  EXPECT_EQ(v, L"v") << "other sections survive the conversion";
}

// A list that cannot be read when it is opened is not an empty one: it is
// read again on the next use, and never saved over. Another program holds
// the file open while the list opens: without sharing (nothing can be
// read), or sharing reads only (as a read-only file: read, never rewritten;
// a read-only attribute stops no writer under a root Wine).
TEST_F(IgnoreListTest, AListUnreadableAtTheOpeningIsReadOnTheNextUse) {
  const std::string utf8 = "\xEF\xBB\xBF[ignore]\r\ncontent=|||Alpha||a|||\xE6\xB8\x85\xE7\x90\x86||b|||\r\n";
  const std::vector<std::pair<std::wstring, std::wstring>> expected = {{L"Alpha", L"a"}, {L"清理", L"b"}};
  // With share 0 other opens fail, so the list cannot even read the file. With FILE_SHARE_READ
  // reading works but opening for writing fails, so the UTF-8 text cannot be rewritten as UTF-16.
  struct Case {
    const char* what;
    DWORD share;
  } cases[] = {{"held open without sharing", 0}, {"UTF-8, shared for reading only", FILE_SHARE_READ}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    velox_test::MakeFolders(folder_ + L"\\WrenBox");
    WriteFileBytes(path_, utf8);
    HANDLE held = CreateFileW(path_.c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    IgnoreList* list = IgnoreList::Open(path_);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->path(), path_);
    // Added and removed again while the file is held, so Beta must be missing from the entries
    // read later.
    list->Add(L"Beta", L"c");
    EXPECT_FALSE(list->Save()) << "nothing saved over a file that could not be read or written";
    list->Remove(L"Beta");
    CloseHandle(held);
    // Unchanged bytes show that neither the opening nor the failed Save touched the file.
    EXPECT_EQ(ReadBytes(path_), utf8);
    // No rewrite follows the release, so no watcher notice: the next use reads.
    EXPECT_TRUE(list->Contains(L"Alpha"));
    EXPECT_EQ(Entries(list), expected);
    list->Release();
  }
}

TEST_F(IgnoreListTest, SaveKeepsAnotherProgramsChange) {
  IgnoreList* list = Open();
  list->Add(L"mine", L"1");
  ASSERT_TRUE(list->Save());
  // Another program adds a name behind this list's back.
  WriteProfileValue(path_, L"ignore", L"content", L"|||mine||1|||theirs||2|||");
  // Save applies this list's own changes to what the file now holds instead of writing out its
  // memory. The file has mine and theirs; adding second and removing mine leaves theirs and
  // second, in that order.
  list->Add(L"second", L"3");
  list->Remove(L"mine");
  ASSERT_TRUE(list->Save());
  EXPECT_EQ(StoredValue(path_), L"|||theirs||2|||second||3|||");
}

TEST_F(IgnoreListTest, LookupsFollowEveryChangeOfANameAlsoOneReadFromTheFile) {
  // Another program wrote one name twice, with two texts, around another.
  WriteProfileValue(path_, L"ignore", L"content", L"|||Dup||first|||Mid||m|||Dup||second|||");
  IgnoreList* list = Open();
  // The steps run in turn on one list, so each row starts from the entries of the row before.
  // After the first removal Dup is still listed, because its second entry remains; only the next
  // removal makes the lookup fail.
  struct Step {
    const char* what;
    bool add;
    const wchar_t *name, *text;
    bool dupListed, midListed;
    std::vector<std::pair<std::wstring, std::wstring>> entries;
  } steps[] = {
      {"remove the first of two", false, L"Dup", nullptr, true, true, {{L"Mid", L"m"}, {L"Dup", L"second"}}},
      {"remove the last one", false, L"Dup", nullptr, false, true, {{L"Mid", L"m"}}},
      {"remove a name not there", false, L"Dup", nullptr, false, true, {{L"Mid", L"m"}}},
      {"add it back: at the end", true, L"Dup", L"again", true, true, {{L"Mid", L"m"}, {L"Dup", L"again"}}},
      {"the same text again: once", true, L"Dup", L"again", true, true, {{L"Mid", L"m"}, {L"Dup", L"again"}}},
      {"remove the other name", false, L"Mid", nullptr, true, false, {{L"Dup", L"again"}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.add)
      list->Add(s.name, s.text);
    else
      list->Remove(s.name);
    EXPECT_EQ(list->Contains(L"Dup"), s.dupListed);
    EXPECT_EQ(list->Contains(L"Mid"), s.midListed);
    EXPECT_EQ(Entries(list), s.entries);
  }
  ASSERT_TRUE(list->Save());
  // The file still held both old Dup entries and Mid until this save, so the removals had to reach
  // entries that came from the file as well.
  EXPECT_EQ(StoredValue(path_), L"|||Dup||again|||");
  EXPECT_TRUE(list->Contains(L"Dup")) << "the saved list is looked up as well";
  EXPECT_FALSE(list->Contains(L"Mid"));
}

TEST_F(IgnoreListTest, WatcherReloadsEveryRewrite) {
  IgnoreList* list = Open();
  // Auto-reset, so each successful wait uses up one reload signal.
  HANDLE reloaded = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  list->SetReloadedEvent(reloaded);
  // A signal says that a reload happened, not which rewrite it belongs to, so the name is checked
  // again after each one. The loop gives up after five seconds without a signal or after 50
  // rounds, and the final lookup decides the result.
  auto waitFor = [&](const std::wstring& name) {
    for (int round = 0; round < 50 && !list->Contains(name.c_str()); ++round) {
      if (WaitForSingleObject(reloaded, 5000) != WAIT_OBJECT_0) break;
    }
    return list->Contains(name.c_str());
  };
  WriteProfileValue(path_, L"ignore", L"content", L"|||AAAA||x|||");
  EXPECT_TRUE(waitFor(L"AAAA"));
  // The same size: still picked up.
  WriteProfileValue(path_, L"ignore", L"content", L"|||BBBB||x|||");
  EXPECT_TRUE(waitFor(L"BBBB"));
  EXPECT_FALSE(list->Contains(L"AAAA"));
  // The list lets go of the event before the handle is closed, so that a late reload cannot signal
  // a closed handle.
  list->SetReloadedEvent(nullptr);
  CloseHandle(reloaded);
}

// Each thread writes only its own slot of got, and the test reads both after the threads have
// ended, so no lock is needed.
struct AcquireShared {
  HANDLE go;
  IgnoreList* got[2];
};
struct AcquireArg {
  AcquireShared* s;
  int i;
};

// Both threads wait at the same event, so that their Acquire calls come as close together as
// possible.
DWORD WINAPI AcquireOnGo(void* p) {
  auto* a = static_cast<AcquireArg*>(p);
  WaitForSingleObject(a->s->go, INFINITE);
  a->s->got[a->i] = IgnoreList::Acquire();
  return 0;
}

TEST(IgnoreListInstance, TwoThreadsGetOneList) {
  // Manual-reset, so one SetEvent lets both threads through; an auto-reset event would release
  // only one.
  AcquireShared shared = {CreateEventW(nullptr, TRUE, FALSE, nullptr), {nullptr, nullptr}};
  AcquireArg args[2] = {{&shared, 0}, {&shared, 1}};
  HANDLE threads[2];
  for (int i = 0; i < 2; ++i) {
    threads[i] = CreateThread(nullptr, 0, &AcquireOnGo, &args[i], 0, nullptr);
  }
  SetEvent(shared.go);
  // The threads use shared and args on this stack, so the test must not go on until both have
  // finished.
  WaitForMultipleObjects(2, threads, TRUE, INFINITE);
  ASSERT_NE(shared.got[0], nullptr);
  EXPECT_EQ(shared.got[0], shared.got[1]);
  IgnoreList* third = IgnoreList::Acquire();
  EXPECT_EQ(third, shared.got[0]);
  for (HANDLE t : threads) CloseHandle(t);
  CloseHandle(shared.go);
}

// --- Two processes -------------------------------------------------------------
// Each runs this executable's Worker test with its own prefix: it adds 200
// names and removes every other one again, saving after each change, then
// waits until its list shows the other's names too.

const int kNames = 200;

// The name contains both separators, so each save also goes through the treatment of awkward
// names: NameOf(L"P", 3) is "名字|||P||第3项".
std::wstring NameOf(const std::wstring& prefix, int i) {
  return L"名字|||" + prefix + L"||第" + std::to_wstring(i) + L"项";
}

// Workers remove the odd numbers again, so 0, 2, up to 198 stay: 100 names for each prefix, 200 in
// all.
std::set<std::wstring> ExpectedFinal() {
  std::set<std::wstring> names;
  for (const wchar_t* p : {L"P", L"Q"}) {
    for (int i = 0; i < kNames; i += 2) names.insert(NameOf(p, i));
  }
  return names;
}

// A set hides duplicates, which is why the parent test compares the number of entries as well.
std::set<std::wstring> NamesIn(IgnoreList* list) {
  std::set<std::wstring> names;
  for (auto& e : Entries(list)) names.insert(e.first);
  return names;
}

// The buffer starts zeroed, so an unset variable comes back as an empty string. The two process
// tests tell parent from child by this.
std::wstring Env(const wchar_t* name) {
  wchar_t buf[1024] = {};
  GetEnvironmentVariableW(name, buf, 1024);
  return buf;
}

// One half of the two-process test. It does its work only when the parent has set the path in its
// environment, and skips itself in an ordinary run.
TEST(IgnoreListProcesses, Worker) {
  std::wstring path = Env(L"VELOX_IGNORE_PATH"), prefix = Env(L"VELOX_IGNORE_PREFIX");
  if (path.empty()) GTEST_SKIP() << "runs as a child of TwoProcessesKeepEveryChange";
  std::wstring other = prefix == L"P" ? L"Q" : L"P";
  IgnoreList* list = IgnoreList::Open(path);
  ASSERT_NE(list, nullptr);
  HANDLE reloaded = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  list->SetReloadedEvent(reloaded);
  // Each worker saves 300 times, 200 after adding and 100 after removing, while the other does the
  // same to the same file. A save that wrote out only its own memory would lose some of the
  // other's names.
  for (int i = 0; i < kNames; ++i) {
    list->Add(NameOf(prefix, i).c_str(), L"说明||x");
    ASSERT_TRUE(list->Save());
    if (i % 2) {
      list->Remove(NameOf(prefix, i).c_str());
      ASSERT_TRUE(list->Save());
    }
  }
  // The events are named, so whichever process comes first creates them and the other opens the
  // same ones. Both handles are taken before SetEvent: a named event disappears with its last
  // handle, and this way each process already holds both when the other sees its signal.
  HANDLE mine = CreateEventW(nullptr, TRUE, FALSE, (L"velox-ignore-done-" + prefix).c_str());
  HANDLE theirs = CreateEventW(nullptr, TRUE, FALSE, (L"velox-ignore-done-" + other).c_str());
  SetEvent(mine);
  ASSERT_EQ(WaitForSingleObject(theirs, 120000), WAIT_OBJECT_0);
  std::set<std::wstring> expected = ExpectedFinal();
  // The other process has finished saving, but its last changes reach this list through the
  // watcher and may still be on their way. The list is compared after each reload until it matches
  // or ten seconds pass without one.
  for (int round = 0; round < 100 && NamesIn(list) != expected; ++round) {
    if (WaitForSingleObject(reloaded, 10000) != WAIT_OBJECT_0) break;
  }
  EXPECT_EQ(NamesIn(list), expected) << "the list reloaded the other process's changes";
  list->SetReloadedEvent(nullptr);
  list->Release();
  CloseHandle(reloaded);
  CloseHandle(mine);
  CloseHandle(theirs);
}

TEST(IgnoreListProcesses, TwoProcessesKeepEveryChange) {
  // With the path set this process is itself a child, and starting more children from it would
  // never end.
  if (!Env(L"VELOX_IGNORE_PATH").empty()) GTEST_SKIP();
  std::wstring folder = FreshTempFolder(L"velox-ignore2");
  std::wstring path = folder + L"\\ignorelist.ini";
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  HANDLE processes[2] = {};
  const wchar_t* prefixes[2] = {L"P", L"Q"};
  for (int i = 0; i < 2; ++i) {
    // The children inherit this environment, so the variables are set before each start, and the
    // prefix differs between the two.
    SetEnvironmentVariableW(L"VELOX_IGNORE_PATH", path.c_str());
    SetEnvironmentVariableW(L"VELOX_IGNORE_PREFIX", prefixes[i]);
    // Kept in a string of its own because CreateProcessW may write into the command line buffer it
    // is given.
    std::wstring cmd = L"\"" + std::wstring(exe) + L"\" --gtest_filter=IgnoreListProcesses.Worker";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(exe, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    processes[i] = pi.hProcess;
  }
  // Cleared again, so that the Worker test skips itself if it runs later in this process.
  SetEnvironmentVariableW(L"VELOX_IGNORE_PATH", nullptr);
  SetEnvironmentVariableW(L"VELOX_IGNORE_PREFIX", nullptr);
  // The limit is longer than the 120 seconds a worker may wait for its partner, so a stuck worker
  // can fail by itself first.
  ASSERT_EQ(WaitForMultipleObjects(2, processes, TRUE, 240000), WAIT_OBJECT_0);
  for (HANDLE p : processes) {
    // Starts as a failure, so an exit code that cannot be read does not pass for success.
    DWORD code = 1;
    GetExitCodeProcess(p, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(p);
  }
  IgnoreList* list = IgnoreList::Open(path);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(NamesIn(list), ExpectedFinal());
  EXPECT_EQ(Entries(list).size(), ExpectedFinal().size()) << "no name twice";
  list->Release();
  DeleteFileW(path.c_str());
  RemoveDirectoryW(folder.c_str());
}

TEST(IgnoreListFile, IgnoreListBecomesUtf16Whole) {
  struct Case {
    const char* what;
    std::string before;  // "<missing>" for no file
    std::string after;
  };
  const std::string bom("\xFF\xFE", 2);
  // The length is given because the literal contains zero bytes; built from the bare literal, the
  // string would stop after "a".
  const std::string utf16abc("a\0b\0c\0", 6);
  const std::string han("\x00\x4E\x8C\x4E", 4);  // U+4E00 U+4E8C
  // Conversion creates a missing file, takes narrow text only up to its first zero byte, and
  // leaves a single byte as it is. A file that starts with the mark is not touched, even with an
  // odd number of bytes, and UTF-16 text without one only gains it.
  const Case cases[] = {
      {"missing", "<missing>", bom},
      {"ansi", "abc", bom + utf16abc},
      {"ansi cut at zero", std::string("ab\0c", 4), bom + std::string("a\0b\0", 4)},
      {"one byte", "a", "a"},
      {"already marked", bom + "x", bom + "x"},
      {"utf-16 without mark", utf16abc, bom + utf16abc},
      {"utf-8", "\xE4\xB8\x80\xE4\xBA\x8C", bom + han},
      {"utf-8 with mark", "\xEF\xBB\xBF\xE4\xB8\x80\xE4\xBA\x8C", bom + han},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::wstring folder = velox_test::FreshTempFolder(L"velox-ignoreconv");
    std::wstring path = folder + L"\\ignorelist.ini";
    if (c.before != "<missing>") velox_test::WriteFileBytes(path, c.before);
    ConvertIgnoreListToUtf16(folder.c_str());
    EXPECT_EQ(ReadBytes(path), c.after);
    // No ".new" file may stay beside the list, whether or not the row needed a conversion.
    EXPECT_EQ(GetFileAttributesW((path + L".new").c_str()), INVALID_FILE_ATTRIBUTES);
    velox_test::RemoveTree(folder);
  }
}

// Blocks of the process heap in use that start with `head`.
int BusyProcessHeapBlocksStartingWith(const std::string& head) {
  HANDLE heap = GetProcessHeap();
  int found = 0;
  // The lock keeps other threads from changing the heap during the walk. A failure returns -1, so
  // it cannot be mistaken for a count of zero.
  if (!HeapLock(heap)) return -1;
  PROCESS_HEAP_ENTRY e = {};
  while (HeapWalk(heap, &e)) {
    // Only blocks in use count, since freed ones may still hold old bytes. The size is checked
    // before memcmp, so that the comparison does not run past a shorter block.
    if ((e.wFlags & PROCESS_HEAP_ENTRY_BUSY) && e.cbData >= head.size() &&
        memcmp(e.lpData, head.data(), head.size()) == 0)
      ++found;
  }
  HeapUnlock(heap);
  return found;
}

// The file is read into a process-heap buffer, which goes back to that heap
// once converted: with the C++ allocator's delete[] it stayed in use.
TEST(IgnoreListFile, IgnoreListConversionGivesItsBufferBack) {
  const std::string text = "[ignore]\r\ncontent=|||VeloxHeapMarker\xE4\xB8\x80||x|||\r\n";
  std::wstring folder = velox_test::FreshTempFolder(L"velox-ignoreheap");
  std::wstring path = folder + L"\\ignorelist.ini";
  // The file is written afresh in each round, because a converted one carries the mark and would
  // be left alone the next time.
  for (int round = 0; round < 3; ++round) {
    velox_test::WriteFileBytes(path, text);
    ConvertIgnoreListToUtf16(folder.c_str());
    // Without a real conversion the count of zero below would prove nothing, so the test stops
    // here if the mark is missing.
    ASSERT_EQ(ReadBytes(path).substr(0, 2), std::string("\xFF\xFE", 2)) << "converted";
  }
  EXPECT_EQ(BusyProcessHeapBlocksStartingWith(text), 0);
  velox_test::RemoveTree(folder);
}

}  // namespace
