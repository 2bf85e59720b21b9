// The plug-in kernel entry, asked of probe copies laid out beside the
// stand-in kernel, and the profiling scope.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/suite/kernel.h"
#include "tests/common/profiling_sink.h"
#include "tests/common/suite_layout.h"

namespace {

using velox_test::AppPathsGuard;
using velox_test::ProbeModule;
using velox_test::SuiteLayout;

// The suite with the stand-in kernel; the driver vouches for the process,
// so the kernel file needs no base module to be trusted.
struct KernelSuite {
  AppPathsGuard appPaths;  // an installed suite's key would point elsewhere
  // Declared before the probe, so it outlives it: members are destroyed in reverse order, and the
  // probe module goes before the folder it was loaded from.
  SuiteLayout layout;
  ProbeModule probe{nullptr};
  HMODULE kernel = nullptr;  // our own reference keeps the journal alive
  // The order matters. App Paths is cleared first, so the kernel lookup ends in this layout; the
  // files lie in place before the probe is loaded; the driver's answer is set before a bind can
  // ask for it. Clear comes last, so a test starts from an empty journal.
  KernelSuite() {
    appPaths.Set(nullptr, nullptr);
    layout.Touch(L"RezuveRadi.exe");
    layout.Copy(L"wbxkernl.dll", L"WrenBox\\wbxkernl.dll");
    probe = layout.LoadProbe(L"WrenBox");
    probe.SetDriverAnswer(1);
    // Loaded by the full path the probe will resolve, so both sides share one mapped module. That
    // is why the probe's init shows in the journal read through this handle.
    kernel = LoadLibraryW(layout.Path(L"WrenBox\\wbxkernl.dll").c_str());
    Clear();
  }
  // The shutdown runs while our reference still maps the kernel, so its code is there to be
  // called. Held replies are let go before that reference is dropped, as a test may have stopped
  // early with the hold still on.
  ~KernelSuite() {
    probe.fn<void (*)()>("ProbeShutdownPluginKernel")();
    if (kernel) {
      // Reply threads hold the kernel themselves.
      kfn<void(__stdcall*)(BOOL)>("SandboxKernelHoldReplies")(FALSE);
      FreeLibrary(kernel);
    }
  }
  // The caller spells out the whole signature, calling convention included. The cast hides a
  // mismatch from the compiler, so the type given must follow the export.
  template <class F>
  F kfn(const char* name) const {
    return reinterpret_cast<F>(GetProcAddress(kernel, name));
  }
  // The static buffer is shared by all calls and copied into the returned string, so an earlier
  // result survives a later call. It has no lock: call this from the test's thread alone.
  std::wstring Journal() const {
    static wchar_t buf[8192];
    // Leaves an empty string to return should the kernel write nothing.
    buf[0] = 0;
    kfn<int(__stdcall*)(wchar_t*, int)>("SandboxKernelJournal")(buf, 8192);
    return buf;
  }
  void Clear() const { kfn<void(__stdcall*)()>("SandboxKernelClearJournal")(); }
};

TEST(KernelPath, FromAppPathsOrSuiteFolder) {
  AppPathsGuard appPaths;
  SuiteLayout layout;
  layout.Touch(L"RezuveRadi.exe");
  // Both layouts get a kernel file, so the path that comes back tells which source was used. The
  // probe itself lives in the first one.
  layout.Touch(L"WrenBox\\wbxkernl.dll");
  SuiteLayout other;
  other.Touch(L"WrenBox\\wbxkernl.dll");
  auto probe = layout.LoadProbe(L"WrenBox");
  ASSERT_TRUE(probe);

  // The default value names the main program; its folder holds the kernel.
  appPaths.Set(nullptr, (other.Root() + L"\\RezuveRadi.exe").c_str());
  EXPECT_EQ(probe.KernelPath(), other.Path(L"WrenBox\\wbxkernl.dll"));

  // A value in per-cent form is expanded first.
  SetEnvironmentVariableW(L"VELOX_TEST_SUITE", other.Root().c_str());
  // The probe runs in this process and therefore sees the variable just set. The program named by
  // the value is not created in that folder: the folder part is what counts.
  appPaths.Set(nullptr, L"%VELOX_TEST_SUITE%\\RezuveRadi.exe", REG_EXPAND_SZ);
  EXPECT_EQ(probe.KernelPath(), other.Path(L"WrenBox\\wbxkernl.dll"));

  // A value whose folder has no kernel falls back to the suite folder.
  appPaths.Set(nullptr, L"C:\\nowhere\\RezuveRadi.exe");
  EXPECT_EQ(probe.KernelPath(), layout.Path(L"WrenBox\\wbxkernl.dll"));
}

// With no main program near the module and no App Paths value there is no folder to look in. The
// path is then empty, the bind returns E_FAIL and nothing is marked as bound.
TEST(KernelPath, NoSuiteGivesNoKernel) {
  AppPathsGuard appPaths;
  appPaths.Set(nullptr, nullptr);
  SuiteLayout layout;
  auto probe = layout.LoadProbe(L"WrenBox");
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe.KernelPath(), L"");
  EXPECT_EQ(probe.fn<HRESULT (*)()>("ProbeBindPluginKernel")(), E_FAIL);
  EXPECT_EQ(probe.fn<int (*)()>("ProbeKernelBound")(), 0);
}

