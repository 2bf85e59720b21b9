// The record ids' texts over arbitrary UTF-16LE input: subkey names and ban
// lists split without reading past the text, and what they give agrees.
#include "history/kelbrunid.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring text;
  for (size_t i = 0; i + 1 < size; i += 2) {
    wchar_t c = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  int32_t mainId = 0, subId = 0;
  if (SplitKelbrunPair(text.c_str(), &mainId, &subId)) {
    uint32_t id = MakeKelbrunRecordId(mainId, subId);
    Check((id >> 16) == static_cast<uint32_t>(mainId & 0xFFFF));
    Check((id & 0xFFFF) == static_cast<uint32_t>(subId & 0xFFFF));
  }
  std::vector<KelbrunRecordId> banned;
  ParseKelbrunBanList(text.c_str(), banned);
  Check(banned.size() <= text.size() / 3 + 1);
  for (const KelbrunRecordId& b : banned) Check(IsBannedRecordId(banned, b.mainId, b.subId));
  return 0;
}
