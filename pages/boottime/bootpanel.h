// The boot-time result panel of the one-click page's boot-time tab, built
// with the UI engine from "VeloxOpt\BootTimeWnd.xml" under the main page's
// content element: the speed line, the summary line, this boot's startup
// entries by category (or, on Windows 8 and 8.1 with the toast feature, the
// start-screen section in their place) and the result view with the drawn
// boot figure and rating bar. A hidden tool window of its own takes the
// startup service's notices, the readiness reports it forwards to its owner
// and its 100 ms hover timer. UI thread only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <deque>
#include <map>
#include <set>
#include <vector>

#include "boottime/bootgroups.h"
#include "engine/itemgroups.h"
#include "extras/sharetool.h"
#include "iface/engine/startopt.h"
#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "platform/atlwin.h"
#include "platform/hookslot.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"
#include "ui/weave/sinks.h"

class CBootTimeCtrl;
class CBootTimeStarBarCtrl;
class CBootTimeItemWithTipCtrl;
class CBootTimeWin8ItemWithTipCtrl;
struct BootTimeTipInfo;

// What the panel asks of the system, replaceable by tests.
struct BootPanelSystem {
  int osClass = 0;                       // 0: the real OS class
  int windows10 = -1;                    // -1: the real answer
  int windows81 = -1;                    // -1: the real answer
  const wchar_t* coravelsIni = nullptr;  // NULL: "Coravels.ini" beside this module
  int64_t bootTime = -1;                 // ms; -1: the last boot's
  int32_t beatPercent = -1;              // -1: the last boot's
  // The boot-to-desktop setting; NULL: the system's own.
  bool (*isBootToDesktopOn)() = nullptr;
  bool (*setBootToDesktop)(bool desktop) = nullptr;
  bool (*resetBootToDesktop)() = nullptr;
};
// NULL: the real answers. The slot holds the test's record, not a copy: it
// stays alive, and changes to it are seen, while it is installed.
HookSlot<const BootPanelSystem*>& BootPanelSystemForTesting();

// The start-screen section replaces the list: Windows 8 or 8.1 (not 10),
// "win8toastenabled" of [bramlet] in "Coravels.ini" not 0 (1 when absent)
// and both toast helper files beside this module.
BOOL ShouldShowStartScreenSection();
BOOL ShouldHideStartScreenSection();

// Whether an entry is one of the protected boot items (the six stored
// check names on its program, a trusted file): the kind-6 page's
// IsProtectedBootEntry unless a test installs its own.
typedef BOOL (*BootPanelProtectedCheck)(IStartOptimize2* service, int32_t index);
HookSlot<BootPanelProtectedCheck>& BootPanelProtectedCheckForTesting();

// The risk dialog asked before a risky entry is disabled: the button it
// returns (6 confirms). The risk alert (CDlgOptAlert, mode 2) over the
// suite's main window unless a test installs its own; NULL: that alert.
typedef int (*BootPanelRiskPrompt)(HWND owner, const wchar_t* message);
HookSlot<BootPanelRiskPrompt>& BootPanelRiskPromptForTesting();

// A message box through the suite's UI proxy; -1 without one.
int ShowProxyMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT style);
// The element the host of `element` reports under the pointer; NULL when none.
CComPtr<IWeaveElement> GetWeaveHostHotElement(IWeaveElement* element);

// Replaces the share button's action (the share tool) for tests; NULL: the
// share tool.
class CBootTimePanel;
typedef void (*BootPanelShareFn)(CBootTimePanel* panel, HWND window, IStartOptimize2* service);
HookSlot<BootPanelShareFn>& BootPanelShareLauncherForTesting();

