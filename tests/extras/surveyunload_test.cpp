// The survey in a module of its own, unloaded while its catalogue query
// waits for a reply the kernel holds: the page's close ends the query's
// thread, and no window, thread or tick of ours is left once the kernel
// lets go of the request.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/common/message_pump.h"
#include "tests/common/suite_layout.h"
#include "tests/common/unload_checks.h"

namespace {

using velox_test::CodeRange;

template <class F>
F Fn(HMODULE module, const char* name) {
  return reinterpret_cast<F>(GetProcAddress(module, name));
}

TEST(SurveyUnload, ThePagesCloseEndsAHeldQueryAndTheModuleGoes) {
  HMODULE kernel = LoadLibraryW((velox_test::BinFolder() + L"\\wbxkernl.dll").c_str());
  ASSERT_NE(kernel, nullptr);
  auto script = Fn<BOOL(__stdcall*)(const wchar_t*, const wchar_t*, int)>(kernel, "SandboxKernelScriptReply");
  auto clearScripts = Fn<void(__stdcall*)()>(kernel, "SandboxKernelClearScripts");
  auto waitForSend = Fn<BOOL(__stdcall*)(DWORD)>(kernel, "SandboxKernelWaitForSend");
  auto replyThread = Fn<HANDLE(__stdcall*)()>(kernel, "SandboxKernelLastReplyThread");
  auto plugin = Fn<void*>(kernel, "WbxPlugin");
  ASSERT_TRUE(script && clearScripts && waitForSend && replyThread && plugin);
  clearScripts();
  waitForSend(0);                                      // forgets earlier sends
  ASSERT_TRUE(script(L"/apissd/get_ssdid/", L"", 2));  // held

  std::set<DWORD> threadsBefore = velox_test::ThreadsOfThisProcess();
  const std::wstring path = velox_test::BinFolder() + L"\\surveyunload_probe.dll";
  HMODULE probe = LoadLibraryW(path.c_str());
  ASSERT_NE(probe, nullptr);
  auto start = Fn<void (*)(void*, DWORD)>(probe, "ProbeStartSurvey");
  auto close = Fn<void (*)()>(probe, "ProbeCloseSurvey");
  ASSERT_TRUE(start && close);
  const CodeRange range = velox_test::ImageRangeOf(probe);

  // Far beyond the thread check's wait: only the close can end the query.
  start(plugin, 60000);
  // The survey's end reaches the window, which starts the query.
  bool sent = false;
  for (int turn = 0; turn < 500 && !sent; ++turn) {
    velox_test::DrainMessages();
    sent = waitForSend(20) != FALSE;
  }
  ASSERT_TRUE(sent) << "no catalogue query";
  HANDLE reply = replyThread();
  ASSERT_NE(reply, nullptr);
  const DWORD kernelThread = GetThreadId(reply);
  ASSERT_NE(kernelThread, 0u);
  threadsBefore.insert(kernelThread);  // the kernel's, not ours
  close();
  FreeLibrary(probe);
  EXPECT_EQ(velox_test::ThreadsLeftBeyond(threadsBefore, 10000), 0) << "the query outlived the page's close";
  EXPECT_EQ(velox_test::WindowsRunningIn(range), 0) << "a window of ours outlived the survey";

  // The kernel still holds the request's completion object, whose code is
  // ours; letting the reply go releases it, and the module with it.
  clearScripts();
  EXPECT_EQ(WaitForSingleObject(reply, 10000), WAIT_OBJECT_0);
  CloseHandle(reply);
  EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr) << "something still pins the module";
  EXPECT_EQ(velox_test::DrainCountingTicksIn(range), 0) << "a timer of ours outlived the module";
}

}  // namespace
