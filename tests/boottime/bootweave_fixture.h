// The boot-time views of the UI engine under the stand-in engine, in a copy
// of the test executable placed in a fixture suite (beside a
// "RezuveRadi.exe"), so that the views' own loaders find the suite as the
// module would. The parent case lays the suite out with the sandbox theme
// and runs the copy; the cases run there. Also: PNG pictures made by the
// test, a white DIB read back by pixels, message pumps that wait for a
// condition.
#pragma once

#include <windows.h>

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/common/dib_canvas.h"
#include "module/suite/suite.h"
#include "platform/atlcom.h"
#include "sandbox/weaves/weaves_test.h"
#include "tests/common/message_pump.h"
#include "tests/common/png_image.h"
#include "tests/common/pointer_input.h"
#include "tests/common/suite_layout.h"
#include "tests/common/weave_suite.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace bootweave {

constexpr velox_test::FixtureSuite kSuite(L"VELOX_BOOTWEAVE_SUITE");
// Where screenshots go: the working folder of the parent.
inline std::wstring ShotFolder() { return velox_test::EnvironmentValue(L"VELOX_BOOTWEAVE_SHOTS"); }

using velox_test::DrainMessages;
using velox_test::EngineFn;
using velox_test::PumpUntil;

// The shared loader bound to the suite and the theme loaded, once.
inline bool SharedReady() {
  static const int ready = velox_test::InitSharedLoaderWithThemeAt(kSuite.Root());
  return ready == 1;
}

inline std::string Utf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &s[0], n, nullptr, nullptr);
  return s;
}

using velox_test::MakePng;

// A solid picture written under the theme folder; its full path.
inline std::wstring SolidPicture(const std::wstring& relative, int width, int height, COLORREF colour) {
  std::wstring path = kSuite.ThemeFolder() + L"\\" + relative;
  uint32_t argb =
      0xFF000000u | (uint32_t(GetRValue(colour)) << 16) | (uint32_t(GetGValue(colour)) << 8) | GetBValue(colour);
  velox_test::MakeFolders(path.substr(0, path.rfind(L'\\')));
  velox_test::WriteFileBytes(path, MakePng(width, height, [&](int, int) { return argb; }));
  return path;
}

// A white 32-bit DIB to draw into, read back as COLORREF.
using Canvas = velox_test::DibCanvas;

// A pop-up window built from a layout of the suite's theme folder.
struct HostWindow : velox_test::WeaveHostWindow {
  explicit HostWindow(const std::wstring& layoutPath) : WeaveHostWindow(layoutPath) {}
  // The host goes before its window.
  ~HostWindow() {
    root.Release();
    host.Release();
  }
};

inline RECT RectOf(IWeaveElementBase* e) {
  RECT r = {-1, -1, -1, -1};
  if (e) e->GetRect(&r);
  return r;
}
inline DWORD StyleOf(IWeaveElement* e) {
  DWORD s = 0;
  if (e) e->GetStyle(&s);
  return s;
}
inline bool Visible(IWeaveElement* e) { return (StyleOf(e) & kWeaveStyleVisible) != 0; }
inline std::wstring TextOf(IWeaveElement* e) {
  CComPtr<IWeaveControl> c;
  if (e) e->QueryInterface(IID_IWeaveControl, reinterpret_cast<void**>(&c));
  return c ? std::wstring(GetWeaveControlText(c).GetString()) : std::wstring();
}
using velox_test::DumpWeaveTree;

// Windows as they draw themselves (PrintWindow), each with its child
// windows, placed at their screen positions over a white area; saved as
// PNG in the shot folder.
inline bool SaveWindowsPng(const RECT& area, std::initializer_list<HWND> windows, const wchar_t* name) {
  std::wstring folder = ShotFolder();
  if (folder.empty()) return false;
  MakePng(1, 1, [](int, int) { return 0xFF000000u; });  // starts GDI+
  const int w = area.right - area.left, h = area.bottom - area.top;
  if (w <= 0 || h <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(memory, bitmap);
  RECT all = {0, 0, w, h};
  FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  auto print = [&](HWND hwnd) {
    RECT r = {};
    if (!hwnd || !IsWindowVisible(hwnd) || !GetWindowRect(hwnd, &r)) return;
    HDC part = CreateCompatibleDC(screen);
    HBITMAP picture = CreateCompatibleBitmap(screen, r.right - r.left, r.bottom - r.top);
    HGDIOBJ was = SelectObject(part, picture);
    PrintWindow(hwnd, part, 0);
    BitBlt(memory, r.left - area.left, r.top - area.top, r.right - r.left, r.bottom - r.top, part, 0, 0, SRCCOPY);
    SelectObject(part, was);
    DeleteObject(picture);
    DeleteDC(part);
  };
  for (HWND hwnd : windows) {
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    print(hwnd);
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) print(child);
  }
  SelectObject(memory, old);
  bool saved = false;
  {
    Gdiplus::Bitmap shot(bitmap, nullptr);
    saved = shot.Save((folder + L"\\" + name).c_str(), &velox_test::PngEncoderClsid(), nullptr) == Gdiplus::Ok;
  }
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return saved;
}

// Real pointer input, in screen coordinates.
using velox_test::MovePointer;
inline void ClickAt(POINT screen) { velox_test::ClickPointer(screen); }
// A point inside an element, in screen coordinates.
inline POINT ScreenPointIn(IUnknown* scope, HWND host, WORD id, LONG dx, LONG dy) {
  RECT r = {};
  EngineFn<PFN_SandboxWeaveElementRect>("SandboxWeaveElementRect")(scope, id, &r);
  POINT p = {r.left + dx, r.top + dy};
  ClientToScreen(host, &p);
  return p;
}

// The parent's part: a fresh suite with the engine, its proxy, the
// configuration module, the kernel and the sandbox theme; the copy runs the
// cases matching `filter` (or VELOX_BOOTWEAVE_FILTER) and must pass.
inline void RunCasesInFixtureSuite(const wchar_t* filter) {
  velox_test::ParentSuite suite(kSuite, L"velox-bootweave");
  velox_test::CopyFromBin(L"VantalConf.dll", suite.root);
  for (const wchar_t* f : {L"wbxkernl.dll", L"startup_entries.txt"})
    velox_test::CopyFromBin(f, suite.root + L"\\WrenBox");
  suite.RunCases(L"bootweave_child.exe", velox_test::ChosenFilter(L"VELOX_BOOTWEAVE_FILTER", filter),
                 {{L"VELOX_BOOTWEAVE_SHOTS", velox_test::WorkingFolder()}});
}

// Cases skip themselves outside the copy.
#define BOOTWEAVE_IN_SUITE()                                               \
  do {                                                                     \
    if (!::bootweave::kSuite.InCopy()) GTEST_SKIP() << "runs in the copy"; \
    ASSERT_TRUE(::bootweave::SharedReady());                               \
  } while (0)

}  // namespace bootweave
