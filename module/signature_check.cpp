/*
 * Leaves the verdict at 0 and the kind at -1, and returns false.
 */
#include "module/signature_check.h"

bool RunModuleSignatureCheck(const wchar_t* path, int* verdict, int* kind) {
  *verdict = 0;
  *kind = -1;
  return false;
}
