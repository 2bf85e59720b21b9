// What the benches on the stand-in UI engine share: a file written whole,
// and a host window built from a small layout in the shared loader's theme,
// under whose element the measured page is built.
#pragma once

#include <windows.h>

#include <string>

#include "platform/atlcom.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

// False when the file could not be written whole.
inline bool WriteBenchFile(const std::wstring& path, const std::string& bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(f);
  return ok && written == bytes.size();
}

struct BenchHostWindow {
  std::wstring layout;
  CComPtr<IWeaveWindowHost> host;
  CComPtr<IWeaveElement> root;
  HWND hwnd = nullptr;

  // Writes the layout as VeloxOpt\BenchHost.xml of the loaded theme and
  // builds the window from it; false without a window.
  bool Build(const std::string& layoutXml) {
    CWeaveUILoader& loader = GetSharedWeaveLoader();
    layout = std::wstring(loader.GetThemeFolder().GetString()) + L"\\VeloxOpt\\BenchHost.xml";
    if (!WriteBenchFile(layout, layoutXml)) return false;
    CComPtr<IWeaveLayoutBuilder> builder;
    loader.CreateInstance(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder, reinterpret_cast<void**>(&builder));
    if (!builder || FAILED(builder->CreateWindowFromXml(CComBSTR(layout.c_str()), 0, 0, &host)) || !host) return false;
    CComPtr<IUnknown> r;
    host->GetRoot(&r);
    host->GetWindow(&hwnd);
    if (r) r->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&root));
    return true;
  }
  CComPtr<IWeaveElement> Find(WORD id) const { return FindWeaveDescendant(root, id); }

  // The elements go before their window, then the layout file.
  ~BenchHostWindow() {
    root.Release();
    if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
    host.Release();
    if (!layout.empty()) DeleteFileW(layout.c_str());
  }
};
