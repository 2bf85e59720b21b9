// The delayed-start records of "wbxextrainfo.ini" in the suite's WrenBox
// folder: run entries taken out of the run keys ([AllRuns]), delayed run
// entries ([AllDelayed]), each with a section holding its scrambled command
// line, the delayed services ([DelayedService]) and the disabled tasks
// ([DisabledTask]). The startup service and the boot-time program write most
// of it; this module reads it, converts records of the older form, and keeps
// the disabled-task list for the delay-run task.
//
// The file is read and written whole (profilefile.h): no value is cut at a
// fixed length, and the file stays UTF-16LE with the mark.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>
#include <vector>

struct DelayedRunRecord {
  std::wstring entry;  // without the "-----" prefix
  std::wstring hive;   // current form after conversion
  HKEY root;           // HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or NULL
  int32_t location;
  std::wstring program;
  std::wstring arguments;
};

// The App Paths "Path" of the suite + "WrenBox\wbxextrainfo.ini"; without it
// "wbxextrainfo.ini" beside the host's executable.
std::wstring GetDelayStorePath();

std::vector<DelayedRunRecord> LoadDelayedRunRecords(const std::wstring& path);
std::vector<std::wstring> LoadDelayedServices(const std::wstring& path);
std::vector<std::wstring> ReadDisabledTaskList(const std::wstring& path);
// 1 when a listed task name equals `name` without regard to case.
int IsDisabledTaskName(const std::wstring& path, const wchar_t* name);
// Drops every listed name equal to `name` (without regard to case) and no
// other; 1 when written, 0 when the list is absent or the write failed.
int RemoveDisabledTaskName(const std::wstring& path, const wchar_t* name);

// The two record families.
enum class DelayFamily { kRun, kDelayed };

int DelayRecordContains(const std::wstring& path, DelayFamily family, const std::wstring& entry,
                        const std::wstring& hive);
// 1 when the record is listed afterwards.
int AddDelayRecord(const std::wstring& path, DelayFamily family, const std::wstring& entry, const std::wstring& hive);
int RemoveDelayRecord(const std::wstring& path, DelayFamily family, const std::wstring& entry,
                      const std::wstring& hive);
// The unscrambled command line of the record's section, empty when absent.
std::wstring ReadDelayValue(const std::wstring& path, DelayFamily family, const std::wstring& entry,
                            const std::wstring& hive);
// Writes the scrambled command line and lists the record; 1 when both
// succeeded.
int WriteDelayValue(const std::wstring& path, DelayFamily family, const std::wstring& entry, const std::wstring& hive,
                    const std::wstring& commandLine);
// Deletes the listed record's section and unlists it; 1 when both
// succeeded, 0 also when the record is not listed.
int DeleteDelayRecord(const std::wstring& path, DelayFamily family, const std::wstring& entry,
                      const std::wstring& hive);
