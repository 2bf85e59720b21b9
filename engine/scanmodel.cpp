/*
 * Turns the categories and items of the optimisation engine into a tree of groups, subcategories,
 * rows and optimisation items that a page can show. A group claims categories first, then its scan
 * collects their items and offers each to its subcategories, which pass it to their rows until one
 * takes it. The row that takes an item wraps it, or has a neighbouring or newly made row do so,
 * joining it by name to a startup entry of the service. Rows work out times, check states and
 * notes from those wrapped items. The ignore list, the SSD answer and one switch are shared by the
 * whole process.
 */
#include "engine/scanmodel.h"

#include <shlwapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <algorithm>

#include "engine/entryhelpers.h"
#include "engine/entrystate.h"
#include "engine/ignorelist.h"
#include "engine/pathspec.h"
#include "engine/themeformat.h"
#include "module/config/settings.h"
#include "module/suite/kernel.h"

namespace {

volatile LONG g_ssdAnswer = -1;
// Rewritten by every CSoftItem constructor and read when items are created or checked, so the row
// built last decides the value for all rows.
volatile LONG g_fawSwitch = 0;

IOptBoottime* NoBootTime() { return nullptr; }
uint32_t NoBootTimeMs() { return 0; }
CString NoUiText(const wchar_t*) { return CString(); }
// Stands in when no hooks are installed, so that a caller can call each function without testing
// it for null.
const ScanModelHooks kNoHooks = {&NoBootTime, &NoBootTimeMs, &NoUiText};
HookSlot<const ScanModelHooks*> g_hooks;
HookSlot<IgnoreList*> g_itemListOverride;

// The module's reference, taken at the first question after a page use
// begins and given back at the last page use's end, so that the list's
// watcher does not outlive the module.
SRWLOCK g_itemListLock = SRWLOCK_INIT;
// Read and written only while g_itemListLock is held.
IgnoreList* g_itemList = nullptr;

// The list the items ask, with a reference of the caller's own: a page use
// ending meanwhile cannot free it under the caller.
class ItemIgnoreList {
 public:
  ItemIgnoreList() {
    // An override is used without taking a reference. m_counted then stays null and the destructor
    // gives nothing back.
    if ((m_list = g_itemListOverride.Get())) return;
    AcquireSRWLockExclusive(&g_itemListLock);
    if (!g_itemList) g_itemList = IgnoreList::Acquire();
    // The module's reference keeps the process-wide list the same one.
    if (g_itemList) m_counted = m_list = IgnoreList::Acquire();
    ReleaseSRWLockExclusive(&g_itemListLock);
  }
  ~ItemIgnoreList() {
    if (m_counted) m_counted->Release();
  }
  ItemIgnoreList(const ItemIgnoreList&) = delete;
  ItemIgnoreList& operator=(const ItemIgnoreList&) = delete;
  IgnoreList* get() const { return m_list; }

 private:
  IgnoreList* m_list = nullptr;
  // Set only when a reference of this object's own was taken; the destructor releases this one and
  // not m_list.
  IgnoreList* m_counted = nullptr;
};

CString LoadText(UINT id) {
  CString s;
  // A text that cannot be loaded becomes empty, which EqualsTemplate treats as matching no row.
  if (!s.LoadString(id)) s.Empty();
  return s;
}

// Gives the key form of the name index. Filling and lookup must both use it, or "  Foo.EXE " would
// not find "foo.exe".
CString Normalise(const wchar_t* text) {
  CString s = text ? text : L"";
  s.Trim();
  s.MakeLower();
  return s;
}

// Equal when only the case of ASCII letters differs.
bool EqualAsciiNoCase(const wchar_t* a, const wchar_t* b) {
  for (;; ++a, ++b) {
    wchar_t x = *a, y = *b;
    if (x >= L'A' && x <= L'Z') x = wchar_t(x + 32);
    if (y >= L'A' && y <= L'Z') y = wchar_t(y + 32);
    if (x != y) return false;
    // Both characters are equal here, so a zero in one is the end of both. "ab" against "abc" has
    // already failed above, with zero against 'c'.
    if (!x) return true;
  }
}

// Uses up the caller's reference: the text is copied first and the object released afterwards, so
// the caller must not touch it again. Null gives an empty text.
CString TextOf(IStUpText* text) {
  CString s;
  if (text) {
    const wchar_t* t = Profiled(text)->GetText();
    if (t) s = t;
    Profiled(text)->Release();
  }
  return s;
}

CString JoinNames(const std::set<CString>& names) {
  CString out;
  for (const CString& n : names) out += n + L"$$$";
  // The loop leaves a separator after the last name too: "a$$$b$$$" becomes "a$$$b".
  out.TrimRight(L'$');
  return out;
}

}  // namespace

int32_t GetSsdAnswer() { return g_ssdAnswer; }
void SetSsdAnswer(int32_t answer) { InterlockedExchange(&g_ssdAnswer, answer); }
// -1 is no answer (the engine has no CheckSSD): an unknown disk is not
// reordered as a solid-state one.
bool IsSsdAnswerYes() {
  // Read once, so that both comparisons judge the same value even if SetSsdAnswer runs in between.
  const int32_t answer = g_ssdAnswer;
  return answer != 0 && answer != -1;
}

HookSlot<const ScanModelHooks*>& ScanModelHooksHook() { return g_hooks; }
const ScanModelHooks& GetScanModelHooks() { return RecordOr(g_hooks, kNoHooks); }

HookSlot<IgnoreList*>& ItemIgnoreListForTesting() { return g_itemListOverride; }

// The pointer is taken out under the lock but released outside it, so the list's teardown does not
// run while others wait for the lock. An ItemIgnoreList still alive keeps its own reference, and
// the next question acquires the list again.
void ReleaseItemIgnoreList() {
  AcquireSRWLockExclusive(&g_itemListLock);
  IgnoreList* list = g_itemList;
  g_itemList = nullptr;
  ReleaseSRWLockExclusive(&g_itemListLock);
  if (list) list->Release();
}

CString FormatWithOneInt(const wchar_t* format, int32_t value) {
  if (!format) return CString();
  return CString(FormatThemeText(format, {ThemeInt(value)}).c_str());
}

