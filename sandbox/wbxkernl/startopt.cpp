/*
 * Serves a list of startup entries read from a data file, whose start states callers may change.
 * One store per process holds the entries, the window registrations, the notice queue and the
 * journal under a single lock; service objects work on that shared store. The first service loads
 * the file. A change is made in the entry, written to a state file in the same folder and queued
 * as a notice for each registered window. A notifier thread posts the notices, so no window
 * message is sent while the lock is held; it ends after the last service is gone.
 */
#include "sandbox/wbxkernl/startopt.h"

#include <windows.h>

#include <oleauto.h>
#include <time.h>
#include <wchar.h>

#include <deque>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "iface/engine/startopt.h"
#include "iface/engine/startoptext.h"
#include "sandbox/common/blockfile.h"
#include "sandbox/common/comobject.h"

namespace {

using sandbox_data::Block;
using OptText = std::optional<std::wstring>;

const wchar_t kDataFile[] = L"startup_entries.txt";
const wchar_t kStateFile[] = L"startup_entries.state";

// The store keeps a reference on each loaded entry for good, so this count does not return to zero
// once entries have been read.
volatile LONG g_liveObjects = 0;

// A test may hold a registration after its notice is queued, with the
// store unlocked so the notice still goes out, until it lets it go.
struct RegistrationGate {
  // Both events are manual-reset. The gate starts open, so registrations pass until a test closes
  // it, and opening it lets all waiting threads go at once.
  HANDLE open = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  HANDLE reached = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};
RegistrationGate& TheRegistrationGate() {
  static RegistrationGate gate;
  return gate;
}

template <class Base>
class CRef : public CCountedObject<Base> {
 public:
  CRef() { InterlockedIncrement(&g_liveObjects); }
  ~CRef() override { InterlockedDecrement(&g_liveObjects); }
};

template <class T, class I>
HRESULT HandOut(T* object, I** out) {
  // Takes the result of a nothrow new, so null means out of memory. The object's first reference
  // passes to the caller, who must have checked out already.
  if (!object) return E_OUTOFMEMORY;
  *out = object;
  return S_OK;
}

// ---- Entry data as the file gives it ----

struct EntryData {
  std::wstring id;
  // An optional keeps a missing key apart from an empty value: the getter fails for the first and
  // returns an empty text for the second.
  OptText name, second, program, file, args, note;
  int32_t kind = 0, location = 0, state = kStartStateEnabled, invalid = 0;
  int64_t changed = 0;
  std::wstring linked;
  // Set when the key is present, even with an empty list. Without the key, GetLinkObject fails
  // instead of handing out a link with no members.
  bool hasLinks = false;
  std::vector<std::wstring> links;
  // Extended record.
  bool hasExt = true, ex2 = false;
  OptText text, module, desc, path, effects;
  bool hasSubItems = false;
  std::vector<std::wstring> subItems;
  int32_t pathFlag = 0, advice = kStartAdviceMayDisable, rate = 0, subtype = 0, critical = 0, group = 0;
  int32_t blockA = 0, recommend = 0, delayable = 0, summaryExcluded = 0, blockB = 0, recommendation = 0;
  int32_t ruleA = 0, ruleB = 0, ruleC = 0, rule = 0;
  std::wstring stateText[3];
  // Seen through IStartOptimize3 and GetAuxInfo.
  OptText owner;
  int32_t ownerFlag = 0;
  std::vector<std::wstring> related;
  int32_t aux = 0;
  // IStartOptimize4 and IStUpInfoExtra.
  int32_t restart = 0, system = 0, special = 0, detailKind = 0, descFlag = 0, refuse = 0;
};

OptText Opt(const Block& b, const wchar_t* key) {
  const std::wstring* v = b.Find(key);
  return v ? OptText(*v) : OptText();
}

// Only the name is required. Other missing keys get a default, so an entry block can be as short
// as one line.
bool ParseEntry(const Block& b, EntryData* e) {
  e->name = Opt(b, L"name");
  if (!e->name || e->name->empty()) return false;
  // An entry without an id goes by its name. The id is what links, related lists and the state
  // file use, so changing it in the data file detaches a saved state.
  e->id = b.Text(L"id", *e->name);
  e->second = Opt(b, L"second");
  e->program = Opt(b, L"program");
  e->file = Opt(b, L"file");
  e->args = Opt(b, L"args");
  e->note = Opt(b, L"note");
  e->kind = b.Int(L"kind");
  e->location = b.Int(L"location");
  e->state = b.Int(L"state", kStartStateEnabled);
  e->invalid = b.Int(L"invalid");
  e->changed = b.Int64(L"changed");
  e->linked = b.Text(L"linked");
  e->hasLinks = b.Has(L"links");
  e->links = sandbox_data::SplitList(b.Text(L"links"), L',');
  // Every value but "none", and a missing key too, means the entry has an extended record.
  e->hasExt = b.Text(L"ext") != L"none";
  e->ex2 = b.Int(L"ex2") != 0;
  e->text = Opt(b, L"text");
  e->module = Opt(b, L"module");
  e->desc = Opt(b, L"desc");
  e->path = Opt(b, L"path");
  e->effects = Opt(b, L"effects");
  e->hasSubItems = b.Has(L"subitems");
  e->subItems = sandbox_data::SplitList(b.Text(L"subitems"), L',');
  e->pathFlag = b.Int(L"pathflag");
  e->advice = b.Int(L"advice", kStartAdviceMayDisable);
  e->rate = b.Int(L"rate");
  e->subtype = b.Int(L"subtype");
  e->critical = b.Int(L"critical");
  e->group = b.Int(L"group");
  e->blockA = b.Int(L"blocka");
  e->recommend = b.Int(L"recommend");
  e->delayable = b.Int(L"delayable");
  e->summaryExcluded = b.Int(L"summaryexcluded");
  e->blockB = b.Int(L"blockb");
  e->recommendation = b.Int(L"recommendation");
  e->ruleA = b.Int(L"rulea");
  e->ruleB = b.Int(L"ruleb");
  e->ruleC = b.Int(L"rulec");
  e->rule = b.Int(L"rule");
  e->stateText[0] = b.Text(L"statetext0");
  e->stateText[1] = b.Text(L"statetext1");
  e->stateText[2] = b.Text(L"statetext2");
  e->owner = Opt(b, L"owner");
  e->ownerFlag = b.Int(L"ownerflag");
  e->related = sandbox_data::SplitList(b.Text(L"related"), L',');
  e->aux = b.Int(L"aux");
  e->restart = b.Int(L"restart");
  e->system = b.Int(L"system");
  e->special = b.Int(L"special");
  e->detailKind = b.Int(L"detailkind");
  e->descFlag = b.Int(L"descflag");
  e->refuse = b.Int(L"refuse");
  return true;
}

// ---- Small objects ----

class CText final : public CRef<IStUpFlagText> {
 public:
  // One class serves both text interfaces; for a plain text the flag is normally left at 0.
  explicit CText(std::wstring text, int32_t flag = 0) : m_text(std::move(text)), m_flag(flag) {}
  int32_t WBX_CALL Kind() override { return 9701; }
  const wchar_t* WBX_CALL GetText() override { return m_text.c_str(); }
  int32_t WBX_CALL IsNonEmpty() override { return m_text.empty() ? 0 : 1; }
  int32_t WBX_CALL CompareNoCase(const wchar_t* other) override {
    return _wcsicmp(m_text.c_str(), other ? other : L"");
  }
  int32_t WBX_CALL GetFlag() override { return m_flag; }

