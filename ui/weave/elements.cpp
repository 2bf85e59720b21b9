/*
 * Wraps the UI engine's COM interfaces so that a null element or a failed call mostly ends as an
 * empty string, zero, a null pointer or no action. Lookups by id go through FindChildById, and
 * other views of an element come from a COM query. The run and markup builders grow a settings
 * string call by call. The page base class works on engine objects that must be put into its
 * fields first; until then its getters return empty results. The geometry helpers climb the parent
 * chain, because an element's rectangle is relative to its parent.
 */
#include "ui/weave/elements.h"

#include <cwchar>

namespace {

template <class T>
CComPtr<T> QueryView(IUnknown* object, REFIID iid) {
  CComPtr<T> out;
  // Release after a failed query clears whatever the call may have left in out, so callers only
  // need to test the pointer.
  if (object && FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&out)))) out.Release();
  return out;
}

}  // namespace

// The first argument of ModifyStyle holds the bits to set and the second the bits to clear, so the
// two branches mirror each other.
void ShowWeaveElement(CComPtr<IWeaveElement> element, BOOL show) {
  if (!element) return;
  if (show)
    element->ModifyStyle(kWeaveStyleVisible, 0);
  else
    element->ModifyStyle(0, kWeaveStyleVisible);
}

void ShowWeaveChildById(CComPtr<IWeaveElement> parent, WORD id, BOOL show) {
  if (!parent) return;
  CComPtr<IWeaveElement> child;
  // The 0 limits the search to direct children; FindWeaveDescendant passes 1 to look deeper.
  if (SUCCEEDED(parent->FindChildById(id, 0, &child)) && child) ShowWeaveElement(child, show);
}

void SetWeaveElementDisabled(CComPtr<IWeaveElement> element, BOOL disabled) {
  if (!element) return;
  if (disabled)
    element->ModifyStyle(kWeaveStyleDisabled, 0);
  else
    element->ModifyStyle(0, kWeaveStyleDisabled);
  element->Redraw(FALSE);
}

CComPtr<IWeaveElement> FindWeaveChild(CComPtr<IWeaveElement> parent, WORD id, LONG deep) {
  CComPtr<IWeaveElement> child;
  if (parent && FAILED(parent->FindChildById(id, deep, &child))) child.Release();
  return child;
}

CComPtr<IWeaveElement> FindWeaveDescendant(CComPtr<IWeaveElement> parent, WORD id) {
  return FindWeaveChild(parent, id, 1);
}

CComPtr<IWeaveElement> FindWeaveChildElement(CComPtr<IWeaveElement> parent, WORD id, LONG deep) {
  CComPtr<IWeaveElement> child = FindWeaveChild(parent, id, deep);
  return QueryView<IWeaveElement>(child, IID_IWeaveElement);
}

CComPtr<IWeaveControl> FindWeaveChildControl(CComPtr<IWeaveElement> parent, WORD id, LONG deep) {
  CComPtr<IWeaveElement> child = FindWeaveChild(parent, id, deep);
  return QueryView<IWeaveControl>(child, IID_IWeaveControl);
}

CString GetWeaveControlText(CComPtr<IWeaveControl> control) {
  if (!control) return CString();
  CComBSTR text;
  if (FAILED(control->GetText(&text)) || !text.m_str) return CString();
  // The length comes from the BSTR's own prefix, not from a search for a terminator. A null BSTR
  // is a legal empty string, which is why it was handled above.
  return CString(text.m_str, int(text.Length()));
}

void SetWeaveControlText(CComPtr<IWeaveControl> control, const wchar_t* text) {
  if (!control) return;
  CComBSTR btext(text ? text : L"");
  control->SetText(btext);
}

HWND GetWeaveElementHostWindow(CComPtr<IWeaveElement> element) {
  HWND window = nullptr;
  if (element && FAILED(element->GetHostWindow(&window))) window = nullptr;
  return window;
}

WORD GetWeaveElementId(CComPtr<IWeaveElement> element) {
  WORD id = 0;
  if (element && FAILED(element->GetId(&id))) id = 0;
  return id;
}

ULONG GetWeaveChildCount(CComPtr<IWeaveElement> element) {
  ULONG count = 0;
  if (element && FAILED(element->GetChildCount(&count))) count = 0;
  // A return of 0 means no element, a failed call or really no children; callers cannot tell these
  // apart.
  return count;
}

