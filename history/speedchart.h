// The boot history chart: one dot per stored boot over a day axis, the boot
// time on a minutes-and-seconds axis, a new-item badge and a detail tip per
// boot, a summary line, a delete link and a paging slider. A child window of
// the skinned framework whose every visible part is a windowless widget of
// its own manager.
//
// The host loads the first page (AddRecord, AddNewItems, EnsureDay) before
// the window exists; WM_CREATE builds the widgets. UI thread only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "boottime/noresult.h"
#include "history/bootrecordstore.h"
#include "history/chartpage.h"
#include "history/chartslider.h"
#include "history/chartwidgets.h"
#include "history/newborndlg.h"
#include "history/newitemfilter.h"
#include "iface/engine/startopt.h"
#include "platform/atlstr.h"
#include "platform/atlwin.h"
#include "platform/hookslot.h"
#include "ui/framework/textwnd.h"
#include "ui/framework/wbxwnd.h"

struct ChartRecord {
  int32_t index = 0;
  int32_t dayKey = 0;
  uint32_t bootTimeMs = 0;
  CString bootKey;
  BOOL powerSpeed = FALSE;
  BOOL leakFix = FALSE;
  BOOL erased = FALSE;
  BOOL reinstall = FALSE;
};

// Seconds since 1970 for "now"; a test seam (NULL: the system clock).
typedef int64_t (*ChartClock)();
HookSlot<ChartClock>& ChartClockForTesting();
int64_t ChartNow();

// Where the chart stores a boot's removal; a test seam (NULL: the chart's
// store). True when the removal was stored.
typedef bool (*ChartRemoveRecord)(const CString& bootKey);
HookSlot<ChartRemoveRecord>& ChartRemoveRecordForTesting();

// The startup-optimisation object the chart asks for at creation; a test
// seam (NULL: plug-in kernel object 97). The source hands out one reference.
typedef IStartOptimize2* (*ChartServiceSource)();
HookSlot<ChartServiceSource>& ChartServiceSourceForTesting();

// The new-items dialog's stopwatch for a boot: green from a beat of 60, red
// up to 30, blue between and for a boot time of 0.
UINT ChartSpeedIcon(uint32_t bootTimeMs, int32_t beatPercent);

// Sees each new-items dialog just before its modal run; a test seam.
typedef void (*ChartNewbornObserver)(CNewbornWrapDlg* dialog);
HookSlot<ChartNewbornObserver>& ChartNewbornObserverForTesting();

// The chart's commands: the links of its summary and delete lines and the
// slider's page buttons send them as WM_COMMAND.
enum ChartCommand : WORD {
  kChartCmdRecentNewItems = 16000,
  kChartCmdEnterDeleteMode = 16001,
  kChartCmdLeaveDeleteMode = 16002,
  kChartCmdNextPage = 16003,
  kChartCmdPreviousPage = 16004,
};

class CSpeedChart : public CWindowImpl<CSpeedChart, CWindow, CWinTraits<0x56000000, 0>>, public CWbxWndManager {
 public:
  DECLARE_WND_CLASS(L"VeloxSpeedChart")

  CSpeedChart();
  ~CSpeedChart() override;