 private:
  std::wstring m_text;
  int32_t m_flag;
};

// A missing text gives E_FAIL and a null result, an empty one gives S_OK and an object whose
// IsNonEmpty is 0.
HRESULT NewText(const OptText& text, IStUpText** out, int32_t flag = 0) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!text) return E_FAIL;
  return HandOut(new (std::nothrow) CText(*text, flag), out);
}

HRESULT NewFlagText(const OptText& text, int32_t flag, IStUpFlagText** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!text) return E_FAIL;
  return HandOut(new (std::nothrow) CText(*text, flag), out);
}

// Takes a pointer so that a caller can pass null for "no such text". The caller frees the string
// with SysFreeString.
HRESULT NewBstr(const std::wstring* text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!text) return E_FAIL;
  *out = SysAllocStringLen(text->data(), static_cast<UINT>(text->size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

class CList final : public CRef<IStUpList> {
 public:
  // Holds its own copy of the strings, so the list does not depend on the entry it came from.
  explicit CList(std::vector<std::wstring> items) : m_items(std::move(items)) {}
  int32_t WBX_CALL Kind() override { return 9703; }
  int32_t WBX_CALL GetCount() override { return static_cast<int32_t>(m_items.size()); }
  HRESULT WBX_CALL GetItem(int32_t index, IStUpText** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index < 0 || index >= GetCount()) return E_INVALIDARG;
    return NewText(m_items[index], out);
  }

 private:
  std::vector<std::wstring> m_items;
};

class CAux final : public CRef<IStUpAux> {
 public:
  explicit CAux(int32_t kind) : m_kind(kind) {}
  int32_t WBX_CALL Kind() override { return 9705; }
  int32_t WBX_CALL GetAuxKind() override { return m_kind; }

 private:
  int32_t m_kind;
};

class CEntry;

// ---- The store: one per process ----

struct Registration {
  HWND window;
  UINT message;
  // The service that registered. It is only compared, to find that service's registrations when it
  // stops or goes away.
  const void* owner;
};

struct Notice {
  HWND window;
  UINT message;
  WPARAM wParam;
};

// Shared between the store and one notifier thread. Once the thread runs it alone frees this; the
// store may use its pointer only under the lock and until StopNotifier clears it.
struct NotifierControl {
  HANDLE wake;
  volatile LONG quit;
  HMODULE self;  // a reference on the kernel, dropped as the thread ends
};

class Store {
 public:
  Store() { InitializeCriticalSection(&lock); }

  CRITICAL_SECTION lock;
  bool loaded = false;
  std::wstring folder;
  int32_t exclusion = 0;
  bool refuseAll = false;  // every entry refuses changes, as a protected one does
  // Held by pointer because entries and their records point at the data. Growing the vector moves
  // the pointers but leaves each EntryData where it is.
  std::vector<std::unique_ptr<EntryData>> data;
  std::vector<CEntry*> all;      // data order, the store's reference each
  std::vector<CEntry*> visible;  // not deleted, addressed by index
  // Keeps deleted entries as well, so that the state file can still name them. FindVisible filters
  // them out for callers.
  std::map<std::wstring, CEntry*> byId;
  std::vector<Registration> registrations;
  // Filled under the lock and emptied by the notifier thread, which swaps the whole queue out in
  // one step.
  std::deque<Notice> queue;
  NotifierControl* notifier = nullptr;
  LONG liveServices = 0;
  std::wstring journal;

  void EnsureLoaded();
  void Load();
  // Both under the lock.
  CEntry* FindVisible(const std::wstring& id) const;
  void Journal(const std::wstring& line);
  // Resets every entry to the file, then applies the state file. True when
  // anything visible changed.
  bool ReloadStates();
  void Persist();
  void PersistOrThrow();
  void RebuildVisible();
  void QueueChanged();
  void QueueFor(const Registration& r, WPARAM wParam);
  void StartNotifierIfNeeded();
  void StopNotifier();
};

Store& TheStore() {
  static Store* store = new Store;  // never freed: objects may outlive every service
  return *store;
}

class Lock {
 public:
  Lock() { EnterCriticalSection(&TheStore().lock); }
  ~Lock() { LeaveCriticalSection(&TheStore().lock); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
};

// ---- Entry objects ----

template <class Iface>
class CEntryExT : public CRef<Iface>, public IStUpInfoExtra {
 public:
  // The data stays in the store for the life of the process, so a record may outlive the service
  // that gave it out. It does not change after loading, so these getters need no lock.
  explicit CEntryExT(const EntryData* d) : m_d(d) {}
  int32_t WBX_CALL Kind() override { return 9707; }
  HRESULT WBX_CALL GetText(IStUpText** out) override { return NewText(m_d->text, out); }
  int32_t WBX_CALL GetAdviceClass() override { return m_d->advice; }
  int32_t WBX_CALL GetDisableRate() override { return m_d->rate; }
  int32_t WBX_CALL GetPluginSubtype() override { return m_d->subtype; }
  HRESULT WBX_CALL GetSubItems(IStUpList** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!m_d->hasSubItems) return E_FAIL;
    return HandOut(new (std::nothrow) CList(m_d->subItems), out);
  }
  HRESULT WBX_CALL GetModuleName(IStUpText** out) override { return NewText(m_d->module, out); }
  HRESULT WBX_CALL GetDescription(IStUpText** out) override { return NewText(m_d->desc, out, m_d->descFlag); }
  HRESULT WBX_CALL GetPath(IStUpFlagText** out) override { return NewFlagText(m_d->path, m_d->pathFlag, out); }
  int32_t WBX_CALL IsCriticalService() override { return m_d->critical; }
  int32_t WBX_CALL GetGroupKey() override { return m_d->group; }
  int32_t WBX_CALL GetBlockingFlagA() override { return m_d->blockA; }
  int32_t WBX_CALL IsRecommendDisable() override { return m_d->recommend; }
  int32_t WBX_CALL CanBeDelayed() override { return m_d->delayable; }
  HRESULT WBX_CALL GetEffects(IStUpText** out) override { return NewText(m_d->effects, out); }
  int32_t WBX_CALL IsSummaryExcluded() override { return m_d->summaryExcluded; }
  int32_t WBX_CALL GetBlockingFlagB() override { return m_d->blockB; }
  int32_t WBX_CALL GetRecommendation() override { return m_d->recommendation; }
  int32_t WBX_CALL GetRuleFlagA() override { return m_d->ruleA; }
  int32_t WBX_CALL GetRuleFlagB() override { return m_d->ruleB; }
  int32_t WBX_CALL GetRuleFlagC() override { return m_d->ruleC; }
  int32_t WBX_CALL NeedsRestart() override { return m_d->restart; }
  int32_t WBX_CALL IsSystemEntry() override { return m_d->system; }
  int32_t WBX_CALL GetSpecialIcon() override { return m_d->special; }
  int32_t WBX_CALL GetDetailKind() override { return m_d->detailKind; }

 protected:
  const EntryData* m_d;
};

typedef CEntryExT<IStUpInfoEx> CEntryEx;

class CEntryEx2 final : public CEntryExT<IStUpInfoEx2> {
 public:
  using CEntryExT<IStUpInfoEx2>::CEntryExT;
  int32_t WBX_CALL GetRuleFlag() override { return m_d->rule; }
  HRESULT WBX_CALL GetStateText(int32_t state, BSTR* out) override {
    // The range test comes first and keeps the index within the three texts. An unknown state and
    // a known one without a text both give E_FAIL.
    bool known = state >= 0 && state <= 2 && !m_d->stateText[state].empty();
    return NewBstr(known ? &m_d->stateText[state] : nullptr, out);
  }
};

class CLink final : public CRef<IStUpLink> {
 public:
  explicit CLink(std::vector<std::wstring> members) : m_members(std::move(members)) {}
  int32_t WBX_CALL Kind() override { return 9704; }
  int32_t WBX_CALL GetCount() override { return static_cast<int32_t>(m_members.size()); }
  HRESULT WBX_CALL GetMember(int32_t index, IStUpInfo** out) override;

 private:
  std::vector<std::wstring> m_members;
};

class CEntry final : public CRef<IStUpInfo> {
 public:
  explicit CEntry(const EntryData* d) : m_d(d) {
    // The record is made once and lives as long as the entry, so each request returns the same
    // object. If memory runs out the pointer stays null and the entry behaves as one without a
    // record.
    if (!d->hasExt) {
      m_ext = nullptr;
    } else if (d->ex2) {
      m_ext = new (std::nothrow) CEntryEx2(d);
    } else {
      m_ext = new (std::nothrow) CEntryEx(d);
    }
    ResetToFile();
  }
  ~CEntry() override {
    if (m_ext) m_ext->Release();
  }

  int32_t WBX_CALL Kind() override { return 9706; }
  HRESULT WBX_CALL GetName(IStUpText** out) override { return NewText(m_d->name, out); }
  HRESULT WBX_CALL GetSecondText(IStUpText** out) override { return NewText(m_d->second, out); }
  HRESULT WBX_CALL GetProgram(IStUpText** out) override { return NewText(m_d->program, out); }
  HRESULT WBX_CALL GetFile(IStUpText** out) override { return NewText(m_d->file, out); }
  HRESULT WBX_CALL GetArguments(IStUpText** out) override { return NewText(m_d->args, out); }
  int32_t WBX_CALL GetKind() override { return m_d->kind; }
  int32_t WBX_CALL GetLocation() override { return m_d->location; }
  int32_t WBX_CALL GetStartState() override {
    // The state can be changed from another thread, unlike the file data that the getters above
    // read without the lock.
    Lock lock;
    return state;
  }
  HRESULT WBX_CALL GetStateChangeTime(int64_t* out) override {
    if (!out) return E_POINTER;
    Lock lock;
    *out = changed;
    return S_OK;
  }
  HRESULT WBX_CALL GetLinkedEntry(IStUpInfo** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    Lock lock;
    // Links are looked up by id at each call. A target that is missing or deleted gives E_FAIL,
    // and one that a reset brings back is found again.
    CEntry* linked = m_d->linked.empty() ? nullptr : TheStore().FindVisible(m_d->linked);
    if (!linked) return E_FAIL;
    linked->AddRef();
    *out = linked;
    return S_OK;
  }
  HRESULT WBX_CALL GetLinkedEntryEx(IStUpInfoEx** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    Lock lock;
    CEntry* linked = m_d->linked.empty() ? nullptr : TheStore().FindVisible(m_d->linked);
    if (!linked) return E_FAIL;
    return linked->ExOut(out);
  }
  HRESULT WBX_CALL GetLinkObject(IStUpLink** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!m_d->hasLinks) return E_FAIL;
    return HandOut(new (std::nothrow) CLink(m_d->links), out);
  }
  int32_t WBX_CALL IsInvalid() override { return m_d->invalid; }
  HRESULT WBX_CALL GetNote(BSTR* out) override { return NewBstr(m_d->note ? &*m_d->note : nullptr, out); }

  // Leaves *out untouched on failure, so callers clear it first.
  HRESULT ExOut(IStUpInfoEx** out) {
    if (!m_ext) return E_FAIL;
    m_ext->AddRef();
    *out = m_ext;
    return S_OK;
  }
  // The extended record, or for an entry without one a record of its own
  // data (never live: GetInfoEx still fails).
  HRESULT DetailOut(IStUpInfoEx** out) {
    if (m_ext) return ExOut(out);
    return HandOut(new (std::nothrow) CEntryEx(m_d), out);
  }
  // Also takes back a deletion. The entry shows up in the list again only after RebuildVisible.
  void ResetToFile() {
    state = m_d->state;
    changed = m_d->changed;
    deleted = false;
  }
  const EntryData* data() const { return m_d; }

  // Under the store's lock.
  int32_t state = kStartStateEnabled;
  int64_t changed = 0;
  bool deleted = false;

 private:
  const EntryData* m_d;
  IStUpInfoEx* m_ext;
};

