/*
 * Finds the skin chosen for the host program, registers skin storages and theme files with the
 * Fenlux library, and reads XML through that library. A SkinSetting supplies the base folder and
 * skin name, and LoadFenluxSkin registers the storages before it loads the skin. CXMLArchive owns
 * a document, and its GetItemList walks a path of element names to give item lists and items. The
 * library handle and entry points are globals bound on first use and shared by these parts. The
 * rest loads the popup shadow's library and image and builds theme paths.
 */
#include "module/config/skinconfig.h"

#include <objbase.h>
#include <shlwapi.h>

#include <stdlib.h>
#include <string.h>

#include "module/system/gdipflat.h"
#include "module/system/knownpath.h"
#include "module/suite/suite.h"
#include "platform/syslib.h"

namespace {

// Functions here that fill a caller's path buffer take no size, so that buffer must hold at least
// this many characters.
const int kPathChars = 1024;
const int kShortChars = 260;
const int kMaxItemPath = 2048;
const wchar_t kDefaultSkin[] = L"config\\defaultskin";
const UINT kShadowEdgePng = 34285;

// The entry points below are valid only while this library is loaded, so code that frees it clears
// them too.
HMODULE g_fenluxModule = nullptr;
PFN_GetFenlux g_getFenlux = nullptr;
PFN_GetFenlux4 g_getFenlux4 = nullptr;

HookSlot<const wchar_t*> g_hostFolderOverride;

// The node as an element, or NULL.
IFenluxXmlElement* AsElement(IUnknown* node) {
  IFenluxXmlElement* element = nullptr;
  // A successful query adds a reference, which the caller must release. The pointer is nulled on
  // failure so that callers need only a null test.
  if (node && FAILED(node->QueryInterface(IID_IFenluxXmlElement, reinterpret_cast<void**>(&element))))
    element = nullptr;
  return element;
}

// The first node of a list as an element, or NULL.
IFenluxXmlElement* FirstElement(IFenluxXmlNodeList* list) {
  if (!list) return nullptr;
  IUnknown* node = nullptr;
  if (FAILED(list->GetItem(0, &node)) || !node) return nullptr;
  IFenluxXmlElement* element = AsElement(node);
  // The element has its own reference from the query, so the node can go.
  node->Release();
  return element;
}

// The `name` children of an element and their count (0 on any failure, with
// no list).
long ChildrenByName(IFenluxXmlElement* element, const wchar_t* name, IFenluxXmlNodeList** out) {
  *out = nullptr;
  if (!element) return 0;
  IFenluxXmlNodeList* list = nullptr;
  if (FAILED(element->GetChildElementsByName(const_cast<BSTR>(name), &list)) || !list) return 0;
  long count = 0;
  // The list is handed out even when counting fails. Callers therefore release it whenever it is
  // not null, also for a count of 0.
  if (FAILED(list->GetCount(&count))) count = 0;
  *out = list;
  return count;
}

bool CombinePath(wchar_t* out, const wchar_t* folder, const wchar_t* more) {
  out[0] = 0;
  return PathCombineW(out, folder, more) != nullptr;
}

HMODULE ThisModule() {
  HMODULE module = nullptr;
  // The address of this function picks out the module that contains it, which need not be the
  // executable. The reference count is left alone, so the handle must not be freed.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&ThisModule), &module))
    return nullptr;
  return module;
}

HMODULE LoadShadowEdgeModule(const wchar_t* folder) {
  // A copy already loaded is used without adding a reference; LoadLibraryW below does add one.
  HMODULE module = GetModuleHandleW(L"weaves.dll");
  if (module) return module;
  wchar_t path[kPathChars];
  if (!CombinePath(path, folder, L"weaves.dll")) return nullptr;
  if (!IsTrustedSiblingFile(path)) return nullptr;
  return LoadLibraryW(path);
}

// Binds "Fenlux.dll" from the host program's folder when it is not loaded.
bool BindFenluxModule() {
  if (g_fenluxModule) return true;
  wchar_t folder[kPathChars];
  wchar_t path[kPathChars];
  if (!GetHostProgramFolder(folder) || !CombinePath(path, folder, L"Fenlux.dll")) return false;
  // Checked before loading, since the load itself runs the library's code. A refusal leaves the
  // handle null, and the next call tries again.
  if (!IsTrustedSiblingFile(path)) return false;
  g_fenluxModule = LoadLibraryW(path);
  return g_fenluxModule != nullptr;
}

}  // namespace

