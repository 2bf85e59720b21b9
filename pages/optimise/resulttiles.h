// What the no-result and the result panel share: the category tiles that
// slide in one after the other, the recommendation tips over the second and
// third tile, the disk tip over the fourth (through CPanelWithDisktipBase),
// the boot-time and monitor links and the usage tags of all of these. UI
// thread only.
#pragma once

#include <windows.h>

#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "extras/disktiphost.h"
#include "extras/vantalsetip.h"
#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "pages/optimise/panelcallbacks.h"
#include "ui/weave/loader.h"
#include "ui/weave/panelslide.h"
#include "ui/weave/sinks.h"
#include "module/errors/VNTL.h"

class OptEngineSession;
class CStartscanPanel;
struct IOptCategory;

// The notices of the monitor link: two to the safety monitor, then 32 bytes
// of copy data to the network monitor; nothing at all without the safety
// monitor. The network monitor's reply, or 0.
LRESULT NotifyMonitorWindows();

// The copy-data text of the network monitor notice, with its terminator.
constexpr wchar_t kMonitorNoticeText[] = L"/s=zuvo /c=optm";
constexpr ULONG_PTR kMonitorNoticeKind = 8001;

// The current skin is the default one (true without a proxy to ask).
bool IsDefaultWeaveSkin();

// The ids and numbers in which the two panels differ.
struct ResultTileLayout {
  WORD tileTemplate;  // clicks on a tile body arrive with this id
  WORD box, image, tickedMark, untickedMark, cursorPart;
  WORD rescanLink, monitorLink, bootTimeLink, bootTimeButton;
  UINT_PTR browserTimer, imeTimer, diskTimer;
  LONG bandTop, bandBottom;
  const wchar_t* tagPrefix;  // "nores" or "res"
};

