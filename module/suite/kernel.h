// The plug-in kernel entry "WbxPlugin": binding, the profiling scope around
// every call on a kernel or engine object, the completion object of the
// kernel's asynchronous requests, and the description fetch that uses it.
#pragma once

#include <windows.h>

#include <intrin.h>

#include "iface/suite/wbxplugin.h"
#include "module/suite/descreply.h"
#include "platform/atlstr.h"
#include "platform/worker.h"

extern PFN_WbxPlugin volatile g_pfnWbxPlugin;
extern HMODULE volatile g_hWbxKernelModule;
extern IWbxDebugger* g_pWbxDebugger;

// The profiling sink used when the kernel offers none: every slot does nothing.
// Recording sinks derive from it and replace Enter and Leave.
class CWbxDebuggerDummy : public IWbxDebugger {
 public:
  int32_t WBX_CALL Reserved0() override { return 0; }
  int32_t WBX_CALL Reserved1() override { return 0; }
  int32_t WBX_CALL Enter(void*) override { return 0; }
  int32_t WBX_CALL Leave(void*, uint64_t) override { return 0; }
  int32_t WBX_CALL Reserved4() override { return 0; }
  int32_t WBX_CALL Reserved5() override { return 0; }
  int32_t WBX_CALL Reserved6() override { return 0; }
  int32_t WBX_CALL Reserved7() override { return 0; }
  int32_t WBX_CALL Reserved8() override { return 0; }
  int32_t WBX_CALL Reserved9() override { return 0; }
  int32_t WBX_CALL Reserved10() override { return 0; }
  int32_t WBX_CALL Reserved11() override { return 0; }
  int32_t WBX_CALL Reserved12() override { return 0; }
  int32_t WBX_CALL Reserved13() override { return 0; }
  int32_t WBX_CALL Reserved14() override { return 0; }
};

CString GetPluginKernelPath();
HRESULT BindPluginKernel();
// Binds when not yet bound; true when the entry is available afterwards.
bool EnsurePluginKernel();
// Asks the kernel for object `id`; NULL when unbound or it has none. The
// object is counted as out until it comes back through ReleaseKernelObject;
// one released directly keeps the kernel loaded for good, which is safe.
IWbxPlugin* CreateKernelObject(int32_t id);
// Releases an object from CreateKernelObject and stops counting it.
void ReleaseKernelObject(IWbxPlugin* object);
// Objects from CreateKernelObject not yet given back (creations under way
// included).
LONG LiveKernelObjectCount();
// Changes with every load of the kernel: a binder compares it later to know
// whether the kernel it loaded is still the one in use.
LONG PluginKernelGeneration();
// Shuts the kernel down (-2) and frees its module; a later need binds again.
void ShutdownPluginKernel();
// The same, but only while the kernel is still the one of `generation` and
// no counted object is out; true when it shut down.
bool ShutdownPluginKernelIfIdle(LONG generation);
// Calls the entry when bound; E_FAIL otherwise.
HRESULT CallPluginKernel(int32_t id, IWbxPlugin** out);

// One profiled call: enter before, leave with the elapsed time-stamp ticks
// after.
struct ProfiledCallScope {
  void* iface;
  uint64_t start;
};
ProfiledCallScope* BeginProfiledCall(ProfiledCallScope* scope, void* iface);
void EndProfiledCall(ProfiledCallScope* scope);

// Smart pointer over a kernel or engine object whose -> opens a profiling
// scope that closes at the end of the full expression. It holds no
// reference: engine objects are not reference counted. Test for NULL first.
template <class T>
class CProfiledPtr {
 public:
  class Call {
   public:
    explicit Call(T* p) { BeginProfiledCall(&m_scope, p); }
    ~Call() { EndProfiledCall(&m_scope); }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    T* operator->() const { return static_cast<T*>(m_scope.iface); }

   private:
    ProfiledCallScope m_scope;
  };

  CProfiledPtr(T* p = nullptr) : m_p(p) {}
  Call operator->() const { return Call(m_p); }
  T* get() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T* m_p;
};

// A profiled view of `p`, for one call: Profiled(p)->Call().
template <class T>
CProfiledPtr<T> Profiled(T* p) {
  return CProfiledPtr<T>(p);
}

