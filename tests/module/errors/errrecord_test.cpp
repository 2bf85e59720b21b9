// Error records: message limits, the one-line form, and the one context that
// every module of the process shares (the exe and errrecord_peer.dll here).
#include <windows.h>

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "module/errors/VNTL.h"
#include "platform/atlstr.h"
#include "tests/common/suite_layout.h"

namespace {

using std::wstring;

// Part of both the mutex name and the atom name, so it has to match what the context publishes or
// the lookups below find nothing.
const wchar_t kMutexGuid[] = L"1830B7BD-F7A3-4c4d-989B-C004DE465EDE";
const wchar_t kThisFile[] = L"errrecord_test.cpp";

// The calling thread's record as the shared TLS slot holds it.
ErrorRecord* OwnRecord() {
  // No mutex is taken, because the slot's value belongs to the calling thread. The result is null
  // without a context or before the thread has an object. It points at the live record, so the
  // thread's next record overwrites what it shows.
  SharedErrorContext* ctx = ErrorContextOfModule();
  if (!ctx) return nullptr;
  auto* obj = static_cast<ThreadErrorObject*>(TlsGetValue(ctx->tlsIndex));
  return obj ? &obj->record : nullptr;
}

// Cycles through span characters, so text cut or joined at the wrong place compares unequal:
// Pattern(5, L'0', 3) gives 01201.
wstring Pattern(size_t n, wchar_t first, int span) {
  wstring s;
  for (size_t i = 0; i < n; ++i) s += static_cast<wchar_t>(first + i % span);
  return s;
}

std::vector<wstring> Split(const wchar_t* line) {
  // Starting with one empty field makes n pipes give n + 1 fields and keeps the empty ones, so a
  // record line with eight pipes splits into nine.
  std::vector<wstring> fields(1);
  for (const wchar_t* p = line; *p; ++p) {
    if (*p == L'|')
      fields.emplace_back();
    else
      fields.back() += *p;
  }
  return fields;
}

// Only widens: Padded(7, 2) is "07", while 2024 at width 2 stays "2024". The comparison comes
// before the subtraction, which would otherwise wrap below zero as an unsigned value.
wstring Padded(unsigned value, int width) {
  wstring s = std::to_wstring(value);
  return wstring(width > static_cast<int>(s.size()) ? width - s.size() : 0, L'0') + s;
}

// Lower case without "0x" or leading zeros, the spelling that a context's atom uses for its
// address.
wstring Hex(const void* p) {
  std::wostringstream out;
  out << std::hex << reinterpret_cast<uintptr_t>(p);
  return out.str();
}

// The process id keeps the contexts of two processes apart, though named mutexes are visible
// across the session.
wstring MutexName() { return wstring(kMutexGuid) + L" " + std::to_wstring(GetCurrentProcessId()); }

wstring AtomPrefix() {
  return L"{A0972F10-452C-4cd1-904E-B50E394EDE34}-" + std::to_wstring(static_cast<int>(GetCurrentProcessId())) + L"-" +
         kMutexGuid + L":";
}

// Text after the prefix of every string atom named like a context's.
std::vector<wstring> ContextAtomSuffixes() {
  const wstring prefix = AtomPrefix();
  std::vector<wstring> suffixes;
  wchar_t name[260];
  // String atoms have the values 0xC000 to 0xFFFF, so this asks for each possible one. The counter
  // is wider than ATOM, because a 16-bit one would wrap after 0xFFFF and the loop would not end.
  for (unsigned a = 0xC000; a <= 0xFFFF; ++a) {
    const UINT n = GetAtomNameW(static_cast<ATOM>(a), name, 260);
    // The name has to be longer than the prefix, so an atom that is the bare prefix yields no
    // empty suffix.
    if (n > prefix.size() && wstring(name, prefix.size()) == prefix) suffixes.push_back(name + prefix.size());
  }
  return suffixes;
}

bool MutexExists() {
  // Opens and does not create, since creating would bring about the very mutex being asked for.
  // The handle is closed at once because an open one would keep the mutex alive past its owner.
  HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, MutexName().c_str());
  if (h) CloseHandle(h);
  return h != nullptr;
}

// Thread ids in the context's list, checking the links on the way.
std::vector<DWORD> ListedThreadIds() {
  std::vector<DWORD> ids;
  SharedErrorContext* ctx = ErrorContextOfModule();
  if (!ctx) return ids;
  // Held for the whole walk, as a thread making its first record changes the links and may free
  // objects of ended threads.
  WaitForSingleObject(ctx->mutex, INFINITE);
  const ThreadErrorObject* head = &ctx->list.head;
  // The list is a ring whose head carries no thread, so an empty list has head->next == head. The
  // bound of 10000 ends the walk if broken links never lead back to the head.
  for (const ThreadErrorObject* n = head->next; n != head && ids.size() < 10000; n = n->next) {
    EXPECT_EQ(n->next->prev, n);
    ids.push_back(n->threadId);
  }
  EXPECT_EQ(head->next->prev, head);
  ReleaseMutex(ctx->mutex);
  // Compared after the mutex is released, so call this only while no other thread can be making
  // its first record.
  EXPECT_EQ(ErrorContextThreadCount(), static_cast<int>(ids.size()));
  return ids;
}

