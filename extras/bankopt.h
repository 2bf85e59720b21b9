// The browser-protection status strip of the run-entries page: a worker
// finds out once what the on-demand start of online-banking programs still
// needs, the result is a short sequence of status codes, and clicks (and a
// timer) step through it while a second worker runs each code's action.
#pragma once

#include <windows.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "platform/atlstr.h"
#include "platform/atlwin.h"
#include "platform/worker.h"

// The six texts of one status code, valid as long as the caller keeps them.
struct BankStatusTexts {
  CString icon, title, description, statusIcon, statusText, actionText;
};

// The code sequence and scenario tag for what the status check found; an
// empty list when nothing can be offered.
struct BankScenario {
  int tag = 0;
  std::vector<int> codes;
};
BankScenario DecideBankScenario(const wchar_t* defaultProgram, bool browserExists, int monitorOk, int monitorFilesOk,
                                int browserFilesOk, bool webGuardSwitchable);

// The safety monitor's default-browser record (dwData 500).
constexpr DWORD kMorvaneRecordKind = 500;
constexpr size_t kMorvaneRecordSize = 3144;
std::vector<uint8_t> BuildMorvaneBrowserRecord(const wchar_t* browserPath, const wchar_t* association);

// Texts of a status code (1 to 11); false outside.
bool LoadBankStatusTexts(int code, BankStatusTexts& out);

// The browser installer's parameters: "/S /URL:" and the package's address
// under `installerBase`; empty (install nothing) unless that address is
// https and holds no quote or blank.
CString BrowserInstallerArguments(const wchar_t* installerBase);

class CBankOptStatus : public CWindowImpl<CBankOptStatus, CWindow, CNullTraits> {
 public:
  static constexpr UINT_PTR kStepTimer = 3388;
  struct Shared;

  CBankOptStatus();
  CBankOptStatus(const CBankOptStatus&) = delete;
  CBankOptStatus& operator=(const CBankOptStatus&) = delete;
  // Destroys the window, waits up to 500 ms for the worker; a worker still
  // running keeps what it uses alive itself.
  virtual ~CBankOptStatus();

  BEGIN_MSG_MAP(CBankOptStatus)
    MESSAGE_HANDLER(WM_TIMER, OnTimerMessage)
  END_MSG_MAP()

  // The page's start: the hidden window and the status thread, once.
  bool Start(HWND notifyWindow, UINT notifyMessage);
  HANDLE workerHandle() const { return m_worker.Thread(); }

  const wchar_t* GetStatusIconName() const;
  bool LoadStatusTexts(BankStatusTexts& out) const;
  void OnActionClick();
  void OnTimer(UINT_PTR id);
  CString FormatStatTags() const;

  // The status check, run here on the calling thread (the status thread
  // runs the same steps); nothing is sent.
  void CheckStatus();
  int firstCode() const;
  std::list<int> codes() const;

  HWND notifyWindow = nullptr;
  // Sent with wParam: the code now shown (0: the default program changed),
  // lParam: 1 when the code has texts to show, never an address.
  UINT notifyMessage = 0;
  // Where the sibling modules are looked for; empty: this module's folder.
  CString baseFolder;
  // The maker's browser; the App Paths lookup when null.
  CString (*browserPathLookup)() = nullptr;

 private:
  LRESULT OnTimerMessage(UINT, WPARAM wParam, LPARAM, BOOL&) {
    OnTimer(wParam);
    return 0;
  }
  bool StartActionThread(int code);
  void Send(WPARAM wParam, LPARAM lParam) const;

  Shared* m_shared;
  CWorker m_worker;
};

// The first of the maker's browser's App Paths entries that names an
// existing file; empty when none does.
CString GetVantalseBrowserPath();

// What the run-entries page does for the tip panel, in slot order.
class IBankActionCallback {
 public:
  virtual void DoBankAction() = 0;
  virtual void StopTipTimer() = 0;
  virtual void StartTipTimer() = 0;
  virtual void HideTip() = 0;

 protected:
  ~IBankActionCallback() = default;
};
