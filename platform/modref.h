// A reference on the module that holds some code, for threads that run it:
// the host may free the module while such a thread is still at work, so the
// thread keeps it mapped and ends with FreeLibraryAndExitThread.
#pragma once

#include <windows.h>

// The module holding `address` with its count raised by one; NULL on failure.
inline HMODULE ReferenceModuleOf(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, static_cast<LPCWSTR>(address), &module))
    return nullptr;
  return module;
}
