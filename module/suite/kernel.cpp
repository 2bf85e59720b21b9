#include "module/suite/kernel.h"

#include <shlwapi.h>

#include <new>

#include "module/system/regmsg.h"
#include "module/suite/suite.h"
#include "platform/modref.h"
#include "module/errors/VNTL.h"

PFN_WbxPlugin volatile g_pfnWbxPlugin = nullptr;
HMODULE volatile g_hWbxKernelModule = nullptr;

namespace {

const wchar_t kAppPathsKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Rezuveradi.exe";
const wchar_t kKernelRelativePath[] = L"WrenBox\\wbxkernl.dll";
// Where the start panel's count comes from.
const wchar_t kDescriptionServiceHost[] = L"http://tips.rezuveradi.com/";
const wchar_t kDescriptionQuery[] = L"get_desc.php?items=startup%09Coravels.exe%09Startupnumber-Coravels%0A&appver=v2";

CWbxDebuggerDummy g_debuggerDummy;

// Kernel objects out through CreateKernelObject, and the load serial.
volatile LONG g_liveKernelObjects = 0;
volatile LONG g_kernelGeneration = 0;

// Binding runs on the UI thread and on workers; the entry and its module
// change together under this lock.
class CKernelLock {
 public:
  CKernelLock() { InitializeCriticalSection(&m_cs); }
  ~CKernelLock() { DeleteCriticalSection(&m_cs); }
  CRITICAL_SECTION* get() { return &m_cs; }

 private:
  CRITICAL_SECTION m_cs;
};
CKernelLock g_kernelLock;
// Serialises EnsurePluginKernel alone: the kernel's own init runs under it,
// never under the lock every kernel call takes.
CKernelLock g_ensureLock;

IWbxDebugger* ChooseDebugger() {
  if (g_pfnWbxPlugin) {
    auto sink = reinterpret_cast<IWbxDebugger*>(static_cast<INT_PTR>(g_pfnWbxPlugin(kWbxGetDebugger, nullptr)));
    if (sink) return sink;
  }
  return &g_debuggerDummy;
}

}  // namespace

// Fixed when the module loads, before anything binds the kernel.
IWbxDebugger* g_pWbxDebugger = ChooseDebugger();

