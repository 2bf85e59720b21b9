// The boot-time key that the suite's boot-time program XORs over the boot
// times it stores (registry boot ticks, boot record store). Plain C++: the
// history side and the native sanitizer build use it as well.
#pragma once

#include <stdint.h>

inline constexpr uint32_t kBootTickKey = 0x5A7E2C19;
// Stored boot ticks above this are scrambled; smaller ones are plain.
inline constexpr uint32_t kBootTickPlainLimit = 3600000;

// XORs the four bytes at `value` in place with the key's bytes in
// little-endian order. Returns 4, or 0 (and touches nothing) for NULL.
int UnscrambleBootTick(void* value);

// A stored boot tick as milliseconds: unscrambled above the plain limit,
// taken as it is otherwise.
uint32_t DecodeStoredBootTick(uint32_t stored);
