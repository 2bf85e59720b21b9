// What a module may leave behind once it is unloaded: windows whose
// procedure lies in its image, threads it started, ticks of its timers.
#pragma once

#include <windows.h>

#include <tlhelp32.h>

#include <set>
#include <utility>
#include <vector>

namespace velox_test {

struct CodeRange {
  uintptr_t base = 0, end = 0;
  bool Holds(uintptr_t a) const { return a >= base && a < end; }
};

inline CodeRange ImageRangeOf(HMODULE module) {
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(module);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(reinterpret_cast<BYTE*>(module) + dos->e_lfanew);
  return {uintptr_t(module), uintptr_t(module) + nt->OptionalHeader.SizeOfImage};
}

// Windows of this process whose procedure lies in [base, end): top-level
// ones and message-only ones.
inline bool RunsIn(HWND w, const CodeRange& r) {
  return r.Holds(uintptr_t(GetWindowLongPtrW(w, GWLP_WNDPROC))) ||
         r.Holds(uintptr_t(GetClassLongPtrW(w, GCLP_WNDPROC)));
}
inline BOOL CALLBACK CountOurs(HWND w, LPARAM param) {
  auto* found = reinterpret_cast<std::pair<CodeRange, int>*>(param);
  if (RunsIn(w, found->first)) ++found->second;
  return TRUE;
}
// A window of this process and all its descendants.
inline BOOL CALLBACK CollectOurs(HWND w, LPARAM param) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid != GetCurrentProcessId()) return TRUE;
  CountOurs(w, param);
  EnumChildWindows(w, &CountOurs, param);
  return TRUE;
}
inline int WindowsRunningIn(const CodeRange& range) {
  std::pair<CodeRange, int> found(range, 0);
  EnumWindows(&CollectOurs, reinterpret_cast<LPARAM>(&found));
  for (HWND w = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); w;
       w = FindWindowExW(HWND_MESSAGE, w, nullptr, nullptr))
    CollectOurs(w, reinterpret_cast<LPARAM>(&found));
  return found.second;
}

// Ids of this process's threads.
inline std::set<DWORD> ThreadsOfThisProcess() {
  std::set<DWORD> ids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.insert(entry.th32ThreadID);
  CloseHandle(snapshot);
  return ids;
}

// Waits up to `ms` for every thread not in `before` to end; how many still
// run then. A thread may still be on its way out of FreeLibraryAndExitThread.
inline int ThreadsLeftBeyond(const std::set<DWORD>& before, DWORD ms) {
  std::vector<HANDLE> started;
  for (DWORD id : ThreadsOfThisProcess()) {
    if (before.count(id)) continue;
    if (HANDLE h = OpenThread(SYNCHRONIZE, FALSE, id)) started.push_back(h);
  }
  int left = 0;
  const DWORD start = GetTickCount();
  for (HANDLE h : started) {
    const DWORD elapsed = GetTickCount() - start;
    if (WaitForSingleObject(h, elapsed < ms ? ms - elapsed : 0) != WAIT_OBJECT_0) ++left;
    CloseHandle(h);
  }
  return left;
}

// Dispatches what is queued on this thread, except ticks of thread timers
// whose procedure lies in `range` (they would call into a freed image);
// how many of those there were.
inline int DrainCountingTicksIn(const CodeRange& range) {
  int ticks = 0;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_TIMER && range.Holds(uintptr_t(msg.lParam))) {
      ++ticks;
      continue;
    }
    DispatchMessageW(&msg);
  }
  return ticks;
}

}  // namespace velox_test