// Reads a text property of at most the given number of characters. The buffer has one character
// more, is zeroed first and is ended by hand, so the result is empty when the engine writes
// nothing and is still terminated when it fills all the room.
CString ReadEngineText(IOptEngineItem* item, int32_t id, uint32_t chars) {
  if (!item) return CString();
  wchar_t stack[kOptDescChars + 1];
  std::vector<wchar_t> heap;
  wchar_t* buffer = stack;
  if (chars > kOptDescChars) {
    heap.resize(chars + 1);
    buffer = heap.data();
  }
  memset(buffer, 0, (chars + 1) * sizeof(wchar_t));
  // The size is in characters here, whereas ReadEngineInt passes bytes.
  uint32_t size = chars;
  Profiled(item)->GetProperty(id, buffer, &size);
  buffer[chars] = 0;
  return CString(buffer);
}

int32_t ReadEngineInt(IOptEngineItem* item, int32_t id) {
  // Stays 0 when there is no item or the engine writes nothing, so callers cannot tell that from a
  // real 0.
  int32_t value = 0;
  uint32_t size = sizeof(value);
  if (item) Profiled(item)->GetProperty(id, &value, &size);
  return value;
}

// --- COptItem -------------------------------------------------------------

IOptSoftItem* OPT_ITEM_CALL COptItem::GetSoftItem() { return m_softItem; }

// Texts registered with AddMatchName take the place of the engine's own name and description, but
// only if both are filled. IsIgnored, Ignore and Unignore all go through here; were one of them to
// build its key differently, an ignored item could not be found again.
void COptItem::GetIgnoreKey(CString& key, CString& text) {
  if (m_softItem) {
    if (const auto* pair = m_softItem->FindMatchNameTexts(m_name)) {
      if (!pair->first.IsEmpty() && !pair->second.IsEmpty()) {
        key = pair->first;
        text = pair->second;
        return;
      }
    }
  }
  key = m_name;
  text = m_description;
}

int32_t OPT_ITEM_CALL COptItem::IsIgnored() {
  ItemIgnoreList held;
  IgnoreList* list = held.get();
  if (!list) return 0;
  CString key, text;
  GetIgnoreKey(key, text);
  return list->Contains(key) ? 1 : 0;
}

// A change the file did not take is dropped at once: the item would
// otherwise show as changed until the process ends and lose it then.
int32_t OPT_ITEM_CALL COptItem::Ignore() {
  ItemIgnoreList held;
  IgnoreList* list = held.get();
  if (!list) return 0;
  CString key, text;
  GetIgnoreKey(key, text);
  // Any result but 0 ends here, before the file is written.
  if (list->Add(key, text) != 0) return 0;
  return list->SaveOrRevert() ? 1 : 0;
}

int32_t OPT_ITEM_CALL COptItem::Unignore() {
  ItemIgnoreList held;
  IgnoreList* list = held.get();
  if (!list) return 0;
  CString key, text;
  GetIgnoreKey(key, text);
  // Whether the key was in the list is not looked at; the answer depends on the save alone.
  list->Remove(key);
  return list->SaveOrRevert() ? 1 : 0;
}

// Answers 1 even without an engine item, and the engine's own result is not passed on.
int32_t OPT_ITEM_CALL COptItem::Optimize() {
  if (m_engineItem) Profiled(m_engineItem)->Optimize(0, 0);
  return 1;
}

int32_t OPT_ITEM_CALL COptItem::Undo() {
  if (m_engineItem) Profiled(m_engineItem)->Undo();
  return 1;
}

float OPT_ITEM_CALL COptItem::GetEngineValue() {
  float value = 0.0f;
  uint32_t size = sizeof(value);
  if (m_engineItem) Profiled(m_engineItem)->GetProperty(kOptPropBoost, &value, &size);
  return value;
}

void OPT_ITEM_CALL COptItem::Abort() {
  if (m_engineItem) Profiled(m_engineItem)->Abort();
}

// --- CSoftItem ------------------------------------------------------------

struct CSoftItem::EntryObjects {
  // Two views of the same startup entry. Either can be null, so the readers below test the one
  // they need and fall back to 0, false or an empty text.
  CKernelRef<IStUpInfo> info;
  CKernelRef<IStUpInfoEx> ex;
  EntryObjects() = default;
  EntryObjects(const EntryObjects&) = delete;
  EntryObjects& operator=(const EntryObjects&) = delete;
  // True says only that info was obtained; ex may still be null and has to be tested apart. An
  // index of -1, as a failed lookup gives, is refused and leaves both null.
  bool Get(IStartOptimize2* service, int32_t index) {
    if (!service || index < 0) return false;
    // A failed call hands over no reference, so whatever it left in the pointer is forgotten
    // rather than released.
    if (FAILED(Profiled(service)->GetInfo(index, info.out()))) info.Detach();
    if (FAILED(Profiled(service)->GetInfoEx(index, ex.out()))) ex.Detach();
    return info.p != nullptr;
  }
  int32_t Kind() const { return info ? Profiled(info.p)->GetKind() : 0; }
  int32_t Group() const { return ex ? Profiled(ex.p)->GetGroupKey() : 0; }
  bool Critical() const { return Kind() == kStartKindService && ex && Profiled(ex.p)->IsCriticalService(); }
  bool LinkFlag() const {
    if (!info) return false;
    IStUpLink* link = nullptr;
    if (FAILED(Profiled(info.p)->GetLinkObject(&link)) || !link) return false;
    bool linked = Profiled(link)->GetCount() != 0;
    Profiled(link)->Release();
    return linked;
  }
  // The reference passes to the caller, who has to release the entry.
  IStUpInfo* Linked() const {
    IStUpInfo* linked = nullptr;
    if (!info || FAILED(Profiled(info.p)->GetLinkedEntry(&linked))) return nullptr;
    return linked;
  }
  CString File() const {
    CString file;
    ReadFileText(file);
    return file;
  }
  // False when the call fails; a missing text object is the empty text.
  bool ReadFileText(CString& file) const {
    IStUpText* t = nullptr;
    file.Empty();
    if (!info || FAILED(Profiled(info.p)->GetFile(&t))) return false;
    file = TextOf(t);
    return true;
  }
  CString Description() const {
    IStUpText* t = nullptr;
    if (!ex || FAILED(Profiled(ex.p)->GetDescription(&t))) return CString();
    return TextOf(t);
  }
  CString Name() const {
    IStUpText* t = nullptr;
    if (!info || FAILED(Profiled(info.p)->GetName(&t))) return CString();
    return TextOf(t);
  }
};

