/*
 * Answers hardware and system questions: OS name, DirectX version, enclosure, maker and model,
 * disk caption, fixed-drive space, and whether the fixed drives share one rotating disk. WMI
 * answers come from one query runner that passes objects to a visitor, which fills a context and
 * says whether to go on. The disk search goes from drive roots to volumes to a disk number, then
 * to that disk's identify data. WMI, DxDiag and device calls go through slots that use the real
 * implementation when empty. COM is not initialised here, so the calling thread must do that
 * before the WMI and DirectX queries. Failed lookups come back as false, 0 or empty text.
 */
#include "extras/probes.h"

#include <initguid.h>

#include <dxdiag.h>
#include <ntddscsi.h>
#include <wbemcli.h>
#include <winioctl.h>

#include <set>

#include "extras/diskcore.h"
#include "module/system/osinfo.h"
#include "platform/atlcom.h"

namespace {

// --- default device access ----------------------------------------------------

HANDLE WINAPI_OpenDevice(const wchar_t* path, DWORD access, DWORD flags) {
  // Volumes and physical drives are normally in use by the system, so the open must share both
  // reading and writing or it would fail with a sharing violation.
  return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
}
BOOL ControlDevice(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
  // No OVERLAPPED is passed, so the handle must be opened without FILE_FLAG_OVERLAPPED. The
  // callers below pass 0 as flags, which keeps the request synchronous.
  return DeviceIoControl(device, code, in, inSize, out, outSize, returned, nullptr);
}
BOOL CloseDevice(HANDLE device) { return CloseHandle(device); }
DWORD DriveStrings(DWORD size, wchar_t* buffer) { return GetLogicalDriveStringsW(size, buffer); }
UINT DriveType(const wchar_t* root) { return GetDriveTypeW(root); }
BOOL FreeSpace(const wchar_t* root, ULARGE_INTEGER* caller, ULARGE_INTEGER* total, ULARGE_INTEGER* free) {
  return GetDiskFreeSpaceExW(root, caller, total, free);
}

const DiskDeviceOps kSystemDevices = {WINAPI_OpenDevice, ControlDevice, CloseDevice,
                                      DriveStrings,      DriveType,     FreeSpace};
HookSlot<const DiskDeviceOps*> g_devices;  // NULL: kSystemDevices

// --- WMI --------------------------------------------------------------------------

class WbemObject final : public WmiObject {
 public:
  // Borrows the pointer without adding a reference, so the wrapper is valid only while the query
  // loop holds the object. A visitor must copy what it needs and not keep the wrapper.
  explicit WbemObject(IWbemClassObject* object) : m_object(object) {}
  HRESULT Get(const wchar_t* property, VARIANT* value) override {
    return m_object->Get(property, 0, value, nullptr, nullptr);
  }

 private:
  IWbemClassObject* m_object;
};

// Returns true once WMI has accepted the query, even if no object follows. Because the query
// returns immediately, later errors appear only in the fetch loop and simply end it. A caller that
// needs a result must therefore check what its visitor stored.
bool RunWbemQuery(const wchar_t* ns, const wchar_t* query, WmiVisitFn visit, void* context) {
  CComPtr<IWbemLocator> locator;
  CComPtr<IWbemServices> services;
  CComPtr<IEnumWbemClassObject> objects;
  bool ok = false;
  BSTR nsText = SysAllocString(ns);
  BSTR language = SysAllocString(L"WQL");
  BSTR queryText = SysAllocString(query);
  // The steps depend on each other, and the first failure skips the rest. The maximum-wait flag
  // bounds the connection attempt, which could otherwise block indefinitely on a broken WMI
  // service. The proxy blanket must be set before the query, since WMI needs the impersonation
  // level to act for the caller.
  if (nsText && language && queryText &&
      SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                 reinterpret_cast<void**>(&locator))) &&
      SUCCEEDED(locator->ConnectServer(nsText, nullptr, nullptr, nullptr, WBEM_FLAG_CONNECT_USE_MAX_WAIT, nullptr,
                                       nullptr, &services)) &&
      SUCCEEDED(CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)) &&
      SUCCEEDED(services->ExecQuery(language, queryText, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                    &objects))) {
    ok = true;
    for (;;) {
      // Declared inside the loop so that each object is released before the next one is fetched.
      CComPtr<IWbemClassObject> object;
      ULONG got = 0;
      // Each step waits at most 2 s: a stuck provider must not hold the survey.
      HRESULT hr = objects->Next(2000, 1, &object, &got);
      // The timeout and the end of the list are success codes, not failures, so the count has to
      // be tested as well as the HRESULT.
      if (FAILED(hr) || got == 0 || !object) break;
      WbemObject wrapped(object);
      if (!visit(context, wrapped)) break;
    }
  }
  SysFreeString(nsText);
  SysFreeString(language);
  SysFreeString(queryText);
  return ok;
}

