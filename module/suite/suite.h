// The suite's installation: where it is, its three public sibling modules,
// and the trust check every sibling file passes before it is loaded or
// started.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "iface/suite/vantalbase.h"
#include "platform/atlstr.h"
#include "platform/hookslot.h"

// Loader state of one sibling module, bound at most once until it is
// unbound. Every field is read and written under `lock`.
class CVantalLoaderState {
 public:
  CVantalLoaderState() {
    table.count = kBaseExportTableCapacity;
    InitializeCriticalSection(&lock);
  }
  // A module still bound at unload stays loaded: no sibling is freed under
  // the loader lock (UnbindSiblingLibrary does it beforehand).
  virtual ~CVantalLoaderState() { DeleteCriticalSection(&lock); }
  CVantalLoaderState(const CVantalLoaderState&) = delete;
  CVantalLoaderState& operator=(const CVantalLoaderState&) = delete;

  HMODULE module = nullptr;
  PFN_CreateObject CreateObject = nullptr;
  BaseExportTable table = {};
  CRITICAL_SECTION lock;
  volatile LONG tried = 0;
  LONG bound = 0;
};

// One global state per sibling module; the type parameter keeps them apart.
template <class T>
class CVantalPublicDLLHelper : public CVantalLoaderState {};

class CVantalBaseExportFuncs : public CVantalPublicDLLHelper<CVantalBaseExportFuncs> {};
class CVantalConfExportFuncs : public CVantalPublicDLLHelper<CVantalConfExportFuncs> {};
class CVantalUtilExportFuncs : public CVantalPublicDLLHelper<CVantalUtilExportFuncs> {};

extern CVantalBaseExportFuncs g_vantalBaseFuncs;
extern CVantalConfExportFuncs g_vantalConfFuncs;
extern CVantalUtilExportFuncs g_vantalUtilFuncs;

// The suite's main folder without a trailing separator, or empty.
CString GetSuiteFolder();

int BindSiblingLibrary(const wchar_t* path, CVantalLoaderState& state);
int BindSiblingLibraryOnce(const wchar_t* path, CVantalLoaderState& state);
// Frees the module of a bound state; the next BindSiblingLibraryOnce binds
// again.
void UnbindSiblingLibrary(CVantalLoaderState& state);

// May this file of the suite be loaded or started?
int IsTrustedSiblingFile(const wchar_t* path);
// The self-protection driver's answer for a process, 0 without one.
uint32_t IsProcessProtectedByDriver(DWORD processId);
int QueryBaseLibraryFileTrust(CVantalLoaderState& state, const wchar_t* path);

// LoadLibraryW for sibling modules: only a module that is already loaded
// from this very path, or whose file passes the signature check, is loaded.
HMODULE LoadTrustedLibrary(const wchar_t* path);
// 1 when the file carries a valid (possibly expired) maker signature; the
// signature kind goes to *kind (-1 otherwise).
int CheckModuleCertificate(const wchar_t* path, int* kind);

// A loaded module as CreateInstanceFromModule sees it.
struct LoadedModuleRecord {
  HRESULT(__stdcall* DllGetClassObject)(REFCLSID, REFIID, void**);
};
HRESULT CreateInstanceFromModule(REFCLSID clsid, const LoadedModuleRecord* record, REFIID iid, void** out,
                                 IUnknown* outer);

// The whole file in a new heap buffer with eight zero bytes after it (so it
// reads as a terminated narrow or wide text). NULL and 0 when the file
// cannot be read or is empty. Free with HeapFree(GetProcessHeap(), ...).
void ReadWholeFile(const wchar_t* path, BYTE** buffer, DWORD* size);
// Owns a ReadWholeFile buffer: it goes back to the process heap it came from.
struct WholeFileFree {
  void operator()(BYTE* data) const {
    if (data) HeapFree(GetProcessHeap(), 0, data);
  }
};

CString GetCoravelIniPath();
int RebootComputer();
// Test seam: replaces the restart (NULL restores it), so that no test ever
// reaches ExitWindowsEx.
typedef int (*RebootFn)();
HookSlot<RebootFn>& RebootForTesting();
bool IsHostedByMainProgram();

// Test seam: replaces the driver query (NULL restores the device query).
typedef uint32_t (*DriverQueryFn)(DWORD processId);
HookSlot<DriverQueryFn>& DriverQueryForTesting();
