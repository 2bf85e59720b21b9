// A startup service for the chart and the new-items dialog: entries with
// owners, related entries, auxiliary kinds, detail records, descriptions and
// warnings, and a state change that succeeds (or fails, when asked).
// OldService hands the same entries out as an IStartOptimize2 only, as older
// kernels do.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "iface/engine/startopt.h"
#include "iface/engine/startoptext.h"
#include "tests/common/fake_startopt.h"

namespace chart_test {

using velox_test::FakeRef;
using velox_test::FakeText;

// Describes one entry as plain data. The defaults give a live, enabled run entry without owner,
// related names or auxiliary kind. hasInfo, hasEx and hasDetail each gate a different getter of
// Service, so an entry can be listed and have a detail record while not being live. The text
// pointers are borrowed: what they point at has to outlast the service and the records it hands
// out.
struct Entry {
  const wchar_t* name = L"entry.exe";  // NULL: GetName fails
  int32_t kind = kStartKindRun;
  int32_t state = kStartStateEnabled;
  bool hasInfo = true;
  bool hasEx = true;               // the entry is live
  int32_t aux = -1;                // GetAuxKind; -1: GetAuxInfo fails
  const wchar_t* owner = nullptr;  // group text; NULL: GetOwner fails
  int32_t ownerFlag = 0;
  std::vector<std::wstring> related;  // names of related entries
  const wchar_t* title = nullptr;     // display name
  const wchar_t* file = nullptr;
  const wchar_t* description = nullptr;
  const wchar_t* effects = nullptr;  // the warning text
  int32_t groupKey = 0;
  int32_t ruleA = 0;
  bool hasDetail = true;   // GetDetail hands out a record, live or not
  int32_t detailKind = 0;  // the detail record's kind (8: listed among the new items)
  int32_t special = 0;     // the detail record asks for the special icon
  bool failDisable = false;
};

// Turns an optional text into a getter's result: NULL gives a null out pointer and E_FAIL,
// anything else a new text object and S_OK. An empty string is not NULL and succeeds, so a test
// leaves a field at nullptr to make its getter fail.
inline HRESULT TextOut(const wchar_t* text, IStUpText** out) {
  *out = text ? new FakeText(text) : nullptr;
  return *out ? S_OK : E_FAIL;
}

class FlagText final : public FakeRef<IStUpFlagText> {
 public:
  // The text is copied into a string of its own, so this object, unlike Info, does not depend on
  // the service's entries after it is made.
  FlagText(const wchar_t* text, int32_t flag) : m_text(text), m_flag(flag) {}
  const wchar_t* WBX_CALL GetText() override { return m_text.c_str(); }
  int32_t WBX_CALL IsNonEmpty() override { return !m_text.empty(); }
  // Follows lstrcmpiW: 0 means equal without regard to case, otherwise the sign gives the order.
  int32_t WBX_CALL CompareNoCase(const wchar_t* other) override { return lstrcmpiW(m_text.c_str(), other); }
  int32_t WBX_CALL GetFlag() override { return m_flag; }

 private:
  std::wstring m_text;
  int32_t m_flag;
};

class Aux final : public FakeRef<IStUpAux> {
 public:
  explicit Aux(int32_t kind) : m_kind(kind) {}
  int32_t WBX_CALL GetAuxKind() override { return m_kind; }

