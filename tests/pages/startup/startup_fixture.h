// Shared by the startup item action tests: a fixture suite whose stand-in
// kernel serves the case file's startup entries, the stand-in engine's
// readings, a host window for the pages, real pointer input, waiting on
// messages and screenshots. The cases run in a copy of the test executable
// placed in that suite.
#pragma once

#include <windows.h>

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/explorercatalogue.h"
#include "engine/explorerruns.h"
#include "engine/startupitem.h"
#include "module/suite/kernel.h"
#include "module/suite/suite.h"
#include "pages/startup/runspage.h"
#include "pages/startup/startpage.h"
#include "sandbox/weaves/weaves_test.h"
#include "tests/common/message_pump.h"
#include "tests/common/png_image.h"
#include "tests/common/pointer_input.h"
#include "tests/common/suite_layout.h"
#include "tests/common/weave_suite.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace startup_test {

constexpr velox_test::FixtureSuite kSuite(L"VELOX_STARTUP_ACTIONS_SUITE");
constexpr wchar_t kShotsVariable[] = L"VELOX_STARTUP_ACTIONS_SHOTS";

using velox_test::DrainMessages;
using velox_test::PumpUntil;

// The folder of the suite this copy runs in, set once by SharedStartupLoader
// for the whole process.
inline std::wstring& StartupSuiteRoot() {
  static std::wstring root;
  return root;
}

// XML documents of the suite's own configuration module.
inline HRESULT FixtureDocument(IConfXmlDocument** out) {
  static HMODULE conf = LoadLibraryW((StartupSuiteRoot() + L"\\VantalConf.dll").c_str());
  auto create =
      conf ? reinterpret_cast<HRESULT(__stdcall*)(REFGUID, void**)>(GetProcAddress(conf, "CreateObject")) : nullptr;
  return create ? create(IID_IConfXmlDocument, reinterpret_cast<void**>(out)) : E_FAIL;
}

// The shared engine loader over `suite`, the suite's kernel, and its plug-in
// catalogue and XML documents for the explorer entries, once; what the
// loader's Init answered.
inline int SharedStartupLoader(const velox_test::FixtureSuite& suite) {
  static const int result = [&suite] {
    StartupSuiteRoot() = suite.Root();
    const int r = velox_test::InitSharedLoaderAt(StartupSuiteRoot());
    velox_test::BindSuiteKernelAt(StartupSuiteRoot());
    ExplorerCatalogueFolderForTesting().Publish(StartupSuiteRoot().c_str());
    ExplorerDocumentFactoryForTesting().Publish(&FixtureDocument);
    return r;
  }();
  return result;
}
inline int SharedLoader() { return SharedStartupLoader(kSuite); }

class InSuiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kSuite.InCopy()) GTEST_SKIP() << "runs in the fixture suite";
    ASSERT_EQ(SharedLoader(), 1);
    ASSERT_NE(g_pfnWbxPlugin, nullptr);
  }
};

// --- Engine readings ---------------------------------------------------------

