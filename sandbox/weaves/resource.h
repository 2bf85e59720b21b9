// The resource object (CLSID_WeaveResource) and the registry that the
// application hands out.
#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "sandbox/weaves/engine.h"

namespace weaves {

class CResource final : public IWeaveResource {
 public:
  CResource();
  ~CResource();

  HRESULT WEAVE_CALL QueryInterface(REFIID iid, void** out) override;
  ULONG WEAVE_CALL AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG WEAVE_CALL Release() override;

  HRESULT WEAVE_CALL GetString(BSTR name, BSTR* text) override;
  HRESULT WEAVE_CALL GetImagePath(BSTR name, BSTR* storageName) override;
  HRESULT WEAVE_CALL LoadFromFile(LONG reserved, BSTR path) override;
  HRESULT WEAVE_CALL LoadFile(BSTR path) override;
  HRESULT WEAVE_CALL LoadImageResource(LONG id, BSTR type, HWEAVEIMAGE* image) override;
  HRESULT WEAVE_CALL GetImage(BSTR name, HWEAVEIMAGE* image) override;

  ResourceTable table;
  HMODULE module = nullptr;  // opened as data for its resources

 private:
  HRESULT LoadXml(const std::wstring& path);
  LONG refs_ = 1;
  std::map<std::pair<LONG, std::wstring>, WeaveImage*> moduleImages_;
};

class CRegistry final : public IWeaveResourceRegistry {
 public:
  HRESULT WEAVE_CALL QueryInterface(REFIID iid, void** out) override;
  ULONG WEAVE_CALL AddRef() override { return InterlockedIncrement(&refs_); }
  ULONG WEAVE_CALL Release() override;
  HRESULT WEAVE_CALL RegisterResource(DWORD_PTR owner, IWeaveResource* resource) override;
  HRESULT WEAVE_CALL RevokeResources(DWORD_PTR owner) override;
  HRESULT WEAVE_CALL GetBaseFolder(BSTR* folder) override;

 private:
  LONG refs_ = 1;
};

// Recovers our own resource object from an interface pointer the module
// hands back; NULL for foreign objects.
CResource* AsResource(IUnknown* p);

}  // namespace weaves
