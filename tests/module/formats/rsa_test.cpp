#include "module/formats/rsa.h"

#include "module/formats/digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using mp::Digit;

// ---------------------------------------------------------------------------
// Reference signatures: test-only keys (public exponent 65537) made for this
// file; only their moduli and signatures are kept. Each signature is a
// block type 1 signature over the raw digest of the message next to it.

const uint8_t kModulus1024[128] = {
    0x93, 0xf8, 0x07, 0x6e, 0x78, 0x78, 0x2c, 0x3a, 0x77, 0x64, 0x2b, 0xaf, 0xd8, 0x76, 0xbe, 0x4b, 0x9a, 0x4d, 0x26,
    0x52, 0xef, 0x9a, 0xa5, 0x42, 0xf8, 0xfb, 0xbb, 0x30, 0xe3, 0xce, 0x58, 0x9a, 0xc4, 0x79, 0xca, 0x5b, 0xac, 0xab,
    0x94, 0x5e, 0x5d, 0x8e, 0x9f, 0xfc, 0xb6, 0x64, 0x45, 0x6b, 0x75, 0x1a, 0xdb, 0xe7, 0x02, 0x0d, 0x2f, 0xe3, 0xf5,
    0x57, 0x48, 0xfd, 0x3d, 0x2c, 0xdf, 0x9a, 0x6e, 0x05, 0x4e, 0x21, 0x82, 0x96, 0x7d, 0xb2, 0x63, 0x9d, 0x74, 0x62,
    0xec, 0x17, 0x62, 0x1e, 0xf9, 0xf7, 0x33, 0x9d, 0xe3, 0xe0, 0x18, 0x63, 0x2e, 0x12, 0xe1, 0x36, 0x7e, 0x33, 0xd0,
    0x8e, 0xc2, 0x2f, 0xec, 0xae, 0x0b, 0xab, 0xd1, 0xf5, 0x00, 0xd1, 0x3e, 0x90, 0x33, 0x4f, 0x21, 0xd7, 0x4c, 0x7c,
    0x93, 0xdf, 0xea, 0xcf, 0x86, 0x58, 0xc4, 0x67, 0x27, 0xa6, 0x7f, 0x87, 0x30, 0x57,
};

const uint8_t kSignature1024[128] = {
    0x57, 0xba, 0x20, 0x8e, 0xf2, 0xfb, 0x62, 0x0c, 0xe9, 0xb6, 0x48, 0x3a, 0x80, 0xd9, 0x69, 0x48, 0x25, 0x22, 0x1b,
    0xd0, 0x7b, 0xf3, 0xd7, 0xaf, 0x33, 0xdc, 0xc0, 0xb9, 0xca, 0xa0, 0x91, 0x7c, 0x71, 0xc7, 0x0b, 0x30, 0xcc, 0x29,
    0xad, 0x18, 0x4e, 0xf0, 0x90, 0xf9, 0x69, 0x2f, 0x4b, 0x62, 0x73, 0x82, 0xa3, 0x96, 0x4c, 0x04, 0xce, 0xca, 0x91,
    0xe8, 0xd7, 0xab, 0x49, 0xc6, 0x8f, 0xb4, 0xe7, 0x35, 0x2b, 0xf9, 0xf2, 0xed, 0x69, 0x29, 0x66, 0x22, 0xa2, 0x6c,
    0xf9, 0xd2, 0x9d, 0x82, 0x7e, 0x19, 0x12, 0xe7, 0xb3, 0x44, 0x95, 0x72, 0x91, 0x2b, 0x58, 0x64, 0x79, 0x34, 0x14,
    0x75, 0x8b, 0x4f, 0xfe, 0x15, 0x65, 0xa3, 0xac, 0x08, 0xdf, 0x90, 0x3c, 0x3e, 0xc1, 0x57, 0x2c, 0x08, 0x5a, 0x7e,
    0x07, 0x41, 0x3f, 0x62, 0x33, 0xb3, 0x01, 0xeb, 0xc0, 0x31, 0xf3, 0x57, 0x24, 0x7f,
};

const uint8_t kSignature1024Short[128] = {
    0x00, 0x7f, 0x33, 0x01, 0x3d, 0xa8, 0xee, 0x3e, 0xfa, 0xa5, 0x2e, 0x19, 0xa8, 0xc0, 0xb6, 0xe2, 0xf0, 0x03, 0x67,
    0x29, 0x77, 0x60, 0xbb, 0x6d, 0x58, 0x0b, 0xc6, 0x1e, 0x29, 0xd2, 0xc8, 0x30, 0xdd, 0xde, 0xf3, 0x80, 0x3c, 0x31,
    0x8e, 0xb2, 0x7b, 0x23, 0x98, 0xfb, 0xd4, 0xb5, 0x5b, 0x4e, 0xd8, 0xf2, 0x7d, 0x0b, 0x05, 0x65, 0xed, 0xa7, 0xc2,
    0xa0, 0x2d, 0x4a, 0x4e, 0x95, 0xb8, 0x46, 0x4c, 0xee, 0xa7, 0xb8, 0x28, 0x95, 0x0c, 0x79, 0xeb, 0x73, 0x03, 0xff,
    0x5a, 0x0e, 0x61, 0x57, 0x51, 0x2e, 0x62, 0xf5, 0x41, 0x49, 0xa2, 0xfd, 0x86, 0x73, 0x52, 0x08, 0x5a, 0x51, 0x2f,
    0x07, 0xcb, 0xaa, 0x62, 0x59, 0x3b, 0x85, 0x7b, 0xd7, 0x28, 0xdc, 0x9b, 0xbe, 0x16, 0x7b, 0x39, 0x09, 0xb3, 0xbb,
    0x55, 0x54, 0xf9, 0x5a, 0xae, 0x60, 0x5c, 0x58, 0x4b, 0xaf, 0x26, 0xfd, 0xe5, 0xfc,
};

