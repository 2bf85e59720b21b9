// The disk-upgrade tip card, the window that slides the disk panel in and
// out, and the disk panel itself. UI-engine layouts under an element of the
// hosting panel; UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "platform/atlwin.h"
#include "ui/weave/loader.h"
#include "ui/weave/sinks.h"

class CFandrelInfo;

// Element ids fixed by the layouts.
enum : WORD {
  kDiskTipClickId = 3049,
  kDiskPanelUpgradeId = 3047,
  kDiskPanelLeftPictureId = 3054,
  kDiskPanelBackButtonId = 3055,
};

// Builds one of the tips' layouts under parent with the loader (initialised
// with the suite folder): theme, theme package, common resources (optional),
// then the layout. 1 with the root in `root`.
int BuildDiskLayoutUnder(CWeaveUILoader& loader, const CString& suiteFolder, const wchar_t* layoutFile,
                         IUnknown* parent, CComPtr<IWeaveElement>& root);

// Where the tip goes: centred under the anchor (halves rounded toward zero),
// 8 px below it, at the layout's size; the layout's rectangle without one.
RECT PlaceDiskTip(const RECT& layoutRect, const RECT* anchor);

// "Rezuveradi\Wrenbox\<name>" under the user's local application data;
// empty when that folder cannot be had.
CString GetDiskSnapshotPath(const wchar_t* name);

class CDiskTipPanel : public CWeaveEventSink {
 public:
  CDiskTipPanel() = default;
  ~CDiskTipPanel() override;

  // Hidden, placed under the anchor; 1 with the root in *out.
  BOOL Create(IWeaveElement* parent, const RECT* anchor, IWeaveElement** out);
  LONG STDMETHODCALLTYPE OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) override;

  HWND owner = nullptr;
  UINT clickMessage = 0;
  CString suiteFolder;  // empty: the suite's own
  CWeaveUILoader loader;
  WeaveSinkList sinks;
  CComPtr<IWeaveElement> root;
};

// Slides the moving-in element onto the moving-out element's place while
// that one leaves; the window only carries the 30 ms timer.
class CWndShowDiskPanel : public CWindowImpl<CWndShowDiskPanel, CWindow, CNullTraits> {
 public:
  static constexpr UINT_PTR kTimerId = 5111;
  static constexpr UINT kPeriod = 30;

  CWndShowDiskPanel() = default;
  CWndShowDiskPanel(const CWndShowDiskPanel&) = delete;
  CWndShowDiskPanel& operator=(const CWndShowDiskPanel&) = delete;
  virtual ~CWndShowDiskPanel();

  void SetElements(CComPtr<IWeaveElement> movingOut, CComPtr<IWeaveElement> movingIn);
  // The hidden pop-up tool window; its creation starts the slide. NULL when
  // an element is missing.
  HWND CreateSlide();

  BEGIN_MSG_MAP(CWndShowDiskPanel)
    MESSAGE_HANDLER(WM_CREATE, OnCreateMessage)
    MESSAGE_HANDLER(WM_TIMER, OnTimerMessage)
  END_MSG_MAP()

  // FALSE when an element is missing: nothing moves and nothing is posted.
  BOOL OnCreate();
  void OnTimer(UINT_PTR id);

  HWND owner = nullptr;
  UINT beginMessage = 0;
  UINT endMessage = 0;
  BOOL direction = 1;  // 1 in (from the right), 0 back (from the left)
  CComPtr<IWeaveElement> movingOut, movingIn, mask, fade;
  RECT home = {0, 0, 0, 0};

 private:
  LRESULT OnCreateMessage(UINT, WPARAM, LPARAM, BOOL&) { return OnCreate() ? 0 : -1; }
  LRESULT OnTimerMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
    OnTimer(wParam);
    return 0;
  }
  void Post(UINT message) const;
};

// What the disk panel shows, as the survey has it.
struct DiskPanelFacts {
  std::wstring maker, model, system, caption, kind, rotation, volume, advice, usage;
  uint64_t totalBytes = 0, freeBytes = 0;  // the Windows drive
  int showUsageLine = 0;
};
DiskPanelFacts ReadDiskPanelFacts(const CFandrelInfo& survey);

// The space figures: used and total as "%0.1fG" and "/%0.1fG", nearly full
// when the single-precision ratio of whole GiB is below 0.1, the bar's fill
// width for a track; `known` is false under 1 GiB.
struct DiskSpaceView {
  wchar_t used[32];
  wchar_t total[32];
  bool known;
  bool nearlyFull;
  float ratio;
  LONG FillWidth(LONG trackWidth) const { return static_cast<LONG>(trackWidth * (1.0 - ratio)); }
};
DiskSpaceView MakeDiskSpaceView(uint64_t totalBytes, uint64_t freeBytes);

class CFandrelDiskPanel : public CWeaveEventSink {
 public:
  static constexpr int kElementCount = 18;
  static const WORD kElementIds[kElementCount];

  CFandrelDiskPanel() = default;
  ~CFandrelDiskPanel() override;

  BOOL Create(IWeaveElement* parent, const RECT* rect, IWeaveElement** out);
  LONG STDMETHODCALLTYPE OnWeaveMessage(UINT message, UINT wParam, UINT lParam, IDispatch* element) override;

  void ShowDiskInfo(const DiskPanelFacts& facts);
  void EnableBackControls(BOOL enable);
  void ShowBackControls();
  void GoBack();
  CComPtr<IWeaveElement> GetBodyElement() const;
  CComPtr<IWeaveElement> Element(WORD id) const;

  HWND owner = nullptr;
  UINT goBackMessage = 0;
  CString suiteFolder;             // empty: the suite's own
  CFandrelInfo* survey = nullptr;  // null: the process's survey
  CWeaveUILoader loader;
  WeaveSinkList sinks;
  CComPtr<IWeaveElement> root;
  CComPtr<IWeaveElement> elements[kElementCount];
  CComPtr<IUnknown> infoTheme, tipTheme, redTheme, greenTheme;

 private:
  void CreateTextThemes();
  CFandrelInfo& Survey() const;
};
