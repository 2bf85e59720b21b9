// The boot history's one-time import from "wbxextrainfo2.ini": the day list
// as the profile reader hands it over (UTF-16, up to its first NUL),
// narrowed to UTF-8 as the DLL does (a lone surrogate becomes U+FFFD), and
// read into days: each day once, in order, none from a piece without digits,
// and the days written back as a list read as the same days.
//
// Input: the list as UTF-16LE.
#include "extras/diskcore.h"
#include "history/bootrecord.h"
#include "tests/fuzz/fuzz_input.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzz::Check;
  const std::wstring text = fuzz::TakeUtf16LeUntilNul(data, size);
  const std::string list = EncodeUtf8(text);
  const std::vector<int32_t> days = bootsql::ParseDayKeyList(list);

  size_t withDigits = 0;
  bool digit = false;
  for (char c : list + ",") {
    if (c == ',') {
      withDigits += digit;
      digit = false;
    } else {
      digit = digit || (c >= '0' && c <= '9');
    }
  }
  Check(days.size() <= withDigits);
  for (size_t i = 1; i < days.size(); ++i) Check(days[i - 1] < days[i]);
  for (int32_t day : days) Check(day != 0);
  // An empty last piece changes nothing, and the days written as a list read
  // back as the same days.
  Check(bootsql::ParseDayKeyList(list + ",") == days);
  std::string written;
  for (int32_t day : days) written += (written.empty() ? "" : ",") + std::to_string(day);
  Check(bootsql::ParseDayKeyList(written) == days);
  return 0;
}
