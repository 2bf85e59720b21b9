/*
 * Reads startup entries from the service by index, sorts them into advice groups, counts them, and
 * turns their text into file paths that can be shown in a folder window. The group tests combine
 * the advice class and blocking flags of the extended interface with the start state of the base
 * one, and some ask the boot library about disabled entries. OpenEntryFolder takes the longest
 * route: it resolves the entry's text to a path, tidies it, and hands it to the shell or to
 * Explorer. File probes that must see the real system folder run while a RedirectionOff object is
 * alive, which needs a file helper from the plugin kernel.
 */
#include "engine/entryhelpers.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>

#include "engine/delayrun.h"
#include "engine/entrystate.h"
#include "engine/ignorelist.h"
#include "engine/uihooks.h"
#include "module/config/settings.h"
#include "module/suite/kernel.h"
#include "module/system/osinfo.h"
#include "module/system/pagewindows.h"
#include "module/system/regmsg.h"
#include "platform/syslib.h"

namespace {

// Lies under HKEY_LOCAL_MACHINE; GetItemBootFlag looks here for a value named after the entry.
const wchar_t kBootKey[] = L"SOFTWARE\\RezuveRadi\\wrenbox\\boot";
const wchar_t kLauncherName[] = L"VantalBramlet.exe";
const wchar_t kNoPathMessage[] = L"未找到该启动项的路径。";
const wchar_t kUninstalledMessage[] = L"此启动项已经被卸载。";

// Advice texts by string-table id.
const wchar_t kAdviceRecommendDisable[] = L"建议禁止";  // 34148
const wchar_t kAdviceMayDisable[] = L"可以禁止";        // 34143
const wchar_t kAdviceStart[] = L"建议开启";             // 34145
const wchar_t kAdviceMustStart[] = L"必须开启";         // 34146
const wchar_t kAdviceKeep[] = L"维持现状";              // 34147

// Set once the delay-run task was installed in this process (UI thread only).
int g_delayRunInstalled = 0;

struct Entry {
  CKernelRef<IStUpInfo> info;
  CKernelRef<IStUpInfoEx> ext;
  // True only when both interfaces were obtained, so the counting loops can use either without a
  // null test and skip the entry otherwise.
  bool Load(IStartOptimize2* service, int32_t i) {
    CProfiledPtr<IStartOptimize2> s(service);
    return SUCCEEDED(s->GetInfo(i, info.out())) && info.p && SUCCEEDED(s->GetInfoEx(i, ext.out())) && ext.p;
  }
};

int32_t StartState(IStUpInfo* info) {
  CProfiledPtr<IStUpInfo> i(info);
  return i->GetStartState();
}

bool LibraryKnows(IStUpInfo* info) { return DefaultBootCostSources().lookup(info) != 0; }

// Start state 2, or 0 with the boot library's word for it (then the mark).
bool StartedOrKnown(IStUpInfo* info, int* mark) {
  // An enabled entry passes without a lookup and leaves the mark alone. A state other than enabled
  // or disabled, such as delayed, fails without a lookup.
  int32_t state = StartState(info);
  if (state == kStartStateEnabled) return true;
  if (state == kStartStateDisabled && LibraryKnows(info)) {
    if (mark) *mark = 1;
    return true;
  }
  return false;
}

std::wstring Lower(std::wstring s) {
  if (!s.empty()) CharLowerBuffW(&s[0], static_cast<DWORD>(s.size()));
  return s;
}

// The search is case-sensitive, so callers lower the text first. The result tells them whether to
// try the opposite swap.
bool ReplaceFirst(std::wstring& s, const std::wstring& what, const std::wstring& with) {
  size_t at = s.find(what);
  if (at == std::wstring::npos) return false;
  s.replace(at, what.size(), with);
  return true;
}

bool Exists(const std::wstring& path) { return PathFileExistsW(path.c_str()) != FALSE; }

// Redirection switched off for the scope; `ok` false when switching failed.
struct RedirectionOff {
  // Borrowed, not owned: the helper's holder must be declared before this object so that it is
  // destroyed after it.
  IWbxFileHelper* helper;
  void* state = nullptr;
  bool ok = false;
  explicit RedirectionOff(IWbxFileHelper* h) : helper(h) {
    CProfiledPtr<IWbxFileHelper> p(helper);
    ok = helper && p->DisableRedirection(&state) != 0;
  }
  ~RedirectionOff() {
    CProfiledPtr<IWbxFileHelper> p(helper);
    // The saved state comes from a successful switch, so a failed one has nothing to revert.
    if (ok) p->RevertRedirection(state);
  }
};

std::wstring TextOf(IStUpText* text) { return GetNameOrEmpty(text); }

// Each round erases one backslash of the first pair and searches again, so longer runs shrink too:
// four become three, then two, then one.
void CollapseDoubledBackslashes(std::wstring& path) {
  for (size_t at; (at = path.find(L"\\\\")) != std::wstring::npos;) path.erase(at, 1);
}

}  // namespace

