// The UI-engine loader, resource slots, message box, element helpers, event
// sinks and the page recipe against the stand-in engine and proxy. Cases that
// depend on what the process has loaded run in a fresh copy of this process.
#include <windows.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "module/suite/suite.h"
#include "platform/atlcom.h"
#include "sandbox/weaves/weaves_test.h"
#include "tests/common/suite_layout.h"
#include "tests/common/weave_suite.h"
#include "module/errors/VNTL.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"
#include "ui/weave/sinks.h"

namespace {

using velox_test::BinFolder;
using velox_test::MakeFolders;
using velox_test::OneEntryZip;
using velox_test::WriteFileBytes;
using velox_test::WriteUtf8;

// --- Fixture suite ------------------------------------------------------------------

const wchar_t kTheme[] =
    LR"(<?xml version="1.0" encoding="utf-8"?>
<theme>
  <color name="skin_change_9" value="#1E6FD9"/>
  <background name="panel_boottime_gray_bk" color="#F2F2F2"/>
</theme>
)";

// The two strings use both spellings of a resource, text inside the element and a value attribute,
// so the slot test covers the two ways of reading one.
const wchar_t kCommon[] =
    LR"(<?xml version="1.0" encoding="utf-8"?>
<resources>
  <string name="IDS_COMMON_OK">确定</string>
  <string name="IDS_LOADER_TITLE" value="Loader page"/>
</resources>
)";

const wchar_t kHostWnd[] =
    LR"(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" width="320" height="240" x="40" y="40" background="#FFFFFF" title="weaveloader host"/>
)";

// The tree has three direct children, 20, 30 and 40, while 41 and 42 sit one level down to tell
// shallow from deep searches. The button and label 41 carry resource names as text, which show as
// real words once the common resources are registered. IDS_PAGE_ONLY exists just in this file, so
// finding it proves that the page's own resources were read.
const wchar_t kPage[] =
    LR"(<?xml version="1.0" encoding="utf-8"?>
<layout id="100" width="320" height="240" background="#F4F6F9">
  <resources>
    <string name="IDS_PAGE_ONLY">page text</string>
  </resources>
  <label id="20" rect="10,10,300,40" text="[.]underline=true;link=8889;[/.]history"/>
  <button id="30" rect="10,50,130,80" text="IDS_COMMON_OK"/>
  <panel id="40" rect="10,90,300,200">
    <label id="41" rect="0,0,100,20" text="IDS_LOADER_TITLE"/>
    <panel id="42" rect="0,30,100,60"/>
  </panel>
</layout>
)";

// A suite folder under the temp folder with the engine, the given proxy and
// the theme files; `skip` names theme files left out.
struct FixtureSuite {
  std::wstring root, theme;
  // The proxy path is relative to the test binaries' folder. Whatever variant is chosen, it is
  // copied under the one name WeaveUIProxy.dll in UTILS, so the loader under test sees the same
  // folder shape in every case.
  explicit FixtureSuite(const std::wstring& proxyFromBin = L"WeaveUIProxy.dll",
                        const std::vector<std::wstring>& skip = {}) {
    root = velox_test::FreshTempFolder(L"velox-weaveloader");
    theme = root + L"\\Config\\newui\\themes\\default";
    MakeFolders(root + L"\\UTILS");
    std::wstring bin = BinFolder();
    CopyFileW((bin + L"\\weaves.dll").c_str(), (root + L"\\weaves.dll").c_str(), FALSE);
    CopyFileW((bin + L"\\" + proxyFromBin).c_str(), (root + L"\\UTILS\\WeaveUIProxy.dll").c_str(), FALSE);
    // The comparison is exact, so a name in `skip` must be spelled as in the calls below: the bare
    // file name in the same case, without its subfolder. A name that matches none of them leaves
    // the suite complete.
    auto want = [&](const wchar_t* f) {
      for (auto& s : skip)
        if (s == f) return false;
      return true;
    };
    if (want(L"theme_veloxopt2.xml")) WriteUtf8(theme + L"\\theme_veloxopt2.xml", kTheme);
    if (want(L"VeloxOpt_theme.ui"))
      WriteFileBytes(theme + L"\\VeloxOpt\\VeloxOpt_theme.ui", OneEntryZip("readme.txt", "loader fixture"));
    if (want(L"CommonResource.xml")) WriteUtf8(theme + L"\\Common\\XML\\CommonResource.xml", kCommon);
    WriteUtf8(theme + L"\\VeloxOpt\\HostWnd.xml", kHostWnd);
    WriteUtf8(theme + L"\\VeloxOpt\\LoaderPage.xml", kPage);
    // Neither element is closed, so this is not well-formed XML; cases use it to tell a layout
    // that exists but cannot be parsed from one that is missing.
    WriteFileBytes(theme + L"\\VeloxOpt\\Broken.xml", "<layout><panel");
  }
  ~FixtureSuite() { velox_test::RemoveTree(root); }
  // The destructor removes the folder, so a copy going out of scope would delete the files under
  // the suite it was copied from.
  FixtureSuite(const FixtureSuite&) = delete;
  FixtureSuite& operator=(const FixtureSuite&) = delete;
};

using velox_test::EngineFn;
using velox_test::TrustEverything;

// Looks the export up in the proxy already loaded in this process, by module name and not by path,
// so a loader must have bound it first. The cast checks nothing: F has to match the export's real
// signature and calling convention.
template <class F>
F ProxyFn(const char* name) {
  return reinterpret_cast<F>(GetProcAddress(GetModuleHandleW(L"WeaveUIProxy.dll"), name));
}

// --- A recording sink -----------------------------------------------------------------

struct Event {
  // 1 marks a message and 2 a state change, the same numbers the sink's Invoke takes as its
  // dispatch id.
  DISPID dispid;
  // For a message these hold message, wParam and lParam; for a state change the new state, the old
  // state and 0.
  UINT a, b, c;
  WORD elementId;
};

// Writes down each callback instead of acting on it, so a test can fire an event through the
// engine or through Invoke and then compare what arrived and in what order. Both handlers return
// 0.
class RecordingSink : public CWeaveEventSink {
 public:
  // `states` goes straight to the base class. With false, a hover fired by the engine adds nothing
  // to `events`, which the sink test below relies on.
  explicit RecordingSink(bool states = false) : CWeaveEventSink(states) {}
  LONG STDMETHODCALLTYPE OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) override {
    events.push_back({1, message, wParam, lParam, IdOf(element)});
    return 0;
  }
  LONG STDMETHODCALLTYPE OnWeaveStateChange(UINT newState, UINT oldState, IDispatch* element) override {
    events.push_back({2, newState, oldState, 0, IdOf(element)});
    return 0;
  }
  // The dispatch id is checked first because `a` means something else in a state record, where a
  // state equal to WM_COMMAND would pass for a click. The high word of wParam is not looked at, so
  // link clicks are returned too.
  std::vector<Event> Clicks() const {
    std::vector<Event> out;
    for (auto& e : events)
      if (e.dispid == 1 && e.a == WM_COMMAND) out.push_back(e);
    return out;
  }
  std::vector<Event> events;

 private:
  // Gives 0xFFFF for a null object or one that is not an element. That keeps the two apart from an
  // element with id 0, the value GetWeaveElementId itself gives for null. The reference taken by
  // QueryInterface is dropped when `e` goes out of scope.
  static WORD IdOf(IDispatch* element) {
    CComPtr<IWeaveElement> e;
    if (element) element->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&e));
    return e ? GetWeaveElementId(e.p) : 0xFFFF;
  }
};

