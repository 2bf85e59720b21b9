// The demo host as a newcomer runs it: its command line, its exit codes, and
// what it says when the page cannot be built, in UTF-8 so that paths in any
// script arrive whole. Each case runs the host in a suite layout of its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/common/suite_layout.h"

namespace {

using velox_test::SuiteLayout;

std::string Utf8(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
  return s;
}

std::string ReadBytes(const std::wstring& path) {
  std::string bytes;
  HANDLE f =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return bytes;
  char buf[4096];
  DWORD read = 0;
  while (ReadFile(f, buf, sizeof(buf), &read, nullptr) && read) bytes.append(buf, read);
  CloseHandle(f);
  return bytes;
}

struct HostRun {
  DWORD exitCode = 0xFFFFFFFF;
  std::string out, err;  // the bytes it wrote
};

HANDLE InheritableFile(const std::wstring& path) {
  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
}

// Runs `exe args` with its output in files of the layout, until it ends.
HostRun RunHost(const SuiteLayout& layout, const std::wstring& exe, const std::wstring& args) {
  HostRun r;
  const std::wstring outPath = layout.Path(L"out.txt"), errPath = layout.Path(L"err.txt");
  HANDLE out = InheritableFile(outPath), err = InheritableFile(errPath);
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi = {};
  std::wstring line = L"\"" + exe + L"\" " + args;
  BOOL started = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, layout.Root().c_str(), &si, &pi);
  CloseHandle(out);
  CloseHandle(err);
  if (!started) {
    ADD_FAILURE() << "cannot start the host (error " << GetLastError() << ")";
    return r;
  }
  if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 99);
    ADD_FAILURE() << "the host hung: " << Utf8(args);
  }
  GetExitCodeProcess(pi.hProcess, &r.exitCode);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  r.out = ReadBytes(outPath);
  r.err = ReadBytes(errPath);
  return r;
}

bool Has(const std::string& text, const std::wstring& part) { return text.find(Utf8(part)) != std::string::npos; }

