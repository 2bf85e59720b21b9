// Version texts of the configuration files (the overrides' version gates).
// No windows.h, so the native sanitizer build runs the same code.
#pragma once

#include <stdint.h>

// Dotted (or comma-separated) versions part by part as numbers (each read
// like _wtoi); with equal common parts the one with more parts is greater.
// Negative, 0 or positive; NULL reads as "".
int32_t CompareVersionStrings(const wchar_t* a, const wchar_t* b);