TEST(KernelBinding, BindsOnceAndAgainAfterShutdown) {
  KernelSuite suite;
  ASSERT_TRUE(suite.probe);
  ASSERT_NE(suite.kernel, nullptr);
  auto ensure = suite.probe.fn<int (*)()>("ProbeEnsurePluginKernel");
  EXPECT_EQ(ensure(), 1);
  EXPECT_EQ(ensure(), 1);
  // Two calls, one init: the second is answered from the binding already made.
  EXPECT_EQ(suite.Journal(), L"init\n");
  suite.probe.fn<void (*)()>("ProbeShutdownPluginKernel")();
  EXPECT_EQ(suite.probe.fn<int (*)()>("ProbeKernelBound")(), 0);
  EXPECT_EQ(ensure(), 1);
  // The journal adds up over the whole test. A shutdown must reset the binding far enough for the
  // next call to run init again.
  EXPECT_EQ(suite.Journal(), L"init\nshutdown\ninit\n");
}

// One record per thread. The worker writes bound and the test reads it after the thread has ended,
// so the field needs no lock.
struct EnsureRace {
  HANDLE go;
  int (*ensure)();
  int bound;
};

// Waiting before the call brings both threads to the same gate, so that their calls overlap as
// closely as possible.
DWORD WINAPI EnsureOnGo(void* param) {
  auto* race = static_cast<EnsureRace*>(param);
  WaitForSingleObject(race->go, INFINITE);
  race->bound = race->ensure();
  return 0;
}

// Workers that need the kernel at the same moment: it is loaded and
// initialised once, whichever asks first.
TEST(KernelBinding, TwoThreadsAskingAtOnceBindOnce) {
  KernelSuite suite;
  ASSERT_TRUE(suite.probe);
  auto ensure = suite.probe.fn<int (*)()>("ProbeEnsurePluginKernel");
  auto shutdown = suite.probe.fn<void (*)()>("ProbeShutdownPluginKernel");
  // A race shows up in some runs and not in others, hence the repeated rounds, each starting from
  // an unbound kernel.
  for (int round = 0; round < 20; ++round) {
    // Before Clear, or the shutdown line would stand in the journal compared below.
    shutdown();
    suite.Clear();
    // Manual reset, so one SetEvent lets both threads through; an auto-reset event would wake a
    // single one.
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EnsureRace races[2] = {{go, ensure, 0}, {go, ensure, 0}};
    HANDLE threads[2];
    for (int i = 0; i < 2; ++i) threads[i] = CreateThread(nullptr, 0, EnsureOnGo, &races[i], 0, nullptr);
    ASSERT_TRUE(threads[0] && threads[1]);
    SetEvent(go);
    ASSERT_EQ(WaitForMultipleObjects(2, threads, TRUE, 20000), WAIT_OBJECT_0);
    for (HANDLE t : threads) CloseHandle(t);
    CloseHandle(go);
    // Both callers must be told 1, the one that waited for the other included: 1 + 1 = 2.
    EXPECT_EQ(races[0].bound + races[1].bound, 2) << "round " << round;
    ASSERT_EQ(suite.Journal(), L"init\n") << "round " << round;
  }
}