// --- One entry ---------------------------------------------------------------

bool IsScheduledTaskEntry(IStUpInfo* info) {
  CProfiledPtr<IStUpInfo> i(info);
  return info && i->GetKind() == kStartKindTask;
}

// Both the task kind and the program name must match, the name without regard to case. A program
// text that cannot be read counts as no match.
bool IsDelayRunTaskEntry(IStUpInfo* info) {
  if (!IsScheduledTaskEntry(info)) return false;
  CKernelRef<IStUpText> program;
  CProfiledPtr<IStUpInfo> i(info);
  if (FAILED(i->GetProgram(program.out())) || !program.p) return false;
  CProfiledPtr<IStUpText> t(program.p);
  return t->CompareNoCase(kLauncherName) == 0;
}

// Gives 0 when there is no service or the entry cannot be read, the same as a real rate of 0. A
// rate of 100 becomes 97, while 99 stays 99.
int32_t GetEntryDisableRate(IStartOptimize2* service, int32_t index) {
  if (!service) return 0;
  CKernelRef<IStUpInfoEx> ext;
  CProfiledPtr<IStartOptimize2> s(service);
  if (FAILED(s->GetInfoEx(index, ext.out())) || !ext.p) return 0;
  CProfiledPtr<IStUpInfoEx> e(ext.p);
  int32_t rate = e->GetDisableRate();
  // A certain answer is not shown as such.
  return rate == 100 ? 97 : rate;
}

std::wstring GetAdviceText(IStUpInfoEx* ext) {
  if (!ext) return std::wstring();
  CProfiledPtr<IStUpInfoEx> e(ext);
  switch (e->GetAdviceClass()) {
    case kStartAdviceMayDisable:
      // The one advice class with two texts: the recommendation flag picks the stronger wording.
      return e->IsRecommendDisable() ? kAdviceRecommendDisable : kAdviceMayDisable;
    case kStartAdviceStart:
      return kAdviceStart;
    case kStartAdviceMustStart:
      return kAdviceMustStart;
    case kStartAdviceKeep:
      return kAdviceKeep;
    default:
      return std::wstring();
  }
}

// Covers a missing object as well as an object without text, so callers can use the result
// directly.
std::wstring GetNameOrEmpty(IStUpText* text) {
  if (!text) return std::wstring();
  CProfiledPtr<IStUpText> t(text);
  const wchar_t* s = t->GetText();
  return s ? s : L"";
}

// Tests that the value exists, whatever it holds. ERROR_MORE_DATA also proves this: the value is
// there but larger than the 512-byte buffer.
bool GetItemBootFlag(IStUpInfo* info) {
  if (!info) return false;
  CKernelRef<IStUpText> name;
  CProfiledPtr<IStUpInfo> i(info);
  if (FAILED(i->GetName(name.out())) || !name.p) return false;
  std::wstring n = TextOf(name.p);
  BYTE data[512];
  DWORD size = sizeof(data), type = 0;
  LSTATUS r = SHGetValueW(HKEY_LOCAL_MACHINE, kBootKey, n.c_str(), &type, data, &size);
  return r == ERROR_SUCCESS || r == ERROR_MORE_DATA;
}

// --- Groups ----------------------------------------------------------------------

