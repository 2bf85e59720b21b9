// The suite's base module "VantalBase.dll" as the module calls it, shared by
// the module and the stand-in.
//
// Calling convention: the exports "InitLibs" and "CreateObject", the entries
// of the export table, and the methods of IBaseFileInfo (a COM interface)
// are all __stdcall.
#pragma once

#include <unknwn.h>
#include <windows.h>

#include <stdint.h>

enum : uint32_t { kBaseExportTableCapacity = 256 };
// Index of the file-trust function in the export table.
enum : uint32_t { kBaseTrustEntry = 10 };

struct BaseExportTable {
  uint32_t count;  // capacity on the way in, entries filled on the way out
  void* entries[kBaseExportTableCapacity];
};

// Returns 0 on success.
typedef int(__stdcall* PFN_InitLibs)(BaseExportTable* table);
// (class id, out object) -> HRESULT-like result, 0 on success.
typedef HRESULT(__stdcall* PFN_CreateObject)(REFCLSID clsid, void** out);
// Table entry kBaseTrustEntry: (path, 0) -> 1 when the file is trusted.
typedef int(__stdcall* PFN_BaseIsFileTrusted)(const wchar_t* path, int reserved);

// {6066f80a-4b6d-4d49-b5dc-db9d1dd07253}
static const GUID CLSID_BaseFileInfo = {0x6066f80a, 0x4b6d, 0x4d49, {0xb5, 0xdc, 0xdb, 0x9d, 0x1d, 0xd0, 0x72, 0x53}};

// The base module's file-information object. The property numbers and the
// meaning of their bits are the base module's; the module tests:
//   property 4: bits 12-15 equal 2 or 3; property 5: bits 16-19 equal 3;
//   property 3: bits 8-11 equal 3.
struct IBaseFileInfo : IUnknown {
  virtual int __stdcall Open(const wchar_t* path, int flags) = 0;
  virtual int __stdcall QueryProperty(int property, uint32_t* value) = 0;
};