// The tests expect 0 or 1 here; 2 would mean that one thread was given two objects.
size_t Occurrences(const std::vector<DWORD>& ids, DWORD id) { return std::count(ids.begin(), ids.end(), id); }

// The function object stays the caller's and has to live until the thread ends, so callers wait
// for the thread before letting it go.
DWORD WINAPI ThreadMain(void* p) {
  (*static_cast<std::function<void()>*>(p))();
  return 0;
}

// Runs fn on a new thread to its end and returns the thread's id. The handle
// is handed out through keep when asked for, else closed.
DWORD RunOnThread(std::function<void()> fn, HANDLE* keep = nullptr) {
  DWORD tid = 0;
  HANDLE h = CreateThread(nullptr, 0, ThreadMain, &fn, 0, &tid);
  EXPECT_NE(h, nullptr);
  if (!h) return 0;
  // The thread runs fn, a parameter of this call, and often captures the caller's locals by
  // reference. Waiting without a limit keeps both alive for as long as they are used.
  WaitForSingleObject(h, INFINITE);
  // While a kept handle is open, Windows cannot give the ended thread's id to another thread.
  if (keep)
    *keep = h;
  else
    CloseHandle(h);
  return tid;
}

void RecordSomething() { EXPECT_EQ(VN_APP_ERROR(1, L"something"), kErrApp); }

template <class F>
F PeerFunction(HMODULE dll, const char* name) {
  // The step through void (*)() avoids the warning compilers give for a direct cast between unlike
  // function types. A missing export comes out as null, which Loaded() reports.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(dll, name)));
}

// errrecord_peer.dll, loaded for the lifetime of the object or until Unload.
class Peer {
 public:
  // Loading alone attaches the peer to the context, before any of its functions is called; the
  // tests see refCount change right after this.
  Peer() : dll_(LoadLibraryW(L"errrecord_peer.dll")) {
    if (!dll_) return;
    record = PeerFunction<DWORD (*)(DWORD, const wchar_t*)>(dll_, "PeerRecordAppError");
    format = PeerFunction<DWORD (*)(const wchar_t**)>(dll_, "PeerFormat");
    context = PeerFunction<SharedErrorContext* (*)()>(dll_, "PeerContext");
    threadCount = PeerFunction<int (*)()>(dll_, "PeerThreadCount");
  }
  ~Peer() { Unload(); }
  // A copy would call FreeLibrary a second time for one load.
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool Loaded() const { return dll_ && record && format && context && threadCount; }
  // May be called early, after which the destructor finds dll_ null and does nothing. The function
  // pointers are not reset and lead into the library, so they must not be called after this.
  void Unload() {
    if (dll_) FreeLibrary(dll_);
    dll_ = nullptr;
  }

  DWORD (*record)(DWORD, const wchar_t*) = nullptr;
  DWORD (*format)(const wchar_t**) = nullptr;
  SharedErrorContext* (*context)() = nullptr;
  int (*threadCount)() = nullptr;

 private:
  HMODULE dll_;
};

// Turns the separate date fields into one number of 100-nanosecond steps, so that times can be
// ordered with a plain comparison.
ULONGLONG Ticks(const SYSTEMTIME& t) {
  FILETIME f{};
  SystemTimeToFileTime(&t, &f);
  return (static_cast<ULONGLONG>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}

// ---------------------------------------------------------------------------

TEST(AppRecord, MessageKeepsAtMost255Characters) {
  // The limit leaves out the terminator: 255 characters fit with truncated at 0, while 256 set it
  // to 1 and still keep the first 255.
  struct {
    size_t length;
    DWORD truncated;
  } const cases[] = {{0, 0}, {1, 0}, {254, 0}, {255, 0}, {256, 1}, {383, 1}, {384, 1}, {2000, 1}};
  for (const auto& c : cases) {
    const wstring text = Pattern(c.length, L'a', 26);
    ASSERT_EQ(SetAppErrorRecord(9, L"x.cpp", 1, L"%s", text.c_str()), kErrApp);
    ErrorRecord* rec = OwnRecord();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->truncated, c.truncated) << c.length;
    EXPECT_EQ(wstring(rec->message), text.substr(0, 255)) << c.length;
  }
}

TEST(AppRecord, FillsEveryFieldAndClearsThePrevious) {
  // The first record makes the thread's object, so the pointer taken next stays good and its
  // fields can be spoiled before the second record.
  ASSERT_EQ(VN_APP_ERROR(1, L"first"), kErrApp);
  ErrorRecord* rec = OwnRecord();
  ASSERT_NE(rec, nullptr);
  // As if a system record of another module had been here.
  wcscpy(rec->messageModule, L"old.dll");
  // Set by hand, so that the 0 expected below can only come from the second record clearing it.
  rec->truncated = 1;

  SYSTEMTIME before, after;
  GetSystemTime(&before);
  // The macro records the line it stands on, so this line and the call have to stay next to each
  // other.
  const int line = __LINE__ + 1;
  ASSERT_EQ(VN_APP_ERROR(0xABCD, L"bad %s at %d", L"header", 12), kErrApp);
  GetSystemTime(&after);

  EXPECT_EQ(rec->truncated, 0u);
  EXPECT_EQ(rec->code, 0xABCDu);
  EXPECT_EQ(rec->category, static_cast<DWORD>(kErrApp));
  EXPECT_STREQ(rec->messageModule, L"");
  EXPECT_STREQ(rec->sourceName, kThisFile);
  EXPECT_EQ(rec->line, static_cast<DWORD>(line));
  EXPECT_STREQ(rec->message, L"bad header at 12");
  // GetSystemTime gives UTC on both sides, so a record stamped in local time would fall outside
  // the two readings wherever the zone has an offset.
  EXPECT_LE(Ticks(before), Ticks(rec->time));
  EXPECT_LE(Ticks(rec->time), Ticks(after));
}

