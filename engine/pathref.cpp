/*
 * Splits a short path reference into its parts and, separately, tests whether a relative path
 * could climb out of the folder it will be joined to. Both work on the text alone and do not look
 * at the disk. The parser does not run the containment test, so a relative part it returns is
 * still unchecked and the caller has to test it before use.
 */
#include "engine/pathref.h"

#include <vector>

#include "module/config/versiontext.h"

namespace {

// Every piece between the separators, empty ones too.
std::vector<std::wstring> SplitAt(const std::wstring& text, const std::wstring& separator) {
  std::vector<std::wstring> parts;
  size_t at = 0;
  for (size_t hit; (hit = text.find(separator, at)) != std::wstring::npos; at = hit + separator.size())
    parts.push_back(text.substr(at, hit - at));
  parts.push_back(text.substr(at));
  return parts;
}

}  // namespace

bool ParsePathReference(const std::wstring& reference, PathReference& out) {
  out = PathReference();
  if (reference.empty()) return false;
  const std::vector<std::wstring> parts = SplitAt(reference, L"|||");
  if (parts.size() < 2) return false;
  const int32_t kind = ParseWideInt(parts[0]);
  if ((kind == 1 || kind == 2) && parts.size() == 3) {
    out.key = parts[1];
    out.relative = parts[2];
  } else if (kind == 3 && parts.size() == 2) {
    out.relative = parts[1];
  } else {
    return false;
  }
  out.kind = kind;
  return true;
}

bool IsContainedRelativePath(const std::wstring& relative) {
  if (relative.empty() || relative[0] == L'\\' || relative[0] == L'/' || relative.find(L':') != std::wstring::npos)
    return false;
  size_t start = 0;
  for (;;) {
    const size_t end = relative.find_first_of(L"\\/", start);
    const std::wstring part = relative.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    // Refuses a part made of dots and blanks alone that has two dots in a row: ".. " and "..."
    // fail, while "." and "a..b" pass.
    if (part.find_last_not_of(L". ") == std::wstring::npos && part.find(L"..") != std::wstring::npos) return false;
    if (end == std::wstring::npos) return true;
    start = end + 1;
  }
}
