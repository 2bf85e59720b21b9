/*
 * Keeps the logon task that starts the boot-time program, through the COM interfaces of Task
 * Scheduler 1.0. CreateDelayRunJob opens or makes the task, and ConfigureTask fills it in, saves
 * it and then opens its job file to the current user. InstallDelayRunTaskFor clears the leftovers
 * of a disabled copy only after that has worked. DelayRunTaskExists reads the task's state and
 * leaves its meaning to ClassifyDelayRunTask, which makes no COM calls.
 */
#include "engine/delayrun.h"

#include <aclapi.h>
#include <mstask.h>
#include <objbase.h>

#include "engine/delaystore.h"
#include "module/system/knownpath.h"
#include "module/suite/suite.h"
#include "platform/atlcom.h"

namespace {

const wchar_t kTaskName[] = L"Vantal开机加速延迟启动任务计划";
const wchar_t kLauncher[] = L"VantalBramlet.exe";

// These three codes have the severity bit clear, so FAILED does not catch them;
// ClassifyDelayRunTask has to compare them by value.
const HRESULT kStatusNotScheduled = 0x00041305;
const HRESULT kStatusDisabled = 0x00041302;
const HRESULT kStatusNoValidTriggers = 0x00041307;
const DWORD kJobFileAccess = 0x1F01FF;

const CLSID kClsidTaskScheduler = {0x148BD52A, 0xA2AB, 0x11CE, {0xB1, 0x1F, 0x00, 0xAA, 0x00, 0x53, 0x05, 0x03}};
const IID kIidTaskScheduler = {0x148BD527, 0xA2AB, 0x11CE, {0xB1, 0x1F, 0x00, 0xAA, 0x00, 0x53, 0x05, 0x03}};
const CLSID kClsidTask = {0x148BD520, 0xA2AB, 0x11CE, {0xB1, 0x1F, 0x00, 0xAA, 0x00, 0x53, 0x05, 0x03}};
const IID kIidTask = {0x148BD524, 0xA2AB, 0x11CE, {0xB1, 0x1F, 0x00, 0xAA, 0x00, 0x53, 0x05, 0x03}};

// Frees what the security functions allocate with LocalAlloc on every way out of the scope. The
// DACL read from the file lies inside its security descriptor, so the guard must hold the
// descriptor until the new list has been built.
struct LocalFreeGuard {
  HLOCAL h;
  ~LocalFreeGuard() {
    if (h) LocalFree(h);
  }
};

HRESULT CreateScheduler(CComPtr<ITaskScheduler>& scheduler) {
  return CoCreateInstance(kClsidTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, kIidTaskScheduler,
                          reinterpret_cast<void**>(&scheduler));
}

HRESULT GrantJobFileAccess(const wchar_t* jobPath) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return E_FAIL;
  BYTE buffer[512] = {};
  DWORD size = 0;
  BOOL ok = GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size);
  CloseHandle(token);
  if (!ok) return E_FAIL;
  // The SID lies inside `buffer`, so the buffer must stay in scope until the last use of `sid`.
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;

  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(jobPath, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &sd) != ERROR_SUCCESS)
    return E_FAIL;
  LocalFreeGuard sdGuard{sd};
  if (dacl) {
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      ACE_HEADER* ace = nullptr;
      if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)) || ace->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
      auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
      // Access counts as granted only by an entry without flags (an inherited one has a flag set),
      // with every bit of the mask, for this very user. Then the file's security is left as it is,
      // and repeated repairs do not rewrite it.
      if (ace->AceFlags == 0 && (allowed->Mask & kJobFileAccess) == kJobFileAccess &&
          EqualSid(sid, reinterpret_cast<PSID>(&allowed->SidStart)))
        return S_OK;
    }
  }
  EXPLICIT_ACCESSW access = {};
  access.grfAccessPermissions = kJobFileAccess;
  access.grfAccessMode = GRANT_ACCESS;
  access.grfInheritance = NO_INHERITANCE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_USER;
  access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid);
  PACL updated = nullptr;
  if (SetEntriesInAclW(1, &access, dacl, &updated) != ERROR_SUCCESS) return E_FAIL;
  LocalFreeGuard aclGuard{updated};
  return SetNamedSecurityInfoW(const_cast<LPWSTR>(jobPath), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                               updated, nullptr) == ERROR_SUCCESS
             ? S_OK
             : E_FAIL;
}

