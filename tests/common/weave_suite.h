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

#include "module/suite/suite.h"
#include "platform/atlcom.h"
#include "sandbox/weaves/weaves_test.h"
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

}  // namespace velox_test