TEST(KernelBinding, UntrustedKernelIsNotLoaded) {
  KernelSuite suite;
  ASSERT_TRUE(suite.probe);
  suite.probe.SetDriverAnswer(0);  // and no base module to vouch for it
  // The suite's own reference has the file mapped already, so a refusal can't be seen from the
  // module list. It shows in E_FAIL and in the missing init line.
  EXPECT_EQ(suite.probe.fn<HRESULT (*)()>("ProbeBindPluginKernel")(), E_FAIL);
  EXPECT_EQ(suite.Journal(), L"");
}

// Records what the description fetch sends to its panel.
struct PanelWindow {
  HWND hwnd = nullptr;
  // The same string gives the same message number throughout the session, so panel and module
  // agree without a shared constant.
  UINT countMsg = RegisterWindowMessageW(L"msg_velox_get_item_count_done");
  UINT showMsg = RegisterWindowMessageW(L"msg_velox_delay_show_time");
  std::vector<WPARAM> counts;
  int shows = 0;

  // Messages sent during CreateWindowW arrive before the user data is set, so self is null for
  // them and they go straight to the default handling.
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<PanelWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (self && m == self->countMsg) self->counts.push_back(w);
    if (self && m == self->showMsg) self->shows++;
    return DefWindowProcW(h, m, w, l);
  }
  PanelWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"VeloxTestPanel";
    // Fails from the second panel on, since the class is still registered; CreateWindowW then uses
    // that class.
    RegisterClassW(&wc);
    // A message-only window is not shown and gets no broadcasts, but it does receive what is sent
    // or posted to its handle.
    hwnd = CreateWindowW(L"VeloxTestPanel", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  // Must run on the thread that created the window. The members are still alive here, so Proc can
  // use them for the last messages.
  ~PanelWindow() { DestroyWindow(hwnd); }
  // Pumps messages until the thread ends (or the time is up).
  bool PumpUntil(HANDLE thread, DWORD ms) {
    // The sum may wrap, and the unsigned difference below allows for it. Started at tick
    // 0xFFFFFFF0 with 5000 ms, end is 0x1378; at tick 0x10 the difference is 4968, which is 5000
    // less the 32 ms gone by.
    DWORD end = GetTickCount() + ms;
    for (;;) {
      DWORD left = end - GetTickCount();
      if (static_cast<int>(left) <= 0) return false;
      // A plain wait on the thread could block for good: the worker may be waiting for this thread
      // to take a message it sent.
      DWORD r = MsgWaitForMultipleObjects(1, &thread, FALSE, left, QS_ALLINPUT);
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      // Checked after the queue is drained, so a notice posted just before the thread ended is
      // still counted.
      if (r == WAIT_OBJECT_0) return true;
    }
  }
};

