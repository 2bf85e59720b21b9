/*
 * Hosts the module's pages in child windows and answers what hosts poll about them. There is one
 * record per page kind, made on first request and kept, so a later request returns the live window
 * or gives the same record a new one. The window's handlers tie the page to it: creation makes the
 * page, sizing stretches it and destruction deletes it. The polled values come from the registry,
 * the system's last wake time and two named events.
 */
#include "module/entry/pagehost.h"

#include <objbase.h>
#include <powrprof.h>

#include <new>

#include "pages/boottime/pageboottime.h"
#include "module/entry/cmdline.h"
#include "module/suite/kernel.h"
#include "module/system/osinfo.h"

namespace {

// Each record outlives its window: a record whose window is gone is used again by
// GetPageWindowOfKind.
CWndVeloxOpt* g_optimizePageWindow = nullptr;
CWndVeloxOpt* g_boottimePageWindow = nullptr;

const DWORD kPageStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

bool QueryLastWakeTime(ULONGLONG* wake) {
  ULONGLONG value = 0;
  // Returns an NTSTATUS, where 0 is success; the output is written only then.
  if (CallNtPowerInformation(LastWakeTime, nullptr, 0, &value, sizeof(value)) != 0) return false;
  *wake = value;
  return true;
}
HookSlot<LastWakeTimeQuery> g_wakeQuery;  // NULL: QueryLastWakeTime

struct StretchChildren {
  HWND host;
  RECT client;
};

BOOL CALLBACK StretchDirectChild(HWND child, LPARAM param) {
  auto* s = reinterpret_cast<StretchChildren*>(param);
  // EnumChildWindows also visits grandchildren. Without this test a control inside the page would
  // be stretched over the whole host window.
  if (GetParent(child) == s->host) MoveWindowToRect(s->client, child);
  return TRUE;
}

// Gives the record a window under `parent`; the window may destroy itself
// while it is being created (no kernel), which leaves the record without one.
void CreateHostWindow(CWndVeloxOpt* record, HWND parent) {
  // Set before the window exists, because the page is built during its creation and may load
  // resources.
  SetResourceInstance(ThisModuleInstance());
  RECT empty = {0, 0, 0, 0};
  HWND window = record->Create(parent, empty, nullptr, kPageStyle, 0, 0);
  // The handle is checked again since creation may have ended in destruction; only a live window
  // joins the set.
  if (window && ::IsWindow(window) && record->m_hWnd == window) GetPageWindowSet().Add(window);
}

}  // namespace

// --- Pages ---

CPageWindowObject* CreatePageObject(int kind) {
  // Other kinds get no page object, and their host window stays empty.
  if (kind == kPageKindBoottime) return new (std::nothrow) CPageZorbBoottime;
  return nullptr;
}

HWND CreatePageChildWindow(CPageWindowObject* page, HWND parent, const RECT& rc) {
  return page ? page->CreateChild(parent, rc) : nullptr;
}

// --- CWndVeloxOpt ---

LRESULT CWndVeloxOpt::OnCreate(UINT, WPARAM, LPARAM, BOOL&) {
  // A success, including the one for a thread already initialised, must be matched by
  // CoUninitialize; a failure must not. The flag remembers which it was.
  m_comInitialized = SUCCEEDED(CoInitialize(nullptr));
  if (!g_pfnWbxPlugin && FAILED(BindPluginKernel())) {
    // OnDestroy runs inside this call and undoes the COM initialisation, so nothing more may be
    // set up afterwards.
    DestroyWindow();
    return 0;
  }
  if (!m_page) m_page = CreatePageObject(m_kind);
  if (m_page) {
    // The page starts with no area and gets its real one from OnSize.
    RECT empty = {0, 0, 0, 0};
    CreatePageChildWindow(m_page, m_hWnd, empty);
  }
  return 0;
}

LRESULT CWndVeloxOpt::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  StretchChildren s = {m_hWnd, {0, 0, 0, 0}};
  GetClientRect(&s.client);
  EnumChildWindows(m_hWnd, StretchDirectChild, reinterpret_cast<LPARAM>(&s));
  return 0;
}

LRESULT CWndVeloxOpt::OnDestroy(UINT, WPARAM, LPARAM, BOOL&) {
  GetPageWindowSet().Remove(m_hWnd);
  // The page goes with its host window; a later window gets a new one.
  if (m_page) {
    HWND pageWindow = m_page->PageWindow();
    // The page's window is destroyed while its object still exists, so its last messages find a
    // valid receiver.
    if (pageWindow && ::IsWindow(pageWindow)) ::DestroyWindow(pageWindow);
    delete m_page;
    m_page = nullptr;
  }
  // COM is let go only after the page, which may still hold COM objects until it is deleted.
  if (m_comInitialized) {
    CoUninitialize();
    m_comInitialized = false;
  }
  return 0;
}

