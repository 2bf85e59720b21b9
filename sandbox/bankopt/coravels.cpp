// "WbxCoravels.dll", the suite's advanced utilities: the default browser and
// the safety monitor's state, answered from "WbxCoravels.txt" beside it
// (default=, morvanefiles=, sefiles=, morvane=; default missing: the call fails).
#include <windows.h>
#include <oleauto.h>

#include "sandbox/common/journal.h"

namespace {
BOOL Flag(const char* key) { return Answer(L"WbxCoravels.txt", key) == L"1"; }
}  // namespace

extern "C" __declspec(dllexport) BOOL __stdcall GetDefaultProgress(BSTR* out) {
  if (!out) return FALSE;
  std::wstring d = Answer(L"WbxCoravels.txt", "default");
  if (d.empty()) return FALSE;
  *out = SysAllocString(d.c_str());
  return *out != nullptr;
}
extern "C" __declspec(dllexport) BOOL __stdcall IsMorvaneFilesOk() { return Flag("morvanefiles"); }
extern "C" __declspec(dllexport) BOOL __stdcall IsSeFilesOk() { return Flag("sefiles"); }
extern "C" __declspec(dllexport) BOOL __stdcall IsMorvaneOk() { return Flag("morvane"); }
