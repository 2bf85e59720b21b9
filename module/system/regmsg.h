// Window messages registered by name, shared with the suite's other modules.
// Each getter registers its name on first call and then answers from a cache.
#pragma once

#include <windows.h>

// Filled once: a caller that comes while another registers waits for it.
struct RegisteredMessageCache {
  INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  UINT message = 0;
};

// Answers what `reg` answered for `name` on the first call. A 0 from `reg`
// (registration failed) is kept like any other answer.
UINT CachedRegisteredMessage(RegisteredMessageCache& cache, const wchar_t* name, UINT(WINAPI* reg)(LPCWSTR));

// "Get" + the name in CamelCase, without a leading "msg_", + "Msg".
UINT GetBootWndDelayCreateMsg();
UINT GetBootWndDelayCreate2Msg();
UINT GetBootWndLeftOkMsg();
UINT GetBootWndRightOkMsg();
UINT GetBootWndNoResultMsg();
UINT GetBootrecordSliderHoveMsg();
UINT GetBootrecordSliderLeaveMsg();
UINT GetBootrecordSliderMoveMsg();
UINT GetBootrecordSliderStopMsg();
UINT GetChartCheckOtherTipsMsg();
UINT GetChartEraseChartItemMsg();
UINT GetChartLoadingOkMsg();
UINT GetChartShowNewbornMsg();
UINT GetChartShowTipMsg();
UINT GetChartTipMouseOverMsg();
UINT GetSliderbuttonHoveMsg();
UINT GetSliderbuttonLeaveMsg();
UINT GetSlidercontrolHoveMsg();
UINT GetSlidercontrolLbuttonupMsg();
UINT GetSlidercontrolLeaveMsg();
UINT GetZorbForceRefreshMsg();
UINT GetZorbZorbNotifyMsg();
UINT GetZorbMsgTctrlClickedMsg();
UINT GetCheckShowMetroTopMsg();
UINT GetClickOtherPalceToCollapseDetailsMsg();
UINT GetConfirmOptMsg();
UINT GetDelayStartScanMsg();
UINT GetDispatchVeloxCommandMsg();
UINT GetFandrelGetInfoDoneMsg();
UINT GetFandrelQueryHybridInfoMsg();
UINT GetHideWin8TipMsg();
UINT GetItemOptimizingMsg();
UINT GetZorbIsCatNocheckMsg();
UINT GetZorbNotifyShowResultWindowMsg();
UINT GetMainlistStopscanningMsg();
UINT GetOptimizeFinishedMsg();
UINT GetOptitemIgnoredMsg();
UINT GetPopWindowConfirmMsg();
UINT GetPosStyleTipMsg();
UINT GetRecoverDoneDelayScanMsg();
UINT GetRescanFromResultdlgMsg();
UINT GetRestoreItemFinishMsg();
UINT GetSoftItemIconFinishMsg();
UINT GetUpdateCheckedItemsCountSummaryMsg();
UINT GetUpdateSummaryMsg();
UINT GetVeloxAlertCallHistMsg();
UINT GetVeloxBkoptNotifyMsg();
UINT GetVeloxDelayCalMsg();
UINT GetVeloxDelayGetItemCountMsg();
UINT GetVeloxDelayItemRestoreMsg();
UINT GetVeloxDelayShowTimeMsg();
UINT GetVeloxDirectScanMsg();
UINT GetVeloxDiskGobackMsg();
UINT GetVeloxExploerPluginListenerMsg();
UINT GetVeloxExplorerPageListenMsg();
UINT GetVeloxGetItemCountDoneMsg();
UINT GetVeloxGroupItemOptedMsg();
UINT GetVeloxGroupOptEndMsg();
UINT GetVeloxFandrelInfoDoneMsg();
UINT GetVeloxHistLoadDoneMsg();
UINT GetVeloxHistoyWatchKelbrunMsg();
UINT GetVeloxShowDiskBeginMsg();
UINT GetVeloxShowDiskEndMsg();
UINT GetVeloxShowDiskPanelMsg();
UINT GetVeloxStartLoadNotifyMsg();
UINT GetVeloxUpdateBoottimeMsg();