// --- host program folder -----------------------------------------------------

int GetHostProgramFolder(wchar_t* buffer) {
  if (!buffer) return 0;
  const wchar_t* overridden = g_hostFolderOverride.Get();
  if (overridden && overridden[0]) {
    lstrcpynW(buffer, overridden, kPathChars);
    return 1;
  }
  buffer[0] = 0;
  DWORD n = GetModuleFileNameW(nullptr, buffer, kPathChars);
  // A failed call leaves an empty string. A path that fills the buffer is cut, with a terminator
  // forced into the last slot, index 1023. The function still returns 1 in both cases.
  if (n == 0 || n >= static_cast<DWORD>(kPathChars)) buffer[n ? kPathChars - 1 : 0] = 0;
  PathRemoveFileSpecW(buffer);
  return 1;
}

void ResolveHostRelativePath(const wchar_t* path, wchar_t* buffer) {
  if (!buffer) return;
  buffer[0] = 0;
  if (!path) return;
  // Relative paths are taken from the host program's folder, not from the current directory. The
  // buffer is empty after a null path or a failed join.
  if (PathIsRelativeW(path)) {
    wchar_t folder[kPathChars];
    GetHostProgramFolder(folder);
    CombinePath(buffer, folder, path);
  } else {
    lstrcpynW(buffer, path, kPathChars);
  }
}

BOOL HostRelativeFileExists(const wchar_t* path) {
  wchar_t resolved[kPathChars];
  ResolveHostRelativePath(path, resolved);
  return resolved[0] && PathFileExistsW(resolved);
}

HookSlot<const wchar_t*>& HostProgramFolderForTesting() { return g_hostFolderOverride; }

void ResetFenluxBindingForTesting() {
  // Interfaces obtained from the library must no longer be used once it is freed.
  if (g_fenluxModule) FreeLibrary(g_fenluxModule);
  g_fenluxModule = nullptr;
  g_getFenlux = nullptr;
  g_getFenlux4 = nullptr;
}

// --- SkinSetting -------------------------------------------------------------

SkinSetting::SkinSetting()
    : Module(nullptr),
      Levels(0),
      UseRegistry(1),
      Root(HKEY_CURRENT_USER),
      Key(L"Software\\RezuveRadi"),
      ValueName(L"DefaultSkin") {}

SkinSetting::~SkinSetting() = default;

CString SkinSetting::GetBaseFolder() const {
  wchar_t folder[kPathChars];
  GetHostProgramFolder(folder);
  // Each level strips one folder from the end: with Levels at 2, "D:\Suite\App\bin" becomes
  // "D:\Suite".
  for (int i = 0; i < Levels; ++i) PathRemoveFileSpecW(folder);
  return CString(folder);
}

CString SkinSetting::GetSkinFolderName() {
  // The name is worked out once and then kept, so a later change in the registry is not seen while
  // Value is filled.
  if (!Value.IsEmpty()) return Value;
  wchar_t text[kShortChars] = {};
  if (UseRegistry) {
    // Offers 518 of the 520 bytes, which keeps the last character free for the terminator set
    // below.
    DWORD bytes = sizeof(text) - sizeof(wchar_t);
    DWORD type = 0;
    if (SHGetValueW(Root, Key, ValueName, &type, text, &bytes) != ERROR_SUCCESS) text[0] = 0;
    text[kShortChars - 1] = 0;
  }
  // Value is never empty after this line, so the index of its last character is at least 0.
  Value = text[0] ? text : kDefaultSkin;
  int last = Value.GetLength() - 1;
  // "config\blue\" becomes "config\blue", so that joining a file name with a backslash gives no
  // double one.
  if (Value[last] == L'\\' || Value[last] == L'/') Value.Truncate(last);

  CString base = GetBaseFolder();
  wchar_t combined[kPathChars];
  // A skin whose folder is gone is replaced by the default, which is not itself checked for
  // existence.
  if (!CombinePath(combined, base, Value) || !HostRelativeFileExists(combined)) Value = kDefaultSkin;
  return Value;
}

