// The suite's base module "VantalBase.dll" as the module calls it, shared by
// the module and the stand-in.
//
// Calling convention: the exports "InitLibs" and "CreateObject", the entries
// of the export table, and the methods of IBaseFileInfo and IStatLogFile
// (COM interfaces: the IUnknown slots, then the methods in the order
// declared; no virtual destructor) are all __stdcall.
#pragma once

#include <unknwn.h>
#include <windows.h>

#include <stddef.h>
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

// {51eb7516-13a7-4c7f-a578-8bcd6295facc}
static const GUID CLSID_StatLogFile = {0x51eb7516, 0x13a7, 0x4c7f, {0xa5, 0x78, 0x8b, 0xcd, 0x62, 0x95, 0xfa, 0xcc}};
// {17deb36b-a634-4bbd-a43f-569b0293ff5a}
static const GUID IID_IStatLogFile = {0x17deb36b, 0xa634, 0x4bbd, {0xa4, 0x3f, 0x56, 0x9b, 0x02, 0x93, 0xff, 0x5a}};

// What a usage-statistics log is opened with; every byte not set is zero
// and each text ends with a NUL inside its field.
struct StatLogRecord {
  uint32_t size;         // sizeof(StatLogRecord), 2068
  wchar_t product[256];  // "Rezuveradi"
  wchar_t feature[256];  // "bramlet"
  wchar_t folder[520];   // log folder
};
static_assert(sizeof(StatLogRecord) == 2068, "log record layout is fixed");
static_assert(offsetof(StatLogRecord, product) == 4 && offsetof(StatLogRecord, feature) == 516 &&
                  offsetof(StatLogRecord, folder) == 1028,
              "log record layout is fixed");

// The usage-statistics log: opened once, then one line per WriteLine.
struct IStatLogFile : IUnknown {
  virtual HRESULT __stdcall Open(const StatLogRecord* record) = 0;
  virtual HRESULT __stdcall Close() = 0;
  virtual HRESULT __stdcall WriteLine(const wchar_t* text) = 0;
};
