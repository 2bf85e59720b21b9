/*
 * Binds the UI engine library and its proxy library, creates engine objects through the engine's
 * own class-object entry and builds pages out of them. Init sets the order: engine, proxy module,
 * proxy exports, then a new application that is handed to the proxy; a page build then uses that
 * application for theme, resources and layout. Resource registration, theme objects and the
 * message box go through one shared loader, which stays unbound until somebody initialises it, so
 * that code has to cope with a missing application. The skin colour is read through g_pWeaveHost
 * instead.
 */
#include "ui/weave/loader.h"

#include <shlwapi.h>

#include <new>

#include "module/errors/VNTL.h"
#include "module/suite/suite.h"
#include "module/system/knownpath.h"

IWeaveApplication* g_pWeaveHost = nullptr;

namespace {

// Base names for GetModuleHandleW, which finds a loaded module whatever folder it came from. The
// load paths are passed separately, because the two files sit in different folders.
const wchar_t kEngineName[] = L"weaves.dll";
const wchar_t kProxyName[] = L"WeaveUIProxy.dll";

// A module already in the process is taken as it is (the host loaded it);
// a file is loaded only after the trust check.
HMODULE FindOrLoadSibling(const wchar_t* name, const CString& folder, const wchar_t* relative) {
  // GetModuleHandleW adds no reference, so this handle lasts only as long as whoever loaded the
  // module keeps it. The LoadLibraryW at the end does take a reference.
  if (HMODULE loaded = GetModuleHandleW(name)) return loaded;
  if (folder.IsEmpty()) return nullptr;
  CString path = folder + relative;
  if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return nullptr;
  if (!IsTrustedSiblingFile(path)) return nullptr;
  return LoadLibraryW(path);
}

// Puts the current directory back when the scope ends.
class CurrentDirectoryKeeper {
 public:
  CurrentDirectoryKeeper() {
    DWORD n = GetCurrentDirectoryW(MAX_PATH, m_saved);
    // On success the call returns the length without the terminator, for a too small buffer the
    // size needed, and on failure 0. In the last two cases the empty string tells the destructor
    // to leave the directory alone.
    if (n == 0 || n >= MAX_PATH) m_saved[0] = 0;
  }
  ~CurrentDirectoryKeeper() {
    if (m_saved[0]) SetCurrentDirectoryW(m_saved);
  }

 private:
  wchar_t m_saved[MAX_PATH];
};

// Set by the first successful LoadUiProxy and kept from then on; no reference is counted for it.
IWeaveUIProxy* g_messageBoxProxy = nullptr;

}  // namespace

// The proxy is stored before the second export is looked up, so after FALSE binding.proxy may be
// set while compat is still null. Callers read the proxy only after TRUE.
BOOL BindWeaveUIProxy(WeaveUIProxyBinding& binding) {
  if (!binding.module) return FALSE;
  auto getProxy = reinterpret_cast<PFN_GetWeaveUIProxy>(GetProcAddress(binding.module, "GetWeaveUIProxy"));
  if (!getProxy) return FALSE;
  binding.proxy = getProxy();
  auto getCompat = reinterpret_cast<PFN_GetFenluxCompatible>(GetProcAddress(binding.module, "GetFenluxCompatible"));
  if (!getCompat) return FALSE;
  binding.compat = getCompat();
  if (auto getSkin = reinterpret_cast<PFN_GetChangeSkinManager>(GetProcAddress(binding.module, "GetChangeSkinManager")))
    binding.skinManager = getSkin();
  // An export that exists but returns null ends here as FALSE too; a missing skin manager does not
  // matter.
  return binding.IsComplete() ? TRUE : FALSE;
}

CString CWeaveUILoader::GetThemeFolder() const {
  if (folder.IsEmpty()) return CString();
  return folder + L"\\Config\\newui\\themes\\default";
}

int CWeaveUILoader::LoadEngine() {
  engine = FindOrLoadSibling(kEngineName, folder, L"\\weaves.dll");
  if (!engine) return 0;
  // CreateInstance reaches the engine only through this entry, so an engine module without it
  // counts as not loaded.
  DllGetClassObject = reinterpret_cast<PFN_WeaveDllGetClassObject>(GetProcAddress(engine, "DllGetClassObject"));
  return DllGetClassObject ? 1 : 0;
}