HookSlot<WmiQueryFn> g_wmiQuery;  // NULL: RunWbemQuery
WmiQueryFn WmiQuery() {
  WmiQueryFn query = g_wmiQuery.Get();
  return query ? query : RunWbemQuery;
}

// --- DxDiag ----------------------------------------------------------------------

bool QueryDxDiag(std::wstring& longVersion) {
  CComPtr<IDxDiagProvider> provider;
  CComPtr<IDxDiagContainer> root;
  CComPtr<IDxDiagContainer> system;
  bool ok = false;
  if (SUCCEEDED(CoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_INPROC_SERVER, IID_IDxDiagProvider,
                                 reinterpret_cast<void**>(&provider)))) {
    DXDIAG_INIT_PARAMS params = {};
    params.dwSize = sizeof(params);
    params.dwDxDiagHeaderVersion = DXDIAG_DX9_SDK_VERSION;
    // Driver signature checks can be slow and may go online for certificates; the version text
    // does not need them.
    params.bAllowWHQLChecks = FALSE;
    params.pReserved = nullptr;
    if (SUCCEEDED(provider->Initialize(&params)) && SUCCEEDED(provider->GetRootContainer(&root)) &&
        SUCCEEDED(root->GetChildContainer(L"DxDiag_SystemInfo", &system))) {
      VARIANT value;
      VariantInit(&value);
      if (SUCCEEDED(system->GetProp(L"szDirectXVersionLongEnglish", &value)) && value.vt == VT_BSTR &&
          SUCCEEDED(VariantChangeType(&value, &value, 0, VT_BSTR))) {
        longVersion = value.bstrVal ? value.bstrVal : L"";
        ok = true;
      }
      // Runs whether or not the property had the expected type, so a value of another type is
      // released too.
      VariantClear(&value);
    }
  }
  return ok;
}

HookSlot<DxDiagQueryFn> g_dxDiag;  // NULL: QueryDxDiag
DxDiagQueryFn DxDiagQuery() {
  DxDiagQueryFn query = g_dxDiag.Get();
  return query ? query : QueryDxDiag;
}

// --- identify method ---------------------------------------------------------------

INIT_ONCE g_methodOnce = INIT_ONCE_STATIC_INIT;
int g_method = 0;
HookSlot<const OSVERSIONINFOEXW*> g_methodVersion;

// Runs once under g_methodOnce. If the extended version structure is refused, it tries again with
// the smaller size. When both calls fail it still returns TRUE, so the choice counts as made and
// is not retried: g_method keeps its value, initially 0, and ReadIdentifyData goes straight to its
// SMART request.
BOOL CALLBACK ChooseMethod(PINIT_ONCE, PVOID, PVOID*) {
  OSVERSIONINFOEXW v = {};
  if (const OSVERSIONINFOEXW* test = g_methodVersion.Get()) {
    v = *test;
  } else {
    v.dwOSVersionInfoSize = sizeof(v);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v))) {
      v.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
      if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v))) return TRUE;
    }
#pragma GCC diagnostic pop
  }
  g_method = SelectIdentifyMethodFor(v.dwMajorVersion, v.dwMinorVersion, v.szCSDVersion);
  return TRUE;
}

// --- OS name parts -----------------------------------------------------------------

void Append(wchar_t (&out)[256], const wchar_t* text) {
  size_t n = wcslen(out);
  for (; *text && n < 255; ++text) out[n++] = *text;
  out[n] = 0;
}