CString GetPluginKernelPath() {
  wchar_t value[1024] = {};
  DWORD bytes = sizeof(value) - sizeof(wchar_t);
  DWORD type = 0;
  if (SHGetValueW(HKEY_LOCAL_MACHINE, kAppPathsKey, nullptr, &type, value, &bytes) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    value[1023] = 0;
    wchar_t* lastSlash = wcsrchr(value, L'\\');
    if (lastSlash) {
      lastSlash[1] = 0;
      wchar_t folder[1024] = {};
      if (value[0] == L'%') {
        DWORD n = ExpandEnvironmentStringsW(value, folder, 1024);
        if (n == 0 || n > 1024) folder[0] = 0;
      } else {
        lstrcpynW(folder, value, 1024);
      }
      wchar_t path[MAX_PATH] = {};
      if (folder[0] && wcslen(folder) < MAX_PATH) {
        lstrcpynW(path, folder, MAX_PATH);
        if (PathAppendW(path, kKernelRelativePath) && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
          return CString(path);
      }
    }
  }
  CString suite = GetSuiteFolder();
  if (suite.IsEmpty()) return CString();
  wchar_t path[MAX_PATH] = {};
  lstrcpynW(path, suite, MAX_PATH);
  if (!PathAppendW(path, kKernelRelativePath)) return CString();
  return CString(path);
}

HRESULT BindPluginKernel() {
  CString path = GetPluginKernelPath();
  if (path.IsEmpty() || !IsTrustedSiblingFile(path)) return E_FAIL;
  PFN_WbxPlugin entry = nullptr;
  EnterCriticalSection(g_kernelLock.get());
  HMODULE module = LoadLibraryW(path);
  if (module) {
    g_hWbxKernelModule = module;
    g_pfnWbxPlugin = reinterpret_cast<PFN_WbxPlugin>(GetProcAddress(module, "WbxPlugin"));
    if (g_pfnWbxPlugin) InterlockedIncrement(&g_kernelGeneration);
  }
  entry = g_pfnWbxPlugin;
  LeaveCriticalSection(g_kernelLock.get());
  if (!entry) return E_FAIL;
  return entry(kWbxInit, nullptr);
}

bool EnsurePluginKernel() {
  // Checked and bound under the lock: two workers asking at once load and
  // initialise the kernel once.
  EnterCriticalSection(g_ensureLock.get());
  if (!g_pfnWbxPlugin) BindPluginKernel();
  bool bound = g_pfnWbxPlugin != nullptr;
  LeaveCriticalSection(g_ensureLock.get());
  return bound;
}

HRESULT CallPluginKernel(int32_t id, IWbxPlugin** out) {
  PFN_WbxPlugin entry = g_pfnWbxPlugin;
  return entry ? entry(id, out) : E_FAIL;
}

IWbxPlugin* CreateKernelObject(int32_t id) {
  // Counted before the call, so that a shutdown waiting for an idle kernel
  // cannot unload it while the kernel is still making the object.
  EnterCriticalSection(g_kernelLock.get());
  PFN_WbxPlugin entry = g_pfnWbxPlugin;
  if (entry) InterlockedIncrement(&g_liveKernelObjects);
  LeaveCriticalSection(g_kernelLock.get());
  if (!entry) return nullptr;
  IWbxPlugin* object = nullptr;
  if (FAILED(entry(id, &object)) || !object) {
    InterlockedDecrement(&g_liveKernelObjects);
    return nullptr;
  }
  return object;
}

void ReleaseKernelObject(IWbxPlugin* object) {
  if (!object) return;
  object->Release();
  InterlockedDecrement(&g_liveKernelObjects);
}

LONG LiveKernelObjectCount() { return g_liveKernelObjects; }

LONG PluginKernelGeneration() { return g_kernelGeneration; }

namespace {

// Called with the kernel lock held; the module is freed by the caller after
// the lock is left.
HMODULE ShutdownLocked() {
  PFN_WbxPlugin entry = g_pfnWbxPlugin;
  HMODULE module = g_hWbxKernelModule;
  if (entry) entry(kWbxShutdown, nullptr);
  g_pfnWbxPlugin = nullptr;
  g_hWbxKernelModule = nullptr;
  return module;
}

}  // namespace

void ShutdownPluginKernel() {
  EnterCriticalSection(g_kernelLock.get());
  HMODULE module = ShutdownLocked();
  LeaveCriticalSection(g_kernelLock.get());
  if (module) FreeLibrary(module);
}

bool ShutdownPluginKernelIfIdle(LONG generation) {
  EnterCriticalSection(g_kernelLock.get());
  bool idle = g_pfnWbxPlugin && g_kernelGeneration == generation && g_liveKernelObjects == 0;
  HMODULE module = idle ? ShutdownLocked() : nullptr;
  LeaveCriticalSection(g_kernelLock.get());
  if (module) FreeLibrary(module);
  return idle;
}

ProfiledCallScope* BeginProfiledCall(ProfiledCallScope* scope, void* iface) {
  scope->iface = iface;
  scope->start = __rdtsc();
  g_pWbxDebugger->Enter(iface);
  return scope;
}

void EndProfiledCall(ProfiledCallScope* scope) {
  uint64_t now = __rdtsc();
  g_pWbxDebugger->Leave(scope->iface, now - scope->start);
}

// --- CEventAsyncResult ---

CEventAsyncResult::CEventAsyncResult(HANDLE completionEvent, HMODULE module, UINT_PTR context)
    : m_event(completionEvent), m_module(module), m_context(context) {
  InitializeCriticalSection(&m_lock);
}

HRESULT CEventAsyncResult::Create(CEventAsyncResult** out, HANDLE completionEvent, UINT_PTR context) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The kernel may complete after the requester has gone and closed its
  // handle: keep an event handle of our own.
  HANDLE event = nullptr;
  if (completionEvent && !DuplicateHandle(GetCurrentProcess(), completionEvent, GetCurrentProcess(), &event, 0, FALSE,
                                          DUPLICATE_SAME_ACCESS))
    return E_FAIL;
  HMODULE module = ReferenceModuleOf(reinterpret_cast<const void*>(&VeloxReleaseAsyncResult));
  CEventAsyncResult* self = module ? new (std::nothrow) CEventAsyncResult(event, module, context) : nullptr;
  if (!self) {
    if (event) CloseHandle(event);
    if (module) FreeLibrary(module);
    return E_OUTOFMEMORY;
  }
  CallPluginKernel(kWbxObjectCreated, reinterpret_cast<IWbxPlugin**>(static_cast<INT_PTR>(kWbxKindAsyncResult)));
  *out = self;
  return S_OK;
}

ULONG CEventAsyncResult::AddRef() {
  // A reference of the module's own cannot fail to be taken.
  ReferenceModuleOf(reinterpret_cast<const void*>(&VeloxReleaseAsyncResult));
  return static_cast<ULONG>(InterlockedIncrement(&m_refs));
}

extern "C" uint64_t WBX_CALL VeloxReleaseAsyncResult(CEventAsyncResult* self) {
  HMODULE module = self->m_module;
  LONG n = InterlockedDecrement(&self->m_refs);
  if (n == 0) {
    CallPluginKernel(kWbxObjectDestroyed, reinterpret_cast<IWbxPlugin**>(static_cast<INT_PTR>(kWbxKindAsyncResult)));
    if (self->m_result) self->m_result->Release();
    if (self->m_event) CloseHandle(self->m_event);
    DeleteCriticalSection(&self->m_lock);
    delete self;
  }
  return (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(module)) << 32) | static_cast<uint32_t>(n);
}

