// Owned kernel handles, registry keys and modules: given back on every way
// out of a scope, exceptions included.
#pragma once

#include <windows.h>

template <class Traits>
class COwned {
 public:
  typedef typename Traits::Type Type;

  COwned() = default;
  explicit COwned(Type h) : m_h(h) {}
  ~COwned() { Reset(); }
  COwned(const COwned&) = delete;
  COwned& operator=(const COwned&) = delete;
  COwned(COwned&& o) noexcept : m_h(o.Detach()) {}
  COwned& operator=(COwned&& o) noexcept {
    if (this != &o) Reset(o.Detach());
    return *this;
  }

  // Gives back what is held and hands out the empty slot.
  Type* out() {
    Reset();
    return &m_h;
  }
  void Reset(Type h = Traits::Empty()) {
    Type old = m_h;
    m_h = h;
    if (Traits::Valid(old)) Traits::Close(old);
  }
  Type Detach() {
    Type h = m_h;
    m_h = Traits::Empty();
    return h;
  }
  Type get() const { return m_h; }
  explicit operator bool() const { return Traits::Valid(m_h); }

 private:
  Type m_h = Traits::Empty();
};

// Both NULL and INVALID_HANDLE_VALUE are no handle.
struct KernelHandleTraits {
  typedef HANDLE Type;
  static HANDLE Empty() { return nullptr; }
  static bool Valid(HANDLE h) { return h && h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { CloseHandle(h); }
};

struct RegistryKeyTraits {
  typedef HKEY Type;
  static HKEY Empty() { return nullptr; }
  static bool Valid(HKEY k) { return k != nullptr; }
  static void Close(HKEY k) { RegCloseKey(k); }
};

struct ModuleTraits {
  typedef HMODULE Type;
  static HMODULE Empty() { return nullptr; }
  static bool Valid(HMODULE m) { return m != nullptr; }
  static void Close(HMODULE m) { FreeLibrary(m); }
};

typedef COwned<KernelHandleTraits> COwnedHandle;
typedef COwned<RegistryKeyTraits> COwnedKey;
typedef COwned<ModuleTraits> COwnedModule;
