// Shared by the tests against the stand-in UI engine: a fresh folder laid
// out as the suite with the engine and its proxy, the engine's test exports,
// a pop-up window built from a layout file, and element readings.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "module/suite/kernel.h"
#include "module/suite/suite.h"
#include "platform/atlcom.h"
#include "sandbox/weaves/weaves_test.h"
#include "tests/common/message_pump.h"
#include "tests/common/suite_layout.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace velox_test {

inline uint32_t TrustEverything(DWORD) { return 1; }

// An export of the loaded stand-in engine; NULL when it has none.
template <class F>
F EngineFn(const char* name) {
  return reinterpret_cast<F>(GetProcAddress(GetModuleHandleW(L"weaves.dll"), name));
}

// The default theme folder of a suite.
inline std::wstring ThemeFolderOf(const std::wstring& root) { return root + L"\\Config\\newui\\themes\\default"; }

// A fresh folder under the temp folder with the engine at its root and its
// proxy under "UTILS"; the default theme folder's path (not yet made) in
// *theme.
inline std::wstring NewWeaveSuiteFolder(const wchar_t* prefix, std::wstring* theme) {
  std::wstring root = FreshTempFolder(prefix);
  *theme = ThemeFolderOf(root);
  MakeFolders(root + L"\\UTILS");
  std::wstring bin = BinFolder();
  CopyFileW((bin + L"\\weaves.dll").c_str(), (root + L"\\weaves.dll").c_str(), FALSE);
  CopyFileW((bin + L"\\WeaveUIProxy.dll").c_str(), (root + L"\\UTILS\\WeaveUIProxy.dll").c_str(), FALSE);
  return root;
}

// A pop-up window built from a layout file of the theme folder.
struct WeaveHostWindow {
  CComPtr<IWeaveLayoutBuilder> builder;
  CComPtr<IWeaveWindowHost> host;
  CComPtr<IWeaveElement> root;
  HWND hwnd = nullptr;
  WeaveHostWindow(const std::wstring& theme, const wchar_t* layout) : WeaveHostWindow(theme + L"\\" + layout) {}
  explicit WeaveHostWindow(const std::wstring& layoutPath) {
    GetSharedWeaveLoader().CreateInstance(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder,
                                          reinterpret_cast<void**>(&builder));
    if (!builder) return;
    builder->CreateWindowFromXml(CComBSTR(layoutPath.c_str()), 0, 0, &host);
    CComPtr<IUnknown> r;
    if (host) {
      host->GetRoot(&r);
      host->GetWindow(&hwnd);
    }
    if (r) r->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&root));
  }
  ~WeaveHostWindow() {
    root.Release();
    if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
  }
  WeaveHostWindow(const WeaveHostWindow&) = delete;
  WeaveHostWindow& operator=(const WeaveHostWindow&) = delete;
  CComPtr<IWeaveElement> Find(WORD id) const { return FindWeaveDescendant(root.p, id); }
};

// The hidden pop-up of a fixture suite's "VeloxOpt\TestHost.xml" with the
// panel 7 the cases build under; what its window leaves queued is
// dispatched when it goes.
struct TestHostWindow : WeaveHostWindow {
  explicit TestHostWindow(const std::wstring& theme)
      : WeaveHostWindow(theme, L"VeloxOpt\\TestHost.xml"), parent(Find(7)) {}
  ~TestHostWindow() {
    parent.Release();
    root.Release();
    if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
    hwnd = nullptr;
    DrainMessages();
  }
  CComPtr<IWeaveElement> parent;
};

// The stand-in engine's dump of the element tree under `scope`.
inline std::wstring DumpWeaveTree(IUnknown* scope) {
  std::vector<wchar_t> buf(1 << 18);
  auto dump = EngineFn<PFN_SandboxWeaveDumpTree>("SandboxWeaveDumpTree");
  if (!dump) return std::wstring();
  dump(scope, buf.data(), int(buf.size()));
  return buf.data();
}

