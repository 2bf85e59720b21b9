/*
 * Builds, splits and edits the text lists of the delayed-start store, without touching the file
 * itself. Lists nest: "###" parts the records, "$$$" parts an entry from its hive field, and "***"
 * parts a hive name from its location code. SplitAll does the cutting for each level and for the
 * comma lists, and the callers decide what an empty piece or a wrong number of pieces means.
 */
#include "engine/delayrecord.h"

namespace {

const std::u16string kRecordJoin = u"###";
const std::u16string kEntryJoin = u"$$$";
const std::u16string kHiveJoin = u"***";
const std::u16string kBlankPrefix = u"-----";

// Gives one piece more than there are separators, empty ones included: "a######b" cut at "###"
// gives "a", "" and "b". Empty text gives one empty piece, so the result is never empty and
// callers may read the first piece.
std::vector<std::u16string> SplitAll(const std::u16string& text, const std::u16string& sep) {
  std::vector<std::u16string> parts;
  size_t at = 0;
  for (;;) {
    size_t hit = text.find(sep, at);
    if (hit == std::u16string::npos) {
      parts.push_back(text.substr(at));
      return parts;
    }
    parts.push_back(text.substr(at, hit - at));
    at = hit + sep.size();
  }
}

std::u16string JoinRecords(const std::vector<std::u16string>& records) {
  std::u16string out;
  for (const std::u16string& r : records) {
    if (!out.empty()) out += kRecordJoin;
    out += r;
  }
  return out;
}

bool ParseDecimal(const std::u16string& text, int32_t& out) {
  // Read like _wtoi: leading blanks, a sign, digits; no digits gives 0.
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  int64_t v = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    v = v * 10 + (text[i] - u'0');
    // Holding the value at 2147483648 keeps long digit runs from overflowing and still lets a
    // minus sign reach the lowest int32_t; a positive value is brought down to 2147483647 below.
    if (v > 0x80000000LL) v = 0x80000000LL;
  }
  if (negative) v = -v;
  if (v > 0x7FFFFFFFLL) v = 0x7FFFFFFFLL;
  out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

std::u16string MakeDelayRecord(const std::u16string& entry, const std::u16string& hive) {
  std::u16string record = entry + kEntryJoin + hive;
  if (!record.empty() && record[0] == u' ') record = kBlankPrefix + record;
  return record;
}

std::vector<std::u16string> SplitDelayRecordList(const std::u16string& list) {
  std::vector<std::u16string> records;
  for (std::u16string& r : SplitAll(list, kRecordJoin)) {
    if (!r.empty()) records.push_back(std::move(r));
  }
  return records;
}

bool DelayRecordListContains(const std::u16string& list, const std::u16string& record) {
  for (const std::u16string& r : SplitDelayRecordList(list)) {
    if (r == record) return true;
  }
  return false;
}

std::u16string AddToDelayRecordList(const std::u16string& list, const std::u16string& record) {
  if (DelayRecordListContains(list, record)) return list;
  std::u16string out = list + kRecordJoin + record;
  // An empty list plus "a$$$HKCU***3" begins with a bare separator, which this trim removes.
  size_t first = out.find_first_not_of(u'#');
  if (first == std::u16string::npos) return std::u16string();
  out = out.substr(first, out.find_last_not_of(u'#') - first + 1);
  // Six marks are two separators with nothing between them. Each pass shortens the first such run
  // by three, so nine marks become six and then three.
  for (size_t at; (at = out.find(u"######")) != std::u16string::npos;) out.replace(at, 6, kRecordJoin);
  return out;
}

std::u16string RemoveFromDelayRecordList(const std::u16string& list, const std::u16string& record) {
  std::vector<std::u16string> kept;
  for (std::u16string& r : SplitDelayRecordList(list)) {
    if (r != record) kept.push_back(std::move(r));
  }
  return JoinRecords(kept);
}

// The pieces are counted before anything is stored, so `out` is unchanged when the result is
// false.
bool ParseDelayRecord(const std::u16string& record, ParsedDelayRecord& out) {
  std::vector<std::u16string> pieces = SplitAll(record, kEntryJoin);
  if (pieces.size() != 2) return false;
  out.entry = pieces[0];
  if (out.entry.compare(0, kBlankPrefix.size(), kBlankPrefix) == 0) out.entry.erase(0, kBlankPrefix.size());
  out.hive = pieces[1];
  return true;
}

int32_t DelayLocationOfHive(const std::u16string& hiveName) {
  if (hiveName == u"HKCU") return kDelayLocationCurrentUser;
  if (hiveName == u"HKLM") return kDelayLocationLocalMachine;
  return kDelayLocationOther;
}

bool ParseHiveField(const std::u16string& field, HiveField& out) {
  std::vector<std::u16string> pieces = SplitAll(field, kHiveJoin);
  // The older form holds no code, so the location is derived from the name: "HKCU" alone gives 3,
  // while an unknown name gives -1.
  if (pieces.size() == 1) {
    out.name = pieces[0];
    out.location = DelayLocationOfHive(out.name);
    out.olderForm = true;
    return true;
  }
  if (pieces.size() != 2) return false;
  out.name = pieces[0];
  ParseDecimal(pieces[1], out.location);
  out.olderForm = false;
  return true;
}

std::u16string MakeHiveField(const std::u16string& name, int32_t location) {
  std::string digits = std::to_string(location);
  std::u16string out = name + kHiveJoin;
  for (char c : digits) out.push_back(char16_t(c));
  return out;
}

void SplitDelayCommandLine(const std::u16string& commandLine, std::u16string& program, std::u16string& arguments) {
  // The search position given to rfind is inclusive, hence the window less one. In "C:\a b\x.exe
  // -s" the last dot is at 8 and the next blank at 12, so the folder's own blank does not split
  // the path; the program is "C:\a b\x.exe" and the arguments are " -s".
  size_t window = commandLine.size() < 260 ? commandLine.size() : 260;
  size_t dot = commandLine.rfind(u'.', window == 0 ? 0 : window - 1);
  if (window == 0 || dot == std::u16string::npos) {
    program = commandLine;
    arguments.clear();
    return;
  }
  size_t blank = commandLine.find(u' ', dot);
  if (blank == std::u16string::npos) {
    program = commandLine;
    arguments.clear();
    return;
  }
  program = commandLine.substr(0, blank);
  arguments = commandLine.substr(blank);
}

std::vector<std::u16string> SplitNameList(const std::u16string& list, bool keepEmpty) {
  std::vector<std::u16string> names;
  for (std::u16string& n : SplitAll(list, u",")) {
    if (keepEmpty || !n.empty()) names.push_back(std::move(n));
  }
  return names;
}

std::u16string RemoveFromNameList(const std::u16string& list,
                                  const std::function<bool(const std::u16string&)>& matches) {
  std::u16string out;
  // Commas are written only between names that stay, so "a,,b,c" without "b" becomes "a,c".
  bool first = true;
  for (const std::u16string& n : SplitNameList(list, false)) {
    if (matches(n)) continue;
    if (!first) out += u",";
    out += n;
    first = false;
  }
  return out;
}
