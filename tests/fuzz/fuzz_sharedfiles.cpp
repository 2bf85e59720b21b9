// libFuzzer target for the shared files' formats: the INI text in any
// encoding, the ignore list's value and the delayed-start record lists.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/delayrecord.h"
#include "engine/ignorecodec.h"
#include "engine/profiletext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
