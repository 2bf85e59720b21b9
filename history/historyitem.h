// The two kinds of history item, both IStartupItem so the history tab acts
// on them like the startup pages do: a restore record of the engine
// (CCKelbrunHistoryItem) and a startup entry that stands disabled or
// delayed (CStartHistoryItem). The history model creates and owns them.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "engine/startupitem.h"
#include "iface/engine/optengine.h"

// x itself when (x, y) lies on a monitor; otherwise x clamped into the
// left-to-right range of the nearest monitor's work area.
int ClampToNearestWorkArea(int x, int y);

class CCKelbrunHistoryItem final : public IStartupItem {
 public:
  // Record states.
  enum : int32_t { kOptimised = 0, kAtDefault = 2 };

  // The record belongs to the restore object and may be NULL.
  CCKelbrunHistoryItem(IKelbrunRestoreItem* record, int64_t changeTime) : m_time(changeTime), m_record(record) {}
  ~CCKelbrunHistoryItem() override = default;
  CCKelbrunHistoryItem(const CCKelbrunHistoryItem&) = delete;
  CCKelbrunHistoryItem& operator=(const CCKelbrunHistoryItem&) = delete;

  IKelbrunRestoreItem* Record() const { return m_record; }
  void SetChangeTime(int64_t seconds) { m_time = seconds; }
  // The record's optimised state, read without changing the item.
  bool ReadOptimised();

  int IsLiveEntry() override { return 0; }
  uint32_t GetIndex() override { return static_cast<uint32_t>(-1); }
  std::wstring GetName() override { return std::wstring(); }
  std::wstring GetSecondName() override;
  std::wstring GetNote() override { return std::wstring(); }
  std::wstring GetExtText() override { return std::wstring(); }
  std::wstring GetFile() override { return std::wstring(); }
  std::wstring GetModulePath() override { return std::wstring(); }
  int IsCritical() override { return 0; }
  std::wstring GetExtraText() override { return std::wstring(); }
  int32_t GetNewDayKey() override { return 0; }
  int32_t GetDisableRate() override { return 0; }
  uint32_t GetBootCost() override { return 0; }
  std::wstring GetAdviceText() override { return std::wstring(); }
  int32_t ReadAdviceClass() override { return 99; }
  int IsRecommendDisable() override { return 0; }
  int IsInvalid() override { return 0; }
  std::wstring GetStateText() override;
  std::wstring GetActionText() override;
  int64_t GetTime() override { return m_time; }
  int32_t GetGroupKey() override { return 0; }
  int IsLinkedTo(IStartupItem*) override { return 0; }
  int IsScheduledTask() override { return 0; }
  int ConfirmDisable(std::wstring*, std::wstring*, int) override { return 0; }
  int CanDelay() override { return 0; }
  std::wstring GetDelayBlockReason() override { return std::wstring(); }
  int SetStartState(int32_t state) override;
  int32_t GetState() override { return m_state; }
  void ReloadState() override;
  UINT ShowContextMenu(HWND owner) override;
  void OpenFolder() override {}
  int32_t GetRuleFlag() override { return 0; }
  std::wstring GetStateEffectText() override { return std::wstring(); }
  int IsBankConfigItem() override { return 0; }
  void MatchChangeBank() override {}

  void SetBootCost(uint32_t) override {}
  void SetNewDayKey(int32_t) override {}
  int IsRuleItem() override { return 0; }
  int IsRuleItemDisabled() override { return 0; }

 private:
  int32_t m_state = kOptimised;
  std::wstring m_menuText;
  int64_t m_time;
  IKelbrunRestoreItem* m_record;
};

class CStartHistoryItem final : public CStartupItem {
 public:
  CStartHistoryItem(IStartOptimize2* service, uint32_t index, int64_t changeTime) {
    Attach(service, index, nullptr);
    m_time = changeTime;
  }
  UINT ShowContextMenu(HWND owner) override;
  // The menu's entries in order; false when the entry cannot be had.
  bool BuildHistoryMenu(std::vector<StartupMenuItem>& out);
};

// Shows `items` as a pop-up menu at the cursor (x clamped to a work area)
// and returns the chosen id, 0 when dismissed.
UINT TrackHistoryMenu(HWND owner, const std::vector<StartupMenuItem>& items);
