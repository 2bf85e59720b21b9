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

int SharedLoader() {
  static int result = [] {
    // As the page does before it builds its rows: the theme, then the row
    // resources.
    if (velox_test::InitSharedLoaderWithThemeAt(kSuite.Root()) != 1) return 0;
    CString resources = GetSharedWeaveLoader().GetThemeFolder() + L"\\VeloxOpt\\ResouceNew.xml";
    return SUCCEEDED(LoadWeaveResources(GetSharedListResources(), resources)) ? 1 : 0;
  }();
  return result;
}

void RunInSuite(const std::wstring& filter) {
  velox_test::ParentSuite suite(kSuite, L"velox-richrows");
  velox_test::WriteUtf8(suite.theme + L"\\VeloxOpt\\RowsHost.xml", kHostLayout);
  velox_test::WriteUtf8(suite.theme + L"\\VeloxOpt\\RowsScrollingHost.xml", kScrollingHostLayout);
  velox_test::CopyFromBin(L"wbxkernl.dll", suite.root + L"\\WrenBox");
  // The suite's XML objects: without them a theme package's scan
  // configuration does not load at all.
  velox_test::CopyFromBin(L"VantalConf.dll", suite.root);
  suite.RunCases(L"richrows_child.exe", filter, {{kShotsVariable, velox_test::WorkingFolder()}});
}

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
  std::wstring layout = kSuite.Root() + L"\\Config\\newui\\themes\\default\\VeloxOpt\\" + layoutName;
  builder->CreateWindowFromXml(CComBSTR(layout.c_str()), 0, 0, &host);
  if (!host) return;
  CComPtr<IUnknown> r;
  host->GetRoot(&r);
  host->GetWindow(&hwnd);
  if (r) r->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&root));
  list = Find(root, 60);
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  DrainMessages();
}

Host::~Host() {
  list.Release();
  root.Release();
  if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
  host.Release();
  builder.Release();
  DrainMessages();
}

}  // namespace rows_test
