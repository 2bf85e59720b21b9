// CreateVeloxOpt and the host's command line. The export may end its
// process, so each case runs in a child: a copy of this executable at the
// root of a suite layout, which loads the layout's VeloxOpt.dll, calls the
// export with the case's command line and writes down what it saw. A copy
// named RezuveRadi.exe stands for the suite's main program and notes the
// line it was started with.
#include <windows.h>

#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/suite_layout.h"

namespace {

using velox_test::SuiteLayout;

const wchar_t kChildFlag[] = L"--cmdline-child";
const wchar_t kPolicyCaption[] = L"Vantal企业版";
const wchar_t kPolicyText[] = L"该功能已经被网络管理员禁用，敬请见谅。";
const wchar_t kPageRunKey[] = L"SOFTWARE\\RezuveRadi\\Wrenbox\\pagerun";
const int kReturnedExitCode = 3;

std::wstring ExePath() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

std::wstring ExeFolder() {
  std::wstring path = ExePath();
  return path.substr(0, path.rfind(L'\\'));
}

void WriteText(const std::wstring& path, const std::wstring& text) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(f);
}

bool ReadText(const std::wstring& path, std::wstring* text) {
  HANDLE f =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD size = GetFileSize(f, nullptr);
  std::wstring s(size / sizeof(wchar_t), L'\0');
  DWORD read = 0;
  if (size) ReadFile(f, &s[0], size, &read, nullptr);
  CloseHandle(f);
  *text = s;
  return true;
}

// --- The child's side ---

// What the policy message box said: caption, then each static text,
// separated by '|'.
std::wstring g_boxSeen;

BOOL CALLBACK CollectStatic(HWND h, LPARAM p) {
  wchar_t cls[32] = {}, text[256] = {};
  GetClassNameW(h, cls, 32);
  GetWindowTextW(h, text, 256);
  if (lstrcmpiW(cls, L"Static") == 0 && text[0]) *reinterpret_cast<std::wstring*>(p) += std::wstring(L"|") + text;
  return TRUE;
}

