// The hardware survey's catalogue query: the maker and model (from the
// machine's firmware tables) go into it encoded, so they can neither add nor
// end a key of it. (fuzz_webreplies reads the reply.)
//
// Input: a byte choosing the mode, then the maker and the model as UTF-16LE
// each up to a zero unit.
#include "extras/diskcore.h"
#include "tests/fuzz/codepages.h"
#include "tests/fuzz/fuzz_input.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using fuzz::Check;

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

bool IsUnreserved(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'.' ||
         c == L'_' || c == L'~';
}

bool HasLoneSurrogate(const std::wstring& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00) {
      if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
        ++i;
      else
        return true;
    } else if (c >= 0xDC00 && c < 0xE000) {
      return true;
    }
  }
  return false;
}

// The encoded value holds only unreserved characters and %XX, and decodes to
// the text's UTF-8 bytes, which read back as the text.
void CheckEncoded(const std::wstring& text) {
  const std::wstring encoded = PercentEncodeUtf8(text);
  std::string bytes;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == L'%') {
      Check(i + 2 < encoded.size() && HexValue(encoded[i + 1]) >= 0 && HexValue(encoded[i + 2]) >= 0);
      bytes.push_back(char(HexValue(encoded[i + 1]) << 4 | HexValue(encoded[i + 2])));
      i += 2;
    } else {
      Check(IsUnreserved(encoded[i]));
      bytes.push_back(char(encoded[i]));
    }
  }
  const std::string utf8 = EncodeUtf8(text);
  Check(bytes == utf8);
  Check(utf8.empty() || codepage::IsUtf8(utf8.data(), utf8.size()));
  if (!HasLoneSurrogate(text)) {
    const std::u16string back = codepage::WidenUtf8(utf8.data(), utf8.size());
    Check(std::wstring(back.begin(), back.end()) == text);
  }
}

void CheckQuery(const std::wstring& mode, const std::wstring& maker, const std::wstring& model) {
  CheckEncoded(maker);
  CheckEncoded(model);
  const std::wstring sign = CatalogueSign(mode, maker, model, 1700000000, L"key");
  Check(sign.size() == 32);
  for (wchar_t c : sign) Check((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'));
  const std::wstring url =
      CatalogueQueryUrl(L"http://c", mode, PercentEncodeUtf8(maker), PercentEncodeUtf8(model), 1700000000, sign);
  const size_t query = url.find(L"/?");
  Check(query != std::wstring::npos);
  std::vector<std::wstring> keys;
  for (size_t at = query + 2;;) {
    const size_t amp = url.find(L'&', at);
    const std::wstring pair = url.substr(at, amp == std::wstring::npos ? std::wstring::npos : amp - at);
    const size_t eq = pair.find(L'=');
    Check(eq != std::wstring::npos && pair.find(L'=', eq + 1) == std::wstring::npos);
    keys.push_back(pair.substr(0, eq));
    if (amp == std::wstring::npos) break;
    at = amp + 1;
  }
  Check(keys == std::vector<std::wstring>({L"brand", L"model", L"stime", L"sign"}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::wstring mode = data[0] & 1 ? kCatalogueHybridMode : kCatalogueSsdMode;
  ++data;
  --size;
  const std::wstring maker = fuzz::TakeUtf16LeUntilNul(data, size);
  const std::wstring model = fuzz::TakeUtf16LeUntilNul(data, size);
  CheckQuery(mode, maker, model);
  return 0;
}
