// Connects the layers: fills in the hooks through which lower layers reach
// the boot-time view and the page factory above them. VeloxOpt.dll does it
// when it loads; tests that drive those paths without the DLL call it first.
#pragma once

// Idempotent; only stores function pointers, so it is safe under the loader
// lock.
void ConnectModuleLayers();
