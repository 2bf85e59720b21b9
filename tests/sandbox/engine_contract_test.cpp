// The stand-in engine and startup service, loaded from a suite layout and
// read the way the module reads them: zeroed buffers of 260 and 1024
// characters, 4-byte numbers, the 1,056-byte progress record, entries by
// index, notices to registered windows.
#include <windows.h>

#include <oleauto.h>
#include <process.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "iface/engine/optengine.h"
#include "iface/engine/startopt.h"
#include "iface/engine/startoptext.h"
#include "tests/common/suite_layout.h"

namespace {

using velox_test::SuiteLayout;

// One layout and one load of each stand-in for the whole run: the engine
// finds the kernel already in the process, as it does beside the module.
struct StandIns {
  // The DLLs are loaded from this folder, so the layout has to outlive them: UnloadStandIns frees
  // both modules before it deletes this object.
  SuiteLayout layout;
  HMODULE kernel = nullptr;
  HMODULE engine = nullptr;
  PFN_WbxPlugin wbxPlugin = nullptr;

  // The order matters: the files are copied first, then the kernel is loaded and initialised, and
  // the engine comes last because it looks for a kernel already in the process. Nothing is
  // reported here; a failed load leaves a null member, which the fixture's SetUp turns into a test
  // failure.
  StandIns() {
    for (const wchar_t* f : {L"wbxkernl.dll", L"startup_entries.txt", L"VantalOpt.dll", L"vantalopt_items.txt"})
      layout.Copy(f, std::wstring(L"WrenBox\\") + f);
    kernel = LoadLibraryW(layout.Path(L"WrenBox\\wbxkernl.dll").c_str());
    if (kernel) wbxPlugin = reinterpret_cast<PFN_WbxPlugin>(GetProcAddress(kernel, "WbxPlugin"));
    if (wbxPlugin) wbxPlugin(kWbxInit, nullptr);
    engine = LoadLibraryW(layout.Path(L"WrenBox\\VantalOpt.dll").c_str());
  }
  // The cast checks nothing, so F has to match the export's signature and calling convention
  // exactly. A name that is not exported gives null.
  template <class F>
  F kfn(const char* name) const {
    return reinterpret_cast<F>(GetProcAddress(kernel, name));
  }
  template <class F>
  F efn(const char* name) const {
    return reinterpret_cast<F>(GetProcAddress(engine, name));
  }
  // The 65,536-character buffer is static to keep it off the stack. Each call reuses it, so the
  // text is copied into the returned string. Clearing the first character means a call that writes
  // nothing reads as an empty journal and not as the previous one.
  std::wstring EngineJournal() const {
    static wchar_t buf[1 << 16];
    buf[0] = 0;
    efn<int(__stdcall*)(wchar_t*, int)>("SandboxEngineJournal")(buf, ARRAYSIZE(buf));
    return buf;
  }
  std::wstring ServiceJournal() const {
    static wchar_t buf[1 << 14];
    buf[0] = 0;
    kfn<int(__stdcall*)(wchar_t*, int)>("SandboxStartupJournal")(buf, ARRAYSIZE(buf));
    return buf;
  }
  LONG EngineLive() const { return efn<LONG(__stdcall*)()>("SandboxEngineLiveObjects")(); }
  LONG ServiceLive() const { return kfn<LONG(__stdcall*)()>("SandboxStartupLiveObjects")(); }
  void HoldGate(const wchar_t* gate, bool hold) const {
    efn<void(__stdcall*)(const wchar_t*, BOOL)>("SandboxEngineHoldGate")(gate, hold);
  }
  bool WaitAtGate(const wchar_t* gate) const {
    return efn<BOOL(__stdcall*)(const wchar_t*, DWORD)>("SandboxEngineWaitAtGate")(gate, 10000) != FALSE;
  }
  // Every test starts from the data files as shipped.
  void Reset() const {
    // Each journal is cleared after its own reset, so that lines a reset may write there are not
    // left for a test to find.
    kfn<void(__stdcall*)()>("SandboxStartupReset")();
    kfn<void(__stdcall*)()>("SandboxStartupClearJournal")();
    efn<void(__stdcall*)()>("SandboxEngineReset")();
    efn<void(__stdcall*)()>("SandboxEngineClearJournal")();
  }
  // Gives the caller a reference to release, or null if the kernel is not loaded or refuses the
  // request. The downcast is unchecked and relies on kWbxStartOptimize producing this type.
  IStartOptimize2* Service() const {
    IWbxPlugin* object = nullptr;
    if (!wbxPlugin || FAILED(wbxPlugin(kWbxStartOptimize, &object))) return nullptr;
    return static_cast<IStartOptimize2*>(object);
  }
  // The caller has to release the factory. An engine without the export gives null, not a call
  // through a null pointer.
  IOptEngineFactory* Factory() const {
    auto query = efn<PFN_QueryOptInterface>("QueryOptInterface");
    return query ? query() : nullptr;
  }
};

// Hands out the pointer itself by reference, so that S() can fill it on first use and the
// environment can clear it at the end. Keeping creation out of this function lets the teardown ask
// whether anything was loaded without loading it.
StandIns*& Loaded() {
  static StandIns* s = nullptr;
  return s;
}

StandIns& S() {
  if (!Loaded()) Loaded() = new StandIns;
  return *Loaded();
}

// After the last test (not from a static destructor: it calls into the
// stand-ins) the stand-ins go and their layout with them.
class UnloadStandIns : public ::testing::Environment {
 public:
  void TearDown() override {
    StandIns* s = Loaded();
    // With a filter that selects none of these tests, nothing was ever loaded.
    if (!s) return;
    Loaded() = nullptr;
    // This undoes the loading in reverse. The engine goes before the kernel it found in the
    // process, the kernel is shut down while its code is still mapped, and the layout is deleted
    // last, when none of its DLLs is in use by this object any more.
    if (s->engine) FreeLibrary(s->engine);
    if (s->wbxPlugin) s->wbxPlugin(kWbxShutdown, nullptr);
    if (s->kernel) FreeLibrary(s->kernel);
    delete s;
  }
};
::testing::Environment* const g_unloadStandIns = ::testing::AddGlobalTestEnvironment(new UnloadStandIns);

class Contract : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(S().kernel && S().wbxPlugin) << "wbxkernl.dll missing from the bin folder";
    ASSERT_TRUE(S().engine) << "VantalOpt.dll missing from the bin folder";
    S().Reset();
    // The live counts are taken after the reset and serve as a baseline, so TearDown compares with
    // what existed before the test and not with zero.
    m_engineLive = S().EngineLive();
    m_serviceLive = S().ServiceLive();
  }
  // Locals of the test body are destroyed before this runs, so references held by Releaser or
  // ScannedCategory are already given back. A fatal assertion returns before the explicit Release
  // calls that follow it, so a failure here can be just the result of an earlier one.
  void TearDown() override {
    EXPECT_EQ(S().EngineLive(), m_engineLive) << "engine objects left alive";
    EXPECT_EQ(S().ServiceLive(), m_serviceLive) << "service objects left alive";
  }
  LONG m_engineLive = 0, m_serviceLive = 0;
};

