/*
 * Checks a Windows service and tries to start it when it is stopped or its state cannot be read,
 * leaving flags in the registry and, if asked, lines in a log file. StartInBackground puts Run on
 * a worker thread; Run queries first and goes on to StartProtectionService only if that gives no
 * live state. The query closes the manager handle it is given, so the start opens its own. Service
 * calls go through a replaceable interface. Failed registry or log writes do not change the
 * result.
 */
#include "boottime/svchelper.h"
#include "platform/worker.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <stdarg.h>

#include <new>
#include <string>

namespace {

const wchar_t kServiceName[] = L"Quorvendal";
const wchar_t kFlagsKey[] = L"SOFTWARE\\RezuveRadi\\Vantalkrnlsvc";
const wchar_t kServiceKey[] = L"SYSTEM\\CurrentControlSet\\Services\\Quorvendal";
// Windows leaves codes 128 to 255 to each service to define; sending one needs
// SERVICE_USER_DEFINED_CONTROL, which kProtectionServiceAccess includes.
const DWORD kUserControlCode = 140;

// It holds no state, so one shared object can serve several threads.
class WinServiceControl final : public IServiceControl {
 public:
  SC_HANDLE OpenManager(DWORD access) override { return OpenSCManagerW(nullptr, nullptr, access); }
  SC_HANDLE OpenService(SC_HANDLE manager, const wchar_t* name, DWORD access) override {
    return OpenServiceW(manager, name, access);
  }
  BOOL QueryStatus(SC_HANDLE service, SERVICE_STATUS* status) override { return QueryServiceStatus(service, status); }
  // StartServiceW does not wait until the service reports that it is running.
  BOOL Start(SC_HANDLE service) override { return StartServiceW(service, 0, nullptr); }
  BOOL ChangeStartType(SC_HANDLE service, DWORD startType) override {
    // SERVICE_NO_CHANGE and the null pointers leave the other settings of the service as they are.
    return ChangeServiceConfigW(service, SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr);
  }
  BOOL Control(SC_HANDLE service, DWORD code, SERVICE_STATUS* status) override {
    return ControlService(service, code, status);
  }
  BOOL Close(SC_HANDLE handle) override { return CloseServiceHandle(handle); }
};

WinServiceControl g_winControl;
HookSlot<IServiceControl*> g_testControl;
HookSlot<const wchar_t*> g_logFolder;

// One control for a whole call, so that its handles go back where they came from.
IServiceControl* Control() {
  IServiceControl* test = g_testControl.Get();
  return test ? test : &g_winControl;
}

void SetDword(const wchar_t* key, const wchar_t* name, DWORD value) {
  SHSetValueW(HKEY_LOCAL_MACHINE, key, name, REG_DWORD, &value, sizeof(value));
}

}  // namespace

HookSlot<IServiceControl*>& ServiceControlForTesting() { return g_testControl; }
HookSlot<const wchar_t*>& ServiceLogFolderForTesting() { return g_logFolder; }