// The number is read after the marker, a leading blank is skipped and no closing tag is needed.
// Text that is no number still sends a notice, with 0, whereas a reply without the marker or a
// failed request sends none.
TEST(DescriptionFetch, ReplyTable) {
  struct Case {
    const wchar_t* reply;  // empty: the request fails
    bool sends;
    WPARAM sent;
    // What the fetch object holds afterwards. 5898 stays unless a number was read, so "abc" sends
    // 0 but leaves 5898 in place.
    int count;
  } const cases[] = {
      {L"<r><memory> 1234</memory></r>", true, 1234, 1234},
      {L"<memory>-7", true, static_cast<WPARAM>(-7), -7},
      {L"<memory>abc</memory>", true, 0, 5898},
      {L"<r>no marker</r>", false, 0, 5898},
      {L"", false, 0, 5898},
  };
  KernelSuite suite;
  ASSERT_TRUE(suite.probe);
  for (const Case& c : cases) {
    suite.kfn<void(__stdcall*)(const wchar_t*)>("SandboxKernelSetReply")(c.reply);
    // A new panel for each case, so counts and shows start empty.
    PanelWindow panel;
    auto* fetch = suite.probe.fn<void* (*)(HWND, UINT)>("ProbeStartFetch")(panel.hwnd, panel.countMsg);
    ASSERT_NE(fetch, nullptr);
    HANDLE thread = suite.probe.fn<HANDLE (*)(void*)>("ProbeFetchThread")(fetch);
    ASSERT_TRUE(panel.PumpUntil(thread, 5000)) << c.reply;
    // The show message comes once in each case, whether or not a count was sent.
    EXPECT_EQ(panel.shows, 1) << c.reply;
    if (c.sends) {
      EXPECT_EQ(panel.counts, std::vector<WPARAM>{c.sent}) << c.reply;
    } else {
      EXPECT_TRUE(panel.counts.empty()) << c.reply;
    }
    // Read after the thread has ended and before the fetch is destroyed, which takes the object
    // away.
    EXPECT_EQ(suite.probe.fn<int (*)(void*)>("ProbeFetchCount")(fetch), c.count) << c.reply;
    suite.probe.fn<void (*)(void*)>("ProbeDestroyFetch")(fetch);
  }
  std::wstring journal = suite.Journal();
  EXPECT_NE(journal.find(L"send http"), std::wstring::npos);
  // The items travel percent-encoded: %09 is a tab between the fields and %0A the line end.
  EXPECT_NE(journal.find(L"get_desc.php?items=startup%09Coravels.exe%09Startupnumber-Coravels%0A&appver=v2"),
            std::wstring::npos);
}

TEST(DescriptionFetch, StopWhileOutstanding) {
  KernelSuite suite;
  ASSERT_TRUE(suite.probe);
  // Set before the fetch starts, or the reply could complete before the stop.
  suite.kfn<void(__stdcall*)(BOOL)>("SandboxKernelHoldReplies")(TRUE);
  PanelWindow panel;
  auto* fetch = suite.probe.fn<void* (*)(HWND, UINT)>("ProbeStartFetch")(panel.hwnd, panel.countMsg);
  ASSERT_NE(fetch, nullptr);
  HANDLE thread = nullptr;
  // The fetch owns its thread handle and is destroyed below, while the wait comes after that. The
  // copy needs no right beyond SYNCHRONIZE.
  DuplicateHandle(GetCurrentProcess(), suite.probe.fn<HANDLE (*)(void*)>("ProbeFetchThread")(fetch),
                  GetCurrentProcess(), &thread, SYNCHRONIZE, FALSE, 0);
  // Wait until the request is out, then stop the panel.
  ASSERT_TRUE(suite.kfn<BOOL(__stdcall*)(DWORD)>("SandboxKernelWaitForSend")(10000));
  HANDLE reply = suite.kfn<HANDLE(__stdcall*)()>("SandboxKernelLastReplyThread")();
  ASSERT_NE(reply, nullptr);
  suite.probe.fn<void (*)(void*)>("ProbeDestroyFetch")(fetch);
  // The kernel still holds its reference; its late completion ends it, and
  // the result keeps the module mapped until then.
  EXPECT_EQ(suite.kfn<LONG(__stdcall*)()>("SandboxKernelLiveAsyncResults")(), 1);
  suite.kfn<void(__stdcall*)(BOOL)>("SandboxKernelHoldReplies")(FALSE);
  ASSERT_TRUE(panel.PumpUntil(thread, 10000));
  CloseHandle(thread);
  // The reply thread drops the last reference, so it must have ended before the live results are
  // counted.
  EXPECT_EQ(WaitForSingleObject(reply, 10000), WAIT_OBJECT_0);
  CloseHandle(reply);
  // The reply did come in the end, but a stopped fetch passes no count on.
  EXPECT_TRUE(panel.counts.empty());
  EXPECT_EQ(suite.kfn<LONG(__stdcall*)()>("SandboxKernelLiveAsyncResults")(), 0);
  std::wstring journal = suite.Journal();
  size_t first = journal.find(L"destroyed 8");
  EXPECT_NE(first, std::wstring::npos);
  EXPECT_EQ(journal.find(L"destroyed 8", first + 1), std::wstring::npos) << "reported once";
  EXPECT_NE(journal.find(L"created 8"), std::wstring::npos);
}

