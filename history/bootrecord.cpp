/*
 * Builds the SQL text for the boot and new-item tables and turns result rows, which arrive as
 * arrays of strings, back into fixed-size records. Statements go through FormatStatement, which
 * checks each argument against its placeholder and doubles quotes in text. Boot rows can be
 * decoded by comparing column names on every row, or through BootRowColumns, which looks the names
 * up once in Bind and then reads by position. Bind must come before Decode or DecodeKey; column
 * sets it can't map one to one fall back to decoding by name. Stored boot times are scrambled and
 * pass through UnscrambledBootTime before use.
 */
#include "history/bootrecord.h"

#include <string.h>

#include <iterator>

#include "boottime/boottick.h"

namespace bootsql {

const char kBootTable[] = "BootRecord";
const char kNewItemTable[] = "NewItems";
const char kDayKey[] = "dkey";
const char kBootKey[] = "bootkey";
const char kNewborn[] = "newborn";
const char kBootTime[] = "btime";
const char kRemoved[] = "rmflag";
const char kPowerSpeed[] = "powerspeedflag";
const char kLeakFix[] = "leakfixflag";
const char kReinstall[] = "reinstallflag";
const char kItemKey[] = "dp";
const char kDescription[] = "description";

namespace {

// A quote inside a SQL string literal is written twice: it's becomes it''s. The surrounding quotes
// come from the template.
void AppendQuoted(std::string& out, const std::string& text) {
  for (char c : text) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
}

// Folds only A to Z, which is enough for the column names here and independent of the locale. Both
// strings must end together, so a mere prefix does not match.
bool EqualsNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = (*a >= 'A' && *a <= 'Z') ? char(*a - 'A' + 'a') : *a;
    char y = (*b >= 'A' && *b <= 'Z') ? char(*b - 'A' + 'a') : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// Copies into a fixed field, cut at a character boundary.
template <size_t N>
void CopyField(char (&field)[N], const char* value) {
  // strnlen stops at N, so a longer value is never read to its end; a result of N already tells
  // that it must be cut to N - 1 bytes, leaving room for the terminator.
  size_t n = Utf8PrefixLength(value, strnlen(value, N), N - 1);
  memcpy(field, value, n);
  field[n] = 0;
}

}  // namespace

// %s takes a name, copied as it is, or a text, with quotes doubled; %d takes only an integer. A
// wrong kind, a missing argument or one left over gives an empty string, so a caller never gets a
// half-filled statement. A % before any other character is copied literally.
std::string FormatStatement(const char* tmpl, std::initializer_list<SqlArg> args) {
  std::string out;
  out.reserve(strlen(tmpl) + 64);
  const SqlArg* next = args.begin();
  for (const char* p = tmpl; *p; ++p) {
    if (p[0] != '%' || (p[1] != 's' && p[1] != 'd')) {
      out.push_back(*p);
      continue;
    }
    char conversion = *++p;
    if (next == args.end()) return std::string();
    const SqlArg& arg = *next++;
    if (conversion == 'd') {
      if (arg.kind() != SqlArg::kInt) return std::string();
      out += std::to_string(arg.value());
    } else if (arg.kind() == SqlArg::kName) {
      out += arg.text();
    } else if (arg.kind() == SqlArg::kText) {
      AppendQuoted(out, arg.text());
    } else {
      return std::string();
    }
  }
  return next == args.end() ? out : std::string();
}

std::string InsertBootStatement(int32_t dayKey, const std::string& bootKey, const std::string& newborn, int32_t btime,
                                int32_t removed, int32_t powerSpeed, int32_t leakFix) {
  // Arguments are matched by position: the table, eight column names, then eight values in the
  // same order. A new column needs a change in all three places. The reinstall flag always starts
  // as 0.
  return FormatStatement(
      "insert into %s(%s, %s, %s, %s, %s, %s, %s, %s)values('%d', '%s', '%s', '%d', '%d', '%d', '%d', '%d')",
      {SqlArg::Name(kBootTable), SqlArg::Name(kDayKey), SqlArg::Name(kBootKey), SqlArg::Name(kNewborn),
       SqlArg::Name(kBootTime), SqlArg::Name(kRemoved), SqlArg::Name(kPowerSpeed), SqlArg::Name(kLeakFix),
       SqlArg::Name(kReinstall), SqlArg::Int(dayKey), SqlArg::Text(bootKey), SqlArg::Text(newborn), SqlArg::Int(btime),
       SqlArg::Int(removed), SqlArg::Int(powerSpeed), SqlArg::Int(leakFix), SqlArg::Int(0)});
}

std::string InsertNewItemStatement(const std::string& itemKey, const std::string& description) {
  return FormatStatement("insert into %s(%s, %s)values('%s', '%s')",
                         {SqlArg::Name(kNewItemTable), SqlArg::Name(kItemKey), SqlArg::Name(kDescription),
                          SqlArg::Text(itemKey), SqlArg::Text(description)});
}

std::string SelectNewItemStatement(const std::string& itemKey) {
  return FormatStatement("select * from %s where %s='%s'",
                         {SqlArg::Name(kNewItemTable), SqlArg::Name(kItemKey), SqlArg::Text(itemKey)});
}

std::string SelectBootKeyStatement(const std::string& bootKey) {
  return FormatStatement("select * from %s where %s='%s'",
                         {SqlArg::Name(kBootTable), SqlArg::Name(kBootKey), SqlArg::Text(bootKey)});
}

// The row is only flagged, not deleted, so its boot key can still be found by
// SelectBootKeyStatement.
std::string MarkRemovedStatement(const std::string& bootKey) {
  return FormatStatement("update %s set %s=%d where %s='%s'",
                         {SqlArg::Name(kBootTable), SqlArg::Name(kRemoved), SqlArg::Int(1), SqlArg::Name(kBootKey),
                          SqlArg::Text(bootKey)});
}

// The longest prefix of at most maxBytes that does not split a character. With "ab" and a
// three-byte character (5 bytes) and a limit of 4, s[4] and s[3] are continuation bytes, so n
// steps back to 2 and the whole character is dropped.
size_t Utf8PrefixLength(const char* s, size_t length, size_t maxBytes) {
  if (length <= maxBytes) return length;
  size_t n = maxBytes;
  // Step back over continuation bytes to the start of the cut sequence.
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

std::string CutUtf8(const std::string& s, size_t maxBytes) {
  return s.substr(0, Utf8PrefixLength(s.data(), s.size(), maxBytes));
}

// Reads like atoi: blanks, one sign, then digits up to the first other character; NULL or no
// digits gives 0. Overflow wraps modulo 2^32 instead of being undefined, so "4294967297" gives 1.
int32_t ParseLeadingInt(const char* text) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // Only the low 32 bits are kept, and they depend on the low 32 bits alone.
  uint32_t low = 0;
  for (; *text >= '0' && *text <= '9'; ++text) low = low * 10u + uint32_t(*text - '0');
  if (negative) low = 0u - low;
  int32_t result;
  // Copies the bits, so values above INT32_MAX become negative without a narrowing conversion.
  memcpy(&result, &low, sizeof(result));
  return result;
}

std::vector<int32_t> ParseDayKeyList(const std::string& list) {
  // The set also sorts the days: "5,3,,5" gives 3, 5. Empty or non-numeric entries parse as 0 and
  // are skipped.
  std::set<int32_t> days;  // a day listed twice is imported once
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    // For the last entry comma is npos and substr clamps the huge length to the end of the list.
    const int32_t day = ParseLeadingInt(list.substr(start, comma - start).c_str());
    if (day != 0) days.insert(day);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return std::vector<int32_t>(days.begin(), days.end());
}

uint32_t UnscrambledBootTime(int32_t stored) {
  uint32_t value;
  memcpy(&value, &stored, sizeof(value));
  UnscrambleBootTick(&value);
  return value;
}

// Decodes one row by name. Unknown columns are ignored, but a NULL in any column rejects the row.
// On false, fields read before the bad column may already be set.
bool DecodeBootRecordRow(int columns, char** values, char** names, BootRecord* out) {
  out->dkey = 0;
  out->btime = 0;
  out->bootkey[0] = 0;
  out->newborn[0] = 0;
  out->rmflag = out->leakfixflag = out->powerspeedflag = out->reinstallflag = 0;
  if (columns > 0 && (!values || !names)) return false;
  for (int i = 0; i < columns; ++i) {
    const char* value = values[i];
    const char* name = names[i];
    if (!value || !name) return false;
    if (EqualsNoCase(name, kDayKey)) {
      out->dkey = ParseLeadingInt(value);
    } else if (EqualsNoCase(name, kBootKey)) {
      CopyField(out->bootkey, value);
    } else if (EqualsNoCase(name, kNewborn)) {
      CopyField(out->newborn, value);
    } else if (EqualsNoCase(name, kBootTime)) {
      int32_t stored = ParseLeadingInt(value);
      // Zero is rejected both as stored and after unscrambling; a row without a boot-time column
      // at all is accepted with btime 0.
      if (stored == 0) return false;
      uint32_t ms = UnscrambledBootTime(stored);
      if (ms == 0) return false;
      // Times at or above the cap are all reported as the one value kBootTimeShown.
      out->btime = ms >= kBootTimeCap ? kBootTimeShown : ms;
    } else if (EqualsNoCase(name, kRemoved)) {
      out->rmflag = ParseLeadingInt(value);
    } else if (EqualsNoCase(name, kLeakFix)) {
      out->leakfixflag = ParseLeadingInt(value);
    } else if (EqualsNoCase(name, kPowerSpeed)) {
      out->powerspeedflag = ParseLeadingInt(value);
    } else if (EqualsNoCase(name, kReinstall)) {
      out->reinstallflag = ParseLeadingInt(value);
    }
  }
  return true;
}

void BootRowColumns::Reset() {
  m_columns = -1;
  m_names = nullptr;
  m_bound = false;
  m_byName = false;
  for (int& at : m_at) at = -1;
}

void BootRowColumns::Bind(int columns, char** names) {
  // Called per row, this returns at once while the names array and column count stay the same. The
  // array is compared by address, not content, so call Reset before the same array is used for
  // other columns.
  if (m_bound && names == m_names && columns == m_columns) return;
  Reset();
  m_bound = true;
  m_columns = columns;
  m_names = names;
  if (columns > 0 && !names) {
    // The by-name decoder then rejects every row, because it needs the names.
    m_byName = true;
    return;
  }
  // The order must be that of the Field values, which index m_at.
  static const char* const kFieldNames[kFieldCount] = {kDayKey,  kBootKey, kNewborn,    kBootTime,
                                                       kRemoved, kLeakFix, kPowerSpeed, kReinstall};
  for (int i = 0; i < columns; ++i) {
    if (!names[i]) {
      m_byName = true;
      return;
    }
    for (int f = 0; f < kFieldCount; ++f) {
      if (!EqualsNoCase(names[i], kFieldNames[f])) continue;
      // With a column named twice, the by-name decoder checks each copy and lets the last one win;
      // one position per field can't reproduce that, so the fallback is used.
      if (m_at[f] >= 0) m_byName = true;
      m_at[f] = i;
      break;
    }
  }
}

// Applies the by-name decoder's rejection rules before anything is stored, so a rejected row
// leaves Decode's output cleared.
bool BootRowColumns::AcceptsRow(char** values) const {
  if (m_columns > 0 && !values) return false;
  for (int i = 0; i < m_columns; ++i) {
    if (!values[i]) return false;
  }
  if (m_at[kBootTimeAt] >= 0) {
    int32_t stored = ParseLeadingInt(values[m_at[kBootTimeAt]]);
    if (stored == 0 || UnscrambledBootTime(stored) == 0) return false;
  }
  return true;
}

bool BootRowColumns::Decode(char** values, BootRecord* out) const {
  if (m_byName) return DecodeBootRecordRow(m_columns, values, m_names, out);
  out->dkey = 0;
  out->btime = 0;
  out->bootkey[0] = 0;
  out->newborn[0] = 0;
  out->rmflag = out->leakfixflag = out->powerspeedflag = out->reinstallflag = 0;
  if (!AcceptsRow(values)) return false;
  // A field without a column reads as 0, the same value the by-name decoder leaves.
  auto number = [&](Field f) { return m_at[f] >= 0 ? ParseLeadingInt(values[m_at[f]]) : 0; };
  out->dkey = number(kDayKeyAt);
  if (m_at[kBootKeyAt] >= 0) CopyField(out->bootkey, values[m_at[kBootKeyAt]]);
  if (m_at[kNewbornAt] >= 0) CopyField(out->newborn, values[m_at[kNewbornAt]]);
  if (m_at[kBootTimeAt] >= 0) {
    uint32_t ms = UnscrambledBootTime(number(kBootTimeAt));
    out->btime = ms >= kBootTimeCap ? kBootTimeShown : ms;
  }
  out->rmflag = number(kRemovedAt);
  out->leakfixflag = number(kLeakFixAt);
  out->powerspeedflag = number(kPowerSpeedAt);
  out->reinstallflag = number(kReinstallAt);
  return true;
}

// Reads just the key fields but accepts and rejects the same rows as Decode, so a pass over keys
// and a full pass agree on which rows count.
bool BootRowColumns::DecodeKey(char** values, int32_t* dkey, char (&bootkey)[sizeof(BootRecord::bootkey)]) const {
  *dkey = 0;
  bootkey[0] = 0;
  if (m_byName) {
    BootRecord row;
    if (!DecodeBootRecordRow(m_columns, values, m_names, &row)) return false;
    *dkey = row.dkey;
    // Both buffers have the same size and CopyField always terminates, so the text and its
    // terminator fit.
    memcpy(bootkey, row.bootkey, strlen(row.bootkey) + 1);
    return true;
  }
  if (!AcceptsRow(values)) return false;
  if (m_at[kDayKeyAt] >= 0) *dkey = ParseLeadingInt(values[m_at[kDayKeyAt]]);
  if (m_at[kBootKeyAt] >= 0) CopyField(bootkey, values[m_at[kBootKeyAt]]);
  return true;
}

bool DecodeNewItemRow(int columns, char** values, char** names, NewItemRecord* out) {
  // Clears the whole record first, so a missing column leaves an empty string.
  memset(out, 0, sizeof(*out));
  if (columns > 0 && (!values || !names)) return false;
  for (int i = 0; i < columns; ++i) {
    if (!values[i] || !names[i]) return false;
    if (EqualsNoCase(names[i], kItemKey)) {
      CopyField(out->dp, values[i]);
    } else if (EqualsNoCase(names[i], kDescription)) {
      CopyField(out->description, values[i]);
    }
  }
  return true;
}

void CopyRecord(const BootRecord& from, BootRecord* to) {
  // Clearing first and copying only the text leaves zeros after each string, whatever bytes the
  // source held there. The length limit of size - 1 keeps a terminator even when the source field
  // has none.
  memset(to, 0, sizeof(*to));
  to->dkey = from.dkey;
  to->btime = from.btime;
  memcpy(to->bootkey, from.bootkey, strnlen(from.bootkey, sizeof(from.bootkey) - 1));
  memcpy(to->newborn, from.newborn, strnlen(from.newborn, sizeof(from.newborn) - 1));
  to->rmflag = from.rmflag;
  to->leakfixflag = from.leakfixflag;
  to->powerspeedflag = from.powerspeedflag;
  to->reinstallflag = from.reinstallflag;
}

}  // namespace bootsql
