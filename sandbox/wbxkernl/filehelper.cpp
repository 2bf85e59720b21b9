// Object 81 switches the calling thread's 32-bit file-system redirection
// with the system's own calls; on a system without WOW64 it needs none and
// switching succeeds without doing anything, as the suite's kernel does.
//
// Object 24 turns a text into its ANSI form with the system's default code
// page; the suite uses it for the names of hardware parts, which its kernel
// tidies before they are shown.
#include "sandbox/wbxkernl/filehelper.h"
#include "sandbox/common/comobject.h"

#include <windows.h>

#include <new>
#include <string>

namespace {

typedef BOOL(WINAPI* PFN_IsWow64Process)(HANDLE, PBOOL);
typedef BOOL(WINAPI* PFN_Wow64Disable)(PVOID*);
typedef BOOL(WINAPI* PFN_Wow64Revert)(PVOID);

FARPROC Kernel32Proc(const char* name) { return GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name); }

bool RunsUnderWow64() {
  auto isWow64 = reinterpret_cast<PFN_IsWow64Process>(Kernel32Proc("IsWow64Process"));
  BOOL wow64 = FALSE;
  return isWow64 && isWow64(GetCurrentProcess(), &wow64) && wow64;
}

class CFileHelper final : public CCountedObject<IWbxFileHelper> {
 public:
  int32_t WBX_CALL Kind() override { return kWbxFileHelper; }
  int32_t WBX_CALL IsRedirectionNeeded() override { return RunsUnderWow64() ? 1 : 0; }
  int32_t WBX_CALL DisableRedirection(void** savedState) override {
    if (!savedState) return 0;
    *savedState = nullptr;
    if (!RunsUnderWow64()) return 1;
    auto disable = reinterpret_cast<PFN_Wow64Disable>(Kernel32Proc("Wow64DisableWow64FsRedirection"));
    return disable && disable(savedState) ? 1 : 0;
  }
  int32_t WBX_CALL RevertRedirection(void* savedState) override {
    if (!RunsUnderWow64()) return 1;
    auto revert = reinterpret_cast<PFN_Wow64Revert>(Kernel32Proc("Wow64RevertWow64FsRedirection"));
    return revert && revert(savedState) ? 1 : 0;
  }
};

class CConvertedText final : public CCountedObject<IWbxConvertedText> {
 public:
  explicit CConvertedText(std::string text) : m_text(std::move(text)) {}
  int32_t WBX_CALL Kind() override { return 25; }
  const char* WBX_CALL GetText() override { return m_text.c_str(); }

 private:
  std::string m_text;
};

class CTextConverter final : public CCountedObject<IWbxTextConverter> {
 public:
  int32_t WBX_CALL Kind() override { return kWbxTextConverter; }
  int32_t WBX_CALL Convert(const wchar_t* text, IWbxConvertedText** out) override {
    if (!out) return 0;
    *out = nullptr;
    if (!text) return 0;
    // Surrounding blanks are what the hardware names carry from their
    // fixed-width firmware fields.
    std::wstring trimmed(text);
    size_t first = trimmed.find_first_not_of(L" \t");
    if (first == std::wstring::npos) return 0;
    trimmed = trimmed.substr(first, trimmed.find_last_not_of(L" \t") - first + 1);
    int n = WideCharToMultiByte(CP_ACP, 0, trimmed.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return 0;
    std::string narrow(size_t(n - 1), '\0');
    WideCharToMultiByte(CP_ACP, 0, trimmed.c_str(), -1, &narrow[0], n, nullptr, nullptr);
    *out = new (std::nothrow) CConvertedText(std::move(narrow));
    return *out ? 1 : 0;
  }
};

}  // namespace

HRESULT CreateFileHelperObject(IWbxPlugin** out) {
  *out = new (std::nothrow) CFileHelper;
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CreateTextConverterObject(IWbxPlugin** out) {
  *out = new (std::nothrow) CTextConverter;
  return *out ? S_OK : E_OUTOFMEMORY;
}
