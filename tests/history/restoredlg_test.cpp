// The restore dialog on its template over the sandbox theme, the stand-in
// kernel's startup service (its journal) and the proxy's message box, with
// real clicks inside the dialog's modal loop.
#include <windows.h>

#include <gtest/gtest.h>
#include <shlwapi.h>

#include <string>
#include <vector>

#include "history/restoredlg.h"
#include "module/suite/kernel.h"
#include "tests/common/profiling_sink.h"
#include "tests/history/historytab_fixture.h"
#include "ui/weave/elements.h"
#include "ui/weave/loader.h"

namespace historytab_test {
namespace {

const wchar_t kIpcKey[] = L"SOFTWARE\\RezuveRadi\\ipc";

HMODULE Kernel() {
  const std::wstring path = kSuite.Root() + L"\\WrenBox\\wbxkernl.dll";
  // A module already loaded is used without a further reference. The one LoadLibraryW adds is
  // never given back, which keeps the pointers from KernelFn valid.
  HMODULE k = GetModuleHandleW(path.c_str());
  return k ? k : LoadLibraryW(path.c_str());
}
template <class F>
F KernelFn(const char* name) {
  // GetProcAddress knows no types, so F must match the export exactly, its __stdcall included.
  return reinterpret_cast<F>(GetProcAddress(Kernel(), name));
}

std::wstring ServiceJournal() {
  static wchar_t buf[16384];
  // The buffer is static and still holds the text of the call before.
  buf[0] = 0;
  KernelFn<int(__stdcall*)(wchar_t*, int)>("SandboxStartupJournal")(buf, 16384);
  // Only the operations, without the thread ids.
  std::wstring out, all = buf;
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find(L'\n', at);
    if (end == std::wstring::npos) end = all.size();
    std::wstring line = all.substr(at, end - at);
    size_t bar = line.find(L'|'), last = line.rfind(L'|');
    if (bar != std::wstring::npos && last > bar) out += line.substr(bar + 1, last - bar - 1) + L";";
    at = end + 1;
  }
  return out;
}

void SetDword(const wchar_t* key, const wchar_t* name, DWORD value) {
  SHSetValueW(HKEY_LOCAL_MACHINE, key, name, REG_DWORD, &value, sizeof(value));
}
DWORD ReadFrm() {
  DWORD value = 0, size = sizeof(value), type = 0;
  // A missing value reads as 0xFFFFFFFF and so matches neither the 0 nor the 1 the tests expect.
  if (SHGetValueW(HKEY_LOCAL_MACHINE, kIpcKey, L"frm", &type, &value, &size) != ERROR_SUCCESS) return DWORD(-1);
  return value;
}

// IDOK or IDCANCEL is answered without showing anything; 0 lets the proxy open a real box.
void ProxyAnswer(LONG answer) { ProxyFn<PFN_SandboxProxySetAnswer>("SandboxProxySetAnswer")(answer); }
LONG ProxyCalls() { return ProxyFn<PFN_SandboxProxyCallCount>("SandboxProxyCallCount")(); }
std::wstring ProxyLastCall() {
  wchar_t buf[2048] = {};
  ProxyFn<PFN_SandboxProxyLastCall>("SandboxProxyLastCall")(buf, 2048);
  return buf;
}

bool DisabledButton(IWeaveTabElement* b) { return (StyleOf(b) & kWeaveStyleDisabled) != 0; }

// The engine's window inside the dialog, where its elements are clicked.
HWND ContentWindow(CDlgWeavesRestore& d) {
  HWND w = nullptr;
  if (d.windowHost()) d.windowHost()->GetWindow(&w);
  return w;
}
void Press(CDlgWeavesRestore& d, WORD id) { ClickAt(ContentWindow(d), CentreOf(d.windowHost(), id)); }
// A press needs all three: the window, its being visible, and the restore button to aim at.
bool Open(CDlgWeavesRestore& d) { return d.m_hWnd && IsWindowVisible(d.m_hWnd) && d.restoreButton(); }
// Runs the dialog and presses Restore once it shows; the dialog's result.
INT_PTR RunPressingRestore(CDlgWeavesRestore& d) {
  // A step that returns false is tried again, and true moves on to the next. The steps run inside
  // DoModal, which returns only once the dialog has closed.
  ModalScript script({[&] { return Open(d); },
                      [&] {
                        Press(d, CDlgWeavesRestore::kRestoreId);
                        return true;
                      }});
  INT_PTR result = d.DoModal(nullptr);
  // When the script gives up it closes the dialog itself, so the result would not come from the
  // press.
  EXPECT_FALSE(script.gaveUp);
  return result;
}
RECT WindowRect(HWND w) {
  RECT r = {};
  GetWindowRect(w, &r);
  return r;
}

class RestoreDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kSuite.InCopy()) GTEST_SKIP() << "runs in the fixture suite";
    ASSERT_EQ(SharedLoader(), 1);
    ASSERT_EQ(LoadUiProxy(), 1);
    // The safety monitor's record is valid for the whole process.
    SetDword(L"SOFTWARE\\RezuveRadi\\morvane", L"FileMonAccess", 1);
    SetDword(L"SOFTWARE\\RezuveRadi\\morvane", L"MonAccess", 1);
    // It is the presence of rrm that counts, not its value: 0 is enough for the monitor to be
    // told.
    SetDword(kIpcKey, L"rrm", 0);
    // Starts at 0, so a 1 read later was written by the dialog.
    SetDword(kIpcKey, L"frm", 0);
    auto entry = KernelFn<PFN_WbxPlugin>("WbxPlugin");
    ASSERT_NE(entry, nullptr);
    entry(kWbxInit, nullptr);
    // Set only after the init call, so the dialog never meets a kernel that is not initialised.
    g_pfnWbxPlugin = entry;
    // Comes after the init call, so nothing journalled by it counts for the test.
    KernelFn<void(__stdcall*)()>("SandboxStartupClearJournal")();
    ProxyAnswer(IDOK);
  }
  void TearDown() override {
    g_pfnWbxPlugin = nullptr;
    // TearDown runs after a skipped SetUp too, and in that case the proxy was never loaded.
    if (kSuite.InCopy()) ProxyAnswer(IDOK);
  }
};