TEST(AppRecord, MissingPathOrFormatIsRecordedNotFollowed) {
  ASSERT_EQ(SetAppErrorRecord(3, nullptr, 7, L"no path"), kErrApp);
  EXPECT_STREQ(OwnRecord()->sourceName, L"");
  EXPECT_STREQ(OwnRecord()->message, L"no path");

  // A null format leaves an empty message that counts as cut, while the code and the rest of the
  // record are still filled in.
  ASSERT_EQ(SetAppErrorRecord(4, L"a.cpp", 8, nullptr), kErrApp);
  EXPECT_EQ(OwnRecord()->truncated, 1u);
  EXPECT_STREQ(OwnRecord()->message, L"");
  EXPECT_EQ(OwnRecord()->code, 4u);
}

// The last separator of either kind decides, so "C:\a/b\c.cpp" gives "c.cpp" and a path ending in
// one gives an empty name. The buffer has 32 places, 31 for characters and one for the terminator.
TEST(SourceName, IsTheFileNameCutTo31Characters) {
  const wstring longName = Pattern(40, L'a', 26);
  struct {
    const wchar_t* path;
    wstring name;
  } const cases[] = {
      {L"C:\\src\\module\\x.cpp", L"x.cpp"},
      {L"/work/main/module/x.cpp", L"x.cpp"},
      {L"C:\\a/b\\c.cpp", L"c.cpp"},
      {L"x.cpp", L"x.cpp"},
      {L"dir\\", L""},
      {L"", L""},
      {nullptr, L""},
      {longName.c_str(), longName.substr(0, 31)},
  };
  for (const auto& c : cases) {
    WCHAR name[32];
    // With no zero left in the buffer, the comparison works only if the function writes the
    // terminator itself, even for an empty or null path.
    wmemset(name, L'#', 32);
    errobj_internal::CopySourceName(name, c.path);
    EXPECT_EQ(wstring(name), c.name) << (c.path ? c.path : L"(null)");
  }
}

// ---------------------------------------------------------------------------

TEST(SystemMessage, CallerTextThenSystemTextWithin255) {
  // The message is callerKept characters, "--" if dashes is set, then systemKept characters. 10 +
  // 2 + 243 is exactly 255; 252 + 2 leaves room for one more character; 254 + 2 is 256, so the
  // dashes are dropped along with the system text.
  struct {
    size_t caller, system;
    size_t callerKept;
    bool dashes;
    size_t systemKept;
    DWORD truncated;
  } const cases[] = {
      {10, 243, 10, true, 243, 0},                                                        // fills the 255 exactly
      {10, 244, 10, true, 243, 1},                                                        // system text cut
      {252, 1, 252, true, 1, 0},   {252, 2, 252, true, 1, 1}, {253, 5, 253, true, 0, 1},  // room for "--" only
      {253, 0, 253, true, 0, 1},                              // ... which counts as cut even with no system text
      {254, 5, 254, false, 0, 1},                             // no room for "--"
      {255, 5, 255, false, 0, 1},  {256, 5, 0, false, 0, 1},  // caller text too long: nothing kept
      {0, 3, 0, true, 3, 0},       {7, 0, 7, true, 0, 0},
  };
  for (const auto& c : cases) {
    const wstring caller = Pattern(c.caller, L'a', 26);
    const wstring system = Pattern(c.system, L'0', 10);
    ErrorRecord rec{};
    // Neither 0 nor 1, and with old text beside it, so the function has to set both flag and
    // message in each case.
    rec.truncated = 7;
    wcscpy(rec.message, L"stale");
    errobj_internal::ComposeSystemMessage(&rec, system.c_str(), L"%s", caller.c_str());
    const wstring expected = caller.substr(0, c.callerKept) + (c.dashes ? L"--" : L"") + system.substr(0, c.systemKept);
    EXPECT_EQ(wstring(rec.message), expected) << c.caller << "+" << c.system;
    EXPECT_EQ(rec.truncated, c.truncated) << c.caller << "+" << c.system;
  }
}

TEST(SystemMessage, FormatsTheCallerTextAndToleratesMissingParts) {
  ErrorRecord rec{};
  errobj_internal::ComposeSystemMessage(&rec, L"denied", L"open %s (%d)", L"f.dat", 3);
  EXPECT_STREQ(rec.message, L"open f.dat (3)--denied");
  EXPECT_EQ(rec.truncated, 0u);

  // A null system text acts like an empty one and keeps the dashes. A null format, below, empties
  // the whole message and marks it cut, even though there is system text to show.
  errobj_internal::ComposeSystemMessage(&rec, nullptr, L"x");
  EXPECT_STREQ(rec.message, L"x--");
  EXPECT_EQ(rec.truncated, 0u);

  errobj_internal::ComposeSystemMessage(&rec, L"denied", nullptr);
  EXPECT_STREQ(rec.message, L"");
  EXPECT_EQ(rec.truncated, 1u);
}

