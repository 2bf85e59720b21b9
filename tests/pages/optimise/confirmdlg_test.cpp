// The run's confirmation dialog on its template over the sandbox theme and
// the stand-in engine and proxy, with real clicks inside its modal loop. The
// cases run in a copy of the test placed in the suite's module folder, where
// the dialog finds its layout and the usage log.
#include "pages/optimise/confirmdlg.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <shlwapi.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "module/system/regmsg.h"
#include "tests/common/fake_optmodel.h"
#include "tests/common/suite_layout.h"
#include "tests/pages/optimise/rows_fixture.h"
#include "ui/weave/loader.h"

namespace rows_test {
namespace {

using velox_test::FakeCategory;
using velox_test::FakeItem;
using velox_test::FakeModel;

// Looks the function up in a proxy that is already loaded and does not load it. The fixture
// therefore calls LoadUiProxy before the first use of these helpers.
template <class F>
F ProxyFn(const char* name) {
  return reinterpret_cast<F>(GetProcAddress(GetModuleHandleW(L"WeaveUIProxy.dll"), name));
}
void ProxyAnswer(LONG answer) { ProxyFn<PFN_SandboxProxySetAnswer>("SandboxProxySetAnswer")(answer); }
// The cases share one process and one proxy, so the count is compared with a value taken earlier
// in the same case and not with a fixed number.
LONG ProxyCalls() { return ProxyFn<PFN_SandboxProxyCallCount>("SandboxProxyCallCount")(); }
std::wstring ProxyLastCall() {
  wchar_t buf[2048] = {};
  ProxyFn<PFN_SandboxProxyLastCall>("SandboxProxyLastCall")(buf, 2048);
  return buf;
}

// Reads the whole log. A log that does not exist gives an empty string, the same as one with
// nothing in it. The sharing flags let it be read while another handle is still open for writing.
std::wstring StatLog() {
  std::string bytes;
  HANDLE f = CreateFileW((kSuite.Root() + L"\\statlog.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(f, buf, sizeof(buf), &got, nullptr) && got) bytes.append(buf, got);
    CloseHandle(f);
  }
  // UTF-8 text never needs more UTF-16 units than it has bytes, so the byte count is a large
  // enough buffer. The string is then cut to the length really converted.
  std::wstring out(bytes.size(), L'\0');
  out.resize(size_t(MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), &out[0], int(out.size()))));
  return out;
}
void ClearStatLog() { DeleteFileW((kSuite.Root() + L"\\statlog.txt").c_str()); }

// Steps run inside the modal loop from a thread timer, one per tick; a step
// returns true when done. Ticks run only while a modal loop pumps them: one
// still running after `limitTicks`, the steps done or not, gets every visible
// dialog of the thread closed and `gaveUp` set, so that a fault reports
// instead of hanging.
class ModalScript {
 public:
  // The script has to be declared after the dialog and the variables its steps capture by
  // reference, so that it is destroyed before them. Ticks come every 50 ms, so the default limit
  // of 200 is about ten seconds.
  explicit ModalScript(std::vector<std::function<bool()>> steps, int limitTicks = 200)
      : m_steps(std::move(steps)), m_limit(limitTicks) {
    s_current = this;
    m_timer = SetTimer(nullptr, 0, 50, &ModalScript::Tick);
  }
  // The timer has no window, so it is stopped by the id SetTimer returned. Clearing the pointer
  // makes a tick that was already queued do nothing.
  ~ModalScript() {
    if (m_timer) KillTimer(nullptr, m_timer);
    s_current = nullptr;
  }
  ModalScript(const ModalScript&) = delete;
  ModalScript& operator=(const ModalScript&) = delete;
  bool gaveUp = false;

