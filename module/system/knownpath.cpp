#include "module/system/knownpath.h"

#include <shlobj.h>
#include <shlwapi.h>

#include "module/system/osinfo.h"

namespace {

// Any address inside this module's code identifies the module.
HMODULE ThisModule() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&ThisModule), &module))
    return nullptr;
  return module;
}

// A result of 0 is failure; one of MAX_PATH or more is either truncated or the
// size that would have been needed.
bool Fits(DWORD n) { return n != 0 && n < MAX_PATH; }

bool ModuleFile(HMODULE module, wchar_t* buf) { return Fits(GetModuleFileNameW(module, buf, MAX_PATH)); }

bool FolderPath(int csidl, wchar_t* buf) {
  return SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf)) && buf[0];
}

int CsidlFor(int id) {
  switch (id) {
    case kPathProgramFiles:
    case kPathProgramFiles2:
      return CSIDL_PROGRAM_FILES;
    case kPathInternetCache:
      return CSIDL_INTERNET_CACHE;
    case kPathCommonPrograms:
      return CSIDL_COMMON_PROGRAMS;
    case kPathPrograms:
      return CSIDL_PROGRAMS;
    case kPathAppData:
      return CSIDL_APPDATA;
    case kPathProfile:
      return CSIDL_PROFILE;
    case kPathLocalAppData:
      return CSIDL_LOCAL_APPDATA;
    case kPathCommonAppData:
      return CSIDL_COMMON_APPDATA;
    default:
      return -1;
  }
}

}  // namespace

bool GetKnownPath(int id, CString& out) {
  wchar_t buf[MAX_PATH + 1] = {};
  bool ok = false;
  bool isFolder = true;
  switch (id) {
    case kPathExeFolder:
      ok = ModuleFile(nullptr, buf);
      if (ok) PathRemoveFileSpecW(buf);
      break;
    case kPathModuleFolder: {
      HMODULE module = ThisModule();
      ok = module && ModuleFile(module, buf);
      if (ok) PathRemoveFileSpecW(buf);
      break;
    }
    case kPathTemp:
      ok = Fits(GetTempPathW(MAX_PATH, buf));
      break;
    case kPathExeFile:
      ok = ModuleFile(nullptr, buf);
      isFolder = false;
      break;
    case kPathModuleFile: {
      HMODULE module = ThisModule();
      ok = module && ModuleFile(module, buf);
      isFolder = false;
      break;
    }
    case kPathWindows:
      ok = Fits(GetWindowsDirectoryW(buf, MAX_PATH));
      break;
    case kPathSystem:
      ok = Fits(GetSystemDirectoryW(buf, MAX_PATH));
      break;
    case kPathAppDataLocalLow:
      // LocalLow came with Vista's integrity levels.
      if (GetOsInfo()->osClass < kOsVista) return false;
      ok = FolderPath(CSIDL_APPDATA, buf);
      break;
    default: {
      int csidl = CsidlFor(id);
      if (csidl < 0) return false;
      ok = FolderPath(csidl, buf);
      break;
    }
  }
  if (!ok) return false;
  buf[MAX_PATH] = L'\0';
  if (isFolder) PathRemoveBackslashW(buf);
  CString result(buf);
  if (id == kPathAppDataLocalLow) AppendPath(result, L"LocalLow");
  out = result;
  return true;
}

void AppendPath(CString& path, const wchar_t* component) {
  if (!component) return;
  // PathAppendW expects MAX_PATH characters of room; a longer path keeps its
  // own length so that nothing is cut before the call.
  int len = path.GetLength();
  wchar_t* buf = path.GetBuffer(len + 1 > MAX_PATH ? len + 1 : MAX_PATH);
  PathAppendW(buf, component);
  path.ReleaseBuffer();
}

CString NormalizeFilePath(const wchar_t* text) {
  CString path(text);
  path.Trim(L'"');

  wchar_t buf[MAX_PATH];
  DWORD n = ExpandEnvironmentStringsW(path, buf, MAX_PATH);
  if (n != 0 && n <= MAX_PATH) path = buf;  // n counts the terminator

  // Long names only lengthen a path, so one that does not fit already cannot
  // fit after; and Wine's GetLongPathNameW crashes on a few thousand chars.
  if (path.GetLength() < MAX_PATH) {
    n = GetLongPathNameW(path, buf, MAX_PATH);
    if (Fits(n)) path = buf;
  }

  path.MakeLower();
  return path;
}

void SplitAtDelimiter(std::vector<CString>& out, const CString& text, const CString& delimiter) {
  CString rest = text;
  int dlen = delimiter.GetLength();
  if (dlen > 0) {
    int pos;
    while ((pos = rest.Find(delimiter)) >= 0) {
      out.push_back(rest.Left(pos));
      rest = rest.Mid(pos + dlen);
    }
  }
  if (!rest.IsEmpty()) out.push_back(rest);
}
