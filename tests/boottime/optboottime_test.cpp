// The boot data object through its raw slots, as the hosts call it, and the
// protection-service starter against a fake service control manager.
#include "boottime/optboottime.h"

#include "boottime/svchelper.h"
#include "tests/boottime/boot_fixture.h"

namespace {

using boot_test::BootFixture;

// The Microsoft ABI keeps the vtable pointer in the first word of an object with virtual methods,
// so one dereference yields the slot array that ThisCall indexes.
void** Slots(void* object) { return *static_cast<void***>(object); }
template <class R, class... A>
R ThisCall(void* object, int slot, A... args) {
  // R and A come from the call alone, and nothing checks them against the real method. Slot
  // number, argument types and return type must match the slot exactly, or the call corrupts
  // registers or stack.
  return reinterpret_cast<R(__thiscall*)(void*, A...)>(Slots(object)[slot])(object, args...);
}

// The helpers pin the slot order hosts rely on: 0 adds a name, 1 runs, 2 asks for a cost by path,
// 3 deletes, 4 asks by name and path. A virtual method inserted between these would shift the
// later ones.
class BootDataObject : public BootFixture {
 protected:
  void* Create() {
    // Storage and construction are separate steps: the block has the size of the class, and the
    // factory builds the object inside it.
    void* memory = ::operator new(sizeof(COptBoottime));
    return CreateOptBoottimeImpl(memory);
  }
  // Slot 3 is the deleting destructor. Bit 0 of its flag asks for the storage to be freed too,
  // which pairs with the operator new in Create. The returned address is only compared, since the
  // object is gone by then.
  static void Destroy(void* object) { EXPECT_EQ(ThisCall<void*>(object, 3, 1u), object); }
  // Slot 0 returns nothing, so the TRUE here is constant and does not tell whether a name was
  // added.
  static BOOL AddName(void* o, const wchar_t* program, const wchar_t* name) {
    ThisCall<void>(o, 0, program, name);
    return TRUE;
  }
  static BOOL Run(void* o) { return ThisCall<BOOL>(o, 1); }
  static BOOL TargetCost(void* o, const wchar_t* path, int32_t* cost) { return ThisCall<BOOL>(o, 2, path, cost); }
  static BOOL CostByName(void* o, const wchar_t* name, const wchar_t* path, int32_t* cost) {
    return ThisCall<BOOL>(o, 4, name, path, cost);
  }
};

TEST_F(BootDataObject, NamesFromTheUser) {
  // A library record is a path, four hash signs and the cost in milliseconds.
  WriteLibrary({L"C:\\Apps\\app.exe####1200", L"C:\\Apps\\tool.exe####300"});
  WriteDataFile(L"wbxextrainfo2.ini", "[thistime]\r\nthistime=Tray\r\n");
  void* o = Create();
  ASSERT_NE(o, nullptr);
  // Names are added before the first Run, so it succeeds with no kernel bound. Without them the
  // first Run reports FALSE, as NamesFromTheStartupService shows.
  AddName(o, L"app.exe", L"App");
  AddName(o, L"tool.exe", nullptr);  // nothing added
  EXPECT_TRUE(Run(o));
  EXPECT_TRUE(Run(o)) << "a second run answers at once";
  int32_t cost = 0;
  EXPECT_TRUE(TargetCost(o, L"C:\\APPS\\APP.EXE", &cost));
  EXPECT_EQ(cost, 1200);
  cost = 0;
  EXPECT_TRUE(TargetCost(o, L"C:\\Apps\\tool.exe", &cost));
  EXPECT_EQ(cost, 300);
  // A miss must leave the caller's value alone. The 77 would reveal a stray write of 0.
  cost = 77;
  EXPECT_FALSE(TargetCost(o, L"C:\\x.exe", &cost));
  EXPECT_EQ(cost, 77);
  EXPECT_FALSE(TargetCost(o, nullptr, &cost));
  EXPECT_FALSE(TargetCost(o, L"C:\\x.exe", nullptr));
  // Names of this boot without a measured cost count 100 ms.
  cost = 0;
  // The path has no library record, so the name decides. " tray " finds "Tray" because outer
  // blanks and case do not count.
  EXPECT_TRUE(CostByName(o, L" tray ", L"C:\\x.exe", &cost));
  EXPECT_EQ(cost, 100);
  cost = 0;
  EXPECT_FALSE(CostByName(o, L"Other", L"C:\\x.exe", &cost));
  EXPECT_EQ(cost, 0);
  // The cost is input as well as output: the name list is consulted only when it is 0 on entry, so
  // callers must clear it first.
  cost = 5;
  EXPECT_FALSE(CostByName(o, L"Tray", L"C:\\x.exe", &cost)) << "a preset cost skips the list";
  EXPECT_EQ(cost, 5);
  Destroy(o);
}

TEST_F(BootDataObject, UpperCaseProgramTextsNeverMatch) {
  // A related file beside the target counts only for non-programs: the
  // registered name "TOOL.EXE" does not mark tool.exe as a program.
  const std::wstring folder = m_data + L"\\apps";
  velox_test::WriteFileBytes(folder + L"\\app.exe", "x");
  velox_test::WriteFileBytes(folder + L"\\tool.exe", "x");
  // tool.exe was measured in another folder, but a file of that name lies beside app.exe, so its
  // 300 ms are added to the 1000 ms of app.exe, giving 1300.
  WriteLibrary({(folder + L"\\app.exe####1000").c_str(), L"C:\\Other\\tool.exe####300"});
  void* o = Create();
  // The text is kept in the case it was given. Were it lowered on the way in, tool.exe would count
  // as a program and the result would stay 1000.
  AddName(o, L"TOOL.EXE", L"Tool");
  Run(o);
  int32_t cost = 0;
  EXPECT_TRUE(TargetCost(o, (folder + L"\\app.exe").c_str(), &cost));
  EXPECT_EQ(cost, 1300);
  Destroy(o);
}

TEST_F(BootDataObject, NamesFromTheStartupService) {
  WriteLibrary({L"C:\\Program Files\\NimbusDrive\\NimbusDrive.exe####2100"});
  void* o = Create();
  EXPECT_FALSE(Run(o)) << "no kernel: no names, but the library loads";
  int32_t cost = 0;
  EXPECT_TRUE(TargetCost(o, L"C:\\Program Files\\NimbusDrive\\NimbusDrive.exe", &cost));
  EXPECT_EQ(cost, 2100);
  // The kernel is still absent, yet the second Run answers TRUE. Only the first call's result
  // tells whether names were collected.
  EXPECT_TRUE(Run(o));
  Destroy(o);

  const boot_test::StandInKernel& kernel = BindKernel();
  // The journal is emptied first, so a Refresh line found later must come from the Run below.
  kernel.fn<void(__stdcall*)()>("SandboxStartupClearJournal")();
  // A new object is needed, because one that has run does not collect names again.
  o = Create();
  EXPECT_TRUE(Run(o));
  EXPECT_NE(kernel.Journal("SandboxStartupJournal").find(L"Refresh"), std::wstring::npos) << "the entries refreshed";
  // Every entry's program is a name to match, and each service's program
  // is registered with the service's name.
  const BootItemLibrary& library = static_cast<COptBoottime*>(o)->Library();
  for (const wchar_t* program : {L"nimbusdrive.exe", L"ctfmon.exe", L"spoolsv.exe"})
    EXPECT_EQ(library.programNames.count(program), 1u) << program;
  // The count is asserted first, since at() throws for a missing key.
  ASSERT_EQ(library.serviceOfProgram.count(L"spoolsv.exe"), 1u);
  EXPECT_EQ(library.serviceOfProgram.at(L"spoolsv.exe"), CString(L"spooler"));
  EXPECT_EQ(library.serviceOfProgram.count(L"nimbusdrive.exe"), 0u) << "not a service";
  cost = 0;
  EXPECT_TRUE(TargetCost(o, L"C:\\Program Files\\NimbusDrive\\NimbusDrive.exe", &cost));
  EXPECT_EQ(cost, 2100);
  Destroy(o);
}

// --- Protection-service starter ---------------------------------------------

class FakeScm final : public IServiceControl {
 public:
  SC_HANDLE OpenManager(DWORD) override {
    Log(L"manager");
    return managerOpens ? Handle(1) : nullptr;
  }
  SC_HANDLE OpenService(SC_HANDLE, const wchar_t* name, DWORD access) override {
    // The access mask is logged in decimal, so SERVICE_QUERY_STATUS appears as 4.
    Log(std::wstring(L"open ") + name + L" " + std::to_wstring(access));
    return Handle(2);
  }
  BOOL QueryStatus(SC_HANDLE, SERVICE_STATUS* status) override {
    status->dwCurrentState = state;
    Log(L"query");
    return TRUE;
  }
  BOOL Start(SC_HANDLE) override {
    Log(L"start");
    return startWorks;
  }
  BOOL ChangeStartType(SC_HANDLE, DWORD type) override {
    Log(L"config " + std::to_wstring(type));
    return TRUE;
  }
  BOOL Control(SC_HANDLE, DWORD code, SERVICE_STATUS*) override {
    Log(L"control " + std::to_wstring(code));
    return TRUE;
  }
  BOOL Close(SC_HANDLE h) override {
    Log(L"close " + std::to_wstring(UINT_PTR(h)));
    return TRUE;
  }
  // Handles are plain numbers, 1 for the manager and 2 for a service, so the close lines show
  // which handle was closed and in what order.
  static SC_HANDLE Handle(UINT_PTR v) { return reinterpret_cast<SC_HANDLE>(v); }
  // One line per call lets a test compare the whole journal, which catches extra calls and a
  // changed order as well as absent calls.
  void Log(const std::wstring& s) { journal += s + L"\n"; }

