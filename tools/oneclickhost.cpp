/*
 * Builds a UI page exported by a module inside a given frame and records what the page reports
 * back. Opening runs in a fixed order: engine DLL, application and layout builder, a layout file
 * in the temp folder, the host window made from it, then the page under one of its elements. The
 * event sink, the tab object, the boot-time window and the frame's notices all end in Log, which
 * keeps one shared list. File-level globals carry the state between opening, the accessors and
 * closing; closing drops only the page.
 */
#include "tools/oneclickhost.h"

#include <stdarg.h>
#include <stdio.h>

#include "iface/weave/weaveiface.h"
#include "module/suite/suite.h"
#include "platform/atlcom.h"
#include "tools/roads/road.h"

namespace velox_demo {
namespace {

typedef IWeaveUIPage*(__stdcall* PFN_CreateWeaveUIPage)(IWeaveApplication*, IUnknown*, IWeaveHostEvents*);

// Panel 7 covers the whole layout; OpenOneClickPage looks it up by that id, so the two must change
// together.
const char kHostLayout[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<layout id=\"1\" width=\"1220\" height=\"640\" background=\"#FFFFFF\">\n"
    "  <panel id=\"7\" rect=\"0,0,1220,640\"/>\n"
    "</layout>\n";

std::vector<std::wstring> g_log;

void Log(const wchar_t* format, ...) {
  wchar_t line[1024];
  va_list args;
  va_start(args, format);
  _vsnwprintf(line, ARRAYSIZE(line) - 1, format, args);
  va_end(args);
  // _vsnwprintf writes no terminator once the text reaches its limit, so the last cell is set
  // here; the kept line is cut at 1023 characters.
  line[ARRAYSIZE(line) - 1] = 0;
  g_log.push_back(line);
  fputs("host: ", stdout);
  // The formatting above used up the first argument list, so the second pass starts a fresh one.
  va_list none;
  va_start(none, format);
  SayV(stdout, format, none);
  va_end(none);
  fputs("\n", stdout);
  fflush(stdout);
}

class HostEvents final : public IWeaveHostEvents {
 public:
  LONG WEAVE_PAGE_CALL FireEvent(BSTR name, LONG, LONG value, const wchar_t* text) override {
    Log(L"event %ls %ld %ls", name ? name : L"", value, text ? text : L"");
    return 0;
  }
};

class HostTab final : public IWeaveHostTab {
 public:
  // No reference is counted for the caller: AddRef and Release return constants, and g_tab is a
  // static that Release never deletes.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = iid == IID_IUnknown || iid == IID_IWeaveHostTab ? static_cast<IWeaveHostTab*>(this) : nullptr;
    return *out ? S_OK : E_NOINTERFACE;
  }
  // Lives as long as the host.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE SetTabState(BSTR name, LONG state, LONG flag) override {
    Log(L"tab %ls state %ld flag %ld", name ? name : L"", state, flag);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CommitTabState(LONG value) override {
    Log(L"tab commit %ld", value);
    return S_OK;
  }
};

// The boot-time program's main window, which the page tells of a finished
// run.
const wchar_t kBootTimeProgramClass[] = L"VantalBramletMainwndClass";
const UINT kBootTimeProgramNotice = 0x5049;
int g_bootTimeNotices = 0;

LRESULT CALLBACK BootTimeProgramProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kBootTimeProgramNotice) {
    ++g_bootTimeNotices;
    Log(L"boot-time program got 0x%x", msg);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The window has no parent and is never shown, but as a top-level window it can still be found by
// its class name.
void CreateBootTimeProgramWindow() {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = BootTimeProgramProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kBootTimeProgramClass;
  RegisterClassW(&wc);
  CreateWindowW(kBootTimeProgramClass, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, wc.hInstance, nullptr);
}

HostEvents g_events;
HostTab g_tab;
IWeaveUIPage* g_page = nullptr;
HWND g_hostWindow = nullptr;
CComPtr<IWeaveApplication> g_application;
CComPtr<IWeaveWindowHost> g_host;
CComPtr<IWeaveElement> g_parent;

// Asks the DLL's own class object for the instance, so the engine needs no COM registration. The
// caller owns the reference left in `out`.
template <class T>
HRESULT CreateFromEngine(PFN_WeaveDllGetClassObject getClass, REFCLSID clsid, REFIID iid, T** out) {
  CComPtr<IClassFactory> factory;
  HRESULT hr = getClass(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr) || !factory) return FAILED(hr) ? hr : E_FAIL;
  return factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(out));
}

}  // namespace

