/*
 * Answers lookups by name from a table filled from XML, and image lookups by number from the
 * resources of a module opened as data. A load has to come first; until then names are unknown and
 * numbered images give S_FALSE. LoadFile picks the source by the file's first two bytes, and both
 * sources can be in use at once. Images are made by the Engine, and only their pointers are kept
 * here. The registry turns interface pointers into objects with AsResource and passes them on to
 * the Engine under an owner value.
 */
#include "sandbox/weaves/resource.h"

#include "sandbox/weaves/objects.h"

namespace weaves {

CResource::CResource() { ObjectCounter::Created(); }

CResource::~CResource() {
  if (module) FreeLibrary(module);
  ObjectCounter::Destroyed();
}

HRESULT CResource::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IWeaveResource || iid == IID_WeaveResourceImpl) {
    *out = static_cast<IWeaveResource*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG CResource::Release() {
  LONG n = InterlockedDecrement(&refs_);
  // The count is returned from the local n because refs_ is gone after the delete.
  if (n == 0) delete this;
  return n;
}

HRESULT CResource::GetString(BSTR name, BSTR* text) {
  return Guard([&]() -> HRESULT {
    if (!text) return E_POINTER;
    *text = nullptr;
    std::wstring n = FromBstr(name);
    auto it = table.strings.find(n);
    // A name we do not know comes back as itself, as the suite's engine does.
    *text = ToBstr(it != table.strings.end() ? it->second : n);
    return it != table.strings.end() ? S_OK : S_FALSE;
  });
}

HRESULT CResource::GetImagePath(BSTR name, BSTR* storageName) {
  return Guard([&]() -> HRESULT {
    if (!storageName) return E_POINTER;
    *storageName = nullptr;
    auto it = table.images.find(FromBstr(name));
    if (it == table.images.end()) return S_FALSE;
    // When the Engine finds no source, the path is returned as the table has it.
    std::wstring source = Engine::Get().ImageSource(it->second, table.folder);
    *storageName = ToBstr(source.empty() ? it->second : source);
    return S_OK;
  });
}

HRESULT CResource::LoadXml(const std::wstring& path) {
  std::vector<unsigned char> bytes;
  if (!Engine::Get().ReadFileOrStorage(path, bytes)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  XmlNode root;
  if (!ParseXml(bytes.data(), bytes.size(), root)) return E_FAIL;
  // Everything is gathered in a separate table first, so a file that cannot be read or parsed
  // leaves the present one unchanged.
  ResourceTable loaded;
  loaded.folder = FolderOf(FullPath(path));
  CollectResources(root, loaded);
  // A second file adds to the first; its names win.
  for (auto& kv : loaded.strings) table.strings[kv.first] = kv.second;
  for (auto& kv : loaded.images) table.images[kv.first] = kv.second;
  if (table.folder.empty()) table.folder = loaded.folder;
  return S_OK;
}

HRESULT CResource::LoadFromFile(LONG reserved, BSTR path) {
  return Guard([&]() -> HRESULT {
    std::wstring p = FromBstr(path);
    if (p.empty()) return E_INVALIDARG;
    return LoadXml(p);
  });
}

HRESULT CResource::LoadFile(BSTR path) {
  return Guard([&]() -> HRESULT {
    std::wstring p = FromBstr(path);
    if (p.empty()) return E_INVALIDARG;
    std::vector<unsigned char> head;
    // A path that is no file on disk skips the module test and goes to LoadXml, whose reader also
    // looks in storage.
    if (FileExists(p)) {
      HANDLE f = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      char mz[2] = {};
      DWORD got = 0;
      if (f != INVALID_HANDLE_VALUE) {
        ReadFile(f, mz, 2, &got, nullptr);
        CloseHandle(f);
      }
      if (got == 2 && mz[0] == 'M' && mz[1] == 'Z') {
        // Opened as data, the module runs none of its code. The second attempt does without the
        // image-resource mapping.
        HMODULE m = LoadLibraryExW(p.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        if (!m) m = LoadLibraryExW(p.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (!m) return HRESULT_FROM_WIN32(GetLastError());
        // The old module is let go only once the new one is open, so a failed load leaves the old
        // resources usable.
        if (module) FreeLibrary(module);
        module = m;
        // The entries are keyed by number and type alone, so they would answer for the new module
        // with the old one's images.
        moduleImages_.clear();
        return S_OK;
      }
    }
    return LoadXml(p);
  });
}

HRESULT CResource::LoadImageResource(LONG id, BSTR type, HWEAVEIMAGE* image) {
  return Guard([&]() -> HRESULT {
    if (!image) return E_POINTER;
    *image = nullptr;
    // MAKEINTRESOURCE holds 16 bits, so a larger number would be cut down to a different resource.
    if (!module || id <= 0 || id > 0xFFFF) return S_FALSE;
    std::wstring t = FromBstr(type);
    if (t.empty()) t = L"PNG";
    // Resource type names ignore case, so "png" and "PNG" share one entry.
    auto key = std::make_pair(id, Lower(t));
    auto it = moduleImages_.find(key);
    if (it != moduleImages_.end()) {
      *image = ToHandle(it->second);
      return S_OK;
    }
    HRSRC r = FindResourceW(module, MAKEINTRESOURCEW(id), t.c_str());
    if (!r) return S_FALSE;
    HGLOBAL g = LoadResource(module, r);
    DWORD size = SizeofResource(module, r);
    const void* data = g ? LockResource(g) : nullptr;
    if (!data || !size) return S_FALSE;
    wchar_t file[MAX_PATH] = {};
    GetModuleFileNameW(module, file, MAX_PATH);
    // The module's path keeps equal numbers in different modules apart, as in
    // "c:\app\skin.dll#PNG#101".
    std::wstring cacheKey = Lower(std::wstring(file)) + Format(L"#%s#%ld", t.c_str(), id);
    WeaveImage* img = Engine::Get().ImageFromBytes(cacheKey, static_cast<const unsigned char*>(data), size);
    if (!img) return S_FALSE;
    // Only successes are remembered; an image that failed is tried again on the next call.
    moduleImages_[key] = img;
    *image = ToHandle(img);
    return S_OK;
  });
}

HRESULT CResource::GetImage(BSTR name, HWEAVEIMAGE* image) {
  return Guard([&]() -> HRESULT {
    if (!image) return E_POINTER;
    *image = nullptr;
    auto it = table.images.find(FromBstr(name));
    if (it == table.images.end()) return S_FALSE;
    WeaveImage* img = Engine::Get().LoadImageFile(it->second, table.folder);
    *image = ToHandle(img);
    return img ? S_OK : S_FALSE;
  });
}

CResource* AsResource(IUnknown* p) {
  if (!p) return nullptr;
  void* impl = nullptr;
  if (FAILED(p->QueryInterface(IID_WeaveResourceImpl, &impl)) || !impl) return nullptr;
  // QueryInterface stored an IWeaveResource pointer in the void pointer, so it has to be cast to
  // that type before the step down to the class.
  auto* r = static_cast<CResource*>(static_cast<IWeaveResource*>(impl));
  r->Release();  // the caller holds its own reference
  return r;
}

// --- Registry ----------------------------------------------------------------------

HRESULT CRegistry::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IWeaveResourceRegistry) {
    *out = static_cast<IWeaveResourceRegistry*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG CRegistry::Release() {
  LONG n = InterlockedDecrement(&refs_);
  if (n == 0) delete this;
  return n;
}

HRESULT CRegistry::RegisterResource(DWORD_PTR owner, IWeaveResource* resource) {
  return Guard([&]() -> HRESULT {
    // A null pointer or a foreign object gives null here and is refused, since the Engine's
    // Register is given a CResource.
    CResource* r = AsResource(resource);
    if (!r) return E_INVALIDARG;
    Engine::Get().Register(owner, r);
    return S_OK;
  });
}

HRESULT CRegistry::RevokeResources(DWORD_PTR owner) {
  return Guard([&]() -> HRESULT {
    Engine::Get().Revoke(owner);
    return S_OK;
  });
}

HRESULT CRegistry::GetBaseFolder(BSTR* folder) {
  return Guard([&]() -> HRESULT {
    if (!folder) return E_POINTER;
    *folder = ToBstr(Engine::Get().BaseFolder());
    return S_OK;
  });
}

}  // namespace weaves
