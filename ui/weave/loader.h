// Binding of the suite's UI engine ("weaves.dll") and its proxy
// ("WeaveUIProxy.dll"), engine objects made without COM registration, the
// resource and theme functions the pages share, the suite's message box and
// the steps every page builder takes to load its theme and build its layout.
// UI thread only.
#pragma once

#include <windows.h>

#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "iface/weave/weaveiface.h"

// The host's UI-engine object given to CreateWeaveUIPage, kept without a
// reference for the rest of the process; NULL before.
extern IWeaveApplication* g_pWeaveHost;

// One engine binding. The first field must stay the class-object entry:
// CreateInstanceFromModule reads the record through that layout.
struct CWeaveUILoader {
  PFN_WeaveDllGetClassObject DllGetClassObject = nullptr;
  CString folder;
  HMODULE engine = nullptr;
  HMODULE proxyModule = nullptr;
  CComPtr<IWeaveApplication> application;  // replaced by every successful Init
  IWeaveUIProxy* proxy = nullptr;          // owned by the proxy library

  // 1 when both libraries are bound and a fresh application was handed to
  // the proxy. The process's current directory is put back afterwards.
  int Init(const wchar_t* suiteFolder);
  // Init unless the loader is bound already to this suite folder, with both
  // libraries still loaded and an application: then 1 at once and the
  // application kept. For the shared loader, whose application pages hold
  // uncounted.
  int EnsureInit(const wchar_t* suiteFolder);
  // folder + "\Config\newui\themes\default", empty without a folder.
  CString GetThemeFolder() const;
  int LoadEngine();
  int LoadProxy();
  HRESULT CreateInstance(REFCLSID clsid, REFIID iid, void** out, IUnknown* outer = nullptr) const;
};

// What the proxy library hands out; only the proxy object outlives it.
struct WeaveUIProxyBinding {
  HMODULE module = nullptr;
  IWeaveFenluxCompat* compat = nullptr;
  IWeaveUIProxy* proxy = nullptr;
  IWeaveChangeSkinManager* skinManager = nullptr;  // optional export
  bool IsComplete() const { return module && compat && proxy; }
};
// FALSE when "GetWeaveUIProxy" or "GetFenluxCompatible" is missing.
BOOL BindWeaveUIProxy(WeaveUIProxyBinding& binding);

// The process-wide loader of the one-click pages; empty until one of them
// initialises it.
CWeaveUILoader& GetSharedWeaveLoader();

// Objects of the engine already loaded in the process (E_FAIL when it is not).
HRESULT CreateWeaveObjectFromLoadedEngine(REFCLSID clsid, REFIID iid, void** out, IUnknown* outer = nullptr);

CString GetSuiteFolderCached();

// --- Resource slots ----------------------------------------------------------
// A slot is filled once: a filled slot answers S_OK without touching the
// file. A loaded object is registered with the shared loader's application
// when there is one, and kept unregistered otherwise.
HRESULT LoadWeaveResources(IWeaveResource** slot, const wchar_t* path);      // LoadFromFile(0, path)
HRESULT LoadWeaveResourcesOnce(IWeaveResource** slot, const wchar_t* path);  // LoadFile(path)
// Empty for an empty slot, a failed call or a name the engine does not know.
CString GetWeaveResourceString(IWeaveResource* const* slot, const wchar_t* name);
CComBSTR GetWeaveResourceImagePath(IWeaveResource* const* slot, const wchar_t* name);
HWEAVEIMAGE GetWeaveResourceImage(IWeaveResource* const* slot, const wchar_t* name);
// The shared row resources ("VeloxOpt\ResouceNew.xml"), released at unload.
IWeaveResource** GetSharedListResources();

// --- Themes ------------------------------------------------------------------
HRESULT CreateWeaveThemeObject11(const CLSID& clsid, const wchar_t* name, IUnknown** out);
void ApplyWeaveSkinColor(IWeaveElement* element, const wchar_t* name);
// "skin_change_9" of the host's engine object; outputs untouched without it.
void GetWeaveSkinColor(BYTE* red, BYTE* green, BYTE* blue);

// --- Message box ---------------------------------------------------------------
// The button chosen, or -1 when no message-box service could be bound. The
// binding is retried on every call until it succeeds.
LONG WeaveMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);
// Only an explicit OK or Yes confirms; -1 (no box could be shown) and every
// other answer count as Cancel.
inline bool IsWeaveConfirmed(LONG answer) { return answer == IDOK || answer == IDYES; }
inline bool WeaveConfirm(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type = 0x21) {
  return IsWeaveConfirmed(WeaveMessageBox(owner, text, caption, type));
}
// Binds the proxy for the message box; 1 when a proxy object is held.
int LoadUiProxy();
// The proxy object LoadUiProxy bound, NULL before.
IWeaveUIProxy* GetBoundUiProxy();

// --- Page recipe ---------------------------------------------------------------
// What a page build leaves behind; the page keeps them for its life.
struct WeavePageParts {
  CComPtr<IWeaveResource> resources;
  CComPtr<IWeaveLayoutBuilder> builder;
  CComPtr<IWeaveWindowHost> windowHost;  // window builds only
  CComPtr<IWeaveElement> root;
};

struct WeavePageRecipe {
  const wchar_t* layoutFile = nullptr;  // a file in the theme folder's "VeloxOpt" folder
  bool loadTheme = true;
  // Relative to the theme folder; NULL skips the step. A failed load only
  // skips the registration, unless resourcesRequired.
  const wchar_t* resourceFile = L"Common\\XML\\CommonResource.xml";
  bool resourcesRequired = false;
  // Tree builds go under parent; without one the layout becomes a window
  // (parentWindow 0: a pop-up).
  IUnknown* parent = nullptr;
  HWND parentWindow = nullptr;
};

// Theme file then theme package; FALSE when either fails.
BOOL LoadWeaveTheme(IWeaveApplication* application, const CString& themeFolder);
// The steps after Init: theme, resources, layout. 1 when every aborting step
// passed; on 0 the parts hold what was made so far.
int BuildWeavePage(CWeaveUILoader& loader, const WeavePageRecipe& recipe, WeavePageParts& parts);
// Init with the suite folder and then BuildWeavePage.
int InitAndBuildWeavePage(CWeaveUILoader& loader, const wchar_t* suiteFolder, const WeavePageRecipe& recipe,
                          WeavePageParts& parts);
