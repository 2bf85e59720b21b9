// What the rich-list row tests share: the fixture suite they run in (a copy
// of the test executable beside the stand-in engine and the sandbox theme),
// a host window with a list element the rows are built under, a recording
// ListItemEventCallback, waits on messages and screenshots.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "iface/weave/weaveiface.h"
#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "sandbox/weaves/weaves_test.h"
#include "pages/optimise/panelcallbacks.h"
#include "tests/common/message_pump.h"
#include "tests/common/weave_suite.h"

namespace rows_test {

constexpr velox_test::FixtureSuite kSuite(L"VELOX_RICHROWS_SUITE");

// 1 when the shared loader is bound to the fixture suite (done once).
int SharedLoader();
// Runs the cases matching `filter` in a fresh fixture suite, expecting them
// all to pass.
void RunInSuite(const std::wstring& filter);

using velox_test::DrainMessages;
using velox_test::DumpWeaveTree;
using velox_test::EngineFn;
using velox_test::PumpUntil;
bool Visible(IUnknown* element);
bool Disabled(IUnknown* element);
std::wstring TextOf(IUnknown* element);
std::wstring ImageOf(IUnknown* element);  // the "image=" field of the dump, or empty
CComPtr<IWeaveElement> Find(IUnknown* scope, WORD id);
bool SaveWindowPng(HWND hwnd, const wchar_t* name);
// Real pointer input in client coordinates of the window.
void MoveTo(HWND hwnd, POINT client);
void ClickAt(HWND hwnd, POINT client);
POINT CenterOf(IUnknown* scope, WORD id);

// A shown host window (1220 x 640) with a scrolling list element 60 at the
// layout's top-left, laid out like the page's rich list: by default a list
// as tall as its rows in a scrolling panel, or "RowsScrollingHost.xml", a
// list of fixed height that scrolls itself.
struct Host : velox_test::WeaveHostWindow {
  explicit Host(const wchar_t* layoutName = L"RowsHost.xml");
  ~Host();
  CComPtr<IWeaveElement> list;
};

class RecordingList final : public ListItemEventCallback {
 public:
  void OnIgnoreItem(IOptItem*) override { calls.push_back(L"OnIgnoreItem"); }
  void OnCheckChanged(IOptItem*, int value) override { calls.push_back(L"OnCheckChanged " + std::to_wstring(value)); }
  void OnSoftItemCheckChanged(IOptSoftItem*, int value, int flag) override {
    calls.push_back(L"OnSoftItemCheckChanged " + std::to_wstring(value) + L" " + std::to_wstring(flag));
  }
  void OnToggleDetails(IOptSoftItem*, IWeaveElement*) override { calls.push_back(L"OnToggleDetails"); }
  void OnIgnoreGroup(IOptSoftItem*, CRichListItemBase*) override { calls.push_back(L"OnIgnoreGroup"); }
  int AreItemsOptimized(const std::set<IOptItem*>&) override { return 0; }
  void OnTitleAnimationDone(CRichListItemBase*) override { calls.push_back(L"OnTitleAnimationDone"); }
  void RefreshLayout(CRichListItemBase*) override { calls.push_back(L"RefreshLayout"); }
  int CloseOpenDetails(HANDLE* event) override {
    calls.push_back(L"CloseOpenDetails");
    if (!closeEvent) return 0;
    *event = closeEvent;
    return 1;
  }
  std::vector<std::wstring> calls;
  HANDLE closeEvent = nullptr;  // handed out when set
};

}  // namespace rows_test