class CResultTilePanel : public CWeaveEventSink,
                         public IMovingPanelCallBack,
                         public IChangeskinCallback,
                         public CPanelWithDisktipBase {
 public:
  explicit CResultTilePanel(const ResultTileLayout& layout);
  ~CResultTilePanel() override;
  CResultTilePanel(const CResultTilePanel&) = delete;
  CResultTilePanel& operator=(const CResultTilePanel&) = delete;

  BEGIN_MSG_MAP(CResultTilePanel)
    CHAIN_MSG_MAP(CPanelWithDisktipBase)
    MESSAGE_HANDLER(WM_TIMER, OnTimerMessage)
  END_MSG_MAP()

  // Set by the owner.
  HWND m_hostWindow = nullptr;
  IWeaveApplication* m_hostApplication = nullptr;  // not counted
  IMainPanelCallback* m_owner = nullptr;
  OptEngineSession* m_session = nullptr;
  CStartscanPanel* m_startPanel = nullptr;
  std::map<CString, int> m_sharedValues;

  void OnMoveDone(CComPtr<IWeaveElement> element, int mode) override;
  void OnSkinChanged(const wchar_t*) override {}
  // The links of both panels and the tiles' bodies and boxes.
  LONG STDMETHODCALLTYPE OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) override;
  LONG STDMETHODCALLTYPE OnWeaveStateChange(UINT newState, UINT oldState, IDispatch* element) override;

  void FinishSlide();
  void HideRecommendTips();
  void ScheduleBrowserTip();
  void ScheduleImeTip();
  void OnTimer(UINT_PTR id);
  void OnBootTimeLink();
  int IsTile(IUnknown* element) const;

  // Disk-tip answers.
  void GetTipAnchorRect(RECT* rect) override;
  CComPtr<IWeaveElement> GetTipParentElement() override { return m_tipHost; }
  // The disk panel is built beside the content it replaces: the slides
  // compare and trade their rectangles, which are relative to one parent.
  CComPtr<IWeaveElement> GetDiskPanelParentElement() override;
  void GetDiskPanelRect(RECT* rect) override;
  CComPtr<IWeaveElement> GetContentElement() override { return m_slideContent; }
  BOOL IsReadyForTip() override;
  void OnTipShown() override {}
  void OnDiskPanelShown() override;
  CComPtr<IWeaveElement> GetSnapshotElement() override { return m_diskInner; }
  CComPtr<IWeaveElement> GetMaskElement() override { return m_diskArea; }

  // Read by tests and by the owner.
  const std::vector<CComPtr<IWeaveElement>>& tiles() const { return m_tiles; }
  const RECT& band() const { return m_band; }
  CMovePanelAnimation* animation() const { return m_animation.get(); }
  size_t queued() const { return m_queue.size(); }
  IWeaveElement* root() const { return m_root; }
  IWeaveElement* browserTipElement() const { return m_browserTipElement; }
  IWeaveElement* imeTipElement() const { return m_imeTipElement; }
  int browserTipScheduled() const { return m_browserScheduled; }
  int imeTipScheduled() const { return m_imeScheduled; }

  // Test seam: where "WrenBox.exe" is looked for (empty: this module's folder).
  CString m_imeProgramFolder;
  CVantalseTip m_browserTip, m_imeTip;

 protected:
  enum : LONG { kHeaderBandHeight = 110 };

  // After a click on the rescan link, which is counted already.
  virtual void OnRescanLink() = 0;

  // Builds `layoutFile` (in the theme's "VeloxOpt" folder) under `parent`
  // and takes its header and content sections (at any depth under the
  // parent); with a start panel they move into its groups and the root is
  // hidden. false when a step failed.
  bool BuildSections(IWeaveElement* parent, const wchar_t* layoutFile, WORD headerId, WORD contentId);
  // `top` takes the area's header band and `body` the rest of it. The area
  // is in the parent element's coordinates; each rectangle is carried into
  // its element's own parent, as the sections may stand in the start
  // panel's groups elsewhere in it.
  void PlaceSections(const RECT& area, IWeaveElement* top, IWeaveElement* body);
  // A tile for the category; hidden, transparent and queued. The first one
  // sets the band.
  void AddTile(CComPtr<IWeaveElement> tile);
  void StartSlide(size_t slots);
  void DeleteAnimation();
  void ClearTiles(IWeaveElement* container);
  void ResetForHide();
  // The tip or survey step of the creation; browser tip wanted when the
  // browser tip may come.
  void TipOrSurveyStep();
  CString TipAndDiskTags() const;
  void OnTileClicked(IDispatch* element);
  // A tile's own check box: toggled, and its category's choice kept by name.
  void OnTileCheckClicked(IDispatch* element);
  HWEAVEIMAGE CategoryImage(IOptCategory* category, bool ticked) const;
  bool IsExcluded(IOptCategory* category) const;

  const ResultTileLayout m_ids;
  CComPtr<IWeaveElement> m_parent, m_root, m_tipHost, m_slideContent, m_diskArea, m_diskInner;
  CComPtr<IWeaveElement> m_header, m_content;
  WeaveSinkList m_sinks;
  RECT m_band = {0, 0, 0, 0};
  std::vector<CComPtr<IWeaveElement>> m_tiles;
  std::deque<CComPtr<IWeaveElement>> m_queue;
  std::unique_ptr<CMovePanelAnimation> m_animation;
  // The panel's own binding; the layout's parts stay with it for its life.
  CWeaveUILoader m_loader;
  WeavePageParts m_parts;

 public:
  int m_shown = 0, m_rescanClicked = 0, m_monitorClicked = 0, m_bootTimeClicks = 0, m_browserWanted = 0;

 protected:
  int m_browserScheduled = 0, m_imeScheduled = 0;
  CComPtr<IWeaveElement> m_browserTipElement, m_imeTipElement;

 private:
  LRESULT OnTimerMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
    try {
      OnTimer(wParam);
    } catch (...) {
      VN_CAUGHT_ERROR();
    }
    return 0;
  }
  void BuildTip(CVantalseTip& tip, CComPtr<IWeaveElement>& element, size_t tileIndex, bool saveTime);
  void EnsureWindow();
  CFandrelInfo& SurveyInUse();
};

IOptCategory* TileCategory(IWeaveElement* tile);
