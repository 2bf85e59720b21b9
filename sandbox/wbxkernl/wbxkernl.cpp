// Stand-in for the suite's plug-in kernel: the entry "WbxPlugin" with its
// management ids, and the objects the module asks for. Object 41 (web
// request) completes from a thread of its own with a canned reply, or with
// the reply scripted for a part of its URL (text, failure or held).
//
// A journal of the calls, the reply text and a gate that holds replies back
// are reachable through the Sandbox* exports, so tests drive and observe the
// kernel without timing.
#include <windows.h>

#include <process.h>

#include <new>
#include <string>
#include <vector>

#include "iface/suite/wbxplugin.h"
#include "sandbox/wbxkernl/bootobjects.h"
#include "sandbox/common/modref.h"
#include "sandbox/common/comobject.h"
#include "sandbox/wbxkernl/filehelper.h"
#include "sandbox/wbxkernl/imagedec.h"
#include "sandbox/wbxkernl/sqldb.h"
#include "sandbox/wbxkernl/imageservice.h"
#include "sandbox/wbxkernl/startopt.h"
#include "sandbox/wbxkernl/cmdline.h"

namespace {

CRITICAL_SECTION g_lock;
std::wstring* g_journal;
std::wstring* g_reply;
HANDLE g_gate;  // manual-reset; replies wait for it
HANDLE g_sent;  // auto-reset; set once a request is out
HANDLE g_lastReplyThread;
HANDLE g_heldGate;  // manual-reset; scripted held replies wait for it

// A reply for every URL that contains `part`; the first match wins.
enum ScriptKind { kScriptText = 0, kScriptFail = 1, kScriptHold = 2 };
struct ScriptedReply {
  std::wstring part;
  std::wstring text;
  int kind;
};
std::vector<ScriptedReply>* g_scripts;
volatile LONG g_liveAsyncResults = 0;

class CLocked {
 public:
  CLocked() { EnterCriticalSection(&g_lock); }
  ~CLocked() { LeaveCriticalSection(&g_lock); }
  CLocked(const CLocked&) = delete;
  CLocked& operator=(const CLocked&) = delete;
};

void Journal(const wchar_t* what, const wchar_t* detail = L"") {
  try {
    CLocked lock;
    *g_journal += what;
    *g_journal += detail;
    *g_journal += L'\n';
  } catch (...) {
    // A journal line lost to a full heap is not worth failing the call.
  }
}

void JournalNumber(const wchar_t* what, INT_PTR n) {
  wchar_t digits[24];
  wsprintfW(digits, L"%ld", static_cast<long>(n));
  Journal(what, digits);
}

class CWebResponse final : public CCountedObject<IWbxWebResponse> {
 public:
  explicit CWebResponse(std::wstring text) : m_text(std::move(text)) {
    int n =
        WideCharToMultiByte(CP_UTF8, 0, m_text.c_str(), static_cast<int>(m_text.size()), nullptr, 0, nullptr, nullptr);
    if (n > 0) {
      m_bytes.assign(size_t(n), '\0');
      WideCharToMultiByte(CP_UTF8, 0, m_text.c_str(), static_cast<int>(m_text.size()), &m_bytes[0], n, nullptr,
                          nullptr);
    }
  }
  int32_t WBX_CALL Kind() override { return 42; }
  const wchar_t* WBX_CALL GetText() override { return m_text.c_str(); }
  const char* WBX_CALL GetBytes() override { return m_bytes.c_str(); }
  int32_t WBX_CALL GetByteCount() override { return static_cast<int32_t>(m_bytes.size()); }

 private:
  std::wstring m_text;
  std::string m_bytes;  // the text as UTF-8, as a web server sends it
};

struct PendingReply {
  IWbxAsyncResult* result;
  std::wstring text;
  bool held;
  HMODULE module;  // the thread's reference on this DLL
};

void Reply(PendingReply* pending) {
  WaitForSingleObject(g_gate, INFINITE);
  if (pending->held) WaitForSingleObject(g_heldGate, INFINITE);
  CWebResponse* response = nullptr;
  if (!pending->text.empty()) {
    try {
      response = new CWebResponse(pending->text);
    } catch (...) {
      response = nullptr;
    }
  }
  pending->result->Complete(response ? 1 : 0, response);
  if (response) response->Release();
  Journal(L"completed");
  pending->result->Release();
}

unsigned __stdcall ReplyThread(void* param) {
  auto* pending = static_cast<PendingReply*>(param);
  HMODULE module = pending->module;
  Reply(pending);
  delete pending;
  // The last release above may let the module's owner free this DLL.
  FreeLibraryAndExitThread(module, 0);
}

class CWebRequest final : public CCountedObject<IWbxWebRequest> {
 public:
  int32_t WBX_CALL Kind() override { return kWbxWebRequest; }
  HRESULT WBX_CALL Send(const wchar_t* url, IWbxAsyncResult* result) override {
    Journal(L"send ", url ? url : L"");
    if (!result) return E_POINTER;
    auto* pending = new (std::nothrow) PendingReply;
    if (!pending) return E_OUTOFMEMORY;
    try {
      CLocked lock;
      pending->text = *g_reply;
      pending->held = false;
      std::wstring address = url ? url : L"";
      for (const ScriptedReply& script : *g_scripts) {
        if (address.find(script.part) == std::wstring::npos) continue;
        pending->text = script.kind == kScriptText ? script.text : std::wstring();
        pending->held = script.kind == kScriptHold;
        break;
      }
    } catch (...) {
      delete pending;
      return E_OUTOFMEMORY;
    }
    pending->module = ReferenceModuleOf(reinterpret_cast<const void*>(&ReplyThread));
    if (!pending->module) {
      delete pending;
      return E_FAIL;
    }
    result->AddRef();
    pending->result = result;
    HANDLE t = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ReplyThread, pending, 0, nullptr));
    if (!t) {
      result->Release();
      FreeLibrary(pending->module);
      delete pending;
      return E_FAIL;
    }
    {
      CLocked lock;
      if (g_lastReplyThread) CloseHandle(g_lastReplyThread);
      g_lastReplyThread = t;
    }
    SetEvent(g_sent);
    return S_OK;
  }
};

