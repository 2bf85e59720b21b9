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

// One boot of the page under its number, the id its dot, badge and tip carry
// in their messages: its record, its widgets and its new items together, so
// that dropping or renumbering a boot moves all of them at once.
struct ChartBoot {
  // False for a boot known only by its new items.
  bool recorded = false;
  ChartRecord record;
  // The recorded new items the filter keeps, and the service's positions of
  // the entries that match them.
  std::set<CString> newItems;
  std::vector<int32_t> matched;
  CChartItem* dot = nullptr;
  CNewbornTip* badge = nullptr;
  CDotTip* tip = nullptr;
  bool tipShown = false;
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

class CSpeedChart : public CWindowImpl<CSpeedChart, CWindow, CWinTraits<0x56000000, 0>>,
                    public CWbxWndManager,
                    private IChartSliderHost {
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
  // The value axis' top and step, from the page's slowest boot.
  uint32_t AxisTopMs() const { return axisMaxMs; }
  uint32_t AxisStepSeconds() const { return axisStepSeconds; }
  void RelabelAxis() override;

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
  int32_t FirstLiveDay() const override;
  int32_t LastLiveDay() const override;
  void OnSize();
  void DropOldestDayAndRenumber(int width);
  void DropOldestDay(int* removed);

  // Pages.
  // True when the page was built (the slot holds records). With `pageDays`
  // the page buttons are left as they are and the page's first and last
  // days returned, for a caller that sets the navigation itself.
  bool ShowPage(int slot, int32_t* pageDays = nullptr) override;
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
  bool InDeleteMode() const override { return deleteMode != 0; }
  // The boots deleted since delete mode began.
  const std::vector<ChartRecord>& ErasedRecords() const { return erasedRecords; }
  // The service's first loaded notice has read the item groups and the
  // ignore list.
  bool ReadItemLists() const { return listsRefreshed != 0; }

  // The paging slider under the chart (chartslider.h): its days, thumb,
  // drag and slide, page buttons and tips.
  CChartSlider& Slider() { return m_slider; }
  const CChartSlider& Slider() const { return m_slider; }

  // Handlers.
  LRESULT OnShowTip(BOOL show, int32_t index);
  LRESULT OnCheckOtherTips(int32_t index);
  LRESULT OnEraseChartItem(int32_t index);
  // The day the slider picked (0: none); its column is highlighted when the
  // page shows it with boots (true).
  void SelectDay(int32_t dayKey) override { selectedDayKey = dayKey; }
  int32_t SelectedDay() const override { return selectedDayKey; }
  bool SelectShownDay() override;
  // The column painted as the selected day's; -1 for none.
  int32_t HighlightedColumn() const { return highlightSelected && !deleteMode ? selectedColumn : -1; }
  // A hidden chart is painted whole when shown.
  void InvalidateChart() override {
    if (m_hWnd && HostShown()) ::InvalidateRect(m_hWnd, nullptr, TRUE);
  }

  void DrawBackground(HDC hdc, const RECT* rect) override;

  // The page's boots by number, and its day columns (local midnights, empty
  // days among them) with the numbers of their boots in order.
  const std::map<int32_t, ChartBoot>& Boots() const { return m_boots; }
  const std::map<int32_t, std::vector<int32_t>>& Days() const { return m_days; }
  // The boot of a number; NULL when the page has none.
  const ChartBoot* BootOf(int32_t index) const;
  // The record of a number; NULL for a boot without one.
  const ChartRecord* RecordOf(int32_t index) const;
  size_t RecordCount() const;
  // The boots' widgets in number order; a tip by its boot's number, NULL
  // when it has none.
  std::vector<CChartItem*> Dots() const;
  std::vector<CNewbornTip*> Badges() const;
  std::map<int32_t, CDotTip*> Tips() const;
  CDotTip* TipOf(int32_t index) const;
  bool IsTipShown(int32_t index) const;
  // A boot's new items as the filter left them, and the service's entries
  // that match them.
  const std::set<CString>& NewItemsOf(int32_t index) const;
  const std::vector<int32_t>& MatchedOf(int32_t index) const;
  size_t NewItemCount(int32_t index) const { return NewItemsOf(index).size(); }

  std::vector<CWbxTextWnd*> valueLabels;
  std::vector<CWbxImageWnd*> gridMarks;
  std::vector<CWbxTextWnd*> dayLabels;
  IStartOptimize2* startupService = nullptr;
  // GDI+ was there for the line when the window was made.
  bool gdiplus = false;
  CWbxImageWnd bootIcon;
  CWbxTextWnd summaryText;
  CWbxTextWnd deleteLink;
  std::set<CString> kind7EntryNames;
  std::set<CString> ignoredNames;
  std::map<CString, CString> entryGroups;
  BootRecordStore store;

 private:
  friend struct SpeedChartTestAccess;  // tests build states the page never reaches

  ChartBoot* FindBoot(int32_t index);
  bool DayHasLiveBoot(const std::vector<int32_t>& boots) const;
  void DestroyBootWidgets(ChartBoot& boot);
  // Boots `k` and after become boots 0 and after: their records, widgets'
  // ids and the day columns' numbers together; the boots before go.
  void RenumberFrom(int k);

  // The slider's view of the chart.
  HWND SliderWindow() const override { return m_hWnd; }
  bool PageHasDays() const override { return !m_days.empty(); }
  int32_t PageFirstDay() const override;
  int32_t PageLastBootDay() const override;
  void HighlightSelection() override { highlightSelected = 1; }

  std::map<int32_t, ChartBoot> m_boots;
  std::map<int32_t, std::vector<int32_t>> m_days;
  uint32_t axisMaxMs = 300000;
  uint32_t axisStepSeconds = 30;
  int32_t deleteMode = 0;
  int32_t selectedDayKey = 0;
  int32_t selectedColumn = -1;
  int32_t highlightSelected = 0;
  std::vector<ChartRecord> erasedRecords;
  int32_t listsRefreshed = 0;
  CChartSlider m_slider{*this, *this, store};

  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnSizeMessage(UINT, WPARAM, LPARAM, BOOL&) {
    OnSize();
    return 0;
  }
  LRESULT OnDestroyMessage(UINT, WPARAM, LPARAM, BOOL& handled);
  LRESULT OnLButtonUpMessage(UINT, WPARAM, LPARAM, BOOL&) {
    if (m_slider.IsDragging()) m_slider.EndSliderMove();
    return 0;
  }
  LRESULT OnTimerMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
    m_slider.OnTimer(wParam);
    return 0;
  }
  LRESULT OnCommandMessage(UINT, WPARAM wParam, LPARAM, BOOL& handled);
  LRESULT OnRegistered(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  int BuildInitialDots();
  bool m_serviceFromKernel = true;
  void RunNewItemsDialog(CNewbornWrapDlg& dialog);
  void ClientRect(RECT* rc) const;
  void DestroyWidget(CWbxWnd* widget);
  // The delete link as a link, or greyed and disabled when nothing is left
  // to delete.
  void ShowDeleteLink(bool usable);
};

// The host of the chart in the boot-time result view: loads the latest boots
// into its chart, then shows the loading look itself and creates the
// (hidden) chart.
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

  // Fills the chart from the store, makes the loading look and creates the
  // chart; 0.
  LRESULT LoadRecords();
  void LayoutChildren();
  void DrawBackground(HDC hdc, const RECT* rect) override;

  CSpeedChart m_chart;
  // Shown until the chart reports that it has loaded.
  CBootTimeLoadingLook m_loading;

 private:
  static UINT GetLoadingOkMessage();
  LRESULT OnCreate(UINT, WPARAM, LPARAM, BOOL&) { return LoadRecords(); }
  LRESULT OnSize(UINT, WPARAM, LPARAM, BOOL&) {
    LayoutChildren();
    return 0;
  }
  LRESULT OnLoadingOk();
};
