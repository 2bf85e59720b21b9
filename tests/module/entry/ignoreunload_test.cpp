// A scan item that asked the ignore list, in a module of its own: the last
// page's uninitialisation lets the list go, so no thread of ours pins the
// module after the host frees it; a new page use gets the list again.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/common/suite_layout.h"
#include "tests/common/unload_checks.h"

namespace {

using velox_test::ProbeModule;
using velox_test::SuiteLayout;

TEST(IgnoreListUnload, TheLastUninitLetsTheListGoAndTheModuleUnmaps) {
  SuiteLayout layout;
  layout.Touch(L"RezuveRadi.exe");
  layout.Write(L"WrenBox\\ignorelist.ini", "");
  const std::wstring relative = L"WrenBox\\ignoreunload_probe.dll";
  ASSERT_TRUE(layout.Copy(L"ignoreunload_probe.dll", relative));
  const std::wstring path = layout.Path(relative);

  ProbeModule probe(LoadLibraryW(path.c_str()));
  ASSERT_TRUE(probe);
  auto init = probe.fn<int (*)()>("InitVeloxOpt");
  auto uninit = probe.fn<int (*)()>("UnInitVeloxOpt");
  auto ask = probe.fn<int (*)()>("ProbeAskIgnored");
  ASSERT_TRUE(init && uninit && ask);

  // Two rounds: the second page use must find the list again after the
  // first one's end let it go.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    ASSERT_EQ(init(), 1);
    // Counted here: what the system's modules start as they load is not ours.
    const std::set<DWORD> threadsBefore = velox_test::ThreadsOfThisProcess();
    EXPECT_EQ(ask(), 0);
    // The list's watcher is running now, and it pins the module.
    EXPECT_GT(velox_test::ThreadsLeftBeyond(threadsBefore, 0), 0) << "the item asked no list";
    ASSERT_EQ(uninit(), 1);
    EXPECT_EQ(velox_test::ThreadsLeftBeyond(threadsBefore, 10000), 0) << "the list outlived the last uninit";
  }
  FreeLibrary(probe.Release());
  EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr) << "something still pins the module";
}

}  // namespace