 private:
  int32_t m_kind;
};

// The extended record, which also serves as the detail record.
class InfoEx final : public FakeRef<IStUpInfoEx>, public IStUpInfoExtra {
 public:
  // Keeps a copy of the whole entry. A change made to the service's entries afterwards does not
  // show in a record already handed out.
  explicit InfoEx(const Entry& e) : m_e(e) {}
  // The comma expression clears the out pointer before it yields the error code, so a caller that
  // looks at the pointer after a failure finds null and not a stale value.
  HRESULT WBX_CALL GetText(IStUpText** out) override { return *out = nullptr, E_NOTIMPL; }
  int32_t WBX_CALL GetAdviceClass() override { return 0; }
  int32_t WBX_CALL GetDisableRate() override { return 0; }
  int32_t WBX_CALL GetPluginSubtype() override { return 0; }
  HRESULT WBX_CALL GetSubItems(IStUpList** out) override { return *out = nullptr, E_NOTIMPL; }
  HRESULT WBX_CALL GetModuleName(IStUpText** out) override { return *out = nullptr, E_NOTIMPL; }
  HRESULT WBX_CALL GetDescription(IStUpText** out) override { return TextOut(m_e.description, out); }
  HRESULT WBX_CALL GetPath(IStUpFlagText** out) override { return *out = nullptr, E_NOTIMPL; }
  int32_t WBX_CALL IsCriticalService() override { return 0; }
  int32_t WBX_CALL GetGroupKey() override { return m_e.groupKey; }
  int32_t WBX_CALL GetBlockingFlagA() override { return 0; }
  int32_t WBX_CALL IsRecommendDisable() override { return 0; }
  int32_t WBX_CALL CanBeDelayed() override { return 0; }
  HRESULT WBX_CALL GetEffects(IStUpText** out) override { return TextOut(m_e.effects, out); }
  int32_t WBX_CALL IsSummaryExcluded() override { return 0; }
  int32_t WBX_CALL GetBlockingFlagB() override { return 0; }
  int32_t WBX_CALL GetRecommendation() override { return 0; }
  int32_t WBX_CALL GetRuleFlagA() override { return m_e.ruleA; }
  int32_t WBX_CALL GetRuleFlagB() override { return 0; }
  int32_t WBX_CALL GetRuleFlagC() override { return 0; }
  int32_t WBX_CALL NeedsRestart() override { return 0; }
  int32_t WBX_CALL IsSystemEntry() override { return 0; }
  int32_t WBX_CALL GetSpecialIcon() override { return m_e.special; }
  int32_t WBX_CALL GetDetailKind() override { return m_e.detailKind; }

 private:
  Entry m_e;
};

// A view of one entry: it stores a pointer to the service's vector and an index, and reads the
// fields at each call. A state set through SetStartState therefore shows in an Info made earlier.
// It takes no reference on the service, so it must not be used once the service is gone or its
// vector has shrunk.
class Info final : public FakeRef<IStUpInfo> {
 public:
  // With nameOverride the object stands for a related entry: GetName answers the override, while
  // kind, state, file and title still come from the entry at index. The override's text is
  // borrowed as well.
  Info(const std::vector<Entry>* all, int index, const wchar_t* nameOverride = nullptr)
      : m_all(all), m_index(index), m_name(nameOverride) {}
  const Entry& e() const { return (*m_all)[m_index]; }
  HRESULT WBX_CALL GetName(IStUpText** out) override { return TextOut(m_name ? m_name : e().name, out); }
  // Falls back to the entry's own name when there is no title, and does so even when a name
  // override is set.
  HRESULT WBX_CALL GetSecondText(IStUpText** out) override { return TextOut(e().title ? e().title : e().name, out); }
  HRESULT WBX_CALL GetProgram(IStUpText** out) override { return TextOut(e().file, out); }
  HRESULT WBX_CALL GetFile(IStUpText** out) override { return TextOut(e().file, out); }
  HRESULT WBX_CALL GetArguments(IStUpText** out) override { return *out = nullptr, E_FAIL; }
  int32_t WBX_CALL GetKind() override { return e().kind; }
  int32_t WBX_CALL GetLocation() override { return 0; }
  int32_t WBX_CALL GetStartState() override { return e().state; }
  HRESULT WBX_CALL GetStateChangeTime(int64_t* out) override { return *out = 0, S_OK; }
  HRESULT WBX_CALL GetLinkedEntry(IStUpInfo** out) override { return *out = nullptr, E_FAIL; }
  HRESULT WBX_CALL GetLinkedEntryEx(IStUpInfoEx** out) override { return *out = nullptr, E_FAIL; }
  HRESULT WBX_CALL GetLinkObject(IStUpLink** out) override { return *out = nullptr, E_NOTIMPL; }
  int32_t WBX_CALL IsInvalid() override { return 0; }
  HRESULT WBX_CALL GetNote(BSTR* out) override { return *out = nullptr, E_NOTIMPL; }

