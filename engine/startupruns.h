// The startup collection: the startup service's entries sorted into five
// groups of CStartupItem, filled from the service's change notices on a
// hidden window, with the items recorded as new during the last three days
// and each item's boot cost attached by a loader thread.
//
// The boot record store and the boot data object lie above the engine: the
// entry layer installs them through StartupRunsSourcesHook.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/startupitem.h"
#include "iface/engine/startopt.h"
#include "iface/host/optboottime.h"
#include "platform/atlwin.h"
#include "platform/hookslot.h"
#include "platform/worker.h"

class IStartupGroup {
 public:
  virtual ~IStartupGroup() = default;
  virtual void SetName(const wchar_t* name) = 0;
  virtual void AddKind(int32_t kind) = 0;
  virtual void SetCritical(int critical) = 0;
  virtual int AddEntry(IStartOptimize2* service, int32_t index) = 0;
  virtual int GetCount() = 0;
  virtual IStartupItem* GetItem(int i) = 0;
  virtual IStartupItem* FindByIndex(uint32_t index) = 0;
  virtual std::wstring GetName() = 0;
  virtual void SetBootCosts(IOptBoottimeEx* bootData) = 0;
  virtual void MarkNewItems(int32_t dayKey, const std::vector<std::wstring>& names) = 0;
};

class IStartupRuns {
 public:
  virtual ~IStartupRuns() = default;
  virtual void Init() = 0;
  virtual void Uninit() = 0;
  virtual void AddListener(HWND window, UINT notifyMessage, UINT readyMessage) = 0;
  virtual void StartThreads() = 0;
  virtual int GetGroupCount() = 0;
  virtual IStartupGroup* GetGroup(int i) = 0;
  virtual IStartupGroup* FindGroup(const wchar_t* title) = 0;
  virtual std::vector<IStartupItem*> CollectRelated(IStartupItem* item) = 0;
  virtual void RestoreDelayed() = 0;
  virtual uint32_t GetRuleItemCount() = 0;
  virtual uint32_t GetDisabledRuleItemCount() = 0;
};

// What the loader thread reads from the layers above the engine. Any field
// may be NULL: the step it serves is skipped.
struct StartupRunsSources {
  // For each day key (local midnight, seconds since 1970), the lower-cased
  // names recorded as new on that day. Called once on the loader thread,
  // which opens and closes the store within the call.
  void (*newItemsOfDays)(const std::vector<int32_t>& dayKeys, std::vector<std::vector<std::wstring>>& names);
  // A new boot data object (NULL when none can be made) and its disposal.
  IOptBoottimeEx* (*createBootData)();
  void (*deleteBootData)(IOptBoottimeEx* bootData);
  // Non-zero when the entry's name is in this boot's list.
  int (*isInThisTimeList)(const wchar_t* name);
};
// NULL: no sources. The installed sources must outlive their use.
HookSlot<const StartupRunsSources*>& StartupRunsSourcesHook();

class CStartupGroup final : public IStartupGroup {
 public:
  explicit CStartupGroup(IStartupRuns* owner) : m_owner(owner) {}
  ~CStartupGroup() override;
  CStartupGroup(const CStartupGroup&) = delete;
  CStartupGroup& operator=(const CStartupGroup&) = delete;

  void SetName(const wchar_t* name) override { m_name = name ? name : L""; }
  void AddKind(int32_t kind) override { m_kinds.push_back(kind); }
  void SetCritical(int critical) override { m_critical = critical; }
  int AddEntry(IStartOptimize2* service, int32_t index) override;
  int GetCount() override { return static_cast<int>(m_items.size()); }
  IStartupItem* GetItem(int i) override;
  IStartupItem* FindByIndex(uint32_t index) override;
  std::wstring GetName() override { return m_name; }
  void SetBootCosts(IOptBoottimeEx* bootData) override;
  void MarkNewItems(int32_t dayKey, const std::vector<std::wstring>& names) override;

 private:
  std::vector<int32_t> m_kinds;
  std::wstring m_name;
  int m_critical = 0;
  std::vector<IStartupItem*> m_items;
  IStartupRuns* m_owner;
};

// The day key of a moment: its local midnight in seconds since 1970.
int32_t LocalDayKey(int64_t seconds);

class CStartupRuns final : public IStartupRuns, public CWindowImpl<CStartupRuns> {
 public:
  CStartupRuns();
  ~CStartupRuns() override;
  CStartupRuns(const CStartupRuns&) = delete;
  CStartupRuns& operator=(const CStartupRuns&) = delete;

  void Init() override;
  void Uninit() override;
  void AddListener(HWND window, UINT notifyMessage, UINT readyMessage) override;
  void StartThreads() override;
  int GetGroupCount() override;
  IStartupGroup* GetGroup(int i) override;
  IStartupGroup* FindGroup(const wchar_t* title) override;
  std::vector<IStartupItem*> CollectRelated(IStartupItem* item) override;
  void RestoreDelayed() override;
  uint32_t GetRuleItemCount() override { return m_ruleItemCount; }
  uint32_t GetDisabledRuleItemCount() override;

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override;

  // Tests: the clock the loader starts from (seconds since 1970; 0: now).
  static HookSlot<int64_t>& ClockForTesting();
  // Tests: a handle of the loader thread for the caller to wait on and close.
  HANDLE DuplicateLoaderHandleForTesting() const;

  // What the loader thread works on: it shares ownership with the
  // collection, so a collection deleted while the loader is busy leaves the
  // loader with live items until it ends.
  struct LoaderState;

 private:
  struct Listener {
    HWND window;
    UINT notifyMessage;
    UINT readyMessage;
  };
  void OnNotify(WPARAM wParam);
  void CollectEntry(int32_t index);

  std::vector<Listener> m_listeners;
  int m_loaded = 0;
  IStartOptimize2* m_service = nullptr;
  std::set<IStartupItem*> m_linked;
  // The notify-window registration: a service call of its own thread.
  static const DWORD kRegistrationWaitMs = 1000;
  // Posted to its own window by RestoreDelayed called off the UI thread.
  static const UINT kRestoreDelayedMessage = WM_APP + 1;
  CWorker m_registration;
  CWorker m_loader;
  bool m_loaderStarted = false;
  LoaderState* m_state = nullptr;
  uint32_t m_ruleItemCount = 0;
};