// CEventAsyncResult::Release: the work above, then a jump to FreeLibrary
// with the module in the place of `this`, so that FreeLibrary returns
// straight to the caller (both take one argument and pop it).
asm(".text\n"
    ".globl __ZN17CEventAsyncResult7ReleaseEv@4\n"
    ".def __ZN17CEventAsyncResult7ReleaseEv@4; .scl 2; .type 32; .endef\n"
    "__ZN17CEventAsyncResult7ReleaseEv@4:\n"
    "  pushl 4(%esp)\n"
    "  call _VeloxReleaseAsyncResult@4\n"
    "  movl %edx, 4(%esp)\n"
    "  jmp *__imp__FreeLibrary@4\n");

int32_t CEventAsyncResult::Complete(int32_t code, IWbxPlugin* object) {
  EnterCriticalSection(&m_lock);
  InterlockedExchange(&m_code, code);
  if (object && object != m_result) {
    object->AddRef();
    if (m_result) m_result->Release();
    m_result = object;
  }
  LeaveCriticalSection(&m_lock);
  if (m_event) SetEvent(m_event);
  return 0;
}

int32_t CEventAsyncResult::Result(IWbxPlugin** out) {
  EnterCriticalSection(&m_lock);
  int32_t code = m_code;
  if (out) {
    *out = m_result;
    if (m_result) m_result->AddRef();
  }
  LeaveCriticalSection(&m_lock);
  return code;
}

// --- Description fetch ---

// What the worker and the record share. The record may be destroyed while
// the worker still runs (it waits only briefly), so the worker never touches
// the record itself: it writes the count through here, under the lock, and
// only while the record is alive.
struct DescriptionFetch::Shared : CWorkerState {
  CRITICAL_SECTION lock;
  DescriptionFetch* owner = nullptr;
  HWND window = nullptr;
  UINT message = 0;

  Shared() { InitializeCriticalSection(&lock); }
  ~Shared() override { DeleteCriticalSection(&lock); }
};

CString GetDescriptionUrl() { return CString(kDescriptionServiceHost) + kDescriptionQuery; }

void FetchStartupDescription(CWorkerState* state) {
  auto* shared = static_cast<DescriptionFetch::Shared*>(state);
  EnsurePluginKernel();
  shared->PostTo(shared->window, GetVeloxDelayShowTimeMsg(), 0, 0);

  CString url = GetDescriptionUrl();
  HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  IWbxWebRequest* request = nullptr;
  CEventAsyncResult* result = nullptr;
  if (done && g_pfnWbxPlugin) {
    request = static_cast<IWbxWebRequest*>(CreateKernelObject(kWbxWebRequest));
    if (request && FAILED(CEventAsyncResult::Create(&result, done, reinterpret_cast<UINT_PTR>(done)))) result = nullptr;
  }
  IWbxPlugin* response = nullptr;
  if (request && result) {
    CProfiledPtr<IWbxWebRequest> req(request);
    HRESULT sent = req->Send(url, result);
    HANDLE waits[2] = {done, shared->QuitEvent()};
    if (SUCCEEDED(sent)) WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    CProfiledPtr<IWbxAsyncResult> res(result);
    int32_t code = res->Result(&response);
    if (code == 1 && response) {
      CProfiledPtr<IWbxWebResponse> resp(static_cast<IWbxWebResponse*>(response));
      const wchar_t* text = resp->GetText();
      int n = 0;
      if (ParseDescriptionCount(text, &n)) {
        bool alive = false;
        EnterCriticalSection(&shared->lock);
        if (shared->owner) {
          alive = true;
          if (n != 0) InterlockedExchange(&shared->owner->count, n);
        }
        LeaveCriticalSection(&shared->lock);
        // The owner's stop answers a notice sent before it let go.
        if (alive && !shared->Quitting() && IsWindow(shared->window) && shared->message)
          SendMessageW(shared->window, shared->message, static_cast<WPARAM>(n), 0);
      }
    }
  }
  if (response) response->Release();
  // The kernel may still complete and release the result after a stop: the
  // result holds the module for it.
  ReleaseKernelObject(request);
  if (result) result->Release();
  if (done) CloseHandle(done);
}

bool DescriptionFetch::Start() {
  if (m_shared) return false;
  Shared* shared = new (std::nothrow) Shared;
  if (!shared) return false;
  shared->owner = this;
  shared->window = targetWindow;
  shared->message = message;
  if (!m_worker.Start(shared, &FetchStartupDescription, CWorker::kPlain)) {
    shared->Release();
    return false;
  }
  m_shared = shared;
  return true;
}

DescriptionFetch::~DescriptionFetch() {
  if (!m_shared) return;
  // A thread still out after the wait keeps the shared block; it sees no
  // owner any more.
  m_worker.Stop(100);
  EnterCriticalSection(&m_shared->lock);
  m_shared->owner = nullptr;
  LeaveCriticalSection(&m_shared->lock);
  m_shared->Release();
}
