// The ignore-list tab against the stand-in engine, kernel and the sandbox
// theme. The cases run in a copy of this executable placed in a fixture
// suite whose kernel serves the entries below and whose engine holds the
// restore records below; the ignore list is the suite's "ignorelist.ini".
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/ignorelist.h"
#include "history/kelbrun.h"
#include "iface/engine/startopt.h"
#include "module/suite/kernel.h"
#include "module/suite/suite.h"
#include "pages/optimise/ignoredlg.h"
#include "sandbox/weaves/weaves_test.h"
#include "tests/common/fake_mainpanel.h"
#include "tests/common/message_only.h"
#include "tests/common/proxy_answer.h"
#include "tests/common/message_pump.h"
#include "tests/common/suite_layout.h"
#include "tests/common/weave_suite.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace {

constexpr velox_test::FixtureSuite kSuite(L"VELOX_IGNOREDLG_SUITE");
// Names the environment variable that holds the folder for screenshots. The parent test passes it
// to the copy; where it is unset, Shot does nothing.
const wchar_t kShotsVariable[] = L"VELOX_IGNOREDLG_SHOTS";

const wchar_t kHostLayout[] =
    LR"XML(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" width="900" height="440" visible="false" background="#FFFFFF">
  <panel id="7" rect="0,0,900,440"/>
</layout>
)XML";

using velox_test::EngineFn;
using velox_test::PumpUntil;
int TrustFile(const wchar_t*) { return 1; }

// Looks at the element's own visible bit, not at its ancestors. A null element or a failed
// GetStyle counts as hidden.
bool IsShown(IWeaveElement* e) {
  DWORD s = 0;
  return e && SUCCEEDED(e->GetStyle(&s)) && (s & kWeaveStyleVisible);
}

// An id that is not found gives an empty string, so a comparison with expected text fails instead
// of crashing.
std::wstring TextIn(IWeaveElement* scope, WORD id) {
  CComPtr<IWeaveControl> c = FindWeaveChildControl(CComPtr<IWeaveElement>(scope), id, 1);
  return c ? std::wstring(GetWeaveControlText(c).GetString()) : std::wstring();
}

// Clicks through the engine's export instead of calling a handler, so a test also covers the way
// from a control id to the dialog's handler.
BOOL EngineClick(IUnknown* scope, WORD id) { return EngineFn<PFN_SandboxWeaveClick>("SandboxWeaveClick")(scope, id); }

struct SharedInit {
  int result = 0;
  const std::wstring enginePath = kSuite.Root() + L"\\WrenBox\\VantalOpt.dll";  // installed for the process
  SharedInit() {
    // The loader, the suite's kernel and the engine path are all set before a dialog exists, since
    // its loader thread starts in Create and may need them from then on.
    result = velox_test::InitSharedLoaderAt(kSuite.Root());
    velox_test::BindSuiteKernelAt(kSuite.Root());
    KelbrunEnginePathForTesting().Publish(enginePath.c_str());
    KelbrunTrustForTesting().Publish(TrustFile);
  }
};
int SharedLoader() {
  // Made on first use and not deleted, so the path string published from it keeps its address
  // until the process ends.
  static SharedInit* init = new SharedInit;
  return init->result;
}

// The names on the ignore list at the start of every case.
const wchar_t* const kIgnored[] = {L"RunA",    L"RunB",      L"SvcMust", L"SvcFlag", L"SvcNoFlag", L"GroupA1",
                                   L"GroupA2", L"Disabled0", L"EngRec",  L"SysOne",  L"SysTwo"};

class Owner : public velox_test::FakeMainPanel {
 public:
  std::vector<int> links;
  // Stands in for the product's check of system items by a prefix: SysOne and SysNew match,
  // SvcMust does not, and null gives 0.
  int IsBuiltInSystemItem(const wchar_t* name) override { return name && wcsncmp(name, L"Sys", 3) == 0; }
  void RefreshHeaderLinks(int count) override {
    links.push_back(count);
    Log(L"RefreshHeaderLinks");
  }
};

struct Host : velox_test::TestHostWindow {
  Owner owner;
  std::unique_ptr<CDlgWeavesIgnore> dlg;

