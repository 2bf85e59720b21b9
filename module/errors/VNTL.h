// Per-thread error records shared by all modules of the suite in a process.
//
// Every module built with this library keeps the records in one error context
// per process: the first module to load creates it and publishes its address
// in the process's atom table, later modules find it there. Modules of other
// builds read and write these structures in memory, so the layouts below are
// fixed (32-bit, no padding) and must not change.
//
// A thread's record is made the first time the thread reports or formats an
// error; after that it is reached through TLS without a lock. Objects of
// threads that have ended are freed when another thread makes its record.
//
// Formats follow the msvcrt wide printf family: %s is a wide string.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstddef>

class CString;

enum ErrorCategory : DWORD {
  kErrNone = 0,     // NON
  kErrSystem = 1,   // SYS: SetSystemErrorRecord
  kErrCrt = 2,      // CRT
  kErrApp = 3,      // APP: SetAppErrorRecord
  kErrExcept = 4,   // EXP
  kErrNoRecord = 5  // MEM: the thread has no record
};

struct ErrorRecord {
  DWORD truncated;          // 1 when the message was cut or could not be formatted
  DWORD code;               // system error code (SYS) or the caller's code (APP)
  DWORD category;           // ErrorCategory
  WCHAR messageModule[32];  // module whose message table gave the system text
  WCHAR sourceName[32];     // reporting source file, without folders
  DWORD line;
  WCHAR message[256];
  SYSTEMTIME time;  // UTC
  WCHAR text[384];  // formatting scratch, then the record as one line
};

struct ThreadErrorObject {
  DWORD threadId;
  DWORD reserved;  // not interpreted
  ErrorRecord record;
  ThreadErrorObject* next;
  ThreadErrorObject* prev;
};

struct ThreadErrorList {
  ThreadErrorObject head;     // holds no record; circular doubly linked
  ThreadErrorObject* cursor;  // node being looked at while the list is walked
};

struct SharedErrorContext {
  HANDLE mutex;  // serialises attach and the making/cleaning of thread objects
  DWORD tlsIndex;
  ThreadErrorList list;
  LONG refCount;  // modules attached
};

static_assert(sizeof(ErrorRecord) == 1440, "ErrorRecord layout is shared");
static_assert(offsetof(ErrorRecord, code) == 4, "ErrorRecord layout is shared");
static_assert(offsetof(ErrorRecord, category) == 8, "ErrorRecord layout is shared");
static_assert(offsetof(ErrorRecord, messageModule) == 12, "ErrorRecord layout is shared");
static_assert(offsetof(ErrorRecord, sourceName) == 76, "ErrorRecord layout is shared");
static_assert(offsetof(ErrorRecord, line) == 140, "ErrorRecord layout is shared");
static_assert(offsetof(ErrorRecord, message) == 144, "ErrorRecord layout is shared");
static_assert(offsetof(ErrorRecord, time) == 656, "ErrorRecord layout is shared");
static_assert(offsetof(ErrorRecord, text) == 672, "ErrorRecord layout is shared");
static_assert(sizeof(ThreadErrorObject) == 1456, "ThreadErrorObject layout is shared");
static_assert(offsetof(ThreadErrorObject, reserved) == 4, "ThreadErrorObject layout is shared");
static_assert(offsetof(ThreadErrorObject, record) == 8, "ThreadErrorObject layout is shared");
static_assert(offsetof(ThreadErrorObject, next) == 1448, "ThreadErrorObject layout is shared");
static_assert(offsetof(ThreadErrorObject, prev) == 1452, "ThreadErrorObject layout is shared");
static_assert(sizeof(ThreadErrorList) == 1460, "ThreadErrorList layout is shared");
static_assert(sizeof(SharedErrorContext) == 1472, "SharedErrorContext layout is shared");
static_assert(offsetof(SharedErrorContext, tlsIndex) == 4, "SharedErrorContext layout is shared");
static_assert(offsetof(SharedErrorContext, list) == 8, "SharedErrorContext layout is shared");
static_assert(offsetof(SharedErrorContext, list.cursor) == 1464, "SharedErrorContext layout is shared");
static_assert(offsetof(SharedErrorContext, refCount) == 1468, "SharedErrorContext layout is shared");

// Called by this module's static initialisation and clean-up; calling them
// again is harmless (a second attach or detach does nothing).
void AttachErrorContext();
void DetachErrorContext();

// Records the calling thread's last error with the caller's text. Returns
// kErrSystem, or kErrNoRecord when the thread has no record. The thread's last
// error and errno are unchanged.
//
// The source name is the text after the last "\" or "/" of sourcePath, so
// __FILE__ of any compiler gives the bare file name.
DWORD SetSystemErrorRecord(const wchar_t* sourcePath, int line, const wchar_t* format, ...);

// Records the caller's code and text. Returns kErrApp, or kErrNoRecord.
// Last error and errno are unchanged.
DWORD SetAppErrorRecord(DWORD code, const wchar_t* sourcePath, int line, const wchar_t* format, ...);

// Points *line at the calling thread's record as one line and returns the
// record's code. The line lives in the record's text buffer, valid until the
// thread's next call here. Without a record: a fixed line, and 1.
DWORD FormatErrorRecord(const wchar_t** line);
DWORD FormatErrorRecord(CString& line);

#define VN_WIDEN_(x) L##x
#define VN_WIDEN(x) VN_WIDEN_(x)
// VN_SYS_ERROR(L"opening %s", path);   VN_APP_ERROR(42, L"bad header");
#define VN_SYS_ERROR(...) SetSystemErrorRecord(VN_WIDEN(__FILE__), __LINE__, __VA_ARGS__)
#define VN_APP_ERROR(code, ...) SetAppErrorRecord((code), VN_WIDEN(__FILE__), __LINE__, __VA_ARGS__)
// The code of the record a stopped exception leaves (the system's
// ERROR_UNHANDLED_EXCEPTION).
const DWORD kCaughtExceptionCode = 574;
// The record of an exception stopped in `function`: kCaughtExceptionCode,
// "an exception stopped in <function>". Also the platform layer's reporter
// (platform/caught.h), installed when the module connects its layers.
void RecordCaughtException(const wchar_t* sourcePath, int line, const char* function);
// In a catch (...) where an exception must stop (a window, timer or thread
// procedure, an export, a callback): the thread's record names the place.
#define VN_CAUGHT_ERROR() RecordCaughtException(VN_WIDEN(__FILE__), __LINE__, __func__)

// Inspection for tests: number of thread objects in the list (-1 without a
// context) and this module's context.
int ErrorContextThreadCount();
SharedErrorContext* ErrorContextOfModule();

// Internal steps, exposed for tests.
namespace errobj_internal {

// Clears rec and fills the fields SetAppErrorRecord sets (time included).
void FillAppRecord(ErrorRecord* rec, DWORD code, const wchar_t* sourcePath, int line, const wchar_t* format,
                   va_list args);
// Fills rec->message (and the truncation flag) from the caller's format and
// the system text: "<caller text>--<system text>" within 255 characters.
void ComposeSystemMessage(ErrorRecord* rec, const wchar_t* systemText, const wchar_t* format, ...);
// Copies the bare file name of path into name (at most 31 characters).
void CopySourceName(WCHAR (&name)[32], const wchar_t* path);
// Module whose message table holds the text of code, or nullptr for the
// system's own table.
const wchar_t* MessageModuleFor(DWORD code);
// The one-line form of rec (nullptr: the fixed line for no record).
DWORD FormatRecordLine(ErrorRecord* rec, const wchar_t** line);

}  // namespace errobj_internal
