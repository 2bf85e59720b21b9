/*
 * Checks the MD5 and SHA-256 init, update and final calls against fixed digests, and the same data
 * against itself under different chunkings. DigestHex drives either algorithm through a set of
 * function pointers and returns lower-case hex that compares directly with the expected strings.
 * The parameterised tests run twice, once with the portable SHA-256 path forced and once without;
 * that switch takes no context, so it covers whatever is hashed until it is set back, and
 * ForcePortable ties it to a scope. The remaining tests compare chunkings and the two SHA-256
 * paths, or work on contexts directly to check reuse, wiping, the bit count and null arguments.
 */
#include "module/formats/digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The high nibble comes out first, so byte 0x1b becomes "1b"; with n of 0 the result is an empty
// string.
std::string Hex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

// One digest's three calls and its size.
template <class Context, size_t kSize>
struct Algorithm {
  // Plain function pointers let DigestHex run either algorithm, while kSize fixes the output
  // buffer's size at compile time.
  void (*init)(Context*);
  void (*update)(Context*, const void*, size_t);
  void (*final)(Context*, uint8_t*);
};
const Algorithm<Md5Context, 16> kMd5 = {Md5Init, Md5Update, Md5Final};
const Algorithm<Sha256Context, 32> kSha256 = {Sha256Init, Sha256Update, Sha256Final};

// Feeds `data` in chunks of the given sizes (cycled; not all zero); an empty
// list means one call for everything.
template <class Context, size_t kSize>
std::string DigestHex(const Algorithm<Context, kSize>& a, const void* data, size_t len,
                      const std::vector<size_t>& chunks) {
  Context ctx;
  a.init(&ctx);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Progress is counted in bytes, not chunks. With len 0 there is no update at all and final
  // follows init directly. A zero chunk moves only i, so a list made of zeros alone would never
  // finish.
  for (size_t i = 0, done = 0; done < len; ++i) {
    size_t n = chunks.empty() ? len : chunks[i % chunks.size()];
    // Cuts a chunk to what is left: len 200 with chunks {64, 1} runs 64, 1, 64, 1, 64, 1 and then
    // 5 instead of 64.
    if (n > len - done) n = len - done;
    a.update(&ctx, n ? p + done : nullptr, n);
    done += n;
  }
  uint8_t out[kSize];
  a.final(&ctx, out);
  return Hex(out, sizeof out);
}

std::string Md5Hex(const void* data, size_t len, const std::vector<size_t>& chunks = {}) {
  return DigestHex(kMd5, data, len, chunks);
}
std::string Sha256Hex(const void* data, size_t len, const std::vector<size_t>& chunks = {}) {
  return DigestHex(kSha256, data, len, chunks);
}
// The table's C strings convert to std::string here, so their length is found by strlen and the
// terminating zero is not hashed.
std::string Md5Hex(const std::string& s) { return Md5Hex(s.data(), s.size()); }
std::string Sha256Hex(const std::string& s) { return Sha256Hex(s.data(), s.size()); }

// Pattern used for the padding-boundary table; the expected digests were taken
// from md5sum and sha256sum over the same bytes.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  // As 31 is odd, the byte values repeat only after 256 positions. The lengths in the table stay
  // at 128 or below, so no two bytes of a message are equal and a misplaced one changes the
  // digest.
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 31 + 7);
  return v;
}

// splitmix64, little-endian bytes: the reference file for the md5sum and
// sha256sum comparison was written by the same generator.
std::vector<uint8_t> RandomBytes(size_t n, uint64_t seed) {
  std::vector<uint8_t> v(n);
  uint64_t word = 0;
  for (size_t i = 0; i < n; ++i) {
    // A new word is made for each 8 bytes. The seed is a by-value copy that advances here, so the
    // same seed gives the same bytes, and a shorter n gives a prefix of a longer run.
    if (i % 8 == 0) {
      uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      word = z ^ (z >> 31);
    }
    // Shifting instead of copying memory keeps the output the same on any host byte order: i = 10
    // takes bits 16 to 23 of the second word.
    v[i] = uint8_t(word >> (8 * (i % 8)));
  }
  return v;
}

// Restores automatic path selection however the test ends.
struct ForcePortable {
  // The destructor sets false, not the earlier value, so an inner object would also end the
  // forcing of an outer one. Keep at most one alive at a time, as the tests here do.
  explicit ForcePortable(bool force) { Sha256SetForcePortable(force); }
  ~ForcePortable() { Sha256SetForcePortable(false); }
};

