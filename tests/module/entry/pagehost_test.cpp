// The page factory and its host window, the page-open time the hosts poll,
// and the one-click page's host interface called through its raw slots.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "module/entry/pagehost.h"
#include "module/suite/kernel.h"
#include "module/system/osinfo.h"
#include "pages/optimise/mainpanel.h"
#include "ui/weave/loader.h"

namespace {

HRESULT WBX_CALL FakeKernelEntry(int32_t id, IWbxPlugin**) { return id == kWbxInit ? S_OK : E_NOINTERFACE; }

// The kernel entry counts as bound while this lives, so the host window
// makes its page without looking for a suite.
struct FakeKernelBound {
  FakeKernelBound() { g_pfnWbxPlugin = &FakeKernelEntry; }
  // Goes back to null, not to an earlier value, so two of these must not be nested: the end of the
  // inner one would unbind the outer.
  ~FakeKernelBound() { g_pfnWbxPlugin = nullptr; }
};

// A top-level window standing for a host's parent.
struct ParentWindow {
  HWND hwnd = nullptr;
  ParentWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"VeloxTestParent";
    // The class stays registered for the life of the process. For a later instance this call
    // fails, and the window is made from the class already there.
    RegisterClassW(&wc);
    hwnd =
        CreateWindowW(L"VeloxTestParent", L"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  }
  ~ParentWindow() { Destroy(); }
  // May be called early by a test. The handle is cleared, so the destructor's second call does
  // nothing.
  void Destroy() {
    if (hwnd) DestroyWindow(hwnd);
    hwnd = nullptr;
  }
};

struct ChildWalk {
  HWND parent;
  std::vector<HWND> found;
};
// EnumChildWindows also visits grandchildren, so the parent is compared here to keep the direct
// children only. Returning TRUE carries the walk on.
BOOL CALLBACK CollectDirectChild(HWND child, LPARAM p) {
  auto* w = reinterpret_cast<ChildWalk*>(p);
  if (GetParent(child) == w->parent) w->found.push_back(child);
  return TRUE;
}
std::vector<HWND> DirectChildren(HWND parent) {
  ChildWalk walk = {parent, {}};
  EnumChildWindows(parent, CollectDirectChild, reinterpret_cast<LPARAM>(&walk));
  return walk.found;
}

std::wstring ClassOf(HWND h) {
  wchar_t name[128] = {};
  GetClassNameW(h, name, 128);
  return name;
}

TEST(PageHost, EachKindGetsItsWindowAndPage) {
  FakeKernelBound kernel;
  // Only kinds 1 and 6 give a window here, and only 6 has a page inside; the other kinds listed
  // must answer null.
  struct Case {
    int kind;
    bool window;
    const wchar_t* pageClass;  // NULL: an empty host window
  } const cases[] = {
      {1, true, nullptr},  {6, true, L"VeloxZorbBoottimePage"},
      {0, false, nullptr}, {2, false, nullptr},
      {3, false, nullptr}, {4, false, nullptr},
      {7, false, nullptr},
  };
  for (const Case& c : cases) {
    ParentWindow parent;
    HWND host = GetPageWindowOfKind(parent.hwnd, c.kind);
    EXPECT_EQ(host != nullptr, c.window) << c.kind;
    if (!host) continue;
    EXPECT_EQ(GetParent(host), parent.hwnd) << c.kind;
    // The upper half of the style is WS_CHILD 0x40000000, WS_VISIBLE 0x10000000, WS_CLIPSIBLINGS
    // 0x04000000 and WS_CLIPCHILDREN 0x02000000, together 0x56000000. The lower half is masked off
    // and not checked.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(host, GWL_STYLE)) & 0xFFFF0000u, 0x56000000u) << c.kind;
    EXPECT_TRUE(GetPageWindowSet().Contains(host)) << c.kind;
    std::vector<HWND> children = DirectChildren(host);
    if (c.pageClass) {
      // An ASSERT, since the next line reads children[0].
      ASSERT_EQ(children.size(), 1u) << c.kind;
      EXPECT_EQ(ClassOf(children[0]), c.pageClass);
    } else {
      EXPECT_TRUE(children.empty()) << c.kind;
    }
  }
}

TEST(PageHost, OneLiveWindowPerKind) {
  FakeKernelBound kernel;
  ParentWindow first, second;
  HWND window = GetPageWindowOfKind(first.hwnd, 6);
  ASSERT_NE(window, nullptr);
  // Another parent gets the first window, unchanged.
  EXPECT_EQ(GetPageWindowOfKind(second.hwnd, 6), window);
  EXPECT_EQ(GetParent(window), first.hwnd);

  // The host destroys the parent: the window leaves the set, and the next
  // caller gets a new, live window of its own instead of the dead handle.
  first.Destroy();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(GetPageWindowSet().Contains(window));
  HWND again = GetPageWindowOfKind(second.hwnd, 6);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(IsWindow(again));
  EXPECT_EQ(GetParent(again), second.hwnd);
  EXPECT_TRUE(GetPageWindowSet().Contains(again));
  EXPECT_EQ(DirectChildren(again).size(), 1u) << "a page again";
  std::vector<HWND> live = GetPageWindowSet().Windows();
  // Contains would also be true for a window entered twice, so the entries are counted.
  EXPECT_EQ(std::count(live.begin(), live.end(), again), 1);
}

TEST(PageHost, NoKernelNoWindowUntilOneCanBeBound) {
  ParentWindow parent;
  // This test needs an unbound kernel, so each earlier test has to leave the pointer null, as
  // ~FakeKernelBound does.
  ASSERT_EQ(g_pfnWbxPlugin, nullptr);
  // The test executable lies in no suite: binding fails, the window
  // destroys itself while it is created.
  EXPECT_EQ(GetPageWindowOfKind(parent.hwnd, 1), nullptr);
  // Asked twice, so that a handle kept from the failed first try would show up as a result.
  EXPECT_EQ(GetPageWindowOfKind(parent.hwnd, 1), nullptr);
  FakeKernelBound kernel;
  HWND window = GetPageWindowOfKind(parent.hwnd, 1);
  EXPECT_NE(window, nullptr) << "a failed creation is not final";
  EXPECT_TRUE(IsWindow(window));
}

TEST(PageHost, SizeStretchesDirectChildrenOnly) {
  FakeKernelBound kernel;
  ParentWindow parent;
  // Kind 1 has no page of its own, so the two windows made below are the only ones inside.
  HWND host = GetPageWindowOfKind(parent.hwnd, 1);
  ASSERT_NE(host, nullptr);
  HWND child = CreateWindowW(L"STATIC", L"", WS_CHILD | WS_VISIBLE, 1, 2, 3, 4, host, nullptr, nullptr, nullptr);
  HWND grandchild = CreateWindowW(L"STATIC", L"", WS_CHILD | WS_VISIBLE, 5, 6, 7, 8, child, nullptr, nullptr, nullptr);
  // The change of size sends WM_SIZE to the host window, which is where the stretching has to
  // happen.
  MoveWindow(host, 10, 10, 200, 120, TRUE);
  RECT client = {}, rc = {};
  GetClientRect(host, &client);
  GetWindowRect(child, &rc);
  // GetWindowRect answers in screen coordinates. Mapping both corners into the host makes them
  // comparable with its client rectangle, which starts at 0, 0.
  MapWindowPoints(nullptr, host, reinterpret_cast<POINT*>(&rc), 2);
  EXPECT_EQ(rc.left, client.left);
  EXPECT_EQ(rc.top, client.top);
  EXPECT_EQ(rc.right, client.right);
  EXPECT_EQ(rc.bottom, client.bottom);
  GetWindowRect(grandchild, &rc);
  MapWindowPoints(nullptr, child, reinterpret_cast<POINT*>(&rc), 2);
  // The grandchild keeps the position 5 and the width 7 it was created with; a resize of all
  // descendants would have changed both.
  EXPECT_EQ(rc.left, 5);
  EXPECT_EQ(rc.right - rc.left, 7);
}

// A window procedure gets no context of the test's own, so the record and the replaced procedure
// are globals.
std::vector<WPARAM> g_pageShows;
WNDPROC g_pageProc = nullptr;
LRESULT CALLBACK RecordingPageProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_SHOWWINDOW) g_pageShows.push_back(w);
  // Passes each message on, so the page behaves as it would without the recorder.
  return CallWindowProcW(g_pageProc, h, m, w, l);
}

