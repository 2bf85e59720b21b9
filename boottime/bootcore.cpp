/*
 * Turns boot-time bytes and text into records and figures, without touching files or keeping state
 * between calls. A container is read by parsing and accepting its header, undoing the XOR and then
 * taking the text; EncodeContainer goes the other way. Rank text becomes buckets and a total, from
 * which the share of slower boots is worked out. Process log lines and records are parsed
 * separately from the linking of parents and the reckoning of costs. ParseRankRecords and
 * SplitProcLogLines append to the caller's vector, so it must be empty if old entries are not
 * wanted.
 */
#include "boottime/bootcore.h"

#include <cmath>
#include <cstdlib>
#include <map>

namespace {

// Put together byte by byte, so p needs no alignment and the host's byte order does not matter.
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLe32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

// Like _wtoi: blanks, a sign, digits; anything else stops; no digits give 0.
int32_t WideToInt(const std::wstring& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == L' ' || s[i] == L'\t' || s[i] == L'\r' || s[i] == L'\n')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == L'-' || s[i] == L'+')) negative = s[i++] == L'-';
  // The value is held at one past the int32 maximum, so that a negative number can reach
  // -2147483648; a positive one is brought down to 2147483647 at the end. Capping at every digit
  // keeps the 64-bit value from overflowing.
  int64_t v = 0;
  for (; i < s.size() && s[i] >= L'0' && s[i] <= L'9'; ++i) {
    v = v * 10 + (s[i] - L'0');
    if (v > 0x7FFFFFFFLL) v = 0x80000000LL;  // saturate, as the runtime does
  }
  if (negative) v = -v;
  if (v > 0x7FFFFFFFLL) v = 0x7FFFFFFFLL;
  return int32_t(v);
}

// Every field is kept, empty ones included: "4," is a record of two fields.
void Split(const std::wstring& text, const std::wstring& delimiter, std::vector<std::wstring>& out) {
  // The delimiter must not be empty, or the search would stay in place forever. At least one field
  // is added, an empty one for empty text.
  size_t start = 0;
  for (;;) {
    size_t at = text.find(delimiter, start);
    if (at == std::wstring::npos) {
      out.push_back(text.substr(start));
      return;
    }
    out.push_back(text.substr(start, at - start));
    start = at + delimiter.size();
  }
}

// Decimal digits after `key`'s first occurrence; 0 when missing. `fraction`
// (when given) gets the first three digits after a '.' as milliseconds.
uint64_t NumberAfter(const std::wstring& text, const wchar_t* key, uint32_t* fraction = nullptr) {
  size_t at = text.find(key);
  if (at == std::wstring::npos) return 0;
  size_t i = at + std::char_traits<wchar_t>::length(key);
  while (i < text.size() && text[i] == L' ') ++i;
  uint64_t v = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    // Stops before a digit that could overflow and returns what has been read so far.
    if (v > (UINT64_MAX - 9) / 10) break;
    v = v * 10 + uint64_t(text[i] - L'0');
  }
  // Short fractions are filled up and long ones cut: ".5" gives 500, ".12345" gives 123. Without a
  // '.' or without the key, *fraction keeps its old value.
  if (fraction && i < text.size() && text[i] == L'.') {
    uint32_t ms = 0;
    int digits = 0;
    for (++i; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
      if (digits < 3) ms = ms * 10 + uint32_t(text[i] - L'0'), ++digits;
    }
    while (digits > 0 && digits < 3) ms *= 10, ++digits;
    *fraction = ms;
  }
  return v;
}

}  // namespace

// Needs 12 readable bytes: offset, version and length, each little-endian.
ContainerHeader ParseContainerHeader(const uint8_t* header12) {
  ContainerHeader h;
  h.offset = Le32(header12);
  h.version = Le32(header12 + 4);
  h.length = Le32(header12 + 8);
  return h;
}