// --- Isolated cases: run in a fresh process -------------------------------------------

const char kCaseVariable[] = "VELOX_WEAVELOADER_CASE";

// Starts this same executable again with a filter that selects WeaveLoaderIsolated.Case, and
// passes the case name through an environment variable. Returns true when the child exits with 0,
// which is how a gtest run reports that nothing failed. A skipped test also exits with 0, so the
// variable has to reach the child for the result to mean anything.
bool RunIsolated(const char* name) {
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring cmd = L"\"" + std::wstring(exe) + L"\" --gtest_filter=WeaveLoaderIsolated.Case --gtest_color=no";
  // The child gets a copy of this process's environment when it is created, so the variable is set
  // before CreateProcessW and cleared straight after. Left set, it would make the parent's own run
  // of Case execute a body in this process.
  SetEnvironmentVariableA(kCaseVariable, name);
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  // CreateProcessW may write into its command line, hence the pointer into a modifiable string and
  // not a constant.
  BOOL ok = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableA(kCaseVariable, nullptr);
  if (!ok) return false;
  WaitForSingleObject(pi.hProcess, 120000);
  // Starting from 1 makes a failed query count as a failed case. A child still running after the
  // two minutes reports STILL_ACTIVE, 259, which is not 0 and so fails as well.
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // Done after the wait because Windows does not delete a DLL file while a process has it loaded,
  // so the child's own suite destructor may leave its copied modules behind.
  velox_test::RemoveFoldersOfProcess(pi.dwProcessId);
  return code == 0;
}

// The name is both the value handed to the child and the key it searches by, so it must be unique:
// the search stops at the first match.
struct IsolatedCase {
  const char* name;
  std::function<void()> body;
};

// Parent and child both build this list, the parent to walk the names and the child to find its
// body. Adding an entry is enough to have it run in its own process.
const std::vector<IsolatedCase>& IsolatedCases() {
  static const std::vector<IsolatedCase> cases = {
      {"missing_folder",
       [] {
         auto trust = OverrideHook(DriverQueryForTesting(), TrustEverything);
         CWeaveUILoader loader;
         EXPECT_EQ(loader.Init(nullptr), 0);
         EXPECT_EQ(loader.Init(L""), 0);
         EXPECT_EQ(loader.Init(L"C:\\no\\such\\velox\\suite"), 0);
         // Such checks are the reason for the fresh process: once an earlier case had loaded the
         // modules, these handles would be non-null whatever Init did.
         EXPECT_EQ(GetModuleHandleW(L"weaves.dll"), nullptr);
         EXPECT_EQ(GetModuleHandleW(L"WeaveUIProxy.dll"), nullptr);
         EXPECT_FALSE(loader.application);
         EXPECT_EQ(loader.GetThemeFolder().GetLength(), 0);
       }},
      {"proxy_without_required_export",
       [] {
         auto trust = OverrideHook(DriverQueryForTesting(), TrustEverything);
         FixtureSuite suite(L"variants\\proxy_noproxy\\WeaveUIProxy.dll");
         CWeaveUILoader loader;
         // The proxy file is present and in the right place but lacks an export the loader
         // requires. Init must then answer 0 and leave neither an application nor a proxy pointer
         // behind.
         EXPECT_EQ(loader.Init(suite.root.c_str()), 0);
         EXPECT_FALSE(loader.application);
         EXPECT_EQ(loader.proxy, nullptr);
       }},
      {"proxy_without_compat_export",
       [] {
         auto trust = OverrideHook(DriverQueryForTesting(), TrustEverything);
         FixtureSuite suite(L"variants\\proxy_nofenlux\\WeaveUIProxy.dll");
         CWeaveUILoader loader;
         EXPECT_EQ(loader.Init(suite.root.c_str()), 0);
         EXPECT_FALSE(loader.application);
       }},
      {"proxy_without_optional_export",
       [] {
         auto trust = OverrideHook(DriverQueryForTesting(), TrustEverything);
         FixtureSuite suite(L"variants\\proxy_noskin\\WeaveUIProxy.dll");
         CWeaveUILoader loader;
         // The counterpart of the two cases above: an export the loader can do without is missing,
         // so binding still succeeds and both the application and the proxy pointer are set.
         EXPECT_EQ(loader.Init(suite.root.c_str()), 1);
         EXPECT_TRUE(loader.application);
         EXPECT_NE(loader.proxy, nullptr);
       }},
      {"untrusted_files_are_not_loaded",
       [] {
         auto trust = OverrideHook(DriverQueryForTesting(), nullptr);
         FixtureSuite suite;
         CWeaveUILoader loader;
         // No driver and no base module in the fixture's reach: nothing vouches for the files.
         EXPECT_EQ(loader.Init(suite.root.c_str()), 0);
         // A result of 0 alone would not show when the check was made. The missing module handle
         // shows that the engine was refused before it was loaded, so none of its code ran.
         EXPECT_EQ(GetModuleHandleW(L"weaves.dll"), nullptr);
       }},
      {"modules_already_loaded",
       [] {
         auto trust = OverrideHook(DriverQueryForTesting(), nullptr);  // a loaded module needs no trust check
         std::wstring bin = BinFolder();
         HMODULE engine = LoadLibraryW((bin + L"\\weaves.dll").c_str());
         HMODULE proxy = LoadLibraryW((bin + L"\\WeaveUIProxy.dll").c_str());
         ASSERT_TRUE(engine && proxy);
         wchar_t temp[MAX_PATH] = {};
         GetTempPathW(MAX_PATH, temp);
         CWeaveUILoader loader;
         // The temp folder itself is not a suite, so success here can come only from the two
         // modules loaded above. The handle comparisons confirm that Init took over those and did
         // not load others.
         EXPECT_EQ(loader.Init(temp), 1);
         EXPECT_EQ(loader.engine, engine);
         EXPECT_EQ(loader.proxyModule, proxy);
       }},
      {"message_box_retries_binding",
       [] {
         auto trust = OverrideHook(DriverQueryForTesting(), TrustEverything);
         // Nothing is loaded at this point, so there is no proxy to show a box and the answer is
         // -1. WeaveConfirm turns that into false, as it does for a refusal.
         EXPECT_EQ(WeaveMessageBox(nullptr, L"text", L"caption", 0x21), -1);
         EXPECT_FALSE(WeaveConfirm(nullptr, L"text", L"caption"));
         EXPECT_EQ(WeaveMessageBox(nullptr, L"text", L"caption", 0x21), -1);
         FixtureSuite suite;
         CWeaveUILoader loader;
         // The same free functions that failed above must work once a loader has bound the
         // modules, so an earlier failure may not be remembered.
         ASSERT_EQ(loader.Init(suite.root.c_str()), 1);
         // The proxy is told its answer beforehand, so the boxes below return at once without
         // waiting for a user.
         ProxyFn<PFN_SandboxProxySetAnswer>("SandboxProxySetAnswer")(IDOK);
         EXPECT_EQ(WeaveMessageBox(nullptr, L"Optimise now?", L"VeloxOpt", 0x21), IDOK);
         EXPECT_TRUE(WeaveConfirm(nullptr, L"Optimise now?", L"VeloxOpt"));
         ProxyFn<PFN_SandboxProxySetAnswer>("SandboxProxySetAnswer")(IDCANCEL);
         EXPECT_FALSE(WeaveConfirm(nullptr, L"Optimise now?", L"VeloxOpt"));
         // One message box and two confirmations reached the proxy. The three calls made before
         // binding are not in the count, which shows that they ended before it.
         EXPECT_EQ(ProxyFn<PFN_SandboxProxyCallCount>("SandboxProxyCallCount")(), 3);
         wchar_t last[256] = {};
         ProxyFn<PFN_SandboxProxyLastCall>("SandboxProxyLastCall")(last, 256);
         // The last call was a WeaveConfirm, which was given no type, so the 21 in the text shows
         // that it supplies the same 0x21 the message box was called with. The record writes the
         // type in hexadecimal.
         EXPECT_NE(std::wstring(last).find(L"type=21 caption=VeloxOpt text=Optimise now?"), std::wstring::npos) << last;
       }},
      {"resources_without_shared_application",
       [] {
         // The boot-time host: the engine is loaded but no one-click panel
         // ever initialised the shared loader.
         FixtureSuite suite;
         // Loading the engine directly leaves the shared loader untouched, so the resource call
         // below has to get its object from the loaded module and not from a loader.
         ASSERT_TRUE(LoadLibraryW((suite.root + L"\\weaves.dll").c_str()));
         ASSERT_FALSE(GetSharedWeaveLoader().application);
         CComPtr<IWeaveResource> slot;
         EXPECT_EQ(LoadWeaveResources(&slot.p, (suite.theme + L"\\Common\\XML\\CommonResource.xml").c_str()), S_OK);
         EXPECT_TRUE(slot);
         EXPECT_STREQ(GetWeaveResourceString(&slot.p, L"IDS_LOADER_TITLE"), L"Loader page");
         // The pointer starts as a non-null dummy so that the check after the call can tell an
         // output that was cleared from one never written. It must not be released or followed.
         IUnknown* theme = reinterpret_cast<IUnknown*>(1);
         EXPECT_EQ(CreateWeaveThemeObject11(CLSID_WeaveColorTheme, L"skin_change_9", &theme), E_FAIL);
         EXPECT_EQ(theme, nullptr);
       }},
      {"no_engine_loaded",
       [] {
         CComPtr<IWeaveResource> slot;
         EXPECT_EQ(LoadWeaveResources(&slot.p, L"C:\\x.xml"), E_FAIL);
         EXPECT_FALSE(slot);
         IUnknown* out = nullptr;
         EXPECT_EQ(
             CreateWeaveObjectFromLoadedEngine(CLSID_WeaveResource, IID_IWeaveResource, reinterpret_cast<void**>(&out)),
             E_FAIL);
       }},
  };
  return cases;
}

