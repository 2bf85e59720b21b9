// The new-item filter's two lists as "wbxextrainfo.ini" hands them over
// (the profile reader's text, up to its first NUL): the entry groups and the
// ignored names. What is read is made of the text's own records, and what
// the lists write back reads the same.
//
// Input: the "items" text as UTF-16LE.
#include "history/newitemlists.h"
#include "tests/fuzz/fuzz_input.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// As the lists write them back.
std::wstring JoinGroups(const std::map<std::wstring, std::wstring>& groups) {
  std::wstring text;
  for (const auto& g : groups) {
    if (!text.empty()) text += L'|';
    text += g.first + L',' + g.second;
  }
  return text;
}

std::wstring JoinIgnored(const std::set<std::wstring>& names) {
  std::wstring text;
  for (auto it = names.begin(); it != names.end(); ++it) text += (it == names.begin() ? L"" : L"|") + *it;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzz::Check;
  const std::wstring text = fuzz::TakeUtf16LeUntilNul(data, size);

  std::map<std::wstring, std::wstring> groups;
  ParseNewItemGroups(text, groups);
  size_t records = 1;
  for (wchar_t c : text) records += c == L'|';
  Check(groups.size() <= records);
  for (const auto& g : groups) {
    Check(g.first.find_first_of(L"|,") == std::wstring::npos && g.second.find(L'|') == std::wstring::npos);
    // Each pair is a record of the text, and the first of its name.
    const std::wstring record = g.first + L',' + g.second;
    const size_t at = (L'|' + text + L'|').find(L'|' + g.first + L',');
    Check(at != std::wstring::npos && text.compare(at, record.size(), record) == 0);
  }
  std::map<std::wstring, std::wstring> again;
  ParseNewItemGroups(JoinGroups(groups), again);
  Check(again == groups);

  std::set<std::wstring> names;
  ParseNewItemIgnored(text, names);
  Check(!names.empty() && names.size() <= records);
  for (const std::wstring& n : names) Check(n.find(L'|') == std::wstring::npos);
  std::set<std::wstring> back;
  ParseNewItemIgnored(JoinIgnored(names), back);
  Check(back == names);
  return 0;
}
