// The startup-item model's view of one entry of the startup service
// (kernel object 97): texts and figures for the list columns, the advice and
// state texts, the disable/delete/delay rules, the confirmation texts, the
// context menu and the start-state change. The startup groups and the
// collection over them are in startupruns.h.
//
// Everything runs on the UI thread of the page that owns the collection; the
// collection's loader thread writes only the boot cost and the day key.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "iface/engine/startopt.h"
#include "platform/hookslot.h"

class IStartupRuns;

class IStartupItem {
 public:
  virtual ~IStartupItem() = default;
  virtual int IsLiveEntry() = 0;
  virtual uint32_t GetIndex() = 0;
  virtual std::wstring GetName() = 0;
  virtual std::wstring GetSecondName() = 0;
  virtual std::wstring GetNote() = 0;
  virtual std::wstring GetExtText() = 0;
  virtual std::wstring GetFile() = 0;
  virtual std::wstring GetModulePath() = 0;
  virtual int IsCritical() = 0;
  virtual std::wstring GetExtraText() = 0;
  virtual int32_t GetNewDayKey() = 0;
  virtual int32_t GetDisableRate() = 0;
  virtual uint32_t GetBootCost() = 0;
  virtual std::wstring GetAdviceText() = 0;
  virtual int32_t ReadAdviceClass() = 0;
  virtual int IsRecommendDisable() = 0;
  virtual int IsInvalid() = 0;
  virtual std::wstring GetStateText() = 0;
  virtual std::wstring GetActionText() = 0;
  virtual int64_t GetTime() = 0;
  virtual int32_t GetGroupKey() = 0;
  virtual int IsLinkedTo(IStartupItem* other) = 0;
  virtual int IsScheduledTask() = 0;
  virtual int ConfirmDisable(std::wstring* first, std::wstring* second, int styled) = 0;
  virtual int CanDelay() = 0;
  virtual std::wstring GetDelayBlockReason() = 0;
  virtual int SetStartState(int32_t state) = 0;
  virtual int32_t GetState() = 0;
  virtual void ReloadState() = 0;
  virtual UINT ShowContextMenu(HWND owner) = 0;
  virtual void OpenFolder() = 0;
  virtual int32_t GetRuleFlag() = 0;
  virtual std::wstring GetStateEffectText() = 0;
  virtual int IsBankConfigItem() = 0;
  virtual void MatchChangeBank() = 0;

  // What the group and the collection set on an item.
  virtual void SetBootCost(uint32_t milliseconds) = 0;
  virtual void SetNewDayKey(int32_t dayKey) = 0;
  virtual int IsRuleItem() = 0;
  virtual int IsRuleItemDisabled() = 0;
};

// Context-menu command ids.
enum : UINT {
  kStartupMenuOpenFolder = 32830,
  kStartupMenuToggle = 32832,
  kStartupMenuDelete = 32833,
  kStartupMenuDelay = 33007,
  kStartupMenuUndelay = 33008,
};

// One entry of a context menu as built, before it is shown.
struct StartupMenuItem {
  UINT id;
  std::wstring text;
};

class CStartupItem : public IStartupItem {
 public:
  CStartupItem() = default;
  ~CStartupItem() override;
  CStartupItem(const CStartupItem&) = delete;
  CStartupItem& operator=(const CStartupItem&) = delete;

  // Set by the group right after creation; the item takes its own reference.
  void Attach(IStartOptimize2* service, uint32_t index, IStartupRuns* owner);
  void RefreshState();

  int IsLiveEntry() override { return 1; }
  uint32_t GetIndex() override { return m_index; }
  std::wstring GetName() override;
  std::wstring GetSecondName() override;
  std::wstring GetNote() override;
  std::wstring GetExtText() override;
  std::wstring GetFile() override;
  std::wstring GetModulePath() override;
  int IsCritical() override;
  std::wstring GetExtraText() override { return std::wstring(); }
  int32_t GetNewDayKey() override { return m_newDayKey; }
  int32_t GetDisableRate() override;
  uint32_t GetBootCost() override { return m_bootCost; }
  std::wstring GetAdviceText() override;
  int32_t ReadAdviceClass() override;
  int IsRecommendDisable() override { return m_recommendDisable; }
  int IsInvalid() override;
  std::wstring GetStateText() override;
  std::wstring GetActionText() override;
  int64_t GetTime() override { return m_time; }
  int32_t GetGroupKey() override;
  int IsLinkedTo(IStartupItem* other) override;
  int IsScheduledTask() override;
  int ConfirmDisable(std::wstring* first, std::wstring* second, int styled) override;
  int CanDelay() override;
  std::wstring GetDelayBlockReason() override;
  int SetStartState(int32_t state) override;
  int32_t GetState() override { return m_state; }
  void ReloadState() override;
  UINT ShowContextMenu(HWND owner) override;
  void OpenFolder() override;
  int32_t GetRuleFlag() override;
  std::wstring GetStateEffectText() override;
  int IsBankConfigItem() override;
  void MatchChangeBank() override;

  void SetBootCost(uint32_t milliseconds) override { m_bootCost = milliseconds; }
  void SetNewDayKey(int32_t dayKey) override { m_newDayKey = dayKey; }
  int IsRuleItem() override;
  int IsRuleItemDisabled() override { return m_ruleItemDisabled; }

  // The context menu's entries in order; false when there is none (no
  // service, no entry).
  bool BuildContextMenu(std::vector<StartupMenuItem>& out);

 protected:
  IStUpInfo* Info();      // new reference or NULL
  IStUpInfoEx* InfoEx();  // new reference or NULL
  bool IsPartnerManaged();

  int32_t m_state = -1;
  int32_t m_adviceClass = 99;
  int32_t m_recommendDisable = 0;
  uint32_t m_index = 0;
  // The loader thread reads names and files while the UI thread builds rows:
  // the texts are filled and read under this lock.
  std::recursive_mutex m_textLock;
  std::wstring m_name, m_secondName, m_note, m_extText, m_file, m_modulePath, m_adviceText;
  bool m_nameRead = false, m_noteRead = false, m_fileRead = false;
  // Written by the loader, read by the rows.
  std::atomic<uint32_t> m_bootCost{0};
  int64_t m_time = 0;
  std::atomic<int32_t> m_newDayKey{0};
  IStartOptimize2* m_service = nullptr;
  IStartupRuns* m_owner = nullptr;
  int32_t m_ruleItemDisabled = 0;
  int32_t m_moduleQuery = -1;
};

// Shows a built context menu and returns the chosen id (0: cancelled). Tests
// replace it to answer without a menu.
typedef UINT (*StartupMenuTracker)(HWND owner, const std::vector<StartupMenuItem>& items);
StartupMenuTracker SetStartupMenuTracker(StartupMenuTracker tracker);

// What the item asks of "WbxCoravels.dll" ("IsPropertyMatch"); tests
// replace it. NULL: the loaded module's export, 0 when there is none.
typedef int (*StartupPropertyMatcher)(IStUpInfo* info, IStUpInfoEx* ext, const wchar_t* property);
HookSlot<StartupPropertyMatcher>& StartupPropertyMatcherForTesting();

// Whether delaying is possible on this machine (the boot-time program is
// beside the module); tests replace it. NULL: the file test.
typedef bool (*StartupDelayAvailability)();
HookSlot<StartupDelayAvailability>& StartupDelayAvailabilityForTesting();
