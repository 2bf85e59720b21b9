// velox_signer: signs modules for the module signature check and checks them.
//
//   velox_signer sign (--embedded | --cert KIND | --resource) --key PRIVATE.pem
//                [--openssl PATH] [--text N=STRING]... [--value8 N] [--expiry FILETIME]
//                [--record TYPE=HEX]... IN [OUT]
//   velox_signer verify --keys RECORDS [--now FILETIME] FILE
//   velox_signer checksum [--fix] FILE
//
// Digests, layout and checks are the module's own code (module/trust/peimage.h,
// module/trust/sigverify.h); only the private-key operation is left to openssl
// (pkeyutl -sign: block type 1 over the bytes we hand it). Every signed file
// is checked again with the signing key's public half before it is written.
//
// --embedded appends (or re-signs) the 664-byte block that ends where the
// certificate table begins. --cert KIND puts an entry of type 0xF000 with
// block kind KIND + 1 at the end of the certificate table, dropping earlier
// entries of that type; the table must close the file. --resource fills the
// module's RT_RCDATA resource 709, which must exist with 128 bytes. The PE
// checksum is brought up to date in every case.
//
// POSIX host tool: it runs openssl as a child process.

#include "module/trust/peimage.h"
#include "module/formats/rsa.h"
#include "module/trust/sigverify.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace modsig;
using Bytes = std::vector<uint8_t>;