// ---- Reading helpers, with the buffers the module uses ----

template <class T>
std::wstring TextProp(T* object, int32_t id, uint32_t chars) {
  // For text the size counts characters, not bytes. The result of the call is ignored because the
  // buffer starts zeroed: a property that cannot be read comes back as an empty string. Setting
  // the last character to zero keeps the returned string inside the buffer even if it was filled
  // completely.
  std::vector<wchar_t> buf(chars, L'\0');
  uint32_t size = chars;
  object->GetProperty(id, buf.data(), &size);
  buf.back() = L'\0';
  return buf.data();
}

// Here the size is in bytes. A failed read gives 0, which looks the same as a stored 0, so tests
// that care about the difference call GetProperty directly.
template <class T>
int32_t IntProp(T* object, int32_t id) {
  int32_t value = 0;
  uint32_t size = 4;
  object->GetProperty(id, &value, &size);
  return value;
}

// The four bytes are taken as a float without any conversion, so this suits only properties stored
// as floats; IntProp on the same id would return the raw bit pattern.
float FloatProp(IOptEngineItem* item, int32_t id) {
  float value = 0.0f;
  uint32_t size = 4;
  item->GetProperty(id, &value, &size);
  return value;
}

// Uses up the caller's reference. The characters are copied before Release, as the pointer from
// GetText may not outlive the object. Null gives an empty string, and anything else needed from
// the object has to be read before this call.
std::wstring Take(IStUpText* text) {
  std::wstring s = text && text->GetText() ? text->GetText() : L"";
  if (text) text->Release();
  return s;
}

std::wstring NameOf(IStUpInfo* info) {
  IStUpText* t = nullptr;
  info->GetName(&t);
  return Take(t);
}

// Takes ownership of the string and frees it after copying. A null BSTR is valid, reads as empty
// and is accepted by SysFreeString.
std::wstring TakeBstr(BSTR b) {
  std::wstring s = b ? b : L"";
  SysFreeString(b);
  return s;
}

// Gives the reference back at the end of the scope, even when a fatal assertion returns early. A
// copy of this struct would release the same pointer twice, and the pointer must not also be
// released by hand.
template <class T>
struct Releaser {
  T* p;
  ~Releaser() {
    if (p) p->Release();
  }
};

// Searches in index order with an exact, case-sensitive comparison and returns -1 if no name
// matches. Entries whose info cannot be read are passed over. Deleting an entry shortens the list,
// so an index found before a deletion may point to another entry afterwards.
int32_t IndexOf(IStartOptimize2* service, const std::wstring& name) {
  for (int32_t i = 0; i < service->GetCount(); ++i) {
    IStUpInfo* info = nullptr;
    if (FAILED(service->GetInfo(i, &info))) continue;
    bool match = NameOf(info) == name;
    info->Release();
    if (match) return i;
  }
  return -1;
}

// A category of a fresh factory, scanned; the caller releases both.
struct ScannedCategory {
  IOptEngineFactory* factory = nullptr;
  IOptEngineCategory* category = nullptr;
  // The name must fit the naming in force: the same category is RunItems until SetUseNewName is
  // called and StartupItems after it, so tests choose the naming before constructing this. The
  // matching category keeps the reference from GetCategory, while the others are released as they
  // are passed. Without a match, category stays null and nothing is scanned.
  explicit ScannedCategory(const std::wstring& name) {
    factory = S().Factory();
    if (!factory) return;
    for (int32_t i = 0; i < factory->GetCategoryCount(); ++i) {
      IOptEngineCategory* c = nullptr;
      if (!factory->GetCategory(i, &c) || !c) continue;
      if (TextProp(c, kOptPropName, kOptNameChars) == name) {
        category = c;
        break;
      }
      c->Release();
    }
    if (category) category->Scan(0, 0);
  }
  ~ScannedCategory() {
    // The category goes before the factory that handed it out.
    if (category) category->Release();
    if (factory) factory->Release();
  }
  // Callers do not release the item: it is treated as borrowed from the category and must not be
  // used once this struct is gone. A null category simply yields null, so a test can check the
  // item alone.
  IOptEngineItem* Item(const std::wstring& name) const {
    for (int32_t i = 0; category && i < category->GetItemCount(); ++i) {
      IOptEngineItem* item = nullptr;
      if (category->GetItem(i, &item) && item && TextProp(item, kOptPropName, kOptNameChars) == name) return item;
    }
    return nullptr;
  }
};

