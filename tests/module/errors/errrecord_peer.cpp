// A second module of the suite in the test process: it links the error
// records on its own and so attaches to the context the test exe made.
#include <windows.h>

#include "module/errors/VNTL.h"

extern "C" {

__declspec(dllexport) DWORD PeerRecordAppError(DWORD code, const wchar_t* text) {
  return VN_APP_ERROR(code, L"%s", text);
}

__declspec(dllexport) DWORD PeerFormat(const wchar_t** line) { return FormatErrorRecord(line); }

__declspec(dllexport) SharedErrorContext* PeerContext() { return ErrorContextOfModule(); }

__declspec(dllexport) int PeerThreadCount() { return ErrorContextThreadCount(); }

}  // extern "C"
