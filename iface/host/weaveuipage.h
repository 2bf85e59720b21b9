// The page interface the hosts drive the one-click page through, and the
// host's event sink the page reports to.
//
// Calling form, settled here: plain abstract classes as the hosts' compiler
// lays them out, every operation in its member-function form (__thiscall).
// The last slot of IWeaveUIPage is the deleting destructor, declared as an
// explicit operation (bit 0 of the flags frees the memory) rather than a C++
// virtual destructor, which g++ would spread over two slots. Arguments that
// the page does not read are still declared, so that each operation takes
// from the stack what the host put there.
#pragma once

#include <oleauto.h>
#include <unknwn.h>
#include <windows.h>

#define WEAVE_PAGE_CALL __thiscall

// The host's sink: named events with two numbers and an optional text
// (such as the return button's style and image).
struct IWeaveHostEvents {
  virtual LONG WEAVE_PAGE_CALL FireEvent(BSTR name, LONG reserved, LONG value, const wchar_t* text) = 0;
};

struct IWeaveUIPage {
  // Destroys the page's windows, lets go of what it holds and deletes it.
  virtual void WEAVE_PAGE_CALL Release() = 0;
  // S_OK for a pointer, E_INVALIDARG for NULL.
  virtual HRESULT WEAVE_PAGE_CALL Check(void* pointer) = 0;
  virtual LONG WEAVE_PAGE_CALL OnShown(DWORD unused1, DWORD unused2) = 0;
  virtual LONG WEAVE_PAGE_CALL OnHidden(DWORD unused1, DWORD unused2) = 0;
  virtual LONG WEAVE_PAGE_CALL Constant1() = 0;  // 1
  virtual LONG WEAVE_PAGE_CALL Constant2() = 0;  // 0
  virtual LONG WEAVE_PAGE_CALL Constant3() = 0;  // 1
  // 1 when the named command was taken.
  virtual LONG WEAVE_PAGE_CALL Command(const wchar_t* name, DWORD unused1, DWORD unused2) = 0;
  virtual void WEAVE_PAGE_CALL OnSkinChanged(const wchar_t* name) = 0;
  virtual LONG WEAVE_PAGE_CALL Constant4() = 0;  // 0
  virtual void WEAVE_PAGE_CALL Close() = 0;
  virtual void* WEAVE_PAGE_CALL DeletingDestructor(unsigned int flags) = 0;
};

enum : unsigned int { kWeavePageDeleteFree = 1 };

// What every page handed to a host answers by itself. A page adds its own
// behaviour by overriding the operations and DestroyPageWindows.
class CWeaveUIPageBase : public IWeaveUIPage {
 public:
  void WEAVE_PAGE_CALL Release() override {
    DestroyPageWindows();
    if (IUnknown* host = m_hostInterface) {
      m_hostInterface = nullptr;
      host->Release();
    }
    m_word = 0;
    DeletingDestructor(kWeavePageDeleteFree);
  }
  HRESULT WEAVE_PAGE_CALL Check(void* pointer) override { return pointer ? S_OK : E_INVALIDARG; }
  LONG WEAVE_PAGE_CALL OnShown(DWORD, DWORD) override { return 1; }
  LONG WEAVE_PAGE_CALL OnHidden(DWORD, DWORD) override { return 1; }
  LONG WEAVE_PAGE_CALL Constant1() override { return 1; }
  LONG WEAVE_PAGE_CALL Constant2() override { return 0; }
  LONG WEAVE_PAGE_CALL Constant3() override { return 1; }
  LONG WEAVE_PAGE_CALL Command(const wchar_t*, DWORD, DWORD) override { return 0; }
  void WEAVE_PAGE_CALL OnSkinChanged(const wchar_t*) override {}
  LONG WEAVE_PAGE_CALL Constant4() override { return 0; }
  void WEAVE_PAGE_CALL Close() override {}

 protected:
  CWeaveUIPageBase() = default;
  ~CWeaveUIPageBase() = default;
  CWeaveUIPageBase(const CWeaveUIPageBase&) = delete;
  CWeaveUIPageBase& operator=(const CWeaveUIPageBase&) = delete;

  virtual void DestroyPageWindows() {}

  IUnknown* m_hostInterface = nullptr;  // released by Release
  DWORD m_word = 0;
};