  Host() : TestHostWindow(kSuite.ThemeFolder()) {
    // The cases share one ignore list in the process and one file, so each host starts by putting
    // both back to kIgnored, whatever an earlier case restored or added.
    IgnoreList* list = IgnoreList::Acquire();
    std::vector<IgnoreList::Entry> old;
    list->CopyEntries(old);
    for (const auto& e : old) list->Remove(e.name.c_str());
    for (const wchar_t* n : kIgnored) list->Add(n, (std::wstring(n) + L" 说明").c_str());
    // The file has to match as well, since FileHas reads it and not the list in memory.
    list->Save();
    list->Release();
  }
  // The dialog goes before the window it was built in.
  ~Host() { dlg.reset(); }
  bool Make() {
    dlg.reset(new CDlgWeavesIgnore);
    // Set before Create: the built-in check for names and the count for the header links go
    // through it.
    dlg->m_mainPanel = &owner;
    RECT r = {0, 0, 900, 420};
    return dlg->Create(parent, &r) == 1;
  }
  // Lets the loader end and the first notices arrive.
  bool Loaded() {
    // The end of the thread is not enough: rows come in with notices posted to the dialog's
    // window, so messages are pumped until the first row is there. System rows may still be
    // missing then, which is why several cases go on to wait for SysOne.
    return dlg->LoaderThread() && WaitForSingleObject(dlg->LoaderThread(), 8000) == WAIT_OBJECT_0 &&
           PumpUntil([&] { return !dlg->Rows().empty(); });
  }
  std::vector<std::wstring> Names() const {
    std::vector<std::wstring> out;
    for (const auto& r : dlg->Rows()) out.push_back(r.second.name.GetString());
    return out;
  }
  // The pointer leads into the dialog's rows and is good until that row is restored; a test that
  // needs something from the row later has to copy it before that.
  const CDlgWeavesIgnore::Row* Find(const wchar_t* name) const {
    for (const auto& r : dlg->Rows())
      if (r.second.name == name) return &r.second;
    return nullptr;
  }
  void Shot(const wchar_t* name) {
    wchar_t buf[MAX_PATH] = {};
    GetEnvironmentVariableW(kShotsVariable, buf, MAX_PATH);
    if (!buf[0] || !hwnd) return;
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    UpdateWindow(hwnd);
    RECT rc;
    GetClientRect(hwnd, &rc);
    HDC screen = GetDC(hwnd);
    HDC mem = CreateCompatibleDC(screen);
    // Made from the window's DC, because a new memory DC holds a monochrome bitmap and a bitmap
    // compatible with it would be monochrome too.
    HBITMAP bmp = CreateCompatibleBitmap(screen, rc.right, rc.bottom);
    HGDIOBJ old = SelectObject(mem, bmp);
    PrintWindow(hwnd, mem, PW_CLIENTONLY);
    // GetDIBits requires that the bitmap is not selected into a DC.
    SelectObject(mem, old);
    BITMAPINFOHEADER bi = {sizeof(bi), rc.right, rc.bottom, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // Rows of a DIB end on a 4-byte boundary. 900 pixels take 2700 bytes and need no padding; 899
    // take 2697, which (2697 + 3) & ~3 raises to 2700.
    const DWORD stride = (DWORD(rc.right) * 3 + 3) & ~3u;
    std::vector<BYTE> bits(stride * DWORD(rc.bottom));
    GetDIBits(mem, bmp, 0, UINT(rc.bottom), bits.data(), reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS);
    BITMAPFILEHEADER fh = {0x4D42, DWORD(sizeof(fh) + sizeof(bi) + bits.size()), 0, 0, DWORD(sizeof(fh) + sizeof(bi))};
    HANDLE f =
        CreateFileW((std::wstring(buf) + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD w = 0;
    WriteFile(f, &fh, sizeof(fh), &w, nullptr);
    WriteFile(f, &bi, sizeof(bi), &w, nullptr);
    WriteFile(f, bits.data(), DWORD(bits.size()), &w, nullptr);
    CloseHandle(f);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(hwnd, screen);
  }
};

bool Contains(const std::vector<std::wstring>& v, const wchar_t* s) {
  for (const auto& x : v)
    if (x == s) return true;
  return false;
}

bool FileHas(const wchar_t* name) {
  // Opens the file anew instead of using Acquire, so the answer is what was saved. A file that
  // cannot be opened counts as not having the name.
  IgnoreList* file = IgnoreList::Open(GetIgnoreListPath());
  const bool has = file && file->Contains(name);
  if (file) file->Release();
  return has;
}

class IgnoreDlg : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kSuite.InCopy()) GTEST_SKIP() << "runs in the fixture suite";
    ASSERT_TRUE(SharedLoader());
  }
};