// Another version is not refused by itself, but its length must then be smaller than the file. The
// sum is made in 64 bits so it cannot wrap: offset 12 and length 100 fit a file of 112 bytes, not
// one of 111.
bool AcceptContainerHeader(const ContainerHeader& header, uint64_t fileSize, uint32_t expectedVersion) {
  if (header.length == 0) return false;
  if (header.version != expectedVersion && uint64_t(header.length) >= fileSize) return false;
  return uint64_t(header.offset) + header.length <= fileSize;
}

// XOR undoes itself, so the same call encodes and decodes. A missing or empty key leaves the data
// as it is.
void XorWithKey(uint8_t* data, size_t length, const uint8_t* key, size_t keyLength) {
  if (!data || !key || keyLength == 0) return;
  for (size_t i = 0; i < length; ++i) data[i] ^= key[i % keyLength];
}

// Expects the payload already decoded. The last byte must be zero, which keeps the assignment
// inside the buffer; the text ends at the first zero.
bool ContainerPayloadText(const uint8_t* payload, size_t length, std::string& text) {
  text.clear();
  if (!payload || length == 0 || payload[length - 1] != 0) return false;
  text.assign(reinterpret_cast<const char*>(payload));
  return true;
}

std::string EncodeContainer(const std::string& text, const uint8_t* key, size_t keyLength, uint32_t version) {
  std::string payload = text;
  // The terminator is added before the XOR, since the reader looks for it after decoding. "ab"
  // gives a payload of 3 bytes behind a plain 12-byte header.
  payload.push_back('\0');
  XorWithKey(reinterpret_cast<uint8_t*>(&payload[0]), payload.size(), key, keyLength);
  std::string out;
  PutLe32(out, uint32_t(kContainerHeaderSize));
  PutLe32(out, version);
  PutLe32(out, uint32_t(payload.size()));
  return out + payload;
}

// Keeps the records whose first field is "4": "4,10$$$4,5$$$7,1" appends 10 and 5 and returns 15.
// The total covers this call alone.
uint64_t ParseRankRecords(const std::wstring& text, std::vector<uint32_t>& buckets) {
  uint64_t total = 0;
  std::vector<std::wstring> records;
  Split(text, L"$$$", records);
  std::vector<std::wstring> fields;
  for (const std::wstring& record : records) {
    fields.clear();
    Split(record, L",", fields);
    if (fields.size() < 2 || fields[0] != L"4") continue;
    uint32_t count = uint32_t(WideToInt(fields[1]));
    buckets.push_back(count);
    total += count;
  }
  return total;
}

// Adds the buckets from index `seconds` up, its own included: {10, 20, 70} with total 100 and 1
// second gives 90. A time past the last bucket gives 10.
uint32_t SlowerSharePercent(const std::vector<uint32_t>& buckets, uint64_t total, uint32_t seconds) {
  if (seconds >= buckets.size() || total == 0) return 10;
  uint64_t slower = 0;
  for (size_t i = seconds; i < buckets.size(); ++i) slower += buckets[i];
  return uint32_t(slower * 100 / total);
}

int32_t MapBeatPercent(uint32_t share) {
  int32_t v = int32_t(share);
  // A share of 0xFFFFFFFF arrives here as -1 and gets 10; it must be tested before the clamp to
  // 1..99, which would make it 1.
  if (v == -1) return 10;
  if (v <= 0) return 1;
  if (v >= 100) return 99;
  return v;
}

// The count rises to 4 at 25..49 and falls again, so it needs the colour beside it: 12 and 85 both
// give one bar, but BeatColourOf makes them red and green.
int32_t StarBarCountFor(int32_t p) {
  if (p < 10) return 0;
  if (p < 15) return 1;
  if (p < 20) return 2;
  if (p < 25) return 3;
  if (p < 50) return 4;
  if (p < 60) return 3;
  if (p < 80) return 2;
  if (p < 90) return 1;
  if (p < 100) return 0;
  return 5;
}

BeatColour BeatColourOf(int32_t p) {
  if (p >= 60) return kBeatGreen;
  if (p >= 31) return kBeatBlue;
  return kBeatRed;
}

// Changes A to Z alone, so the result does not depend on the locale.
void AsciiLower(std::wstring& text) {
  for (wchar_t& c : text) {
    if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
  }
}