int CWeaveUILoader::LoadProxy() {
  proxyModule = FindOrLoadSibling(kProxyName, folder, L"\\UTILS\\WeaveUIProxy.dll");
  return proxyModule ? 1 : 0;
}

HRESULT CWeaveUILoader::CreateInstance(REFCLSID clsid, REFIID iid, void** out, IUnknown* outer) const {
  if (!out) return E_POINTER;
  *out = nullptr;
  // DllGetClassObject is null until LoadEngine has succeeded, and the record then carries that
  // null on to CreateInstanceFromModule.
  LoadedModuleRecord record = {DllGetClassObject};
  return CreateInstanceFromModule(clsid, &record, iid, out, outer);
}

// A failing step returns 0 but keeps what earlier steps stored, so folder, engine and proxyModule
// can be filled while there is no application. EnsureInit therefore tests every one of them.
int CWeaveUILoader::Init(const wchar_t* suiteFolder) {
  // A null, empty or non-existent folder is turned down before any field changes, so an earlier
  // binding survives a bad path.
  if (!suiteFolder || !*suiteFolder || !PathFileExistsW(suiteFolder)) return 0;
  folder = suiteFolder;
  if (!LoadEngine()) return 0;
  if (!LoadProxy()) return 0;
  if (!engine || !proxyModule) return 0;
  WeaveUIProxyBinding binding;
  binding.module = proxyModule;
  if (!BindWeaveUIProxy(binding)) return 0;
  proxy = binding.proxy;
  if (!proxy) return 0;

  // The engine may resolve relative names against the current directory
  // while it starts; the host's own directory is put back afterwards.
  CurrentDirectoryKeeper keeper;
  CString theme = GetThemeFolder();
  if (!theme.IsEmpty()) SetCurrentDirectoryW(theme);
  // The old application goes before the new one is made. If the creation fails, the loader is left
  // without one, and the next EnsureInit runs Init again.
  application.Release();
  IWeaveApplication* created = nullptr;
  if (FAILED(
          CreateInstance(CLSID_WeaveApplication, IID_IWeaveApplication, reinterpret_cast<void**>(&created), nullptr)) ||
      !created)
    return 0;
  // Attach takes over the reference that came with the new object; a plain assignment would add a
  // second one and the application would never be freed.
  application.Attach(created);
  proxy->SetApplication(application);
  return 1;
}

int CWeaveUILoader::EnsureInit(const wchar_t* suiteFolder) {
  // The folder comparison ignores case but not spelling: the same folder with a trailing backslash
  // leads to a full Init. Comparing the module handles catches a library that was unloaded, or
  // loaded again at another address, since it was bound.
  if (application && proxy && engine && proxyModule && suiteFolder && folder.CompareNoCase(suiteFolder) == 0 &&
      GetModuleHandleW(kEngineName) == engine && GetModuleHandleW(kProxyName) == proxyModule)
    return 1;
  return Init(suiteFolder);
}

CWeaveUILoader& GetSharedWeaveLoader() {
  // Never destroyed: at process exit the engine may already be gone, and
  // releasing its application then would call into a detached library.
  static CWeaveUILoader* shared = new (std::nothrow) CWeaveUILoader;
  // Returned only when the allocation above failed, so callers get a valid reference in either
  // case.
  static CWeaveUILoader fallback;
  return shared ? *shared : fallback;
}

HRESULT CreateWeaveObjectFromLoadedEngine(REFCLSID clsid, REFIID iid, void** out, IUnknown* outer) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The entry is looked up afresh on each call and no loader is involved, so this works on a page
  // that never ran Init.
  HMODULE engine = GetModuleHandleW(kEngineName);
  LoadedModuleRecord record = {
      engine ? reinterpret_cast<PFN_WeaveDllGetClassObject>(GetProcAddress(engine, "DllGetClassObject")) : nullptr};
  return CreateInstanceFromModule(clsid, &record, iid, out, outer);
}

CString GetSuiteFolderCached() {
  static CString cached;
  // An empty answer is not kept, so a failed lookup is tried again on the next call.
  if (cached.IsEmpty()) cached = GetSuiteFolder();
  return cached;
}

// --- Resource slots ----------------------------------------------------------

