// The module signature verifier: does a file carry a valid signature of the
// suite's maker? Asked by the trusted loading before a sibling module is
// loaded. The verdict logic itself is portable (sigverify.h); this is its
// entry for files, with the built-in keys and the system clock.
//
// Verdicts: 0 no signature, 1 present but failing, 2 valid but expired,
// 3 valid. Every failure leaves a record in the calling thread's error record.
#pragma once

#include <windows.h>

#include "module/trust/sigverify.h"

// Opens path for reading (shared for reading) and checks it. verdict and info
// may each be null; without info a buffer of its own is used, grown to a
// large entry. TRUE once the check reached a verdict; without a verdict
// pointer, TRUE only when the signature holds (valid, or valid but expired).
BOOL VerifyModuleSignature(LPCWSTR path, DWORD* verdict, VerificationInfo* info);

// The same on an open file. FALSE, with *verdict untouched, when the file is
// not a readable PE image or a read fails on any route, memory ran out, or
// the entry of type 0xF000 did not fit info's buffer (info->status 2,
// info->bytesUsed the size needed: a caller may ask again with that much).
BOOL CheckFileSignature(HANDLE file, DWORD* verdict, VerificationInfo* info);

// With other keys and another clock (FILETIME, UTC), for tests.
BOOL CheckFileSignatureWith(HANDLE file, const modsig::SignatureKeys& keys, ULONGLONG now, DWORD* verdict,
                            VerificationInfo* info);
