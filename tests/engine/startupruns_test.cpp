// The startup item model over the stand-in startup service: items, the five
// groups and their collection, the explorer plug-in classes and the item
// groups.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "engine/explorerruns.h"
#include "engine/itemgroups.h"
#include "engine/startupitem.h"
#include "engine/startupruns.h"
#include "module/suite/kernel.h"
#include "module/system/regmsg.h"
#include "tests/common/fake_startopt.h"
#include "tests/common/profiling_sink.h"
#include "tests/common/suite_layout.h"

namespace {

using velox_test::FakeEntry;
using velox_test::FakeService;

// --- The stand-in kernel and a listener window -------------------------------

struct Kernel {
  HMODULE module = nullptr;
  PFN_WbxPlugin entry = nullptr;
  static Kernel& Get() {
    static Kernel k;
    if (!k.module) {
      k.module = LoadLibraryW((velox_test::BinFolder() + L"\\wbxkernl.dll").c_str());
      if (k.module) k.entry = reinterpret_cast<PFN_WbxPlugin>(GetProcAddress(k.module, "WbxPlugin"));
    }
    return k;
  }
  void Reset() const {
    auto reset = reinterpret_cast<void(__stdcall*)()>(GetProcAddress(module, "SandboxStartupReset"));
    if (reset) reset();
  }
  std::wstring Journal() const {
    static wchar_t buf[65536];
    buf[0] = 0;
    reinterpret_cast<int(__stdcall*)(wchar_t*, int)>(GetProcAddress(module, "SandboxStartupJournal"))(buf, 65536);
    return buf;
  }
  void ClearJournal() const {
    reinterpret_cast<void(__stdcall*)()>(GetProcAddress(module, "SandboxStartupClearJournal"))();
  }
  // Reset ends it.
  void RefuseAll(BOOL refuse) const {
    reinterpret_cast<void(__stdcall*)(BOOL)>(GetProcAddress(module, "SandboxStartupRefuseAll"))(refuse);
  }
};

// Counts the messages a page would get.
class Listener {
 public:
  Listener() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"velox-startup-listener";
    RegisterClassW(&wc);
    window = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, this);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~Listener() { DestroyWindow(window); }
  // Pumps this thread's messages until `message` arrived `count` times in
  // all; false when it did not within the safety limit.
  bool WaitFor(UINT message, int count = 1) {
    DWORD start = GetTickCount();
    while (seen[message] < count) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      if (seen[message] >= count) break;
      if (GetTickCount() - start > 20000) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20000, QS_ALLINPUT);
    }
    return true;
  }
  // Dispatches what is already queued.
  void Drain() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  HWND window = nullptr;
  std::map<UINT, int> seen;

 private:
  static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<Listener*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    if (self && m >= 0xC000) ++self->seen[m];
    return DefWindowProcW(w, m, wp, lp);
  }
};

// --- Fake boot data and new-item sources --------------------------------------

std::map<std::wstring, int32_t> g_costs;
std::vector<std::vector<std::wstring>> g_newNames;
std::vector<int32_t> g_askedDays;
HANDLE g_gate = nullptr;    // while reset, the new-item source waits
HANDLE g_atGate = nullptr;  // set when the loader reached the gate
LONG g_liveBootData = 0;
LONG g_madeBootData = 0;

class FakeBootData final : public IOptBoottimeEx {
 public:
  FakeBootData() { InterlockedIncrement(&g_liveBootData); }
  void OPT_BOOT_CALL AddName(const wchar_t*, const wchar_t*) override {}
  BOOL OPT_BOOT_CALL Run() override { return TRUE; }
  BOOL OPT_BOOT_CALL GetTargetCost(const wchar_t* path, int32_t* cost) override {
    auto it = g_costs.find(path);
    if (it == g_costs.end()) return FALSE;
    *cost = it->second;
    return TRUE;
  }
  void* OPT_BOOT_CALL DeletingDestructor(unsigned int flags) override {
    InterlockedDecrement(&g_liveBootData);
    if (flags & 1) delete this;
    return this;
  }
  BOOL OPT_BOOT_CALL GetCostByName(const wchar_t*, const wchar_t*, int32_t*) override { return FALSE; }
};

void NewItems(const std::vector<int32_t>& days, std::vector<std::vector<std::wstring>>& names) {
  if (g_atGate) SetEvent(g_atGate);
  if (g_gate) WaitForSingleObject(g_gate, INFINITE);
  g_askedDays = days;
  names = g_newNames;
}
IOptBoottimeEx* CreateBootData() {
  InterlockedIncrement(&g_madeBootData);
  return new FakeBootData;
}
int InThisTimeList(const wchar_t* name) {
  return wcscmp(name, L"ChatterBoxHelper") == 0 || wcscmp(name, L"LegacyVpnSvc") == 0;
}
const StartupRunsSources kSources = {&NewItems, &CreateBootData, nullptr, &InThisTimeList};

bool DelayAvailable() { return true; }

// --- The fixture -------------------------------------------------------------

class StartupModel : public ::testing::Test {
 protected:
  void SetUp() override {
    const Kernel& k = Kernel::Get();
    ASSERT_NE(k.entry, nullptr) << "wbxkernl.dll missing from the bin folder";
    k.Reset();
    m_saved = g_pfnWbxPlugin;
    g_pfnWbxPlugin = k.entry;
    g_costs.clear();
    g_newNames.clear();
    g_askedDays.clear();
  }
  void TearDown() override {
    m_runs.reset();
    Kernel::Get().Reset();
    g_pfnWbxPlugin = m_saved;
  }

  // A collection that reported loading and, with `ready`, its boot costs.
  CStartupRuns& Load(bool ready = true) {
    m_runs.reset(new CStartupRuns);
    m_runs->Init();
    m_runs->AddListener(m_page.window, GetVeloxStartLoadNotifyMsg(), GetVeloxUpdateBoottimeMsg());
    m_runs->StartThreads();
    EXPECT_TRUE(m_page.WaitFor(GetVeloxStartLoadNotifyMsg()));
    if (ready) {
      EXPECT_TRUE(m_page.WaitFor(GetVeloxUpdateBoottimeMsg()));
    }
    return *m_runs;
  }