namespace {

// On success the slot takes over the reference from the creation. A failed load releases the
// object and leaves the slot null, so a later call can try again.
HRESULT LoadIntoSlot(IWeaveResource** slot, const wchar_t* path, bool asFile) {
  if (!slot) return E_POINTER;
  if (*slot) return S_OK;
  if (!path || !*path) return E_INVALIDARG;
  IWeaveResource* object = nullptr;
  CreateWeaveObjectFromLoadedEngine(CLSID_WeaveResource, IID_IWeaveResource, reinterpret_cast<void**>(&object));
  if (!object) return E_FAIL;
  CComBSTR bpath(path);
  // LoadWeaveResources passes false and LoadWeaveResourcesOnce true. Both fill a slot only once;
  // the flag just selects the engine call.
  HRESULT hr = asFile ? object->LoadFile(bpath) : object->LoadFromFile(0, bpath);
  if (FAILED(hr)) {
    object->Release();
    return hr;
  }
  *slot = object;
  // A host that shows only the boot-time page never initialised the shared
  // loader: there is no registry to register with, and the page still uses
  // its slot directly.
  if (IWeaveApplication* app = GetSharedWeaveLoader().application) {
    CComPtr<IWeaveResourceRegistry> registry;
    // Registration is best effort: its result does not reach hr, and the slot stays filled without
    // it.
    if (SUCCEEDED(app->GetResourceRegistry(&registry)) && registry) registry->RegisterResource(0, object);
  }
  return hr;
}

struct SharedSlot {
  IWeaveResource* p = nullptr;
  ~SharedSlot() {
    // Release runs code inside the engine library. When that library is already gone at unload,
    // the pointer is dropped without the call.
    if (p && GetModuleHandleW(kEngineName)) p->Release();
  }
};

}  // namespace

HRESULT LoadWeaveResources(IWeaveResource** slot, const wchar_t* path) { return LoadIntoSlot(slot, path, false); }
HRESULT LoadWeaveResourcesOnce(IWeaveResource** slot, const wchar_t* path) { return LoadIntoSlot(slot, path, true); }

// A resource whose text equals its own name also comes back empty, since that cannot be told apart
// from an unknown name.
CString GetWeaveResourceString(IWeaveResource* const* slot, const wchar_t* name) {
  if (!slot || !*slot || !name) return CString();
  CComBSTR bname(name);
  CComBSTR text;
  if (FAILED((*slot)->GetString(bname, &text)) || !text.m_str) return CString();
  // The engine answers a name it does not know with the name itself.
  if (lstrcmpW(text, name) == 0) return CString();
  return CString(text.m_str, int(text.Length()));
}

CComBSTR GetWeaveResourceImagePath(IWeaveResource* const* slot, const wchar_t* name) {
  CComBSTR out;
  if (!slot || !*slot || !name) return out;
  CComBSTR bname(name);
  // Emptied on failure so that the caller never gets a half-written path.
  if (FAILED((*slot)->GetImagePath(bname, &out))) out.Empty();
  return out;
}

HWEAVEIMAGE GetWeaveResourceImage(IWeaveResource* const* slot, const wchar_t* name) {
  if (!slot || !*slot || !name) return nullptr;
  CComBSTR bname(name);
  HWEAVEIMAGE image = nullptr;
  if (FAILED((*slot)->GetImage(bname, &image))) return nullptr;
  return image;
}

// Hands out the slot's address so that a page can fill it through the load functions. Until then
// the getters find a null slot and return empty values.
IWeaveResource** GetSharedListResources() {
  static SharedSlot slot;
  return &slot.p;
}

// --- Themes ------------------------------------------------------------------

HRESULT CreateWeaveThemeObject11(const CLSID& clsid, const wchar_t* name, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  IWeaveApplication* app = GetSharedWeaveLoader().application;
  // Until the shared loader is initialised there is no theme manager to ask, and *out stays null.
  if (!app) return E_FAIL;
  CComPtr<IWeaveThemeManager> manager;
  if (FAILED(app->GetThemeManager(&manager)) || !manager) return E_FAIL;
  CComBSTR bname(name ? name : L"");
  return manager->CreateThemeObject(clsid, kWeaveThemeColor, bname, out);
}

