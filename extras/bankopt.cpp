/*
 * Finds out which browser is the default and which modules are present, turns that into a list of
 * step codes, and walks the user through them. Check gathers the facts on a worker or on the
 * caller's thread, DecideBankScenario picks the list, and the result is stored in Shared under its
 * lock. On the UI thread OnActionClick then takes one code at a time from the front, starts a
 * worker for the codes that need work, and announces the next code to the notify window. Steps
 * that only show a message advance by timer. One worker object serves both the check and the
 * actions.
 */
#include "extras/bankopt.h"

#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cstring>

#include "extras/site.h"
#include "extras/tipsettings.h"
#include "module/suite/suite.h"
#include "module/system/knownpath.h"

// The default-program manager of "ostmere.dll", in the order of its table.
// Outside any unnamed namespace: it is only ever implemented by the module,
// and a type with internal linkage and no visible implementation lets the
// compiler drop the calls.
struct DefaultProgramManager {
  virtual void __stdcall Initialize() = 0;
  virtual HRESULT __stdcall Open(LONG reserved) = 0;
  virtual void __stdcall Release() = 0;
  virtual HRESULT __stdcall LockDefault(LONG reserved, LONG kind) = 0;
  virtual LONG __stdcall GetProgramCount(LONG reserved) = 0;
  virtual LONG __stdcall GetProgramKind(LONG reserved, LONG index) = 0;
  virtual BYTE __stdcall QueryAssociation(LONG reserved, LONG index, const wchar_t* protocol, wchar_t* a, wchar_t* b,
                                          LONG size) = 0;
};
namespace {

const wchar_t kTitleOff[] =
    L"[.]size=10;bold=true;bottom=true;color=rgb(64,64,64);[/.]网银按需启动 "
    L"[.]size=10;bold=true;bottom=true;color=rgb(255,128,64);[/.]未开启";
const wchar_t kTitleOn[] =
    L"[.]size=10;bold=true;bottom=true;color=rgb(64,64,64);[/.]网银按需启动 "
    L"[.]size=10;bold=true;bottom=true;color=rgb(29,191,42);[/.]已开启";
const wchar_t kDescription[] = L"禁止网银开机启动，电脑更快，同时不必担心禁止后网银无法使用的问题。";
// Macros, because the texts below are built by joining adjacent string literals, which constants
// cannot do.
#define BANK_LINK                                                                                                   \
  L"[.]underline=true;hand=true;size=9;bold=false;link=8890;urltype=false;color=rgb(36,147,229);hovercolor=rgb(93," \
  L"188,255);[/.]Vantal安全浏览器"
#define BANK_GREY L"[.]underline=false;size=9;bold=false;color=rgb(108,108,108);[/.]"
// The blank after the link separates it from grey text; the install text
// ends with the link.
const wchar_t kSupports[] = BANK_LINK L" " BANK_GREY L"可以更好的支持此功能";
const wchar_t kNeedsDefault[] = BANK_GREY L"该功能需要设 " BANK_LINK L" " BANK_GREY L"为默认";
const wchar_t kNeedsInstall[] = BANK_GREY L"该功能需要安装 " BANK_LINK;
const wchar_t kDownloading[] = L"正在秒装 Vantal安全浏览器...";

struct CodeTexts {
  const wchar_t *icon, *title, *statusIcon, *statusText, *action;
};
// Row i holds the texts of code i + 1, so the order is fixed by the codes that DecideBankScenario
// hands out. Code 6, the sixth row, has no status or action text: it ends a scenario.
const CodeTexts kCodes[11] = {
    {L"IDI_BKOPT_ICON_YELLOW", kTitleOff, L"IDI_BKOPT_STATUS_OPT", L"该功能需要开启“Ostrivel”功能", L"立即开启"},
    {L"IDI_BKOPT_ICON_GREEN", kTitleOn, L"IDI_BKOPT_STATUS_ENABLED", L"“Ostrivel”开启成功！", L""},
    {L"IDI_BKOPT_ICON_GREEN", kTitleOn, L"IDI_BKOPT_STATUS_SUPPORT", kSupports, L"立即使用"},
    {L"IDI_BKOPT_ICON_GREEN", kTitleOn, L"IDI_BKOPT_STATUS_DOWNLOAD", kDownloading, L""},
    {L"IDI_BKOPT_ICON_GREEN", kTitleOn, L"IDI_BKOPT_STATUS_ENABLED", L"稍后即可使用 Vantal安全浏览器", L""},
    {L"IDI_BKOPT_ICON_GREEN", kTitleOn, L"", L"", L""},
    {L"IDI_BKOPT_ICON_GREEN", kTitleOn, L"IDI_BKOPT_STATUS_SUPPORT", kSupports, L"锁定为默认"},
    {L"IDI_BKOPT_ICON_GREEN", kTitleOn, L"IDI_BKOPT_STATUS_ENABLED", L"默认浏览器设置成功！", L""},
    {L"IDI_BKOPT_ICON_YELLOW", kTitleOff, L"IDI_BKOPT_STATUS_OPT", kNeedsDefault, L"设置并开启"},
    {L"IDI_BKOPT_ICON_YELLOW", kTitleOff, L"IDI_BKOPT_STATUS_OPT", kNeedsInstall, L"安装并开启"},
    {L"IDI_BKOPT_ICON_YELLOW", kTitleOff, L"IDI_BKOPT_STATUS_DOWNLOAD", kDownloading, L""},
};

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); }
// Copies at most 259 characters and writes no terminator: the record is zero-filled beforehand, so
// a 260-character field always keeps its final zero. A null text leaves the field empty.
void PutText(std::vector<uint8_t>& b, size_t at, const wchar_t* text) {
  if (!text) return;
  size_t n = wcslen(text);
  if (n > 259) n = 259;
  memcpy(&b[at], text, n * sizeof(wchar_t));
}