  IStartupItem* Item(const wchar_t* name) {
    for (int g = 0; g < m_runs->GetGroupCount(); ++g) {
      IStartupGroup* group = m_runs->GetGroup(g);
      for (int i = 0; i < group->GetCount(); ++i)
        if (group->GetItem(i)->GetName() == name) return group->GetItem(i);
    }
    return nullptr;
  }
  std::wstring GroupOf(const wchar_t* name) {
    for (int g = 0; g < m_runs->GetGroupCount(); ++g) {
      IStartupGroup* group = m_runs->GetGroup(g);
      for (int i = 0; i < group->GetCount(); ++i)
        if (group->GetItem(i)->GetName() == name) return group->GetName();
    }
    return L"";
  }

  HookSlot<const StartupRunsSources*>::Override m_sources{StartupRunsSourcesHook(), &kSources};
  HookSlot<StartupDelayAvailability>::Override m_delay{StartupDelayAvailabilityForTesting(), &DelayAvailable};
  PFN_WbxPlugin m_saved = nullptr;
  Listener m_page;
  std::unique_ptr<CStartupRuns> m_runs;
};

// --- Items -----------------------------------------------------------------------

TEST_F(StartupModel, StateActionAndAdviceTexts) {
  CStartupRuns& runs = Load();
  CStartupItem unread;
  EXPECT_EQ(unread.GetStateText(), L"已开启");  // -1: never read
  struct Case {
    const wchar_t* name;
    const wchar_t* state;
    const wchar_t* action;
    const wchar_t* advice;
  } cases[] = {
      {L"WSearch", L"已延迟", L"禁止启动", L"可以禁止"},
      {L"PixelForgeUpdateTask", L"已禁用", L"恢复启动", L"建议禁止"},
      {L"NimbusDrive", L"已开启", L"禁止启动", L"建议禁止"},
      {L"Spooler", L"已开启", L"禁止启动", L"必须开启"},
      {L"wuauserv", L"已开启", L"禁止启动", L"维持现状"},
      {L"LegacyVpnSvc", L"已开启", L"删除该项", L"建议删除"},
  };
  for (const Case& c : cases) {
    IStartupItem* item = Item(c.name);
    ASSERT_NE(item, nullptr) << c.name;
    EXPECT_EQ(item->GetStateText(), c.state) << c.name;
    EXPECT_EQ(item->GetActionText(), c.action) << c.name;
    EXPECT_EQ(item->GetAdviceText(), c.advice) << c.name;
  }
  EXPECT_EQ(Item(L"PixelForgeUpdater")->GetDisableRate(), 97);  // 100 is shown as 97
  EXPECT_EQ(Item(L"NimbusDrive")->GetDisableRate(), 72);
  EXPECT_EQ(runs.GetGroup(5), nullptr);
  EXPECT_EQ(runs.GetGroup(-1), nullptr);
  EXPECT_EQ(runs.GetGroup(0)->GetItem(runs.GetGroup(0)->GetCount()), nullptr);
}

TEST_F(StartupModel, ModulePathRule) {
  Load();
  // A module name replaces the file's last component.
  EXPECT_EQ(Item(L"PixelForgeUpdater")->GetModulePath(),
            L"C:\\Program Files (x86)\\PixelForge\\Updater\\PixelForgeUpdater.exe");
  // Without one: an ".exe" file is its own module, a ".dll" file has none.
  EXPECT_EQ(Item(L"NimbusDrive")->GetModulePath(), L"C:\\Program Files\\NimbusDrive\\NimbusDrive.exe");
  EXPECT_EQ(Item(L"NimbusDrive Shell Extension")->GetModulePath(), L"");
  FakeEntry upper;
  upper.file = L"C:\\Tools\\HOOK.DLL";
  FakeService* service = new FakeService({upper});
  CStartupItem item;
  item.Attach(service, 0, nullptr);
  service->Release();
  EXPECT_EQ(item.GetModulePath(), L"");
}

// The loader reads names and files while the UI thread builds its rows and
// sorts: a value cached on first read is filled once, whoever comes first.
struct Reader {
  CStartupItem* item;
  HANDLE go;
  std::wstring name, file, module;
};
DWORD WINAPI ReadItem(void* param) {
  auto* r = static_cast<Reader*>(param);
  WaitForSingleObject(r->go, INFINITE);
  r->name = r->item->GetName();
  r->file = r->item->GetFile();
  r->module = r->item->GetModulePath();
  return 0;
}

TEST_F(StartupModel, TwoThreadsReadAFreshItemAtOnce) {
  FakeEntry entry;
  const std::wstring name(120, L'n'), file = L"C:\\Program Files\\" + std::wstring(120, L'f') + L".exe";
  entry.name = name.c_str();
  entry.file = file.c_str();
  FakeService* service = new FakeService({entry});
  for (int round = 0; round < 400; ++round) {
    CStartupItem item;
    item.Attach(service, 0, nullptr);
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Reader readers[2] = {{&item, go, {}, {}, {}}, {&item, go, {}, {}, {}}};
    HANDLE threads[2];
    for (int t = 0; t < 2; ++t) threads[t] = CreateThread(nullptr, 0, &ReadItem, &readers[t], 0, nullptr);
    ASSERT_TRUE(threads[0] && threads[1]);
    SetEvent(go);
    ASSERT_EQ(WaitForMultipleObjects(2, threads, TRUE, 10000), WAIT_OBJECT_0);
    for (HANDLE h : threads) CloseHandle(h);
    CloseHandle(go);
    for (const Reader& r : readers) {
      ASSERT_EQ(r.name, name) << round;
      ASSERT_EQ(r.file, file) << round;
      ASSERT_EQ(r.module, file) << round;
    }
  }
  service->Release();
}