// The child's entry point. In an ordinary run the variable is absent and the test skips; in a
// child it runs the one matching body. An unknown name fails, so a misspelt case cannot pass
// unnoticed.
TEST(WeaveLoaderIsolated, Case) {
  const char* name = getenv(kCaseVariable);
  if (!name || !*name) GTEST_SKIP() << "runs only as a child of the isolated tests";
  for (auto& c : IsolatedCases()) {
    if (std::string(c.name) == name) {
      c.body();
      return;
    }
  }
  FAIL() << "unknown case " << name;
}

TEST(WeaveLoaderBinding, EachVariantInAFreshProcess) {
  // The expectation does not stop the loop, so one failing case still lets the others run, and
  // each failure prints its name.
  for (auto& c : IsolatedCases()) EXPECT_TRUE(RunIsolated(c.name)) << c.name;
}

// --- Fixture-suite runs name the cases that failed in them -----------------------

const wchar_t kFailInCopyVariable[] = L"VELOX_FAIL_IN_COPY";

// The subject of the next test, failing by design when the variable is set. The check keeps an
// ordinary run of the whole executable from failing here.
TEST(FixtureSuiteRun, FailsOnlyInTheCopy) {
  if (!velox_test::HasEnvironmentValue(kFailInCopyVariable)) GTEST_SKIP() << "fails only when run as a copy";
  ADD_FAILURE() << "the failure the parent is to name";
}

TEST(FixtureSuiteRun, ACaseThatFailedInTheCopyIsNamed) {
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  ::testing::TestPartResultArray seen;
  {
    ::testing::ScopedFakeTestPartResultReporter capture(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &seen);
    // The reporter takes failures raised on this thread into `seen` so that they do not count
    // against this test. The failure of the copy therefore shows up as data to be examined, not as
    // a red result.
    velox_test::ExpectCasesPassInCopy(exe, L"FixtureSuiteRun.FailsOnlyInTheCopy", {{kFailInCopyVariable, L"1"}}, 60000);
  }
  // The checks stand outside the inner block because the reporter is gone by then; inside it,
  // their own failures would be captured as well and never shown. Exactly one entry is expected,
  // the parent's report naming the failed case.
  ASSERT_EQ(1, seen.size());
  EXPECT_NE(std::string::npos,
            std::string(seen.GetTestPartResult(0).message()).find("FixtureSuiteRun.FailsOnlyInTheCopy"))
      << seen.GetTestPartResult(0).message();
}

// --- In-process: one trusted fixture suite, the shared loader initialised ---------------

struct Shared {
  // As a member it is complete before the constructor body runs, so the files are on disk when
  // Init gets the folder.
  FixtureSuite suite;
  int initResult = 0;
  Shared() {
    // The override covers just this first Init. Later loaders in this process find both modules
    // loaded, and a loaded module is taken over without the check, so those tests need no
    // override.
    auto trust = OverrideHook(DriverQueryForTesting(), TrustEverything);
    initResult = GetSharedWeaveLoader().Init(suite.root.c_str());
  }
};
// Created on first use and never deleted, so the suite folder is not removed by FixtureSuite's
// destructor at exit, and the shared loader keeps its files for every test in the process.
Shared& S() {
  static Shared* s = new Shared;
  return *s;
}