TEST(PageHost, ShowAndHideReachThePage) {
  FakeKernelBound kernel;
  ParentWindow parent;
  HWND host = GetPageWindowOfKind(parent.hwnd, 6);
  ASSERT_NE(host, nullptr);
  std::vector<HWND> children = DirectChildren(host);
  ASSERT_EQ(children.size(), 1u);
  g_pageShows.clear();
  // SetWindowLongPtrW returns the procedure it replaces. It has to be stored before the first
  // message arrives, because the recorder calls on through it.
  g_pageProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(children[0], GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingPageProc)));
  // The host window is created visible, so hiding comes first. The page should then see FALSE
  // followed by TRUE.
  ShowWindow(host, SW_HIDE);
  ShowWindow(host, SW_SHOW);
  // The page gets its own procedure back before the parent is destroyed, so the recorder takes no
  // part in the teardown.
  SetWindowLongPtrW(children[0], GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_pageProc));
  EXPECT_EQ(g_pageShows, (std::vector<WPARAM>{FALSE, TRUE}));
}

// --- Page-open time ---

TEST(OpenTime, SinceTheLastWake) {
  // Wake times in 100-ns units; 5000 ms after boot is 50,000,000.
  struct Case {
    ULONGLONG stored;
    int osClass;
    int wake;  // -1: the query fails
    DWORD expected;
  } const cases[] = {
      {0x100000007ull, kOsWin7, 50000000, 7},                                       // before Windows 8: the low 32 bits
      {9000, kOsWin8OrLater, 50000000, 4000}, {5000, kOsWin8OrLater, 50000000, 0},  // not later than the wake
      {4000, kOsWin8OrLater, 50000000, 0},    {5001, kOsWin8OrLater, 50000000, 1},
      {9000, kOsWin8OrLater, -1, 9000},  // no wake time known
      {9000, kOsWin8OrLater, 0, 9000},
  };
  // The lambda captures nothing, so the wake time of the case reaches it through this static.
  static int s_wake;
  for (const Case& c : cases) {
    s_wake = c.wake;
    auto query = [](ULONGLONG* w) {
      // A failed query leaves *w unwritten; the stored time must then come back whole, as in the
      // 9000 case.
      if (s_wake < 0) return false;
      *w = static_cast<ULONGLONG>(s_wake);
      return true;
    };
    EXPECT_EQ(OpenTimeSinceWake(c.stored, c.osClass, query), c.expected) << c.stored << " " << c.osClass;
  }
}