namespace {

// The switch has no default; a value outside the listed ones falls through to the text at the end.
const char* ErrorName(SigError e) {
  switch (e) {
    case SigError::kOpenFailed:
      return "cannot open the file";
    case SigError::kNoMemory:
      return "out of memory";
    case SigError::kReadFailed:
      return "read failed";
    case SigError::kSeekFailed:
      return "seek failed";
    case SigError::kSizeFailed:
      return "cannot get the file size";
    case SigError::kResourceOutsideSection:
      return "resource data outside its section";
    case SigError::kResourceBeyondRawData:
      return "resource beyond the section's raw data";
    case SigError::kShortRead:
      return "file shorter than expected";
    case SigError::kBeyondEnd:
      return "range beyond the end of the file";
    case SigError::kNotPe:
      return "not a PE file";
    case SigError::kOptionalHeaderTooSmall:
      return "optional header too small";
    case SigError::kUnsupportedFormat:
      return "unsupported PE format";
    case SigError::kEntryLengthMismatch:
      return "entry length above the bytes read";
    case SigError::kEntryLengthInvalid:
      return "entry or record length invalid";
    case SigError::kEntryRevisionInvalid:
      return "entry revision invalid";
    case SigError::kEntryFormatInvalid:
      return "entry format invalid";
    case SigError::kCertTableMismatch:
      return "certificate table size does not match its entries";
    case SigError::kBufferTooSmall:
      return "entry larger than the buffer";
    case SigError::kSkipTooLong:
      return "skipped range longer than the hash buffer";
    case SigError::kTooManyEntries:
      return "too many certificate entries";
    case SigError::kHashAborted:
      return "hashing stopped";
  }
  return "unknown fault";
}

// Prints each fault the image code reports and leaves the decision to stop to the caller. Only
// kTooManyEntries has its argument printed.
class StderrSink final : public ErrorSink {
 public:
  void Report(SigErrorSource, SigError error, uint32_t arg, int) override {
    std::fprintf(stderr, "velox_signer: %s", ErrorName(error));
    if (error == SigError::kTooManyEntries) std::fprintf(stderr, " (%u)", arg);
    std::fprintf(stderr, "\n");
  }
};

// Ends the process with 2, the same code Usage returns, so 1 is left for verify's "no verdict".
// The callers rely on it not returning and carry on without an else.
[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "velox_signer: %s\n", message.c_str());
  std::exit(2);
}

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Die("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const Bytes& bytes) {
  // The bytes go to a sibling file that then takes the target's name, so a failed write leaves the
  // old file whole. Being in the same folder keeps both names on one file system, which rename
  // needs.
  const std::string tmp = path + ".signing";
  {
    // The inner block closes the stream, and so flushes it, before the rename.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) Die("cannot write " + tmp);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) Die("cannot replace " + path);
}

// Runs argv; returns its stdout. Dies when it cannot start or fails.
std::string Run(const std::vector<std::string>& argv) {
  // The child writes its stdout into the pipe and the parent collects it until end of file, then
  // asks for the exit status. The child's stderr is left alone, so openssl's own messages reach
  // the user.
  int fds[2];
  if (pipe(fds) != 0) Die("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) Die("fork failed");
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // execvp needs a null pointer to end the argument list.
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::fprintf(stderr, "velox_signer: cannot run %s: %s\n", args[0], std::strerror(errno));
    // Reached only when execvp failed. _exit skips the exit handlers and stdio buffers copied from
    // the parent, and the nonzero code makes the parent die.
    _exit(127);
  }
  // The parent must drop its copy of the write end, or read would never see end of file.
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  // An interrupted read is tried again. The pipe is emptied before waitpid, because a child
  // blocked on a full pipe would never exit.
  while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) out.append(buf, size_t(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal counts as failed too. The message uses argv[1], so callers pass at
  // least two elements.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die(argv[0] + " " + argv[1] + " failed");
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two digits make one byte, high digit first: "0aFF" gives 0x0A, 0xFF. An empty string gives no
// bytes.
Bytes FromHex(const std::string& hex) {
  if (hex.size() % 2) Die("odd number of hex digits");
  Bytes out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) Die("bad hex digit");
    out.push_back(uint8_t(hi * 16 + lo));
  }
  return out;
}

// Big-endian value left-padded (or stripped of leading zeros) to len bytes.
Bytes Fit(Bytes v, size_t len) {
  // Zeros are dropped only while the value is too long, so one that already fits keeps its own.
  // The exponent 01 00 01 fitted to 128 bytes becomes 125 zeros followed by those three.
  size_t lead = 0;
  while (lead < v.size() && v[lead] == 0 && v.size() - lead > len) ++lead;
  v.erase(v.begin(), v.begin() + long(lead));
  if (v.size() > len) Die("value longer than the key");
  v.insert(v.begin(), len - v.size(), 0);
  return v;
}

std::string g_openssl = "openssl";

// The public key record of a key file, from `openssl rsa -text`.
Bytes PublicRecord(const std::string& pem) {
  // Reads the modulus and exponent out of openssl's text form and packs them as the bit count in
  // two bytes, low byte first, then modulus and exponent, each big-endian and k bytes long. A
  // 1024-bit key gives 2 + 128 + 128 = 258 bytes.
  const std::string text = Run({g_openssl, "rsa", "-in", pem, "-noout", "-text"});
  const size_t m = text.find("modulus:");
  const size_t e = text.find("publicExponent:");
  if (m == std::string::npos || e == std::string::npos || e < m) Die("cannot read the key " + pem);
  std::string hex;
  // Starts behind the 8 characters of "modulus:". The colons, spaces and line breaks between the
  // digits are not hex and drop out.
  for (size_t i = m + 8; i < e; ++i) {
    if (HexValue(text[i]) >= 0) hex += text[i];
  }
  Bytes modulus = FromHex(hex);
  while (!modulus.empty() && modulus[0] == 0) modulus.erase(modulus.begin());
  if (modulus.empty()) Die("empty modulus in " + pem);
  // Counts the bits below the top byte, then those of the top byte up to its highest set one. With
  // 128 bytes and a top byte of 0xC0 that is 127 * 8 + 8 = 1024.
  unsigned bits = unsigned(modulus.size() - 1) * 8;
  for (uint8_t top = modulus[0]; top; top >>= 1) ++bits;
  const size_t k = (bits + 7) / 8;
  // Skips the 15 characters of "publicExponent:"; strtoull passes the blanks and stops behind the
  // decimal number.
  const unsigned long long exponent = std::strtoull(text.c_str() + e + 15, nullptr, 10);
  Bytes exp;
  // Each lower byte is taken first and pushed back by the next one, which gives big-endian order:
  // 65537 becomes 01 00 01.
  for (unsigned long long x = exponent; x; x >>= 8) exp.insert(exp.begin(), uint8_t(x));
  Bytes record = {uint8_t(bits), uint8_t(bits >> 8)};
  const Bytes n = Fit(modulus, k), ex = Fit(exp, k);
  record.insert(record.end(), n.begin(), n.end());
  record.insert(record.end(), ex.begin(), ex.end());
  return record;
}

// Block type 1 signature of payload with the private key.
Bytes Sign(const std::string& pem, const Bytes& payload) {
  // The payload and the signature pass through files, since openssl is given both by name. An
  // unset or empty TMPDIR means /tmp.
  const char* dir = std::getenv("TMPDIR");
  std::string base = std::string(dir && *dir ? dir : "/tmp") + "/velox_signer_XXXXXX";
  // mkstemp writes the final name over the X characters, so it needs a writable buffer with its
  // own terminator.
  std::vector<char> name(base.begin(), base.end());
  name.push_back(0);
  const int fd = mkstemp(name.data());
  if (fd < 0) Die("cannot make a temporary file");
  // Only the reserved name is needed; the stream below opens the file again.
  close(fd);
  const std::string in = name.data(), out = in + ".sig";
  {
    // The block closes the stream so that the whole payload is on disk before openssl reads it.
    std::ofstream f(in, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(payload.data()), std::streamsize(payload.size()));
  }
  // Run's return value is of no use here, as the signature goes to the -out file. Run dies on
  // failure, so the read below finds a finished file.
  Run({g_openssl, "pkeyutl", "-sign", "-inkey", pem, "-in", in, "-out", out});
  Bytes sig = ReadAll(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
  return sig;
}

// The image facts of bytes; dies when they are not a readable PE image.
class Image {
 public:
  // Holds the open image for one scope and closes it at the end. The signing routes that move
  // bytes open a new Image afterwards, so that hashing works on the new layout.
  explicit Image(const Bytes& bytes) : source_(bytes.data(), bytes.size()) {
    image_ = SignatureImage::Open(source_, sink_);
    if (!image_) Die("not a readable PE image");
  }
  ~Image() { SignatureImage::Close(image_); }
  SignatureImage* operator->() { return image_; }
  SignatureImage& operator*() { return *image_; }

 private:
  StderrSink sink_;
  MemorySource source_;
  SignatureImage* image_;
};

// Must come after every other change to the bytes, as the PE checksum covers the whole file. The
// sum is stored little-endian in its header field.
void FixChecksum(Bytes& bytes) {
  Image image(bytes);
  uint32_t sum = 0;
  if (!ImageChecksum(*image, &sum)) Die("cannot compute the checksum");
  StoreLe32(bytes.data() + image->Facts().checksumFieldOffset, sum);
}

// FILETIME counts 100 ns steps from 1601 and time() seconds from 1970. The first constant is the
// seconds between the two, the second the steps in a second.
uint64_t NowFileTime() { return (uint64_t(std::time(nullptr)) + 11644473600ull) * 10000000ull; }

// A record is a type, a length and the value, both numbers 16-bit little-endian. The length counts
// its own 4-byte head, so an 8-byte value is stored with length 12.
void AppendRecord(Bytes& records, uint16_t type, const Bytes& value) {
  // A longer value would wrap in the 16-bit length field.
  if (value.size() + 4 > 0xFFFF) Die("record too long");
  uint8_t h[4];
  StoreLe16(h, type);
  StoreLe16(h + 2, uint16_t(value.size() + 4));
  records.insert(records.end(), h, h + 4);
  records.insert(records.end(), value.begin(), value.end());
}

// UTF-8 to UTF-16LE with the terminating zero unit.
Bytes Utf16z(const std::string& s) {
  Bytes out;
  // Writes one UTF-16 unit, low byte first.
  auto unit = [&out](uint32_t u) {
    out.push_back(uint8_t(u));
    out.push_back(uint8_t(u >> 8));
  };
  for (size_t i = 0; i < s.size();) {
    // The lead byte gives the sequence length and the top bits of the code point. A stray
    // continuation byte (0x80 to 0xBF) matches no case and ends the run.
    const uint8_t c = uint8_t(s[i]);
    uint32_t cp;
    size_t n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      n = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      n = 4;
    } else
      Die("text is not UTF-8");
    // Must come before the loop, which would otherwise read past the end of a text cut off inside
    // a character.
    if (i + n > s.size()) Die("text is not UTF-8");
    // Each following byte adds six bits: E2 82 AC gives 0x20AC.
    for (size_t j = 1; j < n; ++j) cp = (cp << 6) | (uint8_t(s[i + j]) & 0x3F);
    // Code points above 16 bits become a surrogate pair. For 0x1F600 the rest is 0xF600, which
    // gives 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
    i += n;
  }
  unit(0);
  return out;
}

Bytes Le64(uint64_t v) {
  Bytes b(8);
  for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
  return b;
}

// Finds or makes room for the block, writes its fixed fields, checks that the search finds it,
// then hashes, signs and copies the signature in. The file grows only when it had no block yet.
void SignEmbedded(Bytes& bytes, const std::string& pem) {
  uint64_t at = 0;
  {
    Image image(bytes);
    // A copy, because the certificate directory fields are still used after the insertion below.
    const HeaderFacts f = image->Facts();
    uint8_t block[kEmbeddedBlockSize];
    // A block that is found is signed again in place, with `at` set by the search. Otherwise the
    // space is made here.
    if (image->FindEmbeddedBlock(block, &at) != SignatureImage::BlockSearch::kFound) {
      const uint64_t tableSize = (f.certTableOffset && f.certTableSize) ? f.certTableSize : 0;
      if (tableSize > bytes.size()) Die("certificate table larger than the file");
      // The block goes right before a table that closes the file: 10000 bytes with a 1000-byte
      // table put it at 9000, and without a table it goes at the end.
      at = bytes.size() - tableSize;
      if (at < f.headersEnd) Die("no room for the block behind the headers");
      // A table that starts before `at` and reaches past it would be split by the insertion. In
      // the example above, one at 8500 stops the run.
      if (tableSize && f.certTableOffset < at && at < uint64_t(f.certTableOffset) + tableSize) {
        Die("the certificate table is not where the block must end");
      }
      bytes.insert(bytes.begin() + long(at), kEmbeddedBlockSize, 0);
      if (tableSize && f.certTableOffset >= at) {
        // The insertion moved the table, so its directory entry must follow: 9000 becomes 9664.
        // The entry itself lies in the headers, before `at`, and has not moved.
        StoreLe32(bytes.data() + f.certDirEntryOffset, f.certTableOffset + kEmbeddedBlockSize);
      }
    }
  }
  uint8_t* block = bytes.data() + at;
  // Clears an earlier signature as well; the signature bytes stay zero until the new one is copied
  // in.
  std::memset(block, 0, kEmbeddedBlockSize);
  StoreLe32(block, kEmbeddedTagHead);
  StoreLe16(block + kEmbeddedAlgOffset, 1);
  StoreLe32(block + kEmbeddedTailOffset, kEmbeddedTagTail);

  Bytes payload(kEmbeddedDigestPrefix, kEmbeddedDigestPrefix + sizeof kEmbeddedDigestPrefix);
  {
    Image image(bytes);
    uint8_t check[kEmbeddedBlockSize];
    uint64_t found = 0;
    // Opens the finished layout anew and makes sure the search gives this very offset, or the
    // signature would land in a block the check does not read.
    if (image->FindEmbeddedBlock(check, &found) != SignatureImage::BlockSearch::kFound || found != at)
      Die("the block is not where the check looks");
    uint8_t digest[32];
    if (!EmbeddedBlockDigest(*image, at, digest)) Die("cannot hash the image");
    payload.insert(payload.end(), digest, digest + sizeof digest);
  }
  const Bytes sig = Sign(pem, payload);
  // A 4096-bit key gives 512 bytes. The test must precede the copy, which writes as many bytes as
  // the signature has.
  if (sig.size() != kEmbeddedSigSize) Die("the embedded block needs a 4096-bit key");
  std::memcpy(bytes.data() + at + kEmbeddedSigOffset, sig.data(), sig.size());
}

// Builds the entry with an empty signature, puts it at the end of the table, updates the
// directory, and only then hashes and signs. sigLen must be known beforehand because it fixes the
// layout.
void SignCert(Bytes& bytes, const std::string& pem, uint16_t blockKind, const Bytes& records, size_t sigLen) {
  // Keeps 4 + sigLen within the 16-bit field at offset 10.
  if (sigLen > 0xFFFF - 4) Die("key too long");
  // Eight bytes of certificate header (length, revision, type), then block kind and block length,
  // then the signature at 12 and the records behind it. With a 128-byte signature the records
  // begin at 140.
  Bytes entry(12 + sigLen);
  StoreLe16(entry.data() + 4, kCertificateRevision);
  StoreLe16(entry.data() + 6, kOwnCertificateType);
  StoreLe16(entry.data() + 8, blockKind);
  StoreLe16(entry.data() + 10, uint16_t(4 + sigLen));
  entry.insert(entry.end(), records.begin(), records.end());
  // The length is stored before padding: an entry without records and a 128-byte signature says
  // 140 and takes up 144 bytes.
  StoreLe32(entry.data(), uint32_t(entry.size()));
  entry.resize((entry.size() + 7) & ~size_t(7), 0);

  uint64_t entryAt = 0;
  {
    Image image(bytes);
    const HeaderFacts f = image->Facts();
    if (!f.certDirEntryOffset) Die("the optional header has no certificate-table entry");
    Bytes kept;
    uint64_t tableAt;
    if (f.certTableOffset && f.certTableSize) {
      tableAt = f.certTableOffset;
      if (tableAt % 8) Die("certificate table not 8-byte aligned");
      // The table is cut off and rebuilt below, so anything behind it would be lost.
      if (tableAt + f.certTableSize != bytes.size()) Die("the certificate table does not close the file");
      // Entries of other types are copied with their padding and keep their order. This has to
      // happen before the resize cuts them away.
      for (size_t i = 0; i < image->CertEntryCount(); ++i) {
        const CertEntry& e = image->Cert(i);
        if (e.type == kOwnCertificateType) continue;
        const uint64_t from = image->CertFileOffset(e);
        const uint64_t len = (uint64_t(e.length) + 7) & ~uint64_t(7);
        kept.insert(kept.end(), bytes.begin() + long(from), bytes.begin() + long(from + len));
      }
      bytes.resize(tableAt);
    } else {
      // With no table yet, the file is padded so that the new one starts on a multiple of 8: 1001
      // bytes become 1008.
      bytes.resize((bytes.size() + 7) & ~size_t(7), 0);
      tableAt = bytes.size();
    }
    bytes.insert(bytes.end(), kept.begin(), kept.end());
    entryAt = bytes.size();
    bytes.insert(bytes.end(), entry.begin(), entry.end());
    // The directory gets its new offset and size before the image is opened again for hashing.
    StoreLe32(bytes.data() + f.certDirEntryOffset, uint32_t(tableAt));
    StoreLe32(bytes.data() + f.certSizeFieldOffset, uint32_t(bytes.size() - tableAt));
  }
  uint8_t digest[16];
  {
    Image image(bytes);
    uint32_t unused = 0;
    if (!CertRouteDigest(*image, records.data(), records.size(), digest, &unused)) Die("cannot hash the image");
  }
  const Bytes sig = Sign(pem, Bytes(digest, digest + sizeof digest));
  // The entry was laid out for sigLen bytes; another length would leave a gap or run into the
  // records.
  if (sig.size() != sigLen) Die("unexpected signature length");
  std::memcpy(bytes.data() + entryAt + 12, sig.data(), sig.size());
}

// Overwrites bytes that already exist, so the layout stays as it is and one Image is enough for
// both the offset and the digest.
void SignResource(Bytes& bytes, const std::string& pem) {
  uint64_t at = 0;
  uint8_t digest[16];
  {
    Image image(bytes);
    if (!image->Facts().resourceDirOffset) Die("no RT_RCDATA resource 709 of 128 bytes to fill");
    at = image->Facts().resourceSignatureOffset;
    if (!ResourceDigest(*image, digest)) Die("cannot hash the image");
  }
  const Bytes sig = Sign(pem, Bytes(digest, digest + sizeof digest));
  // A 1024-bit key gives the 128 bytes the resource holds; a longer signature would overwrite what
  // follows it.
  if (sig.size() != kResourceSignatureSize) Die("the resource signature needs a 1024-bit key");
  std::memcpy(bytes.data() + at, sig.data(), sig.size());
}

int Usage() {
  std::fprintf(stderr,
               "usage: velox_signer sign (--embedded | --cert KIND | --resource) --key PRIVATE.pem\n"
               "                    [--openssl PATH] [--text N=STRING]... [--value8 N] [--expiry FILETIME]\n"
               "                    [--record TYPE=HEX]... IN [OUT]\n"
               "       velox_signer verify --keys RECORDS [--now FILETIME] FILE\n"
               "       velox_signer checksum [--fix] FILE\n");
  return 2;
}

// Base 0 lets the prefix choose: "16", "0x10" and "020" all give 16.
uint64_t Number(const std::string& s) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  // An empty string needs its own test, since *end is then the terminator as after a good number.
  // errno reports overflow and was cleared for that.
  if (s.empty() || *end || errno) Die("not a number: " + s);
  return v;
}

