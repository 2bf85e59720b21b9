/*
 * Turns fixed message names into window message ids, registering each name when its getter is
 * first called. A getter owns a static cache and passes it with its name to
 * CachedRegisteredMessage, which runs RegisterOnce a single time per cache and then returns the
 * stored id. RegisterWindowMessageW gives the same id for the same name throughout a session,
 * which is how separate modules agree on a message without sharing a number. The ids are known
 * only at run time, so they cannot be case labels in a switch.
 */
#include "module/system/regmsg.h"

namespace {

// Bundles the arguments because an init-once callback receives a single pointer. It lives on
// CachedRegisteredMessage's stack, which is enough since InitOnceExecuteOnce runs the callback
// before it returns.
struct Registration {
  RegisteredMessageCache* cache;
  const wchar_t* name;
  // Has the signature of RegisterWindowMessageW, which the getters below pass; another function of
  // that type works as well.
  UINT(WINAPI* reg)(LPCWSTR);
};

BOOL CALLBACK RegisterOnce(PINIT_ONCE, PVOID param, PVOID*) {
  Registration* r = static_cast<Registration*>(param);
  // RegisterWindowMessageW returns 0 on failure. That 0 is stored like an id and, as the callback
  // still reports success, is returned from then on without another try. 0 is also the value of
  // WM_NULL, so a caller that must tell failure apart has to test for it.
  r->cache->message = r->reg(r->name);
  return TRUE;
}

}  // namespace

// A cache belongs to the first name it is used with: later calls return the stored id and ignore
// `name` and `reg`. Two names therefore need two caches.
UINT CachedRegisteredMessage(RegisteredMessageCache& cache, const wchar_t* name, UINT(WINAPI* reg)(LPCWSTR)) {
  Registration r = {&cache, name, reg};
  // Threads that arrive during the first registration wait here until it has finished, so the read
  // of cache.message below sees the final id without a lock.
  InitOnceExecuteOnce(&cache.once, RegisterOnce, &r, nullptr);
  return cache.message;
}