// Two ranges are matched on the whole code, with both ends included. Otherwise bits 16 to 28 have
// to equal 0x0E: 0xC00E0005 masked with 0x1FFF0000 is 0x000E0000 and matches, while 0x8007000E
// leaves 0x00070000 and does not.
TEST(SystemMessage, MessageModuleByCodeRange) {
  struct {
    DWORD code;
    const wchar_t* module;
  } const cases[] = {
      {0, nullptr},
      {2, nullptr},
      {2099, nullptr},
      {2100, L"netmsg.dll"},
      {2999, L"netmsg.dll"},
      {3000, nullptr},
      {11999, nullptr},
      {12000, L"wininet.dll"},
      {12175, L"wininet.dll"},
      {12176, nullptr},
      {0x000E0000, L"mqutil.dll"},
      {0xC00E0005, L"mqutil.dll"},
      {0x200E0001, L"mqutil.dll"},  // bit 29 is outside the field
      {0x100E0001, nullptr},        // bit 28 is inside it
      {0x000F0000, nullptr},
      {0x8007000E, nullptr},  // 0x0E in the low word only
  };
  for (const auto& c : cases) {
    const wchar_t* module = errobj_internal::MessageModuleFor(c.code);
    // Null is written as "-", so that "no module" compares as a string and can be printed when a
    // case fails.
    EXPECT_EQ(wstring(module ? module : L"-"), wstring(c.module ? c.module : L"-")) << std::hex << c.code;
  }
}

// The first line of the text the system's or a module's table has for code.
wstring TableText(DWORD code, HMODULE module = nullptr) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the call stores a pointer through the buffer argument, hence the cast,
  // and LocalFree has to release it. IGNORE_INSERTS is needed because no arguments are passed for
  // placeholders such as %1 in a table's text.
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
  // With both sources allowed, the module's table is searched first and the system's is the
  // fallback.
  if (module) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  if (!FormatMessageW(flags, module, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr)) return L"";
  wstring text(buffer);
  LocalFree(buffer);
  // Table texts usually end in a line break. Without one the search gives npos and the whole text
  // is kept.
  return text.substr(0, text.find_first_of(L"\r\n"));
}

TEST(SystemRecord, RecordsTheLastErrorWithItsText) {
  struct {
    DWORD code;
    wstring systemText;
  } const cases[] = {
      {ERROR_FILE_NOT_FOUND, TableText(ERROR_FILE_NOT_FOUND)},
      {ERROR_ACCESS_DENIED, TableText(ERROR_ACCESS_DENIED)},
      {0, L"操作成功完成"},
      {0x20001234, L"无系统错误信息"},  // a customer code no table has
  };
  for (const auto& c : cases) {
    // If the table had no text for the code, the comparison below would expect a message ending in
    // bare dashes.
    ASSERT_FALSE(c.systemText.empty()) << c.code;
    SYSTEMTIME before;
    GetSystemTime(&before);
    // Set as late as possible, since an API call in between could replace the value that the macro
    // is to pick up.
    SetLastError(c.code);
    const int line = __LINE__ + 1;
    EXPECT_EQ(VN_SYS_ERROR(L"open %s", L"a.txt"), kErrSystem);
    EXPECT_EQ(GetLastError(), c.code);
    ErrorRecord* rec = OwnRecord();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->code, c.code);
    EXPECT_EQ(rec->category, static_cast<DWORD>(kErrSystem));
    EXPECT_STREQ(rec->sourceName, kThisFile);
    EXPECT_EQ(rec->line, static_cast<DWORD>(line));
    EXPECT_STREQ(rec->messageModule, L"");
    EXPECT_EQ(wstring(rec->message), L"open a.txt--" + c.systemText) << c.code;
    EXPECT_EQ(rec->truncated, 0u);
    EXPECT_LE(Ticks(before), Ticks(rec->time));
  }
}

