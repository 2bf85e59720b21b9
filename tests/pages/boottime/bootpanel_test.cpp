// The boot-time panel built from the sandbox theme's "BootTimeWnd.xml" under
// a test host element, with a recording owner window: its frame (elements,
// notices of the stand-in startup service, section mode, clicks, readiness
// reports, destruction) and its result view (pictures and marks by the beat
// percentage, the summary line by the boot time, the share face's corner).
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "boottime/bootcore.h"
#include "boottime/bootenv.h"
#include "boottime/resulttext.h"
#include "boottime/weavectrls.h"
#include "engine/entryhelpers.h"
#include "iface/suite/wbxplugin.h"
#include "module/system/osinfo.h"
#include "module/system/regmsg.h"
#include "pages/boottime/bootpanel.h"
#include "tests/boottime/bootweave_fixture.h"

namespace {

using namespace bootweave;

// The panel element spans 10,10 to 770,450, which is 760 by 440, the same size as the rectangle
// Build hands to Create. Its id 7 is the one Build looks up as the parent.
const wchar_t kHostLayout[] =
    LR"XML(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" x="20" y="20" width="780" height="460" background="#FFFFFF" title="boot panel">
  <panel id="7" rect="10,10,770,450"/>
</layout>
)XML";

// The owner: records the registered messages it is posted.
struct Owner {
  HWND hwnd = nullptr;
  // One list serves all owners, because the window procedure is a plain callback with no pointer
  // to its Owner. The constructor empties it, so only one owner should be observed at a time.
  static std::vector<UINT>& Seen() {
    static std::vector<UINT> seen;
    return seen;
  }
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Registered window messages are numbered from 0xC000 up, so this bound keeps ordinary window
    // traffic out of the list.
    if (m >= 0xC000) Seen().push_back(m);
    return DefWindowProcW(h, m, w, l);
  }
  Owner() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VeloxBootPanelTestOwner";
    // The class is never unregistered, so for a second Owner in the same process this call fails
    // because the class exists. The result is ignored since the first registration still serves
    // the CreateWindowW below.
    RegisterClassW(&wc);
    hwnd = CreateWindowW(wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    // Cleared last, so that messages left by an earlier owner or seen during window creation don't
    // count.
    Seen().clear();
  }
  ~Owner() { DestroyWindow(hwnd); }
  // Adds the comparison itself, 1 for a match and 0 otherwise. It sees only messages already
  // dispatched, so a posted report needs pumping before it is counted.
  int Count(UINT message) const {
    int n = 0;
    for (UINT m : Seen()) n += m == message;
    return n;
  }
};

// The stand-in kernel's startup service (object 97), loaded directly.
IStartOptimize2* StandInService() {
  // Loaded on the first call and kept for the life of the process, because the service objects run
  // code from this module and must not outlive it.
  static HMODULE kernel = LoadLibraryW((kSuite.Root() + L"\\WrenBox\\wbxkernl.dll").c_str());
  if (!kernel) return nullptr;
  auto entry = reinterpret_cast<PFN_WbxPlugin>(GetProcAddress(kernel, "WbxPlugin"));
  IWbxPlugin* object = nullptr;
  // A missing export, a failing entry or a null object all give null, which the caller asserts
  // against. On success the caller owns one reference and has to release it.
  if (!entry || FAILED(entry(kWbxStartOptimize, &object)) || !object) return nullptr;
  return static_cast<IStartOptimize2*>(object);
}

// Returns the whole file as wide text. A file that can't be opened, is empty or fails to convert
// gives an empty string, so callers check for that before they write a changed copy back.
std::wstring ReadUtf8File(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return std::wstring();
  std::string bytes(size_t(GetFileSize(f, nullptr)), '\0');
  DWORD read = 0;
  ReadFile(f, &bytes[0], DWORD(bytes.size()), &read, nullptr);
  CloseHandle(f);
  // The byte count is enough room, since UTF-8 never uses fewer bytes than UTF-16 uses units: 秒 is
  // three bytes and one unit. The excess is cut off once the real length is known.
  std::wstring text(bytes.size(), L'\0');
  int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), &text[0], int(text.size()));
  text.resize(size_t(n > 0 ? n : 0));
  return text;
}

