// Where a platform boundary reports an exception it stopped (a window or
// dialog procedure, a worker thread's body, a payload table's allocation).
// The error records live above this layer: the module installs the reporter
// once it connects its layers; until then a stopped exception leaves nothing.
#pragma once

#include "platform/hookslot.h"

// `sourcePath` is the reporting file (wide __FILE__), `function` its __func__.
typedef void (*CaughtExceptionReporter)(const wchar_t* sourcePath, int line, const char* function);

HookSlot<CaughtExceptionReporter>& CaughtExceptionHook();

inline void ReportCaughtException(const wchar_t* sourcePath, int line, const char* function) noexcept {
  if (CaughtExceptionReporter report = CaughtExceptionHook().Get()) report(sourcePath, line, function);
}

#define PLATFORM_WIDEN_(x) L##x
#define PLATFORM_WIDEN(x) PLATFORM_WIDEN_(x)
// In a platform catch (...) where an exception must stop.
#define PLATFORM_CAUGHT_EXCEPTION() ReportCaughtException(PLATFORM_WIDEN(__FILE__), __LINE__, __func__)
