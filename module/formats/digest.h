// MD5 (RFC 1321) and SHA-256 (FIPS 180-2) message digests.
//
// Plain C-style free functions over caller-owned contexts so that the same
// code serves the DLL and the native sanitizer build. A null context or a null
// buffer with a non-zero length is ignored rather than dereferenced.
#pragma once

#include <cstddef>
#include <cstdint>

struct Md5Context {
  uint32_t state[4];   // chaining values A, B, C, D
  uint32_t count[2];   // message length in bits, low half first
  uint8_t buffer[64];  // partial block
};

void Md5Init(Md5Context* ctx);
void Md5Update(Md5Context* ctx, const void* bytes, size_t len);
// Writes the 16-byte digest and wipes the whole context to zero.
void Md5Final(Md5Context* ctx, uint8_t out[16]);

struct Sha256Context {
  uint32_t state[8];   // chaining values H0..H7
  uint64_t count;      // message length in bytes
  uint8_t buffer[64];  // partial block
};

void Sha256Init(Sha256Context* ctx);
void Sha256Update(Sha256Context* ctx, const void* bytes, size_t len);
// Writes the 32-byte digest and leaves the context freshly initialised, so it
// can be reused for the next message straight away.
void Sha256Final(Sha256Context* ctx, uint8_t out[32]);

// Internal switches for tests and benchmarks. The SHA-256 block function is
// picked once per process from CPUID (SHA extensions plus SSE4.1); forcing
// the portable one lets both paths be compared on the same machine.
void Sha256SetForcePortable(bool force);
// True when the SHA-extensions path is compiled in and the CPU has it.
bool Sha256HardwareAvailable();