bool IsInAdvisedOptimiseGroup(IStUpInfoEx* ext, IStUpInfo* info, int* mark) {
  if (!ext || !info) return false;
  CProfiledPtr<IStUpInfoEx> e(ext);
  // Blocking flag A is enough by itself and leaves the mark alone. The other way in is for an
  // entry already disabled, and that one sets the mark.
  if (e->GetBlockingFlagA()) return true;
  if (e->IsRecommendDisable() && e->GetAdviceClass() == kStartAdviceMayDisable &&
      StartState(info) == kStartStateDisabled && LibraryKnows(info)) {
    if (mark) *mark = 1;
    return true;
  }
  return false;
}

// Entries with a blocking flag are left to the groups that test for it: flag A to the advised
// group, flag B to the group by flag.
bool IsInOptionalOptimiseGroup(IStUpInfoEx* ext, IStUpInfo* info, int* mark) {
  if (!ext || !info) return false;
  CProfiledPtr<IStUpInfoEx> e(ext);
  if (e->GetAdviceClass() != kStartAdviceMayDisable || e->GetBlockingFlagA() || e->GetBlockingFlagB()) return false;
  return StartedOrKnown(info, mark);
}

// Returns flag B itself when it is set, so callers should test for non-zero rather than for 1.
// Without it, the registry flag gives 1 and sets the mark.
int32_t IsInOptionalOptimiseGroupByFlag(IStUpInfoEx* ext, IStUpInfo* info, int* mark) {
  if (!ext || !info) return 0;
  CProfiledPtr<IStUpInfoEx> e(ext);
  if (int32_t flag = e->GetBlockingFlagB()) return flag;
  if (GetItemBootFlag(info)) {
    if (mark) *mark = 1;
    return 1;
  }
  return 0;
}

// A delayed entry with this advice is not a member, because StartedOrKnown accepts enabled entries
// and disabled ones the library knows.
bool IsInKeepStartingGroup(IStUpInfoEx* ext, IStUpInfo* info, int* mark) {
  if (!ext || !info) return false;
  CProfiledPtr<IStUpInfoEx> e(ext);
  return e->GetAdviceClass() == kStartAdviceKeep && StartedOrKnown(info, mark);
}

bool IsInAdvisedStartGroup(IStUpInfoEx* ext, IStUpInfo* info, int* mark) {
  if (!ext || !info) return false;
  CProfiledPtr<IStUpInfoEx> e(ext);
  return e->GetAdviceClass() == kStartAdviceStart && StartedOrKnown(info, mark);
}

// --- Counts ------------------------------------------------------------------------

int32_t CountBootStartingEntries(IStartOptimize2* service) {
  // Delayed entries count because they still start, and invalid ones do not. Entries that are
  // enabled, delayed, enabled but invalid, and disabled give 2.
  if (!service) return 0;
  CProfiledPtr<IStartOptimize2> s(service);
  int32_t count = 0, n = s->GetCount();
  for (int32_t i = 0; i < n; ++i) {
    Entry entry;
    if (!entry.Load(service, i)) continue;
    CProfiledPtr<IStUpInfo> info(entry.info.p);
    int32_t state = info->GetStartState();
    if (!info->IsInvalid() && (state == kStartStateEnabled || state == kStartStateDelayed)) ++count;
  }
  return count;
}

int32_t CountDelayedEntries(IStartOptimize2* service) {
  if (!service) return 0;
  CProfiledPtr<IStartOptimize2> s(service);
  int32_t count = 0, n = s->GetCount();
  for (int32_t i = 0; i < n; ++i) {
    Entry entry;
    if (!entry.Load(service, i)) continue;
    CProfiledPtr<IStUpInfo> info(entry.info.p);
    int32_t state = info->GetStartState();
    int64_t changed = 0;
    // The state alone is not enough: the entry needs a change time that can be read and is not 0.
    // This holds for disabled and delayed entries alike.
    if ((state == kStartStateDisabled || state == kStartStateDelayed) &&
        SUCCEEDED(info->GetStateChangeTime(&changed)) && changed != 0)
      ++count;
  }
  return count;
}

