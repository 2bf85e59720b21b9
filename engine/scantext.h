// Checks on the texts of the scan configuration that are used as formats.
// No windows.h, so the native sanitizer build runs the same code.
#pragma once

// Longest field width a format of the configuration may ask for.
const int kScanFormatMaxWidth = 999;

// True when `format` holds exactly one integer conversion (%d, %i or %u,
// with flags and a width of at most kScanFormatMaxWidth) besides "%%": only
// such a text is run as a format with one integer argument.
bool IsOneIntFormat(const wchar_t* format);