void ApplyWeaveSkinColor(IWeaveElement* element, const wchar_t* name) {
  if (!element) return;
  CComPtr<IUnknown> theme;
  // A failure leaves the element with the colours it already has.
  if (FAILED(CreateWeaveThemeObject11(CLSID_WeaveColorTheme, name, &theme)) || !theme) return;
  element->AttachColorTheme(theme);
  element->Redraw(FALSE);
}

void GetWeaveSkinColor(BYTE* red, BYTE* green, BYTE* blue) {
  IWeaveApplication* host = g_pWeaveHost;
  if (!host) return;
  CComPtr<IWeaveThemeManager> manager;
  if (FAILED(host->GetThemeManager(&manager)) || !manager) return;
  CComPtr<IWeaveThemeValue> value;
  CComBSTR name(L"skin_change_9");
  if (FAILED(manager->QueryValue(kWeaveThemeColor, name, &value)) || !value) return;
  DWORD color = 0;
  if (FAILED(value->GetValue(&color))) return;
  // The lowest byte is red, as in a COLORREF: 0x00332211 gives red 0x11, green 0x22 and blue 0x33.
  // Every failure returns before this point, so the outputs change together or not at all.
  if (red) *red = BYTE(color);
  if (green) *green = BYTE(color >> 8);
  if (blue) *blue = BYTE(color >> 16);
}

// --- Message box ---------------------------------------------------------------

int LoadUiProxy() {
  if (g_messageBoxProxy) return 1;
  CWeaveUILoader& shared = GetSharedWeaveLoader();
  IWeaveUIProxy* proxy = shared.proxy;
  // Three sources in order: the shared loader's proxy, a proxy module already in the process, and
  // last the file on disk after its trust check.
  if (!proxy) {
    WeaveUIProxyBinding binding;
    binding.module = GetModuleHandleW(kProxyName);
    if (!binding.module) {
      CString path;
      if (!GetKnownPath(kPathModuleFolder, path) || path.IsEmpty()) return 0;
      AppendPath(path, L"..\\Utils\\WeaveUIProxy.dll");
      if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES || !IsTrustedSiblingFile(path)) return 0;
      binding.module = LoadLibraryW(path);
    }
    // A failed LoadLibraryW leaves binding.module null, which BindWeaveUIProxy turns into FALSE
    // with its first test.
    if (!BindWeaveUIProxy(binding)) return 0;
    proxy = binding.proxy;
    // With no shared application yet, the proxy is kept without being given one here.
    if (shared.application) proxy->SetApplication(shared.application);
  }
  g_messageBoxProxy = proxy;
  return 1;
}

IWeaveUIProxy* GetBoundUiProxy() { return g_messageBoxProxy; }

LONG WeaveMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
  // A failed binding is tried again: the proxy may be loaded by a later page.
  if (!LoadUiProxy() || !g_messageBoxProxy) return -1;
  IWeaveMessageBoxService* service = g_messageBoxProxy->GetMessageBoxService();
  if (!service) return -1;
  CComBSTR btext(text ? text : L""), bcaption(caption ? caption : L"");
  return service->ShowMessageBox(owner, btext, bcaption, type, 0, 0, 0);
}

// --- Page recipe ---------------------------------------------------------------

BOOL LoadWeaveTheme(IWeaveApplication* application, const CString& themeFolder) {
  if (!application || themeFolder.IsEmpty()) return FALSE;
  CComPtr<IWeaveThemeManager> manager;
  if (FAILED(application->GetThemeManager(&manager)) || !manager) return FALSE;
  CComPtr<IWeaveThemeLoader> themes;
  // The loader interface is asked of the theme manager itself, so both files below go into this
  // application's themes.
  if (FAILED(manager->QueryInterface(IID_IWeaveThemeLoader, reinterpret_cast<void**>(&themes))) || !themes)
    return FALSE;
  // The page fails with "see the module's error record": it says which file.
  CString xml = themeFolder;
  AppendPath(xml, L"theme_veloxopt2.xml");
  HRESULT hr = themes->LoadThemeXml(CComBSTR(xml));
  if (FAILED(hr)) {
    VN_APP_ERROR(DWORD(hr), L"theme file %s does not load (0x%08lx)", xml.GetString(), static_cast<unsigned long>(hr));
    return FALSE;
  }
  CString package = themeFolder;
  AppendPath(package, L"VeloxOpt\\VeloxOpt_theme.ui");
  hr = themes->LoadThemePackage(CComBSTR(package));
  if (FAILED(hr)) {
    // Looked up only after the failure, to put a reason in the error record. "Damaged" means no
    // more than that the file exists and has content.
    const DWORD attributes = GetFileAttributesW(package);
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    // Both halves of the size must be zero: a file of exactly 4 GB has a low half of 0 and a high
    // half of 1.
    const bool empty =
        GetFileAttributesExW(package, GetFileExInfoStandard, &data) && !data.nFileSizeHigh && !data.nFileSizeLow;
    VN_APP_ERROR(DWORD(hr), L"theme package %s does not load (0x%08lx): %s", package.GetString(),
                 static_cast<unsigned long>(hr),
                 attributes == INVALID_FILE_ATTRIBUTES ? L"missing"
                 : empty                               ? L"zero length"
                                                       : L"damaged");
    return FALSE;
  }
  return TRUE;
}

