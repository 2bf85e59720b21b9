// Per-thread error records in the process-wide error context (see VNTL.h).
#include "module/errors/VNTL.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <wchar.h>

#include "platform/atlstr.h"
#include "platform/syslib.h"

namespace {

// Names every module of the suite derives the mutex and the atom from.
const wchar_t kMutexGuid[] = L"1830B7BD-F7A3-4c4d-989B-C004DE465EDE";
const wchar_t kAtomGuid[] = L"{A0972F10-452C-4cd1-904E-B50E394EDE34}";

const wchar_t* const kCategoryNames[] = {L"NON", L"SYS", L"CRT", L"APP", L"EXP", L"MEM"};

// What a thread without a record gets from FormatErrorRecord.
const wchar_t kNoRecordLine[] = L"0|2008-10-08|15:04:02|VNErrObj|1||MEM|1|获取错误对象的TLS地址失败";
const DWORD kNoRecordCode = 1;

const wchar_t kNoSystemText[] = L"无系统错误信息";
const wchar_t kSuccessText[] = L"操作成功完成";

constexpr int kMessageChars = 255;  // without the terminator
constexpr int kTextChars = 383;
constexpr int kNameChars = 31;
constexpr unsigned kFirstStringAtom = 0xC000;

// This module's view of the shared context; null: run without records.
SharedErrorContext* g_ctx;

// Keeps the thread's last error and errno as the caller left them.
class KeepErrors {
 public:
  KeepErrors() : lastError_(GetLastError()), errno_(errno) {}
  explicit KeepErrors(DWORD lastError) : lastError_(lastError), errno_(errno) {}
  ~KeepErrors() {
    errno = errno_;
    SetLastError(lastError_);
  }
  KeepErrors(const KeepErrors&) = delete;
  KeepErrors& operator=(const KeepErrors&) = delete;

 private:
  DWORD lastError_;
  int errno_;
};

template <size_t N>
void CopyCut(WCHAR (&dst)[N], const wchar_t* src, size_t maxChars) {
  size_t n = src ? wcsnlen(src, maxChars < N - 1 ? maxChars : N - 1) : 0;
  wmemcpy(dst, src ? src : L"", n);
  dst[n] = 0;
}

void MakeMutexName(wchar_t (&name)[64]) {
  _snwprintf(name, 63, L"%s %u", kMutexGuid, static_cast<unsigned>(GetCurrentProcessId()));
  name[63] = 0;
}

// The atom's name up to and including the colon; the context's address in
// lower-case hex follows it.
size_t MakeAtomPrefix(wchar_t (&prefix)[128]) {
  _snwprintf(prefix, 127, L"%s-%d-%s:", kAtomGuid, static_cast<int>(GetCurrentProcessId()), kMutexGuid);
  prefix[127] = 0;
  return wcslen(prefix);
}

void MakeAtomName(wchar_t (&name)[260], const SharedErrorContext* ctx) {
  wchar_t address[16];
  _snwprintf(address, 15, L"%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(ctx)));
  address[15] = 0;
  wchar_t prefix[128];
  MakeAtomPrefix(prefix);
  _snwprintf(name, 259, L"%s%s", prefix, address);
  name[259] = 0;
}

// Scans the string atoms for the first one named by our prefix whose address
// parses (and, when wanted is given, equals it).
SharedErrorContext* FindPublishedContext(const SharedErrorContext* wanted, ATOM* atomOut) {
  wchar_t prefix[128];
  const size_t prefixLen = MakeAtomPrefix(prefix);
  wchar_t name[260];
  for (unsigned value = kFirstStringAtom; value <= 0xFFFF; ++value) {
    const UINT n = GetAtomNameW(static_cast<ATOM>(value), name, 260);
    if (n <= prefixLen || n >= 260 || wcsncmp(name, prefix, prefixLen) != 0) continue;
    wchar_t hex[kNameChars + 1];
    CopyCut(hex, name + prefixLen, kNameChars);
    unsigned address = 0;
    if (swscanf(hex, L"%x", &address) != 1 || address == 0) continue;
    auto* ctx = reinterpret_cast<SharedErrorContext*>(static_cast<uintptr_t>(address));
    if (wanted && ctx != wanted) continue;
    if (atomOut) *atomOut = static_cast<ATOM>(value);
    return ctx;
  }
  return nullptr;
}

// A fresh context owning mutex, published under its atom; null when any part
// of it cannot be had (nothing is left behind then).
SharedErrorContext* CreateContext(HANDLE mutex) {
  auto* ctx =
      static_cast<SharedErrorContext*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(SharedErrorContext)));
  if (!ctx) return nullptr;
  ctx->mutex = mutex;
  ctx->list.head.next = ctx->list.head.prev = &ctx->list.head;
  ctx->list.cursor = &ctx->list.head;
  ctx->refCount = 0;
  ctx->tlsIndex = TlsAlloc();
  ATOM atom = 0;
  if (ctx->tlsIndex != TLS_OUT_OF_INDEXES) {
    wchar_t name[260];
    MakeAtomName(name, ctx);
    atom = AddAtomW(name);
    if (atom >= kFirstStringAtom) return ctx;
  }
  if (atom) DeleteAtom(atom);
  if (ctx->tlsIndex != TLS_OUT_OF_INDEXES) TlsFree(ctx->tlsIndex);
  HeapFree(GetProcessHeap(), 0, ctx);
  return nullptr;
}

