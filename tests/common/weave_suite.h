// Shared by the tests against the stand-in UI engine: a fresh folder laid
// out as the suite with the engine and its proxy, the engine's test exports,
// a pop-up window built from a layout file, and element readings.
#pragma once

#include <windows.h>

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

// A fresh folder under the temp folder with the engine at its root and its
// proxy under "UTILS"; the default theme folder's path (not yet made) in
// *theme.
inline std::wstring NewWeaveSuiteFolder(const wchar_t* prefix, std::wstring* theme) {
  std::wstring root = FreshTempFolder(prefix);
  *theme = root + L"\\Config\\newui\\themes\\default";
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
  WeaveHostWindow(const std::wstring& theme, const wchar_t* layout) {
    GetSharedWeaveLoader().CreateInstance(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder,
                                          reinterpret_cast<void**>(&builder));
    if (!builder) return;
    builder->CreateWindowFromXml(CComBSTR((theme + L"\\" + layout).c_str()), 0, 0, &host);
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
// the copy only) and waits up to `limitMs` for its end.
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
  GetExitCodeProcess(pi.hProcess, &run.code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return run;
}

}  // namespace velox_test
