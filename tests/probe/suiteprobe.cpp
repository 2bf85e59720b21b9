// A test-only DLL carrying the module's suite and kernel code, so that tests
// can copy it into folder layouts of their own and ask it, from there, what
// the module would find. Each copy has its own process-wide state.
#include <windows.h>

#include "module/kernel.h"
#include "module/suite.h"

namespace {

// The driver callback takes no context argument, so the answer reaches it through this global.
uint32_t g_driverAnswer = 0;
uint32_t DriverAnswer(DWORD) { return g_driverAnswer; }

// Returns the full length even when the copy is cut short: a ten-character string with a cap of 4
// puts three characters and a terminator in the buffer and returns 10. A null buffer or a cap of
// zero or less only asks for the length.
int CopyOut(const CString& s, wchar_t* buf, int cap) {
  if (buf && cap > 0) lstrcpynW(buf, s, cap);
  return s.GetLength();
}

}  // namespace

extern "C" {

__declspec(dllexport) int ProbeGetSuiteFolder(wchar_t* buf, int cap) { return CopyOut(GetSuiteFolder(), buf, cap); }
__declspec(dllexport) int ProbeGetPluginKernelPath(wchar_t* buf, int cap) {
  return CopyOut(GetPluginKernelPath(), buf, cap);
}
// An answer of 0 removes the callback instead of reporting 0 through it. The value is stored
// first, so a query made right after installation already sees it.
__declspec(dllexport) void ProbeSetDriverAnswer(uint32_t answer) {
  g_driverAnswer = answer;
  SetDriverQueryForTesting(answer ? &DriverAnswer : nullptr);
}
__declspec(dllexport) int ProbeIsTrustedSiblingFile(const wchar_t* path) { return IsTrustedSiblingFile(path); }
__declspec(dllexport) HMODULE ProbeLoadTrustedLibrary(const wchar_t* path) { return LoadTrustedLibrary(path); }
__declspec(dllexport) int ProbeCheckModuleCertificate(const wchar_t* path, int* kind) {
  return CheckModuleCertificate(path, kind);
}
__declspec(dllexport) int ProbeBindBase(const wchar_t* path) { return BindSiblingLibraryOnce(path, g_vantalBaseFuncs); }
__declspec(dllexport) int ProbeQueryBaseTrust(const wchar_t* path) {
  return QueryBaseLibraryFileTrust(g_vantalBaseFuncs, path);
}
// The three out pointers are written without a check, so none may be null.
__declspec(dllexport) int ProbeBaseState(int* tried, int* bound, int* tableCount) {
  *tried = g_vantalBaseFuncs.tried;
  *bound = g_vantalBaseFuncs.bound;
  *tableCount = static_cast<int>(g_vantalBaseFuncs.table.count);
  return g_vantalBaseFuncs.module != nullptr;
}
__declspec(dllexport) HRESULT ProbeBindPluginKernel() { return BindPluginKernel(); }
__declspec(dllexport) int ProbeEnsurePluginKernel() { return EnsurePluginKernel() ? 1 : 0; }
__declspec(dllexport) void ProbeShutdownPluginKernel() { ShutdownPluginKernel(); }
__declspec(dllexport) int ProbeKernelBound() { return g_pfnWbxPlugin != nullptr; }

// The window and message are set before Start so the fetch has them from the beginning. If Start
// fails, the object is deleted here and null is returned. Otherwise the caller owns it and gives
// it back through ProbeDestroyFetch, which deletes it in the module that allocated it.
__declspec(dllexport) DescriptionFetch* ProbeStartFetch(HWND target, UINT message) {
  auto* fetch = new DescriptionFetch;
  fetch->targetWindow = target;
  fetch->message = message;
  if (!fetch->Start()) {
    delete fetch;
    return nullptr;
  }
  return fetch;
}
__declspec(dllexport) HANDLE ProbeFetchThread(DescriptionFetch* f) { return f->thread; }
__declspec(dllexport) int ProbeFetchCount(DescriptionFetch* f) { return f->count; }
__declspec(dllexport) void ProbeDestroyFetch(DescriptionFetch* f) { delete f; }

}  // extern "C"
