// The logon task of Task Scheduler 1.0 that starts the suite's boot-time
// program with "-delayrun", which in turn starts the delayed startup
// entries. The calling thread has COM initialised.
#pragma once

#include <windows.h>

#include <string>

std::wstring GetDelayRunTaskName();
// "VantalBramlet.exe" beside this module.
std::wstring GetBoostLauncherPath();
const wchar_t* GetDelayRunArguments();
// The job file of a task name in the system's tasks folder (`subfolder` is
// "" or "VantalDisabled\").
std::wstring GetTaskJobPath(const std::wstring& name, const wchar_t* subfolder);

enum : int {
  kDelayRunTaskError = -1,   // the scheduler could not tell
  kDelayRunTaskMissing = 0,  // absent, disabled, unscheduled or without trigger
  kDelayRunTaskUsable = 1,
};

// What the scheduler's answers mean: the activation's result, and when it
// succeeded the status query's result and the status itself.
int ClassifyDelayRunTask(HRESULT activation, HRESULT statusQuery, HRESULT status);

int DelayRunTaskExists();

// Creates the task, or repairs the existing one (its triggers replaced by
// one logon trigger), and gives the current user full access to its job
// file.
HRESULT CreateDelayRunJob(const wchar_t* name, const wchar_t* application, const wchar_t* parameters);

// Replaces the job file with a fresh task for `launcher` and drops a
// disabled copy of it and its [DisabledTask] listing in `storePath`. 1 when
// the task was created.
int InstallDelayRunTaskFor(const std::wstring& launcher, const std::wstring& storePath);

// The same for the suite's own boot-time program, which must pass the trust
// check of the suite's sibling files; 0 when it does not or the task could
// not be created.
int InstallDelayRunTask();
