// Makes sure the suite's protection service "Quorvendal" is set to start
// automatically and runs, on a worker thread, through the service control
// manager; records what it did in registry flags and, when "LFlags" asks
// for it, in a log file.
#pragma once

#include <windows.h>

#include "platform/atlstr.h"
#include "platform/hookslot.h"

// The service control calls the helper makes; tests replace them.
class IServiceControl {
 public:
  virtual SC_HANDLE OpenManager(DWORD access) = 0;
  virtual SC_HANDLE OpenService(SC_HANDLE manager, const wchar_t* name, DWORD access) = 0;
  virtual BOOL QueryStatus(SC_HANDLE service, SERVICE_STATUS* status) = 0;
  virtual BOOL Start(SC_HANDLE service) = 0;
  virtual BOOL ChangeStartType(SC_HANDLE service, DWORD startType) = 0;
  virtual BOOL Control(SC_HANDLE service, DWORD code, SERVICE_STATUS* status) = 0;
  virtual BOOL Close(SC_HANDLE handle) = 0;

 protected:
  ~IServiceControl() = default;
};

// Tests: the service control manager (NULL: the real one) and the folder
// that replaces the roaming application-data folder as where
// "RezuveRadi\Quorvendal.log" goes (NULL: that folder; the text must outlive
// its installation).
HookSlot<IServiceControl*>& ServiceControlForTesting();
HookSlot<const wchar_t*>& ServiceLogFolderForTesting();

// Access the helper opens the service with to start and reconfigure it.
inline constexpr DWORD kProtectionServiceAccess =
    DELETE | READ_CONTROL | SERVICE_USER_DEFINED_CONTROL | SERVICE_STOP | SERVICE_START | SERVICE_CHANGE_CONFIG;
inline constexpr DWORD kLogMaxBytes = 1048576;

class CVantalKrnlSvcHelper {
 public:
  CVantalKrnlSvcHelper() = default;
  virtual ~CVantalKrnlSvcHelper() = default;
  CVantalKrnlSvcHelper(const CVantalKrnlSvcHelper&) = delete;
  CVantalKrnlSvcHelper& operator=(const CVantalKrnlSvcHelper&) = delete;

  // Runs the check and start on a thread of its own, which holds this
  // module from before it starts until it ends. A handle of that thread for
  // the caller to wait on and close, or NULL.
  static HANDLE StartInBackground();

  void Run();
  // S_OK running, S_FALSE any other state but stopped, E_FAIL stopped or not
  // queryable. Closes the service and `manager`.
  HRESULT QueryProtectionServiceState(SC_HANDLE manager);
  BOOL StartProtectionService();
  void WriteLog(BOOL enabled, const wchar_t* format, ...);
  void AppendLogLine(const wchar_t* path, const wchar_t* text);
  BOOL IsLogEnabled();
  CString LogPath();
};