HRESULT Dispatch(int32_t id, IWbxPlugin** out) {
  switch (id) {
    case kWbxInit:
      Journal(L"init");
      return S_OK;
    case kWbxShutdown:
      Journal(L"shutdown");
      return S_OK;
    case kWbxObjectCreated:
      InterlockedIncrement(&g_liveAsyncResults);
      JournalNumber(L"created ", reinterpret_cast<INT_PTR>(out));
      return S_OK;
    case kWbxObjectDestroyed:
      InterlockedDecrement(&g_liveAsyncResults);
      JournalNumber(L"destroyed ", reinterpret_cast<INT_PTR>(out));
      return S_OK;
    case kWbxGetDebugger:
      return 0;  // no profiling sink
    default:
      break;
  }
  if (!out) return E_POINTER;
  *out = nullptr;
  JournalNumber(L"object ", id);
  switch (id) {
    case kWbxWebRequest:
      *out = new (std::nothrow) CWebRequest;
      return *out ? S_OK : E_OUTOFMEMORY;
    case kWbxPngDecoder:
    case kWbxJpegDecoder:
      return CreateImageDecoderObject(id, out);
    case kWbxStartOptimize:
      return CreateStartOptimizeObject(out);
    case kWbxBootTimeService:
      return CreateBootTimeObject(out);
    case kWbxCollection:
      return CreateStartupEntriesObject(out);
    case kWbxEntryReader:
      return CreateEntryChangerObject(out);
    case kWbxSqlDatabase:
      return CreateSqlDatabaseObject(out);
    case kWbxFileHelper:
      return CreateFileHelperObject(out);
    case kWbxTextConverter:
      return CreateTextConverterObject(out);
    case kWbxImageService:
      return CreateImageServiceObject(out);
    case kWbxTextSplitter:
      return CreateCommandLineParserObject(out);
    default:
      return E_NOINTERFACE;
  }
}

}  // namespace

extern "C" {

__declspec(dllexport) HRESULT __stdcall WbxPlugin(int32_t id, IWbxPlugin** out) {
  try {
    return Dispatch(id, out);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// Copies the journal (lines ended by '\n') into buf; returns its length.
__declspec(dllexport) int __stdcall SandboxKernelJournal(wchar_t* buf, int capacity) {
  CLocked lock;
  int n = static_cast<int>(g_journal->size());
  if (buf && capacity > 0) lstrcpynW(buf, g_journal->c_str(), capacity);
  return n;
}

__declspec(dllexport) void __stdcall SandboxKernelClearJournal() {
  CLocked lock;
  g_journal->clear();
}

// The text of the next replies; empty makes them fail (code 0).
__declspec(dllexport) void __stdcall SandboxKernelSetReply(const wchar_t* text) {
  try {
    CLocked lock;
    *g_reply = text ? text : L"";
  } catch (...) {
    // The earlier reply stays.
  }
}

// While held, replies wait; releasing lets every waiting one complete.
__declspec(dllexport) void __stdcall SandboxKernelHoldReplies(BOOL hold) {
  if (hold) {
    ResetEvent(g_gate);
  } else {
    SetEvent(g_gate);
  }
}

// From now on a URL containing `part` gets `text` (kind 0), a failure (1)
// or no completion until SandboxKernelClearScripts (2).
__declspec(dllexport) BOOL __stdcall SandboxKernelScriptReply(const wchar_t* part, const wchar_t* text, int kind) {
  try {
    CLocked lock;
    ResetEvent(g_heldGate);
    g_scripts->push_back({part ? part : L"", text ? text : L"", kind});
    return TRUE;
  } catch (...) {
    return FALSE;
  }
}

// Forgets every script and lets the held replies complete as failures.
__declspec(dllexport) void __stdcall SandboxKernelClearScripts() {
  CLocked lock;
  g_scripts->clear();
  SetEvent(g_heldGate);
}

__declspec(dllexport) LONG __stdcall SandboxKernelLiveAsyncResults() { return g_liveAsyncResults; }

// Waits up to `ms` for a request to go out since the last such wait.
__declspec(dllexport) BOOL __stdcall SandboxKernelWaitForSend(DWORD ms) {
  return WaitForSingleObject(g_sent, ms) == WAIT_OBJECT_0;
}

// The thread of the latest reply, for the caller to wait on and close; NULL
// before the first request.
__declspec(dllexport) HANDLE __stdcall SandboxKernelLastReplyThread() {
  CLocked lock;
  HANDLE copy = nullptr;
  if (g_lastReplyThread)
    DuplicateHandle(GetCurrentProcess(), g_lastReplyThread, GetCurrentProcess(), &copy,
                    SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0);
  return copy;
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    InitializeCriticalSection(&g_lock);
    g_journal = new std::wstring;
    g_reply = new std::wstring(L"<result><memory>4321</memory></result>");
    g_gate = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    g_sent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    g_heldGate = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    g_scripts = new std::vector<ScriptedReply>;
  }
  return TRUE;
}
