// A test-only DLL carrying the module's suite and kernel code, so that tests
// can copy it into folder layouts of their own and ask it, from there, what
// the module would find. Each copy has its own process-wide state.
#include <windows.h>

#include "module/suite/kernel.h"
#include "module/suite/suite.h"

namespace {

// Kept per copy of the DLL, like every global here: a preset made through one loaded copy is not
// seen by another.
uint32_t g_driverAnswer = 0;
// The argument is ignored, so whatever is asked gets the one preset value.
uint32_t DriverAnswer(DWORD) { return g_driverAnswer; }

// Returns the full length of the text, not the count copied, so a caller can tell that its buffer
// was too small: ten characters with cap 4 leave three and a terminator in buf, and the answer is
// 10. A null buf or a cap of 0 only asks for the length.
int CopyOut(const CString& s, wchar_t* buf, int cap) {
  if (buf && cap > 0) lstrcpynW(buf, s, cap);
  return s.GetLength();
}

}  // namespace

extern "C" {

// ProbeModule looks this export up by its name string and calls the result unchecked, so a rename
// here has to be made there too.
__declspec(dllexport) int ProbeGetSuiteFolder(wchar_t* buf, int cap) { return CopyOut(GetSuiteFolder(), buf, cap); }
__declspec(dllexport) int ProbeGetPluginKernelPath(wchar_t* buf, int cap) {
  return CopyOut(GetPluginKernelPath(), buf, cap);
}
__declspec(dllexport) void ProbeSetDriverAnswer(uint32_t answer) {
  // Stored before the hook is published, so that a query arriving through it never reads the
  // previous preset.
  g_driverAnswer = answer;
  // Zero publishes null instead of a function that answers 0, so a preset of 0 takes the hook
  // away.
  DriverQueryForTesting().Publish(answer ? &DriverAnswer : nullptr);
}
__declspec(dllexport) int ProbeIsTrustedSiblingFile(const wchar_t* path) { return IsTrustedSiblingFile(path); }
__declspec(dllexport) HMODULE ProbeLoadTrustedLibrary(const wchar_t* path) { return LoadTrustedLibrary(path); }
__declspec(dllexport) int ProbeCheckModuleCertificate(const wchar_t* path, int* kind) {
  return CheckModuleCertificate(path, kind);
}
// Works on the same g_vantalBaseFuncs that ProbeQueryBaseTrust and ProbeBaseState read, so the
// order of these calls within one copy matters.
__declspec(dllexport) int ProbeBindBase(const wchar_t* path) { return BindSiblingLibraryOnce(path, g_vantalBaseFuncs); }
__declspec(dllexport) int ProbeQueryBaseTrust(const wchar_t* path) {
  return QueryBaseLibraryFileTrust(g_vantalBaseFuncs, path);
}
// All three out pointers are written without a check and must not be null. The return value tells
// whether a module handle is held.
__declspec(dllexport) int ProbeBaseState(int* tried, int* bound, int* tableCount) {
  *tried = g_vantalBaseFuncs.tried;
  *bound = g_vantalBaseFuncs.bound;
  *tableCount = static_cast<int>(g_vantalBaseFuncs.table.count);
  return g_vantalBaseFuncs.module != nullptr;
}
__declspec(dllexport) HRESULT ProbeBindPluginKernel() { return BindPluginKernel(); }
__declspec(dllexport) int ProbeEnsurePluginKernel() { return EnsurePluginKernel() ? 1 : 0; }
__declspec(dllexport) void ProbeShutdownPluginKernel() { ShutdownPluginKernel(); }
// Only looks at the pointer and never starts a bind, so a test can call it before and after the
// binding calls.
__declspec(dllexport) int ProbeKernelBound() { return g_pfnWbxPlugin != nullptr; }

// On success the caller owns the fetch and hands it back to ProbeDestroyFetch, so that the module
// that allocated it also frees it.
__declspec(dllexport) DescriptionFetch* ProbeStartFetch(HWND target, UINT message) {
  auto* fetch = new DescriptionFetch;
  fetch->targetWindow = target;
  fetch->message = message;
  // The caller gets null and has nothing to destroy, so the fetch is freed here.
  if (!fetch->Start()) {
    delete fetch;
    return nullptr;
  }
  return fetch;
}
__declspec(dllexport) HANDLE ProbeFetchThread(DescriptionFetch* f) { return f->Thread(); }
__declspec(dllexport) int ProbeFetchCount(DescriptionFetch* f) { return f->count; }
__declspec(dllexport) void ProbeDestroyFetch(DescriptionFetch* f) { delete f; }

}  // extern "C"

// Configuration objects, usage statistics and URL opening, from where this
// copy lies.
#include <vector>

#include "module/config/config.h"
#include "module/config/openurl.h"
#include "module/config/usagestat.h"

