/*
 * Draws the boot result widgets for the weave UI: a number of up to two digits with its pictures,
 * a boot time put together from digit and unit pictures, and a bar with a label and a row of
 * marks. Images are held as strips of equal frames, and Blend copies one frame with its alpha.
 * Each OnDraw calls BeginDraw first, which gives the control's rectangle and makes the memory DC
 * that Blend needs. The Create functions hand a new control to its parent and return a pointer
 * without a reference.
 */
#include "boottime/weavectrls.h"

#include <stdio.h>
#include <wchar.h>

#include "boottime/bootenv.h"
#include "module/system/osinfo.h"
#include "module/system/gdipflat.h"
#include "ui/weave/loader.h"
#include "module/errors/VNTL.h"

namespace {

// The caller gets a borrowed pointer, good for as long as the parent keeps the control, and must
// not release it. When placing fails, the object may be gone after the Release, so null is
// returned instead.
template <class T>
T* Insert(T* object, IWeaveElement* parent, const RECT& rect) {
  if (!object) return nullptr;
  CComPtr<IWeaveCustomElement> e = object->Element();
  HRESULT hr = E_FAIL;
  if (e) {
    e->SetRect(&rect, TRUE);
    hr = parent->AppendChild(e);
  }
  e.Release();
  bool placed = SUCCEEDED(hr);
  object->Release();  // the parent holds it now, or it goes
  return placed ? object : nullptr;
}

}  // namespace

// --- WeaveAlphaPicture ------------------------------------------------------------------

void WeaveAlphaPicture::Reset() {
  if (bitmap) DeleteObject(bitmap);
  bitmap = nullptr;
  width = height = 0;
}

// Frames lie side by side: an image 120 px wide with 10 frames gives a width of 12. The old
// picture is dropped first, so after a failed load the sizes are zero and Blend draws nothing.
void WeaveAlphaPicture::Load(const wchar_t* storageName, UINT frames) {
  Reset();
  if (frames < 1) frames = 1;
  Gdiplus::GpBitmap* image = LoadWeaveStorageImage(storageName);
  if (!image) return;
  const GdipFlat* f = GetGdipFlat();
  HBITMAP made = nullptr;
  // Without the GDI+ table, or when the conversion fails, `made` is null; the source image is
  // disposed of below in either case.
  if (f && f->CreateHBITMAPFromBitmap(image, &made, 0xFF000000) != Gdiplus::Ok) made = nullptr;
  bitmap = made;
  if (bitmap) {
    width = LONG(GdipImageWidth(image) / frames);
    height = LONG(GdipImageHeight(image));
  }
  GdipDispose(image);
}

// --- CWeaveBlendCtrl -------------------------------------------------------------------

CWeaveBlendCtrl::~CWeaveBlendCtrl() {
  if (m_memory) DeleteDC(m_memory);
}

RECT CWeaveBlendCtrl::BeginDraw(HDC hdc) {
  RECT r = {0, 0, 0, 0};
  CComPtr<IWeaveCustomElement> e = Element();
  if (!e || FAILED(e->GetRect(&r))) SetRectEmpty(&r);
  // Made at the first drawing and kept until the destructor, so later drawings reuse it.
  if (!m_memory && hdc) m_memory = CreateCompatibleDC(hdc);
  return r;
}

void CWeaveBlendCtrl::Blend(HDC hdc, const WeaveAlphaPicture& picture, LONG frame, int x, int y) {
  if (!picture.bitmap || !m_memory || picture.width <= 0 || picture.height <= 0) return;
  HGDIOBJ old = SelectObject(m_memory, picture.bitmap);
  // A constant alpha of 255 leaves the blending to the picture's own alpha channel. Frame 3 of a
  // strip with 12 px frames is read from x = 36.
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(hdc, x, y, picture.width, picture.height, m_memory, frame * picture.width, 0, picture.width,
             picture.height, blend);
  // A bitmap still selected into a DC cannot be deleted, so without this Reset could not free the
  // picture.
  SelectObject(m_memory, old);
}

void CWeaveBlendCtrl::BlendDigit(HDC hdc, const WeaveAlphaPicture& strip, int64_t digit, int x, int y) {
  // Another value would read beside the ten frames of the strip; its place stays empty instead.
  if (digit >= 0 && digit <= 9) Blend(hdc, strip, LONG(digit), x, y);
}

// --- CBeatPercentCtrl ----------------------------------------------------------------------