// The same parts can be passed in again: an existing builder is reused, while the root, and in a
// window build the window host, are replaced.
int BuildWeavePage(CWeaveUILoader& loader, const WeavePageRecipe& recipe, WeavePageParts& parts) {
  if (!loader.application || !recipe.layoutFile || !*recipe.layoutFile) return 0;
  CString theme = loader.GetThemeFolder();
  if (theme.IsEmpty()) return 0;
  if (recipe.loadTheme && !LoadWeaveTheme(loader.application, theme)) return 0;

  if (recipe.resourceFile) {
    CComPtr<IWeaveResource> resources;
    HRESULT hr = loader.CreateInstance(CLSID_WeaveResource, IID_IWeaveResource, reinterpret_cast<void**>(&resources));
    if (SUCCEEDED(hr) && resources) {
      CString path = theme;
      AppendPath(path, recipe.resourceFile);
      hr = resources->LoadFromFile(0, CComBSTR(path));
      if (SUCCEEDED(hr)) {
        CComPtr<IWeaveResourceRegistry> registry;
        if (SUCCEEDED(loader.application->GetResourceRegistry(&registry)) && registry)
          registry->RegisterResource(0, resources);
        parts.resources = resources;
      }
    }
    // hr holds the result of the creation or of the load. A registry that cannot be reached does
    // not change it, so even required resources may end up loaded but unregistered.
    if (FAILED(hr) && recipe.resourcesRequired) return 0;
  }

  if (!parts.builder && (FAILED(loader.CreateInstance(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder,
                                                      reinterpret_cast<void**>(&parts.builder))) ||
                         !parts.builder))
    return 0;
  CString layout = theme;
  // For the layout file OptAlert.xml the path becomes the theme folder followed by
  // VeloxOpt\OptAlert.xml.
  AppendPath(layout, L"VeloxOpt");
  AppendPath(layout, recipe.layoutFile);
  CComBSTR blayout(layout);
  CComPtr<IUnknown> root;
  if (recipe.parent) {
    // Dropping the root after a failed build lets the single null test below serve both kinds of
    // build.
    if (FAILED(parts.builder->BuildTree(blayout, recipe.parent, &root))) root.Release();
  } else {
    // Released first because the call below writes straight into the pointer; an old window host
    // would otherwise be lost without its Release.
    parts.windowHost.Release();
    if (SUCCEEDED(parts.builder->CreateWindowFromXml(blayout, DWORD_PTR(recipe.parentWindow), 0, &parts.windowHost)) &&
        parts.windowHost)
      parts.windowHost->GetRoot(&root);
  }
  if (!root) return 0;
  parts.root.Release();
  // The result needs no test of its own: a root without this interface leaves parts.root null, and
  // the function returns 0.
  root->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&parts.root));
  return parts.root ? 1 : 0;
}

int InitAndBuildWeavePage(CWeaveUILoader& loader, const wchar_t* suiteFolder, const WeavePageRecipe& recipe,
                          WeavePageParts& parts) {
  // Init makes a new application even when the loader is already bound. Code that must keep the
  // current one goes through EnsureInit and BuildWeavePage instead.
  if (!loader.Init(suiteFolder)) return 0;
  return BuildWeavePage(loader, recipe, parts);
}