// A last line without a newline still counts, and a trailing newline adds no empty line: "a\nb\n"
// gives two lines. Empty lines in the middle are kept, so "a\n\nb" gives three.
std::vector<std::wstring> Lines(const std::wstring& journal) {
  std::vector<std::wstring> lines;
  size_t pos = 0;
  while (pos < journal.size()) {
    size_t end = journal.find(L'\n', pos);
    if (end == std::wstring::npos) end = journal.size();
    lines.push_back(journal.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

// Whole lines are compared because they end in a thread id: a plain substring search for a line
// ending in 12 would also accept one ending in 123.
bool HasLine(const std::wstring& journal, const std::wstring& line) {
  for (const std::wstring& l : Lines(journal))
    if (l == line) return true;
  return false;
}

std::wstring Tid(DWORD tid) { return std::to_wstring(tid); }

// ---- Engine ----

TEST_F(Contract, EngineListsItsCategoriesUnderTheirNewNamesOnceAsked) {
  IOptEngineFactory* factory = S().Factory();
  ASSERT_TRUE(factory);
  EXPECT_EQ(factory->LoadConfig(S().layout.Path(L"WrenBox\\optconfig.ini").c_str()), 1);
  ASSERT_EQ(factory->GetCategoryCount(), 6);

  auto names = [&] {
    std::vector<std::wstring> out;
    for (int32_t i = 0; i < factory->GetCategoryCount(); ++i) {
      IOptEngineCategory* c = nullptr;
      EXPECT_EQ(factory->GetCategory(i, &c), 1);
      if (!c) continue;
      out.push_back(TextProp(c, kOptPropName, kOptNameChars));
      c->Release();
    }
    return out;
  };
  // Nothing has switched the naming since the reset in SetUp, so the old name is expected here.
  // The same factory then answers with the new names, which shows that the switch affects objects
  // that already exist.
  EXPECT_EQ(names()[0], L"RunItems");
  S().efn<PFN_SetUseNewName>("SetUseNewName")();
  EXPECT_EQ(names(), (std::vector<std::wstring>{L"StartupItems", L"Services", L"ScheduledTasks", L"ExplorerPlugins",
                                                L"SystemSettings", L"SystemTweaks"}));
  // The pointer starts as a non-null junk value, so the null check proves that the failed call
  // cleared it. With six categories, index 6 is the first one out of range.
  IOptEngineCategory* none = reinterpret_cast<IOptEngineCategory*>(1);
  EXPECT_EQ(factory->GetCategory(6, &none), 0);
  EXPECT_EQ(none, nullptr);
  factory->Release();

  std::wstring j = S().EngineJournal();
  EXPECT_TRUE(HasLine(
      j, L"factory|LoadConfig " + S().layout.Path(L"WrenBox\\optconfig.ini") + L"|" + Tid(GetCurrentThreadId())));
}

TEST_F(Contract, ItemsAnswerTheirPropertiesInTheBuffersTheModuleGives) {
  S().efn<PFN_SetUseNewName>("SetUseNewName")();
  struct Want {
    const wchar_t* category;
    const wchar_t* item;
    const wchar_t* state;
    int32_t rate;
    float boost;
    uint8_t flag;
  };
  const Want want[] = {
      {L"StartupItems", L"NimbusDrive", L"建议禁止", 72, 4.5f, 0},
      {L"StartupItems", L"ChatterBox", L"可以延迟", 60, 2.8f, 1},
      // Already delayed or disabled in the entries as shipped.
      {L"Services", L"WSearch", kOptStateOptimised, 35, 2.9f, 0},
      {L"ScheduledTasks", L"PixelForgeUpdateTask", kOptStateOptimised, 77, 0.9f, 0},
      {L"SystemSettings", L"BootMenuTimeout", L"可以优化", 10, 5.5f, 0},
  };
  for (const Want& w : want) {
    // Adds the item's name to every failure inside the loop, which would otherwise not say which
    // row was being checked.
    SCOPED_TRACE(w.item);
    ScannedCategory cat(w.category);
    ASSERT_TRUE(cat.category);
    IOptEngineItem* item = cat.Item(w.item);
    ASSERT_TRUE(item);
    EXPECT_EQ(TextProp(item, kOptPropState, kOptNameChars), w.state);
    EXPECT_FALSE(TextProp(item, kOptPropDescription, kOptDescChars).empty());
    EXPECT_EQ(IntProp(item, kOptPropDisableRate), w.rate);
    // Values such as 2.8 have no exact binary form, so this comparison allows a few units in the
    // last place.
    EXPECT_FLOAT_EQ(FloatProp(item, kOptPropBoost), w.boost);
    EXPECT_EQ(item->QueryFlag(), w.flag);
  }
}

TEST_F(Contract, GetPropertyLeavesTheBufferAloneWhenItCannotAnswer) {
  ScannedCategory cat(L"RunItems");
  IOptEngineItem* item = cat.Item(L"NimbusDrive");
  ASSERT_TRUE(item);
  // Four characters cannot hold the eleven of the name, so the call has to fail, leave the buffer
  // as it was and report the size it needs.
  wchar_t small[4] = {};
  uint32_t size = ARRAYSIZE(small);
  EXPECT_EQ(item->GetProperty(kOptPropName, small, &size), 0);
  EXPECT_EQ(small[0], L'\0');
  EXPECT_EQ(size, 12u);  // "NimbusDrive" and its terminator

  int32_t value = 0;
  size = 4;
  EXPECT_EQ(item->GetProperty(999, &value, &size), 0);
  EXPECT_EQ(value, 0);
  size = 260;
  wchar_t name[260] = {};
  EXPECT_EQ(item->GetProperty(kOptPropName, name, &size), 1);
  // On success the size leaves out the terminator: 11 here, where the failed call above asked for
  // 12.
  EXPECT_EQ(size, 11u);
}

TEST_F(Contract, ScanKeepsOneObjectPerItemAndConfiguredPropertiesReadAsFourBytesOrARecord) {
  S().efn<PFN_SetUseNewName>("SetUseNewName")();
  ScannedCategory cat(L"SystemSettings");
  ASSERT_TRUE(cat.category);
  EXPECT_EQ(IntProp(cat.category, 31), 3);
  ASSERT_EQ(cat.category->GetItemCount(), 3);
  // Constructing ScannedCategory has already scanned once, so the Scan between the two reads is
  // the second one. The pointers are compared by address and, being borrowed, are not released.
  IOptEngineItem *first = nullptr, *again = nullptr;
  cat.category->GetItem(0, &first);
  EXPECT_EQ(cat.category->Scan(0, 0), 1);  // a second scan keeps the objects
  cat.category->GetItem(0, &again);
  EXPECT_EQ(first, again);

  struct Want {
    const wchar_t* item;
    int32_t alter;
    const wchar_t* text;
    int32_t flag, value;
  };
  const Want want[] = {
      {L"BootMenuTimeout", 0, L"正在缩短开机菜单等待时间", 1, 30},
      {L"DiskCheckTimeout", 1, L"正在缩短磁盘检查等待时间", 0, 10},
  };
  for (const Want& w : want) {
    SCOPED_TRACE(w.item);
    IOptEngineItem* item = cat.Item(w.item);
    ASSERT_TRUE(item);
    EXPECT_EQ(IntProp(item, 32), w.alter);
    OptProgressRecord record = {};
    // For the record the size counts bytes, both going in and coming back, unlike the text
    // properties.
    uint32_t size = sizeof(record);
    ASSERT_EQ(item->GetProperty(33, &record, &size), 1);
    EXPECT_EQ(size, sizeof(OptProgressRecord));
    EXPECT_STREQ(record.text, w.text);
    EXPECT_EQ(record.flag, w.flag);
    EXPECT_EQ(record.value, w.value);
  }
}

TEST_F(Contract, OptimizeChangesTheBoundEntrySoARescanSeesItAndUndoPutsItBack) {
  S().efn<PFN_SetUseNewName>("SetUseNewName")();
  // Both halves of the test use this key: its time value has to exist after Optimize, and the key
  // must no longer open after Undo.
  const std::wstring recordKey = std::wstring(kKelbrunRecordKey) + L"\\1-1";
  IStartOptimize2* service = S().Service();
  ASSERT_TRUE(service);
  Releaser<IStartOptimize2> keep{service};
  // Disabling leaves the entry in the list, so this index holds for the whole test.
  int32_t index = IndexOf(service, L"NimbusDrive");
  ASSERT_GE(index, 0);
  {
    // The inner scope gives back this factory and category before the checks, so the later rescan
    // starts from a new factory and can only learn of the change from the entry.
    ScannedCategory cat(L"StartupItems");
    IOptEngineItem* item = cat.Item(L"NimbusDrive");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->Optimize(0, 0), 1);
  }
  IStUpInfo* info = nullptr;
  ASSERT_EQ(service->GetInfo(index, &info), S_OK);
  // The state is read through the service although the engine made the change, which shows that
  // both work on the same entry.
  EXPECT_EQ(info->GetStartState(), kStartStateDisabled);
  int64_t changed = 0;
  info->GetStateChangeTime(&changed);
  EXPECT_GT(changed, 0);
  info->Release();
  EXPECT_TRUE(PathFileExistsW(S().layout.Path(L"WrenBox\\startup_entries.state").c_str()));
  // SHGetValueW takes the buffer size in bytes and overwrites it, so it has to be set before the
  // call.
  DWORD type = 0, time = 0, bytes = sizeof(time);
  EXPECT_EQ(SHGetValueW(HKEY_LOCAL_MACHINE, recordKey.c_str(), L"time", &type, &time, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));

  {
    ScannedCategory rescan(L"StartupItems");
    IOptEngineItem* item = rescan.Item(L"NimbusDrive");
    ASSERT_TRUE(item);
    EXPECT_EQ(TextProp(item, kOptPropState, kOptNameChars), kOptStateOptimised);
    // Undo brings the item's own state text up to date, so the next check needs no further scan.
    EXPECT_EQ(item->Undo(), 1);
    EXPECT_EQ(TextProp(item, kOptPropState, kOptNameChars), L"建议禁止");
  }
  ASSERT_EQ(service->GetInfo(index, &info), S_OK);
  EXPECT_EQ(info->GetStartState(), kStartStateEnabled);
  info->Release();
  HKEY h = nullptr;
  // The open is expected to fail, so there is no key to close afterwards.
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, recordKey.c_str(), 0, KEY_READ, &h), ERROR_SUCCESS);
  // The 0 is kStartStateDisabled, written by the Optimize step. The whole journal is searched, so
  // the change made later by Undo does not get in the way.
  EXPECT_TRUE(HasLine(S().ServiceJournal(),
                      L"service|SetStartState " + std::to_wstring(index) + L" 0|" + Tid(GetCurrentThreadId())));
}

