// The boot-time panel's disable action over the stand-in startup service:
// which entries ask first (the risk prompt, the proxy message box), what a
// refusal leaves, what a confirmed disable changes (the service's state,
// the row's button), unreadable rows; and the hover timer's guards.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boottime/bootenv.h"
#include "boottime/bootrow.h"
#include "iface/suite/wbxplugin.h"
#include "module/system/pagewindows.h"
#include "module/system/regmsg.h"
#include "pages/boottime/bootpanel.h"
#include "tests/boottime/bootweave_fixture.h"
#include "tests/common/fake_startopt.h"
#include "ui/weave/optalert.h"

namespace {

using namespace bootweave;

const wchar_t kHostLayout[] =
    LR"XML(<?xml version="1.0" encoding="utf-8"?>
<layout id="1" x="20" y="20" width="780" height="460" background="#FFFFFF" title="disable">
  <panel id="7" rect="10,10,770,450"/>
</layout>
)XML";

HMODULE Kernel() {
  static HMODULE kernel = LoadLibraryW((kSuite.Root() + L"\\WrenBox\\wbxkernl.dll").c_str());
  return kernel;
}
IStartOptimize2* Service() {
  auto entry = reinterpret_cast<PFN_WbxPlugin>(GetProcAddress(Kernel(), "WbxPlugin"));
  IWbxPlugin* object = nullptr;
  if (!entry || FAILED(entry(kWbxStartOptimize, &object)) || !object) return nullptr;
  return static_cast<IStartOptimize2*>(object);
}

struct Prompt {
  static int& Answer() {
    static int a = 0;
    return a;
  }
  static std::wstring& Message() {
    static std::wstring m;
    return m;
  }
  static int& Calls() {
    static int n = 0;
    return n;
  }
  static int Ask(HWND, const wchar_t* message) {
    ++Calls();
    Message() = message ? message : L"";
    return Answer();
  }
};

class DisableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BOOTWEAVE_IN_SUITE();
    velox_test::WriteUtf8(kSuite.ThemeFolder() + L"\\VeloxOpt\\TestDisableHost.xml", kHostLayout);
    host.reset(new HostWindow(kSuite.ThemeFolder() + L"\\VeloxOpt\\TestDisableHost.xml"));
    ASSERT_TRUE(host->root);
    data = kSuite.Root() + L"\\DisableData";
    velox_test::MakeFolders(data);
    env.dataFolder = data.c_str();
    WritePrivateProfileStringW(
        L"thistime", L"thistime",
        L"NimbusDrive,PixelForgeUpdater,PixelForgeTray,ChatterBox,SnapNoteLauncher,QuickDictMini,"
        L"wuauserv,Quorvendal,VantalTray,RadizuziBoost,RegDefault$-ctfmon,DiskDefragWeekly,ThumbView,MediaKeysAgent",
        (data + L"\\wbxextrainfo2.ini").c_str());
    ResetBootCachesForTesting();
    system.bootTime = 30000;
    system.beatPercent = 50;
    system.osClass = 5;
    Prompt::Answer() = 0;
    Prompt::Calls() = 0;
    // No real box ever waits for a click.
    ProxyAnswer(IDCANCEL);
    service = Service();
    ASSERT_TRUE(service);
    panel.reset(new CBootTimePanel);
    panel->SetStartupService(service);
    RECT r = {0, 0, 760, 440};
    ASSERT_TRUE(panel->Create(host->Find(7), &r));
    ASSERT_TRUE(PumpUntil([&] { return panel->ListsLoaded(); }));
    for (int c = 1; c <= 4; ++c)
      for (int32_t index : panel->CategoryList(c)) {
        CBootTimeItemWithTipCtrl* row = panel->RowControl(CBootTimePanel::RowKeyOf(index));
        if (row) byName[std::wstring(row->TipInfo().descriptionArg.GetString())] = index;
      }
  }
  void TearDown() override {
    panel.reset();
    host.reset();
    if (service) service->Release();
    ResetBootCachesForTesting();
    if (!kSuite.InCopy()) return;
    if (auto reset = reinterpret_cast<void(__stdcall*)()>(GetProcAddress(Kernel(), "SandboxStartupReset"))) reset();
    DrainMessages();
  }
  static void ProxyAnswer(LONG answer) {
    if (auto set = reinterpret_cast<PFN_SandboxProxySetAnswer>(
            GetProcAddress(GetModuleHandleW(L"WeaveUIProxy.dll"), "SandboxProxySetAnswer")))
      set(answer);
  }
  static std::wstring ProxyLastCall() {
    wchar_t buf[2048] = {};
    reinterpret_cast<PFN_SandboxProxyLastCall>(
        GetProcAddress(GetModuleHandleW(L"WeaveUIProxy.dll"), "SandboxProxyLastCall"))(buf, 2048);
    return buf;
  }
  int32_t State(int32_t index) {
    KernelRefInfo info;
    service->GetInfo(index, &info.p);
    return info.p ? info.p->GetStartState() : -9;
  }
  struct KernelRefInfo {
    IStUpInfo* p = nullptr;
    ~KernelRefInfo() {
      if (p) p->Release();
    }
  };
  CComPtr<IWeaveElement> Button(int32_t index) {
    CBootTimeItemWithTipCtrl* row = panel->RowControl(CBootTimePanel::RowKeyOf(index));
    return row ? FindWeaveChild(CComPtr<IWeaveElement>(row->Row()), CBootTimePanel::kDisableButtonId, 1) : nullptr;
  }
  LONG Click(int32_t index) {
    CComPtr<IWeaveElement> button = Button(index);
    return panel->OnWeaveMessage(WM_COMMAND, CBootTimePanel::kDisableButtonId, 0, button);
  }
  // A new panel over `fake`, whose entries named in `names` started at this
  // boot, with its lists loaded.
  void LoadFakePanel(velox_test::FakeService& fake, const wchar_t* names) {
    WritePrivateProfileStringW(L"thistime", L"thistime", names, (data + L"\\wbxextrainfo2.ini").c_str());
    ResetBootCachesForTesting();
    panel.reset(new CBootTimePanel);
    panel->SetStartupService(&fake);
    RECT r = {0, 0, 760, 440};
    ASSERT_TRUE(panel->Create(host->Find(7), &r));
    panel->LoadItemLists();
  }
  // Some listed entry of categories `a` or `b`.
  int32_t AnyOf(int a, int b) {
    for (int c : {a, b})
      if (!panel->CategoryList(c).empty()) return panel->CategoryList(c).front();
    return -1;
  }

  std::wstring data;
  BootEnvironment env;
  HookSlot<const BootEnvironment*>::Override envSlot{BootEnvironmentForTesting(), &env};
  BootPanelSystem system;
  HookSlot<const BootPanelSystem*>::Override systemSlot{BootPanelSystemForTesting(), &system};
  HookSlot<BootPanelRiskPrompt>::Override promptSlot{BootPanelRiskPromptForTesting(), &Prompt::Ask};
  IStartOptimize2* service = nullptr;
  std::unique_ptr<HostWindow> host;
  std::unique_ptr<CBootTimePanel> panel;
  std::map<std::wstring, int32_t> byName;
};

TEST_F(DisableTest, AnEntryOfTheFirstTwoCategoriesWithoutARiskIsDisabledAtOnce) {
  const int32_t index = byName.count(L"NimbusDrive") ? byName[L"NimbusDrive"] : AnyOf(1, 2);
  ASSERT_GE(index, 0);
  ASSERT_NE(State(index), 0);
  EXPECT_EQ(Click(index), 1);
  EXPECT_EQ(Prompt::Calls(), 0);
  EXPECT_EQ(State(index), 0);
  EXPECT_EQ(TextOf(Button(index)), L"已禁止");
  EXPECT_TRUE(StyleOf(Button(index)) & kWeaveStyleDisabled);
}

