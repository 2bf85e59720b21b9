// The ids of the engine's optimisation records as their texts give them: a
// record subkey "<main>-<sub>" and the "ban" list of "Optconfig.ini". No
// Windows headers: also built natively for the sanitizers and fuzzed.
#pragma once

#include <stdint.h>

#include <vector>

struct KelbrunRecordId {
  int32_t mainId;
  int32_t subId;
};

// Splits at runs of '-' (empty parts dropped); true only for exactly two
// parts, each read as a decimal integer (no number reads as 0, a number out
// of range as the nearest 32-bit value).
bool SplitKelbrunPair(const wchar_t* text, int32_t* mainId, int32_t* subId);
// (main << 16) | (sub & 0xFFFF), both cut to 16 bits.
uint32_t MakeKelbrunRecordId(int32_t mainId, int32_t subId);
// The pairs of a "ban" value: parts between '|', each kept when it splits
// into exactly two ids.
void ParseKelbrunBanList(const wchar_t* text, std::vector<KelbrunRecordId>& out);
bool IsBannedRecordId(const std::vector<KelbrunRecordId>& list, int32_t mainId, int32_t subId);