 private:
  const std::vector<Entry>* m_all;
  int m_index;
  const wchar_t* m_name;
};

class Service final : public FakeRef<IStartOptimize4> {
 public:
  // Parameter and member share a name: the initialiser outside the parentheses is the member, the
  // moved-from one inside is the parameter.
  explicit Service(std::vector<Entry> entries) : entries(std::move(entries)) {}
  // Only remembers the window and message. The service posts no notices itself; a test sends them
  // to the chart and reads these fields to see what was registered.
  HRESULT WBX_CALL SetNotifyWindow(HWND window, UINT message) override {
    notifyWindow = window;
    notifyMessage = message;
    return S_OK;
  }
  HRESULT WBX_CALL Refresh() override { return S_OK; }
  int32_t WBX_CALL GetCount() override { return static_cast<int32_t>(entries.size()); }
  HRESULT WBX_CALL GetInfo(int32_t i, IStUpInfo** out) override {
    // Counted before the index is checked, so failed calls count too.
    ++infoCalls;
    *out = Valid(i) && entries[i].hasInfo ? new Info(&entries, i) : nullptr;
    return *out ? S_OK : E_FAIL;
  }
  HRESULT WBX_CALL FindInfoExByName(const wchar_t*, IStUpInfoEx** out) override { return *out = nullptr, E_FAIL; }
  HRESULT WBX_CALL GetInfoEx(int32_t i, IStUpInfoEx** out) override {
    *out = Valid(i) && entries[i].hasEx ? new InfoEx(entries[i]) : nullptr;
    return *out ? S_OK : E_FAIL;
  }
  HRESULT WBX_CALL SetStartState(int32_t i, int32_t state) override {
    // Recorded before the check, so an attempt with a bad index or on a refusing entry is in the
    // list as well, although no state changes.
    stateChanges.push_back({i, state});
    // failDisable refuses any new state, not only a disabling one.
    if (!Valid(i) || entries[i].failDisable) return E_FAIL;
    entries[i].state = state;
    return S_OK;
  }
  HRESULT WBX_CALL BeginOptimize() override { return S_OK; }
  HRESULT WBX_CALL RestoreOption1() override { return S_OK; }
  HRESULT WBX_CALL RestoreOption2() override { return S_OK; }
  HRESULT WBX_CALL RestoreSystemDefaults() override { return S_OK; }
  HRESULT WBX_CALL StopNotify() override { return S_OK; }
  HRESULT WBX_CALL Abort() override { return S_OK; }
  int32_t WBX_CALL GetExclusionSwitch() override { return 0; }
  // 0 is a valid auxiliary kind; a negative value makes the call fail.
  HRESULT WBX_CALL GetAuxInfo(int32_t i, IStUpAux** out) override {
    *out = Valid(i) && entries[i].aux >= 0 ? new Aux(entries[i].aux) : nullptr;
    return *out ? S_OK : E_FAIL;
  }
  int32_t WBX_CALL GetRelatedCount(int32_t i) override {
    return Valid(i) ? static_cast<int32_t>(entries[i].related.size()) : 0;
  }
  // The result describes entry i under the j-th related name. That name points into the related
  // list, so the list must stay unchanged while the object is in use.
  HRESULT WBX_CALL GetRelatedInfo(int32_t i, int32_t j, IStUpInfo** out) override {
    *out = nullptr;
    if (!Valid(i) || j < 0 || j >= static_cast<int32_t>(entries[i].related.size())) return E_FAIL;
    *out = new Info(&entries, i, entries[i].related[j].c_str());
    return S_OK;
  }
  // Only a NULL owner fails. An empty owner text succeeds and hands out an object whose IsNonEmpty
  // is 0.
  HRESULT WBX_CALL GetOwner(int32_t i, IStUpFlagText** out) override {
    *out = Valid(i) && entries[i].owner ? new FlagText(entries[i].owner, entries[i].ownerFlag) : nullptr;
    return *out ? S_OK : E_FAIL;
  }
  HRESULT WBX_CALL BindWindow(HWND) override { return S_OK; }
  // The first live, named entry that equals the key without regard to case wins. A null key ends
  // the loop at once and fails. Nothing is trimmed: an entry stored with spaces around its name is
  // not found by the bare name.
  HRESULT WBX_CALL FindInfoByKey(const wchar_t* key, IStUpInfo** out) override {
    *out = nullptr;
    for (size_t i = 0; key && i < entries.size(); ++i)
      if (entries[i].hasEx && entries[i].name && lstrcmpiW(entries[i].name, key) == 0)
        return *out = new Info(&entries, int(i)), S_OK;
    return E_FAIL;
  }
  // Depends on hasDetail alone, so an entry that is not live (hasEx false) can still have a detail
  // record.
  HRESULT WBX_CALL GetDetail(int32_t i, IStUpInfoEx** out) override {
    *out = Valid(i) && entries[i].hasDetail ? new InfoEx(entries[i]) : nullptr;
    return *out ? S_OK : E_FAIL;
  }

