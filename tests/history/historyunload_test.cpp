// The history model in a module of its own, unloaded while its refresh pass
// is held inside the engine past the model's wait: the pass keeps the module
// mapped until it ends, runs nothing of ours on a window or tick afterwards,
// and lets the module go as it ends.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/common/unload_checks.h"
#include "tests/history/history_fixture.h"

namespace {

using history_test::EngineSuite;
using history_test::WriteRecord;

using velox_test::CodeRange;

class HistoryUnload : public EngineSuite {};

TEST_F(HistoryUnload, APassHeldPastTheWaitKeepsTheModuleUntilItEnds) {
  const std::set<DWORD> threadsBefore = velox_test::ThreadsOfThisProcess();
  const std::wstring probePath = layout.Path(L"WrenBox\\historyunload_probe.dll");
  ASSERT_TRUE(layout.Copy(L"historyunload_probe.dll", L"WrenBox\\historyunload_probe.dll"));
  HMODULE probe = LoadLibraryW(probePath.c_str());
  ASSERT_NE(probe, nullptr);
  auto open = reinterpret_cast<BOOL (*)(const wchar_t*, const wchar_t*)>(GetProcAddress(probe, "ProbeOpenModel"));
  auto startPass = reinterpret_cast<HANDLE (*)()>(GetProcAddress(probe, "ProbeStartPass"));
  auto close = reinterpret_cast<void (*)()>(GetProcAddress(probe, "ProbeCloseModel"));
  ASSERT_TRUE(open && startPass && close);
  const CodeRange range = velox_test::ImageRangeOf(probe);

  ASSERT_TRUE(open(EnginePath().c_str(), layout.Root().c_str()));
  EXPECT_EQ(velox_test::WindowsRunningIn(range), 1) << "the model's sink";
  HoldGate(L"state", TRUE);
  ASSERT_TRUE(WriteRecord(L"8-1", 1400000000, L"y"));  // signals the armed watch
  HANDLE pass = startPass();
  ASSERT_NE(pass, nullptr);
  ASSERT_TRUE(WaitAtGate(L"state"));
  close();
  FreeLibrary(probe);

  EXPECT_EQ(WaitForSingleObject(pass, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(GetModuleHandleW(probePath.c_str()), probe) << "the held pass lost its module";
  EXPECT_EQ(velox_test::WindowsRunningIn(range), 0) << "a window of ours outlived the model";
  HoldGate(L"state", FALSE);
  ASSERT_EQ(WaitForSingleObject(pass, 20000), WAIT_OBJECT_0);
  CloseHandle(pass);
  EXPECT_EQ(GetModuleHandleW(probePath.c_str()), nullptr) << "the pass kept its module after it ended";
  EXPECT_EQ(JournalCount(L"restore|Destroy"), 1);
  EXPECT_EQ(velox_test::ThreadsLeftBeyond(threadsBefore, 10000), 0) << "a thread of the model outlived it";
  EXPECT_EQ(velox_test::DrainCountingTicksIn(range), 0) << "a timer of ours outlived the module";
}

}  // namespace