// Runs without the suite, as the rule is a plain function. With flag 0, MayDisable lists an
// enabled or delayed entry and MustStart lists a disabled one. Flag 1 also lists an enabled entry
// with the advices Keep, Start and MustStart, but does nothing for Keep on a delayed or disabled
// one.
TEST(IgnoreRule, StartupEntriesListedByStateAndAdvice) {
  struct Case {
    int32_t state, advice, flag;
    bool listed;
  } cases[] = {
      {kStartStateEnabled, kStartAdviceMayDisable, 0, true}, {kStartStateDelayed, kStartAdviceMayDisable, 0, true},
      {kStartStateDisabled, kStartAdviceMustStart, 0, true}, {kStartStateEnabled, kStartAdviceKeep, 1, true},
      {kStartStateEnabled, kStartAdviceStart, 1, true},      {kStartStateEnabled, kStartAdviceMustStart, 1, true},
      {kStartStateEnabled, kStartAdviceKeep, 0, false},      {kStartStateDisabled, kStartAdviceMayDisable, 0, false},
      {kStartStateDelayed, kStartAdviceKeep, 1, false},      {kStartStateDisabled, kStartAdviceKeep, 1, false},
      {kStartStateDelayed, kStartAdviceMustStart, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsIgnoreCandidate(c.state, c.advice, c.flag), c.listed)
        << "state " << c.state << " advice " << c.advice << " flag " << c.flag;
}

// No messages are pumped here, so notices posted by the loader stay in the queue and the dialog is
// seen as Create left it.
TEST_F(IgnoreDlg, ShowsOnlyTheEmptyPictureBeforeAnyNotice) {
  Host h;
  ASSERT_TRUE(h.Make());
  EXPECT_TRUE(h.dlg->Rows().empty());
  EXPECT_TRUE(IsShown(h.dlg->EmptyPicture()));
  EXPECT_FALSE(IsShown(h.dlg->ListElement()));
  EXPECT_FALSE(IsShown(h.dlg->HeaderElement()));
  EXPECT_FALSE(IsShown(h.dlg->CountLabel()));
  EXPECT_FALSE(IsShown(FindWeaveDescendant(h.dlg->GetRootElement(), CDlgWeavesIgnore::kBarAId)));
  EXPECT_FALSE(IsShown(FindWeaveDescendant(h.dlg->GetRootElement(), CDlgWeavesIgnore::kBarBId)));
  // The header: three cells at 0, 210 and 770 to 870 with their titles.
  CComPtr<IWeaveListHeader> view;
  ASSERT_TRUE(h.dlg->HeaderElement());
  h.dlg->HeaderElement()->QueryInterface(IID_IWeaveListHeader, reinterpret_cast<void**>(&view));
  ASSERT_TRUE(view);
  LONG n = 0;
  view->GetItemCount(&n);
  ASSERT_EQ(n, 3);
  const LONG lefts[] = {0, 210, 770}, rights[] = {210, 770, 870};
  const wchar_t* titles[] = {L"名称", L"描述", L"操作"};
  for (LONG i = 0; i < 3; ++i) {
    CComPtr<IWeaveElement> cell;
    view->GetItem(i, &cell);
    ASSERT_TRUE(cell);
    RECT r = {};
    cell->GetRect(&r);
    EXPECT_EQ(r.left, lefts[i]);
    EXPECT_EQ(r.right, rights[i]);
    CComPtr<IWeaveElement> title;
    cell->GetChildAt(CComVariant(0), &title);
    CComPtr<IWeaveControl> text;
    if (title) title->QueryInterface(IID_IWeaveControl, reinterpret_cast<void**>(&text));
    EXPECT_EQ(std::wstring(GetWeaveControlText(text).GetString()), titles[i]);
  }
  RECT list = {}, head = {};
  h.dlg->ListElement()->GetRect(&list);
  h.dlg->HeaderElement()->GetRect(&head);
  EXPECT_EQ(head.bottom, list.top);
  EXPECT_EQ(head.bottom - head.top, 23);
  h.Shot(L"ignoredlg_empty.bmp");
}

// The column header: the "ignore_listheader" background behind it and each
// cell, and each title label raised 6 pixels.
TEST_F(IgnoreDlg, TheColumnHeaderHasItsBackgroundAndRaisedTitles) {
  Host h;
  ASSERT_TRUE(h.Make());
  IWeaveElement* header = h.dlg->HeaderElement();
  ASSERT_TRUE(header);
  // The engine describes an element as text, in which the test looks for the theme name; the same
  // text is printed when a check fails.
  auto looks = [](IUnknown* e) {
    wchar_t buf[512] = {};
    EngineFn<PFN_SandboxWeaveLooks>("SandboxWeaveLooks")(e, buf, 512);
    return std::wstring(buf);
  };
  EXPECT_NE(looks(header).find(L"bktheme=ignore_listheader"), std::wstring::npos) << looks(header);
  CComPtr<IWeaveListHeader> view;
  header->QueryInterface(IID_IWeaveListHeader, reinterpret_cast<void**>(&view));
  ASSERT_TRUE(view);
  LONG n = 0;
  view->GetItemCount(&n);
  ASSERT_EQ(n, 3);
  for (LONG i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    CComPtr<IWeaveElement> cell, title;
    view->GetItem(i, &cell);
    ASSERT_TRUE(cell);
    EXPECT_NE(looks(cell).find(L"bktheme=ignore_listheader"), std::wstring::npos) << looks(cell);
    cell->GetChildAt(CComVariant(0), &title);
    ASSERT_TRUE(title);
    RECT c = {}, t = {};
    cell->GetRect(&c);
    title->GetRect(&t);
    // The title's rectangle is relative to its cell, so its right and bottom are the cell's width
    // and height: 560 wide for the middle cell, from 210 to 770. Raising it moves just the top, to
    // -6.
    EXPECT_EQ(t.left, 18);
    EXPECT_EQ(t.top, -6);
    EXPECT_EQ(t.right, c.right - c.left);
    EXPECT_EQ(t.bottom, c.bottom - c.top);
  }
}

TEST_F(IgnoreDlg, NoticeCodesCollectRowsOnlyAsTheirOrderAllows) {
  // Each step: the notice, then whether startup or system rows are there.
  struct Step {
    WORD code, high;
    LPARAM lParam;
    bool startupRows, systemRows;
  } steps[] = {
      {4, 0xFFFE, 5, false, false},  // a change notice with a value: nothing
      {4, 0xFFFE, 0, true, false},   // the first change notice: the collected rows
      {5, 0, 0, true, true},         // loaded: the system items too
  };
  Host h;
  ASSERT_TRUE(h.Make());
  ASSERT_TRUE(h.dlg->LoaderThread());
  // The first change notice shows what the loader has collected, so the loader must have ended;
  // otherwise the second step could run too early and find no rows.
  ASSERT_EQ(WaitForSingleObject(h.dlg->LoaderThread(), 8000), WAIT_OBJECT_0);
  // Only what the test posts below counts: the service's own are swallowed.
  MSG m;
  // Taken out without being dispatched, so the dialog's handler does not see them.
  while (PeekMessageW(&m, h.dlg->m_hWnd, 0, 0, PM_REMOVE)) {
  }
  for (const Step& s : steps) {
    h.dlg->OnZorbNotify(MAKEWPARAM(s.code, s.high), s.lParam);
    const auto names = h.Names();
    EXPECT_EQ(Contains(names, L"RunA"), s.startupRows) << "code " << s.code << " lParam " << s.lParam;
    EXPECT_EQ(Contains(names, L"SysOne"), s.systemRows) << "code " << s.code;
  }
  const size_t rows = h.dlg->Rows().size();
  // After the loaded notice every notice is ignored; a second code 4 too.
  IgnoreList* list = IgnoreList::Acquire();
  // A new system name gives the next checks their force: had either notice collected again,
  // SysThree would raise the number of rows.
  list->Add(L"SysThree", L"");
  h.dlg->OnZorbNotify(MAKEWPARAM(4, 0xFFFE), 0);
  h.dlg->OnZorbNotify(MAKEWPARAM(5, 0), 0);
  EXPECT_EQ(h.dlg->Rows().size(), rows);
  // The start-scan panel's refresh adds no duplicates, only the new name.
  h.dlg->CollectIgnoredRows();
  // These direct calls are not held back after loading as the notices are. Names already listed
  // are passed over, so SysThree alone adds a row.
  h.dlg->AddIgnoredSystemRows();
  h.dlg->UpdateCountText();
  EXPECT_EQ(h.dlg->Rows().size(), rows + 1);
  list->Remove(L"SysThree");
  list->Save();
  list->Release();
}

// The service posts its loaded notice as the loader registers the window;
// the tab may take it before the loader thread goes on. The startup entries
// are listed all the same.
TEST_F(IgnoreDlg, TheLoadedNoticeBeforeTheLoaderGoesOnStillListsTheStartupEntries) {
  HMODULE kernel = GetModuleHandleW(L"wbxkernl.dll");
  ASSERT_TRUE(kernel);
  auto hold = reinterpret_cast<void(__stdcall*)(BOOL)>(GetProcAddress(kernel, "SandboxStartupHoldRegistration"));
  auto waitAt = reinterpret_cast<BOOL(__stdcall*)(DWORD)>(GetProcAddress(kernel, "SandboxStartupWaitAtRegistration"));
  ASSERT_TRUE(hold && waitAt);
  // An ASSERT returns from the test, so the hold is lifted in a destructor; a loader would
  // otherwise stay stuck in the registration.
  struct Release {
    void(__stdcall* hold)(BOOL);
    ~Release() { hold(FALSE); }
  } release{hold};
  // Comes before Make, since the loader starts in Create and could pass the registration first.
  hold(TRUE);
  Host h;
  ASSERT_TRUE(h.Make());
  ASSERT_TRUE(waitAt(8000)) << "the loader registers its window";
  // The loaded notice is handled while the loader still waits in the
  // registration: the system items show it.
  ASSERT_TRUE(PumpUntil([&] { return h.Find(L"SysOne") != nullptr; }));
  // A wait of zero asks whether the thread has ended: the system rows came while it was still
  // held.
  EXPECT_NE(WaitForSingleObject(h.dlg->LoaderThread(), 0), WAIT_OBJECT_0);
  hold(FALSE);
  ASSERT_EQ(WaitForSingleObject(h.dlg->LoaderThread(), 8000), WAIT_OBJECT_0);
  // What the loader posted after its release has to be handled before the rows are read.
  velox_test::DrainMessages();
  const auto names = h.Names();
  for (const wchar_t* listed : {L"RunA", L"RunB", L"SvcMust", L"GroupA1", L"EngRec", L"SysOne"})
    EXPECT_TRUE(Contains(names, listed)) << listed;
}

TEST_F(IgnoreDlg, ListsByTheRuleAndKeysByKindAndNumber) {
  Host h;
  ASSERT_TRUE(h.Make());
  ASSERT_TRUE(h.Loaded());
  ASSERT_TRUE(PumpUntil([&] { return h.Find(L"SysOne") != nullptr; }));
  const auto names = h.Names();
  for (const wchar_t* listed :
       {L"RunA", L"RunB", L"SvcMust", L"SvcFlag", L"GroupA1", L"GroupA2", L"EngRec", L"SysOne", L"SysTwo"})
    EXPECT_TRUE(Contains(names, listed)) << listed;
  // Both conditions are needed: SvcNoFlag and Disabled0 are on the ignore list but fail the rule,
  // while NotIgnored has the state and advice of RunA but is not on the list.
  for (const wchar_t* left : {L"SvcNoFlag", L"Disabled0", L"NotIgnored"}) EXPECT_FALSE(Contains(names, left)) << left;
  // Engine record 0-5 has the key 5, as the startup entry at index 5 does:
  // both are listed, each with its own kind.
  const CDlgWeavesIgnore::Row* rec = h.Find(L"EngRec");
  const CDlgWeavesIgnore::Row* entry = h.Find(L"GroupA1");
  ASSERT_TRUE(rec && entry);
  EXPECT_EQ(rec->number, 5u);
  EXPECT_EQ(entry->number, 5u);
  EXPECT_NE(rec->kind, entry->kind);
  // The row shows the name, the description and a ticked box; the count
  // label its format with the count; the list instead of the picture.
  EXPECT_EQ(TextIn(entry->element, CDlgWeavesIgnore::kNameId), L"GroupA1");
  EXPECT_EQ(TextIn(entry->element, CDlgWeavesIgnore::kDescId), L"GroupA1 说明");
  SHORT ticked = 0;
  ASSERT_TRUE(entry->check);
  entry->check->GetCheck(&ticked);
  EXPECT_EQ(ticked, 1);
  EXPECT_EQ(std::wstring(GetWeaveControlText(h.dlg->CountLabel()).GetString()),
            L"已忽略 " + std::to_wstring(h.dlg->Rows().size()) + L" 项");
  EXPECT_TRUE(IsShown(h.dlg->ListElement()));
  EXPECT_FALSE(IsShown(h.dlg->EmptyPicture()));
  // System keys above 10000000; a name keeps its key.
  const CDlgWeavesIgnore::Row* sys = h.Find(L"SysOne");
  ASSERT_TRUE(sys);
  EXPECT_GT(sys->number, 10000000u);
  EXPECT_EQ(h.dlg->GetSystemItemKey(L"SysOne"), sys->number);
  // A name asked for the first time gets a key, and asking again gives the same one.
  EXPECT_EQ(h.dlg->GetSystemItemKey(L"SysNew"), h.dlg->GetSystemItemKey(L"SysNew"));
  h.Shot(L"ignoredlg_rows.bmp");
}

TEST_F(IgnoreDlg, RestoringOneOfAGroupRestoresTheGroup) {
  Host h;
  ASSERT_TRUE(h.Make());
  ASSERT_TRUE(h.Loaded());
  const CDlgWeavesIgnore::Row* a2 = h.Find(L"GroupA2");
  const CDlgWeavesIgnore::Row* a1 = h.Find(L"GroupA1");
  ASSERT_TRUE(a1 && a2);
  // Unticking one unticks the group.
  a2->check->SetCheck(0);
  CComPtr<IWeaveElement> box = FindWeaveDescendant(a2->element, CDlgWeavesIgnore::kCheckId);
  ASSERT_TRUE(box);
  // Called by hand with the box's element, from which the handler has to find the row and then its
  // group.
  h.dlg->OnRowCheck(box);
  SHORT state = 1;
  a1->check->GetCheck(&state);
  EXPECT_EQ(state, 0);
  const size_t before = h.dlg->Rows().size();
  ASSERT_TRUE(EngineClick(a2->element, CDlgWeavesIgnore::kRestoreLinkId));
  // A timeout here shows up in the checks below. From the click on, a1 and a2 point to removed
  // rows, so those checks go by name.
  PumpUntil([&] { return h.Find(L"GroupA1") == nullptr; }, 2000);
  EXPECT_EQ(h.Find(L"GroupA1"), nullptr);
  EXPECT_EQ(h.Find(L"GroupA2"), nullptr);
  EXPECT_EQ(h.dlg->Rows().size(), before - 2);
  EXPECT_FALSE(FileHas(L"GroupA1"));
  EXPECT_FALSE(FileHas(L"GroupA2"));
  EXPECT_TRUE(FileHas(L"RunA"));
  ASSERT_FALSE(h.dlg->WrittenTagsForTesting().empty());
  EXPECT_EQ(h.dlg->WrittenTagsForTesting().back(), CString(L"<IgnoreDlgUnIgnore=1>"));
  ASSERT_FALSE(h.owner.links.empty());
  EXPECT_EQ(h.owner.links.back(), int(before - 2));
}

// The service's entries as it lists them now.
std::vector<std::wstring> ServiceNames() {
  // Names stand at their service index as long as every entry gives its info and name; one that
  // fails is left out and moves the rest.
  std::vector<std::wstring> names;
  auto* service = static_cast<IStartOptimize2*>(CreateKernelObject(kWbxStartOptimize));
  if (!service) return names;
  for (int32_t i = 0; i < service->GetCount(); ++i) {
    // Both are released at the end of each pass, so no entry is held when the service object goes
    // back to the kernel.
    CComPtr<IStUpInfo> info;
    CComPtr<IStUpText> text;
    if (SUCCEEDED(service->GetInfo(i, &info)) && info && SUCCEEDED(info->GetName(&text)) && text)
      names.push_back(text->GetText());
  }
  ReleaseKernelObject(service);
  return names;
}

// Marks entries deleted in the stand-in service's state file, which moves
// every later entry to a lower index; the entries come back as shipped when
// it goes.
class ReorderedService {
 public:
  explicit ReorderedService(const wchar_t* stateLines) {
    // The service takes up the state file on Refresh, so writing comes first.
    velox_test::WriteUtf8(kSuite.Root() + L"\\WrenBox\\startup_entries.state", stateLines);
    Refresh();
  }
  ~ReorderedService() {
    using Reset = void(__stdcall*)();
    if (auto reset = reinterpret_cast<Reset>(GetProcAddress(GetModuleHandleW(L"wbxkernl.dll"), "SandboxStartupReset")))
      reset();
  }
  ReorderedService(const ReorderedService&) = delete;
  ReorderedService& operator=(const ReorderedService&) = delete;

 private:
  static void Refresh() {
    if (auto* service = static_cast<IStartOptimize2*>(CreateKernelObject(kWbxStartOptimize))) {
      service->Refresh();
      ReleaseKernelObject(service);
    }
  }
};

TEST_F(IgnoreDlg, RestoringAfterTheServiceReorderedRemovesExactlyTheCollectedNames) {
  Host h;
  ASSERT_TRUE(h.Make());
  ASSERT_TRUE(h.Loaded());
  ASSERT_TRUE(PumpUntil([&] { return h.Find(L"SysOne") != nullptr; }));
  const CDlgWeavesIgnore::Row* runB = h.Find(L"RunB");
  const CDlgWeavesIgnore::Row* a1 = h.Find(L"GroupA1");
  ASSERT_TRUE(runB && a1);
  // RunB is at 1 and GroupA1 at 5 when they are collected. With RunA deleted, 1 is SvcMust, 5 is
  // GroupA2 and 6 is NotIgnored, so a restore that went by index would remove the wrong names.
  const uint32_t runBIndex = runB->number, a1Index = a1->number;
  const std::vector<std::wstring> before = ServiceNames();
  ASSERT_LT(a1Index + 1, before.size());
  ReorderedService reordered(L"RunA\tdeleted\n");
  // Each collected index now names the entry that followed it.
  const std::vector<std::wstring> after = ServiceNames();
  ASSERT_EQ(after.size() + 1, before.size());
  ASSERT_EQ(after[runBIndex], before[runBIndex + 1]);
  ASSERT_EQ(after[a1Index], L"GroupA2");
  ASSERT_EQ(after[a1Index + 1], L"NotIgnored");

  struct Step {
    const CDlgWeavesIgnore::Row* row;
    std::vector<const wchar_t*> restored;
  } steps[] = {
      {runB, {L"RunB"}},
      // By the group collected with the row: both of group 7, nothing else.
      {a1, {L"GroupA1", L"GroupA2"}},
  };
  std::vector<std::wstring> gone;
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << "restoring " << s.restored[0]);
    const size_t rows = h.dlg->Rows().size();
    ASSERT_TRUE(EngineClick(s.row->element, CDlgWeavesIgnore::kRestoreLinkId));
    // The click runs the restore before it returns, so the rows can be counted at once.
    EXPECT_EQ(h.dlg->Rows().size(), rows - s.restored.size());
    for (const wchar_t* n : s.restored) gone.push_back(n);
    for (const wchar_t* n : kIgnored) {
      const bool restored = std::find(gone.begin(), gone.end(), n) != gone.end();
      EXPECT_EQ(FileHas(n), !restored) << n;
      // SvcNoFlag and Disabled0 are in the file but fail the listing rule, so they have no row at
      // either step.
      EXPECT_EQ(h.Find(n) == nullptr, restored || !wcscmp(n, L"SvcNoFlag") || !wcscmp(n, L"Disabled0")) << n;
    }
  }
}

