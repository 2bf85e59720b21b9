// The header counter: change codes handled once each, the record total
// reloaded only after the key changed, and the ignored count.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/common/fake_mainpanel.h"
#include "engine/ignorelist.h"
#include "history/wndcalculate.h"
#include "module/suite/kernel.h"
#include "module/system/regmsg.h"
#include "tests/common/fake_startopt.h"
#include "tests/common/profiling_sink.h"
#include "tests/history/history_fixture.h"

namespace {

using history_test::EngineSuite;
using history_test::PumpUntilSignalled;
using history_test::WriteRecord;
using velox_test::DrainMessages;
using velox_test::FakeEntry;
using velox_test::FakeService;

// Both callback pointers of the counter lead to this one object, so calls from either side land in
// a single ordered list and a test can compare the whole sequence. The overrides with empty bodies
// leave no trace, so such a comparison does not notice them.
class Panels final : public velox_test::FakeMainPanel, public IStartPanelCallback {
 public:
  void RefreshHeaderCounts() override { calls.push_back(L"counts"); }
  void RefreshHeaderLinks(int ignored) override { calls.push_back(L"links " + std::to_wstring(ignored)); }
  // Compares with exact case. The name need not belong to a restore record, which the
  // ignored-items test relies on for its built-in item.
  int IsBuiltInSystemItem(const wchar_t* name) override { return wcscmp(name, L"BuiltInTweak") == 0; }
  void StartJumpHint() override { calls.push_back(L"jump"); }
  void NotifyBootEntryCount(int count) override { calls.push_back(L"boot " + std::to_wstring(count)); }
  void NotifyPagesChanged() override {}
  void RefreshIgnoreList() override {}
  void NotifyOtherPages(ITabSelChangeCallback*) override {}
};

class Counter : public EngineSuite {
 protected:
  void SetUp() override {
    EngineSuite::SetUp();
    // The entries separate two counts: `off` is the one given a change time and makes up the
    // single changed entry in the totals, while `on` and `delayedNoTime` make up the boot count of
    // 2.
    FakeEntry off, on, delayedNoTime;
    off.state = kStartStateDisabled;
    off.changeTime = 1400000000;
    delayedNoTime.state = kStartStateDelayed;
    // The fixture keeps this reference until TearDown, so a test can still read `service->aborts`
    // after the counter is gone.
    service = new FakeService({off, on, delayedNoTime});
  }
  void TearDown() override {
    if (service) service->Release();
    EngineSuite::TearDown();
  }
  // Created, its worker ended and its load taken over.
  CWndCalculate* Created(bool withService = true) {
    auto* w = new CWndCalculate;
    w->SetCallbacks(&panels, &panels);
    if (withService) w->SetService(service);
    EXPECT_NE(w->CreateHidden(), nullptr);
    // A duplicate stays valid for the wait whatever the counter does with its own handle; it is
    // closed below.
    HANDLE worker = w->DuplicateWorkerHandleForTesting();
    EXPECT_NE(worker, nullptr);
    if (worker) {
      EXPECT_TRUE(PumpUntilSignalled(worker));
      CloseHandle(worker);
    }
    // A finished worker may have left messages in the queue. They are delivered first, and only
    // then must the load show as taken over.
    DrainMessages();
    EXPECT_TRUE(w->IsLoadedForTesting());
    return w;
  }
  void Destroy(CWndCalculate* w) {
    if (w->IsWindow()) w->DestroyWindow();
    delete w;
  }
  Panels panels;
  FakeService* service = nullptr;
};

TEST_F(Counter, EachChangeCodeRefreshesTheHeaderOnce) {
  CWndCalculate* w = Created();
  const std::wstring boot = L"boot " + std::to_wstring(2);  // enabled and delayed entries
  struct Step {
    WPARAM wParam;
    LPARAM lParam;
    std::vector<std::wstring> calls;
  } steps[] = {
      {2, 0, {}},
      {4, 1, {}},  // a code 4 with lParam and no 0xFFFE is not the service's
      {4 | (0xFFFEu << 16), 1, {L"counts", L"links 0", boot}},
      {4, 0, {}},
      {5, 0, {L"counts", L"links 0", L"jump", boot}},
      {5, 0, {}},
  };
  // The steps share one window, so their order matters: the plain code 4 after the 0xFFFE one, and
  // the second code 5, find their code already handled and expect no calls.
  for (const Step& s : steps) {
    panels.calls.clear();
    SendMessageW(w->m_hWnd, GetZorbZorbNotifyMsg(), s.wParam, s.lParam);
    EXPECT_EQ(panels.calls, s.calls) << "wParam " << s.wParam << " lParam " << s.lParam;
  }
  Destroy(w);
  EXPECT_EQ(service->aborts, 1);
}

// Counts the profiled calls on each object.
class CallCountingSink final : public CWbxDebuggerDummy {
 public:
  int32_t WBX_CALL Enter(void* iface) override { return ++calls[iface], 0; }
  std::map<void*, int> calls;
};

// The counter's reference on the service is taken and dropped through
// profiled calls, also when another service replaces it.
TEST_F(Counter, TheServiceReferenceIsTakenAndDroppedInsideProfiledCalls) {
  auto* other = new FakeService({});
  // The sink counts by interface pointer, which can differ from the object's own address, so the
  // lookup key is cast to the interface first.
  void* const first = static_cast<IStartOptimize2*>(service);
  void* const second = static_cast<IStartOptimize2*>(other);
  CallCountingSink sink;
  {
    velox_test::ProfilingSinkScope scope(&sink);
    // Declared after the scope, so the counter is destroyed first and its last release still
    // reaches the sink, taking `second` from 1 to 2.
    CWndCalculate w;
    w.SetService(service);
    EXPECT_EQ(1, sink.calls[first]) << "taken";
    w.SetService(other);
    EXPECT_EQ(2, sink.calls[first]) << "dropped for the other";
    EXPECT_EQ(1, sink.calls[second]);
  }
  EXPECT_EQ(2, sink.calls[second]) << "dropped with the counter";
  other->Release();
}

TEST_F(Counter, CodeFourWithoutLParamIsHandled) {
  CWndCalculate* w = Created();
  // The high word is not 0xFFFE, yet with lParam 0 the code is accepted; the marker matters only
  // when lParam is set.
  SendMessageW(w->m_hWnd, GetZorbZorbNotifyMsg(), 4 | (0x1234u << 16), 0);
  EXPECT_EQ(panels.calls.size(), 3u);
  Destroy(w);
}

TEST_F(Counter, RecordsAreReloadedOnlyAfterTheKeyChanged) {
  ASSERT_TRUE(WriteRecord(L"1-1", 1400000000, L"NimbusDrive"));
  CWndCalculate* w = Created();
  EXPECT_EQ(JournalCount(L"restore|Reload"), 1);
  EXPECT_EQ(w->GetTotalOptimizedCount(), 1u + 1u);  // one changed entry, one record
  EXPECT_EQ(JournalCount(L"restore|Reload"), 1);

  // The new record changes the key, so the next total reloads once and rises from 2 to 3; asking
  // again leaves the reload count at 2.
  ASSERT_TRUE(WriteRecord(L"1-2", 1400000100, L"PixelForgeUpdater"));
  EXPECT_EQ(w->GetTotalOptimizedCount(), 1u + 2u);
  EXPECT_EQ(JournalCount(L"restore|Reload"), 2);
  EXPECT_EQ(w->GetTotalOptimizedCount(), 1u + 2u);
  EXPECT_EQ(JournalCount(L"restore|Reload"), 2);
  Destroy(w);
  // Two reloads but one destroy: the same restore object was loaded again, not replaced.
  EXPECT_EQ(JournalCount(L"restore|Destroy"), 1);
}

TEST_F(Counter, WithoutTheServiceTheTotalIsZero) {
  ASSERT_TRUE(WriteRecord(L"1-1", 1400000000, L"NimbusDrive"));
  CWndCalculate* w = Created(false);
  EXPECT_EQ(w->GetTotalOptimizedCount(), 0u);
  SendMessageW(w->m_hWnd, GetZorbZorbNotifyMsg(), 5, 0);
  EXPECT_EQ(panels.calls.back(), L"boot 0");
  Destroy(w);
}

TEST_F(Counter, IgnoredRestoreItemsCountOnlyAtTheirDefault) {
  IgnoreList* list = IgnoreList::Acquire();
  ASSERT_NE(list, nullptr);
  for (const wchar_t* name : {L"NimbusDrive", L"PixelForgeUpdater", L"BuiltInTweak"}) list->Add(name, L"");
  CWndCalculate* w = Created();
  // NimbusDrive optimised again: not counted.
  HMODULE module = nullptr;
  IKelbrunRestore* restore = nullptr;
  // This is the test's own restore object beside the counter's. Optimising through it must show in
  // the counter's next count, so of three ignored names two remain.
  ASSERT_TRUE(CreateKelbrunRestoreObject(&module, &restore));
  for (uint32_t i = 0; i < restore->GetCount(); ++i)
    if (wcscmp(restore->GetItem(i)->GetName(), L"NimbusDrive") == 0) restore->GetItem(i)->Optimize();
  EXPECT_EQ(w->CountIgnoredItems(), 2u);  // PixelForgeUpdater and the built-in item
  for (uint32_t i = 0; i < restore->GetCount(); ++i)
    if (wcscmp(restore->GetItem(i)->GetName(), L"NimbusDrive") == 0) restore->GetItem(i)->RestoreDefault();
  // The object goes before its module, since its code lives there.
  restore->Destroy();
  FreeLibrary(module);
  Destroy(w);
  for (const wchar_t* name : {L"NimbusDrive", L"PixelForgeUpdater", L"BuiltInTweak"}) list->Remove(name);
  list->Release();
}

}  // namespace