// The count covers the ids as listed, not those that resolve. For "a,b,c" with b deleted, GetCount
// is 3, index 1 fails with E_FAIL and index 2 still gives c.
HRESULT WBX_CALL CLink::GetMember(int32_t index, IStUpInfo** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (index < 0 || index >= GetCount()) return E_INVALIDARG;
  Lock lock;
  CEntry* member = TheStore().FindVisible(m_members[index]);
  if (!member) return E_FAIL;
  member->AddRef();
  *out = member;
  return S_OK;
}

// ---- Store operations ----

void Store::Journal(const std::wstring& line) {
  // Called under the lock. A line that cannot be stored is dropped, so that keeping the journal
  // never makes an operation fail.
  try {
    journal += L"service|" + line + L"|" + std::to_wstring(GetCurrentThreadId()) + L"\n";
  } catch (...) {
  }
}

CEntry* Store::FindVisible(const std::wstring& id) const {
  auto it = byId.find(id);
  return it == byId.end() || it->second->deleted ? nullptr : it->second;
}

// Indexes given to callers are positions in this list and shift when an entry goes: after index 1
// of four is deleted, the former index 2 answers to 1.
void Store::RebuildVisible() {
  visible.clear();
  for (CEntry* e : all)
    if (!e->deleted) visible.push_back(e);
}