CSoftItem::CSoftItem(CSubCat* parent) : CSoftItem(parent, IsFawSwitchOn()) {}

CSoftItem::CSoftItem(CSubCat* parent, int fawSwitch) : m_subCategory(parent) {
  // The positions matter, since EqualsTemplate is called with them: 0 is the startup row, 1 the
  // critical services, 2 the other services.
  m_templates[0] = LoadText(kTextTemplateStartup);
  m_templates[1] = LoadText(kTextTemplateCritical);
  m_templates[2] = LoadText(kTextTemplateServices);
  InterlockedExchange(&g_fawSwitch, fawSwitch);
}

CSoftItem::~CSoftItem() {
  for (COptItem* item : m_items) DeleteModelObject(item);
  m_items.clear();
  // These references were taken by IndexStartupEntries and are given back before the service they
  // came from.
  for (auto& group : m_groupIndex)
    for (IStUpInfoEx* ex : group.second) Profiled(ex)->Release();
  m_groupIndex.clear();
  if (m_service) ReleaseKernelObject(m_service);
}

const wchar_t* OPT_ITEM_CALL CSoftItem::GetFile() { return m_items.empty() ? nullptr : m_items[0]->GetFile(); }

const wchar_t* OPT_ITEM_CALL CSoftItem::GetTargetPath() {
  for (COptItem* item : m_items)
    if (const wchar_t* path = item->GetTargetPath()) return path;
  return nullptr;
}

IOptItem* OPT_ITEM_CALL CSoftItem::GetOptItem(int32_t index) {
  if (index < 0 || size_t(index) >= m_items.size()) return nullptr;
  return m_items[index];
}

IOptSubCategory* OPT_ITEM_CALL CSoftItem::GetSubCategory() { return m_subCategory; }

uint32_t OPT_ITEM_CALL CSoftItem::GetTime() {
  uint32_t sum = 0;
  for (COptItem* item : m_items) {
    // An ignored item adds nothing to the time of the row.
    if (item->IsIgnored()) continue;
    // Each item counts rounded to a tenth of a second, as the row shows it.
    if (uint32_t t = item->GetTime()) sum = AddShownTenthMs(sum, t);
  }
  return sum;
}

// Answers 0 for none marked, 1 for all and 2 for some, leaving ignored items out. With three
// items, one of them ignored and one of the other two marked, the result is 2. A row without items
// gives 1, but one whose items are all ignored gives 0, because nothing is marked.
int32_t OPT_ITEM_CALL CSoftItem::GetCheckState() {
  if (m_items.empty()) return 1;
  int marked = 0, counted = 0;
  for (COptItem* item : m_items) {
    if (item->IsIgnored()) continue;
    ++counted;
    if (item->m_recommended) ++marked;
  }
  if (!marked) return 0;
  return marked == counted ? 1 : 2;
}

int32_t OPT_ITEM_CALL CSoftItem::IsIgnored() {
  if (m_items.empty()) return 0;
  for (COptItem* item : m_items) {
    if (!item->IsIgnored()) return 0;
    // An ignored item that was placed into the row as part of a group settles the answer at once;
    // the items after it are not asked.
    if (item->m_grouped) return 1;
  }
  return 1;
}

const wchar_t* OPT_ITEM_CALL CSoftItem::GetTimeText() {
  // A text already worked out is returned as it is, without adding up the times again.
  if (!m_timeText.IsEmpty()) return m_timeText;
  if (m_items.empty()) {
    // Not kept: the text is worked out once the item has optimisation items.
    m_pendingText = LoadText(kTextPending);
    return m_pendingText;
  }
  // The first item speaks for the row: without a startup entry there is no time to show.
  if (!m_items[0]->m_startupEntry) {
    m_timeText = LoadText(kTextPending);
  } else {
    uint32_t t = GetTime();
    if (t) {
      // A small sum must not appear as zero: 40 is raised to 100, a tenth of a second.
      if (t < 100) t = 100;
      m_timeText = (OneDecimalSecondsText(t, SecondsQuotient::kDouble) + L" s").c_str();
    }
    if (m_timeText.IsEmpty()) m_timeText = LoadText(kTextPending);
  }
  return m_timeText;
}

int32_t OPT_ITEM_CALL CSoftItem::GetClassCount(int32_t cls) {
  // Looked up with find, so that asking for an unknown class does not add it to the map.
  auto it = m_classCounts.find(cls);
  return it == m_classCounts.end() ? 0 : it->second;
}

CString OPT_ITEM_CALL CSoftItem::GetNamesText() { return JoinNames(m_names); }
CString CSoftItem::GetBankNamesText() { return JoinNames(m_bankNames); }

// The name is always added to those the row accepts, but the texts are kept only if both are
// given. GetIgnoreKey uses them later.
void CSoftItem::AddMatchName(const wchar_t* matchName, const wchar_t* nameText, const wchar_t* descText) {
  if (!matchName) return;
  m_matchNames.push_back(matchName);
  if (nameText && descText) m_matchTexts[CString(matchName)] = std::make_pair(CString(nameText), CString(descText));
}

// The result points into the map and is not a copy; null means no texts were registered for the
// name.
const std::pair<CString, CString>* CSoftItem::FindMatchNameTexts(const CString& name) const {
  auto it = m_matchTexts.find(name);
  return it == m_matchTexts.end() ? nullptr : &it->second;
}

void CSoftItem::SetProblemDesc(const wchar_t* text) {
  // The format is kept apart, as GetProblemDesc writes the formatted text over m_problemDesc and
  // needs the format again next time.
  m_problemFormat = text ? text : L"";
  m_problemDesc = m_problemFormat;
}

IOptEngineItem* CSoftItem::FirstEngineItem() const { return m_items.empty() ? nullptr : m_items[0]->m_engineItem; }

