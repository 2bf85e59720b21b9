/*
 * Supplies the OS class, processor count and file paths, letting an installed test environment
 * override them. Each getter checks just its own field, so a test can replace one value and keep
 * the real ones for the rest.
 */
#include "boottime/bootenv.h"

#include "boottime/bootenv_internal.h"
#include "module/system/knownpath.h"
#include "module/system/osinfo.h"
#include "module/config/settings.h"

namespace {

HookSlot<const BootEnvironment*> g_testEnvironment;

}  // namespace

HookSlot<const BootEnvironment*>& BootEnvironmentForTesting() { return g_testEnvironment; }

void ResetBootCachesForTesting() {
  ResetBootTimeCaches();
  ResetRatingCaches();
  ResetLibraryCaches();
}

int BootOsClass() {
  const BootEnvironment* test = g_testEnvironment.Get();
  if (test && test->osClass) return test->osClass;
  const OsInfo* info = GetOsInfo();
  return info ? info->osClass : 0;
}

DWORD BootProcessorCount() {
  const BootEnvironment* test = g_testEnvironment.Get();
  if (test && test->processors) return test->processors;
  SYSTEM_INFO si = {};
  GetSystemInfo(&si);
  // A reported count of 0 becomes 1, so this path never returns 0.
  return si.dwNumberOfProcessors ? si.dwNumberOfProcessors : 1;
}

CString BootModuleFile(const wchar_t* name) {
  CString path;
  const BootEnvironment* test = g_testEnvironment.Get();
  if (test && !test->moduleFolder.IsEmpty()) {
    path = test->moduleFolder;
  } else if (!GetKnownPath(kPathModuleFolder, path)) {
    // Returns before the name is appended, so a failure gives an empty path and not a bare
    // relative file name.
    return CString();
  }
  AppendPath(path, name);
  return path;
}

CString BootDataFile(const wchar_t* name) {
  const BootEnvironment* test = g_testEnvironment.Get();
  if (test && !test->dataFolder.IsEmpty()) {
    CString path = test->dataFolder;
    AppendPath(path, name);
    return path;
  }
  return GetSuiteDataFolder(name);
}

// A replaced data folder alone does not count.
bool BootModuleFolderReplaced() {
  const BootEnvironment* test = g_testEnvironment.Get();
  return test && !test->moduleFolder.IsEmpty();
}