TEST(SystemRecord, TextFromAModuleTableNamesTheModule) {
  const DWORD code = 12002;  // a request timed out
  // Loaded as data only, so its message table can be read without running any of its code.
  HMODULE wininet = LoadLibraryExW(L"wininet.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  const wstring expected = wininet ? TableText(code, wininet) : L"";
  if (wininet) FreeLibrary(wininet);
  if (expected.empty()) GTEST_SKIP() << "no wininet.dll message table here";
  // Comes after the loading and formatting above, either of which may leave a different last
  // error.
  SetLastError(code);
  EXPECT_EQ(VN_SYS_ERROR(L"get"), kErrSystem);
  EXPECT_STREQ(OwnRecord()->messageModule, L"wininet.dll");
  EXPECT_EQ(wstring(OwnRecord()->message), L"get--" + expected);
}

// A message table resource with one text, for `code`.
std::string OneMessageTable(DWORD code, const wchar_t* text) {
  std::string table;
  auto put = [&](uint32_t v, int bytes) {
    // Writes the low byte first, the order in which the resource's 16-bit and 32-bit fields are
    // stored.
    for (int i = 0; i < bytes; ++i) table.push_back(char((v >> (8 * i)) & 0xFF));
  };
  const size_t chars = wcslen(text) + 1;
  // Four bytes for length and flags, then the text with its terminator rounded up to a multiple of
  // four. "planted text" is 13 characters with the zero, 26 bytes, rounded to 28, so the entry
  // takes 32 and the table 48.
  const uint32_t entryLength = uint32_t(4 + ((chars * 2 + 3) & ~size_t(3)));
  put(1, 4);                               // one block
  // The block covers a single code, so its lowest and highest ids are the same. The entries start
  // at 16, after the 4-byte block count and this 12-byte block.
  put(code, 4), put(code, 4), put(16, 4);  // its ids and where its entries are
  put(entryLength, 2), put(1, 2);          // a UTF-16 entry
  for (size_t i = 0; i < chars; ++i) put(text[i], 2);
  while (table.size() < 16 + entryLength) table.push_back(0);
  return table;
}

// A network message module of the same name planted in the current folder
// (the system has none here) is not where a record's text comes from.
TEST(SystemRecord, AMessageModulePlantedInTheCurrentFolderIsNotRead) {
  const DWORD code = 2102;  // the network message module's range
  const std::wstring folder = velox_test::FreshTempFolder(L"velox-netmsg");
  const std::wstring planted = folder + L"\\netmsg.dll";
  // A copy of a real library, because the resource update and the load below need a valid image to
  // work on.
  ASSERT_TRUE(CopyFileW((velox_test::BinFolder() + L"\\errrecord_peer.dll").c_str(), planted.c_str(), FALSE));
  const std::string table = OneMessageTable(code, L"planted text");
  HANDLE update = BeginUpdateResourceW(planted.c_str(), FALSE);
  ASSERT_NE(update, nullptr);
  ASSERT_TRUE(UpdateResourceW(update, RT_MESSAGETABLE, MAKEINTRESOURCEW(1), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                              const_cast<char*>(table.data()), DWORD(table.size())));
  // FALSE writes the change into the file; until then the added table is only pending.
  ASSERT_TRUE(EndUpdateResourceW(update, FALSE));
  // Shows that the planted file really can supply the text. Without this, a badly built table
  // would let the checks at the end pass for the wrong reason.
  HMODULE check = LoadLibraryExW(planted.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(TableText(code, check), L"planted text") << "the planted module's table";
  FreeLibrary(check);

  wchar_t saved[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, saved);
  struct RestoreFolder {
    const wchar_t* path;
    // Puts the folder back even when an assertion returns early; the tests after this one share
    // the process's current folder.
    ~RestoreFolder() { SetCurrentDirectoryW(path); }
  } restore{saved};
  ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
  SetLastError(code);
  EXPECT_EQ(VN_SYS_ERROR(L"get"), kErrSystem);
  // Only the planted source is ruled out, because what text the system itself has for this code is
  // left open.
  EXPECT_STRNE(OwnRecord()->messageModule, L"netmsg.dll");
  EXPECT_EQ(wstring(OwnRecord()->message).find(L"planted"), wstring::npos) << OwnRecord()->message;
  // Done here as well as in the destructor, which runs too late: Windows does not delete a folder
  // that is a process's current one.
  SetCurrentDirectoryW(saved);
  velox_test::RemoveTree(folder);
}

TEST(Records, CallsLeaveLastErrorAndErrnoAlone) {
  const struct {
    const char* name;
    std::function<void()> call;
  } calls[] = {
      {"system", [] { SetSystemErrorRecord(L"x.cpp", 1, L"text"); }},
      {"app", [] { SetAppErrorRecord(5, L"x.cpp", 1, L"text %d", 1); }},
      {"format",
       [] {
         const wchar_t* line = nullptr;
         FormatErrorRecord(&line);
       }},
      {"format CString",
       [] {
         CString line;
         FormatErrorRecord(line);
       }},
  };
  for (const auto& c : calls) {
    // The first call of a thread makes its object; the second finds it in TLS.
    RunOnThread([&] {
      for (int round = 0; round < 2; ++round) {
        // Even a successful TlsGetValue sets the last error to 0, so the value survives only if
        // the calls save it and put it back.
        SetLastError(0xBEEF);
        errno = ERANGE;
        c.call();
        EXPECT_EQ(GetLastError(), 0xBEEFu) << c.name << " round " << round;
        EXPECT_EQ(errno, ERANGE) << c.name << " round " << round;
      }
    });
  }
}

// ---------------------------------------------------------------------------

TEST(RecordLine, NineFieldsWithPipesInTheMessageAsSpaces) {
  const wstring longText = Pattern(300, L'a', 26);
  struct {
    // Each case records at a line that only it knows and returns that line, to be compared with
    // the fifth field.
    std::function<int()> record;  // returns its line
    wstring flag, module, category, code, message;
  } const cases[] = {
      {[] {
         const int line = __LINE__ + 1;
         VN_APP_ERROR(42, L"a|b||c|");
         return line;
       },
       L"0", L"", L"APP", L"42", L"a b  c "},
      {[&] {
         const int line = __LINE__ + 1;
         // The code is printed as a signed number, so 0xFFFFFFFE appears as -2. The 300 characters
         // are cut to 255, which turns the first field to 1.
         VN_APP_ERROR(0xFFFFFFFE, L"%s", longText.c_str());
         return line;
       },
       L"1", L"", L"APP", L"-2", longText.substr(0, 255)},
      {[] {
         SetLastError(ERROR_FILE_NOT_FOUND);
         const int line = __LINE__ + 1;
         VN_SYS_ERROR(L"open|x");
         return line;
       },
       L"0", L"", L"SYS", L"2", L"open x--" + TableText(ERROR_FILE_NOT_FOUND)},
      {[] {
         int line = 0;
         try {
           throw 1;
         } catch (...) {
           line = __LINE__ + 1;
           // The message names the enclosing function, which for a lambda is "operator()".
           VN_CAUGHT_ERROR();
         }
         return line;
       },
       L"0", L"", L"APP", L"574", L"an exception stopped in operator()"},
  };
  for (const auto& c : cases) {
    const int line = c.record();
    const wchar_t* text = nullptr;
    const DWORD code = FormatErrorRecord(&text);
    ErrorRecord* rec = OwnRecord();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(text, rec->text) << "the line lives in the record";
    // The returned DWORD goes through int to match the signed text: 0xFFFFFFFE becomes -2.
    EXPECT_EQ(static_cast<int>(code), std::stoi(c.code));
    const std::vector<wstring> f = Split(text);
    ASSERT_EQ(f.size(), 9u) << text;
    const SYSTEMTIME& t = rec->time;
    EXPECT_EQ(f[0], c.flag);
    EXPECT_EQ(f[1], Padded(t.wYear, 4) + L"-" + Padded(t.wMonth, 2) + L"-" + Padded(t.wDay, 2));
    EXPECT_EQ(f[2], Padded(t.wHour, 2) + L":" + Padded(t.wMinute, 2) + L":" + Padded(t.wSecond, 2));
    // An unfilled time would be zeros in both the record and the line and would pass the two
    // checks above.
    EXPECT_NE(t.wYear, 0);
    EXPECT_EQ(f[3], kThisFile);
    EXPECT_EQ(f[4], std::to_wstring(line));
    EXPECT_EQ(f[5], c.module);
    EXPECT_EQ(f[6], c.category);
    EXPECT_EQ(f[7], c.code);
    EXPECT_EQ(f[8], c.message);

    // A copy, because the next call formats into the same buffer inside the record that text
    // points at.
    const wstring first(text);
    CString asString;
    EXPECT_EQ(FormatErrorRecord(asString), code);
    EXPECT_EQ(wstring(static_cast<const wchar_t*>(asString)), first);
  }
}

TEST(RecordLine, WithoutARecordTheFixedLine) {
  const wchar_t* line = nullptr;
  // Without a record the line is a fixed text, so the caller still gets something to print, and
  // the return value 1 matches the code in its eighth field.
  EXPECT_EQ(errobj_internal::FormatRecordLine(nullptr, &line), 1u);
  ASSERT_NE(line, nullptr);
  EXPECT_STREQ(line, L"0|2008-10-08|15:04:02|VNErrObj|1||MEM|1|获取错误对象的TLS地址失败");
}

TEST(RecordLine, ForeignRecordWithoutTerminatorsOrKnownCategoryStaysInBounds) {
  ErrorRecord rec;
  // The date parts become 0x7A7A, which is 31354, so they take five digits each where two or four
  // are usual and the line grows longer than an ordinary one.
  memset(&rec, 0x7A, sizeof rec);  // every WCHAR is U+7A7A, nothing terminated
  rec.category = 99;
  rec.truncated = 1;
  rec.code = 5;
  rec.line = 3;
  const wchar_t* line = nullptr;
  EXPECT_EQ(errobj_internal::FormatRecordLine(&rec, &line), 5u);
  const std::vector<wstring> f = Split(line);
  ASSERT_EQ(f.size(), 9u);
  // Each name is cut one short of its 32 places and the message one short of its 256, although no
  // terminator was found in them.
  EXPECT_EQ(f[3].size(), 31u);
  EXPECT_EQ(f[5].size(), 31u);
  EXPECT_EQ(f[6], L"NON");
  EXPECT_EQ(f[8].size(), 255u);
  EXPECT_LT(wcslen(line), 384u);
}

TEST(RecordLine, ThreadThatRecordedNothingFormatsAnEmptyRecord) {
  // Runs on a new thread because the test's own thread already has a record. The zeroed record
  // reads as category NON and returns code 0.
  RunOnThread([] {
    const wchar_t* line = nullptr;
    EXPECT_EQ(FormatErrorRecord(&line), 0u);
    EXPECT_STREQ(line, L"0|0000-00-00|00:00:00||0||NON|0|");
  });
}

// ---------------------------------------------------------------------------

TEST(SharedContext, OnePublishedUnderTheProcessNames) {
  SharedErrorContext* ctx = ErrorContextOfModule();
  ASSERT_NE(ctx, nullptr) << "the exe attaches at start";
  // The one atom's suffix is the context's address in hex, which is how another module of the
  // process finds it.
  EXPECT_EQ(ContextAtomSuffixes(), std::vector<wstring>{Hex(ctx)});
  EXPECT_TRUE(MutexExists());
  EXPECT_EQ(ctx->refCount, 1);
  AttachErrorContext();  // already attached: no second reference
  EXPECT_EQ(ctx->refCount, 1);
}

TEST(SharedContext, ModulesSeeEachOthersRecords) {
  SharedErrorContext* ctx = ErrorContextOfModule();
  ASSERT_NE(ctx, nullptr);
  Peer peer;
  ASSERT_TRUE(peer.Loaded());
  EXPECT_EQ(peer.context(), ctx);
  // The peer found the published context and added its reference to the exe's, so there is still a
  // single atom.
  EXPECT_EQ(ctx->refCount, 2);
  EXPECT_EQ(ContextAtomSuffixes().size(), 1u);

  const wchar_t* line = nullptr;
  ASSERT_EQ(VN_APP_ERROR(501, L"from exe"), kErrApp);
  ASSERT_EQ(FormatErrorRecord(&line), 501u);
  // Copied before the peer formats, since both modules write the line into this thread's one
  // record.
  const wstring exeLine = line;
  EXPECT_EQ(peer.format(&line), 501u);
  EXPECT_EQ(wstring(line), exeLine);

  ASSERT_EQ(peer.record(502, L"from peer"), static_cast<DWORD>(kErrApp));
  ASSERT_EQ(FormatErrorRecord(&line), 502u);
  std::vector<wstring> f = Split(line);
  ASSERT_EQ(f.size(), 9u);
  // The macro was expanded in the peer's source, so its file is named even though the exe formats
  // the line.
  EXPECT_EQ(f[3], L"errrecord_peer.cpp");
  EXPECT_EQ(f[8], L"from peer");
  const wstring peerLine = line;

  // A thread whose first record is made through the peer has one object.
  RunOnThread([&] {
    EXPECT_EQ(peer.record(503, L"peer first"), static_cast<DWORD>(kErrApp));
    const wchar_t* own = nullptr;
    EXPECT_EQ(FormatErrorRecord(&own), 503u);
    EXPECT_EQ(peer.threadCount(), ErrorContextThreadCount());
    EXPECT_EQ(Occurrences(ListedThreadIds(), GetCurrentThreadId()), 1u);
  });

  // Drops the count from 2 to 1 and nothing else. The record that the peer made is read again
  // below, so nothing in it may point into the unloaded library.
  peer.Unload();
  EXPECT_EQ(ErrorContextOfModule(), ctx);
  EXPECT_EQ(ctx->refCount, 1);
  EXPECT_EQ(ContextAtomSuffixes(), std::vector<wstring>{Hex(ctx)});
  EXPECT_TRUE(MutexExists());
  ASSERT_EQ(FormatErrorRecord(&line), 502u);
  EXPECT_EQ(wstring(line), peerLine);
}

TEST(SharedContext, OutlivesTheModuleThatCreatedIt) {
  ASSERT_NE(ErrorContextOfModule(), nullptr);
  struct Reattach {
    // Matters when an assertion returns early. At the normal end the exe is attached again
    // already, and a repeated attach adds no reference.
    ~Reattach() { AttachErrorContext(); }  // the later tests need the exe attached
  } reattach;
  // The exe holds the last reference here, so the atom and the mutex have to disappear along with
  // the context.
  DetachErrorContext();
  EXPECT_EQ(ErrorContextOfModule(), nullptr);
  EXPECT_TRUE(ContextAtomSuffixes().empty());
  EXPECT_FALSE(MutexExists());

  // Without a context every call still answers.
  SetLastError(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(VN_SYS_ERROR(L"x"), kErrNoRecord);
  // The last error is left as it was even when there is nowhere to record it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(VN_APP_ERROR(1, L"x"), kErrNoRecord);
  const wchar_t* line = nullptr;
  EXPECT_EQ(FormatErrorRecord(&line), 1u);
  EXPECT_STREQ(line, L"0|2008-10-08|15:04:02|VNErrObj|1||MEM|1|获取错误对象的TLS地址失败");
  EXPECT_EQ(ErrorContextThreadCount(), -1);

  // Names that only look like a context's are passed over.
  const wstring prefix = AtomPrefix();
  std::vector<ATOM> decoys;
  // An empty suffix, one that is not hex, and one that reads as address 0. The peer meets all
  // three when it loads and has to create its own context, not follow one of them.
  for (const wstring& name : {prefix, prefix + L"zz", prefix + L"0"}) decoys.push_back(AddAtomW(name.c_str()));

  {
    Peer peer;  // creates the context now
    ASSERT_TRUE(peer.Loaded());
    SharedErrorContext* ctx = peer.context();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->refCount, 1);
    EXPECT_TRUE(MutexExists());
    EXPECT_EQ(peer.record(601, L"peer made it"), static_cast<DWORD>(kErrApp));
    EXPECT_EQ(peer.threadCount(), 1) << "the old context's objects went with it";

    // Now the exe is the one that finds a context made elsewhere, with the decoys still in the
    // atom table.
    AttachErrorContext();
    EXPECT_EQ(ErrorContextOfModule(), ctx);
    EXPECT_EQ(ctx->refCount, 2);
    ASSERT_EQ(FormatErrorRecord(&line), 601u);

    // The creator goes first. The exe's reference keeps the context usable, so neither its memory
    // nor its mutex may depend on the library that made it.
    peer.Unload();
    EXPECT_EQ(ctx->refCount, 1);
    EXPECT_TRUE(MutexExists());
    ASSERT_EQ(FormatErrorRecord(&line), 601u);
    EXPECT_NE(wcsstr(line, L"|peer made it"), nullptr);
    EXPECT_EQ(VN_APP_ERROR(602, L"exe again"), kErrApp);
    EXPECT_EQ(FormatErrorRecord(&line), 602u);
  }
  // The decoys have to go before the last check, which would otherwise list the suffixes "zz" and
  // "0" beside the real one.
  for (ATOM a : decoys) {
    EXPECT_NE(a, 0);
    DeleteAtom(a);
  }
  EXPECT_EQ(ContextAtomSuffixes(), std::vector<wstring>{Hex(ErrorContextOfModule())});
}

// ---------------------------------------------------------------------------

TEST(ThreadObjects, EndedThreadIsFreedByTheNextThreadsFirstRecord) {
  RecordSomething();  // this thread's object exists from now on
  // RunOnThread returns after the thread has ended, so the object found next belongs to a thread
  // that is gone.
  const DWORD first = RunOnThread(RecordSomething);
  EXPECT_EQ(Occurrences(ListedThreadIds(), first), 1u) << "kept until someone sweeps";

  // A thread that already has its object goes through TLS and sweeps nothing.
  RecordSomething();
  EXPECT_EQ(Occurrences(ListedThreadIds(), first), 1u);

  // This thread has no object yet, so its first record goes through the list and clears out the
  // ended one.
  const DWORD second = RunOnThread(RecordSomething);
  const std::vector<DWORD> ids = ListedThreadIds();
  EXPECT_EQ(Occurrences(ids, second), 1u);
  // The same id again means the second thread took the first one's object.
  if (second != first) {
    EXPECT_EQ(Occurrences(ids, first), 0u);
  }
  EXPECT_EQ(Occurrences(ids, GetCurrentThreadId()), 1u);
}

TEST(ThreadObjects, EndedThreadStillHeldOpenIsFreedToo) {
  HANDLE held = nullptr;
  const DWORD first = RunOnThread(RecordSomething, &held);
  ASSERT_NE(held, nullptr);
  // Its id still opens while the handle is held; its exit code tells.
  const DWORD second = RunOnThread(RecordSomething);
  // The open handle reserves the first id, so the two must differ and the counts below cannot mix
  // up the threads.
  ASSERT_NE(second, first);
  const std::vector<DWORD> ids = ListedThreadIds();
  EXPECT_EQ(Occurrences(ids, first), 0u);
  EXPECT_EQ(Occurrences(ids, second), 1u);
  CloseHandle(held);
}

TEST(ThreadObjects, ThreadsStartingTogetherEachGetTheirOwnRecord) {
  constexpr int kThreads = 16;
  // The events are manual-reset, so one SetEvent releases all the waiting threads and also lets
  // through those that arrive later.
  HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE check = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE allRecorded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> recorded{0};
  struct Worker {
    DWORD id = 0;
    HANDLE thread = nullptr;
    // Kept in the array because the thread gets its address; the array outlasts the waits at the
    // end of the test.
    std::function<void()> body;
  } workers[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    workers[i].body = [&, i] {
      // Holds the threads back until all exist, so that their first records, each adding an object
      // to the list, compete with one another.
      WaitForSingleObject(start, INFINITE);
      EXPECT_EQ(SetAppErrorRecord(1000 + i, L"w.cpp", i, L"worker %d", i), kErrApp);
      // The atomic increment returns the new count, so exactly one thread sees 16 and signals.
      if (++recorded == kThreads) SetEvent(allRecorded);
      // Each thread reads its record only after all have written theirs, so a shared object would
      // show another's code. Waiting here also keeps the threads alive while the list is checked.
      WaitForSingleObject(check, INFINITE);
      const wchar_t* line = nullptr;
      EXPECT_EQ(FormatErrorRecord(&line), static_cast<DWORD>(1000 + i));
      EXPECT_NE(wcsstr(line, (L"|worker " + std::to_wstring(i)).c_str()), nullptr) << line;
    };
    workers[i].thread = CreateThread(nullptr, 0, ThreadMain, &workers[i].body, 0, &workers[i].id);
    ASSERT_NE(workers[i].thread, nullptr);
  }
  SetEvent(start);
  ASSERT_EQ(WaitForSingleObject(allRecorded, 30000), WAIT_OBJECT_0);

  std::vector<DWORD> ids = ListedThreadIds();
  for (const Worker& w : workers) EXPECT_EQ(Occurrences(ids, w.id), 1u);

  SetEvent(check);
  for (Worker& w : workers) {
    WaitForSingleObject(w.thread, INFINITE);
    CloseHandle(w.thread);
  }
  CloseHandle(start);
  CloseHandle(check);
  CloseHandle(allRecorded);

  const DWORD sweeper = RunOnThread(RecordSomething);
  ids = ListedThreadIds();
  EXPECT_EQ(Occurrences(ids, sweeper), 1u);
  for (const Worker& w : workers) {
    // The handles are closed by now, so the sweeper may have been given an ended worker's id; the
    // one object under that id is then its own.
    if (w.id != sweeper) {
      EXPECT_EQ(Occurrences(ids, w.id), 0u);
    }
  }
}

}  // namespace