// The owner goes while the worker waits in its count notice to the owner's
// thread: the stop answers that notice, so the thread ends within it and no
// notice arrives once the owner is gone.
TEST(DescriptionFetch, TheStopAnswersTheCountNoticeOnItsWay) {
  KernelSuite suite;
  ASSERT_TRUE(suite.probe);
  suite.kfn<void(__stdcall*)(const wchar_t*)>("SandboxKernelSetReply")(L"<r><memory> 1234</memory></r>");
  // Held until the request is known to be out, then released, so the worker goes on to its notice
  // while this thread is not taking messages.
  suite.kfn<void(__stdcall*)(BOOL)>("SandboxKernelHoldReplies")(TRUE);
  PanelWindow panel;
  auto* fetch = suite.probe.fn<void* (*)(HWND, UINT)>("ProbeStartFetch")(panel.hwnd, panel.countMsg);
  ASSERT_NE(fetch, nullptr);
  HANDLE thread = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), suite.probe.fn<HANDLE (*)(void*)>("ProbeFetchThread")(fetch),
                              GetCurrentProcess(), &thread, SYNCHRONIZE, FALSE, 0));
  ASSERT_TRUE(suite.kfn<BOOL(__stdcall*)(DWORD)>("SandboxKernelWaitForSend")(10000));
  suite.kfn<void(__stdcall*)(BOOL)>("SandboxKernelHoldReplies")(FALSE);
  // Without taking it: the notice stays on its way.
  ASSERT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_SENDMESSAGE), WAIT_OBJECT_0);
  suite.probe.fn<void (*)(void*)>("ProbeDestroyFetch")(fetch);
  // A timeout of zero: the thread must have ended by the time the destroy call returns.
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "the worker still waits in its notice";
  EXPECT_EQ(panel.counts, std::vector<WPARAM>{1234});
  // The thread is already over, so this drains whatever is left in the queue and returns; a late
  // notice would then show in the counts.
  panel.PumpUntil(thread, 10000);
  EXPECT_EQ(panel.counts, std::vector<WPARAM>{1234}) << "a notice after the owner was gone";
  CloseHandle(thread);
}

// Sink and callee write to this one list, so their order can be compared: e for enter, c for the
// call, l for leave.
std::vector<std::pair<char, void*>> g_calls;

struct Callee {
  virtual int __stdcall Value() {
    g_calls.push_back({'c', this});
    return 42;
  }
};

