// Stand-in for the suite's optimisation engine "VantalOpt.dll". Categories
// and items come from "vantalopt_items.txt" beside this DLL; an item bound
// to a startup entry optimises and undoes it through the stand-in kernel's
// startup service (object 97), so a rescan sees the change.
//
// Test exports, apart from the engine's own: a journal of every call
// (object, operation, thread id), the count of live engine objects, and
// gates that hold Scan, Optimize or Undo until released (Optimize also
// until its item is aborted), so tests can cancel without sleeping, and an
// order that makes every scan find nothing.
#include <windows.h>

#include <string.h>
#include <time.h>

#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "iface/engine/optengine.h"
#include "iface/engine/startopt.h"
#include "iface/suite/wbxplugin.h"
#include "sandbox/common/blockfile.h"

namespace {

using sandbox_data::Block;

const wchar_t kDataFile[] = L"vantalopt_items.txt";

// ---- Engine data, read once per process ----

struct ItemData {
  // An empty entry marks a settings item, whose optimised state lives in g_optimisedSettings
  // instead of the startup service. The state text is what GetProperty reports while the item
  // isn't optimised.
  std::wstring name, desc, state, entry;
  // The action is the start state that optimising gives to the entry.
  int32_t rate = 0, action = kStartStateDisabled;
  float boost = 0.0f;
  uint8_t flag = 0;
  // Extra integer properties by id, answered by GetProperty after the built-in ids.
  std::map<int32_t, int32_t> props;
  std::map<int32_t, OptProgressRecord> progress;
  // A negative main id means that the item writes no registry record and isn't listed by CRestore.
  int32_t kelbrunMain = -1, kelbrunSub = -1;
};

struct CategoryData {
  // The old name is reported until SetUseNewName is called; without an old name the new one is
  // used from the start.
  std::wstring name, oldName, desc;
  std::map<int32_t, int32_t> props;
  std::vector<ItemData> items;
};

// Filled once by LoadData and not changed afterwards. Categories, items and restore items keep
// plain pointers into these vectors, so adding or removing elements later would leave them
// dangling.
struct EngineData {
  int32_t ssd = 0;
  std::vector<uint32_t> bootTimes;
  std::vector<CategoryData> categories;
};

// Guards the journal, the loaded data, the gates, the optimised settings and the pointer inside
// each ServiceRef.
CRITICAL_SECTION g_lock;
// Shared by the gates for three events: a gate was changed, a thread arrived at one, an item was
// aborted. Waiters therefore test their own condition again after each wake-up.
CONDITION_VARIABLE g_gateChanged;
std::wstring* g_journal;
EngineData* g_data;
bool g_useNewName = false;
bool g_findNothing = false;                   // under the lock
std::set<std::wstring>* g_optimisedSettings;  // items bound to no entry
// Changed with interlocked calls, so it is read without the lock.
volatile LONG g_liveObjects = 0;

// The waiting count is the number of threads stopped at the gate now; SandboxEngineWaitAtGate
// watches it.
struct Gate {
  bool held = false;
  int waiting = 0;
};
std::map<std::wstring, Gate>* g_gates;

// Critical sections can be entered again by their owner, so Journal may be called while a Lock
// exists. A wait on the condition variable gives up only one level, though.
class Lock {
 public:
  Lock() { EnterCriticalSection(&g_lock); }
  ~Lock() { LeaveCriticalSection(&g_lock); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
};

// Running out of memory loses the line but doesn't disturb the call being recorded.
void Journal(const std::wstring& object, const std::wstring& operation) {
  Lock lock;
  try {
    *g_journal += object + L"|" + operation + L"|" + std::to_wstring(GetCurrentThreadId()) + L"\n";
  } catch (...) {
  }
}

// Under the lock, held once: waits while the gate is held, or until *abort.
void PassGate(const wchar_t* name, const volatile bool* abort) {
  // An unknown name creates an open gate. The reference stays good during the wait, because
  // inserting into a std::map doesn't move its other elements.
  Gate& gate = (*g_gates)[name];
  if (!gate.held) return;
  ++gate.waiting;
  // Wakes a test thread that waits for this arrival. The lock must be held just once here: with a
  // second level the sleep would keep it, and no other thread could open the gate.
  WakeAllConditionVariable(&g_gateChanged);
  while (gate.held && !(abort && *abort)) SleepConditionVariableCS(&g_gateChanged, &g_lock, INFINITE);
  --gate.waiting;
}

// "prop.12 = 5" gives props[12] = 5. Text that isn't a number counts as 0, and a later field with
// the same id replaces the earlier one.
std::map<int32_t, int32_t> ReadProps(const Block& b) {
  std::map<int32_t, int32_t> props;
  for (const auto& f : b.fields)
    if (f.first.compare(0, 5, L"prop.") == 0) props[_wtoi(f.first.c_str() + 5)] = _wtoi(f.second.c_str());
  return props;
}

// "progress.<id> = text | flag | value"
std::map<int32_t, OptProgressRecord> ReadProgress(const Block& b) {
  // "progress.7 = Cleaning | 1 | 40" gives record 7 with the text "Cleaning", flag 1 and value 40.
  std::map<int32_t, OptProgressRecord> records;
  for (const auto& f : b.fields) {
    if (f.first.compare(0, 9, L"progress.") != 0) continue;
    OptProgressRecord r = {};
    size_t bar1 = f.second.find(L'|');
    // Without a first bar the whole field is the text, and flag and value keep their zeros.
    size_t bar2 = bar1 == std::wstring::npos ? bar1 : f.second.find(L'|', bar1 + 1);
    std::wstring text = sandbox_data::Trim(f.second.substr(0, bar1));
    // Cuts long text to the fixed array and always ends it with a NUL.
    lstrcpynW(r.text, text.c_str(), ARRAYSIZE(r.text));
    if (bar1 != std::wstring::npos) r.flag = _wtoi(f.second.c_str() + bar1 + 1);
    if (bar2 != std::wstring::npos) r.value = _wtoi(f.second.c_str() + bar2 + 1);
    records[_wtoi(f.first.c_str() + 9)] = r;
  }
  return records;
}

// The order of blocks matters: an item joins the category added last, and an item before the first
// category is dropped.
void LoadData(EngineData* data) {
  std::vector<Block> blocks;
  sandbox_data::ReadBlockFile(sandbox_data::ModuleFolderOf(kDataFile) + kDataFile, &blocks);
  for (const Block& b : blocks) {
    // A block without a type carries the settings of the whole engine.
    if (b.type.empty()) {
      data->ssd = b.Int(L"ssd");
      for (const std::wstring& t : sandbox_data::SplitList(b.Text(L"boottimes"), L','))
        data->bootTimes.push_back(static_cast<uint32_t>(_wtoi(t.c_str())));
    } else if (b.type == L"category") {
      CategoryData c;
      c.name = b.Text(L"name");
      c.oldName = b.Text(L"oldname");
      c.desc = b.Text(L"desc");
      c.props = ReadProps(b);
      if (!c.name.empty()) data->categories.push_back(c);
    } else if (b.type == L"item" && !data->categories.empty()) {
      ItemData i;
      i.name = b.Text(L"name");
      if (i.name.empty()) continue;
      i.desc = b.Text(L"desc");
      i.state = b.Text(L"state");
      i.entry = b.Text(L"entry");
      i.rate = b.Int(L"rate");
      i.action = b.Int(L"action", kStartStateDisabled);
      i.boost = b.Float(L"boost");
      i.flag = static_cast<uint8_t>(b.Int(L"flag"));
      i.props = ReadProps(b);
      i.progress = ReadProgress(b);
      std::wstring k = b.Text(L"kelbrun");
      size_t dash = k.find(L'-');
      // "12-3" gives main id 12 and sub id 3; without a dash both stay -1.
      if (dash != std::wstring::npos) {
        i.kelbrunMain = _wtoi(k.c_str());
        i.kelbrunSub = _wtoi(k.c_str() + dash + 1);
      }
      data->categories.back().items.push_back(i);
    }
  }
}

// Reads the file on the first call, under the lock, so threads that arrive together get the same
// data. The reference is used after the lock is gone, which works because the data no longer
// changes.
const EngineData& Data() {
  Lock lock;
  if (!g_data) {
    auto* data = new (std::nothrow) EngineData;
    if (!data) {
      // Answers with no categories and leaves g_data null, so the next call tries again.
      static EngineData empty;
      return empty;
    }
    try {
      LoadData(data);
    } catch (...) {
    }
    // Stored even if loading threw: the blocks read up to then are kept and the file isn't read
    // again.
    g_data = data;
  }
  return *g_data;
}

// ---- The startup service of the kernel already in the process ----

IStartOptimize2* AcquireService() {
  // Prefers the kernel already loaded, so that both sides see the same startup service. Only a
  // kernel loaded here gets the kWbxInit call.
  HMODULE kernel = GetModuleHandleW(L"wbxkernl.dll");
  if (!kernel) {
    // Kept loaded for the life of the process, like the module's binding.
    kernel = LoadLibraryW((sandbox_data::ModuleFolderOf(kDataFile) + L"wbxkernl.dll").c_str());
    auto init = kernel ? reinterpret_cast<PFN_WbxPlugin>(GetProcAddress(kernel, "WbxPlugin")) : nullptr;
    if (init) init(kWbxInit, nullptr);
  }
  auto entry = kernel ? reinterpret_cast<PFN_WbxPlugin>(GetProcAddress(kernel, "WbxPlugin")) : nullptr;
  if (!entry) return nullptr;
  IWbxPlugin* object = nullptr;
  // The object comes with a reference, which ServiceRef::Reset gives back.
  if (FAILED(entry(kWbxStartOptimize, &object)) || !object) return nullptr;
  return static_cast<IStartOptimize2*>(object);
}

// Asks for the service on first use and keeps it. After a failure the pointer stays null and the
// next Get tries again. Get lends its pointer: callers don't release it and mustn't use it after
// Reset.
class ServiceRef {
 public:
  ServiceRef() = default;
  ~ServiceRef() { Reset(); }
  ServiceRef(const ServiceRef&) = delete;
  ServiceRef& operator=(const ServiceRef&) = delete;
  // The UI thread may ask while the worker scans: taken under the lock.
  IStartOptimize2* Get() {
    Lock lock;
    if (!m_service) m_service = AcquireService();
    return m_service;
  }
  void Reset() {
    // The pointer is taken out under the lock but released outside it, so the kernel's code
    // doesn't run while other threads are kept waiting.
    IStartOptimize2* old;
    {
      Lock lock;
      old = m_service;
      m_service = nullptr;
    }
    if (old) old->Release();
  }

