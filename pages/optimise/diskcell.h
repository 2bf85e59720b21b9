// The disk-check cell: the large software-item cell of a software item with
// `bigtp`, showing the item's own pictures and texts, a background that
// follows its check box, and for items with `progress` a ring that counts
// the engine's reading down while the item is optimised. OptProgressBase is
// the hidden window whose timers drive that display. UI thread only.
#pragma once

#include <windows.h>

#include "pages/optimise/iconcell.h"
#include "platform/atlwin.h"

class CDefragRing;

// A timer sink only: made message-only.
using OptProgressTraits = CNullTraits;

class OptProgressBase : public CWindowImpl<OptProgressBase, CWindow, OptProgressTraits> {
 public:
  enum : UINT_PTR { kProgressTimer = 12334, kFadeInTimer = 12340, kFadeOutTimer = 12341 };
  static constexpr UINT kProgressPeriod = 200;
  static constexpr UINT kFadePeriod = 50;

  OptProgressBase() = default;
  OptProgressBase(const OptProgressBase&) = delete;
  OptProgressBase& operator=(const OptProgressBase&) = delete;
  virtual ~OptProgressBase();

  BEGIN_MSG_MAP(OptProgressBase)
    MESSAGE_HANDLER(WM_TIMER, OnTimerMessage)
  END_MSG_MAP()

  virtual void StartProgressTimer();
  virtual void StopProgressTimer();
  virtual void OnProgressTimer() = 0;
  // Timers other than the poll; not handled here.
  virtual bool OnOtherTimer(UINT_PTR) { return false; }

 protected:
  bool EnsureWindow();
  LRESULT OnTimerMessage(UINT, WPARAM wParam, LPARAM, BOOL& handled);
};

class CListDiskChildItem : public CListIconChildrenItem, public OptProgressBase {
 public:
  enum : WORD {
    kDiskClickAreaId = 0x899,
    kDiskStatusIconId = 0x89e,
    kDiskNameLabelId = 0x89c,
    kDiskIconImageId = 0x89b,
    kDiskStatusLabelId = 0x8a0,
    kDiskCheckBoxId = 0x8a1,
    kDiskArrowImageId = 0x8ae,
    kDiskBackgroundId = 0x89a,
    kDiskCursorTargetId = 0x8ef,
    kProgressAreaId = 0xc0d,
  };
  static constexpr LONG kAreaLeft = 3, kAreaTop = 1, kAreaWidth = 146, kAreaHeight = 167;
  static constexpr int kFadeStep = 40;

  CListDiskChildItem(IWeaveResource* const* resources, int noBootTime);
  ~CListDiskChildItem() override;

  LONG STDMETHODCALLTYPE OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) override;
  LONG OnCheckClicked(UINT reserved, UINT id, UINT lParam, IDispatch* element) override;
  int Create(IWeaveElement* element, IOptSoftItem* softItem, LONG imageId, const wchar_t* iconPath, SHORT checkValue,
             const wchar_t* name, uint32_t timeMs) override;
  void OnMouseEnter() override {}
  void OnMouseLeave() override {}
  void ShowDetailsHint() override {}
  void ToggleExpanded() override;
  void ShowOptimizedState() override;
  void ShowTimeState() override;
  void ShowPendingState() override;
  void ShowCancelledState() override;

  void OnProgressTimer() override;
  bool OnOtherTimer(UINT_PTR id) override;

  CDefragRing* m_defragRing = nullptr;  // held by the progress area
  CComPtr<IWeaveElement> m_progressArea;

 private:
  HWEAVEIMAGE SoftPicture(const wchar_t* name) const;
  CString SoftText(const wchar_t* nameOrText) const;
  void SetBackground(const wchar_t* name);
  void ShowProblemState();
  void HideProgressNow();
  bool AreaVisible() const;
  void ShowRingElement(BOOL show);
};
