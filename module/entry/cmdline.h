// The host's command line, as the export CreateVeloxOpt processes it: the
// administrator policy, the page choice left for the suite's main program,
// and the hand-off of a feature switch to the main program.
#pragma once

#include <windows.h>

#include "platform/atlstr.h"

// HKCU "Software\Rezuveradi" DWORD "singleline" is 0: the line is not read.
bool IsSingleLineOff();
// The enterprise client beside the suite has a policy file that trusts
// neither the optimisation statistics group nor this feature.
bool IsDisabledByEnterprisePolicy();
// "RezuveRadi.exe" in the folder of the running executable.
CString GetMainProgramPath();

// The "pagerun" value a lower-cased line asks for, or NULL.
const wchar_t* ChoosePageRunValue(const wchar_t* lowerLine);
// The hand-off switch in a lower-cased line, as it is passed on, or NULL.
const wchar_t* ChooseHandOffSwitch(const wchar_t* lowerLine);

// The steps of CreateVeloxOpt; ends the process once it has started the main
// program with a hand-off switch. Returns 0.
int ProcessHostCommandLine(HWND window);

// The module whose resources the pages load: this one.
HINSTANCE ThisModuleInstance();
