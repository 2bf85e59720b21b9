// COM smart pointers and wrappers: CComPtr, CComQIPtr, CComBSTR, CComVariant.
#pragma once

#include <oaidl.h>
#include <objbase.h>
#include <oleauto.h>
#include <unknwn.h>
#include <windows.h>

#include <memory>
#include <utility>

// Owns one reference to a COM object, or none when `p` is null. Copies add a reference, moves hand
// it over and the destructor releases it.
template <class T>
class CComPtr {
 public:
  CComPtr() : p(nullptr) {}
  // Adds a reference of its own, so the caller still owns the one it had. Use Attach for a pointer
  // whose reference should be taken over, or one reference leaks.
  CComPtr(T* lp) : p(lp) {
    if (p) p->AddRef();
  }
  CComPtr(const CComPtr& o) : p(o.p) {
    if (p) p->AddRef();
  }
  CComPtr(CComPtr&& o) noexcept : p(o.p) { o.p = nullptr; }
  ~CComPtr() {
    if (p) p->Release();
  }

  CComPtr& operator=(T* lp) {
    // The new object is referenced before the old one is released, so assigning the same pointer
    // cannot destroy it in between. Release comes last, when `p` already holds its new value.
    if (lp) lp->AddRef();
    T* old = p;
    p = lp;
    if (old) old->Release();
    return *this;
  }
  CComPtr& operator=(const CComPtr& o) { return *this = o.p; }
  CComPtr& operator=(CComPtr&& o) noexcept {
    // operator& is overloaded: compare object addresses.
    if (this != std::addressof(o)) {
      T* old = p;
      p = o.p;
      o.p = nullptr;
      if (old) old->Release();
    }
    return *this;
  }

  operator T*() const { return p; }
  T& operator*() const { return *p; }
  // Gives the raw address without releasing what is held, so pass it to an out-parameter only
  // while the pointer is empty.
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  bool operator!() const { return p == nullptr; }
  bool operator==(T* o) const { return p == o; }
  bool operator!=(T* o) const { return p != o; }

  void Release() {
    T* old = p;
    if (old) {
      // Cleared before the call, so code run by the object's destruction finds this pointer empty
      // and cannot release it twice.
      p = nullptr;
      old->Release();
    }
  }
  // Takes over the caller's reference without AddRef; Detach is the reverse and leaves the caller
  // to release.
  void Attach(T* p2) {
    if (p) p->Release();
    p = p2;
  }
  T* Detach() {
    T* r = p;
    p = nullptr;
    return r;
  }
  // The caller receives a reference of its own and must release it. An empty pointer copies as
  // null and still returns S_OK.
  HRESULT CopyTo(T** ppT) const {
    if (!ppT) return E_POINTER;
    *ppT = p;
    if (p) p->AddRef();
    return S_OK;
  }
  template <class Q>
  HRESULT QueryInterface(Q** pp) const {
    if (!p) return E_POINTER;
    return p->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
  }
  HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD ctx = CLSCTX_ALL) {
    // The call below writes straight into `p`, so an object still held there would leak.
    Release();
    return ::CoCreateInstance(clsid, outer, ctx, __uuidof(T), reinterpret_cast<void**>(&p));
  }

  T* p;
};

// Takes whatever interface is assigned and asks it for T (or the given iid).
template <class T, const IID* piid = &__uuidof(T)>
class CComQIPtr : public CComPtr<T> {
 public:
  CComQIPtr() {}
  CComQIPtr(T* lp) : CComPtr<T>(lp) {}
  CComQIPtr(const CComQIPtr& o) : CComPtr<T>(o.p) {}
  CComQIPtr(IUnknown* lp) { Query(lp); }
  CComQIPtr& operator=(T* lp) {
    CComPtr<T>::operator=(lp);
    return *this;
  }
  CComQIPtr& operator=(const CComQIPtr& o) {
    CComPtr<T>::operator=(o.p);
    return *this;
  }
  CComQIPtr& operator=(IUnknown* lp) {
    // Query overwrites `p` without releasing it, so it must be empty by then. If the object lacks
    // the interface, the pointer ends up null.
    CComPtr<T>::Release();
    Query(lp);
    return *this;
  }

 private:
  void Query(IUnknown* lp) {
    if (lp) lp->QueryInterface(*piid, reinterpret_cast<void**>(&this->p));
  }
};

// Owns one BSTR. Null stands for the empty string, which SysStringLen and SysFreeString both
// accept.
class CComBSTR {
 public:
  CComBSTR() : m_str(nullptr) {}
  CComBSTR(const wchar_t* psz) : m_str(psz ? SysAllocString(psz) : nullptr) {}
  // Takes exactly nSize characters, embedded nulls included, while the constructor above stops at
  // the first null.
  CComBSTR(int nSize, const wchar_t* psz) : m_str(SysAllocStringLen(psz, nSize)) {}
  CComBSTR(const CComBSTR& o) : m_str(o.Copy()) {}
  CComBSTR(CComBSTR&& o) noexcept : m_str(o.m_str) { o.m_str = nullptr; }
  ~CComBSTR() { SysFreeString(m_str); }

