/*
 * Acts on the host's command line before any page is shown. A lower-cased copy of the line is
 * searched for known switches, after the per-user setting and the enterprise policy have had their
 * say. A page choice is left in the registry, and a hand-off switch starts the main program and
 * ends this process. When the process goes on and the policy has not stopped it, the module's
 * resources are selected last.
 */
#include "module/entry/cmdline.h"

#include <shellapi.h>
#include <shlwapi.h>
#include <wchar.h>

#include "module/entry/policytext.h"
#include "module/system/knownpath.h"
#include "module/suite/suite.h"

namespace {

const wchar_t kUserKey[] = L"Software\\Rezuveradi";
const wchar_t kWrenboxKey[] = L"SOFTWARE\\RezuveRadi\\Wrenbox";
// In bytes, and exclusive: a policy file of this size or more is ignored, which leaves the feature
// enabled.
const DWORD kPolicyFileLimit = 204800;

const wchar_t kPolicyText[] = L"该功能已经被网络管理员禁用，敬请见谅。";
const wchar_t kPolicyCaption[] = L"Vantal企业版";

// True for a folder of that name as well, and false whenever the attributes cannot be read.
bool FileExists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

CString ModuleRelative(const wchar_t* relative) {
  CString path;
  // Callers test for the empty string, so an unknown module folder reads as a missing file.
  if (!GetKnownPath(kPathModuleFolder, path)) return CString();
  AppendPath(path, relative);
  return path;
}

// "pagerun" is volatile, but "Wrenbox" must not become so: a volatile parent
// would refuse the suite's lasting keys beside it.
void WritePageRun(const wchar_t* value) {
  HKEY parent = nullptr;
  // The parent is opened only with the right to create subkeys, the one thing done with it here.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kWrenboxKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_CREATE_SUB_KEY, nullptr,
                      &parent, nullptr) != ERROR_SUCCESS)
    return;
  HKEY key = nullptr;
  if (RegCreateKeyExW(parent, L"pagerun", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
      ERROR_SUCCESS) {
    // A null name writes the key's default value; the size is in bytes and includes the
    // terminator.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                   static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  RegCloseKey(parent);
}

}  // namespace

bool IsSingleLineOff() {
  DWORD type = 0, value = 1, size = sizeof(value);
  // A missing value, another type or a read error all give false, so the line is processed unless
  // an explicit 0 is stored.
  return SHGetValueW(HKEY_CURRENT_USER, kUserKey, L"singleline", &type, &value, &size) == ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof(value) && value == 0;
}

// Each failure on the way answers false: the feature is disabled only when both files exist, the
// policy was read within the limit and does not allow it, and the client passes the sibling check.
bool IsDisabledByEnterprisePolicy() {
  CString client = ModuleRelative(L"..\\VantalEntClient.exe");
  if (client.IsEmpty() || !FileExists(client)) return false;
  CString policy = ModuleRelative(L"..\\Config\\newui\\RezuveRadiNew_Ent.xml");
  if (policy.IsEmpty() || !FileExists(policy)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  // Spares reading an oversized file. If the attributes cannot be had, the read goes ahead and the
  // later size check decides.
  if (GetFileAttributesExW(policy, GetFileExInfoStandard, &data) &&
      (data.nFileSizeHigh != 0 || data.nFileSizeLow >= kPolicyFileLimit))
    return false;
  BYTE* buffer = nullptr;
  DWORD size = 0;
  ReadWholeFile(policy, &buffer, &size);
  if (!buffer) return false;
  // The size is checked again on what was read: the file may have grown.
  bool disabled = false;
  if (size > 0 && size < kPolicyFileLimit) {
    // The client file is checked only once the text would disable the feature, since otherwise the
    // answer is already false.
    disabled = !PolicyTextAllowsFeature(buffer, size) && IsTrustedSiblingFile(client);
  }
  HeapFree(GetProcessHeap(), 0, buffer);
  return disabled;
}

CString GetMainProgramPath() {
  CString path;
  if (!GetKnownPath(kPathExeFolder, path)) return CString();
  AppendPath(path, L"RezuveRadi.exe");
  return path;
}

const wchar_t* ChoosePageRunValue(const wchar_t* lowerLine) {
  static const struct {
    const wchar_t* flag;
    const wchar_t* value;
  } kChoices[] = {
      {L"/subcat=run", L"run"},      {L"/subcat=task", L"task"},       {L"/subcat=explorer", L"explorer"},
      {L"/subcat=serv", L"appserv"}, {L"/subcat=appserv", L"sysserv"},
  };
  if (!lowerLine) return nullptr;
  // The first entry found wins, whatever the order in the line: "/subcat=task /subcat=run" gives
  // "run". The match is a plain substring, but "/subcat=serv" is not found inside
  // "/subcat=appserv", as the flag's prefix is part of the search.
  for (const auto& c : kChoices) {
    if (wcsstr(lowerLine, c.flag)) return c.value;
  }
  return nullptr;
}

const wchar_t* ChooseHandOffSwitch(const wchar_t* lowerLine) {
  static const wchar_t* const kSwitches[] = {L"/funname=yijianyouhua", L"/funname=qidongxiang", L"/funname=myboottime"};
  if (!lowerLine) return nullptr;
  for (const wchar_t* s : kSwitches) {
    // Returns the table's own text, so the pointer outlives the line and nothing else from the
    // line reaches the main program.
    if (wcsstr(lowerLine, s)) return s;
  }
  return nullptr;
}

HINSTANCE ThisModuleInstance() {
  HMODULE h = nullptr;
  // Looks the module up by the address of this very function. The reference count is left alone,
  // so the handle must not be freed.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModuleInstance), &h);
  return h;
}

int ProcessHostCommandLine(HWND window) {
  CString line(GetCommandLineW());
  // The searches are case-sensitive against lower-case tables, so "/SubCat=Run" matches only after
  // this.
  line.MakeLower();
  if (!IsSingleLineOff()) {
    if (IsDisabledByEnterprisePolicy()) {
      // The message box blocks until it is dismissed; only then is the host's window destroyed.
      MessageBoxW(nullptr, kPolicyText, kPolicyCaption, MB_OK);
      if (window) DestroyWindow(window);
      return 0;
    }
    // Written before the hand-off, because the process may end there.
    if (const wchar_t* value = ChoosePageRunValue(line)) WritePageRun(value);
    if (const wchar_t* handOff = ChooseHandOffSwitch(line)) {
      // The process gives way to the main program only once that has been
      // started; otherwise the feature would simply vanish.
      CString program = GetMainProgramPath();
      if (!program.IsEmpty() && IsTrustedSiblingFile(program)) {
        HINSTANCE started = ShellExecuteW(nullptr, L"open", program, handOff, nullptr, SW_SHOW);
        // ShellExecuteW reports success by a value above 32. On failure the process carries on as
        // if no switch had been given.
        if (reinterpret_cast<INT_PTR>(started) > 32) TerminateProcess(GetCurrentProcess(), 0);
      }
    }
  }
  SetResourceInstance(ThisModuleInstance());
  return 0;
}