// Element readings; a missing element reads as -1 (rectangle) or 0xFFFF
// (alpha).
inline RECT RectOf(IWeaveElementBase* e) {
  RECT r = {-1, -1, -1, -1};
  if (e) e->GetRect(&r);
  return r;
}
inline LONG HeightOf(IWeaveElementBase* e) {
  RECT r = RectOf(e);
  return r.bottom - r.top;
}
inline int AlphaOf(IWeaveElementBase* e) {
  WORD a = 0xFFFF;
  if (e) e->GetAlpha(&a);
  return a;
}
inline bool Visible(IWeaveElement* e) { return (GetWeaveElementStyle(e) & kWeaveStyleVisible) != 0; }
inline std::wstring ControlTextOf(IWeaveElement* e) {
  CComPtr<IWeaveControl> c;
  if (e) e->QueryInterface(IID_IWeaveControl, reinterpret_cast<void**>(&c));
  return std::wstring(GetWeaveControlText(c).GetString());
}

// Copies a folder tree (the build's theme into a fixture suite).
inline void CopyTree(const std::wstring& from, const std::wstring& to) {
  MakeFolders(to);
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((from + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      CopyTree(from + L"\\" + name, to + L"\\" + name);
    else
      CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE);
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

// Copies the running test executable to `path`, for its cases to run there.
inline bool CopyThisExecutable(const std::wstring& path) {
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  return CopyFileW(exe, path.c_str(), FALSE) != FALSE;
}

// How a copy of a test executable ran.
struct CopyRun {
  bool started = false;
  DWORD wait = WAIT_FAILED;  // the wait for its end
  DWORD code = 1;            // its exit code
  DWORD processId = 0;
};

// Runs `exe` with `arguments` and the variables of `environment` (set for
// the copy only) and waits up to `limitMs` for its end; ends it after that.
inline CopyRun RunCopy(const std::wstring& exe, const std::wstring& arguments,
                       const std::vector<std::pair<std::wstring, std::wstring>>& environment, DWORD limitMs) {
  for (const auto& v : environment) SetEnvironmentVariableW(v.first.c_str(), v.second.c_str());
  std::wstring cmd = L"\"" + exe + L"\" " + arguments;
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  BOOL ok = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  for (const auto& v : environment) SetEnvironmentVariableW(v.first.c_str(), nullptr);
  CopyRun run;
  if (!ok) return run;
  run.started = true;
  run.processId = pi.dwProcessId;
  run.wait = WaitForSingleObject(pi.hProcess, limitMs);
  // A copy that hangs is ended, so that its folder can go.
  if (run.wait != WAIT_OBJECT_0 && TerminateProcess(pi.hProcess, 2)) WaitForSingleObject(pi.hProcess, 10000);
  GetExitCodeProcess(pi.hProcess, &run.code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return run;
}

// Removes the folder `root()` answers when the program's cases have ended:
// a global test environment, added before they start, for a suite made once
// for the whole process.
class RemoveTreeWhenCasesEnd : public ::testing::Environment {
 public:
  explicit RemoveTreeWhenCasesEnd(std::wstring (*root)()) : root_(root) {}
  void TearDown() override { RemoveTree(root_()); }

 private:
  std::wstring (*root_)();
};

// --- Fixture suites ------------------------------------------------------------
// A parent case lays a suite out and runs a copy of the test executable in
// it; the copy's cases find the suite through an environment variable.

// A variable the parent set for its copy (the suite's folder, where
// screenshots go); empty when it is not set.
inline std::wstring EnvironmentValue(const wchar_t* variable) {
  wchar_t buf[MAX_PATH] = {};
  GetEnvironmentVariableW(variable, buf, MAX_PATH);
  return buf;
}
inline bool HasEnvironmentValue(const wchar_t* variable) { return GetEnvironmentVariableW(variable, nullptr, 0) > 0; }

// The suite a copy runs in, found through the variable its parent set to
// the suite's folder; outside a copy the variable is not set.
class FixtureSuite {
 public:
  explicit constexpr FixtureSuite(const wchar_t* variable) : variable_(variable) {}
  const wchar_t* Variable() const { return variable_; }
  bool InCopy() const { return HasEnvironmentValue(variable_); }
  std::wstring Root() const { return EnvironmentValue(variable_); }
  std::wstring ThemeFolder() const { return ThemeFolderOf(Root()); }

 private:
  const wchar_t* variable_;
};

// The filter `variable` names (a run of one case by hand), or `fallback`.
inline std::wstring ChosenFilter(const wchar_t* variable, const wchar_t* fallback) {
  const std::wstring chosen = EnvironmentValue(variable);
  return chosen.empty() ? std::wstring(fallback) : chosen;
}

// The shared engine loader bound to the suite at `root` with every driver
// trusted; what its Init answered.
inline int InitSharedLoaderAt(const std::wstring& root) {
  DriverQueryForTesting().Publish(TrustEverything);
  return GetSharedWeaveLoader().Init(root.c_str());
}

// InitSharedLoaderAt and then the suite's theme, as a page loads it; 1 when
// both went.
inline int InitSharedLoaderWithThemeAt(const std::wstring& root) {
  if (InitSharedLoaderAt(root) != 1) return 0;
  CWeaveUILoader& loader = GetSharedWeaveLoader();
  return LoadWeaveTheme(loader.application, loader.GetThemeFolder()) ? 1 : 0;
}

// Loads the suite's kernel for the whole process and binds its entry.
inline void BindSuiteKernelAt(const std::wstring& root) {
  HMODULE kernel = LoadLibraryW((root + L"\\WrenBox\\wbxkernl.dll").c_str());
  if (kernel) g_pfnWbxPlugin = reinterpret_cast<PFN_WbxPlugin>(GetProcAddress(kernel, "WbxPlugin"));
}

// Copies the file `name` of the build's bin folder into `folder`, made first.
inline bool CopyFromBin(const std::wstring& name, const std::wstring& folder) {
  MakeFolders(folder);
  return CopyFileW((BinFolder() + L"\\" + name).c_str(), (folder + L"\\" + name).c_str(), FALSE) != FALSE;
}

// NewWeaveSuiteFolder's suite with the build's theme and the module's
// configuration in its theme folder, and a "RezuveRadi.exe" at its root, from
// which the pages' own loaders find the suite.
inline std::wstring NewThemedSuiteFolder(const wchar_t* prefix, std::wstring* theme) {
  std::wstring root = NewWeaveSuiteFolder(prefix, theme);
  const std::wstring bin = BinFolder();
  CopyTree(bin + L"\\theme\\default", *theme);
  CopyFileW((bin + L"\\VeloxOpt_theme.ui").c_str(), (*theme + L"\\VeloxOpt\\VeloxOpt_theme.ui").c_str(), FALSE);
  WriteFileBytes(root + L"\\RezuveRadi.exe", "MZ");
  return root;
}

// The parent's working folder, where the copies save their screenshots.
inline std::wstring WorkingFolder() {
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  return cwd;
}

// The cases a test report (the XML `--gtest_output` writes) names as
// failed, each as "Suite.Case", in the report's order.
inline std::vector<std::string> FailedCasesOfReport(const std::string& xml) {
  auto attribute = [](const std::string& tag, const char* name) {
    const std::string key = std::string(" ") + name + "=\"";
    size_t at = tag.find(key);
    if (at == std::string::npos) return std::string();
    at += key.size();
    return tag.substr(at, tag.find('"', at) - at);
  };
  std::vector<std::string> failed;
  for (size_t at = xml.find("<testcase "); at != std::string::npos; at = xml.find("<testcase ", at + 1)) {
    const size_t close = xml.find('>', at);
    if (close == std::string::npos) break;
    const std::string tag = xml.substr(at, close - at);
    if (tag.back() == '/') continue;  // a case without a failure
    const size_t end = xml.find("</testcase>", close);
    if (xml.substr(close, end == std::string::npos ? std::string::npos : end - close).find("<failure") ==
        std::string::npos)
      continue;
    failed.push_back(attribute(tag, "classname") + "." + attribute(tag, "name"));
  }
  return failed;
}

// Runs the cases matching `filter` in the copy at `exe` (see RunCopy) and
// expects them all to pass, naming each case that failed there; the run,
// for the folders its process left.
inline CopyRun ExpectCasesPassInCopy(const std::wstring& exe, const std::wstring& filter,
                                     const std::vector<std::pair<std::wstring, std::wstring>>& environment,
                                     DWORD limitMs) {
  const std::wstring report = exe + L".cases.xml";
  DeleteFileW(report.c_str());
  CopyRun run = RunCopy(exe, L"--gtest_color=no --gtest_filter=" + filter + L" \"--gtest_output=xml:" + report + L"\"",
                        environment, limitMs);
  if (!run.started) {
    ADD_FAILURE() << "the copy of the test did not start";
    return run;
  }
  EXPECT_EQ(run.wait, DWORD(WAIT_OBJECT_0)) << "the copy did not end in time";
  if (run.code != 0) {
    std::string named;
    for (const std::string& c : FailedCasesOfReport(ReadFileBytes(report))) named += "\n  " + c;
    ADD_FAILURE() << "the copy ended with " << run.code << "; "
                  << (named.empty() ? std::string("it named no failed case (it crashed, hung or left no report)")
                                    : "failed in the fixture suite (their output is above):" + named);
  }
  DeleteFileW(report.c_str());
  return run;
}

// The parent's side of a fixture suite: the folder it lays out, removed
// when it goes with the folders its copy's process left.
class ParentSuite {
 public:
  enum class Layout {
    kThemed,  // NewThemedSuiteFolder's
    kEngine,  // NewWeaveSuiteFolder's: the engine and its proxy, no theme
    kEmpty,   // a fresh empty folder (theme names where a theme would go)
  };
  ParentSuite(const FixtureSuite& suite, const wchar_t* prefix, Layout layout = Layout::kThemed) : suite_(suite) {
    if (layout == Layout::kThemed) {
      root = NewThemedSuiteFolder(prefix, &theme);
    } else if (layout == Layout::kEngine) {
      root = NewWeaveSuiteFolder(prefix, &theme);
    } else {
      root = FreshTempFolder(prefix);
      theme = ThemeFolderOf(root);
    }
  }
  ~ParentSuite() {
    if (processId_) RemoveFoldersOfProcess(processId_);
    RemoveTree(root);
  }
  ParentSuite(const ParentSuite&) = delete;
  ParentSuite& operator=(const ParentSuite&) = delete;

  // Copies this executable to `child` (a path under the root) and runs the
  // cases matching `filter` there, with the suite's variable and `more` set,
  // expecting them all to pass (see ExpectCasesPassInCopy).
  CopyRun RunCases(const std::wstring& child, const std::wstring& filter,
                   std::vector<std::pair<std::wstring, std::wstring>> more = {}, DWORD limitMs = 240000) {
    const std::wstring exe = root + L"\\" + child;
    if (!CopyThisExecutable(exe)) {
      ADD_FAILURE() << "the test executable was not copied into the suite";
      return CopyRun();
    }
    more.emplace_back(suite_.Variable(), root);
    CopyRun run = ExpectCasesPassInCopy(exe, filter, more, limitMs);
    processId_ = run.processId;
    return run;
  }

  std::wstring theme;
  std::wstring root;

 private:
  FixtureSuite suite_;
  DWORD processId_ = 0;
};

}  // namespace velox_test
