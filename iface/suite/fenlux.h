// The suite's small UI library "Fenlux.dll" as the module calls it: skin
// loading, skin storage and the XML objects of the skin configuration.
// Shared by the module and the stand-in.
//
// Binary boundary, settled here once:
// - The exports "GetFenlux" and "GetFenlux4" take no arguments and return
//   the library's one IFenlux / IFenlux4 object; both are __stdcall.
// - Every method below is __stdcall; slots are in the order declared.
// - IFenlux, IFenlux4, IFenluxSkinStorage, IFenluxWindowObject and
//   IFenluxObjectFactory are plain interfaces (no IUnknown, no virtual
//   destructor) owned by the library; callers never free them.
// - The XML document, node list and element are reference-counted COM
//   objects: the three IUnknown slots first. Nodes handed out by a node list
//   are asked for IID_IFenluxXmlElement; attribute maps are bare IUnknowns
//   the caller only holds (and releases).
// - Module handles name the storage owner; 0 stands for the host program.
//   Text arguments are read up to their first NUL, so plain wide strings may
//   be passed where a BSTR is declared.
#pragma once

#include <oaidl.h>
#include <unknwn.h>
#include <windows.h>

#define FENLUX_CALL __stdcall

struct IFenluxXmlNodeList;

// {2933BF86-7B36-11D2-B20E-00C04F983E60}
static const GUID IID_IFenluxXmlElement = {
    0x2933bf86, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
struct IFenluxXmlElement : IUnknown {
  // The element's attributes as one object (held, never looked into).
  virtual HRESULT FENLUX_CALL GetAttributeMap(IUnknown** map) = 0;
  // Direct child elements with this exact name, in document order; an empty
  // list (not a failure) when there is none.
  virtual HRESULT FENLUX_CALL GetChildElementsByName(BSTR name, IFenluxXmlNodeList** list) = 0;
  // VT_BSTR and S_OK for a present attribute; VT_NULL and S_FALSE when absent.
  virtual HRESULT FENLUX_CALL GetAttribute(BSTR name, VARIANT* value) = 0;
};

// {6b1c31f4-5d0e-4b8a-9a77-2f7c0e5f8a11}
static const GUID IID_IFenluxXmlNodeList = {
    0x6b1c31f4, 0x5d0e, 0x4b8a, {0x9a, 0x77, 0x2f, 0x7c, 0x0e, 0x5f, 0x8a, 0x11}};
struct IFenluxXmlNodeList : IUnknown {
  // Out of range fails with E_INVALIDARG and a NULL node.
  virtual HRESULT FENLUX_CALL GetItem(long index, IUnknown** node) = 0;
  virtual HRESULT FENLUX_CALL GetCount(long* count) = 0;
};

// {0f6d2a8e-3c41-4e27-b5d9-81a4c6e2d703}
static const GUID IID_IFenluxXmlDocument = {
    0x0f6d2a8e, 0x3c41, 0x4e27, {0xb5, 0xd9, 0x81, 0xa4, 0xc6, 0xe2, 0xd7, 0x03}};
struct IFenluxXmlDocument : IUnknown {
  // Every element of the document with this name, in document order.
  virtual HRESULT FENLUX_CALL GetElementsByName(BSTR name, IFenluxXmlNodeList** list) = 0;
  // path: VT_BSTR file path. S_OK and VARIANT_TRUE for a well-formed file;
  // S_FALSE and VARIANT_FALSE otherwise (the document is then empty).
  virtual HRESULT FENLUX_CALL Load(VARIANT path, VARIANT_BOOL* loaded) = 0;
  virtual HRESULT FENLUX_CALL SetFirstLoadOption(VARIANT_BOOL value) = 0;
  virtual HRESULT FENLUX_CALL SetSecondLoadOption(VARIANT_BOOL value) = 0;
};

struct IFenluxSkinStorage {
  virtual int FENLUX_CALL AddStorage(HMODULE module, const wchar_t* path) = 0;
  // Byte count of a stored file; 0 or less when the storage has none.
  virtual long FENLUX_CALL GetFileLength(HMODULE module, const wchar_t* path) = 0;
  virtual int FENLUX_CALL GetFileData(HMODULE module, const wchar_t* path, BYTE* buffer, long length) = 0;
  virtual int FENLUX_CALL SetDefaultStorage(HMODULE module, const wchar_t* relativePath) = 0;
};

struct IFenluxObjectFactory {
  virtual HRESULT FENLUX_CALL CreateObject(int kind, void** object) = 0;
};

struct IFenluxWindowObject {
  virtual IFenluxObjectFactory* FENLUX_CALL GetObjectFactory() = 0;
  virtual void FENLUX_CALL SetFlags(int first, int second) = 0;
  virtual void FENLUX_CALL SetMode(int mode) = 0;
};

struct IFenlux {
  virtual int FENLUX_CALL LoadSkin(HMODULE module, const wchar_t* description, const wchar_t* folder) = 0;
  virtual int FENLUX_CALL AttachWindow(HWND window) = 0;
  virtual HRESULT FENLUX_CALL CreateWindowObject(HWND window, int kind, IFenluxWindowObject** object) = 0;
  virtual IFenluxSkinStorage* FENLUX_CALL GetSkinStorage() = 0;
  virtual HRESULT FENLUX_CALL CreateXmlDocument(IFenluxXmlDocument** document) = 0;
};

struct IFenlux4 {
  // The skin description last loaded; owned by the library.
  virtual const wchar_t* FENLUX_CALL GetSkinFile() = 0;
};

typedef IFenlux*(FENLUX_CALL* PFN_GetFenlux)();
typedef IFenlux4*(FENLUX_CALL* PFN_GetFenlux4)();

// Object kinds of CreateWindowObject / IFenluxObjectFactory::CreateObject.
enum FenluxObjectKind {
  kFenluxKindFrame = 10002,
  kFenluxKindWindow = 10009,
  kFenluxKindShadow = 10010,
};
