// Messages from another process: a window of the test's gets one message
// with parameters chosen by a program of its own, as any program on the
// desktop can send it.
#pragma once

#include <windows.h>

#include <stdio.h>

#include <string>

#include "tests/common/message_pump.h"

namespace velox_test {

struct ForeignMessage {
  bool send;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// The folder holding the build's programs: `folder`, or the test's own.
inline std::wstring MessagePosterPath(const std::wstring& folder = std::wstring()) {
  std::wstring bin = folder;
  if (bin.empty()) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    bin = path;
    bin.erase(bin.find_last_of(L'\\'));
  }
  return bin + L"\\msgposter.exe";
}

// Runs msgposter against `window` while this thread dispatches its
// messages, then dispatches what the program posted. False when the
// program did not run to its end; its exit code in *answer.
inline bool DeliverFromOtherProcess(HWND window, const ForeignMessage& m, DWORD* answer = nullptr,
                                    const std::wstring& binFolder = std::wstring()) {
  char args[128];
  snprintf(args, sizeof(args), " %s 0x%lx %u 0x%lx 0x%lx", m.send ? "send" : "post",
           static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(window)), m.message,
           static_cast<unsigned long>(m.wParam), static_cast<unsigned long>(m.lParam));
  std::wstring cmd = L"\"" + MessagePosterPath(binFolder) + L"\"";
  for (const char* c = args; *c; ++c) cmd += static_cast<wchar_t>(*c);
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hThread);
  // Sent messages are handled while this thread waits here.
  const DWORD until = GetTickCount() + 20000;
  bool ended = false;
  for (;;) {
    DrainMessages();
    const int left = int(until - GetTickCount());
    if (left <= 0) break;
    if (MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, DWORD(left), QS_ALLINPUT) == WAIT_OBJECT_0) {
      ended = true;
      break;
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  // A post is in this thread's queue by the time the program has ended.
  DrainMessages();
  if (answer) *answer = code;
  return ended && code != 255;
}

}  // namespace velox_test