using velox_test::DumpWeaveTree;
inline std::wstring Looks(IUnknown* e) {
  wchar_t buf[512] = {};
  velox_test::EngineFn<PFN_SandboxWeaveLooks>("SandboxWeaveLooks")(e, buf, 512);
  return buf;
}
// The colour theme of an element.
inline std::wstring ThemeOf(IUnknown* e) {
  std::wstring l = Looks(e);
  size_t a = l.find(L"theme="), b = l.find(L';');
  return a == 0 && b != std::wstring::npos ? l.substr(6, b - 6) : std::wstring();
}
inline std::wstring BkThemeOf(IUnknown* e) {
  std::wstring l = Looks(e);
  size_t a = l.find(L";bktheme="), b = l.find(L";bkimage=");
  return a != std::wstring::npos && b != std::wstring::npos ? l.substr(a + 9, b - a - 9) : std::wstring();
}
inline std::wstring ImageOf(IWeaveElement* e) {
  std::wstring d = DumpWeaveTree(e);
  d = d.substr(0, d.find(L'\n'));
  size_t at = d.find(L"image=\"");
  return at == std::wstring::npos ? std::wstring() : d.substr(at + 7, d.find(L'"', at + 7) - at - 7);
}
inline bool EndsWith(const std::wstring& s, const std::wstring& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
inline CComPtr<IWeaveElement> Part(IWeaveElement* scope, WORD id) { return FindWeaveChildElement(scope, id, 1); }
inline std::wstring TextOf(IWeaveElement* scope, WORD id) { return velox_test::ControlTextOf(Part(scope, id)); }
inline CComPtr<IWeaveElement> ChildAt(IWeaveElement* list, ULONG i) {
  CComVariant index{LONG(i)};
  CComPtr<IWeaveElement> child;
  if (list) list->GetChildAt(index, &child);
  return child;
}
inline DWORD_PTR DataOf(IWeaveElement* e) {
  DWORD_PTR data = 0;
  if (e) e->GetUserData(&data);
  return data;
}
inline LONG ContentHeight(IWeaveElement* list) {
  CComPtr<IWeaveContainer> c = QueryWeave<IWeaveContainer>(list, IID_IWeaveContainer);
  LONG h = 0;
  if (c) c->GetContentHeight(&h);
  return h;
}
// A click as the engine reports it, without the pointer.
inline BOOL Click(IWeaveElement* scope, WORD id) {
  return velox_test::EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick")(scope, id);
}
// Held, a list keeps the content height the page reports instead of
// measuring its rows again, as the engine's own list does.
inline void HoldListLayout(IWeaveElement* list, bool hold) {
  if (list) list->ModifyState(hold ? 0xFFF0 : 0, hold ? 0 : 0xFFF0, FALSE);
}
inline POINT CenterIn(IUnknown* scope, WORD id) {
  RECT r = {};
  velox_test::EngineFn<PFN_SandboxWeaveElementRect>("SandboxWeaveElementRect")(scope, id, &r);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}
inline RECT ClientRectIn(IUnknown* scope, WORD id) {
  RECT r = {};
  velox_test::EngineFn<PFN_SandboxWeaveElementRect>("SandboxWeaveElementRect")(scope, id, &r);
  return r;
}

// --- Pointer and screenshots -----------------------------------------------------

inline void MoveTo(HWND hwnd, POINT client) { velox_test::MovePointer(hwnd, client); }
inline void ClickAt(HWND hwnd, POINT client) { velox_test::ClickPointer(hwnd, client); }

inline bool SaveWindowPng(HWND hwnd, const wchar_t* name) {
  return velox_test::SaveClientPng(hwnd, velox_test::EnvironmentValue(kShotsVariable) + L"\\" + name);
}

// --- Windows and callbacks ---------------------------------------------------------

// The host window the pages are built under (its panel 7).
struct Host : velox_test::TestHostWindow {
  Host() : TestHostWindow(kSuite.ThemeFolder()) {}
};

class FakeTabSel final : public ITabSelChangeCallback {
 public:
  int current = 0;
  void OnDataChanged() override {}
  void ResetView() override {}
  int GetCurrentTab() override { return current; }
};

class RecordingTabNumbers final : public ITabNumberCallback {
 public:
  int updates = 0;
  std::vector<IStartPage*> senders;
  void UpdateTabNumbers() override { ++updates; }
  void NotifyItemsChanged(IStartPage* sender) override { senders.push_back(sender); }
};

// Builds `page` under the host's panel with its owner and callbacks, then
// waits until every run entry the service has has its row.
inline BOOL CreatePageWithRunRows(CRunsPage& page, Host& host, IPageHeaderCallback* owner,
                                  ITabSelChangeCallback* tabSel, ITabNumberCallback* tabs) {
  page.owner = owner;
  page.SetTabSelCallback(tabSel);
  page.SetTabNumberCallback(tabs);
  RECT r = {0, 50, 940, 520};
  CComPtr<IWeaveElement> root;
  const BOOL created = page.Create(host.parent, &r, &root);
  if (created)
    PumpUntil([&] {
      IStartupGroup* runs = page.model() ? page.model()->FindGroup(L"启动项") : nullptr;
      return runs && runs->GetCount() > 0 && GetWeaveChildCount(page.list()) == ULONG(runs->GetCount());
    });
  return created;
}

// --- The parent ------------------------------------------------------------------------

inline std::string Utf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

// Lays out the suite with `entries` as the kernel's startup entry table and
// `catalogue` as the plug-in catalogue, runs the copy with `filter` and
// removes the suite.
inline void RunInFixtureSuite(const std::wstring& entries, const std::wstring& catalogue, const std::wstring& filter) {
  velox_test::ParentSuite suite(kSuite, L"velox-startup-actions");
  const std::wstring& root = suite.root;
  velox_test::WriteUtf8(suite.theme + L"\\VeloxOpt\\TestHost.xml",
                        L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                        L"<layout id=\"1\" width=\"960\" height=\"560\" visible=\"false\" background=\"#FFFFFF\">\n"
                        L"  <panel id=\"7\" rect=\"0,0,960,560\"/>\n</layout>\n");
  velox_test::CopyFromBin(L"VantalConf.dll", root);
  velox_test::CopyFromBin(L"wbxkernl.dll", root + L"\\WrenBox");
  velox_test::WriteFileBytes(root + L"\\WrenBox\\startup_entries.txt", Utf8(entries));
  velox_test::CopyFromBin(L"WbxCoravels.dll", root + L"\\WrenBox");
  velox_test::WriteFileBytes(root + L"\\WrenBox\\WbxCoravels.txt", "default=firefox.exe\n");
  std::string scrambled = Utf8(catalogue);
  ScrambleCatalogue(reinterpret_cast<uint8_t*>(&scrambled[0]), scrambled.size());
  velox_test::WriteFileBytes(root + L"\\explugin.dat", scrambled);

  suite.RunCases(L"startup_actions_child.exe", filter, {{kShotsVariable, velox_test::WorkingFolder()}}, 250000);
}

}  // namespace startup_test
