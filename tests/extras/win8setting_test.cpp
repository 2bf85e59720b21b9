// The start-screen setting window in real windows with real pointer input:
// its rows by system class, switching through the store (seen in the
// registry), the hover tips and their lifetime, and screenshots.
#include "extras/win8setting.h"

#include <shlwapi.h>

#include <string>

#include "boottime/svchelper.h"
#include "extras/startscreen.h"
#include "tests/extras/startscreen_keys.h"
#include "tests/ui/framework/framework_harness.h"
#include "ui/framework/fonts.h"
#include "ui/framework/skintable.h"

namespace {

using namespace startscreen_test;

// Tests read -1 here as "no such value", which keeps an untouched registry apart from an explicit
// 0 written by a switch.
long long Bypass() { return ReadValue(HKEY_LOCAL_MACHINE, kWrenbox, L"BypassMetroDesktop"); }

// The starter thread's service calls: the first one says it ran.
class FakeServiceControl : public IServiceControl {
 public:
  // Manual reset, initially unset: once the starter thread has signalled, the event stays set, so
  // a test that begins waiting late still sees it.
  FakeServiceControl() : ran(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~FakeServiceControl() { CloseHandle(ran); }
  SC_HANDLE OpenManager(DWORD) override {
    // The call may come from the starter thread while the test waits on its own, so it is reported
    // by an event. The null manager handle then makes the opening look failed, and no real service
    // is involved.
    SetEvent(ran);
    return nullptr;
  }
  SC_HANDLE OpenService(SC_HANDLE, const wchar_t*, DWORD) override { return nullptr; }
  BOOL QueryStatus(SC_HANDLE, SERVICE_STATUS*) override { return FALSE; }
  BOOL Start(SC_HANDLE) override { return FALSE; }
  BOOL ChangeStartType(SC_HANDLE, DWORD) override { return FALSE; }
  BOOL Control(SC_HANDLE, DWORD, SERVICE_STATUS*) override { return FALSE; }
  BOOL Close(SC_HANDLE) override { return TRUE; }
  HANDLE ran;
};

// Paints the window and its children at once instead of waiting for WM_PAINT, then flushes GDI's
// batch, so that a screenshot taken next holds finished pixels.
void Settle(HWND w) {
  RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  GdiFlush();
}

// Each test declares its CWndWin8Setting locally, so that window is gone before TearDown destroys
// the host. The registry is cleared on both sides of a test: before, because an aborted run may
// have left values, and after, to leave none behind.
class Win8Setting : public fw_test::SkinTablesTest {
 protected:
  void SetUp() override {
    ClearStore();
    ASSERT_TRUE(m_host.Open(40, 40, 600, 240));
  }
  void TearDown() override {
    if (m_host.m_hWnd) m_host.DestroyWindow();
    ClearStore();
  }
  // Only the start page key is deleted whole. From the other two keys a single value goes, and
  // whatever else they hold stays. Results are ignored because a missing key or value is already
  // the wanted state.
  static void ClearStore() {
    SHDeleteKeyW(HKEY_CURRENT_USER, kStartPage);
    SHDeleteValueW(HKEY_CURRENT_USER, kAdvanced, L"EnableStartMenu");
    SHDeleteValueW(HKEY_LOCAL_MACHINE, kWrenbox, L"BypassMetroDesktop");
  }
  // The window as the boot-time pane makes it: a child with an empty
  // rectangle, sized afterwards.
  HWND Make(CWndWin8Setting& w) {
    RECT empty = {};
    HWND h = w.Create(m_host, empty);
    if (h) {
      SetWindowPos(h, nullptr, 10, 10, 560, 200, SWP_NOZORDER);
      Settle(h);
    }
    return h;
  }
  // The cast is unchecked, so the row must be one whose kWin8Radio child is a check box. A null
  // child stays null.
  static CWbxCheckBox* Radio(CWndWin8Setting& w, int row) {
    return static_cast<CWbxCheckBox*>(w.RowChild(row, kWin8Radio));
  }
  // A missing child counts as hidden, so Badges gives '0' for it instead of crashing.
  static bool Visible(CWndWin8Setting& w, int row, int child) {
    CWbxWnd* c = w.RowChild(row, child);
    return c && c->IsVisible();
  }
  // Which badges show: current 5503, restart 5503, current 5504, restart 5504.
  static std::string Badges(CWndWin8Setting& w) {
    // For example "0010" means that only the desktop row's current badge shows, and "0100" only
    // the modern row's restart badge.
    std::string s;
    for (int row : {kWin8ModernRowId, kWin8DesktopRowId})
      for (int child : {kWin8CurrentBadge, kWin8RestartBadge}) s += Visible(w, row, child) ? '1' : '0';
    return s;
  }
  // A point of a row in screen coordinates, x from the row's left.
  static POINT RowPoint(CWndWin8Setting& w, int row, int x, int y) {
    // The list box is asked for the item's rectangle by index, so the row id is translated first.
    // The rectangle is in the list's client coordinates, hence the final conversion to the screen.
    RECT r = {};
    SendMessageW(w.List(), LB_GETITEMRECT, w.List().FindItemIndex(row), reinterpret_cast<LPARAM>(&r));
    return fw_test::ToScreen(w.List(), {r.left + x, r.top + y});
  }
  // A real click on a row's radio; returns once its command was handled.
  static bool ClickRadio(CWndWin8Setting& w, int row) {
    CWbxCheckBox* radio = Radio(w, row);
    if (!radio) return false;
    // Aims at the middle of the radio's width, 4 pixels below its top edge.
    POINT p = RowPoint(w, row, radio->m_rect.left + radio->Width() / 2, radio->m_rect.top + 4);
    if (!fw_test::MovePointer(p)) return false;
    fw_test::SendButton(true);
    // The press must be seen before the release is sent. Otherwise the last wait could find
    // m_pressed still FALSE from before the click and return with nothing handled.
    if (!fw_test::PumpUntil([&] { return radio->m_pressed != FALSE; })) return false;
    fw_test::SendButton(false);
    return fw_test::PumpUntil([&] { return radio->m_pressed == FALSE; });
  }
  // False in three cases: no tip object for the row yet, an object without a window, or a window
  // that is hidden.
  static bool TipShown(CWndWin8Setting& w, int row) {
    CWndBootStyleWrap* tip = w.StyleTip(row);
    return tip && tip->m_hWnd && IsWindowVisible(tip->m_hWnd);
  }

