// The application object and what it hands out: the theme manager (with
// its loader view), theme objects and values, elements by class id.
#include <windows.h>

#include "sandbox/weaves/element.h"
#include "sandbox/weaves/objects.h"
#include "sandbox/weaves/resource.h"
#include "sandbox/common/comobject.h"

namespace weaves {

LONG ObjectCounter::count = 0;

// --- Theme objects ----------------------------------------------------------------

HRESULT CThemeObject::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IWeaveThemeObject) {
    *out = static_cast<IWeaveThemeObject*>(this);
    AddRef();
    return S_OK;
  }
  // AsTheme casts this void pointer straight back to CThemeObject, so the object's own address
  // must go out here and not one of its interface bases.
  if (iid == IID_WeaveThemeImpl) {
    *out = this;
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG CThemeObject::Release() {
  LONG n = InterlockedDecrement(&refs_);
  if (!n) delete this;
  return n;
}

HRESULT CThemeObject::GetKind(LONG* out) {
  if (!out) return E_POINTER;
  *out = kind;
  return S_OK;
}

HRESULT CThemeObject::GetName(BSTR* out) {
  if (!out) return E_POINTER;
  *out = ToBstr(name);
  return S_OK;
}

HRESULT CThemeObject::SetColor(DWORD color, DWORD) {
  hasColor = true;
  // Backgrounds take ARGB; text colours come as COLORREF.
  argb = kind == kWeaveThemeBackground ? color : ColorRefToArgb(color);
  // The version is part of the key of each element's cached text layout, so raising it makes
  // GetTextLayout measure again.
  Engine::Get().themeVersion++;
  return S_OK;
}

// Converts back to the form SetColor took: ARGB for a background, COLORREF for the rest. Without a
// colour the result is 0 with S_FALSE, which tells it from a colour that happens to be 0.
HRESULT CThemeObject::GetColor(DWORD* out) {
  if (!out) return E_POINTER;
  *out = !hasColor ? 0 : kind == kWeaveThemeBackground ? argb : ArgbToColorRef(argb);
  return hasColor ? S_OK : S_FALSE;
}

HRESULT CThemeObject::SetFont(BSTR faces, LONG size, LONG bold, LONG italic, LONG underline) {
  return Guard([&]() -> HRESULT {
    hasFont = true;
    font.face = FromBstr(faces);
    // Sizes from 1 to 199 are taken as given; 0, negatives and 200 or more fall back to 9.
    font.size = size > 0 && size < 200 ? size : 9;
    font.bold = bold != 0;
    font.italic = italic != 0;
    font.underline = underline != 0;
    Engine::Get().themeVersion++;
    return S_OK;
  });
}

// Recognises our own theme objects by a private interface id, so a foreign object gives null. The
// reference from QueryInterface is dropped at once: the result is uncounted and holds only as long
// as the caller keeps the object alive. Callers that store it add their own reference.
CThemeObject* AsTheme(IUnknown* p) {
  if (!p) return nullptr;
  void* impl = nullptr;
  if (FAILED(p->QueryInterface(IID_WeaveThemeImpl, &impl)) || !impl) return nullptr;
  auto* t = static_cast<CThemeObject*>(impl);
  t->Release();
  return t;
}

// The class id is only checked for being one of the three theme classes; the kind decides which
// type of entry is preferred when the name is looked up. The entry's values are copied, so a later
// SetColor or SetFont changes this object and leaves the engine's entry alone.
HRESULT CreateThemeObjectFor(CLSID clsid, LONG kind, const std::wstring& name, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (clsid != CLSID_WeaveBackgroundTheme && clsid != CLSID_WeaveColorTheme && clsid != CLSID_WeaveTextTheme)
    return CLASS_E_CLASSNOTAVAILABLE;
  ThemeEntry::Type preferred = kind == kWeaveThemeBackground ? ThemeEntry::Background
                               : kind == kWeaveThemeText     ? ThemeEntry::Font
                                                             : ThemeEntry::Color;
  const ThemeEntry* entry = Engine::Get().FindTheme(name, preferred);
  if (!entry) return E_FAIL;
  auto* t = new CThemeObject(kind, name);
  t->hasColor = entry->hasColor;
  t->argb = entry->argb;
  // Font data is copied only from a font entry. A missing size becomes 9, the same fallback as in
  // SetFont.
  if (entry->type == ThemeEntry::Font) {
    t->hasFont = true;
    t->font.face = entry->face;
    t->font.size = entry->size > 0 ? entry->size : 9;
    t->font.bold = entry->bold;
    t->font.italic = entry->italic;
    t->font.underline = entry->underline;
  }
  t->image = entry->image;
  t->imageFolder = entry->folder;
  *out = static_cast<IWeaveThemeObject*>(t);
  return S_OK;
}

namespace {

class CThemeValue final : public CRefCounted<IWeaveThemeValue> {
 public:
  explicit CThemeValue(DWORD v) : CRefCounted<IWeaveThemeValue>(IID_IWeaveThemeValue), value_(v) {
    ObjectCounter::Created();
  }
  ~CThemeValue() { ObjectCounter::Destroyed(); }
  HRESULT WEAVE_CALL GetValue(DWORD* out) override {
    if (!out) return E_POINTER;
    *out = value_;
    return S_OK;
  }

 private:
  DWORD value_;
};

// Both interfaces share one reference count and one identity, so a caller can move between them
// with QueryInterface. The manager keeps no themes of its own; lookups and loads go to the engine,
// so separate managers see the same themes.
class CThemeManager final : public IWeaveThemeManager, public IWeaveThemeLoader {
 public:
  CThemeManager() { ObjectCounter::Created(); }
  ~CThemeManager() { ObjectCounter::Destroyed(); }
  HRESULT WEAVE_CALL QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IWeaveThemeManager)
      *out = static_cast<IWeaveThemeManager*>(this);
    else if (iid == IID_IWeaveThemeLoader)
      *out = static_cast<IWeaveThemeLoader*>(this);
    else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG WEAVE_CALL AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG WEAVE_CALL Release() override {
    LONG n = InterlockedDecrement(&refs_);
    if (!n) delete this;
    return n;
  }
  HRESULT WEAVE_CALL QueryValue(LONG kind, BSTR name, IWeaveThemeValue** value) override {
    return Guard([&]() -> HRESULT {
      if (!value) return E_POINTER;
      *value = nullptr;
      const ThemeEntry* e = Engine::Get().FindTheme(FromBstr(name), ThemeEntry::Value);
      // An entry of another type is accepted too when it carries a colour. Anything else counts as
      // not found.
      if (!e || (e->type != ThemeEntry::Value && !e->hasColor)) return E_FAIL;
      *value = new CThemeValue(e->value);
      return S_OK;
    });
  }
  HRESULT WEAVE_CALL CreateThemeObject(CLSID clsid, LONG kind, BSTR name, IUnknown** object) override {
    return Guard([&]() -> HRESULT { return CreateThemeObjectFor(clsid, kind, FromBstr(name), object); });
  }
  HRESULT WEAVE_CALL LoadThemeXml(BSTR path) override {
    return Guard([&]() -> HRESULT { return Engine::Get().LoadThemeXml(FromBstr(path)); });
  }
  HRESULT WEAVE_CALL LoadThemePackage(BSTR path) override {
    return Guard([&]() -> HRESULT { return Engine::Get().LoadThemePackage(FromBstr(path)); });
  }

 private:
  LONG refs_ = 1;
};

class CApplication final : public CRefCounted<IWeaveApplication> {
 public:
  CApplication() : CRefCounted<IWeaveApplication>(IID_IWeaveApplication) { ObjectCounter::Created(); }
  ~CApplication() { ObjectCounter::Destroyed(); }
  HRESULT WEAVE_CALL GetResourceRegistry(IWeaveResourceRegistry** out) override {
    return Guard([&]() -> HRESULT {
      if (!out) return E_POINTER;
      *out = new CRegistry;
      return S_OK;
    });
  }
  HRESULT WEAVE_CALL GetThemeManager(IWeaveThemeManager** out) override {
    return Guard([&]() -> HRESULT {
      if (!out) return E_POINTER;
      *out = new CThemeManager;
      return S_OK;
    });
  }
  // Maps a class id to an object and asks it for the wanted interface. For plain elements the name
  // picks the kind: empty gives a panel, the list header class gives a panel marked as header, a
  // kind name gives that kind, and a style name from the themes gives a label with that style
  // applied. Unknown names are refused before anything is created.
  HRESULT WEAVE_CALL CreateObject(REFCLSID clsid, REFIID iid, BSTR name, void** out) override {
    return Guard([&]() -> HRESULT {
      if (!out) return E_POINTER;
      *out = nullptr;
      Kind kind = Kind::Panel;
      bool header = false;
      std::wstring styleName;
      if (clsid == CLSID_WeaveWindowElement) {
        kind = Kind::Window;
      } else if (clsid == CLSID_WeaveElement) {
        std::wstring n = FromBstr(name);
        if (Lower(n) == WEAVE_LIST_HEADER_CLASS) {
          header = true;
        } else if (!n.empty() && !KindFromName(n, kind)) {
          // A class the themes style: a label of that style.
          if (!Engine::Get().FindThemeStyle(Lower(n))) return E_INVALIDARG;
          kind = Kind::Label;
          styleName = n;
        }
        if (kind == Kind::Custom) return E_INVALIDARG;  // only ever made aggregated
      } else if (clsid == CLSID_WeaveResource) {
        return CreateResource(iid, out);
      } else if (clsid == CLSID_WeaveLayoutBuilder) {
        return CreateLayoutBuilder(iid, out);
      } else {
        return CLASS_E_CLASSNOTAVAILABLE;
      }
      CElement* e = CElement::Create(kind);
      if (!e) return E_OUTOFMEMORY;
      e->isHeader = header;
      if (!styleName.empty()) ApplyThemeStyle(e, styleName);
      // The creating reference is dropped after the query. On success the caller's reference
      // remains; if the interface is not supported, this Release destroys the element.
      HRESULT hr = e->QueryInterface(iid, out);
      e->Release();
      return hr;
    });
  }

 private:
};

}  // namespace

// The object starts with one reference, which is given up after the query, so a refused interface
// leaves no application object behind.
HRESULT CreateApplication(REFIID iid, void** out) {
  auto* a = new CApplication;
  HRESULT hr = a->QueryInterface(iid, out);
  a->Release();
  return hr;
}

HRESULT CreateResource(REFIID iid, void** out) {
  auto* r = new CResource;
  HRESULT hr = r->QueryInterface(iid, out);
  r->Release();
  return hr;
}

}  // namespace weaves
