// The hosts look every export up by its undecorated name and call it.
#include <windows.h>

#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/atlstr.h"
#include "tests/common/suite_layout.h"
#include "tests/common/unload_checks.h"

namespace {

// Loads VeloxOpt.dll as a host does and checks its exports: names against ordinals, fixed answers,
// objects called through raw vtable slots, strings passed across the boundary, page windows, and
// what is left after unloading. Tests of plain exports hold the module through a DllHandle, whose
// destructor frees it when the test ends, so a pointer from GetProcAddress must not outlive that
// scope. The window tests instead build a suite directory, load the copy inside it and free it by
// hand once their windows are destroyed.
struct DllHandle {
  HMODULE h = LoadLibraryW(L"VeloxOpt.dll");
  ~DllHandle() {
    if (h) FreeLibrary(h);
  }
};

TEST(Exports, ConstantExportsAnswerTheirValue) {
  DllHandle dll;
  ASSERT_NE(dll.h, nullptr);
  struct {
    const char* name;
    int ordinal;
    int result;
  } const cases[] = {
      {"CreateDlgOptimizeConfirm2", 4, 0},
      {"CreateDlgOptimizeConfirm", 5, 0},
      {"InitVeloxBoottimePage", 14, 1},
      {"InitVeloxHistoryPage", 15, 1},
      {"InitVeloxOpt", 16, 1},
      {"InitVeloxOptimizePage", 17, 1},
      {"InitVeloxRunPage", 18, 1},
      {"UIVOKOptimize", 20, 1},
      {"UIMayRemanent", 21, 1},
      {"UnInitVeloxOpt", 22, 1},
      {"UninitVeloxBoottimePage", 23, 1},
      {"UninitVeloxHistoryPage", 24, 1},
      {"UninitVeloxOptimizePage", 25, 1},
      {"UninitVeloxRunPage", 26, 1},
  };
  for (const auto& c : cases) {
    FARPROC byName = GetProcAddress(dll.h, c.name);
    // An ASSERT, because the pointer is called two lines further down.
    ASSERT_NE(byName, nullptr) << c.name;
    // Equal addresses show that the name and the ordinal reach the same entry. GetProcAddress
    // reads a pointer whose high word is zero as an ordinal, which is what MAKEINTRESOURCEA
    // builds.
    EXPECT_EQ(byName, GetProcAddress(dll.h, MAKEINTRESOURCEA(c.ordinal))) << c.name;
    EXPECT_EQ(reinterpret_cast<int (*)()>(byName)(), c.result) << c.name;
  }
}

TEST(Exports, PageExportsWithOneArgumentReturnZeroAndKeepTheStack) {
  DllHandle dll;
  ASSERT_NE(dll.h, nullptr);
  for (auto c : {std::make_pair("CraeteVeloxHistoryPage", 1), std::make_pair("CraeteVeloxRunPage", 3)}) {
    FARPROC f = GetProcAddress(dll.h, c.first);
    ASSERT_NE(f, nullptr) << c.first;
    EXPECT_EQ(f, GetProcAddress(dll.h, MAKEINTRESOURCEA(c.second)));
    // The callee pops its argument; a caller's stack would be off otherwise,
    // which the compiler-generated call below would notice through ESP use.
    EXPECT_EQ(reinterpret_cast<int(__stdcall*)(int)>(f)(1234), 0) << c.first;
  }
}

// On 32-bit Windows a decorated __stdcall name ends in @ and the byte count of its arguments:
// three pointers of 4 bytes give CreateWeaveUIPage@12, two give GenerateShareImage@8.
// GetProcAddress compares names exactly, so null here means that this spelling is not exported.
TEST(Exports, NoDecoratedNames) {
  DllHandle dll;
  ASSERT_NE(dll.h, nullptr);
  EXPECT_EQ(GetProcAddress(dll.h, "CraeteVeloxHistoryPage@4"), nullptr);
  EXPECT_EQ(GetProcAddress(dll.h, "_InitVeloxOpt"), nullptr);
  for (const char* name : {"CreateVeloxOpt@4", "_CreateVeloxOpt@4", "GenerateShareImage@8", "CreateWeaveUIPage@12",
                           "CraeteVeloxOptimizePage@4", "CreateVeloxBoottimePage@4"})
    EXPECT_EQ(GetProcAddress(dll.h, name), nullptr) << name;
}

TEST(Exports, AllNamesAtTheirOrdinals) {
  DllHandle dll;
  ASSERT_NE(dll.h, nullptr);
  // The order is the ordinal table: index i must be ordinal i + 1, so CraeteVeloxHistoryPage at
  // index 0 is ordinal 1 and UninitVeloxRunPage at index 25 is ordinal 26. A name put in the
  // middle would shift the expected ordinal of each one after it.
  const char* const names[] = {
      "CraeteVeloxHistoryPage",
      "CraeteVeloxOptimizePage",
      "CraeteVeloxRunPage",
      "CreateDlgOptimizeConfirm2",
      "CreateDlgOptimizeConfirm",
      "CreateOptBoottime",
      "CreateOptBoottimeEx",
      "CreateWeaveUIPage",
      "CreateVeloxBoottimePage",
      "CreateVeloxOpt",
      "CreateStartupOptimizeInfo",
      "GenerateShareImage",
      "GetOptimizePageOpenTime",
      "InitVeloxBoottimePage",
      "InitVeloxHistoryPage",
      "InitVeloxOpt",
      "InitVeloxOptimizePage",
      "InitVeloxRunPage",
      "IsBramletShowBoottimeNow",
      "UIVOKOptimize",
      "UIMayRemanent",
      "UnInitVeloxOpt",
      "UninitVeloxBoottimePage",
      "UninitVeloxHistoryPage",
      "UninitVeloxOptimizePage",
      "UninitVeloxRunPage",
  };
  // Ties the array to the literal 26 in the loop below, which would otherwise skip a name or read
  // past the end.
  static_assert(sizeof(names) / sizeof(names[0]) == 26, "26 exports");
  for (int i = 0; i < 26; ++i) {
    FARPROC byName = GetProcAddress(dll.h, names[i]);
    ASSERT_NE(byName, nullptr) << names[i];
    EXPECT_EQ(byName, GetProcAddress(dll.h, MAKEINTRESOURCEA(i + 1))) << names[i];
  }
  // One past the last ordinal: an export added at the end of the module's table fails here until
  // the list knows it.
  EXPECT_EQ(GetProcAddress(dll.h, MAKEINTRESOURCEA(27)), nullptr);
  EXPECT_EQ(GetProcAddress(dll.h, "CreateOptBoottime"), GetProcAddress(dll.h, "CreateOptBoottimeEx"))
      << "one body for both names";
}

// --- Objects handed out, called through their raw slots as a host does ---

void** Slots(void* object) { return *reinterpret_cast<void***>(object); }

// Calls a virtual function by its number in the vtable, which the object's first pointer leads to;
// slot 2 is the third function. With __thiscall on 32-bit x86 the object travels in ECX and the
// rest on the stack. The argument types are deduced, so callers cast literals and nullptr to the
// exact parameter type; a bare nullptr would be passed as std::nullptr_t.
template <class R, class... A>
R ThisCall(void* object, int slot, A... args) {
  return reinterpret_cast<R(__thiscall*)(void*, A...)>(Slots(object)[slot])(object, args...);
}

// The same lookup for __stdcall slots, where the object is pushed as the first stack argument
// instead of going in ECX. The wrong helper for a slot would leave the callee without its object
// and unbalance the stack.
template <class R, class... A>
R StdCall(void* object, int slot, A... args) {
  return reinterpret_cast<R(__stdcall*)(void*, A...)>(Slots(object)[slot])(object, args...);
}

TEST(Exports, BootDataObject) {
  DllHandle dll;
  ASSERT_NE(dll.h, nullptr);
  // Both names get a full round. The second round expects FALSE from slot 1 again, so the first
  // object's finished run must not carry over to a new object.
  for (const char* name : {"CreateOptBoottime", "CreateOptBoottimeEx"}) {
    auto create = reinterpret_cast<void* (*)()>(GetProcAddress(dll.h, name));
    ASSERT_NE(create, nullptr);
    void* object = create();
    ASSERT_NE(object, nullptr) << name;
    ThisCall<void>(object, 0, static_cast<const wchar_t*>(L"NimbusDrive.exe"), static_cast<const wchar_t*>(L"Nimbus"));
    // The first run finds an empty library; later runs answer at once.
    EXPECT_EQ(ThisCall<BOOL>(object, 1), FALSE) << name;
    EXPECT_EQ(ThisCall<BOOL>(object, 1), TRUE) << name;
    // A value no call here should produce, so that any write to it shows up in the checks below.
    int32_t cost = 77;
    EXPECT_EQ(ThisCall<BOOL>(object, 2, static_cast<const wchar_t*>(L"C:\\x.exe"), &cost), FALSE);
    // A null path is refused like an unknown one, and the cost stays untouched here too.
    EXPECT_EQ(ThisCall<BOOL>(object, 2, static_cast<const wchar_t*>(nullptr), &cost), FALSE);
    EXPECT_EQ(cost, 77) << "an unknown cost leaves the value alone";
    // Slot 4 takes one more string in front of the path; the path and cost rules are those of slot
    // 2.
    EXPECT_EQ(ThisCall<BOOL>(object, 4, static_cast<const wchar_t*>(L"Nimbus"),
                             static_cast<const wchar_t*>(L"C:\\x.exe"), &cost),
              FALSE);
    EXPECT_EQ(cost, 77);
    // Bit 0 of the flag asks for the memory to be freed as well. The returned pointer is only
    // compared as an address; the object must not be used from here on.
    EXPECT_EQ(ThisCall<void*>(object, 3, 1u), object) << "deleting destructor";
  }
}

TEST(Exports, StartupSummaryObjectBeforeAComputation) {
  DllHandle dll;
  ASSERT_NE(dll.h, nullptr);
  auto create = reinterpret_cast<void* (*)()>(GetProcAddress(dll.h, "CreateStartupOptimizeInfo"));
  ASSERT_NE(create, nullptr);
  void* object = create();
  ASSERT_NE(object, nullptr);
  // Starts at -1 so that the 0 checked below must have been written by the call.
  int32_t value = -1;
  EXPECT_EQ(StdCall<int32_t>(object, 2, &value), 1);
  EXPECT_EQ(value, 0);
  value = -1;
  EXPECT_EQ(StdCall<int32_t>(object, 3, &value), 1);
  EXPECT_EQ(value, 0);
  // Without an out pointer the answer changes from 1 to 0, and nothing may be written.
  EXPECT_EQ(StdCall<int32_t>(object, 2, static_cast<int32_t*>(nullptr)), 0);
  EXPECT_EQ(StdCall<int32_t>(object, 3, static_cast<int32_t*>(nullptr)), 0);
  EXPECT_EQ(StdCall<int32_t>(object, 1), 0) << "no service to abort yet";
  StdCall<void>(object, 4);
}

// Stands for the host's COM objects. The tests keep it on the stack, so Release never deletes and
// the counts returned are fixed numbers, not a real tally.
struct FakeUnknown : IUnknown {
  HRESULT __stdcall QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG __stdcall AddRef() override { return 2; }
  ULONG __stdcall Release() override { return 1; }
};

TEST(Exports, OneClickPageIsNotHandedOutYet) {
  DllHandle dll;
  ASSERT_NE(dll.h, nullptr);
  // The host object comes first and the parent second; the two null checks below depend on that
  // order.
  auto create = reinterpret_cast<void*(__stdcall*)(void*, void*, void*)>(GetProcAddress(dll.h, "CreateWeaveUIPage"));
  ASSERT_NE(create, nullptr);
  FakeUnknown host, parent;
  EXPECT_EQ(create(nullptr, &parent, nullptr), nullptr);
  EXPECT_EQ(create(&host, nullptr, nullptr), nullptr);
  // Both given: the panel cannot be built yet, so it is released again.
  EXPECT_EQ(create(&host, &parent, nullptr), nullptr);
}

// A string manager of the host's own: the module must free the string it was
// given through it, once.
struct HostStringMgr : IAtlStringMgr {
  // Counts calls of Free, which is how the test sees whether the module let the last reference go.
  int frees = 0;
  CStringData* Allocate(int, int) override { return nullptr; }
  // Must use the same heap as Make, since each block freed here was allocated there.
  void Free(CStringData* data) override {
    ++frees;
    HeapFree(GetProcessHeap(), 0, data);
  }
  // The manager only has to take strings back, so the calls that would hand out memory answer
  // null.
  CStringData* Reallocate(CStringData*, int, int) override { return nullptr; }
  CStringData* GetNilString() override { return nullptr; }
  IAtlStringMgr* Clone() override { return this; }