TEST_F(Contract, ItemsWhoseEntryIsGoneAreNotFound) {
  S().efn<PFN_SetUseNewName>("SetUseNewName")();
  IStartOptimize2* service = S().Service();
  ASSERT_TRUE(service);
  Releaser<IStartOptimize2> keep{service};
  // The entry is deleted before the scan, so the category is built without it. WSearch serves as
  // the control: finding it shows that the category was not simply empty.
  ASSERT_EQ(service->SetStartState(IndexOf(service, L"PrintHelperSvc"), kStartStateDelete), S_OK);
  ScannedCategory cat(L"Services");
  EXPECT_EQ(cat.Item(L"PrintHelperSvc"), nullptr);
  EXPECT_NE(cat.Item(L"WSearch"), nullptr);
}

// While the engine is told it finds nothing, a scan of any category comes
// back empty (a machine already at its best); told otherwise, it finds its
// items again, and the reset forgets the order.
TEST_F(Contract, ScanFindsNothingWhileToldSo) {
  auto findNothing = S().efn<void(__stdcall*)(BOOL)>("SandboxEngineFindNothing");
  ASSERT_TRUE(findNothing);
  // The engine is shared by the whole run, so the switch has to go back even if a fatal assertion
  // leaves the test early.
  struct Restore {
    void(__stdcall* set)(BOOL);
    ~Restore() { set(FALSE); }
  } restore{findNothing};
  // The steps run in this order on purpose. The first empties the scans, the second brings the
  // items back, and the third gives the order again but resets before scanning, so finding items
  // there proves that the reset cancelled it.
  struct Step {
    BOOL nothing;
    bool reset;
    bool found;
  } const steps[] = {{TRUE, false, false}, {FALSE, false, true}, {TRUE, true, true}};
  for (const Step& step : steps) {
    findNothing(step.nothing);
    if (step.reset) S().Reset();
    // Repeated in each step because a reset brings the old names back, and the lookups below use
    // the new ones.
    S().efn<PFN_SetUseNewName>("SetUseNewName")();
    for (const wchar_t* name : {L"StartupItems", L"Services", L"SystemSettings", L"SystemTweaks"}) {
      SCOPED_TRACE(name);
      ScannedCategory cat(name);
      ASSERT_TRUE(cat.category);
      EXPECT_EQ(cat.category->GetItemCount() > 0, step.found) << "told " << step.nothing << ", reset " << step.reset;
    }
  }
}

// This is the signature _beginthreadex requires. The result of Optimize becomes the thread's exit
// code, which is how the test gets it back.
unsigned __stdcall OptimizeOnWorker(void* item) {
  return static_cast<unsigned>(static_cast<IOptEngineItem*>(item)->Optimize(0, 0));
}

TEST_F(Contract, AbortFromAnotherThreadEndsAnOptimizeHeldAtItsGate) {
  S().efn<PFN_SetUseNewName>("SetUseNewName")();
  ScannedCategory cat(L"Services");
  IOptEngineItem* item = cat.Item(L"OrbitMusicService");
  ASSERT_TRUE(item);
  // The gate is held before the worker starts, as Optimize could otherwise finish before Abort is
  // called. WaitAtGate then confirms that the worker is inside the call, so the outcome does not
  // depend on timing.
  S().HoldGate(L"optimize", true);
  unsigned workerId = 0;
  HANDLE worker = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, OptimizeOnWorker, item, 0, &workerId));
  ASSERT_TRUE(worker);
  ASSERT_TRUE(S().WaitAtGate(L"optimize"));
  item->Abort();
  // The gate is still held during this wait, so only Abort can have ended the call. Opening it
  // earlier would let Optimize finish by itself and prove nothing.
  ASSERT_EQ(WaitForSingleObject(worker, 10000), WAIT_OBJECT_0);
  // Starts at a value that Optimize returns neither on success (1) nor when aborted (0), so an
  // exit code that could not be read fails the check.
  DWORD result = 99;
  GetExitCodeThread(worker, &result);
  CloseHandle(worker);
  S().HoldGate(L"optimize", false);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(TextProp(item, kOptPropState, kOptNameChars), L"建议延迟");

  std::wstring j = S().EngineJournal();
  EXPECT_TRUE(HasLine(j, L"item:OrbitMusicService|Optimize|" + Tid(workerId)));
  EXPECT_TRUE(HasLine(j, L"item:OrbitMusicService|Abort|" + Tid(GetCurrentThreadId())));
  EXPECT_TRUE(HasLine(j, L"item:OrbitMusicService|Optimize aborted|" + Tid(workerId)));
}

