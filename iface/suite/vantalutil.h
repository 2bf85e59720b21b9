// The suite's utility module "VantalUtil.dll" as the module calls it, shared
// by the module and the stand-in.
//
// The module binds it like the base module: "InitLibs" fills a
// BaseExportTable (vantalbase.h). Entries and "InitLibs" are __stdcall.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "iface/suite/vantalbase.h"

// Index of the URL opener in the export table.
enum : uint32_t { kUtilOpenUrlEntry = 5 };

// (web address) -> non-zero when the address was opened.
typedef int(__stdcall* PFN_UtilOpenUrl)(const wchar_t* address);