// A property id of -1 means that the row has no such property. The record is read from the first
// item only, and not at all while the alternative property is nonzero.
bool CSoftItem::ReadProgressRecord(OptProgressRecord& record) {
  IOptEngineItem* first = FirstEngineItem();
  if (!m_progress || m_progressPropertyId == -1 || m_problemPropertyId == -1 || !first || !m_engineCategory)
    return false;
  if (ReadEngineInt(first, m_alterPropertyId) != 0) return false;
  memset(&record, 0, sizeof(record));
  uint32_t size = sizeof(record);
  Profiled(first)->GetProperty(m_progressPropertyId, &record, &size);
  // Ends the text even if the engine filled the whole array.
  record.text[523] = 0;
  // A record whose value is 0 counts as no progress, so callers fall back to their answer for that
  // case.
  return record.flag != 0 && record.value != 0;
}

const wchar_t* OPT_ITEM_CALL CSoftItem::GetProblemDesc() {
  IOptEngineItem* first = FirstEngineItem();
  // The alternative text wins while its property is nonzero. Otherwise the category's number is
  // put into the format, and if neither source exists the text set last stays.
  if (m_alterPropertyId != -1 && first && ReadEngineInt(first, m_alterPropertyId) != 0) {
    m_problemDesc = m_alterProblemDesc;
  } else if (m_problemPropertyId != -1 && m_engineCategory) {
    int32_t value = 0;
    uint32_t size = sizeof(value);
    Profiled(m_engineCategory)->GetProperty(m_problemPropertyId, &value, &size);
    m_problemDesc = FormatWithOneInt(m_problemFormat, value);
  }
  return m_problemDesc;
}

const wchar_t* OPT_ITEM_CALL CSoftItem::GetProgressDesc() {
  OptProgressRecord record;
  if (ReadProgressRecord(record)) m_progressProblem = FormatWithOneInt(m_problemFormat, record.value);
  // m_progressProblem is not cleared when no record can be read, so the last progress text goes on
  // being shown. GetProblemDesc answers only as long as there has been none.
  if (!m_progressProblem.IsEmpty()) return m_progressProblem;
  return GetProblemDesc();
}

int32_t OPT_ITEM_CALL CSoftItem::GetProgressValue(int32_t* out) {
  OptProgressRecord record;
  if (!ReadProgressRecord(record)) return 0;
  if (out) *out = record.value;
  return 1;
}

const wchar_t* OPT_ITEM_CALL CSoftItem::GetProgressText() {
  // Cleared first, so that without a record the text is empty and not that of an earlier call.
  m_progressText.Empty();
  OptProgressRecord record;
  if (ReadProgressRecord(record)) m_progressText = record.text;
  return m_progressText;
}

int32_t OPT_ITEM_CALL CSoftItem::GetProblemValue(int32_t* out) {
  IOptEngineItem* first = FirstEngineItem();
  // While the alternative text is shown, the category's number does not belong to it, so no value
  // is given and out is left alone.
  if (m_alterPropertyId != -1 && first && ReadEngineInt(first, m_alterPropertyId) != 0) return 0;
  if (m_problemPropertyId == -1 || !m_engineCategory) return 0;
  int32_t value = 0;
  uint32_t size = sizeof(value);
  Profiled(m_engineCategory)->GetProperty(m_problemPropertyId, &value, &size);
  if (out) *out = value;
  return 1;
}

bool CSoftItem::TakeService() {
  // Created once and kept until the destructor. After a failure the pointer is still null, so the
  // next call tries again.
  if (!m_service) m_service = static_cast<IStartOptimize2*>(CreateKernelObject(kWbxStartOptimize));
  return m_service != nullptr;
}

// Builds this row's own index of the service's entries: names lead to positions, and group keys
// lead to the entries that share them.
void CSoftItem::IndexStartupEntries() {
  if (m_indexBuilt) return;
  // Set before the service is taken, so a failure is not tried again here; the index stays empty
  // and lookups give -1.
  m_indexBuilt = 1;
  if (!TakeService()) return;
  int32_t count = Profiled(m_service)->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    IStUpInfo* info = nullptr;
    if (SUCCEEDED(Profiled(m_service)->GetInfo(i, &info)) && info) {
      IStUpText* t = nullptr;
      CString name = SUCCEEDED(Profiled(info)->GetName(&t)) ? TextOf(t) : CString();
      t = nullptr;
      CString second = SUCCEEDED(Profiled(info)->GetSecondText(&t)) ? TextOf(t) : CString();
      m_nameIndex.emplace(Normalise(name), i);
      // Either text of an entry leads to its position, so an engine item may carry the one or the
      // other as its name.
      m_nameIndex.emplace(Normalise(second), i);
      Profiled(info)->Release();
    }
    IStUpInfoEx* ex = nullptr;
    if (SUCCEEDED(Profiled(m_service)->GetInfoEx(i, &ex)) && ex) {
      int32_t g = Profiled(ex)->GetGroupKey();
      // A key of 0 means no group. For any other key the map keeps the reference until the
      // destructor; without a group it is released here.
      if (g)
        m_groupIndex[g].push_back(ex);
      else
        Profiled(ex)->Release();
    }
  }
}

int32_t CSoftItem::LookupEntryByName(const CString& name) {
  if (m_nameIndex.empty()) return -1;
  auto it = m_nameIndex.find(Normalise(name));
  return it == m_nameIndex.end() ? -1 : it->second;
}

int32_t CSoftItem::LookupEntry(IOptEngineItem* item) {
  return LookupEntryByName(ReadEngineText(item, kOptPropName, kOptNameChars));
}

bool CSoftItem::EqualsTemplate(int which) const {
  const CString& t = m_templates[which];
  return !t.IsEmpty() && m_name.CompareNoCase(t) == 0;
}

bool CSoftItem::IsLastInSubCategory() const {
  return m_subCategory && !m_subCategory->m_items.empty() && m_subCategory->m_items.back() == this;
}

int CSoftItem::MatchEngineItem(IOptEngineItem* item, IOptEngineCategory* category) {
  // CSubCat reads the name itself and calls the other form, so that the engine is asked once and
  // not once per row.
  if (!item) return 0;
  return MatchEngineItemNamed(item, category, ReadEngineText(item, kOptPropName, kOptNameChars));
}