  // Builds a string as the module receives it: a CStringData header with the characters right
  // behind it, and a pointer to the characters as the result. The size includes the terminator, so
  // "x" has n = 1 and needs 4 bytes after the header. refs is the number of owners the block
  // starts with.
  wchar_t* Make(const wchar_t* text, long refs) {
    int n = lstrlenW(text);
    auto* data = static_cast<CStringData*>(HeapAlloc(GetProcessHeap(), 0, sizeof(CStringData) + (n + 1) * 2));
    // The block names its own manager, and that is how a release inside the module finds its way
    // back to Free above.
    data->pStringMgr = this;
    data->nDataLength = data->nAllocLength = n;
    data->nRefs = refs;
    auto* chars = static_cast<wchar_t*>(data->data());
    lstrcpyW(chars, text);
    return chars;
  }
};

TEST(Exports, ShareImageTakesTheTextAndAnswersThePath) {
  DllHandle dll;
  ASSERT_NE(dll.h, nullptr);
  auto generate = reinterpret_cast<int(__stdcall*)(wchar_t*, BSTR*)>(GetProcAddress(dll.h, "GenerateShareImage"));
  ASSERT_NE(generate, nullptr);
  HostStringMgr mgr;
  BSTR out = nullptr;
  // The text has one reference and it passes to the module with the call. Letting it go brings the
  // count to 0, so the block is freed once and the test must not touch it again.
  EXPECT_EQ(generate(mgr.Make(L"本次开机 23 秒", 1), &out), 1);
  EXPECT_EQ(mgr.frees, 1);
  ASSERT_NE(out, nullptr);
  // The path is copied out by its BSTR length before the string is freed; the caller owns the
  // BSTR.
  std::wstring path(out, SysStringLen(out));
  SysFreeString(out);
  const std::wstring tail = L"\\Rezuveradi\\wrenbox\\share.jpg";
  // Guards the subtraction below, which would wrap around for a path shorter than the tail, and
  // asks for a directory in front. Only the tail is compared, so the test does not depend on what
  // that directory is.
  ASSERT_GT(path.size(), tail.size());
  EXPECT_EQ(path.substr(path.size() - tail.size()), tail);

  // No out pointer: 1 at once, and the text is still let go.
  EXPECT_EQ(generate(mgr.Make(L"x", 1), nullptr), 1);
  EXPECT_EQ(mgr.frees, 2);
  // A text the caller still shares loses only the module's reference.
  wchar_t* shared = mgr.Make(L"shared", 2);
  // One of the two references belongs to the module: 2 goes down to 1, so Free is not called and
  // mgr.frees stays at 2.
  EXPECT_EQ(generate(shared, &out), 1);
  SysFreeString(out);
  EXPECT_EQ(mgr.frees, 2);
  // The header lies directly before the characters, hence index -1 from the text pointer.
  EXPECT_EQ(reinterpret_cast<CStringData*>(shared)[-1].nRefs, 1);
  // The test still owns the last reference and gives the block back itself.
  mgr.Free(&reinterpret_cast<CStringData*>(shared)[-1]);
}

TEST(Exports, BoottimeProgramInFront) {
  DllHandle dll;
  ASSERT_NE(dll.h, nullptr);
  auto query = reinterpret_cast<int (*)()>(GetProcAddress(dll.h, "IsBramletShowBoottimeNow"));
  ASSERT_NE(query, nullptr);
  // The answer is 1 only if the front event exists and is set while the minimised event is not
  // set. A missing minimised event counts as not minimised: {1, -1} gives 1, {1, 1} gives 0.
  struct Case {
    int front;  // -1 missing, 0 not set, 1 set
    int minimised;
    int expected;
  } const cases[] = {
      {-1, -1, 0}, {-1, 1, 0}, {0, -1, 0}, {0, 0, 0}, {1, -1, 1}, {1, 0, 1}, {1, 1, 0},
  };
  for (const Case& c : cases) {
    // Manual reset, so a wait on the event does not clear the state the case has set.
    HANDLE front = c.front < 0 ? nullptr : CreateEventW(nullptr, TRUE, c.front, L"VantalBramletFrontEvent");
    HANDLE minimised = c.minimised < 0 ? nullptr : CreateEventW(nullptr, TRUE, c.minimised, L"VantalBramletFrontMin");
    EXPECT_EQ(query(), c.expected) << c.front << " " << c.minimised;
    // A named event disappears with its last handle. Left open, it would still exist for a case
    // that wants it missing, and CreateEventW would open it again and ignore the new initial
    // state.
    if (front) CloseHandle(front);
    if (minimised) CloseHandle(minimised);
  }
}

TEST(Exports, PageOpenTimeNeedsAQuadWord) {
  DllHandle dll;
  ASSERT_NE(dll.h, nullptr);
  auto query = reinterpret_cast<DWORD (*)()>(GetProcAddress(dll.h, "GetOptimizePageOpenTime"));
  ASSERT_NE(query, nullptr);
  const wchar_t* key = L"SOFTWARE\\RezuveRadi\\Wrenbox\\openopt";
  BYTE saved[64];
  DWORD savedType = 0, savedSize = sizeof(saved);
  // Keeps the machine's own value, with its type, for the end of the test. RRF_NOEXPAND stops an
  // expandable string from being saved in its expanded form.
  bool had = RegGetValueW(HKEY_LOCAL_MACHINE, key, L"optoptm", RRF_RT_ANY | RRF_NOEXPAND, &savedType, saved,
                          &savedSize) == ERROR_SUCCESS;
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  const ULONGLONG stored = 0x1234;
  // The binary and string cases have the 8 bytes of a quad word but not its type, so the size
  // alone must not be enough for an answer.
  for (DWORD type : {DWORD(REG_DWORD), DWORD(REG_BINARY), DWORD(REG_SZ)}) {
    RegSetValueExW(k, L"optoptm", 0, type, reinterpret_cast<const BYTE*>(&stored), type == REG_DWORD ? 4 : 8);
    EXPECT_EQ(query(), 0u) << type;
  }
  // A missing value must answer 0 just like one of the wrong type.
  RegDeleteValueW(k, L"optoptm");
  EXPECT_EQ(query(), 0u);
  if (had) RegSetValueExW(k, L"optoptm", 0, savedType, saved, savedSize);
  RegCloseKey(k);
}

// The module in a suite of its own with the stand-in kernel and the signed
// base module, as the boot-time program loads it.
// Lays the suite out and loads the module from it; NULL on failure.
HMODULE LoadInSuite(velox_test::SuiteLayout& layout) {
  layout.Touch(L"RezuveRadi.exe");
  // The layout mirrors an installed suite: the base module at the root, the kernel and this module
  // in WrenBox. The first copy that fails ends the chain, so nothing is loaded from half a suite.
  if (!layout.Copy(L"VantalBase.dll", L"VantalBase.dll") || !layout.Copy(L"wbxkernl.dll", L"WrenBox\\wbxkernl.dll") ||
      !layout.Copy(L"VeloxOpt.dll", L"WrenBox\\VeloxOpt.dll"))
    return nullptr;
  // The full path makes the loader take the copy in this layout and not a VeloxOpt.dll it would
  // find by its bare name.
  return LoadLibraryW(layout.Path(L"WrenBox\\VeloxOpt.dll").c_str());
}

TEST(Exports, PageWindowsOfTheSuite) {
  velox_test::SuiteLayout layout;
  HMODULE dll = LoadInSuite(layout);
  ASSERT_NE(dll, nullptr);
  auto boottime = reinterpret_cast<HWND(__stdcall*)(HWND)>(GetProcAddress(dll, "CreateVeloxBoottimePage"));
  auto optimise = reinterpret_cast<HWND(__stdcall*)(HWND)>(GetProcAddress(dll, "CraeteVeloxOptimizePage"));
  ASSERT_TRUE(boottime && optimise);

  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"VeloxExportsParent";
  RegisterClassW(&wc);
  auto makeParent = [] {
    return CreateWindowW(L"VeloxExportsParent", L"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                         nullptr);
  };
  HWND first = makeParent(), second = makeParent();
  HWND page = boottime(first);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(GetParent(page), first);
  EXPECT_NE(GetWindow(page, GW_CHILD), nullptr) << "the boot-time page inside";
  // There is one live window per kind: a second parent gets the existing page, which was made
  // under the first.
  EXPECT_EQ(boottime(second), page);
  HWND empty = optimise(second);
  ASSERT_NE(empty, nullptr);
  EXPECT_NE(empty, page);
  EXPECT_EQ(GetWindow(empty, GW_CHILD), nullptr) << "kind 1 has no page";
  // Destroying a parent destroys its child windows, so the page is dead now and the next call has
  // to make a new one under the second parent.
  DestroyWindow(first);
  HWND again = boottime(second);
  EXPECT_TRUE(IsWindow(again));
  EXPECT_EQ(GetParent(again), second);
  // Takes its child windows along before FreeLibrary, so no window is left whose code is about to
  // be unmapped.
  DestroyWindow(second);
  FreeLibrary(dll);
}

using velox_test::CodeRange;
using velox_test::WindowsRunningIn;

// After the last page's uninit and the host's FreeLibrary no window, thread
// or timer of ours is left: a later message, tick or step would run code
// that is gone.
TEST(Exports, NoWindowOfOursOutlivesTheModule) {
  // Taken before the module is loaded, so that a thread started by the loading itself also counts
  // as the module's.
  const std::set<DWORD> threadsBefore = velox_test::ThreadsOfThisProcess();
  velox_test::SuiteLayout layout;
  HMODULE dll = LoadInSuite(layout);
  ASSERT_NE(dll, nullptr);
  auto init = reinterpret_cast<int (*)()>(GetProcAddress(dll, "InitVeloxBoottimePage"));
  auto uninit = reinterpret_cast<int (*)()>(GetProcAddress(dll, "UninitVeloxBoottimePage"));
  auto boottime = reinterpret_cast<HWND(__stdcall*)(HWND)>(GetProcAddress(dll, "CreateVeloxBoottimePage"));
  ASSERT_TRUE(init && uninit && boottime);
  // Read while the module is still mapped. The later checks compare against these addresses after
  // it has gone.
  const CodeRange range = velox_test::ImageRangeOf(dll);

  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"VeloxUnloadParent";
  RegisterClassW(&wc);
  HWND parent =
      CreateWindowW(L"VeloxUnloadParent", L"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(init(), 1);
  ASSERT_NE(boottime(parent), nullptr);
  // Shows that the count can see the page's windows; without this, the zeros below would prove
  // nothing.
  EXPECT_GT(WindowsRunningIn(range), 0) << "the page's windows are ours";
  // The order is the host's: the parent goes first, then the last uninit, then the library. Each
  // step is checked on its own, so a failure tells which one left something behind.
  DestroyWindow(parent);
  EXPECT_EQ(uninit(), 1);
  EXPECT_EQ(WindowsRunningIn(range), 0) << "a window of ours outlived the last uninit";
  const std::wstring path = layout.Path(L"WrenBox\\VeloxOpt.dll");
  FreeLibrary(dll);
  EXPECT_EQ(WindowsRunningIn(range), 0) << "a window of ours outlived the module";
  EXPECT_EQ(velox_test::ThreadsLeftBeyond(threadsBefore, 10000), 0) << "a thread started by the module outlived it";
  // Asked by full path, so another VeloxOpt.dll loaded from elsewhere cannot be mistaken for this
  // copy.
  EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr) << "something still pins the module";
  EXPECT_EQ(velox_test::DrainCountingTicksIn(range), 0) << "a timer of ours outlived the module";
}

}  // namespace