const uint8_t kModulus4096[512] = {
    0xb9, 0xbf, 0xab, 0x9d, 0xa9, 0x93, 0xef, 0x67, 0xc9, 0x73, 0x3c, 0x47, 0xb4, 0x63, 0x3d, 0xde, 0x76, 0x9e, 0xf9,
    0x78, 0x71, 0x60, 0x84, 0xa5, 0x8b, 0x88, 0x33, 0x9a, 0x13, 0x75, 0x75, 0x02, 0x3f, 0x82, 0x30, 0xbc, 0x64, 0x4e,
    0x30, 0x0e, 0xfb, 0x29, 0x7a, 0xbb, 0x67, 0x16, 0xff, 0xe1, 0x6c, 0xd3, 0xdc, 0x97, 0x4f, 0x96, 0x14, 0xc5, 0xe0,
    0x96, 0xd8, 0xe5, 0x94, 0x13, 0xaa, 0xab, 0x45, 0x6e, 0x9d, 0x98, 0x88, 0xc6, 0xed, 0xfb, 0x1f, 0xc6, 0x21, 0x4d,
    0xb8, 0x9c, 0xfa, 0x04, 0xe8, 0x70, 0xe0, 0x88, 0x52, 0x2c, 0x11, 0x14, 0x64, 0x6e, 0xa3, 0x90, 0xc7, 0xa1, 0x5f,
    0xba, 0x62, 0xec, 0xe3, 0xbb, 0xa3, 0x22, 0x34, 0x0d, 0x01, 0x0c, 0x46, 0x8f, 0x3f, 0x41, 0x48, 0x71, 0xc1, 0xa7,
    0x13, 0xa6, 0x82, 0x48, 0xe1, 0xca, 0x84, 0xc3, 0x98, 0xb7, 0x89, 0x37, 0xfd, 0xa3, 0x83, 0x03, 0xbd, 0xc3, 0xba,
    0xc6, 0x25, 0x68, 0xfe, 0xc5, 0x06, 0xfa, 0x09, 0xd0, 0x70, 0x80, 0xe3, 0x01, 0x2f, 0x4d, 0x29, 0xce, 0x70, 0x35,
    0xe7, 0x9b, 0x32, 0xe0, 0x3b, 0xc3, 0x2e, 0x3e, 0x88, 0xfe, 0x33, 0x86, 0x49, 0xdc, 0xe7, 0x32, 0xc1, 0x92, 0x5e,
    0x5f, 0x9a, 0x17, 0x80, 0xeb, 0x23, 0xf3, 0x2a, 0xc5, 0xbc, 0x09, 0x60, 0xc8, 0x10, 0xaf, 0x9f, 0x98, 0xba, 0x8f,
    0xaa, 0x0c, 0xdd, 0x6a, 0x44, 0x6f, 0xed, 0xe3, 0x8d, 0x71, 0xc9, 0x52, 0x23, 0x73, 0xc7, 0x01, 0xd2, 0x87, 0x8a,
    0x8a, 0xcc, 0xe2, 0xfe, 0x33, 0x3a, 0x01, 0x55, 0x1c, 0xc3, 0xda, 0xaa, 0xd3, 0x93, 0x2f, 0x19, 0xc4, 0x79, 0x40,
    0x00, 0x1a, 0x27, 0x70, 0xff, 0x7a, 0xbe, 0xee, 0x64, 0x2c, 0xf7, 0x8d, 0x36, 0xfe, 0xa6, 0x57, 0x3c, 0x2c, 0x8d,
    0x9a, 0xf7, 0x53, 0xeb, 0x4d, 0x7f, 0x5f, 0x70, 0x1d, 0xd4, 0x14, 0x35, 0x87, 0xce, 0x69, 0x15, 0x4b, 0x1d, 0x34,
    0x01, 0x85, 0x2f, 0x1e, 0x03, 0x74, 0xd1, 0xfc, 0xdd, 0xa0, 0x94, 0xcb, 0xba, 0x85, 0x9a, 0x09, 0xe2, 0x39, 0x91,
    0x86, 0xa3, 0xe2, 0xc0, 0x12, 0x3b, 0xd5, 0x1e, 0x0f, 0x4d, 0xbf, 0x4c, 0xc8, 0x7b, 0xeb, 0x6d, 0x04, 0xf3, 0x35,
    0xc4, 0x58, 0x1c, 0xfc, 0x83, 0x95, 0xcc, 0xd3, 0x2f, 0x4c, 0x01, 0x91, 0x45, 0xa3, 0x2b, 0x42, 0xc7, 0x3b, 0xd4,
    0x40, 0x0f, 0xcc, 0xfd, 0xbd, 0x6a, 0x39, 0xf6, 0x7f, 0x2b, 0x11, 0x4b, 0x82, 0x13, 0x85, 0x3b, 0x37, 0x4e, 0xd9,
    0x25, 0xb3, 0x0e, 0x88, 0x64, 0xbd, 0xa0, 0x1e, 0xeb, 0x64, 0xdf, 0x3f, 0x77, 0xda, 0xf4, 0x2d, 0x04, 0xba, 0xc6,
    0x95, 0x38, 0xf5, 0xf2, 0xe5, 0x0a, 0x7e, 0x14, 0x9c, 0x04, 0x1f, 0x80, 0xf4, 0x00, 0x14, 0xca, 0x30, 0x2c, 0x77,
    0xb9, 0xd8, 0xf4, 0x76, 0x5d, 0x92, 0x65, 0x07, 0x49, 0xe8, 0x9b, 0xb4, 0xbd, 0xd3, 0x6b, 0xae, 0x04, 0xa7, 0xbd,
    0x43, 0xb8, 0x6e, 0xfa, 0x70, 0x40, 0x0d, 0xe2, 0x49, 0xf4, 0x48, 0x5b, 0xc1, 0x71, 0x27, 0x00, 0xf8, 0x14, 0xa0,
    0x41, 0x88, 0xd5, 0x90, 0x80, 0x6a, 0x17, 0xd9, 0x87, 0xe6, 0x6e, 0x4d, 0xea, 0xb3, 0xad, 0x1b, 0xdb, 0x86, 0x2c,
    0x06, 0x68, 0x9a, 0x6a, 0x08, 0x2a, 0x4e, 0x1d, 0x8b, 0x66, 0x47, 0x42, 0x42, 0xb4, 0x09, 0xfc, 0x57, 0x46, 0xb5,
    0x5e, 0x0d, 0x14, 0x33, 0x61, 0x1b, 0x14, 0x5d, 0x3b, 0xc8, 0x1d, 0x3d, 0xe5, 0xd0, 0x42, 0x04, 0x0d, 0x3a, 0xe6,
    0x23, 0x70, 0xe5, 0xc0, 0x5e, 0xe6, 0x90, 0x0f, 0x21, 0xae, 0x20, 0x71, 0x10, 0xfe, 0x37, 0x7e, 0xe3, 0x96, 0xe5,
    0xf4, 0xca, 0xb1, 0x7e, 0x8d, 0x22, 0x6a, 0x74, 0xbd, 0x69, 0x17, 0x9a, 0x03, 0x86, 0x42, 0xf9, 0xed, 0x43,
};

