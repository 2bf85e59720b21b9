// Suite settings and small helpers: the safety monitor's state, settings
// paths and switches, the user-data module, icons and texts.
#include <windows.h>

#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "module/config/settings.h"
#include "tests/common/key_values_guard.h"
#include "tests/common/suite_layout.h"

namespace {

using velox_test::KeyValuesGuard;
using velox_test::ProbeModule;
using velox_test::SuiteLayout;

// The state counts as a whole: if one value is missing, zero where it must be on, or of the wrong
// type, both numbers come back as -1 as well. With frm missing, rrm is stored as 5 and still reads
// -1.
TEST(MonitorState, BothSwitchesAndBothValues) {
  KeyValuesGuard monitor(L"SOFTWARE\\RezuveRadi\\morvane", {L"FileMonAccess", L"MonAccess"});
  KeyValuesGuard ipc(L"SOFTWARE\\RezuveRadi\\ipc", {L"rrm", L"frm"});
  struct Case {
    const char* name;
    int fileMon, mon, rrm, frm;  // -1: value missing
    bool textSwitch;             // FileMonAccess written as text "1"
    MonitorIpcState expected;
  } const cases[] = {
      {"all set", 1, 1, 5, 0, false, {1, 5, 0}},
      {"monitor access off", 1, 0, 5, 0, false, {0, -1, -1}},
      {"file monitor missing", -1, 1, 5, 0, false, {0, -1, -1}},
      {"frm missing", 1, 1, 5, -1, false, {0, -1, -1}},
      {"rrm missing", 1, 1, -1, 1, false, {0, -1, -1}},
      {"switch of the wrong type", 1, 1, 5, 0, true, {0, -1, -1}},
  };
  for (const Case& c : cases) {
    // A missing value is expressed by not writing it, so both keys must be empty first. Otherwise
    // the 1 written by the first row would still be there for "file monitor missing".
    monitor.Clear();
    ipc.Clear();
    // The text form takes the place of the number, so the last row differs from "all set" in
    // nothing but the registry type.
    if (c.textSwitch) {
      monitor.SetText(L"FileMonAccess", L"1");
    } else if (c.fileMon >= 0) {
      monitor.SetDword(L"FileMonAccess", c.fileMon);
    }
    // The test is for >= 0 because 0 is a real value: "monitor access off" needs a stored 0, which
    // is a different case from no value.
    if (c.mon >= 0) monitor.SetDword(L"MonAccess", c.mon);
    if (c.rrm >= 0) ipc.SetDword(L"rrm", c.rrm);
    if (c.frm >= 0) ipc.SetDword(L"frm", c.frm);
    MonitorIpcState s = ReadMonitorIpcState();
    EXPECT_EQ(s.valid, c.expected.valid) << c.name;
    EXPECT_EQ(s.rrm, c.expected.rrm) << c.name;
    EXPECT_EQ(s.frm, c.expected.frm) << c.name;
  }
}

TEST(SuiteData, FolderAndItsFiles) {
  CString folder = GetSuiteDataFolder(nullptr);
  ASSERT_FALSE(folder.IsEmpty());
  std::wstring f = folder.GetString();
  const std::wstring tail = L"\\Rezuveradi\\wrenbox\\";
  // Guards the subtraction below: with a shorter path the unsigned difference would wrap and
  // substr would throw.
  ASSERT_GT(f.size(), tail.size());
  EXPECT_EQ(f.substr(f.size() - tail.size()), tail);
  EXPECT_TRUE(PathIsDirectoryW(folder));
  // An empty name acts like null and gives the bare folder. Its closing backslash is what lets the
  // lines below append file names directly.
  EXPECT_EQ(GetSuiteDataFolder(L""), folder);
  EXPECT_EQ(GetSuiteDataFolder(L"share.jpg"), folder + L"share.jpg");
  EXPECT_EQ(GetExtraInfo2IniPath(), folder + L"wbxextrainfo2.ini");
  EXPECT_EQ(GetSvdlIniPath(), folder + L"svdl.ini");
}

// Milliseconds are cut down to whole seconds, and minutes are never turned into hours. A zero
// seconds part is dropped unless there are no minutes. The largest input gives 4294967 seconds,
// which is 71582 minutes and 47 seconds; rounding up before the division would overflow 32 bits
// there.
TEST(Texts, DurationUnderASecondReadsSeconds) {
  struct Case {
    uint32_t ms;
    const wchar_t* text;
  } const cases[] = {
      {0, L"0秒"},
      {999, L"0秒"},
      {1000, L"1秒"},
      {59999, L"59秒"},
      {60000, L"1分"},
      {61000, L"1分1秒"},
      {3599999, L"59分59秒"},
      {3600000, L"60分"},
      {4294967295u, L"71582分47秒"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDurationMs(c.ms), c.text) << c.ms;
}

// The dots are not counted in the width: at three letters plus one pixel, three letters are kept
// and the dots run past the limit. Text that is cut at width 0 becomes dots alone, while empty
// text stays empty.
TEST(Texts, EllipsizeCutsWhereTheWidthIsReached) {
  HFONT font = CreateFontW(-14, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
  ASSERT_NE(font, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  // The width is measured with the same font the function receives, so the rows are multiples of a
  // real letter width and hold even if Windows substitutes another font.
  SIZE one = {};
  GetTextExtentPoint32W(dc, L"m", 1, &one);
  // The font must be out of the device context before that is deleted, because the cases below
  // still use it and GDI objects should not be deleted while selected.
  SelectObject(dc, old);
  DeleteDC(dc);
  ASSERT_GT(one.cx, 0);
  struct Case {
    const wchar_t* text;
    int width;
    const wchar_t* expected;
  } const cases[] = {
      {L"mmmmmmmm", one.cx * 8, L"mmmmmmmm"},  // fits exactly: unchanged
      {L"mmmmmmmm", one.cx * 3, L"mm..."},     // the third m reaches the width
      {L"mmmmmmmm", one.cx * 3 + 1, L"mmm..."}, {L"mmmmmmmm", 0, L"..."}, {L"", 0, L""},
  };
  for (const Case& c : cases) {
    CString text(c.text);
    EllipsizeText(text, c.width, font);
    EXPECT_EQ(text, c.expected) << c.width;
  }
  DeleteObject(font);
}

TEST(Icons, RealIconOrNone) {
  SuiteLayout layout;
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  CopyFileW(exe, layout.Path(L"COPY.EXE").c_str(), FALSE);
  layout.Write(L"noext", "plain text, no icons");
  layout.Write(L"notes.txt", "plain text");
  layout.Write(L"broken.ico", "not an icon");
  CreateDirectoryW(layout.Path(L"folder").c_str(), nullptr);
  struct Case {
    std::wstring path;
    bool exists;
  } const cases[] = {
      {layout.Path(L"missing.exe"), false}, {layout.Path(L"COPY.EXE"), true},   {layout.Path(L"noext"), true},
      {layout.Path(L"notes.txt"), true},    {layout.Path(L"broken.ico"), true}, {layout.Path(L"folder"), true},
  };
  for (const Case& c : cases) {
    HICON icon = LoadItemIcon(c.path.c_str());
    if (!c.exists) {
      EXPECT_EQ(icon, nullptr);
      continue;
    }
    // Never the "no icons here" marker of ExtractIcon, always a real icon.
    EXPECT_NE(icon, reinterpret_cast<HICON>(1)) << c.path.c_str();
    if (icon && icon != reinterpret_cast<HICON>(1)) {
      // GetIconInfo succeeds for real icon handles alone. It also hands out new bitmaps that the
      // caller must delete; the colour one is null for a black and white icon.
      ICONINFO info = {};
      EXPECT_TRUE(GetIconInfo(icon, &info)) << c.path.c_str();
      if (info.hbmColor) DeleteObject(info.hbmColor);
      if (info.hbmMask) DeleteObject(info.hbmMask);
      DestroyIcon(icon);
    }
  }
  EXPECT_EQ(LoadItemIcon(nullptr), nullptr);
}

// --- Through probe copies laid out in suites of their own ---

TEST(Switches, AdministratorPolicy) {
  struct Case {
    const char* ini;  // NULL: no file
    int share, ptse;
  } const cases[] = {
      {nullptr, 1, 1},
      {"[other]\r\nshare=0\r\n", 1, 1},
      {"[zj]\r\nshare=0\r\n", 0, 1},
      {"[zj]\r\nptse=0\r\nshare=1\r\n", 1, 0},
      {"[zj]\r\nshare=abc\r\n", 0, 1},
  };
  for (const Case& c : cases) {
    // A fresh suite for each row keeps an earlier row's file away, and the file is written before
    // the probe is loaded so that it is there whenever the module reads it.
    SuiteLayout layout;
    if (c.ini) layout.Write(L"WrenBox\\ent_Coravels.ini", c.ini);
    ProbeModule probe = layout.LoadProbe(L"WrenBox");
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe.fn<int32_t (*)()>("ProbeIsShareAllowedByPolicy")(), c.share) << (c.ini ? c.ini : "none");
    EXPECT_EQ(probe.fn<int32_t (*)()>("ProbeIsPtseAllowedByPolicy")(), c.ptse) << (c.ini ? c.ini : "none");
  }
}

// Unlike the policy switches, this one is off by default and 1 alone turns it on; 2 counts as off.
TEST(Switches, FawOnlyWhenOne) {
  struct Case {
    const char* ini;
    int on;
  } const cases[] = {
      {nullptr, 0},
      {"[SysOptSwitch]\r\nfaw=1\r\n", 1},
      {"[SysOptSwitch]\r\nfaw=2\r\n", 0},
      {"[SysOptSwitch]\r\nfaw=0\r\n", 0},
      {"[Other]\r\nfaw=1\r\n", 0},
  };
  for (const Case& c : cases) {
    SuiteLayout layout;
    if (c.ini) layout.Write(L"WrenBox\\Coravels.ini", c.ini);
    ProbeModule probe = layout.LoadProbe(L"WrenBox");
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe.fn<int (*)()>("ProbeIsFawSwitchOn")(), c.on) << (c.ini ? c.ini : "none");
  }
}

TEST(Switches, BootTimeValueGoesBesideTheModule) {
  SuiteLayout layout;
  ProbeModule probe = layout.LoadProbe(L"WrenBox");
  ASSERT_TRUE(probe);
  probe.fn<void (*)(int)>("ProbeWriteBramletLtm")(-42);
  std::wstring ini = layout.Path(L"WrenBox\\wbxextrainfo.ini");
  // The default of 7 tells a value that was never written from the expected one. The API returns
  // an unsigned number, so the cast is needed to get -42 back.
  EXPECT_EQ(static_cast<int>(GetPrivateProfileIntW(L"bramlet", L"ltm", 7, ini.c_str())), -42);
}

TEST(UsageData, ReportsTheOneClickEventWhenTrusted) {
  // The module lies beside this executable, where the client looks for it.
  HMODULE udata = LoadLibraryW((velox_test::BinFolder() + L"\\VantalUData.dll").c_str());
  ASSERT_NE(udata, nullptr);
  auto events = reinterpret_cast<int(__stdcall*)(LONG*, int)>(GetProcAddress(udata, "SandboxUDataEvents"));
  auto clear = reinterpret_cast<void(__stdcall*)()>(GetProcAddress(udata, "SandboxUDataClear"));
  auto live = reinterpret_cast<LONG(__stdcall*)()>(GetProcAddress(udata, "SandboxUDataLiveObjects"));
  ASSERT_TRUE(events && clear && live);
  clear();
  // The count of live objects is compared with this starting value, not with zero, so objects from
  // earlier use of the module do not matter.
  LONG liveBefore = live();

  // Untrusted (no suite, so no base module; no driver): nothing is loaded
  // or reported.
  {
    velox_test::AppPathsGuard appPaths;
    appPaths.Set(nullptr, nullptr);
    SuiteLayout layout;
    ProbeModule probe = layout.LoadProbe(L"WrenBox");
    ASSERT_TRUE(probe);
    // The call returns 1 here as well as in the trusted case, so the recorded events and the
    // object count are what tell the two apart.
    EXPECT_EQ(probe.fn<int (*)()>("ProbeUsageDataReport")(), 1);
    EXPECT_EQ(events(nullptr, 0), 0);
    EXPECT_EQ(live(), liveBefore);
  }
  // Trusted: one interface, made once, reports each time.
  {
    SuiteLayout layout;
    ProbeModule probe = layout.LoadProbe(L"WrenBox");
    ASSERT_TRUE(probe);
    probe.SetDriverAnswer(1);
    EXPECT_EQ(probe.fn<int (*)()>("ProbeUsageDataReport")(), 1);
    EXPECT_EQ(probe.fn<int (*)()>("ProbeUsageDataReport")(), 1);
    LONG seen[4] = {};
    ASSERT_EQ(events(seen, 4), 2);
    EXPECT_EQ(seen[0], 1006);
    EXPECT_EQ(seen[1], 1006);
    // Two reports but one more live object: the second call reused the first call's interface.
    EXPECT_EQ(live(), liveBefore + 1);
  }
  FreeLibrary(udata);
}

}  // namespace
