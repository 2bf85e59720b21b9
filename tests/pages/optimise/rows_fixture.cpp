/*
 * Runs the row tests in a child program and gives them a window with a list to put rows in.
 * RunInSuite writes the two host layouts into the suite's theme, copies the DLLs and starts the
 * child with a test filter. There SharedLoader loads the theme and the row resources, and a Host
 * opens one of the layouts. The other helpers find, read, click or photograph elements in that
 * window.
 */
#include "tests/common/message_pump.h"
#include "tests/common/png_image.h"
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

// The list starts with no height and sizes itself to its rows, leaving the scrolling to the
// element around it. Its width of 1180 is the scroll's 1200 less 20.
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

// Null, or an object that is no Weave element, gives 0. Visible and Disabled then both answer
// false, so a false from Visible can also mean that the element was not found.
DWORD StyleOf(IUnknown* e) {
  CComPtr<IWeaveElement> el;
  if (e) e->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&el));
  DWORD s = 0;
  if (el) el->GetStyle(&s);
  return s;
}

}  // namespace

int SharedLoader() {
  // The static runs this once per process and keeps the outcome, so after a failure later callers
  // get 0 again without another try.
  static int result = [] {
    // As the page does before it builds its rows: the theme, then the row
    // resources.
    if (velox_test::InitSharedLoaderWithThemeAt(kSuite.Root()) != 1) return 0;
    // The path is built from the loader's theme folder, so the theme has to be set up first.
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
  // The child gets the picture folder through this variable, and SaveWindowPng reads it back
  // there.
  suite.RunCases(L"richrows_child.exe", filter, {{kShotsVariable, velox_test::WorkingFolder()}});
}

bool Visible(IUnknown* e) { return (StyleOf(e) & kWeaveStyleVisible) != 0; }
bool Disabled(IUnknown* e) { return (StyleOf(e) & kWeaveStyleDisabled) != 0; }

std::wstring TextOf(IUnknown* e) {
  CComPtr<IWeaveControl> c;
  if (e) e->QueryInterface(IID_IWeaveControl, reinterpret_cast<void**>(&c));
  return c ? std::wstring(GetWeaveControlText(c).GetString()) : std::wstring();
}

std::wstring ImageOf(IUnknown* e) {
  std::wstring d = DumpWeaveTree(e);
  // Keeps the first line of the dump, so that an image listed further down is not taken for this
  // element's own.
  d = d.substr(0, d.find(L'\n'));
  size_t at = d.find(L"image=");
  return at == std::wstring::npos ? std::wstring() : d.substr(at);
}

CComPtr<IWeaveElement> Find(IUnknown* scope, WORD id) {
  CComPtr<IWeaveElement> e;
  if (scope) scope->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&e));
  return e ? FindWeaveDescendant(e, id) : CComPtr<IWeaveElement>();
}

bool SaveWindowPng(HWND hwnd, const wchar_t* name) {
  return velox_test::SaveClientPng(hwnd, velox_test::EnvironmentValue(kShotsVariable) + L"\\" + name);
}

void MoveTo(HWND hwnd, POINT client) {
  SetForegroundWindow(hwnd);
  velox_test::MovePointer(hwnd, client);
}

void ClickAt(HWND hwnd, POINT client) { velox_test::ClickPointer(hwnd, client); }

POINT CenterOf(IUnknown* scope, WORD id) {
  // Starts as zeros, so the centre comes out as 0,0 if the engine leaves the rectangle unfilled.
  RECT r = {};
  EngineFn<PFN_SandboxWeaveElementRect>("SandboxWeaveElementRect")(scope, id, &r);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

Host::Host(const wchar_t* layoutName) : WeaveHostWindow(kSuite.ThemeFolder() + L"\\VeloxOpt\\" + layoutName) {
  list = Find(60);
  // Shows the window without activating it; MoveTo brings it to the front when a test needs that.
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  DrainMessages();
}

// The window goes before the host and builder that made it.
Host::~Host() {
  list.Release();
  root.Release();
  // The window may already be gone by now, so it is destroyed only if the handle still names one.
  if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
  hwnd = nullptr;
  host.Release();
  builder.Release();
  DrainMessages();
}

}  // namespace rows_test