// Decides whether this row takes the engine item; 1 tells the caller to stop offering it. A row
// with match names goes by name. One without goes by the kind, group and links of the startup
// entry, and by which template its own name equals.
int CSoftItem::MatchEngineItemNamed(IOptEngineItem* item, IOptEngineCategory* category, const CString& name) {
  if (!item) return 0;
  bool taken = false;
  if (!m_matchNames.empty()) {
    for (const CString& match : m_matchNames) {
      if (EqualAsciiNoCase(name, match)) {
        taken = true;
        break;
      }
    }
    // The last row of the subcategory also takes an item that its match names do not cover, as
    // long as its index knows no entry of that name.
    if (!taken && IsLastInSubCategory() && LookupEntryByName(name) == -1) taken = true;
    if (taken) CreateOptItem(item, 0);
  } else {
    // Has to come first: it fills the name index and also creates the service that Get needs.
    IndexStartupEntries();
    EntryObjects e;
    // The result is not needed. If the lookup fails, kind and group are both 0 and the last branch
    // below handles the item.
    e.Get(m_service, LookupEntryByName(name));
    int32_t k = e.Kind(), g = e.Group();
    // An ungrouped service is never taken by the startup row. A critical one goes to the critical
    // row, a linked one is placed beside the items linked to it by whichever other row is asked
    // first, and the rest go to the services row.
    if (k == kStartKindService && g == 0) {
      if (EqualsTemplate(0)) return 0;
      if (e.Critical()) {
        if (EqualsTemplate(1)) CreateOptItem(item, 0), taken = true;
      } else if (e.LinkFlag()) {
        PlaceByLink(item, k, e.info.p);
        taken = true;
      } else if (EqualsTemplate(2)) {
        CreateOptItem(item, 0);
        taken = true;
      }
    } else if (g != 0) {
      auto it = m_groupIndex.find(g);
      // A service that is alone in its group is treated like an ungrouped one and goes to the
      // services row. With a second member in the group, the startup row places it by group.
      if (it != m_groupIndex.end() && it->second.size() == 1 && k == kStartKindService) {
        if (EqualsTemplate(2)) CreateOptItem(item, 0), taken = true;
      } else if (EqualsTemplate(0)) {
        PlaceByGroup(item, k, g);
        taken = true;
      }
    } else {
      // What is left has no group and is no service, or has no entry at all; the startup row alone
      // takes it.
      if (!EqualsTemplate(0)) return 0;
      if (k == kStartKindRunLinked) {
        IStUpInfo* linked = e.Linked();
        if (!linked) return 0;
        PlaceByLinked(item, k, linked);
        Profiled(linked)->Release();
        taken = true;
      } else if (e.LinkFlag()) {
        PlaceByLink(item, k, e.info.p);
        taken = true;
      } else {
        MakePlacedItem(item, k)->CreateOptItem(item, 0);
        taken = true;
      }
    }
  }
  // Kept on the row that matched, even when the item itself went to another row. GetProblemDesc
  // and GetProblemValue read their number from this category.
  if (taken) m_engineCategory = category;
  return taken ? 1 : 0;
}

// Makes a row named after the engine item and puts it into the same subcategory, whose destructor
// deletes the rows it holds. The caller still has to create the item in it.
CSoftItem* CSoftItem::MakePlacedItem(IOptEngineItem* item, int32_t kind) {
  CSoftItem* n = new CSoftItem(m_subCategory);
  n->m_bootTime = m_bootTime;
  n->m_name = ReadEngineText(item, kOptPropName, kOptNameChars);
  EntryObjects e;
  e.Get(m_service, LookupEntry(item));
  n->m_text = e.Description();
  if (kind == kStartKindPlugin) n->m_image = kImagePluginItem;
  if (m_subCategory) m_subCategory->AppendSoftItem(n);
  // The new row looks entries up through its own service and index, so both must exist before
  // CreateOptItem is called on it.
  n->IndexStartupEntries();
  return n;
}

// The first item with an engine item speaks for the row. The 0 given when there is none cannot
// match in PlaceByGroup, which is called for nonzero groups only.
int32_t CSoftItem::FirstItemGroupKey() {
  for (COptItem* o : m_items) {
    if (!o->m_engineItem) continue;
    EntryObjects e;
    e.Get(m_service, LookupEntry(o->m_engineItem));
    return e.Group();
  }
  return 0;
}

bool CSoftItem::HoldsEntry(IStUpInfo* entry) {
  for (COptItem* o : m_items) {
    if (!o->m_engineItem) continue;
    EntryObjects e;
    // Compares object addresses, so it relies on the service handing out the same object for the
    // same entry.
    if (e.Get(m_service, LookupEntry(o->m_engineItem)) && e.info.p == entry) return true;
  }
  return false;
}

// The reverse of HoldsEntry: asks whether an item here links to the entry, not whether it is the
// entry.
bool CSoftItem::HoldsItemLinkedTo(IStUpInfo* entry) {
  for (COptItem* o : m_items) {
    if (!o->m_engineItem) continue;
    EntryObjects e;
    if (!e.Get(m_service, LookupEntry(o->m_engineItem))) continue;
    IStUpInfo* linked = e.Linked();
    bool same = linked && linked == entry;
    if (linked) Profiled(linked)->Release();
    if (same) return true;
  }
  return false;
}

void CSoftItem::PlaceByGroup(IOptEngineItem* item, int32_t kind, int32_t group) {
  CSubCat* p = m_subCategory;
  if (p) {
    for (size_t i = 0; i < p->m_items.size(); ++i) {
      CSoftItem* x = p->m_items[i];
      if (x && x->FirstItemGroupKey() == group) {
        x->CreateOptItem(item, 1);
        // The first row of the group takes the item, and no other row gets it.
        return;
      }
    }
  }
  MakePlacedItem(item, kind)->CreateOptItem(item, 1);
}

void CSoftItem::PlaceByLinked(IOptEngineItem* item, int32_t kind, IStUpInfo* linked) {
  bool any = false;
  if (CSubCat* p = m_subCategory) {
    size_t count = p->m_items.size();
    for (size_t i = 0; i < count; ++i) {
      CSoftItem* x = p->m_items[i];
      // There is no early end: every row that holds the linked entry gets an item of its own for
      // this engine item.
      if (x && x->HoldsEntry(linked)) x->CreateOptItem(item, 1), any = true;
    }
  }
  if (!any) MakePlacedItem(item, kind)->CreateOptItem(item, 1);
}

