// Stand-in for the suite's plug-in kernel: the entry "WbxPlugin" with its
// management ids, and the objects the module asks for. Object 41 (web
// request) completes from a thread of its own with a canned reply.
//
// A journal of the calls, the reply text and a gate that holds replies back
// are reachable through the Sandbox* exports, so tests drive and observe the
// kernel without timing.
#include <windows.h>

#include <process.h>

#include <new>
#include <string>

#include "module/iface/wbxplugin.h"
#include "sandbox/wbxkernl/imagedec.h"
#include "sandbox/wbxkernl/imageservice.h"
#include "sandbox/wbxkernl/startopt.h"

namespace {

CRITICAL_SECTION g_lock;
std::wstring* g_journal;
std::wstring* g_reply;
HANDLE g_gate;  // manual-reset; replies wait for it
volatile LONG g_liveAsyncResults = 0;

void Journal(const std::wstring& line) {
  EnterCriticalSection(&g_lock);
  *g_journal += line;
  *g_journal += L'\n';
  LeaveCriticalSection(&g_lock);
}

template <class Base>
class CRefCounted : public Base {
 public:
  ULONG WBX_CALL AddRef() override { return InterlockedIncrement(&m_refs); }
  ULONG WBX_CALL Release() override {
    LONG n = InterlockedDecrement(&m_refs);
    if (n == 0) delete this;
    return n;
  }
  virtual ~CRefCounted() = default;

 private:
  volatile LONG m_refs = 1;
};

class CWebResponse final : public CRefCounted<IWbxWebResponse> {
 public:
  explicit CWebResponse(std::wstring text) : m_text(std::move(text)) {}
  int32_t WBX_CALL Kind() override { return 42; }
  const wchar_t* WBX_CALL GetText() override { return m_text.c_str(); }

 private:
  std::wstring m_text;
};

struct PendingReply {
  IWbxAsyncResult* result;
  std::wstring text;
};

unsigned __stdcall ReplyThread(void* param) {
  auto* pending = static_cast<PendingReply*>(param);
  WaitForSingleObject(g_gate, INFINITE);
  if (pending->text.empty()) {
    pending->result->Complete(0, nullptr);
  } else {
    auto* response = new (std::nothrow) CWebResponse(pending->text);
    pending->result->Complete(response ? 1 : 0, response);
    if (response) response->Release();
  }
  Journal(L"completed");
  pending->result->Release();
  delete pending;
  return 0;
}

class CWebRequest final : public CRefCounted<IWbxWebRequest> {
 public:
  int32_t WBX_CALL Kind() override { return kWbxWebRequest; }
  HRESULT WBX_CALL Send(const wchar_t* url, IWbxAsyncResult* result) override {
    Journal(std::wstring(L"send ") + (url ? url : L""));
    if (!result) return E_POINTER;
    auto* pending = new (std::nothrow) PendingReply;
    if (!pending) return E_OUTOFMEMORY;
    EnterCriticalSection(&g_lock);
    pending->text = *g_reply;
    LeaveCriticalSection(&g_lock);
    result->AddRef();
    pending->result = result;
    HANDLE t = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ReplyThread, pending, 0, nullptr));
    if (!t) {
      result->Release();
      delete pending;
      return E_FAIL;
    }
    CloseHandle(t);
    return S_OK;
  }
};

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT __stdcall WbxPlugin(int32_t id, IWbxPlugin** out) {
  switch (id) {
    case kWbxInit:
      Journal(L"init");
      return S_OK;
    case kWbxShutdown:
      Journal(L"shutdown");
      return S_OK;
    case kWbxObjectCreated:
      InterlockedIncrement(&g_liveAsyncResults);
      Journal(L"created " + std::to_wstring(reinterpret_cast<INT_PTR>(out)));
      return S_OK;
    case kWbxObjectDestroyed:
      InterlockedDecrement(&g_liveAsyncResults);
      Journal(L"destroyed " + std::to_wstring(reinterpret_cast<INT_PTR>(out)));
      return S_OK;
    case kWbxGetDebugger:
      return 0;  // no profiling sink
    default:
      break;
  }
  if (!out) return E_POINTER;
  *out = nullptr;
  Journal(L"object " + std::to_wstring(id));
  switch (id) {
    case kWbxWebRequest:
      *out = new (std::nothrow) CWebRequest;
      return *out ? S_OK : E_OUTOFMEMORY;
    case kWbxPngDecoder:
    case kWbxJpegDecoder:
      return CreateImageDecoderObject(id, out);
    case kWbxStartOptimize:
      return CreateStartOptimizeObject(out);
    case kWbxImageService:
      return CreateImageServiceObject(out);
    default:
      return E_NOINTERFACE;
  }
}

// Copies the journal (lines ended by '\n') into buf; returns its length.
__declspec(dllexport) int __stdcall SandboxKernelJournal(wchar_t* buf, int capacity) {
  EnterCriticalSection(&g_lock);
  int n = static_cast<int>(g_journal->size());
  if (buf && capacity > 0) lstrcpynW(buf, g_journal->c_str(), capacity);
  LeaveCriticalSection(&g_lock);
  return n;
}

__declspec(dllexport) void __stdcall SandboxKernelClearJournal() {
  EnterCriticalSection(&g_lock);
  g_journal->clear();
  LeaveCriticalSection(&g_lock);
}

// The text of the next replies; empty makes them fail (code 0).
__declspec(dllexport) void __stdcall SandboxKernelSetReply(const wchar_t* text) {
  EnterCriticalSection(&g_lock);
  *g_reply = text ? text : L"";
  LeaveCriticalSection(&g_lock);
}

// While held, replies wait; releasing lets every waiting one complete.
__declspec(dllexport) void __stdcall SandboxKernelHoldReplies(BOOL hold) {
  if (hold) {
    ResetEvent(g_gate);
  } else {
    SetEvent(g_gate);
  }
}

__declspec(dllexport) LONG __stdcall SandboxKernelLiveAsyncResults() { return g_liveAsyncResults; }

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    InitializeCriticalSection(&g_lock);
    g_journal = new std::wstring;
    g_reply = new std::wstring(L"<result><memory>4321</memory></result>");
    g_gate = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  }
  return TRUE;
}