// A host window with its root, for trees built under a parent.
struct HostWindow {
  CComPtr<IWeaveLayoutBuilder> builder;
  CComPtr<IWeaveWindowHost> host;
  CComPtr<IWeaveElement> root;
  // Each step depends on the one before, and a failure leaves the later pointers null instead of
  // raising an error. Tests therefore check `root`, the last to be filled, before they build
  // anything under it.
  HostWindow() {
    GetSharedWeaveLoader().CreateInstance(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder,
                                          reinterpret_cast<void**>(&builder));
    if (!builder) return;
    builder->CreateWindowFromXml(CComBSTR((S().suite.theme + L"\\VeloxOpt\\HostWnd.xml").c_str()), 0, 0, &host);
    CComPtr<IUnknown> r;
    if (host) host->GetRoot(&r);
    if (r) r->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&root));
  }
  // The body runs before the members are released, so the window is destroyed while the host is
  // still referenced. IsWindow covers a window that was already destroyed during the test.
  ~HostWindow() {
    HWND w = nullptr;
    if (host && SUCCEEDED(host->GetWindow(&w)) && w && IsWindow(w)) DestroyWindow(w);
  }
};

class WeaveLoaderTest : public ::testing::Test {
 protected:
  // The first test to get here creates the suite and binds the shared loader through S(). If that
  // failed, the assertion stops the test body from running against an unbound loader.
  void SetUp() override { ASSERT_EQ(S().initResult, 1) << "the shared loader did not bind the fixture suite"; }
  // Within the fixtures this name hides the Shared struct above and means the process-wide loader.
  CWeaveUILoader& Shared() { return GetSharedWeaveLoader(); }
};

TEST_F(WeaveLoaderTest, InitPutsBackTheCurrentDirectoryAndRenewsTheApplication) {
  wchar_t temp[MAX_PATH] = {}, before[MAX_PATH] = {}, after[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  ASSERT_TRUE(SetCurrentDirectoryW(temp));
  // Read back from Windows instead of comparing with `temp`, since GetTempPathW ends its result
  // with a backslash that GetCurrentDirectoryW normally leaves out.
  GetCurrentDirectoryW(MAX_PATH, before);

  CWeaveUILoader loader;
  ASSERT_EQ(loader.Init(S().suite.root.c_str()), 1);
  GetCurrentDirectoryW(MAX_PATH, after);
  EXPECT_STREQ(after, before);
  EXPECT_STREQ(loader.GetThemeFolder(), (S().suite.root + L"\\Config\\newui\\themes\\default").c_str());
  EXPECT_EQ(loader.engine, GetModuleHandleW(L"weaves.dll"));

  IWeaveApplication* first = loader.application;
  // The extra reference keeps the first application alive through the second Init. Otherwise its
  // memory could be reused at the same address, and the pointers would compare equal although the
  // object is new.
  first->AddRef();
  ASSERT_EQ(loader.Init(S().suite.root.c_str()), 1);
  EXPECT_NE(loader.application.p, first);
  EXPECT_EQ(ProxyFn<PFN_SandboxProxyApplication>("SandboxProxyApplication")(),
            static_cast<IUnknown*>(loader.application.p));
  // Neither the loader nor the proxy holds the first one any more.
  first->AddRef();
  // The test's own reference makes 1, AddRef raises it to 2, and Release returns the 1 that is
  // left. A larger number would mean that someone still holds the old application.
  EXPECT_EQ(first->Release(), 1u);
  first->Release();
  SetCurrentDirectoryW(BinFolder().c_str());
}

TEST_F(WeaveLoaderTest, CreateInstanceNeedsAClassObjectEntry) {
  CWeaveUILoader empty;
  // A dummy start value, so that the null check afterwards proves that the failing call cleared
  // the output.
  IUnknown* out = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(empty.CreateInstance(CLSID_WeaveResource, IID_IWeaveResource, reinterpret_cast<void**>(&out)), E_FAIL);
  EXPECT_EQ(out, nullptr);
  CComPtr<IWeaveResource> made;
  EXPECT_EQ(Shared().CreateInstance(CLSID_WeaveResource, IID_IWeaveResource, reinterpret_cast<void**>(&made)), S_OK);
  EXPECT_TRUE(made);
}

TEST_F(WeaveLoaderTest, ResourceSlotsLoadOnceAndUnknownNamesGiveEmptyTexts) {
  std::wstring common = S().suite.theme + L"\\Common\\XML\\CommonResource.xml";
  // Both functions have the same signature and are held to the same results, so one body checks
  // the two in turn with a new slot each time.
  for (bool once : {false, true}) {
    SCOPED_TRACE(once ? "LoadWeaveResourcesOnce" : "LoadWeaveResources");
    auto load = once ? LoadWeaveResourcesOnce : LoadWeaveResources;
    CComPtr<IWeaveResource> slot;
    ASSERT_EQ(load(&slot.p, common.c_str()), S_OK);
    IWeaveResource* first = slot;
    // A filled slot does not look at the file again.
    EXPECT_EQ(load(&slot.p, L"C:\\no\\such\\file.xml"), S_OK);
    EXPECT_EQ(slot.p, first);

    struct {
      const wchar_t* name;
      const wchar_t* text;
    } names[] = {
        {L"IDS_COMMON_OK", L"确定"},
        {L"IDS_LOADER_TITLE", L"Loader page"},
        {L"IDS_NOT_THERE", L""},
        {L"", L""},
    };
    for (auto& n : names) EXPECT_STREQ(GetWeaveResourceString(&slot.p, n.name), n.text) << n.name;
    EXPECT_EQ(GetWeaveResourceImage(&slot.p, L"IDI_NOT_THERE"), nullptr);
  }

  struct {
    const wchar_t* file;
  } failing[] = {{L"\\VeloxOpt\\Broken.xml"}, {L"\\VeloxOpt\\missing.xml"}};
  for (auto& f : failing) {
    CComPtr<IWeaveResource> slot;
    // The expectation asks for a failing HRESULT, which is negative, without fixing the code, as a
    // file that cannot be parsed and one that is missing need not fail alike.
    EXPECT_LT(LoadWeaveResources(&slot.p, (S().suite.theme + f.file).c_str()), 0) << f.file;
    EXPECT_FALSE(slot) << f.file;
  }
  CComPtr<IWeaveResource> empty;
  EXPECT_EQ(LoadWeaveResources(nullptr, common.c_str()), E_POINTER);
  EXPECT_EQ(LoadWeaveResources(&empty.p, nullptr), E_INVALIDARG);
  EXPECT_STREQ(GetWeaveResourceString(&empty.p, L"IDS_COMMON_OK"), L"");
  EXPECT_STREQ(GetWeaveResourceString(nullptr, L"IDS_COMMON_OK"), L"");
  EXPECT_EQ(GetWeaveResourceImagePath(&empty.p, L"IDI_X").m_str, nullptr);
  EXPECT_EQ(GetWeaveResourceImage(&empty.p, L"IDI_X"), nullptr);
  EXPECT_NE(GetSharedListResources(), nullptr);
  // Two calls must give the same slot address: callers load into it in one place and read it in
  // another.
  EXPECT_EQ(GetSharedListResources(), GetSharedListResources());
}

TEST_F(WeaveLoaderTest, SkinColourComesFromTheHostObject) {
  // Three different values, none equal to the theme's colour bytes, show that without a host
  // object the function leaves its outputs as they were.
  BYTE r = 1, g = 2, b = 3;
  IWeaveApplication* saved = g_pWeaveHost;
  g_pWeaveHost = nullptr;
  GetWeaveSkinColor(&r, &g, &b);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(g, 2);
  EXPECT_EQ(b, 3);
  ASSERT_TRUE(LoadWeaveTheme(Shared().application, Shared().GetThemeFolder()));
  g_pWeaveHost = Shared().application;
  // The theme's skin_change_9 is #1E6FD9, which must come apart as red 0x1E, green 0x6F and blue
  // 0xD9. Swapped channels would show, since the three differ.
  GetWeaveSkinColor(&r, &g, &b);
  EXPECT_EQ(r, 0x1E);
  EXPECT_EQ(g, 0x6F);
  EXPECT_EQ(b, 0xD9);
  g_pWeaveHost = saved;
}

// A theme that does not load says in the error record which file and why.
TEST_F(WeaveLoaderTest, AThemeThatDoesNotLoadNamesItsFileInTheRecord) {
  const std::wstring good = Shared().GetThemeFolder().GetString();
  const std::wstring folder = velox_test::FreshTempFolder(L"velox-badtheme");
  velox_test::MakeFolders(folder + L"\\VeloxOpt");
  struct Case {
    const char* what;
    bool themeXml;
    const wchar_t* named;
  } cases[] = {{"no theme file", false, L"theme_veloxopt2.xml"}, {"zero-length package", true, L"VeloxOpt_theme.ui"}};
  // The cases share one folder, so their order matters. The first runs without the theme file; the
  // second copies it in, which lets the load get past it to the empty package. Reversed, the
  // copied file would still be there and the first case would test nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.themeXml)
      CopyFileW((good + L"\\theme_veloxopt2.xml").c_str(), (folder + L"\\theme_veloxopt2.xml").c_str(), FALSE);
    velox_test::WriteFileBytes(folder + L"\\VeloxOpt\\VeloxOpt_theme.ui", "");
    // An older entry is put in the record first. The text checked below must name the file and no
    // longer contain this one, so the failing load has to replace the record and not leave it
    // standing.
    VN_APP_ERROR(7, L"before");
    EXPECT_FALSE(LoadWeaveTheme(Shared().application, folder.c_str()));
    CString line;
    FormatErrorRecord(line);
    EXPECT_NE(std::wstring(line.GetString()).find(c.named), std::wstring::npos) << line.GetString();
    EXPECT_EQ(std::wstring(line.GetString()).find(L"before"), std::wstring::npos) << line.GetString();
  }
  velox_test::RemoveTree(folder);
  // The shared application outlives this test and has just been through two failed loads, so the
  // good theme is loaded again for the tests that follow.
  ASSERT_TRUE(LoadWeaveTheme(Shared().application, Shared().GetThemeFolder()));
}

