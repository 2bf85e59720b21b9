// A recording IMainPanelCallback for the one-click page's sub-panels: each
// call appends its name (and arguments) to `calls`; shared values are kept
// as the main panel keeps them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "pages/optimise/panelcallbacks.h"
#include "iface/weave/weaveiface.h"
#include "platform/atlcom.h"

namespace velox_test {

// Stands in for the main panel and records what a sub-panel asks of it. Commands run through Log,
// so `calls` holds them in the order they came, while the three queries answer without leaving a
// trace there. Only SetSharedValue, RetainObject, BindHeaderElements and ShowOptimizePage also
// change state that a test can read back.
class FakeMainPanel : public IMainPanelCallback {
 public:
  std::vector<std::wstring> calls;
  std::map<CString, int> shared;
  // Holds a reference to each element until the fake is destroyed; an element passed twice is
  // listed twice.
  std::vector<CComPtr<IWeaveElement>> retained;
  CComPtr<IWeaveElement> header;
  // Run inside ShowOptimizePage, as the page hands over its callback there.
  IOptPanelCallback* pageOnShow = nullptr;
  // The variable that ShowOptimizePage fills with pageOnShow; while null, the call is only logged.
  IOptPanelCallback** pageSlot = nullptr;

  void ShowNoResultPanel() override { Log(L"ShowNoResultPanel"); }
  void RestartScan() override { Log(L"RestartScan"); }
  void EnterBusyState() override { Log(L"EnterBusyState"); }
  void LeaveBusyState(int, int, int) override { Log(L"LeaveBusyState"); }
  void ShowProblemState() override { Log(L"ShowProblemState"); }
  void ShowCleanState() override { Log(L"ShowCleanState"); }
  void SetCheckAllState(int) override { Log(L"SetCheckAllState"); }
  void RefreshHeaderLinks(int) override { Log(L"RefreshHeaderLinks"); }
  void RefreshHeaderCounts() override { Log(L"RefreshHeaderCounts"); }
  void HideCheckAll() override { Log(L"HideCheckAll"); }
  // SetSharedValue(L"a", 3) logs "SetSharedValue a=3" and stores 3 under "a". A null name is
  // logged as "(null)" but stores nothing.
  void SetSharedValue(const wchar_t* name, int value) override {
    Log(std::wstring(L"SetSharedValue ") + (name ? name : L"(null)") + L"=" + std::to_wstring(value));
    if (name) shared[CString(name)] = value;
  }
  // Returns a copy, so a caller does not see values set later.
  std::map<CString, int> GetSharedValues() override { return shared; }
  void RetainObject(IWeaveElement* image) override {
    Log(L"RetainObject");
    retained.push_back(image);
  }
  void ShowOptimizePage() override {
    Log(L"ShowOptimizePage");
    // Written before the call returns, so the caller can use the callback straight afterwards.
    if (pageSlot) *pageSlot = pageOnShow;
  }
  void DisableHeaderButtons() override { Log(L"DisableHeaderButtons"); }
  void NotifyStartPanel() override { Log(L"NotifyStartPanel"); }
  void EnableHeaderButtons(int, int, int) override { Log(L"EnableHeaderButtons"); }
  void ShowHistoryPage() override { Log(L"ShowHistoryPage"); }
  void BindHeaderElements(IWeaveElement* root) override {
    Log(L"BindHeaderElements");
    header = root;
  }
  void StartPendingScan() override { Log(L"StartPendingScan"); }
  void SelectHistoryTab() override { Log(L"SelectHistoryTab"); }
  void HideResultPanels() override { Log(L"HideResultPanels"); }
  int IsBuiltInSystemItem(const wchar_t*) override { return 0; }
  int IsImeTipConfigured() override { return 0; }
  void StartJumpHint() override { Log(L"StartJumpHint"); }
  void StopJumpHint() override { Log(L"StopJumpHint"); }

  void Log(const std::wstring& s) { calls.push_back(s); }
};

}  // namespace velox_test
