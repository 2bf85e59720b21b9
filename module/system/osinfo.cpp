/*
 * Finds the Windows version in two separate ways. GetOsInfo keeps what GetVersionExW reports, plus
 * an OS class and the WOW64 state; COSVersionCheck starts from the same report but replaces it
 * when RtlGetVersion or the kernel file shows a higher version. IsWindows81 and IsWindows10 use
 * the second, so the two can disagree: where 10.0 is reported as 6.2, GetOsInfo says 6.2 and
 * IsWindows10 is true.
 */
#include "module/system/osinfo.h"

#include <shlobj.h>
#include <shlwapi.h>

#include "platform/atlstr.h"

namespace {

// Kernel version resources are about 2 KB; anything larger is not one.
const DWORD kMaxKernelVersionInfo = 4160;

// A null module gives null too, so callers test one pointer for a missing DLL and a missing export
// alike.
template <class Fn>
Fn GetProc(HMODULE module, const char* name) {
  if (!module) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Versions compare as major*10+minor, in 64 bits so that no input wraps.
unsigned long long VersionKey(DWORD major, DWORD minor) { return static_cast<unsigned long long>(major) * 10 + minor; }

int QueryWow64() {
  typedef BOOL(WINAPI * IsWow64ProcessFn)(HANDLE, PBOOL);
  IsWow64ProcessFn isWow64 = GetProc<IsWow64ProcessFn>(GetModuleHandleW(L"kernel32.dll"), "IsWow64Process");
  if (!isWow64) return kWow64No;
  BOOL wow64 = FALSE;
  if (!isWow64(GetCurrentProcess(), &wow64)) return kWow64Unknown;
  return wow64 ? kWow64Yes : kWow64No;
}

void BuildOsInfo(OsInfo& info) {
  OSVERSIONINFOEXW v = {};
  v.dwOSVersionInfoSize = sizeof v;
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v))) {
    // All zeros make ClassifyOs return kOsOther.
    v = OSVERSIONINFOEXW();
  }
  info.osClass = ClassifyOs(v.dwMajorVersion, v.dwMinorVersion, v.wProductType);
  info.major = v.dwMajorVersion;
  info.minor = v.dwMinorVersion;
  info.build = v.dwBuildNumber;
  info.spMajor = v.wServicePackMajor;
  info.spMinor = v.wServicePackMinor;
  info.wow64 = QueryWow64();
}

const COSVersionCheck* VersionCheck() {
  static const COSVersionCheck* check = nullptr;
  if (!check) check = COSVersionCheck::GetInstance();
  return check;
}

}  // namespace

// The product type counts only for major version 6: 6.1 is kOsWin7 on a workstation and kOsServer6
// on a server, but a 10.0 server is kOsWin8OrLater.
int ClassifyOs(DWORD major, DWORD minor, BYTE productType) {
  if (major == 5) {
    if (minor == 1) return kOsXP;
    if (minor >= 2) return kOsServer2003;
    return kOsOther;
  }
  if (major == 6) {
    if (productType != VER_NT_WORKSTATION) return kOsServer6;
    if (minor == 0) return kOsVista;
    if (minor == 1) return kOsWin7;
    return kOsWin8OrLater;
  }
  if (major > 6) return kOsWin8OrLater;
  return kOsOther;
}

const OsInfo* GetOsInfo() {
  static bool built = false;
  static OsInfo info;
  if (!built) {
    BuildOsInfo(info);
    built = true;
  }
  return &info;
}

COSVersionCheck::COSVersionCheck() : corrected_(kNotLoaded), version_() {
  version_.dwOSVersionInfoSize = sizeof version_;
}

void COSVersionCheck::Load() {
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version_))) {
    // A zero version has key 0, so any real version found below replaces it.
    version_ = OSVERSIONINFOEXW();
    version_.dwOSVersionInfoSize = sizeof version_;
  }

  // RtlGetVersion is not subject to the compatibility shims.
  typedef LONG(WINAPI * RtlGetVersionFn)(OSVERSIONINFOEXW*);
  RtlGetVersionFn rtlGetVersion = GetProc<RtlGetVersionFn>(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
  OSVERSIONINFOEXW rtl = {};
  rtl.dwOSVersionInfoSize = sizeof rtl;
  // 0 is STATUS_SUCCESS. With an answer from here the kernel file is not read at all.
  if (rtlGetVersion && rtlGetVersion(&rtl) == 0) {
    corrected_ = CorrectOsVersion(version_, &rtl, nullptr);
    return;
  }

  wchar_t system[MAX_PATH] = {};
  // Leaving early keeps corrected_ at kNotLoaded and version_ as GetVersionExW gave it.
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_SYSTEM, nullptr, SHGFP_TYPE_CURRENT, system))) return;
  CString kernelPath(system);
  kernelPath += L"\\ntoskrnl.exe";
  VS_FIXEDFILEINFO kernel;
  if (!ReadSmallFixedFileInfo(kernelPath, kernel)) return;
  corrected_ = CorrectOsVersion(version_, nullptr, &kernel);
}

int CorrectOsVersion(OSVERSIONINFOEXW& version, const OSVERSIONINFOEXW* rtl, const VS_FIXEDFILEINFO* kernel) {
  unsigned long long reported = VersionKey(version.dwMajorVersion, version.dwMinorVersion);
  if (rtl) {
    if (VersionKey(rtl->dwMajorVersion, rtl->dwMinorVersion) <= reported) return COSVersionCheck::kAsReported;
    version = *rtl;
    return COSVersionCheck::kCorrected;
  }
  if (!kernel) return COSVersionCheck::kNotLoaded;
  // Each half packs two 16-bit numbers: 0x000A0000 gives major 10, minor 0.
  DWORD major = HIWORD(kernel->dwProductVersionMS);
  DWORD minor = LOWORD(kernel->dwProductVersionMS);
  if (VersionKey(major, minor) <= reported) return COSVersionCheck::kAsReported;
  version.dwMajorVersion = major;
  version.dwMinorVersion = minor;
  // Only major, minor and build come from the file; service pack and product type stay as
  // reported.
  version.dwBuildNumber = HIWORD(kernel->dwProductVersionLS);
  return COSVersionCheck::kCorrected;
}

bool ReadSmallFixedFileInfo(const wchar_t* path, VS_FIXEDFILEINFO& out) {
  if (!path || !*path) return false;
  DWORD attrs = GetFileAttributesW(path);
  if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY)) return false;
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  // This limit also keeps the block within the fixed buffer below: 4159 bytes pass, 4160 do not.
  if (size == 0 || size >= kMaxKernelVersionInfo) return false;
  BYTE data[kMaxKernelVersionInfo] = {};
  if (!GetFileVersionInfoW(path, 0, size, data)) return false;
  void* fixed = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(data, L"\\", &fixed, &len) || !fixed || len < sizeof(VS_FIXEDFILEINFO)) return false;
  // `fixed` points into the local buffer, so the struct is copied out before returning.
  out = *static_cast<const VS_FIXEDFILEINFO*>(fixed);
  return true;
}

bool IsWindows81Version(DWORD major, DWORD minor) { return major == 6 && minor == 3; }

bool IsWindows10Version(DWORD major, DWORD minor) { return (major == 6 && minor == 4) || (major == 10 && minor == 0); }

bool IsWindows81() {
  OSVERSIONINFOEXW v = VersionCheck()->version();
  return IsWindows81Version(v.dwMajorVersion, v.dwMinorVersion);
}

bool IsWindows10() {
  OSVERSIONINFOEXW v = VersionCheck()->version();
  return IsWindows10Version(v.dwMajorVersion, v.dwMinorVersion);
}
