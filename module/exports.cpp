// The module's exported surface. Hosts look every name up, so the entries
// with nothing to do still exist and answer a constant.
#include <windows.h>

extern "C" {

// Pages that this module no longer provides: hosts get no window.
__declspec(dllexport) int __stdcall CraeteVeloxHistoryPage(int) { return 0; }
__declspec(dllexport) int __stdcall CraeteVeloxRunPage(int) { return 0; }
__declspec(dllexport) int CreateDlgOptimizeConfirm() { return 0; }
__declspec(dllexport) int CreateDlgOptimizeConfirm2() { return 0; }

// Set-up and tear-down happen with the windows and pages themselves.
__declspec(dllexport) int InitVeloxOpt() { return 1; }
__declspec(dllexport) int InitVeloxOptimizePage() { return 1; }
__declspec(dllexport) int InitVeloxBoottimePage() { return 1; }
__declspec(dllexport) int InitVeloxHistoryPage() { return 1; }
__declspec(dllexport) int InitVeloxRunPage() { return 1; }
__declspec(dllexport) int UnInitVeloxOpt() { return 1; }
__declspec(dllexport) int UninitVeloxOptimizePage() { return 1; }
__declspec(dllexport) int UninitVeloxBoottimePage() { return 1; }
__declspec(dllexport) int UninitVeloxHistoryPage() { return 1; }
__declspec(dllexport) int UninitVeloxRunPage() { return 1; }
__declspec(dllexport) int UIVOKOptimize() { return 1; }
__declspec(dllexport) int UIMayRemanent() { return 1; }

}  // extern "C"