CString SkinSetting::GetSkinFolderPath() {
  CString name = GetSkinFolderName();
  CString path;
  path.Format(L"%s\\%s", GetBaseFolder().GetString(), name.GetString());
  return path;
}

// --- library binding ---------------------------------------------------------

IFenlux* GetFenluxInterface() {
  if (g_getFenlux && g_fenluxModule) return g_getFenlux();
  if (!BindFenluxModule()) return nullptr;
  g_getFenlux = reinterpret_cast<PFN_GetFenlux>(GetProcAddress(g_fenluxModule, "GetFenlux"));
  if (!g_getFenlux) {
    // A library without this entry point is of no use here, so it is unloaded and the other entry
    // point is dropped with it. The next call starts the binding again.
    FreeLibrary(g_fenluxModule);
    g_fenluxModule = nullptr;
    g_getFenlux4 = nullptr;
    return nullptr;
  }
  return g_getFenlux();
}

IFenlux4* GetFenlux4Interface() {
  if (g_getFenlux4 && g_fenluxModule) return g_getFenlux4();
  if (!BindFenluxModule()) return nullptr;
  // A library without it stays loaded: GetFenlux may still be there.
  g_getFenlux4 = reinterpret_cast<PFN_GetFenlux4>(GetProcAddress(g_fenluxModule, "GetFenlux4"));
  if (!g_getFenlux4) return nullptr;
  return g_getFenlux4();
}

// --- skin set-up -------------------------------------------------------------

int LoadFenluxSkin(SkinSetting& setting) {
  CString folder = setting.GetSkinFolderPath();
  CString description;
  description.Format(L"%s\\%s\\fenlux.xml", setting.GetBaseFolder().GetString(),
                     setting.GetSkinFolderName().GetString());
  // Keeps the path, with its terminator, within the 1024 characters used for paths here.
  if (description.GetLength() >= kPathChars) description.Truncate(kPathChars - 1);
  // Storages are registered before the skin is loaded. The result is ignored, so a missing or
  // empty list does not stop the load.
  LoadSkinStorageList(setting);
  IFenlux* fenlux = GetFenluxInterface();
  if (!fenlux) return 0;
  return fenlux->LoadSkin(setting.Module, description, folder);
}

int LoadSkinStorageList(SkinSetting& setting) {
  IFenlux* fenlux = GetFenluxInterface();
  IFenluxSkinStorage* storage = fenlux ? fenlux->GetSkinStorage() : nullptr;
  // -1 means that no storage, path or item was found. 1 means the list held at least one item,
  // even if items were skipped for lacking an attribute.
  if (!storage) return -1;

  CString base = setting.GetBaseFolder();
  wchar_t configPath[kPathChars];
  if (!CombinePath(configPath, base, L"config\\config.xml")) return -1;
  BSTR path = SysAllocString(configPath);
  if (!path) return -1;
  int result = -1;
  {
    // The inner scope ends the archive and its items before the path string is freed and the theme
    // folders are scanned.
    CXMLArchive archive(path, setting.Module);
    CXMLArchiveItemList items =
        archive.HasDocument() ? archive.GetItemList(L"Root.Config/Skin/Item") : CXMLArchiveItemList();
    if (items.GetCount() > 0) {
      for (long i = 0; i < items.GetCount(); ++i) {
        CXMLArchiveItem item = items.GetItem(i);
        CString skinPath, storageFile, isDefault;
        item.GetAttribute(L"SkinPath", skinPath);
        item.GetAttribute(L"StorageFile", storageFile);
        if (skinPath.IsEmpty() || storageFile.IsEmpty()) continue;
        CString relative = skinPath + L"\\" + storageFile;
        wchar_t full[kPathChars];
        if (!CombinePath(full, base, relative)) continue;
        // Storages are added by full path, but the default is named by its path relative to the
        // base folder.
        storage->AddStorage(setting.Module, full);
        if (item.GetAttribute(L"DefaultSkin", isDefault) && isDefault == L"1")
          storage->SetDefaultStorage(setting.Module, relative);
      }
      result = 1;
    }
  }
  SysFreeString(path);
  if (result == 1) RegisterThemeFolders(setting);
  return result;
}