DWORD GetWeaveElementStyle(CComPtr<IWeaveElement> element) {
  DWORD style = 0;
  if (element && FAILED(element->GetStyle(&style))) style = 0;
  return style;
}

CComPtr<IWeaveScrollBar> GetWeaveElementScrollBar(CComPtr<IWeaveElement> element) {
  CComPtr<IWeaveScrollBar> bar;
  if (element && FAILED(element->GetScrollBar(&bar))) bar.Release();
  return bar;
}

BOOL IsPointOverWeaveElement(CComPtr<IWeaveElement> element, POINT screenPoint) {
  if (!element) return FALSE;
  HWND host = GetWeaveElementHostWindow(element);
  if (!host || !IsWindow(host)) return FALSE;
  POINT pt = screenPoint;
  if (!ScreenToClient(host, &pt)) return FALSE;
  // Compared with S_OK exactly, because S_FALSE is a success code too and SUCCEEDED would count it
  // as a hit.
  return element->HitTest(pt) == S_OK ? TRUE : FALSE;
}

BOOL IsCursorOverWeaveElement(CComPtr<IWeaveElement> element) {
  if (!element) return FALSE;
  POINT pt = {};
  if (!GetCursorPos(&pt)) return FALSE;
  return IsPointOverWeaveElement(element, pt);
}

void SetWeaveHandCursor(IUnknown* element) {
  CComPtr<IWeaveProperties> props = QueryView<IWeaveProperties>(element, IID_IWeaveProperties);
  // A system cursor loaded with a null instance is shared, so nobody has to destroy the handle
  // stored here.
  if (props) props->SetIntProperty(kWeavePropCursor, LONG_PTR(LoadCursorW(nullptr, IDC_HAND)));
}

void ApplyWeaveImageFont(IUnknown* element, const wchar_t* folder, LONG firstSize, LONG secondSize) {
  CComPtr<IWeaveProperties> props = QueryView<IWeaveProperties>(element, IID_IWeaveProperties);
  if (!props) return;
  props->SetIntProperty(kWeavePropImageFont, 1);
  props->SetIntProperty(kWeavePropImageFontWidth, firstSize);
  props->SetIntProperty(kWeavePropImageFontHeight, secondSize);
  CComBSTR bfolder(folder ? folder : L"");
  props->SetStringProperty(kWeavePropImageFontFolder, bfolder);
}

// FALSE covers both an object without the IWeaveExtra view and a PrepareRow call that failed.
BOOL CallWeaveExtraOperation(IUnknown* object, LONG argument) {
  CComPtr<IWeaveExtra> extra = QueryView<IWeaveExtra>(object, IID_IWeaveExtra);
  return extra && SUCCEEDED(extra->PrepareRow(argument)) ? TRUE : FALSE;
}

void SetWeavePanelSlideFlag(IUnknown* panel, LONG flag) {
  CComPtr<IWeavePanel> view = QueryView<IWeavePanel>(panel, IID_IWeavePanel);
  if (view) view->SetSlideFlag(flag);
}

// --- Rich-text runs ------------------------------------------------------------

WeaveTextRun& WeaveTextRun::Int(const wchar_t* key, int value) {
  // The buffer must hold the key, "=", up to 11 characters of number, ";" and the terminator, so a
  // key can have at most 50 characters. Int(L"link", 3) appends "link=3;".
  wchar_t buf[64];
  swprintf(buf, 64, L"%ls=%d;", key, value);
  m_settings += buf;
  return *this;
}

WeaveTextRun& WeaveTextRun::Flag(const wchar_t* key, bool on) {
  m_settings += key;
  m_settings += on ? L"=true;" : L"=false;";
  return *this;
}

WeaveTextRun& WeaveTextRun::Rgb(const wchar_t* key, COLORREF color) {
  wchar_t buf[64];
  // A COLORREF keeps red in its lowest byte, so the macros are needed to write red first:
  // 0x00FF8000 becomes rgb(0,128,255).
  swprintf(buf, 64, L"%ls=rgb(%d,%d,%d);", key, int(GetRValue(color)), int(GetGValue(color)), int(GetBValue(color)));
  m_settings += buf;
  return *this;
}

