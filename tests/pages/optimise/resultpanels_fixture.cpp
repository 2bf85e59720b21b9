/*
 * Lays out a small suite on disk and runs the panel cases there in a copy of this executable; it
 * also gives those cases their host window, their readers of element state and their input. The
 * parent test writes the layouts and copies the libraries that ResultHost later loads from the
 * same folders, so the two have to agree on names and places. ResultHost owns the session, the
 * start panel and the full category list, which the panels under test just point to. Two helpers,
 * MonitorWindows and ModalCloser, work through static state, so one of each can be alive at a
 * time.
 */
#include "tests/pages/optimise/resultpanels_fixture.h"

#include <gdiplus.h>

#include "engine/scanmodel.h"
#include "module/suite/suite.h"
#include "pages/optimise/resulttiles.h"
#include "pages/optimise/startpanel.h"
#include "sandbox/weaves/weaves_test.h"
#include "tests/common/pointer_input.h"
#include "tests/common/suite_layout.h"
#include "tests/common/weave_suite.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace velox_test {

namespace {

// The parent sets this variable for the child to its own working folder, so the pictures outlive
// the suite's folders.
const wchar_t kShotsVariable[] = L"VELOX_RESULTPANELS_SHOTS";
// The disk panel's layout, which the theme leaves to the survey's own files.
const wchar_t kDiskPanelLayout[] = VELOX_DISK_PANEL_LAYOUT;

// Written out as TestHost.xml. Element 7 covers the whole window, so places in the page equal
// client coordinates. The window starts hidden and a case shows it when it needs to.
const wchar_t kHostLayout[] =
    LR"XML(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" width="1220" height="640" visible="false" background="#FFFFFF">
  <panel id="7" rect="0,0,1220,640"/>
</layout>
)XML";

// Two settings and one tweak: one ticked item (the first), two unticked.
const char kEngineItems[] =
    "ssd = 0\nboottimes = 41250\n\n"
    "[category]\nname = SystemSettings\ndesc = settings\nprop.31 = 2\n\n"
    "[item]\nname = BootMenuTimeout\ndesc = menu wait\nstate = can\nrate = 10\nboost = 5.5\nflag = 1\nprop.32 = 0\n\n"
    "[item]\nname = ShutdownWaitTime\ndesc = shutdown wait\nstate = can\nrate = 8\nboost = 1.0\nflag = 0\n"
    "prop.32 = 0\n\n"
    "[category]\nname = SystemTweaks\ndesc = tweaks\nprop.31 = 1\n\n"
    "[item]\nname = PrefetchTimeout01\ndesc = prefetch\nstate = can\nrate = 5\nboost = 0.5\nflag = 0\nprop.32 = 0\n";

// Any class but the first counts as the network one, which holds because MonitorProc serves just
// these two. The result is null while no MonitorWindows is alive.
std::vector<MonitorWindows::Seen>* SlotOf(HWND hwnd) {
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  if (wcscmp(cls, L"VantalMorvaneClass") == 0) return MonitorWindows::safetySeen;
  return MonitorWindows::networkSeen;
}