bool OpenOneClickPage(HMODULE module, HWND frame) {
  auto create = reinterpret_cast<PFN_CreateWeaveUIPage>(GetProcAddress(module, "CreateWeaveUIPage"));
  if (!create) {
    fputs("demohost: the module does not export CreateWeaveUIPage\n", stderr);
    return false;
  }
  const CString suite = GetSuiteFolder();
  // With an empty folder the path would become "\weaves.dll" on the current drive's root, so
  // nothing is loaded then.
  HMODULE engine = suite.IsEmpty() ? nullptr : LoadLibraryW(suite + L"\\weaves.dll");
  auto getClass =
      engine ? reinterpret_cast<PFN_WeaveDllGetClassObject>(GetProcAddress(engine, "DllGetClassObject")) : nullptr;
  if (!getClass) {
    fputs("demohost: the suite's UI engine weaves.dll could not be loaded\n", stderr);
    return false;
  }
  // The engine resolves the theme's relative names from the current folder.
  SetCurrentDirectoryW(suite + L"\\Config\\newui\\themes\\default");
  CComPtr<IWeaveLayoutBuilder> builder;
  if (FAILED(CreateFromEngine(getClass, CLSID_WeaveApplication, IID_IWeaveApplication, &g_application.p)) ||
      FAILED(CreateFromEngine(getClass, CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder, &builder.p))) {
    fputs("demohost: the UI engine made no application or layout builder\n", stderr);
    return false;
  }
  wchar_t layout[MAX_PATH];
  GetTempPathW(MAX_PATH, layout);
  lstrcatW(layout, L"velox_demo_host.xml");
  HANDLE file = CreateFileW(layout, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  if (file != INVALID_HANDLE_VALUE) {
    // The size less one keeps the string's terminating zero out of the XML file.
    WriteFile(file, kHostLayout, DWORD(sizeof(kHostLayout) - 1), &written, nullptr);
    CloseHandle(file);
  }
  builder->CreateWindowFromXml(CComBSTR(layout), reinterpret_cast<DWORD_PTR>(frame), 0, &g_host);
  CComPtr<IUnknown> root;
  // Each step runs only if the one before gave a pointer, so a failure on the way surfaces at the
  // single g_parent test.
  if (g_host) {
    g_host->GetRoot(&root);
    g_host->GetWindow(&g_hostWindow);
  }
  CComPtr<IWeaveElement> top;
  if (root) root->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&top));
  if (top) top->FindChildById(7, 1, &g_parent);
  if (!g_parent) {
    fputs("demohost: the host window could not be built\n", stderr);
    return false;
  }
  CComPtr<IWeaveProperties> props;
  g_parent->QueryInterface(IID_IWeaveProperties, reinterpret_cast<void**>(&props));
  // Set before the page is created, so the property is in place while the page is built. The cast
  // to IUnknown comes first because the integer carries no type.
  if (props) props->SetIntProperty(kWeavePropHostObject, reinterpret_cast<LONG_PTR>(static_cast<IUnknown*>(&g_tab)));
  g_page = create(g_application, g_parent, &g_events);
  if (!g_page) {
    fputs("demohost: the one-click page could not be built\n", stderr);
    return false;
  }
  ShowWindow(g_hostWindow, SW_SHOW);
  CreateBootTimeProgramWindow();
  g_page->OnShown(0, 0);
  Log(L"page shown");
  return true;
}

void CloseOneClickPage() {
  if (!g_page) return;
  // The global is cleared before Close, so a nested call returns at once and OneClickPage already
  // gives null.
  IWeaveUIPage* page = g_page;
  g_page = nullptr;
  page->Close();
  page->Release();
  Log(L"page closed");
}

// These accessors add no reference for the caller. After closing, the page is null but the window
// and element are still returned.
IWeaveUIPage* OneClickPage() { return g_page; }
HWND OneClickHostWindow() { return g_hostWindow; }
IUnknown* OneClickHostElement() { return g_parent; }

void LogHostNotice(const COPYDATASTRUCT* data) {
  if (!data) return;
  DWORD first = 0, second = 0;
  // Both values need 8 bytes: a payload of 01 00 00 00 02 00 00 00 logs state 1 kind 2, while a
  // 4-byte one logs zeros for both.
  if (data->lpData && data->cbData >= 8) {
    memcpy(&first, data->lpData, 4);
    memcpy(&second, static_cast<const BYTE*>(data->lpData) + 4, 4);
  }
  if (data->dwData == 0x6417)
    Log(L"notice 0x6417 (%lu bytes) state %lu kind %lu", data->cbData, first, second);
  else
    Log(L"notice 0x%lx (%lu bytes)", static_cast<unsigned long>(data->dwData), data->cbData);
}

int BootTimeProgramNotices() { return g_bootTimeNotices; }

// This is the live list, not a copy: a later Log call may move its strings, so hold no iterators
// across one.
const std::vector<std::wstring>& OneClickHostLog() { return g_log; }

}  // namespace velox_demo
