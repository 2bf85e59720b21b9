// Connects the layers: fills in the hooks through which lower layers reach
// the boot-time view and the page factory above them. Every export that does
// work calls it first; tests that drive those paths without the DLL call it
// themselves.
#pragma once

// Connects once per process, however many threads ask at once; a later call
// changes nothing. Only stores function pointers.
void ConnectModuleLayers();
