// The one-click page's start-scan panel: the start view (title, start
// button, one box per scan category, the one-time tip and the count text),
// the two-group section frame every later view of the page is shown in, and
// the four tabs (startup items, ignore list, history, boot time) opened by
// an animated switch of both groups. UI thread only, except the count
// worker (DescriptionFetch).
#pragma once

#include <windows.h>

#include <map>
#include <vector>

#include "module/suite/kernel.h"
#include "module/system/regmsg.h"
#include "pages/optimise/panelcallbacks.h"
#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "platform/atlwin.h"
#include "pages/optimise/tabcontent.h"
#include "ui/weave/loader.h"
#include "ui/weave/pulse.h"
#include "ui/weave/sinks.h"
#include "ui/weave/tabbar.h"

class OptEngineSession;
struct IOptCategory;

using CStartscanPanelTraits = CWinTraits<WS_POPUP, WS_EX_TOOLWINDOW>;

class CStartscanPanel : public CWeaveEventSink,
                        public IStartPanelCallback,
                        public CWindowImpl<CStartscanPanel, CWindow, CStartscanPanelTraits>,
                        public IChangeskinCallback,
                        public IWeaveUIPulserCallback,
                        public IWeaveUITabbarCallback {
 public:
  enum : WORD {
    kUpperGroupId = 0x8b2,
    kStartHeaderId = 0x945,
    kTabBarId = 0x946,
    kLowerGroupId = 0x944,
    kStartBodyId = 0x94c,
    kLinkBarId = 0xbc0,
    kLogoId = 0x883,
    kTemplateId = 0x88e,
    kStartButtonId = 0x886,
    kRescanButtonId = 0x8ad,
    kTitleId = 0x884,
    kHiddenButtonId = 0x8fc,
    kBootTimeButtonId = 0x8b0,
    kTipId = 0x901,
    kTipPartId = 0x902,
    kTipCloseId = 0x903,
    kSubtitleId = 0x885,
    // Parts of a category box.
    kBoxCheckId = 0x892,
    kBoxImageId = 0x88f,
    kBoxNameId = 0x890,
    kBoxDescId = 0x891,
    kBoxTickedOverlayId = 0x8e2,
    kBoxUntickedOverlayId = 0x8f1,
    kBoxCursorPartId = 0x8bd,
    // The tabs (buttons of 0x946) and the tab bar's indicator.
    kStartupTabId = 0x948,
    kIgnoreTabId = 0x949,
    kHistoryTabId = 0x94a,
    kBootTimeTabId = 0xc2a,
    kTabIndicatorId = 0x94b,
  };
  // Tab values the main panel and the boot-time tab select by.
  enum : ULONG { kStartupTabValue = 0, kBootTimeTabValue = 1, kHistoryTabValue = 3 };
  // How far both groups' common edge moves when the tab view opens.
  enum : LONG { kTabViewShift = 60, kFrameTop = 90, kFrameBottom = 150 };
  enum : UINT_PTR { kTipFadeOutTimer = 9123, kTipShowTimer = 9124, kTipFadeInTimer = 9125 };
  enum : int { kBoxStep = 198, kTipOverlap = 21, kAlphaStep = 20, kDefaultCount = 5898 };
  enum : UINT { kCountTextId = 34529 };

  // Creates the hidden window that takes the panel's timers and messages.
  CStartscanPanel();
  // Takes them on the owner's hidden window instead (its own without one):
  // the owner's message map hands the panel what the owner does not take,
  // and the owner tells it when that window goes (ForgetSharedWindow).
  explicit CStartscanPanel(HWND ownerWindow);
  // The owner's window is gone: nothing more is posted or timed on it.
  void ForgetSharedWindow() {
    if (m_sharesWindow) m_hWnd = nullptr;
  }
  bool SharesWindow(HWND window) const { return m_sharesWindow && window && m_hWnd == window; }
  ~CStartscanPanel() override;
  CStartscanPanel(const CStartscanPanel&) = delete;
  CStartscanPanel& operator=(const CStartscanPanel&) = delete;

  // Set by the owner before Create.
  IMainPanelCallback* m_owner = nullptr;
  OptEngineSession* m_session = nullptr;  // not owned
  HWND m_ownerWindow = nullptr;
  IOptPanelCallback* m_scanPage = nullptr;  // set by the owner when the page exists
  // The owner's shared values, written before a rebuild of the boxes.
  std::map<CString, int> m_rememberedStates;
  // 1 once a scan was started from the start button (or by the owner).
  int m_scanStarted = 0;

  // 1 on success; `parent` and `root` must be non-null. `rect` may be NULL.
  int Create(IWeaveElement* parent, const RECT* rect, IWeaveElement** root);

  void ShowSections(WORD headerId, WORD bodyId);
  void AddHeaderSection(IWeaveElement* element);
  void AddBodySection(IWeaveElement* element);
  int IsStartViewVisible();
  void ShowNoResultTitle();
  void ShowBeginTitle();
  CString GetStatistics();

  void BuildCategoryBoxes();
  void ClearCategoryBoxes();
  int IsNoCategoryChecked();
  std::vector<IOptCategory*> GetUncheckedCategories();
  void ResetUncheckedBoxStates();
  void SetCategoryTip(const wchar_t* text, IWeaveElement* box);
  int IsCategoryBox(IUnknown* element);

  // The tabs. Each does nothing while a transition plays.
  void ShowStartupTab() { ShowTab(kStartupTabId); }
  void ShowIgnoreTab() { ShowTab(kIgnoreTabId); }
  void ShowHistoryTab() { ShowTab(kHistoryTabId); }
  void ShowBootTimeTab() { ShowTab(kBootTimeTabId); }
  void ShowMainPanel();
  void OpenBootTimeTabInPlace();
  int IsCurrentPanel(IUnknown* element);
  // The main panel selects tabs by value through the bar.
  void SelectTabByValue(ULONG value) { m_tabs.SelectTabByIndex(value); }
  BOOL IsPulsing() const { return m_pulser.m_running; }

  // IStartPanelCallback
  void NotifyBootEntryCount(int) override {}
  void NotifyPagesChanged() override;
  void RefreshIgnoreList() override;
  void NotifyOtherPages(ITabSelChangeCallback* caller) override;
  // IWeaveUIPulserCallback
  void OnPulseBegin() override;
  void OnPulseEnd() override;
  // IWeaveUITabbarCallback: never refuses a switch.
  HRESULT OnTabChanging(IWeaveTabElement* oldTab, IWeaveTabElement* newTab) override;
  // IChangeskinCallback: nothing in this panel follows the skin by name.
  void OnSkinChanged(const wchar_t*) override {}

  LONG STDMETHODCALLTYPE OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) override;
  LONG STDMETHODCALLTYPE OnWeaveStateChange(UINT newState, UINT oldState, IDispatch* element) override;

  BEGIN_MSG_MAP(CStartscanPanel)
    MESSAGE_HANDLER(WM_TIMER, OnTimerMessage)
    MESSAGE_HANDLER(GetVeloxDelayGetItemCountMsg(), OnDelayGetItemCount)
    MESSAGE_HANDLER(GetVeloxGetItemCountDoneMsg(), OnGetItemCountDone)
    MESSAGE_HANDLER(GetVeloxDelayShowTimeMsg(), OnDelayShowTime)
  END_MSG_MAP()

  // Read by tests and by the owner.
  IWeaveElement* root() const { return m_root; }
  IWeaveElement* tip() const { return m_tip; }
  const std::vector<CComPtr<IWeaveElement>>& boxes() const { return m_boxes; }
  const DescriptionFetch& countFetch() const { return m_countFetch; }
  LONG tabViewHeight() const { return m_tabViewHeight; }
  IWeaveElement* currentHeader() const { return m_currentHeader; }
  IWeaveElement* currentPanel() const { return m_currentPanel; }
  IStartTabContent* tabContent(WORD tabId) const;
  CWeaveUITabbar& tabBar() { return m_tabs; }
  WeavePulser& pulser() { return m_pulser; }
  size_t transitionCount() const { return m_transitions.size(); }

  // Where the contents come from; a copy of the process-wide table, which
  // tests may replace before the first tab opens.
  StartTabFactories m_tabFactories;

 private:
  // The parts of a box that carry its tip, in this order.
  static constexpr size_t kBoxTipPartCount = 6;
  static constexpr WORD kBoxTipParts[kBoxTipPartCount] = {
      kBoxTickedOverlayId, kBoxUntickedOverlayId, kBoxImageId, kBoxNameId, kBoxDescId, kBoxCursorPartId};
  void SetTipOnParts(const wchar_t* text, IWeaveElement* box, const CComPtr<IWeaveElement> (&parts)[kBoxTipPartCount]);

  LRESULT OnTimerMessage(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnDelayGetItemCount(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnGetItemCountDone(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDelayShowTime(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

  void OnTimer(UINT_PTR id);
  LONG OnStartClicked();
  LONG OnBootTimeButtonClicked();
  LONG OnTipClose();
  LONG OnCategoryClicked(IDispatch* element);
  LONG OnCategoryCheckClicked(IDispatch* element);
  void CreateTipThemes();
  void OpenTip(IWeaveElement* anchor);
  void ShowTip(bool show);
  void StartTipFadeOut();
  void UpdateStartButton();
  HWEAVEIMAGE CategoryImage(IOptCategory* category, bool ticked);

  void ShowTab(WORD tabId);
  IStartTabContent*& ContentSlot(WORD tabId);
  IStartTabContent* EnsureTabContent(WORD tabId);
  RECT GetTabContentRect();
  void BeginElementTransition(IWeaveElement* element);
  void EndElementTransitions();
  void AddFrameStrategies(bool open);
  void AddSwapStrategies(IWeaveElement* from, IWeaveElement* to, bool open);
  ITabSelChangeCallback* FindTabCallback(IUnknown* element);
  IStartTabContent* ContentOfRoot(DWORD_PTR root);
  void EnableTabBar(bool enable);
  void SelectTab(WORD tabId);
  void AttachTabBar(WORD tabId);
  void StartPulse();
  void DeleteTabContents();

  bool m_sharesWindow = false;
  CWeaveUILoader m_loader;
  WeavePageParts m_parts;
  CComPtr<IWeaveWindowHost> m_parentHost;
  CComPtr<IWeaveElement> m_parentObject;
  CComPtr<IWeaveElement> m_root;
  CComPtr<IWeaveElement> m_upperGroup;
  CComPtr<IWeaveElement> m_startHeader;
  CComPtr<IWeaveElement> m_tabBar;
  CComPtr<IWeaveElement> m_lowerGroup;
  CComPtr<IWeaveElement> m_startBody;
  CComPtr<IWeaveElement> m_linkBar;
  CComPtr<IWeaveElement> m_template;
  CComPtr<IWeaveElement> m_startButton;
  CComPtr<IWeaveElement> m_rescanButton;
  CComPtr<IWeaveControl> m_title;
  CComPtr<IWeaveElement> m_hiddenButton;
  CComPtr<IWeaveElement> m_bootTimeButton;
  CComPtr<IWeaveElement> m_tip;
  CComPtr<IWeaveElement> m_tipPart;
  CComPtr<IWeaveElement> m_tipClose;
  std::map<IOptCategory*, CComPtr<IWeaveTabElement>> m_categoryChecks;
  std::vector<CComPtr<IWeaveElement>> m_boxes;
  WeaveSinkList m_sinks;
  CComPtr<IUnknown> m_tipThemes[3];
  std::map<int, int> m_statisticsStates;
  int m_bootTimeClicks = 0;
  // The count read before the first "delay" message is 0; the record's
  // own count takes over from then on.
  bool m_countArmed = false;
  DescriptionFetch m_countFetch;
  CWeaveUITabbar m_tabs;
  WeavePulser m_pulser;
  // Owned; made on first need and kept for the panel's lifetime.
  IStartTabContent* m_startupContent = nullptr;
  IStartTabContent* m_ignoreContent = nullptr;
  IStartTabContent* m_historyContent = nullptr;
  IStartTabContent* m_bootTimeContent = nullptr;
  CComPtr<IWeaveElement> m_currentPanel;
  CComPtr<IWeaveElement> m_currentHeader;
  CComPtr<IWeaveElement> m_mainPanel;
  LONG m_tabViewHeight = 0;
  std::map<ITabSelChangeCallback*, CComPtr<IWeaveElement>> m_tabCallbacks;
  std::vector<CComPtr<IWeaveElement>> m_transitions;
};

// "showtip" under HKLM "SOFTWARE\RezuveRadi\Wrenbox\zodidev": false only
// for a REG_DWORD 0.
bool ShouldShowStartTip();
void WriteStartTipShown();
