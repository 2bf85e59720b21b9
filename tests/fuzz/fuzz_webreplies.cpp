// The web replies the module reads: the description service's count and the
// disk catalogue's answer.
//
// Input: the reply's bytes, read as the survey reads the catalogue's reply
// (decoded as UTF-8), byte by byte and as UTF-16LE.
#include "extras/diskcore.h"
#include "module/suite/descreply.h"
#include "tests/fuzz/codepages.h"

#include <cstdlib>
#include <string>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckReply(const std::wstring& reply) {
  int32_t id = -5;
  const CatalogueReplyKind kind = ParseCatalogueReply(reply, &id);
  Check(kind == kCatalogueNoResult || kind == kCatalogueId || kind == kCatalogueNotFound);
  if (kind == kCatalogueId)
    Check(id >= 0);
  else
    Check(id == -5);
  Check(ParseCatalogueReply(reply, nullptr) == kind);

  // The service's text ends at its first NUL.
  const std::wstring text = reply.substr(0, reply.find(L'\0'));
  int count = -5;
  const bool found = ParseDescriptionCount(text.c_str(), &count);
  Check(found == (text.find(L"<memory>") != std::wstring::npos));
  if (!found) Check(count == -5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring bytes, wide;
  for (size_t i = 0; i < size; ++i) bytes.push_back(wchar_t(data[i]));
  for (size_t i = 0; i + 1 < size; i += 2) wide.push_back(wchar_t(data[i] | data[i + 1] << 8));
  const std::u16string utf8 = codepage::WidenUtf8(reinterpret_cast<const char*>(data), size);
  CheckReply(std::wstring(utf8.begin(), utf8.end()));
  CheckReply(bytes);
  CheckReply(wide);
  return 0;
}
