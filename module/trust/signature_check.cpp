#include "module/trust/signature_check.h"

#include <windows.h>

#include <memory>
#include <new>

#include "module/trust/VNCheckCertificate.h"

bool RunModuleSignatureCheck(const wchar_t* path, int* verdict, int* kind) {
  *verdict = 0;
  *kind = -1;
  if (!path) return false;
  static thread_local BYTE work[kDefaultInfoBufferSize];
  VerificationInfo info = {};
  info.buffer = work;
  info.bufferSize = sizeof(work);
  DWORD result = 0;
  BOOL ok = VerifyModuleSignature(path, &result, &info);
  // A signature entry larger than the usual buffer is read again into one of
  // the size the verifier named, as long as the file can hold that much (a
  // lying header must not make us allocate gigabytes).
  std::unique_ptr<BYTE[]> large;
  WIN32_FILE_ATTRIBUTE_DATA attributes = {};
  if (!ok && info.status == kInfoBufferTooSmall && info.bytesUsed > info.bufferSize &&
      GetFileAttributesExW(path, GetFileExInfoStandard, &attributes) &&
      (attributes.nFileSizeHigh != 0 || info.bytesUsed <= attributes.nFileSizeLow)) {
    large.reset(new (std::nothrow) BYTE[info.bytesUsed]);
    if (!large) return false;
    const uint32_t size = info.bytesUsed;
    info = VerificationInfo{};
    info.buffer = large.get();
    info.bufferSize = size;
    ok = VerifyModuleSignature(path, &result, &info);
  }
  if (!ok) return false;
  *verdict = static_cast<int>(result);
  *kind = static_cast<int>(info.kind);
  return true;
}
