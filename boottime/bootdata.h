// What the rest of the module asks of the boot data: the last boot's
// duration and the sources it comes from, the boot-time service's state
// flag, the boot cost the boot-time item library knows for an entry, the
// entries that started at this boot, the boot-time program switch and the
// tray program's autostart.
//
// Everything runs on the caller's thread, from any thread; the caches are
// process-wide, fill once and are never invalidated.
//
// The engine sits below this folder: it reaches these answers through the
// hooks that module/entry/wiring.cpp installs.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <vector>

#include "boottime/bootlibrary.h"
#include "boottime/boottick.h"
#include "iface/engine/startopt.h"
#include "platform/atlstr.h"

// Boot times of 300,000 ms and more are not believed.
inline constexpr uint32_t kBootTimeLimitMs = 300000;
inline constexpr uint32_t kBootTimeCapMs = 299000;

// Duration of the last boot in milliseconds, 0 when it cannot be known (0 is
// not cached: the next call asks again).
uint32_t GetLastBootTimeMs();
// "boottick3" / "boottickmetro" in milliseconds, 0 when unreadable.
uint32_t ReadServiceBootTick();
uint32_t ReadMetroBootTick();
// The boot-time service's state flag, 0 without the kernel or the service.
int32_t GetBootServiceValue();

// Boot cost in milliseconds the library knows for the entry's file, 0 when
// none.
uint32_t LookupEntryInBootLibrary(IStUpInfo* entry);

// 1 when the name (trimmed, any case) is in the "thistime" list of
// "wbxextrainfo2.ini".
int IsInThisTimeList(const wchar_t* name);
CString GetThisTimeIniPath();
std::vector<CString> ReadThisTimeList(const CString& path);

// "ltm" of [bramlet] in "wbxextrainfo.ini" beside this module: on when it
// reads 1 or is missing.
BOOL IsBootHelperEnabled();
void EnableBootHelper();
void DisableBootHelper();

// The tray program's Run value "RezuveRaditray".
BOOL IsTrayAutostartSet();
void SetTrayAutostart();
CString GetTrayProgramPath();

// Cuts the run of '$' that ends the string.
CString& TrimTrailingDollars(CString& text);

// True for a service whose name the time-reference table lists.
BOOL IsReferenceTimedService(IStUpInfo* entry);

// Matches every entry of the service against the process-wide library.
void MatchEngineItemsWithLibrary(IStartOptimize2* service);