void CSoftItem::PlaceByLink(IOptEngineItem* item, int32_t kind, IStUpInfo* entry) {
  bool any = false;
  if (CSubCat* p = m_subCategory) {
    size_t count = p->m_items.size();
    for (size_t i = 0; i < count; ++i) {
      CSoftItem* x = p->m_items[i];
      // If two rows both hold items linked to this entry, it appears in both, marked as grouped.
      // Only when there is no such row does it get a new one.
      if (x && x->HoldsItemLinkedTo(entry)) x->CreateOptItem(item, 1), any = true;
    }
  }
  if (!any) MakePlacedItem(item, kind)->CreateOptItem(item, 1);
}

// Tries the path stored with the entry first and uses it if its flag is 0 and it resolves.
// Otherwise the module text is joined to the folder of the entry's file. An empty text means that
// no path could be made.
CString CSoftItem::MakeTargetPath(int32_t index) {
  EntryObjects e;
  if (!e.Get(m_service, index) || !e.ex.p) return CString();
  IStUpFlagText* path = nullptr;
  if (SUCCEEDED(Profiled(e.ex.p)->GetPath(&path)) && path) {
    bool usable = Profiled(path)->GetFlag() == 0;
    CString reference = Profiled(path)->GetText() ? Profiled(path)->GetText() : L"";
    Profiled(path)->Release();
    std::wstring resolved;
    if (usable && ResolvePathSpec(reference, resolved)) {
      m_image = 0;
      return CString(resolved.c_str());
    }
  }
  // A module text alone would make a path relative to nothing.
  CString file;
  if (!e.ReadFileText(file)) return CString();
  IStUpText* module = nullptr;
  if (FAILED(Profiled(e.ex.p)->GetModuleName(&module)) || !module) return CString();
  bool nonEmpty = Profiled(module)->IsNonEmpty() != 0;
  CString moduleText = Profiled(module)->GetText() ? Profiled(module)->GetText() : L"";
  Profiled(module)->Release();
  if (!nonEmpty) return CString();
  wchar_t base[MAX_PATH] = {};
  // Copies at most MAX_PATH - 1 characters and always ends the text, so a longer file name is cut.
  lstrcpynW(base, file, MAX_PATH);
  PathRemoveFileSpecW(base);
  wchar_t folder[MAX_PATH];
  lstrcpynW(folder, base, MAX_PATH);
  // Puts the module in place of the file name: "C:\App\run.exe" with "plug.dll" gives
  // "C:\App\plug.dll". The call fails if the result does not fit into MAX_PATH.
  if (!PathAppendW(base, moduleText)) return CString();
  // Without a wildcard the path is returned as built, without checking that the file exists.
  if (moduleText.Find(L'*') < 0) return CString(base);
  WIN32_FIND_DATAW found;
  HANDLE walk = FindFirstFileW(base, &found);
  if (walk == INVALID_HANDLE_VALUE) return CString();
  // The first match is enough. Its name stays in found after the handle is closed.
  FindClose(walk);
  // The pattern's own folder, with the file that matched.
  PathRemoveFileSpecW(base);
  PathAppendW(base, found.cFileName);
  (void)folder;
  m_image = 0;
  return CString(base);
}

// Wraps the engine item for this row and fills in all that is shown of it. An item without a
// startup entry is still added, with its rate and mark taken from the engine instead of the
// service.
void CSoftItem::CreateOptItem(IOptEngineItem* item, int32_t grouped) {
  int32_t index = LookupEntry(item);
  EntryObjects e;
  // Stricter than the index alone: the name was found and the entry's object could be read as
  // well.
  bool entry = index != -1 && e.Get(m_service, index);
  COptItem* o = new COptItem;
  o->m_engineItem = item;
  o->m_softItem = this;
  o->m_startupEntry = index != -1 ? 1 : 0;
  o->m_name = ReadEngineText(item, kOptPropName, kOptNameChars);
  o->m_description = ReadEngineText(item, kOptPropDescription, kOptDescChars);
  o->m_text = m_text;
  o->m_file = e.File();
  o->m_targetPath = index != -1 ? MakeTargetPath(index) : CString();
  o->m_adviceClass = e.ex.p ? Profiled(e.ex.p)->GetAdviceClass() : 99;
  o->m_grouped = grouped;
  if (e.Critical())
    o->m_image = kImageCriticalService;
  else if (e.Kind() == kStartKindPlugin)
    o->m_image = kImagePluginEntry;
  else
    o->m_image = m_itemImage;

  if (index != -1 && m_bootTime) {
    // The measurement has to run before costs are asked of it.
    m_bootTime->Run();
    int32_t cost = 0;
    if (!m_bootTime->GetTargetCost(o->m_file, &cost) || cost < 0) cost = 0;
    // A valid entry without a measured cost still gets 100 if the list for this start names it.
    if (cost == 0 && e.info.p && !Profiled(e.info.p)->IsInvalid()) {
      const BootCostSources& sources = DefaultBootCostSources();
      CString entryName = e.Name();
      if (sources.inThisTimeList && sources.inThisTimeList(entryName)) cost = 100;
    }
    // Raises small costs to the least that is shown: 37 becomes 100, while 250 stays.
    if (cost > 0 && cost < 100) cost = 100;
    o->m_bootCost = uint32_t(cost);
  }

  int32_t rate =
      index != -1 && entry ? GetEntryDisableRate(m_service, index) : ReadEngineInt(item, kOptPropDisableRate);
  // The rate is at least 1, so a missing or negative one does not show as 0.
  o->m_disableRate = rate <= 0 ? 1 : rate;

  int faw = g_fawSwitch;
  if (!entry) {
    o->m_recommended = Profiled(item)->QueryFlag() == 0 ? 1 : 0;
  } else if (e.ex.p) {
    CKernelRef<IStUpInfo> linked;
    CKernelRef<IStUpInfoEx> linkedEx;
    if (FAILED(Profiled(e.info.p)->GetLinkedEntry(linked.out()))) linked.Detach();
    if (FAILED(Profiled(e.info.p)->GetLinkedEntryEx(linkedEx.out()))) linkedEx.Detach();
    // If the entry has a linked one and both of its objects can be read, the state tested is that
    // of the linked entry. The recommendation below still comes from the entry itself.
    int passed = (linked && linkedEx) ? TestItemStateChain(linkedEx.p, linked.p, faw)
                                      : TestItemStateChain(e.ex.p, e.info.p, faw);
    o->m_recommended = passed && Profiled(e.ex.p)->GetRecommendation() == 0 ? 1 : 0;
  }

  if (entry) {
    // -1 means not asked yet. GetModuleHandleW only finds a module already loaded, and the answer
    // given for the row's first entry is kept.
    if (m_exportProbe == -1) {
      HMODULE coravels = GetModuleHandleW(L"WbxCoravels.dll");
      m_exportProbe = coravels && GetProcAddress(coravels, "IsCanVokQuery") ? 1 : 0;
    }
    // IsIgnored builds its key from the name, description and row, so these have to be set by now.
    // Ignored items are left out of the counts.
    if (!o->IsIgnored()) Tally(index);
  }
  m_items.push_back(o);
}

