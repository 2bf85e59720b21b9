// The scrambled data-file container as the boot data reader takes it from a
// file, and the ranking table inside it: the header never points outside the
// file, the payload text is what the container holds, and the ranking
// arithmetic stays within its bands whatever the counts are.
//
// Input: the whole data file ("stsuglist.dat", "timerefer.dat").
#include "boottime/bootcore.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckShare(const std::vector<uint32_t>& buckets, uint64_t total, uint32_t seconds) {
  const uint32_t share = SlowerSharePercent(buckets, total, seconds);
  Check(share <= 100);
  const int32_t beat = MapBeatPercent(share);
  Check(beat >= 1 && beat <= 99);
  const int32_t stars = StarBarCountFor(beat);
  Check(stars >= 0 && stars <= 5);
  const BeatColour colour = BeatColourOf(beat);
  Check(colour == kBeatRed || colour == kBeatBlue || colour == kBeatGreen);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader takes the header with one read of its size.
  if (size < kContainerHeaderSize) return 0;
  const ContainerHeader header = ParseContainerHeader(data);
  if (!AcceptContainerHeader(header, size, kBootDataVersion)) return 0;
  Check(header.length > 0 && uint64_t(header.offset) + header.length <= size);

  // Exactly sized, as the reader allocates it, so that ASan sees an overrun.
  std::vector<uint8_t> payload(data + header.offset, data + header.offset + header.length);
  const uint8_t key = kBootDataKey;
  XorWithKey(payload.data(), payload.size(), &key, 1);
  std::string text;
  if (!ContainerPayloadText(payload.data(), payload.size(), text)) {
    Check(text.empty());
    return 0;
  }
  Check(text.size() < payload.size() && std::memchr(text.data(), 0, text.size()) == nullptr);

  // What the encoder writes of that text reads back the same.
  {
    const std::string file = EncodeContainer(text, &key, 1);
    const ContainerHeader again = ParseContainerHeader(reinterpret_cast<const uint8_t*>(file.data()));
    Check(AcceptContainerHeader(again, file.size(), kBootDataVersion));
    std::vector<uint8_t> p(file.begin() + again.offset, file.begin() + again.offset + again.length);
    XorWithKey(p.data(), p.size(), &key, 1);
    std::string back;
    Check(ContainerPayloadText(p.data(), p.size(), back) && back == text);
  }

  // The text widens byte by byte here; the DLL goes through the ANSI code
  // page, which changes no ASCII delimiter or digit.
  std::wstring wide(text.begin(), text.end());
  for (wchar_t& c : wide) c = wchar_t(static_cast<unsigned char>(c));
  std::vector<uint32_t> buckets;
  const uint64_t total = ParseRankRecords(wide, buckets);
  uint64_t sum = 0;
  for (uint32_t b : buckets) sum += b;
  Check(sum == total);
  const uint32_t n = uint32_t(buckets.size());
  for (uint32_t seconds : {0u, 1u, n / 2, n ? n - 1 : 0, n, n + 1, 0xFFFFFFFFu}) CheckShare(buckets, total, seconds);
  return 0;
}