LRESULT CWndVeloxOpt::OnShowWindow(UINT, WPARAM wParam, LPARAM lParam, BOOL&) {
  // Showing a parent sends its children no WM_SHOWWINDOW, so the page would not otherwise learn of
  // it.
  if (m_page && m_page->PageWindow()) ::SendMessageW(m_page->PageWindow(), WM_SHOWWINDOW, wParam, lParam);
  return 1;
}

// --- Page window set ---

// --- Factory and records ---

CWndVeloxOpt* CreatePageWindow(HWND parent, int kind) {
  CWndVeloxOpt* record = new (std::nothrow) CWndVeloxOpt(kind);
  // The record is returned even when no window came of it, so callers must check its handle.
  if (record) CreateHostWindow(record, parent);
  return record;
}

// Gives null for an unknown kind or when creation fails. While a live window exists it is returned
// as it is, and `parent` is ignored.
HWND GetPageWindowOfKind(HWND parent, int kind) {
  CWndVeloxOpt** slot = kind == kPageKindOptimize   ? &g_optimizePageWindow
                        : kind == kPageKindBoottime ? &g_boottimePageWindow
                                                    : nullptr;
  if (!slot) return nullptr;
  CWndVeloxOpt* record = *slot;
  if (!record) {
    record = *slot = CreatePageWindow(parent, kind);
  } else if (!record->m_hWnd || !::IsWindow(record->m_hWnd)) {
    // Clears the stale handle first, so a failed creation leaves none behind.
    record->m_hWnd = nullptr;
    CreateHostWindow(record, parent);
  }
  return record && record->m_hWnd && ::IsWindow(record->m_hWnd) ? record->m_hWnd : nullptr;
}

void MoveWindowToRect(const RECT& rc, HWND window) {
  ::MoveWindow(window, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
}

// --- What the hosts poll ---

DWORD OpenTimeSinceWake(ULONGLONG stored, int osClass, LastWakeTimeQuery wake) {
  DWORD low = static_cast<DWORD>(stored);
  // Without a usable wake time the stored value is returned as it is, cut to its low 32 bits.
  if (osClass != kOsWin8OrLater) return low;
  ULONGLONG wakeTime = 0;
  if (!wake || !wake(&wakeTime) || wakeTime == 0) return low;
  // The wake time counts units of 100 nanoseconds, the stored value milliseconds. With 90000
  // stored and a wake time of 600000000, the wake is at 60000 and the result 30000.
  ULONGLONG wakeMs = wakeTime / 10000;
  if (stored > wakeMs) {
    // A difference whose low 32 bits have the top bit set turns negative here and gives 0, as does
    // a stored time not after the wake.
    LONG since = static_cast<LONG>(static_cast<DWORD>(stored - wakeMs));
    if (since >= 1) return static_cast<DWORD>(since);
  }
  return 0;
}

HookSlot<LastWakeTimeQuery>& LastWakeTimeQueryForTesting() { return g_wakeQuery; }

DWORD GetOptimizePageOpenTimeValue() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RezuveRadi\\Wrenbox\\openopt", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return 0;
  ULONGLONG stored = 0;
  DWORD type = 0, size = sizeof(stored);
  DWORD result = 0;
  // The buffer holds exactly eight bytes, so longer data fails the query, and the type check
  // rejects shorter values of other types.
  if (RegQueryValueExW(key, L"optoptm", nullptr, &type, reinterpret_cast<BYTE*>(&stored), &size) == ERROR_SUCCESS &&
      type == REG_QWORD) {
    LastWakeTimeQuery query = g_wakeQuery.Get();
    result = OpenTimeSinceWake(stored, GetOsInfo()->osClass, query ? query : &QueryLastWakeTime);
  }
  RegCloseKey(key);
  return result;
}

int IsBramletShowingBoottime() {
  HANDLE front = OpenEventW(SYNCHRONIZE, FALSE, L"VantalBramletFrontEvent");
  if (!front) return 0;
  // A zero timeout only polls the event, so the host is not held up.
  DWORD state = WaitForSingleObject(front, 0);
  CloseHandle(front);
  if (state != WAIT_OBJECT_0) return 0;
  HANDLE minimised = OpenEventW(SYNCHRONIZE, FALSE, L"VantalBramletFrontMin");
  // Without the second event the first decides alone; when it exists and is signalled, the answer
  // is 0.
  if (!minimised) return 1;
  state = WaitForSingleObject(minimised, 0);
  CloseHandle(minimised);
  return state == WAIT_OBJECT_0 ? 0 : 1;
}