// Sets "optoptm" for a test and puts back what was there.
class OpenOptGuard {
 public:
  static constexpr const wchar_t* kKey = L"SOFTWARE\\RezuveRadi\\Wrenbox\\openopt";
  OpenOptGuard() {
    m_size = sizeof(m_saved);
    // The size goes in as the room in the buffer and comes back as the length of the value, which
    // the destructor uses to write it back.
    m_had = RegGetValueW(HKEY_LOCAL_MACHINE, kKey, L"optoptm", RRF_RT_ANY, &m_type, m_saved, &m_size) == ERROR_SUCCESS;
  }
  ~OpenOptGuard() {
    // A value that was not there before is deleted, so the machine does not keep one made up by
    // the test.
    if (m_had) {
      Set(m_type, m_saved, m_size);
    } else {
      RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kKey, L"optoptm");
    }
  }
  void Set(DWORD type, const void* data, DWORD size) {
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, L"optoptm", type, data, size);
  }

 private:
  bool m_had = false;
  DWORD m_type = 0, m_size = 0;
  BYTE m_saved[64] = {};
};

TEST(OpenTime, OnlyAQuadWordCounts) {
  OpenOptGuard guard;
  static const ULONGLONG kWake = 20000000;  // 2000 ms
  auto wake = OverrideHook(LastWakeTimeQueryForTesting(), [](ULONGLONG* w) {
    *w = kWake;
    return true;
  });
  const ULONGLONG stored = 6500;
  // The test runs on whatever Windows it finds: 6500 - 2000 = 4500 from Windows 8 on, the plain
  // 6500 before.
  const DWORD expected = GetOsInfo()->osClass == kOsWin8OrLater ? 4500 : 6500;
  struct Case {
    DWORD type;
    DWORD size;
    DWORD expected;
  } const cases[] = {
      {REG_QWORD, 8, expected},
      {REG_DWORD, 4, 0},
      {REG_BINARY, 8, 0},
      {REG_SZ, 8, 0},
  };
  for (const Case& c : cases) {
    // The 4-byte case stores the low half of the number, which is still 6500, so a reader that
    // ignored the type would not answer 0.
    guard.Set(c.type, &stored, c.size);
    EXPECT_EQ(GetOptimizePageOpenTimeValue(), c.expected) << c.type;
  }
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, OpenOptGuard::kKey, L"optoptm");
  EXPECT_EQ(GetOptimizePageOpenTimeValue(), 0u);
}

