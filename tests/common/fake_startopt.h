// An in-process startup-optimisation service over a table of entries, for
// the code that walks the service's entries. Every object it hands out is
// counted until released, so tests can tell that nothing leaks.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "iface/engine/startopt.h"
#include "iface/engine/startoptext.h"

namespace velox_test {

// Plays the startup service from a table of these entries, where a null text or a false flag makes
// the matching getter fail. FakeService hands out FakeInfo and FakeInfoEx objects by index, and
// these hand out texts and links in turn. FakeInfo reads the table on each call and so shows later
// state changes, while FakeInfoEx keeps a copy from when it was made. Each object starts with one
// reference, which the receiver must release, and counts in FakeLiveObjects until it is destroyed.
// Infos point into the service's table, so release them before the service.
struct FakeEntry {
  const wchar_t* name = L"entry";  // NULL: GetName fails
  int32_t kind = kStartKindRun;
  int32_t state = kStartStateEnabled;
  int32_t invalid = 0;
  int32_t advice = kStartAdviceMayDisable;
  int32_t subtype = 0;
  int32_t blockA = 0;
  int32_t blockB = 0;
  int32_t summaryExcluded = 0;
  int linked = -1;  // kind 7: index of the linked entry; -1 none
  // False makes GetInfo fail for this index, and GetLinkedEntry for an entry that links to it,
  // while GetCount still counts it. This lets a test check that a walk goes on past a failing
  // entry.
  bool hasInfo = true;
  // The same for GetInfoEx and GetLinkedEntryEx, independent of hasInfo.
  bool hasEx = true;
  int32_t disableRate = 0;
  int32_t location = 0;
  int32_t recommendDisable = 0;
  int64_t changeTime = 0;
  const wchar_t* program = nullptr;    // NULL: GetProgram fails
  const wchar_t* file = nullptr;       // NULL: GetFile fails
  const wchar_t* arguments = nullptr;  // NULL: GetArguments fails
  const wchar_t* second = nullptr;     // NULL: GetSecondText fails
  int32_t groupKey = 0;
  int32_t ruleA = 0, ruleB = 0, ruleC = 0;  // IStUpInfoEx::GetRuleFlagA, B, C
  int32_t ruleFlag = 0;                     // IStUpInfoEx2::GetRuleFlag
  const wchar_t* description = nullptr;     // NULL: GetDescription fails
  int32_t descriptionFlag = 0;
  bool descriptionFlagged = true;   // false: a plain text without the flag
  bool stateAccepted = false;       // SetStartState takes the state instead of failing
  const wchar_t* module = nullptr;  // NULL: GetModuleName fails
  const wchar_t* path = nullptr;    // NULL: GetPath fails
  int32_t pathFlag = 0;
  int32_t critical = 0;        // IStUpInfoEx::IsCriticalService
  int32_t systemEntry = 0;     // IStUpInfoExtra::IsSystemEntry
  int32_t linkMembers = -1;    // the link object's member count; -1: GetLinkObject fails
  int32_t recommendation = 0;  // GetRecommendation
};

inline HRESULT FakeTextOut(const wchar_t* text, IStUpText** out);

// A static inside an inline function is one counter for the whole program, whichever source file
// includes this. The service itself counts too: compare with the value from before it was created,
// or allow for it. The counter is a plain LONG, so create and release the objects on one thread.
inline LONG& FakeLiveObjects() {
  static LONG live = 0;
  return live;
}

// Supplies the reference count for every fake here. The creator owns the first reference, and the
// last Release deletes the object, so one that will be fully released must come from new.
template <class Base>
class FakeRef : public Base {
 public:
  FakeRef() { ++FakeLiveObjects(); }
  // Virtual, so that `delete this` in Release also runs the derived destructor, which FakeService
  // needs to drop its cached infos.
  virtual ~FakeRef() { --FakeLiveObjects(); }
  int32_t WBX_CALL Kind() override { return 0; }
  ULONG WBX_CALL AddRef() override { return ++m_refs; }
  ULONG WBX_CALL Release() override {
    // The new count goes into a local because m_refs no longer exists after the delete.
    LONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }

 private:
  LONG m_refs = 1;
};

// Keeps its own copy of the text, so it stays valid when the table entry changes or goes away. The
// pointer from GetText lasts as long as the object.
class FakeText final : public FakeRef<IStUpText> {
 public:
  explicit FakeText(const wchar_t* text) : m_text(text) {}
  const wchar_t* WBX_CALL GetText() override { return m_text.c_str(); }
  int32_t WBX_CALL IsNonEmpty() override { return !m_text.empty(); }
  int32_t WBX_CALL CompareNoCase(const wchar_t* other) override { return lstrcmpiW(m_text.c_str(), other); }

 private:
  std::wstring m_text;
};

class FakeFlagText final : public FakeRef<IStUpFlagText> {
 public:
  FakeFlagText(const wchar_t* text, int32_t flag) : m_text(text), m_flag(flag) {}
  const wchar_t* WBX_CALL GetText() override { return m_text.c_str(); }
  int32_t WBX_CALL IsNonEmpty() override { return !m_text.empty(); }
  int32_t WBX_CALL CompareNoCase(const wchar_t* other) override { return lstrcmpiW(m_text.c_str(), other); }
  int32_t WBX_CALL GetFlag() override { return m_flag; }

 private:
  std::wstring m_text;
  int32_t m_flag;
};

class FakeService;

// Null text gives a null output and E_FAIL. An empty string is not null: it succeeds with an
// object whose IsNonEmpty returns 0. `out` is written in both cases and must not be null.
inline HRESULT FakeTextOut(const wchar_t* text, IStUpText** out) {
  *out = text ? new FakeText(text) : nullptr;
  return *out ? S_OK : E_FAIL;
}

class FakeLink final : public FakeRef<IStUpLink> {
 public:
  explicit FakeLink(int32_t count) : m_count(count) {}
  int32_t WBX_CALL GetCount() override { return m_count; }
  // The comma expression first clears the output and then yields the error code, so a caller never
  // sees a stale pointer. The other getters that return E_NOTIMPL this way work alike. A link
  // therefore reports a member count but never gives a member.
  HRESULT WBX_CALL GetMember(int32_t, IStUpInfo** out) override { return *out = nullptr, E_NOTIMPL; }

 private:
  int32_t m_count;
};

// Made anew for each request, so two requests for one entry give different pointers even when the
// service keeps stable infos. Compare FakeInfo objects for identity, not these.
class FakeInfoEx final : public FakeRef<IStUpInfoEx2>, public IStUpInfoExtra {
 public:
  explicit FakeInfoEx(const FakeEntry& e) : m_e(e) {}
  HRESULT WBX_CALL GetText(IStUpText** out) override { return *out = nullptr, E_NOTIMPL; }
  int32_t WBX_CALL GetAdviceClass() override { return m_e.advice; }
  int32_t WBX_CALL GetDisableRate() override { return m_e.disableRate; }
  int32_t WBX_CALL GetPluginSubtype() override { return m_e.subtype; }
  HRESULT WBX_CALL GetSubItems(IStUpList** out) override { return *out = nullptr, E_NOTIMPL; }
  HRESULT WBX_CALL GetModuleName(IStUpText** out) override { return FakeTextOut(m_e.module, out); }
  HRESULT WBX_CALL GetDescription(IStUpText** out) override {
    // Without the flag the caller gets a plain FakeText in the same output, for code that has to
    // tell the two kinds of text apart. A null description falls through to the next step and
    // fails with E_NOTIMPL.
    if (m_e.description && !m_e.descriptionFlagged) return FakeTextOut(m_e.description, out);
    *out = m_e.description ? new FakeFlagText(m_e.description, m_e.descriptionFlag) : nullptr;
    return *out ? S_OK : E_NOTIMPL;
  }
  HRESULT WBX_CALL GetPath(IStUpFlagText** out) override {
    *out = m_e.path ? new FakeFlagText(m_e.path, m_e.pathFlag) : nullptr;
    return *out ? S_OK : E_NOTIMPL;
  }
  int32_t WBX_CALL IsCriticalService() override { return m_e.critical; }
  int32_t WBX_CALL GetGroupKey() override { return m_e.groupKey; }
  int32_t WBX_CALL GetBlockingFlagA() override { return m_e.blockA; }
  int32_t WBX_CALL IsRecommendDisable() override { return m_e.recommendDisable; }
  int32_t WBX_CALL CanBeDelayed() override { return 0; }
  HRESULT WBX_CALL GetEffects(IStUpText** out) override { return *out = nullptr, E_NOTIMPL; }
  int32_t WBX_CALL IsSummaryExcluded() override { return m_e.summaryExcluded; }
  int32_t WBX_CALL GetBlockingFlagB() override { return m_e.blockB; }
  int32_t WBX_CALL GetRecommendation() override { return m_e.recommendation; }
  int32_t WBX_CALL GetRuleFlagA() override { return m_e.ruleA; }
  int32_t WBX_CALL GetRuleFlagB() override { return m_e.ruleB; }
  int32_t WBX_CALL GetRuleFlagC() override { return m_e.ruleC; }
  int32_t WBX_CALL NeedsRestart() override { return 0; }
  int32_t WBX_CALL IsSystemEntry() override { return m_e.systemEntry; }
  int32_t WBX_CALL GetSpecialIcon() override { return 0; }
  int32_t WBX_CALL GetDetailKind() override { return 0; }
  int32_t WBX_CALL GetRuleFlag() override { return m_e.ruleFlag; }
  HRESULT WBX_CALL GetStateText(int32_t, BSTR* out) override { return *out = nullptr, E_NOTIMPL; }