void Store::EnsureLoaded() {
  if (loaded) return;
  // Set before loading, so a load that breaks off halfway is not started again by the next
  // service.
  loaded = true;
  try {
    Load();
  } catch (...) {
    // Whatever was read stays; the rest of the file is missing.
    RebuildVisible();
  }
}

void Store::Load() {
  folder = sandbox_data::ModuleFolderOf(kDataFile);
  std::vector<Block> blocks;
  sandbox_data::ReadBlockFile(folder + kDataFile, &blocks);
  for (const Block& b : blocks) {
    // A block without a type holds the general settings, not an entry.
    if (b.type.empty()) {
      exclusion = b.Int(L"exclusion");
      continue;
    }
    if (b.type != L"entry") continue;
    auto d = std::make_unique<EntryData>();
    // Entries without a name are skipped, and of several with the same id the first one wins.
    if (!ParseEntry(b, d.get()) || byId.count(d->id)) continue;
    CEntry* e = new (std::nothrow) CEntry(d.get());
    if (!e) continue;
    all.push_back(e);
    byId[d->id] = e;
    data.push_back(std::move(d));
  }
  // Comes after the loop because state lines are matched to entries by id. It also builds the
  // visible list for the first time.
  ReloadStates();
}

bool Store::ReloadStates() {
  // Remembers the list and its states, so the end of the function can tell whether callers have
  // anything new to see.
  std::vector<CEntry*> before = visible;
  std::vector<int32_t> statesBefore;
  for (CEntry* e : before) statesBefore.push_back(e->state);
  for (CEntry* e : all) e->ResetToFile();
  std::string bytes;
  // Without a state file the entries simply keep the data file's values, to which they were just
  // reset.
  if (!folder.empty() && sandbox_data::ReadFileBytes(folder + kStateFile, &bytes)) {
    std::wstring text = sandbox_data::ParseUtf8(bytes);
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find(L'\n', pos);
      // The last line may lack its newline; pos then moves past the end and the loop stops.
      if (end == std::wstring::npos) end = text.size();
      std::wstring line = sandbox_data::Trim(text.substr(pos, end - pos));
      pos = end + 1;
      if (line.empty() || line[0] == L'#') continue;
      size_t tab = line.find(L'\t');
      // A line is an id, a tab, then either the word "deleted" or a state, optionally followed by
      // another tab and the change time. Lines without a tab and ids the data file no longer has
      // are ignored.
      if (tab == std::wstring::npos) continue;
      auto it = byId.find(line.substr(0, tab));
      if (it == byId.end()) continue;
      std::wstring rest = line.substr(tab + 1);
      if (rest == L"deleted") {
        it->second->deleted = true;
        continue;
      }
      size_t tab2 = rest.find(L'\t');
      // wcstol stops at the second tab, so the state does not have to be cut out first.
      int32_t state = static_cast<int32_t>(wcstol(rest.c_str(), nullptr, 10));
      // A state out of range skips the whole line, its time included. Deletion is written as a
      // word and not as a number.
      if (state < kStartStateDisabled || state > kStartStateEnabled) continue;
      it->second->state = state;
      if (tab2 != std::wstring::npos) it->second->changed = _wcstoi64(rest.c_str() + tab2 + 1, nullptr, 10);
    }
  }
  RebuildVisible();
  // Past this test both lists hold the same entries in the same order, so statesBefore can be
  // compared by index. A change of time alone does not count.
  if (before != visible) return true;
  for (size_t i = 0; i < visible.size(); ++i)
    if (visible[i]->state != statesBefore[i]) return true;
  return false;
}

