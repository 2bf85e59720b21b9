#include "tests/common/message_pump.h"
#include "tests/common/pointer_input.h"
#include "tests/pages/optimise/rows_fixture.h"

#include <gdiplus.h>

#include "module/suite/suite.h"
#include "tests/common/suite_layout.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace rows_test {

namespace {

const wchar_t kSuiteVariable[] = L"VELOX_RICHROWS_SUITE";
const wchar_t kShotsVariable[] = L"VELOX_RICHROWS_SHOTS";

const wchar_t kHostLayout[] =
    LR"XML(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" width="1220" height="640" visible="false" background="#F4F6F9">
  <scroll id="7" rect="20,10,1200,630">
    <list id="60" rect="0,0,1180,0" autosize="true"/>
  </scroll>
</layout>
)XML";

uint32_t TrustEverything(DWORD) { return 1; }

void CopyTree(const std::wstring& from, const std::wstring& to) {
  velox_test::MakeFolders(to);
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

DWORD StyleOf(IUnknown* e) {
  CComPtr<IWeaveElement> el;
  if (e) e->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&el));
  DWORD s = 0;
  if (el) el->GetStyle(&s);
  return s;
}

}  // namespace

bool InSuite() { return GetEnvironmentVariableW(kSuiteVariable, nullptr, 0) > 0; }

std::wstring SuiteRoot() {
  wchar_t buf[MAX_PATH] = {};
  GetEnvironmentVariableW(kSuiteVariable, buf, MAX_PATH);
  return buf;
}

int SharedLoader() {
  static int result = [] {
    SetDriverQueryForTesting(TrustEverything);
    CWeaveUILoader& loader = GetSharedWeaveLoader();
    if (loader.Init(SuiteRoot().c_str()) != 1) return 0;
    // As the page does before it builds its rows: the theme, then the row
    // resources.
    if (!LoadWeaveTheme(loader.application, loader.GetThemeFolder())) return 0;
    CString resources = loader.GetThemeFolder() + L"\\VeloxOpt\\ResouceNew.xml";
    return SUCCEEDED(LoadWeaveResources(GetSharedListResources(), resources)) ? 1 : 0;
  }();
  return result;
}

DWORD RunInSuite(const wchar_t* filter) {
  std::wstring root = velox_test::FreshTempFolder(L"velox-richrows");
  std::wstring theme = root + L"\\Config\\newui\\themes\\default";
  std::wstring bin = velox_test::BinFolder();
  velox_test::MakeFolders(root + L"\\UTILS");
  velox_test::MakeFolders(root + L"\\WrenBox");
  CopyTree(bin + L"\\theme\\default", theme);
  velox_test::WriteUtf8(theme + L"\\VeloxOpt\\RowsHost.xml", kHostLayout);
  CopyFileW((bin + L"\\VeloxOpt_theme.ui").c_str(), (theme + L"\\VeloxOpt\\VeloxOpt_theme.ui").c_str(), FALSE);
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  CopyFileW(exe, (root + L"\\richrows_child.exe").c_str(), FALSE);
  velox_test::WriteFileBytes(root + L"\\RezuveRadi.exe", "MZ");
  CopyFileW((bin + L"\\weaves.dll").c_str(), (root + L"\\weaves.dll").c_str(), FALSE);
  CopyFileW((bin + L"\\WeaveUIProxy.dll").c_str(), (root + L"\\UTILS\\WeaveUIProxy.dll").c_str(), FALSE);
  CopyFileW((bin + L"\\wbxkernl.dll").c_str(), (root + L"\\WrenBox\\wbxkernl.dll").c_str(), FALSE);
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  SetEnvironmentVariableW(kSuiteVariable, root.c_str());
  SetEnvironmentVariableW(kShotsVariable, cwd);
  std::wstring cmd = L"\"" + root + L"\\richrows_child.exe\" --gtest_color=no --gtest_filter=" + filter;
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  BOOL ok = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableW(kSuiteVariable, nullptr);
  SetEnvironmentVariableW(kShotsVariable, nullptr);
  DWORD code = 1;
  if (ok) {
    if (WaitForSingleObject(pi.hProcess, 240000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 2);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  velox_test::RemoveTree(root);
  return code;
}

bool WaitFor(const std::function<bool()>& done, DWORD ms) { return velox_test::PumpUntil(done, ms); }

void Drain() { velox_test::DrainMessages(); }

std::wstring Dump(IUnknown* scope) {
  std::vector<wchar_t> buf(1 << 18);
  EngineFn<PFN_SandboxWeaveDumpTree>("SandboxWeaveDumpTree")(scope, buf.data(), int(buf.size()));
  return buf.data();
}

bool Visible(IUnknown* e) { return (StyleOf(e) & kWeaveStyleVisible) != 0; }
bool Disabled(IUnknown* e) { return (StyleOf(e) & kWeaveStyleDisabled) != 0; }

std::wstring TextOf(IUnknown* e) {
  CComPtr<IWeaveControl> c;
  if (e) e->QueryInterface(IID_IWeaveControl, reinterpret_cast<void**>(&c));
  return c ? std::wstring(GetWeaveControlText(c).GetString()) : std::wstring();
}

std::wstring ImageOf(IUnknown* e) {
  std::wstring d = Dump(e);
  d = d.substr(0, d.find(L'\n'));
  size_t at = d.find(L"image=");
  return at == std::wstring::npos ? std::wstring() : d.substr(at);
}

CComPtr<IWeaveElement> Find(IUnknown* scope, WORD id) {
  CComPtr<IWeaveElement> e;
  if (scope) scope->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&e));
  return e ? FindWeaveDescendant(e, id) : CComPtr<IWeaveElement>();
}