  BEGIN_MSG_MAP(CSpeedChart)
    WBX_ROUTE_MESSAGE()
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_SIZE, OnSizeMessage)
    MESSAGE_HANDLER(WM_DESTROY, OnDestroyMessage)
    if (uMsg >= 0xC000 && uMsg <= 0xFFFF) {
      BOOL handled = TRUE;
      lResult = OnRegistered(uMsg, wParam, lParam, handled);
      if (handled) return TRUE;
    }
    MESSAGE_HANDLER(WM_TIMER, OnTimerMessage)
    MESSAGE_HANDLER(WM_LBUTTONUP, OnLButtonUpMessage)
    MESSAGE_HANDLER(WM_COMMAND, OnCommandMessage)
  END_MSG_MAP()

  // Loading, before the window exists.
  void AddRecord(int32_t dayKey, uint32_t bootTimeMs, const wchar_t* bootKey, int32_t index, BOOL powerSpeed,
                 BOOL leakFix, BOOL reinstall);
  // A stored boot (its key and new items in UTF-8) as boot `index`.
  void AddStoreRecord(const BootRecord& record, int32_t index);
  void EnsureDay(int32_t dayKey);
  void AddNewItems(int32_t index, const std::vector<CString>& names);

  // Axis.
  void ComputeAxisMax();
  void SelectAxisScale() { SelectAxisScaleFor(&axisMaxMs, &axisStepSeconds); }
  void RelabelAxis();

  // Geometry.
  int32_t ValueToY(uint32_t ms) const;
  int DayWidth(size_t count) const;
  int DayLeft(uint32_t k) const;
  int DayCentre(uint32_t k, int* width) const;
  int DotX(int32_t index) const;
  int DotPosition(int32_t index, POINT* point) const;
  void PlaceDotTips();
  int ColumnWidth() const;
  bool FindRecordPosition(int32_t index, int* dayPos, int* dayCount, int* posInDay) const;
  int32_t FirstLiveDay() const;
  int32_t LastLiveDay() const;
  void OnSize();
  void DropOldestDayAndRenumber(int width);
  void DropOldestDay(int* removed);

  // Pages.
  // True when the page was built (the slot holds records). With `pageDays`
  // the page buttons are left as they are and the page's first and last
  // days returned, for a caller that sets the navigation itself.
  bool ShowPage(int slot, int32_t* pageDays = nullptr);
  void ComposePage(int32_t dayKey, std::vector<BootRecord>& records, std::set<int32_t>& days);
  void BuildPageItems(const std::vector<BootRecord>& records);
  void ClearPage();
  void PadEmptyDays(std::set<int32_t>& days);
  void LayoutPage(const std::vector<int32_t>& dayKeys);

  // The dot image of boot `index` by its new items and flags.
  CWbxBitmap* DotImageFor(int32_t index);

  // New-item filter and the recent new items (chartnewitems.cpp, as are the
  // matching, the service's notices and the dialogs below).
  BOOL HasVisibleNewItems(const std::set<CString>& names) const;
  void CollectRecentNewItems(std::map<uint32_t, std::set<CString>>& result);
  size_t CountRecentNewItems();
  CString GetSummaryText();

  // New startup items: matched with the service's entries (kind-7 names
  // into `names`) and filtered; the tips, dots, badges and summary follow.
  void MatchNewItems(std::set<CString>& names);
  void BuildDotTips();
  void RefreshDots();
  void RefreshBadges();
  void UpdateSummaryLine();
  void RefreshNewItems();
  LRESULT OnStartupItemsChanged(WPARAM wParam);
  LRESULT OnTipMouseOver(int32_t index);
  LRESULT ShowNewItemsDialog(int32_t index);
  LRESULT ShowRecentNewItemsDialog();
  CDotTip* MakeDotTip(int32_t n, uint32_t bootTimeMs, const CString& key, bool powerSpeed, bool leakFix, bool reinstall,
                      int count);

  // Delete mode: every dot shows the delete mark and a click on it asks to
  // delete its boot; leaving rereads the slider's days and reloads the page
  // at the newest day that kept a live boot.
  LRESULT EnterDeleteMode();
  LRESULT LeaveDeleteMode();

  // Slider: its slots over allDayKeys (chartslider.h), the thumb's drag
  // and slide, the page commands and the buttons' and thumb's states.
  int SlotPitch() const;
  int SlotXOf(size_t slot) const;
  // The slot under an x; -1 when there are no slots.
  int SlotFromX(int x) const;
  BOOL SlotX(int32_t dayKey, int* x) const;
  int ThumbSlot() const;
  int DaySlot(int32_t dayKey) const;
  void MoveSliderToDay(int32_t dayKey);
  void StartSlide(int x);
  void DragThumbTo(POINT pt);
  void EndSliderMove();
  // The end of a slide whose day is not on the page.
  void LandOnPageAtThumb();
  // Ends a drag and builds the page at the thumb, its buttons left to the
  // caller (ShowPage with `pageDays`); true when built.
  bool EndDragAndShowPageAtThumb(int32_t* pageDays);
  void OnTimer(UINT_PTR id);
  void OnSlideTick();
  void UpdateNavigation(int32_t first, int32_t last);
  void UpdatePageButtons(int32_t first, int32_t last);
  void QueryPreviousRecords(int32_t firstDay, std::vector<BootRecord>& records);
  void QueryNextRecords(int32_t lastDay, std::vector<BootRecord>& records);
  bool HasRecordsAfter(int32_t dayKey);
  // Whether the store holds records before the day `firstDay` and after the
  // day `lastDay`, in one question.
  void HasRecordsAround(int32_t firstDay, int32_t lastDay, bool* before, bool* after);
  LRESULT OnPreviousPage();
  LRESULT OnNextPage();
  LRESULT OnPageButtonHover(WPARAM wParam);
  LRESULT OnTrackHover();
  LRESULT OnTrackLeave();
  LRESULT OnTrackClick();
  void DisableNavigation();
  // The slider's days and its end dates, from the store.
  void ReadSliderDays();

  // Handlers.
  LRESULT OnShowTip(BOOL show, int32_t index);
  LRESULT OnCheckOtherTips(int32_t index);
  LRESULT OnEraseChartItem(int32_t index);
  LRESULT OnSliderMove(WPARAM w);
  LRESULT OnSliderStop();
  LRESULT OnSliderHover();
  bool SelectShownDay();
  void ReloadPageAtThumb();
  void InvalidateChart() {
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
  }

  void DrawBackground(HDC hdc, const RECT* rect) override;

  size_t NewItemCount(int32_t index) { return newItemsByRecord[index].size(); }

  std::vector<CChartItem*> dots;
  std::vector<CWbxTextWnd*> valueLabels;
  std::vector<CWbxImageWnd*> gridMarks;
  std::map<int32_t, std::set<CString>> newItemsByRecord;
  std::map<int32_t, std::vector<int32_t>> matchedItemsByRecord;
  std::map<int32_t, CDotTip*> dotTips;
  std::map<int32_t, int32_t> tipShown;
  std::vector<CNewbornTip*> newItemBadges;
  std::vector<CWbxTextWnd*> dayLabels;
  std::vector<ChartRecord> erasedRecords;
  IStartOptimize2* startupService = nullptr;
  // GDI+ was there for the line when the window was made.
  bool gdiplus = false;
  uint32_t axisMaxMs = 300000;
  uint32_t axisStepSeconds = 30;
  CWbxImageWnd bootIcon;
  CWbxTextWnd summaryText;
  CWbxTextWnd deleteLink;
  CSliderButton previousButton;
  CSliderButton nextButton;
  CSliderBar thumb;
  CSliderBarControl track;
  int32_t clientBottom = -1;
  int32_t clientTop = -1;
  int32_t selectedDayKey = 0;
  int32_t selectedColumn = -1;
  int32_t deleteMode = 0;
  int32_t highlightSelected = 0;
  std::map<int32_t, ChartRecord> recordsByIndex;
  std::map<int32_t, std::vector<ChartRecord>> recordsByDay;
  std::vector<int32_t> allDayKeys;
  std::set<CString> kind7EntryNames;
  std::set<CString> ignoredNames;
  std::map<CString, CString> entryGroups;
  int32_t thumbX = -1;
  int32_t slideTargetX = -1;
  CString firstDateText;
  CString lastDateText;
  int32_t dragging = 0;
  int32_t sliding = 0;
  CBootDateTip* dateTip = nullptr;
  CWeekButtonTip* weekTip = nullptr;
  BootRecordStore store;
  int32_t listsRefreshed = 0;

 private:
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSizeMessage(UINT, WPARAM, LPARAM, BOOL&) {
    OnSize();
    return 0;
  }
  LRESULT OnDestroyMessage(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnLButtonUpMessage(UINT, WPARAM, LPARAM, BOOL&) {
    if (dragging) EndSliderMove();
    return 0;
  }
  LRESULT OnTimerMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
    OnTimer(wParam);
    return 0;
  }
  LRESULT OnCommandMessage(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnRegistered(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  int BuildInitialDots();
  bool m_serviceFromKernel = true;
  void CreatePagingControls();
  void RunNewItemsDialog(CNewbornWrapDlg& dialog);
  void ClientRect(RECT* rc) const;
  void DestroyWidget(CWbxWnd* widget);
  // A tip sized to its image.
  void SizeToImage(CWbxWnd* tip, CWbxBitmap* image);
};

// The host of the chart in the boot-time result view: loads the latest boots
// into its chart, then creates the loading pane and the (hidden) chart.
class CWndSpeedChart : public CWindowImpl<CWndSpeedChart, CWindow, CWinTraits<0x56000000, 0>>, public CWbxWndManager {
 public:
  DECLARE_WND_CLASS(L"VeloxSpeedChartHost")

  BEGIN_MSG_MAP(CWndSpeedChart)
    WBX_ROUTE_MESSAGE()
    MESSAGE_HANDLER(WM_CREATE, OnCreate)
    MESSAGE_HANDLER(WM_SIZE, OnSize)
    if (uMsg == GetLoadingOkMessage()) {
      lResult = OnLoadingOk();
      return TRUE;
    }
    REFLECT_NOTIFICATIONS()
  END_MSG_MAP()

  // Fills the chart from the store and creates the two children; 0.
  LRESULT LoadRecords();
  void LayoutChildren();
  void DrawBackground(HDC hdc, const RECT* rect) override;

  CSpeedChart m_chart;
  CWndBootTimeLoading m_loading;

 private:
  static UINT GetLoadingOkMessage();
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&) { return LoadRecords(); }
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&) {
    LayoutChildren();
    return 0;
  }
  LRESULT OnLoadingOk();
};