void Store::Persist() {
  // Without a folder there is nowhere to write, and changes then last only as long as the process.
  if (folder.empty()) return;
  // A failure here does not undo the change, which stays in force in memory.
  try {
    PersistOrThrow();
  } catch (...) {
  }
}

void Store::PersistOrThrow() {
  std::wstring text =
      L"# Start states changed through the stand-in service; " + std::wstring(kDataFile) + L" holds the rest.\n";
  // Rewrites the whole file with only those entries that differ from the data file. One that is
  // back at its original state and time disappears from it.
  for (CEntry* e : all) {
    const EntryData* d = e->data();
    if (e->deleted) {
      text += d->id + L"\tdeleted\n";
    } else if (e->state != d->state || e->changed != d->changed) {
      text += d->id + L"\t" + std::to_wstring(e->state) + L"\t" + std::to_wstring(e->changed) + L"\n";
    }
  }
  sandbox_data::WriteUtf8File(folder + kStateFile, text);
}

DWORD WINAPI NotifierThread(void* param) {
  auto* control = static_cast<NotifierControl*>(param);
  Store& s = TheStore();
  for (;;) {
    WaitForSingleObject(control->wake, INFINITE);
    std::deque<Notice> batch;
    EnterCriticalSection(&s.lock);
    // Takes all waiting notices at once, so the lock is free again before anything is posted.
    batch.swap(s.queue);
    LeaveCriticalSection(&s.lock);
    for (const Notice& n : batch)
      if (IsWindow(n.window)) PostMessageW(n.window, n.message, n.wParam, 0);
    // Tested after posting, so notices queued before the stop are still sent on the last round.
    if (control->quit) break;
  }
  HMODULE self = control->self;
  CloseHandle(control->wake);
  delete control;
  // This may drop the last reference on the module that holds this very code, so the thread must
  // not return into it. The call frees the module and ends the thread in one step.
  if (self) FreeLibraryAndExitThread(self, 0);
  return 0;
}

