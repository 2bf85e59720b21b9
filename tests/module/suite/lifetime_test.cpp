// Unloading the module and the kernel while work of theirs is still under
// way: each stays mapped until its last thread is done with it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/common/suite_layout.h"

namespace {

using velox_test::AppPathsGuard;
using velox_test::ProbeModule;
using velox_test::SuiteLayout;

std::wstring ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  return path;
}

HANDLE Duplicate(HANDLE h) {
  HANDLE copy = nullptr;
  if (h) DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0);
  return copy;
}

TEST(Unload, WhileAKernelReplyIsHeld) {
  AppPathsGuard appPaths;
  appPaths.Set(nullptr, nullptr);
  SuiteLayout layout;
  layout.Touch(L"RezuveRadi.exe");
  ASSERT_TRUE(layout.Copy(L"wbxkernl.dll", L"WrenBox\\wbxkernl.dll"));
  ProbeModule probe = layout.LoadProbe(L"WrenBox");
  ASSERT_TRUE(probe);
  probe.SetDriverAnswer(1);
  HMODULE kernel = LoadLibraryW(layout.Path(L"WrenBox\\wbxkernl.dll").c_str());
  ASSERT_NE(kernel, nullptr);
  const std::wstring probePath = ModulePath(probe.handle());
  const std::wstring kernelPath = ModulePath(kernel);
  auto hold = reinterpret_cast<void(__stdcall*)(BOOL)>(GetProcAddress(kernel, "SandboxKernelHoldReplies"));
  auto waitForSend = reinterpret_cast<BOOL(__stdcall*)(DWORD)>(GetProcAddress(kernel, "SandboxKernelWaitForSend"));
  auto replyThread = reinterpret_cast<HANDLE(__stdcall*)()>(GetProcAddress(kernel, "SandboxKernelLastReplyThread"));
  ASSERT_TRUE(hold && waitForSend && replyThread);

  hold(TRUE);
  auto* fetch = probe.fn<void* (*)(HWND, UINT)>("ProbeStartFetch")(nullptr, 0);
  ASSERT_NE(fetch, nullptr);
  ASSERT_TRUE(waitForSend(10000));
  HANDLE threads[2] = {Duplicate(probe.fn<HANDLE (*)(void*)>("ProbeFetchThread")(fetch)), replyThread()};
  ASSERT_TRUE(threads[0] && threads[1]);

  // The owner gives up on the fetch, the kernel is shut down, and the host
  // frees both modules: the reply still holds the module's completion object.
  probe.fn<void (*)(void*)>("ProbeDestroyFetch")(fetch);
  probe.fn<void (*)()>("ProbeShutdownPluginKernel")();
  probe = ProbeModule(nullptr);
  FreeLibrary(kernel);
  ASSERT_NE(GetModuleHandleW(probePath.c_str()), nullptr) << "module unloaded under its worker";
  ASSERT_NE(GetModuleHandleW(kernelPath.c_str()), nullptr) << "kernel unloaded under its reply thread";

  // Once the reply is let through, both threads end and take the modules
  // with them.
  hold(FALSE);
  EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, 10000), WAIT_OBJECT_0);
  CloseHandle(threads[0]);
  CloseHandle(threads[1]);
  EXPECT_EQ(GetModuleHandleW(probePath.c_str()), nullptr);
  EXPECT_EQ(GetModuleHandleW(kernelPath.c_str()), nullptr);
}

// Sibling modules the module loaded stay loaded when it is freed without a
// shutdown: its detach makes no call into them and frees none of them. The
// last page's shutdown releases them.
TEST(Unload, SiblingsAreFreedByShutdownNotByDetach) {
  struct Case {
    const wchar_t* sibling;
    bool shutdown;
  } const cases[] = {
      {L"VantalConf.dll", false},
      {L"VantalConf.dll", true},
      {L"VantalBase.dll", false},
      {L"VantalBase.dll", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    SuiteLayout layout;
    ASSERT_TRUE(layout.Copy(c.sibling, c.sibling));
    layout.Write(L"WrenBox\\Coravels.ini", "[qmv]\r\nver=7\r\n");
    ProbeModule probe = layout.LoadProbe(L"WrenBox");
    ASSERT_TRUE(probe);
    probe.SetDriverAnswer(1);
    const std::wstring sibling = layout.Path(c.sibling);
    const std::wstring ini = layout.Path(L"WrenBox\\Coravels.ini");
    void* entry = nullptr;
    if (lstrcmpW(c.sibling, L"VantalConf.dll") == 0) {
      entry = probe.fn<void* (*)(const wchar_t*)>("ProbeGetConfig")(ini.c_str());
      ASSERT_NE(entry, nullptr);
      ASSERT_EQ(probe.fn<int (*)()>("ProbeConfigHasModule")(), 1);
    } else {
      ASSERT_EQ(probe.fn<int (*)(const wchar_t*)>("ProbeBindBase")(sibling.c_str()), 1);
    }
    ASSERT_NE(GetModuleHandleW(sibling.c_str()), nullptr);

    if (c.shutdown) {
      probe.fn<void (*)()>("ProbeShutdownSuiteServices")();
      EXPECT_EQ(GetModuleHandleW(sibling.c_str()), nullptr);
      if (entry) {
        // The entry stays valid and reads the file itself.
        auto readInt = probe.fn<UINT (*)(void*, const wchar_t*, const wchar_t*, INT)>("ProbeReadProfileInt");
        EXPECT_EQ(readInt(entry, L"qmv", L"ver", 0), 7u);
      }
    }
    if (c.shutdown) {
      probe = ProbeModule(nullptr);
    } else {
      FreeLibrary(probe.Release());
    }
    HMODULE left = GetModuleHandleW(sibling.c_str());
    if (c.shutdown) {
      EXPECT_EQ(left, nullptr);
    } else {
      EXPECT_NE(left, nullptr) << "freed at detach";
    }
    if (left) FreeLibrary(left);
  }
}

}  // namespace