HRESULT WEAVE_CALL CBeatPercentCtrl::OnDraw(HDC hdc, LONG) {
  // No exception may leave a COM-style method, so it ends in the catch and the caller gets S_OK
  // even for a drawing cut short.
  try {
    RECT r = BeginDraw(hdc);
    if (m_digits.IsSet()) {
      BlendDigit(hdc, m_digits, m_value % 10, r.left + 26, r.top);
      // The ones digit has a fixed place, so 7 leaves the left place empty, while 42 draws 4 at 0
      // and 2 at 26.
      if (m_value / 10 != 0) BlendDigit(hdc, m_digits, m_value / 10, r.left, r.top);
    }
    Blend(hdc, m_percent, 0, r.left + 52, r.top + 16);
    Blend(hdc, m_caption, 0, r.left, r.top + 32);
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return S_OK;
}

// --- CBootTimeCtrl -------------------------------------------------------------------------

HRESULT WEAVE_CALL CBootTimeCtrl::OnDraw(HDC hdc, LONG) {
  try {
    RECT r = BeginDraw(hdc);
    const int L = r.left, T = r.top, w = m_digits.width;
    int x = L + 10;
    if (m_title.IsSet()) {
      Blend(hdc, m_title, 0, L, T + 5);
      x = L + m_title.width + 10;
    }
    // From 20 seconds on the time is shown in whole minutes and seconds, with the fraction cut
    // off: 65,900 ms draws 1 minute 5 seconds, and 45,000 ms draws the seconds alone.
    if (m_bootTime >= 20000) {
      uint32_t s = m_bootTime / 1000, m = s / 60, rest = s % 60;
      if (m != 0) {
        // The start-screen boot time has no upper bound: ten minutes and
        // more are drawn digit by digit.
        wchar_t text[16];
        swprintf(text, 16, L"%u", unsigned(m));
        for (const wchar_t* p = text; *p; ++p) {
          BlendDigit(hdc, m_digits, *p - L'0', x, T);
          x += w + 2;
        }
        // An exact number of minutes takes the other unit picture and no seconds follow: 120,000
        // ms draws 2 and m_wholeMinutes.
        const WeaveAlphaPicture& unit = rest == 0 ? m_wholeMinutes : m_minuteUnit;
        Blend(hdc, unit, 0, x, T + 5);
        x += unit.width + 2;
      }
      if (rest != 0) {
        if (rest / 10 != 0) {
          BlendDigit(hdc, m_digits, rest / 10, x, T);
          x += w + 2;
        }
        BlendDigit(hdc, m_digits, rest % 10, x, T);
        Blend(hdc, m_secondUnit, 0, x + w + 2, T + 5);
      }
      return S_OK;
    }
    // Held as a 4-byte float and printed with two decimals: 19,999 ms reads
    // 20.00.
    wchar_t text[32];
    swprintf(text, 32, L"%0.2f", double(float(m_bootTime) / 1000.0f));
    // swprintf takes the decimal sign from the C locale; where that is not a dot, no digits are
    // drawn.
    const wchar_t* dot = wcschr(text, L'.');
    if (!dot || wcschr(dot + 1, L'.')) return S_OK;
    long i = wcstol(text, nullptr, 10), f = wcstol(dot + 1, nullptr, 10);
    if (i / 10 != 0) {
      BlendDigit(hdc, m_digits, i / 10, x, T);
      x += w;
    }
    BlendDigit(hdc, m_digits, i % 10, x, T);
    Blend(hdc, m_point, 0, x + w, T + 14);
    x += w + m_point.width;
    // wcstol loses a leading zero, so both places are worked out from the number: 3,050 ms prints
    // 3.05, f is 5 and the digits drawn are 0 and 5.
    BlendDigit(hdc, m_digits, f / 10, x, T);
    BlendDigit(hdc, m_digits, f % 10, x + w, T);
    Blend(hdc, m_secondUnit, 0, x + 2 * w + 2, T + 5);
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return S_OK;
}

// --- CBootTimeStarBarCtrl ------------------------------------------------------------------

CBootTimeStarBarCtrl::~CBootTimeStarBarCtrl() {
  if (m_memory) DeleteDC(m_memory);
  // Cleared because the base destructor runs next and would delete the same DC again.
  m_memory = nullptr;
  m_label.Release();
}

void CBootTimeStarBarCtrl::AttachLabel(IWeaveElement* labelTemplate) {
  if (!labelTemplate) return;
  if (FAILED(CloneWeaveControl(labelTemplate, GetSharedWeaveLoader().application, m_label)) || !m_label) return;
  m_labelSized = FALSE;
  CComPtr<IWeaveCustomElement> e = Element();
  CComPtr<IWeaveElement> parent;
  // The label becomes a sibling of the bar, not its child, which is why OnDraw has to keep it in
  // place.
  if (e && SUCCEEDED(e->GetParentElement(&parent)) && parent) parent->AppendChild(m_label);
  ApplyWeaveSkinColor(m_label, kLabelColour);
}

HRESULT WEAVE_CALL CBootTimeStarBarCtrl::OnDraw(HDC hdc, LONG) {
  try {
    RECT r = BeginDraw(hdc);
    Blend(hdc, m_background, 0, r.left, r.top);
    if (m_label) {
      // Each drawing places the label again; only a change is written, since
      // a label change repaints the bar in turn.
      if (!m_labelSized) {
        m_label->SizeToContent(TRUE);
        m_labelSized = TRUE;
      }
      CComBSTR current;
      m_label->GetText(&current);
      if (CString(current.m_str ? current.m_str : L"") != m_labelText) m_label->SetText(CComBSTR(m_labelText));
      DWORD flags = 0;
      m_label->GetFlags(&flags);
      if (!(flags & 0x200)) m_label->ModifyFlags(0x200, 0);
      RECT at = {0, 0, 0, 0};
      m_label->GetRect(&at);
      const int top = r.top + (BootOsClass() < kOsVista ? 6 : 5);
      // The label keeps its size and is only moved: with the bar at x = 10 and a label 60 px wide
      // it spans 31 to 91. Once it is there, the next drawing writes nothing, which ends the chain
      // of repaints.
      RECT want = {r.left + 21, top, r.left + 21 + (at.right - at.left), top + (at.bottom - at.top)};
      if (!EqualRect(&at, &want)) m_label->SetRect(&want, TRUE);
    }
    // One x runs through both loops, so the second marks follow the first: starting at 102, three
    // first marks of 16 px put the second ones at 153. A mark without a picture takes no room.
    int x = r.left + (m_cup ? 102 : 107);
    const int y = r.top + (m_cup ? 6 : 3);
    if (m_firstMark.IsSet())
      for (int32_t i = 0; i < m_firstCount; ++i) {
        Blend(hdc, m_firstMark, 0, x, y);
        x += m_firstMark.width + 1;
      }
    if (m_secondMark.IsSet())
      for (int32_t i = 0; i < m_secondCount; ++i) {
        Blend(hdc, m_secondMark, 0, x, y);
        x += m_secondMark.width + 1;
      }
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return S_OK;
}

// --- Create functions ----------------------------------------------------------------------

CBeatPercentCtrl* CreateBeatPercentCtrl(const RECT& rect, IWeaveElement* parent) {
  if (!parent) return nullptr;
  return Insert(CCustomWeave::Create<CBeatPercentCtrl>(), parent, rect);
}

CBootTimeCtrl* CreateBootTimeCtrl(const RECT& rect, IWeaveElement* parent) {
  if (!parent) return nullptr;
  return Insert(CCustomWeave::Create<CBootTimeCtrl>(), parent, rect);
}

CBootTimeStarBarCtrl* CreateBootTimeStarBarCtrl(const RECT& rect, IWeaveElement* parent) {
  if (!parent) return nullptr;
  return Insert(CCustomWeave::Create<CBootTimeStarBarCtrl>(), parent, rect);
}

// `out` is written only on success, so after a failed clone the caller still has the control it
// held before. A copy that is not a control gives the error of QueryInterface, or E_NOINTERFACE if
// that reported success with a null pointer.
HRESULT CloneWeaveControl(IWeaveElement* source, IWeaveApplication* application, CComPtr<IWeaveControl>& out) {
  if (!source || !application) return E_INVALIDARG;
  CComPtr<IWeaveElement> copy;
  HRESULT hr = source->CloneElement(&copy);
  if (FAILED(hr)) return hr;
  if (!copy) return E_FAIL;
  CComPtr<IWeaveControl> control;
  hr = copy->QueryInterface(IID_IWeaveControl, reinterpret_cast<void**>(&control));
  if (FAILED(hr) || !control) return FAILED(hr) ? hr : E_NOINTERFACE;
  out = control;
  return S_OK;
}