// Two items are linked when either one's linked entry is the other's entry
// object; the bank questions go to the property matcher with their names.
TEST(StartupItems, LinksAndBankProperties) {
  std::vector<FakeEntry> entries(3);
  entries[0].name = L"Front";
  entries[0].linked = 1;
  entries[1].name = L"Back";
  entries[2].name = L"Alone";
  FakeService* service = new FakeService(entries, true);  // one entry object per entry
  CStartupItem items[3];
  for (int i = 0; i < 3; ++i) items[i].Attach(service, i, nullptr);
  struct Case {
    int from, to, linked;
  } const cases[] = {{0, 1, 1}, {1, 0, 1}, {0, 2, 0}, {2, 0, 0}, {1, 2, 0}, {2, 2, 0}};
  for (const Case& c : cases) EXPECT_EQ(items[c.from].IsLinkedTo(&items[c.to]), c.linked) << c.from << "->" << c.to;
  EXPECT_EQ(items[0].IsLinkedTo(nullptr), 0);
  CStartupItem detached;
  EXPECT_EQ(detached.IsLinkedTo(&items[1]), 0);

  static std::vector<std::wstring> asked;
  static IStUpInfo* askedFor = nullptr;
  asked.clear();
  {
    auto matcher = OverrideHook(StartupPropertyMatcherForTesting(),
                                [](IStUpInfo* info, IStUpInfoEx* ext, const wchar_t* property) -> int {
                                  asked.push_back(property);
                                  askedFor = ext ? info : nullptr;
                                  return wcscmp(property, L"confbank") == 0 ? 1 : 7;
                                });
    EXPECT_EQ(items[2].IsBankConfigItem(), 1);
    items[2].MatchChangeBank();
  }
  EXPECT_EQ(asked, (std::vector<std::wstring>{L"confbank", L"changebk"}));
  IStUpInfo* alone = nullptr;
  ASSERT_TRUE(SUCCEEDED(service->GetInfo(2, &alone)));
  EXPECT_EQ(askedFor, alone) << "asked about the item's own entry";
  alone->Release();
  EXPECT_EQ(detached.IsBankConfigItem(), 0);
  service->Release();
}

TEST_F(StartupModel, ContextMenus) {
  Load();
  std::vector<StartupMenuItem> menu;
  auto ids = [&menu]() {
    std::vector<UINT> out;
    for (const auto& m : menu) out.push_back(m.id);
    return out;
  };
  auto* invalid = static_cast<CStartupItem*>(Item(L"LegacyVpnSvc"));
  ASSERT_TRUE(invalid->BuildContextMenu(menu));
  EXPECT_EQ(ids(), std::vector<UINT>{kStartupMenuDelete});
  EXPECT_EQ(menu[0].text, L"删除此启动项");
  // The partner accelerator's entry is valid: it keeps the folder command.
  auto* partner = static_cast<CStartupItem*>(Item(L"RadizuziNet"));
  ASSERT_TRUE(partner->BuildContextMenu(menu));
  EXPECT_EQ(ids(), (std::vector<UINT>{kStartupMenuDelete, kStartupMenuOpenFolder}));
  EXPECT_EQ(menu[0].text, L"禁止启动");
  EXPECT_EQ(menu.back().text, L"打开所在目录");

  struct Case {
    const wchar_t* name;
    std::vector<UINT> ids;
  } cases[] = {
      // A run entry: toggle, delete, delay, folder.
      {L"NimbusDrive", {kStartupMenuToggle, kStartupMenuDelete, kStartupMenuDelay, kStartupMenuOpenFolder}},
      // The prefix is matched with case: this one is never offered a delay.
      {L"RegDefault$-ctfmon", {kStartupMenuToggle, kStartupMenuDelete, kStartupMenuOpenFolder}},
      // Delayed: the undelay command instead.
      {L"WSearch", {kStartupMenuToggle, kStartupMenuUndelay, kStartupMenuOpenFolder}},
      // A plug-in: no delete, no delay.
      {L"NimbusDrive Shell Extension", {kStartupMenuToggle, kStartupMenuOpenFolder}},
  };
  for (const Case& c : cases) {
    auto* item = static_cast<CStartupItem*>(Item(c.name));
    ASSERT_NE(item, nullptr) << c.name;
    ASSERT_TRUE(item->BuildContextMenu(menu));
    EXPECT_EQ(ids(), c.ids) << c.name;
  }
  FakeEntry lower;
  lower.name = L"regdefault$-ctfmon";
  lower.file = L"C:\\Windows\\System32\\ctfmon.exe";
  FakeService* service = new FakeService({lower});
  CStartupItem item;
  item.Attach(service, 0, nullptr);
  service->Release();
  ASSERT_TRUE(item.BuildContextMenu(menu));
  EXPECT_EQ(ids(),
            (std::vector<UINT>{kStartupMenuToggle, kStartupMenuDelete, kStartupMenuDelay, kStartupMenuOpenFolder}));

  // The menu shown is the one built; the tracker answers for the user.
  static std::vector<UINT> shown;
  StartupMenuTracker old = SetStartupMenuTracker([](HWND, const std::vector<StartupMenuItem>& items) -> UINT {
    shown.clear();
    for (const auto& m : items) shown.push_back(m.id);
    return items.back().id;
  });
  EXPECT_EQ(invalid->ShowContextMenu(m_page.window), static_cast<UINT>(kStartupMenuDelete));
  EXPECT_EQ(shown, std::vector<UINT>{kStartupMenuDelete});
  SetStartupMenuTracker(old);
}

TEST_F(StartupModel, DelayRules) {
  Load();
  struct Case {
    const wchar_t* name;
    int canDelay;
    const wchar_t* reason;
  } cases[] = {
      {L"NimbusDrive", 1, L""},
      {L"Spooler", 0, L"此服务是系统启动时需要的关键组件，无法进行延迟启动。"},
      {L"DiskDefragWeekly", 0, L"该启动项暂不支持延迟启动。"},
      {L"SnapNoteLauncher", 0, L"该启动项暂不支持延迟启动。"},  // location 4
      {L"RadizuziBoost", 0, L"该启动项暂不支持延迟启动。"},     // partner program
      {L"RadizuziNet", 0, L"该启动项暂不支持延迟启动。"},       // shares its group key
      {L"VantalTray", 0, L"该项是延迟启动的关键组件，无法进行延迟启动。"},
  };
  for (const Case& c : cases) {
    IStartupItem* item = Item(c.name);
    ASSERT_NE(item, nullptr) << c.name;
    EXPECT_EQ(item->CanDelay(), c.canDelay) << c.name;
    EXPECT_EQ(item->GetDelayBlockReason(), c.reason) << c.name;
  }
  // The tray program's name is compared without case.
  FakeEntry tray;
  tray.file = L"D:\\Suite\\VANTALTRAY.EXE";
  tray.location = 2;
  FakeService* service = new FakeService({tray});
  CStartupItem item;
  item.Attach(service, 0, nullptr);
  service->Release();
  EXPECT_EQ(item.CanDelay(), 0);
  EXPECT_EQ(item.GetDelayBlockReason(), L"该项是延迟启动的关键组件，无法进行延迟启动。");
}

