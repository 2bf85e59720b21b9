/*
 * Reads "<main>-<sub>" texts into id pairs, singly or from a '|' separated ban list, packs a pair
 * into one number and looks pairs up by exact match.
 */
#include "history/kelbrunid.h"

#include <limits.h>
#include <wchar.h>

#include <string>

namespace {

int32_t ReadDecimal(const std::wstring& part) {
  long value = wcstol(part.c_str(), nullptr, 10);
  // Matters where long has 64 bits; with a 32-bit long, wcstol has already limited the value.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

bool SplitKelbrunPair(const wchar_t* text, int32_t* mainId, int32_t* subId) {
  if (!text) return false;
  std::vector<std::wstring> parts;
  std::wstring current;
  for (const wchar_t* p = text;; ++p) {
    if (*p == L'-' || *p == L'\0') {
      // Dropping empty parts makes "-12--5" read as 12 and 5, so a minus sign cannot reach
      // ReadDecimal.
      if (!current.empty()) parts.push_back(current);
      current.clear();
      if (*p == L'\0') break;
      if (parts.size() > 2) return false;
    } else {
      current += *p;
    }
  }
  if (parts.size() != 2) return false;
  *mainId = ReadDecimal(parts[0]);
  *subId = ReadDecimal(parts[1]);
  return true;
}

uint32_t MakeKelbrunRecordId(int32_t mainId, int32_t subId) {
  // Main 3 and sub 7 give 0x00030007.
  return (static_cast<uint32_t>(mainId & 0xFFFF) << 16) | static_cast<uint32_t>(subId & 0xFFFF);
}

void ParseKelbrunBanList(const wchar_t* text, std::vector<KelbrunRecordId>& out) {
  if (!text) return;
  std::wstring part;
  for (const wchar_t* p = text;; ++p) {
    if (*p == L'|' || *p == L'\0') {
      KelbrunRecordId id = {};
      // In "1-2|x|3-4" the middle part fails to split and is skipped, leaving two pairs.
      if (SplitKelbrunPair(part.c_str(), &id.mainId, &id.subId)) out.push_back(id);
      part.clear();
      if (*p == L'\0') break;
    } else {
      part += *p;
    }
  }
}

bool IsBannedRecordId(const std::vector<KelbrunRecordId>& list, int32_t mainId, int32_t subId) {
  for (const KelbrunRecordId& id : list)
    if (id.mainId == mainId && id.subId == subId) return true;
  return false;
}