TEST(DemoHost, CommandLine) {
  SuiteLayout layout;
  const std::wstring exe = velox_test::BinFolder() + L"\\demohost.exe";
  struct Case {
    const wchar_t* args;
    DWORD exitCode;
    bool onStdout;
    const wchar_t* says;
  } const cases[] = {
      {L"--help", 0, true, L"usage: demohost [--screenshot <file.png>]"},
      {L"/?", 0, true, L"usage: demohost"},
      {L"--frobnicate", 2, false, L"demohost: unknown option --frobnicate"},
      {L"--screenshot", 2, false, L"demohost: --screenshot needs a file name"},
      {L"--page", 2, false, L"demohost: --page takes boottime or oneclick"},
      {L"--page settings", 2, false, L"demohost: --page takes boottime or oneclick"},
      {L"one.dll two.dll", 2, false, L"more than one module path"},
      {L"missing.dll", 1, false, L"missing.dll (missing"},
      {L"--screenshot \"\"", 2, false, L"demohost: --screenshot needs a file name"},
      {L"--road bootpage --out \"\"", 2, false, L"demohost: --out needs a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.args));
    HostRun r = RunHost(layout, exe, c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_TRUE(Has(c.onStdout ? r.out : r.err, c.says)) << r.out << r.err;
    if (c.exitCode == 2) {
      EXPECT_TRUE(Has(r.err, L"usage:")) << "a refused line shows the usage";
    }
  }
}

// What the usage promises holds before the page is up: a nested --out
// folder is made, and a module path too long for the loader is refused by
// name, not cut short.
TEST(DemoHost, OutFoldersAreMadeAndLongModulePathsRefused) {
  SuiteLayout layout;
  const std::wstring exe = velox_test::BinFolder() + L"\\demohost.exe";
  HostRun nested = RunHost(layout, exe, L"--road bootpage --out shots\\a\\b missing.dll");
  EXPECT_EQ(nested.exitCode, 1u);
  EXPECT_TRUE(Has(nested.err, L"missing.dll (missing")) << nested.err;
  const DWORD made = GetFileAttributesW(layout.Path(L"shots\\a\\b").c_str());
  EXPECT_TRUE(made != INVALID_FILE_ATTRIBUTES && (made & FILE_ATTRIBUTE_DIRECTORY));

  const std::wstring longPath = L"C:\\" + std::wstring(5000, L'x') + L".dll";
  HostRun tooLong = RunHost(layout, exe, longPath);
  EXPECT_EQ(tooLong.exitCode, 2u);
  EXPECT_TRUE(Has(tooLong.err, L"demohost: the module path is longer than")) << tooLong.err.substr(0, 200);
}

// The sandbox suite in a folder whose name is not ASCII, with the host as its
// main program.
struct DemoSuite {
  SuiteLayout layout;
  const std::wstring folder = L"启动套件";
  DemoSuite() {
    layout.Copy(L"demohost.exe", folder + L"\\RezuveRadi.exe");
    layout.Copy(L"VeloxOpt.dll", folder + L"\\WrenBox\\VeloxOpt.dll");
    layout.Copy(L"VantalBase.dll", folder + L"\\VantalBase.dll");
    layout.Copy(L"wbxkernl.dll", folder + L"\\WrenBox\\wbxkernl.dll");
  }
  std::wstring Path(const std::wstring& relative) const { return layout.Path(folder + L"\\" + relative); }
  HostRun Run(const std::wstring& args) const { return RunHost(layout, Path(L"RezuveRadi.exe"), args); }
};

TEST(DemoHost, ShowsThePageAndPrintsPathsWhole) {
  DemoSuite suite;
  const std::wstring shot = suite.layout.Path(L"page.png");
  HostRun r = suite.Run(L"--screenshot \"" + shot + L"\"");
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_TRUE(Has(r.out, L"loaded " + suite.Path(L"WrenBox\\VeloxOpt.dll"))) << r.out;
  EXPECT_TRUE(Has(r.out, L"screenshot saved to " + shot)) << r.out;
  EXPECT_NE(GetFileAttributesW(shot.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(DemoHost, NamesTheSiblingModuleThatStopsThePage) {
  struct Case {
    const char* name;
    const wchar_t* replace;  // file of the suite to replace...
    const wchar_t* with;     // ...with this one from the bin folder, or delete when NULL
    const char* deny;        // files the base module does not vouch for
    const wchar_t* blamed;
    const wchar_t* reason;
  } const cases[] = {
      {"no kernel", L"WrenBox\\wbxkernl.dll", nullptr, "", L"WrenBox\\wbxkernl.dll", L"missing"},
      {"kernel not vouched for", nullptr, nullptr, "wbxkernl.dll", L"WrenBox\\wbxkernl.dll",
       L"untrusted (the base module does not vouch for it)"},
      {"kernel without its entry", L"WrenBox\\wbxkernl.dll", L"VantalConf.dll", "", L"WrenBox\\wbxkernl.dll",
       L"no entry point (WbxPlugin)"},
      {"no base module", L"VantalBase.dll", nullptr, "", L"VantalBase.dll", L"missing"},
      {"unsigned base module", L"VantalBase.dll", L"sigfixtures\\unsigned.dll", "", L"VantalBase.dll",
       L"untrusted (no valid maker signature)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DemoSuite suite;
    if (c.replace) {
      DeleteFileW(suite.Path(c.replace).c_str());
      if (c.with) {
        ASSERT_TRUE(suite.layout.Copy(c.with, suite.folder + L"\\" + c.replace));
      }
    }
    suite.layout.Write(suite.folder + L"\\trust_deny.txt", c.deny);
    HostRun r = suite.Run(L"");
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_TRUE(Has(r.err, L"demohost: the boot-time page could not be built")) << r.err;
    EXPECT_TRUE(Has(r.err, L"sibling module " + suite.Path(c.blamed) + L": " + c.reason)) << r.err;
  }
}

}  // namespace
