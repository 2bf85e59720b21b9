// Whether the result panels may show their recommendation tips (the input
// method's and the browser's), and the counters and time stamps that
// throttle them, in the suite's registry values. No state of its own but
// the test seams; UI thread.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "platform/atlstr.h"
#include "platform/hookslot.h"

// "Coravels.ini" beside this module.
CString GetCoravelSettingsPath();

// The user acted on that tip ("ime" or "se") less than seven whole days ago
// (or at a time still to come).
bool IsTipChoiceRecent(const wchar_t* name);
// Stamps "lastime" with now.
void SaveTipLastTime();
// "lastime" is at most 24 whole hours old (or still to come).
bool WasTipShownWithin24h();
// The input-method tip was shown three times.
bool IsImeTipCountReached();
// Counts one more showing of the input-method tip, up to 3.
void CountImeTipShown();
// True: do not show the input-method tip.
bool IsImeTipSuppressed();
// True: the browser tip may be shown.
bool ShouldShowSeTip();

// The file that the default value of an App Paths key names, quotes removed;
// empty when it names no existing file (a folder is none). The one reading
// of those keys, for the tip and the browser-protection strip alike.
CString ReadAppPathsFile(const wchar_t* key);

// Now in seconds since 1970, by the clock below.
int64_t TipClockNow();

// Test seams: the clock (seconds since 1970) and the enterprise switch
// "ptse"; NULL restores the real ones.
typedef int64_t (*TipClockFn)();
typedef int32_t (*TipPolicyFn)();
HookSlot<TipClockFn>& TipClockForTesting();
HookSlot<TipPolicyFn>& TipPolicyForTesting();
