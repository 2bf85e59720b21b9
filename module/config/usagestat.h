// Usage statistics: one-line records of tags "<name=value>" written through
// the log object of "VantalBase.dll", unless the user switched them off.
#pragma once

#include <windows.h>

#include "iface/suite/vantalbase.h"
#include "platform/atlstr.h"
#include "platform/hookslot.h"

// The version tag every line ends with.
#define VELOX_USAGE_FUNVER L"10.0.0.1002"

// HKCU "Software\RezuveRadi" DWORD "EnableUE": on when 1 or absent.
bool IsUsageStatEnabled();

// One tag "<name=value>". Names and values may come from outside (startup
// entry names, say), so characters that would close or open a tag, and
// control characters, are dropped; '=' is dropped from the name too.
CString MakeUsageTag(const wchar_t* name, const wchar_t* value);
CString MakeUsageTag(const wchar_t* name, int value);

// The record a log is opened with: product "Rezuveradi", feature "bramlet",
// the folder "RezuveRadi\LogInfo" under the user's application data.
void BuildStatLogRecord(StatLogRecord* record);

// Tests: reporters loaded from now on make their log objects with `factory`
// instead of the base module's (NULL: the base module's again).
HookSlot<PFN_CreateObject>& StatLogFactoryForTesting();

// Owned by one page or dialog; not shared between threads at once.
class UsageStatReporter {
 public:
  UsageStatReporter() = default;
  ~UsageStatReporter() { Unload(); }
  UsageStatReporter(const UsageStatReporter&) = delete;
  UsageStatReporter& operator=(const UsageStatReporter&) = delete;

  // 0 while statistics are off (asked again next time); else 1, binding the
  // log library on the first call whether or not it is there.
  int Load();
  // 1 when a new log object opened; 0 without the library, when a log is
  // already open, or when it would not open.
  int Open();
  // Writes the line followed by the version tag; 1 when the log took it.
  int Write(const wchar_t* line);
  int Close();
  void Unload();

 private:
  LONG m_loaded = 0;
  HMODULE m_module = nullptr;
  PFN_CreateObject m_createObject = nullptr;
  IStatLogFile* m_log = nullptr;
};