int32_t CountIgnoredEntries(IStartOptimize2* service) {
  if (!service) return 0;
  IgnoreList* list = IgnoreList::Acquire();
  if (!list) return 0;
  CProfiledPtr<IStartOptimize2> s(service);
  int32_t count = 0, n = s->GetCount();
  for (int32_t i = 0; i < n; ++i) {
    Entry entry;
    if (!entry.Load(service, i)) continue;
    CKernelRef<IStUpText> second;
    CProfiledPtr<IStUpInfo> info(entry.info.p);
    if (FAILED(info->GetSecondText(second.out())) || !second.p) continue;
    CProfiledPtr<IStUpText> t(second.p);
    // The ignore list is searched by the entry's second text, so an entry without one is passed
    // over.
    if (!t->IsNonEmpty() || !list->Contains(TextOf(second.p).c_str())) continue;
    CProfiledPtr<IStUpInfoEx> ext(entry.ext.p);
    int32_t state = info->GetStartState(), advice = ext->GetAdviceClass();
    // An ignored entry counts only if it would call for action: running though it may be disabled,
    // disabled though it must start, or enabled but invalid. An enabled, valid entry with keep
    // advice adds nothing.
    bool running = state == kStartStateEnabled || state == kStartStateDelayed;
    if ((running && advice == kStartAdviceMayDisable) ||
        (state == kStartStateDisabled && advice == kStartAdviceMustStart) ||
        (state == kStartStateEnabled && info->IsInvalid()))
      ++count;
  }
  return count;
}

// --- Actions -----------------------------------------------------------------------

void EnsureDelayRunTask(IStartOptimize2* service) {
  if (service) {
    CProfiledPtr<IStartOptimize2> s(service);
    int32_t n = s->GetCount();
    for (int32_t i = 0; i < n; ++i) {
      CKernelRef<IStUpInfo> info;
      if (FAILED(s->GetInfo(i, info.out())) || !info.p || !IsDelayRunTaskEntry(info.p)) continue;
      if (StartState(info.p) != kStartStateEnabled) s->SetStartState(i, kStartStateEnabled);
      // The first delay-run entry settles the matter; later ones are not looked at.
      break;
    }
  }
  // The flag stops repeated installs when the task still does not test as usable after one
  // succeeded. A failed install leaves the flag at 0, so the next call tries again.
  if (DelayRunTaskExists() != kDelayRunTaskUsable && !g_delayRunInstalled) {
    if (InstallDelayRunTask()) g_delayRunInstalled = 1;
  }
}

// Messages are posted, so a page that is busy cannot hold up the caller. The sender passes its own
// window to be left out.
void BroadcastForceRefresh(HWND except) {
  UINT message = GetZorbForceRefreshMsg();
  for (HWND window : GetPageWindowSet().Windows()) {
    if (window != except && IsWindow(window)) PostMessageW(window, message, 0, 0);
  }
}

// Quotes are dropped because one inside the path would end the argument early.
std::wstring MakeExplorerSelectArguments(const std::wstring& path) {
  std::wstring clean;
  for (wchar_t c : path) {
    if (c != L'"') clean.push_back(c);
  }
  // A trailing backslash would escape the closing quote.
  while (!clean.empty() && clean.back() == L'\\') clean.pop_back();
  return L"/select, \"" + clean + L"\"";
}

