#include "module/trust/signature_check.h"

#include <windows.h>

#include "module/trust/VNCheckCertificate.h"

bool RunModuleSignatureCheck(const wchar_t* path, int* verdict, int* kind) {
  *verdict = 0;
  *kind = -1;
  static thread_local BYTE work[8192];
  VerificationInfo info = {};
  info.buffer = work;
  info.bufferSize = sizeof(work);
  DWORD result = 0;
  if (!path || !VerifyModuleSignature(path, &result, &info)) return false;
  *verdict = static_cast<int>(result);
  *kind = static_cast<int>(info.kind);
  return true;
}
