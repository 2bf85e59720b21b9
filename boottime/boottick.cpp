/*
 * Turns a stored boot tick back into its plain value: values up to the plain limit pass unchanged,
 * larger ones are XOR-ed with the key, lowest byte first.
 */
#include "boottime/boottick.h"

int UnscrambleBootTick(void* value) {
  if (!value) return 0;
  auto* bytes = static_cast<uint8_t*>(value);
  for (int i = 0; i < 4; ++i) bytes[i] ^= static_cast<uint8_t>(kBootTickKey >> (8 * i));
  return 4;
}

uint32_t DecodeStoredBootTick(uint32_t stored) {
  if (stored <= kBootTickPlainLimit) return stored;
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(stored >> (8 * i));
  UnscrambleBootTick(bytes);
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}
