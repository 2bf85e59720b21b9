/*
 * Checks the signature of a Windows file and turns the verdict into a BOOL. The entry by path owns
 * the handle and closes it after the check; the entry by handle adds the keys and the time; the
 * innermost one wraps the handle in a byte source for CheckImageSignature. A failure before a
 * verdict gives FALSE.
 */
#include "module/trust/VNCheckCertificate.h"

#include "module/trust/VNImageHlp.h"

BOOL CheckFileSignatureWith(HANDLE file, const modsig::SignatureKeys& keys, ULONGLONG now, DWORD* verdict,
                            VerificationInfo* info) {
  Win32FileSource source(file);
  if (!source.Init()) return FALSE;
  ErrorRecordSink errors;
  // Always verify: a caller without a verdict pointer would otherwise read
  // TRUE for a certificate entry that was only parsed.
  uint32_t result = kVerdictNoSignature;
  if (!modsig::CheckImageSignature(source, keys, now, errors, &result, info)) return FALSE;
  if (verdict) {
    *verdict = result;
    return TRUE;
  }
  return result == kVerdictExpired || result == kVerdictValid;
}

BOOL CheckFileSignature(HANDLE file, DWORD* verdict, VerificationInfo* info) {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  // FILETIME splits one 64-bit count of 100-nanosecond ticks into halves, so high 1 and low 5 give
  // 0x100000005.
  const ULONGLONG now = (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return CheckFileSignatureWith(file, modsig::BuiltInSignatureKeys(), now, verdict, info);
}

BOOL VerifyModuleSignature(LPCWSTR path, DWORD* verdict, VerificationInfo* info) {
  HANDLE file =
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // CheckFileSignature is not reached on this route, so info gets its status here.
    if (info) info->status = kInfoWorking;
    ErrorRecordSink().Report(modsig::SigErrorSource::kCheckCertificate, modsig::SigError::kOpenFailed, 0, __LINE__);
    return FALSE;
  }
  const BOOL ok = CheckFileSignature(file, verdict, info);
  CloseHandle(file);
  return ok;
}