// Order matters here: the job file must be saved before its path is asked for and its access list
// changed. Any failure ends the work with that step's HRESULT.
HRESULT ConfigureTask(ITask* task, const wchar_t* parameters) {
  HRESULT hr;
  if (FAILED(hr = task->SetParameters(parameters))) return hr;
  if (FAILED(hr = task->SetComment(L""))) return hr;
  // With this flag the scheduler accepts an account without a password, which is how
  // SetAccountInformation is called below.
  if (FAILED(hr = task->SetFlags(TASK_FLAG_RUN_ONLY_IF_LOGGED_ON))) return hr;
  wchar_t user[MAX_PATH + 1] = {};
  DWORD userLength = MAX_PATH;
  if (!GetUserNameW(user, &userLength)) return E_FAIL;
  if (FAILED(hr = task->SetAccountInformation(user, nullptr))) return hr;
  // INFINITE lifts the scheduler's time limit, which would otherwise end a long run.
  if (FAILED(hr = task->SetMaxRunTime(INFINITE))) return hr;

  CComPtr<ITaskTrigger> trigger;
  WORD index = 0;
  if (FAILED(hr = task->CreateTrigger(&index, &trigger))) return hr;
  TASK_TRIGGER logon = {};
  logon.cbTriggerSize = sizeof(TASK_TRIGGER);
  // The scheduler wants a valid begin date even for a logon trigger; one in the past makes the
  // trigger count at once.
  logon.wBeginYear = 1999;
  logon.wBeginMonth = 1;
  logon.wBeginDay = 1;
  logon.TriggerType = TASK_EVENT_TRIGGER_AT_LOGON;
  if (FAILED(hr = trigger->SetTrigger(&logon))) return hr;

  CComPtr<IPersistFile> file;
  if (FAILED(hr = task->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) return hr;
  if (FAILED(hr = file->Save(nullptr, TRUE))) return hr;
  LPOLESTR jobPath = nullptr;
  if (FAILED(hr = file->GetCurFile(&jobPath))) return hr;
  hr = jobPath ? GrantJobFileAccess(jobPath) : E_FAIL;
  // GetCurFile hands the string over to the caller, so it is freed whether or not the grant
  // worked.
  CoTaskMemFree(jobPath);
  return hr;
}

}  // namespace

std::wstring GetDelayRunTaskName() { return kTaskName; }

std::wstring GetBoostLauncherPath() {
  CString folder;
  if (!GetKnownPath(kPathModuleFolder, folder)) return std::wstring();
  AppendPath(folder, kLauncher);
  return std::wstring(folder.GetString());
}

const wchar_t* GetDelayRunArguments() { return L"-delayrun"; }

// Empty when the Windows folder cannot be read or does not fit. A `subfolder` must bring its own
// closing backslash: with "C:\Windows" and the name "a", "" gives "C:\Windows\tasks\a.job".
std::wstring GetTaskJobPath(const std::wstring& name, const wchar_t* subfolder) {
  wchar_t windows[MAX_PATH] = {};
  UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  std::wstring path = windows;
  if (path.back() != L'\\') path += L'\\';
  return path + L"tasks\\" + (subfolder ? subfolder : L"") + name + L".job";
}

// Only "file not found" from the activation means that there is no task; other activation failures
// are errors. The later arguments count only when the earlier ones succeeded.
int ClassifyDelayRunTask(HRESULT activation, HRESULT statusQuery, HRESULT status) {
  if (FAILED(activation)) {
    return activation == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? kDelayRunTaskMissing : kDelayRunTaskError;
  }
  if (FAILED(statusQuery)) return kDelayRunTaskError;
  if (status == kStatusNotScheduled || status == kStatusDisabled || status == kStatusNoValidTriggers)
    return kDelayRunTaskMissing;
  return kDelayRunTaskUsable;
}

