// Byte- and text-level parts of the hardware survey: the disk model table
// and its power-on unit, the S.M.A.R.T. sector layouts, the IDENTIFY fields,
// the identify method by OS version, the DirectX version text and the disk
// catalogue's query and reply texts. No windows.h, so the native sanitizer
// build runs the same code.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>

// One row of the disk model table: the unit class of S.M.A.R.T. attribute 9
// for disks whose caption and firmware both match their pattern.
struct DiskModelRow {
  int32_t unitClass;  // 1 hours, 2 minutes, 3 half-minutes, 4 seconds
  const wchar_t* model;
  const wchar_t* firmware;
};

enum { kDiskModelRowCount = 272 };
extern const DiskModelRow DiskModelTable[kDiskModelRowCount];

// The class of the first row whose two patterns match the whole caption and
// firmware (ECMAScript, case-insensitive); 1 when none does. A pattern that
// does not compile matches nothing.
int32_t LookupDiskUnitClass(const std::wstring& caption, const std::wstring& firmware);
// The index of that row, -1 when none matches.
int FindDiskModelRow(const std::wstring& caption, const std::wstring& firmware);
// Raw attribute 9 in hours for a unit class; an unknown class is hours.
uint32_t ConvertPowerOnToHours(uint32_t raw, int32_t unitClass);

// Attribute record of DiskSmartReader.
struct SmartAttribute {
  uint8_t id;
  uint32_t raw;    // low four bytes of the six-byte raw field
  uint16_t flags;  // low byte of the flag word
  uint8_t current;
  uint8_t worst;
  uint32_t threshold;  // 0 until the threshold sector is read
};

enum { kSmartSectorSize = 512, kSmartEntryCount = 30, kIdentifyKeptBytes = 252 };

// The attributes of a S.M.A.R.T. data sector (kSmartSectorSize bytes): the
// entries of 12 bytes from offset 2, those of id 0 left out, in sector order.
// Writes at most kSmartEntryCount to `out` and returns how many.
size_t ParseSmartDataSector(const uint8_t* sector, SmartAttribute* out);
// The thresholds sector: each entry's threshold goes to the last of the
// `count` attributes with its id (the one a lookup by id finds).
void ApplySmartThresholds(const uint8_t* sector, SmartAttribute* attributes, size_t count);

// The firmware revision of IDENTIFY data (words 23 to 26, each word's bytes
// swapped) up to its first NUL, trailing white space removed. `identify`
// holds at least 54 bytes.
std::wstring FirmwareFromIdentify(const uint8_t* identify);
// The model field (bytes 54 to 93) is not empty up to its first NUL.
bool IdentifyHasModel(const uint8_t* identify512);
// Word 217 of 512 bytes of IDENTIFY data: the nominal rotation rate.
uint32_t RotationRateFromIdentify(const uint8_t* identify512);

// Identify method for the reported OS version: 0 none, 1 ATA pass-through,
// 2 IDE pass-through. `servicePack` is the version record's text.
int SelectIdentifyMethodFor(uint32_t major, uint32_t minor, const wchar_t* servicePack);

// The DirectX text up to its first "(", trailing white space removed.
std::wstring TrimDirectXVersion(const std::wstring& text);

// UTF-8 bytes of a wide text (UTF-16; a lone surrogate becomes U+FFFD).
std::string EncodeUtf8(const std::wstring& text);
// The text as UTF-8 with every byte outside [A-Za-z0-9-._~] as %XX, so a
// value cannot add or end a key of the query it goes into.
std::wstring PercentEncodeUtf8(const std::wstring& text);
// 32 lower-case hexadecimal digits of the MD5 of the text's UTF-8 bytes.
std::wstring Md5HexOfUtf8(const std::wstring& text);

// Disk catalogue query: "get_ssdid" or "get_hybrid_ssdid".
inline constexpr wchar_t kCatalogueSsdMode[] = L"get_ssdid";
inline constexpr wchar_t kCatalogueHybridMode[] = L"get_hybrid_ssdid";

// The sign over maker (solid-state mode only), model, time and key.
std::wstring CatalogueSign(const std::wstring& mode, const std::wstring& maker, const std::wstring& model,
                           int64_t stime, const std::wstring& key);
// base + "/apissd/" + mode + "/?brand=" ... "&sign=" with brand and model as
// given (the caller converts and encodes them).
std::wstring CatalogueQueryUrl(const std::wstring& base, const std::wstring& mode, const std::wstring& brand,
                               const std::wstring& model, int64_t stime, const std::wstring& sign);

// What a catalogue reply says, after lower-casing.
enum CatalogueReplyKind {
  kCatalogueNoResult = 0,  // no usable answer
  kCatalogueId = 1,        // success with a numeric id in `id`
  kCatalogueNotFound = 2,  // the service's recognised failure
};
CatalogueReplyKind ParseCatalogueReply(const std::wstring& reply, int32_t* id);
// ASCII letters lower-cased: every marker of a reply is ASCII.
std::wstring LowerCaseText(const std::wstring& text);