TEST_F(DisableTest, ARiskNoteAsksThroughTheRiskPrompt) {
  ASSERT_TRUE(byName.count(L"wuauserv")) << "an entry with a risk note listed";
  const int32_t index = byName[L"wuauserv"];
  const int32_t before = State(index);
  Prompt::Answer() = IDNO;
  EXPECT_EQ(Click(index), 0);
  EXPECT_EQ(Prompt::Message(), L"系统将无法自动安装安全更新，电脑更容易受到攻击");
  EXPECT_EQ(State(index), before);
  EXPECT_NE(TextOf(Button(index)), L"已禁止");
  Prompt::Answer() = IDYES;
  EXPECT_EQ(Click(index), 1);
  EXPECT_EQ(State(index), 0);
}

TEST_F(DisableTest, TheActiveDefenceAsksThroughTheRiskPromptInAnyLetterCase) {
  // Without a risk note, in a category that asks nothing and in one that
  // would ask through the message box.
  struct Case {
    const wchar_t* name;
    int32_t advice;
  } cases[] = {{L"quorvendal", kStartAdviceMayDisable}, {L"QUORVENDAL", kStartAdviceKeep}};
  std::vector<velox_test::FakeEntry> entries;
  for (const Case& c : cases) {
    velox_test::FakeEntry e;
    e.name = e.second = c.name;
    e.advice = c.advice;
    e.stateAccepted = true;
    entries.push_back(e);
  }
  velox_test::FakeService fake(std::move(entries));
  ASSERT_NO_FATAL_FAILURE(LoadFakePanel(fake, L"quorvendal,QUORVENDAL"));
  ProxyAnswer(IDOK);
  for (int32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(panel->FindCategory(i), 0);
    const int asked = Prompt::Calls();
    const std::wstring boxBefore = ProxyLastCall();
    Prompt::Answer() = IDNO;
    EXPECT_EQ(Click(i), 0);
    EXPECT_EQ(Prompt::Calls(), asked + 1);
    EXPECT_EQ(Prompt::Message(), L"禁止Vantal主动防御服务的启动，可能导致木马防不住、查不出，严重降低木马扫描速度。");
    EXPECT_EQ(ProxyLastCall(), boxBefore) << "no message box besides";
    EXPECT_EQ(fake.entries[size_t(i)].state, kStartStateEnabled);
    Prompt::Answer() = IDYES;
    EXPECT_EQ(Click(i), 1);
    EXPECT_EQ(fake.entries[size_t(i)].state, kStartStateDisabled);
    EXPECT_EQ(TextOf(Button(i)), L"已禁止");
  }
  panel->SetStartupService(nullptr);
  panel.reset();
}

// --- The risk alert the panel opens ---------------------------------------------------------

// The alert on screen: a visible dialog of this thread carrying its object.
CDlgOptAlert* ShownAlert() {
  struct Find {
    static BOOL CALLBACK Each(HWND w, LPARAM out) {
      void* object = GetPropW(w, L"VeloxOpt.DialogObject");
      if (!object || !IsWindowVisible(w)) return TRUE;
      *reinterpret_cast<CDlgOptAlert**>(out) =
          static_cast<CDlgOptAlert*>(static_cast<CDialogImpl<CDlgOptAlert>*>(object));
      return FALSE;
    }
  };
  CDlgOptAlert* alert = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), &Find::Each, reinterpret_cast<LPARAM>(&alert));
  return alert && alert->content() && alert->windowHost() ? alert : nullptr;
}

// Answers the next alert from inside its modal loop with a real click on
// `button`, once it is on screen (its layout build pumps messages, so an
// early tick may find it half made). What it showed is kept; an alert still
// open after the click is closed and counted as stuck, so a missed click
// fails the case instead of hanging it.
struct AlertAnswer {
  WORD button = 0;
  int ticks = 0;
  bool seen = false, stuck = false;
  std::wstring headline, message;
  const wchar_t* shot = nullptr;

