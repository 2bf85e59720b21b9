// Pictures the module draws itself inside the UI engine's layouts: an icon
// at a given size, the animated progress bar and the ring of fragmentation
// left on a disk. Each is a COM object of ours that aggregates the engine's
// custom element and answers its drawing callback (weavesUI::Iweave_outer).
// The parent element holds the objects; the create functions hand back plain
// pointers for setting fields. UI thread only.
#pragma once

#include <windows.h>

#include <new>

#include "platform/atlcom.h"
#include "module/system/gdipflat.h"
#include "iface/weave/weaveiface.h"
#include "ui/weave/timernotify.h"

// "剩余碎片", under the ring's percentage.
constexpr UINT kIdsDefragLeft = 34553;

class CCustomWeave : public weavesUI::Iweave_outer {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT WEAVE_CALL OnSize(LONG, LONG) override { return S_OK; }
  HRESULT WEAVE_CALL OnMove(LONG, LONG) override { return S_OK; }
  HRESULT WEAVE_CALL OnDraw(HDC, LONG) override { return S_OK; }
  HRESULT WEAVE_CALL OnMouse(UINT, WPARAM, LONG, LONG) override { return S_OK; }
  HRESULT WEAVE_CALL OnPrepare(LONG) override { return S_OK; }
  HRESULT WEAVE_CALL OnStateChange(DWORD, DWORD, LONG) override { return S_OK; }
  HRESULT WEAVE_CALL OnShow(LONG) override { return S_OK; }
  HRESULT WEAVE_CALL OnDestroy() override { return S_OK; }
  HRESULT WEAVE_CALL OnKey(UINT, WPARAM) override { return S_OK; }
  HRESULT WEAVE_CALL OnTimer(DWORD, DWORD) override { return S_OK; }

  // Our own Iweave_outer part is the controlling IUnknown.
  virtual IUnknown* GetControllingUnknown() { return static_cast<weavesUI::Iweave_outer*>(this); }
  // The engine's custom element, made aggregated with this object as its
  // outer; fails without a loaded engine.
  HRESULT CreateInnerElement();
  // The engine half under its element view; NULL without one.
  CComPtr<IWeaveCustomElement> Element();

  // One reference for the caller, or NULL when the engine's element cannot
  // be made.
  template <class T>
  static T* Create();

 protected:
  CCustomWeave() = default;
  CCustomWeave(const CCustomWeave&) = delete;
  CCustomWeave& operator=(const CCustomWeave&) = delete;
  virtual ~CCustomWeave();

  CComPtr<IUnknown> m_inner;

 private:
  LONG m_refs = 0;
};

// The object asked for the engine half (E_NOINTERFACE gives NULL).
CComPtr<IWeaveCustomElement> QueryWeaveCustomElement(IUnknown* object);

class CDrawIconCtrl : public CCustomWeave {
 public:
  HRESULT WEAVE_CALL OnDraw(HDC hdc, LONG reserved) override;

  HICON m_icon = nullptr;  // not owned
  LONG m_width = 0;
  LONG m_height = 0;
  BOOL m_stretch = FALSE;  // fill the element's rectangle

 protected:
  friend class CCustomWeave;
  CDrawIconCtrl() = default;
};

class CProgressControl : public CCustomWeave, public FCTimerNotify {
 public:
  static constexpr LONG kRayPeriod = 900;  // the phase runs 0..899
  static constexpr LONG kRayStep = 3;
  static constexpr UINT kTimerPeriod = 40;
  static constexpr LONG kCapWidth = 5;  // background ends drawn unstretched

  HRESULT WEAVE_CALL OnDraw(HDC hdc, LONG reserved) override;
  HRESULT WEAVE_CALL OnPrepare(LONG reserved) override;
  using CCustomWeave::OnTimer;
  // The ray's tick.
  void OnTimer(UINT_PTR timerId) override;

  // Clamped to minimum..maximum; the ray moves while it is not 0.
  void SetPos(LONG position);
  void Show(BOOL show);

  // Owned; any of them may be missing (that layer is skipped).
  Gdiplus::GpBitmap* m_background = nullptr;
  Gdiplus::GpBitmap* m_foreground = nullptr;
  Gdiplus::GpBitmap* m_ray = nullptr;
  LONG m_phase = 0;
  LONG m_maximum = 900;
  LONG m_minimum = 0;
  LONG m_position = 0;

 protected:
  friend class CCustomWeave;
  CProgressControl() = default;
  ~CProgressControl() override;
};

class CDefragRing : public CCustomWeave {
 public:
  HRESULT WEAVE_CALL OnDraw(HDC hdc, LONG reserved) override;

  // The share of value in maximum, as whole degrees of the ring: 0 for a
  // maximum of 0 or less, at most a full circle.
  static int SweptDegrees(LONG value, LONG maximum);

  LONG m_maximum = 0;
  LONG m_value = 0;  // below 0 counts, and is stored, as 0

 protected:
  friend class CCustomWeave;
  CDefragRing() = default;
  ~CDefragRing() override;

 private:
  Gdiplus::GpPath* m_disc = nullptr;  // placed at the first draw
};

CDrawIconCtrl* CreateDrawIconCtrlFirst(IWeaveElement* parent, const RECT& rect);
CDrawIconCtrl* CreateDrawIconCtrl(IWeaveElement* parent, const RECT& rect);
CProgressControl* CreateProgressControl(IWeaveElement* parent, const RECT& rect);
CDefragRing* CreateDefragRing(IWeaveElement* parent, const RECT& rect);
void RedrawCustomWeaveElement(CCustomWeave* object);

// An image of the loaded engine's storage, or of the file of that name when
// the storage has no such entry; NULL otherwise. Dispose with GdipDispose.
Gdiplus::GpBitmap* LoadWeaveStorageImage(const wchar_t* name);

template <class T>
T* CCustomWeave::Create() {
  T* object = new (std::nothrow) T;
  if (!object) return nullptr;
  object->AddRef();
  if (FAILED(object->CreateInnerElement())) {
    object->Release();
    return nullptr;
  }
  return object;
}
