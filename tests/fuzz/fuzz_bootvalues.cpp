// The time-reference records ("timerefer.dat" after its container) and the
// boot-time item library's values after unscrambling: record and field
// splitting, the seconds and cost conversions.
//
// Input: the text as the container or the library holds it. It is read
// four ways: through code page 936 as the DLL widens the container's ANSI
// text, byte by byte, as UTF-16LE, and line by line through the library
// values' unscrambling (widened through code page 936 as the DLL does), so
// that the field parser is reached with and without valid scrambled text.
#include "boottime/bootcore.h"
#include "module/formats/textcodec.h"
#include "tests/fuzz/codepages.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::wstring Widen(const std::string& bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  for (char c : bytes) out.push_back(wchar_t(static_cast<unsigned char>(c)));
  return out;
}

std::wstring Widen936(const std::string& bytes) {
  const std::u16string wide = codepage::Widen936(bytes);
  return std::wstring(wide.begin(), wide.end());
}

std::wstring Utf16Le(const uint8_t* data, size_t size) {
  std::wstring out;
  out.reserve(size / 2);
  for (size_t i = 0; i + 1 < size; i += 2) out.push_back(wchar_t(data[i] | data[i + 1] << 8));
  return out;
}

size_t Count(const std::wstring& text, const std::wstring& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

void CheckTimeReferences(const std::wstring& text) {
  for (bool windows7 : {false, true}) {
    const std::vector<TimeReferenceRecord> records = ParseTimeReferenceRecords(text, windows7);
    Check(records.size() <= Count(text, L"$$$") + 1);
    for (const TimeReferenceRecord& r : records) {
      Check(r.name.find(L',') == std::wstring::npos);
      if (r.listed) Check(r.costMs == 0);
    }
  }
}

void CheckLibraryValue(const std::wstring& text) {
  BootItemValue v;
  if (!ParseBootItemValue(text, v)) return;
  Check(v.path.find(L"####") == std::wstring::npos && v.name.find(L"####") == std::wstring::npos);
  // What a value of these fields reads back as, where no '#' makes the
  // joins ambiguous.
  if (v.path.find(L'#') != std::wstring::npos || v.name.find(L'#') != std::wstring::npos) return;
  BootItemValue back;
  Check(ParseBootItemValue(v.path + L"####" + v.name + L"####" + std::to_wstring(v.cost), back));
  Check(back.path == v.path && back.name == v.name && back.cost == v.cost);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::wstring ansi = Widen(bytes);
  const std::wstring wide = Utf16Le(data, size);
  CheckTimeReferences(Widen936(bytes));
  CheckTimeReferences(ansi);
  CheckTimeReferences(wide);
  Check(!std::isnan(WideToDouble(ansi)));  // a huge exponent may give infinity, as the runtime does

  const int shift = GetScrambleShift(scramble_keys::kLibraryValues);
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(start, end - start);
    CheckLibraryValue(Widen(line));
    CheckLibraryValue(Widen936(UnscrambleText(line, shift)));
    start = end + 1;
  }
  CheckLibraryValue(wide);
  return 0;
}
