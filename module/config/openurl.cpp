/*
 * Turns a string into an http or https address that holds no characters able to split a command
 * line, and hands it to the browser. OpenUrl makes that check first, then tries the suite's
 * utility library through its function table. It falls back to ShellOpen when the library cannot
 * be bound, the entry is absent or the call returns zero. The test hook replaces the shell route
 * alone.
 */
#include "module/config/openurl.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <new>

#include "iface/suite/vantalutil.h"
#include "module/system/knownpath.h"
#include "module/suite/suite.h"

namespace {

HookSlot<ShellOpenFn> g_shellOpen;

bool StartsWithNoCase(const CString& text, const wchar_t* prefix) {
  int n = lstrlenW(prefix);
  return text.GetLength() >= n && StrCmpNIW(text, prefix, n) == 0;
}

bool NeedsEncoding(wchar_t c) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case L'"':
    case L'<':
    case L'>':
    case L'`':
    case L'^':
    case L'{':
    case L'}':
    case L'|':
      return true;
    default:
      return false;
  }
}

void ShellOpen(const wchar_t* address) {
  if (ShellOpenFn open = g_shellOpen.Get()) {
    open(address);
    return;
  }
  ShellExecuteW(nullptr, L"open", address, nullptr, nullptr, SW_SHOW);
}

}  // namespace

HookSlot<ShellOpenFn>& ShellOpenForTesting() { return g_shellOpen; }

bool MakeOpenableWebAddress(const wchar_t* address, CString& out) {
  out.Empty();
  if (!address) return false;
  CString text(address);
  text.Trim(L" \t\r\n");
  // Anything but a web address would let the shell start a program or open
  // a file.
  int schemeLength = StartsWithNoCase(text, L"http://") ? 7 : StartsWithNoCase(text, L"https://") ? 8 : 0;
  if (!schemeLength || text.GetLength() == schemeLength) return false;
  CString result;
  for (int i = 0; i < text.GetLength(); ++i) {
    wchar_t c = text[i];
    if (NeedsEncoding(c)) {
      // A space becomes %20 and a quote %22. The percent sign is not in the set, so an address
      // already encoded is not encoded twice.
      result.AppendFormat(L"%%%02X", static_cast<unsigned>(c));
    } else {
      result += c;
    }
  }
  out = result;
  return true;
}

int OpenUrl(const wchar_t* address) {
  try {
    CString url;
    if (!MakeOpenableWebAddress(address, url)) return 0;
    CString path;
    if (GetKnownPath(kPathModuleFolder, path)) {
      AppendPath(path, L"..\\VantalUtil.dll");
      // The count is tested before the entry is read, since a shorter table has no slot at that
      // index.
      if (BindSiblingLibraryOnce(path, g_vantalUtilFuncs) && g_vantalUtilFuncs.table.count > kUtilOpenUrlEntry) {
        auto open = reinterpret_cast<PFN_UtilOpenUrl>(g_vantalUtilFuncs.table.entries[kUtilOpenUrlEntry]);
        if (open && open(url)) return 1;
      }
    }
    ShellOpen(url);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}
