// Startup entries' short path references, as the scan hands them over:
// the parts come back whole, and a relative part that passes the check never
// climbs out of its folder, whichever way Windows reads its dots.
//
// Input: the reference as UTF-16LE, up to its first NUL (the DLL gets a C
// string).
#include "engine/pathref.h"
#include "tests/fuzz/fuzz_input.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// How deep below its folder the path ends, taking every part made of dots
// and blanks only that holds two dots as a step up (Windows drops trailing
// dots and blanks); negative as soon as it would leave the folder.
int LowestDepth(const std::wstring& relative) {
  int depth = 0, lowest = 0;
  size_t start = 0;
  for (;;) {
    const size_t end = relative.find_first_of(L"\\/", start);
    const std::wstring part = relative.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    bool onlyDotsAndBlanks = true;
    for (wchar_t c : part) onlyDotsAndBlanks = onlyDotsAndBlanks && (c == L'.' || c == L' ');
    const size_t dots = part.find(L"..");
    if (!part.empty() && onlyDotsAndBlanks) {
      if (dots != std::wstring::npos) --depth;
    } else if (!part.empty()) {
      ++depth;
    }
    if (depth < lowest) lowest = depth;
    if (end == std::wstring::npos) return lowest;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzz::Check;
  const std::wstring text = fuzz::TakeUtf16LeUntilNul(data, size);

  PathReference ref;
  if (ParsePathReference(text, ref)) {
    Check(ref.kind >= 1 && ref.kind <= 3);
    Check(ref.key.find(L"|||") == std::wstring::npos && ref.relative.find(L"|||") == std::wstring::npos);
    // The reference is its kind's text and the parts, nothing lost.
    const std::wstring tail = ref.kind == 3 ? L"|||" + ref.relative : L"|||" + ref.key + L"|||" + ref.relative;
    Check(text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0);
    Check(text.substr(0, text.size() - tail.size()).find(L"|||") == std::wstring::npos);
    if (ref.kind == 3) Check(ref.key.empty());
  } else {
    Check(ref.kind == 0 && ref.key.empty() && ref.relative.empty());
  }

  for (const std::wstring& relative : {text, ref.relative}) {
    if (!IsContainedRelativePath(relative)) continue;
    Check(!relative.empty() && relative[0] != L'\\' && relative[0] != L'/');
    Check(relative.find(L':') == std::wstring::npos);
    Check(LowestDepth(relative) >= 0);
  }
  return 0;
}