TEST_F(Contract, OptionalExportsAreMissingFromTheirVariants) {
  struct Variant {
    const wchar_t* folder;
    bool checkSsd, useNewName;
  };
  const Variant variants[] = {
      {L"variants\\engine_nossd", false, true},
      {L"variants\\engine_nonewname", true, false},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.folder);
    // A name of its own, so that it loads beside the engine already loaded.
    SuiteLayout layout;
    ASSERT_TRUE(layout.Copy(std::wstring(v.folder) + L"\\VantalOpt.dll", L"VantalOptVariant.dll"));
    ASSERT_TRUE(layout.Copy(std::wstring(v.folder) + L"\\vantalopt_items.txt", L"vantalopt_items.txt"));
    HMODULE variant = LoadLibraryW(layout.Path(L"VantalOptVariant.dll").c_str());
    ASSERT_TRUE(variant);
    EXPECT_EQ(GetProcAddress(variant, "CheckSSD") != nullptr, v.checkSsd);
    EXPECT_EQ(GetProcAddress(variant, "SetUseNewName") != nullptr, v.useNewName);
    // The export is looked up in the variant itself, as S().efn would ask the engine that is
    // already loaded.
    auto query = reinterpret_cast<PFN_QueryOptInterface>(GetProcAddress(variant, "QueryOptInterface"));
    ASSERT_TRUE(query);
    IOptEngineFactory* factory = query();
    ASSERT_TRUE(factory);
    EXPECT_EQ(factory->GetCategoryCount(), 6);
    // The factory's code lives in the variant, so it is released before the module is freed. The
    // module in turn is freed before the layout holding its file leaves scope.
    factory->Release();
    FreeLibrary(variant);
  }
  auto ssd = S().efn<PFN_CheckSSD>("CheckSSD");
  ASSERT_TRUE(ssd);
  EXPECT_EQ(ssd(), 1);
  uint32_t boots[3] = {};
  // The 3 counts array elements, not bytes.
  EXPECT_EQ(S().efn<PFN_GetLatestBoottime>("GetLatestBoottime")(boots, 3), 3);
  EXPECT_EQ(boots[0], 41250u);
}

TEST_F(Contract, RestoreObjectListsRecordedItemsWithTheirState) {
  IKelbrunRestore* restore = S().efn<PFN_CreateKelbrunRestore>("CreateKelbrunRestore")();
  ASSERT_TRUE(restore);
  EXPECT_EQ(restore->Reload(), 1);
  std::set<std::wstring> names;
  // Points into the restore object, like every item from GetItem: it is not released and must not
  // be used after Destroy.
  IKelbrunRestoreItem* settings = nullptr;
  for (uint32_t i = 0; i < restore->GetCount(); ++i) {
    IKelbrunRestoreItem* item = restore->GetItem(i);
    ASSERT_TRUE(item);
    names.insert(item->GetName());
    if (item->GetMainId() == 4 && item->GetSubId() == 1) settings = item;
  }
  // A set makes the comparison independent of the order in which the items are listed.
  EXPECT_EQ(names, (std::set<std::wstring>{L"NimbusDrive", L"PixelForgeUpdater", L"OrbitMusicService",
                                           L"OrbitMusicUpdate", L"BootMenuTimeout"}));
  // An index equal to the count is the first one out of range and gives null.
  EXPECT_EQ(restore->GetItem(restore->GetCount()), nullptr);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->GetOptimizedState(), 0);
  settings->Optimize();
  EXPECT_GT(settings->GetOptimizedState(), 0);
  settings->RestoreDefault();
  EXPECT_EQ(settings->GetOptimizedState(), 0);
  restore->Destroy();
}

// ---- Startup service ----

TEST_F(Contract, ServiceHandsOutOneInfoObjectPerEntry) {
  IStartOptimize2* service = S().Service();
  ASSERT_TRUE(service);
  Releaser<IStartOptimize2> keep{service};
  // The number comes from the shipped entries, and 38 is used again below as the first invalid
  // index, so both have to change with the data file.
  ASSERT_EQ(service->GetCount(), 38);
  IStUpInfo *a = nullptr, *b = nullptr;
  IStUpInfoEx *ea = nullptr, *eb = nullptr;
  ASSERT_EQ(service->GetInfo(5, &a), S_OK);
  ASSERT_EQ(service->GetInfo(5, &b), S_OK);
  EXPECT_EQ(a, b);
  ASSERT_EQ(service->GetInfoEx(5, &ea), S_OK);
  ASSERT_EQ(service->GetInfoEx(5, &eb), S_OK);
  EXPECT_EQ(ea, eb);
  // A kind-7 entry's linked entry is the very info object of that entry.
  EXPECT_EQ(NameOf(a), L"OrbitMusicHelper");
  IStUpInfo* linked = nullptr;
  ASSERT_EQ(a->GetLinkedEntry(&linked), S_OK);
  IStUpInfo* byIndex = nullptr;
  ASSERT_EQ(service->GetInfo(IndexOf(service, L"OrbitMusicService"), &byIndex), S_OK);
  EXPECT_EQ(linked, byIndex);
  // Each successful call added a reference, even where two pointers are equal: a and b are one
  // object, released twice. Skipping the duplicates would leave objects alive and fail the check
  // in TearDown.
  for (IWbxPlugin* p : std::initializer_list<IWbxPlugin*>{a, b, ea, eb, linked, byIndex}) p->Release();

  IStUpInfo* none = reinterpret_cast<IStUpInfo*>(1);
  EXPECT_TRUE(FAILED(service->GetInfo(38, &none)));
  EXPECT_EQ(none, nullptr);
  EXPECT_TRUE(FAILED(service->GetInfo(-1, &none)));
  IStUpInfoEx* noEx = reinterpret_cast<IStUpInfoEx*>(1);
  EXPECT_TRUE(FAILED(service->GetInfoEx(IndexOf(service, L"BrokenRecord"), &noEx)));
  EXPECT_EQ(noEx, nullptr);
}