  DWORD state = SERVICE_STOPPED;
  BOOL startWorks = TRUE;
  bool managerOpens = true;
  std::wstring journal;
};

class ProtectionService : public BootFixture {
 protected:
  void SetUp() override {
    BootFixture::SetUp();
    ClearServiceKeys();
    // The slot takes a bare pointer into m_module, so this comes after the base SetUp, and the
    // string must not change while it is published.
    ServiceLogFolderForTesting().Publish(m_module.c_str());
  }
  void TearDown() override {
    ClearServiceKeys();
    BootFixture::TearDown();
  }
  // Runs before and after each test, so values left by an aborted run cannot satisfy or spoil a
  // Flag check.
  static void ClearServiceKeys() {
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RezuveRadi\\Vantalkrnlsvc");
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\Quorvendal");
  }
  static DWORD Flag(const wchar_t* key, const wchar_t* name) {
    // A missing key or value leaves v at 0xFFFF, which the tests read as "not written".
    DWORD type = 0, v = 0xFFFF, bytes = sizeof(v);
    SHGetValueW(HKEY_LOCAL_MACHINE, key, name, &type, &v, &bytes);
    return v;
  }
  // Runs the thread entry the pages start and waits for its end.
  void RunThread() {
    HANDLE t = CVantalKrnlSvcHelper::StartInBackground();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
    // Starts at 1 so that a failed GetExitCodeThread cannot pass for exit code 0.
    DWORD code = 1;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(t);
  }
  std::wstring LogPath() const { return m_module + L"\\RezuveRadi\\Quorvendal.log"; }
  // Declared before the override that points to it. Members die in reverse order, so the hook is
  // put back while the fake still exists.
  FakeScm m_scm;
  HookSlot<IServiceControl*>::Override m_scmSlot{ServiceControlForTesting(), &m_scm};
  // Put back after the test, while the base's folder text still exists.
  HookSlot<const wchar_t*>::Override m_logSlot{ServiceLogFolderForTesting(), nullptr};
};

TEST_F(ProtectionService, RunningOrPendingIsLeftAlone) {
  for (DWORD state : {DWORD(SERVICE_RUNNING), DWORD(SERVICE_START_PENDING), DWORD(SERVICE_STOP_PENDING)}) {
    // The journal accumulates, so it is cleared for each state.
    m_scm.journal.clear();
    m_scm.state = state;
    RunThread();
    // One pass with query rights only, both handles closed in reverse order, and no second open
    // with wider rights.
    EXPECT_EQ(m_scm.journal, L"manager\nopen Quorvendal 4\nquery\nclose 2\nclose 1\n") << state;
    EXPECT_EQ(Flag(L"SYSTEM\\CurrentControlSet\\Services\\Quorvendal", L"Start"), 0xFFFFu);
  }
}

TEST_F(ProtectionService, StoppedIsStartedAndSetToAutomatic) {
  RunThread();
  const std::wstring access = std::to_wstring(kProtectionServiceAccess);
  // 0x30132 is DELETE and READ_CONTROL (0x30000), user-defined control (0x100), stop and start
  // (0x30) and change config (0x2). Start, config and control in the journal below each need one
  // of these bits.
  EXPECT_EQ(kProtectionServiceAccess, 0x30132u) << "SERVICE_CHANGE_CONFIG included";
  EXPECT_EQ(m_scm.journal, L"manager\nopen Quorvendal 4\nquery\nclose 2\nclose 1\nmanager\nopen Quorvendal " + access +
                               L"\nstart\nconfig 2\ncontrol 140\nclose 2\nclose 1\n");
  EXPECT_EQ(Flag(L"SOFTWARE\\RezuveRadi\\Vantalkrnlsvc", L"RFlags"), 1u);
  EXPECT_EQ(Flag(L"SOFTWARE\\RezuveRadi\\Vantalkrnlsvc", L"CFlags"), 1u);
  // The fake's ChangeStartType only logs, so this 2, automatic start, can only come from a direct
  // registry write.
  EXPECT_EQ(Flag(L"SYSTEM\\CurrentControlSet\\Services\\Quorvendal", L"Start"), 2u);
  EXPECT_EQ(GetFileAttributesW(LogPath().c_str()), INVALID_FILE_ATTRIBUTES) << "no LFlags: no log";
}

TEST_F(ProtectionService, AFailedStartStillSetsTheStartValue) {
  m_scm.startWorks = FALSE;
  CVantalKrnlSvcHelper helper;
  // Called directly rather than through the thread, so the return value can be checked. A failed
  // start skips the config call but not the registry write.
  EXPECT_FALSE(helper.StartProtectionService());
  EXPECT_EQ(m_scm.journal.find(L"config"), std::wstring::npos);
  EXPECT_EQ(Flag(L"SYSTEM\\CurrentControlSet\\Services\\Quorvendal", L"Start"), 2u);
}

TEST_F(ProtectionService, LogLinesAndTheirLimit) {
  boot_test::SetDword(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RezuveRadi\\Vantalkrnlsvc", L"LFlags", 1);
  // One byte over the limit is enough to have the log emptied.
  std::string big(kLogMaxBytes + 1, 'z');
  velox_test::WriteFileBytes(LogPath(), big);
  CVantalKrnlSvcHelper helper;
  EXPECT_TRUE(helper.StartProtectionService());
  // Sharing for reading only makes this open fail while another handle can still write to the log,
  // so it also shows that the helper closed its own.
  HANDLE f = CreateFileW(LogPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  char buf[2048] = {};
  DWORD got = 0;
  ReadFile(f, buf, sizeof(buf), &got, nullptr);
  CloseHandle(f);
  // The length is passed because the lines carry embedded zeros. Built from buf alone, the string
  // would end after the first line.
  std::string text(buf, got);
  // 45 is the full length of the expected prefix, so the handle number after it is not compared.
  EXPECT_EQ(text.substr(0, 45), std::string("StartVantalKrnlService::OpenSCManager Handle:").substr(0, 45))
      << "the oversized log was emptied first";
  EXPECT_NE(text.find("OpenService Handle:2 Error:"), std::string::npos);
  EXPECT_NE(text.find("StartService() Ret:1 Error:"), std::string::npos);
  EXPECT_EQ(text.back(), '\0') << "each line with its terminating zero";
  EXPECT_LT(got, 400u);
}

}  // namespace