  HookSlot<StartScreenClassFn>::Override m_class{StartScreenClassForTesting(), InjectedClass};
  FakeServiceControl m_scm;
  // Declared after m_scm because it holds its address. Members are destroyed in reverse, so the
  // slot is restored before the fake it points to goes away.
  HookSlot<IServiceControl*>::Override m_scmSlot{ServiceControlForTesting(), &m_scm};
  fw_test::CTestHost m_host;
};

// The first case starts with the bypass value at 1 and expects the desktop row ticked. The second
// starts with an empty store and expects the modern row ticked.
TEST_F(Win8Setting, RowsFollowTheSystemClassAndState) {
  struct Case {
    StartScreenClass cls;
    bool bypass;  // Windows 8: "BypassMetroDesktop" 1
    bool desktopTicked;
    int modernBadgeX;
    const wchar_t* modernLabel;
    const wchar_t* title;
    const wchar_t* shot;
  } cases[] = {
      {kStartScreenWin8, true, true, 330,
       L"\x4ee5 Modern\x5c4f \x4e3a\x5f00\x59cb\x5c4f\xff08Windows 8 \x9ed8\x8ba4\xff09",
       L"\x6211\x7684 Windows 8 \x5f00\x59cb\x5c4f\xff1a", L"win8_setting_8.png"},
      {kStartScreenWin81, false, false, 220, L"\x4ee5 Modern\x5c4f \x4e3a\x5f00\x59cb\x5c4f",
       L"\x6211\x7684 Windows 8.1 \x5f00\x59cb\x5c4f\xff1a", L"win8_setting_81.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    // The class and the registry values are set before Make, because the window takes its starting
    // mode when it is created.
    g_class = c.cls;
    ClearStore();
    if (c.bypass) WriteDword(HKEY_LOCAL_MACHINE, kWrenbox, L"BypassMetroDesktop", 1);
    // The event is still set from the previous case; without the reset, the second wait would
    // succeed even if no thread had run.
    ResetEvent(m_scm.ran);
    CWndWin8Setting w;
    ASSERT_TRUE(Make(w));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(m_scm.ran, 5000)) << "the starter thread runs";
    EXPECT_NE(INVALID_HANDLE_VALUE, w.StarterThread());

    EXPECT_EQ(c.title, w.Title().Text());
    EXPECT_EQ(80, w.Title().m_rect.left);
    EXPECT_EQ(12, w.Title().m_rect.top);
    RECT list = {};
    GetWindowRect(w.List(), &list);
    // A null source window means screen coordinates; the rectangle is passed as two points and
    // ends up relative to the setting window.
    MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&list), 2);
    EXPECT_EQ(0, list.left);
    EXPECT_EQ(29, list.top);
    // The choice is carried by the radios, so the list box itself must not select rows.
    EXPECT_TRUE(GetWindowLongW(w.List(), GWL_STYLE) & LBS_NOSEL);
    ASSERT_EQ(2, w.List().GetCount());
    EXPECT_EQ(0, w.List().FindItemIndex(kWin8ModernRowId));
    EXPECT_EQ(1, w.List().FindItemIndex(kWin8DesktopRowId));