// A hook, when set, answers in place of the shell. Otherwise the path must contain a backslash:
// "C:\a\b.exe" is split into the folder "C:\a\" and the full path as the item to select.
bool OpenFolderAndSelect(const wchar_t* path) {
  if (!path || !*path) return false;
  FolderOpenHooks hooks = GetFolderOpenHooks();
  if (hooks.openFolderAndSelect) return hooks.openFolderAndSelect(path);
  typedef HRESULT(WINAPI * PFN_Open)(LPCITEMIDLIST, UINT, LPCITEMIDLIST*, DWORD);
  HMODULE shell = GetModuleHandleW(L"shell32.dll");
  auto open = shell ? reinterpret_cast<PFN_Open>(GetProcAddress(shell, "SHOpenFolderAndSelectItems")) : nullptr;
  if (!open) return false;
  std::wstring folder = path;
  size_t slash = folder.find_last_of(L'\\');
  if (slash == std::wstring::npos) return false;
  // The backslash stays, so a file in a drive's root gives "C:\" and not "C:", which would mean
  // the current folder of that drive.
  folder.erase(slash + 1);
  IShellFolder* desktop = nullptr;
  if (FAILED(SHGetDesktopFolder(&desktop)) || !desktop) return false;
  PIDLIST_RELATIVE folderId = nullptr, fileId = nullptr;
  bool ok = SUCCEEDED(desktop->ParseDisplayName(nullptr, nullptr, &folder[0], nullptr, &folderId, nullptr)) &&
            SUCCEEDED(desktop->ParseDisplayName(nullptr, nullptr, const_cast<LPWSTR>(path), nullptr, &fileId, nullptr));
  if (ok) {
    LPCITEMIDLIST items[1] = {fileId};
    ok = SUCCEEDED(open(folderId, 1, items, 0));
  }
  // Freed separately, since the first name may have parsed when the second did not.
  if (fileId) CoTaskMemFree(fileId);
  if (folderId) CoTaskMemFree(folderId);
  desktop->Release();
  return ok;
}

void OpenEntryFolder(IStartOptimize2* service, int32_t index) {
  if (!service) return;
  CKernelRef<IStUpInfo> info;
  CKernelRef<IStUpText> file;
  CProfiledPtr<IStartOptimize2> s(service);
  if (FAILED(s->GetInfo(index, info.out())) || !info.p) return;
  CProfiledPtr<IStUpInfo> entry(info.p);
  if (FAILED(entry->GetFile(file.out())) || !file.p) return;
  std::wstring raw = TextOf(file.p);
  std::wstring path = ResolveEntryFilePath(raw.c_str());

  // For control.exe the file of interest is the one in the arguments; without arguments
  // control.exe itself is shown.
  if (lstrcmpiW(PathFindFileNameW(path.c_str()), L"control.exe") == 0) {
    CKernelRef<IStUpText> argument;
    if (SUCCEEDED(entry->GetArguments(argument.out())) && argument.p) {
      CProfiledPtr<IStUpText> a(argument.p);
      if (a->IsNonEmpty()) path = TextOf(argument.p);
    }
    // With redirection off the path is probed as written. On a miss the lowered text is switched
    // from system32 to syswow64.
    if (GetOsInfo()->wow64 == kWow64Yes) {
      CKernelObject<IWbxFileHelper> helper;
      if (FAILED(AcquireFileHelper(helper.out()))) return;
      RedirectionOff off(helper.get());
      if (!Exists(path)) {
        path = Lower(path);
        ReplaceFirst(path, L"system32", L"syswow64");
      }
    }
  }
  CollapseDoubledBackslashes(path);
  // The resolved path has ".exe" appended to a bare CLSID, so the entry's
  // own text is tested too.
  if (ParseClsid(raw.c_str()) || ParseClsid(path.c_str())) {
    EngineMessageBox(kNoPathMessage, MB_OK);
    return;
  }
  // The service's text may climb out of its folder with "..\": the folder
  // shown is the one the path really names.
  wchar_t canonical[MAX_PATH] = {};
  // PathCanonicalizeW needs a buffer of MAX_PATH characters, so a longer path stays as it is.
  // "C:\a\..\b.exe" becomes "C:\b.exe".
  if (path.size() < MAX_PATH && PathCanonicalizeW(canonical, path.c_str())) path = canonical;
  std::wstring arguments = MakeExplorerSelectArguments(path);

  CKernelObject<IWbxFileHelper> helper;
  if (FAILED(AcquireFileHelper(helper.out()))) return;
  // Lives until the function returns, so redirection is off during both the folder call and the
  // fallback below.
  RedirectionOff off(helper.get());
  if (entry->IsInvalid()) {
    EngineMessageBox(kUninstalledMessage, MB_OK);
    return;
  }
  // The prepared arguments serve only when this call fails; then the hook gets them if there is
  // one, or else explorer.exe.
  if (OpenFolderAndSelect(path.c_str())) return;
  FolderOpenHooks hooks = GetFolderOpenHooks();
  if (hooks.runExplorer) {
    hooks.runExplorer(arguments.c_str());
  } else {
    ShellExecuteW(nullptr, L"open", L"explorer.exe", arguments.c_str(), nullptr, SW_SHOWNORMAL);
  }
}