// Adds one entry to the row's counts, note and name lists. Classes 1 to 3 exclude one another in
// that order, while class 4 is counted on top: an entry with flag A and the flag of the newer
// interface raises classes 1 and 4.
void CSoftItem::Tally(int32_t index) {
  EntryObjects e;
  if (!e.Get(m_service, index) || !e.ex.p) return;
  bool counted = false;
  if (Profiled(e.ex.p)->GetRuleFlagA()) {
    ++m_classCounts[1];
    counted = true;
    CString slow = LoadText(kTextNoteSlow);
    // The note about slowness outranks this one and is not overwritten. If its text could not be
    // loaded, the rule note is set in any case.
    if (m_note != slow || slow.IsEmpty()) m_note = LoadText(kTextNoteRule);
  } else if (m_exportProbe == 1) {
    if (Profiled(e.ex.p)->GetRuleFlagB()) {
      ++m_classCounts[2];
      counted = true;
      m_note = LoadText(kTextNoteSlow);
    } else if (Profiled(e.ex.p)->GetRuleFlagC()) {
      ++m_classCounts[3];
      counted = true;
    }
  }
  // The newer interface is optional, and entries without it skip this class.
  if (auto* ex2 = dynamic_cast<IStUpInfoEx2*>(e.ex.p)) {
    if (Profiled(ex2)->GetRuleFlag()) ++m_classCounts[4], counted = true;
  }
  if (HMODULE coravels = GetModuleHandleW(L"WbxCoravels.dll")) {
    typedef int(__stdcall * PropertyMatchFn)(IStUpInfo*, IStUpInfoEx*, const wchar_t*);
    auto match = reinterpret_cast<PropertyMatchFn>(GetProcAddress(coravels, "IsPropertyMatch"));
    if (match && match(e.info.p, e.ex.p, L"bank")) {
      IStUpText* t = nullptr;
      CString program = SUCCEEDED(Profiled(e.info.p)->GetProgram(&t)) ? TextOf(t) : CString();
      // Kept whether or not the entry was counted above, and with the program text joined directly
      // to the name.
      m_bankNames.insert(e.Name() + program);
    }
  }
  if (counted) m_names.insert(e.Name());
}

int CSoftItem::HasAttentionItem() {
  for (COptItem* o : m_items) {
    if (o->IsIgnored() || !o->m_engineItem) continue;
    EntryObjects e;
    // An item whose entry cannot be read settles the row at 0, and the items after it are not
    // asked.
    if (!e.Get(m_service, LookupEntry(o->m_engineItem)) || !e.ex.p) return 0;
    CKernelRef<IStUpInfo> linked;
    CKernelRef<IStUpInfoEx> linkedEx;
    if (FAILED(Profiled(e.info.p)->GetLinkedEntry(linked.out()))) linked.Detach();
    if (FAILED(Profiled(e.info.p)->GetLinkedEntryEx(linkedEx.out()))) linkedEx.Detach();
    int faw = g_fawSwitch;
    int passed = (linked && linkedEx) ? TestItemStateChain(linkedEx.p, linked.p, faw)
                                      : TestItemStateChain(e.ex.p, e.info.p, faw);
    // The same state test as in CreateOptItem, but for recommendation 1, where that method marks
    // only 0. It finds items that were left unmarked for the user to look at.
    if (passed && Profiled(e.ex.p)->GetRecommendation() == 1) return 1;
  }
  return 0;
}

void CSoftItem::MarkAllItems() {
  // Ignored items are marked too, but GetCheckState leaves them out.
  for (COptItem* o : m_items) o->m_recommended = 1;
}

// --- CSubCat --------------------------------------------------------------

CSubCat::~CSubCat() {
  for (CSoftItem* item : m_items) DeleteModelObject(item);
}

IOptCategory* OPT_ITEM_CALL CSubCat::GetCategory() { return m_category; }

IOptSoftItem* OPT_ITEM_CALL CSubCat::GetSoftItem(int32_t index) {
  if (index < 0 || size_t(index) >= m_items.size()) return nullptr;
  return m_items[index];
}

const wchar_t* OPT_ITEM_CALL CSubCat::GetFirstItemNote() {
  const wchar_t* note = nullptr;
  for (CSoftItem* item : m_items) {
    if (!item) continue;
    note = item->GetNote();
    if (note && *note) return note;
  }
  // No row had a text, so this is the last row's note, empty or null.
  return note;
}

int CSubCat::MatchEngineItem(IOptEngineItem* item, IOptEngineCategory* category) {
  if (!item) return 0;
  const CString name = ReadEngineText(item, kOptPropName, kOptNameChars);
  // Goes by index and reads the size each time, because matching can append rows through
  // MakePlacedItem and that would invalidate iterators.
  for (size_t i = 0; i < m_items.size(); ++i) {
    CSoftItem* soft = m_items[i];
    if (!soft) continue;
    // Handed down before matching, as CreateOptItem needs it for the boot cost.
    soft->m_bootTime = m_bootTime;
    if (soft->MatchEngineItemNamed(item, category, name)) return 1;
  }
  return 0;
}

void CSubCat::DropEmptyVirtualItems() {
  std::vector<CSoftItem*> kept;
  for (CSoftItem* item : m_items) {
    if (!item) continue;
    // Only virtual rows that received no item are deleted. The others keep their order.
    if (item->m_virtual == 0 || !item->m_items.empty())
      kept.push_back(item);
    else
      DeleteModelObject(item);
  }
  m_items.swap(kept);
}

void CSubCat::ApplySsdOrder() {
  if (m_items.size() < 2) return;
  // Moves the last row to the front and keeps the order of the rest: A B C D becomes D A B C.
  std::rotate(m_items.begin(), m_items.end() - 1, m_items.end());
}

