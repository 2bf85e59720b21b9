#include "boottime/bootenv.h"

#include "boottime/bootenv_internal.h"
#include "module/system/knownpath.h"
#include "module/system/osinfo.h"
#include "module/config/settings.h"

namespace {

BootEnvironment* g_testEnvironment = nullptr;

}  // namespace

void SetBootEnvironmentForTesting(const BootEnvironment* environment) {
  delete g_testEnvironment;
  g_testEnvironment = environment ? new BootEnvironment(*environment) : nullptr;
}

void ResetBootCachesForTesting() {
  ResetBootTimeCaches();
  ResetRatingCaches();
  ResetLibraryCaches();
}

int BootOsClass() {
  if (g_testEnvironment && g_testEnvironment->osClass) return g_testEnvironment->osClass;
  const OsInfo* info = GetOsInfo();
  return info ? info->osClass : 0;
}

DWORD BootProcessorCount() {
  if (g_testEnvironment && g_testEnvironment->processors) return g_testEnvironment->processors;
  SYSTEM_INFO si = {};
  GetSystemInfo(&si);
  return si.dwNumberOfProcessors ? si.dwNumberOfProcessors : 1;
}

CString BootModuleFile(const wchar_t* name) {
  CString path;
  if (g_testEnvironment && !g_testEnvironment->moduleFolder.IsEmpty()) {
    path = g_testEnvironment->moduleFolder;
  } else if (!GetKnownPath(kPathModuleFolder, path)) {
    return CString();
  }
  AppendPath(path, name);
  return path;
}

CString BootDataFile(const wchar_t* name) {
  if (g_testEnvironment && !g_testEnvironment->dataFolder.IsEmpty()) {
    CString path = g_testEnvironment->dataFolder;
    AppendPath(path, name);
    return path;
  }
  return GetSuiteDataFolder(name);
}

bool BootModuleFolderReplaced() { return g_testEnvironment && !g_testEnvironment->moduleFolder.IsEmpty(); }
