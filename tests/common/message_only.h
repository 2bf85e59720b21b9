// Whether a window is message-only: its parent is the one every
// HWND_MESSAGE window of the desktop shares.
#pragma once

#include <windows.h>

namespace velox_test {

inline bool IsMessageOnlyWindow(HWND window) {
  HWND probe = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (!probe) return false;
  bool same = window && GetAncestor(window, GA_PARENT) == GetAncestor(probe, GA_PARENT);
  DestroyWindow(probe);
  return same;
}

}  // namespace velox_test