// Answers the policy message box the way a user would, noting what it said.
// The box runs on this thread, so the hook sees it activate with its texts
// in place; no other thread has to look for it.
LRESULT CALLBACK WatchForBox(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    HWND box = reinterpret_cast<HWND>(wParam);
    wchar_t caption[128] = {};
    GetWindowTextW(box, caption, 128);
    if (lstrcmpW(caption, kPolicyCaption) == 0 && g_boxSeen.empty()) {
      std::wstring seen = kPolicyCaption;
      EnumChildWindows(box, CollectStatic, reinterpret_cast<LPARAM>(&seen));
      g_boxSeen = seen;
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

int RunChild() {
  std::wstring folder = ExeFolder();
  HMODULE dll = LoadLibraryW((folder + L"\\WrenBox\\VeloxOpt.dll").c_str());
  auto create = dll ? reinterpret_cast<int(__stdcall*)(HWND)>(GetProcAddress(dll, "CreateVeloxOpt")) : nullptr;
  if (!create) return 2;
  HWND window = CreateWindowW(L"STATIC", L"host", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  HHOOK hook = SetWindowsHookExW(WH_CBT, WatchForBox, nullptr, GetCurrentThreadId());
  if (!hook) return 4;
  int result = create(window);
  UnhookWindowsHookEx(hook);
  wchar_t line[512];
  wsprintfW(line, L"returned=%d window=%d box=%ls", result, IsWindow(window) ? 1 : 0, g_boxSeen.c_str());
  WriteText(folder + L"\\child.txt", line);
  return kReturnedExitCode;
}

// The main program's stand-in: notes its command line and ends.
int RunAsMainProgram() {
  WriteText(ExeFolder() + L"\\started.txt", GetCommandLineW());
  return 0;
}

// --- The parent's side ---

// Removes a registry value or key for a test and puts back what was there.
class RegistryGuard {
 public:
  RegistryGuard(HKEY root, const wchar_t* key, const wchar_t* value, bool wholeKey)
      : m_root(root), m_key(key), m_value(value ? value : L""), m_wholeKey(wholeKey) {
    m_size = sizeof(m_data);
    m_had = RegGetValueW(root, key, value, RRF_RT_ANY | RRF_NOEXPAND, &m_type, m_data, &m_size) == ERROR_SUCCESS;
    Clear();
  }
  ~RegistryGuard() {
    Clear();
    if (!m_had) return;
    HKEY k = nullptr;
    if (RegCreateKeyExW(m_root, m_key.c_str(), 0, nullptr, m_wholeKey ? REG_OPTION_VOLATILE : 0, KEY_WRITE, nullptr, &k,
                        nullptr) == ERROR_SUCCESS) {
      RegSetValueExW(k, m_value.empty() ? nullptr : m_value.c_str(), 0, m_type, m_data, m_size);
      RegCloseKey(k);
    }
  }
  void Clear() {
    if (m_wholeKey) {
      SHDeleteKeyW(m_root, m_key.c_str());
    } else {
      SHDeleteValueW(m_root, m_key.c_str(), m_value.c_str());
    }
  }
  void SetDword(DWORD v) { SHSetValueW(m_root, m_key.c_str(), m_value.c_str(), REG_DWORD, &v, sizeof(v)); }

 private:
  HKEY m_root;
  std::wstring m_key, m_value;
  bool m_wholeKey;
  bool m_had = false;
  DWORD m_type = 0, m_size = 0;
  BYTE m_data[1024] = {};
};

// The default value of "pagerun", or "-" when the key is missing.
std::wstring PageRunValue() {
  wchar_t buf[64] = {};
  DWORD size = sizeof(buf);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kPageRunKey, nullptr, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
    return L"-";
  return buf;
}

struct ChildResult {
  DWORD exitCode = 0;
  bool returned = false;
  std::wstring report;   // what the child wrote when the export returned
  std::wstring started;  // the main program's command line, empty if not started
  std::wstring pageRun;
};

// A suite with this module, its signed base module and the two copies of
// this executable.
struct CommandLineSuite {
  SuiteLayout layout;
  CommandLineSuite() {
    layout.Copy(L"VeloxOpt.dll", L"WrenBox\\VeloxOpt.dll");
    layout.Copy(L"VantalBase.dll", L"VantalBase.dll");
    CopyFileW(ExePath().c_str(), layout.Path(L"host.exe").c_str(), FALSE);
    CopyFileW(ExePath().c_str(), layout.Path(L"RezuveRadi.exe").c_str(), FALSE);
  }
  void Deny(const char* names) const { layout.Write(L"trust_deny.txt", names); }

  // Runs the child in a job of its own: whatever it starts (the main
  // program) joins the job, so once the job's last process has ended every
  // note is written and a start that should not have happened is seen too.
  ChildResult Run(const std::wstring& switches) const {
    ChildResult r;
    DeleteFileW(layout.Path(L"child.txt").c_str());
    DeleteFileW(layout.Path(L"started.txt").c_str());
    std::wstring line = L"\"" + layout.Path(L"host.exe") + L"\" " + kChildFlag + L" " + switches;
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association = {job, port};
    if (!job || !port ||
        !SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &association, sizeof(association))) {
      ADD_FAILURE() << "cannot make the child's job (error " << GetLastError() << ")";
      if (job) CloseHandle(job);
      if (port) CloseHandle(port);
      return r;
    }
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, layout.Root().c_str(),
                        &si, &pi)) {
      ADD_FAILURE() << "cannot start the child";
      CloseHandle(port);
      CloseHandle(job);
      return r;
    }
    EXPECT_TRUE(AssignProcessToJobObject(job, pi.hProcess));
    ResumeThread(pi.hThread);
    bool ended = false;
    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED detail = nullptr;
    // A child that starts slowly on a busy machine is not a hung one: the
    // bound is generous, and a hang still ends the wait. Under a loaded
    // wineserver the job's last-process notice has been seen not to come
    // although the child had ended with its own exit code, so the job's
    // count of live processes is read whenever the port stays quiet.
    const auto noneLeft = [&] {
      JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info = {};
      return QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof(info), nullptr) &&
             info.ActiveProcesses == 0;
    };
    const DWORD began = GetTickCount();
    while (!ended && GetTickCount() - began < 180000) {
      if (GetQueuedCompletionStatus(port, &message, &key, &detail, 500))
        ended = message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO;
      else
        ended = noneLeft();
    }
    if (!ended) {
      TerminateJobObject(job, 99);
      ADD_FAILURE() << "child hung: " << std::string(switches.begin(), switches.end());
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &r.exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(port);
    CloseHandle(job);
    r.returned = ReadText(layout.Path(L"child.txt"), &r.report);
    ReadText(layout.Path(L"started.txt"), &r.started);
    r.pageRun = PageRunValue();
    return r;
  }
};