    EXPECT_EQ(c.desktopTicked, Radio(w, kWin8DesktopRowId)->m_ticked != FALSE);
    EXPECT_EQ(!c.desktopTicked, Radio(w, kWin8ModernRowId)->m_ticked != FALSE);
    EXPECT_EQ(kWin8ModernRadioId, int(Radio(w, kWin8ModernRowId)->m_id));
    EXPECT_EQ(kWin8DesktopRadioId, int(Radio(w, kWin8DesktopRowId)->m_id));
    EXPECT_EQ(c.desktopTicked ? "0010" : "1000", Badges(w));
    auto* label = static_cast<CWbxTextWnd*>(w.RowChild(kWin8ModernRowId, kWin8Label));
    EXPECT_EQ(c.modernLabel, label->Text());
    // A row's two badges share one position, which works as long as only one of them shows. The
    // modern row's badge starts at 330 after the longer label and at 220 after the shorter one,
    // while the desktop row's stays at 303.
    for (int child : {kWin8CurrentBadge, kWin8RestartBadge}) {
      EXPECT_EQ(c.modernBadgeX, w.RowChild(kWin8ModernRowId, child)->m_rect.left);
      EXPECT_EQ(303, w.RowChild(kWin8DesktopRowId, child)->m_rect.left);
      EXPECT_EQ(10, w.RowChild(kWin8DesktopRowId, child)->m_rect.top);
    }
    auto* badge = static_cast<CMetroItemTip*>(w.RowChild(kWin8DesktopRowId, kWin8RestartBadge));
    EXPECT_EQ(L"\x91cd\x542f\x7535\x8111\x751f\x6548", badge->Text());  // 重启电脑生效
    SIZE text = {};
    MeasureTextExtent(badge->Text().c_str(), int(badge->Text().size()), g_FontTable[2], &text);
    // The badge is as wide as its text plus 20 pixels: a text of 84 would give 104.
    EXPECT_EQ(text.cx + 20, badge->Width());
    EXPECT_EQ(24, badge->Height());
    // Nothing is written by just looking.
    EXPECT_EQ(c.bypass ? 1 : -1, Bypass());
    EXPECT_EQ(-1, ReadValue(HKEY_CURRENT_USER, kStartPage, L"OpenAtLogon"));
    Settle(w);
    EXPECT_TRUE(fw_test::SaveScreenOf(w, c.shot));
  }
}

