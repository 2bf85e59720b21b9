// The service lists of the shared service hosts ("svdl.ini" values) as the
// DLL reads them: the stored text narrowed through code page 936,
// unscrambled, widened back and split into names. The names never hold the
// separator and join back into the decoded text.
//
// Input: the stored value as UTF-16LE. It is also taken as the decoded text
// as it stands (as this boot's list in "wbxextrainfo2.ini" is, split the
// same way), so that the split is reached without valid scrambled text.
#include "boottime/bootcore.h"
#include "module/formats/textcodec.h"
#include "tests/fuzz/codepages.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckNames(const std::wstring& decoded) {
  const std::vector<std::wstring> names = SplitCommaList(decoded);
  std::wstring joined;
  for (size_t i = 0; i < names.size(); ++i) {
    Check(names[i].find(L',') == std::wstring::npos);
    if (i) joined += L',';
    joined += names[i];
  }
  // Only an empty last piece is left out.
  Check(joined == decoded || joined + L',' == decoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string stored;
  for (size_t i = 0; i + 1 < size; i += 2) stored.push_back(char16_t(data[i] | data[i + 1] << 8));
  const std::string plain =
      UnscrambleText(codepage::Narrow936(stored), GetScrambleShift(scramble_keys::kLibraryValues));
  const std::u16string decoded = codepage::Widen936(plain);
  CheckNames(std::wstring(decoded.begin(), decoded.end()));
  CheckNames(std::wstring(stored.begin(), stored.end()));
  return 0;
}