bool WaitOwned(HANDLE mutex) {
  const DWORD w = WaitForSingleObject(mutex, INFINITE);
  return w == WAIT_OBJECT_0 || w == WAIT_ABANDONED;
}

void Unlink(ThreadErrorObject* node) {
  node->prev->next = node->next;
  node->next->prev = node->prev;
}

// An id that no longer opens has ended. One that still opens may belong to a
// thread that has ended while someone holds a handle to it: its exit code
// tells.
bool ThreadHasEnded(DWORD threadId) {
  HANDLE h = OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId);
  if (!h) {
    if (GetLastError() == ERROR_INVALID_PARAMETER) return true;
    OutputDebugStringW(L"****** 其它错误 ******\n");
    return false;
  }
  DWORD exitCode = STILL_ACTIVE;
  const bool ended = GetExitCodeThread(h, &exitCode) && exitCode != STILL_ACTIVE;
  CloseHandle(h);
  return ended;
}

// Under the mutex: the calling thread's node, freeing those of ended threads
// on the way.
ThreadErrorObject* FindOwnAndSweep(SharedErrorContext* ctx) {
  const DWORD self = GetCurrentThreadId();
  ThreadErrorObject* const head = &ctx->list.head;
  ThreadErrorObject* own = nullptr;
  for (ctx->list.cursor = head->next; ctx->list.cursor != head;) {
    ThreadErrorObject* node = ctx->list.cursor;
    ctx->list.cursor = node->next;
    if (node->threadId == self) {
      if (!own) own = node;
    } else if (ThreadHasEnded(node->threadId)) {
      Unlink(node);
      HeapFree(GetProcessHeap(), 0, node);
    }
  }
  ctx->list.cursor = head;
  return own;
}

ThreadErrorObject* GetThreadErrorObject() {
  SharedErrorContext* ctx = g_ctx;
  if (!ctx) return nullptr;
  KeepErrors keep;
  if (auto* obj = static_cast<ThreadErrorObject*>(TlsGetValue(ctx->tlsIndex))) return obj;
  if (!WaitOwned(ctx->mutex)) return nullptr;
  ThreadErrorObject* obj = FindOwnAndSweep(ctx);
  if (!obj) {
    obj = static_cast<ThreadErrorObject*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(ThreadErrorObject)));
    if (obj) {
      ThreadErrorObject* const head = &ctx->list.head;
      obj->threadId = GetCurrentThreadId();
      obj->next = head->next;
      obj->prev = head;
      head->next->prev = obj;
      head->next = obj;
    }
  }
  // A node whose TLS slot could not be set stays listed and is found again.
  if (obj && !TlsSetValue(ctx->tlsIndex, obj)) obj = nullptr;
  ReleaseMutex(ctx->mutex);
  return obj;
}

void ClearRecord(ErrorRecord* rec) {
  rec->truncated = 0;
  rec->code = 0;
  rec->category = kErrNone;
  rec->messageModule[0] = 0;
  rec->sourceName[0] = 0;
  rec->line = 0;
  rec->message[0] = 0;
  rec->time = SYSTEMTIME{};
}

// Formats into the record's scratch. Returns the length, or -1 when the text
// overran the scratch or could not be formatted; the scratch then holds as
// much as was written, terminated.
int FormatIntoScratch(ErrorRecord* rec, const wchar_t* format, va_list args) {
  wmemset(rec->text, 0, kTextChars + 1);
  if (!format) return -1;
  const int n = _vsnwprintf(rec->text, kTextChars, format, args);
  rec->text[kTextChars] = 0;
  return n;
}

