// A software-item cell of the rich optimisation list: the program's icon,
// name, check box, status text and icon, the expand arrow, a hover
// highlight and an ignore button that a sliding panel uncovers while the
// pointer is over the cell. Four presentation states: 1 boot time, 2
// pending, 3 cancelled, 4 optimised. The disk-check cell derives from it.
// UI thread only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <memory>
#include <vector>

#include "iface/engine/optitem.h"
#include "pages/optimise/groupsummary.h"
#include "pages/optimise/richrow.h"
#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "pages/optimise/panelcallbacks.h"
#include "ui/weave/animate.h"
#include "ui/weave/panelslide.h"
#include "ui/weave/sinks.h"
#include "ui/weave/timernotify.h"

class CDrawIconCtrl;
class FileIconLoader;

// The engine's QueryInterface for one view: E_NOINTERFACE is no error and
// gives an empty reference; any other failure is thrown as the HRESULT.
CComPtr<IWeaveProperties> QueryPropertyInterface(IUnknown* element);
HRESULT QueryElementExtraInterface(IUnknown* object, CComPtr<IWeaveExtra>& out);
CComPtr<IWeaveControl> QueryControlInterface(IUnknown* element);
WORD GetElementAlpha(IWeaveElement* element);

class CListIconChildrenItem : public CWeaveEventSink,
                              public CRichListItemBase,
                              public FCTimerNotify,
                              public IMovePanelCallback {
 public:
  enum : WORD {
    kClickAreaId = 0x41f,
    kCheckBoxId = 0x421,
    kNameLabelId = 0x434,
    kIconImageId = 0x420,
    kIgnoreButtonId = 0x8b5,
    kCursorTargetId = 0x860,
    kHighlightId = 0x874,
    kSlidePanelId = 0x8b6,
    kArrowImageId = 0x863,
    kStatusLabelId = 0x482,
    kStatusIconId = 0x480,
  };
  enum : LONG {
    kPngHighlight = 34504,
    kPngArrowCollapsed = 34463,
    kPngArrowExpanded = 34464,
    kFadeInTag = 10007,
    kFadeOutTag = 10008,
  };
  enum : int { kStateNone = 0, kStateTime = 1, kStatePending = 2, kStateCancelled = 3, kStateOptimized = 4 };
  static constexpr UINT kIconPollPeriod = 100;
  static constexpr unsigned kIconPollLimit = 10;  // polls beyond it give up
  static constexpr int kNameWidth = 72;

  // `resources` is the list's resource slot (the shared row resources).
  CListIconChildrenItem(IWeaveResource* const* resources, int noBootTime);
  ~CListIconChildrenItem() override;

  LONG STDMETHODCALLTYPE OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) override;
  virtual LONG OnCheckClicked(UINT reserved, UINT id, UINT lParam, IDispatch* element);
  LONG STDMETHODCALLTYPE OnWeaveStateChange(UINT newState, UINT oldState, IDispatch* element) override;
  // Builds the cell over `element` (a copy of the cell template); 0.
  virtual int Create(IWeaveElement* element, IOptSoftItem* softItem, LONG imageId, const wchar_t* iconPath,
                     SHORT checkValue, const wchar_t* name, uint32_t timeMs);
  virtual void OnMouseEnter();
  virtual void OnMouseLeave();
  virtual void ToggleExpanded();
  virtual void ShowDetailsHint();
  virtual void ShowOptimizedState();
  virtual void ShowTimeState();
  virtual void ShowPendingState();
  virtual void ShowCancelledState();

  void SetState(int state);
  void ApplyState(int state);
  int ComputeState(const OptItemSet* excluded);
  void ComputeFigures(const OptItemSet& selected);
  void SyncCheckAfterRun(const OptItemSet& optimised, const OptItemSet& checked);
  // `value` NULL: the software item's aggregate check state decides.
  void SyncCheckFromItem(const SHORT* value, int flag);
  void SetCheckValue(SHORT value);
  static void MarkRecheckOnLeave(IUnknown* element);

  void OnMovePanelDone(int direction) override;
  void OnTimer(UINT_PTR timerId) override;  // the icon poll

  IOptSoftItem* SoftItem() const { return static_cast<IOptSoftItem*>(m_model); }
  // The check value the list passes for a software item's aggregate state.
  static SHORT CheckValueFromItemState(int32_t state) { return state == 0 ? 1 : state == 1 ? 0 : 2; }

  std::vector<ItemGroupSummary> m_groupSummary;
  FileIconLoader* m_iconLoader = nullptr;  // the list's, not owned
  CString m_iconPath;
  ListItemEventCallback* m_listCallback = nullptr;
  CComPtr<IWeaveTabElement> m_checkBox;
  CComPtr<IWeaveControl> m_nameLabel;
  CComPtr<IWeaveImage> m_iconImage;
  CComPtr<IWeaveControl> m_ignoreButton;
  CComPtr<IWeaveControl> m_cursorTarget;
  CComPtr<IWeaveElement> m_highlight;
  CComPtr<IWeaveElement> m_slidePanel;
  CComPtr<IWeaveImage> m_arrowImage;
  CComPtr<IWeaveControl> m_statusLabel;
  CComPtr<IWeaveImage> m_statusIcon;
  HWEAVEIMAGE m_pendingImage = nullptr;
  HWEAVEIMAGE m_optimizedImage = nullptr;
  HWEAVEIMAGE m_highlightImage = nullptr;
  HWEAVEIMAGE m_arrowCollapsed = nullptr;
  HWEAVEIMAGE m_arrowExpanded = nullptr;
  IWeaveResource* const* m_resources = nullptr;
  int m_noBootTime = 0;
  int m_iconFinal = 0;
  unsigned m_iconPolls = 0;
  unsigned m_iconWaits = 0;  // kept by the list
  SHORT m_checkValue = 0;
  int m_expanded = 0;
  int m_recheckOnLeave = 0;
  int m_hovered = 0;
  // The list's fades; without them the highlight switches at once.
  CWeaveAnimateGraduallyShow* m_fadeIn = nullptr;
  CWeaveAnimateGraduallyHide* m_fadeOut = nullptr;
  std::unique_ptr<CWndMovePanel> m_movePanel;
  CDrawIconCtrl* m_drawnIcon = nullptr;  // held by the row element

 protected:
  CString ResourceText(const wchar_t* name) const;
  HWEAVEIMAGE ResourceImage(const wchar_t* name) const;
  bool IsSameElement(IUnknown* a, IUnknown* b) const;
  void SetStatusText(const wchar_t* text);
  void SetArrow(HWEAVEIMAGE image);
  void ShowCheckBox(BOOL show);
  void FadeHighlight(bool in);
  void HideDetailsHint();
  void StartSlide(int direction, const RECT& target);
  void ClickArea(IDispatch* element, bool withIgnore);
  void OnIgnoreClicked();
};
