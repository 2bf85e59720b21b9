/*
 * Paints three elements that live inside the weaves.dll engine's element tree: an icon, a progress
 * bar with a moving ray, and a ring showing a share of a maximum. Each object wraps an engine
 * element created by COM aggregation, and a create function places it in a parent, which then
 * holds the only reference. The engine calls back into OnDraw with a device context; the object
 * asks its inner element for the rectangle and paints there, mostly through the GDI+ function
 * table. Bitmaps for the progress bar are loaded beforehand in OnPrepare, from the engine's
 * storage or from a file.
 */
#include "ui/weave/customdraw.h"

#include <stdio.h>

#include "module/suite/suite.h"
#include "ui/framework/fonts.h"
#include "ui/weave/loader.h"
#include "module/errors/VNTL.h"

namespace {

// Looked up with GetModuleHandleW, which neither loads a module nor takes a reference, so the
// engine must already be in the process.
const wchar_t kEngineName[] = L"weaves.dll";

// Both exports are cached together on first use. A lookup that finds only one stores neither, so
// the next load tries again.
PFN_GetFileLengthFromStorage volatile g_storageLength = nullptr;
PFN_GetFileDataFromStorage volatile g_storageData = nullptr;

// Gives an empty rectangle when there is no inner element or GetRect fails, so callers see a width
// and height of 0 and no half-written values.
RECT ElementRect(CCustomWeave* object) {
  RECT r = {0, 0, 0, 0};
  CComPtr<IWeaveCustomElement> e = object->Element();
  if (!e || FAILED(e->GetRect(&r))) SetRectEmpty(&r);
  return r;
}

// Finds the module that contains this very function, so the string resource is taken from it
// whether the code is linked into a DLL or the program. The reference count is left alone, so
// there is nothing to free.
HINSTANCE ThisModule() {
  HMODULE h = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &h);
  return h;
}

// Puts the object into the parent; on failure the object goes and NULL is
// the answer. The parent keeps the only reference.
template <class T>
T* Insert(T* object, IWeaveElement* parent, const RECT& rect, LONG at, WORD id, DWORD flags) {
  if (!object) return nullptr;
  CComPtr<IWeaveCustomElement> e = object->Element();
  // Stays a failure when the object has no inner element, so the object is given up below.
  HRESULT hr = E_FAIL;
  if (e) {
    if (id) e->SetId(id);
    if (flags) e->SetFlags(flags);
    e->SetRect(&rect, TRUE);
    // A negative position appends; 0 puts the element before the existing children.
    hr = at >= 0 ? parent->InsertChild(at, e) : parent->AppendChild(e);
  }
  // Under COM aggregation, a reference to an inner interface counts on the outer object. With this
  // one gone, the release below gives up the creator's reference: the parent's own reference keeps
  // a placed object alive, while an unplaced one is deleted, so its pointer must not be returned.
  e.Release();
  bool placed = SUCCEEDED(hr);
  object->Release();
  return placed ? object : nullptr;
}

// A GDI+ session on a device context, deleted at the end of the scope.
class Graphics {
 public:
  // When the function table, the device context or the GDI+ call fails, g_ stays null. The session
  // then tests false and Draw does nothing.
  explicit Graphics(HDC hdc) : f_(GetGdipFlat()) {
    if (f_ && hdc && f_->CreateFromHDC(hdc, &g_) != Gdiplus::Ok) g_ = nullptr;
  }
  ~Graphics() {
    if (g_) f_->DeleteGraphics(g_);
  }
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;
  explicit operator bool() const { return g_ != nullptr; }
  const GdipFlat* f() const { return f_; }
  Gdiplus::GpGraphics* get() const { return g_; }

  void Draw(Gdiplus::GpBitmap* image, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh) {
    // Sizes of 0 or less are normal input: the middle piece of a progress bar narrower than its
    // two caps has a negative width and is simply skipped.
    if (!g_ || !image || dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    f_->DrawImageRectRectI(g_, image, dx, dy, dw, dh, sx, sy, sw, sh, Gdiplus::UnitPixel, nullptr, nullptr, nullptr);
  }

 private:
  const GdipFlat* f_;
  Gdiplus::GpGraphics* g_ = nullptr;
};

class SolidBrush {
 public:
  SolidBrush(const GdipFlat* f, Gdiplus::ARGB color) : f_(f) {
    // A failed creation leaves get() null, which callers test before filling.
    if (f_ && f_->CreateSolidFill(color, &b_) != Gdiplus::Ok) b_ = nullptr;
  }
  ~SolidBrush() {
    if (b_) f_->DeleteBrush(b_);
  }
  SolidBrush(const SolidBrush&) = delete;
  SolidBrush& operator=(const SolidBrush&) = delete;
  Gdiplus::GpBrush* get() const { return b_; }