  // Info objects point into this vector, so growing it is harmless to them, as they index it anew,
  // but removing entries is not.
  std::vector<Entry> entries;
  std::vector<std::pair<int32_t, int32_t>> stateChanges;
  HWND notifyWindow = nullptr;
  UINT notifyMessage = 0;
  int infoCalls = 0;

 private:
  // The lower bound matters as the index is signed; the size is cast to the same signed type so
  // that -1 cannot turn into a large number.
  bool Valid(int32_t i) const { return i >= 0 && i < static_cast<int32_t>(entries.size()); }
};

// The same entries behind an IStartOptimize2 only.
class OldService final : public FakeRef<IStartOptimize2> {
 public:
  // Takes a reference of its own and gives it back in the destructor, so a test may release its
  // two objects in either order.
  explicit OldService(Service* inner) : m_inner(inner) { m_inner->AddRef(); }
  ~OldService() override { m_inner->Release(); }
  HRESULT WBX_CALL SetNotifyWindow(HWND w, UINT m) override { return m_inner->SetNotifyWindow(w, m); }
  HRESULT WBX_CALL Refresh() override { return S_OK; }
  int32_t WBX_CALL GetCount() override { return m_inner->GetCount(); }
  HRESULT WBX_CALL GetInfo(int32_t i, IStUpInfo** out) override { return m_inner->GetInfo(i, out); }
  HRESULT WBX_CALL FindInfoExByName(const wchar_t* n, IStUpInfoEx** out) override {
    return m_inner->FindInfoExByName(n, out);
  }
  HRESULT WBX_CALL GetInfoEx(int32_t i, IStUpInfoEx** out) override { return m_inner->GetInfoEx(i, out); }
  HRESULT WBX_CALL SetStartState(int32_t i, int32_t s) override { return m_inner->SetStartState(i, s); }
  HRESULT WBX_CALL BeginOptimize() override { return S_OK; }
  HRESULT WBX_CALL RestoreOption1() override { return S_OK; }
  HRESULT WBX_CALL RestoreOption2() override { return S_OK; }
  HRESULT WBX_CALL RestoreSystemDefaults() override { return S_OK; }
  HRESULT WBX_CALL StopNotify() override { return S_OK; }
  HRESULT WBX_CALL Abort() override { return S_OK; }
  int32_t WBX_CALL GetExclusionSwitch() override { return 0; }
  HRESULT WBX_CALL GetAuxInfo(int32_t i, IStUpAux** out) override { return m_inner->GetAuxInfo(i, out); }

 private:
  Service* m_inner;
};

}  // namespace chart_test