// --- The one-click page through its raw slots, as a host calls it ---

void** Slots(void* object) { return *reinterpret_cast<void***>(object); }

// Calls the function at the given vtable index with the object as this. Arguments are passed with
// the types they have at the call, hence the DWORD(7) and pointer casts below.
template <class R, class... A>
R CallSlot(void* object, int slot, A... args) {
  using Fn = R(__thiscall*)(void*, A...);
  return reinterpret_cast<Fn>(Slots(object)[slot])(object, args...);
}

struct FakeUnknown : IUnknown {
  LONG releases = 0;
  HRESULT __stdcall QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG __stdcall AddRef() override { return 2; }
  // Counts the calls but keeps answering 1, since the object belongs to the test's stack and is
  // not freed by its count.
  ULONG __stdcall Release() override { return ++releases, 1; }
};

TEST(WeaveUIPage, SlotAnswers) {
  CMainPanel* panel = CreateMainPanel();
  ASSERT_NE(panel, nullptr);
  // The conversion comes before the address turns into void*. The interface may lie at another
  // offset than the panel itself, and the slot calls need the vtable of the interface.
  IWeaveUIPage* page = panel;
  int dummy = 0;
  EXPECT_EQ(CallSlot<HRESULT>(page, 1, static_cast<void*>(&dummy)), S_OK);
  // Slot 1 wants a non-null pointer and reports E_INVALIDARG without one.
  EXPECT_EQ(CallSlot<HRESULT>(page, 1, static_cast<void*>(nullptr)), E_INVALIDARG);
  struct {
    int slot;
    LONG result;
  } const constants[] = {{4, 1}, {5, 0}, {6, 1}, {9, 0}};
  for (auto c : constants) EXPECT_EQ(CallSlot<LONG>(page, c.slot), c.result) << c.slot;
  EXPECT_EQ(CallSlot<LONG>(page, 2, DWORD(7), DWORD(8)), 1);
  EXPECT_EQ(CallSlot<LONG>(page, 3, DWORD(7), DWORD(8)), 1);
  EXPECT_EQ(CallSlot<LONG>(page, 7, static_cast<const wchar_t*>(L"yijianyouhua"), DWORD(0), DWORD(0)), 1)
      << "the one-click page's own name is taken";
  // Slot 7 answers by name: 1 for the page's own, 0 for one it does not know.
  EXPECT_EQ(CallSlot<LONG>(page, 7, static_cast<const wchar_t*>(L"unknown"), DWORD(0), DWORD(0)), 0);
  CallSlot<void>(page, 8, static_cast<const wchar_t*>(L"default"));
  CallSlot<void>(page, 10);
  // The deleting destructor answers the object and frees it for bit 0.
  EXPECT_EQ(CallSlot<void*>(page, 11, 1u), static_cast<void*>(page));
}