const uint8_t kSignature4096[512] = {
    0x19, 0xb5, 0xf2, 0x9c, 0x46, 0x7c, 0x5b, 0x65, 0x6b, 0xe9, 0x5d, 0xe8, 0x69, 0xe9, 0xef, 0x5d, 0x70, 0x28, 0x50,
    0xc4, 0x39, 0xd1, 0xe4, 0x59, 0x14, 0x78, 0x74, 0x0c, 0x32, 0x57, 0x0e, 0xf2, 0x9a, 0x17, 0xfe, 0xf6, 0x70, 0x30,
    0xb3, 0x8c, 0x57, 0x77, 0xed, 0x58, 0xf2, 0xec, 0x58, 0x52, 0x7a, 0xc6, 0x3a, 0xd5, 0x11, 0x2d, 0x4c, 0xe4, 0x76,
    0x82, 0x2e, 0x91, 0x52, 0xfa, 0xc9, 0x71, 0x9a, 0x30, 0x58, 0x81, 0x44, 0xf7, 0x7a, 0x20, 0xf8, 0x9e, 0xff, 0x2b,
    0xda, 0x2b, 0x1b, 0xc1, 0xb7, 0x03, 0xfb, 0x61, 0xb1, 0x1d, 0xf2, 0xfb, 0x94, 0x93, 0xc7, 0x1e, 0x27, 0x6f, 0x63,
    0x0d, 0x8e, 0x7b, 0x4c, 0x18, 0xd5, 0x2b, 0x46, 0xd4, 0x4f, 0x90, 0xe4, 0x62, 0xc0, 0x7c, 0xc9, 0x04, 0x5b, 0x06,
    0x55, 0xd8, 0x9c, 0x9a, 0x11, 0x04, 0x73, 0x6d, 0x1d, 0x85, 0xad, 0x99, 0x39, 0xa4, 0x17, 0xba, 0xdc, 0x30, 0xda,
    0xe6, 0x25, 0x12, 0x95, 0xc9, 0x18, 0x2e, 0x8c, 0x27, 0xed, 0x33, 0x69, 0x43, 0x0c, 0xe5, 0x08, 0xd0, 0xcf, 0x2d,
    0x6b, 0x63, 0xb3, 0x5a, 0x2b, 0x41, 0xd9, 0x4d, 0x27, 0x7d, 0xaf, 0xd0, 0x8d, 0x02, 0xcc, 0x15, 0x6d, 0x65, 0x24,
    0x99, 0xa5, 0x34, 0xa3, 0xcc, 0x96, 0xb4, 0xaf, 0x3a, 0x78, 0x53, 0x16, 0xc6, 0xd5, 0x16, 0x6e, 0xe6, 0x0c, 0xf6,
    0xd6, 0x65, 0x78, 0xe1, 0x8f, 0x92, 0x9e, 0x33, 0x47, 0x85, 0xb2, 0x88, 0xd5, 0x30, 0xee, 0x66, 0x11, 0xdf, 0x5a,
    0xff, 0x6d, 0x71, 0x3d, 0xaa, 0x7c, 0xd0, 0x30, 0x69, 0x84, 0x98, 0x8e, 0xa9, 0x0c, 0x18, 0x50, 0xed, 0xdf, 0x1b,
    0x7e, 0xed, 0x66, 0xa6, 0x7b, 0xe6, 0x6e, 0xfa, 0xff, 0x59, 0xf1, 0x84, 0x9d, 0x1e, 0x22, 0x12, 0xd5, 0x14, 0x71,
    0x2f, 0x8a, 0x3d, 0xf5, 0x18, 0x72, 0x7a, 0xf4, 0xbd, 0x0f, 0xf2, 0x68, 0x21, 0x8f, 0x73, 0x77, 0x3d, 0x62, 0x08,
    0x81, 0x0a, 0x4e, 0xc0, 0x93, 0x68, 0x85, 0x8c, 0x7c, 0x1d, 0x4e, 0x1e, 0xf7, 0x65, 0x02, 0x7a, 0x88, 0xb2, 0x1c,
    0x54, 0xbd, 0x2d, 0x54, 0xfd, 0x81, 0x46, 0x5a, 0x6d, 0x2b, 0xc5, 0x24, 0x2f, 0x62, 0x44, 0x86, 0xdd, 0xfa, 0x21,
    0x26, 0x12, 0x5c, 0xe6, 0xf6, 0xc7, 0xe6, 0x36, 0x2e, 0x6f, 0xd4, 0xbd, 0xec, 0x7a, 0x40, 0x7f, 0x83, 0xd5, 0x6c,
    0x70, 0x50, 0x79, 0xa6, 0x28, 0x6a, 0x55, 0x5f, 0xf4, 0x6d, 0xe5, 0xe4, 0x78, 0xdc, 0xb3, 0x52, 0xbf, 0x8c, 0xb9,
    0x06, 0x8e, 0x4a, 0x00, 0x56, 0x9d, 0xf6, 0x0d, 0xcb, 0x18, 0x1b, 0x71, 0xfd, 0x2a, 0xc7, 0xe1, 0x65, 0x43, 0xa4,
    0xb4, 0xf6, 0x25, 0x9f, 0x2a, 0x99, 0xa2, 0x0b, 0x21, 0x25, 0x06, 0x5d, 0x25, 0xfb, 0x50, 0x67, 0xb0, 0x58, 0xc7,
    0x36, 0xac, 0x88, 0xdf, 0x14, 0x3a, 0x76, 0x00, 0xfc, 0x04, 0xe2, 0x8f, 0x5b, 0x05, 0xc0, 0xa9, 0x82, 0xa6, 0x8f,
    0x82, 0xf9, 0x26, 0x65, 0xb7, 0xf3, 0x3f, 0x34, 0x09, 0xe1, 0x6f, 0xc0, 0x75, 0x7d, 0x3a, 0x30, 0xe5, 0x09, 0x91,
    0xc4, 0xd6, 0xaf, 0x5d, 0xe7, 0x0b, 0x0f, 0xcb, 0xab, 0x5b, 0xfa, 0xf6, 0x63, 0x75, 0x14, 0x8c, 0xa7, 0xec, 0x14,
    0x2b, 0x67, 0x10, 0xf3, 0x23, 0xd2, 0x5f, 0xf5, 0x6c, 0xd2, 0x1a, 0x0f, 0x6a, 0x18, 0x74, 0x6f, 0x15, 0x92, 0x4c,
    0x9f, 0x19, 0x83, 0x52, 0xe6, 0xb3, 0x2b, 0x8f, 0x20, 0xd6, 0x69, 0xde, 0x65, 0x3e, 0xe5, 0xb8, 0x11, 0xd4, 0x2c,
    0x4b, 0xf5, 0xb4, 0x5f, 0x0b, 0xe9, 0x06, 0xba, 0x75, 0xf2, 0x78, 0x02, 0x69, 0xb2, 0x3c, 0x51, 0x3b, 0x3c, 0x1e,
    0xd0, 0x6e, 0x7e, 0x10, 0xcc, 0xac, 0x7c, 0xc5, 0xeb, 0x34, 0x2b, 0x6b, 0xe7, 0x68, 0x5d, 0x95, 0xd2, 0x19,
};

