/*
 * Answers questions about the last boot from the kernel's service objects, the registry and two
 * ini files. The boot duration and this boot's name list are cached process-wide, the first in an
 * atomic and the second behind a lock, and ResetBootTimeCaches clears both. The switches work the
 * other way: the helper state goes to the ini file and then to the service, while the tray's
 * autostart is tried through the kernel before the Run value is written directly.
 */
#include "boottime/bootdata.h"

#include <shlwapi.h>

#include <atomic>
#include <memory>
#include <new>
#include <set>

#include "boottime/bootcore.h"
#include "boottime/bootenv.h"
#include "boottime/bootenv_internal.h"
#include "iface/suite/wbxboot.h"
#include "module/suite/kernel.h"
#include "module/system/knownpath.h"
#include "module/system/osinfo.h"
#include "module/config/settings.h"
#include "module/suite/suite.h"
#include "module/errors/VNTL.h"

namespace {

const wchar_t kServiceTickKey[] = L"Software\\VantalWrenBox\\VantalVuziZuzEervice";
const wchar_t kMetroTickKey[] = L"Software\\VantalWrenbox\\Vuzizuze";
const wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kTrayValue[] = L"RezuveRaditray";

// Asked from the UI thread and from the engine's workers: published whole.
std::atomic<uint32_t> g_lastBootMs{0};
// A set: the lists hold thousands of names and every entry is looked up.
// Read and looked up under the lock, so no caller sees it marked read while
// another is still reading it.
SRWLOCK g_thisTimeLock = SRWLOCK_INIT;
std::set<CString>* g_thisTimeList = nullptr;
bool g_thisTimeLoaded = false;

// A missing value, another type and a wrong size all give 0, so callers cannot tell them from a
// stored tick that decodes to 0.
uint32_t ReadTick(HKEY root, const wchar_t* key, const wchar_t* value) {
  DWORD type = 0, data = 0, bytes = sizeof(data);
  if (SHGetValueW(root, key, value, &type, &data, &bytes) != ERROR_SUCCESS || type != REG_DWORD ||
      bytes != sizeof(data))
    return 0;
  return DecodeStoredBootTick(data);
}

CString TextOf(IStUpText* text) {
  if (!text) return CString();
  CProfiledPtr<IStUpText> t(text);
  const wchar_t* s = t->GetText();
  return CString(s ? s : L"");
}

// With a replaced module folder the value goes straight into the ini file there, the same file
// IsBootHelperEnabled reads through BootModuleFile.
void WriteLtm(int n) {
  if (BootModuleFolderReplaced()) {
    wchar_t text[16] = {};
    wsprintfW(text, L"%d", n);
    WritePrivateProfileStringW(L"bramlet", L"ltm", text, BootModuleFile(L"wbxextrainfo.ini"));
  } else {
    WriteBramletLtm(n);
  }
}

// The ini file is written first and regardless of the service, so the choice is recorded even when
// the service object cannot be had.
void SwitchBootHelper(DWORD on) {
  WriteLtm(int(on));
  CKernelObject<IBootTimeService> service(kWbxBootTimeService);
  if (service) service->SetBootHelper(on);
}

// The tray entry switched on through the kernel's startup entries; false
// when the kernel, an object or the entry is missing.
bool SwitchTrayOnThroughKernel() {
  if (!g_pfnWbxPlugin) return false;
  CKernelObject<IWbxStartupEntries> entries(kWbxCollection);
  CKernelObject<IWbxEntryChanger> changer(kWbxEntryReader);
  if (!entries || !changer) return false;
  if (FAILED(changer->Attach(entries.get()))) return false;
  int32_t count = entries->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    IStUpInfo* raw = nullptr;
    if (FAILED(entries->GetEntry(i, &raw)) || !raw) continue;
    CKernelRef<IStUpInfo> entry(raw);
    CProfiledPtr<IStUpInfo> e(raw);
    if (e->GetKind() != 0) continue;
    IStUpText* nameRaw = nullptr;
    IStUpText* programRaw = nullptr;
    HRESULT hn = e->GetName(&nameRaw);
    // A pointer is wrapped only after a successful call; from then on each early continue releases
    // it.
    CKernelRef<IStUpText> name(SUCCEEDED(hn) ? nameRaw : nullptr);
    HRESULT hp = e->GetProgram(&programRaw);
    CKernelRef<IStUpText> program(SUCCEEDED(hp) ? programRaw : nullptr);
    if (!name || !program) continue;
    CProfiledPtr<IStUpText> n(name.get());
    if (n->CompareNoCase(kTrayValue) != 0) continue;
    CString programText = TextOf(program.get());
    // A matching name is not enough: the entry's program must pass this test too, otherwise the
    // search goes on with the next entry.
    if (!IsTrustedSiblingFile(programText)) continue;
    CString nameText = TextOf(name.get());
    changer->SetEntryState(nameText, 2, 2, 0);
    // True keeps SetTrayAutostart from also writing the Run value.
    return true;
  }
  return false;
}

}  // namespace

