// The browser-protection status strip: the decision table, the status
// texts, the monitor's record, and the strip against the stand-in modules
// laid out in a fresh folder, with a fake run-entries page and monitor.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "extras/bankopt.h"
#include "module/suite/suite.h"
#include "tests/common/suite_layout.h"

namespace {

uint32_t TrustEverything(DWORD) { return 1; }

// The fields follow the argument order of DecideBankScenario, and codes is the sequence the strip
// later steps through from the front. One changed input can replace the whole sequence: for
// iexplore.exe with m=0, m1=1 and s=0, b=false gives 1 to 6, while b=true gives 1, 2, 7, 8, 6.
TEST(BankScenario, DecisionTable) {
  struct Case {
    const wchar_t* d;
    bool b;
    int m, m1, s;
    bool w;
    int tag;
    std::vector<int> codes;
  };
  const Case cases[] = {
      {L"iexplore.exe", false, 0, 1, 0, true, 1, {1, 2, 3, 4, 5, 6}},
      {L"IEXPLORE.EXE", false, 0, 1, 0, true, 1, {1, 2, 3, 4, 5, 6}},
      {L"iexplore.exe", false, 0, 0, 1, true, 0, {}},
      {L"iexplore.exe", false, 0, 1, 1, false, 0, {}},
      {L"iexplore.exe", false, 1, 0, 0, false, 2, {3, 4, 5, 6}},
      {L"iexplore.exe", true, 0, 1, 0, true, 1, {1, 2, 7, 8, 6}},
      {L"iexplore.exe", true, 0, 1, 1, false, 0, {}},
      {L"iexplore.exe", true, 1, 0, 1, false, 2, {7, 8, 6}},
      {L"iexplore.exe", true, 1, 1, 0, true, 0, {}},
      {L"Vantalse.exe", false, 0, 1, 0, true, 1, {1, 2, 6}},
      {L"vantalse.exe", true, 0, 0, 1, true, 0, {}},
      {L"Vantalse.exe", true, 1, 0, 1, false, 0, {6}},
      {L"Vantalse.exe", false, 1, 1, 0, true, 0, {}},
      {L"firefox.exe", true, 0, 0, 1, false, 1, {9, 8, 6}},
      {L"firefox.exe", true, 1, 1, 0, true, 0, {}},
      {L"firefox.exe", false, 1, 1, 1, true, 1, {10, 11, 5, 6}},
      {L"", false, 0, 1, 1, true, 0, {}},
  };
  for (const Case& c : cases) {
    BankScenario r = DecideBankScenario(c.d, c.b, c.m, c.m1, c.s, c.w);
    EXPECT_EQ(r.codes, c.codes) << c.d << " b=" << c.b << " m=" << c.m;
    // A row without codes leaves its tag unchecked, so the tag column means something only where a
    // sequence is expected.
    if (!c.codes.empty()) {
      EXPECT_EQ(r.tag, c.tag) << c.d;
    }
  }
}

TEST(BankScenario, StatusTexts) {
  BankStatusTexts t;
  // Codes 0 and 12 are the neighbours of the valid range 1 to 11 and must be refused at both ends.
  EXPECT_FALSE(LoadBankStatusTexts(0, t));
  EXPECT_FALSE(LoadBankStatusTexts(12, t));
  for (int code = 1; code <= 11; ++code) {
    ASSERT_TRUE(LoadBankStatusTexts(code, t));
    // Only these five codes wait for a click and so need a button text; the others must leave
    // actionText empty. The description is the same for every code.
    bool button = code == 1 || code == 3 || code == 7 || code == 9 || code == 10;
    EXPECT_EQ(t.actionText.IsEmpty(), !button) << code;
    EXPECT_EQ(t.description, CString(L"禁止网银开机启动，电脑更快，同时不必担心禁止后网银无法使用的问题。"));
  }
  ASSERT_TRUE(LoadBankStatusTexts(6, t));
  // Code 6 shows just the headline, so its status icon and status line stay empty.
  EXPECT_TRUE(t.statusIcon.IsEmpty() && t.statusText.IsEmpty());
  ASSERT_TRUE(LoadBankStatusTexts(10, t));
  EXPECT_EQ(t.icon, CString(L"IDI_BKOPT_ICON_YELLOW"));
  EXPECT_EQ(t.actionText, CString(L"安装并开启"));
  EXPECT_NE(t.statusText.Find(L"link=8890"), -1);
}

TEST(BankScenario, StatusTextsByCode) {
// GREY and LINK are string literals that the compiler joins with their neighbours, which keeps the
// long markup in one place. They are undefined again once the three texts below are built, so the
// short names do not leak into later tests.
#define GREY L"[.]underline=false;size=9;bold=false;color=rgb(108,108,108);[/.]"
#define LINK                                                                                                        \
  L"[.]underline=true;hand=true;size=9;bold=false;link=8890;urltype=false;color=rgb(36,147,229);hovercolor=rgb(93," \
  L"188,255);[/.]Vantal安全浏览器"
  const wchar_t* const supports = LINK L" " GREY L"可以更好的支持此功能";
  const wchar_t* const needsDefault = GREY L"该功能需要设 " LINK L" " GREY L"为默认";
  const wchar_t* const needsInstall = GREY L"该功能需要安装 " LINK;
#undef GREY
#undef LINK
  const wchar_t* const off =
      L"[.]size=10;bold=true;bottom=true;color=rgb(64,64,64);[/.]网银按需启动 "
      L"[.]size=10;bold=true;bottom=true;color=rgb(255,128,64);[/.]未开启";
  const wchar_t* const on =
      L"[.]size=10;bold=true;bottom=true;color=rgb(64,64,64);[/.]网银按需启动 "
      L"[.]size=10;bold=true;bottom=true;color=rgb(29,191,42);[/.]已开启";
  // Every text of every code is written out here, so a change to any markup or wording must be
  // made in this table too. An empty string means the field has to stay empty, not that it is
  // unchecked.
  struct Case {
    int code;
    const wchar_t *icon, *title, *statusIcon, *statusText, *action;
  } cases[] = {
      {1, L"IDI_BKOPT_ICON_YELLOW", off, L"IDI_BKOPT_STATUS_OPT", L"该功能需要开启“Ostrivel”功能", L"立即开启"},
      {2, L"IDI_BKOPT_ICON_GREEN", on, L"IDI_BKOPT_STATUS_ENABLED", L"“Ostrivel”开启成功！", L""},
      {3, L"IDI_BKOPT_ICON_GREEN", on, L"IDI_BKOPT_STATUS_SUPPORT", supports, L"立即使用"},
      {4, L"IDI_BKOPT_ICON_GREEN", on, L"IDI_BKOPT_STATUS_DOWNLOAD", L"正在秒装 Vantal安全浏览器...", L""},
      {5, L"IDI_BKOPT_ICON_GREEN", on, L"IDI_BKOPT_STATUS_ENABLED", L"稍后即可使用 Vantal安全浏览器", L""},
      {6, L"IDI_BKOPT_ICON_GREEN", on, L"", L"", L""},
      {7, L"IDI_BKOPT_ICON_GREEN", on, L"IDI_BKOPT_STATUS_SUPPORT", supports, L"锁定为默认"},
      {8, L"IDI_BKOPT_ICON_GREEN", on, L"IDI_BKOPT_STATUS_ENABLED", L"默认浏览器设置成功！", L""},
      {9, L"IDI_BKOPT_ICON_YELLOW", off, L"IDI_BKOPT_STATUS_OPT", needsDefault, L"设置并开启"},
      {10, L"IDI_BKOPT_ICON_YELLOW", off, L"IDI_BKOPT_STATUS_OPT", needsInstall, L"安装并开启"},
      {11, L"IDI_BKOPT_ICON_YELLOW", off, L"IDI_BKOPT_STATUS_DOWNLOAD", L"正在秒装 Vantal安全浏览器...", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // A fresh object for each code keeps a field that was never set from passing with the text of
    // the code before.
    BankStatusTexts t;
    ASSERT_TRUE(LoadBankStatusTexts(c.code, t));
    // Both sides become std::wstring so that contents are compared rather than pointers, and a
    // failure prints the texts.
    EXPECT_EQ(std::wstring(c.icon), std::wstring(t.icon.GetString()));
    EXPECT_EQ(std::wstring(c.title), std::wstring(t.title.GetString()));
    EXPECT_EQ(std::wstring(c.statusIcon), std::wstring(t.statusIcon.GetString()));
    EXPECT_EQ(std::wstring(c.statusText), std::wstring(t.statusText.GetString()));
    EXPECT_EQ(std::wstring(c.action), std::wstring(t.actionText.GetString()));
  }
}

TEST(BankScenario, InstallerArgumentsOnlyOverHttps) {
  struct Case {
    const wchar_t* base;
    const wchar_t* arguments;  // empty: nothing is started
  } cases[] = {
      {L"https://dl.example.invalid", L"/S /URL:https://dl.example.invalid/Vantalse/vse9_velox.cab"},
      {L"HTTPS://dl.example.invalid", L"/S /URL:HTTPS://dl.example.invalid/Vantalse/vse9_velox.cab"},
      {L"http://dl.example.invalid", L""},
      {L"ftp://dl.example.invalid", L""},
      {L"https://dl.example.invalid\" /D", L""},
      {L"https://dl.example.invalid /D", L""},
      {L"", L""},
      {nullptr, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base ? c.base : L"(null)");
    EXPECT_EQ(std::wstring(c.arguments), std::wstring(BrowserInstallerArguments(c.base).GetString()));
  }
}

TEST(BankScenario, MonitorRecordLayout) {
  // 400 characters do not fit the association field, which forces the cut checked below.
  std::wstring longPath(400, L'x');
  std::vector<uint8_t> r = BuildMorvaneBrowserRecord(L"C:\\B\\Vantalse.exe", longPath.c_str());
  ASSERT_EQ(r.size(), 3144u);
  auto u32 = [&](size_t at) {
    uint32_t v;
    // memcpy reads the number from the byte buffer without breaking alignment or aliasing rules.
    memcpy(&v, &r[at], 4);
    return v;
  };
  EXPECT_EQ(u32(0), 0u);
  EXPECT_EQ(u32(4), 0u);
  EXPECT_EQ(u32(8), 1u);
  // The number at offset 12 equals the bytes that follow offset 12: 3144 - 12 = 3132.
  EXPECT_EQ(u32(12), 3132u);
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(&r[16])), L"C:\\B\\Vantalse.exe");
  // The program path starts at 16 and the zero range at 536, which leaves 520 bytes or 260
  // characters for it. ASSERT ends the loop at the first byte that is not zero instead of
  // reporting up to 2080 of them.
  for (size_t i = 536; i < 2616; ++i) ASSERT_EQ(r[i], 0) << i;
  std::wstring association(reinterpret_cast<const wchar_t*>(&r[2616]));
  // The field runs from 2616 to 3136, again 260 characters, so 259 remain beside the terminator.
  EXPECT_EQ(association.size(), 259u) << "cut to its field with the terminator";
  EXPECT_EQ(u32(3136), 2u);
  EXPECT_EQ(u32(3140), 1u);
}

