// libFuzzer target: the PE parser and the whole signature check on arbitrary
// bytes. Self-contained (no generated sources), so it builds from the module's
// byte-level files alone (tests/fuzz/run.sh, or
// `cmake --build build-native --target fuzz_pe`):
//   clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. tests/fuzz/fuzz_pe.cpp
//     module/trust/peimage.cpp module/trust/sigverify.cpp module/formats/digest.cpp module/formats/rsa.cpp -o fuzz_pe
#include "module/trust/peimage.h"
#include "module/trust/sigverify.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace modsig;

class QuietSink final : public ErrorSink {
 public:
  void Report(SigErrorSource, SigError, uint32_t, int) override {}
};

// Key records of the right sizes. No signature made here verifies against
// them; what is fuzzed is the parsing and hashing around the RSA step.
std::vector<uint8_t> MakeRecord(unsigned bits) {
  const size_t k = bits / 8;
  std::vector<uint8_t> r(2 + 2 * k, 0);
  r[0] = uint8_t(bits);
  r[1] = uint8_t(bits >> 8);
  std::memset(r.data() + 2, 0xC5, k);
  r[2] |= 0x80;
  r[1 + k] |= 1;
  r[2 + 2 * k - 3] = 0x01;
  r[2 + 2 * k - 1] = 0x01;  // exponent 65537
  return r;
}

const SignatureKeys& Keys() {
  static const std::vector<uint8_t> small = MakeRecord(1024), large = MakeRecord(4096);
  static const AlgorithmKey alg = {1, {large.data(), large.size()}};
  static const SignatureKeys keys = {
      {small.data(), small.size()}, {small.data(), small.size()}, {small.data(), small.size()}, &alg, 1};
  return keys;
}

}  // namespace
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemorySource source(data, size);
  QuietSink sink;

  // The last byte picks the caller's buffer size and whether a verdict is
  // asked for, so the short-buffer and parse-only paths are reached too.
  const uint8_t knob = size ? data[size - 1] : 0;
  std::vector<uint8_t> buffer(knob & 0x80 ? (knob & 0x7F) * 4u : kDefaultInfoBufferSize);
  VerificationInfo info{};
  info.buffer = buffer.empty() ? nullptr : buffer.data();
  info.bufferSize = uint32_t(buffer.size());
  uint32_t verdict = 0;
  CheckImageSignature(source, Keys(), 0, sink, (knob & 1) ? nullptr : &verdict, &info);

  if (SignatureImage* image = SignatureImage::Open(source, sink)) {
    uint32_t sum = 0;
    ImageChecksum(*image, &sum);
    const HeaderFacts& f = image->Facts();
    if (f.resourceDirOffset) {
      uint8_t digest[16];
      ResourceDigest(*image, digest);
    }
    uint8_t block[kEmbeddedBlockSize];
    uint64_t at = 0;
    if (image->FindEmbeddedBlock(block, &at) == SignatureImage::BlockSearch::kFound && at + kEmbeddedBlockSize > size) {
      __builtin_trap();
    }
    SignatureImage::Close(image);
  }
  return 0;
}