 private:
  const GdipFlat* f_;
  Gdiplus::GpSolidFill* b_ = nullptr;
};

// The font is borrowed from the shared table or from the system's stock objects; callers must not
// delete it.
HFONT TextFont() {
  if (g_pFontTable && g_FontTable[2]) return g_FontTable[2];
  return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

SIZE MeasureText(HDC hdc, HFONT font, const wchar_t* text) {
  SIZE size = {0, 0};
  // The previous font goes back in before returning, because the device context belongs to the
  // caller.
  HGDIOBJ old = SelectObject(hdc, font);
  GetTextExtentPoint32W(hdc, text, lstrlenW(text), &size);
  SelectObject(hdc, old);
  return size;
}

void DrawText(Graphics& g, HDC hdc, HFONT font, const wchar_t* text, int x, int y, Gdiplus::ARGB color) {
  if (!g || !*text) return;
  LOGFONTW lf = {};
  if (!GetObjectW(font, sizeof(lf), &lf)) return;
  Gdiplus::GpFont* gpFont = nullptr;
  if (g.f()->CreateFontFromLogfontW(hdc, &lf, &gpFont) != Gdiplus::Ok || !gpFont) return;
  SolidBrush brush(g.f(), color);
  // A layout rectangle of zero width and height sets no bounds in GDI+: the text starts at this
  // point and is neither wrapped nor clipped.
  Gdiplus::RectF at(Gdiplus::REAL(x), Gdiplus::REAL(y), 0, 0);
  if (brush.get()) g.f()->DrawString(g.get(), text, -1, gpFont, &at, nullptr, brush.get());
  g.f()->DeleteFont(gpFont);
}

}  // namespace

// --- CCustomWeave ----------------------------------------------------------------------

CCustomWeave::~CCustomWeave() {
  // Guards against a call back into us while the inner element goes.
  m_refs = 1;
  // A balanced AddRef and Release arriving now takes the count 1, 2, 1, so it never reaches the 0
  // that would delete the object a second time.
  m_inner.Release();
}

// IUnknown is answered by the outer object itself, as aggregation requires for a single identity.
// The element interfaces are passed to the inner object, which does the counting for them; before
// CreateInnerElement has succeeded they are refused.
HRESULT STDMETHODCALLTYPE CCustomWeave::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == weavesUI::IID_Iweave_outer) {
    *out = static_cast<weavesUI::Iweave_outer*>(this);
    AddRef();
    return S_OK;
  }
  if ((iid == IID_IWeaveCustomElement || iid == IID_IWeaveExtra) && m_inner) return m_inner->QueryInterface(iid, out);
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CCustomWeave::AddRef() { return ULONG(InterlockedIncrement(&m_refs)); }

ULONG STDMETHODCALLTYPE CCustomWeave::Release() {
  // The new count is kept in a local because the member is gone once the object is deleted.
  LONG n = InterlockedDecrement(&m_refs);
  if (n == 0) delete this;
  return ULONG(n);
}

HRESULT CCustomWeave::CreateInnerElement() {
  LoadedModuleRecord record = {nullptr};
  if (HMODULE engine = GetModuleHandleW(kEngineName))
    record.DllGetClassObject =
        reinterpret_cast<decltype(record.DllGetClassObject)>(GetProcAddress(engine, "DllGetClassObject"));
  m_inner.Release();
  IUnknown* inner = nullptr;
  // Aggregation requires asking for IUnknown here. The pointer received is the inner object's own,
  // non-delegating one, so holding it in m_inner adds nothing to the outer count and makes no
  // cycle.
  HRESULT hr = CreateInstanceFromModule(CLSID_WeaveCustomElement, &record, IID_IUnknown,
                                        reinterpret_cast<void**>(&inner), GetControllingUnknown());
  if (FAILED(hr)) return hr;
  if (!inner) return E_FAIL;
  // Takes over the reference just received without adding another.
  m_inner.Attach(inner);
  return S_OK;
}