TEST_F(RestoreDialog, TheDefaultChoiceRestoresTheLastOptimisationAndTellsTheMonitor) {
  CDlgWeavesRestore d;
  LONG style = 0;
  ModalScript script({[&] {
                        if (!Open(d)) return false;
                        // Read while the dialog runs, because the window is gone once DoModal
                        // returns.
                        style = GetWindowLongW(d.m_hWnd, GWL_STYLE);
                        SaveScreenPng(WindowRect(d.m_hWnd), L"historytab_restore_default.png");
                        return true;
                      },
                      [&] {
                        Press(d, CDlgWeavesRestore::kRestoreId);
                        return true;
                      }});
  INT_PTR result = d.DoModal(nullptr);
  EXPECT_FALSE(script.gaveUp);
  EXPECT_EQ(result, 1);
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME; both must be clear.
  EXPECT_EQ(style & WS_CAPTION, 0);
  EXPECT_EQ(style & 0xC000, 0xC000);
  EXPECT_EQ(ServiceJournal(), L"Refresh;RestoreOption1;");
  EXPECT_EQ(ReadFrm(), 1u);
}

// Without a valid monitor record the monitor is not told; the restore runs
// all the same.
TEST_F(RestoreDialog, AnInvalidMonitorRecordIsNotTold) {
  struct Case {
    const char* what;
    // Each row takes away one of three conditions, FileMonAccess 1, MonAccess 1 or the rrm value,
    // and keeps the other two. As frm stays 0 each time, the dialog needs all three.
    DWORD fileMon, mon;
    bool rrm;
  } cases[] = {
      {"file monitor off", 0, 1, true},
      {"monitor off", 1, 0, true},
      {"no rrm value", 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KernelFn<void(__stdcall*)()>("SandboxStartupClearJournal")();
    SetDword(L"SOFTWARE\\RezuveRadi\\morvane", L"FileMonAccess", c.fileMon);
    SetDword(L"SOFTWARE\\RezuveRadi\\morvane", L"MonAccess", c.mon);
    SetDword(kIpcKey, L"rrm", 0);
    if (!c.rrm) SHDeleteValueW(HKEY_LOCAL_MACHINE, kIpcKey, L"rrm");
    SetDword(kIpcKey, L"frm", 0);
    CDlgWeavesRestore d;
    EXPECT_EQ(RunPressingRestore(d), 1);
    EXPECT_EQ(ReadFrm(), 0u);
    EXPECT_EQ(ServiceJournal(), L"Refresh;RestoreOption1;");
  }
}

TEST_F(RestoreDialog, EachChoiceRunsItsOwnRestore) {
  struct Case {
    WORD choice;
    const wchar_t* journal;
    const wchar_t* shot;
  } cases[] = {
      {CDlgWeavesRestore::kSecondChoiceId, L"Refresh;RestoreOption2;", L"historytab_restore_second.png"},
      {CDlgWeavesRestore::kThirdChoiceId, L"Refresh;RestoreSystemDefaults;", L"historytab_restore_third.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.journal);
    KernelFn<void(__stdcall*)()>("SandboxStartupClearJournal")();
    CDlgWeavesRestore d;
    // 1 for a chosen element, 0 for the others. Index 0 is the choice the dialog opens with, which
    // must go out when another is pressed.
    SHORT checks[3] = {};
    ModalScript script({[&] { return Open(d); },
                        [&] {
                          Press(d, c.choice);
                          // Read before the next step, whose press closes the dialog.
                          for (int i = 0; i < 3; ++i) d.choice(i)->GetCheck(&checks[i]);
                          SaveScreenPng(WindowRect(d.m_hWnd), c.shot);
                          return true;
                        },
                        [&] {
                          Press(d, CDlgWeavesRestore::kRestoreId);
                          return true;
                        }});
    EXPECT_EQ(d.DoModal(nullptr), 1);
    EXPECT_FALSE(script.gaveUp);
    EXPECT_EQ(ServiceJournal(), c.journal);
    // One choice at a time.
    EXPECT_EQ(checks[0], 0);
    EXPECT_EQ(checks[1], c.choice == CDlgWeavesRestore::kSecondChoiceId ? 1 : 0);
    EXPECT_EQ(checks[2], c.choice == CDlgWeavesRestore::kThirdChoiceId ? 1 : 0);
  }
}

// Keeps the service operations journalled inside profiled calls.
class JournalScopeSink final : public CWbxDebuggerDummy {
 public:
  // Notes how long the journal is at entry, so that Leave can take what was added since. Entered
  // at length 8, after "Refresh;", and left at "Refresh;RestoreOption1;", the scope yields
  // "RestoreOption1;".
  int32_t WBX_CALL Enter(void*) override {
    m_open.push_back(ServiceJournal().size());
    return 0;
  }
  int32_t WBX_CALL Leave(void*, uint64_t) override {
    // A Leave whose Enter came before the sink was installed has no entry here, and back() on an
    // empty vector is undefined.
    if (m_open.empty()) return 0;
    const size_t at = m_open.back();
    m_open.pop_back();
    // Only the outermost scope adds: a nested one's operations are its own.
    if (m_open.empty()) scoped += ServiceJournal().substr(at);
    return 0;
  }
  std::wstring scoped;

 private:
  // Journal lengths at the entry of the calls still open, the outermost first. No lock guards it,
  // so the profiled calls must come from one thread.
  std::vector<size_t> m_open;
};

TEST_F(RestoreDialog, EveryServiceCallIsProfiled) {
  const WORD choices[] = {CDlgWeavesRestore::kFirstChoiceId, CDlgWeavesRestore::kSecondChoiceId,
                          CDlgWeavesRestore::kThirdChoiceId};
  for (WORD choice : choices) {
    SCOPED_TRACE(choice);
    KernelFn<void(__stdcall*)()>("SandboxStartupClearJournal")();
    JournalScopeSink sink;
    CDlgWeavesRestore d;
    {
      // Installed for the dialog's run alone; the sink is declared outside this block and outlives
      // it.
      velox_test::ProfilingSinkScope scope(&sink);
      ModalScript script({[&] { return Open(d); },
                          [&] {
                            Press(d, choice);
                            Press(d, CDlgWeavesRestore::kRestoreId);
                            return true;
                          }});
      EXPECT_EQ(d.DoModal(nullptr), 1);
      EXPECT_FALSE(script.gaveUp);
    }
    // Without this check two empty texts would compare equal and prove nothing.
    EXPECT_FALSE(ServiceJournal().empty());
    // An operation run outside a profiled call would be in the journal but not in scoped.
    EXPECT_EQ(sink.scoped, ServiceJournal());
  }
}

TEST_F(RestoreDialog, ACancelledConfirmationKeepsTheDialogOpenAndTheNextPressConfirms) {
  CDlgWeavesRestore d;
  bool openAfterCancel = false, enabledAfterCancel = false;
  DWORD frmAfterCancel = 0;
  // The proxy's count is not reset between tests, so only the difference from here is compared.
  LONG boxes = ProxyCalls();
  std::wstring box;
  ModalScript script({[&] { return Open(d); },
                      [&] {
                        Press(d, CDlgWeavesRestore::kThirdChoiceId);
                        // Set before the press, because the question comes up while the press is
                        // handled.
                        ProxyAnswer(IDCANCEL);
                        Press(d, CDlgWeavesRestore::kRestoreId);
                        return true;
                      },
                      [&] {
                        openAfterCancel = IsWindowVisible(d.m_hWnd) != FALSE;
                        enabledAfterCancel = !DisabledButton(d.restoreButton()) && !DisabledButton(d.cancelButton());
                        frmAfterCancel = ReadFrm();
                        // Taken now, as the second press makes another call that would replace
                        // this one.
                        box = ProxyLastCall();
                        // Back to 0, so the 1 read at the end can only come from the second press.
                        SetDword(kIpcKey, L"frm", 0);
                        // A real box this time, answered OK once seen.
                        ProxyAnswer(0);
                        Press(d, CDlgWeavesRestore::kRestoreId);
                        return true;
                      },
                      [&] {
                        HWND confirm = FindOtherDialog(d.m_hWnd);
                        // With no box yet the step is tried again while the dialog shows. If the
                        // dialog has already gone, no box will come and the step counts as done.
                        if (!confirm) return !IsWindow(d.m_hWnd) || !IsWindowVisible(d.m_hWnd);
                        SaveScreenPng(WindowRect(confirm), L"historytab_restore_confirm.png");
                        PostMessageW(confirm, WM_COMMAND, IDOK, 0);
                        return true;
                      }});
  INT_PTR result = d.DoModal(nullptr);
  EXPECT_FALSE(script.gaveUp);
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(openAfterCancel);
  EXPECT_TRUE(enabledAfterCancel);
  EXPECT_EQ(frmAfterCancel, 1u) << "written before the question";
  EXPECT_EQ(ReadFrm(), 1u) << "and again on the second press";
  EXPECT_EQ(ProxyCalls(), boxes + 2);
  EXPECT_NE(box.find(L"type=21"), std::wstring::npos) << box;
  EXPECT_NE(box.find(L"caption=ruro"), std::wstring::npos) << box;
  EXPECT_NE(box.find(L"系统服务将恢复到微软官方默认值！"), std::wstring::npos) << box;
  // The service was had and refreshed once, for both presses.
  EXPECT_EQ(ServiceJournal(), L"Refresh;RestoreSystemDefaults;");
}

TEST_F(RestoreDialog, ClosingOrCancellingEndsWithTwoAndRestoresNothing) {
  for (int how : {0, 1}) {
    SCOPED_TRACE(how == 0 ? "WM_CLOSE" : "Cancel button");
    KernelFn<void(__stdcall*)()>("SandboxStartupClearJournal")();
    SetDword(kIpcKey, L"frm", 0);
    CDlgWeavesRestore d;
    ModalScript script({[&] { return Open(d); },
                        [&] {
                          if (how == 0)
                            PostMessageW(d.m_hWnd, WM_CLOSE, 0, 0);
                          else
                            Press(d, CDlgWeavesRestore::kCancelId);
                          return true;
                        }});
    EXPECT_EQ(d.DoModal(nullptr), 2);
    EXPECT_FALSE(script.gaveUp);
    // Not even a Refresh: the service is first used when Restore is pressed, not when the dialog
    // opens.
    EXPECT_EQ(ServiceJournal(), L"");
    EXPECT_EQ(ReadFrm(), 0u);
  }
}

TEST_F(RestoreDialog, AScriptWhoseStepsAreDoneGivesUpOnADialogThatStaysOpen) {
  // A press that misses its button leaves the dialog open after the last
  // step: the script closes it at its limit, so the case fails instead of
  // hanging.
  CDlgWeavesRestore d;
  ModalScript script({[&] { return Open(d); }, [] { return true; }}, 20);
  // The same result as for WM_CLOSE, since the script ends the dialog by closing it.
  EXPECT_EQ(d.DoModal(nullptr), 2);
  EXPECT_TRUE(script.gaveUp);
  EXPECT_EQ(ServiceJournal(), L"");
}

TEST_F(RestoreDialog, WithoutTheKernelRestoreStillEndsWithOne) {
  // Takes away the entry point SetUp installed. The result 1 then says only that Restore was
  // pressed, not that anything was restored.
  g_pfnWbxPlugin = nullptr;
  CDlgWeavesRestore d;
  EXPECT_EQ(RunPressingRestore(d), 1);
  EXPECT_EQ(ServiceJournal(), L"");
}

TEST_F(RestoreDialog, EventsOtherThanButtonClicksDoNothing) {
  // The dialog is never opened; its message handler is called directly.
  CDlgWeavesRestore d;
  // The high word carries the notification code. A button click has BN_CLICKED, which is 0, so the
  // 1 here must be ignored although the id fits.
  EXPECT_EQ(d.OnWeaveMessage(WM_COMMAND, MAKEWPARAM(CDlgWeavesRestore::kRestoreId, 1), 0, nullptr), 0);
  EXPECT_EQ(d.OnWeaveMessage(WM_NOTIFY, CDlgWeavesRestore::kCancelId, 0, nullptr), 0);
  EXPECT_EQ(ServiceJournal(), L"");
}

}  // namespace
}  // namespace historytab_test
