// The boot-time scramble shared by the boot-tick registry values and the
// boot record store: the value's four bytes XOR-ed, in memory order, with
// the key's four bytes. No Windows headers (built natively too).
#pragma once

#include <stdint.h>
#include <string.h>

enum : uint32_t { kBootTickKey = 0x5A7E2C19 };

// XORs the 4-byte value at `value` in place; returns 4, or 0 for NULL.
inline int UnscrambleBootTick(void* value) {
  if (!value) return 0;
  static const uint32_t key = kBootTickKey;
  unsigned char keyBytes[4];
  memcpy(keyBytes, &key, 4);
  unsigned char* bytes = static_cast<unsigned char*>(value);
  for (int i = 0; i < 4; ++i) bytes[i] ^= keyBytes[i];
  return 4;
}
