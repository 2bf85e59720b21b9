// The optimisation history behind the history tab: restore records of the
// engine and disabled or delayed startup entries as history items, sorted
// into day groups keyed by local midnight, kept current on the startup
// service's notices and on changes of the record key.
//
// The model lives on the UI thread. Its threads (the load and the one-pass
// refresh) only gather: they read the engine and the service into a result
// that the UI thread applies, so the item set and the groups are touched by
// the UI thread alone. What a thread uses (engine, restore object, service)
// is held by a counted state that outlives the model when a thread does.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <map>
#include <set>
#include <vector>

#include "engine/startupitem.h"
#include "iface/engine/optengine.h"
#include "iface/engine/startopt.h"
#include "platform/atlwin.h"
#include "platform/worker.h"

class IHistoryGroup {
 public:
  virtual int64_t GetTime() = 0;
  virtual uint32_t GetCount() = 0;
  virtual IStartupItem* GetItem(uint32_t index) = 0;
  virtual ~IHistoryGroup() = default;
};

class CCHistoryGroup final : public IHistoryGroup {
 public:
  explicit CCHistoryGroup(int64_t day) : m_day(day) {}
  int64_t GetTime() override { return m_day; }
  uint32_t GetCount() override { return static_cast<uint32_t>(m_items.size()); }
  IStartupItem* GetItem(uint32_t index) override { return index < m_items.size() ? m_items[index] : nullptr; }
  void SetTime(int64_t day) { m_day = day; }
  void AddUnique(IStartupItem* item);

 private:
  int64_t m_day;
  std::vector<IStartupItem*> m_items;
  std::set<IStartupItem*> m_members;
};

class IVeloxHistory {
 public:
  virtual void Init(HWND owner, UINT message) = 0;
  virtual void Uninit() = 0;
  virtual void StartLoad() = 0;
  virtual void StartWatch() = 0;
  virtual uint32_t GetGroupCount() = 0;
  virtual IHistoryGroup* GetGroup(uint32_t index) = 0;
  virtual void RestoreAll() = 0;
  virtual std::vector<IStartupItem*>& CollectRelated(std::vector<IStartupItem*>& out, IStartupItem* item) = 0;
  virtual ~IVeloxHistory() = default;
};

// Local midnight of the day holding `seconds`; false when the conversion
// fails.
bool LocalMidnightOf(int64_t seconds, int64_t* midnight);

class CVeloxHistory final : public IVeloxHistory, public CWindowImpl<CVeloxHistory> {
 public:
  CVeloxHistory();
  ~CVeloxHistory() override;
  CVeloxHistory(const CVeloxHistory&) = delete;
  CVeloxHistory& operator=(const CVeloxHistory&) = delete;

  void Init(HWND owner, UINT message) override;
  void Uninit() override;
  void StartLoad() override;
  void StartWatch() override;
  uint32_t GetGroupCount() override { return static_cast<uint32_t>(m_groups.size()); }
  IHistoryGroup* GetGroup(uint32_t index) override;
  void RestoreAll() override;
  std::vector<IStartupItem*>& CollectRelated(std::vector<IStartupItem*>& out, IStartupItem* item) override;

  // The startup service's change notice (code in the low word).
  LRESULT AddChangedEntries(WPARAM wParam);

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override;

  // Tests: a handle of the current thread for the caller to wait on and
  // close; NULL when none was started.
  HANDLE DuplicateThreadHandleForTesting() const;
  size_t ItemCountForTesting() const { return m_items.size(); }

  struct Shared;
  struct Gathered;

 private:
  static void LoadThread(CWorkerState* state);
  static void RefreshThread(CWorkerState* state);
  bool StartThread(CWorker::Body body, Gathered* work);
  void Apply(Gathered& result);
  void ArmWatch();
  void AddEntry(uint32_t index, int64_t changeTime, bool linked);
  void Regroup();
  void AddRelated(IStartupItem* item, std::set<IStartupItem*>& found, std::vector<IStartupItem*>& work);

  CWorker m_worker;
  Shared* m_shared = nullptr;
  HWND m_owner = nullptr;
  UINT m_ownerMessage = 0;
  std::vector<CCHistoryGroup*> m_groups;
  std::set<IStartupItem*> m_items;
  std::set<IStartupItem*> m_linked;
  std::set<uint32_t> m_entryIndexes;  // entries already represented
  HKEY m_key = nullptr;
  // A refresh asked for while a pass still ran: started when that pass
  // (the one numbered m_pass) tells it has ended.
  bool m_refreshAsked = false;
  LONG m_pass = 0;
};