// Gives each test a fresh host window, owner and system values. A typical test adjusts system,
// calls Build, sends the notice with code 5 to load the lists and the result, and then reads the
// elements back.
class BootPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BOOTWEAVE_IN_SUITE();
    velox_test::WriteUtf8(kSuite.ThemeFolder() + L"\\VeloxOpt\\TestPanelHost.xml", kHostLayout);
    host.reset(new HostWindow(kSuite.ThemeFolder() + L"\\VeloxOpt\\TestPanelHost.xml"));
    ASSERT_TRUE(host->root);
    owner.reset(new Owner);
    // 19990 ms is shown as 20.0 seconds in the summary and as 19.99 in the figure. The 64 percent
    // below lies in the green class, which starts at 60.
    system.bootTime = 19990;
    system.beatPercent = 64;
  }
  // The panel goes first because it sits under an element of the host and posts to the owner's
  // window. The two section files are removed so that the next test starts in list mode, and the
  // queue is drained so that no message of this test is left for it.
  void TearDown() override {
    panel.reset();
    owner.reset();
    host.reset();
    DeleteFileW((kSuite.Root() + L"\\Sollenby.dll").c_str());
    DeleteFileW((kSuite.Root() + L"\\Vantalbramlettoast.exe").c_str());
    DrainMessages();
  }
  // Replaces any earlier panel. The new object is constructed before the old one is destroyed, so
  // a test that needs the old one gone first resets it itself. A panel whose Create fails stays in
  // place for inspection.
  BOOL Build(IStartOptimize2* service = nullptr) {
    panel.reset(new CBootTimePanel);
    // Service and owner must be set before Create: in section mode Create builds the result and
    // posts both readiness reports without waiting for a notice.
    panel->SetStartupService(service);
    panel->SetOwnerWindow(owner->hwnd);
    RECT r = {0, 0, 760, 440};
    return panel->Create(host->Find(7), &r);
  }
  // Section mode needs both files, so they are written or deleted together. Two bytes of content
  // are enough for the check.
  void SectionFiles(bool present) {
    for (const wchar_t* name : {L"\\Sollenby.dll", L"\\Vantalbramlettoast.exe"}) {
      if (present)
        velox_test::WriteFileBytes(kSuite.Root() + name, "MZ");
      else
        DeleteFileW((kSuite.Root() + name).c_str());
    }
  }
  CComPtr<IWeaveElement> Find(WORD id) { return FindWeaveDescendant(CComPtr<IWeaveElement>(panel->Root()), id); }
  std::wstring Summary() { return TextOf(Find(CBootTimePanel::kSummaryId)); }
  // The reports are posted, so they arrive only while messages are pumped. It waits for at least
  // the given counts; tests that need exact numbers compare them afterwards.
  bool WaitReady(int left, int right) {
    return PumpUntil(
        [&] { return owner->Count(GetBootWndLeftOkMsg()) >= left && owner->Count(GetBootWndRightOkMsg()) >= right; });
  }

  // Declared before systemSlot, which holds its address: members are destroyed in reverse order,
  // so the override ends while system still exists. Tests change its fields directly, and the
  // panel code sees the new values through the pointer.
  BootPanelSystem system;
  HookSlot<const BootPanelSystem*>::Override systemSlot{BootPanelSystemForTesting(), &system};
  std::unique_ptr<HostWindow> host;
  std::unique_ptr<Owner> owner;
  std::unique_ptr<CBootTimePanel> panel;
};

// --- Frame ----------------------------------------------------------------------------------------