TEST_F(StartupModel, ConfirmDisable) {
  Load();
  const std::wstring style = L"[.]size=10;bold=false;color=rgb(62,62,62);[/.]";
  const std::wstring warning = L"禁止Vantal主动防御服务的启动，可能导致木马防不住、查不出，严重降低木马扫描速度。";
  const std::wstring question = L"您是否确定要禁止此服务的启动？";
  std::wstring a, b;
  ASSERT_EQ(Item(L"Quorvendal")->ConfirmDisable(&a, &b, 0), 1);
  EXPECT_EQ(a, warning);
  EXPECT_EQ(b, question);
  ASSERT_EQ(Item(L"Quorvendal")->ConfirmDisable(&a, &b, 1), 1);
  EXPECT_EQ(a, style + question);  // the styled question first
  EXPECT_EQ(b, style + warning);
  ASSERT_EQ(Item(L"wuauserv")->ConfirmDisable(&a, &b, 1), 1);
  EXPECT_EQ(a, style + L"禁止此项的开机启动可能导致: ");  // effects keep their places
  EXPECT_EQ(b, style + L"系统将无法自动安装安全更新，电脑更容易受到攻击");
  ASSERT_EQ(Item(L"Vantal开机加速延迟启动任务计划")->ConfirmDisable(&a, &b, 0), 1);
  EXPECT_EQ(a, L"禁用Vantal开机加速延迟启动所需的计划任务项会导致延迟启动功能无法正常使用");
  EXPECT_EQ(b, L"您确认要禁止此项吗？");
  a = b = L"untouched";
  EXPECT_EQ(Item(L"NimbusDrive")->ConfirmDisable(&a, &b, 1), 0);
  EXPECT_EQ(a, L"untouched");
  CStartupItem none;
  EXPECT_EQ(none.ConfirmDisable(&a, &b, 0), 0);
}

// A change made on a worker that takes delayed start off hands the walk
// over every item to the thread that owns them.
DWORD WINAPI DisableOnWorker(void* item) {
  return DWORD(static_cast<IStartupItem*>(item)->SetStartState(kStartStateDisabled));
}

TEST_F(StartupModel, DelayedItemsComeBackOnTheUiThread) {
  Load();
  IStartupItem* task = Item(L"Vantal开机加速延迟启动任务计划");
  IStartupItem* search = Item(L"WSearch");
  ASSERT_TRUE(task && search);
  ASSERT_EQ(search->GetState(), kStartStateDelayed);
  HANDLE worker = CreateThread(nullptr, 0, &DisableOnWorker, task, 0, nullptr);
  ASSERT_NE(worker, nullptr);
  ASSERT_EQ(WaitForSingleObject(worker, 10000), WAIT_OBJECT_0);
  DWORD result = 0;
  GetExitCodeThread(worker, &result);
  CloseHandle(worker);
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(search->GetState(), kStartStateDelayed) << "the worker walked the UI thread's items";
  ASSERT_TRUE(m_page.WaitFor(GetVeloxDelayItemRestoreMsg()));
  EXPECT_EQ(search->GetState(), kStartStateEnabled);
}

TEST_F(StartupModel, StartStateChanges) {
  CStartupRuns& runs = Load();
  IStartupItem* task = Item(L"Vantal开机加速延迟启动任务计划");
  IStartupItem* search = Item(L"WSearch");
  IStartupItem* nimbus = Item(L"NimbusDrive");
  ASSERT_TRUE(task && search && nimbus);
  const UINT restored = GetVeloxDelayItemRestoreMsg();

  // Enabling the delay-run task's own entry leaves delayed items alone.
  EXPECT_EQ(task->SetStartState(kStartStateEnabled), 1);
  m_page.Drain();
  EXPECT_EQ(search->GetState(), kStartStateDelayed);
  EXPECT_EQ(m_page.seen[restored], 0);

  // Disabling it starts every delayed item with the system again.
  EXPECT_EQ(task->SetStartState(kStartStateDisabled), 1);
  EXPECT_EQ(search->GetState(), kStartStateEnabled);
  search->ReloadState();
  EXPECT_EQ(search->GetState(), kStartStateEnabled);
  ASSERT_TRUE(m_page.WaitFor(restored));
  // Nothing delayed any more: nothing is posted.
  runs.RestoreDelayed();
  m_page.Drain();
  EXPECT_EQ(m_page.seen[restored], 1);

  // Delaying an entry makes sure the delay-run task entry is on again.
  Kernel::Get().ClearJournal();
  EXPECT_EQ(nimbus->SetStartState(kStartStateDelayed), 1);
  EXPECT_EQ(nimbus->GetState(), kStartStateDelayed);
  std::wstring journal = Kernel::Get().Journal();
  std::wstring taskOn = L"SetStartState " + std::to_wstring(task->GetIndex()) + L" 2";
  size_t delayAt = journal.find(L"SetStartState " + std::to_wstring(nimbus->GetIndex()) + L" 1");
  ASSERT_NE(delayAt, std::wstring::npos) << journal;
  EXPECT_NE(journal.find(taskOn, delayAt), std::wstring::npos) << journal;

  // A refused disable of the task entry leaves delayed start working.
  EXPECT_EQ(nimbus->GetState(), kStartStateDelayed);
  EXPECT_EQ(task->SetStartState(7), 0);
  EXPECT_EQ(nimbus->GetState(), kStartStateDelayed);

  // A service that refuses every change restored nothing: nothing is posted.
  Kernel::Get().RefuseAll(TRUE);
  runs.RestoreDelayed();
  Kernel::Get().RefuseAll(FALSE);
  m_page.Drain();
  EXPECT_EQ(nimbus->GetState(), kStartStateDelayed);
  EXPECT_EQ(m_page.seen[restored], 1);

  // A change the service refuses is not shown as made.
  EXPECT_EQ(nimbus->SetStartState(7), 0);
  EXPECT_EQ(nimbus->GetState(), kStartStateDelayed);
  FakeEntry refused;
  FakeService* service = new FakeService({refused});
  CStartupItem item;
  item.Attach(service, 0, nullptr);
  item.RefreshState();
  service->Release();
  EXPECT_EQ(item.SetStartState(kStartStateDisabled), 0);
  EXPECT_EQ(item.GetState(), kStartStateEnabled);
  EXPECT_EQ(item.GetStateText(), L"已开启");
}