int CmdSign(const std::vector<std::string>& args) {
  enum { kNone, kEmbedded, kCert, kResource } route = kNone;
  unsigned kind = 1;
  std::string key;
  Bytes records;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument and moves i on, so the loop does not see the value as an option or a
    // file name.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) Die(a + " needs a value");
      return args[++i];
    };
    if (a == "--embedded")
      route = kEmbedded;
    else if (a == "--resource")
      route = kResource;
    else if (a == "--cert") {
      route = kCert;
      kind = unsigned(Number(value()));
      if (kind > 2) Die("--cert KIND is 0, 1 or 2");
    } else if (a == "--key")
      key = value();
    else if (a == "--openssl")
      g_openssl = value();
    else if (a == "--text") {
      const std::string& v = value();
      const size_t eq = v.find('=');
      // The '=' must be the second character, so the type is a single digit. Later ones belong to
      // the text: "4=a=b" stores "a=b" as type 4.
      if (eq != 1 || v[0] < '4' || v[0] > '7') Die("--text takes N=STRING with N from 4 to 7");
      AppendRecord(records, uint16_t(v[0] - '0'), Utf16z(v.substr(2)));
    } else if (a == "--value8")
      AppendRecord(records, 8, Le64(Number(value())));
    else if (a == "--expiry")
      AppendRecord(records, 9, Le64(Number(value())));
    else if (a == "--record") {
      const std::string& v = value();
      const size_t eq = v.find('=');
      if (eq == std::string::npos) Die("--record takes TYPE=HEX");
      // The type goes through Number and may be hex. Records are appended in command-line order
      // and stay in it.
      AppendRecord(records, uint16_t(Number(v.substr(0, eq))), FromHex(v.substr(eq + 1)));
    } else if (!a.empty() && a[0] == '-')
      Die("unknown option " + a);
    else
      files.push_back(a);
  }
  if (route == kNone || key.empty() || files.empty() || files.size() > 2) return Usage();
  // The other two routes have no place for records, so asking for them is an error instead of
  // being dropped without a word.
  if (route != kCert && !records.empty()) Die("records go only into a certificate-table entry");

  Bytes bytes = ReadAll(files[0]);
  const Bytes publicRecord = PublicRecord(key);
  // The record is 2 + 2k bytes, so half of it less one is the key length: 258 / 2 - 1 = 128.
  const size_t k = publicRecord.size() / 2 - 1;
  switch (route) {
    case kEmbedded:
      SignEmbedded(bytes, key);
      break;
    case kCert:
      // The block stores the kind plus one, while the check below compares with the kind as given.
      SignCert(bytes, key, uint16_t(kind + 1), records, k);
      break;
    case kResource:
      SignResource(bytes, key);
      break;
    case kNone:
      break;
  }
  // Comes after signing, which changed the bytes, and before the check, which so sees the file
  // exactly as it will be written.
  FixChecksum(bytes);

  // Check the result the way the module will, with the key in every slot.
  const AlgorithmKey alg = {1, {publicRecord.data(), publicRecord.size()}};
  const KeyRecord rec = {publicRecord.data(), publicRecord.size()};
  const SignatureKeys keys = {rec, rec, rec, &alg, 1};
  MemorySource source(bytes.data(), bytes.size());
  StderrSink sink;
  uint32_t verdict = 0;
  VerificationInfo info{};
  Bytes buffer(1u << 16);
  info.buffer = buffer.data();
  info.bufferSize = uint32_t(buffer.size());
  // The route just used must be the one that answers; a valid verdict of another kind does not
  // count.
  const uint32_t wantKind = route == kEmbedded   ? kSignatureKindEmbedded
                            : route == kResource ? kSignatureKindResource
                                                 : kind;
  if (!CheckImageSignature(source, keys, 0, sink, &verdict, &info) || verdict != kVerdictValid ||
      info.kind != wantKind) {
    Die("the signed file does not verify (verdict " + std::to_string(verdict) + ")");
  }
  // Reached only after the check passed. Without OUT the input file itself is replaced.
  WriteAll(files.size() == 2 ? files[1] : files[0], bytes);
  return 0;
}

