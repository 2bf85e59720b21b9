// The boot record store's row decoders over whatever a database file hands
// back: the by-name decoder and the by-position one agree on every row, the
// texts they keep are terminated within their fields, and the text helpers
// cut to a prefix within the limit.
//
// Input: the first byte's low nibble is the column count; then the column
// names and the row's values, each ended by a NUL; a field "\x01" is an SQL
// NULL. Missing fields are NULL too.
#include "history/bootrecord.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Terminated(const char* text, size_t capacity) { return std::memchr(text, 0, capacity) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bootsql;
  if (size == 0) return 0;
  const int columns = data[0] & 0x0F;
  std::vector<std::string> fields;
  std::vector<bool> isNull;
  std::string current;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      isNull.push_back(current == "\x01");
      fields.push_back(current);
      current.clear();
    } else {
      current.push_back(char(data[i]));
    }
  }
  isNull.push_back(current == "\x01");
  fields.push_back(current);
  std::vector<char*> names(size_t(columns) + 1, nullptr), values(size_t(columns) + 1, nullptr);
  for (int c = 0; c < columns; ++c) {
    size_t n = size_t(c), v = size_t(columns + c);
    if (n < fields.size() && !isNull[n]) names[c] = &fields[n][0];
    if (v < fields.size() && !isNull[v]) values[c] = &fields[v][0];
  }

  BootRecord byName, byPosition;
  std::memset(&byName, 0, sizeof(byName));
  std::memset(&byPosition, 0, sizeof(byPosition));
  const bool keptByName = DecodeBootRecordRow(columns, values.data(), names.data(), &byName);
  BootRowColumns at;
  at.Bind(columns, names.data());
  const bool keptByPosition = at.Decode(values.data(), &byPosition);
  Check(keptByName == keptByPosition);
  int32_t dkey = 0;
  char key[sizeof(BootRecord::bootkey)] = {};
  Check(at.DecodeKey(values.data(), &dkey, key) == keptByName);
  if (keptByName) {
    Check(Terminated(byName.bootkey, sizeof(byName.bootkey)) && Terminated(byName.newborn, sizeof(byName.newborn)));
    Check(std::strcmp(byName.bootkey, byPosition.bootkey) == 0 && std::strcmp(byName.newborn, byPosition.newborn) == 0);
    Check(byName.dkey == byPosition.dkey && byName.btime == byPosition.btime && byName.rmflag == byPosition.rmflag);
    Check(byName.dkey == dkey && std::strcmp(key, byName.bootkey) == 0);
  }

  NewItemRecord item;
  std::memset(&item, 0, sizeof(item));
  if (DecodeNewItemRow(columns, values.data(), names.data(), &item))
    Check(Terminated(item.dp, sizeof(item.dp)) && Terminated(item.description, sizeof(item.description)));

  // The text helpers over each field.
  for (const std::string& f : fields) {
    (void)ParseLeadingInt(f.c_str());
    for (size_t limit : {size_t(0), size_t(1), size_t(3), size_t(63), f.size()}) {
      const std::string cut = CutUtf8(f, limit);
      Check(cut.size() <= limit && f.compare(0, cut.size(), cut) == 0);
      Check(Utf8PrefixLength(f.data(), f.size(), limit) == cut.size());
    }
  }
  return 0;
}