TEST_F(BootPanelTest, CreateBindsTheLayoutAndWaitsForTheService) {
  // A panel that is never created, to show that Create refuses a null parent and that destroying
  // such a panel is harmless.
  CBootTimePanel idle;
  EXPECT_FALSE(idle.Create(nullptr, nullptr));
  ASSERT_TRUE(Build());
  ASSERT_TRUE(panel->m_hWnd && IsWindow(panel->m_hWnd));
  // The panel's own window stays hidden and has no parent. It receives the notices and the hover
  // timer, while the visible content lives in the element tree under the host.
  EXPECT_FALSE(IsWindowVisible(panel->m_hWnd));
  EXPECT_TRUE(GetWindowLongW(panel->m_hWnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  EXPECT_EQ(GetParent(panel->m_hWnd), nullptr);
  RECT r = RectOf(panel->Root());
  EXPECT_EQ(r.right - r.left, 760);
  EXPECT_FALSE(Visible(Find(CBootTimePanel::kListContainerId)));
  EXPECT_FALSE(Visible(Find(CBootTimePanel::kRowTemplateId)));
  EXPECT_FALSE(Visible(Find(CBootTimePanel::kHeaderTemplateId)));
  EXPECT_FALSE(Visible(Find(CBootTimePanel::kSectionId)));
  EXPECT_TRUE(Visible(Find(CBootTimePanel::kSystemItemsCheckId)));
  EXPECT_EQ(TextOf(Find(CBootTimePanel::kSpeedCaptionId)), L"本次开机速度：");
  EXPECT_EQ(panel->BootTime(), 19990u);
  // List mode: nothing is built before the service's notice.
  EXPECT_FALSE(panel->ListsLoaded());
  // The result waits for the notice just as the lists do; only section mode builds it inside
  // Create.
  EXPECT_FALSE(panel->ResultBuilt());
  EXPECT_EQ(panel->Sinks().size(), 2u);  // check box and list container
  // The hover timer runs on the panel's window.
  EXPECT_TRUE(KillTimer(panel->m_hWnd, CBootTimePanel::kHoverTimerId));
  // KillTimer succeeds only for an existing timer, which is the proof wanted above, but it also
  // stops the timer, so it is started again for the rest of the panel's life.
  SetTimer(panel->m_hWnd, CBootTimePanel::kHoverTimerId, CBootTimePanel::kHoverPeriod, nullptr);
}

TEST_F(BootPanelTest, NoticesByCodeAndHighWord) {
  // The low word of wParam is the notice code and the high word a qualifier. Code 5 loads the
  // panel with any high word tried here, while code 4 takes effect only with 0xFFFE.
  ASSERT_TRUE(Build());
  const UINT notify = GetZorbZorbNotifyMsg();
  // These three are answered with 1 but change nothing: code 4 with the wrong high word twice,
  // then the right high word with an unhandled code.
  EXPECT_EQ(SendMessageW(panel->m_hWnd, notify, MAKEWPARAM(4, 0x1234), 0), 1);
  EXPECT_EQ(SendMessageW(panel->m_hWnd, notify, MAKEWPARAM(4, 0), 0), 1);
  EXPECT_EQ(SendMessageW(panel->m_hWnd, notify, MAKEWPARAM(7, 0xFFFE), 0), 1);
  EXPECT_FALSE(panel->ListsLoaded());
  EXPECT_EQ(panel->ResultBuildCount(), 0);
  // A baseline, not assumed to be zero, to show below that loading builds the summary again.
  const int summaries = panel->SummaryBuildCount();

  EXPECT_EQ(SendMessageW(panel->m_hWnd, notify, MAKEWPARAM(5, 0xABCD), 0), 1);
  EXPECT_TRUE(panel->ListsLoaded());
  EXPECT_TRUE(panel->ResultBuilt());
  EXPECT_EQ(panel->ResultBuildCount(), 1);
  ASSERT_TRUE(WaitReady(1, 1));
  // The wait accepts more than one report, so the exact counts are checked separately.
  EXPECT_EQ(owner->Count(GetBootWndLeftOkMsg()), 1);
  EXPECT_EQ(owner->Count(GetBootWndRightOkMsg()), 1);

  // A change notice rebuilds only the summary, every time.
  const int before = panel->SummaryBuildCount();
  EXPECT_GT(before, summaries);
  SendMessageW(panel->m_hWnd, notify, MAKEWPARAM(4, 0xFFFE), 0);
  SendMessageW(panel->m_hWnd, notify, MAKEWPARAM(4, 0xFFFE), 0);
  // SendMessage returns after the panel has handled the notice, so the counter can be read without
  // pumping.
  EXPECT_EQ(panel->SummaryBuildCount(), before + 2);
  EXPECT_EQ(panel->ResultBuildCount(), 1);
  // A repeated code 5 must not report readiness again. Draining first gives a wrongly posted
  // second report the chance to be counted.
  SendMessageW(panel->m_hWnd, notify, MAKEWPARAM(5, 0), 0);
  DrainMessages();
  EXPECT_EQ(owner->Count(GetBootWndLeftOkMsg()), 1);
  EXPECT_EQ(owner->Count(GetBootWndRightOkMsg()), 1);
}

TEST_F(BootPanelTest, TheStandInServicesNoticeLoadsThePanel) {
  // This test sends no notice itself. The panel loads only if the service, once attached, notifies
  // the panel's window.
  IStartOptimize2* service = StandInService();
  ASSERT_TRUE(service);
  ASSERT_TRUE(Build(service));
  service->Release();  // the panel holds its own reference
  EXPECT_EQ(panel->StartupService(), service);
  ASSERT_TRUE(WaitReady(1, 1));
  EXPECT_TRUE(panel->ListsLoaded());
  const int32_t starting = CountBootStartingEntries(service);
  EXPECT_GT(starting, 0);
  EXPECT_EQ(Summary(), L"本次共有" + std::to_wstring(starting) + L"个程序开机启动，开机用时20.0秒");
  EXPECT_EQ(TextOf(Find(CBootTimePanel::kCountLineId)), std::to_wstring(starting) + L"个");
  EXPECT_EQ(TextOf(Find(CBootTimePanel::kCountCaptionId)), L"开机启动项：");
}

TEST_F(BootPanelTest, SectionModeByOsSwitchAndFiles) {
  const std::wstring ini = kSuite.Root() + L"\\TestCoravels.ini";
  // The first two rows turn the section on: Windows 8 class, not Windows 10, both files present,
  // and the switch either 1 or absent. Each later row breaks exactly one of these conditions and
  // must turn it off.
  struct Case {
    int osClass, windows10;
    const wchar_t* toast;  // NULL: no value
    bool files;
    BOOL on;
  } cases[] = {
      {kOsWin8OrLater, 0, L"1", true, TRUE},   {kOsWin8OrLater, 0, nullptr, true, TRUE},
      {kOsWin8OrLater, 1, L"1", true, FALSE},  {kOsWin8OrLater, 0, L"0", true, FALSE},
      {kOsWin8OrLater, 0, L"1", false, FALSE}, {kOsWin7, 0, L"1", true, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.osClass << " " << c.windows10 << " " << (c.toast ? c.toast : L"-") << " "
                                    << c.files);
    system.osClass = c.osClass;
    system.windows10 = c.windows10;
    system.windows81 = 1;
    // Only the pointer is stored, so the string must stay alive and unchanged while the section
    // check reads it.
    system.coravelsIni = ini.c_str();
    // Starts each row without the file, so that the row with a null toast really has no value
    // instead of the previous row's.
    DeleteFileW(ini.c_str());
    if (c.toast) WritePrivateProfileStringW(L"bramlet", L"win8toastenabled", c.toast, ini.c_str());
    SectionFiles(c.files);
    EXPECT_EQ(ShouldShowStartScreenSection(), c.on);
    EXPECT_EQ(ShouldHideStartScreenSection(), !c.on);
  }
  // Section on: the section replaces the list and both halves report at once.
  system.osClass = kOsWin8OrLater;
  system.windows10 = 0;
  WritePrivateProfileStringW(L"bramlet", L"win8toastenabled", L"1", ini.c_str());
  SectionFiles(true);
  // Leaves only the reports of the following Build, whose order is checked by index below.
  Owner::Seen().clear();
  ASSERT_TRUE(Build());
  EXPECT_TRUE(panel->SectionOn());
  EXPECT_FALSE(Visible(Find(CBootTimePanel::kSystemItemsCheckId)));
  EXPECT_TRUE(Visible(Find(CBootTimePanel::kSectionId)));
  EXPECT_TRUE(panel->ResultBuilt());
  // The lists are never loaded in this mode, yet the left report is still sent, so the owner isn't
  // left waiting for it.
  EXPECT_FALSE(panel->ListsLoaded());
  EXPECT_EQ(Summary(), L"您正在使用Win8.1，可以选择开机后进入的界面");
  EXPECT_EQ(TextOf(Find(CBootTimePanel::kCountCaptionId)), L"操作系统：");
  EXPECT_EQ(TextOf(Find(CBootTimePanel::kCountLineId)), L"Windows 8.1");
  // Both reports now, then the result's own report forwarded from the
  // panel's window: right_ok twice.
  EXPECT_EQ(owner->Count(GetBootWndLeftOkMsg()), 0);
  ASSERT_TRUE(PumpUntil([&] { return owner->Count(GetBootWndRightOkMsg()) >= 2; }));
  EXPECT_EQ(owner->Count(GetBootWndLeftOkMsg()), 1);
  // One left and two right reports make three. Asserting the size also guards the indexing below.
  ASSERT_GE(Owner::Seen().size(), 3u);
  EXPECT_EQ(Owner::Seen()[0], GetBootWndLeftOkMsg());
  EXPECT_EQ(Owner::Seen()[1], GetBootWndRightOkMsg());
  panel.reset();
  // Only the wording depends on this value: the section stays on, and the texts change from 8.1 to
  // 8.
  system.windows81 = 0;
  ASSERT_TRUE(Build());
  EXPECT_EQ(Summary(), L"您正在使用Win8，可以选择开机后进入的界面");
  EXPECT_EQ(TextOf(Find(CBootTimePanel::kCountLineId)), L"Windows 8");
  DeleteFileW(ini.c_str());
}

TEST_F(BootPanelTest, ALayoutWithoutTheSectionFailsWithTreeAndWindowKept) {
  const std::wstring path = kSuite.ThemeFolder() + L"\\VeloxOpt\\BootTimeWnd.xml";
  const std::wstring original = ReadUtf8File(path);
  ASSERT_FALSE(original.empty());
  std::wstring changed = original;
  size_t at = changed.find(L"id=\"0xC5E\"");
  ASSERT_NE(at, std::wstring::npos);
  // The searched text is ten characters long and so is its replacement. With the id changed, the
  // panel can't find its section element and Create must fail.
  changed.replace(at, 10, L"id=\"0xC5D\"");
  velox_test::WriteUtf8(path, changed.c_str());
  BOOL created = Build();
  // Restored before any expectation is checked, so a failure here can't leave the altered layout
  // for the tests that follow.
  velox_test::WriteUtf8(path, original.c_str());
  EXPECT_FALSE(created);
  // A failed Create doesn't undo its work: the tree and the window remain, and it is the
  // destructor that removes them, as the last check shows.
  EXPECT_TRUE(panel->Root());
  EXPECT_TRUE(panel->m_hWnd && IsWindow(panel->m_hWnd));
  HWND window = panel->m_hWnd;
  panel.reset();
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(BootPanelTest, ClicksByElement) {
  ASSERT_TRUE(Build());
  // Static because the launcher lambda captures nothing and can reach only such variables. They
  // are reset below, as they keep their values if the test runs again in the same process.
  static int launches = 0;
  static HWND launchedFor = nullptr;
  launches = 0;
  // Replaces the real share launcher with a counter. The returned object is held in a local so
  // that the replacement covers the whole test.
  auto launcher = OverrideHook(BootPanelShareLauncherForTesting(), [](CBootTimePanel*, HWND window, IStartOptimize2*) {
    ++launches;
    launchedFor = window;
  });
  struct Case {
    UINT message, wParam;
    bool withElement;
    LONG result;
    int launches;
  } cases[] = {
      {WM_COMMAND, CBootTimePanel::kDisableButtonId, false, 0, 0},
      {WM_COMMAND, CBootTimePanel::kShareButtonId, false, 1, 1},
      {WM_COMMAND, MAKEWPARAM(CBootTimePanel::kShareButtonId, 1), false, 0, 1},
      {WM_NOTIFY, CBootTimePanel::kShareButtonId, false, 0, 1},
      {WM_COMMAND, CBootTimePanel::kSystemItemsCheckId, false, 0, 1},
      {WM_COMMAND, CBootTimePanel::kModernRadioId, false, 0, 1},
      {WM_COMMAND, CBootTimePanel::kDesktopRadioId, false, 0, 1},
      {WM_COMMAND, 4000, false, 0, 1},
  };
  // The launches column is a running total, so it stays at 1 after the second row. Only WM_COMMAND
  // with the bare share id, meaning a zero notification code, launches and returns 1; the same id
  // with high word 1 or under WM_NOTIFY is ignored.
  for (const Case& c : cases) {
    EXPECT_EQ(panel->OnWeaveMessage(c.message, c.wParam, 0, nullptr), c.result) << c.wParam;
    EXPECT_EQ(launches, c.launches) << c.wParam;
  }
  EXPECT_EQ(launchedFor, panel->m_hWnd);
  // A real click on the share button reaches the panel through its sink.
  SendMessageW(panel->m_hWnd, GetZorbZorbNotifyMsg(), MAKEWPARAM(5, 0), 0);
  // The host has to be on screen for a real click to reach it. The notice before it matters too,
  // since Create alone attaches sinks only to the check box and the list container.
  ShowWindow(host->hwnd, SW_SHOWNOACTIVATE);
  ClickAt(ScreenPointIn(panel->Root(), host->hwnd, CBootTimePanel::kShareButtonId, 10, 10));
  // The count reaches 2: one launch from the table and one from this click.
  EXPECT_TRUE(PumpUntil([&] { return launches == 2; }, 3000));
}

TEST_F(BootPanelTest, DestructionStopsTheTimerAndUnadvisesBeforeTheElementsGo) {
  ASSERT_TRUE(Build());
  SendMessageW(panel->m_hWnd, GetZorbZorbNotifyMsg(), MAKEWPARAM(5, 0), 0);
  auto sinks = EngineFn<PFN_SandboxWeaveSinkCount>("SandboxWeaveSinkCount");
  // An own reference keeps the element tree alive after the panel is gone, so that the sink counts
  // can still be asked for.
  CComPtr<IWeaveElement> root = panel->Root();
  EXPECT_EQ(sinks(root, CBootTimePanel::kShareButtonId), 1);
  EXPECT_EQ(sinks(root, CBootTimePanel::kSystemItemsCheckId), 1);
  HWND window = panel->m_hWnd;
  panel.reset();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(sinks(root, CBootTimePanel::kShareButtonId), 0);
  EXPECT_EQ(sinks(root, CBootTimePanel::kSystemItemsCheckId), 0);
  EXPECT_EQ(sinks(root, CBootTimePanel::kListContainerId), 0);
  // Lets leftover messages run now, when the panel no longer exists, so that one still aimed at it
  // would show up in this test.
  DrainMessages();
}

// --- Result view ----------------------------------------------------------------------------------

TEST_F(BootPanelTest, PicturesAndMarksByBeatPercentage) {
  // The percentages sit on the class edges: 60 is the lowest green, 31 the lowest blue and 30 the
  // highest red. Only red shows the cup.
  struct Case {
    int32_t p;
    const wchar_t *digits, *face, *text, *tag;
    BOOL cup;
    const wchar_t* shot;
  } cases[] = {
      {60, L"IDR_PIC_NUM_GREEN", L"face_happy.png", L"text_good.png", L"tag_green.png", FALSE, L"bootpanel_green.png"},
      {31, L"IDR_PIC_NUM_BLUE", L"face_blue.png", L"text_normal.png", L"tag_blue.png", FALSE, L"bootpanel_blue.png"},
      {30, L"IDR_PIC_NUM_RED", L"face_sad.png", L"text_bad.png", L"tag_red.png", TRUE, L"bootpanel_red.png"},
  };
  ShowWindow(host->hwnd, SW_SHOWNOACTIVATE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    system.beatPercent = c.p;
    ASSERT_TRUE(Build());
    SendMessageW(panel->m_hWnd, GetZorbZorbNotifyMsg(), MAKEWPARAM(5, 0), 0);
    EXPECT_EQ(CBootTimePanel::GetNumberPicture(), c.digits);
    CBootTimeStarBarCtrl* bar = panel->RatingBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->m_cup, c.cup);
    EXPECT_EQ(bar->m_secondCount, StarBarCountFor(c.p));
    // The two kinds of mark together make five, so the first count is whatever the second leaves
    // over.
    EXPECT_EQ(bar->m_firstCount, 5 - StarBarCountFor(c.p));
    EXPECT_TRUE(bar->m_firstMark.IsSet() && bar->m_secondMark.IsSet() && bar->m_background.IsSet());
    ASSERT_TRUE(bar->Label());
    {
      // The label takes its text when the bar is drawn.
      Canvas any(8, 8);
      // The canvas content doesn't matter here; any drawing makes the bar set its label.
      bar->OnDraw(any.dc(), 0);
    }
    // Without this check, two empty strings would pass the comparison below.
    EXPECT_FALSE(GetResultLevelTitle().IsEmpty());
    EXPECT_EQ(TextOf(bar->Label()), std::wstring(GetResultLevelTitle().GetString()));
    EXPECT_NE(DumpWeaveTree(Find(CBootTimePanel::kShareFaceId)).find(c.face), std::wstring::npos);
    EXPECT_NE(DumpWeaveTree(Find(CBootTimePanel::kShareTextId)).find(c.text), std::wstring::npos);
    EXPECT_NE(DumpWeaveTree(Find(CBootTimePanel::kSpeedTagId)).find(c.tag), std::wstring::npos);
    EXPECT_EQ(TextOf(Find(CBootTimePanel::kSpeedWordId)), std::wstring(LoadBootSpeedWord().GetString()));
    EXPECT_EQ(TextOf(Find(CBootTimePanel::kBeatLineId)), L"击败了全国" + std::to_wstring(c.p) + L"%的电脑");

    // The figure draws its first digit (the 1 of 19.99) from the strip of
    // the colour class: each digit of each strip has its own colour.
    CBootTimeCtrl* figure = panel->BootTimeFigure();
    ASSERT_TRUE(figure);
    EXPECT_EQ(figure->m_bootTime, 19990u);
    EXPECT_EQ(figure->m_digits.width, 18);
    RECT fr = RectOf(figure->Element());
    // The figure draws at its element's own position, so the canvas has to reach past the
    // element's right and bottom edges.
    Canvas canvas(fr.right + 20, fr.bottom + 20);
    figure->OnDraw(canvas.dc(), 0);
    const COLORREF one = c.p >= 60 ? RGB(0, 110, 41) : c.p >= 31 ? RGB(21, 61, 160) : RGB(160, 31, 21);
    const int x0 = fr.left + 36 + 10;  // after the title picture
    bool found = false;
    for (int y = fr.top; y < fr.top + 28 && !found; ++y)
      for (int x = x0; x < x0 + 18 && !found; ++x) found = canvas.At(x, y) == one;
    EXPECT_TRUE(found);

    // The share face sits in the result area's bottom-right corner at its
    // picture's size.
    RECT area = RectOf(panel->ResultArea()), face = RectOf(Find(CBootTimePanel::kShareFaceId));
    // The face's rectangle is relative to the result area, so its right and bottom edges are
    // compared with the area's width and height, not with its coordinates.
    EXPECT_EQ(face.right, area.right - area.left);
    EXPECT_EQ(face.bottom, area.bottom - area.top);
    EXPECT_EQ(face.right - face.left, 64);
    EXPECT_EQ(face.bottom - face.top, 64);

    PumpUntil([] { return false; }, 50);  // lets the engine paint before the shot
    RECT shot = {};
    GetWindowRect(host->hwnd, &shot);
    SaveWindowsPng(shot, {host->hwnd}, c.shot);
  }
}

TEST_F(BootPanelTest, SummaryLineByBootTime) {
  // Below 20000 ms the time has one decimal, from there on whole seconds: 125000 is 2 minutes and
  // 5 seconds, and 120000 has no seconds left and takes the minutes-only wording. 19999 rounds up
  // to 20.0, but 9950 gives 9.9, as the nearest binary value to 9.95 lies just below it. 0 and 800
  // give no text.
  struct Case {
    int64_t ms;
    const wchar_t* text;
  } cases[] = {
      {19999, L"开机用时20.0秒"},
      {20000, L"开机用时20秒"},
      {125000, L"开机用时2分5秒"},
      {120000, L"开机用时2分钟"},
      {800, L""},
      {9950, L"开机用时9.9秒"},
      {0, L""},
      {660000, L"开机用时11分钟"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    system.bootTime = c.ms;
    ASSERT_TRUE(Build());
    SendMessageW(panel->m_hWnd, GetZorbZorbNotifyMsg(), MAKEWPARAM(5, 0), 0);
    // No service: no entry starts at boot, the line is the time part alone.
    EXPECT_EQ(Summary(), c.text);
  }
}

TEST_F(BootPanelTest, ThemeFormatsThatDoNotMatchTheirArgumentsStandAsWritten) {
  const std::wstring path = kSuite.ThemeFolder() + L"\\VeloxOpt\\BootTimeWnd.xml";
  const std::wstring original = ReadUtf8File(path);
  ASSERT_FALSE(original.empty());
  std::wstring changed = original;
  // A failed assertion in here leaves only the lambda. The test is marked as failed but goes on,
  // so the layout is still restored.
  auto replace = [&](const std::wstring& from, const std::wstring& to) {
    size_t at = changed.find(from);
    ASSERT_NE(at, std::wstring::npos) << Utf8(from);
    changed.replace(at, from.size(), to);
  };
  // The angle brackets tie the match to an element's complete text. The three changes swap the
  // argument types, replace a number by a string and add a %n, none of which may reach a
  // formatting call with the panel's arguments.
  replace(L">%s%d秒<", L">%d%s秒<");
  replace(L">击败了全国%d%%的电脑<", L">击败了%s的电脑%n<");
  replace(L">%d个<", L">%s个<");
  velox_test::WriteUtf8(path, changed.c_str());
  // 125000 ms has both minutes and seconds, which selects the format changed first.
  system.bootTime = 125000;
  BOOL built = Build();
  velox_test::WriteUtf8(path, original.c_str());
  ASSERT_TRUE(built);
  SendMessageW(panel->m_hWnd, GetZorbZorbNotifyMsg(), MAKEWPARAM(5, 0), 0);
  // Only the mismatched part stands as written; the wording in front of it is still added.
  EXPECT_EQ(Summary(), L"开机用时%d%s秒");
  EXPECT_EQ(TextOf(Find(CBootTimePanel::kBeatLineId)), L"击败了%s的电脑%n");
  EXPECT_EQ(TextOf(Find(CBootTimePanel::kCountLineId)), L"%s个");
}

TEST_F(BootPanelTest, SummarySentenceLosesItsLineBreaks) {
  ASSERT_TRUE(Build());
  SendMessageW(panel->m_hWnd, GetZorbZorbNotifyMsg(), MAKEWPARAM(5, 0), 0);
  std::wstring sentence = TextOf(Find(CBootTimePanel::kSentenceId));
  CString expected = GetResultSummarySentence();
  // The sentence carries $n as its line break mark, and the panel's element must show the text
  // with the marks removed and nothing put in their place.
  expected.Replace(L"$n", L"");
  EXPECT_FALSE(sentence.empty());
  EXPECT_EQ(sentence.find(L"$n"), std::wstring::npos);
  EXPECT_EQ(sentence, std::wstring(expected.GetString()));
}

TEST(BootPanelSuite, CasesPassInAFixtureSuite) {
  // Inside the copied suite the cases run directly, so this test steps aside there; otherwise the
  // copy would start another copy.
  if (kSuite.InCopy()) GTEST_SKIP() << "the copy runs the cases themselves";
  // The filter names the case suites but not this one.
  RunCasesInFixtureSuite(L"BootPanelTest.*:BootListsTest.*:Win8RowTest.*:SectionTest.*:MainPageTest.*:DisableTest.*");
}

}  // namespace
