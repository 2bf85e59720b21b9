// Small functions over the startup service's entries that the item model,
// the startup pages and the boot-time view share: predicates and texts of
// one entry, the boot-time result groups, counts over all entries, the
// delay-run task guard, the refresh broadcast, an entry's file path on 32-
// and 64-bit Windows, opening its folder, and text splitters.
//
// Every call on a service or entry object runs in a profiling scope. Start
// states: 0 disabled, 1 delayed, 2 enabled.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "iface/engine/startopt.h"

// --- One entry ---------------------------------------------------------------

bool IsScheduledTaskEntry(IStUpInfo* info);
// The delay-run task itself: a scheduled task whose program is
// "VantalBramlet.exe".
bool IsDelayRunTaskEntry(IStUpInfo* info);
// Percent; 100 is reported as 97. 0 when the extended record is missing.
int32_t GetEntryDisableRate(IStartOptimize2* service, int32_t index);
std::wstring GetAdviceText(IStUpInfoEx* ext);
std::wstring GetNameOrEmpty(IStUpText* text);
// HKLM "SOFTWARE\RezuveRadi\wrenbox\boot" holds a value named after the entry.
bool GetItemBootFlag(IStUpInfo* info);

// --- Groups of the boot-time result view (tested in this order) -------------
// `mark` is set to 1 where the entry is placed by the boot library's word.

bool IsInAdvisedOptimiseGroup(IStUpInfoEx* ext, IStUpInfo* info, int* mark);
bool IsInOptionalOptimiseGroup(IStUpInfoEx* ext, IStUpInfo* info, int* mark);
// Non-zero: blocking flag B's value, or 1 for the boot flag (then mark = 1).
int32_t IsInOptionalOptimiseGroupByFlag(IStUpInfoEx* ext, IStUpInfo* info, int* mark);
bool IsInKeepStartingGroup(IStUpInfoEx* ext, IStUpInfo* info, int* mark);
bool IsInAdvisedStartGroup(IStUpInfoEx* ext, IStUpInfo* info, int* mark);

// --- Counts over all entries (0 without a service) ---------------------------

int32_t CountBootStartingEntries(IStartOptimize2* service);
int32_t CountDelayedEntries(IStartOptimize2* service);
int32_t CountIgnoredEntries(IStartOptimize2* service);

// --- Actions -------------------------------------------------------------------

// Before an entry is delayed: the delay-run task entry is enabled, and the
// task is installed when the scheduler does not report it usable. A failed
// install is tried again next time; one that succeeded is not repeated.
void EnsureDelayRunTask(IStartOptimize2* service);
// Posts "zorb_force_refresh" to every other live page window.
void BroadcastForceRefresh(HWND except);
// Opens the folder of the entry's file with the file selected, or says why
// it cannot (through EngineMessageBox).
void OpenEntryFolder(IStartOptimize2* service, int32_t index);
bool OpenFolderAndSelect(const wchar_t* path);
// The explorer arguments that select `path`: always one quoted argument, so
// no text of an entry can add switches of its own.
std::wstring MakeExplorerSelectArguments(const std::wstring& path);
// Kernel object 24's form of the text; empty when it has none.
std::wstring ConvertTextThroughPlugin(const wchar_t* text);

// --- Paths -----------------------------------------------------------------------

bool IsWow64System();
std::wstring NormalizeProgramFilesPath(const std::wstring& path);
bool MapSystemFolder(const std::wstring& path);
std::wstring FindExecutableInCommandLine(const std::wstring& commandLine);
std::wstring ResolveEntryFilePath(const wchar_t* text);
bool ParseClsid(const wchar_t* text);
// Releases what `helper` holds, then asks the kernel for object 81 into it.
HRESULT AcquireFileHelper(IWbxFileHelper** helper);

// --- Splitters -------------------------------------------------------------------

// The parts between the delimiters, empty ones included, then the rest (also
// when empty); a text without the delimiter gives itself.
void SplitBySubstring(const wchar_t* text, const wchar_t* delimiter, std::vector<std::wstring>& out);
// Tokens between any of the delimiter characters; no empty tokens.
void SplitByDelimiterSet(const wchar_t* text, const wchar_t* delimiters, std::vector<std::wstring>& out);
// Lines between CR and LF, each in a new zeroed buffer the caller frees with
// delete[].
void SplitLines(const wchar_t* text, std::vector<wchar_t*>& out);

// A name with the names listed under it (the boot-time view's "thistime"
// list); FreeNameListRecord deletes one made with new.
struct NameListRecord {
  std::wstring name;
  std::vector<std::wstring> names;
};
void FreeNameListRecord(NameListRecord* record);
