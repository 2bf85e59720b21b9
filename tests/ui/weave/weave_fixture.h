// A fixture suite with the stand-in UI engine for the animation, pulse, tab
// bar and custom-drawing tests: a fresh folder with the engine, its proxy
// and the theme files, the shared loader bound to it, and a host window
// built from a layout of the test.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "module/suite/suite.h"
#include "platform/atlcom.h"
#include "sandbox/weaves/weaves_test.h"
#include "tests/common/png_image.h"
#include "tests/common/suite_layout.h"
#include "tests/common/weave_suite.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace weave_test {

using velox_test::EngineFn;

struct FixtureFile {
  std::wstring relative;  // under the theme folder
  std::string bytes;
};

// One suite per test executable; the shared loader is initialised with it.
struct Suite {
  std::wstring root, theme;
  int initResult = 0;
  explicit Suite(const std::vector<FixtureFile>& files) {
    root = velox_test::NewWeaveSuiteFolder(L"velox-weaveanim", &theme);
    velox_test::WriteUtf8(theme + L"\\theme_veloxopt2.xml", L"<theme/>");
    for (auto& f : files) velox_test::WriteFileBytes(theme + L"\\" + f.relative, f.bytes);
    initResult = velox_test::InitSharedLoaderAt(root);
  }
};

using velox_test::RemoveTree;

// The executable's suite with the layouts of all its tests: "Anim.xml" (two
// scrolling lists and a panel of slides), "Tabs.xml" (a tab bar),
// "Custom.xml" (parents of drawn elements), the row resources naming the
// progress images (a file and a theme-package entry). Removed at the end.
Suite& S();

using velox_test::MakePng;

// Layout files are built with the theme (so the package's entries are in
// the storage) and the row resources loaded into the shared slot.
class WeaveTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

inline std::string Utf8(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, &s[0], n, nullptr, nullptr);
  return s;
}

using HostWindow = velox_test::WeaveHostWindow;
using velox_test::AlphaOf;
using velox_test::HeightOf;
using velox_test::RectOf;
using velox_test::Visible;

inline ULONG RefCount(IUnknown* p) {
  p->AddRef();
  return p->Release();
}

// A detached panel of the engine, for new list rows.
inline CComPtr<IWeaveElement> NewPanel(const RECT& rect, WORD id) {
  CComPtr<IWeaveElement> e;
  IWeaveApplication* app = GetSharedWeaveLoader().application;
  if (app) app->CreateObject(CLSID_WeaveElement, IID_IWeaveElement, CComBSTR(L"default"), reinterpret_cast<void**>(&e));
  if (e) {
    e->SetId(id);
    e->SetRect(&rect, FALSE);
  }
  return e;
}

// Runs the thread's messages (timers included) until done() holds; gives up
// after `limit` ms without it.
inline bool PumpUntil(const std::function<bool()>& done, DWORD limit = 5000) {
  DWORD start = GetTickCount();
  while (!done()) {
    DWORD spent = GetTickCount() - start;
    if (spent >= limit) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, limit - spent, QS_ALLINPUT);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
      if (done()) return true;
    }
  }
  return true;
}

// Drops queued timer messages of earlier cases.
inline void DrainMessages() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// The client area of a window as drawn now, saved as PNG beside the tests.
bool SaveWindowPng(HWND hwnd, const std::wstring& file);

}  // namespace weave_test