TEST_F(Contract, EntriesCoverEveryKindAndCaseTheModuleBranchesOn) {
  IStartOptimize2* service = S().Service();
  ASSERT_TRUE(service);
  Releaser<IStartOptimize2> keep{service};
  // This checks the data more than the service. Each flag starts false and a single matching entry
  // sets it, so entries may change as long as every case keeps at least one.
  std::set<int32_t> kinds, subtypes;
  bool groupAbove = false, groupBelow = false, critical = false, delayable = false, invalid = false;
  bool delayRunTask = false, shortPath1 = false, shortPath3 = false, linkedRun = false, unlinked7 = false;
  for (int32_t i = 0; i < service->GetCount(); ++i) {
    IStUpInfo* info = nullptr;
    ASSERT_EQ(service->GetInfo(i, &info), S_OK);
    Releaser<IStUpInfo> i1{info};
    kinds.insert(info->GetKind());
    invalid |= info->IsInvalid() != 0;
    IStUpText* program = nullptr;
    if (info->GetKind() == kStartKindTask && SUCCEEDED(info->GetProgram(&program)))
      delayRunTask |= program->CompareNoCase(L"vantalbramlet.exe") == 0;
    if (program) program->Release();
    IStUpInfo* linked = nullptr;
    // The conditional chooses which flag to set: an entry of this kind with a link sets linkedRun,
    // and one whose lookup fails sets unlinked7. The data has to contain both.
    if (info->GetKind() == kStartKindRunLinked)
      (SUCCEEDED(info->GetLinkedEntry(&linked)) ? linkedRun : unlinked7) = true;
    if (linked) linked->Release();
    IStUpInfoEx* ext = nullptr;
    // Some entries have no extended record, so everything that needs only the basic info has to
    // come before this line.
    if (FAILED(service->GetInfoEx(i, &ext))) continue;
    Releaser<IStUpInfoEx> e1{ext};
    int32_t group = ext->GetGroupKey();
    // The boundary belongs to the lower range: 9999 counts as below and 10000 as above, while 0
    // and negative keys set neither flag.
    groupAbove |= group > 9999;
    groupBelow |= group > 0 && group <= 9999;
    if (info->GetKind() == kStartKindService) {
      critical |= ext->IsCriticalService() != 0;
      delayable |= ext->IsCriticalService() == 0 && ext->CanBeDelayed() != 0;
    }
    if (info->GetKind() == kStartKindPlugin) subtypes.insert(ext->GetPluginSubtype());
    IStUpFlagText* path = nullptr;
    if (SUCCEEDED(ext->GetPath(&path))) {
      std::wstring p = path->GetText();
      // Only the first four characters are compared, and a path shorter than that simply does not
      // match. The first form also needs a flag of 0, while the second is accepted with any flag.
      shortPath1 |= p.compare(0, 4, L"1|||") == 0 && path->GetFlag() == 0;
      shortPath3 |= p.compare(0, 4, L"3|||") == 0;
      path->Release();
    }
  }
  EXPECT_EQ(kinds, (std::set<int32_t>{2, 3, 4, 7, 9, 10}));
  // More than two subtypes means that at least one other than 6 and 7 occurs.
  EXPECT_TRUE(subtypes.count(6) && subtypes.count(7) && subtypes.size() > 2);
  EXPECT_TRUE(groupAbove && groupBelow && critical && delayable && invalid);
  EXPECT_TRUE(delayRunTask && shortPath1 && shortPath3 && linkedRun && unlinked7);
}

TEST_F(Contract, ExtendedInterfacesAreReachedByCastAndEntryRecordsReadBack) {
  IStartOptimize2* service = S().Service();
  ASSERT_TRUE(service);
  Releaser<IStartOptimize2> keep{service};
  // A cast adds no reference, so service3 is valid only as long as service and is not released
  // separately.
  auto* service3 = dynamic_cast<IStartOptimize3*>(service);
  ASSERT_TRUE(service3);

  IStUpInfoEx* ext = nullptr;
  ASSERT_EQ(service->GetInfoEx(IndexOf(service, L"NimbusDrive"), &ext), S_OK);
  auto* ext2 = dynamic_cast<IStUpInfoEx2*>(ext);
  ASSERT_TRUE(ext2);
  EXPECT_EQ(ext2->GetRuleFlag(), 1);
  BSTR stateText = nullptr;
  ASSERT_EQ(ext2->GetStateText(kStartStateDelayed, &stateText), S_OK);
  EXPECT_EQ(TakeBstr(stateText), L"系统空闲后再开始同步");
  ext->Release();
  ASSERT_EQ(service->GetInfoEx(IndexOf(service, L"PixelForgeTray"), &ext), S_OK);
  // Not every extended record has the second interface, so the result of this cast has to be
  // tested before use.
  EXPECT_EQ(dynamic_cast<IStUpInfoEx2*>(ext), nullptr);
  ext->Release();

  // Sub-items, link members, the disable rate, a note, a change time.
  int32_t updater = IndexOf(service, L"PixelForgeUpdater");
  ASSERT_EQ(service->GetInfoEx(updater, &ext), S_OK);
  EXPECT_EQ(ext->GetDisableRate(), 100);
  IStUpList* subItems = nullptr;
  ASSERT_EQ(ext->GetSubItems(&subItems), S_OK);
  ASSERT_EQ(subItems->GetCount(), 1);
  IStUpText* sub = nullptr;
  subItems->GetItem(0, &sub);
  IStUpInfoEx* subEx = nullptr;
  // The list holds names, not objects, so the sub-item is looked up through the service. The
  // temporary string from Take lives until the end of the full expression, which keeps c_str()
  // valid during the call.
  EXPECT_EQ(service->FindInfoExByName(Take(sub).c_str(), &subEx), S_OK);
  IStUpInfoEx* trayEx = nullptr;
  service->GetInfoEx(IndexOf(service, L"PixelForgeTray"), &trayEx);
  EXPECT_EQ(subEx, trayEx);
  subEx->Release();
  trayEx->Release();
  subItems->Release();
  ext->Release();
  EXPECT_EQ(service3->GetRelatedCount(updater), 2);
  IStUpFlagText* owner = nullptr;
  ASSERT_EQ(service3->GetOwner(updater, &owner), S_OK);
  // The flag is read first because Take releases the object.
  EXPECT_EQ(owner->GetFlag(), 0);
  EXPECT_EQ(Take(owner), L"PixelForge");

  IStUpInfo* quickDict = nullptr;
  ASSERT_EQ(service->GetInfo(IndexOf(service, L"QuickDictMini"), &quickDict), S_OK);
  IStUpLink* link = nullptr;
  ASSERT_EQ(quickDict->GetLinkObject(&link), S_OK);
  ASSERT_EQ(link->GetCount(), 1);
  IStUpInfo* member = nullptr;
  ASSERT_EQ(link->GetMember(0, &member), S_OK);
  EXPECT_EQ(NameOf(member), L"QuickDictHelper");
  member->Release();
  link->Release();
  quickDict->Release();

  IStUpInfo* plugin = nullptr;
  ASSERT_EQ(service->GetInfo(IndexOf(service, L"NimbusDrive Shell Extension"), &plugin), S_OK);
  BSTR note = nullptr;
  ASSERT_EQ(plugin->GetNote(&note), S_OK);
  EXPECT_NE(TakeBstr(note).find(L"NimbusShellExt.dll"), std::wstring::npos);
  plugin->Release();

  IStUpInfo* wsearch = nullptr;
  ASSERT_EQ(service->GetInfo(IndexOf(service, L"WSearch"), &wsearch), S_OK);
  int64_t changed = 0;
  wsearch->GetStateChangeTime(&changed);
  EXPECT_EQ(changed, 1717401600);
  EXPECT_EQ(wsearch->GetStartState(), kStartStateDelayed);
  wsearch->Release();
}