struct TextVector {
  const char* text;
  const char* md5;
  const char* sha256;
};

// Digests are compared as text, so they must be written in lower case like the output of Hex.
const TextVector kTextVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"a", "0cc175b9c0f1b6a831c399e269772661", "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0",
     "f7846f55cf23e14eebeab5b4e1550cad5b509e3348fbc4efa3a1413d393cb650"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b",
     "71c480df93d6ae2f1efad1447c66c9525e316218cf51fc8d9ed832f2daf18b73"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f",
     "db4bfcbd4da0cd85a60c3c37d3fbd8805c77f15fc6b1fdfe614ee0a7c8fdb4c0"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a", "f371bc4a311f2b009eef952dd83ca80e2b60026c8e935592d0f9c308453c813e"},
    // 448 bits: the length field no longer fits behind the padding byte.
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    // 896 bits.
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopq"
     "rlmnopqrsmnopqrstnopqrstu",
     "03dd8807a93175fb062dfb55dc7d359c", "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
};

// The message of a row is Pattern(len). Padding adds one byte and the 8-byte length, so 55 is the
// longest message that fits one 64-byte block (55 + 1 + 8 = 64) and 56 needs a second. 119 and 120
// are the same pair one block later.
struct LengthVector {
  size_t len;
  const char* md5;
  const char* sha256;
};

// Around the point where the 8-byte length stops fitting in the last block.
const LengthVector kLengthVectors[] = {
    {1, "89e74e640b8c46257a29de0616794d5d", "ca358758f6d27e6cf45272937977a748fd88391db679ceda7dc7bf1f005ee879"},
    {55, "c9e512626618c9980ef21a96597af94c", "8aa994584139d128848eeebc4e815639ba5ab6e6e39574195a63ac4f14f7c43b"},
    {56, "ecde7caa08e9f5657c863df107cac60a", "ad574708f75c044c9b85de64cb568ee7711ff4f36448c6242f053ba8f6cc2b63"},
    {63, "2f0301069e1c40af7f6c8f843b1b13f2", "280ed3e8ff1df845b2e7dfe6ac6cee817bef20e783cc65abc41b818b4d2fe076"},
    {64, "b6bf87c24b1bc334e2541387a92b981b", "c6ab9724ade5b6a7a1edfffb12f3aa9181351355af8fd08c919952ad211339dd"},
    {65, "f168246f08b6134d66bd2a10343fa9f1", "788367c73c7ddf4c53f65e68cc0d943e6227ab55b0e78ba63ace822b1c6301c0"},
    {119, "d5dc3d8264de3aa24dee105910ee27fe", "3d610547d68216dedf7435a4fb6260353911f6b3fd3f18805ddb8be285d726fe"},
    {120, "bcc139b3848923904860d1eefd6e5923", "1f80156a804cb7862ad113e8200e9d74499723e7c7854d5f48776d3148e09656"},
    {127, "27670172396247fa5f68637f13f8933d", "192409cd280e14b743642ad1343fbd3e82d9305de72c078117745a679210cc3d"},
    {128, "3e85b70ffc8df5c735ecf2a8f14f1bee", "cc548ca2dec1f6fe4f58b2e27aa9c7521607df1130d140b55a4dad0665302356"},
};

// Both SHA-256 block functions must pass every vector; on a CPU without the
// extensions the two runs are the same and simply repeat.
class DigestVectors : public ::testing::TestWithParam<bool> {
 protected:
  // As a fixture member it is built before each test body and destroyed after it, so the chosen
  // path holds for the whole test and does not carry over into the next.
  ForcePortable force_{GetParam()};
};

TEST_P(DigestVectors, KnownTexts) {
  for (const TextVector& v : kTextVectors) {
    SCOPED_TRACE(v.text);
    EXPECT_EQ(Md5Hex(v.text), v.md5);
    EXPECT_EQ(Sha256Hex(v.text), v.sha256);
  }
}

TEST_P(DigestVectors, LengthsAroundBlockBoundaries) {
  for (const LengthVector& v : kLengthVectors) {
    SCOPED_TRACE(v.len);
    const std::vector<uint8_t> data = Pattern(v.len);
    EXPECT_EQ(Md5Hex(data.data(), data.size()), v.md5);
    EXPECT_EQ(Sha256Hex(data.data(), data.size()), v.sha256);
  }
}

