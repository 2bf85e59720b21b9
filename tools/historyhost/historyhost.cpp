// A small host of the optimisation-history tab, until the one-click page
// hosts it: run from the "WrenBox" folder of a copy of the sandbox suite,
// it lets the stand-in engine optimise a few items (its restore records),
// disables one startup entry and delays another through the kernel, shows
// the tab in a window, restores one record from its row and then runs the
// restore dialog's third choice through its confirmation, with a
// screenshot of each step in the folder given on the command line.
//
//   historyhost.exe <screenshot folder>
//
// Exit code 0 when every step was seen, 1 otherwise (the failed step is
// named on stderr).
#include <windows.h>

#include <gdiplus.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/startupitem.h"
#include "history/historypanel.h"
#include "iface/engine/optengine.h"
#include "module/suite/kernel.h"
#include "module/suite/suite.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace {

// Set once by wmain before Run starts; SaveScreen puts a backslash and the file name after it.
std::wstring g_shots;

// Takes the place of the main panel behind the history tab. It only counts the header refreshes,
// which Run reports for the restore dialog's part.
class HostMainPanel final : public IPageHeaderCallback {
 public:
  int headerRefreshes = 0;
  void RefreshHeaderLinks(int) override {}
  void RefreshHeaderCounts() override { ++headerRefreshes; }
  void SelectHistoryTab() override {}
  int IsBuiltInSystemItem(const wchar_t*) override { return 0; }
  void StartJumpHint() override {}
};