void RegisterThemeFolders(SkinSetting& setting) {
  CString config = setting.GetBaseFolder() + L"\\config";
  CString pattern = config + L"\\*.*";
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // In a do-while loop `continue` jumps to the condition, so a skipped entry still moves the
    // search on.
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    if (!lstrcmpW(found.cFileName, L".") || !lstrcmpW(found.cFileName, L"..")) continue;
    RegisterThemeFile(config + L"\\" + found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

int RegisterThemeFile(const wchar_t* folder) {
  IFenlux* fenlux = GetFenluxInterface();
  IFenluxSkinStorage* storage = fenlux ? fenlux->GetSkinStorage() : nullptr;
  if (!storage || !folder) return 0;
  CString pattern = CString(folder) + L"\\*.ui";
  // This name stays when the folder holds no .ui file, and the storage is then given that path.
  // Otherwise the first file found is used and the rest are ignored.
  wchar_t name[kShortChars] = L"noui.ui";
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern, &found);
  if (search != INVALID_HANDLE_VALUE) {
    lstrcpynW(name, found.cFileName, kShortChars);
    FindClose(search);
  }
  CString theme = CString(folder) + L"\\" + name;
  return storage->AddStorage(nullptr, theme);
}

IFenluxWindowObject* CreateFenluxWindowObject(HWND window) {
  IFenlux* fenlux = GetFenluxInterface();
  if (!fenlux) return nullptr;
  IFenluxWindowObject* object = nullptr;
  if (FAILED(fenlux->CreateWindowObject(window, kFenluxKindWindow, &object))) object = nullptr;
  if (object) {
    object->SetFlags(1, 1);
    object->SetMode(9);
  }
  return object;
}

int InitFenluxWindowSkin(DialogSkinHolder& holder) {
  // Cleared before the first test, so Shadow is null whenever this returns 0.
  holder.Shadow = nullptr;
  if (!holder.WindowObject) return 0;
  if (IFenluxObjectFactory* factory = holder.WindowObject->GetObjectFactory())
    factory->CreateObject(kFenluxKindShadow, &holder.Shadow);
  if (IFenluxObjectFactory* factory = holder.WindowObject->GetObjectFactory())
    factory->CreateObject(kFenluxKindFrame, &holder.Frame);
  const wchar_t* skinFile = holder.Fenlux4 ? holder.Fenlux4->GetSkinFile() : nullptr;
  wchar_t folder[kPathChars] = {};
  if (skinFile) lstrcpynW(folder, skinFile, kPathChars);
  PathRemoveFileSpecW(folder);
  wchar_t combined[kPathChars];
  // The default folder is a sibling of the skin file: for "D:\App\config\a.ui" it is
  // "D:\App\config\defaultskin".
  holder.DefaultSkinFolder = CombinePath(combined, folder, L"defaultskin") ? combined : L"";
  return 1;
}

// --- XML archive -------------------------------------------------------------

CXMLArchive::CXMLArchive(BSTR path, HMODULE module) {
  // A constructor cannot return an error. After an early return there is no document, and
  // GetItemList gives an empty list.
  if (!path || !path[0]) return;
  wchar_t resolved[kPathChars];
  // Unlike ResolveHostRelativePath, this starts from the folder of the given module; a null module
  // means the executable.
  if (PathIsRelativeW(path)) {
    wchar_t folder[kPathChars] = {};
    DWORD n = GetModuleFileNameW(module, folder, kPathChars);
    if (n == 0 || n >= static_cast<DWORD>(kPathChars)) return;
    PathRemoveFileSpecW(folder);
    if (!CombinePath(resolved, folder, path)) return;
  } else {
    lstrcpynW(resolved, path, kPathChars);
  }
  Load(resolved);
}

CXMLArchive::~CXMLArchive() { SysFreeString(m_path); }

HRESULT CXMLArchive::Load(const wchar_t* path) {
  IFenlux* fenlux = GetFenluxInterface();
  if (!fenlux || !path) return E_FAIL;
  // The old document is let go before its pointer serves as an output, or its reference would be
  // lost.
  m_document.Release();
  HRESULT hr = fenlux->CreateXmlDocument(&m_document);
  if (FAILED(hr) || !m_document) {
    // After a failed call the pointer cannot be relied on, so it is dropped without a release.
    m_document.Detach();
    return FAILED(hr) ? hr : E_FAIL;
  }
  SysFreeString(m_path);
  m_path = SysAllocString(path);

  m_document->SetFirstLoadOption(VARIANT_TRUE);
  m_document->SetSecondLoadOption(VARIANT_FALSE);
  VARIANT_BOOL loaded = VARIANT_FALSE;
  // A file on disk wins over the storage's copy.
  if (PathFileExistsW(path)) {
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocString(path);
    hr = source.bstrVal ? m_document->Load(source, &loaded) : E_OUTOFMEMORY;
    VariantClear(&source);
  } else {
    hr = LoadFromStorage(path, &loaded);
  }
  // Both signs of success are needed: a success code with `loaded` still false is turned into
  // E_FAIL. The document is released on failure, so one is held only when its content was loaded.
  if (loaded && SUCCEEDED(hr)) return hr;
  m_document.Release();
  return FAILED(hr) ? hr : E_FAIL;
}

// The storage's copy of the file, through a temporary file the system names:
// a name from a fixed counter would collide with the suite's other program
// doing the same in the same temporary folder.
HRESULT CXMLArchive::LoadFromStorage(const wchar_t* path, VARIANT_BOOL* loaded) {
  IFenlux* fenlux = GetFenluxInterface();
  IFenluxSkinStorage* storage = fenlux ? fenlux->GetSkinStorage() : nullptr;
  if (!storage) return E_FAIL;
  long length = storage->GetFileLength(nullptr, path);
  if (length < 1) return E_FAIL;
  BYTE* buffer = static_cast<BYTE*>(calloc(static_cast<size_t>(length), 1));
  if (!buffer) return E_OUTOFMEMORY;
  HRESULT hr = E_FAIL;
  storage->GetFileData(nullptr, path, buffer, length);
  wchar_t folder[kShortChars] = {};
  wchar_t name[kShortChars] = {};
  DWORD n = GetTempPathW(kShortChars, folder);
  if (n && n < static_cast<DWORD>(kShortChars) && GetTempFileNameW(folder, L"~xm", 0, name)) {
    // GetTempFileNameW has already created the file because its number argument is 0, so the
    // existing file is opened and emptied.
    HANDLE file = CreateFileW(name, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      BOOL ok = WriteFile(file, buffer, static_cast<DWORD>(length), &written, nullptr);
      // The handle was opened without sharing, so it must be closed before the document can read
      // the file.
      CloseHandle(file);
      // A short write leaves the result at E_FAIL, and a cut-off document is not parsed.
      if (ok && written == static_cast<DWORD>(length)) {
        VARIANT source;
        VariantInit(&source);
        source.vt = VT_BSTR;
        source.bstrVal = SysAllocString(name);
        hr = source.bstrVal ? m_document->Load(source, loaded) : E_OUTOFMEMORY;
        VariantClear(&source);
      }
    }
    // Reached whether or not the write and load worked, since the file exists from the moment it
    // was named.
    DeleteFileW(name);
  }
  free(buffer);
  return hr;
}

CXMLArchiveItemList CXMLArchive::SelectFirstStep(const wchar_t* first, const wchar_t* second) const {
  IFenluxXmlNodeList* matches = nullptr;
  if (FAILED(m_document->GetElementsByName(const_cast<BSTR>(first), &matches)) || !matches)
    return CXMLArchiveItemList();
  // Only the first element with this name is followed; further matches are ignored.
  IFenluxXmlElement* element = FirstElement(matches);
  matches->Release();
  if (!element) return CXMLArchiveItemList();
  IFenluxXmlNodeList* children = nullptr;
  long count = ChildrenByName(element, second, &children);
  element->Release();
  CXMLArchiveItemList result = count > 0 ? CXMLArchiveItemList(count, children) : CXMLArchiveItemList();
  // The result needs a reference of its own by now, because this one is given up.
  if (children) children->Release();
  return result;
}

CXMLArchiveItemList CXMLArchive::GetItemList(const wchar_t* path) const {
  if (!path || !path[0] || !m_document) return CXMLArchiveItemList();
  size_t length = wcslen(path);
  // A path of exactly 2048 characters still fits, as the copy has one more slot for the
  // terminator.
  if (length > static_cast<size_t>(kMaxItemPath)) return CXMLArchiveItemList();
  wchar_t copy[kMaxItemPath + 1];
  memcpy(copy, path, (length + 1) * sizeof(wchar_t));
  // Turning separators into terminators makes each segment a string of its own. For
  // "Root.Config/Skin/Item", 21 characters long, zeros land at 11 and 16: the first step takes
  // "Root.Config" and "Skin", the loop takes "Item" at 17, and `next` then reaches 21, the end.
  for (size_t i = 0; i < length; ++i) {
    if (copy[i] == L'/' || copy[i] == L'\\') copy[i] = 0;
  }
  const wchar_t* end = copy + length;
  const wchar_t* first = copy;
  const wchar_t* next = first + wcslen(first);
  const wchar_t* second = next < end ? next + 1 : L"";
  CXMLArchiveItemList list = SelectFirstStep(first, second);
  if (list.GetCount() <= 0 || next >= end) return list;
  next = second + wcslen(second);
  while (next < end) {
    const wchar_t* segment = next + 1;
    // A trailing or doubled separator gives an empty segment, which ends the walk with the list
    // found so far.
    if (!segment[0]) break;
    // A step without matches has already replaced the list, so the caller gets a count of 0 and
    // not the parent's items.
    if (!list.SelectChildren(segment)) break;
    next = segment + wcslen(segment);
  }
  return list;
}

// --- item lists and items ----------------------------------------------------

CXMLArchiveItemList::CXMLArchiveItemList(long count, IFenluxXmlNodeList* list) : m_count(count), m_list(list) {}

bool CXMLArchiveItemList::SelectChildren(const wchar_t* name) {
  // The walk goes down through the first element of the list; children of its siblings are not
  // looked at. The element is fetched before the list is replaced.
  IFenluxXmlElement* element = FirstElement(m_list);
  IFenluxXmlNodeList* children = nullptr;
  long count = ChildrenByName(element, name, &children);
  if (element) element->Release();
  // Takes over the reference from ChildrenByName, which is why no release follows here.
  m_list.Attach(children);
  m_count = count;
  return count > 0;
}

CXMLArchiveItem CXMLArchiveItemList::GetItem(long index) const {
  // An index outside 0 to m_count - 1 gives a default item, not an error.
  if (index < 0 || index >= m_count || !m_list) return CXMLArchiveItem();
  IUnknown* node = nullptr;
  if (FAILED(m_list->GetItem(index, &node)) || !node) return CXMLArchiveItem();
  IFenluxXmlElement* element = AsElement(node);
  node->Release();
  if (!element) return CXMLArchiveItem();
  IUnknown* map = nullptr;
  if (FAILED(element->GetAttributeMap(&map)) || !map) {
    element->Release();
    return CXMLArchiveItem();
  }
  // The item has to keep its own references, since both local ones are released next.
  CXMLArchiveItem item(map, element);
  map->Release();
  element->Release();
  return item;
}

CXMLArchiveItem::CXMLArchiveItem(IUnknown* attributes, IFenluxXmlElement* element)
    : m_attributes(attributes), m_element(element) {}

bool CXMLArchiveItem::GetAttributeValue(const wchar_t* name, VARIANT* value) const {
  if (!m_attributes || !m_element || !name || !name[0] || !value) return false;
  // Clearing reads the variant's type, so the caller must have initialised it.
  VariantClear(value);
  return SUCCEEDED(m_element->GetAttribute(const_cast<BSTR>(name), value));
}

bool CXMLArchiveItem::GetAttribute(const wchar_t* name, CString& value) const {
  // This return leaves `value` as it was, while a failed lookup below empties it.
  if (!name || !name[0]) return false;
  VARIANT v;
  VariantInit(&v);
  // Only strings are accepted; an attribute delivered as another type counts as missing.
  if (!GetAttributeValue(name, &v) || v.vt != VT_BSTR) {
    VariantClear(&v);
    value.Empty();
    return false;
  }
  // A null BSTR stands for an empty string, so the attribute counts as present.
  value = v.bstrVal ? v.bstrVal : L"";
  VariantClear(&v);
  return true;
}

// --- shadow edge, registry value, theme folders --------------------------------

void* LoadPngResourceImageFrom(HMODULE module, UINT id) {
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), L"PNG");
  if (!info) return nullptr;
  DWORD size = SizeofResource(module, info);
  HGLOBAL resource = LoadResource(module, info);
  const void* bytes = resource ? LockResource(resource) : nullptr;
  if (!bytes || !size) return nullptr;
  HGLOBAL block = GlobalAlloc(0, size);
  if (!block) return nullptr;
  void* target = GlobalLock(block);
  if (!target) {
    GlobalFree(block);
    return nullptr;
  }
  // The stream needs a global memory block it can own, and resource data is not one, hence the
  // copy.
  memcpy(target, bytes, size);
  GlobalUnlock(block);
  IStream* stream = nullptr;
  // TRUE makes the stream free the block with its last release. The block is freed by hand only
  // when no stream was made.
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || !stream) {
    GlobalFree(block);
    return nullptr;
  }
  Gdiplus::GpImage* image = nullptr;
  // Without GDI+ the function cleans up as usual and returns null.
  if (const GdipFlat* gdip = GetGdipFlat()) {
    if (gdip->LoadImageFromStream(stream, &image) != Gdiplus::Ok) image = nullptr;
  }
  stream->Release();
  FreeResource(resource);
  return image;
}