const wchar_t* EditionOfProductType(DWORD type) {
  switch (type) {
    case 1:
      return L"Ultimate Edition";
    case 2:
      return L"Home Basic Edition";
    case 3:
      return L"Home Premium Edition";
    case 4:
    case 10:
      return L"Enterprise Edition";
    case 6:
      return L"Business Edition";
    case 7:
      return L"Standard Edition";
    case 8:
      return L"Datacenter Edition";
    case 9:
      return L"Small Business Server";
    case 11:
      return L"Starter Edition";
    case 12:
      return L"Datacenter Edition (core installation)";
    case 13:
      return L"Standard Edition (core installation)";
    case 14:
      return L"Enterprise Edition (core installation)";
    case 15:
      return L"Enterprise Edition for Itanium-based Systems";
    case 17:
      return L"Web Server Edition";
    case 18:
      return L"Cluster Server Edition";
    case 25:
      return L"Small Business Server Premium Edition";
    // Unlisted types, including the 0 left when no product type could be read, give an empty
    // string rather than null, so the result can go straight to Append.
    default:
      return L"";
  }
}

const wchar_t* ServerEdition2003(const OsNameFacts& f) {
  WORD suite = f.version.wSuiteMask;
  if (f.version.wProductType == VER_NT_WORKSTATION) return L"";
  if (f.architecture == PROCESSOR_ARCHITECTURE_IA64) {
    if (suite & VER_SUITE_DATACENTER) return L"Datacenter Edition for Itanium-based Systems";
    if (suite & VER_SUITE_ENTERPRISE) return L"Enterprise Edition for Itanium-based Systems";
    return L"";
  }
  if (f.architecture == PROCESSOR_ARCHITECTURE_AMD64) {
    // Datacenter is tested before Enterprise here and in the other branches: a suite mask with
    // both bits set must name the higher edition.
    if (suite & VER_SUITE_DATACENTER) return L"Datacenter x64 Edition";
    if (suite & VER_SUITE_ENTERPRISE) return L"Enterprise x64 Edition";
    return L"Standard x64 Edition";
  }
  if (suite & VER_SUITE_COMPUTE_SERVER) return L"Compute Cluster Edition";
  if (suite & VER_SUITE_DATACENTER) return L"Datacenter Edition";
  if (suite & VER_SUITE_ENTERPRISE) return L"Enterprise Edition";
  if (suite & VER_SUITE_BLADE) return L"Web Edition";
  return L"Standard Edition";
}

}  // namespace

// --- OS name -------------------------------------------------------------------------