class CBootTimePanel : public CWeaveEventSink,
                       public CWindowImpl<CBootTimePanel, CWindow, CWinTraits<0x56000000, 0>>,
                       public CWeaveUIBase {
 public:
  DECLARE_WND_CLASS_EX(L"VeloxBootTimePanel", 0, COLOR_WINDOW)

  enum : WORD {
    kResultAreaId = 3078,
    kSpeedCaptionId = 3081,
    kSummaryId = 3083,
    kSystemItemsCheckId = 3084,
    kListContainerId = 3086,
    kDisableButtonId = 3090,
    kHeaderTemplateId = 3091,
    kRowTemplateId = 3111,
    kCountCaptionId = 3094,
    kBeatLineId = 3095,
    kCountLineId = 3096,
    kSentenceId = 3098,
    kShareFaceId = 3100,
    kSpeedTagId = 3116,
    kSpeedWordId = 3117,
    kShareTextId = 3125,
    kShareButtonId = 3126,
    kSectionId = 3166,
    kModernRadioId = 3187,
    kDesktopRadioId = 3188,
    kSectionTitleId = 3167,
    kModernRowId = 3168,
    kDesktopRowId = 3171,
    kModernLabelId = 3174,
    kDesktopLabelId = 3184,
    kModernMarkId = 3190,
    kDesktopMarkId = 3191,
    kModernMarkTextId = 3192,
    kDesktopMarkTextId = 3209,
  };
  enum : UINT_PTR { kHoverTimerId = 6006 };
  enum : UINT {
    kActiveDefenceText = 33135,
    kActiveDefenceQuestion = 33136,
    kRiskQuestion = 33137,
    kDisabledText = 33138,
    kDisableQuestion = 34031,
    kProxyCaption = 34276,
    kHoverPeriod = 100,
    kSpeedCaptionText = 33124,
    kWin8Text = 34346,
    kWin81Text = 34347,
    kSectionTitleText = 34333,
    kWindows81Name = 34345,
    kWindows8Name = 34304,
  };
  static constexpr const wchar_t* kLayoutFile = L"VeloxOpt\\BootTimeWnd.xml";

  CBootTimePanel() : CWeaveEventSink(false) {}
  // Stops the hover timer first, then un-advises every sink and deletes the
  // rows (their timers and sinks go with them) before the elements go.
  ~CBootTimePanel() override;
  CBootTimePanel(const CBootTimePanel&) = delete;
  CBootTimePanel& operator=(const CBootTimePanel&) = delete;

  // Counted; the one held before is released.
  void SetStartupService(IStartOptimize2* service);
  void SetOwnerWindow(HWND owner) { m_owner = owner; }
  // FALSE without a parent, an engine, the layout, or element 3166 of it
  // (the tree and the window stay then, for the destructor).
  BOOL Create(IWeaveElement* parent, const RECT* rect);

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                            DWORD dwMsgMapID = 0) override;
  LONG STDMETHODCALLTYPE OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) override;

  LRESULT OnStartupNotify(WPARAM wParam);
  void OnLeftOk();
  void OnRightOk();
  void SetElementBackground(const wchar_t* name, IWeaveElement* element);

  // Speed line, summary line and result view.
  void UpdateSpeedTag();
  void BuildSummaryText();
  void BuildResultView();
  static CString GetSpeedTagPicture(CString* picture);
  static CString GetNumberPicture();
  static CString GetStarBarBackgroundPicture();
  static CString GetLightMarkPicture();
  static CString GetGrayMarkPicture();
  static CString GetShareFacePicture();
  static CString GetShareTextPicture();

  // The category lists; built once, from the first usable notice.
  enum : int32_t { kSystemRowKey = 0x7FFF0000 };  // rows of entries carry index + 1
  enum : uint32_t { kSystemRowFallbackMs = 8000 };
  static constexpr DWORD kListHoldFlags = 0xFFF0;  // the list's rows wait to be placed
  enum : UINT { kSystemRowTitle = 34211 };
  void LoadItemLists();
  void BuildCategoryLists();
  float GetCategorySeconds(int category);
  CString GetCategoryTitle(int category);
  int GetBarPercent(int32_t key);
  int32_t GetSystemRowTime();
  void UpdateBarPercents();
  void ShowSystemItems();
  void HideSystemItems();
  static int32_t RowKeyOf(int32_t index) { return index + 1; }

  const std::vector<int32_t>& CategoryList(int category) const { return m_bootGroups.Group(category); }
  const std::set<int32_t>& ProtectedEntries() const { return m_bootGroups.Protected(); }
  const std::map<int32_t, uint32_t>& TimeMap() const { return m_bootGroups.Costs(); }
  std::map<int32_t, uint32_t>& TimeMapForTesting() { return m_bootGroups.CostsForTesting(); }
  uint32_t LargestTime() const { return m_bootGroups.Largest(); }
  CBootTimeItemWithTipCtrl* RowControl(int32_t key) const {
    auto it = m_rows.find(key);
    return it == m_rows.end() ? nullptr : it->second;
  }
  size_t RowControlCount() const { return m_rows.size(); }
  const WeaveSinkList& ButtonSinks() const { return m_buttonSinks; }
  CBootTimeWin8ItemWithTipCtrl* StartScreenRow(int32_t key) const {
    auto it = m_win8Rows.find(key);
    return it == m_win8Rows.end() ? nullptr : it->second;
  }

  IStartOptimize2* StartupService() const { return m_service; }
  HWND OwnerWindow() const { return m_owner; }
  IWeaveElement* Root() const { return m_rootElement; }
  IWeaveElement* ResultArea() const { return m_resultArea; }
  IWeaveElement* ListContainer() const { return m_listContainer; }
  CBootTimeCtrl* BootTimeFigure() const { return m_figure; }
  CBootTimeStarBarCtrl* RatingBar() const { return m_ratingBar; }
  const WeaveSinkList& Sinks() const { return m_sinks; }
  uint32_t BootTime() const { return m_bootTime; }
  BOOL SectionOn() const { return m_sectionOn; }
  BOOL ListsLoaded() const { return m_listsLoaded; }
  BOOL ResultBuilt() const { return m_resultBuilt; }
  BOOL ShareAllowed() const { return m_shareAllowed; }
  int ResultBuildCount() const { return m_resultBuilds; }
  int SummaryBuildCount() const { return m_summaryBuilds; }

 private:
  BOOL BindElements();
  void Initialize();
  void BuildStartScreenSection();
  void BuildChoice(bool modern);
  // Both radios from the setting as it stands (after a write that failed).
  void TickRadiosFromSetting();
  void OnShowSystemItems();
  void OnChooseModern();
  void OnChooseDesktop();
  void PostToOwner(UINT message);

 public:
  LONG DisableItem(IDispatch* element);
  // Sets one entry to disabled and marks its own row when the service took it.
  void DisableEntry(int32_t index);
  int FindCategory(int32_t index);
  void OnHoverTimer();

 private:
  void AddCategorySection(int category, std::vector<int32_t> indexes);
  void AddCategoryHeader(int category, const CString& title);
  void AddCategoryRows(int category, std::vector<int32_t> indexes);
  void AddItemRow(int32_t index, int category);
  CComPtr<IWeaveElement> CopyRowTemplate();
  void DestroyRowControls();
  void ForgetRow(int32_t key);
  void ForgetHoverOf(const CBootTimeItemWithTipCtrl* control);
  void RemoveAdvisedStartElements();
  CString GetEntryDisplayName(int32_t index);
  HICON GetEntryIcon(int32_t index, CString* fallback);
  void FillTipInfo(int32_t index, int category, BootTimeTipInfo& info);
  CString TipBackgroundName(int category) const;
  CString ResourceText(const wchar_t* name) const { return GetResourceString(name); }

  CWeaveUILoader m_loader;
  CComPtr<IWeaveElement> m_rootElement;
  CComPtr<IWeaveElement> m_resultArea;
  WeaveSinkList m_sinks;
  CComPtr<IWeaveElement> m_listContainer;
  CComPtr<IWeaveElement> m_rowTemplate;
  CComPtr<IWeaveElement> m_headerTemplate;
  CComPtr<IWeaveControl> m_summary;
  CComPtr<IWeaveElement> m_section;
  CComPtr<IWeaveElement> m_modernRow;
  CComPtr<IWeaveElement> m_desktopRow;
  CComPtr<IWeaveElement> m_systemItemsCheck;
  IStartOptimize2* m_service = nullptr;                 // counted
  BootGroups m_bootGroups;                              // categories 1 to 4 and their times
  std::map<int32_t, CBootTimeItemWithTipCtrl*> m_rows;  // owned, by row key
  // The list's hover turn: one tick over a row arms it, the next starts that
  // row's hover when the pointer moved in between. Each panel keeps its own
  // turn and drops it with the control it names, so a panel that went can
  // neither leave a new one out of step nor match a freed control.
  struct ListHover {
    BOOL armed = FALSE;
    CBootTimeItemWithTipCtrl* control = nullptr;
    POINT point = {0, 0};
  };
  ListHover m_listHover;
  std::deque<CComPtr<IWeaveElement>> m_category3;
  std::map<int32_t, CBootTimeWin8ItemWithTipCtrl*> m_win8Rows;  // owned, by style code
  std::map<int32_t, HICON> m_iconCache;
  std::set<HICON> m_icons;  // owned
  ItemGroupMap m_groups;
  int32_t m_systemRowTime = 0;  // the system-core row's time as shown, 0 without the row
  // The rows' disable buttons, un-advised with their rows.
  WeaveSinkList m_buttonSinks;
  ShareToolModule m_shareTool;  // filled by the first share click
  uint32_t m_bootTime = 0;
  BOOL m_windows7OrLater = FALSE;
  BOOL m_sectionOn = FALSE;
  BOOL m_sectionOff = TRUE;
  CBootTimeCtrl* m_figure = nullptr;  // held by the result area
  BOOL m_listsLoaded = FALSE;
  BOOL m_resultBuilt = FALSE;
  BOOL m_shareAllowed = FALSE;
  CBootTimeStarBarCtrl* m_ratingBar = nullptr;  // held by the result area
  HWND m_owner = nullptr;
  int m_resultBuilds = 0;
  int m_summaryBuilds = 0;
};
