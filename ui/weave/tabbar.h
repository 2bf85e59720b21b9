// A tab bar over a container element of the UI engine: each child is a tab
// with its panel, one tab is current, a 4 px indicator glides towards the
// tab under the pointer, and a change of tab by the user slides the two
// panels 150 px sideways while cross-fading them. It hears its tabs through
// the engine's state events and animates on the main-thread club; it has no
// window or timer of its own. UI thread only.
#pragma once

#include <windows.h>

#include <map>
#include <vector>

#include "platform/atlcom.h"
#include "iface/weave/weaveiface.h"
#include "ui/weave/pulse.h"
#include "ui/weave/sinks.h"

// Asked before each change of tab. E_ABORT: the owner switches the panels
// itself; the bar still makes the new tab current and moves the indicator.
class IWeaveUITabbarCallback {
 public:
  virtual HRESULT OnTabChanging(IWeaveTabElement* oldTab, IWeaveTabElement* newTab) = 0;

 protected:
  ~IWeaveUITabbarCallback() = default;
};

class CWeaveUITabbar : public CWeaveEventSink {
 public:
  static constexpr LONG kSlideDistance = 150;
  static constexpr LONG kIndicatorHeight = 4;
  static constexpr LONG kGlideLimit = 30;

  CWeaveUITabbar() : CWeaveEventSink(true) {}
  // Un-advises every tab and ends the bar's club registrations.
  ~CWeaveUITabbar() override;

  // 1 when attached; 0 for a null container or a bar already attached.
  int Attach(IWeaveElement* container, IWeaveElement* indicator, DWORD initialId, IWeaveUITabbarCallback* callback);
  // As if the user had clicked the first child whose index is `index`.
  void SelectTabByIndex(ULONG index);
  // Without animation; an id the bar does not know does nothing.
  void SelectTabById(DWORD id);
  void SelectTab(IWeaveTabElement* tab, BOOL user);

  LONG STDMETHODCALLTYPE OnWeaveStateChange(UINT newState, UINT oldState, IDispatch* element) override;

  RECT m_target = {0, 0, 0, 0};
  CComPtr<IWeaveElement> m_container;
  IWeaveUITabbarCallback* m_callback = nullptr;  // not owned
  CComPtr<IWeaveTabElement> m_current;
  CComPtr<IWeaveTabElement> m_previous;
  CComPtr<IWeaveElement> m_indicator;
  int m_slideDirection = 0;
  std::map<DWORD, CComPtr<IWeaveTabElement>> m_tabs;
  BOOL m_sliding = FALSE;
  std::vector<CComPtr<IWeaveElement>> m_prepared;

 private:
  void SwitchPanels(IWeaveTabElement* oldTab, IWeaveTabElement* newTab, int direction);
  void FinishInterruptedSlide(IWeaveElement* oldPanel);
  void ReleasePrepared();
  void HeadFor(IWeaveTabElement* tab);
  void HeadBack();
  void SlideTick(IWeaveElement* oldPanel, IWeaveElement* newPanel);
  void IndicatorTick();
  static void WEAVE_CALL SlideTickProc(DWORD_PTR, DWORD_PTR, DWORD_PTR bar, DWORD_PTR oldPanel, DWORD_PTR newPanel);
  static void WEAVE_CALL IndicatorTickProc(DWORD_PTR, DWORD_PTR, DWORD_PTR bar, DWORD_PTR, DWORD_PTR);

  WeaveSinkList m_sinks;
};
