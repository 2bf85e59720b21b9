// The one-click optimisation page that CreateWeaveUIPage builds inside the
// host's element: the header band, the start-scan panel under it, the page
// states the sub-panels drive through IMainPanelCallback, the notices to the
// suite's main window and the usage line written at close. UI thread only,
// except the usage-line writer.
#pragma once

#include <windows.h>

#include <map>
#include <vector>

#include "history/wndcalculate.h"
#include "iface/host/weaveuipage.h"
#include "iface/weave/weaveiface.h"
#include "module/system/regmsg.h"
#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "platform/atlwin.h"
#include "pages/optimise/panelcallbacks.h"
#include "ui/weave/sinks.h"

class OptEngineSession;
class CStartscanPanel;
class CNoresultPanel;
class CWeaveUIPageZorbOptimize;
struct IStartOptimize2;

using CMainPanelTraits = CWinTraits<0x56000000, 0>;

class CMainPanel final : public CWeaveEventSink,
                         public CWeaveUIPageBase,
                         public IMainPanelCallback,
                         public CWindowImpl<CMainPanel, CWindow, CMainPanelTraits> {
 public:
  enum : WORD {
    kHeaderId = 0x8bb,
    kLinkBarId = 0xbc4,
    kIgnoredLinkId = 0xbc6,
    kHistoryLinkId = 0xbc7,
    kStartupLinkId = 0xbc5,
    kStartupIconId = 0xbc3,
    kBootTimeIconId = 0xc9e,
    kBootTimeLinkId = 0xc2b,
    kJumpIconId = 0xc0f,
    kCheckAllId = 0xbc2,
  };
  enum : LONG { kHeaderHeight = 110, kBottomMargin = 32 };
  enum : int { kViewClean = 0, kViewProblems = 2 };
  enum : ULONG_PTR { kTabStatusRecord = 0x6417, kTabVisibleRecord = 0x6416 };
  enum : UINT { kTabStatusSize = 520, kTabVisibleSize = 1044, kNoticeTimeoutMs = 500 };

  CMainPanel();

  // Builds the panel inside `parent` (non-zero on success). On failure the
  // caller releases the panel through its IWeaveUIPage.
  int Create(IUnknown* parent, IWeaveApplication* host, IWeaveHostEvents* hostEvents);

  // IWeaveUIPage
  LONG WEAVE_PAGE_CALL OnShown(DWORD, DWORD) override;
  LONG WEAVE_PAGE_CALL OnHidden(DWORD, DWORD) override;
  LONG WEAVE_PAGE_CALL Command(const wchar_t* name, DWORD, DWORD) override;

  // The header links' sink.
  LONG STDMETHODCALLTYPE OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) override;
  LONG STDMETHODCALLTYPE OnWeaveStateChange(UINT newState, UINT oldState, IDispatch* element) override;
  void WEAVE_PAGE_CALL OnSkinChanged(const wchar_t* name) override;
  void WEAVE_PAGE_CALL Close() override;
  void* WEAVE_PAGE_CALL DeletingDestructor(unsigned int flags) override;

  // IMainPanelCallback
  void ShowNoResultPanel() override;
  void RestartScan() override;
  void EnterBusyState() override;
  void LeaveBusyState(int count, int checkAllEnabled, int checkAllState) override;
  void ShowProblemState() override;
  void ShowCleanState() override;
  void SetCheckAllState(int state) override;
  void RefreshHeaderLinks(int count) override;
  void RefreshHeaderCounts() override;
  void HideCheckAll() override;
  void SetSharedValue(const wchar_t* name, int value) override;
  std::map<CString, int> GetSharedValues() override { return m_shared; }
  void RetainObject(IWeaveElement* image) override;
  void ShowOptimizePage() override;
  void DisableHeaderButtons() override;
  void NotifyStartPanel() override;
  void EnableHeaderButtons(int count, int checkAllEnabled, int checkAllState) override;
  void ShowHistoryPage() override;
  void BindHeaderElements(IWeaveElement* headerRoot) override;
  void StartPendingScan() override;
  void SelectHistoryTab() override;
  void HideResultPanels() override;
  int IsBuiltInSystemItem(const wchar_t* itemName) override;
  int IsImeTipConfigured() override;
  void StartJumpHint() override;
  void StopJumpHint() override;

  // Notices to the suite's main window ("RezuveRadiMainClass").
  void SendTabStatus(DWORD state, DWORD kind);
  void SendTabVisible();
  void SetReturnButtonStyle(int startView);

  // Navigation: from host commands, header clicks and ShowHistoryPage.
  void OpenStartupTab();
  void OpenHistoryTab();
  void OpenBootTimeTab();
  void OpenIgnoreTab();
  void OnDirectScan();

  void ShowHeaderLinks(int show);
  void LayoutHeaderLinks(int align);
  LONG MeasureHeaderLinks();
  void OnJumpTimer(UINT_PTR id);
  void OnStartupLinkClicked();
  void OnCheckAllClicked();
  enum : UINT_PTR { kJumpFrameTimer = 3234, kJumpPauseTimer = 3235 };
  static constexpr LONG kJumpContainerRaise = 40;
  enum : UINT { kIgnoredTextId = 34522, kHistoryTextId = 34521, kStartupTextId = 34128 };
  // Tests: the OS class the layout assumes (-1: the real one).
  int m_osClassForTesting = -1;

  BEGIN_MSG_MAP(CMainPanel)
    MESSAGE_HANDLER(GetDispatchVeloxCommandMsg(), OnDispatchCommand)
    MESSAGE_HANDLER(GetVeloxDirectScanMsg(), OnDirectScanMessage)
    MESSAGE_HANDLER(GetVeloxDelayCalMsg(), OnDelayedInitMessage)
    MESSAGE_HANDLER(WM_TIMER, OnTimerMessage)
    // The start panel's timers and messages come on this window too.
    if (ForwardToStartPanel(hWnd, uMsg, wParam, lParam, lResult)) return TRUE;
  END_MSG_MAP()

  // Read by tests.
  IWeaveElement* layoutRoot() const { return m_layoutRoot; }
  IWeaveElement* header() const { return m_header; }
  CStartscanPanel* startPanel() const { return m_startPanel; }
  CNoresultPanel* noResultPanel() const { return m_noResultPanel; }
  CWeaveUIPageZorbOptimize* optimizePage() const { return m_optPage; }
  OptEngineSession* session() const { return m_session; }
  int viewState() const { return m_viewState; }
  int busy() const { return m_busy; }
  int checkAllState() const { return m_checkAllState; }
  int returnMode() const { return m_returnMode; }
  int scanPending() const { return m_scanPending; }
  int jumpHintAllowed() const { return m_jumpHintAllowed; }
  int jumpBounces() const { return m_jumpBounces; }
  size_t jumpFramesLeft() const { return m_jumpFrames.size(); }
  int ignoreClicks() const { return m_ignoreClicks; }
  int startupClicks() const { return m_startupClicks; }
  int historyClicks() const { return m_historyClicks; }
  IWeaveElement* headerLink(size_t i) const { return i < 9 ? m_links[i].p : nullptr; }
  int logoUpdates() const { return m_logoUpdates; }
  // The usage line of the last close, as it was handed to the writer.
  const CString& lastUsageLine() const { return m_lastUsageLine; }

 private:
  ~CMainPanel();
  using PanelWindow = CWindowImpl<CMainPanel, CWindow, CMainPanelTraits>;
  void DestroyPageWindows() override;
  void OnFinalMessage(HWND) override;
  BOOL ForwardToStartPanel(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
  bool SharesWindowWithStartPanel() const;

  LONG RunCommand(const wchar_t* name);
  LRESULT OnDispatchCommand(UINT, WPARAM wParam, LPARAM, BOOL&);
  LRESULT OnDirectScanMessage(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnDelayedInitMessage(UINT, WPARAM, LPARAM, BOOL&);
  LRESULT OnTimerMessage(UINT, WPARAM wParam, LPARAM, BOOL&);
  void SetLinkText(IWeaveElement* link, UINT textId, int count);
  void MoveJumpContainer(bool raise);
  void PlaceJumpIcon(RECT frame);
  void OnDelayedInit();
  // Create's steps after the argument check.
  int Build(IUnknown* parent, IWeaveApplication* host, IWeaveHostEvents* hostEvents);
  // The module folder's "ignorelist.ini" in the suite's form, once per panel.
  void ConvertIgnoreListIfOwed();

  bool IsDefaultSkin();
  bool IsStartPanelPulsing() const;
  // The optimisation page's list area is what the start panel shows.
  bool IsOptimizePageCurrent() const;
  void PostToSelf(UINT message, WPARAM wParam, LPARAM lParam);
  int BuildMainPanelLayout();
  // The session with the scan configuration; false when the configuration
  // could not be read (the session is made all the same).
  bool CreateSession();
  void ApplyLogos(const wchar_t* imageName);
  void ApplyGreenLogos(bool defaultSkin);
  void ApplyYellowLogos(bool defaultSkin);
  void SetHostTabState(LONG state, LONG flag);
  void SetLinksDisabled(bool disabled, bool withIgnored);
  void SetCheckAllBox(int state, bool enabled, int show);
  IWeaveElement* CheckAllBox() const { return m_links[8]; }

  HWND m_hostWindow = nullptr;
  CComPtr<IWeavePageRoot> m_parent;
  IWeaveHostEvents* m_hostEvents = nullptr;  // not owned, never released
  CComPtr<IWeaveElement> m_layoutRoot;
  CComPtr<IWeaveElement> m_header;
  CComPtr<IWeaveElement> m_layoutTop;
  CComPtr<IWeaveElement> m_links[9];
  WeaveSinkList m_sinks;
  IWeaveApplication* m_host = nullptr;  // not owned
  std::map<CString, int> m_shared;
  std::vector<CComPtr<IWeaveElement>> m_logos;
  int m_viewState = kViewClean;
  std::vector<RECT> m_jumpKeyframes;
  std::vector<RECT> m_jumpFrames;
  int m_jumpBounces = 0;
  bool m_jumpContainerRaised = false;
  short m_checkAllState = 0;
  int m_busy = 0;
  int m_pageVisible = 0;
  OptEngineSession* m_session = nullptr;
  CStartscanPanel* m_startPanel = nullptr;
  CNoresultPanel* m_noResultPanel = nullptr;
  CWeaveUIPageZorbOptimize* m_optPage = nullptr;  // owned
  int m_scanPending = 0;
  IStartOptimize2* m_startupService = nullptr;  // counted kernel object
  CWndCalculate m_historyCounter;
  int m_pageBuilt = 0;
  int m_startupClicks = 0;
  int m_ignoreClicks = 0;
  int m_historyClicks = 0;
  int m_checkAllUsed = 0;
  int m_jumpHintAllowed = 1;
  int m_returnMode = 0;
  CString m_lastUsageLine;
  int m_logoUpdates = 0;
  bool m_ignoreListOwed = false;
};

// A new panel without windows, or NULL when memory runs out.
CMainPanel* CreateMainPanel();

// The export CreateWeaveUIPage: keeps the host object for the module
// (g_pWeaveHost) and builds a panel inside `parent`. NULL when the host or
// the parent is missing (the host object is then not kept) or when the panel
// cannot be built (it is released again).
IWeaveUIPage* CreateOneClickPage(IWeaveApplication* host, IUnknown* parent, IWeaveHostEvents* hostEvents);

// True when the skin's file name without folders and extension is
// "default" in any letter case; false for NULL.
bool IsDefaultSkinName(const wchar_t* skinName);

// The two notice records, byte for byte.
void BuildTabStatusRecord(DWORD state, DWORD kind, BYTE (&record)[520]);
void BuildTabVisibleRecord(BYTE (&record)[1044]);

// The usage line composed at close: the start-scan panel's tags, the five
// counters of the page, then the no-result panel's and the page's tags.
CString ComposeUsageLine(const CString& startPanelTags, int pageBuilt, int startupClicks, int ignoreClicks,
                         int historyClicks, int checkAllUsed, const CString& noResultTags, const CString& pageTags);

// HKLM "SOFTWARE\RezuveRadi\Wrenbox" "stijmp": the jump hint may run
// unless it is a REG_DWORD other than 1. The startup link writes 0.
bool IsJumpHintEnabled();
void WriteJumpHintDone();

// HKLM "SOFTWARE\RezuveRadi\Wrenbox\safecmd" "cmd": the text (REG_SZ or
// REG_EXPAND_SZ, under 260 characters), deleted once read; empty otherwise,
// the value then left in place.
CString TakeSafeSubCommand();

// The host's tab object under `element` (from it or an ancestor), or NULL.
CComPtr<IWeaveHostTab> GetWeaveHostTab(IWeaveElement* element);
