// The start-screen store by version class over the test prefix's registry,
// and the notification-file test over a fresh folder.
#include "extras/startscreen.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <shlwapi.h>

#include <string>

#include "tests/extras/startscreen_keys.h"

namespace {

using namespace startscreen_test;

// Runs the boot-to-desktop store against registry values for one version class at a time, and
// checks the notification-file test on a temporary folder. The fixture hooks InjectedClass in, so
// a store test picks the system by setting g_class, prepares values, calls the store and reads the
// values back as numbers, where -1 is missing and -2 is not a DWORD. The registry values are
// cleared around each store test, but g_class is not, so each of these tests has to set it first.
void WriteText(HKEY root, const wchar_t* key, const wchar_t* name, const wchar_t* text) {
  ASSERT_EQ(ERROR_SUCCESS,
            SHSetValueW(root, key, name, REG_SZ, text, static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t))));
}

class StartScreenStore : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  // As a member, the hook is in place before SetUp and stays until after TearDown.
  HookSlot<StartScreenClassFn>::Override m_class{StartScreenClassForTesting(), InjectedClass};
  // StartPage goes as a whole key, so a test can see it being created; from the other two keys
  // just one value is taken. Results are ignored because the values are often missing already.
  static void Clear() {
    SHDeleteKeyW(HKEY_CURRENT_USER, kStartPage);
    SHDeleteValueW(HKEY_CURRENT_USER, kAdvanced, L"EnableStartMenu");
    SHDeleteValueW(HKEY_LOCAL_MACHINE, kWrenbox, L"BypassMetroDesktop");
  }
  static long long OpenAtLogon() { return ReadValue(HKEY_CURRENT_USER, kStartPage, L"OpenAtLogon"); }
  static long long StartMenu() { return ReadValue(HKEY_CURRENT_USER, kAdvanced, L"EnableStartMenu"); }
  static long long Bypass() { return ReadValue(HKEY_LOCAL_MACHINE, kWrenbox, L"BypassMetroDesktop"); }
};

// Current state from stored values. -1 leaves a value missing; -2 stores "1"
// as REG_SZ.
TEST_F(StartScreenStore, CurrentStateByClass) {
  // On 10 the answer is no just for a start menu of DWORD 0 together with OpenAtLogon 1. On 8.1
  // OpenAtLogon alone decides and 0 means desktop, so a missing value counts as 1 there but as 0
  // on 10. On 8 the suite's value must be exactly 1; 2 counts as off.
  struct Case {
    StartScreenClass cls;
    long long start_menu, open_at_logon, bypass;
    bool desktop;
  } cases[] = {
      {kStartScreenWin10, -1, 1, -1, true},  // a missing start-menu value counts on
      {kStartScreenWin10, 0, -1, -1, true},  // a missing OpenAtLogon counts off
      {kStartScreenWin10, -2, 1, -1, true},  // REG_SZ counts on
      {kStartScreenWin10, 0, 1, -1, false},
      {kStartScreenWin10, 1, 1, -1, true},
      {kStartScreenWin10, 0, 0, -1, true},
      {kStartScreenWin10, 0, -2, -1, true},    // OpenAtLogon of another type counts off
      {kStartScreenWin81, -1, -1, -1, false},  // missing: start screen
      {kStartScreenWin81, -1, 0, -1, true},
      {kStartScreenWin81, -1, 1, -1, false},
      {kStartScreenWin8, -1, -1, -1, false},
      {kStartScreenWin8, -1, -1, 1, true},
      {kStartScreenWin8, -1, -1, 2, false},
      {kStartScreenWin8, -1, -1, 0, false},
      {kStartScreenWin8, 1, 0, -1, false},  // the HKCU values do not matter on 8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "class " << c.cls << " menu " << c.start_menu << " logon " << c.open_at_logon
                                    << " bypass " << c.bypass);
    // The rows share one registry, so a value left by the row before would spoil a row that needs
    // it missing.
    Clear();
    g_class = c.cls;
    // A -1 matches neither branch, which leaves the value missing.
    if (c.start_menu == -2)
      WriteText(HKEY_CURRENT_USER, kAdvanced, L"EnableStartMenu", L"1");
    else if (c.start_menu >= 0)
      WriteDword(HKEY_CURRENT_USER, kAdvanced, L"EnableStartMenu", DWORD(c.start_menu));
    if (c.open_at_logon == -2)
      WriteText(HKEY_CURRENT_USER, kStartPage, L"OpenAtLogon", L"1");
    else if (c.open_at_logon >= 0)
      WriteDword(HKEY_CURRENT_USER, kStartPage, L"OpenAtLogon", DWORD(c.open_at_logon));
    if (c.bypass >= 0) WriteDword(HKEY_LOCAL_MACHINE, kWrenbox, L"BypassMetroDesktop", DWORD(c.bypass));
    EXPECT_EQ(c.desktop, IsBootToDesktopOn());
  }
}