// The badges go through "1000", again "1000", "0001" and "0100", so each click is checked against
// the state the previous one left.
TEST_F(Win8Setting, ClicksSwitchThroughTheStore) {
  g_class = kStartScreenWin8;  // the store's Windows 8 branch: "BypassMetroDesktop"
  CWndWin8Setting w;
  ASSERT_TRUE(Make(w));
  ASSERT_EQ("1000", Badges(w));

  // The ticked row: nothing written, no badge changes.
  ASSERT_TRUE(ClickRadio(w, kWin8ModernRowId));
  // Still absent, not 0: clicking the ticked row must not even write the value that matches it.
  EXPECT_EQ(-1, Bypass());
  EXPECT_EQ("1000", Badges(w));
  EXPECT_TRUE(Radio(w, kWin8ModernRowId)->m_ticked);

  ASSERT_TRUE(ClickRadio(w, kWin8DesktopRowId));
  EXPECT_EQ(1, Bypass());
  EXPECT_EQ("0001", Badges(w));
  EXPECT_FALSE(Radio(w, kWin8ModernRowId)->m_ticked);
  EXPECT_TRUE(Radio(w, kWin8DesktopRowId)->m_ticked);

  // Back to the mode found at creation: only that row says restart.
  ASSERT_TRUE(ClickRadio(w, kWin8ModernRowId));
  // Switching back writes 0 and does not delete the value, so the registry does not return to its
  // first state.
  EXPECT_EQ(0, Bypass());
  EXPECT_EQ("0100", Badges(w));
  EXPECT_FALSE(Radio(w, kWin8DesktopRowId)->m_ticked);
  // The screen corner lies outside the host window. Waiting until no row is hot keeps the hover
  // highlight out of the screenshot.
  ASSERT_TRUE(fw_test::MovePointer({0, 0}));
  ASSERT_TRUE(fw_test::PumpUntil([&] { return w.List().HotRow() < 0; }));
  Settle(w);
  EXPECT_TRUE(fw_test::SaveScreenOf(w, L"win8_setting_switched.png"));
}

// A switch the store cannot write: the radios stay as clicked and the badges
// as they were.
TEST_F(Win8Setting, ARefusedSwitchLeavesTheBadges) {
  g_class = kStartScreenWin8;
  CWndWin8Setting w;
  ASSERT_TRUE(Make(w));
  ASSERT_EQ("1000", Badges(w));
  {
    // Writes are refused only around the click; the scope ends before the registry is read back.
    RefusedMachineWrites refused;
    ASSERT_TRUE(ClickRadio(w, kWin8DesktopRowId));
  }
  EXPECT_EQ(-1, Bypass());
  EXPECT_EQ("1000", Badges(w));
  // The ticks follow the click whatever the store answers, so here the desktop row is ticked while
  // the modern row keeps its current badge.
  EXPECT_FALSE(Radio(w, kWin8ModernRowId)->m_ticked);
  EXPECT_TRUE(Radio(w, kWin8DesktopRowId)->m_ticked);
  // Parks the pointer so that the next test's window, opened at the same place, does not start out
  // under it.
  ASSERT_TRUE(fw_test::MovePointer({0, 0}));
}

