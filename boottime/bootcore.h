// Byte- and text-level pieces of the boot data, without windows.h so that
// the native sanitizer build runs them too: the scrambled data-file
// container, the ranking arithmetic and the process-log records with their
// cost rule.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// --- Scrambled data-file container ------------------------------------------
//
// offset 0: payload offset, 4: version, 8: payload length (little-endian);
// the payload's bytes are XOR-ed with a key and end with a 0 byte.

// The container key byte is a build setting (VELOX_BOOTDATA_KEY); the tree's
// default is a test key of ours, which must match the data files in use.
#ifndef VELOX_BOOTDATA_KEY
#define VELOX_BOOTDATA_KEY 0x6B
#endif
inline constexpr uint8_t kBootDataKey = uint8_t(VELOX_BOOTDATA_KEY);
inline constexpr uint32_t kBootDataVersion = 1;
inline constexpr size_t kContainerHeaderSize = 12;

struct ContainerHeader {
  uint32_t offset = 0;
  uint32_t version = 0;
  uint32_t length = 0;
};

ContainerHeader ParseContainerHeader(const uint8_t* header12);
// A non-empty payload of the expected version, or one shorter than the file,
// that lies wholly inside the file.
bool AcceptContainerHeader(const ContainerHeader& header, uint64_t fileSize, uint32_t expectedVersion);
// XORs byte i with key[i % keyLength]; a NULL or empty key changes nothing.
void XorWithKey(uint8_t* data, size_t length, const uint8_t* key, size_t keyLength);
// The text of an unscrambled payload: false unless its last byte is 0.
bool ContainerPayloadText(const uint8_t* payload, size_t length, std::string& text);
// A container file of `text` (its terminating 0 included in the payload),
// the payload right after the header.
std::string EncodeContainer(const std::string& text, const uint8_t* key, size_t keyLength,
                            uint32_t version = kBootDataVersion);

// --- Ranking ------------------------------------------------------------------

// Parses "4,count,...$$$4,count$$$..." records into buckets (count per whole
// second). Returns the sum of the counts.
uint64_t ParseRankRecords(const std::wstring& text, std::vector<uint32_t>& buckets);
// Share, in percent, of the ranked machines that took `seconds` or longer;
// 10 beyond the table or when the counts add up to 0.
uint32_t SlowerSharePercent(const std::vector<uint32_t>& buckets, uint64_t total, uint32_t seconds);
// A share as a beat percentage: 1 to 99 (-1 gives 10).
int32_t MapBeatPercent(uint32_t share);
// Rating-bar count of a beat percentage.
int32_t StarBarCountFor(int32_t percent);

enum BeatColour { kBeatRed = 0, kBeatBlue = 1, kBeatGreen = 2 };
BeatColour BeatColourOf(int32_t percent);
// The one of three values that goes with the beat's colour.
template <class T>
T ByBeatColour(int32_t percent, T green, T blue, T red) {
  switch (BeatColourOf(percent)) {
    case kBeatGreen:
      return green;
    case kBeatBlue:
      return blue;
    default:
      return red;
  }
}

// --- Process-log records ------------------------------------------------------

struct ProcRecord {
  uint64_t createTime = 0;  // seconds since 1970 UTC, 0 when not recorded
  uint32_t createMs = 0;    // fraction of that second, when recorded
  uint64_t exitTime = 0;    // 0 while still running
  uint32_t exitMs = 0;
  uint32_t kernelTime = 0;  // 100-ns ticks
  uint32_t userTime = 0;
  uint32_t parentPid = 0;
  uint32_t pid = 0;
  bool isSystem32 = false;
  std::wstring path;  // lower case
};

// Fills `record` from a decoded "Key:value" record text.
void ParseProcRecordText(const std::wstring& text, ProcRecord& record);

// The log is read only up to this size.
inline constexpr size_t kProcessLogByteLimit = 1048576;
// The log's lines (UTF-16LE, split at CR and LF, empty ones left out); none
// for an empty log or one above the size limit. An odd byte count ends at
// the last whole character.
void SplitProcLogLines(const uint8_t* bytes, size_t size, std::vector<std::u16string>& lines);

struct ProcIds {
  uint32_t pid = 0;
  uint32_t parentPid = 0;
};
struct ProcLink {
  size_t child = 0;
  size_t parent = 0;
};
// The parent links of the process tree, in the order they are made: a record
// goes below the first record of its parent's pid that has a parent pid of
// its own; pid 0 and parent pid 0 stay unlinked, and so does a record whose
// link would close a cycle (a self-parent included). Every record gets at
// most one parent.
std::vector<ProcLink> LinkProcessParents(const std::vector<ProcIds>& records);

// A process's share of the boot: its processor time over all processes'
// (`allTicks`), times the boot's elapsed ticks, in milliseconds; at least 1,
// also when nothing used processor time.
uint32_t ProcessShareMs(uint32_t ownTicks, uint64_t allTicks, double bootTicks);
// Caps `cost` at a duration rounded to whole seconds (half away from zero)
// when that is at least one second.
uint32_t CapByDuration(uint32_t cost, double seconds);

// Lower-cases ASCII letters of a wide text in place.
void AsciiLower(std::wstring& text);

// --- Boot-time item library and time-reference records ------------------------

// An unscrambled library value: "path####name####cost" or "path####cost".
struct BootItemValue {
  std::wstring path;
  std::wstring name;
  int32_t cost = 0;
};
// False for any other number of fields (an empty last field does not count).
bool ParseBootItemValue(const std::wstring& decoded, BootItemValue& value);

// The pieces between commas as they stand, empty ones too, except an empty
// last piece: the service names of a shared service host's unscrambled
// "svdl.ini" list, the names of this boot's list.
std::vector<std::wstring> SplitCommaList(const std::wstring& text);

// One record of the time-reference text: "kind,name,seconds" for the cost
// kind of the OS ("18" from Windows 7 on, else "17"), or "19,name" for a
// listed name. Names as they stand.
struct TimeReferenceRecord {
  std::wstring name;
  bool listed = false;
  uint32_t costMs = 0;  // 0 for a cost that is not positive or too large
};
std::vector<TimeReferenceRecord> ParseTimeReferenceRecords(const std::wstring& text, bool windows7OrLater);

// Like _wtof over the decimal form: blanks, a sign, digits, a '.' and
// digits, an exponent; anything else stops; no digits give 0.
double WideToDouble(const std::wstring& text);
