// Stand-in "WeaveUIProxy.dll": the proxy object with the suite's message
// box, the compatibility object and the skin-change manager.
//
// The message box is a real modal MessageBoxW unless a test preset an
// answer; every call is recorded either way. Build variants leave out one
// export each (WEAVEPROXY_NO_PROXY, WEAVEPROXY_NO_FENLUX, WEAVEPROXY_NO_SKIN)
// for the loader's binding tests.
#include <windows.h>

#include <cwchar>
#include <string>

#include "iface/weave/weaveiface.h"

namespace {

// Zero means no preset answer, so ShowMessageBox opens a real box. Any other value is returned in
// its place.
LONG g_answer = 0;
LONG g_calls = 0;
std::wstring g_lastCall;
std::wstring g_skin = L"default";

class CMessageBoxService final : public IWeaveMessageBoxService {
 public:
  // The call is recorded before the modal box opens, so the record is complete while the box still
  // blocks. Null text or caption counts as empty. Building the strings can throw, and the
  // exception must not cross the interface boundary, so a failure comes back as -1.
  LONG WEAVE_CALL ShowMessageBox(HWND owner, BSTR text, BSTR caption, UINT type, LONG, LONG, LONG) override {
    try {
      wchar_t head[64];
      swprintf(head, 64, L"owner=%p type=%x ", static_cast<void*>(owner), type);
      g_lastCall = std::wstring(head) + L"caption=" + (caption ? caption : L"") + L" text=" + (text ? text : L"");
      ++g_calls;
      if (g_answer) return g_answer;
      return MessageBoxW(owner, text ? text : L"", caption ? caption : L"", type);
    } catch (...) {
      return -1;
    }
  }
};

class CProxy final : public IWeaveUIProxy {
 public:
  HRESULT WEAVE_CALL SetApplication(IUnknown* application) override {
    // The new object is counted before the old one is let go. Setting the same pointer twice would
    // otherwise release what may be its last reference and then store a dead pointer. Null just
    // drops the current application.
    if (application) application->AddRef();
    if (application_) application_->Release();
    application_ = application;
    return S_OK;
  }
  IWeaveMessageBoxService* WEAVE_CALL GetMessageBoxService() override { return &service_; }
  HRESULT WEAVE_CALL GetSkinName(wchar_t* buffer, LONG size) override {
    if (!buffer || size <= 0) return E_INVALIDARG;
    // wcsncpy leaves a cut string unterminated, so the last slot is kept for the zero. With size 4
    // the skin "default" comes back as "def", still with S_OK.
    wcsncpy(buffer, g_skin.c_str(), size_t(size) - 1);
    buffer[size - 1] = 0;
    return S_OK;
  }
  IUnknown* application_ = nullptr;

 private:
  CMessageBoxService service_;
};

class CFenluxCompat final : public IWeaveFenluxCompat {
 public:
  LONG WEAVE_CALL GetVersion() override { return 4; }
};

class CChangeSkin final : public IWeaveChangeSkinManager {
 public:
  HRESULT WEAVE_CALL ChangeSkin(BSTR name) override {
    try {
      // A null or empty name goes back to the default skin.
      g_skin = name && *name ? name : L"default";
      return S_OK;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
};

// Process-lifetime singletons: the module keeps these pointers uncounted.
CProxy& Proxy() {
  // Allocated once and not deleted, so pointers handed out earlier stay valid through static
  // destruction at exit.
  static CProxy* p = new CProxy;
  return *p;
}

}  // namespace

#ifndef WEAVEPROXY_NO_PROXY
extern "C" __declspec(dllexport) IWeaveUIProxy* __stdcall GetWeaveUIProxy() { return &Proxy(); }
#endif

#ifndef WEAVEPROXY_NO_FENLUX
extern "C" __declspec(dllexport) IWeaveFenluxCompat* __stdcall GetFenluxCompatible() {
  static CFenluxCompat compat;
  return &compat;
}
#endif

#ifndef WEAVEPROXY_NO_SKIN
extern "C" __declspec(dllexport) IWeaveChangeSkinManager* __stdcall GetChangeSkinManager() {
  static CChangeSkin skin;
  return &skin;
}
#endif

extern "C" __declspec(dllexport) void __stdcall SandboxProxySetAnswer(LONG answer) { g_answer = answer; }
extern "C" __declspec(dllexport) LONG __stdcall SandboxProxyCallCount() { return g_calls; }
extern "C" __declspec(dllexport) int __stdcall SandboxProxyLastCall(wchar_t* buffer, int capacity) {
  if (buffer && capacity > 0) {
    // One slot is kept for the terminator: capacity 5 copies at most 4 characters. The return
    // value is the full length whatever was copied, so a caller can pass a null buffer first to
    // learn the size.
    size_t n = g_lastCall.size() < size_t(capacity - 1) ? g_lastCall.size() : size_t(capacity - 1);
    wmemcpy(buffer, g_lastCall.data(), n);
    buffer[n] = 0;
  }
  return int(g_lastCall.size());
}
extern "C" __declspec(dllexport) IUnknown* __stdcall SandboxProxyApplication() { return Proxy().application_; }
extern "C" __declspec(dllexport) void __stdcall SandboxProxySetSkinName(const wchar_t* name) {
  // As with the other setters, a failed allocation must not escape through the exported function;
  // the old name then stays.
  try {
    // Unlike ChangeSkin, an empty name is stored as it is, and only null selects the default.
    g_skin = name ? name : L"default";
  } catch (...) {
  }
}