int CSubCat::HasAttentionItem() {
  for (CSoftItem* item : m_items)
    if (item && item->HasAttentionItem()) return 1;
  return 0;
}

void CSubCat::MarkAllItems() {
  for (CSoftItem* item : m_items)
    if (item) item->MarkAllItems();
}

// --- CGroupItem -----------------------------------------------------------

CGroupItem::CGroupItem() { m_optimisedText = LoadText(kTextOptimised); }

CGroupItem::~CGroupItem() {
  for (CSubCat* sub : m_subCategories) DeleteModelObject(sub);
  for (IOptEngineItem* item : m_optimised) Profiled(item)->Release();
  for (IOptEngineCategory* category : m_claimed) Profiled(category)->Release();
}

IOptSubCategory* OPT_ITEM_CALL CGroupItem::GetSubCategory(int32_t index) {
  if (index < 0 || size_t(index) >= m_subCategories.size()) return nullptr;
  return m_subCategories[index];
}

// A timeout of 0 only polls the event. Without an event the scan cannot be cancelled.
bool CGroupItem::Cancelled() const { return m_cancelEvent && WaitForSingleObject(m_cancelEvent, 0) == WAIT_OBJECT_0; }

int CGroupItem::TryClaimEngineCategory(IOptEngineCategory* category) {
  if (!category) return 0;
  wchar_t name[kOptNameChars + 1] = {};
  uint32_t size = kOptNameChars;
  Profiled(category)->GetProperty(kOptPropName, name, &size);
  name[kOptNameChars] = 0;
  if (!name[0]) return 0;
  for (const CString& accept : m_acceptNames) {
    if (accept.CompareNoCase(name) == 0) {
      // With a result of 1 the group owns the caller's reference and releases it in its
      // destructor; with 0 it stays with the caller.
      m_claimed.push_back(category);
      return 1;
    }
  }
  return 0;
}

void CGroupItem::CollectEngineItems(IOptEngineCategory* category) {
  int32_t count = Profiled(category)->GetItemCount();
  for (int32_t i = 0; i < count; ++i) {
    IOptEngineItem* item = nullptr;
    if (!Profiled(category)->GetItem(i, &item) && !item) continue;
    if (!item) continue;
    m_allItems.push_back(item);
    // Remembered because matching happens later, when the row that takes the item needs its
    // category.
    m_origin[item] = category;
    CString state = ReadEngineText(item, kOptPropState, kOptNameChars);
    // Items already optimised are set aside and not offered to the rows. If the text could not be
    // loaded, every item is matched.
    if (!m_optimisedText.IsEmpty() && state == m_optimisedText)
      m_optimised.push_back(item);
    else
      m_toMatch.push_back(item);
  }
}

// Collects from all claimed categories before matching anything. Cancelling ends the collecting
// early, but what was collected by then is still matched.
void CGroupItem::Scan(IOptEngCallback* callback) {
  for (IOptEngineCategory* category : m_claimed) {
    if (Cancelled()) break;
    Profiled(category)->Scan(0, 0);
    CollectEngineItems(category);
  }
  for (IOptEngineItem* item : m_toMatch) {
    IOptEngineCategory* origin = m_origin[item];
    for (CSubCat* sub : m_subCategories) {
      if (!sub) continue;
      sub->m_bootTime = m_bootTime;
      // The first subcategory that takes the item ends the search; an item nobody takes appears in
      // no row.
      if (sub->MatchEngineItem(item, origin)) break;
    }
  }
  // Has to wait until all items are matched, since a virtual row may get its first item from the
  // last one.
  for (CSubCat* sub : m_subCategories)
    if (sub) sub->DropEmptyVirtualItems();
  // Comes after the empty rows are dropped, so that the row moved to the front is one that
  // remains.
  if (m_ssdOrder && IsSsdAnswerYes()) {
    for (CSubCat* sub : m_subCategories)
      if (sub) sub->ApplySsdOrder();
  }
  if (!callback) return;
  for (CSubCat* sub : m_subCategories) {
    if (!sub) continue;
    if (Cancelled()) break;
    for (int32_t i = 0; i < sub->GetSoftItemCount(); ++i) {
      IOptSoftItem* soft = sub->GetSoftItem(i);
      if (soft) callback->OnEnd(OptCallbackScan, this, sub, soft, nullptr);
    }
  }
}

int CGroupItem::HasAttentionItem() {
  for (CSubCat* sub : m_subCategories)
    if (sub && sub->HasAttentionItem()) return 1;
  return 0;
}

void CGroupItem::MarkAllItems() {
  for (CSubCat* sub : m_subCategories)
    if (sub) sub->MarkAllItems();
}

void CGroupItem::UndoEngineItems() {
  // Covers every collected item, including those already optimised before the scan and those no
  // row took.
  for (IOptEngineItem* item : m_allItems) Profiled(item)->Undo();
}

const wchar_t* OPT_ITEM_CALL CGroupItem::GetScanCountText() {
  if (!m_countText.IsEmpty()) return m_countText;
  int32_t count = 0;
  // Here the count is the number of match names in all rows. Otherwise it is the number of entries
  // that start with the system, or 0 when the service cannot be had.
  if (m_scanCount == L"rule") {
    for (CSubCat* sub : m_subCategories) {
      if (!sub) continue;
      for (CSoftItem* item : sub->m_items)
        if (item) count += item->GetMatchNameCount();
    }
  } else if (g_pfnWbxPlugin) {
    if (auto* service = static_cast<IStartOptimize2*>(CreateKernelObject(kWbxStartOptimize))) {
      // Refreshed first, so that the count reflects the entries as they are now.
      Profiled(service)->Refresh();
      count = CountBootStartingEntries(service);
      ReleaseKernelObject(service);
    }
  }
  // The hook's text replaces the stored one and then serves as the format for the count.
  m_noResScanText = GetScanModelHooks().loadUiText(m_noResScanText);
  m_countText = FormatWithOneInt(m_noResScanText, count);
  return m_countText;
}

const wchar_t* OPT_ITEM_CALL CGroupItem::GetFirstItemNote() {
  const wchar_t* note = nullptr;
  for (CSubCat* sub : m_subCategories) {
    if (!sub) continue;
    note = sub->GetFirstItemNote();
    if (note && *note) return note;
  }
  return note;
}