void ParseProcRecordText(const std::wstring& text, ProcRecord& r) {
  r.createTime = NumberAfter(text, L"CreateTime2:", &r.createMs);
  r.exitTime = NumberAfter(text, L"ExitTime2:", &r.exitMs);
  r.kernelTime = uint32_t(NumberAfter(text, L"KernalTime:"));
  r.userTime = uint32_t(NumberAfter(text, L"UserTime:"));
  // The first match counts and "ParentPID:" contains "PID:", so the process's own id must stand
  // earlier in the text.
  r.pid = uint32_t(NumberAfter(text, L"PID:"));
  r.parentPid = uint32_t(NumberAfter(text, L"ParentPID:"));
  r.path.clear();
  size_t at = text.find(L"Path:");
  // The path runs to the end of the text, so it must be the last field.
  if (at != std::wstring::npos) r.path = text.substr(at + 5);
  AsciiLower(r.path);
  // A closing '\n' is taken as the end of "\r\n", so two characters go; a lone '\n' leaves an
  // empty path.
  if (!r.path.empty() && r.path.back() == L'\n') r.path.resize(r.path.size() >= 2 ? r.path.size() - 2 : 0);
  r.isSystem32 = r.path.find(L"\\system32\\") != std::wstring::npos;
}

// The bytes are read as little-endian UTF-16, and an odd last byte is dropped. Input over the
// limit adds no lines.
void SplitProcLogLines(const uint8_t* bytes, size_t size, std::vector<std::u16string>& lines) {
  if (!bytes || size == 0 || size > kProcessLogByteLimit) return;
  std::u16string text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of(u"\r\n", start);
    if (end == std::u16string::npos) end = text.size();
    // Either line-end character separates and empty pieces are skipped, so "\r\n" makes no extra
    // line and blank lines vanish.
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::vector<ProcLink> LinkProcessParents(const std::vector<ProcIds>& records) {
  const size_t kNone = SIZE_MAX;
  std::map<uint32_t, size_t> byPid;
  for (size_t i = 0; i < records.size(); ++i) {
    // The first record of a repeated pid wins. Records with parent pid 0 are left out, so their
    // children get no link to them.
    if (records[i].parentPid != 0) byPid.emplace(records[i].pid, i);
  }
  std::vector<size_t> parentOf(records.size(), kNone);
  std::vector<ProcLink> links;
  for (size_t start = 0; start < records.size(); ++start) {
    size_t node = start;
    // Climbs from each record towards its ancestors and stops at one already linked, so a record
    // gets at most one parent.
    while (records[node].pid != 0 && records[node].parentPid != 0 && parentOf[node] == kNone) {
      auto found = byPid.find(records[node].parentPid);
      if (found == byPid.end()) break;
      const size_t parent = found->second;
      bool cycle = false;
      // Follows the links made so far up from the parent; meeting the node again means the new
      // link would close a ring. With 5 under 6 and 6 under 5, the first link is made and the
      // second refused. As no ring is let in, this walk ends.
      for (size_t up = parent; up != kNone; up = parentOf[up]) {
        if (up == node) {
          cycle = true;
          break;
        }
      }
      if (cycle) break;
      parentOf[node] = parent;
      links.push_back({node, parent});
      if (parentOf[parent] != kNone) break;
      node = parent;
    }
  }
  return links;
}

// Ticks are 100 ns, hence the 10000 for milliseconds: 2 of 10 ticks in a boot of 300000000 (30 s)
// give 6000. The result is at least 1.
uint32_t ProcessShareMs(uint32_t ownTicks, uint64_t allTicks, double bootTicks) {
  if (allTicks == 0) return 1;  // nothing used processor time: no share to divide
  double c = double(ownTicks) / double(allTicks) * bootTicks / 10000.0;
  // Written as a negation so that NaN is caught too.
  if (!(c >= 1.0)) return 1;
  if (c >= 4294967295.0) return 0xFFFFFFFFu;
  return uint32_t(c);
}

// The limit is the duration in whole seconds: a cost of 2500 at 1.6 s becomes 2000. Below half a
// second it rounds to 0 and the cost stays uncapped.
uint32_t CapByDuration(uint32_t cost, double seconds) {
  double whole = std::round(seconds);
  if (!(whole >= 1.0)) return cost;
  double cap = whole * 1000.0;
  if (double(cost) > cap) return cap >= 4294967295.0 ? cost : uint32_t(cap);
  return cost;
}

// Takes "path####cost" or "path####name####cost"; with any other field count value is left
// untouched.
bool ParseBootItemValue(const std::wstring& decoded, BootItemValue& value) {
  std::vector<std::wstring> fields;
  Split(decoded, L"####", fields);
  if (fields.size() != 2 && fields.size() != 3) return false;
  value.path = fields[0];
  value.name = fields.size() == 3 ? fields[1] : std::wstring();
  value.cost = WideToInt(fields.back());
  return true;
}

std::vector<std::wstring> SplitCommaList(const std::wstring& text) {
  std::vector<std::wstring> names;
  Split(text, L",", names);
  // Drops one empty name at the end, so "a,b," gives two names and empty text none; empty names in
  // the middle stay.
  if (names.back().empty()) names.pop_back();
  return names;
}

double WideToDouble(const std::wstring& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == L' ' || (s[i] >= L'\t' && s[i] <= L'\r'))) ++i;
  // The number's characters, narrowed for strtod (which reads the same form).
  std::string number;
  auto digits = [&]() {
    size_t n = 0;
    for (; i < s.size() && s[i] >= L'0' && s[i] <= L'9'; ++i, ++n) number.push_back(char(s[i]));
    return n;
  };
  if (i < s.size() && (s[i] == L'-' || s[i] == L'+')) number.push_back(char(s[i++]));
  size_t mantissa = digits();
  if (i < s.size() && s[i] == L'.') {
    number.push_back('.');
    ++i;
    mantissa += digits();
  }
  // Digits on either side of the '.' will do: ".5" and "5." are numbers, a lone "." or sign gives
  // 0.
  if (mantissa == 0) return 0;
  if (i < s.size() && (s[i] == L'e' || s[i] == L'E')) {
    size_t mark = i;
    const size_t kept = number.size();
    number.push_back('e');
    ++i;
    if (i < s.size() && (s[i] == L'-' || s[i] == L'+')) number.push_back(char(s[i++]));
    // An exponent mark without digits is taken back, so "3e+" reads as 3.
    if (digits() == 0) {
      number.resize(kept);
      i = mark;
    }
  }
  return std::strtod(number.c_str(), nullptr);
}

