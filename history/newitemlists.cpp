/*
 * Splits the two bar-separated list texts into a map and a set, one piece per turn from bar to
 * bar; the containers are not cleared first, so the pieces merge with what the caller already
 * holds.
 */
#include "history/newitemlists.h"

void ParseNewItemGroups(const std::wstring& text, std::map<std::wstring, std::wstring>& out) {
  size_t start = 0;
  for (;;) {
    const size_t bar = text.find(L'|', start);
    const std::wstring record = text.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start);
    const size_t comma = record.find(L',');
    // A record without its group ends the list.
    if (comma == std::wstring::npos) return;
    // The split is at the first comma, so "a,G,x" maps a to "G,x".
    out.insert(std::make_pair(record.substr(0, comma), record.substr(comma + 1)));
    if (bar == std::wstring::npos) return;
    start = bar + 1;
  }
}

void ParseNewItemIgnored(const std::wstring& text, std::set<std::wstring>& out) {
  size_t start = 0;
  for (;;) {
    const size_t bar = text.find(L'|', start);
    out.insert(text.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start));
    if (bar == std::wstring::npos) return;
    start = bar + 1;
  }
}