int DelayRunTaskExists() {
  CComPtr<ITaskScheduler> scheduler;
  if (FAILED(CreateScheduler(scheduler))) return kDelayRunTaskError;
  CComPtr<ITask> task;
  HRESULT activation = scheduler->Activate(kTaskName, kIidTask, reinterpret_cast<IUnknown**>(&task));
  // The query starts as a failure, though it is looked at only after a successful activation.
  HRESULT status = S_OK, query = E_FAIL;
  if (SUCCEEDED(activation)) query = task->GetStatus(&status);
  return ClassifyDelayRunTask(activation, query, status);
}

HRESULT CreateDelayRunJob(const wchar_t* name, const wchar_t* application, const wchar_t* parameters) {
  if (!name || !application || !parameters) return E_INVALIDARG;
  CComPtr<ITaskScheduler> scheduler;
  HRESULT hr = CreateScheduler(scheduler);
  if (FAILED(hr)) return hr;
  CComPtr<ITask> task;
  HRESULT activation = scheduler->Activate(name, kIidTask, reinterpret_cast<IUnknown**>(&task));
  if (SUCCEEDED(activation)) {
    // The task is rewritten in place: it keeps working until the new one
    // is saved over it.
    WORD count = 0;
    if (FAILED(hr = task->GetTriggerCount(&count))) return hr;
    for (WORD i = 0; i < count; ++i) {
      // Index 0 is deleted each time because the remaining triggers move down. With three
      // triggers, deleting 0, 1 and 2 in turn would miss one.
      if (FAILED(hr = task->DeleteTrigger(0))) return hr;
    }
  } else {
    // A job file the scheduler cannot read is no working task: it gives
    // way to the new one.
    if (activation != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
      std::wstring job = GetTaskJobPath(name, L"");
      if (!job.empty()) DeleteFileW(job.c_str());
    }
    if (FAILED(hr = scheduler->NewWorkItem(name, kClsidTask, kIidTask, reinterpret_cast<IUnknown**>(&task)))) return hr;
  }
  // Both branches meet here with a task that has no triggers, so ConfigureTask's logon trigger is
  // the only one. For an existing task the changes stay in the object until the save.
  if (FAILED(hr = task->SetApplicationName(application))) return hr;
  return ConfigureTask(task.p, parameters);
}

int InstallDelayRunTaskFor(const std::wstring& launcher, const std::wstring& storePath) {
  std::wstring name = GetDelayRunTaskName();
  // Without a scheduler (no COM on this thread, or none at all) nothing on
  // disk changes.
  HRESULT hr = CreateDelayRunJob(name.c_str(), launcher.c_str(), GetDelayRunArguments());
  if (FAILED(hr)) return 0;
  // A copy disabled earlier must not come back over the new task.
  for (const std::wstring& listed : {L"\\" + name, name + L".job"}) {
    // The listing is compared by whole names, so both spellings, "\name" and "name.job", are
    // looked up. A failed removal does not change the result, as the new task is already in place.
    if (IsDisabledTaskName(storePath, listed.c_str())) RemoveDisabledTaskName(storePath, listed.c_str());
  }
  std::wstring disabled = GetTaskJobPath(name, L"VantalDisabled\\");
  if (!disabled.empty()) DeleteFileW(disabled.c_str());
  return 1;
}

int InstallDelayRunTask() {
  std::wstring launcher = GetBoostLauncherPath();
  // The check comes before any change, so a launcher that fails it leaves the existing task and
  // the store alone.
  if (launcher.empty() || !IsTrustedSiblingFile(launcher.c_str())) return 0;
  return InstallDelayRunTaskFor(launcher, GetDelayStorePath());
}
