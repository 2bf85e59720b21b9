// "VantalInst.exe", the browser installer: records its command line in
// "VantalInst.log" beside it and ends.
#include <windows.h>

#include "sandbox/common/journal.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR arguments, int) {
  Journal(L"VantalInst.log", arguments ? arguments : L"");
  return 0;
}
