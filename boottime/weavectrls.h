// The boot figures the UI-engine views draw themselves: the beat percentage
// of the item tip, the boot time with its units and the rating bar with its
// label. Each is a custom element of the engine (CCustomWeave) that blends
// pictures of the engine's storage at fixed offsets from its rectangle; the
// owners choose the pictures and write the values into the public fields.
// The parent element holds each control; the create functions hand back
// plain pointers. UI thread only.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "iface/weave/weaveiface.h"
#include "ui/weave/customdraw.h"

// A 32-bit bitmap with per-pixel alpha made from a storage image; a strip's
// width is that of one frame. Empty when the image does not load.
struct WeaveAlphaPicture {
  HBITMAP bitmap = nullptr;
  LONG width = 0;
  LONG height = 0;

  WeaveAlphaPicture() = default;
  WeaveAlphaPicture(const WeaveAlphaPicture&) = delete;
  WeaveAlphaPicture& operator=(const WeaveAlphaPicture&) = delete;
  ~WeaveAlphaPicture() { Reset(); }

  void Reset();
  // Replaces the picture; frames below 1 count as 1.
  void Load(const wchar_t* storageName, UINT frames = 1);
  bool IsSet() const { return bitmap != nullptr; }
};

// What the drawn controls share: the memory device context made at the
// first drawing and the blend of one frame.
class CWeaveBlendCtrl : public CCustomWeave {
 protected:
  ~CWeaveBlendCtrl() override;
  // The element's rectangle; the memory device context is made here once.
  RECT BeginDraw(HDC hdc);
  // Frame `frame` of the picture at (x, y); nothing for an empty picture.
  void Blend(HDC hdc, const WeaveAlphaPicture& picture, LONG frame, int x, int y);
  // A digit frame, only 0 to 9: the strips hold nothing else worth drawing.
  void BlendDigit(HDC hdc, const WeaveAlphaPicture& strip, int64_t digit, int x, int y);

  HDC m_memory = nullptr;
};

class CBeatPercentCtrl : public CWeaveBlendCtrl {
 public:
  HRESULT WEAVE_CALL OnDraw(HDC hdc, LONG reserved) override;

  void SetDigitsImage(const wchar_t* name, UINT frames) { m_digits.Load(name, frames); }
  void SetCaptionImage(const wchar_t* name) { m_caption.Load(name); }
  void SetPercentImage(const wchar_t* name) { m_percent.Load(name); }

  int32_t m_value = 0;  // 0 to 99
  WeaveAlphaPicture m_digits, m_caption, m_percent;

 protected:
  friend class CCustomWeave;
  CBeatPercentCtrl() = default;
};

class CBootTimeCtrl : public CWeaveBlendCtrl {
 public:
  HRESULT WEAVE_CALL OnDraw(HDC hdc, LONG reserved) override;

  void SetTitleImage(const wchar_t* name) { m_title.Load(name); }
  void SetMinuteUnitImage(const wchar_t* name) { m_minuteUnit.Load(name); }
  void SetSecondUnitImage(const wchar_t* name) { m_secondUnit.Load(name); }
  void SetDigitsImage(const wchar_t* name, UINT frames) { m_digits.Load(name, frames); }
  void SetWholeMinutesImage(const wchar_t* name) { m_wholeMinutes.Load(name); }
  void SetDecimalPointImage(const wchar_t* name) { m_point.Load(name); }

  uint32_t m_bootTime = 0;  // ms
  WeaveAlphaPicture m_title, m_minuteUnit, m_secondUnit, m_digits, m_wholeMinutes, m_point;

 protected:
  friend class CCustomWeave;
  CBootTimeCtrl() = default;
};

class CBootTimeStarBarCtrl : public CWeaveBlendCtrl {
 public:
  static constexpr const wchar_t* kLabelColour = L"boottime_right_white";

  HRESULT WEAVE_CALL OnDraw(HDC hdc, LONG reserved) override;

  void SetFirstMarkImage(const wchar_t* name, BOOL cup) {
    m_firstMark.Load(name);
    m_cup = cup;
  }
  void SetSecondMarkImage(const wchar_t* name) { m_secondMark.Load(name); }
  void SetBackgroundImage(const wchar_t* name) { m_background.Load(name); }
  void SetLabelText(const wchar_t* text) { m_labelText = text ? text : L""; }
  // A copy of the template placed beside the bar, in the bar's parent, with
  // the white skin colour; without a copy the bar draws no label.
  void AttachLabel(IWeaveElement* labelTemplate);
  IWeaveControl* Label() const { return m_label; }

  CString m_labelText;
  WeaveAlphaPicture m_secondMark, m_firstMark, m_background;
  int32_t m_secondCount = 0;
  int32_t m_firstCount = 0;
  BOOL m_cup = FALSE;

 protected:
  friend class CCustomWeave;
  CBootTimeStarBarCtrl() = default;
  ~CBootTimeStarBarCtrl() override;

 private:
  CComPtr<IWeaveControl> m_label;
  BOOL m_labelSized = FALSE;
};

// NULL without a parent or when the engine's element cannot be made; the
// control is the parent's last child.
CBeatPercentCtrl* CreateBeatPercentCtrl(const RECT& rect, IWeaveElement* parent);
CBootTimeCtrl* CreateBootTimeCtrl(const RECT& rect, IWeaveElement* parent);
CBootTimeStarBarCtrl* CreateBootTimeStarBarCtrl(const RECT& rect, IWeaveElement* parent);

// A detached copy of the template's control (same look, texts and id),
// made while the engine's application is there; E_INVALIDARG without a
// template or application. `out` keeps what it held when the copy fails.
HRESULT CloneWeaveControl(IWeaveElement* source, IWeaveApplication* application, CComPtr<IWeaveControl>& out);
