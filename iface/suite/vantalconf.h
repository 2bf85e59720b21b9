// The suite's configuration module "VantalConf.dll" as the module calls it,
// shared by the module and the stand-in.
//
// Binary boundary, settled here once:
// - The export "CreateObject" (PFN_CreateObject of vantalbase.h) and every
//   method below are __stdcall.
// - Every object is a reference-counted COM object: the three IUnknown slots
//   come first, then the methods in the order declared. No virtual
//   destructor; an object goes with its last Release.
// - "CreateObject" takes CLSID_ConfigIniFile for a configuration object and
//   IID_IConfXmlDocument for an XML document, each with one reference.
#pragma once

#include <oaidl.h>
#include <unknwn.h>
#include <windows.h>

#include "iface/suite/vantalbase.h"

// {2fb362f0-9d46-46ad-a2ee-f32e96ebd09b}
static const GUID CLSID_ConfigIniFile = {0x2fb362f0, 0x9d46, 0x46ad, {0xa2, 0xee, 0xf3, 0x2e, 0x96, 0xeb, 0xd0, 0x9b}};
// {9a5b921f-ab87-4f56-82c4-f3da5fa16cf8}
static const GUID IID_IConfigIniFile = {0x9a5b921f, 0xab87, 0x4f56, {0x82, 0xc4, 0xf3, 0xda, 0x5f, 0xa1, 0x6c, 0xf8}};

// One INI file. Reads have the meaning of the profile API on the same file
// (GetPrivateProfileStringW / GetPrivateProfileIntW), including the NULL
// section and NULL key lists; the object follows later changes of the file.
// Safe to call from several threads.
struct IConfigIniFile : IUnknown {
  // Fails (negative) when the file cannot be read; the object is then unusable.
  virtual HRESULT __stdcall Load(const wchar_t* path) = 0;
  virtual DWORD __stdcall ReadString(const wchar_t* section, const wchar_t* key, const wchar_t* defaultValue,
                                     wchar_t* buffer, DWORD size) = 0;
  virtual UINT __stdcall ReadInt(const wchar_t* section, const wchar_t* key, INT defaultValue) = 0;
};

// XML document objects.
//
// Rules common to every method:
// - A negative HRESULT is failure. An out object or string is NULL after a
//   failure; an out object is never NULL after success.
// - BSTR arguments are read up to their first NUL, so plain wide strings
//   may be passed. Returned BSTRs belong to the caller (SysFreeString).
// - Nodes, lists and maps keep the tree they came from alive: they stay
//   valid after the document is released or loads another text.
//
// Nodes are elements, attributes, and text or CDATA sections. Names and
// values:
//   element     name = tag name; value = the concatenated text below it
//               (S_FALSE and NULL when there is none)
//   attribute   name = attribute name; value = its value, entities resolved
//   text        "#text"; the text, entities resolved
//   CDATA       "#cdata-section"; the section's content
// Child lists hold elements, text and CDATA sections in document order;
// comments, processing instructions and text that is only white space are
// not kept. Only elements have attributes: GetAttributes of any other node
// fails. Element and attribute names compare with case.
//
// Input: UTF-8 (default), UTF-16 with a byte-order mark or detected from
// "<", or the encoding named by the XML declaration (GB2312/GBK/GB18030,
// Big5, ISO-8859-1, Windows-1252, US-ASCII). A document type declaration is
// skipped; only the five predefined entities and character references are
// known, so no entity expands to more text than it is written with.
//
// SelectNodes takes a location path of name steps: an optional leading "/"
// or "//", then names or "*" joined by "/" (child) or "//" (descendant), for
// example "//categorys//cat" or "/root/item". The result holds elements
// only, each once, in document order. Anything else (predicates, axes,
// functions, "@", "|") fails with E_INVALIDARG.

struct IConfXmlNode;

// {c8871137-187b-4626-8a29-1e6a8493be69}
static const GUID IID_IConfXmlNodeList = {0xc8871137, 0x187b, 0x4626, {0x8a, 0x29, 0x1e, 0x6a, 0x84, 0x93, 0xbe, 0x69}};
struct IConfXmlNodeList : IUnknown {
  // Index from 0; out of range fails with E_INVALIDARG.
  virtual HRESULT __stdcall GetItem(long index, IConfXmlNode** node) = 0;
  virtual HRESULT __stdcall GetCount(long* count) = 0;
};

// {127358c5-8a0f-4b49-95d1-f6f42a74739b}
static const GUID IID_IConfXmlAttributeMap = {
    0x127358c5, 0x8a0f, 0x4b49, {0x95, 0xd1, 0xf6, 0xf4, 0x2a, 0x74, 0x73, 0x9b}};
// The attributes of one element, in the order written.
struct IConfXmlAttributeMap : IUnknown {
  // An absent attribute fails with HRESULT_FROM_WIN32(ERROR_NOT_FOUND).
  virtual HRESULT __stdcall GetNamedItem(BSTR name, IConfXmlNode** node) = 0;
  virtual HRESULT __stdcall GetItem(long index, IConfXmlNode** node) = 0;
  virtual HRESULT __stdcall GetCount(long* count) = 0;
};

// {4f5427ba-1e0e-462a-8b0b-a1cae619b8c0}
static const GUID IID_IConfXmlNode = {0x4f5427ba, 0x1e0e, 0x462a, {0x8b, 0x0b, 0xa1, 0xca, 0xe6, 0x19, 0xb8, 0xc0}};
struct IConfXmlNode : IUnknown {
  virtual HRESULT __stdcall GetNodeName(BSTR* name) = 0;
  // Empty for nodes other than elements.
  virtual HRESULT __stdcall GetChildNodes(IConfXmlNodeList** list) = 0;
  virtual HRESULT __stdcall GetAttributes(IConfXmlAttributeMap** map) = 0;
  virtual HRESULT __stdcall GetNodeValue(BSTR* value) = 0;
};

// {3966dbea-dad7-4eb4-bf62-2492a4b4de97}
static const GUID IID_IConfXmlDocument = {0x3966dbea, 0xdad7, 0x4eb4, {0xbf, 0x62, 0x24, 0x92, 0xa4, 0xb4, 0xde, 0x97}};
struct IConfXmlDocument : IUnknown {
  virtual HRESULT __stdcall SelectNodes(BSTR expression, IConfXmlNodeList** list) = 0;
  // S_OK and VARIANT_TRUE when the bytes are a well-formed document;
  // S_FALSE and VARIANT_FALSE when not, and the document is then empty.
  virtual HRESULT __stdcall LoadFromBuffer(const BYTE* data, long size, VARIANT_BOOL* loaded) = 0;
};
