#include "tests/common/message_pump.h"
#include "tests/common/pointer_input.h"
#include "tests/pages/optimise/rows_fixture.h"

#include <gdiplus.h>

#include "module/suite/suite.h"
#include "tests/common/suite_layout.h"
#include "tests/common/weave_suite.h"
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
// The page's own list: a fixed height that scrolls its rows itself.
const wchar_t kScrollingHostLayout[] =
    LR"XML(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" width="1220" height="640" visible="false" background="#F4F6F9">
  <list id="60" rect="20,10,1200,630"/>
</layout>
)XML";

DWORD StyleOf(IUnknown* e) {
  CComPtr<IWeaveElement> el;
  if (e) e->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&el));
  DWORD s = 0;
  if (el) el->GetStyle(&s);
  return s;
}

}  // namespace

bool InSuite() { return velox_test::HasEnvironmentValue(kSuiteVariable); }

std::wstring SuiteRoot() { return velox_test::EnvironmentValue(kSuiteVariable); }

int SharedLoader() {
  static int result = [] {
    DriverQueryForTesting().Publish(velox_test::TrustEverything);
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
  std::wstring theme;
  std::wstring root = velox_test::NewThemedSuiteFolder(L"velox-richrows", &theme);
  velox_test::WriteUtf8(theme + L"\\VeloxOpt\\RowsHost.xml", kHostLayout);
  velox_test::WriteUtf8(theme + L"\\VeloxOpt\\RowsScrollingHost.xml", kScrollingHostLayout);
  velox_test::CopyThisExecutable(root + L"\\richrows_child.exe");
  velox_test::CopyFromBin(L"wbxkernl.dll", root + L"\\WrenBox");
  // The suite's XML objects: without them a theme package's scan
  // configuration does not load at all.
  velox_test::CopyFromBin(L"VantalConf.dll", root);
  const velox_test::CopyRun run =
      velox_test::RunCopy(root + L"\\richrows_child.exe", std::wstring(L"--gtest_color=no --gtest_filter=") + filter,
                          {{kSuiteVariable, root}, {kShotsVariable, velox_test::WorkingFolder()}}, 240000);
  velox_test::RemoveTree(root);
  return run.started ? run.code : 1;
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

Host::Host(const wchar_t* layoutName) {
  GetSharedWeaveLoader().CreateInstance(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder,
                                        reinterpret_cast<void**>(&builder));
  if (!builder) return;
  std::wstring layout = SuiteRoot() + L"\\Config\\newui\\themes\\default\\VeloxOpt\\" + layoutName;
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
