// The enterprise client's policy file, as the command line's check reads it:
// UTF-16LE text up to its first NUL, any byte count.
//
// Input: the file's bytes. The answer must be the same as a search over the
// same bytes read the way the DLL reads them (a zero-padded buffer taken as
// 16-bit characters).
#include "module/entry/policytext.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Contains(const std::vector<char16_t>& text, const std::u16string& marker) {
  for (size_t i = 0; i < text.size() && text[i]; ++i) {
    size_t j = 0;
    while (j < marker.size() && i + j < text.size() && text[i + j] == marker[j]) ++j;
    if (j == marker.size()) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool allows = PolicyTextAllowsFeature(data, size);
  // The buffer the file is read into: its bytes and eight zeros.
  std::vector<uint8_t> padded(data, data + size);
  padded.resize(size + 8, 0);
  std::vector<char16_t> text;
  for (size_t i = 0; i + 1 < padded.size(); i += 2) {
    text.push_back(char16_t(padded[i] | padded[i + 1] << 8));
    if (!text.back()) break;
  }
  Check(allows == (Contains(text, u"StatType=\"youhua_group\"") || Contains(text, u"ID=\"11186\">")));
  return 0;
}