 private:
  FakeEntry m_e;
};

class FakeInfo final : public FakeRef<IStUpInfo> {
 public:
  // With a cache, each entry has one info object, as a service that keeps
  // its entries hands out; code that compares entry objects needs that.
  FakeInfo(const std::vector<FakeEntry>* all, int index, std::vector<IStUpInfo*>* cache = nullptr)
      : m_all(all), m_index(index), m_cache(cache) {}
  // `index` must be inside the table; the callers check what they need before calling. Without a
  // cache each call makes a new object that belongs to the caller.
  static IStUpInfo* Make(const std::vector<FakeEntry>* all, int index, std::vector<IStUpInfo*>* cache) {
    if (!cache) return new FakeInfo(all, index);
    // Resize before taking the reference below, since growth may move the slots. Slots already
    // filled keep their objects.
    if (cache->size() < all->size()) cache->resize(all->size(), nullptr);
    IStUpInfo*& slot = (*cache)[size_t(index)];
    if (!slot) slot = new FakeInfo(all, index, cache);
    // The cache keeps the first reference and the caller gets this one. The first request leaves
    // the count at 2, a second makes it 3; after both callers release it is 1, which the service's
    // destructor drops.
    slot->AddRef();
    return slot;
  }
  // Looks the entry up through the vector and not through a stored element pointer, so the table
  // may grow while infos are held. Removing or reordering entries would make an info describe
  // another entry.
  const FakeEntry& e() const { return (*m_all)[m_index]; }
  HRESULT WBX_CALL GetName(IStUpText** out) override {
    *out = e().name ? new FakeText(e().name) : nullptr;
    return *out ? S_OK : E_FAIL;
  }
  HRESULT WBX_CALL GetSecondText(IStUpText** out) override { return FakeTextOut(e().second, out); }
  HRESULT WBX_CALL GetProgram(IStUpText** out) override { return FakeTextOut(e().program, out); }
  HRESULT WBX_CALL GetFile(IStUpText** out) override { return FakeTextOut(e().file, out); }
  HRESULT WBX_CALL GetArguments(IStUpText** out) override { return FakeTextOut(e().arguments, out); }
  int32_t WBX_CALL GetKind() override { return e().kind; }
  int32_t WBX_CALL GetLocation() override { return e().location; }
  int32_t WBX_CALL GetStartState() override { return e().state; }
  HRESULT WBX_CALL GetStateChangeTime(int64_t* out) override { return *out = e().changeTime, S_OK; }
  HRESULT WBX_CALL GetLinkedEntry(IStUpInfo** out) override {
    // Only the lower bound is checked: `linked` must be -1 or a valid index of the same table.
    // With a cache the result is the same object GetInfo returns for that index.
    int l = e().linked;
    *out = l >= 0 && (*m_all)[l].hasInfo ? Make(m_all, l, m_cache) : nullptr;
    return *out ? S_OK : E_FAIL;
  }
  HRESULT WBX_CALL GetLinkedEntryEx(IStUpInfoEx** out) override {
    int l = e().linked;
    *out = l >= 0 && (*m_all)[l].hasEx ? new FakeInfoEx((*m_all)[l]) : nullptr;
    return *out ? S_OK : E_FAIL;
  }
  // A count of 0 still succeeds, with a link object that has no members; only a negative one
  // fails.
  HRESULT WBX_CALL GetLinkObject(IStUpLink** out) override {
    *out = e().linkMembers >= 0 ? new FakeLink(e().linkMembers) : nullptr;
    return *out ? S_OK : E_NOTIMPL;
  }
  int32_t WBX_CALL IsInvalid() override { return e().invalid; }
  HRESULT WBX_CALL GetNote(BSTR* out) override { return *out = nullptr, E_NOTIMPL; }