bool BuildOsDisplayName(const OsNameFacts& facts, wchar_t (&out)[256]) {
  out[0] = 0;
  const OSVERSIONINFOEXW& v = facts.version;
  if (v.dwPlatformId != VER_PLATFORM_WIN32_NT || v.dwMajorVersion <= 4) return false;
  bool workstation = v.wProductType == VER_NT_WORKSTATION;
  DWORD major = v.dwMajorVersion, minor = v.dwMinorVersion;
  const wchar_t* edition = EditionOfProductType(facts.productType);
  if (major == 10) {
    if (minor == 0) Append(out, L"Windows 10 ");
  } else if (major == 6) {
    if (minor == 0) {
      Append(out, workstation ? L"Windows Vista " : L"Windows Server 2008 ");
    } else if (workstation) {
      // The index is the minor version. Minor 0 was handled above, so the empty first entry only
      // keeps the positions aligned, and the test for 4 guards the array bound.
      static const wchar_t* const kNames[] = {L"", L"Windows 7 ", L"Windows 8 ", L"Windows 8.1 ", L"Windows 10 "};
      Append(out, minor <= 4 ? kNames[minor] : L"Windows Server 2008 R2 ");
    } else {
      Append(out, L"Windows Server 2008 R2 ");
    }
    Append(out, edition);
  } else if (major == 5 && minor == 2) {
    if (facts.serverR2) {
      Append(out, L"Windows Server 2003 R2, ");
      Append(out, ServerEdition2003(facts));
    } else if (v.wSuiteMask == VER_SUITE_STORAGE_SERVER) {
      Append(out, L"Windows Storage Server 2003");
      Append(out, ServerEdition2003(facts));
    } else if (v.wSuiteMask == VER_SUITE_WH_SERVER) {
      Append(out, L"Windows Home Server");
      // The 64-bit edition of Windows XP reports version 5.2 like Server 2003, so only the
      // workstation type together with the architecture tells them apart.
      Append(out, ServerEdition2003(facts));
    } else if (workstation && facts.architecture == PROCESSOR_ARCHITECTURE_AMD64) {
      Append(out, L"Windows XP Professional x64 Edition");
    } else {
      Append(out, L"Windows Server 2003, ");
      Append(out, ServerEdition2003(facts));
    }
  } else if (major == 5 && minor == 1) {
    Append(out, L"Windows XP ");
    Append(out, (v.wSuiteMask & VER_SUITE_PERSONAL) ? L"Home Edition" : L"Professional");
  } else if (major == 5 && minor == 0) {
    Append(out, L"Windows 2000 ");
    if (workstation) {
      Append(out, L"Professional");
    } else if (v.wSuiteMask & VER_SUITE_DATACENTER) {
      Append(out, L"Datacenter Server");
    } else if (v.wSuiteMask & VER_SUITE_ENTERPRISE) {
      Append(out, L"Advanced Server");
    } else {
      Append(out, L"Server");
    }
  }
  // The service-pack string only decides whether a suffix is added; its number comes from the
  // version field, which keeps the wording independent of the system language.
  if (v.szCSDVersion[0]) {
    wchar_t sp[16];
    wsprintfW(sp, L"SP%d", static_cast<int>(v.wServicePackMajor));
    Append(out, L" ");
    Append(out, sp);
  }
  return true;
}

OsNameFacts GetRunningOsFacts() {
  OsNameFacts facts = {};
  // Without a version object the version stays all zero, which BuildOsDisplayName rejects, so the
  // display name ends up empty.
  if (const COSVersionCheck* check = COSVersionCheck::GetInstance()) facts.version = check->version();
  SYSTEM_INFO si = {};
  typedef void(WINAPI * PFN_GetNativeSystemInfo)(SYSTEM_INFO*);
  typedef BOOL(WINAPI * PFN_GetProductInfo)(DWORD, DWORD, DWORD, DWORD, DWORD*);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  // GetSystemInfo tells a 32-bit process on 64-bit Windows that the processor is x86. The native
  // call reports the real architecture, on which the x64 edition names depend.
  auto native =
      kernel ? reinterpret_cast<PFN_GetNativeSystemInfo>(GetProcAddress(kernel, "GetNativeSystemInfo")) : nullptr;
  if (native) {
    native(&si);
  } else {
    GetSystemInfo(&si);
  }
  facts.architecture = si.wProcessorArchitecture;
  // Looked up at run time because systems before Vista lack this function, and a static import
  // would keep the module from loading there. If it is absent or fails, the product type stays 0.
  auto productInfo = kernel ? reinterpret_cast<PFN_GetProductInfo>(GetProcAddress(kernel, "GetProductInfo")) : nullptr;
  DWORD type = 0;
  if (productInfo && productInfo(6, 0, 0, 0, &type)) facts.productType = type;
  facts.serverR2 = GetSystemMetrics(SM_SERVERR2);
  return facts;
}

std::wstring GetOsDisplayName() {
  wchar_t text[256];
  if (!BuildOsDisplayName(GetRunningOsFacts(), text)) return std::wstring();
  return text;
}

// --- DxDiag and WMI ------------------------------------------------------------------

std::wstring GetDirectXVersion() {
  std::wstring text;
  if (!DxDiagQuery()(text)) return std::wstring();
  return TrimDirectXVersion(text);
}

