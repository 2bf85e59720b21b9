// Startup entries for a stand-in kernel (velox_test::EntryKernel), one row
// each: the common keys as fields, the rest as "key = value" pairs split by
// ";".
#pragma once

#include <initializer_list>
#include <string>

namespace boot_test {

struct EntryRow {
  const char* name;
  const char* second;  // nullptr: no key, so the entry hands out no text
  const char* file;    // nullptr: no key
  int kind;
  const char* more;
};

// The rows as the text of a "startup_entries.txt", in service index order.
inline std::string EntriesText(std::initializer_list<EntryRow> rows) {
  std::string text;
  auto line = [&text](const std::string& key, const std::string& value) { text += key + " = " + value + "\n"; };
  for (const EntryRow& r : rows) {
    text += "\n[entry]\n";
    line("name", r.name);
    if (r.second) line("second", r.second);
    if (r.file) line("file", r.file);
    line("kind", std::to_string(r.kind));
    for (std::string more = r.more; !more.empty();) {
      const size_t end = more.find(';');
      std::string pair = more.substr(0, end);
      more = end == std::string::npos ? "" : more.substr(end + 1);
      const size_t eq = pair.find('=');
      if (eq == std::string::npos) continue;
      auto trim = [](std::string s) {
        s.erase(0, s.find_first_not_of(' '));
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
      };
      line(trim(pair.substr(0, eq)), trim(pair.substr(eq + 1)));
    }
  }
  return text;
}

}  // namespace boot_test