namespace {

// Grows with each recorded address and is not cleared by any export, so indexes stay valid and a
// later case counts on from ProbeShellOpenCount.
std::vector<CString> g_shellOpened;
void RecordShellOpen(const wchar_t* address) { g_shellOpened.push_back(address); }

}  // namespace

extern "C" {

__declspec(dllexport) ConfigEntry* ProbeGetConfig(const wchar_t* path) {
  return GetConfigObjectFactory()->GetConfig(path);
}
__declspec(dllexport) int ProbeConfigHasModule() { return GetConfigObjectFactory()->HasModule() ? 1 : 0; }
// ProbeModule's destructor finds this by name just before FreeLibrary and skips it when absent, so
// a rename would silently drop the shutdown.
__declspec(dllexport) void ProbeShutdownSuiteServices() { ShutdownSuiteServices(); }
// The entry's path; returns 1 when it reads through a configuration object.
__declspec(dllexport) int ProbeConfigEntry(ConfigEntry* entry, wchar_t* path, int cap) {
  // The length is dropped, so a path cut to fit cap goes unreported.
  CopyOut(entry->path, path, cap);
  return entry->object != nullptr;
}
__declspec(dllexport) DWORD ProbeReadProfileString(ConfigEntry* entry, const wchar_t* section, const wchar_t* key,
                                                   const wchar_t* defaultValue, wchar_t* buffer, DWORD size) {
  return ReadProfileString(entry, section, key, defaultValue, buffer, size);
}
__declspec(dllexport) UINT
    ProbeReadProfileInt(ConfigEntry* entry, const wchar_t* section, const wchar_t* key, INT defaultValue) {
  return ReadProfileInt(entry, section, key, defaultValue);
}

// Owned by the caller until ProbeReporterDestroy; the other reporter calls use the pointer
// unchecked.
__declspec(dllexport) UsageStatReporter* ProbeReporterCreate() { return new UsageStatReporter; }
__declspec(dllexport) void ProbeReporterDestroy(UsageStatReporter* r) { delete r; }
__declspec(dllexport) int ProbeReporterLoad(UsageStatReporter* r) { return r->Load(); }
__declspec(dllexport) int ProbeReporterOpen(UsageStatReporter* r) { return r->Open(); }
__declspec(dllexport) int ProbeReporterWrite(UsageStatReporter* r, const wchar_t* line) { return r->Write(line); }
__declspec(dllexport) int ProbeReporterClose(UsageStatReporter* r) { return r->Close(); }
__declspec(dllexport) void ProbeReporterUnload(UsageStatReporter* r) { r->Unload(); }

// Routes the shell's part of OpenUrl to a list kept here.
__declspec(dllexport) void ProbeRecordShellOpen() { ShellOpenForTesting().Publish(&RecordShellOpen); }
__declspec(dllexport) int ProbeShellOpened(int index, wchar_t* buf, int cap) {
  // -1 keeps a bad index apart from an empty address, whose length is 0. After two opens, 0 and 1
  // are valid.
  if (index < 0 || index >= static_cast<int>(g_shellOpened.size())) return -1;
  return CopyOut(g_shellOpened[index], buf, cap);
}
__declspec(dllexport) int ProbeShellOpenCount() { return static_cast<int>(g_shellOpened.size()); }
// Addresses reach g_shellOpened only once ProbeRecordShellOpen has been called in this copy.
__declspec(dllexport) int ProbeOpenUrl(const wchar_t* address) { return OpenUrl(address); }

}  // extern "C"

// Suite settings, the user-data client, the startup-optimisation summary and
// counted kernel objects, from where this copy lies.
#include "boottime/optinfo.h"
#include "module/config/settings.h"

extern "C" {

__declspec(dllexport) int32_t ProbeIsShareAllowedByPolicy() { return IsShareAllowedByPolicy(); }
__declspec(dllexport) int32_t ProbeIsPtseAllowedByPolicy() { return IsPtseAllowedByPolicy(); }
__declspec(dllexport) int ProbeIsFawSwitchOn() { return IsFawSwitchOn(); }
__declspec(dllexport) int ProbeUsageDataReport() { return GetUsageDataClient().Report(); }
__declspec(dllexport) void ProbeWriteBramletLtm(int n) { WriteBramletLtm(n); }

__declspec(dllexport) IStartupOptimizeInfo* ProbeCreateStartupInfo() { return new CStartupOptimizeInfo; }
// What this returns goes back through ProbeReleaseKernelObject of the same copy.
__declspec(dllexport) IWbxPlugin* ProbeCreateKernelObject(int32_t id) { return CreateKernelObject(id); }
__declspec(dllexport) void ProbeReleaseKernelObject(IWbxPlugin* object) { ReleaseKernelObject(object); }

}  // extern "C"