const char kMessage1024[] = "VeloxOpt signed block, 1024-bit key";  // MD5 signed
const char kMessage4096[] = "VeloxOpt signed block, 4096-bit key";  // SHA-256 signed
const char kMessage1024Short[] = "short signature 126";             // SHA-256 signed;
                                                                    // signature starts 00

Bytes Md5Of(const char* text) {
  Md5Context ctx;
  Md5Init(&ctx);
  Md5Update(&ctx, text, std::strlen(text));
  Bytes out(16);
  Md5Final(&ctx, out.data());
  return out;
}

Bytes Sha256Of(const char* text) {
  Sha256Context ctx;
  Sha256Init(&ctx);
  Sha256Update(&ctx, text, std::strlen(text));
  Bytes out(32);
  Sha256Final(&ctx, out.data());
  return out;
}

// Record for a modulus of k = (bits + 7) / 8 bytes; the exponent is
// left-padded to k bytes.
Bytes KeyRecord(unsigned bits, const Bytes& modulus, const Bytes& exponent) {
  const size_t k = (bits + 7) / 8;
  Bytes r = {uint8_t(bits), uint8_t(bits >> 8)};
  auto field = [k](const Bytes& v) {
    Bytes f(k, 0);
    const size_t n = std::min(k, v.size());
    std::copy(v.end() - n, v.end(), f.end() - n);
    return f;
  };
  const Bytes n = field(modulus), e = field(exponent);
  r.insert(r.end(), n.begin(), n.end());
  r.insert(r.end(), e.begin(), e.end());
  return r;
}

const Bytes kE65537 = {0x01, 0x00, 0x01};

Bytes RealKey1024() { return KeyRecord(1024, Bytes(kModulus1024, kModulus1024 + 128), kE65537); }
Bytes RealKey4096() { return KeyRecord(4096, Bytes(kModulus4096, kModulus4096 + 512), kE65537); }

// With e = 1 the public operation is the identity, so any block below the
// modulus can be fed in as it is.
Bytes IdentityKey(unsigned bits) { return KeyRecord(bits, Bytes((bits + 7) / 8, 0xFF), {1}); }

struct Outcome {
  uint32_t code;
  uint32_t len;  // *inOutLen afterwards
  Bytes data;    // the first len bytes of the output buffer, when len fits
};

// Every buffer is a heap block of exactly its nominal size, so that the
// sanitizer build catches any read or write outside it.
Outcome Run1024(const Bytes& key, const Bytes& input, uint32_t capacity, bool bounded = true) {
  Bytes in(input), rec(key), out(capacity);
  uint32_t len = capacity;
  const uint32_t code = bounded ? RsaPublicDecrypt1024(in.size(), in.data(), rec.data(), rec.size(), out.data(), &len)
                                : RsaPublicDecrypt1024(in.size(), in.data(), rec.data(), out.data(), &len);
  Outcome o{code, len, {}};
  if (len <= capacity) o.data.assign(out.begin(), out.begin() + len);
  return o;
}

Outcome Run4096(const Bytes& key, const Bytes& input, uint32_t capacity, bool bounded = true) {
  Bytes in(input), rec(key), out(capacity);
  in.resize(512);
  uint32_t len = capacity;
  const uint32_t code = bounded ? RsaPublicDecrypt4096(rec.data(), rec.size(), in.data(), out.data(), &len)
                                : RsaPublicDecrypt4096(rec.data(), in.data(), out.data(), &len);
  Outcome o{code, len, {}};
  if (len <= capacity) o.data.assign(out.begin(), out.begin() + len);
  return o;
}

// ---------------------------------------------------------------------------
// Real signatures

TEST(RsaPublicDecrypt, RealSignaturesRecoverTheDigest) {
  for (bool bounded : {true, false}) {
    SCOPED_TRACE(bounded ? "with record length" : "record trusted");
    Outcome o = Run1024(RealKey1024(), Bytes(kSignature1024, kSignature1024 + 128), 64, bounded);
    EXPECT_EQ(o.code, kRsaOk);
    EXPECT_EQ(o.data, Md5Of(kMessage1024));

    o = Run4096(RealKey4096(), Bytes(kSignature4096, kSignature4096 + 512), 64, bounded);
    EXPECT_EQ(o.code, kRsaOk);
    EXPECT_EQ(o.data, Sha256Of(kMessage4096));
  }
}

TEST(RsaPublicDecrypt, ShortInputIsTakenAtItsLength) {
  ASSERT_EQ(kSignature1024Short[0], 0x00);
  const Bytes full(kSignature1024Short, kSignature1024Short + 128);
  const Bytes stripped(full.begin() + 1, full.end());
  for (const Bytes* in : {&full, &stripped}) {
    const Outcome o = Run1024(RealKey1024(), *in, 32);
    EXPECT_EQ(o.code, kRsaOk) << in->size() << " bytes";
    EXPECT_EQ(o.data, Sha256Of(kMessage1024Short));
  }
}