const CLSID kPngEncoder = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};

bool SaveWindowPng(HWND hwnd, const wchar_t* name) {
  static ULONG_PTR token = 0;
  if (!token) {
    Gdiplus::GdiplusStartupInput in;
    Gdiplus::GdiplusStartup(&token, &in, nullptr);
  }
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  RECT c = {};
  if (!GetClientRect(hwnd, &c) || c.right <= 0) return false;
  Gdiplus::Bitmap shot(c.right, c.bottom, PixelFormat32bppRGB);
  {
    Gdiplus::Graphics g(&shot);
    HDC dc = g.GetHDC();
    BOOL printed = PrintWindow(hwnd, dc, PW_CLIENTONLY);
    g.ReleaseHDC(dc);
    if (!printed) return false;
  }
  wchar_t folder[MAX_PATH] = {};
  GetEnvironmentVariableW(kShotsVariable, folder, MAX_PATH);
  std::wstring file = std::wstring(folder) + L"\\" + name;
  return shot.Save(file.c_str(), &kPngEncoder, nullptr) == Gdiplus::Ok;
}

void MoveTo(HWND hwnd, POINT client) {
  SetForegroundWindow(hwnd);
  velox_test::MovePointer(hwnd, client);
}

void ClickAt(HWND hwnd, POINT client) { velox_test::ClickPointer(hwnd, client); }

POINT CenterOf(IUnknown* scope, WORD id) {
  RECT r = {};
  EngineFn<PFN_SandboxWeaveElementRect>("SandboxWeaveElementRect")(scope, id, &r);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

Host::Host() {
  GetSharedWeaveLoader().CreateInstance(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder,
                                        reinterpret_cast<void**>(&builder));
  if (!builder) return;
  std::wstring layout = SuiteRoot() + L"\\Config\\newui\\themes\\default\\VeloxOpt\\RowsHost.xml";
  builder->CreateWindowFromXml(CComBSTR(layout.c_str()), 0, 0, &host);
  if (!host) return;
  CComPtr<IUnknown> r;
  host->GetRoot(&r);
  host->GetWindow(&hwnd);
  if (r) r->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&root));
  list = Find(root, 60);
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  Drain();
}

Host::~Host() {
  list.Release();
  root.Release();
  if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
  host.Release();
  builder.Release();
  Drain();
}

}  // namespace rows_test