  static AlertAnswer*& Current() {
    static AlertAnswer* current = nullptr;
    return current;
  }
  void Arm(WORD id) {
    *this = AlertAnswer();
    button = id;
    Current() = this;
    SetTimer(nullptr, 0, 50, &Tick);
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    AlertAnswer* self = Current();
    if (!self) return;
    CDlgOptAlert* alert = ShownAlert();
    if (!alert) {
      if (++self->ticks < 200)
        SetTimer(nullptr, 0, 50, &Tick);
      else
        Current() = nullptr;  // never shown
      return;
    }
    Current() = nullptr;
    self->seen = true;
    self->headline = TextOf(FindWeaveChildElement(alert->content(), CDlgOptAlert::kHeadlineId, 0));
    self->message = TextOf(FindWeaveChildElement(alert->content(), CDlgOptAlert::kMessageId, 0));
    HWND host = nullptr;
    alert->windowHost()->GetWindow(&host);
    if (self->shot) {
      RECT r = {};
      GetWindowRect(alert->m_hWnd, &r);
      SaveWindowsPng(r, {alert->m_hWnd}, self->shot);
    }
    RECT b = {};
    EngineFn<PFN_SandboxWeaveElementRect>("SandboxWeaveElementRect")(alert->content(), self->button, &b);
    POINT at = {(b.left + b.right) / 2, (b.top + b.bottom) / 2};
    ClientToScreen(host, &at);
    const HWND dialog = alert->m_hWnd;
    ClickAt(at);
    DrainMessages();
    if (IsWindow(dialog) && IsWindowVisible(dialog)) {
      self->stuck = true;
      PostMessageW(dialog, WM_CLOSE, 0, 0);
    }
  }
};

// A page window of the process: counts the refresh notices it is sent; a
// marker posted after them tells when all that came before has arrived.
struct RefreshListener {
  static int& Refreshes() {
    static int n = 0;
    return n;
  }
  static bool& Marked() {
    static bool m = false;
    return m;
  }
  static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == GetZorbForceRefreshMsg()) ++Refreshes();
    if (m == WM_APP + 7) Marked() = true;
    return DefWindowProcW(w, m, wp, lp);
  }
  HWND hwnd = nullptr;
  RefreshListener() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = L"VeloxTestRefreshListener";
    RegisterClassW(&wc);
    hwnd = CreateWindowW(wc.lpszClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    GetPageWindowSet().Add(hwnd);
    Refreshes() = 0;
  }
  ~RefreshListener() {
    GetPageWindowSet().Remove(hwnd);
    DestroyWindow(hwnd);
  }
  // The notices that arrived until now.
  int Count() {
    Marked() = false;
    PostMessageW(hwnd, WM_APP + 7, 0, 0);
    PumpUntil([] { return Marked(); });
    return Refreshes();
  }
};

// Real wheel notches over the list's scroll view until the disable button
// of `row` lies inside it; the button's centre in screen coordinates.
bool WheelIntoView(IWeaveElement* root, HWND hostWindow, IWeaveElement* row, POINT* centre) {
  const WORD kScrollViewId = 3085;  // holds the list, which grows with its rows
  auto rect = EngineFn<PFN_SandboxWeaveElementRect>("SandboxWeaveElementRect");
  RECT view = {};
  if (!rect(root, kScrollViewId, &view)) return false;
  POINT over = {(view.left + view.right) / 2, (view.top + view.bottom) / 2};
  ClientToScreen(hostWindow, &over);
  for (int notch = 0; notch < 40; ++notch) {
    RECT b = {};
    rect(row, CBootTimePanel::kDisableButtonId, &b);
    if (b.top >= view.top && b.bottom <= view.bottom) {
      *centre = {(b.left + b.right) / 2, (b.top + b.bottom) / 2};
      ClientToScreen(hostWindow, centre);
      return true;
    }
    MovePointer(over);
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = MOUSEEVENTF_WHEEL;
    in.mi.mouseData = DWORD(b.top < view.top ? WHEEL_DELTA : -WHEEL_DELTA);
    SendInput(1, &in, sizeof(INPUT));
    MSG m;
    PumpUntil([&] { return !PeekMessageW(&m, nullptr, WM_MOUSEWHEEL, WM_MOUSEWHEEL, PM_NOREMOVE); }, 500);
    DrainMessages();
  }
  return false;
}