LRESULT CALLBACK MonitorProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == 0x905 || message == WM_COPYDATA) {
    std::vector<MonitorWindows::Seen>* log = SlotOf(hwnd);
    MonitorWindows::Seen seen = {message, wParam, lParam, 0, {}};
    if (message == WM_COPYDATA && lParam) {
      const COPYDATASTRUCT* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      seen.kind = data->dwData;
      const BYTE* bytes = static_cast<const BYTE*>(data->lpData);
      // The sender's buffer is valid only while the message is handled, so the bytes are copied
      // now and the pointer in lParam is replaced by 0.
      seen.bytes.assign(bytes, bytes + data->cbData);
      seen.lParam = 0;
    }
    if (log) log->push_back(seen);
    return message == WM_COPYDATA ? 77 : 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND MakeMonitor(const wchar_t* cls) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = MonitorProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = cls;
  // The result is not checked: from the second window of a class on, registration fails because
  // the class is still there, and creating the window works all the same.
  RegisterClassW(&wc);
  return CreateWindowExW(0, cls, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
}

// A timer callback without a window gets no pointer of its own, so the closer is reached through
// this global.
ModalCloser* g_closer = nullptr;
BOOL CALLBACK FindDialog(HWND hwnd, LPARAM) {
  wchar_t cls[16] = {};
  GetClassNameW(hwnd, cls, 16);
  // #32770 is the system's class for dialogs. TRUE goes on to the next window, and the FALSE below
  // stops at the first visible dialog.
  if (wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(hwnd)) return TRUE;
  g_closer->seen = hwnd;
  g_closer->owner = GetWindow(hwnd, GW_OWNER);
  return FALSE;
}
// Runs inside the dialog's own message loop. Once seen is set the ticks do nothing, so a closer
// closes one dialog.
void CALLBACK CloseDialogTick(HWND, UINT, UINT_PTR, DWORD) {
  if (!g_closer || g_closer->seen) return;
  EnumThreadWindows(GetCurrentThreadId(), FindDialog, 0);
  // Posted and not sent, so the dialog closes from its own loop after this callback has returned.
  if (g_closer->seen) PostMessageW(g_closer->seen, WM_CLOSE, 0, 0);
}

}  // namespace

std::vector<MonitorWindows::Seen>* MonitorWindows::safetySeen = nullptr;
std::vector<MonitorWindows::Seen>* MonitorWindows::networkSeen = nullptr;

MonitorWindows::MonitorWindows(bool withSafety, bool withNetwork) {
  // Both logs are connected even if a window isn't wanted; its log then stays empty.
  safetySeen = &safetyLog;
  networkSeen = &networkLog;
  if (withSafety) safety = MakeMonitor(L"VantalMorvaneClass");
  if (withNetwork) network = MakeMonitor(L"VantalNetmonMainWndClass");
}

MonitorWindows::~MonitorWindows() {
  if (safety) DestroyWindow(safety);
  if (network) DestroyWindow(network);
  // Cleared after the windows are gone, since destroying them still runs MonitorProc.
  safetySeen = networkSeen = nullptr;
}

ModalCloser::ModalCloser() {
  g_closer = this;
  // With a null window the system picks the id, and KillTimer needs exactly that one.
  timer = SetTimer(nullptr, 0, 30, CloseDialogTick);
}
ModalCloser::~ModalCloser() {
  KillTimer(nullptr, timer);
  g_closer = nullptr;
}

std::wstring ResultShotPath(const wchar_t* name) { return EnvironmentValue(kShotsVariable) + L"\\" + name; }

int ResultSharedLoader() {
  // Runs once in a process. Later calls get the first result again, a failure included.
  static const int result = InitSharedLoaderAt(kResultSuite.Root());
  return result;
}