// Empties this thread's queue without waiting. Thread timers fire from here too, because
// DispatchMessageW calls the callback of a WM_TIMER that has no window.
void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// Tests `done` after each drain of the queue and sleeps in between until input comes or the time
// is up. The signed difference survives the tick counter's wrap: started at 0xFFFFFF00 with 500
// ms, `until` is 0xF4, and at tick 0x10 there are still 228 ms left.
bool PumpUntil(const std::function<bool()>& done, DWORD ms = 20000) {
  const DWORD until = GetTickCount() + ms;
  for (;;) {
    Pump();
    if (done()) return true;
    const int left = int(until - GetTickCount());
    if (left <= 0) return done();
    // MWMO_INPUTAVAILABLE also wakes for messages that an earlier peek has seen but left in the
    // queue, as the test in Send does; without it the wait could sleep over them.
    MsgWaitForMultipleObjectsEx(0, nullptr, DWORD(left), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

const CLSID kPngEncoder = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};

// Copies the window's rectangle from the screen, so whatever covers the window is in the picture
// too. Pending painting is forced first; a null window gives false.
bool SaveScreen(HWND window, const wchar_t* name) {
  if (window) RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  RECT r = {};
  if (!window || !GetWindowRect(window, &r)) return false;
  const int w = r.right - r.left, h = r.bottom - r.top;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(dc, bitmap);
  BitBlt(dc, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  // GDI+ must not be given a bitmap that is still selected into a device context.
  SelectObject(dc, old);
  ReleaseDC(nullptr, screen);
  bool saved;
  {
    // The inner block ends `picture` before DeleteObject, since the GDI bitmap has to outlive the
    // GDI+ object made from it.
    Gdiplus::Bitmap picture(bitmap, nullptr);
    saved = picture.Save((g_shots + L"\\" + name).c_str(), &kPngEncoder, nullptr) == Gdiplus::Ok;
  }
  DeleteObject(bitmap);
  DeleteDC(dc);
  if (saved) wprintf(L"screenshot %ls\n", name);
  return saved;
}

// Injects one mouse event and dispatches what it causes before the caller sends the next, waiting
// at most half a second for the mouse messages to run out.
void Send(DWORD flags, LONG dx = 0, LONG dy = 0) {
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  in.mi.dx = dx;
  in.mi.dy = dy;
  SendInput(1, &in, sizeof(INPUT));
  MSG m;
  PumpUntil([&] { return !PeekMessageW(&m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE); }, 500);
}

// Clicks through real input at a client point of `window`. The press goes to whatever lies under
// the cursor, so the window is brought to the front first.
void ClickAt(HWND window, POINT p) {
  ClientToScreen(window, &p);
  SetForegroundWindow(window);
  const LONG w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  // Absolute moves count 65536 steps across the primary screen. Rounding up keeps the pixel: x 100
  // of 1920 gives 3414, which maps back to 100, while 3413 would map back to 99.
  Send(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, ((p.x << 16) + w - 1) / w, ((p.y << 16) + h - 1) / h);
  Send(MOUSEEVENTF_LEFTDOWN);
  Send(MOUSEEVENTF_LEFTUP);
}

// The centre of element `id` of `scope`, in client coordinates of its
// window, as the sandbox engine reports it.
POINT CentreOf(IWeaveElement* scope, WORD id) {
  // Must match the export's signature and calling convention, as the cast below is unchecked. When
  // the export or the element is not found the result is 0,0, so a click lands in the window's top
  // left corner and the caller's wait runs out.
  typedef BOOL(__stdcall * ElementRect)(IUnknown*, WORD, RECT*);
  auto rect = reinterpret_cast<ElementRect>(GetProcAddress(GetModuleHandleW(L"weaves.dll"), "SandboxWeaveElementRect"));
  RECT r = {};
  if (!rect || !rect(scope, id, &r)) return {};
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

struct DialogSearch {
  HWND except = nullptr;
  HWND found = nullptr;
};
// Matches visible windows of the system's dialog class, #32770. It lets the enumeration go on, so
// with several matches the last one stays in `found`.
BOOL CALLBACK FindDialog(HWND w, LPARAM param) {
  auto* search = reinterpret_cast<DialogSearch*>(param);
  wchar_t cls[16] = {};
  GetClassNameW(w, cls, 16);
  if (w != search->except && wcscmp(cls, L"#32770") == 0 && IsWindowVisible(w)) search->found = w;
  return TRUE;
}
// Looks only at windows of the calling thread. `except` leaves out a dialog already known, which
// is how the confirmation is told from the restore dialog beneath it.
HWND VisibleDialog(HWND except = nullptr) {
  DialogSearch s;
  s.except = except;
  EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

// Steps run from a thread timer inside the restore dialog's modal loop.
std::vector<std::function<bool()>> g_steps;
// Index of the step to run next; equal to the size of g_steps when all are through.
size_t g_step = 0;
// Steps that click pump messages themselves, so the timer can fire while one is running; this
// keeps it from being entered twice.
bool g_inStep = false;
// Runs the current step once per tick. A step that returns false is tried again at the next tick,
// which is how steps wait for a window. Exceptions end here, as they must not pass through the
// system's message dispatch, and the step is retried.
void CALLBACK StepTimer(HWND, UINT, UINT_PTR, DWORD) {
  try {
    if (g_inStep || g_step >= g_steps.size()) return;
    g_inStep = true;
    if (g_steps[g_step]()) ++g_step;
    g_inStep = false;
  } catch (...) {
    g_inStep = false;
  }
}

int Fail(const char* step) {
  fprintf(stderr, "historyhost: %s\n", step);
  return 1;
}

// The stand-in engine optimises its first `count` restore items: the
// records the history shows.
int RunOptimisation(const CString& suite, int count) {
  HMODULE engine = LoadLibraryW(suite + L"\\WrenBox\\VantalOpt.dll");
  auto create =
      engine ? reinterpret_cast<PFN_CreateKelbrunRestore>(GetProcAddress(engine, "CreateKelbrunRestore")) : nullptr;
  IKelbrunRestore* restore = create ? create() : nullptr;
  if (!restore) return 0;
  restore->Reload();
  int done = 0;
  // Only items whose Optimize returns more than zero count, so the walk goes past the others: with
  // a count of 3 and one refusal among the first three, a fourth item is tried.
  for (uint32_t i = 0; i < restore->GetCount() && done < count; ++i)
    if (IKelbrunRestoreItem* item = restore->GetItem(i)) done += item->Optimize() > 0;
  restore->Destroy();
  return done;  // the engine stays loaded: its optimised settings live in it
}

// One enabled run entry disabled and another delayed.
bool ChangeEntries() {
  auto* service = static_cast<IStartOptimize2*>(CreateKernelObject(kWbxStartOptimize));
  if (!service) return false;
  service->Refresh();
  int changed = 0;
  // Indexed by the number of changes made so far. The first entry that takes its change is
  // disabled, the next delayed; after a refusal the same state is tried on the next entry.
  const int32_t wanted[2] = {kStartStateDisabled, kStartStateDelayed};
  for (int32_t i = 0; i < service->GetCount() && changed < 2; ++i) {
    IStUpInfo* info = nullptr;
    if (FAILED(service->GetInfo(i, &info)) || !info) continue;
    const bool candidate = info->GetStartState() == kStartStateEnabled && info->GetKind() == kStartKindRun;
    info->Release();
    if (candidate && SUCCEEDED(service->SetStartState(i, wanted[changed]))) ++changed;
  }
  ReleaseKernelObject(service);
  return changed == 2;
}

// Run looks up the panel by its id 7 and fills it with the tab, whose rectangle there has the same
// 1220 by 490.
const char kHostLayout[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<layout id=\"1\" width=\"1220\" height=\"490\" x=\"20\" y=\"20\" background=\"#FFFFFF\" title=\"VeloxOpt\">\n"
    "  <panel id=\"7\" rect=\"0,0,1220,490\"/>\n"
    "</layout>\n";

// Brings up the kernel, the UI engine and the proxy before any page is built, then walks the steps
// in order. The first one that fails ends the run through Fail.
int Run() {
  const CString suite = GetSuiteFolder();
  if (suite.IsEmpty()) return Fail("no suite around this program (run it from a suite's WrenBox folder)");
  if (FAILED(BindPluginKernel())) return Fail("the plug-in kernel cannot be bound");
  CWeaveUILoader& shared = GetSharedWeaveLoader();
  if (!shared.Init(suite)) return Fail("the UI engine cannot be bound");
  LoadUiProxy();

  const int records = RunOptimisation(suite, 3);
  wprintf(L"optimised records %d\n", records);
  if (records == 0) return Fail("the engine optimised nothing");
  if (!ChangeEntries()) return Fail("no run entries to disable and delay");

  // The builder takes a path, so the layout text is first written into the theme folder, without
  // its closing zero; each run overwrites the file.
  const CString hostFile = shared.GetThemeFolder() + L"\\VeloxOpt\\HistoryHost.xml";
  HANDLE f = CreateFileW(hostFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  if (f != INVALID_HANDLE_VALUE) {
    WriteFile(f, kHostLayout, DWORD(sizeof(kHostLayout) - 1), &written, nullptr);
    CloseHandle(f);
  }
  CComPtr<IWeaveLayoutBuilder> builder;
  shared.CreateInstance(CLSID_WeaveLayoutBuilder, IID_IWeaveLayoutBuilder, reinterpret_cast<void**>(&builder));
  CComPtr<IWeaveWindowHost> host;
  if (!builder || FAILED(builder->CreateWindowFromXml(CComBSTR(hostFile), 0, 0, &host)) || !host)
    return Fail("the host window cannot be built");
  HWND window = nullptr;
  host->GetWindow(&window);
  CComPtr<IUnknown> hostRootObject;
  host->GetRoot(&hostRootObject);
  CComPtr<IWeaveElement> hostRoot;
  if (hostRootObject) hostRootObject->QueryInterface(IID_IWeaveElement, reinterpret_cast<void**>(&hostRoot));
  CComPtr<IWeaveElement> parent = FindWeaveDescendant(hostRoot, 7);

  // Declared outside the block below because the panel keeps a plain pointer to it and must be
  // gone first.
  HostMainPanel mainPanel;
  int result = 0;
  {
    CHistoryPanel panel;
    panel.m_mainPanel = &mainPanel;
    RECT full = {0, 0, 1220, 490};
    if (!panel.Create(parent, &full)) return Fail("the history tab cannot be built");
    ShowWindow(window, SW_SHOW);
    if (!PumpUntil([&] { return GetWeaveChildCount(panel.m_list) > 0; })) return Fail("the tab was never filled");
    // The result is not looked at: after three seconds the screenshot is taken even if icon
    // requests are still pending.
    PumpUntil([&] { return panel.m_iconRequests.empty(); }, 3000);
    SaveScreen(window, L"historyhost_filled.png");

    // One record back to its default, from its row's button.
    IStartupItem* record = nullptr;
    const ULONG rows = GetWeaveChildCount(panel.m_list);
    for (ULONG i = 0; i < rows && !record; ++i) {
      VARIANT at;
      VariantInit(&at);
      at.vt = VT_I4;
      at.lVal = LONG(i);
      CComPtr<IWeaveElement> row;
      panel.m_list->GetChildAt(at, &row);
      // The id is checked before the user data is read, since only rows of this template are taken
      // to carry an IStartupItem pointer.
      DWORD_PTR data = 0;
      if (!row || GetWeaveElementId(row) != CHistoryRowView::kRowTemplateId || FAILED(row->GetUserData(&data)))
        continue;
      auto* item = reinterpret_cast<IStartupItem*>(data);
      // Picks the first item that is no live entry and is in state 0; the wait after the click
      // expects it to reach state 2.
      if (item && item->IsLiveEntry() == 0 && item->GetState() == 0) record = item;
    }
    if (!record) return Fail("no optimised record in the tab");
    ClickAt(window, CentreOf(panel.RowOf(record), CHistoryRowView::kActionButtonId));
    if (!PumpUntil([&] { return record->GetState() == 2; }, 5000)) return Fail("the record was not restored");
    wprintf(L"record restored: %ls\n", record->GetSecondName().c_str());
    SaveScreen(window, L"historyhost_record_restored.png");

    // The restore dialog: third choice, then its confirmation.
    static HWND restoreDialog = nullptr;
    // Static, so that the steps can share it without capturing anything. This first step repeats
    // until the dialog is up.
    g_steps = {[] { return (restoreDialog = VisibleDialog()) != nullptr; },
               [] {
                 ClickAt(GetWindow(restoreDialog, GW_CHILD), POINT{200, 36 + 166});  // the third choice
                 SaveScreen(restoreDialog, L"historyhost_restore_third.png");
                 return true;
               },
               [] {
                 // The confirmation's own loop runs the next step.
                 g_step = 3;
                 // Lets the timer in while this step is still inside its click, which may not
                 // return before the confirmation closes.
                 g_inStep = false;
                 ClickAt(GetWindow(restoreDialog, GW_CHILD), POINT{375, 36 + 230});
                 // The index was already moved by hand; returning true would advance it a second
                 // time.
                 return false;
               },
               [] {
                 HWND confirm = VisibleDialog(restoreDialog);
                 if (!confirm) return false;
                 SaveScreen(confirm, L"historyhost_confirmation.png");
                 // Posted, not sent, so that the confirmation closes from its own loop after this
                 // step has returned.
                 PostMessageW(confirm, WM_COMMAND, IDOK, 0);
                 return true;
               }};
    g_step = 0;
    // Has to run before the click below, which may not return until the dialog closes. With no
    // window given, the returned id is the one KillTimer needs.
    UINT_PTR timer = SetTimer(nullptr, 0, 100, StepTimer);
    const int before = mainPanel.headerRefreshes;
    ClickAt(window, CentreOf(panel.root(), CHistoryPanel::kRestoreButtonId));
    // The last step only posts its answer, so the index alone would end the wait while the dialogs
    // are still up.
    PumpUntil([&] { return g_step >= g_steps.size() && !VisibleDialog(); }, 30000);
    restoreDialog = nullptr;
    KillTimer(nullptr, timer);
    if (g_step < g_steps.size()) return Fail("the restore dialog did not run through");
    if (!PumpUntil([&] { return GetWeaveChildCount(panel.m_list) > 0; })) return Fail("the tab was not rebuilt");
    Pump();
    wprintf(L"rebuilt rows %lu, header refreshes %d\n", GetWeaveChildCount(panel.m_list),
            mainPanel.headerRefreshes - before);
    SaveScreen(window, L"historyhost_rebuilt.png");
  }
  DestroyWindow(window);
  return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fwprintf(stderr, L"usage: historyhost.exe <screenshot folder>\n");
    return 2;
  }
  g_shots = argv[1];
  ULONG_PTR token = 0;
  Gdiplus::GdiplusStartupInput in;
  Gdiplus::GdiplusStartup(&token, &in, nullptr);
  OleInitialize(nullptr);
  int code = 1;
  // Catching here lets OLE and GDI+ be shut down on failure too, after Run's own objects have been
  // released.
  try {
    code = Run();
  } catch (...) {
    code = Fail("an unexpected error");
  }
  OleUninitialize();
  Gdiplus::GdiplusShutdown(token);
  return code;
}
