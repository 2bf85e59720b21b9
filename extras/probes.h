// System and disk probes of the hardware survey: OS display name, DirectX
// version, enclosure, maker and model, first disk caption, fixed drive
// space, the single rotating disk and its IDENTIFY data. Stateless but for
// the identify method, chosen once per process. They run on the survey's
// worker thread (COM initialised) and fail quietly: 0, false or empty.
//
// Disk devices, WMI and DxDiag go through replaceable functions, so tests
// feed fixture answers (Wine has neither S.M.A.R.T. data nor the WMI
// classes with realistic values).
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <stdint.h>

#include <string>

#include "platform/hookslot.h"

// --- OS name -------------------------------------------------------------------

// What the OS name is built from.
struct OsNameFacts {
  OSVERSIONINFOEXW version;
  WORD architecture;  // PROCESSOR_ARCHITECTURE_*
  DWORD productType;  // GetProductInfo's answer, 0 when it is missing
  int serverR2;       // GetSystemMetrics(SM_SERVERR2)
};

// The display name into `out` (at most 255 characters, longer parts cut);
// false and empty for a platform other than NT or a major version of 4 or
// less.
bool BuildOsDisplayName(const OsNameFacts& facts, wchar_t (&out)[256]);
// The facts of the running system (the true version of COSVersionCheck).
OsNameFacts GetRunningOsFacts();
std::wstring GetOsDisplayName();

// --- DxDiag and WMI ------------------------------------------------------------

// "DirectX 9.0c (4.09.0000.0904)" -> "DirectX 9.0c"; empty on failure.
std::wstring GetDirectXVersion();

// One object of a WMI answer: reads a property into `value` (VT_EMPTY on
// entry), which the caller clears.
class WmiObject {
 public:
  virtual HRESULT Get(const wchar_t* property, VARIANT* value) = 0;

 protected:
  ~WmiObject() = default;
};
// Runs the query and hands out one object after the other until `visit`
// returns false; false when a step before the enumeration failed.
typedef bool (*WmiVisitFn)(void* context, WmiObject& object);
typedef bool (*WmiQueryFn)(const wchar_t* ns, const wchar_t* query, WmiVisitFn visit, void* context);

// 0 not determined, 1 not portable, 2 portable.
int QueryChassisKind();
bool QueryComputerMakerAndModel(std::wstring& maker, std::wstring& model);
std::wstring QueryFirstDiskCaption();

// --- Drives and disks ------------------------------------------------------------

// Adds the sizes and the caller's free bytes of every fixed drive.
bool SumFixedDriveSpace(uint64_t& totalBytes, uint64_t& freeBytes);
// True when every fixed volume lies on one disk that reports a rotation rate
// other than 0 (none) and 1 (not rotating).
bool FindSingleRotatingDisk(uint32_t& rotationRate, uint32_t& diskNumber);
uint32_t GetRotationRate(uint8_t diskNumber);
// 0 none, 1 ATA pass-through, 2 IDE pass-through; chosen once per process.
int SelectIdentifyMethod();
bool ReadIdentifyData(uint32_t diskNumber, uint8_t (&out)[512]);

// Device access the disk probes and the S.M.A.R.T. reader go through.
struct DiskDeviceOps {
  // CreateFileW with OPEN_EXISTING and read/write sharing.
  HANDLE (*open)(const wchar_t* path, DWORD access, DWORD flags);
  BOOL (*control)(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
  BOOL (*close)(HANDLE device);
  // Logical drive roots ("C:\\" ...), double-NUL list like
  // GetLogicalDriveStringsW, and the drive type of a root.
  DWORD (*driveStrings)(DWORD size, wchar_t* buffer);
  UINT (*driveType)(const wchar_t* root);
  BOOL (*freeSpace)(const wchar_t* root, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total, ULARGE_INTEGER* free);
};
const DiskDeviceOps& DiskDevices();

// Test seams; NULL: the system's own.
HookSlot<const DiskDeviceOps*>& DiskDeviceOpsForTesting();
HookSlot<WmiQueryFn>& WmiQueryForTesting();
typedef bool (*DxDiagQueryFn)(std::wstring& longVersion);
HookSlot<DxDiagQueryFn>& DxDiagQueryForTesting();
// The version the identify method is chosen from (NULL: GetVersionExW; the
// record must outlive its installation), and forgetting the choice, so that
// the next read chooses again.
HookSlot<const OSVERSIONINFOEXW*>& IdentifyVersionForTesting();
void ResetIdentifyMethodForTesting();