namespace {

struct ChassisVisit {
  int kind = 0;
};

bool VisitChassis(void* context, WmiObject& object) {
  auto* visit = static_cast<ChassisVisit*>(context);
  VARIANT value;
  VariantInit(&value);
  // WMI delivers this array of 16-bit values as 32-bit integers, hence the VT_I4 test. A missing
  // or differently typed property leaves the kind at 0.
  if (SUCCEEDED(object.Get(L"ChassisTypes", &value)) && value.vt == (VT_ARRAY | VT_I4) && value.parray) {
    LONG lower = 0, upper = -1;
    if (SUCCEEDED(SafeArrayGetLBound(value.parray, 1, &lower)) &&
        SUCCEEDED(SafeArrayGetUBound(value.parray, 1, &upper))) {
      for (LONG i = lower; i <= upper; ++i) {
        LONG element = 0;
        if (FAILED(SafeArrayGetElement(value.parray, &i, &element))) continue;
        // The last element decides.
        visit->kind = (element == 8 || element == 9 || element == 10) ? 2 : 1;
      }
    }
  }
  VariantClear(&value);
  return false;  // first object only
}

std::wstring TextProperty(WmiObject& object, const wchar_t* name) {
  std::wstring text;
  VARIANT value;
  VariantInit(&value);
  if (SUCCEEDED(object.Get(name, &value)) && value.vt == VT_BSTR && value.bstrVal) text = value.bstrVal;
  VariantClear(&value);
  return text;
}

struct MakerVisit {
  std::wstring maker, model;
  bool found = false;
};

bool VisitMaker(void* context, WmiObject& object) {
  auto* visit = static_cast<MakerVisit*>(context);
  std::wstring maker = TextProperty(object, L"Manufacturer");
  std::wstring model = TextProperty(object, L"Model");
  // Maker and model must come from the same object; one with either text missing is skipped and
  // the query goes on to the next.
  if (maker.empty() || model.empty()) return true;
  visit->maker = maker;
  visit->model = model;
  visit->found = true;
  return false;
}

bool VisitCaption(void* context, WmiObject& object) {
  *static_cast<std::wstring*>(context) = TextProperty(object, L"Caption");
  return false;
}

}  // namespace

// Gives 0 for unknown, 1 for other enclosures and 2 for portable ones. Unknown covers a refused
// query as well as one that yields no usable object.
int QueryChassisKind() {
  ChassisVisit visit;
  if (!WmiQuery()(L"ROOT\\cimv2", L"SELECT * FROM Win32_SystemEnclosure", VisitChassis, &visit)) return 0;
  return visit.kind;
}

bool QueryComputerMakerAndModel(std::wstring& maker, std::wstring& model) {
  MakerVisit visit;
  if (!WmiQuery()(L"ROOT\\cimv2", L"SELECT * FROM Win32_ComputerSystem", VisitMaker, &visit) || !visit.found)
    return false;
  maker = visit.maker;
  model = visit.model;
  return true;
}

std::wstring QueryFirstDiskCaption() {
  std::wstring caption;
  if (!WmiQuery()(L"ROOT\\CIMV2", L"select * from Win32_DiskDrive", VisitCaption, &caption)) return std::wstring();
  return caption;
}

// --- Drives and disks ------------------------------------------------------------------

namespace {

// The fixed drive roots; false when the list cannot be had.
bool FixedRoots(std::wstring& list, bool& listed) {
  // The return value and listed differ: when the size is known but the second call fails, this
  // returns true with an empty list, and the callers then visit no drive.
  const DiskDeviceOps& ops = DiskDevices();
  listed = false;
  DWORD need = ops.driveStrings(0, nullptr);
  if (need == 0 || need > 4096) return false;
  try {
    // The extra zeroed character guarantees that the list ends in an empty string, which is what
    // stops ForEachFixedRoot.
    list.assign(need + 1, L'\0');
  } catch (...) {
    return false;
  }
  DWORD got = ops.driveStrings(need, &list[0]);
  // With C: and D: the size is 9 and a good call returns 8. If a third drive appears between the
  // two calls, the result is the new required size, 13, which fails the test against 10, so the
  // unfilled buffer is not used.
  listed = got != 0 && got < need + 1;
  if (!listed) list.clear();
  return true;
}

template <class Fn>
void ForEachFixedRoot(const std::wstring& list, Fn fn) {
  // The list is a run of zero-terminated roots: "C:\" takes three characters plus its zero, so
  // each step moves on by four.
  for (const wchar_t* root = list.c_str(); *root; root += wcslen(root) + 1) {
    if (DiskDevices().driveType(root) == DRIVE_FIXED) fn(root);
  }
}

}  // namespace

