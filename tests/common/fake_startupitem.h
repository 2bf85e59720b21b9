// An IStartupItem with settable answers for tests of the pages and workers
// that act on startup items. SetStartState records each call (thread-safe),
// sets the state on success and can be held by a gate.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/startupitem.h"

namespace velox_test {

// Answers a startup item's queries from public fields, so a test sets a field and the code under
// test reads it. SetStartState is the one method with behaviour: it logs the request, optionally
// stops at a gate, then applies the result chosen in setResult. To catch a worker in mid-call,
// call HoldNextCalls before the worker starts, wait for `entered`, look around, call Release and
// wait for `left`. Only the call log is locked.
class FakeStartupItem : public IStartupItem {
 public:
  explicit FakeStartupItem(std::wstring name = L"item", int32_t state = 2) : name(std::move(name)), state(state) {}
  // No SetStartState call may still be waiting at this point, as its handles are closed here.
  ~FakeStartupItem() override {
    if (entered) CloseHandle(entered);
    if (gate) CloseHandle(gate);
    if (left) CloseHandle(left);
  }

  // Makes SetStartState signal `entered`, wait for `gate` (manual-reset)
  // and signal `left` as its last step.
  void HoldNextCalls() {
    // `entered` and `left` reset themselves, so each successful wait uses up one signal.
    entered = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    left = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  // The gate stays open once set, so later calls pass straight through. It needs HoldNextCalls
  // first.
  void Release() { SetEvent(gate); }
  // Returns a copy made under the lock, so it can be read while a worker adds more.
  std::vector<int32_t> Calls() {
    std::lock_guard<std::mutex> hold(lock);
    return calls;
  }

  std::wstring name;
  int32_t state;
  uint32_t index = 0;
  int invalid = 0;
  // With -1, SetStartState returns -1 and `state` keeps its value, though the call is still
  // recorded.
  int setResult = 0;  // HRESULT-like: negative fails
  std::wstring riskText;
  // What the list columns read.
  std::wstring note;
  std::wstring file;
  int critical = 0;
  int32_t newDayKey = 0;
  int32_t disableRate = 0;
  uint32_t bootCost = 0;
  int32_t adviceClass = 0;
  int32_t adviceRank = 0;
  int bank = 0;
  HANDLE entered = nullptr;
  HANDLE gate = nullptr;
  HANDLE left = nullptr;

  int IsLiveEntry() override { return 1; }
  uint32_t GetIndex() override { return index; }
  std::wstring GetName() override { return name; }
  std::wstring GetSecondName() override { return {}; }
  std::wstring GetNote() override { return note; }
  std::wstring GetExtText() override { return {}; }
  std::wstring GetFile() override { return file; }
  std::wstring GetModulePath() override { return {}; }
  int IsCritical() override { return critical; }
  std::wstring GetExtraText() override { return {}; }
  int32_t GetNewDayKey() override { return newDayKey; }
  int32_t GetDisableRate() override { return disableRate; }
  uint32_t GetBootCost() override { return bootCost; }
  std::wstring GetAdviceText() override { return {}; }
  int32_t ReadAdviceClass() override { return adviceClass; }
  int IsRecommendDisable() override { return adviceRank; }
  int IsInvalid() override { return invalid; }
  std::wstring GetStateText() override { return {}; }
  std::wstring GetActionText() override { return {}; }
  int64_t GetTime() override { return 0; }
  int32_t GetGroupKey() override { return 0; }
  int IsLinkedTo(IStartupItem*) override { return 0; }
  int IsScheduledTask() override { return 0; }
  int ConfirmDisable(std::wstring*, std::wstring*, int) override { return 0; }
  int CanDelay() override { return 1; }
  std::wstring GetDelayBlockReason() override { return {}; }
  int SetStartState(int32_t newState) override {
    {
      // The lock ends with this block, before the wait below, so Calls does not block while a call
      // is held at the gate.
      std::lock_guard<std::mutex> hold(lock);
      calls.push_back(newState);
    }
    // Signalled after the request is recorded, so a test woken by `entered` finds it in Calls.
    if (entered) SetEvent(entered);
    if (gate) WaitForSingleObject(gate, INFINITE);
    if (setResult >= 0) state = newState;
    // Copied before `left` is signalled: a test may destroy the item once it sees that signal, so
    // no field is read afterwards.
    const int result = setResult;
    if (left) SetEvent(left);
    return result;
  }
  int32_t GetState() override { return state; }
  void ReloadState() override {}
  UINT ShowContextMenu(HWND) override { return 0; }
  void OpenFolder() override {}
  int32_t GetRuleFlag() override { return 0; }
  std::wstring GetStateEffectText() override { return riskText; }
  int IsBankConfigItem() override { return bank; }
  void MatchChangeBank() override {}
  // Ignores the value, as SetNewDayKey does, so bootCost and newDayKey keep what the test set.
  void SetBootCost(uint32_t) override {}
  void SetNewDayKey(int32_t) override {}
  int IsRuleItem() override { return 0; }
  int IsRuleItemDisabled() override { return 0; }

 private:
  std::mutex lock;
  std::vector<int32_t> calls;
};

}  // namespace velox_test
