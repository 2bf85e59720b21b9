// Version texts of the configuration files (the overrides' version gates).
// No windows.h, so the native sanitizer build runs the same code.
#pragma once

#include <stdint.h>

#include <string>

// Dotted (or comma-separated) versions part by part as numbers (each read
// like _wtoi); with equal common parts the one with more parts is greater.
// Negative, 0 or positive; NULL reads as "".
int32_t CompareVersionStrings(const wchar_t* a, const wchar_t* b);

// Like _wtoi: blanks, a sign, digits; anything else stops; no digits give 0;
// beyond 32 bits the value saturates, as the runtime's does.
int32_t ParseWideInt(const std::wstring& s);