// --- The strip with the stand-ins -------------------------------------------------------

std::wstring ReadJournal(const std::wstring& path) {
  // A journal that does not exist yet reads as an empty string, which lets tests both wait for one
  // to appear and assert that nothing was written. The bytes are taken as UTF-16, and an odd last
  // byte is dropped: 7 bytes give 3 characters.
  std::ifstream in(path.c_str(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

// Builds the folder tree a strip runs against: the base folder WrenBox with its two DLLs, and
// morvane and modules beside it. The answers text is written next to WbxCoravels.dll and sets the
// state a test wants to see. The destructor removes the whole tree, so strips and worker threads
// using these files must have ended by then.
struct Modules {
  std::wstring root, wrenbox;
  explicit Modules(const char* answers) {
    root = velox_test::FreshTempFolder(L"velox-bankopt");
    wrenbox = root + L"\\WrenBox";
    velox_test::MakeFolders(wrenbox);
    velox_test::MakeFolders(root + L"\\morvane");
    velox_test::MakeFolders(root + L"\\modules");
    std::wstring bin = velox_test::BinFolder();
    CopyFileW((bin + L"\\WbxCoravels.dll").c_str(), (wrenbox + L"\\WbxCoravels.dll").c_str(), FALSE);
    CopyFileW((bin + L"\\ostmere.dll").c_str(), (wrenbox + L"\\ostmere.dll").c_str(), FALSE);
    CopyFileW((bin + L"\\WbxProxy.dll").c_str(), (root + L"\\morvane\\WbxProxy.dll").c_str(), FALSE);
    CopyFileW((bin + L"\\VantalInst.exe").c_str(), (root + L"\\modules\\VantalInst.exe").c_str(), FALSE);
    velox_test::WriteFileBytes(wrenbox + L"\\WbxCoravels.txt", answers);
    // Published before any strip starts, so a check already meets a query that answers 1 for every
    // argument.
    DriverQueryForTesting().Publish(TrustEverything);
  }
  ~Modules() { velox_test::RemoveTree(root); }
  std::wstring Proxy() const { return ReadJournal(root + L"\\morvane\\WbxProxy.log"); }
  std::wstring Installer() const { return ReadJournal(root + L"\\modules\\VantalInst.log"); }
  std::wstring Ostmere() const { return ReadJournal(wrenbox + L"\\ostmere.log"); }
};

// The run-entries page as the strip sees it: what each notice carried.
struct Notice {
  int code;
  bool withTexts;
  CString action;
};
// The window procedure has no object of its own, so it finds the current page's vector here. Only
// one Page may therefore exist at a time.
std::vector<Notice>* g_notices = nullptr;
// The number is assigned at run time from the name, so it cannot be a case label and PageProc
// compares it with an if.
const UINT kNotify = RegisterWindowMessageW(L"msg_velox_bkopt_notify");
LRESULT CALLBACK PageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kNotify && g_notices) {
    // lParam says the code has texts; the page loads them itself.
    BankStatusTexts t;
    // The texts are loaded again from the code in wParam, as the real page would do. The check
    // after it fails when a notice promises texts for a code that has none; a notice with lParam 0
    // is recorded without texts.
    const bool with = lParam != 0 && LoadBankStatusTexts(int(wParam), t);
    EXPECT_EQ(with, lParam != 0);
    g_notices->push_back({int(wParam), with, with ? t.actionText : CString()});
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}
struct Page {
  HWND hwnd = nullptr;
  std::vector<Notice> notices;
  Page() {
    // The static initializer registers the class once per process; registering the same name again
    // for the next Page would fail.
    static ATOM atom = [] {
      WNDCLASSW wc = {};
      wc.lpfnWndProc = PageProc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"VeloxTestRunsPage";
      return RegisterClassW(&wc);
    }();
    (void)atom;
    // Without WS_VISIBLE the window stays hidden but still receives messages on the test's thread.
    hwnd = CreateWindowExW(0, L"VeloxTestRunsPage", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    g_notices = &notices;
  }
  ~Page() {
    // Cleared before DestroyWindow, so no message handled during or after destruction can write to
    // the dying vector.
    g_notices = nullptr;
    DestroyWindow(hwnd);
  }
};

// Runs the message loop until done() holds or the limit has passed. The condition is tested after
// every wake and before the time check, so a change that no message announces, such as a journal
// file being written, is still seen at the latest when the wait times out. An extra handle in
// `also` ends a wait early.
bool Pump(const std::function<bool()>& done, HANDLE also = nullptr, DWORD limit = 15000) {
  DWORD start = GetTickCount();
  while (!done()) {
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
    // 0x20.
    DWORD spent = GetTickCount() - start;
    if (spent >= limit) return false;
    MsgWaitForMultipleObjects(also ? 1 : 0, also ? &also : nullptr, FALSE, limit - spent, QS_ALLINPUT);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  return true;
}

// Pumps until the strip's check thread has ended.
bool WorkerEnded(CBankOptStatus& strip) {
  // The zero timeout only polls, while passing the same handle to Pump wakes the loop as soon as
  // the thread ends. Waiting this way rather than blocking lets this thread's windows keep
  // answering messages meanwhile.
  return Pump([&] { return WaitForSingleObject(strip.workerHandle(), 0) == WAIT_OBJECT_0; }, strip.workerHandle());
}

// An empty path tells the strip that the browser is not installed, whatever the machine running
// the test has.
CString NoBrowser() { return CString(); }

// Starts the strip over the fixture modules, without the maker's browser, for
// the page, and waits for its check to end.
bool StartWithoutBrowser(CBankOptStatus& strip, const Modules& modules, const Page& page) {
  // Both members must be set before Start, because the check thread it launches depends on them.
  strip.baseFolder = modules.wrenbox.c_str();
  strip.browserPathLookup = NoBrowser;
  return strip.Start(page.hwnd, kNotify) && WorkerEnded(strip);
}

TEST(BankStrip, InternetExplorerWithoutTheBrowserStepsThroughAllCodes) {
  // These answers match the first row of the decision table, so the sequence is 1 to 6.
  Modules modules("default=iexplore.exe\nmorvanefiles=1\nsefiles=0\nmorvane=0\n");
  Page page;
  {
    // The inner scope destroys the strip while the page window and the module files still exist.
    CBankOptStatus strip;
    strip.baseFolder = modules.wrenbox.c_str();
    strip.browserPathLookup = NoBrowser;
    ASSERT_TRUE(strip.Start(page.hwnd, kNotify));
    EXPECT_FALSE(strip.Start(page.hwnd, kNotify)) << "the check runs once";
    ASSERT_TRUE(Pump([&] { return !page.notices.empty(); }));
    ASSERT_TRUE(WorkerEnded(strip));
    EXPECT_EQ(page.notices[0].code, 1);
    EXPECT_FALSE(page.notices[0].withTexts);
    // Code 1 has been announced but is still at the front of the list; it leaves the list only
    // when it is acted on.
    EXPECT_EQ(strip.codes(), (std::list<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_STREQ(strip.GetStatusIconName(), L"IDI_BKOPT_NEEDOPT");

    // First click: web protection on, code 2 at once, then (0, 0) and code 3 after 1000 ms.
    strip.OnActionClick();
    // Nothing is pumped between the click and this check, so code 2 has to reach the page inside
    // OnActionClick.
    ASSERT_EQ(page.notices.size(), 2u);
    EXPECT_EQ(page.notices[1].code, 2);
    EXPECT_TRUE(page.notices[1].withTexts);
    EXPECT_TRUE(page.notices[1].action.IsEmpty());
    EXPECT_STREQ(strip.GetStatusIconName(), L"IDI_BKOPT_ENABLED");
    ASSERT_TRUE(Pump([&] { return page.notices.size() >= 4; }));
    EXPECT_EQ(page.notices[2].code, 0);
    EXPECT_FALSE(page.notices[2].withTexts);
    EXPECT_EQ(page.notices[3].code, 3);
    EXPECT_EQ(page.notices[3].action, CString(L"立即使用"));
    // The first action must have ended before the second click, since a click during a running
    // action is dropped. It also makes the journal complete for the exact comparison below.
    ASSERT_TRUE(WorkerEnded(strip));
    EXPECT_EQ(modules.Proxy(), L"SetWebGuardState vt=22 value=1\n");

    // Second click: the installer, code 4, code 5 after 2000 ms, the end before 6.
    strip.OnActionClick();
    ASSERT_EQ(page.notices.size(), 5u);
    EXPECT_EQ(page.notices[4].code, 4);
    ASSERT_TRUE(Pump([&] { return page.notices.size() >= 6; }));
    EXPECT_EQ(page.notices[5].code, 5);
    ASSERT_TRUE(Pump([&] { return strip.codes() == std::list<int>{6}; }));
    // The installer is a separate process, so its journal can appear later than the last code.
    ASSERT_TRUE(Pump([&] { return !modules.Installer().empty(); }));
    EXPECT_EQ(page.notices.size(), 6u) << "code 6 ends the sequence without a notice";
    EXPECT_NE(modules.Installer().find(L"/S /URL:https://"), std::wstring::npos) << modules.Installer();
    ASSERT_TRUE(WorkerEnded(strip));
    // bktag carries the scenario's tag, and the other two entries come from the installer and web
    // protection actions that ran.
    EXPECT_EQ(strip.FormatStatTags(), CString(L"<bktag=1><instse=1><opentorv=1>"));
  }
}

// Without a default line the check sees an empty program name, as in the last row of the decision
// table. Every query and the click must then cope with an empty code list.
TEST(BankStrip, NoDefaultProgramMeansNoCodes) {
  Modules modules("morvanefiles=1\nsefiles=1\nmorvane=0\n");
  Page page;
  CBankOptStatus strip;
  ASSERT_TRUE(StartWithoutBrowser(strip, modules, page));
  EXPECT_TRUE(page.notices.empty());
  EXPECT_EQ(strip.GetStatusIconName(), nullptr);
  BankStatusTexts t;
  EXPECT_FALSE(strip.LoadStatusTexts(t));
  EXPECT_TRUE(strip.FormatStatTags().IsEmpty());
  strip.OnActionClick();
  EXPECT_TRUE(page.notices.empty());
}

// Runs the check over different answers and compares the codes alone. The last answers give 1, 2,
// 6, while the row with morvane=1 and sefiles=1 leaves only the closing 6.
TEST(BankStrip, OtherBrowserAndMakersDefault) {
  struct Case {
    const char* answers;
    CString (*browser)();
    std::list<int> codes;
  };
  const Case cases[] = {
      {"default=firefox.exe\nmorvane=1\n", NoBrowser, {10, 11, 5, 6}},
      {"default=Vantalse.exe\nmorvane=1\nsefiles=1\n", NoBrowser, {6}},
      {"default=Vantalse.exe\nmorvane=0\nmorvanefiles=1\n", NoBrowser, {1, 2, 6}},
  };
  for (const Case& c : cases) {
    Modules modules(c.answers);
    CBankOptStatus strip;
    strip.baseFolder = modules.wrenbox.c_str();
    strip.browserPathLookup = c.browser;
    // CheckStatus is called directly on this thread, so there is no page, notice or worker to wait
    // for.
    strip.CheckStatus();
    EXPECT_EQ(strip.codes(), c.codes) << c.answers;
  }
}

// The safety monitor's window: keeps the last record it was given.
std::vector<uint8_t> g_record;
// Holds the dwData of the last WM_COPYDATA, to be checked together with the bytes in g_record.
DWORD g_recordKind = 0;
LRESULT CALLBACK MonitorProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    const COPYDATASTRUCT* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    g_recordKind = DWORD(cds->dwData);
    const uint8_t* p = static_cast<const uint8_t*>(cds->lpData);
    // The sender's buffer is valid only while the message is handled, so the bytes are copied out
    // here.
    g_record.assign(p, p + cds->cbData);
    return 0x88;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

CString SomeBrowser() { return CString(L"C:\\Program Files\\Vantalse\\Vantalse.exe"); }

// With another browser as default and the maker's browser present, the sequence is 9, 8, 6. The
// click on 9 has to send the record to a window of the monitor's class, then lock the default
// through ostmere, and its journal proves the order of those calls.
TEST(BankStrip, SettingTheDefaultBrowserTellsTheMonitor) {
  Modules modules("default=firefox.exe\nsefiles=1\n");
  WNDCLASSW wc = {};
  wc.lpfnWndProc = MonitorProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VantalMorvaneClass";
  RegisterClassW(&wc);
  // The monitor window must exist before the click, as the record is delivered during the action.
  HWND monitor =
      CreateWindowExW(0, L"VantalMorvaneClass", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  Page page;
  CBankOptStatus strip;
  strip.baseFolder = modules.wrenbox.c_str();
  strip.browserPathLookup = SomeBrowser;
  ASSERT_TRUE(strip.Start(page.hwnd, kNotify));
  ASSERT_TRUE(Pump([&] { return !page.notices.empty(); }));
  EXPECT_EQ(page.notices[0].code, 9);
  ASSERT_TRUE(WorkerEnded(strip));
  // Emptied just before the click, so the record awaited below can only come from this action.
  g_record.clear();
  strip.OnActionClick();
  ASSERT_TRUE(Pump([&] { return !g_record.empty(); }));
  EXPECT_EQ(g_recordKind, 500u);
  ASSERT_EQ(g_record.size(), 3144u);
  // Offsets 16 and 2616 are the two text fields that the layout test pins down.
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(&g_record[16])), SomeBrowser().GetString());
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(&g_record[2616])), L"VantalseHTML");
  // Release is the last line of the expected run, so once it shows up the whole call order can be
  // compared.
  ASSERT_TRUE(Pump([&] { return modules.Ostmere().find(L"Release") != std::wstring::npos; }));
  EXPECT_NE(modules.Ostmere().find(L"QueryAssociation 1 http\nLockDefault 0 -50\nRelease"), std::wstring::npos)
      << modules.Ostmere();
  ASSERT_TRUE(Pump([&] { return page.notices.size() >= 3; }));
  EXPECT_EQ(page.notices[1].code, 8);
  EXPECT_EQ(page.notices[2].code, 0) << "the step to 8's successor is the success step";
  DestroyWindow(monitor);
}

// The stand-in proxy holds each call at its gate: `entered` is set when a
// call waits, `gate` lets it go.
struct ProxyGate {
  HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, L"velox_wbxproxy_entered");
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, L"velox_wbxproxy_gate");
  explicit ProxyGate(const Modules& modules) {
    velox_test::WriteFileBytes(modules.root + L"\\morvane\\WbxProxy.gate", "1");
    // CreateEventW opens an event of that name that still exists with the state it has and ignores
    // the initial state asked for. The resets give each test a closed gate.
    ResetEvent(entered);
    ResetEvent(gate);
  }
  ~ProxyGate() {
    // Opened first, so a call still held is released even when the test ended early on a failed
    // ASSERT.
    SetEvent(gate);
    CloseHandle(gate);
    CloseHandle(entered);
  }
};

// A button's click while the previous action still runs: its code is taken,
// nothing is sent, no timer starts and its action never runs.
TEST(BankStrip, AClickWhileTheActionRunsIsDropped) {
  Modules modules("default=iexplore.exe\nmorvanefiles=1\nmorvane=0\n");
  ProxyGate proxy(modules);
  HANDLE entered = proxy.entered, gate = proxy.gate;
  Page page;
  {
    CBankOptStatus strip;
    ASSERT_TRUE(StartWithoutBrowser(strip, modules, page));
    ASSERT_EQ(page.notices.size(), 1u);
    strip.OnActionClick();  // code 1: web protection, held inside the proxy
    // This wait does not pump messages, which works because the held action runs on the worker
    // thread and not on this one.
    ASSERT_EQ(WaitForSingleObject(entered, 10000), WAIT_OBJECT_0);
    // A true result proves the timer was running. It is also stopped here, so the next click and
    // not the clock takes the step.
    EXPECT_TRUE(KillTimer(strip.m_hWnd, CBankOptStatus::kStepTimer)) << "code 2's step timer";
    strip.OnActionClick();  // code 2's step, at once
    // The four notices are 1, 2, then 0 and 3 from the step.
    ASSERT_EQ(page.notices.size(), 4u);
    EXPECT_EQ(page.notices[3].code, 3);

    strip.OnActionClick();  // code 3 while code 1's action runs
    EXPECT_EQ(page.notices.size(), 4u) << "nothing sent";
    EXPECT_FALSE(KillTimer(strip.m_hWnd, CBankOptStatus::kStepTimer)) << "no timer started";
    // Code 3 is gone from the list although its action was refused.
    EXPECT_EQ(strip.codes(), (std::list<int>{4, 5, 6}));
    SetEvent(gate);
    ASSERT_TRUE(WorkerEnded(strip));
    // No instse entry, because the installer action never ran.
    EXPECT_EQ(strip.FormatStatTags(), CString(L"<bktag=1><opentorv=1>"));
  }
  EXPECT_TRUE(modules.Installer().empty()) << modules.Installer();
}

// The strip lives on the heap so that its destruction happens at a chosen moment, while the worker
// is still held. The worker then outlives the strip, finishes its single proxy call and ends by
// itself.
TEST(BankStrip, DestructionWhileAnActionWaitsAtTheGate) {
  Modules modules("default=iexplore.exe\nmorvanefiles=1\nmorvane=0\n");
  ProxyGate proxy(modules);
  HANDLE entered = proxy.entered, gate = proxy.gate;
  Page page;
  HANDLE worker = nullptr;
  {
    auto* strip = new CBankOptStatus;
    strip->baseFolder = modules.wrenbox.c_str();
    strip->browserPathLookup = NoBrowser;
    ASSERT_TRUE(strip->Start(page.hwnd, kNotify));
    ASSERT_TRUE(
        Pump([&] { return WaitForSingleObject(strip->workerHandle(), 0) == WAIT_OBJECT_0; }, strip->workerHandle()));
    strip->OnActionClick();
    ASSERT_EQ(WaitForSingleObject(entered, 10000), WAIT_OBJECT_0);
    // The duplicate keeps the thread observable after the strip and its own handle are gone.
    DuplicateHandle(GetCurrentProcess(), strip->workerHandle(), GetCurrentProcess(), &worker, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    delete strip;  // waits 500 ms, then lets go while the action still waits
  }
  // WAIT_TIMEOUT means the thread is still running, so the destructor returned without waiting for
  // it to finish.
  EXPECT_EQ(WaitForSingleObject(worker, 0), WAIT_TIMEOUT);
  SetEvent(gate);
  EXPECT_EQ(WaitForSingleObject(worker, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(modules.Proxy(), L"SetWebGuardState vt=22 value=1\n");
  CloseHandle(worker);
}

}  // namespace