TEST_F(IgnoreDlg, RestoreTickedWithNoneTickedChangesNothing) {
  Host h;
  ASSERT_TRUE(h.Make());
  ASSERT_TRUE(h.Loaded());
  // Rows start out ticked, so they are unticked first; the tag then ends in 0, where a restore of
  // a ticked row writes 1.
  for (const auto& r : h.dlg->Rows())
    if (r.second.check) r.second.check->SetCheck(0);
  const size_t before = h.dlg->Rows().size();
  ASSERT_TRUE(EngineClick(h.dlg->GetRootElement(), CDlgWeavesIgnore::kRestoreCheckedId));
  EXPECT_EQ(h.dlg->Rows().size(), before);
  ASSERT_FALSE(h.dlg->WrittenTagsForTesting().empty());
  EXPECT_EQ(h.dlg->WrittenTagsForTesting().back(), CString(L"<IgnoreDlgRecover=0>"));
  for (const wchar_t* n : kIgnored) EXPECT_TRUE(FileHas(n)) << n;
}

using velox_test::ProxyAnswerScope;
using velox_test::ProxyCalls;

// A restore the list file does not take (another program holds it sharing
// reads only, as a read-only file is) is refused with a message: the rows
// stay, and the list still holds their names.
TEST_F(IgnoreDlg, ARestoreThatCannotBeSavedIsRefusedAndKeepsItsRows) {
  Host h;
  ASSERT_TRUE(h.Make());
  ASSERT_TRUE(h.Loaded());
  ASSERT_TRUE(PumpUntil([&] { return h.Find(L"RunA") && h.Find(L"RunB"); }));
  // Answers message boxes with OK, since no one is there to close them; ProxyCalls counts them for
  // the check below.
  ProxyAnswerScope answer(IDOK);
  ASSERT_NE(answer.set, nullptr);
  // Sharing only reads makes an attempt to open the file for writing fail while this handle is
  // open.
  HANDLE held =
      CreateFileW(GetIgnoreListPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const size_t before = h.dlg->Rows().size();
  const LONG boxes = ProxyCalls();
  ASSERT_TRUE(EngineClick(h.Find(L"RunA")->element, CDlgWeavesIgnore::kRestoreLinkId));
  for (const auto& r : h.dlg->Rows())
    if (r.second.check) r.second.check->SetCheck(r.second.name == L"RunB");
  h.dlg->OnRestoreChecked();
  EXPECT_EQ(ProxyCalls(), boxes + 2) << "each refusal says so";
  CloseHandle(held);
  EXPECT_EQ(h.dlg->Rows().size(), before);
  EXPECT_TRUE(h.Find(L"RunA") && h.Find(L"RunB"));
  // A name taken off in memory alone would leave the file with the next save, so both are checked.
  IgnoreList* list = IgnoreList::Acquire();
  EXPECT_TRUE(list->Contains(L"RunA"));
  EXPECT_TRUE(list->Contains(L"RunB"));
  list->Release();
  EXPECT_TRUE(FileHas(L"RunA"));
  EXPECT_TRUE(FileHas(L"RunB"));
}

TEST_F(IgnoreDlg, RestoringTheLastRowsGivesTheEmptyPicture) {
  Host h;
  ASSERT_TRUE(h.Make());
  ASSERT_TRUE(h.Loaded());
  ASSERT_TRUE(PumpUntil([&] { return h.Find(L"SysOne") != nullptr; }));
  // Tick only the engine record: only it goes.
  for (const auto& r : h.dlg->Rows())
    if (r.second.check) r.second.check->SetCheck(r.second.name == L"EngRec");
  const size_t before = h.dlg->Rows().size();
  h.dlg->OnRestoreChecked();
  // EngRec and GroupA1 both have number 5, so a restore that compared numbers alone would take
  // more than one row.
  EXPECT_EQ(h.dlg->Rows().size(), before - 1);
  EXPECT_EQ(h.dlg->WrittenTagsForTesting().back(), CString(L"<IgnoreDlgRecover=1>"));
  EXPECT_FALSE(FileHas(L"EngRec"));
  EXPECT_TRUE(h.Find(L"GroupA1") != nullptr) << "the startup entry of the same number stays";
  // Then one row at a time until none is left.
  while (!h.dlg->Rows().empty()) {
    // Compared on every pass, because a click that removes nothing would make this loop endless. A
    // group takes more than one row at once, hence the check for fewer rows and not for one less.
    const size_t n = h.dlg->Rows().size();
    // Fetched anew, since the first row of the last pass is gone.
    ASSERT_TRUE(EngineClick(h.dlg->Rows().begin()->second.element, CDlgWeavesIgnore::kRestoreLinkId));
    ASSERT_LT(h.dlg->Rows().size(), n);
  }
  EXPECT_EQ(h.owner.links.back(), 0);
  EXPECT_TRUE(IsShown(h.dlg->EmptyPicture()));
  EXPECT_FALSE(IsShown(h.dlg->ListElement()));
  EXPECT_FALSE(IsShown(h.dlg->CountLabel()));
  for (const wchar_t* n : {L"RunA", L"GroupA1", L"SysOne", L"SvcFlag"}) EXPECT_FALSE(FileHas(n)) << n;
  // A name kept away from the list keeps its key when it comes back.
  const uint32_t key = h.dlg->GetSystemItemKey(L"SysOne");
  IgnoreList* list = IgnoreList::Acquire();
  list->Add(L"SysOne", L"");
  h.dlg->AddIgnoredSystemRows();
  list->Release();
  ASSERT_TRUE(h.Find(L"SysOne"));
  EXPECT_EQ(h.Find(L"SysOne")->number, key);
}

TEST_F(IgnoreDlg, CreateFailsQuietlyWithoutParentAndTheWindowGoesEarly) {
  {
    CDlgWeavesIgnore dlg;
    // With no parent, Create leaves neither a notice window nor a loader thread behind.
    EXPECT_EQ(dlg.Create(nullptr, nullptr), 0);
    EXPECT_EQ(dlg.LoaderThread(), nullptr);
    EXPECT_EQ(dlg.m_hWnd, nullptr);
  }
  // Destroyed while the loader may still run: it works on its own record.
  for (int i = 0; i < 3; ++i) {
    // The tab goes right after Create, when the thread may be at any point, and the window it was
    // built in goes after it.
    Host h;
    ASSERT_TRUE(h.Make());
    h.dlg.reset();
  }
}

// The tab's window only receives the service's notices: message-only, so
// no broadcast reaches it, and gone with the tab.
TEST_F(IgnoreDlg, TheNoticeWindowIsMessageOnlyAndGoesWithTheTab) {
  Host h;
  ASSERT_TRUE(h.Make());
  const HWND w = h.dlg->m_hWnd;
  ASSERT_TRUE(IsWindow(w));
  EXPECT_TRUE(velox_test::IsMessageOnlyWindow(w));
  ASSERT_TRUE(h.Loaded());
  h.dlg.reset();
  EXPECT_FALSE(IsWindow(w));
}

// ---- The fixture suite ----

std::string Utf8(const std::wstring& text) {
  // The first call measures, the second writes. The length is passed, so no terminator is counted
  // or written; a character such as 说 takes 3 bytes. Empty text gives 0 and an empty string.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

// Index 5 is GroupA1, whose number the engine record 0-5 shares.
std::wstring EntryTable() {
  // The order of the add calls is the index in the service: RunA 0, RunB 1, up to Disabled0 at 8.
  // Moving a line changes what the engine record 0-5 and the reorder case rely on.
  std::wstring t = L"exclusion = 0\n";
  auto add = [&](const std::wstring& name, int state, int advice, const std::wstring& extra) {
    t += L"\n[entry]\nname = " + name + L"\nkind = 4\nlocation = 3\nstate = " + std::to_wstring(state) +
         L"\nadvice = " + std::to_wstring(advice) + L"\ntext = " + name + L" 说明\n" + extra;
  };
  add(L"RunA", 2, 0, L"");
  add(L"RunB", 1, 0, L"");
  add(L"SvcMust", 0, 2, L"");
  // This entry and the next differ in rule alone, and that decides whether they are listed.
  add(L"SvcFlag", 2, 4, L"ex2 = 1\nrule = 1\n");
  add(L"SvcNoFlag", 2, 4, L"ex2 = 1\nrule = 0\n");
  add(L"GroupA1", 2, 0, L"group = 7\n");
  add(L"GroupA2", 2, 0, L"group = 7\n");
  add(L"NotIgnored", 2, 0, L"");
  add(L"Disabled0", 0, 0, L"");
  return t;
}

// EngOther is a second record whose name is not on the ignore list.
const char kEngineItems[] =
    "[category]\nname = Sys\n\n[item]\nname = EngRec\nkelbrun = 0-5\n\n[item]\nname = EngOther\nkelbrun = 2-1\n";

TEST(IgnoreDlgSuite, CasesPassInAFixtureSuite) {
  // The filter below leaves this case out of the copy's run; the skip covers a copy started
  // without it.
  if (kSuite.InCopy()) GTEST_SKIP() << "the copy runs the cases themselves";
  velox_test::ParentSuite suite(kSuite, L"velox-ignoredlg");
  velox_test::WriteUtf8(suite.theme + L"\\VeloxOpt\\TestHost.xml", kHostLayout);
  for (const wchar_t* f : {L"wbxkernl.dll", L"VantalOpt.dll"}) velox_test::CopyFromBin(f, suite.root + L"\\WrenBox");
  velox_test::WriteFileBytes(suite.root + L"\\WrenBox\\startup_entries.txt", Utf8(EntryTable()));
  velox_test::WriteFileBytes(suite.root + L"\\WrenBox\\vantalopt_items.txt", kEngineItems);

  // The dot in the filter keeps out IgnoreDlgSuite, and IgnoreRule does not match either, so the
  // copy runs just the fixture's cases.
  suite.RunCases(L"ignoredlg_child.exe", L"IgnoreDlg.*", {{kShotsVariable, velox_test::WorkingFolder()}}, 200000);
}

}  // namespace