TEST_F(Win8Setting, HoverShowsTheRowsStyleTip) {
  g_class = kStartScreenWin81;
  CWndWin8Setting w;
  ASSERT_TRUE(Make(w));
  // Starts off the list, so that the following move really enters a row.
  ASSERT_TRUE(fw_test::MovePointer({0, 0}));

  // Resting on the start-screen row: its tip, near the cursor.
  POINT onModern = RowPoint(w, kWin8ModernRowId, 10, 30);
  ASSERT_TRUE(fw_test::MovePointer(onModern));
  ASSERT_TRUE(fw_test::PumpUntil([&] { return TipShown(w, kWin8ModernRowId); }));
  CWndBootStyleWrap* modern = w.StyleTip(kWin8ModernRowId);
  EXPECT_EQ(kBootStyleMetro, modern->m_style);
  RECT r = {};
  GetWindowRect(modern->m_hWnd, &r);
  // The frame opens 20 pixels right of and below the cursor.
  EXPECT_EQ(onModern.x + 20, r.left);
  EXPECT_EQ(onModern.y + 20, r.top);
  EXPECT_EQ(365, r.right - r.left);
  EXPECT_EQ(172, r.bottom - r.top);
  ASSERT_NE(nullptr, modern->m_metroTip);
  RECT content = {};
  GetWindowRect(modern->m_metroTip->m_hWnd, &content);
  // The content sits 10 from the left and 20 from the top of the frame. With its 340 by 146 that
  // leaves 15 pixels at the right (365 - 350) and 6 at the bottom (172 - 166).
  EXPECT_EQ(r.left + 10, content.left);
  EXPECT_EQ(r.top + 20, content.top);
  EXPECT_EQ(340, content.right - content.left);
  EXPECT_EQ(146, content.bottom - content.top);
  EXPECT_TRUE(IsWindowVisible(modern->m_metroTip->m_hWnd));
  // The content is a window of its own, so painting the frame would not bring it up to date.
  Settle(modern->m_metroTip->m_hWnd);
  // The content lies above its frame.
  bool above = false;
  // GW_HWNDPREV steps upwards in the z-order, so meeting the content on the way proves that it
  // lies above the frame.
  for (HWND h = GetWindow(modern->m_hWnd, GW_HWNDPREV); h && !above; h = GetWindow(h, GW_HWNDPREV))
    above = h == modern->m_metroTip->m_hWnd;
  EXPECT_TRUE(above);
  EXPECT_TRUE(fw_test::SaveScreenOf(modern->m_hWnd, L"win8_setting_tip.png"));

  // The other row: the first tip goes, the second comes.
  ASSERT_TRUE(fw_test::MovePointer(RowPoint(w, kWin8DesktopRowId, 10, 30)));
  ASSERT_TRUE(fw_test::PumpUntil([&] { return TipShown(w, kWin8DesktopRowId); }));
  // Checked without another wait: the old tip must already be hidden by the time the new one
  // shows.
  EXPECT_FALSE(TipShown(w, kWin8ModernRowId));
  EXPECT_EQ(kBootStyleDesktop, w.StyleTip(kWin8DesktopRowId)->m_style);
  EXPECT_NE(nullptr, w.StyleTip(kWin8DesktopRowId)->m_desktopTip);

  // Off the list: the list's hover check drops the row, which hides its tip.
  RECT hostRect = {};
  GetWindowRect(m_host, &hostRect);
  ASSERT_TRUE(fw_test::MovePointer({hostRect.right + 30, hostRect.top + 5}));
  ASSERT_TRUE(fw_test::PumpUntil([&] { return !TipShown(w, kWin8DesktopRowId); }));

  // A second rest reuses the pop-up, moved to the new cursor.
  CWndBootStyleWrap* desktop = w.StyleTip(kWin8DesktopRowId);
  // The handle is kept to tell a reused window from one that was destroyed and created again.
  HWND desktopWindow = desktop->m_hWnd;
  POINT again = RowPoint(w, kWin8DesktopRowId, 14, 40);
  ASSERT_TRUE(fw_test::MovePointer(again));
  ASSERT_TRUE(fw_test::PumpUntil([&] { return TipShown(w, kWin8DesktopRowId); }));
  EXPECT_EQ(desktop, w.StyleTip(kWin8DesktopRowId));
  EXPECT_EQ(desktopWindow, desktop->m_hWnd);
  EXPECT_EQ(2u, w.StyleTipCount());
  GetWindowRect(desktopWindow, &r);
  EXPECT_EQ(again.x + 20, r.left);
  EXPECT_EQ(again.y + 20, r.top);
  GetWindowRect(desktop->m_desktopTip->m_hWnd, &content);
  // The content moves along with its frame: 20 for the frame plus 10 inside it across, 20 plus 20
  // down.
  EXPECT_EQ(again.x + 30, content.left);
  EXPECT_EQ(again.y + 40, content.top);

  // The pane's hide notice hides every tip.
  PostMessageW(w, GetHideWin8TipMsg(), 0, 0);
  // The pointer still rests on the row, so it is the posted message that hides the tip, not the
  // loss of hover.
  ASSERT_TRUE(fw_test::PumpUntil([&] { return !TipShown(w, kWin8DesktopRowId); }));
  EXPECT_FALSE(IsWindowVisible(desktop->m_desktopTip->m_hWnd));
  fw_test::MovePointer({0, 0});
}

