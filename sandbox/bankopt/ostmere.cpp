// "ostmere.dll", the default-program lock: a manager over three programs of
// kinds -39, -50 and 7; the http association of the -50 one is
// "VantalseHTML". Every call is journalled in "ostmere.log".
#include <windows.h>

#include <string>

#include "sandbox/common/journal.h"

namespace {

void Log(const std::wstring& line) { Journal(L"ostmere.log", line); }

// Callers receive this as a bare pointer and reach the methods by their vtable position, so the
// order of the virtuals must not change.
struct Manager {
  virtual void __stdcall Initialize() { Log(L"Initialize"); }
  virtual HRESULT __stdcall Open(LONG reserved) {
    Log(L"Open " + std::to_wstring(reserved));
    return S_OK;
  }
  virtual void __stdcall Release() {
    Log(L"Release");
    // There is no count: the first Release destroys the object.
    delete this;
  }
  virtual HRESULT __stdcall LockDefault(LONG reserved, LONG kind) {
    Log(L"LockDefault " + std::to_wstring(reserved) + L" " + std::to_wstring(kind));
    return S_OK;
  }
  virtual LONG __stdcall GetProgramCount(LONG) { return 3; }
  virtual LONG __stdcall GetProgramKind(LONG, LONG index) {
    static const LONG kinds[] = {-39, -50, 7};
    // An index outside 0 to 2 gives 0, which is none of the kinds.
    return index >= 0 && index < 3 ? kinds[index] : 0;
  }
  virtual BYTE __stdcall QueryAssociation(LONG, LONG index, const wchar_t* protocol, wchar_t* a, wchar_t* b,
                                          LONG size) {
    Log(L"QueryAssociation " + std::to_wstring(index) + L" " + (protocol ? protocol : L""));
    // Index 1 is where kinds has -50. The size counts characters: the longer text, "VantalseHTML",
    // needs 13 with its terminator, so 16 holds either one uncut.
    if (index != 1 || !a || !b || size < 16) return 0;
    lstrcpynW(a, L"Vantalse", size);
    lstrcpynW(b, L"VantalseHTML", size);
    return 1;
  }
  virtual ~Manager() = default;
};

}  // namespace

extern "C" __declspec(dllexport) void* __stdcall CreateDefaultProgramManager() {
  Log(L"CreateDefaultProgramManager");
  // The caller owns the object and ends it through Release, which deletes it inside this module.
  return new Manager;
}
