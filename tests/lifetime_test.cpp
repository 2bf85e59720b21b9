// Unloading the module and the kernel while work of theirs is still under
// way: each stays mapped until its last thread is done with it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/suite_layout.h"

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

}  // namespace
