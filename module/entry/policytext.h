// The enterprise client's policy file as text. No windows.h, so the native
// sanitizer build runs the same code.
#pragma once

#include <stddef.h>
#include <stdint.h>

// True when the file's text (UTF-16LE, up to its first NUL; an odd last byte
// is a character of its own) trusts the optimisation statistics group or
// this feature.
bool PolicyTextAllowsFeature(const uint8_t* bytes, size_t size);