void Store::StartNotifierIfNeeded() {
  // Called under the lock, so two callers cannot both find no thread and start one each.
  if (notifier) {
    SetEvent(notifier->wake);
    return;
  }
  // The event is auto-reset and starts signalled: the thread's first wait returns at once and
  // picks up the notice queued before it was started.
  auto* control = new (std::nothrow) NotifierControl{CreateEventW(nullptr, FALSE, TRUE, nullptr), 0, nullptr};
  if (!control) return;
  if (!control->wake) {
    delete control;
    return;
  }
  // Taken here, not in the thread, so the kernel cannot go before it runs.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, kDataFile, &control->self);
  // From here a running thread owns control. If it cannot be started, the reference, the event and
  // control are given back here, and the notice waits in the queue for the next attempt.
  HANDLE thread = CreateThread(nullptr, 0, NotifierThread, control, 0, nullptr);
  if (!thread) {
    if (control->self) FreeLibrary(control->self);
    CloseHandle(control->wake);
    delete control;
    return;
  }
  // Closes only the handle; the thread runs on, and nobody waits for it by handle.
  CloseHandle(thread);
  notifier = control;
}

void Store::StopNotifier() {
  if (!notifier) return;
  // Does not wait for the thread to end. The caller holds the lock, which the thread needs to take
  // its last batch, so waiting here would block both.
  InterlockedExchange(&notifier->quit, 1);
  SetEvent(notifier->wake);
  notifier = nullptr;  // the thread frees its control when it ends
}

// Out of memory drops the notice, never the change.
void Store::QueueFor(const Registration& r, WPARAM wParam) {
  try {
    queue.push_back(Notice{r.window, r.message, wParam});
  } catch (...) {
  }
  StartNotifierIfNeeded();
}

void Store::QueueChanged() {
  // One notice per registration, so a window registered twice gets two.
  for (const Registration& r : registrations) QueueFor(r, MAKEWPARAM(kStartNotifyChanged, kStartNotifyChangedHigh));
}

// ---- The service ----