  CComBSTR& operator=(const CComBSTR& o) {
    if (this != &o) {
      BSTR n = o.Copy();
      SysFreeString(m_str);
      m_str = n;
    }
    return *this;
  }
  CComBSTR& operator=(const wchar_t* psz) {
    // Allocated before the old string is freed, so `psz` may point into this very string.
    BSTR n = psz ? SysAllocString(psz) : nullptr;
    SysFreeString(m_str);
    m_str = n;
    return *this;
  }
  operator BSTR() const { return m_str; }
  // Does not free the current string; hand it out only while empty.
  BSTR* operator&() { return &m_str; }
  unsigned int Length() const { return SysStringLen(m_str); }
  // Copies by stored length, so text after an embedded null survives.
  BSTR Copy() const { return m_str ? SysAllocStringLen(m_str, SysStringLen(m_str)) : nullptr; }
  void Attach(BSTR s) {
    if (s != m_str) {
      SysFreeString(m_str);
      m_str = s;
    }
  }
  BSTR Detach() {
    BSTR s = m_str;
    m_str = nullptr;
    return s;
  }
  void Empty() {
    SysFreeString(m_str);
    m_str = nullptr;
  }
  // Builds the joined text in a new block and frees the old one last, so `psz` may point into this
  // string and a failed allocation changes nothing. "ab" plus "cd" allocates 4 characters;
  // SysAllocStringLen adds the terminator.
  HRESULT Append(const wchar_t* psz) {
    if (!psz) return S_OK;
    unsigned int a = Length();
    unsigned int b = static_cast<unsigned int>(wcslen(psz));
    BSTR n = SysAllocStringLen(nullptr, a + b);
    if (!n) return E_OUTOFMEMORY;
    if (a) memcpy(n, m_str, a * sizeof(wchar_t));
    memcpy(n + a, psz, b * sizeof(wchar_t));
    SysFreeString(m_str);
    m_str = n;
    return S_OK;
  }

  BSTR m_str;
};

class CComVariant : public tagVARIANT {
 public:
  CComVariant() { VariantInit(this); }
  ~CComVariant() { VariantClear(this); }
  CComVariant(const VARIANT& src) {
    // VariantCopy clears its destination first, so the raw memory must already be a valid empty
    // variant.
    VariantInit(this);
    VariantCopy(this, const_cast<VARIANT*>(&src));
  }
  CComVariant(const CComVariant& src) : CComVariant(static_cast<const VARIANT&>(src)) {}
  CComVariant(const wchar_t* psz) {
    VariantInit(this);
    vt = VT_BSTR;
    // A null pointer becomes an empty string of type VT_BSTR, not an empty variant.
    bstrVal = SysAllocString(psz ? psz : L"");
  }
  CComVariant(bool b) {
    VariantInit(this);
    vt = VT_BOOL;
    // VARIANT_TRUE is -1, so a plain C++ true, which is 1, would not compare equal to it.
    boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  }
  CComVariant(int n) {
    VariantInit(this);
    vt = VT_I4;
    lVal = n;
  }
  CComVariant(long n) {
    VariantInit(this);
    vt = VT_I4;
    lVal = n;
  }
  CComVariant(unsigned int n) {
    VariantInit(this);
    vt = VT_UI4;
    ulVal = n;
  }
  CComVariant(IDispatch* p) {
    VariantInit(this);
    vt = VT_DISPATCH;
    pdispVal = p;
    if (p) p->AddRef();
  }
  CComVariant(IUnknown* p) {
    VariantInit(this);
    vt = VT_UNKNOWN;
    punkVal = p;
    if (p) p->AddRef();
  }
  CComVariant& operator=(const CComVariant& src) {
    if (this != &src) VariantCopy(this, const_cast<CComVariant*>(&src));
    return *this;
  }
  CComVariant& operator=(const VARIANT& src) {
    if (this != &src) VariantCopy(this, const_cast<VARIANT*>(&src));
    return *this;
  }
  HRESULT Clear() { return VariantClear(this); }
  // Without `src` the value is converted in place.
  HRESULT ChangeType(VARTYPE vtNew, const VARIANT* src = nullptr) {
    return VariantChangeType(this, const_cast<VARIANT*>(src ? src : this), 0, vtNew);
  }
  HRESULT Detach(VARIANT* dst) {
    if (!dst) return E_POINTER;
    // Frees what `dst` held, so it must be an initialised variant.
    VariantClear(dst);
    *dst = *static_cast<VARIANT*>(this);
    // The contents now belong to `dst`. Marking this one empty keeps the destructor from freeing
    // them a second time.
    vt = VT_EMPTY;
    return S_OK;
  }
};