// The picture comes from the module holding this code, not from the shadow library.
void* LoadPngResourceImage() { return LoadPngResourceImageFrom(ThisModule(), kShadowEdgePng); }

int LoadPopupShadowEdge(PopupShadowEdge& edge) {
  wchar_t folder[kPathChars];
  GetHostProgramFolder(folder);
  // Goes one level up, so for a program in "D:\Suite\App" the shadow library is looked for in
  // "D:\Suite".
  PathRemoveFileSpecW(folder);
  // Balanced: the caller's thread keeps the COM state it had.
  HRESULT com = CoInitialize(nullptr);
  HMODULE module = LoadShadowEdgeModule(folder);
  // Without the library `edge` is left as it was and the return value is still 1, so the result
  // does not tell whether a shadow is available.
  if (module) {
    edge.Module = module;
    edge.Image = LoadPngResourceImage();
    edge.CreateInstance =
        reinterpret_cast<PFN_CreateShadowEdgeInstance>(GetProcAddress(module, "CreateShadowEdgeInstance"));
    WriteDefaultSkinValue();
  }
  // Each successful CoInitialize needs its own CoUninitialize, also when COM was already running
  // on the thread. A refused one must not be balanced.
  if (SUCCEEDED(com)) CoUninitialize();
  return 1;
}