TEST(WeaveUIPage, CreateWithoutParentOrHostFails) {
  FakeUnknown parent, host;
  struct Case {
    IUnknown* parent;
    bool host;
  } const cases[] = {{nullptr, true}, {&parent, false}, {nullptr, false}, {&parent, true}};
  for (const Case& c : cases) {
    // Each case has its own panel, because slot 0 at the end of the loop body releases it.
    CMainPanel* panel = CreateMainPanel();
    ASSERT_NE(panel, nullptr);
    // Without its layout the panel cannot be built yet: every case fails.
    EXPECT_EQ(panel->Create(c.parent, c.host ? reinterpret_cast<IWeaveApplication*>(&host) : nullptr, nullptr), 0);
    CallSlot<void>(static_cast<IWeaveUIPage*>(panel), 0);  // release
  }
  EXPECT_EQ(parent.releases, 0) << "the page holds no reference of its own";
}

TEST(WeaveUIPage, HostObjectIsKeptOnlyWithAParent) {
  FakeUnknown parent, first, second;
  // The cast changes only the type of the pointer. Behind it are just the three IUnknown
  // functions, so no later slot of the host interface may be called on it.
  auto* firstHost = reinterpret_cast<IWeaveApplication*>(&first);
  auto* secondHost = reinterpret_cast<IWeaveApplication*>(&second);
  g_pWeaveHost = nullptr;
  EXPECT_EQ(CreateOneClickPage(firstHost, nullptr, nullptr), nullptr);
  EXPECT_EQ(g_pWeaveHost, nullptr) << "no parent: nothing kept";
  // The panel cannot be built yet, but the host object stays known.
  EXPECT_EQ(CreateOneClickPage(firstHost, &parent, nullptr), nullptr);
  EXPECT_EQ(g_pWeaveHost, firstHost);
  // A call without a host object fails and leaves the one already known in place.
  EXPECT_EQ(CreateOneClickPage(nullptr, &parent, nullptr), nullptr);
  EXPECT_EQ(g_pWeaveHost, firstHost);
  // A new host object replaces the old one, although this creation fails too.
  EXPECT_EQ(CreateOneClickPage(secondHost, &parent, nullptr), nullptr);
  EXPECT_EQ(g_pWeaveHost, secondHost);
  // The global points at objects on this test's stack, so it is cleared before they go.
  g_pWeaveHost = nullptr;
}

// A page that records what release does, in order.
std::vector<std::string> g_pageEvents;
struct RecordingUnknown : FakeUnknown {
  ULONG __stdcall Release() override {
    g_pageEvents.push_back("host released");
    return 1;
  }
};
class CRecordingPage final : public CWeaveUIPageBase {
 public:
  // Puts the host straight into the base's member without an AddRef; the one Release recorded
  // later is the base letting it go.
  explicit CRecordingPage(IUnknown* host) { m_hostInterface = host; }
  // Follows the calling rule of a deleting destructor: destroy the object, free the memory only if
  // bit 0 is set, and answer the old address. The flags are recorded first, while the object is
  // still whole.
  void* WEAVE_PAGE_CALL DeletingDestructor(unsigned int flags) override {
    g_pageEvents.push_back("delete " + std::to_string(flags));
    this->~CRecordingPage();
    if (flags & 1) ::operator delete(this);
    return this;
  }

 protected:
  void DestroyPageWindows() override { g_pageEvents.push_back("windows destroyed"); }
};

TEST(WeaveUIPage, ReleaseDestroysThenLetsGoThenDeletes) {
  g_pageEvents.clear();
  RecordingUnknown host;
  // Not deleted by the test: slot 0 ends the page through DeletingDestructor.
  IWeaveUIPage* page = new CRecordingPage(&host);
  CallSlot<void>(page, 0);
  // The windows go while the host is still held, and the host goes before the object that stores
  // the pointer to it. "delete 1" shows that the memory is freed as well.
  EXPECT_EQ(g_pageEvents, (std::vector<std::string>{"windows destroyed", "host released", "delete 1"}));
}

}  // namespace
