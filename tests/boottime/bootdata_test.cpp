// The last boot time and its sources, the service's flag, the this-boot
// list, the boot-time program switch and the tray autostart, against the
// stand-in kernel.
#include "boottime/bootdata.h"

#include "module/suite/suite.h"
#include "tests/boottime/boot_fixture.h"

namespace {

using boot_test::BootFixture;
using boot_test::kMetroTickKey;
using boot_test::kRunKey;
using boot_test::kServiceTickKey;

class BootTime : public BootFixture {};

// An accepted kernel time wins. Otherwise a library with entries makes the service tick decide,
// even when that gives 0: in the third row the metro tick of 5000 is not consulted. Only without
// entries, and on Windows 8, does the metro tick count. The service tick is capped at 299000; the
// metro tick is not, so 3600000 comes through whole.
TEST_F(BootTime, SourcesInOrder) {
  // Marks a value that is not to be written at all, which differs from a stored 0.
  const uint32_t kUnset = 0xFFFFFFFF;
  struct Case {
    const char* what;
    bool service;       // object 95 handed out
    uint32_t reported;  // its boot time
    bool entries;       // the library has entries
    uint32_t tick;      // "boottick3" as stored, kUnset: absent
    int os;
    uint32_t metro;  // "boottickmetro" as stored
    uint32_t expected;
  } const cases[] = {
      {"a measured boot is final", true, 150000, true, 42000, 5, kUnset, 150000},
      {"refused boot, entries, no tick: not known", true, 300000, true, kUnset, 5, kUnset, 0},
      {"refused boot, entries, tick 0: not known", true, 300000, true, 0, 6, 5000, 0},
      {"refused boot, entries, plain tick", true, 300000, true, 61000, 5, kUnset, 61000},
      {"refused boot, entries, tick at the plain limit is capped", true, 0, true, 3600000, 5, kUnset, 299000},
      {"refused boot, entries, scrambled tick", true, 0, true, 45000 ^ kBootTickKey, 5, kUnset, 45000},
      {"nothing on Windows 7", true, 0, false, 42000, 5, 7000, 0},
      {"no service, Windows 8: metro as read", false, 0, false, kUnset, 6, 3600000, 3600000},
      {"no entries, Windows 8: metro unscrambled", true, 0, false, kUnset, 6, 3600001, 3600001 ^ kBootTickKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the 150000 of the first row would be kept and returned for every later row.
    ResetBootCachesForTesting();
    ClearRegistry();
    SetOs(c.os);
    const auto& kernel = BindKernel();
    // Has to follow BindKernel, which switches the service on.
    kernel.SetBootServiceAvailable(c.service);
    kernel.SetBootTime(c.reported);
    // The data folder lasts for the whole test, so a library written by an earlier row must be
    // deleted for a row without entries.
    if (c.entries)
      WriteLibrary({L"C:\\App\\app.exe####1200"});
    else
      DeleteFileW(DataFile(L"bootitem.ini").c_str());
    if (c.tick != kUnset) boot_test::SetDword(HKEY_CURRENT_USER, kServiceTickKey, L"boottick3", c.tick);
    if (c.metro != kUnset) boot_test::SetDword(HKEY_LOCAL_MACHINE, kMetroTickKey, L"boottickmetro", c.metro);
    EXPECT_EQ(GetLastBootTimeMs(), c.expected);
  }
  boot_test::StandInKernel::Get().SetBootServiceAvailable(TRUE);
}

TEST_F(BootTime, NothingKnownIsAskedAgainAndAKnownTimeIsKept) {
  const auto& kernel = BindKernel();
  kernel.SetBootTime(0);
  EXPECT_EQ(GetLastBootTimeMs(), 0u);
  kernel.SetBootTime(150000);
  EXPECT_EQ(GetLastBootTimeMs(), 150000u) << "0 is not cached";
  kernel.SetBootTime(90000);
  EXPECT_EQ(GetLastBootTimeMs(), 150000u) << "a known time stays for the process";
}

// The kernel entry is null after SetUp, so no binding is the default state. The second question
// can be asked without a reset because the first answer was 0, which is not cached.
TEST_F(BootTime, WithoutKernelOnlyTheMetroTickCounts) {
  boot_test::SetDword(HKEY_LOCAL_MACHINE, kMetroTickKey, L"boottickmetro", 52000);
  EXPECT_EQ(GetLastBootTimeMs(), 0u) << "Windows 7";
  SetOs(6);
  EXPECT_EQ(GetLastBootTimeMs(), 52000u);
  EXPECT_EQ(GetBootServiceValue(), 0);
}

// A REG_SZ "42000" is not converted to a number. Writing the same name again as a DWORD replaces
// both type and data.
TEST_F(BootTime, TicksOfTheWrongTypeReadAsZero) {
  boot_test::SetText(HKEY_CURRENT_USER, kServiceTickKey, L"boottick3", L"42000");
  EXPECT_EQ(ReadServiceBootTick(), 0u);
  boot_test::SetDword(HKEY_CURRENT_USER, kServiceTickKey, L"boottick3", 42000);
  EXPECT_EQ(ReadServiceBootTick(), 42000u);
}

TEST_F(BootTime, ServiceFlag) {
  const auto& kernel = BindKernel();
  kernel.SetBootTime(0, 7);
  EXPECT_EQ(GetBootServiceValue(), 7);
  kernel.SetBootServiceAvailable(FALSE);
  EXPECT_EQ(GetBootServiceValue(), 0);
  kernel.SetBootServiceAvailable(TRUE);
  kernel.SetBootTime(38472, 1);
}

TEST_F(BootTime, ThisBootList) {
  // The value splits into five pieces, two of them empty. Names are compared whole, without case
  // and without surrounding spaces, so "Nimbus" does not match "NimbusDrive".
  WriteDataFile(L"wbxextrainfo2.ini", "[thistime]\r\nthistime=NimbusDrive, ChatterBox ,,PixelForgeTray,\r\n");
  struct Case {
    const wchar_t* name;
    int expected;
  } const cases[] = {
      {L"  NIMBUSDRIVE ", TRUE}, {L"chatterbox", TRUE}, {L"PixelForgeTray", TRUE}, {L"", FALSE},
      {L"Nimbus", FALSE},        {nullptr, FALSE},
  };
  for (const Case& c : cases) EXPECT_EQ(IsInThisTimeList(c.name), c.expected) << (c.name ? c.name : L"(null)");
  EXPECT_EQ(ReadThisTimeList(GetThisTimeIniPath()).size(), 3u) << "empty pieces give no entries";
  // Read once per process.
  DeleteFileW(DataFile(L"wbxextrainfo2.ini").c_str());
  // The file is gone by now, so this answer can only come from the list already read.
  EXPECT_TRUE(IsInThisTimeList(L"chatterbox"));
}

// Two threads asking at once both see the list: neither finds it marked
// read while the other is still reading it.
TEST_F(BootTime, ThisBootListAskedFromTwoThreads) {
  WriteDataFile(L"wbxextrainfo2.ini", "[thistime]\r\nthistime=NimbusDrive,ChatterBox\r\n");
  struct Ask {
    HANDLE gate;
    int answer;
    static DWORD WINAPI Run(void* p) {
      Ask* a = static_cast<Ask*>(p);
      WaitForSingleObject(a->gate, INFINITE);
      a->answer = IsInThisTimeList(L"chatterbox");
      return 0;
    }
  };
  int missed = 0;
  // The overlap depends on scheduling, so it is tried many times, each round with the list unread
  // again.
  for (int round = 0; round < 40; ++round) {
    ResetBootCachesForTesting();
    // A manual-reset event, so that one SetEvent releases both threads together.
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(gate, nullptr);
    // Starting at -1 counts a thread that never stored its answer as missed. The array is on the
    // stack, so both threads have to be waited for before the round ends.
    Ask asks[2] = {{gate, -1}, {gate, -1}};
    HANDLE threads[2] = {CreateThread(nullptr, 0, &Ask::Run, &asks[0], 0, nullptr),
                         CreateThread(nullptr, 0, &Ask::Run, &asks[1], 0, nullptr)};
    ASSERT_NE(threads[0], nullptr);
    ASSERT_NE(threads[1], nullptr);
    SetEvent(gate);
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    for (HANDLE t : threads) CloseHandle(t);
    CloseHandle(gate);
    for (const Ask& a : asks) missed += a.answer != TRUE;
  }
  EXPECT_EQ(missed, 0);
}

TEST_F(BootTime, BootHelperSwitch) {
  EXPECT_TRUE(IsBootHelperEnabled()) << "no wbxextrainfo.ini reads as on";
  // Only 1 reads as on; 2 is as good as 0.
  for (const char* ltm : {"1", "2", "0"}) {
    WriteModuleFile(L"wbxextrainfo.ini", std::string("[bramlet]\r\nltm=") + ltm + "\r\n");
    EXPECT_EQ(IsBootHelperEnabled(), ltm[0] == '1') << ltm;
  }
  const auto& kernel = BindKernel();
  // The journal is process-wide, so earlier entries are cleared before the exact text is compared.
  kernel.fn<void(__stdcall*)()>("SandboxBootTimeClearJournal")();
  EnableBootHelper();
  EXPECT_TRUE(IsBootHelperEnabled());
  DisableBootHelper();
  EXPECT_FALSE(IsBootHelperEnabled());
  EXPECT_EQ(kernel.Journal("SandboxBootTimeJournal"), L"boothelper 1\nboothelper 0\n");
  // The switch was left off above, so reading it as on afterwards proves that the setting was
  // written.
  g_pfnWbxPlugin = nullptr;
  EnableBootHelper();
  EXPECT_TRUE(IsBootHelperEnabled()) << "the setting is written without the kernel";
}

// Put in place of the driver query, it answers 1 for any argument, which lets the tray program
// pass as trusted.
uint32_t TrustAll(DWORD) { return 1; }

class TrayAutostart : public BootFixture {
 protected:
  void SetUp() override {
    BootFixture::SetUp();
    const auto& k = boot_test::StandInKernel::Get();
    k.fn<void(__stdcall*)()>("SandboxRunEntriesReset")();
  }
  void TearDown() override {
    boot_test::StandInKernel::Get().fn<void(__stdcall*)()>("SandboxRunEntriesReset")();
    BootFixture::TearDown();
  }
  // One character of the buffer is held back from the size passed in, so the text stays terminated
  // whatever was stored. "(none)" keeps a missing value apart from an empty one.
  static std::wstring RunValue() {
    wchar_t value[600] = {};
    DWORD type = 0, bytes = sizeof(value) - sizeof(wchar_t);
    if (SHGetValueW(HKEY_LOCAL_MACHINE, kRunKey, L"RezuveRaditray", &type, value, &bytes) != ERROR_SUCCESS)
      return L"(none)";
    return value;
  }
};

TEST_F(TrayAutostart, SwitchedOnThroughTheKernelsEntries) {
  const auto& k = BindKernel();
  // The override lasts as long as this object, so it has to stay in scope until the last check.
  auto trust = OverrideHook(DriverQueryForTesting(), &TrustAll);
  k.fn<void(__stdcall*)(const wchar_t*, const wchar_t*)>("SandboxRunEntryAdd")(L"RezuveRaditray",
                                                                               L"C:\\Suite\\VantalTray.exe /start");
  EXPECT_FALSE(IsTrayAutostartSet());
  SetTrayAutostart();
  EXPECT_EQ(k.Journal("SandboxRunEntriesJournal"), L"switch RezuveRaditray 2 2 0\n");
  EXPECT_EQ(RunValue(), L"C:\\Suite\\VantalTray.exe /start") << "the changer's value, not a new one";
  EXPECT_TRUE(IsTrayAutostartSet());
}

// Each row takes away one of the three conditions for the kernel's way: the binding, the entry or
// the trust. In all of them the Run value is written directly.
TEST_F(TrayAutostart, RunValueWhenTheKernelCannotDoIt) {
  struct Case {
    const char* what;
    bool kernel;
    bool entry;
    bool trusted;
  } const cases[] = {
      {"no kernel", false, false, true},
      {"no tray entry", true, false, true},
      {"an untrusted program", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearRegistry();
    const auto& k = boot_test::StandInKernel::Get();
    k.fn<void(__stdcall*)()>("SandboxRunEntriesReset")();
    if (c.kernel)
      BindKernel();
    else
      g_pfnWbxPlugin = nullptr;
    auto trust = OverrideHook(DriverQueryForTesting(), c.trusted ? &TrustAll : nullptr);
    if (c.entry)
      k.fn<void(__stdcall*)(const wchar_t*, const wchar_t*)>("SandboxRunEntryAdd")(L"RezuveRaditray", L"C:\\x\\t.exe");
    SetTrayAutostart();
    // An empty journal shows that the kernel was not asked to switch anything before the direct
    // write.
    EXPECT_EQ(k.Journal("SandboxRunEntriesJournal"), L"");
    // The module folder holds no space: the path goes unquoted.
    std::wstring expected = m_module.substr(0, m_module.rfind(L'\\')) + L"\\morvane\\VantalTray.exe /start";
    // The program is expected beside the module folder, not inside it: a module folder C:\T\mod
    // gives C:\T\morvane\VantalTray.exe /start.
    EXPECT_EQ(RunValue(), expected);
  }
}

// SetText stores the terminator too, so 129 characters take (129 + 1) * 2 = 260 bytes and still
// fit, while 130 characters take 262 and do not.
TEST_F(TrayAutostart, AValueLongerThan260BytesReadsAsNotSet) {
  boot_test::SetText(HKEY_LOCAL_MACHINE, kRunKey, L"RezuveRaditray", std::wstring(129, L'a'));
  EXPECT_TRUE(IsTrayAutostartSet()) << "258 bytes with the terminator";
  boot_test::SetText(HKEY_LOCAL_MACHINE, kRunKey, L"RezuveRaditray", std::wstring(130, L'a'));
  EXPECT_FALSE(IsTrayAutostartSet());
}

TEST(TrimTrailingDollars, CutsOnlyTheFinalRun) {
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
  } const cases[] = {
      {L"name$$", L"name"}, {L"a$b$", L"a$b"}, {L"$$$", L""}, {L"plain", L"plain"}, {L"", L""},
  };
  for (const Case& c : cases) {
    CString s(c.in);
    EXPECT_EQ(TrimTrailingDollars(s), CString(c.out)) << c.in;
  }
}

}  // namespace
