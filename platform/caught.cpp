/*
 * Holds the one slot from which ReportCaughtException takes its reporter.
 */
#include "platform/caught.h"

namespace {

HookSlot<CaughtExceptionReporter> g_reporter;

}  // namespace

HookSlot<CaughtExceptionReporter>& CaughtExceptionHook() { return g_reporter; }
