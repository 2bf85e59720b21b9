// The module signature verifier as the trust check asks it: the verdict
// (0 none, 1 failing, 2 valid but expired, 3 valid) and the signature kind.
#pragma once

// False when the verifier could not run at all (file unreadable, not a PE).
bool RunModuleSignatureCheck(const wchar_t* path, int* verdict, int* kind);
