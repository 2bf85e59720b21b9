// libFuzzer target for the shared files' formats: the INI text in any
// encoding, the ignore list's value and the delayed-start record lists, and
// the page's one-time conversion of an old ignore list file to UTF-16LE with
// its mark, decoding as the DLL does (UTF-8, code page 936).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/delayrecord.h"
#include "engine/ignorecodec.h"
#include "engine/profiletext.h"
#include "tests/fuzz/codepages.h"

namespace {

// The converted file reads back as UTF-16LE with its mark and the very text
// it was made of; a file with its mark is left as it is.
void CheckIgnoreListConversion(const uint8_t* data, size_t size) {
  // The validator agrees with a strict decoder.
  if (size > 0 && IsValidUtf8(data, size) != codepage::IsUtf8(reinterpret_cast<const char*>(data), size)) abort();
  size_t begin = 0, length = 0;
  const IgnoreFileForm form = ClassifyIgnoreListFile(data, size, begin, length);
  if (begin > size || length > size - begin) abort();
  const char* bytes = reinterpret_cast<const char*>(data) + begin;
  std::u16string text;
  switch (form) {
    case IgnoreFileForm::kMarked:
      if (size >= 2 && !(data[0] == 0xFF && data[1] == 0xFE)) abort();
      return;
    case IgnoreFileForm::kUtf8:
      if (!IsValidUtf8(data + begin, length)) abort();
      text = codepage::WidenUtf8(bytes, length);
      break;
    case IgnoreFileForm::kUtf8Bom:
      text = codepage::WidenUtf8(bytes, length);
      break;
    case IgnoreFileForm::kUtf16NoBom:
      if (length % 2) abort();
      text = DecodeUtf16Le(data + begin, length);
      break;
    case IgnoreFileForm::kAnsi:
      if (memchr(bytes, 0, length)) abort();
      text = codepage::Widen936(bytes, length);
      break;
  }
  const std::string converted = EncodeUtf16LeWithMark(text);
  if (DetectProfileEncoding(reinterpret_cast<const uint8_t*>(converted.data()), converted.size()) !=
      ProfileEncoding::kUtf16Bom)
    abort();
  if (DecodeUtf16Le(reinterpret_cast<const uint8_t*>(converted.data()), converted.size()) != text) abort();
  size_t b2 = 0, l2 = 0;
  if (ClassifyIgnoreListFile(reinterpret_cast<const uint8_t*>(converted.data()), converted.size(), b2, l2) !=
      IgnoreFileForm::kMarked)
    abort();
  std::u16string value;
  if (FindProfileValue(text, u"ignore", u"content", value)) DecodeIgnoreValue(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckIgnoreListConversion(data, size);
  DetectProfileEncoding(data, size);
  std::u16string text = DecodeUtf16Le(data, size);

  std::u16string value;
  FindProfileValue(text, u"ignore", u"content", value);
  std::u16string changed = SetProfileValue(text, u"ignore", u"content", u"|||a||b|||");
  std::u16string back;
  if (!FindProfileValue(changed, u"ignore", u"content", back) || back != u"|||a||b|||") abort();
  bool found = false;
  DeleteProfileSection(changed, u"ignore", &found);
  if (!found) abort();

  // Whatever the value held, what the list writes reads back the same.
  std::vector<IgnoreRecord> records = DecodeIgnoreValue(text);
  for (IgnoreRecord& r : records) {
    if (r.text.empty()) r.text = u"t";
  }
  std::vector<IgnoreRecord> again = DecodeIgnoreValue(EncodeIgnoreValue(records));
  if (again.size() != records.size()) abort();
  for (size_t i = 0; i < records.size(); ++i) {
    if (again[i].name != records[i].name || again[i].text != records[i].text) abort();
  }

  for (const std::u16string& record : SplitDelayRecordList(text)) {
    ParsedDelayRecord parsed;
    HiveField hive;
    if (ParseDelayRecord(record, parsed)) ParseHiveField(parsed.hive, hive);
    if (DelayRecordListContains(RemoveFromDelayRecordList(text, record), record)) abort();
    AddToDelayRecordList(text, record);
  }
  std::u16string program, arguments;
  SplitDelayCommandLine(text, program, arguments);
  if (program + arguments != text) abort();
  RemoveFromNameList(text, [](const std::u16string& n) { return n.size() == 1; });
  return 0;
}