// A records file as cmake/testkeys.cmake writes it.
struct LoadedKeys {
  Bytes first, second, resource, algorithm1;
  AlgorithmKey alg;
  SignatureKeys keys;
};

void LoadRecords(const std::string& path, LoadedKeys* out) {
  std::ifstream in(path);
  if (!in) Die("cannot read " + path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string slot, hex;
    // Blank lines and lines whose first word starts with '#' are skipped.
    if (!(ls >> slot) || slot[0] == '#') continue;
    ls >> hex;
    Bytes* target = slot == "first1024"      ? &out->first
                    : slot == "second1024"   ? &out->second
                    : slot == "resource1024" ? &out->resource
                    : slot == "algorithm1"   ? &out->algorithm1
                                             : nullptr;
    if (!target) Die("unknown key slot " + slot);
    *target = FromHex(hex);
  }
  // The pointers are taken after the last line is read, because each assignment may move a
  // vector's storage. A slot the file does not name gives a record of size zero.
  out->alg = {1, {out->algorithm1.data(), out->algorithm1.size()}};
  out->keys = {{out->first.data(), out->first.size()},
               {out->second.data(), out->second.size()},
               {out->resource.data(), out->resource.size()},
               &out->alg,
               1};
}

int CmdVerify(const std::vector<std::string>& args) {
  std::string records, file;
  // The current time stands unless --now replaces it, which lets an expiry be tested against a
  // chosen moment.
  uint64_t now = NowFileTime();
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--keys" && i + 1 < args.size())
      records = args[++i];
    else if (args[i] == "--now" && i + 1 < args.size())
      now = Number(args[++i]);
    else if (file.empty() && args[i][0] != '-')
      file = args[i];
    else
      return Usage();
  }
  if (records.empty() || file.empty()) return Usage();
  LoadedKeys keys;
  LoadRecords(records, &keys);
  const Bytes bytes = ReadAll(file);
  MemorySource source(bytes.data(), bytes.size());
  StderrSink sink;
  Bytes buffer(kDefaultInfoBufferSize);
  VerificationInfo info{};
  info.buffer = buffer.data();
  info.bufferSize = uint32_t(buffer.size());
  uint32_t verdict = 0;
  if (!CheckImageSignature(source, keys.keys, now, sink, &verdict, &info)) {
    std::printf("no verdict\n");
    return 1;
  }
  std::printf("verdict %u kind %u status %u\n", verdict, info.kind, info.status);
  // Any verdict returns 0, a bad one too, so scripts must read the printed line; 1 means the check
  // gave none.
  return 0;
}

int CmdChecksum(const std::vector<std::string>& args) {
  bool fix = false;
  std::string file;
  for (const std::string& a : args) {
    if (a == "--fix")
      fix = true;
    else if (file.empty() && a[0] != '-')
      file = a;
    else
      return Usage();
  }
  if (file.empty()) return Usage();
  Bytes bytes = ReadAll(file);
  uint32_t sum = 0, stored = 0;
  {
    Image image(bytes);
    stored = image->Facts().storedChecksum;
    if (!ImageChecksum(*image, &sum)) Die("cannot compute the checksum");
  }
  std::printf("stored 0x%08x computed 0x%08x\n", stored, sum);
  // The file is written only with --fix and only when the sums differ. The exit code is 0 whether
  // they agree or not.
  if (fix && sum != stored) {
    FixChecksum(bytes);
    WriteAll(file, bytes);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string cmd = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (cmd == "sign") return CmdSign(args);
  if (cmd == "verify") return CmdVerify(args);
  if (cmd == "checksum") return CmdChecksum(args);
  return Usage();
}