// The returned reference counts on the outer object, so keep it only for the length of a call;
// stored in the object itself, it would keep that object alive for good.
CComPtr<IWeaveCustomElement> CCustomWeave::Element() {
  CComPtr<IWeaveCustomElement> e;
  if (m_inner && FAILED(m_inner->QueryInterface(IID_IWeaveCustomElement, reinterpret_cast<void**>(&e)))) e.Release();
  return e;
}

CComPtr<IWeaveCustomElement> QueryWeaveCustomElement(IUnknown* object) {
  CComPtr<IWeaveCustomElement> e;
  if (object && FAILED(object->QueryInterface(IID_IWeaveCustomElement, reinterpret_cast<void**>(&e)))) e.Release();
  return e;
}

// --- Create functions -------------------------------------------------------------------

CDrawIconCtrl* CreateDrawIconCtrlFirst(IWeaveElement* parent, const RECT& rect) {
  if (!parent) return nullptr;
  return Insert(CCustomWeave::Create<CDrawIconCtrl>(), parent, rect, 0, 10021, 0);
}

CDrawIconCtrl* CreateDrawIconCtrl(IWeaveElement* parent, const RECT& rect) {
  if (!parent) return nullptr;
  return Insert(CCustomWeave::Create<CDrawIconCtrl>(), parent, rect, -1, 0, 0);
}

CProgressControl* CreateProgressControl(IWeaveElement* parent, const RECT& rect) {
  if (!parent) return nullptr;
  return Insert(CCustomWeave::Create<CProgressControl>(), parent, rect, -1, 0, 13);
}

CDefragRing* CreateDefragRing(IWeaveElement* parent, const RECT& rect) {
  if (!parent) return nullptr;
  return Insert(CCustomWeave::Create<CDefragRing>(), parent, rect, -1, 34552, 0);
}

void RedrawCustomWeaveElement(CCustomWeave* object) {
  if (!object) return;
  if (CComPtr<IWeaveCustomElement> e = object->Element()) e->Redraw(TRUE);
}

// --- Storage images ------------------------------------------------------------------------

Gdiplus::GpBitmap* LoadWeaveStorageImage(const wchar_t* name) {
  // Storage is tried first; a name for which it reports no length is opened as a file path. The
  // caller owns the returned bitmap.
  if (!name || !*name) return nullptr;
  const GdipFlat* f = GetGdipFlat();
  if (!f) return nullptr;
  if (!g_storageLength || !g_storageData) {
    HMODULE engine = GetModuleHandleW(kEngineName);
    if (!engine) return nullptr;
    auto length = reinterpret_cast<PFN_GetFileLengthFromStorage>(GetProcAddress(engine, "GetFileLengthFromStorage"));
    auto data = reinterpret_cast<PFN_GetFileDataFromStorage>(GetProcAddress(engine, "GetFileDataFromStorage"));
    if (!length || !data) return nullptr;
    g_storageLength = length;
    g_storageData = data;
  }
  LONG length = g_storageLength(name);
  Gdiplus::GpBitmap* bitmap = nullptr;
  if (length <= 0) {
    if (f->CreateBitmapFromFile(name, &bitmap) != Gdiplus::Ok) bitmap = nullptr;
    return bitmap;
  }
  // CreateStreamOnHGlobal needs a movable block.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, SIZE_T(length));
  if (!block) return nullptr;
  void* bytes = GlobalLock(block);
  BOOL read = bytes && g_storageData(name, bytes, length);
  if (bytes) GlobalUnlock(block);
  if (!read) {
    GlobalFree(block);
    return nullptr;
  }
  IStream* stream = nullptr;
  // TRUE hands the block to the stream, which frees it on its last release. Only when no stream
  // was made is the block still ours to free.
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || !stream) {
    GlobalFree(block);
    return nullptr;
  }
  if (f->CreateBitmapFromStream(stream, &bitmap) != Gdiplus::Ok) {
    if (bitmap) f->DisposeImage(bitmap);
    bitmap = nullptr;
  }
  // Drops our reference only; GDI+ holds its own on the stream while the bitmap needs it.
  stream->Release();
  return bitmap;
}

// --- CDrawIconCtrl ---------------------------------------------------------------------------

