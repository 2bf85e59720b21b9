// The window framework's text markups from theme and resource texts: the
// single-line tags (fonts, colours, links and the command ids of "button:"
// links), the several-line escapes and the line breaking of messages.
//
// Input: the text as UTF-16LE; its first byte also gives the breaking width.
#include "ui/framework/markup.h"

#include <cstdlib>
#include <string>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::wstring text;
  for (size_t i = 0; i + 1 < size; i += 2) text.push_back(wchar_t(data[i] | data[i + 1] << 8));

  size_t shown = 0;
  for (const MarkupSegment& s : ParseTextMarkup(text)) {
    shown += s.text.size();
    int32_t id = 0;
    ParseButtonLink(s.link, &id);
    ParseMarkupNumber(s.link);
  }
  Check(shown <= text.size());  // tags are taken out, nothing is added
  ParseMarkupNumber(text);
  int32_t id = 0;
  ParseButtonLink(text, &id);

  size_t runs = 0;
  for (const MarkupLine& line : ParseMultiLineMarkup(text)) {
    for (const MarkupRun& run : line) runs += run.text.size();
  }
  Check(runs <= text.size());

  const int limit = size ? int(data[0]) - 16 : 0;
  const std::wstring broken = BreakMarkupLines(
      text, [](const std::wstring& c) { return c.empty() ? 0 : 1 + int(c[0] % 7); }, limit);
  Check(broken.size() >= text.size());
  if (text.find(L'$') == std::wstring::npos) {
    std::wstring joined;
    for (size_t i = 0; i < broken.size(); ++i) {
      if (broken[i] == L'$' && i + 1 < broken.size() && broken[i + 1] == L'n')
        ++i;
      else
        joined.push_back(broken[i]);
    }
    Check(joined == text);
  }
  return 0;
}