// The setters append in call order, so size 9 and number 2 give
// "underline=true;hand=true;size=9;bold=false;link=2;urltype=false;" and then the two colors, all
// inside one [.]...[/.] pair placed before the text.
WeaveMarkup& WeaveMarkup::AddLink(int size, int number, COLORREF color, COLORREF hover, const wchar_t* text) {
  return Add(WeaveTextRun()
                 .Underline(true)
                 .Hand(true)
                 .Size(size)
                 .Bold(false)
                 .Link(number)
                 .UrlType(false)
                 .Color(color)
                 .HoverColor(hover),
             text);
}

// --- CWeaveUIBase ----------------------------------------------------------------

CWeaveUIBase::~CWeaveUIBase() {
  // Released by hand with the window host last, so the order of teardown does not hang on how the
  // members are declared. m_application is left alone because the page holds no reference to it.
  m_builder.Release();
  m_resources.Release();
  m_root.Release();
  m_windowHost.Release();
}

CComPtr<IWeaveElement> CWeaveUIBase::FindChild(WORD id) const {
  CComPtr<IWeaveElement> child;
  // Searches the whole tree below the page root (deep is 1), unlike WeaveChild, which stays with
  // direct children.
  if (m_root && FAILED(m_root->FindChildById(id, 1, &child))) child.Release();
  return child;
}

CString CWeaveUIBase::GetResourceString(const wchar_t* name) const {
  if (!m_resources || !name) return CString();
  CComBSTR bname(name), text;
  if (FAILED(m_resources->GetString(bname, &text)) || !text.m_str) return CString();
  return CString(text.m_str, int(text.Length()));
}

HWEAVEIMAGE CWeaveUIBase::GetResourceImage(const wchar_t* name) const {
  HWEAVEIMAGE image = nullptr;
  if (!m_resources || !name) return nullptr;
  CComBSTR bname(name);
  if (FAILED(m_resources->GetImage(bname, &image))) image = nullptr;
  return image;
}

CComBSTR CWeaveUIBase::GetResourceImagePath(const wchar_t* name) const {
  CComBSTR path;
  if (!m_resources || !name) return path;
  CComBSTR bname(name);
  // Empty frees any string a failed call left behind, so failure looks the same as a missing name.
  if (FAILED(m_resources->GetImagePath(bname, &path))) path.Empty();
  return path;
}

HRESULT CreateWeaveThemeObject9(const CWeaveUIBase* page, const CLSID& clsid, const wchar_t* name, IUnknown** out) {
  // A null page is passed on as a null application, which ends in E_FAIL with *out cleared.
  return CreateWeaveBackgroundObject(page ? page->m_application : nullptr, clsid, name, out);
}

HRESULT CreateWeaveBackgroundObject(IWeaveApplication* application, const CLSID& clsid, const wchar_t* name,
                                    IUnknown** out) {
  // The out pointer is checked and cleared before anything else can fail, so on the early failures
  // below the caller finds null there and not an old value.
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!application) return E_FAIL;
  CComPtr<IWeaveThemeManager> manager;
  if (FAILED(application->GetThemeManager(&manager)) || !manager) return E_FAIL;
  CComBSTR bname(name ? name : L"");
  return manager->CreateThemeObject(clsid, kWeaveThemeBackground, bname, out);
}

void CWeaveUIBase::ApplyNamedBackground(CComPtr<IWeaveElement> element, const wchar_t* name) const {
  if (!element) return;
  CComPtr<IUnknown> theme;
  // Leaving here keeps the background the element already had; it is replaced only once a new
  // theme object exists.
  if (FAILED(CreateWeaveThemeObject9(this, CLSID_WeaveBackgroundTheme, name, &theme)) || !theme) return;
  element->AttachBackground(theme);
  element->Redraw(FALSE);
}

CComPtr<IWeaveElement> WeaveChild(IWeaveElement* parent, WORD id) {
  return parent ? FindWeaveChildElement(CComPtr<IWeaveElement>(parent), id, 0) : CComPtr<IWeaveElement>();
}

void ShowWeave(IWeaveElement* element, bool show) {
  const DWORD visible = kWeaveStyleVisible;
  if (element) element->ModifyStyle(show ? visible : 0, show ? 0 : visible);
}

void SetWeaveText(IUnknown* element, const wchar_t* text) {
  CComPtr<IWeaveControl> control = QueryWeave<IWeaveControl>(element, IID_IWeaveControl);
  if (control) SetWeaveControlText(control, text ? text : L"");
}

