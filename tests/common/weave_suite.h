// Shared by the tests against the stand-in UI engine: a fresh folder laid
// out as the suite with the engine and its proxy, the engine's test exports,
// a pop-up window built from a layout file, and element readings.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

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

}  // namespace velox_test
