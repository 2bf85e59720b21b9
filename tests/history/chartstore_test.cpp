// The chart's pages and its host's loading over a real database: the probe
// runs as the boot-time program in a fresh suite folder with the stand-in
// kernel and reports every failed check.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/common/suite_layout.h"

namespace {

std::string ReadAll(const std::wstring& path) {
  std::string bytes;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return bytes;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(f, buf, sizeof(buf), &got, nullptr) && got) bytes.append(buf, got);
  CloseHandle(f);
  return bytes;
}

TEST(ChartStore, PagesAndLoadingOverARealDatabase) {
  std::wstring root = velox_test::FreshTempFolder(L"velox-chart");
  velox_test::MakeFolders(root + L"\\WrenBox");
  ASSERT_TRUE(CopyFileW((velox_test::BinFolder() + L"\\wbxkernl.dll").c_str(),
                        (root + L"\\WrenBox\\wbxkernl.dll").c_str(), FALSE));
  velox_test::WriteFileBytes(root + L"\\RezuveRadi.exe", "MZ");
  std::wstring exe = root + L"\\VantalBramlet.exe", out = root + L"\\out.txt";
  ASSERT_TRUE(CopyFileW((velox_test::BinFolder() + L"\\chartstoreprobe.exe").c_str(), exe.c_str(), FALSE));
  std::wstring cmd = L"\"" + exe + L"\" \"" + out + L"\"";
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, root.c_str(), &si, &pi));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 240000));
  DWORD code = 1000;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(0u, code) << ReadAll(out);
  velox_test::RemoveTree(root);
}

}  // namespace