// Getter suffix and registered name. The names are shared with other modules
// and must stay exactly as they are, misspellings included.
#define VELOX_REGISTERED_MESSAGES(X)                                               \
  X(BootWndDelayCreate, "boot_wnd_delay_create")                                   \
  X(BootWndDelayCreate2, "boot_wnd_delay_create2")                                 \
  X(BootWndLeftOk, "boot_wnd_left_ok")                                             \
  X(BootWndRightOk, "boot_wnd_right_ok")                                           \
  X(BootWndNoResult, "boot_wnd_no_result")                                         \
  X(BootrecordSliderHove, "bootrecord_slider_hove")                                \
  X(BootrecordSliderLeave, "bootrecord_slider_leave")                              \
  X(BootrecordSliderMove, "bootrecord_slider_move")                                \
  X(BootrecordSliderStop, "bootrecord_slider_stop")                                \
  X(ChartCheckOtherTips, "chart_check_other_tips")                                 \
  X(ChartEraseChartItem, "chart_erase_chart_item")                                 \
  X(ChartLoadingOk, "chart_loading_ok")                                            \
  X(ChartShowNewborn, "chart_show_newborn")                                        \
  X(ChartShowTip, "chart_show_tip")                                                \
  X(ChartTipMouseOver, "chart_tip_mouse_over")                                     \
  X(SliderbuttonHove, "sliderbutton_hove")                                         \
  X(SliderbuttonLeave, "sliderbutton_leave")                                       \
  X(SlidercontrolHove, "slidercontrol_hove")                                       \
  X(SlidercontrolLbuttonup, "slidercontrol_lbuttonup")                             \
  X(SlidercontrolLeave, "slidercontrol_leave")                                     \
  X(ZorbForceRefresh, "zorb_force_refresh")                                        \
  X(ZorbZorbNotify, "zorb_zorb_notify")                                            \
  X(ZorbMsgTctrlClicked, "zorb_msg_tctrl_clicked")                                 \
  X(CheckShowMetroTop, "msg_check_show_metro_top")                                 \
  X(ClickOtherPalceToCollapseDetails, "msg_click_other_palce_to_collapse_details") \
  X(ConfirmOpt, "msg_confirm_opt")                                                 \
  X(DelayStartScan, "msg_delay_start_scan")                                        \
  X(DispatchVeloxCommand, "msg_dispatch_velox_command")                            \
  X(FandrelGetInfoDone, "msg_fandrel_get_info_done")                               \
  X(FandrelQueryHybridInfo, "msg_fandrel_query_hybrid_info")                       \
  X(HideWin8Tip, "msg_hide_win8_tip")                                              \
  X(ItemOptimizing, "msg_item_optimizing")                                         \
  X(ZorbIsCatNocheck, "msg_zorb_is_cat_nocheck")                                   \
  X(ZorbNotifyShowResultWindow, "msg_zorb_notify_show_result_window")              \
  X(MainlistStopscanning, "msg_mainlist_stopscanning")                             \
  X(OptimizeFinished, "msg_optimize_finished")                                     \
  X(OptitemIgnored, "msg_optitem_ignored")                                         \
  X(PopWindowConfirm, "msg_pop_window_confirm")                                    \
  X(PosStyleTip, "msg_pos_style_tip")                                              \
  X(RecoverDoneDelayScan, "msg_recover_done_delay_scan")                           \
  X(RescanFromResultdlg, "msg_rescan_from_resultdlg")                              \
  X(RestoreItemFinish, "msg_restore_item_finish")                                  \
  X(SoftItemIconFinish, "msg_soft_item_icon_finish")                               \
  X(UpdateCheckedItemsCountSummary, "msg_update_checked_items_count_summary")      \
  X(UpdateSummary, "msg_update_summary")                                           \
  X(VeloxAlertCallHist, "msg_velox_alert_call_hist")                               \
  X(VeloxBkoptNotify, "msg_velox_bkopt_notify")                                    \
  X(VeloxDelayCal, "msg_velox_delay_cal")                                          \
  X(VeloxDelayGetItemCount, "msg_velox_delay_get_item_count")                      \
  X(VeloxDelayItemRestore, "msg_velox_delay_item_restore")                         \
  X(VeloxDelayShowTime, "msg_velox_delay_show_time")                               \
  X(VeloxDirectScan, "msg_velox_direct_scan")                                      \
  X(VeloxDiskGoback, "msg_velox_disk_goback")                                      \
  X(VeloxExploerPluginListener, "msg_velox_exploer_plugin_listener")               \
  X(VeloxExplorerPageListen, "msg_velox_explorer_page_listen")                     \
  X(VeloxGetItemCountDone, "msg_velox_get_item_count_done")                        \
  X(VeloxGroupItemOpted, "msg_velox_group_item_opted")                             \
  X(VeloxGroupOptEnd, "msg_velox_group_opt_end")                                   \
  X(VeloxFandrelInfoDone, "msg_velox_fandrel_info_done")                           \
  X(VeloxHistLoadDone, "msg_velox_hist_load_done")                                 \
  X(VeloxHistoyWatchKelbrun, "msg_velox_histoy_watch_kelbrun")                     \
  X(VeloxShowDiskBegin, "msg_velox_show_disk_begin")                               \
  X(VeloxShowDiskEnd, "msg_velox_show_disk_end")                                   \
  X(VeloxShowDiskPanel, "msg_velox_show_disk_panel")                               \
  X(VeloxStartLoadNotify, "msg_velox_start_load_notify")                           \
  X(VeloxUpdateBoottime, "msg_velox_update_boottime")

// Constant-initialised caches: nothing is registered before first use.
#define VELOX_DEFINE_GETTER(suffix, name)                                   \
  UINT Get##suffix##Msg() {                                                 \
    static RegisteredMessageCache cache;                                    \
    return CachedRegisteredMessage(cache, L##name, RegisterWindowMessageW); \
  }

// Expands to one function per row. X(ZorbForceRefresh, "zorb_force_refresh") becomes
// GetZorbForceRefreshMsg(), with a static cache of its own and the name widened to
// L"zorb_force_refresh" for the wide API. A new row is all a new message needs, but its suffix
// must be unique or the function is defined twice. The name cannot be derived from the suffix:
// ZorbForceRefresh has no "msg_" in front of its name, while ZorbIsCatNocheck maps to
// "msg_zorb_is_cat_nocheck".
VELOX_REGISTERED_MESSAGES(VELOX_DEFINE_GETTER)

#undef VELOX_DEFINE_GETTER
#undef VELOX_REGISTERED_MESSAGES
