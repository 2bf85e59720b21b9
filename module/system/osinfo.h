// What the module knows about the Windows version it runs on.
#pragma once

#include <windows.h>

// Coarse OS classes the module's features are switched on.
enum OsClass {
  kOsOther = 0,        // 2000 and older, or unknown
  kOsXP = 1,           // 5.1
  kOsServer2003 = 2,   // 5.2 (also XP x64)
  kOsVista = 3,        // 6.0 workstation
  kOsServer6 = 4,      // any server of major version 6
  kOsWin7 = 5,         // 6.1 workstation
  kOsWin8OrLater = 6,  // 6.2+ workstation, or any major version above 6
};

enum Wow64State {
  kWow64No = 0,  // native, or IsWow64Process is missing
  kWow64Yes = 1,
  kWow64Unknown = 2,  // IsWow64Process failed
};

// Layout is fixed: all fields 32-bit, in this order.
struct OsInfo {
  int osClass;
  DWORD major;  // as GetVersionExW reports, without correction
  DWORD minor;
  DWORD build;
  DWORD spMajor;
  DWORD spMinor;
  int wow64;
};
static_assert(sizeof(OsInfo) == 28, "OsInfo layout");

// productType is OSVERSIONINFOEXW::wProductType (VER_NT_WORKSTATION, ...).
int ClassifyOs(DWORD major, DWORD minor, BYTE productType);

// Built on first use; not synchronised, every builder computes the same.
const OsInfo* GetOsInfo();

// One instance of T per process, built by T::Load on first use. The first
// caller builds; callers arriving meanwhile wait until it is done.
template <class T>
class static_singleton_base {
 public:
  static T* GetInstance() {
    static T instance;
    static volatile LONG state = 0;  // 0 not built, 1 building, 2 ready
    if (state != 2) {
      if (InterlockedCompareExchange(&state, 1, 0) == 0) {
        instance.Load();
        InterlockedExchange(&state, 2);
      } else {
        while (state != 2) Sleep(1);
      }
    }
    return &instance;
  }

 protected:
  static_singleton_base() = default;
  virtual ~static_singleton_base() = default;
  static_singleton_base(const static_singleton_base&) = delete;
  static_singleton_base& operator=(const static_singleton_base&) = delete;
};

// The real OS version. GetVersionExW reports 6.2 to processes without a
// compatibility manifest, so Load asks RtlGetVersion, or failing that reads
// the kernel file's version.
class COSVersionCheck : public static_singleton_base<COSVersionCheck> {
 public:
  enum { kNotLoaded = -1, kAsReported = 0, kCorrected = 1 };

  int corrected() const { return corrected_; }
  const OSVERSIONINFOEXW& version() const { return version_; }

 private:
  friend class static_singleton_base<COSVersionCheck>;
  COSVersionCheck();
  void Load();

  int corrected_;
  OSVERSIONINFOEXW version_;
};

// Load's decision. `version` holds the GetVersionExW result on entry and the
// chosen version on return; `rtl` is RtlGetVersion's result (NULL when it is
// missing or failed), `kernel` the kernel file's fixed info (NULL when it
// could not be read). Returns the `corrected` state.
int CorrectOsVersion(OSVERSIONINFOEXW& version, const OSVERSIONINFOEXW* rtl, const VS_FIXEDFILEINFO* kernel);

// Fixed file info of `path`, read only from a version resource that is small
// enough (GetFileVersionInfoSizeW below 4160 bytes) to be a kernel's.
bool ReadSmallFixedFileInfo(const wchar_t* path, VS_FIXEDFILEINFO& out);

bool IsWindows81Version(DWORD major, DWORD minor);
bool IsWindows10Version(DWORD major, DWORD minor);  // 6.4 was 10's preview number

// On the corrected version.
bool IsWindows81();
bool IsWindows10();