// --- Page recipe -----------------------------------------------------------------------

TEST_F(WeaveLoaderTest, RecipeBuildsAPageWhoseButtonClickReachesTheSink) {
  HostWindow window;
  ASSERT_TRUE(window.root);
  CWeaveUILoader loader;
  WeavePageRecipe recipe;
  recipe.layoutFile = L"LoaderPage.xml";
  recipe.parent = window.root;
  WeavePageParts parts;
  // A fresh loader initialises itself from the same suite, while the page is built under a window
  // made by the shared loader. The two can be mixed because they use the same loaded engine.
  ASSERT_EQ(InitAndBuildWeavePage(loader, S().suite.root.c_str(), recipe, parts), 1);
  ASSERT_TRUE(parts.root);
  EXPECT_EQ(GetWeaveElementId(parts.root.p), 100);
  EXPECT_TRUE(parts.resources);
  // The common resources were registered: the button shows their text.
  EXPECT_STREQ(GetWeaveControlText(FindWeaveChildControl(parts.root.p, 30, 1)), L"确定");

  RecordingSink sink;
  WeaveSinkList list;
  // The sink is attached to the page root, not to the button. The click below still arrives
  // carrying element 30, so one sink at the root serves the controls beneath it.
  ASSERT_EQ(AdviseWeaveSink(&sink, list, parts.root), S_OK);
  ASSERT_TRUE(EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick")(parts.root, 30));
  auto clicks = sink.Clicks();
  ASSERT_EQ(clicks.size(), 1u);
  // 273 is WM_COMMAND. The low word of wParam names the control, and the zero high word is what
  // makes IsWeaveButtonClick accept it.
  EXPECT_EQ(clicks[0].a, 273u);
  EXPECT_EQ(LOWORD(clicks[0].b), 30);
  EXPECT_EQ(HIWORD(clicks[0].b), 0);
  EXPECT_EQ(clicks[0].elementId, 30);
  EXPECT_TRUE(IsWeaveButtonClick(clicks[0].a, clicks[0].b));

  sink.events.clear();
  // A link inside a label also arrives as WM_COMMAND: the low word is the label's id, 20, and
  // lParam carries the number written after "link=" in its text, 8889.
  ASSERT_TRUE(EngineFn<PFN_SandboxWeaveClickLink>("SandboxWeaveClickLink")(parts.root, 20, 8889));
  clicks = sink.Clicks();
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(LOWORD(clicks[0].b), 20);
  EXPECT_EQ(clicks[0].c, 8889u);
  // The sink lives on the stack, so it has to be detached before the function ends; the page must
  // not keep a connection to a destroyed object.
  UnadviseAllWeaveSinks(list);
}

// The expected results show the order of the recipe. A missing theme file or package leaves the
// resources empty, so the theme comes before them; a bad layout leaves them filled, so the layout
// comes last. Missing common resources stop the build just when the recipe says they are required.
TEST_F(WeaveLoaderTest, RecipeVariants) {
  struct {
    const char* what;
    std::vector<std::wstring> skip;
    const wchar_t* layout;
    bool underParent;
    bool required;
    int built;
    bool resources;
  } cases[] = {
      {"full tree", {}, L"LoaderPage.xml", true, false, 1, true},
      {"window", {}, L"LoaderPage.xml", false, false, 1, true},
      {"no common resources", {L"CommonResource.xml"}, L"LoaderPage.xml", true, false, 1, false},
      {"required resources missing", {L"CommonResource.xml"}, L"LoaderPage.xml", true, true, 0, false},
      {"no theme package", {L"VeloxOpt_theme.ui"}, L"LoaderPage.xml", true, false, 0, false},
      {"no theme file", {L"theme_veloxopt2.xml"}, L"LoaderPage.xml", true, false, 0, false},
      {"broken layout", {}, L"Broken.xml", true, false, 0, true},
      {"missing layout", {}, L"Nothing.xml", true, false, 0, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own folder, with its files left out. The modules copied there are not
    // used, since the engine and proxy are already loaded in this process; what varies is the
    // theme content.
    FixtureSuite suite(L"WeaveUIProxy.dll", c.skip);
    HostWindow window;
    CWeaveUILoader loader;
    WeavePageRecipe recipe;
    recipe.layoutFile = c.layout;
    // Without a parent the page is built in a window of its own, which comes back through
    // parts.windowHost.
    recipe.parent = c.underParent ? static_cast<IUnknown*>(window.root.p) : nullptr;
    recipe.resourcesRequired = c.required;
    WeavePageParts parts;
    EXPECT_EQ(InitAndBuildWeavePage(loader, suite.root.c_str(), recipe, parts), c.built);
    EXPECT_EQ(bool(parts.root), c.built == 1);
    EXPECT_EQ(bool(parts.resources), c.resources);
    // No HostWindow owns this window, so the test destroys it itself.
    if (!c.underParent && parts.windowHost) {
      HWND w = nullptr;
      parts.windowHost->GetWindow(&w);
      EXPECT_TRUE(IsWindow(w));
      if (w) DestroyWindow(w);
    }
  }
  CWeaveUILoader empty;
  WeavePageRecipe recipe;
  recipe.layoutFile = L"LoaderPage.xml";
  WeavePageParts parts;
  EXPECT_EQ(BuildWeavePage(empty, recipe, parts), 0);
  // Both modules are loaded by now, yet the result is still 0: loaded modules do not make up for a
  // suite folder that does not exist.
  EXPECT_EQ(InitAndBuildWeavePage(empty, L"C:\\no\\such\\suite", recipe, parts), 0);
}

// --- Element helpers -------------------------------------------------------------------

class WeaveElementTest : public WeaveLoaderTest {
 protected:
  // The base SetUp comes first because the page is built through the shared loader, which must be
  // bound by then. `window` is a member and so already constructed, which means S() has run before
  // this function is entered.
  void SetUp() override {
    WeaveLoaderTest::SetUp();
    ASSERT_TRUE(window.root);
    WeavePageRecipe recipe;
    recipe.layoutFile = L"LoaderPage.xml";
    recipe.parent = window.root;
    ASSERT_EQ(BuildWeavePage(Shared(), recipe, parts), 1);
  }
  IWeaveElement* Root() { return parts.root; }
  // Declared before `parts` so that it is destroyed after it: the page's references are released
  // first, then the window they lived in is destroyed.
  HostWindow window;
  WeavePageParts parts;
};

TEST_F(WeaveElementTest, ShowHideAndDisable) {
  CComPtr<IWeaveElement> label = FindWeaveDescendant(Root(), 41);
  ASSERT_TRUE(label);
  ShowWeaveElement(label, FALSE);
  EXPECT_EQ(GetWeaveElementStyle(label) & kWeaveStyleVisible, 0u);
  ShowWeaveElement(label, TRUE);
  EXPECT_NE(GetWeaveElementStyle(label) & kWeaveStyleVisible, 0u);

  // Only direct children are found by id.
  ShowWeaveChildById(Root(), 41, FALSE);
  EXPECT_NE(GetWeaveElementStyle(label) & kWeaveStyleVisible, 0u);
  CComPtr<IWeaveElement> panel = FindWeaveChild(Root(), 40, 0);
  ShowWeaveChildById(panel, 41, FALSE);
  EXPECT_EQ(GetWeaveElementStyle(label) & kWeaveStyleVisible, 0u);
  // An id that is not in the tree must be ignored; the test passes here by returning.
  ShowWeaveChildById(Root(), 999, FALSE);  // nothing to change

  SetWeaveElementDisabled(label, TRUE);
  EXPECT_NE(GetWeaveElementStyle(label) & kWeaveStyleDisabled, 0u);
  SetWeaveElementDisabled(label, FALSE);
  EXPECT_EQ(GetWeaveElementStyle(label) & kWeaveStyleDisabled, 0u);
}

// `deep` 0 searches the direct children and 1 the whole subtree, so label 41, inside panel 40, is
// found with 1 and not with 0. Panels count as elements but not as controls, hence the rows where
// the two flags differ.
TEST_F(WeaveElementTest, LookupsAndTexts) {
  struct {
    WORD id;
    LONG deep;
    bool element, control;
  } cases[] = {
      {30, 0, true, true}, {40, 0, true, false}, {41, 0, false, false},
      {41, 1, true, true}, {42, 1, true, false}, {999, 1, false, false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(bool(FindWeaveChildElement(Root(), c.id, c.deep)), c.element) << c.id << "/" << c.deep;
    EXPECT_EQ(bool(FindWeaveChildControl(Root(), c.id, c.deep)), c.control) << c.id << "/" << c.deep;
  }
  // The three are 20, 30 and 40. Nested elements are not counted, nor is the resources block of
  // the layout.
  EXPECT_EQ(GetWeaveChildCount(Root()), 3u);
  EXPECT_EQ(GetWeaveElementId(FindWeaveDescendant(Root(), 42)), 42);
  EXPECT_NE(GetWeaveElementHostWindow(Root()), nullptr);
  CComPtr<IWeaveControl> title = FindWeaveChildControl(Root(), 41, 1);
  EXPECT_STREQ(GetWeaveControlText(title), L"Loader page");
  SetWeaveControlText(title, L"renamed");
  EXPECT_STREQ(GetWeaveControlText(title), L"renamed");
  EXPECT_TRUE(CallWeaveExtraOperation(FindWeaveDescendant(Root(), 42), 0));
}

TEST_F(WeaveElementTest, NullElementsGiveEmptyResults) {
  CComPtr<IWeaveElement> none;
  // Calls without an expectation, here and at the end, are checked just by returning: a helper
  // that followed the null pointer would bring down the run. The others must give the empty value
  // of their type.
  ShowWeaveElement(none, TRUE);
  ShowWeaveChildById(none, 1, TRUE);
  SetWeaveElementDisabled(none, TRUE);
  EXPECT_FALSE(FindWeaveChild(none, 1, 1));
  EXPECT_FALSE(FindWeaveChildElement(none, 1, 1));
  EXPECT_FALSE(FindWeaveChildControl(none, 1, 1));
  EXPECT_STREQ(GetWeaveControlText(nullptr), L"");
  EXPECT_EQ(GetWeaveElementHostWindow(none), nullptr);
  EXPECT_EQ(GetWeaveElementId(none), 0);
  EXPECT_EQ(GetWeaveChildCount(none), 0u);
  EXPECT_EQ(GetWeaveElementStyle(none), 0u);
  EXPECT_FALSE(GetWeaveElementScrollBar(none));
  EXPECT_FALSE(IsCursorOverWeaveElement(none));
  EXPECT_FALSE(IsPointOverWeaveElement(none, POINT{0, 0}));
  EXPECT_FALSE(CallWeaveExtraOperation(nullptr, 0));
  SetWeavePanelSlideFlag(nullptr, 1);
  ApplyWeaveImageFont(nullptr, L"C:\\fonts", 25, 25);
  SetWeaveHandCursor(nullptr);
  ApplyWeaveSkinColor(nullptr, L"skin_change_9");
}

TEST_F(WeaveElementTest, PointsOverElements) {
  CComPtr<IWeaveElement> button = FindWeaveDescendant(Root(), 30);
  RECT rc = {};
  ASSERT_TRUE(EngineFn<PFN_SandboxWeaveElementRect>("SandboxWeaveElementRect")(Root(), 30, &rc));
  POINT inside = {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  // The engine reports the rectangle in client coordinates, whereas the helper takes a screen
  // point like the one GetCursorPos gives, so the midpoint is converted first.
  ClientToScreen(GetWeaveElementHostWindow(button), &inside);
  EXPECT_TRUE(IsPointOverWeaveElement(button, inside));
  POINT outside = {inside.x + 2000, inside.y + 2000};
  EXPECT_FALSE(IsPointOverWeaveElement(button, outside));
  ShowWeaveElement(button, FALSE);
  // The same point that hit the button before must now miss: a hidden element is not under the
  // cursor, although its rectangle has not changed.
  EXPECT_FALSE(IsPointOverWeaveElement(button, inside));
}

// The markup is compared as whole text, so the order of the calls matters, not just which settings
// are present. Size and FontSize write different keys, colours are written as decimal channels, a
// null text adds nothing after its run, and a run without settings still writes its opening and
// closing marks.
TEST(WeaveMarkup, RunsAreWrittenInTheOrderSet) {
  struct {
    CString got;
    const wchar_t* want;
  } cases[] = {
      {WeaveTextRun().Size(9).Bold(false).Color(RGB(1, 2, 3)).Open(), L"[.]size=9;bold=false;color=rgb(1,2,3);[/.]"},
      {WeaveMarkup().AddLink(9, 8889, RGB(30, 111, 217), RGB(255, 88, 0), L"优化记录").Text(),
       L"[.]underline=true;hand=true;size=9;bold=false;link=8889;urltype=false;color=rgb(30,111,217);"
       L"hovercolor=rgb(255,88,0);[/.]优化记录"},
      {WeaveMarkup().Add(WeaveTextRun().FontSize(12).Bottom(true), L"12").Add(WeaveTextRun().Size(9), nullptr).Text(),
       L"[.]fsize=12;bottom=true;[/.]12[.]size=9;[/.]"},
      {WeaveTextRun().Open(), L"[.][/.]"},
  };
  for (auto& c : cases) EXPECT_STREQ(c.got, c.want);
}

// The high word of wParam holds the notification code. MAKEWPARAM(30, 1) is 65566: the low word
// still names control 30, but the code is 1, so it is not a click. In the second table -1, the
// answer of a box that could not be shown, must not count as a yes.
TEST(WeaveMessages, ButtonClicksNeedAZeroHighWord) {
  struct {
    UINT message, wParam;
    bool click;
  } cases[] = {
      {WM_COMMAND, 30, true},
      {WM_COMMAND, MAKEWPARAM(30, 1), false},
      {WM_COMMAND, MAKEWPARAM(30, 0x1001), false},
      {WM_NOTIFY, 30, false},
      {2029, 30, false},
  };
  for (auto& c : cases) EXPECT_EQ(IsWeaveButtonClick(c.message, c.wParam), c.click) << c.message << " " << c.wParam;
  struct {
    LONG answer;
    bool confirmed;
  } answers[] = {{IDOK, true}, {IDYES, true}, {IDCANCEL, false}, {IDNO, false}, {-1, false}, {0, false}};
  for (auto& a : answers) EXPECT_EQ(IsWeaveConfirmed(a.answer), a.confirmed) << a.answer;
}

// --- Sinks -----------------------------------------------------------------------------

TEST_F(WeaveElementTest, SinkGetsArgumentsInDeclaredOrder) {
  RecordingSink sink(true);
  CComPtr<IWeaveElement> button = FindWeaveDescendant(Root(), 30);
  CComPtr<IDispatch> element;
  button->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&element));
  // DISPPARAMS hold the last argument first.
  VARIANTARG args[4];
  for (auto& a : args) VariantInit(&a);
  // Index 3 is the first declared argument, the message, and index 0 the last, the element. The
  // four values all differ, so a sink that read them in the wrong order would be caught.
  args[3].vt = VT_UI4, args[3].ulVal = 78;
  args[2].vt = VT_UI4, args[2].ulVal = 0x12345678;
  // A signed argument is accepted where the handler takes an unsigned one, and its bits are kept:
  // -5 arrives as 0xFFFFFFFB.
  args[1].vt = VT_I4, args[1].lVal = -5;
  args[0].vt = VT_DISPATCH, args[0].pdispVal = element;
  DISPPARAMS params = {args, nullptr, 4, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(sink.Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(sink.events[0].a, 78u);
  EXPECT_EQ(sink.events[0].b, 0x12345678u);
  EXPECT_EQ(sink.events[0].c, UINT(-5));
  EXPECT_EQ(sink.events[0].elementId, 30);

  // Starting at args + 1 gives three valid variants, so what is wrong is just the count. Missing
  // parameters get the same answer.
  DISPPARAMS wrongCount = {args + 1, nullptr, 3, 0};
  EXPECT_EQ(sink.Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &wrongCount, nullptr, nullptr, nullptr), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(sink.Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), DISP_E_BADPARAMCOUNT);
  // Element and number change places, so the count is right but the types are not. Neither this
  // call nor the unknown id 77 below may reach a handler, which the unchanged event count
  // confirms.
  args[3].vt = VT_DISPATCH, args[3].pdispVal = element;
  args[0].vt = VT_UI4, args[0].ulVal = 1;
  EXPECT_EQ(sink.Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(sink.Invoke(77, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(sink.events.size(), 1u);

  // State events through the engine: with and without the state entry.
  RecordingSink messagesOnly(false);
  WeaveSinkList list;
  ASSERT_EQ(AdviseWeaveSink(&sink, list, button), S_OK);
  ASSERT_EQ(AdviseWeaveSink(&messagesOnly, list, button), S_OK);
  // Drops the record left by the direct Invoke, so that the first entry afterwards is the one sent
  // by the engine.
  sink.events.clear();
  ASSERT_TRUE(EngineFn<PFN_SandboxWeaveHover>("SandboxWeaveHover")(Root(), 30, TRUE));
  ASSERT_FALSE(sink.events.empty());
  EXPECT_EQ(sink.events[0].dispid, 2);
  EXPECT_EQ(sink.events[0].a, kWeaveStateHover);
  // The old state comes second and is 0, as the button had no state before the hover began.
  EXPECT_EQ(sink.events[0].b, 0u);
  EXPECT_EQ(sink.events[0].elementId, 30);
  // Both sinks are attached to the same button and saw the same hover. The one built without
  // states has nothing recorded, so the difference comes from the constructor flag.
  EXPECT_TRUE(messagesOnly.events.empty());
  UnadviseAllWeaveSinks(list);
}

// A handler that throws: the sink answers the event as handled with 0 and
// the thread's record says where the exception stopped.
TEST_F(WeaveElementTest, AnExceptionInAHandlerStopsInTheSinkWithARecord) {
  // The base class calls the handler from inside Invoke, so the exception has to be stopped there:
  // the caller is COM code that expects an HRESULT and cannot take a C++ exception.
  class ThrowingSink : public CWeaveEventSink {
   public:
    ThrowingSink() : CWeaveEventSink(false) {}
    LONG STDMETHODCALLTYPE OnWeaveMessage(UINT, UINT, UINT, IDispatch*) override {
      throw std::runtime_error("handler failed");
    }
    LONG STDMETHODCALLTYPE OnWeaveStateChange(UINT, UINT, IDispatch*) override { return 1; }
  } sink;
  CComPtr<IWeaveElement> button = FindWeaveDescendant(Root(), 30);
  CComPtr<IDispatch> element;
  button->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&element));
  VARIANTARG args[4];
  for (auto& a : args) VariantInit(&a);
  args[3].vt = VT_UI4, args[3].ulVal = WM_COMMAND;
  args[2].vt = VT_UI4, args[2].ulVal = 30;
  args[1].vt = VT_UI4, args[1].ulVal = 0;
  args[0].vt = VT_DISPATCH, args[0].pdispVal = element;
  DISPPARAMS params = {args, nullptr, 4, 0};
  // VariantInit leaves the variant empty, so finding VT_I4 afterwards shows that the sink wrote an
  // answer even though the handler never returned one.
  VARIANT result;
  VariantInit(&result);
  // Leaves an older record with code 1, so the code read below can come only from the caught
  // exception.
  VN_APP_ERROR(1, L"before");
  EXPECT_EQ(sink.Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 0);
  const wchar_t* line = nullptr;
  EXPECT_EQ(FormatErrorRecord(&line), kCaughtExceptionCode) << line;
  EXPECT_NE(wcsstr(line, L"|sinks.cpp|"), nullptr) << line;
}

TEST_F(WeaveElementTest, AdviseAndUnadvise) {
  RecordingSink first, second;
  WeaveSinkList list;
  CComPtr<IWeaveElement> button = FindWeaveDescendant(Root(), 30);
  // Clears both recordings before clicking, so the counts after each call belong to that one
  // click.
  auto click = [&] {
    first.events.clear(), second.events.clear();
    EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick")(Root(), 30);
  };

  EXPECT_EQ(AdviseWeaveSink(&first, list, nullptr), E_INVALIDARG);
  EXPECT_EQ(AdviseWeaveSink(nullptr, list, button), E_INVALIDARG);
  EXPECT_TRUE(list.empty());
  // An object without connection points is refused and not listed.
  RecordingSink notASource;
  EXPECT_LT(AdviseWeaveSink(&first, list, notASource.SinkUnknown()), 0);
  EXPECT_TRUE(list.empty());

  // Two sinks on one element: un-advising the element drops the first only.
  ASSERT_EQ(AdviseWeaveSink(&first, list, button), S_OK);
  ASSERT_EQ(AdviseWeaveSink(&second, list, button), S_OK);
  ASSERT_EQ(list.size(), 2u);
  click();
  EXPECT_EQ(first.Clicks().size(), 1u);
  EXPECT_EQ(second.Clicks().size(), 1u);
  // The list is searched by element, and the first record for the button goes. The second sink has
  // to stay both listed and connected, which the next click checks.
  UnadviseWeaveSink(list, button);
  ASSERT_EQ(list.size(), 1u);
  click();
  EXPECT_TRUE(first.Clicks().empty());
  EXPECT_EQ(second.Clicks().size(), 1u);
  UnadviseWeaveSink(list, Root());  // not listed: nothing changes
  EXPECT_EQ(list.size(), 1u);

  // Un-advise all empties the list, also past records whose un-advise fails.
  ASSERT_EQ(AdviseWeaveSink(&first, list, Root()), S_OK);
  // A made-up record whose cookie the button never handed out, so its un-advise fails. It must be
  // removed like the others and must not keep them from being detached.
  list.records.push_back({button, weavesUI::DIID_Iweave_events, 0xDEAD});
  UnadviseAllWeaveSinks(list);
  EXPECT_TRUE(list.empty());
  // An empty list would not prove that the connections are gone, so one more click checks that
  // neither sink is called. Both are stack objects and must be detached before they are destroyed.
  click();
  EXPECT_TRUE(first.events.empty());
  EXPECT_TRUE(second.events.empty());
  UnadviseAllWeaveSinks(list);
  EXPECT_TRUE(list.empty());
}

TEST_F(WeaveElementTest, UIBaseLooksUpThroughItsOwnFields) {
  CWeaveUIBase page;
  // The page starts with no root, resources or application. Each lookup has to answer with its
  // empty value, and making a theme object fails, until the fields are filled below.
  EXPECT_FALSE(page.FindChild(30));
  EXPECT_STREQ(page.GetResourceString(L"IDS_PAGE_ONLY"), L"");
  EXPECT_EQ(page.GetResourceImage(L"IDI_X"), nullptr);
  IUnknown* theme = nullptr;
  EXPECT_EQ(CreateWeaveThemeObject9(&page, CLSID_WeaveBackgroundTheme, L"panel_boottime_gray_bk", &theme), E_FAIL);

  // The three fields are filled by hand here, without the recipe, so that the lookups which follow
  // can depend on nothing but them. The query results go straight into the page's smart pointers,
  // which then own the references.
  Root()->QueryInterface(IID_IWeavePageRoot, reinterpret_cast<void**>(&page.m_root));
  page.m_application = Shared().application;
  Shared().CreateInstance(CLSID_WeaveResource, IID_IWeaveResource, reinterpret_cast<void**>(&page.m_resources));
  ASSERT_TRUE(page.m_resources);
  // The layout file doubles as a resource file: its resources block holds IDS_PAGE_ONLY, which the
  // next lookups read through the page.
  ASSERT_EQ(page.m_resources->LoadFromFile(0, CComBSTR((S().suite.theme + L"\\VeloxOpt\\LoaderPage.xml").c_str())),
            S_OK);
  EXPECT_EQ(GetWeaveElementId(page.FindChild(42)), 42);
  EXPECT_STREQ(page.GetResourceString(L"IDS_PAGE_ONLY"), L"page text");
  // The background is defined in the theme, not in the layout, so the theme has to be loaded
  // before the object can be made by name.
  ASSERT_TRUE(LoadWeaveTheme(Shared().application, Shared().GetThemeFolder()));
  CComPtr<IUnknown> bk;
  EXPECT_EQ(CreateWeaveThemeObject9(&page, CLSID_WeaveBackgroundTheme, L"panel_boottime_gray_bk", &bk), S_OK);
  EXPECT_TRUE(bk);
  CComPtr<IWeaveElement> panel = page.FindChild(42);
  page.ApplyNamedBackground(panel, L"panel_boottime_gray_bk");
  CComPtr<IUnknown> attached;
  panel->GetBackground(&attached);
  EXPECT_TRUE(attached);
  page.ApplyNamedBackground(panel, L"no_such_background");  // quietly nothing
}

}  // namespace
