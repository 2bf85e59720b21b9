// The skin of the framework's dialogs: binding "Fenlux.dll", choosing the
// skin folder, registering skin storages and theme files with the library,
// the small XML archive that reads "config\config.xml", and a few theme
// folder services. Everything runs on the UI thread and fails quietly.
#pragma once

#include <oaidl.h>
#include <windows.h>

#include "iface/suite/fenlux.h"
#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "iface/weave/weaveiface.h"
#include "platform/hookslot.h"

// Which skin folder applies, resolved against the host program's folder.
struct SkinSetting {
  SkinSetting();
  ~SkinSetting();

  CString GetSkinFolderName();
  CString GetSkinFolderPath();
  // The host program's folder with `Levels` trailing components removed.
  CString GetBaseFolder() const;

  CString Value;
  HMODULE Module;
  int Levels;
  int UseRegistry;
  HKEY Root;
  CString Key;
  CString ValueName;
};

class CXMLArchiveItem {
 public:
  CXMLArchiveItem() = default;
  CXMLArchiveItem(IUnknown* attributes, IFenluxXmlElement* element);
  CXMLArchiveItem(const CXMLArchiveItem& o) = default;
  CXMLArchiveItem& operator=(const CXMLArchiveItem& o) = default;
  virtual ~CXMLArchiveItem() = default;

  bool GetAttribute(const wchar_t* name, CString& value) const;
  bool GetAttributeValue(const wchar_t* name, VARIANT* value) const;

 private:
  CComPtr<IUnknown> m_attributes;
  CComPtr<IFenluxXmlElement> m_element;
};

class CXMLArchiveItemList {
 public:
  CXMLArchiveItemList() = default;
  CXMLArchiveItemList(long count, IFenluxXmlNodeList* list);
  CXMLArchiveItemList(const CXMLArchiveItemList& o) = default;
  CXMLArchiveItemList& operator=(const CXMLArchiveItemList& o) = default;
  virtual ~CXMLArchiveItemList() = default;

  long GetCount() const { return m_count; }
  CXMLArchiveItem GetItem(long index) const;
  // Replaces the list with the `name` children of its first element; false
  // when that leaves nothing.
  bool SelectChildren(const wchar_t* name);

 private:
  long m_count = 0;
  CComPtr<IFenluxXmlNodeList> m_list;
};

class CXMLArchive {
 public:
  CXMLArchive(BSTR path, HMODULE module);
  virtual ~CXMLArchive();
  CXMLArchive(const CXMLArchive&) = delete;
  CXMLArchive& operator=(const CXMLArchive&) = delete;

  HRESULT Load(const wchar_t* path);
  bool HasDocument() const { return m_document != nullptr; }
  // Item paths are element names joined by "/" or "\"; the first segment is
  // looked up anywhere in the document, the rest as children of the first
  // match of the step before. Up to 2048 characters.
  CXMLArchiveItemList GetItemList(const wchar_t* path) const;

 private:
  CXMLArchiveItemList SelectFirstStep(const wchar_t* first, const wchar_t* second) const;
  HRESULT LoadFromStorage(const wchar_t* path, VARIANT_BOOL* loaded);

  CComPtr<IFenluxXmlDocument> m_document;
  BSTR m_path = nullptr;
};

// Filled when a framework dialog initialises.
struct DialogSkinHolder {
  HWND Window = nullptr;
  void* Frame = nullptr;   // kind 10002
  void* Shadow = nullptr;  // kind 10010
  IFenlux4* Fenlux4 = nullptr;
  IFenluxWindowObject* WindowObject = nullptr;
  CString DefaultSkinFolder;
};

// The alert dialog's shadow edge: what LoadPopupShadowEdge found.
struct PopupShadowEdge {
  int Initialised = 0;
  HMODULE Module = nullptr;
  PFN_CreateShadowEdgeInstance CreateInstance = nullptr;
  void* Image = nullptr;  // GDI+ image (GpImage*)
};

IFenlux* GetFenluxInterface();
IFenlux4* GetFenlux4Interface();

int LoadFenluxSkin(SkinSetting& setting);
int LoadSkinStorageList(SkinSetting& setting);
void RegisterThemeFolders(SkinSetting& setting);
int RegisterThemeFile(const wchar_t* folder);
IFenluxWindowObject* CreateFenluxWindowObject(HWND window);
int InitFenluxWindowSkin(DialogSkinHolder& holder);

int LoadPopupShadowEdge(PopupShadowEdge& edge);
// This module's PNG resource 34285 as a GDI+ image, or NULL.
void* LoadPngResourceImage();
// A PNG resource of `module` as a GDI+ image, or NULL.
void* LoadPngResourceImageFrom(HMODULE module, UINT id);
LSTATUS WriteDefaultSkinValue();

CString GetDefaultThemeFolder();
CString GetCommonFontThemeFolder();
CString GetSmallImageThemeFolder();
bool IsThemePathOrExistingFile(const wchar_t* path);

int GetHostProgramFolder(wchar_t* buffer);                           // 1024 characters
void ResolveHostRelativePath(const wchar_t* path, wchar_t* buffer);  // 1024 characters
BOOL HostRelativeFileExists(const wchar_t* path);

// Test seams: a host program folder in place of the executable's (NULL or
// empty: the executable's; the text must outlive its use), and forgetting
// the library binding.
HookSlot<const wchar_t*>& HostProgramFolderForTesting();
void ResetFenluxBindingForTesting();