bool IsShown(IWeaveElement* e) {
  DWORD s = 0;
  // A missing element or a failed read counts as hidden. The answer covers the element's own
  // style, not that of its parents.
  return e && SUCCEEDED(e->GetStyle(&s)) && (s & kWeaveStyleVisible);
}
CComPtr<IWeaveElement> PartOf(IWeaveElement* parent, WORD id) {
  return parent ? FindWeaveChildElement(CComPtr<IWeaveElement>(parent), id, 0) : CComPtr<IWeaveElement>();
}
std::wstring TextOfPart(IWeaveElement* parent, WORD id) {
  CComPtr<IWeaveControl> c = FindWeaveChildControl(CComPtr<IWeaveElement>(parent), id, 0);
  return c ? std::wstring(GetWeaveControlText(c).GetString()) : std::wstring();
}
std::wstring ImageOfPart(IWeaveElement* parent, WORD id) {
  std::wstring d = DumpWeaveTree(PartOf(parent, id));
  size_t at = d.find(L"image=");
  // Takes the dump from "image=" to the end of that line. Without a line break the count is larger
  // than the rest and substr stops at the end.
  return at == std::wstring::npos ? std::wstring() : d.substr(at, d.find(L'\n', at) - at);
}
SHORT CheckOfPart(IWeaveElement* parent, WORD id) {
  CComPtr<IWeaveTabElement> check;
  CComPtr<IWeaveElement> e = PartOf(parent, id);
  if (e) e->QueryInterface(IID_IWeaveTabElement, reinterpret_cast<void**>(&check));
  // Stays -1 when the part is missing or has no check, which keeps that apart from unticked, 0.
  SHORT s = -1;
  if (check) check->GetCheck(&s);
  return s;
}
RECT RectOfElement(IWeaveElement* e) {
  RECT r = {0, 0, 0, 0};
  if (e) e->GetRect(&r);
  return r;
}
WORD AlphaOf(IWeaveElement* e) {
  WORD a = 0;
  if (e) e->GetAlpha(&a);
  return a;
}

