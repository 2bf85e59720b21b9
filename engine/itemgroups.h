// Groups of startup entries that belong together (an entry and its
// sub-items, a kind-7 entry and its linked entry, the members of a link
// object, entries sharing a group key above 9999), for the pages that show
// and change such entries as one.
//
// Everything runs on the UI thread; the next group key and the signature map
// are process-wide, so the same set of entries keeps its key for the whole
// process.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <map>
#include <vector>

#include "iface/engine/startopt.h"

// Entry helpers; every call runs in a profiling scope.
bool IsEntryKind7(IStUpInfo* info);
// Releases and clears *link first.
void GetAuxObject(IStUpInfo* info, IStUpLink** link);
bool AuxObjectFlag(IStUpInfo* info);
bool HasSubItems(IStUpInfoEx* ext);
// Appends (referenced) the extended entries found for the list's names.
int CollectSubItemTexts(IStartOptimize2* service, IStUpList* list, std::vector<IStUpInfoEx*>& out);

class CZorbFunctionBase {
 public:
  // Takes a reference on the service.
  explicit CZorbFunctionBase(IStartOptimize2* service);
  virtual ~CZorbFunctionBase();
  CZorbFunctionBase(const CZorbFunctionBase&) = delete;
  CZorbFunctionBase& operator=(const CZorbFunctionBase&) = delete;

  // Further related entry of an entry; -1 none.
  virtual int32_t RelatedEntry(IStUpInfo* info, IStUpInfoEx* ext);
  // After one entry's state changed, and after a batch of changes.
  virtual void OnEntryChanged(int32_t /*index*/) {}
  virtual void OnBatchDone() {}

  int32_t FindExtIndex(IStUpInfoEx* ext);
  int32_t FindEntryIndex(IStUpInfo* info);
  IStartOptimize2* Service() const { return m_service; }

 protected:
  // Takes a reference on `service` and drops the one on the old service.
  void ReplaceService(IStartOptimize2* service);

 private:
  IStartOptimize2* m_service;
};

class CZorbGroupHelper final : public CZorbFunctionBase {
 public:
  using CZorbFunctionBase::CZorbFunctionBase;
};

std::vector<int32_t> CollectRelatedEntries(CZorbFunctionBase& functions, int32_t index);

struct ItemGroupMap {
  std::map<int32_t, int32_t> pageMap;
  std::map<int32_t, std::vector<int32_t>> groups;
  std::map<int32_t, int32_t> members;
  IStartOptimize2* service = nullptr;  // a reference

  int32_t FindGroupOf(int32_t index) const;
  std::vector<int32_t> GetGroup(int32_t key);
};

void InitItemGroupMaps(ItemGroupMap& member);
void FreeItemGroupMaps(ItemGroupMap& member);
void RebuildItemGroups(ItemGroupMap& member);

// Tests: the process-wide next key and the signature map.
int32_t NextItemGroupKeyForTesting();
void ResetItemGroupKeysForTesting(int32_t nextKey);