HANDLE CVantalKrnlSvcHelper::StartInBackground() {
  auto* state = new (std::nothrow) CWorkerState;
  if (!state) return nullptr;
  // The pages never learn the outcome; the worker keeps the module mapped.
  CWorker worker;
  // The duplicate is the caller's own to close. It stays null when the thread did not start, but
  // also when only the duplication failed, so null does not prove that nothing runs.
  HANDLE copy = nullptr;
  if (worker.Start(
          state,
          [](CWorkerState*) {
            CVantalKrnlSvcHelper helper;
            helper.Run();
          },
          CWorker::kPlain))
    DuplicateHandle(GetCurrentProcess(), worker.Thread(), GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
  state->Release();
  return copy;
}

void CVantalKrnlSvcHelper::Run() {
  SC_HANDLE manager = Control()->OpenManager(SC_MANAGER_CONNECT);
  if (manager) {
    HRESULT state = QueryProtectionServiceState(manager);
    // A paused, starting or stopping service gives S_FALSE and is left alone. The query has closed
    // `manager` by now, so it must not be used again.
    if (state == S_OK || state == S_FALSE) return;
  }
  StartProtectionService();
}

HRESULT CVantalKrnlSvcHelper::QueryProtectionServiceState(SC_HANDLE manager) {
  IServiceControl* control = Control();
  // E_FAIL stands until a state says otherwise, so a failed open, a failed query and a stopped
  // service look alike to Run, which then tries a start.
  HRESULT result = E_FAIL;
  SC_HANDLE service = manager ? control->OpenService(manager, kServiceName, SERVICE_QUERY_STATUS) : nullptr;
  if (service) {
    SERVICE_STATUS status = {};
    if (control->QueryStatus(service, &status)) {
      if (status.dwCurrentState == SERVICE_RUNNING) {
        result = S_OK;
      } else if (status.dwCurrentState != SERVICE_STOPPED) {
        result = S_FALSE;
      }
    }
    control->Close(service);
  }
  if (manager) control->Close(manager);
  return result;
}

BOOL CVantalKrnlSvcHelper::StartProtectionService() {
  // Read once, so a change of the setting midway does not split the record of one start.
  const BOOL logging = IsLogEnabled();
  IServiceControl* control = Control();
  SC_HANDLE manager = control->OpenManager(SC_MANAGER_CONNECT);
  // GetLastError is evaluated as an argument, before WriteLog makes calls of its own that could
  // replace the code. It tells something only when the handle is 0.
  WriteLog(logging, L"StartVantalKrnlService::OpenSCManager Handle:%x Error:%d\r\n", unsigned(UINT_PTR(manager)),
           int(GetLastError()));
  if (!manager) return FALSE;
  // RFlags is written once the manager is open and CFlags once the service is open too.
  SetDword(kFlagsKey, L"RFlags", 1);
  // SERVICE_CHANGE_CONFIG as well: without it the automatic start below
  // could never be set.
  SC_HANDLE service = control->OpenService(manager, kServiceName, kProtectionServiceAccess);
  WriteLog(logging, L"StartVantalKrnlService::OpenService Handle:%x Error:%d\r\n", unsigned(UINT_PTR(service)),
           int(GetLastError()));
  if (!service) {
    control->Close(manager);
    return FALSE;
  }
  SetDword(kFlagsKey, L"CFlags", 1);
  // 2 is the registry value of SERVICE_AUTO_START. It is written before the start, while
  // ChangeStartType runs only after a successful one.
  SetDword(kServiceKey, L"Start", 2);
  BOOL started = control->Start(service);
  WriteLog(logging, L"StartVantalKrnlService::StartService() Ret:%d Error:%d", int(started), int(GetLastError()));
  // StartServiceW also fails for a service that already runs; the start type and the control code
  // are then skipped.
  if (started) {
    control->ChangeStartType(service, SERVICE_AUTO_START);
    SERVICE_STATUS status = {};
    control->Control(service, kUserControlCode, &status);
  }
  control->Close(service);
  control->Close(manager);
  return started;
}

BOOL CVantalKrnlSvcHelper::IsLogEnabled() {
  DWORD type = 0, value = 0, bytes = sizeof(value);
  return SHGetValueW(HKEY_LOCAL_MACHINE, kFlagsKey, L"LFlags", &type, &value, &bytes) == ERROR_SUCCESS &&
                 type == REG_DWORD && value != 0
             ? TRUE
             : FALSE;
}

CString CVantalKrnlSvcHelper::LogPath() {
  wchar_t folder[MAX_PATH] = {};
  if (const wchar_t* testFolder = g_logFolder.Get()) {
    lstrcpynW(folder, testFolder, MAX_PATH);
  } else if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_APPDATA, TRUE)) {
    return CString();
  }
  // PathAppendW fails when the joined path would pass MAX_PATH; the empty result makes WriteLog
  // skip the line.
  if (!PathAppendW(folder, L"RezuveRadi")) return CString();
  SHCreateDirectoryExW(nullptr, folder, nullptr);
  if (!PathAppendW(folder, L"Quorvendal.log")) return CString();
  return CString(folder);
}

void CVantalKrnlSvcHelper::WriteLog(BOOL enabled, const wchar_t* format, ...) {
  if (!enabled || !format) return;
  wchar_t line[512] = {};
  va_list args;
  va_start(args, format);
  // At most 511 characters go into the zeroed buffer of 512, so a line that is cut still ends in a
  // zero, which _vsnwprintf would not add.
  _vsnwprintf(line, 511, format, args);
  va_end(args);
  CString path = LogPath();
  if (!path.IsEmpty()) AppendLogLine(path, line);
}

void CVantalKrnlSvcHelper::AppendLogLine(const wchar_t* path, const wchar_t* text) {
  // Share mode 0 asks for the file alone; while someone else has it open the call fails and the
  // line is dropped.
  HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER size = {};
  // The size is checked before the append, so the file can pass the limit by one line: 1,048,500
  // bytes plus 200 stay until the next call, which empties the file first.
  if (GetFileSizeEx(file, &size) && size.QuadPart > kLogMaxBytes) {
    LARGE_INTEGER zero = {};
    SetFilePointerEx(file, zero, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
  }
  LARGE_INTEGER zero = {};
  SetFilePointerEx(file, zero, nullptr, FILE_END);
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n > 0) {
    std::string bytes(size_t(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, &bytes[0], n, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), DWORD(n), &written, nullptr);  // with its terminating zero byte
  }
  CloseHandle(file);
}