uint32_t ReadServiceBootTick() { return ReadTick(HKEY_CURRENT_USER, kServiceTickKey, L"boottick3"); }
uint32_t ReadMetroBootTick() { return ReadTick(HKEY_LOCAL_MACHINE, kMetroTickKey, L"boottickmetro"); }

// The service's own figure wins when it lies in 1 to 299,999. Otherwise, if the service exists and
// the library has entries, the "boottick3" value decides, even when it is 0. The "boottickmetro"
// value is read only when neither step decided and the OS class is Windows 8 or later.
uint32_t GetLastBootTimeMs() {
  if (uint32_t known = g_lastBootMs.load()) return known;
  CKernelObject<IBootTimeService> service(kWbxBootTimeService);
  uint32_t ms = 0;
  bool decided = false;
  if (service) {
    ms = service->GetBootTime();
    if (ms >= 1 && ms < kBootTimeLimitMs) {
      g_lastBootMs.store(ms);
      return ms;
    }
    ms = 0;
    if (GetBootItemLibrary()->HasEntries()) {
      // A tick of 0 means nothing was measured: say so rather than show the
      // cap as if it had been.
      uint32_t tick = ReadServiceBootTick();
      // A tick of 45,000 is returned as it is, while 420,000 becomes 299,000, just under the
      // limit.
      ms = tick >= kBootTimeLimitMs ? kBootTimeCapMs : tick;
      decided = true;
    }
  }
  if (!decided && BootOsClass() == kOsWin8OrLater) {
    // Taken as read: every consumer bounds it itself.
    ms = ReadMetroBootTick();
  }
  // Threads that arrive together may each work this out; the last store stays, and each returns
  // its own result.
  g_lastBootMs.store(ms);
  return ms;
}

int32_t GetBootServiceValue() {
  CKernelObject<IBootTimeService> service(kWbxBootTimeService);
  int32_t flag = 0;
  if (service && FAILED(service->GetStateFlag(&flag))) flag = 0;
  return flag;
}

uint32_t LookupEntryInBootLibrary(IStUpInfo* entry) {
  if (!entry) return 0;
  IStUpText* raw = nullptr;
  HRESULT hr;
  {
    CProfiledPtr<IStUpInfo> e(entry);
    hr = e->GetFile(&raw);
  }
  if (FAILED(hr)) return 0;
  CKernelRef<IStUpText> file(raw);
  CString target = TextOf(file.get());
  int32_t cost = 0;
  GetBootItemLibrary()->LookupTargetCost(target, &cost);
  return uint32_t(cost);
}

CString GetThisTimeIniPath() { return BootDataFile(L"wbxextrainfo2.ini"); }

std::vector<CString> ReadThisTimeList(const CString& path) {
  std::vector<CString> list;
  const DWORD chars = 40960;
  // The buffer takes 80 KB, so it lives on the heap; if it cannot be allocated, the list is simply
  // empty.
  std::unique_ptr<wchar_t[]> buffer(new (std::nothrow) wchar_t[chars]());
  if (!buffer) return list;
  GetPrivateProfileStringW(L"thistime", L"thistime", L"", buffer.get(), chars, path);
  for (const std::wstring& name : SplitCommaList(buffer.get())) {
    CString piece(name.c_str(), int(name.size()));
    // The same trimming and lower-casing is applied to the name in IsInThisTimeList; the two must
    // stay alike or lookups miss. For example " Foo , BAR,," gives "foo" and "bar".
    piece.Trim();
    piece.MakeLower();
    if (!piece.IsEmpty()) list.push_back(piece);
  }
  return list;
}