TEST(RsaPublicDecrypt, TamperedSignatureIsRejected) {
  Bytes sig(kSignature1024, kSignature1024 + 128);
  sig[64] ^= 0x01;
  EXPECT_EQ(Run1024(RealKey1024(), sig, 64).code, kRsaDataError);

  Bytes sig4(kSignature4096, kSignature4096 + 512);
  sig4[511] ^= 0x80;
  EXPECT_EQ(Run4096(RealKey4096(), sig4, 64).code, kRsaDataError);
}

TEST(RsaPublicDecrypt, InputNotBelowModulus) {
  const Bytes n1(kModulus1024, kModulus1024 + 128);
  Bytes above1 = n1;
  above1.back() += 1;  // the moduli are odd, so this does not wrap
  EXPECT_EQ(Run1024(RealKey1024(), n1, 64).code, kRsaDataError);
  EXPECT_EQ(Run1024(RealKey1024(), above1, 64).code, kRsaDataError);
  EXPECT_EQ(Run1024(RealKey1024(), Bytes(128, 0xFF), 64).code, kRsaDataError);

  const Bytes n4(kModulus4096, kModulus4096 + 512);
  EXPECT_EQ(Run4096(RealKey4096(), n4, 64).code, kRsaDataError);
  EXPECT_EQ(Run4096(RealKey4096(), Bytes(512, 0xFF), 64).code, kRsaDataError);
}

TEST(RsaPublicDecrypt, InputLongerThanModulusIn1024Form) {
  // The length is checked before the value: even a leading zero byte that
  // leaves the value small is too long.
  Bytes longer(1, 0x00);
  longer.insert(longer.end(), kSignature1024, kSignature1024 + 128);
  Outcome o = Run1024(RealKey1024(), longer, 64);
  EXPECT_EQ(o.code, kRsaLengthError);
  EXPECT_EQ(o.len, 64u);

  const Bytes key512 = IdentityKey(512);
  EXPECT_EQ(Run1024(key512, Bytes(65, 0x00), 64).code, kRsaLengthError);
}

// ---------------------------------------------------------------------------
// Block type 1 layout, through identity keys so that each block is the input.

struct PaddingCase {
  const char* name;
  Bytes block;
  uint32_t capacity;
  uint32_t code;
  uint32_t lenAfter;
  size_t dataLen;  // when accepted: the data are the last dataLen block bytes
};

Bytes Block(size_t k, size_t ffCount, uint8_t separator = 0x00) {
  Bytes b(k);
  b[0] = 0x00;
  b[1] = 0x01;
  size_t i = 2;
  for (; i < 2 + ffCount && i < k; ++i) b[i] = 0xFF;
  if (i < k) b[i++] = separator;
  for (uint8_t v = 0x11; i < k; ++i, v += 0x13) b[i] = v;
  return b;
}

std::vector<PaddingCase> PaddingCases(size_t k) {
  const uint32_t K = uint32_t(k);
  std::vector<PaddingCase> c;
  c.push_back({"eight FF accepted", Block(k, 8), K, kRsaOk, K - 11, k - 11});
  c.push_back({"seven FF, data fit", Block(k, 7), K, kRsaDataError, K - 10, 0});
  c.push_back({"seven FF, data do not fit", Block(k, 7), K - 11, kRsaLengthError, K - 11, 0});
  c.push_back({"FF up to the last byte, then 00", Block(k, k - 3), 16, kRsaOk, 0, 0});
  Bytes allFf = Block(k, k - 3);
  allFf[k - 1] = 0xFF;
  c.push_back({"FF through the last byte", allFf, 16, kRsaDataError, 16, 0});
  Bytes lastOne = Block(k, k - 3);
  lastOne[k - 1] = 0x01;
  c.push_back({"FF run, last byte 01", lastOne, 16, kRsaDataError, 16, 0});
  c.push_back({"20 data bytes, capacity 16", Block(k, k - 23), 16, kRsaLengthError, 16, 0});
  c.push_back({"20 data bytes, capacity 20", Block(k, k - 23), 20, kRsaOk, 20, 20});
  c.push_back({"separator not zero", Block(k, 8, 0x55), K, kRsaDataError, K, 0});
  Bytes first = Block(k, 8);
  first[0] = 0x01;
  c.push_back({"first byte not zero", first, K, kRsaDataError, K, 0});
  Bytes type2 = Block(k, 8);
  type2[1] = 0x02;
  c.push_back({"block type 2", type2, K, kRsaDataError, K, 0});
  Bytes broken = Block(k, k - 23);
  broken[6] = 0xFE;
  c.push_back({"FF run broken early", broken, K, kRsaDataError, K, 0});
  return c;
}

struct Form {
  const char* name;
  unsigned bits;
  bool is4096;
};

