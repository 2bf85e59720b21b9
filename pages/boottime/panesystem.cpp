/*
 * Answers whether the boot panes show their list or the start-screen setting, from the OS class, a
 * configuration switch and the toast files; except for BootOsClass, the system facts come through
 * a record of function pointers that tests can replace.
 */
#include "pages/boottime/panesystem.h"

#include <wchar.h>

#include "boottime/bootenv.h"
#include "extras/startscreen.h"
#include "module/config/config.h"
#include "module/system/osinfo.h"

namespace {

bool RealWindows81() { return IsWindows81(); }
bool RealWindows10() { return IsWindows10(); }
bool RealToastFiles() { return HasToastHelperFiles(); }
void RealOsVersion(DWORD* major, DWORD* minor) {
  const OSVERSIONINFOEXW& v = COSVersionCheck::GetInstance()->version();
  *major = v.dwMajorVersion;
  *minor = v.dwMinorVersion;
}

const BootPaneSystem kRealSystem = {RealWindows81, RealWindows10, RealToastFiles, RealOsVersion};
HookSlot<const BootPaneSystem*> g_testSystem;

// Windows 8 or 8.1 with the switch on: the tests both answers share.
bool StartScreenSettingWanted() {
  // The OS class does not tell Windows 10 from Windows 8, so it has to be ruled out separately.
  if (BootOsClass() != kOsWin8OrLater || GetBootPaneSystem().isWindows10()) return false;
  return IsStartScreenToastSwitchOn();
}

}  // namespace

const BootPaneSystem& GetBootPaneSystem() { return RecordOr(g_testSystem, kRealSystem); }

HookSlot<const BootPaneSystem*>& BootPaneSystemForTesting() { return g_testSystem; }

bool IsStartScreenToastSwitchOn() {
  ConfigObjectFactory* factory = GetConfigObjectFactory();
  ConfigEntry* entry = factory ? factory->GetConfig(BootModuleFile(L"Coravels.ini")) : nullptr;
  if (!entry) return false;
  wchar_t value[32] = {};
  ReadProfileString(entry, L"bramlet", L"win8toastenabled", L"1", value, 32);
  // Text without a leading number converts to 0, so "yes" switches it off while "2" leaves it on.
  return _wtoi(value) != 0;
}

bool ShouldHostStartScreenSetting() { return StartScreenSettingWanted() && GetBootPaneSystem().hasToastHelperFiles(); }

// The exact negation of the function above; a change to one condition must be made in both.
bool ShouldShowBootItemList() { return !StartScreenSettingWanted() || !GetBootPaneSystem().hasToastHelperFiles(); }
