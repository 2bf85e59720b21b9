// Throughput of our MD5 and SHA-256 over one 64 MiB buffer, in MB/s
// (10^6 bytes per second, the unit the comparison tools report).
//
//   digest_bench [--write FILE] [--rounds N]
//
// --write stores the buffer so that command-line tools can hash the very
// same bytes.
#include "module/formats/digest.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Must stay a multiple of 8, because Fill writes whole 8-byte words: 64 << 20 is 67,108,864 bytes,
// or 8,388,608 words.
constexpr size_t kBufferBytes = size_t(64) << 20;

// A splitmix64 generator with a fixed seed, so each run hashes the same bytes and prints the same
// digests. The words are stored in the machine's own byte order.
void Fill(std::vector<uint8_t>& buf) {
  uint64_t seed = 0x5EED5EED;
  for (size_t i = 0; i < buf.size(); i += 8) {
    uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    std::memcpy(&buf[i], &z, 8);
  }
}

// Keeps the fastest round, since interruptions can only slow a round down. A round of 0.1 s over
// 67,108,864 bytes counts as 671.1 MB/s. With rounds below 1, fn never runs and the result is 0.
template <typename Fn>
double BestMbps(int rounds, size_t bytes, Fn fn) {
  double best = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
    const double mbps = double(bytes) / dt.count() / 1e6;
    if (mbps > best) best = mbps;
  }
  return best;
}

std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const char* writePath = nullptr;
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--write") == 0 && i + 1 < argc) {
      writePath = argv[++i];
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
      // atoi gives 0 for text that is no number. At least one round must run, because the digests
      // printed below are filled in only by the timed calls.
      if (rounds < 1) rounds = 1;
    } else {
      std::fprintf(stderr, "usage: %s [--write FILE] [--rounds N]\n", argv[0]);
      return 2;
    }
  }

  std::vector<uint8_t> buf(kBufferBytes);
  Fill(buf);

  if (writePath) {
    FILE* f = std::fopen(writePath, "wb");
    // fclose is checked too, because buffered bytes may reach the disk only then and a full disk
    // can show up that late.
    if (!f || std::fwrite(buf.data(), 1, buf.size(), f) != buf.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "cannot write %s\n", writePath);
      return 1;
    }
  }

  uint8_t md5[16], sha[32];
  // A fresh context per round makes each round hash the buffer from the start, so md5 holds the
  // same digest whatever the round count. Init and Final are inside the measured time.
  const double md5Mbps = BestMbps(rounds, buf.size(), [&] {
    Md5Context ctx;
    Md5Init(&ctx);
    Md5Update(&ctx, buf.data(), buf.size());
    Md5Final(&ctx, md5);
  });
  const double shaMbps = BestMbps(rounds, buf.size(), [&] {
    Sha256Context ctx;
    Sha256Init(&ctx);
    Sha256Update(&ctx, buf.data(), buf.size());
    Sha256Final(&ctx, sha);
  });

  std::printf("md5_digest %s\n", Hex(md5, sizeof md5).c_str());
  std::printf("sha256_digest %s\n", Hex(sha, sizeof sha).c_str());
  std::printf("sha256_path %s\n", Sha256HardwareAvailable() ? "sha-extensions" : "portable");
  std::printf("md5_mbps %.1f\n", md5Mbps);
  std::printf("sha256_mbps %.1f\n", shaMbps);
  return 0;
}