// No C++ exception leaves a service operation: running out of memory fails
// the call.
template <class F>
HRESULT Guarded(F f) {
  try {
    return f();
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

class CStartOptimize final : public CRef<IStartOptimize4> {
 public:
  CStartOptimize() {
    Lock lock;
    Store& s = TheStore();
    // Counts services so that the destructor knows when the last one leaves.
    ++s.liveServices;
    s.EnsureLoaded();
  }
  ~CStartOptimize() override {
    Lock lock;
    Store& s = TheStore();
    // Drops only this service's registrations; windows of other services go on getting notices.
    // The entries and their changes stay in the store, ready for the next service.
    DropRegistrations();
    if (--s.liveServices == 0) s.StopNotifier();
  }

  int32_t WBX_CALL Kind() override { return kWbxStartOptimize; }

  HRESULT WBX_CALL SetNotifyWindow(HWND window, UINT message) override {
    // Register has released the lock when it returns, so a thread held at the gate does not keep
    // the notifier from sending the notice.
    const HRESULT hr = Register(window, message);
    RegistrationGate& gate = TheRegistrationGate();
    // A wait of zero only asks whether the gate is closed. The reached event is set first, so a
    // test can tell that the thread has arrived before it opens the gate.
    if (SUCCEEDED(hr) && WaitForSingleObject(gate.open, 0) != WAIT_OBJECT_0) {
      SetEvent(gate.reached);
      WaitForSingleObject(gate.open, INFINITE);
    }
    return hr;
  }

  HRESULT Register(HWND window, UINT message) {
    static const UINT notifyMsg = RegisterWindowMessageW(kZorbZorbNotifyName);
    Lock lock;
    Store& s = TheStore();
    s.Journal(L"SetNotifyWindow");
    if (!window) return E_INVALIDARG;
    // A message of 0 stands for the registered window message. The service is kept as owner so
    // that StopNotify removes only its own registrations.
    Registration r{window, message ? message : notifyMsg, this};
    try {
      s.registrations.push_back(r);
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    // Only the new registration is told that the list is loaded; the others are not disturbed.
    s.QueueFor(r, MAKEWPARAM(kStartNotifyLoaded, 0));
    return S_OK;
  }

  HRESULT WBX_CALL Refresh() override {
    Lock lock;
    Store& s = TheStore();
    s.Journal(L"Refresh");
    return Guarded([&] {
      // Reads only the state file again. The data file is read once per process, so entries added
      // to it later do not appear.
      if (s.ReloadStates()) s.QueueChanged();
      return S_OK;
    });
  }

  int32_t WBX_CALL GetCount() override {
    Lock lock;
    return static_cast<int32_t>(TheStore().visible.size());
  }

  HRESULT WBX_CALL GetInfo(int32_t index, IStUpInfo** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    Lock lock;
    CEntry* e = At(index);
    if (!e) return E_INVALIDARG;
    e->AddRef();
    *out = e;
    return S_OK;
  }

  HRESULT WBX_CALL FindInfoExByName(const wchar_t* name, IStUpInfoEx** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!name || !*name) return E_INVALIDARG;
    Lock lock;
    // Looks for the name, not the id, and takes the first visible match. If that entry has no
    // extended record the call fails, even if a later one of the same name has one.
    for (CEntry* e : TheStore().visible)
      if (_wcsicmp(e->data()->name->c_str(), name) == 0) return e->ExOut(out);
    return E_FAIL;
  }

  HRESULT WBX_CALL GetInfoEx(int32_t index, IStUpInfoEx** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    Lock lock;
    CEntry* e = At(index);
    if (!e) return E_INVALIDARG;
    return e->ExOut(out);
  }

  HRESULT WBX_CALL SetStartState(int32_t index, int32_t state) override {
    Lock lock;
    Store& s = TheStore();
    // Written before the checks, so calls that are turned away are in the journal too.
    s.Journal(L"SetStartState " + std::to_wstring(index) + L" " + std::to_wstring(state));
    CEntry* e = At(index);
    if (!e || state < kStartStateDisabled || state > kStartStateDelete) return E_INVALIDARG;
    // An entry that protects itself refuses every change.
    if (e->data()->refuse || s.refuseAll) return E_ACCESSDENIED;
    return Guarded([&] {
      if (state == kStartStateDelete) {
        // The entry stays in all and byId, so references held by callers remain valid and a reset
        // can bring it back. Only the visible list gets shorter.
        e->deleted = true;
        s.RebuildVisible();
      } else {
        // Setting the state it already has succeeds but leaves the change time alone, writes no
        // file and sends no notice.
        if (e->state == state) return S_OK;
        e->state = state;
        e->changed = static_cast<int64_t>(time(nullptr));
      }
      // The lock is held until the call returns, so a window that reacts to the notice by asking
      // the service sees the finished change.
      s.Persist();
      s.QueueChanged();
      return S_OK;
    });
  }

  HRESULT WBX_CALL BeginOptimize() override { return Note(L"BeginOptimize"); }

  // Every change made through the service goes back to the file's state.
  HRESULT WBX_CALL RestoreOption1() override {
    return Restore(L"RestoreOption1", [](CEntry* e) { return e->data()->state; });
  }
  // Delayed entries start with the system again.
  HRESULT WBX_CALL RestoreOption2() override {
    return Restore(L"RestoreOption2",
                   [](CEntry* e) { return e->state == kStartStateDelayed ? kStartStateEnabled : e->state; });
  }
  // Services go back to the file's state; other entries keep theirs.
  HRESULT WBX_CALL RestoreSystemDefaults() override {
    return Restore(L"RestoreSystemDefaults",
                   [](CEntry* e) { return e->data()->kind == kStartKindService ? e->data()->state : e->state; });
  }

  HRESULT WBX_CALL StopNotify() override {
    Lock lock;
    TheStore().Journal(L"StopNotify");
    DropRegistrations();
    return S_OK;
  }

  HRESULT WBX_CALL Abort() override { return Note(L"Abort"); }

  int32_t WBX_CALL GetExclusionSwitch() override {
    Lock lock;
    return TheStore().exclusion;
  }

  HRESULT WBX_CALL GetAuxInfo(int32_t index, IStUpAux** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    Lock lock;
    CEntry* e = At(index);
    if (!e) return E_INVALIDARG;
    return HandOut(new (std::nothrow) CAux(e->data()->aux), out);
  }

  int32_t WBX_CALL GetRelatedCount(int32_t index) override {
    Lock lock;
    CEntry* e = At(index);
    try {
      // Counts only related ids that are visible now, so deleting an entry lowers the count.
      return e ? static_cast<int32_t>(Related(e).size()) : 0;
    } catch (...) {
      return 0;
    }
  }

  HRESULT WBX_CALL GetRelatedInfo(int32_t index, int32_t related, IStUpInfo** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    Lock lock;
    CEntry* e = At(index);
    if (!e) return E_INVALIDARG;
    return Guarded([&] {
      // Built anew for each call, with the index counting only visible entries. For "a,b,c" with b
      // deleted, index 1 is c, and the positions may shift between two calls.
      std::vector<CEntry*> list = Related(e);
      if (related < 0 || related >= static_cast<int32_t>(list.size())) return E_INVALIDARG;
      list[related]->AddRef();
      *out = list[related];
      return S_OK;
    });
  }

  HRESULT WBX_CALL GetOwner(int32_t index, IStUpFlagText** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    Lock lock;
    CEntry* e = At(index);
    if (!e) return E_INVALIDARG;
    return NewFlagText(e->data()->owner, e->data()->ownerFlag, out);
  }

  HRESULT WBX_CALL BindWindow(HWND window) override {
    Lock lock;
    TheStore().Journal(window ? L"BindWindow" : L"BindWindow null");
    return S_OK;
  }

  HRESULT WBX_CALL FindInfoByKey(const wchar_t* key, IStUpInfo** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!key || !*key) return E_INVALIDARG;
    Lock lock;
    for (CEntry* e : TheStore().visible) {
      // The key is matched against the entry's name, without regard to case, and not against its
      // id.
      if (_wcsicmp(e->data()->name->c_str(), key) != 0) continue;
      e->AddRef();
      *out = e;
      return S_OK;
    }
    return E_FAIL;
  }

  HRESULT WBX_CALL GetDetail(int32_t index, IStUpInfoEx** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    Lock lock;
    CEntry* e = At(index);
    if (!e) return E_INVALIDARG;
    // Unlike GetInfoEx this succeeds for an entry without an extended record too, by making a
    // record just for this caller.
    return e->DetailOut(out);
  }

 private:
  // Call under the lock. The pointer carries no reference of its own, so callers add one before
  // they hand the entry out.
  static CEntry* At(int32_t index) {
    const auto& v = TheStore().visible;
    return index >= 0 && index < static_cast<int32_t>(v.size()) ? v[index] : nullptr;
  }

  static std::vector<CEntry*> Related(CEntry* e) {
    std::vector<CEntry*> out;
    for (const std::wstring& id : e->data()->related)
      if (CEntry* r = TheStore().FindVisible(id)) out.push_back(r);
    return out;
  }

  HRESULT Note(const wchar_t* operation) {
    Lock lock;
    TheStore().Journal(operation);
    return S_OK;
  }

  template <class F>
  HRESULT Restore(const wchar_t* operation, F target) {
    Lock lock;
    Store& s = TheStore();
    s.Journal(operation);
    return Guarded([&] { return RestoreUnderLock(target); });
  }

  template <class F>
  static HRESULT RestoreUnderLock(F target) {
    Store& s = TheStore();
    bool changed = false;
    int64_t now = static_cast<int64_t>(time(nullptr));
    // Deleted entries are not in this list, so no restore operation brings them back. Entries that
    // refuse SetStartState are not spared here.
    for (CEntry* e : s.visible) {
      int32_t state = target(e);
      if (state == e->state) continue;
      e->state = state;
      // An entry back at the data file's state also gets the file's time, so Persist leaves it out
      // of the state file. Any other new state is stamped with the current time.
      e->changed = state == e->data()->state ? e->data()->changed : now;
      changed = true;
    }
    // One file write and one notice per registration cover the whole run, however many entries
    // changed.
    if (changed) {
      s.Persist();
      s.QueueChanged();
    }
    return S_OK;
  }

  // Under the lock.
  void DropRegistrations() {
    auto& regs = TheStore().registrations;
    // Runs backwards, so erasing an element does not shift those still to be looked at.
    for (size_t i = regs.size(); i-- > 0;)
      if (regs[i].owner == this) regs.erase(regs.begin() + i);
  }
};

}  // namespace