TEST_F(DisableTest, TheRiskAlertAsksBeforeARiskyEntryAndItsAnswerDecides) {
  RefreshListener pages;
  auto ownAlert = OverrideHook(BootPanelRiskPromptForTesting(), nullptr);
  ASSERT_TRUE(byName.count(L"wuauserv")) << "an entry with a risk note listed";
  const int32_t index = byName[L"wuauserv"];
  const int32_t before = State(index);
  ASSERT_NE(before, 0);
  CBootTimeItemWithTipCtrl* row = panel->RowControl(CBootTimePanel::RowKeyOf(index));
  ASSERT_TRUE(row);
  struct Case {
    const char* what;
    WORD button;
    int32_t state;
    bool marked;
    int refreshes;  // so far
    const wchar_t* shot;
  } cases[] = {
      {"closed", CDlgOptAlert::kCloseId, before, false, 0, L"bootpanel_risk_alert.png"},
      {"confirmed", CDlgOptAlert::kConfirmId, 0, true, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AlertAnswer answer;
    answer.Arm(c.button);
    answer.shot = c.shot;
    // The row sits below the list's first view: wheeled to, then clicked.
    SetForegroundWindow(host->hwnd);
    SetFocus(host->hwnd);
    POINT at = {};
    ASSERT_TRUE(WheelIntoView(panel->Root(), host->hwnd, row->Row(), &at)) << "the row scrolled into view";
    ClickAt(at);
    ASSERT_TRUE(PumpUntil([&] { return answer.seen || AlertAnswer::Current() == nullptr; }, 15000));
    AlertAnswer::Current() = nullptr;
    EXPECT_TRUE(answer.seen) << "the alert was shown";
    EXPECT_FALSE(answer.stuck) << "the click ended it";
    EXPECT_EQ(answer.headline, L"禁止此项可能带来风险");
    EXPECT_EQ(answer.message, L"系统将无法自动安装安全更新，电脑更容易受到攻击");
    EXPECT_EQ(State(index), c.state);
    EXPECT_EQ(TextOf(Button(index)) == L"已禁止", c.marked);
    EXPECT_EQ(pages.Count(), c.refreshes) << "the other pages told to refresh";
  }
}

TEST_F(DisableTest, CategoriesThreeAndFourAskThroughTheProxyMessageBox) {
  // One without a risk note (those ask through the risk prompt instead).
  int32_t index = -1;
  for (int c : {3, 4})
    for (int32_t i : panel->CategoryList(c))
      if (index < 0 && i != byName[L"wuauserv"]) index = i;
  ASSERT_GE(index, 0) << "an entry of categories 3 and 4 without a risk note";
  const int32_t before = State(index);
  ProxyAnswer(IDCANCEL);
  EXPECT_EQ(Click(index), 0);
  EXPECT_NE(ProxyLastCall().find(L"caption=ruro"), std::wstring::npos);
  EXPECT_NE(ProxyLastCall().find(L"您是否确定要禁止它的启动？"), std::wstring::npos);
  EXPECT_EQ(State(index), before);
  ProxyAnswer(IDOK);
  EXPECT_EQ(Click(index), 1);
  EXPECT_EQ(State(index), 0);
}

TEST_F(DisableTest, AKeepStartingEntrysDescriptionJoinsTheQuestionOnlyWhileItsFlagIsClear) {
  // Keep-starting entries of this boot: a description shown, one kept out
  // by its flag, and one from a service whose descriptions carry no flag
  // at all (read as a clear flag).
  struct Case {
    const wchar_t* name;
    const wchar_t* text;
    bool flagged;
    int32_t flag;
    bool shown;
  } cases[] = {
      {L"KeepShown", L"shown in the question, a description long enough to live on the heap", true, 0, true},
      {L"KeepQuiet", L"kept out of the question", true, 1, false},
      {L"KeepPlain", L"a plain description without any flag, shown in the question as well", false, 0, true},
  };
  const LONG liveBefore = velox_test::FakeLiveObjects();
  {
    std::vector<velox_test::FakeEntry> entries;
    for (const Case& c : cases) {
      velox_test::FakeEntry e;
      e.name = e.second = c.name;
      e.advice = kStartAdviceKeep;
      e.description = c.text;
      e.descriptionFlag = c.flag;
      e.descriptionFlagged = c.flagged;
      entries.push_back(e);
    }
    velox_test::FakeService fake(std::move(entries));
    ASSERT_NO_FATAL_FAILURE(LoadFakePanel(fake, L"KeepShown,KeepQuiet,KeepPlain"));
    ASSERT_EQ(panel->CategoryList(4).size(), 3u);
    ProxyAnswer(IDCANCEL);
    for (int32_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(Click(i), 0);
      const std::wstring asked = ProxyLastCall();
      EXPECT_NE(asked.find(L"您是否确定要禁止它的启动？"), std::wstring::npos);
      EXPECT_EQ(asked.find(cases[i].text) != std::wstring::npos, cases[i].shown) << asked;
    }
    EXPECT_TRUE(fake.stateChanges.empty());
    panel->SetStartupService(nullptr);
    panel.reset();
  }
  EXPECT_EQ(velox_test::FakeLiveObjects(), liveBefore) << "every object handed out released once";
}

TEST_F(DisableTest, AnItemGroupMarksTheRowOfEachMemberTheServiceAccepted) {
  // Three entries of one item group (a shared key above 9999), all of the
  // first category; the service refuses one of them.
  struct Case {
    const char* what;
    int refused;  // member index the service refuses
  } cases[] = {{"the clicked entry refused", 0}, {"a sibling refused", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<velox_test::FakeEntry> entries(3);
    const wchar_t* names[3] = {L"GroupFirst", L"GroupSecond", L"GroupThird"};
    for (int i = 0; i < 3; ++i) {
      entries[size_t(i)].name = entries[size_t(i)].second = names[i];
      entries[size_t(i)].groupKey = 10001;
      entries[size_t(i)].stateAccepted = i != c.refused;
    }
    velox_test::FakeService fake(std::move(entries));
    ASSERT_NO_FATAL_FAILURE(LoadFakePanel(fake, L"GroupFirst,GroupSecond,GroupThird"));
    ASSERT_EQ(panel->CategoryList(1).size() + panel->CategoryList(2).size(), 3u);
    for (int32_t i = 0; i < 3; ++i) ASSERT_TRUE(Button(i)) << i;
    EXPECT_EQ(Click(0), 1);
    EXPECT_EQ(fake.stateChanges.size(), 3u) << "every member asked";
    for (int32_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const bool accepted = i != c.refused;
      EXPECT_EQ(fake.entries[size_t(i)].state == kStartStateDisabled, accepted);
      EXPECT_EQ(TextOf(Button(i)) == L"已禁止", accepted);
      EXPECT_EQ((StyleOf(Button(i)) & kWeaveStyleDisabled) != 0, accepted);
    }
    panel->SetStartupService(nullptr);
    panel.reset();
  }
}

TEST_F(DisableTest, AReadableEntryInNoCategoryIsHandledWithoutActing) {
  std::vector<velox_test::FakeEntry> entries(2);
  entries[0].name = entries[0].second = L"Listed";
  entries[1].name = entries[1].second = L"NotThisBoot";
  for (auto& e : entries) e.stateAccepted = true;
  velox_test::FakeService fake(std::move(entries));
  ASSERT_NO_FATAL_FAILURE(LoadFakePanel(fake, L"Listed"));
  ASSERT_NE(panel->FindCategory(0), 0);
  ASSERT_EQ(panel->FindCategory(1), 0);
  CBootTimeItemWithTipCtrl* row = panel->RowControl(CBootTimePanel::RowKeyOf(0));
  ASSERT_TRUE(row);
  // The row names the readable entry of no category.
  row->Row()->SetUserData(DWORD_PTR(CBootTimePanel::RowKeyOf(1)));
  const std::wstring boxBefore = ProxyLastCall();
  EXPECT_EQ(Click(0), 1) << "handled";
  EXPECT_TRUE(fake.stateChanges.empty());
  EXPECT_EQ(Prompt::Calls(), 0);
  EXPECT_EQ(ProxyLastCall(), boxBefore);
  EXPECT_NE(TextOf(Button(0)), L"已禁止");
  panel->SetStartupService(nullptr);
  panel.reset();
}

TEST_F(DisableTest, RowsThatNameNoReadableEntryAreLeftAlone) {
  // A button without its row, and a row keyed beyond the service.
  EXPECT_EQ(panel->OnWeaveMessage(WM_COMMAND, CBootTimePanel::kDisableButtonId, 0, nullptr), 0);
  int32_t index = AnyOf(1, 2);
  ASSERT_GE(index, 0);
  CBootTimeItemWithTipCtrl* row = panel->RowControl(CBootTimePanel::RowKeyOf(index));
  ASSERT_TRUE(row);
  row->Row()->SetUserData(DWORD_PTR(100000));
  EXPECT_EQ(Click(index), 0);
  row->Row()->SetUserData(DWORD_PTR(CBootTimePanel::kSystemRowKey));
  EXPECT_EQ(Click(index), 0);
  EXPECT_NE(TextOf(Button(index)), L"已禁止");
  EXPECT_EQ(panel->FindCategory(-5), 0);
}

// The engine marks what is under the pointer when the host takes the move.
bool HotWithin(IWeaveElement* row) {
  for (CComPtr<IWeaveElement> e = GetWeaveHostHotElement(row); e;) {
    if (IsSameWeaveElement(e, row)) return true;
    CComPtr<IWeaveElement> up;
    e->GetParentElement(&up);
    e = up;
  }
  return false;
}

// Waits for the pointer at `p` with the engine's hot element inside `row`.
bool PointerRestsOn(IWeaveElement* row, POINT p) {
  return PumpUntil(
      [&] {
        POINT now = {};
        return GetCursorPos(&now) && now.x == p.x && now.y == p.y && HotWithin(row);
      },
      3000);
}

TEST_F(DisableTest, TheHoverTimerDoesNothingWhileAnotherWindowIsActive) {
  // Only the ticks below drive the hover.
  KillTimer(panel->m_hWnd, CBootTimePanel::kHoverTimerId);
  SetForegroundWindow(host->hwnd);
  SetActiveWindow(host->hwnd);
  int32_t index = AnyOf(1, 2);
  ASSERT_GE(index, 0);
  CBootTimeItemWithTipCtrl* row = panel->RowControl(CBootTimePanel::RowKeyOf(index));
  ASSERT_TRUE(row);
  row->SetTipInfo(BootTimeTipInfo());  // no tip: a started dwell ends by itself
  RECT r = {};
  EngineFn<PFN_SandboxWeaveElementRect>("SandboxWeaveElementRect")(row->Row(), 3124, &r);
  POINT at = {r.left + 150, r.top + 10};
  ClientToScreen(host->hwnd, &at);
  HWND other =
      CreateWindowW(L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  SetActiveWindow(other);
  ASSERT_EQ(GetActiveWindow(), other);
  // The pointer moves over the row between the ticks, which would start its
  // hover on the second or third tick were the panel's window active.
  MovePointer({at.x - 2, at.y});
  for (int tick = 0; tick < 3; ++tick) {
    SCOPED_TRACE(tick);
    const POINT p = {at.x + 3 * tick, at.y};
    MovePointer(p);
    ASSERT_TRUE(PointerRestsOn(row->Row(), p));
    ASSERT_TRUE(PumpUntil([&] { return !row->DwellPending(); }, 3000));  // any dwell of the move itself
    ASSERT_EQ(GetActiveWindow(), other);
    SendMessageW(panel->m_hWnd, WM_TIMER, CBootTimePanel::kHoverTimerId, 0);
    EXPECT_FALSE(row->DwellPending());
  }
  DestroyWindow(other);
}

// Each round replaces the panel after the one before took an even or an odd
// number of ticks: a turn armed by a panel that went must not put the new
// one out of step.
TEST_F(DisableTest, TheHoverTimerStartsARowOnlyWhenThePointerMovesOverItBetweenTwoTicks) {
  // Only the ticks below drive the hover: a tick of a panel's own timer
  // between them would take the turn they count on.
  KillTimer(panel->m_hWnd, CBootTimePanel::kHoverTimerId);
  SetForegroundWindow(host->hwnd);
  SetActiveWindow(host->hwnd);
  ASSERT_TRUE(PumpUntil([&] { return GetActiveWindow() == host->hwnd; }, 2000));
  auto tick = [&] { SendMessageW(panel->m_hWnd, WM_TIMER, CBootTimePanel::kHoverTimerId, 0); };
  auto pointerAt = [](POINT p) {
    POINT now = {};
    return GetCursorPos(&now) && now.x == p.x && now.y == p.y;
  };
  auto hotWithin = [](IWeaveElement* row) { return HotWithin(row); };
  for (int earlier : {0, 1}) {
    SCOPED_TRACE(earlier);
    for (int i = 0; i < earlier; ++i) tick();
    panel.reset(new CBootTimePanel);
    panel->SetStartupService(service);
    RECT bounds = {0, 0, 760, 440};
    ASSERT_TRUE(panel->Create(host->Find(7), &bounds));
    KillTimer(panel->m_hWnd, CBootTimePanel::kHoverTimerId);
    panel->LoadItemLists();
    const int32_t index = AnyOf(1, 2);
    ASSERT_GE(index, 0);
    CBootTimeItemWithTipCtrl* row = panel->RowControl(CBootTimePanel::RowKeyOf(index));
    ASSERT_TRUE(row);
    // No tip to show: the row's own dwell ends by itself.
    row->SetTipInfo(BootTimeTipInfo());
    RECT r = {};
    EngineFn<PFN_SandboxWeaveElementRect>("SandboxWeaveElementRect")(row->Row(), 3124, &r);
    POINT at = {r.left + 150 + earlier, r.top + 10};
    ClientToScreen(host->hwnd, &at);
    // From beside the point: a move onto the place the pointer already has
    // may bring the host no move at all.
    MovePointer({at.x - 2, at.y});
    MovePointer(at);
    ASSERT_TRUE(PumpUntil([&] { return pointerAt(at) && hotWithin(row->Row()); }, 3000));
    ASSERT_TRUE(PumpUntil([&] { return !row->DwellPending(); }, 3000));
    // Resting across two ticks starts nothing.
    tick();
    tick();
    EXPECT_FALSE(row->DwellPending());
    // Moving over the same row between two ticks starts its hover.
    tick();
    const POINT moved = {at.x + 3, at.y};
    MovePointer(moved);
    // The tick reads the pointer's place: the move must have reached it.
    ASSERT_TRUE(PumpUntil([&] { return pointerAt(moved) && hotWithin(row->Row()); }, 3000));
    ASSERT_TRUE(PumpUntil([&] { return !row->DwellPending(); }, 3000));  // any dwell of the move itself
    tick();
    EXPECT_TRUE(row->DwellPending());
    ASSERT_TRUE(PumpUntil([&] { return !row->DwellPending(); }, 3000));
  }
}

}  // namespace
