// The boot record store's in-memory rows and the byte-level work on its
// statements and result rows. No Windows headers: this part also builds
// natively for the sanitizers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <vector>

// One row of the boot table, copied by value.
struct BootRecord {
  int32_t dkey;        // local midnight of the boot's day, seconds since 1970
  uint32_t btime;      // milliseconds, unscrambled and capped
  char bootkey[64];    // UTF-8
  char newborn[2048];  // UTF-8, keys separated by ","
  int32_t rmflag;
  int32_t leakfixflag;
  int32_t powerspeedflag;
  int32_t reinstallflag;
};

// One row of the new-item table.
struct NewItemRecord {
  char dp[260];           // UTF-8 item key
  char description[260];  // UTF-8
};

namespace bootsql {

extern const char kBootTable[];
extern const char kNewItemTable[];
extern const char kDayKey[];
extern const char kBootKey[];
extern const char kNewborn[];
extern const char kBootTime[];
extern const char kRemoved[];
extern const char kPowerSpeed[];
extern const char kLeakFix[];
extern const char kReinstall[];
extern const char kItemKey[];
extern const char kDescription[];

// Field limits in bytes, without the terminator.
enum : size_t {
  kBootKeyBytes = sizeof(BootRecord::bootkey) - 1,
  kNewbornBytes = sizeof(BootRecord::newborn) - 1,
  kItemBytes = sizeof(NewItemRecord::dp) - 1,
};

// Boot times at or above this cap are shown as kBootTimeShown.
enum : uint32_t { kBootTimeCap = 300000, kBootTimeShown = 299000 };

// One argument of a statement template: a table or column name (as it
// stands), a text value (its single quotes doubled; the template supplies
// the enclosing quotes) or an integer (signed decimal).
class SqlArg {
 public:
  enum Kind { kName, kText, kInt };
  static SqlArg Name(const char* name) { return SqlArg(kName, name, 0); }
  static SqlArg Text(const std::string& utf8) { return SqlArg(kText, utf8, 0); }
  static SqlArg Int(int64_t value) { return SqlArg(kInt, std::string(), value); }

  Kind kind() const { return m_kind; }
  const std::string& text() const { return m_text; }
  int64_t value() const { return m_value; }

 private:
  SqlArg(Kind kind, std::string text, int64_t value) : m_kind(kind), m_text(std::move(text)), m_value(value) {}
  Kind m_kind;
  std::string m_text;
  int64_t m_value;
};

// Fills a printf-like template ("%s" and "%d" only) into a string that grows
// as needed, so no value is ever cut short inside the statement. An
// argument of the wrong kind for its place, or a missing one, gives "".
std::string FormatStatement(const char* tmpl, std::initializer_list<SqlArg> args);

// The statements that carry outside text (boot keys, item keys, the
// new-item list and descriptions, all UTF-8) as values.
std::string InsertBootStatement(int32_t dayKey, const std::string& bootKey, const std::string& newborn, int32_t btime,
                                int32_t removed, int32_t powerSpeed, int32_t leakFix);
std::string InsertNewItemStatement(const std::string& itemKey, const std::string& description);
std::string SelectNewItemStatement(const std::string& itemKey);
std::string SelectBootKeyStatement(const std::string& bootKey);
std::string MarkRemovedStatement(const std::string& bootKey);

// The longest prefix of `s` of at most `maxBytes` bytes that does not end
// inside a UTF-8 sequence.
size_t Utf8PrefixLength(const char* s, size_t length, size_t maxBytes);
std::string CutUtf8(const std::string& s, size_t maxBytes);

// Leading blanks, an optional sign and the digits that follow, as a 32-bit
// value (wrapping like a 32-bit store of the number); 0 without digits.
int32_t ParseLeadingInt(const char* text);

// The days of the settings' comma-separated day list, each read as above:
// 0 (no digits) dropped, each day once, ascending.
std::vector<int32_t> ParseDayKeyList(const std::string& list);

// The boot-time scramble: the value's four bytes XOR-ed with the key's four.
uint32_t UnscrambledBootTime(int32_t stored);

// Decodes one result row of the boot table; false drops the row (an SQL
// NULL, a boot time of 0 stored or unscrambled). Fields the row lacks read 0
// or empty; bytes after a text's terminator are left as they were, as the
// store decodes thousands of rows into reused space.
bool DecodeBootRecordRow(int columns, char** values, char** names, BootRecord* out);
// Where a statement's result rows hold each boot-table field, found once
// from the column names, so that the thousands of rows of a whole-table
// query are decoded by position. It is bound to one array of names: the row
// callback hands the same array with every row of a statement.
class BootRowColumns {
 public:
  BootRowColumns() { Reset(); }
  // Finds the positions unless this array of `columns` names is bound
  // already; call it with every row, before decoding it.
  void Bind(int columns, char** names);
  // Forgets the bound array: the next statement's may reuse its address.
  void Reset();
  // The same answer and fields as DecodeBootRecordRow over the bound names.
  bool Decode(char** values, BootRecord* out) const;
  // Only the day and the boot key; false where Decode drops the row.
  bool DecodeKey(char** values, int32_t* dkey, char (&bootkey)[sizeof(BootRecord::bootkey)]) const;

 private:
  enum Field {
    kDayKeyAt,
    kBootKeyAt,
    kNewbornAt,
    kBootTimeAt,
    kRemovedAt,
    kLeakFixAt,
    kPowerSpeedAt,
    kReinstallAt,
    kFieldCount
  };
  bool AcceptsRow(char** values) const;
  int m_columns;
  char** m_names;
  bool m_bound;
  // A NULL name or a field named twice: such rows are decoded by name.
  bool m_byName;
  int m_at[kFieldCount];  // -1: not in the row
};

// Decodes one row of the new-item table; false drops it.
bool DecodeNewItemRow(int columns, char** values, char** names, NewItemRecord* out);

// A copy whose bytes after each text's terminator are zero.
void CopyRecord(const BootRecord& from, BootRecord* to);

// Day windows: the n greatest distinct day keys of the records; the n least
// of the first n + 1 distinct day keys met in list order; and the filter
// that keeps the records of chosen days.
template <class List>
std::set<int32_t> GreatestDays(const List& records, size_t n) {
  std::set<int32_t> all;
  for (const BootRecord& r : records) all.insert(r.dkey);
  std::set<int32_t> chosen;
  for (auto it = all.rbegin(); it != all.rend() && chosen.size() < n; ++it) chosen.insert(*it);
  return chosen;
}

template <class List>
std::set<int32_t> EarliestDaysInOrder(const List& records, size_t n) {
  std::set<int32_t> seen;
  for (const BootRecord& r : records) {
    if (seen.size() > n) break;
    seen.insert(r.dkey);
  }
  while (seen.size() > n) seen.erase(std::prev(seen.end()));
  return seen;
}

template <class List>
void KeepDays(List& records, const std::set<int32_t>& days) {
  size_t kept = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    if (!days.count(records[i].dkey)) continue;
    if (kept != i) records[kept] = records[i];
    ++kept;
  }
  records.resize(kept);
}

}  // namespace bootsql