TEST_F(StartScreenStore, Windows10CreatesBothKeysAndWritesBothWays) {
  g_class = kStartScreenWin10;
  // Only the test prefix's own Advanced key goes; nothing else reads it.
  SHDeleteKeyW(HKEY_CURRENT_USER, kAdvanced);
  HKEY probe = nullptr;
  // Both opens must fail, so probe gets no handle and there is nothing to close. This proves that
  // the writes below create the keys.
  ASSERT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CURRENT_USER, kStartPage, 0, KEY_READ, &probe));
  ASSERT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CURRENT_USER, kAdvanced, 0, KEY_READ, &probe));
  EXPECT_TRUE(SetBootToDesktop(true));
  // The two values move in opposite directions: desktop on is OpenAtLogon 0 with the start menu 1,
  // and the reset swaps them.
  EXPECT_EQ(0, OpenAtLogon());
  EXPECT_EQ(1, StartMenu());
  EXPECT_TRUE(IsBootToDesktopOn());
  EXPECT_TRUE(ResetBootToDesktop());
  EXPECT_EQ(1, OpenAtLogon());
  EXPECT_EQ(0, StartMenu());
  EXPECT_FALSE(IsBootToDesktopOn());
  // Over a REG_SZ the writer puts a DWORD.
  WriteText(HKEY_CURRENT_USER, kAdvanced, L"EnableStartMenu", L"0");
  EXPECT_TRUE(SetBootToDesktop(true));
  // ReadValue would give -2 if the text type had survived, so a 1 proves the type changed along
  // with the value.
  EXPECT_EQ(1, StartMenu());
}

TEST_F(StartScreenStore, Windows81WritesOnlyWhatDiffers) {
  g_class = kStartScreenWin81;
  EXPECT_TRUE(SetBootToDesktop(true));
  EXPECT_EQ(0, OpenAtLogon());
  EXPECT_EQ(-1, StartMenu());  // 8.1 leaves the start menu alone
  EXPECT_TRUE(IsBootToDesktopOn());
  EXPECT_TRUE(ResetBootToDesktop());
  EXPECT_EQ(1, OpenAtLogon());

  // An existing 0 is not rewritten: a REG_BINARY of four zero bytes reads as
  // 0 through the type-blind read and stays a REG_BINARY.
  BYTE zero[4] = {};
  ASSERT_EQ(ERROR_SUCCESS, SHSetValueW(HKEY_CURRENT_USER, kStartPage, L"OpenAtLogon", REG_BINARY, zero, 4));
  EXPECT_TRUE(SetOpenAtLogon81(true));
  // The -2 is the proof that nothing was written, since a write would have left a DWORD and read
  // as 0. The argument is the reverse of the value: true asks for 0, which is already there.
  EXPECT_EQ(-2, OpenAtLogon());
  EXPECT_TRUE(SetOpenAtLogon81(false));
  // Asking for false needs a 1, which differs from the stored 0, so now the value is replaced by a
  // DWORD.
  EXPECT_EQ(1, OpenAtLogon());

  Clear();
  EXPECT_TRUE(ResetBootToDesktop());  // missing: written
  EXPECT_EQ(1, OpenAtLogon());
}