int IsInThisTimeList(const wchar_t* name) {
  // Exclusive even for lookups, because the first caller fills the set. Exceptions are caught
  // below so that the release at the end is always reached.
  AcquireSRWLockExclusive(&g_thisTimeLock);
  int found = FALSE;
  try {
    if (!g_thisTimeLoaded) {
      // Set before the file is read, so a read that throws is not repeated: the set stays NULL and
      // later calls find nothing until the caches are reset.
      g_thisTimeLoaded = true;
      delete g_thisTimeList;
      std::vector<CString> list = ReadThisTimeList(GetThisTimeIniPath());
      g_thisTimeList = new std::set<CString>(list.begin(), list.end());
    }
    if (name && g_thisTimeList) {
      CString key(name);
      key.Trim();
      key.MakeLower();
      found = g_thisTimeList->count(key) ? TRUE : FALSE;
    }
  } catch (...) {
    // Out of memory: the list stays as far as it got.
  }
  ReleaseSRWLockExclusive(&g_thisTimeLock);
  return found;
}

BOOL IsBootHelperEnabled() {
  CString path = BootModuleFile(L"wbxextrainfo.ini");
  return GetPrivateProfileIntW(L"bramlet", L"ltm", 1, path) == 1;
}

void EnableBootHelper() { SwitchBootHelper(1); }
void DisableBootHelper() { SwitchBootHelper(0); }

BOOL IsTrayAutostartSet() {
  wchar_t value[130] = {};
  DWORD type = 0, bytes = 260;
  return SHGetValueW(HKEY_LOCAL_MACHINE, kRunKey, kTrayValue, &type, value, &bytes) == ERROR_SUCCESS;
}

CString GetTrayProgramPath() {
  CString path;
  if (BootModuleFolderReplaced()) {
    path = BootModuleFile(L"..\\morvane\\VantalTray.exe");
    return path;
  }
  if (!GetKnownPath(kPathModuleFolder, path)) return CString();
  AppendPath(path, L"..\\morvane\\VantalTray.exe");
  return path;
}

void SetTrayAutostart() {
  try {
    if (SwitchTrayOnThroughKernel()) return;
    wchar_t command[MAX_PATH + 16] = {};
    lstrcpynW(command, GetTrayProgramPath(), MAX_PATH);
    // Quoting has to come before the switch is appended, or a path with spaces would have "
    // /start" inside its quotes.
    PathQuoteSpacesW(command);
    // The switch is 7 characters long; path, switch and terminating 0 must fit the 276-character
    // buffer, otherwise nothing is written.
    if (lstrlenW(command) + 7 >= int(ARRAYSIZE(command))) return;
    lstrcatW(command, L" /start");
    SHSetValueW(HKEY_LOCAL_MACHINE, kRunKey, kTrayValue, REG_SZ, command,
                DWORD((lstrlenW(command) + 1) * sizeof(wchar_t)));
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
}

// Works in place and returns the same string: "abc$$$" becomes "abc", "$$" becomes empty and "a$b"
// is left alone.
CString& TrimTrailingDollars(CString& text) {
  int end = text.GetLength();
  while (end > 0 && text[end - 1] == L'$') --end;
  if (end < text.GetLength()) text = text.Left(end);
  return text;
}

// The kind is tested first, so other entries cost neither a name query nor a table access.
BOOL IsReferenceTimedService(IStUpInfo* entry) {
  if (!entry) return FALSE;
  CProfiledPtr<IStUpInfo> e(entry);
  if (e->GetKind() != kStartKindService) return FALSE;
  IStUpText* raw = nullptr;
  HRESULT hr = e->GetName(&raw);
  CKernelRef<IStUpText> name(SUCCEEDED(hr) ? raw : nullptr);
  CString text = TextOf(name.get());
  const TimeReferenceTable* table = GetTimeReferenceTable();
  return table && table->Contains(text);
}

void MatchEngineItemsWithLibrary(IStartOptimize2* service) {
  if (!service) return;
  try {
    MatchServiceEntries(service, *GetBootItemLibrary());
  } catch (...) {
    VN_CAUGHT_ERROR();
  }
}

void ResetBootTimeCaches() {
  g_lastBootMs.store(0);
  AcquireSRWLockExclusive(&g_thisTimeLock);
  delete g_thisTimeList;
  g_thisTimeList = nullptr;
  // Has to be cleared together with the pointer: with the flag still set, the list would not be
  // read again and every lookup would fail.
  g_thisTimeLoaded = false;
  ReleaseSRWLockExclusive(&g_thisTimeLock);
}