std::string Narrow(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
  return s;
}

bool EndsWith(const std::wstring& s, const std::wstring& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(CommandLine, PageChoiceAndHandOff) {
  RegistryGuard pageRun(HKEY_LOCAL_MACHINE, kPageRunKey, nullptr, true);
  RegistryGuard singleLine(HKEY_CURRENT_USER, L"Software\\Rezuveradi", L"singleline", false);
  CommandLineSuite suite;
  struct Case {
    const wchar_t* switches;
    const char* deny;        // files the base module does not trust
    const wchar_t* pageRun;  // "-": the key stays missing
    const wchar_t* started;  // switch the main program gets, or NULL
    bool processEnds;
  } const cases[] = {
      {L"/subcat=run", "", L"run", nullptr, false},
      {L"/SUBCAT=TASK", "", L"task", nullptr, false},
      {L"/subcat=explorer", "", L"explorer", nullptr, false},
      {L"/subcat=serv", "", L"appserv", nullptr, false},
      {L"/subcat=appserv", "", L"sysserv", nullptr, false},
      {L"/other", "", L"-", nullptr, false},
      {L"/subcat=explorer /funname=qidongxiang", "", L"explorer", L"/funname=qidongxiang", true},
      {L"/FunName=MyBoottime", "", L"-", L"/funname=myboottime", true},
      {L"/funname=yijianyouhua /subcat=task", "", L"task", L"/funname=yijianyouhua", true},
      // Nothing could be started: the host keeps running.
      {L"/funname=yijianyouhua", "RezuveRadi.exe", L"-", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.switches));
    pageRun.Clear();
    suite.Deny(c.deny);
    ChildResult r = suite.Run(c.switches);
    EXPECT_EQ(r.pageRun, c.pageRun);
    EXPECT_EQ(r.returned, !c.processEnds) << Narrow(r.report);
    EXPECT_EQ(r.exitCode, c.processEnds ? 0u : static_cast<DWORD>(kReturnedExitCode));
    if (c.started) {
      EXPECT_TRUE(EndsWith(r.started, std::wstring(L" ") + c.started)) << Narrow(r.started);
    } else {
      EXPECT_EQ(r.started, L"");
    }
    if (r.returned) {
      EXPECT_EQ(r.report, L"returned=0 window=1 box=");
    }
  }
}

TEST(CommandLine, PageChoiceKeyIsVolatile) {
  RegistryGuard pageRun(HKEY_LOCAL_MACHINE, kPageRunKey, nullptr, true);
  CommandLineSuite suite;
  ASSERT_EQ(suite.Run(L"/subcat=run").pageRun, L"run");
  // A lasting key cannot live under a volatile one; the parent stays lasting.
  HKEY child = nullptr;
  LONG r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kPageRunKey) + L"\\probe").c_str(), 0, nullptr,
                           REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &child, nullptr);
  if (r == ERROR_SUCCESS) RegCloseKey(child);
  EXPECT_EQ(r, ERROR_CHILD_MUST_BE_VOLATILE);
  r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RezuveRadi\\Wrenbox\\velox-test-lasting", 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &child, nullptr);
  EXPECT_EQ(r, ERROR_SUCCESS);
  if (r == ERROR_SUCCESS) {
    RegCloseKey(child);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RezuveRadi\\Wrenbox\\velox-test-lasting");
  }
}