// Calls ShowStyleTip directly, without the pointer. The window handles are copied out because the
// tip objects cannot be asked once the setting window is gone.
TEST_F(Win8Setting, DestroyingTheWindowDestroysItsTips) {
  g_class = kStartScreenWin8;
  HWND frames[2] = {}, contents[2] = {};
  {
    CWndWin8Setting w;
    ASSERT_TRUE(Make(w));
    int i = 0;
    for (int row : {kWin8ModernRowId, kWin8DesktopRowId}) {
      w.ShowStyleTip(row);
      CWndBootStyleWrap* tip = w.StyleTip(row);
      ASSERT_NE(nullptr, tip);
      frames[i] = tip->m_hWnd;
      // Each style fills a different content pointer: the modern row's tip has m_metroTip, the
      // desktop row's m_desktopTip.
      contents[i] = row == kWin8ModernRowId ? tip->m_metroTip->m_hWnd : tip->m_desktopTip->m_hWnd;
      ++i;
    }
    w.ShowStyleTip(kWin8ModernRowId);  // shown already: nothing new
    EXPECT_EQ(2u, w.StyleTipCount());
    for (HWND h : frames) EXPECT_TRUE(IsWindow(h));
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(IsWindow(frames[i])) << i;
    EXPECT_FALSE(IsWindow(contents[i])) << i;
  }
}

// Tips whose owner went first leave nothing for the destructor to trip on.
TEST_F(Win8Setting, TipsGoneWithTheirOwnerAreForgottenQuietly) {
  g_class = kStartScreenWin8;
  // Static, so the class is registered once per process; registering the same name again would
  // fail and give 0 when the test is repeated.
  static ATOM mainClass = [] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"RezuveRadiMainClass";
    return RegisterClassW(&wc);
  }();
  ASSERT_NE(0, mainClass);
  HWND suite = CreateWindowExW(0, L"RezuveRadiMainClass", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(nullptr, suite);
  {
    CWndWin8Setting w;
    ASSERT_TRUE(Make(w));
    w.ShowStyleTip(kWin8DesktopRowId);
    CWndBootStyleWrap* tip = w.StyleTip(kWin8DesktopRowId);
    ASSERT_NE(nullptr, tip);
    // Confirms the premise: the tip is owned by the window of that class, and Windows destroys
    // owned windows together with their owner.
    EXPECT_EQ(suite, GetWindow(tip->m_hWnd, GW_OWNER));
    DestroyWindow(suite);
    // Either outcome will do: the object has cleared its handle, or the handle it still holds no
    // longer names a window.
    EXPECT_FALSE(tip->m_hWnd && IsWindow(tip->m_hWnd));
    w.ShowStyleTip(kWin8DesktopRowId);  // no window any more: nothing happens
    // The message is only queued here. The loop below delivers it while the setting window still
    // exists, so the hide handler meets a tip without a window before the destructor does.
    PostMessageW(w, GetHideWin8TipMsg(), 0, 0);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
}

}  // namespace

// GoogleTest takes ownership of the environment and deletes it, so nothing is freed here. It has
// to be added before RUN_ALL_TESTS, which sets it up ahead of the first test.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new fw_test::FrameworkEnvironment);
  return RUN_ALL_TESTS();
}