TEST(Profiling, ScopeWrapsTheCall) {
  // A sink that records: enter before the call, leave after it.
  struct Sink : CWbxDebuggerDummy {
    int32_t WBX_CALL Enter(void* p) override { return g_calls.push_back({'e', p}), 0; }
    int32_t WBX_CALL Leave(void* p, uint64_t) override { return g_calls.push_back({'l', p}), 0; }
  } sink;
  g_calls.clear();
  // The sink pointer is global to the process. It is put back before the local sink goes out of
  // scope.
  IWbxDebugger* saved = g_pWbxDebugger;
  g_pWbxDebugger = &sink;
  Callee callee;
  CProfiledPtr<Callee> p(&callee);
  int v = p->Value();
  g_pWbxDebugger = saved;
  EXPECT_EQ(v, 42);
  // The sink is given the address of the wrapped object, not that of the wrapper.
  std::vector<std::pair<char, void*>> expected = {{'e', &callee}, {'c', &callee}, {'l', &callee}};
  EXPECT_EQ(g_calls, expected);
}

// An object that counts its references and writes each release into the
// journal the sink writes enters and leaves to.
struct CountedObject : IWbxPlugin {
  explicit CountedObject(std::vector<std::pair<char, void*>>* j) : journal(j) {}
  int32_t WBX_CALL Kind() override { return 0; }
  ULONG WBX_CALL AddRef() override { return ULONG(++refs); }
  ULONG WBX_CALL Release() override {
    journal->push_back({'r', this});
    return ULONG(--refs);
  }
  std::vector<std::pair<char, void*>>* journal;
  // The one reference that a CKernelRef takes over. Reaching 0 deletes nothing, since the objects
  // live on the test's stack.
  int refs = 1;
};

TEST(KernelRef, GivesBackEachReferenceOnceInsideAProfiledCall) {
  std::vector<std::pair<char, void*>> journal;
  struct Sink : CWbxDebuggerDummy {
    explicit Sink(std::vector<std::pair<char, void*>>* j) : journal(j) {}
    int32_t WBX_CALL Enter(void* p) override { return journal->push_back({'e', p}), 0; }
    int32_t WBX_CALL Leave(void* p, uint64_t) override { return journal->push_back({'l', p}), 0; }
    std::vector<std::pair<char, void*>>* journal;
  } sink(&journal);
  // Declared after the sink and the journal, so it ends before either of them.
  velox_test::ProfilingSinkScope scope(&sink);
  CountedObject first(&journal), second(&journal);
  // The release is itself a profiled call, so its line stands between an enter and a leave.
  const std::vector<std::pair<char, void*>> releasedFirst = {{'e', &first}, {'r', &first}, {'l', &first}};
  {
    CKernelRef<IWbxPlugin> ref(&first);
    IWbxPlugin** slot = ref.out();
    EXPECT_EQ(journal, releasedFirst) << "out() gives back what it held before handing out the slot";
    EXPECT_EQ(ref.p, nullptr);
    *slot = &second;
    // Emptied so that what follows shows the move alone.
    journal.clear();
    CKernelRef<IWbxPlugin> moved(std::move(ref));
    EXPECT_FALSE(ref);
    EXPECT_EQ(moved.p, &second);
    EXPECT_TRUE(journal.empty()) << "a move releases nothing";
  }
  const std::vector<std::pair<char, void*>> releasedSecond = {{'e', &second}, {'r', &second}, {'l', &second}};
  EXPECT_EQ(journal, releasedSecond) << "only the reference moved to is given back, once";
  // Started at 1 and released once. Taking the pointer over adds no reference, or 1 would be left.
  EXPECT_EQ(first.refs, 0);
  EXPECT_EQ(second.refs, 0);
  journal.clear();
  {
    CKernelRef<IWbxPlugin> kept(&first);
    EXPECT_EQ(kept.Detach(), &first);
  }
  EXPECT_TRUE(journal.empty()) << "a detached reference is the caller's";
}

// A null sink fails here too, as dynamic_cast gives null for null.
TEST(Profiling, SinkIsTheDummyAtLoad) { EXPECT_NE(dynamic_cast<CWbxDebuggerDummy*>(g_pWbxDebugger), nullptr); }

}  // namespace