HRESULT WEAVE_CALL CDrawIconCtrl::OnDraw(HDC hdc, LONG) {
  try {
    // A stored size of 0 draws nothing, even when stretching, where the size comes from the
    // element. DrawIconEx would otherwise read 0 as the icon's own size.
    if (!m_inner || !m_icon || !m_width || !m_height) return S_OK;
    RECT r = ElementRect(this);
    int w = m_stretch ? r.right - r.left : m_width, h = m_stretch ? r.bottom - r.top : m_height;
    DrawIconEx(hdc, r.left, r.top, m_icon, w, h, 0, nullptr, DI_NORMAL);
  } catch (...) {
    // An exception must not cross the COM call into the engine, so it ends here and the call still
    // reports S_OK.
    VN_CAUGHT_ERROR();
  }
  return S_OK;
}

// --- CProgressControl -----------------------------------------------------------------------

CProgressControl::~CProgressControl() {
  // Stopped first, so that no tick asks for a redraw while the images are being disposed of.
  FCTimerNotify::Stop();
  GdipDispose(m_background);
  GdipDispose(m_foreground);
  GdipDispose(m_ray);
}

HRESULT WEAVE_CALL CProgressControl::OnPrepare(LONG) {
  try {
    IWeaveResource** resources = GetSharedListResources();
    struct {
      const wchar_t* name;
      Gdiplus::GpBitmap** slot;
    } layers[] = {{L"IDI_PROGRESS_BACKGROUND", &m_background},
                  {L"IDI_PROGRESS_FOREGROUND", &m_foreground},
                  {L"IDI_PROGRESS_RAY", &m_ray}};
    for (auto& layer : layers) {
      // The engine may prepare the element again; disposing first keeps the earlier bitmap from
      // leaking.
      GdipDispose(*layer.slot);
      CComBSTR path = GetWeaveResourceImagePath(resources, layer.name);
      if (path.Length()) *layer.slot = LoadWeaveStorageImage(path);
    }
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return S_OK;
}

void CProgressControl::SetPos(LONG position) {
  // The minimum is applied last, so it wins if the two limits ever cross.
  if (position > m_maximum) position = m_maximum;
  if (position < m_minimum) position = m_minimum;
  m_position = position;
  // Position 0 stops the ray. Going from 40 to 41 leaves the running timer and its phase alone, so
  // the ray does not jump back on each update. No redraw is requested here; the next tick does
  // that.
  if (m_position == 0) {
    FCTimerNotify::Stop();
    m_phase = 0;
  } else if (!IsTimerRunning()) {
    Start(kTimerPeriod);
    m_phase = 0;
  }
}

void CProgressControl::Show(BOOL show) {
  if (CComPtr<IWeaveCustomElement> e = Element()) {
    if (show)
      e->ModifyStyle(kWeaveStyleVisible, 0);
    else
      e->ModifyStyle(0, kWeaveStyleVisible);
  }
  // Hiding also stops the ticks. Showing does not restart them; the next SetPos with a nonzero
  // position does.
  if (!show) {
    FCTimerNotify::Stop();
    m_phase = 0;
  }
}

void CProgressControl::OnTimer(UINT_PTR) {
  m_phase = (m_phase + kRayStep) % kRayPeriod;
  RedrawCustomWeaveElement(this);
}

HRESULT WEAVE_CALL CProgressControl::OnDraw(HDC hdc, LONG) {
  try {
    RECT r = ElementRect(this);
    int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return S_OK;
    // The position is used directly as a length in pixels, not scaled by the range: 150 in a bar
    // 100 wide fills 100.
    const int length = int(m_position < 0 ? 0 : m_position > width ? width : m_position);

    if (UINT bw = GdipImageWidth(m_background)) {
      Graphics g(hdc);
      int W = int(bw), H = int(GdipImageHeight(m_background)), cap = kCapWidth;
      // The caps keep their width at both ends, and only the middle is stretched along the bar.
      g.Draw(m_background, r.left, r.top, cap, height, 0, 0, cap, H);
      g.Draw(m_background, r.right - cap, r.top, cap, height, W - cap, 0, cap, H);
      g.Draw(m_background, r.left + cap, r.top, width - 2 * cap, height, cap, 0, W - 2 * cap, H);
    }
    if (UINT rw = GdipImageWidth(m_ray)) {
      // Column x of the bar shows column (W - L - phase + x) mod W of the
      // ray, drawn in strips that never leave the image.
      Graphics g(hdc);
      int W = int(rw), H = int(GdipImageHeight(m_ray));
      // The second modulo is needed because % keeps the sign in C++. With W = 100, length 30 and
      // phase 80, the difference is -10, which becomes column 90. The loop then draws 10 columns
      // from 90 and 20 from column 0. A growing phase lowers the start column, so the ray moves
      // right.
      int source = int(((LONG(W) - length - m_phase) % W + W) % W);
      for (int x = 0; x < length;) {
        int n = W - source < length - x ? W - source : length - x;
        g.Draw(m_ray, r.left + x, r.top, n, height, source, 0, n, H);
        x += n;
        source = 0;
      }
    }
    if (UINT fw = GdipImageWidth(m_foreground)) {
      Graphics g(hdc);
      int F = int(fw), H = int(GdipImageHeight(m_foreground));
      // The image's right edge stays at the tip of the filled part. With F = 20 and length 5, only
      // its columns 15 to 19 are drawn.
      if (length >= F)
        g.Draw(m_foreground, r.left + length - F, r.top, F, height, 0, 0, F, H);
      else if (length > 0)
        g.Draw(m_foreground, r.left, r.top, length, height, F - length, 0, length, H);
    }
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return S_OK;
}

// --- CDefragRing ----------------------------------------------------------------------------

CDefragRing::~CDefragRing() {
  if (m_disc)
    if (const GdipFlat* f = GetGdipFlat()) f->DeletePath(m_disc);
}

// Fractions are cut off: 1 of 3 gives 120 and 1 of 1000 gives 0. Values above the maximum give a
// full circle, tested before the cast so that a huge quotient never reaches int.
int CDefragRing::SweptDegrees(LONG value, LONG maximum) {
  if (value <= 0 || maximum <= 0) return 0;
  double swept = double(value) / double(maximum) * 360.0;
  return swept >= 360.0 ? 360 : int(swept);
}

HRESULT WEAVE_CALL CDefragRing::OnDraw(HDC hdc, LONG) {
  try {
    // Written back to the member so that the printed number is 0 as well.
    if (m_value < 0) m_value = 0;
    Graphics g(hdc);
    if (!g) return S_OK;
    const GdipFlat* f = g.f();
    f->SetSmoothingMode(g.get(), Gdiplus::SmoothingModeHighQuality);
    RECT r = ElementRect(this);
    int width = r.right - r.left, height = r.bottom - r.top;
    SolidBrush white(f, 0xFFFFFFFF), orange(f, 0xFFFF5800), grey(f, 0xFFE6E6E6);
    if (white.get()) f->FillRectangleI(g.get(), white.get(), r.left, r.top, width, height);

    // GDI+ measures angles clockwise from the right, so -90 is the top. With 90 degrees swept,
    // rest is 270: grey runs from -90 to 180 and orange from 180 to 270, which is the top again.
    int swept = SweptDegrees(m_value, m_maximum), rest = 360 - swept;
    // The orange part ends at the top of the ring.
    if (swept > 0 && orange.get())
      f->FillPieI(g.get(), orange.get(), r.left + 33, r.top + 51, 80, 80, Gdiplus::REAL(rest - 90),
                  Gdiplus::REAL(swept));
    if (rest > 0 && grey.get())
      f->FillPieI(g.get(), grey.get(), r.left + 33, r.top + 51, 80, 80, -90.0f, Gdiplus::REAL(rest));
    if (!m_disc && f->CreatePath(Gdiplus::FillModeAlternate, &m_disc) == Gdiplus::Ok && m_disc)
      f->AddPathEllipseI(m_disc, r.left + 39, r.top + 57, 68, 68);
    // Covers the middle of the pies to leave a ring. The offsets put both circles around (73, 91),
    // with diameters 80 and 68, so a band 6 pixels wide remains.
    if (m_disc && white.get()) f->FillPath(g.get(), white.get(), m_disc);

    HFONT font = TextFont();
    wchar_t number[16];
    swprintf(number, 16, L"%d", int(m_value));
    SIZE size = MeasureText(hdc, font, number);
    DrawText(g, hdc, font, number, r.left + (width - size.cx) / 2, r.top + (height - size.cy) / 2 + 10, 0xFFFF5800);
    wchar_t caption[64] = {};
    // If the string cannot be loaded, the caption is empty and DrawText returns without drawing.
    if (LoadStringW(ThisModule(), kIdsDefragLeft, caption, 64) <= 0) caption[0] = 0;
    size = MeasureText(hdc, font, caption);
    DrawText(g, hdc, font, caption, r.left + (width - size.cx) / 2 - 4, r.top + 21, 0xFF707070);
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
  return S_OK;
}
