// Reference counting and QueryInterface for the stand-ins' COM objects.
#pragma once

#include <unknwn.h>
#include <windows.h>

template <class Interface>
class CRefCounted : public Interface {
 public:
  explicit CRefCounted(REFIID iid) : m_iid(iid) {}
  virtual ~CRefCounted() = default;

  HRESULT __stdcall QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == m_iid) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG __stdcall AddRef() override { return InterlockedIncrement(&m_refs); }
  ULONG __stdcall Release() override {
    LONG n = InterlockedDecrement(&m_refs);
    if (n == 0) delete this;
    return n;
  }

 private:
  volatile LONG m_refs = 1;
  const IID& m_iid;
};

// AddRef and Release alone, for the kernel's objects, whose interfaces have
// no QueryInterface: deleted at the last Release.
template <class Interface>
class CCountedObject : public Interface {
 public:
  ULONG __stdcall AddRef() override { return InterlockedIncrement(&m_refs); }
  ULONG __stdcall Release() override {
    LONG n = InterlockedDecrement(&m_refs);
    if (n == 0) delete this;
    return n;
  }
  virtual ~CCountedObject() = default;

 private:
  volatile LONG m_refs = 1;
};