// Owns one reference on a kernel or engine object, handed out through an
// out-parameter (out()) or taken in the constructor, and releases it in a
// profiled call. Like CComPtr, `p` is public for passing on; -> is profiled.
template <class T>
class CKernelRef {
 public:
  CKernelRef() = default;
  explicit CKernelRef(T* q) : p(q) {}
  ~CKernelRef() { Reset(); }
  CKernelRef(const CKernelRef&) = delete;
  CKernelRef& operator=(const CKernelRef&) = delete;
  CKernelRef(CKernelRef&& o) noexcept : p(o.Detach()) {}
  CKernelRef& operator=(CKernelRef&& o) noexcept {
    if (this != &o) Reset(o.Detach());
    return *this;
  }

  // Releases what is held and hands out the empty slot.
  T** out() {
    Reset();
    return &p;
  }
  void Reset(T* q = nullptr) {
    T* old = p;
    p = q;
    if (old) Profiled(old)->Release();
  }
  T* Detach() {
    T* q = p;
    p = nullptr;
    return q;
  }
  T* get() const { return p; }
  typename CProfiledPtr<T>::Call operator->() const { return typename CProfiledPtr<T>::Call(p); }
  explicit operator bool() const { return p != nullptr; }

  T* p = nullptr;
};

// Owns a kernel object from CreateKernelObject (or handed out through out())
// and gives it back through ReleaseKernelObject on every way out.
template <class T>
class CKernelObject {
 public:
  CKernelObject() = default;
  explicit CKernelObject(int32_t id) : m_p(static_cast<T*>(CreateKernelObject(id))) {}
  ~CKernelObject() { Reset(); }
  CKernelObject(const CKernelObject&) = delete;
  CKernelObject& operator=(const CKernelObject&) = delete;

  T** out() {
    Reset();
    return &m_p;
  }
  void Reset() {
    T* old = m_p;
    m_p = nullptr;
    if (old) ReleaseKernelObject(old);
  }
  T* get() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  typename CProfiledPtr<T>::Call operator->() const { return typename CProfiledPtr<T>::Call(m_p); }

 private:
  T* m_p = nullptr;
};

class CEventAsyncResult;
// The work of CEventAsyncResult::Release but the last step: the count left
// in the low half, the module reference to drop in the high half.
extern "C" uint64_t WBX_CALL VeloxReleaseAsyncResult(CEventAsyncResult* self);

// Completion object of an asynchronous kernel request. The kernel may call
// it after the requester has gone and the host has freed this module, from a
// thread of its own, so each reference holds the module: the release that
// drops one ends in FreeLibrary itself, and no code of the module runs after
// it.
class CEventAsyncResult final : public IWbxAsyncResult {
 public:
  static HRESULT Create(CEventAsyncResult** out, HANDLE completionEvent, UINT_PTR context);

  int32_t WBX_CALL Kind() override { return kWbxKindAsyncResult; }
  ULONG WBX_CALL AddRef() override;
  // Answers TRUE, not the count: the count is gone with the module's code.
  ULONG WBX_CALL Release() override;
  UINT_PTR WBX_CALL Context() override { return m_context; }
  int32_t WBX_CALL Complete(int32_t code, IWbxPlugin* object) override;
  int32_t WBX_CALL Result(IWbxPlugin** out) override;

 private:
  friend uint64_t WBX_CALL VeloxReleaseAsyncResult(CEventAsyncResult* self);
  CEventAsyncResult(HANDLE completionEvent, HMODULE module, UINT_PTR context);
  ~CEventAsyncResult() = default;

  volatile LONG m_refs = 1;
  IWbxPlugin* m_result = nullptr;
  volatile LONG m_code = 0;
  HANDLE m_event;
  HMODULE m_module;  // this module, referenced once per reference of ours
  UINT_PTR m_context;
  CRITICAL_SECTION m_lock;  // the stored object may be set from the kernel's thread
};

// The description service's answer for the start-scan panel: a count that
// the panel shows before a scan.
class DescriptionFetch {
 public:
  DescriptionFetch() = default;
  ~DescriptionFetch();
  DescriptionFetch(const DescriptionFetch&) = delete;
  DescriptionFetch& operator=(const DescriptionFetch&) = delete;

  // Starts the worker once.
  bool Start();
  bool Started() const { return m_shared != nullptr; }
  // The worker's thread (NULL before the start).
  HANDLE Thread() const { return m_worker.Thread(); }

  HWND targetWindow = nullptr;
  UINT message = 0;
  volatile LONG count = 5898;

 private:
  struct Shared;
  Shared* m_shared = nullptr;
  CWorker m_worker;
  friend void FetchStartupDescription(CWorkerState* state);
};

// The description service's address.
CString GetDescriptionUrl();
