// Object 97 of the stand-in kernel: the startup-optimisation service over the
// one store of startup entries of the process. The entries come from
// "startup_entries.txt" beside the kernel's DLL; start-state changes are kept
// in "startup_entries.state" beside it, so the source data stays as shipped.
//
// Test exports (not part of the service): SandboxStartupJournal,
// SandboxStartupClearJournal, SandboxStartupLiveObjects, SandboxStartupReset,
// SandboxStartupHoldRegistration, SandboxStartupWaitAtRegistration.
#pragma once

#include "iface/suite/wbxplugin.h"

HRESULT CreateStartOptimizeObject(IWbxPlugin** out);