TEST_F(StartScreenStore, Windows8UsesTheSuiteValue) {
  g_class = kStartScreenWin8;
  WriteDword(HKEY_LOCAL_MACHINE, kWrenbox, L"BypassMetroDesktop", 1);
  EXPECT_TRUE(SetBootToDesktop(true));
  EXPECT_EQ(1, Bypass());
  EXPECT_TRUE(ResetBootToDesktop());
  EXPECT_EQ(0, Bypass());
  EXPECT_TRUE(ResetBootToDesktop());  // already off: nothing to write
  EXPECT_EQ(0, Bypass());

  // A 2 counts as off, so turning the setting on has to write 1 and may not take the value for
  // already set.
  WriteDword(HKEY_LOCAL_MACHINE, kWrenbox, L"BypassMetroDesktop", 2);
  EXPECT_TRUE(SetBootToDesktop(true));
  EXPECT_EQ(1, Bypass());
  // On 8 the two per-user values stay untouched, as the -1 shows.
  EXPECT_EQ(-1, OpenAtLogon());
  EXPECT_EQ(-1, StartMenu());
}

TEST_F(StartScreenStore, Windows8ReportsARefusedWrite) {
  g_class = kStartScreenWin8;
  {
    RefusedMachineWrites refused;
    EXPECT_FALSE(SetBootToDesktop(true));
    EXPECT_EQ(-1, Bypass());
    // With the value missing the setting is already off, so the refused write is not reached and
    // the call succeeds.
    EXPECT_TRUE(SetBootToDesktop(false)) << "already so: nothing to write";
    EXPECT_TRUE(ResetBootToDesktop());
  }
  WriteDword(HKEY_LOCAL_MACHINE, kWrenbox, L"BypassMetroDesktop", 1);
  RefusedMachineWrites refused;
  // A stored 1 has to become 0, so here the write is needed, and its refusal must reach the caller
  // while value and state stay as they were.
  EXPECT_FALSE(ResetBootToDesktop());
  EXPECT_EQ(1, Bypass());
  EXPECT_TRUE(IsBootToDesktopOn());
}

TEST(StartScreenFiles, BothNotificationFilesAreNeeded) {
  wchar_t temp[MAX_PATH];
  ASSERT_NE(0u, GetTempPathW(MAX_PATH, temp));
  // The process id keeps test runs at the same time out of each other's folder.
  std::wstring folder = std::wstring(temp) + L"velox_toast_" + std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  // Sets each file to the state asked for, whatever the case before left behind, so the order of
  // the cases does not matter.
  auto touch = [&](const wchar_t* name, bool present) {
    std::wstring path = folder + L"\\" + name;
    if (!present) {
      DeleteFileW(path.c_str());
      return;
    }
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // A failed ASSERT leaves just the lambda, not the test. The files stay empty, so the result
    // can depend on no more than their presence.
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    CloseHandle(h);
  };
  struct Case {
    bool dll, exe, result;
  } cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dll " << c.dll << " exe " << c.exe);
    touch(L"Sollenby.dll", c.dll);
    touch(L"Vantalbramlettoast.exe", c.exe);
    EXPECT_EQ(c.result, HasToastHelperFilesIn(folder.c_str()));
  }
  // RemoveDirectoryW works on an empty folder only, so both files are deleted first.
  touch(L"Sollenby.dll", false);
  touch(L"Vantalbramlettoast.exe", false);
  EXPECT_TRUE(RemoveDirectoryW(folder.c_str()));
  // A null or empty folder name must give false and not lead to a search in some default place.
  EXPECT_FALSE(HasToastHelperFilesIn(nullptr));
  EXPECT_FALSE(HasToastHelperFilesIn(L""));
}

}  // namespace
