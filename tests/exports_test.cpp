// The hosts look every export up by its undecorated name and call it.
#include <windows.h>

#include <gtest/gtest.h>

namespace {

// Each test opens the DLL through its own DllHandle, resolves exports at run time with
// GetProcAddress and calls them through pointers cast to the signature the test expects. The
// handle's destructor frees the library when a test returns, also after a failed ASSERT, and skips
// the call when loading failed. Function addresses are therefore good only while the handle is in
// scope.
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
      {"CreateDlgOptimizeConfirm2", 4, 0}, {"CreateDlgOptimizeConfirm", 5, 0}, {"InitVeloxBoottimePage", 14, 1},
      {"InitVeloxHistoryPage", 15, 1},     {"InitVeloxOpt", 16, 1},             {"InitVeloxOptimizePage", 17, 1},
      {"InitVeloxRunPage", 18, 1},         {"UIVOKOptimize", 20, 1},            {"UIMayRemanent", 21, 1},
      {"UnInitVeloxOpt", 22, 1},           {"UninitVeloxBoottimePage", 23, 1},  {"UninitVeloxHistoryPage", 24, 1},
      {"UninitVeloxOptimizePage", 25, 1},  {"UninitVeloxRunPage", 26, 1},
  };
  for (const auto& c : cases) {
    FARPROC byName = GetProcAddress(dll.h, c.name);
    ASSERT_NE(byName, nullptr) << c.name;
    // MAKEINTRESOURCEA makes GetProcAddress look up by number, so equal addresses prove that name
    // and ordinal reach one function.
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

TEST(Exports, NoDecoratedNames) {
  DllHandle dll;
  ASSERT_NE(dll.h, nullptr);
  // The suffix @4 marks a stdcall function with four argument bytes and a leading underscore marks
  // cdecl, so neither decorated form may resolve.
  EXPECT_EQ(GetProcAddress(dll.h, "CraeteVeloxHistoryPage@4"), nullptr);
  EXPECT_EQ(GetProcAddress(dll.h, "_InitVeloxOpt"), nullptr);
}

}  // namespace
