// "WbxCoravels.dll", the suite's advanced utilities: the default browser,
// the safety monitor's state, the environment flags and the entries that
// have a property, answered from "WbxCoravels.txt" beside it (default=,
// morvanefiles=, sefiles=, morvane=, vokenv=, zunenv=, match.<property>=
// entry names, comma-separated, any case; default missing: the call fails).
// A test may hand it the answer lines instead (SandboxCoravelsAnswers). The
// variant built with CORAVELS_VOK_QUERY also exports "IsCanVokQuery".
#include <windows.h>
#include <oleauto.h>

#include <new>
#include <string>

#include "iface/engine/startopt.h"
#include "sandbox/common/journal.h"

namespace {

SRWLOCK g_lock = SRWLOCK_INIT;
std::string* g_answers = nullptr;  // under the lock; NULL: the file answers

std::wstring Lookup(const char* key) {
  AcquireSRWLockShared(&g_lock);
  const bool given = g_answers != nullptr;
  std::wstring value = given ? AnswerIn(*g_answers, key) : std::wstring();
  ReleaseSRWLockShared(&g_lock);
  return given ? value : Answer(L"WbxCoravels.txt", key);
}

BOOL Flag(const char* key) { return Lookup(key) == L"1"; }

bool Listed(const std::wstring& list, const wchar_t* name) {
  size_t at = 0;
  while (at <= list.size()) {
    size_t comma = list.find(L',', at);
    if (comma == std::wstring::npos) comma = list.size();
    std::wstring one = list.substr(at, comma - at);
    if (!one.empty() && lstrcmpiW(one.c_str(), name) == 0) return true;
    at = comma + 1;
  }
  return false;
}

}  // namespace

extern "C" __declspec(dllexport) BOOL __stdcall GetDefaultProgress(BSTR* out) {
  if (!out) return FALSE;
  std::wstring d = Lookup("default");
  if (d.empty()) return FALSE;
  *out = SysAllocString(d.c_str());
  return *out != nullptr;
}
extern "C" __declspec(dllexport) BOOL __stdcall IsMorvaneFilesOk() { return Flag("morvanefiles"); }
extern "C" __declspec(dllexport) BOOL __stdcall IsSeFilesOk() { return Flag("sefiles"); }
extern "C" __declspec(dllexport) BOOL __stdcall IsMorvaneOk() { return Flag("morvane"); }
extern "C" __declspec(dllexport) int __stdcall IsVokEnv() { return Flag("vokenv"); }
extern "C" __declspec(dllexport) int __stdcall IsZunEnv() { return Flag("zunenv"); }

#ifdef CORAVELS_VOK_QUERY
// Offered only by the variant: callers test that it exists.
extern "C" __declspec(dllexport) int __stdcall IsCanVokQuery() { return 1; }
#endif

// Non-zero when the entry's name is among those listed for the property.
extern "C" __declspec(dllexport) int __stdcall IsPropertyMatch(IStUpInfo* info, IStUpInfoEx*, const wchar_t* property) {
  if (!info || !property) return 0;
  std::string key = "match.";
  for (const wchar_t* p = property; *p; ++p) key += static_cast<char>(*p < 0x80 ? *p : '?');
  const std::wstring list = Lookup(key.c_str());
  if (list.empty()) return 0;
  IStUpText* name = nullptr;
  int match = 0;
  if (SUCCEEDED(info->GetName(&name)) && name) {
    const wchar_t* text = name->GetText();
    match = text && Listed(list, text) ? 1 : 0;
    name->Release();
  }
  return match;
}

// Test export: answer these lines ("key=value", '\n' between them) instead
// of the file's; NULL goes back to the file.
extern "C" __declspec(dllexport) void __stdcall SandboxCoravelsAnswers(const char* lines) {
  std::string* given = nullptr;
  if (lines) given = new (std::nothrow) std::string(lines);
  AcquireSRWLockExclusive(&g_lock);
  std::string* old = g_answers;
  g_answers = given;
  ReleaseSRWLockExclusive(&g_lock);
  delete old;
}
