// Opening web addresses in the user's browser, through the suite's utility
// module when it is there, else through the shell.
#pragma once

#include <windows.h>

#include "platform/atlstr.h"
#include "platform/hookslot.h"

// Opens an http or https address; 1 when it was handed on, 0 for any other
// address (nothing is started for it).
int OpenUrl(const wchar_t* address);

// The address as it would be opened: surrounding white space trimmed, and
// the characters a URL never holds literally (controls, space, quotes,
// angle brackets, ...) percent-encoded so that no browser command line can
// be split by them. False, with `out` empty, unless it is http or https.
bool MakeOpenableWebAddress(const wchar_t* address, CString& out);

// Test seam: replaces the shell's "open" (NULL restores it).
typedef void (*ShellOpenFn)(const wchar_t* address);
HookSlot<ShellOpenFn>& ShellOpenForTesting();
