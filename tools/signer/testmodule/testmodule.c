/* A small real module for the signature round trip: the cross build links
   it, signs copies of it by each route and the tests load and verify them. */
__declspec(dllexport) int __stdcall SignedModuleProbe(void) { return 709; }