std::wstring ConvertTextThroughPlugin(const wchar_t* text) {
  if (!text) return std::wstring();
  auto* converter = static_cast<IWbxTextConverter*>(CreateKernelObject(kWbxTextConverter));
  if (!converter) return std::wstring();
  std::wstring result;
  IWbxConvertedText* converted = nullptr;
  CProfiledPtr<IWbxTextConverter> c(converter);
  if (c->Convert(text, &converted) && converted) {
    CProfiledPtr<IWbxConvertedText> r(converted);
    const char* narrow = r->GetText();
    // The first call measures with the terminator included: "ab" gives 3 and the result gets 2
    // characters. A value of 1 is empty text and 0 a failure, and both leave the result empty.
    int n = narrow ? MultiByteToWideChar(CP_ACP, 0, narrow, -1, nullptr, 0) : 0;
    if (n > 1) {
      result.assign(size_t(n - 1), L'\0');
      MultiByteToWideChar(CP_ACP, 0, narrow, -1, &result[0], n);
    }
  }
  // Released even when Convert reported failure but still handed an object back.
  if (converted) converted->Release();
  ReleaseKernelObject(converter);
  return result;
}

// --- Paths -------------------------------------------------------------------------

bool IsWow64System() {
  // The last error separates a failed check from a real no: 1150 when the library cannot be had, 0
  // when the question was put.
  typedef BOOL(WINAPI * PFN_IsOS)(DWORD);
  HMODULE shlwapi = GetModuleHandleW(L"shlwapi.dll");
  HMODULE loaded = nullptr;
  if (!shlwapi) shlwapi = loaded = LoadSystemLibrary(L"shlwapi.dll");
  if (!shlwapi) {
    SetLastError(1150);
    return false;
  }
  // IsOS is fetched by its ordinal, 437. OS_WOW6432 is true for a 32-bit process on 64-bit
  // Windows.
  auto isOs = reinterpret_cast<PFN_IsOS>(GetProcAddress(shlwapi, MAKEINTRESOURCEA(437)));
  bool wow64 = isOs && isOs(30 /* OS_WOW6432 */);
  if (loaded) FreeLibrary(loaded);
  SetLastError(0);
  return wow64;
}

// An existing path comes back untouched. Otherwise the twin folder is tried, and its lowered path
// is returned only if it exists: a missing "C:\Program Files\A\a.exe" can become "c:\program files
// (x86)\a\a.exe".
std::wstring NormalizeProgramFilesPath(const std::wstring& path) {
  if (!IsWow64System() || Exists(path)) return path;
  std::wstring lower = Lower(path);
  if (lower.find(L"program files") != std::wstring::npos) {
    std::wstring other = lower;
    // The longer name goes first: the shorter one is also found inside it, and replacing that
    // would give "program files (x86) (x86)".
    if (!ReplaceFirst(other, L"program files (x86)", L"program files"))
      ReplaceFirst(other, L"program files", L"program files (x86)");
    if (Exists(other)) return other;
  } else if (lower.find(L"windows") != std::wstring::npos) {
    std::wstring other = lower;
    if (!ReplaceFirst(other, L"syswow64", L"system32")) ReplaceFirst(other, L"system32", L"syswow64");
    if (Exists(other)) return other;
  }
  return path;
}

// Only tests the text and changes nothing; the words may stand anywhere in it.
bool MapSystemFolder(const std::wstring& path) {
  std::wstring lower = Lower(path);
  return lower.find(L"windows") != std::wstring::npos &&
         (lower.find(L"system32") != std::wstring::npos || lower.find(L"syswow64") != std::wstring::npos);
}

// Cuts at the first space, or takes the whole text when there is none.
// "C:\windows\system32\svchost -k x" gives "C:\windows\system32\svchost.exe".
std::wstring FindExecutableInCommandLine(const std::wstring& commandLine) {
  std::wstring program = commandLine.substr(0, commandLine.find(L' '));
  if (!*PathFindExtensionW(program.c_str())) program += L".exe";
  return program;
}