void ComposeSystemMessageV(ErrorRecord* rec, const wchar_t* systemText, const wchar_t* format, va_list args) {
  rec->message[0] = 0;
  rec->truncated = 1;
  const int callerLen = FormatIntoScratch(rec, format, args);
  if (callerLen < 0 || callerLen > kMessageChars) return;
  wmemcpy(rec->message, rec->text, callerLen);
  size_t len = callerLen;
  rec->message[len] = 0;
  size_t room = kMessageChars - len;
  if (room < 2) return;
  rec->message[len++] = L'-';
  rec->message[len++] = L'-';
  room -= 2;
  const size_t systemLen = systemText ? wcslen(systemText) : 0;
  const size_t take = systemLen < room ? systemLen : room;
  wmemcpy(rec->message + len, systemText ? systemText : L"", take);
  rec->message[len + take] = 0;
  rec->truncated = (room == 0 || systemLen > room) ? 1 : 0;
}

// The system's text for a code, up to its first line break.
class SystemText {
 public:
  // messageModule receives the name of the module whose table gave the text.
  SystemText(DWORD code, WCHAR (&messageModule)[32]) {
    messageModule[0] = 0;
    if (code == 0) {
      text_ = kSuccessText;
      return;
    }
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
    const wchar_t* moduleName = errobj_internal::MessageModuleFor(code);
    HMODULE module = moduleName ? LoadSystemLibrary(moduleName, LOAD_LIBRARY_AS_DATAFILE) : nullptr;
    if (module) flags |= FORMAT_MESSAGE_FROM_HMODULE;
    const DWORD n = FormatMessageW(flags, module, code, 0, reinterpret_cast<LPWSTR>(&buffer_), 0, nullptr);
    if (module) FreeLibrary(module);
    if (n == 0 || !buffer_) {
      text_ = kNoSystemText;
      return;
    }
    if (module) CopyCut(messageModule, moduleName, kNameChars);
    buffer_[wcscspn(buffer_, L"\r\n")] = 0;
    text_ = buffer_;
  }
  ~SystemText() {
    if (buffer_) LocalFree(buffer_);
  }
  SystemText(const SystemText&) = delete;
  SystemText& operator=(const SystemText&) = delete;

  const wchar_t* text() const { return text_; }

 private:
  wchar_t* buffer_ = nullptr;
  const wchar_t* text_ = L"";
};

// Attaches at load and detaches at unload of the module this library is in.
struct ModuleAttachment {
  ModuleAttachment() { AttachErrorContext(); }
  ~ModuleAttachment() { DetachErrorContext(); }
} g_attachment;

}  // namespace

namespace errobj_internal {

void CopySourceName(WCHAR (&name)[32], const wchar_t* path) {
  const wchar_t* base = path ? path : L"";
  for (const wchar_t* p = base; *p; ++p) {
    if (*p == L'\\' || *p == L'/') base = p + 1;
  }
  CopyCut(name, base, kNameChars);
}

const wchar_t* MessageModuleFor(DWORD code) {
  if (code >= 12000 && code < 12000 + 176) return L"wininet.dll";
  if (((code >> 16) & 0x1FFF) == 0x000E) return L"mqutil.dll";
  if (code >= 2100 && code <= 2999) return L"netmsg.dll";
  return nullptr;
}

void FillAppRecord(ErrorRecord* rec, DWORD code, const wchar_t* sourcePath, int line, const wchar_t* format,
                   va_list args) {
  ClearRecord(rec);
  CopySourceName(rec->sourceName, sourcePath);
  const int n = FormatIntoScratch(rec, format, args);
  if (n < 0 || n > kMessageChars) rec->truncated = 1;
  CopyCut(rec->message, rec->text, kMessageChars);
  rec->code = code;
  rec->category = kErrApp;
  rec->line = static_cast<DWORD>(line);
  GetSystemTime(&rec->time);
}

void ComposeSystemMessage(ErrorRecord* rec, const wchar_t* systemText, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  ComposeSystemMessageV(rec, systemText, format, args);
  va_end(args);
}

DWORD FormatRecordLine(ErrorRecord* rec, const wchar_t** line) {
  if (!rec) {
    if (line) *line = kNoRecordLine;
    return kNoRecordCode;
  }
  // Other modules write these too: never read past the arrays.
  rec->messageModule[kNameChars] = 0;
  rec->sourceName[kNameChars] = 0;
  rec->message[kMessageChars] = 0;
  // The line is "|"-separated and the message is its last field.
  for (WCHAR* c = rec->message; *c; ++c) {
    if (*c == L'|') *c = L' ';
  }
  const wchar_t* category = rec->category < sizeof(kCategoryNames) / sizeof(kCategoryNames[0])
                                ? kCategoryNames[rec->category]
                                : kCategoryNames[kErrNone];
  const SYSTEMTIME& t = rec->time;
  _snwprintf(rec->text, kTextChars, L"%1d|%04hu-%02hu-%02hu|%02hu:%02hu:%02hu|%s|%d|%s|%s|%d|%s",
             static_cast<int>(rec->truncated), t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
             rec->sourceName, static_cast<int>(rec->line), rec->messageModule, category, static_cast<int>(rec->code),
             rec->message);
  rec->text[kTextChars] = 0;
  if (line) *line = rec->text;
  return rec->code;
}

}  // namespace errobj_internal