 private:
  IStartOptimize2* m_service = nullptr;
};

// Index of the entry named `name`, -1 when there is none.
int32_t FindEntry(IStartOptimize2* service, const std::wstring& name, int32_t* state) {
  if (!service) return -1;
  int32_t count = service->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    IStUpInfo* info = nullptr;
    // An entry that can't be read is passed over and doesn't end the search.
    if (FAILED(service->GetInfo(i, &info)) || !info) continue;
    IStUpText* text = nullptr;
    bool match = SUCCEEDED(info->GetName(&text)) && text && text->CompareNoCase(name.c_str()) == 0;
    // Written only on a match, so the caller's starting value survives when nothing is found.
    if (match && state) *state = info->GetStartState();
    if (text) text->Release();
    info->Release();
    if (match) return i;
  }
  return -1;
}

// Any start state other than enabled counts as optimised, whoever set it. Without the service, or
// without the entry, the answer is false.
bool IsOptimised(IStartOptimize2* service, const ItemData& d) {
  if (d.entry.empty()) {
    Lock lock;
    return g_optimisedSettings->count(d.name) != 0;
  }
  int32_t state = kStartStateEnabled;
  return FindEntry(service, d.entry, &state) >= 0 && state != kStartStateEnabled;
}

// Keeps one registry key per optimised item, named from its ids: main 12 and sub 3 give "12-3".
// Failures are ignored, so the caller's result depends only on the item itself.
void WriteKelbrunRecord(const ItemData& d, bool optimised) {
  if (d.kelbrunMain < 0) return;
  std::wstring key =
      std::wstring(kKelbrunRecordKey) + L"\\" + std::to_wstring(d.kelbrunMain) + L"-" + std::to_wstring(d.kelbrunSub);
  if (!optimised) {
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
    return;
  }
  HKEY h = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) != ERROR_SUCCESS)
    return;
  DWORD now = static_cast<DWORD>(time(nullptr));
  RegSetValueExW(h, L"time", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&now), sizeof(now));
  // The size is in bytes and includes the NUL: a name of 4 characters takes 10.
  RegSetValueExW(h, L"name", 0, REG_SZ, reinterpret_cast<const BYTE*>(d.name.c_str()),
                 static_cast<DWORD>((d.name.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(h);
}

// Shared by engine items and restore items. The record is written only when the change succeeded.
bool ApplyOptimize(IStartOptimize2* service, const ItemData& d) {
  bool done;
  if (d.entry.empty()) {
    Lock lock;
    g_optimisedSettings->insert(d.name);
    done = true;
  } else {
    int32_t index = FindEntry(service, d.entry, nullptr);
    // The index comes from a search just before, since positions may differ from those seen in an
    // earlier scan.
    done = index >= 0 && SUCCEEDED(service->SetStartState(index, d.action));
  }
  if (done) WriteKelbrunRecord(d, true);
  return done;
}

// Back to starting with the system, whoever changed it.
bool ApplyUndo(IStartOptimize2* service, const ItemData& d) {
  bool done;
  if (d.entry.empty()) {
    Lock lock;
    g_optimisedSettings->erase(d.name);
    done = true;
  } else {
    int32_t state = kStartStateEnabled;
    int32_t index = FindEntry(service, d.entry, &state);
    // An entry that is already enabled counts as undone without another call to the service. A
    // missing entry fails, and its record stays.
    done = index >= 0 && (state == kStartStateEnabled || SUCCEEDED(service->SetStartState(index, kStartStateEnabled)));
  }
  if (done) WriteKelbrunRecord(d, false);
  return done;
}

// Sizes are in characters. For "abc", a size of 3 fails and is set to 4, counting the NUL; a size
// of 4 succeeds and is set to 3. A null buffer fails without reporting the size needed.
int32_t PutText(const std::wstring& text, void* buffer, uint32_t* size) {
  if (!buffer || !size) return 0;
  uint32_t need = static_cast<uint32_t>(text.size()) + 1;
  if (*size < need) {
    *size = need;
    return 0;
  }
  memcpy(buffer, text.c_str(), need * sizeof(wchar_t));
  *size = need - 1;
  return 1;
}

// Like PutText, but in bytes and without a NUL.
int32_t PutBytes(const void* value, uint32_t bytes, void* buffer, uint32_t* size) {
  if (!buffer || !size) return 0;
  if (*size < bytes) {
    *size = bytes;
    return 0;
  }
  memcpy(buffer, value, bytes);
  *size = bytes;
  return 1;
}

// Counts the objects alive for SandboxEngineLiveObjects. The virtual destructor keeps the count
// right when an object is deleted through a base pointer.
template <class Base>
class CLive : public Base {
 public:
  CLive() { InterlockedIncrement(&g_liveObjects); }
  virtual ~CLive() { InterlockedDecrement(&g_liveObjects); }
};

// ---- Engine objects ----

class CCategory;

// Belongs to its category, which deletes it unless the caller releases it first. It reaches the
// service through m_category, so it mustn't be used once the category is gone.
class CItem final : public CLive<IOptEngineItem> {
 public:
  CItem(CCategory* category, const ItemData* d) : m_category(category), m_d(d), m_tag(L"item:" + d->name) {}

  void OPT_CALL Release() override;
  void OPT_CALL Unused1() override {}
  int32_t OPT_CALL GetProperty(int32_t id, void* buffer, uint32_t* size) override;
  int32_t OPT_CALL Optimize(int32_t, int32_t) override;
  void OPT_CALL Abort() override {
    Journal(m_tag, L"Abort");
    Lock lock;
    // Works only while Optimize is inside its gate step. At other times the call is journaled and
    // has no further effect, so it can't cancel a later Optimize.
    if (m_running) {
      m_aborted = true;
      WakeAllConditionVariable(&g_gateChanged);
    }
  }
  int32_t OPT_CALL Undo() override;
  uint8_t OPT_CALL QueryFlag() override {
    Journal(m_tag, L"QueryFlag");
    return m_d->flag;
  }

 private:
  CCategory* m_category;
  const ItemData* m_d;
  std::wstring m_tag;
  volatile bool m_running = false;  // under the lock
  volatile bool m_aborted = false;
};

// Holds the items of its own scan. Two objects for the same category data have separate items and
// separate scan states.
class CCategory final : public CLive<IOptEngineCategory> {
 public:
  explicit CCategory(const CategoryData* d) : m_d(d), m_tag(L"category:" + d->name) {}
  ~CCategory() override {
    // Skips the slots emptied by Forget. Items deleted here don't pass through Release, so no
    // "Release" line is journaled for them.
    for (CItem* item : m_items)
      if (item) delete item;
  }

  void OPT_CALL Release() override {
    Journal(m_tag, L"Release");
    delete this;
  }
  void OPT_CALL Unused1() override {}
  int32_t OPT_CALL GetProperty(int32_t id, void* buffer, uint32_t* size) override {
    try {
      Journal(m_tag, L"GetProperty " + std::to_wstring(id));
      if (id == kOptPropName) {
        bool useNew;
        {
          Lock lock;
          // Read at each call, so SetUseNewName also affects categories that already exist.
          useNew = g_useNewName;
        }
        return PutText(useNew || m_d->oldName.empty() ? m_d->name : m_d->oldName, buffer, size);
      }
      if (id == kOptPropDescription) return PutText(m_d->desc, buffer, size);
      auto it = m_d->props.find(id);
      if (it != m_d->props.end()) return PutBytes(&it->second, 4, buffer, size);
    } catch (...) {
    }
    return 0;
  }
  int32_t OPT_CALL Scan(int32_t, int32_t) override {
    try {
      Journal(m_tag, L"Scan");
      {
        Lock lock;
        PassGate(L"scan", nullptr);
        // Leaves before m_scanned is set, so a later scan can still find items once the order is
        // lifted. The result is 1: an empty scan is a success.
        if (g_findNothing) return 1;
      }
      // A second scan succeeds without adding the items again.
      if (m_scanned) return 1;
      m_scanned = true;
      IStartOptimize2* service = m_service.Get();
      // Settings items are listed in any case, entry items only if the service knows the entry.
      // With no service at all the check is skipped and the entry items are listed too.
      for (const ItemData& d : m_d->items) {
        // The engine finds only what is on the machine.
        if (service && !d.entry.empty() && FindEntry(service, d.entry, nullptr) < 0) continue;
        m_items.push_back(new CItem(this, &d));
      }
    } catch (...) {
      return 0;
    }
    return 1;
  }
  int32_t OPT_CALL GetItemCount() override {
    Journal(m_tag, L"GetItemCount");
    // Released items still count, so the indexes of the others don't shift; GetItem gives null and
    // 0 for such a slot.
    return static_cast<int32_t>(m_items.size());
  }
  int32_t OPT_CALL GetItem(int32_t index, IOptEngineItem** out) override {
    Journal(m_tag, L"GetItem " + std::to_wstring(index));
    if (!out) return 0;
    *out = index >= 0 && index < static_cast<int32_t>(m_items.size()) ? m_items[index] : nullptr;
    return *out ? 1 : 0;
  }

  // Empties the slot instead of erasing it, to keep the indexes steady and stop the destructor
  // from deleting the item twice.
  void Forget(CItem* item) {
    for (CItem*& slot : m_items)
      if (slot == item) slot = nullptr;
  }
  IStartOptimize2* Service() { return m_service.Get(); }

 private:
  const CategoryData* m_d;
  std::wstring m_tag;
  bool m_scanned = false;
  std::vector<CItem*> m_items;  // NULL once released by the caller
  ServiceRef m_service;
};

void OPT_CALL CItem::Release() {
  Journal(m_tag, L"Release");
  // Must come before the delete, while the category can still match this pointer.
  m_category->Forget(this);
  delete this;
}

int32_t OPT_CALL CItem::GetProperty(int32_t id, void* buffer, uint32_t* size) {
  try {
    Journal(m_tag, L"GetProperty " + std::to_wstring(id));
    switch (id) {
      case kOptPropDescription:
        return PutText(m_d->desc, buffer, size);
      case kOptPropName:
        return PutText(m_d->name, buffer, size);
      case kOptPropState:
        // Worked out afresh at each call, so the text follows an Optimize, an Undo or a change
        // made elsewhere.
        return PutText(IsOptimised(m_category->Service(), *m_d) ? std::wstring(kOptStateOptimised) : m_d->state, buffer,
                       size);
      case kOptPropDisableRate:
        return PutBytes(&m_d->rate, 4, buffer, size);
      case kOptPropBoost:
        // Hands out the four raw bytes of the float, not a converted number.
        return PutBytes(&m_d->boost, 4, buffer, size);
      default:
        break;
    }
    // Built-in ids come first, then plain properties, then progress records; an id used in two
    // places answers from the earlier one.
    auto p = m_d->props.find(id);
    if (p != m_d->props.end()) return PutBytes(&p->second, 4, buffer, size);
    auto r = m_d->progress.find(id);
    if (r != m_d->progress.end()) return PutBytes(&r->second, sizeof(OptProgressRecord), buffer, size);
  } catch (...) {
  }
  return 0;
}

int32_t OPT_CALL CItem::Optimize(int32_t, int32_t) {
  try {
    Journal(m_tag, L"Optimize");
    {
      Lock lock;
      // Flags and gate are handled under one lock, so an Abort falls either before the wait,
      // during it or after it, never halfway.
      m_running = true;
      m_aborted = false;
      PassGate(L"optimize", &m_aborted);
      m_running = false;
      // Nothing has been applied yet, so an aborted call leaves the item as it was.
      if (m_aborted) {
        m_aborted = false;
        Journal(m_tag, L"Optimize aborted");
        return 0;
      }
    }
    // Runs without the lock and with m_running false, so an Abort from here on no longer stops the
    // change.
    bool done = ApplyOptimize(m_category->Service(), *m_d);
    Journal(m_tag, done ? L"Optimize done" : L"Optimize failed");
    return done ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t OPT_CALL CItem::Undo() {
  try {
    Journal(m_tag, L"Undo");
    {
      Lock lock;
      // Without an abort flag, only opening the gate ends this wait.
      PassGate(L"undo", nullptr);
    }
    return ApplyUndo(m_category->Service(), *m_d) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

class CFactory final : public CLive<IOptEngineFactory> {
 public:
  void OPT_CALL Release() override {
    Journal(L"factory", L"Release");
    delete this;
  }
  void OPT_CALL Unused1() override {}
  int32_t OPT_CALL LoadConfig(const wchar_t* configPath) override {
    try {
      Journal(L"factory", std::wstring(L"LoadConfig ") + (configPath ? configPath : L"(null)"));
    } catch (...) {
    }
    // The path is checked for being non-empty but not opened; the data comes from the file beside
    // this DLL.
    return configPath && *configPath ? 1 : 0;
  }
  int32_t OPT_CALL GetCategoryCount() override {
    Journal(L"factory", L"GetCategoryCount");
    return static_cast<int32_t>(Data().categories.size());
  }
  int32_t OPT_CALL GetCategory(int32_t index, IOptEngineCategory** out) override {
    Journal(L"factory", L"GetCategory " + std::to_wstring(index));
    if (!out) return 0;
    *out = nullptr;
    // Each call makes a new category object, which the caller must release.
    const auto& categories = Data().categories;
    if (index < 0 || index >= static_cast<int32_t>(categories.size())) return 0;
    *out = new (std::nothrow) CCategory(&categories[index]);
    return *out ? 1 : 0;
  }
};

// ---- The history's restore object ----

class CRestore;

// Lives by value inside CRestore, so callers don't free it, and its pointer ends with Destroy.
class CRestoreItem final : public IKelbrunRestoreItem {
 public:
  CRestoreItem(CRestore* owner, const ItemData* d) : m_owner(owner), m_d(d) {}
  const wchar_t* OPT_CALL GetName() override { return m_d->name.c_str(); }
  int32_t OPT_CALL Unused1() override { return 0; }
  int32_t OPT_CALL GetOptimizedState() override;
  int32_t OPT_CALL Unused3() override { return 0; }
  int32_t OPT_CALL Unused4() override { return 0; }
  int32_t OPT_CALL Unused5() override { return 0; }
  int32_t OPT_CALL Unused6() override { return 0; }
  int32_t OPT_CALL Optimize() override;
  int32_t OPT_CALL RestoreDefault() override;
  int32_t OPT_CALL GetMainId() override { return m_d->kelbrunMain; }
  int32_t OPT_CALL GetSubId() override { return m_d->kelbrunSub; }

 private:
  CRestore* m_owner;
  const ItemData* m_d;
};

class CRestore final : public CLive<IKelbrunRestore> {
 public:
  // The list is filled only here. As the vector doesn't grow later, the addresses given out by
  // GetItem stay good.
  CRestore() {
    for (const CategoryData& c : Data().categories)
      for (const ItemData& d : c.items)
        if (d.kelbrunMain >= 0) m_items.emplace_back(this, &d);
  }
  int32_t OPT_CALL Reload() override {
    Journal(L"restore", L"Reload");
    m_service.Reset();  // a fresh view of the entries
    return 1;
  }
  uint32_t OPT_CALL GetCount() override { return static_cast<uint32_t>(m_items.size()); }
  IKelbrunRestoreItem* OPT_CALL GetItem(uint32_t index) override {
    return index < m_items.size() ? &m_items[index] : nullptr;
  }
  int32_t OPT_CALL Unused3() override { return 0; }
  void OPT_CALL Destroy() override {
    Journal(L"restore", L"Destroy");
    delete this;
  }
  IStartOptimize2* Service() { return m_service.Get(); }

 private:
  std::vector<CRestoreItem> m_items;
  ServiceRef m_service;
};

int32_t OPT_CALL CRestoreItem::GetOptimizedState() {
  try {
    {
      Lock lock;
      // Uses the "state" gate, and the call isn't journaled.
      PassGate(L"state", nullptr);
    }
    return IsOptimised(m_owner->Service(), *m_d) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t OPT_CALL CRestoreItem::Optimize() {
  try {
    Journal(L"restore:" + m_d->name, L"Optimize");
    // Passes no gate and can't be aborted, unlike CItem::Optimize.
    return ApplyOptimize(m_owner->Service(), *m_d) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t OPT_CALL CRestoreItem::RestoreDefault() {
  try {
    Journal(L"restore:" + m_d->name, L"RestoreDefault");
    return ApplyUndo(m_owner->Service(), *m_d) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace

// ---- Exports (named in the .def files) ----

extern "C" {

IOptEngineFactory* OPT_EXPORT_CALL QueryOptInterface() {
  Journal(L"export", L"QueryOptInterface");
  // Loads the data now, so the file is read before the factory is first used.
  Data();
  return new (std::nothrow) CFactory;
}

void OPT_EXPORT_CALL SetUseNewName() {
  Journal(L"export", L"SetUseNewName");
  Lock lock;
  g_useNewName = true;
}

int32_t OPT_EXPORT_CALL CheckSSD() {
  Journal(L"export", L"CheckSSD");
  return Data().ssd;
}

int32_t OPT_EXPORT_CALL GetLatestBoottime(uint32_t* times, int32_t count) {
  Journal(L"export", L"GetLatestBoottime");
  if (!times || count <= 0) return 0;
  const auto& boots = Data().bootTimes;
  int32_t n = 0;
  // Stops at the shorter of the two: 3 stored times and a count of 2 give 2.
  for (; n < count && n < static_cast<int32_t>(boots.size()); ++n) times[n] = boots[n];
  return n;
}

IKelbrunRestore* OPT_EXPORT_CALL CreateKelbrunRestore() {
  Journal(L"export", L"CreateKelbrunRestore");
  try {
    // The constructor may throw while it fills its list, so the catch covers more than the
    // allocation itself.
    return new CRestore;
  } catch (...) {
    return nullptr;
  }
}

// Copies the journal (lines "object|operation|thread id", each ended by
// '\n') into buf; returns its length.
int __stdcall SandboxEngineJournal(wchar_t* buf, int capacity) {
  Lock lock;
  // Cuts the copy to capacity, while the result is the full length. A caller can ask with a null
  // buffer first and then pass the length plus 1.
  if (buf && capacity > 0) lstrcpynW(buf, g_journal->c_str(), capacity);
  return static_cast<int>(g_journal->size());
}

void __stdcall SandboxEngineClearJournal() {
  Lock lock;
  g_journal->clear();
}

// Factories, categories, items and restore objects alive now.
LONG __stdcall SandboxEngineLiveObjects() { return g_liveObjects; }

// While a gate ("scan", "optimize", "undo", "state": a restore item's
// GetOptimizedState) is held, those operations wait
// inside the engine; an aborted Optimize stops waiting at once.
void __stdcall SandboxEngineHoldGate(const wchar_t* gate, BOOL hold) {
  if (!gate) return;
  Lock lock;
  try {
    (*g_gates)[gate].held = hold != FALSE;
  } catch (...) {
  }
  // Sent for holding and releasing alike; threads at a gate that is still held simply go back to
  // sleep.
  WakeAllConditionVariable(&g_gateChanged);
}

// TRUE once some thread waits at the gate, FALSE after the time-out.
BOOL __stdcall SandboxEngineWaitAtGate(const wchar_t* gate, DWORD timeoutMs) {
  if (!gate) return FALSE;
  DWORD start = GetTickCount();
  Lock lock;
  try {
    Gate& g = (*g_gates)[gate];
    while (g.waiting == 0) {
      // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
      // ms.
      DWORD elapsed = GetTickCount() - start;
      if (elapsed >= timeoutMs) return FALSE;
      // Sleeps only for the time left, since wake-ups meant for other gates also end the sleep.
      SleepConditionVariableCS(&g_gateChanged, &g_lock, timeoutMs - elapsed);
    }
  } catch (...) {
    return FALSE;
  }
  return TRUE;
}

// While set, a scan finds no item in any category (a machine already at its
// best), so a page can be walked to its no-result view.
void __stdcall SandboxEngineFindNothing(BOOL nothing) {
  Lock lock;
  g_findNothing = nothing != FALSE;
}

// Forgets the optimised settings items, the SetUseNewName call and the
// find-nothing order.
void __stdcall SandboxEngineReset() {
  // Leaves the journal, the gates, the registry records and the loaded data alone.
  Lock lock;
  g_optimisedSettings->clear();
  g_useNewName = false;
  g_findNothing = false;
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  // The lock and the three containers must exist before any export runs, as Journal uses them at
  // once. If one can't be made, FALSE makes the load fail. The item file isn't read here but on
  // the first call of Data.
  if (reason == DLL_PROCESS_ATTACH) {
    InitializeCriticalSection(&g_lock);
    InitializeConditionVariable(&g_gateChanged);
    g_journal = new (std::nothrow) std::wstring;
    g_optimisedSettings = new (std::nothrow) std::set<std::wstring>;
    g_gates = new (std::nothrow) std::map<std::wstring, Gate>;
    if (!g_journal || !g_optimisedSettings || !g_gates) return FALSE;
  }
  return TRUE;
}