// Pumps until `window` receives `message` with `code` in the low word.
bool WaitForNotice(HWND window, UINT message, WORD code, WPARAM* wParam = nullptr) {
  DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    // Notices with another code are removed and dropped, so a later wait cannot find them. Tests
    // therefore have to wait for notices in the order in which they are expected.
    while (PeekMessageW(&msg, window, message, message, PM_REMOVE)) {
      if (LOWORD(msg.wParam) == code) {
        if (wParam) *wParam = msg.wParam;
        return true;
      }
    }
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
    // gives 0x200, or 512 ms.
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= 10000) return false;
    // This wakes only for messages that arrive after the queue was last looked at, so the loop
    // above has to empty it first. Waiting for the remaining time, not the full ten seconds again,
    // keeps unrelated messages from stretching the limit.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000 - elapsed, QS_POSTMESSAGE);
  }
}

// Looks only at what is already queued and leaves it there. False can also mean that a notice has
// not arrived yet, so the absence of one is meaningful only after a later notice has been seen.
bool HasNotice(HWND window, UINT message) {
  MSG msg;
  return PeekMessageW(&msg, window, message, message, PM_NOREMOVE) != FALSE;
}

// STATIC is a system class, so nothing has to be registered, and without WS_VISIBLE the window
// never appears. It belongs to the calling thread, which must be the one that pumps its messages.
HWND NewWindow() {
  return CreateWindowExW(0, L"STATIC", nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(Contract, FourthServiceInterfaceFindsByKeyAndHandsOutDetailRecords) {
  IStartOptimize2* service = S().Service();
  ASSERT_TRUE(service);
  Releaser<IStartOptimize2> keep{service};
  auto* service4 = dynamic_cast<IStartOptimize4*>(service);
  ASSERT_TRUE(service4);

  IStUpInfo* found = nullptr;
  ASSERT_EQ(service4->FindInfoByKey(L"spooler", &found), S_OK) << "keys compare without case";
  IStUpInfo* direct = nullptr;
  service->GetInfo(IndexOf(service, L"Spooler"), &direct);
  EXPECT_EQ(found, direct) << "the entry's one object";
  found->Release();
  direct->Release();
  // The variable still holds the pointer released above, so the null check that follows shows that
  // the failed lookup cleared it.
  EXPECT_EQ(service4->FindInfoByKey(L"NoSuchEntry", &found), E_FAIL);
  EXPECT_EQ(found, nullptr);

  struct Case {
    const wchar_t* name;
    int32_t restart, system, special, kind;
  } cases[] = {{L"Spooler", 1, 1, 0, 0}, {L"AudioSrv", 0, 1, 0, 0}, {L"NimbusDrive", 0, 0, 0, 0}};
  for (const Case& c : cases) {
    IStUpInfoEx* ext = nullptr;
    ASSERT_EQ(service->GetInfoEx(IndexOf(service, c.name), &ext), S_OK);
    auto* extra = dynamic_cast<IStUpInfoExtra*>(ext);
    ASSERT_TRUE(extra) << "every extended record, IStUpInfoEx2 or not";
    EXPECT_EQ(extra->NeedsRestart(), c.restart);
    EXPECT_EQ(extra->IsSystemEntry(), c.system);
    ext->Release();
  }

  // An entry without an extended record still has a detail record.
  int32_t stale = IndexOf(service, L"StaleRecord");
  IStUpInfoEx* ext = nullptr;
  EXPECT_TRUE(FAILED(service->GetInfoEx(stale, &ext))) << "not live";
  ASSERT_EQ(service4->GetDetail(stale, &ext), S_OK);
  auto* extra = dynamic_cast<IStUpInfoExtra*>(ext);
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->GetDetailKind(), 8);
  EXPECT_EQ(extra->GetSpecialIcon(), 1);
  IStUpText* desc = nullptr;
  ASSERT_EQ(ext->GetDescription(&desc), S_OK);
  // GetDescription returns the plain text type, so the flag is reached by a cast. It has to be
  // read before Take releases the object on the next line.
  EXPECT_EQ(dynamic_cast<IStUpFlagText*>(desc)->GetFlag(), 0);
  EXPECT_EQ(Take(desc), L"已卸载的软件留下的启动记录");
  ext->Release();
  EXPECT_EQ(service4->GetDetail(service->GetCount(), &ext), E_INVALIDARG);

  ASSERT_EQ(service->GetInfoEx(IndexOf(service, L"PixelForgeUpdater"), &ext), S_OK);
  ASSERT_EQ(ext->GetDescription(&desc), S_OK);
  EXPECT_EQ(dynamic_cast<IStUpFlagText*>(desc)->GetFlag(), 1) << "a description kept out of confirmations";
  desc->Release();
  ext->Release();
}

TEST_F(Contract, RegisteredWindowsHearLoadingOnceAndEveryChange) {
  const UINT msg = RegisterWindowMessageW(kZorbZorbNotifyName);
  HWND a = NewWindow(), b = NewWindow(), c = NewWindow();
  ASSERT_TRUE(a && b && c);
  // The two objects differ in the windows registered with them: a and b belong to s1, and c to s2.
  // Stopping s1 must silence the first two and leave c hearing changes.
  IStartOptimize2* s1 = S().Service();
  IStartOptimize2* s2 = S().Service();
  ASSERT_TRUE(s1 && s2);
  WPARAM wParam = 0;

  ASSERT_EQ(s1->SetNotifyWindow(a, msg), S_OK);
  ASSERT_TRUE(WaitForNotice(a, msg, kStartNotifyLoaded, &wParam));
  // The low word carries the code and the high word a detail: 0 for loading,
  // kStartNotifyChangedHigh for a change.
  EXPECT_EQ(HIWORD(wParam), 0);
  ASSERT_EQ(s1->SetNotifyWindow(b, msg), S_OK);
  ASSERT_TRUE(WaitForNotice(b, msg, kStartNotifyLoaded));

  ASSERT_EQ(s1->SetStartState(IndexOf(s1, L"ChatterBox"), kStartStateDelayed), S_OK);
  for (HWND w : {a, b}) {
    ASSERT_TRUE(WaitForNotice(w, msg, kStartNotifyChanged, &wParam));
    EXPECT_EQ(HIWORD(wParam), kStartNotifyChangedHigh);
  }
  EXPECT_FALSE(HasNotice(a, msg));  // a heard loading once only

  // After StopNotify the first object's windows hear nothing more; the
  // notice of c, registered last, comes after theirs would have.
  ASSERT_EQ(s2->SetNotifyWindow(c, msg), S_OK);
  ASSERT_TRUE(WaitForNotice(c, msg, kStartNotifyLoaded));
  s1->StopNotify();
  // The entry was delayed above, so enabling it is a real change, made through the object that was
  // not stopped.
  ASSERT_EQ(s2->SetStartState(IndexOf(s2, L"ChatterBox"), kStartStateEnabled), S_OK);
  ASSERT_TRUE(WaitForNotice(c, msg, kStartNotifyChanged));
  EXPECT_FALSE(HasNotice(a, msg));
  EXPECT_FALSE(HasNotice(b, msg));

  s1->Release();
  s2->Release();
  // The windows go last, so they outlive the service objects that were given them as targets.
  for (HWND w : {a, b, c}) DestroyWindow(w);
}

TEST_F(Contract, StartStateChangesPersistBesideTheKernelAndDeletedEntriesLeaveTheIndex) {
  IStartOptimize2* service = S().Service();
  ASSERT_TRUE(service);
  Releaser<IStartOptimize2> keep{service};
  int32_t count = service->GetCount();
  int32_t tray = IndexOf(service, L"PixelForgeTray");
  // Both calls must be refused: 4 is not accepted as a state, and count is one past the last
  // index.
  EXPECT_TRUE(FAILED(service->SetStartState(tray, 4)));
  EXPECT_TRUE(FAILED(service->SetStartState(count, kStartStateDisabled)));
  // The index found earlier is used before the deletion on the next line, which may move the
  // entries behind it.
  ASSERT_EQ(service->SetStartState(tray, kStartStateDisabled), S_OK);
  ASSERT_EQ(service->SetStartState(IndexOf(service, L"OldGameLauncher"), kStartStateDelete), S_OK);
  EXPECT_EQ(service->GetCount(), count - 1);
  EXPECT_EQ(IndexOf(service, L"OldGameLauncher"), -1);

  // Re-read from the files: the changes hold, the shipped data is as it was.
  ASSERT_EQ(service->Refresh(), S_OK);
  EXPECT_EQ(service->GetCount(), count - 1);
  IStUpInfo* info = nullptr;
  ASSERT_EQ(service->GetInfo(IndexOf(service, L"PixelForgeTray"), &info), S_OK);
  EXPECT_EQ(info->GetStartState(), kStartStateDisabled);
  info->Release();
  std::string shipped;
  std::string state;
  {
    HANDLE f = CreateFileW(S().layout.Path(L"WrenBox\\startup_entries.state").c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // At most 4096 bytes are read, so the lines searched for have to lie within them. The data has
    // no terminator, so the number of bytes read sets the string's length.
    char buf[4096];
    DWORD read = 0;
    ReadFile(f, buf, sizeof(buf), &read, nullptr);
    CloseHandle(f);
    state.assign(buf, read);
  }
  // The 0 is the disabled state. Including the tab after it keeps a longer number that starts with
  // 0 from matching.
  EXPECT_NE(state.find("PixelForgeTray\t0\t"), std::string::npos);
  EXPECT_NE(state.find("OldGameLauncher\tdeleted"), std::string::npos);

  S().Reset();
  EXPECT_EQ(service->GetCount(), count);
  // The deleted entry returns to its old position and is not appended, which would have put it at
  // index 37.
  EXPECT_EQ(IndexOf(service, L"OldGameLauncher"), 31);
}

TEST_F(Contract, RestoreChoicesPutBackWhatEachCovers) {
  IStartOptimize2* service = S().Service();
  ASSERT_TRUE(service);
  Releaser<IStartOptimize2> keep{service};
  // ChatterBox, PixelForgeTray, PrintHelperSvc (a service), WSearch (delayed as shipped).
  const wchar_t* names[] = {L"ChatterBox", L"PixelForgeTray", L"PrintHelperSvc", L"WSearch"};
  struct Case {
    const char* choice;
    // A member pointer lets one loop drive all three restore calls, and the calling convention has
    // to be part of its type.
    HRESULT (__stdcall IStartOptimize2::*restore)();
    int32_t after[4];
  };
  // Before each restore the states are 1, 0, 0 and 1, where 0 is disabled, 1 delayed and 2
  // enabled. Option 1 undoes the three changes but leaves WSearch at 1, which is how it was
  // shipped. Option 2 enables whatever is delayed, WSearch included, and keeps the disabled ones
  // at 0. The system defaults touch only the services, so PrintHelperSvc goes to 2 while the first
  // two stay changed.
  const Case cases[] = {
      {"option 1: every change", &IStartOptimize2::RestoreOption1, {2, 2, 2, 1}},
      {"option 2: delayed entries", &IStartOptimize2::RestoreOption2, {2, 0, 0, 2}},
      {"system defaults: services", &IStartOptimize2::RestoreSystemDefaults, {1, 0, 2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    // Each case needs the shipped states again; after option 2, for example, WSearch would
    // otherwise stay enabled.
    S().Reset();
    service->SetStartState(IndexOf(service, names[0]), kStartStateDelayed);
    service->SetStartState(IndexOf(service, names[1]), kStartStateDisabled);
    service->SetStartState(IndexOf(service, names[2]), kStartStateDisabled);
    ASSERT_EQ((service->*c.restore)(), S_OK);
    for (int k = 0; k < 4; ++k) {
      IStUpInfo* info = nullptr;
      ASSERT_EQ(service->GetInfo(IndexOf(service, names[k]), &info), S_OK);
      EXPECT_EQ(info->GetStartState(), c.after[k]) << names[k];
      info->Release();
    }
  }
}

}  // namespace
