// The window a layout is shown in: paints the element tree, hit-tests the
// real pointer and raises the elements' events.
#pragma once

#include <windows.h>

#include <vector>

#include "sandbox/weaves/element.h"

namespace weaves {

class CHost final : public IWeaveWindowHost {
 public:
  // Creates the window around `root` (which it keeps); one reference for
  // the caller and one for the window, dropped when the window goes.
  static HRESULT Create(CElement* root, HWND parent, const std::wstring& title, POINT position, bool visible,
                        CHost** out);

  HRESULT WEAVE_CALL QueryInterface(REFIID iid, void** out) override;
  ULONG WEAVE_CALL AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG WEAVE_CALL Release() override;
  HRESULT WEAVE_CALL GetRoot(IUnknown** root) override;
  HRESULT WEAVE_CALL GetWindow(HWND* window) override;
  HRESULT WEAVE_CALL SetColorTheme(IUnknown* theme) override;
  HRESULT WEAVE_CALL NotifyElement(IUnknown* element) override;
  HRESULT WEAVE_CALL GetHotElement(IWeaveElement** element) override;

  // Paints the whole client area into `dc` (WM_PAINT, WM_PRINTCLIENT, tests).
  void PaintAll(HDC dc, const RECT& area);
  void ElementGone(CElement* e);  // drops pointer state that refers to e's subtree
  // Animated images of the window: their frames advance on a window timer.
  void Animate(CElement* e, bool on);

  HWND hwnd = nullptr;
  CElement* root = nullptr;            // counted
  CThemeObject* colorTheme = nullptr;  // counted

 private:
  CHost();
  ~CHost();
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  CElement* HitElement(POINT p);  // deepest element that takes the pointer
  void UpdateHover(POINT p, bool inside);
  static bool NoticesOwnHover(CElement* e);
  void FireElementNotify(CElement* e, UINT code);
  void ClearHover();
  CElement* LinkLabelAt(POINT p, long& link);
  CElement* ListOf(CElement* e, CElement** row);
  bool Attached(CElement* e);
  void Resize();

  LONG refs_ = 1;
  std::vector<CElement*> hot_;     // outermost first, counted
  CElement* pressed_ = nullptr;    // counted
  CElement* linkLabel_ = nullptr;  // counted: label whose link is under the pointer
  long pressedLink_ = 0;
  CElement* hoverRow_ = nullptr;     // counted: list row under the pointer
  std::vector<CElement*> animated_;  // counted
  void AdvanceFrames();
  bool tracking_ = false;
  HBITMAP buffer_ = nullptr;
  HDC bufferDC_ = nullptr;
  SIZE bufferSize_ = {0, 0};
};

// Paints one element and its subtree. `origin` is where the element's
// parent puts its children in client coordinates; `clip` the client area
// still visible; `dcOrigin` the client point at the DC's (0, 0).
void PaintElement(CElement* e, HDC dc, POINT origin, const RECT& clip, POINT dcOrigin);

}  // namespace weaves
