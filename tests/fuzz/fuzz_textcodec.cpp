// Base64 and the scrambling over arbitrary bytes: no read or write outside the
// buffers, and the properties callers rely on.
//
// Input: one byte that picks the output room and the shift, then the text.
#include "module/formats/textcodec.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  // Ample room: at most 3 bytes per 4 characters plus the started byte.
  std::vector<uint8_t> ample(text.size() / 4 * 3 + 3);
  const int full = Base64Decode(text.data(), text.size(), ample.data(), ample.size());
  Check(full >= -1 && (full < 0 || size_t(full) <= text.size()));

  // Tight room (exactly sized on the heap so ASan sees every overrun): the
  // result either fails or agrees, and one byte beyond the result is enough.
  if (pick > 0) {
    std::vector<uint8_t> tight(pick);
    const int got = Base64Decode(text.data(), text.size(), tight.data(), tight.size());
    if (got >= 0) Check(got == full && std::memcmp(tight.data(), ample.data(), size_t(got)) == 0);
    if (full >= 0 && size_t(pick) > size_t(full)) Check(got == full);
  }

  // The NUL-terminated form stops at the first NUL of the same bytes.
  {
    std::vector<uint8_t> out(ample.size());
    Base64Decode(text.c_str(), out.data(), out.size());
  }

  // Whatever decodes re-encodes into exactly sized room and decodes back.
  if (full > 0) {
    const size_t n = size_t(full);
    std::vector<char> encoded((n + 2) / 3 * 4 + 1);
    Check(Base64Encode(ample.data(), n, encoded.data(), encoded.size()) == int(encoded.size() - 1));
    Check(Base64Encode(ample.data(), n, encoded.data(), encoded.size() - 1) == -1);
    std::vector<uint8_t> again(n + 1);
    Check(Base64Decode(encoded.data(), again.data(), again.size()) == full);
    Check(std::memcmp(again.data(), ample.data(), n) == 0);
  }

  const int shift = int(int8_t(pick)) * 1000003;
  std::string out;
  UnscrambleText(text, shift, out);
  Check(full > 0 ? out.size() == size_t(full) : out.empty());

  const std::string scrambled = ScrambleText(text, shift);
  Check(text.empty() == scrambled.empty());
  Check(UnscrambleText(scrambled, shift) == text);
  return 0;
}