// Adds to the caller's values without clearing them, so they must start at a known amount. A drive
// whose space cannot be read is left out of both sums, and the result is still true.
bool SumFixedDriveSpace(uint64_t& totalBytes, uint64_t& freeBytes) {
  std::wstring list;
  bool listed = false;
  if (!FixedRoots(list, listed)) return false;
  ForEachFixedRoot(list, [&](const wchar_t* root) {
    ULARGE_INTEGER caller = {}, total = {}, free = {};
    if (DiskDevices().freeSpace(root, &caller, &total, &free)) {
      totalBytes += total.QuadPart;
      // Counts the space available to the calling user, which disk quotas can make smaller than
      // the drive's whole free space.
      freeBytes += caller.QuadPart;
    }
  });
  return true;
}

// The outputs are written only on success. C: and D: on disk 0 leave the set {0}, so that disk is
// examined; C: on disk 0 and E: on disk 1 leave {0, 1} and the answer is false.
bool FindSingleRotatingDisk(uint32_t& rotationRate, uint32_t& diskNumber) {
  std::wstring list;
  bool listed = false;
  if (!FixedRoots(list, listed)) return false;
  std::set<uint32_t> disks;
  const DiskDeviceOps& ops = DiskDevices();
  ForEachFixedRoot(list, [&](const wchar_t* root) {
    wchar_t path[8];
    wsprintfW(path, L"\\\\.\\%c:", root[0]);
    // The extents query needs no access right: asking for write access
    // would fail for users who may not write the volume.
    HANDLE volume = ops.open(path, 0, 0);
    if (volume == INVALID_HANDLE_VALUE) return;
    VOLUME_DISK_EXTENTS extents = {};  // room for one extent only
    DWORD returned = 0;
    // A volume spread over several disks does not fit this buffer, so the call fails and the
    // volume adds no disk to the set.
    if (ops.control(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &extents, sizeof(extents), &returned))
      disks.insert(extents.Extents[0].DiskNumber);
    ops.close(volume);
  });
  if (disks.size() != 1) return false;
  uint32_t disk = *disks.begin();
  uint32_t rate = GetRotationRate(static_cast<uint8_t>(disk));
  // A rate of 1 is the ATA code for a non-rotating medium, and 0 means no rate was obtained, which
  // includes a failed read. Neither counts as a rotating disk.
  if (rate == 0 || rate == 1) return false;
  rotationRate = rate;
  diskNumber = disk;
  return true;
}

uint32_t GetRotationRate(uint8_t diskNumber) {
  SelectIdentifyMethod();
  uint8_t data[512] = {};
  if (!ReadIdentifyData(diskNumber, data)) return 0;
  return RotationRateFromIdentify(data);
}

int SelectIdentifyMethod() {
  // Concurrent callers wait here until the choice is finished, so the plain int can be read
  // afterwards without a lock.
  InitOnceExecuteOnce(&g_methodOnce, ChooseMethod, nullptr, nullptr);
  return g_method;
}