 private:
  // "#32770" is the window class of standard dialogs, which leaves other windows of the thread
  // alone. The close is posted, so the modal loop handles it after the tick has returned. TRUE
  // keeps the enumeration going.
  static BOOL CALLBACK CloseDialog(HWND w, LPARAM) {
    wchar_t cls[16] = {};
    GetClassNameW(w, cls, 16);
    if (wcscmp(cls, L"#32770") == 0 && IsWindowVisible(w)) PostMessageW(w, WM_CLOSE, 0, 0);
    return TRUE;
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    // An exception must not leave a callback that the system calls, so it stops here.
    try {
      if (s_current) s_current->Step();
    } catch (...) {
    }
  }
  void Step() {
    // A step clicks and pumps messages, which can deliver the next timer tick while the step is
    // still running. Such a nested tick returns at once and is not counted, so no step runs inside
    // itself or another.
    if (m_busy) return;
    m_busy = true;
    // A step that returns false stays the current one and is tried again on the next tick. This is
    // how a script waits for the dialog to open.
    if (m_next < m_steps.size() && m_steps[m_next]()) ++m_next;
    // The ticks are counted even after the last step. With a limit of 20 the script gives up on
    // tick 21, and it does so once only. Moving to the end of the list keeps the remaining steps
    // from running on a closing dialog.
    if (++m_ticks > m_limit && !gaveUp) {
      gaveUp = true;
      m_next = m_steps.size();
      EnumThreadWindows(GetCurrentThreadId(), CloseDialog, 0);
    }
    m_busy = false;
  }
  // A thread timer's callback receives no pointer of the caller's, so the running script is found
  // through this static. Only one script can be active at a time.
  static ModalScript* s_current;
  std::vector<std::function<bool()>> m_steps;
  size_t m_next = 0;
  int m_ticks = 0, m_limit;
  bool m_busy = false;
  UINT_PTR m_timer = 0;
};
ModalScript* ModalScript::s_current = nullptr;

// The layout is drawn in a window of its own, and clicks must go there and not to the dialog's
// frame. The result is null when the dialog has no window host.
HWND ContentWindow(CDlgWeavesConfirm& d) {
  HWND w = nullptr;
  if (d.windowHost()) d.windowHost()->GetWindow(&w);
  return w;
}
// The window exists before its content is ready, so the list has to be there as well. The first
// step of a script polls this until it is true.
bool Open(CDlgWeavesConfirm& d) { return d.m_hWnd && IsWindowVisible(d.m_hWnd) && d.list(); }

// The index travels in a VARIANT as a 32-bit integer. Without a list the result is null, which the
// helpers that read a row accept.
CComPtr<IWeaveElement> RowAt(CDlgWeavesConfirm& d, ULONG i) {
  VARIANT index;
  index.vt = VT_I4;
  index.lVal = LONG(i);
  CComPtr<IWeaveElement> row;
  if (d.list()) d.list()->GetChildAt(index, &row);
  return row;
}
ULONG RowCount(CDlgWeavesConfirm& d) {
  ULONG n = 0;
  if (d.list()) d.list()->GetChildCount(&n);
  return n;
}
// Each row carries a pointer to its item in its user data. The cases compare it by address to see
// which item a row stands for.
IOptItem* ItemOf(IWeaveElement* row) {
  DWORD_PTR data = 0;
  if (row) row->GetUserData(&data);
  return reinterpret_cast<IOptItem*>(data);
}
// Real clicks on the dialog's own controls and on a row's parts.
void Press(CDlgWeavesConfirm& d, WORD id) { ClickAt(ContentWindow(d), CenterOf(d.windowHost(), id)); }
void PressInRow(CDlgWeavesConfirm& d, ULONG row, WORD id) { ClickAt(ContentWindow(d), CenterOf(RowAt(d, row), id)); }
// Gives -1 when the row has no check box, which is none of the real values 0, 1 and 2.
SHORT CheckOf(IWeaveElement* row) {
  CComPtr<IWeaveElement> e = Find(row, CDlgWeavesConfirm::kCheckBoxId);
  CComPtr<IWeaveTabElement> box;
  if (e) e->QueryInterface(IID_IWeaveTabElement, reinterpret_cast<void**>(&box));
  SHORT s = -1;
  if (box) box->GetCheck(&s);
  return s;
}
// Gives 0 when the row, its background or the theme object is missing.
DWORD RowColor(IWeaveElement* row) {
  CComPtr<IUnknown> theme;
  if (row) row->GetBackground(&theme);
  CComPtr<IWeaveThemeObject> object;
  if (theme) theme->QueryInterface(IID_IWeaveThemeObject, reinterpret_cast<void**>(&object));
  DWORD color = 0;
  if (object) object->GetColor(&color);
  return color;
}
bool LinkShown(CDlgWeavesConfirm& d, WORD id) { return Visible(Find(d.root(), id)); }

// Sorts by address, so two lists with the same items compare equal whatever order the dialog
// returns them in.
std::vector<IOptItem*> Sorted(std::vector<IOptItem*> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// A window that counts "msg_confirm_opt" (the modal loop and the clicks'
// pumping dispatch it before the dialog returns).
struct Owner {
  // Each case makes a new owner, but the class stays registered in the process. Registering it
  // again simply fails and the window is still created from the first registration. The count
  // starts at 0 each time.
  Owner() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &Owner::Proc;
    wc.lpszClassName = L"VeloxConfirmOwner";
    RegisterClassW(&wc);
    hwnd = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    s_posts = 0;
  }
  ~Owner() { DestroyWindow(hwnd); }
  // The message is posted, so one may still be in the queue. Draining it first makes the count
  // complete.
  int Count(UINT) {
    DrainMessages();
    return s_posts;
  }
  static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    // Only a message with both parameters 0 counts, so one posted with other parameters shows up
    // as a missing count.
    if (m == GetConfirmOptMsg() && wp == 0 && lp == 0) ++s_posts;
    return DefWindowProcW(w, m, wp, lp);
  }
  static int s_posts;
  HWND hwnd;
};
int Owner::s_posts = 0;