// Goes through an export of the sandbox engine and leaves the real pointer alone, unlike
// RealClickAt.
BOOL EngineClick(IUnknown* scope, WORD id) { return EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick")(scope, id); }
BOOL EngineHover(IUnknown* scope, WORD id, BOOL enter) {
  return EngineFn<PFN_SandboxWeaveHover>("SandboxWeaveHover")(scope, id, enter);
}

void RealClickAt(HWND hwnd, POINT client) { velox_test::ClickPointer(hwnd, client); }

POINT PointInElement(IUnknown* scope, WORD id, LONG dx, LONG dy) {
  RECT r = {};
  EngineFn<PFN_SandboxWeaveElementRect>("SandboxWeaveElementRect")(scope, id, &r);
  // An element at 100,50 with offsets 5 and 3 gives 105,53.
  return {r.left + dx, r.top + dy};
}

ResultHost::ResultHost(bool withSession) : TestHostWindow(kResultSuite.ThemeFolder()) {
  // Without a window there is no session and no category, so Category answers null from then on.
  if (!host) return;
  if (withSession) {
    session.reset(new OptEngineSession);
    ScanConfig config;
    // The library has to be set before the configuration is loaded with it.
    config.UseXmlLibrary(LoadLibraryW((kResultSuite.Root() + L"\\VantalConf.dll").c_str()));
    config.LoadScanConfigFrom(session.get(), (kResultSuite.ThemeFolder() + L"\\VeloxOpt\\VeloxOpt_theme.ui").c_str());
    allGroups = session->m_groups;
  }
}

ResultHost::~ResultHost() {
  startRoot.Release();
  start.reset();
  // KeepCategories may have shortened the list, so the session gets back all it loaded before it
  // goes. The start panel, which points to the session, is already gone by then.
  if (session) session->m_groups = allGroups;
  session.reset();
}

void ResultHost::KeepCategories(size_t n) {
  // With n at or above the number of categories nothing changes. Category searches allGroups, so
  // it still finds those cut here.
  if (session && n < allGroups.size())
    session->m_groups.assign(allGroups.begin(), allGroups.begin() + static_cast<std::ptrdiff_t>(n));
}

CGroupItem* ResultHost::Category(const wchar_t* name) const {
  for (CGroupItem* g : allGroups)
    if (g && g->GetName() && wcscmp(g->GetName(), name) == 0) return g;
  return nullptr;
}

CStartscanPanel* ResultHost::BuildStartPanel() {
  start.reset(new CStartscanPanel);
  start->m_owner = &owner;
  start->m_session = session.get();
  start->m_ownerWindow = hwnd;
  // Call this once per host: startRoot must be empty when its address is passed. The three fields
  // are set first so that Create finds them.
  start->Create(parent, nullptr, &startRoot);
  EXPECT_TRUE(startRoot) << "the start panel is built";
  return start.get();
}

RECT ResultHost::InPage(IWeaveElement* e) const {
  RECT r = RectOfElement(e);
  POINT at = ParentOriginWithin(e, parent);
  // An element at 10,20 whose parent starts at 0,110 in the page comes out at 10,130.
  OffsetRect(&r, at.x, at.y);
  return r;
}

namespace {
int QuietAdvice() { return 0; }
}  // namespace

CFandrelInfo& QuietSurvey() {
  // Created on first use and kept until the process ends, so panels may hold its address. The
  // probes are static as well and last as long.
  static CFandrelInfo* survey = [] {
    static SurveyProbes probes = DefaultSurveyProbes();
    probes.diskAdviceEnabled = QuietAdvice;
    return new CFandrelInfo(probes);
  }();
  return *survey;
}

namespace {
std::string RectText(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}
}  // namespace

void ExpectDiskPanelSlidesOntoTheContentAndBack(CResultTilePanel& panel, const ResultHost& host) {
  CComPtr<IWeaveElement> content = panel.GetContentElement();
  // Measured before the slide starts, as the place that both slides must end on.
  const RECT place = host.InPage(content);
  panel.ShowDiskPanel();
  CComPtr<IWeaveElement> disk = panel.m_diskPanelElement;
  // Looked up after ShowDiskPanel, which brings the disk panel's elements into being.
  CComPtr<IWeaveElement> back = panel.m_diskPanel.Element(kDiskPanelBackButtonId);
  ASSERT_TRUE(content && disk && back);
  // The back button is enabled when the slide in has ended.
  ASSERT_TRUE(PumpUntil([&] { return IsShown(back) && !(GetWeaveElementStyle(back) & kWeaveStyleDisabled); }, 10000));
  RECT r = host.InPage(disk);
  EXPECT_TRUE(EqualRect(&r, &place)) << "disk panel at " << RectText(r) << ", content was at " << RectText(place);
  panel.OnDiskGoBack();
  // Waits for both conditions, because the disk panel has to be hidden and the content visible
  // before places are compared.
  ASSERT_TRUE(PumpUntil([&] { return !IsShown(disk) && IsShown(content); }, 10000));
  r = host.InPage(content);
  EXPECT_TRUE(EqualRect(&r, &place)) << "content back at " << RectText(r) << ", was at " << RectText(place);
}

// --- The parent: lays out the suite and runs the copy -----------------------------

TEST(ResultPanelsSuite, CasesPassInAFixtureSuite) {
  // The copy contains this test too; without the skip it could lay out a suite and start a child
  // again.
  if (kResultSuite.InCopy()) GTEST_SKIP() << "the copy runs the cases themselves";
  ParentSuite suite(kResultSuite, L"velox-resultpanels");
  const std::wstring& root = suite.root;
  WriteUtf8(suite.theme + L"\\VeloxOpt\\TestHost.xml", kHostLayout);
  WriteFileBytes(suite.theme + L"\\VeloxOpt\\DiskPanel.xml", ReadFileBytes(kDiskPanelLayout));
  CopyFromBin(L"VantalConf.dll", root);
  CopyFromBin(L"wbxkernl.dll", root + L"\\WrenBox");
  // The module's own picture resources: this executable stands in for it.
  CopyThisExecutable(root + L"\\WrenBox\\VeloxOpt.dll");
  // The stand-in engine with a few items of its own, for the page's runs;
  // in a folder of its own, so a connection loads it only when told.
  CopyFromBin(L"VantalOpt.dll", root + L"\\engine");
  WriteFileBytes(root + L"\\engine\\vantalopt_items.txt", kEngineItems);

  // In the module's own folder, as the module stands in a suite.
  suite.RunCases(L"WrenBox\\resultpanels_child.exe", ChosenFilter(L"VELOX_RESULTPANELS_FILTER", L"*Panel.*:*Panel/*"),
                 {{kShotsVariable, WorkingFolder()}}, 200000);
}

}  // namespace velox_test