typedef DefaultProgramManager*(__stdcall* PFN_CreateDefaultProgramManager)();
typedef BOOL(__stdcall* PFN_GetDefaultProgress)(BSTR*);
typedef BOOL(__stdcall* PFN_Flag)();
typedef LONG(__stdcall* PFN_SetWebGuardState)(VARIANT);

}  // namespace

// What the workers use: their counted state, so that a worker that outlives
// the strip still has it.
struct CBankOptStatus::Shared : CWorkerState {
  // Guards the proxy load and the results of a check: codes, firstCode, tag and defaultProgram.
  CRITICAL_SECTION lock;
  CString baseFolder;
  CString (*browserPathLookup)() = nullptr;
  HMODULE proxy = nullptr;
  // Stays true after a failed load as well, so the proxy is looked for only once.
  bool proxyTried = false;
  // Written by the status thread before its send; read on the UI thread.
  std::list<int> codes;
  // The code the scenario began with. It outlives the popping of codes, which lets OnActionClick
  // tell which scenario a later step belongs to.
  int firstCode = 0;
  int tag = 0;
  CString defaultProgram;
  // Raised when an action begins, whatever its outcome, and read by FormatStatTags.
  volatile LONG installed = 0, webGuardOpened = 0, defaultSet = 0;
  // Set before a worker starts, while none runs: where the status thread
  // reports, and the action to run.
  HWND statusWindow = nullptr;
  UINT statusMessage = 0;
  int actionCode = 0;

  Shared() { InitializeCriticalSection(&lock); }

  CString Path(const wchar_t* relative) const {
    CString path = baseFolder;
    if (path.IsEmpty()) GetKnownPath(kPathModuleFolder, path);
    AppendPath(path, relative);
    return path;
  }
  // Null when the file is missing, the sibling check refuses it or loading fails. The caller owns
  // the module reference.
  HMODULE LoadTrusted(const wchar_t* relative) const {
    CString path = Path(relative);
    if (!PathFileExistsW(path) || !IsTrustedSiblingFile(path)) return nullptr;
    return LoadLibraryW(path);
  }
  // The handle belongs to Shared, which frees it in its destructor; callers must not free it.
  HMODULE Proxy() {
    EnterCriticalSection(&lock);
    if (!proxyTried) {
      proxyTried = true;
      proxy = LoadTrusted(L"..\\morvane\\WbxProxy.dll");
    }
    HMODULE m = proxy;
    LeaveCriticalSection(&lock);
    return m;
  }
  CString BrowserPath() const { return browserPathLookup ? browserPathLookup() : GetVantalseBrowserPath(); }