// Tries the pass-through request chosen for this Windows version, then falls back to the SMART
// request. The output is zeroed before each attempt and filled only from a successful call, so a
// false result leaves no old bytes behind.
bool ReadIdentifyData(uint32_t diskNumber, uint8_t (&out)[512]) {
  const DiskDeviceOps& ops = DiskDevices();
  wchar_t path[40];
  wsprintfW(path, L"\\\\.\\PhysicalDrive%d", static_cast<int>(diskNumber));
  memset(out, 0, sizeof(out));
  // These requests need read and write access to the physical drive. Without administrator rights
  // the open normally fails and the function returns false.
  HANDLE drive = ops.open(path, GENERIC_READ | GENERIC_WRITE, 0);
  if (drive == INVALID_HANDLE_VALUE) return false;
  bool sent = false;
  int method = SelectIdentifyMethod();
  DWORD returned = 0;
  if (method == 1) {
    struct AtaBlock {
      ATA_PASS_THROUGH_EX header;
      DWORD filler;
      uint8_t data[512];
    } block = {};
    // The numbers hold for a 32-bit build: a 40-byte header and 4 filler bytes put the data at 44.
    // A 64-bit build has a wider header, and the assertion stops it from compiling.
    static_assert(sizeof(ATA_PASS_THROUGH_EX) == 40 && offsetof(AtaBlock, data) == 44, "pass-through layout");
    block.header.Length = sizeof(block.header);
    block.header.AtaFlags = ATA_FLAGS_DATA_IN;
    block.header.DataTransferLength = 512;
    block.header.TimeOutValue = 2;
    block.header.DataBufferOffset = offsetof(AtaBlock, data);
    // Entries 5 and 6 of the task file are the device and command registers; 0xEC is the ATA
    // IDENTIFY DEVICE command.
    block.header.CurrentTaskFile[5] = 0xA0;
    block.header.CurrentTaskFile[6] = 0xEC;
    block.data[0] = 0xCF;
    // The same block is input and output: the driver finds the data area through DataBufferOffset
    // and writes the 512 bytes there.
    sent = ops.control(drive, IOCTL_ATA_PASS_THROUGH, &block, sizeof(block), &block, sizeof(block), &returned) != 0;
    if (sent) memcpy(out, block.data, 512);
  } else if (method == 2) {
    // The 524 bytes are 8 of registers, 4 for the data size and 512 of data, so the reply is read
    // from offset 12. If the allocation fails, sent stays false and the SMART request is tried.
    auto* block = static_cast<uint8_t*>(VirtualAlloc(nullptr, 524, MEM_COMMIT, PAGE_READWRITE));
    if (block) {
      IDEREGS regs = {0, 0, 0, 0, 0, 0xA0, 0xEC, 0};
      memcpy(block, &regs, sizeof(regs));
      DWORD size = 512;
      memcpy(block + 8, &size, sizeof(size));
      sent = ops.control(drive, IOCTL_IDE_PASS_THROUGH, block, 524, block, 524, &returned) != 0;
      if (sent) memcpy(out, block + 12, 512);
      VirtualFree(block, 0, MEM_RELEASE);
    }
  }
  ops.close(drive);
  // A driver may report success without delivering usable data, so the reply must also contain a
  // model before the fallback is skipped.
  if (sent && IdentifyHasModel(out)) return true;

  memset(out, 0, sizeof(out));
  drive = ops.open(path, GENERIC_READ | GENERIC_WRITE, 0);
  if (drive == INVALID_HANDLE_VALUE) return false;
  SENDCMDINPARAMS in = {};
  in.cBufferSize = 512;
  in.irDriveRegs.bSectorCountReg = 1;
  in.irDriveRegs.bSectorNumberReg = 1;
  in.irDriveRegs.bDriveHeadReg = 0xA0;
  in.irDriveRegs.bCommandReg = 0xEC;
  uint8_t reply[528] = {};
  returned = 0;
  // The input is 33 bytes, the packed size of SENDCMDINPARAMS. A full reply is a 16-byte header
  // plus 512 bytes of data, 528 in all; a shorter one is rejected, and the copy starts after the
  // header.
  bool ok = ops.control(drive, SMART_RCV_DRIVE_DATA, &in, 33, reply, sizeof(reply), &returned) && returned == 528;
  if (ok) memcpy(out, reply + 16, 512);
  ops.close(drive);
  return ok;
}

const DiskDeviceOps& DiskDevices() { return RecordOr(g_devices, kSystemDevices); }

HookSlot<const DiskDeviceOps*>& DiskDeviceOpsForTesting() { return g_devices; }
HookSlot<WmiQueryFn>& WmiQueryForTesting() { return g_wmiQuery; }
HookSlot<DxDiagQueryFn>& DxDiagQueryForTesting() { return g_dxDiag; }
// The slot is read only while the method is being chosen, so a version set after that has no
// effect until ResetIdentifyMethodForTesting is called.
HookSlot<const OSVERSIONINFOEXW*>& IdentifyVersionForTesting() { return g_methodVersion; }
// Makes the next SelectIdentifyMethod choose again, while g_method keeps its old value until then.
// It must not run while another thread is selecting a method.
void ResetIdentifyMethodForTesting() { InitOnceInitialize(&g_methodOnce); }