HRESULT CreateStartOptimizeObject(IWbxPlugin** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    *out = new CStartOptimize;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

extern "C" {

// Copies the journal (lines "service|operation|thread id", each ended by
// '\n') into buf; returns its length.
__declspec(dllexport) int __stdcall SandboxStartupJournal(wchar_t* buf, int capacity) {
  Lock lock;
  const std::wstring& j = TheStore().journal;
  // Cuts the text to capacity - 1 characters; the length returned is always that of the full
  // journal.
  if (buf && capacity > 0) lstrcpynW(buf, j.c_str(), capacity);
  return static_cast<int>(j.size());
}

__declspec(dllexport) void __stdcall SandboxStartupClearJournal() {
  Lock lock;
  TheStore().journal.clear();
}

// While held, a registration waits after queueing its notice; letting go
// releases it.
__declspec(dllexport) void __stdcall SandboxStartupHoldRegistration(BOOL hold) {
  RegistrationGate& gate = TheRegistrationGate();
  if (hold) {
    // Cleared before the gate closes, so an arrival from an earlier hold is not taken for a new
    // one.
    ResetEvent(gate.reached);
    ResetEvent(gate.open);
  } else {
    SetEvent(gate.open);
  }
}

// Waits up to `ms` for a held registration to arrive at the gate.
__declspec(dllexport) BOOL __stdcall SandboxStartupWaitAtRegistration(DWORD ms) {
  // Does not clear the event: once a registration has arrived, further calls return TRUE at once
  // until the next hold.
  return WaitForSingleObject(TheRegistrationGate().reached, ms) == WAIT_OBJECT_0;
}

// Objects of the service alive now, entries and their records included.
__declspec(dllexport) LONG __stdcall SandboxStartupLiveObjects() { return g_liveObjects; }

// While set, SetStartState refuses every change of every entry.
__declspec(dllexport) void __stdcall SandboxStartupRefuseAll(BOOL refuse) {
  Lock lock;
  TheStore().refuseAll = refuse != FALSE;
}

// Forgets every persisted change: the entries read as the data file says.
__declspec(dllexport) void __stdcall SandboxStartupReset() {
  Lock lock;
  Store& s = TheStore();
  s.refuseAll = false;
  // Needed when no service exists yet, because loading is what finds the folder.
  s.EnsureLoaded();
  Guarded([&] {
    // The file must go first, or ReloadStates would apply the old changes again. Deleted entries
    // return as well, and windows are told only if something visible changed.
    if (!s.folder.empty()) DeleteFileW((s.folder + kStateFile).c_str());
    if (s.ReloadStates()) s.QueueChanged();
    return S_OK;
  });
}

}  // extern "C"