 private:
  const std::vector<FakeEntry>* m_all;
  int m_index;
  std::vector<IStUpInfo*>* m_cache;
};

class FakeService final : public FakeRef<IStartOptimize2> {
 public:
  // Pass stableInfos when the code under test compares info pointers; otherwise each GetInfo
  // returns a new object.
  explicit FakeService(std::vector<FakeEntry> entries, bool stableInfos = false)
      : entries(std::move(entries)), m_stable(stableInfos) {}
  // Drops the cache's own references. The table is still alive at this point, as members are
  // destroyed only after this body.
  ~FakeService() override {
    for (IStUpInfo* info : m_infos)
      if (info) info->Release();
  }
  HRESULT WBX_CALL SetNotifyWindow(HWND, UINT) override { return S_OK; }
  HRESULT WBX_CALL Refresh() override { return ++refreshes, S_OK; }
  int32_t WBX_CALL GetCount() override { return static_cast<int32_t>(entries.size()); }
  HRESULT WBX_CALL GetInfo(int32_t i, IStUpInfo** out) override {
    *out = Valid(i) && entries[i].hasInfo ? FakeInfo::Make(&entries, i, m_stable ? &m_infos : nullptr) : nullptr;
    return *out ? S_OK : E_FAIL;
  }
  HRESULT WBX_CALL FindInfoExByName(const wchar_t*, IStUpInfoEx** out) override { return *out = nullptr, E_FAIL; }
  HRESULT WBX_CALL GetInfoEx(int32_t i, IStUpInfoEx** out) override {
    *out = Valid(i) && entries[i].hasEx ? new FakeInfoEx(entries[i]) : nullptr;
    return *out ? S_OK : E_FAIL;
  }
  HRESULT WBX_CALL SetStartState(int32_t i, int32_t state) override {
    // Recorded before the checks, so refused requests show up too: on a table of two,
    // SetStartState(9, 0) adds {9, 0} and returns E_NOTIMPL.
    stateChanges.push_back({i, state});
    if (!Valid(i) || !entries[i].stateAccepted) return E_NOTIMPL;
    // Infos already handed out report the new state at once; FakeInfoEx objects keep their old
    // copy.
    entries[i].state = state;
    return S_OK;
  }
  HRESULT WBX_CALL BeginOptimize() override { return S_OK; }
  HRESULT WBX_CALL RestoreOption1() override { return S_OK; }
  HRESULT WBX_CALL RestoreOption2() override { return S_OK; }
  HRESULT WBX_CALL RestoreSystemDefaults() override { return S_OK; }
  HRESULT WBX_CALL StopNotify() override { return S_OK; }
  HRESULT WBX_CALL Abort() override { return ++aborts, S_OK; }
  int32_t WBX_CALL GetExclusionSwitch() override { return 0; }
  HRESULT WBX_CALL GetAuxInfo(int32_t, IStUpAux** out) override { return *out = nullptr, E_NOTIMPL; }

  std::vector<FakeEntry> entries;
  int refreshes = 0;
  int aborts = 0;
  std::vector<std::pair<int32_t, int32_t>> stateChanges;  // (index, state) asked for

 private:
  bool Valid(int32_t i) const { return i >= 0 && i < static_cast<int32_t>(entries.size()); }
  bool m_stable;
  std::vector<IStUpInfo*> m_infos;  // with stable infos: one per entry, the service's reference
};

}  // namespace velox_test
