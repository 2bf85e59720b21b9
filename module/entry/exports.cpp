// The module's exported surface. Hosts look every name up, so the entries
// with nothing to do still exist and answer a constant. No C++ exception may
// leave an export: each one that does real work catches everything and
// answers as for a failure.
#include <windows.h>

#include <oleauto.h>

#include <new>
#include <utility>

#include "boottime/optboottime.h"
#include "boottime/optinfo.h"
#include "engine/scanmodel.h"
#include "module/config/config.h"
#include "module/entry/cmdline.h"
#include "module/entry/pagehost.h"
#include "module/entry/shareimage.h"
#include "module/entry/wiring.h"
#include "module/suite/kernel.h"
#include "module/system/gdipflat.h"
#include "pages/optimise/mainpanel.h"
#include "platform/atlstr.h"
#include "module/errors/VNTL.h"

namespace {

// A CString passed by value as the hosts' compiler passes it: the string's
// one pointer on the stack, to be released by the callee.
struct CStringByValue {
  wchar_t* chars;
};
static_assert(sizeof(CStringByValue) == sizeof(CString), "a CString is one pointer");

// Takes over the caller's string: its reference is released through the
// manager that made it when the result goes.
CString AdoptString(CStringByValue arg) {
  if (!arg.chars) return CString();
  CString* caller = reinterpret_cast<CString*>(&arg);
  CString adopted(std::move(*caller));
  caller->~CString();  // now the nil string of our own manager
  return adopted;
}

// Initialisations not yet matched by an uninitialisation. A host that
// uninitialises without initialising still gets the shutdown.
volatile LONG g_pageUses = 0;

int BeginPageUse() {
  ConnectModuleLayers();
  InterlockedIncrement(&g_pageUses);
  return 1;
}

int EndPageUse() {
  LONG left;
  for (;;) {
    LONG uses = g_pageUses;
    left = uses > 0 ? uses - 1 : 0;
    if (InterlockedCompareExchange(&g_pageUses, left, uses) == uses) break;
  }
  if (left == 0) {
    ReleaseItemIgnoreList();
    try {
      ShutdownSuiteServices();
    } catch (...) {
      VN_CAUGHT_ERROR();
    }
    // Every window of ours is gone by now, and with it what GDI+ made for it.
    ShutdownGdipFlat();
  }
  return 1;
}

}  // namespace

extern "C" {

// Pages that this module no longer provides: hosts get no window.
__declspec(dllexport) int __stdcall CraeteVeloxHistoryPage(int) { return 0; }
__declspec(dllexport) int __stdcall CraeteVeloxRunPage(int) { return 0; }
__declspec(dllexport) int CreateDlgOptimizeConfirm() { return 0; }
__declspec(dllexport) int CreateDlgOptimizeConfirm2() { return 0; }

// Set-up happens with the windows and pages themselves; the last tear-down
// lets go of the suite's modules, which unload may not do.
__declspec(dllexport) int InitVeloxOpt() { return BeginPageUse(); }
__declspec(dllexport) int InitVeloxOptimizePage() { return BeginPageUse(); }
__declspec(dllexport) int InitVeloxBoottimePage() { return BeginPageUse(); }
__declspec(dllexport) int InitVeloxHistoryPage() { return BeginPageUse(); }
__declspec(dllexport) int InitVeloxRunPage() { return BeginPageUse(); }
__declspec(dllexport) int UnInitVeloxOpt() { return EndPageUse(); }
__declspec(dllexport) int UninitVeloxOptimizePage() { return EndPageUse(); }
__declspec(dllexport) int UninitVeloxBoottimePage() { return EndPageUse(); }
__declspec(dllexport) int UninitVeloxHistoryPage() { return EndPageUse(); }
__declspec(dllexport) int UninitVeloxRunPage() { return EndPageUse(); }
__declspec(dllexport) int UIVOKOptimize() { return 1; }
__declspec(dllexport) int UIMayRemanent() { return 1; }

__declspec(dllexport) HWND __stdcall CraeteVeloxOptimizePage(HWND parent) {
  try {
    ConnectModuleLayers();
    return GetPageWindowOfKind(parent, kPageKindOptimize);
  } catch (...) {
    return nullptr;
  }
}

__declspec(dllexport) HWND __stdcall CreateVeloxBoottimePage(HWND parent) {
  try {
    ConnectModuleLayers();
    return GetPageWindowOfKind(parent, kPageKindBoottime);
  } catch (...) {
    return nullptr;
  }
}

// Also exported as CreateOptBoottimeEx (VeloxOpt.def).
__declspec(dllexport) IOptBoottimeEx* CreateOptBoottime() {
  ConnectModuleLayers();
  void* memory = ::operator new(sizeof(COptBoottime), std::nothrow);
  if (!memory) return nullptr;
  COptBoottime* object = CreateOptBoottimeImpl(memory);
  if (!object) ::operator delete(memory);
  return object;
}

__declspec(dllexport) IStartupOptimizeInfo* CreateStartupOptimizeInfo() {
  ConnectModuleLayers();
  return new (std::nothrow) CStartupOptimizeInfo;
}

__declspec(dllexport) IWeaveUIPage* __stdcall CreateWeaveUIPage(IWeaveApplication* host, IUnknown* parent,
                                                                IWeaveHostEvents* hostEvents) {
  try {
    ConnectModuleLayers();
    // The page's texts (the header links' names) are this module's.
    SetResourceInstance(ThisModuleInstance());
    return CreateOneClickPage(host, parent, hostEvents);
  } catch (...) {
    return nullptr;
  }
}

__declspec(dllexport) int __stdcall CreateVeloxOpt(HWND window) {
  try {
    ConnectModuleLayers();
    return ProcessHostCommandLine(window);
  } catch (...) {
    return 0;
  }
}

__declspec(dllexport) int __stdcall GenerateShareImage(CStringByValue textArg, BSTR* out) {
  try {
    ConnectModuleLayers();
    CString text = AdoptString(textArg);
    EnsurePluginKernel();
    if (!out) return 1;
    CString path = GenerateShareImageFromText(text);
    *out = SysAllocString(path);  // NULL when memory runs out
  } catch (...) {
    if (out) *out = nullptr;
  }
  return 1;
}

__declspec(dllexport) DWORD GetOptimizePageOpenTime() {
  try {
    ConnectModuleLayers();
    return GetOptimizePageOpenTimeValue();
  } catch (...) {
    return 0;
  }
}

__declspec(dllexport) int IsBramletShowBoottimeNow() {
  ConnectModuleLayers();
  return IsBramletShowingBoottime();
}

}  // extern "C"