std::vector<TimeReferenceRecord> ParseTimeReferenceRecords(const std::wstring& text, bool windows7OrLater) {
  std::vector<TimeReferenceRecord> out;
  std::vector<std::wstring> records;
  Split(text, L"$$$", records);
  // The system picks which cost kind counts, and records of the other kind are skipped. "18,a,2.5"
  // gives 2500 ms on Windows 7 or later; "19,a" marks the name as listed on either.
  const wchar_t* costKind = windows7OrLater ? L"18" : L"17";
  std::vector<std::wstring> fields;
  for (const std::wstring& record : records) {
    fields.clear();
    Split(record, L",", fields);
    if (fields.size() == 3 && fields[0] == costKind) {
      TimeReferenceRecord r;
      r.name = fields[1];
      // Seconds as a float, as the table has always held them; a value
      // beyond the float range is no cost either.
      const double seconds = WideToDouble(fields[2]);
      if (seconds > 0 && seconds < 4294967.296) {
        // Going through float can shift the result: 2.3 becomes 2.29999995 and is cut to 2299 ms.
        // Rounding may also lift a value near the top, so the range is tested again before the
        // cast.
        const double ms = double(float(seconds)) * 1000.0;
        r.costMs = ms > 0 && ms < 4294967295.0 ? uint32_t(ms) : 0;
      }
      out.push_back(std::move(r));
    } else if (fields.size() == 2 && fields[0] == L"19") {
      TimeReferenceRecord r;
      r.name = fields[1];
      r.listed = true;
      out.push_back(std::move(r));
    }
  }
  return out;
}