TEST_P(DigestVectors, MillionA) {
  // 1000000 is 15625 * 64, so the data end exactly on a block boundary and the padding takes up a
  // block of its own.
  const std::string a(1000000, 'a');
  // In 1000-byte calls as well as in one: both cross block boundaries
  // differently.
  EXPECT_EQ(Md5Hex(a.data(), a.size()), "7707d6ae4e027c70eea2a935c2296f21");
  // 1000 is 15 * 64 + 40, so the first call leaves 40 bytes buffered and the second has to top
  // them up with 24 before it reaches whole blocks.
  EXPECT_EQ(Md5Hex(a.data(), a.size(), {1000}), "7707d6ae4e027c70eea2a935c2296f21");
  EXPECT_EQ(Sha256Hex(a.data(), a.size()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(Sha256Hex(a.data(), a.size(), {1000}), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Matches md5sum and sha256sum over the same few megabytes.
TEST_P(DigestVectors, RandomFileMatchesCommandLineTools) {
  const std::vector<uint8_t> data = RandomBytes(3 * 1024 * 1024 + 1237, 20240611);
  EXPECT_EQ(Md5Hex(data.data(), data.size()), "4025b98a40b5d76b9920cbbef38f9877");
  EXPECT_EQ(Sha256Hex(data.data(), data.size()), "4fbdbf5f454cb29da1bf4fabf2522e2ed1e100126be004e5d84f0ffd2fe35784");
  // 4093 bytes leave 61 in the buffer and the next byte makes 62. The 64-byte chunk then completes
  // one block and leaves 62 again, so the 70000-byte run starts its whole blocks 2 bytes into the
  // caller's data.
  EXPECT_EQ(Sha256Hex(data.data(), data.size(), {4093, 1, 64, 70000}),
            "4fbdbf5f454cb29da1bf4fabf2522e2ed1e100126be004e5d84f0ffd2fe35784");
}

INSTANTIATE_TEST_SUITE_P(Sha256Path, DigestVectors, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // The suffix tells the two runs apart in the test names: false is Auto,
                           // true is Portable.
                           return info.param ? std::string("Portable") : std::string("Auto");
                         });

TEST(Digest, SplitUpdatesEqualOneShot) {
  const std::vector<uint8_t> data = RandomBytes(700, 7);
  for (size_t len : {size_t(0), size_t(1), size_t(63), size_t(64), size_t(65), size_t(200), size_t(700)}) {
    const std::string md5 = Md5Hex(data.data(), len);
    const std::string sha = Sha256Hex(data.data(), len);
    // Every two-way split.
    for (size_t cut = 0; cut <= len; ++cut) {
      SCOPED_TRACE(testing::Message() << "len " << len << " cut " << cut);
      // The second entry is trimmed to the rest, so len 63 with cut 10 runs 10 and then 53. A cut
      // of 0 puts an empty call first, and a cut equal to len makes a single call.
      ASSERT_EQ(Md5Hex(data.data(), len, {cut, len}), md5);
      ASSERT_EQ(Sha256Hex(data.data(), len, {cut, len}), sha);
    }
    // Uneven chunk sequences, some straddling several blocks; a zero chunk
    // is passed as a null pointer.
    const std::vector<std::vector<size_t>> chunkLists = {{1},     {3, 5, 7},    {63},        {65},
                                                         {64, 1}, {13, 127, 2}, {129, 0, 31}};
    for (const auto& chunks : chunkLists) {
      // The first size is enough to name the list because no two lists start with the same one;
      // keep that so when adding another.
      SCOPED_TRACE(testing::Message() << "len " << len << " chunks from " << chunks[0]);
      EXPECT_EQ(Md5Hex(data.data(), len, chunks), md5);
      EXPECT_EQ(Sha256Hex(data.data(), len, chunks), sha);
    }
  }
}

TEST(Digest, HardwareAndPortableSha256Agree) {
  // Without the extensions both sides would take the same path and agreement would show nothing,
  // so the test is skipped rather than passed.
  if (!Sha256HardwareAvailable()) GTEST_SKIP() << "CPU lacks the SHA extensions";
  const std::vector<uint8_t> data = RandomBytes(1 << 20, 99);
  // Every length over the first few blocks, then a bulk run of many blocks
  // in a single call where the hardware path keeps its state in registers.
  for (size_t len = 0; len <= 300; ++len) {
    std::string portable, hardware;
    {
      // The inner scope ends the forcing before the next digest is taken. Without it both strings
      // would come from the portable path.
      ForcePortable f(true);
      portable = Sha256Hex(data.data(), len);
    }
    hardware = Sha256Hex(data.data(), len);
    ASSERT_EQ(portable, hardware) << "len " << len;
  }
  std::string portable;
  {
    ForcePortable f(true);
    portable = Sha256Hex(data.data(), data.size());
  }
  EXPECT_EQ(Sha256Hex(data.data(), data.size()), portable);
  // Unaligned start.
  {
    // Starting 3 bytes into the vector puts the 64-byte blocks off alignment, which would expose a
    // load that needs aligned input. The length drops by 3 to stay inside the data.
    ForcePortable f(true);
    portable = Sha256Hex(data.data() + 3, data.size() - 3);
  }
  EXPECT_EQ(Sha256Hex(data.data() + 3, data.size() - 3), portable);
}

TEST(Digest, Sha256FinalLeavesContextReadyForReuse) {
  Sha256Context ctx;
  Sha256Init(&ctx);
  Sha256Update(&ctx, "junk that must not leak", 23);
  uint8_t out[32];
  Sha256Final(&ctx, out);

  Sha256Context fresh;
  Sha256Init(&fresh);
  // Only named fields are compared. Neither context has an initialiser, so comparing the whole
  // struct would depend on bytes that Init may not write.
  EXPECT_EQ(std::memcmp(ctx.state, fresh.state, sizeof ctx.state), 0);
  EXPECT_EQ(ctx.count, 0u);

  // There is deliberately no Init before this second message: the known digest of "abc" comes out
  // only if Final restored the starting state.
  Sha256Update(&ctx, "abc", 3);
  Sha256Final(&ctx, out);
  EXPECT_EQ(Hex(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Digest, Md5FinalWipesContext) {
  Md5Context ctx;
  Md5Init(&ctx);
  Md5Update(&ctx, "secret", 6);
  uint8_t out[16];
  Md5Final(&ctx, out);
  // Unlike the SHA-256 context, this one must end up all zero, including the buffer that held the
  // text. Zero is not MD5's starting state, so another message needs Md5Init first.
  const Md5Context zero = {};
  EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof ctx), 0);
}

TEST(Digest, Md5BitCountCarriesIntoHighHalf) {
  Md5Context ctx;
  Md5Init(&ctx);
  // As if 2^29 - 1 bytes had been hashed: 63 of them are still buffered.
  ctx.count[0] = 0xFFFFFFF8u;
  ctx.count[1] = 0;
  Md5Update(&ctx, "x", 1);
  EXPECT_EQ(ctx.count[0], 0u);
  EXPECT_EQ(ctx.count[1], 1u);
  Md5Update(&ctx, "0123456789", 10);
  // Ten bytes add 80 bits to the low word, and the carried 1 must stay as it is.
  EXPECT_EQ(ctx.count[0], 80u);
  EXPECT_EQ(ctx.count[1], 1u);
}

TEST(Digest, NullArgumentsAreIgnored) {
  // A null context leaves nothing to compare, so these six calls pass simply by returning.
  Md5Init(nullptr);
  Md5Update(nullptr, "abc", 3);
  Md5Final(nullptr, nullptr);
  Sha256Init(nullptr);
  Sha256Update(nullptr, "abc", 3);
  Sha256Final(nullptr, nullptr);

  Md5Context m;
  Md5Init(&m);
  // Null data with a non-zero length must add nothing, neither bytes nor count, so the result is
  // the digest of the empty message.
  Md5Update(&m, nullptr, 100);
  uint8_t md5[16];
  Md5Final(&m, md5);
  EXPECT_EQ(Hex(md5, 16), "d41d8cd98f00b204e9800998ecf8427e");

  Sha256Context s;
  Sha256Init(&s);
  Sha256Update(&s, nullptr, 100);
  Sha256Final(&s, nullptr);  // digest dropped, context still reset
  Sha256Update(&s, "abc", 3);
  uint8_t sha[32];
  Sha256Final(&s, sha);
  EXPECT_EQ(Hex(sha, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