void SetWeaveImage(IWeaveElement* element, HWEAVEIMAGE image) {
  // An element without the image view is left unchanged; ShowWeavePicture is the variant that
  // falls back to the background picture.
  CComPtr<IWeaveImage> view = QueryWeave<IWeaveImage>(element, IID_IWeaveImage);
  if (view) view->SetImage(image);
}

void DetachWeaveElement(IWeaveElement* element) {
  CComPtr<IWeaveElement> parent;
  // The parent is held during the removal but the element is not, so a caller that goes on using
  // the element needs its own reference.
  if (element && SUCCEEDED(element->GetParentElement(&parent)) && parent) parent->RemoveChild(element);
}

RECT WeaveRectOf(IWeaveElementBase* element) {
  RECT r = {0, 0, 0, 0};
  if (element) element->GetRect(&r);
  return r;
}

void MoveWeaveKeepingSize(IWeaveElement* element, LONG left, LONG top) {
  if (!element) return;
  RECT r = {0, 0, 0, 0};
  element->GetRect(&r);
  // Shifting by the difference moves both corners alike: {10,20,110,60} sent to (0,5) is offset by
  // (-10,-15) and becomes {0,5,100,45}.
  OffsetRect(&r, left - r.left, top - r.top);
  element->SetRect(&r, TRUE);
}

RECT WeaveClientRectOf(IWeaveElement* element) {
  RECT r = WeaveRectOf(element);
  CComPtr<IWeaveElement> at = element;
  // Each round moves the rectangle from one parent's coordinates into the next one's, until no
  // parent is left. An element at {5,10,25,30} in a container at (100,50) scrolled by 20 is offset
  // by (100,30) and becomes {105,40,125,60}.
  for (;;) {
    CComPtr<IWeaveElement> parent;
    if (!at || FAILED(at->GetParentElement(&parent)) || !parent) break;
    const RECT pr = WeaveRectOf(parent);
    LONG scroll = 0;
    // A parent without the container view leaves scroll at 0. The scroll counts vertically only.
    if (CComPtr<IWeaveContainer> container = QueryWeave<IWeaveContainer>(parent, IID_IWeaveContainer))
      container->GetScrollPos(&scroll);
    OffsetRect(&r, pr.left, pr.top - scroll);
    at = parent;
  }
  return r;
}

// Adds up the origins from the element's parent up to, but not including, the ancestor. With A at
// (10,20) in B and B at (5,5) in the ancestor, an element inside A gives (15,25). Scroll positions
// are not taken off, unlike in WeaveClientRectOf. A direct child of the ancestor also gives {0,0},
// so that result does not prove the element lies outside.
POINT ParentOriginWithin(IWeaveElement* element, IWeaveElement* ancestor) {
  POINT at = {0, 0};
  CComPtr<IUnknown> target;
  if (ancestor) ancestor->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&target));
  CComPtr<IWeaveElement> step;
  if (element) element->GetParentElement(&step);
  // The limit of 64 steps ends the climb even if the parent chain were to loop.
  for (int depth = 0; step && depth < 64; ++depth) {
    CComPtr<IUnknown> self;
    step->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self));
    // COM promises a stable pointer per object only for IUnknown, so interface pointers of other
    // types must not be compared here.
    if (self == target) return at;
    RECT r = WeaveRectOf(step);
    at.x += r.left;
    at.y += r.top;
    CComPtr<IWeaveElement> up;
    step->GetParentElement(&up);
    step = up;
  }
  return {0, 0};  // not inside: as the rectangle stands
}

void SetWeaveTextIfChanged(IWeaveControl* control, const CString& text) {
  // Text that cannot be read compares as empty, so setting an empty text on such a control does
  // nothing.
  if (!control || GetWeaveControlText(control) == text) return;
  SetWeaveControlText(control, text);
  control->Redraw(TRUE);
}

void ShowWeavePicture(IWeaveElement* element, HWEAVEIMAGE image) {
  if (!element) return;
  CComPtr<IWeaveImage> picture = QueryWeave<IWeaveImage>(element, IID_IWeaveImage);
  if (picture)
    picture->SetImage(image);
  else
    element->SetBackgroundImage(image);
}

BOOL IsSameWeaveElement(IUnknown* a, IUnknown* b) {
  if (!a || !b) return FALSE;
  CComPtr<IUnknown> x, y;
  a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&x));
  b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&y));
  // Testing x first keeps two failed queries, both null, from counting as the same object. Two
  // null arguments are not the same either.
  return x && x == y;
}