// Variables are expanded first, so that "%windir%\system32\..." can pass the system folder test.
// Cutting off arguments, adding the extension and trying the twin folder follow in that order.
std::wstring ResolveEntryFilePath(const wchar_t* text) {
  std::wstring path = text ? text : L"";
  wchar_t expanded[MAX_PATH * 2] = {};
  DWORD n = ExpandEnvironmentStringsW(path.c_str(), expanded, MAX_PATH * 2);
  // The count includes the terminator; a count above the buffer size means the text did not fit,
  // and the unexpanded text is kept.
  if (n && n <= MAX_PATH * 2) path = expanded;
  if (MapSystemFolder(path)) {
    std::wstring candidate = FindExecutableInCommandLine(path);
    CKernelObject<IWbxFileHelper> helper;
    // Without a helper the expanded text is returned as it stands, with no extension added and no
    // twin folder tried.
    if (FAILED(AcquireFileHelper(helper.out()))) return path;
    RedirectionOff off(helper.get());
    // The shortened form is taken only if it exists with redirection off; otherwise the text stays
    // whole, arguments included.
    if (off.ok && Exists(candidate)) path = candidate;
  }
  if (!*PathFindExtensionW(path.c_str())) path += L".exe";
  return NormalizeProgramFilesPath(path);
}

bool ParseClsid(const wchar_t* text) {
  if (!text || !*text) return false;
  CLSID clsid;
  // The parsed id is discarded, as callers only need to know whether the text converts.
  return SUCCEEDED(CLSIDFromString(const_cast<LPWSTR>(text), &clsid));
}

HRESULT AcquireFileHelper(IWbxFileHelper** helper) {
  if (!helper) return E_POINTER;
  // An object already held is released first, so the caller must pass a pointer that is null or
  // holds a kernel object, never an uninitialised one.
  if (*helper) ReleaseKernelObject(*helper);
  *helper = nullptr;
  if (!g_pfnWbxPlugin) return E_FAIL;
  *helper = static_cast<IWbxFileHelper*>(CreateKernelObject(kWbxFileHelper));
  return *helper ? S_OK : E_FAIL;
}

// --- Splitters ---------------------------------------------------------------------

void SplitBySubstring(const wchar_t* text, const wchar_t* delimiter, std::vector<std::wstring>& out) {
  if (!text) return;
  if (!delimiter || !*delimiter) {
    out.push_back(text);
    return;
  }
  size_t step = wcslen(delimiter);
  const wchar_t* at = text;
  // Empty pieces are kept: "a||b" split at "|" gives "a", "" and "b", and a delimiter at the end
  // gives a last empty piece.
  for (const wchar_t* hit; (hit = wcsstr(at, delimiter)) != nullptr; at = hit + step) out.emplace_back(at, hit);
  out.emplace_back(at);
}

void SplitByDelimiterSet(const wchar_t* text, const wchar_t* delimiters, std::vector<std::wstring>& out) {
  if (!text || !delimiters) return;
  // wcstok_s writes nulls into its input, so it works on a copy. Runs of delimiters count as one:
  // "a\r\n\r\nb" gives two pieces.
  std::wstring copy = text;
  wchar_t* context = nullptr;
  for (wchar_t* token = wcstok_s(&copy[0], delimiters, &context); token;
       token = wcstok_s(nullptr, delimiters, &context))
    out.emplace_back(token);
}

// The caller owns the buffers and frees each with delete[]. Blank lines are dropped by the
// splitter, and a line whose buffer cannot be allocated is left out.
void SplitLines(const wchar_t* text, std::vector<wchar_t*>& out) {
  std::vector<std::wstring> lines;
  SplitByDelimiterSet(text, L"\r\n", lines);
  for (const std::wstring& line : lines) {
    // The empty parentheses zero the buffer, and its extra character becomes the terminator that
    // the copy does not write.
    auto* buffer = new (std::nothrow) wchar_t[line.size() + 1]();
    if (!buffer) continue;
    std::copy(line.begin(), line.end(), buffer);
    out.push_back(buffer);
  }
}

// Null is allowed; a record passed here must have been made with plain new.
void FreeNameListRecord(NameListRecord* record) { delete record; }