// --- Groups and collection -------------------------------------------------------

TEST_F(StartupModel, FiveGroupsAndWhereEntriesGo) {
  CStartupRuns& runs = Load();
  const wchar_t* titles[] = {L"启动项", L"计划任务", L"自启动插件", L"应用软件服务", L"系统关键服务"};
  ASSERT_EQ(runs.GetGroupCount(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(runs.GetGroup(i)->GetName(), titles[i]);
  EXPECT_EQ(runs.FindGroup(L"计划任务"), runs.GetGroup(1));
  EXPECT_EQ(runs.FindGroup(L"nothing"), nullptr);
  struct Case {
    const wchar_t* name;
    const wchar_t* group;
  } cases[] = {
      {L"NimbusDrive", L"启动项"},
      {L"OrbitMusicHelper", L"启动项"},
      {L"DiskDefragWeekly", L"计划任务"},
      {L"NimbusDrive Shell Extension", L"自启动插件"},
      {L"PixelForge Context Menu", L"自启动插件"},
      {L"ThumbView Preview Handler", L""},  // subtype 3
      {L"wuauserv", L"应用软件服务"},
      {L"Spooler", L"系统关键服务"},
      {L"AudioSrv", L"系统关键服务"},
  };
  for (const Case& c : cases) EXPECT_EQ(GroupOf(c.name), c.group) << c.name;
  // Related items: the shared group key and the linked set.
  std::vector<IStartupItem*> related = runs.CollectRelated(Item(L"CloudSyncSvc"));
  ASSERT_EQ(related.size(), 2u);  // the other service, and back to itself
  EXPECT_TRUE(runs.CollectRelated(nullptr).empty());
  // One rule item by its own flags; the others need the advanced-utilities
  // module, which is not loaded here.
  EXPECT_EQ(runs.GetRuleItemCount(), 1u);
  EXPECT_EQ(runs.GetDisabledRuleItemCount(), 0u);
  EXPECT_EQ(Item(L"ChatterBox")->SetStartState(kStartStateDisabled), 1);
  EXPECT_EQ(runs.GetDisabledRuleItemCount(), 0u);
  EXPECT_EQ(Item(L"NimbusDrive")->SetStartState(kStartStateDisabled), 1);
  EXPECT_EQ(runs.GetDisabledRuleItemCount(), 1u);
}

TEST_F(StartupModel, NoticesAfterLoadingChangeNothing) {
  CStartupRuns& runs = Load();
  int counts[5];
  for (int i = 0; i < 5; ++i) counts[i] = runs.GetGroup(i)->GetCount();
  int notices = m_page.seen[GetVeloxStartLoadNotifyMsg()];
  SendMessageW(runs.m_hWnd, GetZorbZorbNotifyMsg(), MAKEWPARAM(kStartNotifyChanged, 0), 0);
  SendMessageW(runs.m_hWnd, GetZorbZorbNotifyMsg(), MAKEWPARAM(kStartNotifyLoaded, 0), 0);
  EXPECT_EQ(m_page.seen[GetVeloxStartLoadNotifyMsg()], notices);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(runs.GetGroup(i)->GetCount(), counts[i]);
}

TEST_F(StartupModel, BootCostsAndNewItems) {
  g_costs[L"C:\\Program Files\\NimbusDrive\\NimbusDrive.exe"] = 40;
  g_costs[L"C:\\Program Files (x86)\\ChatterBox\\Bin\\ChatterBox.exe"] = 2500;
  g_costs[L"C:\\Program Files\\Orbit Music\\OrbitService.exe"] = 100;
  // 2024-06-05 12:00 local; new today, yesterday and two days ago.
  struct tm noon = {};
  noon.tm_year = 124, noon.tm_mon = 5, noon.tm_mday = 5, noon.tm_hour = 12, noon.tm_isdst = -1;
  int64_t now = mktime(&noon);
  auto clock = OverrideHook(CStartupRuns::ClockForTesting(), now);
  g_newNames = {{L"nimbusdrive", L"chatterbox"}, {}, {L"nimbusdrive", L"spooler"}};
  Load();
  struct Cost {
    const wchar_t* name;
    uint32_t cost;
  } costs[] = {
      {L"NimbusDrive", 100},  // 1 to 99 ms is stored as 100
      {L"ChatterBox", 2500},
      {L"OrbitMusicService", 100},
      {L"ChatterBoxHelper", 100},  // no cost, but in this boot's list
      {L"LegacyVpnSvc", 0},        // in the list, but its target is gone
      {L"WSearch", 0},
  };
  for (const Cost& c : costs) EXPECT_EQ(Item(c.name)->GetBootCost(), c.cost) << c.name;
  ASSERT_EQ(g_askedDays.size(), 3u);
  EXPECT_EQ(g_askedDays[0], LocalDayKey(now));
  EXPECT_EQ(g_askedDays[1], LocalDayKey(now - 86400));
  EXPECT_EQ(g_askedDays[2], LocalDayKey(now - 2 * 86400));
  EXPECT_EQ(Item(L"NimbusDrive")->GetNewDayKey(), g_askedDays[2]);  // the older day wins
  EXPECT_EQ(Item(L"ChatterBox")->GetNewDayKey(), g_askedDays[0]);
  EXPECT_EQ(Item(L"Spooler")->GetNewDayKey(), g_askedDays[2]);
  EXPECT_EQ(Item(L"AudioSrv")->GetNewDayKey(), 0);
}

TEST_F(StartupModel, DestroyedWhileTheLoaderIsHeld) {
  g_gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_atGate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // New names today: the quit is checked while they are marked, and every
  // later check must still see it.
  g_newNames = {{L"nimbusdrive"}};
  LONG made = g_madeBootData;
  Load(false);
  ASSERT_EQ(WaitForSingleObject(g_atGate, 20000), WAIT_OBJECT_0);
  HANDLE loader = m_runs->DuplicateLoaderHandleForTesting();
  ASSERT_NE(loader, nullptr);
  m_runs->Uninit();
  m_runs.reset();  // waits its 100 ms, then lets go while the loader is held
  EXPECT_EQ(WaitForSingleObject(loader, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(g_gate);
  EXPECT_EQ(WaitForSingleObject(loader, 20000), WAIT_OBJECT_0);
  CloseHandle(loader);
  EXPECT_EQ(g_madeBootData, made) << "the loader made the boot data after the quit";
  m_page.Drain();
  EXPECT_EQ(m_page.seen[GetVeloxUpdateBoottimeMsg()], 0);
  CloseHandle(g_gate);
  CloseHandle(g_atGate);
  g_gate = g_atGate = nullptr;
}

// Holds the first profiled call made off the test's thread (the notify
// window's registration) in a message sent to the test's window, and orders
// the registration's end against the first call the test's thread makes
// once Uninit began (the stop of the notices).
class RegistrationOrder : public CWbxDebuggerDummy {
 public:
  RegistrationOrder(HWND window) : m_window(window) {}
  ~RegistrationOrder() {
    CloseHandle(held);
    CloseHandle(registered);
  }
  int32_t WBX_CALL Enter(void*) override {
    if (GetCurrentThreadId() == m_testThread) {
      if (inUninit && !stopAt) stopAt = InterlockedIncrement(&m_sequence);
    } else if (InterlockedCompareExchange(&m_registrationThread, LONG(GetCurrentThreadId()), 0) == 0) {
      SetEvent(held);
      SendMessageW(m_window, WM_APP + 71, 0, 0);
    }
    return 0;
  }
  int32_t WBX_CALL Leave(void*, uint64_t) override {
    if (LONG(GetCurrentThreadId()) == m_registrationThread && !registeredAt) {
      registeredAt = InterlockedIncrement(&m_sequence);
      SetEvent(registered);
    }
    return 0;
  }
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE registered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool inUninit = false;
  volatile LONG stopAt = 0, registeredAt = 0;

 private:
  HWND m_window;
  const DWORD m_testThread = GetCurrentThreadId();
  volatile LONG m_registrationThread = 0;
  volatile LONG m_sequence = 0;
};

// A registration still on its way when the page uninitialises lands before
// the notices stop, never after them (its notices would go to a window
// that is gone).
TEST_F(StartupModel, UninitWaitsForTheRegistrationBeforeStoppingNotices) {
  RegistrationOrder order(m_page.window);
  velox_test::ProfilingSinkScope sink(&order);
  m_runs.reset(new CStartupRuns);
  m_runs->Init();
  m_runs->StartThreads();
  ASSERT_EQ(WaitForSingleObject(order.held, 20000), WAIT_OBJECT_0);
  order.inUninit = true;
  m_runs->Uninit();
  order.inUninit = false;
  // Let a registration Uninit did not wait for finish now.
  for (DWORD start = GetTickCount(); WaitForSingleObject(order.registered, 0) != WAIT_OBJECT_0;) {
    ASSERT_LT(GetTickCount() - start, 20000u);
    MsgWaitForMultipleObjects(1, &order.registered, FALSE, 1000, QS_ALLINPUT);
    m_page.Drain();
  }
  m_runs.reset();
  ASSERT_NE(order.stopAt, 0) << "Uninit stopped no notices";
  EXPECT_LT(order.registeredAt, order.stopAt) << "the registration landed after the notices stopped";
}

TEST_F(StartupModel, WithoutKernelNothingLoads) {
  g_pfnWbxPlugin = nullptr;
  CStartupRuns runs;
  runs.Init();
  runs.StartThreads();
  EXPECT_EQ(runs.GetGroupCount(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(runs.GetGroup(i)->GetCount(), 0);
  runs.RestoreDelayed();
  runs.Uninit();
}

// --- Explorer plug-ins -------------------------------------------------------------

HRESULT BinDocument(IConfXmlDocument** out) {
  static HMODULE conf = LoadLibraryW((velox_test::BinFolder() + L"\\VantalConf.dll").c_str());
  auto create =
      conf ? reinterpret_cast<HRESULT(__stdcall*)(REFGUID, void**)>(GetProcAddress(conf, "CreateObject")) : nullptr;
  if (!create) return E_FAIL;
  return create(IID_IConfXmlDocument, reinterpret_cast<void**>(out));
}

std::string Utf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

class ExplorerModel : public StartupModel {
 protected:
  void SetUp() override {
    StartupModel::SetUp();
    m_folder = velox_test::FreshTempFolder(L"velox-explorer");
    ExplorerCatalogueFolderForTesting().Publish(m_folder.c_str());
  }
  void TearDown() override {
    velox_test::RemoveTree(m_folder);
    StartupModel::TearDown();
  }
  void WriteCatalogue(std::string xml, size_t size = 0) {
    if (size > xml.size()) xml.append(size - xml.size(), ' ');
    ScrambleCatalogue(reinterpret_cast<uint8_t*>(&xml[0]), xml.size());
    HANDLE f =
        CreateFileW((m_folder + L"\\explugin.dat").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(f, xml.data(), DWORD(xml.size()), &written, nullptr);
    CloseHandle(f);
  }
  std::wstring m_folder;
  // After `m_folder`: the folder is put back while its text still exists.
  HookSlot<const wchar_t*>::Override m_catalogue{ExplorerCatalogueFolderForTesting(), nullptr};
  HookSlot<ExplorerDocumentFactory>::Override m_documents{ExplorerDocumentFactoryForTesting(), &BinDocument};
};

const wchar_t kCatalogue[] =
    L"<?xml version=\"1.0\" encoding=\"utf-8\"?><chajian>"
    L"<Class id=\"30\" name=\"图片工具\"><key>PixelForgeMenu.dll</key><key>NimbusShellExt.dll</key></Class>"
    L"<Class id=\"12\" name=\"网盘同步\"><key>{6B3A5E20-7C1D-4F8E-9A2B-3C4D5E6F7A8B}</key>"
    L"<key>pixelforgemenu.dll</key></Class>"
    L"<Class id=\"20000\" name=\"其他\"><key>ThumbPreview.dll</key></Class>"
    L"<Class id=\"40\"><key>orphan</key></Class>"
    L"</chajian>";

TEST_F(ExplorerModel, ClassesFromTheCatalogue) {
  WriteCatalogue(Utf8(kCatalogue));
  CExplorerRuns explorer;
  ASSERT_EQ(explorer.GetGroupCount(), 3);  // the class without a name is left out
  EXPECT_EQ(explorer.GetGroup(0)->GetName(), L"网盘同步");
  EXPECT_EQ(explorer.GetGroup(1)->GetName(), L"图片工具");
  EXPECT_EQ(explorer.GetGroup(2)->GetName(), L"未知扩展插件项");
  EXPECT_EQ(explorer.GetGroup(3), nullptr);
  HWND target = nullptr;
  UINT message = 0;
  explorer.GetNotifyTarget(&target, &message);
  EXPECT_EQ(target, explorer.m_hWnd);
  EXPECT_EQ(message, GetVeloxExploerPluginListenerMsg());
  explorer.GetNotifyTarget(nullptr, &message);  // writes nothing, and does not crash

  // Wired as the explorer page wires it.
  CStartupRuns& runs = Load();
  Listener page;
  explorer.SetListener(page.window, GetVeloxExplorerPageListenMsg());
  explorer.SetSource(&runs);
  SendMessageW(target, message, 0, 0);
  SendMessageW(target, message, 0, 0);  // a second regrouping adds nothing twice
  EXPECT_EQ(page.seen[GetVeloxExplorerPageListenMsg()], 2);
  IExplorerGroup* sync = explorer.GetGroup(0);
  IExplorerGroup* pictures = explorer.GetGroup(1);
  IExplorerGroup* other = explorer.GetGroup(2);
  // Keys of two classes: the lower class id keeps the item.
  ASSERT_EQ(sync->GetCount(), 1);
  EXPECT_EQ(sync->GetItem(0)->GetName(), L"NimbusDrive Shell Extension");
  ASSERT_EQ(pictures->GetCount(), 1);
  EXPECT_EQ(pictures->GetItem(0)->GetName(), L"PixelForge Context Menu");
  EXPECT_EQ(pictures->Contains(sync->GetItem(0)), 0);
  // Keys are matched with case; the subtype-3 plug-in is in no startup group.
  EXPECT_EQ(other->GetCount(), 0);
  EXPECT_EQ(other->AddPlugin(nullptr), 0);
}

TEST_F(ExplorerModel, CatalogueSizeLimit) {
  std::string xml = Utf8(kCatalogue);
  WriteCatalogue(xml, kExplorerCatalogueLimit);
  {
    CExplorerRuns explorer;
    EXPECT_EQ(explorer.GetGroupCount(), 0);
  }
  WriteCatalogue(xml, kExplorerCatalogueLimit - 1);
  {
    CExplorerRuns explorer;
    EXPECT_EQ(explorer.GetGroupCount(), 3);
  }
}

TEST_F(ExplorerModel, MissingOrBrokenCatalogue) {
  {
    CExplorerRuns explorer;  // no file
    EXPECT_EQ(explorer.GetGroupCount(), 0);
    // Regrouping sorts nothing but still tells the page.
    CStartupRuns& runs = Load();
    Listener page;
    explorer.SetListener(page.window, GetVeloxExplorerPageListenMsg());
    explorer.SetSource(&runs);
    SendMessageW(explorer.m_hWnd, GetVeloxExploerPluginListenerMsg(), 0, 0);
    EXPECT_EQ(page.seen[GetVeloxExplorerPageListenMsg()], 1);
  }
  WriteCatalogue("<chajian><Class id=\"1\" name=\"x\"><key>a</key>");  // not well formed
  CExplorerRuns broken;
  EXPECT_EQ(broken.GetGroupCount(), 0);
  WriteCatalogue(Utf8(kCatalogue));
  {
    auto failingDocuments = OverrideHook(ExplorerDocumentFactoryForTesting(),
                                         [](IConfXmlDocument** out) -> HRESULT { return *out = nullptr, E_FAIL; });
    CExplorerRuns failing;
    EXPECT_EQ(failing.GetGroupCount(), 0);
  }
  // The module's own path: no configuration module beside the test's folder.
  auto moduleDocuments = OverrideHook(ExplorerDocumentFactoryForTesting(), nullptr);
  CExplorerRuns noModule;
  EXPECT_EQ(noModule.GetGroupCount(), 0);
}

// The catalogue the sandbox suite ships beside the module, scrambled by the
// build with the same key.
TEST_F(ExplorerModel, SandboxCatalogue) {
  const std::wstring shipped = velox_test::BinFolder() + L"\\..\\sandbox\\suite\\WrenBox";
  auto folder = OverrideHook(ExplorerCatalogueFolderForTesting(), shipped.c_str());
  CExplorerRuns explorer;
  const wchar_t* titles[] = {L"网盘同步扩展", L"图片处理右键菜单", L"压缩软件右键菜单", L"缩略图与预览",
                             L"未知扩展插件项"};
  ASSERT_EQ(explorer.GetGroupCount(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(explorer.GetGroup(i)->GetName(), titles[i]);
  CStartupRuns& runs = Load();
  explorer.SetSource(&runs);
  SendMessageW(explorer.m_hWnd, GetVeloxExploerPluginListenerMsg(), 0, 0);
  EXPECT_EQ(explorer.GetGroup(0)->GetCount(), 1);
  EXPECT_EQ(explorer.GetGroup(1)->GetCount(), 1);
  EXPECT_EQ(explorer.GetGroup(3)->GetCount(), 0);  // its plug-in is of another subtype
}

TEST(ExplorerCatalogue, ScramblingRoundTrip) {
  std::string text = "<chajian><Class id=\"1\" name=\"n\"><k>v</k></Class></chajian>";
  std::string copy = text;
  ScrambleCatalogue(reinterpret_cast<uint8_t*>(&copy[0]), copy.size());
  EXPECT_NE(copy, text);
  EXPECT_EQ(static_cast<uint8_t>(copy[0]), static_cast<uint8_t>('<' ^ kExplorerCatalogueKey));
  UnscrambleCatalogue(reinterpret_cast<uint8_t*>(&copy[0]), copy.size());
  EXPECT_EQ(copy, text);
}

// --- Item groups ---------------------------------------------------------------------

class ItemGroups : public StartupModel {
 protected:
  void SetUp() override {
    StartupModel::SetUp();
    m_service = static_cast<IStartOptimize2*>(CreateKernelObject(kWbxStartOptimize));
    ASSERT_NE(m_service, nullptr);
    int32_t n = m_service->GetCount();
    for (int32_t i = 0; i < n; ++i) {
      IStUpInfo* info = nullptr;
      IStUpText* name = nullptr;
      if (SUCCEEDED(m_service->GetInfo(i, &info)) && SUCCEEDED(info->GetName(&name))) m_index[name->GetText()] = i;
      if (name) name->Release();
      if (info) info->Release();
    }
    InitItemGroupMaps(m_member);
    m_service->AddRef();
    m_member.service = m_service;
  }
  void TearDown() override {
    FreeItemGroupMaps(m_member);
    if (m_service) ReleaseKernelObject(m_service);
    StartupModel::TearDown();
  }
  int32_t Key(const wchar_t* name) { return m_member.FindGroupOf(m_index.at(name)); }

  IStartOptimize2* m_service = nullptr;
  std::map<std::wstring, int32_t> m_index;
  ItemGroupMap m_member;
};

TEST_F(ItemGroups, RelationsKeysAndRebuilds) {
  ResetItemGroupKeysForTesting(40000);
  RebuildItemGroups(m_member);
  // Shared service keys above 9999 group; 42 does not.
  EXPECT_EQ(Key(L"CloudSyncSvc"), 12345);
  EXPECT_EQ(Key(L"CloudSyncUpdateSvc"), 12345);
  EXPECT_EQ(Key(L"ChatterBox"), -1);
  EXPECT_EQ(Key(L"ChatterBoxHelper"), -1);
  // A sub-item named in the extended record joins its entry's group.
  EXPECT_EQ(Key(L"PixelForgeTray"), Key(L"PixelForgeUpdater"));
  EXPECT_NE(Key(L"PixelForgeUpdater"), -1);
  // Kind 7 with its linked entry, and the third entry the link lists.
  int32_t orbit = Key(L"OrbitMusicHelper");
  EXPECT_GE(orbit, 40000);
  EXPECT_EQ(Key(L"OrbitMusicService"), orbit);
  EXPECT_EQ(Key(L"OrbitMusicUpdate"), orbit);
  EXPECT_EQ(m_member.GetGroup(orbit).size(), 3u);
  // A link object's members.
  EXPECT_EQ(Key(L"QuickDictHelper"), Key(L"QuickDictMini"));
  // A kind-7 entry whose linked entry is gone, and an entry without
  // relations, are in no group; no group keeps a single member.
  EXPECT_EQ(Key(L"OrbitAgentOrphan"), -1);
  EXPECT_EQ(Key(L"NimbusDrive"), -1);
  for (const auto& g : m_member.groups) EXPECT_GT(g.second.size(), 1u) << g.first;
  for (const auto& g : m_member.groups)
    for (int32_t i : g.second) EXPECT_EQ(m_member.members.count(i), 1u);

  // The first new group of the process gets 40000; a rebuild keeps every key.
  std::map<int32_t, std::vector<int32_t>> first = m_member.groups;
  EXPECT_EQ(first.count(40000), 1u);
  int32_t next = NextItemGroupKeyForTesting();
  RebuildItemGroups(m_member);
  EXPECT_EQ(m_member.groups, first);
  EXPECT_GT(NextItemGroupKeyForTesting(), next);  // known signatures still advance the key
  EXPECT_TRUE(m_member.GetGroup(777).empty());
}

TEST_F(ItemGroups, KeysWrapWithoutCollisions) {
  ResetItemGroupKeysForTesting(50001);
  RebuildItemGroups(m_member);
  std::set<int32_t> made;
  for (const auto& g : m_member.groups)
    if (g.first >= 40000) made.insert(g.first);
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(*made.begin(), 40000);  // set back before the first new group
  // Just before the wrap: the new keys run past 50000 and start over, and
  // still no two sets share one.
  ResetItemGroupKeysForTesting(49999);
  RebuildItemGroups(m_member);
  std::map<int32_t, std::vector<int32_t>> groups = m_member.groups;
  std::set<int32_t> seen;
  for (const auto& g : groups)
    for (int32_t i : g.second) EXPECT_TRUE(seen.insert(i).second) << "entry " << i << " in two groups";
  EXPECT_EQ(Key(L"OrbitMusicService"), Key(L"OrbitMusicHelper"));
  EXPECT_NE(Key(L"QuickDictMini"), Key(L"OrbitMusicHelper"));
}

TEST(ItemGroupsBase, WithoutServiceNothing) {
  ItemGroupMap member;
  InitItemGroupMaps(member);
  RebuildItemGroups(member);
  EXPECT_TRUE(member.groups.empty());
  EXPECT_EQ(member.FindGroupOf(0), -1);
  CZorbGroupHelper helper(nullptr);
  EXPECT_TRUE(CollectRelatedEntries(helper, 0).empty());
  EXPECT_EQ(helper.FindEntryIndex(nullptr), -1);
  FreeItemGroupMaps(member);
}

}  // namespace
