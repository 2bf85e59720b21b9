// The module's exports with a scan item in a module of its own, so that a
// test can ask the item whether it is ignored, end the last page use and
// unload the module.
#include <windows.h>

#include "engine/scanmodel.h"

extern "C" {

__declspec(dllexport) int ProbeAskIgnored() {
  COptItem* item = new COptItem;
  const int ignored = item->IsIgnored();
  item->Delete(kModelDeleteFree);
  return ignored;
}

}  // extern "C"