TEST(RsaPublicDecrypt, BlockType1Layout) {
  const Form forms[] = {
      {"1024 form, 1024-bit key", 1024, false},
      {"1024 form, 512-bit key", 512, false},
      {"1024 form, 1020-bit key", 1020, false},
      {"4096 form", 4096, true},
  };
  for (const Form& f : forms) {
    const size_t k = (f.bits + 7) / 8;
    const Bytes key = IdentityKey(f.bits);
    for (const PaddingCase& pc : PaddingCases(k)) {
      SCOPED_TRACE(std::string(f.name) + ": " + pc.name);
      const Outcome o = f.is4096 ? Run4096(key, pc.block, pc.capacity) : Run1024(key, pc.block, pc.capacity);
      EXPECT_EQ(o.code, pc.code);
      EXPECT_EQ(o.len, pc.lenAfter);
      if (pc.code == kRsaOk) {
        EXPECT_EQ(o.data, Bytes(pc.block.end() - pc.dataLen, pc.block.end()));
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Key records

TEST(RsaPublicDecrypt, KeySizeForTheForm) {
  const Bytes block4096 = Block(512, 8);
  struct Case {
    unsigned bits;
    uint32_t code;
  };
  const Case cases4096[] = {
      {4096, kRsaOk},          {4089, kRsaOk},  // k is what counts
      {4088, kRsaLengthError}, {1024, kRsaLengthError}, {4104, kRsaLengthError}, {0, kRsaLengthError},
  };
  for (const Case& c : cases4096) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(Run4096(IdentityKey(c.bits), block4096, 512).code, c.code);
  }
  const Case cases1024[] = {{1032, kRsaLengthError}, {2048, kRsaLengthError}, {4096, kRsaLengthError}};
  for (const Case& c : cases1024) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(Run1024(IdentityKey(c.bits), Block(128, 8), 512).code, c.code);
  }
}

TEST(RsaPublicDecrypt, TruncatedKeyRecordIsNotReadPastItsEnd) {
  const Bytes full1024 = RealKey1024();
  const Bytes sig1024(kSignature1024, kSignature1024 + 128);
  const Bytes full4096 = RealKey4096();
  const Bytes sig4096(kSignature4096, kSignature4096 + 512);
  for (size_t cut : {size_t(1), size_t(3), size_t(128), full1024.size() - 1}) {
    SCOPED_TRACE(cut);
    Bytes key(full1024.begin(), full1024.begin() + std::min(cut, full1024.size()));
    EXPECT_EQ(Run1024(key, sig1024, 64).code, kRsaLengthError);
  }
  for (size_t cut : {size_t(0), size_t(2), size_t(514), full4096.size() - 1}) {
    SCOPED_TRACE(cut);
    // A real allocation even when empty: only a null record is a data error.
    std::unique_ptr<uint8_t[]> key(new uint8_t[std::max<size_t>(cut, 1)]);
    std::copy(full4096.begin(), full4096.begin() + cut, key.get());
    uint8_t out[64];
    uint32_t len = sizeof out;
    Bytes in(sig4096);
    EXPECT_EQ(RsaPublicDecrypt4096(key.get(), cut, in.data(), out, &len), kRsaLengthError);
    EXPECT_EQ(len, 64u);
  }
}

TEST(RsaPublicDecrypt, DegenerateKeys) {
  // No modulus at all: nothing is below it.
  const Bytes empty = KeyRecord(0, {}, {});
  EXPECT_EQ(Run1024(empty, {}, 16).code, kRsaDataError);
  EXPECT_EQ(Run1024(empty, {0x00}, 16).code, kRsaLengthError);
  // A zero modulus must not reach the division.
  EXPECT_EQ(Run1024(KeyRecord(1024, Bytes(128, 0), kE65537), Block(128, 8), 256).code, kRsaDataError);
  EXPECT_EQ(Run4096(KeyRecord(4096, Bytes(512, 0), kE65537), Block(512, 8), 512).code, kRsaDataError);
  // Exponent 0 gives 1, which is no block.
  EXPECT_EQ(Run1024(KeyRecord(1024, Bytes(128, 0xFF), {0}), Block(128, 8), 256).code, kRsaDataError);
  // Modulus 1: everything is 0 mod 1, but only 0 is below it.
  EXPECT_EQ(Run1024(KeyRecord(8, {1}, {1}), {0}, 16).code, kRsaDataError);
  // Keys too small to hold any block.
  for (unsigned bits : {8u, 16u, 24u, 80u}) {
    SCOPED_TRACE(bits);
    const size_t k = (bits + 7) / 8;
    Bytes in(k, 0x00);
    if (k > 1) in[1] = 0x01;
    EXPECT_EQ(Run1024(IdentityKey(bits), in, 16).code, kRsaDataError);
  }
}

TEST(RsaPublicDecrypt, NullArguments) {
  const Bytes key = IdentityKey(1024);
  const Bytes in = Block(128, 8);
  uint8_t out[128];
  uint32_t len = sizeof out;
  EXPECT_EQ(RsaPublicDecrypt1024(in.size(), in.data(), nullptr, out, &len), kRsaDataError);
  EXPECT_EQ(RsaPublicDecrypt1024(in.size(), nullptr, key.data(), out, &len), kRsaDataError);
  EXPECT_EQ(RsaPublicDecrypt1024(in.size(), in.data(), key.data(), out, nullptr), kRsaDataError);
  EXPECT_EQ(RsaPublicDecrypt1024(in.size(), in.data(), key.data(), nullptr, &len), kRsaDataError);
  EXPECT_EQ(RsaPublicDecrypt4096(nullptr, in.data(), out, &len), kRsaDataError);
  EXPECT_EQ(RsaPublicDecrypt4096(IdentityKey(4096).data(), nullptr, out, &len), kRsaDataError);
  EXPECT_EQ(len, sizeof out);
  // No output buffer is fine while nothing is to be written.
  len = 0;
  EXPECT_EQ(RsaPublicDecrypt1024(in.size(), in.data(), key.data(), nullptr, &len), kRsaLengthError);
  EXPECT_EQ(len, 0u);
}

// Whatever the record and input, the call returns one of the three codes and
// stays within its buffers (which the sanitizer build checks).
TEST(RsaPublicDecrypt, ArbitraryRecordsAndInputs) {
  std::mt19937 rng(1234);
  auto bytes = [&](size_t n) {
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
  };
  for (int i = 0; i < 300; ++i) {
    const unsigned bits = rng() % 1100;
    const size_t k = (bits + 7) / 8;
    Bytes key = {uint8_t(bits), uint8_t(bits >> 8)};
    const Bytes body = bytes(2 * k);
    key.insert(key.end(), body.begin(), body.end());
    if (i % 3 == 0 && key.size() > 2) key.resize(2 + rng() % (key.size() - 2));
    // Mostly exactly k bytes of small value so the arithmetic runs.
    Bytes in = bytes(i % 5 == 0 ? rng() % (k + 2) : k);
    if (!in.empty() && i % 5 != 0) in[0] = 0;
    const uint32_t cap = rng() % 140;
    const Outcome o = Run1024(key, in, cap);
    ASSERT_TRUE(o.code == kRsaOk || o.code == kRsaDataError || o.code == kRsaLengthError) << o.code;
    if (o.code == kRsaLengthError) {
      ASSERT_EQ(o.len, cap);
    }
    if (o.code == kRsaOk) {
      ASSERT_LE(o.len, cap);
    }
  }
  // Full-size random exponents make these the slowest calls there are.
  for (int i = 0; i < 2; ++i) {
    const unsigned bits = 4089 + rng() % 8;
    Bytes key = {uint8_t(bits), uint8_t(bits >> 8)};
    const Bytes body = bytes(1024);
    key.insert(key.end(), body.begin(), body.end());
    Bytes in = bytes(512);
    in[0] = 0;
    const Outcome o = Run4096(key, in, 600);
    ASSERT_TRUE(o.code == kRsaOk || o.code == kRsaDataError) << o.code;
  }
}

// ---------------------------------------------------------------------------
// Multi-precision arithmetic

std::vector<Digit> Num(const std::string& hex, size_t cap) {
  std::string h = hex.size() % 2 ? "0" + hex : hex;
  Bytes b(h.size() / 2);
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(std::stoul(h.substr(2 * i, 2), nullptr, 16));
  std::vector<Digit> d(cap);
  EXPECT_TRUE(mp::FromBytes(d.data(), cap, b.data(), b.size())) << hex;
  return d;
}

std::string Hex(const std::vector<Digit>& a) {
  Bytes b(a.size() * 4);
  EXPECT_TRUE(mp::ToBytes(b.data(), b.size(), a.data(), a.size()));
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t x : b) {
    s += kDigits[x >> 4];
    s += kDigits[x & 15];
  }
  const size_t nz = s.find_first_not_of('0');
  return nz == std::string::npos ? "0" : s.substr(nz);
}

struct ModExpCase {
  const char* b;
  const char* e;
  const char* n;
  const char* expected;
};

// Expected values from an independent big-integer implementation.
const ModExpCase kModExpCases[] = {
    {"5", "0", "7", "1"},
    {"5", "0", "1", "0"},
    {"75bcd15", "3ade68b1", "1", "0"},
    {"0", "5", "61", "0"},
    {"2", "1", "61", "2"},
    {"3", "2", "f4243", "9"},
    {"3", "3", "f4243", "1b"},
    {"ffffffff", "ffffffff", "fffffffb", "400"},
    {"c9f2c9cd04674edea40000000", "10001", "1fffffffffffffff", "d6be68ac3d54839"},
    {"10000000000000005", "10000000003", "800000010000000000000001", "1c38031304dc6dc1c82e4568"},
    {"3f92edcf451a1afe878b33e968617959ce3f1f65a8de5271007814e8a25f2dd97f1cfb10f62827688de6a16a"
     "3b0d464138a62332553fc1ea36f17fd374c6a5387777330bdbd7210dff076ce2ef87b0b125ec1d7da0a6eb8c"
     "9ebd69fe29d76d4330f1446beab0c11fdecb91ce375bc8fbbcbde5c0994164d8399f767c45",
     "2adf561d802a759159fb7ff337f5cae3bf3729c619c60a3cab359eeefb015c33b2df1461aaf8eb18b9007451"
     "3021da8978206f5c6671e0c07e9e115e4b9e30691c238642ea126a1e48cc11d357c30d8b7628dbd25e63b229"
     "f1c4069545de11cc9dea959c212e9c82b1478c281d687c966c377b9aa2bb2edb20035b7399",
     "800000969a656aafd14125844d25deb354f46a6910acff0043892dfc254cb864ef901b932a7c18806a375391"
     "5c76f18a0585a01c4c7d6df0621aef57e4cc4132f7108e96f770c2263266aa3bb0cde917f7f35634f0e3cd97"
     "2e81d66d346c6e2ba02fdaa1ad864c44e049548e8a0a8c9632ea6928f6236bf2504b74ba4a0fe75d",
     "34ea808ae7a669cf8cd1b0a443ce9e2939fc5634421d2b209a39c2d653b352d718977c82df205de35d9069d1"
     "afc703ced100edb0f3035c4d4d0830f838ea086191100dfc7f7b226f3d7960f239993679337d7bf2fdc14e89"
     "e5b7452de97780a104f64f34ce527d448a08279ce9024b5b9f2210200815a5b4226cc50f50b7ecb2"},
    {"677fd139d84a1d3a5b8e8fb2bff29101f3001cee05da8467f06313fff9a01fe8419521fe0e979cf32d1634b4"
     "b465325278f845f57b3120df2f4d4c8650d7d13fb24891917b121dc54e5a3a26d18a669a5af84e6b4f596727"
     "10e6d8e6568068b9b52a43abad8d194a9892139600ddb74d",
     "1ba95a54767d5274c68deb5d403a960a8652dbd0e488b6c85ad3ba328332f05a5829681876531737f129c8c6"
     "d1ca4dc4edfde4163eff8b3fc177f1131e782196324f3e81f453324ef486ab739faba8272e50bd4eb52fa53c"
     "0bf64ef773ec28d00252f615d75b1e249419cf4d60597bdc5dbe44096b384309c9a937a68c8f95ef",
     "a02558fcc7c6d812d6f2efc4e613a365119cdccaf9b74f84ffcbf4217921e6c8b8e8f4eb3de08f9ec9837044"
     "692ba035707967025f02628eb07c30d5cd5061c9c5f319e834c1b69573ac59a355f2af41757905efa749692f"
     "21ff5eb6ed78f5d0960afe94bbdbb01dc14ed575e0730b3cc170c31c7eec61bbf9703c096fabb7b",
     "9975c3d90599574192cff4729c8b53e6fd29eb847295547a1e754a62586b6680962bf538f8c8efa0a1dbfb31"
     "32b441836204e5536f229688ca5306e3952ed119e36a9936c869e63aa1e3c44281bf0850d716d761f6d7923d"
     "3e088df4004d36e8cf4589bd95749869fe7358e8a7408ee46e8fc6fdce0050c929b2d1fdba62129"},
    {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffe",
     "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffe"},
};

TEST(Mp, ModExpMatchesReference) {
  for (size_t cap : {mp::kDigits1024, mp::kDigits4096}) {
    for (const ModExpCase& c : kModExpCases) {
      SCOPED_TRACE(testing::Message() << "cap " << cap << " b " << c.b << " e " << c.e);
      const auto b = Num(c.b, cap), e = Num(c.e, cap), n = Num(c.n, cap);
      std::vector<Digit> r(cap);
      ASSERT_TRUE(mp::ModExp(r.data(), b.data(), e.data(), n.data(), cap));
      EXPECT_EQ(Hex(r), c.expected);
      // In place.
      std::vector<Digit> inPlace = b;
      ASSERT_TRUE(mp::ModExp(inPlace.data(), inPlace.data(), e.data(), n.data(), cap));
      EXPECT_EQ(inPlace, r);
    }
  }
  std::vector<Digit> zero(mp::kDigits1024), r(mp::kDigits1024);
  EXPECT_FALSE(mp::ModExp(r.data(), zero.data(), zero.data(), zero.data(), zero.size()));
}

// Digits drawn from values that stress the quotient estimate: all ones, lone
// top bits, and their neighbours.
Digit StressDigit(std::mt19937& rng) {
  static const Digit kEdgeDigits[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF};
  return rng() % 3 == 0 ? Digit(rng()) : kEdgeDigits[rng() % 8];
}

TEST(Mp, DivModReconstructsDividend) {
  constexpr size_t kA = 2 * mp::kMaxDigits, kD = mp::kMaxDigits;
  std::mt19937 rng(42);
  for (int iter = 0; iter < 3000; ++iter) {
    const size_t nd = 1 + rng() % (iter < 2000 ? 6 : kD);
    const size_t na = rng() % (iter < 2000 ? 14 : kA + 1);
    std::vector<Digit> a(kA, 0), d(kD, 0);
    for (size_t i = 0; i < na; ++i) a[i] = StressDigit(rng);
    for (size_t i = 0; i < nd; ++i) d[i] = StressDigit(rng);
    if (d[nd - 1] == 0) d[nd - 1] = 1;
    if (iter % 4 == 0 && na > nd) {
      // Dividend top digits equal to the divisor's: the estimate starts at
      // or above the digit base.
      std::copy(d.begin(), d.begin() + nd, a.begin() + (na - nd));
    }

    std::vector<Digit> q(kA), r(kD);
    ASSERT_TRUE(mp::DivMod(q.data(), r.data(), a.data(), kA, d.data(), kD));
    ASSERT_LT(mp::Compare(r.data(), d.data(), kD), 0) << "iteration " << iter;

    // q * d + r == a, in capacity kA.
    std::vector<Digit> dWide(kA, 0), product(2 * kA);
    std::copy(d.begin(), d.end(), dWide.begin());
    mp::Multiply(product.data(), q.data(), dWide.data(), kA);
    uint64_t carry = 0;
    for (size_t i = 0; i < 2 * kA; ++i) {
      const uint64_t t = uint64_t(product[i]) + (i < kD ? r[i] : 0) + carry;
      product[i] = Digit(t);
      carry = t >> 32;
    }
    ASSERT_EQ(carry, 0u);
    ASSERT_TRUE(std::equal(a.begin(), a.end(), product.begin())) << "iteration " << iter;
    ASSERT_TRUE(std::all_of(product.begin() + kA, product.end(), [](Digit x) { return x == 0; }));
  }
}

TEST(Mp, DivModRefusesZeroDivisorAndOversizedCapacity) {
  std::vector<Digit> a(4, 7), d(4, 0), q(4, 9), r(4, 9);
  EXPECT_FALSE(mp::DivMod(q.data(), r.data(), a.data(), 4, d.data(), 4));
  EXPECT_EQ(q, std::vector<Digit>(4, 0));
  EXPECT_EQ(r, std::vector<Digit>(4, 0));
  std::vector<Digit> big(mp::kMaxDigits + 1, 1), rr(mp::kMaxDigits + 1);
  EXPECT_FALSE(mp::DivMod(nullptr, rr.data(), a.data(), 4, big.data(), big.size()));
}

bool Bit(const std::vector<Digit>& a, size_t i) { return i < 32 * a.size() && ((a[i / 32] >> (i % 32)) & 1); }

TEST(Mp, ShiftsMoveEveryBit) {
  std::mt19937 rng(3);
  const size_t cap = 5;
  std::vector<Digit> a(cap);
  for (auto& x : a) x = Digit(rng());
  for (size_t s : {0, 1, 7, 31, 32, 33, 64, 95, 159, 160, 161, 1000}) {
    SCOPED_TRACE(s);
    std::vector<Digit> l(cap), r(cap), inPlace = a;
    mp::ShiftLeft(l.data(), a.data(), cap, s);
    mp::ShiftRight(r.data(), a.data(), cap, s);
    for (size_t i = 0; i < 32 * cap; ++i) {
      ASSERT_EQ(Bit(l, i), i >= s && Bit(a, i - s)) << "left bit " << i;
      ASSERT_EQ(Bit(r, i), Bit(a, i + s)) << "right bit " << i;
    }
    mp::ShiftLeft(inPlace.data(), inPlace.data(), cap, s);
    EXPECT_EQ(inPlace, l);
    inPlace = a;
    mp::ShiftRight(inPlace.data(), inPlace.data(), cap, s);
    EXPECT_EQ(inPlace, r);
  }
}

TEST(Mp, ByteConversionLimits) {
  std::vector<Digit> a(2, 0xAAAAAAAA);
  // Leading zero bytes beyond the capacity are harmless; a value is not.
  const Bytes padded = {0, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  EXPECT_TRUE(mp::FromBytes(a.data(), 2, padded.data(), padded.size()));
  EXPECT_EQ(a, (std::vector<Digit>{0x9ABCDEF0, 0x12345678}));
  const Bytes tooBig = {0x01, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(mp::FromBytes(a.data(), 2, tooBig.data(), tooBig.size()));
  EXPECT_EQ(a, (std::vector<Digit>{0, 0}));
  EXPECT_TRUE(mp::FromBytes(a.data(), 2, nullptr, 0));

  a = {0x9ABCDEF0, 0x00345678};
  Bytes out(7, 0xEE);
  EXPECT_TRUE(mp::ToBytes(out.data(), out.size(), a.data(), 2));
  EXPECT_EQ(out, (Bytes{0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}));
  Bytes wide(11, 0xEE);
  EXPECT_TRUE(mp::ToBytes(wide.data(), wide.size(), a.data(), 2));
  EXPECT_EQ(wide, (Bytes{0, 0, 0, 0, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}));
  Bytes narrow(6, 0xEE);
  EXPECT_FALSE(mp::ToBytes(narrow.data(), narrow.size(), a.data(), 2));
  EXPECT_EQ(narrow, Bytes(6, 0));
}

}  // namespace