TEST(CommandLine, SingleLineZeroSkipsEverything) {
  RegistryGuard pageRun(HKEY_LOCAL_MACHINE, kPageRunKey, nullptr, true);
  RegistryGuard singleLine(HKEY_CURRENT_USER, L"Software\\Rezuveradi", L"singleline", false);
  CommandLineSuite suite;
  // A policy that would disable the feature, to show it is not even read.
  suite.layout.Touch(L"VantalEntClient.exe");
  suite.layout.Write(L"Config\\newui\\RezuveRadiNew_Ent.xml", std::string("<\0p\0/\0>\0", 8));
  struct Case {
    int singleLine;  // -1: missing
    bool processed;
  } const cases[] = {{0, false}, {1, true}, {2, true}, {-1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.singleLine);
    pageRun.Clear();
    singleLine.Clear();
    if (c.singleLine >= 0) singleLine.SetDword(static_cast<DWORD>(c.singleLine));
    ChildResult r = suite.Run(L"/subcat=run /funname=qidongxiang");
    EXPECT_TRUE(r.returned);
    EXPECT_EQ(r.pageRun, L"-");
    EXPECT_EQ(r.started, L"");
    // Processed: the policy stops it with its message; not processed: no
    // message either.
    EXPECT_EQ(r.report.find(L"box=Vantal") != std::wstring::npos, c.processed) << Narrow(r.report);
  }
}

// A UTF-16 policy file of exactly `size` bytes holding `text`, padded with
// spaces (an odd size ends in half a space).
std::string PolicyFile(const std::wstring& text, size_t size) {
  std::string bytes;
  for (wchar_t ch : text) {
    bytes.push_back(static_cast<char>(ch & 0xFF));
    bytes.push_back(static_cast<char>(ch >> 8));
  }
  while (bytes.size() + 2 <= size) bytes.append(" \0", 2);
  if (bytes.size() < size) bytes.push_back(' ');
  bytes.resize(size);
  return bytes;
}

TEST(CommandLine, EnterprisePolicy) {
  RegistryGuard pageRun(HKEY_LOCAL_MACHINE, kPageRunKey, nullptr, true);
  RegistryGuard singleLine(HKEY_CURRENT_USER, L"Software\\Rezuveradi", L"singleline", false);
  const std::wstring plain = L"<config><item ID=\"11185\"/></config>";
  struct Case {
    const char* name;
    bool client;
    const char* deny;
    std::wstring text;
    size_t size;  // 0: no policy file
    bool disabled;
  } const cases[] = {
      {"just under the limit, no marker", true, "", plain, 204799, true},
      {"at the limit: ignored", true, "", plain, 204800, false},
      {"statistics group named", true, "", L"<g StatType=\"youhua_group\"/>", 204799, false},
      {"feature id named", true, "", L"<i ID=\"11186\"></i>", 204799, false},
      {"marker without its bracket", true, "", L"<i ID=\"11186\"/>", 4096, true},
      {"marker after the text's end", true, "", std::wstring(L"<a/>") + L'\0' + L"ID=\"11186\">", 4096, true},
      {"untrusted client", true, "VantalEntClient.exe", plain, 4096, false},
      {"no client", false, "", plain, 4096, false},
      {"no policy file", true, "", plain, 0, false},
      {"empty policy file", true, "", L"", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandLineSuite suite;
    suite.Deny(c.deny);
    if (c.client) suite.layout.Touch(L"VantalEntClient.exe");
    if (c.size) suite.layout.Write(L"Config\\newui\\RezuveRadiNew_Ent.xml", PolicyFile(c.text, c.size));
    pageRun.Clear();
    ChildResult r = suite.Run(L"/subcat=run");
    ASSERT_TRUE(r.returned);
    if (c.disabled) {
      EXPECT_EQ(r.report, std::wstring(L"returned=0 window=0 box=") + kPolicyCaption + L"|" + kPolicyText);
      EXPECT_EQ(r.pageRun, L"-") << "nothing after the message";
    } else {
      EXPECT_EQ(r.report, L"returned=0 window=1 box=");
      EXPECT_EQ(r.pageRun, L"run");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::wstring exe = ExePath();
  if (lstrcmpiW(PathFindFileNameW(exe.c_str()), L"RezuveRadi.exe") == 0) return RunAsMainProgram();
  int wargc = 0;
  LPWSTR* wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
  if (wargv && wargc >= 2 && lstrcmpW(wargv[1], kChildFlag) == 0) return RunChild();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
