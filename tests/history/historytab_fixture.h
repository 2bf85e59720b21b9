// Shared parts of the history tab's tests: the fixture suite the cases run
// in (a copy of the test beside a "RezuveRadi.exe", with the sandbox engine,
// proxy, kernel and theme), a host window with an element to build under,
// items and groups with settable answers, real input and screenshots.
#pragma once

#include <windows.h>

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/startupitem.h"
#include "history/historymodel.h"
#include "iface/engine/startopt.h"
#include "platform/atlcom.h"
#include "platform/atlstr.h"
#include "sandbox/weaves/weaves_test.h"
#include "tests/common/fake_startupitem.h"
#include "tests/common/message_pump.h"
#include "tests/common/weave_suite.h"

namespace historytab_test {

constexpr velox_test::FixtureSuite kSuite(L"VELOX_HISTORYTAB_SUITE");
const wchar_t kShotsVariable[] = L"VELOX_HISTORYTAB_SHOTS";

// The shared loader over the fixture suite, initialised once per process.
int SharedLoader();

using velox_test::DrainMessages;
using velox_test::EngineFn;
using velox_test::PumpUntil;
template <class F>
F ProxyFn(const char* name) {
  return reinterpret_cast<F>(GetProcAddress(GetModuleHandleW(L"WeaveUIProxy.dll"), name));
}

using velox_test::DumpWeaveTree;
DWORD StyleOf(IWeaveElement* e);
bool Visible(IWeaveElement* e);
std::wstring TextOf(IWeaveElement* scope, WORD id);
std::wstring ImageOf(IWeaveElement* scope, WORD id);
CComPtr<IWeaveElement> ChildAt(IWeaveElement* parent, ULONG index);
ULONG ChildCount(IWeaveElement* e);
DWORD_PTR UserData(IWeaveElement* e);
bool SameObject(IUnknown* a, IUnknown* b);

// Real pointer input in client coordinates of `hwnd`.
void MoveTo(HWND hwnd, POINT client);
void ClickAt(HWND hwnd, POINT client, bool right = false);
POINT CentreOf(IUnknown* scope, WORD id);
bool SaveWindowPng(HWND hwnd, const std::wstring& name);
// Screenshot of a screen rectangle (menus, dialogs over the host).
bool SaveScreenPng(const RECT& screen, const std::wstring& name);

// Steps run inside a modal loop from a thread timer, one step per 50 ms
// tick; a step returns true when it is done, and the next one starts on
// the next tick (or, while a step waits in a modal box, on the ticks that
// box's loop runs). A modal loop still running after `limitTicks` ticks,
// the steps done or not, gets WM_CLOSE sent to every visible dialog of the
// thread and `gaveUp` set, so that a run reports instead of hanging.
class ModalScript {
 public:
  explicit ModalScript(std::vector<std::function<bool()>> steps, int limitTicks = 300);
  ~ModalScript();
  ModalScript(const ModalScript&) = delete;
  ModalScript& operator=(const ModalScript&) = delete;
  bool Finished() const {
    for (bool d : m_done)
      if (!d) return false;
    return true;
  }
  bool gaveUp = false;

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
  void Step();
  std::vector<std::function<bool()>> m_steps;
  std::vector<bool> m_done, m_running;
  size_t m_next = 0;
  int m_ticks = 0, m_limit;
  UINT_PTR m_timer = 0;
};

// A visible dialog window of this thread other than `except`.
HWND FindOtherDialog(HWND except);

// Local time of a date and hour.
int64_t LocalTime(int year, int month, int day, int hour = 12);

// A top-level host window built from a small layout, with element 7 to
// build under.
struct Host : velox_test::TestHostWindow {
  Host() : TestHostWindow(kSuite.ThemeFolder()) {}
};

// A history item with settable texts and answers. Its state and action
// texts follow the state as the real items' do.
class Item : public velox_test::FakeStartupItem {
 public:
  Item(std::wstring title, int32_t state, int live = 1) : FakeStartupItem(title, state), title(title), live(live) {
    setResult = 1;  // done, as the service answers
  }
  std::wstring title, detail = L"detail", file;
  int live;
  int critical = 0;
  int scheduled = 0;
  int canDelay = 1;
  std::wstring blockReason;
  UINT menuChoice = 0;
  // When not empty, ShowContextMenu shows it as the history's real menu.
  std::vector<StartupMenuItem> menu;
  int menus = 0, folders = 0, refreshes = 0;

  int IsLiveEntry() override { return live; }
  std::wstring GetSecondName() override { return title; }
  std::wstring GetExtText() override { return detail; }
  std::wstring GetFile() override { return file; }
  int IsCritical() override { return critical; }
  int IsScheduledTask() override { return scheduled; }
  int CanDelay() override { return canDelay; }
  std::wstring GetDelayBlockReason() override { return blockReason; }
  std::wstring GetStateText() override;
  std::wstring GetActionText() override;
  void ReloadState() override { ++refreshes; }
  UINT ShowContextMenu(HWND owner) override;
  void OpenFolder() override { ++folders; }
};

class Group final : public IHistoryGroup {
 public:
  explicit Group(int64_t day) : day(day) {}
  int64_t GetTime() override { return day; }
  uint32_t GetCount() override { return uint32_t(items.size()); }
  IStartupItem* GetItem(uint32_t i) override { return i < items.size() ? items[i] : nullptr; }
  int64_t day;
  std::vector<IStartupItem*> items;
};

// A model whose groups the test writes; StartLoad sends the owner's
// message as the real model's load thread does.
class Model final : public IVeloxHistory {
 public:
  ~Model() override;
  void Init(HWND owner, UINT message) override {
    this->owner = owner;
    this->message = message;
  }
  void Uninit() override { ++uninits; }
  void StartLoad() override;
  void StartWatch() override { ++watches; }
  uint32_t GetGroupCount() override { return uint32_t(groups.size()); }
  IHistoryGroup* GetGroup(uint32_t i) override { return i < groups.size() ? groups[i] : nullptr; }
  void RestoreAll() override { ++restores; }
  std::vector<IStartupItem*>& CollectRelated(std::vector<IStartupItem*>& out, IStartupItem* item) override;

  // Posts the load message again, as the model does after adding items.
  void Announce() const { PostMessageW(owner, message, 1, 0); }

  HWND owner = nullptr;
  UINT message = 0;
  bool sendOnLoad = true;
  int uninits = 0, watches = 0, restores = 0, loads = 0;
  std::vector<Group*> groups;  // owned
  std::vector<Item*> owned;
  std::vector<std::pair<IStartupItem*, std::vector<IStartupItem*>>> related;
  bool* deleted = nullptr;
};

}  // namespace historytab_test