LSTATUS WriteDefaultSkinValue() {
  // The size counts the terminator, as REG_SZ data requires: 19 characters, 38 bytes. Registry key
  // names ignore case, so this overwrites the value that a SkinSetting with its initial members
  // reads.
  return SHSetValueW(HKEY_CURRENT_USER, L"Software\\Rezuveradi", L"DefaultSkin", REG_SZ, kDefaultSkin,
                     sizeof(kDefaultSkin));
}

namespace {
CString SuiteSubfolder(const wchar_t* component) {
  CString path = GetSuiteFolder();
  AppendPath(path, component);
  return path;
}
}  // namespace

CString GetDefaultThemeFolder() { return SuiteSubfolder(L"Config\\newui\\themes\\default"); }
CString GetCommonFontThemeFolder() { return SuiteSubfolder(L"Config\\newui\\themes\\default\\common_font\\common\\"); }
CString GetSmallImageThemeFolder() { return SuiteSubfolder(L"Config\\newui\\themes\\default\\VeloxOpt\\small\\"); }

bool IsThemePathOrExistingFile(const wchar_t* path) {
  if (!path) return false;
  wchar_t upper[1028];
  // CharUpperW changes text in place, so it works on a copy, cut to 1027 characters if longer.
  lstrcpynW(upper, path, 1028);
  CharUpperW(upper);
  // Needs a backslash on both sides: "D:\x\Themes\a.ui" passes without a look at the disk, but a
  // path ending in "\Themes" has to exist.
  if (wcsstr(upper, L"\\THEMES\\")) return true;
  return PathFileExistsW(path) != FALSE;
}