void AttachErrorContext() {
  if (g_ctx) return;
  KeepErrors keep;
  wchar_t mutexName[64];
  MakeMutexName(mutexName);
  SetLastError(0);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, mutexName);
  if (!mutex) return;
  // Another module of the process made it first and may be attaching now.
  if (GetLastError() == ERROR_ALREADY_EXISTS && !WaitOwned(mutex)) {
    CloseHandle(mutex);
    return;
  }
  SharedErrorContext* ctx = FindPublishedContext(nullptr, nullptr);
  const bool found = ctx != nullptr;
  if (!found) ctx = CreateContext(mutex);
  if (ctx) InterlockedIncrement(&ctx->refCount);
  ReleaseMutex(mutex);
  // The context keeps its creator's handle open; ours is not needed.
  if (!ctx || found) CloseHandle(mutex);
  g_ctx = ctx;
}

void DetachErrorContext() {
  SharedErrorContext* ctx = g_ctx;
  if (!ctx) return;
  g_ctx = nullptr;
  KeepErrors keep;
  if (InterlockedDecrement(&ctx->refCount) != 0) return;
  // Last module out. Only the one that takes the atom down frees the rest.
  ATOM atom = 0;
  if (!FindPublishedContext(ctx, &atom) || DeleteAtom(atom) != 0) return;
  TlsFree(ctx->tlsIndex);
  CloseHandle(ctx->mutex);
  ThreadErrorObject* const head = &ctx->list.head;
  for (ThreadErrorObject* node = head->next; node != head;) {
    ThreadErrorObject* next = node->next;
    HeapFree(GetProcessHeap(), 0, node);
    node = next;
  }
  HeapFree(GetProcessHeap(), 0, ctx);
}

DWORD SetSystemErrorRecord(const wchar_t* sourcePath, int line, const wchar_t* format, ...) {
  const DWORD code = GetLastError();
  KeepErrors keep(code);
  ThreadErrorObject* obj = GetThreadErrorObject();
  if (!obj) return kErrNoRecord;
  ErrorRecord* rec = &obj->record;
  ClearRecord(rec);
  rec->code = code;
  errobj_internal::CopySourceName(rec->sourceName, sourcePath);
  rec->line = static_cast<DWORD>(line);
  rec->category = kErrSystem;
  SystemText system(code, rec->messageModule);
  va_list args;
  va_start(args, format);
  ComposeSystemMessageV(rec, system.text(), format, args);
  va_end(args);
  GetSystemTime(&rec->time);
  return kErrSystem;
}

DWORD SetAppErrorRecord(DWORD code, const wchar_t* sourcePath, int line, const wchar_t* format, ...) {
  KeepErrors keep;
  ThreadErrorObject* obj = GetThreadErrorObject();
  if (!obj) return kErrNoRecord;
  va_list args;
  va_start(args, format);
  errobj_internal::FillAppRecord(&obj->record, code, sourcePath, line, format, args);
  va_end(args);
  return kErrApp;
}

void RecordCaughtException(const wchar_t* sourcePath, int line, const char* function) {
  SetAppErrorRecord(kCaughtExceptionCode, sourcePath, line, L"an exception stopped in %hs", function);
}

DWORD FormatErrorRecord(const wchar_t** line) {
  KeepErrors keep;
  ThreadErrorObject* obj = GetThreadErrorObject();
  return errobj_internal::FormatRecordLine(obj ? &obj->record : nullptr, line);
}

DWORD FormatErrorRecord(CString& line) {
  const wchar_t* text = nullptr;
  const DWORD code = FormatErrorRecord(&text);
  line = text;
  return code;
}

int ErrorContextThreadCount() {
  SharedErrorContext* ctx = g_ctx;
  if (!ctx) return -1;
  KeepErrors keep;
  if (!WaitOwned(ctx->mutex)) return -1;
  int count = 0;
  for (const ThreadErrorObject* node = ctx->list.head.next; node != &ctx->list.head; node = node->next) ++count;
  ReleaseMutex(ctx->mutex);
  return count;
}

SharedErrorContext* ErrorContextOfModule() { return g_ctx; }
