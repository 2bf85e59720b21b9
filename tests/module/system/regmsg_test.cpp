#include "module/system/regmsg.h"

#include <gtest/gtest.h>

#include <wchar.h>

#include <set>
#include <string>

namespace {

// Run as a child with this flag, the executable answers one registered number
// as its exit code and ends before any test runs.
const wchar_t kChildFlag[] = L"--velox-regmsg-child";

// The work sits in a constructor of a namespace-scope object because that runs during static
// initialization, before main and so before gtest takes control. kChildFlag is a constant array
// and needs no run-time initialization, so it is ready by then.
struct ChildMode {
  ChildMode() {
    // The flag is found anywhere in the command line, so its position after the quoted path does
    // not matter. A process exit code has 32 bits and carries a number such as 0xC123 unchanged.
    if (wcsstr(GetCommandLineW(), kChildFlag)) ExitProcess(GetVeloxDelayShowTimeMsg());
  }
} childMode;

struct NamedGetter {
  const wchar_t* name;
  UINT (*getter)();
};

// Written from the message list, not from the module: a misspelt name there
// registers a different number than the one the other modules use.
const NamedGetter kMessages[] = {
    {L"boot_wnd_delay_create", GetBootWndDelayCreateMsg},
    {L"boot_wnd_delay_create2", GetBootWndDelayCreate2Msg},
    {L"boot_wnd_left_ok", GetBootWndLeftOkMsg},
    {L"boot_wnd_right_ok", GetBootWndRightOkMsg},
    {L"boot_wnd_no_result", GetBootWndNoResultMsg},
    {L"bootrecord_slider_hove", GetBootrecordSliderHoveMsg},
    {L"bootrecord_slider_leave", GetBootrecordSliderLeaveMsg},
    {L"bootrecord_slider_move", GetBootrecordSliderMoveMsg},
    {L"bootrecord_slider_stop", GetBootrecordSliderStopMsg},
    {L"chart_check_other_tips", GetChartCheckOtherTipsMsg},
    {L"chart_erase_chart_item", GetChartEraseChartItemMsg},
    {L"chart_loading_ok", GetChartLoadingOkMsg},
    {L"chart_show_newborn", GetChartShowNewbornMsg},
    {L"chart_show_tip", GetChartShowTipMsg},
    {L"chart_tip_mouse_over", GetChartTipMouseOverMsg},
    {L"sliderbutton_hove", GetSliderbuttonHoveMsg},
    {L"sliderbutton_leave", GetSliderbuttonLeaveMsg},
    {L"slidercontrol_hove", GetSlidercontrolHoveMsg},
    {L"slidercontrol_lbuttonup", GetSlidercontrolLbuttonupMsg},
    {L"slidercontrol_leave", GetSlidercontrolLeaveMsg},
    {L"zorb_force_refresh", GetZorbForceRefreshMsg},
    {L"zorb_zorb_notify", GetZorbZorbNotifyMsg},
    {L"zorb_msg_tctrl_clicked", GetZorbMsgTctrlClickedMsg},
    {L"msg_check_show_metro_top", GetCheckShowMetroTopMsg},
    {L"msg_click_other_palce_to_collapse_details", GetClickOtherPalceToCollapseDetailsMsg},
    {L"msg_confirm_opt", GetConfirmOptMsg},
    {L"msg_delay_start_scan", GetDelayStartScanMsg},
    {L"msg_dispatch_velox_command", GetDispatchVeloxCommandMsg},
    {L"msg_fandrel_get_info_done", GetFandrelGetInfoDoneMsg},
    {L"msg_fandrel_query_hybrid_info", GetFandrelQueryHybridInfoMsg},
    {L"msg_hide_win8_tip", GetHideWin8TipMsg},
    {L"msg_item_optimizing", GetItemOptimizingMsg},
    {L"msg_zorb_is_cat_nocheck", GetZorbIsCatNocheckMsg},
    {L"msg_zorb_notify_show_result_window", GetZorbNotifyShowResultWindowMsg},
    {L"msg_mainlist_stopscanning", GetMainlistStopscanningMsg},
    {L"msg_optimize_finished", GetOptimizeFinishedMsg},
    {L"msg_optitem_ignored", GetOptitemIgnoredMsg},
    {L"msg_pop_window_confirm", GetPopWindowConfirmMsg},
    {L"msg_pos_style_tip", GetPosStyleTipMsg},
    {L"msg_recover_done_delay_scan", GetRecoverDoneDelayScanMsg},
    {L"msg_rescan_from_resultdlg", GetRescanFromResultdlgMsg},
    {L"msg_restore_item_finish", GetRestoreItemFinishMsg},
    {L"msg_soft_item_icon_finish", GetSoftItemIconFinishMsg},
    {L"msg_update_checked_items_count_summary", GetUpdateCheckedItemsCountSummaryMsg},
    {L"msg_update_summary", GetUpdateSummaryMsg},
    {L"msg_velox_alert_call_hist", GetVeloxAlertCallHistMsg},
    {L"msg_velox_bkopt_notify", GetVeloxBkoptNotifyMsg},
    {L"msg_velox_delay_cal", GetVeloxDelayCalMsg},
    {L"msg_velox_delay_get_item_count", GetVeloxDelayGetItemCountMsg},
    {L"msg_velox_delay_item_restore", GetVeloxDelayItemRestoreMsg},
    {L"msg_velox_delay_show_time", GetVeloxDelayShowTimeMsg},
    {L"msg_velox_direct_scan", GetVeloxDirectScanMsg},
    {L"msg_velox_disk_goback", GetVeloxDiskGobackMsg},
    {L"msg_velox_exploer_plugin_listener", GetVeloxExploerPluginListenerMsg},
    {L"msg_velox_explorer_page_listen", GetVeloxExplorerPageListenMsg},
    {L"msg_velox_get_item_count_done", GetVeloxGetItemCountDoneMsg},
    {L"msg_velox_group_item_opted", GetVeloxGroupItemOptedMsg},
    {L"msg_velox_group_opt_end", GetVeloxGroupOptEndMsg},
    {L"msg_velox_fandrel_info_done", GetVeloxFandrelInfoDoneMsg},
    {L"msg_velox_hist_load_done", GetVeloxHistLoadDoneMsg},
    {L"msg_velox_histoy_watch_kelbrun", GetVeloxHistoyWatchKelbrunMsg},
    {L"msg_velox_show_disk_begin", GetVeloxShowDiskBeginMsg},
    {L"msg_velox_show_disk_end", GetVeloxShowDiskEndMsg},
    {L"msg_velox_show_disk_panel", GetVeloxShowDiskPanelMsg},
    {L"msg_velox_start_load_notify", GetVeloxStartLoadNotifyMsg},
    {L"msg_velox_update_boottime", GetVeloxUpdateBoottimeMsg},
};

// Windows gives the same number to the same name within a session, so registering the name here
// and comparing shows whether the getter used that name. No message has to be sent.
TEST(RegisteredMessages, EveryGetterRegistersItsExactName) {
  std::set<std::wstring> names;
  std::set<UINT> numbers;
  for (const NamedGetter& m : kMessages) {
    // The names are plain ASCII, so copying each wide character into a char loses nothing and
    // makes the failing row readable.
    SCOPED_TRACE(testing::Message() << std::string(m.name, m.name + wcslen(m.name)));
    UINT expected = RegisterWindowMessageW(m.name);
    // Zero is the failure answer of RegisterWindowMessageW. Without this stop, a failed
    // registration here and in the getter would compare equal and pass.
    ASSERT_NE(expected, 0u);
    EXPECT_EQ(m.getter(), expected);
    names.insert(m.name);
    numbers.insert(expected);
  }
  // The table has 66 rows. Sets drop duplicates, so a name entered twice, or two names that share
  // a number, leaves fewer than 66 and fails.
  EXPECT_EQ(names.size(), 66u);
  EXPECT_EQ(numbers.size(), 66u);
}

TEST(RegisteredMessages, RepeatedCallsAnswerTheSameNumber) {
  UINT first = GetZorbForceRefreshMsg();
  EXPECT_NE(first, 0u);
  EXPECT_EQ(GetZorbForceRefreshMsg(), first);
  // Registered numbers live in the range above the application messages.
  EXPECT_GE(first, 0xC000u);
  EXPECT_LE(first, 0xFFFFu);
}

// Plain integers are enough here because the test that uses them makes its calls on one thread.
int g_registerCalls = 0;
UINT g_registerAnswer = 0;
// The signature and calling convention match RegisterWindowMessageW, so it can take that
// function's place. It ignores the name and answers whatever the test has set.
UINT WINAPI FakeRegister(LPCWSTR) {
  ++g_registerCalls;
  return g_registerAnswer;
}

// The row with 0 is the telling one: a cache that took 0 to mean "not asked yet" would register
// again, answer 0xC999 and count two calls.
TEST(RegisteredMessages, CacheRegistersOnceEvenWhenRegistrationFails) {
  struct Case {
    UINT answer;
  } cases[] = {{0xC123}, {0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // A fresh zeroed cache for each row; a shared one would still hold 0xC123 when the second row
    // expects 0.
    RegisteredMessageCache cache = {};
    g_registerCalls = 0;
    g_registerAnswer = c.answer;
    EXPECT_EQ(CachedRegisteredMessage(cache, L"velox_test_cache", FakeRegister), c.answer);
    g_registerAnswer = 0xC999;  // a later answer must not be asked for
    EXPECT_EQ(CachedRegisteredMessage(cache, L"velox_test_cache", FakeRegister), c.answer);
    EXPECT_EQ(g_registerCalls, 1);
  }
}

// The first caller's registration held until the test lets it go.
HANDLE g_inRegistration = nullptr;
HANDLE g_letRegistrationGo = nullptr;
// Tells the test that the registration has begun before it blocks; in the other order the test
// would wait for a signal that comes too late. The limit of 20 seconds turns a stuck run into a
// failure instead of a hang.
UINT WINAPI HeldRegister(LPCWSTR) {
  SetEvent(g_inRegistration);
  WaitForSingleObject(g_letRegistrationGo, 20000);
  return 0xC456;
}

// Carries the cache into a thread and its answer out. The answer starts at 0, so a call that got
// the empty cache cannot be mistaken for 0xC456.
struct CacheCall {
  RegisteredMessageCache* cache;
  UINT answer = 0;
  static DWORD WINAPI Run(void* p) {
    CacheCall* call = static_cast<CacheCall*>(p);
    call->answer = CachedRegisteredMessage(*call->cache, L"velox_test_cache", HeldRegister);
    return 0;
  }
};

// A second thread asking while the first still registers gets the number,
// not the empty cache.
TEST(RegisteredMessages, ASecondCallerDuringTheRegistrationGetsTheNumber) {
  // Both events are manual-reset and stay signalled once set. If the second thread also reaches
  // HeldRegister, one SetEvent lets both threads through.
  g_inRegistration = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_letRegistrationGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(g_inRegistration && g_letRegistrationGo);
  RegisteredMessageCache cache = {};
  CacheCall first{&cache}, second{&cache};
  HANDLE a = CreateThread(nullptr, 0, CacheCall::Run, &first, 0, nullptr);
  ASSERT_NE(a, nullptr);
  // The second thread is started only after the first is known to be inside HeldRegister, so the
  // two calls are sure to overlap.
  ASSERT_EQ(WaitForSingleObject(g_inRegistration, 20000), WAIT_OBJECT_0);
  HANDLE b = CreateThread(nullptr, 0, CacheCall::Run, &second, 0, nullptr);
  ASSERT_NE(b, nullptr);
  // The second call either answers at once (then it must be the number) or
  // waits for the first registration.
  WaitForSingleObject(b, 500);
  // Released only after the second thread has had half a second to make its call. An earlier
  // release could let it find a filled cache and miss the overlap.
  SetEvent(g_letRegistrationGo);
  HANDLE both[] = {a, b};
  // TRUE waits for both threads to end. Only then are their answers read, so the fields need no
  // lock.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(first.answer, 0xC456u);
  EXPECT_EQ(second.answer, 0xC456u);
  CloseHandle(a);
  CloseHandle(b);
  CloseHandle(g_inRegistration);
  CloseHandle(g_letRegistrationGo);
}

// The child must leave in the constructor of childMode. One that went on to run the tests would
// reach this test as well and start a child of its own.
TEST(RegisteredMessages, AnotherProcessGetsTheSameNumber) {
  wchar_t exe[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
  // The quotes keep a path with spaces together as one argument. The text is held in a string of
  // its own because CreateProcessW may write into the command line it is given.
  std::wstring cmd = std::wstring(L"\"") + exe + L"\" " + kChildFlag;
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(CreateProcessW(exe, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(code, GetVeloxDelayShowTimeMsg());
}

}  // namespace