  void EnableWebGuard();
  void InstallBrowser();
  void SetDefaultBrowser();
  void RunAction(int code);
  void Check();
  static void StatusBody(CWorkerState* state);
  static void ActionBody(CWorkerState* state);

 protected:
  ~Shared() override {
    if (proxy) FreeLibrary(proxy);
    DeleteCriticalSection(&lock);
  }
};

CString GetVantalseBrowserPath() {
  const wchar_t* keys[] = {L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Vantalse6.exe",
                           L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Vantalse 5.exe",
                           L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Vantalse 3.exe",
                           L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Vantalse.exe"};
  // The order is the preference: the first key that yields a path wins.
  for (const wchar_t* key : keys) {
    CString path = ReadAppPathsFile(key);
    if (!path.IsEmpty()) return path;
  }
  return CString();
}

// Check passes the default program's name, whether the browser's path was found, then the answers
// of IsMorvaneOk, IsMorvaneFilesOk and IsSeFilesOk, and whether the proxy exports
// SetWebGuardState. For example, iexplore.exe, false, 0, 1, 0, true gives tag 1 and codes 1 to 6.
// When no branch applies, the scenario comes back as constructed.
BankScenario DecideBankScenario(const wchar_t* d, bool b, int m, int m1, int s, bool w) {
  BankScenario r;
  auto set = [&r](int tag, std::initializer_list<int> codes) {
    r.tag = tag;
    r.codes.assign(codes);
  };
  if (!d || !*d) return r;
  if (lstrcmpiW(d, L"iexplore.exe") == 0) {
    if (!b) {
      if (!m) {
        if (m1 && w) set(1, {1, 2, 3, 4, 5, 6});
      } else {
        set(2, {3, 4, 5, 6});
      }
    } else if (!m) {
      if (m1 && w) set(1, {1, 2, 7, 8, 6});
    } else if (s) {
      set(2, {7, 8, 6});
    }
  } else if (lstrcmpiW(d, L"Vantalse.exe") == 0) {
    // The browser is already the default, so no install or set-default step appears. With m set
    // and s set only the closing code 6 is left, under tag 0, for which FormatStatTags gives an
    // empty text.
    if (!m) {
      if (m1 && w) set(1, {1, 2, 6});
    } else if (s) {
      set(0, {6});
    }
  } else if (b) {
    // Some other program is the default: an installed browser needs only to be set as default (9),
    // a missing one has to be installed first (10).
    if (s) set(1, {9, 8, 6});
  } else {
    set(1, {10, 11, 5, 6});
  }
  return r;
}

// The layout is a flat byte block read by another process, so the offsets must not move. The
// second text starts at 2616 and takes at most 518 bytes, ending at 3134, just short of the number
// at 3136. The last number ends at 3144, which kMorvaneRecordSize must cover.
std::vector<uint8_t> BuildMorvaneBrowserRecord(const wchar_t* browserPath, const wchar_t* association) {
  std::vector<uint8_t> b(kMorvaneRecordSize, 0);
  PutU32(b, 8, 1);
  PutU32(b, 12, 3132);
  PutText(b, 16, browserPath);
  PutText(b, 2616, association);
  PutU32(b, 3136, 2);
  PutU32(b, 3140, 1);
  return b;
}

// Codes count from 1. For a code outside 1 to 11, out is left untouched.
bool LoadBankStatusTexts(int code, BankStatusTexts& out) {
  if (code < 1 || code > 11) return false;
  const CodeTexts& t = kCodes[code - 1];
  out.icon = t.icon;
  out.title = t.title;
  out.description = kDescription;
  out.statusIcon = t.statusIcon;
  out.statusText = t.statusText;
  out.actionText = t.action;
  return true;
}

// An empty result means no installer may be started. A null or empty base ends up here too, since
// the address then begins with a slash and fails the https test.
CString BrowserInstallerArguments(const wchar_t* installerBase) {
  const CString packageUrl = CString(installerBase ? installerBase : L"") + L"/Vantalse/vse9_velox.cab";
  // One argument over https: a quote or blank would split or end it.
  if (_wcsnicmp(packageUrl, L"https://", 8) != 0 || packageUrl.FindOneOf(L"\" \t") >= 0) return CString();
  return L"/S /URL:" + packageUrl;
}

// --- Actions (worker threads) ------------------------------------------------------

void CBankOptStatus::Shared::EnableWebGuard() {
  HMODULE proxyModule = Proxy();
  auto set =
      proxyModule ? reinterpret_cast<PFN_SetWebGuardState>(GetProcAddress(proxyModule, "SetWebGuardState")) : nullptr;
  if (!set) return;
  // Passed by value; an integer variant owns nothing, so no VariantClear is needed.
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_INT;
  v.intVal = 1;
  set(v);
}

void CBankOptStatus::Shared::InstallBrowser() {
  CString installer = Path(L"..\\modules\\VantalInst.exe");
  if (!PathFileExistsW(installer) || !IsTrustedSiblingFile(installer)) return;
  // The installer host is a build setting (site settings file).
  const CString arguments = BrowserInstallerArguments(kSiteInstallerBase);
  if (arguments.IsEmpty()) return;
  // Returns without waiting for the installer to finish, so the EnableWebGuard call that follows
  // in RunAction may run while it is still working.
  ShellExecuteW(nullptr, L"open", installer, arguments, nullptr, SW_SHOW);
}

void CBankOptStatus::Shared::SetDefaultBrowser() {
  HMODULE module = LoadTrusted(L"ostmere.dll");
  if (!module) return;
  auto create =
      reinterpret_cast<PFN_CreateDefaultProgramManager>(GetProcAddress(module, "CreateDefaultProgramManager"));
  DefaultProgramManager* manager = create ? create() : nullptr;
  if (manager) {
    manager->Initialize();
    if (FAILED(manager->Open(0))) {
      manager->Release();
    } else {
      // Remembers the first program of each of the two kinds. The one of kind -50 is queried
      // first, and the other only if that query returns 0.
      LONG count = manager->GetProgramCount(0), first = -1, second = -1;
      for (LONG i = 0; i < count; ++i) {
        LONG kind = manager->GetProgramKind(0, i);
        if (kind == -50 && first < 0) first = i;
        if (kind == -39 && second < 0) second = i;
      }
      // One character longer than the size passed on, so the terminator forced at index 260 is
      // always inside the buffer.
      wchar_t a[261] = {}, bBuffer[261] = {};
      bool found = manager->QueryAssociation(0, first, L"http", a, bBuffer, 260) != 0 ||
                   manager->QueryAssociation(0, second, L"http", a, bBuffer, 260) != 0;
      if (!found) {
        manager->Release();
      } else {
        bBuffer[260] = 0;
        // Without this window the record is skipped, but the default is still locked below.
        HWND monitor = FindWindowW(L"VantalMorvaneClass", nullptr);
        if (monitor) {
          std::vector<uint8_t> record = BuildMorvaneBrowserRecord(BrowserPath(), bBuffer);
          COPYDATASTRUCT cds = {kMorvaneRecordKind, static_cast<DWORD>(record.size()), record.data()};
          DWORD_PTR answer = 0;
          // The call is synchronous, so the record needs to live only until it returns. The
          // timeout keeps a stuck receiver from holding the worker for more than about five
          // seconds.
          SendMessageTimeoutW(monitor, WM_COPYDATA, reinterpret_cast<WPARAM>(monitor), reinterpret_cast<LPARAM>(&cds),
                              SMTO_ABORTIFHUNG, 5000, &answer);
        }
        manager->LockDefault(0, -50);
        manager->Release();
      }
    }
  }
  // Last, because the manager's code lives in this module and its Release must have run before.
  FreeLibrary(module);
}

// Handles the same codes for which OnActionClick starts a thread; a new action code has to be
// added in both places. Each flag is raised before the work, so the tags show it while the action
// is still running.
void CBankOptStatus::Shared::RunAction(int code) {
  switch (code) {
    case 1:
      InterlockedExchange(&webGuardOpened, 1);
      EnableWebGuard();
      break;
    case 3:
    case 10:
      InterlockedExchange(&installed, 1);
      InstallBrowser();
      EnableWebGuard();
      break;
    case 7:
    case 9:
      InterlockedExchange(&defaultSet, 1);
      SetDefaultBrowser();
      EnableWebGuard();
      break;
    default:
      break;
  }
}

void CBankOptStatus::Shared::ActionBody(CWorkerState* state) {
  auto* s = static_cast<Shared*>(state);
  // A fault in an outside module's call ends only the action.
  s->RunAction(s->actionCode);
}

// --- Status check -----------------------------------------------------------------------

CBankOptStatus::CBankOptStatus() : m_shared(new Shared) {}

// Destroying the window first also ends its step timer. The strip's own reference to the shared
// state is given up last, after the worker has been told to stop.
CBankOptStatus::~CBankOptStatus() {
  if (m_hWnd && IsWindow()) DestroyWindow();
  m_worker.Stop(500);
  m_shared->Release();
}

int CBankOptStatus::firstCode() const {
  EnterCriticalSection(&m_shared->lock);
  int code = m_shared->firstCode;
  LeaveCriticalSection(&m_shared->lock);
  return code;
}

// Returns a copy made under the lock, so callers can walk it while a check replaces the original.
std::list<int> CBankOptStatus::codes() const {
  EnterCriticalSection(&m_shared->lock);
  std::list<int> copy = m_shared->codes;
  LeaveCriticalSection(&m_shared->lock);
  return copy;
}

void CBankOptStatus::Send(WPARAM wParam, LPARAM lParam) const {
  if (notifyWindow && ::IsWindow(notifyWindow) && notifyMessage)
    ::SendMessageW(notifyWindow, notifyMessage, wParam, lParam);
}

// The notify target is updated even when the result is false. The shared fields are filled only
// after the thread test, because a running worker reads them without the lock. The message-only
// window exists to carry the step timer.
bool CBankOptStatus::Start(HWND window, UINT message) {
  notifyWindow = window;
  notifyMessage = message;
  if (m_worker.Thread() || m_hWnd) return false;
  if (!CreateMessageOnly()) return false;
  m_shared->baseFolder = baseFolder;
  m_shared->browserPathLookup = browserPathLookup;
  m_shared->statusWindow = window;
  m_shared->statusMessage = message;
  return m_worker.Start(m_shared, &Shared::StatusBody, CWorker::kWithCom);
}

// Runs the check on the calling thread and sends no message; the caller reads the result through
// codes.
void CBankOptStatus::CheckStatus() {
  m_shared->baseFolder = baseFolder;
  m_shared->browserPathLookup = browserPathLookup;
  m_shared->Check();
}

void CBankOptStatus::Shared::Check() {
  CString d;
  int m1 = 0, sOk = 0, m = 0;
  if (HMODULE utilities = LoadTrusted(L"WbxCoravels.dll")) {
    if (auto get = reinterpret_cast<PFN_GetDefaultProgress>(GetProcAddress(utilities, "GetDefaultProgress"))) {
      BSTR name = nullptr;
      if (get(&name) && name) d = name;
      // Freed even when the call reports failure, since it may have set the string anyway.
      if (name) SysFreeString(name);
    }
    // A missing export counts as 0, the same as a negative answer.
    auto flag = [utilities](const char* name) {
      auto f = reinterpret_cast<PFN_Flag>(GetProcAddress(utilities, name));
      return f && f() ? 1 : 0;
    };
    m1 = flag("IsMorvaneFilesOk");
    sOk = flag("IsSeFilesOk");
    m = flag("IsMorvaneOk");
    FreeLibrary(utilities);
  }
  // No default program found: the results of an earlier check stay as they are.
  if (d.IsEmpty()) return;
  bool browser = !BrowserPath().IsEmpty();
  bool switchable = false;
  if (HMODULE proxyModule = Proxy()) switchable = GetProcAddress(proxyModule, "SetWebGuardState") != nullptr;
  BankScenario scenario = DecideBankScenario(d, browser, m, m1, sOk, switchable);
  EnterCriticalSection(&lock);
  defaultProgram = d;
  tag = scenario.tag;
  codes.assign(scenario.codes.begin(), scenario.codes.end());
  // An empty scenario leaves the old firstCode standing, which is why StatusBody tests codes
  // before using it.
  if (!scenario.codes.empty()) firstCode = scenario.codes.front();
  LeaveCriticalSection(&lock);
}

void CBankOptStatus::Shared::StatusBody(CWorkerState* state) {
  // The shared block only: the strip may be gone by the time this ends. A
  // fault in an outside module's call ends only the check.
  auto* s = static_cast<Shared*>(state);
  s->Check();
  EnterCriticalSection(&s->lock);
  int first = s->codes.empty() ? 0 : s->firstCode;
  // The lock must be released before the send: SendMessageW waits for the UI thread, and a handler
  // that calls codes would otherwise wait for this thread in turn.
  LeaveCriticalSection(&s->lock);
  // Loaded only to confirm that the code has a row; the message carries just the code, with lParam
  // 0 where OnActionClick sends 1.
  BankStatusTexts texts;
  if (first && !s->Quitting() && s->statusWindow && ::IsWindow(s->statusWindow) && s->statusMessage &&
      LoadBankStatusTexts(first, texts))
    ::SendMessageW(s->statusWindow, s->statusMessage, WPARAM(first), 0);
}

// --- UI thread -----------------------------------------------------------------------------

const wchar_t* CBankOptStatus::GetStatusIconName() const {
  std::list<int> list = codes();
  if (list.empty()) return nullptr;
  int code = list.front();
  return code == 1 || code == 9 || code == 10 ? L"IDI_BKOPT_NEEDOPT" : L"IDI_BKOPT_ENABLED";
}

bool CBankOptStatus::LoadStatusTexts(BankStatusTexts& out) const {
  std::list<int> list = codes();
  return !list.empty() && LoadBankStatusTexts(list.front(), out);
}

// Tag 0 gives an empty text whatever the flags say. Otherwise bktag comes first and the flags
// follow in fixed order, not in the order of the clicks.
CString CBankOptStatus::FormatStatTags() const {
  EnterCriticalSection(&m_shared->lock);
  int tag = m_shared->tag;
  LeaveCriticalSection(&m_shared->lock);
  CString out;
  if (!tag) return out;
  out.Format(L"<bktag=%d>", tag);
  if (m_shared->installed) out += L"<instse=1>";
  if (m_shared->webGuardOpened) out += L"<opentorv=1>";
  if (m_shared->defaultSet) out += L"<setsedft=1>";
  return out;
}

bool CBankOptStatus::StartActionThread(int code) {
  // actionCode is read by the worker without the lock, so it may change only while none runs.
  if (m_worker.Running()) return false;
  m_shared->actionCode = code;
  return m_worker.Start(m_shared, &Shared::ActionBody, CWorker::kWithCom);
}

// Serves both the user's click and the step timer. In the scenario 10, 11, 5, 6 a click takes 10
// and starts the install, 11 shows for 2 seconds and 5 for 1 second; when 5 is taken, Send(0, 0)
// goes out and the walk stops before 6.
void CBankOptStatus::OnActionClick() {
  EnterCriticalSection(&m_shared->lock);
  if (m_shared->codes.empty()) {
    LeaveCriticalSection(&m_shared->lock);
    return;
  }
  int code = m_shared->codes.front();
  m_shared->codes.pop_front();
  int first = m_shared->firstCode;
  LeaveCriticalSection(&m_shared->lock);

  if (code == 1 || code == 3 || code == 7 || code == 9 || code == 10) {
    if (!StartActionThread(code)) return;
  } else if ((first == 1 && code == 2) || (first == 9 && code == 8) || (first == 10 && code == 5)) {
    // Sent when the message step that completes the scenario's opening action has been shown: 2
    // after 1, 8 after 9, 5 after 10.
    Send(0, 0);
  }
  std::list<int> rest = codes();
  if (rest.empty()) return;
  int next = rest.front();
  if (next == 6) return;
  BankStatusTexts texts;
  if (!LoadBankStatusTexts(next, texts)) return;
  // No address: any program may send the page this message; the page loads
  // the texts of its strip's current code itself.
  Send(WPARAM(next), 1);
  // Message steps move on by themselves; a period of 0 leaves the strip waiting for a click, as
  // with code 3 or 7.
  UINT period = next == 4 || next == 11 ? 2000 : next == 2 || next == 5 || next == 8 ? 1000 : 0;
  if (period && m_hWnd) SetTimer(kStepTimer, period);
}

void CBankOptStatus::OnTimer(UINT_PTR id) {
  if (id != kStepTimer) return;
  // Makes the timer fire once per step. It has to come before OnActionClick, which may set the
  // same timer for the next step.
  if (m_hWnd) KillTimer(kStepTimer);
  OnActionClick();
}