// Builds a suite in a fresh temporary folder, puts a copy of this program into it, runs the chosen
// cases there and removes the folder. The result is the child's exit code: 0 when its tests passed
// and 1 when it could not be started.
DWORD RunConfirmInSuite(const wchar_t* filter) {
  std::wstring root = velox_test::FreshTempFolder(L"velox-confirm");
  std::wstring theme = root + L"\\Config\\newui\\themes\\default";
  std::wstring bin = velox_test::BinFolder();
  velox_test::MakeFolders(root + L"\\UTILS");
  velox_test::MakeFolders(root + L"\\WrenBox");
  velox_test::MakeFolders(theme);
  // The theme tree, the engine, its proxy, the base module for the usage log.
  struct Copy {
    std::wstring from, to;
  };
  std::vector<Copy> copies = {
      {bin + L"\\theme\\default\\theme_veloxopt2.xml", theme + L"\\theme_veloxopt2.xml"},
      {bin + L"\\theme\\default\\VeloxOpt\\ConfirmDlg.xml", theme + L"\\VeloxOpt\\ConfirmDlg.xml"},
      {bin + L"\\theme\\default\\VeloxOpt\\ResouceNew.xml", theme + L"\\VeloxOpt\\ResouceNew.xml"},
      {bin + L"\\VeloxOpt_theme.ui", theme + L"\\VeloxOpt\\VeloxOpt_theme.ui"},
      {bin + L"\\weaves.dll", root + L"\\weaves.dll"},
      {bin + L"\\WeaveUIProxy.dll", root + L"\\UTILS\\WeaveUIProxy.dll"},
      {bin + L"\\VantalBase.dll", root + L"\\VantalBase.dll"},
  };
  // CopyFileW does not create folders, so this one has to exist before the loop copies the layouts
  // into it.
  velox_test::MakeFolders(theme + L"\\VeloxOpt");
  for (const Copy& c : copies) CopyFileW(c.from.c_str(), c.to.c_str(), FALSE);
  wchar_t exe[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  // The copy sits one level below the suite's root, in a folder of its own, so that the code under
  // test runs from inside the suite's tree.
  CopyFileW(exe, (root + L"\\WrenBox\\confirm_child.exe").c_str(), FALSE);
  velox_test::WriteFileBytes(root + L"\\RezuveRadi.exe", "MZ");
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  // The child inherits the environment, and that is how it learns where the suite is. The second
  // variable holds the caller's working folder, which outlives the temporary tree. Both are
  // cleared after the start so that later tests in this process do not see them.
  SetEnvironmentVariableW(L"VELOX_RICHROWS_SUITE", root.c_str());
  SetEnvironmentVariableW(L"VELOX_RICHROWS_SHOTS", cwd);
  // The program's path is quoted because the temporary folder may have spaces in its name.
  std::wstring cmd = L"\"" + root + L"\\WrenBox\\confirm_child.exe\" --gtest_color=no --gtest_filter=" + filter;
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant. Handles are inherited, which lets the child's output appear with that of the parent.
  BOOL ok = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableW(L"VELOX_RICHROWS_SUITE", nullptr);
  SetEnvironmentVariableW(L"VELOX_RICHROWS_SHOTS", nullptr);
  DWORD code = 1;
  if (ok) {
    // The child has 240000 ms, four minutes. After that it is ended with code 2, so a hung dialog
    // is reported as a failure and does not block the whole run.
    if (WaitForSingleObject(pi.hProcess, 240000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 2);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  // The folder is removed after the wait because a running program and its loaded modules cannot
  // be deleted.
  velox_test::RemoveTree(root);
  return code;
}

class ConfirmDialog : public ::testing::Test {
 protected:
  // The proxy is loaded before its answer is set, since the helper only looks in a loaded module.
  // The log is emptied because the cases compare its whole content, and lines left by an earlier
  // case would break them.
  void SetUp() override {
    if (!kSuite.InCopy()) GTEST_SKIP() << "runs in the fixture suite";
    ASSERT_EQ(SharedLoader(), 1);
    ASSERT_EQ(LoadUiProxy(), 1);
    DWORD one = 1;
    SHSetValueW(HKEY_CURRENT_USER, L"Software\\RezuveRadi", L"EnableUE", REG_DWORD, &one, sizeof(one));
    ProxyAnswer(IDOK);
    ClearStatLog();
    category = model.Category(L"启动项");
  }
  void TearDown() override {
    // TearDown runs even when SetUp skipped the case. Outside the copy the proxy was never loaded
    // there, so it must not be called.
    if (kSuite.InCopy()) ProxyAnswer(IDOK);
  }
  // A software item with one optimisation item of the same name.
  FakeItem* Offer(const wchar_t* name, int32_t rate = 0, int32_t image = 0) {
    // Appends the item to the offered list, so the order of the calls is the order of the rows:
    // the third item offered is row 2. The file is the path from which an icon is asked when the
    // item has no image id.
    FakeItem* soft = model.Soft(category, name);
    FakeItem* item = model.Item(soft, 1000);
    item->disableRate = rate;
    item->image = image;
    item->file = L"C:\\windows\\notepad.exe";
    offered.push_back(item);
    return item;
  }
  FakeModel model;
  FakeCategory* category = nullptr;
  std::vector<IOptItem*> offered;
  Owner owner;
};

TEST_F(ConfirmDialog, RowsShowNameRateTipAndStripesAndTheIgnoreLinkOfBigItemsOnlyWhenAllowed) {
  Offer(L"Alpha", 37, 5);
  FakeItem* plain = Offer(L"Beta", 0, 5);
  FakeItem* big = Offer(L"Gamma", 0, 5);
  // The big mark belongs to the software item and not to the optimisation item in the row, so the
  // dialog has to follow the item to its parent.
  static_cast<FakeItem*>(big->softItem)->bigTp = 1;
  for (BOOL allowed : {FALSE, TRUE}) {
    SCOPED_TRACE(allowed);
    CDlgWeavesConfirm d(owner.hwnd);
    d.SetBigItemsMayBeIgnored(allowed);
    d.SetOfferedItems(offered);
    // What the steps see is stored in locals and checked after DoModal, because by then the
    // dialog's window is gone and its rows can no longer be read.
    std::wstring names[3], rates[3], tip;
    bool ignoreShown[3] = {};
    DWORD colors[3] = {};
    LONG style = 0;
    bool hiddenAtStart = false, templateHidden = false;
    ModalScript script({[&] {
                          // Returning false keeps this step waiting until the rows exist. Nothing
                          // is read from a dialog that is only half open.
                          if (!Open(d)) return false;
                          style = GetWindowLongW(d.m_hWnd, GWL_STYLE);
                          for (ULONG i = 0; i < 3; ++i) {
                            CComPtr<IWeaveElement> row = RowAt(d, i);
                            names[i] = TextOf(Find(row, CDlgWeavesConfirm::kNameLabelId));
                            rates[i] = TextOf(Find(row, CDlgWeavesConfirm::kRateLabelId));
                            ignoreShown[i] = Visible(Find(row, CDlgWeavesConfirm::kIgnoreLinkId));
                            colors[i] = RowColor(row);
                          }
                          tip = TextOf(Find(d.root(), CDlgWeavesConfirm::kBottomTipId));
                          hiddenAtStart = !Visible(Find(d.root(), CDlgWeavesConfirm::kHiddenAtStartId));
                          CComPtr<IWeaveElement> container = Find(d.root(), CDlgWeavesConfirm::kContainerId), row;
                          // The rows are made from a template that lives in the same container. It
                          // has to stay hidden, or an empty extra row would show among the real
                          // ones.
                          if (container) container->FindChildById(CDlgWeavesConfirm::kRowTemplateId, 0, &row);
                          templateHidden = row && !Visible(row);
                          if (allowed) SaveWindowPng(ContentWindow(d), L"confirm_rows.png");
                          return true;
                        },
                        [&] {
                          Press(d, CDlgWeavesConfirm::kCancelId);
                          return true;
                        }});
    // DoModal returns 2 for a cancel and 1 for a confirmed run.
    EXPECT_EQ(d.DoModal(nullptr), 2);
    EXPECT_FALSE(script.gaveUp);
    EXPECT_EQ(style & WS_CAPTION, 0);
    EXPECT_EQ(style & 0xC000, 0xC000);
    EXPECT_EQ(names[0], L"Alpha");
    EXPECT_EQ(names[2], L"Gamma");
    EXPECT_EQ(rates[0],
              L"[.]fsize=12;bold=false;color=rgb(252,103,23)[/.]37%[.]fsize=12;bold=false;color=rgb(128,128,128);[/.]"
              L"用户已优化");
    EXPECT_EQ(rates[1], L"") << "a rate of 0 keeps the template's text";
    EXPECT_TRUE(ignoreShown[0]);
    EXPECT_TRUE(ignoreShown[1]);
    // The link on the big item follows the switch, while the two ordinary rows show theirs in both
    // rounds.
    EXPECT_EQ(ignoreShown[2], allowed != FALSE);
    EXPECT_EQ(colors[0], CDlgWeavesConfirm::kEvenRowColor);
    EXPECT_EQ(colors[1], CDlgWeavesConfirm::kOddRowColor);
    EXPECT_EQ(colors[2], CDlgWeavesConfirm::kEvenRowColor);
    EXPECT_EQ(tip, L"以上 3 项可以继续优化；不想优化的项目可以点击“忽略”，以后不再提示。");
    EXPECT_TRUE(hiddenAtStart);
    EXPECT_TRUE(templateHidden);
    EXPECT_EQ(plain->ignored, 0);
  }
  // The loop opens and cancels the dialog twice, and each cancel writes one line.
  EXPECT_EQ(StatLog(), L"<ConfirmDlgCancel=1><funver=10.0.0.1002>\r\n<ConfirmDlgCancel=1><funver=10.0.0.1002>\r\n");
}

TEST_F(ConfirmDialog, OkWithNothingChosenWarnsAndKeepsTheDialogOpen) {
  Offer(L"Alpha");
  Offer(L"Beta");
  CDlgWeavesConfirm d(owner.hwnd);
  d.SetOfferedItems(offered);
  const LONG before = ProxyCalls();
  bool openAfter = false;
  std::wstring box;
  // The steps are split over ticks, so the refused OK has been fully handled before the next step
  // looks at the dialog.
  ModalScript script({[&] { return Open(d); },
                      [&] {
                        Press(d, CDlgWeavesConfirm::kOkId);
                        return true;
                      },
                      [&] {
                        openAfter = IsWindowVisible(d.m_hWnd) != FALSE;
                        // The proxy keeps its last call as text, which is searched below for the
                        // box's type, caption and message. It is read before the cancel, so that
                        // no later call can replace it.
                        box = ProxyLastCall();
                        Press(d, CDlgWeavesConfirm::kCancelId);
                        return true;
                      }});
  EXPECT_EQ(d.DoModal(nullptr), 2);
  EXPECT_FALSE(script.gaveUp);
  EXPECT_EQ(ProxyCalls(), before + 1);
  EXPECT_TRUE(openAfter);
  EXPECT_NE(box.find(L"type=30"), std::wstring::npos) << box;
  EXPECT_NE(box.find(L"caption=ruro"), std::wstring::npos) << box;
  EXPECT_NE(box.find(L"text=您还没有选择任何优化项，请选择。"), std::wstring::npos) << box;
  EXPECT_TRUE(d.GetChosenItems().empty());
  // A refused OK must not tell the owner to start the run, and the log holds only the cancel that
  // follows.
  EXPECT_EQ(owner.Count(GetConfirmOptMsg()), 0);
  EXPECT_EQ(StatLog(), L"<ConfirmDlgCancel=1><funver=10.0.0.1002>\r\n");
}

TEST_F(ConfirmDialog, SelectAllThenUntickOneReturnsTheOthersOnOk) {
  for (const wchar_t* n : {L"Alpha", L"Beta", L"Gamma", L"Delta"}) Offer(n);
  CDlgWeavesConfirm d(owner.hwnd);
  d.SetOfferedItems(offered);
  // The starting values are the opposite of what is expected, so a step that never ran fails the
  // checks instead of passing by chance.
  bool selectShownAtStart = false, deselectShownAtStart = true;
  bool selectShownAfterAll = true, deselectShownAfterAll = false;
  bool selectShownMixed = true, deselectShownMixed = false;
  SHORT checks[4] = {};
  IOptItem* unticked = nullptr;
  ModalScript script({[&] {
                        if (!Open(d)) return false;
                        selectShownAtStart = LinkShown(d, CDlgWeavesConfirm::kSelectAllId);
                        deselectShownAtStart = LinkShown(d, CDlgWeavesConfirm::kDeselectAllId);
                        Press(d, CDlgWeavesConfirm::kSelectAllId);
                        return true;
                      },
                      [&] {
                        selectShownAfterAll = LinkShown(d, CDlgWeavesConfirm::kSelectAllId);
                        deselectShownAfterAll = LinkShown(d, CDlgWeavesConfirm::kDeselectAllId);
                        PressInRow(d, 2, CDlgWeavesConfirm::kCheckBoxId);
                        // The item is read from the row itself, so the check below also proves
                        // that row 2 really belongs to the third item offered.
                        unticked = ItemOf(RowAt(d, 2));
                        return true;
                      },
                      [&] {
                        selectShownMixed = LinkShown(d, CDlgWeavesConfirm::kSelectAllId);
                        deselectShownMixed = LinkShown(d, CDlgWeavesConfirm::kDeselectAllId);
                        for (ULONG i = 0; i < 4; ++i) checks[i] = CheckOf(RowAt(d, i));
                        Press(d, CDlgWeavesConfirm::kOkId);
                        return true;
                      }});
  EXPECT_EQ(d.DoModal(nullptr), 1);
  EXPECT_FALSE(script.gaveUp);
  EXPECT_TRUE(selectShownAtStart);
  EXPECT_FALSE(deselectShownAtStart);
  EXPECT_FALSE(selectShownAfterAll);
  EXPECT_TRUE(deselectShownAfterAll);
  EXPECT_FALSE(selectShownMixed) << "a mixed state leaves the links as they were";
  EXPECT_TRUE(deselectShownMixed);
  EXPECT_EQ(checks[0], 1);
  EXPECT_EQ(checks[2], 0);
  ASSERT_EQ(unticked, offered[2]);
  std::vector<IOptItem*> expected = {offered[0], offered[1], offered[3]};
  // Row 2 was unticked, so the items at 0, 1 and 3 come back. The order is not part of the
  // promise.
  EXPECT_EQ(Sorted(d.GetChosenItems()), Sorted(expected));
  EXPECT_TRUE(d.GetIgnoredItems().empty());
  EXPECT_EQ(owner.Count(GetConfirmOptMsg()), 1);
  // Unticking a single row writes nothing. Only the select-all link and the OK leave a line, in
  // the order in which they were pressed.
  EXPECT_EQ(StatLog(), L"<ConfirmDlgSelectAll=1><funver=10.0.0.1002>\r\n<ConfirmDlgOpt=1><funver=10.0.0.1002>\r\n");
}

TEST_F(ConfirmDialog, DeselectAllEmptiesSingleTicksAndTickingEveryRowSwapsTheLinks) {
  for (const wchar_t* n : {L"Alpha", L"Beta"}) Offer(n);
  CDlgWeavesConfirm d(owner.hwnd);
  d.SetOfferedItems(offered);
  bool deselectShownWhenAllTicked = false, selectShownAfterDeselect = false;
  SHORT afterDeselect[2] = {-1, -1};
  ModalScript script({[&] {
                        if (!Open(d)) return false;
                        // Both rows are ticked one by one, without the select-all link. The dialog
                        // has to notice by itself that no row is left unticked and swap the links.
                        PressInRow(d, 0, CDlgWeavesConfirm::kCheckBoxId);
                        PressInRow(d, 1, CDlgWeavesConfirm::kCheckBoxId);
                        return true;
                      },
                      [&] {
                        deselectShownWhenAllTicked = LinkShown(d, CDlgWeavesConfirm::kDeselectAllId) &&
                                                     !LinkShown(d, CDlgWeavesConfirm::kSelectAllId);
                        Press(d, CDlgWeavesConfirm::kDeselectAllId);
                        return true;
                      },
                      [&] {
                        for (ULONG i = 0; i < 2; ++i) afterDeselect[i] = CheckOf(RowAt(d, i));
                        selectShownAfterDeselect = LinkShown(d, CDlgWeavesConfirm::kSelectAllId) &&
                                                   !LinkShown(d, CDlgWeavesConfirm::kDeselectAllId);
                        Press(d, CDlgWeavesConfirm::kOkId);  // refused: nothing chosen
                        return true;
                      },
                      [&] {
                        // The refused OK left the dialog open, so it is closed by its window
                        // message, which also ends it with 2.
                        PostMessageW(d.m_hWnd, WM_CLOSE, 0, 0);
                        return true;
                      }});
  EXPECT_EQ(d.DoModal(nullptr), 2);
  EXPECT_FALSE(script.gaveUp);
  EXPECT_TRUE(deselectShownWhenAllTicked);
  EXPECT_TRUE(selectShownAfterDeselect);
  EXPECT_EQ(afterDeselect[0], 0);
  EXPECT_EQ(afterDeselect[1], 0);
  EXPECT_TRUE(d.GetChosenItems().empty());
  // The only line comes from the deselect-all link. The single ticks and the refused OK leave none
  // either.
  EXPECT_EQ(StatLog(), L"<ConfirmDlgSelectAll=0><funver=10.0.0.1002>\r\n") << "closing writes no tag";
}

TEST_F(ConfirmDialog, GroupMembersTickTogetherAndAreIgnoredTogetherEvenWithoutRows) {
  FakeItem* soft = model.Soft(category, L"Group");
  FakeItem* a = model.Item(soft, 100);
  FakeItem* b = model.Item(soft, 100);
  // This member of the group is not offered and so has no row. It shows whether ignoring reaches
  // the group itself or only the rows on show.
  FakeItem* hidden = model.Item(soft, 100);  // offered nowhere
  for (FakeItem* m : {a, b, hidden}) m->grouped = 1;
  a->name = L"A";
  b->name = L"B";
  FakeItem* single = Offer(L"Single");
  // The two members are placed around the single item, so the case would fail if the dialog found
  // group members only in neighbouring rows.
  offered = {a, single, b};
  CDlgWeavesConfirm d(owner.hwnd);
  d.SetOfferedItems(offered);
  SHORT bAfterTick = -1, singleAfterTick = -1;
  std::vector<IOptItem*> chosenAfterTick;
  ULONG rowsAfterIgnore = 0;
  IOptItem* leftRow = nullptr;
  DWORD leftColor = 0;
  std::wstring tipAfterIgnore;
  ModalScript script({[&] {
                        if (!Open(d)) return false;
                        PressInRow(d, 0, CDlgWeavesConfirm::kCheckBoxId);
                        return true;
                      },
                      [&] {
                        bAfterTick = CheckOf(RowAt(d, 2));
                        singleAfterTick = CheckOf(RowAt(d, 1));
                        // The chosen items are read while the dialog is open, because the ignore
                        // that follows takes them out again.
                        chosenAfterTick = d.GetChosenItems();
                        // The tick was made on row 0 and the ignore is pressed on row 2, so either
                        // member must be able to act for the group. Three rows become one.
                        PressInRow(d, 2, CDlgWeavesConfirm::kIgnoreLinkId);
                        return true;
                      },
                      [&] {
                        rowsAfterIgnore = RowCount(d);
                        leftRow = ItemOf(RowAt(d, 0));
                        leftColor = RowColor(RowAt(d, 0));
                        tipAfterIgnore = TextOf(Find(d.root(), CDlgWeavesConfirm::kBottomTipId));
                        SaveWindowPng(ContentWindow(d), L"confirm_after_ignore.png");
                        // No cancel follows this click. Ignoring the last row has to end the
                        // dialog by itself, or the script would run into its limit.
                        PressInRow(d, 0, CDlgWeavesConfirm::kIgnoreLinkId);
                        return true;
                      }});
  EXPECT_EQ(d.DoModal(nullptr), 2) << "the last row ignored ends the dialog";
  EXPECT_FALSE(script.gaveUp);
  EXPECT_EQ(bAfterTick, 1);
  EXPECT_EQ(singleAfterTick, 0);
  EXPECT_EQ(Sorted(chosenAfterTick), Sorted({a, b}));
  EXPECT_EQ(rowsAfterIgnore, 1u);
  EXPECT_EQ(leftRow, single);
  EXPECT_EQ(leftColor, CDlgWeavesConfirm::kEvenRowColor) << "stripes start again from the first row";
  EXPECT_EQ(tipAfterIgnore, L"以上 1 项可以继续优化；不想优化的项目可以点击“忽略”，以后不再提示。");
  // The hidden member is marked as well, and the list of ignored items below names all four.
  for (FakeItem* m : {a, b, hidden, single}) EXPECT_EQ(m->ignored, 1);
  EXPECT_EQ(Sorted(d.GetIgnoredItems()), Sorted({a, b, hidden, single}));
  EXPECT_TRUE(d.GetChosenItems().empty()) << "ignored items leave the chosen ones";
  EXPECT_EQ(owner.Count(GetConfirmOptMsg()), 0);
}

// An item the ignore list file did not take keeps its row, and the user is
// told; the dialog goes on.
TEST_F(ConfirmDialog, AnIgnoreTheListFileDidNotTakeKeepsTheRowAndSaysSo) {
  FakeItem* a = Offer(L"A");
  Offer(L"B");
  // Makes the fake item refuse the change, as if the ignore list could not be written.
  a->listWritable = false;
  CDlgWeavesConfirm d(owner.hwnd);
  d.SetOfferedItems(offered);
  ULONG rowsAfter = 0;
  IOptItem* firstRow = nullptr;
  LONG boxesBefore = 0, boxesAfter = 0;
  ModalScript script({[&] {
                        if (!Open(d)) return false;
                        // The count is taken just before the click, so the difference of one
                        // belongs to the refused ignore.
                        boxesBefore = ProxyCalls();
                        PressInRow(d, 0, CDlgWeavesConfirm::kIgnoreLinkId);
                        return true;
                      },
                      [&] {
                        rowsAfter = RowCount(d);
                        firstRow = ItemOf(RowAt(d, 0));
                        boxesAfter = ProxyCalls();
                        PostMessageW(d.m_hWnd, WM_CLOSE, 0, 0);
                        return true;
                      }});
  d.DoModal(nullptr);
  EXPECT_FALSE(script.gaveUp);
  EXPECT_EQ(rowsAfter, 2u);
  EXPECT_EQ(firstRow, a);
  EXPECT_EQ(boxesAfter, boxesBefore + 1) << "the user hears of it";
  // The flag, the row and the list of ignored items have to agree: a refused item must not appear
  // as ignored in one of them only.
  EXPECT_EQ(a->ignored, 0);
  EXPECT_TRUE(d.GetIgnoredItems().empty());
}

TEST_F(ConfirmDialog, ImageIdsNeverAskForAFileIconOthersGetOneDrawnFirstInTheirRow) {
  struct Case {
    int32_t images[2];
    bool timer;
  } cases[] = {{{7, 8}, false}, {{7, 0}, true}};
  // An image id other than 0 names a ready picture, so only an item with 0 needs the icon of its
  // file. In the second round that is Beta alone, which gives one pending icon and a running
  // timer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timer);
    offered.clear();
    Offer(L"Alpha", 0, c.images[0]);
    Offer(L"Beta", 0, c.images[1]);
    CDlgWeavesConfirm d(owner.hwnd);
    d.SetOfferedItems(offered);
    std::vector<std::wstring> asked;
    HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
    // Takes the place of the real icon lookup and records each question. The first answer is null,
    // which the dialog has to treat as not ready and ask again.
    d.iconSourceForTesting = [&](const wchar_t* source) -> HICON {
      asked.push_back(source ? source : L"");
      return asked.size() >= 2 ? icon : nullptr;  // ready on the second tick
    };
    bool timerAtStart = true;
    size_t pendingAtStart = 0;
    WORD firstChild = 0;
    bool iconImageHidden = false;
    ModalScript script({[&] {
                          if (!Open(d)) return false;
                          timerAtStart = d.IconTimerRunning();
                          pendingAtStart = d.PendingIconCount();
                          return true;
                        },
                        [&] { return !c.timer || d.PendingIconCount() == 0; },
                        [&] {
                          CComPtr<IWeaveElement> row = RowAt(d, 1), first;
                          VARIANT zero;
                          zero.vt = VT_I4;
                          zero.lVal = 0;
                          if (row) row->GetChildAt(zero, &first);
                          // The drawn icon must be the first child of its row, so the child at
                          // index 0 is the one looked at.
                          if (first) first->GetId(&firstChild);
                          iconImageHidden = !Visible(Find(row, CDlgWeavesConfirm::kIconImageId));
                          PostMessageW(d.m_hWnd, WM_CLOSE, 0, 0);
                          return true;
                        }});
    EXPECT_EQ(d.DoModal(nullptr), 2);
    EXPECT_FALSE(script.gaveUp);
    EXPECT_EQ(timerAtStart, c.timer);
    EXPECT_EQ(pendingAtStart, c.timer ? 1u : 0u);
    if (c.timer) {
      // The same path appears twice because the first question had no answer and the second one
      // delivered the icon. A third entry would mean that the dialog kept asking after it had the
      // icon.
      EXPECT_EQ(asked, (std::vector<std::wstring>{L"C:\\windows\\notepad.exe", L"C:\\windows\\notepad.exe"}));
      EXPECT_EQ(firstChild, CDlgWeavesConfirm::kDrawnIconId);
      EXPECT_TRUE(iconImageHidden);
      // With nothing left to wait for, the timer has to stop by itself.
      EXPECT_FALSE(d.IconTimerRunning());
    } else {
      EXPECT_TRUE(asked.empty());
      EXPECT_NE(firstChild, CDlgWeavesConfirm::kDrawnIconId);
    }
  }
}

TEST_F(ConfirmDialog, AScriptGivesUpOnADialogThatStaysOpenPastItsLimit) {
  // Steps done or not, a dialog still open at the limit is closed, so the
  // case fails instead of hanging.
  Offer(L"Alpha");
  struct {
    const char* what;
    bool stepsDone;
  } cases[] = {{"the steps done", true}, {"a step never done", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CDlgWeavesConfirm d(owner.hwnd);
    d.SetOfferedItems(offered);
    const bool done = c.stepsDone;
    // Neither step closes the dialog. In the first round it is done once the dialog is open, in
    // the second it never is. With 20 ticks of 50 ms the script closes the dialog after about one
    // second.
    ModalScript script({[&] { return Open(d) && done; }}, 20);
    EXPECT_EQ(d.DoModal(nullptr), 2);
    EXPECT_TRUE(script.gaveUp);
  }
}

TEST_F(ConfirmDialog, WithoutItsLayoutTheDialogStillClosesAsACancel) {
  const std::wstring layout = kSuite.Root() + L"\\Config\\newui\\themes\\default\\VeloxOpt\\ConfirmDlg.xml";
  const std::wstring aside = layout + L".aside";
  // The layout is moved and not deleted, because the cases that run later in the same suite need
  // it again. If the move fails the case stops here, since it would otherwise test the normal
  // dialog.
  ASSERT_TRUE(MoveFileW(layout.c_str(), aside.c_str()));
  Offer(L"Alpha");
  {
    // The inner block ends the dialog and its script before the layout is put back.
    CDlgWeavesConfirm d(owner.hwnd);
    d.SetOfferedItems(offered);
    ModalScript script({[&] {
      // Open cannot be used here: it also asks for the list, which does not exist without the
      // layout. The bare window handle is enough to post the close.
      if (!d.m_hWnd) return false;
      PostMessageW(d.m_hWnd, WM_CLOSE, 0, 0);
      return true;
    }});
    EXPECT_EQ(d.DoModal(nullptr), 2);
    EXPECT_FALSE(script.gaveUp);
    // Nothing may have been half set up: there is no list, and no icon timer is left running for
    // rows that were never made.
    EXPECT_EQ(d.list(), nullptr);
    EXPECT_FALSE(d.IconTimerRunning());
  }
  MoveFileW(aside.c_str(), layout.c_str());
}

// The one case that does its work outside the copy. Its suite name does not match the default
// filter "ConfirmDialog.*", so the child does not start a further child, and the skip covers a
// wider filter.
TEST(ConfirmDialogSuite, CasesRunInAFixtureSuite) {
  if (kSuite.InCopy()) GTEST_SKIP() << "the copy runs the cases themselves";
  wchar_t filter[512] = {};
  // The variable can narrow the run to a few cases. If it is not set the buffer stays empty and
  // the default filter is used.
  GetEnvironmentVariableW(L"VELOX_CONFIRM_FILTER", filter, 512);
  EXPECT_EQ(RunConfirmInSuite(filter[0] ? filter : L"ConfirmDialog.*"), 0u);
}

}  // namespace
}  // namespace rows_test
